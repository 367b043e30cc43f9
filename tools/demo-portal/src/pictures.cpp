#include "pictures.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdlib>
#include <mutex>

namespace tezo::demo {

namespace {
std::mutex paintMutex;
}

void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    // Never open a window, whatever the session offers.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A server has no runtime folder of its own; Qt's note about it is noise in the request log.
    static QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.startsWith(QLatin1String("QStandardPaths:")))
                previous(type, context, message);
        });
    static int argc = 1;
    static char name[] = "tezo-demo-portal";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
}

std::string drawPicturePng(const std::string &title, const std::string &caption, int width, int height)
{
    // Font rendering in worker threads is allowed on a QImage, but the font
    // caches are shared; one painter at a time keeps that simple.
    std::lock_guard lock(paintMutex);
    const QString text = QString::fromStdString(title);
    const int hue = static_cast<int>(qHash(text) % 360);

    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv(hue, 120, 240));
    gradient.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 170));
    p.fillRect(image.rect(), gradient);

    const int margin = width / 12;
    p.setPen(QPen(QColor(255, 255, 255, 200), qMax(2, width / 100)));
    p.drawRoundedRect(QRectF(margin / 2.0, margin / 2.0, width - margin, height - margin), 12, 12);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(qMax(10, qMin(width, height) / 9));
    p.setFont(font);
    p.setPen(Qt::white);
    const QRect titleBox(margin, margin, width - 2 * margin, height * 2 / 3 - margin);
    p.drawText(titleBox, Qt::AlignCenter | Qt::TextWordWrap, text);

    font.setBold(false);
    font.setPixelSize(qMax(8, qMin(width, height) / 16));
    p.setFont(font);
    const QRect captionBox(margin, height * 2 / 3, width - 2 * margin, height / 3 - margin);
    p.drawText(captionBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(caption));
    p.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace tezo::demo

// The PDF worker's side of its protocol over any bytes: requests cut from the stream, then worked
// on over a few real documents, every answer read back as the client reads it; and any bytes read
// as the client reads a worker's answers, since a worker on a hostile document may say anything.
// Never a crash, a hang, or an answer the client would refuse.
#include "features/viewer/infrastructure/pdf_protocol.h"
#include "features/viewer/worker/pdf_worker.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pdf_protocol;

namespace {

QTemporaryDir *folder = nullptr;
QStringList documents;

QByteArray pdf(const QStringList &pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(40, 80), pages.at(i));
        painter.drawRect(QRectF(30, 100, 200, 40 + 10 * i));
    }
    painter.end();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_pdf_requests";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    folder = new QTemporaryDir;
    const QList<QByteArray> contents = {pdf({"Uno"}), pdf({"Garantia uno", "Garantia dos", "Tres"}),
                                        QByteArray("no es un PDF")};
    for (qsizetype i = 0; i < contents.size(); ++i) {
        QFile file(folder->filePath(QStringLiteral("doc-%1").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents.at(i)) != contents.at(i).size())
            abort();
        documents << file.fileName();
    }
    documents << folder->filePath(QStringLiteral("no-existe"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Whatever the bytes, as a worker's answer.
    {
        FrameReader reader(kMaxReplyBytes);
        reader.append(bytes);
        while (std::optional<QByteArray> body = reader.next())
            (void)parseReply(*body);
        (void)parseReply(bytes);
    }
    // As requests to a worker, each answer checked as the client would check it.
    int stops = 0;
    PdfWorker worker(
        [](const QByteArray &frame) {
            FrameReader reader(kMaxReplyBytes);
            reader.append(frame);
            const std::optional<QByteArray> body = reader.next();
            if (!body || !parseReply(*body) || reader.next())
                abort();
        },
        [&stops](quint64 id) { return (id + quint64(++stops)) % 3 == 0; });
    FrameReader requests(kMaxRequestBytes);
    requests.append(bytes);
    int handled = 0;
    while (std::optional<QByteArray> body = requests.next()) {
        std::optional<Request> request = parseRequest(*body);
        if (!request)
            continue;
        // One of the documents, not whatever file the bytes name; pictures of a bounded size, so
        // that an input is quick.
        request->path = documents.at(int(qHash(request->path) % documents.size()));
        request->size = QSize(request->size.width() % 2049 - 16, request->size.height() % 2049 - 16);
        worker.handle(*request);
        if (++handled == 16)
            break;
    }
    return 0;
}

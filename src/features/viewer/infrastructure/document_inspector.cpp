#include "document_inspector.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QFile>
#include <QImageReader>
#include <QStringDecoder>
#include <QtPdf/QPdfDocument>



namespace document_inspector {
namespace {

// PDF readers accept the header anywhere in the first kilobyte.
bool looksLikePdf(QIODevice &device)
{
    return device.peek(1024).contains("%PDF-");
}

InspectedDocument pdf(QIODevice &device)
{
    QPdfDocument document;
    document.load(&device);
    InspectedDocument out;
    const int pages = document.pageCount();
    if (document.status() != QPdfDocument::Status::Ready || pages <= 0 || pages > kMaxPdfPages)
        return out;
    // A page tree can name pages that are not there, or pages of no size; Qt's PDF renderer
    // crashes on the first and cannot lay out the second.
    for (int page = 0; page < pages; ++page) {
        const QSizeF size = document.pagePointSize(page);
        if (!(size.width() >= 1 && size.height() >= 1))
            return out;
    }
    // Every page drawn once, small, where a crash or a hang costs only this process.
    for (int page = 0; page < pages; ++page)
        (void)document.render(page, QSize(24, 32));
    out.kind = InspectedDocument::Kind::Pdf;
    out.pages = pages;
    return out;
}

InspectedDocument picture(QIODevice &device)
{
    QImageReader reader(&device);
    InspectedDocument out;
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()
        || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return out;
    out.kind = InspectedDocument::Kind::Picture;
    out.size = size;
    return out;
}

InspectedDocument text(QIODevice &device)
{
    InspectedDocument out;
    if (device.size() > kMaxTextBytes)
        return out;
    const QByteArray bytes = device.readAll();
    if (bytes.contains('\0'))
        return out;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return out;
    out.kind = InspectedDocument::Kind::Text;
    out.text = std::move(decoded);
    return out;
}

// Qt 6.4's PDF library can loop for ever on some page trees, and stop the process outright on
// others (its internal checks end in a trap). So a PDF is opened, measured and its pages drawn
// small first by tezo-pdf-check, a process of its own; one it cannot finish in time is not shown.
constexpr int kCheckBudgetMs = 5000;

QString checkProgram()
{
    const QString given = qEnvironmentVariable("TEZO_PDF_CHECK");
    if (!given.isEmpty())
        return given;
    // Beside the program in a build folder; installed, in the libexec folder beside its bin, so a
    // package placed under any prefix finds its own.
    const QString bin = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {bin + QStringLiteral("/tezo-pdf-check"),
                                     bin + QStringLiteral("/../" TEZO_PDF_CHECK_FROM_BIN)}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

// The check of a PDF already on disk, by the program that runs apart.
InspectedDocument checkApart(const QString &path)
{
    const QString program = checkProgram();
    if (program.isEmpty()) {
        qWarning("tezo-pdf-check is not installed: PDFs cannot be shown");
        return {};
    }
    QProcess check;
    check.setProcessChannelMode(QProcess::SeparateChannels);
    check.start(program, {path});
    if (!check.waitForFinished(kCheckBudgetMs)) {
        check.kill();
        check.waitForFinished(1000);
        return {};
    }
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        return {};
    const QList<QByteArray> words = check.readAllStandardOutput().trimmed().split(' ');
    InspectedDocument out;
    bool ok = false;
    const int pages = words.value(1).toInt(&ok);
    if (words.value(0) == "pdf" && ok && pages > 0 && pages <= kMaxPdfPages) {
        out.kind = InspectedDocument::Kind::Pdf;
        out.pages = pages;
    }
    return out;
}

// Pictures and text are read here; a PDF is checked apart, from `path` when it is already a file.
InspectedDocument inspect(QIODevice &device, bool asText, const QString &path)
{
    if (looksLikePdf(device)) {
        if (!path.isEmpty())
            return checkApart(path);
        // Bytes in memory: the check program reads files.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tezo-pdf-check-XXXXXX"));
        const QByteArray bytes = device.readAll();
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            return {};
        return checkApart(file.fileName());
    }
    if (asText)
        return text(device);
    return picture(device);
}

} // namespace

InspectedDocument inspectPdfHere(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return pdf(file);
}

InspectedDocument inspectFile(const QString &path, bool asText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return inspect(file, asText, path);
}

InspectedDocument inspectBytes(const QByteArray &bytes, bool asText)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return inspect(buffer, asText, QString());
}

} // namespace document_inspector

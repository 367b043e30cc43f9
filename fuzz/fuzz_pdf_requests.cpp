// The PDF worker's side of its protocol over any bytes: requests cut from the stream, then worked
// on over a few real documents, every answer read back as the client reads it; and any bytes read
// as the client reads a worker's answers, since a worker on a hostile document may say anything.
// Never a crash, a hang, or an answer the client would refuse.
#include "features/viewer/infrastructure/pdf_protocol.h"
#include "features/viewer/worker/pdf_worker.h"
#include "heavy_pdfs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pdf_protocol;

namespace {

QTemporaryDir *folder = nullptr;
QStringList documents;

// Written object by object with a standard font: Qt's own font engine, whose caches live until
// the end of the process, stays out of this one.
QByteArray pdf(const QStringList &lines)
{
    heavy_pdfs::PdfBuilder pdf;
    const int tree = pdf.reserve();
    const QByteArray font = "<< /Font << /F1 " + heavy_pdfs::ref(heavy_pdfs::helvetica(pdf)) + " >> >>";
    QList<heavy_pdfs::PageSpec> pages;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const int contents = pdf.addStream({}, "BT /F1 24 Tf 40 500 Td " + heavy_pdfs::text(lines.at(n))
                                                   + " Tj ET 30 100 200 " + QByteArray::number(40 + 10 * n) + " re S");
        pages.append({QSizeF(420, 595), contents, font});
    }
    return heavy_pdfs::document(pdf, tree, pages);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_pdf_requests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Gone with the process, and its documents with it.
    static QTemporaryDir dir;
    folder = &dir;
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

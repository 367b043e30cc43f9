#include "document_inspector.h"

#include <QFile>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace document_inspector {
namespace {

// PDF readers accept the header anywhere in the first kilobyte.
bool looksLikePdf(QIODevice &device)
{
    return device.peek(1024).contains("%PDF-");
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

// An answer that always comes: when whoever was to give it goes without a word, it is "nothing".
template <typename T>
struct Answer {
    QPromise<T> promise;
    bool given = false;
    Answer() { promise.start(); }
    ~Answer()
    {
        if (!given)
            give(T{});
    }
    void give(T value)
    {
        given = true;
        promise.addResult(std::move(value));
        promise.finish();
    }
};

} // namespace

InspectedDocument inspectHere(const QString &path, bool asText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (looksLikePdf(file))
        return {.kind = InspectedDocument::Kind::Pdf};
    return asText ? text(file) : picture(file);
}

QCoro::Task<InspectedDocument> inspect(QString path, bool asText, std::function<void(pdf_workers::Ticket)> started)
{
    auto local = std::make_shared<Answer<InspectedDocument>>();
    QFuture<InspectedDocument> read = local->promise.future();
    QThreadPool::globalInstance()->start([local, path, asText] { local->give(inspectHere(path, asText)); });
    InspectedDocument doc = co_await read;
    if (doc.kind != InspectedDocument::Kind::Pdf)
        co_return doc;

    auto opened = std::make_shared<Answer<std::optional<QList<QSizeF>>>>();
    QFuture<std::optional<QList<QSizeF>>> measured = opened->promise.future();
    const pdf_workers::Ticket ticket = pdf_workers::open(path, [opened](std::optional<QList<QSizeF>> sizes) {
        opened->give(std::move(sizes));
    });
    opened.reset();
    if (started)
        started(ticket);
    const std::optional<QList<QSizeF>> sizes = co_await measured;
    if (!sizes)
        co_return InspectedDocument{};
    co_return InspectedDocument{.kind = InspectedDocument::Kind::Pdf, .pageSizes = *sizes};
}

} // namespace document_inspector

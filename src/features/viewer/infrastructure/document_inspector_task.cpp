// The inspection as the viewer awaits it; apart from the rest, which the fuzzers build without
// coroutines.
#include "document_inspector.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace document_inspector {
namespace {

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

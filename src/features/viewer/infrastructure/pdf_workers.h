#pragma once

// The client's side of tezo-pdf-worker: every call into the PDF library goes to a worker process
// and comes back later, so no thread of the client ever takes the library's lock or waits for a
// document. Three workers, each one request at a time: one opens and draws, one searches, one
// selects text, so a long search holds up neither the pages nor the mouse.
//
// A worker that goes quiet on a request for longer than the deadline, or dies, is ended; that
// request fails and a fresh worker takes the next. Callers get their answers on the workers' own
// thread and take them to theirs.

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace pdf_workers {

using Ticket = quint64;

// The size of every page, in points; nothing when the document cannot be opened, or hung or
// crashed the worker while it was measured. Answered at once for a document measured before.
Ticket open(const QString &path, std::function<void(std::optional<QList<QSizeF>>)> done);
// What open() found for `path` lately, without asking.
std::optional<QList<QSizeF>> measured(const QString &path);
// A page drawn at `size` pixels (fewer when that is more than a page may have); a null picture
// when it could not be.
Ticket draw(const QString &path, int page, QSize size, std::function<void(QImage)> done);
// `found` for each page with places, in page order, then `done`; `done` also after a failure.
Ticket search(const QString &path, const QString &text,
              std::function<void(int page, QList<QList<QRectF>> places)> found, std::function<void()> done);
// The rectangles (points) and the text between two points of a page; nothing when it failed.
Ticket select(const QString &path, int page, QPointF from, QPointF to,
              std::function<void(std::optional<std::pair<QList<QRectF>, QString>>)> done);
// The answer is no longer wanted: a request not yet sent never is, one under way is stopped or,
// when it runs on, its worker is ended.
void cancel(Ticket ticket);
// Starts the worker that opens documents ahead of the first one.
void prepare();

// For tests: the workers now running.
QList<qint64> processIds();

} // namespace pdf_workers

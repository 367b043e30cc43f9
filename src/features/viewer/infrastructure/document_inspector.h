#pragma once

#include "features/viewer/infrastructure/pdf_workers.h"

#include <QCoroTask>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>

// What the viewer can show of a file, worked out from its bytes, not from its name: a sheet that
// the portal sends as a picture shows as one.
struct InspectedDocument {
    enum class Kind { Pdf, Picture, Text, Unreadable };
    Kind kind = Kind::Unreadable;
    QList<QSizeF> pageSizes; // Pdf, in points
    QSize size;              // Picture, in pixels
    QString text;            // Text
};

namespace document_inspector {

// Larger pictures are not decoded whole: a few bytes can declare a picture of gigabytes.
constexpr qint64 kMaxPicturePixels = qint64(40) << 20;
// An invoice's XML is a few kilobytes; a text of more is not shown as text.
constexpr qint64 kMaxTextBytes = qint64(8) << 20;

// What the file at `path` is, read here: a picture's size or a text whole; a PDF comes back as
// Pdf with no pages, for a worker to open. Reads up to kMaxTextBytes: not for the window's thread.
InspectedDocument inspectHere(const QString &path, bool text);

// `text`: the document was asked for as readable text (an invoice's XML). Never raises, and never
// holds up the calling thread: a picture's header and a text are read on the thread pool, a PDF
// is opened and measured by a PDF worker, for as long as it goes on making progress. `started`
// hears the worker's ticket, to stop it when the answer is no longer wanted.
QCoro::Task<InspectedDocument> inspect(QString path, bool text,
                                       std::function<void(pdf_workers::Ticket)> started = {});

} // namespace document_inspector

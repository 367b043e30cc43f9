#include "document_inspector.h"

#include <QFile>
#include <QImageReader>
#include <QStringDecoder>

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

} // namespace document_inspector

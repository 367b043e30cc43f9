// The answer reader over any content type and body: decoded JSON, text or nothing, or the
// declared failures; describing the failure stays short whatever the body holds.
#include "features/shared/infrastructure/portal/portal_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // First byte: how the body is expected; up to the first newline: the content type.
    if (size < 1)
        return 0;
    const Expect expect = Expect(data[0] % 3);
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype nl = rest.indexOf('\n');
    const QByteArray contentType = nl < 0 ? QByteArray("application/json") : rest.left(nl);
    const QByteArray body = nl < 0 ? rest : rest.mid(nl + 1);
    try {
        const Decoded decoded = portal_detail::decodeBody(contentType, body, expect);
        const HttpFailure failure(HttpFailure::Kind::BadResponse, 401, decoded, "fuzz");
        if (failure.describe().size() > 240)
            abort();
        if (const auto *text = std::get_if<QString>(&decoded); text && expect == Expect::List)
            abort(); // a text is never a list
    } catch (const HttpFailure &f) {
        if (f.kind() != HttpFailure::Kind::Other)
            abort();
    } catch (const PlainFailure &) {
    }
    return 0;
}

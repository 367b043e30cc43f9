/*
 * Unpacks a ZIP archive held in memory. readZip finds the end record by scanning backwards, walks
 * the central directory it points to, and for a file entry goes on to its local header to find the
 * packed bytes. Offsets and sizes are checked before the bytes behind them are read, because u16
 * and u32 do no bounds checks. The first bad entry ends the read with failure(), so a caller gets
 * the whole archive or no files.
 */
#include "zip_reader.h"

#include "text.h"

#include <zlib.h>

#include <cstdint>

namespace tezo::demo {

namespace {

// The signatures as u32 reads them, low byte first: a local header starts with the bytes 50 4B 03
// 04, which give 0x04034b50.
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

// Low byte first: the bytes 34 12 give 0x1234. The casts keep bytes from 0x80 up from
// sign-extending where char is signed. The caller must make sure that at + 1 is inside b.
std::uint32_t u16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at)
{
    return u16(b, at) | (u16(b, at + 2) << 16);
}

ZipReadResult failure(std::string text)
{
    ZipReadResult r;
    r.error = std::move(text);
    return r;
}

bool inflateRaw(std::string_view in, std::size_t expected, std::string &out)
{
    // Negative window bits select raw deflate without a zlib header, the form ZIP entries use.
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return false;
    out.assign(expected, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(expected);
    // Z_FINISH asks for the whole stream in one call, so out must already have the size the
    // directory states; a stream that yields more or less fails.
    int rc = inflate(&zs, Z_FINISH);
    // An empty entry may be written as a stream that ends without output room.
    const bool done = rc == Z_STREAM_END && zs.total_out == expected;
    inflateEnd(&zs);
    return done;
}

} // namespace

ZipReadResult readZip(std::string_view bytes, std::size_t maxUnpacked)
{
    const std::string notZip = "El archivo no es un ZIP valido";
    if (bytes.size() < 22 || (u32(bytes, 0) != kLocalHeader && u32(bytes, 0) != kEndOfDirectory))
        return failure(notZip);

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    std::size_t eocd = std::string_view::npos;
    const std::size_t lowest = bytes.size() > 22 + 0xFFFF ? bytes.size() - 22 - 0xFFFF : 0;
    // The index is tested before it is decreased, so the first position tried is size - 22 and the
    // last is lowest; for 22 bytes that is position 0 alone.
    for (std::size_t at = bytes.size() - 22 + 1; at-- > lowest;) {
        if (u32(bytes, at) == kEndOfDirectory) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string_view::npos)
        return failure(notZip);

    const std::uint32_t count = u16(bytes, eocd + 10);
    const std::uint32_t dirSize = u32(bytes, eocd + 12);
    const std::uint32_t dirOffset = u32(bytes, eocd + 16);
    if (u16(bytes, eocd + 4) != 0 || u16(bytes, eocd + 6) != 0)
        return failure("Los ZIP divididos en varias partes no se aceptan");
    // These all-ones values mark fields whose real value is in a ZIP64 record.
    if (count == 0xFFFF || dirOffset == 0xFFFFFFFF || dirSize == 0xFFFFFFFF)
        return failure("Los ZIP64 no se aceptan");
    if (std::size_t(dirOffset) + dirSize > eocd)
        return failure(notZip);

    ZipReadResult result;
    std::size_t unpackedTotal = 0;
    std::size_t at = dirOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > eocd || u32(bytes, at) != kDirectoryEntry)
            return failure(notZip);
        const std::uint32_t flags = u16(bytes, at + 8);
        const std::uint32_t method = u16(bytes, at + 10);
        const std::uint32_t crc = u32(bytes, at + 16);
        const std::uint32_t packedSize = u32(bytes, at + 20);
        const std::uint32_t size = u32(bytes, at + 24);
        const std::uint32_t nameLen = u16(bytes, at + 28);
        const std::uint32_t extraLen = u16(bytes, at + 30);
        const std::uint32_t commentLen = u16(bytes, at + 32);
        const std::uint32_t localOffset = u32(bytes, at + 42);
        if (at + 46 + nameLen > eocd)
            return failure(notZip);
        std::string rawName(bytes.substr(at + 46, nameLen));
        at += 46 + nameLen + extraLen + commentLen;

        std::string name = (flags & 0x800) || isValidUtf8(rawName) ? rawName : cp437ToUtf8(rawName);
        if ((flags & 0x800) && !isValidUtf8(name))
            return failure("Nombre de archivo no valido dentro del ZIP");
        if (!name.empty() && name.back() == '/')
            continue;
        if (flags & 0x1)
            return failure("Los ZIP con contrasena no se aceptan: " + name);
        if (method != 0 && method != 8)
            return failure("Metodo de compresion no soportado: " + name);
        // Tested before inflateRaw reserves size bytes. With a limit of 100 and 60 already
        // counted, an entry of 41 is refused.
        if (size > maxUnpacked || unpackedTotal + size > maxUnpacked)
            return failure("El contenido del ZIP es demasiado grande");
        unpackedTotal += size;

        if (std::size_t(localOffset) + 30 > bytes.size() || u32(bytes, localOffset) != kLocalHeader)
            return failure(notZip);
        // The local header has name and extra lengths of its own, which may differ from the
        // directory's.
        const std::size_t dataStart = std::size_t(localOffset) + 30 + u16(bytes, localOffset + 26) +
                                      u16(bytes, localOffset + 28);
        if (dataStart + packedSize > bytes.size())
            return failure(notZip);
        const std::string_view packed = bytes.substr(dataStart, packedSize);

        ZipEntry entry{std::move(name), {}};
        if (method == 0) {
            if (packedSize != size)
                return failure(notZip);
            entry.data.assign(packed);
        } else if (!inflateRaw(packed, size, entry.data)) {
            return failure("Archivo danado dentro del ZIP: " + entry.name);
        }
        const auto actualCrc = crc32(0L, reinterpret_cast<const Bytef *>(entry.data.data()),
                                     static_cast<uInt>(entry.data.size()));
        if (actualCrc != crc)
            return failure("Archivo danado dentro del ZIP: " + entry.name);
        result.files.push_back(std::move(entry));
    }
    result.ok = true;
    return result;
}

} // namespace tezo::demo

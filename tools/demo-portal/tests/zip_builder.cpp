/*
 * Builds a zip archive in memory as a byte string. Each item's local header, name and payload go
 * straight to the output, while a matching central directory record collects in a second string.
 * That directory is appended after the last item, followed by the end record that locates it. An
 * empty item list yields just the 22-byte end record.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <cstdint>

namespace {

// Zip fields are little-endian, so 0x0800 is appended as 00 08; bits above the low 16 are dropped.
void put16(std::string &out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string deflateRaw(const std::string &data)
{
    z_stream zs{};
    // Negative window bits select raw deflate, without the zlib header and trailer that zip
    // entries must not contain.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The worst-case size lets a single Z_FINISH call take all the input; total_out then trims the
    // excess.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

std::string buildZip(const std::vector<ZipItem> &items)
{
    std::string out;
    std::string directory;
    for (const auto &item : items) {
        const std::string packed = item.deflate ? deflateRaw(item.data) : item.data;
        // The checksum covers the uncompressed bytes, even for deflated items.
        std::uint32_t crc = crc32(0L, reinterpret_cast<const Bytef *>(item.data.data()),
                                  static_cast<uInt>(item.data.size()));
        // Both headers get the same altered value, so they agree with each other but not with the
        // data.
        if (item.badCrc)
            crc ^= 1;
        const std::uint32_t flags = item.utf8Flag ? 0x800 : 0;
        const std::uint32_t method = item.deflate ? 8 : 0;
        // Must be read before the local header is appended, because the directory record points to
        // that header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put32(out, 0); // time and date
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(packed.size()));
        put32(out, static_cast<std::uint32_t>(item.data.size()));
        put16(out, static_cast<std::uint32_t>(item.name.size()));
        put16(out, 0);
        out += item.name;
        out += packed;

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(packed.size()));
        put32(directory, static_cast<std::uint32_t>(item.data.size()));
        put16(directory, static_cast<std::uint32_t>(item.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += item.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(items.size()));
    put16(out, static_cast<std::uint32_t>(items.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

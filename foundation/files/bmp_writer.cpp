/*
 * Writes BMP files. write_headers lays out the 54-byte header from pixel_offset and bit_count,
 * which callers set first, and write_buffer appends raw rows. write adds a 256-entry grey palette
 * for eight-bit images, and write_bmp_file writes a one-bit mask with a black-then-white palette.
 */
#include "foundation/files/bmp_writer.h"

#include "foundation/files/byte_stream.h"
#include "foundation/image/blit.h"
#include "platform/bytes/little_endian.h"

#include <algorithm>
#include <array>

namespace img {

using platform::put16;
using platform::put32;

bmp_writer::bmp_writer(std::ostream& out)
    : m_out(out)
{
}

void bmp_writer::write(const image<unsigned char>& image)
{
    // The 1024 palette bytes sit between header and pixels, so the offset grows by them before the
    // header records it.
    pixel_offset += 1024;
    write_headers(image.width, image.height, image.size);
    std::array<unsigned char, 1024> table {};
    for (unsigned i = 0; i < 256; ++i)
        table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<unsigned char>(i);
    m_out.write(reinterpret_cast<const char*>(table.data()), table.size());
    write_buffer(image.data, image.size);
}

void bmp_writer::write_headers(std::uint32_t width, std::uint32_t height, std::uint32_t image_bytes)
{
    std::array<unsigned char, 54> raw {};
    raw[0] = 'B';
    raw[1] = 'M';
    put32(&raw[2], pixel_offset + image_bytes);
    put32(&raw[10], pixel_offset);
    put32(&raw[14], 40);
    put32(&raw[18], width);
    put32(&raw[22], height);
    put16(&raw[26], 1);
    put16(&raw[28], bit_count);
    m_out.write(reinterpret_cast<const char*>(raw.data()), raw.size());
}

void bmp_writer::write_buffer(const unsigned char* data, std::uint32_t bytes)
{
    if (bytes > 0)
        m_out.write(reinterpret_cast<const char*>(data), bytes);
}

void write_bmp_file(const std::string& path, const image<bit>& mask)
{
    // Copying into a zero-filled bottom-up image with rows padded to 4 bytes gives the row layout
    // and order BMP stores with a positive height; padding bits stay zero.
    image<bit> rows(mask.width, mask.height, 4);
    rows.top_down = false;
    rows.update_rows();
    std::fill(rows.data, rows.data + rows.size, static_cast<unsigned char>(0));
    copy_whole(rows, mask);
    xtd::write_binary_file(path, [&rows](std::ostream& out) {
        bmp_writer writer(out);
        writer.bit_count = 1;
        // 62 is the 54-byte header plus the two 4-byte palette entries.
        writer.pixel_offset = 62;
        writer.write_headers(rows.width, rows.height, rows.size);
        const std::array<unsigned char, 8> palette { 0, 0, 0, 0, 255, 255, 255, 0 };
        out.write(reinterpret_cast<const char*>(palette.data()), palette.size());
        writer.write_buffer(rows.data, rows.size);
    });
}

} // namespace img

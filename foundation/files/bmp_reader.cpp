/*
 * Reads an uncompressed BMP from any position of a stream and loads its one-bit pixels into a bit
 * image. The bmp_reader constructor records where the file starts and parses the 54-byte header,
 * and read_colour_table, check_rows and read_rows all seek relative to that start. read_bmp_file
 * ties them together, rejects depths other than one bit, and inverts the bits when the palette
 * puts black second, so bit values mean the same as in files write_bmp_file produces.
 */
#include "foundation/files/bmp_reader.h"

#include "foundation/files/byte_stream.h"
#include "foundation/files/image_error.h"
#include "foundation/files/size_check.h"
#include "platform/bytes/little_endian.h"

#include <array>

namespace img {

using platform::get16;
using platform::get32;

namespace {

const char* const read_failure = "could not open BMP image for reading or read error";

} // namespace

bmp_reader::bmp_reader(std::istream& in)
    : m_in(in)
    , m_start(in.tellg())
{
    std::array<unsigned char, 54> raw {};
    m_in.read(reinterpret_cast<char*>(raw.data()), raw.size());
    // A stream shorter than the 14-byte file header plus the 40-byte info header fails here before
    // any field is parsed.
    if (m_in.gcount() != std::streamsize(raw.size()))
        throw io_error(read_failure, {});
    bmp_headers& h = m_headers;
    h.type = static_cast<std::uint16_t>(get16(&raw[0]));
    h.file_size = get32(&raw[2]);
    h.pixel_offset = get32(&raw[10]);
    h.info_size = get32(&raw[14]);
    h.width = static_cast<std::int32_t>(get32(&raw[18]));
    h.height = static_cast<std::int32_t>(get32(&raw[22]));
    h.planes = static_cast<std::uint16_t>(get16(&raw[26]));
    h.bit_count = static_cast<std::uint16_t>(get16(&raw[28]));
    h.compression = get32(&raw[30]);
    h.image_size = get32(&raw[34]);
    h.x_resolution = static_cast<std::int32_t>(get32(&raw[38]));
    h.y_resolution = static_cast<std::int32_t>(get32(&raw[42]));
    h.colours_used = get32(&raw[46]);
    h.colours_important = get32(&raw[50]);
    // Read little-endian, the bytes 'B' then 'M' that bmp_writer writes give this value.
    if (h.type != 0x4D42)
        throw unsupported(0, h.type);
    if (h.compression != 0)
        throw unsupported(1, static_cast<std::int32_t>(h.compression));
    if (h.width < 0)
        throw unsupported(4, h.width);
}

void bmp_reader::read_colour_table(unsigned char* entries, std::uint32_t count)
{
    // Headers of 108 and 124 bytes put the table further on than 54; a size
    // below 40 cannot be right and is taken as 40.
    const std::uint64_t info = m_headers.info_size < 40 ? 40 : m_headers.info_size;
    // Widened before multiplying so a huge count cannot wrap; the result is checked against the
    // bytes left before reading.
    const std::uint64_t bytes = std::uint64_t(count) * 4;
    m_in.seekg(m_start + static_cast<std::streamoff>(14 + info));
    if (bytes > xtd::remaining_bytes(m_in))
        throw io_error(read_failure, {});
    m_in.read(reinterpret_cast<char*>(entries), static_cast<std::streamsize>(bytes));
}

std::uint64_t bmp_reader::check_rows(unsigned bits_per_pixel)
{
    const std::uint64_t height
        = m_headers.height < 0 ? -std::int64_t(m_headers.height) : std::uint64_t(m_headers.height);
    m_in.seekg(m_start);
    const std::uint64_t length = xtd::remaining_bytes(m_in);
    // Pixel data starts at pixel_offset, so only bytes past it count; an offset beyond the end
    // leaves 0 rather than wrapping.
    const std::uint64_t available = length > m_headers.pixel_offset ? length - m_headers.pixel_offset : 0;
    return check_image_size(
        std::uint64_t(m_headers.width), height, { bits_per_pixel, 4, 0 }, available, read_failure);
}

void bmp_reader::read_rows(unsigned char* buffer, std::uint64_t bytes, std::uint64_t skip)
{
    const std::streamoff rows = m_start + static_cast<std::streamoff>(m_headers.pixel_offset + skip);
    if (std::streamoff(m_in.tellg()) != rows)
        m_in.seekg(rows);
    m_in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(bytes));
}

void bmp_reader::read_bits(image<bit>& image)
{
    const std::uint64_t bytes = check_rows(1);
    image.top_down = top_down();
    image.update_rows();
    // The height is negated when top_down() holds, so the row count passed to resize is positive.
    image.resize(static_cast<unsigned>(m_headers.width),
        static_cast<unsigned>(top_down() ? -std::int64_t(m_headers.height) : m_headers.height), 4);
    // Both the file and the image pad rows to 4 bytes.
    read_rows(image.data, bytes);
}

void read_bmp_file(const std::string& path, image<bit>& image)
{
    try {
        xtd::bistream in(path);
        in.exceptions(std::ios::failbit | std::ios::badbit);
        bmp_reader reader(in);
        if (reader.headers().bit_count != 1)
            throw unsupported(2, reader.headers().bit_count);
        std::array<unsigned char, 8> table {};
        reader.read_colour_table(table.data(), 2);
        reader.read_bits(image);
        // Each table entry is four bytes: blue, green, red and a reserved byte. Only the first
        // three decide blackness. For example, a table of white then black fails first_black and
        // passes second_black, so the image is inverted.
        const bool first_black = table[0] == 0 && table[1] == 0 && table[2] == 0;
        const bool second_black = table[4] == 0 && table[5] == 0 && table[6] == 0;
        if (!first_black && second_black)
            image.invert();
    } catch (io_error& error) {
        // An io_error from inside keeps its own subject, and one without any gets the path. Any
        // other exception, stream failures included since exceptions are enabled above, becomes an
        // io_error naming the path.
        if (error.subject().empty())
            error.set_subject(path);
        throw;
    } catch (const std::exception&) {
        throw io_error(read_failure, path);
    }
}

} // namespace img

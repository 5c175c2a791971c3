/*
 * Reads and writes BMP files. open_bmp builds a decoder whose constructor reads the 14-byte file
 * header and the info header, checks the size and the pairing of bit depth and compression, builds
 * the channel scalers and loads the palette. read() then seeks to the pixel offset and decodes
 * either whole padded rows or the run-length stream into the caller's rows. Every offset is taken
 * relative to the stream position at construction, and every error goes through fail(), so a
 * failure of the caller's stream is rethrown ahead of any codec_error. save_bmp writes an
 * uncompressed, bottom-up file with a 40-byte info header.
 */
#include "platform/bytes/little_endian.h"
#include "platform/imaging/format_codec.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace platform::imaging::detail {

namespace {

// Values of the header's compression field that the decoder accepts; the constructor refuses any
// other value as an unsupported variant.
constexpr std::uint32_t rgb = 0;
constexpr std::uint32_t rle8 = 1;
constexpr std::uint32_t rle4 = 2;
constexpr std::uint32_t bitfields = 3;

// One channel of a bit-field pixel, scaled to 0..255.
struct channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // The shift is the position of the mask's lowest set bit and max is the mask shifted down, so
    // 0x7C00 gives shift 10 and max 31. A zero mask gives a channel whose value is always 0.
    explicit channel(std::uint32_t m = 0)
        : mask(m)
        , shift(m ? std::countr_zero(m) : 0)
        , max(m ? m >> std::countr_zero(m) : 0)
    {
    }

    // Scales the channel's value to 0..255 with rounding: with max 31, a value of 16 gives (16 x
    // 255 + 15) / 31 = 132 and 31 gives 255. The product is taken in 64 bits so that a full 32-bit
    // mask cannot overflow.
    std::uint8_t operator()(std::uint32_t v) const
    {
        return max == 0
            ? 0
            : static_cast<std::uint8_t>((std::uint64_t((v & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Uncompressed (1, 4, 8, 16, 24, 32 bits) and run-length (4, 8 bits) BMP.
class bmp_decoder : public format_decoder {
public:
    explicit bmp_decoder(std::istream& in)
        : m_reader(in)
    {
        std::array<std::uint8_t, 54> head {};
        // The first 18 bytes hold the file header and the info header's size, which decides
        // whether the remaining 36 bytes can be parsed.
        if (m_reader.read(head.data(), 18) != 18)
            fail("header");
        const std::uint32_t info_size = get32(&head[14]);
        // Only info headers of 40 to 1024 bytes are read; shorter ones lack the fields at offsets
        // 18 to 53.
        if (info_size < 40 || info_size > 1024)
            fail("header variant");
        if (m_reader.read(&head[18], 36) != 36)
            fail("header");
        m_offset = get32(&head[10]);
        const auto w = static_cast<std::int32_t>(get32(&head[18]));
        const auto h = static_cast<std::int32_t>(get32(&head[22]));
        m_bits = get16(&head[28]);
        m_compression = get32(&head[30]);
        m_used = get32(&head[46]);
        // A negative height marks top-down rows; INT32_MIN is refused because its negation does
        // not fit in 32 bits.
        if (w <= 0 || h == 0 || h == INT32_MIN)
            fail("size");
        width = static_cast<std::uint32_t>(w);
        height = static_cast<std::uint32_t>(h < 0 ? -h : h);
        m_top_down = h < 0;
        // Compression and depth must form one of these pairs: run-length only at its own depth,
        // and bit fields only at 16 or 32 bits.
        const bool valid = (m_compression == rgb
                               && (m_bits == 1 || m_bits == 4 || m_bits == 8 || m_bits == 16 || m_bits == 24
                                   || m_bits == 32))
            || (m_compression == rle8 && m_bits == 8) || (m_compression == rle4 && m_bits == 4)
            || (m_compression == bitfields && (m_bits == 16 || m_bits == 32));
        if (!valid)
            fail("variant");
        // The default masks are 5-5-5 for 16-bit data and 8-8-8 for 32-bit uncompressed data, with
        // no alpha; explicit bit fields replace them.
        std::uint32_t masks[4] = { 0x7C00, 0x03E0, 0x001F, 0 };
        if (m_bits == 32 && m_compression == rgb)
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        if (m_compression == bitfields) {
            // The masks follow a 40-byte header, or sit inside a larger one.
            std::array<std::uint8_t, 16> extra {};
            // With an info header of 56 bytes or more, the alpha mask is read as well.
            const std::size_t want = info_size >= 56 ? 16 : 12;
            if (m_reader.read(extra.data(), want) != want)
                fail("bit fields");
            for (std::size_t i = 0; i < want / 4; ++i)
                masks[i] = get32(&extra[i * 4]);
        }
        m_red = channel(masks[0]);
        m_green = channel(masks[1]);
        m_blue = channel(masks[2]);
        // Alpha is used only when the header is large enough to carry an alpha mask.
        m_alpha = channel(info_size >= 56 ? masks[3] : 0);
        has_alpha = m_alpha.mask != 0;
        // The palette starts right after the info header, at 14 + info_size.
        if (m_bits <= 8)
            read_palette(14 + info_size);
        // The bound is 8 pixels per byte for 1-bit data, 2 for 4-bit data and 1 from 8 bits up.
        // Run-length data sets no bound, so it gives 0.
        max_pixels_per_byte = m_compression == rle8 || m_compression == rle4 ? 0 : 8 / std::min(m_bits, 8u);
    }

    void read(const pixel_rows& target) override
    {
        // The pixel offset counts from where the stream stood when the decoder was built.
        seek(m_offset);
        if (m_compression == rle8 || m_compression == rle4) {
            read_rle(target);
            return;
        }
        std::vector<std::uint8_t> bgra(std::size_t(width) * 4);
        // Rows are padded to a multiple of 4 bytes, so 3 pixels at 24 bits take 9 bytes but are
        // stored as 12.
        const std::size_t stride = (std::size_t(width) * m_bits + 31) / 32 * 4;
        std::vector<std::uint8_t> row(stride);
        for (std::uint32_t i = 0; i < height; ++i) {
            if (m_reader.read(row.data(), stride) != stride)
                fail("pixels");
            for (std::uint32_t x = 0; x < width; ++x)
                pixel(row.data(), x, &bgra[std::size_t(x) * 4]);
            // File rows run bottom-up unless the height was negative, so file row i goes to target
            // row height - 1 - i.
            store_bgra_row(bgra.data(), target, m_top_down ? i : height - 1 - i);
        }
    }

private:
    void read_palette(std::uint64_t at)
    {
        seek(at);
        const std::uint32_t entries = 1u << m_bits;
        // A used-colour count of 0, or one larger than the depth allows, means the full table of
        // 2^bits entries.
        const std::uint32_t count = m_used == 0 || m_used > entries ? entries : m_used;
        std::array<std::uint8_t, 1024> table {};
        if (m_reader.read(table.data(), std::size_t(count) * 4) != std::size_t(count) * 4)
            fail("colour table");
        for (std::uint32_t i = 0; i < count; ++i) {
            // Entries are blue, green, red and a reserved byte, and the reserved byte is replaced
            // by alpha 255.
            std::memcpy(&m_palette[i * 4], &table[i * 4], 3);
            m_palette[i * 4 + 3] = 255;
        }
        // Indices past the file's table decode as opaque black.
        for (std::uint32_t i = count; i < 256; ++i)
            m_palette[i * 4 + 3] = 255;
    }

    // Extracts pixel x of a file row as blue, green, red and alpha. 1-bit and 4-bit pixels are
    // packed from the high bits, so x = 1 at 4 bits is the low nibble of byte 0.
    void pixel(const std::uint8_t* row, std::uint32_t x, std::uint8_t* out) const
    {
        std::uint32_t v = 0;
        switch (m_bits) {
        case 1:
            v = (row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            break;
        case 8:
            v = row[x];
            break;
        case 16:
            v = get16(row + std::size_t(x) * 2);
            break;
        case 24:
            // 24-bit pixels are already stored as blue, green, red in the file.
            out[0] = row[x * 3];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3 + 2];
            out[3] = 255;
            return;
        default:
            // Only 32-bit data reaches the default case, since the constructor admits no other
            // depth.
            v = get32(row + std::size_t(x) * 4);
            break;
        }
        // Paletted depths give values of at most 255, which stay inside the 256-entry table.
        if (m_bits <= 8) {
            std::memcpy(out, &m_palette[v * 4], 4);
            return;
        }
        out[0] = m_blue(v);
        out[1] = m_green(v);
        out[2] = m_red(v);
        out[3] = m_alpha.mask ? m_alpha(v) : 255;
    }

    // Run-length data: pixels the runs do not reach stay transparent black.
    // Runs are written straight into the target, so nothing of the
    // picture's size is allocated here.
    void read_rle(const pixel_rows& target)
    {
        // Grey targets get the blue byte of each palette colour, as store_bgra_row does.
        const std::size_t bytes_per_pixel = target.format == pixel_format::bgra32 ? 4 : 1;
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(target.row(y), 0, width * bytes_per_pixel);
        std::uint32_t x = 0, y = 0;
        // Writes one index at (x, y) and advances x. Pixels outside the picture are dropped but
        // still move x.
        auto put = [&](std::uint32_t index) {
            if (x < width && y < height) {
                // Rows run bottom-up in the file unless the height was negative.
                std::uint8_t* row = target.row(m_top_down ? y : height - 1 - y);
                const std::uint8_t* colour = &m_palette[(index & 255) * 4];
                if (bytes_per_pixel == 4)
                    std::memcpy(row + std::size_t(x) * 4, colour, 4);
                else
                    row[x] = colour[0];
            }
            ++x;
        };
        std::uint8_t pair[2];
        while (y < height) {
            if (m_reader.read(pair, 2) != 2)
                fail("run-length data");
            // An encoded run gives pair[0] pixels of index pair[1], or in 4-bit data its high and
            // low nibbles in turn; the run stops at the row's end.
            if (pair[0] > 0) {
                for (int i = 0; i < pair[0] && x < width; ++i)
                    put(m_compression == rle8 ? pair[1] : (i & 1) ? pair[1] & 15 : pair[1] >> 4);
            } else if (pair[1] == 0) {
                // Escape 0 ends the line, moving to the start of the next row.
                x = 0;
                ++y;
            } else if (pair[1] == 1) {
                // Escape 1 ends the picture; rows not yet reached stay cleared.
                break;
            } else if (pair[1] == 2) {
                // Escape 2 is a delta of two unsigned bytes, moving right and then down; a move
                // below the last row ends the loop.
                if (m_reader.read(pair, 2) != 2)
                    fail("run-length data");
                x += pair[0];
                y += pair[1];
            } else {
                // Any other escape is a literal of pair[1] indices, its bytes padded to an even
                // count: 5 pixels of 4-bit data take 3 bytes, read as 4. At most 255 pixels fit,
                // so the padded length stays within the 256-byte buffer.
                const std::size_t count = pair[1];
                const std::size_t bytes = m_compression == rle8 ? count : (count + 1) / 2;
                std::uint8_t literal[256];
                const std::size_t padded = (bytes + 1) & ~std::size_t(1);
                if (m_reader.read(literal, padded) != padded)
                    fail("run-length data");
                for (std::size_t i = 0; i < count; ++i)
                    put(m_compression == rle8 ? literal[i]
                            : (i & 1)         ? literal[i / 2] & 15
                                              : literal[i / 2] >> 4);
            }
        }
    }

    // Clears eof and fail bits left by earlier reads before seeking, since a stream in a failed
    // state would refuse the seek.
    void seek(std::uint64_t offset)
    {
        std::istream& in = m_reader.stream();
        in.clear();
        in.seekg(m_start + static_cast<std::streamoff>(offset));
        if (!in)
            fail("offset");
    }

    // A kept failure of the caller's stream is rethrown first, so that stream exceptions pass
    // unchanged instead of being reported as damaged data.
    [[noreturn]] void fail(const char* what)
    {
        m_reader.rethrow();
        throw codec_error(std::string("BMP data is damaged or not supported: ") + what);
    }

    stream_reader m_reader;
    // This is initialised after m_reader and before the constructor body reads anything, so it
    // holds the position of the file's first byte.
    std::streamoff m_start = m_reader.stream().tellg();
    std::uint32_t m_offset = 0;
    std::uint32_t m_bits = 0;
    std::uint32_t m_compression = 0;
    std::uint32_t m_used = 0;
    bool m_top_down = false;
    channel m_red, m_green, m_blue, m_alpha;
    // Holds 256 entries of blue, green, red and alpha.
    std::array<std::uint8_t, 1024> m_palette {};
};

} // namespace

std::unique_ptr<format_decoder> open_bmp(std::istream& in)
{
    return std::make_unique<bmp_decoder>(in);
}

// 1-bit rows are written with a two-entry black and white palette, grey rows with a 256-entry grey
// ramp, bgrx32 rows as 24-bit data and bgra32 rows as 32-bit data, all uncompressed.
void save_bmp(std::ostream& out, const const_pixel_rows& pixels)
{
    std::uint32_t bits = 32;
    std::uint32_t colours = 0;
    switch (pixels.format) {
    case pixel_format::indexed1:
        bits = 1;
        colours = 2;
        break;
    case pixel_format::grey8:
        bits = 8;
        colours = 256;
        break;
    case pixel_format::bgrx32:
        bits = 24;
        break;
    case pixel_format::bgra32:
        break;
    }
    // For example, 10 pixels at 1 bit need 2 bytes, padded to a 4-byte stride, and that file's
    // pixels start at 54 + 2 x 4 = 62.
    const std::uint64_t stride = (std::uint64_t(pixels.width) * bits + 31) / 32 * 4;
    const std::uint64_t offset = 54 + colours * 4;
    const std::uint64_t total = offset + stride * pixels.height;
    // The file size field is 32 bits wide, so larger files are refused before anything is written.
    if (total > 0xFFFFFFFFu)
        throw codec_error("the image is too large for a BMP file");
    std::vector<std::uint8_t> head(offset, 0);
    head[0] = 'B';
    head[1] = 'M';
    put32(&head[2], static_cast<std::uint32_t>(total));
    put32(&head[10], static_cast<std::uint32_t>(offset));
    put32(&head[14], 40);
    put32(&head[18], pixels.width);
    // A positive height declares bottom-up rows, which is why the loop below writes the last row
    // first.
    put32(&head[22], pixels.height);
    put16(&head[26], 1);
    put16(&head[28], bits);
    put32(&head[34], static_cast<std::uint32_t>(stride * pixels.height));
    put32(&head[46], colours);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint8_t level
            = colours == 2 ? static_cast<std::uint8_t>(i * 255) : static_cast<std::uint8_t>(i);
        // Blue, green and red get the same level, and the reserved byte stays 0.
        head[54 + i * 4] = head[55 + i * 4] = head[56 + i * 4] = level;
    }
    stream_writer writer(out);
    writer.write(head.data(), head.size());
    // The row buffer starts zeroed, so the padding past each row's pixels is written as zeros.
    std::vector<std::uint8_t> row(stride, 0);
    // Writing stops at the first failure, and rethrow reports it after the loop.
    for (std::uint32_t i = 0; i < pixels.height && !writer.failure; ++i) {
        const std::uint32_t y = pixels.height - 1 - i;
        const std::uint8_t* in = pixels.row(y);
        if (bits == 24) {
            for (std::uint32_t x = 0; x < pixels.width; ++x)
                std::memcpy(&row[std::size_t(x) * 3], in + std::size_t(x) * 4, 3);
        } else {
            // 1-bit, 8-bit and 32-bit rows are copied byte for byte, taking (width x bits + 7) / 8
            // bytes each.
            std::memcpy(row.data(), in, (std::size_t(pixels.width) * bits + 7) / 8);
        }
        writer.write(row.data(), row.size());
    }
    writer.rethrow();
}

} // namespace platform::imaging::detail

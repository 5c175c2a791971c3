/*
 * Turns uncompressed bitmaps of 8, 16, 24 or 32 bits into rows of four bytes per pixel, with the
 * alpha byte set opaque. The constructor fixes the row stride, the 8-bit palette and the 16- and
 * 32-bit channel masks. decode only checks and copies one sample, and next_frame converts it row
 * by row into the caller's buffer, top row first. For 8 bits, three palettes are kept so that
 * set_palette changes only samples fed after it, and restart goes back to the format block's
 * colours.
 */
#include "platform/video/decompressor_kinds.h"

#include "platform/bytes/little_endian.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The bitmap header's fields that every longer header begins with.
constexpr std::size_t core_header_size = 40;

// One channel of a bit-field pixel: its mask's shift and width.
struct channel {
    unsigned shift = 0;
    unsigned bits = 0;

    // shift counts the zero bits below the mask's lowest one and bits counts the run of ones above
    // them, capped at 8: 0x7C00 gives shift 10 and 5 bits. Ones past the first run are ignored,
    // and a zero mask leaves both at 0.
    explicit channel(std::uint32_t mask = 0)
    {
        if (mask == 0)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
        bits = std::min(bits, 8u);
    }

    // The top bits are repeated into the low ones so that full scale reaches 255: 5 bits of 0x1F
    // give 0xF8 | 0x07 = 0xFF, and 0x10 gives 0x80 | 0x04 = 0x84. A channel with no bits reads as
    // 0.
    std::uint8_t value(std::uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        std::uint32_t v = (pixel >> shift) & ((1u << bits) - 1);
        // Widen to 8 bits by repeating the high bits.
        std::uint32_t out = v << (8 - bits);
        for (unsigned have = bits; have < 8; have += bits)
            out |= v << (8 - bits) >> have;
        return static_cast<std::uint8_t>(out);
    }
};

// Uncompressed device-independent bitmaps.
class dib_decompressor final : public video_decompressor {
public:
    dib_decompressor(const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& format)
        : m_bits(h.biBitCount)
        , m_bottom_up(h.biHeight > 0)
    {
        m_width = static_cast<unsigned>(h.biWidth);
        m_height = static_cast<unsigned>(h.biHeight > 0 ? h.biHeight : -std::int64_t(h.biHeight));
        // Rows are padded to whole 32-bit words: 3 pixels of 24 bits fill 9 bytes, and (72 + 31) /
        // 32 * 4 = 12.
        m_stride = (std::uint64_t(m_width) * m_bits + 31) / 32 * 4;
        if (m_bits == 8) {
            m_header_palette = format_palette(format);
            for (auto& p : m_header_palette)
                p |= 0xFF000000u;
            m_palette = m_fed_palette = m_header_palette;
        }
        // Without BI_BITFIELDS, 16 bits are read as 5-5-5 and 32 bits as 8-8-8, with red highest.
        std::uint32_t masks[3] = { 0x7C00, 0x03E0, 0x001F };
        if (m_bits == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0xFF00;
            masks[2] = 0xFF;
        }
        // The masks follow the 40-byte core of the header: after it in a
        // plain header, inside the longer headers, which carry them there.
        if (h.biCompression == BI_BITFIELDS && format.size() >= core_header_size + 12)
            for (int i = 0; i < 3; ++i)
                masks[i] = get32(format.data() + core_header_size + 4 * i);
        m_red = channel(masks[0]);
        m_green = channel(masks[1]);
        m_blue = channel(masks[2]);
        // Standard 32-bit masks let convert_row copy the colour bytes as they stand instead of
        // going through the channels.
        m_plain32 = m_bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    }

    // Only the bit count and BI_BITFIELDS are checked; any other compression is read as BI_RGB.
    static bool supported(const BITMAPINFOHEADER& h)
    {
        if (h.biCompression == BI_BITFIELDS)
            return h.biBitCount == 16 || h.biBitCount == 32;
        return h.biBitCount == 8 || h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32;
    }

    void restart() override
    {
        m_ready = false;
        m_fed_palette = m_header_palette;
    }

    // colours must hold at least as many entries as the format block's palette. They take effect
    // from the next decode.
    void set_palette(const std::uint32_t* colours) override
    {
        if (m_bits != 8)
            return;
        for (std::size_t i = 0; i < m_fed_palette.size(); ++i)
            m_fed_palette[i] = colours[i] | 0xFF000000u;
    }

    // A sample shorter than stride times height is refused and leaves no frame ready. Bytes past
    // that size are ignored, and because the sample is copied, data need not outlive the call.
    int decode(const std::uint8_t* data, std::size_t size, std::int64_t tag) override
    {
        m_ready = false;
        if (size < m_stride * m_height)
            return ICERR_BADSIZE;
        // The frame is drawn when it is taken, with the palette of its own
        // sample, whatever is set after it was fed.
        m_palette = m_fed_palette;
        m_sample.assign(data, data + m_stride * m_height);
        m_ready = true;
        m_tag = tag;
        return ICERR_OK;
    }

    std::int64_t ready_tag() const override { return m_ready ? m_tag : no_tag; }
    bool frame_ready() const override { return m_ready; }
    void drop_frame() override { m_ready = false; }

    int finish() override { return ICERR_OK; }

    // Each held frame is given out once. step is the byte distance between output rows, and each
    // row takes width times 4 bytes.
    bool next_frame(std::uint8_t* top_row, std::ptrdiff_t step) override
    {
        if (!m_ready)
            return false;
        m_ready = false;
        for (unsigned y = 0; y < m_height; ++y) {
            // Bottom-up bitmaps store their last row first, so the input row is flipped.
            const std::uint8_t* in = m_sample.data() + (m_bottom_up ? m_height - 1 - y : y) * m_stride;
            std::uint8_t* out = top_row + static_cast<std::ptrdiff_t>(y) * step;
            convert_row(in, out);
        }
        return true;
    }

private:
    void convert_row(const std::uint8_t* in, std::uint8_t* out) const
    {
        // At 32 bits, masks other than the standard ones fall through to the masked path, which
        // also serves 16 bits.
        switch (m_bits) {
        case 8:
            for (unsigned x = 0; x < m_width; ++x)
                std::memcpy(out + 4 * x, &m_palette[in[x]], 4);
            break;
        case 24:
            for (unsigned x = 0; x < m_width; ++x) {
                out[4 * x] = in[3 * x];
                out[4 * x + 1] = in[3 * x + 1];
                out[4 * x + 2] = in[3 * x + 2];
                out[4 * x + 3] = 0xFF;
            }
            break;
        case 32:
            if (m_plain32) {
                for (unsigned x = 0; x < m_width; ++x) {
                    std::memcpy(out + 4 * x, in + 4 * x, 3);
                    out[4 * x + 3] = 0xFF;
                }
                break;
            }
            [[fallthrough]];
        default:
            for (unsigned x = 0; x < m_width; ++x) {
                const std::uint32_t p = m_bits == 16 ? get16(in + 2 * x) : get32(in + 4 * x);
                out[4 * x] = m_blue.value(p);
                out[4 * x + 1] = m_green.value(p);
                out[4 * x + 2] = m_red.value(p);
                out[4 * x + 3] = 0xFF;
            }
            break;
        }
    }

    unsigned m_bits;
    bool m_bottom_up;
    std::uint64_t m_stride = 0;
    // 8 bits: the format block's colours, those of the samples fed from
    // now on, and those of the sample held.
    std::vector<std::uint32_t> m_header_palette;
    std::vector<std::uint32_t> m_fed_palette;
    std::vector<std::uint32_t> m_palette;
    channel m_red;
    channel m_green;
    channel m_blue;
    bool m_plain32 = false;
    std::vector<std::uint8_t> m_sample;
    bool m_ready = false;
    std::int64_t m_tag = no_tag;
};

} // namespace

namespace detail {

bool bitmap_decompressor_reads(const BITMAPINFOHEADER& h)
{
    return dib_decompressor::supported(h);
}

std::unique_ptr<video_decompressor> open_bitmap_decompressor(
    const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& format)
{
    return std::make_unique<dib_decompressor>(h, format);
}

} // namespace detail

} // namespace platform

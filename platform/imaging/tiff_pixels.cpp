/*
 * Converts one decoded TIFF row at a time into target pixels. put first tries a byte-copy path for
 * contiguous 8-bit unsigned grey or RGB going to BGRA. Otherwise each shown sample becomes a row
 * of 0 to 255 levels in m_rows (palette samples become indices in m_indices), and compose joins
 * those rows into BGRA pixels. Integer samples of up to 16 bits use lookup tables built once in
 * the constructor; wider integers and floating-point samples are scaled per pixel. Targets other
 * than BGRA receive one byte per pixel, the blue byte of the composed pixel.
 */
#include "platform/imaging/tiff_pixels.h"

#include <bit>
#include <cstring>

namespace platform::imaging::detail {

namespace {

// Reads a T from possibly unaligned bytes in the machine's order; memcpy avoids a misaligned load.
template <class T> T native(const std::uint8_t* p)
{
    T value {};
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Sample `index` of a row packed from the high bit down, samples of 1 to 32
// bits (other than whole bytes) crossing byte boundaries.
std::uint32_t packed_sample(const std::uint8_t* row, std::uint64_t index, unsigned bits)
{
    // E.g. 12-bit samples, index 3: bit 36, byte 4, skip 4, span (4+12+7)/8 = 2 bytes; the 16 bits
    // read are shifted right by 16-4-12 = 0 and masked to 12 bits. At most five bytes are gathered
    // (7 skipped bits plus 31), which fits the 64-bit accumulator.
    const std::uint64_t bit = index * bits;
    const std::uint8_t* p = row + bit / 8;
    const unsigned skip = unsigned(bit % 8);
    const unsigned span = (skip + bits + 7) / 8;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < span; ++i)
        value = value << 8 | p[i];
    return std::uint32_t((value >> (span * 8 - skip - bits)) & ((std::uint64_t(1) << bits) - 1));
}

// Sample `index` of a decoded row of integer samples.
std::uint32_t integer_sample(const std::uint8_t* row, std::uint64_t index, unsigned bits)
{
    // Whole-byte sizes are read directly, and every other size goes to the packed reader.
    switch (bits) {
    case 8:
        return row[index];
    case 16:
        return native<std::uint16_t>(row + index * 2);
    case 24: {
        const std::uint8_t* p = row + index * 3;
        // 24-bit samples have no native type, so their three bytes are assembled in the machine's
        // byte order.
        if constexpr (std::endian::native == std::endian::little)
            return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        else
            return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    case 32:
        return native<std::uint32_t>(row + index * 4);
    default:
        return packed_sample(row, index, bits);
    }
}

// An integer sample's level: its range spread over 0 to 255, rounded;
// signed samples moved up by half the range first, so that the least value
// is black and the greatest white.
std::uint8_t integer_level(std::uint32_t value, unsigned bits, bool is_signed)
{
    // E.g. 4 bits: max 15, and value 7 gives (1785+7)/15 = 119. Signed samples flip the top bit,
    // so -8 (pattern 8) becomes 0 and 7 becomes 15. The products stay within 64 bits even at 32
    // bits per sample.
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    if (is_signed)
        value ^= std::uint32_t(1) << (bits - 1);
    return static_cast<std::uint8_t>((value * std::uint64_t(255) + max / 2) / max);
}

// A floating-point sample as an 8-bit level: 0 to 1 spans the levels as
// ImageMagick shows them, taken to 16 bits (rounded, clamped), then to 8 by
// dropping the remainder.
std::uint8_t float_level(double value)
{
    // The negated test sends NaN to 0 along with zero and negatives.
    if (!(value > 0))
        return 0;
    // E.g. 0.5 gives 32767.5, rounded to 32768, and 32768/257 = 127.
    const double wide = value * 65535.0;
    if (wide >= 65535.0)
        return 255;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(wide + 0.5) / 257);
}

// Expands an IEEE half to a single. The exponent is rebiased from 15 to 127 (add 112) and the
// mantissa is widened from 10 to 23 bits. Infinities and NaNs keep an all-ones exponent.
float from_half(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal: normalised into a single's exponent.
        std::uint32_t shift = 0;
        // The subnormal value is mantissa × 2^-24. Shifting until the implicit bit 0x400 is set
        // gives a biased single exponent of 113 - shift. E.g. mantissa 1 shifts 10 times, giving
        // exponent 103, which is 2^-24.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            ++shift;
        }
        bits = sign | ((113 - shift) << 23) | ((mantissa & 0x3FFu) << 13);
    } else {
        bits = sign;
    }
    return std::bit_cast<float>(bits);
}

// Any width other than 16 or 32 is read as a double; the layout allows only 64 besides those.
double float_sample(const std::uint8_t* row, std::uint64_t index, unsigned bits)
{
    switch (bits) {
    case 16:
        return from_half(native<std::uint16_t>(row + index * 2));
    case 32:
        return native<float>(row + index * 4);
    default:
        return native<double>(row + index * 8);
    }
}

// Pixels of 8-bit grey or RGB samples, `step` samples apart, the alpha
// sample after the colours, into BGRA bytes.
template <bool grey, bool alpha>
void copy_bytes(const std::uint8_t* row, unsigned step, std::uint32_t columns, std::uint8_t* out)
{
    // For grey, all three colour bytes take the one sample. For RGB, red and blue swap places to
    // give BGRA order.
    for (std::uint32_t x = 0; x < columns; ++x, row += step, out += 4) {
        out[0] = row[grey ? 0 : 2];
        out[1] = row[grey ? 0 : 1];
        out[2] = row[0];
        out[3] = alpha ? row[grey ? 1 : 3] : 255;
    }
}

// What ink leaves of white: (255 - ink) x (255 - black) / 255, rounded.
std::uint8_t under_ink(std::uint8_t ink, std::uint8_t black)
{
    // E.g. ink 128 with black 0 gives (127×255+127)/255 = 127; full black (255) gives 0 whatever
    // the ink.
    return static_cast<std::uint8_t>(((255u - ink) * (255u - black) + 127u) / 255u);
}

} // namespace

// Grey and palette leave the switch and share the single-sample result.
unsigned tiff_layout::colour_samples() const
{
    switch (model) {
    case colour_model::rgb:
        return 3;
    case colour_model::cmyk:
        return 4;
    case colour_model::grey:
    case colour_model::palette:
        break;
    }
    return 1;
}

// Sizes the working rows for max_columns pixels. For integer samples of up to 16 bits it also
// builds two tables of 2^bits entries, each mapping a raw value to its level: one for alpha, and
// one for colours, which min_is_white inverts.
tiff_pixels::tiff_pixels(
    const tiff_layout& layout, std::uint32_t max_columns, std::vector<std::uint8_t> palette)
    : m_layout(layout)
    , m_palette(std::move(palette))
    , m_rows(std::size_t(layout.shown_samples()) * max_columns)
    , m_bgra(std::size_t(max_columns) * 4)
    , m_max_columns(max_columns)
{
    if (layout.model == tiff_layout::colour_model::palette)
        m_indices.resize(max_columns);
    // Floating-point and wider integer samples get no tables, since those would need 2^17 or more
    // entries; levels() scales them per pixel.
    if (layout.kind == tiff_layout::number::floating_point || layout.bits > 16)
        return;
    const bool is_signed = layout.kind == tiff_layout::number::signed_integer;
    const std::size_t values = std::size_t(1) << layout.bits;
    m_colour_levels.resize(values);
    m_alpha_levels.resize(values);
    for (std::size_t v = 0; v < values; ++v) {
        const std::uint8_t level = integer_level(std::uint32_t(v), layout.bits, is_signed);
        m_alpha_levels[v] = level;
        m_colour_levels[v] = layout.min_is_white ? std::uint8_t(255 - level) : level;
    }
}

// After the fast path, each shown sample is pulled from its plane into a level row (or the index
// row for a palette) before compose joins them.
void tiff_pixels::put(const std::uint8_t* const* planes, const pixel_rows& target, std::uint32_t x0,
    std::uint32_t y, std::uint32_t columns)
{
    if (put_bytes_directly(planes[0], target, x0, y, columns))
        return;
    const tiff_layout& layout = m_layout;
    const unsigned colours = layout.colour_samples();
    for (unsigned c = 0; c < layout.shown_samples(); ++c) {
        // Separate planes hold one sample per pixel starting at 0. Contiguous data interleaves all
        // samples, so sample c starts at c and advances by samples; e.g. for contiguous RGBA,
        // green is read at 1, 5, 9, and so on.
        const std::uint8_t* plane = layout.separate ? planes[c] : planes[0];
        const std::uint32_t first = layout.separate ? 0 : c;
        const std::uint32_t step = layout.separate ? 1 : layout.samples;
        // A palette's one colour sample is an index, resolved in compose through m_palette rather
        // than through a level table.
        if (layout.model == tiff_layout::colour_model::palette && c == 0)
            indices(plane, first, step, columns);
        else
            levels(plane, first, step, columns, c < colours, &m_rows[std::size_t(c) * m_max_columns]);
    }
    std::uint8_t* out = target.row(y);
    if (target.format == pixel_format::bgra32) {
        compose(columns, out + std::size_t(x0) * 4);
        return;
    }
    // Other formats compose into the scratch row and keep only each pixel's blue byte, which for
    // grey equals the level.
    compose(columns, m_bgra.data());
    for (std::uint32_t x = 0; x < columns; ++x)
        out[x0 + x] = m_bgra[std::size_t(x) * 4];
}

void tiff_pixels::levels(const std::uint8_t* row, std::uint32_t first, std::uint32_t step,
    std::uint32_t columns, bool colour, std::uint8_t* out) const
{
    const tiff_layout& layout = m_layout;
    // Only colour samples are inverted for min-is-white; alpha keeps its direction.
    const bool invert = colour && layout.min_is_white;
    if (layout.kind == tiff_layout::number::floating_point) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            const double value = float_sample(row, first + std::uint64_t(x) * step, layout.bits);
            // Min-is-white floating-point values are inverted as 1 - value before scaling, so they
            // clamp at the same ends.
            out[x] = float_level(invert ? 1 - value : value);
        }
        return;
    }
    if (layout.bits > 16) {
        const bool is_signed = layout.kind == tiff_layout::number::signed_integer;
        for (std::uint32_t x = 0; x < columns; ++x) {
            const std::uint8_t level = integer_level(
                integer_sample(row, first + std::uint64_t(x) * step, layout.bits), layout.bits, is_signed);
            out[x] = invert ? std::uint8_t(255 - level) : level;
        }
        return;
    }
    // Up to 16 bits, each sample is a table lookup. 8 and 16 bits read whole values, and other
    // sizes go through the packed reader.
    const std::uint8_t* table = colour ? m_colour_levels.data() : m_alpha_levels.data();
    if (layout.bits == 8) {
        for (std::uint32_t x = 0; x < columns; ++x)
            out[x] = table[row[first + std::size_t(x) * step]];
    } else if (layout.bits == 16) {
        for (std::uint32_t x = 0; x < columns; ++x)
            out[x] = table[native<std::uint16_t>(row + (first + std::size_t(x) * step) * 2)];
    } else {
        for (std::uint32_t x = 0; x < columns; ++x)
            out[x] = table[packed_sample(row, first + std::uint64_t(x) * step, layout.bits)];
    }
}

void tiff_pixels::indices(
    const std::uint8_t* row, std::uint32_t first, std::uint32_t step, std::uint32_t columns)
{
    // Indices are kept in 16 bits; 8-bit indices are read directly and other sizes through
    // integer_sample.
    if (m_layout.bits == 8) {
        for (std::uint32_t x = 0; x < columns; ++x)
            m_indices[x] = row[first + std::size_t(x) * step];
        return;
    }
    for (std::uint32_t x = 0; x < columns; ++x)
        m_indices[x]
            = static_cast<std::uint16_t>(integer_sample(row, first + std::uint64_t(x) * step, m_layout.bits));
}

void tiff_pixels::compose(std::uint32_t columns, std::uint8_t* bgra) const
{
    // Five slots cover CMYK plus alpha, the most shown samples any model has.
    const std::uint8_t* rows[5] = {};
    for (unsigned c = 0; c < m_layout.shown_samples(); ++c)
        rows[c] = &m_rows[std::size_t(c) * m_max_columns];
    std::uint8_t* out = bgra;
    switch (m_layout.model) {
    case tiff_layout::colour_model::grey:
        for (std::uint32_t x = 0; x < columns; ++x, out += 4) {
            out[0] = out[1] = out[2] = rows[0][x];
            out[3] = 255;
        }
        break;
    case tiff_layout::colour_model::rgb:
        for (std::uint32_t x = 0; x < columns; ++x, out += 4) {
            out[0] = rows[2][x];
            out[1] = rows[1][x];
            out[2] = rows[0][x];
            out[3] = 255;
        }
        break;
    case tiff_layout::colour_model::palette:
        // The palette's entries are opaque.
        for (std::uint32_t x = 0; x < columns; ++x, out += 4)
            std::memcpy(out, &m_palette[std::size_t(m_indices[x]) * 4], 4);
        break;
    // Each ink is taken from white and darkened by black. Yellow gives the target's blue, magenta
    // its green and cyan its red.
    case tiff_layout::colour_model::cmyk:
        for (std::uint32_t x = 0; x < columns; ++x, out += 4) {
            out[0] = under_ink(rows[2][x], rows[3][x]);
            out[1] = under_ink(rows[1][x], rows[3][x]);
            out[2] = under_ink(rows[0][x], rows[3][x]);
            out[3] = 255;
        }
        break;
    }
    // Alpha overwrites the opaque fourth byte afterwards for every model, palette included. Its
    // level row sits just after the colour rows.
    if (!m_layout.alpha)
        return;
    const std::uint8_t* alpha = rows[m_layout.colour_samples()];
    for (std::uint32_t x = 0; x < columns; ++x)
        bgra[std::size_t(x) * 4 + 3] = alpha[x];
}

// 8-bit grey and RGB, with or without alpha, in one plane: the common files,
// whose bytes go to the target as they are.
bool tiff_pixels::put_bytes_directly(const std::uint8_t* row, const pixel_rows& target, std::uint32_t x0,
    std::uint32_t y, std::uint32_t columns) const
{
    const tiff_layout& layout = m_layout;
    const bool grey = layout.model == tiff_layout::colour_model::grey;
    // Separate planes, other widths or number kinds, min-is-white, a non-BGRA target, or a palette
    // or CMYK model all fall back to the general path.
    if (layout.separate || layout.bits != 8 || layout.kind != tiff_layout::number::unsigned_integer
        || layout.min_is_white || target.format != pixel_format::bgra32
        || (!grey && layout.model != tiff_layout::colour_model::rgb))
        return false;
    std::uint8_t* out = target.row(y) + std::size_t(x0) * 4;
    // The step is the full sample count, so extra samples beyond those shown are skipped.
    const unsigned step = layout.samples;
    if (grey && layout.alpha)
        copy_bytes<true, true>(row, step, columns, out);
    else if (grey)
        copy_bytes<true, false>(row, step, columns, out);
    else if (layout.alpha)
        copy_bytes<false, true>(row, step, columns, out);
    else
        copy_bytes<false, false>(row, step, columns, out);
    return true;
}

} // namespace platform::imaging::detail

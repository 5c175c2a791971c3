#pragma once

// Internals of the TIFF decoder: how the decoded samples of a picture become
// pixels of the target. Included by platform/imaging sources only.

#include "platform/imaging/imaging.h"

#include <cstdint>
#include <vector>

namespace platform::imaging::detail {

// How a picture stores its pixels, as far as their colours go. Samples come
// as the TIFF library decodes them: whole 16, 24, 32 and 64-bit samples in
// the machine's byte order, any other size packed from the high bit down,
// each row starting on a byte.
struct tiff_layout {
    enum class colour_model {
        grey,
        rgb,
        // One sample, an index into the palette.
        palette,
        // Four samples of ink: cyan, magenta, yellow, black.
        cmyk,
    };
    enum class number { unsigned_integer, signed_integer, floating_point };

    colour_model model = colour_model::grey;
    number kind = number::unsigned_integer;
    // Per sample: 1 to 32 for integers; 16, 32 or 64 for floating point.
    unsigned bits = 8;
    // Per pixel, the colours' and every extra sample.
    unsigned samples = 1;
    // The sample after the colours is shown as alpha.
    bool alpha = false;
    // Grey whose 0 is white.
    bool min_is_white = false;
    // Each sample in a plane of its own.
    bool separate = false;

    // 1 for grey and palette, 3 for RGB, 4 for CMYK.
    unsigned colour_samples() const;
    // The samples shown: the colours' and alpha.
    unsigned shown_samples() const { return colour_samples() + (alpha ? 1 : 0); }
};

// Turns decoded rows into pixels of a target: levels scaled from the
// sample's range (signed samples offset so that the least value is black,
// floating-point 0 to 1), palette entries, inks taken from white. Holds the
// rows it works in; not for several threads at once.
class tiff_pixels {
public:
    // `palette` holds, for palette pictures, blue, green, red and alpha bytes
    // of each of the 2^bits indices. At most `max_columns` pixels are put at
    // a time.
    tiff_pixels(const tiff_layout& layout, std::uint32_t max_columns, std::vector<std::uint8_t> palette);

    // Puts `columns` pixels of one decoded row into row y of the target from
    // column x0. `planes` holds where the row starts in each plane: one for
    // contiguous samples, one per shown sample for separate planes.
    void put(const std::uint8_t* const* planes, const pixel_rows& target, std::uint32_t x0, std::uint32_t y,
        std::uint32_t columns);

private:
    void levels(const std::uint8_t* row, std::uint32_t first, std::uint32_t step, std::uint32_t columns,
        bool colour, std::uint8_t* out) const;
    void indices(const std::uint8_t* row, std::uint32_t first, std::uint32_t step, std::uint32_t columns);
    void compose(std::uint32_t columns, std::uint8_t* bgra) const;
    bool put_bytes_directly(const std::uint8_t* row, const pixel_rows& target, std::uint32_t x0,
        std::uint32_t y, std::uint32_t columns) const;

    tiff_layout m_layout;
    std::vector<std::uint8_t> m_palette;
    // Levels of integer samples of up to 16 bits, by value: of the colours
    // (min-is-white turned over) and of alpha.
    std::vector<std::uint8_t> m_colour_levels;
    std::vector<std::uint8_t> m_alpha_levels;
    // One row per shown sample, and the indices of palette pictures.
    std::vector<std::uint8_t> m_rows;
    std::vector<std::uint16_t> m_indices;
    std::vector<std::uint8_t> m_bgra;
    std::uint32_t m_max_columns = 0;
};

} // namespace platform::imaging::detail

#pragma once

// A decoded frame's pixels as the codec library's reference decode gives
// them: rows from the top, 4 bytes a pixel, no padding.

#include "foundation/image/image.h"

#include <cstdint>
#include <vector>

namespace cache_test {

inline std::vector<std::uint8_t> pixels(const img::image<img::BGRA<unsigned char>>& image)
{
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(image.width) * image.height * 4);
    for (unsigned y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.row(y));
        out.insert(out.end(), row, row + image.width * 4);
    }
    return out;
}

} // namespace cache_test

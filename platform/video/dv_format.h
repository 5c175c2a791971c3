#pragma once

// Used by platform/video's own sources only: the format block of a type-1
// DV stream, whose header gives no picture size, made from a DV frame.

#include "platform/video/avi_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::detail {

// A bitmap header for DV frames such as the one whose first `size` bytes
// `head` holds (its header, subcode and first auxiliary blocks, 480
// bytes, are all that is looked at), `frame_size` bytes in all: the picture
// size of its system as those blocks tell it (PAL 720x576, NTSC 720x480, or
// the larger systems), or, where they tell none, as its byte size does
// (144,000 for PAL, 120,000 for NTSC); `compression` as given, 24 bits.
// Empty when they tell no DV system.
std::vector<std::uint8_t> dv_format(
    const std::uint8_t* head, std::size_t size, std::size_t frame_size, FOURCC compression);

} // namespace platform::detail

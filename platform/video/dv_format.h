#pragma once

// Used by platform/video's own sources only: the format block of a type-1
// DV stream, whose header gives no picture size, made from a DV frame.

#include "platform/video/avi_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::detail {

// A bitmap header for DV frames such as `frame`: the picture size of its
// system as its first DIF blocks tell it (PAL 720x576, NTSC 720x480, or
// the larger systems), or, where they tell none, as its byte size does
// (144,000 for PAL, 120,000 for NTSC); `compression` as given, 24 bits.
// Empty when the bytes tell no DV system.
std::vector<std::uint8_t> dv_format(const std::uint8_t* frame, std::size_t size, FOURCC compression);

} // namespace platform::detail

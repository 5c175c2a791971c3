#include "platform/video/dv_format.h"

#include "platform/bytes/little_endian.h"

extern "C" {
#include <libavcodec/dv_profile.h>
}

namespace platform::detail {

namespace {

// The header, subcode and first auxiliary blocks, which the system is read
// from.
constexpr std::size_t dv_blocks_size = 6 * 80;

} // namespace

std::vector<std::uint8_t> dv_format(
    const std::uint8_t* head, std::size_t size, std::size_t frame_size, FOURCC compression)
{
    if (size < dv_blocks_size || frame_size < size || frame_size > 0x7FFFFFFF)
        return {};
    int width = 0;
    int height = 0;
    // The codec library's decoder tells the system of each frame the same
    // way, so the size given is the one it decodes. Its test reads no
    // further than these blocks; the frame's whole size, which it also
    // weighs, is given as it is.
    const AVDVProfile* profile = av_dv_frame_profile(nullptr, head, static_cast<unsigned>(frame_size));
    if (profile != nullptr) {
        width = profile->width;
        height = profile->height;
    } else if (frame_size == 144000) {
        width = 720;
        height = 576;
    } else if (frame_size == 120000) {
        width = 720;
        height = 480;
    } else {
        return {};
    }
    std::vector<std::uint8_t> format(40, 0);
    put32(&format[0], 40);
    put32(&format[4], std::uint32_t(width));
    put32(&format[8], std::uint32_t(height));
    format[12] = 1;
    format[14] = 24;
    put32(&format[16], compression);
    put32(&format[20], std::uint32_t(profile != nullptr ? profile->frame_size : int(frame_size)));
    return format;
}

} // namespace platform::detail

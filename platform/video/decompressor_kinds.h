#pragma once

// Used by platform/video's own sources only: the two kinds of video
// decompressor, uncompressed bitmaps and the codec library's decoders, which
// video_decompressor::locate chooses between.

#include "platform/video/video_decompressor.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace platform::detail {

// Whether uncompressed bitmaps of this header are read (BI_RGB of 8, 16, 24
// or 32 bits, BI_BITFIELDS of 16 or 32).
bool bitmap_decompressor_reads(const BITMAPINFOHEADER& h);

// The decompressor of uncompressed bitmaps of that header and format block.
std::unique_ptr<video_decompressor> open_bitmap_decompressor(
    const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& format);

// The codec library's decoder `id` for a stream tagged `tag`; null when the
// library has no such decoder. Throws decompressor_refused when it will not
// open for the stream.
std::unique_ptr<video_decompressor> open_codec_decompressor(
    AVCodecID id, FOURCC tag, const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& format);

} // namespace platform::detail

#pragma once

// Used by platform/video's own sources only: which of the codec library's
// decoders serves an AVI video stream, and where its set-up data lies in
// the stream's format block.

#include "platform/video/avi_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace platform::detail {

// Uncompressed device-independent bitmaps (BI_RGB, BI_BITFIELDS, "DIB ",
// "RGB "), which are decoded without the codec library.
bool uncompressed(FOURCC compression);

// The decoder's codec for a FourCC, from the codec library's own tables of
// FourCCs as its AVI reader takes them (case ignored); AV_CODEC_ID_NONE
// when they map it to none.
AVCodecID codec_of(FOURCC code);

// As above, for a stream of that format block, as the library's own AVI
// reader takes it.
AVCodecID codec_of(FOURCC code, const std::vector<std::uint8_t>& format);

// Whether a "vids" stream carries subtitles rather than pictures: the
// FourCC (its format block's compression, or its handler where it has no
// bitmap header) is one the codec library's AVI reader takes for DivX
// subtitles, or names a subtitle codec in its tables.
bool subtitle_stream(FOURCC code);

// The codec of a compressed stream: by the format block's compression, then
// by the stream header's handler.
AVCodecID stream_codec(FOURCC handler, FOURCC compression);

// The codec of the file's video stream: by the format block's compression, then by the
// stream header's handler, then, where the codec library's tables map neither, by the
// bytes of its first samples as the library's own probing tells them. AV_CODEC_ID_NONE
// when none tells it. The samples of uncompressed bitmaps are never probed, nor more
// than the heads of a few samples; a sample that cannot be read ends the probing.
AVCodecID stream_codec(const avi_file& file);

// The codec's set-up data: whatever follows the bitmap header's 40-byte
// core. Writers differ in whether biSize counts it; the codec library's own
// reader takes it from there too.
struct private_data {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};
private_data codec_private_data(const std::vector<std::uint8_t>& format);

// Damaged pictures are reported through result codes; the codec library's
// own messages would only reach the terminal. Silences them, once.
void quiet_codec_library();

} // namespace platform::detail

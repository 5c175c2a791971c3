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
// when they map it to none. Names no stream's codec: that is
// stream_codecs'.
AVCodecID codec_of(FOURCC code);

// Whether a "vids" stream carries subtitles rather than pictures: the
// FourCC (its format block's compression, or its handler where it has no
// bitmap header) is one the codec library's AVI reader takes for DivX
// subtitles, or names a subtitle codec in its tables.
bool subtitle_stream(FOURCC code);

// A decoder that may serve a stream, and the FourCC it is told the stream
// goes by.
struct codec_choice {
    AVCodecID codec = AV_CODEC_ID_NONE;
    FOURCC tag = 0;
};

// The codecs a compressed stream names, in the order they are tried: the
// one of its format block's compression, then the one of its stream
// header's handler (each as the codec library's own AVI reader maps it,
// "AVRn" by what its set-up data says), then the one its set-up data is
// written for where that is an MP4-style record ("avcC" of H.264, "hvcC"
// of HEVC), whatever the FourCCs say. Each choice once; empty for
// uncompressed bitmaps and where nothing names a codec. A format block
// without a bitmap header leaves the handler alone.
std::vector<codec_choice> stream_codecs(FOURCC handler, const std::vector<std::uint8_t>& format);

// The first of the stream's choices; AV_CODEC_ID_NONE when it has none.
AVCodecID stream_codec(FOURCC handler, const std::vector<std::uint8_t>& format);

// The codec of the file's video stream: its first choice, and where it has
// none, what the bytes of its first samples are as the codec library's own
// probing tells them. AV_CODEC_ID_NONE when none tells it. The samples of
// uncompressed bitmaps are never probed, nor more than the heads of a few
// samples; a sample that cannot be read ends the probing.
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

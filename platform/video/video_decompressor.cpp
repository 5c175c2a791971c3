/*
 * Chooses and opens the decompressor for a video stream, and answers two questions about a
 * stream's format block. Uncompressed bitmap streams go straight to the bitmap decompressor. Other
 * streams try each codec choice that stream_codecs lists for the handler and format block, in
 * order. The first decompressor_refused is kept and rethrown only if no choice opens. Only the
 * file form of locate falls back to the codec the file's samples are probed to be, and only when
 * no choice was listed at all. format_palette reads a palettised stream's colours from the end of
 * the format block's codec-private data. intra_only asks the codec library's descriptor table
 * whether a codec's frames all decode alone.
 */
#include "platform/video/video_decompressor.h"

#include "platform/video/codec_lookup.h"
#include "platform/video/decompressor_kinds.h"

#include <algorithm>
#include <cstring>
#include <exception>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

std::uint8_t* video_decompressor::sample_buffer(std::size_t size)
{
    // Each call refills the whole buffer with zeros, so the input_padding bytes after `size` are
    // zero as decode requires. The returned pointer holds only until the next call, since a larger
    // assign may reallocate.
    m_sample_bytes.assign(size + input_padding, 0);
    return m_sample_bytes.data();
}

namespace {

bool intra_only(AVCodecID id)
{
    // AV_CODEC_ID_NONE is answered without a lookup: no known codec counts as not intra-only.
    const AVCodecDescriptor* d = id == AV_CODEC_ID_NONE ? nullptr : avcodec_descriptor_get(id);
    return d != nullptr && (d->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
}

// The decompressor of a stream by its FourCCs; `file`, when given, is the
// stream's file, probed where the codec library's tables map neither.
std::unique_ptr<video_decompressor> locate_stream(
    FOURCC handler, const std::vector<std::uint8_t>& format, const avi_file* file)
{
    detail::quiet_codec_library();
    BITMAPINFOHEADER h;
    // INT32_MIN is refused because its magnitude has no positive int32 form; any other negative
    // height is a top-down bitmap.
    if (!read_bitmap_header(format, h) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return nullptr;
    if (detail::uncompressed(h.biCompression)) {
        // Compression codes that detail::uncompressed accepts, other than BI_RGB and BI_BITFIELDS,
        // are read as plain BI_RGB before the bitmap decompressor checks the header.
        if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)
            h.biCompression = BI_RGB;
        if (!detail::bitmap_decompressor_reads(h))
            return nullptr;
        return detail::open_bitmap_decompressor(h, format);
    }
    // The first refusal is told when no other decoder takes the stream.
    std::exception_ptr refusal;
    const std::vector<detail::codec_choice> choices = detail::stream_codecs(handler, format);
    // A null result moves on to the next choice. A refusal is remembered, and the loop still tries
    // the rest.
    for (const detail::codec_choice& choice : choices) {
        try {
            if (auto d = detail::open_codec_decompressor(choice.codec, choice.tag, h, format))
                return d;
        } catch (const decompressor_refused&) {
            if (!refusal)
                refusal = std::current_exception();
        }
    }
    // A refusal outranks a plain null, so the caller learns why a decoder that serves the stream
    // would not take it.
    if (refusal)
        std::rethrow_exception(refusal);
    // Probing needs both an empty choice list and a file, so locate(handler, format) never probes.
    if (!choices.empty() || file == nullptr)
        return nullptr;
    // The decoder gets the file's own tag, as the library's reader leaves
    // it on a stream whose codec its probing found.
    const AVCodecID probed = detail::stream_codec(*file);
    if (probed == AV_CODEC_ID_NONE)
        return nullptr;
    // The format block's own compression goes in as the tag, where the loop above passed each
    // choice's tag.
    return detail::open_codec_decompressor(probed, h.biCompression, h, format);
}

} // namespace

std::vector<std::uint32_t> format_palette(const std::vector<std::uint8_t>& format)
{
    // All 256 entries start at zero. Colours the block lacks stay zero, and unreadable or
    // non-palettised blocks return this as it is.
    std::vector<std::uint32_t> palette(256, 0);
    BITMAPINFOHEADER h;
    if (!read_bitmap_header(format, h) || h.biBitCount > 8)
        return palette;
    const detail::private_data extra = detail::codec_private_data(format);
    // The window is 4 bytes per colour, capped at what the private data holds. At 8 bits that is 4
    // << 8 = 1024 bytes (256 colours); at 4 bits, 64 bytes (16 colours). A bit count of 0 is taken
    // as 1, giving 8 bytes.
    const std::size_t size = std::min(std::size_t(4) << std::max<int>(h.biBitCount, 1), extra.size);
    std::size_t from = extra.size - size;
    static constexpr char marker[] = "BottomUp";
    // sizeof marker counts the terminating zero, so 9 bytes are compared. When the block ends with
    // them and there is room before the window, the window moves 9 bytes earlier.
    if (from >= sizeof marker
        && std::memcmp(extra.bytes + extra.size - sizeof marker, marker, sizeof marker) == 0)
        from -= sizeof marker;
    for (std::size_t i = 0; i < size / 4; ++i) {
        const std::uint8_t* c = extra.bytes + from + 4 * i;
        // Each entry is stored blue, green, red, reserved, as in a bitmap colour table; the
        // reserved byte is dropped, giving 0x00RRGGBB.
        palette[i] = std::uint32_t(c[2]) << 16 | std::uint32_t(c[1]) << 8 | c[0];
    }
    return palette;
}

bool intra_only(FOURCC handler, const std::vector<std::uint8_t>& format)
{
    return intra_only(detail::stream_codec(handler, format));
}

bool intra_only(const avi_file& file)
{
    return intra_only(detail::stream_codec(file));
}

std::unique_ptr<video_decompressor> video_decompressor::locate(
    FOURCC handler, const std::vector<std::uint8_t>& format)
{
    return locate_stream(handler, format, nullptr);
}

std::unique_ptr<video_decompressor> video_decompressor::locate(const avi_file& file)
{
    // The stream header's handler and the file's format block, plus the file itself so probing can
    // be reached.
    return locate_stream(file.stream_info().fccHandler, file.format(), &file);
}

} // namespace platform

#pragma once

// Video decompressors located by FourCC, as the video compression manager
// offers them: uncompressed device-independent bitmaps (8-bit palettised,
// 16, 24 and 32 bits, bottom-up and top-down) are decoded here; compressed
// formats go to the decoder that handles their FourCC. Output is always
// 32-bit BGRA (alpha 255) of the size the format block states (or the one
// set_output_size gives), converted from the codec's colours with the
// matrix and range its stream states (BT.601 where it states none).
//
// Samples go in in file order; frames come out in display order, possibly
// some samples later (codecs with reordered frames). Threads: a
// decompressor is used by one thread at a time (it may write a started
// frame on a thread of its own).

#include "platform/video/avi_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Result codes of the decompressor operations.
inline constexpr int ICERR_OK = 0;
inline constexpr int ICERR_DONTDRAW = 1;
inline constexpr int ICERR_NEWPALETTE = 2;
inline constexpr int ICERR_GOTOKEYFRAME = 3;
inline constexpr int ICERR_STOPDRAWING = 4;
inline constexpr int ICERR_UNSUPPORTED = -1;
inline constexpr int ICERR_BADFORMAT = -2;
inline constexpr int ICERR_MEMORY = -3;
inline constexpr int ICERR_INTERNAL = -4;
inline constexpr int ICERR_BADFLAGS = -5;
inline constexpr int ICERR_BADPARAM = -6;
inline constexpr int ICERR_BADSIZE = -7;
inline constexpr int ICERR_BADHANDLE = -8;
inline constexpr int ICERR_CANTUPDATE = -9;
inline constexpr int ICERR_ABORT = -10;
inline constexpr int ICERR_ERROR = -100;
inline constexpr int ICERR_BADBITDEPTH = -200;
inline constexpr int ICERR_BADIMAGESIZE = -201;
inline constexpr int ICERR_CUSTOM = -400;

// Whether the decoder of a stream of this handler and format block decodes
// every frame alone (an index rebuilt from the chunks may then treat every
// frame as a key frame).
bool intra_only(FOURCC handler, const std::vector<std::uint8_t>& format);
// The same of the file's video stream, whose codec its first samples tell
// where its FourCCs do not (see video_decompressor::locate).
bool intra_only(const avi_file& file);

// The palette of a palettised stream's format block (8 bits or fewer per
// pixel), as the codec library's own AVI reader takes it: the last 4 <<
// bits bytes after the bitmap header's 40-byte core, whatever biSize says
// (one writer's trailing "BottomUp" marker aside), fewer when the block
// holds fewer; 256 colours as a bitmap's colour table holds them
// (0x00RRGGBB), those it lacks zero. All zero for other streams.
std::vector<std::uint32_t> format_palette(const std::vector<std::uint8_t>& format);

// A decoder serves the stream's FourCC but will not decode the stream (its
// set-up data is missing or damaged, say): what() gives the FourCC and the
// codec library's reason.
class [[gnu::visibility("default")]] decompressor_refused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class video_decompressor {
public:
    // The most memory decoding a stream may take: the codec's pictures it
    // holds (for reference, reordering, its threads) and the picture shown,
    // as 32-bit pixels, together. A picture that would take more is refused
    // (ICERR_MEMORY; last_error tells its size and what it would take).
    static constexpr std::uint64_t max_decode_bytes = std::uint64_t(1) << 30;
    // Zero bytes that must follow every sample given to `decode`.
    static constexpr std::size_t input_padding = 64;
    // The tag of a frame whose sample was given none.
    static constexpr std::int64_t no_tag = -1;

    // The decompressor for a stream: by the format block's compression,
    // then by the stream header's handler, FourCC case ignored, as the
    // codec library's table of AVI FourCCs maps them to its decoders, then
    // by the kind of its set-up data where that is an MP4-style record of
    // H.264 or HEVC. Null when none serves them or the format block is not
    // a bitmap header of a positive width and a non-zero height. Throws
    // decompressor_refused when the decoders that serve them refuse the
    // stream.
    static std::unique_ptr<video_decompressor> locate(
        FOURCC handler, const std::vector<std::uint8_t>& format);
    // The decompressor for the file's video stream: as above, and where
    // nothing of those names a codec (other programs tag HEVC "HEVC" or
    // "H265", say, which the codec library's tables lack), the decoder of
    // what the bytes of its first samples are, as the library's own probing
    // tells them from the heads of a few samples (uncompressed bitmaps are
    // never probed). Reads those heads; a sample that cannot be read ends
    // the probing, nothing thrown.
    static std::unique_ptr<video_decompressor> locate(const avi_file& file);

    virtual ~video_decompressor() = default;

    // Output size: biWidth and |biHeight| of the format block.
    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }

    // Forgets frames under way, before decoding restarts at a key frame.
    // Samples fed from then on are drawn with the format block's palette
    // again, until set_palette gives another.
    virtual void restart() = 0;
    // The palette of the samples fed from now on: 256 colours as a bitmap's
    // colour table holds them (0x00RRGGBB; the top byte is ignored).
    // Decompressors of streams without a palette ignore it.
    virtual void set_palette(const std::uint32_t* colours) { (void)colours; }
    // Feeds one sample (its `size` bytes followed by `input_padding` zero
    // bytes). Returns ICERR_OK or the error caused by the sample fed lag()
    // calls before (this one when the lag is 0); `finish` returns those of
    // the samples still unreported. The frame the sample codes carries
    // `tag` (see ready_tag), whenever it comes out.
    virtual int decode(const std::uint8_t* data, std::size_t size, std::int64_t tag) = 0;
    int decode(const std::uint8_t* data, std::size_t size) { return decode(data, size, no_tag); }
    // A buffer for the next sample: `size` bytes for the caller to fill,
    // followed by `input_padding` zero bytes. Given to `decode` as it is,
    // its bytes are taken without a copy; it stays the decompressor's.
    virtual std::uint8_t* sample_buffer(std::size_t size);
    // No more samples follow: frames held back come out. Returns ICERR_OK
    // or an error.
    virtual int finish() = 0;
    // How many samples later than its own `decode` a sample's error is
    // reported (decoders working on several samples at once).
    virtual int lag() const { return 0; }
    // Writes the next decoded frame into rows of width() BGRA pixels
    // (row 0 at `top_row`, row y at top_row + y x `step`); false when no
    // frame is ready.
    virtual bool next_frame(std::uint8_t* top_row, std::ptrdiff_t step) = 0;
    // The tag of the frame next_frame would write next: the tag its
    // sample was given; no_tag when no frame is ready.
    virtual std::int64_t ready_tag() const = 0;
    // Whether a decoded frame is ready (with a tag or without).
    virtual bool frame_ready() const = 0;
    // Discards the frame next_frame would write next, if any.
    virtual void drop_frame() = 0;
    // The size of the picture the next frame comes from, where the codec
    // tells it; false when it does not or no frame is ready.
    virtual bool ready_size(unsigned& width, unsigned& height) const
    {
        (void)width;
        (void)height;
        return false;
    }
    // Frames are written at this size from now on, their pictures scaled to
    // it (for a stream whose pictures have another size than its format
    // block states). Only codecs that tell ready_size take it.
    virtual void set_output_size(unsigned width, unsigned height)
    {
        (void)width;
        (void)height;
    }
    // The codec library's reason for the last error code returned, empty
    // when it gave none.
    const std::string& last_error() const { return m_last_error; }
    // As next_frame, but the frame may be written on another thread while
    // the caller goes on (feeding the next sample, say): the rows belong to
    // the decompressor until `wait_frame` returns, which also passes on
    // what failed meanwhile. Any other operation waits for the frame first.
    virtual bool start_frame(std::uint8_t* top_row, std::ptrdiff_t step) { return next_frame(top_row, step); }
    virtual void wait_frame() { }

protected:
    unsigned m_width = 0;
    unsigned m_height = 0;
    std::string m_last_error;

private:
    std::vector<std::uint8_t> m_sample_bytes;
};

} // namespace platform

#pragma once

// Reading AVI files: the RIFF structure, the main video stream's header and
// format block, and a sample index built from the OpenDML super-index, the
// AVI 1.0 `idx1` chunk or, when neither is usable, a walk over the `movi`
// chunks. Every size the file states is checked against its chunk and the
// file's length before it is used; a damaged file is refused with
// avi_error or read as far as it is sound.
//
// Files other programs left unfinished are read as the codec library's
// demuxer reads them: the stream's chunks that follow the last one an index
// names (an index cut short, a capture that stopped in a later RIFF list)
// are added from the `movi` lists, list sizes a few bytes off are
// tolerated, a list whose size cannot be right (a writer never set it, or
// it is too small) ends where its chunks do, the walk over the `movi`
// chunks goes on past a damaged chunk header, and a sample is read as far
// as its chunk's own header says, whatever size its index entry states.
//
// The video stream is the first stream whose codec is video: a "vids"
// stream that carries subtitles is passed over. A type-1 DV stream
// ("iavs", the sound inside each DV frame) is video too: its samples are
// whole DV frames, and its format block, which other streams' bitmap
// header would fill, is made from its first frame (see format()).
//
// Threads: an avi_file is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

using FOURCC = std::uint32_t;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8
        | std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

// The four characters of a FourCC as they stand in the file.
std::string fourcc_text(FOURCC code);

inline constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');

// The stream header fields the system uses.
struct AVISTREAMINFO {
    FOURCC fccType = 0;
    FOURCC fccHandler = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwScale = 0;
    std::uint32_t dwRate = 0;
    std::uint32_t dwStart = 0;
    std::uint32_t dwLength = 0;
    std::uint32_t dwSuggestedBufferSize = 0;
    std::uint32_t dwSampleSize = 0;
};

// The bitmap header at the start of a video format block.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    // Positive: rows stored bottom-up; negative: top-down.
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    FOURCC biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

// Reads the bitmap header from a format block; false when the block is
// shorter than a header. A biSize below 40 or past the block reads as 40.
bool read_bitmap_header(const std::vector<std::uint8_t>& format, BITMAPINFOHEADER& header);

// Flags of avi_file::find_sample.
inline constexpr int FIND_NEXT = 0x0001;
inline constexpr int FIND_PREV = 0x0004;
inline constexpr int FIND_KEY = 0x0010;

// An AVI file that cannot be read, with the reason.
class [[gnu::visibility("default")]] avi_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A RIFF AVI file without a video stream.
class [[gnu::visibility("default")]] avi_no_video_stream : public avi_error
{
public:
    using avi_error::avi_error;
};

namespace detail {
struct sample_index;
struct sample_record;
} // namespace detail

class avi_file {
public:
    // Where the sample index came from.
    enum class index_source { none, super_index, idx1, scan };

    avi_file();
    ~avi_file();
    avi_file(const avi_file&) = delete;
    avi_file& operator=(const avi_file&) = delete;

    // Closes what is open, then opens the file, finds the video stream and
    // indexes its samples. Throws avi_error when the file cannot be opened
    // or is not an AVI file (or a type-1 DV stream holds no DV frame),
    // avi_no_video_stream when it has no video stream (the file is then
    // closed).
    void open(const std::string& path);
    void close();
    bool is_open() const { return m_fd >= 0; }

    // The video stream was found; its header and format block. A type-1
    // DV stream's format block is a bitmap header made from its first DV
    // frame: the frame's size, compression "dvsd" (or the stream's DV
    // handler), 24 bits, the frame's byte size as the image size.
    const AVISTREAMINFO& stream_info() const { return m_info; }
    const std::vector<std::uint8_t>& format() const { return m_format; }
    index_source source() const;

    // Number of samples (frames) in the index.
    int length() const;
    // The key sample at or before (FIND_PREV) or at or after (FIND_NEXT)
    // `n`, as the index marks them; -1 when there is none or n lies
    // outside the stream. Looks from n on, sample by sample: the footage
    // positions on the key frames of its frame table.
    int find_sample(int n, int flags) const;
    bool is_key(int n) const;
    // True when the key flag of sample n comes from an index; false for
    // the samples found by walking the `movi` lists (all of them when the
    // file had no usable index), whose is_key only marks the first sample,
    // or every sample of an intra-only codec. False outside the stream.
    bool indexed(int n) const;
    // The lowest sample number with bytes that start where sample n's do:
    // n itself unless the index names that place before (a hostile index
    // naming one sample again and again, with the same size or others).
    // Readers of the samples' headers read each place once. -1 outside the
    // stream.
    int first_naming(int n) const;
    // Every sample's first_naming in one column; empty where every sample
    // is its own. Valid until the file is opened again or closed.
    std::span<const int> first_namings() const;
    // The byte size of sample n as its index states it (0 for a dropped
    // frame); 0 outside.
    std::uint32_t sample_size(int n) const;
    // Every sample's sample_size, and its key mark (1 where is_key, else
    // 0), in one column each: for passes over millions of samples. Valid
    // until the file is opened again or closed.
    std::span<const std::uint32_t> sample_sizes() const;
    std::span<const std::uint8_t> key_marks() const;
    // Reading a sample to decode it goes by its chunk's own header, as the
    // codec library's demuxer reads it: where the 8 bytes before the
    // sample's bytes are the header of one of the stream's sample chunks,
    // whose bytes lie within the file, its size stands, more or fewer than
    // the index states; the index's stands otherwise. The header is read
    // with the sample's first bytes. A sample of size 0 is read as empty.
    //
    // Reads sample n into the bytes `place` gives for its size (the caller
    // keeps any padding it wants after them zero): asked for the index's
    // size first, and once more for the header's where that is larger, the
    // bytes given first then being given up. Returns the size read. Throws
    // avi_error when n lies outside the stream or the bytes cannot be read,
    // and what `place` throws.
    std::size_t read_stored_sample(int n, const std::function<std::uint8_t*(std::size_t size)>& place) const;
    // Reads sample n into `buffer`, sized to the sample plus `padding`
    // zero bytes, as read_stored_sample reads it. Throws avi_error as
    // read_stored_sample, and when the sample is too large to read.
    void read_sample(int n, std::vector<std::uint8_t>& buffer, std::size_t padding = 0) const;
    // The first `limit` bytes of sample n as its index sizes it (for its
    // headers): those past the end its chunk's own header gives read as
    // zeros. Returns how many it read (the buffer holds them and `padding`
    // zero bytes). Throws avi_error as read_stored_sample.
    std::size_t read_sample_head(
        int n, std::vector<std::uint8_t>& buffer, std::size_t limit, std::size_t padding = 0) const;
    // As read_sample_head, up to `count` bytes from `offset` on into `out`;
    // returns how many it read (fewer at the sample's end, 0 past it).
    std::size_t read_sample_bytes(int n, std::size_t offset, std::size_t count, std::uint8_t* out) const;
    // Tells the system that the first `limit` bytes of samples [first,
    // end) will be read soon, so that it fetches them together rather than
    // one read at a time. A hint only: samples outside the stream are
    // skipped and nothing is thrown.
    void will_read_heads(int first, int end, std::size_t limit) const;

    // A palette change of the video stream: it applies to the samples from `sample` on
    // (the samples that follow it in the file).
    struct palette_change {
        int sample;
        std::uint64_t offset;
        std::uint32_t size;
    };
    // The stream's palette change chunks ("NNpc") in the order of the
    // samples they apply to: those `idx1` lists and, for a palettised
    // stream (8 bits or fewer), those the `movi` lists hold where its index
    // lists none (an OpenDML index) or leaves room between its chunks (an
    // `idx1` that leaves some out). Only their places are kept, at most
    // 1,048,576 of them; a change the index names again right after itself
    // is kept once.
    const std::vector<palette_change>& palette_changes() const;
    // Reads change i: `first` is its first entry, `entries` its colours as a bitmap's
    // colour table holds them (0x00RRGGBB). False when it cannot be read or is malformed
    // (entries past 256, a size that does not hold them).
    bool read_palette_change(std::size_t i, int& first, std::vector<std::uint32_t>& entries) const;

private:
    // Finds the video stream and builds its index; throws as open.
    void index_stream();
    // Makes a type-1 DV stream's format block from the head of its first
    // whole frame.
    void describe_dv_frames();
    // Whether sample n lies within the stream.
    bool holds(int n) const;
    // The record of sample n; throws avi_error when n lies outside the
    // stream or its bytes past the end of the file.
    detail::sample_record record(int n) const;
    // The size of a sample whose chunk header `head` holds, as the header
    // decides it.
    std::uint32_t stored_size(const detail::sample_record& s, const std::uint8_t* head) const;
    // Reads the header before a sample's bytes and the first `count` of
    // them (no more than the index's size) into `out`; returns the
    // sample's size as the header decides it.
    std::uint32_t read_head(const detail::sample_record& s, std::size_t count, std::uint8_t* out) const;
    // Reads `count` bytes at `offset` into `out`; throws avi_error when
    // they cannot be read.
    void read_bytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;

    int m_fd = -1;
    std::uint64_t m_file_size = 0;
    AVISTREAMINFO m_info;
    std::vector<std::uint8_t> m_format;
    std::unique_ptr<detail::sample_index> m_index;
};

} // namespace platform

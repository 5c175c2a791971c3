#pragma once

// AVI files for tests and benchmarks: synthetic pictures, samples made by
// the codec library's encoders or stored uncompressed, a writer of AVI
// files with a choice of index (idx1, OpenDML super-index split over
// several RIFF lists, or none), and the reference decode of a file by the
// codec library's own demuxer and decoders.

#include "platform/video/avi_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// Frame `index` of a moving synthetic picture: width x height BGRA pixels,
// top row first, alpha 255.
// With `textured`, fine grain that moves with the picture is added, so
// that a codec has detail to code as in filmed footage.
std::vector<std::uint8_t> test_picture(unsigned width, unsigned height, int index, bool textured = false);

// Frame `index` of a moving picture without hard colour edges, which
// subsampled chroma keeps well: the measure of lossy compressors. BGRA,
// top row first, alpha 255.
std::vector<std::uint8_t> smooth_picture(unsigned width, unsigned height, int index);

struct avi_sample {
    std::vector<std::uint8_t> data;
    bool key = true;
    // When not empty, a palette change (AVIPALCHANGE bytes) written just
    // before the sample as a "00pc" chunk, which idx1 lists with the flag
    // 0x100 (no time of its own), as the codec library's muxer writes one.
    std::vector<std::uint8_t> palette_change {};
};

struct avi_layout {
    enum class index_kind { idx1, none, opendml };

    FOURCC handler = 0;
    // The format block: a bitmap header and what follows it (palette or
    // codec set-up data).
    std::vector<std::uint8_t> format;
    bool compressed = true;
    std::uint32_t rate = 25;
    std::uint32_t scale = 1;
    index_kind index = index_kind::idx1;
    // OpenDML: the frames per RIFF list (the first is "AVI ", the rest
    // "AVIX"), each with its own standard index.
    int frames_per_riff = 0;
    // idx1: each sample's entry (and its palette change's) this many times
    // over (a hostile index that names one sample again and again), each
    // repeat of a sample's entry stating `repeat_shrink` bytes fewer than
    // the one before.
    int index_repeats = 1;
    std::uint32_t repeat_shrink = 0;
    // idx1 lists the palette changes (as the codec library's muxer does).
    bool lists_palette_changes = true;
    // Audio streams whose headers stand before the video stream's (they
    // have no chunks); the video stream's chunks take the next number.
    int streams_before = 0;
};

// The format block of a bitmap header with `extra` bytes after it.
std::vector<std::uint8_t> bitmap_format(std::int32_t width, std::int32_t height, std::uint16_t bits,
    FOURCC compression, const std::vector<std::uint8_t>& extra = {});

// Uncompressed frames of test pictures at 8 (grey palette), 16, 24 or 32
// bits, rows bottom-up or top-down; fills the layout's format.
std::vector<avi_sample> uncompressed_samples(
    unsigned width, unsigned height, int frames, int bits, bool top_down, avi_layout& layout);
// The picture an uncompressed sample of that depth reproduces (the 8-bit
// palette is grey, 16 bits keep 5 bits per channel).
std::vector<std::uint8_t> uncompressed_picture(unsigned width, unsigned height, int index, int bits);

// The bytes of a palette change chunk: entries from `first` on, colours
// 0x00RRGGBB.
std::vector<std::uint8_t> palette_change(int first, const std::vector<std::uint32_t>& colours);
// Uncompressed 8-bit frames whose palette changes before every frame but
// the first: each change sets a band of entries, a different one each
// time, and every frame shows all 256 entries. Fills the layout's format
// with the first palette.
std::vector<avi_sample> palette_changing_samples(
    unsigned width, unsigned height, int frames, avi_layout& layout);

struct encoder_settings {
    // The codec library's encoder name ("mpeg4", "msmpeg4", "mjpeg",
    // "huffyuv", "ffv1", "libx264", ...).
    std::string encoder;
    FOURCC fourcc = 0;
    int gop = 12;
    int b_frames = 0;
    // Quality: a fixed quantiser (0 leaves the encoder's default).
    int quantiser = 3;
    // Pictures with grain (see test_picture).
    bool textured = false;
    // The encoder's pixel format by name ("yuv422p", "bgra", ...); empty:
    // its 4:2:0 format when it has one, else its first.
    std::string pixel_format {};
    // Groups of pictures left open: bidirectional pictures after a key
    // frame may refer to the group before it, as most encoders write them.
    bool open_gop = false;
    // The encoder's own options ("level" = "3", say).
    std::vector<std::pair<std::string, std::string>> options {};
    // The format block as other programs write it: biSize counts the
    // codec's set-up data that follows the header.
    bool size_counts_private_data = false;
    // The colour matrix the pictures are converted with and the stream
    // states (the codec library's colour space number, 1 for BT.709); 0
    // states none and converts with BT.601.
    int colour_space = 0;
};

// Encodes test pictures; samples in file (decoding) order. Fills the
// layout's handler and format. Empty when the encoder is missing.
std::vector<avi_sample> encoded_samples(
    unsigned width, unsigned height, int frames, const encoder_settings& settings, avi_layout& layout);

// Writes the AVI file.
void write_avi(const std::string& path, const avi_layout& layout, const std::vector<avi_sample>& samples);

// The video samples of an AVI file, and the layout that writes them again
// (its handler and format block, an idx1 index).
std::vector<avi_sample> read_avi(const std::string& path, avi_layout& layout);

// Encodes test pictures and writes them through the codec library's own
// muxer ("avi", "mp4", "matroska"), as its command-line tools would; false
// when the encoder or the muxer is missing.
bool write_with_library(const std::string& path, const char* container, unsigned width, unsigned height,
    int frames, const encoder_settings& settings);

// Writes test pictures (textured unless told otherwise, each held for
// `hold` frames) as a YUV4MPEG2 file of 4:2:0 pictures at 25 frames per
// second, the input other programs' encoders take.
void write_y4m(
    const std::string& path, unsigned width, unsigned height, int frames, bool textured = true, int hold = 1);

// Every frame of the file in display order, width x height BGRA pixels top
// row first, as the codec library's demuxer and decoder give them (samples
// without bytes are skipped), each picture once; colours converted with
// the matrix and range the stream states.
std::vector<std::vector<std::uint8_t>> reference_decode(
    const std::string& path, unsigned* width = nullptr, unsigned* height = nullptr);

// Peak signal-to-noise ratio over blue, green and red of two BGRA pictures
// (infinity when equal).
double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels);

// Decodes the video packets of a file straight through the codec library
// (demuxed once, up front), converting each frame to BGRA: the reference
// the footage's speed is measured against.
class direct_decoder {
public:
    explicit direct_decoder(const std::string& path);
    ~direct_decoder();
    // Decodes every packet once; returns the number of frames.
    int decode_all();
    // Decodes from the key frame at or before `frame` up to it.
    void decode_frame(int frame);

private:
    friend std::vector<std::vector<std::uint8_t>> reference_decode(const std::string&, unsigned*, unsigned*);
    struct state;
    std::unique_ptr<state> m_state;
};

} // namespace platform::testing

#pragma once

// Used by platform/video's own sources only: the few header fields of
// MPEG-4 part 2 and H.264 bitstreams that tell how many pictures a sample
// holds and which, read as the codec library's decoders read them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::detail {

// Picture headers lie within the first bytes of a sample: after the
// sequence headers (a few hundred bytes with quantiser matrices) and any
// user data.
constexpr std::size_t sample_head_size = 1024;

// Reads bits most significant first; past the end it reads zeros and
// remembers that it ran out.
class bit_reader {
public:
    bit_reader(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_bits(size * 8)
    {
    }

    // n from 0 to 32.
    std::uint32_t read(int n);
    // Whether fewer than n bits are left.
    bool runs_out(int n) const { return m_at + static_cast<std::size_t>(n) > m_bits; }
    bool read_bit() { return read(1) != 0; }
    // An Exp-Golomb code, unsigned and signed (H.264's ue(v) and se(v));
    // one longer than 32 bits reads as an overrun.
    std::uint32_t read_exp_golomb();
    std::int32_t read_signed_exp_golomb();
    // The next n bits without consuming them.
    std::uint32_t peek(int n) const;
    bool overrun() const { return m_at > m_bits; }
    // Bits read so far.
    std::size_t position() const { return m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_at = 0;
};

// The offset of the next start code prefix (0, 0, 1) at or after `from`;
// `size` when there is none.
std::size_t next_start_code(const std::uint8_t* data, std::size_t size, std::size_t from);

// MPEG-4 part 2 video: what the headers seen so far tell of the stream.
struct mpeg4_stream {
    // Bits of a picture's time increment; 0 until a layer header was read.
    int time_increment_bits = 0;
    // The encoder's user data says a reference picture and the
    // bidirectional picture after it share a sample, a placeholder sample
    // following them ("packed" streams).
    bool packed = false;
    // A layer header was read, and it says its pictures are interlaced.
    bool layer = false;
    bool interlaced = false;
};

// One picture header (video object plane).
struct mpeg4_picture {
    std::size_t offset = 0;
    // 0 intra, 1 predicted, 2 bidirectional, 3 sprite (predicted).
    int type = 0;
    // False for a placeholder that codes no picture.
    bool coded = true;
    // False where the bytes given end inside the header: more of them
    // tell what it is.
    bool whole = true;
};

// Reads the layer headers, user data and picture headers of the bytes (a
// sample's head, or the stream's set-up data), updating `stream`, and
// appends the picture headers found in order.
void read_mpeg4_headers(
    const std::uint8_t* data, std::size_t size, mpeg4_stream& stream, std::vector<mpeg4_picture>& pictures);

// H.264 and HEVC: what a network abstraction layer unit's header says.
enum class nal_codec { h264, hevc };

struct nal_kind {
    // A unit header of the codec's (else the bytes are none of its units).
    bool valid = false;
    // A coded slice of a picture (of the base layer), and one of a refresh
    // that starts the picture order counts again.
    bool slice = false;
    bool refresh = false;
    // A parameter set, which the slices' headers need to be read.
    bool parameter_set = false;
    // Supplemental information (H.264's may mark a recovery point).
    bool supplemental = false;
    // H.264: later pictures may refer to the unit's picture (its
    // nal_ref_idc is not 0).
    bool reference = false;
};

// The header's size: 1 byte for H.264, 2 for HEVC.
constexpr std::size_t nal_header_size(nal_codec codec)
{
    return codec == nal_codec::h264 ? 1 : 2;
}

// Of the unit whose header starts at `header` (nal_header_size bytes).
nal_kind classify_nal(nal_codec codec, const std::uint8_t* header);

// Units stored with length prefixes ("avcC" or "hvcC" set-up data, as in
// MP4 and Matroska files): the prefix's size from the set-up data, 0 when
// the set-up data is not of that kind.
int nal_length_size(nal_codec codec, const std::uint8_t* extra, std::size_t size);

// The bytes of an H.264 or HEVC unit as coded: the stored bytes without the
// 3 that escapes what would read as a start code.
void remove_escapes(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Of an H.264 unit of supplemental information (its bytes after the
// header, as stored): the frame count of the recovery point it marks, -1
// where it marks none or cannot be read.
int h264_recovery_frames(const std::uint8_t* data, std::size_t size);

} // namespace platform::detail

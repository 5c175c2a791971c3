/*
 * Recovers the frame_num of H.264 slices from the parameter sets they refer to. read_set_up_data
 * passes each unit of start-code-separated set-up data, or each set of an "avcC" record, to
 * read_unit. For each sequence set id, read_unit records the number's width and whether colour
 * planes are separate, and for each picture set id, the sequence set it uses. frame_num follows a
 * slice's picture set to that sequence set, so sets must be read before the slices that use them;
 * otherwise the result is empty. m_bytes is scratch space that every call reuses.
 */
#include "platform/video/frame_numbers.h"

#include "platform/video/picture_headers.h"

#include <algorithm>

namespace platform::detail {

namespace {

constexpr std::uint8_t sequence_parameter_set = 7;
constexpr std::uint8_t picture_parameter_set = 8;
// Of a parameter set, as much as is read of it; of a slice, as much as
// holds the fields up to frame_num (five codes of at most 32 bits each and
// the number, escapes aside).
constexpr std::size_t header_bytes = 1024;
constexpr std::size_t slice_bytes = 48;

// Profiles whose sequence parameter sets state their chroma format, bit
// depths and scaling matrices.
bool states_chroma_format(std::uint32_t profile)
{
    switch (profile) {
    case 44:
    case 83:
    case 86:
    case 100:
    case 110:
    case 118:
    case 122:
    case 128:
    case 134:
    case 135:
    case 138:
    case 139:
    case 244:
        return true;
    default:
        return false;
    }
}

void skip_scaling_list(bit_reader& bits, int size)
{
    // The values are discarded, and only the list's length in the bits matters. next wraps into 0
    // to 255 even for large negative sums: 8 with a delta of -10 gives 254. Once next is 0, no
    // more deltas are read.
    std::int32_t last = 8;
    std::int32_t next = 8;
    for (int i = 0; i < size && !bits.overrun(); ++i) {
        if (next != 0)
            next = ((last + bits.read_signed_exp_golomb()) % 256 + 256) % 256;
        last = next == 0 ? last : next;
    }
}

} // namespace

h264_frame_numbers::h264_frame_numbers()
{
    // -1 marks a picture set id whose set has not been read, and frame_num returns empty for it.
    m_sequence_of_picture.fill(-1);
}

void h264_frame_numbers::read_set_up_data(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return;
    // With a first byte other than 1, each unit starts three bytes past a position that
    // next_start_code returns and runs to the next such position.
    if (data[0] != 1) {
        for (std::size_t at = next_start_code(data, size, 0); at + 3 < size;) {
            const std::size_t next = next_start_code(data, size, at + 3);
            read_unit(data + at + 3, next - at - 3);
            at = next;
        }
        return;
    }
    // "avcC": the sequence parameter sets, then the picture parameter sets,
    // each with its size before it.
    if (size < 6)
        return;
    std::size_t at = 6;
    // A length that runs past the data ends that list, so a short record yields fewer sets.
    auto read_sets = [&](int count) {
        for (int i = 0; i < count && at + 2 <= size; ++i) {
            const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (length > size - at)
                return;
            read_unit(data + at, length);
            at += length;
        }
    };
    read_sets(data[5] & 0x1F);
    if (at < size) {
        const int pictures = data[at++];
        read_sets(pictures);
    }
}

void h264_frame_numbers::read_unit(const std::uint8_t* unit, std::size_t size)
{
    if (size < 2)
        return;
    const std::uint8_t type = unit[0] & 0x1F;
    if (type != sequence_parameter_set && type != picture_parameter_set)
        return;
    remove_escapes(unit + 1, std::min(size - 1, header_bytes), m_bytes);
    if (type == sequence_parameter_set) {
        read_sequence(m_bytes);
        return;
    }
    bit_reader bits(m_bytes.data(), m_bytes.size());
    const std::uint32_t id = bits.read_exp_golomb();
    const std::uint32_t sequence = bits.read_exp_golomb();
    // The mapping is kept only when both ids fall within their tables.
    if (!bits.overrun() && id < m_sequence_of_picture.size() && sequence < m_sequences.size())
        m_sequence_of_picture[id] = static_cast<std::int8_t>(sequence);
}

void h264_frame_numbers::read_sequence(const std::vector<std::uint8_t>& bytes)
{
    bit_reader bits(bytes.data(), bytes.size());
    const std::uint32_t profile = bits.read(8);
    bits.read(16); // constraints and level
    const std::uint32_t id = bits.read_exp_golomb();
    if (id >= m_sequences.size())
        return;
    sequence read;
    if (states_chroma_format(profile)) {
        const std::uint32_t chroma_format = bits.read_exp_golomb();
        if (chroma_format == 3)
            read.separate_colour_planes = bits.read_bit();
        bits.read_exp_golomb(); // luma bit depth
        bits.read_exp_golomb(); // chroma bit depth
        bits.read(1); // lossless bypass
        // Scaling matrices are present here: 8 list flags, or 12 for chroma format 3. The first
        // six lists hold 16 entries and the rest 64, and each is skipped only when its flag is
        // set.
        if (bits.read_bit()) {
            const int lists = chroma_format == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (bits.read_bit())
                    skip_scaling_list(bits, i < 6 ? 16 : 64);
        }
    }
    const std::uint32_t log2_modulus = bits.read_exp_golomb() + 4;
    // The field holds the width minus 4. An overrun or a width above 16 leaves whatever this id
    // held before.
    if (bits.overrun() || log2_modulus > 16)
        return;
    read.log2_modulus = static_cast<int>(log2_modulus);
    read.seen = true;
    m_sequences[id] = read;
}

h264_frame_numbers::number h264_frame_numbers::frame_num(const std::uint8_t* unit, std::size_t size)
{
    if (size < 2)
        return {};
    remove_escapes(unit + 1, std::min(size - 1, slice_bytes), m_bytes);
    bit_reader bits(m_bytes.data(), m_bytes.size());
    bits.read_exp_golomb(); // first macroblock
    bits.read_exp_golomb(); // slice type
    const std::uint32_t picture = bits.read_exp_golomb();
    if (bits.overrun() || picture >= m_sequence_of_picture.size() || m_sequence_of_picture[picture] < 0)
        return {};
    const sequence& s = m_sequences[static_cast<std::size_t>(m_sequence_of_picture[picture])];
    if (!s.seen)
        return {};
    if (s.separate_colour_planes)
        bits.read(2);
    // The number is log2_modulus bits wide, and the modulus counts its values: a width of 4 gives
    // 0 to 15 and modulus 16.
    const auto value = static_cast<std::int32_t>(bits.read(s.log2_modulus));
    if (bits.overrun())
        return {};
    return { value, std::int32_t(1) << s.log2_modulus };
}

} // namespace platform::detail

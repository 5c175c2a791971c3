#include "platform/video/frame_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::detail::h264_frame_numbers;

// Writes an H.264 unit bit by bit: its header byte, then the fields,
// escaped as stored.
class unit_writer {
public:
    explicit unit_writer(std::uint8_t header)
        : m_header(header)
    {
    }
    unit_writer& bits(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            m_bits.push_back((value >> i & 1) != 0);
        return *this;
    }
    unit_writer& ue(std::uint32_t value)
    {
        int length = 0;
        while ((value + 1) >> (length + 1) != 0)
            ++length;
        return bits(0, length).bits(value + 1, length + 1);
    }
    unit_writer& se(std::int32_t value)
    {
        return ue(value > 0 ? std::uint32_t(2 * value - 1) : std::uint32_t(-2 * value));
    }
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<bool> padded = m_bits;
        padded.push_back(true);
        while (padded.size() % 8 != 0)
            padded.push_back(false);
        std::vector<std::uint8_t> out { m_header };
        int zeros = 0;
        for (std::size_t i = 0; i < padded.size(); i += 8) {
            std::uint8_t b = 0;
            for (std::size_t j = 0; j < 8; ++j)
                b = std::uint8_t(b << 1 | (padded[i + j] ? 1 : 0));
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::uint8_t m_header;
    std::vector<bool> m_bits;
};

// A high-profile sequence parameter set with scaling lists (one that
// falls back to its default at once, one of 16 steps, one of 64, each
// shaped to read wrongly if a delta is skipped) and frame numbers of
// `log2_modulus` bits.
std::vector<std::uint8_t> high_sequence(
    std::uint32_t id, std::uint32_t chroma_format, bool separate_planes, int log2_modulus)
{
    unit_writer w(0x67);
    w.bits(100, 8).bits(0, 8).bits(30, 8).ue(id).ue(chroma_format);
    if (chroma_format == 3)
        w.bits(separate_planes ? 1 : 0, 1);
    w.ue(0).ue(0).bits(0, 1).bits(1, 1);
    const int lists = chroma_format == 3 ? 12 : 8;
    for (int i = 0; i < lists; ++i) {
        const bool present = i == 0 || i == 1 || i == 6;
        w.bits(present ? 1 : 0, 1);
        if (i == 0)
            w.se(-8); // 8 - 8 = 0: the default list, no more deltas
        else if (i == 1)
            for (int j = 0; j < 16; ++j)
                w.se(j % 2 == 0 ? 3 : -2);
        else if (i == 6)
            for (int j = 0; j < 64; ++j)
                w.se(j % 3 == 0 ? -100 : 50);
    }
    return w.ue(std::uint32_t(log2_modulus - 4)).ue(2).bytes();
}

std::vector<std::uint8_t> picture_set(std::uint32_t id, std::uint32_t sequence)
{
    return unit_writer(0x68).ue(id).ue(sequence).bits(0, 2).bytes();
}

std::vector<std::uint8_t> slice(
    std::uint32_t picture_set, int log2_modulus, std::uint32_t frame_num, bool colour_plane = false)
{
    unit_writer w(0x41);
    w.ue(0).ue(5).ue(picture_set);
    if (colour_plane)
        w.bits(2, 2);
    return w.bits(frame_num, log2_modulus).ue(0).bytes();
}

h264_frame_numbers::number numbered(h264_frame_numbers& numbers, const std::vector<std::uint8_t>& unit)
{
    return numbers.frame_num(unit.data(), unit.size());
}

} // namespace

// Slices are numbered as the parameter sets they name say, past scaling
// lists and colour planes; a slice whose sets were not seen is not.
TEST(H264FrameNumbers, SlicesAreNumberedAsTheirParameterSetsSay)
{
    h264_frame_numbers numbers;
    EXPECT_EQ(numbered(numbers, slice(0, 4, 3)).value, -1);
    for (const auto& unit : { high_sequence(2, 1, false, 9), picture_set(5, 2) })
        numbers.read_unit(unit.data(), unit.size());
    h264_frame_numbers::number n = numbered(numbers, slice(5, 9, 300));
    EXPECT_EQ(n.value, 300);
    EXPECT_EQ(n.modulus, 512);
    EXPECT_EQ(numbered(numbers, slice(4, 9, 300)).value, -1);

    // Four colour planes coded apart: each slice names its plane first.
    for (const auto& unit : { high_sequence(7, 3, true, 16), picture_set(9, 7) })
        numbers.read_unit(unit.data(), unit.size());
    n = numbered(numbers, slice(9, 16, 65000, true));
    EXPECT_EQ(n.value, 65000);
    EXPECT_EQ(n.modulus, 65536);
    // The earlier sets still hold.
    EXPECT_EQ(numbered(numbers, slice(5, 9, 17)).value, 17);
}

// Set-up data as MP4 and Matroska store it ("avcC": sizes before the
// sets) and as units after start codes; a sequence set cut short is not
// taken.
TEST(H264FrameNumbers, SetUpDataOfEitherFormGivesTheParameterSets)
{
    const auto sequence = high_sequence(0, 1, false, 6);
    const auto pictures = picture_set(0, 0);
    std::vector<std::uint8_t> avcc { 1, 100, 0, 30, 0xFF, 0xE1 };
    for (const auto* unit : { &sequence, &pictures }) {
        if (unit == &pictures)
            avcc.push_back(1);
        avcc.push_back(std::uint8_t(unit->size() >> 8));
        avcc.push_back(std::uint8_t(unit->size()));
        avcc.insert(avcc.end(), unit->begin(), unit->end());
    }
    h264_frame_numbers from_avcc;
    from_avcc.read_set_up_data(avcc.data(), avcc.size());
    EXPECT_EQ(numbered(from_avcc, slice(0, 6, 41)).value, 41);

    std::vector<std::uint8_t> start_codes;
    for (const auto* unit : { &sequence, &pictures }) {
        start_codes.insert(start_codes.end(), { 0, 0, 0, 1 });
        start_codes.insert(start_codes.end(), unit->begin(), unit->end());
    }
    h264_frame_numbers from_start_codes;
    from_start_codes.read_set_up_data(start_codes.data(), start_codes.size());
    EXPECT_EQ(numbered(from_start_codes, slice(0, 6, 63)).value, 63);

    h264_frame_numbers cut;
    cut.read_unit(sequence.data(), 8);
    cut.read_unit(pictures.data(), pictures.size());
    EXPECT_EQ(numbered(cut, slice(0, 6, 1)).value, -1);
}

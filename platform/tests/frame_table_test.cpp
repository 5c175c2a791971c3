#include "platform/video/frame_table.h"

#include "platform/tests/avi_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

namespace t = platform::testing;
using platform::frame_reason;
using platform::mmioFOURCC;

class FrameTable : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    platform::frame_table table_of(const t::avi_layout& layout, const std::vector<t::avi_sample>& samples)
    {
        if (m_path.empty()) {
            char name[] = "/tmp/frame_table_XXXXXX";
            const int fd = mkstemp(name);
            EXPECT_GE(fd, 0);
            ::close(fd);
            m_path = name;
        }
        t::write_avi(m_path, layout, samples);
        m_file.open(m_path);
        return platform::read_frame_table(m_file);
    }

    std::string m_path;
    platform::avi_file m_file;
};

std::vector<frame_reason> reasons(const platform::frame_table& table, int from, int to)
{
    std::vector<frame_reason> out;
    for (int f = from; f < to; ++f)
        out.push_back(table.reason(f));
    return out;
}

} // namespace

// Bidirectional pictures stored after a key picture but shown before it
// refer to what a cut took away: their frames show the key picture.
TEST_F(FrameTable, FramesShownBeforeTheFirstKeyPictureShowIt)
{
    t::encoder_settings s { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 12, 2, 3 };
    s.open_gop = true;
    t::avi_layout layout;
    auto samples = t::encoded_samples(64, 48, 36, s, layout);
    ASSERT_EQ(samples.size(), 36u);
    const auto second_key = std::find_if(samples.begin() + 1, samples.end(), [](auto& x) { return x.key; });
    ASSERT_NE(second_key, samples.end());
    const platform::frame_table table = table_of(layout, { second_key, samples.end() });
    ASSERT_TRUE(table.reordered());
    EXPECT_EQ(reasons(table, 0, 3),
        (std::vector<frame_reason> { frame_reason::leading, frame_reason::leading, frame_reason::own }));
    EXPECT_EQ(table.picture_of(0), 0);
    EXPECT_EQ(table.picture_of(2), 0);
    EXPECT_EQ(table.key_frames().front(), 0);
}

// Samples an encoder's delay left ahead of the first picture move no
// picture: the frames they leave at the end show the last one. Empty
// samples later on are dropped frames.
TEST_F(FrameTable, AnEncodersDelayMovesNoPictureAndLaterEmptySamplesAreDroppedFrames)
{
    t::encoder_settings s { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 12, 2, 3 };
    t::avi_layout layout;
    auto samples = t::encoded_samples(64, 48, 24, s, layout);
    ASSERT_EQ(samples.size(), 24u);
    samples.insert(samples.begin() + 10, t::avi_sample { {}, false });
    samples.insert(samples.begin(), 2, t::avi_sample { {}, false });
    const platform::frame_table table = table_of(layout, samples);
    ASSERT_EQ(table.frames(), 27);
    EXPECT_EQ(table.drop_shift(), 0);
    auto shown = [&](int f) { return table.display_of(table.picture_of(f)); };
    EXPECT_EQ(reasons(table, 0, 2), (std::vector<frame_reason> { frame_reason::delay, frame_reason::delay }));
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ(shown(f), f) << f;
    EXPECT_EQ(table.reason(12), frame_reason::dropped);
    EXPECT_EQ(shown(12), 11);
    for (int f = 13; f < 25; ++f)
        EXPECT_EQ(shown(f), f - 1) << f;
    EXPECT_EQ(reasons(table, 25, 27),
        (std::vector<frame_reason> { frame_reason::trailing, frame_reason::trailing }));
    EXPECT_EQ(shown(26), 23);
}

// A key sample whose bytes are lost: its frame shows the picture before
// it, and the pictures after it keep their own frames.
TEST_F(FrameTable, AFrameWhosePictureCannotBeReadShowsThePictureBefore)
{
    t::encoder_settings s { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 2, 0 };
    t::avi_layout layout;
    auto samples = t::encoded_samples(64, 48, 36, s, layout);
    if (samples.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    std::size_t lost = 1;
    while (lost < samples.size() && !samples[lost].key)
        ++lost;
    ASSERT_LT(lost, samples.size());
    std::fill(samples[lost].data.begin(), samples[lost].data.end(), std::uint8_t(0));
    const platform::frame_table table = table_of(layout, samples);
    const int frame = static_cast<int>(lost);
    EXPECT_EQ(table.reason(int(lost)), frame_reason::damaged);
    EXPECT_EQ(table.picture_of(int(lost)), table.picture_of(int(lost) - 1));
    for (int f = 0; f < table.frames(); ++f) {
        if (f != frame) {
            EXPECT_EQ(table.display_of(table.picture_of(f)), f) << f;
        }
    }
    // Decoding never starts at it.
    EXPECT_FALSE(std::binary_search(table.key_frames().begin(), table.key_frames().end(), frame));
}

// A run of lost samples among pictures ordered by their kinds keeps the
// stream's pattern of bidirectional pictures: every picture that can be
// read is still shown at the frame it is shown at in the whole file.
TEST_F(FrameTable, ARunOfUnreadablePicturesMovesNoReadableOne)
{
    t::avi_layout layout;
    auto samples
        = t::encoded_samples(64, 48, 40, { "mpeg4", mmioFOURCC('F', 'M', 'P', '4'), 30, 2, 3 }, layout);
    ASSERT_EQ(samples.size(), 40u);
    const platform::frame_table whole = table_of(layout, samples);
    // Lost from the middle of one sample to the middle of the key sample
    // five samples on, as where a disc sector went bad.
    std::size_t key = 1;
    while (key < samples.size() && !samples[key].key)
        ++key;
    ASSERT_LT(key, samples.size());
    auto& first = samples[key - 5].data;
    std::fill(first.begin() + std::ptrdiff_t(first.size() / 2), first.end(), std::uint8_t(0));
    for (std::size_t s = key - 4; s < key; ++s)
        std::fill(samples[s].data.begin(), samples[s].data.end(), std::uint8_t(0));
    auto& last = samples[key].data;
    std::fill(last.begin(), last.begin() + std::ptrdiff_t(last.size() / 2), std::uint8_t(0));
    const platform::frame_table table = table_of(layout, samples);
    ASSERT_EQ(table.frames(), whole.frames());
    for (int f = 0; f < table.frames(); ++f) {
        const int p = whole.picture_of(f);
        const int s = whole.sample_of_picture(p);
        if (s < int(key) - 4 || s > int(key)) {
            EXPECT_EQ(table.picture_of(f), p) << f;
        }
    }
}

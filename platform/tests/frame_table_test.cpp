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

namespace {

using platform::picture_kind;
using platform::sample_listing;
using platform::sample_pictures;
using platform::stream_pictures;

// A stream of samples given by hand: what the index says of each and what
// its headers tell.
struct plain_stream {
    std::vector<sample_listing> entries;
    stream_pictures pictures;

    plain_stream& picture(picture_kind kind, std::int32_t count = 0, bool key = false)
    {
        sample_pictures here;
        here.add(kind);
        here.refresh = key && kind == picture_kind::intra;
        here.start = kind == picture_kind::intra ? platform::start_mark::yes
            : kind == picture_kind::unreadable   ? platform::start_mark::unknown
                                                 : platform::start_mark::no;
        pictures.samples.push_back(here);
        pictures.order_counts.push_back(count);
        entries.push_back({ 1000, key });
        return *this;
    }
    plain_stream& empty(bool key = false)
    {
        pictures.samples.emplace_back();
        pictures.order_counts.push_back(0);
        entries.push_back({ 0, key });
        return *this;
    }
    // Groups of a predicted picture and three bidirectional ones before
    // it, as an encoder with pyramids codes them, counting by two.
    plain_stream& groups(int count, std::int32_t& at)
    {
        for (int g = 0; g < count; ++g, at += 8)
            picture(picture_kind::predicted, at + 8)
                .picture(picture_kind::bidirectional, at + 4)
                .picture(picture_kind::bidirectional, at + 2)
                .picture(picture_kind::bidirectional, at + 6);
        return *this;
    }
    platform::frame_table table() const { return platform::make_frame_table(entries, pictures); }
};

plain_stream counted_stream()
{
    plain_stream s;
    s.pictures.order = platform::reordering::by_count;
    return s;
}

// The display places of the pictures frames show.
std::vector<int> shown(const platform::frame_table& table)
{
    std::vector<int> out;
    for (int f = 0; f < table.frames(); ++f)
        out.push_back(table.display_of(table.picture_of(f)));
    return out;
}

} // namespace

// The pictures are numbered in turn, sample by sample: where every sample
// holds one, sample s holds picture s; a sample without a picture or with
// two, first or later, moves the numbers of the pictures after it.
TEST(FrameTableOfPlainStreams, PicturesAreNumberedSampleBySample)
{
    auto expect_first_pictures = [](const plain_stream& s, const std::vector<int>& first) {
        const platform::frame_table table = s.table();
        ASSERT_EQ(table.check(), "");
        ASSERT_EQ(std::size_t(table.frames()) + 1, first.size());
        for (int f = 0; f <= table.frames(); ++f)
            EXPECT_EQ(table.first_picture(f), first[std::size_t(f)]) << f;
    };
    plain_stream one_each;
    one_each.picture(picture_kind::intra, 0, true);
    for (int p = 1; p < 5; ++p)
        one_each.picture(picture_kind::predicted);
    expect_first_pictures(one_each, { 0, 1, 2, 3, 4, 5 });

    plain_stream empty_first;
    empty_first.empty().picture(picture_kind::intra, 0, true);
    for (int p = 1; p < 4; ++p)
        empty_first.picture(picture_kind::predicted);
    expect_first_pictures(empty_first, { 0, 0, 1, 2, 3, 4 });

    plain_stream packed;
    packed.pictures.order = platform::reordering::by_type;
    packed.pictures.split = true;
    packed.picture(picture_kind::intra, 0, true).picture(picture_kind::predicted);
    packed.picture(picture_kind::predicted);
    packed.pictures.samples.back().add(picture_kind::bidirectional);
    packed.empty().picture(picture_kind::predicted);
    expect_first_pictures(packed, { 0, 1, 2, 4, 4, 5 });
}

// Pictures shown in the order they are stored are each shown at their own
// place; a bidirectional picture, however late it comes, is shown before
// the reference picture stored ahead of it, and every other picture keeps
// its place.
TEST(FrameTableOfPlainStreams, OnlyPicturesShownOutOfStoredOrderLeaveTheirPlaces)
{
    plain_stream s;
    s.pictures.order = platform::reordering::by_type;
    s.picture(picture_kind::intra, 0, true);
    for (int p = 1; p < 32; ++p)
        s.picture(picture_kind::predicted);
    platform::frame_table table = s.table();
    ASSERT_EQ(table.check(), "");
    EXPECT_FALSE(table.reordered());
    for (int p = 0; p < table.pictures(); ++p)
        EXPECT_EQ(table.display_of(p), p) << p;

    s.picture(picture_kind::bidirectional).picture(picture_kind::predicted);
    table = s.table();
    ASSERT_EQ(table.check(), "");
    EXPECT_TRUE(table.reordered());
    for (int p = 0; p < table.pictures(); ++p)
        EXPECT_EQ(table.display_of(p), p == 31 ? 32 : p == 32 ? 31 : p) << p;
}

// An encoder whose decoding times start further back than its delay (it
// takes them from a source that lacks its third frame) leaves an empty
// sample among its first pictures, and the dropped frame's empty sample
// at its decoding time: only the frame dropped shows the picture before.
TEST(FrameTableOfPlainStreams, ADropAmongTheFirstFramesMovesNoOtherFrame)
{
    plain_stream s = counted_stream();
    std::int32_t at = 0;
    s.picture(picture_kind::intra, 0, true).picture(picture_kind::predicted, 8).empty();
    s.picture(picture_kind::bidirectional, 4).picture(picture_kind::bidirectional, 2).empty();
    s.picture(picture_kind::bidirectional, 6);
    at = 8;
    s.groups(4, at);
    const platform::frame_table table = s.table();
    ASSERT_EQ(table.check(), "");
    // Frame n shows source frame n: the third is missing from the source.
    const std::vector<int> got = shown(table);
    ASSERT_EQ(got.size(), 23u);
    for (int f = 0; f < 22; ++f)
        EXPECT_EQ(got[std::size_t(f)], f < 2 ? f : f - 1) << f;
    EXPECT_EQ(table.reason(22), frame_reason::trailing);
    EXPECT_EQ(table.reason(2), frame_reason::dropped);
    EXPECT_EQ(table.reason(5), frame_reason::own);
}

// A refresh lost (its sample unreadable, the index marking it key) with
// the counts starting again after it: the run after it leads with it, and
// the decoder gives out what it holds before it. An intra picture lost
// where the counts go on takes its place among them, and nothing drains.
TEST(FrameTableOfPlainStreams, ALostRefreshDrainsTheDecoderWhereTheCountsStartAgain)
{
    std::int32_t at = 0;
    plain_stream restarting = counted_stream();
    restarting.picture(picture_kind::intra, 0, true).groups(3, at);
    restarting.picture(picture_kind::unreadable, 0, true);
    at = 0;
    restarting.groups(3, at);
    platform::frame_table table = restarting.table();
    ASSERT_EQ(table.check(), "");
    const int lost = table.first_picture(13);
    EXPECT_TRUE(table.drains_before(lost));
    EXPECT_EQ(table.display_of(lost), 13);
    EXPECT_EQ(table.reason(13), frame_reason::damaged);
    for (int f = 14; f < table.frames(); ++f)
        EXPECT_EQ(table.display_of(table.picture_of(f)), f) << f;
    for (int p = 0; p < table.pictures(); ++p)
        EXPECT_EQ(table.drains_before(p), p == lost) << p;

    at = 0;
    plain_stream going_on = counted_stream();
    going_on.picture(picture_kind::intra, 0, true).groups(3, at);
    going_on.picture(picture_kind::unreadable, 0, true);
    at += 2;
    going_on.groups(3, at);
    table = going_on.table();
    ASSERT_EQ(table.check(), "");
    for (int p = 0; p < table.pictures(); ++p)
        EXPECT_FALSE(table.drains_before(p)) << p;
    EXPECT_EQ(table.display_of(table.first_picture(13)), 13);
}

// Frames before the first picture decoding can start at, its refresh lost,
// show that picture; frame 0 has a key frame and decoding it starts there.
TEST(FrameTableOfPlainStreams, FramesBeforeTheFirstReadableKeyPictureShowIt)
{
    plain_stream s;
    s.pictures.order = platform::reordering::by_type;
    s.picture(picture_kind::unreadable, 0, true);
    for (int g = 0; g < 3; ++g)
        s.picture(picture_kind::predicted)
            .picture(picture_kind::bidirectional)
            .picture(picture_kind::bidirectional);
    s.picture(picture_kind::intra, 0, true);
    for (int g = 0; g < 3; ++g)
        s.picture(picture_kind::predicted)
            .picture(picture_kind::bidirectional)
            .picture(picture_kind::bidirectional);
    const platform::frame_table table = s.table();
    ASSERT_EQ(table.check(), "");
    const int key = table.first_picture(10);
    ASSERT_EQ(table.key_frames().front(), 0);
    EXPECT_EQ(table.key_pictures().front(), key);
    for (int f = 0; f < table.display_of(key); ++f) {
        EXPECT_EQ(table.picture_of(f), key) << f;
        EXPECT_EQ(table.reason(f), frame_reason::leading) << f;
    }
}

// Where the bytes tell a picture's kind they win over the index, whether it
// marks too many samples key or too few; every picture of an intra-only
// stream is key however the index marks it.
TEST(FrameTableOfPlainStreams, KeyPicturesAreTheOnesTheBytesTell)
{
    plain_stream s;
    s.pictures.order = platform::reordering::by_type;
    for (int p = 0; p < 40; ++p) {
        s.picture(p % 10 == 0 ? picture_kind::intra : picture_kind::predicted);
        s.entries.back().key = p % 7 == 0;
    }
    platform::frame_table table = s.table();
    ASSERT_EQ(table.check(), "");
    EXPECT_EQ(table.key_frames(), (std::vector<int> { 0, 10, 20, 30 }));

    plain_stream intra;
    intra.pictures.intra_only = true;
    for (int p = 0; p < 20; ++p) {
        intra.picture(picture_kind::unread);
        intra.entries.back().key = p >= 10;
    }
    table = intra.table();
    ASSERT_EQ(table.check(), "");
    EXPECT_TRUE(table.all_key());
    EXPECT_EQ(table.key_frames().size(), 20u);
}

// Decoding may start at a recovery point, but its pictures come right only
// as many pictures on as it says: the frames before are decoded from the
// key picture before.
TEST(FrameTableOfPlainStreams, ARecoveryPointIsTheKeyOfTheFramesFromWhereItsPicturesComeRight)
{
    plain_stream s = counted_stream();
    for (int p = 0; p < 60; ++p) {
        s.picture(p == 0 ? picture_kind::intra : picture_kind::predicted, 2 * p, p == 0);
        if (p > 0 && p % 20 == 0) {
            s.pictures.samples.back().start = platform::start_mark::yes;
            s.pictures.recoveries.resize(s.pictures.samples.size());
            s.pictures.recoveries.back() = 5;
        }
    }
    const platform::frame_table table = s.table();
    ASSERT_EQ(table.check(), "");
    EXPECT_EQ(table.key_frames(), (std::vector<int> { 0, 25, 45 }));
    EXPECT_EQ(table.key_pictures(), (std::vector<int> { 0, 20, 40 }));
    EXPECT_FALSE(table.all_key());
}

// A file cut inside a sample loses the pictures coded after the last
// reference picture, and with them those shown between it and the
// reference picture before: their frames show the picture before them,
// in the stream's last run of counts wherever that run starts.
TEST(FrameTableOfPlainStreams, APictureACutLostShowsThePictureBeforeItInTheLastRun)
{
    for (int runs_before : { 0, 1 }) {
        SCOPED_TRACE(runs_before);
        plain_stream s = counted_stream();
        std::int32_t at = 0;
        if (runs_before > 0)
            s.picture(picture_kind::intra, 0, true).groups(2, at);
        at = 0;
        s.picture(picture_kind::intra, 0, true).groups(1, at).picture(picture_kind::predicted, at + 8);
        const platform::frame_table table = s.table();
        ASSERT_EQ(table.check(), "");
        const int start = runs_before * 9;
        const std::vector<int> got = shown(table);
        ASSERT_EQ(got.size(), std::size_t(start + 6));
        for (int f = 0; f < start + 5; ++f) {
            EXPECT_EQ(got[std::size_t(f)], f) << f;
            EXPECT_EQ(table.reason(f), frame_reason::own) << f;
        }
        EXPECT_EQ(got.back(), start + 4);
        EXPECT_EQ(table.reason(start + 5), frame_reason::damaged);
    }
}

// A stream stored at twice its pictures' rate, an empty sample after each
// picture: each picture is shown on two frames right to the end, also the
// ones the decoder holds back (their samples' times are those of pictures
// after them) and the last an encoder gives out back to back with the one
// before where it is told the stream ends.
TEST(FrameTableOfPlainStreams, AStreamStoredAtTwiceItsRateShowsEachPictureOnTwoFrames)
{
    auto expect_two_frames_each = [](const plain_stream& s) {
        const platform::frame_table table = s.table();
        ASSERT_EQ(table.check(), "");
        EXPECT_EQ(table.spacing(), 2);
        const std::vector<int> got = shown(table);
        for (int f = 0; f < table.frames(); ++f) {
            EXPECT_EQ(got[std::size_t(f)], f / 2) << f;
            // A picture's first frame may be a sample the encoder's delay
            // left empty.
            if (f % 2 == 1)
                EXPECT_EQ(table.reason(f), frame_reason::repeat) << f;
            else
                EXPECT_TRUE(table.reason(f) == frame_reason::own || table.reason(f) == frame_reason::delay)
                    << f;
        }
    };
    // Copied at its decoding times, an empty sample after the last picture
    // too.
    plain_stream copied = counted_stream();
    copied.picture(picture_kind::intra, 0, true).empty();
    for (std::int32_t at = 0; at < 48; at += 8)
        for (std::int32_t count : { at + 8, at + 4, at + 2, at + 6 })
            copied.picture(count == at + 8 ? picture_kind::predicted : picture_kind::bidirectional, count)
                .empty();
    expect_two_frames_each(copied);

    // Given out by an encoder that holds one picture back: its delay left
    // empty after the first picture, its last picture back to back.
    plain_stream encoded;
    encoded.pictures.order = platform::reordering::by_type;
    encoded.picture(picture_kind::intra).empty().empty().empty();
    const int pictures = 30;
    for (int p = 0; p < pictures; ++p) {
        encoded.picture(p % 3 == 0 ? picture_kind::predicted : picture_kind::bidirectional);
        if (p < pictures - 2)
            encoded.empty();
    }
    expect_two_frames_each(encoded);
}

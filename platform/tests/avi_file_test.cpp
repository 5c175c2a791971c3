/*
 * Tests avi_file, the AVI reader, on files made by the test helpers. Each test writes a layout
 * with write_avi, often patches bytes (index entries, list sizes, chunk tags, or a cut end) and
 * opens the result. It then checks which index the reader chose, the sample sizes, key flags,
 * bytes and palette changes. Several tests also compare the frame count or pictures with the codec
 * library's reference decode. The fixture gives all tests of one process a temporary directory
 * that SetUp creates and TearDown removes. Its load, store, get32 and put32 helpers let tests edit
 * whole files as strings.
 */
#include "platform/video/avi_file.h"

#include "platform/tests/avi_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using platform::avi_error;
using platform::avi_file;
using platform::testing::avi_layout;
using platform::testing::avi_sample;

class AviFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes running side by side from sharing or
        // removing each other's files.
        m_dir = std::filesystem::temp_directory_path() / ("avi_file_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const char* name) const { return (m_dir / name).string(); }

    // Ten frames of varying sizes; every third one a key frame.
    std::vector<avi_sample> samples() const
    {
        // Sample i holds 17 + 3i bytes of value i + 1, so sample 9 holds 44 bytes of 10. The key
        // frames are samples 0, 3, 6 and 9, which the find_sample checks below rely on.
        std::vector<avi_sample> s;
        for (int i = 0; i < 10; ++i) {
            avi_sample a;
            a.data.assign(std::size_t(17 + i * 3), std::uint8_t(i + 1));
            a.key = i % 3 == 0;
            s.push_back(a);
        }
        return s;
    }

    avi_layout layout(avi_layout::index_kind index) const
    {
        avi_layout l;
        l.handler = platform::mmioFOURCC('X', 'V', 'I', 'D');
        l.format = platform::testing::bitmap_format(32, 16, 24, l.handler);
        l.index = index;
        // With ten samples this puts an OpenDML layout into more than one RIFF list.
        l.frames_per_riff = 4;
        return l;
    }

    // The samples' bytes and key marks; the columns of sizes and key marks
    // say what the samples one by one do.
    void expect_samples(const avi_file& f, const std::vector<avi_sample>& s, bool keys = true)
    {
        // The per-sample accessors and the size and key-mark arrays must agree on every sample,
        // with key marks held as 1 or 0.
        ASSERT_EQ(f.length(), int(s.size()));
        ASSERT_EQ(f.sample_sizes().size(), s.size());
        ASSERT_EQ(f.key_marks().size(), s.size());
        std::vector<std::uint8_t> buffer;
        for (int i = 0; i < f.length(); ++i) {
            EXPECT_EQ(f.sample_sizes()[std::size_t(i)], f.sample_size(i)) << i;
            EXPECT_EQ(f.key_marks()[std::size_t(i)], f.is_key(i) ? 1 : 0) << i;
            // The buffer is reused across samples, and 8 padding bytes are asked for. Its size
            // must be the sample's plus exactly 8 and its last byte zero, so bytes left by a
            // longer earlier sample would show.
            f.read_sample(i, buffer, 8);
            ASSERT_EQ(buffer.size(), s[std::size_t(i)].data.size() + 8) << i;
            EXPECT_TRUE(
                std::equal(s[std::size_t(i)].data.begin(), s[std::size_t(i)].data.end(), buffer.begin()));
            EXPECT_EQ(buffer.back(), 0);
            // Callers pass false where the reader cannot know the key flags (a chunk scan or
            // samples past a partial index), so only sizes and bytes are compared.
            if (keys) {
                EXPECT_EQ(f.is_key(i), s[std::size_t(i)].key) << i;
            }
        }
    }

    std::string load(const char* name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        // The extra parentheses around the first iterator keep this from parsing as a function
        // declaration.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void store(const char* name, const std::string& bytes) const
    {
        // Truncating replaces any earlier file of the same name, which tests rely on when they
        // store over the file they loaded.
        std::ofstream(path(name), std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }

    // Reads four bytes at 'at', least significant first: the loop shifts in byte at+3 first, so
    // bytes 10 00 00 00 give 16. The caller must keep at+4 within the string.
    static std::uint32_t get32(const std::string& b, std::size_t at)
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
        return v;
    }

    // Writes the lowest byte first, over bytes that must already exist, because the string is
    // never grown.
    static void put32(std::string& b, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = char(v >> (8 * i));
    }

    std::filesystem::path m_dir;
};

TEST_F(AviFile, MissingFileIsRefused)
{
    avi_file f;
    EXPECT_THROW(f.open(path("none.avi")), avi_error);
    // A failed open must leave the object closed.
    EXPECT_FALSE(f.is_open());
}

TEST_F(AviFile, NonRiffAndEmptyFilesAreRefused)
{
    std::ofstream(path("text.avi")) << "this is not a video file at all";
    // The temporary stream creates an empty file and closes it at once.
    std::ofstream(path("empty.avi"));
    avi_file f;
    EXPECT_THROW(f.open(path("text.avi")), avi_error);
    EXPECT_THROW(f.open(path("empty.avi")), avi_error);
    // A directory's path must be refused like a file that is not an AVI.
    EXPECT_THROW(f.open(m_dir.string()), avi_error);
}

TEST_F(AviFile, FileWithoutVideoStreamIsRefused)
{
    auto l = layout(avi_layout::index_kind::idx1);
    platform::testing::write_avi(path("a.avi"), l, samples());
    // Turn the stream into an audio stream.
    std::fstream io(path("a.avi"), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    // The first "vids" in the file is taken as the stream header's type. The assertion keeps seekp
    // from being given npos.
    auto at = bytes.find("vids");
    ASSERT_NE(at, std::string::npos);
    io.seekp(std::streamoff(at));
    io.write("auds", 4);
    io.close();
    avi_file f;
    EXPECT_THROW(f.open(path("a.avi")), avi_error);
}

TEST_F(AviFile, AbsurdFormatBlockIsRefused)
{
    auto l = layout(avi_layout::index_kind::idx1);
    platform::testing::write_avi(path("a.avi"), l, samples());
    std::fstream io(path("a.avi"), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    auto at = bytes.find("strf");
    // Four bytes past the "strf" tag is that chunk's size field, which gets overwritten. Both
    // outcomes pass, but a successful open may keep no more format bytes than the file holds.
    io.seekp(std::streamoff(at + 4));
    io.write("\xF0\xFF\xFF\x7F", 4);
    io.close();
    avi_file f;
    // The block is cut by its list: what remains is read, or the file refused.
    try {
        f.open(path("a.avi"));
        EXPECT_LE(f.format().size(), std::filesystem::file_size(path("a.avi")));
    } catch (const avi_error&) {
    }
}

TEST_F(AviFile, Idx1IndexGivesSamplesAndKeyFrames)
{
    auto s = samples();
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::idx1), s);
    avi_file f;
    f.open(path("a.avi"));
    EXPECT_EQ(f.source(), avi_file::index_source::idx1);
    EXPECT_EQ(f.stream_info().fccHandler, platform::mmioFOURCC('X', 'V', 'I', 'D'));
    EXPECT_EQ(f.stream_info().dwRate, 25u);
    expect_samples(f, s);
    for (int i = 0; i < f.length(); ++i) {
        EXPECT_TRUE(f.indexed(i)) << i;
        EXPECT_EQ(f.first_naming(i), i);
    }
    // No sample is named twice, so the list of first namings stays empty.
    EXPECT_TRUE(f.first_namings().empty());
    // Key frames are 0, 3, 6 and 9. Searching back from 5 gives 3, from key frame 6 gives 6
    // itself, and forward from 7 gives 9, while positions outside 0..9 give -1.
    EXPECT_EQ(f.find_sample(5, platform::FIND_PREV | platform::FIND_KEY), 3);
    EXPECT_EQ(f.find_sample(6, platform::FIND_PREV | platform::FIND_KEY), 6);
    EXPECT_EQ(f.find_sample(7, platform::FIND_NEXT | platform::FIND_KEY), 9);
    EXPECT_EQ(f.find_sample(10, platform::FIND_PREV | platform::FIND_KEY), -1);
    EXPECT_EQ(f.find_sample(-1, platform::FIND_NEXT | platform::FIND_KEY), -1);
    std::vector<std::uint8_t> buffer;
    // Reading out of range throws instead of returning an empty buffer.
    EXPECT_THROW(f.read_sample(10, buffer), avi_error);
    EXPECT_THROW(f.read_sample(-1, buffer), avi_error);
}

TEST_F(AviFile, OpenDmlSuperIndexAcrossRiffLists)
{
    auto s = samples();
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::opendml), s);
    avi_file f;
    f.open(path("a.avi"));
    EXPECT_EQ(f.source(), avi_file::index_source::super_index);
    expect_samples(f, s);
}

TEST_F(AviFile, MissingIndexIsRebuiltFromTheChunks)
{
    auto s = samples();
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::none), s);
    avi_file f;
    f.open(path("a.avi"));
    EXPECT_EQ(f.source(), avi_file::index_source::scan);
    expect_samples(f, s, false);
    // Without an index the key frames of a delta codec are unknown: only
    // the first frame is one, so decoding always starts there.
    EXPECT_TRUE(f.is_key(0));
    // Sample 3 was written as a key frame, but a rebuilt index cannot know that.
    EXPECT_FALSE(f.is_key(3));
    for (int i = 0; i < f.length(); ++i)
        EXPECT_FALSE(f.indexed(i)) << i;
}

TEST_F(AviFile, RebuiltIndexOfUncompressedFramesHasOnlyKeyFrames)
{
    avi_layout l;
    // The helper also fills in the layout for these frames, and only its index kind is changed
    // afterwards.
    auto s = platform::testing::uncompressed_samples(8, 4, 5, 24, false, l);
    l.index = avi_layout::index_kind::none;
    platform::testing::write_avi(path("a.avi"), l, s);
    avi_file f;
    f.open(path("a.avi"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f.is_key(i));
}

TEST_F(AviFile, DamagedIdx1FallsBackToTheChunks)
{
    auto s = samples();
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::idx1), s);
    std::fstream io(path("a.avi"), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    // The index lies after the movi list, so the last "idx1" is taken.
    auto at = bytes.rfind("idx1");
    // Overwrite the first entry's offset.
    io.seekp(std::streamoff(at + 8 + 8));
    io.write("\x01\x02\x03\x04", 4);
    io.close();
    avi_file f;
    f.open(path("a.avi"));
    EXPECT_EQ(f.source(), avi_file::index_source::scan);
    expect_samples(f, s, false);
}

TEST_F(AviFile, DamagedSuperIndexFallsBackToTheChunks)
{
    auto s = samples();
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::opendml), s);
    std::fstream io(path("a.avi"), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    auto at = bytes.find("indx");
    // A first entry pointing far beyond the end of the file.
    io.seekp(std::streamoff(at + 8 + 24 + 4));
    io.write("\xFF\xFF\xFF\x7F", 4);
    io.close();
    avi_file f;
    f.open(path("a.avi"));
    EXPECT_EQ(f.source(), avi_file::index_source::scan);
    expect_samples(f, s, false);
}

TEST_F(AviFile, FileCutInTheMiddleKeepsItsWholeSamples)
{
    auto s = samples();
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::idx1), s);
    auto size = std::filesystem::file_size(path("a.avi"));
    // Half the file plus 20 bytes ends inside the movi list, so the index is gone and some final
    // chunk may be cut.
    std::filesystem::resize_file(path("a.avi"), size / 2 + 20);
    avi_file f;
    f.open(path("a.avi"));
    EXPECT_EQ(f.source(), avi_file::index_source::scan);
    ASSERT_GT(f.length(), 0);
    ASSERT_LT(f.length(), 10);
    // Only the samples the reader kept are compared, so a chunk cut short must not be counted.
    s.resize(std::size_t(f.length()));
    expect_samples(f, s, false);
}

TEST_F(AviFile, CloseForgetsTheFile)
{
    platform::testing::write_avi(path("a.avi"), layout(avi_layout::index_kind::idx1), samples());
    avi_file f;
    f.open(path("a.avi"));
    f.close();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.length(), 0);
    // After close, searches find nothing, just as on an object never opened.
    EXPECT_EQ(f.find_sample(0, platform::FIND_PREV | platform::FIND_KEY), -1);
}

TEST_F(AviFile, AnIdx1CutShortIsCompletedFromTheMoviList)
{
    const auto s = samples();
    platform::testing::write_avi(path("whole.avi"), layout(avi_layout::index_kind::idx1), s);
    const std::string whole = load("whole.avi");
    const std::size_t idx1 = whole.rfind("idx1");
    // The file ends inside idx1, within its fourth entry.
    store("cut.avi", whole.substr(0, idx1 + 8 + 16 * 3 + 7));
    // A finished idx1 that lists only the first half of the chunks.
    std::string half = whole.substr(0, idx1 + 8 + 16 * 5);
    // The index's size is set to five entries, and the RIFF size at offset 4 to the file length
    // less its own 8-byte header, so half.avi is a finished file.
    put32(half, idx1 + 4, 16 * 5);
    put32(half, 4, std::uint32_t(half.size() - 8));
    store("half.avi", half);
    // listed is the number of whole entries each file's index holds. The reader must find all ten
    // chunks anyway, taking the rest from the movi list.
    for (auto [name, listed] : { std::pair { "cut.avi", 3 }, std::pair { "half.avi", 5 } }) {
        SCOPED_TRACE(name);
        avi_file f;
        f.open(path(name));
        EXPECT_EQ(f.source(), avi_file::index_source::idx1);
        expect_samples(f, s, false);
        for (int i = 0; i < f.length(); ++i) {
            EXPECT_EQ(f.indexed(i), i < listed) << i;
            // The key flags of the chunks found past the index are unknown.
            EXPECT_EQ(f.is_key(i), i < listed && s[std::size_t(i)].key) << i;
        }
        // One past the last sample is not indexed.
        EXPECT_FALSE(f.indexed(f.length()));
    }
}

TEST_F(AviFile, AnOpenDmlCaptureCutInItsSecondRiffListIsReadToItsLastWholeChunk)
{
    avi_layout l;
    const auto s = platform::testing::uncompressed_samples(8, 4, 10, 24, false, l);
    l.index = avi_layout::index_kind::opendml;
    l.frames_per_riff = 4;
    platform::testing::write_avi(path("whole.avi"), l, s);
    std::string bytes = load("whole.avi");
    // The super-index names only the first RIFF list's index; the file
    // ends in the seventh frame, with no index for the second RIFF list.
    put32(bytes, bytes.find("indx") + 8 + 4, 1);
    // "AVIX" follows "RIFF" and the list size, so 8 back is the start of the second RIFF list. The
    // movi list is found the same way.
    const std::size_t avix = bytes.find("AVIX") - 8;
    const std::size_t movi = bytes.find("movi", avix) - 8;
    // The offset skips the LIST header and "movi", then the fifth and sixth frames' chunks. It
    // uses s[0]'s size because these uncompressed frames are all assumed to share it.
    const std::size_t seventh = movi + 12 + 2 * (8 + s[0].data.size());
    // The seventh chunk keeps its header and 20 bytes only, so six whole frames remain.
    bytes.resize(seventh + 8 + 20);
    store("sizes_stated.avi", bytes);
    // A writer that had not yet set the sizes of its lists.
    put32(bytes, avix + 4, 0);
    put32(bytes, movi + 4, 0);
    store("sizes_unset.avi", bytes);
    for (const char* name : { "sizes_stated.avi", "sizes_unset.avi" }) {
        SCOPED_TRACE(name);
        avi_file f;
        f.open(path(name));
        EXPECT_EQ(f.source(), avi_file::index_source::super_index);
        expect_samples(f, std::vector<avi_sample>(s.begin(), s.begin() + 6), false);
        // The one index listed covers the first RIFF list's four frames (0 to 3). Frames 4 and 5
        // come from the chunks.
        EXPECT_TRUE(f.indexed(3));
        EXPECT_FALSE(f.indexed(4));
        EXPECT_EQ(std::size_t(f.length()), platform::testing::reference_decode(path(name)).size());
    }
}

// The pictures of an 8-bit uncompressed stream, its palette changed as the
// file's changes say: BGRA, top row first, as the reference decode gives.
std::vector<std::vector<std::uint8_t>> palettised_pictures(const avi_file& f)
{
    // The pictures are built the way the reference decode gives them, so the two can be compared
    // byte for byte.
    platform::BITMAPINFOHEADER h;
    EXPECT_TRUE(platform::read_bitmap_header(f.format(), h));
    const auto width = std::size_t(h.biWidth);
    const auto height = std::size_t(h.biHeight);
    std::vector<std::uint32_t> palette(256);
    // Palette entries follow the 40-byte bitmap header as blue, green, red and a spare byte,
    // packed here as 0xRRGGBB. The bound stops at the end of the format block.
    for (std::size_t k = 0; k < 256 && 40 + 4 * k + 3 < f.format().size(); ++k) {
        const std::uint8_t* q = f.format().data() + 40 + 4 * k;
        palette[k] = std::uint32_t(q[2]) << 16 | std::uint32_t(q[1]) << 8 | q[0];
    }
    std::size_t change = 0;
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::uint8_t> sample;
    for (int n = 0; n < f.length(); ++n) {
        // change is kept across frames, so each change is applied once, in order, before the first
        // frame at or after its sample.
        for (; change < f.palette_changes().size() && f.palette_changes()[change].sample <= n; ++change) {
            int first = 0;
            std::vector<std::uint32_t> entries;
            EXPECT_TRUE(f.read_palette_change(change, first, entries));
            std::copy(entries.begin(), entries.end(), palette.begin() + first);
        }
        f.read_sample(n, sample);
        std::vector<std::uint8_t> p(width * height * 4);
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                // Rows are stored bottom-up and padded to a multiple of 4 bytes: width 6 gives 8
                // bytes a row, width 20 stays 20.
                const std::uint32_t c = palette[sample[(height - 1 - y) * ((width + 3) / 4 * 4) + x]];
                std::uint8_t* q = &p[(y * width + x) * 4];
                q[0] = std::uint8_t(c);
                q[1] = std::uint8_t(c >> 8);
                q[2] = std::uint8_t(c >> 16);
                // Alpha is set to 255 to match the BGRA frames of the reference decode.
                q[3] = 255;
            }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

TEST_F(AviFile, PaletteChangesApplyToTheFramesAfterThemAsTheCodecLibraryShowsThem)
{
    for (auto kind :
        { avi_layout::index_kind::idx1, avi_layout::index_kind::opendml, avi_layout::index_kind::none }) {
        SCOPED_TRACE(int(kind));
        avi_layout l;
        auto s = platform::testing::palette_changing_samples(20, 6, 7, l);
        l.index = kind;
        l.frames_per_riff = 3;
        platform::testing::write_avi(path("p.avi"), l, s);
        avi_file f;
        f.open(path("p.avi"));
        ASSERT_EQ(f.length(), 7);
        // Six changes at samples 1 to 6 must be found whichever index the file has, including
        // none.
        ASSERT_EQ(f.palette_changes().size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(f.palette_changes()[std::size_t(i)].sample, i + 1);
        const auto reference = platform::testing::reference_decode(path("p.avi"));
        ASSERT_EQ(reference.size(), 7u);
        const auto pictures = palettised_pictures(f);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_TRUE(pictures[i] == reference[i]) << i;
    }
}

// Changes an idx1 leaves out are found between the chunks it lists, also
// where an entry states more bytes than its chunk holds, reaching over the
// change after it.
TEST_F(AviFile, PaletteChangesAnIdx1LeavesOutAreFoundBetweenItsChunks)
{
    avi_layout l;
    auto s = platform::testing::palette_changing_samples(20, 6, 7, l);
    l.index = avi_layout::index_kind::idx1;
    l.lists_palette_changes = false;
    platform::testing::write_avi(path("p.avi"), l, s);
    std::string bytes = load("p.avi");
    // Sample 2's entry reaches to the place of sample 3's.
    const std::size_t entries = bytes.rfind("idx1") + 8;
    // Entry 2's size becomes the distance from its offset to entry 3's offset. It then reaches
    // over the unlisted palette change between them, which must still be found.
    put32(bytes, entries + 16 * 2 + 12,
        get32(bytes, entries + 16 * 3 + 8) - get32(bytes, entries + 16 * 2 + 8));
    store("over.avi", bytes);
    for (const char* name : { "p.avi", "over.avi" }) {
        SCOPED_TRACE(name);
        avi_file f;
        f.open(path(name));
        ASSERT_EQ(f.length(), 7);
        ASSERT_EQ(f.palette_changes().size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(f.palette_changes()[std::size_t(i)].sample, i + 1);
        const auto reference = platform::testing::reference_decode(path(name));
        ASSERT_EQ(reference.size(), 7u);
        const auto pictures = palettised_pictures(f);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_TRUE(pictures[i] == reference[i]) << i;
    }
}

TEST_F(AviFile, MalformedPaletteChangesAreNotRead)
{
    avi_layout l;
    auto s = platform::testing::palette_changing_samples(8, 2, 4, l);
    // Entries past 256; a size that does not hold its entries; all 256.
    s[1].palette_change = platform::testing::palette_change(200, std::vector<std::uint32_t>(100, 0x123456));
    s[2].palette_change.resize(4 + 4 * 63);
    s[3].palette_change = platform::testing::palette_change(0, std::vector<std::uint32_t>(256, 0x123456));
    platform::testing::write_avi(path("p.avi"), l, s);
    avi_file f;
    f.open(path("p.avi"));
    // Three changes are recorded. Index 3 is past them, so reading it fails like reading a
    // malformed change.
    ASSERT_EQ(f.palette_changes().size(), 3u);
    int first = -1;
    std::vector<std::uint32_t> entries;
    EXPECT_FALSE(f.read_palette_change(0, first, entries));
    EXPECT_FALSE(f.read_palette_change(1, first, entries));
    EXPECT_FALSE(f.read_palette_change(3, first, entries));
    ASSERT_TRUE(f.read_palette_change(2, first, entries));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(entries, std::vector<std::uint32_t>(256, 0x123456));
    // Another stream's changes are not the video stream's.
    std::string bytes = load("p.avi");
    // Each search restarts at the match just rewritten, which no longer matches. The digit change
    // moves the changes to stream 01.
    for (std::size_t at = bytes.find("00pc"); at != std::string::npos; at = bytes.find("00pc", at))
        bytes[at + 1] = '1';
    store("p.avi", bytes);
    // Opening again without close replaces the earlier file's state. The samples stay, but none of
    // the moved changes belong to the video stream.
    f.open(path("p.avi"));
    EXPECT_EQ(f.length(), 4);
    EXPECT_TRUE(f.palette_changes().empty());
}

TEST_F(AviFile, ListSizesAFewBytesOffAreReadAsTheCodecLibraryReadsThem)
{
    avi_layout l;
    const auto s = platform::testing::uncompressed_samples(8, 4, 6, 24, false, l);
    l.frames_per_riff = 4;
    for (auto kind : { avi_layout::index_kind::idx1, avi_layout::index_kind::opendml }) {
        l.index = kind;
        // An audio stream first, so that its list's size decides where the
        // video stream's list is found.
        l.streams_before = kind == avi_layout::index_kind::idx1 ? 1 : 0;
        platform::testing::write_avi(path("whole.avi"), l, s);
        const std::string whole = load("whole.avi");
        // The 4 bytes before "strl" are that stream LIST's size. Offset 16 is the size of the
        // first LIST in the file, after "RIFF", its size, the form type and "LIST".
        const std::size_t first_strl = whole.find("strl") - 4;
        const std::size_t last_strl = whole.rfind("strl") - 4;
        // The codec library's demuxer cuts a stream's format block at its
        // list's end, so a stream list too short loses it the streams after.
        const std::pair<std::size_t, int> sizes[] = { { 16, 4 }, { 16, 8 }, { 16, -4 }, { first_strl, 4 },
            { first_strl, 8 }, { first_strl, 64 }, { last_strl, 8 }, { first_strl, -4 }, { last_strl, -4 } };
        for (auto [at, delta] : sizes) {
            SCOPED_TRACE(testing::Message() << int(kind) << ": size at " << at << " off by " << delta);
            std::string bytes = whole;
            // The cast makes a negative delta wrap, so adding it to a 32-bit size subtracts: -4
            // lowers the size by 4.
            put32(bytes, at, get32(bytes, at) + std::uint32_t(delta));
            store("a.avi", bytes);
            avi_file f;
            f.open(path("a.avi"));
            EXPECT_EQ(f.source(),
                kind == avi_layout::index_kind::idx1 ? avi_file::index_source::idx1
                                                     : avi_file::index_source::super_index);
            EXPECT_EQ(f.format(), l.format);
            expect_samples(f, s);
            // The frame count is compared with the reference only where the sizes grown or the
            // header list's size were changed. A stream list made too short costs the codec
            // library the streams after it.
            if (at == 16 || delta > 0) {
                EXPECT_EQ(std::size_t(f.length()), platform::testing::reference_decode(path("a.avi")).size());
            }
        }
    }
}

TEST_F(AviFile, ASampleNamedAgainAndAgainLeadsToItsFirstNaming)
{
    avi_layout l;
    auto s = platform::testing::palette_changing_samples(8, 2, 3, l);
    // Each index entry is repeated 1000 times, so three samples become 3000 entries. Sample 2500
    // leads back to 2000.
    l.index_repeats = 1000;
    platform::testing::write_avi(path("a.avi"), l, s);
    avi_file f;
    f.open(path("a.avi"));
    ASSERT_EQ(f.length(), 3000);
    ASSERT_EQ(f.first_namings().size(), 3000u);
    for (int i = 0; i < f.length(); ++i) {
        ASSERT_EQ(f.first_naming(i), i / 1000 * 1000) << i;
        ASSERT_EQ(f.first_namings()[std::size_t(i)], f.first_naming(i)) << i;
    }
    EXPECT_EQ(f.first_naming(-1), -1);
    EXPECT_EQ(f.first_naming(3000), -1);
    // A change named again right after itself is one change.
    EXPECT_EQ(f.palette_changes().size(), 2u);

    // An entry naming an earlier sample among others.
    platform::testing::write_avi(path("b.avi"), layout(avi_layout::index_kind::idx1), samples());
    std::string bytes = load("b.avi");
    const std::size_t entries = bytes.rfind("idx1") + 8;
    // Entry 2 is copied over entry 7, so sample 7 names sample 2's chunk and leads back to it.
    std::copy_n(bytes.begin() + std::ptrdiff_t(entries + 16 * 2), 16,
        bytes.begin() + std::ptrdiff_t(entries + 16 * 7));
    store("b.avi", bytes);
    f.open(path("b.avi"));
    for (int i = 0; i < f.length(); ++i)
        EXPECT_EQ(f.first_naming(i), i == 7 ? 2 : i) << i;
}

// Reading a sample goes by its chunk's own header where its index entry
// states another size: the storage is asked for at the index's size, then
// at the header's where that is larger; a head keeps the index's length and
// reads what lies past the chunk as zeros. An OpenDML index, whose entries
// a palette change between two samples keeps from bounding each other.
TEST_F(AviFile, ReadingASampleGoesByItsChunksHeader)
{
    auto s = samples();
    s[3].palette_change = platform::testing::palette_change(0, { 0x102030, 0x405060 });
    avi_layout l = layout(avi_layout::index_kind::opendml);
    // All ten frames go into one RIFF list, so one "ix00" index holds every entry.
    l.frames_per_riff = 10;
    platform::testing::write_avi(path("a.avi"), l, s);
    std::string bytes = load("a.avi");
    // Sample 2's entry reaches into the change's header; sample 5's falls
    // 10 bytes short.
    const std::size_t sizes = bytes.find("ix00") + 8 + 24 + 4;
    const std::uint32_t stated[]
        = { std::uint32_t(s[2].data.size() + 8), std::uint32_t(s[5].data.size() - 10) };
    put32(bytes, sizes + 8 * 2, stated[0]);
    put32(bytes, sizes + 8 * 5, stated[1]);
    store("a.avi", bytes);
    avi_file f;
    f.open(path("a.avi"));
    ASSERT_EQ(f.sample_size(2), stated[0]);
    ASSERT_EQ(f.sample_size(5), stated[1]);

    for (int n : { 2, 5 }) {
        const auto& data = s[std::size_t(n)].data;
        std::vector<std::size_t> asked;
        std::vector<std::uint8_t> storage;
        // Each request is recorded and filled with 0xEE, so bytes the reader does not write stand
        // out from the zeros it must write.
        const std::size_t got = f.read_stored_sample(n, [&](std::size_t size) {
            asked.push_back(size);
            storage.assign(size, 0xEE);
            return storage.data();
        });
        EXPECT_EQ(got, data.size()) << n;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), storage.begin())) << n;
        // Past the chunk, where the index's size reaches further.
        EXPECT_TRUE(
            std::all_of(storage.begin() + std::ptrdiff_t(got), storage.end(), [](auto b) { return b == 0; }));
        EXPECT_EQ(asked.front(), f.sample_size(n)) << n;
        // Sample 5's header states more than its index entry does, so a second, larger request
        // follows. Sample 2's header states less, and one request is enough.
        EXPECT_EQ(asked.size(), n == 5 ? 2u : 1u) << n;

        std::vector<std::uint8_t> head;
        // The head comes back at the index's length, with the chunk's bytes first and zeros after
        // them.
        ASSERT_EQ(f.read_sample_head(n, head, 1000, 4), f.sample_size(n)) << n;
        for (std::size_t i = 0; i < f.sample_size(n); ++i)
            ASSERT_EQ(head[i], i < data.size() ? data[i] : 0) << n << " byte " << i;
        std::uint8_t tail[64];
        std::fill(std::begin(tail), std::end(tail), std::uint8_t(0xEE));
        // Six bytes before the end of the shorter size. For sample 5 (32 bytes, stated 22) reading
        // starts at 16 and gets 6 bytes. For sample 2 (23 bytes, stated 31) it starts at 17 and
        // gets 14, the last 8 zero.
        const std::size_t from = std::min<std::size_t>(data.size(), f.sample_size(n)) - 6;
        const std::size_t read = f.read_sample_bytes(n, from, sizeof tail, tail);
        ASSERT_EQ(read, f.sample_size(n) - from) << n;
        for (std::size_t i = 0; i < read; ++i)
            ASSERT_EQ(tail[i], from + i < data.size() ? data[from + i] : 0) << n << " byte " << from + i;
    }
    // Every other sample reads as it was written.
    std::vector<std::uint8_t> sample;
    for (int n : { 0, 1, 3, 4, 6, 9 }) {
        // Samples on either side of the changed entries must be unaffected.
        f.read_sample(n, sample);
        EXPECT_TRUE(sample == s[std::size_t(n)].data) << n;
    }
}

// A dropped frame's empty sample, read after one that filled the buffer,
// reads as its padding alone: zeros.
TEST_F(AviFile, AnEmptySampleReadsAsZeroPadding)
{
    auto s = samples();
    // Sample 6 follows larger samples, so an empty read must still clear the reused buffer's 8
    // padding bytes.
    s[6].data.clear();
    for (auto kind : { avi_layout::index_kind::idx1, avi_layout::index_kind::opendml }) {
        SCOPED_TRACE(int(kind));
        platform::testing::write_avi(path("a.avi"), layout(kind), s);
        avi_file f;
        f.open(path("a.avi"));
        EXPECT_EQ(f.sample_size(6), 0u);
        expect_samples(f, s);
    }
}

TEST(FourCC, TextKeepsTheFileOrder)
{
    // The characters come back in the order they were given to mmioFOURCC.
    EXPECT_EQ(platform::fourcc_text(platform::mmioFOURCC('d', 'v', 's', 'd')), "dvsd");
}

} // namespace

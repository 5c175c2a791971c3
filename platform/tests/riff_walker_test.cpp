// The walk over an AVI file's RIFF lists and movi chunks, seen through
// avi_file: lists whose sizes a writer never set, chunk headers that are
// damaged or missing their pad byte, samples the index names again with
// other sizes, the video stream among others, and type-1 DV.

#include "platform/video/avi_file.h"

#include "platform/tests/avi_samples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using platform::avi_error;
using platform::avi_file;
using platform::mmioFOURCC;
using platform::testing::avi_layout;
using platform::testing::avi_sample;
using bytes = std::string;

std::vector<std::uint8_t> bytes_of(std::size_t size)
{
    return std::vector<std::uint8_t>(size, 0x5A);
}

class RiffWalker : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("riff_walker_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    bytes load(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void store(const std::string& name, const bytes& b) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc)
            .write(b.data(), std::streamsize(b.size()));
    }

    static std::uint32_t get32(const bytes& b, std::size_t at)
    {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
        return v;
    }

    static void put32(bytes& b, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = char(v >> (8 * i));
    }

    // Checks that the file holds exactly these samples, in order, as many
    // as the codec library's demuxer finds.
    void expect_samples(const std::string& name, const std::vector<avi_sample>& s) const
    {
        avi_file f;
        f.open(path(name));
        ASSERT_EQ(f.length(), int(s.size()));
        std::vector<std::uint8_t> buffer;
        for (int i = 0; i < f.length(); ++i) {
            f.read_sample(i, buffer);
            EXPECT_TRUE(buffer == s[std::size_t(i)].data) << i;
        }
        EXPECT_EQ(platform::testing::reference_decode(path(name)).size(), s.size());
    }

    std::filesystem::path m_dir;
};

// An OpenDML capture of four RIFF lists that stopped before it set their
// sizes or wrote its super-index: each list whose size is 0 or unset ends
// at the next RIFF header, and every frame of the lists after it is read.
TEST_F(RiffWalker, ListsWhoseSizesWereNeverSetEndAtTheNextRiffHeader)
{
    avi_layout l;
    const auto s = platform::testing::uncompressed_samples(8, 4, 12, 24, false, l);
    l.index = avi_layout::index_kind::opendml;
    l.frames_per_riff = 3;
    platform::testing::write_avi(path("whole.avi"), l, s);
    bytes whole = load("whole.avi");
    put32(whole, whole.find("indx") + 8 + 4, 0);
    std::vector<std::size_t> riffs;
    for (std::size_t at = 0; at + 8 <= whole.size(); at += 8 + get32(whole, at + 4))
        riffs.push_back(at);
    ASSERT_EQ(riffs.size(), 4u);
    for (std::uint32_t size : { 0u, 0xFFFFFFFFu }) {
        for (const bool movi_too : { false, true }) {
            SCOPED_TRACE(testing::Message() << size << (movi_too ? " with its movi list" : ""));
            bytes b = whole;
            for (std::size_t riff : riffs) {
                put32(b, riff + 4, size);
                if (movi_too)
                    put32(b, b.find("movi", riff) - 4, size);
            }
            store("unset.avi", b);
            expect_samples("unset.avi", s);
        }
    }
}

// Damaged chunk headers in a movi list without an index: a chunk whose
// size runs past the file, a stray run of zero bytes, a chunk of another
// kind, and a chunk that lost its pad byte. The walk finds the next chunk
// header as the codec library's demuxer finds it; a damaged chunk is lost
// and no other.
TEST_F(RiffWalker, TheWalkFindsTheChunksPastADamagedHeader)
{
    avi_layout l;
    auto s = platform::testing::uncompressed_samples(8, 4, 8, 24, false, l);
    l.index = avi_layout::index_kind::none;
    platform::testing::write_avi(path("whole.avi"), l, s);
    const bytes whole = load("whole.avi");
    const std::size_t movi = whole.find("movi") - 8;
    std::vector<std::size_t> chunk;
    for (std::size_t at = whole.find("00db"); at != bytes::npos; at = whole.find("00db", at + 8))
        chunk.push_back(at);
    ASSERT_EQ(chunk.size(), 8u);
    auto grow = [&](bytes& b, std::size_t by) {
        put32(b, movi + 4, get32(b, movi + 4) + std::uint32_t(by));
        put32(b, 4, get32(b, 4) + std::uint32_t(by));
    };

    bytes size_unset = whole;
    put32(size_unset, chunk[3] + 4, 0xFFFFFFFFu);
    store("size_unset.avi", size_unset);
    auto lost = s;
    lost.erase(lost.begin() + 3);
    expect_samples("size_unset.avi", lost);

    bytes zeros = whole;
    zeros.insert(chunk[5], 7, '\0');
    grow(zeros, 7);
    store("zeros.avi", zeros);
    expect_samples("zeros.avi", s);

    bytes other = whole;
    other.insert(chunk[2], bytes("abcd\x04\0\0\0wxyz", 12));
    grow(other, 12);
    store("other_kind.avi", other);
    expect_samples("other_kind.avi", s);

    // Samples of an odd size written without the byte that pads them.
    avi_layout odd;
    odd.handler = mmioFOURCC('M', 'J', 'P', 'G');
    odd.format = platform::testing::bitmap_format(8, 4, 24, odd.handler);
    odd.index = avi_layout::index_kind::none;
    std::vector<avi_sample> odd_samples;
    for (int i = 0; i < 4; ++i)
        odd_samples.push_back(
            { std::vector<std::uint8_t>(std::size_t(9 + 2 * i), std::uint8_t(i + 1)), true });
    platform::testing::write_avi(path("padded.avi"), odd, odd_samples);
    bytes unpadded = load("padded.avi");
    const std::size_t odd_movi = unpadded.find("movi") - 8;
    for (std::size_t at = unpadded.find("00dc"); at != bytes::npos; at = unpadded.find("00dc", at + 8)) {
        const std::size_t pad = at + 8 + get32(unpadded, at + 4);
        if (unpadded.compare(pad, 4, "00dc") != 0 && unpadded.compare(pad, 4, "idx1") != 0) {
            unpadded.erase(pad, 1);
            put32(unpadded, odd_movi + 4, get32(unpadded, odd_movi + 4) - 1);
            put32(unpadded, 4, get32(unpadded, 4) - 1);
        }
    }
    store("unpadded.avi", unpadded);
    avi_file f;
    f.open(path("unpadded.avi"));
    ASSERT_EQ(f.length(), 4);
    std::vector<std::uint8_t> buffer;
    for (int i = 0; i < 4; ++i) {
        f.read_sample(i, buffer);
        EXPECT_TRUE(buffer == odd_samples[std::size_t(i)].data) << i;
    }
}

// An index that names one sample's place again with other sizes: the
// sample's first naming is the first entry that names its place, so that
// its bytes are read once; entries without bytes are their own.
TEST_F(RiffWalker, AnEntryNamingAnEarlierPlaceWithAnotherSizeLeadsToItsFirstNaming)
{
    avi_layout l;
    l.handler = mmioFOURCC('X', 'V', 'I', 'D');
    l.format = platform::testing::bitmap_format(32, 16, 24, l.handler);
    std::vector<avi_sample> s;
    for (int i = 0; i < 10; ++i)
        s.push_back({ std::vector<std::uint8_t>(std::size_t(20 + i), std::uint8_t(i + 1)), i % 3 == 0 });
    platform::testing::write_avi(path("a.avi"), l, s);
    bytes b = load("a.avi");
    const std::size_t entries = b.rfind("idx1") + 8;
    // Entry 6 names sample 2's place with 5 bytes; entry 7 names it with
    // none; entry 8 names sample 4's place with its own size. The last
    // entry still names the last chunk: the index is whole.
    b.replace(entries + 16 * 6, 16, b, entries + 16 * 2, 16);
    put32(b, entries + 16 * 6 + 12, 5);
    b.replace(entries + 16 * 7, 16, b, entries + 16 * 2, 16);
    put32(b, entries + 16 * 7 + 12, 0);
    b.replace(entries + 16 * 8 + 8, 4, b, entries + 16 * 4 + 8, 4);
    store("a.avi", b);
    avi_file f;
    f.open(path("a.avi"));
    ASSERT_EQ(f.length(), 10);
    const int first[] = { 0, 1, 2, 3, 4, 5, 2, 7, 4, 9 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f.first_naming(i), first[i]) << i;
    EXPECT_EQ(f.sample_size(6), 5u);
    EXPECT_EQ(f.sample_size(8), 28u);
}

// A type-1 DV stream ('iavs') is the file's video: its format block is a
// bitmap header for its DV frames' system, its samples the whole frames.
// One whose samples hold no DV frame is refused.
TEST_F(RiffWalker, ATypeOneDvStreamIsTheVideoOfItsDvFramesSystem)
{
    struct system {
        unsigned height;
        const char* pixels;
    };
    for (const system sys : { system { 576, "yuv420p" }, system { 480, "yuv411p" } }) {
        SCOPED_TRACE(sys.height);
        avi_layout l;
        platform::testing::encoder_settings settings { "dvvideo", mmioFOURCC('d', 'v', 's', 'd'), 1, 0, 0 };
        settings.pixel_format = sys.pixels;
        const auto s = platform::testing::encoded_samples(720, sys.height, 3, settings, l);
        ASSERT_EQ(s.size(), 3u);
        platform::testing::write_avi(path("dv.avi"), l, s);
        bytes b = load("dv.avi");
        b.replace(b.find("vids"), 4, "iavs");
        // The format block of a DV stream holds no bitmap header.
        const std::size_t strf = b.find("strf") + 8;
        b.replace(strf, 40, 40, '\x11');
        bytes chunks = b;
        for (std::size_t at = chunks.find("00dc"); at != bytes::npos; at = chunks.find("00dc", at + 8))
            chunks.replace(at, 4, "00__");
        for (const bytes& file : { b, chunks }) {
            store("iavs.avi", file);
            avi_file f;
            f.open(path("iavs.avi"));
            ASSERT_EQ(f.length(), 3);
            platform::BITMAPINFOHEADER h;
            ASSERT_TRUE(platform::read_bitmap_header(f.format(), h));
            EXPECT_EQ(h.biWidth, 720);
            EXPECT_EQ(h.biHeight, int(sys.height));
            EXPECT_EQ(h.biCompression, mmioFOURCC('d', 'v', 's', 'd'));
            EXPECT_EQ(h.biSizeImage, sys.height == 576 ? 144000u : 120000u);
            std::vector<std::uint8_t> frame;
            f.read_sample(2, frame);
            EXPECT_TRUE(frame == s[2].data);
        }
    }
    avi_layout l;
    l.handler = mmioFOURCC('d', 'v', 's', 'd');
    l.format = platform::testing::bitmap_format(720, 576, 24, l.handler);
    platform::testing::write_avi(path("no_dv.avi"), l, std::vector<avi_sample>(3, { bytes_of(300), true }));
    bytes b = load("no_dv.avi");
    b.replace(b.find("vids"), 4, "iavs");
    store("no_dv.avi", b);
    avi_file f;
    EXPECT_THROW(f.open(path("no_dv.avi")), avi_error);
}

} // namespace

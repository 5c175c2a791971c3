// AVI files whose indexes, headers or samples mislead a reader about which
// picture each frame shows: key marks on pictures that refer to others,
// files a writer left unfinished, palette changes between frames, FourCCs
// other programs choose, slices deep in their sample, lost key pictures,
// empty samples at their decoding time, hostile indexes and odd header
// fields. The expectation is the codec library's own decode of the file
// (or of its undamaged original), never our reader's rules.

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/avi_bytes.h"
#include "lumvex/avi/tests/footage_reads.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/avi_samples.h"
#include "platform/tests/other_programs.h"
#include "platform/video/avi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>

using cache_test::scratch_folder;
using footage_reads::session;
namespace t = platform::testing;
using platform::mmioFOURCC;

namespace {

using namespace avi_bytes;

constexpr unsigned width = 176;
constexpr unsigned height = 144;

// Rewrites the file's idx1 to name its samples in turn, `entries` entries
// in all, and states as many frames in its headers: an index that names
// the same samples again and again.
void cycle_index(const std::string& path, int entries)
{
    bytes b = load(path);
    const std::size_t idx1 = riff_chunk(b, "idx1");
    const bytes named(
        b.begin() + std::ptrdiff_t(idx1 + 8), b.begin() + std::ptrdiff_t(idx1 + 8 + get32(b, idx1 + 4)));
    b.resize(idx1 + 8);
    for (int e = 0; e < entries; ++e) {
        const auto entry = named.begin() + std::ptrdiff_t(16 * (std::size_t(e) % (named.size() / 16)));
        b.insert(b.end(), entry, entry + 16);
    }
    set32(b, idx1 + 4, std::uint32_t(b.size() - idx1 - 8));
    set32(b, 4, std::uint32_t(b.size() - 8));
    set32(b, header_chunk(b, "avih") + 8 + 16, std::uint32_t(entries));
    set32(b, header_chunk(b, "strh") + 8 + 32, std::uint32_t(entries));
    save(path, b);
}

// The footage's frame count, opened in a session of its own.
int frames_of(const std::string& root, const std::string& path)
{
    session s(root);
    lumvex::avi_reader footage(path, &s.coordinator, 10);
    return footage.frame_count();
}

const footage_reads::picture_of_frame same_picture = [](int f) { return f; };

// Checks that the library decodes `pictures` pictures of the file, that it
// opens with `frames` frames, and that every frame, read in every order,
// is the library's picture `want` gives it. Sessions go under `root`.
void expect_library_pictures(const std::string& root, const std::string& path, std::size_t pictures,
    int frames, const footage_reads::picture_of_frame& want = same_picture)
{
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), pictures);
    ASSERT_EQ(frames_of(root + "open/", path), frames);
    footage_reads::read_in_every_order(root, path, reference, frames, want);
}

// An H.264 unit written bit by bit, for streams whose header fields no
// encoder writes.
class h264_unit {
public:
    h264_unit& bits(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (m_used == 0)
                m_bytes.push_back(0);
            m_bytes.back() = std::uint8_t(m_bytes.back() | ((value >> i) & 1u) << (7 - m_used));
            m_used = (m_used + 1) % 8;
        }
        return *this;
    }
    // Unsigned exponential-Golomb codes (0 is also the signed code of 0).
    h264_unit& ue(std::initializer_list<std::uint32_t> values)
    {
        for (std::uint32_t v : values) {
            int length = 0;
            while ((std::uint64_t(v) + 1) >> (length + 1) != 0)
                ++length;
            bits(0, length).bits(v + 1, length + 1);
        }
        return *this;
    }
    h264_unit& align() { return bits(0, (8 - m_used) % 8); }

    // Appends the unit, with its stop bit, after a start code and its
    // header byte, escaping what would read as a start code.
    void append_to(bytes& out, std::uint8_t header)
    {
        bits(1, 1).align();
        out.insert(out.end(), { 0, 0, 0, 1, header });
        int zeros = 0;
        for (std::uint8_t v : m_bytes) {
            if (zeros >= 2 && v <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(v);
            zeros = v == 0 ? zeros + 1 : 0;
        }
    }

private:
    bytes m_bytes;
    int m_used = 0;
};

// A 16 x 16 H.264 picture that others may refer to, with its parameter sets
// (frame numbers of 4 bits, picture order counts of 16) and a recovery
// point: an intra slice of one uncompressed macroblock of grey `level`.
bytes h264_intra_picture(std::uint32_t frame_num, std::uint32_t order_count, std::uint8_t level)
{
    bytes out;
    // Baseline profile, level 1; set 0; counts coded as such; one
    // reference picture; frame numbers may leap; one macroblock; frames
    // only, 8x8 inference, no cropping, no usability information.
    h264_unit()
        .bits(66, 8)
        .bits(0, 8)
        .bits(10, 8)
        .ue({ 0, 0, 0, 12, 1 })
        .bits(1, 1)
        .ue({ 0, 0 })
        .bits(0b1100, 4)
        .append_to(out, 0x67);
    // Variable-length codes, no field order, one slice group, one reference
    // picture each way, no weighted prediction, quantisers and chroma
    // offset 0, no filter control, no constrained or redundant pictures.
    h264_unit()
        .ue({ 0, 0 })
        .bits(0, 2)
        .ue({ 0, 0, 0 })
        .bits(0, 3)
        .ue({ 0, 0, 0 })
        .bits(0, 3)
        .append_to(out, 0x68);
    // A recovery point at once, exact, not broken.
    h264_unit().bits(6, 8).bits(1, 8).bits(0b11000100, 8).append_to(out, 0x06);
    // An intra slice of parameter set 0 keeping references by a sliding
    // window, its quantiser unchanged; an uncompressed macroblock.
    h264_unit slice;
    slice.ue({ 0, 7, 0 }).bits(frame_num, 4).bits(order_count, 16).bits(0, 1).ue({ 0, 25 }).align();
    for (int i = 0; i < 384; ++i)
        slice.bits(i < 256 ? level : 128, 8);
    slice.append_to(out, 0x21);
    return out;
}

// A unit of supplemental information (user data) of `size` payload bytes,
// with its start code or, when `prefix` is not 0, a length prefix of that
// many bytes.
bytes user_data_unit(std::size_t size, int prefix)
{
    bytes unit { 0x06, 5 };
    for (std::size_t left = size;; left -= 255) {
        unit.push_back(std::uint8_t(std::min<std::size_t>(left, 255)));
        if (left < 255)
            break;
    }
    for (std::size_t i = 0; i < size; ++i)
        unit.push_back(std::uint8_t(0x41 + i % 26));
    unit.push_back(0x80);
    bytes out;
    if (prefix == 0)
        out = { 0, 0, 0, 1 };
    for (int i = prefix - 1; i >= 0; --i)
        out.push_back(std::uint8_t(unit.size() >> (8 * i)));
    out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Where a sample's first slice unit begins (its start code or length
// prefix), its units prefixed by `prefix` bytes or, when 0, after start
// codes.
std::size_t first_slice(const bytes& d, int prefix)
{
    std::size_t at = 0;
    while (at + 4 < d.size()) {
        if (prefix > 0) {
            const int type = d[at + std::size_t(prefix)] & 0x1F;
            if (type == 1 || type == 5)
                return at;
            std::size_t length = 0;
            for (int i = 0; i < prefix; ++i)
                length = length << 8 | d[at + std::size_t(i)];
            at += std::size_t(prefix) + length;
        } else if (d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1) {
            const int type = d[at + 3] & 0x1F;
            if (type == 1 || type == 5)
                return at > 0 && d[at - 1] == 0 ? at - 1 : at;
            at += 3;
        } else {
            ++at;
        }
    }
    return d.size();
}

// Sets the time resolution of every MPEG-4 video object layer header in
// the bytes; returns how many it set.
int set_time_resolution(bytes& b, std::uint32_t resolution)
{
    int set = 0;
    for (std::size_t at = 0; at + 32 < b.size(); ++at) {
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1 || (b[at + 3] & 0xF0) != 0x20)
            continue;
        std::size_t bit = (at + 4) * 8;
        auto read = [&](int count) {
            std::uint32_t v = 0;
            for (int i = 0; i < count; ++i, ++bit)
                v = v << 1 | ((b[bit / 8] >> (7 - bit % 8)) & 1u);
            return v;
        };
        read(9); // random access, object type
        if (read(1) != 0)
            read(7); // layer version and priority
        if (read(4) == 15)
            read(16); // pixel aspect ratio of its own
        if (read(1) != 0 && (read(4) & 1) != 0)
            read(79); // chroma format and delay, then buffer parameters
        read(3); // shape, marker
        for (int i = 15; i >= 0; --i, ++bit) {
            const auto mask = std::uint8_t(0x80u >> (bit % 8));
            b[bit / 8] = std::uint8_t((resolution >> i & 1u) != 0 ? b[bit / 8] | mask : b[bit / 8] & ~mask);
        }
        ++set;
    }
    return set;
}

// Reads every frame in order and checks that the library's pictures come
// in their order: each frame shows the next of them or, where the library
// makes none of its sample, black; a later session shows the same from the
// disc cache. Read at random or backwards, each frame is shown, but what
// the library makes of pictures after a damaged header depends on what
// the decoding that reached them met before: they are not compared.
void expect_library_pictures_or_black(
    const std::string& root, const std::string& path, std::vector<bytes> reference)
{
    std::vector<int> shown;
    {
        session s(root + "disc/");
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        std::size_t next = 0;
        for (int f = 0; f < footage.frame_count(); ++f) {
            const auto got = cache_test::pixels(footage.frame(f, 0, true)->image);
            if (next < reference.size() && got == reference[next]) {
                shown.push_back(int(next++));
                continue;
            }
            ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t v) { return v == 0; }))
                << "frame " << f << " is neither the library's picture " << next << " nor black";
            shown.push_back(int(reference.size()));
        }
        EXPECT_EQ(next, reference.size()) << "pictures of the library's that no frame shows";
    }
    reference.emplace_back(reference.front().size(), 0);
    const auto order = footage_reads::in_order(int(shown.size()));
    {
        session later(root + "disc/");
        footage_reads::read_frames(
            later, path, reference, order, "again from the disc cache",
            [&](int f) { return shown[std::size_t(f)]; }, true);
    }
    auto shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto& [how, frames] : { std::pair { "at random", shuffled },
             std::pair { "backwards", std::vector<int>(order.rbegin(), order.rend()) } }) {
        session fresh(root + how + "/");
        footage_reads::read_frames(fresh, path, reference, frames, how, [](int) { return -1; });
    }
}

} // namespace

// Key marks the index gives pictures that refer to others (some programs
// mark every sample key) do not make them key: every frame is the
// library's picture however it is reached.
TEST(AviFrameMap, AnIndexMarkingEverySampleKeyOverDependentPicturesIsReadAsThePicturesAre)
{
    scratch_folder folder;
    const std::vector<std::string> codings[] = {
        { "-c:v", "libx264", "-bf", "3", "-g", "250" },
        { "-c:v", "libx265", "-tag:v", "hev1", "-x265-params", "keyint=50:open-gop=0" },
        { "-c:v", "libvpx-vp9", "-g", "50", "-b:v", "500k", "-deadline", "realtime", "-cpu-used", "8" },
    };
    std::string missing;
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding[1]);
        const std::string path = folder.file(coding[1] + ".avi");
        if (!made_by_ffmpeg({ test_source("320x240"), { "-frames:v", "100" }, coding }, path)) {
            missing += " " + coding[1];
            continue;
        }
        bytes b = load(path);
        const std::size_t idx1 = riff_chunk(b, "idx1");
        for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + get32(b, idx1 + 4); e += 16)
            if (is_id(b, e, "00dc"))
                set32(b, e + 4, get32(b, e + 4) | 0x10);
        save(path, b);
        expect_library_pictures(folder.root() + coding[1] + "/", path, 100, 100);
        if (HasFatalFailure())
            return;
    }
    if (!missing.empty())
        GTEST_SKIP() << "no encoder here:" << missing;
}

// A writer stopped halfway through its index leaves the movi list whole:
// every frame it holds opens, each the library's picture.
TEST(AviFrameMap, AFileWhoseIndexWasCutShortKeepsEveryFrameOfItsMoviList)
{
    scratch_folder folder;
    const std::vector<std::string> codings[] = {
        { "-c:v", "libx264", "-bf", "2", "-g", "25" },
        { "-c:v", "mpeg4", "-bf", "2", "-g", "25" },
    };
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding[1]);
        const std::string path = folder.file(coding[1] + ".avi");
        if (!made_by_ffmpeg({ test_source(), { "-f", "lavfi", "-i", "sine", "-frames:v", "100", "-t", "4" },
                                coding, { "-c:a", "pcm_s16le" } },
                path))
            GTEST_SKIP() << "no " << coding[1] << " encoder here";
        bytes b = load(path);
        const std::size_t idx1 = riff_chunk(b, "idx1");
        b.resize(idx1 + 8 + get32(b, idx1 + 4) / 2);
        save(path, b);
        expect_library_pictures(folder.root() + coding[1] + "/", path, 100, 100);
        if (HasFatalFailure())
            return;
    }
}

// An index entry stating more bytes than its chunk holds reaches into the
// chunks after it; the library reads each chunk by its own header, and so
// must we, or the decoder takes the next samples' bytes for the sample's:
// pictures go wrong, and a packed sample seems to hold a second picture.
TEST(AviFrameMap, IndexSizesLargerThanTheirChunksAreReadAsTheChunksAre)
{
    scratch_folder folder;
    const std::string h264 = folder.file("h264.avi");
    if (!made_by_ffmpeg(
            { test_source("320x240"), { "-frames:v", "100", "-c:v", "libx264", "-bf", "3", "-g", "50" } },
            h264))
        GTEST_SKIP() << "no H.264 encoder here";
    const std::string y4m = folder.file("source.y4m");
    t::write_y4m(y4m, 320, 240, 100, false);
    const std::string xvid = folder.file("xvid.avi");
    other_programs::mencoder(
        { y4m, "-ovc", "xvid", "-xvidencopts", "bitrate=800:max_bframes=2:packed", "-nosound", "-o", xvid });
    for (const std::string name : { "h264", "xvid" }) {
        SCOPED_TRACE(name);
        const std::string path = folder.file(name + ".avi");
        const auto pictures = t::reference_decode(path).size();
        const int frames = frames_of(folder.root() + name + "_whole/", path);
        bytes b = load(path);
        const auto samples = video_samples(b);
        ASSERT_GE(samples.size(), 99u);
        // Into the next chunk's header, far over many chunks, past the
        // last chunk into the index.
        for (auto [sample, more] :
            { std::pair { std::size_t(5), 100u }, { 30, 100000u }, { samples.size() - 1, 50u } })
            set32(b, samples[sample].entry + 12, samples[sample].size + more);
        save(path, b);
        expect_library_pictures(folder.root() + name + "/", path, pictures, frames);
        if (HasFatalFailure())
            return;
    }
    // The same in an OpenDML standard index, which names the stream's
    // chunks alone.
    t::avi_layout layout;
    const auto samples = t::read_avi(xvid, layout);
    layout.index = t::avi_layout::index_kind::opendml;
    layout.frames_per_riff = 50;
    const std::string odml = folder.file("odml.avi");
    t::write_avi(odml, layout, samples);
    const auto pictures = t::reference_decode(odml).size();
    bytes b = load(odml);
    int entry = 0;
    const char ix00[] = "ix00";
    for (auto at = std::search(b.begin(), b.end(), ix00, ix00 + 4); at != b.end();
         at = std::search(at + 4, b.end(), ix00, ix00 + 4)) {
        const std::size_t ix = std::size_t(at - b.begin());
        if (get32(b, ix + 8) != 0x01000002u)
            continue;
        for (std::uint32_t i = 0; i < get32(b, ix + 12); ++i, ++entry) {
            const std::size_t size = ix + 32 + 8 * i + 4;
            if (entry == 5 || entry == 60)
                set32(b, size, get32(b, size) + (entry == 5 ? 100u : 100000u));
        }
    }
    ASSERT_EQ(entry, int(samples.size()));
    save(odml, b);
    expect_library_pictures(folder.root() + "odml/", odml, pictures, int(samples.size()));
}

// An OpenDML capture that stopped in its second RIFF list: the super index
// names only the first list's index, the second's movi list is cut and has
// none. Its frames are those the library decodes (a sample the cut split
// may be left out), every one its own picture.
TEST(AviFrameMap, AnOpenDmlCaptureThatStoppedInItsSecondRiffKeepsTheFramesItHolds)
{
    scratch_folder folder;
    t::avi_layout layout;
    const auto samples = t::encoded_samples(
        width, height, 60, { "mpeg4", mmioFOURCC('X', 'V', 'I', 'D'), 12, 0, 3 }, layout);
    ASSERT_FALSE(samples.empty());
    layout.index = t::avi_layout::index_kind::opendml;
    layout.frames_per_riff = 30;
    const std::string path = folder.file("capture.avi");
    t::write_avi(path, layout, samples);
    bytes b = load(path);
    const std::size_t super_index = header_chunk(b, "indx");
    ASSERT_EQ(get32(b, super_index + 12), 2u);
    set32(b, super_index + 12, 1);
    std::fill_n(b.begin() + std::ptrdiff_t(super_index + 8 + 24 + 16), 16, std::uint8_t(0));
    const std::size_t second = 8 + ((get32(b, 4) + 1) & ~1u);
    ASSERT_TRUE(is_id(b, second + 8, "AVIX") && is_id(b, second + 20, "movi"));
    b.resize(second + 24 + get32(b, second + 16) / 2);
    save(path, b);

    const auto reference = t::reference_decode(path);
    ASSERT_GT(reference.size(), 31u);
    const int frames = frames_of(folder.root() + "open/", path);
    EXPECT_TRUE(frames == int(reference.size()) || frames == int(reference.size()) - 1)
        << frames << " frames, the library decodes " << reference.size();
    footage_reads::read_in_every_order(
        folder.root(), path, reference, std::min(frames, int(reference.size())), same_picture);
}

// ffmpeg writes a palette change before each frame of 8-bit footage whose
// palette moves with the picture: each frame takes the palette before it,
// however it is reached.
TEST(AviFrameMap, PaletteChangesColourTheFramesAfterThemInEveryOrder)
{
    scratch_folder folder;
    const std::string path = folder.file("palettes.avi");
    ASSERT_TRUE(
        made_by_ffmpeg({ test_source(),
                           { "-frames:v", "30", "-vf",
                               "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1",
                               "-c:v", "rawvideo", "-pix_fmt", "pal8" } },
            path));
    expect_library_pictures(folder.root(), path, 30, 30);
}

// Other programs tag HEVC with FourCCs of their own choosing; the codec
// library reads them, and so do we.
TEST(AviFrameMap, HevcTaggedAsOtherProgramsTagItOpens)
{
    scratch_folder folder;
    for (const char* tag : { "HEVC", "H265" }) {
        SCOPED_TRACE(tag);
        const std::string path = folder.file(std::string(tag) + ".avi");
        if (!made_by_ffmpeg({ test_source(), { "-frames:v", "30", "-c:v", "libx265", "-tag:v", tag } }, path))
            GTEST_SKIP() << "no HEVC encoder here";
        expect_library_pictures(folder.root() + tag + "/", path, 30, 30);
        if (HasFatalFailure())
            return;
    }
}

// A slice may stand behind kilobytes of supplemental information, or
// behind many units of it, with start codes or length prefixes alike:
// its header still tells where its picture is shown.
TEST(AviFrameMap, ASliceDeepInItsSampleBehindSupplementalInformationIsFound)
{
    scratch_folder folder;
    t::avi_layout layout;
    auto samples = t::encoded_samples(
        width, height, 60, { "libx264", mmioFOURCC('H', '2', '6', '4'), 12, 3, 0 }, layout);
    if (samples.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    for (t::avi_sample& s : samples) {
        const bytes sei = user_data_unit(10240, 0);
        s.data.insert(s.data.begin() + std::ptrdiff_t(first_slice(s.data, 0)), sei.begin(), sei.end());
    }
    const std::string started = folder.file("start_codes.avi");
    t::write_avi(started, layout, samples);
    expect_library_pictures(folder.root() + "start/", started, 60, 60);
    if (HasFatalFailure())
        return;

    // As copied out of MP4: units after length prefixes, the parameter sets
    // in the format block.
    const std::string mp4 = folder.file("original.mp4");
    t::encoder_settings s { "libx264", 0, 50, 3, 0 };
    s.textured = true;
    ASSERT_TRUE(t::write_with_library(mp4, "mp4", width, height, 60, s));
    const std::string copy = folder.file("copy.avi");
    other_programs::mencoder({ mp4, "-ovc", "copy", "-nosound", "-o", copy });
    samples = t::read_avi(copy, layout);
    ASSERT_GT(layout.format.size(), 45u);
    ASSERT_EQ(layout.format[40], 1) << "no avcC set-up data";
    const int prefix = (layout.format[44] & 3) + 1;
    for (t::avi_sample& sample : samples) {
        const std::size_t at = first_slice(sample.data, prefix);
        for (int i = 0; i < 40 && !sample.data.empty(); ++i) {
            const bytes sei = user_data_unit(200, prefix);
            sample.data.insert(sample.data.begin() + std::ptrdiff_t(at), sei.begin(), sei.end());
        }
    }
    const std::string prefixed = folder.file("prefixed.avi");
    t::write_avi(prefixed, layout, samples);
    expect_library_pictures(folder.root() + "prefixed/", prefixed, 60, 60);
}

// A key picture lost (its sample zeroed, or empty in the index): its frame
// shows the picture before, never black; frames that refer to it are read
// without error; every other frame shows its own picture, as the
// undamaged file's decode gives it, however it is reached.
TEST(AviFrameMap, AFrameWhoseKeyPictureIsLostShowsThePictureBeforeAndMovesNoOther)
{
    scratch_folder folder;
    const std::string original = folder.file("original.avi");
    if (!made_by_ffmpeg({ test_source(),
                            { "-frames:v", "300", "-c:v", "libx264", "-g", "50", "-bf", "3", "-x264-params",
                                "scenecut=0" } },
            original))
        GTEST_SKIP() << "no H.264 encoder here";
    t::avi_layout layout;
    const auto samples = t::read_avi(original, layout);
    const std::string sound = folder.file("sound.avi");
    t::write_avi(sound, layout, samples);
    const auto reference = t::reference_decode(sound);
    ASSERT_EQ(reference.size(), 300u);
    // The third key sample: the instantaneous refresh of frame 100.
    std::size_t lost = 0;
    for (int keys = 0; lost < samples.size(); ++lost)
        if (samples[lost].key && ++keys == 3)
            break;
    ASSERT_LT(lost, samples.size());
    for (const char* damage : { "zeroed", "emptied" }) {
        SCOPED_TRACE(damage);
        auto damaged = samples;
        if (damage == std::string("zeroed"))
            std::fill(damaged[lost].data.begin(), damaged[lost].data.end(), std::uint8_t(0));
        else
            damaged[lost].data.clear();
        const std::string path = folder.file(std::string(damage) + ".avi");
        t::write_avi(path, layout, damaged);
        ASSERT_EQ(frames_of(folder.root() + damage + "/open/", path), 300);
        footage_reads::read_in_every_order(folder.root() + damage + "/", path, reference, 300, [](int f) {
            return f < 100 ? f : f == 100 ? 99 : f < 150 ? -1 : f;
        });
        if (HasFatalFailure())
            return;
    }
}

// ffmpeg's muxer writes an empty sample for each frame missing from its
// input, at the frame's decoding time, among pictures stored out of
// display order. In the source's time the missing frames show the one
// before them and every other frame its own.
TEST(AviFrameMap, EmptySamplesAtTheirDecodingTimeShowThePictureBeforeTheirFrame)
{
    scratch_folder folder;
    const std::vector<std::string> codings[] = {
        { "-c:v", "libx264", "-g", "50", "-bf", "3" },
        { "-c:v", "mpeg4", "-bf", "2" },
    };
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding[1]);
        const std::string path = folder.file(coding[1] + ".avi");
        if (!made_by_ffmpeg(
                { test_source("320x240"),
                    { "-t", "4", "-vf", "select='not(between(n\\,40\\,42))'", "-fps_mode", "passthrough" },
                    coding },
                path))
            GTEST_SKIP() << "no " << coding[1] << " encoder here";
        expect_library_pictures(folder.root() + coding[1] + "/", path, 97, 100, [](int f) {
            return f < 40 ? f : f <= 42 ? 39 : f - 3;
        });
        if (HasFatalFailure())
            return;
    }
}

// An index that names one sample 100,000 times, the sample holding 31
// parameter sets of a kilobyte each before its slice, opens with as many
// frames, each the sample's picture.
TEST(AviFrameMap, AnIndexNamingOneSampleAHundredThousandTimesOpens)
{
    scratch_folder folder;
    t::avi_layout layout;
    auto samples = t::encoded_samples(
        width, height, 1, { "libx264", mmioFOURCC('H', '2', '6', '4'), 1, 0, 0 }, layout);
    if (samples.empty())
        GTEST_SKIP() << "no H.264 encoder here";
    bytes& data = samples.front().data;
    // The sequence parameter set, then zero bytes up to a kilobyte, which
    // the byte stream allows after a unit.
    const std::uint8_t start[] = { 0, 0, 1 };
    const auto end = std::search(data.begin() + 4, data.end(), start, start + 3);
    bytes unit(data.begin(), end);
    ASSERT_EQ(unit[4] & 0x1F, 7);
    unit.resize(1024, 0);
    bytes sample;
    for (int i = 0; i < 31; ++i)
        sample.insert(sample.end(), unit.begin(), unit.end());
    data.insert(data.begin(), sample.begin(), sample.end());
    const std::string path = folder.file("hostile.avi");
    t::write_avi(path, layout, samples);
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), 1u);
    cycle_index(path, 100000);

    session s(folder.root());
    lumvex::avi_reader footage(path, &s.coordinator, 10);
    ASSERT_EQ(footage.frame_count(), 100000);
    for (int f : { 0, 50000, 99999 })
        EXPECT_TRUE(cache_test::pixels(footage.frame(f, 0, true)->image) == reference[0]) << "frame " << f;
}

// Two pictures that others may refer to, named in turn 70,000 times each,
// their picture order counts half the counter's range apart: the counts
// grow past 2^31. They are shown as stored, one after the other.
TEST(AviFrameMap, PictureOrderCountsGrowingPastTheIntegerRangeAreRead)
{
    scratch_folder folder;
    t::avi_layout layout;
    layout.handler = mmioFOURCC('H', '2', '6', '4');
    layout.format = t::bitmap_format(16, 16, 24, layout.handler);
    const std::string path = folder.file("counts.avi");
    t::write_avi(path, layout,
        { { h264_intra_picture(0, 0, 60), true }, { h264_intra_picture(1, 32768, 180), true } });
    const auto reference = t::reference_decode(path);
    ASSERT_EQ(reference.size(), 2u);
    ASSERT_FALSE(reference[0] == reference[1]);
    cycle_index(path, 140000);

    session s(folder.root());
    lumvex::avi_reader footage(path, &s.coordinator, 10);
    ASSERT_EQ(footage.frame_count(), 140000);
    for (int f : { 0, 1, 2, 3, 70000, 70001, 139998, 139999 })
        EXPECT_TRUE(cache_test::pixels(footage.frame(f, 0, true)->image) == reference[std::size_t(f % 2)])
            << "frame " << f;
}

// A header list whose size other programs state a few bytes off: the
// codec library reads the file all the same, and so do we.
TEST(AviFrameMap, AHeaderListWhoseSizeIsSlightlyWrongIsRead)
{
    scratch_folder folder;
    const std::string original = folder.file("original.avi");
    ASSERT_TRUE(
        made_by_ffmpeg({ test_source(), { "-frames:v", "25", "-c:v", "mpeg4", "-bf", "2" } }, original));
    const bytes b = load(original);
    const std::size_t hdrl = riff_chunk(b, "LIST", "hdrl");
    for (int off : { 4, 8, -4 }) {
        SCOPED_TRACE(off);
        bytes patched = b;
        set32(patched, hdrl + 4, std::uint32_t(int(get32(b, hdrl + 4)) + off));
        const std::string path = folder.file("hdrl" + std::to_string(off) + ".avi");
        save(path, patched);
        expect_library_pictures(folder.root() + std::to_string(off) + "/", path, 25, 25);
        if (HasFatalFailure())
            return;
    }
}

// A stream whose samples are all empty has no picture to show: it is
// refused, and the error names the file.
TEST(AviFrameMap, AFileWhoseVideoSamplesAreAllEmptyIsRefusedNamingIt)
{
    scratch_folder folder;
    t::avi_layout layout;
    layout.handler = mmioFOURCC('X', 'V', 'I', 'D');
    layout.format = t::bitmap_format(width, height, 24, layout.handler);
    const std::string path = folder.file("empty.avi");
    t::write_avi(path, layout, std::vector<t::avi_sample>(5));
    session s(folder.root());
    try {
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        FAIL() << "opened";
    } catch (const img::avi::exception& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

// MPEG-4 whose layer header states a time resolution of 0 or 65535 (each
// picture's time then reads with another width): the file opens, though
// the library refuses its first samples, and the pictures the library
// makes of it are ours, in their order.
TEST(AviFrameMap, MpegFourWithAnOddTimeResolutionShowsThePicturesTheLibraryDecodes)
{
    scratch_folder folder;
    const std::string original = folder.file("original.avi");
    ASSERT_TRUE(made_by_ffmpeg({ test_source(), { "-frames:v", "60", "-c:v", "mpeg4" } }, original));
    for (std::uint32_t resolution : { 0u, 65535u }) {
        SCOPED_TRACE(resolution);
        bytes b = load(original);
        ASSERT_GT(set_time_resolution(b, resolution), 0);
        const std::string path = folder.file("resolution" + std::to_string(resolution) + ".avi");
        save(path, b);
        const auto reference = t::reference_decode(path);
        ASSERT_GE(reference.size(), 30u);
        expect_library_pictures_or_black(folder.root() + std::to_string(resolution) + "/", path, reference);
        if (HasFatalFailure())
            return;
    }
}

// Footage for the tests that drive the whole program, and a reader of what
// the program writes:
//
//   footage_tool write AVI TRUTH_FOLDER [FRAMES]
//       writes an uncompressed AVI (24 bits, 25 frames per second, 320 x 240)
//       of a textured disc moving over a textured background, through our
//       own AVI writer; beside it, per frame, the picture (frame_NNN.ppm) and
//       the disc's exact pixels (shape_NNN.pgm, 255 inside, 0 outside).
//   footage_tool write-reordered AVI FRAMES
//       writes MPEG-4 part 2 (320 x 240, 25 frames per second) of a moving
//       synthetic picture as other programs do by default: two
//       bidirectional pictures between the others, in open groups of 12,
//       so that samples are stored out of display order.
//   footage_tool write-y4m Y4M FRAMES
//       writes the same kind of moving picture (320 x 240, with grain) as
//       a YUV4MPEG2 file, the input other programs' encoders take.
//   footage_tool write-long-groups AVI LAST_GROUP_AVI
//       writes H.264 of 300 frames (1920 x 1080, 25 frames per second) of a
//       moving synthetic picture with grain, as cameras and encoders write
//       it: a key frame every 250 frames, three bidirectional pictures
//       between the others; beside it, the samples of its last group alone
//       (closed, so they decode to the same pictures on their own) in
//       LAST_GROUP_AVI. Prints "last-group FIRST_FRAME".
//   footage_tool frames AVI
//       prints the file's frame table: for every frame, its sample, the
//       picture it shows (its sample, place in display order and kind) and
//       why, with the stream's key frames; what a report on how a file reads
//       is checked against.
//   footage_tool check AVI
//       gives every sample to the stream's decoder in file order, each
//       picture tagged with its number, and prints where the pictures it
//       gives out disagree with the frame table: a picture given out of the
//       table's display order, one never given. Prints "agree" and exits 0
//       when none; exits 3 when it printed disagreements (1 when the file
//       cannot be read).
//   footage_tool decode AVI OUT_FOLDER
//       decodes every frame with the codec library's own demuxer and
//       decoders (the reference reader, not ours) into OUT_FOLDER/NNN.ppm and
//       prints "frames COUNT WIDTH HEIGHT".
//
// The pictures are deterministic: every run writes the same bytes.

#include "platform/tests/avi_samples.h"
#include "platform/video/avi_file.h"
#include "platform/video/avi_writer.h"
#include "platform/video/frame_table.h"
#include "platform/video/video_compressor.h"
#include "platform/video/video_decompressor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWidth = 320;
constexpr unsigned kHeight = 240;
constexpr int kRadius = 34;

// The disc's centre on frame `i`: it moves right and a little down.
void DiscCentre(int i, double& x, double& y)
{
    x = 96.0 + 5.0 * i;
    y = 104.0 + 2.0 * i;
}

bool InsideDisc(int i, unsigned x, unsigned y)
{
    double cx = 0;
    double cy = 0;
    DiscCentre(i, cx, cy);
    const double dx = double(x) + 0.5 - cx;
    const double dy = double(y) + 0.5 - cy;
    return dx * dx + dy * dy <= double(kRadius) * kRadius;
}

// A grain value in [-1, 1] from integer coordinates (a hash, so that the
// texture is the same on every machine).
double Grain(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = std::uint32_t(x) * 0x8DA6B343u ^ std::uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return double(h & 0xFFFF) / 32767.5 - 1.0;
}

// Texture of cells of 6 pixels plus fine grain: detail a motion estimate
// can lock on to.
double Texture(int x, int y, std::uint32_t seed)
{
    const int cx = x >= 0 ? x / 6 : (x - 5) / 6;
    const int cy = y >= 0 ? y / 6 : (y - 5) / 6;
    return 0.7 * Grain(cx, cy, seed) + 0.3 * Grain(x, y, seed + 1);
}

std::uint8_t Clamp(double v)
{
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// Frame `i` as RGB, top row first.
std::vector<std::uint8_t> Picture(int i)
{
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    double cx = 0;
    double cy = 0;
    DiscCentre(i, cx, cy);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
            if (InsideDisc(i, x, y)) {
                // The disc's texture moves with it.
                const double t = Texture(int(x - std::lround(cx)), int(y - std::lround(cy)), 7);
                p[0] = Clamp(225 + 25 * t);
                p[1] = Clamp(140 + 30 * t);
                p[2] = Clamp(40 + 20 * t);
            } else {
                const double t = Texture(int(x), int(y), 3);
                p[0] = Clamp(70 + 30 * t);
                p[1] = Clamp(110 + 35 * t);
                p[2] = Clamp(125 + 35 * t);
            }
        }
    return rgb;
}

bool WritePnm(const std::string& path, const char* magic, unsigned channels,
    const std::vector<std::uint8_t>& data, unsigned width, unsigned height)
{
    std::ofstream out(path, std::ios::binary);
    out << magic << "\n" << width << " " << height << "\n255\n";
    out.write(
        reinterpret_cast<const char*>(data.data()), std::streamsize(std::size_t(width) * height * channels));
    return bool(out);
}

std::string Numbered(const std::string& folder, const std::string& stem, int i, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03d", i);
    return folder + "/" + stem + name + extension;
}

int Write(const std::string& path, const std::string& truth, int frames)
{
    platform::avi_writer writer;
    platform::AVISTREAMINFO info;
    info.fccType = platform::streamtypeVIDEO;
    info.fccHandler = platform::mmioFOURCC('D', 'I', 'B', ' ');
    info.dwScale = 1;
    info.dwRate = 25;
    const std::uint32_t stride = (kWidth * 3 + 3) / 4 * 4;
    info.dwSuggestedBufferSize = stride * kHeight;
    int error = writer.open(path);
    if (error == 0)
        error = writer.create_stream(info, std::int32_t(kWidth), std::int32_t(kHeight));
    if (error == 0)
        error = writer.set_format(platform::testing::bitmap_format(
            std::int32_t(kWidth), std::int32_t(kHeight), 24, platform::BI_RGB));
    for (int i = 0; error == 0 && i < frames; ++i) {
        const std::vector<std::uint8_t> rgb = Picture(i);
        // Bottom-up BGR rows, each padded to four bytes.
        std::vector<std::uint8_t> sample(std::size_t(stride) * kHeight, 0);
        std::vector<std::uint8_t> shape(std::size_t(kWidth) * kHeight);
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = &rgb[(std::size_t(y) * kWidth + x) * 3];
                std::uint8_t* q = &sample[std::size_t(kHeight - 1 - y) * stride + x * 3];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                shape[std::size_t(y) * kWidth + x] = InsideDisc(i, x, y) ? 255 : 0;
            }
        error = writer.write(sample.data(), std::uint32_t(sample.size()), platform::AVIIF_KEYFRAME);
        if (error == 0
            && (!WritePnm(Numbered(truth, "frame_", i, ".ppm"), "P6", 3, rgb, kWidth, kHeight)
                || !WritePnm(Numbered(truth, "shape_", i, ".pgm"), "P5", 1, shape, kWidth, kHeight))) {
            std::cerr << "footage_tool: cannot write into " << truth << "\n";
            return 1;
        }
    }
    if (error == 0)
        error = writer.close();
    if (error != 0) {
        std::cerr << "footage_tool: writing " << path << " failed (error " << error << ")\n";
        return 1;
    }
    return 0;
}

int WriteReordered(const std::string& path, int frames)
{
    platform::testing::encoder_settings settings { "mpeg4", platform::mmioFOURCC('F', 'M', 'P', '4'), 12, 2,
        3 };
    settings.open_gop = true;
    platform::testing::avi_layout layout;
    const auto samples = platform::testing::encoded_samples(kWidth, kHeight, frames, settings, layout);
    if (samples.empty()) {
        std::cerr << "footage_tool: no MPEG-4 encoder\n";
        return 1;
    }
    try {
        platform::testing::write_avi(path, layout, samples);
    } catch (const std::exception& e) {
        std::cerr << "footage_tool: writing " << path << " failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int WriteY4m(const std::string& path, int frames)
{
    try {
        platform::testing::write_y4m(path, kWidth, kHeight, frames);
    } catch (const std::exception& e) {
        std::cerr << "footage_tool: writing " << path << " failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int WriteLongGroups(const std::string& path, const std::string& last_group_path)
{
    constexpr int frames = 300;
    const platform::testing::encoder_settings settings { "libx264", platform::mmioFOURCC('H', '2', '6', '4'),
        250, 3, 0, true };
    platform::testing::avi_layout layout;
    const auto samples = platform::testing::encoded_samples(1920, 1080, frames, settings, layout);
    if (samples.size() != std::size_t(frames)) {
        std::cerr << "footage_tool: no H.264 encoder\n";
        return 1;
    }
    std::size_t last_key = samples.size() - 1;
    while (last_key > 0 && !samples[last_key].key)
        --last_key;
    try {
        platform::testing::write_avi(path, layout, samples);
        platform::testing::write_avi(last_group_path, layout,
            std::vector<platform::testing::avi_sample>(
                samples.begin() + std::ptrdiff_t(last_key), samples.end()));
    } catch (const std::exception& e) {
        std::cerr << "footage_tool: writing " << path << " failed: " << e.what() << "\n";
        return 1;
    }
    std::cout << "last-group " << last_key << std::endl;
    return 0;
}

int Decode(const std::string& path, const std::string& folder)
{
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    try {
        frames = platform::testing::reference_decode(path, &width, &height);
    } catch (const std::exception& e) {
        std::cerr << "footage_tool: " << path << ": " << e.what() << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
        for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
            rgb[p * 3] = frames[i][p * 4 + 2];
            rgb[p * 3 + 1] = frames[i][p * 4 + 1];
            rgb[p * 3 + 2] = frames[i][p * 4];
        }
        if (!WritePnm(Numbered(folder, "", int(i), ".ppm"), "P6", 3, rgb, width, height)) {
            std::cerr << "footage_tool: cannot write into " << folder << "\n";
            return 1;
        }
    }
    std::cout << "frames " << frames.size() << " " << width << " " << height << std::endl;
    return 0;
}

const char* KindText(platform::picture_kind kind)
{
    switch (kind) {
    case platform::picture_kind::unread:
        return "-";
    case platform::picture_kind::intra:
        return "I";
    case platform::picture_kind::predicted:
        return "P";
    case platform::picture_kind::bidirectional:
        return "B";
    case platform::picture_kind::unreadable:
        return "?";
    }
    return "-";
}

int Frames(const std::string& path)
{
    platform::avi_file file;
    platform::frame_table table;
    try {
        file.open(path);
        table = platform::read_frame_table(file);
    } catch (const std::exception& e) {
        std::cerr << "footage_tool: " << path << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << path << ": " << table.frames() << " frames, " << table.pictures() << " pictures, handler \""
              << platform::fourcc_text(file.stream_info().fccHandler) << "\", "
              << (table.reordered() ? "shown out of stored order" : "shown in stored order")
              << (table.split() ? ", packed" : "") << (table.counted() ? ", counted as decoded" : "") << ", "
              << file.palette_changes().size() << " palette changes";
    bool dropped = false;
    for (int f = 0; f < table.frames(); ++f)
        dropped = dropped || table.reason(f) == platform::frame_reason::dropped;
    if (table.spacing() > 1)
        std::cout << ", each picture on " << table.spacing() << " frames";
    if (dropped && table.reordered())
        std::cout << ", the empty samples of dropped frames placed " << table.drop_shift()
                  << " frames after the frames dropped";
    std::cout << "\nkey frames:";
    for (std::size_t k = 0; k < table.key_frames().size(); ++k)
        std::cout << ' ' << table.key_frames()[k] << " (picture " << table.key_pictures()[k] << ')';
    std::cout << "\nframe\tsample bytes key\tpicture\tof sample\tshown\tkind\twhy\n";
    for (int f = 0; f < table.frames(); ++f) {
        const int p = table.picture_of(f);
        std::cout << f << '\t' << f << ' ' << file.sample_size(f) << ' ' << (file.is_key(f) ? "key" : "-")
                  << (file.indexed(f) ? "" : " (not in the index)") << '\t';
        if (p < 0)
            std::cout << "none\t\t\t";
        else
            std::cout << p << '\t' << table.sample_of_picture(p) << '\t' << table.display_of(p) << '\t'
                      << KindText(table.kind(p));
        std::cout << '\t' << platform::reason_text(table.reason(f)) << '\n';
    }
    return 0;
}

int Check(const std::string& path)
{
    platform::avi_file file;
    platform::frame_table table;
    std::unique_ptr<platform::video_decompressor> decoder;
    try {
        file.open(path);
        table = platform::read_frame_table(file);
        decoder = platform::video_decompressor::locate(file);
    } catch (const std::exception& e) {
        std::cerr << "footage_tool: " << path << ": " << e.what() << "\n";
        return 1;
    }
    if (!decoder) {
        std::cerr << "footage_tool: " << path << ": no decoder for the stream\n";
        return 1;
    }
    std::vector<int> given;
    int untagged = 0;
    auto take = [&] {
        while (decoder->frame_ready()) {
            const std::int64_t tag = decoder->ready_tag();
            decoder->drop_frame();
            if (tag >= 0 && tag < table.pictures())
                given.push_back(int(tag));
            else
                ++untagged;
        }
    };
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> starts;
    for (int s = 0; s < file.length(); ++s) {
        const int first = table.first_picture(s);
        const int end = table.first_picture(s + 1);
        if (file.sample_size(s) == 0 || (table.split() && end == first))
            continue;
        try {
            file.read_sample(s, bytes, platform::video_decompressor::input_padding);
        } catch (const platform::avi_error&) {
            continue;
        }
        const std::size_t size = bytes.size() - platform::video_decompressor::input_padding;
        if (first < end && table.drains_before(first)) {
            decoder->finish();
            take();
        }
        if (!table.split()) {
            decoder->decode(bytes.data(), size, end > first ? first : platform::video_decompressor::no_tag);
            take();
            continue;
        }
        platform::picture_starts(bytes.data(), size, starts);
        for (std::size_t i = 0; i < starts.size() && first + int(i) < end; ++i) {
            const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : size;
            std::vector<std::uint8_t> piece(
                bytes.begin() + std::ptrdiff_t(starts[i]), bytes.begin() + std::ptrdiff_t(to));
            piece.resize(piece.size() + platform::video_decompressor::input_padding, 0);
            decoder->decode(piece.data(), to - starts[i], first + int(i));
            take();
        }
    }
    decoder->finish();
    take();
    // Pictures shown before the first key picture are no frame's.
    const int first_key = table.key_pictures().empty() ? 0 : table.key_pictures().front();
    auto shown = [&](int p) { return table.display_of(p) >= table.display_of(first_key); };
    int disagreements = 0;
    int last = -1;
    std::vector<bool> seen(std::size_t(table.pictures()), false);
    for (int p : given) {
        seen[std::size_t(p)] = true;
        if (!shown(p))
            continue;
        if (last >= 0 && table.display_of(p) < table.display_of(last)) {
            std::cout << "picture " << p << " (sample " << table.sample_of_picture(p) << ", shown "
                      << table.display_of(p) << ") came after picture " << last << " (shown "
                      << table.display_of(last) << ")\n";
            ++disagreements;
        }
        last = p;
    }
    for (int p = 0; p < table.pictures(); ++p)
        if (!seen[std::size_t(p)] && shown(p) && table.kind(p) != platform::picture_kind::unreadable) {
            std::cout << "picture " << p << " (sample " << table.sample_of_picture(p) << ", shown "
                      << table.display_of(p) << ", " << KindText(table.kind(p)) << ") never came\n";
            ++disagreements;
        }
    if (untagged > 0)
        std::cout << untagged << " pictures came without a tag\n";
    if (disagreements == 0 && untagged == 0) {
        std::cout << "agree\n";
        return 0;
    }
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "write")
        return Write(args[1], args[2], args.size() >= 4 ? std::stoi(args[3]) : 12);
    if (args.size() == 3 && args[0] == "write-reordered")
        return WriteReordered(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "write-y4m")
        return WriteY4m(args[1], std::stoi(args[2]));
    if (args.size() == 3 && args[0] == "write-long-groups")
        return WriteLongGroups(args[1], args[2]);
    if (args.size() == 3 && args[0] == "decode")
        return Decode(args[1], args[2]);
    if (args.size() == 2 && args[0] == "frames")
        return Frames(args[1]);
    if (args.size() == 2 && args[0] == "check")
        return Check(args[1]);
    std::cerr << "usage: footage_tool write AVI TRUTH_FOLDER [FRAMES] | write-reordered AVI FRAMES"
                 " | write-y4m Y4M FRAMES | write-long-groups AVI LAST_GROUP_AVI | decode AVI OUT_FOLDER"
                 " | frames AVI | check AVI\n";
    return 2;
}

// AVI footage against the codec library decoding the same packets directly,
// in the same run: sequential decode of every frame through the footage API
// (frames arriving through the cache coordinator, read ahead by the reader
// thread) and random access to the frame in the middle of a 250-frame group,
// for 720 x 576 MPEG-4 part 2 (also with two bidirectional pictures between
// the others, in open groups of 12, which the footage shows in display
// order) and 1920 x 1080 H.264. Opening a 1.44 GiB OpenDML file of such
// MPEG-4 (whose picture headers the footage reads to learn the display
// order) beside the codec library's demuxer opening it and reading its
// streams' set-up; opening a small hostile file whose index names one
// sample of a megabyte 16,384 times; opening hostile files whose index names
// one picture over and over (100,000 times a sample holding 31 parameter
// sets of a kilobyte before its slice; 6 million times a picture, 96 MB of
// index) beside the demuxer opening them; opening a picture named a million
// times with one size and with a million sizes, beside the demuxer; opening
// 200,000 8-bit frames without palette changes and with a change before
// each, listed by idx1 or not, beside the demuxer; opening 200,000 frames
// whose second half cannot be read beside the same frames undamaged;
// stepping back over the last of 200,000 8-bit frames with a palette change
// before each beside the same frames with one palette. The files are made
// once in the temporary folder.
//
// items_per_second is frames per second; the random-access runs report the
// latency of one frame as their time. Cached frames take their buffers from
// the image block pool, which keeps the buffers of frames released by an
// earlier iteration (as a full memory cache does when it evicts); direct
// decoding reuses one buffer.

#include <benchmark/benchmark.h>

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/disc_cache.h"
#include "lumvex/cache/mem_cache.h"
#include "platform/tests/avi_reference.h"
#include "platform/tests/avi_samples.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace t = platform::testing;

constexpr int frames = 250;

struct clip {
    const char* name;
    unsigned width;
    unsigned height;
    t::encoder_settings settings;
};

// Filmed footage has grain for the codec to code; a clip without any
// decodes several times faster than real footage would.
const clip mpeg4_sd { "tavelo_bench_mpeg4_720x576_grain.avi", 720, 576,
    { "mpeg4", platform::mmioFOURCC('X', 'V', 'I', 'D'), frames, 0, 4, true } };
const clip mpeg4_sd_smooth { "tavelo_bench_mpeg4_720x576.avi", 720, 576,
    { "mpeg4", platform::mmioFOURCC('X', 'V', 'I', 'D'), frames, 0, 3, false } };
const clip h264_hd { "tavelo_bench_h264_1920x1080_grain.avi", 1920, 1080,
    { "libx264", platform::mmioFOURCC('H', '2', '6', '4'), frames, 0, 0, true } };

t::encoder_settings bidirectional(platform::FOURCC code)
{
    t::encoder_settings s { "mpeg4", code, 12, 2, 4, true };
    s.open_gop = true;
    return s;
}
const clip mpeg4_sd_b { "tavelo_bench_mpeg4_720x576_grain_b.avi", 720, 576,
    bidirectional(platform::mmioFOURCC('F', 'M', 'P', '4')) };

// The file `name` in the temporary folder, which `make` writes (to the path
// it is given) the first time; empty when `make` cannot (an encoder is
// missing).
template <class Make> std::string made_once(const std::string& name, Make make)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    if (std::filesystem::exists(path))
        return path;
    if (!make(path + ".part"))
        return {};
    std::filesystem::rename(path + ".part", path);
    return path;
}

std::string make(const clip& c)
{
    return made_once(c.name, [&](const std::string& path) {
        t::avi_layout layout;
        auto samples = t::encoded_samples(c.width, c.height, frames, c.settings, layout);
        if (samples.empty())
            return false;
        t::write_avi(path, layout, samples);
        return true;
    });
}

// A fresh cache (memory only, or memory and disc) and footage per run, so
// that no frame is found from an earlier one.
struct footage_run {
    footage_run(const std::string& path, bool disc, std::uint32_t quota = 0xC0000000u)
        : memory(quota)
    {
        if (disc) {
            root = (std::filesystem::temp_directory_path() / "tavelo_bench_disc_cache").string() + "/";
            std::filesystem::remove_all(root);
            disc_level = std::make_unique<lumvex::disc_cache>(root, 64ull << 30, &deserializer);
        }
        coordinator = std::make_unique<lumvex::coordinator>(&memory, disc_level.get());
        footage = std::make_unique<lumvex::avi_reader>(path, coordinator.get(), 10);
    }
    ~footage_run()
    {
        footage.reset();
        coordinator.reset();
        disc_level.reset();
        if (!root.empty())
            std::filesystem::remove_all(root);
    }

    lumvex::mem_cache memory;
    lumvex::avi_frame_id_deserializer deserializer;
    std::string root;
    std::unique_ptr<lumvex::disc_cache> disc_level;
    std::unique_ptr<lumvex::coordinator> coordinator;
    std::unique_ptr<lumvex::avi_reader> footage;
};

// Whether the file a benchmark needs was made; the benchmark is marked as
// skipped when not (its encoder is missing).
bool made(benchmark::State& state, const std::string& path)
{
    if (path.empty())
        state.SkipWithError("encoder missing");
    return !path.empty();
}

// The clip's file, made once; empty, with the benchmark marked as skipped,
// when the encoder is missing.
std::string clip_file(benchmark::State& state, const clip& c)
{
    std::string path = make(c);
    made(state, path);
    return path;
}

// Times `read` on footage opened afresh for each iteration; the opening
// (with its key-frame inspection) and the closing stay out of the time.
template <class Read>
void time_fresh_footage(
    benchmark::State& state, const std::string& path, bool disc, std::uint32_t quota, Read read)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<footage_run>(path, disc, quota);
        run->footage->all_key_frames();
        state.ResumeTiming();
        read(*run->footage);
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}

void footage_sequential(benchmark::State& state, const clip& c, bool disc, std::uint32_t quota = 0xC0000000u)
{
    const std::string path = clip_file(state, c);
    if (path.empty())
        return;
    time_fresh_footage(state, path, disc, quota, [](lumvex::avi_reader& footage) {
        for (int f = 0; f < frames; ++f)
            benchmark::DoNotOptimize(footage.frame(f, lumvex::frame_request::after, true));
    });
    state.SetItemsProcessed(state.iterations() * frames);
}

void direct_sequential(benchmark::State& state, const clip& c)
{
    const std::string path = clip_file(state, c);
    if (path.empty())
        return;
    t::direct_decoder decoder(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode_all());
    state.SetItemsProcessed(state.iterations() * frames);
}

void footage_random(benchmark::State& state, const clip& c)
{
    const std::string path = clip_file(state, c);
    if (path.empty())
        return;
    time_fresh_footage(state, path, false, 0xC0000000u,
        [](lumvex::avi_reader& footage) { benchmark::DoNotOptimize(footage.frame(frames / 2, 0, true)); });
}

void direct_random(benchmark::State& state, const clip& c)
{
    const std::string path = clip_file(state, c);
    if (path.empty())
        return;
    t::direct_decoder decoder(path);
    for (auto _ : state)
        decoder.decode_frame(frames / 2);
}

// A file of 1.44 GiB: the samples of the bidirectional clip over and over,
// in RIFF lists of 1,000 frames with an OpenDML index; made once.
std::string large_file()
{
    return made_once("tavelo_bench_mpeg4_b_1440MiB.avi", [](const std::string& part) {
        t::avi_layout layout;
        const auto group = t::encoded_samples(720, 576, frames, mpeg4_sd_b.settings, layout);
        if (group.empty())
            return false;
        std::vector<t::avi_sample> samples;
        std::uint64_t bytes = 0;
        while (bytes < (1440ull << 20))
            for (const auto& sample : group) {
                samples.push_back(sample);
                bytes += sample.data.size();
            }
        layout.index = t::avi_layout::index_kind::opendml;
        layout.frames_per_riff = 1000;
        t::write_avi(part, layout, samples);
        return true;
    });
}

// Opening until the first frame can be asked for: the footage with its
// display order and key-frame inspection (the file's pages cached after the
// first run, as when a project is opened again).
void time_footage_open(benchmark::State& state, const std::string& path)
{
    if (!made(state, path))
        return;
    lumvex::mem_cache memory(64u << 20);
    lumvex::coordinator coordinator(&memory, nullptr);
    int length = 0;
    for (auto _ : state) {
        lumvex::avi_reader footage(path, &coordinator, 10);
        benchmark::DoNotOptimize(footage.all_key_frames());
        length = footage.frame_count();
        state.PauseTiming();
        footage.close();
        state.ResumeTiming();
    }
    state.counters["frames"] = length;
}

// The codec library's demuxer opening the file and reading its streams'
// set-up, as a player does before the first frame.
void time_direct_open(benchmark::State& state, const std::string& path)
{
    if (!made(state, path))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(t::reference_open(path));
}

// Opening the file alone: index, palette changes, frame table.
void time_file_open(benchmark::State& state, const std::string& path)
{
    if (!made(state, path))
        return;
    img::avi::file file;
    for (auto _ : state) {
        file.open(path);
        benchmark::DoNotOptimize(file.length());
        file.close();
    }
}

void footage_open(benchmark::State& state)
{
    time_footage_open(state, large_file());
}

void direct_open(benchmark::State& state)
{
    const std::string path = large_file();
    if (!made(state, path))
        return;
    std::int64_t length = 0;
    for (auto _ : state)
        length = t::reference_open(path);
    state.counters["frames"] = double(length);
}

// A small hostile file: its index names one sample of a megabyte of zeros
// (no picture header in it) 16,384 times, tagged as a codec whose picture
// headers are read.
std::string repeated_sample_file(const char* codec, platform::FOURCC fourcc)
{
    return made_once(std::string("tavelo_bench_repeated_") + codec + ".avi", [&](const std::string& path) {
        t::avi_layout layout;
        layout.handler = fourcc;
        layout.format = t::bitmap_format(320, 240, 24, fourcc);
        layout.index_repeats = 16384;
        t::write_avi(path, layout, { t::avi_sample { std::vector<std::uint8_t>(1u << 20, 0), true } });
        return true;
    });
}

// Reading the file's index and picture headers: the cost per sample stays
// that of any file.
void avi_file_open_repeated_sample(benchmark::State& state, const char* codec, platform::FOURCC fourcc)
{
    const std::string path = repeated_sample_file(codec, fourcc);
    img::avi::file file;
    for (auto _ : state) {
        file.open(path);
        benchmark::DoNotOptimize(file.key_frame_before(file.length() - 1));
        file.close();
    }
}

// The footage refuses it (its first frame cannot be decoded); how long the
// user waits for that.
void footage_open_repeated_sample(benchmark::State& state, const char* codec, platform::FOURCC fourcc)
{
    const std::string path = repeated_sample_file(codec, fourcc);
    lumvex::mem_cache memory(64u << 20);
    lumvex::coordinator coordinator(&memory, nullptr);
    for (auto _ : state) {
        try {
            lumvex::avi_reader footage(path, &coordinator, 10);
            state.SkipWithError("the footage opened");
        } catch (const img::avi::exception&) {
        }
    }
}

void direct_open_repeated_sample(benchmark::State& state, const char* codec, platform::FOURCC fourcc)
{
    time_direct_open(state, repeated_sample_file(codec, fourcc));
}

// One picture of the codec's, as a hostile index names it over and over:
// H.264 with `parameter_sets` units of a kilobyte (its sequence parameter
// set padded with the zeros a byte stream may carry) ahead of the rest.
// Writes the picture with that many parameter sets ahead of it, named that
// many times; false when it holds no sequence parameter set to repeat.
bool write_hostile(const std::string& path, t::avi_layout& layout, std::vector<t::avi_sample>& samples,
    int repeats, int parameter_sets)
{
    std::vector<std::uint8_t>& data = samples.front().data;
    if (parameter_sets > 0) {
        // The sequence parameter set: from its start code to the next.
        const std::uint8_t code[] = { 0, 0, 1 };
        auto at = std::search(data.begin(), data.end(), code, code + 3);
        while (at != data.end() && (at[3] & 0x1F) != 7)
            at = std::search(at + 3, data.end(), code, code + 3);
        if (at == data.end())
            return false;
        const auto end = std::search(at + 3, data.end(), code, code + 3);
        std::vector<std::uint8_t> unit(at, end);
        unit.insert(unit.begin(), 0);
        unit.resize(1024, 0);
        std::vector<std::uint8_t> padded;
        for (int i = 0; i < parameter_sets; ++i)
            padded.insert(padded.end(), unit.begin(), unit.end());
        data.insert(data.begin(), padded.begin(), padded.end());
    }
    samples.front().key = true;
    layout.index_repeats = repeats;
    t::write_avi(path, layout, samples);
    return true;
}

std::string hostile_file(
    const char* name, const char* encoder, platform::FOURCC fourcc, int repeats, int parameter_sets)
{
    return made_once(name, [&](const std::string& path) {
        t::avi_layout layout;
        auto samples = t::encoded_samples(320, 240, 1, { encoder, fourcc, 1, 0, 3, true }, layout);
        return !samples.empty() && write_hostile(path, layout, samples, repeats, parameter_sets);
    });
}

struct hostile {
    const char* name;
    const char* encoder;
    platform::FOURCC fourcc;
    int repeats;
    int parameter_sets;
};

const hostile parameter_sets { "tavelo_bench_hostile_parameter_sets.avi", "libx264",
    platform::mmioFOURCC('H', '2', '6', '4'), 100000, 31 };
const hostile six_million_h264 { "tavelo_bench_hostile_6m_h264.avi", "libx264",
    platform::mmioFOURCC('H', '2', '6', '4'), 6000000, 0 };
const hostile six_million_mpeg4 { "tavelo_bench_hostile_6m_mpeg4.avi", "mpeg4",
    platform::mmioFOURCC('X', 'V', 'I', 'D'), 6000000, 0 };

// Opening the footage until its first frame can be shown.
void footage_open_hostile(benchmark::State& state, const hostile& h)
{
    time_footage_open(state, hostile_file(h.name, h.encoder, h.fourcc, h.repeats, h.parameter_sets));
}

void direct_open_hostile(benchmark::State& state, const hostile& h)
{
    time_direct_open(state, hostile_file(h.name, h.encoder, h.fourcc, h.repeats, h.parameter_sets));
}

// 200,000 frames of 64 x 48 MPEG-4 with two bidirectional pictures between
// the others; in the damaged file the index cuts the second half's samples
// to one byte, a run of 100,000 pictures that cannot be read. Made once.
std::string long_run_file(bool damaged)
{
    return made_once(damaged ? "tavelo_bench_mpeg4_200k_damaged.avi" : "tavelo_bench_mpeg4_200k.avi",
        [&](const std::string& path) {
            constexpr int count = 200000;
            t::avi_layout layout;
            auto samples = t::encoded_samples(
                64, 48, count, { "mpeg4", platform::mmioFOURCC('X', 'V', 'I', 'D'), 250, 2, 3 }, layout);
            if (samples.empty())
                return false;
            if (damaged)
                for (std::size_t s = count / 2; s < samples.size(); ++s)
                    samples[s].data.resize(1);
            t::write_avi(path, layout, samples);
            return true;
        });
}

// Opening costs the same per sample whatever is damaged.
void footage_open_long_run(benchmark::State& state, bool damaged)
{
    time_footage_open(state, long_run_file(damaged));
}

void direct_open_long_run(benchmark::State& state, bool damaged)
{
    time_direct_open(state, long_run_file(damaged));
}

// 200,000 frames of 16 x 8 8-bit pictures with a palette change before each
// but the first, listed by idx1 or not, and the same pictures without the
// changes; made once.
enum class palettes { fixed, listed, unlisted };

std::string palette_file(palettes kind)
{
    const char* names[] = { "tavelo_bench_palette_200k_fixed.avi", "tavelo_bench_palette_200k.avi",
        "tavelo_bench_palette_200k_unlisted.avi" };
    return made_once(names[int(kind)], [&](const std::string& path) {
        t::avi_layout layout;
        auto samples = t::palette_changing_samples(16, 8, 200000, layout);
        if (kind == palettes::fixed)
            for (auto& sample : samples)
                sample.palette_change.clear();
        layout.lists_palette_changes = kind != palettes::unlisted;
        t::write_avi(path, layout, samples);
        return true;
    });
}

// Opening the file alone (index, palette changes, frame table): changes
// idx1 does not list are looked for only where it leaves room between its
// chunks, so that a file without changes costs nothing more.
void avi_file_open_palettes(benchmark::State& state, palettes kind)
{
    time_file_open(state, palette_file(kind));
}

void direct_open_palettes(benchmark::State& state, palettes kind)
{
    time_direct_open(state, palette_file(kind));
}

// One H.264 picture named a million times by idx1, with one size and with
// a million sizes (each ending in the sample's padding of zero bytes, which
// the byte stream allows): its bytes are read once either way, so that both
// open alike.
std::string million_namings_file(bool sizes)
{
    return made_once(sizes ? "tavelo_bench_million_sizes.avi" : "tavelo_bench_million_namings.avi",
        [&](const std::string& path) {
            constexpr int entries = 1000000;
            t::avi_layout layout;
            auto samples = t::encoded_samples(
                176, 144, 1, { "libx264", platform::mmioFOURCC('H', '2', '6', '4'), 1, 0, 0 }, layout);
            if (samples.empty())
                return false;
            samples.front().data.resize(samples.front().data.size() + entries, 0);
            layout.index_repeats = entries;
            layout.repeat_shrink = sizes ? 1 : 0;
            t::write_avi(path, layout, samples);
            return true;
        });
}

void avi_file_open_million_namings(benchmark::State& state, bool sizes)
{
    time_file_open(state, million_namings_file(sizes));
}

void direct_open_million_namings(benchmark::State& state, bool sizes)
{
    time_direct_open(state, million_namings_file(sizes));
}

// Stepping back through the last 1, 100 or 1,000 frames of footage just
// opened, one read each: every step restarts at its own frame and finds the
// palette in effect there again. The first step passes every change before
// it once; the file without changes is the reference for the steps after.
void footage_backward_palettes(benchmark::State& state, bool changes)
{
    const std::string path = palette_file(changes ? palettes::listed : palettes::fixed);
    const int steps = int(state.range(0));
    time_fresh_footage(state, path, false, 0xC0000000u, [steps](lumvex::avi_reader& footage) {
        const int last = footage.frame_count() - 1;
        for (int f = last; f > last - steps; --f)
            benchmark::DoNotOptimize(footage.frame(f, 0, true));
    });
    state.SetItemsProcessed(state.iterations() * steps);
}

BENCHMARK_CAPTURE(direct_sequential, mpeg4_720x576, mpeg4_sd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(footage_sequential, mpeg4_720x576_memory, mpeg4_sd, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_sequential, mpeg4_720x576_smooth, mpeg4_sd_smooth)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_sequential, mpeg4_720x576_smooth_memory, mpeg4_sd_smooth, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_sequential, mpeg4_720x576_memory_and_disc, mpeg4_sd, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(direct_random, mpeg4_720x576_mid_gop, mpeg4_sd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_random, mpeg4_720x576_mid_gop, mpeg4_sd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_sequential, mpeg4_720x576_b_frames, mpeg4_sd_b)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_sequential, mpeg4_720x576_b_frames_memory, mpeg4_sd_b, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_random, mpeg4_720x576_b_frames_mid_gop, mpeg4_sd_b)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_random, mpeg4_720x576_b_frames_mid_gop, mpeg4_sd_b)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(direct_open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(footage_open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(direct_open_repeated_sample, xvid, "xvid", platform::mmioFOURCC('X', 'V', 'I', 'D'))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_repeated_sample, xvid, "xvid", platform::mmioFOURCC('X', 'V', 'I', 'D'))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_repeated_sample, xvid, "xvid", platform::mmioFOURCC('X', 'V', 'I', 'D'))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_repeated_sample, h264, "h264", platform::mmioFOURCC('H', '2', '6', '4'))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_repeated_sample, h264, "h264", platform::mmioFOURCC('H', '2', '6', '4'))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_hostile, parameter_sets, parameter_sets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_hostile, parameter_sets, parameter_sets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_hostile, six_million_h264, six_million_h264)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_hostile, six_million_h264, six_million_h264)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_hostile, six_million_mpeg4, six_million_mpeg4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_hostile, six_million_mpeg4, six_million_mpeg4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_million_namings, one_size, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_million_namings, one_size, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_million_namings, a_million_sizes, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_million_namings, a_million_sizes, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_palettes, fixed_palette_200k_frames, palettes::fixed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_palettes, fixed_palette_200k_frames, palettes::fixed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_palettes, changes_listed_200k_frames, palettes::listed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_palettes, changes_listed_200k_frames, palettes::listed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_palettes, changes_unlisted_200k_frames, palettes::unlisted)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(avi_file_open_palettes, changes_unlisted_200k_frames, palettes::unlisted)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_open_long_run, mpeg4_200k_frames, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_long_run, mpeg4_200k_frames, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_open_long_run, mpeg4_200k_frames_half_damaged, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_sequential, h264_1920x1080, h264_hd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(footage_sequential, h264_1920x1080_memory, h264_hd, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(direct_random, h264_1920x1080_mid_gop, h264_hd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_random, h264_1920x1080_mid_gop, h264_hd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(footage_backward_palettes, fixed_palette_200k_frames, false)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(footage_backward_palettes, palette_change_before_each_of_200k_frames, true)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

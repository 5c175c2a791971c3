// The image cache: hits in the memory cache from 1 to 8 threads
// (items_per_second counts the hits of all threads together, so it grows
// with the threads while hits run side by side), puts that evict under quota
// pressure, and the disc cache's write and read back of one 720 x 576 colour
// frame with the size of its PNG.
//
// Long clips of tiny frames: 3,000, 24,000 and 100,000 frames of 16 x 16
// (8-bit, uncompressed, every frame a key frame) read in order through the
// footage, waiting for each frame as the player and the segment worker do,
// into a memory cache whose quota holds them all; and 3,000 and 12,000
// frames of MPEG-4 part 2, whose frames the footage also keeps in a disc
// cache. Beside the reference, the footage's decoder alone decoding the same
// frames in order into entries of their own. items_per_second is frames per
// second and `per_frame` the time of one frame: caches whose look-ups do
// not grow with their entries read the long clips at the rate of the short
// ones, a constant margin over the decode. The clips are made once in a
// temporary folder, removed at the end; the opening of the footage is not
// timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "lumvex/avi/avi_decoder.h"
#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/disc_cache.h"
#include "lumvex/cache/mem_cache.h"
#include "platform/tests/avi_samples.h"

namespace {

using bgra = img::BGRA<unsigned char>;

boost::shared_ptr<lumvex::item_id> frame_key(int frame)
{
    return boost::shared_ptr<lumvex::item_id>(
        new lumvex::avi_frame_id(frame, "/clips/interview.avi", 9000, true));
}

// A memory cache holding `count` frame keys with small images (a hit does
// not depend on the image's size), shared by every thread of a run.
struct filled_cache {
    explicit filled_cache(int count)
        : cache(0xFFFFFFFFu)
    {
        for (int frame = 0; frame < count; ++frame) {
            keys.push_back(frame_key(frame));
            cache.put(boost::shared_ptr<lumvex::cached_image>(
                          new lumvex::cached_image(keys.back(), img::image<bgra>(8, 8, 4))),
                lumvex::placement::back);
        }
    }
    lumvex::mem_cache cache;
    std::vector<boost::shared_ptr<lumvex::item_id>> keys;
};

filled_cache& cache_of(int count)
{
    static filled_cache small(100);
    static filled_cache large(400);
    return count == 100 ? small : large;
}

// range(0): entries in the cache. Every thread looks up all keys in its own
// shuffled order, moving each to the back as the footage does.
void BM_MemoryHit(benchmark::State& state)
{
    filled_cache& filled = cache_of(static_cast<int>(state.range(0)));
    std::vector<boost::shared_ptr<lumvex::item_id>> order = filled.keys;
    std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(state.thread_index())));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.cache.find(order[next], lumvex::placement::back));
        if (++next == order.size())
            next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryHit)->Arg(100)->Arg(400)->ThreadRange(1, 8)->UseRealTime();

// Puts of full frames into a cache whose quota holds 32 of them: from the
// 33rd on, every put evicts the oldest entry.
void BM_MemoryPutEvict(benchmark::State& state)
{
    constexpr unsigned width = 720;
    constexpr unsigned height = 576;
    constexpr std::uint32_t frame_bytes = width * 4 * height;
    lumvex::mem_cache cache(32 * frame_bytes);
    std::vector<boost::shared_ptr<lumvex::cached_image>> frames;
    for (int frame = 0; frame < 64; ++frame)
        frames.emplace_back(new lumvex::cached_image(frame_key(frame), img::image<bgra>(width, height, 4)));
    std::size_t next = 0;
    for (auto _ : state) {
        cache.put(frames[next], lumvex::placement::back);
        if (++next == frames.size())
            next = 0;
    }
    state.counters["entries"] = static_cast<double>(cache.count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryPutEvict);

// A 720 x 576 frame of smooth shading; `noise` adds that much uniform
// noise to every channel (decoded video is rarely cleaner than +-1).
img::image<bgra> video_frame(int noise)
{
    img::image<bgra> frame(720, 576, 4);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(-noise, noise);
    for (unsigned y = 0; y < frame.height; ++y) {
        bgra* row = frame.row(y);
        for (unsigned x = 0; x < frame.width; ++x) {
            auto channel = [&](unsigned base) {
                return static_cast<unsigned char>(std::clamp(static_cast<int>(base) + grain(random), 0, 255));
            };
            row[x] = bgra { channel(x * 255 / 720), channel(y * 255 / 576), channel((x + y) % 256), 255 };
        }
    }
    return frame;
}

struct scratch_root {
    scratch_root()
    {
        std::string name = (std::filesystem::temp_directory_path() / "cache_bench_XXXXXX").string();
        if (mkdtemp(name.data()) != nullptr)
            path = name;
    }
    ~scratch_root()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// range(0): noise amplitude of the frame. Each iteration writes a new frame
// (put: PNG and description) and reads it back (find); the counters give the
// two halves in milliseconds and the PNG's size.
void BM_DiscRoundTrip(benchmark::State& state)
{
    scratch_root root;
    if (root.path.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    lumvex::disc_cache cache(root.path + "/", std::uint64_t(1) << 32, nullptr);
    const img::image<bgra> frame = video_frame(static_cast<int>(state.range(0)));
    using clock = std::chrono::steady_clock;
    clock::duration writing {};
    clock::duration reading {};
    int number = 0;
    for (auto _ : state) {
        const boost::shared_ptr<lumvex::item_id> key = frame_key(number++);
        const boost::shared_ptr<lumvex::cached_image> entry(new lumvex::cached_image(key, frame));
        const clock::time_point start = clock::now();
        cache.put(entry, lumvex::placement::back);
        const clock::time_point written = clock::now();
        benchmark::DoNotOptimize(cache.find(key, lumvex::placement::back));
        reading += clock::now() - written;
        writing += written - start;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["write_ms"] = std::chrono::duration<double, std::milli>(writing).count() / runs;
    state.counters["read_ms"] = std::chrono::duration<double, std::milli>(reading).count() / runs;
    state.counters["png_bytes"] = static_cast<double>(cache.used()) / static_cast<double>(cache.count());
}
BENCHMARK(BM_DiscRoundTrip)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tiny frames' clips, made once for the run in a folder of their own:
// uncompressed (every frame a key frame) or MPEG-4 part 2 with a key frame
// every 250.
class tiny_clips {
public:
    static constexpr unsigned side = 16;

    // The clip of `frames` frames; empty when it cannot be made.
    const std::string& of(int frames, bool delta)
    {
        std::string& path = m_paths[{ frames, delta }];
        if (path.empty() && !m_root.path.empty()) {
            namespace t = platform::testing;
            t::avi_layout layout;
            const t::encoder_settings mpeg4 { "mpeg4", platform::mmioFOURCC('F', 'M', 'P', '4'), 250, 0, 4,
                false };
            const auto samples = delta ? t::encoded_samples(side, side, frames, mpeg4, layout)
                                       : t::uncompressed_samples(side, side, frames, 8, false, layout);
            if (samples.empty())
                return path;
            path = m_root.path + (delta ? "/delta_" : "/key_") + std::to_string(frames) + ".avi";
            t::write_avi(path, layout, samples);
        }
        return path;
    }
    // A disc cache folder, emptied.
    std::string fresh_disc_root() const
    {
        const std::string root = m_root.path + "/disc/";
        std::filesystem::remove_all(root);
        return root;
    }

private:
    scratch_root m_root;
    std::map<std::pair<int, bool>, std::string> m_paths;
};

tiny_clips& clips()
{
    static tiny_clips made;
    return made;
}

void report_frames(benchmark::State& state, int frames)
{
    const double read = static_cast<double>(state.iterations()) * frames;
    state.SetItemsProcessed(static_cast<std::int64_t>(read));
    state.counters["per_frame"]
        = benchmark::Counter(read, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The clips each tiny-frame benchmark reads: {frames, delta-coded}.
void tiny_clip_runs(benchmark::internal::Benchmark* runs)
{
    for (const int frames : { 3000, 24000, 100000 })
        runs->Args({ frames, 0 });
    for (const int frames : { 3000, 12000 })
        runs->Args({ frames, 1 });
    runs->Unit(benchmark::kMillisecond)->UseRealTime();
}

// range(0): frames of the clip; range(1): 1 for the delta-coded clip, whose
// frames also go to a disc cache (in the temporary folder), as they do in
// the program. Fresh caches and footage per run.
void BM_TinyFramesInOrder(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const bool delta = state.range(1) != 0;
    const std::string& path = clips().of(frames, delta);
    if (path.empty()) {
        state.SkipWithError("the clip cannot be made");
        return;
    }
    lumvex::avi_frame_id_deserializer deserializer;
    for (auto _ : state) {
        state.PauseTiming();
        auto memory = std::make_unique<lumvex::mem_cache>(1u << 30);
        std::unique_ptr<lumvex::disc_cache> disc;
        if (delta)
            disc = std::make_unique<lumvex::disc_cache>(clips().fresh_disc_root(), 1ull << 34, &deserializer);
        auto levels = std::make_unique<lumvex::coordinator>(memory.get(), disc.get());
        auto footage = std::make_unique<lumvex::avi_reader>(path, levels.get(), 10);
        footage->all_key_frames();
        state.ResumeTiming();
        for (int f = 0; f < frames; ++f)
            benchmark::DoNotOptimize(footage->frame(f, lumvex::frame_request::after, true));
        state.PauseTiming();
        footage.reset();
        levels.reset();
        disc.reset();
        memory.reset();
        state.ResumeTiming();
    }
    clips().fresh_disc_root();
    report_frames(state, frames);
}
BENCHMARK(BM_TinyFramesInOrder)->Apply(tiny_clip_runs);

// The reference: the same frames through the footage's decoder alone, each
// handed over as an entry of its own, as the reader thread makes them.
void BM_TinyFramesDecodeAlone(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::string& path = clips().of(frames, state.range(1) != 0);
    if (path.empty()) {
        state.SkipWithError("the clip cannot be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        img::avi::file file;
        file.open(path);
        img::avi::decoder decoder(file, 0);
        std::vector<boost::shared_ptr<lumvex::cached_image>> entries;
        entries.reserve(std::size_t(frames));
        state.ResumeTiming();
        for (int f = 0; f < frames; ++f) {
            decoder.seek(f);
            while (decoder.position() <= f)
                decoder.decode_next(true);
            std::shared_ptr<unsigned char> storage;
            entries.emplace_back(new lumvex::cached_image(frame_key(f), decoder.release_image(storage)));
        }
        state.PauseTiming();
        entries.clear();
        state.ResumeTiming();
    }
    report_frames(state, frames);
}
BENCHMARK(BM_TinyFramesDecodeAlone)->Apply(tiny_clip_runs);

} // namespace

BENCHMARK_MAIN();

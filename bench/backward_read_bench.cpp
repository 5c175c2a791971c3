// Reading HD H.264 footage with long groups of pictures backwards, at random
// and in order, beside the codec library decoding the whole file on one
// thread, in the same run.
//
// The clip: 300 frames of 1920 x 1080 H.264 (the codec library's encoder, a
// key frame every 250 frames, three bidirectional pictures between the
// others, grain that moves with the picture, as in filmed footage), made
// once in the temporary folder.
//
// Ours: in a process of its own per repetition (fresh memory, empty disc
// cache), the cache system with the settings a user starts with (memory
// quota a quarter of the machine's memory, at most 1 GiB; 128 MiB of disc
// cache; 10 frames of read-ahead), or with the disc quota given in the
// benchmark's name (room for every frame of the clip), footage of the file,
// and every frame asked for, waiting for each:
// - forwards: 0 to 299, reading ahead (as the player and the segment
//   worker going forwards ask);
// - backwards: 299 down to 0, reading behind (as they ask going backwards);
// - stepping back: 299 down to 0 without read-ahead (as Previous Frame asks
//   while the player is stopped);
// - random: 100 frames at places drawn with a fixed seed, without
//   read-ahead.
// Each is timed from making the cache system to the last frame. `peak_MB`
// is the peak resident memory of the process that read, `grown_MB` how far
// it rose during the read; `quota_MB` the memory cache's quota; `disc_MB`
// what the disc cache folder holds afterwards.
// Reference: the codec library's demuxer (packets read up front) and
// decoder on one thread, every frame converted to BGRA, in this process.
// items_per_second is frames per second. Run with
// --benchmark_repetitions=3 and compare the best of each.

#include <benchmark/benchmark.h>

#include "bench/process_reads.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/cache/cache_system.h"
#include "platform/tests/avi_samples.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace t = platform::testing;

constexpr int frames = 300;
constexpr int random_frames = 100;

const char* const clip_name = "tavelo_backward_h264_1920x1080_g250_b3.avi";

// The clip's file, made once; empty when the encoder is missing.
std::string clip_file()
{
    return process_reads::clip_file(clip_name, 1920, 1080, frames,
        { "libx264", platform::mmioFOURCC('H', '2', '6', '4'), 250, 3, 0, true });
}

std::string settings_home()
{
    static const std::string home = process_reads::process_folder("tavelo_backward_read_");
    return home;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class order { forwards, backwards, stepping_back, random };

// The frames asked for, in the order asked, with their request bits.
std::vector<std::pair<int, int>> reading(order o)
{
    std::vector<std::pair<int, int>> asked;
    switch (o) {
    case order::forwards:
        for (int f = 0; f < frames; ++f)
            asked.emplace_back(f, lumvex::frame_request::after);
        break;
    case order::backwards:
        for (int f = frames - 1; f >= 0; --f)
            asked.emplace_back(f, lumvex::frame_request::before);
        break;
    case order::stepping_back:
        for (int f = frames - 1; f >= 0; --f)
            asked.emplace_back(f, 0);
        break;
    case order::random: {
        std::mt19937 draw(20240611);
        std::uniform_int_distribution<int> place(0, frames - 1);
        for (int i = 0; i < random_frames; ++i)
            asked.emplace_back(place(draw), 0);
        break;
    }
    }
    return asked;
}

// One read in this process. Prints the seconds it took, the peak and growth
// of resident memory and the memory quota in MiB.
int read_child(const std::string& path, order o, std::uint64_t disc_mb)
{
    const auto asked = reading(o);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start = process_reads::status_kb("VmRSS:");
    const auto began = std::chrono::steady_clock::now();
    auto system = std::make_unique<lumvex::cache_system>();
    if (disc_mb != 0) {
        lumvex::cache_settings settings = system->settings();
        settings.disc_quota = disc_mb << 20;
        system->set_settings(settings);
    }
    auto footage = std::make_unique<lumvex::avi_reader>(
        path, &system->coordinator(), system->avi_prefetch_frames(), &system->frames());
    if (footage->frame_count() != frames)
        throw std::runtime_error("the clip has another frame count");
    for (const auto& [frame, request] : asked)
        benchmark::DoNotOptimize(footage->frame(frame, request, true));
    const double seconds = seconds_since(began);
    const double peak = static_cast<double>(process_reads::status_kb("VmHWM:")) / 1024.0;
    const double grown = peak - static_cast<double>(start) / 1024.0;
    const double quota = static_cast<double>(system->memory().quota()) / (1024.0 * 1024.0);
    footage.reset();
    system.reset();
    std::printf("%.6f %.3f %.3f %.3f\n", seconds, peak, grown, quota);
    return 0;
}

void footage_read(benchmark::State& state, order o, std::uint64_t disc_mb)
{
    const std::string path = clip_file();
    if (path.empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    // Seconds, peak, growth and quota.
    double read[4] = {};
    double disc = 0;
    if (!process_reads::time_children(state, settings_home(),
            "--read-child " + process_reads::quoted(path) + " " + std::to_string(static_cast<int>(o)) + " "
                + std::to_string(disc_mb),
            "the read in a process of its own failed", read, disc))
        return;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(reading(o).size()));
    state.counters["peak_MB"] = read[1];
    state.counters["grown_MB"] = read[2];
    state.counters["quota_MB"] = read[3];
    state.counters["disc_MB"] = disc;
}

void direct_decode(benchmark::State& state)
{
    const std::string path = clip_file();
    if (path.empty()) {
        state.SkipWithError("encoder missing");
        return;
    }
    t::direct_decoder decoder(path);
    for (auto _ : state) {
        if (decoder.decode_all() != frames)
            throw std::runtime_error("the clip has another frame count");
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(direct_decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(footage_read, forwards, order::forwards, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(footage_read, backwards, order::backwards, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(footage_read, stepping_back, order::stepping_back, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(footage_read, random_100, order::random, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(footage_read, forwards_disc_4GiB, order::forwards, 4096)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(footage_read, backwards_disc_4GiB, order::backwards, 4096)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--read-child")
        return read_child(
            argv[2], static_cast<order>(std::atoi(argv[3])), std::strtoull(argv[4], nullptr, 10));
    return process_reads::run_benchmarks(argc, argv, settings_home());
}

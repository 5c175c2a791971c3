#pragma once

// What the benchmarks that read footage through the cache system in a
// process of their own share: the clip made once in the temporary folder,
// a settings and cache folder of the process's own, the process's memory
// figures, and running the benchmark program again for one read.

#include "platform/tests/avi_samples.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace process_reads {

// The clip's file in the temporary folder, made once; empty when the
// encoder is missing.
inline std::string clip_file(const std::string& name, unsigned width, unsigned height, int frames,
    const platform::testing::encoder_settings& settings)
{
    namespace fs = std::filesystem;
    const std::string path = (fs::temp_directory_path() / name).string();
    if (!fs::exists(path)) {
        platform::testing::avi_layout layout;
        const auto samples = platform::testing::encoded_samples(width, height, frames, settings, layout);
        if (samples.empty())
            return {};
        platform::testing::write_avi(path + ".part", layout, samples);
        fs::rename(path + ".part", path);
    }
    return path;
}

// A folder of this process's own in the temporary folder, named after
// `prefix`, for settings and caches that start empty.
inline std::string process_folder(const std::string& prefix)
{
    return (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))).string();
}

// The folder the default disc cache uses under a settings home.
inline std::string disc_root(const std::string& home)
{
    return home + "/cache/Norvane/lumvex";
}

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == field) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

inline double folder_megabytes(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::uintmax_t bytes = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code size_error;
        const std::uintmax_t size = it->file_size(size_error);
        if (!size_error)
            bytes += size;
    }
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

inline std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char ch : text)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Runs this benchmark program again with the arguments and reads the four
// numbers it prints; false when it fails.
inline bool run_child(const std::string& arguments, double (&values)[4])
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FILE* child = ::popen((quoted(self) + " " + arguments).c_str(), "r");
    if (child == nullptr)
        return false;
    const int read = std::fscanf(child, "%lf %lf %lf %lf", &values[0], &values[1], &values[2], &values[3]);
    return ::pclose(child) == 0 && read == 4;
}

// Times each of the state's iterations by a run of this program with
// `arguments` in a process of its own, after emptying the disc cache under
// `home`: `read` gets the child's four numbers (the first its seconds),
// `disc_mb` what the disc cache holds after it. False (the state skipped
// with `failed`) when a run fails.
inline bool time_children(benchmark::State& state, const std::string& home, const std::string& arguments,
    const char* failed, double (&read)[4], double& disc_mb)
{
    for (auto _ : state) {
        std::filesystem::remove_all(disc_root(home));
        if (!run_child(arguments, read)) {
            state.SkipWithError(failed);
            return false;
        }
        state.SetIterationTime(read[0]);
        disc_mb = folder_megabytes(disc_root(home));
    }
    return true;
}

// Runs the benchmarks with default settings: a settings store and a cache
// folder of the program's own under `home`, empty at the start and removed
// at the end. Returns the program's exit code.
inline int run_benchmarks(int argc, char** argv, const std::string& home)
{
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}

} // namespace process_reads

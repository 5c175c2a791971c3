#pragma once

// Reading an AVI file through the footage as a user does, in a given order
// of frames, each frame compared with the codec library's own decode of
// the whole file: the orders a user meets (in order, again from the disc
// cache in a later session, at random, backwards).

#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/avi/tests/frame_pixels.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/disc_cache.h"
#include "lumvex/cache/mem_cache.h"
#include "platform/tests/avi_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace footage_reads {

// A memory cache and a disc cache in `root` behind a coordinator: one
// session's caches.
struct session {
    explicit session(const std::string& root)
        : disc(root, 1ull << 30, &deserializer)
    {
    }
    lumvex::mem_cache memory { 256u << 20 };
    lumvex::avi_frame_id_deserializer deserializer;
    lumvex::disc_cache disc;
    lumvex::coordinator coordinator { &memory, &disc };
};

// The reference picture a frame shows: the frame's own by default.
using picture_of_frame = std::function<int(int frame)>;

// Reads the frames in the order given through a footage on the session's
// caches, each compared with reference[want(frame)]; frames `want` maps to
// -1 are read but not compared. With `from_disc`, every frame of a
// delta-coded file must be in the disc cache already.
inline void read_frames(session& s, const std::string& path,
    const std::vector<std::vector<std::uint8_t>>& reference, const std::vector<int>& order, const char* how,
    const picture_of_frame& want, bool from_disc = false)
{
    lumvex::avi_reader footage(path, &s.coordinator, 10);
    if (from_disc && !footage.all_key_frames()) {
        for (int f : order)
            ASSERT_TRUE(s.disc.contains(footage.frame_id(f), lumvex::placement::keep))
                << how << " frame " << f;
    }
    for (int f : order) {
        auto frame = footage.frame(f, lumvex::frame_request::after, true);
        ASSERT_TRUE(frame) << how << " frame " << f;
        const int r = want(f);
        if (r < 0)
            continue;
        ASSERT_LT(std::size_t(r), reference.size()) << how << " frame " << f;
        const auto got = cache_test::pixels(frame->image);
        const auto& expected = reference[std::size_t(r)];
        ASSERT_EQ(got.size(), expected.size()) << how << " frame " << f;
        // The same decoder and conversion: the same pixels.
        ASSERT_TRUE(got == expected) << how << " frame " << f << " (the library's picture " << r << "): "
                                     << platform::testing::psnr(got.data(), expected.data(), got.size() / 4)
                                     << " dB";
    }
}

inline std::vector<int> in_order(int frames)
{
    std::vector<int> order(std::size_t(frames), 0);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// In order, again from the disc cache in a later session, at random and
// backwards, each in sessions of their own under `root`.
inline void read_in_every_order(const std::string& root, const std::string& path,
    const std::vector<std::vector<std::uint8_t>>& reference, int frames, const picture_of_frame& want)
{
    {
        session first(root + "disc/");
        read_frames(first, path, reference, in_order(frames), "in order", want);
    }
    if (::testing::Test::HasFatalFailure())
        return;
    {
        // A later session: frames of delta-coded files come from the disc.
        session later(root + "disc/");
        read_frames(later, path, reference, in_order(frames), "again from the disc cache", want, true);
    }
    if (::testing::Test::HasFatalFailure())
        return;
    {
        session fresh(root + "random/");
        std::vector<int> order = in_order(frames);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        read_frames(fresh, path, reference, order, "at random", want);
    }
    if (::testing::Test::HasFatalFailure())
        return;
    {
        session fresh(root + "backwards/");
        std::vector<int> order = in_order(frames);
        std::reverse(order.begin(), order.end());
        read_frames(fresh, path, reference, order, "backwards", want);
    }
}

// Opens the file, which must hold `frames` frames, then reads them in every
// order as `want` maps them to the reference's pictures, under `root`.
inline void expect_frames(const std::string& root, const std::string& path,
    const std::vector<std::vector<std::uint8_t>>& reference, int frames, const picture_of_frame& want)
{
    {
        session s(root + "open/");
        lumvex::avi_reader footage(path, &s.coordinator, 10);
        ASSERT_EQ(footage.frame_count(), frames);
    }
    read_in_every_order(root, path, reference, frames, want);
}

// The same of a file whose every frame shows its own picture of the
// library's decode.
inline void expect_library_frames(const std::string& root, const std::string& path)
{
    const auto reference = platform::testing::reference_decode(path);
    ASSERT_FALSE(reference.empty());
    expect_frames(root, path, reference, int(reference.size()), [](int f) { return f; });
}

} // namespace footage_reads

#pragma once

// AVI files as bytes, for tests that damage, retag or rearrange files other
// programs wrote as unfinished or odd files have them: loading and saving,
// little-endian fields, the chunks of a RIFF file and the index entries of
// the video samples.

#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace avi_bytes {

using bytes = std::vector<std::uint8_t>;

// The test source of ffmpeg's at this size and 25 frames per second.
inline std::vector<std::string> test_source(const char* size = "176x144")
{
    return { "-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=25" };
}

// Runs ffmpeg with the parts' arguments, writing `output`; false when it
// lacks the encoder they name.
inline bool made_by_ffmpeg(const std::vector<std::vector<std::string>>& parts, const std::string& output)
{
    std::vector<std::string> arguments;
    for (const auto& part : parts)
        arguments.insert(arguments.end(), part.begin(), part.end());
    arguments.push_back(output);
    try {
        other_programs::ffmpeg(arguments);
        return true;
    } catch (const other_programs::missing_encoder&) {
        return false;
    }
}

inline bytes load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void save(const std::string& path, const bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::uint32_t get32(const bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
        | std::uint32_t(b[at + 3]) << 24;
}

inline void set32(bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

inline bool is_id(const bytes& b, std::size_t at, const char* id)
{
    return at + 4 <= b.size() && std::equal(id, id + 4, b.begin() + std::ptrdiff_t(at));
}

inline void set_id(bytes& b, std::size_t at, const char* id)
{
    std::copy(id, id + 4, b.begin() + std::ptrdiff_t(at));
}

// Where a chunk's header begins, its id, and the size its header states.
struct chunk {
    std::size_t at;
    std::string id;
    std::uint32_t size;
};

// The chunks from `at` to `end`, one after another by their stated sizes.
inline std::vector<chunk> chunks(const bytes& b, std::size_t at, std::size_t end)
{
    std::vector<chunk> out;
    for (; at + 8 <= end; at += 8 + ((std::size_t(get32(b, at + 4)) + 1) & ~std::size_t(1)))
        out.push_back({ at, std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 4)),
            get32(b, at + 4) });
    return out;
}

// Where the first occurrence of `id` lies, at or after `from`; fails the
// test when there is none.
inline std::size_t find_id(const bytes& b, const char* id, std::size_t from = 0)
{
    const auto found = std::search(b.begin() + std::ptrdiff_t(from), b.end(), id, id + 4);
    EXPECT_TRUE(found != b.end()) << "no " << id;
    return std::size_t(found - b.begin());
}

// The header of the first list of `type` at or after `from` (its "LIST").
inline std::size_t list_at(const bytes& b, const char* type, std::size_t from = 0)
{
    return find_id(b, type, from) - 8;
}

// Where the first RIFF list's top-level chunk `id` (a list of `type`)
// begins; fails the test when there is none.
inline std::size_t riff_chunk(const bytes& b, const char* id, const char* type = nullptr)
{
    for (std::size_t at = 12; at + 12 <= b.size(); at += 8 + ((get32(b, at + 4) + 1) & ~1u))
        if (is_id(b, at, id) && (type == nullptr || is_id(b, at + 8, type)))
            return at;
    ADD_FAILURE() << "no " << id << " chunk";
    return b.size();
}

// Where the chunk `id` lies within the header list; fails the test when
// there is none.
inline std::size_t header_chunk(const bytes& b, const char* id)
{
    const std::size_t hdrl = riff_chunk(b, "LIST", "hdrl");
    const auto end = b.begin() + std::ptrdiff_t(hdrl + 8 + get32(b, hdrl + 4));
    const auto found = std::search(b.begin() + std::ptrdiff_t(hdrl), end, id, id + 4);
    EXPECT_TRUE(found != end) << "no " << id << " chunk";
    return std::size_t(found - b.begin());
}

// A video sample as idx1 names it: where its entry lies, and where its
// bytes begin in the file.
struct indexed_sample {
    std::size_t entry;
    std::size_t data;
    std::uint32_t size;
    bool key;
};

// The video samples of a file whose idx1 counts offsets from its movi list,
// as the codec library's muxer writes them.
inline std::vector<indexed_sample> video_samples(const bytes& b)
{
    const std::size_t idx1 = riff_chunk(b, "idx1");
    const std::size_t movi = riff_chunk(b, "LIST", "movi") + 8;
    std::vector<indexed_sample> out;
    for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + get32(b, idx1 + 4); e += 16)
        if (b[e] == '0' && b[e + 1] == '0' && b[e + 2] == 'd' && (b[e + 3] == 'c' || b[e + 3] == 'b'))
            out.push_back({ e, movi + get32(b, e + 8) + 8, get32(b, e + 12), (get32(b, e + 4) & 0x10) != 0 });
    return out;
}

} // namespace avi_bytes

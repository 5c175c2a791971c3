#pragma once

// The bytes of AVI files other programs wrote, for tests that damage or
// rearrange them as unfinished or odd files have them: loading and saving,
// little-endian fields, and the chunks of a RIFF file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace riff_bytes {

using bytes = std::vector<std::uint8_t>;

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

} // namespace riff_bytes

#pragma once

// AVI files as bytes, for tests that damage, retag or rearrange files other
// programs wrote as unfinished or odd files have them: loading and saving,
// little-endian fields, the chunks of a RIFF file and the index entries of
// the video samples.

#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Takes the entries whose ids end in `kind` ("pc", say) out of idx1.
inline void drop_index_entries(bytes& b, const char* kind)
{
    const std::size_t idx1 = riff_chunk(b, "idx1");
    const std::size_t end = idx1 + 8 + get32(b, idx1 + 4);
    bytes kept;
    for (std::size_t e = idx1 + 8; e + 16 <= end; e += 16)
        if (b[e + 2] != std::uint8_t(kind[0]) || b[e + 3] != std::uint8_t(kind[1]))
            kept.insert(kept.end(), b.begin() + std::ptrdiff_t(e), b.begin() + std::ptrdiff_t(e + 16));
    b.erase(b.begin() + std::ptrdiff_t(idx1 + 8), b.begin() + std::ptrdiff_t(end));
    b.insert(b.begin() + std::ptrdiff_t(idx1 + 8), kept.begin(), kept.end());
    set32(b, idx1 + 4, std::uint32_t(kept.size()));
    set32(b, 4, std::uint32_t(b.size() - 8));
}

// Rewrites a file the codec library's muxer wrote (idx1 offsets from its
// movi list, a JUNK kept in each stream's header list for an OpenDML
// super-index) as an OpenDML file: each stream's samples in standard
// indexes of `per_index` entries, which take idx1's place at the end of the
// movi list, and a super-index in place of the JUNK, naming them in turn;
// the first stream's names them in the order of `first_namings` where it is
// given.
inline void make_opendml(bytes& b, std::size_t per_index, const std::vector<int>& first_namings = {})
{
    const std::size_t movi = riff_chunk(b, "LIST", "movi");
    const std::size_t idx1 = riff_chunk(b, "idx1");
    struct entry {
        std::uint32_t offset;
        std::uint32_t size;
        bool key;
    };
    std::vector<std::string> ids;
    std::vector<std::vector<entry>> streams;
    for (std::size_t e = idx1 + 8; e + 16 <= idx1 + 8 + get32(b, idx1 + 4); e += 16) {
        const std::string id(b.begin() + std::ptrdiff_t(e), b.begin() + std::ptrdiff_t(e + 4));
        if (id[2] == 'p' || !std::isdigit(static_cast<unsigned char>(id[0])))
            continue;
        const std::size_t n = std::size_t((id[0] - '0') * 10 + (id[1] - '0'));
        if (streams.size() <= n) {
            streams.resize(n + 1);
            ids.resize(n + 1);
        }
        ids[n] = id;
        streams[n].push_back({ get32(b, e + 8) + 8, get32(b, e + 12), (get32(b, e + 4) & 0x10) != 0 });
    }
    b.resize(idx1);
    // Each stream's standard indexes: where each begins, and how many
    // entries it holds.
    std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> made(streams.size());
    for (std::size_t n = 0; n < streams.size(); ++n)
        for (std::size_t first = 0; first < streams[n].size(); first += per_index) {
            const auto count = std::uint32_t(std::min(per_index, streams[n].size() - first));
            made[n].push_back({ b.size(), count });
            const bytes head
                = { 'i', 'x', std::uint8_t(ids[n][0]), std::uint8_t(ids[n][1]), 0, 0, 0, 0, 2, 0, 0, 1 };
            b.insert(b.end(), head.begin(), head.end());
            b.resize(b.size() + 20 + 8 * count, 0);
            const std::size_t at = made[n].back().first;
            set32(b, at + 4, 24 + 8 * count);
            set32(b, at + 12, count);
            set_id(b, at + 16, ids[n].c_str());
            set32(b, at + 20, std::uint32_t(movi + 8));
            for (std::uint32_t i = 0; i < count; ++i) {
                const entry& e = streams[n][first + i];
                set32(b, at + 32 + 8 * i, e.offset);
                set32(b, at + 36 + 8 * i, e.size | (e.key ? 0 : 0x80000000u));
            }
        }
    set32(b, movi + 4, std::uint32_t(b.size() - movi - 8));
    set32(b, 4, std::uint32_t(b.size() - 8));
    std::size_t strl = riff_chunk(b, "LIST", "hdrl");
    for (std::size_t n = 0; n < streams.size(); ++n) {
        strl = list_at(b, "strl", strl + 12);
        const std::size_t junk = find_id(b, "JUNK", strl);
        ASSERT_LT(junk, strl + 8 + get32(b, strl + 4))
            << "stream " << n << " keeps no room for a super-index";
        std::vector<int> namings = n == 0 ? first_namings : std::vector<int> {};
        if (namings.empty())
            for (std::size_t i = 0; i < made[n].size(); ++i)
                namings.push_back(int(i));
        ASSERT_LE(24 + 16 * namings.size(), get32(b, junk + 4));
        set_id(b, junk, "indx");
        std::fill_n(b.begin() + std::ptrdiff_t(junk + 8), get32(b, junk + 4), std::uint8_t(0));
        b[junk + 8] = 4;
        set32(b, junk + 12, std::uint32_t(namings.size()));
        set_id(b, junk + 16, ids[n].c_str());
        for (std::size_t i = 0; i < namings.size(); ++i) {
            const auto& [at, count] = made[n][std::size_t(namings[i])];
            set32(b, junk + 32 + 16 * i, std::uint32_t(at));
            set32(b, junk + 40 + 16 * i, 32 + 8 * count);
            set32(b, junk + 44 + 16 * i, count);
        }
    }
}

} // namespace avi_bytes

#pragma once

// Used by platform/video's own sources only: the index of one stream's
// samples, built from the OpenDML super-index and its standard indexes, the
// AVI 1.0 `idx1` chunk or, when neither is usable, the chunks of the
// "movi" lists; with the stream's palette changes and, for an index that
// names the same bytes again and again, the first naming of each.

#include "platform/video/avi_file.h"
#include "platform/video/riff_walker.h"

#include <cstdint>
#include <vector>

namespace platform::detail {

// What the index builder needs to know of the stream.
struct indexed_stream {
    // Its number, which names its chunks.
    int number = 0;
    // Its OpenDML super-index (size 0 when absent).
    riff_chunk indx;
    // A type-1 DV stream: its samples are chunks "NN__" as well.
    bool interleaved_dv = false;
    // Every sample is a key frame (uncompressed or intra-only), so that the
    // samples no index covers are key frames too.
    bool all_key = false;
    // A palettised stream (8 bits or fewer), whose palette changes the
    // "movi" lists may hold where its index lists none.
    bool palettised = false;
};

// What a chunk is to the stream.
enum class chunk_role { other, sample, palette };

// The role of a chunk of id "NNxx": one of the stream's samples ("dc",
// "db", and "__" in a type-1 DV stream) or its palette changes ("pc").
chunk_role role_of(FOURCC id, const indexed_stream& stream);

// Where a sample's bytes lie, as its index (or the chunk's own header, for
// samples no index covers) gives them.
struct sample_record {
    std::uint64_t offset;
    std::uint32_t size;
    bool key;
    // The key flag came from an index.
    bool indexed;
};

// The samples' records, kept column by column: a hostile index names
// millions of samples, and a pass over their sizes or key marks then
// touches no more memory than those take. The samples an index lists come
// before those it does not (found in the "movi" lists).
class sample_table {
public:
    std::size_t size() const { return m_sizes.size(); }
    bool empty() const { return m_sizes.empty(); }
    void reserve(std::size_t count);
    void clear();
    // A sample from an index follows only samples from an index.
    void push_back(const sample_record& s)
    {
        if (s.indexed && m_indexed == m_sizes.size())
            ++m_indexed;
        m_offsets.push_back(s.offset);
        m_sizes.push_back(s.size);
        m_keys.push_back(s.key ? 1 : 0);
    }
    void pop_back();

    sample_record operator[](std::size_t i) const
    {
        return { m_offsets[i], m_sizes[i], m_keys[i] != 0, i < m_indexed };
    }
    std::uint64_t offset(std::size_t i) const { return m_offsets[i]; }
    std::uint32_t bytes(std::size_t i) const { return m_sizes[i]; }
    bool key(std::size_t i) const { return m_keys[i] != 0; }
    bool indexed(std::size_t i) const { return i < m_indexed; }
    void set_bytes(std::size_t i, std::uint32_t size) { m_sizes[i] = size; }
    void set_key(std::size_t i) { m_keys[i] = 1; }
    const std::vector<std::uint64_t>& offsets() const { return m_offsets; }
    const std::vector<std::uint32_t>& sizes() const { return m_sizes; }
    // 1 where the sample is key, 0 where it is not.
    const std::vector<std::uint8_t>& keys() const { return m_keys; }

private:
    std::vector<std::uint64_t> m_offsets;
    std::vector<std::uint32_t> m_sizes;
    std::vector<std::uint8_t> m_keys;
    // How many samples, from the first on, come from an index.
    std::size_t m_indexed = 0;
};

struct sample_index {
    sample_table samples;
    // The first naming of every sample; empty when the samples' offsets
    // grow, so that every sample is its own first naming.
    std::vector<int> first_naming;
    std::vector<avi_file::palette_change> palette_changes;
    avi_file::index_source source = avi_file::index_source::none;
    // The stream the samples are of: what their chunks' ids are.
    indexed_stream stream;
};

// Builds the stream's index. Samples whose bytes lie past the end of a cut
// file are dropped from the end of an index; at least the first sample is
// a key frame.
sample_index build_sample_index(
    const riff_reader& reader, const riff_layout& layout, const indexed_stream& stream);

} // namespace platform::detail

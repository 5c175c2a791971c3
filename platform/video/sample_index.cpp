#include "platform/video/sample_index.h"

#include <algorithm>
#include <bit>

namespace platform::detail {

namespace {

constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;
constexpr std::uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr std::uint8_t AVI_INDEX_OF_CHUNKS = 0x01;

// Standard index chunks larger than this are refused (a 4-byte count of
// 8-byte entries, far more than any writer puts in one chunk).
constexpr std::uint64_t max_index_chunk = 64u << 20;
// Palette changes kept per file (16 MiB of places): a change per frame of
// hours of video, while a file of millions of tiny change chunks stays
// bounded.
constexpr std::size_t max_palette_changes = std::size_t(1) << 20;
// idx1 entries read at once, so that a large index costs no copy of itself.
constexpr std::uint64_t idx1_block = 4096;
constexpr std::uint64_t no_limit = ~std::uint64_t(0);

std::uint64_t mix64(std::uint64_t h)
{
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

class index_builder {
public:
    index_builder(const riff_reader& reader, const riff_layout& layout, const indexed_stream& stream)
        : m_reader(reader)
        , m_layout(layout)
        , m_stream(stream)
    {
    }

    sample_index build()
    {
        auto& samples = m_index.samples;
        auto reset = [&] {
            samples.clear();
            m_index.palette_changes.clear();
        };
        avi_file::index_source source = avi_file::index_source::scan;
        if (m_stream.indx.size > 0 && read_super_index())
            source = avi_file::index_source::super_index;
        else if (reset(), m_layout.idx1.size > 0 && read_idx1())
            source = avi_file::index_source::idx1;
        else
            reset();
        if (source != avi_file::index_source::scan) {
            // Entries whose bytes lie past the end of a cut file are dropped
            // from the end of the index; what remains decodes.
            while (!samples.empty() && samples.back().offset + samples.back().size > m_reader.file_size())
                samples.pop_back();
            if (samples.empty()) {
                reset();
                source = avi_file::index_source::scan;
            }
        }
        if (source == avi_file::index_source::scan) {
            walk_movi(0, no_limit, true);
        } else {
            // A writer that stopped (a crash, a full disc) leaves an index
            // that names only its first chunks; as the codec library's
            // demuxer does, the chunks past the last one it names are read
            // from the "movi" lists, including later RIFF lists it never
            // reached. A complete index costs a few chunk headers here.
            const std::uint64_t from = indexed_end();
            // An OpenDML index lists no palette changes: a palettised
            // stream's are found in the lists.
            if (source == avi_file::index_source::super_index && m_stream.palettised) {
                walk_movi(0, from, false);
                number_palette_changes();
            }
            walk_movi(from, no_limit, true);
        }
        m_index.source = source;
        if (!samples.empty()
            && std::none_of(samples.begin(), samples.end(), [](const sample_entry& s) { return s.key; }))
            samples.front().key = true;
        m_index.keys.reserve(static_cast<std::size_t>(
            std::count_if(samples.begin(), samples.end(), [](const sample_entry& s) { return s.key; })));
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].key)
                m_index.keys.push_back(static_cast<int>(i));
        link_repeated_namings();
        return std::move(m_index);
    }

private:
    enum class chunk_kind { other, sample, palette };

    // What a chunk id of the form "NNxx" is to our stream: a sample ("dc",
    // "db", and "__" in a type-1 DV stream) or a palette change ("pc").
    chunk_kind kind_of(FOURCC id) const
    {
        if (chunk_stream(id) != m_stream.number)
            return chunk_kind::other;
        char t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
        if (t[2] == 'd' && (t[3] == 'c' || t[3] == 'b'))
            return chunk_kind::sample;
        if (m_stream.interleaved_dv && t[2] == '_' && t[3] == '_')
            return chunk_kind::sample;
        if (t[2] == 'p' && t[3] == 'c')
            return chunk_kind::palette;
        return chunk_kind::other;
    }

    // Entries of a standard index, checked against its chunk and the file.
    // Only the header and the entries in use are read, and the entries of
    // all indexes together stay within what the file can hold, so that a
    // super-index naming one chunk over and over costs no more than the
    // file's size.
    bool read_standard_index(const riff_chunk& c)
    {
        if (c.size < 24 || c.size > max_index_chunk)
            return false;
        std::uint8_t h[24];
        if (!m_reader.read(c.data, h, sizeof h))
            return false;
        if (get16(h) != 2 || h[2] != 0 || h[3] != AVI_INDEX_OF_CHUNKS)
            return false;
        const std::uint64_t count = get32(h + 4);
        const std::uint64_t base = get64(h + 12);
        const std::uint64_t file_size = m_reader.file_size();
        auto& samples = m_index.samples;
        if (count > (c.size - 24) / 8 || samples.size() + count > file_size / 8 || base > file_size)
            return false;
        std::vector<std::uint8_t> entries(count * 8);
        if (!m_reader.read(c.data + 24, entries.data(), entries.size()))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + 8 * i;
            const std::uint32_t size = get32(e + 4);
            const std::uint64_t data = base + get32(e);
            if (data > file_size)
                return false;
            // This index names only the stream's chunks: the next one
            // bounds the one before, though others may stand between.
            if (i > 0 && data > samples.back().offset)
                fit_to_chunk(samples.back(), data - 8);
            samples.push_back({ data, size & 0x7FFFFFFFu, (size & 0x80000000u) == 0, true });
        }
        if (count > 0)
            fit_to_chunk(samples.back(), movi_end(samples.back().offset));
        return true;
    }

    bool read_super_index()
    {
        const riff_chunk& indx = m_stream.indx;
        if (indx.size < 24 || indx.size > max_index_chunk)
            return false;
        std::vector<std::uint8_t> bytes(indx.size);
        if (!m_reader.read(indx.data, bytes.data(), bytes.size()))
            return false;
        const std::uint8_t* h = bytes.data();
        if (h[3] == AVI_INDEX_OF_CHUNKS)
            return read_standard_index(indx);
        if (get16(h) != 4 || h[2] != 0 || h[3] != AVI_INDEX_OF_INDEXES)
            return false;
        const std::uint64_t file_size = m_reader.file_size();
        std::uint64_t count = get32(h + 4);
        // Every standard index takes at least 32 bytes of the file.
        if (count > (indx.size - 24) / 16 || count > file_size / 32)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = h + 24 + 16 * i;
            std::uint64_t at = get64(e);
            riff_chunk ix;
            if (at >= file_size || !m_reader.chunk_at(at, file_size, ix) || ix.cut)
                return false;
            if (!read_standard_index(ix))
                return false;
        }
        return !m_index.samples.empty();
    }

    // Calls `entry` for the idx1 entries in turn, a block of them read at a
    // time, until it returns false; false when a block cannot be read.
    template <class Entry> bool for_each_idx1_entry(Entry entry) const
    {
        const std::uint64_t count = m_layout.idx1.size / 16;
        std::vector<std::uint8_t> block;
        for (std::uint64_t i = 0; i < count;) {
            const std::uint64_t n = std::min<std::uint64_t>(count - i, idx1_block);
            block.resize(n * 16);
            if (!m_reader.read(m_layout.idx1.data + 16 * i, block.data(), block.size()))
                return false;
            for (std::uint64_t k = 0; k < n; ++k)
                if (!entry(block.data() + 16 * k))
                    return true;
            i += n;
        }
        return true;
    }

    bool read_idx1()
    {
        // Offsets count from the "movi" list type, or (some writers) from
        // the start of the file: the first entry with data tells which.
        std::uint64_t base = 0;
        bool based = false;
        bool seen = false;
        const bool readable = for_each_idx1_entry([&](const std::uint8_t* e) {
            if (kind_of(get32(e)) != chunk_kind::sample)
                return true;
            seen = true;
            const std::uint64_t offset = get32(e + 8);
            for (std::uint64_t candidate : { m_layout.idx1_movi, std::uint64_t(0) }) {
                std::uint8_t head[8];
                if (m_reader.read(candidate + offset, head, 8) && get32(head) == get32(e)) {
                    base = candidate;
                    based = true;
                    break;
                }
            }
            return false;
        });
        if (!readable || !seen || !based)
            return false;
        auto& samples = m_index.samples;
        // At most one sample per entry, within the file's size; memory not
        // written stays untouched.
        samples.reserve(m_layout.idx1.size / 16);
        // The last sample whose size no later chunk has bounded yet.
        std::size_t unbounded = samples.max_size();
        if (!for_each_idx1_entry([&](const std::uint8_t* e) {
                const chunk_kind kind = kind_of(get32(e));
                const std::uint64_t data = base + get32(e + 8) + 8;
                if (unbounded < samples.size() && data > samples[unbounded].offset) {
                    fit_to_chunk(samples[unbounded], data - 8);
                    unbounded = samples.max_size();
                }
                if (kind == chunk_kind::sample) {
                    samples.push_back({ data, get32(e + 12), (get32(e + 4) & AVIIF_KEYFRAME) != 0, true });
                    unbounded = samples.size() - 1;
                } else if (kind == chunk_kind::palette) {
                    add_palette_change(data, get32(e + 12), static_cast<int>(samples.size()));
                }
                return true;
            }))
            return false;
        if (unbounded < samples.size())
            fit_to_chunk(samples[unbounded], movi_end(samples[unbounded].offset));
        return !samples.empty();
    }

    // Where the chunks of the "movi" list holding `offset` end; no_limit
    // outside them.
    std::uint64_t movi_end(std::uint64_t offset) const
    {
        for (const movi_list& movi : m_layout.movi)
            if (offset > movi.begin && offset <= movi.end)
                return movi.end;
        return no_limit;
    }

    // An index entry may state a size larger than its chunk's, reaching
    // into the chunks after it, which the decoder would take for the
    // sample's own bytes; the codec library's demuxer reads the chunk's
    // header instead. Where the stated size passes `next`, the next place
    // anything is stored, the header's size stands.
    void fit_to_chunk(sample_entry& s, std::uint64_t next) const
    {
        if (next == no_limit || s.offset + s.size <= next || s.offset < 8)
            return;
        riff_chunk c;
        if (m_reader.chunk_at(s.offset - 8, m_reader.file_size(), c) && c.data == s.offset
            && kind_of(c.id) == chunk_kind::sample && c.size < s.size)
            s.size = static_cast<std::uint32_t>(c.size);
    }

    void add_palette_change(std::uint64_t data, std::uint64_t size, int sample)
    {
        auto& changes = m_index.palette_changes;
        const std::uint64_t file_size = m_reader.file_size();
        if (changes.size() >= max_palette_changes || data > file_size || size > file_size - data)
            return;
        if (!changes.empty() && changes.back().offset == data && changes.back().sample == sample)
            return;
        changes.push_back({ sample, data, static_cast<std::uint32_t>(size) });
    }

    // Where the last chunk the index names ends: past its size as its own
    // header states it, when that header is one of the stream's.
    std::uint64_t indexed_end() const
    {
        const std::uint64_t file_size = m_reader.file_size();
        std::uint64_t last = 0;
        std::uint64_t last_size = 0;
        auto consider = [&](std::uint64_t offset, std::uint64_t size) {
            if (offset <= file_size && size <= file_size - offset && offset >= last) {
                last = offset;
                last_size = size;
            }
        };
        for (const sample_entry& s : m_index.samples)
            consider(s.offset, s.size);
        for (const avi_file::palette_change& p : m_index.palette_changes)
            consider(p.offset, p.size);
        riff_chunk c;
        if (last >= 8 && m_reader.chunk_at(last - 8, file_size, c) && !c.cut
            && kind_of(c.id) != chunk_kind::other)
            return next_of(c);
        return last + last_size + (last_size & 1);
    }

    // Walks the "movi" lists from `from` to `stop`: with `add`, the
    // stream's chunks become samples; palette changes are collected either
    // way, numbered by the samples before them once `add` gives those.
    void walk_movi(std::uint64_t from, std::uint64_t stop, bool add)
    {
        auto& samples = m_index.samples;
        walk_movi_lists(m_reader, m_layout, from, stop, [&](const riff_chunk& c) {
            const chunk_kind kind = kind_of(c.id);
            if (kind == chunk_kind::sample && add)
                samples.push_back({ c.data, static_cast<std::uint32_t>(c.size),
                    m_stream.all_key || samples.empty(), false });
            else if (kind == chunk_kind::palette)
                add_palette_change(c.data, c.size, add ? static_cast<int>(samples.size()) : -1);
        });
    }

    // Numbers the palette changes found apart from the index by the
    // samples that lie before them in the file.
    void number_palette_changes()
    {
        const auto& samples = m_index.samples;
        std::vector<std::uint64_t> offsets(samples.size());
        std::transform(
            samples.begin(), samples.end(), offsets.begin(), [](const sample_entry& s) { return s.offset; });
        if (!std::is_sorted(offsets.begin(), offsets.end()))
            std::sort(offsets.begin(), offsets.end());
        for (avi_file::palette_change& p : m_index.palette_changes)
            if (p.sample < 0)
                p.sample = static_cast<int>(
                    std::lower_bound(offsets.begin(), offsets.end(), p.offset) - offsets.begin());
    }

    // Finds, for an index that names some bytes more than once, the first
    // sample with bytes that starts where each does, whatever the sizes
    // the index gives them: so that the bytes of a sample are read once
    // however often and however differently the index names them. Indexes
    // whose offsets grow need nothing; others go through a table of sample
    // numbers keyed by their offset, which grows with the distinct samples
    // only.
    void link_repeated_namings()
    {
        const auto& s = m_index.samples;
        auto& first = m_index.first_naming;
        first.clear();
        std::size_t grown = 1;
        while (grown < s.size() && s[grown].offset > s[grown - 1].offset)
            ++grown;
        if (grown >= s.size())
            return;
        first.resize(s.size());
        std::vector<int> table(std::max<std::size_t>(1024, std::bit_ceil(2 * grown)), -1);
        std::size_t used = 0;
        auto slot = [&](const std::vector<int>& t, std::uint64_t offset) {
            const std::size_t mask = t.size() - 1;
            for (std::size_t k = static_cast<std::size_t>(mix64(offset)) & mask;; k = (k + 1) & mask) {
                const int j = t[k];
                if (j < 0 || s[std::size_t(j)].offset == offset)
                    return k;
            }
        };
        for (std::size_t i = 0; i < s.size(); ++i) {
            first[i] = static_cast<int>(i);
            // A sample without bytes is read by no one.
            if (s[i].size == 0)
                continue;
            const std::size_t k = slot(table, s[i].offset);
            if (table[k] >= 0) {
                first[i] = table[k];
                continue;
            }
            table[k] = static_cast<int>(i);
            if (++used * 2 > table.size()) {
                std::vector<int> wider(table.size() * 2, -1);
                for (int j : table)
                    if (j >= 0)
                        wider[slot(wider, s[std::size_t(j)].offset)] = j;
                table.swap(wider);
            }
        }
    }

    const riff_reader& m_reader;
    const riff_layout& m_layout;
    const indexed_stream& m_stream;
    sample_index m_index;
};

} // namespace

sample_index build_sample_index(
    const riff_reader& reader, const riff_layout& layout, const indexed_stream& stream)
{
    return index_builder(reader, layout, stream).build();
}

} // namespace platform::detail

#include "platform/video/sample_index.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace platform::detail {

namespace {

constexpr std::uint32_t AVIIF_LIST = 0x01;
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
constexpr std::size_t no_sample = ~std::size_t(0);

std::uint64_t mix64(std::uint64_t h)
{
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

} // namespace

chunk_role role_of(FOURCC id, const indexed_stream& stream)
{
    const auto a = static_cast<char>((id >> 16) & 0xFF);
    const auto b = static_cast<char>(id >> 24);
    chunk_role role = chunk_role::other;
    if (a == 'd' && (b == 'c' || b == 'b'))
        role = chunk_role::sample;
    else if (stream.interleaved_dv && a == '_' && b == '_')
        role = chunk_role::sample;
    else if (a == 'p' && b == 'c')
        role = chunk_role::palette;
    return role != chunk_role::other && chunk_stream(id) == stream.number ? role : chunk_role::other;
}

void sample_table::reserve(std::size_t count)
{
    m_offsets.reserve(count);
    m_sizes.reserve(count);
    m_keys.reserve(count);
}

void sample_table::clear()
{
    m_offsets.clear();
    m_sizes.clear();
    m_keys.clear();
    m_indexed = 0;
}

void sample_table::pop_back()
{
    m_offsets.pop_back();
    m_sizes.pop_back();
    m_keys.pop_back();
    m_indexed = std::min(m_indexed, m_sizes.size());
}

namespace {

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
            m_gaps.clear();
            m_keys = 0;
            m_furthest = no_sample;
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
            while (!samples.empty()
                && samples.offset(samples.size() - 1) + samples.bytes(samples.size() - 1)
                    > m_reader.file_size()) {
                m_keys -= samples.key(samples.size() - 1) ? 1 : 0;
                samples.pop_back();
            }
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
            // The demuxer applies every palette change it passes, also those
            // the index does not list: a palettised stream's are found in
            // the lists, where an OpenDML index (which lists none) leaves
            // them anywhere, and where idx1 leaves room between the chunks
            // it lists, which a complete one leaves nowhere.
            if (m_stream.palettised) {
                if (source == avi_file::index_source::super_index)
                    walk_movi(0, from, false);
                for (const gap& g : m_gaps)
                    walk_gap(g);
                number_palette_changes();
            }
            walk_movi(from, no_limit, true);
        }
        m_index.source = source;
        mark_first_key();
        link_repeated_namings();
        m_index.stream = m_stream;
        return std::move(m_index);
    }

private:
    // Room between the chunks an idx1 lists: from the header of the chunk
    // before it (whose own header tells where it ends) to the next chunk.
    struct gap {
        std::uint64_t from;
        std::uint64_t to;
    };

    chunk_role role(FOURCC id) const { return role_of(id, m_stream); }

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
            if (i > 0 && data > samples.offset(samples.size() - 1))
                fit_to_chunk(samples.size() - 1, data - 8);
            add_sample({ data, size & 0x7FFFFFFFu, (size & 0x80000000u) == 0, true });
        }
        if (count > 0)
            fit_to_chunk(samples.size() - 1, movi_end(samples.offset(samples.size() - 1)));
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
        // A standard index the super-index names again names the same
        // samples again: it is read once, where it is named first.
        std::vector<std::uint64_t> places(count);
        for (std::uint64_t i = 0; i < count; ++i)
            places[i] = get64(h + 24 + 16 * i);
        std::vector<std::uint64_t> sorted = places;
        std::sort(sorted.begin(), sorted.end());
        // Of each place, by its first among the sorted ones: read already.
        std::vector<bool> read(count, false);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = places[i];
            const auto k = static_cast<std::size_t>(
                std::lower_bound(sorted.begin(), sorted.end(), at) - sorted.begin());
            if (read[k])
                continue;
            read[k] = true;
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
            if (role(get32(e)) != chunk_role::sample)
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
        std::size_t unbounded = no_sample;
        // How far the chunks listed so far reach, and the header of the one
        // that reaches furthest.
        std::uint64_t covered = m_layout.idx1_movi + 4;
        std::uint64_t covering = covered;
        // Most entries name chunks of the id the one before named.
        FOURCC last_id = 0;
        chunk_role last_role = role(last_id);
        if (!for_each_idx1_entry([&](const std::uint8_t* e) {
                const FOURCC id = get32(e);
                if (id != last_id) {
                    last_id = id;
                    last_role = role(id);
                }
                const std::uint32_t flags = get32(e + 4);
                const std::uint64_t header = base + get32(e + 8);
                const std::uint32_t size = get32(e + 12);
                const std::uint64_t data = header + 8;
                if (unbounded != no_sample && data > samples.offset(unbounded)) {
                    fit_to_chunk(unbounded, header);
                    // Where its header cut its size back, the sample covers
                    // no more than its chunk.
                    if (covering + 8 == samples.offset(unbounded)) {
                        const std::uint32_t fitted = samples.bytes(unbounded);
                        covered = std::min(covered, samples.offset(unbounded) + fitted + (fitted & 1));
                    }
                    unbounded = no_sample;
                }
                if (last_role == chunk_role::sample) {
                    add_sample({ data, size, (flags & AVIIF_KEYFRAME) != 0, true });
                    unbounded = samples.size() - 1;
                } else if (last_role == chunk_role::palette) {
                    add_palette_change(data, size, static_cast<int>(samples.size()));
                }
                if (m_stream.palettised) {
                    if (header > covered)
                        m_gaps.push_back({ covering, header });
                    // A list's entry ("rec ") names the list, whose chunks
                    // the entries after it name.
                    const std::uint64_t reach
                        = (flags & AVIIF_LIST) != 0 || id == id_rec ? data + 4 : data + size + (size & 1);
                    if (reach > covered) {
                        covered = reach;
                        covering = header;
                    }
                }
                return true;
            }))
            return false;
        if (unbounded != no_sample)
            fit_to_chunk(unbounded, movi_end(samples.offset(unbounded)));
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
    // into the chunks after it; where it reaches past `next`, the next
    // place the index knows anything stored, the header's size stands
    // here already, so that the sample's size tells what reading it gives
    // (reading always goes by the header).
    void fit_to_chunk(std::size_t i, std::uint64_t next)
    {
        const sample_record s = m_index.samples[i];
        if (next == no_limit || s.offset + s.size <= next || s.offset < 8)
            return;
        riff_chunk c;
        if (m_reader.chunk_at(s.offset - 8, m_reader.file_size(), c) && c.data == s.offset
            && role(c.id) == chunk_role::sample && c.size < s.size)
            m_index.samples.set_bytes(i, static_cast<std::uint32_t>(c.size));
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

    // Adds a sample, counting the key samples and keeping which lies
    // furthest into the file.
    void add_sample(const sample_record& s)
    {
        auto& samples = m_index.samples;
        const std::uint64_t file_size = m_reader.file_size();
        if (s.offset <= file_size && s.size <= file_size - s.offset
            && (m_furthest == no_sample || s.offset >= m_furthest_offset)) {
            m_furthest = samples.size();
            m_furthest_offset = s.offset;
        }
        m_keys += s.key ? 1 : 0;
        samples.push_back(s);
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
        if (m_furthest < m_index.samples.size())
            consider(m_index.samples.offset(m_furthest), m_index.samples.bytes(m_furthest));
        for (const avi_file::palette_change& p : m_index.palette_changes)
            consider(p.offset, p.size);
        riff_chunk c;
        if (last >= 8 && m_reader.chunk_at(last - 8, file_size, c) && !c.cut
            && role(c.id) != chunk_role::other)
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
            const chunk_role kind = role(c.id);
            if (kind == chunk_role::sample && add)
                add_sample({ c.data, static_cast<std::uint32_t>(c.size), m_stream.all_key || samples.empty(),
                    false });
            else if (kind == chunk_role::palette)
                add_palette_change(c.data, c.size, add ? static_cast<int>(samples.size()) : -1);
        });
    }

    // Collects the palette changes that stand in a gap between listed
    // chunks (the chunk the gap starts at is listed already).
    void walk_gap(const gap& g)
    {
        walk_movi_lists(m_reader, m_layout, g.from, g.to, [&](const riff_chunk& c) {
            if (c.data != g.from + 8 && role(c.id) == chunk_role::palette)
                add_palette_change(c.data, c.size, -1);
        });
    }

    // Numbers the palette changes found apart from the index by the
    // samples that lie before them in the file, and puts them among the
    // others in the order of the samples they apply to.
    void number_palette_changes()
    {
        auto& changes = m_index.palette_changes;
        if (std::none_of(changes.begin(), changes.end(),
                [](const avi_file::palette_change& p) { return p.sample < 0; }))
            return;
        std::vector<std::uint64_t> offsets = m_index.samples.offsets();
        if (!std::is_sorted(offsets.begin(), offsets.end()))
            std::sort(offsets.begin(), offsets.end());
        for (avi_file::palette_change& p : changes)
            if (p.sample < 0)
                p.sample = static_cast<int>(
                    std::lower_bound(offsets.begin(), offsets.end(), p.offset) - offsets.begin());
        std::stable_sort(changes.begin(), changes.end(),
            [](const avi_file::palette_change& a, const avi_file::palette_change& b) {
                return std::tie(a.sample, a.offset) < std::tie(b.sample, b.offset);
            });
    }

    // At least the first sample is a key frame.
    void mark_first_key()
    {
        if (m_keys == 0 && !m_index.samples.empty())
            m_index.samples.set_key(0);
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
        while (grown < s.size() && s.offset(grown) > s.offset(grown - 1))
            ++grown;
        if (grown >= s.size())
            return;
        first.reserve(s.size());
        std::vector<int> table(std::max<std::size_t>(1024, std::bit_ceil(2 * grown)), -1);
        std::size_t used = 0;
        auto slot = [&](const std::vector<int>& t, std::uint64_t offset) {
            const std::size_t mask = t.size() - 1;
            for (std::size_t k = static_cast<std::size_t>(mix64(offset)) & mask;; k = (k + 1) & mask) {
                const int j = t[k];
                if (j < 0 || s.offset(std::size_t(j)) == offset)
                    return k;
            }
        };
        auto naming = [&](std::size_t i) {
            // A sample without bytes is read by no one.
            if (s.bytes(i) == 0)
                return static_cast<int>(i);
            // A run naming one place again and again needs no look-up.
            if (i > 0 && s.bytes(i - 1) != 0 && s.offset(i - 1) == s.offset(i))
                return first[i - 1];
            const std::size_t k = slot(table, s.offset(i));
            if (table[k] >= 0)
                return table[k];
            table[k] = static_cast<int>(i);
            if (++used * 2 > table.size()) {
                std::vector<int> wider(table.size() * 2, -1);
                for (int j : table)
                    if (j >= 0)
                        wider[slot(wider, s.offset(std::size_t(j)))] = j;
                table.swap(wider);
            }
            return static_cast<int>(i);
        };
        for (std::size_t i = 0; i < s.size(); ++i)
            first.push_back(naming(i));
    }

    const riff_reader& m_reader;
    const riff_layout& m_layout;
    const indexed_stream& m_stream;
    sample_index m_index;
    // Where idx1 leaves room between its chunks (palettised streams only).
    std::vector<gap> m_gaps;
    // How many samples are key; which lies furthest into the file, and
    // where.
    std::size_t m_keys = 0;
    std::size_t m_furthest = no_sample;
    std::uint64_t m_furthest_offset = 0;
};

} // namespace

sample_index build_sample_index(
    const riff_reader& reader, const riff_layout& layout, const indexed_stream& stream)
{
    return index_builder(reader, layout, stream).build();
}

} // namespace platform::detail

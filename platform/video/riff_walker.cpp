#include "platform/video/riff_walker.h"

#include <algorithm>
#include <optional>

namespace platform::detail {

namespace {

// A format block larger than this is refused (real ones are a few hundred
// bytes; codec set-up data stays far below it).
constexpr std::uint64_t max_format_size = 1u << 20;
// How far a list's stated size may be off (writers that count a list's
// header in its size, or leave out its last chunk's padding).
constexpr std::uint64_t size_slack = 32;
// Searches for the chunk after a list whose stated end holds none, per RIFF
// list: a few serve any real file, and garbage costs no more than a few.
constexpr int max_searches = 8;
// Bytes read at a time while looking for a chunk header past a damaged one.
constexpr std::size_t scan_block = 64u << 10;
// The size a writer leaves in a header it meant to set later.
constexpr std::uint32_t unset_size = 0xFFFFFFFFu;

// The chunks of "movi" lists as the codec library's demuxer finds them: it
// steps into any list, and takes only headers it knows whose data lies
// within the file, sliding a byte at a time past anything else.
class movi_walk {
public:
    movi_walk(const riff_reader& reader, int streams)
        : m_reader(reader)
        , m_streams(streams)
    {
    }

    // Walks the chunks from `at` to `end`, not starting any at or past
    // `stop`; returns where they end: `end`, or the RIFF header or the AVI
    // 1.0 index met (either ends a list whose size could not be right).
    std::uint64_t walk(std::uint64_t at, std::uint64_t end, std::uint64_t stop,
        const std::function<void(const riff_chunk&)>* visit) const
    {
        end = std::min(end, m_reader.file_size());
        // Where the last chunk's data ended: a writer that left out a pad
        // byte puts the next header there.
        std::uint64_t data_end = at;
        std::uint8_t head[8];
        while (at < end && at < stop) {
            if (!m_reader.read(at, head, 8))
                break;
            if (!known(head, at)) {
                at = resync(data_end, at, end);
                continue;
            }
            const FOURCC id = get32(head);
            const std::uint32_t size = get32(head + 4);
            if (id == id_RIFF || id == id_idx1)
                return at;
            if (id == id_LIST && size >= 4) {
                at += 12;
                data_end = at;
                continue;
            }
            if (visit != nullptr)
                (*visit)(riff_chunk { id, at + 8, size, false });
            data_end = at + 8 + size;
            at = data_end + (size & 1);
        }
        return std::min(at, end);
    }

private:
    // Whether the eight bytes at `at` are a header the demuxer takes: one
    // of the structure's or a stream's chunk, its data within the file.
    bool known(const std::uint8_t* head, std::uint64_t at) const
    {
        const std::uint64_t file_size = m_reader.file_size();
        if (at + 8 > file_size || get32(head + 4) > file_size - at - 8)
            return false;
        const chunk_id_kind kind = classify_chunk_id(get32(head), m_streams);
        return kind == chunk_id_kind::structure || kind == chunk_id_kind::stream;
    }

    // The first known header from `from` on, other than the one at `skip`,
    // before `end`; `end` when there is none.
    std::uint64_t resync(std::uint64_t from, std::uint64_t skip, std::uint64_t end) const
    {
        m_scan.resize(scan_block + 7);
        const std::uint64_t file_size = m_reader.file_size();
        for (std::uint64_t base = from; base < end && base + 8 <= file_size; base += scan_block) {
            const auto bytes
                = static_cast<std::size_t>(std::min<std::uint64_t>(scan_block + 7, file_size - base));
            if (!m_reader.read(base, m_scan.data(), bytes))
                return end;
            for (std::size_t i = 0; i + 8 <= bytes && i < scan_block && base + i < end; ++i)
                if (base + i != skip && known(m_scan.data() + i, base + i))
                    return base + i;
        }
        return end;
    }

    const riff_reader& m_reader;
    int m_streams;
    mutable std::vector<std::uint8_t> m_scan;
};

class walker {
public:
    explicit walker(const riff_reader& reader)
        : m_reader(reader)
    {
    }

    riff_layout walk()
    {
        std::uint8_t head[12];
        if (!m_reader.read(0, head, 12) || get32(head) != id_RIFF || get32(head + 8) != id_AVI)
            throw avi_error("not a RIFF AVI file");
        std::uint64_t at = walk_top(12, riff_end(0, get32(head + 4)));
        // Files over 1 GiB continue in further RIFF "AVIX" lists.
        while (at + 12 <= m_reader.file_size()) {
            if (!m_reader.read(at, head, 12) || get32(head) != id_RIFF || get32(head + 8) != id_AVIX)
                break;
            const std::uint64_t next = walk_top(at + 12, riff_end(at, get32(head + 4)));
            if (next <= at)
                break;
            at = next;
        }
        return std::move(m_layout);
    }

private:
    // Where a RIFF list stated to hold `size` bytes ends: a size that
    // cannot be right (0 or unset, as a writer that stopped before it set
    // it leaves it, past the file's end, or too small to hold the list's
    // first chunk) reaches to the end of the file, and the walk ends it at
    // the next RIFF header.
    std::uint64_t riff_end(std::uint64_t at, std::uint32_t size) const
    {
        const std::uint64_t end = at + 8 + std::uint64_t(size);
        riff_chunk first;
        if (size == 0 || size == unset_size || end > m_reader.file_size()
            || !m_reader.chunk_at(at + 12, m_reader.file_size(), first) || first.data > end
            || next_of(first) > end + size_slack)
            return m_reader.file_size();
        return end;
    }

    // Walks a RIFF list's chunks from `at` to `end`; returns where they
    // end: `end`, or the next RIFF header met before it.
    std::uint64_t walk_top(std::uint64_t at, std::uint64_t end)
    {
        riff_chunk c;
        // The header of the list just passed, when the chunk at `at` follows
        // one.
        bool follows_list = false;
        std::uint64_t after_list = 0;
        int searches = 0;
        while (m_reader.chunk_at(at, end, c)) {
            if (c.id == id_RIFF)
                return at;
            if (follows_list && classify_chunk_id(c.id, m_layout.stream_count) == chunk_id_kind::none
                && searches < max_searches) {
                ++searches;
                std::uint64_t found = 0;
                if (find_header_near(at, after_list + 12, end, found)) {
                    follows_list = false;
                    at = found;
                    continue;
                }
            }
            follows_list = false;
            std::uint64_t next = next_of(c);
            if (c.id == id_LIST) {
                follows_list = true;
                after_list = at;
                // A list of size 0 still has its type after its header.
                std::uint8_t t[4];
                const FOURCC type = c.data + 4 <= end && m_reader.read(c.data, t, 4) ? get32(t) : 0;
                if (type == id_hdrl && !m_walked_header)
                    next = walk_hdrl(c, end);
                else if (type == id_movi)
                    next = add_movi(c, at, end);
            } else if (c.id == id_idx1 && m_layout.idx1.size == 0 && !m_layout.movi.empty()) {
                m_layout.idx1 = c;
                m_layout.idx1_movi = m_layout.movi.back().begin;
            }
            if (next <= at)
                break;
            at = next;
        }
        return end;
    }

    // Records a "movi" list; returns where it ends. One whose size cannot
    // be right (0 or unset, as a writer that stopped early leaves it, past
    // its RIFF list, or ending where no chunk of the file's structure
    // follows, as a size too small leaves it) ends where its chunks do: at
    // the AVI 1.0 index, the next RIFF list or the end of its own.
    std::uint64_t add_movi(const riff_chunk& c, std::uint64_t at, std::uint64_t end)
    {
        std::uint32_t stated = 0;
        std::uint8_t head[8];
        if (m_reader.read(at, head, 8))
            stated = get32(head + 4);
        std::uint64_t list_end = c.data + c.size;
        if (stated == 0 || stated == unset_size || c.cut || !followed_soundly(c, end)) {
            const movi_walk chunks(m_reader, m_layout.stream_count);
            list_end = chunks.walk(c.data + 4, end, end, nullptr);
        }
        m_layout.movi.push_back({ c.data, list_end });
        return list_end == c.data + c.size ? next_of(c) : list_end;
    }

    // Whether what follows a list within a parent ending at `end` is what
    // may: the parent's end, or a chunk of the file's structure (within
    // size_slack of where the list's size puts it).
    bool followed_soundly(const riff_chunk& c, std::uint64_t end) const
    {
        const std::uint64_t next = next_of(c);
        if (next + 8 > end)
            return true;
        std::uint8_t head[8];
        std::uint64_t found = 0;
        return (m_reader.read(next, head, 8)
                   && classify_chunk_id(get32(head), m_layout.stream_count) == chunk_id_kind::structure)
            || find_header_near(next, c.data, end, found);
    }

    // The header of a list or chunk that may follow a list, nearest to
    // `at` within size_slack bytes either side, not before `from`.
    bool find_header_near(std::uint64_t at, std::uint64_t from, std::uint64_t end, std::uint64_t& found) const
    {
        const std::uint64_t low = std::max(from, at > size_slack ? at - size_slack : 0);
        const std::uint64_t high = std::min(end, at + size_slack + 8);
        if (low >= high || high - low < 8)
            return false;
        std::uint8_t window[2 * size_slack + 8];
        if (!m_reader.read(low, window, high - low))
            return false;
        auto header_at = [&](std::uint64_t p) {
            return p >= low && p + 8 <= high
                && classify_chunk_id(get32(window + (p - low)), m_layout.stream_count)
                == chunk_id_kind::structure;
        };
        for (std::uint64_t d = 1; d <= size_slack; ++d)
            for (std::uint64_t p : { at - std::min(d, at), at + d })
                if (p != at && header_at(p)) {
                    found = p;
                    return true;
                }
        return false;
    }

    // Walks the chunks of a list whose stated end is `end` within a parent
    // ending at `parent_end`, handing each to `visit` (which returns where
    // the chunk ends), and returns where the list's chunks really end.
    // Other programs' list sizes are sometimes a few bytes off, and the
    // codec library's demuxer reads such files, for it walks into lists
    // chunk by chunk rather than skipping them by their size. So a chunk
    // that reaches no more than size_slack bytes past the stated end is
    // taken whole, one starting within size_slack of it that reaches
    // further is the list's next sibling, and so is a chunk that never
    // stands in such a list; only a chunk starting well inside the list
    // whose own size runs past it is cut at the list's end.
    template <class Visit>
    std::uint64_t walk_list(
        std::uint64_t at, std::uint64_t end, std::uint64_t parent_end, bool in_strl, Visit visit)
    {
        riff_chunk c;
        while (at < end && m_reader.chunk_at(at, parent_end, c)) {
            const FOURCC type = c.id == id_LIST ? m_reader.list_type(c) : 0;
            const bool outer_list
                = type == id_movi || type == id_hdrl || type == id_strl || type == id_odml || type == id_INFO;
            if (c.id == id_idx1 || c.id == id_RIFF || type == id_movi || (in_strl && outer_list))
                break;
            const bool near_end = end - at <= size_slack;
            if (near_end && classify_chunk_id(c.id, m_layout.stream_count) == chunk_id_kind::none)
                break;
            if (next_of(c) > end + size_slack) {
                if (near_end)
                    break;
                c.size = c.data <= end ? end - c.data : 0;
                c.cut = true;
            }
            const std::uint64_t next = visit(c, type);
            if (next <= at)
                break;
            at = next;
        }
        return at;
    }

    std::uint64_t walk_hdrl(const riff_chunk& hdrl, std::uint64_t riff_end)
    {
        m_walked_header = true;
        // A header list too small to hold a chunk (0, as a writer that
        // stopped before it set its size leaves it, or a few bytes) is
        // walked to the "movi" list, as the demuxer, which reads the header
        // chunk by chunk, reads it.
        const std::uint64_t end = hdrl.size < 12 ? riff_end : hdrl.data + hdrl.size;
        return walk_list(hdrl.data + 4, end, riff_end, false, [&](const riff_chunk& c, FOURCC type) {
            if (c.id == id_LIST && type == id_strl)
                return walk_strl(c, riff_end);
            return next_of(c);
        });
    }

    // Walks a stream's list for its header, format block and super-index.
    // Returns where the list's chunks end.
    std::uint64_t walk_strl(const riff_chunk& strl, std::uint64_t riff_end)
    {
        riff_stream stream;
        stream.number = m_layout.stream_count++;
        bool have_header = false;
        std::optional<riff_chunk> strf;
        const std::uint64_t end = walk_list(
            strl.data + 4, strl.data + strl.size, riff_end, true, [&](const riff_chunk& c, FOURCC) {
                std::uint8_t h[48];
                AVISTREAMINFO& info = stream.info;
                if (c.id == id_strh && c.size >= 48 && m_reader.read(c.data, h, 48)) {
                    info.fccType = get32(h);
                    info.fccHandler = get32(h + 4);
                    info.dwFlags = get32(h + 8);
                    info.dwScale = get32(h + 20);
                    info.dwRate = get32(h + 24);
                    info.dwStart = get32(h + 28);
                    info.dwLength = get32(h + 32);
                    info.dwSuggestedBufferSize = get32(h + 36);
                    info.dwSampleSize = get32(h + 44);
                    have_header = true;
                } else if (c.id == id_strf && !strf) {
                    strf = c;
                } else if (c.id == id_indx) {
                    stream.indx = c;
                }
                return next_of(c);
            });
        if (have_header) {
            if (strf)
                stream.format = *strf;
            m_layout.streams.push_back(stream);
        }
        return end;
    }

    const riff_reader& m_reader;
    riff_layout m_layout;
    bool m_walked_header = false;
};

} // namespace

riff_layout walk_riff(const riff_reader& reader)
{
    return walker(reader).walk();
}

std::vector<std::uint8_t> read_format(const riff_reader& reader, const riff_stream& stream)
{
    std::vector<std::uint8_t> format;
    if (stream.format.size > max_format_size)
        throw avi_error("format block too large");
    format.resize(static_cast<std::size_t>(stream.format.size));
    if (!format.empty() && !reader.read(stream.format.data, format.data(), format.size()))
        throw avi_error("format block cut off");
    return format;
}

void walk_movi_lists(const riff_reader& reader, const riff_layout& layout, std::uint64_t from,
    std::uint64_t stop, const std::function<void(const riff_chunk&)>& visit)
{
    const movi_walk chunks(reader, layout.stream_count);
    for (const movi_list& list : layout.movi)
        if (list.end > from && list.begin < stop)
            chunks.walk(std::max(list.begin + 4, from), list.end, stop, &visit);
}

} // namespace platform::detail

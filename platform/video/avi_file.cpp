#include "platform/video/avi_file.h"

#include "platform/video/video_decompressor.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr FOURCC id_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC id_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC id_AVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr FOURCC id_AVIX = mmioFOURCC('A', 'V', 'I', 'X');
constexpr FOURCC id_hdrl = mmioFOURCC('h', 'd', 'r', 'l');
constexpr FOURCC id_strl = mmioFOURCC('s', 't', 'r', 'l');
constexpr FOURCC id_strh = mmioFOURCC('s', 't', 'r', 'h');
constexpr FOURCC id_strf = mmioFOURCC('s', 't', 'r', 'f');
constexpr FOURCC id_indx = mmioFOURCC('i', 'n', 'd', 'x');
constexpr FOURCC id_movi = mmioFOURCC('m', 'o', 'v', 'i');
constexpr FOURCC id_rec = mmioFOURCC('r', 'e', 'c', ' ');
constexpr FOURCC id_idx1 = mmioFOURCC('i', 'd', 'x', '1');
constexpr FOURCC id_JUNK = mmioFOURCC('J', 'U', 'N', 'K');
constexpr FOURCC id_odml = mmioFOURCC('o', 'd', 'm', 'l');
constexpr FOURCC id_INFO = mmioFOURCC('I', 'N', 'F', 'O');

constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;
constexpr std::uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr std::uint8_t AVI_INDEX_OF_CHUNKS = 0x01;

// A format block larger than this is refused (real ones are a few hundred
// bytes; codec set-up data stays far below it).
constexpr std::uint32_t max_format_size = 1u << 20;
// Standard index chunks larger than this are refused (a 4-byte count of
// 8-byte entries, far more than any writer puts in one chunk).
constexpr std::uint32_t max_index_chunk = 64u << 20;
// One frame larger than this is refused (uncompressed 8K frames of 32 bits
// take a quarter of it).
constexpr std::uint32_t max_sample_size = 512u << 20;

// How far a list's stated size may be off (writers that count a list's
// header in its size, or leave out its last chunk's padding).
constexpr std::uint64_t size_slack = 32;
// Searches for the chunk after a list whose stated end holds none, per RIFF
// list: a few serve any real file, and garbage costs no more than a few.
constexpr int max_searches = 8;
// Palette changes kept per file (16 MiB of places): a change per frame of
// hours of video, while a file of millions of tiny change chunks stays
// bounded.
constexpr std::size_t max_palette_changes = std::size_t(1) << 20;
// idx1 entries read at once, so that a large index costs no copy of itself.
constexpr std::uint64_t idx1_block = 4096;

// Chunk ids are four printable characters.
bool plausible_id(FOURCC id)
{
    for (int i = 0; i < 4; ++i) {
        const unsigned ch = (id >> (8 * i)) & 0xFF;
        if (ch < 0x20 || ch > 0x7E)
            return false;
    }
    return true;
}

// Reads `size` bytes at `offset` of a file of `file_size` bytes; false
// when they lie past its end or cannot be read.
bool read_within(int fd, std::uint64_t file_size, std::uint64_t offset, void* target, std::size_t size)
{
    if (offset > file_size || size > file_size - offset)
        return false;
    auto* out = static_cast<std::uint8_t*>(target);
    while (size > 0) {
        ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint64_t mix64(std::uint64_t h)
{
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

std::uint16_t get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

std::uint64_t get64(const std::uint8_t* p)
{
    return std::uint64_t(get32(p)) | std::uint64_t(get32(p + 4)) << 32;
}

} // namespace

std::string fourcc_text(FOURCC code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

bool read_bitmap_header(const std::vector<std::uint8_t>& format, BITMAPINFOHEADER& h)
{
    if (format.size() < 40)
        return false;
    const std::uint8_t* p = format.data();
    // Writers fill biSize in many ways (0, the core's 40, counting the
    // codec's set-up data or not, or anything); like the codec library's
    // own reader, only the block's length counts, and a biSize that does
    // not fit it is taken for the core's.
    h.biSize = get32(p);
    if (h.biSize < 40 || h.biSize > format.size())
        h.biSize = 40;
    h.biWidth = static_cast<std::int32_t>(get32(p + 4));
    h.biHeight = static_cast<std::int32_t>(get32(p + 8));
    h.biPlanes = get16(p + 12);
    h.biBitCount = get16(p + 14);
    h.biCompression = get32(p + 16);
    h.biSizeImage = get32(p + 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(get32(p + 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(get32(p + 28));
    h.biClrUsed = get32(p + 32);
    h.biClrImportant = get32(p + 36);
    return true;
}

// A chunk: its id, where its data starts and how many bytes of it lie
// within its parent (a chunk cut off by the file's end is shortened).
struct avi_file::chunk {
    FOURCC id = 0;
    std::uint64_t data = 0;
    std::uint64_t size = 0;
    bool cut = false;
};

class avi_file::parser {
public:
    explicit parser(avi_file& file)
        : m_file(file)
    {
    }

    void parse()
    {
        std::uint8_t head[12];
        if (!read(0, head, 12) || get32(head) != id_RIFF || get32(head + 8) != id_AVI)
            throw avi_error("not a RIFF AVI file");
        std::uint64_t end = riff_end(0, get32(head + 4));
        walk_top(12, end);
        // Files over 1 GiB continue in further RIFF "AVIX" lists.
        for (std::uint64_t at = end; at + 12 <= m_file.m_file_size;) {
            if (!read(at, head, 12) || get32(head) != id_RIFF || get32(head + 8) != id_AVIX)
                break;
            std::uint64_t next = riff_end(at, get32(head + 4));
            walk_top(at + 12, next);
            if (next <= at)
                break;
            at = next;
        }
        if (!m_found_video)
            throw avi_no_video_stream("no video stream");
        build_index();
    }

private:
    enum class chunk_kind { other, sample, palette };

    // A "movi" list: where its type stands, its stated end and the end of
    // the RIFF list holding it.
    struct movi_list {
        std::uint64_t begin;
        std::uint64_t end;
        std::uint64_t riff_end;
    };

    std::uint64_t riff_end(std::uint64_t at, std::uint32_t size) const
    {
        std::uint64_t end = at + 8 + std::uint64_t(size);
        // A zero or oversized length (a writer that stopped early) reaches to
        // the end of the file.
        if (size == 0 || end > m_file.m_file_size)
            end = m_file.m_file_size;
        return end;
    }

    // Small reads (chunk headers, list types) close after the last one
    // come from a block read ahead, so that walking a list of tiny chunks
    // costs no system call per chunk, while a walk over large chunks reads
    // little more than their headers.
    bool read(std::uint64_t offset, void* target, std::size_t size) const
    {
        const std::uint64_t file_size = m_file.m_file_size;
        if (size == 0 || size > small_read || offset > file_size || size > file_size - offset)
            return read_within(m_file.m_fd, file_size, offset, target, size);
        if (offset < m_block_at || offset + size > m_block_at + m_block_size) {
            const bool close = offset >= m_block_at && offset - m_block_at < 2 * read_ahead;
            m_block_size = static_cast<std::size_t>(
                std::min<std::uint64_t>(close ? read_ahead : small_read, file_size - offset));
            if (!read_within(m_file.m_fd, file_size, offset, m_block, m_block_size)) {
                m_block_size = 0;
                return false;
            }
            m_block_at = offset;
        }
        std::memcpy(target, m_block + (offset - m_block_at), size);
        return true;
    }

    // The chunk at `at` within a parent ending at `end`; false when no
    // header fits.
    bool chunk_at(std::uint64_t at, std::uint64_t end, chunk& c) const
    {
        std::uint8_t head[8];
        if (at + 8 > end || !read(at, head, 8))
            return false;
        c.id = get32(head);
        c.data = at + 8;
        c.size = get32(head + 4);
        c.cut = c.size > end - c.data;
        if (c.cut)
            c.size = end - c.data;
        return true;
    }

    static std::uint64_t next_of(const chunk& c) { return c.data + c.size + (c.size & 1); }

    FOURCC list_type(const chunk& c) const
    {
        std::uint8_t t[4];
        if (c.size < 4 || !read(c.data, t, 4))
            return 0;
        return get32(t);
    }

    void walk_top(std::uint64_t at, std::uint64_t end)
    {
        chunk c;
        // The header of the list just passed, when the chunk at `at` follows
        // one.
        bool follows_list = false;
        std::uint64_t after_list = 0;
        int searches = 0;
        while (chunk_at(at, end, c)) {
            if (follows_list && !plausible_id(c.id) && searches < max_searches) {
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
                // A writer that stopped before it set the size of its "movi"
                // list leaves 0 there: the list reaches to the end of its
                // RIFF list.
                if (c.size == 0 && !c.cut && end - c.data >= 4) {
                    chunk whole = c;
                    whole.size = end - c.data;
                    if (list_type(whole) == id_movi)
                        c = whole;
                }
                FOURCC type = list_type(c);
                if (type == id_hdrl && !m_found_video)
                    next = walk_hdrl(c, end);
                else if (type == id_movi) {
                    m_movi.push_back({ c.data, c.data + c.size, end });
                    next = next_of(c);
                }
            } else if (c.id == id_idx1 && m_idx1.size == 0 && !m_movi.empty()) {
                m_idx1 = c;
                m_idx1_movi = m_movi.back().begin;
            }
            if (next <= at)
                break;
            at = next;
        }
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
        if (!read(low, window, high - low))
            return false;
        auto header_at = [&](std::uint64_t p) {
            if (p < low || p + 8 > high)
                return false;
            const FOURCC id = get32(window + (p - low));
            return id == id_LIST || id == id_JUNK || id == id_idx1;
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
        chunk c;
        while (at < end && chunk_at(at, parent_end, c)) {
            const FOURCC type = c.id == id_LIST ? list_type(c) : 0;
            const bool outer_list
                = type == id_movi || type == id_hdrl || type == id_strl || type == id_odml || type == id_INFO;
            if (c.id == id_idx1 || c.id == id_RIFF || type == id_movi || (in_strl && outer_list))
                break;
            const bool near_end = end - at <= size_slack;
            if (near_end && !plausible_id(c.id))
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

    std::uint64_t walk_hdrl(const chunk& hdrl, std::uint64_t riff_end)
    {
        int stream = 0;
        return walk_list(
            hdrl.data + 4, hdrl.data + hdrl.size, riff_end, false, [&](const chunk& c, FOURCC type) {
                if (c.id == id_LIST && type == id_strl)
                    return walk_strl(c, riff_end, stream++);
                return next_of(c);
            });
    }

    // Walks a stream's list; the first video stream's header, format and
    // super-index are taken. Returns where the list's chunks end.
    std::uint64_t walk_strl(const chunk& strl, std::uint64_t riff_end, int stream)
    {
        AVISTREAMINFO info;
        bool have_header = false;
        std::optional<chunk> strf;
        chunk indx;
        const std::uint64_t end
            = walk_list(strl.data + 4, strl.data + strl.size, riff_end, true, [&](const chunk& c, FOURCC) {
                  std::uint8_t h[48];
                  if (c.id == id_strh && c.size >= 48 && read(c.data, h, 48)) {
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
                      indx = c;
                  }
                  return next_of(c);
              });
        if (m_found_video || !have_header || info.fccType != streamtypeVIDEO)
            return end;
        std::vector<std::uint8_t> format;
        if (strf) {
            if (strf->size > max_format_size)
                throw avi_error("format block too large");
            format.resize(strf->size);
            if (!read(strf->data, format.data(), format.size()))
                throw avi_error("format block cut off");
        }
        m_file.m_info = info;
        m_file.m_format = std::move(format);
        m_indx = indx;
        m_stream = stream;
        m_found_video = true;
        return end;
    }

    // What a chunk id of the form "NNxx" is to our stream: a sample ("dc",
    // "db") or a palette change ("pc").
    chunk_kind kind_of(FOURCC id) const
    {
        char t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
        auto digit = [](char ch) -> int {
            if (ch >= '0' && ch <= '9')
                return ch - '0';
            if (ch >= 'a' && ch <= 'f')
                return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F')
                return ch - 'A' + 10;
            return -1;
        };
        int hi = digit(t[0]);
        int lo = digit(t[1]);
        if (hi < 0 || lo < 0 || hi * 16 + lo != m_stream)
            return chunk_kind::other;
        if (t[2] == 'd' && (t[3] == 'c' || t[3] == 'b'))
            return chunk_kind::sample;
        if (t[2] == 'p' && t[3] == 'c')
            return chunk_kind::palette;
        return chunk_kind::other;
    }

    void build_index()
    {
        auto& samples = m_file.m_samples;
        auto& changes = m_file.m_palette_changes;
        auto reset = [&] {
            samples.clear();
            changes.clear();
        };
        BITMAPINFOHEADER h;
        const bool have_header = read_bitmap_header(m_file.m_format, h);
        // Without an index, only what every sample of such a stream is can
        // tell key frames.
        m_all_key = have_header
            && (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS
                || intra_only(m_file.m_info.fccHandler, h.biCompression));
        const bool palettised = have_header && h.biBitCount >= 1 && h.biBitCount <= 8;

        reset();
        index_source source = index_source::scan;
        if (m_indx.size > 0 && read_super_index())
            source = index_source::super_index;
        else if (reset(), m_idx1.size > 0 && read_idx1())
            source = index_source::idx1;
        else
            reset();
        if (source != index_source::scan) {
            // Entries whose bytes lie past the end of a cut file are dropped
            // from the end of the index; what remains decodes.
            while (!samples.empty() && samples.back().offset + samples.back().size > m_file.m_file_size)
                samples.pop_back();
            if (samples.empty()) {
                reset();
                source = index_source::scan;
            }
        }
        if (source == index_source::scan) {
            walk_movi_lists(0, no_limit, true);
        } else {
            // A writer that stopped (a crash, a full disc) leaves an index
            // that names only its first chunks; as the codec library's
            // demuxer does, the chunks past the last one it names are read
            // from the "movi" lists, including later RIFF lists it never
            // reached. A complete index costs a few chunk headers here.
            const std::uint64_t from = indexed_end();
            // An OpenDML index lists no palette changes: a palettised
            // stream's are found in the lists.
            if (source == index_source::super_index && palettised) {
                walk_movi_lists(0, from, false);
                number_palette_changes();
            }
            walk_movi_lists(from, no_limit, true);
        }
        m_file.m_source = source;
        if (!samples.empty()
            && std::none_of(samples.begin(), samples.end(), [](const sample& s) { return s.key; }))
            samples.front().key = true;
        m_file.m_keys.clear();
        m_file.m_keys.reserve(static_cast<std::size_t>(
            std::count_if(samples.begin(), samples.end(), [](const sample& s) { return s.key; })));
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].key)
                m_file.m_keys.push_back(static_cast<int>(i));
        link_repeated_namings();
    }

    // Entries of a standard index, checked against its chunk and the file.
    // Only the header and the entries in use are read, and the entries of
    // all indexes together stay within what the file can hold, so that a
    // super-index naming one chunk over and over costs no more than the
    // file's size.
    bool read_standard_index(const chunk& c)
    {
        if (c.size < 24 || c.size > max_index_chunk)
            return false;
        std::uint8_t h[24];
        if (!read(c.data, h, sizeof h))
            return false;
        if (get16(h) != 2 || h[2] != 0 || h[3] != AVI_INDEX_OF_CHUNKS)
            return false;
        const std::uint64_t count = get32(h + 4);
        const std::uint64_t base = get64(h + 12);
        auto& samples = m_file.m_samples;
        if (count > (c.size - 24) / 8 || samples.size() + count > m_file.m_file_size / 8
            || base > m_file.m_file_size)
            return false;
        std::vector<std::uint8_t> entries(count * 8);
        if (!read(c.data + 24, entries.data(), entries.size()))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + 8 * i;
            const std::uint32_t size = get32(e + 4);
            const std::uint64_t data = base + get32(e);
            if (data > m_file.m_file_size)
                return false;
            samples.push_back({ data, size & 0x7FFFFFFFu, (size & 0x80000000u) == 0, true });
        }
        return true;
    }

    bool read_super_index()
    {
        if (m_indx.size < 24 || m_indx.size > max_index_chunk)
            return false;
        std::vector<std::uint8_t> bytes(m_indx.size);
        if (!read(m_indx.data, bytes.data(), bytes.size()))
            return false;
        const std::uint8_t* h = bytes.data();
        if (h[3] == AVI_INDEX_OF_CHUNKS)
            return read_standard_index(m_indx);
        if (get16(h) != 4 || h[2] != 0 || h[3] != AVI_INDEX_OF_INDEXES)
            return false;
        std::uint64_t count = get32(h + 4);
        // Every standard index takes at least 32 bytes of the file.
        if (count > (m_indx.size - 24) / 16 || count > m_file.m_file_size / 32)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = h + 24 + 16 * i;
            std::uint64_t at = get64(e);
            chunk ix;
            if (at >= m_file.m_file_size || !chunk_at(at, m_file.m_file_size, ix) || ix.cut)
                return false;
            if (!read_standard_index(ix))
                return false;
        }
        return !m_file.m_samples.empty();
    }

    // Calls `entry` for the idx1 entries in turn, a block of them read at a
    // time, until it returns false; false when a block cannot be read.
    template <class Entry> bool for_each_idx1_entry(Entry entry) const
    {
        const std::uint64_t count = m_idx1.size / 16;
        std::vector<std::uint8_t> block;
        for (std::uint64_t i = 0; i < count;) {
            const std::uint64_t n = std::min<std::uint64_t>(count - i, idx1_block);
            block.resize(n * 16);
            if (!read(m_idx1.data + 16 * i, block.data(), block.size()))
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
            for (std::uint64_t candidate : { m_idx1_movi, std::uint64_t(0) }) {
                std::uint8_t head[8];
                if (read(candidate + offset, head, 8) && get32(head) == get32(e)) {
                    base = candidate;
                    based = true;
                    break;
                }
            }
            return false;
        });
        if (!readable || !seen || !based)
            return false;
        auto& samples = m_file.m_samples;
        // At most one sample per entry, within the file's size; memory not
        // written stays untouched.
        samples.reserve(m_idx1.size / 16);
        if (!for_each_idx1_entry([&](const std::uint8_t* e) {
                const chunk_kind kind = kind_of(get32(e));
                const std::uint64_t data = base + get32(e + 8) + 8;
                if (kind == chunk_kind::sample)
                    samples.push_back({ data, get32(e + 12), (get32(e + 4) & AVIIF_KEYFRAME) != 0, true });
                else if (kind == chunk_kind::palette)
                    add_palette_change(data, get32(e + 12), static_cast<int>(samples.size()));
                return true;
            }))
            return false;
        return !samples.empty();
    }

    void add_palette_change(std::uint64_t data, std::uint64_t size, int sample)
    {
        auto& changes = m_file.m_palette_changes;
        if (changes.size() >= max_palette_changes || data > m_file.m_file_size
            || size > m_file.m_file_size - data)
            return;
        if (!changes.empty() && changes.back().offset == data && changes.back().sample == sample)
            return;
        changes.push_back({ sample, data, static_cast<std::uint32_t>(size) });
    }

    // Where the last chunk the index names ends: past its size as its own
    // header states it, when that header is one of the stream's.
    std::uint64_t indexed_end() const
    {
        const std::uint64_t file_size = m_file.m_file_size;
        std::uint64_t last = 0;
        std::uint64_t last_size = 0;
        auto consider = [&](std::uint64_t offset, std::uint64_t size) {
            if (offset <= file_size && size <= file_size - offset && offset >= last) {
                last = offset;
                last_size = size;
            }
        };
        for (const sample& s : m_file.m_samples)
            consider(s.offset, s.size);
        for (const palette_change& p : m_file.m_palette_changes)
            consider(p.offset, p.size);
        chunk c;
        if (last >= 8 && chunk_at(last - 8, file_size, c) && !c.cut && kind_of(c.id) != chunk_kind::other)
            return next_of(c);
        return last + last_size + (last_size & 1);
    }

    // Walks the "movi" lists from `from` to `stop`: with `add`, the
    // stream's chunks become samples; palette changes are collected either
    // way, numbered by the samples before them once `add` gives those.
    void walk_movi_lists(std::uint64_t from, std::uint64_t stop, bool add)
    {
        for (const movi_list& list : m_movi)
            if (list.end > from && list.begin < stop)
                walk_movi(std::max(list.begin + 4, from), list.end, list.riff_end, 0, stop, add);
    }

    void walk_movi(
        std::uint64_t at, std::uint64_t end, std::uint64_t riff_end, int depth, std::uint64_t stop, bool add)
    {
        chunk c;
        auto& samples = m_file.m_samples;
        while (at < end && at < stop && chunk_at(at, riff_end, c)) {
            // A list size a few bytes short is taken as the list's, not the
            // chunk's, fault, as for the header lists.
            if (next_of(c) > end + size_slack)
                c.cut = true;
            // A chunk the file's end (or a damaged size) cuts in two is left
            // out, and with it what follows.
            if (c.cut)
                return;
            if (c.id == id_LIST) {
                if (depth < 4 && list_type(c) == id_rec)
                    walk_movi(c.data + 4, c.data + c.size, riff_end, depth + 1, stop, add);
            } else {
                const chunk_kind kind = kind_of(c.id);
                if (kind == chunk_kind::sample && add)
                    samples.push_back(
                        { c.data, static_cast<std::uint32_t>(c.size), m_all_key || samples.empty(), false });
                else if (kind == chunk_kind::palette)
                    add_palette_change(c.data, c.size, add ? static_cast<int>(samples.size()) : -1);
            }
            at = next_of(c);
        }
    }

    // Numbers the palette changes found apart from the index by the
    // samples that lie before them in the file.
    void number_palette_changes()
    {
        const auto& samples = m_file.m_samples;
        std::vector<std::uint64_t> offsets(samples.size());
        std::transform(
            samples.begin(), samples.end(), offsets.begin(), [](const sample& s) { return s.offset; });
        if (!std::is_sorted(offsets.begin(), offsets.end()))
            std::sort(offsets.begin(), offsets.end());
        for (palette_change& p : m_file.m_palette_changes)
            if (p.sample < 0)
                p.sample = static_cast<int>(
                    std::lower_bound(offsets.begin(), offsets.end(), p.offset) - offsets.begin());
    }

    // Finds, for an index that names some bytes more than once, the first
    // sample naming each. Indexes whose offsets grow need nothing; others
    // go through a table of sample numbers keyed by their place and size,
    // which grows with the distinct samples only.
    void link_repeated_namings()
    {
        const auto& s = m_file.m_samples;
        auto& first = m_file.m_first_naming;
        first.clear();
        std::size_t grown = 1;
        while (grown < s.size() && s[grown].offset > s[grown - 1].offset)
            ++grown;
        if (grown >= s.size())
            return;
        first.resize(s.size());
        std::vector<int> table(std::max<std::size_t>(1024, std::bit_ceil(2 * grown)), -1);
        std::size_t used = 0;
        auto slot = [&](const std::vector<int>& t, std::size_t i) {
            const std::size_t mask = t.size() - 1;
            const std::uint64_t h = mix64(s[i].offset ^ std::uint64_t(s[i].size) << 40);
            for (std::size_t k = static_cast<std::size_t>(h) & mask;; k = (k + 1) & mask) {
                const int j = t[k];
                if (j < 0 || (s[std::size_t(j)].offset == s[i].offset && s[std::size_t(j)].size == s[i].size))
                    return k;
            }
        };
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::size_t k = slot(table, i);
            if (table[k] >= 0) {
                first[i] = table[k];
                continue;
            }
            table[k] = static_cast<int>(i);
            first[i] = static_cast<int>(i);
            if (++used * 2 > table.size()) {
                std::vector<int> wider(table.size() * 2, -1);
                for (int j : table)
                    if (j >= 0)
                        wider[slot(wider, std::size_t(j))] = j;
                table.swap(wider);
            }
        }
    }

    static constexpr std::uint64_t no_limit = ~std::uint64_t(0);
    static constexpr std::size_t small_read = 16;
    static constexpr std::size_t read_ahead = 4096;

    mutable std::uint8_t m_block[read_ahead];
    mutable std::uint64_t m_block_at = 0;
    mutable std::size_t m_block_size = 0;

    avi_file& m_file;
    bool m_found_video = false;
    int m_stream = 0;
    chunk m_indx;
    chunk m_idx1;
    std::uint64_t m_idx1_movi = 0;
    std::vector<movi_list> m_movi;
    bool m_all_key = false;
};

avi_file::~avi_file()
{
    close();
}

void avi_file::open(const std::string& path)
{
    close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw avi_error(std::strerror(errno));
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        throw avi_error("not a regular file");
    }
    m_file_size = static_cast<std::uint64_t>(st.st_size);
    try {
        parser(*this).parse();
    } catch (...) {
        close();
        throw;
    }
}

void avi_file::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_file_size = 0;
    m_info = {};
    m_format.clear();
    m_samples.clear();
    m_keys.clear();
    m_first_naming.clear();
    m_palette_changes.clear();
    m_source = index_source::none;
}

int avi_file::find_sample(int n, int flags) const
{
    if (n < 0 || n >= length())
        return -1;
    if (!(flags & FIND_KEY))
        return n;
    if (flags & FIND_NEXT) {
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), n);
        return it == m_keys.end() ? -1 : *it;
    }
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), n);
    return it == m_keys.begin() ? -1 : *(it - 1);
}

bool avi_file::is_key(int n) const
{
    return n >= 0 && n < length() && m_samples[static_cast<std::size_t>(n)].key;
}

bool avi_file::indexed(int n) const
{
    return n >= 0 && n < length() && m_samples[static_cast<std::size_t>(n)].indexed;
}

int avi_file::first_naming(int n) const
{
    if (n < 0 || n >= length())
        return -1;
    return m_first_naming.empty() ? n : m_first_naming[static_cast<std::size_t>(n)];
}

bool avi_file::read_palette_change(std::size_t i, int& first, std::vector<std::uint32_t>& entries) const
{
    if (i >= m_palette_changes.size())
        return false;
    const palette_change& change = m_palette_changes[i];
    // AVIPALCHANGE: first entry, number of entries (0 for 256), flags,
    // then the entries as PALETTEENTRY (red, green, blue, flags).
    std::uint8_t bytes[4 + 4 * 256];
    if (change.size < 4 || !read_within(m_fd, m_file_size, change.offset, bytes, 4))
        return false;
    const unsigned count = bytes[1] == 0 ? 256 : bytes[1];
    if (bytes[0] + count > 256 || change.size - 4 < 4 * count
        || !read_within(m_fd, m_file_size, change.offset + 4, bytes + 4, 4 * count))
        return false;
    first = bytes[0];
    entries.resize(count);
    for (unsigned k = 0; k < count; ++k) {
        const std::uint8_t* e = bytes + 4 + 4 * k;
        entries[k] = std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
    }
    return true;
}

std::uint32_t avi_file::sample_size(int n) const
{
    return n >= 0 && n < length() ? m_samples[static_cast<std::size_t>(n)].size : 0;
}

void avi_file::read_sample(int n, std::vector<std::uint8_t>& buffer, std::size_t padding) const
{
    if (sample_size(n) > max_sample_size)
        throw avi_error("sample too large");
    read_sample_head(n, buffer, max_sample_size, padding);
}

std::size_t avi_file::read_sample_head(
    int n, std::vector<std::uint8_t>& buffer, std::size_t limit, std::size_t padding) const
{
    if (n < 0 || n >= length())
        throw avi_error("no such sample");
    const sample& s = m_samples[static_cast<std::size_t>(n)];
    if (s.offset > m_file_size || s.size > m_file_size - s.offset)
        throw avi_error("sample lies beyond the end of the file");
    const std::size_t wanted = std::min<std::size_t>(s.size, limit);
    buffer.assign(wanted + padding, 0);
    read_sample_bytes(n, 0, wanted, buffer.data());
    return wanted;
}

std::size_t avi_file::read_sample_bytes(int n, std::size_t offset, std::size_t count, std::uint8_t* out) const
{
    if (n < 0 || n >= length())
        throw avi_error("no such sample");
    const sample& s = m_samples[static_cast<std::size_t>(n)];
    if (s.offset > m_file_size || s.size > m_file_size - s.offset)
        throw avi_error("sample lies beyond the end of the file");
    if (offset >= s.size)
        return 0;
    const std::size_t wanted = std::min<std::size_t>(s.size - offset, count);
    std::size_t done = 0;
    while (done < wanted) {
        ssize_t got = ::pread(m_fd, out + done, wanted - done, static_cast<off_t>(s.offset + offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw avi_error(got < 0 ? std::strerror(errno) : "sample cut off");
        done += static_cast<std::size_t>(got);
    }
    return wanted;
}

void avi_file::will_read_heads(int first, int end, std::size_t limit) const
{
    first = std::max(first, 0);
    end = std::min(end, length());
    for (int n = first; n < end; ++n) {
        const sample& s = m_samples[static_cast<std::size_t>(n)];
        if (s.size > 0 && s.offset < m_file_size)
            ::posix_fadvise(m_fd, static_cast<off_t>(s.offset),
                static_cast<off_t>(std::min<std::uint64_t>({ s.size, limit, m_file_size - s.offset })),
                POSIX_FADV_WILLNEED);
    }
}

} // namespace platform

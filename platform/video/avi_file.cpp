#include "platform/video/avi_file.h"

#include "platform/video/codec_lookup.h"
#include "platform/video/dv_format.h"
#include "platform/video/riff_reader.h"
#include "platform/video/riff_walker.h"
#include "platform/video/sample_index.h"
#include "platform/video/video_decompressor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr FOURCC streamtypeINTERLEAVED = mmioFOURCC('i', 'a', 'v', 's');

// One frame larger than this is refused (uncompressed 8K frames of 32 bits
// take a quarter of it).
constexpr std::uint32_t max_sample_size = 512u << 20;
// The samples of a type-1 DV stream tried for the frame that tells its
// format: the first that tells one serves. Only the head of each is read,
// as far as its header, subcode and first auxiliary blocks, where the
// system stands.
constexpr int dv_tries = 8;
constexpr std::size_t dv_head_size = 6 * 80;

// Zeroes the bytes of [offset, offset + count) of a sample, held at `out`,
// that lie past `size`, where its chunk's own header ends it.
void clear_past_chunk(std::uint32_t size, std::size_t offset, std::size_t count, std::uint8_t* out)
{
    if (offset + count > size) {
        const std::size_t from = size > offset ? size - offset : 0;
        std::memset(out + from, 0, count - from);
    }
}

// The video stream: the first stream whose codec is video, a type-1 DV
// stream among them. As for the codec library's AVI reader, the format
// block's compression tells a subtitle stream; the handler does where there
// is no bitmap header.
const detail::riff_stream* video_stream(
    const detail::riff_reader& reader, const detail::riff_layout& layout, std::vector<std::uint8_t>& format)
{
    for (const detail::riff_stream& stream : layout.streams) {
        const AVISTREAMINFO& info = stream.info;
        if (info.fccType != streamtypeVIDEO && info.fccType != streamtypeINTERLEAVED)
            continue;
        format = detail::read_format(reader, stream);
        BITMAPINFOHEADER h;
        if (info.fccType == streamtypeVIDEO
            && (read_bitmap_header(format, h) ? detail::subtitle_stream(h.biCompression)
                                              : detail::subtitle_stream(info.fccHandler)))
            continue;
        return &stream;
    }
    return nullptr;
}

// A type-1 DV stream's handler when it names DV, so that a DVCPRO or HD
// stream keeps its kind; "dvsd" otherwise.
FOURCC dv_compression(FOURCC handler)
{
    return detail::codec_of(handler) == AV_CODEC_ID_DVVIDEO ? handler : mmioFOURCC('d', 'v', 's', 'd');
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

avi_file::avi_file()
    : m_index(std::make_unique<detail::sample_index>())
{
}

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
        index_stream();
    } catch (...) {
        close();
        throw;
    }
}

void avi_file::index_stream()
{
    const detail::riff_reader reader(m_fd, m_file_size);
    const detail::riff_layout layout = detail::walk_riff(reader);
    const detail::riff_stream* stream = video_stream(reader, layout, m_format);
    if (stream == nullptr)
        throw avi_no_video_stream("no video stream");
    m_info = stream->info;
    detail::indexed_stream indexed;
    indexed.number = stream->number;
    indexed.indx = stream->indx;
    BITMAPINFOHEADER h;
    if (m_info.fccType == streamtypeINTERLEAVED) {
        // DV frames each decode on their own.
        indexed.interleaved_dv = true;
        indexed.all_key = true;
    } else if (read_bitmap_header(m_format, h)) {
        // Without an index, only what every sample of such a stream is can
        // tell key frames.
        indexed.all_key = detail::uncompressed(h.biCompression) || intra_only(m_info.fccHandler, m_format);
        indexed.palettised = h.biBitCount >= 1 && h.biBitCount <= 8;
    }
    *m_index = detail::build_sample_index(reader, layout, indexed);
    if (indexed.interleaved_dv)
        describe_dv_frames();
}

void avi_file::describe_dv_frames()
{
    std::uint8_t head[dv_head_size];
    for (int n = 0, tried = 0; n < length() && tried < dv_tries; ++n) {
        if (sample_size(n) == 0)
            continue;
        ++tried;
        std::uint32_t size = 0;
        std::size_t got = 0;
        try {
            const detail::sample_record s = record(n);
            got = std::min<std::size_t>(s.size, dv_head_size);
            size = read_head(s, got, head);
        } catch (const avi_error&) {
            continue;
        }
        std::vector<std::uint8_t> format = detail::dv_format(
            head, std::min<std::size_t>(got, size), size, dv_compression(m_info.fccHandler));
        if (!format.empty()) {
            m_format = std::move(format);
            return;
        }
    }
    throw avi_error("no DV frame in the interleaved stream");
}

void avi_file::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_file_size = 0;
    m_info = {};
    m_format.clear();
    *m_index = {};
}

avi_file::index_source avi_file::source() const
{
    return m_index->source;
}

int avi_file::length() const
{
    return static_cast<int>(m_index->samples.size());
}

const std::vector<avi_file::palette_change>& avi_file::palette_changes() const
{
    return m_index->palette_changes;
}

int avi_file::find_sample(int n, int flags) const
{
    if (!holds(n))
        return -1;
    if (!(flags & FIND_KEY))
        return n;
    const int step = (flags & FIND_NEXT) ? 1 : -1;
    for (; holds(n); n += step)
        if (m_index->samples.key(static_cast<std::size_t>(n)))
            return n;
    return -1;
}

bool avi_file::holds(int n) const
{
    // A negative n wraps past every count.
    return static_cast<std::size_t>(n) < m_index->samples.size();
}

bool avi_file::is_key(int n) const
{
    return holds(n) && m_index->samples.key(static_cast<std::size_t>(n));
}

bool avi_file::indexed(int n) const
{
    return holds(n) && m_index->samples.indexed(static_cast<std::size_t>(n));
}

int avi_file::first_naming(int n) const
{
    if (!holds(n))
        return -1;
    const std::vector<int>& first = m_index->first_naming;
    return first.empty() ? n : first[static_cast<std::size_t>(n)];
}

std::span<const int> avi_file::first_namings() const
{
    return m_index->first_naming;
}

bool avi_file::read_palette_change(std::size_t i, int& first, std::vector<std::uint32_t>& entries) const
{
    if (i >= m_index->palette_changes.size())
        return false;
    const palette_change& change = m_index->palette_changes[i];
    // AVIPALCHANGE: first entry, number of entries (0 for 256), flags,
    // then the entries as PALETTEENTRY (red, green, blue, flags).
    std::uint8_t bytes[4 + 4 * 256];
    if (change.size < 4 || !detail::read_within(m_fd, m_file_size, change.offset, bytes, 4))
        return false;
    const unsigned count = bytes[1] == 0 ? 256 : bytes[1];
    if (bytes[0] + count > 256 || change.size - 4 < 4 * count
        || !detail::read_within(m_fd, m_file_size, change.offset + 4, bytes + 4, 4 * count))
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
    return holds(n) ? m_index->samples.bytes(static_cast<std::size_t>(n)) : 0;
}

std::span<const std::uint32_t> avi_file::sample_sizes() const
{
    return m_index->samples.sizes();
}

std::span<const std::uint8_t> avi_file::key_marks() const
{
    return m_index->samples.keys();
}

detail::sample_record avi_file::record(int n) const
{
    if (!holds(n))
        throw avi_error("no such sample");
    const detail::sample_record s = m_index->samples[static_cast<std::size_t>(n)];
    if (s.offset > m_file_size || s.size > m_file_size - s.offset)
        throw avi_error("sample lies beyond the end of the file");
    return s;
}

void avi_file::read_bytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) const
{
    if (!detail::read_parts(m_fd, offset, nullptr, 0, out, count))
        throw avi_error(errno != 0 ? std::strerror(errno) : "sample cut off");
}

std::uint32_t avi_file::stored_size(const detail::sample_record& s, const std::uint8_t* head) const
{
    const std::uint32_t stated = get32(head + 4);
    if (detail::role_of(get32(head), m_index->stream) == detail::chunk_role::sample
        && stated <= m_file_size - s.offset)
        return stated;
    return s.size;
}

std::uint32_t avi_file::read_head(const detail::sample_record& s, std::size_t count, std::uint8_t* out) const
{
    if (s.offset < 8) {
        read_bytes(s.offset, count, out);
        return s.size;
    }
    std::uint8_t head[8];
    if (!detail::read_parts(m_fd, s.offset - 8, head, sizeof head, out, count))
        throw avi_error(errno != 0 ? std::strerror(errno) : "sample cut off");
    return stored_size(s, head);
}

std::size_t avi_file::read_stored_sample(int n, const std::function<std::uint8_t*(std::size_t)>& place) const
{
    const detail::sample_record s = record(n);
    if (s.size == 0)
        return 0;
    std::uint8_t* out = place(s.size);
    const std::uint32_t size = read_head(s, s.size, out);
    if (size < s.size)
        std::memset(out + size, 0, s.size - size);
    if (size > s.size) {
        out = place(size);
        read_bytes(s.offset, size, out);
    }
    return size;
}

void avi_file::read_sample(int n, std::vector<std::uint8_t>& buffer, std::size_t padding) const
{
    // An empty sample asks for no bytes: its padding is what clearing leaves.
    buffer.clear();
    const std::size_t size = read_stored_sample(n, [&](std::size_t size) {
        if (size > max_sample_size)
            throw avi_error("sample too large");
        buffer.assign(size + padding, 0);
        return buffer.data();
    });
    buffer.resize(size + padding);
}

std::size_t avi_file::read_sample_head(
    int n, std::vector<std::uint8_t>& buffer, std::size_t limit, std::size_t padding) const
{
    const detail::sample_record s = record(n);
    const std::size_t wanted = std::min<std::size_t>(s.size, limit);
    if (wanted == 0 || s.offset < 8) {
        buffer.assign(wanted + padding, 0);
        if (wanted > 0)
            read_bytes(s.offset, wanted, buffer.data());
        return wanted;
    }
    // Heads are read for every sample when a file opens: the header and the
    // head come in one plain read, and the head then moves over the header.
    buffer.assign(8 + wanted + padding, 0);
    read_bytes(s.offset - 8, 8 + wanted, buffer.data());
    const std::uint32_t size = stored_size(s, buffer.data());
    std::memmove(buffer.data(), buffer.data() + 8, wanted);
    std::memset(buffer.data() + wanted, 0, 8);
    buffer.resize(wanted + padding);
    clear_past_chunk(size, 0, wanted, buffer.data());
    return wanted;
}

std::size_t avi_file::read_sample_bytes(int n, std::size_t offset, std::size_t count, std::uint8_t* out) const
{
    const detail::sample_record s = record(n);
    if (offset >= s.size)
        return 0;
    const std::size_t wanted = std::min<std::size_t>(s.size - offset, count);
    std::uint32_t size = 0;
    if (offset == 0) {
        size = read_head(s, wanted, out);
    } else {
        size = read_head(s, 0, nullptr);
        read_bytes(s.offset + offset, wanted, out);
    }
    clear_past_chunk(size, offset, wanted, out);
    return wanted;
}

void avi_file::will_read_heads(int first, int end, std::size_t limit) const
{
    first = std::max(first, 0);
    end = std::min(end, length());
    for (int n = first; n < end; ++n) {
        const detail::sample_record s = m_index->samples[static_cast<std::size_t>(n)];
        if (s.size > 0 && s.offset < m_file_size)
            ::posix_fadvise(m_fd, static_cast<off_t>(s.offset),
                static_cast<off_t>(std::min<std::uint64_t>({ s.size, limit, m_file_size - s.offset })),
                POSIX_FADV_WILLNEED);
    }
}

} // namespace platform

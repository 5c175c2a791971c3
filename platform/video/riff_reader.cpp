/*
 * Turns chunk ids into stream numbers and kinds, and reads file bytes by position.
 * riff_reader::read keeps small reads in a block buffer. chunk_at and list_type go through it, so
 * a walk over many small chunks costs few system calls.
 */
#include "platform/video/riff_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::detail {

// The id's low byte is its first character.
int chunk_stream(FOURCC id)
{
    auto hex = [](unsigned ch) -> int {
        if (ch >= '0' && ch <= '9')
            return int(ch - '0');
        if (ch >= 'a' && ch <= 'f')
            return int(ch - 'a' + 10);
        if (ch >= 'A' && ch <= 'F')
            return int(ch - 'A' + 10);
        return -1;
    };
    const int hi = hex(id & 0xFF);
    const int lo = hex((id >> 8) & 0xFF);
    if (hi < 0 || lo < 0)
        return -1;
    // Two decimal digits are read as decimal, and anything else as hexadecimal: "12" gives 12,
    // "1a" gives 26.
    return hi < 10 && lo < 10 ? hi * 10 + lo : hi * 16 + lo;
}

chunk_id_kind classify_chunk_id(FOURCC id, int streams)
{
    std::uint8_t ch[4];
    for (int i = 0; i < 4; ++i) {
        ch[i] = static_cast<std::uint8_t>((id >> (8 * i)) & 0xFF);
        if (ch[i] < 0x20 || ch[i] > 0x7E)
            return chunk_id_kind::none;
    }
    if (id == id_RIFF || id == id_LIST || id == id_JUNK || id == id_idx1 || id == id_indx)
        return chunk_id_kind::structure;
    auto ours = [&](std::uint8_t a, std::uint8_t b) {
        const int n = chunk_stream(FOURCC(a) | FOURCC(b) << 8);
        return n >= 0 && n < streams;
    };
    // A standard index "ixNN" has its stream number in its last two characters.
    if (ch[0] == 'i' && ch[1] == 'x' ? ours(ch[2], ch[3]) : ours(ch[0], ch[1]))
        return chunk_id_kind::stream;
    return chunk_id_kind::other;
}

// Loops until both buffers are full, because a read may return fewer bytes than asked for.
bool read_parts(
    int fd, std::uint64_t offset, std::uint8_t* a, std::size_t a_size, std::uint8_t* b, std::size_t b_size)
{
    const std::size_t total = a_size + b_size;
    std::size_t done = 0;
    while (done < total) {
        iovec parts[2];
        int count = 0;
        if (done < a_size)
            parts[count++] = { a + done, a_size - done };
        // How far into `b` the bytes already read reach.
        const std::size_t in_b = done > a_size ? done - a_size : 0;
        if (b_size > in_b)
            parts[count++] = { b + in_b, b_size - in_b };
        // A read into one buffer takes the plain call, which costs less.
        const ssize_t got = count == 1
            ? ::pread(fd, parts[0].iov_base, parts[0].iov_len, static_cast<off_t>(offset + done))
            : ::preadv(fd, parts, count, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A read of 0 means the file ended, and errno 0 lets the caller tell this from a
            // system error.
            if (got == 0)
                errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool read_within(int fd, std::uint64_t file_size, std::uint64_t offset, void* target, std::size_t size)
{
    // Checked as size <= file_size - offset so the sum cannot overflow.
    return offset <= file_size && size <= file_size - offset
        && read_parts(fd, offset, nullptr, 0, static_cast<std::uint8_t*>(target), size);
}

bool riff_reader::read(std::uint64_t offset, void* target, std::size_t size) const
{
    // Reads that are empty, large or out of range skip the block.
    if (size == 0 || size > small_read || offset > m_file_size || size > m_file_size - offset)
        return read_within(m_fd, m_file_size, offset, target, size);
    if (offset < m_block_at || offset + size > m_block_at + m_block_size) {
        // A read at or less than two blocks past the cached block is taken for a forward walk and
        // fills a whole 4096 bytes. Any other read fetches just 16 bytes.
        const bool close = offset >= m_block_at && offset - m_block_at < 2 * read_ahead;
        m_block_size = static_cast<std::size_t>(
            std::min<std::uint64_t>(close ? read_ahead : small_read, m_file_size - offset));
        if (!read_within(m_fd, m_file_size, offset, m_block, m_block_size)) {
            // Leaving the block empty makes the next read miss, so no stale bytes are returned.
            m_block_size = 0;
            return false;
        }
        m_block_at = offset;
    }
    std::memcpy(target, m_block + (offset - m_block_at), size);
    return true;
}

bool riff_reader::chunk_at(std::uint64_t at, std::uint64_t end, riff_chunk& c) const
{
    std::uint8_t head[8];
    if (at + 8 > end || !read(at, head, 8))
        return false;
    c.id = get32(head);
    c.data = at + 8;
    c.size = get32(head + 4);
    // A chunk that runs past its parent is shortened to fit inside it and marked as cut.
    c.cut = c.size > end - c.data;
    if (c.cut)
        c.size = end - c.data;
    return true;
}

FOURCC riff_reader::list_type(const riff_chunk& c) const
{
    std::uint8_t t[4];
    if (c.size < 4 || !read(c.data, t, 4))
        return 0;
    return get32(t);
}

} // namespace platform::detail

#include "platform/video/riff_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::detail {

bool plausible_id(FOURCC id)
{
    for (int i = 0; i < 4; ++i) {
        const unsigned ch = (id >> (8 * i)) & 0xFF;
        if (ch < 0x20 || ch > 0x7E)
            return false;
    }
    return true;
}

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
    return hi < 10 && lo < 10 ? hi * 10 + lo : hi * 16 + lo;
}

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

bool riff_reader::read(std::uint64_t offset, void* target, std::size_t size) const
{
    if (size == 0 || size > small_read || offset > m_file_size || size > m_file_size - offset)
        return read_within(m_fd, m_file_size, offset, target, size);
    if (offset < m_block_at || offset + size > m_block_at + m_block_size) {
        const bool close = offset >= m_block_at && offset - m_block_at < 2 * read_ahead;
        m_block_size = static_cast<std::size_t>(
            std::min<std::uint64_t>(close ? read_ahead : small_read, m_file_size - offset));
        if (!read_within(m_fd, m_file_size, offset, m_block, m_block_size)) {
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

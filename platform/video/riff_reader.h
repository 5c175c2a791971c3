#pragma once

// Used by platform/video's own sources only: reading the chunks of a RIFF
// file, every size checked against the file's length.

#include "platform/bytes/little_endian.h"
#include "platform/video/avi_file.h"

#include <cstddef>
#include <cstdint>

namespace platform::detail {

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

// The stream number a chunk id of the form "NNxx" gives: decimal, as the
// codec library's demuxer reads it, or hexadecimal, as some writers count
// past ten; -1 for neither.
int chunk_stream(FOURCC id);

// What a chunk id names, in a file of `streams` streams.
enum class chunk_id_kind {
    // Not four printable characters: no chunk header stands there.
    none,
    // A chunk of the file's structure: RIFF, LIST, JUNK, idx1, indx.
    structure,
    // A chunk of one of the streams: "NNxx" (xx printable), or its standard
    // index "ixNN".
    stream,
    // Any other id of printable characters.
    other,
};
chunk_id_kind classify_chunk_id(FOURCC id, int streams);

// Reads `a_size` bytes at `offset` into `a`, and the `b_size` bytes after
// them into `b`, in one call where the system reads them whole; false when
// they cannot be read (errno tells why, 0 where the file ended first).
bool read_parts(
    int fd, std::uint64_t offset, std::uint8_t* a, std::size_t a_size, std::uint8_t* b, std::size_t b_size);

// Reads `size` bytes at `offset` of a file of `file_size` bytes; false
// when they lie past its end or cannot be read.
bool read_within(int fd, std::uint64_t file_size, std::uint64_t offset, void* target, std::size_t size);

// A chunk: its id, where its data starts and how many bytes of it lie
// within its parent (a chunk cut off by its parent's end is shortened).
struct riff_chunk {
    FOURCC id = 0;
    std::uint64_t data = 0;
    std::uint64_t size = 0;
    bool cut = false;
};

// Where the chunk after `c` begins: past its data and the pad byte that
// keeps chunks at even offsets.
inline std::uint64_t next_of(const riff_chunk& c)
{
    return c.data + c.size + (c.size & 1);
}

// The chunks of an open file. Small reads (chunk headers, list types) close
// after the last one come from a block read ahead, so that walking a list
// of tiny chunks costs no system call per chunk, while a walk over large
// chunks reads little more than their headers. Used by one thread at a
// time; the descriptor stays the caller's.
class riff_reader {
public:
    riff_reader(int fd, std::uint64_t file_size)
        : m_fd(fd)
        , m_file_size(file_size)
    {
    }

    std::uint64_t file_size() const { return m_file_size; }

    // False when the bytes lie past the file's end or cannot be read.
    bool read(std::uint64_t offset, void* target, std::size_t size) const;

    // The chunk at `at` within a parent ending at `end`; false when no
    // header fits.
    bool chunk_at(std::uint64_t at, std::uint64_t end, riff_chunk& c) const;

    // The type of a list chunk; 0 when it holds none.
    FOURCC list_type(const riff_chunk& c) const;

private:
    static constexpr std::size_t small_read = 16;
    static constexpr std::size_t read_ahead = 4096;

    int m_fd;
    std::uint64_t m_file_size;
    mutable std::uint8_t m_block[read_ahead];
    mutable std::uint64_t m_block_at = 0;
    mutable std::size_t m_block_size = 0;
};

} // namespace platform::detail

#pragma once

// Used by platform/video's own sources only: the walk over an AVI file's
// RIFF lists, which finds the streams' headers, format blocks and indexes
// and where the "movi" lists lie, and the walk over the chunks of those
// lists.
//
// Other programs' files are read as the codec library's demuxer reads
// them. Header list sizes a few bytes off are tolerated. A RIFF, header or
// "movi" list whose size cannot be right (0, as a writer that stopped
// before it set the size leaves it, past the file's end, too small to hold
// its first chunk, or, for a "movi" list, ending where no chunk of the
// file's structure follows) ends where its chunks do: the header list at
// the "movi" list, a "movi" list at the AVI 1.0 index or the next RIFF
// header, a RIFF list at the next RIFF header or the file's end. Within
// the "movi" lists, lists are walked into
// rather than skipped, and a chunk whose header is damaged (an unknown id,
// a size past the file's end) is passed by looking for the next plausible
// chunk header.

#include "platform/video/avi_file.h"
#include "platform/video/riff_reader.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::detail {

// A stream list of the header.
struct riff_stream {
    // Its place among the streams, which names its chunks ("NNdc").
    int number = 0;
    AVISTREAMINFO info;
    // Its format block and OpenDML super-index; chunks of size 0 when
    // absent.
    riff_chunk format;
    riff_chunk indx;
};

// A "movi" list: where its type stands and where its chunks end.
struct movi_list {
    std::uint64_t begin;
    std::uint64_t end;
};

// What the walk over the RIFF lists found.
struct riff_layout {
    // The streams with a header, in the header's order.
    std::vector<riff_stream> streams;
    // How many stream lists the header holds (with a header or not).
    int stream_count = 0;
    // The "movi" lists in file order, of the first RIFF list and of the
    // "AVIX" lists after it.
    std::vector<movi_list> movi;
    // The AVI 1.0 index (size 0 when absent) and where the "movi" list
    // before it begins, from which its offsets may count.
    riff_chunk idx1;
    std::uint64_t idx1_movi = 0;
};

// Walks the file's RIFF lists. Throws avi_error when the file is no RIFF
// AVI file.
riff_layout walk_riff(const riff_reader& reader);

// Reads a stream's format block; empty when it has none. Throws avi_error
// when it is too large or cut off.
std::vector<std::uint8_t> read_format(const riff_reader& reader, const riff_stream& stream);

// Hands `visit` the chunks of the "movi" lists that lie from `from` to
// `stop`, in file order: the streams' chunks and any others, never a list.
// Each is whole within the file. Reads only headers.
void walk_movi_lists(const riff_reader& reader, const riff_layout& layout, std::uint64_t from,
    std::uint64_t stop, const std::function<void(const riff_chunk&)>& visit);

} // namespace platform::detail

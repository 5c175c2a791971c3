#pragma once

// The pictures an AVI video stream's samples hold, as their headers tell
// them. Codecs with bidirectional pictures (MPEG-1, MPEG-2 and MPEG-4 part
// 2 video, H.264) store a picture that later ones refer to ahead of the
// pictures shown before it, so the decoder shows pictures in another order
// than the samples hold them. Not every sample holds one picture either: a
// sample may be empty (a dropped frame, an encoder's delay), hold a
// placeholder that codes none, or, in "packed" MPEG-4 streams, hold a
// reference picture and the bidirectional one after it. What frames show
// of them is decided in one place, the frame table (frame_table.h).

#include "platform/video/avi_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// What a picture's header says of it.
enum class picture_kind : std::uint8_t {
    // The codec's headers are not read: every sample with bytes is taken
    // for one picture.
    unread,
    // Decodes on its own.
    intra,
    // Refers to pictures before it; later ones may refer to it.
    predicted,
    // Refers to pictures on both sides; none refers to it.
    bidirectional,
    // Its sample has bytes but no header that could be read (damaged).
    unreadable,
};

// What a sample's bytes say of decoding starting at it.
enum class start_mark : std::uint8_t {
    // They do not tell: the index's key mark stands.
    unknown,
    // Its picture decodes on its own (an intra picture, an instantaneous
    // refresh, a picture the codec library's parser calls key).
    yes,
    // Its picture refers to others.
    no,
};

// What the headers of one sample say: the pictures it holds, in the order
// they are coded. Eight bytes: a hostile index names millions of samples,
// and the frame table passes over all of them several times.
struct sample_pictures {
    static constexpr int most = 4;
    std::uint8_t count = 0;
    std::array<picture_kind, most> kind {};
    // Holds no picture but a placeholder that codes none.
    bool placeholder = false;
    start_mark start = start_mark::unknown;
    // H.264 and HEVC: a refresh that starts the picture order counts
    // again (an instantaneous decoding refresh, a broken link).
    bool refresh = false;

    void add(picture_kind k)
    {
        if (count < most)
            kind[count++] = k;
    }
};
static_assert(sizeof(sample_pictures) == 8);

// Whether later pictures may refer to a picture of this kind.
inline bool referred_to(picture_kind k)
{
    return k == picture_kind::intra || k == picture_kind::predicted;
}

// How a stream's pictures come to be shown in another order than coded.
enum class reordering : std::uint8_t {
    none,
    // A picture that others refer to is shown once the next such picture
    // has come; the bidirectional ones between are shown as they come.
    by_type,
    // In the order of their picture order counts, which start again at a
    // refresh.
    by_count,
    // The codec may reorder, but its pictures are not placed by their
    // headers: they are told by the order the decoder gives them out in.
    counted,
};

// The samples of a stream as their headers tell them.
struct stream_pictures {
    reordering order = reordering::none;
    // The pictures of a sample go to the decoder one by one, split where
    // picture_starts finds them (packed streams).
    bool split = false;
    // Every picture decodes on its own (uncompressed bitmaps, intra-only
    // codecs).
    bool intra_only = false;
    std::vector<sample_pictures> samples;
    // Of a stream ordered by its pictures' order counts, each sample's
    // picture order count (0 for a sample without a picture); empty for
    // other streams, whose samples all count 0.
    std::vector<std::int32_t> order_counts;
    // Of each sample, where decoding may start at a recovery point whose
    // pictures come right only later: how many pictures on, in coding order
    // (0 at once); for H.264, the picture where its count of frame_num
    // steps ends. Empty where no sample is such a recovery point.
    std::vector<std::int32_t> recoveries;
};

// Reads the picture headers of the open file's samples: a bounded head of
// each sample, read further only where a header lies deeper, never a whole
// sample, and a sample the index names again is not read again, so that
// opening costs about the same per index entry for any file. Codecs whose
// pictures are never reordered are read only for whether decoding may
// start at the samples the index marks key.
stream_pictures read_sample_pictures(const avi_file& file);

// Of a sample of a split stream (its bytes): where each picture begins,
// the first at 0 (the sample's headers go with its first picture).
void picture_starts(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>& starts);

} // namespace platform

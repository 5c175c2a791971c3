#pragma once

// The pictures an AVI video stream's samples hold, and the order in which
// they are shown. Codecs with bidirectional pictures (MPEG-1, MPEG-2 and
// MPEG-4 part 2 video, H.264) store a picture that later ones refer to
// ahead of the pictures shown before it, so the decoder shows pictures in
// another order than the samples hold them. Not every sample holds one
// picture either: a sample may be empty (a dropped frame, an encoder's
// delay), hold a placeholder that codes none, or, in "packed" MPEG-4
// streams, hold a reference picture and the bidirectional one after it.

#include "platform/video/avi_file.h"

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

struct picture_layout {
    // Sample s holds the pictures [first[s], first[s + 1]) of the stream,
    // numbered in the order they are coded (the samples' order); one entry
    // more than samples.
    std::vector<int> first;
    // Per picture: its place among the pictures in display order.
    std::vector<int> display;
    std::vector<picture_kind> kind;
    // The pictures of a sample go to the decoder one by one, split where
    // picture_starts finds them (packed streams); otherwise each sample
    // goes whole and holds at most one picture.
    bool split = false;
    // The codec may show its pictures out of the order they are stored,
    // but its headers are not read: the pictures are one per sample with
    // bytes, and are told by the order the decoder gives them out in (the
    // n-th it gives after starting at a picture is the n-th from it)
    // rather than by the sample they came from.
    bool counted = false;
    // Bidirectional pictures are never referred to (codecs whose pictures
    // are ordered by their kinds; an H.264 one may be): where decoding
    // starts at a key picture, those after it that are shown before it,
    // which refer to a picture before it, can be left out.
    bool bidirectional_unreferred = false;

    int pictures() const { return static_cast<int>(display.size()); }
    // Whether some picture is shown out of the order it is coded in.
    bool reordered() const;
};

// Reads the picture headers at the start of every sample of the open
// file's stream: a bounded head of each sample, never a whole one, so that
// opening costs about the same per sample for any file. Codecs whose
// pictures are never reordered are not read (their pictures are `unread`,
// one per sample with bytes). A picture whose header cannot be read keeps
// its own place among the others.
picture_layout read_pictures(const avi_file& file);

// Of a sample of a split stream (its bytes): where each picture begins,
// the first at 0 (the sample's headers go with its first picture).
void picture_starts(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>& starts);

} // namespace platform

#pragma once

// Which picture each frame of an AVI video stream shows, and why: one
// table, made in one place from the samples' index entries and their
// picture headers.
//
// There are as many frames as the stream has samples. Where the stream's
// pictures are shown in the order they are stored, frame n is sample n's
// time: it shows sample n's picture, or, when the sample holds none (a
// dropped frame), the picture before it. Where pictures are shown out of
// the order they are stored, frames count the pictures as the decoder
// shows them: samples an encoder's delay left empty ahead of the first
// picture move no picture (the frames they leave at the end show the
// last), and a dropped frame shows the picture before it in the source's
// time. Writers place the empty sample of a dropped frame either at the
// frame's own time or, where no delay stands at the start, at its time of
// decoding, which comes as many frames later as the decoder holds pictures
// back; both are read as the frame dropped.
//
// Decoding starts at a key picture: the first picture of a sample the
// index marks key whose bytes, where they tell, say it decodes on its own
// (samples no index covers are key where their bytes say so). Frames shown
// before the first key picture cannot be decoded (what they refer to lies
// before the file's start): they show the first key picture. Among
// pictures shown out of stored order, a sample whose bytes hold no picture
// that can be read keeps its place, and its frame shows the picture before
// it (in stored order, its frame is its own, for the decoder to refuse).

#include "platform/video/picture_order.h"

#include <cstdint>
#include <vector>

namespace platform {

// Why a frame shows the picture it shows.
enum class frame_reason : std::uint8_t {
    // The picture its time comes to.
    own,
    // Its sample is one an encoder's delay left empty at the start: the
    // picture its time comes to all the same.
    delay,
    // A dropped frame (an empty sample, a placeholder that codes no
    // picture): the picture before it.
    dropped,
    // Its picture cannot be read: the picture before it.
    damaged,
    // Its picture is shown before the first key picture: that picture.
    leading,
    // Past the last picture: the last.
    trailing,
};

// The word footage tools print for a reason: "own", "delay", "dropped",
// "damaged", "leading", "trailing".
const char* reason_text(frame_reason reason);

struct frame_table {
    // The pictures, numbered in the order they are stored.
    picture_layout layout;
    // Per picture: the sample that holds it.
    std::vector<int> sample_of_picture;
    // Per frame: the picture it shows (-1 when the stream holds none) and
    // why.
    std::vector<int> picture_of_frame;
    std::vector<frame_reason> reason;
    // The key frames in ascending order (the first frame that shows each
    // key picture), and the key picture decoding starts at for each.
    std::vector<int> key_frames;
    std::vector<int> key_pictures;
    // Some picture is shown out of the order it is stored in.
    bool reordered = false;
    // Every frame shows a key picture of a stream shown in stored order.
    bool all_key = false;
    // How many frames after the frame it drops a writer placed each empty
    // sample (0 where they stand at the frame's own time).
    int drop_shift = 0;

    int frames() const { return static_cast<int>(picture_of_frame.size()); }
    int pictures() const { return layout.pictures(); }
    // Whether a picture after key picture `start` is one shown before it
    // that refers to a picture before it and that none refers to: decoding
    // from `start` leaves it out.
    bool leading(int picture, int start) const;
};

// The table of the open file's stream.
frame_table read_frame_table(const avi_file& file);

} // namespace platform

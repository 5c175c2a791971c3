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
// shows them: samples an encoder's delay left empty move no picture (the
// frames they leave at the end show the last), and a dropped frame shows
// the picture before it in the source's time. Writers place the empty
// sample of a dropped frame either at the frame's own time or at its time
// of decoding; both are read as the frame dropped (see frame_table.cpp).
// A stream stored at a multiple of its pictures' rate (an empty sample or
// more after each picture, as where pictures of 25 a second are stored at
// 50) shows each picture on as many frames, right to the end.
//
// Decoding starts at a key picture: a picture that can be read and decodes
// on its own, by its bytes where they tell, else by the index's key mark
// (samples no index covers are key where their bytes say so). Frames
// shown before the first key picture cannot be decoded (what they refer
// to lies before the file's start, or was lost): they show the first key
// picture. Among pictures shown out of stored order, a sample whose bytes
// hold no picture that can be read keeps its place, and its frame shows
// the picture before it (in stored order, its frame is its own, for the
// decoder to refuse).

#include "platform/video/picture_order.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Why a frame shows the picture it shows.
enum class frame_reason : std::uint8_t {
    // The picture its time comes to.
    own,
    // Its sample is one an encoder's delay left empty: the picture its
    // time comes to all the same.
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
    // Of a stream stored at a multiple of its pictures' rate, one of the
    // frames after a picture's first that show it.
    repeat,
};

// The word footage tools print for a reason: "own", "delay", "dropped",
// "damaged", "leading", "trailing", "repeat".
const char* reason_text(frame_reason reason);

// What the index lists of one sample: all the table needs of it.
struct sample_listing {
    std::uint32_t size = 0;
    // The index marks it key.
    bool key = false;
};

class frame_table {
public:
    int frames() const { return static_cast<int>(m_picture_of_frame.size()); }
    // The pictures, numbered in the order they are stored.
    int pictures() const { return static_cast<int>(m_kind.size()); }

    // The picture frame f shows (-1 when the stream holds none, or f lies
    // outside it), and why.
    int picture_of(int frame) const;
    frame_reason reason(int frame) const;

    // Sample s holds the pictures [first_picture(s), first_picture(s + 1));
    // s may be frames().
    int first_picture(int sample) const
    {
        return m_first.empty() ? sample : m_first[static_cast<std::size_t>(sample)];
    }
    int sample_of_picture(int picture) const
    {
        return m_sample_of_picture.empty() ? picture : m_sample_of_picture[static_cast<std::size_t>(picture)];
    }
    // A picture's place among the pictures in display order.
    int display_of(int picture) const
    {
        return m_display.empty() ? picture : m_display[static_cast<std::size_t>(picture)];
    }
    picture_kind kind(int picture) const { return m_kind[static_cast<std::size_t>(picture)]; }

    // The key frames in ascending order, and for each the key picture
    // decoding starts at to reach it and the frames after it.
    const std::vector<int>& key_frames() const { return m_key_frames; }
    const std::vector<int>& key_pictures() const { return m_key_pictures; }

    // Some picture is shown out of the order it is stored in.
    bool reordered() const { return !m_display.empty(); }
    // Every frame shows a key picture of a stream shown in stored order.
    bool all_key() const { return m_all_key; }
    // The pictures of a sample go to the decoder one by one, split where
    // picture_starts finds them (packed streams).
    bool split() const { return m_split; }
    // Pictures are told by the order the decoder gives them out in (the
    // n-th it gives after starting at a picture is the n-th from it)
    // rather than by the sample they came from.
    bool counted() const { return m_counted; }
    // How many frames after the frame it drops a writer placed each empty
    // sample (0 where they stand at the frame's own time).
    int drop_shift() const { return m_drop_shift; }
    // On how many frames each picture is shown: more than 1 where the
    // stream is stored at a multiple of its pictures' rate, an empty
    // sample or more after each picture.
    int spacing() const { return m_spacing; }

    // Whether a picture after key picture `start` is one shown before it
    // that refers to a picture before it and that none refers to: decoding
    // from `start` leaves it out.
    bool leading(int picture, int start) const;
    // Whether the decoder must give out every picture it holds back before
    // it is given this one: the picture begins a run of pictures ordered
    // apart from those before it where the stream holds no refresh that
    // tells the decoder so (the refresh's sample was lost).
    bool drains_before(int picture) const { return m_drain[static_cast<std::size_t>(picture)]; }

    // What is wrong with the table, empty when nothing is: every sample's
    // pictures numbered in turn, every picture placed once, every frame
    // showing one of them, key frames rising, each with a key picture, and
    // frame 0 among them.
    std::string check() const;

private:
    friend class frame_table_builder;

    // Where every sample holds one picture, as most streams' do, sample s
    // holds picture s and the numbering stays empty; where pictures are
    // shown in the order they are stored, the display places do, and that
    // is what tells reordered(). A hostile index names millions of samples,
    // and these would take their memory.
    std::vector<int> m_first;
    std::vector<int> m_display;
    std::vector<picture_kind> m_kind;
    std::vector<int> m_sample_of_picture;
    std::vector<bool> m_drain;
    std::vector<int> m_picture_of_frame;
    std::vector<frame_reason> m_reason;
    std::vector<int> m_key_frames;
    std::vector<int> m_key_pictures;
    bool m_all_key = false;
    bool m_split = false;
    bool m_counted = false;
    bool m_bidirectional_unreferred = false;
    int m_drop_shift = 0;
    int m_spacing = 1;
};

// The table of a stream whose samples the index describes and whose
// pictures their headers tell (`stream.samples` has an entry per sample;
// missing ones are read as holding no header that tells anything).
frame_table make_frame_table(const std::vector<sample_listing>& samples, stream_pictures stream);

// The table of the open file's stream.
frame_table read_frame_table(const avi_file& file);

} // namespace platform

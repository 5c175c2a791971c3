#pragma once

// Used by the frame table only: streams stored at a multiple of their
// pictures' rate, an empty sample or more after each picture (pictures of
// 25 a second stored at 50), whose pictures are each shown on as many
// frames.

#include "platform/video/frame_table.h"

#include <vector>

namespace platform::detail {

class picture_spacing {
public:
    picture_spacing() = default;
    // Of a stream whose sample s holds the pictures [first[s], first[s +
    // 1]); a packed stream (`split`) is taken to store one sample per
    // picture.
    picture_spacing(const std::vector<int>& first, bool split);

    // How many samples each picture is usually stored on (1 for most).
    int samples_per_picture() const { return m_spacing; }

    // How many pictures an encoder gave out at the end of the stream, back
    // to back where it was told the stream ends: their samples stand
    // closer together than the stream's spacing, and tell nothing of when
    // they are shown.
    int flushed_at_end() const { return m_flushed; }

    // Of a stream stored at its pictures' times of decoding, `place` and
    // `why` holding each frame's display place (-1 before the first) and
    // reason: each of the `pictures` is shown on as many frames as the
    // spacing. The pictures from display place `from` on have no sample
    // at their time (those the decoder holds back are decoded at the times
    // of pictures after them; those given out at the end stand back to
    // back): they take the spacing of the rest, as far as the frames left
    // allow. The frames after a picture's first within the spacing repeat
    // it.
    void repeat_pictures(
        std::vector<int>& place, std::vector<frame_reason>& why, int pictures, int from) const;

private:
    int m_samples = 0;
    int m_spacing = 1;
    int m_flushed = 0;
};

} // namespace platform::detail

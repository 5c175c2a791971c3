#pragma once

// The order in which an AVI video stream's pictures are shown. Codecs with
// bidirectional pictures (MPEG-1, MPEG-2 and MPEG-4 part 2 video, H.264)
// store a picture that later ones refer to ahead of the pictures shown
// before it: the file's samples come in that coding order, the stream's
// frames in display order.

#include "platform/video/avi_file.h"

#include <vector>

namespace platform {

// For each sample of the open file's stream, the frame its picture is shown
// as (its place in display order); empty when every sample is shown in its
// own place: a codec without bidirectional pictures, or a stream that has
// none. A sample without bytes, or whose picture header cannot be read (or
// found), is shown in its place among the pictures no other refers to.
// Reads the first bytes of every sample of such codecs (the picture
// headers), not whole pictures.
std::vector<int> display_order(const avi_file& file);

} // namespace platform

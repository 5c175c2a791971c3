#pragma once

// An AVI file opened for its main video stream: its frames, the picture
// each frame shows, and the key frames the decoder positions on, as the
// stream's frame table decides them (platform/video/frame_table.h). Errors
// are img::avi::exception with the texts the user reads.
//
// Threads: a file object is used by one thread at a time.

#include "foundation/system/exception.h"
#include "lumvex/export.h"

#include <memory>
#include <string>

namespace platform {
class avi_file;
class frame_table;
} // namespace platform

namespace img::avi {

// The errors of AVI reading and decoding.
class LUMVEX_API exception : public xtd::exception {
public:
    explicit exception(std::string message);
};

// The text of a decompressor result code ("ok (no error)", "don't draw",
// ..., "custom codec error" below -400, "unknown error" otherwise).
std::string error_text(int code);

class file {
public:
    file();
    ~file();
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    // Closes what is open and opens `path`. Throws "error opening AVI
    // (possibly it's not a valid AVI file): " + path + the cause in
    // parentheses ("no such file or directory", "permission denied",
    // "format block too large", "out of memory", ...), or "error getting
    // main video stream of AVI: " + path. Reads the picture headers of
    // streams whose codec may store pictures out of display order.
    void open(const std::string& path);
    void close();
    bool is_open() const;

    const std::string& path() const { return m_path; }
    // Number of frames of the video stream.
    int length() const;
    // The key frame at or before n: the first frame whose picture is a
    // given key picture (frame 0 for the first). Throws "can't find in AVI
    // stream start position to read frame #" + n when there is none.
    int key_frame_before(int n) const;
    // The first key frame at or after n; -1 when there is none.
    int key_frame_from(int n) const;
    // The key picture decoding starts at for key frame k.
    int restart_picture(int key_frame) const;

    // Whether some picture is shown out of the order it is stored in.
    bool reordered() const;
    // Whether every frame shows a key picture.
    bool all_key() const;

    // Pictures, numbered in the order they are stored.
    int pictures() const;
    // The picture frame n shows; -1 when the stream holds none.
    int picture_of(int n) const;
    // A picture's place in display order.
    int display_of(int picture) const;
    // The pictures of sample s: [first_picture(s), first_picture(s + 1)).
    int first_picture(int sample) const;
    // The sample that holds a picture.
    int sample_of_picture(int picture) const;
    // Whether a picture after key picture `start` is one shown before it
    // that refers to a picture before it and that none refers to: decoding
    // from `start` leaves it out.
    bool leading(int picture, int start) const;
    // Whether the pictures of a sample go to the decoder one by one.
    bool split() const;
    // Whether pictures are told by the order the decoder gives them out in
    // (from the picture decoding starts at) rather than by their samples.
    bool counted() const;

    // The stream, for the decoder.
    platform::avi_file& stream() { return *m_stream; }
    const platform::avi_file& stream() const { return *m_stream; }
    // Which picture each frame shows, and why.
    const platform::frame_table& table() const { return *m_table; }

private:
    std::unique_ptr<platform::avi_file> m_stream;
    std::unique_ptr<platform::frame_table> m_table;
    std::string m_path;
};

} // namespace img::avi

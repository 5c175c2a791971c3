#pragma once

// Decoding of an AVI file's video stream, one frame at a time, into a
// 32-bit colour image. The decoder positions on key frames: `seek` makes
// decoding forward reach a frame, `decode_next` decodes the frame at the
// position and advances.
//
// Each frame shows a picture of the stream (see img::avi::file): frames
// that show the picture the image already holds (a dropped frame, the
// frames past the last picture) take it as it is. A sample that cannot be
// read, or an uncompressed one shorter than a frame, fails its pictures'
// frames only; a picture the decompressor refuses arrives black when
// errors are tolerated.
//
// Threads: a decoder (and its file) is used by one thread at a time.

#include "foundation/image/image.h"
#include "lumvex/avi/avi_file.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class video_decompressor;
}

namespace lumvex {
class frame_memory;
}

namespace img::avi {

class decoder {
public:
    // Positions on the key frame at or before `start` and locates the
    // stream's decompressor. `f` (open, not owned) must outlive the decoder.
    // Throws img::avi::exception: no key frame, no format block, a frame
    // size out of bounds, no decompressor ("AVI decompressor \"XVID\" not
    // found in the system: " + the file), one that refuses the stream
    // ("video decompression begin error: " + the codec library's reason and
    // the file), an unsupported bit count. Frames are decoded
    // into buffers of `memory` when one is given (it must outlive the
    // decoder), else into buffers of their own.
    decoder(file& f, int start, lumvex::frame_memory* memory = nullptr);
    ~decoder();
    decoder(const decoder&) = delete;
    decoder& operator=(const decoder&) = delete;

    // Decodes frame 0 and positions there again: a stream whose pictures
    // have another size than its format block states takes their size
    // (width() and height() change), and one of whose first frames none can
    // be decoded is refused with decode_next's text for frame 0 (unless
    // `refuse_undecodable` is false: the frames then fail when they are
    // read; so do the frames before the first that decodes).
    void probe(bool refuse_undecodable = true);

    // Positions so that decoding forward reaches frame n, restarting at the
    // key frame at or before n unless n lies ahead within the current run.
    void seek(int n);
    // Decodes the frame at the position and advances; returns its number.
    // Throws "error reading sample from AVI stream" (naming the file and
    // frame) when the sample cannot be read, "error decompressing sample
    // from AVI stream: bad size" (naming the file and frame) for an
    // uncompressed sample shorter than a frame, and, without
    // `tolerate_errors`, "error decompressing sample from AVI stream: " +
    // the code's text, the file and frame and the codec library's reason,
    // when it cannot be decoded (with it, the frame is black).
    int decode_next(bool tolerate_errors);
    // The last decoded frame (top-down rows); empty after release_image.
    const img::image<img::BGRA<unsigned char>>& image() const { return m_image; }
    // Hands the last decoded frame over without copying it; the next frame
    // is decoded into a new buffer. (When the next frame shows the same
    // picture, a copy is handed over instead.) A frame in a buffer of the
    // frame memory comes lent, and `storage` keeps its buffer: the image
    // must not be used after the last copy of `storage` is dropped. Otherwise
    // the image owns its buffer and `storage` is left empty.
    img::image<img::BGRA<unsigned char>> release_image(std::shared_ptr<unsigned char>& storage);

    int position() const { return m_position; }
    int key_start() const { return m_key_start; }
    // The next key frame after the position; -1 when there is none.
    int next_key() const { return m_next_key; }
    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }
    unsigned rate() const { return m_rate; }
    unsigned scale() const { return m_scale; }

private:
    // What a picture's sample gave instead of the picture.
    struct outcome {
        enum kind { unreadable, refused, malformed } what;
        int code = 0;
        std::string text;
    };

    void restart();
    void feed(int sample);
    // Gives the decompressor the palette in effect at the sample about to
    // be fed, where the stream changes its palette.
    void follow_palette(int sample);
    void feed_piece(const std::uint8_t* data, std::size_t size, int picture);
    // Whether the decompressor must give out what it holds before sample
    // s is fed; drain makes it, and the next sample fed starts it afresh.
    bool drains_at(int sample) const;
    void drain();
    // Discards the decompressor's pictures shown before `picture`; false
    // when the next one is shown after it (the picture did not come).
    bool take_picture(int picture);
    // The picture the decompressor's next frame holds; -1 when it is none
    // of the stream's. Of a counted stream, the one after the last given.
    int ready_picture() const;
    void drop_picture();
    void fill_black();
    // Gives the image its buffer again after a release.
    void ensure_image();
    // Takes the ready picture's size where it differs from the stream's.
    void adopt_picture_size();

    file& m_file;
    std::unique_ptr<platform::video_decompressor> m_decompressor;
    int m_key_start = -1;
    int m_position = 0;
    int m_next_key = -1;
    // The next sample to give the decompressor (it may run ahead of the
    // position for codecs that reorder pictures).
    int m_next_sample = 0;
    bool m_finished = false;
    // The decompressor was drained and may hold pictures still to be
    // taken; whether any sample was fed since decoding restarted.
    bool m_drained = false;
    bool m_fed_since_restart = false;
    bool m_probing = false;
    // The picture the image holds; -1 when none.
    int m_shown = -1;
    // The frame decode_next gave last; -1 before the first.
    int m_last_decoded = -1;
    // Of a counted stream: the picture the decompressor gives out next.
    int m_next_out = 0;
    // The key picture decoding last started at.
    int m_start_picture = 0;
    std::map<int, outcome> m_outcomes;
    // The pictures (-1: a piece without one) of the pieces given to the
    // decompressor whose errors it may still report.
    std::deque<int> m_unreported;
    unsigned m_width = 0;
    unsigned m_height = 0;
    unsigned m_rate = 0;
    unsigned m_scale = 0;
    std::vector<std::uint8_t> m_sample;
    std::vector<std::size_t> m_starts;
    // Of a stream that changes its palette: the palette of the last sample
    // fed (its header's with the changes before it applied), how many
    // changes that took, and that sample (-1: none since the last restart).
    std::vector<std::uint32_t> m_palette;
    std::size_t m_palette_changes = 0;
    int m_palette_sample = -1;
    // The palette in effect after every so many changes, kept as reading
    // passes them. Each change is read from the file when replayed, so the
    // spacing bounds a restart's reads; a kilobyte per 64 changes costs
    // about what the index of those changes does.
    struct palette_checkpoint {
        std::size_t changes;
        std::vector<std::uint32_t> palette;
    };
    static constexpr std::size_t palette_checkpoint_spacing = 64;
    std::vector<palette_checkpoint> m_palette_checkpoints;
    img::image<img::BGRA<unsigned char>> m_image;
    lumvex::frame_memory* m_memory = nullptr;
    // The frame memory's buffer m_image is lent, when it is, and the size
    // of frame the memory was told to expect.
    std::shared_ptr<unsigned char> m_storage;
    std::size_t m_expected_bytes = 0;
};

} // namespace img::avi

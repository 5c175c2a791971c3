/*
 * Wraps the platform AVI stream and its frame table behind img::avi::file, and turns their
 * failures into img::avi::exception texts that name the file. open closes what was open, opens the
 * stream, then builds the frame table from it. If the table cannot be read, the stream is closed
 * again. Key-frame lookups binary-search the table's ascending key-frame list. The picture queries
 * pass straight through to the table.
 */
#include "lumvex/avi/avi_file.h"

#include "platform/video/avi_file.h"
#include "platform/video/frame_table.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace img::avi {

exception::exception(std::string message)
    : xtd::exception(std::move(message))
{
}

std::string error_text(int code)
{
    // Unlisted codes fall to the default: -401 gives "custom codec error", while -300 or 7 give
    // "unknown error".
    switch (code) {
    case 0:
        return "ok (no error)";
    case 1:
        return "don't draw";
    case 2:
        return "new palette";
    case 3:
        return "go to keyfame";
    case 4:
        return "stop drawing";
    case -1:
        return "unsupported";
    case -2:
        return "bad format";
    case -3:
        return "memory (out of)";
    case -4:
        return "internal error";
    case -5:
        return "bad flags";
    case -6:
        return "bad param";
    case -7:
        return "bad size";
    case -8:
        return "bad handle";
    case -9:
        return "can't update";
    case -10:
        return "abort";
    case -100:
        return "error";
    case -200:
        return "bad bit depth";
    case -201:
        return "bad image size";
    default:
        return code < -400 ? "custom codec error" : "unknown error";
    }
}

file::file()
    : m_stream(new platform::avi_file)
    , m_table(new platform::frame_table)
{
}

file::~file() = default;

void file::open(const std::string& path)
{
    // Resetting first clears the old table and path, so an open that throws leaves nothing of the
    // previous file behind.
    close();
    // Whatever stops the file from opening (memory the index or the
    // frames' pictures need, among others) reaches the user with its name
    // and the cause.
    auto not_opened = [&](const std::exception& cause) {
        // bad_alloc's what() text is implementation-defined, so it is replaced by a fixed phrase.
        std::string why
            = dynamic_cast<const std::bad_alloc*>(&cause) != nullptr ? "out of memory" : cause.what();
        // System error texts begin with a capital; ours do not.
        if (why.size() > 1 && std::isupper(static_cast<unsigned char>(why[0]))
            && std::islower(static_cast<unsigned char>(why[1])))
            why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        return exception(
            "error opening AVI (possibly it's not a valid AVI file): " + path + " (" + why + ")");
    };
    try {
        m_stream->open(path);
    } catch (const platform::avi_no_video_stream&) {
        throw exception("error getting main video stream of AVI: " + path);
    } catch (const std::exception& e) {
        throw not_opened(e);
    }
    try {
        *m_table = platform::read_frame_table(*m_stream);
    } catch (const std::exception& e) {
        // Undoes the stream open so that is_open does not report a file without a table. m_path is
        // set only after both steps succeed.
        close();
        throw not_opened(e);
    }
    m_path = path;
}

void file::close()
{
    m_stream->close();
    *m_table = {};
    m_path.clear();
}

bool file::is_open() const
{
    return m_stream->is_open();
}

int file::length() const
{
    return m_stream->length();
}

int file::key_frame_before(int n) const
{
    int key = -1;
    if (n >= 0 && n < length()) {
        // upper_bound finds the first key after n, so the entry before it is the last key at or
        // before n. With keys {0, 30, 60} and n = 45, it points at 60 and the result is 30. An n
        // outside the stream, or one before the first key, throws.
        auto it = std::upper_bound(m_table->key_frames().begin(), m_table->key_frames().end(), n);
        if (it != m_table->key_frames().begin())
            key = *(it - 1);
    }
    if (key < 0)
        throw exception(
            "can't find in AVI stream start position to read frame #" + std::to_string(n) + ": " + m_path);
    return key;
}

int file::key_frame_from(int n) const
{
    if (n < 0 || n >= length())
        return -1;
    // lower_bound finds the first key at or after n. With keys {0, 30, 60}, n = 31 gives 60 and n
    // = 61 gives -1.
    auto it = std::lower_bound(m_table->key_frames().begin(), m_table->key_frames().end(), n);
    return it == m_table->key_frames().end() ? -1 : *it;
}

int file::restart_picture(int key_frame) const
{
    const std::vector<int>& keys = m_table->key_frames();
    auto it = std::lower_bound(keys.begin(), keys.end(), key_frame);
    // key_frame must itself be a listed key frame, because key_pictures is indexed in step with
    // key_frames.
    if (it == keys.end() || *it != key_frame)
        throw exception("can't find in AVI stream start position to read frame #" + std::to_string(key_frame)
            + ": " + m_path);
    return m_table->key_pictures()[static_cast<std::size_t>(it - keys.begin())];
}

int file::pictures() const
{
    return m_table->pictures();
}

int file::picture_of(int n) const
{
    return m_table->picture_of(n);
}

int file::display_of(int picture) const
{
    return m_table->display_of(picture);
}

int file::first_picture(int sample) const
{
    return m_table->first_picture(sample);
}

int file::sample_of_picture(int picture) const
{
    return m_table->sample_of_picture(picture);
}

bool file::leading(int picture, int start) const
{
    return m_table->leading(picture, start);
}

bool file::split() const
{
    return m_table->split();
}

bool file::counted() const
{
    return m_table->counted();
}

bool file::reordered() const
{
    return m_table->reordered();
}

bool file::all_key() const
{
    return m_table->all_key();
}

} // namespace img::avi

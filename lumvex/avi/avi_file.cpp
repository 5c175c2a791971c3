#include "lumvex/avi/avi_file.h"

#include "platform/video/avi_file.h"
#include "platform/video/picture_order.h"

#include <algorithm>

namespace img::avi {

exception::exception(std::string message)
    : xtd::exception(std::move(message))
{
}

std::string error_text(int code)
{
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
    , m_layout(new platform::picture_layout)
{
}

file::~file() = default;

void file::open(const std::string& path)
{
    close();
    try {
        m_stream->open(path);
    } catch (const platform::avi_no_video_stream&) {
        throw exception("error getting main video stream of AVI: " + path);
    } catch (const platform::avi_error&) {
        throw exception("error opening AVI (possibly it's not a valid AVI file): " + path);
    }
    try {
        *m_layout = platform::read_pictures(*m_stream);
        index_pictures();
    } catch (...) {
        close();
        throw;
    }
    m_path = path;
}

void file::index_pictures()
{
    const platform::picture_layout& layout = *m_layout;
    const int samples = m_stream->length();
    const int count = layout.pictures();
    m_reordered = layout.reordered();
    m_sample_of_picture.assign(static_cast<std::size_t>(count), 0);
    for (int s = 0; s < samples; ++s)
        for (int p = layout.first[static_cast<std::size_t>(s)];
             p < layout.first[static_cast<std::size_t>(s) + 1]; ++p)
            m_sample_of_picture[static_cast<std::size_t>(p)] = s;

    // Key pictures, in coding order, which is their display order too.
    std::vector<int> keys;
    for (int key = m_stream->find_sample(0, platform::FIND_NEXT | platform::FIND_KEY); key >= 0;
         key = m_stream->find_sample(key + 1, platform::FIND_NEXT | platform::FIND_KEY)) {
        const int p = layout.first[static_cast<std::size_t>(key)];
        if (p == layout.first[static_cast<std::size_t>(key) + 1])
            continue;
        const platform::picture_kind kind = layout.kind[static_cast<std::size_t>(p)];
        if (kind == platform::picture_kind::unread || kind == platform::picture_kind::intra)
            keys.push_back(p);
    }
    // A stream that marks none starts at its first picture all the same.
    if (keys.empty() && count > 0)
        keys.push_back(0);

    m_picture_of.assign(static_cast<std::size_t>(samples), -1);
    if (m_reordered && count > 0) {
        std::vector<int> shown(static_cast<std::size_t>(count));
        for (int p = 0; p < count; ++p)
            shown[static_cast<std::size_t>(layout.display[static_cast<std::size_t>(p)])] = p;
        auto held = [&layout](int s) {
            return layout.first[static_cast<std::size_t>(s) + 1] - layout.first[static_cast<std::size_t>(s)];
        };
        // Samples without a picture that an encoder's delay left: those
        // before the first picture or, where the first sample holds one,
        // those right after it. They move no picture: the pictures are
        // shown from the first frame on, and the frames they leave at the
        // end show the last.
        auto past_empty = [&](int s) {
            while (s < samples && held(s) == 0)
                ++s;
            return s;
        };
        int delay_end = past_empty(0);
        if (delay_end == 0)
            delay_end = past_empty(1);
        // Every other sample without a picture is a dropped frame, which
        // shows the picture before it, unless it is the placeholder whose
        // picture a packed sample before it holds.
        int next = 0;
        int unshown = 0;
        for (int f = 0; f < samples; ++f) {
            const int pictures = held(f);
            unshown += pictures;
            if (f < delay_end || pictures > 0 || (unshown > 0 && m_stream->sample_size(f) > 0)) {
                unshown = std::max(unshown - 1, 0);
                ++next;
            }
            m_picture_of[static_cast<std::size_t>(f)]
                = shown[static_cast<std::size_t>(std::clamp(next - 1, 0, count - 1))];
        }
    } else {
        int last = -1;
        for (int f = 0; f < samples; ++f) {
            if (layout.first[static_cast<std::size_t>(f)] < layout.first[static_cast<std::size_t>(f) + 1])
                last = layout.first[static_cast<std::size_t>(f)];
            m_picture_of[static_cast<std::size_t>(f)] = last;
        }
    }

    m_key_frames.clear();
    m_key_pictures.clear();
    if (keys.empty())
        return;
    // Frames shown before the first key picture show it.
    const int first_key_shown = display_of(keys.front());
    for (int& p : m_picture_of)
        if (p < 0 || display_of(p) < first_key_shown)
            p = keys.front();
    // Each key picture's key frame is the first frame that shows it.
    std::size_t next = 0;
    for (int f = 0; f < samples && next < keys.size(); ++f) {
        const int shown = display_of(m_picture_of[static_cast<std::size_t>(f)]);
        while (next < keys.size() && display_of(keys[next]) < shown)
            ++next;
        if (next < keys.size() && m_picture_of[static_cast<std::size_t>(f)] == keys[next]) {
            m_key_frames.push_back(f);
            m_key_pictures.push_back(keys[next]);
            ++next;
        }
    }
    m_all_key = !m_reordered;
    for (std::size_t f = 0; f < m_picture_of.size() && m_all_key; ++f)
        m_all_key = std::binary_search(m_key_pictures.begin(), m_key_pictures.end(), m_picture_of[f]);
}

void file::close()
{
    m_stream->close();
    *m_layout = {};
    m_path.clear();
    m_reordered = false;
    m_all_key = false;
    m_picture_of.clear();
    m_sample_of_picture.clear();
    m_key_frames.clear();
    m_key_pictures.clear();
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
        auto it = std::upper_bound(m_key_frames.begin(), m_key_frames.end(), n);
        if (it != m_key_frames.begin())
            key = *(it - 1);
    }
    if (key < 0)
        throw exception("can't find in AVI stream start position to read frame #" + std::to_string(n));
    return key;
}

int file::key_frame_from(int n) const
{
    if (n < 0 || n >= length())
        return -1;
    auto it = std::lower_bound(m_key_frames.begin(), m_key_frames.end(), n);
    return it == m_key_frames.end() ? -1 : *it;
}

int file::restart_picture(int key_frame) const
{
    auto it = std::lower_bound(m_key_frames.begin(), m_key_frames.end(), key_frame);
    if (it == m_key_frames.end() || *it != key_frame)
        throw exception(
            "can't find in AVI stream start position to read frame #" + std::to_string(key_frame));
    return m_key_pictures[static_cast<std::size_t>(it - m_key_frames.begin())];
}

int file::pictures() const
{
    return m_layout->pictures();
}

int file::picture_of(int n) const
{
    return n >= 0 && n < length() ? m_picture_of[static_cast<std::size_t>(n)] : -1;
}

int file::display_of(int picture) const
{
    return m_layout->display[static_cast<std::size_t>(picture)];
}

int file::first_picture(int sample) const
{
    return m_layout->first[static_cast<std::size_t>(sample)];
}

int file::sample_of_picture(int picture) const
{
    return m_sample_of_picture[static_cast<std::size_t>(picture)];
}

bool file::leading(int picture, int start) const
{
    const platform::picture_layout& layout = *m_layout;
    return layout.bidirectional_unreferred
        && layout.kind[static_cast<std::size_t>(picture)] == platform::picture_kind::bidirectional
        && display_of(picture) < display_of(start);
}

bool file::split() const
{
    return m_layout->split;
}

bool file::counted() const
{
    return m_layout->counted;
}

} // namespace img::avi

/*
 * Works out how a stream's pictures are spread over its samples, then spreads display places over
 * frames to match. The constructor takes the most common distance between samples holding pictures
 * as the spacing, and counts the pictures packed tighter than that at the stream's end.
 * repeat_pictures reads that spacing and the sample count to space out the pictures that have no
 * sample of their own, and to mark the frames that only repeat a picture.
 */
#include "platform/video/picture_spacing.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace platform::detail {

namespace {

// A stream is taken to be stored at no more than this multiple of its
// pictures' rate.
constexpr std::size_t most_spacing = 16;

} // namespace

// `first` has one entry more than there are samples, so sample s holds pictures only where first[s
// + 1] > first[s].
picture_spacing::picture_spacing(const std::vector<int>& first, bool split)
    : m_samples(first.empty() ? 0 : static_cast<int>(first.size()) - 1)
{
    auto pictured = [&](int s) { return first[std::size_t(s) + 1] > first[std::size_t(s)]; };
    // A split stream keeps spacing 1 and no flushed pictures.
    if (split)
        return;
    // The most common distance between samples that hold pictures.
    std::array<int, most_spacing + 1> distances {};
    for (int s = 0, last = -1; s < m_samples; ++s) {
        if (!pictured(s))
            continue;
        if (last >= 0 && static_cast<std::size_t>(s - last) <= most_spacing)
            ++distances[static_cast<std::size_t>(s - last)];
        last = s;
    }
    // Index 0 is skipped, since two pictured samples are never 0 apart. On a tie the smaller
    // distance wins. Pictures at samples 0, 2, 4 and 6 give distances[2] = 3, so the spacing is 2.
    const auto usual = std::max_element(distances.begin() + 1, distances.end());
    if (*usual > 0)
        m_spacing = static_cast<int>(usual - distances.begin());
    // Walks back from the end and stops at the first gap of at least the spacing. With spacing 2
    // and pictures at samples 10, 13, 14 and 15, samples 14 and 13 are counted and the walk stops
    // at 10, so two pictures were flushed.
    for (int s = m_samples - 1, later = -1; s >= 0; --s) {
        if (!pictured(s))
            continue;
        if (later >= 0 && later - s >= m_spacing)
            break;
        if (later >= 0)
            ++m_flushed;
        later = s;
    }
}

void picture_spacing::repeat_pictures(
    std::vector<int>& place, std::vector<frame_reason>& why, int pictures, int from) const
{
    if (m_spacing <= 1 || pictures == 0)
        return;
    const int frames = m_samples;
    // Each display place's first frame; `frames` where no frame shows it.
    std::vector<int> first(static_cast<std::size_t>(pictures), frames);
    // Walking backwards leaves each place holding its earliest frame.
    for (int f = frames - 1; f >= 0; --f)
        if (place[std::size_t(f)] >= 0)
            first[std::size_t(place[std::size_t(f)])] = f;
    if (from >= 1 && first[std::size_t(from - 1)] < frames) {
        for (int d = from; d < pictures; ++d) {
            const int previous = first[std::size_t(d - 1)];
            // Each picture's first frame comes at least one spacing after the one before, but
            // early enough that every later picture still gets a frame. With 10 frames, 6
            // pictures, spacing 2 and the first frame of place 3 at 5, places 4 and 5 land on
            // frames 8 and 9.
            int at = std::max(first[std::size_t(d)], previous + m_spacing);
            at = std::min(at, frames - (pictures - d));
            first[std::size_t(d)] = std::max(at, previous + 1);
        }
        // Rewrites every frame after the first frame of place from - 1, giving each one the latest
        // place that has begun by then.
        for (int f = first[std::size_t(from - 1)] + 1, d = from - 1; f < frames; ++f) {
            while (d + 1 < pictures && first[std::size_t(d + 1)] <= f)
                ++d;
            place[std::size_t(f)] = d;
            why[std::size_t(f)] = f == first[std::size_t(d)] ? frame_reason::own
                : d == pictures - 1                          ? frame_reason::trailing
                                                             : frame_reason::dropped;
        }
    }
    // Any frame shown as dropped or trailing, but lying within one spacing of its picture's first
    // frame, is marked as a repeat instead.
    for (int f = 0; f < frames; ++f) {
        const int d = place[std::size_t(f)];
        if (d >= 0 && f > first[std::size_t(d)] && f - first[std::size_t(d)] < m_spacing
            && (why[std::size_t(f)] == frame_reason::dropped
                || why[std::size_t(f)] == frame_reason::trailing))
            why[std::size_t(f)] = frame_reason::repeat;
    }
}

} // namespace platform::detail

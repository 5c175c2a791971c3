#include "platform/video/frame_table.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <tuple>

namespace platform {

namespace {

bool referred_to(picture_kind k)
{
    return k == picture_kind::intra || k == picture_kind::predicted;
}

// The pictures in coding order, numbered per sample.
void number_pictures(const std::vector<sample_pictures>& samples, frame_table& table)
{
    picture_layout& layout = table.layout;
    layout.first.assign(samples.size() + 1, 0);
    int count = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        layout.first[s] = count;
        count += samples[s].count;
    }
    layout.first.back() = count;
    layout.kind.clear();
    layout.kind.reserve(static_cast<std::size_t>(count));
    table.sample_of_picture.clear();
    table.sample_of_picture.reserve(static_cast<std::size_t>(count));
    for (std::size_t s = 0; s < samples.size(); ++s)
        for (int i = 0; i < samples[s].count; ++i) {
            layout.kind.push_back(samples[s].kind[static_cast<std::size_t>(i)]);
            table.sample_of_picture.push_back(static_cast<int>(s));
        }
    layout.display.resize(static_cast<std::size_t>(count));
    std::iota(layout.display.begin(), layout.display.end(), 0);
}

// A picture that others refer to is shown once the next such picture has
// come; bidirectional ones are shown where they stand. A picture whose
// header could not be read is taken for the kind that keeps the stream's
// usual run of bidirectional pictures between the others.
void order_by_type(picture_layout& layout)
{
    const int count = layout.pictures();
    auto kind = [&](int p) { return layout.kind[static_cast<std::size_t>(p)]; };
    // The most common run of bidirectional pictures between two others.
    std::vector<int> runs;
    for (int p = 0, run = -1; p < count; ++p) {
        if (referred_to(kind(p))) {
            if (run >= 0) {
                if (runs.size() <= static_cast<std::size_t>(run))
                    runs.resize(static_cast<std::size_t>(run) + 1);
                ++runs[static_cast<std::size_t>(run)];
            }
            run = 0;
        } else if (kind(p) == picture_kind::bidirectional && run >= 0) {
            ++run;
        } else {
            run = -1;
        }
    }
    const int usual
        = runs.empty() ? 0 : static_cast<int>(std::max_element(runs.begin(), runs.end()) - runs.begin());
    // Coding order puts the usual run of bidirectional pictures after each
    // reference picture: an unreadable one is a reference where that run is
    // full, so that a run of them keeps the stream's pattern.
    std::vector<bool> reference(static_cast<std::size_t>(count));
    for (int p = 0, run = 0; p < count; ++p) {
        bool r = referred_to(kind(p));
        if (kind(p) == picture_kind::unreadable)
            r = run >= usual;
        reference[static_cast<std::size_t>(p)] = r;
        run = r ? 0 : run + 1;
    }
    int next = 0;
    int held = -1;
    for (int p = 0; p < count; ++p) {
        if (reference[static_cast<std::size_t>(p)]) {
            if (held >= 0)
                layout.display[static_cast<std::size_t>(held)] = next++;
            held = p;
        } else {
            layout.display[static_cast<std::size_t>(p)] = next++;
        }
    }
    if (held >= 0)
        layout.display[static_cast<std::size_t>(held)] = next;
}

// Picture order counts: each run starts at an instantaneous refresh, or
// where a count falls to or below the count of the reference picture
// before the run's last one (which no picture of the run can: the pictures
// coded after a reference picture are shown after the one before it), as
// where a refresh was lost. A picture whose header could not be read takes
// a count its run lacks between the others (the counts of a run step
// evenly), else the one after the run's last; one that the index marks key
// stood where a refresh stands, and starts a run of its own.
void order_by_count(const avi_file& file, const std::vector<sample_pictures>& samples, picture_layout& layout)
{
    struct place {
        int run = 0;
        std::int64_t count = 0;
        int picture = 0;
        bool known = false;
        bool leads = false;
    };
    std::vector<place> places(static_cast<std::size_t>(layout.pictures()));
    int run = 0;
    bool counted = false;
    // The counts of the run's last two reference pictures.
    std::int64_t last_reference = 0;
    std::int64_t reference_before = 0;
    int references = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const sample_pictures& here = samples[s];
        if (here.count == 0)
            continue;
        const int p = layout.first[s];
        place& at = places[static_cast<std::size_t>(p)];
        at.picture = p;
        const picture_kind kind = layout.kind[static_cast<std::size_t>(p)];
        if (kind == picture_kind::unreadable) {
            if (file.is_key(static_cast<int>(s))) {
                ++run;
                counted = false;
                references = 0;
                at.leads = true;
            }
            at.run = run;
            continue;
        }
        const std::int64_t count = here.order_count;
        if (counted && (here.refresh || (references >= 2 && count <= reference_before))) {
            ++run;
            references = 0;
        }
        counted = true;
        if (referred_to(kind)) {
            reference_before = last_reference;
            last_reference = count;
            ++references;
        }
        at.count = count;
        at.known = true;
        at.run = run;
    }
    // Fill each run's gaps with the pictures it could not read, then put
    // the run in the order of its counts (runs follow each other in coding
    // order). A hostile index may make millions of runs of one picture.
    std::vector<std::int64_t> counts;
    std::vector<std::size_t> unknown;
    for (std::size_t begin = 0; begin < places.size();) {
        std::size_t end = begin + 1;
        while (end < places.size() && places[end].run == places[begin].run)
            ++end;
        if (end - begin == 1) {
            begin = end;
            continue;
        }
        counts.clear();
        unknown.clear();
        for (std::size_t i = begin; i < end; ++i) {
            if (places[i].known)
                counts.push_back(places[i].count);
            else
                unknown.push_back(i);
        }
        if (!unknown.empty()) {
            std::sort(counts.begin(), counts.end());
            counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
            std::int64_t step = 0;
            for (std::size_t i = 1; i < counts.size(); ++i)
                step = std::gcd(step, counts[i] - counts[i - 1]);
            if (step <= 0)
                step = 1;
            std::size_t next_unknown = 0;
            for (std::size_t i : unknown)
                if (places[i].leads)
                    places[i].count = (counts.empty() ? 0 : counts.front()) - step;
            for (std::size_t i = 1; i < counts.size() && next_unknown < unknown.size(); ++i)
                for (std::int64_t c = counts[i - 1] + step; c < counts[i] && next_unknown < unknown.size();
                     c += step) {
                    while (next_unknown < unknown.size() && places[unknown[next_unknown]].leads)
                        ++next_unknown;
                    if (next_unknown < unknown.size())
                        places[unknown[next_unknown++]].count = c;
                }
            std::int64_t after = counts.empty() ? 0 : counts.back();
            for (; next_unknown < unknown.size(); ++next_unknown)
                if (!places[unknown[next_unknown]].leads)
                    places[unknown[next_unknown]].count = after += step;
        }
        std::sort(places.begin() + std::ptrdiff_t(begin), places.begin() + std::ptrdiff_t(end),
            [](const place& a, const place& b) {
                return std::tie(a.count, a.picture) < std::tie(b.count, b.picture);
            });
        begin = end;
    }
    for (std::size_t shown = 0; shown < places.size(); ++shown)
        layout.display[static_cast<std::size_t>(places[shown].picture)] = static_cast<int>(shown);
}

// Whether decoding may start at sample s: where the index marks it key and
// its bytes, where they tell, say so (samples no index covers take their
// word alone).
bool starts_decoding(const avi_file& file, const stream_pictures& stream, int s)
{
    switch (stream.samples[static_cast<std::size_t>(s)].start) {
    case start_mark::yes:
        return file.is_key(s) || !file.indexed(s);
    case start_mark::no:
        return false;
    case start_mark::unknown:
        break;
    }
    return file.is_key(s);
}

// The key pictures in coding order, which is their display order too.
std::vector<int> key_pictures(
    const avi_file& file, const stream_pictures& stream, const picture_layout& layout)
{
    std::vector<int> keys;
    for (int s = 0; s < file.length(); ++s) {
        const int p = layout.first[static_cast<std::size_t>(s)];
        if (p < layout.first[static_cast<std::size_t>(s) + 1] && starts_decoding(file, stream, s))
            keys.push_back(p);
    }
    // A stream that marks none starts at its first picture all the same.
    if (keys.empty() && layout.pictures() > 0)
        keys.push_back(0);
    return keys;
}

// The picture at display place `slot`, or, where that one cannot be read,
// the nearest before it that can (else after it).
int readable_at(const picture_layout& layout, const std::vector<int>& shown, int slot)
{
    auto readable = [&](int d) {
        return layout.kind[static_cast<std::size_t>(shown[static_cast<std::size_t>(d)])]
            != picture_kind::unreadable;
    };
    for (int d = slot; d >= 0; --d)
        if (readable(d))
            return shown[static_cast<std::size_t>(d)];
    for (int d = slot + 1; d < static_cast<int>(shown.size()); ++d)
        if (readable(d))
            return shown[static_cast<std::size_t>(d)];
    return shown[static_cast<std::size_t>(slot)];
}

// Frames of a stream shown in stored order: each shows its sample's
// picture, else the one before it. A picture that cannot be read is its
// frame's all the same: the decoder tells whether it decodes.
void map_in_stored_order(const avi_file& file, frame_table& table)
{
    const picture_layout& layout = table.layout;
    int last = -1;
    for (int f = 0; f < file.length(); ++f) {
        const int first = layout.first[static_cast<std::size_t>(f)];
        frame_reason why = frame_reason::own;
        if (first < layout.first[static_cast<std::size_t>(f) + 1])
            last = first;
        else
            why = frame_reason::dropped;
        table.picture_of_frame[static_cast<std::size_t>(f)] = last;
        table.reason[static_cast<std::size_t>(f)] = why;
    }
}

// Frames of a stream shown out of stored order: they count the pictures in
// display order (see frame_table.h).
void map_in_display_order(const avi_file& file, frame_table& table)
{
    const picture_layout& layout = table.layout;
    const int samples = file.length();
    const int count = layout.pictures();
    std::vector<int> shown(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p)
        shown[static_cast<std::size_t>(layout.display[static_cast<std::size_t>(p)])] = p;
    auto held = [&layout](int s) {
        return layout.first[static_cast<std::size_t>(s) + 1] - layout.first[static_cast<std::size_t>(s)];
    };
    // Samples without a picture that an encoder's delay left: those before
    // the first picture or, where the first sample holds one, those right
    // after it. They move no picture: the pictures are shown from the first
    // frame on, and the frames they leave at the end show the last.
    auto past_empty = [&](int s) {
        while (s < samples && held(s) == 0)
            ++s;
        return s;
    };
    int delay_end = past_empty(0);
    if (delay_end == 0)
        delay_end = past_empty(1);
    int delay_empties = 0;
    for (int s = 0; s < delay_end; ++s)
        delay_empties += file.sample_size(s) == 0 ? 1 : 0;

    // How many samples the decoder holds pictures back: a picture can be
    // shown once every picture shown up to it has been decoded. Writers
    // that place samples by their time of decoding and start with no delay
    // put a dropped frame's empty sample that much later.
    std::vector<int> rank(static_cast<std::size_t>(samples));
    for (int s = 0, r = 0; s < samples; ++s) {
        rank[static_cast<std::size_t>(s)] = r;
        r += file.sample_size(s) > 0 ? 1 : 0;
    }
    int held_back = 0;
    for (int d = 0, decoded = 0; d < count; ++d) {
        decoded = std::max(decoded,
            rank[static_cast<std::size_t>(
                table.sample_of_picture[static_cast<std::size_t>(shown[std::size_t(d)])])]);
        held_back = std::max(held_back, decoded - d);
    }
    table.drop_shift = std::max(0, held_back - delay_empties);

    // Every other sample without a picture is a dropped frame, which shows
    // the picture before it, unless it is the placeholder whose picture a
    // packed sample before it holds. The empty sample of a dropped frame
    // the index marks key stands where the frame's own picture was lost.
    std::vector<int> drops(static_cast<std::size_t>(samples) + 1, 0);
    int unshown = 0;
    for (int f = 0; f < samples; ++f) {
        const int pictures = held(f);
        unshown += pictures;
        if (f < delay_end || pictures > 0 || (unshown > 0 && file.sample_size(f) > 0)) {
            unshown = std::max(unshown - 1, 0);
            continue;
        }
        int at = f;
        if (file.sample_size(f) == 0 && !file.is_key(f))
            at = std::max(f - table.drop_shift, delay_end);
        ++drops[static_cast<std::size_t>(at)];
    }
    int dropped = 0;
    for (int f = 0; f < samples; ++f) {
        dropped += drops[static_cast<std::size_t>(f)];
        frame_reason why
            = f < delay_end && file.sample_size(f) == 0 ? frame_reason::delay : frame_reason::own;
        int slot = f - dropped;
        if (drops[static_cast<std::size_t>(f)] > 0)
            why = frame_reason::dropped;
        if (slot >= count) {
            slot = count - 1;
            why = frame_reason::trailing;
        }
        if (slot < 0) {
            table.picture_of_frame[static_cast<std::size_t>(f)] = -1;
            table.reason[static_cast<std::size_t>(f)] = why;
            continue;
        }
        const int picture = readable_at(layout, shown, slot);
        if (picture != shown[static_cast<std::size_t>(slot)] && why == frame_reason::own)
            why = frame_reason::damaged;
        table.picture_of_frame[static_cast<std::size_t>(f)] = picture;
        table.reason[static_cast<std::size_t>(f)] = why;
    }
}

// Frames shown before the first key picture show it; each key picture's
// key frame is the first frame that shows it.
void place_keys(const std::vector<int>& keys, frame_table& table)
{
    table.key_frames.clear();
    table.key_pictures.clear();
    if (keys.empty())
        return;
    auto display_of = [&](int p) { return table.layout.display[static_cast<std::size_t>(p)]; };
    const int first_key_shown = display_of(keys.front());
    for (std::size_t f = 0; f < table.picture_of_frame.size(); ++f) {
        int& p = table.picture_of_frame[f];
        if (p < 0 || display_of(p) < first_key_shown) {
            p = keys.front();
            table.reason[f] = frame_reason::leading;
        }
    }
    std::size_t next = 0;
    for (int f = 0; f < table.frames() && next < keys.size(); ++f) {
        const int shown = display_of(table.picture_of_frame[static_cast<std::size_t>(f)]);
        while (next < keys.size() && display_of(keys[next]) < shown)
            ++next;
        if (next < keys.size() && table.picture_of_frame[static_cast<std::size_t>(f)] == keys[next]) {
            table.key_frames.push_back(f);
            table.key_pictures.push_back(keys[next]);
            ++next;
        }
    }
    table.all_key = !table.reordered;
    if (!table.all_key)
        return;
    std::vector<bool> key(static_cast<std::size_t>(table.pictures()));
    for (int p : table.key_pictures)
        key[static_cast<std::size_t>(p)] = true;
    for (std::size_t f = 0; f < table.picture_of_frame.size() && table.all_key; ++f)
        table.all_key = key[static_cast<std::size_t>(table.picture_of_frame[f])];
}

// Where most pictures of a stream ordered by its headers cannot be read,
// they are told by the order the decoder gives them out in instead.
void count_unplaceable(stream_pictures& stream)
{
    if (stream.order != reordering::by_type && stream.order != reordering::by_count)
        return;
    std::size_t pictures = 0;
    std::size_t unreadable = 0;
    for (const sample_pictures& here : stream.samples)
        for (int i = 0; i < here.count; ++i) {
            ++pictures;
            unreadable += here.kind[static_cast<std::size_t>(i)] == picture_kind::unreadable ? 1 : 0;
        }
    if (unreadable * 2 <= pictures)
        return;
    stream.order = reordering::counted;
    stream.split = false;
    for (sample_pictures& here : stream.samples) {
        if (here.count == 0)
            continue;
        here = {};
        here.add(picture_kind::unread);
    }
}

} // namespace

bool picture_layout::reordered() const
{
    for (std::size_t p = 0; p < display.size(); ++p)
        if (display[p] != static_cast<int>(p))
            return true;
    return false;
}

const char* reason_text(frame_reason reason)
{
    switch (reason) {
    case frame_reason::own:
        return "own";
    case frame_reason::delay:
        return "delay";
    case frame_reason::dropped:
        return "dropped";
    case frame_reason::damaged:
        return "damaged";
    case frame_reason::leading:
        return "leading";
    case frame_reason::trailing:
        return "trailing";
    }
    return "own";
}

bool frame_table::leading(int picture, int start) const
{
    return layout.bidirectional_unreferred
        && layout.kind[static_cast<std::size_t>(picture)] == picture_kind::bidirectional
        && layout.display[static_cast<std::size_t>(picture)]
        < layout.display[static_cast<std::size_t>(start)];
}

frame_table read_frame_table(const avi_file& file)
{
    frame_table table;
    stream_pictures stream = read_sample_pictures(file);
    stream.samples.resize(static_cast<std::size_t>(file.length()));
    count_unplaceable(stream);
    number_pictures(stream.samples, table);
    picture_layout& layout = table.layout;
    layout.split = stream.split;
    layout.counted = stream.order == reordering::counted;
    layout.bidirectional_unreferred = stream.order == reordering::by_type;
    if (stream.order == reordering::by_type)
        order_by_type(layout);
    else if (stream.order == reordering::by_count)
        order_by_count(file, stream.samples, layout);

    table.picture_of_frame.assign(static_cast<std::size_t>(file.length()), -1);
    table.reason.assign(static_cast<std::size_t>(file.length()), frame_reason::own);
    table.reordered = layout.reordered();
    if (table.reordered)
        map_in_display_order(file, table);
    else
        map_in_stored_order(file, table);
    place_keys(key_pictures(file, stream, layout), table);
    return table;
}

} // namespace platform

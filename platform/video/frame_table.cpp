#include "platform/video/frame_table.h"

#include "platform/video/picture_spacing.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <span>
#include <tuple>

namespace platform {

// Builds a table step by step; each step reads what the ones before set.
class frame_table_builder {
public:
    // Of samples whose index states `sizes` and marks them key where `keys`
    // is not 0.
    frame_table_builder(std::span<const std::uint32_t> sizes, std::span<const std::uint8_t> keys,
        stream_pictures& stream, frame_table& table)
        : m_sizes(sizes)
        , m_keys(keys)
        , m_stream(stream)
        , m_table(table)
    {
    }

    void build()
    {
        m_stream.samples.resize(m_sizes.size());
        for (std::vector<std::int32_t>* column : { &m_stream.order_counts, &m_stream.recoveries })
            if (!column->empty())
                column->resize(m_sizes.size());
        number_pictures();
        count_unplaceable();
        m_table.m_split = m_stream.split;
        m_table.m_counted = m_stream.order == reordering::counted;
        // Samples of one picture each stand one sample apart.
        if (!m_table.m_first.empty())
            m_spacing = detail::picture_spacing(m_table.m_first, m_stream.split);
        m_table.m_spacing = m_spacing.samples_per_picture();
        m_table.m_bidirectional_unreferred = m_stream.order == reordering::by_type;
        if (m_stream.order == reordering::by_type)
            order_by_type();
        else if (m_stream.order == reordering::by_count)
            order_by_count();
        m_table.m_picture_of_frame.assign(m_sizes.size(), -1);
        m_table.m_reason.assign(m_sizes.size(), frame_reason::own);
        if (m_table.reordered())
            map_in_display_order();
        else
            map_in_stored_order();
        place_keys();
    }

private:
    int samples() const { return static_cast<int>(m_sizes.size()); }
    std::uint32_t size(int s) const { return m_sizes[static_cast<std::size_t>(s)]; }
    bool key(int s) const { return m_keys[static_cast<std::size_t>(s)] != 0; }
    int first(int s) const { return m_table.first_picture(s); }
    int held(int s) const { return first(s + 1) - first(s); }
    int sample(int p) const { return m_table.sample_of_picture(p); }
    picture_kind kind(int p) const { return m_table.m_kind[static_cast<std::size_t>(p)]; }
    int display(int p) const { return m_table.display_of(p); }
    std::int32_t order_count(std::size_t s) const
    {
        return m_stream.order_counts.empty() ? 0 : m_stream.order_counts[s];
    }

    // Shows picture p at display place d. The places are kept once a
    // picture is shown out of the order it is stored in; until then every
    // picture is shown at its own number.
    void show_at(int p, int d)
    {
        std::vector<int>& display = m_table.m_display;
        if (display.empty()) {
            if (p == d)
                return;
            display.resize(static_cast<std::size_t>(m_table.pictures()));
            std::iota(display.begin(), display.end(), 0);
        }
        display[static_cast<std::size_t>(p)] = d;
    }

    // Where most pictures of a stream ordered by its headers cannot be
    // read, they are told by the order the decoder gives them out in.
    void count_unplaceable()
    {
        if (m_stream.order != reordering::by_type && m_stream.order != reordering::by_count)
            return;
        const std::vector<picture_kind>& kinds = m_table.m_kind;
        const auto unreadable = std::count(kinds.begin(), kinds.end(), picture_kind::unreadable);
        if (static_cast<std::size_t>(unreadable) * 2 <= kinds.size())
            return;
        m_stream.order = reordering::counted;
        m_stream.split = false;
        m_stream.order_counts.clear();
        m_stream.recoveries.clear();
        for (sample_pictures& here : m_stream.samples) {
            if (here.count == 0)
                continue;
            here = {};
            here.add(picture_kind::unread);
        }
        number_pictures();
    }

    // The pictures in coding order, numbered per sample, each shown at its
    // own number until they are put in order; and those decoding may start
    // at.
    void number_pictures()
    {
        const std::vector<sample_pictures>& all = m_stream.samples;
        std::vector<int>& first = m_table.m_first;
        std::vector<int>& sample_of = m_table.m_sample_of_picture;
        std::vector<picture_kind>& kinds = m_table.m_kind;
        first.clear();
        sample_of.clear();
        kinds.clear();
        kinds.reserve(all.size());
        m_starts.clear();
        m_starts.reserve(all.size());
        bool numbered = false;
        for (std::size_t s = 0; s < all.size(); ++s) {
            const sample_pictures& here = all[s];
            if (!numbered && here.count != 1) {
                // The samples before held one picture each.
                numbered = true;
                first.resize(s);
                std::iota(first.begin(), first.end(), 0);
                sample_of = first;
            }
            if (numbered)
                first.push_back(static_cast<int>(kinds.size()));
            if (starts_decoding(static_cast<int>(s), here))
                m_starts.push_back(static_cast<int>(kinds.size()));
            for (int i = 0; i < here.count; ++i) {
                kinds.push_back(here.kind[static_cast<std::size_t>(i)]);
                if (numbered)
                    sample_of.push_back(static_cast<int>(s));
            }
        }
        if (numbered)
            first.push_back(static_cast<int>(kinds.size()));
        m_table.m_display.clear();
        m_table.m_drain.assign(kinds.size(), false);
    }

    // A picture that others refer to is shown once the next such picture
    // has come; bidirectional ones are shown where they stand. A picture
    // whose header could not be read is taken for the kind that keeps the
    // stream's usual run of bidirectional pictures between the others.
    void order_by_type()
    {
        const int count = m_table.pictures();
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
        // Coding order puts the usual run of bidirectional pictures after
        // each reference picture: an unreadable one is a reference where
        // that run is full, so that a run of them keeps the stream's
        // pattern.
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
                    show_at(held, next++);
                held = p;
            } else {
                show_at(p, next++);
            }
        }
        if (held >= 0)
            show_at(held, next);
    }

    // A picture's place in its run of picture order counts.
    struct counted_place {
        std::int64_t count = 0;
        int picture = 0;
        // Its count was read.
        bool known = false;
    };

    // Picture order counts: each run starts at a refresh, or where a count
    // falls to or below the count of the reference picture before the
    // run's last one (which no picture of the run can: the pictures coded
    // after a reference picture are shown after the one before it), as
    // where a refresh was lost. A picture whose header could not be read
    // takes a count its run lacks between the others (the counts of a run
    // step evenly), else the one after the run's last; where the index
    // marks it key and the counts start again after it, it stood where the
    // refresh stands, and leads the run. Where a run starts without a
    // refresh the decoder sees, it is told to give out what it holds
    // first, as the refresh would have made it.
    void order_by_count()
    {
        const std::vector<sample_pictures>& all = m_stream.samples;
        // The places of the run being read, from picture `run_start` on in
        // coding order: runs follow each other in coding order, and each is
        // put in order once the next starts. A hostile index makes millions
        // of runs of one picture.
        std::vector<counted_place> run;
        int run_start = 0;
        // The run's first picture could not be read and leads it.
        bool run_led = false;
        bool counted = false;
        // The counts of the run's last two reference pictures.
        std::int64_t last_reference = 0;
        std::int64_t reference_before = 0;
        int references = 0;
        // The sample before held no picture that could be read.
        bool after_loss = false;
        // The first of the pictures since the last one read, where it could
        // not be read and the index marks it key: the run the next picture
        // read starts, if it starts one, starts there.
        int lost_key = -1;
        for (std::size_t s = 0; s < all.size(); ++s) {
            const sample_pictures& here = all[s];
            if (here.count == 0) {
                after_loss = after_loss || !here.placeholder;
                continue;
            }
            const int p = first(static_cast<int>(s));
            // The sample's pictures after its first are not placed by their
            // headers.
            auto place_from = [&](int i) {
                for (; i < here.count; ++i)
                    run.push_back({ 0, p + i, false });
            };
            if (kind(p) == picture_kind::unreadable) {
                place_from(0);
                if (key(static_cast<int>(s)) && lost_key < 0)
                    lost_key = p;
                after_loss = true;
                continue;
            }
            const std::int64_t count = order_count(s);
            if (counted && (here.refresh || (references >= 2 && count <= reference_before))) {
                references = 0;
                const int from = lost_key >= 0 && !here.refresh ? lost_key : p;
                const auto ended = static_cast<std::size_t>(from - run_start);
                put_in_order(run.data(), ended, run_start, run_led);
                run.erase(run.begin(), run.begin() + std::ptrdiff_t(ended));
                run_start = from;
                run_led = from < p;
                if (!here.refresh && after_loss)
                    m_table.m_drain[static_cast<std::size_t>(from)] = true;
            }
            lost_key = -1;
            after_loss = false;
            counted = true;
            if (referred_to(kind(p))) {
                reference_before = last_reference;
                last_reference = count;
                ++references;
            }
            run.push_back({ count, p, true });
            place_from(1);
        }
        put_in_order(run.data(), run.size(), run_start, run_led);
        find_lost_at_end(run, run_start);
    }

    // Fills the gaps of a run of `size` places, its first picture
    // `start`, with the pictures it could not read, then shows it in the
    // order of its counts. Its first place, where `led`, leads it.
    void put_in_order(counted_place* places, std::size_t size, int start, bool led)
    {
        if (size <= 1)
            return;
        std::vector<std::int64_t>& counts = m_counts;
        std::vector<std::size_t>& unknown = m_unknown;
        counts.clear();
        unknown.clear();
        for (std::size_t i = 0; i < size; ++i) {
            if (places[i].known)
                counts.push_back(places[i].count);
            else
                unknown.push_back(i);
        }
        auto leads = [&](std::size_t i) { return led && i == 0; };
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
                if (leads(i))
                    places[i].count = (counts.empty() ? 0 : counts.front()) - step;
            for (std::size_t i = 1; i < counts.size() && next_unknown < unknown.size(); ++i)
                for (std::int64_t c = counts[i - 1] + step; c < counts[i] && next_unknown < unknown.size();
                     c += step) {
                    while (next_unknown < unknown.size() && leads(unknown[next_unknown]))
                        ++next_unknown;
                    if (next_unknown < unknown.size())
                        places[unknown[next_unknown++]].count = c;
                }
            std::int64_t after = counts.empty() ? 0 : counts.back();
            for (; next_unknown < unknown.size(); ++next_unknown)
                if (!leads(unknown[next_unknown]))
                    places[unknown[next_unknown]].count = after += step;
        }
        std::sort(places, places + size, [](const counted_place& a, const counted_place& b) {
            return std::tie(a.count, a.picture) < std::tie(b.count, b.picture);
        });
        for (std::size_t i = 0; i < size; ++i)
            show_at(places[i].picture, start + static_cast<int>(i));
    }

    // A file cut inside a sample loses the pictures coded last: those
    // shown between the last two pictures others refer to, which are coded
    // after the later one. Their counts are missing between the two (no
    // encoder leaves a count out there). `last` is the last run, in display
    // order, from display place `start` on.
    void find_lost_at_end(const std::vector<counted_place>& last, int start)
    {
        const std::size_t none = last.size();
        std::size_t later = none;
        std::size_t earlier = none;
        std::int64_t step = 0;
        for (std::size_t i = 0; i < last.size(); ++i) {
            if (i > 0)
                step = std::gcd(step, last[i].count - last[i - 1].count);
            if (!referred_to(kind(last[i].picture)))
                continue;
            if (later == none || last[i].picture > last[later].picture) {
                earlier = later;
                later = i;
            } else if (earlier == none || last[i].picture > last[earlier].picture) {
                earlier = i;
            }
        }
        if (earlier == none || step <= 0 || last[later].count <= last[earlier].count
            || (last[later].count - last[earlier].count) / step > most_lost)
            return;
        m_lost_before.assign(static_cast<std::size_t>(m_table.pictures()), 0);
        auto at = last.begin();
        for (std::int64_t c = last[earlier].count + step; c < last[later].count; c += step) {
            at = std::lower_bound(at, last.end(), c,
                [](const counted_place& p, std::int64_t value) { return p.count < value; });
            if (at->count != c)
                ++m_lost_before[static_cast<std::size_t>(start + (at - last.begin()))];
        }
    }

    // Frames of a stream shown in stored order: each shows its sample's
    // picture, else the one before it (which it repeats where the stream is
    // stored at a multiple of its pictures' rate). A picture that cannot be
    // read is its frame's all the same: the decoder tells whether it
    // decodes.
    void map_in_stored_order()
    {
        int last = -1;
        int last_own = 0;
        for (int f = 0; f < samples(); ++f) {
            frame_reason why = frame_reason::own;
            if (held(f) > 0) {
                last = first(f);
                last_own = f;
            } else {
                why = last >= 0 && f - last_own < m_spacing.samples_per_picture() ? frame_reason::repeat
                                                                                  : frame_reason::dropped;
            }
            m_table.m_picture_of_frame[static_cast<std::size_t>(f)] = last;
            m_table.m_reason[static_cast<std::size_t>(f)] = why;
        }
    }

    // How many samples the decoder holds pictures back: a picture can be
    // shown once every picture shown up to it has been decoded. `rank`
    // numbers the samples with bytes.
    int held_back(const std::vector<int>& shown, const std::vector<int>& rank) const
    {
        int most = 0;
        for (int d = 0, decoded = 0; d < m_table.pictures(); ++d) {
            const int s = sample(shown[static_cast<std::size_t>(d)]);
            decoded = std::max(decoded, rank[static_cast<std::size_t>(s)]);
            most = std::max(most, decoded - d);
        }
        return most;
    }

    // Frames of a stream shown out of stored order: they count the
    // pictures in display order.
    //
    // Writers place samples in one of two ways. Those that leave an
    // encoder's delay as empty samples ahead of the first picture (or right
    // after it) place the rest at their time of display: a dropped frame's empty sample stands
    // at its own frame, less the part of the decoder's hold-back the delay
    // did not take up. The others place every sample at its time of
    // decoding: the picture as many pictures into coding order as the
    // decoder holds back is decoded at the first picture's time of display,
    // so a dropped frame's empty sample stands that many samples after its
    // frame, and empty samples before that picture (an encoder whose
    // decoding times start further back than its delay, as one that takes
    // them from a source that lacks a frame) are its delay. Neither moves
    // a picture.
    void map_in_display_order()
    {
        const int count = m_table.pictures();
        std::vector<int> shown(static_cast<std::size_t>(count));
        for (int p = 0; p < count; ++p)
            shown[static_cast<std::size_t>(display(p))] = p;
        std::vector<int> rank(m_sizes.size());
        for (int s = 0, r = 0; s < samples(); ++s) {
            rank[static_cast<std::size_t>(s)] = r;
            r += size(s) > 0 ? 1 : 0;
        }
        const int hold = held_back(shown, rank);
        auto past_empty = [&](int s) {
            while (s < samples() && held(s) == 0)
                ++s;
            return s;
        };
        auto empties = [&](int from, int to) {
            int n = 0;
            for (int s = from; s < to; ++s)
                n += size(s) == 0 ? 1 : 0;
            return n;
        };
        int delay_end = past_empty(0);
        // An encoder that packs a bidirectional picture with the picture
        // after it holds pictures back where the decoder, given them one
        // by one, holds none: it leaves the samples it held empty right
        // after the first picture, and places the rest at their time of
        // display.
        if (delay_end == 0 && m_stream.split && empties(1, past_empty(1)) > hold)
            delay_end = past_empty(1);
        int shift = 0;
        // The earliest frame a dropped frame's empty sample can stand for.
        int earliest = 1;
        bool decoding_times = false;
        if (delay_end > 0) {
            earliest = delay_end;
            shift = std::max(0, hold - empties(0, delay_end));
        } else {
            while (delay_end < samples()
                && (size(delay_end) == 0 || rank[static_cast<std::size_t>(delay_end)] < hold))
                ++delay_end;
            shift = delay_end;
            decoding_times = true;
        }
        m_table.m_drop_shift = shift;

        // Every other sample without a picture is a dropped frame, which
        // shows the picture before it, unless it is the placeholder whose
        // picture a packed sample before it holds. The empty sample of a
        // dropped frame the index marks key stands where the frame's own
        // picture was lost.
        std::vector<int> drops(m_sizes.size() + 1, 0);
        int unshown = 0;
        for (int f = 0; f < samples(); ++f) {
            const int pictures = held(f);
            unshown += pictures;
            if (f < delay_end || pictures > 0 || (unshown > 0 && size(f) > 0)) {
                unshown = std::max(unshown - 1, 0);
                continue;
            }
            int at = f;
            if (size(f) == 0 && !key(f))
                at = std::max(f - shift, earliest);
            ++drops[static_cast<std::size_t>(at)];
        }
        // The nearest picture at or before each display place that can be
        // read (else the nearest after it).
        std::vector<int> readable(static_cast<std::size_t>(count), -1);
        for (int d = 0, last = -1; d < count; ++d) {
            if (kind(shown[static_cast<std::size_t>(d)]) != picture_kind::unreadable)
                last = shown[static_cast<std::size_t>(d)];
            readable[static_cast<std::size_t>(d)] = last;
        }
        for (int d = count - 1, next = -1; d >= 0; --d) {
            if (kind(shown[static_cast<std::size_t>(d)]) != picture_kind::unreadable)
                next = shown[static_cast<std::size_t>(d)];
            if (readable[static_cast<std::size_t>(d)] < 0)
                readable[static_cast<std::size_t>(d)] = next >= 0 ? next : shown[static_cast<std::size_t>(d)];
        }
        // Each frame's display place (-1 before the first) and reason, in
        // the table's own arrays until the places become pictures.
        std::vector<int>& place = m_table.m_picture_of_frame;
        std::vector<frame_reason>& why = m_table.m_reason;
        std::vector<int> lost_shown(m_lost_before.size(), 0);
        int dropped = 0;
        for (int f = 0; f < samples(); ++f) {
            const auto at = static_cast<std::size_t>(f);
            dropped += drops[at];
            why[at] = f < delay_end && size(f) == 0 ? frame_reason::delay : frame_reason::own;
            int slot = f - dropped;
            if (drops[at] > 0)
                why[at] = frame_reason::dropped;
            // A picture lost from the end of a cut file keeps its place:
            // its frame shows the picture before it.
            if (slot > 0 && slot < static_cast<int>(m_lost_before.size())
                && lost_shown[std::size_t(slot)] < m_lost_before[std::size_t(slot)]) {
                ++lost_shown[std::size_t(slot)];
                ++dropped;
                --slot;
                why[at] = frame_reason::damaged;
            }
            if (slot >= count) {
                slot = count - 1;
                why[at] = frame_reason::trailing;
            }
            place[at] = std::max(slot, -1);
        }
        if (decoding_times) {
            const int unknown = std::min(hold + m_spacing.flushed_at_end(), count);
            m_spacing.repeat_pictures(place, why, count, count - unknown);
        }
        for (std::size_t f = 0; f < place.size(); ++f) {
            if (place[f] < 0)
                continue;
            const auto slot = static_cast<std::size_t>(place[f]);
            place[f] = readable[slot];
            if (place[f] != shown[slot] && why[f] == frame_reason::own)
                why[f] = frame_reason::damaged;
        }
    }

    // Whether decoding may start at the first picture of sample s, which
    // holds `here`: one that can be read, of an intra-only stream, or where
    // the sample's bytes say so; where they do not tell, where the index
    // marks it key.
    bool starts_decoding(int s, const sample_pictures& here) const
    {
        if (here.count == 0 || here.kind[0] == picture_kind::unreadable)
            return false;
        if (m_stream.intra_only)
            return true;
        switch (here.start) {
        case start_mark::yes:
            return true;
        case start_mark::no:
            return false;
        case start_mark::unknown:
            break;
        }
        return key(s);
    }

    // The key pictures, and for each the display place from which on its
    // pictures come right when decoding starts there: where no key is a
    // recovery point, its own, and `right_from` stays empty.
    void find_keys(std::vector<int>& keys, std::vector<int>& right_from)
    {
        keys = std::move(m_starts);
        // A stream that marks none starts at its first picture that can be
        // read all the same.
        if (keys.empty() && m_table.pictures() > 0) {
            int p = 0;
            while (p + 1 < m_table.pictures() && kind(p) == picture_kind::unreadable)
                ++p;
            keys.push_back(p);
        }
        const std::vector<std::int32_t>& recoveries = m_stream.recoveries;
        if (recoveries.empty())
            return;
        right_from.reserve(keys.size());
        for (int p : keys) {
            const int recovery = recoveries[static_cast<std::size_t>(sample(p))];
            const int recovered = std::min(p + std::max(recovery, 0), m_table.pictures() - 1);
            right_from.push_back(std::max(display(p), display(recovered)));
        }
    }

    // Each frame is decoded from the latest key picture whose pictures
    // come right by the frame's; its key frame is the first frame decoded
    // from there. Frames shown before any key picture's pictures come right
    // cannot be decoded: they show the first frame that can.
    void place_keys()
    {
        m_table.m_key_frames.clear();
        m_table.m_key_pictures.clear();
        std::vector<int> keys;
        std::vector<int> right_from;
        find_keys(keys, right_from);
        m_table.m_all_key = false;
        if (keys.empty())
            return;
        auto right = [&](std::size_t k) { return right_from.empty() ? display(keys[k]) : right_from[k]; };
        // The keys in the order their pictures come right: most streams'
        // come right in their own order, which needs no list.
        std::vector<int> by_right;
        std::size_t sorted = 1;
        while (sorted < keys.size() && right(sorted - 1) <= right(sorted))
            ++sorted;
        if (sorted < keys.size()) {
            by_right.resize(keys.size());
            std::iota(by_right.begin(), by_right.end(), 0);
            std::stable_sort(by_right.begin(), by_right.end(),
                [&](int a, int b) { return right(std::size_t(a)) < right(std::size_t(b)); });
        }
        auto in_right_order = [&](std::size_t i) { return by_right.empty() ? int(i) : by_right[i]; };
        std::vector<int>& pictures = m_table.m_picture_of_frame;
        const int first_right = right(std::size_t(in_right_order(0)));
        int first_decodable = -1;
        for (int f = 0; f < samples() && first_decodable < 0; ++f)
            if (pictures[std::size_t(f)] >= 0 && display(pictures[std::size_t(f)]) >= first_right)
                first_decodable = f;
        const int stand_in = first_decodable >= 0 ? pictures[std::size_t(first_decodable)]
                                                  : keys[std::size_t(in_right_order(0))];
        // Of a stream shown in stored order, the key pictures whose own
        // frames come right: every frame showing one is a key frame. Bytes
        // rather than bits: millions of keys are looked up here.
        std::vector<std::uint8_t> key;
        if (!m_table.reordered()) {
            key.resize(static_cast<std::size_t>(m_table.pictures()));
            for (std::size_t k = 0; k < keys.size(); ++k)
                key[std::size_t(keys[k])] = right(k) == display(keys[k]) ? 1 : 0;
        }
        bool all_key = !m_table.reordered();
        std::size_t next = 0;
        int best = -1;
        m_table.m_key_frames.reserve(keys.size());
        m_table.m_key_pictures.reserve(keys.size());
        for (int f = 0; f < samples(); ++f) {
            int& p = pictures[std::size_t(f)];
            if (p < 0 || display(p) < first_right) {
                p = stand_in;
                m_table.m_reason[std::size_t(f)] = frame_reason::leading;
            }
            const int shown = display(p);
            int chosen = best;
            while (next < keys.size() && right(std::size_t(in_right_order(next))) <= shown)
                chosen = std::max(chosen, in_right_order(next++));
            if (chosen != best) {
                best = chosen;
                m_table.m_key_frames.push_back(f);
                m_table.m_key_pictures.push_back(keys[std::size_t(best)]);
            }
            all_key = all_key && key[std::size_t(p)] != 0;
        }
        // No frame comes as far as any key picture's pictures come right
        // (a stream that ends before its recovery point recovers): its
        // frames are decoded from the first all the same.
        if (m_table.m_key_frames.empty() && samples() > 0) {
            m_table.m_key_frames.push_back(0);
            m_table.m_key_pictures.push_back(keys.front());
        }
        m_table.m_all_key = all_key;
    }

    // A cut is taken to lose no more pictures between two that others
    // refer to than this.
    static constexpr std::int64_t most_lost = 16;

    std::span<const std::uint32_t> m_sizes;
    std::span<const std::uint8_t> m_keys;
    stream_pictures& m_stream;
    frame_table& m_table;
    detail::picture_spacing m_spacing;
    // The pictures decoding may start at, in coding order.
    std::vector<int> m_starts;
    // Room for put_in_order, kept from run to run.
    std::vector<std::int64_t> m_counts;
    std::vector<std::size_t> m_unknown;
    // Per display place: how many pictures lost from the end of a cut file
    // are shown right before it.
    std::vector<int> m_lost_before;
};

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
    case frame_reason::repeat:
        return "repeat";
    }
    return "own";
}

int frame_table::picture_of(int frame) const
{
    return frame >= 0 && frame < frames() ? m_picture_of_frame[static_cast<std::size_t>(frame)] : -1;
}

frame_reason frame_table::reason(int frame) const
{
    return frame >= 0 && frame < frames() ? m_reason[static_cast<std::size_t>(frame)] : frame_reason::own;
}

bool frame_table::leading(int picture, int start) const
{
    return m_bidirectional_unreferred && kind(picture) == picture_kind::bidirectional
        && display_of(picture) < display_of(start);
}

std::string frame_table::check() const
{
    const std::size_t n = m_picture_of_frame.size();
    const std::size_t count = m_kind.size();
    const bool numbered = !m_first.empty();
    if (m_reason.size() != n || m_drain.size() != count || (!m_display.empty() && m_display.size() != count)
        || (numbered ? m_first.size() != n + 1 || m_sample_of_picture.size() != count
                     : count != n || !m_sample_of_picture.empty()))
        return "the table's parts differ in size";
    if (numbered && (m_first.front() != 0 || static_cast<std::size_t>(m_first.back()) != count))
        return "the samples' pictures do not number every picture";
    for (int s = 0; s < static_cast<int>(n); ++s) {
        if (first_picture(s) > first_picture(s + 1))
            return "sample " + std::to_string(s) + "'s pictures are numbered backwards";
        for (int p = first_picture(s); p < first_picture(s + 1); ++p)
            if (sample_of_picture(p) != s)
                return "picture " + std::to_string(p) + " is not sample " + std::to_string(s) + "'s";
    }
    std::vector<bool> placed(count);
    for (int p = 0; p < static_cast<int>(count); ++p) {
        const int d = display_of(p);
        if (d < 0 || static_cast<std::size_t>(d) >= count || placed[static_cast<std::size_t>(d)])
            return "display place " + std::to_string(d) + " is not one picture's";
        placed[static_cast<std::size_t>(d)] = true;
    }
    for (std::size_t f = 0; f < n; ++f) {
        const int p = m_picture_of_frame[f];
        if (p < -1 || p >= static_cast<int>(count) || (p < 0 && count > 0))
            return "frame " + std::to_string(f) + " shows no picture of the stream";
    }
    if (m_key_frames.size() != m_key_pictures.size())
        return "key frames and key pictures differ in number";
    for (std::size_t k = 0; k < m_key_frames.size(); ++k) {
        const int f = m_key_frames[k];
        const int p = m_key_pictures[k];
        if (f < 0 || static_cast<std::size_t>(f) >= n || (k > 0 && f <= m_key_frames[k - 1]))
            return "key frame " + std::to_string(f) + " is out of place";
        if (p < 0 || static_cast<std::size_t>(p) >= count || (k > 0 && p <= m_key_pictures[k - 1]))
            return "key picture " + std::to_string(p) + " is out of place";
        if (m_kind[static_cast<std::size_t>(p)] == picture_kind::unreadable
            && std::any_of(
                m_kind.begin(), m_kind.end(), [](picture_kind k) { return k != picture_kind::unreadable; }))
            return "key picture " + std::to_string(p) + " cannot be read";
    }
    if (n > 0 && count > 0 && (m_key_frames.empty() || m_key_frames.front() != 0))
        return "frame 0 has no key frame";
    return {};
}

frame_table make_frame_table(const std::vector<sample_listing>& samples, stream_pictures stream)
{
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint8_t> keys;
    sizes.reserve(samples.size());
    keys.reserve(samples.size());
    for (const sample_listing& s : samples) {
        sizes.push_back(s.size);
        keys.push_back(s.key ? 1 : 0);
    }
    frame_table table;
    frame_table_builder(sizes, keys, stream, table).build();
    return table;
}

frame_table read_frame_table(const avi_file& file)
{
    stream_pictures stream = read_sample_pictures(file);
    frame_table table;
    frame_table_builder(file.sample_sizes(), file.key_marks(), stream, table).build();
    return table;
}

} // namespace platform

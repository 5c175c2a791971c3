#include "platform/video/picture_order.h"

#include "platform/video/codec_lookup.h"
#include "platform/video/picture_headers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

namespace {

// A sample is read as far as its picture headers lie; one whose first
// bytes hold none is read a little further, never whole: a damaged sample
// costs no more than a sound one.
constexpr std::size_t head_size = detail::sample_head_size;
constexpr std::size_t longer_head_size = 8192;
// How many samples ahead of the one read their heads are asked for.
constexpr int prefetch_window = 256;
// Zero bytes after what the codec library's parser is given.
constexpr std::size_t padding = 64;
static_assert(AV_INPUT_BUFFER_PADDING_SIZE <= padding);
// Of a slice stored with a length prefix, as much as its header can take.
constexpr std::size_t slice_head_size = 1024;
// Of a packed sample, the last bytes searched for a second picture.
constexpr std::size_t tail_size = 16384;
// Units read ahead of an access unit's first slice before giving up.
constexpr int max_units_before_slice = 32;

// How a codec's pictures come to be shown out of the order they are stored.
enum class reordering {
    none,
    // A picture that others refer to is shown once the next such picture
    // has come; the bidirectional ones between are shown as they come.
    by_type,
    // In the order of their picture order counts, which start again at an
    // instantaneous refresh.
    by_count,
};

reordering reordering_of(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
        return reordering::by_type;
    case AV_CODEC_ID_H264:
        return reordering::by_count;
    default:
        return reordering::none;
    }
}

// The first bytes of samples, read one sample after another.
class sample_heads {
public:
    explicit sample_heads(const avi_file& file)
        : m_file(file)
    {
    }

    // The first `limit` bytes of sample s (fewer when it is shorter),
    // followed by zero padding; empty when they cannot be read (the frame
    // then fails when it is decoded).
    const std::uint8_t* read(int s, std::size_t limit, std::size_t& got)
    {
        ask_ahead(s);
        try {
            got = m_file.read_sample_head(s, m_bytes, limit, padding);
        } catch (const avi_error&) {
            got = 0;
        }
        return m_bytes.data();
    }

    // `count` bytes of sample s from `offset` into `out` (fewer at its
    // end); 0 when they cannot be read.
    std::size_t read_at(int s, std::size_t offset, std::size_t count, std::uint8_t* out)
    {
        ask_ahead(s);
        try {
            return m_file.read_sample_bytes(s, offset, count, out);
        } catch (const avi_error&) {
            return 0;
        }
    }

private:
    // Read one after another, the heads of a file that is not in the
    // system's cache yet each wait for the disc; asked for ahead, they are
    // fetched many at a time.
    void ask_ahead(int s)
    {
        if (s < m_asked)
            return;
        const int from = s == 0 ? 0 : s + prefetch_window;
        m_file.will_read_heads(from, s + 2 * prefetch_window, head_size);
        m_asked = s + prefetch_window;
    }

    const avi_file& m_file;
    std::vector<std::uint8_t> m_bytes;
    int m_asked = 0;
};

// The codec library's parser of one stream's picture headers.
class header_parser {
public:
    header_parser(AVCodecID id, const detail::private_data& extra)
        : m_parser(av_parser_init(id))
        , m_context(avcodec_alloc_context3(nullptr))
    {
        if (m_parser == nullptr || m_context == nullptr) {
            close();
            throw std::bad_alloc();
        }
        m_context->codec_type = AVMEDIA_TYPE_VIDEO;
        m_context->codec_id = id;
        if (extra.size > 0) {
            m_context->extradata
                = static_cast<std::uint8_t*>(av_mallocz(extra.size + AV_INPUT_BUFFER_PADDING_SIZE));
            if (m_context->extradata == nullptr) {
                close();
                throw std::bad_alloc();
            }
            std::memcpy(m_context->extradata, extra.bytes, extra.size);
            m_context->extradata_size = static_cast<int>(extra.size);
        }
        // Each sample is one picture: the parser need not look for where
        // the next one starts.
        m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }

    ~header_parser() { close(); }

    header_parser(const header_parser&) = delete;
    header_parser& operator=(const header_parser&) = delete;

    // A sample's first picture header: its type (AV_PICTURE_TYPE_NONE when
    // none is found) and its count in display order where the codec codes
    // one (the picture order count). The bytes are followed by padding.
    struct header {
        AVPictureType type = AV_PICTURE_TYPE_NONE;
        int count = 0;
    };
    header read(const std::uint8_t* data, std::size_t size)
    {
        m_parser->pict_type = AV_PICTURE_TYPE_NONE;
        m_parser->output_picture_number = 0;
        std::uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(m_parser, m_context, &out, &out_size, data, static_cast<int>(size), AV_NOPTS_VALUE,
            AV_NOPTS_VALUE, 0);
        return { static_cast<AVPictureType>(m_parser->pict_type), m_parser->output_picture_number };
    }

private:
    void close()
    {
        if (m_parser != nullptr)
            av_parser_close(m_parser);
        avcodec_free_context(&m_context);
    }

    AVCodecParserContext* m_parser;
    AVCodecContext* m_context;
};

picture_kind kind_of(AVPictureType type)
{
    switch (type) {
    case AV_PICTURE_TYPE_NONE:
        return picture_kind::unreadable;
    case AV_PICTURE_TYPE_I:
        return picture_kind::intra;
    case AV_PICTURE_TYPE_B:
    case AV_PICTURE_TYPE_BI:
        return picture_kind::bidirectional;
    default:
        return picture_kind::predicted;
    }
}

picture_kind mpeg4_kind(int type)
{
    return type == 0 ? picture_kind::intra
        : type == 2  ? picture_kind::bidirectional
                     : picture_kind::predicted;
}

bool referred_to(picture_kind k)
{
    return k == picture_kind::intra || k == picture_kind::predicted;
}

// The pictures of one sample, as its headers give them.
struct sample_pictures {
    static constexpr int most = 4;
    int count = 0;
    std::array<picture_kind, most> kind {};
    // H.264: picture order count and whether it is an instantaneous refresh.
    int order_count = 0;
    bool refresh = false;

    void add(picture_kind k)
    {
        if (count < most)
            kind[static_cast<std::size_t>(count++)] = k;
    }
};

// MPEG-1 and MPEG-2: one picture per sample, its type from the parser.
std::vector<sample_pictures> read_mpeg12(const avi_file& file, AVCodecID id)
{
    header_parser parser(id, detail::codec_private_data(file.format()));
    sample_heads heads(file);
    std::vector<sample_pictures> samples(static_cast<std::size_t>(file.length()));
    for (int s = 0; s < file.length(); ++s) {
        const std::uint32_t size = file.sample_size(s);
        if (size == 0)
            continue;
        std::size_t got = 0;
        const std::uint8_t* head = heads.read(s, head_size, got);
        header_parser::header h = parser.read(head, got);
        if (h.type == AV_PICTURE_TYPE_NONE && got < size && got == head_size) {
            head = heads.read(s, longer_head_size, got);
            h = parser.read(head, got);
        }
        samples[static_cast<std::size_t>(s)].add(kind_of(h.type));
    }
    return samples;
}

// Whether a packed sample whose head shows one picture holds a second one
// further on: the bidirectional picture packed with it ends the sample, so
// its header lies within the sample's last bytes. Where the second picture
// is larger than what is read, the placeholder after it is taken at its
// word.
bool hides_second_picture(sample_heads& heads, int s, std::uint32_t size, std::size_t first_picture)
{
    const std::size_t from = size > tail_size ? size - tail_size : 0;
    std::array<std::uint8_t, tail_size> tail {};
    const std::size_t got = heads.read_at(s, from, tail_size, tail.data());
    if (got == 0)
        return true;
    for (std::size_t at = detail::next_start_code(tail.data(), got, 0); at + 3 < got;
         at = detail::next_start_code(tail.data(), got, at + 3))
        if (tail[at + 3] == 0xB6 && from + at > first_picture)
            return true;
    return from > 0;
}

// MPEG-4 part 2, read with our own header reader: the codec library's
// parser sees only a sample's first picture and cannot tell a placeholder.
// In a packed stream a reference picture shares its sample with the
// bidirectional picture after it; where that second picture lies beyond
// the bytes read, the placeholder that follows tells of it.
std::vector<sample_pictures> read_mpeg4(const avi_file& file, bool& split)
{
    detail::mpeg4_stream stream;
    std::vector<detail::mpeg4_picture> found;
    const detail::private_data extra = detail::codec_private_data(file.format());
    detail::read_mpeg4_headers(extra.bytes, extra.size, stream, found);
    sample_heads heads(file);
    std::vector<sample_pictures> samples(static_cast<std::size_t>(file.length()));
    // Packed pairs seen whose placeholder has not come yet, and the last
    // sample holding a lone reference picture, which may hide a second one.
    int unanswered_pairs = 0;
    int lone_reference = -1;
    std::size_t lone_reference_offset = 0;
    for (int s = 0; s < file.length(); ++s) {
        const std::uint32_t size = file.sample_size(s);
        if (size == 0)
            continue;
        sample_pictures& here = samples[static_cast<std::size_t>(s)];
        std::size_t got = 0;
        const std::uint8_t* head = heads.read(s, head_size, got);
        found.clear();
        detail::read_mpeg4_headers(head, got, stream, found);
        if ((found.empty() || !found.back().whole) && got < size && got == head_size) {
            found.clear();
            head = heads.read(s, longer_head_size, got);
            detail::read_mpeg4_headers(head, got, stream, found);
        }
        // A header still cut short lies past what is read of the sample:
        // a second picture there is told by the placeholder after it.
        if (!found.empty() && !found.back().whole)
            found.pop_back();
        if (found.empty()) {
            here.add(picture_kind::unreadable);
            continue;
        }
        // Without packing the decoder takes a sample's first picture only.
        const std::size_t considered = stream.packed ? found.size() : 1;
        bool placeholder = false;
        for (std::size_t i = 0; i < considered; ++i) {
            if (found[i].coded)
                here.add(mpeg4_kind(found[i].type));
            else if (i == 0)
                placeholder = true;
        }
        if (!stream.packed)
            continue;
        if (here.count >= 2 && here.kind[1] == picture_kind::bidirectional) {
            ++unanswered_pairs;
            lone_reference = -1;
        } else if (here.count == 1 && referred_to(here.kind[0])) {
            lone_reference = s;
            lone_reference_offset = found[0].offset;
        } else if (here.count == 0 && placeholder) {
            if (unanswered_pairs > 0) {
                --unanswered_pairs;
            } else if (lone_reference >= 0) {
                if (hides_second_picture(
                        heads, lone_reference, file.sample_size(lone_reference), lone_reference_offset))
                    samples[static_cast<std::size_t>(lone_reference)].add(picture_kind::bidirectional);
                lone_reference = -1;
            }
        }
    }
    split = stream.packed;
    return samples;
}

// The bytes the parser is given for a sample of H.264 stored with length
// prefixes: the parameter sets ahead of its first slice and the head of
// that slice, each unit's prefix giving what is kept of it; what lies
// between (supplemental information, often kilobytes) is skipped, never
// read.
struct prefixed_units {
    std::vector<std::uint8_t> bytes;
    detail::h264_units units;
    // Every unit up to the slice was within the sample.
    bool whole = true;
};

void gather_prefixed(sample_heads& heads, int s, std::uint32_t size, int length_size, prefixed_units& out)
{
    out.bytes.clear();
    out.units = {};
    out.whole = true;
    const auto prefix_size = static_cast<std::size_t>(length_size);
    std::size_t at = 0;
    for (int n = 0; n < max_units_before_slice && at + prefix_size < size; ++n) {
        std::uint8_t head[5] = {};
        if (heads.read_at(s, at, prefix_size + 1, head) != prefix_size + 1)
            break;
        std::size_t length = 0;
        for (std::size_t i = 0; i < prefix_size; ++i)
            length = length << 8 | head[i];
        const std::uint8_t header = head[prefix_size];
        const int type = header & 0x1F;
        if (length == 0 || length > size - at - prefix_size || (header & 0x80) != 0 || type == 0
            || type > 23) {
            out.whole = false;
            break;
        }
        out.units.valid = true;
        const bool slice = type == 1 || type == 5;
        if (slice || type == 7 || type == 8) {
            const std::size_t kept = std::min(length, slice_head_size);
            const std::size_t start = out.bytes.size();
            out.bytes.resize(start + prefix_size + kept);
            for (std::size_t i = 0; i < prefix_size; ++i)
                out.bytes[start + i] = static_cast<std::uint8_t>(kept >> (8 * (prefix_size - 1 - i)));
            if (heads.read_at(s, at + prefix_size, kept, out.bytes.data() + start + prefix_size) != kept) {
                out.bytes.resize(start);
                out.whole = false;
                break;
            }
        }
        if (slice) {
            out.units.slice = true;
            out.units.refresh = type == 5;
            break;
        }
        at += prefix_size + length;
    }
    if (!out.units.slice && at + prefix_size < size)
        out.whole = false;
    out.bytes.resize(out.bytes.size() + padding, 0);
}

std::vector<sample_pictures> read_h264(const avi_file& file)
{
    const detail::private_data extra = detail::codec_private_data(file.format());
    const int length_size = detail::h264_length_size(extra.bytes, extra.size);
    header_parser parser(AV_CODEC_ID_H264, extra);
    sample_heads heads(file);
    prefixed_units prefixed;
    std::vector<sample_pictures> samples(static_cast<std::size_t>(file.length()));
    for (int s = 0; s < file.length(); ++s) {
        const std::uint32_t size = file.sample_size(s);
        if (size == 0)
            continue;
        sample_pictures& here = samples[static_cast<std::size_t>(s)];
        const std::uint8_t* bytes = nullptr;
        std::size_t got = 0;
        detail::h264_units units;
        bool whole = true;
        if (length_size > 0) {
            gather_prefixed(heads, s, size, length_size, prefixed);
            bytes = prefixed.bytes.data();
            got = prefixed.bytes.size() - padding;
            units = prefixed.units;
            whole = prefixed.whole;
        } else {
            bytes = heads.read(s, head_size, got);
            units = detail::read_h264_start_codes(bytes, got);
            if (!units.slice && got < size && got == head_size) {
                bytes = heads.read(s, longer_head_size, got);
                units = detail::read_h264_start_codes(bytes, got);
            }
            whole = got == size;
        }
        // Parameter sets alone make no picture; a sample whose units
        // cannot be read, or whose slice lies beyond what is read, is a
        // picture all the same.
        if (units.valid && !units.slice && whole)
            continue;
        const header_parser::header h = units.slice ? parser.read(bytes, got) : header_parser::header {};
        here.add(kind_of(h.type));
        here.order_count = h.count;
        here.refresh = units.refresh;
    }
    return samples;
}

// The pictures in coding order, numbered per sample.
void number_pictures(const std::vector<sample_pictures>& samples, picture_layout& layout)
{
    layout.first.assign(samples.size() + 1, 0);
    int count = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        layout.first[s] = count;
        count += samples[s].count;
    }
    layout.first.back() = count;
    layout.kind.clear();
    layout.kind.reserve(static_cast<std::size_t>(count));
    for (const sample_pictures& here : samples)
        for (int i = 0; i < here.count; ++i)
            layout.kind.push_back(here.kind[static_cast<std::size_t>(i)]);
    layout.display.resize(static_cast<std::size_t>(count));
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
    std::vector<bool> reference(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        if (kind(p) != picture_kind::unreadable) {
            reference[static_cast<std::size_t>(p)] = referred_to(kind(p));
            continue;
        }
        int before = 0;
        while (p - before - 1 >= 0 && kind(p - before - 1) == picture_kind::bidirectional)
            ++before;
        int after = 0;
        while (p + after + 1 < count && kind(p + after + 1) == picture_kind::bidirectional)
            ++after;
        const int as_bidirectional = std::abs(before + 1 + after - usual);
        const int as_reference = std::abs(before - usual) + std::abs(after - usual);
        reference[static_cast<std::size_t>(p)] = as_reference <= as_bidirectional;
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

// Picture order counts: each run starts at an instantaneous refresh (or,
// where the stream marks none, at a key sample whose count does not pass
// every count before it). A picture whose header could not be read takes
// a count its run lacks between the others (the counts of a run step
// evenly), else the one after the run's last.
void order_by_count(const avi_file& file, const std::vector<sample_pictures>& samples, picture_layout& layout)
{
    struct place {
        int run = 0;
        int count = 0;
        int picture = 0;
        bool known = false;
    };
    std::vector<place> places(static_cast<std::size_t>(layout.pictures()));
    int run = 0;
    bool counted = false;
    int highest = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const sample_pictures& here = samples[s];
        if (here.count == 0)
            continue;
        const int p = layout.first[s];
        place& at = places[static_cast<std::size_t>(p)];
        at.picture = p;
        if (layout.kind[static_cast<std::size_t>(p)] != picture_kind::unreadable) {
            const int count = here.order_count;
            if (counted && (here.refresh || (file.is_key(static_cast<int>(s)) && count <= highest))) {
                ++run;
                counted = false;
            }
            highest = counted ? std::max(highest, count) : count;
            counted = true;
            at.count = count;
            at.known = true;
        }
        at.run = run;
    }
    // Fill each run's gaps with the pictures it could not read.
    for (std::size_t begin = 0; begin < places.size();) {
        std::size_t end = begin;
        while (end < places.size() && places[end].run == places[begin].run)
            ++end;
        std::vector<int> counts;
        std::vector<std::size_t> unknown;
        for (std::size_t i = begin; i < end; ++i) {
            if (places[i].known)
                counts.push_back(places[i].count);
            else
                unknown.push_back(i);
        }
        if (!unknown.empty()) {
            std::sort(counts.begin(), counts.end());
            counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
            int step = 0;
            for (std::size_t i = 1; i < counts.size(); ++i)
                step = std::gcd(step, counts[i] - counts[i - 1]);
            if (step <= 0)
                step = 1;
            std::size_t next_unknown = 0;
            for (std::size_t i = 1; i < counts.size() && next_unknown < unknown.size(); ++i)
                for (int c = counts[i - 1] + step; c < counts[i] && next_unknown < unknown.size(); c += step)
                    places[unknown[next_unknown++]].count = c;
            int after = counts.empty() ? 0 : counts.back();
            while (next_unknown < unknown.size())
                places[unknown[next_unknown++]].count = after += step;
        }
        begin = end;
    }
    std::sort(places.begin(), places.end(), [](const place& a, const place& b) {
        return std::tie(a.run, a.count, a.picture) < std::tie(b.run, b.count, b.picture);
    });
    for (std::size_t shown = 0; shown < places.size(); ++shown)
        layout.display[static_cast<std::size_t>(places[shown].picture)] = static_cast<int>(shown);
}

// One unread picture per sample with bytes, shown in coding order.
picture_layout one_per_sample(const avi_file& file)
{
    std::vector<sample_pictures> samples(static_cast<std::size_t>(file.length()));
    for (int s = 0; s < file.length(); ++s)
        if (file.sample_size(s) > 0)
            samples[static_cast<std::size_t>(s)].add(picture_kind::unread);
    picture_layout layout;
    number_pictures(samples, layout);
    std::iota(layout.display.begin(), layout.display.end(), 0);
    return layout;
}

} // namespace

bool picture_layout::reordered() const
{
    for (std::size_t p = 0; p < display.size(); ++p)
        if (display[p] != static_cast<int>(p))
            return true;
    return false;
}

picture_layout read_pictures(const avi_file& file)
{
    BITMAPINFOHEADER h;
    if (!file.is_open() || !read_bitmap_header(file.format(), h) || detail::uncompressed(h.biCompression))
        return one_per_sample(file);
    const AVCodecID id = detail::stream_codec(file.stream_info().fccHandler, h.biCompression);
    const reordering kind = reordering_of(id);
    if (kind == reordering::none) {
        picture_layout layout = one_per_sample(file);
        const AVCodecDescriptor* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_descriptor_get(id);
        layout.counted = codec != nullptr && (codec->props & AV_CODEC_PROP_REORDER) != 0;
        return layout;
    }
    detail::quiet_codec_library();
    picture_layout layout;
    std::vector<sample_pictures> samples;
    if (id == AV_CODEC_ID_MPEG4)
        samples = read_mpeg4(file, layout.split);
    else if (id == AV_CODEC_ID_H264)
        samples = read_h264(file);
    else
        samples = read_mpeg12(file, id);
    number_pictures(samples, layout);
    layout.bidirectional_unreferred = kind == reordering::by_type;
    if (kind == reordering::by_type)
        order_by_type(layout);
    else
        order_by_count(file, samples, layout);
    return layout;
}

void picture_starts(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>& starts)
{
    starts.assign(1, 0);
    std::size_t at = detail::next_start_code(data, size, 0);
    bool first = true;
    for (; at + 3 < size; at = detail::next_start_code(data, size, at + 3)) {
        if (data[at + 3] != 0xB6)
            continue;
        if (!first)
            starts.push_back(at);
        first = false;
    }
}

} // namespace platform

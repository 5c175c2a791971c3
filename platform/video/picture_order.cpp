#include "platform/video/picture_order.h"

#include "platform/video/codec_lookup.h"
#include "platform/video/frame_numbers.h"
#include "platform/video/picture_headers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

namespace {

// A sample is read as far as its picture headers lie: its first bytes, a
// little more where they hold none, and, for H.264, whose slices may stand
// behind kilobytes of supplemental units, window by window up to a bound.
constexpr std::size_t head_size = detail::sample_head_size;
constexpr std::size_t longer_head_size = 8192;
constexpr std::size_t window_size = 65536;
constexpr std::size_t deepest_header = 1u << 20;
// How many samples ahead of the one read their heads are asked for.
constexpr int prefetch_window = 256;
// Zero bytes after what the codec library's parser is given.
constexpr std::size_t padding = 64;
static_assert(AV_INPUT_BUFFER_PADDING_SIZE <= padding);
// Of a slice, as much as its header can take; of a parameter set, as much
// as any holds.
constexpr std::size_t slice_head_size = 1024;
constexpr std::size_t parameter_set_size = 4096;
// Of a packed sample, the last bytes searched for a second picture.
constexpr std::size_t tail_size = 16384;
// Units read ahead of an access unit's first slice before giving up.
constexpr int max_units_before_slice = 4096;

reordering reordering_of(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
        return reordering::by_type;
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
        return reordering::by_count;
    default:
        return reordering::none;
    }
}

// The bytes of samples, read one sample after another.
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

// A sample's bytes seen through a window that slides forward, so that units
// far into a sample are reached without reading it whole. The window reads
// little at first and more the further it goes, so that a sample whose
// headers lie at its start costs what its head costs.
class sample_window {
public:
    sample_window(sample_heads& heads, int sample, std::uint32_t size)
        : m_heads(heads)
        , m_sample(sample)
        , m_size(size)
    {
    }

    // `count` bytes (at most a window's) from `offset` on; null where the
    // sample ends before them or they cannot be read.
    const std::uint8_t* at(std::size_t offset, std::size_t count)
    {
        if (const std::uint8_t* held = peek(offset, count))
            return held;
        if (offset > m_size || count > m_size - offset || count > window_size)
            return nullptr;
        const std::size_t wanted = std::min<std::size_t>(std::max(count, m_fetch), m_size - offset);
        m_fetch = std::min(m_fetch * 8, window_size);
        m_bytes.resize(wanted);
        m_from = offset;
        if (m_heads.read_at(m_sample, offset, wanted, m_bytes.data()) != wanted) {
            m_bytes.clear();
            return nullptr;
        }
        return m_bytes.data();
    }

    // The bytes when the window holds them already; null otherwise.
    const std::uint8_t* peek(std::size_t offset, std::size_t count) const
    {
        if (offset < m_from || offset - m_from > m_bytes.size() || count > m_bytes.size() - (offset - m_from))
            return nullptr;
        return m_bytes.data() + (offset - m_from);
    }

    std::uint32_t size() const { return m_size; }

private:
    sample_heads& m_heads;
    int m_sample;
    std::uint32_t m_size;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_from = 0;
    std::size_t m_fetch = head_size;
};

// The codec library's parser of one stream's picture headers.
class header_parser {
public:
    header_parser(AVCodecID id, const detail::private_data& extra)
        : m_parser(av_parser_init(id))
        , m_context(avcodec_alloc_context3(nullptr))
    {
        if (m_context == nullptr) {
            close();
            throw std::bad_alloc();
        }
        if (m_parser == nullptr)
            return;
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

    // Whether the codec library has a parser for the codec.
    bool usable() const { return m_parser != nullptr; }

    // A sample's first picture header: its type (AV_PICTURE_TYPE_NONE when
    // none is found), whether the parser calls it key (-1 when it does not
    // say) and its count in display order where the codec codes one (the
    // picture order count). The bytes are followed by padding.
    struct header {
        AVPictureType type = AV_PICTURE_TYPE_NONE;
        int key = -1;
        int count = 0;
    };
    header read(const std::uint8_t* data, std::size_t size)
    {
        if (m_parser == nullptr)
            return {};
        m_parser->pict_type = AV_PICTURE_TYPE_NONE;
        m_parser->key_frame = -1;
        m_parser->output_picture_number = 0;
        std::uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(m_parser, m_context, &out, &out_size, data, static_cast<int>(size), AV_NOPTS_VALUE,
            AV_NOPTS_VALUE, 0);
        return { static_cast<AVPictureType>(m_parser->pict_type), m_parser->key_frame,
            m_parser->output_picture_number };
    }

private:
    void close()
    {
        if (m_parser != nullptr)
            av_parser_close(m_parser);
        m_parser = nullptr;
        avcodec_free_context(&m_context);
    }

    AVCodecParserContext* m_parser;
    AVCodecContext* m_context;
};

// The kind of a picture the codec library's parser calls of `type`.
picture_kind library_picture_kind(AVPictureType type)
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

start_mark start_of(picture_kind k)
{
    return k == picture_kind::intra                                  ? start_mark::yes
        : k == picture_kind::unreadable || k == picture_kind::unread ? start_mark::unknown
                                                                     : start_mark::no;
}

picture_kind mpeg4_kind(int type)
{
    return type == 0 ? picture_kind::intra
        : type == 2  ? picture_kind::bidirectional
                     : picture_kind::predicted;
}

// Reads each sample with bytes once: a sample the index names again takes
// what its first naming gave, and `again(s, first)` copies what the reader
// keeps of it apart from its pictures.
template <class Read, class Again>
void read_each(const avi_file& file, std::vector<sample_pictures>& samples, Read read, Again again)
{
    const std::span<const std::uint32_t> sizes = file.sample_sizes();
    const std::span<const int> firsts = file.first_namings();
    samples.clear();
    samples.reserve(sizes.size());
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        const int n = static_cast<int>(s);
        const int first = sizes[s] == 0 || firsts.empty() ? n : firsts[s];
        if (first != n) {
            samples.push_back(samples[static_cast<std::size_t>(first)]);
            again(n, first);
            continue;
        }
        samples.emplace_back();
        if (sizes[s] != 0)
            read(n, sizes[s], samples.back());
    }
}

template <class Read> void read_each(const avi_file& file, std::vector<sample_pictures>& samples, Read read)
{
    read_each(file, samples, read, [](int, int) {});
}

// MPEG-1 and MPEG-2: one picture per sample, its type from the parser.
std::vector<sample_pictures> read_mpeg12(const avi_file& file, AVCodecID id)
{
    header_parser parser(id, detail::codec_private_data(file.format()));
    sample_heads heads(file);
    std::vector<sample_pictures> samples;
    read_each(file, samples, [&](int s, std::uint32_t size, sample_pictures& here) {
        std::size_t got = 0;
        const std::uint8_t* head = heads.read(s, head_size, got);
        header_parser::header h = parser.read(head, got);
        if (h.type == AV_PICTURE_TYPE_NONE && got < size && got == head_size) {
            head = heads.read(s, longer_head_size, got);
            h = parser.read(head, got);
        }
        here.add(library_picture_kind(h.type));
        here.start = start_of(here.kind[0]);
    });
    return samples;
}

// Whether a packed sample whose head shows one picture holds a second one
// further on: the bidirectional picture packed with it ends the sample, so
// its header lies within the sample's last bytes. Where the second picture
// is larger than what is read, the placeholder after it is taken at its
// word; without one (the stream's last pair), the whole sample is searched.
bool hides_second_picture(
    sample_heads& heads, int s, std::uint32_t size, std::size_t first_picture, bool answered = true)
{
    std::array<std::uint8_t, tail_size> tail {};
    const std::size_t last = size > tail_size ? size - tail_size : 0;
    for (std::size_t from = answered ? last : first_picture + 1;;
         from = std::min(from + tail_size - 3, last)) {
        const std::size_t got = heads.read_at(s, from, tail_size, tail.data());
        if (got == 0)
            return answered;
        for (std::size_t at = detail::next_start_code(tail.data(), got, 0); at + 3 < got;
             at = detail::next_start_code(tail.data(), got, at + 3))
            if (tail[at + 3] == 0xB6 && from + at > first_picture)
                return true;
        if (answered)
            return from > 0;
        if (from >= last)
            return false;
    }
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
    std::vector<sample_pictures> samples;
    // Packed pairs seen whose placeholder has not come yet, and the last
    // sample holding a lone reference picture, which may hide a second one.
    int unanswered_pairs = 0;
    int lone_reference = -1;
    std::size_t lone_reference_offset = 0;
    read_each(file, samples, [&](int s, std::uint32_t size, sample_pictures& here) {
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
            return;
        }
        // Without packing the decoder takes a sample's first picture only.
        const std::size_t considered = stream.packed ? found.size() : 1;
        for (std::size_t i = 0; i < considered; ++i) {
            if (found[i].coded)
                here.add(mpeg4_kind(found[i].type));
            else if (i == 0)
                here.placeholder = true;
        }
        if (here.count > 0)
            here.start = start_of(here.kind[0]);
        if (!stream.packed)
            return;
        if (here.count >= 2 && here.kind[1] == picture_kind::bidirectional) {
            ++unanswered_pairs;
            lone_reference = -1;
        } else if (here.count == 1 && referred_to(here.kind[0])) {
            lone_reference = s;
            lone_reference_offset = found[0].offset;
        } else if (here.count == 0 && here.placeholder) {
            if (unanswered_pairs > 0) {
                --unanswered_pairs;
            } else if (lone_reference >= 0) {
                if (hides_second_picture(
                        heads, lone_reference, file.sample_size(lone_reference), lone_reference_offset))
                    samples[static_cast<std::size_t>(lone_reference)].add(picture_kind::bidirectional);
                lone_reference = -1;
            }
        }
    });
    // The last pair of a packed stream has no placeholder after it.
    if (stream.packed && lone_reference >= 0
        && hides_second_picture(
            heads, lone_reference, file.sample_size(lone_reference), lone_reference_offset, false))
        samples[static_cast<std::size_t>(lone_reference)].add(picture_kind::bidirectional);
    split = stream.packed;
    return samples;
}

// The units of an H.264 or HEVC sample up to its first slice, gathered for
// the parser: the parameter sets ahead of the slice and the head of the
// slice, each in the sample's own form (a start code or a length prefix
// before it); what lies between (supplemental information, often
// kilobytes) is passed over, never read whole, but for H.264 the head of
// each unit of it, which may mark a recovery point.
struct nal_head {
    std::vector<std::uint8_t> bytes;
    // Some unit header was read: the bytes are an access unit of the codec.
    bool valid = false;
    detail::nal_kind slice;
    // The frame count of a recovery point marked ahead of the slice; -1
    // where none is.
    int recovery = -1;
    // Every unit up to the slice was within the sample and the bounds.
    bool whole = true;
    // H.264: the slice's frame_num (value -1 where it cannot be told), and
    // whether later pictures may refer to its picture.
    detail::h264_frame_numbers::number frame_num;
    bool reference = false;
};

constexpr std::uint8_t start_code[] = { 0, 0, 1 };

// Gathers the units of one sample.
class nal_gatherer {
public:
    // `numbers` (H.264 only, else null) learns the parameter sets passed.
    nal_gatherer(detail::nal_codec codec, sample_heads& heads, int sample, std::uint32_t size, nal_head& out,
        detail::h264_frame_numbers* numbers)
        : m_codec(codec)
        , m_header_size(detail::nal_header_size(codec))
        , m_heads(heads)
        , m_sample(sample)
        , m_size(size)
        , m_out(out)
        , m_numbers(numbers)
    {
    }

    void prefixed(int length_size)
    {
        const auto prefix_size = static_cast<std::size_t>(length_size);
        sample_window window(m_heads, m_sample, m_size);
        std::size_t at = 0;
        for (int n = 0; n < max_units_before_slice && at + prefix_size < m_size; ++n) {
            const std::uint8_t* head = window.at(at, prefix_size + m_header_size);
            if (head == nullptr) {
                m_out.whole = false;
                return;
            }
            std::size_t length = 0;
            for (std::size_t i = 0; i < prefix_size; ++i)
                length = length << 8 | head[i];
            const detail::nal_kind kind = detail::classify_nal(m_codec, head + prefix_size);
            if (length < m_header_size || length > m_size - at - prefix_size || !kind.valid) {
                m_out.whole = false;
                return;
            }
            m_out.valid = true;
            if (!take(window, window, kind, at + prefix_size, length, prefix_size))
                return;
            if (kind.slice)
                return;
            at += prefix_size + length;
        }
        if (at + prefix_size < m_size)
            m_out.whole = false;
    }

    void start_codes()
    {
        const std::size_t size = std::min<std::size_t>(m_size, deepest_header);
        // Start codes are looked for chunk by chunk, each chunk overlapping
        // the one before by a start code's length; a unit ends where the
        // next one's start code begins.
        sample_window scan(m_heads, m_sample, m_size);
        sample_window units(m_heads, m_sample, m_size);
        std::size_t unit = 0;
        detail::nal_kind kind;
        int seen = 0;
        auto finish_unit
            = [&](std::size_t end) { return !kind.valid || take(scan, units, kind, unit, end - unit, 0); };
        std::size_t chunk = head_size;
        for (std::size_t from = 0; from < size; chunk = std::min(chunk * 8, window_size)) {
            const std::size_t count = std::min(chunk, size - from);
            const std::uint8_t* bytes = scan.at(from, count);
            if (bytes == nullptr) {
                m_out.whole = false;
                return;
            }
            for (std::size_t at = detail::next_start_code(bytes, count, 0); at + 3 + m_header_size <= count;
                 at = detail::next_start_code(bytes, count, at + 3)) {
                const std::size_t place = from + at;
                if (!finish_unit(place) || ++seen > max_units_before_slice) {
                    m_out.whole = false;
                    return;
                }
                kind = detail::classify_nal(m_codec, bytes + at + 3);
                if (!kind.valid)
                    continue;
                m_out.valid = true;
                unit = place + 3;
                if (kind.slice) {
                    take(scan, units, kind, unit, m_size - unit, 0);
                    return;
                }
            }
            if (from + count >= size)
                break;
            from += count - 3 - (m_header_size - 1);
        }
        if (!finish_unit(size) || size < m_size)
            m_out.whole = false;
    }

private:
    // Keeps what the parser needs of a unit of `length` bytes at `at`, in
    // the sample's form: from `held` when it holds the bytes, else read
    // through `window`. False where they cannot be read, or the unit ends
    // the search.
    bool take(const sample_window& held, sample_window& window, const detail::nal_kind& kind, std::size_t at,
        std::size_t length, std::size_t prefix_size)
    {
        if (kind.slice) {
            m_out.slice = kind;
            const std::size_t kept = std::min(length, slice_head_size);
            if (m_numbers != nullptr) {
                if (const std::uint8_t* unit = bytes(held, window, at, kept)) {
                    m_out.frame_num = m_numbers->frame_num(unit, kept);
                    m_out.reference = kind.reference;
                }
            }
            if (!append(held, window, at, kept, prefix_size))
                m_out.whole = false;
            return false;
        }
        if (kind.parameter_set) {
            const std::size_t kept = std::min(length, parameter_set_size);
            if (m_numbers != nullptr) {
                if (const std::uint8_t* unit = bytes(held, window, at, kept))
                    m_numbers->read_unit(unit, kept);
            }
            if (!append(held, window, at, kept, prefix_size)) {
                m_out.whole = false;
                return false;
            }
        }
        if (kind.supplemental && m_out.recovery < 0) {
            const std::size_t kept = std::min(length, parameter_set_size);
            const std::uint8_t* unit = bytes(held, window, at, kept);
            if (unit != nullptr && kept > m_header_size)
                m_out.recovery = detail::h264_recovery_frames(unit + m_header_size, kept - m_header_size);
        }
        return true;
    }

    const std::uint8_t* bytes(
        const sample_window& held, sample_window& window, std::size_t at, std::size_t count)
    {
        const std::uint8_t* unit = held.peek(at, count);
        return unit != nullptr ? unit : window.at(at, count);
    }

    bool append(const sample_window& held, sample_window& window, std::size_t at, std::size_t kept,
        std::size_t prefix_size)
    {
        const std::uint8_t* unit = bytes(held, window, at, kept);
        if (unit == nullptr)
            return false;
        std::vector<std::uint8_t>& out = m_out.bytes;
        if (prefix_size == 0) {
            out.insert(out.end(), start_code, start_code + 3);
        } else {
            for (std::size_t i = 0; i < prefix_size; ++i)
                out.push_back(static_cast<std::uint8_t>(kept >> (8 * (prefix_size - 1 - i))));
        }
        out.insert(out.end(), unit, unit + kept);
        return true;
    }

    detail::nal_codec m_codec;
    std::size_t m_header_size;
    sample_heads& m_heads;
    int m_sample;
    std::uint32_t m_size;
    nal_head& m_out;
    detail::h264_frame_numbers* m_numbers;
};

// What an H.264 sample's slice header and supplemental units say of where
// its recovery point recovers.
struct recovery_numbering {
    detail::h264_frame_numbers::number frame_num;
    bool reference = false;
    // The recovery point's count of frame_num steps; -1 where it marks none.
    std::int32_t steps = -1;
};

// Places each H.264 recovery point where the codec library counts it
// recovered: at the first picture later ones may refer to whose frame_num
// lies the point's count of steps on (pictures none refers to do not
// advance it), before the next refresh. A recovery point the stream ends
// (or refreshes) before reaching, or one whose picture refers to others
// and is numbered 0, is no place to start decoding: the codec library,
// started at a picture numbered 0, has nothing to stand for the pictures
// it refers to and leaves its slices undecoded, so that it never
// recovers. Where the slices' numbers cannot be read, the count is taken
// in pictures.
void place_recoveries(std::vector<sample_pictures>& samples, const std::vector<recovery_numbering>& numbering,
    std::vector<std::int32_t>& recoveries)
{
    const std::size_t n = samples.size();
    auto placed = [&](std::size_t s) {
        return samples[s].count > 0 && !samples[s].refresh && numbering[s].steps >= 0
            && samples[s].start == start_mark::yes;
    };
    std::size_t first = 0;
    while (first < n && !placed(first))
        ++first;
    if (first == n)
        return;
    recoveries.assign(n, 0);
    std::vector<int> pictures_before(n + 1, 0);
    std::vector<std::size_t> next_refresh(n + 1, n);
    for (std::size_t s = 0; s < n; ++s)
        pictures_before[s + 1] = pictures_before[s] + samples[s].count;
    for (std::size_t s = n; s-- > 0;)
        next_refresh[s] = samples[s].count > 0 && samples[s].refresh ? s : next_refresh[s + 1];
    // The pictures later ones may refer to, by frame_num and coding order.
    std::vector<std::pair<std::int32_t, std::size_t>> numbered;
    for (std::size_t s = 0; s < n; ++s)
        if (samples[s].count > 0 && numbering[s].reference && numbering[s].frame_num.value >= 0)
            numbered.emplace_back(numbering[s].frame_num.value, s);
    std::sort(numbered.begin(), numbered.end());
    for (std::size_t s = first; s < n; ++s) {
        if (!placed(s))
            continue;
        sample_pictures& here = samples[s];
        const recovery_numbering& at = numbering[s];
        const detail::h264_frame_numbers::number number = at.frame_num;
        if (number.value < 0) {
            recoveries[s] = at.steps;
            continue;
        }
        if (number.value == 0 && here.kind[0] != picture_kind::intra) {
            here.start = start_mark::no;
            continue;
        }
        const auto target
            = static_cast<std::int32_t>((std::int64_t(number.value) + at.steps) % number.modulus);
        const auto found = std::lower_bound(numbered.begin(), numbered.end(), std::pair { target, s });
        if (found == numbered.end() || found->first != target || found->second >= next_refresh[s + 1]) {
            here.start = start_mark::no;
            continue;
        }
        recoveries[s] = pictures_before[found->second] - pictures_before[s];
    }
}

// H.264 and HEVC: one picture per sample, placed by its picture order count.
// Decoding may start at a refresh, at a picture the parser calls key (an
// HEVC random access point) and at a recovery point, whose pictures come
// right only later; for H.264 an intra picture without either may be
// referred across, and the index's mark stands.
void read_nal_stream(const avi_file& file, AVCodecID id, stream_pictures& stream)
{
    const detail::nal_codec codec
        = id == AV_CODEC_ID_HEVC ? detail::nal_codec::hevc : detail::nal_codec::h264;
    const detail::private_data extra = detail::codec_private_data(file.format());
    const int length_size = detail::nal_length_size(codec, extra.bytes, extra.size);
    header_parser parser(id, extra);
    sample_heads heads(file);
    std::unique_ptr<detail::h264_frame_numbers> numbers;
    if (codec == detail::nal_codec::h264) {
        numbers = std::make_unique<detail::h264_frame_numbers>();
        numbers->read_set_up_data(extra.bytes, extra.size);
    }
    // Kept from the first recovery point on: a recovery point is placed
    // among the pictures after it.
    std::vector<recovery_numbering> numbering;
    std::vector<std::int32_t>& order_counts = stream.order_counts;
    order_counts.assign(static_cast<std::size_t>(file.length()), 0);
    nal_head head;
    auto read = [&](int s, std::uint32_t size, sample_pictures& here) {
        head.bytes.clear();
        head.valid = false;
        head.slice = {};
        head.recovery = -1;
        head.whole = true;
        head.frame_num = {};
        head.reference = false;
        nal_gatherer gather(codec, heads, s, size, head, numbers.get());
        if (length_size > 0)
            gather.prefixed(length_size);
        else
            gather.start_codes();
        // Parameter sets alone make no picture; a sample whose units
        // cannot be read, or whose slice lies beyond what is read, is a
        // picture all the same.
        if (head.valid && !head.slice.slice && head.whole)
            return;
        head.bytes.resize(head.bytes.size() + padding, 0);
        const header_parser::header h = head.slice.slice
            ? parser.read(head.bytes.data(), head.bytes.size() - padding)
            : header_parser::header {};
        here.add(library_picture_kind(h.type));
        order_counts[static_cast<std::size_t>(s)] = h.count;
        here.refresh = head.slice.refresh;
        if (numbering.empty() && head.recovery >= 0 && !head.slice.refresh)
            numbering.resize(static_cast<std::size_t>(file.length()));
        if (!numbering.empty())
            numbering[static_cast<std::size_t>(s)] = { head.frame_num, head.reference, head.recovery };
        if (here.kind[0] == picture_kind::unreadable)
            return;
        if (codec == detail::nal_codec::hevc) {
            here.start = h.key > 0 ? start_mark::yes : start_mark::no;
        } else if (head.slice.refresh || head.recovery >= 0) {
            here.start = start_mark::yes;
        } else {
            here.start = here.kind[0] == picture_kind::intra ? start_mark::unknown : start_mark::no;
        }
    };
    read_each(file, stream.samples, read, [&](int s, int first) {
        order_counts[static_cast<std::size_t>(s)] = order_counts[static_cast<std::size_t>(first)];
        if (!numbering.empty())
            numbering[static_cast<std::size_t>(s)] = numbering[static_cast<std::size_t>(first)];
    });
    if (!numbering.empty())
        place_recoveries(stream.samples, numbering, stream.recoveries);
}

// Codecs whose headers are not read for their order: one picture per sample
// with bytes. Where the codec library has a parser for them, it tells of
// the samples the index marks key (and of those no index covers) whether
// decoding may start there.
std::vector<sample_pictures> read_unordered(const avi_file& file, AVCodecID id, bool intra_only)
{
    std::unique_ptr<header_parser> parser;
    if (!intra_only && id != AV_CODEC_ID_NONE)
        parser = std::make_unique<header_parser>(id, detail::codec_private_data(file.format()));
    sample_heads heads(file);
    std::vector<sample_pictures> samples;
    read_each(file, samples, [&](int s, std::uint32_t, sample_pictures& here) {
        here.add(picture_kind::unread);
        if (intra_only) {
            here.start = start_mark::yes;
            return;
        }
        if (!parser || !parser->usable() || (file.indexed(s) && !file.is_key(s)))
            return;
        std::size_t got = 0;
        const std::uint8_t* head = heads.read(s, longer_head_size, got);
        const header_parser::header h = parser->read(head, got);
        if (h.key >= 0)
            here.start = h.key > 0 ? start_mark::yes : start_mark::no;
        else if (h.type != AV_PICTURE_TYPE_NONE)
            here.start = h.type == AV_PICTURE_TYPE_I ? start_mark::yes : start_mark::no;
    });
    return samples;
}

} // namespace

stream_pictures read_sample_pictures(const avi_file& file)
{
    stream_pictures result;
    BITMAPINFOHEADER h;
    const bool bitmap = file.is_open() && read_bitmap_header(file.format(), h);
    if (bitmap && detail::uncompressed(h.biCompression)) {
        result.intra_only = true;
        result.samples = read_unordered(file, AV_CODEC_ID_NONE, true);
        return result;
    }
    const AVCodecID id = bitmap ? detail::stream_codec(file) : AV_CODEC_ID_NONE;
    const AVCodecDescriptor* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_descriptor_get(id);
    detail::quiet_codec_library();
    result.order = reordering_of(id);
    if (result.order == reordering::none) {
        result.intra_only = codec != nullptr && (codec->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
        if (codec != nullptr && (codec->props & AV_CODEC_PROP_REORDER) != 0)
            result.order = reordering::counted;
        result.samples = read_unordered(file, id, result.intra_only);
        return result;
    }
    if (id == AV_CODEC_ID_MPEG4)
        result.samples = read_mpeg4(file, result.split);
    else if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC)
        read_nal_stream(file, id, result);
    else
        result.samples = read_mpeg12(file, id);
    return result;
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

#include "platform/video/picture_order.h"

#include "platform/video/codec_lookup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

namespace {

// The picture headers lie within the first bytes of a sample: after the
// sequence headers (a few hundred bytes with quantiser matrices) and any
// user data. A sample whose header lies further in is read whole.
constexpr std::size_t head_size = 1024;
// How many samples ahead of the one read their heads are asked for.
constexpr int prefetch_window = 256;

// The codec library's parser of one stream's picture headers.
class header_parser {
public:
    header_parser(AVCodecID id, const std::vector<std::uint8_t>& format)
        : m_parser(av_parser_init(id))
        , m_context(avcodec_alloc_context3(nullptr))
    {
        if (m_parser == nullptr || m_context == nullptr)
            throw std::bad_alloc();
        m_context->codec_type = AVMEDIA_TYPE_VIDEO;
        m_context->codec_id = id;
        const detail::private_data extra = detail::codec_private_data(format);
        if (extra.size > 0) {
            m_context->extradata
                = static_cast<std::uint8_t*>(av_mallocz(extra.size + AV_INPUT_BUFFER_PADDING_SIZE));
            if (m_context->extradata == nullptr)
                throw std::bad_alloc();
            std::memcpy(m_context->extradata, extra.bytes, extra.size);
            m_context->extradata_size = static_cast<int>(extra.size);
        }
        // Each sample is one picture: the parser need not look for where
        // the next one starts.
        m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }

    ~header_parser()
    {
        av_parser_close(m_parser);
        avcodec_free_context(&m_context);
    }

    header_parser(const header_parser&) = delete;
    header_parser& operator=(const header_parser&) = delete;

    // A sample's first picture header: its type (AV_PICTURE_TYPE_NONE when
    // none is found) and its count in display order where the codec codes
    // one (the picture order count). The bytes are followed by the input
    // padding.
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
    AVCodecParserContext* m_parser;
    AVCodecContext* m_context;
};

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

// Every sample's first picture header; a sample without bytes, or without
// a header that can be read, gets the type AV_PICTURE_TYPE_NONE.
std::vector<header_parser::header> picture_headers(const avi_file& file, AVCodecID id)
{
    constexpr std::size_t padding = 64;
    static_assert(AV_INPUT_BUFFER_PADDING_SIZE <= padding);
    header_parser parser(id, file.format());
    std::vector<header_parser::header> headers(static_cast<std::size_t>(file.length()));
    std::vector<std::uint8_t> bytes;
    for (int s = 0; s < file.length(); ++s) {
        // Read one after another, the heads of a file that is not in the
        // system's cache yet each wait for the disc; asked for ahead, they
        // are fetched many at a time.
        if (s % prefetch_window == 0)
            file.will_read_heads(s == 0 ? 0 : s + prefetch_window, s + 2 * prefetch_window, head_size);
        const std::uint32_t size = file.sample_size(s);
        if (size == 0)
            continue;
        header_parser::header& h = headers[static_cast<std::size_t>(s)];
        try {
            std::size_t got = file.read_sample_head(s, bytes, head_size, padding);
            h = parser.read(bytes.data(), got);
            if (h.type == AV_PICTURE_TYPE_NONE && got < size) {
                got = file.read_sample_head(s, bytes, size, padding);
                h = parser.read(bytes.data(), got);
            }
        } catch (const avi_error&) {
            // Its frame fails when it is read; the others keep their places.
            h = {};
        }
    }
    return headers;
}

std::vector<int> order_by_type(const std::vector<header_parser::header>& headers)
{
    std::vector<int> display(headers.size());
    int next = 0;
    int held = -1;
    for (std::size_t s = 0; s < headers.size(); ++s) {
        const AVPictureType type = headers[s].type;
        if (type != AV_PICTURE_TYPE_NONE && type != AV_PICTURE_TYPE_B) {
            if (held >= 0)
                display[static_cast<std::size_t>(held)] = next++;
            held = static_cast<int>(s);
        } else {
            display[s] = next++;
        }
    }
    if (held >= 0)
        display[static_cast<std::size_t>(held)] = next;
    return display;
}

std::vector<int> order_by_count(const avi_file& file, const std::vector<header_parser::header>& headers)
{
    // The counts start again at a key frame whose count does not pass every
    // count before it: an instantaneous refresh. (A key frame whose leading
    // pictures are shown before it still comes after every picture stored
    // before it.) A sample without a header is shown after the one before it.
    struct place {
        int run;
        int count;
        int sample;
    };
    std::vector<place> places(headers.size());
    int run = 0;
    int count = 0;
    bool counted = false;
    int highest = 0;
    for (std::size_t s = 0; s < headers.size(); ++s) {
        if (headers[s].type != AV_PICTURE_TYPE_NONE) {
            count = headers[s].count;
            if (counted && file.is_key(static_cast<int>(s)) && count <= highest) {
                ++run;
                highest = count;
            }
            highest = counted ? std::max(highest, count) : count;
            counted = true;
        }
        places[s] = { run, count, static_cast<int>(s) };
    }
    std::sort(places.begin(), places.end(), [](const place& a, const place& b) {
        return std::tie(a.run, a.count, a.sample) < std::tie(b.run, b.count, b.sample);
    });
    std::vector<int> display(headers.size());
    for (std::size_t frame = 0; frame < places.size(); ++frame)
        display[static_cast<std::size_t>(places[frame].sample)] = static_cast<int>(frame);
    return display;
}

} // namespace

std::vector<int> display_order(const avi_file& file)
{
    BITMAPINFOHEADER h;
    if (!file.is_open() || !read_bitmap_header(file.format(), h) || detail::uncompressed(h.biCompression))
        return {};
    const AVCodecID id = detail::stream_codec(file.stream_info().fccHandler, h.biCompression);
    const reordering kind = reordering_of(id);
    if (kind == reordering::none)
        return {};
    const auto headers = picture_headers(file, id);
    std::vector<int> display
        = kind == reordering::by_type ? order_by_type(headers) : order_by_count(file, headers);
    for (std::size_t s = 0; s < display.size(); ++s)
        if (display[s] != static_cast<int>(s))
            return display;
    return {};
}

} // namespace platform

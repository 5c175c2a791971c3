#include "platform/video/picture_order.h"

#include "platform/video/codec_lookup.h"

#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

namespace {

// The picture headers lie within the first bytes of a sample: after the
// sequence headers (a few hundred bytes with quantiser matrices) and any
// user data. A sample whose header lies further in is read whole.
constexpr std::size_t head_size = 1024;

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

    // The picture type of a sample's first picture header (the bytes are
    // followed by the input padding); AV_PICTURE_TYPE_NONE when none is found.
    AVPictureType type(const std::uint8_t* data, std::size_t size)
    {
        m_parser->pict_type = AV_PICTURE_TYPE_NONE;
        std::uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(m_parser, m_context, &out, &out_size, data, static_cast<int>(size), AV_NOPTS_VALUE,
            AV_NOPTS_VALUE, 0);
        return static_cast<AVPictureType>(m_parser->pict_type);
    }

private:
    AVCodecParserContext* m_parser;
    AVCodecContext* m_context;
};

bool has_bidirectional_pictures(AVCodecID id)
{
    return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG4;
}

} // namespace

std::vector<int> display_order(const avi_file& file)
{
    static_assert(AV_INPUT_BUFFER_PADDING_SIZE <= 64);
    constexpr std::size_t padding = 64;
    BITMAPINFOHEADER h;
    if (!file.is_open() || !read_bitmap_header(file.format(), h) || detail::uncompressed(h.biCompression))
        return {};
    const AVCodecID id = detail::stream_codec(file.stream_info().fccHandler, h.biCompression);
    if (!has_bidirectional_pictures(id))
        return {};
    header_parser parser(id, file.format());
    const int length = file.length();
    std::vector<int> display(static_cast<std::size_t>(length));
    std::vector<std::uint8_t> bytes;
    // A picture that others refer to is shown once the next such picture
    // has come (the pictures between, which refer to both, are shown
    // first); all others as they come.
    int next = 0;
    int held = -1;
    for (int s = 0; s < length; ++s) {
        AVPictureType type = AV_PICTURE_TYPE_NONE;
        if (const std::uint32_t size = file.sample_size(s); size > 0) {
            try {
                std::size_t got = file.read_sample_head(s, bytes, head_size, padding);
                type = parser.type(bytes.data(), got);
                if (type == AV_PICTURE_TYPE_NONE && got < size) {
                    got = file.read_sample_head(s, bytes, size, padding);
                    type = parser.type(bytes.data(), got);
                }
            } catch (const avi_error&) {
                // Its frame fails when it is read; the others keep their places.
                type = AV_PICTURE_TYPE_NONE;
            }
        }
        const bool referred_to = type != AV_PICTURE_TYPE_NONE && type != AV_PICTURE_TYPE_B;
        if (referred_to) {
            if (held >= 0)
                display[static_cast<std::size_t>(held)] = next++;
            held = s;
        } else {
            display[static_cast<std::size_t>(s)] = next++;
        }
    }
    if (held >= 0)
        display[static_cast<std::size_t>(held)] = next;
    for (int s = 0; s < length; ++s)
        if (display[static_cast<std::size_t>(s)] != s)
            return display;
    return {};
}

} // namespace platform

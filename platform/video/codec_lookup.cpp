#include "platform/video/codec_lookup.h"

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace platform::detail {

namespace {

// The bitmap header's fields that every longer header begins with.
constexpr std::size_t core_header_size = 40;

FOURCC upper(FOURCC code)
{
    FOURCC result = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        result |= FOURCC(c) << (8 * i);
    }
    return result;
}

} // namespace

AVCodecID codec_of(FOURCC code)
{
    // The table maps 0 (BI_RGB) to raw pictures, which are no codec's here.
    if (code == 0)
        return AV_CODEC_ID_NONE;
    // As the library's own AVI reader does, FourCCs of its AVI table come
    // first, then those of QuickTime files, which other programs' encoders
    // write into AVI files too (ProRes, for one).
    static const AVCodecTag* const tables[]
        = { avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr };
    return av_codec_get_id(tables, code);
}

bool uncompressed(FOURCC compression)
{
    return compression == BI_RGB || compression == BI_BITFIELDS
        || upper(compression) == mmioFOURCC('D', 'I', 'B', ' ')
        || upper(compression) == mmioFOURCC('R', 'G', 'B', ' ');
}

AVCodecID stream_codec(FOURCC handler, FOURCC compression)
{
    const AVCodecID id = codec_of(compression);
    return id != AV_CODEC_ID_NONE ? id : codec_of(handler);
}

private_data codec_private_data(const std::vector<std::uint8_t>& format)
{
    if (format.size() <= core_header_size)
        return {};
    return { format.data() + core_header_size, format.size() - core_header_size };
}

void quiet_codec_library()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace platform::detail

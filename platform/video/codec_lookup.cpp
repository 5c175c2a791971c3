#include "platform/video/codec_lookup.h"

#include <algorithm>
#include <cstring>
#include <iterator>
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

// The raw formats the codec library's probing may name a stream's bytes
// after, and the decoder of each, as its demuxers map a probed stream.
struct raw_format {
    const char* name;
    AVCodecID codec;
};
constexpr raw_format raw_formats[] = {
    { "h264", AV_CODEC_ID_H264 },
    { "hevc", AV_CODEC_ID_HEVC },
    { "m4v", AV_CODEC_ID_MPEG4 },
    { "mpegvideo", AV_CODEC_ID_MPEG2VIDEO },
    { "mjpeg", AV_CODEC_ID_MJPEG },
    { "mjpeg_2000", AV_CODEC_ID_JPEG2000 },
    { "dirac", AV_CODEC_ID_DIRAC },
    { "cavsvideo", AV_CODEC_ID_CAVS },
    { "vc1", AV_CODEC_ID_VC1 },
};

// What is probed: the heads of the first samples that hold bytes, enough
// for the parameter sets and the first pictures' headers the probes look
// for, little enough to read at once when a file opens.
constexpr int probed_samples = 8;
constexpr int visited_samples = 64;
constexpr std::size_t probed_sample_bytes = std::size_t(16) << 10;
constexpr std::size_t probed_bytes = std::size_t(64) << 10;

// The bytes as the stream's decoder would take them (set-up data, then the
// samples in file order), up to the bounds above.
std::vector<std::uint8_t> probed_head(const avi_file& file)
{
    std::vector<std::uint8_t> bytes;
    const private_data extra = codec_private_data(file.format());
    if (extra.size <= probed_sample_bytes)
        bytes.assign(extra.bytes, extra.bytes + extra.size);
    std::vector<std::uint8_t> head;
    int taken = 0;
    for (int n = 0; n < std::min(file.length(), visited_samples) && taken < probed_samples; ++n) {
        if (bytes.size() >= probed_bytes)
            break;
        if (file.sample_size(n) == 0)
            continue;
        try {
            const std::size_t limit = std::min(probed_sample_bytes, probed_bytes - bytes.size());
            const std::size_t read = file.read_sample_head(n, head, limit);
            bytes.insert(bytes.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(read));
        } catch (const avi_error&) {
            break;
        }
        ++taken;
    }
    return bytes;
}

AVCodecID probed_codec(const avi_file& file)
{
    std::vector<std::uint8_t> bytes = probed_head(file);
    if (bytes.empty())
        return AV_CODEC_ID_NONE;
    const int size = static_cast<int>(bytes.size());
    bytes.resize(bytes.size() + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe {};
    probe.filename = "";
    probe.buf = bytes.data();
    probe.buf_size = size;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    // Below this score the library asks a stream for more bytes; the bytes
    // probed here are all there are.
    if (format == nullptr || score < AVPROBE_SCORE_STREAM_RETRY)
        return AV_CODEC_ID_NONE;
    for (const raw_format& raw : raw_formats)
        if (std::strcmp(format->name, raw.name) == 0)
            return raw.codec;
    return AV_CODEC_ID_NONE;
}

std::uint16_t big16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

// Walks `count` units of an MP4-style record from `at`, each a 16-bit
// big-endian length and the unit, its header `header` bytes; `kind_of`
// tells a unit's kind from its header and `wanted` is the kind each must
// be. False where one runs past the record or is of another kind.
template <class Kind>
bool walk_record_units(
    const private_data& extra, std::size_t& at, unsigned count, std::size_t header, Kind kind_of, int wanted)
{
    for (unsigned i = 0; i < count; ++i) {
        if (at + 2 > extra.size)
            return false;
        const std::size_t length = big16(extra.bytes + at);
        at += 2;
        if (length < header || length > extra.size - at || kind_of(extra.bytes + at) != wanted)
            return false;
        at += length;
    }
    return true;
}

// The codec an MP4-style set-up record is written for: "avcC" (H.264: its
// sequence and picture parameter sets) or "hvcC" (HEVC: arrays of units of
// the kind each names, a sequence parameter set among them), version 1,
// every unit whole within the block and of the kind its place names.
// Other programs copy such records into AVI files from MP4 and Matroska
// under whatever FourCC they please; no other set-up data passes these
// checks by chance.
AVCodecID record_codec(const private_data& extra)
{
    if (extra.size < 7 || extra.bytes[0] != 1)
        return AV_CODEC_ID_NONE;
    const std::uint8_t* b = extra.bytes;
    auto h264_kind = [](const std::uint8_t* unit) { return unit[0] & 0x1F; };
    std::size_t at = 6;
    const unsigned sequence_sets = b[5] & 0x1Fu;
    if (sequence_sets > 0 && walk_record_units(extra, at, sequence_sets, 1, h264_kind, 7)
        && at < extra.size) {
        const unsigned picture_sets = b[at++];
        if (picture_sets > 0 && walk_record_units(extra, at, picture_sets, 1, h264_kind, 8))
            return AV_CODEC_ID_H264;
    }
    if (extra.size < 23)
        return AV_CODEC_ID_NONE;
    auto hevc_kind = [](const std::uint8_t* unit) { return (unit[0] >> 1) & 0x3F; };
    at = 23;
    bool sequence_set = false;
    for (unsigned array = 0; array < b[22]; ++array) {
        if (at + 3 > extra.size)
            return AV_CODEC_ID_NONE;
        const int kind = b[at] & 0x3F;
        const unsigned units = big16(b + at + 1);
        at += 3;
        // Parameter sets and supplemental information.
        if (kind < 32 || kind > 40 || !walk_record_units(extra, at, units, 2, hevc_kind, kind))
            return AV_CODEC_ID_NONE;
        sequence_set = sequence_set || (kind == 33 && units > 0);
    }
    return sequence_set ? AV_CODEC_ID_HEVC : AV_CODEC_ID_NONE;
}

// The library's AVI reader gives its JPEG decoder the pictures tagged
// "AVRn", unless the set-up data says they are the other kind (its aspect
// field "1:1").
AVCodecID avrn_rule(FOURCC tag, AVCodecID id, const std::vector<std::uint8_t>& format)
{
    if (id == AV_CODEC_ID_AVRN && tag == mmioFOURCC('A', 'V', 'R', 'n')) {
        const private_data extra = codec_private_data(format);
        if (extra.size < 31 || std::memcmp(extra.bytes + 28, "1:1", 3) != 0)
            return AV_CODEC_ID_MJPEG;
    }
    return id;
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

bool subtitle_stream(FOURCC code)
{
    // The library's AVI reader knows these by name; its tables of video
    // FourCCs hold no subtitle codec.
    constexpr FOURCC divx_subtitles[] = { mmioFOURCC('D', 'X', 'S', 'B'), mmioFOURCC('D', 'X', 'S', 'A') };
    return std::find(std::begin(divx_subtitles), std::end(divx_subtitles), code) != std::end(divx_subtitles)
        || avcodec_get_type(codec_of(code)) == AVMEDIA_TYPE_SUBTITLE;
}

std::vector<codec_choice> stream_codecs(FOURCC handler, const std::vector<std::uint8_t>& format)
{
    std::vector<codec_choice> choices;
    auto add = [&](AVCodecID codec, FOURCC tag) {
        const codec_choice c { codec, tag };
        if (codec != AV_CODEC_ID_NONE
            && std::none_of(choices.begin(), choices.end(),
                [&](const codec_choice& d) { return d.codec == c.codec && d.tag == c.tag; }))
            choices.push_back(c);
    };
    BITMAPINFOHEADER h;
    if (!read_bitmap_header(format, h)) {
        add(codec_of(handler), handler);
        return choices;
    }
    if (uncompressed(h.biCompression))
        return choices;
    for (FOURCC tag : { h.biCompression, handler })
        add(avrn_rule(tag, codec_of(tag), format), tag);
    add(record_codec(codec_private_data(format)), h.biCompression);
    return choices;
}

AVCodecID stream_codec(FOURCC handler, const std::vector<std::uint8_t>& format)
{
    const std::vector<codec_choice> choices = stream_codecs(handler, format);
    return choices.empty() ? AV_CODEC_ID_NONE : choices.front().codec;
}

AVCodecID stream_codec(const avi_file& file)
{
    const AVCodecID id = stream_codec(file.stream_info().fccHandler, file.format());
    BITMAPINFOHEADER h;
    if (id != AV_CODEC_ID_NONE || !read_bitmap_header(file.format(), h) || uncompressed(h.biCompression))
        return id;
    return probed_codec(file);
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

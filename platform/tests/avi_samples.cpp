/*
 * Builds the inputs and reference outputs for AVI writer tests. It makes synthetic BGRA pictures,
 * then uncompressed, palette-changing or encoder-made samples, each paired with an avi_layout that
 * write_avi turns into a complete AVI in one memory buffer, with an idx1 or OpenDML index.
 * encode_pictures is shared by encoded_samples and write_with_library, which differ only in their
 * callbacks. On the decode side, direct_decoder reads every packet of the best video stream into
 * memory when constructed, and its methods replay those packets through the codec. frame_converter
 * turns each decoded frame into BGRA so it can be compared with the test pictures through psnr.
 */
#include "platform/tests/avi_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::testing {

namespace {

// Little-endian, low byte first: put16(b, 0x1234) appends 0x34 then 0x12. Bits above 16 are
// dropped by the casts.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // Low half first, so the whole value comes out little-endian, as RIFF fields need.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put64(std::vector<std::uint8_t>& b, std::uint64_t v)
{
    // Low 32 bits first; used for the OpenDML 64-bit offsets.
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}

void patch32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    // Overwrites four bytes that were already reserved at `at`, little-endian, without growing the
    // buffer.
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

void put_fourcc(std::vector<std::uint8_t>& b, const char* id)
{
    // Copies exactly four bytes from `id` and appends no terminator.
    b.insert(b.end(), id, id + 4);
}

// Starts a chunk (or a list with its type); returns where its size goes.
std::size_t begin_chunk(std::vector<std::uint8_t>& b, const char* id, const char* type = nullptr)
{
    put_fourcc(b, id);
    // The size field's offset is taken before the zero placeholder goes in, so end_chunk can patch
    // it later; a list's type counts as part of its body.
    std::size_t at = b.size();
    put32(b, 0);
    if (type != nullptr)
        put_fourcc(b, type);
    return at;
}

void end_chunk(std::vector<std::uint8_t>& b, std::size_t at)
{
    // The size excludes the id and the size field itself: everything after the size field is
    // counted, so a chunk with a 5-byte body gets size 5.
    patch32(b, at, std::uint32_t(b.size() - at - 4));
    // Chunks are padded to an even length. The pad byte comes after the patched size, so it is not
    // counted in it.
    if (b.size() & 1)
        b.push_back(0);
}

// Sets a converter's colour matrices: for YUV pictures read (`source`) or
// written (`target`), as the codec library's colour space numbers (0 keeps
// the default, BT.601); the source's range is full or limited as
// `source_full` says, when it is 0 or 1.
void set_colours(SwsContext* sws, int source, int target, int source_full = -1)
{
    // The converter's current settings are read first, so every detail that is not overridden
    // (tables, ranges, brightness, contrast, saturation) is passed back unchanged.
    int* inverse = nullptr;
    int* table = nullptr;
    int in_full = 0;
    int out_full = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    sws_getColorspaceDetails(sws, &inverse, &in_full, &table, &out_full, &brightness, &contrast, &saturation);
    // Only the source range can be overridden here; the output range passes through as read.
    sws_setColorspaceDetails(sws, source != 0 ? sws_getCoefficients(source) : inverse,
        source_full >= 0 ? source_full : in_full, target != 0 ? sws_getCoefficients(target) : table, out_full,
        brightness, contrast, saturation);
}

// Converts decoded frames to packed BGRA of a requested size. One cached scaler and one scratch
// buffer are reused across calls, so repeated frames of the same geometry and format reuse them.
class frame_converter {
public:
    // sws_freeContext accepts null, so a converter that was never used is destroyed without harm.
    ~frame_converter() { sws_freeContext(m_scaler); }

    // `out` becomes width*height*4 bytes. The input frame's own size may differ, because the
    // scaler resizes from f->width x f->height.
    void to_bgra(const AVFrame* f, unsigned width, unsigned height, std::vector<std::uint8_t>& out)
    {
        // The converter may write whole vector units past a row's end: it
        // writes into rows with room after them.
        const std::size_t row = std::size_t(width) * 4;
        // Row pitch is 4 bytes per pixel plus 256 spare bytes, rounded up to 64. For example,
        // width 100 gives row 400 and (400+256+63)/64*64 = 704.
        const std::size_t padded = (row + 256 + 63) / 64 * 64;
        // Another 256 bytes after the last row give the same room below the picture.
        m_scratch.resize(padded * height + 256);
        // Returns the old context when every parameter matches; otherwise it replaces it, so a
        // change of format or size between frames is handled.
        m_scaler = sws_getCachedContext(m_scaler, f->width, f->height, AVPixelFormat(f->format), int(width),
            int(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // As the codec library's own tools convert: by the stream's matrix
        // and range.
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        // Only YUV-like formats with at least three components get the stream's matrix. An RGB
        // colour-space tag maps to unspecified (0), so the default matrix stays; an unspecified
        // range passes -1 and keeps the scaler's range.
        if (desc != nullptr && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3)
            set_colours(m_scaler, f->colorspace == AVCOL_SPC_RGB ? AVCOL_SPC_UNSPECIFIED : f->colorspace, 0,
                f->color_range == AVCOL_RANGE_UNSPECIFIED ? -1 : f->color_range == AVCOL_RANGE_JPEG);
        // The scaler writes into the padded scratch buffer, never straight into `out`.
        std::uint8_t* planes[4] = { m_scratch.data(), nullptr, nullptr, nullptr };
        int strides[4] = { int(padded), 0, 0, 0 };
        sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, strides);
        out.resize(row * height);
        // Strips the pitch: each row's first width*4 bytes go into the tightly packed result.
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(out.data() + row * y, m_scratch.data() + padded * y, row);
    }

private:
    // Null until the first to_bgra; owned and freed by the destructor.
    SwsContext* m_scaler = nullptr;
    // Padded output rows; it grows to the largest frame seen and is reused.
    std::vector<std::uint8_t> m_scratch;
};

// The converter of test pictures into an encoder's pixel format, by the
// given colour matrix (0: the default, BT.601).
SwsContext* picture_converter(unsigned width, unsigned height, AVPixelFormat format, int colour_space)
{
    // Input and output sizes are equal, so only the pixel format changes.
    SwsContext* sws = sws_getContext(int(width), int(height), AV_PIX_FMT_BGRA, int(width), int(height),
        format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // A null converter is returned as is. Colour space 0 leaves the defaults; any other value sets
    // only the target matrix.
    if (sws != nullptr && colour_space != 0)
        set_colours(sws, 0, colour_space);
    return sws;
}

} // namespace

// Test pattern: blue ramps left to right, green top to bottom, and red is a sine product that
// drifts with `index`. Optional grain is added, and a 16x16 square of fixed colour moves with
// `index`. Pixels are BGRA, top row first.
std::vector<std::uint8_t> test_picture(unsigned width, unsigned height, int index, bool textured)
{
    std::vector<std::uint8_t> p(std::size_t(width) * height * 4);
    // The square's left edge moves 5 pixels per frame and wraps within width-16, so it stays
    // inside. Width 64 at index 10 gives 50 % 48 = 2. At width 16 or less the modulus is 1 and the
    // square sits at 0.
    unsigned bx = unsigned(index * 5) % (width > 16 ? width - 16 : 1);
    // The vertical position moves 3 pixels per frame and wraps the same way.
    unsigned by = unsigned(index * 3) % (height > 16 ? height - 16 : 1);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * width + x) * 4];
            // Gives 0 at the left edge and 255 at the right; the width-1 guard avoids dividing by
            // zero for one-pixel pictures.
            q[0] = std::uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            q[1] = std::uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            // Red stays between 38 and 218, because the product of sine and cosine lies in -1..1.
            q[2] = std::uint8_t(128 + 90 * std::sin((x + 2.0 * index) / 23.0) * std::cos((y - index) / 31.0));
            q[3] = 255;
            if (textured) {
                // Integer hash of position and index in wrapping 32-bit arithmetic. The xor-shift
                // and multiply steps below mix the bits so the low five bits change from pixel to
                // pixel.
                std::uint32_t h
                    = (x + 2 * std::uint32_t(index)) * 0x9E3779B1u ^ (y + std::uint32_t(index)) * 0x85EBCA77u;
                h ^= h >> 15;
                h *= 0x2C1B3C6Du;
                h ^= h >> 12;
                // Grain lies in -16..15. It is added to all three colour bytes and clamped to
                // 0..255.
                int grain = int(h & 31) - 16;
                for (int c = 0; c < 3; ++c)
                    q[c] = std::uint8_t(std::clamp(int(q[c]) + grain, 0, 255));
            }
            // The square is painted after the grain, so it keeps exact values (B 40, G 200, R 230)
            // that stand out in decoded frames.
            if (x >= bx && x < bx + 16 && y >= by && y < by + 16) {
                q[0] = 40;
                q[1] = 200;
                q[2] = 230;
            }
        }
    return p;
}

// Smooth sine pattern with no edges or grain; each channel's phase moves with `index`.
std::vector<std::uint8_t> smooth_picture(unsigned width, unsigned height, int index)
{
    std::vector<std::uint8_t> p(std::size_t(width) * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * width + x) * 4];
            q[0] = std::uint8_t(128 + 90 * std::sin((x + 2.0 * index) / 23.0));
            q[1] = std::uint8_t(128 + 90 * std::cos((y - 1.0 * index) / 19.0));
            q[2] = std::uint8_t(128 + 80 * std::sin((x + y + 3.0 * index) / 29.0));
            q[3] = 255;
        }
    return p;
}

// Writes a 40-byte BITMAPINFOHEADER field by field, little-endian, followed by `extra` (a palette
// or codec private data).
std::vector<std::uint8_t> bitmap_format(std::int32_t width, std::int32_t height, std::uint16_t bits,
    FOURCC compression, const std::vector<std::uint8_t>& extra)
{
    std::vector<std::uint8_t> f;
    // The header-size field counts only the 40 fixed bytes; encoded_samples may rewrite it to
    // include `extra`.
    put32(f, 40);
    put32(f, std::uint32_t(width));
    put32(f, std::uint32_t(height));
    put16(f, 1);
    put16(f, bits);
    put32(f, compression);
    // A negative height marks top-down rows. Its magnitude is taken in 64 bits, so even the most
    // negative int32 negates without overflow.
    std::uint64_t h = height < 0 ? -std::int64_t(height) : height;
    // Image size is width * |height| * bits / 8, with bits 0 treated as 24 and no row padding
    // counted. For example, 64x48 at 16 bits gives 6144.
    put32(f, std::uint32_t(std::uint64_t(width) * h * (bits ? bits : 24) / 8));
    put32(f, 0);
    put32(f, 0);
    // 256 colours are declared for 8-bit formats, matching the 256-entry palettes this file's
    // generators pass as `extra`.
    put32(f, bits == 8 ? 256 : 0);
    put32(f, 0);
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}

// Returns the test picture reduced to what a `bits`-deep DIB can hold, so decoded output can be
// compared exactly.
std::vector<std::uint8_t> uncompressed_picture(unsigned width, unsigned height, int index, int bits)
{
    auto p = test_picture(width, height, index);
    for (std::size_t i = 0; i < p.size(); i += 4) {
        if (bits == 8) {
            // 8 bits: the average of B, G and R becomes a grey level, which the grey palette below
            // maps back unchanged.
            std::uint8_t g = std::uint8_t((p[i] + p[i + 1] + p[i + 2]) / 3);
            p[i] = p[i + 1] = p[i + 2] = g;
        } else if (bits == 16) {
            for (int c = 0; c < 3; ++c) {
                // 16 bits: keeps the top 5 bits and refills the low 3 from the top ones. 200 gives
                // v = 25, then 25<<3 | 25>>2 = 206, the 8-bit value a 5-bit 25 expands to.
                unsigned v = p[i + c] >> 3;
                p[i + c] = std::uint8_t(v << 3 | v >> 2);
            }
        }
    }
    return p;
}

std::vector<avi_sample> uncompressed_samples(
    unsigned width, unsigned height, int frames, int bits, bool top_down, avi_layout& layout)
{
    // Grey ramp palette: entry i is (i, i, i) stored B, G, R, 0, so a pixel's index equals its
    // grey level.
    std::vector<std::uint8_t> palette;
    if (bits == 8)
        for (int i = 0; i < 256; ++i) {
            palette.insert(palette.end(), { std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0 });
        }
    layout.handler = mmioFOURCC('D', 'I', 'B', ' ');
    layout.compressed = false;
    layout.format = bitmap_format(std::int32_t(width),
        top_down ? -std::int32_t(height) : std::int32_t(height), std::uint16_t(bits), BI_RGB, palette);
    // DIB rows are padded to 4 bytes. Width 10 at 24 bits gives (240+31)/32*4 = 32 bytes.
    std::size_t stride = (std::size_t(width) * unsigned(bits) + 31) / 32 * 4;
    std::vector<avi_sample> samples;
    for (int i = 0; i < frames; ++i) {
        auto p = uncompressed_picture(width, height, i, bits);
        avi_sample s;
        s.data.assign(stride * height, 0);
        for (unsigned y = 0; y < height; ++y) {
            // A bottom-up DIB stores the picture's last row first, unless `top_down` is set.
            std::uint8_t* row = &s.data[(top_down ? y : height - 1 - y) * stride];
            for (unsigned x = 0; x < width; ++x) {
                const std::uint8_t* q = &p[(std::size_t(y) * width + x) * 4];
                switch (bits) {
                case 8:
                    // 8 bits: the blue byte, which after uncompressed_picture equals the grey
                    // level and so the palette index.
                    row[x] = q[0];
                    break;
                case 16: {
                    // 5 bits each: red in bits 10-14, green in 5-9, blue in 0-4, stored low byte
                    // first.
                    unsigned v = unsigned(q[2] >> 3) << 10 | unsigned(q[1] >> 3) << 5 | unsigned(q[0] >> 3);
                    row[2 * x] = std::uint8_t(v);
                    row[2 * x + 1] = std::uint8_t(v >> 8);
                    break;
                }
                case 24:
                    // 24 bits: B, G, R copied straight from the BGRA pixel.
                    std::memcpy(row + 3 * x, q, 3);
                    break;
                default:
                    // Any other depth is written as 32 bits: B, G, R and a zero fourth byte.
                    std::memcpy(row + 4 * x, q, 3);
                    row[4 * x + 3] = 0;
                    break;
                }
            }
        }
        samples.push_back(std::move(s));
    }
    return samples;
}

// Body of a palette change chunk: the first entry, the entry count in one byte, a zero 16-bit
// word, then each 0xRRGGBB colour stored R, G, B, 0. This is the reverse byte order of a bitmap
// header's palette.
std::vector<std::uint8_t> palette_change(int first, const std::vector<std::uint32_t>& colours)
{
    std::vector<std::uint8_t> b;
    b.push_back(std::uint8_t(first));
    b.push_back(std::uint8_t(colours.size()));
    put16(b, 0);
    for (std::uint32_t c : colours)
        b.insert(b.end(), { std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0 });
    return b;
}

std::vector<avi_sample> palette_changing_samples(
    unsigned width, unsigned height, int frames, avi_layout& layout)
{
    // Packs 0xRRGGBB: red is the entry number, while green and blue shift with `change`. Change 0
    // gives the header's table, and each later change gives different colours for the same
    // entries.
    auto colour = [](int entry, int change) {
        return std::uint32_t(entry) << 16 | std::uint32_t((entry * 3 + change * 40) & 0xFF) << 8
            | std::uint32_t((255 - entry + change * 90) & 0xFF);
    };
    std::vector<std::uint8_t> table;
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = colour(i, 0);
        // Header palette order is B, G, R, 0, the reverse of palette_change's R, G, B, 0.
        table.insert(table.end(), { std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 0 });
    }
    layout.handler = mmioFOURCC('D', 'I', 'B', ' ');
    layout.compressed = false;
    layout.format = bitmap_format(std::int32_t(width), std::int32_t(height), 8, BI_RGB, table);
    // 8-bit rows padded to a multiple of 4 bytes.
    const std::size_t stride = (std::size_t(width) + 3) / 4 * 4;
    std::vector<avi_sample> samples;
    for (int i = 0; i < frames; ++i) {
        avi_sample s;
        s.data.assign(stride * height, 0);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                s.data[y * stride + x] = std::uint8_t((x + y * width + unsigned(i)) & 0xFF);
        // Frame 0 uses the header's palette; each later frame carries a change of 64 entries.
        if (i > 0) {
            // The band starts at (i*48) % 192, so its last entry first+63 never passes 255. Frame
            // 3 changes 144..207, and frame 4 wraps back to 0..63.
            const int first = (i * 48) % 192;
            std::vector<std::uint32_t> band;
            for (int e = first; e < first + 64; ++e)
                band.push_back(colour(e, i));
            s.palette_change = palette_change(first, band);
        }
        samples.push_back(std::move(s));
    }
    return samples;
}

namespace {

// Encodes test pictures with the settings' encoder: `opened` sees the
// encoder once it is open, `coded` each packet it gives. `prepare` may
// set the encoder up before it opens. False when the encoder is missing.
template <class Prepare, class Opened, class Coded>
bool encode_pictures(unsigned width, unsigned height, int frames, const encoder_settings& settings,
    Prepare prepare, Opened opened, Coded coded)
{
    // Returns false before allocating anything when no encoder has that name.
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
    if (codec == nullptr)
        return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = int(width);
    c->height = int(height);
    // Fixed 25 frames per second; each frame's pts is its picture number.
    c->time_base = { 1, 25 };
    c->framerate = { 25, 1 };
    c->gop_size = settings.gop;
    c->max_b_frames = settings.b_frames;
    c->thread_count = 1;
    // The encoder's first listed format is the default, but a 4:2:0 YUV format (plain or
    // full-range) is taken when offered. The huffyuv and pixel_format lines below override both.
    c->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    if (codec->pix_fmts != nullptr)
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == AV_PIX_FMT_YUV420P || *f == AV_PIX_FMT_YUVJ420P) {
                c->pix_fmt = *f;
                break;
            }
    if (settings.encoder == "huffyuv")
        c->pix_fmt = AV_PIX_FMT_RGB24;
    if (!settings.pixel_format.empty())
        c->pix_fmt = av_get_pix_fmt(settings.pixel_format.c_str());
    // Options are applied to the context and its children; the results of these calls are not
    // checked.
    for (const auto& [name, value] : settings.options)
        av_opt_set(c, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (settings.encoder == "mjpeg")
        c->color_range = AVCOL_RANGE_JPEG;
    // An explicit colour space comes with limited range, overriding mjpeg's full range set just
    // above.
    if (settings.colour_space != 0) {
        c->colorspace = AVColorSpace(settings.colour_space);
        c->color_range = AVCOL_RANGE_MPEG;
    }
    // Key frames only where the group size puts them; groups closed, so
    // that decoding from a key frame gives every frame of its group.
    if (settings.encoder == "libx264") {
        av_opt_set(
            c->priv_data, "x264-params", settings.open_gop ? "scenecut=0:open-gop=1" : "scenecut=0", 0);
    } else {
        // A very large scene-change threshold keeps encoders that honour it from adding key frames
        // of their own.
        av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
        // Closing groups only matters when B-frames could refer across a key frame.
        if (settings.b_frames > 0 && !settings.open_gop)
            c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    }
    // libx264 takes a fixed quality through its crf option, and `quantiser` is not used for it.
    // Other encoders get a fixed quantiser as a lambda, FF_QP2LAMBDA * q, which is repeated on
    // every frame below.
    if (settings.encoder == "libx264") {
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", "12", 0);
    } else if (settings.quantiser > 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * settings.quantiser;
    }
    // Runs after every setting above and before opening, so it can still add flags such as the
    // global header.
    prepare(c);
    // If `opened` refuses, nothing is encoded and the context is freed.
    if (avcodec_open2(c, codec, nullptr) < 0 || !opened(c)) {
        avcodec_free_context(&c);
        return false;
    }
    // One frame buffer is reused for every picture. av_frame_make_writable gives it fresh memory
    // whenever the encoder still holds a reference to the old one.
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws = picture_converter(width, height, c->pix_fmt, settings.colour_space);
    AVPacket* packet = av_packet_alloc();
    // Hands each packet that is ready now to `coded`, then unreferences it, so `coded` must copy
    // whatever it keeps.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            coded(c, packet);
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        // Picture i is test_picture(..., i), so decoded frame i can be compared with the same
        // call.
        auto p = test_picture(width, height, i, settings.textured);
        av_frame_make_writable(frame);
        const std::uint8_t* src[4] = { p.data(), nullptr, nullptr, nullptr };
        int src_stride[4] = { int(width * 4), 0, 0, 0 };
        sws_scale(sws, src, src_stride, 0, int(height), frame->data, frame->linesize);
        frame->pts = i;
        if (settings.quantiser > 0)
            frame->quality = c->global_quality;
        avcodec_send_frame(c, frame);
        drain();
    }
    // A null frame starts draining, and the final drain collects packets the encoder held back,
    // such as those delayed by B-frames.
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return true;
}

} // namespace

std::vector<avi_sample> encoded_samples(
    unsigned width, unsigned height, int frames, const encoder_settings& settings, avi_layout& layout)
{
    std::vector<avi_sample> samples;
    // The return value is dropped: with no such encoder the result is empty and `layout` is left
    // untouched.
    encode_pictures(
        width, height, frames, settings, [](AVCodecContext*) {},
        [&](AVCodecContext* c) {
            std::vector<std::uint8_t> extra;
            // The encoder's private data follows the bitmap header in the stream format.
            if (c->extradata_size > 0)
                extra.assign(c->extradata, c->extradata + c->extradata_size);
            // A bits-per-sample of zero is written as 24.
            const std::uint16_t bits
                = c->bits_per_coded_sample > 0 ? std::uint16_t(c->bits_per_coded_sample) : 24;
            layout.handler = settings.fourcc;
            layout.compressed = true;
            layout.format = bitmap_format(int(width), int(height), bits, settings.fourcc, extra);
            // When the settings ask for it, the header-size field is rewritten to the whole format
            // length. For example, 10 bytes of private data give 40 + 10 = 50.
            if (settings.size_counts_private_data)
                patch32(layout.format, 0, std::uint32_t(layout.format.size()));
            return true;
        },
        [&](AVCodecContext*, const AVPacket* packet) {
            avi_sample s;
            s.data.assign(packet->data, packet->data + packet->size);
            // The key flag is kept for the index that write_avi builds.
            s.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            samples.push_back(std::move(s));
        });
    return samples;
}

bool write_with_library(const std::string& path, const char* container, unsigned width, unsigned height,
    int frames, const encoder_settings& settings)
{
    AVFormatContext* out = nullptr;
    // `container` names the muxer. No file is opened yet.
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0)
        return false;
    // The stream is created now; its parameters are filled only once the encoder is open.
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool written = encode_pictures(
        width, height, frames, settings,
        [&](AVCodecContext* c) {
            // Muxers that want global headers get the codec's headers as private data instead of
            // in each key packet.
            if (out->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        },
        [&](AVCodecContext* c) {
            avcodec_parameters_from_context(stream->codecpar, c);
            // The muxer may replace this time base in avformat_write_header, which is why each
            // packet is rescaled below.
            stream->time_base = c->time_base;
            // The file is opened only after the encoder opens, so a missing encoder leaves no file
            // behind.
            return avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0
                && avformat_write_header(out, nullptr) >= 0;
        },
        [&](AVCodecContext* c, AVPacket* packet) {
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        });
    // The trailer is written only when encoding ran through.
    if (written)
        written = av_write_trailer(out) >= 0;
    // Closes the file even when writing the header failed.
    if (out->pb != nullptr)
        avio_closep(&out->pb);
    avformat_free_context(out);
    return written;
}

void write_y4m(const std::string& path, unsigned width, unsigned height, int frames, bool textured, int hold)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Stream header: 25 frames per second, progressive, square pixels, 4:2:0 chroma.
    file << "YUV4MPEG2 W" << width << " H" << height << " F25:1 Ip A1:1 C420jpeg\n";
    SwsContext* sws = picture_converter(width, height, AV_PIX_FMT_YUV420P, 0);
    // Chroma planes are half size, rounded up: width 33 gives 17.
    const unsigned cw = (width + 1) / 2;
    const unsigned ch = (height + 1) / 2;
    std::vector<std::uint8_t> planes(std::size_t(width) * height + 2 * std::size_t(cw) * ch);
    for (int i = 0; i < frames; ++i) {
        // Each picture is repeated `hold` times; with hold 3, frames 0-2 show picture 0 and frames
        // 3-5 picture 1. A hold of zero or less counts as 1.
        const auto p = test_picture(width, height, i / std::max(hold, 1), textured);
        const std::uint8_t* src[4] = { p.data(), nullptr, nullptr, nullptr };
        int src_stride[4] = { int(width * 4), 0, 0, 0 };
        // Y, U and V planes lie back to back in one buffer, which is exactly the layout of a
        // frame's payload in the file.
        std::uint8_t* dst[4] = { planes.data(), planes.data() + std::size_t(width) * height,
            planes.data() + std::size_t(width) * height + std::size_t(cw) * ch, nullptr };
        int dst_stride[4] = { int(width), int(cw), int(cw), 0 };
        sws_scale(sws, src, src_stride, 0, int(height), dst, dst_stride);
        file << "FRAME\n";
        file.write(reinterpret_cast<const char*>(planes.data()), std::streamsize(planes.size()));
    }
    sws_freeContext(sws);
    // The stream's state is checked once at the end, so any failed write throws here.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

void write_avi(const std::string& path, const avi_layout& layout, const std::vector<avi_sample>& samples)
{
    const bool odml = layout.index == avi_layout::index_kind::opendml;
    // OpenDML with frames_per_riff splits the samples over a first RIFF and further AVIX ones. 10
    // samples at 4 per RIFF give 3 RIFFs of 4, 4 and 2. Other layouts, and an empty sample list,
    // get one RIFF.
    const int per_riff = odml && layout.frames_per_riff > 0 ? layout.frames_per_riff : int(samples.size());
    const int riffs
        = samples.empty() ? 1 : int((samples.size() + std::size_t(per_riff) - 1) / std::size_t(per_riff));
    // Chunks are named by their stream's number: the video stream's comes
    // after the audio streams written before it.
    auto stream_chunk = [&](const char* kind) {
        // Two decimal digits, clamped to 0..99: two streams before the video make "02db".
        const int n = std::clamp(layout.streams_before, 0, 99);
        return std::string { char('0' + n / 10), char('0' + n % 10), kind[0], kind[1] };
    };
    const std::string sample_id = stream_chunk(layout.compressed ? "dc" : "db");
    const std::string change_id = stream_chunk("pc");
    // The OpenDML standard index is named after the stream number, e.g. "ix00".
    const std::string index_id = "ix" + sample_id.substr(0, 2);
    // Points into sample_id, which lives until the function returns.
    const char* chunk_id = sample_id.c_str();
    BITMAPINFOHEADER bh;
    read_bitmap_header(layout.format, bh);
    // The format's header gives width and height for the main and stream headers; the height is
    // its magnitude, whatever the row order.
    std::uint32_t height = std::uint32_t(bh.biHeight < 0 ? -bh.biHeight : bh.biHeight);

    std::vector<std::uint8_t> b;
    std::size_t riff = begin_chunk(b, "RIFF", "AVI ");
    std::size_t hdrl = begin_chunk(b, "LIST", "hdrl");
    std::size_t avih = begin_chunk(b, "avih");
    // Microseconds per frame = 1000000 * scale / rate, with a rate of 0 treated as 1. Scale 1 at
    // rate 25 gives 40000.
    put32(b, std::uint32_t(1000000ull * layout.scale / (layout.rate ? layout.rate : 1)));
    put32(b, 0);
    put32(b, 0);
    // The main header's has-index flag (0x10) is set only when an idx1 is written.
    put32(b, layout.index == avi_layout::index_kind::idx1 ? 0x10 : 0);
    // Total frames counts every sample, across all RIFFs.
    put32(b, std::uint32_t(samples.size()));
    put32(b, 0);
    put32(b, 1);
    put32(b, 0);
    put32(b, std::uint32_t(bh.biWidth));
    put32(b, height);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    end_chunk(b, avih);
    // Placeholder audio streams: PCM headers for 8000 Hz mono 16-bit with no data chunks. They
    // only push the video stream's number up.
    for (int a = 0; a < layout.streams_before; ++a) {
        std::size_t audio = begin_chunk(b, "LIST", "strl");
        std::size_t audio_header = begin_chunk(b, "strh");
        put_fourcc(b, "auds");
        for (int i = 0; i < 4; ++i)
            put32(b, 0);
        put32(b, 1);
        put32(b, 8000);
        for (int i = 0; i < 4; ++i)
            put32(b, 0);
        put32(b, 2);
        for (int i = 0; i < 2; ++i)
            put32(b, 0);
        end_chunk(b, audio_header);
        std::size_t audio_format = begin_chunk(b, "strf");
        put16(b, 1);
        put16(b, 1);
        put32(b, 8000);
        put32(b, 16000);
        put16(b, 2);
        put16(b, 16);
        put16(b, 0);
        end_chunk(b, audio_format);
        end_chunk(b, audio);
    }
    std::size_t strl = begin_chunk(b, "LIST", "strl");
    std::size_t strh = begin_chunk(b, "strh");
    put_fourcc(b, "vids");
    put32(b, layout.handler);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    // The frame rate is rate / scale.
    put32(b, layout.scale);
    put32(b, layout.rate);
    put32(b, 0);
    put32(b, std::uint32_t(samples.size()));
    put32(b, 0);
    // Quality -1.
    put32(b, 0xFFFFFFFFu);
    put32(b, 0);
    put16(b, 0);
    put16(b, 0);
    // The frame rectangle's right and bottom are the picture size, cut to 16 bits.
    put16(b, std::uint16_t(bh.biWidth));
    put16(b, std::uint16_t(height));
    end_chunk(b, strh);
    std::size_t strf = begin_chunk(b, "strf");
    // The stream format is copied verbatim from the layout.
    b.insert(b.end(), layout.format.begin(), layout.format.end());
    end_chunk(b, strf);
    std::size_t super_entries = 0;
    if (odml) {
        // Super index: 4 longs per entry, subtype 0, type 0 (an index of indexes), the entry
        // count, the chunk id and three reserved dwords. Then comes one zeroed 16-byte slot per
        // RIFF, patched once that RIFF's standard index is written.
        std::size_t indx = begin_chunk(b, "indx");
        put16(b, 4);
        b.push_back(0);
        b.push_back(0);
        put32(b, std::uint32_t(riffs));
        put_fourcc(b, chunk_id);
        put32(b, 0);
        put32(b, 0);
        put32(b, 0);
        super_entries = b.size();
        for (int i = 0; i < riffs; ++i) {
            put64(b, 0);
            put32(b, 0);
            put32(b, 0);
        }
        end_chunk(b, indx);
    }
    end_chunk(b, strl);
    end_chunk(b, hdrl);

    // `header` is the offset of a sample chunk's id, `data` the offset of its payload.
    struct placed {
        std::size_t header;
        std::size_t data;
    };
    std::vector<placed> where;
    // Where each sample's palette change chunk begins (0: none).
    std::vector<std::size_t> change_at(samples.size(), 0);
    std::size_t sample = 0;
    std::size_t first_movi = 0;
    for (int r = 0; r < riffs; ++r) {
        std::size_t this_riff = riff;
        if (r > 0)
            this_riff = begin_chunk(b, "RIFF", "AVIX");
        std::size_t movi = begin_chunk(b, "LIST", "movi");
        // The offset of the list's "movi" type field, from which idx1 and the standard indexes
        // count their offsets.
        std::size_t movi_type = movi + 4;
        if (r == 0)
            first_movi = movi_type;
        std::size_t begin = sample;
        for (int k = 0; k < per_riff && sample < samples.size(); ++k, ++sample) {
            // A palette change chunk goes straight before the frame it applies to.
            if (!samples[sample].palette_change.empty()) {
                change_at[sample] = b.size();
                std::size_t change = begin_chunk(b, change_id.c_str());
                b.insert(
                    b.end(), samples[sample].palette_change.begin(), samples[sample].palette_change.end());
                end_chunk(b, change);
            }
            std::size_t head = begin_chunk(b, chunk_id);
            where.push_back({ head - 4, b.size() });
            b.insert(b.end(), samples[sample].data.begin(), samples[sample].data.end());
            end_chunk(b, head);
        }
        if (odml) {
            // Each RIFF's standard index sits inside its movi list, after that RIFF's samples.
            std::size_t ix_head = b.size();
            std::size_t ix = begin_chunk(b, index_id.c_str());
            // 2 longs per entry, subtype 0, type 1 (an index of chunks), then the entry count, the
            // chunk id, the 64-bit base (this movi's type field) and a reserved dword.
            put16(b, 2);
            b.push_back(0);
            b.push_back(1);
            put32(b, std::uint32_t(sample - begin));
            put_fourcc(b, chunk_id);
            put64(b, movi_type);
            put32(b, 0);
            for (std::size_t i = begin; i < sample; ++i) {
                // Offsets point at payloads, not chunk headers. Without a palette change, the
                // first sample's data is at base + 12: 4 for "movi" plus 8 for the chunk header.
                put32(b, std::uint32_t(where[i].data - movi_type));
                // A set top bit marks a frame that is not a key frame.
                put32(b, std::uint32_t(samples[i].data.size()) | (samples[i].key ? 0 : 0x80000000u));
            }
            end_chunk(b, ix);
            // Slot r gets the ix chunk's 64-bit offset, its whole length including header and
            // padding, and the number of frames it covers.
            std::size_t e = super_entries + 16 * std::size_t(r);
            patch32(b, e, std::uint32_t(ix_head));
            patch32(b, e + 4, std::uint32_t(std::uint64_t(ix_head) >> 32));
            patch32(b, e + 8, std::uint32_t(b.size() - ix_head));
            patch32(b, e + 12, std::uint32_t(sample - begin));
        }
        end_chunk(b, movi);
        // idx1 follows the first movi list. Its offsets count from that list's type field and
        // point at chunk ids rather than payloads.
        if (r == 0 && layout.index == avi_layout::index_kind::idx1) {
            std::size_t idx1 = begin_chunk(b, "idx1");
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // Palette change entries are listed only when the layout asks and the sample has a
                // change, with the no-time flag (0x100). They repeat like the frame entries.
                for (int repeat = 0; repeat < std::max(layout.index_repeats, 1) && change_at[i] != 0
                     && layout.lists_palette_changes;
                     ++repeat) {
                    put_fourcc(b, change_id.c_str());
                    put32(b, 0x100);
                    put32(b, std::uint32_t(change_at[i] - first_movi));
                    put32(b, std::uint32_t(samples[i].palette_change.size()));
                }
                // Each frame entry is written index_repeats times (at least once), and each
                // repeat's size is reduced by repeat * repeat_shrink. Size 1000 with shrink 10
                // gives 1000, 990 and 980.
                for (int repeat = 0; repeat < std::max(layout.index_repeats, 1); ++repeat) {
                    put_fourcc(b, chunk_id);
                    // Key frames get the key-frame flag (0x10).
                    put32(b, samples[i].key ? 0x10 : 0);
                    put32(b, std::uint32_t(where[i].header - first_movi));
                    put32(b,
                        std::uint32_t(samples[i].data.size()) - std::uint32_t(repeat) * layout.repeat_shrink);
                }
            }
            end_chunk(b, idx1);
        }
        end_chunk(b, this_riff);
    }
    // The whole file is built in memory first, then written with a single call.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<avi_sample> read_avi(const std::string& path, avi_layout& layout)
{
    // Reads the file back through avi_file: one sample per frame with its key flag.
    avi_file file;
    file.open(path);
    // The layout is reset to defaults; only handler and format come from the file.
    layout = {};
    layout.handler = file.stream_info().fccHandler;
    layout.format = file.format();
    std::vector<avi_sample> samples(static_cast<std::size_t>(file.length()));
    for (int s = 0; s < file.length(); ++s) {
        file.read_sample(s, samples[static_cast<std::size_t>(s)].data);
        samples[static_cast<std::size_t>(s)].key = file.is_key(s);
    }
    return samples;
}

// Owns the decoder context, every stored packet of the video stream and one reusable frame.
// `picture` holds the most recent BGRA conversion.
struct direct_decoder::state {
    AVCodecContext* context = nullptr;
    std::vector<AVPacket*> packets;
    AVFrame* frame = nullptr;
    frame_converter converter;
    std::vector<std::uint8_t> picture;
    unsigned width = 0;
    unsigned height = 0;

    ~state()
    {
        // Frees each stored packet, then the frame and the context.
        for (AVPacket* p : packets)
            av_packet_free(&p);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    // Receives every ready frame; `until`, when not negative, stops after
    // that many frames in all.
    int receive(int count, std::vector<std::vector<std::uint8_t>>* out)
    {
        // Takes frames until the decoder has none ready. Each is converted to BGRA at the stream's
        // size and copied into `out` when given; the result is `count` plus the frames taken.
        while (avcodec_receive_frame(context, frame) == 0) {
            converter.to_bgra(frame, width, height, picture);
            if (out != nullptr)
                out->push_back(picture);
            av_frame_unref(frame);
            ++count;
        }
        return count;
    }
};

direct_decoder::direct_decoder(const std::string& path)
    : m_state(new state)
{
    AVFormatContext* format = nullptr;
    // The output pointer is passed in null, so the demuxer allocates its own context.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("reference demuxer cannot open " + path);
    // The result is not checked; stream parameters come from what this call finds.
    avformat_find_stream_info(format, nullptr);
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        avformat_close_input(&format);
        throw std::runtime_error("no video stream in " + path);
    }
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    // The decoder may be missing. The context is still allocated, so it can be freed later, and
    // the check comes after the size is recorded.
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    m_state->context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(m_state->context, par);
    m_state->context->thread_count = 1;
    m_state->width = unsigned(par->width);
    // Magnitude, since bottom-up bitmap streams may report a negative height.
    m_state->height = unsigned(par->height < 0 ? -par->height : par->height);
    if (codec == nullptr || avcodec_open2(m_state->context, codec, nullptr) < 0) {
        avformat_close_input(&format);
        throw std::runtime_error("no reference decoder for " + path);
    }
    AVPacket* p = av_packet_alloc();
    // Reads the whole file: each non-empty packet of the chosen stream is kept in order, with
    // ownership moving into `packets` and a fresh packet allocated for the next read. Other
    // streams' packets are released.
    while (av_read_frame(format, p) >= 0) {
        if (p->stream_index == stream && p->size > 0) {
            m_state->packets.push_back(p);
            p = av_packet_alloc();
        } else {
            av_packet_unref(p);
        }
    }
    av_packet_free(&p);
    // The demuxer is closed here; all later decoding uses only the stored packets.
    avformat_close_input(&format);
    m_state->frame = av_frame_alloc();
}

direct_decoder::~direct_decoder() = default;

int direct_decoder::decode_all()
{
    // Flushing before and after makes each pass start from scratch and leaves the decoder ready
    // for another call.
    avcodec_flush_buffers(m_state->context);
    int count = 0;
    // Counts every frame the stored packets decode to; no pictures are kept.
    for (AVPacket* p : m_state->packets) {
        avcodec_send_packet(m_state->context, p);
        count = m_state->receive(count, nullptr);
    }
    avcodec_send_packet(m_state->context, nullptr);
    count = m_state->receive(count, nullptr);
    avcodec_flush_buffers(m_state->context);
    return count;
}

void direct_decoder::decode_frame(int frame)
{
    // Steps back to the nearest packet flagged key at or before `frame`, or to packet 0. The
    // packet index is taken as the frame number, so `frame` must be below the packet count.
    int key = frame;
    while (key > 0 && !(m_state->packets[std::size_t(key)]->flags & AV_PKT_FLAG_KEY))
        --key;
    avcodec_flush_buffers(m_state->context);
    int count = key;
    // Sends packets from the key one until more than `frame` frames are out. With frame 7 and a
    // key at 5, counting starts at 5 and stops once frame 7 has come out.
    for (std::size_t i = std::size_t(key); i < m_state->packets.size() && count <= frame; ++i) {
        avcodec_send_packet(m_state->context, m_state->packets[i]);
        count = m_state->receive(count, nullptr);
    }
    // A decoder that holds frames back releases them only on draining, so the null packet is sent
    // when the target has not come out yet.
    if (count <= frame) {
        avcodec_send_packet(m_state->context, nullptr);
        m_state->receive(count, nullptr);
    }
    avcodec_flush_buffers(m_state->context);
}

std::vector<std::vector<std::uint8_t>> reference_decode(
    const std::string& path, unsigned* width, unsigned* height)
{
    // A freshly built decoder, so no flush is needed before this single pass.
    direct_decoder d(path);
    std::vector<std::vector<std::uint8_t>> frames;
    auto& s = *d.m_state;
    for (AVPacket* p : s.packets) {
        avcodec_send_packet(s.context, p);
        // Every frame in output order is converted and copied into `frames`.
        s.receive(0, &frames);
    }
    avcodec_send_packet(s.context, nullptr);
    s.receive(0, &frames);
    // Width and height are optional outputs; a null pointer skips one.
    if (width != nullptr)
        *width = s.width;
    if (height != nullptr)
        *height = s.height;
    return frames;
}

// Compares B, G and R of BGRA pixels, ignoring alpha. Identical input, or no pixels, gives
// infinity. The mean square error is the sum over 3 * pixels values; every value off by 1 gives
// MSE 1 and 10 * log10(65025), about 48.13 dB.
double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels)
{
    double sum = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            double d = double(a[4 * i + c]) - double(b[4 * i + c]);
            sum += d * d;
        }
    if (sum == 0)
        return std::numeric_limits<double>::infinity();
    double mse = sum / (3.0 * double(pixels));
    return 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace platform::testing

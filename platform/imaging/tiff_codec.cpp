#include "platform/imaging/format_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::imaging::detail {

namespace {

// Internal allocations of the library stay below this; larger strips or tiles
// fail as damaged data.
constexpr tmsize_t max_single_allocation = 256 * 1024 * 1024;

// The library's messages go to the open call's handler, never to the process.
struct tiff_messages {
    std::string last_error = "TIFF data is damaged";
};

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<tiff_messages*>(user)->last_error
        = std::string("TIFF data is damaged: ") + (module ? module : "") + (module ? ": " : "") + text;
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

TIFF* open(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
    TIFFSeekProc seek, TIFFSizeProc size, tiff_messages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_single_allocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &messages);
    auto close = [](thandle_t) { return 0; };
    auto map = [](thandle_t, void**, toff_t*) { return 0; };
    auto unmap = [](thandle_t, void*, toff_t) {};
    TIFF* tiff
        = TIFFClientOpenExt("image", mode, handle, read, write, seek, close, size, map, unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// Input: the caller's stream, positions relative to where the data starts.
struct input {
    stream_reader reader;
    std::streamoff start = 0;
    std::streamoff length = 0;
};

tmsize_t read_input(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* in = static_cast<input*>(handle);
    return count <= 0 ? 0 : static_cast<tmsize_t>(in->reader.read(buffer, std::size_t(count)));
}

tmsize_t write_nothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seek_input(thandle_t handle, toff_t offset, int whence)
{
    auto* in = static_cast<input*>(handle);
    std::istream& stream = in->reader.stream();
    std::streamoff base = 0;
    if (whence == SEEK_CUR)
        base = std::streamoff(stream.tellg()) - in->start;
    else if (whence == SEEK_END)
        base = in->length;
    const auto target = base + static_cast<std::streamoff>(static_cast<std::int64_t>(offset));
    if (target < 0 || stream.bad())
        return static_cast<toff_t>(-1);
    stream.clear();
    stream.seekg(in->start + target);
    return stream ? static_cast<toff_t>(target) : static_cast<toff_t>(-1);
}

toff_t input_size(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<input*>(handle)->length);
}

class tiff_decoder : public format_decoder {
public:
    explicit tiff_decoder(std::istream& in)
        : m_input { stream_reader(in) }
    {
        m_input.start = in.tellg();
        in.seekg(0, std::ios::end);
        m_input.length = std::streamoff(in.tellg()) - m_input.start;
        in.seekg(m_input.start);
        if (m_input.start < 0 || m_input.length < 0 || !in)
            throw codec_error("TIFF data cannot be read");
        m_handle.reset(open("rm", &m_input, read_input, write_nothing, seek_input, input_size, m_messages));
        m_tiff = m_handle.get();
        if (m_tiff == nullptr)
            fail();
        std::uint32_t w = 0, h = 0;
        TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &h);
        width = w;
        height = h;
        std::uint16_t extra = 0;
        std::uint16_t* kinds = nullptr;
        has_alpha = TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0;
        const bool unassociated = has_alpha && kinds != nullptr && kinds[0] == EXTRASAMPLE_UNASSALPHA;
        m_stored = stored_layout_of(unassociated);
        char text[1024] = {};
        if (!m_stored && !TIFFRGBAImageOK(m_tiff, text)) {
            m_messages.last_error = std::string("TIFF data is not supported: ") + text;
            fail();
        }
        // Strips may share their data, so the file's length bounds nothing.
        max_pixels_per_byte = 0;
        m_unit_bytes = decode_unit_bytes();
        if (m_stored)
            // A row of levels, and the floating-point predictor's row.
            m_unit_bytes
                += 2 * (TIFFIsTiled(m_tiff) ? TIFFTileRowSize64(m_tiff) : TIFFScanlineSize64(m_tiff));
    }

    std::uint64_t working_bytes(pixel_format format) const override
    {
        // Through the library's colour reading, rows other than packed
        // 32-bit colour are decoded through a copy; stored samples go
        // straight into the target.
        const std::uint64_t copy
            = format == pixel_format::bgra32 || m_stored ? 0 : std::uint64_t(width) * height * 4;
        return m_unit_bytes + copy;
    }

    void read(const pixel_rows& target) override
    {
        if (m_stored) {
            read_stored(target);
            return;
        }
        const std::ptrdiff_t packed = std::ptrdiff_t(width) * 4;
        std::uint32_t* raster = nullptr;
        int orientation = ORIENTATION_TOPLEFT;
        std::vector<std::uint32_t> scratch;
        if (target.format == pixel_format::bgra32 && target.stride == packed) {
            raster = reinterpret_cast<std::uint32_t*>(target.first_row);
        } else if (target.format == pixel_format::bgra32 && target.stride == -packed) {
            raster = reinterpret_cast<std::uint32_t*>(target.row(height - 1));
            orientation = ORIENTATION_BOTLEFT;
        } else {
            scratch.resize(std::size_t(width) * height);
            raster = scratch.data();
        }
        TIFFRGBAImage image {};
        char text[1024] = {};
        if (!TIFFRGBAImageBegin(&image, m_tiff, 0, text)) {
            m_messages.last_error = std::string("TIFF data is not supported: ") + text;
            fail();
        }
        // The picture is shown as stored, whatever its Orientation tag says:
        // the library turns it by the tag unless told the rows run as the
        // target's first row asks.
        image.orientation = ORIENTATION_TOPLEFT;
        image.req_orientation = static_cast<std::uint16_t>(orientation);
        const int ok = TIFFRGBAImageGet(&image, raster, width, height);
        TIFFRGBAImageEnd(&image);
        if (!ok)
            fail();
        // The raster holds red, green, blue, alpha bytes: swap red and blue.
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* row = scratch.empty()
                ? target.row(y)
                : reinterpret_cast<std::uint8_t*>(&scratch[std::size_t(y) * width]);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = row + std::size_t(x) * 4;
                std::swap(p[0], p[2]);
            }
            if (!scratch.empty())
                store_bgra_row(row, target, y);
        }
    }

private:
    // Pictures whose stored samples are read here rather than through the
    // library's colour reading, which cannot read floating-point samples
    // and multiplies unassociated alpha into the colours (losing them where
    // alpha is low). Samples are whole bytes: 8 or 16-bit integers, 16, 32
    // or 64-bit floating point.
    enum class sample_kind { uint8, uint16, half_float, single_float, double_float };
    struct stored_layout {
        sample_kind kind = sample_kind::uint8;
        unsigned bytes = 1;
        // 1 for grey, 3 for RGB; an alpha sample follows when `alpha`.
        unsigned colours = 1;
        unsigned samples = 1;
        bool alpha = false;
        bool separate = false;
    };

    // The layout of a picture read from its stored samples: those of
    // floating-point samples, and RGB with unassociated alpha; none for the
    // rest. Floating-point samples this reader cannot read are refused.
    std::optional<stored_layout> stored_layout_of(bool unassociated)
    {
        std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, samples = 1, planar = PLANARCONFIG_CONTIG;
        std::uint16_t photometric = 0;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
        const bool known = TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
        stored_layout layout;
        layout.samples = samples;
        layout.separate = planar == PLANARCONFIG_SEPARATE;
        if (format == SAMPLEFORMAT_IEEEFP) {
            const auto refuse = [&](const std::string& what) {
                m_input.reader.rethrow();
                throw unread_variant("TIFF files of " + what + " are not read");
            };
            if (!known || (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB))
                refuse("floating-point samples other than RGB or min-is-black grey");
            layout.colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
            if (bits == 16)
                layout.kind = sample_kind::half_float;
            else if (bits == 32)
                layout.kind = sample_kind::single_float;
            else if (bits == 64)
                layout.kind = sample_kind::double_float;
            else
                refuse(std::to_string(bits) + "-bit floating-point samples");
        } else if (unassociated && known && photometric == PHOTOMETRIC_RGB && (bits == 8 || bits == 16)
            && format != SAMPLEFORMAT_COMPLEXINT) {
            layout.colours = 3;
            layout.kind = bits == 8 ? sample_kind::uint8 : sample_kind::uint16;
        } else {
            return std::nullopt;
        }
        if (samples < layout.colours) {
            m_messages.last_error = "TIFF data is damaged: " + std::to_string(samples)
                + " samples per pixel are too few for the picture's colours";
            fail();
        }
        layout.bytes = bits / 8u;
        layout.alpha = has_alpha && samples > layout.colours;
        return layout;
    }

    // One stored sample as an 8-bit level. Floating-point values from 0 to
    // 1 span the levels as ImageMagick shows them: taken to 16 bits
    // (rounded, clamped), then to 8 by dropping the remainder; 16-bit
    // integers are rounded, as the library's colour reading does.
    static std::uint8_t level_of(double value)
    {
        if (!(value > 0))
            return 0;
        const double wide = value * 65535.0;
        if (wide >= 65535.0)
            return 255;
        return static_cast<std::uint8_t>(static_cast<std::uint32_t>(wide + 0.5) / 257);
    }

    static float from_half(std::uint16_t half)
    {
        const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
        const std::uint32_t exponent = (half >> 10) & 0x1Fu;
        std::uint32_t mantissa = half & 0x3FFu;
        std::uint32_t bits = 0;
        if (exponent == 0x1F) {
            bits = sign | 0x7F800000u | (mantissa << 13);
        } else if (exponent != 0) {
            bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
        } else if (mantissa != 0) {
            // Subnormal: normalised into a single's exponent.
            std::uint32_t shift = 0;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                ++shift;
            }
            bits = sign | ((113 - shift) << 23) | ((mantissa & 0x3FFu) << 13);
        } else {
            bits = sign;
        }
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // `count` samples of the unit's row (in the machine's byte order, as
    // the library gives them) as 8-bit levels.
    void levels(const std::uint8_t* row, std::size_t count, std::uint8_t* out) const
    {
        switch (m_stored->kind) {
        case sample_kind::uint8:
            std::memcpy(out, row, count);
            return;
        case sample_kind::uint16:
            each_sample<std::uint16_t>(row, count, out, [](std::uint16_t v) { return (v + 128u) / 257u; });
            return;
        case sample_kind::half_float:
            each_sample<std::uint16_t>(
                row, count, out, [](std::uint16_t v) { return level_of(from_half(v)); });
            return;
        case sample_kind::single_float:
            each_sample<float>(row, count, out, [](float v) { return level_of(v); });
            return;
        case sample_kind::double_float:
            each_sample<double>(row, count, out, [](double v) { return level_of(v); });
            return;
        }
    }

    template <class Sample, class Level>
    static void each_sample(const std::uint8_t* row, std::size_t count, std::uint8_t* out, Level level)
    {
        for (std::size_t i = 0; i < count; ++i) {
            Sample v {};
            std::memcpy(&v, row + i * sizeof(Sample), sizeof(Sample));
            out[i] = static_cast<std::uint8_t>(level(v));
        }
    }

    // Reads the strips or tiles one at a time into a buffer of one unit
    // (one plane of it for separate planes) and puts their levels into the
    // target, rows as stored: the Orientation tag is not applied.
    void read_stored(const pixel_rows& target)
    {
        const stored_layout& layout = *m_stored;
        const bool tiled = TIFFIsTiled(m_tiff) != 0;
        std::uint32_t unit_width = width, unit_height = height;
        if (tiled) {
            TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &unit_width);
            TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &unit_height);
        } else {
            std::uint32_t rows = 0;
            TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rows);
            unit_height = std::min(rows == 0 ? height : rows, height);
        }
        const unsigned plane_samples = layout.separate ? 1 : layout.samples;
        const std::uint64_t row_samples = std::uint64_t(unit_width) * plane_samples;
        const std::uint64_t row_bytes = row_samples * layout.bytes;
        if (unit_width == 0 || unit_height == 0 || row_bytes > std::uint64_t(max_single_allocation)
            || row_bytes * unit_height > std::uint64_t(max_single_allocation)) {
            m_messages.last_error = "TIFF data is damaged: strips or tiles of an impossible size";
            fail();
        }
        std::vector<std::uint8_t> unit(static_cast<std::size_t>(row_bytes * unit_height));
        std::vector<std::uint8_t> level_row(static_cast<std::size_t>(row_samples));
        const unsigned planes = layout.separate ? layout.samples : 1;
        for (std::uint32_t y0 = 0; y0 < height; y0 += unit_height) {
            const std::uint32_t rows = std::min(unit_height, height - y0);
            for (std::uint32_t x0 = 0; x0 < width; x0 += unit_width) {
                const std::uint32_t columns = std::min(unit_width, width - x0);
                for (unsigned plane = 0; plane < planes; ++plane) {
                    // Planes past the colours and alpha are not shown.
                    if (plane > layout.colours || (plane == layout.colours && !layout.alpha))
                        break;
                    tmsize_t wanted = 0, got = 0;
                    if (tiled) {
                        wanted = static_cast<tmsize_t>(unit.size());
                        got = TIFFReadEncodedTile(m_tiff,
                            TIFFComputeTile(m_tiff, x0, y0, 0, std::uint16_t(plane)), unit.data(), wanted);
                    } else {
                        wanted = static_cast<tmsize_t>(row_bytes * rows);
                        got = TIFFReadEncodedStrip(
                            m_tiff, TIFFComputeStrip(m_tiff, y0, std::uint16_t(plane)), unit.data(), wanted);
                    }
                    if (got != wanted)
                        fail();
                    for (std::uint32_t r = 0; r < rows; ++r) {
                        levels(unit.data() + std::size_t(r * row_bytes), std::size_t(columns) * plane_samples,
                            level_row.data());
                        put_levels(level_row.data(), target, x0, y0 + r, columns, plane);
                    }
                }
            }
        }
        m_input.reader.rethrow();
    }

    // Puts `columns` pixels of levels into row y of the target from column
    // x0: each pixel's samples, or with separate planes the levels of one
    // plane (0 to 2 the colours, then alpha).
    void put_levels(const std::uint8_t* in, const pixel_rows& target, std::uint32_t x0, std::uint32_t y,
        std::uint32_t columns, unsigned plane) const
    {
        const stored_layout& layout = *m_stored;
        const bool grey_target = target.format == pixel_format::grey8;
        std::uint8_t* out = target.row(y) + std::size_t(x0) * (grey_target ? 1 : 4);
        if (!layout.separate) {
            const unsigned step = layout.samples;
            for (std::uint32_t x = 0; x < columns; ++x, in += step) {
                const std::uint8_t blue = in[layout.colours == 3 ? 2 : 0];
                if (grey_target) {
                    out[x] = blue;
                    continue;
                }
                std::uint8_t* p = out + std::size_t(x) * 4;
                p[0] = blue;
                p[1] = in[layout.colours == 3 ? 1 : 0];
                p[2] = in[0];
                p[3] = layout.alpha ? in[layout.colours] : 255;
            }
            return;
        }
        // The bytes of a BGRA pixel this plane gives.
        bool bytes[4] = {};
        if (plane == layout.colours)
            bytes[3] = layout.alpha;
        else if (layout.colours == 1)
            bytes[0] = bytes[1] = bytes[2] = true;
        else
            bytes[2 - plane] = true;
        if (grey_target) {
            if (bytes[0])
                std::memcpy(out, in, columns);
            return;
        }
        for (std::uint32_t x = 0; x < columns; ++x) {
            std::uint8_t* p = out + std::size_t(x) * 4;
            for (int b = 0; b < 4; ++b)
                if (bytes[b])
                    p[b] = in[x];
            if (plane == 0 && !layout.alpha)
                p[3] = 255;
        }
    }

    // What the library holds while it decodes one strip or tile: its
    // decoded bytes (one buffer per plane, up to four, for separate planes),
    // its stored data (no more than the file), and for JPEG compression the
    // coefficients of a progressive strip. Unknown sizes count as too much.
    std::uint64_t decode_unit_bytes() const
    {
        constexpr std::uint64_t unknown = ~std::uint64_t(0) >> 2;
        std::uint64_t unit = 0;
        std::uint64_t pixels = 0;
        if (TIFFIsTiled(m_tiff)) {
            std::uint32_t tile_width = 0, tile_length = 0;
            TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &tile_width);
            TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &tile_length);
            unit = TIFFTileSize64(m_tiff);
            pixels = std::uint64_t(tile_width) * tile_length;
        } else {
            std::uint32_t rows = 0;
            TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rows);
            unit = TIFFStripSize64(m_tiff);
            pixels = std::uint64_t(width) * std::min(rows, height);
        }
        if (unit == 0 || unit > unknown || pixels > unknown / 16)
            return unknown;
        std::uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
        if (planar == PLANARCONFIG_SEPARATE)
            unit *= 4;
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
        const std::uint64_t coefficients
            = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG ? pixels * 8 : 0;
        return unit + std::min<std::uint64_t>(unit, std::uint64_t(m_input.length)) + coefficients;
    }

    [[noreturn]] void fail()
    {
        m_input.reader.rethrow();
        throw codec_error(m_messages.last_error);
    }

    struct closer {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };

    input m_input;
    tiff_messages m_messages;
    // Closes the file also when the constructor throws.
    std::unique_ptr<TIFF, closer> m_handle;
    TIFF* m_tiff = nullptr;
    std::optional<stored_layout> m_stored;
    std::uint64_t m_unit_bytes = 0;
};

// Output: the library reads back what it wrote, so the file is built in
// memory and given to the caller's stream when it is complete.
struct output {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

tmsize_t read_output(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* out = static_cast<output*>(handle);
    if (count <= 0 || out->position >= out->bytes.size())
        return 0;
    const std::size_t n = std::min(std::size_t(count), out->bytes.size() - out->position);
    std::memcpy(buffer, out->bytes.data() + out->position, n);
    out->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t write_output(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* out = static_cast<output*>(handle);
    if (count <= 0)
        return 0;
    try {
        if (out->bytes.size() < out->position + std::size_t(count))
            out->bytes.resize(out->position + std::size_t(count));
    } catch (...) {
        return 0;
    }
    std::memcpy(out->bytes.data() + out->position, buffer, std::size_t(count));
    out->position += std::size_t(count);
    return count;
}

toff_t seek_output(thandle_t handle, toff_t offset, int whence)
{
    auto* out = static_cast<output*>(handle);
    std::int64_t base = whence == SEEK_CUR ? std::int64_t(out->position)
        : whence == SEEK_END               ? std::int64_t(out->bytes.size())
                                           : 0;
    const std::int64_t target = base + static_cast<std::int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    out->position = std::size_t(target);
    return static_cast<toff_t>(target);
}

toff_t output_size(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<output*>(handle)->bytes.size());
}

bool write_tiff(TIFF* tiff, const const_pixel_rows& pixels)
{
    const bool bilevel = pixels.format == pixel_format::indexed1;
    const bool grey = pixels.format == pixel_format::grey8;
    const bool alpha = pixels.format == pixel_format::bgra32;
    const std::uint16_t samples = bilevel || grey ? 1 : alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, pixels.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, pixels.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (alpha) {
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint8_t> row(std::size_t(pixels.width) * samples);
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* data = pixels.row(y);
        if (!bilevel && !grey) {
            rgb_row(pixels, y, alpha, row.data());
            data = row.data();
        }
        if (TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(data), y, 0) < 0)
            return false;
    }
    return TIFFFlush(tiff) != 0;
}

} // namespace

std::unique_ptr<format_decoder> open_tiff(std::istream& in)
{
    return std::make_unique<tiff_decoder>(in);
}

void save_tiff(std::ostream& out, const const_pixel_rows& pixels)
{
    output file;
    tiff_messages messages;
    TIFF* tiff = open("w", &file, read_output, write_output, seek_output, output_size, messages);
    if (tiff == nullptr)
        throw codec_error(messages.last_error);
    const bool ok = write_tiff(tiff, pixels);
    TIFFClose(tiff);
    if (!ok)
        throw codec_error(messages.last_error);
    stream_writer writer(out);
    writer.write(file.bytes.data(), file.bytes.size());
    writer.rethrow();
}

} // namespace platform::imaging::detail

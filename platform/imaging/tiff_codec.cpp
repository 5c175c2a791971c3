#include "platform/imaging/format_codec.h"
#include "platform/imaging/tiff_file.h"
#include "platform/imaging/tiff_pixels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::imaging::detail {

namespace {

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

// Most pictures are read from their stored samples, strip by strip or tile
// by tile, and turned into pixels here (tiff_pixels). The library's own
// colour reading is kept for what must be converted: YCbCr other than in
// JPEG data, old-style JPEG, LogLuv and CIELab. Either way a file cut short
// shows the rows it still holds, and black below them; data that is there
// but cannot be decoded fails.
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
        m_handle.reset(
            open_tiff_file("rm", &m_input, read_input, write_nothing, seek_input, input_size, m_messages));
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
        m_layout = stored_layout();
        char text[1024] = {};
        if (!m_layout && !TIFFRGBAImageOK(m_tiff, text))
            fail(std::string("TIFF data is not supported: ") + text);
        find_units();
        // Strips may share their data, so the file's length bounds nothing.
        max_pixels_per_byte = 0;
        m_unit_bytes = decode_unit_bytes();
    }

    std::uint64_t working_bytes(pixel_format format) const override
    {
        if (m_layout) {
            // Rows of levels and of colour, and the tables of levels and
            // palette colours.
            const std::uint64_t rows = std::uint64_t(m_unit_width) * (m_layout->shown_samples() + 6);
            const std::uint64_t tables = m_layout->bits <= 16 ? (std::uint64_t(6) << m_layout->bits) : 0;
            return m_unit_bytes + rows + tables;
        }
        // The library's colour reading writes packed 32-bit colour; other
        // rows are decoded through a copy of one strip or row of tiles.
        const std::uint64_t copy
            = format == pixel_format::bgra32 ? 0 : std::uint64_t(width) * m_unit_height * 4;
        return m_unit_bytes + copy;
    }

    void read(const pixel_rows& target) override
    {
        if (m_oversized)
            fail("TIFF data is damaged: strips or tiles of an impossible size");
        if (m_layout)
            read_stored(target);
        else
            read_converted(target);
        m_input.reader.rethrow();
        if (!m_any_rows)
            fail("TIFF data is damaged: the file ends before the picture's first row");
    }

private:
    // The layout of a picture read from its stored samples; none for those
    // the library converts. Refuses samples neither reads.
    std::optional<tiff_layout> stored_layout()
    {
        std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, samples = 1, planar = PLANARCONFIG_CONTIG;
        std::uint16_t photometric = 0, compression = COMPRESSION_NONE, inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_INKSET, &inks);
        // Without the tag, as the library's colour reading guesses.
        if (!TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        tiff_layout layout;
        layout.bits = bits;
        layout.samples = samples;
        layout.separate = planar == PLANARCONFIG_SEPARATE;
        bool known = true;
        switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
            layout.min_is_white = true;
            layout.model = tiff_layout::colour_model::grey;
            break;
        case PHOTOMETRIC_MINISBLACK:
            layout.model = tiff_layout::colour_model::grey;
            break;
        case PHOTOMETRIC_RGB:
            layout.model = tiff_layout::colour_model::rgb;
            break;
        case PHOTOMETRIC_PALETTE:
            layout.model = tiff_layout::colour_model::palette;
            known = bits <= 16;
            break;
        case PHOTOMETRIC_SEPARATED:
            layout.model = tiff_layout::colour_model::cmyk;
            known = inks == INKSET_CMYK;
            break;
        case PHOTOMETRIC_YCBCR:
            // JPEG data gives its colours as RGB when asked to.
            layout.model = tiff_layout::colour_model::rgb;
            known = compression == COMPRESSION_JPEG && !layout.separate && samples == 3 && bits == 8;
            break;
        default:
            known = false;
            break;
        }
        const bool grey_or_rgb = layout.model == tiff_layout::colour_model::grey
            || layout.model == tiff_layout::colour_model::rgb;
        switch (format) {
        case SAMPLEFORMAT_IEEEFP:
            layout.kind = tiff_layout::number::floating_point;
            if (!known || !grey_or_rgb)
                refuse("floating-point samples other than RGB or grey");
            if (bits != 16 && bits != 32 && bits != 64)
                refuse(std::to_string(bits) + "-bit floating-point samples");
            break;
        case SAMPLEFORMAT_INT:
            layout.kind = tiff_layout::number::signed_integer;
            break;
        case SAMPLEFORMAT_UINT:
        case SAMPLEFORMAT_VOID:
            break;
        default:
            refuse("complex-number samples");
        }
        if (!known || compression == COMPRESSION_OJPEG)
            return std::nullopt;
        if (layout.kind != tiff_layout::number::floating_point && bits > 32)
            refuse(std::to_string(bits) + "-bit integer samples");
        if (bits == 0)
            fail("TIFF data is damaged: samples of 0 bits");
        if (samples < layout.colour_samples())
            fail("TIFF data is damaged: " + std::to_string(samples)
                + " samples per pixel are too few for the picture's colours");
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(m_tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.alpha = has_alpha && samples > layout.colour_samples();
        return layout;
    }

    [[noreturn]] void refuse(const std::string& what)
    {
        m_input.reader.rethrow();
        throw unread_variant("TIFF files of " + what + " are not read");
    }

    // The size of the strips or tiles, and of one decoded row of them.
    void find_units()
    {
        m_tiled = TIFFIsTiled(m_tiff) != 0;
        m_unit_width = width;
        m_unit_height = height;
        if (m_tiled) {
            TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &m_unit_width);
            TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &m_unit_height);
            m_row_bytes = TIFFTileRowSize64(m_tiff);
        } else {
            std::uint32_t rows = 0;
            TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rows);
            m_unit_height = std::min(rows == 0 ? height : rows, height);
            m_row_bytes = TIFFScanlineSize64(m_tiff);
        }
        m_planes = 1;
        std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        if (planar == PLANARCONFIG_SEPARATE)
            m_planes = m_layout ? m_layout->shown_samples() : samples;
        if (m_unit_width == 0 || m_unit_height == 0 || m_row_bytes == 0)
            fail("TIFF data is damaged: strips or tiles of no size");
        // The rows the samples take must be the rows decoded.
        const std::uint64_t row_samples
            = std::uint64_t(m_unit_width) * (m_layout && !m_layout->separate ? samples : 1);
        if (m_layout && m_row_bytes != (row_samples * m_layout->bits + 7) / 8)
            fail("TIFF data is damaged: strips or tiles of an impossible size");
        // Larger ones are left to the caller's check of working_bytes.
        m_oversized = m_row_bytes > std::uint64_t(tiff_max_single_allocation)
            || m_row_bytes * m_unit_height > std::uint64_t(tiff_max_single_allocation);
    }

    // The colour of each index of a palette picture: 16-bit entries taken
    // to 8 bits by dropping the remainder, as ImageMagick shows them, or
    // 8-bit ones where no entry passes 255 (as some programs write them).
    std::vector<std::uint8_t> palette()
    {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(m_tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            fail("TIFF data is damaged: a palette picture without its colour map");
        const std::size_t count = std::size_t(1) << m_layout->bits;
        bool wide = false;
        for (std::size_t i = 0; i < count && !wide; ++i)
            wide = red[i] > 255 || green[i] > 255 || blue[i] > 255;
        auto level
            = [wide](std::uint16_t v) { return static_cast<std::uint8_t>(wide ? v * 255u / 65535u : v); };
        std::vector<std::uint8_t> colours(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            colours[i * 4] = level(blue[i]);
            colours[i * 4 + 1] = level(green[i]);
            colours[i * 4 + 2] = level(red[i]);
            colours[i * 4 + 3] = 255;
        }
        return colours;
    }

    // The strip or tile at x0, y0 of a plane.
    std::uint32_t unit_at(std::uint32_t x0, std::uint32_t y0, unsigned plane) const
    {
        const auto sample = static_cast<std::uint16_t>(plane);
        return m_tiled ? TIFFComputeTile(m_tiff, x0, y0, 0, sample) : TIFFComputeStrip(m_tiff, y0, sample);
    }

    // Decodes the strips or tiles one at a time, each plane of them into a
    // buffer of its own, and puts their pixels into the target, rows as
    // stored: the Orientation tag is not applied.
    void read_stored(const pixel_rows& target)
    {
        const tiff_layout& layout = *m_layout;
        const std::size_t unit_bytes = std::size_t(m_row_bytes * m_unit_height);
        std::vector<std::uint8_t> buffers(unit_bytes * m_planes);
        tiff_pixels pixels(layout, m_unit_width,
            layout.model == tiff_layout::colour_model::palette ? palette() : std::vector<std::uint8_t>());
        const std::uint8_t* rows[5] = {};
        for (std::uint32_t y0 = 0; y0 < height; y0 += m_unit_height) {
            const std::uint32_t band = std::min(m_unit_height, height - y0);
            for (std::uint32_t x0 = 0; x0 < width; x0 += m_unit_width) {
                const std::uint32_t columns = std::min(m_unit_width, width - x0);
                std::uint32_t decoded = band;
                for (unsigned plane = 0; plane < m_planes; ++plane)
                    decoded = std::min(decoded,
                        decode(unit_at(x0, y0, plane), &buffers[plane * unit_bytes],
                            m_tiled ? m_unit_height : band, band));
                for (std::uint32_t r = 0; r < decoded; ++r) {
                    for (unsigned plane = 0; plane < m_planes; ++plane)
                        rows[plane] = &buffers[plane * unit_bytes + r * m_row_bytes];
                    pixels.put(rows, target, x0, y0 + r, columns);
                }
                for (std::uint32_t r = decoded; r < band; ++r)
                    store_black(target, x0, y0 + r, columns);
                m_any_rows = m_any_rows || decoded > 0;
            }
        }
    }

    // Decodes `rows` rows of a strip or tile into `buffer`; returns how many
    // of the first `needed` it holds: all, unless its data is cut short.
    std::uint32_t decode(std::uint32_t unit, std::uint8_t* buffer, std::uint32_t rows, std::uint32_t needed)
    {
        if (data_cut(unit))
            return rows_before_cut(unit, buffer, needed);
        const auto wanted = static_cast<tmsize_t>(m_row_bytes * rows);
        const tmsize_t got = m_tiled ? TIFFReadEncodedTile(m_tiff, unit, buffer, wanted)
                                     : TIFFReadEncodedStrip(m_tiff, unit, buffer, wanted);
        if (got != wanted)
            fail();
        return needed;
    }

    // The data of a strip or tile runs past the end of the file.
    bool data_cut(std::uint32_t unit) const
    {
        const std::uint64_t length = std::uint64_t(m_input.length);
        const std::uint64_t offset = TIFFGetStrileOffset(m_tiff, unit);
        return offset > length || TIFFGetStrileByteCount(m_tiff, unit) > length - offset;
    }

    // How many of the first `needed` rows of a strip or tile whose data is
    // cut short its data still gives; decodes them into `buffer`. Decoders
    // stop at the end of their data without saying how far they came, so
    // the count is searched for.
    std::uint32_t rows_before_cut(std::uint32_t unit, std::uint8_t* buffer, std::uint32_t needed)
    {
        const std::uint64_t length = std::uint64_t(m_input.length);
        const std::uint64_t offset = TIFFGetStrileOffset(m_tiff, unit);
        if (offset >= length)
            return 0;
        const auto available
            = static_cast<tmsize_t>(std::min<std::uint64_t>(length - offset, tiff_max_single_allocation));
        std::vector<std::uint8_t> data(static_cast<std::size_t>(available));
        const tmsize_t got = m_tiled ? TIFFReadRawTile(m_tiff, unit, data.data(), available)
                                     : TIFFReadRawStrip(m_tiff, unit, data.data(), available);
        m_input.reader.rethrow();
        if (got != available)
            return 0;
        // JPEG data decodes past its end as grey, with a warning.
        auto decodes = [&](std::uint32_t rows) {
            const unsigned warnings = m_messages.jpeg_warnings;
            return TIFFReadFromUserBuffer(m_tiff, unit, data.data(), available, buffer,
                       static_cast<tmsize_t>(m_row_bytes * rows))
                != 0
                && m_messages.jpeg_warnings == warnings;
        };
        std::uint32_t low = 0, high = needed;
        while (low < high) {
            const std::uint32_t middle = high - (high - low) / 2;
            if (decodes(middle))
                low = middle;
            else
                high = middle - 1;
        }
        // The buffer holds what the last try decoded.
        if (low > 0 && !decodes(low))
            return 0;
        return low;
    }

    // The library's colour reading, one strip or row of tiles at a time: a
    // part whose data is cut short shows black, as do the parts after it
    // that are cut too.
    void read_converted(const pixel_rows& target)
    {
        const std::ptrdiff_t packed = std::ptrdiff_t(width) * 4;
        const bool down = target.format == pixel_format::bgra32 && target.stride == packed;
        const bool up = target.format == pixel_format::bgra32 && target.stride == -packed;
        std::vector<std::uint32_t> scratch;
        if (!down && !up)
            scratch.resize(std::size_t(width) * m_unit_height);
        TIFFRGBAImage image {};
        char text[1024] = {};
        if (!TIFFRGBAImageBegin(&image, m_tiff, 1, text))
            fail(std::string("TIFF data is not supported: ") + text);
        // The picture is shown as stored, whatever its Orientation tag says:
        // the library turns it by the tag unless told the rows run as the
        // raster's first row asks.
        image.orientation = ORIENTATION_TOPLEFT;
        for (std::uint32_t y0 = 0; y0 < height; y0 += m_unit_height) {
            const std::uint32_t band = std::min(m_unit_height, height - y0);
            std::uint32_t* raster = scratch.data();
            if (down)
                raster = reinterpret_cast<std::uint32_t*>(target.row(y0));
            else if (up)
                raster = reinterpret_cast<std::uint32_t*>(target.row(y0 + band - 1));
            image.req_orientation = up ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT;
            image.row_offset = static_cast<int>(y0);
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, raster, width, band)) {
                if (!band_cut(y0)) {
                    TIFFRGBAImageEnd(&image);
                    fail();
                }
                for (std::uint32_t r = 0; r < band; ++r)
                    store_black(target, 0, y0 + r, width);
                continue;
            }
            m_any_rows = true;
            // The raster holds red, green, blue, alpha bytes: swap red and blue.
            for (std::uint32_t r = 0; r < band; ++r) {
                std::uint8_t* row = scratch.empty()
                    ? target.row(y0 + r)
                    : reinterpret_cast<std::uint8_t*>(&scratch[std::size_t(r) * width]);
                for (std::uint32_t x = 0; x < width; ++x)
                    std::swap(row[std::size_t(x) * 4], row[std::size_t(x) * 4 + 2]);
                if (!scratch.empty())
                    store_bgra_row(row, target, y0 + r);
            }
        }
        TIFFRGBAImageEnd(&image);
    }

    // Some strip or tile of the band at y0 is cut short.
    bool band_cut(std::uint32_t y0) const
    {
        for (std::uint32_t x0 = 0; x0 < width; x0 += m_unit_width)
            for (unsigned plane = 0; plane < m_planes; ++plane)
                if (data_cut(unit_at(x0, y0, plane)))
                    return true;
        return false;
    }

    // What the library holds while it decodes one strip or tile, and what
    // is decoded of it here: its decoded bytes (one buffer per plane, for
    // separate planes), its stored data (no more than the file; held twice
    // when it is cut short), and for JPEG compression the coefficients of a
    // progressive strip.
    std::uint64_t decode_unit_bytes() const
    {
        if (m_oversized)
            return ~std::uint64_t(0) >> 2;
        const std::uint64_t unit = m_row_bytes * m_unit_height;
        const std::uint64_t pixels = std::uint64_t(m_unit_width) * m_unit_height;
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
        const std::uint64_t coefficients
            = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG ? pixels * 8 : 0;
        return unit * std::max(m_planes, 1u)
            + 2 * std::min<std::uint64_t>(unit, std::uint64_t(m_input.length)) + coefficients;
    }

    [[noreturn]] void fail() { fail(m_messages.last_error); }

    [[noreturn]] void fail(const std::string& text)
    {
        m_input.reader.rethrow();
        throw codec_error(text);
    }

    input m_input;
    tiff_messages m_messages;
    // Closes the file also when the constructor throws.
    std::unique_ptr<TIFF, tiff_closer> m_handle;
    TIFF* m_tiff = nullptr;
    std::optional<tiff_layout> m_layout;
    bool m_tiled = false;
    std::uint32_t m_unit_width = 0;
    std::uint32_t m_unit_height = 0;
    std::uint64_t m_row_bytes = 0;
    unsigned m_planes = 1;
    bool m_oversized = false;
    std::uint64_t m_unit_bytes = 0;
    bool m_any_rows = false;
};

} // namespace

std::unique_ptr<format_decoder> open_tiff(std::istream& in)
{
    return std::make_unique<tiff_decoder>(in);
}

} // namespace platform::imaging::detail

/*
 * Encodes pixel rows as an LZW-compressed TIFF in memory and then hands the bytes to an output
 * stream. save_tiff opens the library over an in-memory output with read, write, seek and size
 * procedures. write_tiff sets the tags and writes each row as a scanline, and only after the
 * handle is closed are the bytes copied out. 1-bit indexed and 8-bit grey rows go out unchanged;
 * other formats are converted by rgb_row into RGB, or into RGB plus unassociated alpha for BGRA.
 * Library failures become codec_error carrying the library's last message.
 */
#include "platform/imaging/format_codec.h"
#include "platform/imaging/tiff_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::imaging::detail {

namespace {

// Output: the library reads back what it wrote, so the file is built in
// memory and given to the caller's stream when it is complete.
struct output {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

tmsize_t read_output(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* out = static_cast<output*>(handle);
    // Reads at or past the end return 0 bytes; otherwise the call copies as much as remains, up to
    // count.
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
        // A write past the end, including one after a seek beyond it, grows the buffer with zero
        // bytes. An allocation failure reports 0 bytes written rather than letting the exception
        // pass through the library.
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
    // Any whence other than SEEK_CUR or SEEK_END is taken as SEEK_SET. E.g. SEEK_END with offset 0
    // on 100 bytes moves to 100.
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
    // E.g. indexed1 and grey8 give 1 sample, bgra32 gives 4, and any other format gives 3.
    const std::uint16_t samples = bilevel || grey ? 1 : alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, pixels.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, pixels.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Passing 0 lets the library choose the strip height.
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
    // Flushing writes out the remaining data and the directory; a zero result fails the save.
    return TIFFFlush(tiff) != 0;
}

} // namespace

void save_tiff(std::ostream& out, const const_pixel_rows& pixels)
{
    output file;
    tiff_messages messages;
    TIFF* tiff = open_tiff_file("w", &file, read_output, write_output, seek_output, output_size, messages);
    if (tiff == nullptr)
        throw codec_error(messages.last_error);
    const bool ok = write_tiff(tiff, pixels);
    // The handle is closed on both outcomes, so the library releases its allocations even when
    // writing fails.
    TIFFClose(tiff);
    if (!ok)
        throw codec_error(messages.last_error);
    // Nothing reaches the caller's stream unless the whole file was built.
    stream_writer writer(out);
    writer.write(file.bytes.data(), file.bytes.size());
    writer.rethrow();
}

} // namespace platform::imaging::detail

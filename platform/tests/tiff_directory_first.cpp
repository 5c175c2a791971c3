/*
 * Rewrites a TIFF file with libtiff so that its directory comes before its strip or tile data. The
 * layout and compression tags of the source's first directory are set on the output, and that
 * directory is written at once with its strip or tile offset and byte-count arrays held back. Each
 * strip or tile is then copied raw, never decoded, so the stored bytes stay as they were. The
 * held-back arrays are filled in last, once the data's places are known. The order is needed: tags
 * before the directory, and the arrays only after every strip or tile.
 */
#include "platform/tests/other_programs.h"

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace other_programs {

namespace {

// Deleter for std::unique_ptr, so each TIFF handle opened here is closed on every way out, throws
// included.
struct closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Copies one tag only when the source has it. `values` are default-valued locals whose addresses
// TIFFGetField fills, so their types and number must be what libtiff gives for that tag; they are
// then passed on by value. A tag the source lacks stays unset in the output.
template <class... Values> void copy_field(TIFF* from, TIFF* to, std::uint32_t tag, Values... values)
{
    if (TIFFGetField(from, tag, &values...))
        TIFFSetField(to, tag, values...);
}

} // namespace

void tiff_with_directory_first(const std::string& from, const std::string& to)
{
    // The output is opened for writing even when the input fails to open; either failure throws
    // the same error.
    const std::unique_ptr<TIFF, closer> in(TIFFOpen(from.c_str(), "r"));
    const std::unique_ptr<TIFF, closer> out(TIFFOpen(to.c_str(), "w"));
    if (!in || !out)
        throw std::runtime_error("cannot lay " + from + " out anew as " + to);
    TIFF* const source = in.get();
    TIFF* const target = out.get();
    // Chooses the tile or the strip calls for the rest of the copy, and must agree with the tile
    // or strip tags copied below.
    const bool tiled = TIFFIsTiled(source) != 0;
    // 32-bit tags; those the layout lacks, such as tile sizes in a striped file, are skipped by
    // copy_field.
    for (std::uint32_t tag : { TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP,
             TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH })
        copy_field(source, target, tag, std::uint32_t {});
    for (std::uint32_t tag :
        { TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC, TIFFTAG_PLANARCONFIG,
            TIFFTAG_COMPRESSION, TIFFTAG_PREDICTOR, TIFFTAG_SAMPLEFORMAT, TIFFTAG_FILLORDER, TIFFTAG_INKSET })
        copy_field(source, target, tag, std::uint16_t {});
    // Tags given as a count and an array, or as several values, each need the arguments libtiff
    // reads and writes for them.
    copy_field(source, target, TIFFTAG_EXTRASAMPLES, std::uint16_t {}, static_cast<std::uint16_t*>(nullptr));
    copy_field(source, target, TIFFTAG_JPEGTABLES, std::uint32_t {}, static_cast<void*>(nullptr));
    copy_field(source, target, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t {}, std::uint16_t {});
    copy_field(source, target, TIFFTAG_REFERENCEBLACKWHITE, static_cast<float*>(nullptr));
    copy_field(source, target, TIFFTAG_COLORMAP, static_cast<std::uint16_t*>(nullptr),
        static_cast<std::uint16_t*>(nullptr), static_cast<std::uint16_t*>(nullptr));
    // The strip or tile arrays wait in the directory, written first, for
    // the data that follows it.
    TIFFDeferStrileArrayWriting(target);
    // The directory is written with the arrays still empty, then made current again as directory
    // 0, so that the raw writes below go into it.
    if (!TIFFWriteCheck(target, tiled, "tiff_with_directory_first") || !TIFFWriteDirectory(target)
        || !TIFFSetDirectory(target, 0))
        throw std::runtime_error("cannot write the directory of " + to);
    // The count comes from the source; the output has the same layout tags, so it has as many
    // strips or tiles.
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(source) : TIFFNumberOfStrips(source);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> data(TIFFGetStrileByteCount(source, i));
        const auto size = static_cast<tmsize_t>(data.size());
        const tmsize_t got = tiled ? TIFFReadRawTile(source, i, data.data(), size)
                                   : TIFFReadRawStrip(source, i, data.data(), size);
        const tmsize_t put = tiled ? TIFFWriteRawTile(target, i, data.data(), got)
                                   : TIFFWriteRawStrip(target, i, data.data(), got);
        // A short read or write throws; since put is compared with size, a short read fails here
        // too.
        if (got != size || put != size)
            throw std::runtime_error("cannot copy the data of " + from + " to " + to);
    }
    if (!TIFFForceStrileArrayWriting(target))
        throw std::runtime_error("cannot write the strip or tile arrays of " + to);
}

} // namespace other_programs

// Opening a 6000 x 4000 TIFF file as footage opens it (the file read through
// our decoder into a 32-bit colour image), beside libtiff reading the same
// file itself: its strips or tiles decoded into one buffer, and its own
// conversion to 32-bit colour. Three layouts: 8-bit RGB in LZW strips,
// 16-bit grey in LZW tiles of 256 x 256 (edge tiles on the right and at the
// bottom), and JPEG-compressed YCbCr strips.
#include "foundation/files/byte_stream.h"
#include "foundation/files/gdiplus_codec.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t width = 6000;
constexpr std::uint32_t height = 4000;
// Tiles are 256 x 256, so the 6000 x 4000 image takes 24 x 16 = 384 tiles. The right column is
// 6000 - 23 x 256 = 112 pixels wide and the bottom row is 4000 - 15 x 256 = 160 tall.
constexpr std::uint32_t tile_side = 256;

// Each value's int also numbers its file, picture0.tif to picture2.tif (see path), so reordering
// renames the files.
enum class layout { rgb_strips_lzw, grey16_tiles_lzw, ycbcr_strips_jpeg };

// Smooth shading with a little noise, as a photograph gives: level (0 to
// 65535) of channel c at x, y.
std::uint32_t shade(std::uint32_t x, std::uint32_t y, unsigned c, std::uint32_t& noise)
{
    // A linear congruential step on the caller's state, so each file's pixels depend on the order
    // of the calls, starting from the seed set in write_file.
    noise = noise * 1103515245u + 12345u;
    const double wave = 0.5 + 0.4 * std::sin(x * 0.003 * (c + 1) + y * 0.002);
    // Bits 16 to 25 of the state give 0 to 1023; minus 512, that is noise of -512 to 511. For
    // example, at x = y = 0 the sine is 0, wave is 0.5, and the level is 32767.5 plus that noise.
    const double v = wave * 65535.0 + double(int((noise >> 16) & 1023) - 512);
    return std::uint32_t(std::min(65535.0, std::max(0.0, v)));
}

void write_file(const std::string& path, layout kind)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        throw std::runtime_error("cannot write " + path);
    const bool grey = kind == layout::grey16_tiles_lzw;
    const bool jpeg = kind == layout::ycbcr_strips_jpeg;
    const std::uint16_t samples = grey ? 1 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, grey ? 16 : 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, jpeg ? COMPRESSION_JPEG : COMPRESSION_LZW);
    if (jpeg) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        // With JPEGCOLORMODE_RGB, libtiff takes RGB rows and converts them to YCbCr itself, so the
        // row loop below fills RGB in every case.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        // JPEG strips with the default 2 x 2 YCbCr subsampling need a row count that is a multiple
        // of 16.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16u);
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
    std::uint32_t noise = 1;
    bool ok = true;
    if (grey) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile_side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile_side);
        // Edge tiles are still filled at full size: shading runs past the image edge, and the
        // noise state advances for those pixels too.
        std::vector<std::uint16_t> tile(std::size_t(tile_side) * tile_side);
        for (std::uint32_t y0 = 0; y0 < height && ok; y0 += tile_side)
            for (std::uint32_t x0 = 0; x0 < width && ok; x0 += tile_side) {
                for (std::uint32_t y = 0; y < tile_side; ++y)
                    for (std::uint32_t x = 0; x < tile_side; ++x)
                        tile[std::size_t(y) * tile_side + x] = std::uint16_t(shade(x0 + x, y0 + y, 0, noise));
                // TIFFWriteTile returns -1 on failure; clearing ok stops both loops.
                ok = TIFFWriteTile(tiff, tile.data(), x0, y0, 0, 0) >= 0;
            }
    } else {
        if (!jpeg)
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        std::vector<std::uint8_t> row(std::size_t(width) * samples);
        for (std::uint32_t y = 0; y < height && ok; ++y) {
            for (std::uint32_t x = 0; x < width; ++x)
                for (unsigned c = 0; c < samples; ++c)
                    row[std::size_t(x) * samples + c] = std::uint8_t(shade(x, y, c, noise) >> 8);
            // Strips are compressed, so scanlines must go in row order, one call per y.
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
        }
    }
    // The file is closed even on failure; any partial file stays in the folder until ~files
    // removes it.
    TIFFClose(tiff);
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

// Matches libtiff's handler signature and drops the message.
void quiet(const char*, const char*, va_list) { }

// The three files, written once and removed when the run ends.
class files {
public:
    files()
        : m_folder(std::filesystem::temp_directory_path() / ("tiff_bench_" + std::to_string(::getpid())))
    {
        // libtiff's own reading warns of the JPEG tables on the process's
        // error stream.
        TIFFSetWarningHandler(quiet);
        std::filesystem::create_directories(m_folder);
        // All three files are written here, on the first call of the_files. Each benchmark makes
        // that call before its timed loop.
        for (layout kind : { layout::rgb_strips_lzw, layout::grey16_tiles_lzw, layout::ycbcr_strips_jpeg })
            write_file(path(kind), kind);
    }
    ~files() { std::filesystem::remove_all(m_folder); }
    std::string path(layout kind) const
    {
        return (m_folder / ("picture" + std::to_string(int(kind)) + ".tif")).string();
    }

private:
    std::filesystem::path m_folder;
};

const files& the_files()
{
    // A function-local static: built on first use and destroyed at exit, which removes the folder.
    static const files made;
    return made;
}

void Ours(benchmark::State& state, layout kind)
{
    const std::string path = the_files().path(kind);
    for (auto _ : state) {
        // The stream is opened in every iteration, so the open is part of the time, as it is for
        // the libtiff runs.
        xtd::bistream in(path);
        img::image<img::BGRA<unsigned char>> picture;
        img::gdiplus_read_bgra(in, picture);
        benchmark::DoNotOptimize(picture.data);
    }
}

// libtiff's decoding alone: every strip or tile into one buffer.
void LibtiffDecode(benchmark::State& state, layout kind)
{
    const std::string path = the_files().path(kind);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        // Must be set before the sizes are asked for: it makes each strip decode to RGB, and the
        // strip size counts that.
        if (kind == layout::ycbcr_strips_jpeg)
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        const bool tiled = TIFFIsTiled(tiff);
        const tmsize_t unit = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
        const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        // Edge tiles take full-size slots. For the grey layout that is 384 x 256 x 256 x 2 bytes,
        // about 48 MiB.
        std::vector<std::uint8_t> buffer(std::size_t(unit) * count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* at = buffer.data() + std::size_t(unit) * i;
            if ((tiled ? TIFFReadEncodedTile(tiff, i, at, unit) : TIFFReadEncodedStrip(tiff, i, at, unit))
                < 0)
                state.SkipWithError("libtiff failed");
        }
        TIFFClose(tiff);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// libtiff's own decoding and conversion to 32-bit colour.
void LibtiffRgba(benchmark::State& state, layout kind)
{
    const std::string path = the_files().path(kind);
    // 6000 x 4000 words, allocated once outside the loop, so the allocation is not timed.
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        // ORIENTATION_TOPLEFT gives rows from the top, as the decoder's image has them. The last
        // argument, 0, asks libtiff to carry on past errors.
        if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
            state.SkipWithError("libtiff failed");
        TIFFClose(tiff);
        benchmark::DoNotOptimize(raster.data());
    }
}

} // namespace

BENCHMARK_CAPTURE(Ours, rgb_strips_lzw, layout::rgb_strips_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, rgb_strips_lzw, layout::rgb_strips_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffRgba, rgb_strips_lzw, layout::rgb_strips_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, grey16_tiles_lzw, layout::grey16_tiles_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, grey16_tiles_lzw, layout::grey16_tiles_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffRgba, grey16_tiles_lzw, layout::grey16_tiles_lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, ycbcr_strips_jpeg, layout::ycbcr_strips_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, ycbcr_strips_jpeg, layout::ycbcr_strips_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffRgba, ycbcr_strips_jpeg, layout::ycbcr_strips_jpeg)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

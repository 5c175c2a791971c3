// TIFF files as image programs write them (ImageMagick's convert, libtiff's
// tiffcp and tiffset), read through the library's reader list as footage
// reads them: every picture shows the colours stored in the file, as
// ImageMagick reads them ("convert F[0] -alpha off -colorspace sRGB -depth 8
// rgb:F.rgb"), whatever its alpha, its sample format or its Orientation tag.

#include "foundation/files/image_error.h"
#include "lumvex/files/image_codec.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using bgra = img::BGRA<unsigned char>;
using cache_test::scratch_folder;

namespace {

constexpr unsigned width = 320;
constexpr unsigned height = 240;
// Below this the picture is wrong, not merely rounded otherwise.
constexpr double wrong_db = 35;

// A picture ImageMagick makes from a source picture with options, shown
// within `tolerance` of what it reads back.
struct made_picture {
    std::string name, source;
    std::vector<std::string> options;
    int tolerance;
};

std::vector<unsigned char> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class TiffFromOtherPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new scratch_folder;
        // The source picture: colour bars, text and gradients.
        other_programs::ffmpeg(
            { "-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", file("base.png") });
        // Alpha growing from 0 in the top row to 1 in the bottom one.
        convert({ file("base.png"), "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel",
            file("alpha.png") });
        // Grey with alpha growing from left to right, as GIMP or Photoshop
        // export a greyscale picture with transparency.
        convert({ file("base.png"), "-colorspace", "gray", "(", "+clone", "-fx", "i/w", ")", "-alpha", "off",
            "-compose", "copy_opacity", "-composite", "-type", "GrayscaleAlpha", file("grey_alpha.png") });
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static std::string file(const std::string& name) { return folder->file(name); }

    static std::vector<std::string> with(
        std::vector<std::string> options, const std::vector<std::string>& more)
    {
        options.insert(options.end(), more.begin(), more.end());
        return options;
    }

    static void convert(const std::vector<std::string>& arguments) { other_programs::convert(arguments); }

    // Makes `name` with convert from the source picture and the options.
    static std::string made(
        const std::string& name, const std::string& source, std::vector<std::string> options)
    {
        std::vector<std::string> arguments { file(source) };
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(file(name));
        convert(arguments);
        return file(name);
    }

    // The stored colours as ImageMagick reads them: red, green, blue bytes.
    static std::vector<unsigned char> stored(const std::string& path)
    {
        const std::string out = path + ".rgb";
        convert({ path + "[0]", "-alpha", "off", "-colorspace", "sRGB", "-depth", "8", "rgb:" + out });
        return file_bytes(out);
    }

    // The stored colours as ffmpeg reads them (red, green, blue bytes):
    // for associated alpha, the samples as stored, which ImageMagick divides
    // by alpha.
    static std::vector<unsigned char> stored_by_ffmpeg(const std::string& path)
    {
        const std::string out = path + ".rgba";
        other_programs::ffmpeg({ "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", out });
        const std::vector<unsigned char> rgba = file_bytes(out);
        std::vector<unsigned char> rgb;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(i), rgba.begin() + std::ptrdiff_t(i) + 3);
        return rgb;
    }

    // The stored alpha as ImageMagick reads it, one byte a pixel.
    static std::vector<unsigned char> stored_alpha(const std::string& path)
    {
        const std::string out = path + ".alpha";
        convert({ path + "[0]", "-alpha", "extract", "-depth", "8", "gray:" + out });
        return file_bytes(out);
    }

    static img::image<bgra> shown(const std::string& path)
    {
        img::image<bgra> picture;
        img::default_readers().read(path, picture);
        return picture;
    }

    // Compares what the reader shows with the stored colours: the largest
    // difference of a colour byte must be at most `tolerance`, and the
    // picture is never wrong (35 dB or more).
    static void expect_stored_colours(const std::string& path, int tolerance = 0)
    {
        expect_colours(path, stored(path), tolerance);
    }

    static void expect_colours(
        const std::string& path, const std::vector<unsigned char>& reference, int tolerance)
    {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        img::image<bgra> picture;
        try {
            picture = shown(path);
        } catch (const img::io_error& error) {
            FAIL() << "not read: " << error.what();
        }
        ASSERT_EQ(reference.size(), std::size_t(picture.width) * picture.height * 3);
        int worst = 0;
        double squares = 0;
        std::string first;
        for (unsigned y = 0; y < picture.height; ++y)
            for (unsigned x = 0; x < picture.width; ++x) {
                const bgra p = picture.at(x, y);
                const unsigned char* r = &reference[(std::size_t(y) * picture.width + x) * 3];
                const int d[3] = { p.r - r[0], p.g - r[1], p.b - r[2] };
                for (int c = 0; c < 3; ++c) {
                    squares += double(d[c]) * d[c];
                    if (std::abs(d[c]) > worst) {
                        worst = std::abs(d[c]);
                        first = "at " + std::to_string(x) + "," + std::to_string(y) + " shown "
                            + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b)
                            + ", stored " + std::to_string(r[0]) + "," + std::to_string(r[1]) + ","
                            + std::to_string(r[2]);
                    }
                }
            }
        const double mse = squares / (double(picture.width) * picture.height * 3);
        const double db = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_LE(worst, tolerance) << first << " (" << db << " dB)";
        EXPECT_GE(db, wrong_db) << first;
    }

    // Copies of `source` made by libtiff's tiffcp with each set of options
    // show `reference`.
    static void expect_copies_show(const std::string& source,
        const std::vector<std::vector<std::string>>& copies, const std::vector<unsigned char>& reference,
        int tolerance)
    {
        for (std::size_t i = 0; i < copies.size(); ++i) {
            std::vector<std::string> arguments = copies[i];
            const std::string copy = source + ".copy" + std::to_string(i) + ".tif";
            arguments.insert(arguments.end(), { source, copy });
            other_programs::tiff_tool("tiffcp", arguments);
            expect_colours(copy, reference, tolerance);
        }
    }

    // Samples of the source picture as a raw file of `format` ("gray",
    // "rgb") at `depth` bits, little-endian, from ImageMagick.
    static std::vector<unsigned char> raw_samples(
        const std::string& name, const std::string& format, const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments { file("base.png") };
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), { "-endian", "LSB", format + ":" + file(name) });
        convert(arguments);
        return file_bytes(file(name));
    }

    // A one-sample TIFF of the raw samples made by libtiff's raw2tiff.
    static std::string raw2tiff(const std::string& name, const std::vector<unsigned char>& samples,
        const std::string& type, const std::string& photometric)
    {
        const std::string raw = file(name + ".raw");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
        other_programs::tiff_tool("raw2tiff",
            { "-w", std::to_string(width), "-l", std::to_string(height), "-b", "1", "-d", type, "-p",
                photometric, raw, file(name) });
        return file(name);
    }

    static scratch_folder* folder;
};

scratch_folder* TiffFromOtherPrograms::folder = nullptr;

// Item 1: 8-bit grey with alpha, whose grey the library gives untouched, was
// divided by alpha (a pixel stored as 59 with alpha 80 showed 188).
TEST_F(TiffFromOtherPrograms, GreyWithAlphaShowsTheStoredGrey)
{
    expect_stored_colours(made("grey_alpha.tif", "grey_alpha.png", { "-type", "GrayscaleAlpha" }));
    // 16 bits were right already: the library rounds where ImageMagick
    // drops the remainder.
    expect_stored_colours(
        made("grey_alpha16.tif", "grey_alpha.png", { "-depth", "16", "-type", "GrayscaleAlpha" }), 1);
}

// Item 2: RGBA with unassociated alpha, which the library's colour reading
// multiplies in (black where alpha is 0), shows the stored colours, and its
// alpha as stored; strips, tiles and separate planes, 8 and 16 bits.
TEST_F(TiffFromOtherPrograms, UnassociatedAlphaKeepsTheStoredColours)
{
    const std::string rgba
        = made("rgba.tif", "base.png", { "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel" });
    expect_stored_colours(rgba);
    const img::image<bgra> picture = shown(rgba);
    const std::vector<unsigned char> alpha = stored_alpha(rgba);
    ASSERT_EQ(alpha.size(), std::size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            ASSERT_EQ(bgra(picture.at(x, y)).a, alpha[std::size_t(y) * width + x]) << x << "," << y;
    // The top row is transparent, yet shows the colour under it.
    const std::vector<unsigned char> colours = stored(rgba);
    const bgra corner = picture.at(0, 0);
    EXPECT_EQ(corner.a, 0);
    EXPECT_EQ(corner.r, colours[0]);
    EXPECT_NE(int(colours[0]) + colours[1] + colours[2], 0);

    expect_stored_colours(made("rgba_planes.tif", "alpha.png", { "-interlace", "plane" }));
    expect_stored_colours(made("rgba_tiles.tif", "alpha.png", { "-define", "tiff:tile-geometry=64x48" }));
    expect_stored_colours(made("rgba_lzw.tif", "alpha.png", { "-compress", "lzw" }));
    expect_stored_colours(made("rgba16.tif", "alpha.png", { "-depth", "16" }), 1);
    expect_stored_colours(made("rgba16_planes_tiles.tif", "alpha.png",
                              { "-depth", "16", "-interlace", "plane", "-define", "tiff:tile-geometry=48x64",
                                  "-define", "tiff:endian=msb" }),
        1);
    // Associated alpha shows its samples as stored, as it did: opaque, the
    // stored colours; translucent, the colours multiplied by alpha, as
    // ffmpeg reads them (ImageMagick divides them by alpha).
    expect_stored_colours(made(
        "opaque_associated.tif", "base.png", { "-alpha", "opaque", "-define", "tiff:alpha=associated" }));
    const std::string associated
        = made("rgba_associated.tif", "alpha.png", { "-define", "tiff:alpha=associated" });
    expect_colours(associated, stored_by_ffmpeg(associated), 0);
}

// Item 3: floating-point samples, as compositing and 3D programs render
// them, were refused: 0 to 1 maps to the 8-bit levels as ImageMagick shows
// them, exactly, in every layout.
TEST_F(TiffFromOtherPrograms, FloatingPointSamplesShowAsImageMagickReadsThem)
{
    const std::vector<std::string> single { "-depth", "32", "-define", "quantum:format=floating-point" };
    const std::vector<std::string> half { "-depth", "16", "-define", "quantum:format=floating-point" };
    // ImageMagick writes Deflate with the floating-point predictor (3).
    const std::string f32 = made("float32.tif", "base.png", single);
    expect_stored_colours(f32);
    expect_stored_colours(made("float16.tif", "base.png", half));
    expect_stored_colours(
        made("float64.tif", "base.png", { "-depth", "64", "-define", "quantum:format=floating-point" }));
    expect_stored_colours(
        made("float32_msb.tif", "base.png", with(single, { "-define", "tiff:endian=msb" })));
    expect_stored_colours(made("float16_msb.tif", "base.png", with(half, { "-define", "tiff:endian=msb" })));
    expect_stored_colours(made("float32_lzw.tif", "base.png", with(single, { "-compress", "lzw" })));
    expect_stored_colours(made("float32_planes.tif", "base.png", with(single, { "-interlace", "plane" })));
    expect_stored_colours(made("float_grey.tif", "base.png", with(single, { "-colorspace", "gray" })));
    expect_stored_colours(made("float32_rgba.tif", "alpha.png", single));
    expect_stored_colours(made("float16_rgba_planes_tiles_msb.tif", "alpha.png",
        with(half,
            { "-interlace", "plane", "-define", "tiff:tile-geometry=64x48", "-define", "tiff:endian=msb" })));
    // libtiff's own copies: no predictor, uncompressed; tiles; big-endian.
    other_programs::tiff_tool("tiffcp", { "-c", "none", f32, file("float32_plain.tif") });
    expect_stored_colours(file("float32_plain.tif"));
    other_programs::tiff_tool("tiffcp", { "-t", "-w", "32", "-l", "32", f32, file("float32_tiles.tif") });
    expect_stored_colours(file("float32_tiles.tif"));
    other_programs::tiff_tool("tiffcp", { "-B", "-c", "lzw:3", f32, file("float32_msb_lzw.tif") });
    expect_stored_colours(file("float32_msb_lzw.tif"));
}

// Floating-point samples that are not read are refused from the header,
// saying which: 24 bits (no program here writes them: ImageMagick's
// "-depth 24" floating-point files hold integers), and CMYK.
TEST_F(TiffFromOtherPrograms, FloatingPointVariantsNotReadAreRefusedByName)
{
    const std::vector<std::string> single { "-depth", "32", "-define", "quantum:format=floating-point" };
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        { made("float24.tif", "base.png", { "-depth", "24", "-define", "quantum:format=floating-point" }),
            "TIFF files of 24-bit floating-point samples are not read" },
        { made("float_cmyk.tif", "base.png",
              { "-colorspace", "cmyk", "-depth", "32", "-define", "quantum:format=floating-point" }),
            "TIFF files of floating-point samples other than RGB or grey are not read" },
    };
    for (const auto& c : cases) {
        img::image<bgra> picture;
        try {
            img::default_readers().read(c.path, picture);
            ADD_FAILURE() << c.path << " was read";
        } catch (const img::unread_variant& error) {
            EXPECT_EQ(std::string(error.what()), c.text + ": " + c.path);
        } catch (const img::io_error& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(picture.data, nullptr);
        // What New Project on the file says.
        EXPECT_EQ(img::unreadable_image_text(img::default_readers(), c.path, "shown"), c.text + ": shown");
        try {
            img::default_readers().readable_info(c.path, "shown");
            ADD_FAILURE() << c.path << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.text + ": shown");
        }
    }
}

// Item 4: the Orientation tag is never applied; 2 to 4 were (3 turned the
// picture over), 5 to 8 were not.
TEST_F(TiffFromOtherPrograms, EveryOrientationShowsThePictureAsStored)
{
    const std::string strips = made("oriented.tif", "base.png", { "-compress", "lzw" });
    const std::string tiles
        = made("oriented_tiles.tif", "base.png", { "-define", "tiff:tile-geometry=64x64" });
    const std::string grey = made("oriented_grey_alpha.tif", "grey_alpha.png", { "-type", "GrayscaleAlpha" });
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const std::string& source : { strips, tiles, grey }) {
            const std::string path = source + "." + std::to_string(orientation) + ".tif";
            std::filesystem::copy_file(source, path);
            other_programs::tiff_tool("tiffset", { "-s", "274", std::to_string(orientation), path });
            expect_stored_colours(path);
        }
    }
}

// Damaged files fail with the reader's usual texts and leave no picture
// behind: cut short, they lose their directory (written after the data);
// LZW tiles overwritten in the second half of the data fail as they are
// decoded.
TEST_F(TiffFromOtherPrograms, DamagedFilesFailWithTheUsualTexts)
{
    const std::string float32 = made(
        "damaged_float.tif", "base.png", { "-depth", "32", "-define", "quantum:format=floating-point" });
    const std::string rgba = made("damaged_rgba.tif", "alpha.png", {});
    for (const std::string& source : { float32, rgba }) {
        const std::string tiles = source + ".tiles.tif";
        other_programs::tiff_tool("tiffcp", { "-t", "-w", "32", "-l", "32", "-c", "lzw", source, tiles });
        const std::vector<unsigned char> bytes = file_bytes(tiles);
        ASSERT_GT(bytes.size(), 8u);
        const std::size_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::size_t(bytes[7]) << 24;
        ASSERT_LT(directory, bytes.size());
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
        std::vector<unsigned char> overwritten = bytes;
        std::fill(overwritten.begin() + directory / 2, overwritten.begin() + directory, 0xFF);
        for (const auto& [name, data, message] :
            { std::tuple { "cut", cut, "Gdiplus::Bitmap reading failure" },
                std::tuple { "overwritten", overwritten, "Gdiplus::Bitmap::LockBits failure" } }) {
            const std::string path = tiles + "." + name + ".tif";
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            img::image<bgra> picture;
            try {
                img::default_readers().read(path, picture);
                ADD_FAILURE() << path << " was read";
            } catch (const img::io_error& error) {
                EXPECT_EQ(error.message(), message) << error.what();
                EXPECT_EQ(error.reason().rfind("TIFF data is damaged", 0), 0u) << error.what();
                EXPECT_EQ(error.subject(), path);
            }
            EXPECT_EQ(picture.data, nullptr);
        }
    }
}

// Tiles running past the right or bottom edge showed
// garbage in the layouts read sample by sample (16-bit grey, grey with
// alpha, palette with alpha), whatever the compression. The pictures are
// 320 x 240 (97 x 61 for the palette) in tiles that do not divide them, as
// libtiff's tiffcp and ImageMagick write them.
TEST_F(TiffFromOtherPrograms, EdgeTilesShowTheirPixelsInEveryLayout)
{
    const std::vector<std::string> palette { "-crop", "97x61+0+0", "+repage", "-colors", "200" };
    const made_picture pictures[] = {
        { "grey16.tif", "base.png", { "-colorspace", "gray", "-depth", "16" }, 1 },
        { "grey_alpha8.tif", "grey_alpha.png", { "-type", "GrayscaleAlpha" }, 0 },
        { "grey_alpha16.tif", "grey_alpha.png", { "-type", "GrayscaleAlpha", "-depth", "16" }, 1 },
        { "palette_alpha.tif", "alpha.png", with(palette, { "-type", "PaletteAlpha" }), 0 },
        { "palette.tif", "base.png", with(palette, { "-type", "Palette" }), 0 },
    };
    for (const auto& p : pictures) {
        const std::string path = made(p.name, p.source, p.options);
        const std::vector<unsigned char> reference = stored(path);
        expect_copies_show(path,
            { { "-t", "-w", "256", "-l", "256", "-c", "lzw" }, { "-t", "-w", "48", "-l", "32", "-c", "zip" },
                { "-t", "-w", "32", "-l", "32", "-c", "packbits" },
                { "-t", "-w", "16", "-l", "48", "-c", "none" } },
            reference, p.tolerance);
        expect_colours(
            made("tiles_" + p.name, p.source, with(p.options, { "-define", "tiff:tile-geometry=256x256" })),
            reference, p.tolerance);
        expect_colours(made("plane_tiles_" + p.name, p.source,
                           with(p.options, { "-interlace", "plane", "-define", "tiff:tile-geometry=48x32" })),
            reference, p.tolerance);
    }
    // JPEG data in edge tiles: grey, and colour as YCbCr.
    for (const auto& [name, options] :
        { std::pair { "jpeg_grey", std::vector<std::string> { "-colorspace", "gray" } },
            std::pair { "jpeg_colour", std::vector<std::string> {} } }) {
        const std::string tiles = file(name + std::string(".tif"));
        other_programs::tiff_tool("tiffcp",
            { "-t", "-w", "48", "-l", "48", "-c", "jpeg",
                made(name + std::string("_source.tif"), "base.png", options), tiles });
        expect_stored_colours(tiles);
    }
}

// Uncompressed tiles whose byte count is not a multiple of 1024
// were refused as damaged.
TEST_F(TiffFromOtherPrograms, UncompressedTilesOfEverySizeAreRead)
{
    for (const std::string side : { "16", "48", "8" }) {
        const std::string geometry = "tiff:tile-geometry=" + side + "x" + side;
        expect_stored_colours(
            made("none_rgb" + side + ".tif", "base.png", { "-compress", "None", "-define", geometry }));
        expect_stored_colours(
            made("none_rgba" + side + ".tif", "alpha.png", { "-compress", "None", "-define", geometry }));
        const std::string grey
            = made("none_grey16_" + side + ".tif", "base.png", { "-colorspace", "gray", "-depth", "16" });
        expect_copies_show(grey, { { "-t", "-w", side, "-l", side, "-c", "none" } }, stored(grey), 1);
    }
}

// Grey with alpha in separate planes showed its grey multiplied
// by alpha, and a min-is-white one as a negative. Compared with
// ImageMagick's reading of the same pixels in one plane (it misreads
// separate planes of grey with alpha, and shows min-is-white grey with
// alpha unturned); alpha shows as stored.
TEST_F(TiffFromOtherPrograms, GreyWithAlphaInSeparatePlanesShowsTheStoredGrey)
{
    for (const std::string depth : { "8", "16" }) {
        const std::string grey = made(
            "grey_alpha_" + depth + ".tif", "grey_alpha.png", { "-type", "GrayscaleAlpha", "-depth", depth });
        const std::vector<unsigned char> reference = stored(grey);
        const std::vector<unsigned char> alpha = stored_alpha(grey);
        std::vector<unsigned char> turned = reference;
        for (unsigned char& level : turned)
            level = static_cast<unsigned char>(255 - level);
        std::vector<std::string> separate { made(grey + ".planes.tif", grey, { "-interlace", "plane" }) };
        if (depth == "8") {
            for (const std::vector<std::string>& options :
                { std::vector<std::string> { "-p", "separate", "-c", "lzw" },
                    std::vector<std::string> { "-p", "separate", "-t", "-w", "48", "-l", "32" } }) {
                separate.push_back(grey + ".copy" + std::to_string(separate.size()) + ".tif");
                std::vector<std::string> arguments = options;
                arguments.insert(arguments.end(), { grey, separate.back() });
                other_programs::tiff_tool("tiffcp", arguments);
            }
        }
        for (const std::string& path : separate) {
            expect_colours(path, reference, 1);
            const img::image<bgra> picture = shown(path);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                    ASSERT_NEAR(bgra(picture.at(x, y)).a, alpha[std::size_t(y) * width + x], 1)
                        << x << "," << y;
            const std::string white = path + ".white.tif";
            std::filesystem::copy_file(path, white);
            other_programs::tiff_tool("tiffset", { "-s", "262", "0", white });
            expect_colours(white, turned, 1);
        }
    }
}

// Signed 16-bit grey was read as unsigned, so negative values
// showed brighter than positive ones; -32768 to 32767 now span black to
// white, as ImageMagick shows them: libtiff's raw2tiff and ImageMagick's own.
TEST_F(TiffFromOtherPrograms, SignedGreySpansBlackToWhite)
{
    std::vector<unsigned char> samples
        = raw_samples("grey16.raw", "gray", { "-colorspace", "gray", "-depth", "16" });
    for (std::size_t i = 1; i < samples.size(); i += 2)
        samples[i] ^= 0x80;
    const std::string path = raw2tiff("signed16.tif", samples, "sshort", "minisblack");
    expect_stored_colours(path, 1);
    expect_copies_show(
        path, { { "-t", "-w", "48", "-l", "48", "-c", "lzw" }, { "-c", "zip" } }, stored(path), 1);
    expect_stored_colours(made("signed16_magick.tif", "base.png",
                              { "-colorspace", "gray", "-depth", "16", "-define", "quantum:format=signed" }),
        1);
}

// Variants ImageMagick reads were refused; they show as it shows
// them, in one plane and in separate planes or tiles.
TEST_F(TiffFromOtherPrograms, VariantsImageMagickReadsShowAsItShowsThem)
{
    const made_picture variants[] = {
        { "cmyk16", "base.png", { "-colorspace", "cmyk", "-depth", "16" }, 1 },
        { "grey32", "base.png", { "-colorspace", "gray", "-depth", "32" }, 1 },
        { "rgb32", "base.png", { "-depth", "32" }, 1 },
        { "rgb1", "base.png", { "-depth", "1" }, 0 },
        { "rgb2", "base.png", { "-depth", "2" }, 0 },
        { "rgb4", "base.png", { "-depth", "4" }, 0 },
        { "rgba1", "alpha.png", { "-depth", "1" }, 0 },
        { "rgba4", "alpha.png", { "-depth", "4" }, 0 },
        { "grey_alpha2", "grey_alpha.png", { "-type", "GrayscaleAlpha", "-depth", "2" }, 0 },
        { "grey_alpha4", "grey_alpha.png", { "-type", "GrayscaleAlpha", "-depth", "4" }, 0 },
        { "rgb12", "base.png", { "-depth", "12" }, 1 },
        { "grey12", "base.png", { "-colorspace", "gray", "-depth", "12" }, 1 },
    };
    for (const auto& v : variants) {
        const std::string path = made(v.name + ".tif", v.source, v.options);
        const std::vector<unsigned char> reference = stored(path);
        expect_colours(path, reference, v.tolerance);
        std::vector<std::string> planes = v.options;
        planes.insert(planes.end(), { "-interlace", "plane" });
        expect_colours(made(v.name + "_planes.tif", v.source, planes), reference, v.tolerance);
        // ImageMagick's own tiles of fewer than 8 or of 12 bits are
        // damaged: libtiff's tiffcp makes them, and big-endian copies.
        expect_copies_show(path, { { "-t", "-w", "48", "-l", "32", "-c", "lzw" }, { "-B", "-c", "zip" } },
            reference, v.tolerance);
    }
    // Floating-point min-is-white, from libtiff's raw2tiff, shows as the
    // same values turned over as min-is-black. (ImageMagick shows it
    // unturned, unlike integer min-is-white.)
    std::vector<unsigned char> samples = raw_samples("float.raw", "gray",
        { "-colorspace", "gray", "-depth", "32", "-define", "quantum:format=floating-point" });
    const std::string black = raw2tiff("float_black.tif", samples, "float", "minisblack");
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
        float value = 0;
        std::memcpy(&value, &samples[i], 4);
        value = 1 - value;
        std::memcpy(&samples[i], &value, 4);
    }
    const std::string white = raw2tiff("float_white.tif", samples, "float", "miniswhite");
    expect_colours(white, stored(black), 1);
    expect_copies_show(white, { { "-t", "-w", "48", "-l", "48", "-c", "lzw" } }, stored(black), 1);
}

} // namespace

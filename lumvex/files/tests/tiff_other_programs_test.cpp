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
        ASSERT_EQ(reference.size(), std::size_t(width) * height * 3);
        img::image<bgra> picture;
        try {
            picture = shown(path);
        } catch (const img::io_error& error) {
            FAIL() << "not read: " << error.what();
        }
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        int worst = 0;
        double squares = 0;
        std::string first;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const bgra p = picture.at(x, y);
                const unsigned char* r = &reference[(std::size_t(y) * width + x) * 3];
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
        const double mse = squares / (double(width) * height * 3);
        const double db = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_LE(worst, tolerance) << first << " (" << db << " dB)";
        EXPECT_GE(db, wrong_db) << first;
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
    auto with = [](std::vector<std::string> options, const std::vector<std::string>& more) {
        options.insert(options.end(), more.begin(), more.end());
        return options;
    };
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
            "TIFF files of floating-point samples other than RGB or min-is-black grey are not read" },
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

} // namespace

// Picture files cut short, as a broken-off copy or download leaves them,
// read through the library's reader list as footage reads them. Data that
// decodes from the top down shows the rows the file still holds and opaque
// black below them (TIFF strips and tiles, JPEG in one scan); the other
// formats are refused with an error naming the file. Never garbage, never
// rows repeated from above.

#include "foundation/files/image_error.h"
#include "lumvex/files/image_codec.h"
#include "lumvex/tests/cache_test_support.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using bgra = img::BGRA<unsigned char>;
using cache_test::scratch_folder;

namespace {

constexpr unsigned width = 200;
constexpr unsigned height = 150;

class CutFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new scratch_folder;
        other_programs::ffmpeg(
            { "-f", "lavfi", "-i", "testsrc2=size=200x150", "-frames:v", "1", file("base.png") });
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static std::string file(const std::string& name) { return folder->file(name); }

    static std::string made(const std::string& name, std::vector<std::string> options)
    {
        options.insert(options.begin(), file("base.png"));
        options.push_back(file(name));
        other_programs::convert(options);
        return file(name);
    }

    // The first `bytes` bytes of the file, as a file of their own.
    static std::string cut(const std::string& path, std::size_t bytes)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> data { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        const std::string out
            = path + ".cut" + std::to_string(bytes) + std::filesystem::path(path).extension().string();
        std::ofstream(out, std::ios::binary)
            .write(data.data(), std::streamsize(std::min(bytes, data.size())));
        return out;
    }

    static img::image<bgra> shown(const std::string& path)
    {
        img::image<bgra> picture;
        img::default_readers().read(path, picture);
        return picture;
    }

    // The cut file shows the whole file's rows down to some row, at most a
    // band of `unit` rows (a strip or row of tiles) of both past it, and
    // opaque black below; returns how many whole rows it shows.
    static unsigned expect_top_then_black(
        const std::string& path, const img::image<bgra>& whole, unsigned unit)
    {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        img::image<bgra> picture;
        try {
            picture = shown(path);
        } catch (const img::io_error& error) {
            ADD_FAILURE() << "not read: " << error.what();
            return 0;
        }
        EXPECT_EQ(picture.width, whole.width);
        EXPECT_EQ(picture.height, whole.height);
        auto same = [&](unsigned x, unsigned y) {
            const bgra p = picture.at(x, y), q = whole.at(x, y);
            return p.b == q.b && p.g == q.g && p.r == q.r && p.a == q.a;
        };
        auto black = [&](unsigned x, unsigned y) {
            const bgra p = picture.at(x, y);
            return p.b == 0 && p.g == 0 && p.r == 0 && p.a == 255;
        };
        unsigned rows = 0;
        while (rows < height && [&] {
            for (unsigned x = 0; x < width; ++x)
                if (!same(x, rows))
                    return false;
            return true;
        }())
            ++rows;
        std::size_t garbage = 0, lit = 0;
        std::string first;
        for (unsigned y = rows; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const bool near = y < rows + unit;
                if (black(x, y) || (near && same(x, y)))
                    continue;
                ++(near ? garbage : lit);
                if (first.empty())
                    first = std::to_string(x) + "," + std::to_string(y);
            }
        EXPECT_EQ(garbage, 0u) << "pixels neither the file's nor black below row " << rows << ", first at "
                               << first;
        EXPECT_EQ(lit, 0u) << "pixels not black more than " << unit << " rows below row " << rows
                           << ", first at " << first;
        return rows;
    }

    // The cut file is refused with an error naming it, and no picture.
    static void expect_refused(const std::string& path)
    {
        img::image<bgra> picture;
        try {
            img::default_readers().read(path, picture);
            ADD_FAILURE() << path << " was read";
        } catch (const img::io_error& error) {
            EXPECT_EQ(error.subject(), path) << error.what();
        }
        EXPECT_EQ(picture.data, nullptr);
    }

    static scratch_folder* folder;
};

scratch_folder* CutFiles::folder = nullptr;

// TIFF files with their directory first (as tifffile and Pillow write them:
// cut short, they keep it) opened with no word and showed garbage or rows
// repeated from above past the cut. Every layout of strips and tiles, every
// compression; the more of the file, the more rows.
TEST_F(CutFiles, TiffShowsTheRowsItHoldsAndBlackBelow)
{
    const std::string rgb = made("rgb.tif", { "-compress", "none" });
    const std::string grey16 = made("grey16.tif", { "-colorspace", "gray", "-depth", "16" });
    const std::string rgba = made("rgba.tif", { "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel" });
    const struct {
        std::string source;
        std::vector<std::string> options;
        unsigned unit;
    } layouts[] = {
        { rgb, { "-r", "1", "-c", "none" }, 1 },
        { rgb, { "-r", "1", "-c", "lzw" }, 1 },
        { rgb, { "-r", "1", "-c", "zip" }, 1 },
        { rgb, { "-r", "1", "-c", "packbits" }, 1 },
        { rgb, { "-r", "16", "-c", "jpeg" }, 16 },
        { rgb, { "-r", "1000", "-c", "none" }, 1 },
        { rgb, { "-t", "-w", "48", "-l", "32", "-c", "none" }, 32 },
        { rgb, { "-t", "-w", "48", "-l", "32", "-c", "lzw" }, 32 },
        { rgb, { "-t", "-w", "32", "-l", "32", "-c", "jpeg" }, 32 },
        { grey16, { "-r", "1", "-c", "zip" }, 1 },
        { grey16, { "-t", "-w", "64", "-l", "64", "-c", "packbits" }, 64 },
        { rgba, { "-p", "separate", "-r", "1", "-c", "none" }, 1 },
        { rgba, { "-p", "separate", "-t", "-w", "32", "-l", "48", "-c", "none" }, 48 },
    };
    // Planes follow one another: cut before the last one (alpha, from 3/4
    // of the data on), no pixel has all its samples, and the file is
    // refused.
    const std::size_t planes_from = std::size(layouts) - 2;
    for (std::size_t i = 0; i < std::size(layouts); ++i) {
        const auto& layout = layouts[i];
        const std::string copy = file("copy" + std::to_string(i) + ".tif");
        std::vector<std::string> arguments = layout.options;
        arguments.insert(arguments.end(), { layout.source, copy });
        other_programs::tiff_tool("tiffcp", arguments);
        const std::string first = file("directory_first" + std::to_string(i) + ".tif");
        other_programs::tiff_with_directory_first(copy, first);
        const img::image<bgra> whole = shown(first);
        const std::size_t size = std::filesystem::file_size(first);
        unsigned rows = 0;
        for (const double part : { 0.4, 0.7, 0.95 }) {
            if (i >= planes_from && part < 0.75) {
                expect_refused(cut(first, std::size_t(size * part)));
                continue;
            }
            const unsigned more
                = expect_top_then_black(cut(first, std::size_t(size * part)), whole, layout.unit);
            EXPECT_GE(more, rows) << first << " cut at " << part;
            rows = more;
        }
        EXPECT_GT(rows, 0u) << first;
    }
    // Ending before the first row's data (the picture is the file's last
    // width x height x 3 bytes), or inside the directory, it is refused.
    const std::string single = file("single_strip.tif");
    other_programs::tiff_tool("tiffcp", { "-r", "1000", "-c", "none", rgb, file("single_copy.tif") });
    other_programs::tiff_with_directory_first(file("single_copy.tif"), single);
    const std::size_t data = std::filesystem::file_size(single) - std::size_t(width) * height * 3;
    expect_refused(cut(single, data + width));
    expect_refused(cut(single, data / 2));
}

// The other formats by the same rule: JPEG in one scan showed the decoder's
// grey below the cut; PNG, GIF, BMP and TGA are refused, naming the file.
TEST_F(CutFiles, EveryFormatShowsTheRowsItHoldsOrIsRefusedByName)
{
    const std::string jpeg = made("picture.jpg", { "-quality", "90" });
    const std::size_t size = std::filesystem::file_size(jpeg);
    unsigned rows = 0;
    for (const double part : { 0.3, 0.6, 0.9 }) {
        const unsigned more = expect_top_then_black(cut(jpeg, std::size_t(size * part)), shown(jpeg), 16);
        EXPECT_GE(more, rows);
        rows = more;
    }
    EXPECT_GT(rows, 0u);
    for (const auto& [name, options] : {
             std::pair { "picture.png", std::vector<std::string> {} },
             std::pair { "interlaced.png", std::vector<std::string> { "-interlace", "PNG" } },
             std::pair { "picture.gif", std::vector<std::string> {} },
             std::pair { "picture.bmp", std::vector<std::string> {} },
             std::pair { "rle.bmp",
                 std::vector<std::string> { "-colors", "200", "-compress", "RLE", "-type", "Palette" } },
             std::pair { "picture.tga", std::vector<std::string> {} },
             std::pair { "rle.tga", std::vector<std::string> { "-compress", "RLE" } },
         }) {
        const std::string path = made(name, options);
        expect_refused(cut(path, std::filesystem::file_size(path) / 2));
    }
}

} // namespace

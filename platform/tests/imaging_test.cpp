/*
 * Round-trips generated pictures through each encoder and the decoder, checking sizes, pixels,
 * alpha reports, row order, pixel-format conversions, working-memory figures and the errors raised
 * for unknown, damaged, cut or unsupported data. The helpers in the first anonymous namespace
 * build BGRA pictures, 1-bit and grey masks, and wrap imaging::save and imaging::decoder over
 * string streams, so a test mostly goes encode, decode, compare bytes. Constructing a decoder
 * reads the header; read then fills target rows whose size must match what the header gave. TIFF
 * tests write files through libtiff into temporary files and read their bytes back, in one case
 * laid out anew by other_programs.
 */
#include "platform/imaging/imaging.h"
#include "platform/tests/other_programs.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace imaging = platform::imaging;

namespace {

// A picture as contiguous BGRA rows with a recognisable pattern.
struct picture {
    // Width in pixels; a BGRA row takes width * 4 bytes.
    std::uint32_t width;
    std::uint32_t height;
    // Always width * height * 4 bytes, zeroed by the constructor; grey8 views reuse only the first
    // quarter of it.
    std::vector<std::uint8_t> bytes;

    picture(std::uint32_t w, std::uint32_t h)
        : width(w)
        , height(h)
        , bytes(std::size_t(w) * h * 4)
    {
    }

    // Describes the bytes as rows for a decoder to fill. The stride is 1 byte per pixel for grey8
    // and 4 otherwise; bottom_up starts at the last row and steps backward, so picture row 0 lands
    // in the last memory row. For 20 x 11 BGRA the stride is 80 and the first row starts at byte
    // 800.
    imaging::pixel_rows rows(
        imaging::pixel_format format = imaging::pixel_format::bgra32, bool bottom_up = false)
    {
        const std::ptrdiff_t stride
            = std::ptrdiff_t(width) * (format == imaging::pixel_format::grey8 ? 1 : 4);
        std::uint8_t* first = bottom_up ? bytes.data() + stride * (height - 1) : bytes.data();
        return { first, bottom_up ? -stride : stride, width, height, format };
    }

    // The same rows as read-only input for an encoder, always top-down.
    imaging::const_pixel_rows view(imaging::pixel_format format)
    {
        const auto r = rows(format);
        return { r.first_row, r.stride, r.width, r.height, r.format };
    }

    // Addresses a pixel as if stored top-down at 4 bytes a pixel, whatever format a view used.
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &bytes[(std::size_t(y) * width + x) * 4]; }
};

// Gives each channel its own ramp so rows and columns differ: blue rises from 0 to 255 across,
// green from 0 to 255 down, red follows x + y and stays below 127, alpha falls by 2 a column. w
// and h must be at least 2, since they divide by w - 1 and h - 1; for w = 37, blue is 127 at x =
// 18 and 255 at x = 36.
picture gradient(std::uint32_t w, std::uint32_t h)
{
    picture p(w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            px[2] = static_cast<std::uint8_t>((x + y) * 127 / (w + h));
            px[3] = static_cast<std::uint8_t>(255 - x * 2);
        }
    }
    return p;
}

// A mask of `w` x `h` pixels, 1-bit rows padded to bytes: a filled disc.
std::vector<std::uint8_t> disc_mask(std::uint32_t w, std::uint32_t h, std::size_t& stride)
{
    // Each row takes whole bytes, so 45 pixels need 6. Bits are set most significant first, and
    // the disc holds the pixels whose squared distance from the centre is below w * w / 9, which
    // is 225 for w = 45.
    stride = (w + 7) / 8;
    std::vector<std::uint8_t> bits(stride * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const int dx = int(x) - int(w / 2), dy = int(y) - int(h / 2);
            if (dx * dx + dy * dy < int(w * w / 9))
                bits[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
    }
    return bits;
}

// Reads the header on construction, then decodes into top-down BGRA rows of the size it reported;
// has_alpha, when given, gets the decoder's report before the read.
picture decode(const std::string& data, bool* has_alpha = nullptr)
{
    std::istringstream in(data);
    imaging::decoder decoder(in);
    picture out(decoder.width(), decoder.height());
    if (has_alpha)
        *has_alpha = decoder.has_alpha();
    decoder.read(out.rows());
    return out;
}

// Returns the whole file the encoder wrote into a string stream.
std::string encode(const imaging::const_pixel_rows& rows, imaging::encoder format,
    imaging::png_compression compression = imaging::png_compression::standard)
{
    std::ostringstream out;
    imaging::save(out, rows, format, compression);
    return out.str();
}

// PNG at the fast setting, whose data the later tests treat as stored deflate blocks.
std::string fast_png(const imaging::const_pixel_rows& rows)
{
    return encode(rows, imaging::encoder::png, imaging::png_compression::fast);
}

// A picture of random bytes, larger than one stored deflate block (64 KiB).
picture noise(std::uint32_t w, std::uint32_t h)
{
    // A fixed seed gives the same bytes on every run; each byte is taken from bit 16 up of the
    // state. At 301 x 203 the picture holds 244,412 bytes, well over one 64 KiB block.
    picture p(w, h);
    unsigned state = 12345;
    for (std::uint8_t& byte : p.bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return p;
}

// Every encoder in the order the loops try them; loops that need exact pixels skip jpeg.
const imaging::encoder all_encoders[] = { imaging::encoder::bmp, imaging::encoder::jpeg,
    imaging::encoder::gif, imaging::encoder::tiff, imaging::encoder::png };

// Largest difference of the colour channels of two pictures.
int colour_error(picture& a, picture& b)
{
    // Runs over a's size, so b must be at least as large; byte 3, alpha, is not compared.
    int worst = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
    return worst;
}

} // namespace

TEST(Imaging, EncodersAreFoundByTheirMimeTypes)
{
    EXPECT_EQ(imaging::find_encoder("image/png"), imaging::encoder::png);
    EXPECT_EQ(imaging::find_encoder("image/jpeg"), imaging::encoder::jpeg);
    EXPECT_EQ(imaging::find_encoder("image/bmp"), imaging::encoder::bmp);
    EXPECT_EQ(imaging::find_encoder("image/gif"), imaging::encoder::gif);
    EXPECT_EQ(imaging::find_encoder("image/tiff"), imaging::encoder::tiff);
    // A type with no encoder gives an empty result.
    EXPECT_FALSE(imaging::find_encoder("image/x-tga"));
    // Matching is case-sensitive: the upper-case name is not found.
    EXPECT_FALSE(imaging::find_encoder("IMAGE/PNG"));
}

TEST(Imaging, ColourPicturesSurviveEveryFormat)
{
    picture source = gradient(37, 23);
    for (imaging::encoder format : all_encoders) {
        // Prints the encoder's number with any failure inside this pass of the loop.
        SCOPED_TRACE(static_cast<int>(format));
        // bgrx32 tells the encoder to ignore byte 3, so the alpha read back must be 255 whatever
        // the source held.
        picture back = decode(encode(source.view(imaging::pixel_format::bgrx32), format));
        ASSERT_EQ(back.width, 37u);
        ASSERT_EQ(back.height, 23u);
        // JPEG may change colours by up to 24 levels and GIF by up to 26; every other format must
        // match exactly.
        const int bound = format == imaging::encoder::jpeg ? 24 : format == imaging::encoder::gif ? 26 : 0;
        EXPECT_LE(colour_error(source, back), bound);
        EXPECT_EQ(back.at(5, 5)[3], 255);
    }
}

TEST(Imaging, AlphaSurvivesPngTiffAndBmp)
{
    picture source = gradient(16, 9);
    for (imaging::encoder format : { imaging::encoder::png, imaging::encoder::tiff, imaging::encoder::bmp }) {
        bool has_alpha = false;
        picture back = decode(encode(source.view(imaging::pixel_format::bgra32), format), &has_alpha);
        // TIFF keeps colours and alpha exactly (unassociated alpha is read
        // as stored). A 32-bit BMP keeps the bytes, but its pixels carry no
        // alpha.
        for (std::size_t i = 0; i < back.bytes.size(); ++i) {
            // In BMP, bytes 3, 7, 11 and so on are alpha and come back as 255; every other byte
            // must equal the source.
            const int expected = format == imaging::encoder::bmp && i % 4 == 3 ? 255 : source.bytes[i];
            ASSERT_EQ(back.bytes[i], expected) << static_cast<int>(format) << " byte " << i;
        }
        // PNG and TIFF report alpha, BMP does not.
        EXPECT_EQ(has_alpha, format != imaging::encoder::bmp);
    }
    // Starts true, so the check proves that reading the JPEG header cleared it.
    bool has_alpha = true;
    decode(encode(source.view(imaging::pixel_format::bgra32), imaging::encoder::jpeg), &has_alpha);
    EXPECT_FALSE(has_alpha);
}

TEST(Imaging, MasksAndGreyPicturesSurviveEveryLosslessFormat)
{
    std::size_t stride = 0;
    std::vector<std::uint8_t> bits = disc_mask(45, 31, stride);
    // Rows 6 bytes apart for 45 pixels, as disc_mask laid them out.
    const imaging::const_pixel_rows mask { bits.data(), std::ptrdiff_t(stride), 45, 31,
        imaging::pixel_format::indexed1 };
    for (imaging::encoder format : all_encoders) {
        if (format == imaging::encoder::jpeg)
            continue;
        // 1-bit pixels read into BGRA come out with blue 0 or 255.
        picture back = decode(encode(mask, format));
        for (std::uint32_t y = 0; y < 31; ++y)
            for (std::uint32_t x = 0; x < 45; ++x) {
                const bool set = bits[y * stride + x / 8] & (0x80 >> (x & 7));
                ASSERT_EQ(back.at(x, y)[0], set ? 255 : 0)
                    << static_cast<int>(format) << " " << x << "," << y;
            }
    }
    std::vector<std::uint8_t> grey(45 * 31);
    // i * 7 wraps modulo 256, so every level occurs; i = 37 gives 3.
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(i * 7);
    // One byte a pixel, rows 45 bytes apart.
    const imaging::const_pixel_rows levels { grey.data(), 45, 45, 31, imaging::pixel_format::grey8 };
    for (imaging::encoder format : all_encoders) {
        if (format == imaging::encoder::jpeg)
            continue;
        std::istringstream in(encode(levels, format));
        imaging::decoder decoder(in);
        std::vector<std::uint8_t> back(45 * 31);
        // Reads into grey8 rows of the same shape, so the levels must come back byte for byte.
        decoder.read({ back.data(), 45, 45, 31, imaging::pixel_format::grey8 });
        EXPECT_EQ(back, grey) << static_cast<int>(format);
    }
}

TEST(Imaging, FastPngKeepsEveryPixelOfEveryPixelFormat)
{
    picture source = noise(301, 203);
    bool has_alpha = false;
    // All 4 bytes of every noise pixel, alpha included, must come back.
    picture back = decode(fast_png(source.view(imaging::pixel_format::bgra32)), &has_alpha);
    EXPECT_TRUE(has_alpha);
    EXPECT_EQ(back.bytes, source.bytes);

    // With bgrx32 the file reports no alpha: colours stay exact, and alpha reads as 255, checked
    // at the last pixel.
    back = decode(fast_png(source.view(imaging::pixel_format::bgrx32)), &has_alpha);
    EXPECT_FALSE(has_alpha);
    EXPECT_EQ(colour_error(back, source), 0);
    EXPECT_EQ(back.at(300, 202)[3], 255);

    // The same bytes read as grey rows, and as 1-bit rows of 1204 pixels.
    const imaging::const_pixel_rows levels { source.bytes.data(), 301 * 4, 301 * 4, 203,
        imaging::pixel_format::grey8 };
    // Grey rows of 1204 bytes must decode to the noise bytes unchanged.
    std::istringstream in(fast_png(levels));
    imaging::decoder decoder(in);
    std::vector<std::uint8_t> grey(source.bytes.size());
    decoder.read({ grey.data(), 301 * 4, 301 * 4, 203, imaging::pixel_format::grey8 });
    EXPECT_EQ(grey, source.bytes);

    // The same buffer as 1-bit rows: 1204 bytes hold 9632 pixels, so the decoded mask is a 9632 x
    // 203 BGRA picture.
    const imaging::const_pixel_rows bits { source.bytes.data(), 301 * 4, 301 * 4 * 8, 203,
        imaging::pixel_format::indexed1 };
    picture mask = decode(fast_png(bits));
    for (std::uint32_t y = 0; y < 203; ++y)
        for (std::uint32_t x = 0; x < 301 * 4 * 8; ++x) {
            // Bit x of row y, most significant first, as in disc_mask.
            const bool set = source.bytes[y * 301 * 4 + x / 8] & (0x80 >> (x & 7));
            ASSERT_EQ(mask.at(x, y)[0], set ? 255 : 0) << x << "," << y;
        }
}

// An 8-bit mask of a disc whose edge fades over a few pixels, as smoothed
// masks look: one byte per pixel.
std::vector<std::uint8_t> soft_disc(std::uint32_t w, std::uint32_t h)
{
    // One byte per pixel, rows w bytes long.
    std::vector<std::uint8_t> levels(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double dx = double(x) - w / 2.0, dy = double(y) - h / 2.0;
            // Level 127.5 on the circle of radius h / 3, falling by 40 a pixel outward and rising
            // inward; for h = 300 a pixel 101 from the centre gets 87.5. Past about 3.2 pixels on
            // either side the clamp gives 0 or 255.
            const double level = 127.5 - (std::sqrt(dx * dx + dy * dy) - h / 3.0) * 40;
            // The cast drops the fraction, so 87.5 is stored as 87.
            levels[std::size_t(y) * w + x] = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
        }
    return levels;
}

TEST(Imaging, QuickReadPngKeepsEveryPixelAndStaysSmallForSmoothMasks)
{
    const auto quick = imaging::png_compression::quick_read;
    picture source = noise(131, 77);
    // Noise round-trips exactly with alpha and colour-exact without it at the quick_read setting.
    EXPECT_EQ(decode(encode(source.view(imaging::pixel_format::bgra32), imaging::encoder::png, quick)).bytes,
        source.bytes);
    picture colour = decode(encode(source.view(imaging::pixel_format::bgrx32), imaging::encoder::png, quick));
    EXPECT_EQ(colour_error(colour, source), 0);
    std::size_t stride = 0;
    const std::vector<std::uint8_t> bits = disc_mask(45, 31, stride);
    // The 1-bit disc must come back as blue 0 or 255 for every pixel.
    const picture mask
        = decode(encode({ bits.data(), std::ptrdiff_t(stride), 45, 31, imaging::pixel_format::indexed1 },
            imaging::encoder::png, quick));
    for (std::uint32_t y = 0; y < 31; ++y)
        for (std::uint32_t x = 0; x < 45; ++x)
            ASSERT_EQ(mask.bytes[(y * 45 + x) * 4], (bits[y * stride + x / 8] & (0x80 >> (x & 7))) ? 255 : 0);

    // A smooth mask read as grey rows: the same levels as from a standard
    // file, from a file a small part of the raw size.
    const std::vector<std::uint8_t> disc = soft_disc(400, 300);
    const imaging::const_pixel_rows levels { disc.data(), 400, 400, 300, imaging::pixel_format::grey8 };
    const std::string quick_file = encode(levels, imaging::encoder::png, quick);
    const std::string standard_file = encode(levels, imaging::encoder::png);
    // Under 6000 bytes for the 120,000-byte mask.
    EXPECT_LT(quick_file.size(), disc.size() / 20);
    std::vector<std::uint8_t> grey(disc.size());
    // The quick_read file and the standard one must both decode to the same levels.
    for (const std::string* file : { &quick_file, &standard_file }) {
        std::istringstream in(*file);
        imaging::decoder decoder(in);
        decoder.read({ grey.data(), 400, 400, 300, imaging::pixel_format::grey8 });
        EXPECT_EQ(grey, disc);
    }

    // One bit flipped in the middle: construction below must still succeed and only read may
    // throw.
    std::string damaged = quick_file;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    std::istringstream in(damaged);
    imaging::decoder decoder(in);
    EXPECT_THROW(
        decoder.read({ grey.data(), 400, 400, 300, imaging::pixel_format::grey8 }), imaging::codec_error);
}

TEST(Imaging, DamageInsideAFastPngIsNoticed)
{
    // Stored deflate blocks have no structure that a changed byte breaks:
    // only the checksums can tell.
    picture source = gradient(64, 64);
    // 64 x 64 without alpha.
    std::string data = fast_png(source.view(imaging::pixel_format::bgrx32));
    // The header stays intact, so the decoder is built and only read must notice the change.
    data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x10);
    std::istringstream in(data);
    imaging::decoder decoder(in);
    picture out(64, 64);
    EXPECT_THROW(decoder.read(out.rows()), imaging::codec_error);
}

TEST(Imaging, BottomUpTargetsGetTheSamePicture)
{
    picture source = gradient(20, 11);
    for (imaging::encoder format : all_encoders) {
        // Each format in turn, with alpha.
        const std::string data = encode(source.view(imaging::pixel_format::bgra32), format);
        picture top = decode(data);
        std::istringstream in(data);
        imaging::decoder decoder(in);
        picture bottom(20, 11);
        // The same data read into a bottom-up target.
        decoder.read(bottom.rows(imaging::pixel_format::bgra32, true));
        // 80 bytes is one whole row of 20 pixels; picture row y of the top-down read must equal
        // memory row 10 - y of the bottom-up one.
        for (std::uint32_t y = 0; y < 11; ++y)
            EXPECT_EQ(0, std::memcmp(top.at(0, y), bottom.at(0, 10 - y), 80)) << static_cast<int>(format);
    }
}

TEST(Imaging, GreyTargetsTakeTheBlueComponent)
{
    picture source = gradient(12, 7);
    std::istringstream in(encode(source.view(imaging::pixel_format::bgra32), imaging::encoder::png));
    imaging::decoder decoder(in);
    std::vector<std::uint8_t> grey(12 * 7);
    // A colour PNG into grey8 rows: each level must equal byte 0, the blue channel of the BGRA
    // source, not a mix of channels.
    decoder.read({ grey.data(), 12, 12, 7, imaging::pixel_format::grey8 });
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 12; ++x)
            ASSERT_EQ(grey[y * 12 + x], source.at(x, y)[0]);
}

TEST(Imaging, DecodersReportTheMemoryTheirReadTakesBesideTheTarget)
{
    using imaging::pixel_format;
    picture source = gradient(40, 30);
    // Only the header is read; working_bytes gives the memory a read into rows of that format
    // needs beside the target.
    auto working = [](const std::string& data, pixel_format format) {
        std::istringstream in(data);
        return imaging::decoder(in).working_bytes(format);
    };
    // Colour PNG into grey rows goes through one row of colour.
    const std::string png = encode(source.view(pixel_format::bgra32), imaging::encoder::png);
    EXPECT_EQ(working(png, pixel_format::bgra32), 0u);
    // One BGRA row of 40 pixels, 160 bytes.
    EXPECT_EQ(working(png, pixel_format::grey8), 40u * 4);
    const std::string jpeg = encode(source.view(pixel_format::bgrx32), imaging::encoder::jpeg);
    EXPECT_EQ(working(jpeg, pixel_format::bgra32), 0u);
    // TIFF samples: a strip buffer and rows of levels, for either rows.
    const std::string tiff = encode(source.view(pixel_format::bgra32), imaging::encoder::tiff);
    // At least the whole 40 x 30 x 4 strip, and the same figure for grey rows.
    EXPECT_GE(working(tiff, pixel_format::bgra32), 40u * 30 * 4);
    EXPECT_EQ(working(tiff, pixel_format::grey8), working(tiff, pixel_format::bgra32));

    // Corpus files are found through the TAVELO_SOURCE_DIR macro; a file that cannot be opened
    // yields an empty string.
    const std::string corpus = TAVELO_SOURCE_DIR "/foundation/files/tests/corpus/gdiplus_decode/";
    auto file = [&](const char* name) {
        std::ifstream in(corpus + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Progressive data: 64 two-byte coefficients per 8 x 8 block of each of
    // the three components.
    EXPECT_EQ(
        working(file("progressive_arithmetic_12000.jpg"), pixel_format::bgra32), 3ull * 1500 * 1500 * 128);
    // For the progressive file above: 1500 blocks a side gives 3 * 1500 * 1500 * 128 = 864,000,000
    // bytes. Sequential arithmetic data needs no such store and reports 0.
    EXPECT_EQ(working(file("sequential_arithmetic_16384.jpg"), pixel_format::bgra32), 0u);
    // One LZW strip of 16000 rows of 16000 grey bytes.
    EXPECT_GE(working(file("one_strip_lzw_16000.tif"), pixel_format::bgra32), 16000ull * 16000);
}

TEST(Imaging, DataOfNoKnownFormatIsRefused)
{
    // Each input stops within a few bytes, so the constructor must throw before any read; the
    // failure message prints the size to tell the cases apart.
    for (const std::string& data : { std::string(), std::string("hello world"),
             std::string("\x89PNG\r\n\x1a\n", 8), std::string("BM\x10\0\0\0", 6), std::string("GIF89a"),
             std::string("II*\0\x08\0\0\0", 8), std::string("\xff\xd8\xff\xe0", 4) }) {
        std::istringstream in(data);
        EXPECT_THROW(imaging::decoder decoder(in), imaging::codec_error) << data.size();
    }
}

TEST(Imaging, DamagedPixelDataFailsWhenRead)
{
    picture source = gradient(64, 64);
    for (imaging::encoder format : { imaging::encoder::png, imaging::encoder::gif, imaging::encoder::bmp }) {
        std::string data = encode(source.view(imaging::pixel_format::bgrx32), format);
        // Halving keeps the header, so the decoder is built, and read must throw when the pixel
        // data runs out.
        data.resize(data.size() / 2);
        std::istringstream in(data);
        imaging::decoder decoder(in);
        picture out(64, 64);
        EXPECT_THROW(decoder.read(out.rows()), imaging::codec_error) << static_cast<int>(format);
    }
}

TEST(Imaging, TargetsOfAnotherSizeAreRefused)
{
    picture source = gradient(8, 8);
    std::istringstream in(encode(source.view(imaging::pixel_format::bgra32), imaging::encoder::png));
    imaging::decoder decoder(in);
    // 4 x 8 against an 8 x 8 file: the width mismatch is refused, not cropped.
    picture small(4, 8);
    EXPECT_THROW(decoder.read(small.rows()), imaging::codec_error);
}

TEST(Imaging, StreamPositionIsWhereTheDataStarts)
{
    picture source = gradient(9, 5);
    std::istringstream in(
        "prefix" + encode(source.view(imaging::pixel_format::bgrx32), imaging::encoder::tiff));
    // Skips the 6 prefix bytes; the decoder must read the TIFF, offsets included, from this
    // position rather than from the stream's start.
    in.seekg(6);
    imaging::decoder decoder(in);
    picture back(9, 5);
    decoder.read(back.rows());
    EXPECT_EQ(colour_error(back, source), 0);
}

namespace {

// The bytes of a TIFF file the library writes through `write`; with
// `directory_first`, laid out anew with its directory before the data.
template <class Write> std::string written_tiff(Write write, bool directory_first = false)
{
    // mkstemp makes a unique empty file and rewrites the XXXXXX in name; the descriptor is closed
    // at once so libtiff can open the file by name.
    char name[] = "/tmp/imaging_test_tiff_XXXXXX";
    const int fd = ::mkstemp(name);
    // EXPECT rather than ASSERT, since this helper returns a value; if the open fails, write is
    // skipped and the empty file's bytes are returned.
    EXPECT_GE(fd, 0);
    ::close(fd);
    TIFF* tiff = TIFFOpen(name, "w");
    EXPECT_NE(tiff, nullptr);
    if (tiff != nullptr) {
        write(tiff);
        TIFFClose(tiff);
    }
    std::string path = name;
    if (directory_first) {
        // Writes the reshaped copy beside the original, which is then removed.
        other_programs::tiff_with_directory_first(name, path + ".first");
        ::unlink(name);
        path += ".first";
    }
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return data;
}

// A one-row TIFF of `count` floating-point samples of `bits` bits, one a
// pixel (`photometric` grey by default), written by the library, as the
// file's bytes.
std::string float_row_tiff(const void* samples, std::uint32_t count, std::uint16_t bits,
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK)
{
    return written_tiff([&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, count);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
        // count * bits / 8 bytes are copied into a buffer TIFFWriteScanline may write to: 2
        // samples of 24 bits take the 6 bytes of triples.
        std::vector<std::uint8_t> row(static_cast<const std::uint8_t*>(samples),
            static_cast<const std::uint8_t*>(samples) + std::size_t(count) * bits / 8);
        // One row a strip, so row 0 is the whole picture; 1 means the row was written.
        EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), 0, 0), 1);
    });
}

template <class Sample> std::string float_row_tiff(const std::vector<Sample>& samples)
{
    // Bits come from the element size: float gives 32, std::uint16_t gives 16, used here for half
    // floats.
    return float_row_tiff(samples.data(), std::uint32_t(samples.size()), std::uint16_t(sizeof(Sample) * 8));
}

std::vector<int> grey_levels(const std::string& data)
{
    // Only row 0 is read, one level per pixel from byte 0.
    const picture back = decode(data);
    std::vector<int> levels;
    for (std::uint32_t x = 0; x < back.width; ++x)
        levels.push_back(back.bytes[x * 4]);
    return levels;
}

} // namespace

// Floating-point samples: 0 to 1 span the levels as ImageMagick shows them
// (to 16 bits rounded, then to 8 by dropping the remainder); values outside,
// infinities and NaN are clamped, NaN to 0.
TEST(Imaging, FloatingPointTiffSamplesAreClampedToTheLevels)
{
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    // Each sample maps to the level at the same place in the expected list: NaN and negative
    // infinity give 0, infinity and 2 give 255.
    EXPECT_EQ(grey_levels(float_row_tiff(std::vector<float> {
                  -1.0f, 0.0f, 0.5f / 255, 1.0f / 255, 0.5f, 254.5f / 255, 1.0f, 2.0f, nan, inf, -inf })),
        (std::vector<int> { 0, 0, 0, 1, 127, 254, 255, 255, 0, 255, 0 }));
    // Half floats: -1, 0, the least subnormal, 0.5, 1, 2, infinities, NaN.
    EXPECT_EQ(grey_levels(float_row_tiff(std::vector<std::uint16_t> {
                  0xBC00, 0x0000, 0x0001, 0x3800, 0x3C00, 0x4000, 0x7C00, 0xFC00, 0x7E00, 0x1C04 })),
        (std::vector<int> { 0, 0, 0, 127, 255, 255, 255, 0, 0, 1 }));
}

// Floating-point samples that are not read are refused from the header,
// saying which.
TEST(Imaging, UnreadFloatingPointTiffVariantsAreRefusedByName)
{
    // Zeroed samples suffice, since refusal comes from the header: 6 bytes are two 24-bit samples,
    // and two floats serve the separated case.
    const std::uint8_t triples[6] = {};
    const float singles[2] = {};
    const struct {
        std::string data;
        std::string text;
    } cases[] = {
        { float_row_tiff(triples, 2, 24), "TIFF files of 24-bit floating-point samples are not read" },
        { float_row_tiff(singles, 2, 32, PHOTOMETRIC_SEPARATED),
            "TIFF files of floating-point samples other than RGB or grey are not read" },
    };
    for (const auto& c : cases) {
        std::istringstream in(c.data);
        try {
            // The constructor must throw unread_variant with exactly this text; reaching the next
            // line fails the case, and any other exception type fails the test.
            imaging::decoder decoder(in);
            ADD_FAILURE() << c.text;
        } catch (const imaging::unread_variant& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

// An Orientation tag other than 1 leaves the picture as stored.
TEST(Imaging, TiffOrientationIsNotApplied)
{
    picture source = gradient(13, 7);
    const std::string data = encode(source.view(imaging::pixel_format::bgrx32), imaging::encoder::tiff);
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        char name[] = "/tmp/imaging_test_orientation_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // Copies the encoded file to disk so libtiff can edit it in place.
        std::ofstream(name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
        TIFF* tiff = TIFFOpen(name, "r+");
        ASSERT_NE(tiff, nullptr);
        // Sets the tag in the first directory and writes that directory anew.
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
        TIFFRewriteDirectory(tiff);
        TIFFClose(tiff);
        std::ifstream in(name, std::ios::binary);
        const std::string tagged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ::unlink(name);
        picture back = decode(tagged);
        // Every value from 1 to 8 must still decode exactly as stored.
        EXPECT_EQ(colour_error(back, source), 0) << orientation;
        std::istringstream bottom_in(tagged);
        imaging::decoder decoder(bottom_in);
        picture bottom(13, 7);
        decoder.read(bottom.rows(imaging::pixel_format::bgra32, true));
        // A bottom-up read must only reverse the row order, whatever the tag says.
        for (std::uint32_t y = 0; y < 7; ++y)
            EXPECT_EQ(0, std::memcmp(back.at(0, y), bottom.at(0, 6 - y), 13 * 4)) << orientation;
    }
}

// Colours the TIFF library converts itself (here CIELab, one strip of three
// rows after another) read the same into colour rows either way up and into
// grey rows; cut short, the strips the file still holds show, and black
// below them.
TEST(Imaging, ConvertedTiffColoursReadIntoEveryTargetAndShowWhatACutFileHolds)
{
    // Four strips of three rows, each 20 * 3 * 3 = 180 bytes.
    const std::uint32_t w = 20, h = 12;
    // directory_first puts the directory ahead of the strips, so cutting bytes off the file's end
    // removes only strip data.
    const std::string data = written_tiff(
        [&](TIFF* tiff) {
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3u);
            for (std::uint32_t y = 0; y < h; ++y) {
                std::vector<std::uint8_t> row(w * 3);
                for (std::uint32_t x = 0; x < w; ++x) {
                    row[x * 3] = static_cast<std::uint8_t>(x * 12 + y);
                    row[x * 3 + 1] = static_cast<std::uint8_t>(y * 5);
                    row[x * 3 + 2] = static_cast<std::uint8_t>(x);
                }
                EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
            }
        },
        true);
    const picture whole = decode(data);
    std::istringstream bottom_in(data);
    imaging::decoder bottom_decoder(bottom_in);
    picture bottom(w, h);
    bottom_decoder.read(bottom.rows(imaging::pixel_format::bgra32, true));
    std::istringstream grey_in(data);
    imaging::decoder grey_decoder(grey_in);
    std::vector<std::uint8_t> grey(w * h);
    // Grey rows w bytes apart.
    grey_decoder.read({ grey.data(), std::ptrdiff_t(w), w, h, imaging::pixel_format::grey8 });
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &whole.bytes[(std::size_t(y) * w + x) * 4];
            EXPECT_EQ(0, std::memcmp(p, &bottom.bytes[(std::size_t(h - 1 - y) * w + x) * 4], 4))
                << x << "," << y;
            // Each grey level must equal the blue byte of the colour read.
            EXPECT_EQ(grey[y * w + x], p[0]) << x << "," << y;
        }
    // Two strips and a half are cut off: the first shows, the half one is
    // black like the rest.
    const picture cut = decode(data.substr(0, data.size() - w * 3 * 3 * 5 / 2));
    // Cutting w * 3 * 3 * 5 / 2 = 450 bytes, two and a half strips, leaves strip 1 whole and strip
    // 2 half: only rows 0 to 2 match, the rest are opaque black.
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t black[4] = { 0, 0, 0, 255 };
        for (std::uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(0,
                std::memcmp(&cut.bytes[(std::size_t(y) * w + x) * 4],
                    y < 3 ? &whole.bytes[(std::size_t(y) * w + x) * 4] : black, 4))
                << x << "," << y;
    }
}

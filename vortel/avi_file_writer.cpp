/*
 * Writes frames through a coder's video compressor into an AVI file. The constructor first checks
 * the rate and size, then picks 24- or 32-bit input. Before the file is opened, it asks the
 * compressor for the rate, the output format and the largest sample. Only then does it create the
 * stream, store the format and begin compression, and any failure after the file opens discards
 * the file. write compresses each frame straight from its rows into one buffer of the compressor's
 * largest sample size, then appends the sample with the compressor's flags. finish ends
 * compression and closes the file; discard ends compression and drops the file; the destructor
 * goes through discard.
 */
#include "vortel/avi_file_writer.h"

#include "lumvex/avi/avi_file.h"
#include "platform/video/video_compressor.h"
#include "vortel/avi_coder.h"

#include <cstring>
#include <string>
#include <system_error>

namespace img::avi {

namespace {

// Larger frames are refused before anything is made.
constexpr std::uint32_t max_side = 32768;
// Output formats and samples beyond these are compressor faults.
constexpr std::size_t max_format_size = 1 << 20;
// A max_size above this makes the constructor throw begin_error.
constexpr std::size_t max_sample_size = 0x7FFFFFF0u;

// A failure of the file: the text, the system's reason and the file.
exception file_error(const char* text, int error, const std::string& path)
{
    // For example "AVI file open error: " followed by the system's message for the error number,
    // ": " and the path.
    return exception(std::string(text) + ": " + std::system_category().message(error) + ": " + path);
}

// A compressor that will not begin: the text and the compressor's reason,
// when it gives one.
exception begin_error(const platform::video_compressor& compressor)
{
    const std::string text = "video compression begin error";
    const std::string& reason = compressor.refusal();
    // With no reason the message is the bare text; otherwise the reason follows after ": ", which
    // the tests match exactly.
    return exception(reason.empty() ? text : text + ": " + reason);
}

} // namespace

file_writer::file_writer(coder& coder, const std::string& path, std::uint32_t width, std::uint32_t height,
    std::uint32_t rate_numerator, std::uint32_t rate_denominator, bool alpha)
    : m_coder(coder)
    , m_path(path)
    , m_width(width)
    , m_height(height)
{
    // These checks come before the compressor or the file is touched, so a bad rate or size leaves
    // no file.
    if (rate_numerator == 0 || rate_denominator == 0)
        throw exception("invalid AVI frame rate");
    if (width == 0 || height == 0 || width > max_side || height > max_side)
        throw exception("invalid AVI frame size");
    if (!coder.is_open())
        throw exception("error opening video compressor");
    const coder_info& info = *coder.info();
    // Alpha asks for 32 bits, but the compressor's abilities override it. No alpha with no 24-bit
    // input gives 32 bits; alpha with no 32-bit input gives 24. With alpha false, the second check
    // never applies.
    m_use_32 = alpha;
    if (!alpha && !info.accepts_24)
        m_use_32 = true;
    if (alpha && !info.accepts_32)
        m_use_32 = false;

    platform::BITMAPINFOHEADER input;
    // 40 is the bitmap header's core size. A positive biHeight states bottom-up rows.
    input.biSize = 40;
    input.biWidth = std::int32_t(width);
    input.biHeight = std::int32_t(height);
    input.biPlanes = 1;
    input.biBitCount = m_use_32 ? 32 : 24;
    input.biCompression = platform::BI_RGB;

    platform::video_compressor& compressor = coder.compressor();
    // The stream's rate first: codecs whose samples carry their own timing
    // state it there.
    if (compressor.frames_info(rate_numerator, rate_denominator) != platform::ICERR_OK
        || compressor.output_format(input, m_output_format) != platform::ICERR_OK
        || m_output_format.size() < 40 || m_output_format.size() > max_format_size)
        throw begin_error(compressor);
    // The same size sizes the output buffer and becomes the stream's suggested buffer size.
    const std::size_t max_size = compressor.max_size(input);
    if (max_size == 0 || max_size > max_sample_size)
        throw begin_error(compressor);
    m_output.resize(max_size);

    // The file is opened only after every compressor check, so a compressor that refuses leaves
    // nothing on disc.
    if (const int error = m_file.open(path))
        throw file_error("AVI file open error", error, path);
    try {
        platform::AVISTREAMINFO stream;
        stream.fccType = platform::streamtypeVIDEO;
        stream.fccHandler = info.handler();
        stream.dwScale = rate_denominator;
        stream.dwRate = rate_numerator;
        stream.dwSuggestedBufferSize = std::uint32_t(max_size);
        if (m_file.create_stream(stream, std::int32_t(width), std::int32_t(height)) != 0)
            throw exception("AVI stream in file create error");
        if (const int error = m_file.set_format(m_output_format))
            throw file_error("AVI stream set format error", error, path);
        // Compression begins last; m_begun turns true only after it succeeds, so end_compression
        // calls end only on a begun compressor.
        if (compressor.begin(input, m_output_format) != platform::ICERR_OK)
            throw begin_error(compressor);
        m_begun = true;
    } catch (...) {
        // Rethrows the original exception after dropping the half-made file.
        m_file.discard();
        throw;
    }
}

file_writer::~file_writer()
{
    discard();
}

void file_writer::end_compression() noexcept
{
    // m_begun is cleared unconditionally, so finish, discard and the destructor may all run
    // without ending compression twice.
    if (m_begun)
        m_coder.compressor().end();
    m_begun = false;
}

void file_writer::finish()
{
    // Compression ends before the close, so it is already ended even when the close throws.
    end_compression();
    if (const int error = m_file.close())
        throw file_error("AVI file close error", error, m_path);
}

void file_writer::discard() noexcept
{
    end_compression();
    m_file.discard();
}

void file_writer::write(const image<BGRA<unsigned char>>& frame)
{
    // The rows check keeps frame.rows[0] and the compressor's row reads within the frame. m_frames
    // counts frames written, so it names the failing frame, e.g. "frame 2 is 16 x 9 pixels, the
    // stream 16 x 8".
    if (frame.width != m_width || frame.height != m_height || frame.rows.size() < m_height)
        throw exception("frame size differs from AVI stream size: frame " + std::to_string(m_frames) + " is "
            + std::to_string(frame.width) + " x " + std::to_string(frame.height) + " pixels, the stream "
            + std::to_string(m_width) + " x " + std::to_string(m_height));
    // A finished or discarded file takes no more frames.
    if (!m_file.is_open())
        throw exception("AVI stream write error");
    // The compressor takes the rows where they are: a frame in any row order
    // or alignment reaches it without a copy.
    const std::ptrdiff_t step = frame.top_down ? std::ptrdiff_t(frame.stride) : -std::ptrdiff_t(frame.stride);
    std::size_t size = 0;
    std::uint32_t flags = 0;
    // 32 bits per source pixel, whatever input depth the compressor was begun with.
    if (m_coder.compressor().compress_rows(
            frame.rows[0], step, 32, m_output.data(), m_output.size(), size, flags)
            != platform::ICERR_OK
        || size > m_output.size())
        throw exception("video compression error");
    // flags from the compressor go with the sample into the file.
    if (const int error = m_file.write(m_output.data(), std::uint32_t(size), flags))
        throw file_error("AVI stream write error", error, m_path);
    // Counted only after the sample is in the file.
    ++m_frames;
}

} // namespace img::avi

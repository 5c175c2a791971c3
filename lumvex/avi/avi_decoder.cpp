#include "lumvex/avi/avi_decoder.h"

#include "foundation/files/image_error.h"
#include "foundation/files/size_check.h"
#include "lumvex/cache/frame_memory.h"
#include "platform/video/avi_file.h"
#include "platform/video/frame_table.h"
#include "platform/video/picture_order.h"
#include "platform/video/video_decompressor.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace img::avi {

namespace {

// How many frames from the start are tried for one the codec library
// decodes before a stream is refused.
constexpr int probe_reach = 64;

std::string quoted_fourcc(platform::FOURCC code)
{
    return '"' + platform::fourcc_text(code) + '"';
}

// The frame size as the stream states it, checked against the limits of
// any picture read.
void check_frame_size(std::uint64_t width, std::uint64_t height, const std::string& path)
{
    try {
        img::check_image_size(width, height, img::stored_pixels {}, 0, "bad frame size of AVI stream", path);
    } catch (const img::io_error& e) {
        throw exception(e.what());
    }
}

} // namespace

decoder::decoder(file& f, int start, lumvex::frame_memory* memory)
    : m_file(f)
    , m_memory(memory)
{
    const platform::avi_file& stream = f.stream();
    m_key_start = m_file.key_frame_before(start);
    m_position = m_key_start;
    m_next_key = m_file.key_frame_from(start + 1);
    m_start_picture = m_file.restart_picture(m_key_start);
    m_next_out = m_start_picture;
    m_next_sample = m_file.sample_of_picture(m_next_out);

    const platform::AVISTREAMINFO& info = stream.stream_info();
    m_rate = info.dwRate;
    m_scale = info.dwScale;
    if (stream.format().empty())
        throw exception("error getting AVI stream format's size");
    platform::BITMAPINFOHEADER header;
    if (!platform::read_bitmap_header(stream.format(), header))
        throw exception("error getting AVI stream format");
    std::uint64_t width = header.biWidth < 0 ? 0 : std::uint64_t(header.biWidth);
    std::uint64_t height = header.biHeight < 0 ? std::uint64_t(-std::int64_t(header.biHeight))
                                               : std::uint64_t(header.biHeight);
    check_frame_size(width, height, f.path());
    try {
        m_decompressor = platform::video_decompressor::locate(stream);
    } catch (const platform::decompressor_refused& e) {
        throw exception("video decompression begin error: " + std::string(e.what()) + ": " + f.path());
    }
    if (!m_decompressor) {
        if (header.biCompression == platform::BI_RGB || header.biCompression == platform::BI_BITFIELDS)
            throw exception("unsupported bit count of AVI stream: " + std::to_string(header.biBitCount));
        platform::FOURCC shown = info.fccHandler != 0 ? info.fccHandler : header.biCompression;
        throw exception("AVI decompressor " + quoted_fourcc(shown) + " not found in the system: " + f.path());
    }
    m_width = m_decompressor->width();
    m_height = m_decompressor->height();
}

decoder::~decoder() = default;

void decoder::probe(bool refuse_undecodable)
{
    seek(0);
    const int key_start = m_key_start;
    const int next_key = m_next_key;
    m_probing = true;
    try {
        decode_next(false);
    } catch (const exception&) {
        // Some streams the codec library reads only from a later picture
        // on (a damaged first header, a first picture that refers to one
        // before it): such a stream opens when one of its first frames
        // decodes, and the frames before show black.
        const std::exception_ptr first_failure = std::current_exception();
        const int reach = std::min(m_file.length(), probe_reach);
        bool decoded = false;
        while (!decoded && m_position < reach) {
            try {
                decode_next(false);
                decoded = true;
            } catch (const exception&) {
            }
        }
        m_probing = false;
        if (!decoded && refuse_undecodable)
            std::rethrow_exception(first_failure);
        seek(0);
        return;
    }
    m_probing = false;
    // Reading starts at frame 0 again, whose picture the image holds: the
    // decompressor keeps what it was given, so that reading on does not
    // decode the first pictures twice (a decoder working on several
    // pictures at once is given several before it gives out the first).
    m_position = 0;
    m_key_start = key_start;
    m_next_key = next_key;
    m_last_decoded = -1;
}

void decoder::restart()
{
    m_decompressor->restart();
    m_outcomes.clear();
    m_unreported.clear();
    m_start_picture = m_file.restart_picture(m_key_start);
    m_next_out = m_start_picture;
    m_next_sample = m_file.sample_of_picture(m_next_out);
    m_finished = false;
    m_drained = false;
    m_fed_since_restart = false;
    m_palette_sample = -1;
}

void decoder::seek(int n)
{
    if (n >= m_position && (n < m_next_key || m_next_key == -1))
        return;
    m_key_start = n == m_next_key ? n : m_file.key_frame_before(n);
    m_position = m_key_start;
    m_next_key = m_file.key_frame_from(n + 1);
    restart();
}

void decoder::follow_palette(int sample)
{
    const platform::avi_file& stream = m_file.stream();
    const auto& changes = stream.palette_changes();
    if (changes.empty())
        return;
    bool changed = false;
    if (m_palette_sample < 0 || sample < m_palette_sample) {
        // The format block's palette with every change before the sample
        // applied: from the latest checkpoint before it, so that a restart
        // replays a bounded number of changes however many precede it.
        auto checkpoint = std::upper_bound(m_palette_checkpoints.begin(), m_palette_checkpoints.end(), sample,
            [&](int s, const palette_checkpoint& c) { return s < changes[c.changes - 1].sample; });
        if (checkpoint == m_palette_checkpoints.begin()) {
            m_palette = platform::format_palette(stream.format());
            m_palette_changes = 0;
        } else {
            --checkpoint;
            m_palette = checkpoint->palette;
            m_palette_changes = checkpoint->changes;
        }
        changed = true;
    }
    std::vector<std::uint32_t> entries;
    for (; m_palette_changes < changes.size() && changes[m_palette_changes].sample <= sample;) {
        int first = 0;
        if (stream.read_palette_change(m_palette_changes, first, entries)) {
            for (std::size_t i = 0; i < entries.size() && first + i < m_palette.size(); ++i)
                m_palette[std::size_t(first) + i] = entries[i];
            changed = true;
        }
        ++m_palette_changes;
        if (m_palette_changes % palette_checkpoint_spacing == 0
            && m_palette_checkpoints.size() == m_palette_changes / palette_checkpoint_spacing - 1)
            m_palette_checkpoints.push_back({ m_palette_changes, m_palette });
    }
    m_palette_sample = sample;
    if (changed)
        m_decompressor->set_palette(m_palette.data());
}

void decoder::feed(int sample)
{
    const platform::avi_file& stream = m_file.stream();
    if (stream.sample_size(sample) == 0)
        return;
    const int first = m_file.first_picture(sample);
    const int end = m_file.first_picture(sample + 1);
    auto fail_pictures = [&](outcome::kind what, const std::string& text) {
        for (int p = first; p < end; ++p)
            m_outcomes[p] = { what, 0, text };
    };
    // The sample (with the working copy of it some decoders make) and the
    // frame stay within what reading any one picture may take, checked
    // before either takes memory (also at the size the sample's own header
    // states, where that is larger); the decompressor holds its own
    // pictures and the frame to the same bound as it makes them.
    auto too_large = [&](std::size_t bytes) {
        const std::uint64_t needed = 2 * std::uint64_t(bytes) + std::uint64_t(m_width) * m_height * 4;
        if (needed <= img::max_file_decode_bytes)
            return std::string();
        return "the sample and its picture would take " + std::to_string(needed >> 20)
            + " MiB, more than the " + std::to_string(img::max_file_decode_bytes >> 20)
            + " MiB one picture may take";
    };
    if (const std::string refusal = too_large(stream.sample_size(sample)); !refusal.empty()) {
        fail_pictures(outcome::unreadable, refusal);
        return;
    }
    // A packed stream's samples go picture by picture, also those read as
    // holding one: the decoder must never keep a picture back for the next
    // sample itself. A placeholder, which holds none, is left out, as the
    // decoder leaves it out when it unpacks the pictures itself.
    const bool split = m_file.split();
    if (split && end == first)
        return;
    // Pictures that refer to one before the key picture decoding started
    // at are left out: no frame read from here shows them, and a decoder
    // given them may lose its timing of the bidirectional pictures after
    // (MPEG-4's interlaced ones it then leaves out, one and all).
    if (!split && end > first && m_file.leading(first, m_start_picture))
        return;
    m_drained = false;
    m_fed_since_restart = true;
    follow_palette(sample);
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    try {
        size = stream.read_stored_sample(sample, [&](std::size_t stored) {
            if (const std::string refusal = too_large(stored); !refusal.empty())
                throw platform::avi_error(refusal);
            if (split) {
                m_sample.resize(stored + platform::video_decompressor::input_padding);
                bytes = m_sample.data();
            } else {
                bytes = m_decompressor->sample_buffer(stored);
            }
            return bytes;
        });
    } catch (const platform::avi_error& e) {
        fail_pictures(outcome::unreadable, e.what());
        return;
    }
    if (!split) {
        feed_piece(bytes, size, end > first ? first : -1);
        return;
    }
    // A packed sample's pictures go one by one, each with its own tag, so
    // that each comes out as itself; each piece is followed by zeros as
    // the decompressor wants.
    platform::picture_starts(bytes, size, m_starts);
    const std::size_t pieces = std::min<std::size_t>(m_starts.size(), std::size_t(end - first));
    std::vector<std::uint8_t> piece;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (m_file.leading(first + static_cast<int>(i), m_start_picture))
            continue;
        const std::size_t from = m_starts[i];
        const std::size_t to = i + 1 < m_starts.size() ? m_starts[i + 1] : size;
        piece.assign(bytes + from, bytes + to);
        piece.resize(to - from + platform::video_decompressor::input_padding, 0);
        feed_piece(piece.data(), to - from, first + static_cast<int>(i));
    }
}

void decoder::feed_piece(const std::uint8_t* data, std::size_t size, int picture)
{
    const int code = m_decompressor->decode(
        data, size, picture >= 0 ? std::int64_t(picture) : platform::video_decompressor::no_tag);
    // A decompressor with a lag reports each piece's error that many pieces
    // later.
    m_unreported.push_back(picture);
    int culprit = picture;
    if (m_unreported.size() > static_cast<std::size_t>(m_decompressor->lag())) {
        culprit = m_unreported.front();
        m_unreported.pop_front();
    }
    if (culprit < 0)
        return;
    if (code == platform::ICERR_BADSIZE) {
        // Only an uncompressed sample is refused for its size: one shorter
        // than a frame is not the picture, whatever the stream's header says.
        m_outcomes[culprit] = { outcome::malformed, code,
            "the sample holds " + std::to_string(size) + " bytes, fewer than a frame" };
    } else if (code < 0) {
        m_outcomes[culprit] = { outcome::refused, code, m_decompressor->last_error() };
    }
}

bool decoder::drains_at(int sample) const
{
    // A run of pictures whose refresh was lost: the decoder, told nothing,
    // would hold the pictures before it back behind the run's.
    const int first = m_file.first_picture(sample);
    return m_fed_since_restart && first < m_file.first_picture(sample + 1)
        && m_file.table().drains_before(first);
}

void decoder::drain()
{
    const int code = m_decompressor->finish();
    if (code < 0 && !m_unreported.empty() && m_unreported.front() >= 0)
        m_outcomes.try_emplace(
            m_unreported.front(), outcome { outcome::refused, code, m_decompressor->last_error() });
    m_unreported.clear();
    m_drained = true;
    m_fed_since_restart = false;
}

img::image<img::BGRA<unsigned char>> decoder::release_image(std::shared_ptr<unsigned char>& storage)
{
    storage.reset();
    if (m_shown >= 0 && m_file.picture_of(m_position) == m_shown)
        return m_image;
    img::image<img::BGRA<unsigned char>> out(std::move(m_image));
    storage = std::move(m_storage);
    m_shown = -1;
    return out;
}

void decoder::ensure_image()
{
    if (m_image.width == m_width && m_image.height == m_height && m_image.data != nullptr)
        return;
    m_image.top_down = true;
    if (m_memory != nullptr) {
        // Frames of this size are wanted from now on: a frame decoded is
        // the first sign that they can be.
        const std::size_t bytes = std::size_t(m_width) * m_height * 4;
        if (bytes != m_expected_bytes)
            m_memory->expect(bytes);
        m_expected_bytes = bytes;
        // The frame goes into the cache as it is: a buffer already in place
        // spares the reader the system's first-touch cost of every page.
        m_storage = m_memory->acquire(bytes);
        m_image.attach(m_storage.get(), m_width, m_height, 4);
    } else {
        m_storage.reset();
        m_image.resize(m_width, m_height, 4);
    }
}

void decoder::fill_black()
{
    ensure_image();
    for (unsigned y = 0; y < m_height; ++y)
        std::memset(m_image.rows[y], 0, std::size_t(m_width) * 4);
}

void decoder::adopt_picture_size()
{
    unsigned width = 0;
    unsigned height = 0;
    if (!m_decompressor->ready_size(width, height) || (width == m_width && height == m_height))
        return;
    check_frame_size(width, height, m_file.path());
    m_decompressor->set_output_size(width, height);
    m_width = width;
    m_height = height;
    m_shown = -1;
}

bool decoder::take_picture(int picture)
{
    // Pictures shown before it are those of frames decoding passes on its
    // way, or leading pictures of the key picture it started at, which
    // lack what they refer to; pictures without a tag are none of the
    // stream's.
    const int wanted = m_file.display_of(picture);
    while (m_decompressor->frame_ready()) {
        const int ready = ready_picture();
        if (ready >= 0) {
            const int shown = m_file.display_of(ready);
            if (shown >= wanted)
                return shown == wanted;
        }
        drop_picture();
    }
    return true;
}

int decoder::ready_picture() const
{
    if (m_file.counted())
        return m_next_out < m_file.pictures() ? m_next_out : -1;
    const std::int64_t tag = m_decompressor->ready_tag();
    return tag >= 0 && tag < m_file.pictures() ? static_cast<int>(tag) : -1;
}

void decoder::drop_picture()
{
    m_decompressor->drop_frame();
    ++m_next_out;
}

int decoder::decode_next(bool tolerate_errors)
{
    const int frame = m_position;
    const int length = m_file.length();
    if (frame < 0 || frame >= length)
        throw exception("error reading from AVI stream sample size: 0");
    const int picture = m_file.picture_of(frame);
    outcome result { outcome::refused, platform::ICERR_ERROR, "the decoder gave no picture for it" };
    bool pictured = picture == m_shown && picture >= 0 && m_image.data != nullptr;
    // Reading on from the frame before: the next frame is wanted too, so
    // its sample is decoded while this frame is written into the image.
    const bool reading_on = m_last_decoded == frame - 1;
    while (!pictured && picture >= 0) {
        auto it = m_outcomes.find(picture);
        if (it != m_outcomes.end()) {
            result = std::move(it->second);
            m_outcomes.erase(it);
            break;
        }
        if (!take_picture(picture))
            break;
        if (m_decompressor->frame_ready()) {
            if (m_probing)
                adopt_picture_size();
            ensure_image();
            std::uint8_t* top = m_image.rows[0];
            std::ptrdiff_t step = m_height > 1 ? m_image.rows[1] - m_image.rows[0] : 0;
            if (m_decompressor->start_frame(top, step)) {
                ++m_next_out;
                try {
                    // Pictures a drain gave out are taken before the
                    // decoder is given more (which would drop them).
                    if (reading_on && m_next_sample < length && !m_drained && !drains_at(m_next_sample))
                        feed(m_next_sample++);
                } catch (...) {
                    m_decompressor->wait_frame();
                    throw;
                }
                m_decompressor->wait_frame();
                pictured = true;
                break;
            }
        }
        if (m_next_sample < length) {
            if (drains_at(m_next_sample))
                drain();
            else
                feed(m_next_sample++);
            continue;
        }
        if (m_finished)
            break;
        m_finished = true;
        drain();
    }

    m_shown = picture;
    m_last_decoded = frame;
    m_position += 1;
    if (m_position == m_next_key) {
        m_key_start = m_next_key;
        m_next_key = m_file.key_frame_from(m_next_key + 1);
    }
    if (pictured)
        return frame;
    const std::string where = m_file.path() + ", frame #" + std::to_string(frame);
    switch (result.what) {
    case outcome::unreadable:
        m_shown = -1;
        throw exception("error reading sample from AVI stream: " + where + " (" + result.text + ")");
    case outcome::malformed:
        m_shown = -1;
        throw exception("error decompressing sample from AVI stream: " + error_text(result.code) + ": "
            + where + " (" + result.text + ")");
    case outcome::refused:
        if (!tolerate_errors) {
            m_shown = -1;
            throw exception("error decompressing sample from AVI stream: " + error_text(result.code) + ": "
                + where + (result.text.empty() ? std::string() : " (" + result.text + ")"));
        }
        fill_black();
        return frame;
    }
    return frame;
}

} // namespace img::avi

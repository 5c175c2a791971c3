#include "platform/video/decompressor_kinds.h"

#include "platform/video/codec_lookup.h"
#include "platform/video/picture_headers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

static_assert(video_decompressor::input_padding >= AV_INPUT_BUFFER_PADDING_SIZE);

// Rows the converter writes into before they are copied to the caller's:
// address space for a whole picture, of which only the rows being
// converted take memory when the picture is large (the converter places
// rows by their number in the picture, so the space must span it). Pages
// are aligned as the converter's vector paths want.
class scratch_rows {
public:
    scratch_rows() = default;
    scratch_rows(const scratch_rows&) = delete;
    scratch_rows& operator=(const scratch_rows&) = delete;
    ~scratch_rows() { unmap(); }

    std::uint8_t* data() const { return m_data; }

    // At least `size` bytes; what they held is lost when they grow.
    void reserve(std::size_t size)
    {
        if (size <= m_size)
            return;
        unmap();
        void* p = ::mmap(
            nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<std::uint8_t*>(p);
        m_size = size;
    }

    // Gives back to the system the pages from the one holding byte `from`
    // to the one holding byte `to` (that one kept): the bytes before `to`
    // are no longer wanted. They read as zeros when touched again.
    void release(std::size_t from, std::size_t to)
    {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        from = from / page * page;
        to = std::min(to, m_size) / page * page;
        if (from < to)
            ::madvise(m_data + from, to - from, MADV_DONTNEED);
    }

private:
    void unmap()
    {
        if (m_data != nullptr)
            ::munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

std::string library_reason(int av_error)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(av_error, reason, sizeof reason);
    return reason;
}

int error_code(int av_error)
{
    if (av_error == AVERROR(ENOMEM))
        return ICERR_MEMORY;
    if (av_error == AVERROR_PATCHWELCOME || av_error == AVERROR(ENOSYS))
        return ICERR_UNSUPPORTED;
    return ICERR_ERROR;
}

// The largest picture decoded on two threads: ultra HD and a little more.
constexpr std::uint64_t max_threaded_pixels = 4096 * 2304;

// Threads that decode frames side by side. Frame after frame, the two
// common families of delta codecs decode faster on two threads, into the
// same pictures as on one (interlaced MPEG-4 part 2 aside: see
// watch_layer); their results (and errors) come one sample later.
// Others decode on the caller's thread: those coded frame by frame are read
// out of order as often as in it, and would pay the later result each time.
// Larger pictures decode on one thread too: the second thread holds
// pictures of its own, two of them more than a picture's worth of memory.
int decoding_threads(AVCodecID id, std::uint64_t pixels)
{
    return (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_H264) && pixels <= max_threaded_pixels ? 2 : 1;
}

// Bytes of the decoder's own picture of that format and size, as its
// frame pool lays it out (rows aligned, chroma planes rounded up).
std::uint64_t decoder_picture_bytes(int format, int width, int height)
{
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, 64);
    return bytes > 0 ? std::uint64_t(bytes) : std::uint64_t(width) * std::uint64_t(height) * 4;
}

// Of MPEG-4 part 2 bytes: what their layer header, if they hold one, says
// of the stream. The layer header comes ahead of the first picture.
detail::mpeg4_stream mpeg4_layer(const std::uint8_t* data, std::size_t size)
{
    detail::mpeg4_stream stream;
    std::vector<detail::mpeg4_picture> pictures;
    detail::read_mpeg4_headers(data, std::min(size, detail::sample_head_size), stream, pictures);
    return stream;
}

// Colours as the codec library's decoders take them from a packet: 256 of
// 0xAARRGGBB.
using codec_palette = std::array<std::uint32_t, 256>;
static_assert(sizeof(codec_palette) == AVPALETTE_SIZE);

// The format block's palette, opaque.
codec_palette header_palette(const std::vector<std::uint8_t>& format)
{
    const std::vector<std::uint32_t> colours = format_palette(format);
    codec_palette palette {};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = colours[i] | 0xFF000000u;
    return palette;
}

// Compressed formats through the codec library; frames converted to BGRA.
class codec_decompressor final : public video_decompressor {
public:
    ~codec_decompressor() override
    {
        wait_frame_quietly();
        if (m_converter.joinable()) {
            {
                std::lock_guard guard(m_job_lock);
                m_stopping = true;
            }
            m_job_posted.notify_one();
            m_converter.join();
        }
        clear_frames();
        for (AVFrame* f : m_spare)
            av_frame_free(&f);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        av_buffer_unref(&m_input);
        avcodec_free_context(&m_context);
        sws_freeContext(m_scaler);
    }

    // Null when the codec library has no such decoder; throws
    // decompressor_refused when it will not open for the stream.
    static std::unique_ptr<video_decompressor> open(
        AVCodecID id, FOURCC tag, const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& format)
    {
        const AVCodec* codec = avcodec_find_decoder(id);
        if (codec == nullptr)
            return nullptr;
        std::unique_ptr<codec_decompressor> d(new codec_decompressor);
        d->m_width = static_cast<unsigned>(h.biWidth);
        d->m_height = static_cast<unsigned>(h.biHeight > 0 ? h.biHeight : -std::int64_t(h.biHeight));
        d->m_context = avcodec_alloc_context3(codec);
        d->m_frame = av_frame_alloc();
        d->m_packet = av_packet_alloc();
        if (d->m_context == nullptr || d->m_frame == nullptr || d->m_packet == nullptr)
            throw std::bad_alloc();
        d->m_tag = tag;
        d->m_bits = h.biBitCount;
        d->m_reopen_on_restart = id == AV_CODEC_ID_MPEG4 && tag == mmioFOURCC('U', 'M', 'P', '4');
        const detail::private_data extra = detail::codec_private_data(format);
        d->m_extra.assign(extra.bytes, extra.bytes + extra.size);
        d->m_palettised = h.biBitCount >= 1 && h.biBitCount <= 8;
        if (d->m_palettised) {
            d->m_header_palette = header_palette(format);
            d->m_palette = d->m_header_palette;
            d->m_palette_pending = !d->m_extra.empty();
        }
        int threads = decoding_threads(id, std::uint64_t(d->m_width) * d->m_height);
        if (id == AV_CODEC_ID_MPEG4 && threads > 1) {
            const detail::mpeg4_stream layer = mpeg4_layer(extra.bytes, extra.size);
            if (layer.interlaced)
                threads = 1;
            d->m_watch_layer = !layer.layer;
        }
        d->open_context(threads);
        return d;
    }

    // Opens the codec's context on that many threads.
    void open_context(int threads)
    {
        AVCodecContext* c = m_context;
        c->codec_tag = m_tag;
        c->width = static_cast<int>(m_width);
        c->height = static_cast<int>(m_height);
        c->bits_per_coded_sample = m_bits;
        c->thread_count = threads;
        c->thread_type = FF_THREAD_FRAME;
        c->opaque = this;
        c->get_buffer2 = counted_frame_buffer;
        // Decoding that starts at a key frame of an open group (no
        // instantaneous refresh) must still give every picture after it:
        // the decoder would otherwise hold back pictures it decoded before
        // it showed the key frame, and drop them at the end of the stream.
        if (c->codec_id == AV_CODEC_ID_H264)
            c->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
        if (!m_extra.empty()) {
            c->extradata
                = static_cast<std::uint8_t*>(av_mallocz(m_extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (c->extradata == nullptr)
                throw std::bad_alloc();
            std::memcpy(c->extradata, m_extra.data(), m_extra.size());
            c->extradata_size = static_cast<int>(m_extra.size());
        }
        if (const int error = avcodec_open2(c, c->codec, nullptr); error < 0)
            throw decompressor_refused(
                "the \"" + fourcc_text(m_tag) + "\" decoder refuses the stream: " + library_reason(error));
        m_lag = c->active_thread_type == FF_THREAD_FRAME && c->thread_count > 1 ? c->thread_count - 1 : 0;
    }

    // Interlaced MPEG-4 part 2 decodes on one thread: its decoder times
    // the fields of bidirectional pictures by the first such picture each
    // thread meets, so that side by side they come out otherwise than on
    // one. Where the set-up data holds no layer header, the stream's first
    // one tells, and the decoder starts again on one thread before any
    // picture it could decode (where it cannot, it goes on as it was).
    void watch_layer(const std::uint8_t* data, std::size_t size)
    {
        const detail::mpeg4_stream layer = mpeg4_layer(data, size);
        if (!layer.layer)
            return;
        m_watch_layer = false;
        if (!layer.interlaced)
            return;
        reopen(1);
    }

    // Gives the decoder a fresh context on that many threads; where it
    // cannot be had, the old one goes on. Frames already taken from the
    // decoder hold their own pictures, also one the converter may be
    // working on.
    void reopen(int threads)
    {
        AVCodecContext* old = m_context;
        const int lag = m_lag;
        m_context = avcodec_alloc_context3(old->codec);
        try {
            if (m_context == nullptr)
                throw std::bad_alloc();
            open_context(threads);
        } catch (...) {
            avcodec_free_context(&m_context);
            m_context = old;
            m_lag = lag;
            return;
        }
        avcodec_free_context(&old);
    }

    int lag() const override { return m_lag; }

    void restart() override
    {
        wait_frame_quietly();
        // A decoder that refused a sample may keep what it guessed of the
        // stream from it (a header's field widths) through a flush, and
        // would then decode the same samples otherwise the next time:
        // after a refusal it starts afresh. So does one that keeps its
        // timing of bidirectional pictures through a flush (MPEG-4 tagged
        // as one encoder's, whose pictures it times its own way), which
        // would leave out those before the next key picture.
        if (m_refused_since_open || m_reopen_on_restart) {
            reopen(m_context->thread_count);
            m_refused_since_open = false;
        } else {
            avcodec_flush_buffers(m_context);
        }
        clear_frames();
        m_finished = false;
        // The decoder keeps the last palette it was given through a flush.
        if (m_palettised) {
            m_palette = m_header_palette;
            m_palette_pending = true;
        }
    }

    void set_palette(const std::uint32_t* colours) override
    {
        if (!m_palettised)
            return;
        for (std::size_t i = 0; i < m_palette.size(); ++i)
            m_palette[i] = colours[i] | 0xFF000000u;
        m_palette_pending = true;
    }

    int decode(const std::uint8_t* data, std::size_t size, std::int64_t tag) override
    {
        if (m_finished)
            restart();
        // An empty packet would end the stream; a sample without bytes
        // carries no picture.
        if (size == 0)
            return ICERR_OK;
        if (m_watch_layer)
            watch_layer(data, size);
        m_packet->data = const_cast<std::uint8_t*>(data);
        m_packet->size = static_cast<int>(size);
        // The sample buffer's reference goes with the packet: the decoder
        // keeps the bytes as long as it needs them instead of copying them.
        if (m_input != nullptr && data == m_input->data)
            m_packet->buf = std::exchange(m_input, nullptr);
        // The decoder hands the time stamp on to the frame the packet codes,
        // in whatever order the frames come out.
        m_packet->pts = tag == no_tag ? AV_NOPTS_VALUE : tag;
        // A new palette goes with the first sample it applies to, as the
        // library's own AVI reader hands it on.
        if (m_palette_pending) {
            std::uint8_t* colours = av_packet_new_side_data(m_packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
            if (colours == nullptr) {
                av_packet_unref(m_packet);
                return ICERR_MEMORY;
            }
            std::memcpy(colours, m_palette.data(), AVPALETTE_SIZE);
            m_palette_pending = false;
        }
        int r = avcodec_send_packet(m_context, m_packet);
        if (r == AVERROR(EAGAIN)) {
            receive();
            r = avcodec_send_packet(m_context, m_packet);
        }
        av_packet_unref(m_packet);
        int received = receive();
        // A decoder may go on without the picture it was refused.
        if (too_large())
            return ICERR_MEMORY;
        if ((r < 0 || received < 0) && short_raw_sample(size))
            return ICERR_BADSIZE;
        if (r < 0)
            return failed(r);
        return received;
    }

    int finish() override
    {
        if (m_finished)
            return ICERR_OK;
        m_finished = true;
        int r = avcodec_send_packet(m_context, nullptr);
        int received = receive();
        return r < 0 && r != AVERROR_EOF ? failed(r) : received;
    }

    bool ready_size(unsigned& width, unsigned& height) const override
    {
        if (m_ready.empty() || m_ready.front()->width <= 0 || m_ready.front()->height <= 0)
            return false;
        width = static_cast<unsigned>(m_ready.front()->width);
        height = static_cast<unsigned>(m_ready.front()->height);
        return true;
    }

    void set_output_size(unsigned width, unsigned height) override
    {
        wait_frame_quietly();
        m_width = width;
        m_height = height;
    }

    std::int64_t ready_tag() const override
    {
        if (m_ready.empty() || m_ready.front()->pts == AV_NOPTS_VALUE)
            return no_tag;
        return m_ready.front()->pts;
    }

    bool frame_ready() const override { return !m_ready.empty(); }

    std::uint8_t* sample_buffer(std::size_t size) override
    {
        av_buffer_unref(&m_input);
        if (size > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
            throw std::bad_alloc();
        m_input = av_buffer_alloc(size + AV_INPUT_BUFFER_PADDING_SIZE);
        if (m_input == nullptr)
            throw std::bad_alloc();
        std::memset(m_input->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return m_input->data;
    }

    void drop_frame() override
    {
        if (m_ready.empty())
            return;
        recycle(m_ready.front());
        m_ready.pop_front();
    }

    bool next_frame(std::uint8_t* top_row, std::ptrdiff_t step) override
    {
        wait_frame();
        if (m_ready.empty())
            return false;
        AVFrame* f = m_ready.front();
        m_ready.pop_front();
        try {
            write_frame(f, top_row, step);
        } catch (...) {
            recycle(f);
            throw;
        }
        recycle(f);
        return true;
    }

    // The conversion to BGRA (a fifth of a frame's time for the common
    // codecs, and the only part that writes the caller's memory) runs on a
    // thread of its own while the caller decodes on. The result is the
    // same as next_frame's: only where the work runs differs.
    bool start_frame(std::uint8_t* top_row, std::ptrdiff_t step) override
    {
        wait_frame();
        if (m_ready.empty())
            return false;
        if (!m_converter.joinable()) {
            try {
                m_converter = std::thread([this] { convert_posted(); });
            } catch (const std::system_error&) {
                return next_frame(top_row, step);
            }
        }
        AVFrame* f = m_ready.front();
        m_ready.pop_front();
        {
            std::lock_guard guard(m_job_lock);
            m_job = { f, top_row, step };
            m_job_pending = true;
        }
        m_job_posted.notify_one();
        return true;
    }

    void wait_frame() override
    {
        if (m_job.frame == nullptr)
            return;
        std::exception_ptr failure;
        {
            std::unique_lock lock(m_job_lock);
            m_job_done.wait(lock, [&] { return !m_job_pending; });
            failure = std::exchange(m_job_failure, nullptr);
        }
        recycle(std::exchange(m_job.frame, nullptr));
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    codec_decompressor() = default;

    // A frame started and not yet waited for: `frame` belongs to the
    // conversion thread while `m_job_pending` is set.
    struct conversion_job {
        AVFrame* frame = nullptr;
        std::uint8_t* top_row = nullptr;
        std::ptrdiff_t step = 0;
    };

    void wait_frame_quietly() noexcept
    {
        try {
            wait_frame();
        } catch (...) {
        }
    }

    // Converts the frame into the rows; one that cannot be converted is
    // black.
    void write_frame(const AVFrame* f, std::uint8_t* top_row, std::ptrdiff_t step)
    {
        if (!convert(f, top_row, step))
            for (unsigned y = 0; y < m_height; ++y)
                std::memset(top_row + static_cast<std::ptrdiff_t>(y) * step, 0, std::size_t(m_width) * 4);
    }

    // The conversion thread: converts each posted frame until the
    // decompressor goes.
    void convert_posted()
    {
        std::unique_lock lock(m_job_lock);
        for (;;) {
            m_job_posted.wait(lock, [&] { return m_job_pending || m_stopping; });
            if (!m_job_pending)
                return;
            const conversion_job job = m_job;
            lock.unlock();
            std::exception_ptr failure;
            try {
                write_frame(job.frame, job.top_row, job.step);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_job_failure = failure;
            m_job_pending = false;
            m_job_done.notify_one();
        }
    }

    int receive()
    {
        for (;;) {
            int r = avcodec_receive_frame(m_context, m_frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return ICERR_OK;
            if (r < 0)
                return failed(r);
            AVFrame* kept = nullptr;
            if (!m_spare.empty()) {
                kept = m_spare.back();
                m_spare.pop_back();
            } else {
                kept = av_frame_alloc();
            }
            if (kept == nullptr) {
                av_frame_unref(m_frame);
                return ICERR_MEMORY;
            }
            av_frame_move_ref(kept, m_frame);
            m_ready.push_back(kept);
        }
    }

    // An uncompressed sample shorter than the tightest frame of its format
    // is not a picture: refused for its size, as our own bitmap reading
    // refuses one, rather than with the library's bare "Invalid argument".
    bool short_raw_sample(std::size_t size) const
    {
        if (m_context->codec_id != AV_CODEC_ID_RAWVIDEO)
            return false;
        const int frame
            = av_image_get_buffer_size(m_context->pix_fmt, m_context->width, m_context->height, 1);
        return frame > 0 && size < static_cast<std::size_t>(frame);
    }

    int failed(int av_error)
    {
        if (too_large())
            return ICERR_MEMORY;
        m_last_error = library_reason(av_error);
        m_refused_since_open = true;
        return error_code(av_error);
    }

    // Whether a picture was refused its memory since last asked; if so,
    // the reason is the error told.
    bool too_large()
    {
        const std::uint64_t size = m_refused_size.exchange(0);
        if (size == 0)
            return false;
        m_last_error = "decoding pictures of " + std::to_string(size >> 32) + " x "
            + std::to_string(size & 0xFFFFFFFFu) + " pixels would take "
            + std::to_string(m_refused_bytes >> 20) + " MiB, more than the "
            + std::to_string(max_decode_bytes >> 20) + " MiB one picture may take";
        return true;
    }

    // A decoded picture's memory, while any frame holds it.
    struct counted_picture {
        AVBufferRef* buffer;
        std::atomic<std::uint64_t>* total;
        std::uint64_t bytes;
    };

    static void release_counted(void* opaque, std::uint8_t*)
    {
        auto* picture = static_cast<counted_picture*>(opaque);
        picture->total->fetch_sub(picture->bytes);
        av_buffer_unref(&picture->buffer);
        delete picture;
    }

    // The decoder's pictures come from its own pool, counted: those it
    // holds (for reference, reordering, its threads) and the one shown,
    // converted, stay within max_decode_bytes; a picture that would pass
    // it is refused, before it takes any memory. Called on the decoder's
    // threads.
    static int counted_frame_buffer(AVCodecContext* c, AVFrame* frame, int flags)
    {
        auto* self = static_cast<codec_decompressor*>(c->opaque);
        const std::uint64_t bytes = decoder_picture_bytes(frame->format, frame->width, frame->height);
        const std::uint64_t needed = self->m_decoder_bytes.load() + bytes
            + std::uint64_t(frame->width) * std::uint64_t(frame->height) * 4;
        if (needed > max_decode_bytes) {
            self->m_refused_bytes = needed;
            self->m_refused_size
                = std::uint64_t(std::uint32_t(frame->width)) << 32 | std::uint32_t(frame->height);
            return AVERROR(ENOMEM);
        }
        if (const int r = avcodec_default_get_buffer2(c, frame, flags); r < 0)
            return r;
        auto* picture = new (std::nothrow) counted_picture { frame->buf[0], &self->m_decoder_bytes, bytes };
        AVBufferRef* counted = picture == nullptr
            ? nullptr
            : av_buffer_create(frame->buf[0]->data, frame->buf[0]->size, release_counted, picture, 0);
        if (counted == nullptr) {
            delete picture;
            av_frame_unref(frame);
            return AVERROR(ENOMEM);
        }
        frame->buf[0] = counted;
        self->m_decoder_bytes += bytes;
        return 0;
    }

    // The matrix and range of the frame's colours, as its stream states
    // them: BT.601 where it states none, limited range unless it says full
    // (or the pixel format is a full-range one).
    void set_colours(const AVFrame* f, const AVPixFmtDescriptor* desc)
    {
        if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0 || desc->nb_components < 3)
            return;
        // The decoder copies the stream's numbers into these fields as they
        // stand, also those no colour space or range has: read them as the
        // numbers they are.
        int space = 0;
        int range = 0;
        static_assert(sizeof f->colorspace == sizeof space && sizeof f->color_range == sizeof range);
        std::memcpy(&space, &f->colorspace, sizeof space);
        std::memcpy(&range, &f->color_range, sizeof range);
        if (space <= AVCOL_SPC_RGB || space >= AVCOL_SPC_NB)
            space = AVCOL_SPC_UNSPECIFIED;
        const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
        const bool full = range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P
            || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P
            || format == AV_PIX_FMT_YUVJ411P;
        if (m_coloured && space == m_space && full == m_full)
            return;
        int* inverse = nullptr;
        int* table = nullptr;
        int source_full = 0;
        int target_full = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        if (sws_getColorspaceDetails(
                m_scaler, &inverse, &source_full, &table, &target_full, &brightness, &contrast, &saturation)
            < 0)
            return;
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(space), full ? 1 : 0, table, target_full,
            brightness, contrast, saturation);
        m_coloured = true;
        m_space = space;
        m_full = full;
    }

    bool convert(const AVFrame* f, std::uint8_t* top_row, std::ptrdiff_t step)
    {
        if (f->width <= 0 || f->height <= 0)
            return false;
        const std::array<int, 5> shape
            = { f->width, f->height, f->format, static_cast<int>(m_width), static_cast<int>(m_height) };
        if (m_scaler == nullptr || shape != m_scaler_shape) {
            // A converter made anew starts from the default colours.
            sws_freeContext(m_scaler);
            m_scaler = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                static_cast<int>(m_width), static_cast<int>(m_height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                nullptr, nullptr);
            m_scaler_shape = shape;
            m_coloured = false;
        }
        if (m_scaler == nullptr)
            return false;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        set_colours(f, desc);
        // The converter writes whole vector units, past the end of a row
        // whose width is not a multiple of them, and some of its paths write
        // two rows side by side, the spill of one over the start of the
        // next. Rows are written straight into the caller's rows only when
        // they are whole vector units long and aligned to 16 bytes as the
        // scratch rows are (so that the converter takes the same path for
        // both); the last rows, and all rows otherwise, go through scratch
        // rows with room after every row and are copied from there.
        const std::size_t row = std::size_t(m_width) * 4;
        const std::size_t padded = (row + scratch_slack + 63) / 64 * 64;
        m_scratch.reserve(padded * m_height + scratch_slack);
        // Only a picture converted at its own size goes in bands: a scaling
        // filter may need more source rows for an output row than a band
        // holds.
        const bool bandable = desc != nullptr
            && !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))
            && f->width == static_cast<int>(m_width) && f->height == static_cast<int>(m_height);
        const bool sliceable = bandable && f->height == static_cast<int>(m_height) && m_height > 64
            && row % 64 == 0 && step >= static_cast<std::ptrdiff_t>(row) && step <= INT32_MAX
            && step % 16 == 0 && reinterpret_cast<std::uintptr_t>(top_row) % 16 == 0;
        int split = 0;
        int done = 0;
        if (sliceable) {
            split = static_cast<int>((m_height - 32) & ~31u);
            std::uint8_t* planes[4] = { top_row, nullptr, nullptr, nullptr };
            int strides[4] = { static_cast<int>(step), 0, 0, 0 };
            done = sws_scale(m_scaler, f->data, f->linesize, 0, split, planes, strides);
            if (done < 0 || done >= static_cast<int>(m_height))
                return false;
        }
        // The rest goes through in bands of whole vertical chroma samples
        // (a band ends on a multiple of 32 rows); a large picture's scratch
        // rows are given back band by band, so that they never take more
        // than a band's memory.
        const int band
            = bandable ? std::max(32, static_cast<int>(scratch_band_bytes / padded) & ~31) : f->height;
        const bool release = padded * m_height > scratch_kept_bytes;
        std::size_t released = 0;
        std::uint8_t* planes[4] = { m_scratch.data(), nullptr, nullptr, nullptr };
        int strides[4] = { static_cast<int>(padded), 0, 0, 0 };
        for (int from = split; from < f->height; from += band) {
            const std::uint8_t* slice[4] = { nullptr, nullptr, nullptr, nullptr };
            for (int i = 0; i < 4; ++i) {
                const int shift = (i == 1 || i == 2) && desc != nullptr ? desc->log2_chroma_h : 0;
                if (f->data[i] != nullptr)
                    slice[i] = f->data[i] + std::ptrdiff_t(from >> shift) * f->linesize[i];
            }
            const int rows = sws_scale(
                m_scaler, slice, f->linesize, from, std::min(band, f->height - from), planes, strides);
            if (rows < 0 || rows > static_cast<int>(m_height) - done)
                return false;
            for (int y = done; y < done + rows; ++y)
                std::memcpy(top_row + static_cast<std::ptrdiff_t>(y) * step,
                    m_scratch.data() + padded * std::size_t(y), row);
            done += rows;
            if (release) {
                m_scratch.release(released, padded * std::size_t(done));
                released = padded * std::size_t(done);
            }
        }
        return done == static_cast<int>(m_height);
    }

    // Scratch rows converted at once, and the most scratch memory kept
    // from one frame to the next.
    static constexpr std::size_t scratch_band_bytes = std::size_t(1) << 20;
    static constexpr std::size_t scratch_kept_bytes = std::size_t(32) << 20;
    static constexpr std::size_t scratch_slack = 256;

    void clear_frames()
    {
        for (AVFrame* f : m_ready)
            recycle(f);
        m_ready.clear();
    }

    // Empties a frame record and keeps it for a later frame.
    void recycle(AVFrame* f) noexcept
    {
        av_frame_unref(f);
        try {
            m_spare.push_back(f);
        } catch (...) {
            av_frame_free(&f);
        }
    }

    AVCodecContext* m_context = nullptr;
    FOURCC m_tag = 0;
    int m_bits = 0;
    std::vector<std::uint8_t> m_extra;
    // A stream of 8 bits or fewer per pixel: the format block's palette,
    // the one the next sample goes with, and whether the decoder lacks it.
    bool m_palettised = false;
    codec_palette m_header_palette {};
    codec_palette m_palette {};
    bool m_palette_pending = false;
    // No layer header seen yet of a stream decoded on several threads.
    bool m_watch_layer = false;
    // The buffer sample_buffer handed out last, until a packet takes it.
    AVBufferRef* m_input = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    // What the converter was made for (source width, height and format,
    // output width and height), and the colours set on it.
    std::array<int, 5> m_scaler_shape {};
    bool m_coloured = false;
    int m_space = 0;
    bool m_full = false;
    std::deque<AVFrame*> m_ready;
    // Emptied frame records, reused for the next decoded frames.
    std::vector<AVFrame*> m_spare;
    // Memory of the decoder's pictures that frames hold; the size and
    // need of the last picture refused its memory (width << 32 | height).
    std::atomic<std::uint64_t> m_decoder_bytes { 0 };
    std::atomic<std::uint64_t> m_refused_size { 0 };
    std::atomic<std::uint64_t> m_refused_bytes { 0 };
    // Rows aligned as the converter likes them (see convert).
    scratch_rows m_scratch;
    bool m_finished = false;
    // Whether the decoder refused a sample since its context was opened,
    // and whether it starts afresh at every restart all the same.
    bool m_refused_since_open = false;
    bool m_reopen_on_restart = false;
    int m_lag = 0;
    // The conversion thread and the frame it works on.
    std::thread m_converter;
    std::mutex m_job_lock;
    std::condition_variable m_job_posted;
    std::condition_variable m_job_done;
    conversion_job m_job;
    bool m_job_pending = false;
    bool m_stopping = false;
    std::exception_ptr m_job_failure;
};

} // namespace

namespace detail {

std::unique_ptr<video_decompressor> open_codec_decompressor(
    AVCodecID id, FOURCC tag, const BITMAPINFOHEADER& h, const std::vector<std::uint8_t>& format)
{
    return codec_decompressor::open(id, tag, h, format);
}

} // namespace detail

} // namespace platform

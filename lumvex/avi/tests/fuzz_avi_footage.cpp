// Fuzz target: arbitrary bytes opened as AVI footage, as the program opens
// it, and a few frames read through the memory cache: the first ones in
// order, then after a jump, one step back and one ahead. So the frame
// table's placement of pictures (reordered, dropped, damaged, leading and
// packed ones), the decoder's restarts at key frames and the reader thread
// meet what a hostile file makes of them. Every input must end in a clean
// error or frames of the footage's size, never a fault, a hang or a huge
// allocation. The seeds are small files of other writers (see
// make_avi_footage_seeds.sh).
//
// Each run stays short: pictures over a million pixels are left to the
// file-level target, the jump lands within the first frames so that no
// run decodes more than a few dozen pictures, nothing goes to a disc
// cache, and the footage's threads end with it.

#include "lumvex/avi/avi_file.h"
#include "lumvex/avi/avi_reader.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/mem_cache.h"
#include "lumvex/exception.h"
#include "platform/video/avi_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

constexpr std::uint64_t max_pixels = 1u << 20;
// Frames read in order from the first, and the span the jump lands in.
constexpr int first_frames = 4;
constexpr int jump_span = 40;

// Whether the stream's pictures are small enough to decode here; false
// when the file does not open (the footage then tells why).
bool small_pictures(const std::string& path)
{
    platform::avi_file file;
    try {
        file.open(path);
    } catch (const platform::avi_error&) {
        return true;
    }
    platform::BITMAPINFOHEADER header;
    if (!platform::read_bitmap_header(file.format(), header))
        return true;
    const std::uint64_t width
        = std::uint32_t(header.biWidth < 0 ? -std::int64_t(header.biWidth) : header.biWidth);
    const std::uint64_t height
        = std::uint32_t(header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight);
    return width * height <= max_pixels;
}

// Reads one frame, waiting for it; a frame that fails is the footage's
// clean answer. A frame handed out must have the footage's size.
void read(lumvex::avi_reader& footage, int frame, int request)
{
    if (frame < 0 || frame >= footage.frame_count())
        return;
    boost::shared_ptr<lumvex::cached_image> image;
    try {
        image = footage.frame(frame, request, true);
    } catch (const lumvex::exception&) {
        return;
    }
    const types::extent<unsigned> size = footage.frame_size();
    if (!image || image->image.width != size.width || image->image.height != size.height)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    char name[] = "/tmp/fuzz_avi_footage_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (written && small_pictures(name)) {
        lumvex::mem_cache memory(64u << 20);
        lumvex::coordinator caches(&memory, nullptr);
        try {
            lumvex::avi_reader footage(name, &caches, 2);
            const int frames = footage.frame_count();
            for (int f = 0; f < std::min(frames, first_frames); ++f)
                read(footage, f, lumvex::frame_request::after);
            // The jump decodes afresh from its key frame, not from the cache.
            memory.purge();
            // The last frame of the span, or another the file's last byte
            // chooses, so that fuzzing moves the jump.
            const int span = std::min(frames, jump_span);
            const int jump = span > 0 && size > 0 ? (span - 1 + data[size - 1]) % span : 0;
            read(footage, jump, 0);
            read(footage, jump - 1, lumvex::frame_request::before);
            read(footage, jump + 1, lumvex::frame_request::after);
        } catch (const img::avi::exception&) {
        } catch (const lumvex::exception&) {
        }
    }
    ::unlink(name);
    return 0;
}

/*
 * Opens the TIFF library over caller-supplied read, write, seek and size procedures, and sends the
 * library's errors and warnings to a tiff_messages record instead of the process. Each error
 * replaces last_error with a formatted text. Warnings are dropped, except that those from the JPEG
 * module are counted. The options object lives only through the open call and is freed whether or
 * not the open succeeds.
 */
#include "platform/imaging/tiff_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform::imaging::detail {

namespace {

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // vsnprintf cuts off messages longer than the buffer, and the zero fill keeps the text
    // terminated even if nothing is written.
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    // Each error overwrites the previous one, so only the most recent message is left for the
    // exception that follows.
    static_cast<tiff_messages*>(user)->last_error
        = std::string("TIFF data is damaged: ") + (module ? module : "") + (module ? ": " : "") + text;
    return 1;
}

int on_warning(TIFF*, void* user, const char* module, const char*, va_list)
{
    if (module != nullptr && std::strcmp(module, "JPEGLib") == 0)
        ++static_cast<tiff_messages*>(user)->jpeg_warnings;
    return 1;
}

} // namespace

TIFF* open_tiff_file(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
    TIFFSeekProc seek, TIFFSizeProc size, tiff_messages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tiff_max_single_allocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &messages);
    // Closing, mapping and unmapping do nothing because the handle stays with the caller; a map
    // result of 0 makes the library read through the procedures rather than a memory map.
    auto close = [](thandle_t) { return 0; };
    auto map = [](thandle_t, void**, toff_t*) { return 0; };
    auto unmap = [](thandle_t, void*, toff_t) {};
    TIFF* tiff
        = TIFFClientOpenExt("image", mode, handle, read, write, seek, close, size, map, unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace platform::imaging::detail

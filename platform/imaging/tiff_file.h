#pragma once

// Internals of the TIFF decoder and encoder: the TIFF library's handle over
// our own input and output, its messages kept for our errors. Included by
// platform/imaging sources only.

#include <tiffio.h>

#include <string>

namespace platform::imaging::detail {

// Internal allocations of the library stay below this; larger strips or tiles
// fail as damaged data.
constexpr tmsize_t tiff_max_single_allocation = 256 * 1024 * 1024;

// The library's last error, for the exception that follows it. Warnings
// are dropped, but those of the JPEG library are counted: it decodes past
// the end of its data, as grey, with no more than a warning.
struct tiff_messages {
    std::string last_error = "TIFF data is damaged";
    unsigned jpeg_warnings = 0;
};

// Opens a TIFF file in `mode` over the given procedures, which get
// `handle`; the library's messages go to `messages`, never to the process.
// Returns null when the library refuses the file.
TIFF* open_tiff_file(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
    TIFFSeekProc seek, TIFFSizeProc size, tiff_messages& messages);

// Closes a TIFF handle.
struct tiff_closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace platform::imaging::detail

/*
 * Adapts the platform's image decoder and encoder to the reader and writer interfaces, with one
 * extension list and one filter shared by both. Reads open a binary stream, decode the whole file
 * into BGRA pixels, and put the path on any io_error that has no subject yet. The refusal queries
 * open the file again and run only a header step of the decoder, keeping the message of a single
 * exception kind. The writer turns the format name into an image_format before any file is opened,
 * then writes through write_binary_file, whose stream failures become io_error with the system's
 * reason.
 */
#include "lumvex/files/gdiplus_reader.h"

#include "foundation/files/byte_stream.h"
#include "foundation/files/gdiplus_codec.h"
#include "foundation/files/image_error.h"

#include <optional>

namespace img {

namespace {

// Appends to `out` without clearing it, so a caller can gather the extensions of several codecs in
// one list.
void list_extensions(std::vector<std::string>& out)
{
    for (const char* extension : { "BMP", "JPEG", "JPG", "GIF", "TIF", "TIFF", "PNG" })
        out.emplace_back(extension);
}

// Must stay equal to the list above, each entry written as "*." plus the extension and joined with
// ';'.
const char* const extension_filter = "*.BMP;*.JPEG;*.JPG;*.GIF;*.TIF;*.TIFF;*.PNG";

// What `read_header` throws of kind Refusal when it reads the file's
// header; empty when it throws nothing of that kind (no image, or refused
// for another reason).
template <class Refusal, class ReadHeader>
std::string header_refusal(const std::string& path, ReadHeader read_header)
{
    try {
        xtd::bistream in(path);
        // A file that does not open is never handed to `read_header`, and the result is empty.
        if (in)
            read_header(in);
    } catch (const Refusal& error) {
        return error.message();
    } catch (const std::exception&) {
    }
    return {};
}

// Any other name gives nullopt, which write turns into an error before the file is touched.
std::optional<image_format> format_named(const std::string& name)
{
    if (equal_ignoring_case(name, "BMP"))
        return image_format::bmp;
    if (equal_ignoring_case(name, "JPEG") || equal_ignoring_case(name, "JPG"))
        return image_format::jpeg;
    if (equal_ignoring_case(name, "GIF"))
        return image_format::gif;
    if (equal_ignoring_case(name, "TIFF") || equal_ignoring_case(name, "TIF"))
        return image_format::tiff;
    if (equal_ignoring_case(name, "PNG"))
        return image_format::png;
    return std::nullopt;
}

} // namespace

void gdiplus_reader::extensions(std::vector<std::string>& out) const
{
    list_extensions(out);
}

std::string gdiplus_reader::filter() const
{
    return extension_filter;
}

// The format is ignored because the decoder tells the format from the data.
bool gdiplus_reader::info(const std::string& path, const std::string&, image_info* out) const
{
    return info(path, out);
}

bool gdiplus_reader::info(const std::string& path, image_info* out) const
{
    try {
        // The whole picture is decoded only to learn its size and whether it has alpha. Any
        // exception, the decoder's included, becomes false.
        xtd::bistream in(path);
        if (!in)
            return false;
        image<BGRA<unsigned char>> picture;
        bool has_alpha = false;
        gdiplus_read_bgra(in, picture, &has_alpha);
        if (out) {
            *out = { path, "???", picture.width, picture.height, has_alpha ? 32u : 24u, 0 };
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void gdiplus_reader::read(const std::string& path, const std::string&, image<BGRA<unsigned char>>& out) const
{
    read(path, out);
}

void gdiplus_reader::read(const std::string& path, image<BGRA<unsigned char>>& out) const
{
    xtd::bistream in(path);
    // A file that does not open is reported here, before decoding starts, with the path as
    // subject.
    if (!in)
        throw io_error("could not open image file for reading or read error", path);
    try {
        gdiplus_read_bgra(in, out);
    } catch (io_error& error) {
        if (error.subject().empty())
            error.set_subject(path);
        throw;
    }
}

std::string gdiplus_reader::size_refusal(const std::string& path) const
{
    // Only a too_large thrown by the size check counts; any other failure gives an empty string.
    return header_refusal<too_large>(path, [](xtd::bistream& in) { gdiplus_check_size(in); });
}

std::string gdiplus_reader::variant_refusal(const std::string& path) const
{
    return header_refusal<unread_variant>(path, [](xtd::bistream& in) { gdiplus_read_size(in); });
}

void gdiplus_writer::extensions(std::vector<std::string>& out) const
{
    list_extensions(out);
}

std::string gdiplus_writer::filter() const
{
    return extension_filter;
}

void gdiplus_writer::write(const std::string& path, const std::string& format,
    const image<BGRA<unsigned char>>& image, bool alpha) const
{
    const std::optional<image_format> file_format = format_named(format);
    if (!file_format)
        throw io_error("file format is not supported", format);
    try {
        // m_compression is passed for every format, and the encoder decides where it applies.
        xtd::write_binary_file(path,
            [&](std::ostream& out) { gdiplus_write_bgra(out, image, *file_format, alpha, m_compression); });
    } catch (io_error& error) {
        if (error.subject().empty())
            error.set_subject(path);
        throw;
    } catch (const std::ios_base::failure& error) {
        // The system's reason, when the file itself failed.
        throw io_error(
            "could not open image file for writing or write error", path, xtd::system_reason(error));
    }
}

} // namespace img

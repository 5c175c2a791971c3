/*
 * Holds the base behaviour of readers and the reader_list that tries its readers in the order they
 * were added. A read first chooses a reader, probing those that can probe. On failure the output
 * is always cleared, and an io_error may be restated as too_large when some reader refuses the
 * file's size. default_readers builds a list of bmp_tga_reader followed by gdiplus_reader.
 * unreadable_image_text builds its message from the list's refusals, asking for the size refusal
 * first, then the variant refusal, then falling back to a generic text.
 */
#include "lumvex/files/image_codec.h"

#include "foundation/files/image_error.h"
#include "lumvex/files/bmp_tga_reader.h"
#include "lumvex/files/gdiplus_reader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace img {

// An empty string means "no refusal", so first_refusal passes over readers that keep this default.
std::string reader::size_refusal(const std::string&) const
{
    return {};
}

std::string reader::variant_refusal(const std::string&) const
{
    return {};
}

// For example, extensions "BMP" and "TGA" give "*.BMP;*.TGA", and an empty list gives "".
std::string ext_provider::filter() const
{
    std::vector<std::string> list;
    extensions(list);
    std::string text;
    for (const std::string& extension : list) {
        if (!text.empty())
            text += ';';
        text += "*." + extension;
    }
    return text;
}

void reader_list::add(std::unique_ptr<reader> reader)
{
    m_readers.push_back(std::move(reader));
}

void reader_list::extensions(std::vector<std::string>& out) const
{
    // The first occurrence wins, and entries already in `out` also count as duplicates. For
    // example, BMP and TGA followed by BMP and JPEG give BMP, TGA, JPEG.
    for (const auto& reader : m_readers) {
        std::vector<std::string> own;
        reader->extensions(own);
        for (std::string& extension : own) {
            if (std::find(out.begin(), out.end(), extension) == out.end())
                out.push_back(std::move(extension));
        }
    }
}

bool reader_list::info(const std::string& path, const std::string& format, image_info* out) const
{
    // The first reader that answers true ends the search; with no readers the result is false.
    return std::any_of(m_readers.begin(), m_readers.end(),
        [&](const auto& reader) { return reader->info(path, format, out); });
}

bool reader_list::info(const std::string& path, image_info* out) const
{
    return std::any_of(
        m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->info(path, out); });
}

bool reader_list::can_probe() const
{
    return std::any_of(
        m_readers.begin(), m_readers.end(), [](const auto& reader) { return reader->can_probe(); });
}

// A reader that cannot probe is taken at once, unchecked, and ends the walk. A reader that can
// probe is taken only when its info accepts the file. When none accepts, the last reader is used
// so that its read reports the failure. `probed` is true only when info accepted the file.
const reader& reader_list::choose(const std::string& path, const std::string* format, bool& probed) const
{
    // The throw comes before `probed` is set, so the caller's value stays as it was.
    if (m_readers.empty())
        throw io_error("file format is not supported", path);
    probed = false;
    for (const auto& reader : m_readers) {
        if (!reader->can_probe())
            return *reader;
        if (format ? reader->info(path, *format, nullptr) : reader->info(path, nullptr)) {
            probed = true;
            return *reader;
        }
    }
    return *m_readers.back();
}

void reader_list::read_chosen(
    const std::string& path, const std::string* format, image<BGRA<unsigned char>>& out) const
{
    bool probed = false;
    const reader& chosen = choose(path, format, probed);
    try {
        if (format)
            chosen.read(path, *format, out);
        else
            chosen.read(path, out);
    } catch (const too_large&) {
        // The refusal is already stated, so after the picture is released the exception goes on
        // unchanged.
        out.clear();
        throw;
    } catch (const io_error&) {
        // The failed picture goes first: it may be as large as any read.
        out.clear();
        // A reader chosen without knowing the file may not know its format;
        // one that knows the format but refuses the size says so instead.
        const std::string refusal = probed ? std::string() : size_refusal(path);
        // The size refusal asks every reader in the list, not only the chosen one, and the first
        // non-empty answer replaces the original error.
        if (!refusal.empty())
            throw too_large(refusal, path);
        throw;
    } catch (...) {
        // Any other exception also leaves `out` empty.
        out.clear();
        throw;
    }
}

void reader_list::read(
    const std::string& path, const std::string& format, image<BGRA<unsigned char>>& out) const
{
    read_chosen(path, &format, out);
}

void reader_list::read(const std::string& path, image<BGRA<unsigned char>>& out) const
{
    read_chosen(path, nullptr, out);
}

std::string reader_list::first_refusal(
    std::string (reader::*refusal)(const std::string&) const, const std::string& path) const
{
    for (const auto& reader : m_readers) {
        // Calls the given member function through the pointer on each reader in turn.
        std::string text = (*reader.*refusal)(path);
        if (!text.empty())
            return text;
    }
    return {};
}

std::string reader_list::size_refusal(const std::string& path) const
{
    return first_refusal(&reader::size_refusal, path);
}

std::string reader_list::variant_refusal(const std::string& path) const
{
    return first_refusal(&reader::variant_refusal, path);
}

image_info reader_list::readable_info(const std::string& path, const std::string& shown) const
{
    image_info info;
    const auto taker = std::find_if(
        m_readers.begin(), m_readers.end(), [&](const auto& reader) { return reader->info(path, &info); });
    // When no reader accepts the file, the message explains why, preferring the refusals over the
    // generic text.
    if (taker == m_readers.end())
        throw std::runtime_error(unreadable_image_text(*this, path, shown));
    // A reader that cannot probe gives its info without a further read here.
    if (!(*taker)->can_probe())
        return info;
    image<BGRA<unsigned char>> picture;
    // The full read checks the pixel data as well as the header, and the picture is then thrown
    // away.
    try {
        (*taker)->read(path, picture);
    } catch (io_error& error) {
        // Only a subject equal to `path` is replaced by `shown`, the name the caller displays.
        if (error.subject() == path)
            error.set_subject(shown);
        throw;
    }
    return info;
}

const reader_list& default_readers()
{
    // Built once, on the first call. gdiplus_reader, added last, is the reader choose falls back
    // on.
    static const std::unique_ptr<reader_list> list = [] {
        auto readers = std::make_unique<reader_list>();
        readers->add(std::make_unique<bmp_tga_reader>());
        readers->add(std::make_unique<gdiplus_reader>());
        return readers;
    }();
    return *list;
}

std::string unreadable_image_text(
    const reader_list& readers, const std::string& path, const std::string& shown)
{
    // A file refused for its size is of a known format: saying otherwise
    // would send the user looking for a fault the file does not have.
    const std::string refusal = readers.size_refusal(path);
    if (!refusal.empty())
        return too_large(refusal, shown).what();
    const std::string variant = readers.variant_refusal(path);
    if (!variant.empty())
        return unread_variant(variant, shown).what();
    return "could not read file or unknown image format: " + shown;
}

// Comparing the lengths first keeps std::equal from reading past the end of `b`. Each char is cast
// to unsigned char before toupper, because toupper is undefined for negative values other than
// EOF. For example, ".bmp" matches ".BMP".
bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

} // namespace img

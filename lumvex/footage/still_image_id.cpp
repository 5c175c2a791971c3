/*
 * Implements the cache key of an image file. Two keys are the same image only when path, file
 * stamp and optional frame size all agree. The hash uses the path alone, so keys that differ only
 * in stamp or size share a bucket and equals tells them apart. produce reads the file and, when a
 * frame size is set and differs from the picture, tells the notes and places the picture on an
 * opaque black canvas of that size. The deserializer reads back what describe writes, but without
 * a frame size.
 */
#include "lumvex/footage/still_image_id.h"

#include "lumvex/files/image_codec.h"
#include "lumvex/path.h"

#include <functional>
#include <istream>
#include <ostream>
#include <utility>

namespace lumvex {

namespace {

// describe writes this line and deserialize checks for it, so the two must stay alike.
const char* const header = "copy of image:";

} // namespace

still_image_id::still_image_id(std::string path)
    : m_path(std::move(path))
    , m_stamp(file_stamp::of(m_path))
{
}

still_image_id::still_image_id(
    std::string path, types::extent<unsigned> frame_size, std::shared_ptr<frame_size_notes> notes)
    : m_path(std::move(path))
    , m_stamp(file_stamp::of(m_path))
    , m_frame_size(frame_size)
    , m_notes(std::move(notes))
{
}

bool still_image_id::equals(const item_id& other) const
{
    const auto* still = dynamic_cast<const still_image_id*>(&other);
    // The optionals are compared as a whole: an unset size never equals a set one, even when the
    // set size is the file's own.
    return still != nullptr && m_stamp == still->m_stamp && m_frame_size == still->m_frame_size
        && m_path == still->m_path;
}

std::size_t still_image_id::hash() const
{
    // Equal keys always have equal paths, so hashing the path alone keeps equal keys in one
    // bucket.
    return std::hash<std::string>()(m_path);
}

std::string still_image_id::key() const
{
    return paths::file_name(m_path);
}

void still_image_id::describe(std::ostream& out) const
{
    out << header << '\n' << m_path;
}

void still_image_id::produce(img::image<img::BGRA<unsigned char>>& target) const
{
    img::default_readers().read(paths::native(m_path), target);
    // With no frame size, or a picture already of that size, the picture is handed on as read.
    if (!m_frame_size || (target.width == m_frame_size->width && target.height == m_frame_size->height))
        return;
    // Called on every mismatched production; whether the note is repeated is left to the notes
    // object.
    if (m_notes)
        m_notes->tell(m_path, { target.width, target.height }, *m_frame_size);
    img::image<img::BGRA<unsigned char>> fitted;
    // Example: a 3 x 2 file fitted to 7 x 5 keeps its pixels at columns 0..2 and rows 0..1, and
    // every other pixel is B=G=R=0, A=255.
    img::place_top_left(
        fitted, target, m_frame_size->width, m_frame_size->height, img::BGRA<unsigned char> { 0, 0, 0, 255 });
    target.swap(fitted);
}

boost::shared_ptr<item_id> still_image_id_deserializer::deserialize(std::istream& description) const
{
    std::string path;
    // A description that does not start with this key's header is not rejected here: it gives an
    // empty pointer.
    if (!read_header_and_path(description, header, path))
        return {};
    // The rebuilt key has no frame size, so it never equals a fitted key of the same file.
    return boost::shared_ptr<item_id>(new still_image_id(path));
}

} // namespace lumvex

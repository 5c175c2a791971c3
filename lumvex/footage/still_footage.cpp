/*
 * Opens one image file as a footage of a single frame and hands every frame request to the cache
 * under a still_image_id of the full path. open reads only the size and depth. The picture itself
 * is read when the cache produces the key. frame_id builds a fresh key on each call, so each call
 * takes the file's stamp as it is then, and frame and cached_frame both go through it.
 */
#include "lumvex/footage/still_footage.h"

#include "lumvex/files/image_codec.h"
#include "lumvex/footage/still_image_id.h"
#include "lumvex/path.h"

namespace lumvex {

still_footage::still_footage(const std::string& path, cache* image_cache)
    : m_cache(image_cache)
{
    if (!path.empty())
        open(path);
}

void still_footage::open(const std::string& path)
{
    // The full path is both the key's path and what serialize writes, so a relative name gives the
    // same entry as its full form.
    const std::string full = paths::full_path(path.c_str());
    const img::image_info info = img::default_readers().readable_info(paths::native(full), full);
    // The fields are set only after readable_info returns, so a throw leaves path, size and alpha
    // as they were.
    m_path = full;
    m_width = info.width;
    m_height = info.height;
    m_has_alpha = info.bits_per_pixel == 32;
}

boost::shared_ptr<item_id> still_footage::frame_id(int)
{
    // The frame number plays no part: every frame, in or out of range, gives a key of the same
    // path.
    return boost::shared_ptr<item_id>(new still_image_id(m_path));
}

boost::shared_ptr<cached_image> still_footage::frame(int frame, int, bool)
{
    return m_cache->get(frame_id(frame), placement::back);
}

boost::shared_ptr<cached_image> still_footage::cached_frame(int frame)
{
    return m_cache->find(frame_id(frame), placement::back);
}

void still_footage::serialize(xml::stream& stream, const std::string& base_path)
{
    // On reading, the stored path goes through open again, so the size and depth come from the
    // file as it is now.
    if (stream.reading)
        open(read_footage_file(
            stream, "still", "path", base_path, "couldn't initialize Still Footage from XML stream"));
    else
        write_footage_file(stream, "still", "path", m_path, base_path);
}

std::string still_footage::description() const
{
    return "image '" + m_path + "'";
}

} // namespace lumvex

/*
 * Builds a cache key whose image is a source key's frame with one field kept and the other lines
 * refilled. Equality, hash and key text join the source's identity with both flags, so each
 * variant is cached apart. produce works on the source's image directly; request fetches the
 * source frame from the shared cache and puts the deinterlaced copy back.
 */
#include "lumvex/footage/deinterlaced_item_id.h"

#include "lumvex/exception.h"
#include "lumvex/footage/deinterlace.h"

#include <boost/container_hash/hash.hpp>

#include <utility>

namespace lumvex {

deinterlaced_item_id::deinterlaced_item_id(
    cache* image_cache, boost::shared_ptr<item_id> source, bool upper, bool interpolate)
    : m_cache(image_cache)
    , m_source(std::move(source))
    , m_upper(upper)
    , m_interpolate(interpolate)
{
}

bool deinterlaced_item_id::equals(const item_id& other) const
{
    // The cast yields null for other key classes, so those never compare equal, even on equal
    // hashes.
    const auto* key = dynamic_cast<const deinterlaced_item_id*>(&other);
    return key != nullptr && m_upper == key->m_upper && m_interpolate == key->m_interpolate
        && m_source->equals(*key->m_source);
}

std::size_t deinterlaced_item_id::hash() const
{
    std::size_t seed = m_source->hash();
    boost::hash_combine(seed, m_upper);
    boost::hash_combine(seed, m_interpolate);
    return seed;
}

std::string deinterlaced_item_id::key() const
{
    return m_source->key() + "_deinterlaced(" + (m_upper ? "u" : "l") + (m_interpolate ? "i" : "d") + ")";
}

void deinterlaced_item_id::describe(std::ostream&) const { }

void deinterlaced_item_id::produce(img::image<img::BGRA<unsigned char>>& target) const
{
    m_source->produce(target);
    fill_other_field(target, m_upper, m_interpolate);
}

void deinterlaced_item_id::request() const
{
    boost::shared_ptr<cached_image> source;
    // With max_requests 8 the cache is searched up to nine times and the source asked eight times
    // before throwing.
    for (int attempt = 0;; ++attempt) {
        source = m_cache->find(m_source, placement::back);
        if (source)
            break;
        if (attempt == max_requests)
            throw exception("the requested image was evicted from the cache each time it arrived; the cache "
                            "quota may be smaller than one image");
        m_source->request();
    }
    // Copying *this gives the cached entry its own key with the same cache, source, field and
    // method.
    boost::shared_ptr<cached_image> result(
        new cached_image(boost::shared_ptr<item_id>(new deinterlaced_item_id(*this))));
    deinterlace(source->image, result->image, m_upper, m_interpolate);
    m_cache->put(result, placement::back);
}

} // namespace lumvex

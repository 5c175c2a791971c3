#pragma once

// A session's footage caches for reading back what the render library
// wrote: a memory cache and a disc cache in the test's scratch folder behind
// a coordinator.

#include "lumvex/avi/avi_frame_id.h"
#include "lumvex/cache/coordinator.h"
#include "lumvex/cache/disc_cache.h"
#include "lumvex/cache/mem_cache.h"
#include "vortel/tests/support.h"

namespace vortel_test {

struct footage_caches {
    explicit footage_caches(const scratch_folder& folder)
        : disc(folder.file("disc") + "/", 1ull << 30, &deserializer)
    {
    }
    lumvex::mem_cache memory { 512u << 20 };
    lumvex::avi_frame_id_deserializer deserializer;
    lumvex::disc_cache disc;
    lumvex::coordinator coordinator { &memory, &disc };
};

} // namespace vortel_test

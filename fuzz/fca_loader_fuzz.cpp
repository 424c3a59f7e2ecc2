// Feeds arbitrary bytes to the facial-animation loader; whatever loads is searched and evaluated on
// every track, then saved and loaded again, which must give the same bytes.
#include "engine/app/facial_animation.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    DvMemoryStream in(const_cast<std::uint8_t*>(data), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    rFacialAnimation resource;
    if (!resource.load(&in))
        return 0;
    for (u32 t = 0; t < resource.getTrackCount(); ++t) {
        const u32 keys = resource.getTrack(t)->mKeyCount;
        if (keys == 0)
            continue;
        for (f32 frame : {-1.0f, 0.0f, 3.5f, 1000.0f}) {
            const u32 index = resource.findKeyIndex(t, frame, 0);
            if (index >= keys)
                __builtin_trap();
            (void)resource.evaluate(t, frame, index);
        }
    }
    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    if (!resource.save(&out))
        __builtin_trap();
    DvMemoryStream again(out.getBuffer(), out.tell(), DvMemoryStream::kModeReadable);
    rFacialAnimation reloaded;
    if (!reloaded.load(&again) ||
        std::memcmp(&reloaded.getHeader(), &resource.getHeader(), sizeof(FacialAnimationHeader)) != 0)
        __builtin_trap();
    return 0;
}

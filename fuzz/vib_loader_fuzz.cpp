// Feeds arbitrary bytes to the vibration resource's loader; whatever loads is read through every
// list entry as a request would, then saved again.
#include "engine/app/input/vibration_resource.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    DvMemoryStream in(const_cast<std::uint8_t*>(data), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    rVibration resource;
    if (!resource.load(&in))
        return 0;
    for (u32 i = 0; i <= resource.mListNum; ++i) {
        PadVibrationPattern pad;
        CameraVibrationPattern camera;
        resource.getPadPattern(i, pad);
        resource.getCameraPattern(i, camera);
    }
    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    if (!resource.save(&out) || out.tell() != 16 + resource.getDataSize())
        __builtin_trap();
    return 0;
}

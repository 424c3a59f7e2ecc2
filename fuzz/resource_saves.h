#pragma once

// Saving what a target loaded: the writers see what the readers let through.

#include "engine/app/resource/resource.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <string>

namespace fuzzing {

// Saves `resource` into a stream that is thrown away.
inline void saveAgain(cResource& resource) {
    DvMemoryStream out(4096, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    resource.save(&out);
}

// The bytes `resource` saves, or none when it cannot save.
inline std::string savedBytes(cResource& resource) {
    DvMemoryStream out;
    if (!resource.save(&out))
        return {};
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

} // namespace fuzzing

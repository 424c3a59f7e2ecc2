#pragma once

// What the water tests share: a resource manager that hands out test textures and puts back the
// one it replaced, and a read of a GPU buffer's bytes.

#include "engine/app/resource/resource_manager.h"
#include "engine/render/device/texture_resource.h"

#include <cstring>
#include <string>
#include <vector>

namespace water_test {

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct SavedResourceManager {
    SavedResourceManager() : mpSaved(sResource::mpInstance) {}
    ~SavedResourceManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};

// Records every create and answers it with a fresh texture (one reference, the caller's).
class ScopedWaterResources : private SavedResourceManager, public sResource {
public:
    cResource* create(DvDTI* dti, const char* path, u32 flags) override {
        mCalls.push_back({dti, path, flags});
        return mAnswer ? new rTexture() : nullptr;
    }
    struct Call {
        DvDTI* dti;
        std::string path;
        u32 flags;
    };
    std::vector<Call> mCalls;
    bool mAnswer = true;
};

// The first `count` elements of a buffer, read through a lock; empty without a buffer or a lock.
template <class T, class Buffer> std::vector<T> bufferContents(Buffer* buffer, size_t count) {
    if (buffer == nullptr)
        return {};
    const u8* bytes = buffer->lock(1);
    if (bytes == nullptr)
        return {};
    std::vector<T> out(count);
    std::memcpy(out.data(), bytes, count * sizeof(T));
    buffer->unlock();
    return out;
}

} // namespace water_test

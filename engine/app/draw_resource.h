#pragma once

// The base of every GPU-side object of the renderer: a reference count any thread may change, the
// render frame that last used the object and a CRC of its description, by which identical state
// objects are shared. Releasing the last reference never frees an object the frame being drawn may
// still use: that one goes to the render system's deferred-release list.

#include "engine/core/classes/object.h"

#include <atomic>

namespace nDraw {

class Resource : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(Resource)
public:
    static constexpr s32 kRetired = -1000;

    Resource() = default;
    ~Resource() override = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // One more reference unless the object is retired.
    bool tryAddRef();
    // One reference less; the new count. Never deletes.
    s32 decRef();
    // Count `expected` becomes kRetired; false (count unchanged) when it was another.
    bool retire(s32 expected);
    // One reference less; at 0 the object is deleted now, or after the frames that may use it.
    virtual void release();
    // mCRC from a description block (the word order for whole words, see the source).
    void computeCRC(const void* data, u32 length);

    s32 refCount() const { return RefCount.load(std::memory_order_acquire); }

    s32 mRefFrame = -1; // render frame of the last use; -1: never used
    std::atomic<s32> RefCount{1};
    u32 mCRC = 0;
};

} // namespace nDraw

// Registers nDraw::Resource. Called by registerAppClasses.
void registerDrawResourceClasses();

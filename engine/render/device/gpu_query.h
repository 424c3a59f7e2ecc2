#pragma once

// Occlusion queries: each object keeps a ring of four device queries, so that the counts of several
// frames can be in flight. The rendering thread begins and ends them as it executes a frame's query
// commands; the owner reads the counts back some frames later with getResult.

#include "engine/render/device/gpu_buffer.h"

#include <atomic>

namespace nDraw {

class Query : public Buffer {
    DV_DECLARE_CLASS(Query)
public:
    static constexpr u32 kSlots = 4;
    static constexpr u32 kNoResult = 0xFFFFFFFFu;

    // Usage type 2: a device reset releases and recreates the queries. Without occlusion queries on
    // the device the ring stays empty: begin and end do nothing, getResult answers kNoResult.
    explicit Query(u32 kind = 0);
    ~Query() override;

    // Rendering thread. A second begin before the end, or a begin while three counts are
    // outstanding, is dropped, and so is the end that follows it.
    void begin();
    void end();
    // Owner's thread. The count of the oldest finished query and, through `outFrame` (may be null),
    // the render frame of its end; kNoResult when nothing is ready (the ring is left as it is).
    u32 getResult(s32* outFrame);

    void releaseDeviceObject() override;
    // Recreates the queries. The counts that were outstanding are lost with the old queries: the
    // ring restarts empty, so no slot waits for a query that was never issued.
    void restoreDeviceObject() override;

    u32 writeIndex() const { return mWriteIndex.load(std::memory_order_acquire); }
    u32 readIndex() const { return mReadIndex.load(std::memory_order_acquire); }
    bool begun() const { return mBegun != 0; }

    // Written by end only (rendering thread), read by getResult to see whether the ring is empty.
    std::atomic<u32> mWriteIndex{0};
    // Written by getResult only (owner's thread), read by begin to see whether the ring is full.
    std::atomic<u32> mReadIndex{0};
    u8 mBegun = 0;
    u32 mKind = 0;
    s32 mFrames[kSlots] = {};
    port::gpu::Query* mpQuery[kSlots] = {};
    u32 mDataSize = 0;

private:
    void createQueries();
    void releaseQueries();
};

// The kind units create.
class OcclusionQuery : public Query {
    DV_DECLARE_CLASS(OcclusionQuery)
public:
    OcclusionQuery() : Query(0) {}
    ~OcclusionQuery() override;
};

} // namespace nDraw

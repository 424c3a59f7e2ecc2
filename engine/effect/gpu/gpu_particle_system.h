#pragma once

// The GPU particle system: one frame arena of GPU memory (two dynamic vertex and two dynamic 16-bit
// index buffers used in turn, so the render thread reads last frame's pair while this frame writes
// the other, and two processor-side temporary blocks), the registry of the particle buffers the
// kinds fill and draw, and the settings every GPU particle draw reads. At most one instance is
// published; the game creates none, so its kinds take their processor paths.

#include "engine/app/blend_state.h"
#include "engine/app/shell/system.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"

#include <cstddef>

namespace nDraw {
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

// One frame arena: the four GPU buffers and the two temporary blocks.
struct GpuParticleBufferSet {
    GpuParticleBufferSet(u32 vertexBytes, u32 indexBytes, u32 tempVertexBytes, u32 tempIndexBytes);
    // Unlocks and releases the buffers, frees the temporary blocks.
    ~GpuParticleBufferSet();
    // From sGpuParticle's memory category, 16-byte aligned; null when it has no memory.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);
    GpuParticleBufferSet(const GpuParticleBufferSet&) = delete;
    GpuParticleBufferSet& operator=(const GpuParticleBufferSet&) = delete;

    // Locks the current pair (discard) and rewinds every offset and cursor.
    void lockCurrent();
    // Unlocks the locked buffers and swaps to the other pair.
    void unlockAndFlip();
    void release();

    u32 mCurrentVertex = 0;
    u32 mCurrentIndex = 0;
    u32 mVertexSize = 0;
    u32 mUsedVertexBytes = 0;
    u32 mVertexOffset = 0;
    nDraw::VertexBuffer* mpVertexBuffers[2] = {};
    bool mVertexLocked[2] = {};
    u8* mpVertexBase = nullptr;
    u32 mIndexSize = 0;
    u32 mUsedIndexBytes = 0;
    u32 mIndexOffset = 0;
    nDraw::IndexBuffer* mpIndexBuffers[2] = {};
    bool mIndexLocked[2] = {};
    u8* mpIndexBase = nullptr;
    u8* mpTempVertices = nullptr;
    u8* mpTempVertexCursor = nullptr;
    u32 mTempVertexSize = 0;
    u32 mUsedTempVertexBytes = 0;
    u8* mpTempIndices = nullptr;
    u8* mpTempIndexCursor = nullptr;
    u32 mTempIndexSize = 0;
    u32 mUsedTempIndexBytes = 0;
};

class sGpuParticle : public cSystem {
    DV_DECLARE_CLASS(sGpuParticle)
public:
    // Publishes nothing and makes no arena.
    sGpuParticle();
    // Deletes every registered buffer, then the arena.
    ~sGpuParticle() override;

    void registerProperties(DvPropertyList* list) override;

    // The published instance, or null.
    static sGpuParticle* get() { return spInstance; }

    // For tools and tests: creates and publishes the instance when there is none, asks for the four
    // sizes and builds the arena with them; mDrawParticle on. Null when the instance cannot be had
    // or a size is 0.
    static sGpuParticle* setUp(u32 vertexBytes, u32 indexBytes, u32 tempVertexBytes, u32 tempIndexBytes);
    // Deletes the published instance (set up by setUp) and publishes none.
    static void tearDown();

    // ---- registry (under the lock); null when there is no instance or no memory ----
    static GpuParticleBuffer* createBuffer(u32 count);
    static GpuParticleBuffer* createPointBuffer(u32 count);
    static GpuParticleBuffer* createLineBuffer(u32 count);
    static GpuParticleBuffer* createPolylineBuffer(u32 count);
    static GpuParticleBuffer* createNodeBuffer(u32 count);
    // Null does nothing.
    static void releaseBuffer(GpuParticleBuffer* buffer);

    // ---- arena (under the lock) ----
    u8* allocVertices(u32 bytes, u32* offset);
    u8* allocIndices(u32 bytes, u32* offset);
    u8* allocTempVertices(u32 bytes);
    u8* allocTempIndices(u32 bytes);
    s32 allocVerticesAndIndices(u8** vertices, u32 vertexBytes, u32* vertexOffset, u8** indices,
                                u32 indexBytes, u32* indexOffset);
    s32 allocTempVerticesAndIndices(u8** vertices, u32 vertexBytes, u8** indices, u32 indexBytes);

    // ---- frame cycle ----
    virtual void beginFrame();
    virtual void endFrame();
    // A rebuild of the arena with these sizes at the end of the frame in which all four are set.
    void requestSizes(u32 vertexBytes, u32 indexBytes, u32 tempVertexBytes, u32 tempIndexBytes);

    const GpuParticleBufferSet* bufferSet() const { return mpBufferSet; }
    const cBlendState& blendStates() const { return mBlendStates; }
    GpuParticleBuffer* registryHead() const { return mpHead; }
    GpuParticleBuffer* registryTail() const { return mpTail; }

    // ---- settings (serialised properties) ----
    f32 mNearStart = 0.0f;
    f32 mNearEnd = 0.0f;
    f32 mFarStart = 0.0f;
    f32 mFarEnd = 0.0f;
    f32 mAlphaClip = 0.0f;
    u32 mReductionDist = 0;
    bool mAutoReduction = false;

    // ---- statistics ----
    u32 mVBSize = 0;
    u32 mIBSize = 0;
    u32 mTotalVBSize = 0;
    u32 mTotalIBSize = 0;
    u32 mUsedVBSize = 0;
    u32 mUsedIBSize = 0;
    u32 mTempVBSize = 0;
    u32 mTempIBSize = 0;
    u32 mUsedTempVBSize = 0;
    u32 mUsedTempIBSize = 0;
    u32 mContextCount = 0;
    u32 mContextDrawNum = 0;

    bool mDrawParticle = false;

private:
    template <class Buffer> static GpuParticleBuffer* create(u32 count);
    bool rebuildPending() const;
    // Replaces the arena by one of the requested sizes (none when it cannot be had).
    void rebuild();
    void unregister(GpuParticleBuffer* buffer);

    static sGpuParticle* spInstance;

    GpuParticleBuffer* mpHead = nullptr;
    GpuParticleBuffer* mpTail = nullptr;
    cBlendState mBlendStates;
    GpuParticleBufferSet* mpBufferSet = nullptr;
    u32 mRequested[4] = {};
    u32 mNextSerial = 0;
};

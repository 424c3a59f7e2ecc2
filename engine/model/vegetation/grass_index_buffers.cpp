/*
 * Builds the index buffers that all grass passes share and records draws from them. One layout
 * table gives each buffer's size and repeat pattern; creation fills the buffers from it, and
 * drawing splits a run of blades or quads into indexed draws. A buffer that could not be made
 * leaves a null slot, which the bind step turns into a skipped and counted draw.
 */
#include "engine/model/vegetation/grass_system.h"

#include "engine/render/device/gpu_buffer.h"
#include "engine/render/draw/draw_context.h"
#include "port/sys/log.h"

// The system's shared blade and quad index buffers: their shapes, their contents, and the binds
// and draws the grass passes make with them.

// ---- the buffers' shapes ----

const GrassIndexLayout& grassIndexLayout(GrassIndexBuffer buffer) {
    // Rows are picked by the enum's numeric value, as are the patterns in fillGrassIndices, so the
    // enum and both tables must keep the same order. In the third row blade 8192 would start at
    // vertex 65536, one past what 16 bits hold.
    static const GrassIndexLayout kLayouts[] = {
        {3640, 8, 18, 3640},  // 65520 indices
        {5460, 8, 12, 5460},  // 65520
        {10921, 8, 6, 8192},  // 65526, wrapping from blade 8192 on
        {3640, 8, 1, 3640},   // 3640 points
        {10922, 4, 6, 10922}, // 65532
        {10922, 4, 1, 10922}, // 10922 points
    };
    const u32 i = static_cast<u32>(buffer);
    // An out-of-range value gets the first row, so callers can always read a layout.
    return kLayouts[i < static_cast<u32>(GrassIndexBuffer::Count) ? i : 0];
}

// `out` needs room for items times itemIndices entries. Each item repeats the pattern moved on by
// its vertex count: blade 1 of the first buffer starts 9, 8, 11.
void fillGrassIndices(GrassIndexBuffer buffer, u16* out) {
    // Vertices 2L and 2L + 1 form height level L of a blade.
    static const u16 kBlade0[] = {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7};
    // Skips level 1 and joins level 0 to level 2; the next pattern joins level 0 straight to level
    // 3. All three address the same eight vertices per blade, so the vertex data need not change
    // with the level of detail.
    static const u16 kBlade1[] = {1, 0, 5, 0, 4, 5, 5, 4, 7, 4, 6, 7};
    static const u16 kBlade2[] = {1, 0, 7, 0, 6, 7};
    static const u16 kQuad[] = {1, 0, 3, 0, 2, 3};
    static const u16 kPoint[] = {0};
    static const u16* const kPatterns[] = {kBlade0, kBlade1, kBlade2, kPoint, kQuad, kPoint};
    const u32 index = static_cast<u32>(buffer);
    if (index >= static_cast<u32>(GrassIndexBuffer::Count))
        return;
    const GrassIndexLayout& layout = grassIndexLayout(buffer);
    const u16* pattern = kPatterns[index];
    for (u32 item = 0; item < layout.items; ++item)
        for (u32 k = 0; k < layout.itemIndices; ++k)
            *out++ = static_cast<u16>(pattern[k] + item * layout.itemVertices); // modulo 65536
}

// ---- index buffers ----

nDraw::IndexBuffer*& sGrass::bufferSlot(GrassIndexBuffer buffer) {
    // The blade array runs opposite to the level of detail, with the finest at index 2. The slot
    // comes back by reference so that creation and release can write to it.
    switch (buffer) {
    case GrassIndexBuffer::Blade0:
        return mpBladeIndexBuffer[2];
    case GrassIndexBuffer::Blade1:
        return mpBladeIndexBuffer[1];
    case GrassIndexBuffer::Blade2:
        return mpBladeIndexBuffer[0];
    case GrassIndexBuffer::BladePoint:
        return mpBladePointIndexBuffer;
    case GrassIndexBuffer::Quad:
        return mpQuadIndexBuffer;
    default:
        return mpQuadPointIndexBuffer;
    }
}

nDraw::IndexBuffer* sGrass::getIndexBuffer(GrassIndexBuffer buffer) const {
    return const_cast<sGrass*>(this)->bufferSlot(buffer);
}

void sGrass::createBuffers() {
    const cSystemLock guard(*this);
    for (u32 i = 0; i < static_cast<u32>(GrassIndexBuffer::Count); ++i) {
        const auto kind = static_cast<GrassIndexBuffer>(i);
        nDraw::IndexBuffer*& slot = bufferSlot(kind);
        // Overwrites the slot without releasing what it held, so existing buffers must go through
        // releaseBuffers first.
        slot = new nDraw::IndexBuffer(grassIndexLayout(kind).bytes(), 0, nullptr);
        // A buffer without its device object (no device, or the device refused) draws nothing: it
        // is not kept, so the passes see it missing and skip.
        u8* indices = slot != nullptr && slot->mpIndexBuffer != nullptr ? slot->lock(1) : nullptr;
        if (indices == nullptr) {
            if (slot != nullptr)
                slot->release();
            slot = nullptr;
            ++mFailedBufferNum;
            continue;
        }
        fillGrassIndices(kind, reinterpret_cast<u16*>(indices));
        slot->unlock();
    }
    if (mFailedBufferNum != 0)
        PORT_LOG_WARNING("grass",
                         "sGrass: %u of the shared index buffers could not be made; their draws are skipped",
                         mFailedBufferNum);
}

void sGrass::releaseBuffers() {
    const cSystemLock guard(*this);
    for (u32 i = 0; i < static_cast<u32>(GrassIndexBuffer::Count); ++i) {
        nDraw::IndexBuffer*& slot = bufferSlot(static_cast<GrassIndexBuffer>(i));
        if (slot != nullptr)
            slot->release();
        // The null makes later binds report a skip instead of using a released buffer.
        slot = nullptr;
    }
}

bool sGrass::bindIndexBuffer(cDraw* ctx, GrassIndexBuffer buffer) const {
    nDraw::IndexBuffer* indices = getIndexBuffer(buffer);
    if (indices == nullptr) {
        ++mSkippedDrawNum;
        return false;
    }
    ctx->setIndexBuffer(indices);
    return true;
}

bool sGrass::drawItems(cDraw* ctx, GrassIndexBuffer buffer, u32 first, u32 count, u32* draws) const {
    // Zeroed before any return, so the caller reads 0 draws both for an empty run and for a
    // missing buffer.
    if (draws != nullptr)
        *draws = 0;
    // An empty run counts as success and leaves the bound index buffer untouched.
    if (count == 0)
        return true;
    if (!bindIndexBuffer(ctx, buffer))
        return false;
    splitDraws(buffer, first, count, [&](u32 indexCount, u32 baseVertex) {
        // Every draw starts at index 0; the base vertex alone selects which items it covers, which
        // works because all items share one pattern.
        ctx->appendIndexedDraw(0, indexCount, baseVertex);
        if (draws != nullptr)
            ++*draws;
    });
    return true;
}

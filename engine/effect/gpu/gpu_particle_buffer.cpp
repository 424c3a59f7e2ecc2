/*
 * Collects particle geometry in CPU memory, one context per draw view, and keeps the counts and
 * cursors that go with it. For the arena kinds, begin reserves a target and a temporary copy
 * through sGpuParticle. The push methods, pushLineSegment and appendRibbon then write at the
 * cursor in that copy and advance it. A context moves from idle to begun or failed, and only
 * resetFrame or clearContext makes it idle again, so a second begin before that is refused. The
 * node kind refuses begin: pushQuad opens context 0 itself and fills the temporary copies of its
 * own GpuParticleNodeStorage, whose flush methods copy them into static buffers.
 */
#include "engine/effect/gpu/gpu_particle_buffer.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gpuparticlebuffer {

constexpr u32 kVertexBytes = 32;
constexpr u32 kQuadVertexBytes = 4 * kVertexBytes;
constexpr u32 kLineBytes = 2 * kVertexBytes;
constexpr s16 kCorner = 32767;
// The polyline buffer's index budget is used up (its vertex budget gives kNoSpace).
constexpr s32 kRibbonIndexFull = 7;
// Below this length a tangent is kept as it is.
constexpr f32 kTangentEpsilon = 1.1920929e-7f;

// A ribbon vertex's 16-bit field: truncated, held to the field's range.
s16 ribbonShort(f32 v) {
    // Converting an out-of-range float to s16 is undefined, so the clamp comes before the cast. A
    // ribbon width of 1.5 arrives as 24 - 32768 and is stored as -32744; widths of 4096 and above
    // all end at 32767.
    return static_cast<s16>(std::clamp(v, -32768.0f, 32767.0f));
}

// A unit component -1..1 as trunc((c + 1) * 127.5).
u8 tangentByte(f32 c) {
    // -1 gives 0, 0 gives 127 (127.5 truncated) and 1 gives 255. The clamp catches a component
    // that rounding has pushed slightly past 1.
    return static_cast<u8>(std::clamp((c + 1.0f) * 127.5f, 0.0f, 255.0f));
}

// Clears what a frame leaves in a context; cursors, offsets, pattern and filter stay.
void clearFrameFields(GpuParticleContext& c) {
    c.mCount = 0;
    c.mDrawn = 0;
    // beginVertices and beginIndexed accept no state but idle, so this line is what lets a begun
    // or failed context be reserved again.
    c.mState = GpuParticleContext::kIdle;
    c.mpTexture = nullptr;
    // The cursors keep their old addresses, which may no longer be valid. Writers must therefore
    // test for kBegun before using them, as the push methods here do.
    c.mpVertexTarget = nullptr;
    c.mpIndexTarget = nullptr;
    c.mpTempVertices = nullptr;
    c.mTempVertexBytes = 0;
    c.mpTempIndices = nullptr;
    c.mTempIndexBytes = 0;
}

// Leaves mpContext alone: the polyline constructor sets that link once and it has to outlast every
// frame.
void clearPolyline(GpuParticlePolylineContext& p) {
    p.mIndicesWritten = 0;
    p.mIndexBudget = 0;
    p.mVerticesWritten = 0;
    p.mVertexBudget = 0;
    p.mWriterWord = 0;
}

// The vertex-only reservation of the point and line kinds: 0, 1 not idle, 4 no space.
s32 beginVertices(GpuParticleContext& c, u32 bytes) {
    if (c.mState != GpuParticleContext::kIdle)
        return GpuParticleStatus::kRefused;
    sGpuParticle* system = sGpuParticle::get();
    // Two pieces of memory are needed: the target in the arena, whose offset is recorded here, and
    // a temporary copy that the pushes fill. A temporary copy the context already holds is kept if
    // it is large enough.
    u8* target = system != nullptr ? system->allocVertices(bytes, &c.mVertexOffset) : nullptr;
    c.mpVertexTarget = target;
    if (target != nullptr && (c.mpTempVertices == nullptr || c.mTempVertexBytes < bytes)) {
        c.mpTempVertices = system->allocTempVertices(bytes);
        c.mTempVertexBytes = bytes;
    }
    if (target == nullptr || c.mpTempVertices == nullptr) {
        // The failure is remembered, so another begin before the context is cleared returns
        // kRefused, not kNoSpace.
        c.mState = GpuParticleContext::kFailed;
        return GpuParticleStatus::kNoSpace;
    }
    // The cursor walks the temporary copy; mpVertexTarget is only kept.
    c.mpVertexCursor = c.mpTempVertices;
    c.mState = GpuParticleContext::kBegun;
    c.mCount = 0;
    return GpuParticleStatus::kOk;
}

// The reservation of the indexed kinds: 0, or 1 not idle or no space.
s32 beginIndexed(GpuParticleContext& c, u32 vertexBytes, u32 indexBytes) {
    if (c.mState != GpuParticleContext::kIdle)
        return GpuParticleStatus::kRefused;
    sGpuParticle* system = sGpuParticle::get();
    if (system == nullptr ||
        system->allocVerticesAndIndices(&c.mpVertexTarget, vertexBytes, &c.mVertexOffset, &c.mpIndexTarget,
                                        indexBytes, &c.mIndexOffset) != 0) {
        c.mState = GpuParticleContext::kFailed;
        return GpuParticleStatus::kRefused;
    }
    // The two temporary copies come from one call, so if either is missing or too small both are
    // replaced.
    if (c.mpTempVertices == nullptr || c.mpTempIndices == nullptr || c.mTempVertexBytes < vertexBytes ||
        c.mTempIndexBytes < indexBytes) {
        // The old addresses are dropped first because the sizes below are stored even when the
        // call fails. An old address beside a larger size would pass the test above on a later
        // begin.
        c.mpTempVertices = nullptr;
        c.mpTempIndices = nullptr;
        const s32 failed =
            system->allocTempVerticesAndIndices(&c.mpTempVertices, vertexBytes, &c.mpTempIndices, indexBytes);
        c.mTempVertexBytes = vertexBytes;
        c.mTempIndexBytes = indexBytes;
        if (failed != 0) {
            c.mState = GpuParticleContext::kFailed;
            return GpuParticleStatus::kRefused;
        }
    }
    c.mpVertexCursor = c.mpTempVertices;
    c.mpIndexCursor = c.mpTempIndices;
    c.mState = GpuParticleContext::kBegun;
    c.mCount = 0;
    return GpuParticleStatus::kOk;
}

// -1..1 to the full s16 range.
s16 nodeCoordinate(f32 v) {
    // The product is truncated toward zero, so 1 gives 32767, -1 gives -32767 and 0.5 gives 16383.
    // Input outside -1..1 is held to the ends and cannot wrap to the opposite side.
    return static_cast<s16>(std::clamp(v, -1.0f, 1.0f) * 32767.5f);
}

// Returns null when the allocator has nothing to give. The block is zeroed because the flushes
// copy it whole, including vertex bytes and quads that were never written.
u8* allocTemporary(u32 bytes) {
    void* p = allocatorTableEntry(kMemTemporary)->allocate(bytes, 16);
    if (p != nullptr)
        std::memset(p, 0, bytes);
    return static_cast<u8*>(p);
}

// Takes the pointer by reference so that the owner's member becomes null, which getTempVertices
// and getTempIndices read as "allocate again". A repeated call does nothing.
void freeTemporary(u8*& p) {
    if (p != nullptr)
        allocatorTableEntry(kMemTemporary)->free(p);
    p = nullptr;
}

} // namespace gpuparticlebuffer

using namespace gpuparticlebuffer;

// ---- base ----

GpuParticleBuffer::GpuParticleBuffer(u32 kind, u32 capacity) : mKind(kind), mCapacity(capacity) {
    // The contexts are already default-initialised here. The qualified call spells out that the
    // base version runs, since an override cannot be reached from this constructor.
    GpuParticleBuffer::resetFrame();
}

GpuParticleBuffer::~GpuParticleBuffer() {
    // Joins the two neighbours to each other; either may be null at an end of the list. No pointer
    // to the list's head is updated here.
    if (mpRegistryNext != nullptr)
        mpRegistryNext->mpRegistryPrev = mpRegistryPrev;
    if (mpRegistryPrev != nullptr)
        mpRegistryPrev->mpRegistryNext = mpRegistryNext;
    mpRegistryNext = mpRegistryPrev = nullptr;
}

GpuParticleContext& GpuParticleBuffer::context(cDraw* view) {
    // The mask works as a modulo because the context count is a power of two: index 17 lands on
    // context 1. A null view shares context 0 with index 0.
    return mContexts[view != nullptr ? view->mContextIndex & (kGpuParticleContexts - 1) : 0];
}

s32 GpuParticleBuffer::setDrawParams(cDraw* view, rTexture* texture, const s32 origin[2],
                                     const u32 values[3]) {
    GpuParticleContext& c = context(view);
    // Stored without taking a reference, unlike setPatternTexture, and cleared with the frame. The
    // pattern fields below survive the clearing, and a null array sets them to zero.
    c.mpTexture = texture;
    for (u32 i = 0; i < 2; ++i)
        c.mPatternOrigin[i] = origin != nullptr ? origin[i] : 0;
    for (u32 i = 0; i < 3; ++i)
        c.mPatternValues[i] = values != nullptr ? values[i] : 0;
    return GpuParticleStatus::kOk;
}

void GpuParticleBuffer::resetFrame() {
    // Zero means that nothing is pending, so asking for a capacity of 0 leaves the current one in
    // place.
    if (mPendingCapacity != 0) {
        mCapacity = mPendingCapacity;
        mPendingCapacity = 0;
    }
    for (GpuParticleContext& c : mContexts)
        clearFrameFields(c);
}

void GpuParticleBuffer::clearContext(cDraw* view) {
    clearFrameFields(context(view));
}

void GpuParticleBuffer::setFilter(cDraw* view, const GpuParticleFilter& filter) {
    context(view).mFilter = filter;
}

void GpuParticleBuffer::setPendingCapacity(u32 capacity) {
    // Held back until resetFrame because begin sizes its reservation from mCapacity and the pushes
    // test against it. Raising it in between would let them write past the reserved space.
    mPendingCapacity = clampCapacity(capacity);
}

// ---- quads ----

GpuParticleQuadBuffer::GpuParticleQuadBuffer(u32 capacity)
    : GpuParticleBuffer(kArena, std::min(capacity, kMaxCapacity)) {}

u32 GpuParticleQuadBuffer::clampCapacity(u32 capacity) const {
    return std::min(capacity, kMaxCapacity);
}

s32 GpuParticleQuadBuffer::begin(cDraw* view) {
    // No strip of 0 quads: its index count would wrap.
    const u32 indexBytes = mCapacity != 0 ? mCapacity * 12 - 2 : 0;
    // A strip of n quads takes 6n - 1 indices: 5 for the first quad and 6 for each later one,
    // which adds a repeat to join. For 100 quads that is 599 indices or 1198 bytes, beside 12800
    // vertex bytes.
    return beginIndexed(context(view), mCapacity * kQuadVertexBytes, indexBytes);
}

s32 GpuParticleQuadBuffer::push(cDraw* view, const void* vertex) {
    GpuParticleContext& c = context(view);
    if (c.mState != GpuParticleContext::kBegun || c.mCount >= mCapacity || vertex == nullptr)
        return GpuParticleStatus::kRefused;
    static constexpr s16 kCorners[4][2] = {
        {-kCorner, -kCorner}, {kCorner, -kCorner}, {-kCorner, kCorner}, {kCorner, kCorner}};
    // One input vertex becomes four that differ only in mCorner; whatever the caller put there is
    // overwritten. The copies go through a local because the input is an untyped pointer with no
    // promised alignment.
    for (u32 k = 0; k < 4; ++k) {
        GpuParticleVertex out;
        std::memcpy(&out, vertex, sizeof out);
        out.mCorner[0] = kCorners[k][0];
        out.mCorner[1] = kCorners[k][1];
        std::memcpy(c.mpVertexCursor + k * kVertexBytes, &out, sizeof out);
    }
    ++c.mCount;
    // Only the vertex cursor advances; push writes no indices.
    c.mpVertexCursor += kQuadVertexBytes;
    return GpuParticleStatus::kOk;
}

// ---- points ----

GpuParticlePointBuffer::GpuParticlePointBuffer(u32 capacity) : GpuParticleBuffer(kArena, capacity) {}

s32 GpuParticlePointBuffer::setDrawParams(cDraw*, rTexture*, const s32[2], const u32[3]) {
    // Accepts and ignores everything, so the context's texture stays null and callers can treat
    // this kind like the textured ones.
    return GpuParticleStatus::kOk;
}

s32 GpuParticlePointBuffer::begin(cDraw* view) {
    return beginVertices(context(view), mCapacity * kVertexBytes);
}

s32 GpuParticlePointBuffer::push(cDraw* view, const void* vertex) {
    GpuParticleContext& c = context(view);
    if (c.mState != GpuParticleContext::kBegun || c.mCount >= mCapacity || vertex == nullptr)
        return GpuParticleStatus::kRefused;
    std::memcpy(c.mpVertexCursor, vertex, kVertexBytes);
    ++c.mCount;
    c.mpVertexCursor += kVertexBytes;
    return GpuParticleStatus::kOk;
}

// ---- lines ----

GpuParticleLineBuffer::GpuParticleLineBuffer(u32 capacity) : GpuParticleBuffer(kArena, capacity) {}

s32 GpuParticleLineBuffer::setDrawParams(cDraw*, rTexture*, const s32[2], const u32[3]) {
    return GpuParticleStatus::kOk;
}

s32 GpuParticleLineBuffer::begin(cDraw* view) {
    // Capacity counts segments, not vertices: 10 segments reserve 20 vertices, 640 bytes. mCount
    // follows the same unit.
    return beginVertices(context(view), mCapacity * kLineBytes);
}

s32 GpuParticleLineBuffer::push(cDraw*, const void*) {
    // A single vertex cannot form a segment; pushLineSegment takes both ends together.
    return GpuParticleStatus::kRefused;
}

u32 GpuParticleBuffer::pushLineSegment(cDraw*, const GpuLineVertex*, const GpuLineVertex*) {
    return 1;
}

u32 GpuParticleLineBuffer::pushLineSegment(cDraw* view, const GpuLineVertex* a, const GpuLineVertex* b) {
    GpuParticleContext& c = context(view);
    // A view not begun has no store behind its cursor.
    if (c.mState != GpuParticleContext::kBegun || c.mCount >= mCapacity || a == nullptr || b == nullptr)
        return 1;
    std::memcpy(c.mpVertexCursor, a, sizeof(GpuLineVertex));
    std::memcpy(c.mpVertexCursor + sizeof(GpuLineVertex), b, sizeof(GpuLineVertex));
    ++c.mCount;
    c.mpVertexCursor += kLineBytes;
    return 0;
}

// ---- polylines ----

GpuParticlePolylineBuffer::GpuParticlePolylineBuffer(u32 capacity)
    : GpuParticleBuffer(kArena, std::min(capacity, kMaxCapacity)) {
    for (u32 i = 0; i < kGpuParticleContexts; ++i) {
        clearPolyline(mPolyline[i]);
        // The pointer into mContexts stays valid for the buffer's life because buffers cannot be
        // copied.
        mPolyline[i].mpContext = &mContexts[i];
    }
}

u32 GpuParticlePolylineBuffer::clampCapacity(u32 capacity) const {
    return std::min(capacity, kMaxCapacity);
}

GpuParticlePolylineContext& GpuParticlePolylineBuffer::polylineContext(cDraw* view) {
    // Must choose the same index as context(), or a ribbon would be checked against one view's
    // budget and written at another's cursor.
    return mPolyline[view != nullptr ? view->mContextIndex & (kGpuParticleContexts - 1) : 0];
}

s32 GpuParticlePolylineBuffer::begin(cDraw* view) {
    // Two 32-byte vertices per point, and two 16-bit indices per point plus 1024 spare for joins
    // and closing repeats. A capacity of 100 gives 6400 vertex bytes and 2448 index bytes,
    // matching the budgets of 200 vertices and 1224 indices below.
    const s32 status = beginIndexed(context(view), mCapacity * 64, mCapacity * 4 + 2048);
    if (status == GpuParticleStatus::kOk) {
        GpuParticlePolylineContext& p = polylineContext(view);
        // Only the budgets are set. The written counts are already zero, because the calls that
        // make a context idle also clear them.
        p.mVertexBudget = 2 * mCapacity;
        p.mIndexBudget = 2 * mCapacity + 1024;
    }
    return status;
}

s32 GpuParticlePolylineBuffer::push(cDraw*, const void*) {
    return GpuParticleStatus::kRefused;
}

s32 GpuParticlePolylineBuffer::appendRibbon(cDraw* view, const GpuRibbonPoint* points, u32 count,
                                            const TexelRect& rect) {
    GpuParticleContext& c = context(view);
    GpuParticlePolylineContext& p = polylineContext(view);
    if (c.mState != GpuParticleContext::kBegun || points == nullptr)
        return GpuParticleStatus::kRefused;
    // Both budgets are tested before anything is written, so a ribbon that does not fit leaves the
    // strip intact. The sums are 64-bit because a huge count would wrap in 32 bits and pass.
    if (u64{p.mVerticesWritten} + 2u * u64{count} > p.mVertexBudget)
        return GpuParticleStatus::kNoSpace;
    // The extra 2 allows for the join and the closing repeat. The first ribbon has no join and
    // uses one index fewer than is asked for.
    if (u64{p.mIndicesWritten} + 2u * u64{count} + 2u > p.mIndexBudget)
        return kRibbonIndexFull;
    f32 first[4];
    f32 last[4];
    texRectToStripEnds(first, last, rect);
    // Stays zero for a single point, which avoids dividing by zero. With 5 points and a coordinate
    // running from 0 to 64 the step is 16, giving 0, 16, 32, 48, 64.
    f32 step[4] = {};
    if (count > 1)
        for (u32 k = 0; k < 4; ++k)
            step[k] = (last[k] - first[k]) / static_cast<f32>(count - 1);

    auto* indices = reinterpret_cast<u16*>(c.mpIndexCursor);
    // Indices count from the context's own first vertex. Two ribbons of two points give 0 1 2 3 3,
    // then 4 4 5 6 7 7. The second ribbon's first real triangle starts at an even position, so its
    // winding matches the first's.
    u32 next = p.mVerticesWritten;
    // The ribbons of a context are one strip: a repeated index on each side of a join.
    if (c.mCount != 0) {
        *indices++ = static_cast<u16>(next);
        ++p.mIndicesWritten;
    }
    f32 uv[4] = {first[0], first[1], first[2], first[3]};
    u8* out = c.mpVertexCursor;
    for (u32 i = 0; i < count; ++i, out += 2 * kVertexBytes) {
        // The tangent runs from the previous point to the next one; the two ends use their single
        // neighbour. A lone point keeps a zero tangent, stored as 127 in each byte.
        Vector3 d{};
        if (count > 1) {
            const GpuRibbonPoint& from = points[i == 0 ? 0 : i - 1];
            const GpuRibbonPoint& to = points[i + 1 < count ? i + 1 : i];
            d = {to.x - from.x, to.y - from.y, to.z - from.z};
        }
        const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Coincident neighbours give a length near zero, and dividing by it would yield NaN or
        // huge values.
        if (length >= kTangentEpsilon)
            d = {d.x / length, d.y / length, d.z / length};
        GpuRibbonVertex pair[2];
        // Position, colour and scalar come straight from the point, so its leading bytes must line
        // up with GpuRibbonVertex. The other named fields are overwritten below.
        std::memcpy(&pair[0], &points[i], sizeof(GpuRibbonVertex));
        // In sixteenths, as the CPU ribbons carry theirs: whole units would lose every width below one.
        pair[0].mWidth = ribbonShort(std::trunc(points[i].mWidth * 16.0f) - 32768.0f);
        pair[0].mTangent[0] = tangentByte(d.x);
        pair[0].mTangent[1] = tangentByte(d.y);
        pair[0].mTangent[2] = tangentByte(d.z);
        pair[1] = pair[0];
        pair[0].mUv[0] = ribbonShort(uv[0]);
        pair[0].mUv[1] = ribbonShort(uv[1]);
        pair[1].mUv[0] = ribbonShort(uv[2]);
        pair[1].mUv[1] = ribbonShort(uv[3]);
        pair[0].mSide = -16.0f;
        pair[1].mSide = 16.0f;
        std::memcpy(out, pair, sizeof pair);
        *indices++ = static_cast<u16>(next);
        *indices++ = static_cast<u16>(next + 1);
        next += 2;
        for (u32 k = 0; k < 4; ++k)
            uv[k] += step[k];
    }
    p.mVerticesWritten = next;
    // The closing repeat: a degenerate triangle ends the ribbon.
    *indices++ = static_cast<u16>(next - 1);
    p.mIndicesWritten += 2 * count + 1;
    c.mpVertexCursor = out;
    c.mpIndexCursor = reinterpret_cast<u8*>(indices);
    // Counts ribbons, not points, and decides whether the next ribbon needs a join. The budgets,
    // not mCapacity, limit how much fits.
    ++c.mCount;
    return GpuParticleStatus::kOk;
}

void GpuParticlePolylineBuffer::resetFrame() {
    GpuParticleBuffer::resetFrame();
    for (GpuParticlePolylineContext& p : mPolyline)
        clearPolyline(p);
}

void GpuParticlePolylineBuffer::clearContext(cDraw* view) {
    GpuParticleBuffer::clearContext(view);
    clearPolyline(polylineContext(view));
}

// ---- node storage ----

GpuParticleNodeStorage::GpuParticleNodeStorage(u32 vertexBytes, u32 indexBytes)
    : mVertexBytes(vertexBytes), mIndexBytes((indexBytes + 1) & ~1u) {
    // The index size was rounded up to even in the initialiser list: 3 becomes 4.
    mpVertexBuffer = new nDraw::VertexBuffer(mVertexBytes, 0, nullptr);
    mpIndexBuffer = new nDraw::IndexBuffer(mIndexBytes, 0, nullptr);
}

GpuParticleNodeStorage::~GpuParticleNodeStorage() {
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->release();
    if (mpIndexBuffer != nullptr)
        mpIndexBuffer->release();
    mpVertexBuffer = nullptr;
    mpIndexBuffer = nullptr;
    freeTemporary(mpTempVertices);
    freeTemporary(mpTempIndices);
}

u8* GpuParticleNodeStorage::getTempVertices() {
    if (mpTempVertices == nullptr)
        mpTempVertices = allocTemporary(mVertexBytes);
    return mpTempVertices;
}

u8* GpuParticleNodeStorage::getTempIndices() {
    if (mpTempIndices == nullptr)
        mpTempIndices = allocTemporary(mIndexBytes);
    return mpTempIndices;
}

void GpuParticleNodeStorage::flushVertices() {
    if (mpTempVertices == nullptr)
        return;
    // The whole buffer is copied, not just the part written, so space after the last quad receives
    // zeros. The temporary copy is freed on every path, and the next getTempVertices starts from a
    // fresh one.
    if (mpVertexBuffer != nullptr) {
        if (u8* locked = mpVertexBuffer->lock(3)) {
            std::memcpy(locked, mpTempVertices, mVertexBytes);
            mpVertexBuffer->unlock();
        }
    }
    freeTemporary(mpTempVertices);
}

void GpuParticleNodeStorage::flushIndices() {
    if (mpTempIndices == nullptr)
        return;
    if (mpIndexBuffer != nullptr) {
        if (u8* locked = mpIndexBuffer->lock(3)) {
            std::memcpy(locked, mpTempIndices, mIndexBytes);
            mpIndexBuffer->unlock();
        }
    }
    freeTemporary(mpTempIndices);
}

// ---- node ----

GpuParticleNodeBuffer::GpuParticleNodeBuffer(u32 capacity)
    : GpuParticleBuffer(kNode, std::min(capacity, kMaxCapacity)), mVertexBudget(4 * mCapacity),
      mIndexBudget(mCapacity != 0 ? 6 * mCapacity - 1 : 0), mPoints{{0.0f, 0.0f, 0.0f, 0.0f},
                                                                    {0.0f, 100.0f, 0.0f, 0.0f},
                                                                    {0.0f, 200.0f, 0.0f, 0.0f},
                                                                    {0.0f, 300.0f, 0.0f, 0.0f}},
      mExtents{{25.0f, 25.0f, 25.0f, 0.0f},
               {25.0f, 25.0f, 25.0f, 0.0f},
               {25.0f, 25.0f, 25.0f, 0.0f},
               {25.0f, 25.0f, 25.0f, 0.0f}},
      mColors{{1.0f, 0.0f, 0.0f, 1.0f},
              {0.0f, 1.0f, 0.0f, 1.0f},
              {0.0f, 0.0f, 1.0f, 1.0f},
              {1.0f, 1.0f, 0.0f, 1.0f}},
      mNodeMatrix(identityMatrix()) {
    // Sized from the clamped capacity: 10 quads give 40 vertices in 1280 bytes and 59 indices in
    // 118 bytes.
    mpStorage = new GpuParticleNodeStorage(mVertexBudget * kVertexBytes, mIndexBudget * 2);
}

GpuParticleNodeBuffer::~GpuParticleNodeBuffer() {
    if (mpTexture != nullptr)
        cResource::release(mpTexture);
    mpTexture = nullptr;
    delete mpStorage;
    mpStorage = nullptr;
}

u32 GpuParticleNodeBuffer::clampCapacity(u32 capacity) const {
    return std::min(capacity, kMaxCapacity);
}

s32 GpuParticleNodeBuffer::setDrawParams(cDraw*, rTexture*, const s32[2], const u32[3]) {
    return GpuParticleStatus::kRefused;
}

s32 GpuParticleNodeBuffer::begin(cDraw*) {
    // There is no arena space to reserve for this kind; pushQuad opens the context on its first
    // quad.
    return GpuParticleStatus::kRefused;
}

s32 GpuParticleNodeBuffer::push(cDraw*, const void*) {
    return GpuParticleStatus::kRefused;
}

void GpuParticleNodeBuffer::setPatternTexture(rTexture* texture, const f32 rect[4], u32 rows, u32 columns,
                                              u32 cellCount) {
    // The new texture is referenced before the old one is released, and setting the same texture
    // again changes no count. A null rect keeps the previous rectangle, while the three values are
    // always replaced.
    if (texture != mpTexture) {
        if (texture != nullptr)
            cResource::addRef(texture);
        if (mpTexture != nullptr)
            cResource::release(mpTexture);
        mpTexture = texture;
    }
    if (rect != nullptr)
        std::copy(rect, rect + 4, mTextureRect);
    mTextureValues[0] = rows;
    mTextureValues[1] = columns;
    mTextureValues[2] = cellCount;
}

s32 GpuParticleNodeBuffer::pushQuad(const NodeStaticRecord& quad) {
    if (quad.mSize == 0)
        return GpuParticleStatus::kRefused;
    if (mVertexBudget == 0)
        return GpuParticleStatus::kNoSpace;
    GpuParticleContext& c = mContexts[0];
    // A failed context is tried again on the next quad, unlike the arena kinds, which stay failed
    // until cleared.
    if (c.mState == GpuParticleContext::kIdle || c.mState == GpuParticleContext::kFailed) {
        u8* vertices = mpStorage != nullptr ? mpStorage->getTempVertices() : nullptr;
        u8* indices = mpStorage != nullptr ? mpStorage->getTempIndices() : nullptr;
        if (vertices == nullptr || indices == nullptr) {
            c.mCount = 0;
            c.mState = GpuParticleContext::kFailed;
            return GpuParticleStatus::kRefused;
        }
        // Target and cursor both start at the temporary copy with zero offsets, because the
        // storage belongs to this buffer alone.
        c.mpVertexTarget = c.mpVertexCursor = vertices;
        c.mVertexOffset = 0;
        c.mpIndexTarget = c.mpIndexCursor = indices;
        c.mIndexOffset = 0;
        c.mTempVertexBytes = mpStorage->vertexBytes();
        c.mTempIndexBytes = mpStorage->indexBytes();
        c.mState = GpuParticleContext::kBegun;
        c.mCount = 0;
        // The first quad of a frame starts the strip again (before the budgets are read, so a
        // buffer filled last frame takes quads again).
        mIndicesWritten = mVerticesWritten = mNextVertex = 0;
    }
    // The first quad needs no join index. With a capacity of 2 the budget is 11, used up exactly
    // by 5 + 6.
    const u32 n = mIndicesWritten == 0 ? 5 : 6;
    if (mIndicesWritten + n > mIndexBudget)
        return GpuParticleStatus::kNoSpace;
    if (c.mState != GpuParticleContext::kBegun)
        return GpuParticleStatus::kNoSpace;
    if (mVerticesWritten + 4 > mVertexBudget)
        return GpuParticleStatus::kNoSpace;

    // Halved in integers, so a size of 50 gives corners at 25 and a size of 1 collapses to 0.
    const s16 h = static_cast<s16>(quad.mSize / 2);
    const s16 corners[4][2] = {{static_cast<s16>(-h), h},
                               {static_cast<s16>(-h), static_cast<s16>(-h)},
                               {h, h},
                               {h, static_cast<s16>(-h)}};
    // The factor is 1 / (2 * pi), which maps -2 pi..2 pi onto 0..255: an angle of 0 gives 127 and
    // pi gives 191.
    const u8 angle = static_cast<u8>(static_cast<s32>((quad.mValue * 0.15915494f + 1.0f) * 127.5f));
    for (u32 k = 0; k < 4; ++k) {
        u8* at = c.mpVertexCursor + k * kVertexBytes;
        GpuNodeVertex v;
        std::memcpy(&v, at, sizeof v); // the bytes left unwritten keep what is there
        for (u32 i = 0; i < 3; ++i)
            v.mPosition[i] = nodeCoordinate(quad.mRandom[i]);
        v.mZero = 0;
        v.mColor = quad.mColor;
        v.mCorner[0] = corners[k][0];
        v.mCorner[1] = corners[k][1];
        v.mValueU = quad.mValueU;
        v.mValueV = quad.mLifetime;
        v.mByteE = quad.mCell;
        v.mAngle = angle;
        v.mByteF = quad.mOne;
        v.mValueW = static_cast<u16>(quad.mPhase + 32768);
        v.mValueT = static_cast<u16>(quad.mSpin + 32768);
        std::memcpy(at, &v, sizeof v);
    }
    const u16 first = static_cast<u16>(mNextVertex);
    u16 indices[6];
    u32 k = 0;
    // Repeats the new quad's first vertex. With the last vertex doubled by the quad before, this
    // makes only degenerate triangles between the two.
    if (mIndicesWritten != 0)
        indices[k++] = first;
    indices[k++] = first;
    indices[k++] = static_cast<u16>(first + 1);
    indices[k++] = static_cast<u16>(first + 2);
    indices[k++] = static_cast<u16>(first + 3);
    indices[k++] = static_cast<u16>(first + 3);
    std::memcpy(c.mpIndexCursor, indices, n * sizeof(u16));
    mNextVertex += 4;
    mIndicesWritten += n;
    // Counts indices here, not quads as in GpuParticleQuadBuffer: two quads leave it at 11.
    c.mCount += n;
    mVerticesWritten += 4;
    c.mpVertexCursor += kQuadVertexBytes;
    c.mpIndexCursor += n * sizeof(u16);
    return GpuParticleStatus::kOk;
}

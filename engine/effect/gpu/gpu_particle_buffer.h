#pragma once

// The buffers through which a particle kind draws its particles on the GPU. A kind takes one from
// sGpuParticle for its capacity; each frame and draw context it begins the buffer (reserving this
// frame's space in the system's arena), pushes its particles or writes at the context's cursors,
// sets its texture and pattern, and draws: one draw command per buffer and context.

#include "engine/core/math/math_types.h"

#include <cstddef>

class cDraw;
class rTexture;
struct GpuRibbonPoint;
struct TexelRect;
namespace nDraw {
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

// Status codes of the buffer operations.
namespace GpuParticleStatus {
inline constexpr s32 kOk = 0;
inline constexpr s32 kRefused = 1;  // not begun, already begun, full, not supported
inline constexpr s32 kNoSpace = 4;  // point and line reservations, node budgets
inline constexpr s32 kBehind = 11;  // negative depth key
inline constexpr s32 kNothing = 17; // nothing to draw
} // namespace GpuParticleStatus

inline constexpr u32 kGpuParticleContexts = 16;

// The colour filter an element hands its buffer before drawing (its parameter block).
struct GpuParticleFilter {
    f32 mValueA = 0.0f;
    f32 mValueB = 1.0f;
    s32 mMode = 0;
    f32 mWeight[3] = {0.2126f, 0.7152f, 0.0722f};
};
static_assert(sizeof(GpuParticleFilter) == 24);

// One draw context's share of a buffer.
struct GpuParticleContext {
    enum State : u32 { kIdle = 0, kBegun = 1, kFailed = 2 };

    u32 mCount = 0;
    u32 mDrawn = 0;
    u32 mState = kIdle;
    rTexture* mpTexture = nullptr;
    s32 mPatternOrigin[2] = {};
    u32 mPatternValues[3] = {};
    u8* mpVertexTarget = nullptr;
    u8* mpVertexCursor = nullptr;
    u32 mVertexOffset = 0;
    u8* mpIndexTarget = nullptr;
    u8* mpIndexCursor = nullptr;
    u32 mIndexOffset = 0;
    u8* mpTempVertices = nullptr;
    u32 mTempVertexBytes = 0;
    u8* mpTempIndices = nullptr;
    u32 mTempIndexBytes = 0;
    GpuParticleFilter mFilter;
};

// The 32-byte point and quad vertex (GpuParticleParam::kQuadLayout).
struct GpuParticleVertex {
    f32 x, y, z;
    u32 mColor;
    s16 mA[2];
    s16 mB[2];
    s16 mCorner[2];
    u8 mUnused[4];
};
static_assert(sizeof(GpuParticleVertex) == 32 && offsetof(GpuParticleVertex, mCorner) == 24);

// The line buffer's vertex (GpuParticleParam::kLineLayout), one per end of a segment.
struct GpuLineVertex {
    f32 x, y, z;
    u32 mColor; // alpha scaled
    f32 mZero[3];
    u32 mScalar; // (scalar A - 32768) in bits 16-31, 0x8100 in bits 0-15
};
static_assert(sizeof(GpuLineVertex) == 32 && offsetof(GpuLineVertex, mScalar) == 28);

// The polyline buffer's vertex (GpuParticleParam::kRibbonLayout), two per ribbon point.
struct GpuRibbonVertex {
    f32 x, y, z;
    u32 mColor;
    u16 mScalar;    // scalar A + 32768
    s16 mWidth;     // width x 16 - 32768
    s16 mUv[2];     // texels
    u8 mTangent[3]; // trunc((c + 1) * 127.5)
    u8 mUnused;
    f32 mSide; // -16 first of a pair, +16 second
};
static_assert(sizeof(GpuRibbonVertex) == 32 && offsetof(GpuRibbonVertex, mTangent) == 24 &&
              offsetof(GpuRibbonVertex, mSide) == 28);

// The per-instance record a node of the endless kind writes once into its node buffer; the node
// buffer expands each into a quad (GpuParticleNodeBuffer::pushQuad).
struct NodeStaticRecord {
    f32 mRandom[3]; // the node's normalised space
    u32 mColor;
    s16 mSize; // 0 adds nothing
    u16 mValueU;
    u16 mLifetime; // value V
    s16 mPhase;    // value W
    u8 mCell;      // byte E
    u8 mOne;       // byte F
    f32 mValue;    // angle, radians
    s16 mSpin;     // value T
};
static_assert(sizeof(NodeStaticRecord) == 36 && offsetof(NodeStaticRecord, mSize) == 16 &&
              offsetof(NodeStaticRecord, mCell) == 24 && offsetof(NodeStaticRecord, mValue) == 28 &&
              offsetof(NodeStaticRecord, mSpin) == 32);

// The node buffer's vertex (GpuParticleParam::kNodeLayout), four per quad.
struct GpuNodeVertex {
    s16 mPosition[3];
    s16 mZero;
    u32 mColor;
    s16 mCorner[2];
    u16 mValueU;
    u16 mValueV;
    u8 mByteE;
    u8 mAngle;
    u8 mUnused0;
    u8 mByteF;
    u16 mValueW; // + 32768
    u16 mValueT; // + 32768
    u8 mUnused1[4];
};
static_assert(sizeof(GpuNodeVertex) == 32 && offsetof(GpuNodeVertex, mColor) == 8 &&
              offsetof(GpuNodeVertex, mByteE) == 20 && offsetof(GpuNodeVertex, mValueW) == 24);

class GpuParticleBuffer {
public:
    enum Kind : u32 { kArena = 1, kNode = 2 };

    GpuParticleBuffer(u32 kind, u32 capacity);
    // Unlinks the buffer from its registry neighbours.
    virtual ~GpuParticleBuffer();
    GpuParticleBuffer(const GpuParticleBuffer&) = delete;
    GpuParticleBuffer& operator=(const GpuParticleBuffer&) = delete;
    // From sGpuParticle's memory category, 16-byte aligned; null when it has no memory.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

    // Keeps the texture, the pattern origin and the three pattern values in the view's record.
    virtual s32 setDrawParams(cDraw* view, rTexture* texture, const s32 origin[2], const u32 values[3]);
    // Reserves this frame's space for the view.
    virtual s32 begin(cDraw* view) = 0;
    // One 32-byte vertex (GpuParticleVertex) at the view's cursor.
    virtual s32 push(cDraw* view, const void* vertex) = 0;
    // Records the view's draw: `sortKey` word 0 holds the blend code in bits 5-15, word 1 the draw
    // flags; `depth` 0..32767, 32767 from the particles, negative not drawable.
    virtual s32 draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) = 0;
    // At the end of every frame: applies a pending capacity and empties every context.
    virtual void resetFrame();
    virtual void clearContext(cDraw* view);
    virtual void setBlendStates(cDraw* view, bool fog, u32 blendCode);
    // One segment (vertex A, then vertex B, 32 bytes each) at the view's cursor: 0, or 1 with
    // nothing written when the view is not begun or holds its capacity. Only line buffers take
    // segments; every other kind refuses them.
    virtual u32 pushLineSegment(cDraw* view, const GpuLineVertex* a, const GpuLineVertex* b);

    // Copies the element's colour filter into the view's record.
    void setFilter(cDraw* view, const GpuParticleFilter& filter);
    // Takes effect at the next resetFrame (clamped as the kind clamps its capacity).
    void setPendingCapacity(u32 capacity);

    GpuParticleContext& context(cDraw* view);
    const GpuParticleContext& contextAt(u32 index) const {
        return mContexts[index & (kGpuParticleContexts - 1)];
    }
    u32 kind() const { return mKind; }
    u32 capacity() const { return mCapacity; }
    u32 pendingCapacity() const { return mPendingCapacity; }
    // The 12-bit identity the sort key carries (given at creation).
    u32 serial() const { return mSerial; }

    GpuParticleBuffer* mpRegistryNext = nullptr;
    GpuParticleBuffer* mpRegistryPrev = nullptr;

protected:
    // The largest capacity the kind's 16-bit indices can address.
    virtual u32 clampCapacity(u32 capacity) const { return capacity; }

    u32 mKind;
    u32 mCapacity;
    u32 mPendingCapacity = 0;
    u32 mSerial = 0;
    GpuParticleContext mContexts[kGpuParticleContexts];

    friend class sGpuParticle;
};

// Quads of four 32-byte vertices, one indexed triangle strip per draw.
class GpuParticleQuadBuffer final : public GpuParticleBuffer {
public:
    static constexpr u32 kMaxCapacity = 16384; // 4 vertices each under 65536
    explicit GpuParticleQuadBuffer(u32 capacity);
    s32 begin(cDraw* view) override;
    s32 push(cDraw* view, const void* vertex) override;
    s32 draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) override;

protected:
    u32 clampCapacity(u32 capacity) const override;
};

// One 32-byte vertex a particle, a point list.
class GpuParticlePointBuffer final : public GpuParticleBuffer {
public:
    explicit GpuParticlePointBuffer(u32 capacity);
    s32 setDrawParams(cDraw* view, rTexture* texture, const s32 origin[2], const u32 values[3]) override;
    s32 begin(cDraw* view) override;
    s32 push(cDraw* view, const void* vertex) override;
    s32 draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) override;
};

// Two GpuLineVertex a particle, a line list; the kind writes at the cursor.
class GpuParticleLineBuffer final : public GpuParticleBuffer {
public:
    explicit GpuParticleLineBuffer(u32 capacity);
    s32 setDrawParams(cDraw* view, rTexture* texture, const s32 origin[2], const u32 values[3]) override;
    s32 begin(cDraw* view) override;
    s32 push(cDraw* view, const void* vertex) override;
    s32 draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) override;
    u32 pushLineSegment(cDraw* view, const GpuLineVertex* a, const GpuLineVertex* b) override;
};

// What the ribbon writer has put into one context of a polyline buffer.
struct GpuParticlePolylineContext {
    u32 mIndicesWritten = 0;
    u32 mIndexBudget = 0;
    u32 mVerticesWritten = 0;
    u32 mVertexBudget = 0;
    u32 mWriterWord = 0;
    GpuParticleContext* mpContext = nullptr;
};

// Ribbons of GpuRibbonVertex pairs, indexed triangle strips written by the ribbon writer.
class GpuParticlePolylineBuffer final : public GpuParticleBuffer {
public:
    static constexpr u32 kMaxCapacity = 32768; // 2 vertices each under 65536
    explicit GpuParticlePolylineBuffer(u32 capacity);
    s32 begin(cDraw* view) override;
    s32 push(cDraw* view, const void* vertex) override;
    s32 draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) override;
    void resetFrame() override;
    void clearContext(cDraw* view) override;
    // One ribbon of `count` points into the view's strip: a pair of GpuRibbonVertex a point, its
    // texels running from the rectangle's first cross-section to its last, joined to the ribbon
    // before by repeated indices. 0 appended; 4 or 7, nothing written, when the view's vertex or
    // index budget cannot take it whole; 1 when the view is not begun.
    s32 appendRibbon(cDraw* view, const GpuRibbonPoint* points, u32 count, const TexelRect& rect);

    GpuParticlePolylineContext& polylineContext(cDraw* view);
    const GpuParticlePolylineContext& polylineContextAt(u32 index) const {
        return mPolyline[index & (kGpuParticleContexts - 1)];
    }

protected:
    u32 clampCapacity(u32 capacity) const override;

private:
    GpuParticlePolylineContext mPolyline[kGpuParticleContexts];
};

// The node buffer's own static vertex and index buffers, filled through temporary copies.
class GpuParticleNodeStorage {
public:
    GpuParticleNodeStorage(u32 vertexBytes, u32 indexBytes);
    // Releases both buffers and frees a temporary copy still present.
    ~GpuParticleNodeStorage();
    GpuParticleNodeStorage(const GpuParticleNodeStorage&) = delete;
    GpuParticleNodeStorage& operator=(const GpuParticleNodeStorage&) = delete;

    // The temporary copy, zeroed on first use; null when it cannot be had.
    u8* getTempVertices();
    u8* getTempIndices();
    // Copies a present temporary copy into the buffer and forgets it.
    void flushVertices();
    void flushIndices();

    nDraw::VertexBuffer* vertexBuffer() const { return mpVertexBuffer; }
    nDraw::IndexBuffer* indexBuffer() const { return mpIndexBuffer; }
    u32 vertexBytes() const { return mVertexBytes; }
    u32 indexBytes() const { return mIndexBytes; }

private:
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    u8* mpTempVertices = nullptr;
    u32 mVertexBytes = 0;
    u8* mpTempIndices = nullptr;
    u32 mIndexBytes = 0; // raised to even
};

// A node's quads in static buffers of its own (context 0 only); the counts survive the frame
// reset, so a frame without new quads draws the last ones again.
class GpuParticleNodeBuffer final : public GpuParticleBuffer {
public:
    static constexpr u32 kMaxCapacity = 10922; // 6 * 10922 - 1 indices

    explicit GpuParticleNodeBuffer(u32 capacity);
    ~GpuParticleNodeBuffer() override;

    s32 setDrawParams(cDraw* view, rTexture* texture, const s32 origin[2], const u32 values[3]) override;
    s32 begin(cDraw* view) override;
    s32 push(cDraw* view, const void* vertex) override;
    // drawRange(view, pass, 0, count, ...).
    s32 draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) override;
    s32 drawRange(cDraw* view, u32 pass, u32 firstQuad, u32 quadCount, const u32 sortKey[2], s32 depth);
    // 0 added, 1 size 0 or no temporary copy, 4 budgets exhausted.
    s32 pushQuad(const NodeStaticRecord& quad);

    // The pattern texture (a reference held) with its rows, columns, usable cells and UV rectangle.
    void setPatternTexture(rTexture* texture, const f32 rect[4], u32 rows, u32 columns, u32 cellCount);
    void setNodeMatrix(const Matrix44& matrix) { mNodeMatrix = matrix; }
    void setColorKey(u32 index, const Vector4& colour) { mColors[index & 3] = colour; }

    GpuParticleNodeStorage* storage() const { return mpStorage; }
    u32 verticesWritten() const { return mVerticesWritten; }
    u32 indicesWritten() const { return mIndicesWritten; }

    u32 mVertexBudget;
    u32 mIndexBudget;
    u32 mVerticesWritten = 0;
    u32 mIndicesWritten = 0;
    u32 mNextVertex = 0;
    f32 mValueP = 180.0f;
    f32 mValueQ = 0.0f;
    f32 mValueR = 1.0f;
    Vector4 mPoints[4];
    Vector4 mExtents[4];
    Vector4 mColors[4];
    Matrix44 mNodeMatrix;
    bool mExtraState = false;
    rTexture* mpTexture = nullptr;
    u32 mTextureValues[3] = {};
    u32 mModeA = 0;
    u32 mModeB = 0;
    u32 mModeC = 0;
    u32 mTextureValue = 0;
    f32 mTextureRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

protected:
    u32 clampCapacity(u32 capacity) const override;

private:
    GpuParticleNodeStorage* mpStorage = nullptr;
};

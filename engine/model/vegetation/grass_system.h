#pragma once

// The one grass system that every grass unit, grass mark and grass resource shares: the registry of
// the grass units that draw into the point map, the mark list, the shared blade and quad index
// buffers, the two point-map render targets with their constants, and the global fade, visibility
// and level-of-detail settings. It has no per-frame work. Nothing in the engine creates it: the
// application (or a test) does, before any grass unit, mark or resource, and deletes it at the end.

#include "engine/app/shell/system.h"
#include "engine/app/unit/unit.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/math/curve_types.h"
#include "engine/core/math/geometry_types.h"
#include "engine/core/text/dv_string.h"

class cDraw;
class uGrassMark;
namespace nDraw {
class IndexBuffer;
class Texture;
} // namespace nDraw

// What the grass system and the grass receiver ask of a registered grass unit (uGrass, uGrass2).
class cGrassUnit : public cUnit {
public:
    // True while the unit draws into the point map (uGrass: shader modes 0 to 2; uGrass2: render
    // mode without the light-mask bit, value 4).
    virtual bool usesPointMap() const = 0;
    // Records the unit's point-map draw. Called by the receiver after it bound the point-map
    // targets, the view and the point-map constants, on the recording thread.
    virtual void drawPointMap(cDraw* ctx) = 0;
};

// The shared index buffers, in the order the system builds them.
enum class GrassIndexBuffer : u32 {
    Blade0,     // three quads a blade: 18 indices per 8-vertex blade
    Blade1,     // two quads a blade (height level 1 skipped): 12 indices
    Blade2,     // one quad from the bottom pair to the top pair: 6 indices
    BladePoint, // one index per blade, its first vertex
    Quad,       // two triangles per 4-vertex quad: 6 indices
    QuadPoint,  // one index per quad
    Count
};

// The shape of one shared buffer: items (blades or quads) it holds, the vertices of one item, the
// indices of one item and the items one draw may take.
struct GrassIndexLayout {
    u32 items;
    u32 itemVertices;
    u32 itemIndices;
    // Below `items` for the level-2 buffer: its 16-bit indices wrap at blade 8192, so a draw stops
    // there and the next one moves the base vertex on instead.
    u32 itemsPerDraw;
    u32 bytes() const { return items * itemIndices * 2u; }
};
const GrassIndexLayout& grassIndexLayout(GrassIndexBuffer buffer);
// Writes the buffer's indices (layout.items x layout.itemIndices of them) to `out`.
void fillGrassIndices(GrassIndexBuffer buffer, u16* out);

// The record of the classes that need the grass system: without one their factory logs and makes
// nothing, since a mark or a receiver would otherwise live unregistered and draw nothing.
template <class Class> class GrassClassRecord final : public DvDTI {
public:
    constexpr GrassClassRecord() = default;
    DvObject* newInstance() override;
};
// Logs the refusal; true when the grass system exists.
bool grassSystemPresentFor(const DvDTI* record);

template <class Class> DvObject* GrassClassRecord<Class>::newInstance() {
    if (!grassSystemPresentFor(this))
        return nullptr;
    void* memory = allocateClassObject(this, instanceSize(), 16);
    return memory ? new (memory) Class() : nullptr;
}

class sGrass : public cSystem {
    DV_DECLARE_CLASS(sGrass)
public:
    static constexpr u32 kMaxMarks = 512;
    static constexpr u32 kMarksPerDraw = 8;
    static constexpr u32 kPointMapViews = 8;
    static constexpr u32 kPointMapColourFormat = 39; // 8-bit ARGB
    static constexpr u32 kPointMapDepthFormat = 15;  // 24-bit depth, 8-bit stencil
    // The output setting the point-map draws record with (the receiver's and the units').
    static constexpr u32 kPointMapOutputMode = 3;

    // Builds the shared index buffers and becomes spInstance unless another system is that (then
    // the units never reach this one; logged). The point-map targets wait for the first
    // acquirePointMap.
    sGrass();
    // Releases the index buffers; the point-map targets stay with their holders. The lists are
    // emptied without deleting their units.
    ~sGrass() override;

    void registerProperties(DvPropertyList* list) override;

    // ---- registries ----
    // Under the system lock. A unit registers when created and unregisters when destroyed;
    // unregistering one that is not registered changes nothing.
    void registerGrass(cGrassUnit* unit);
    void unregisterGrass(cGrassUnit* unit);
    // No lock (the marks live on the unit threads' side). With kMaxMarks registered, the oldest is
    // killed and removed first.
    void registerMark(uGrassMark* mark);
    void unregisterMark(uGrassMark* mark);
    u32 getGrassNum() const { return mGrassList.getLength(); }
    cGrassUnit* getGrass(u32 index) const { return static_cast<cGrassUnit*>(mGrassList.getAt(index)); }
    u32 getMarkNum() const { return mMarkList.getLength(); }
    uGrassMark* getMark(u32 index) const;

    // ---- point map ----
    // Under the lock: creates each missing target, else takes another reference on it; then the
    // scale and bias for mPointMapSize.
    void acquirePointMap();
    // Under the lock: one reference less on each target; a target whose last reference this was
    // is forgotten.
    void releasePointMap();
    nDraw::Texture* getPointMapTarget() const { return mpTarget; }
    nDraw::Texture* getPointMapDepth() const { return mpPointMapDepth; }
    // False for the views past the eighth (the overlay and common views among them): there is no
    // matrix for them, and no point-map draw is recorded for them.
    static bool hasPointMapView(const cDraw* ctx);
    // A new point-map constant block for the context's view: range, bias, scale, the view's
    // matrix. False (nothing recorded) for a view without a matrix; true when the context had no
    // memory left (the block is then left as it was).
    bool writePointMapConstants(cDraw* ctx) const;
    // The recorder's output setting of the point-map draws.
    static void setPointMapOutput(cDraw* ctx);

    // ---- settings ----
    // 0 to 2 as mLOD says, or by distance between mLODBeginDistance and mLODEndDistance for mLOD 3.
    u32 getLOD(f32 distance) const;

    // ---- marks over a draw ----
    // Picks up to eight drawable marks overlapping `box` by Priority, point marks first, writes
    // their rows and counts into the mark block and selects the mark switches. The number selected.
    u32 setupMarks(cDraw* ctx, const Vector3Pair* box) const;

    // ---- index buffers ----
    // The shared buffer, or null when it could not be made.
    nDraw::IndexBuffer* getIndexBuffer(GrassIndexBuffer buffer) const;
    nDraw::IndexBuffer* getBladeIndexBuffer(u32 level) const {
        return level < 3 ? mpBladeIndexBuffer[2 - level] : nullptr;
    }
    // Binds the buffer as the context's index buffer (nothing changes when it is bound already).
    // False, and a skipped draw counted, when the buffer could not be made.
    bool bindIndexBuffer(cDraw* ctx, GrassIndexBuffer buffer) const;
    bool bindBladePointIndexBuffer(cDraw* ctx) const {
        return bindIndexBuffer(ctx, GrassIndexBuffer::BladePoint);
    }
    // Binds `buffer` and records the indexed draws of `count` items from item `first` of the
    // bound vertex buffer, split where one draw of the buffer ends. Inside an open primitive. False
    // (nothing recorded, the skip counted) without the buffer. The draws made, when `draws` is set.
    bool drawItems(cDraw* ctx, GrassIndexBuffer buffer, u32 first, u32 count, u32* draws = nullptr) const;
    // Calls out(indexCount, baseVertex) for each draw of `count` items from item `first`.
    template <class Out> static void splitDraws(GrassIndexBuffer buffer, u32 first, u32 count, Out&& out);
    // Buffers that could not be made, and the draws skipped for want of one.
    u32 getFailedBufferNum() const { return mFailedBufferNum; }
    u32 getSkippedDrawNum() const { return mSkippedDrawNum; }

    static sGrass* spInstance;

    // ---- settings (properties) ----
    f32 mFadeBeginDistance = 1000.0f;
    f32 mFadeEndDistance = 30000.0f;
    bool mForcedFade = false;
    HermiteCurve mFadeCurve;
    bool mForcedFadeCurve = false;
    f32 mVisiblePercent = 1.0f;
    bool mForcedVisiblePercent = false;
    bool mMoreSmoothFade = false;
    f32 mLODBeginDistance = 1000.0f;
    f32 mLODEndDistance = 8000.0f;
    u32 mLOD = 3;
    bool mResourceOverrideVisiblePercent = false;
    f32 mResourceVisiblePercent = 1.0f;
    bool mResourceOverrideClusterSize = false;
    f32 mResourceClusterSize = 1000.0f;
    bool mUseAlphaToCoverage = true;
    u32 mWindMask = 1; // bit v: view v
    f32 mLightMaskMargine = 325.0f;
    f32 mLightMaskBlendFactor = 1.0f;
    nDraw::Texture* mpTarget = nullptr; // the point map's colour target
    bool mNoCulling = false;
    DvString mOutputPath;
    Vector3 mSBCOffset{};

    // ---- the rest ----
    DvArray mGrassList; // not owning
    DvArray mMarkList;  // not owning, at most kMaxMarks
    nDraw::IndexBuffer* mpQuadIndexBuffer = nullptr;
    nDraw::IndexBuffer* mpQuadPointIndexBuffer = nullptr;
    nDraw::IndexBuffer* mpBladeIndexBuffer[3] = {}; // levels 2, 1, 0
    nDraw::IndexBuffer* mpBladePointIndexBuffer = nullptr;
    nDraw::Texture* mpPointMapDepth = nullptr;
    f32 mPointMapRange = 100.0f;
    u32 mPointMapSize = 512;
    // Neutral until the first acquirePointMap: a unit may draw before it.
    Vector4 mPointMapScale{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 mPointMapBias{};
    Matrix44 mPointMapMatrix[kPointMapViews];
    // Set for the system's whole life: the second-generation units make and draw no instances.
    bool mSuspendGrass2 = true;

private:
    nDraw::IndexBuffer*& bufferSlot(GrassIndexBuffer buffer);
    void createBuffers();
    void releaseBuffers();

    u32 mFailedBufferNum = 0;
    mutable u32 mSkippedDrawNum = 0;
};

template <class Out> void sGrass::splitDraws(GrassIndexBuffer buffer, u32 first, u32 count, Out&& out) {
    const GrassIndexLayout& layout = grassIndexLayout(buffer);
    u32 base = first * layout.itemVertices;
    while (count != 0) {
        const u32 items = count < layout.itemsPerDraw ? count : layout.itemsPerDraw;
        out(items * layout.itemIndices, base);
        base += items * layout.itemVertices;
        count -= items;
    }
}

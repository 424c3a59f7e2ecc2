#pragma once

// The second-generation grass unit: draws the blades of an rGrass2 field. Each frame move refreshes
// the fade and per-type colour constants and advances the generation of the cached instance sets
// of an online resource; draw records the colour pass or the light-mask pass, and the grass
// receiver has it draw into the point map. While the grass system suspends the second generation
// (as it does for its whole life), move only empties the cache and draw records nothing; the
// point-map pass still draws the clusters whose instances the resource holds.

#include "engine/model/vegetation/grass2_resource.h"
#include "engine/model/vegetation/grass_resource.h"
#include "engine/model/vegetation/grass_system.h"

namespace nDraw {
class VertexBuffer;
} // namespace nDraw

// One visible block of a pass.
struct GrassDrawItem {
    u32 mLOD = 0; // 0, 1 or 2
    f32 mDensity = 0.0f;
    u32 mSortValue = 0;
    const rGrass2::cClusterBlock* mpBlock = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
};

class uGrass2 : public cGrassUnit {
    DV_CLASS_COMMON(uGrass2)
    static GrassClassRecord<uGrass2> sDTI;

public:
    static constexpr u32 kTypeNum = 8;
    static constexpr u32 kCacheEntries = 24;
    // The items one pass collects; blocks past them are not drawn in that pass.
    static constexpr u32 kMaxItems = 512;
    // Render mode bits.
    static constexpr u32 kRenderNoMaskMap = 1;
    static constexpr u32 kRenderAlternative = 2;
    static constexpr u32 kRenderLightMask = 4;
    static constexpr u32 kRenderShadowWithPointMap = 8;
    static constexpr u32 kRenderNoColour = 16;
    static constexpr u32 kDefaultRenderMode = 9;
    // Draw-mode bits of the colour passes and of the two shadow kinds.
    static constexpr u32 kColourDrawModes = 0x13;
    static constexpr u32 kShadowDrawModes = 0x104;
    // Ratios and fade positions below this are taken as zero.
    static constexpr f32 kEpsilon = 1.1920929e-7f;

    // 24 instance sets of online clusters, recycled least recently used first.
    class InstanceCache {
    public:
        struct Entry {
            rGrass2::cClusterInstances mInstances;
            const rGrass2::cCluster* mpKey = nullptr;
            u32 mLastUsed = 0;
        };

        InstanceCache();
        // Resets every set, then the entries go in reverse order.
        ~InstanceCache();
        InstanceCache(const InstanceCache&) = delete;
        InstanceCache& operator=(const InstanceCache&) = delete;

        // The entry keyed by `cluster`, else the next one to recycle, reset and keyed to it; null
        // when this frame has recycled every entry already.
        Entry* acquire(const rGrass2::cCluster* cluster);
        // Most recently used first; every entry may be recycled again.
        void beginFrame();
        // Every set reset and every key dropped; order, cursor and frame stay.
        void clear();

        s32 cursor() const { return mCursor; }
        u32 frame() const { return mFrame; }
        Entry* entry(u32 index) { return &mEntries[index]; }
        Entry* ordered(u32 index) const { return mOrder[index]; }

    private:
        // Recycling may start before the first beginFrame (the point-map pass collects then).
        s32 mCursor = kCacheEntries - 1;
        u32 mFrame = 1;
        Entry mEntries[kCacheEntries];
        Entry* mOrder[kCacheEntries];
    };

    // Draw mode 1, render mode 9, no resource; the fade constants as move computes them.
    uGrass2();
    // Releases the point map, frees the colour blocks, leaves the grass system, releases the
    // resource.
    ~uGrass2() override;

    void registerProperties(DvPropertyList* list) override;
    // Registers with the grass system.
    void init() override;
    void move() override;
    // Takes or gives back the point-map reference.
    void prepareDraw() override;
    void draw(cDraw* ctx) override;
    // The offset replaces the previous one.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    bool usesPointMap() const override { return (mRenderMode & kRenderLightMask) == 0; }
    // One point per blade, per shadow kind the draw mode asks for; ignores the suspension.
    void drawPointMap(cDraw* ctx) override;

    // A reference on the new resource first, then the old one released; new colour blocks for
    // the channels the new resource has settings for.
    void setGrass(rGrass2* grass);
    rGrass2* getGrass() const { return mpGrass; }

    void drawColor(cDraw* ctx);
    void drawLightMask(cDraw* ctx);

    // The visible blocks into `items` (at most kMaxItems); their number.
    u32 collectBlocks(cDraw* ctx, GrassDrawItem* items);

    // The colour block of channel k, type t (null before a resource with that channel is bound).
    f32* getTypeConstants(u32 channel, u32 type) const { return mpTypeConstants[channel][type]; }
    InstanceCache& getCache() { return mCache; }
    const Vector4& getOriginOffset() const { return mOriginOffset; }

    u32 mOneFrameTrial = 100;
    f32 mCacheBeginDistance = 400000.0f;
    bool mDebug = false;
    bool mPopping = true;
    bool mPointMapHeld = false;
    bool mForcedFade = false;
    bool mSH = false;
    bool mBillboardMode = false;
    f32 mFadeBeginDistance = 1000.0f;
    f32 mFadeEndDistance = 40000.0f;
    u32 mMaxLightNum = 4;
    u32 mLightGroup = 1;
    u32 mWindGroup = 1;
    u32 mTextureQuality = 0;
    f32 mVisiblePercent = 1.0f;
    f32 mNearClipDistance = 100.0f;
    f32 AmbientOcclusionScale = 0.0f;
    f32 AmbientOcclusionOffset = 1.0f;
    f32 LightMapScale = 0.0f;
    f32 LightMapOffset = 0.25f;
    f32 mFadeScale = 0.0f;
    f32 mFadeSlope = 0.0f;
    f32 mFadeBegin = 0.0f;
    f32 mFadeEnd = 0.0f;
    Vector4 mColorTweak{1.0f, 1.0f, 1.0f, 1.0f};
    HermiteCurve mFadeCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    u32 mRenderMode = kDefaultRenderMode;
    u32 mPCFType = 4;

    // The state all passes share, and that of the point-map and of the colour/light-mask passes.
    void bindCommonState(cDraw* ctx);
    void bindPointMapState(cDraw* ctx);
    void bindColorState(cDraw* ctx);
    // The billboard corner block of one type for the basis rows; null without command memory.
    const f32* buildBillboardCorners(cDraw* ctx, const rGrass::cSetting& type, const Vector4 basis[4]);
    // The blade index buffer of a level of detail (3 draws as 0).
    static GrassIndexBuffer levelBuffer(u32 level);
    // The block box constants of an item's block, moved by the origin offset.
    void bindBlockBox(cDraw* ctx, const rGrass2::cClusterBlock& block) const;
    // The draws of type `type`'s share of channel k of an item with `buffer`'s layout. The draws
    // recorded.
    u32 drawTypeRange(cDraw* ctx, const rGrass::cSetting& type, u32 channel, const GrassDrawItem& item,
                      GrassIndexBuffer buffer) const;

private:
    void updateFade();
    void updateTypeConstants();
    void freeTypeConstants(u32 channel, u32 type);

    rGrass2* mpGrass = nullptr;
    Vector4 mOriginOffset{};
    InstanceCache mCache;
    f32* mpTypeConstants[rGrass2::kChannelNum][kTypeNum] = {};
    // The grass system the point-map reference was taken from.
    sGrass* mpPointMapSystem = nullptr;
};

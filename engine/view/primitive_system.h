#pragma once

// The primitive system: owns one primitive list per draw context (16), the frame pools the lists
// take their vertices, sort storage and texture handles from, and turns a closed primitive group
// into batched draws on the recorder, with the pass, sort value, shader switches, parameters,
// samplers and blend, sampler and depth states each batch needs.

#include "engine/app/blend_state.h"
#include "engine/app/shell/system.h"
#include "engine/core/math/math_types.h"
#include "engine/render/prim/prim_features.h"
#include "engine/render/prim/prim_list.h"

#include <cstdint>

class cDraw;

namespace nDraw {
class Texture;
}

// The order of sortPrimKeys (greatest key first, equal keys in their order) by a byte-wise radix
// sort, which does not depend on how the keys fall. `scratch` holds `count` pairs.
void sortPrimPairsDescending(PrimSortPair* pairs, u32 count, PrimSortPair* scratch);

class sPrimitive : public cSystem {
    DV_DECLARE_CLASS(sPrimitive)
public:
    static constexpr u32 kListCount = 16;
    static constexpr u32 kBatchLimit = 0xFFFE; // vertices and indices of one batch
    // The vertex layouts of the 32-byte primitive vertices: x y z, colour, u v; and the particle
    // billboards' (centre, colour, texel, words, size, angle, corner codes, shade, texture index),
    // drawn by the textured batches whose type's third switch (2216) comes out at 2.
    static constexpr u32 kPlainLayout = 0x5A9D1005;
    static constexpr u32 kBillboardLayout = 0xB11B000E;
    // The particle polygons' (corner, colour, u and v in 4096ths, words, normal and tangent
    // bytes), for records whose word 6 is kPrimPolygonVertices.
    static constexpr u32 kPolygonLayout = 0x901A600F;
    // The particle ribbons' (point, colour, texture, words, signed width, tangent bytes), for
    // records whose word 6 is kPrimRibbonVertices.
    static constexpr u32 kRibbonLayout = 0x81BB0010;
    // The 2D effects' screen sprites and ribbon pairs (pixels, colour, texels, words, signed width,
    // direction bytes), for vertex-coloured records whose word 6 is kPrimScreenQuadVertices or
    // kPrimScreenRibbonVertices.
    static constexpr u32 kScreenQuadLayout = 0xE2D1D011;
    static constexpr u32 kScreenRibbonLayout = 0xE2D2E012;
    // The 2D effects' strip and line points (pixels, colour, and the strip's u and v in 4096ths),
    // for records whose word 6 is kPrimScreenStripVertices or kPrimScreenLineVertices.
    static constexpr u32 kScreenStripLayout = 0xE2D3F017;
    static constexpr u32 kScreenLineLayout = 0xE2D4F018;
    // The screen-space view's quad corners (pixels and a depth, colour, u and v in 4096ths, words),
    // for records whose word 6 is kPrimScreenSpaceQuadVertices.
    static constexpr u32 kScreenSpaceQuadLayout = 0x5C5AD01B;
    // The lens-flare elements' quads (element position in pixels, colour, texels, words, size and
    // angle, corner codes), for records whose word 6 is kPrimLensFlareVertices, whatever their type.
    static constexpr u32 kLensFlareLayout = 0x1F1A2014;
    // The light-shaft slices' quads (centre, colour, texels, block word, intensity, corner offsets,
    // texture index), for records whose word 6 is kPrimShaftSliceVertices, whatever their type.
    static constexpr u32 kShaftSliceLayout = 0x5A1CE01A;
    // The clouds' puffs: the billboard kind's (type 17: centre, corner and alpha words, texels,
    // signed height, offset words and their unit) and the oriented kind's (type 18: centre, corner,
    // alpha, texels).
    static constexpr u32 kCloudBillboardLayout = 0xC10D0076;
    static constexpr u32 kCloudOrientedLayout = 0xC10E0077;
    // Whether the record's batch draws billboard vertices: a textured type (2 or 4) with word 1
    // bit 22 set and bit 31 clear, whose word 6 names no vertex kind of its own.
    static bool drawsBillboardVertices(const PrimRecord& words);
    // Whether the record's batch draws the particle polygons' vertices: a textured type (2 or 4)
    // with word 6 kPrimPolygonVertices.
    static bool drawsPolygonVertices(const PrimRecord& words);
    // Whether the record's batch draws the particle ribbons' vertex pairs: a textured type with word
    // 6 kPrimRibbonVertices.
    static bool drawsRibbonVertices(const PrimRecord& words);
    // The layout of a screen record: a 2D effect's (kScreenQuadLayout, kScreenRibbonLayout,
    // kScreenStripLayout or kScreenLineLayout) or the screen-space view's quad
    // (kScreenSpaceQuadLayout); 0 for any other record.
    static u32 screenLayoutOf(const PrimRecord& words);
    static bool drawsLensFlareVertices(const PrimRecord& words) {
        return words.mReserved == kPrimLensFlareVertices;
    }
    static bool drawsSliceVertices(const PrimRecord& words) {
        return words.mReserved == kPrimShaftSliceVertices;
    }

    // The entries one drawList call draws.
    struct ListRecord {
        u32 mBaseValue = 0; // the low bits of every batch's sort value
        PrimSortPair* mpEntries = nullptr;
        u32 mCount = 0;
        u32 mGroupValue = 0;
    };

    // Remembers, within one list, which feature sources were uploaded last (every slot starts
    // unset, so the first batch that needs a feature uploads it) and the material words of the last
    // batch, whose state the next batch with the same words need not set again.
    struct FeatureScratch {
        const void* mpSource[8] = {};
        bool mSet[8] = {};
        bool mHasMaterial = false;
        u32 mFlags = 0;    // word 0 bits 0-25
        u32 mState = 0;    // word 1
        u32 mVertices = 0; // word 6
        const void* mpFeatures = nullptr;
        u32 mRecorderFlags = 0;
    };

    // State of the lists.
    static constexpr u32 kStateNone = 0;
    static constexpr u32 kStateReady = 1;
    static constexpr u32 kStateDestroyed = 2;

    // Creates the lists with these pool sizes in bytes; the game passes the defaults.
    explicit sPrimitive(u32 vertexBytes = 0x600000, u32 sortBytes = 0x400000);
    ~sPrimitive() override;

    void registerProperties(DvPropertyList* list) override;

    // Game main thread, before the render frame opens: shares the sort storage among the job
    // threads' lists and empties every list and pool.
    virtual void preUpdate();
    virtual void frameEnd();
    // Opens a group with `value` on the list of `ctx`, or on all 16 lists: 0, kPrimGroupsFull
    // (one list), or 1 when any of the 16 failed.
    virtual int pushGroup(cDraw* ctx, void* unused, bool all, u8 value);
    // Sorts, draws and closes the open group. `parts` 0: the list of `ctx`, drawn into `ctx`.
    // `parts` > 0: the groups of all 16 lists, merged and drawn in `parts` slices, each into the
    // context of the job thread that draws it (`contexts` holds `parts` contexts). 0, kPrimNoGroup
    // (one list), or 1 when a pop of the 16 failed. A group whose sort buffer cannot be had is
    // closed and draws nothing.
    virtual int drawGroup(cDraw* ctx, cDraw* const* contexts, u32 parts);
    // Under the system lock; nothing once the lists exist. A failed creation leaves the state 0.
    virtual void createContexts(u32 vertexBytes, u32 sortBytes);
    virtual void destroyContexts();
    // Draws sorted entries into `ctx`; the caller's thread records into `ctx` alone.
    virtual void drawList(cDraw* ctx, const ListRecord& record);
    // The bound samplers as bits: 0 sampler 790, 1 903, 2 904, 3 906.
    virtual u32 setupMaterial(cDraw* ctx, const PrimRecord& words, FeatureScratch& scratch,
                              const PrimFeatureBlock* features);
    // Primitives drawn: 0 with mDrawPrimitive off, nothing to draw or no room on the recorder.
    virtual u32 drawStrips(cDraw* ctx, const PrimSortPair* entries, u32 count, u32 vertexTotal,
                           u32 indexTotal);
    virtual void setupSampler(cDraw* ctx, const PrimRecord& words);
    virtual void setupBlend(cDraw* ctx, const PrimRecord& words);
    virtual void setupFeatures(cDraw* ctx, const PrimRecord& words, FeatureScratch& scratch,
                               const PrimFeatureBlock* features);
    virtual void resetContexts();

    // Sorts and draws one batch of `count` entries from `first` (null records among them are
    // skipped).
    void drawBatch(cDraw* ctx, u32 pass, const PrimRecord& words, const PrimSortPair* first, u32 count,
                   u32 vertexTotal, u32 indexTotal, u32 baseValue, FeatureScratch& scratch,
                   const PrimFeatureBlock* features, bool sceneReduction, u32 threshold);

    // The list of `ctx`'s draw context begun on it, with its batch type `type` & 0x1f and key
    // `key` >> 8; null when the lists do not exist.
    cPrim* beginBatch(cDraw* ctx, u32 type, std::uintptr_t key);
    // Type 22 for mode 2, else 16.
    cPrim* beginBatchForMode(cDraw* ctx, s32 mode, std::uintptr_t key);

    u32 state() const { return mState; }
    cPrim* list(u32 index) const { return index < kListCount ? mpLists[index] : nullptr; }
    cPrimTexHandleManager* texHandleManager() const { return mpTexHandles; }
    cPrimBufferManager* bufferManager() const { return mpBuffers; }
    cPrimTagManager* tagManager() const { return mpTags; }
    const cBlendState& blendStates() const { return mBlendStates; }

    // A texture bound at sampler 905 instead of the scene's second texture; null for none.
    nDraw::Texture* mpOverrideTexture = nullptr;

    u32 mScreenLayout = 0;
    u32 mVirtualScrW = 1280;
    u32 mVirtualScrH = 720;
    u32 mReductionDist = 100;
    f32 mNearStart = 256.0f;
    f32 mNearEnd = 512.0f;
    f32 mFarStart = 1024.0f;
    f32 mFarEnd = 2048.0f;
    f32 mVolumeScale = 10.0f;
    f32 mIntensityScale = 1.0f;
    f32 mParallaxScale = 1.0f;
    f32 mParallaxFadeStart = 800.0f;
    f32 mParallaxFadeEnd = 1000.0f;
    u32 mParallaxMinLoop = 4;
    u32 mParallaxMaxLoop = 64;
    u32 mPrimModelLtNum = 8;
    f32 mPrimAlphaClip = 0.001f;
    f32 mDepthCmpLimit = 1.0f;
    // Draw the slices of a multi-context group as jobs of the main system.
    bool mParallelDraw = true;
    bool mParallaxEnable = true;
    bool mVolumeEnable = true;
    bool mAutoReduction = false;
    // The render stand-in reports no vertex-texture support.
    bool mOcclusionVTF = false;
    bool mDrawPrimitive = true;
    u32 mDepthDiv = 4;
    f32 mRefractZBlur = 1.0f;
    f32 mRefractZThreshold = 0.0f;
    u32 mScreenPassLayer = 0;
    f32 mSceneClampRange = 0.05f;
    u32 mSceneClampType = 1;

    static sPrimitive* spInstance;

private:
    // One list's run while the 16 groups are merged.
    struct RunCursor {
        const PrimSortPair* mpNext = nullptr;
        u32 mLeft = 0;
        u32 mTaken = 0;
    };
    struct SortTask {
        cPrim* mpList = nullptr;
        PrimSortPair* mpDestination = nullptr;
        PrimSortPair* mpScratch = nullptr;
        u32 mCount = 0;
    };

    static void sortListJob(void* object, void* threadArgument, void* argument);
    static void runListJob(void* object, void* threadArgument, void* argument);
    int drawAllLists(cDraw* ctx, cDraw* const* contexts, u32 parts);
    // Merges the sorted runs of mRuns into `out` (`total` entries).
    void mergeRuns(PrimSortPair* out, u64 total);
    // Binds and marks the texture used by the next render frame.
    void bindTexture(cDraw* ctx, u32 sampler, nDraw::Texture* texture);
    // The objects of the record's texture-handle entry: with entry flags bit 0 the first object
    // (and the second, third and fourth) is an rTexture, whose 1 / width and 1 / height the first
    // one uploads as the texel scale (parameter 651); with bit 1 the first is an nDraw::Texture.
    u32 bindTextures(cDraw* ctx, const PrimRecord& words);
    void setTextureSwitches(cDraw* ctx, u32 bound, u32 variant, const PrimRecord& words);
    void setTypeSwitches(cDraw* ctx, const PrimRecord& words);
    u32 vertexVariant(u32 materialFlags) const;

    u32 mState = kStateNone;
    cPrim* mpLists[kListCount] = {};
    RunCursor mRuns[kListCount];
    u32 mListCount = 0;
    cPrimTexHandleManager* mpTexHandles = nullptr;
    cPrimBufferManager* mpBuffers = nullptr;
    cPrimTagManager* mpTags = nullptr;
    cBlendState mBlendStates;
};

// Makes the blend state of the record's blend index current on the context (nothing without a
// primitive system). The direct draw routines use it.
void applyPrimBlendState(cDraw* ctx, const PrimRecord& words);

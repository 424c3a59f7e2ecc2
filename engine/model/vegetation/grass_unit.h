#pragma once

// The first-generation grass unit: places one "grs" grass resource in the scene. Each frame it
// picks its fade distances (its own, or the grass system's when those are forced), advances the
// global-wind phase and, once a second, samples a wind unit at the ground corners of every
// cluster. It registers with the grass system for its whole life and holds the system's point
// map while its shader mode uses it.

#include "engine/app/unit/unit_ref.h"
#include "engine/model/vegetation/grass_resource.h"
#include "engine/model/vegetation/grass_system.h"

class rTexture;
class uWind;

class uGrass : public cGrassUnit {
    DV_CLASS_COMMON(uGrass)
    static GrassClassRecord<uGrass> sDTI;

public:
    // The derived switches of each shader mode 0 to 3.
    struct ShaderModeSwitches {
        bool shadeFlagA;
        bool usePointMap;
        bool shadeFlagB;
        bool renderStateVariant;
    };
    static constexpr ShaderModeSwitches kShaderModes[4] = {{true, true, false, true},
                                                           {true, true, true, true},
                                                           {false, true, true, true},
                                                           {false, false, true, false}};

    // Registers with the grass system; holds a reference on `grass` (null: none).
    explicit uGrass(rGrass* grass = nullptr);
    // Unregisters, gives back the point map when held, releases the resource and the texture.
    ~uGrass() override;

    void registerProperties(DvPropertyList* list) override;
    // Takes the point map when the shader mode uses it.
    void init() override;
    // Fade distances, global-wind phase and wind samples. Nothing while the main system is stopped
    // or without a resource.
    void move() override;
    // Takes or gives back the point map when the shader mode changed its use.
    void prepareDraw() override;
    u64 getDefaultGroup() override { return 0; }
    u64 getSystemGroup() override { return 0; }
    bool getBoundingSphere(f32*, f32*, f32*, f32*) override { return false; }

    bool usesPointMap() const override { return mUsePointMap; }
    // The main pass (pass mask bits 0x13) or, without the point map, the second pass (0x104).
    void draw(cDraw* ctx) override;
    // The blades into the grass system's point map, one point a blade, for both shadow slots.
    void drawPointMap(cDraw* ctx) override;

    static constexpr u32 kMaxDrawClusters = 1024;
    static constexpr u32 kWalkStack = 128;
    static constexpr u32 kMainPass = 12;
    static constexpr u32 kSecondPass = 6;
    // The cluster technique's passes for the main, second and point-map draws.
    static constexpr u32 kMainTechniquePass = 0;
    static constexpr u32 kSecondTechniquePass = 1;
    static constexpr u32 kPointMapTechniquePass = 2;
    static constexpr u32 kMainPassModes = 0x13;
    static constexpr u32 kSecondPassModes = 0x104;
    static constexpr u32 kPointMapModes = 0x104;
    static constexpr u32 kSettingSortBase = 1001;
    static constexpr u32 kSettingSortStep = 256;
    static constexpr u32 kPointMapSortBase = 0x3000;
    static constexpr u32 kPointMapSortStep = 0x1000;
    static constexpr f32 kSortRange = 128.0f;

    // The visible clusters of one pass, in visiting order.
    struct DrawList {
        cGrassClusterBox* entries[kMaxDrawClusters];
        u32 count = 0;
        f32 farthest = 0.0f;
        f32 nearest = 0.0f;
        Vector4 eye{};
        Vector4 viewDirection{};
        u32 passFlag = 0;
        bool wind = false; // the cluster wind blocks are written
    };
    // Walks the cluster tree against the view and the fade end; writes each visible cluster's
    // mDistance. Clusters past the list and subtrees past the stack are skipped and counted.
    void collectClusters(cDraw* ctx, DrawList& list);
    // The share of a cluster's blades drawn; `horizontal` is the view-flatness factor.
    f32 density(const rGrass::cCluster& cluster, f32 horizontal) const;
    // base + 128 x the cluster's place between the nearest and the farthest listed; base when all
    // listed lie at one distance.
    static u32 sortValue(const DrawList& list, const rGrass::cCluster& cluster, u32 base);
    // Indexed draws of `count` indices in chunks of `perChunk` from `firstVertex` past the
    // cluster's base, the base vertex advanced by `chunkStride` a chunk.
    static void recordDraws(cDraw* ctx, const rGrass::cCluster& cluster, u32 count, u32 perChunk,
                            u32 firstVertex, u32 chunkStride);
    u32 getSkippedClusterNum() const { return mSkippedClusterNum; }
    u32 getSkippedNodeNum() const { return mSkippedNodeNum; }

    // Stores the mode and clears mAlphaStateBit; modes 0 to 3 also set the derived switches.
    void setShaderMode(u32 mode);
    u32 getShaderMode() const { return mShaderMode; }
    u32 getMaxLightNum() const { return mMaxLightNum; }
    void setMaxLightNum(u32 num) { mMaxLightNum = num; }
    rGrass* getGrass() const { return mpGrass; }
    // A reference on the new resource first, then the old one released; null releases only.
    void setGrass(rGrass* grass);
    rTexture* getDetailNormalMap() const { return mpDetailNormalMap; }
    void setDetailNormalMap(rTexture* texture);
    uWind* getWind() const;
    void setWind(uWind* wind);

    rGrass* mpGrass = nullptr;
    f32 mFadeBeginDistance = 3000.0f;
    f32 mFadeEndDistance = 300000.0f;
    f32 mNearClipDistance = 100.0f;
    f32 mVisiblePercent = 1.0f;
    HermiteCurve mHorizontalReduction{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1}};
    u32 mMaxLightNum = 4;
    u32 mLightGroup = 1;
    u32 mWindGroup = 1;
    f32 mFadeOffset = 0.0f;
    f32 mFadeScale = 0.0f;
    f32 mFadeBeginUsed = 0.0f;
    f32 mFadeEndUsed = 0.0f;
    f32 mAmbientOcclusionScale = 1.0f;
    f32 mAmbientOcclusionOffset = 0.06f;
    f32 mLightMapScale = 1.0f;
    f32 mLightMapOffset = 0.0f;
    f32 mSpare[2] = {100.0f, 1.0f}; // read by nothing
    f32 mWindPhaseOut = 0.0f;
    f32 mWindBlendOut = 0.0f;
    UnitRef mpWind;    // the global wind (a uWind)
    f32 mPhase = 1.0f; // radians per second
    f32 mWindPhaseAcc = 0.0f;
    f32 mWindTime = 0.0f; // seconds since the last sampling
    bool mAlphaStateBit = false;
    bool mFixedBillboardEnable = true;
    bool mBillboardSwingEnable = false;
    bool mShadeFlagA = true;
    bool mPointMapHeld = false;
    bool mUsePointMap = true;
    bool mShadeFlagB = true;
    bool mRenderStateVariant = true;
    bool mForcedFade = false;
    bool mPoppingGrass = false;
    bool mSH = false;
    bool mUVSwitchEnable = false;
    f32 mAlphaTestThreshold = 0.5f;
    rTexture* mpDetailNormalMap = nullptr;
    f32 mDetailNormalFactor = 1.0f;
    f32 mDetailNormalWrap = 1.0f;
    u32 mPCFType = 0;
    u32 mCurveMode = 0; // saved; nothing reads it
    u32 mShaderMode = 1;
    u32 mBillboardPattern = 4;

private:
    // Every cluster's wind bank flipped, its next samples taken at its four ground corners.
    void sampleWind(uWind* wind);
    // The clusters of every drawn setting, keyed by distance within the setting's sort range; the
    // main pass (true) also selects each cluster's local lights.
    void drawSettings(cDraw* ctx, const DrawList& list, bool main);

    u32 mSkippedClusterNum = 0;
    u32 mSkippedNodeNum = 0;

    sGrass* mpPointMapSystem = nullptr; // the system whose point map is held
};

#pragma once

// Screen-space ambient occlusion: linear depth and normals from the scene's depth, a local (small
// radius) and a global (large radius) occlusion term, each at a size chosen by mResolution, both
// blurred and laid into the scene's ambient target of pass 10; optionally one indirect bounce,
// added to the picture in pass 21.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

namespace AOParam {
inline constexpr u32 kMaxOccluders = 32;
inline constexpr u32 kMaxResolution = 4;
inline constexpr u32 kMaxBlurTaps = 11; // the weights of block 506 start at row 12
inline constexpr u32 kMaxMaskGroup = 3;
using FilterParam::kSampleBlock;
inline constexpr u32 kWeightRow = 12;
inline constexpr u32 kOcclusionBlock = 683;
inline constexpr u32 kOcclusionWords = 162;
inline constexpr u32 kOcclusionTail = 684;
inline constexpr u32 kCompositeBlock = 685;
inline constexpr u32 kWeightSigma = 648;
inline constexpr u32 kWeightTexture = 901;
inline constexpr u32 kLocalTexture = 912, kGlobalTexture = 913, kNormalTexture = 914,
                     kHalfNormalTexture = 915, kBackFaceTexture = 916;
inline constexpr u32 kThirdTexture = 796;
inline constexpr u32 kBlurProgram2 = 1881;
inline constexpr u32 kWeightProgram = 996, kWeightEntry = 1885;
inline constexpr u32 kBounceSwitch = 2075, kNoBounce = 2076;
inline constexpr u32 kReduceDepth = 2069, kReduceOther = 2070;
inline constexpr u32 kLinearize = 2071;
inline constexpr u32 kComposite = 2085, kBounceComposite = 2086;
inline constexpr u32 kMaskBlend = 630; // + mAmbientMaskGroup
using FilterParam::kBlurHorizontal, FilterParam::kBlurVertical;
inline constexpr u32 kBlurHorizontal2 = 1882;
inline constexpr u32 kWeightedHorizontal = 1886, kWeightedHorizontal2 = 1884, kWeightedVertical = 1887;
inline constexpr u32 kOcclusionTechnique = 0xD7309A8A;
inline constexpr u32 kCopyTechnique = 0xA583BA66;
inline constexpr u32 kDepthFormat = 15;
inline constexpr u32 kNormalFlags = 0xB0F002; // screen-relative, encode 11, decode 15
} // namespace AOParam

class uAmbientOcclusionFilter : public uFilter {
    DV_DECLARE_CLASS(uAmbientOcclusionFilter)
public:
    static constexpr u32 kDefaultPriority = 1000;

    uAmbientOcclusionFilter();
    ~uAmbientOcclusionFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    // The occluder directions for mOccluderNum; the rest of the table zero.
    void buildKernel();
    // Releases and clears the fourteen targets.
    void releaseTargets();
    // The targets of the current mode, back-face and bounce settings (released first).
    void createTargets();
    // True when every target the current settings need exists.
    bool hasTargets() const;

    u32 getResolution() const { return mResolution; }
    // At most 4; a new value rebuilds the targets.
    void setResolution(u32 value);
    bool getUseBackFace() const { return mUseBackFace; }
    void setUseBackFace(bool value);
    bool getIndirectBounce() const { return mIndirectBounce; }
    void setIndirectBounce(bool value);
    u32 getOccluderNum() const { return mOccluderNum; }
    // At most 32; rebuilds the kernel.
    void setOccluderNum(u32 value);
    u32 getBlurTapNum() const { return mBlurTapNum; }
    // At most 11.
    void setBlurTapNum(u32 value);
    u32 getAmbientMaskGroup() const { return mAmbientMaskGroup; }
    // At most 3.
    void setAmbientMaskGroup(u32 value);

    // Blocks 506, 683 and 684 of one occlusion pass over `rect` of a `size` target.
    void setOcclusionConstants(cDraw* context, const s32 rect[4], const s32 size[2], f32 radius, f32 fallOff);
    // `source` at half size into `target` over the context's viewport; outside it, "no data".
    void reduceMap(cDraw* context, nDraw::Texture* target, nDraw::Texture* source);
    // The separable Gaussian of `image` over the context's viewport, across into `temp` and down
    // back into `image`.
    void blur(cDraw* context, nDraw::Texture* image, nDraw::Texture* temp);

    // Local and global sizes of a mode for a screen.
    static Int2 localSize(u32 mode, Int2 screen);
    static Int2 globalSize(u32 mode, Int2 screen);
    // Modes whose global pass has maps of its own (1 and 3).
    static bool hasGlobalMaps(u32 mode) { return mode == 1 || mode == 3; }

    nDraw::Texture* mpLocalSpaceMap = nullptr;
    nDraw::Texture* mpGlobalSpaceMap = nullptr;
    nDraw::Texture* mpLocalLinearDepthMap = nullptr;
    nDraw::Texture* mpGlobalLinearDepthMap = nullptr;
    nDraw::Texture* mpLocalNormalMap = nullptr;
    nDraw::Texture* mpGlobalNormalMap = nullptr;
    nDraw::Texture* mpLocalHalfNormalMap = nullptr;
    nDraw::Texture* mpGlobalHalfNormalMap = nullptr;
    nDraw::Texture* mpTempDepthMap = nullptr;
    nDraw::Texture* mpLocalTempMap = nullptr;
    nDraw::Texture* mpGlobalTempMap = nullptr;
    nDraw::Texture* mpWeightTable = nullptr;
    nDraw::Texture* mpLocalBackFaceDepthMap = nullptr;
    nDraw::Texture* mpGlobalBackFaceDepthMap = nullptr;
    Vector4 mOccluderDir[AOParam::kMaxOccluders] = {};
    f32 mLocalSpaceOccRadius = 10.0f;
    f32 mLocalSpaceFallOff = 1.0f;
    f32 mGlobalSpaceOccRadius = 20.0f;
    f32 mGlobalSpaceFallOff = 1.0f;
    f32 mDistanceDispersion = 2.0f;
    f32 mIntensityDispersion = 5.0f;
    f32 mIntensity = 1.0f;
    bool mIndirectBounce = false;
    f32 mBounceIntensity = 1.0f;
    u32 mOccluderNum = 8;
    u32 mResolution = 3;
    f32 mOccDecayRatio = 2.0f;
    u32 mBlurTapNum = 5;
    bool mUseBackFace = true;
    f32 mMaxRadius = 0.1f;
    u32 mAmbientMaskGroup = 0;

private:
    void drawWeightTable(cDraw* context);
    void drawLocal(cDraw* context, const s32 viewport[4]);
    void drawGlobal(cDraw* context, const s32 viewport[4]);
    void drawComposite(cDraw* context, const s32 viewport[4]);
    void drawBounce(cDraw* context, const s32 viewport[4]);
    void drawBouncePass(cDraw* context, const s32 viewport[4], bool global);
    void linearizeDepth(cDraw* context, nDraw::Texture* target, nDraw::Texture* source);
    void buildNormals(cDraw* context, nDraw::Texture* target, nDraw::Texture* linearDepth);
    void downsampleNormals(cDraw* context, nDraw::Texture* target, nDraw::Texture* normals);
    void drawOcclusion(cDraw* context, nDraw::Texture* target, nDraw::Texture* linearDepth,
                       nDraw::Texture* backFace, nDraw::Texture* normals);
    // Technique variant of the occlusion passes: 0 with back faces, else 1.
    u32 occlusionVariant(const cDraw* context) const;
};

#pragma once

// Outlines of scene objects, by one of three methods: the scene's geometry drawn again with the other
// face culled and a thickness (type 1), one pass over the scene's stencil (type 2), or edges found
// in the id and depth pictures by up to four detectors, filtered and laid over the picture (types
// 3-5). Colours, the distance fade and the composite's blend are set up before the method runs.

#include "engine/scene/filter/filter.h"

namespace nDraw {
class Texture;
}

namespace OutlineParam {
inline constexpr u32 kConstants = 589;
inline constexpr u32 kConstantWords = 42;
inline constexpr u32 kDetectorFlags = 590;
inline constexpr u32 kDetectorFlagWords = 8;
inline constexpr u32 kCompositeSwitch = 1606;
inline constexpr u32 kFadeSwitch = 1611, kFadeOn = 1614;
inline constexpr u32 kDetectorSwitch = 1616; // + detector
inline constexpr u32 kDetectorOff = 1615, kDetectorKind1 = 1620, kDetectorKind2 = 1621, kDetectorKind3 = 1622;
inline constexpr u32 kCompositeSelect = 1623;
inline constexpr u32 kDetectorVariant = 1630, kDetectorVariant4 = 1631, kDetectorVariant5 = 1632;
inline constexpr u32 kStencilProgram = 1649;
inline constexpr u32 kDetectProgram = 1648;
inline constexpr u32 kPrePassProgram = 1643;
inline constexpr u32 kCompositePlain = 1647, kCompositeFiltered = 1644, kCompositeTwoSources = 1645;
inline constexpr u32 kTagFlags = 4096;
} // namespace OutlineParam

class uOutlineFilter : public uFilter {
    DV_DECLARE_CLASS(uOutlineFilter)
public:
    static constexpr u32 kDetectorCount = 4;

    class Detector : public DvObject {
        DV_DECLARE_CLASS(Detector)
    public:
        void registerProperties(DvPropertyList* list) override;

        s32 mType = 0; // 0 off, 1-3 image detectors (2 and 3 with the bias), 4 geometry
        u32 mIDStart = 0;
        u32 mIDEnd = 255;
        f32 mDepthStart = 0.0f;
        f32 mDepthEnd = 300.0f;
        f32 mDepthBias = 0.01f;
    };

    uOutlineFilter();
    ~uOutlineFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void draw(cDraw* context) override;

    s32 getOutlineType() const { return mOutlineType; }
    // A new value releases the work targets; 3 and above make them again.
    void setOutlineType(s32 value);

    // The geometry redraw: every unit once more in pass 11 with the other face culled, the context's
    // state as it was afterwards except for the pass and priority of step one.
    void drawGeometryPass(cDraw* context);
    void drawStencilOutline(cDraw* context);
    void drawDetectorOutline(cDraw* context);

    // The two constant blocks of one draw.
    void fillConstants(const cDraw* context, f32 block[OutlineParam::kConstantWords],
                       f32 flags[OutlineParam::kDetectorFlagWords]) const;

    s32 mOutlineType = 0;
    s32 mFilterType = 0;
    Detector mDetector[kDetectorCount];
    s32 mCompositeType = 0;
    u32 mFilterLevel = 0;
    bool mMultiColor = false;
    Vector4 mColor[kDetectorCount] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    bool mFadeEnable = false;
    f32 mFadeStart = 0.0f;
    f32 mFadeEnd = 10000.0f;
    f32 mFadeLimite = 0.0f;
    f32 mGeometryThick = 2.0f;
    bool mGeometryIDTest = false;
    nDraw::Texture* mpTemp1 = nullptr;
    nDraw::Texture* mpTemp2 = nullptr;
    nDraw::Texture* mpTempMini1 = nullptr;
    nDraw::Texture* mpTempMini2 = nullptr;

private:
    void releaseTargets();
    // The other face culled (bit 8 of the state word) while every unit records itself again.
    static void redrawUnitsMirrored(cDraw* context);

    f32 mFlags[OutlineParam::kDetectorFlagWords] = {};
};

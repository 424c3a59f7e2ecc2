#pragma once

// The heat haze: after the scene is drawn it copies the picture and draws it again through the
// mirage technique, driven by a scrolling volume noise, an altitude band and a depth range.
// Optional: a refraction section (the units marked for it drawn again into an off-screen map,
// blurred for type 2) and a heat-depth pass that draws a model into a texture telling the haze
// where the heat comes from (type 3). Targets follow mType and mQuality.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class cDraw;
class cResource;
class rModel;
class rTexture;
namespace nDraw {
class Texture;
}

class uMirage : public cUnit {
    DV_DECLARE_CLASS(uMirage)
public:
    static constexpr char kNoiseTexturePath[] = "system\\filter\\VolumeNoise";
    static constexpr u16 kSectionTag = 0x800; // the section's draw mode: the haze never draws there
    static constexpr u32 kMaxType = 3;

    // Every default, draw mode 1; loads the noise texture when a resource manager is there.
    uMirage();
    // Releases the targets, the noise texture and the heat model.
    ~uMirage() override;

    void registerProperties(DvPropertyList* list) override;
    // Scrolls the noise offset.
    void move() override;
    // Heat depth, section, then the haze over the copied scene in pass 16; nothing inside the
    // section's own tag or without a bound scene with a colour copy.
    void draw(cDraw* context) override;

    // 0 releases the targets; 1-3 makes the targets of that type at the current quality's size
    // (the old ones released first); above 3 is stored and the targets stay. An unchanged value
    // does nothing.
    void setType(u32 type);
    u32 getType() const { return mType; }
    // 1 half, 2 quarter, any other value the whole screen; with targets they are made again.
    void setQuality(u32 quality);
    u32 getQuality() const { return mQuality; }
    void releaseTargets();
    // The target size: the screen over the quality's divisor, at least 1 a side.
    Int2 targetSize() const;
    // Takes the new reference before dropping the old: setting the held model keeps it.
    void setHeatModel(rModel* model);
    rModel* getHeatModel() const { return mpHeatModel; }
    // A dispersion not above 0 would make the blur weights NaN: refused, the old one kept.
    void setBlurDispersion(f32 dispersion);
    f32 getBlurDispersion() const { return mBlurDispersion; }
    // Holds `texture` (a reference added first; null clears).
    void setNoiseTexture(rTexture* texture);

    void drawHeatDepth(cDraw* context, u32 pass, u32 priority);
    void drawSection(cDraw* context, u32 pass, u32 priority);
    // Blurs `texture` in place through the blur target: across into it, back into the texture.
    void blurRefraction(cDraw* context, nDraw::Texture* texture);
    // The sort priority of the haze in pass 16: nearer mNear, later.
    static u32 sortPriority(f32 near);

    f32 mNear = 5000.0f;
    f32 mFar = 100000.0f;
    f32 mMinAltitude = -50.0f;
    f32 mMinThresholdAltitude = 50.0f;
    f32 mMaxThresholdAltitude = 450.0f;
    f32 mMaxAltitude = 500.0f;
    bool mNoise = true;
    rTexture* mpNoiseTexture = nullptr; // one reference held
    Vector3 mNoiseOffset{};
    Vector4 mNoiseDir{0.0f, -1.0f, 0.0f, 0.0f};
    Vector3 mCurrentOffset{};
    f32 mNoiseSpeed = 0.005f;
    f32 mNoiseScale = 1.0f;
    f32 mBias = 0.02f;
    bool mRefraction = false;
    f32 mRefractConst = -0.05f;
    // Targets, one reference each; null when not wanted or not made.
    nDraw::Texture* mpRefractionMap = nullptr;
    nDraw::Texture* mpDepthTarget = nullptr;
    nDraw::Texture* mpSectionTarget = nullptr;
    nDraw::Texture* mpBlurTarget = nullptr;
    bool mDepthBlend = false;
    f32 mDepth = 200.0f;
    nDraw::Texture* mpHeatDepth = nullptr;
    f32 mHeatHeight = 100.0f;
    Vector3 mHeatModelScl{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mHeatModelRot{}; // radians, about z, then x, then y
    Vector3 mHeatModelPos{};
    bool mDebug = false;

private:
    f32 mBlurDispersion = 5.0f;
    u32 mQuality = 0;
    u32 mType = 0;
    rModel* mpHeatModel = nullptr; // one reference held
};

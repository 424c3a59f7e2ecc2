#pragma once

// A particle effect that renders its particles, seen by an orthographic camera, into a texture
// every frame and can own a texture projector that casts that texture onto the scene below it.
// "mDrawEffect" also draws the particles in the scene as usual; "mDrawProjection" enables the
// texture and the projector. Every projector setting of the unit is mirrored into the projector.

#include "engine/effect/unit/effect_unit.h"

class cResource;
class rTexture;
class uProjectionTexture;

class uProjectionEffect : public uEffect {
    DV_DECLARE_CLASS(uProjectionEffect)
public:
    // Bits of mSwitches.
    static constexpr u8 kDrawEffect = 1u << 0;
    static constexpr u8 kDrawProjection = 1u << 1;
    static constexpr u8 kCalcViewPos = 1u << 2;
    static constexpr u8 kDefaultDrawPass = 21;
    // The view distance the texture's camera is set up with.
    static constexpr f32 kViewDistance = 100.0f;

    uProjectionEffect();
    // Deletes the projector, then drops the texture.
    ~uProjectionEffect() override;

    // The effect's entries, then the group "Projection": every entry an accessor whose setter
    // forwards to the projector when there is one.
    void registerProperties(DvPropertyList* list) override;
    // With "mCalcViewPos": mViewPos = mPos + mViewOfs - mViewDir x mViewDirDist, also for the
    // projector.
    void prepareDraw() override;
    // Nothing while asleep. The particles in the scene with "mDrawEffect"; with "mDrawProjection"
    // the texture (in a main-view context only), then the projector's draw.
    void draw(cDraw* context) override;
    // Every manager into the texture's top level under the orthographic camera, without the
    // visibility test, then the mip chain; nothing without a list, a texture or a view fade.
    void renderEffectTexture(cDraw* context);

    // The projector, created with every mirrored setting applied, or deleted. A failed allocation
    // leaves none.
    void setProjectionTexture(bool on);
    bool getProjectionTexture() const { return mpProjector != nullptr; }
    uProjectionTexture* getProjector() const { return mpProjector; }
    // Takes a reference to `texture` before dropping the old one, so setting the same texture
    // keeps it alive; the projector gets the same. Null clears.
    void setRTTexture(rTexture* texture);
    rTexture* getRTTexture() const { return mpRTTexture; }

    bool getSwitch(u8 bit) const { return (mSwitches & bit) != 0; }
    void setSwitch(u8 bit, bool on) { mSwitches = on ? mSwitches | bit : mSwitches & ~bit; }
    template <u8 Bit> bool getSwitchBit() const { return getSwitch(Bit); }
    template <u8 Bit> void setSwitchBit(bool on) { setSwitch(Bit, on); }

    // The mirrored settings: each stores, then forwards when the projector exists.
    f32 getViewWidth() const { return mViewWidth; }
    void setViewWidth(f32 width);
    f32 getViewHeight() const { return mViewHeight; }
    void setViewHeight(f32 height);
    f32 getViewNear() const { return mViewNear; }
    void setViewNear(f32 distance);
    f32 getViewFar() const { return mViewFar; }
    void setViewFar(f32 distance);
    const Vector3& getViewPos() const { return mViewPos; }
    // Not forwarded while "mCalcViewPos" is on: the next prepareDraw places both.
    void setViewPos(const Vector3& position);
    const Vector3& getViewDir() const { return mViewDir; }
    // v / |v|, or v as it is when |v| is below 1.1920929e-7; w 0.
    void setViewDir(const Vector3& direction);
    const Vector3& getViewUpVec() const { return mViewUpVec; }
    void setViewUpVec(const Vector3& up);
    // The low byte of each.
    u32 getDrawPass() const { return mDrawPass; }
    void setDrawPass(u32 pass);
    u32 getBlendMode() const { return mBlendMode; }
    void setBlendMode(u32 mode);
    u32 getProjectionMode() const { return mProjectionMode; }
    void setProjectionMode(u32 mode);
    const Vector4& getColor() const { return mColor; }
    void setColor(const Vector4& color);
    f32 getFov() const { return mFov; }
    void setFov(f32 degrees);
    f32 getAspectRatio() const { return mAspectRatio; }
    void setAspectRatio(f32 ratio);
    f32 getUVWrap() const { return mUVWrap; }
    void setUVWrap(f32 wrap);
    f32 getFadeInEnd() const { return mFadeInEnd; }
    void setFadeInEnd(f32 distance);
    f32 getFadeOutStart() const { return mFadeOutStart; }
    void setFadeOutStart(f32 distance);
    // Not mirrored.
    f32 getViewDirDist() const { return mViewDirDist; }
    void setViewDirDist(f32 distance) { mViewDirDist = distance; }
    const Vector3& getViewOfs() const { return mViewOfs; }
    void setViewOfs(const Vector3& offset) { mViewOfs = {offset.x, offset.y, offset.z, 0.0f}; }
    // The texture as the resource type reads it; a resource that is not a texture sets none.
    cResource** getRTTextureResource(cResource** scratch) const;
    void setRTTextureResource(cResource* const& resource);

    Vector3 mViewPos{0.0f, 1000.0f, 0.0f, 0.0f};
    Vector3 mViewOfs{};
    Vector3 mViewDir{0.0f, -0.5f, 0.5f, 0.0f}; // unnormalised until it is set
    Vector3 mViewUpVec{0.0f, 1.0f, 0.0f, 0.0f};
    f32 mViewWidth = 1000.0f;
    f32 mViewHeight = 1000.0f;
    f32 mViewNear = 10.0f;
    f32 mViewFar = 10000.0f;
    rTexture* mpRTTexture = nullptr; // one reference held
    f32 mViewDirDist = 0.0f;
    u8 mSwitches = kDrawEffect | kDrawProjection;
    u8 mDrawPass = kDefaultDrawPass;
    u8 mBlendMode = 0;
    u8 mProjectionMode = 0; // 0 orthographic
    // Owned; never in a move line, drawn only through this unit.
    uProjectionTexture* mpProjector = nullptr;
    f32 mFov = 45.0f; // degrees
    f32 mAspectRatio = 1.0f;
    f32 mUVWrap = 1.0f;
    Vector4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
    f32 mFadeInEnd = 100.0f;
    f32 mFadeOutStart = 9900.0f;
};

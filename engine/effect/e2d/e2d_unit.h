#pragma once

// The 2D screen effect unit: plays one "e2d" resource, keeping one Effect2DElement a played entry
// with its particle pool, all in one buffer made at the start of play. It owns the effect's time
// (whole steps with a carried fraction, a life counter, a frame timer), the commands, the end of
// play and the parent following, and draws either straight into the scene's primitive batch
// (screen mode) or into the resource's up to three render-target maps (render-target mode).

#include "engine/app/unit/coord_unit.h"
#include "engine/effect/e2d/e2d_element.h"

class cResource;
class rEffect2D;
namespace nDraw {
class Texture;
}

class uEffect2D : public uCoord {
    DV_DECLARE_CLASS(uEffect2D)
public:
    // Mode word bits.
    static constexpr u16 kModeFirstUpdate = 1u << 0;
    static constexpr u16 kModeSleep = 1u << 1;
    static constexpr u16 kModeScheduler = 1u << 2;
    static constexpr u16 kModeEvent = 1u << 3;
    static constexpr u16 kModeRestart = 1u << 4;
    static constexpr u16 kModeEndRequest = 1u << 5;
    static constexpr u16 kModeTimerControl = 1u << 8;
    static constexpr u16 kModeWorldPos = 1u << 9;
    static constexpr u16 kErrorBind = 1u << 12;
    static constexpr u16 kErrorAllocation = 1u << 13;
    static constexpr u16 kErrorSetup = 1u << 14;

    // Control word fields.
    static constexpr u32 kControlKillNoMask = 0xFFFFu;
    static constexpr u32 kControlTargetShift = 16;
    static constexpr u32 kControlEndTypeShift = 20;
    static constexpr u32 kControlSizeAdjustShift = 24;
    static constexpr u32 kControlBuilt = 1u << 28;
    static constexpr u32 kControlRenderTargetMode = 1u << 29;

    uEffect2D();
    ~uEffect2D() override;

    void registerProperties(DvPropertyList* list) override;
    u64 getSystemGroup() override;
    void move() override;
    void lateMove() override;
    void draw(cDraw* context) override;
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    const char* getName() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void updateWorldMatrix() override;

    virtual void attachParent(uCoord* parent);
    virtual bool getSleepMode() const { return (mMode & kModeSleep) != 0; }
    virtual void setSleepMode(bool on) { setMode(kModeSleep, on); }
    virtual bool getRestartFlag() const { return (mMode & kModeRestart) != 0; }
    virtual void setRestartFlag(bool on) { setMode(kModeRestart, on); }
    // Asked after each copy of the parent's matrix; false ends play as a lost parent does.
    virtual bool checkParent() { return true; }
    virtual bool buildElements();
    virtual void releaseElements();
    // Called after a particle step when the element's colour-hook bits ask for it: may rewrite the
    // `count` colours (1 or 2) and the intensity slot. Does nothing here.
    virtual void particleHook(Effect2DElement* element, u32* colors, u32 count, s32* intensity,
                              Float2* position);
    // Unit-defined motion (motion kind 3): birth with the spawn offset `p` and direction `q`, and
    // the step (false kills the particle).
    virtual void initCustomParticle(Effect2DElement* element, Effect2DParticle* particle, u8* area,
                                    const Float2& p, const Float2& q);
    virtual bool updateCustomParticle(Effect2DElement* element, Effect2DParticle* particle, u8* area);
    // The context draws view 0.
    virtual bool isMainView(cDraw* context) const;
    // The screen-mode alpha × 256 for the context: mAlphaRate, faded by the camera's distance when
    // the resource asks for it.
    s32 calcAlpha(cDraw* context) const;

    // ---- commands ----
    void finish();
    void restart();
    void clear();
    void keepHoldOff();
    void setEffect2D(rEffect2D* resource);
    rEffect2D* getEffect2D() const { return mpEffect2D; }

    // ---- what the element code reads ----
    u16 mode() const { return mMode; }
    bool eventMode() const { return (mMode & kModeEvent) != 0; }
    bool worldPosMode() const { return (mMode & kModeWorldPos) != 0; }
    u32 targetCount() const { return (mControl >> kControlTargetShift) & 0xFu; }
    u32 endType() const { return (mControl >> kControlEndTypeShift) & 0xFu; }
    u32 sizeAdjustType() const { return (mControl >> kControlSizeAdjustShift) & 0xFu; }
    u32 killNo() const { return mControl & kControlKillNoMask; }
    bool isBuilt() const { return (mControl & kControlBuilt) != 0; }
    bool renderTargetMode() const { return (mControl & kControlRenderTargetMode) != 0; }
    // The resource asks for a fixed layout: no screen adaptation and no projection.
    bool fixedScreen() const { return mFixedScreen; }
    // Set when the element flags force a pass flag (bit 3 of the target settings).
    bool forcedFlag() const { return mForcedFlag; }
    u32 interpolationFraction() const { return mInterpolationFraction; }
    u32 drawWorkSize() const { return mDrawWorkSize; }
    // Elements raise it to what their drawing needs.
    void raiseDrawWorkSize(u32 bytes) {
        if (bytes > mDrawWorkSize)
            mDrawWorkSize = bytes;
    }
    Effect2DElement* element(u32 i) const;
    u8 primitiveType() const { return mPrimitiveType; }
    u8 stepCount() const { return mStepCount; }

    u32 getEndType() const { return endType(); }
    void setEndType(u32 type);
    u32 getKillNo() const { return killNo(); }
    void setKillNo(u32 killNo);
    u32 getSizeAdjustType() const { return sizeAdjustType(); }
    void setSizeAdjustType(u32 type);
    u32 getTimer() const { return mTimer; }
    // Only while TimerControlMode is on.
    void setTimer(u32 timer);
    u32 getLoopFrame() const { return mLoopFrame; }
    void setLoopFrame(u32 frames);
    u32 getLifeFrame() const { return mLifeFrame; }
    void setLifeFrame(u32 frames);
    u32 getRTMaskMapAlpha() const { return mRTMaskMapAlpha; }
    void setRTMaskMapAlpha(u32 alpha) { mRTMaskMapAlpha = alpha & 0xFFu; }
    u32 lifeCounter() const { return mLifeCounter; }
    u32 getGeneratorNum() const { return mGeneratorNum; }
    u32 getGeneratorMoveNum() const { return mGeneratorMoveNum; }
    u32 getGeneratorBuffSize() const { return mGeneratorBuffSize; }
    u32 getWaitFrame() const { return mWaitFrame; }
    void setWaitFrame(u32 frames) { mWaitFrame = static_cast<u16>(frames); }
    f32 getDeltaTimeCoef() const { return mDeltaTimeCoef; }
    void setDeltaTimeCoef(f32 coef) { mDeltaTimeCoef = coef; }
    template <u16 Bit> bool getModeBit() const { return (mMode & Bit) != 0; }
    template <u16 Bit> void setModeBit(bool on) { setMode(Bit, on); }
    // Bit `index` (0-31) of the masks, for the indexed "Group" and "Material" entries.
    bool getGroupBit(u32 index) const { return index < 32 && ((mGroupFlag >> index) & 1u) != 0; }
    void setGroupBit(bool on, u32 index);
    bool getMaterialBit(u32 index) const { return index < 32 && ((mMaterialFlag >> index) & 1u) != 0; }
    void setMaterialBit(bool on, u32 index);
    u32 maskBitCount() const { return 32; }
    DvObject* getParentObject() const { return mpParent; }
    // A unit that is not a uCoord detaches.
    void setParentObject(DvObject* parent);
    cResource** getEffect2DResource(cResource** scratch) const;
    // Anything but an rEffect2D sets null.
    void setEffect2DResource(cResource* const& resource);
    // The setter of the read-only counters: writes are dropped.
    void keepCounter(u32) {}

    // The held targets (tests and the running program look at them).
    nDraw::Texture* depthScratch(u32 map) const { return mpDepthScratch[map]; }
    nDraw::Texture* normalWorkTarget() const { return mpNormalWork; }

    f32 mBaseFps;
    f32 mDeltaTimeCoef = 1.0f;
    f32 mTimeInterpolationRate = 1.0f;
    u32 mDrawPriority = 0;
    u32 mGroupFlag = 0xFFFFFFFFu;
    u32 mMaterialFlag = 0xFFFFFFFFu;
    Float2 mScreenPos;
    f32 mEffectScale = 1.0f;
    u32 mRTBaseMapColor = 0xFF000000u;
    u32 mRTNormalMapColor = 0xFFFFFFFFu;
    f32 mAlphaRate = 1.0f;

private:
    void setMode(u16 bit, bool on) {
        mMode = on ? static_cast<u16>(mMode | bit) : static_cast<u16>(mMode & ~bit);
    }
    void endPlay();
    bool onLifeEnd();
    void endByType();
    bool isElementEnabled(u32 index) const;
    bool getParticleLayout(u32 index, u32* count, u32* recordSize) const;
    void resetTime();
    bool setupDraw();
    // Render-target mode (e2d_unit_targets.cpp).
    bool setupTargets();
    void releaseTargets();
    void drawToTargets(cDraw* context);
    void drawToScreen(cDraw* context);

    u16 mMode = kModeFirstUpdate;
    u8 mPrimitiveType = 16;
    u8 mStepCount = 1;
    u32 mTimer = 0;
    u32 mInterpolationFraction = 256;
    u32 mDrawWorkSize = 0;
    u16 mLifeCounter = 0;
    u16 mLoopFrame = 1;
    u16 mLifeFrame = 0;
    u16 mWaitFrame = 0;
    u16 mGeneratorNum = 0;
    u16 mGeneratorMoveNum = 0;
    u32 mGeneratorBuffSize = 0;
    u8* mpElementBuffer = nullptr;
    rEffect2D* mpEffect2D = nullptr;
    u32 mControl;
    u32 mRTMaskMapAlpha = 0;
    bool mFixedScreen = false;
    bool mForcedFlag = false;
    nDraw::Texture* mpMipTarget[3] = {};
    nDraw::Texture* mpNormalWork = nullptr;
    nDraw::Texture* mpDepthScratch[4] = {};
};

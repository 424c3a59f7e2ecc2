#pragma once

// The base of the 3D effect units: the bound effect list, the effect's own clock (whole fixed-rate
// steps a frame at the list's frame rate, the fraction kept for drawing), the play state and its
// commands, the parent link and the bounds test against the camera viewports. Abstract: only the
// derived units are created.

#include "engine/app/unit/coord_unit.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/resource/effect_list.h"

class rEffectList;

class uBaseEffect : public uCoord {
    // Registered without a factory: only the derived units are created by name.
    DV_DECLARE_ABSTRACT_CLASS(uBaseEffect)
public:
    // Bits of mEffectFlags.
    static constexpr u32 kModeFirstFrame = 1u << 0; // the next step computation runs mLoopFrame steps
    static constexpr u32 kModeSleep = 1u << 1;
    static constexpr u32 kModeScheduler = 1u << 2; // sleeps at its end instead of being killed
    static constexpr u32 kModeEventMode = 1u << 3; // random seeds from the locked generator
    static constexpr u32 kModeRestart = 1u << 4;
    static constexpr u32 kModeEndRequest = 1u << 5;   // the parent was lost with end type 1
    static constexpr u32 kModeTimerControl = 1u << 6; // mTimer is set from outside
    static constexpr u32 kModeTextureOmit = 1u << 7;  // elements send no light value
    static constexpr u32 kModeVBInvalid = 1u << 8;
    static constexpr u32 kModeNoFog = 1u << 9;
    static constexpr u32 kModeJointFix = 1u << 14;
    static constexpr u32 kModeJointUpdate = 1u << 15;
    static constexpr u32 kModeChainReset = 1u << 16;
    static constexpr u32 kModeUGInvalid = 1u << 17;
    static constexpr u32 kModeConstUpdate = 1u << 18;
    static constexpr u32 kModeUnitGenerator = 1u << 19;
    static constexpr u32 kModeFollowStart = 1u << 20;
    static constexpr u32 kModeFollowRunning = 1u << 21;
    static constexpr u32 kModeSeStop = 1u << 22;
    static constexpr u32 kModeParentSymmetry = 1u << 23;
    static constexpr u32 kErrorNothingToCreate = 1u << 24;
    static constexpr u32 kErrorCreation = 1u << 25;
    static constexpr u32 kErrorSetup = 1u << 26;
    static constexpr u32 kErrorGpuBuffer = 1u << 27;
    static constexpr u32 kErrorWorkSize = 1u << 28;
    static constexpr u32 kErrorBits = 0x1F000000u;

    // Fields of mPackedParams.
    static constexpr u32 kEndTypeShift = 0;
    static constexpr u32 kCullingGroupShift = 4; // 8: no culling distance
    static constexpr u32 kParticleVolumeShift = 8;
    static constexpr u32 kFilterVolumeShift = 12;
    static constexpr u32 kLifeFrameVolumeShift = 16; // 2 keeps life lengths, 0 quarters, others halve
    static constexpr u32 kBoundaryTypeShift = 20;
    static constexpr u32 kGeneratorsBuilt = 1u << 24;
    static constexpr u32 kParentLost = 1u << 25;
    static constexpr u32 kParentIsModel = 1u << 26;
    static constexpr u32 kListBounds = 1u << 27; // the effect list's own bounds cull the effect
    static constexpr u32 kViewResultShift = 28;  // CullState: the bounds result of the frame
    static constexpr u32 kCullingGroupNone = 8;

    // End types (what the end of the life and the loss of the parent do).
    static constexpr u32 kEndFinish = 0;
    static constexpr u32 kEndKill = 1;
    static constexpr u32 kEndKeepHoldOff = 2;

    // CullState values.
    static constexpr u32 kCullNoTest = 0;
    static constexpr u32 kCullHidden = 1;
    static constexpr u32 kCullFinish = 2;
    static constexpr u32 kCullEnd = 3;
    static constexpr u32 kViewResultUnclassified = 4; // also "visible"

    static constexpr u32 kViewports = 8;
    static constexpr u32 kEffectSystemGroup = 16;
    static constexpr u16 kAxisNone = 6;
    static constexpr u16 kLoopFrameMax = 600;

    uBaseEffect();
    // Releases the list.
    ~uBaseEffect() override;

    u64 getSystemGroup() override { return kEffectSystemGroup; }
    // The list's file name without its folders; the class name without a list.
    const char* getName() override;
    // Moves the world matrix, mBaseMatrix and mPos (also with a parent).
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void setParent(uCoord* parent, s32 parentNo) override;

    // Follows `parent` (not owned) and forgets that a parent was lost.
    virtual void attachParent(uCoord* parent);
    virtual bool getSleepMode() const { return hasFlag(kModeSleep); }
    // A flag word's low byte decides, as a boolean passed in a register would: 256 clears.
    virtual void setSleepMode(u32 on) { setFlag(kModeSleep, (on & 0xFFu) != 0); }
    virtual bool getRestartFlag() const { return hasFlag(kModeRestart); }
    virtual void setRestartFlag(u32 on) { setFlag(kModeRestart, (on & 0xFFu) != 0); }
    // Swaps the list reference; without a list the set-up error is flagged and the clock falls back
    // to the main system's frame rate.
    virtual void setEffectList(rEffectList* list);
    // The commands: finish stops emitting (derived units), restart resets the play state, clear
    // drops the list and the clock, keepHoldOff holds the effect (derived units).
    virtual void finish() {}
    virtual void restart();
    virtual void clear();
    virtual void keepHoldOff() {}
    // Back to the first frame: awake, no pending restart or end, no errors, clock at its start.
    virtual void resetPlayState();
    // mDeltaTimeRate := steps of this frame at the list's rate for the effect system's frame rate.
    virtual void updateDeltaTimeRate();
    virtual bool checkParent() { return true; }

    // Placement.
    // mBaseMatrix from the rotation, the offset and the parent by the relation type, then the world
    // matrix with the scale. A parent no longer created or alive is dropped: the effect keeps its
    // world pose and acts by its end type.
    void updateWorldMatrix() override;
    // Turns the axis of mAxisType onto `direction` (the parent's space for relation types 0 and 1);
    // a zero vector is stored and turns nothing.
    void setDir(const Vector3& direction);
    // Takes the axis code and, unless it is 6 (no axis), turns it onto the stored direction.
    void setAxisType(u32 code);
    void placeAt(const Vector4& rotation, const Vector3& position, u32 order);
    void placeByMatrix(const Matrix44& matrix, const Vector3& offset, u32 order);
    void placeAtParent(const Vector4& rotation, uCoord* parent, s32 parentNo, const Vector3& offset,
                       u32 order);
    void placeAtParentWithDir(const Vector3& direction, uCoord* parent, s32 parentNo, const Vector3& offset,
                              u32 order, u32 axisCode);
    void placeAtWithDir(const Vector3& direction, const Vector3& position, u32 order, u32 axisCode);
    // mBaseMatrix from mQuat at mPos, then the world matrix with the scale: the pose of an effect
    // placed in the world.
    void poseAtPosition();
    // Whether a parent, owner or linked unit still counts: new or alive.
    static bool isLiveUnit(const cUnit* unit) {
        return unit != nullptr && (unit->getBeFlag() == kBeCreated || unit->getBeFlag() == kBeAlive);
    }

    // This frame's whole steps into mStepCount, the fraction kept for drawing. Once a frame, after
    // updateDeltaTimeRate.
    void stepTimer();
    // Sleeps in scheduler mode (false), else kills the unit (true).
    bool endEffect();
    // What the end of the life does by the end type; true when the caller ends the effect.
    bool onLifeEnd();
    // The bounds test against the viewports that show a camera and are in the draw-view mask; the
    // new CullState.
    u32 updateCullState();
    // Whether the list's bounds (sphere, box, eye distance) miss viewport `viewport`.
    bool isCulledInViewport(u32 viewport) const;
    // The tests of one view that the list's bounds are put to.
    class BoundsView {
    public:
        virtual ~BoundsView() = default;
        virtual bool eyePosition(Vector3* out) const = 0;
        virtual bool sphereInside(const f32 sphere[4]) const = 0;
        virtual bool boxInside(const Vector3& min, const Vector3& max) const = 0;
    };
    // Whether the bounds record of the list's options block misses the view (false without one).
    bool missesBounds(const BoundsView& view) const;
    EffectBlock boundsRecord() const;
    // The draw-flag word the generators, the nodes and the light effect unit OR into their draw
    // flags, from an element's particle block (its flags, texture range and draw parameter block)
    // and the effect's "NoFogMode" and "VBInvalidMode" (effect_draw_flags.cpp).
    u32 buildDrawFlags(const EffectDataView& particleBlock) const;

    // The property accessors, with their rules.
    u32 getEndType() const { return nibble(kEndTypeShift); }
    void setEndType(u32 type) { setNibble(kEndTypeShift, type); }
    u32 getCullingGroup() const { return nibble(kCullingGroupShift); }
    void setCullingGroup(u32 group) { setNibble(kCullingGroupShift, group); }
    u32 getParticleVolume() const { return nibble(kParticleVolumeShift); }
    // 3 is kept as it is; any other level is capped at the effect system's volume.
    void setParticleVolume(u32 volume);
    u32 getFilterVolume() const { return nibble(kFilterVolumeShift); }
    void setFilterVolume(u32 volume) { setNibble(kFilterVolumeShift, volume); }
    u32 getLifeFrameVolume() const { return nibble(kLifeFrameVolumeShift); }
    void setLifeFrameVolume(u32 volume) { setNibble(kLifeFrameVolumeShift, volume); }
    u32 getBoundaryType() const { return nibble(kBoundaryTypeShift); }
    void setBoundaryType(u32 type) { setNibble(kBoundaryTypeShift, type); }
    u32 getViewResult() const { return nibble(kViewResultShift); }
    void setViewResult(u32 result) { setNibble(kViewResultShift, result); }
    bool cullsByListBounds() const { return (mPackedParams & kListBounds) != 0; }
    bool isParentLost() const { return (mPackedParams & kParentLost) != 0; }
    u32 getAxisType() const { return mAxisRelation & 0xFu; }
    u32 getRelationType() const { return mAxisRelation >> 4; }
    // The axis code alone, without turning anything.
    void setAxisNibble(u32 code) { mAxisRelation = static_cast<u8>((mAxisRelation & 0xF0u) | (code & 0xFu)); }
    void setRelationType(u32 type) {
        mAxisRelation = static_cast<u8>((mAxisRelation & 0xFu) | ((type & 0xFu) << 4));
    }
    u32 getLoopFrame() const { return mLoopFrame; }
    // Only 1 to 600 are taken.
    void setLoopFrame(u32 frames);
    u32 getTimer() const { return mTimer; }
    // Taken only in timer-control mode.
    void setTimer(u32 timer);
    f32 getDeltaTimeCoef() const { return mDeltaTimeCoef; }
    void setDeltaTimeCoef(f32 coef) { mDeltaTimeCoef = coef; }
    u32 getKillNo() const { return mKillNo; }
    void setKillNo(u32 number) { mKillNo = static_cast<u16>(number); }
    u32 getExclusionTrait() const { return mExclusionTrait; }
    void setExclusionTrait(u32 traits) { mExclusionTrait = static_cast<u8>(traits); }
    // Viewport 0's factor; the setter writes all eight.
    f32 getTransparency() const { return mTransparency[0]; }
    void setTransparency(f32 factor);
    const Vector3& getOfs() const { return mOfs; }
    void setOfs(const Vector3& offset) { mOfs = {offset.x, offset.y, offset.z, 0.0f}; }

    bool isEventMode() const { return hasFlag(kModeEventMode); }
    bool isTimerControlMode() const { return hasFlag(kModeTimerControl); }
    bool isTextureOmitMode() const { return hasFlag(kModeTextureOmit); }
    bool isTimeResetPending() const { return hasFlag(kModeFirstFrame); }
    bool hasFlag(u32 bit) const { return (mEffectFlags & bit) != 0; }
    void setFlag(u32 bit, bool on) { mEffectFlags = on ? (mEffectFlags | bit) : (mEffectFlags & ~bit); }

    u32 mEffectFlags = kModeFirstFrame;
    // One reference held while bound.
    rEffectList* mpEffectList = nullptr;
    f32 mBaseFps;
    f32 mDeltaTimeRate = 1.0f;
    f32 mDeltaTimeCoef = 1.0f;
    f32 mTimeInterpolationRate = 1.0f; // the fraction carried into the next step, 0..1
    s32 mFrameFraction = 256;          // the same in 1/256; 256 after a reset
    u32 mTimer = 0;
    u16 mStepCount = 0; // whole steps of this frame
    u16 mLoopFrame = 1; // steps of the first frame after a reset
    u16 mKillNo = 0;    // 0: out of the effect system's kill range
    u8 mExclusionTrait = 0;
    u8 mAxisRelation = kAxisNone; // low nibble the axis code, high nibble the relation type
    u32 mPackedParams;
    // Its death ends the effect; not owned.
    cUnit* mpOwnerUnit = nullptr;
    Matrix44 mBaseMatrix; // placement without the scale
    Vector3 mOfs{};
    Vector3 mDir{}; // zero: no direction
    f32 mTransparency[kViewports] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

protected:
    // Draw views, boundary type and the has-bounds bit from the list's options block.
    void applyListOptions();

private:
    u32 nibble(u32 shift) const { return (mPackedParams >> shift) & 0xFu; }
    void setNibble(u32 shift, u32 value) {
        mPackedParams = (mPackedParams & ~(0xFu << shift)) | ((value & 0xFu) << shift);
    }
    void releaseList();
};

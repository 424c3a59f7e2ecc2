#pragma once

// The particle effect unit: the owner of an effect's particle managers and joint slots. This is the
// part of it the particle core reads and calls (its modes, the packed settings word, its clock and
// placement); the unit's own frame, placement and generator building come with the effect units.
// Not registered as a class yet: its table row stays a bare record until the unit is whole.

#include "engine/app/unit/coord_unit.h"

class cParticleManager;
class rEffectList;

class uEffect : public uCoord {
public:
    // Bits of the mode word.
    static constexpr u32 kModeTimeResetPending = 1u << 0; // the first step after a reset is due
    static constexpr u32 kModeEventMode = 1u << 3;        // random seeds from the locked generator
    static constexpr u32 kModeTimerControl = 1u << 6;     // mTimer is set from outside
    static constexpr u32 kModeTextureOmit = 1u << 7;      // elements send no light value

    // Fields of the packed settings word.
    static constexpr u32 kCullingGroupShift = 4;     // 8: no culling distance
    static constexpr u32 kParticleVolumeShift = 8;   // 0-15; 2 is the full amount
    static constexpr u32 kLifeFrameVolumeShift = 16; // 2 keeps life lengths, 0 quarters, others halve
    static constexpr u32 kBoundaryTypeShift = 20;
    static constexpr u32 kListBounds = 1u << 27; // the effect list's own bounds cull the effect
    static constexpr u32 kViewResultShift = 28;  // the effect's own view result of the frame
    static constexpr u32 kCullingGroupNone = 8;
    static constexpr u32 kViewResultUnclassified = 4;
    static constexpr u32 kViewportMask = 0x3FF;

    uEffect();
    ~uEffect() override;

    // The sound of a manager's element. The sound service comes with the effect units; until then
    // neither does anything.
    virtual void startSound(cParticleManager* manager);
    virtual void stopSound(cParticleManager* manager);

    u32 getCullingGroup() const { return nibble(kCullingGroupShift); }
    void setCullingGroup(u32 group) { setNibble(kCullingGroupShift, group); }
    u32 getParticleVolume() const { return nibble(kParticleVolumeShift); }
    void setParticleVolume(u32 volume) { setNibble(kParticleVolumeShift, volume); }
    u32 getLifeFrameVolume() const { return nibble(kLifeFrameVolumeShift); }
    void setLifeFrameVolume(u32 volume) { setNibble(kLifeFrameVolumeShift, volume); }
    u32 getBoundaryType() const { return nibble(kBoundaryTypeShift); }
    void setBoundaryType(u32 type) { setNibble(kBoundaryTypeShift, type); }
    u32 getViewResult() const { return nibble(kViewResultShift); }
    void setViewResult(u32 result) { setNibble(kViewResultShift, result); }
    bool cullsByListBounds() const { return (mPackedWord & kListBounds) != 0; }

    bool isEventMode() const { return (mModeFlags & kModeEventMode) != 0; }
    bool isTimerControlMode() const { return (mModeFlags & kModeTimerControl) != 0; }
    bool isTextureOmitMode() const { return (mModeFlags & kModeTextureOmit) != 0; }
    bool isTimeResetPending() const { return (mModeFlags & kModeTimeResetPending) != 0; }

    // The allocator of the effect unit's memory category (its class record's), which also serves
    // the joint slots' buffers.
    static DvAllocator* classAllocator();

    u32 mModeFlags = kModeTimeResetPending;
    // Culling group 8, particle and life volumes 2, not classified.
    u32 mPackedWord = (kCullingGroupNone << kCullingGroupShift) | (2u << kParticleVolumeShift) |
                      (2u << kLifeFrameVolumeShift) | (kViewResultUnclassified << kViewResultShift);
    // Not owned here: the list's reference is taken by whoever binds it.
    rEffectList* mpEffectList = nullptr;
    f32 mTimeInterpolationRate = 1.0f; // the fraction carried into the next step, 0..1
    u32 mTimeInterpolationRate8 = 256; // the same in 1/256
    u32 mTimer = 0;
    u16 mFrameSteps = 0; // whole steps of this frame
    u16 mWaitFrame = 0;  // frames before the joint slots' clocks start
    s32 mDrawDepthBias = 0;
    u32 mViewportMask = kViewportMask; // the camera viewports the effect is seen through
    // The effect whose mTimer is time source 3; null: the effect's own.
    uEffect* mpLinkedEffect = nullptr;

private:
    u32 nibble(u32 shift) const { return (mPackedWord >> shift) & 0xFu; }
    void setNibble(u32 shift, u32 value) {
        mPackedWord = (mPackedWord & ~(0xFu << shift)) | ((value & 0xFu) << shift);
    }
};

#pragma once

// The particle effect unit: the owner of an effect's particle managers and joint slots. This is the
// part of it the particle core reads and calls (its clock, modes and placement come from the base
// effect unit), its life count and the kill range; the unit's own frame, placement and generator
// building come with the rest of the effect units.
// Not registered as a class yet: its table row stays a bare record until the unit is whole.

#include "engine/effect/unit/base_effect_unit.h"

class cParticleManager;

class uEffect : public uBaseEffect {
public:
    static constexpr u32 kViewportMask = 0x3FF;

    uEffect();
    ~uEffect() override;

    // The kill range of the effect system; the rest of the move (the lazy build) comes with the
    // generators.
    void move() override;
    // Also reloads the life count.
    void resetPlayState() override;

    // The sound of a manager's element. The sound service comes with the effect units; until then
    // neither does anything.
    virtual void startSound(cParticleManager* manager);
    virtual void stopSound(cParticleManager* manager);

    // Whether mKillNo lies in the effect system's kill range (0 never does).
    bool isInKillRange() const;
    // Counts this frame's steps off the life; at its end runs onLifeEnd and ends the effect when
    // that says so. True when the effect was ended.
    bool advanceLife();

    u32 getLifeFrame() const { return mLifeFrame; }
    // A new value reloads the count at once; the same value leaves it running.
    void setLifeFrame(u32 frames);
    u32 getWaitFrame() const { return mWaitFrame; }
    void setWaitFrame(u32 frames) { mWaitFrame = static_cast<u16>(frames); }

    // The allocator of the effect unit's memory category (its class record's), which also serves
    // the joint slots' buffers.
    static DvAllocator* classAllocator();

    u16 mLifeFrame = 0; // life in steps; 0: unlimited
    u16 mLifeCount = 0; // steps left of mLifeFrame
    u16 mWaitFrame = 0; // frames before the joint slots' clocks start
    s32 mDrawDepthBias = 0;
    u32 mViewportMask = kViewportMask; // the camera viewports the effect is seen through
    // The effect whose mTimer is time source 3; null: the effect's own.
    uEffect* mpLinkedEffect = nullptr;
};

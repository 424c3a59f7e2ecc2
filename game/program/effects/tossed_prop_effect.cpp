/*
 * Moves a prop that is tossed up, drifts towards its owner, hangs briefly, hops and lands on the
 * owner's floor. The routine byte picks setup or running, and the sub-state byte picks the
 * movement step, after which the prop is drawn. Speeds are 16.16 fixed point in the object at A6,
 * and heights grow upwards.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using PropF = TossedPropField;

constexpr u32 kTossSpeed = 0x00020000; // 2.0 up
constexpr u32 kTossAccel = 0xFFFFF000; // -0.0625
constexpr u32 kHopSpeed = 0x00010000;  // 1.0 up
constexpr u32 kHopAccel = 0xFFFFE000;  // -0.125
constexpr u16 kHoldHeight = 85;        // above the owner's floor
constexpr u8 kHoldFrames = 4;

BoardAddress tossedPropAnimations() {
    return propEffectsData(PropEffectsData::kEffect119Animations);
}

// Read anew each step: the owner may have moved onto another floor.
u16 ownerFloor() {
    return read16(ownerOf(gCpu.A6) + PlayerField::kFloorY);
}

// The position takes the old speed before the acceleration changes it, so the toss gains 33 pixels
// in 32 frames before its speed reaches zero.
void moveProp() {
    setSelf32(PropF::kPosX, self32(PropF::kPosX) + self32(PropF::kVelX));
    setSelf32(PropF::kPosY, self32(PropF::kPosY) + self32(PropF::kVelY));
    setSelf32(PropF::kVelY, self32(PropF::kVelY) + self32(PropF::kAccelY));
}

void riseAndFall() {
    moveProp();
    // This is also tested on the way up, so a prop still this low after its first move goes
    // straight to the hold.
    if (self16(PropF::kY) <= static_cast<u16>(ownerFloor() + kHoldHeight)) {
        nextSubState();
        setSelf8(PropF::kHoldCount, kHoldFrames);
    }
    stepEffectAnimation();
}

void hang() {
    // A count of 4 lasts four calls: 3, 2, 1, then 0 starts the hop. Position and animation stand
    // still meanwhile.
    setSelf8(PropF::kHoldCount, self8(PropF::kHoldCount) - 1);
    if (self8(PropF::kHoldCount) != 0)
        return;
    nextSubState();
    setSelf32(PropF::kVelY, kHopSpeed);
    setSelf32(PropF::kAccelY, kHopAccel);
}

void drop() {
    moveProp();
    const u16 floor = ownerFloor();
    if (self16(PropF::kY) > floor)
        return stepEffectAnimation();
    nextSubState();
    setSelf16(PropF::kY, floor);
    startEffectAnimation(tossedPropAnimations(), kTossedPropLanded);
}

constexpr Routine kTossedPropSteps[] = {&riseAndFall, &hang, &drop, &stepEffectAnimation};
constexpr RoutineTable kTossedPropStepTable{kTossedPropSteps, "effect type 119 step"};

void runTossedProp() {
    if (byteAt(WorkRamGlobals::kEffectStopFlag) != 0) {
        setSelf32(PropF::kRoutine, 4); // routine 4, its steps 0: released next pass
        return;
    }
    kTossedPropStepTable.jump(self8(PropF::kSubState));
    displayEffectIfOnScreen();
}

// A steady drift towards the owner, 1/64 of the distance at the toss each frame.
void startTossedProp() {
    advanceRoutine();
    setSelf32(PropF::kVelY, kTossSpeed);
    setSelf32(PropF::kAccelY, kTossAccel);
    // The signed difference lets the shift keep its direction: 128 pixels to the left, 0xFF800000,
    // gives -2.0 a frame.
    const s32 distance =
        static_cast<s32>(read32(ownerOf(gCpu.A6) + PlayerField::kPosX) - self32(PropF::kPosX));
    setSelf32(PropF::kVelX, static_cast<u32>(distance >> 6));
    startEffectAnimation(tossedPropAnimations(), kTossedPropFlying);
    runTossedProp();
}

constexpr Routine kTossedPropRows[] = {&startTossedProp, &runTossedProp, &releaseEffectObject,
                                       &releaseEffectObject};
constexpr RoutineTable kTossedPropTable{kTossedPropRows, "effect type 119"};

} // namespace

void runEffectType119() {
    kTossedPropTable.jump(self8(PropF::kRoutine));
}

} // namespace board

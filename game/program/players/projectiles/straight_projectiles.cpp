/*
 * Runs the player-owned fireballs that cross the screen in a line, one state machine per type, on
 * the object record that A6 points to. The routine byte picks a row of the type's table, numbered
 * in twos: 0 set-up, 2 modes, 4 vanish, 6 release. Set-up fills in speed, offset, boxes and
 * animation, then runs the modes in the same call. There the sub-state picks flight, post-hit
 * pause, absorbed, straight send-back or angled send-back. State lives in the record, apart from a
 * few owner fields reached through the owner word, so A6 has to survive the calls in between.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/players/projectiles/projectile_data.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"

#include <iterator>

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;

// The fireballs fly straight; each type differs from type 1 in its constants and a few steps.
// Speed and offset tables are by strengthCode / 2 (a value past a table's end repeats its last).

bool ownerGaugeNegative() {
    // The gauge level is read as a signed byte, so 0x80 to 0xFF count as negative. The read goes
    // through the owner word, so callers need an object that has an owner.
    return static_cast<s8>(read8(ownerOf(gCpu.A6) + F::kGaugeLevel)) < 0;
}

// First step of a routine 4 table. Sub-state 2 makes the next run go to waitVanishEnd, which steps
// the animation and moves on to the release. With clearLink false, the owner's link stays until
// releaseOwnedProjectile clears it at a count of 0.
void startVanishPlaying(u8 animation, bool clearLink) {
    setSelf8(P::kSubState, 2);
    // Without the owner test, an owner word of 0 would be turned into an address and written to.
    if (clearLink && hasOwner(gCpu.A6))
        write16(ownerOf(gCpu.A6) + F::kProjectileLink, 0);
    startAnimation(animation);
    displayProjectile();
}
// The animation is a template argument because table rows are functions that take no parameters.
template <u8 Animation> void startVanishWith() {
    startVanishPlaying(Animation, true);
}

// A vanish that counts its steps in a step byte of its own and leaves the owner's link alone.
template <u32 StepField, u8 Animation> void startOwnStepVanish() {
    // The sub-state stays untouched here. The 2 goes into the same field that runOwnStepVanish
    // jumps by, so the next run reaches waitVanishEnd.
    setSelf8(StepField, 2);
    startAnimation(Animation);
    displayProjectile();
}
template <u32 StepField, u8 Animation> void runOwnStepVanish() {
    // Each pair of step field and animation gets its own table: type 3 counts in kStep with
    // animation 6, type 10 in kStep2 with animation 3.
    static constexpr Routine rows[] = {&startOwnStepVanish<StepField, Animation>, &waitVanishEnd};
    static constexpr RoutineTable steps{rows, "vanish steps"};
    steps.jump(self8(StepField));
}

// The standard mode table of the types that keep the shared modes.
constexpr Routine kStandardModeRows[] = {&flyStraight, &runPostHitPause, &runAbsorbed, &runReflectStraight,
                                         &runReflectAngled};

// A mode 2 whose first step chooses the box set again, by the lowered hitsLeft.
template <void (*ChooseBoxSet)()> void startPauseWithNewBoxes() {
    // The boxes depend on hitsLeft, so a projectile with several hits can change its box set after
    // a hit and resumes flight with the new one.
    ChooseBoxSet();
    startPostHitPause();
}
// Replaces just the start step of the shared pause; the way out is still resumeFlight. In a frozen
// frame jumpByStep displays the object without running a step, so the pause does not advance.
template <void (*ChooseBoxSet)()> void runPauseWithNewBoxes() {
    static constexpr Routine rows[] = {&startPauseWithNewBoxes<ChooseBoxSet>, &resumeFlight};
    static constexpr RoutineTable steps{rows, "post-hit pause steps"};
    jumpByStep<steps>();
}

// Send-backs of the types with a range: the range is set again before the start step.
template <void (*SetRange)()> void startReflectStraightWithRange() {
    // A projectile that is sent back starts over with a full lifeTimer, however little was left
    // when it was hit.
    SetRange();
    startReflectStraight();
}
template <void (*SetRange)()> void startReflectAngledWithRange() {
    SetRange();
    startReflectAngled();
}
template <void (*SetRange)()> void runReflectStraightWithRange() {
    static constexpr Routine rows[] = {&startReflectStraightWithRange<SetRange>, &waitReflectStraight};
    static constexpr RoutineTable steps{rows, "send-back steps"};
    jumpByStep<steps>();
}
template <void (*SetRange)()> void runReflectAngledWithRange() {
    static constexpr Routine rows[] = {&startReflectAngledWithRange<SetRange>, &waitReflectAngled};
    static constexpr RoutineTable steps{rows, "send-back steps"};
    jumpByStep<steps>();
}

// Flight with a range: lifeTimer counts down and ends it at 0.
void flyWithRange() {
    // Frozen frames return before the countdown, so they cost no range.
    if (objectsFrozen())
        return displayProjectile();
    // The timer is lowered before the move, so a start value of n gives n - 1 frames of flight and
    // the nth run ends it. A start value of 0 would wrap to 255 and fly on, so the range has to be
    // set before the first flight step.
    const u8 left = static_cast<u8>(self8(P::kLifeTimer) - 1);
    setSelf8(P::kLifeTimer, left);
    if (left == 0) {
        // State 4 takes effect at the next run; this frame still shows the projectile where it
        // was.
        setState(4);
        return displayProjectile();
    }
    flyStraight();
}

// The set-up's common start: routine 2, priority 0, the fixed boxes, no vertical speed.
void beginStraightSetUp() {
    beginSetUp(0);
    // A type with a vertical speed has to write it after this call, as type 2 does.
    setSelf32(P::kVelY, 0);
}

// ---- type 1: the plain fireball ----

constexpr s32 kType1SpeedX[] = {px(3.0), px(3.75), px(4.5)};
// Types 2 and 4 take their reflectAnimation from this table as well.
constexpr u8 kType1Reflect[] = {4, 5, 6};

// Declared ahead because the set-up ends by running the modes. The object therefore takes its
// first flight step in the frame it is set up, unless that frame is frozen.
void runType1Modes();
void setUpType1() {
    beginStraightSetUp();
    // Strength code 4 gives index 2 and 4.5 pixels a frame, stored as -4.5 when facing is 0.
    setForwardSpeedX(pick(kType1SpeedX, strengthIndex()));
    addLaunchOffset(0x59, 0x36);
    setSelf8(P::kReflectAnimation, pick(kType1Reflect, strengthIndex()));
    // The number is the bare index, not capped as the table picks are. Codes 0, 2 and 4 give
    // animations 0, 1 and 2; 3 is the vanish and 4 to 6 are the send-back ones.
    startAnimation(static_cast<u8>(strengthIndex()));
    runType1Modes();
}
constexpr RoutineTable kType1Modes{kStandardModeRows, "type 1 modes"};
void runType1Modes() {
    jumpBySubState<kType1Modes>();
}
constexpr Routine kVanish3Rows[] = {&startVanishWith<3>, &waitVanishEnd};
constexpr RoutineTable kVanish3{kVanish3Rows, "vanish steps"};
// Row order is the state value divided by 2. The release row is reached from waitVanishEnd or from
// the far test, which sets routine 6 itself.
constexpr Routine kType1Rows[] = {&setUpType1, &runType1Modes, &jumpBySubState<kVanish3>,
                                  &releaseOwnedProjectile};
constexpr RoutineTable kType1{kType1Rows, "type 1 routines"};

// ---- type 0: the generic block's fireball ----

constexpr s32 kType0SpeedX[] = {px(3.0),  px(3.75), px(4.5), px(3.0),  px(3.75), px(4.5),  px(3.0),
                                px(3.75), px(4.5),  px(3.0), px(3.75), px(3.0),  px(3.75), px(4.5)};
// Entries 3 to 10, all 0xFF, belong to codes 6 to 20, the same codes that type0HasBoxList accepts.
// Codes 22, 24 and 26 give 14, 15 and 16.
constexpr u8 kType0Reflect[] = {8, 9, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 14, 15, 16};
// The entries of the table above plus kType0PartAnimationOffset, for example 8 + 17 = 25 and 14 +
// 17 = 31; the 0xFF entries stay as they are. A change to the offset has to be made here too.
constexpr u8 kType0ReflectNegativeGauge[] = {25,   26,   27,   0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 31,   32,   33};
constexpr u8 kType0PartAnimationOffset = 17;

bool type0HasBoxList() {
    const u8 code = self8(P::kStrengthCode);
    return code >= 6 && code <= 20;
}
// Used by the set-up and again at the start of a post-hit pause. Codes outside 6 to 20 keep the
// boxes that beginSetUp gave them.
void chooseType0Boxes() {
    if (type0HasBoxList())
        chooseBoxSetByHits(listByCode(kNeutralListsByCode, 6, 8));
}

void runType0Modes();
void setUpType0() {
    beginStraightSetUp();
    // Read once, so that the attached parts, the reflectAnimation and the flight animation all
    // follow the same gauge reading.
    const bool negative = ownerGaugeNegative();
    chooseType0Boxes();
    if (type0HasBoxList() && negative) {
        // A6 is kept across the call because the rest of the set-up writes through it and must
        // reach the projectile, not whatever record the call leaves there.
        const BoardAddress object = gCpu.A6;
        createProjectilePartPair();
        gCpu.A6 = object;
    }
    // Set-up runs once per object, so the palette row moves up by one and no further.
    if (self8(P::kStrengthCode) >= 22)
        setSelf8(P::kPaletteNumber, self8(P::kPaletteNumber) + 1);
    setForwardSpeedX(pick(kType0SpeedX, strengthIndex()));
    addLaunchOffset(0x59, 0x36);
    setSelf8(P::kReflectAnimation,
             pick(negative ? kType0ReflectNegativeGauge : kType0Reflect, strengthIndex()));
    // Code 6 gives index 3: animation 3 normally, 3 + 17 = 20 with a negative gauge.
    startAnimation(static_cast<u8>(strengthIndex() + (negative ? kType0PartAnimationOffset : 0)));
    runType0Modes();
}
constexpr Routine kType0ModeRows[] = {&flyStraight, &runPauseWithNewBoxes<&chooseType0Boxes>, &runAbsorbed,
                                      &runReflectStraight, &runReflectAngled};
constexpr RoutineTable kType0Modes{kType0ModeRows, "type 0 modes"};
void runType0Modes() {
    jumpBySubState<kType0Modes>();
}
// Type 12 uses this vanish too.
constexpr Routine kVanish6Rows[] = {&startVanish, &waitVanishEnd};
constexpr RoutineTable kVanish6{kVanish6Rows, "vanish steps"};
constexpr Routine kType0Rows[] = {&setUpType0, &runType0Modes, &jumpBySubState<kVanish6>,
                                  &releaseOwnedProjectile};
constexpr RoutineTable kType0{kType0Rows, "type 0 routines"};

// ---- type 2: the large fireball (subtypes 2, 4, 6, 8; 2 and 8 fall to the floor) ----

constexpr s32 kType2SpeedX[] = {px(3.0),  px(3.75), px(4.5),  px(2.5), px(3.0), px(3.5), px(3.25), px(4.0),
                                px(4.75), px(3.0),  px(3.75), px(4.5), px(5.0), px(5.0), px(5.0)};
// The downward speeds stand at indexes 3 to 5 and 12 to 14, codes 6 to 10 and 24 to 28. Those are
// the code groups of subtypes 2 and 8 in kType2ListCodes, the two subtypes that type2Falls names.
constexpr s32 kType2SpeedY[] = {0, 0, 0, px(-3.0), px(-3.5), px(-4.0), 0,       0,
                                0, 0, 0, 0,        px(-4.0), px(-4.0), px(-4.0)};
// 0 means that there is no animation of its own for this send-back; startBackWithAnimation then
// lets the current one go on.
constexpr u8 kType2StraightBack[] = {0, 0, 0, 17, 18, 19, 0, 0, 0, 0, 0, 0, 23, 24, 25};
// The closing 0 is repeated for each index from 9 on, so codes of 18 and above keep their current
// animation when sent back at an angle.
constexpr u8 kType2AngledBack[] = {26, 27, 28, 20, 21, 22, 29, 30, 31, 0};
constexpr s32 kType2RiseSpeeds[] = {px(1.5), px(2.0), px(2.5), px(1.5), px(2.0),
                                    px(2.5), px(1.5), px(2.0), px(2.5), px(2.5)};
// The codes that pick the first and second list, by subtype 2, 4, 6, 8.
constexpr u8 kType2ListCodes[4][2] = {{6, 8}, {12, 14}, {18, 20}, {24, 26}};
constexpr u8 kFragileClass = 2;
constexpr u8 kFloorMargin = 16;
constexpr u8 kLandedAnimation = 16;

u32 type2Row() {
    // Subtypes 2, 4, 6 and 8 give rows 0 to 3, and anything higher gives row 3. Subtype 0 is
    // handled apart because half - 1 is unsigned and would wrap, landing it in row 3 instead of
    // row 0.
    const u32 half = self8(P::kObjectSubtype) / 2u;
    return half == 0 ? 0 : half - 1 < 4 ? half - 1 : 3;
}
bool type2Falls() {
    const u8 subtype = self8(P::kObjectSubtype);
    return subtype == 2 || subtype == 8;
}
void chooseType2Boxes() {
    // The third list serves the remaining codes of the group: subtype 4 takes the first at code
    // 12, the second at 14 and the third at 16.
    const auto& codes = kType2ListCodes[type2Row()];
    chooseBoxSetByHits(listByCode(kNeutralListsByCode, codes[0], codes[1]));
}

void runType2Modes();
void setUpType2() {
    beginStraightSetUp();
    // flickerType2 builds the palette from this copy, so it has to be stored before the first
    // flicker.
    setSelf8(P::kSavedPalette, self8(P::kPaletteNumber));
    chooseType2Boxes();
    if (self8(P::kObjectSubtype) == 4)
        setSelf8(P::kCollisionClass, kFragileClass);
    const bool falls = type2Falls();
    addLaunchOffset(falls ? 0x3E : 0x59, falls ? 0x31 : 0x36);
    setForwardSpeedX(pick(kType2SpeedX, strengthIndex()));
    // Replaces the vertical speed of 0 from beginStraightSetUp, so it must come after that call.
    setSelf32(P::kVelY, static_cast<u32>(pick(kType2SpeedY, strengthIndex())));
    // Takes one pixel a frame off the forward speed. Facing 0 flies with a negative velX, so the
    // pixel is added there: at code 6, -2.5 becomes -1.5, and 2.5 becomes 1.5 the other way. It
    // adjusts the speed set above and so must follow it.
    if (self8(P::kObjectSubtype) == 2 && read8(ownerOf(gCpu.A6) + F::kMoveDirection) == 0xFF)
        setSelf32(P::kVelX, self32(P::kVelX) + static_cast<u32>(self8(P::kFacing) == 0 ? px(1.0) : px(-1.0)));
    setSelf8(P::kReflectAnimation, pick(kType1Reflect, strengthIndex()));
    startAnimation(static_cast<u8>(strengthIndex()));
    runType2Modes();
}

void flyType2() {
    if (objectsFrozen())
        return displayProjectile();
    // Height grows upward, so falling means a negative velY. The test comes before the move: with
    // the floor at 40, a ball at 57 still moves by -3 to 54, and the next run finds it within 16
    // of the floor, sets it on 40 and ends the flight.
    const s16 floor = static_cast<s16>(self16(P::kFloorY));
    if (!type2Falls() || static_cast<s16>(self16(P::kY)) > floor + kFloorMargin) {
        moveByVelocity();
    } else {
        setSelf16(P::kY, static_cast<u16>(floor));
        // The landing animation starts in this same frame; at the next run startType2Vanish starts
        // it again as the vanish.
        setState(4);
        startAnimation(kLandedAnimation);
    }
    stepProjectileAnimation();
    // On true the type routine has already run its release, so the slot must not be touched or
    // displayed again in this call.
    if (releasedWhenFar())
        return;
    displayProjectile();
}

// Shared first step of both send-backs. At code 12, index 6, the straight one finds 0 and steps
// the current animation, while the angled one starts 29.
void startBackWithAnimation(u8 animation) {
    beginSendBack();
    if (animation != 0)
        startAnimation(animation);
    else
        stepProjectileAnimation();
    displayProjectile();
}
void startType2StraightBack() {
    startBackWithAnimation(pick(kType2StraightBack, strengthIndex()));
}
void startType2AngledBack() {
    startBackWithAnimation(pick(kType2AngledBack, strengthIndex()));
}
// The type has its own wait because the speed upward is chosen by its strength code.
void waitType2AngledBack() {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    // The wait ends on the run that takes the timer from 0 to 0xFF, not on the one that reaches 0.
    if (static_cast<s8>(timer) < 0) {
        // The power decay runs only while active is 1, so it can go on once the ball flies again.
        setSelf8(P::kActive, 1);
        setState(2);
        // beginSendBack has already flipped the facing; the horizontal speed is reversed here,
        // when the wait is over. The vertical speed is replaced rather than reversed, so a falling
        // ball goes back up.
        setSelf32(P::kVelX, 0u - self32(P::kVelX));
        setSelf32(P::kVelY, static_cast<u32>(pick(kType2RiseSpeeds, strengthIndex())));
    }
    displayProjectile();
}
constexpr Routine kType2StraightRows[] = {&startType2StraightBack, &waitReflectStraight};
constexpr RoutineTable kType2Straight{kType2StraightRows, "type 2 send-back steps"};
constexpr Routine kType2AngledRows[] = {&startType2AngledBack, &waitType2AngledBack};
constexpr RoutineTable kType2Angled{kType2AngledRows, "type 2 send-back steps"};

constexpr Routine kType2ModeRows[] = {&flyType2, &runPauseWithNewBoxes<&chooseType2Boxes>, &runAbsorbed,
                                      &jumpByStep<kType2Straight>, &jumpByStep<kType2Angled>};
constexpr RoutineTable kType2Modes{kType2ModeRows, "type 2 modes"};
void runType2Modes() {
    jumpBySubState<kType2Modes>();
}
void startType2Vanish() {
    // The owner's link is left alone here and goes with the release. Falling subtypes play the
    // landing animation even when they end in the air.
    startVanishPlaying(type2Falls() ? kLandedAnimation : 15, false);
}
constexpr Routine kType2VanishRows[] = {&startType2Vanish, &waitVanishEnd};
constexpr RoutineTable kType2Vanish{kType2VanishRows, "vanish steps"};
constexpr Routine kType2Rows[] = {&setUpType2, &runType2Modes, &jumpBySubState<kType2Vanish>,
                                  &releaseOwnedProjectile};
constexpr RoutineTable kType2{kType2Rows, "type 2 routines"};

// Subtypes 6 and 8 flicker: every frame the palette row alternates with the next one.
void flickerType2() {
    const u8 subtype = self8(P::kObjectSubtype);
    if (subtype != 6 && subtype != 8)
        return;
    // The row is worked out from the saved palette, not from the current one, so it cannot drift:
    // with 4 saved it goes 5, 4, 5, 4.
    const u8 toggle = self8(P::kPaletteToggle) ^ 1;
    setSelf8(P::kPaletteToggle, toggle);
    setSelf8(P::kPaletteNumber, self8(P::kSavedPalette) + toggle);
}

// ---- type 3: sets its owner's flag byte +0x216 while in flight ----

constexpr s32 kType3SpeedX[] = {px(3.0), px(3.75), px(4.5)};
// Indexed by the object's offset index, not by its strength, and capped at the fourth entry.
constexpr s16 kType3OffsetX[] = {0x44, 0x44, 0x50, 0x7A};
constexpr u8 kType3ShapeAnimationOffset = 3;

void runType3Modes();
void setUpType3() {
    beginStraightSetUp();
    setSelf8(P::kReflectAnimation, 0xFF);
    // Any subtype from 1 up flies at a fixed 5.0 pixels a frame and uses animations from 3 on;
    // strength then affects just the choice of animation.
    const bool shaped = self8(P::kObjectSubtype) >= 1;
    setForwardSpeedX(shaped ? px(5.0) : pick(kType3SpeedX, strengthIndex()));
    addLaunchOffset(pick(kType3OffsetX, self8(P::kOffsetIndex)), 0x44);
    startAnimation(static_cast<u8>(strengthIndex() + (shaped ? kType3ShapeAnimationOffset : 0)));
    runType3Modes();
}
void flyType3() {
    // The flag is written again on each flight step, and before flyStraight: if the flight should
    // release the object within that call, the clearing in releaseType3 comes last and the flag
    // does not stay at 1.
    if (hasOwner(gCpu.A6))
        write8(ownerOf(gCpu.A6) + F::kScoredByStrength, 1);
    flyStraight();
}
constexpr Routine kType3ModeRows[] = {&flyType3, &runPostHitPause, &runAbsorbed, &runReflectStraight,
                                      &runReflectAngled};
constexpr RoutineTable kType3Modes{kType3ModeRows, "type 3 modes"};
void runType3Modes() {
    jumpBySubState<kType3Modes>();
}
void releaseType3() {
    // Subtype 0 alone takes the flag back; the others leave it set. This happens before the
    // release, while the record still names its owner.
    if (self8(P::kObjectSubtype) == 0 && hasOwner(gCpu.A6))
        write8(ownerOf(gCpu.A6) + F::kScoredByStrength, 0);
    releaseOwnedProjectile();
}
// Its vanish counts its steps in the step byte +0x06.
constexpr Routine kType3Rows[] = {&setUpType3, &runType3Modes, &runOwnStepVanish<P::kStep, 6>, &releaseType3};
constexpr RoutineTable kType3{kType3Rows, "type 3 routines"};

// ---- type 4: a range by strength (255 frames for a thrower of negative gauge level) ----

constexpr s32 kType4SpeedX[] = {px(3.0), px(3.75), px(4.5)};
// Counted by flyWithRange, these give 75, 53 and 31 frames of flight, so a stronger throw is
// faster but lives for less time.
constexpr u8 kType4Range[] = {76, 54, 32};

void setType4Range() {
    // The gauge is read anew on each call, so a send-back gets the range that fits the gauge at
    // that moment, not the one at launch.
    setSelf8(P::kLifeTimer, ownerGaugeNegative() ? 0xFF : pick(kType4Range, strengthIndex()));
}
void runType4Modes();
void setUpType4() {
    beginStraightSetUp();
    // Must precede runType4Modes, whose first flight step already lowers the timer.
    setType4Range();
    setForwardSpeedX(pick(kType4SpeedX, strengthIndex()));
    addLaunchOffset(0x58, 0x38);
    setSelf8(P::kReflectAnimation, pick(kType1Reflect, strengthIndex()));
    startAnimation(static_cast<u8>(strengthIndex()));
    runType4Modes();
}
// Both send-back modes set the range again before their shared start step; the pause and absorbed
// modes leave the timer as it is.
constexpr Routine kType4ModeRows[] = {&flyWithRange, &runPostHitPause, &runAbsorbed,
                                      &runReflectStraightWithRange<&setType4Range>,
                                      &runReflectAngledWithRange<&setType4Range>};
constexpr RoutineTable kType4Modes{kType4ModeRows, "type 4 modes"};
void runType4Modes() {
    jumpBySubState<kType4Modes>();
}
constexpr Routine kType4Rows[] = {&setUpType4, &runType4Modes, &jumpBySubState<kVanish3>,
                                  &releaseOwnedProjectile};
constexpr RoutineTable kType4{kType4Rows, "type 4 routines"};

// ---- type 10 ----

constexpr s32 kType10SpeedX[] = {px(3.5), px(4.0), px(4.5)};

void runType10Modes();
void setUpType10() {
    beginStraightSetUp();
    setSelf8(P::kReflectAnimation, 0xFF);
    setForwardSpeedX(pick(kType10SpeedX, strengthIndex()));
    // Launches closer to the thrower and higher than type 1: 48 pixels ahead instead of 89, and 70
    // up instead of 54.
    addLaunchOffset(0x30, 0x46);
    startAnimation(static_cast<u8>(strengthIndex()));
    runType10Modes();
}
constexpr RoutineTable kType10Modes{kStandardModeRows, "type 10 modes"};
void runType10Modes() {
    jumpBySubState<kType10Modes>();
}
// Its vanish counts its steps in the second step byte +0x07.
constexpr Routine kType10Rows[] = {&setUpType10, &runType10Modes, &runOwnStepVanish<P::kStep2, 3>,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType10{kType10Rows, "type 10 routines"};

// ---- type 11: an enhanced multi-hit variant from code 12 on ----

constexpr s32 kType11SpeedX[] = {px(3.0),   px(4.25), px(5.125), px(3.0), px(4.25),
                                 px(5.125), px(4.5),  px(4.5),   px(4.5)};
constexpr s32 kType11RiseSpeeds[] = {px(1.5), px(2.0), px(2.5), px(1.5), px(2.0), px(2.5)};
// By the owner's strength, not the object's code: enhanced codes start at 12, index 6, and would
// all pick the last entry.
constexpr u16 kType11EnhancedHits[] = {3, 4, 5};
constexpr u8 kType11EnhancedCode = 12;

bool type11Enhanced() {
    return self8(P::kStrengthCode) >= kType11EnhancedCode;
}
// Neutral: the lists by code - 12 are the one neutral list.
void chooseType11Boxes() {
    if (type11Enhanced())
        chooseBoxSetByHits(kNeutralBoxSetList);
}
void runType11Modes();
void setUpType11() {
    beginStraightSetUp();
    setSelf8(P::kReflectAnimation, 0xFF);
    if (type11Enhanced()) {
        const u8 strength = read8(ownerOf(gCpu.A6) + F::kStrength);
        // hitsLeft is set before the boxes are chosen, since chooseBoxSetByHits reads it. An owner
        // strength of 2 gives 4 hits.
        setSelf16(P::kHitsLeft, pick(kType11EnhancedHits, strength / 2u));
        chooseType11Boxes();
    }
    setForwardSpeedX(pick(kType11SpeedX, strengthIndex()));
    // Spawn parameter 4 launches it lower and nearer, 106 ahead and 51 up instead of 120 and 86.
    const bool low = self8(P::kSpawnParameter) == 4;
    addLaunchOffset(low ? 0x6A : 0x78, low ? 0x33 : 0x56);
    startAnimation(static_cast<u8>(strengthIndex()));
    runType11Modes();
}
void waitType11AngledBack() {
    const u32 index = strengthIndex();
    // Codes from 12 on have no rise speed of their own and take the shared wait. The test also
    // keeps the direct index into kType11RiseSpeeds below within its six entries.
    if (index >= std::size(kType11RiseSpeeds))
        return waitReflectAngled();
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    if (static_cast<s8>(timer) < 0) {
        setSelf8(P::kActive, 1);
        setState(2);
        setSelf32(P::kVelX, 0u - self32(P::kVelX));
        // The acceleration is turned along with the speed; left as it was, it would act the
        // opposite way relative to the new flight direction.
        setSelf32(P::kAccelX, 0u - self32(P::kAccelX));
        setSelf32(P::kVelY, static_cast<u32>(kType11RiseSpeeds[index]));
    }
    displayProjectile();
}
constexpr Routine kType11AngledRows[] = {&startReflectAngled, &waitType11AngledBack};
constexpr RoutineTable kType11Angled{kType11AngledRows, "type 11 send-back steps"};
constexpr Routine kType11ModeRows[] = {&flyStraight, &runPauseWithNewBoxes<&chooseType11Boxes>, &runAbsorbed,
                                       &runReflectStraight, &jumpByStep<kType11Angled>};
constexpr RoutineTable kType11Modes{kType11ModeRows, "type 11 modes"};
void runType11Modes() {
    jumpBySubState<kType11Modes>();
}
constexpr Routine kVanish9Rows[] = {&startVanishWith<9>, &waitVanishEnd};
constexpr RoutineTable kVanish9{kVanish9Rows, "vanish steps"};
constexpr Routine kType11Rows[] = {&setUpType11, &runType11Modes, &jumpBySubState<kVanish9>,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType11{kType11Rows, "type 11 routines"};

// ---- type 12: short range ----

constexpr u8 kType12Reflect[] = {7, 8, 9, 10, 10, 10};
// At the type's one speed of 3.0, code 0 flies for 3 frames and code 10 for 47, so strength
// changes the reach and not the pace.
constexpr u8 kType12Range[] = {4, 7, 10, 16, 32, 48};

void setType12Range() {
    setSelf8(P::kLifeTimer, pick(kType12Range, strengthIndex()));
}
void chooseType12Boxes() {
    // Other subtypes keep the fixed boxes, at set-up as well as after a hit.
    if (self8(P::kObjectSubtype) == 2)
        chooseBoxSetByHits(listByCode(kNeutralListsByCode, 6, 8));
}
void runType12Modes();
void setUpType12() {
    beginStraightSetUp();
    chooseType12Boxes();
    setForwardSpeedX(px(3.0));
    addLaunchOffset(0x5A, 0x44);
    setSelf8(P::kReflectAnimation, pick(kType12Reflect, strengthIndex()));
    setType12Range();
    startAnimation(static_cast<u8>(strengthIndex()));
    runType12Modes();
}
constexpr Routine kType12ModeRows[] = {&flyWithRange, &runPauseWithNewBoxes<&chooseType12Boxes>, &runAbsorbed,
                                       &runReflectStraightWithRange<&setType12Range>,
                                       &runReflectAngledWithRange<&setType12Range>};
constexpr RoutineTable kType12Modes{kType12ModeRows, "type 12 modes"};
void runType12Modes() {
    jumpBySubState<kType12Modes>();
}
constexpr Routine kType12Rows[] = {&setUpType12, &runType12Modes, &jumpBySubState<kVanish6>,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType12{kType12Rows, "type 12 routines"};

// ---- type 13: a range (subtype 0) or the length of its animation ----

constexpr s32 kType13SpeedX[] = {px(4.5), px(3.5), px(2.25), px(3.0), px(3.0), px(3.0)};
// Just subtype 0 counts this down. The other subtypes store a range too, but flyType13 ends them
// by their animation.
constexpr u8 kType13Range[] = {45, 30, 20, 0xFF, 0xFF, 0xFF};
constexpr u8 kType13Reflect[] = {12, 13, 14, 0xFF};
constexpr u8 kType13VanishOffset = 6;

void setType13Range() {
    setSelf8(P::kLifeTimer, pick(kType13Range, strengthIndex()));
}
void chooseType13Boxes() {
    if (self8(P::kObjectSubtype) >= 1)
        chooseBoxSetByHits(listByCode(kNeutralListsByCode, 6, 8));
}
void runType13Modes();
void setUpType13() {
    beginStraightSetUp();
    chooseType13Boxes();
    setForwardSpeedX(pick(kType13SpeedX, strengthIndex()));
    addLaunchOffset(0x59, 0x36);
    setType13Range();
    setSelf8(P::kReflectAnimation, pick(kType13Reflect, strengthIndex()));
    startAnimation(static_cast<u8>(strengthIndex()));
    runType13Modes();
}
void flyType13() {
    if (self8(P::kObjectSubtype) == 0)
        return flyWithRange();
    if (objectsFrozen())
        return displayProjectile();
    // Tested before flyStraight, so an animation that ended in the last run sends the projectile
    // to its vanish without another move.
    if (static_cast<s8>(self8(P::kAnimationEnded)) < 0) {
        setState(4);
        return displayProjectile();
    }
    flyStraight();
}
constexpr Routine kType13ModeRows[] = {&flyType13, &runPauseWithNewBoxes<&chooseType13Boxes>, &runAbsorbed,
                                       &runReflectStraightWithRange<&setType13Range>,
                                       &runReflectAngledWithRange<&setType13Range>};
constexpr RoutineTable kType13Modes{kType13ModeRows, "type 13 modes"};
void runType13Modes() {
    jumpBySubState<kType13Modes>();
}
void startType13Vanish() {
    // Subtype 0 vanishes by strength, codes 0, 2 and 4 giving animations 6, 7 and 8. Other
    // subtypes use the flag of the frame they ended on, so a flag of 2 gives 8. It is read before
    // the vanish animation starts, since that brings in another frame.
    const u8 base = self8(P::kObjectSubtype) == 0 ? static_cast<u8>(strengthIndex()) : self8(P::kFrameFlag);
    startVanishPlaying(static_cast<u8>(base + kType13VanishOffset), true);
}
constexpr Routine kType13VanishRows[] = {&startType13Vanish, &waitVanishEnd};
constexpr RoutineTable kType13Vanish{kType13VanishRows, "vanish steps"};
constexpr Routine kType13Rows[] = {&setUpType13, &runType13Modes, &jumpBySubState<kType13Vanish>,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType13{kType13Rows, "type 13 routines"};

// ---- type 15: slows down on flagged frames, ends with its animation ----

constexpr s32 kType15SpeedX[] = {px(3.0), px(3.5), px(4.0)};
constexpr u8 kType15Animation[] = {8, 9, 10};
constexpr s32 kType15RiseSpeeds[] = {px(1.5), px(1.75), px(2.0)};

void runType15Modes();
void setUpType15() {
    beginStraightSetUp();
    setForwardSpeedX(pick(kType15SpeedX, strengthIndex()));
    addLaunchOffset(0x53, 0x39);
    const u8 animation = pick(kType15Animation, strengthIndex());
    setSelf8(P::kReflectAnimation, animation);
    startAnimation(animation);
    runType15Modes();
}
void flyType15() {
    if (objectsFrozen())
        return displayProjectile();
    // Stepped before the checks below, so the flag and the end are those of the frame shown now.
    stepProjectileAnimation();
    if (self8(P::kFrameFlag) != 0) {
        // Cleared after use, so a frame that is held for several runs halves the speed once and
        // not on each of them.
        setSelf8(P::kFrameFlag, 0);
        // The signed shift keeps the direction: -3.0 becomes -1.5, then -0.75 at the next flagged
        // frame.
        setSelf32(P::kVelX, static_cast<u32>(static_cast<s32>(self32(P::kVelX)) >> 1));
        setSelf32(P::kVelY, static_cast<u32>(static_cast<s32>(self32(P::kVelY)) >> 1));
    }
    if (static_cast<s8>(self8(P::kAnimationEnded)) < 0) {
        setState(4);
        return displayProjectile();
    }
    moveByVelocity();
    if (releasedWhenFar())
        return;
    displayProjectile();
}
// Start step of both send-backs. Restarting the animation matters beyond the picture, because
// flyType15 ends the flight when the animation ends.
void startType15Back() {
    beginSendBack();
    startAnimation(self8(P::kReflectAnimation));
    displayProjectile();
}
void waitType15AngledBack() {
    const u8 timer = static_cast<u8>(self8(P::kStateTimer) - 1);
    setSelf8(P::kStateTimer, timer);
    if (static_cast<s8>(timer) < 0) {
        setSelf8(P::kActive, 1);
        setState(2);
        const s32 speed = pick(kType15SpeedX, strengthIndex());
        // The full speed for the strength is restored instead of reversing the current one, which
        // flagged frames may have halved. At code 0, a speed of 0.75 turns into -3.0. The old sign
        // gives the direction, and 0 counts as not positive, so it goes off at +speed.
        setSelf32(P::kVelX, static_cast<u32>(static_cast<s32>(self32(P::kVelX)) > 0 ? -speed : speed));
        setSelf32(P::kVelY, static_cast<u32>(pick(kType15RiseSpeeds, strengthIndex())));
    }
    displayProjectile();
}
constexpr Routine kType15StraightRows[] = {&startType15Back, &waitReflectStraight};
constexpr RoutineTable kType15Straight{kType15StraightRows, "type 15 send-back steps"};
constexpr Routine kType15AngledRows[] = {&startType15Back, &waitType15AngledBack};
constexpr RoutineTable kType15Angled{kType15AngledRows, "type 15 send-back steps"};
constexpr Routine kType15ModeRows[] = {&flyType15, &runPostHitPause, &runAbsorbed,
                                       &jumpByStep<kType15Straight>, &jumpByStep<kType15Angled>};
constexpr RoutineTable kType15Modes{kType15ModeRows, "type 15 modes"};
void runType15Modes() {
    jumpBySubState<kType15Modes>();
}
// Type 28 uses this vanish too.
constexpr Routine kVanish11Rows[] = {&startVanishWith<11>, &waitVanishEnd};
constexpr RoutineTable kVanish11{kVanish11Rows, "vanish steps"};
constexpr Routine kType15Rows[] = {&setUpType15, &runType15Modes, &jumpBySubState<kVanish11>,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType15{kType15Rows, "type 15 routines"};

// ---- type 28 ----

constexpr s32 kType28SpeedX[] = {px(3.0), px(3.75), px(4.5)};
constexpr u8 kType28AnimationOffset = 18;

void runType28Modes();
void setUpType28() {
    beginStraightSetUp();
    setForwardSpeedX(pick(kType28SpeedX, strengthIndex()));
    addLaunchOffset(0x53, 0x39);
    // Codes 0, 2 and 4 give 18, 19 and 20, used for the flight and as the reflectAnimation alike.
    const u8 animation = static_cast<u8>(strengthIndex() + kType28AnimationOffset);
    setSelf8(P::kReflectAnimation, animation);
    startAnimation(animation);
    runType28Modes();
}
constexpr RoutineTable kType28Modes{kStandardModeRows, "type 28 modes"};
void runType28Modes() {
    jumpBySubState<kType28Modes>();
}
constexpr Routine kType28Rows[] = {&setUpType28, &runType28Modes, &jumpBySubState<kVanish11>,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType28{kType28Rows, "type 28 routines"};

} // namespace

void runProjectileType0() {
    jumpByRoutine<kType0>();
}
void runProjectileType1() {
    jumpByRoutine<kType1>();
}
void runProjectileType2() {
    // At routine 0 the set-up has not stored the saved palette yet, so a flicker then would build
    // on an old value. The call comes before the jump and its frozen test, so the flicker goes on
    // in frozen frames as well.
    if (self8(P::kRoutine) != 0)
        flickerType2();
    jumpByRoutine<kType2>();
}
void runProjectileType3() {
    jumpByRoutine<kType3>();
}
void runProjectileType4() {
    jumpByRoutine<kType4>();
}
void runProjectileType10() {
    jumpByRoutine<kType10>();
}
void runProjectileType11() {
    jumpByRoutine<kType11>();
}
void runProjectileType12() {
    jumpByRoutine<kType12>();
}
void runProjectileType13() {
    jumpByRoutine<kType13>();
}
void runProjectileType15() {
    jumpByRoutine<kType15>();
}
void runProjectileType28() {
    jumpByRoutine<kType28>();
}

} // namespace board

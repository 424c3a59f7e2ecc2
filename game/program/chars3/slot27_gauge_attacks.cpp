/*
 * Runs two gauge moves as phase tables, where a row works on each call until its condition lets it
 * advance. Both moves open alike, with a start, a flash and a wait for the frame step to clear.
 * The rush then slides on cues and turns into a follow-up on contact, while the rising attack runs
 * a second table, stepped by its own jump counter, for a low or a high jump. Cues and frame steps
 * from the animation time nearly everything, so the routines and the animation data have to agree.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the rush (move 0x18) and the rising attack (move 0x1A).
namespace board::slot27::gauge_attacks {

namespace {

using namespace generic;
using S27 = Slot27Field;
using D27 = Slot27Data;

constexpr u16 kFollowUpSound = 0x0F, kHighJumpSound = 0x17;
// Jump steps count in twos, so 10 is row 5 of kHighJumpRows, endAtAnimationEnd. It has to change
// if rows are added before that one.
constexpr u8 kHighJumpLanded = 10;

u8 cue() {
    return self8(S27::kFrameCue);
}
s32 vx() {
    return static_cast<s32>(self32(S27::kVelX));
}
// Reads one long per strength: strength 4 gives index 2 and so the long at offset 8. The index is
// checked against 3 entries.
u32 byStrength(u32 table, const char* name) {
    return read32(chars3Data(table + 4 * checkedTableIndex(strength() / 2u, 3, name)));
}
// The safe frames by strength, or entry 3 (0) with a forced strength.
u8 safeFrames(u32 table, const char* name) {
    return read8(chars3Data(table + checkedTableIndex(freezeIndex(), 4, name)));
}
// Animations come in threes, one per strength: a base of 31 plays 31, 32 or 33, and a base of 40
// plays 40, 41 or 42.
void open(u32 animation) {
    advancePhase();
    // followUp works out its turns from this stored facing, not from the current one.
    setSelf8(S27::kStartFacing, self8(S27::kFacing));
    // Cleared so that rush() reacts only to contact made by this move.
    setSelf8(S27::kAttackContact, 0);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(animation + strength() / 2u);
}
void flashOnStep() {
    if (self8(S27::kFrameStep) != 0) {
        advancePhase();
        // The run byte is 1 with a forced strength and 0xFF without; settled() puts it back to 0.
        setSelf8(S27::kFlashRun, self8(S27::kForceStrong) != 0 ? 1 : 0xFF);
        // As a 16-bit word, -30 is 0xFFE2.
        gCpu.D0 = static_cast<u16>(-30);
        gCpu.D1 = 81;
        run(&spawnEffect7ByStrength);
    }
    step();
}
// Steps the animation first and then tests, where flashOnStep tests first. It is true only on the
// call that advances the phase, so the caller sets up the next phase in that same call.
bool settled() {
    step();
    if (self8(S27::kFrameStep) != 0)
        return false;
    advancePhase();
    setSelf8(S27::kFlashRun, 0);
    run(&setOpponentByte5F);
    return true;
}

// --- move 0x18 ---

void rushOpen() {
    open(31);
}
void rushSettle() {
    if (!settled())
        return;
    setSelf8(S27::kSafeFrames, safeFrames(D27::kRushSafe, "slot 27 rush safe frames"));
    // In the tables speed and slowing have opposite signs, such as 5.0 and -0.375 at strength 0.
    // Both go through byFacing, so they stay opposed whichever way the player faces.
    setSelf32(S27::kVelX, byFacing(byStrength(D27::kRushSpeed, "slot 27 rush speed")));
    setSelf32(S27::kAccelX, byFacing(byStrength(D27::kRushSlowing, "slot 27 rush slowing")));
}
// It moves on cues with bit 0 and slows on cues with bit 1, stopping as the velocity crosses 0.
void rush() {
    // Also covers a velocity that lands exactly on 0, which the sign test below lets through: at
    // strength 2, 6.0 less 0.5 on twelve cues is 0, and from then on the block is skipped.
    if (vx() != 0) {
        if ((cue() & 1) != 0)
            setSelf32(S27::kPosX, self32(S27::kPosX) + self32(S27::kVelX));
        if ((cue() & 2) != 0) {
            const s32 ax = static_cast<s32>(self32(S27::kAccelX));
            const s32 next = vx() + ax;
            setSelf32(S27::kVelX, static_cast<u32>(next));
            // A sum with the same sign as the acceleration has passed zero. At strength 0,
            // thirteen slowing cues take 5.0 down to 0.125; the fourteenth gives -0.25, so both
            // values are cleared and the player does not slide back.
            if ((next > 0 && ax > 0) || (next < 0 && ax < 0)) {
                setSelf32(S27::kVelX, 0);
                setSelf32(S27::kAccelX, 0);
            }
        }
    }
    // Tested before contact, so a hit that shows up as the animation ends brings no follow-up.
    if (animationEnded()) {
        faceOpponent();
        return returnToNeutral();
    }
    if (self8(S27::kAttackContact) != 1)
        return step();
    // Used up before the opponent is looked at. If the opponent is in the air or has negative
    // vitality, the rush simply goes on and this contact is not tried again.
    setSelf8(S27::kAttackContact, 0);
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S27::kAirborne) != 0 || static_cast<s16>(read16(opponent + S27::kVitality)) < 0)
        return step();
    advancePhase();
    gCpu.D0 = kFollowUpSound;
    run(&requestMoveSound);
    setSelf8(S27::kMoveTimer,
             read8(chars3Data(D27::kFollowUpCues +
                              checkedTableIndex(strength() / 2u, 3, "slot 27 follow-up cues"))));
    animationSet1(34 + strength() / 2u);
}
// The frame's step turns the player round by frame.
void followUp() {
    step();
    // Worked from the stored facing, so a frame held over several calls does not flip back and
    // forth: start facing 1 with frame step 1 gives 0 each time.
    setSelf8(S27::kFacing, self8(S27::kStartFacing) ^ self8(S27::kFrameStep));
    if (cue() == 0)
        return;
    // Cleared so that one cue is counted once, however long its frame lasts.
    setSelf8(S27::kFrameCue, 0);
    setSelf8(S27::kMoveTimer, static_cast<u8>(self8(S27::kMoveTimer) - 1));
    // The timer has to drop below 0, so it takes one cue more than its start value: 1, 2 and 3
    // from the table mean two, three and four cues.
    if (static_cast<s8>(self8(S27::kMoveTimer)) >= 0)
        return;
    advancePhase();
    animationSet1(37 + strength() / 2u);
}
constexpr Routine kRushRows[] = {&rushOpen, &flashOnStep, &rushSettle,
                                 &rush,     &followUp,    &slot27AnimateThenNeutral};
constexpr RoutineTable kRush{kRushRows, "slot 27 move 0x18"};

// --- move 0x1A ---

bool fallToFloor() {
    // The floor test answers in the carry flag, which has to be read straight after the call.
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
void jumpStep() {
    setSelf8(S27::kJumpStep, static_cast<u8>(self8(S27::kJumpStep) + 2));
}
// Clears the cue that set it off, so the flight that follows does not count the same cue again.
void takeOff(u32 velocityY) {
    jumpStep();
    setSelf8(S27::kFrameCue, 0);
    setSelf8(S27::kAirborne, 1);
    setSelf32(S27::kVelY, velocityY);
    setSelf32(S27::kAccelY, fixed(-0.375));
}
// The velocity comes first, so that a new frame step already moves the player on this call.
void stepMotion() {
    run(&slot27VelocityFromFrameStep);
    run(&slot27ApplyXMotion);
}
void endAtAnimationEnd() {
    if (!animationEnded())
        return;
    faceOpponent();
    returnToNeutral();
}

void lowStill() {
    // Advances before the effect is asked for, so the jump goes on even when no effect object can
    // be had.
    jumpStep();
    for (const u32 f : {S27::kVelX, S27::kVelY, S27::kAccelX, S27::kAccelY})
        setSelf32(f, 0);
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    gCpu.A6 = player;
    write8(e + EffectField::kActive, 1);
    write8(e + EffectField::kOnScreen, 0);
    write8(e + EffectField::kObjectType, 28);
    write8(e + EffectField::kObjectSubtype, 0);
    write16(e + EffectField::kOwner, wordFromAddress(player));
}
void lowRise() {
    if (cue() != 0)
        takeOff(fixed(4.0));
    stepMotion();
}
// Serves both jump tables: it ends the low jump's fall and, in the high jump, the small hop before
// the real take-off.
void fallThenStep() {
    if (!fallToFloor())
        return;
    jumpStep();
    setSelf8(S27::kFrameTimer, 1);
    run(&slot27LandOnFloor);
}
constexpr Routine kLowJumpRows[] = {&lowStill, &lowRise, &fallThenStep, &endAtAnimationEnd};
constexpr RoutineTable kLowJump{kLowJumpRows, "slot 27 low jump"};

void highHop() {
    jumpStep();
    // For highFlight, two rows further on: 2 drops below 0 on the third positive cue.
    setSelf8(S27::kMoveTimer, 2);
    setSelf8(S27::kAirborne, 1);
    setSelf32(S27::kVelX, byFacing(fixed(4.0)));
    setSelf32(S27::kAccelX, byFacing(0x00000800));
    // In 16.16 fixed point this is 2.375, a short hop next to the 9.0 of highRise.
    setSelf32(S27::kVelY, 0x00026000);
    setSelf32(S27::kAccelY, fixed(-0.375));
}
void highRise() {
    if (cue() != 0)
        takeOff(fixed(9.0));
    stepMotion();
}
void landHigh() {
    // Set outright, not raised by 2, because the landing can come from highFlight at step 6 or
    // from highFall at step 8.
    setSelf8(S27::kJumpStep, kHighJumpLanded);
    run(&slot27LandOnFloor);
    animationSet1(0x2C);
}
// Three positive cues in the air switch to animation 0x2B.
void highFlight() {
    if (fallToFloor())
        return landHigh();
    // Read as signed, so that a cue such as 0x80 counts as negative. Positive cues count the timer
    // down; a negative one asks for the sound, but only while the timer is 0, which is after two
    // positive cues.
    const s8 c = static_cast<s8>(cue());
    if (c == 0)
        return;
    setSelf8(S27::kFrameCue, 0);
    if (c > 0) {
        setSelf8(S27::kMoveTimer, static_cast<u8>(self8(S27::kMoveTimer) - 1));
        if (static_cast<s8>(self8(S27::kMoveTimer)) < 0) {
            jumpStep();
            animationSet1(0x2B);
        }
    } else if (self8(S27::kMoveTimer) == 0) {
        gCpu.D0 = kHighJumpSound;
        run(&requestMoveSound);
    }
}
void highFall() {
    if (fallToFloor())
        landHigh();
}
constexpr Routine kHighJumpRows[] = {&highHop,    &fallThenStep, &highRise,
                                     &highFlight, &highFall,     &endAtAnimationEnd};
constexpr RoutineTable kHighJump{kHighJumpRows, "slot 27 high jump"};

void risingOpen() {
    open(40);
}
void risingSettle() {
    if (!settled())
        return;
    setSelf8(S27::kFrameStep, 0);
    // A long write: it clears the jump step together with the three bytes after it.
    setSelf32(S27::kJumpStep, 0);
    setSelf8(S27::kSafeFrames, safeFrames(D27::kRisingSafe, "slot 27 rising safe frames"));
}
// Only strength 4 takes the high jump. The animation is stepped first, so the jump row sees the
// cue of the current frame.
void risingJump() {
    step();
    (strength() == 4 ? kHighJump : kLowJump).jump(self8(S27::kJumpStep));
}
constexpr Routine kRisingRows[] = {&risingOpen, &flashOnStep, &risingSettle, &risingJump};
constexpr RoutineTable kRising{kRisingRows, "slot 27 move 0x1A"};

} // namespace

} // namespace board::slot27::gauge_attacks

namespace board {

void slot27Move18() {
    dispatchMovePhase(slot27::gauge_attacks::kRush);
}
void slot27Move1A() {
    dispatchMovePhase(slot27::gauge_attacks::kRising);
}

// Leaves the player at rest on the floor. With all velocities and accelerations cleared, a caller
// that wants further motion has to set it after this call.
void slot27LandOnFloor() {
    using S27 = Slot27Field;
    setSelf16(S27::kY, self16(S27::kFloorY));
    setSelf8(S27::kAirborne, 0);
    setSelf16(S27::kPosX, 0);
    setSelf16(S27::kPosY, 0);
    for (const u32 f : {S27::kVelX, S27::kVelY, S27::kAccelX, S27::kAccelY})
        setSelf32(f, 0);
    generic::run(&requestVoice230);
}

void slot27VelocityFromFrameStep() {
    using S27 = Slot27Field;
    using D27 = Slot27Data;
    // A step of 0 means no change: the velocity and acceleration already set carry on.
    const s8 frameStep = static_cast<s8>(self8(S27::kFrameStep));
    if (frameStep == 0)
        return;
    // Rows are 8 bytes, a velocity and an acceleration. A negative step picks row 0, whose zeros
    // stop the player. Step 2 gives -4.0 and 0.5, or 4.0 and -0.5 when the facing byte is set.
    const u32 row =
        frameStep < 0 ? 0 : checkedTableIndex(static_cast<u32>(frameStep), 3, "slot 27 step velocity");
    const u32 vx = read32(chars3Data(D27::kStepVelocity + 8 * row));
    const u32 ax = read32(chars3Data(D27::kStepVelocity + 8 * row + 4));
    const bool negate = self8(S27::kFacing) != 0;
    setSelf32(S27::kVelX, negate ? 0u - vx : vx);
    setSelf32(S27::kAccelX, negate ? 0u - ax : ax);
}

void slot27ApplyXMotion() {
    using S27 = Slot27Field;
    const s32 vx = static_cast<s32>(self32(S27::kVelX));
    if (vx != 0)
        setSelf32(S27::kPosX, self32(S27::kPosX) + static_cast<u32>(vx));
    const s32 ax = static_cast<s32>(self32(S27::kAccelX));
    if (ax == 0)
        return;
    setSelf32(S27::kVelX, static_cast<u32>(vx + ax));
    // Looks at the velocity from before the sum. Starting at -4.0 with 0.5 and left to run, the
    // ninth call reaches 0.5; the tenth moves by that 0.5 and then clears both.
    if ((vx > 0 && ax > 0) || (vx < 0 && ax < 0)) {
        setSelf32(S27::kVelX, 0);
        setSelf32(S27::kAccelX, 0);
    }
}

} // namespace board

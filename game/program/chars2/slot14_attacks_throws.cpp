/*
 * Runs slot 14's ground attacks, the start of its air attack and its three throws. Ground attacks
 * and throws are phase tables: an opening row sets the move up, and later rows wait on the
 * animation's cue, its end or the floor. Phases count in twos, so 4 is the third row and 6 the
 * fourth. The heavy and air throws share release, lift, flight and landing but differ in the grab
 * and the impact's attack. Strength is 0, 2 or 4, and half of it is the table index.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/chars2/slot16_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the basic attacks, the air attack's start and the throws.
namespace board::slot14::attacks {

namespace {

constexpr u8 kDirBack = 1, kDirForward = 2, kDirDown = 4;
constexpr u8 kS14AirStance = 4;
constexpr u8 kS14FlagVictim = 46;

// The throw effect's bytes; its type reads them as its own.
struct ThrowEffectField : EffectField {
    static constexpr u32 kPart = kSpawnParameter; // byte
    static constexpr u32 kOffsetX = kRememberedX; // word
    static constexpr u32 kOffsetY = 0x46;         // word
};

u8 cue() {
    return self8(S14::kFrameCue);
}
void clearCue() {
    setSelf8(S14::kFrameCue, 0);
}
u8 direction() {
    return self8(S14::kStartDirection);
}
bool heavyGroup() {
    return self8(S14::kButtonGroup) != 0;
}

// The far variant: a human at level 1 by not holding back, anyone else by the distance against
// the strength's near limit of the group.
u32 farVariant(bool heavy) {
    // A human at level 1 gets the near version only while holding back. For anyone else a distance
    // equal to the limit still counts as near. The limits are two rows of three words, so the
    // heavy group starts 6 bytes in.
    if (!selfIsCpu() && selfLevel() == 1)
        return (direction() & kDirBack) != 0 ? 0 : 1;
    const u16 limit =
        chars2::sectionWord(D14::kNearLimits + (heavy ? 6 : 0), 3, strength() / 2u, "slot 14 near limits");
    return self16(S14::kOpponentBoxDistance) > limit ? 1 : 0;
}
void openAttack() {
    advancePhase();
    faceOpponent();
    setSelf8(S14::kCounterHittable, 1);
    run(&endHold);
    gainGauge(strength() / 2);
}

// --- standing and crouching ---

void standLightOpening() {
    openAttack();
    // Near and far numbers alternate: strength 2 gives 2 near and 3 far. The heavy attacks go on
    // from 6 in the same way, up to 11.
    attackFrame(strength() + farVariant(false));
}
constexpr Routine kS14StandLightRows[] = {&standLightOpening, &normalAttackRecoveryEntry};
constexpr RoutineTable kS14StandLightTable{kS14StandLightRows, "slot 14 standing light attack phases"};

void standHeavyOpening() {
    openAttack();
    u32 attack = 6 + strength() + farVariant(true);
    if (strength() == 2 && (direction() & kDirForward) != 0) {
        // Forward with strength 2 goes to airborneAttackEnd, the row that takes the airborne flag
        // off again. The phase must be set after openAttack, whose advancePhase would otherwise
        // move it on.
        setPhase(4);
        setSelf8(S14::kAirborne, 1);
        attack = 0x1E;
    }
    attackFrame(attack);
}
void airborneAttackEnd() {
    if (!animationEnded())
        return step();
    setSelf8(S14::kAirborne, 0);
    returnToNeutral();
}
constexpr Routine kS14StandHeavyRows[] = {&standHeavyOpening, &normalAttackRecoveryEntry, &airborneAttackEnd};
constexpr RoutineTable kS14StandHeavyTable{kS14StandHeavyRows, "slot 14 standing heavy attack phases"};

void crouchOpening() {
    openAttack();
    const bool heavy = heavyGroup();
    if (heavy && strength() == 4) {
        setPhase(4);
        // In 16.16 form the slide starts at 10 pixels and loses 0.75 with each move. slide adds
        // the velocity before changing it, so the first three moves are 10, 9.25 and 8.5.
        setSelf32(S14::kVelX, byFacing(0x000A0000));
        setSelf32(S14::kAccelX, byFacing(0xFFFF4000));
    }
    attackFrame((heavy ? 0x0F : 0x0C) + strength() / 2u);
}
// The slide moves on the frames with an event.
void slide() {
    if (cue() != 0) {
        setSelf32(S14::kPosX, self32(S14::kPosX) + self32(S14::kVelX));
        setSelf32(S14::kVelX, self32(S14::kVelX) + self32(S14::kAccelX));
    }
    if (animationEnded())
        return run(&enterPlayerState04);
    step();
}
constexpr Routine kS14CrouchRows[] = {&crouchOpening, &normalAttackRecoveryEntry, &slide};
constexpr RoutineTable kS14CrouchTable{kS14CrouchRows, "slot 14 crouching attack phases"};

// --- the throws ---

void throwImpact(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void placeHeldB() {
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrameB);
}
void opponentFrameFromTable() {
    gCpu.A4 = selfOpponent();
    run(&setOpponentFrameFromTable);
}
// A human throws the way it holds (facing unchanged without a horizontal direction); the computer
// towards the middle of its view.
void throwDirection() {
    if (!selfIsCpu()) {
        const u16 held = self16(S14::kRawInput) & 3;
        if (held != 0)
            setSelf8(S14::kFacing, (held & 2) != 0 ? 1 : 0);
        return;
    }
    // getObjectFrameBlock leaves the block in A3. The middle is 192 past the shown x: with 100
    // shown, an x of 293 gives facing 1 and 292 gives 0.
    run(&getObjectFrameBlock);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    setSelf8(S14::kFacing, self16(S14::kX) > static_cast<u16>(frameX + 192) ? 1 : 0);
}
// Phase 6 is impactOnEvent in the light table and release in the other two, so this one step
// serves all three throws.
void caught(u32 animation) {
    setPhase(6);
    throwDirection();
    animationSet1(animation);
}
void attempt(u8 attack) {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, attack)) {
        advancePhase();
        return animationSet1(0x3B);
    }
    if (!heavyGroup())
        return caught(0);
    caught(1);
    // The light throw needs no placing here, since slot14Throw does it after the phase has run.
    placeHeldB();
}
void attempt26() {
    attempt(0x26);
}
void attempt27() {
    attempt(0x27);
}
void impactOnEvent() {
    if (cue() != 0) {
        advancePhase();
        throwImpact(0x26);
    }
    step();
}
constexpr Routine kS14LightThrowRows[] = {&slot16ThrowFirstStep, &attempt26, &endAnimationToNeutral,
                                          &impactOnEvent, &endTurnToNeutral};
constexpr RoutineTable kS14LightThrowTable{kS14LightThrowRows, "slot 14 light throw phases"};

void throwEffect(u8 part, s16 x, s16 y) {
    gCpu.D0 = part;
    gCpu.D1 = static_cast<u16>(x);
    gCpu.D2 = static_cast<u16>(y);
    run(&slot14SpawnThrowEffect);
}
void release() {
    step();
    // A nonzero cue means the opponent is still held, and the phase moves on once it reads zero,
    // the reverse of the other throw rows.
    if (cue() != 0)
        return placeHeldB();
    advancePhase();
    clearCue();
    write8(selfOpponent() + S14::kCameraExcluded, 0);
    throwEffect(0x53, 0, 0);
    throwEffect(0x54, -7, -2);
    throwEffect(0x55, -17, -3);
}
void lift() {
    step();
    if (cue() != 0) {
        advancePhase();
        setSelf8(S14::kAirborne, 1);
        clearCue();
        // In 16.16 form: 10 along x, slowing by 0.125 a step, and 2.5 up against a gravity of
        // 0.25, which uses up the rise in 10 steps. The later rows move by these values without
        // setting them again.
        setSelf32(S14::kVelX, byFacing(0x000A0000));
        setSelf32(S14::kAccelX, byFacing(0xFFFFE000));
        setSelf32(S14::kVelY, 0x00028000);
        setSelf32(S14::kAccelY, 0xFFFFC000);
    }
    opponentFrameFromTable();
}
bool victimFlagged() {
    return read8(selfOpponent() + S14::kKnockedOut) != 0;
}
void flight() {
    run(&moveXYWorldB);
    step();
    if (cue() != 0) {
        advancePhase();
        clearCue();
        if (victimFlagged()) {
            setSelf8(S14::kPaletteEffect, kS14FlagVictim);
            gCpu.D0 = 13;
            run(&requestMoveSound);
        }
    }
    opponentFrameFromTable();
}
void impact(u8 attack) {
    run(&moveXYWorldB);
    step();
    if (cue() == 0)
        return opponentFrameFromTable();
    advancePhase();
    clearCue();
    write16(selfOpponent() + S14::kPosX, 0);
    // A victim whose byte is zero takes 0x28 from either throw; otherwise the ground throw applies
    // 0x27 and the air throw 0x29.
    throwImpact(victimFlagged() ? attack : 0x28);
}
void groundImpact() {
    impact(0x27);
}
void airImpact() {
    impact(0x29);
}
void landing() {
    run(&moveXYWorldB);
    // Touchdown needs y strictly below the floor, and y is then snapped back to it. This row steps
    // the animation only at that point, with the frame timer put to 1 just before.
    if (static_cast<s16>(self16(S14::kY)) >= static_cast<s16>(self16(S14::kFloorY)))
        return opponentFrameFromTable();
    advancePhase();
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kPosX, 0);
    setSelf16(S14::kPosY, 0);
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf8(S14::kPaletteEffect, 0);
    run(&requestVoice230);
    setSelf8(S14::kFrameTimer, 1);
    step();
}
constexpr Routine kS14HeavyThrowRows[] = {
    &slot16ThrowFirstStep, &attempt27, &endAnimationToNeutral, &release, &lift, &flight,
    &groundImpact,         &landing,   &endTurnToNeutral};
constexpr RoutineTable kS14HeavyThrowTable{kS14HeavyThrowRows, "slot 14 heavy throw phases"};

void airOpening() {
    advancePhase();
    gainGauge(3);
    animationSet1(0x3C);
}
void airAttempt() {
    run(&moveAirborneAndTestFloor);
    // The floor is tested before the grab, so touching down ends the attempt even on the frame
    // where the animation ends.
    if (gCpu.flagCarry != 0) {
        // Keep it on the floor it reached.
        setSelf16(S14::kY, self16(S14::kFloorY));
        setSelf16(S14::kPosY, 0);
        setSelf8(S14::kAirborne, 0);
        return returnToNeutral();
    }
    if (!animationEnded())
        return step();
    if (!askWithD0(&testAttackReach, 0x29)) {
        advancePhase();
        return animationSet1(0x3D);
    }
    caught(0x40);
    placeHeldB();
}
constexpr Routine kS14AirThrowRows[] = {&airOpening, &airAttempt, &fallToNeutralVoiced,
                                        &release,    &lift,       &flight,
                                        &airImpact,  &landing,    &endTurnToNeutral};
constexpr RoutineTable kS14AirThrowTable{kS14AirThrowRows, "slot 14 air throw phases"};

} // namespace

} // namespace board::slot14::attacks

namespace board {

void slot14BasicAttack() {
    using namespace slot14;
    using namespace slot14::attacks;
    if (self8(S14::kStance) != 0) {
        setSelf8(S14::kCrouchPosture, 1);
        return dispatchMovePhase(kS14CrouchTable);
    }
    setSelf8(S14::kCrouchPosture, 0);
    dispatchMovePhase(heavyGroup() ? kS14StandHeavyTable : kS14StandLightTable);
}

void slot14TestAirSpecial() {
    using namespace slot14;
    using namespace slot14::attacks;
    answerTest(selfLevel() < 0 && heavyGroup() && strength() == 2 && (direction() & kDirDown) != 0);
}

void slot14AirAttackStart() {
    using namespace slot14;
    using namespace slot14::attacks;
    setPhase(6);
    setSelf8(S14::kStance, kS14AirStance);
    setSelf8(S14::kCounterHittable, 1);
    // The strength must be read first: the special test checks it, and the gauge and attack number
    // are built on it.
    run(&readButtonStrength);
    if (ask(&slot14TestAirSpecial)) {
        // The signed shift halves the speed in either direction: -3.0 becomes -1.5, where an
        // unsigned shift would give a large positive speed.
        setSelf32(S14::kVelX, static_cast<u32>(static_cast<s32>(self32(S14::kVelX)) >> 1));
        gainGauge(1);
        return animationSet1(0x39);
    }
    gainGauge(strength() / 2);
    const u32 half = strength() / 2u;
    gCpu.D1 = half;
    // The numbers run from 0x12 to 0x17 when the direction byte is zero and from 0x18 to 0x1D
    // otherwise. Heavy strength 4 with a zero byte gives 0x12 + 3 + 2 = 0x17.
    attackFrame((self8(S14::kDirectionSign) == 0 ? 0x12 : 0x18) + (heavyGroup() ? 3 : 0) + half);
}

void slot14Throw() {
    using namespace slot14;
    using namespace slot14::attacks;
    // The table is picked again on every call. landing clears the airborne flag but leaves the
    // stance alone, so an air throw still finds its last row through the air table.
    if (self8(S14::kStance) == kS14AirStance)
        return dispatchMovePhase(kS14AirThrowTable);
    if (heavyGroup())
        return dispatchMovePhase(kS14HeavyThrowTable);
    dispatchMovePhase(kS14LightThrowTable);
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void slot14ThrowCpu() {
    slot14Throw();
}

void slot14SpawnThrowEffect() {
    using namespace slot14;
    const BoardAddress player = gCpu.A6;
    const u8 part = static_cast<u8>(gCpu.D0);
    const u16 x = static_cast<u16>(gCpu.D1), y = static_cast<u16>(gCpu.D2);
    // The new object comes back in A4, so a caller that kept the opponent there must load it
    // again, as opponentFrameFromTable does.
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    write32(e + EffectField::kActive, 0x053B0001); // active, type 0x3B, subtype 5
    write8(e + EffectField::kDisplayPriority, 2);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    write8(e + slot14::attacks::ThrowEffectField::kPart, part);
    write16(e + slot14::attacks::ThrowEffectField::kOffsetX, x);
    write16(e + slot14::attacks::ThrowEffectField::kOffsetY, y);
}

} // namespace board

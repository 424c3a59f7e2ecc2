/*
 * Runs slot 25's normal attacks, round entrances and win poses as tables of steps, where the phase
 * byte is twice the row number. An attack's first step pays the gauge and picks the frame from
 * strength, distance and stick, and later rows recover. The entrance's first step jumps to one of
 * five variants, each a chain of phases that set the next one themselves; two of them wait for a
 * signal in the player's record from the crossing effect. The win pose is chosen once and kept in
 * the record, which then selects the table to run.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the normal attacks, the five entrances and the win poses.
namespace board::slot25::poses {

namespace {

using namespace generic;
using S25 = Slot25Field;
using D25 = Slot25Data;

constexpr u8 kPropType = 39;
constexpr u8 kCrossingProp = 0, kRainProp = 26, kFloorSpotProp = 28;
constexpr u8 kEntranceGlow = 60;
constexpr u8 kShakeFrames = 32;
constexpr u8 kEntranceSpark = 57;
constexpr u8 kRivalSlot = 12;

// The slot's tables, read with the index checked (bad data reads entry 0, counted).
u8 byteAt(u32 table, u32 count, u32 index, const char* name) {
    return read8(chars3Data(table + checkedTableIndex(index, count, name)));
}
u16 wordAt(u32 table, u32 count, u32 index, const char* name) {
    // The index is checked as an entry number and doubled afterwards, so `count` is in words, not
    // bytes.
    return read16(chars3Data(table + 2 * checkedTableIndex(index, count, name)));
}

// --- the normal attacks ---

constexpr u8 kStrongest = 4, kMiddle = 2;
constexpr u32 kSlideFrame = 30, kLeaningFrame = 31;

// Common opening of the normal attacks. It moves the phase to the recovery row, so a caller that
// wants another row must set its phase after this call. Strengths 0, 2 and 4 gain 0, 1 and 2
// gauge.
void openAttack() {
    advancePhase();
    setSelf8(S25::kCounterHittable, 1);
    faceOpponent();
    run(&endHold);
    gainGauge(strength() / 2);
}
// A human at level 1 picks the near version with the stick's bit 0, anyone else by the distance.
bool nearVersion() {
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S25::kStartDirection) & 1) != 0;
    const u32 row = self8(S25::kButtonGroup) != 0 ? 3 : 0;
    // The limits are two rows of three words, one word per strength: the first group reads entries
    // 0 to 2, the second starts 6 bytes further. A distance equal to the limit is still near.
    const u16 limit = wordAt(D25::kNearLimit + 2 * row, 3, strength() / 2u, "slot 25 near limit");
    return self16(S25::kOpponentBoxDistance) <= limit;
}
void standAttackStart() {
    openAttack();
    const bool near = nearVersion();
    if (self8(S25::kButtonGroup) != 0)
        return attackFrame((near ? 6u : 7u) + strength());
    // Near attacks use the even frames and far ones the odd frames that follow: the first group
    // has 0, 2, 4 near and 1, 3, 5 far, the second 6, 8, 10 near and 7, 9, 11 far.
    if (!near)
        return attackFrame(1u + strength());
    // Only the near middle attack of the first group has the leaning form, taken when either
    // horizontal stick bit was held at the start.
    if (strength() == kMiddle && (self8(S25::kStartDirection) & 3) != 0)
        return attackFrame(kLeaningFrame);
    attackFrame(strength());
}
void crouchAttackStart() {
    openAttack();
    const bool kick = self8(S25::kButtonGroup) != 0;
    if (!kick && strength() == kStrongest && (self8(S25::kStartDirection) & 2) != 0) {
        // Replaces the phase set by openAttack(), so the next call runs slideEnd() and not the
        // normal recovery.
        setPhase(4);
        setSelf32(S25::kVelX, fixed(9.0));
        // 9.0 / 0.5625 = 16, so the speed is used up after 16 moves.
        setSelf32(S25::kAccelX, fixed(-0.5625));
        return attackFrame(kSlideFrame);
    }
    // The first group gives frames 12, 13 and 14 for strengths 0, 2 and 4, the second 15, 16 and
    // 17.
    attackFrame(((kick ? 30u : 24u) + strength()) / 2u);
}
void slideEnd() {
    if (animationEnded())
        return enterPlayerState04();
    // The slide moves only on frames that carry a cue, so the animation decides when the player
    // travels.
    if (self8(S25::kFrameCue) != 0)
        run(&moveForwardX);
    step();
}
constexpr Routine kStandRows[] = {&standAttackStart, &normalAttackRecoveryEntry};
// Both standing tables hold the same rows, since standAttackStart() reads the button group itself;
// they differ in name only.
constexpr RoutineTable kStandPunchTable{kStandRows, "slot 25 standing punch"};
constexpr RoutineTable kStandKickTable{kStandRows, "slot 25 standing kick"};
constexpr Routine kCrouchRows[] = {&crouchAttackStart, &normalAttackRecoveryEntry, &slideEnd};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 25 crouching attack"};

// --- the entrances ---

s16 frameX() {
    // The player is kept across the call and put back in A6, because the field accessors that
    // follow work on the record A6 points to.
    const BoardAddress player = gCpu.A6;
    run(&getObjectFrameBlock);
    const s16 x = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    return x;
}
void setX(s32 x) {
    setSelf16(S25::kX, static_cast<u16>(x));
}
s16 sideStart() {
    return static_cast<s16>(wordAt(D25::kEntranceSide, 2, self8(S25::kSideIndex), "slot 25 entrance side"));
}
void sound(u32 number) {
    gCpu.D0 = number;
    run(&requestMoveSound);
}
void toggleFacing() {
    setSelf8(S25::kFacing, self8(S25::kFacing) ^ 1);
}
// y at the floor, on the ground; the fraction kept.
void touchDown() {
    setSelf16(S25::kY, self16(S25::kFloorY));
    setSelf8(S25::kAirborne, 0);
}
// Common end of several entrances: it replaces the whole state long and removes the glow that
// flyInStart(), dropStart() and rivalStart() put on the player.
void stand() {
    setSelf32(S25::kRoutine, 0x00000002);
    setSelf8(S25::kPaletteEffect, 0);
    animationSet0(0);
}
// The byte counter passes below 0.
bool countTimerOut() {
    // The test is for below 0, so a start value of n runs out on call n + 1: 40 lasts until the
    // 41st call.
    const u8 t = static_cast<u8>(self8(S25::kMoveTimer) - 1);
    setSelf8(S25::kMoveTimer, t);
    return static_cast<s8>(t) < 0;
}
// A type-39 effect owned by the player, in A4; 0 when none is free.
BoardAddress takeProp(u8 subtype) {
    const BoardAddress player = gCpu.A6;
    const bool free = ask(&takeEffectObject);
    gCpu.A6 = player;
    // With no free object nothing is written, and the caller gets 0 and must not use A4.
    if (!free)
        return 0;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, 1);
    write8(e + EffectField::kOnScreen, 0);
    write8(e + EffectField::kObjectType, kPropType);
    write8(e + EffectField::kObjectSubtype, subtype);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    return e;
}
void rain() {
    // The results are ignored on purpose of the loop: a full pool just gives fewer drops.
    for (int i = 0; i < 6; ++i)
        takeProp(kRainProp);
}
void floorSpots() {
    constexpr u8 kPriority[2] = {2, 4}, kParameter[2] = {30, 31};
    for (int i = 0; i < 2; ++i) {
        const BoardAddress e = takeProp(kFloorSpotProp);
        // If the first spot finds no object the second is not tried; otherwise the two differ in
        // display priority and spawn parameter.
        if (e == 0)
            return;
        write8(e + EffectField::kDisplayPriority, kPriority[i]);
        write8(e + EffectField::kSpawnParameter, kParameter[i]);
        write16(e + EffectField::kX, self16(S25::kX));
        write16(e + EffectField::kY, self16(S25::kFloorY));
    }
}
void shake() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kShakeFrames);
}
// The crossing effect clears the handshake when taken, and sets it at its burst.
void takeCrossing() {
    // The signal is raised first and lowered only if the effect was taken. Without an effect
    // nobody would raise it later, and the waiting steps awaitBurst() and rivalWait() would never
    // go on.
    setSelf8(S25::kEntranceSignal, 1);
    if (takeProp(kCrossingProp) != 0)
        setSelf8(S25::kEntranceSignal, 0);
}

void introChoose() {
    const BoardAddress opponent = selfOpponent();
    // True when exactly one of the two players is a computer; two humans or two computers get a
    // random variant even against the rival slot.
    const bool oneComputer =
        (self8(S25::kCpuControlled) != 0) != (read8(opponent + S25::kCpuControlled) != 0);
    if (read8(opponent + S25::kCharacterSlot) == kRivalSlot && oneComputer)
        return setPhase(0x24);
    run(&nextRandom);
    constexpr u8 kVariants[4] = {0x02, 0x0C, 0x16, 0x20};
    // Masking with 6 leaves 0, 2, 4 or 6, so the index is 0 to 3. The phases lead to flyInStart,
    // dropStart, diveStart and plainStart; a random 4 picks 0x16, row 11.
    setPhase(kVariants[(gCpu.D0 & 6) / 2]);
}

// Variant A: across the screen behind the crossing effect, down, and the taunt.
void flyInStart() {
    setPhase(4);
    setSelf8(S25::kAirborne, 1);
    setX(frameX() +
         static_cast<s16>(wordAt(D25::kEntranceStart, 2, self8(S25::kFacing) & 1, "slot 25 entrance start")));
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kY) + 64));
    setSelf8(S25::kPaletteEffect, kEntranceGlow);
    sound(23);
    setSelf8(S25::kMoveTimer, 24);
    takeCrossing();
}
void awaitBurst() {
    if (self8(S25::kEntranceSignal) == 0) {
        // This timer only times the sound: from 24 it goes from 1 to 0 on the 24th waiting call
        // and plays it again. It does not end the wait; the signal does.
        const u8 t = self8(S25::kMoveTimer);
        setSelf8(S25::kMoveTimer, static_cast<u8>(t - 1));
        if (t == 1)
            sound(23);
        return;
    }
    setPhase(6);
    // The player enters from the edge it faces away from: facing 0 starts 384 pixels from the
    // frame's x and moves left, the other facing starts at the frame's x and moves right.
    setX(frameX() + (self8(S25::kFacing) == 0 ? 384 : 0));
    setSelf32(S25::kVelX, fixed(3.0));
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kVelY, fixed(-0.125));
    setSelf32(S25::kAccelY, fixed(-0.125));
    sound(24);
    animationSet0(34);
}
void dropIn() {
    run(&moveForwardX);
    if (!fallStep())
        return;
    setPhase(8);
    touchDown();
    // The x reached in flight is dropped for the start place of the side, so the flight's length
    // has no say in where the round begins.
    setX(frameX() + sideStart());
    animationSet0(55);
}
void tauntStart() {
    if (!animationEnded())
        return step();
    setPhase(0x0A);
    // Counts the calls that find the animation ended: 2 becomes 1, 0 and then -1, so the third
    // such call stands the player up.
    setSelf16(S25::kPoseCount, 2);
    // With selector 0 this is animation 58 at level 0 and 60 at level 1.
    animationSet0(56u + self8(S25::kTauntSelector) + static_cast<u32>(2 * selfLevel()) + 2u);
}
void tauntEnd() {
    if (!animationEnded())
        return step();
    const u16 n = static_cast<u16>(self16(S25::kPoseCount) - 1);
    setSelf16(S25::kPoseCount, n);
    if (static_cast<s16>(n) < 0)
        stand();
}

// Variant B: high over a random spot, the rain and a shake, a drop and a hop back to its own x.
void dropStart() {
    setPhase(0x0E);
    setSelf8(S25::kAirborne, 1);
    setSelf8(S25::kPaletteEffect, kEntranceGlow);
    // The own x must be saved before the random offset is added, since hopBack() returns to it.
    setSelf32(S25::kEntranceTarget, self32(S25::kPosX));
    run(&nextRandom);
    // Bits 1 to 4 of the random value form an index from 0 to 15: 0x1E reads the last of the 16
    // entries.
    const s16 offset =
        static_cast<s16>(wordAt(D25::kLandingOffsets, 16, (gCpu.D0 & 0x1E) / 2, "slot 25 landing"));
    setX(static_cast<s16>(self16(S25::kX)) + offset);
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kFloorY) + 216));
    setSelf8(S25::kMoveTimer, 40);
    rain();
    shake();
    const s32 ahead = static_cast<s32>(self32(S25::kEntranceTarget) - self32(S25::kPosX));
    // Behind means against the facing: for facing 1 the saved x is smaller than the present one,
    // for facing 0 it is larger. An equal x counts as ahead and takes animation 65.
    const bool behind = self8(S25::kFacing) != 0 ? ahead < 0 : ahead > 0;
    animationSet0(behind ? 66 : 65);
}
void hangThenFall() {
    if (!countTimerOut())
        return;
    setPhase(0x10);
    setSelf32(S25::kVelY, 0);
    setSelf32(S25::kAccelY, fixed(-0.34375));
    sound(24);
}
void dropToFloor() {
    if (fallStep()) {
        setPhase(0x12);
        // One sixteenth of the signed way back: 32 pixels to the right give 2.0 a step. It is in
        // world axes, so hopBack() adds it without regard to the facing. bounce() moves only y, so
        // the way is still whole when hopBack() starts.
        setSelf32(S25::kVelX,
                  static_cast<u32>(static_cast<s32>(self32(S25::kEntranceTarget) - self32(S25::kPosX)) >> 4));
        // The downward acceleration from hangThenFall() stays in force and brings this hop down
        // again.
        setSelf32(S25::kVelY, fixed(4.0));
        floorSpots();
        sound(31);
    }
    step();
}
void bounce() {
    if (fallStep()) {
        setPhase(0x14);
        landOnFloor();
    }
    step();
}
// On to the saved x; the step that reaches or crosses it ends there.
void hopBack() {
    setSelf32(S25::kPosX, self32(S25::kPosX) + self32(S25::kVelX));
    const s32 left = static_cast<s32>(self32(S25::kEntranceTarget) - self32(S25::kPosX));
    // Goes on only while distance and speed have the same sign. A zero offset ends on the first
    // call, and a step that crosses the target flips the sign and ends too, so a rounded speed
    // cannot miss it.
    if (left != 0 && (left < 0) == (static_cast<s32>(self32(S25::kVelX)) < 0))
        return step();
    setSelf32(S25::kPosX, self32(S25::kEntranceTarget));
    setSelf16(S25::kPosY, 0);
    stand();
}

// Variant C: a dive from high at the side, a bounce with the rain and the spots.
void diveStart() {
    setPhase(0x18);
    setSelf8(S25::kAirborne, 1);
    // Side 1 starts 120 pixels to the right of its place, any other side 120 to the left.
    setX(static_cast<s16>(self16(S25::kX)) + (self8(S25::kSideIndex) == 1 ? 120 : -120));
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kY) + 168));
    setSelf32(S25::kVelX, fixed(10.5));
    // Equal speeds on both axes and no acceleration give a straight diagonal: 168 pixels at 10.5 a
    // step take 16 steps.
    setSelf32(S25::kVelY, fixed(-10.5));
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kAccelY, 0);
    animationSet0(64);
}
void diveIn() {
    run(&moveForwardX);
    if (!fallStep())
        return;
    setPhase(0x1A);
    setSelf16(S25::kY, self16(S25::kFloorY));
    // A negative forward speed, about -1.17 pixels a step, so the player bounces backwards.
    setSelf32(S25::kVelX, 0xFFFED44B);
    setSelf32(S25::kAccelX, 0);
    // 10.0 against -0.5 a step rises for 20 steps before it falls.
    setSelf32(S25::kVelY, fixed(10.0));
    setSelf32(S25::kAccelY, fixed(-0.5));
    shake();
    rain();
    floorSpots();
    sound(30);
    animationSet0(31);
}
void diveBounce() {
    run(&moveForwardX);
    if (!fallStep())
        return;
    setPhase(0x1C);
    landOnFloor();
    // The landing place is fixed: side 0 stands at 96 and others at 288, each 96 pixels from its
    // edge of a 384 pixel wide frame. The write covers the whole long, so the fraction of x
    // becomes 0.
    setSelf32(S25::kPosX, static_cast<u32>(frameX() + (self8(S25::kSideIndex) == 0 ? 96 : 288)) << 16);
    animationSet0(4);
}
void diveRecover() {
    if (!animationEnded())
        return step();
    setPhase(0x1E);
    animationSet0(35);
}

// Variant D: a plain animation.
void plainStart() {
    // Phase 0x22 is the row after this one, animateThenPlainNeutral.
    setPhase(0x22);
    animationSet1(50);
}

// Variant E, against the rival: in from the far side past the opponent, with a spark.
void rivalStart() {
    setPhase(0x26);
    // The player flies in with the facing reversed, and the start offset below already uses the
    // new facing; rivalLand() turns it back.
    toggleFacing();
    setSelf8(S25::kAirborne, 1);
    setX(static_cast<s16>(self16(S25::kX)) + (self8(S25::kFacing) == 0 ? 352 : -352));
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kY) + 64));
    setSelf8(S25::kMoveTimer, 72);
    setSelf8(S25::kPaletteEffect, kEntranceGlow);
    sound(23);
    takeCrossing();
}
void rivalWait() {
    // The countdown is reached only once the signal is up, so the 72 starts at the burst and not
    // at the start of the entrance.
    if (self8(S25::kEntranceSignal) == 0 || !countTimerOut())
        return;
    setPhase(0x28);
    setX(frameX() + (self8(S25::kFacing) == 0 ? 384 : 0));
    setSelf32(S25::kVelX, fixed(6.0));
    setSelf32(S25::kVelY, 0);
    setSelf32(S25::kAccelY, fixed(-0.15625));
    sound(24);
    animationSet0(34);
}
void rivalPass() {
    run(&moveForwardX);
    // The vertical move is written out without a floor test; landing is left to rivalLand().
    setSelf32(S25::kPosY, self32(S25::kPosY) + self32(S25::kVelY));
    setSelf32(S25::kVelY, self32(S25::kVelY) + self32(S25::kAccelY));
    const s16 ahead = static_cast<s16>(read16(selfOpponent() + S25::kX) - self16(S25::kX));
    // Negative once the player has passed the opponent in its direction of flight. With facing 1,
    // an opponent at 200 and the player at 203 give -3; with facing 0 the difference is negated,
    // so 197 gives -3 too.
    if ((self8(S25::kFacing) != 0 ? ahead : static_cast<s16>(-ahead)) < 0) {
        setPhase(0x2A);
        gCpu.D0 = kEntranceSpark;
        run(&spawnHitSparkForAttack);
        // After the spark the flight slows from 6.0 to 2.625 and turns upwards, which makes an arc
        // over to the landing.
        setSelf32(S25::kVelX, fixed(2.625));
        setSelf32(S25::kVelY, fixed(6.0));
        setSelf32(S25::kAccelY, fixed(-0.1875));
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, read32(chars3Data(D25::kEntranceRecord)));
    }
    step();
}
void rivalLand() {
    run(&moveForwardX);
    if (!fallStep())
        return;
    // Joins the first variant at tauntStart(), so both end with the same taunt and stand.
    setPhase(8);
    touchDown();
    setSelf16(S25::kPosX, 0);
    toggleFacing();
    setX(frameX() + sideStart());
    animationSet0(55);
}

// The steps name their next phase as a number, so a row's place matters: 0x24 is row 18,
// rivalStart. Inserting or moving a row means changing those numbers; the assertion below checks
// the count, not the order.
constexpr Routine kIntroRows[] = {&introChoose, &flyInStart,
                                  &awaitBurst,  &dropIn,
                                  &tauntStart,  &tauntEnd,
                                  &dropStart,   &hangThenFall,
                                  &dropToFloor, &bounce,
                                  &hopBack,     &diveStart,
                                  &diveIn,      &diveBounce,
                                  &diveRecover, &slot25AnimateThenStand,
                                  &plainStart,  &animateThenPlainNeutral,
                                  &rivalStart,  &rivalWait,
                                  &rivalPass,   &rivalLand};
static_assert(sizeof kIntroRows / sizeof kIntroRows[0] == 22);
constexpr RoutineTable kIntro{kIntroRows, "slot 25 intro"};

// --- the win poses ---

constexpr u8 kTimeOverPose = 14, kAttachedPose = 12;
constexpr u8 kAttachedType = 25;

u8 poseAnimation() {
    // Poses are even numbers from 2: pose 2 reads entry 0 and pose 14 entry 6. Pose 0 does not get
    // here, as slot25WinPose() chooses a pose before it runs a table.
    return byteAt(D25::kPoseAnimation, 7, self8(S25::kPose) / 2u - 1u, "slot 25 pose");
}
void awaitRoundFlow() {
    // The pose waits, still animated, until both the layer override and the slow motion have run
    // out.
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) != 0)
        return step();
    advancePhase();
    animationSet0(poseAnimation());
}
constexpr Routine kCommonRows[] = {&startWaitPose60, &awaitRoundFlow, &poseCountdownToDone,
                                   &stepAnimationOnly};
constexpr RoutineTable kCommon{kCommonRows, "slot 25 win pose"};

void lastPoseStart() {
    if (!animationEnded())
        return step();
    setPhase(6);
    const BoardAddress player = gCpu.A6;
    if (ask(&takeAttachedObject)) {
        const BoardAddress a = gCpu.A4;
        // A6 is put back before the owner and the link are written, and again below for the case
        // that no object was free.
        gCpu.A6 = player;
        write8(a + AttachedField::kActive, static_cast<u8>(read8(a + AttachedField::kActive) + 1));
        write8(a + AttachedField::kObjectType, kAttachedType);
        write16(a + AttachedField::kOwner, wordFromAddress(player));
        write8(a + S25::kScriptTimer, 2);
        // The link is written only when an object was taken; otherwise the field keeps its old
        // value.
        setSelf16(S25::kPoseLink, wordFromAddress(a));
    }
    gCpu.A6 = player;
    run(&nextRandom);
    const u32 r = gCpu.D0 & 15u;
    // The same random index chooses the variant and the animation, so the two belong together:
    // index 3 plays animation 52 with variant entry 3.
    setSelf16(S25::kPoseCount, byteAt(D25::kLastPoseVariant, 16, r, "slot 25 last pose"));
    setSelf8(S25::kMoveTimer, 0);
    animationSet0(49 + r);
}
void lastPoseRun() {
    // A human's button press sets the frame timer to 1 before the step, which cuts the current
    // frame short; a computer's pose runs at its own pace.
    if (!selfIsCpu() && self16(S25::kPressedButtons) != 0)
        setSelf8(S25::kFrameTimer, 1);
    step();
    if (self8(S25::kFrameCue) != 0) {
        // The cue is cleared once served, so a frame that lasts several steps releases one effect
        // only.
        setSelf8(S25::kFrameCue, 0);
        const u16 variant = self16(S25::kPoseCount);
        // Variant 0 takes subtype 8, variant 1 takes 10, and so on by twos.
        const BoardAddress e = takeProp(static_cast<u8>((variant + 4) * 2));
        if (e != 0)
            write16(e + S25::kDizzyTimer, variant);
        // Counts by 2 for each cue, whether or not an effect was free.
        setSelf8(S25::kMoveTimer, static_cast<u8>(self8(S25::kMoveTimer) + 2));
    }
    // Reported from the first call on, so the presentation does not wait for this animation to
    // end.
    setPresentationDone();
}
constexpr Routine kLastRows[] = {&startWaitPose60, &slot27AwaitRoundFlowThenPose, &lastPoseStart,
                                 &lastPoseRun};
constexpr RoutineTable kLast{kLastRows, "slot 25 last win pose"};

} // namespace

} // namespace board::slot25::poses

namespace board {

void slot25Action0A() {
    using namespace slot25::poses;
    // Stance and button group are read again on each call, so they must hold still during an
    // attack; a change would carry the phase over into another table.
    if (self8(S25::kStance) != 0) {
        setSelf8(S25::kCrouchPosture, 1);
        return dispatchMovePhase(kCrouchTable);
    }
    setSelf8(S25::kCrouchPosture, 0);
    dispatchMovePhase(self8(S25::kButtonGroup) != 0 ? kStandKickTable : kStandPunchTable);
}

void slot25RoundIntro() {
    dispatchMovePhase(slot25::poses::kIntro);
}

void slot25WinPose() {
    using namespace slot25::poses;
    if (self8(S25::kAction) == 0) {
        // Marks the first call as done, so the time-over pose is forced at most once and before a
        // random choice can be made.
        setSelf8(S25::kAction, 0xFF);
        if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0)
            setSelf8(S25::kPose, kTimeOverPose);
    }
    const u8 pose = self8(S25::kPose);
    if (pose == 0) {
        run(&nextRandom);
        // The low four bits pick one of 16 bytes. This call only stores the pose; its table starts
        // with the next call.
        return setSelf8(S25::kPose, read8(chars3Data(D25::kPoseChoice + (gCpu.D0 & 15u))));
    }
    dispatchMovePhase(pose == kAttachedPose ? kLast : kCommon);
}

} // namespace board

/*
 * Turns slot 10's input, phase by phase, into normals, throws, counters, win poses and the
 * entrance, and answers the computer's move tests. The routines act on the player record in
 * gCpu.A6, and their progress lives there: a phase or action number, even, picks row number / 2 of
 * a routine table, and the routine writes the next number when its cue, animation end or height is
 * reached. An accepted command only stores a player state, a move number and its settings, from
 * which the move then runs. Helpers take and return values in gCpu registers, so D0 or A4 must be
 * used before another call can change it.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S10 = Slot10Field;
using D10 = Slot10Data;

namespace {

constexpr u32 kC10CommandMove = 0x000E0002;
constexpr u32 kC10UncancellableMove = 0x00100002;
// The plain frames run from 0 to 0x1D, the heavy directional air kick being 0x18 + 2 + 3. The
// variant's therefore start right after them and end at 0x3B, the last of the 0x3C written.
constexpr u32 kC10VariantFrames = 0x1E;
constexpr u32 kC10FollowerMode = 0x3C; // the follower's byte the hook sets to 0xFF

bool c10GroupB() {
    return self8(S10::kButtonGroup) != 0;
}
bool c10Variant() {
    return self8(S10::kVariant) != 0;
}
// Strength is 0, 2 or 4, so this gives 0, 1 or 2, the index into the three-entry tables.
u32 c10Half() {
    return strength() / 2u;
}
bool c10GaugeAtLeast48() {
    return self16(S10::kGauge) >= 48;
}
void c10ClearOwnPaletteInGaugeMode() {
    if (self8(S10::kGaugeModeActive) != 0)
        setSelf8(S10::kPaletteEffect, 0);
}
// The start of an accepted command; `paletteClear` false for the gauge moves, which keep it.
void c10Start(u32 state, u8 move, bool paletteClear = true) {
    // The strength is not set here; the callers run their own strength routine after this returns.
    setPlayerState(state);
    setSelf8(S10::kSpecialMoveNumber, move);
    run(&clearCommandStatesC);
    setSelf8(S10::kCounterHittable, 1);
    faceOpponent();
    if (paletteClear)
        c10ClearOwnPaletteInGaugeMode();
}

// --- command input ---

bool c10PairAllowed() {
    // On the ground the pair is allowed even while the gauge mode runs; in the air only while it
    // does not.
    return self8(S10::kPairCountdown) == 0 && !(airborne() && self8(S10::kGaugeModeActive) != 0);
}
// The answer is whatever the last check run leaves behind. On the ground a no from
// isPlayerState020A therefore stands, and the gauge check is made only after a yes.
void c10PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
// Does not go through c10Start: in the air the player keeps the facing of the jump, and
// kCounterHittable is left as it was.
void c10PairStart() {
    setPlayerState(kC10UncancellableMove);
    setSelf8(S10::kSpecialMoveNumber, kC10GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    c10ClearOwnPaletteInGaugeMode();
    run(&chooseGaugeModeStrength);
}
// Excludes level 1 alone, so a negative level passes too if the gauge holds 48.
bool c10LevelNot1Gauge48() {
    return selfLevel() != 1 && c10GaugeAtLeast48();
}
bool c10Level0Gauge48() {
    return selfLevel() == 0 && c10GaugeAtLeast48();
}
bool c10LevelNotNegative() {
    return selfLevel() >= 0;
}
void c10HoppingCommand() {
    c10Start(kC10UncancellableMove, kC10HoppingHits, false);
    run(&chooseStrengthByLevel7000);
}
void c10DashCommand() {
    c10Start(kC10UncancellableMove, kC10Dash, false);
    run(&chooseStrengthByLevel);
}
// The teleport keeps its facing and its +0xA9; all three punches keep the place chosen.
template <u8 Choice> void c10TeleportCommand() {
    setSelf8(S10::kTeleportChoice, Choice);
    run(&clearCommandStatesC);
    c10ClearOwnPaletteInGaugeMode();
    setPlayerState(kC10CommandMove);
    setSelf8(S10::kSpecialMoveNumber, kC10Teleport);
    // No strength routine follows for this move, so a value left from an earlier attack has to be
    // cleared here.
    setSelf8(S10::kStrength, 0);
    // Presses and releases are merged, so pressed bits 3 with released bit 4 still make 7 and keep
    // the place. With anything less, 0 becomes 2 and 4 becomes 6, which is the next entry of
    // kTeleportX.
    if (((self8(S10::kPressedHigh) | self8(S10::kReleasedHigh)) & 7) != 7)
        setSelf8(S10::kTeleportChoice, Choice + 2);
}
// Move and strength routine are template arguments so that the result is a plain function without
// parameters, as the candidate table requires.
template <u8 Move, Routine Strength> void c10Command() {
    c10Start(kC10CommandMove, Move);
    run(Strength);
}
// A negative level turns this command into the rush, so projectiles do not count there. Otherwise
// one projectile in flight blocks a new one, except in the gauge mode, where the second is allowed
// and a third is not.
bool c10ShotAllowed() {
    if (selfLevel() < 0)
        return true;
    const u8 alive = self8(S10::kProjectileCount);
    return alive == 0 || (self8(S10::kGaugeModeActive) != 0 && alive < 2);
}
// The level is read once, so the move and the palette choice agree: the rush keeps its palette
// effect like the other gauge moves, and the shot clears it in the gauge mode.
void c10ShotOrRushCommand() {
    const bool negative = selfLevel() < 0;
    c10Start(kC10CommandMove, negative ? kC10Rush : kC10Shot, !negative);
    run(&readStrengthGroup0700);
}
bool c10TauntAllowed() {
    return self8(S10::kGaugeModeActive) != 0 || self8(S10::kSetupPermission) != 0;
}
void c10TauntCommand() {
    setPlayerState(kC10CommandMove);
    setSelf8(S10::kSpecialMoveNumber, kC10Taunt);
    faceOpponent();
    c10ClearOwnPaletteInGaugeMode();
    run(&clearCommandStatesC);
}

// An entry holds the input test, the offset of its step state, the slot's own condition (null for
// none), the admission check and the start. The 0 of the two entries without steps is not a
// distinct marker, since kStep21 is 0 as well.
constexpr CommandCandidate kC10Candidates[] = {
    {&testPairWithGauge, 0, &c10PairAllowed, &c10PairAdmission, &c10PairStart},
    {&checkCommand13, S10::kStep13, &c10LevelNot1Gauge48, &checkGaugeLevelMove, &c10HoppingCommand},
    {&checkCommand14, S10::kStep14, &c10Level0Gauge48, &checkGaugeLevelMove, &c10DashCommand},
    {&checkCommand42, S10::kStep42, &c10LevelNotNegative, &checkState0204Entry, &c10TeleportCommand<0>},
    {&checkCommand41, S10::kStep41, &c10LevelNotNegative, &checkState0204Entry, &c10TeleportCommand<4>},
    {&checkCommand19, S10::kStep19, nullptr, &checkState0204Entry,
     &c10Command<kC10AimedJump, &readStrengthGroup0700>},
    {&checkCommand20, S10::kStep20, nullptr, &checkState0204Entry,
     &c10Command<kC10Hop, &readStrengthGroup7000>},
    {&checkCommand18, S10::kStep18, nullptr, &checkState0204Entry,
     &c10Command<kC10AimedDive, &readStrengthGroup7000>},
    {&checkCommand21, S10::kStep21, &c10ShotAllowed, &checkState0204Entry, &c10ShotOrRushCommand},
    {&testPunchKickSameStrength, S10::kStepPunchKick, nullptr, &checkGaugeMove, &c10CounterStartGround},
    {&testButton15, 0, &c10TauntAllowed, &checkState0204Entry, &c10TauntCommand},
};

// --- normal attacks ---

void c10StartNormal() {
    // Moving the phase on first makes the start run once, and lets c10CrouchStart overrule it
    // afterwards. The gauge gain is 0, 1 or 2 by strength.
    advancePhase();
    faceOpponent();
    setSelf8(S10::kCounterHittable, 1);
    run(&endHold);
    gainGauge(static_cast<s32>(c10Half()));
}
void c10Frame(u32 index) {
    attackFrame(index + (c10Variant() ? kC10VariantFrames : 0));
}
// Returns 1 for the far version, 0 for the near. A human at level 1 chooses by direction, and bit
// 0 held means near whatever the distance; the computer goes by distance at that level too.
u32 c10Far(u32 reach, const char* name) {
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S10::kStartDirection) & 1) == 0 ? 1 : 0;
    return self16(S10::kOpponentBoxDistance) > tableWord(reach, 3, c10Half(), name) ? 1 : 0;
}
// Strength is even, so near frames are 0, 2, 4 and far ones 1, 3, 5: a far medium punch is 2 + 1 =
// 3. Kicks follow the same pattern from 6.
void c10PunchStart() {
    c10StartNormal();
    c10Frame(strength() + c10Far(D10::kPunchReach, "c10PunchReach"));
}
void c10KickStart() {
    c10StartNormal();
    c10Frame(6u + strength() + c10Far(D10::kKickReach, "c10KickReach"));
}
void c10CrouchStart() {
    c10StartNormal();
    // Only the heavy crouching kick goes to phase 4, the slide; the others stay in phase 2, the
    // ordinary recovery. This must come after c10StartNormal, which sets the phase itself.
    if (c10GroupB() && strength() == 4)
        setPhase(4);
    c10Frame((c10GroupB() ? 0x0Fu : 0x0Cu) + c10Half());
}
void c10SlideStart() {
    if (self8(S10::kFrameCue) != 0) {
        setPhase(6);
        // Speed 12 losing 0.5 a frame stops after 24 frames and covers 150 pixels. Both values are
        // mirrored by facing, so the second brakes in either direction.
        setSelf32(S10::kVelX, byFacing(generic::fixed(12.0)));
        setSelf32(S10::kAccelX, byFacing(generic::fixed(-0.5)));
    }
    step();
}
// Stops only when the speed is exactly zero. That works because 12.0 is a whole multiple of 0.5; a
// pair that does not divide evenly would skip zero and carry the player backwards without end.
void c10Slide() {
    setSelf32(S10::kPosX, self32(S10::kPosX) + self32(S10::kVelX));
    setSelf32(S10::kVelX, self32(S10::kVelX) + self32(S10::kAccelX));
    if (self32(S10::kVelX) != 0)
        return;
    setPhase(8);
    setSelf16(S10::kPosX, 0);
    // The animation stood still during the slide. A timer of 1 lets the step below finish the held
    // frame at once, whatever time it had left.
    setSelf8(S10::kFrameTimer, 1);
    step();
}
constexpr Routine kC10PunchRows[] = {&c10PunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC10PunchTable{kC10PunchRows, "slot 10 standing punch phases"};
constexpr Routine kC10KickRows[] = {&c10KickStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC10KickTable{kC10KickRows, "slot 10 standing kick phases"};
// The last three rows belong to the slide and are entered only through phase 4.
constexpr Routine kC10CrouchRows[] = {&c10CrouchStart, &normalAttackRecoveryEntry, &c10SlideStart, &c10Slide,
                                      &stepUntilEndThenState04};
constexpr RoutineTable kC10CrouchTable{kC10CrouchRows, "slot 10 crouching phases"};

// --- throws ---

// A human holding a side: facing 0, then 1 when bit 1 of the side held is set (ground) or clear
// (air); holding none keeps the facing.
void c10ConnectFacing(bool air) {
    // The computer turns by its place on screen: with the layer shown from 256 the middle is 448,
    // so x = 449 gives facing 1 and 448 gives 0. The scroll routine must run first, as it supplies
    // the layer's address in A3.
    if (selfIsCpu()) {
        run(&getObjectFrameAndRowScroll);
        const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
        setSelf8(S10::kFacing, self16(S10::kX) > middle ? 1 : 0);
        return;
    }
    const u8 d = self16(S10::kThrowTurnInput) & 3;
    if (d == 0)
        return;
    // Holding bit 0 alone gives facing 0 on the ground and 1 in the air; with both bits set, bit 1
    // decides.
    const bool bit1 = (d & 2) != 0;
    setSelf8(S10::kFacing, (air ? !bit1 : bit1) ? 1 : 0);
}
void c10GroundThrowStart() {
    setPhase(2);
    gainGauge(3);
    animationSet1(0x33);
}
// The test is made once, when the attempt's animation has ended. A miss plays 0x34 and returns to
// neutral; a hit sets the facing before the throw's animation starts.
void c10GroundThrowTest() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, kC10GroundThrow)) {
        setPhase(4);
        return animationSet1(0x34);
    }
    setPhase(6);
    c10ConnectFacing(false);
    animationSet1(0);
}
// The phase moves on before the impact, so a cue that stays up cannot apply it twice. D0 carries
// the attack record's number into applyThrowImpact.
void c10GroundThrowImpact() {
    if (self8(S10::kFrameCue) != 0) {
        setPhase(8);
        gCpu.D0 = kC10GroundThrow;
        run(&applyThrowImpact);
    }
    step();
}
constexpr Routine kC10GroundThrowRows[] = {&c10GroundThrowStart, &c10GroundThrowTest, &endAnimationToNeutral,
                                           &c10GroundThrowImpact, &endTurnToNeutral};
constexpr RoutineTable kC10GroundThrowTable{kC10GroundThrowRows, "slot 10 ground throw phases"};

// Compared as signed words, because a fall can carry y past zero: -1 read unsigned would be 65535
// and count as high above the floor.
bool c10AtFloor() {
    return static_cast<s16>(self16(S10::kY)) <= static_cast<s16>(self16(S10::kFloorY));
}
// The last move may have ended below the floor, so y is set to it exactly before the player goes
// back to neutral.
void c10Landing() {
    setSelf16(S10::kY, self16(S10::kFloorY));
    run(&requestVoice230);
    setSelf8(S10::kAirborne, 0);
    setSelf16(S10::kPosY, 0);
    run(&returnToNeutral);
}
void c10AirThrowStart() {
    setPhase(2);
    gainGauge(4);
    animationSet1(0x35);
}
// Movement and landing come before the throw test, so touching the floor ends the attempt even on
// the frame in which it would have connected.
void c10AirThrowTest() {
    run(&moveAirborneAndTestFloor);
    if (c10AtFloor())
        return c10Landing();
    if (!animationEnded())
        return step();
    if (!askWithD0(&testAttackReach, kC10AirThrow)) {
        setPhase(4);
        return animationSet1(0x34);
    }
    setPhase(6);
    c10ConnectFacing(true);
    setSelf32(S10::kVelY, 0);
    animationSet1(1);
}
void c10AirFall() {
    run(&moveAirborneAndTestFloor);
    if (c10AtFloor())
        return c10Landing();
    step();
}
// Cue 2 holds both players in place; otherwise the throw keeps moving. Cue 1 releases: an opponent
// no longer marked as held gets the let-go record 0x4D instead of 0x4C, and the thrower drifts
// backwards into the fall of phase 8.
void c10AirThrowHold() {
    const u8 cue = self8(S10::kFrameCue);
    if (cue != 2) {
        run(&moveXYWorldB);
        if (cue == 1) {
            setPhase(8);
            gCpu.D0 = read8(selfOpponent() + S10::kHeld) == 0 ? kC10AirThrowLetGo : kC10AirThrow;
            run(&applyThrowImpact);
            setSelf32(S10::kVelY, 0);
            setSelf32(S10::kVelX, byFacing(generic::fixed(-1.0)));
            setSelf32(S10::kAccelX, byFacing(0x00000500));
        }
    }
    step();
}
constexpr Routine kC10AirThrowRows[] = {&c10AirThrowStart, &c10AirThrowTest, &c10AirFall, &c10AirThrowHold,
                                        &c10AirFall};
constexpr RoutineTable kC10AirThrowTable{kC10AirThrowRows, "slot 10 air throw phases"};

// --- the win poses ---

void c10PoseChoose() {
    // Holds the pose back, still stepping the current animation, until the layer override and the
    // slow motion are both over.
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) != 0)
        return step();
    setSelf8(S10::kAction, 4);
    setSelf8(S10::kScriptTimer, 60);
    // The stored choice is even with 0 for none: 0 gives -1 and a random pose, 2 gives pose 0 and
    // 12 gives pose 5.
    s32 pose = static_cast<s32>(self8(S10::kPoseChoice) / 2u) - 1;
    if (pose < 0) {
        run(&nextRandom);
        pose = tableByte(D10::kPoseChoice, kC10PoseChoiceCount, gCpu.D0 & 15, "c10PoseChoice");
    }
    setSelf8(S10::kPoseNumber, static_cast<u8>(pose));
    setSelf8(S10::kSubState, 0);
    animationSet0(
        tableByte(D10::kPoseAnimations, kC10PoseAnimationCount, static_cast<u32>(pose), "c10PoseAnimations"));
}
void c10PosePlain() {
    step();
    run(&tickTimer3B);
}
// Cues are cleared once handled so that they act a single time. Cue 1 puts the palette effect on;
// cue 2 takes it off, lifts the player 32 above the floor and starts the hover count from 0.
void c10HoverStart() {
    step();
    if (self8(S10::kFrameCue) == 1) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, 0x3E);
    } else if (self8(S10::kFrameCue) == 2) {
        setPhase(2);
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kHoverCount, 0);
        setSelf16(S10::kY, static_cast<u16>(self16(S10::kFloorY) + 0x20));
        setSelf8(S10::kAirborne, 1);
        setSelf8(S10::kPaletteEffect, 0);
    }
    run(&tickTimer3B);
}
void c10Hover() {
    step();
    setSelf8(S10::kHoverCount, (self8(S10::kHoverCount) + 1) & 0x3F);
    run(&nextRandom);
    // The counter wraps at 64 and a fresh random bit picks the half on each frame, so the path
    // differs between runs. Count 12 in the first half reads 384, which shifted left by 8 is a
    // rise of 1.5 pixels.
    const u32 i = self8(S10::kHoverCount) + ((gCpu.D0 & 1) != 0 ? 64u : 0u);
    const s16 word = static_cast<s16>(tableWord(D10::kHoverSteps, kC10HoverStepCount, i, "c10HoverSteps"));
    setSelf32(S10::kPosY, self32(S10::kPosY) + static_cast<u32>(static_cast<s32>(word) << 8));
    run(&tickTimer3B);
}
constexpr Routine kC10HoverRows[] = {&c10HoverStart, &c10Hover};
constexpr RoutineTable kC10HoverTable{kC10HoverRows, "slot 10 hover phases"};
void c10PoseHovering() {
    dispatchMovePhase(kC10HoverTable);
}
constexpr Routine kC10PoseShowRows[] = {&c10PosePlain, &c10PosePlain, &c10PoseHovering,
                                        &c10PosePlain, &c10PosePlain, &c10PoseHovering};
constexpr RoutineTable kC10PoseShowTable{kC10PoseShowRows, "slot 10 win poses"};
void c10PoseHold() {
    // jump wants an even number like a phase, so the pose is doubled: pose 2 becomes 4 and reaches
    // row 2, the hovering one.
    kC10PoseShowTable.jump(2u * self8(S10::kPoseNumber));
}
constexpr Routine kC10PoseRows[] = {&startPoseFacingOpponent, &c10PoseChoose, &c10PoseHold};
constexpr RoutineTable kC10PoseTable{kC10PoseRows, "slot 10 win pose phases"};

// --- the entrance ---

bool c10RivalPlacement() {
    // Needs the gate at 0, at least one of the two players run by the computer, and the opponent
    // in slot 9.
    const BoardAddress rival = selfOpponent();
    return read8(workRamGlobal(WorkRamGlobals::kRivalEntranceGate)) == 0 &&
           (selfIsCpu() || read8(rival + S10::kCpuControlled) != 0) &&
           read8(rival + S10::kCharacterSlot) == kC10EntranceRival;
}
void c10EntranceEffect(u8 subtype) {
    // The player's address is kept before the call that supplies the object in A4. If no object
    // can be had, the entrance simply goes on without the effect.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, 1);
    write8(e + EffectField::kOnScreen, 0);
    write8(e + EffectField::kObjectType, kC10EntranceEffectType);
    write8(e + EffectField::kObjectSubtype, subtype);
    write16(e + EffectField::kOwner, wordFromAddress(player));
}
// True while y is less than `above` over the floor: with a floor of 40 and 40 above, 79 passes and
// 80 does not. The subtraction is unsigned, so y must not be smaller than `above`, or it wraps to
// a large number and answers no.
bool c10Below(u16 above) {
    return static_cast<u16>(self16(S10::kY) - above) < self16(S10::kFloorY);
}
void c10Descend() {
    setSelf32(S10::kPosY, self32(S10::kPosY) + self32(S10::kVelY));
}
void c10EntranceFall();
void c10EntranceStart() {
    // A human's form comes from the option byte, giving 0x80 or 0; a computer player keeps the
    // form already in its record.
    if (!selfIsCpu())
        setSelf8(S10::kVariant, self8(S10::kOptions) & 0x80);
    // The short entrance jumps straight to action 8, which plays out one animation on the floor
    // and then goes neutral.
    if (!c10Variant() && read8(selfOpponent() + S10::kCharacterSlot) == kC10ShortEntranceRival) {
        setSelf8(S10::kAction, 8);
        return animationSet0(0x33);
    }
    setSelf8(S10::kAction, 2);
    setSelf8(S10::kPoseNumber, 0);
    setSelf8(S10::kFlicker, 0);
    setSelf8(S10::kAirborne, 1);
    setSelf32(S10::kVelY, generic::fixed(-0.75));
    setSelf16(S10::kY, static_cast<u16>(self16(S10::kFloorY) + 0x30));
    if (c10Variant()) {
        if (c10RivalPlacement()) {
            // The place is kept here until c10EntranceVanish puts it back. It shares kAccelX with
            // the flicker toggle, but uses the first two bytes while the toggle is the fourth, so
            // neither disturbs the other; the descent uses no horizontal acceleration.
            setSelf16(S10::kKeptX, self16(S10::kX));
            setSelf16(S10::kX, static_cast<u16>(self16(S10::kX) + (self8(S10::kFacing) != 0 ? -0x30 : 0x30)));
        }
        setSelf16(S10::kY, static_cast<u16>(self16(S10::kFloorY) + 0x60));
        animationSet0(0x32);
        c10EntranceEffect(2);
    }
    // The first step of the fall runs in the same frame as the set-up.
    c10EntranceFall();
}
// The toggle starts at 0 and flips before use, so the palette number has 1 added on every other
// frame.
void c10Flicker() {
    run(&setByte0DBySideAndState);
    setSelf8(S10::kFlicker, self8(S10::kFlicker) ^ 1);
    setSelf8(S10::kPaletteNumber, self8(S10::kPaletteNumber) + self8(S10::kFlicker));
}
// At a steady 0.75 a frame the plain form needs about 11 frames to get from 48 to under 40, the
// variant about 75 from 96. The variant flickers on the way and changes its animation at the end.
void c10EntranceFall() {
    c10Descend();
    if (!c10Below(40)) {
        if (c10Variant())
            c10Flicker();
        return step();
    }
    setSelf8(S10::kAction, 4);
    setSelf8(S10::kPoseNumber, 1);
    if (!c10Variant())
        return step();
    c10EntranceEffect(4);
    run(&setByte0DBySideAndState);
    animationSet0(0x34);
}
void c10EntranceLow() {
    c10Descend();
    if (c10Below(32)) {
        setSelf8(S10::kAction, 6);
        c10EntranceEffect(0);
    }
    step();
}
// The last 16 pixels are not fallen: y goes directly to the floor. The variant facing its rival
// then continues at action 0x0A; other entrances finish through action 8.
void c10EntranceLand() {
    c10Descend();
    if (!c10Below(16))
        return step();
    setSelf8(S10::kAction, 8);
    setSelf8(S10::kPoseNumber, 2);
    run(&requestVoice230);
    setSelf16(S10::kY, self16(S10::kFloorY));
    setSelf16(S10::kPosY, 0);
    setSelf8(S10::kAirborne, 0);
    if (c10Variant() && c10RivalPlacement()) {
        setSelf8(S10::kAction, 0x0A);
        return animationSet1(0x19);
    }
    if (c10Variant()) {
        gCpu.D0 = 0x17;
        run(&requestMoveSound);
    }
    animationSet0(0x31);
}
// Used for actions 0x0A and 0x0C: 0x19 of set 1 runs out, then 0x35 and 0x36 of set 0 play, the
// latter under c10EntranceVanish.
template <u8 Next, u32 Animation> void c10EntranceThen() {
    if (!animationEnded())
        return step();
    setSelf8(S10::kAction, Next);
    animationSet0(Animation);
}
void c10EntranceVanish() {
    if (self8(S10::kFrameCue) != 0) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, 0x3E);
    }
    if (!animationEnded())
        return step();
    setSelf8(S10::kAction, 0x10);
    // Returns to the place kept at the start while the palette effect is still on; the cue in
    // c10EntranceReturn takes the effect off.
    setSelf16(S10::kX, self16(S10::kKeptX));
    animationSet1(0x1C);
}
void c10EntranceReturn() {
    if (self8(S10::kFrameCue) != 0) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, 0);
    }
    if (!animationEnded())
        return step();
    setPlayerState(0x00000002);
    animationSet0(0);
}
constexpr Routine kC10EntranceRows[] = {&c10EntranceStart,
                                        &c10EntranceFall,
                                        &c10EntranceLow,
                                        &c10EntranceLand,
                                        &animateThenPlainNeutral,
                                        &c10EntranceThen<0x0C, 0x35>,
                                        &c10EntranceThen<0x0E, 0x36>,
                                        &c10EntranceVanish,
                                        &c10EntranceReturn};
constexpr RoutineTable kC10EntranceTable{kC10EntranceRows, "slot 10 entrance phases"};

// --- computer move tests ---

void c10CpuTestTeleport() {
    // Refuses a negative level, as the human command does. A yes also stores the place to go to: 4
    // with the script flag, otherwise 0, plus 2 for button group B, so flag and group B give 6.
    if (selfLevel() < 0)
        return answerTest(false);
    u8 choice = self8(S10::kScriptFlag) != 0 ? 4 : 0;
    if (c10GroupB())
        choice += 2;
    setSelf8(S10::kTeleportChoice, choice);
    answerTest(true);
}
void c10CpuTestDash() {
    // The variant needs 144, three times the plain form's 48, but its level is not looked at.
    answerTest(c10Variant() ? self16(S10::kGauge) >= 144 : c10Level0Gauge48());
}
void c10CpuTestHopping() {
    answerTest(c10Variant() ? self16(S10::kGauge) >= 144 : c10LevelNot1Gauge48());
}
// Rows follow the move numbers in steps of two, from 0x00 to 0x14. There is none for kC10Rush, so
// the computer must not be given that move without a new row.
constexpr Routine kC10CpuTestRows[] = {
    &cpuTestAlways,        &cpuTestAlways,        &cpuTestLevelNotNegativeNoShot,
    &c10CpuTestTeleport,   &c10CpuTestDash,       &c10CpuTestHopping,
    &cpuTestAlways,        &testLevelNotNegative, &c10CpuTestTeleport,
    &testLevelNotNegative, &cpuTestAlways,
};
constexpr RoutineTable kC10CpuTestTable{kC10CpuTestRows, "slot 10 computer move tests"};

void c10CounterStart(u8 move, u8 opponentFreeze, u8 ownFreeze) {
    setPlayerState(kC10CommandMove);
    setSelf8(S10::kSpecialMoveNumber, move);
    setSelf8(S10::kCrouchPosture, 0);
    // The own hit stop ends at once while the opponent's is set, which gives the counter its head
    // start. Despite its name, ownFreeze goes into the invulnerability timer: 36 against 28 for
    // the air start, 26 against 22 for the ground one.
    setSelf8(S10::kHitStopTimer, 0);
    write8(selfOpponent() + S10::kHitStopTimer, opponentFreeze);
    setSelf8(S10::kInvulnerableTimer, ownFreeze);
    run(&clearCommandStatesC);
    animationSet1(0x19);
}

} // namespace

void c10CommandInput() {
    runCommandChain(kC10Candidates);
}

void c10NormalAttack() {
    if (self8(S10::kStance) != 0) {
        setSelf8(S10::kCrouchPosture, 1);
        return dispatchMovePhase(kC10CrouchTable);
    }
    setSelf8(S10::kCrouchPosture, 0);
    dispatchMovePhase(c10GroupB() ? kC10KickTable : kC10PunchTable);
}

void c10Throw() {
    dispatchMovePhase(self8(S10::kStance) == 0 ? kC10GroundThrowTable : kC10AirThrowTable);
    // Runs after the phase routine, whichever that was, so the opponent is placed by the thrower's
    // updated position and frame.
    run(&positionOpponentAndSetFrame);
}

void c10Pose08() {
    kC10PoseTable.jump(self8(S10::kAction));
}

void c10Pose0E() {
    kC10EntranceTable.jump(self8(S10::kAction));
}

void c10AirAttackStart() {
    setPhase(6);
    setSelf8(S10::kStance, 4);
    setSelf8(S10::kCounterHittable, 1);
    // The strength must be read before the gauge gain and the frame number, both of which use it.
    // A medium kick without direction is 0x12 + 1 + 3 = 0x16.
    run(&readButtonStrength);
    gainGauge(static_cast<s32>(c10Half()));
    u32 frame = (self8(S10::kMoveDirection) != 0 ? 0x18u : 0x12u) + c10Half();
    if (c10GroupB())
        frame += 3;
    c10Frame(frame);
}

void c10CounterStartAir() {
    c10CounterStart(kC10TeleportBehind, 0x1C, 0x24);
}

void c10CounterStartGround() {
    // Level 0 takes the teleport behind the opponent from the ground as well; the other levels
    // take the counter pose. The punch and kick command starts here too.
    if (selfLevel() == 0)
        return c10CounterStartAir();
    c10CounterStart(kC10CounterPose, 0x16, 0x1A);
}

void c10SetupHook() {
    const BoardAddress player = gCpu.A6;
    // Without an object there is no follower, and kFollower keeps its old value. Otherwise the two
    // are linked both ways, the object holding its owner's address and the player the object's,
    // each as a word.
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write8(object + AttachedField::kObjectType, kC10FollowerType);
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    setSelf16(S10::kFollower, wordFromAddress(object));
    write32(object + AttachedField::kPosX, self32(S10::kPosX));
    write32(object + AttachedField::kPosY, self32(S10::kPosY));
    write8(object + kC10FollowerMode, 0xFF);
    write8(object + AttachedField::kFacing, self8(S10::kFacing));
    write8(object + AttachedField::kCoordinateFrame, self8(S10::kCoordinateFrame));
    write16(object + AttachedField::kPaletteMode, self16(S10::kPaletteMode));
    write8(object + AttachedField::kObjectSubtype, self8(S10::kCharacterSlot));
}

void c10CpuMoveTest() {
    dispatchMove(kC10CpuTestTable);
}

} // namespace board

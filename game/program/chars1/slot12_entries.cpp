/*
 * Runs character 12's side of a match: reading commands, normal attacks, throws, win poses, the
 * entrance, counters and the checks the computer makes before a move. The public routines at the
 * end are called by the shared player code, and most pick a phase table and jump to the row for
 * the current phase. Phases count in twos, so phase 4 is the third row, and a handler moves on by
 * advancing or setting the phase. State lives in the player record, read through the self
 * accessors, while shared routines take and return values in the gCpu registers and flags.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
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
using S12 = Slot12Field;
using D12 = Slot12Data;

namespace {

// These are whole state values: setPlayerState replaces the full long, so nothing of the previous
// state is meant to survive a move's start.
constexpr u32 kC12CommandMove = 0x000E0002;
constexpr u32 kC12UncancellableMove = 0x00100002;
constexpr u8 kC12PropType = 58;
constexpr u8 kC12RoundOverProp = 7;

// The stored gauge is compared as an unsigned word, and an exact match passes: 48 is enough for a
// cost of 48.
bool c12GaugeAtLeast(u16 amount) {
    return self16(S12::kGauge) >= amount;
}
bool c12GroupB() {
    return self8(S12::kButtonGroup) != 0;
}
// Strengths 0, 2 and 4 become 0, 1 and 2, which serve both as attack frame offsets and as the
// gauge gained.
u32 c12Half() {
    return strength() / 2u;
}
// Masked to one bit so that it can't run past the two-word entrance tables.
u32 c12Side() {
    return self8(S12::kSideIndex) & 1;
}
u8 c12RivalSlot() {
    return read8(selfOpponent() + S12::kCharacterSlot);
}

// --- command input ---

bool c12PairAllowed() {
    return self8(S12::kPairCountdown) == 0 && !(airborne() && self8(S12::kGaugeModeActive) != 0);
}
// In the air the state test alone decides. On the ground the gauge level test runs only after the
// state test has passed, so its answer is the last one given.
void c12PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
// In the air the facing is left as it is. The strength is chosen last, when the state and move
// number are already set.
void c12PairStart() {
    setPlayerState(kC12UncancellableMove);
    setSelf8(S12::kSpecialMoveNumber, kC12GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
bool c12Level0Gauge48NoShot() {
    return selfLevel() == 0 && c12GaugeAtLeast(48) && self8(S12::kProjectileCount) == 0;
}
bool c12Level0Gauge48() {
    return selfLevel() == 0 && c12GaugeAtLeast(48);
}
// Unlike its neighbours this refuses level 1 alone, so level 0, higher levels and negative ones
// pass if the gauge holds 48.
bool c12LevelNot1Gauge48() {
    return selfLevel() != 1 && c12GaugeAtLeast(48);
}
bool c12Level0GaugeFull() {
    return selfLevel() == 0 && c12GaugeAtLeast(144);
}
// Normally one shot may be alive at a time. With the gauge mode active a second is let through,
// but with two alive the command is refused.
bool c12ShotAllowed() {
    const u8 alive = self8(S12::kProjectileCount);
    return alive == 0 || (self8(S12::kGaugeModeActive) != 0 && alive < 2);
}
// State, move and strength rule are template arguments, so each use is a separate plain function
// whose address fits in the candidate table.
template <u32 State, u8 Move, Routine Strength> void c12Command() {
    startCommandMove(State, Move, true);
    run(Strength);
}
// Command 56: in the air (at a level not negative) move 0x1A without turning, on the ground move 6.
void c12Command56Admission() {
    if (!airborne())
        return run(&checkState0204Entry);
    if (selfLevel() < 0) {
        // An admission routine gives its answer in flagResult, so returning without clearing it
        // would leave an earlier test's result standing.
        gCpu.flagResult = 0;
        return;
    }
    run(&isPlayerState0606);
}
void c12Command56Start() {
    setPlayerState(kC12CommandMove);
    // Set before the air and ground paths split, so both versions of the move can be counter-hit.
    setSelf8(S12::kCounterHittable, 1);
    if (airborne()) {
        setSelf8(S12::kSpecialMoveNumber, kC12AirMove);
    } else {
        setSelf8(S12::kSpecialMoveNumber, kC12GroundMove);
        faceOpponent();
    }
    run(&readStrengthGroup7000);
}
void c12PoweredModeStart() {
    setPlayerState(0x04100002);
    setSelf8(S12::kSpecialMoveNumber, kC12PoweredMode);
    faceOpponent();
    // Both strengths are fixed at 4 here, so the buttons used for the command don't affect the
    // move.
    setSelf8(S12::kStrength, 4);
    setSelf8(S12::kPaidStrength, 4);
    setSelf32(S12::kMoveLong84, 0);
}
void c12GaugeMove18Start() {
    setPlayerState(kC12UncancellableMove);
    setSelf8(S12::kSpecialMoveNumber, kC12GaugeMove18);
    setSelf8(S12::kStrength, 0);
    setSelf8(S12::kPaidStrength, 0);
    faceOpponent();
}
// Two commands start the same move and differ in the state long alone, which is why the state is
// the template argument.
template <u32 State> void c12HopSeriesStart() {
    setPlayerState(State);
    setSelf8(S12::kSpecialMoveNumber, kC12HopSeries);
    faceOpponent();
}
// Button 15: on the ground the pose; in the air, only while not moving down, the air pose.
void c12Button15Admission() {
    if (!airborne())
        return run(&checkState0204Entry);
    // The speed is read as signed, with positive meaning up. Zero, the top of the jump, still
    // passes.
    if (static_cast<s16>(self16(S12::kVertSpeed)) < 0) {
        gCpu.flagResult = 0;
        return;
    }
    run(&isPlayerState0606);
}
void c12Button15Start() {
    setPlayerState(kC12CommandMove);
    if (airborne())
        return setSelf8(S12::kSpecialMoveNumber, kC12AirPose);
    setSelf8(S12::kSpecialMoveNumber, kC12Pose);
    faceOpponent();
}

// Each row holds an input test, the field with its progress (0 for plain button tests), an
// optional condition, a state admission and a start routine. A null condition means there is
// nothing more to ask. The counter's row names the air version, which itself turns to the ground
// version when the level isn't 0.
constexpr CommandCandidate kC12Candidates[] = {
    {&testPairWithGauge, 0, &c12PairAllowed, &c12PairAdmission, &c12PairStart},
    {&checkCommand35, S12::kStep35, &c12Level0Gauge48NoShot, &checkGaugeLevelMove,
     &c12Command<kC12UncancellableMove, kC12GaugeShot, &chooseStrengthByLevel>},
    {&checkCommand39, S12::kStep39, &c12Level0Gauge48, &checkGaugeLevelMove,
     &c12Command<kC12UncancellableMove, kC12GaugeMove0C, &chooseStrengthByLevel7000>},
    {&checkCommand36, S12::kStep36, &c12LevelNot1Gauge48, &checkGaugeLevelMove,
     &c12Command<kC12UncancellableMove, kC12GaugeMove16, &chooseStrengthByLevel7000>},
    {&checkCommand55, S12::kStep55, nullptr, &checkState0204Entry,
     &c12Command<kC12CommandMove, kC12LeapingAttack, &readStrengthGroup0700>},
    {&checkCommand61, S12::kStep61, &c12ShotAllowed, &checkState0204Entry,
     &c12Command<kC12CommandMove, kC12Projectile, &readStrengthGroup0700>},
    {&checkCommand56, S12::kStep56, nullptr, &c12Command56Admission, &c12Command56Start},
    {&testPunchKickSameStrength, S12::kStepPunchKick, nullptr, &checkGaugeMove, &c12CounterStartAir},
    {&checkCommand26, S12::kStep26, &c12Level0GaugeFull, &checkGaugeLevelMove, &c12PoweredModeStart},
    {&checkCommand27, S12::kStep27, &c12Level0Gauge48, &checkGaugeLevelMove, &c12GaugeMove18Start},
    {&checkCommand29, S12::kStep29, nullptr, &checkState0204Entry, &c12HopSeriesStart<kC12CommandMove>},
    {&checkCommand28, S12::kStep28, nullptr, &checkState0204Entry, &c12HopSeriesStart<0x060E0002>},
    {&testButton15, 0, nullptr, &c12Button15Admission, &c12Button15Start},
};

// --- normal attacks ---

void c12StartNormal(u32 attack) {
    // The phase moves on first, so the next call lands in the recovery row and the attack isn't
    // started or counted twice. The kick start may still override this phase afterwards.
    advancePhase();
    faceOpponent();
    setSelf8(S12::kCounterHittable, 1);
    c12CountAttack();
    run(&endHold);
    gainGauge(static_cast<s32>(c12Half()));
    attackFrame(attack);
}
// With strength 4 the first button group gives frame 12 + 2 = 14 and the second 15 + 2 = 17.
void c12CrouchStart() {
    c12StartNormal((c12GroupB() ? 15u : 12u) + c12Half());
}
// Strength is used without halving, so the frames are 0, 2 and 4, and the kicks follow at 6, 8 and
// 10.
void c12PunchStart() {
    c12StartNormal(strength());
}
void c12KickStart() {
    c12StartNormal(6u + strength());
    // Phase 4 is the third row, the stepping kick. This must come after c12StartNormal, which has
    // already advanced the phase to the ordinary recovery.
    if (strength() == 4)
        setPhase(4);
}
void c12HeavyKickStep() {
    if (animationEnded())
        return returnToNeutral();
    if (self8(S12::kFrameCue) != 0) {
        // Clearing the cue uses it up, so one cue gives one advance of 8 pixels even if its step
        // lasts several frames.
        setSelf8(S12::kFrameCue, 0);
        moveXByFacing(fixed(8.0));
    }
    step();
}
constexpr Routine kC12CrouchRows[] = {&c12CrouchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC12CrouchTable{kC12CrouchRows, "slot 12 crouching phases"};
constexpr Routine kC12PunchRows[] = {&c12PunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC12PunchTable{kC12PunchRows, "slot 12 standing A phases"};
constexpr Routine kC12KickRows[] = {&c12KickStart, &normalAttackRecoveryEntry, &c12HeavyKickStep};
constexpr RoutineTable kC12KickTable{kC12KickRows, "slot 12 standing B phases"};

// --- throws ---

void c12ConnectFacing() {
    if (selfIsCpu()) {
        run(&faceScreenCentre);
        // The routine reports its answer through the sign of flagCarry, so it has to be read right
        // after the call.
        if (static_cast<s32>(gCpu.flagCarry) < 0)
            setSelf8(S12::kFacing, self8(S12::kFacing) + 1);
        return;
    }
    // The low two bits of the turn input pick the facing: bit 1 gives 1, bit 0 alone gives 0. With
    // both held bit 1 wins, and with neither the facing stays.
    const u8 d = self16(S12::kThrowTurnInput) & 3;
    if (d != 0)
        setSelf8(S12::kFacing, (d & 2) != 0 ? 1 : 0);
}
void c12ThrowStart() {
    advancePhase();
    c12CountAttack();
    faceOpponent();
    gainGauge(1);
    animationSet1(24);
}
// Nothing is tested until the reach animation has ended. A refused throw goes to phase 4 and plays
// out its miss; an allowed one skips to phase 6, the impact row, and the facing is settled before
// the hold starts.
void c12ThrowGrip() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, kC12GroundThrow)) {
        advancePhase();
        return animationSet1(25);
    }
    setPhase(6);
    c12ConnectFacing();
    animationSet1(0);
}
void c12ThrowImpact() {
    if (self8(S12::kFrameWord) != 0) {
        // Leaving the phase at once keeps the throw from being applied again while the same event
        // is still showing.
        advancePhase();
        gCpu.D0 = kC12GroundThrow;
        run(&applyThrowImpact);
    }
    step();
}
// By phase: 0 reach, 2 grip, 4 miss, 6 impact, 8 end. The setPhase(6) in the grip depends on this
// order.
constexpr Routine kC12GroundThrowRows[] = {&c12ThrowStart, &c12ThrowGrip, &endAnimationToNeutral,
                                           &c12ThrowImpact, &endTurnToNeutral};
constexpr RoutineTable kC12GroundThrowTable{kC12GroundThrowRows, "slot 12 ground throw phases"};

// Reach is tested on the very first call, unlike the ground throw. The phase is advanced to the
// falling miss beforehand, and success overrides it with 4, the impact row.
void c12AirThrowReach() {
    advancePhase();
    gainGauge(1);
    if (askWithD0(&testAttackReach, kC12AirThrow)) {
        setPhase(4);
        return animationSet1(38);
    }
    animationSet1(34);
}
void c12AirThrowImpact() {
    if (self8(S12::kFrameWord) != 0) {
        advancePhase();
        gCpu.D0 = kC12AirThrow;
        run(&applyThrowImpact);
    }
    step();
}
// A zero flagCarry means the floor hasn't been reached yet. On landing the facing is flipped
// before the return to neutral.
void c12AirThrowLanding() {
    run(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0)
        return step();
    setSelf8(S12::kFacing, self8(S12::kFacing) ^ 1);
    returnToNeutral();
}
constexpr Routine kC12AirThrowRows[] = {&c12AirThrowReach, &fallToNeutral, &c12AirThrowImpact,
                                        &c12AirThrowLanding};
constexpr RoutineTable kC12AirThrowTable{kC12AirThrowRows, "slot 12 air throw phases"};

// --- the poses ---

void c12PoseChoose() {
    advancePosePhase();
    setSelf8(S12::kScriptTimer, 60);
    const u8 kept = self8(S12::kPoseChoice);
    // A stored choice of 2 or more settles the pose without a draw. Choice 4 gives index 1 and
    // animation 36.
    if (kept >= 2)
        return animationSet0(
            35u + tableByte(D12::kPoseByChoice, kC12PoseByChoiceCount, (kept - 2u) / 2u, "c12PoseByChoice"));
    if (c12RivalSlot() == kC12RivalA || c12RivalSlot() == kC12RivalB) {
        // Against either rival a game that isn't versus shows animation 38 each time; a versus
        // game draws from the rival table.
        if (byteAt(WorkRamGlobals::kVersus) == 0)
            return animationSet0(38);
        run(&nextRandom);
        return animationSet0(
            35u + tableByte(D12::kPoseVersusRival, kC12PoseDrawCount, gCpu.D0 & 31, "c12PoseVersusRival"));
    }
    run(&nextRandom);
    // With vitality of 144 or more, one value in 64 of the low six bits gives animation 37. The
    // same random number then serves the table draw, so a low six-bit value of 32 becomes index 0.
    if (self16(S12::kVitality) >= 144 && (gCpu.D0 & 63) == 0)
        return animationSet0(37);
    const u32 r = gCpu.D0 & 31;
    // Vitality 127 uses the low table, 128 the high one.
    if (self16(S12::kVitality) < 128)
        return animationSet0(35u +
                             tableByte(D12::kPoseLowVitality, kC12PoseDrawCount, r, "c12PoseLowVitality"));
    animationSet0(35u + tableByte(D12::kPoseHighVitality, kC12PoseDrawCount, r, "c12PoseHighVitality"));
}
constexpr Routine kC12PoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c12PoseChoose,
                                    &tickTimer3BAndAnimate};
constexpr RoutineTable kC12PoseTable{kC12PoseRows, "slot 12 win pose phases"};

// The round-over pose: its prop on cue B, the side's done bit once its time is up.
void c12RoundOverHold() {
    if (self8(S12::kFrameCue) != 0) {
        // The cue is cleared first, so one cue makes one prop. If no effect object is free the
        // prop is skipped and the pose carries on.
        setSelf8(S12::kFrameCue, 0);
        const BoardAddress player = gCpu.A6;
        if (ask(&takeEffectObject)) {
            const BoardAddress e = gCpu.A4;
            write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
            write8(e + EffectField::kObjectType, kC12PropType);
            write8(e + EffectField::kObjectSubtype, kC12RoundOverProp);
            write16(e + EffectField::kOwner, wordFromAddress(player));
        }
    }
    // The done routine runs once, on the call where the timer goes from 1 to 0. After that the
    // timer stays at 0 and the pose just keeps animating.
    if (self8(S12::kScriptTimer) != 0) {
        setSelf8(S12::kScriptTimer, self8(S12::kScriptTimer) - 1);
        if (self8(S12::kScriptTimer) == 0)
            run(&setPresentationDone);
    }
    step();
}
constexpr Routine kC12Pose0ARows[] = {&startPoseFacingOpponent, &waitForTimer11C, &advanceRoundOverPose120,
                                      &c12RoundOverHold};
constexpr RoutineTable kC12Pose0ATable{kC12Pose0ARows, "slot 12 round-over pose phases"};

// --- the entrance ---

u16 c12ScrollX() {
    run(&getObjectFrameBlock);
    return read16(gCpu.A3 + ScrollLayerField::kShownX);
}
// The sum of scroll and side word is cut to 16 bits by the callers, so negative offsets stored as
// words come out right.
u16 c12SideWord(u32 table, const char* name) {
    return tableWord(table, 2, c12Side(), name);
}
void c12EntranceAStart() {
    setPhase(4);
    // The real position has to be saved before the next line overwrites it, since the walk ends
    // there.
    setSelf32(S12::kKeptX, self32(S12::kPosX));
    setSelf16(S12::kX, static_cast<u16>(c12ScrollX() + c12SideWord(D12::kEntranceX, "c12EntranceX")));
    setSelf32(S12::kVelX, fixed(8.0));
    setSelf32(S12::kAccelX, 0);
    animationSet0(34);
}
void c12EntranceBStart() {
    // Phase 10 is the sixth row, where the character waits for the opponent to arrive.
    setPhase(10);
    setSelf8(S12::kAirborne, 1);
    setSelf16(S12::kX,
              static_cast<u16>(c12ScrollX() + c12SideWord(D12::kEntranceBStartX, "c12EntranceBStartX")));
    setSelf16(S12::kY, static_cast<u16>(self16(S12::kY) + 0x40));
    animationSet0(34);
}
void c12EntranceStart() {
    // Comparing the two flags for inequality is true when exactly one side is played by the
    // computer. Two humans or two computers get the walking entrance, as does a match against the
    // second rival.
    const bool oneCpu = selfIsCpu() != (read8(selfOpponent() + S12::kCpuControlled) != 0);
    if (c12RivalSlot() != kC12RivalB && oneCpu)
        return c12EntranceBStart();
    c12EntranceAStart();
}
void c12EntranceWalk() {
    run(&moveForwardX);
    // The gap is the distance still to go, negated when facing 0 so that it is positive on both
    // sides. With a target of 300 and X at 296, facing 1, the gap is 4; the next 8-pixel move
    // makes it -4 and ends the walk.
    s16 gap = static_cast<s16>(self16(S12::kKeptXWord) - self16(S12::kX));
    if (self8(S12::kFacing) == 0)
        gap = static_cast<s16>(-gap);
    if (gap >= 0)
        return step();
    advancePhase();
    setSelf8(S12::kEntranceTimer, 72);
    // Restores the saved position in full, which removes the overshoot.
    setSelf32(S12::kPosX, self32(S12::kKeptX));
    animationSet0(c12RivalSlot() == kC12RivalA ? 54 : 35);
}
// The timer starts at 72, so the 72nd call reaches 0 and hands the player over to the state long
// 2.
void c12EntranceWait() {
    step();
    const u8 left = static_cast<u8>(self8(S12::kEntranceTimer) - 1);
    setSelf8(S12::kEntranceTimer, left);
    if (left != 0)
        return;
    setPlayerState(0x00000002);
    animationSet0(0);
}
// Until the opponent has arrived this returns without stepping, so the animation is held still.
void c12EntranceAwait() {
    if (read8(selfOpponent() + S12::kArrived) == 0)
        return;
    advancePhase();
    setSelf16(S12::kX,
              static_cast<u16>(c12ScrollX() + c12SideWord(D12::kEntranceBJumpX, "c12EntranceBJumpX")));
    setSelf32(S12::kVelX, fixed(3.0));
    setSelf32(S12::kAccelX, 0);
    setSelf32(S12::kVelY, fixed(-0.125));
    setSelf32(S12::kAccelY, fixed(-0.125));
}
// Y grows upward here. The position takes the current speed before the speed changes: the first
// call drops 0.125, the second 0.25, the third 0.375.
void c12EntranceDrop() {
    run(&moveForwardX);
    setSelf32(S12::kPosY, self32(S12::kPosY) + self32(S12::kVelY));
    setSelf32(S12::kVelY, self32(S12::kVelY) + self32(S12::kAccelY));
    if (static_cast<s16>(self16(S12::kY)) > static_cast<s16>(self16(S12::kFloorY)))
        return step();
    advancePhase();
    // Any overshoot below the floor is undone by setting Y to the floor exactly, and the airborne
    // flag is cleared in the same call.
    setSelf16(S12::kY, self16(S12::kFloorY));
    setSelf16(S12::kPosX, 0);
    setSelf16(S12::kPosY, 0);
    setSelf8(S12::kAirborne, 0);
    setSelf16(S12::kX,
              static_cast<u16>(c12ScrollX() + c12SideWord(D12::kEntranceBLandX, "c12EntranceBLandX")));
    animationSet1(3);
}
// Waits for the opponent's vertical speed to become positive, that is, for the opponent to move
// up, and keeps animating meanwhile.
void c12EntranceWatch() {
    if (static_cast<s16>(read16(selfOpponent() + S12::kVertSpeed)) > 0)
        advancePhase();
    step();
}
void c12EntranceHit() {
    advancePhase();
    run(&spawnEffect9);
    setSelf8(S12::kEntranceHit, 0xFF);
    // The stay is timed by this counter and not by the reaction animation, which is shorter.
    setSelf8(S12::kScriptTimer, 120);
    gCpu.D0 = 26;
    run(&startPlayerAnimationSet2);
}
void c12EntranceRecover() {
    const u8 left = static_cast<u8>(self8(S12::kScriptTimer) - 1);
    setSelf8(S12::kScriptTimer, left);
    // The test is signed, so the count runs through 0: starting from 120, the first 120 calls step
    // and the 121st ends the entrance.
    if (static_cast<s8>(left) >= 0)
        return step();
    setPlayerState(0x00000002);
    run(&requestSideSound241);
    setSelf8(S12::kEntranceHit, 0);
    setSelf8(S12::kEntranceHitB, 0);
    animationSet0(0);
}
// Row order is fixed by the phase numbers set elsewhere: phase 4 must be the walk and phase 10 the
// wait for the opponent. The start row calls the chosen entrance directly.
constexpr Routine kC12EntranceRows[] = {
    &c12EntranceStart, &c12EntranceAStart, &c12EntranceWalk,  &c12EntranceWait, &c12EntranceBStart,
    &c12EntranceAwait, &c12EntranceDrop,   &c12EntranceWatch, &c12EntranceHit,  &c12EntranceRecover};
constexpr RoutineTable kC12EntranceTable{kC12EntranceRows, "slot 12 entrance phases"};

// --- computer move tests ---

constexpr Routine kC12CpuTestRows[kC12MoveCount] = {
    &cpuTestAlways, &testFlag238Clear,     &cpuTestAlways, &cpuTestAlways, &cpuTestLevel0Gauge48NoShot,
    &testGauge48,   &cpuTestLevel0Gauge48, &cpuTestAlways, &cpuTestAlways, &cpuTestAlways,
    &cpuTestAlways, &testGauge48,          &cpuTestAlways, &cpuTestAlways, &returnZero,
};
// Rows follow the move number halved. Move 0x0C is row 6 and asks for level 0 and a gauge of 48,
// as its command does; move 0x1C is row 14, which answers zero, so the computer doesn't pick it.
constexpr RoutineTable kC12CpuTestTable{kC12CpuTestRows, "slot 12 computer move tests"};

// --- counters ---

void c12CounterStart(u8 move, u8 ownFreeze, u8 opponentFreeze, u32 animation) {
    setPlayerState(kC12CommandMove);
    setSelf8(S12::kSpecialMoveNumber, move);
    setSelf8(S12::kCounterHittable, 1);
    setSelf8(S12::kCrouchPosture, 0);
    // This side's own hit stop is dropped so the counter can start at once, while the opponent is
    // frozen below.
    setSelf8(S12::kHitStopTimer, 0);
    faceOpponent();
    setSelf8(S12::kInvulnerableTimer, ownFreeze);
    write8(selfOpponent() + S12::kHitStopTimer, opponentFreeze);
    animationSet1(animation);
}

} // namespace

// Counts attacks up to a target and raises the charge flag on the one that reaches it. The first
// target is kC12FirstCount; after that kCountLevel stays 1 and each further round uses
// kC12LaterCount. The flag is cleared on entry, so it lasts until the next counted attack.
void c12CountAttack() {
    setSelf8(S12::kAttackCount, self8(S12::kAttackCount) + 1);
    setSelf8(S12::kChargeFlag, 0);
    const u8 target = self8(S12::kCountLevel) != 0 ? kC12LaterCount : kC12FirstCount;
    if (self8(S12::kAttackCount) != target)
        return;
    setSelf8(S12::kAttackCount, 0);
    setSelf8(S12::kCountLevel, 1);
    setSelf8(S12::kChargeFlag, 1);
}

void c12CommandInput() {
    runCommandChain(kC12Candidates);
}

void c12NormalAttack() {
    // Any nonzero stance goes to the crouching rows, which serve both button groups and split them
    // by frame. Standing, each group has its own table.
    if (self8(S12::kStance) != 0) {
        setSelf8(S12::kCrouchPosture, 1);
        return dispatchMovePhase(kC12CrouchTable);
    }
    setSelf8(S12::kCrouchPosture, 0);
    dispatchMovePhase(c12GroupB() ? kC12KickTable : kC12PunchTable);
}

void c12Throw() {
    // Stance 4 selects the air throw. The opponent is placed after the phase has run, so it
    // follows the thrower's latest position and frame.
    dispatchMovePhase(self8(S12::kStance) == 4 ? kC12AirThrowTable : kC12GroundThrowTable);
    run(&positionOpponentAndSetFrame);
}

void c12CpuThrow() {
    c12Throw();
}

void c12Pose08() {
    kC12PoseTable.jump(self8(S12::kAction));
}

void c12Pose0A() {
    kC12Pose0ATable.jump(self8(S12::kAction));
}

void c12Pose0E() {
    dispatchMovePhase(kC12EntranceTable);
}

void c12AirAttackStart() {
    setPhase(6);
    c12CountAttack();
    setSelf8(S12::kCounterHittable, 1);
    // The strength must be read before the gauge gain and the frame, which are both worked out
    // from it.
    run(&readButtonStrength);
    gainGauge(static_cast<s32>(c12Half()));
    // A straight jump starts at frame 0x12 and a directional one at 0x18. Straight up with
    // strength 2 in the second group gives 18 + 1 + 3 = 22.
    u32 frame = (self8(S12::kMoveDirection) != 0 ? 0x18u : 0x12u) + c12Half();
    if (c12GroupB())
        frame += 3;
    attackFrame(frame);
}

void c12CounterStartAir() {
    // Only level 0 gets the air counter; any other level falls through to the ground one,
    // whichever call point was used.
    if (selfLevel() != 0)
        return c12CounterStartGround();
    // The invulnerable time is 24 frames against 20 of freeze for the opponent. The ground counter
    // uses 27 and 23, so both outlast the freeze by four.
    c12CounterStart(kC12AirCounter, 0x18, 0x14, 1);
}

void c12CounterStartGround() {
    c12CounterStart(kC12GroundCounter, 0x1B, 0x17, 2);
}

void c12SetupHook() {
    const BoardAddress player = gCpu.A6;
    // The object is optional: without a free one the attack counters below are still reset. When
    // there is one, it and the player hold each other's 16-bit address.
    if (ask(&takeAttachedObject)) {
        const BoardAddress object = gCpu.A4;
        write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
        write8(object + AttachedField::kObjectType, 12);
        write16(object + AttachedField::kOwner, wordFromAddress(player));
        write16(object + AttachedField::kPaletteMode, self16(S12::kPaletteMode));
        write8(object + AttachedField::kCoordinateFrame, self8(S12::kCoordinateFrame));
        setSelf16(S12::kFollower, wordFromAddress(object));
    }
    // Start each round with no charge and with the first, not the later, target for the attack
    // count.
    setSelf8(S12::kChargeFlag, 0);
    setSelf8(S12::kAttackCount, 0);
    setSelf8(S12::kCountLevel, 0);
}

void c12CpuMoveTest() {
    dispatchMove(kC12CpuTestTable);
}

} // namespace board

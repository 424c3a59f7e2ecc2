/*
 * Runs slot 11's command input, normal attacks, throws, win pose, entrance, counters and computer
 * move tests, as entries of the character's routine rows. Most are phase machines: a table is
 * indexed by a phase that counts in twos, and the handler sets the next phase together with the
 * animation whose cue or end that phase waits for. State lives in the player record that gCpu.A6
 * points to, and some of its fields share storage under different names. Command input only starts
 * a move by writing state, move number and strength. Called routines take arguments and answer
 * through gCpu's registers and flags.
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
#include "game/program/chars1/slot11_character.h"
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
using S11 = Slot11Field;
using D11 = Slot11Data;

namespace {

constexpr u32 kC11CommandMove = 0x000E0002;
// The state for the moves that need gauge: the leap, dash, shot, charge and mode activation. The
// other command moves and the counters use kC11CommandMove.
constexpr u32 kC11UncancellableMove = 0x00100002;
// As a signed byte this is -1, so it is one of the negative levels.
constexpr u8 kC11LevelNone = 0xFF;
constexpr u8 kC11EntranceGlow = 42; // the palette effect of the entrance's glowing parts

bool c11GaugeAtLeast48() {
    return self16(S11::kGauge) >= 48;
}
bool c11SideOne() {
    return self8(S11::kSideIndex) != 0;
}
bool c11GroupB() {
    return self8(S11::kButtonGroup) != 0;
}
// Turns strength 0, 2 or 4 into index 0, 1 or 2 for the three-entry tables.
u32 c11Half() {
    return strength() / 2u;
}

// --- command input ---

bool c11PairAllowed() {
    // On the ground the pair is still accepted while the gauge mode runs; in the air a running
    // mode refuses it.
    return self8(S11::kPairCountdown) == 0 && !(airborne() && self8(S11::kGaugeModeActive) != 0);
}
void c11PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    // The gauge check runs only after the state test has agreed. If that test refuses, its answer
    // is the last one given and stands as the result.
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c11PairStart() {
    // Activation in the air keeps the facing the jump had.
    setPlayerState(kC11UncancellableMove);
    setSelf8(S11::kSpecialMoveNumber, kC11GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
bool c11LevelNot1Gauge48() {
    // Open to level 0 and to negative levels, unlike c11Level0Gauge48.
    return selfLevel() != 1 && c11GaugeAtLeast48();
}
bool c11Level0Gauge48() {
    return selfLevel() == 0 && c11GaugeAtLeast48();
}
bool c11Level0Gauge48NoShot() {
    // Stricter than c11ShotAllowed: one live projectile blocks this shot even in the gauge mode.
    return c11Level0Gauge48() && self8(S11::kProjectileCount) == 0;
}
// One shot at a time, two in the gauge mode.
bool c11ShotAllowed() {
    // With one shot alive the gauge mode allows another, and with two alive it refuses; outside
    // the mode one is enough to refuse.
    const u8 alive = self8(S11::kProjectileCount);
    return alive == 0 || (self8(S11::kGaugeModeActive) != 0 && alive < 2);
}
// The template arguments make a plain function for a candidate row out of a state, a move and a
// strength reader. A null reader leaves the strength as startCommandMove left it.
template <u32 State, u8 Move, bool Attacking, Routine Strength> void c11Command() {
    startCommandMove(State, Move, Attacking);
    if (Strength != nullptr)
        run(Strength);
}
void c11GaugeShotCommand() {
    // Written out instead of using c11Command because the hit-stop timer is also cleared before
    // the strength is chosen.
    startCommandMove(kC11UncancellableMove, kC11GaugeProjectile, true);
    setSelf8(S11::kHitStopTimer, 0);
    run(&chooseStrengthByLevel);
}
// Command 55 starts the rising attack, at a negative level its other version.
void c11RisingCommand() {
    startCommandMove(kC11CommandMove, selfLevel() < 0 ? kC11RisingVariant : kC11RisingAttack, true);
    run(&readStrengthGroup0700);
}
// The leap reads command 47 at a negative level and command 54 otherwise, on one step state.
void c11LeapCommandTest() {
    if (selfLevel() < 0)
        return checkCommand47();
    checkCommand54();
}
bool c11PoseAllowed() {
    return self8(S11::kGaugeModeActive) != 0 || self8(S11::kSetupPermission) != 0;
}

// A row holds the input test, the offset of its step state, an optional condition, the admission
// test and the start routine. A null condition adds no demand of its own. Commands 47 and 54 share
// one step state, so progress on one carries over if the level changes sign midway.
constexpr CommandCandidate kC11Candidates[] = {
    {&testPairWithGauge, 0, &c11PairAllowed, &c11PairAdmission, &c11PairStart},
    {&checkCommand39, S11::kStep39, &c11LevelNot1Gauge48, &checkGaugeLevelMove,
     &c11Command<kC11UncancellableMove, kC11GaugeLeap, true, &chooseStrengthByLevel7000>},
    {&checkCommand35, S11::kStep35, &c11Level0Gauge48NoShot, &checkGaugeLevelMove, &c11GaugeShotCommand},
    {&checkCommand36, S11::kStep36, &c11Level0Gauge48, &checkGaugeLevelMove,
     &c11Command<kC11UncancellableMove, kC11GaugeDash, true, &chooseStrengthByLevel7000>},
    {&checkCommand55, S11::kStep55, nullptr, &checkState0204Entry, &c11RisingCommand},
    {&c11LeapCommandTest, S11::kStep47, nullptr, &checkState0204Entry,
     &c11Command<kC11CommandMove, kC11LeapingAttack, true, &readStrengthGroup7000>},
    {&checkCommand61, S11::kStep61, &c11ShotAllowed, &checkState0204Entry,
     &c11Command<kC11CommandMove, kC11Projectile, true, &readStrengthGroup0700>},
    {&checkCommand60, S11::kStep60, &c11ShotAllowed, &checkState0204Entry,
     &c11Command<kC11CommandMove, kC11CrouchedProjectile, true, &readStrengthGroup7000>},
    {&testPunchKickSameStrength, S11::kStepPunchKick, nullptr, &checkGaugeMove, &c11CounterStartB},
    {&checkCommand29, S11::kStep29, &c11Level0Gauge48, &checkGaugeLevelMove,
     &c11Command<kC11UncancellableMove, kC11Charge, false, nullptr>},
    {&testButton15, 0, &c11PoseAllowed, &checkState0204Entry,
     &c11Command<kC11CommandMove, kC11Pose, true, nullptr>},
};

// --- normal attacks ---

void c11StartNormal() {
    // The phase advances first, so this start runs once and the recovery row takes over on the
    // next frame. The gauge gain is 0, 1 or 2 by strength.
    advancePhase();
    faceOpponent();
    setSelf8(S11::kCounterHittable, 1);
    run(&endHold);
    gainGauge(static_cast<s32>(c11Half()));
}
// 1 for the far attack: by the reach, or for a human at level 1 close while direction bit 0 is set.
u32 c11Far(u32 reach, const char* name) {
    // For a human at level 1 the distance plays no part. All others go by the table: a strength 4
    // punch has reach 80, so distance 80 is close and 81 is far.
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(S11::kStartDirection) & 1) != 0 ? 0 : 1;
    return self16(S11::kOpponentBoxDistance) > tableWord(reach, 3, c11Half(), name) ? 1 : 0;
}
void c11PunchStart() {
    c11StartNormal();
    // Punches use frames 0 to 5, close before far: strength 2 at a distance gives 2 + 1 = 3.
    attackFrame(strength() + c11Far(D11::kReachA, "c11ReachA"));
}
void c11KickStart() {
    c11StartNormal();
    // Kicks start at frame 6, so a far strength 4 kick is 6 + 4 + 1 = 11. Strength 2 does not come
    // here, since c11NormalAttack gives it a table of its own.
    attackFrame(6u + strength() + c11Far(D11::kReachB, "c11ReachB"));
}
// One frame serves both distances, so no reach is read, and unlike c11StartNormal this does not
// call endHold.
void c11MediumKickStart() {
    advancePhase();
    faceOpponent();
    setSelf8(S11::kCounterHittable, 1);
    gainGauge(1);
    attackFrame(8);
}
// While the cue is up a human at a level other than 0xFF chains with the medium kick.
void c11ChainKick() {
    // The phase holds while the cue is up, so the press counts on any of those frames. Once the
    // cue has dropped the phase moves on and a later press no longer chains. Without a chain the
    // recovery entry runs on the same frame either way.
    if (self8(S11::kFrameCue) != 0) {
        if (!selfIsCpu() && self8(S11::kGaugeLevel) != kC11LevelNone &&
            (self8(S11::kPressedHigh) & 0x20) != 0) {
            advancePhase();
            return animationSet1(31);
        }
    } else {
        advancePhase();
    }
    run(&normalAttackRecoveryEntry);
}
// Rows are picked by phase / 2, so phase 0 is the start and phase 2 the recovery.
constexpr Routine kC11CrouchRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kC11CrouchTable{kC11CrouchRows, "slot 11 crouching phases"};
constexpr Routine kC11PunchRows[] = {&c11PunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC11PunchTable{kC11PunchRows, "slot 11 standing punch phases"};
constexpr Routine kC11KickRows[] = {&c11KickStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC11KickTable{kC11KickRows, "slot 11 standing kick phases"};
constexpr Routine kC11MediumKickRows[] = {&c11MediumKickStart, &c11ChainKick, &normalAttackRecoveryEntry};
constexpr RoutineTable kC11MediumKickTable{kC11MediumKickRows, "slot 11 medium kick phases"};

// --- throws ---

// The computer by its place on the screen; a human holding a side: facing 0, then 1 unless bit 1
// of the side held is set; holding none keeps the facing.
void c11ConnectFacing() {
    if (selfIsCpu()) {
        run(&getObjectFrameAndRowScroll);
        // The routine just run leaves the layer's block in A3. With a shown x of 100 the middle is
        // 292: a player at 293 gets facing 1, one at 292 gets 0.
        const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
        setSelf8(S11::kFacing, self16(S11::kX) > middle ? 1 : 0);
        return;
    }
    const u8 d = self16(S11::kThrowTurnInput) & 3;
    if (d == 0)
        return;
    setSelf8(S11::kFacing, (d & 2) == 0 ? 1 : 0);
}
void c11AirThrowStart() {
    // The gauge is gained before the reach test, so a miss earns it too.
    gainGauge(3);
    if (!askWithD0(&testAttackReach, kC11AirThrow)) {
        // A miss goes to airThrowFall in row 1; a catch goes to phase 4, the impact row.
        setPhase(2);
        return animationSet1(30);
    }
    setPhase(4);
    animationSet1(51);
}
void c11AirThrowImpact() {
    if (self8(S11::kFrameCue) != 0) {
        // After the impact the phase goes back to 2, so the thrower comes down through the same
        // fall row as a miss.
        setPhase(2);
        gCpu.D0 = kC11AirThrow;
        run(&applyThrowImpact);
    }
    step();
}
constexpr Routine kC11AirThrowRows[] = {&c11AirThrowStart, &airThrowFall, &c11AirThrowImpact};
constexpr RoutineTable kC11AirThrowTable{kC11AirThrowRows, "slot 11 air throw phases"};

void c11GroundThrowStart() {
    advancePhase();
    // As in the air throw, the gain does not depend on the throw connecting.
    gainGauge(3);
    animationSet1(27);
}
void c11GroundThrowTest() {
    // The catch is tested once, when the reaching animation has ended, and not while it plays.
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, c11GroupB() ? kC11KickThrow : kC11PunchThrow)) {
        // Phase 4 is endAnimationToNeutral, which both a miss and a finished throw use to get back
        // to neutral.
        setPhase(4);
        return animationSet1(28);
    }
    c11ConnectFacing();
    setSelf16(S11::kHoldTimer, 100);
    // Has to be cleared for each throw, or c11Hold would take the first hit of this hold for a
    // later one.
    setSelf8(S11::kHoldHit, 0);
    if (!c11GroupB()) {
        // Phase 12 is row 6, the punch throw's impact; phase 6 below is row 3, where the kick hold
        // waits for its cue.
        setPhase(12);
        return animationSet1(50);
    }
    setPhase(6);
    animationSet1(0);
}
void c11HoldEnd() {
    // Phase 10 is the release row, and animation 1 raises the cue 1 it waits for.
    setPhase(10);
    animationSet1(1);
}
void c11Hold() {
    if (self8(S11::kFrameCue) != 0) {
        // Clearing the cue makes it land one hit, however many frames the animation stays on that
        // frame.
        setSelf8(S11::kFrameCue, 0);
        const bool first = self8(S11::kHoldHit) == 0;
        setSelf8(S11::kHoldHit, 1);
        // The first hit of a hold uses record 132 and later ones 133. A yes from the hit routine
        // ends the hold at once.
        if (askWithD0(&applyHitWithSpark, first ? kC11HoldFirstHit : kC11HoldHit))
            return c11HoldEnd();
    }
    run(&advanceByInputOrChance);
    // Until the first hit has landed the tests that can end the hold are skipped.
    if (self8(S11::kHoldHit) == 0)
        return step();
    if (read8(selfOpponent() + S11::kKnockedOut) == 0 || ask(&testCpuThrowEscape))
        return c11HoldEnd();
    step();
}
void c11HoldStart() {
    if (self8(S11::kFrameCue) != 2)
        return step();
    advancePhase();
    // Called on the same frame with the cue still up, so c11Hold lands the first hit now and not a
    // frame later.
    c11Hold();
}
void c11KickThrowRelease() {
    if (self8(S11::kFrameCue) == 1) {
        // The throw is applied once, because phase 4 just lets the rest of the animation play out.
        setPhase(4);
        gCpu.D0 = kC11KickThrow;
        run(&applyThrowImpact);
    }
    step();
}
void c11PunchThrowImpact() {
    // Any nonzero cue will do here, while the kick release insists on cue 1.
    if (self8(S11::kFrameCue) != 0) {
        setPhase(4);
        gCpu.D0 = kC11PunchThrow;
        run(&applyThrowImpact);
    }
    step();
}
constexpr Routine kC11GroundThrowRows[] = {
    &c11GroundThrowStart, &c11GroundThrowTest, &endAnimationToNeutral, &c11HoldStart, &c11Hold,
    &c11KickThrowRelease, &c11PunchThrowImpact};
constexpr RoutineTable kC11GroundThrowTable{kC11GroundThrowRows, "slot 11 ground throw phases"};

// --- the win poses ---

void c11PoseChoose() {
    advancePosePhase();
    setSelf8(S11::kScriptTimer, 60);
    // A pose number already set is kept; 0 means a random pick. Random bits of 6 give choice 2,
    // pose number 6, entry 3 and so animation 0x25.
    if (self8(S11::kPoseNumber) == 0) {
        run(&nextRandom);
        const u8 choice = tableByte(D11::kPoseChoice, kC11PoseChoiceCount, gCpu.D0 & 15, "c11PoseChoice");
        setSelf8(S11::kPoseNumber, static_cast<u8>((choice + 1) * 2));
    }
    animationSet0(tableByte(D11::kPoseAnimations, kC11PoseAnimationCount, self8(S11::kPoseNumber) / 2u,
                            "c11PoseAnimations"));
}
constexpr Routine kC11PoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c11PoseChoose,
                                    &tickTimer3BAndAnimate};
constexpr RoutineTable kC11PoseTable{kC11PoseRows, "slot 11 win pose phases"};

// --- the entrance ---

u8 c11RivalSlot() {
    return read8(selfOpponent() + S11::kCharacterSlot);
}
u32 c11PlainEntranceAnimation() {
    return c11RivalSlot() == kC11RivalA ? 50 : 34;
}
// A type-24 effect of `subtype` owned by the player; none free: nothing.
void c11SpawnOwned(u8 type, u8 subtype) {
    // The player's address is saved before the call because the effect needs it as owner. The new
    // effect arrives in A4 and is left there, so a caller can fill in more fields after checking
    // that one was found.
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
    write8(e + EffectField::kObjectType, type);
    write8(e + EffectField::kObjectSubtype, subtype);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    gCpu.A4 = e;
}
void c11PlaceByFrame(bool whole) {
    run(&getObjectFrameBlock);
    // The two places lie 96 to either side of 192: x 96 for side 0 and 288 for side 1, measured
    // from the scroll position.
    const u32 place = c11SideOne() ? fixed(288.0) : fixed(96.0);
    // The long form replaces the fraction of the position as well; the word form writes the
    // integer part and leaves the fraction alone.
    if (whole)
        setSelf32(S11::kPosX, read32(gCpu.A3 + ScrollLayerField::kScrollX) + place);
    else
        setSelf16(S11::kX, static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + (place >> 16)));
}
// Declared early because c11EntranceStart goes back through the phase table.
void c11Entrance();
void c11EntranceStart() {
    const bool ownCpu = selfIsCpu();
    const bool rivalCpu = read8(selfOpponent() + S11::kCpuControlled) != 0;
    // Calling c11Entrance again after setting the phase runs the chosen row on this same frame
    // instead of losing one. Phase 6 is the choice by level, phase 14 the three-hit scene. That
    // scene needs exactly one of the two players to be the computer; every other pairing plays a
    // plain animation.
    if (c11RivalSlot() == kC11RivalA && ownCpu) {
        setPhase(6);
        return c11Entrance();
    }
    if (c11RivalSlot() == kC11RivalB && ownCpu != rivalCpu) {
        setPhase(14);
        return c11Entrance();
    }
    setPhase(4);
    animationSet0(c11PlainEntranceAnimation());
}
void c11EntrancePlain() {
    setPhase(4);
    animationSet0(c11PlainEntranceAnimation());
}
void c11EntranceBlastStart() {
    // Phase 40 is row 20, the flash, the first of the blast's rows that wait on animation 65's
    // cues.
    setPhase(40);
    setSelf8(S11::kPaletteEffect, kC11EntranceGlow);
    c11SpawnOwned(0x18, 3);
    animationSet0(65);
}
// Against slot 0 as the computer: by the level the leap in, the blast or the plain end.
void c11EntranceByLevel() {
    if (selfLevel() < 0)
        return c11EntranceBlastStart();
    if (selfLevel() == 0) {
        // Phase 12 is row 6, which plays out the animation and then stands.
        setPhase(12);
        return animationSet0(50);
    }
    setPhase(8);
    // Side 0 shifts 80 to the right and side 1 to the left; c11EntranceFall later puts x back on
    // the side's normal place.
    setSelf16(S11::kX, static_cast<u16>(self16(S11::kX) + (c11SideOne() ? -80 : 80)));
    setSelf8(S11::kPaletteEffect, kC11EntranceGlow);
    // The pool is checked for two so that the glowing parts appear as a pair or not at all.
    if (byteAt(WorkRamGlobals::kEffectPoolCount) >= 2) {
        c11SpawnOwned(0x18, 0);
        c11SpawnOwned(0x18, 1);
    }
    animationSet0(48);
}
void c11EntranceJump() {
    if (!animationEnded())
        return step();
    advancePhase();
    // The horizontal speed follows the facing and stays constant. With 8.0 up and -0.5 per update
    // the rise is used up after 16 updates.
    setSelf32(S11::kVelX, self8(S11::kFacing) != 0 ? 0u - fixed(2.5) : fixed(2.5));
    setSelf32(S11::kVelY, fixed(8.0));
    setSelf32(S11::kAccelX, 0);
    setSelf32(S11::kAccelY, fixed(-0.5));
    setSelf8(S11::kAirborne, 1);
    animationSet0(20);
}
void c11EntranceFall() {
    run(&moveAndTestFloor);
    // A set carry means the player is still in the air. Once it is clear, y is put exactly on the
    // floor so no overshoot remains.
    if (gCpu.flagCarry != 0)
        return step();
    advancePhase();
    setSelf16(S11::kY, self16(S11::kFloorY));
    setSelf8(S11::kAirborne, 0);
    c11PlaceByFrame(false);
    run(&requestVoice230);
    animationSet0(17);
}
void c11EntranceStep() {
    // Phase 16 is row 8, the first of three rounds of hit, shake and slide.
    setPhase(16);
    setSelf16(S11::kX, static_cast<u16>(self16(S11::kX) + (c11SideOne() ? -20 : 20)));
    animationSet0(64);
}
template <u16 Frames> void c11EntranceHit() {
    // The signed test ignores cues of 0x80 and above. The shake takes 2 off the timer per frame,
    // so 16, 32 and 48 last 8, 16 and 24 frames and each blow shakes longer than the one before.
    if (static_cast<s8>(self8(S11::kFrameCue)) > 0) {
        advancePhase();
        setSelf16(S11::kPoseTimer, Frames);
        // kKeptX is the same word as kAccelX, so nothing may write the acceleration until the
        // shake has put x back.
        setSelf16(S11::kKeptX, self16(S11::kX));
    }
    step();
}
void c11EntranceShake() {
    // From 16 the first frame leaves 14: index (14 & 6) / 2 = 3, offset -2; then 12 gives 0, 10
    // gives +2 and 8 gives 0. The start value must be even, because an odd one would step past
    // zero and never end the shake.
    const u16 left = static_cast<u16>(self16(S11::kPoseTimer) - 2);
    setSelf16(S11::kPoseTimer, left);
    const u16 dx = tableWord(D11::kShakeOffsets, kC11ShakeOffsetCount, (left & 6u) / 2u, "c11ShakeOffsets");
    setSelf16(S11::kX, static_cast<u16>(self16(S11::kKeptX) + dx));
    // Returns without a step, so the animation stands still while the body shakes.
    if (left != 0)
        return;
    advancePhase();
    // x is restored before the acceleration is written, as that write overwrites the kept x. The
    // slide starts at -2.0, and 0.359375 per update brings it past zero on the sixth.
    setSelf16(S11::kX, self16(S11::kKeptX));
    setSelf32(S11::kVelX, fixed(-2.0));
    setSelf32(S11::kAccelX, fixed(0.359375));
}
void c11EntranceTurn() {
    if (!animationEnded())
        return step();
    advancePhase();
    // c11EntranceWait ends when the count goes below zero, so 69 gives 69 animated frames and the
    // change of state on the 70th call.
    setSelf8(S11::kScriptTimer, 69);
    animationSet0(35);
}
void c11EntranceWait() {
    const u8 left = static_cast<u8>(self8(S11::kScriptTimer) - 1);
    setSelf8(S11::kScriptTimer, left);
    if (static_cast<s8>(left) >= 0)
        return step();
    setPlayerState(0x00000002);
    // The whole position is written, so the slides leave no fraction behind in x.
    c11PlaceByFrame(true);
    animationSet0(0);
}
void c11EntranceFlash() {
    if (self8(S11::kFrameCue) != 0) {
        advancePhase();
        // The cue is used up here, and the next row waits for a negative one.
        setSelf8(S11::kFrameCue, 0);
        c11SpawnOwned(0x1C, 0x0C);
        // The result flag tells whether c11SpawnOwned found a free effect; without one A4 must not
        // be written through.
        if (gCpu.flagResult != 0) {
            write16(gCpu.A4 + SharedFlashField::kOffsetX, 3);
            write16(gCpu.A4 + SharedFlashField::kOffsetY, 123);
        }
    }
    step();
}
void c11EntranceDark() {
    // From here to c11EntranceBlow the opponent is hidden and the layer override is on. If the
    // entrance is cut in between, c11RestoreCutEntrance undoes both.
    if (static_cast<s8>(self8(S11::kFrameCue)) < 0) {
        advancePhase();
        runScreenRoutine(&CharacterScreenRoutines::setLayerOverrideForSide);
        gCpu.D0 = 0xF000;
        runScreenRoutine(&CharacterScreenRoutines::setBackdropColour);
        setSelf8(S11::kOnScreen, 1);
        write8(selfOpponent() + S11::kOnScreen, 0);
        gCpu.D0 = static_cast<u16>(-72);
        gCpu.D1 = 40;
        run(&spawnEffect43);
    }
    step();
}
void c11EntranceBlow() {
    // The dark lasts as long as the cue stays negative, so the animation alone sets its length.
    if (static_cast<s8>(self8(S11::kFrameCue)) >= 0) {
        advancePhase();
        runScreenRoutine(&CharacterScreenRoutines::clearLayerOverrideForSide);
        const BoardAddress opponent = selfOpponent();
        write8(opponent + S11::kOnScreen, 1);
        // The opponent link points at the player itself for the one call, so the spark routine
        // works on the player in place of the opponent. The real link has to be put back right
        // after, since other routines follow it.
        write16(gCpu.A6 + S11::kOpponent, wordFromAddress(gCpu.A6));
        gCpu.D0 = 20;
        run(&spawnHitSparkForAttack);
        write16(gCpu.A6 + S11::kOpponent, wordFromAddress(opponent));
        setSelf32(S11::kVelX, fixed(9.0));
        setSelf32(S11::kAccelX, fixed(-0.5));
        setSelf32(S11::kVelY, fixed(7.0));
        setSelf32(S11::kAccelY, fixed(-0.375));
        setSelf8(S11::kAirborne, 1);
        write32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase), boardAddress(0x48000) & ~0xFFu);
    }
    step();
}
void c11EntranceFlight() {
    run(&moveForwardX);
    // Stops the backward flight at zero; without this the negative acceleration would turn the
    // movement around.
    if (static_cast<s32>(self32(S11::kVelX)) < 0) {
        setSelf32(S11::kVelX, 0);
        setSelf32(S11::kAccelX, 0);
    }
    fallStep();
    // Landing counts only while falling, so a player still at floor height at take-off does not
    // land at once. Height grows upward, hence the test for at or below the floor.
    if (static_cast<s32>(self32(S11::kVelY)) < 0 &&
        static_cast<s16>(self16(S11::kY)) <= static_cast<s16>(self16(S11::kFloorY))) {
        advancePhase();
        landOnFloor();
        return animationSet0(17);
    }
    step();
}
void c11EntranceLanded() {
    if (!animationEnded())
        return step();
    // Phase 8 is the jump row, so the player leaps once more, and c11EntranceFall then sets x to
    // the side's place.
    setPhase(8);
    animationSet0(50);
}
void c11EntranceLast() {
    setPhase(12);
    animationSet0(50);
}
constexpr Routine kC11EntranceRows[] = {
    &c11EntranceStart,   &c11EntrancePlain,   &animateThenPlainNeutral, &c11EntranceByLevel,
    &c11EntranceJump,    &c11EntranceFall,    &slot25AnimateThenStand,  &c11EntranceStep,
    &c11EntranceHit<16>, &c11EntranceShake,   &slideUntilStoppedB,      &c11EntranceHit<32>,
    &c11EntranceShake,   &slideUntilStoppedB, &c11EntranceHit<48>,      &c11EntranceShake,
    &slideUntilStoppedB, &c11EntranceTurn,    &c11EntranceWait,         &c11EntranceBlastStart,
    &c11EntranceFlash,   &c11EntranceDark,    &c11EntranceBlow,         &c11EntranceFlight,
    &c11EntranceLanded,  &c11EntranceLast,
};
// Hits, shakes and slides repeat in rows 8 to 16, and the blast takes rows 19 to 24. The handlers
// name phases by number, so inserting a row means changing their setPhase values.
constexpr RoutineTable kC11EntranceTable{kC11EntranceRows, "slot 11 entrance phases"};
void c11Entrance() {
    dispatchMovePhase(kC11EntranceTable);
}

// --- computer move tests ---

// Always; at a negative level the request becomes the rising attack's other version.
void cpuTestRiseVariant() {
    // The rewrite happens inside the test for request 0, so the changed number is in place by the
    // time the yes is given.
    if (selfLevel() < 0)
        setSelf8(S11::kSpecialMoveNumber, kC11RisingVariant);
    answerTest(true);
}
// Rows go by move number / 2, from 0x00 to 0x14. Moves 0x16 and 0x18 have no row, so they must not
// be requested here.
constexpr Routine kC11CpuTestRows[] = {
    &cpuTestRiseVariant,
    &testFlag238Clear,
    &testFlag238Clear,
    &cpuTestAlways,
    &cpuTestLevel0Gauge48,
    &testGauge48,
    &cpuTestLevel0Gauge48NoShot,
    &cpuTestAlways,
    &cpuTestAlways,
    &cpuTestStockFlag,
    &cpuTestAlways,
};
constexpr RoutineTable kC11CpuTestTable{kC11CpuTestRows, "slot 11 computer move tests"};

void c11CounterWrites(u8 move, u8 ownFreeze, u8 opponentFreeze, u32 animation) {
    setPlayerState(kC11CommandMove);
    setSelf8(S11::kSpecialMoveNumber, move);
    faceOpponent();
    setSelf8(S11::kCounterHittable, 1);
    // A counter takes strength 4 whatever button was pressed.
    setSelf8(S11::kStrength, 4);
    setSelf8(S11::kMoveActive, 1);
    setSelf8(S11::kCrouchPosture, 0);
    // The player's own hit stop is cleared while the opponent gets one, so the counter moves
    // against a frozen opponent. Both callers give the player 4 more frames of the invulnerable
    // timer than the opponent's freeze: 23 to 19 and 17 to 13.
    setSelf8(S11::kHitStopTimer, 0);
    setSelf8(S11::kInvulnerableTimer, ownFreeze);
    write8(selfOpponent() + S11::kHitStopTimer, opponentFreeze);
    run(&spawnEffect5ForCharacter);
    animationSet1(animation);
}

} // namespace

void c11CommandInput() {
    runCommandChain(kC11Candidates);
}

void c11NormalAttack() {
    // The table is chosen again on each frame from stance, button group and strength, so these
    // must stay the same for the length of an attack, or its phase would be read in another table.
    if (self8(S11::kStance) != 0) {
        setSelf8(S11::kCrouchPosture, 1);
        return dispatchMovePhase(kC11CrouchTable);
    }
    setSelf8(S11::kCrouchPosture, 0);
    if (!c11GroupB())
        return dispatchMovePhase(kC11PunchTable);
    dispatchMovePhase(strength() == 2 ? kC11MediumKickTable : kC11KickTable);
}

void c11Throw() {
    // Stance 4 is the air throw. The opponent is positioned after the phase handler has run, so it
    // follows the animation and facing set on this frame.
    dispatchMovePhase(self8(S11::kStance) == 4 ? kC11AirThrowTable : kC11GroundThrowTable);
    run(&positionOpponentAndSetFrame);
}

void c11CpuThrow() {
    c11Throw();
}

void c11Pose08() {
    // The win pose steps through its table by the action byte, not by the phase the moves use.
    kC11PoseTable.jump(self8(S11::kAction));
}

void c11RestoreCutEntrance() {
    const BoardAddress opponent = selfOpponent();
    // Both signs of the dark must be present, so an opponent hidden for another reason is left
    // alone. A second call does nothing, as the opponent is on screen by then.
    if (read8(opponent + S11::kOnScreen) != 0 || byteAt(WorkRamGlobals::kLayerOverride) != 0xFF)
        return;
    runScreenRoutine(&CharacterScreenRoutines::clearLayerOverrideForSide);
    write8(opponent + S11::kOnScreen, 1);
}

void c11Pose0E() {
    c11Entrance();
}

void c11CounterStart() {
    c11CounterWrites(kC11Counter, 23, 19, 19);
}

void c11CounterStartB() {
    // Level 0 gets the rising counter. The command chain also starts its punch and kick command
    // here, so it makes the same choice.
    if (selfLevel() != 0)
        return c11CounterStart();
    c11CounterWrites(kC11RisingCounter, 17, 13, 26);
}

void c11CpuMoveTest() {
    dispatchMove(kC11CpuTestTable);
}

void attachFollowerObjectC() {
    // Cleared before an object is asked for, so the charges start at zero even when none is free;
    // in that case the follower word keeps its old value.
    setSelf8(S11::kChargeCount, 0);
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write16(object + AttachedField::kObjectType, 0x000B);
    // The link goes both ways: the object gets its owner's address and the player keeps the
    // object's.
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    setSelf16(S11::kFollower, wordFromAddress(object));
    write8(object + AttachedField::kObjectSubtype, self8(S11::kCharacterSlot));
}

} // namespace board

#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the throws and holds, by the kind +0x80 and the button group +0x81.
namespace board::slot16::throws {

namespace {

constexpr u16 kS16ThrowState = 0x0402, kS16HeldState = 0x0602;
constexpr u16 kS16SeriesTime = 100;

u8 cue() {
    return self8(S16::kFrameCue);
}
void clearCue() {
    setSelf8(S16::kFrameCue, 0);
}
bool reachedFloor() {
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
void land() {
    setSelf16(S16::kY, self16(S16::kFloorY));
    setSelf16(S16::kPosY, 0);
    setSelf8(S16::kAirborne, 0);
}
void sound(u16 number) {
    gCpu.D0 = number;
    run(&requestMoveSound);
}
void shake() {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), 60);
    run(&spawnEffect5Pair);
}
// true on a knock-out.
bool hitHeld(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    return ask(&applyHitWithSpark);
}
void throwImpact(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void setMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(S16::kVelX, vx);
    setSelf32(S16::kVelY, vy);
    setSelf32(S16::kAccelX, ax);
    setSelf32(S16::kAccelY, ay);
}
bool lightGroup() {
    return self8(S16::kButtonGroup) == 0;
}

// A human throws facing 1 unless it holds bit 1; the computer towards the middle of its view.
void throwFacing() {
    setSelf8(S16::kFacing, 0);
    if (!selfIsCpu()) {
        if ((self16(S16::kRawInput) & 2) == 0)
            setSelf8(S16::kFacing, 1);
        return;
    }
    run(&getObjectFrameBlock);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    if (self16(S16::kX) > static_cast<u16>(frameX + 192))
        setSelf8(S16::kFacing, 1);
}

// The grab of the ground throws after their opening; `series` starts the crouching light throw's.
void grab(u8 attack, u32 caught, u32 missed, bool series) {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, attack)) {
        advancePhase();
        return animationSet1(missed);
    }
    setPhase(6);
    if (series) {
        gainGauge(3);
        setSelf16(S16::kHoldTimer, kS16SeriesTime);
        setSelf8(S16::kSeriesHit, 0);
    }
    throwFacing();
    animationSet1(caught);
}
void grab70() {
    grab(70, 4, 59, false);
}
void grab71() {
    grab(71, 4, 59, false);
}
void grab72() {
    grab(72, 2, 63, true);
}

// --- kind 0, the ground throws ---

void holdWithHit() {
    if (cue() == 2) {
        clearCue();
        shake();
        step();
        hitHeld(108);
        return;
    }
    if (cue() == 1) {
        setPhase(4);
        return throwImpact(70);
    }
    step();
}
constexpr Routine kS16Kind0LightRows[] = {&slot16ThrowFirstStep, &grab70, &endAnimationToNeutral,
                                          &holdWithHit};
constexpr RoutineTable kS16Kind0LightTable{kS16Kind0LightRows, "slot 16 ground light throw phases"};

// The held series: hits on events, sped by mashing, until a knock-out, the hold's end or the
// opponent's escape.
struct Series {
    bool anyEvent;
    u8 firstHit, laterHit;
    u8 releasePhase;
    u32 releaseAnimation;
};
constexpr Series kS16GroundSeries{false, 109, 110, 10, 1};
constexpr Series kS16CrouchSeries{true, 111, 112, 8, 3};

void endSeries(const Series& s) {
    setPhase(s.releasePhase);
    animationSet1(s.releaseAnimation);
}
void series(const Series& s) {
    const BoardAddress opponent = selfOpponent();
    if (cue() != 0 && (s.anyEvent || cue() == 1)) {
        clearCue();
        const bool first = self8(S16::kSeriesHit) == 0;
        setSelf8(S16::kSeriesHit, 1);
        if (hitHeld(first ? s.firstHit : s.laterHit))
            return endSeries(s);
    }
    run(&advanceByInputOrChance);
    if (self8(S16::kSeriesHit) == 0)
        return step();
    if (read8(opponent + S16::kKnockedOut) != 0 && !ask(&testCpuThrowEscape))
        return step();
    endSeries(s);
}
void seriesStart() {
    advancePhase();
    gainGauge(3);
    setSelf16(S16::kHoldTimer, kS16SeriesTime);
    setSelf16(S16::kDizzyTimer, 0);
    setSelf8(S16::kSeriesHit, 0);
    animationSet1(0);
}
void groundSeries() {
    series(kS16GroundSeries);
}
void release(u8 attack) {
    step();
    if (cue() != 1)
        return;
    throwImpact(attack);
    setPhase(4);
}
void groundRelease() {
    release(71);
}
constexpr Routine kS16Kind0HeavyRows[] = {&slot16ThrowFirstStep, &grab71,       &endAnimationToNeutral,
                                          &seriesStart,          &groundSeries, &groundRelease};
constexpr RoutineTable kS16Kind0HeavyTable{kS16Kind0HeavyRows, "slot 16 ground heavy throw phases"};

// --- kind 2, the crouching throws ---

void crouchOpening() {
    advancePhase();
    animationSet1(62);
}
void crouchSeries() {
    series(kS16CrouchSeries);
}
void crouchRelease() {
    release(72);
}
constexpr Routine kS16Kind2LightRows[] = {&crouchOpening, &grab72, &animateThenEnterState04, &crouchSeries,
                                          &crouchRelease};
constexpr RoutineTable kS16Kind2LightTable{kS16Kind2LightRows, "slot 16 crouching light throw phases"};

// The leaping throw: a human moves only while it holds the direction of its facing.
void leapStart() {
    advancePhase();
    gainGauge(3);
    setMotion(byFacing(0xFFFD8000), 0x00020000, 0, 0xFFFFC000);
    const u8 facingBit = self8(S16::kFacing) != 0 ? 2 : 1;
    if (!selfIsCpu() && (self16(S16::kDirectionInput) & facingBit) == 0)
        setSelf32(S16::kVelX, 0);
    animationSet1(57);
}
void liftOff() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S16::kAirborne, 1);
    }
    step();
}
void leapLanding() {
    if (!reachedFloor())
        return step();
    advancePhase();
    land();
    setSelf8(S16::kCounterHittable, 0);
    animationSet1(6);
}
void leapHit() {
    if (cue() == 15) {
        clearCue();
        shake();
        step();
        hitHeld(114);
        return;
    }
    if (cue() == 1) {
        advancePhase();
        throwImpact(113);
        setMotion(byFacing(0xFFFD8000), 0x00040000, 0, 0xFFFFC000);
        setSelf8(S16::kAirborne, 1);
    }
    step();
}
void finalLanding() {
    if (!reachedFloor())
        return;
    land();
    returnToNeutral();
}
constexpr Routine kS16Kind2HeavyRows[] = {
    &slot16ThrowFirstStep, &grab70,  &endAnimationToNeutral, &leapStart, &liftOff,
    &leapLanding,          &leapHit, &finalLanding};
constexpr RoutineTable kS16Kind2HeavyTable{kS16Kind2HeavyRows, "slot 16 crouching heavy throw phases"};

// --- kind 4, the air throw ---

void airGrab() {
    gainGauge(1);
    if (!askWithD0(&testAttackReach, 58)) {
        advancePhase();
        return animationSet1(61);
    }
    setPhase(4);
    gainGauge(3);
    setMotion(0, 0x00010000, 0, 0xFFFFA000);
    sound(11);
    animationSet1(28);
}
void airWhiffLanding() {
    if (!reachedFloor())
        return;
    land();
    returnToNeutral();
}
void airWait() {
    if (!animationEnded())
        return step();
    advancePhase();
}
void airLandingHit() {
    if (!reachedFloor())
        return;
    advancePhase();
    land();
    hitHeld(59);
    sound(13);
    animationSet1(29);
}
void airRelease() {
    if (cue() == 1) {
        advancePhase();
        throwImpact(58);
        setSelf8(S16::kAirborne, 1);
        setMotion(byFacing(0x00020000), 0x00060000, 0, 0xFFFF7800);
    }
    step();
}
void airLanding() {
    if (!reachedFloor())
        return;
    advancePhase();
    land();
    animationSet1(30);
}
void airEnd() {
    if (!animationEnded())
        return step();
    setSelf8(S16::kFacing, self8(S16::kFacing) ^ 1);
    run(&enterPlayerState04);
}
constexpr Routine kS16Kind4Rows[] = {&airGrab,    &airWhiffLanding, &airWait, &airLandingHit,
                                     &airRelease, &airLanding,      &airEnd};
constexpr RoutineTable kS16Kind4Table{kS16Kind4Rows, "slot 16 air throw phases"};

void kind0() {
    dispatchMovePhase(lightGroup() ? kS16Kind0LightTable : kS16Kind0HeavyTable);
}
void kind2() {
    dispatchMovePhase(lightGroup() ? kS16Kind2LightTable : kS16Kind2HeavyTable);
}
void kind4() {
    dispatchMovePhase(kS16Kind4Table);
}
// The computer's throw opcode copies the kind from its script word, which may hold 6: no throw of
// that kind exists, so the player is freed at once rather than held in the throw state for good.
void kind6() {
    countBadRoutineCall(6);
    returnToNeutral();
}
constexpr Routine kS16KindRows[] = {&kind0, &kind2, &kind4, &kind6};
constexpr RoutineTable kS16KindTable{kS16KindRows, "slot 16 throw kinds"};

} // namespace

} // namespace board::slot16::throws

namespace board {

void slot16Throw() {
    using namespace slot16;
    using namespace slot16::throws;
    kS16KindTable.jump(self8(S16::kStance));
    // Placed from the player's frame while the throw holds it.
    const BoardAddress opponent = selfOpponent();
    if (self16(S16::kRoutine) == kS16ThrowState && read16(opponent + S16::kRoutine) == kS16HeldState) {
        gCpu.A4 = opponent;
        run(&positionOpponentAndSetFrame);
    }
}

void slot16ThrowFirstStep() {
    using namespace slot16;
    advancePhase();
    gainGauge(3);
    animationSet1(58);
}

} // namespace board

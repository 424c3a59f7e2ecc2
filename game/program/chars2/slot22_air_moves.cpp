/*
 * Runs three moves as phase tables: two gauge moves that share their leap rows, and an air dive. A
 * call runs one row, which moves the player or steps the animation and changes phase on a cue, a
 * speed or the floor. Y grows upward, so a height at or below the floor word is a landing.
 * Strength, halved into a table index, picks launch speeds, accelerations and safe times. The dive
 * also watches the contact byte, whose negative values send it into a rebound.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

// The file's own steps.
namespace board::slot22::air {

namespace {

using chars2::sectionByte;
using chars2::sectionLong;

constexpr u32 kReversalFollowUp = 1;
constexpr u32 kLeapLandingAnimation = 99;
constexpr u32 kDiveLandingAnimation = 44;
constexpr u16 kSpeedUpInputs = 0x770F; // any button or direction newly pressed
constexpr u32 kDiveGauge = 6;
constexpr u8 kPhaseDiveRebound = 6;
constexpr u8 kPhaseDiveLanding = 8;

bool cue() {
    return self8(S22::kFrameCue) != 0;
}
bool negativeCue() {
    return static_cast<s8>(self8(S22::kFrameCue)) < 0;
}
u32 byStrength() {
    // Strengths 0, 2 and 4 become indices 0, 1 and 2, which fits the three entries of the tables
    // read with it.
    return strength() / 2u;
}
u32 strengthLong(u32 table, const char* name) {
    return sectionLong(table, 3, byStrength(), name);
}
void verticalStep() {
    // The position takes the old speed before the acceleration changes it; swapping the two lines
    // would shift the whole arc.
    setSelf32(S22::kPosY, self32(S22::kPosY) + self32(S22::kVelY));
    setSelf32(S22::kVelY, self32(S22::kVelY) + self32(S22::kAccelY));
}

// --- move 0x0E, the gauge reversal ---

void reversalFlash() {
    if (animationEnded()) {
        advancePhase();
        setSelf8(S22::kCrouchPosture, 0);
        return animationSet1(kReversalFollowUp);
    }
    if (cue()) {
        // Cleared before the spawn, so a frame that stays up for several calls gives one effect.
        setSelf8(S22::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}

// --- move 0x10, the gauge leap ---

void leapRelease() {
    step();
    // A negative cue holds this row. Any other value, zero included, ends the exclusive run and
    // sets the invulnerable time, which is zero when kForceStrong is set.
    if (negativeCue())
        return;
    advancePhase();
    setSelf8(S22::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S22::kInvulnerableTimer,
             self8(S22::kForceStrong) != 0
                 ? 0
                 : sectionByte(D22::kLeapSafe, 3, byStrength(), "slot 22 leap safe times"));
}
void leapTakeOff() {
    step();
    if (!cue())
        return;
    advancePhase();
    setSelf8(S22::kAirborne, 1);
    setSelf32(S22::kVelY, strengthLong(D22::kLeapRiseVy, "slot 22 leap rise vy"));
    setSelf32(S22::kAccelY, strengthLong(D22::kLeapRiseAy, "slot 22 leap rise ay"));
}
// Pressing anything speeds the rising animation, never the motion.
void leapRise() {
    verticalStep();
    if (self16(S22::kVertSpeed) < 1) {
        advancePhase();
        // The rise's own acceleration is replaced by 1/32 downward, which takes 32 additions to
        // change the speed by 1.0.
        setSelf32(S22::kAccelY, fixed(-0.03125));
        setSelf8(S22::kFloating, 1);
        setSelf16(S22::kMoveTimer, 0);
    } else if (selfIsCpu()) {
        gCpu.A1 = chars2Data(D22::kFloatChances);
        if (ask(&testRandomBit))
            setSelf8(S22::kFrameTimer, 1);
    } else if ((self16(S22::kPressedButtons) & kSpeedUpInputs) != 0) {
        // Only the time left on the frame is cut. verticalStep has already moved the player and
        // does not read this timer.
        setSelf8(S22::kFrameTimer, 1);
    }
    step();
}
// The landing clears the x fraction; the y fraction stays.
void leapFall() {
    verticalStep();
    if (static_cast<s16>(self16(S22::kY)) > static_cast<s16>(self16(S22::kFloorY)))
        return step();
    advancePhase();
    setSelf16(S22::kY, self16(S22::kFloorY));
    setSelf16(S22::kPosX, 0); // the fraction word
    setSelf8(S22::kAirborne, 0);
    setSelf8(S22::kCounterHittable, 0);
    run(&requestVoice230);
    animationSet1(strength() / 2u + kLeapLandingAnimation);
}

// These rows start at phase 0 in one table and at phase 4 in the other. The steps defined here
// therefore move on with advancePhase; a fixed setPhase value would hit the wrong row in one of
// the two moves.
#define SLOT22_LEAP_ROWS                                                                                     \
    &hoverDiveStart, &effect7OnFrameEndF2, &leapRelease, &leapTakeOff, &leapRise, &hoverDiveHover,           \
        &leapFall, &animateToNeutralTagOpponent
constexpr Routine kMove10Rows[] = {SLOT22_LEAP_ROWS};
constexpr RoutineTable kMove10Table{kMove10Rows, "slot 22 move 0x10 phases"};
// Move 0x0E's table is move 0x10's with its own two steps in front.
constexpr Routine kMove0ERows[] = {&reversalFlash, &endAnimationToNeutral, SLOT22_LEAP_ROWS};
#undef SLOT22_LEAP_ROWS
constexpr RoutineTable kMove0ETable{kMove0ERows, "slot 22 move 0x0E phases"};

// --- move 0x12, the air dive ---

void diveStart() {
    advancePhase();
    setSelf8(S22::kAirborne, 1);
    setSelf8(S22::kActiveLock, 1);
    // A contact left from an earlier attack would otherwise throw the dive straight into its
    // rebound.
    setSelf8(S22::kAttackContact, 0);
    setSelf32(S22::kVelX, strengthLong(D22::kDiveVx, "slot 22 dive vx"));
    setSelf32(S22::kAccelX, strengthLong(D22::kDiveAx, "slot 22 dive ax"));
    setSelf32(S22::kVelY, strengthLong(D22::kDiveVy, "slot 22 dive vy"));
    setSelf32(S22::kAccelY, strengthLong(D22::kDiveAy, "slot 22 dive ay"));
    gainGauge(kDiveGauge);
    run(&addMatchScore);
    animationSet1(sectionByte(D22::kDiveAnimation, 3, byStrength(), "slot 22 dive animations"));
}
void turnVelocityOnSignal() {
    step();
    if (cue())
        return;
    advancePhase();
    // The table values know nothing of the facing, so they are turned once, on the way out of this
    // row. A second pass would turn them back.
    setSelf32(S22::kVelX, byFacing(self32(S22::kVelX)));
    setSelf32(S22::kAccelX, byFacing(self32(S22::kAccelX)));
}
void diveLand() {
    // A fixed phase, because landing comes both from the dive at phase 4 and from the rebound at
    // phase 6.
    setPhase(kPhaseDiveLanding);
    landOnFloor();
    setSelf8(S22::kActiveLock, 0);
    animationSet1(kDiveLandingAnimation);
}
// Blocked: the rebound, from the floor when the dive is already at or below it.
void startBounceFromFloor() {
    if (static_cast<s16>(self16(S22::kY)) <= static_cast<s16>(self16(S22::kFloorY))) {
        // The fraction goes too, so the rebound starts exactly on the floor and not slightly above
        // it.
        setSelf16(S22::kY, self16(S22::kFloorY));
        setSelf16(S22::kPosY, 0);
    }
    setPhase(kPhaseDiveRebound);
    setSelf32(S22::kVelX, fixed(-0.5));
    setSelf32(S22::kAccelX, 0);
    // At -0.5 per call the upward 8.0 is used up after 16 additions; then the fall begins.
    setSelf32(S22::kVelY, fixed(8.0));
    setSelf32(S22::kAccelY, fixed(-0.5));
    // Strengths 0, 2 and 4 give animations 9, 10 and 11.
    animationSet1((18u + strength()) / 2u);
}
void fallOrBounceThenLand() {
    if (static_cast<s8>(self8(S22::kAttackContact)) < 0)
        return startBounceFromFloor();
    run(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0)
        return step();
    diveLand();
}
void airDiveLanding() {
    run(&moveForwardX);
    // The floor counts only while falling. A rebound that starts on the floor has a speed of 8.0
    // upward and would otherwise land at once.
    if (!fallStep() || static_cast<s32>(self32(S22::kVelY)) >= 0)
        return step();
    diveLand();
}
constexpr Routine kMove12Rows[] = {&diveStart, &turnVelocityOnSignal, &fallOrBounceThenLand, &airDiveLanding,
                                   &animateThenEnterState04};
constexpr RoutineTable kMove12Table{kMove12Rows, "slot 22 move 0x12 phases"};

} // namespace

} // namespace board::slot22::air

namespace board {

void slot22Move0E() {
    using namespace slot22;
    dispatchMovePhase(slot22::air::kMove0ETable);
}

void slot22Move10() {
    using namespace slot22;
    dispatchMovePhase(slot22::air::kMove10Table);
}

void slot22Move12() {
    using namespace slot22;
    dispatchMovePhase(slot22::air::kMove12Table);
}

} // namespace board

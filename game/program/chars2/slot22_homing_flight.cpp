/*
 * Runs a move in which the player leaps, hangs, then flies at the opponent in one of 64
 * directions, bouncing off the floor, ceiling and screen edges. slot22Move14 dispatches on the
 * phase, and the phase steps themselves choose the next one. Aiming passes a direction in D6 from
 * slot22DirectionTo through slot22AimAtOpponent to slot22SetFlightVelocity, while the record keeps
 * the current direction, bounce count and contact count. Enough contacts lead to a catch, a carry
 * down to the floor and a throw; otherwise the flight ends in a fall and a landing wait.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"

#include <cstdlib>

// The file's own steps.
namespace board::slot22::flight {

namespace {

using chars2::sectionByte;
using chars2::sectionWord;

constexpr u32 kDirections = 64;
constexpr u32 kFlightAnimation = 82;
constexpr u8 kNudge = 2;
constexpr s16 kAimHeight = 22;
constexpr s16 kCeiling = 200;
constexpr s16 kScreenWidth = 384;
constexpr s16 kScreenMiddle = 192;
constexpr s16 kHangHeight = 184;
constexpr s16 kHangY = 132;
constexpr s16 kAfterHangDrop = 32;
constexpr u8 kStrikeTag = 2;
constexpr u8 kHangTime = 56;
constexpr u8 kSteerDelay = 7;
constexpr u8 kConnectionBounces = 2;
constexpr u8 kLandingWait = 16;
constexpr u8 kHitTime = 16;
constexpr u8 kHitShake = 22;
constexpr u8 kCatchAttack = 141;
constexpr u8 kFinalHitAttack = 142;
constexpr s16 kFlashX = 9;
constexpr s16 kFlashY = 76;

// Phase numbers are even, and half the number is the row in kMove14Rows: kPhaseFlight, 0x0E, is
// row 7. A phase added in the middle shifts both lists.
enum Phase : u8 {
    kPhaseFlightStart = 0x0C,
    kPhaseFlight = 0x0E,
    kPhaseFloorBounce = 0x10,
    kPhaseCeilingBounce = 0x12,
    kPhaseEdgeBounce = 0x14,
    kPhaseEnd = 0x16,
    kPhaseLanded = 0x18,
    kPhaseCatch = 0x1A,
    kPhaseCarry = 0x1C,
    kPhaseCarryFall = 0x1E,
    kPhaseFinalHit = 0x20,
    kPhaseHold = 0x22,
    kPhaseRelease = 0x24,
};

bool cue() {
    return self8(S22::kFrameCue) != 0;
}
s16 opponentWord(u32 field) {
    return static_cast<s16>(read16(selfOpponent() + field));
}
s16 frameX() {
    // getObjectFrameBlock leaves its result in A3, so a caller must not keep anything of its own
    // there. Subtracting the returned value from a world X gives the screen X.
    run(&getObjectFrameBlock);
    return static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
}
// Values are 16.16 fixed point, with whole pixels in the high word.
void setMotion(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(S22::kVelX, vx);
    setSelf32(S22::kAccelX, ax);
    setSelf32(S22::kVelY, vy);
    setSelf32(S22::kAccelY, ay);
}
void holdOpponent() {
    run(&positionOpponentAndSetFrame);
}

// --- the flight's ends ---

void endA() {
    setPhase(kPhaseEnd);
    // This ending hops up and backward before falling, whereas endB drops from rest. Floor and
    // edge touches without a bounce come here; a ceiling touch without one, or a failed grab, goes
    // to endB.
    setMotion(fixed(-0.75), 0, fixed(8.0), fixed(-0.375));
    setSelf8(S22::kCameraHold, 0);
    animationSet1((0x12u + strength()) / 2u);
}
void endB() {
    setPhase(kPhaseEnd);
    setMotion(0, 0, 0, fixed(-0.34375));
    setSelf8(S22::kCameraHold, 0);
    animationSet0(33);
}
// A bounce needs the opponent in the air and a bounce left.
bool mayBounce() {
    if (read8(selfOpponent() + S22::kAirborne) == 0)
        return false;
    // Asking spends a bounce, so call this once per touch. A count of 2 gives 1, then 0, both
    // allowed, and the third touch makes 0xFF, negative as a signed byte, and is refused. A
    // grounded opponent refuses without changing the count.
    const u8 left = static_cast<u8>(self8(S22::kBouncesLeft) - 1);
    setSelf8(S22::kBouncesLeft, left);
    return static_cast<s8>(left) >= 0;
}
void bounce(u8 phase, u32 animation) {
    setPhase(phase);
    animationSet1(animation);
}
bool floorTest() {
    // True means the touch was handled, by a bounce or by ending the flight, and tells the caller
    // to skip the edge test. Standing exactly at floor height is not a touch.
    if (static_cast<s16>(self16(S22::kY)) >= static_cast<s16>(self16(S22::kFloorY)))
        return false;
    if (!mayBounce()) {
        endA();
        return true;
    }
    setSelf16(S22::kY, self16(S22::kFloorY));
    bounce(kPhaseFloorBounce, 81);
    return true;
}
bool ceilingTest() {
    const s16 ceiling = static_cast<s16>(static_cast<s16>(self16(S22::kFloorY)) + kCeiling);
    if (static_cast<s16>(self16(S22::kY)) <= ceiling)
        return false;
    if (!mayBounce()) {
        endB();
        return true;
    }
    // Y is put back on the limit so the next leg doesn't start beyond it. With the floor at 40 the
    // ceiling is 240, and a Y of 245 becomes 240.
    setSelf16(S22::kY, static_cast<u16>(ceiling));
    bounce(kPhaseCeilingBounce, 79);
    return true;
}
bool edgeTest(bool right) {
    const s16 origin = frameX();
    const s16 screenX = static_cast<s16>(static_cast<s16>(self16(S22::kX)) - origin);
    // The limits themselves are still inside: with the frame at 100, an X of 484 is screen X 384
    // and passes, while 490 touches and is pulled back to 484. The bounce then faces the player
    // inward.
    if (right ? screenX <= kScreenWidth : screenX >= 0)
        return false;
    if (!mayBounce()) {
        endA();
        return true;
    }
    setSelf8(S22::kFacing, right ? 0 : 1);
    setSelf16(S22::kX, static_cast<u16>(origin + (right ? kScreenWidth : 0)));
    bounce(kPhaseEdgeBounce, 80);
    return true;
}

void catchOpponent() {
    // D0 carries the attack number into testAirGrab and must be set right before it.
    gCpu.D0 = kCatchAttack;
    if (!ask(&testAirGrab))
        return endB();
    setPhase(kPhaseCatch);
    setSelf8(S22::kCameraHold, 0);
    const s16 screenX = static_cast<s16>(static_cast<s16>(self16(S22::kX)) - frameX());
    // The left half of the screen gets the same facing as a bounce off the left edge, so the carry
    // heads for the farther side.
    setSelf8(S22::kFacing, screenX <= kScreenMiddle ? 1 : 0);
    run(&spawnOpponentTrailCopies);
    animationSet1(77);
    run(&positionOpponentAndSetFrameB);
}

// --- the steps by sub-state ---

void flightStart() {
    advancePhase();
    setSelf8(S22::kCrouchPosture, 0);
    setSelf8(S22::kAttackContact, 0);
    setSelf8(S22::kSteeringOff, 0);
    // No bounce is available until a contact in slot22HomingFlight grants some, so a flight that
    // misses ends at its first boundary.
    setSelf8(S22::kBouncesLeft, 0);
    // During the flight this timer counts contacts. Strength 4 stores 3, and since the catch waits
    // for a negative count, the fourth contact catches.
    setSelf8(S22::kMoveTimer, static_cast<u8>(strength() / 2u + 1u));
    animationSet1(strength() * 2u + 60u);
}
void flightLeap() {
    step();
    if (cue())
        return;
    advancePhase();
    setSelf8(S22::kAirborne, 1);
    u32 vx = 0;
    const u8 drift = self8(S22::kRawInput) & 3;
    if (drift != 0) {
        run(&getObjectFrameBlock);
        // Holding a direction steers the leap toward a screen edge, bit 0 choosing the right one
        // and winning if both bits are set. Dividing the distance by 32 spreads it over 32 frames:
        // 192 pixels give 6 per frame. The signed shift keeps leftward speeds negative.
        const u32 target = read32(gCpu.A3 + ScrollLayerField::kScrollX) +
                           ((drift & 1) != 0 ? static_cast<u32>(kScreenWidth) << 16 : 0u);
        vx = static_cast<u32>(static_cast<s32>(target - self32(S22::kPosX)) >> 5);
    }
    setMotion(vx, 0, fixed(11.0), fixed(-0.34375));
}
void flightClimb() {
    run(&moveAirborneAndTestFloor);
    const s16 floor = static_cast<s16>(self16(S22::kFloorY));
    if (static_cast<s16>(self16(S22::kY)) <= floor + kHangHeight)
        return step();
    advancePhase();
    setSelf8(S22::kHitTestDelay, kStrikeTag);
    // The climb has to pass floor + 184, but the hang is then placed at floor + 132, and the end
    // of the hang adds 32 to reach floor + 164.
    setSelf16(S22::kY, static_cast<u16>(floor + kHangY));
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes); // the move's gauge cost
    run(&addMatchScoreByStrength);
    animationSet1(strength() * 2u + 61u);
}
void flightFlash() {
    step();
    // This waits for a cue with its top bit set; a small positive cue, which cue() would accept,
    // is not enough.
    if (static_cast<s8>(self8(S22::kFrameCue)) >= 0)
        return;
    advancePhase();
    // flightHang clears this again, so any new way out of the hang has to clear it too.
    setSelf8(S22::kExclusiveRun, self8(S22::kForceStrong) != 0 ? 1 : 0xFF);
    gCpu.D0 = static_cast<u16>(kFlashX);
    gCpu.D1 = static_cast<u16>(kFlashY);
    run(&spawnEffect7ByStrength);
    setSelf8(S22::kScriptTimer, kHangTime);
    animationSet1(91);
}
void flightHang() {
    step();
    const u8 timer = static_cast<u8>(self8(S22::kScriptTimer) - 1);
    setSelf8(S22::kScriptTimer, timer);
    // The wait ends below zero, not at it, so a start value of 56 lasts 57 frames.
    if (static_cast<s8>(timer) >= 0)
        return;
    // Borrowing the ceiling bounce phase lets afterBounce make the first aim, so the opening
    // flight and later legs start the same way.
    setPhase(kPhaseCeilingBounce);
    setSelf8(S22::kExclusiveRun, 0);
    setSelf8(S22::kByte2AF, 1);
    setSelf8(S22::kInvulnerableTimer, 0);
    faceOpponent();
    setSelf16(S22::kY, static_cast<u16>(self16(S22::kY) + kAfterHangDrop));
    animationSet1(79);
}
void flightTakeOff() {
    step();
    const s8 dy = static_cast<s8>(self8(S22::kFrameByte));
    if (dy != 0) {
        setSelf16(S22::kY, static_cast<u16>(self16(S22::kY) + dy));
        // The offset is cleared once used; otherwise a frame shown for several steps would move
        // the player again each time.
        setSelf8(S22::kFrameByte, 0);
    }
    if (cue())
        setPhase(kPhaseFlight);
}
void afterBounce() {
    if (!animationEnded())
        return step();
    setPhase(kPhaseFlightStart);
    // A contact switches steering off for the rest of its leg. Here it comes back on, with a
    // correction due on the seventh flight step.
    setSelf8(S22::kSteerCountdown, kSteerDelay);
    setSelf8(S22::kSteeringOff, 0);
    slot22ReaimAfterBounce();
}
void flightEnd() {
    run(&moveForwardX);
    // Reaching the floor counts as landing only while moving down, since endA can start at or
    // below the floor with upward speed.
    if (!fallStep() || static_cast<s32>(self32(S22::kVelY)) >= 0)
        return step();
    setPhase(kPhaseLanded);
    setSelf16(S22::kY, self16(S22::kFloorY));
    setSelf8(S22::kAirborne, 0);
    setSelf8(S22::kScriptTimer, kLandingWait);
    animationSet0(17);
}
void flightLanded() {
    step();
    if (!animationEnded())
        return;
    const u8 timer = static_cast<u8>(self8(S22::kScriptTimer) - 1);
    setSelf8(S22::kScriptTimer, timer);
    if (static_cast<s8>(timer) < 0)
        returnToNeutral();
}
void carryStart() {
    step();
    // The test is inverted: the carry starts once the frame's cue is zero. Holding the opponent
    // comes last so that it follows the player's latest frame.
    if (!cue()) {
        setPhase(kPhaseCarry);
        setSelf8(S22::kAirborne, 1);
        setMotion(fixed(4.0), fixed(-0.03125), fixed(8.5), fixed(-0.34375));
    }
    holdOpponent();
}
void carryRise() {
    run(&moveForwardX);
    fallStep();
    if (static_cast<s32>(self32(S22::kVelY)) < 0) {
        setPhase(kPhaseCarryFall);
        animationSet1(78);
    } else {
        step();
    }
    holdOpponent();
}
void carryFall() {
    run(&moveForwardX);
    if (fallStep()) {
        setPhase(kPhaseFinalHit);
        landOnFloor();
        // The animation waits on a frame with a cue while the pair falls. Clearing the cue at
        // landing lets the step below move on.
        setSelf8(S22::kFrameCue, 0);
    }
    if (!cue())
        step();
    holdOpponent();
}
// The hit marks the player's own +0x2CA, as the air catch's hit does.
void finalHit() {
    setPhase(kPhaseHold);
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kHitShake);
    // The contact count is finished with, so the same field now times the hold.
    setSelf8(S22::kMoveTimer, kHitTime);
    setSelf8(S22::kKnockedOut, 1);
    gCpu.D0 = kFinalHitAttack;
    run(&applyHitWithSpark);
    holdOpponent();
}
void holdThenThrow() {
    const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
    setSelf8(S22::kMoveTimer, timer);
    // Unlike the script timers this one ends at zero, so 16 means the sixteenth call throws. The
    // opponent stays attached until then.
    if (timer != 0)
        return holdOpponent();
    setPhase(kPhaseRelease);
    write8(selfOpponent() + S22::kKnockedOut, 1);
    write8(selfOpponent() + S22::kHitStopTimer, 0);
    gCpu.D0 = kCatchAttack;
    run(&applyThrowImpact);
    setMotion(fixed(-2.0), 0, fixed(5.0), fixed(-0.234375));
}
void release() {
    if (cue()) {
        setSelf8(S22::kFrameTimer, 1);
        step();
    }
    run(&moveForwardX);
    // The throw starts on the floor with upward speed, so touching the floor returns to neutral
    // only once the speed is negative.
    if (fallStep() && static_cast<s32>(self32(S22::kVelY)) < 0)
        return returnToNeutral();
    step();
}

constexpr Routine kMove14Rows[19] = {
    &flightStart, &flightLeap,    &stepRaiseOnCue,     &flightClimb, &flightFlash,
    &flightHang,  &flightTakeOff, &slot22HomingFlight, &afterBounce, &afterBounce,
    &afterBounce, &flightEnd,     &flightLanded,       &carryStart,  &carryRise,
    &carryFall,   &finalHit,      &holdThenThrow,      &release,
};
constexpr RoutineTable kMove14Table{kMove14Rows, "slot 22 move 0x14 phases"};

} // namespace

} // namespace board::slot22::flight

namespace board {

void slot22Move14() {
    using namespace slot22;
    dispatchMovePhase(slot22::flight::kMove14Table);
}

void slot22DirectionTo() {
    using namespace slot22;
    // Takes a target in D0 and D1 and puts a direction in the low byte of D6, leaving the upper
    // bits alone. There are 256 directions clockwise from straight up: 0x40 is right, 0x80 down,
    // 0xC0 left. A target at the player's own position gives 0x40.
    const s32 dx = static_cast<s16>(gCpu.D0) - static_cast<s16>(self16(S22::kX));
    const s32 dy = static_cast<s16>(gCpu.D1) - static_cast<s16>(self16(S22::kY));
    const bool left = dx < 0, below = dy < 0;
    u8 direction = 0;
    if (dy == 0) {
        direction = left ? 0xC0 : 0x40;
    } else if (dx == 0) {
        direction = below ? 0x80 : 0;
    } else if (std::abs(dx) == std::abs(dy)) {
        // Exact diagonals need their own case: a ratio of 1 would scale to 32, which the mask
        // below turns into 0, giving an axis instead.
        direction = left ? (below ? 0xA0 : 0xE0) : (below ? 0x60 : 0x20);
    } else {
        const bool wide = std::abs(dy) < std::abs(dx);
        const u32 smaller = static_cast<u32>(wide ? std::abs(dy) : std::abs(dx));
        const u32 larger = static_cast<u32>(wide ? std::abs(dx) : std::abs(dy));
        // The shorter side over the longer, scaled to 0-31, is the offset from the nearest axis.
        // For dx 30 and dy 100 it is 9, so the direction is 9, a little right of up. The earlier
        // cases guarantee a divisor above zero.
        const u8 r = static_cast<u8>((((smaller << 16) / larger) << 5 >> 16) & 31);
        if (!wide)
            direction = left ? (below ? 0x80 + r : 0 - r) : (below ? 0x80 - r : r);
        else
            direction = left ? (below ? 0xC0 - r : 0xC0 + r) : (below ? 0x40 + r : 0x40 - r);
    }
    gCpu.D6 = (gCpu.D6 & ~0xFFu) | direction;
}

void slot22AimAtOpponent() {
    using namespace slot22;
    const BoardAddress opponent = selfOpponent();
    gCpu.D0 = read16(opponent + S22::kX);
    gCpu.D1 = static_cast<u16>(read16(opponent + S22::kY) + 22);
    slot22DirectionTo();
    // Rounds 256 directions to 64. The byte cast makes the top wrap: 0xFE plus 2 becomes 0,
    // straight up, rather than 64, which would lie outside the tables.
    gCpu.D6 = static_cast<u8>(static_cast<u8>(gCpu.D6 + 2) >> 2);
}

void slot22SetFlightVelocity() {
    using namespace slot22;
    using chars2::sectionByte;
    using chars2::sectionWord;
    // The velocity comes from D6 but the animation from the stored direction, so callers must set
    // both to the same value first. The table holds x, y pairs of signed words in 1/256 pixel;
    // multiplying by 256 makes them 16.16, so 0x0180 would mean 1.5 pixels.
    const u32 d = gCpu.D6 & 0xFF;
    const s16 x = static_cast<s16>(sectionWord(D22::kFlightCircle, 128, 2 * d, "slot 22 flight circle"));
    const s16 y = static_cast<s16>(sectionWord(D22::kFlightCircle, 128, 2 * d + 1, "slot 22 flight circle"));
    setSelf32(S22::kVelX, static_cast<u32>(static_cast<s32>(x) * 256));
    setSelf32(S22::kVelY, static_cast<u32>(static_cast<s32>(y) * 256));
    animationSet1(82u + sectionByte(D22::kFlightAnimationOffset, 64, self8(S22::kFlightDirection),
                                    "slot 22 flight animations"));
}

void slot22ReaimAfterBounce() {
    using namespace slot22;
    slot22AimAtOpponent();
    u8 d = static_cast<u8>(gCpu.D6);
    // Flipping bit 5 gives the opposite of 64 directions. If the new aim would retrace the last
    // leg exactly, it is bent by two: after flying right, 0x10, an aim of 0x30 becomes 0x2E. The
    // sign chosen keeps the result within 0-63 without a mask.
    const u8 reverse = self8(S22::kFlightDirection) ^ 0x20;
    if (d == reverse)
        d = static_cast<u8>((reverse & 0x20) != 0 ? d - 2 : d + 2);
    setSelf8(S22::kFlightDirection, d);
    gCpu.D6 = d;
    slot22SetFlightVelocity();
    setSelf8(S22::kFacing, static_cast<s16>(self16(S22::kVelX + 2)) >= 0 ? 1 : 0);
}

void slot22HomingFlight() {
    using namespace slot22;
    using namespace slot22::flight;
    step();
    const s8 contact = static_cast<s8>(self8(S22::kAttackContact));
    if (contact < 0)
        return endA();
    if (contact > 0) {
        // After a contact the flight goes straight on and may bounce twice. Clearing the contact
        // makes this block run once per hit.
        setSelf8(S22::kCameraHold, 0xFF);
        setSelf8(S22::kSteeringOff, 0xFF);
        setSelf8(S22::kBouncesLeft, kConnectionBounces);
        setSelf8(S22::kAttackContact, 0);
        const BoardAddress opponent = selfOpponent();
        // A higher opponent is frozen longer: at 64 above the floor, 4 + 16 is added to the freeze
        // already running.
        const s16 height = static_cast<s16>(opponentWord(S22::kY) - opponentWord(S22::kFloorY));
        write8(opponent + S22::kHitStopTimer,
               static_cast<u8>(read8(opponent + S22::kHitStopTimer) + (height >> 4) + 16));
        const u8 timer = static_cast<u8>(self8(S22::kMoveTimer) - 1);
        setSelf8(S22::kMoveTimer, timer);
        if (static_cast<s8>(timer) < 0)
            return catchOpponent();
    }
    if (self8(S22::kSteeringOff) == 0) {
        const u8 countdown = static_cast<u8>(self8(S22::kSteerCountdown) - 1);
        setSelf8(S22::kSteerCountdown, countdown);
        if (countdown == 0) {
            slot22AimAtOpponent();
            const u8 aim = static_cast<u8>(gCpu.D6);
            const u8 now = self8(S22::kFlightDirection);
            if (aim != now) { // one step toward the aim, never across 0
                // The comparison is plain, not circular: from 62 with an aim of 2 the direction
                // goes down to 61, the long way round.
                const u8 next = static_cast<u8>(aim > now ? now + 1 : now - 1);
                setSelf8(S22::kFlightDirection, next);
                gCpu.D6 = next;
                slot22SetFlightVelocity();
            }
        }
    }
    setSelf32(S22::kPosX, self32(S22::kPosX) + self32(S22::kVelX));
    setSelf32(S22::kPosY, self32(S22::kPosY) + self32(S22::kVelY));
    // The top two bits of the direction give its quarter, clockwise from up, and so the two
    // boundaries it can meet. The floor or ceiling goes first, and a touch there skips the edge,
    // so a corner costs one bounce and sets one phase.
    switch (self8(S22::kFlightDirection) >> 4 & 3) {
    case 0:
        if (!ceilingTest())
            edgeTest(true);
        break;
    case 1:
        if (!floorTest())
            edgeTest(true);
        break;
    case 2:
        if (!floorTest())
            edgeTest(false);
        break;
    default:
        if (!ceilingTest())
            edgeTest(false);
        break;
    }
}

} // namespace board

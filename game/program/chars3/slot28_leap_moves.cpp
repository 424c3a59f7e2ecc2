/*
 * Runs the phases of one character's leaping moves: a back flip, a back hop, a hopping advance, a
 * wall leap that turns into a dive, a grab or a glide, and two counters. Each move has a table of
 * routines, and dispatchMovePhase runs the row that the player's phase selects; a routine moves
 * the phase on when its cue, landing or contact comes. The dive and glide tables share their first
 * four rows and part after the cling to the screen edge. The routines work on the current player's
 * record through the self accessors and pass some arguments in emulated registers such as D0.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S28 = Slot28Field;
using D28 = Slot28Data;
using generic::animationSet1;
using generic::fixed;
using generic::gainGauge;
using generic::landOnFloor;
using generic::run;
using generic::step;

namespace {

constexpr u32 kSteerStep = 0x40000; // 4 pixels a frame
constexpr u8 kSecondHopCue = 2;
constexpr u8 kAdvanceGauge = 7;

u8 cue() {
    return self8(S28::kFrameCue);
}
// y at or below the floor (signed words).
bool atFloor() {
    return static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY));
}
// Moves first and tests afterwards, so the frame that reaches or crosses the floor already counts
// as the landing.
bool moveAndLand() {
    run(&moveForwardXYB);
    return atFloor();
}
// vx, vy, ax, ay from a row of four longs.
void setMotionFrom(u32 row) {
    setSelf32(S28::kVelX, read32(chars3Data(row)));
    setSelf32(S28::kVelY, read32(chars3Data(row + 4)));
    setSelf32(S28::kAccelX, read32(chars3Data(row + 8)));
    setSelf32(S28::kAccelY, read32(chars3Data(row + 12)));
}
// The hops' common start: locked, standing, no counter-hit, the score and the move's sound.
void startHop(u32 sound, u32 motion, u32 animation) {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    setSelf8(S28::kCrouchPosture, 0);
    setSelf8(S28::kCounterHittable, 0);
    run(&addMatchScore);
    // requestMoveSound takes its number from D0, so D0 is loaded directly before the call and
    // after addMatchScore has run.
    gCpu.D0 = sound;
    run(&requestMoveSound);
    setMotionFrom(motion);
    animationSet1(animation);
}
void landWithVoice() {
    landOnFloor();
    run(&requestVoice230);
}

// --- the back flip: a hop, a landing that may come twice, a second hop on cue 2 ---

void flipStart() {
    startHop(13, D28::kBackFlipStart, 11);
}
void flipRise() {
    step();
    if (cue() != 0)
        advancePhase();
    if (moveAndLand()) {
        // Phases count in twos, so 6 is row 3, flipLand. Setting it outright, not advancing, gives
        // the same row whether or not the cue above has already advanced the phase in this frame.
        generic::setPhase(6);
        landWithVoice();
    }
}
// Reached in the air when the cue came first, or straight after a landing in flipRise. Either way,
// a landing found here is what leads on to the second hop.
void flipLand() {
    if (moveAndLand()) {
        advancePhase();
        landWithVoice();
    }
}
void flipSecondHop() {
    step();
    if (cue() == kSecondHopCue) {
        advancePhase();
        setSelf32(S28::kVelY, fixed(5.0));
        // flipSecondFlight steps the animation only while the cue is 0, so leaving the 2 in place
        // would hold this frame until the landing.
        setSelf8(S28::kFrameCue, 0);
    }
}
// The second hop's landing leaves y where it is.
void hopLandThenStep() {
    advancePhase();
    setSelf8(S28::kCancelLock, 0);
    // With one frame left on the timer, the step below runs it out, so the animation leaves the
    // flight's held frame at once.
    setSelf8(S28::kFrameTimer, 1);
    step();
}
void flipSecondFlight() {
    if (moveAndLand())
        return hopLandThenStep();
    if (cue() == 0)
        step();
}
// The row order is the order of the move, since advancePhase goes to the next row. A row added
// before flipLand would also shift what setPhase(6) reaches.
constexpr Routine kFlipRows[] = {
    &flipStart,        &stepThenAirborneOnCueClear, &flipRise, &flipLand, &flipSecondHop,
    &flipSecondFlight, &animateToNeutralWithCancel};
constexpr RoutineTable kFlipPhases{kFlipRows, "slot 28 back flip"};

// --- the back hop ---

void backHopOpening() {
    startHop(14, D28::kBackHopStart, 12);
}
void backHopFlight() {
    // Once a frame with a cue comes up it is held for the rest of the flight; the landing sets the
    // timer to 1 to get past it.
    if (cue() == 0)
        step();
    if (!moveAndLand())
        return;
    advancePhase();
    setSelf8(S28::kCancelLock, 0);
    landOnFloor();
    setSelf8(S28::kFrameTimer, 1);
    step();
}
constexpr Routine kBackHopRows[] = {&backHopOpening, &waitFrameEventThenAirborne, &backHopFlight,
                                    &animateToNeutralWithCancel};
constexpr RoutineTable kBackHopPhases{kBackHopRows, "slot 28 back hop"};

// --- the hopping advance: one hop more for each strength step ---

void advanceOpening() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    setSelf8(S28::kCrouchPosture, 0);
    gainGauge(kAdvanceGauge);
    run(&addMatchScore);
    // The first hop is not counted here: strength 0 stores 0 and gives one hop, strength 4 stores
    // 2 and gives three, as the count runs 2, 1, 0 and ends at -1.
    setSelf8(S28::kHopsLeft, static_cast<u8>(generic::strength() / 2));
    animationSet1(14u + generic::strength() / 2u);
}
void advanceTakeOff() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S28::kAirborne, 1);
        setMotionFrom(D28::kAdvanceHop);
    }
    step();
}
void advanceHop() {
    // The cue is tested first, so on a cue frame moveAndLand is not run and the player does not
    // move before landing.
    if (cue() == 0 && !moveAndLand())
        return step();
    // The cue ends a hop in the air too: it lands there and then.
    generic::setPhase(2);
    const u8 left = static_cast<u8>(self8(S28::kHopsLeft) - 1);
    setSelf8(S28::kHopsLeft, left);
    // Taking 1 from 0 wraps the byte to 255, which reads as -1 when signed. That replaces phase 2,
    // which would repeat advanceTakeOff, with phase 6, the row of endMoveToCrouch.
    if (static_cast<s8>(left) < 0) {
        generic::setPhase(6);
        setSelf8(S28::kCancelLock, 0);
    }
    landWithVoice();
    step();
}
constexpr Routine kAdvanceRows[] = {&advanceOpening, &advanceTakeOff, &advanceHop, &endMoveToCrouch};
constexpr RoutineTable kAdvancePhases{kAdvanceRows, "slot 28 hopping advance"};

constexpr u32 kEdgeLeapVy = 0x0004E666; // just under 4.9
constexpr u32 kScreenWidth = 384u << 16;
constexpr u16 kHalfScreen = 192;
constexpr u16 kClingHeight = 64;
constexpr s16 kOffWallRaise = 19, kOffWallStep = 57;

// (to - from) * k / 256 of two 16.16 longs, shifted arithmetically.
u32 scaledDistance(u32 to, u32 from, s32 k) {
    // The product is taken in 64 bits so that it cannot overflow before the shift. With k at 12, a
    // distance of 192 pixels gives 192 * 12 / 256 = 9.0 pixels a frame.
    const s64 d = static_cast<s32>(to - from);
    return static_cast<u32>(static_cast<s32>((d * k) >> 8));
}

// The edge a leap aims at: a human's by the stick, otherwise the nearer one.
u32 edgeTarget() {
    // A6 holds the current player and is put back after getObjectFrameBlock, before the self reads
    // below depend on it. The block's address is taken from A3.
    const BoardAddress player = gCpu.A6;
    getObjectFrameBlock();
    const u32 left = read32(gCpu.A3 + ScrollLayerField::kScrollX);
    const u16 shown = read16(gCpu.A3 + ScrollLayerField::kShownX);
    gCpu.A6 = player;
    const u16 stick = self16(S28::kRawInput) & 3;
    bool toLeft = false;
    // Stick bit 2 means left and wins if both direction bits are set. A computer player, or a
    // human with no direction held, is compared with the middle of the shown screen, and standing
    // exactly there counts as left.
    if (!selfIsCpu() && stick != 0)
        toLeft = (stick & 2) != 0;
    else
        toLeft = self16(S28::kX) <= static_cast<u16>(shown + kHalfScreen);
    return toLeft ? left : left + kScreenWidth;
}

// --- the wall leap and dive: the dive strikes or, with a direction, grabs on the way down ---

u32 strengthRow() {
    // Strength goes up in twos, so 0, 2 and 4 give rows 0, 1 and 2; the index is checked against
    // the three rows of the tables it selects from.
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 28 strength row");
}

constexpr s16 kDiveDepth = 32;     // the dives land 32 pixels below the floor height
constexpr u16 kCpuGrabHeight = 40; // a computer decides at this height above the floor
constexpr u8 kDiveGrabAttack = 46; // the dive grab's reach and its throw
constexpr u8 kDiveGauge = 7;
constexpr u16 kLowGrab = 64; // below it the grab hops from the floor
constexpr u8 kLowGrabWait = 8;
constexpr s16 kGrabDrop = 72; // the held pair drops by it on the cue
constexpr u8 kGrabShake = 30;
constexpr u8 kGrabSlamAttack = 92; // plus the strength index

// The compare is signed because the depth can be negative: with the floor at 0 it holds from y =
// -32 downwards, with the floor at 40 from y = 8.
bool belowDiveDepth() {
    return static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kFloorY) - kDiveDepth);
}
bool falling() {
    return static_cast<s32>(self32(S28::kVelY)) < 0;
}
void leapOffWallLocked() {
    setSelf8(S28::kCancelLock, 1);
    leapAtOpponent();
}
// The dive's landing: on the floor, then the rebound, unlocked.
void diveLanding() {
    // This advance and the one inside diveBounce together skip diveRebound, so a dive without a
    // strike goes straight to stepUntilCueClears.
    advancePhase();
    landOnFloor();
    diveBounce();
    setSelf8(S28::kCancelLock, 0);
}
void diveOn() {
    steerInAir();
    run(&moveXYWorld);
    if (belowDiveDepth())
        return diveLanding();
    step();
}
void startDiveGrab() {
    setSelf32(S28::kRoutine, 0x000E0002);
    setSelf8(S28::kFacing, self8(S28::kSavedFacing));
    setSelf8(S28::kCounterHittable, 0);
    setSelf8(S28::kSpecialMoveNumber, kS28WallDiveGrab);
}
bool diveGrabReaches() {
    return generic::askWithD0(&testReachOnOpponent, kDiveGrabAttack);
}
void diveAttack() {
    animationSet1(21u + strengthRow());
    gainGauge(kDiveGauge);
    run(&addMatchScore);
}
// Grab when `grab` holds, else the dive's strike.
void grabOrStrike(bool withDirection) {
    // The phase moves to diveRebound before the grab is tried. A grab that does not reach falls
    // through to the strike, which then carries on in that row.
    advancePhase();
    if (withDirection && diveGrabReaches())
        return startDiveGrab();
    diveAttack();
}
// Nothing can be started until the player is falling. A human then needs a button press, with a
// direction for the grab. A computer grabs as soon as the opponent is in reach, and at 40 pixels
// above the floor or lower it grabs or, failing that, strikes.
void dive() {
    if (!falling())
        return diveOn();
    if (!selfIsCpu()) {
        if ((self8(S28::kPressedHigh) & 7) == 0)
            return diveOn();
        return grabOrStrike((self8(S28::kStartDirection) & 7) != 0);
    }
    if (self16(S28::kY) <= static_cast<u16>(self16(S28::kFloorY) + kCpuGrabHeight))
        return grabOrStrike(true);
    if (diveGrabReaches())
        return startDiveGrab();
    diveOn();
}
// The flight after a strike, still steered. Only diveBounce advances the phase here, so it ends in
// the same row as diveLanding with its two advances.
void diveRebound() {
    steerInAir();
    run(&moveXYWorld);
    if (belowDiveDepth()) {
        diveBounce();
        return setSelf8(S28::kCancelLock, 0);
    }
    step();
}
// The rebound's speeds are already set by diveBounce, but nothing moves the player until the cue
// clears and reboundLanding takes over.
void stepUntilCueClears() {
    step();
    if (cue() == 0)
        advancePhase();
}
// The rebound's landing, 32 below the floor height, then crouched.
void reboundLanding() {
    run(&moveForwardXYB);
    if (falling() && belowDiveDepth()) {
        landOnFloor();
        return run(&enterPlayerState0604);
    }
    step();
}
constexpr Routine kDiveRows[] = {&startWallLeap, &leapToScreenEdge,   &wallLeapFlight,
                                 &clingUntilEnd, &leapOffWallLocked,  &dive,
                                 &diveRebound,   &stepUntilCueClears, &reboundLanding};
constexpr RoutineTable kDivePhases{kDiveRows, "slot 28 wall leap dive"};

// The grab's hop from the floor counts its wait first.
void grabOpening() {
    // Phase 6 is row 3, grabHang, for a grab high enough to slam from where it is. Below 64 the
    // phase becomes 2, grabWait, and the player is put on the floor to hop up first.
    generic::setPhase(6);
    faceFromWall28();
    if (self16(S28::kY) < kLowGrab) {
        setSelf16(S28::kY, self16(S28::kFloorY));
        setSelf16(S28::kPosY, 0);
        generic::setPhase(2);
        setSelf32(S28::kVelX, fixed(-0.0625));
        setSelf32(S28::kAccelX, 0);
        setSelf32(S28::kVelY, fixed(6.0));
        setSelf32(S28::kAccelY, fixed(-0.5));
        setSelf8(S28::kHopsLeft, kLowGrabWait);
    }
    animationSet1(25);
}
void grabWait() {
    // A wait of 8 returns on seven calls and starts the hop on the eighth. The byte is the one the
    // hopping advance uses to count its hops.
    const u8 left = static_cast<u8>(self8(S28::kHopsLeft) - 1);
    setSelf8(S28::kHopsLeft, left);
    if (left != 0)
        return;
    advancePhase();
    run(&moveForwardXYB);
    // A second advance skips grabRise if the first move already leaves the player falling. From
    // 6.0 with 0.5 lost per move, the speed reaches 0 after twelve moves and turns negative on the
    // thirteenth.
    if (falling())
        advancePhase();
    step();
}
void grabRise() {
    run(&moveForwardXYB);
    if (falling())
        advancePhase();
    step();
}
void grabHang() {
    step();
    // The speeds are cleared on each frame and no move is run, so the pair stays in place, while
    // the downward acceleration is left ready for grabSlam.
    setSelf32(S28::kVelX, 0);
    setSelf32(S28::kVelY, 0);
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, fixed(-0.5));
    if (cue() != 0) {
        advancePhase();
        // Heights grow upwards, so this adds 72 pixels to the fall that grabSlam then plays out.
        setSelf16(S28::kY, static_cast<u16>(self16(S28::kY) + kGrabDrop));
    }
}
void grabSlam() {
    // The floor is tested before the move, so the slam comes on the call after the one that
    // reached it. The phase advances at the same time, so the hit and the shake are applied once.
    if (self16(S28::kY) <= self16(S28::kFloorY)) {
        advancePhase();
        slamDown28(kGrabShake);
        generic::askWithD0(&applyHitWithSpark, kGrabSlamAttack + strengthRow());
    }
    run(&moveForwardXYB);
}
void grabRelease() {
    if (cue() == 0) {
        advancePhase();
        write8(selfOpponent() + S28::kKnockedOut, 1);
        generic::askWithD0(&applyThrowImpact, kDiveGrabAttack);
    }
    step();
}
constexpr Routine kDiveGrabRows[] = {
    &grabOpening, &grabWait, &grabRise, &grabHang, &grabSlam, &grabRelease, &stepUntilEndThenState04};
constexpr RoutineTable kDiveGrabPhases{kDiveGrabRows, "slot 28 wall dive grab"};

// --- the glide off the wall: levels off at its height by strength, strikes once ---

constexpr s16 kGlideStep = 80; // the x word's move off the wall
constexpr u32 kGlideSound = 20;
constexpr u8 kGlideGauge = 7;
constexpr s32 kGlideSlowest = 0x50000; // 5.0: below it the glide ends

void glideOff() {
    advancePhase();
    setSelf8(S28::kCancelLock, 1);
    // leapToScreenEdge left the player facing the edge, so flipping the low bit turns them back to
    // the screen, and the 80 pixel step goes the same way.
    const u8 facing = self8(S28::kFacing) ^ 1;
    setSelf8(S28::kFacing, facing);
    setSelf16(S28::kX, static_cast<u16>(self16(S28::kX) + (facing != 0 ? kGlideStep : -kGlideStep)));
    setSelf8(S28::kGlideAttackUsed, 0);
    // glide ends on attack contact, so a value left from earlier would stop it on its first frame.
    setSelf8(S28::kAttackContact, 0);
    const u32 row = strengthRow();
    // The row picks a height word and a motion row of four longs: row 2 reads the height at offset
    // 4 and the motion at offset 32.
    setSelf16(S28::kGlideHeight, read16(chars3Data(D28::kGlideHeights + 2 * row)));
    setMotionFrom(D28::kGlide + 16 * row);
    gainGauge(kGlideGauge);
    run(&addMatchScore);
    gCpu.D0 = kGlideSound;
    run(&requestMoveSound);
    animationSet1(29);
}
// Each call advances the phase, so glide may make only one in a frame; its checks return after the
// first that applies. The new motion is then carried by glideLanding.
void glideDrop(double vx, double vy, u32 animation) {
    advancePhase();
    setSelf32(S28::kVelX, fixed(vx));
    setSelf32(S28::kVelY, fixed(vy));
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, fixed(-0.28125));
    animationSet1(animation);
}
void glide() {
    // At the chosen height the fall is cancelled before the move, so the player goes on level
    // while the forward speed is left alone.
    if (static_cast<s16>(self16(S28::kY)) <= static_cast<s16>(self16(S28::kGlideHeight))) {
        setSelf32(S28::kVelY, 0);
        setSelf32(S28::kAccelY, 0);
    }
    // The glide pose is not stepped until the strike starts. A button pressed or released starts
    // it, a computer does so at once, and the count then stops a second strike.
    if (self8(S28::kGlideAttackUsed) != 0) {
        step();
    } else if (selfIsCpu() || ((self8(S28::kPressedHigh) | self8(S28::kReleasedHigh)) & 7) != 0) {
        setSelf8(S28::kGlideAttackUsed, self8(S28::kGlideAttackUsed) + 1);
        animationSet1(26u + generic::strength() / 2u);
    }
    run(&moveForwardXYB);
    // Contact from the strike throws the player back and up, a body or the edge ahead drops them
    // straight down, and slowing below 5.0 lets them fall forward. Facing 0 tests edge bit 0 and
    // facing 1 tests bit 1.
    if (self8(S28::kAttackContact) != 0)
        return glideDrop(-1.0, 6.0, 31);
    if (self8(S28::kPushContact) != 0 || (self8(S28::kEdgeContact) >> (self8(S28::kFacing) & 7) & 1) != 0)
        return glideDrop(0, 0, 32);
    if (static_cast<s32>(self32(S28::kVelX)) < kGlideSlowest)
        glideDrop(3.0, 0, 31);
}
void glideLanding() {
    run(&moveForwardXYB);
    // The fall is required because a drop after contact starts upwards at 6.0 and could otherwise
    // land while still rising.
    if (static_cast<s32>(self32(S28::kVelY)) < 0 && self16(S28::kY) <= self16(S28::kFloorY)) {
        advancePhase();
        landOnFloor();
        setSelf8(S28::kCancelLock, 0);
        animationSet1(30);
        return run(&enterPlayerState0604);
    }
    step();
}
constexpr Routine kGlideRows[] = {
    &startWallLeap, &leapToScreenEdge, &wallLeapFlight,         &clingUntilEnd, &glideOff,
    &glide,         &glideLanding,     &stepUntilEndThenState04};
constexpr RoutineTable kGlidePhases{kGlideRows, "slot 28 wall leap glide"};

// --- the counters: the opening (animation 7, already running) sparks on each cue ---

// True at the opening's end; before it each cue is spent on a spark and a step.
bool counterOpeningEnded() {
    if (animationEnded())
        return true;
    if (cue() != 0) {
        // The cue is cleared so that an animation frame lasting several game frames gives one
        // spark and not one on each of them.
        setSelf8(S28::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
    return false;
}
void strikeOpening() {
    if (!counterOpeningEnded())
        return;
    advancePhase();
    animationSet1(8);
}
constexpr Routine kStrikeRows[] = {&strikeOpening, &endAnimationToNeutral};
constexpr RoutineTable kStrikePhases{kStrikeRows, "slot 28 counter strike"};

void dashOpening() {
    if (!counterOpeningEnded())
        return;
    advancePhase();
    // The slide starts only in dashSlide, after the cue. From 14.0 with 1.0 lost per move, the
    // speed turns negative on the fifteenth move, which ends it.
    setSelf32(S28::kVelX, fixed(14.0));
    setSelf32(S28::kVelY, 0);
    setSelf32(S28::kAccelX, fixed(-1.0));
    setSelf32(S28::kAccelY, 0);
    animationSet1(10);
}
void dashAwaitCue() {
    if (cue() != 0)
        advancePhase();
    run(&finishBasicAttackFrame);
}
void dashSlide() {
    run(&moveForwardXYB);
    if (static_cast<s32>(self32(S28::kVelX)) < 0)
        advancePhase();
    run(&finishBasicAttackFrame);
}
constexpr Routine kDashRows[] = {&dashOpening, &dashAwaitCue, &dashSlide, &stepUntilEndThenState04};
constexpr RoutineTable kDashPhases{kDashRows, "slot 28 counter dash"};

} // namespace

void wallLeapGlide() {
    dispatchMovePhase(kGlidePhases);
}
void counterStrike28() {
    dispatchMovePhase(kStrikePhases);
}
void counterDash28() {
    dispatchMovePhase(kDashPhases);
}

void startWallLeap() {
    advancePhase();
    const u8 move = self8(S28::kSpecialMoveNumber);
    // Shared by the dive and the glide, so the move number picks the sound and the animation. A
    // move that is neither gets sound 15 and animation 17.
    gCpu.D0 = move == kS28WallLeapGlide ? 16 : 15;
    run(&requestMoveSound);
    animationSet1(move == kS28WallLeapDive ? 19 : 17);
}

void leapToScreenEdge() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S28::kAirborne, 1);
        setSelf32(S28::kAccelX, 0);
        setSelf32(S28::kVelY, kEdgeLeapVy);
        setSelf32(S28::kAccelY, fixed(-0.1875));
        // There is no sideways acceleration, so 12/256 of the distance per frame would cover it in
        // about 21 frames. The sign of the speed also gives the facing, with 0 counted as right.
        const u32 vx = scaledDistance(edgeTarget(), self32(S28::kPosX), 12);
        setSelf32(S28::kVelX, vx);
        setSelf8(S28::kFacing, static_cast<s32>(vx) >= 0 ? 1 : 0);
    }
    step();
}

void wallLeapFlight() {
    run(&moveXYWorld);
    // Coming down to the floor without having clung ends the whole move. The fall test keeps the
    // take-off itself from counting as a landing.
    if (static_cast<s32>(self32(S28::kVelY)) < 0 && self16(S28::kY) <= self16(S28::kFloorY)) {
        landOnFloor();
        return run(&enterPlayerState04);
    }
    // Either edge will do, but only from height 64 up; contact lower than that is passed over and
    // the flight goes on.
    if (self16(S28::kY) >= kClingHeight && (self8(S28::kEdgeContact) & 3) != 0) {
        advancePhase();
        return animationSet1(20);
    }
    step();
}

void clingUntilEnd() {
    step();
    if (animationEnded()) {
        advancePhase();
        setSelf8(S28::kCounterHittable, 1);
    }
}

void leapAtOpponent() {
    advancePhase();
    const BoardAddress opponent = selfOpponent();
    // The leap rises for 8.75 / 0.4375 = 20 frames and takes about 40 to come back level, in which
    // 6/256 per frame covers about 94% of the distance. The distance is measured before the step
    // off the wall below.
    const u32 vx = scaledDistance(read32(opponent + S28::kPosX), self32(S28::kPosX), 6);
    setSelf32(S28::kVelX, vx);
    setSelf32(S28::kVelY, scaledDistance(read32(opponent + S28::kPosY), self32(S28::kPosY), 6) + fixed(8.75));
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, fixed(-0.4375));
    setSelf8(S28::kFacing, 0);
    setSelf16(S28::kY, static_cast<u16>(self16(S28::kY) + kOffWallRaise));
    const bool ahead = static_cast<s32>(vx) >= 0;
    if (ahead)
        setSelf8(S28::kFacing, 1);
    setSelf16(S28::kX, static_cast<u16>(self16(S28::kX) + (ahead ? kOffWallStep : -kOffWallStep)));
    animationSet1(18);
}

// Starts the rebound from the floor height, wherever the dive ended. The player turns to the
// opponent, and the negative forward speed then carries them away backwards. It advances the phase
// itself, so callers must allow for that.
void diveBounce() {
    advancePhase();
    setSelf16(S28::kY, self16(S28::kFloorY));
    setSelf16(S28::kPosY, 0);
    setSelf8(S28::kFacing, read16(selfOpponent() + S28::kX) >= self16(S28::kX) ? 1 : 0);
    setSelf32(S28::kVelX, fixed(-3.0));
    setSelf32(S28::kVelY, fixed(8.0));
    setSelf32(S28::kAccelX, 0);
    setSelf32(S28::kAccelY, fixed(-2.0));
    setSelf8(S28::kAirborne, 1);
    animationSet1(24);
}

void wallLeapDive() {
    dispatchMovePhase(kDivePhases);
}
void wallDiveGrab() {
    dispatchMovePhase(kDiveGrabPhases);
    // Runs after the phase routine, so the opponent is placed by the position and cue that this
    // frame has just produced.
    run(&placeHeldOpponentByCue);
}

void faceFromWall28() {
    // Held left faces right and held right faces left, away from the edge pushed towards. With no
    // direction held, the player faces right from the left half of the shown screen, centre
    // included, and left from the other half.
    const u16 stick = self16(S28::kRawInput) & 3;
    if (stick != 0)
        return setSelf8(S28::kFacing, (stick & 2) != 0 ? 1 : 0);
    const BoardAddress player = gCpu.A6;
    getObjectFrameBlock();
    const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + kHalfScreen);
    gCpu.A6 = player;
    setSelf8(S28::kFacing, self16(S28::kX) <= centre ? 1 : 0);
}

void slamDown28(u8 shake) {
    write8(wramAddress(WorkRamGlobals::kShakeCounter), shake);
    landOnFloor();
    write8(selfOpponent() + S28::kKnockedOut, 1);
}

void backFlipHop() {
    dispatchMovePhase(kFlipPhases);
}
void backHop() {
    dispatchMovePhase(kBackHopPhases);
}
void hoppingAdvance() {
    dispatchMovePhase(kAdvancePhases);
}

void steerInAir() {
    // Moves the position directly by up to 4 pixels and leaves the speed as it is, so steering
    // adds to the leap without building up. A computer steers towards the opponent on every call,
    // to the right when both have the same x.
    s32 direction = 0;
    if (selfIsCpu()) {
        direction = read16(selfOpponent() + S28::kX) < self16(S28::kX) ? -1 : 1;
    } else {
        const u16 stick = self16(S28::kRawInput) & 3;
        direction = (stick & 2) != 0 ? -1 : stick != 0 ? 1 : 0;
    }
    setSelf32(S28::kPosX, self32(S28::kPosX) + static_cast<u32>(direction * static_cast<s32>(kSteerStep)));
}

} // namespace board

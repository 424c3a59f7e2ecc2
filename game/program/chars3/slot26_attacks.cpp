/*
 * Each standing or crouching normal attack runs as a small state machine. The stance and the
 * button group choose a routine table, the phase byte chooses the row, and the first row opens the
 * attack and sets the phase that later passes continue from. Phases count in twos, so phase 8 is
 * row 4. Strength is 0, 2 or 4 and is halved wherever a count of 0, 1 or 2 is needed. The air
 * attack only chooses its frame here and sets phase 6.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"

// The file's own steps: the standing and crouching normal attacks and the air attack's start.
namespace board::slot26::attacks {

namespace {

constexpr u16 kFarDistance = 32;
constexpr u8 kBack = 1, kForward = 2, kDown = 4;
constexpr s16 kHeavyStep = 12;

u8 heldDirection() {
    return self8(S26::kStartDirection);
}
bool heavyGroup() {
    return self8(S26::kButtonGroup) != 0;
}
// A human at level 1 strikes far unless holding back; anyone else by the distance.
u32 farFrame(u32 frame) {
    // Close and far frames are neighbours, so the far one is frame + 1. A distance of exactly 32
    // still counts as close: a weak light attack gets frame 0 at 32 and frame 1 at 33.
    if (!selfIsCpu() && selfLevel() == 1)
        return (heldDirection() & kBack) == 0 ? frame + 1 : frame;
    return self16(S26::kOpponentBoxDistance) > kFarDistance ? frame + 1 : frame;
}
void openAttack(bool gauge = true) {
    setSelf8(S26::kCounterHittable, 1);
    faceOpponent();
    run(&endHold);
    if (gauge)
        gainGauge(strength() / 2);
}
bool landedBelowFloor() {
    // The test is strict: a player exactly at floor height has not landed, so y must first drop
    // under the floor and then be put back by setOnFloor.
    return self16(S26::kY) < self16(S26::kFloorY);
}
void setOnFloor() {
    setSelf8(S26::kAirborne, 0);
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf16(S26::kPosY, 0);
}

// --- standing, group 0x0700 ---

void lightOpen() {
    openAttack();
    // Weak and medium use the shared recovery in row 1; only the strong attack goes on to
    // lightHeavyStep in row 2.
    setPhase(2);
    if (strength() == 4) {
        setPhase(4);
        movePixelsByFacing(kHeavyStep);
    }
    attackFrame(farFrame(strength()));
}
void lightHeavyStep() {
    if (animationEnded())
        return returnToNeutral();
    step();
    const u8 event = self8(S26::kFrameEvent) & 7;
    if (event == 0)
        return;
    // The event is used up here, so one that stays in the record over several passes moves the
    // player once. Event 3, for example, gives 24 pixels; the AND with 7 keeps the index inside
    // the 8-byte table.
    setSelf8(S26::kFrameEvent, 0);
    movePixelsByFacing(read8(chars3Data(D26::kHeavySteps + event)));
}
constexpr Routine kStandLightRows[] = {&lightOpen, &normalAttackRecoveryEntry, &lightHeavyStep};
constexpr RoutineTable kStandLight{kStandLightRows, "slot 26 standing light attacks"};

// --- standing, group 0x7000 ---

void heavyOpen() {
    openAttack();
    // Strengths 0, 2 and 4 give phases 2, 4 and 6, that is rows 1, 2 and 3. Row 4 is entered only
    // from heavyStrongRun on contact.
    setPhase(static_cast<u8>(strength() + 2));
    u32 frame = 6 + strength();
    if (strength() == 2) {
        // heavyMediumRun moves by this speed whichever frame is chosen, so a speed left from an
        // earlier move would carry over without the clear.
        setSelf32(S26::kVelX, 0);
        const u8 dir = heldDirection() & (kBack | kForward);
        // Forward is tested first and wins if both bits are set. Back alone gives the retreating
        // version only at level -1; at other levels it falls through to the close or far frame
        // with speed 0.
        if ((dir & kForward) != 0) {
            setSelf32(S26::kVelX, fixed(2.0));
            return attackFrame(0x22);
        }
        if (dir != 0 && selfLevel() == -1) {
            setSelf32(S26::kVelX, fixed(-1.0));
            return attackFrame(0x22);
        }
    }
    attackFrame(farFrame(frame));
}
void heavyMediumRun() {
    step();
    if (animationEnded())
        return returnToNeutral();
    if (self8(S26::kFrameEvent) == 0)
        moveXByFacing(self32(S26::kVelX));
}
void heavyStrongRun() {
    if (animationEnded())
        return returnToNeutral();
    // The step below still runs on the pass that sees the contact; the back-off begins on the next
    // one.
    if (self8(S26::kAttackContact) != 0)
        setPhase(8);
    step();
}
// After contact the player backs off at 3.0.
void heavyBackOff() {
    if (animationEnded())
        return returnToNeutral();
    // Facing 0 looks toward falling x, so backing away adds to x.
    if (self8(S26::kFrameEvent) == 0)
        setSelf32(S26::kPosX, self32(S26::kPosX) + (self8(S26::kFacing) == 0 ? fixed(3.0) : fixed(-3.0)));
    step();
}
constexpr Routine kStandHeavyRows[] = {&heavyOpen, &normalAttackRecoveryEntry, &heavyMediumRun,
                                       &heavyStrongRun, &heavyBackOff};
constexpr RoutineTable kStandHeavy{kStandHeavyRows, "slot 26 standing heavy attacks"};

// --- crouching, group 0x7000: the strong one slides ---

void crouchHeavyOpen() {
    openAttack();
    setPhase(2);
    if (strength() == 4) {
        setPhase(4);
        // Losing 0.5 at a time, 9.0 reaches zero after 18 subtractions and turns negative on the
        // 19th, which ends the slide.
        setSelf32(S26::kVelX, fixed(9.0));
        setSelf32(S26::kAccelX, fixed(-0.5));
    }
    gainGauge(strength() / 2);
    attackFrame(0x0F + strength() / 2u);
}
constexpr Routine kCrouchHeavyRows[] = {&crouchHeavyOpen, &normalAttackRecoveryEntry,
                                        &slot26SlideUntilStopped, &animateThenEnterState04};
constexpr RoutineTable kCrouchHeavy{kCrouchHeavyRows, "slot 26 crouching heavy attacks"};

// --- crouching, group 0x0700: the medium hops, the strong leaps ---

void crouchLightOpen() {
    openAttack(false);
    setPhase(2);
    if (strength() == 4) {
        setPhase(8);
        // crouchLeap ends as soon as this byte is set, so a contact left from an earlier attack
        // would cut the new leap short.
        setSelf8(S26::kAttackContact, 0);
        setSelf32(S26::kVelY, fixed(3.0));
        setSelf32(S26::kAccelY, fixed(-0.5));
        const bool facing1 = self8(S26::kFacing) != 0;
        // The acceleration opposes the speed: 6.0 less 0.375 a pass is used up after 16 passes in
        // the air.
        setSelf32(S26::kVelX, facing1 ? fixed(6.0) : fixed(-6.0));
        setSelf32(S26::kAccelX, facing1 ? fixed(-0.375) : fixed(0.375));
    } else if (strength() == 2) {
        setPhase(4);
        // Gravity is taken off before y moves, so a 4.0 start first rises by 3.5 and begins to
        // fall on the ninth pass; 5.0 begins to fall on the eleventh.
        setSelf32(S26::kVelY, selfLevel() == -1 ? fixed(5.0) : fixed(4.0));
        setSelf32(S26::kAccelY, fixed(-0.5));
        setSelf32(S26::kVelX, byFacing(fixed(4.0)));
    }
    gainGauge(strength() / 2);
    attackFrame(0x0C + strength() / 2u);
}
// The hop: x, then the y velocity, then y; the x acceleration is not applied.
void crouchHop() {
    // The hop leaves the ground once the cue clears. It also steps its animation in flight, so a
    // cue appearing before the landing would halt it in mid-air.
    if (cue() != 0)
        return step();
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kPosX, self32(S26::kPosX) + self32(S26::kVelX));
    setSelf32(S26::kVelY, self32(S26::kVelY) + self32(S26::kAccelY));
    setSelf32(S26::kPosY, self32(S26::kPosY) + self32(S26::kVelY));
    if (!landedBelowFloor())
        return step();
    setPhase(6);
    setOnFloor();
    attackFrame(0x1E);
}
void endLeapOnContact() {
    // Contact puts the player on the floor at once from any height, and row 5 plays out the
    // contact frame.
    setPhase(0x0A);
    setOnFloor();
    attackFrame(0x1F);
}
// The leap does not step its animation in the air.
void crouchLeap() {
    if (cue() != 0)
        return step();
    setSelf8(S26::kAirborne, 1);
    setSelf32(S26::kPosX, self32(S26::kPosX) + self32(S26::kVelX));
    setSelf32(S26::kVelX, self32(S26::kVelX) + self32(S26::kAccelX));
    setSelf32(S26::kVelY, self32(S26::kVelY) + self32(S26::kAccelY));
    setSelf32(S26::kPosY, self32(S26::kPosY) + self32(S26::kVelY));
    // Contact is tested before the floor, so a hit on the landing pass ends as a hit and not as a
    // miss.
    if (self8(S26::kAttackContact) != 0)
        return endLeapOnContact();
    if (landedBelowFloor()) {
        // A leap that missed keeps its current animation; crouchLeapLanded resumes stepping it.
        setPhase(0x0C);
        setOnFloor();
    }
}
void crouchLeapLanded() {
    // The speed left from the leap is no longer reduced, so the player slides evenly until a cue
    // comes. A late contact can still end the attack as in the air.
    if (cue() == 0)
        setSelf32(S26::kPosX, self32(S26::kPosX) + self32(S26::kVelX));
    if (self8(S26::kAttackContact) != 0)
        return endLeapOnContact();
    if (animationEnded())
        return enterPlayerState04();
    step();
}
constexpr Routine kCrouchLightRows[] = {
    &crouchLightOpen, &normalAttackRecoveryEntry, &crouchHop,       &animateThenEnterState04,
    &crouchLeap,      &animateThenEnterState04,   &crouchLeapLanded};
constexpr RoutineTable kCrouchLight{kCrouchLightRows, "slot 26 crouching light attacks"};

} // namespace

} // namespace board::slot26::attacks

namespace board {

void slot26NormalAttack() {
    using namespace slot26::attacks;
    if (self8(Slot26Field::kStance) != 0)
        return slot26CrouchAttack();
    setSelf8(Slot26Field::kHold, 0);
    // The table is chosen again on each call, so the stance and button group must hold still
    // during an attack: phase 8 has a row in the heavy table but none in the light one.
    dispatchMovePhase(heavyGroup() ? kStandHeavy : kStandLight);
}

void slot26CrouchAttack() {
    using namespace slot26::attacks;
    setSelf8(Slot26Field::kHold, 1);
    dispatchMovePhase(heavyGroup() ? kCrouchHeavy : kCrouchLight);
}

void slot26AirAttackStart() {
    using namespace slot26;
    using namespace slot26::attacks;
    setPhase(6);
    setSelf8(S26::kCounterHittable, 1);
    // The strength must be read before the gauge gain and the frame choice, which both use it.
    run(&readButtonStrength);
    gCpu.D0 = 0;
    gainGauge(strength() / 2);
    const bool jumpedAside = self8(S26::kMoveDirection) != 0;
    const bool down = (heldDirection() & kDown) != 0;
    // Holding down after a sideways jump replaces two attacks: the weak one of the heavy group
    // and, below, the strong one of the light group.
    if (jumpedAside && down && heavyGroup() && strength() == 0)
        return attackFrame(0x21);
    if (jumpedAside && down && !heavyGroup() && strength() == 4)
        return attackFrame(0x20);
    gCpu.D1 = strength() / 2u;
    // A straight jump uses frames 0x12 to 0x17 and a sideways one 0x18 to 0x1D. Sideways, heavy
    // and strong gives 0x18 + 3 + 2 = 0x1D.
    attackFrame((jumpedAside ? 0x18u : 0x12u) + (heavyGroup() ? 3u : 0u) + strength() / 2u);
}

} // namespace board

/*
 * Runs the type-62 effect objects, figures that cross or leave the screen beside a fighter, plus
 * one that plays a sound. The subtype picks one row from a start table and the matching row from a
 * run table. startCrosser copies the owner's fields, then its row sets place, speed and animation;
 * runCrosser checks the guards, runs its row, then animates and draws. The rows share the object
 * at A6 and step through kSubState by countdowns. Two rows create further objects of this type.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/sound_requests.h"

#include <iterator>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace screen_crossers {
namespace {

using C = ScreenCrosserField;
using CP = CharacterPropsData;

constexpr u8 kCrosserType = 62;
// Subtypes are even because each table row takes two: 10 is row 5, startLateRunner, and 12 is row
// 6, startSounder.
constexpr u8 kLateRunner = 10;
constexpr u8 kSounder = 12;
constexpr u32 kSounderSoundRow = 0x1E;
constexpr u16 kScreenCentre = 0xC0;

bool facesRight() {
    return (self8(C::kFacing) & 1) != 0;
}
void animation(u32 number) {
    startEffectAnimation(propEffectsData(CP::kEffect62Animations), number);
}
void addX(s32 d) {
    setSelf16(C::kX, static_cast<u16>(self16(C::kX) + d));
}
// Starts d pixels behind the centre, running forward at v.
void entering(u32 v, s32 d) {
    // Speeds are 16.16 fixed point, so 0x00040000 is 4 pixels a step; the unsigned subtraction
    // gives the two's complement for leftward motion.
    setSelf32(C::kVelX, facesRight() ? v : 0u - v);
    addX(facesRight() ? -d : d);
}
// Decrements before testing, so a count of n is over on call n + 1: 48 ends on the 49th. The sign
// test limits counts to 0x80; 0x81 would end at once.
bool countDown() {
    const u8 left = static_cast<u8>(self8(C::kCountdown) - 1);
    setSelf8(C::kCountdown, left);
    return static_cast<s8>(left) < 0;
}
// Nothing reloads the word once it passes zero, so later calls stay true. runAcross relies on
// this, calling it every step without a sub-state; a delay of 0 lets it move on the first call.
bool delayOver() {
    const u16 left = static_cast<u16>(self16(C::kStartDelay) - 1);
    setSelf16(C::kStartDelay, left);
    return static_cast<s16>(left) < 0;
}
void follower() {
    const BoardAddress self = gCpu.A6;
    spawnEffect65();
    gCpu.A6 = self;
}
// Another type-62 object of `subtype` owned by `owner`; A4 = it, or 0 when no slot is free.
BoardAddress crosser(u8 subtype, BoardAddress owner) {
    const BoardAddress self = gCpu.A6;
    // A6 stands in for the owner during the allocation and is put back afterwards. A4 is not
    // restored, so callers must not expect their old value there.
    gCpu.A6 = owner;
    const bool made = takeOwnedEffect(kCrosserType, subtype);
    gCpu.A6 = self;
    return made ? gCpu.A4 : 0;
}

void startRetreating() {
    setSelf8(C::kDisplayPriority, 4);
    setSelf16(C::kStartDelay, 0x60);
    // Replaces the screen centre set by startCrosser: this one begins at its owner's position.
    setSelf16(C::kX, read16(ownerOf(gCpu.A6) + C::kX));
    animation(8);
    follower();
}
void startLeaper() {
    setSelf8(C::kDisplayPriority, 2);
    setSelf16(C::kStartDelay, 0x40);
    entering(0x00080000, 0x160);
    setSelf32(C::kAccelX, 0);
    setSelf32(C::kVelY, 0x00030000);
    setSelf32(C::kAccelY, 0xFFFFE000);
    setSelf16(C::kY, static_cast<u16>(self16(C::kY) + 0x38));
    animation(0x0B);
}
void startToOwner() {
    setSelf8(C::kDisplayPriority, 4);
    entering(0x00040000, 0x100);
    animation(0);
    follower();
}
void startToOpponent() {
    setSelf8(C::kDisplayPriority, 2);
    entering(0x00040000, 0x100);
    animation(3);
    follower();
}
void startRunner() {
    setSelf8(C::kDisplayPriority, 4);
    setSelf16(C::kStartDelay, 0);
    entering(0x00040000, 0x100);
    // Given this runner's own owner, not the runner, because startCrosser reads player record
    // fields such as the character slot from the owner.
    crosser(kLateRunner, ownerOf(gCpu.A6));
    animation(6);
    follower();
}
void startLateRunner() {
    setSelf8(C::kDisplayPriority, 4);
    setSelf16(C::kStartDelay, 0x60);
    entering(0x000A0000, 0x100);
    animation(7);
}
// The sound of the player it was made for, on the side opposite its creator's; its palette mode
// from its side before the flip.
void startSounder() {
    const u8 side = self8(C::kPlayerSide);
    setSelf8(C::kDisplayPriority, 0);
    setSelf8(C::kPaletteNumber, static_cast<u8>(2 * side));
    setSelf8(C::kPaletteMode, side != 0 ? 0xFF : 0);
    setSelf16(C::kSpriteAttributeOr2, 0x6000);
    setSelf16(C::kX, read16(ownerOf(gCpu.A6) + C::kX));
    setSelf16(C::kY, static_cast<u16>(self16(C::kY) + 0x60));
    setSelf8(C::kPlayerSide, side ^ 1);
    const BoardAddress self = gCpu.A6, a4 = gCpu.A4;
    const u32 d0 = gCpu.D0;
    // runRetreating stores this word right after creating the object; it names the player, since
    // the owner here is another crosser.
    gCpu.A4 = addressFromWord(self16(C::kSoundPlayer));
    gCpu.D0 = kSounderSoundRow;
    requestMoveSoundFromA4Table();
    gCpu.A6 = self;
    gCpu.A4 = a4;
    gCpu.D0 = d0;
    startEffectAnimation(propEffectsData(CP::kCommonEffectAnimations), 1);
}

void runRetreating() {
    switch (self8(C::kSubState)) {
    case 0:
        if (!delayOver())
            return;
        setSelf8(C::kSubState, 2);
        setSelf8(C::kCountdown, 48);
        // If no slot is free the sound is skipped and the retreat goes on.
        if (const BoardAddress s = crosser(kSounder, gCpu.A6); s != 0)
            write16(s + C::kSoundPlayer, self16(C::kOwner));
        return animation(9);
    case 2:
        if (!countDown())
            return;
        setSelf8(C::kSubState, 4);
        setSelf8(C::kCountdown, 48);
        // Signs are reversed against entering: facing right gives -4 pixels a step, so it backs
        // away. The last state moves before counting, 49 steps or 196 pixels.
        setSelf32(C::kVelX, facesRight() ? 0xFFFC0000 : 0x00040000);
        return animation(10);
    default:
        setSelf32(C::kPosX, self32(C::kPosX) + self32(C::kVelX));
        if (countDown())
            setRoutine(4);
        return;
    }
}
void runLeaper() {
    switch (self8(C::kSubState)) {
    case 0:
        if (delayOver()) {
            setSelf8(C::kSubState, 2);
            setSelf8(C::kCountdown, 31);
        }
        return;
    case 2:
        // The new speeds are set before this call's move, so the entry lasts 31 steps of 8 pixels:
        // from 352 behind the centre to 104 behind it.
        if (countDown()) {
            setSelf8(C::kSubState, 4);
            setSelf8(C::kCountdown, 48);
            setSelf32(C::kVelX, facesRight() ? 0x00010000 : 0xFFFF0000);
            setSelf32(C::kAccelX, 0);
            setSelf32(C::kVelY, 0x00060000);
            setSelf32(C::kAccelY, 0xFFFFC000);
        }
        return moveWithAccelerations();
    default:
        if (countDown())
            return setRoutine(4);
        return moveWithAccelerations();
    }
}
// Runs until within 80 pixels of `target`, whether or not that lies on screen.
void runToward(BoardAddress target, u32 arrival, u32 stand) {
    switch (self8(C::kSubState)) {
    case 0:
        setSelf32(C::kPosX, self32(C::kPosX) + self32(C::kVelX));
        // One unsigned compare tests both sides: with the target at 150, x = 100 gives 30 and
        // arrives, while x = 60 wraps to 0xFFF6 and runs on.
        if (static_cast<u16>(self16(C::kX) + 0x50 - read16(target + C::kX)) <= 0xA0) {
            setSelf8(C::kSubState, 2);
            setSelf8(C::kCountdown, 8);
            animation(arrival);
        }
        return;
    case 2:
        if (countDown()) {
            setSelf8(C::kSubState, 4);
            animation(stand);
        }
        return;
    default:
        return;
    }
}
void runToOwner() {
    runToward(ownerOf(gCpu.A6), 1, 2);
}
void runToOpponent() {
    runToward(addressFromWord(read16(ownerOf(gCpu.A6) + PlayerField::kOpponent)), 4, 5);
}
void runAcross() {
    if (!delayOver())
        return;
    setSelf32(C::kPosX, self32(C::kPosX) + self32(C::kVelX));
    // Leaves once x is over 80 pixels left of the frame block or over 464 right of it. The entry
    // points, -64 and 448, lie inside, so a runner is not removed as it starts.
    if (static_cast<u16>(self16(C::kX) + 0x50 - frameBlockX()) > 0x220)
        setRoutine(4);
}
void runSounder() {
    if (self8(C::kAnimationEnded) != 0)
        setRoutine(4);
}

// Row order must match kRunRows, as the same subtype indexes both tables.
constexpr Routine kStartRows[] = {&startRetreating, &startLeaper,     &startToOwner, &startToOpponent,
                                  &startRunner,     &startLateRunner, &startSounder};
constexpr RoutineTable kStarts{kStartRows, "effect type 62 starts"};
constexpr Routine kRunRows[] = {&runRetreating, &runLeaper, &runToOwner, &runToOpponent,
                                &runAcross,     &runAcross, &runSounder};
constexpr RoutineTable kRuns{kRunRows, "effect type 62 runs"};

void startCrosser() {
    const u8 subtype = self8(C::kObjectSubtype);
    if (subtype >= 2 * std::size(kStartRows) || (subtype & 1) != 0)
        return kStarts.jump(subtype); // bad data: reported, nothing changed
    const BoardAddress owner = gCpu.A4;
    setRoutine(2);
    setSelf8(C::kShowDuringOverride, 1);
    // The sounder's owner is another crosser, whose record has no character slot: it keeps none.
    if (subtype != kSounder)
        setSelf8(C::kKeptSlot5F, read8(owner + PlayerField::kCharacterSlot));
    setSelf32(C::kSpriteAttributeOr, read32(owner + C::kSpriteAttributeOr));
    setSelf16(C::kPaletteMode, read16(owner + C::kPaletteMode));
    setSelf8(C::kCoordinateFrame, read8(owner + C::kCoordinateFrame));
    setSelf8(C::kFacing, read8(owner + C::kFacing));
    setSelf16(C::kWord26, read16(owner + C::kWord26));
    setSelf8(C::kPlayerSide, read8(owner + C::kPlayerSide));
    setSelf16(C::kX, static_cast<u16>(frameBlockX() + kScreenCentre));
    setSelf16(C::kFloorY, read16(owner + C::kFloorY));
    setSelf16(C::kY, read16(owner + C::kFloorY));
    // The row comes last because it overrides or reads the copied values: entering needs kFacing
    // and kX, startSounder the player side.
    kStarts.jump(subtype);
}
void runCrosser() {
    const u8 subtype = self8(C::kObjectSubtype);
    // The sounder plays its animation out: only the stop ends it early.
    const u8 guards = subtype == kSounder ? kGuardEffectStop : kGuardEffectStop | kGuardOwnerSlot;
    if (testEffectGuards(guards) != GuardOutcome::Run)
        return;
    const BoardAddress self = gCpu.A6;
    kRuns.jump(subtype);
    // A row may leave A6 changed, and the animation and display need this object. They still run
    // on the step where a row sets routine 4.
    gCpu.A6 = self;
    stepEffectAnimation();
    displayEffect();
}

constexpr char kType62[] = "effect type 62";

} // namespace
} // namespace screen_crossers

void runEffectType62() {
    // Must come first: startCrosser takes the owner from A4.
    loadEffectOwner();
    runEffectRows<screen_crossers::kType62, &screen_crossers::startCrosser, &screen_crossers::runCrosser,
                  &advanceRoutine, &releaseEffectObject>();
}

} // namespace board

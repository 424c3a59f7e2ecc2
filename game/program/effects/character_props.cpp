/*
 * Runs three families of props attached to an owner object, effect types 57, 58 and 59. Each
 * family has a start table and a run table indexed by twice the subtype: the start routine checks
 * the subtype, copies the owner's look and calls its own row, and the run routine first looks at
 * the stop flag and then calls the matching row. State lives in the object's record, with
 * sub-states stepping 0, 2, 4. owner() depends on gCpu.A6, so code that may change that register
 * restores it. Offsets are written for facing left and pass through mirrored().
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

#include <iterator>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace character_props {
namespace {

using P = CharacterPropField;
using PP = PosePropField;
using SF = SlotFourteenPropField;
using CP = CharacterPropsData;

// Null until setProjectileFreezeTest installs a routine; while it is null, projectileHeld reports
// every projectile as free to move.
Routine gProjectileFreezeTest = nullptr;

constexpr u32 kCommandMove0E = 0x000E0002; // state bytes +4..+6: 2, 0, 0x0E (little-endian long)

BoardAddress owner() {
    return ownerOf(gCpu.A6);
}
bool facesRight() {
    return (self8(P::kFacing) & 1) != 0;
}
bool facesRight(BoardAddress object) {
    return (read8(object + P::kFacing) & 1) != 0;
}
// The family's mirroring: +d for a reference facing left, -d facing right.
s16 mirrored(s32 d, bool right) {
    // A caller's choice of reference matters: mirrored(0x80, true) is -0x80, so passing a facing
    // that was just flipped puts the object on the other side.
    return static_cast<s16>(right ? -d : d);
}
void addX(s32 d) {
    // Changes only the whole word, so the fraction that velocities have built up survives.
    setSelf16(P::kX, static_cast<u16>(self16(P::kX) + d));
}
void addY(s32 d) {
    setSelf16(P::kY, static_cast<u16>(self16(P::kY) + d));
}
void setVelocities(u32 vx, u32 ax, u32 vy, u32 ay) {
    setSelf32(P::kVelX, vx);
    setSelf32(P::kAccelX, ax);
    setSelf32(P::kVelY, vy);
    setSelf32(P::kAccelY, ay);
}
void copyOwnerByte(BoardAddress from, u32 field) {
    // Source and destination use the same offset, so this works only for fields that lie at the
    // same place in both records.
    setSelf8(field, read8(from + field));
}
void copyOwnerWord(BoardAddress from, u32 field) {
    setSelf16(field, read16(from + field));
}
void copyOwnerLong(BoardAddress from, u32 field) {
    setSelf32(field, read32(from + field));
}
bool ownerInAction0E() {
    // The mask drops the fourth byte, so the routine, the byte after it and the action are
    // compared at once and whatever follows is ignored.
    return (read32(owner() + P::kRoutine) & 0xFFFFFF) == kCommandMove0E;
}
bool ended() {
    return self8(P::kAnimationEnded) != 0;
}
// Lowers the byte at `field`; true once it has turned negative.
bool countDown(u32 field) {
    // Loading n gives n calls that return false, and call n + 1 returns true: 2 goes to 1, 0, then
    // -1. Loading 0 fires on the first call.
    const u8 left = static_cast<u8>(self8(field) - 1);
    setSelf8(field, left);
    return static_cast<s8>(left) < 0;
}
bool countDownWord(u32 field) {
    // The word is left negative, so later calls keep returning true. The falling pieces and the
    // projectile copies rely on that to keep running after their delay.
    const u16 left = static_cast<u16>(self16(field) - 1);
    setSelf16(field, left);
    return static_cast<s16>(left) < 0;
}
void startAnimation(u32 table, u32 number) {
    startEffectAnimation(propEffectsData(table), number);
}
// Bad data: a subtype past its table is reported by the table's own jump and changes nothing.
bool subtypeInRange(const RoutineTable& table, u32 rows, u32 index) {
    // The index is already doubled, so ten rows accept values below 20. Callers test this before
    // they change the routine or any other field.
    if (index < 2 * rows)
        return true;
    table.jump(static_cast<s32>(index));
    return false;
}

// --- type 57: the props of slots 22, 30 and 31, and a projectile's delayed copies ---

// EffectBobCosineTable: the listed quarter, mirrored as it stands (16 - k negated, 32 - k kept).
constexpr u32 kBobQuarter[9] = {0x00020000, 0x0001F5C0, 0x0001D880, 0x0001A960, 0x000169E0,
                                0x00011C20, 0x0000C380, 0x000063C0, 0};
// A 32-step cosine with a peak of two pixels, rebuilt from a quarter wave. Step 20 folds to 12,
// which is past 8, so it is minus entry 4: -0x169E0. Opposite steps cancel, so a full turn sums to
// zero and the bobbing does not drift.
constexpr s32 bobStep(u32 k) {
    if (k > 16)
        k = 32 - k;
    return k <= 8 ? static_cast<s32>(kBobQuarter[k]) : -static_cast<s32>(kBobQuarter[16 - k]);
}
constexpr s32 kEffectBobCosineTable[32] = {
    bobStep(0),  bobStep(1),  bobStep(2),  bobStep(3),  bobStep(4),  bobStep(5),  bobStep(6),  bobStep(7),
    bobStep(8),  bobStep(9),  bobStep(10), bobStep(11), bobStep(12), bobStep(13), bobStep(14), bobStep(15),
    bobStep(16), bobStep(17), bobStep(18), bobStep(19), bobStep(20), bobStep(21), bobStep(22), bobStep(23),
    bobStep(24), bobStep(25), bobStep(26), bobStep(27), bobStep(28), bobStep(29), bobStep(30), bobStep(31)};
// Pins the half turn and the last step, the two places where a slip in the folding would show.
static_assert(kEffectBobCosineTable[16] == -0x20000 && kEffectBobCosineTable[31] == 0x0001F5C0);

constexpr s16 kEffect57DropOffsets[4] = {7, 42, 29, 54};

struct FallRow {
    u8 displayPriority, animation;
    u16 delay;
    s16 dx;
};
// Columns are priority, animation, delay and dx. The delays run from 0 to 28 in steps of four, so
// the pieces drop in the order 6, 3, 4, 7, 2, 5, 1, 0 rather than from one end to the other.
constexpr FallRow kEffect57FallRows[8] = {{2, 5, 28, -64}, {2, 6, 24, -48}, {2, 7, 16, -32}, {2, 8, 4, -16},
                                          {4, 9, 8, 16},   {4, 10, 20, 32}, {4, 11, 0, 48},  {4, 12, 12, 64}};

constexpr u8 kPropAttributeRow = 10;

// 0: thrown backward, then blinking out.
void start57Sub0() {
    setSelf8(P::kDisplayPriority, 2);
    startAnimation(CP::kEffect57AnimationsC, 1);
}
void run57Sub0() {
    const BoardAddress o = owner();
    switch (self8(P::kSubState)) {
    case 0:
        // The prop stays unseen until the owner's frame sets this byte.
        if (read8(o + P::kFrameByte35) == 0)
            return;
        setSelf8(P::kSubState, 2);
        setSelf8(P::kCountdown, 19);
        setVelocities(0x00020000, 0, 0x00060000, 0xFFFFC000);
        if (!facesRight())
            return;
        // The velocity above suits a player facing left. A right-facing one gets it negated and
        // moves in this same call, while the other first moves on the next.
        setSelf32(P::kVelX, 0xFFFE0000);
        [[fallthrough]];
    case 2:
        // 19 gives 20 calls of steady display; the 40 loaded here then gives 40 blinking calls,
        // and the one after releases the prop.
        if (countDown(P::kCountdown)) {
            setSelf8(P::kSubState, 4);
            setSelf8(P::kCountdown, 40);
        }
        moveWithAccelerations();
        stepEffectAnimation();
        displayEffect();
        return;
    default:
        if (countDown(P::kCountdown))
            return advanceRoutine();
        moveWithAccelerations();
        stepEffectAnimation();
        // The two sides blink in opposite phase.
        if (((byteAt(WorkRamGlobals::kBattleFrameCounter) + read8(o + PlayerField::kSideIndex)) & 1) == 0)
            displayEffect();
        return;
    }
}

// 1: floats in front of its player and bobs until the round ends.
void start57Sub1() {
    const BoardAddress o = owner();
    setSelf8(P::kDisplayPriority, 2);
    setSelf8(P::kPaletteNumber, self8(P::kPaletteNumber) + 4);
    setSelf16(P::kSpriteAttributeOr2, guestSpriteAttribute(kPropAttributeRow));
    // Flipped before it is used as the reference for x. With an owner facing right the prop faces
    // left, so mirrored() yields +0x80 and the prop lands in front, facing its player.
    setSelf8(P::kFacing, read8(o + P::kFacing) ^ 1);
    addX(mirrored(0x80, facesRight()));
    addY(0x20);
    startAnimation(CP::kEffect57AnimationsB, 0x42);
}
void run57Sub1() {
    switch (self8(P::kSubState)) {
    case 0:
        stepEffectAnimation();
        if (self8(P::kFrameByte35) != 0) {
            setSelf8(P::kSubState, 2);
            setSelf8(P::kPaletteNumber, self8(P::kPaletteNumber) - 1);
        }
        break;
    case 2:
        if (ended()) {
            setSelf8(P::kSubState, 4);
            setSelf8(P::kCountdown, 1);
            setSelf8(P::kBobPhase, 0);
        }
        stepEffectAnimation();
        break;
    default:
        // A count of 1 fires on every second call, so a full bob takes 64 frames. The phase is
        // raised before the lookup, so the first step uses entry 1; the height swings from about 9
        // pixels above the start to about 11 below.
        if (countDown(P::kCountdown)) {
            setSelf8(P::kCountdown, 1);
            const u8 phase = (self8(P::kBobPhase) + 1) & 31;
            setSelf8(P::kBobPhase, phase);
            setSelf32(P::kPosY, self32(P::kPosY) + static_cast<u32>(kEffectBobCosineTable[phase]));
        }
        stepEffectAnimation();
        break;
    }
    displayEffect();
}

// 2, 3: stay with the move, stepping forward on their own cue.
void start57Pair(u8 displayPriority, u32 animation) {
    setSelf8(P::kDisplayPriority, displayPriority);
    setSelf16(P::kSpriteAttributeOr2, 0x6000);
    setSelf8(P::kPaletteMode, 0);
    startAnimation(CP::kCommonEffectAnimations, animation);
}
void start57Sub2() {
    start57Pair(2, 0x25);
}
void start57Sub3() {
    start57Pair(4, 0x26);
}
void run57Pair() {
    if (!ownerInAction0E())
        return advanceRoutine();
    stepEffectAnimation();
    // The cue is cleared once used; otherwise a frame held for several ticks would push the prop
    // 12 pixels on each of them.
    if (self8(P::kFrameWord) != 0) {
        setSelf8(P::kFrameWord, 0);
        addX(facesRight() ? 12 : -12);
    }
    displayEffect();
}

// 4: a piece dropped from above, the next of four places each time.
void start57Sub4() {
    const BoardAddress o = owner();
    setSelf8(P::kDisplayPriority, 2);
    setSelf16(P::kY, static_cast<u16>(read16(o + P::kFloorY) + 0x70));
    setSelf32(P::kVelY, 0xFFFE0000);
    setSelf32(P::kAccelY, 0xFFFFF000);
    // The mask keeps the index inside the table and ignores bit 0: row index 4 gives entry 2, an
    // offset of 29, and 8 wraps back to entry 0.
    addX(mirrored(kEffect57DropOffsets[(self8(P::kRowIndex) & 6) / 2], facesRight(o)));
    startAnimation(CP::kEffect57AnimationsA, 1);
}
void run57Sub4() {
    if (!ownerInAction0E())
        return advanceRoutine();
    setSelf32(P::kPosY, self32(P::kPosY) + self32(P::kVelY));
    setSelf32(P::kVelY, self32(P::kVelY) + self32(P::kAccelY));
    if (ended())
        return advanceRoutine();
    stepEffectAnimation();
    displayEffect();
}

// 5: a sprite with a time limit.
void start57Sub5() {
    setSelf8(P::kDisplayPriority, 2);
    setSelf8(P::kCountdown, 64);
    startAnimation(CP::kEffect57AnimationsA, 2);
}
void run57Sub5() {
    // 64 gives 64 displayed frames and the next call releases; leaving the action ends it sooner.
    if (!ownerInAction0E() || countDown(P::kCountdown))
        return advanceRoutine();
    stepEffectAnimation();
    displayEffect();
}

// 6, 7: played once at the opponent.
void start57AtOpponent(u8 displayPriority, u32 animation) {
    // The opponent is stored as a 16-bit word and must be widened to a board address before use.
    // Its position is taken once, so the effect does not follow if the opponent moves.
    const BoardAddress opponent = addressFromWord(read16(owner() + PlayerField::kOpponent));
    setSelf8(P::kDisplayPriority, displayPriority);
    setSelf16(P::kX, read16(opponent + P::kX));
    setSelf16(P::kY, static_cast<u16>(read16(opponent + P::kY) + 0x40));
    startAnimation(CP::kEffect57AnimationsA, animation);
}
void start57Sub6() {
    start57AtOpponent(4, 3);
}
void start57Sub7() {
    start57AtOpponent(2, 4);
}

// 8: one of a row of eight that fall in turn and burst on the player's cue.
void start57Sub8() {
    setVelocities(0, 0, 0xFFFE0000, 0xFFFFA000);
    // The spawner numbers its pieces 0 to 7.
    const FallRow& row = kEffect57FallRows[self8(P::kRowIndex) & 7];
    setSelf8(P::kDisplayPriority, row.displayPriority);
    setSelf16(P::kDelay, row.delay);
    addX(mirrored(row.dx, facesRight()));
    addY(0xE0);
    startAnimation(CP::kEffect57AnimationsA, row.animation);
}
void run57Sub8() {
    switch (self8(P::kSubState)) {
    case 0:
        // Still true on each call after the delay runs out, so the fall continues without a
        // sub-state of its own. Row 6 has delay 0 and moves on its first call.
        if (!countDownWord(P::kDelay))
            return; // unseen while it waits
        moveWithAccelerations();
        if (read16(owner() + P::kFloorY) >= self16(P::kY)) {
            setSelf8(P::kSubState, 2);
            setSelf16(P::kY, read16(owner() + P::kFloorY));
        }
        return displayEffect();
    case 2:
        if (read8(owner() + P::kFrameByte35) == 1) {
            setSelf8(P::kSubState, 4);
            // A timer of 1 lets the step below leave the landed picture at once instead of waiting
            // out its duration.
            setSelf8(P::kFrameTimer, 1);
        }
        stepEffectAnimation();
        return displayEffect();
    default:
        return playEffectOnceThenRelease();
    }
}

// 9: a delayed copy of a projectile (its owner), following its path.
void start57Sub9() {
    // The owner here is a projectile, so its own y replaces the floor height that start57 stored.
    // kVelX and kDelay are not set by this start and must already hold their values.
    setSelf8(P::kDisplayPriority, 4);
    setSelf8(P::kPaletteNumber, self8(P::kPaletteNumber) + 4);
    setSelf16(P::kY, read16(owner() + P::kY));
    setSelf32(P::kVelY, 0);
    setSelf16(P::kSpriteAttributeOr2, guestSpriteAttribute(kPropAttributeRow));
    startAnimation(CP::kEffect57AnimationsB, 0x49);
}
bool projectileHeld(BoardAddress player) {
    if (gProjectileFreezeTest == nullptr)
        return false;
    const BoardAddress object = gCpu.A6, a4 = gCpu.A4;
    // The test takes the player in gCpu.A4 and answers in flagResult. Both registers are restored,
    // since the caller still works on the copy through gCpu.A6.
    gCpu.A4 = player;
    gProjectileFreezeTest();
    const bool held = gCpu.flagResult != 0;
    gCpu.A6 = object;
    gCpu.A4 = a4;
    return held;
}
void run57Sub9() {
    const BoardAddress projectile = owner();
    if (read8(projectile + P::kActive) == 0)
        return advanceRoutine();
    const BoardAddress player = ownerOf(projectile);
    // The hold is tested first, so a frozen projectile also stops the copy's delay from running
    // down and the gap between them stays the same.
    if (!projectileHeld(player) && countDownWord(P::kDelay)) {
        // A negative frame byte stops the travel while the animation goes on.
        if (static_cast<s8>(self8(P::kFrameByte35)) >= 0)
            setSelf32(P::kPosX, self32(P::kPosX) + self32(P::kVelX));
        stepEffectAnimation();
        setSelf8(P::kPaletteNumber,
                 static_cast<u8>(read8(player + P::kPaletteNumber) + self8(P::kFrameWord)));
        const BoardAddress object = gCpu.A6;
        removeObjectIfFar();
        gCpu.A6 = object;
    }
    // Unseen until the delay has passed. After that the copy is drawn even while held, only
    // without moving.
    if (static_cast<s16>(self16(P::kDelay)) >= 0)
        return;
    displayEffectIfOnScreen();
}

constexpr Routine kEffect57StartRows[] = {&start57Sub0, &start57Sub1, &start57Sub2, &start57Sub3,
                                          &start57Sub4, &start57Sub5, &start57Sub6, &start57Sub7,
                                          &start57Sub8, &start57Sub9};
constexpr RoutineTable kEffect57Starts{kEffect57StartRows, "effect type 57 starts"};
constexpr Routine kEffect57RunRows[] = {&run57Sub0,
                                        &run57Sub1,
                                        &run57Pair,
                                        &run57Pair,
                                        &run57Sub4,
                                        &run57Sub5,
                                        &playEffectOnceThenRelease,
                                        &playEffectOnceThenRelease,
                                        &run57Sub8,
                                        &run57Sub9};
constexpr RoutineTable kEffect57Runs{kEffect57RunRows, "effect type 57 runs"};

void start57() {
    const u32 index = 2u * self8(P::kObjectSubtype);
    if (!subtypeInRange(kEffect57Starts, std::size(kEffect57StartRows), index))
        return;
    const BoardAddress o = owner();
    // The routine moves on only after the subtype check. The shared setup must precede the jump,
    // because the starts shift the position with addX and addY and read the copied facing.
    setRoutine(2);
    setSelf8(P::kShowDuringOverride, 1);
    copyOwnerLong(o, P::kSpriteAttributeOr);
    copyOwnerWord(o, P::kPaletteMode);
    copyOwnerByte(o, P::kFacing);
    copyOwnerByte(o, P::kCoordinateFrame);
    copyOwnerWord(o, P::kWord26);
    setSelf16(P::kX, read16(o + P::kX));
    setSelf16(P::kY, read16(o + P::kFloorY));
    kEffect57Starts.jump(static_cast<s32>(index));
}
void run57() {
    // Tested ahead of every subtype; for subtype 1, which has no ending of its own, it is the only
    // way out.
    if (byteAt(WorkRamGlobals::kEffectStopFlag) != 0)
        return advanceRoutine();
    kEffect57Runs.jump(2 * self8(P::kObjectSubtype));
}

// --- type 58: the pose props of slots 6 and 12 ---

constexpr s16 kEffect58Offsets[9][2] = {{-45, 126}, {-50, 130}, {68, 44},  {-48, 96}, {48, 112},
                                        {-50, 30},  {-47, 119}, {-26, 34}, {-23, 94}};
// Rows of (vx, ax, vy, ay); rows 0, 1, 7 and 8 are not read.
constexpr u32 kEffect58Velocities[9][4] = {{},
                                           {},
                                           {0x0000C000, 0, 0x00020000, 0xFFFFE800},
                                           {0xFFFF4000, 0, 0x00020000, 0xFFFFE800},
                                           {0x00020000, 0, 0x00020000, 0xFFFFC000},
                                           {0, 0, 0xFFFD8000, 0},
                                           {0, 0, 0, 0},
                                           {},
                                           {}};
constexpr u8 kSlotSix = 6;

u8 subtype() {
    return self8(P::kObjectSubtype);
}
void start58Animation(u32 number) {
    // Both tables are addressed with the same animation numbers; only the owner's character slot
    // decides which one supplies the pictures.
    const bool slotSix = read8(owner() + PlayerField::kCharacterSlot) == kSlotSix;
    startAnimation(slotSix ? CP::kEffect58AnimationsSlot6 : CP::kEffect58Animations, number);
}
void load58Velocities() {
    const u32* row = kEffect58Velocities[subtype()];
    const bool right = facesRight();
    // Facing right negates both the x speed and the x acceleration; the vertical pair is used as
    // it stands. Subtype 2 thus starts with 0xC000 facing left and 0xFFFF4000 facing right.
    setVelocities(right ? 0u - row[0] : row[0], right ? 0u - row[1] : row[1], row[2], row[3]);
}
bool landed58() {
    // Compares with the object's own floor copy, which start58Blinking raises, and does not move
    // the object; callers that need it exactly on the floor set y themselves.
    return static_cast<s16>(self16(P::kY)) <= static_cast<s16>(self16(P::kFloorY));
}
void show58() {
    displayEffectIfOnScreen();
}

void start58Float0() {
    setSelf8(PP::kFloatPhase, 0);
    start58Animation(0x11);
}
void start58Float1() {
    // Half a cycle away from the other floating prop, so one sinks while the other rises.
    setSelf8(PP::kFloatPhase, 0x10);
    start58Animation(0x12);
}
void start58Thrown() {
    load58Velocities();
    start58Animation(0x13u + subtype() - 2u);
}
void start58Blinking() {
    // Raises this prop's own landing height by 16 pixels, so it disappears before it reaches the
    // owner's floor.
    setSelf16(P::kFloorY, static_cast<u16>(self16(P::kFloorY) + 0x10));
    setSelf8(PP::kCountdown, 0x18);
    load58Velocities();
    start58Animation(0x15);
}
void start58Dropped() {
    load58Velocities();
    start58Animation(0x16);
}
void start58Looping() {
    load58Velocities();
    start58Animation(0x17);
}
// Slot 12's prop has no velocity row; it is cleared rather than left from the record's last use.
void start58Still() {
    setVelocities(0, 0, 0, 0);
    start58Animation(0x16);
}
void start58Once() {
    setSelf8(P::kDisplayPriority, 2);
    start58Animation(0x1A);
}

void run58Float() {
    const u8 phase = (self8(PP::kFloatPhase) + 1) & 31;
    setSelf8(PP::kFloatPhase, phase);
    // One pixel up for 16 steps of the phase and one down for the other 16, so the prop returns to
    // its starting height every 32 frames.
    addY((phase & 0x10) == 0 ? 1 : -1);
    stepEffectAnimation();
    show58();
}
void run58Thrown() {
    switch (self8(P::kSubState)) {
    case 0:
        moveWithAccelerations();
        if (landed58()) {
            // Keeps the bounce going the way of the throw but slower, 1/8 pixel per frame instead
            // of 3/4. Subtype 2 facing left gives +0x2000; changing either the subtype or the
            // facing reverses it.
            const bool negate = (((subtype() & 1) ^ self8(P::kFacing)) & 1) != 0;
            setSelf32(P::kVelX, negate ? 0u - 0x00002000u : 0x00002000u);
            setSelf8(P::kSubState, 2);
            setSelf16(P::kY, self16(P::kFloorY));
            setSelf32(P::kVelY, 0x0001C000);
            setSelf32(P::kAccelY, 0xFFFFE800);
        }
        stepEffectAnimation();
        break;
    case 2:
        moveWithAccelerations();
        if (landed58()) {
            setSelf8(P::kSubState, 4);
            setSelf16(P::kY, self16(P::kFloorY));
            // Animation 0x18 for subtype 2 and 0x19 for subtype 3. It is stepped once below, and
            // the last state no longer steps it, so the prop lies still until the stop flag is
            // set.
            start58Animation(0x18 + (subtype() & 1));
        }
        stepEffectAnimation();
        break;
    default:
        break;
    }
    show58();
}
void run58Blinking() {
    moveWithAccelerations();
    if (landed58())
        advanceRoutine();
    if (!countDown(PP::kCountdown))
        return show58();
    // Putting the count back to 0 makes the next call go negative again, so blinking continues on
    // odd frames. Left to run on, the byte would wrap to positive and the prop would turn solid.
    setSelf8(PP::kCountdown, 0);
    if ((byteAt(WorkRamGlobals::kBattleFrameCounter) & 1) != 0)
        show58();
}
void run58Dropped() {
    if (self8(P::kSubState) == 0) {
        // The picture is not stepped during the fall. Subtype 5 drops 2.5 pixels per frame;
        // subtype 7 shares this routine with zero velocities, so above the floor it simply hangs
        // in place.
        moveWithAccelerations();
        if (landed58()) {
            setSelf8(P::kSubState, 2);
            setSelf16(P::kY, self16(P::kFloorY));
            setSelf8(PP::kCountdown, 8);
            // Forces the step to the landing picture in this same call; the count of 8 then keeps
            // it up before the release.
            setSelf8(P::kFrameTimer, 1);
            stepEffectAnimation();
        }
    } else if (countDown(PP::kCountdown)) {
        setRoutine(4);
    }
    show58();
}
void run58Looping() {
    stepEffectAnimation();
    show58();
}
void run58Once() {
    if (ended())
        return setRoutine(4);
    stepEffectAnimation();
    show58();
}

constexpr Routine kEffect58StartRows[] = {&start58Float0,  &start58Float1,   &start58Thrown,
                                          &start58Thrown,  &start58Blinking, &start58Dropped,
                                          &start58Looping, &start58Still,    &start58Once};
constexpr RoutineTable kEffect58Starts{kEffect58StartRows, "effect type 58 starts"};
constexpr Routine kEffect58RunRows[] = {&run58Float,   &run58Float,    &run58Thrown,
                                        &run58Thrown,  &run58Blinking, &run58Dropped,
                                        &run58Looping, &run58Dropped,  &run58Once};
constexpr RoutineTable kEffect58Runs{kEffect58RunRows, "effect type 58 runs"};

void start58() {
    const u32 index = 2u * subtype();
    if (!subtypeInRange(kEffect58Starts, std::size(kEffect58StartRows), index))
        return;
    setRoutine(2);
    const BoardAddress o = owner();
    copyOwnerWord(o, P::kPaletteMode);
    setSelf16(P::kX, read16(o + P::kX));
    setSelf16(P::kY, read16(o + P::kY));
    copyOwnerByte(o, P::kCoordinateFrame);
    copyOwnerLong(o, P::kSpriteAttributeOr);
    copyOwnerByte(o, P::kFacing);
    // A private copy, so the landing height stays fixed if the owner's floor value changes later.
    setSelf16(P::kFloorY, read16(o + P::kFloorY));
    setSelf8(P::kDisplayPriority, 6);
    // Needs the facing copied above. Subtype 0 facing left stands at x - 45, facing right at x +
    // 45, and 126 above the owner's y either way.
    addX(mirrored(kEffect58Offsets[subtype()][0], facesRight()));
    addY(kEffect58Offsets[subtype()][1]);
    kEffect58Starts.jump(static_cast<s32>(index));
}
void run58() {
    if (byteAt(WorkRamGlobals::kEffectStopFlag) != 0)
        return setRoutine(4);
    kEffect58Runs.jump(2 * subtype());
}

// --- type 59: the props of slot 14 ---

constexpr u32 kEffect59ScatterVelocities[4][4] = {{0x00030000, 0xFFFFF000, 0x000A0000, 0xFFFF8000},
                                                  {0x00060000, 0x00002000, 0x000B0000, 0xFFFF8000},
                                                  {0xFFFD0000, 0xFFFFD000, 0x000C0000, 0xFFFF8000},
                                                  {0xFFFA0000, 0x00001000, 0x00080000, 0xFFFF8000}};
// Effect59Timers, by byte offset 0 and 2: the countdown +0x3B and the timer +0x3A together.
constexpr u16 kEffect59Timers[2] = {0x1008, 0x3707};
constexpr u32 kBurstAnimation = 0x16;

BoardAddress opponentOf(BoardAddress player) {
    return addressFromWord(read16(player + PlayerField::kOpponent));
}
// (The opponent's x - the owner's x) >> shift, of the 16.16 longs as they stand now.
u32 hopTowardOpponent(u32 shift) {
    const BoardAddress o = owner();
    // The signed type makes the shift keep the direction. A gap of 128 pixels gives 2 pixels per
    // frame with shift 6 and 1 with shift 7.
    const s32 d = static_cast<s32>(read32(opponentOf(o) + P::kPosX) - read32(o + P::kPosX));
    return static_cast<u32>(d >> shift);
}
void animation59(u32 number) {
    startAnimation(CP::kEffect59Animations, number);
}
bool landed59() {
    const s16 floor = static_cast<s16>(read16(owner() + P::kFloorY));
    // Strictly below the floor: an object exactly at floor height has not landed. Once it has, the
    // whole part is set to the floor and the fraction cleared, so the next hop starts from an
    // exact height.
    if (static_cast<s16>(self16(P::kY)) >= floor)
        return false;
    setSelf16(P::kY, static_cast<u16>(floor));
    setSelf16(P::kPosY, 0);
    return true;
}
void move59() {
    moveWithAccelerations();
}

void start59Looping() {
    setSelf8(P::kShowDuringOverride, 1);
    animation59(self8(SF::kAnimation));
}
void start59ByNumber() {
    animation59(self8(SF::kAnimation));
}
void start59Throw(u32 shift) {
    setVelocities(hopTowardOpponent(shift), 0, 0x00030000, 0xFFFF6000);
    animation59(0x4F);
}
void start59Thrown() {
    start59Throw(6);
}
void start59ThrownShort() {
    start59Throw(7);
}
void start59Held() {
    setSelf8(SF::kCountdown, 40);
    animation59(self8(SF::kAnimation));
}
void start59Upward() {
    setVelocities(0, 0, 0x00060000, 0xFFFF6000);
    animation59(0x4F);
}
void start59Sweep() {
    setSelf16(P::kPaletteMode, 0);
    setSelf8(P::kFacing, 0);
    setSelf16(P::kSpriteAttributeOr2, 0x6000);
    // The countdown byte serves as a selector here, choosing entry 0 or 1 by its bit 1, and must
    // be read before this word store overwrites it.
    setSelf16(SF::kTimer, kEffect59Timers[(self8(SF::kCountdown) >> 1) & 1]);
    startAnimation(CP::kEffect59SideAnimations, 0x22 + (self8(P::kPlayerSide) & 1));
}

void run59Looping() {
    stepEffectAnimation();
}
void run59Once() {
    if (ended())
        advanceRoutine();
    stepEffectAnimation();
}
// Released where it lands, with a burst above the landing point and two scattered ones.
void burstOnLanding() {
    advanceRoutine();
    // gCpu.A6 is put back after each spawn, so the next spawn and the caller start from this
    // object and not from whatever the call left there.
    const BoardAddress self = gCpu.A6;
    spawnEffect59Centre();
    gCpu.A6 = self;
    spawnEffect59();
    gCpu.A6 = self;
    spawnEffect59();
    gCpu.A6 = self;
}
void hopAgain(u8 next, u32 shift, u32 vy, u32 ay) {
    setSelf8(P::kSubState, next);
    // The speed is worked out afresh from where the two players stand now, so a hop turns if they
    // have changed sides. It uses the owner's x, not the object's.
    setSelf32(P::kVelX, hopTowardOpponent(shift));
    setSelf32(P::kVelY, vy);
    setSelf32(P::kAccelY, ay);
}
// Three hops, each ending on the floor, with shifts of 6, 6, 7 for the normal throw and 7, 7, 8
// for the short one. At the last landing the object either releases itself and spawns three
// bursts, or turns into a burst and plays it to the end.
void run59Hops(u32 firstShift, bool ownBurst) {
    switch (self8(P::kSubState)) {
    case 0:
        move59();
        if (landed59())
            hopAgain(2, firstShift, 0x00040000, 0xFFFF8000);
        return stepEffectAnimation();
    case 2:
        move59();
        if (landed59())
            hopAgain(4, firstShift + 1, 0x00020000, 0xFFFFC000);
        return stepEffectAnimation();
    case 4:
        move59();
        if (!landed59())
            return stepEffectAnimation();
        if (!ownBurst)
            return burstOnLanding();
        setSelf8(P::kSubState, 6);
        setSelf16(P::kPaletteMode, 0);
        setSelf16(P::kSpriteAttributeOr2, 0x6000);
        startAnimation(CP::kCommonEffectAnimations, kBurstAnimation);
        return requestSideSound264();
    default:
        return run59Once();
    }
}
void run59Thrown() {
    run59Hops(6, false);
}
void run59ThrownShort() {
    run59Hops(7, true);
}
void run59Upward() {
    move59();
    if (landed59())
        return burstOnLanding();
    stepEffectAnimation();
}
// Glued to the body point of the held opponent that the owner's frame names.
void placeOnBodyPoint() {
    const BoardAddress o = owner(), opponent = opponentOf(o);
    const BoardAddress table = propEffectsData(CP::kHeldBodyPointTable);
    // The table opens with one word per character slot, each an offset from the table's start:
    // slot 3 is read at +6. The rows found there are 8 bytes long, so body point 5 lies at +40.
    const BoardAddress rows = table + read16(table + 2u * read8(opponent + PlayerField::kCharacterSlot));
    const u8 bodyPoint = read8(read32(o + P::kFramePointer) + PlayerFrame::kHeldFrame);
    const BoardAddress row = rows + 8u * bodyPoint;
    // The table's offset and the object's own are added before mirroring, so both turn with the
    // opponent's facing, not the owner's.
    const s32 dx = static_cast<s16>(read16(row)) + static_cast<s16>(self16(SF::kBodyOffsetX));
    const s32 dy = static_cast<s16>(read16(row + 2)) + static_cast<s16>(self16(SF::kBodyOffsetY));
    setSelf16(P::kX, static_cast<u16>(read16(opponent + P::kX) + mirrored(dx, facesRight(opponent))));
    setSelf8(P::kFacing, read8(opponent + P::kFacing));
    setSelf16(P::kY, static_cast<u16>(read16(opponent + P::kY) + dy));
}
void run59Held() {
    switch (self8(P::kSubState)) {
    case 0: {
        // 40 gives 40 frames glued to the opponent; the next call chooses the ending once and
        // leaves this state.
        if (!countDown(SF::kCountdown)) {
            placeOnBodyPoint();
            return stepEffectAnimation();
        }
        setSelf8(P::kSubState, 2);
        const u8 slotNumber = byteAt(WorkRamGlobals::kObjectLoopCounter);
        if (read8(opponentOf(owner()) + PlayerField::kKnockedOut) != 0) {
            // Shifts each axis by -32 to 31 pixels, so pieces released from the same body point do
            // not cover one another.
            addX((randomByte() & 0x3F) - 0x20);
            addY((randomByte() & 0x3F) - 0x20);
            setSelf8(SF::kAnimation, 0x51 + (slotNumber & 1));
            animation59(self8(SF::kAnimation));
            return requestSideSound264();
        }
        setSelf8(P::kSubState, 4);
        setSelf8(SF::kCountdown, 24);
        // The loop number chooses one of four directions, so objects with neighbouring numbers fly
        // apart. They are released after 24 more frames.
        const u32* row = kEffect59ScatterVelocities[slotNumber & 3];
        return setVelocities(row[0], row[1], row[2], row[3]);
    }
    case 2:
        if (ended())
            return advanceRoutine();
        return stepEffectAnimation();
    default:
        if (countDown(SF::kCountdown))
            return advanceRoutine();
        move59();
        return stepEffectAnimation();
    }
}
// 3: its second animation once its owner's has ended.
void run59Follow() {
    stepEffectAnimation();
    // The sub-state check lets this happen once; without it the animation number would grow by 2
    // on every frame after the owner's animation had ended.
    if (self8(P::kSubState) == 0 && static_cast<s8>(read8(owner() + P::kAnimationEnded)) < 0) {
        setSelf8(P::kSubState, 2);
        setSelf8(SF::kAnimation, self8(SF::kAnimation) + 2);
        animation59(self8(SF::kAnimation));
    }
}
u16 frameBlockY() {
    // The lookup works through gCpu and leaves the layer in A3, so the registers are saved here
    // and callers can use this like a plain read.
    const BoardAddress object = gCpu.A6, a3 = gCpu.A3;
    const u32 d0 = gCpu.D0;
    getObjectFrameAndRowScroll();
    const u16 y = read16(gCpu.A3 + ScrollLayerField::kShownY);
    gCpu.A6 = object;
    gCpu.A3 = a3;
    gCpu.D0 = d0;
    return y;
}
void run59Sweep() {
    if (byteAt(WorkRamGlobals::kRoundOver) != 0)
        return advanceRoutine();
    // The count stays negative once it runs out, so the timer below then drops on every call. With
    // 16 and 8, the object waits 16 calls, runs for 8 and is released on the next.
    if (!countDown(SF::kCountdown))
        return;
    if (countDown(SF::kTimer))
        return advanceRoutine();
    // Recomputed on every active frame, so the object keeps its height relative to the frame block
    // while that scrolls.
    setSelf16(P::kY, static_cast<u16>(0xE0 + frameBlockY()));
    stepEffectAnimation();
}

constexpr Routine kEffect59StartRows[] = {&start59Looping,     &start59ByNumber, &start59Thrown,
                                          &start59ByNumber,    &start59ByNumber, &start59Held,
                                          &start59ThrownShort, &start59Upward,   &start59Sweep};
constexpr RoutineTable kEffect59Starts{kEffect59StartRows, "effect type 59 starts"};
constexpr Routine kEffect59RunRows[] = {&run59Looping,     &run59Once,    &run59Thrown,
                                        &run59Follow,      &run59Looping, &run59Held,
                                        &run59ThrownShort, &run59Upward,  &run59Sweep};
constexpr RoutineTable kEffect59Runs{kEffect59RunRows, "effect type 59 runs"};

void start59() {
    const u32 index = 2u * subtype();
    if (!subtypeInRange(kEffect59Starts, std::size(kEffect59StartRows), index))
        return;
    // Unlike the other two families, no position is copied, so x and y must be in place before the
    // start runs.
    setRoutine(2);
    const BoardAddress o = owner();
    copyOwnerLong(o, P::kSpriteAttributeOr);
    copyOwnerWord(o, P::kPaletteMode);
    copyOwnerByte(o, P::kFacing);
    copyOwnerByte(o, P::kPlayerSide);
    copyOwnerByte(o, P::kCoordinateFrame);
    kEffect59Starts.jump(static_cast<s32>(index));
}
void run59() {
    if (byteAt(WorkRamGlobals::kEffectStopFlag) != 0)
        return advanceRoutine();
    // A freeze skips movement, timers and animation but not the display below, so the prop stays
    // visible and resumes where it stopped.
    if (byteAt(WorkRamGlobals::kActionFreeze) == 0) {
        const BoardAddress self = gCpu.A6;
        kEffect59Runs.jump(2 * subtype());
        // displayEffect needs this object again, and a run routine may have spawned others in the
        // meantime.
        gCpu.A6 = self;
    }
    displayEffect();
}

constexpr char kType57[] = "effect type 57";
constexpr char kType58[] = "effect type 58";
constexpr char kType59[] = "effect type 59";

} // namespace
} // namespace character_props

// Only the delayed projectile copies of type 57 consult this test. Passing null removes it, after
// which the copies no longer pause.
void setProjectileFreezeTest(Routine test) {
    character_props::gProjectileFreezeTest = test;
}

void runEffectType57() {
    loadEffectOwner();
    runEffectRows<character_props::kType57, &character_props::start57, &character_props::run57>();
}
void runEffectType58() {
    runEffectRows<character_props::kType58, &character_props::start58, &character_props::run58>();
}
void runEffectType59() {
    runEffectRows<character_props::kType59, &character_props::start59, &character_props::run59>();
}

} // namespace board

/*
 * Spawns groups of three delayed copies of a player and replays that player's recorded trail
 * through them. A spawn call takes three pool objects together and gives each a ring offset, a
 * delay and an owner; the type 3 and type 11 entry points then run each copy from its routine
 * byte. Once its delay is over, a copy reads one ring entry per step for its picture, facing and
 * place, until its end condition sends it to release. Helpers pass values through the gCpu
 * registers, so A6 must hold the current object and A1 the ring base before a step.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"

#include <utility>

namespace board {

using namespace effects;

namespace {

using TrailF = TrailCopyField;

// Wraps a byte offset inside a 0x400-byte ring of 128 entries, 8 bytes each.
constexpr u32 kTrailMask = 0x3FF;
constexpr u32 kStateMask = 0x00FFFFFF;
constexpr u32 kFollowStateA = 0x0E0002; // type 11 follows while the owner is in one of these
constexpr u16 kFollowStateB = 0x0E02;

// The top byte of the long is dropped, so a kept state must have a zero top byte or the comparison
// can never match.
u32 ownerState(BoardAddress owner) {
    return read32(owner + PlayerField::kRoutine) & kStateMask;
}

// One copy of a group: delay, colour-row offset and subtype by its place (A4, A3, A2).
struct CopySlot {
    u8 delay, colour, subtype;
};
struct CopyGroup {
    u8 type;
    CopySlot slots[3]; // A4, A3, A2
    u8 showDuringOverride;
    u32 keptState; // +0x44: the owner state, or type 11 subtype 2's watched byte
};

// The three copies of `record` (the spawning player in A6); false when fewer than three slots are
// free. The colour variants of the delayed groups follow the copied record's colour layout.
bool spawnCopyGroup(BoardAddress record, const CopyGroup& group, bool variants) {
    const BoardAddress spawner = gCpu.A6;
    const u8 trail = read8(record + PlayerField::kSideIndex);
    // The lookup takes its index in D0 and answers in D1, which is copied to a local before the
    // pool calls.
    gCpu.D0 = trail;
    getTrailBySideEntry();
    const u16 newest = lowWord(gCpu.D1);
    takeThreeEffectObjects();
    gCpu.A6 = spawner;
    if (gCpu.D2 == 0)
        return false;
    // The pool call returns its objects in address order with A4 highest, so the first slot, with
    // the shortest delay, gets the highest address.
    const BoardAddress objects[3] = {gCpu.A4, gCpu.A3, gCpu.A2};
    const u8 layout = read8(record + PlayerField::kPaletteLayout);
    for (u32 n = 0; n < 3; ++n) {
        const BoardAddress e = objects[n];
        CopySlot slot = group.slots[n];
        if (variants && layout == 6 && n > 0)
            slot.colour = 3;
        write8(e + TrailF::kActive, read8(e + TrailF::kActive) + 1);
        write8(e + TrailF::kObjectType, group.type);
        write8(e + TrailF::kObjectSubtype, slot.subtype);
        // The coordinate frame comes from the spawner, while trail, owner and palette come from
        // the record; the two differ when a player spawns copies of the opponent.
        write8(e + TrailF::kCoordinateFrame, read8(spawner + TrailF::kCoordinateFrame));
        write8(e + TrailF::kTrailNumber, trail);
        write16(e + TrailF::kTrailIndex, newest);
        write8(e + TrailF::kReplayDelay, slot.delay);
        write16(e + TrailF::kOwner, wordFromAddress(record));
        write16(e + TrailF::kPaletteMode, read16(record + TrailF::kPaletteMode));
        write32(e + TrailF::kKeptState, group.keptState);
        // The slot's colour is added to the number held at this point, not stored in its place.
        write8(e + TrailF::kPaletteNumber, static_cast<u8>(read8(e + TrailF::kPaletteNumber) + slot.colour));
        write8(e + TrailF::kShowDuringOverride, group.showDuringOverride);
        // This must follow the word copy to the same field above, which would overwrite it.
        if (variants && layout == 8)
            write8(e + TrailF::kPaletteMode, 1);
    }
    return true;
}

constexpr CopyGroup kCopiesA{3, {{2, 3, 0}, {4, 4, 1}, {6, 4, 2}}, 0, 0x100002};
constexpr CopyGroup kCopiesB{3, {{8, 3, 0}, {16, 4, 1}, {24, 4, 2}}, 1, 0x100002};
constexpr CopyGroup kOpponentCopies{3, {{8, 3, 0}, {16, 4, 1}, {24, 4, 2}}, 1, 0x602};
constexpr CopyGroup kEffect11Copies{11, {{5, 0, 0}, {10, 3, 1}, {15, 4, 0}}, 0, 0};
constexpr CopyGroup kEffect11FlagCopies{11, {{5, 3, 2}, {10, 4, 2}, {15, 4, 2}}, 0, 0};

// The record's palette effect is set only when all three copies exist; with too few free slots it
// stays as it was.
void spawnDelayedCopies(BoardAddress record, const CopyGroup& group) {
    if (spawnCopyGroup(record, group, true))
        write8(record + PlayerField::kPaletteEffect, 8);
}

// --- type 3: lives while its owner stays in one state ---

void stepOwnTrail() {
    loadOwnTrail();
    stepTrailCopy();
}

// The first trail entry is loaded here, but nothing is drawn until the delay has run out.
void initTrailCopy() {
    advanceRoutine();
    setSelf8(TrailF::kDisplayPriority, 4);
    setSelf32(TrailF::kSpriteAttributeOr, read32(ownerOf(gCpu.A6) + TrailF::kSpriteAttributeOr));
    stepOwnTrail();
}
void runTrailCopy() {
    // A delay of 2 gives 1, 0, then 0xFF, which is negative as a signed byte, so the third run is
    // the first to replay. Delays must not exceed 128, or the first decrement would already look
    // negative.
    const u8 delay = static_cast<u8>(self8(TrailF::kReplayDelay) - 1);
    setSelf8(TrailF::kReplayDelay, delay);
    if (static_cast<s8>(delay) >= 0)
        return;
    // Back at zero, the next decrement is negative again, so the copy replays on every later run.
    setSelf8(TrailF::kReplayDelay, 0);
    const BoardAddress owner = ownerOf(gCpu.A6);
    // There is no return here: the copy steps and may be drawn once more, and is released on its
    // next run. A state the owner left during the delay is noticed only now.
    if (ownerState(owner) != self32(TrailF::kKeptState))
        setRoutine(4);
    stepOwnTrail();
    if (read8(owner + TrailF::kOnScreen) != 0)
        displayEffect();
}
constexpr Routine kTrailCopyRows[] = {&initTrailCopy, &runTrailCopy, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kTrailCopyTable{kTrailCopyRows, "effect type 3"};

// --- type 11: lives while its owner dashes, or until a watched byte turns negative ---

void initTrailEffect11() {
    advanceRoutine();
    setSelf8(TrailF::kDisplayPriority, 4);
    // Replaces the palette mode byte that the spawn copied from the record.
    setSelf8(TrailF::kPaletteMode, 0xFF);
    setSelf32(TrailF::kSpriteAttributeOr, read32(ownerOf(gCpu.A6) + TrailF::kSpriteAttributeOr));
    stepOwnTrail();
}

// The common run; `keepGoing` says whether the copy still lives once its delay is over.
void runTrailEffect11(bool (*keepGoing)(BoardAddress owner)) {
    const BoardAddress owner = ownerOf(gCpu.A6);
    // While the freeze byte is set, neither the delay nor the trail advances, but the copy can
    // still be drawn below.
    if (read8(workRamGlobal(WorkRamGlobals::kActionFreeze)) == 0) {
        const u8 delay = static_cast<u8>(self8(TrailF::kReplayDelay) - 1);
        setSelf8(TrailF::kReplayDelay, delay);
        if (static_cast<s8>(delay) < 0) {
            setSelf8(TrailF::kReplayDelay, 0);
            // Unlike type 3, an ending copy leaves at once, without a last step or drawing.
            if (!keepGoing(owner))
                return setRoutine(4);
            stepOwnTrail();
        }
    }
    // This is also reached during the delay, when the copy shows the entry loaded by its setup.
    if (read8(owner + TrailF::kOnScreen) != 0)
        displayEffect();
}
void runTrailEffect11Follow() {
    runTrailEffect11([](BoardAddress owner) {
        return ownerState(owner) == kFollowStateA || read16(owner + PlayerField::kRoutine) == kFollowStateB;
    });
}
void runTrailEffect11Flag() {
    runTrailEffect11([](BoardAddress) { return static_cast<s8>(read8(self32(TrailF::kEndByte))) >= 0; });
}
constexpr Routine kFollowRows[] = {&initTrailEffect11, &runTrailEffect11Follow, &releaseEffectObject,
                                   &releaseEffectObject};
constexpr RoutineTable kFollowTable{kFollowRows, "effect type 11 follow"};
constexpr Routine kFlagRows[] = {&initTrailEffect11, &runTrailEffect11Flag, &releaseEffectObject,
                                 &releaseEffectObject};
constexpr RoutineTable kFlagTable{kFlagRows, "effect type 11 flag"};

void runFollowCopy() {
    kFollowTable.jump(self8(TrailF::kRoutine));
}
void runFlagCopy() {
    kFlagTable.jump(self8(TrailF::kRoutine));
}
constexpr Routine kEffect11SubtypeRows[] = {&runFollowCopy, &runFollowCopy, &runFlagCopy};
constexpr RoutineTable kEffect11SubtypeTable{kEffect11SubtypeRows, "effect type 11 subtypes"};

} // namespace

// Takes three objects or none. On failure D2 is 0 and A2 to A4 keep their old values; on success
// D2 is 1 and D0 and D1 are restored. A6 is not restored here, so the caller does that itself.
void takeThreeEffectObjects() {
    if (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) < 3) {
        gCpu.D2 = 0;
        gCpu.flagResult = 0;
        gCpu.flagCarry = 0;
        return;
    }
    const u32 d0 = gCpu.D0, d1 = gCpu.D1;
    BoardAddress taken[3];
    for (BoardAddress& t : taken) {
        takeEffectObject();
        t = gCpu.A4;
    }
    // The names are references into the array, and three compare-and-swap steps sort it: 0x300,
    // 0x100, 0x200 becomes 0x100, 0x300, 0x200 and then 0x100, 0x200, 0x300.
    auto& [a2, a3, a4] = taken;
    if (a3 < a2)
        std::swap(a2, a3);
    if (a4 < a2)
        std::swap(a2, a4);
    if (a4 < a3)
        std::swap(a3, a4);
    gCpu.A2 = a2;
    gCpu.A3 = a3;
    gCpu.A4 = a4;
    gCpu.D0 = d0;
    gCpu.D1 = d1;
    gCpu.D2 = 1;
    gCpu.flagResult = 1;
    gCpu.flagCarry = 0;
}

void getTrailBySideEntry() {
    const s16 n = static_cast<s16>(lowWord(gCpu.D0));
    gCpu.A1 = workRamGlobal(WorkRamGlobals::kTrailOffsets + 2 * n);
    setLowWord(gCpu.D1, read16(gCpu.A1));
}

void getTrailOfEffect() {
    const u32 n = self8(TrailF::kTrailNumber);
    // Rings lie 0x400 bytes apart, so trail 2 starts 0x800 past the first, and D0 then gets 8.
    gCpu.A1 = workRamGlobal(WorkRamGlobals::kTrailRings + static_cast<s32>(0x400 * n));
    setLowWord(gCpu.D0, static_cast<u16>(4 * n));
}

void stepTrailCopy() {
    // The offset moves before the read, so the entry at the stored offset is passed over; 0x3F8
    // wraps to 0.
    const u16 offset = static_cast<u16>((self16(TrailF::kTrailIndex) + 8) & kTrailMask);
    setSelf16(TrailF::kTrailIndex, offset);
    const BoardAddress entry = gCpu.A1 + offset;
    // The top bit is the facing and the rest the frame pointer: 0x80012340 gives facing 1 and
    // pointer 0x00012340.
    const u32 frame = read32(entry);
    setSelf8(TrailF::kFacing, (frame & 0x80000000u) != 0 ? 1 : 0);
    setSelf32(TrailF::kFramePointer, frame & 0x7FFFFFFFu);
    setSelf16(TrailF::kX, read16(entry + 4));
    setSelf16(TrailF::kY, read16(entry + 6));
}

void setupTrailCopiesB() {
    spawnDelayedCopies(gCpu.A0, kCopiesB);
}

void spawnTrailCopiesA() {
    if (spawnCopyGroup(gCpu.A6, kCopiesA, false))
        setSelf8(PlayerField::kPaletteEffect, 8);
}
void spawnTrailCopiesB() {
    gCpu.A0 = gCpu.A6;
    setupTrailCopiesB();
}
void spawnOpponentTrailCopies() {
    const BoardAddress opponent = addressFromWord(self16(PlayerField::kOpponent));
    // Written before the pool is asked, so it stays set even when no copies could be made.
    write8(opponent + PlayerField::kByte25C, 1);
    spawnDelayedCopies(opponent, kOpponentCopies);
}
void spawnLinkedRecordTrailCopies() {
    // The copies mark their record: a link that names none of the four player records is bad data,
    // counted, and copies nothing.
    const u16 link = self16(PlayerField::kSlotThirtyOpponentLink);
    const BoardAddress linked = addressFromWord(link);
    // Only the exact start of a record matches; an address inside one is refused.
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        if (linked ==
            workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(n * kPlayerRecordSize)))
            return spawnDelayedCopies(linked, kCopiesB);
    countBadRoutineCall(link);
}
void spawnTrailEffect11() {
    if (self8(PlayerField::kGaugeAttack) != 0)
        return;
    spawnCopyGroup(gCpu.A6, kEffect11Copies, false);
}
void spawnTrailEffect11UntilFlag() {
    if (self8(PlayerField::kGaugeAttack) != 0)
        return;
    // The shared group is constant, so a local copy carries this call's address, and each of the
    // three objects watches the same byte.
    CopyGroup group = kEffect11FlagCopies;
    group.keptState = gCpu.D4; // the watched byte's address
    spawnCopyGroup(gCpu.A6, group, false);
}

namespace effects {
void loadOwnTrail() {
    const BoardAddress object = gCpu.A6;
    getTrailOfEffect();
    gCpu.A6 = object;
}
} // namespace effects

void runEffectType3() {
    kTrailCopyTable.jump(self8(TrailF::kRoutine));
}
void runEffectType11() {
    // Table rows are selected by even numbers, hence the doubling: subtypes 0 and 1 follow the
    // owner's state, and subtype 2 watches the byte.
    kEffect11SubtypeTable.jump(2 * self8(TrailF::kObjectSubtype));
}

} // namespace board

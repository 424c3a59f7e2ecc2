/*
 * Settles what depends on the fight state: the order in which player records are drawn, the team a
 * side belongs to, and whose reaction timers restart. The states handled are 0, 2, 4 and 6, and
 * each selects a table row, a routine or a switch case. Arguments and results travel through the
 * shared registers in gCpu, so a caller sets A4, A0 or A1 first where needed and reads A0 or
 * flagResult afterwards. The drawing routines leave their result as record words in the player
 * reference slots.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/players_local.h"

#include "game/program/base/routine_table.h"

#include <utility>

namespace board {

namespace {

using F = PlayerField;

// The team of each side by fight state (rows of four sides), then the same in game mode 2;
// -1 is a side that takes no part.
constexpr s8 kSidePermissionTable[32] = {
    0, 1, -1, -1, 0, -1, 1, 1, -1, 1, 0, 0, 0, 0, 1, -1, //
    0, 1, -1, -1, 0, -1, 1, 1, -1, 1, 0, 0, 1, 1, 0, -1,
};

// Each state owns four entries, so state 6 with side 0 reads entry 12 (team 0), or entry 28 (team
// 1) when kHumanSides is 2. The side is added within the low byte, and an index past the table
// counts as a side that takes no part.
s8 sideTeam() {
    u32 i = 2u * fightState() + (byteAt(WorkRamGlobals::kHumanSides) == 2 ? 16 : 0);
    i = (i & ~0xFFu) | ((i + self8(F::kSideIndex)) & 0xFF);
    return i < 32 ? kSidePermissionTable[i] : -1;
}

BoardAddress pairRecord(s32 global) {
    return addressFromWord(read16(wramAddress(global)));
}

// The players' drawing stack: first, second and third record.
// The frame's attack byte orders free records; the held record's kDrawnBehind puts it behind its holder.

u8 drawPriority(BoardAddress record) {
    return read8(read32(record + F::kFramePointer) + PlayerFrame::kAttackByte);
}
s8 holdState(BoardAddress record) {
    return static_cast<s8>(read8(record + F::kHoldingOpponent));
}
void putDrawSlot(s32 slot, BoardAddress record) {
    write16(wramAddress(slot), wordFromAddress(record));
}

// Holder and held: the held record comes first exactly when its +0xCD is 0.
struct DrawPair {
    BoardAddress first, second;
};
// The caller must have seen a nonzero hold state on `a`: a positive one makes `a` the holder, a
// negative one makes it the held record.
DrawPair orderHoldPair(BoardAddress a, BoardAddress partner) {
    const BoardAddress held = holdState(a) > 0 ? partner : a;
    const BoardAddress holder = held == a ? partner : a;
    return read8(held + F::kDrawnBehind) == 0 ? DrawPair{held, holder} : DrawPair{holder, held};
}

// Equal priorities keep record 0 first, unlike the three-record order, where the later record wins
// a tie.
void drawOrderTwoRecords() {
    const BoardAddress r0 = playerRecord(0), r1 = playerRecord(1);
    DrawPair order{r0, r1};
    if (holdState(r0) != 0)
        order = orderHoldPair(r0, r1);
    else if (drawPriority(r1) > drawPriority(r0))
        order = {r1, r0};
    putDrawSlot(WorkRamGlobals::kPlayerReference1, order.first);
    putDrawSlot(WorkRamGlobals::kPlayerReferenceTable, order.second);
}

void drawOrderThreeRecords(BoardAddress r1, BoardAddress r2, BoardAddress r3) {
    BoardAddress order[3] = {r1, r2, r3};
    if (holdState(r1) == 0) {
        // A later record goes in front of an earlier one of equal or lower priority.
        if (drawPriority(r2) >= drawPriority(r1))
            std::swap(order[0], order[1]);
        // With priorities 2, 2, 1 the order becomes r2, r1, r3; with 2, 2, 2 the third record
        // passes both and gives r3, r2, r1.
        const u8 p3 = drawPriority(r3);
        for (u32 at = 2; at > 0 && drawPriority(order[at - 1]) <= p3; --at)
            std::swap(order[at - 1], order[at]);
    } else {
        // When r2 has no hold state, r3 is taken as the partner without a test. The record outside
        // the hold goes last whatever its priority.
        const bool partnerIsR2 = holdState(r2) != 0;
        const DrawPair pair = orderHoldPair(r1, partnerIsR2 ? r2 : r3);
        order[0] = pair.first;
        order[1] = pair.second;
        order[2] = partnerIsR2 ? r3 : r2;
    }
    putDrawSlot(WorkRamGlobals::kPlayerReference2, order[0]);
    putDrawSlot(WorkRamGlobals::kPlayerReference1, order[1]);
    putDrawSlot(WorkRamGlobals::kPlayerReferenceTable, order[2]);
}

void drawOrderFightState2() {
    drawOrderThreeRecords(playerRecord(0), playerRecord(2), playerRecord(3));
}
void drawOrderFightState4() {
    drawOrderThreeRecords(playerRecord(1), playerRecord(2), playerRecord(3));
}
void drawOrderFightState6() {
    drawOrderThreeRecords(playerRecord(2), playerRecord(0), playerRecord(1));
}

constexpr Routine kDrawOrderRows[] = {&drawOrderTwoRecords, &drawOrderFightState2, &drawOrderFightState4,
                                      &drawOrderFightState6};
constexpr RoutineTable kDrawOrderTable{kDrawOrderRows, "fight-state drawing order"};

constexpr u32 kPaletteRowLongs = 8;
constexpr u32 kKeptPaletteBits = 0xF000F000;

} // namespace

void runFightState() {
    kDrawOrderTable.jump(static_cast<s16>(fightState()));
}

void sideActionAllowed() {
    gCpu.flagResult = sideTeam();
}

// Team 0 selects record B, while 1 and -1 both select A, so flagResult is what tells those two
// apart.
void bothSidesAllowed() {
    const s8 team = sideTeam();
    gCpu.A0 = pairRecord(team != 0 ? WorkRamGlobals::kPairRecordA : WorkRamGlobals::kPairRecordB);
    gCpu.flagResult = team;
}

void pickOtherPairRecord() {
    gCpu.A0 = pairRecord(sideTeam() == 0 ? WorkRamGlobals::kPairRecordA : WorkRamGlobals::kPairRecordB);
}

// Restarts the timer at 30 for a grounded record with all four routine bytes at 2, vitality not
// negative, no damage class and at least 10 left on the timer; otherwise the record stays
// untouched.
void resetReactionTimer() {
    const BoardAddress r = gCpu.A4;
    if (read32(r + F::kRoutine) != 0x02020202 || static_cast<s16>(read16(r + F::kVitality)) < 0 ||
        read8(r + F::kAirborne) != 0 || read8(r + F::kDamageClass) != 0 || read8(r + F::kFrameTimer) < 10)
        return;
    write8(r + F::kAttackContact, 0);
    write8(r + F::kFrameTimer, 30);
}

void resetOpponentReactionTimers() {
    // resetReactionTimer takes its record in A4, so the caller's A4 is kept here and put back at
    // the end.
    const BoardAddress a4 = gCpu.A4;
    auto reset = [](BoardAddress record) {
        gCpu.A4 = record;
        resetReactionTimer();
    };
    switch (fightState()) {
    case 0:
        reset(selfOpponent());
        break;
    case 2:
    case 4:
        reset(playerRecord(2));
        reset(playerRecord(3));
        break;
    case 6:
        reset(playerRecord(2));
        break;
    default:
        break;
    }
    gCpu.A4 = a4;
}

void copyPaletteRowKeepingBits() {
    // Must be read before the loop, whose first write replaces this long. A first long of
    // 0x81234567 keeps 0x80004000, and a source long 0x0ABC0DEF is then stored as 0x8ABC4DEF.
    const u32 kept = read32(gCpu.A1) & kKeptPaletteBits;
    for (u32 i = 0; i < kPaletteRowLongs; ++i) {
        write32(gCpu.A1, read32(gCpu.A0) | kept);
        gCpu.A0 += 4;
        gCpu.A1 += 4;
    }
}

} // namespace board

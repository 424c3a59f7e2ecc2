/*
 * Writes the tables that steer the computer opponent into the players data section: chances and
 * guard times by power level, air moves, projectile classes, and a small set of scripts shared by
 * all characters. Places are byte offsets within the section, turned by at() into offsets for the
 * converted data writers. The scripts are laid out one after another by a moving cursor and
 * reached through 16-bit offsets, so their order matters within writeNeutralScripts. No writer
 * reads what another wrote.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/players/cpu_local.h"

#include <cassert>
#include <initializer_list>
#include <utility>

namespace board {

namespace {

constexpr u32 at(u32 offset) {
    return kPlayersDataSectionOffset + offset;
}

// N of 32 by powerLevel 0..31.
constexpr u8 kScriptSwitchChances[32] = {4,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 14, 15, 15, 16,
                                         16, 16, 16, 17, 17, 17, 18, 20, 22, 24, 24, 25, 25, 26, 27, 28};
// Levels 29 to 31, like the four before them, hold 32 of 32.
constexpr u8 kCallSituationChances[32] = {2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22, 23, 24,
                                          25, 26, 27, 28, 29, 30, 30, 31, 31, 32, 32, 32, 32, 32, 32, 32};
constexpr u8 kGuardChances[32] = {0,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  9,
                                  10, 11, 12, 13, 15, 17, 19, 21, 23, 24, 26, 28, 29, 30, 31, 32};

// The defence chances by character slot.
constexpr u8 kDefenceSlot0[32] = {3,  5,  7,  9,  11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                  25, 26, 27, 27, 28, 29, 29, 30, 30, 31, 32, 32, 32, 32, 32, 32};
constexpr u8 kDefenceSlot1[32] = {3,  4,  5,  7,  9,  11, 13, 15, 16, 18, 19, 20, 21, 22, 23, 24,
                                  25, 26, 27, 28, 28, 28, 29, 30, 30, 31, 31, 31, 32, 32, 32, 32};
constexpr u8 kDefenceCommon[32] = {3,  5,  7,  9,  11, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                   26, 27, 27, 28, 29, 30, 30, 31, 31, 32, 32, 32, 32, 32, 32, 32};
constexpr u8 kDefenceSlot8[32] = {2,  4,  6,  8,  10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                  25, 26, 26, 27, 28, 28, 29, 30, 30, 31, 32, 32, 32, 32, 32, 32};
// Differs from slot 1's table only at level 27, with 32 in place of 31.
constexpr u8 kDefenceSlot26[32] = {3,  4,  5,  7,  9,  11, 13, 15, 16, 18, 19, 20, 21, 22, 23, 24,
                                   25, 26, 27, 28, 28, 28, 29, 30, 30, 31, 31, 32, 32, 32, 32, 32};

// N = level + `step`, at most 32.
void writeRisingDefence(u32 slot, u32 step) {
    u8 n[32];
    // With step 2, level 0 gets 2, level 30 gets 32, and level 31 is held at 32. With step 0 the
    // top level gets 31, so those slots never reach 32 of 32.
    for (u32 level = 0; level < 32; ++level)
        n[level] = static_cast<u8>(level + step > 32 ? 32 : level + step);
    writeChanceTable(PlayersData::kCpuChanceDefence + 128 * slot, n);
}

void writeChanceTables() {
    writeChanceTable(PlayersData::kCpuChanceScriptSwitch, kScriptSwitchChances);
    writeChanceTable(PlayersData::kCpuChanceRestart, kScriptSwitchChances);
    writeChanceTable(PlayersData::kCpuChanceCallSituation, kCallSituationChances);
    writeChanceTable(PlayersData::kCpuChanceGuard, kGuardChances);
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        // A chance table is 32 longs, one per level, hence 128 bytes for each slot.
        const u32 table = PlayersData::kCpuChanceDefence + 128 * slot;
        switch (slot) {
        case 0:
            writeChanceTable(table, kDefenceSlot0);
            break;
        case 1:
            writeChanceTable(table, kDefenceSlot1);
            break;
        case 4:
        case 16:
            writeRisingDefence(slot, 2);
            break;
        case 8:
            writeChanceTable(table, kDefenceSlot8);
            break;
        case 10:
        case 11:
        case 17:
        case 18:
            writeRisingDefence(slot, 3);
            break;
        case 26:
            writeChanceTable(table, kDefenceSlot26);
            break;
        case 30:
        case 31:
            writeRisingDefence(slot, 0);
            break;
        default:
            writeChanceTable(table, kDefenceCommon);
            break;
        }
    }
}

void writeGuardTimes() {
    constexpr u16 kByLevel[32] = {18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                  2,  2,  2,  2,  1,  1,  1,  1,  0,  0, 0, 0, 0, 0, 0, 0};
    // The entries lean towards shorter times: 16 are negative, 8 are zero and 8 are positive.
    constexpr s16 kJitter[32] = {-4, -3, -3, -3, -2, -2, -2, -2, -1, -1, -1, -1, -1, -1, -1, -1,
                                 0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  2,  2,  3,  3,  4};
    for (u32 i = 0; i < 32; ++i) {
        writeConvertedWord(at(PlayersData::kCpuGuardTimeByLevel + 2 * i), kByLevel[i]);
        // Negative values are stored in two's complement, -4 as 0xFFFC, so a reader has to take
        // the word as signed.
        writeConvertedWord(at(PlayersData::kCpuGuardTimeJitter + 2 * i), static_cast<u16>(kJitter[i]));
    }
}

void writeThreatAndAirTables() {
    constexpr u8 kTeamThreatFlags[16] = {2, 1, 1, 1, 12, 12, 1, 1, 12, 12, 2, 2, 4, 4, 3, 3};
    for (u32 i = 0; i < 16; ++i)
        writeConvertedByte(at(PlayersData::kCpuTeamThreatFlags + i), kTeamThreatFlags[i]);
    // Every character's offset names the one shared block after the 32 offsets.
    const u32 table = PlayersData::kCpuAirMoveTable;
    // Offsets count from the start of the table, so the shared block begins right after the offset
    // words, two bytes for each slot.
    const u32 block = 2 * kCharacterSlotCount;
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedWord(at(table + 2 * slot), static_cast<u16>(block));
    // Each entry number fills two neighbouring bytes and the pattern 0, 0, 1, 1, 2, 2, 3, 3
    // repeats, so each of the four entries is named by 8 of the 32 bytes.
    for (u32 i = 0; i < 32; ++i)
        writeConvertedByte(at(table + block + i), static_cast<u8>((i / 2) % 4));
    constexpr u16 kEntries[4][4] = {{0x0400, 0x0000, 0x0000, 0x0000},
                                    {0x0400, 0x4600, 0xFF02, 0x0048},
                                    {0x0400, 0x4200, 0xFF04, 0x0008},
                                    {0x0400, 0x0600, 0xFF04, 0x0004}};
    for (u32 e = 0; e < 4; ++e)
        for (u32 w = 0; w < 4; ++w)
            writeConvertedWord(at(table + block + 32 + 8 * e + 2 * w), kEntries[e][w]);
    // The sum is the offset words, 32 selecting bytes and four entries of 8 bytes; a fifth entry
    // has to be added here too.
    static_assert(PlayersData::kCpuAirMoveTable + 2 * kCharacterSlotCount + 32 + 32 <=
                  PlayersData::kCpuProjectileClass);
}

// A row per projectile type, all 37 of them: the types without a row of their own are class 0,
// so a projectile of any type reads a row of the table.
inline constexpr u32 kProjectileClassRows = 37;

void writeProjectileClasses() {
    struct Row {
        u8 type;
        u8 classes[16];
    };
    // The column is half the projectile's strength code: type 2 with code 18 reads column 9, class
    // 4.
    constexpr Row kRows[] = {
        {0, {0, 0, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 2, 2, 2, 0, 0, 0, 4, 4, 4, 6, 6, 6, 0}},
        {3, {0, 0, 0, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {10, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {11, {2, 2, 2, 0, 0, 0, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0}},
        {12, {2, 2, 2, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {14, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {20, {0, 0, 0, 2, 2, 2, 0, 0, 0, 4, 4, 4, 6, 6, 6, 0}},
        {21, {6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {22, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {24, {4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {25, {0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {26, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {27, {4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {29, {0, 0, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Only the listed types are written. The others are class 0 because their bytes are left as
    // they are, which relies on the section holding zeros there.
    for (const Row& row : kRows)
        for (u32 c = 0; c < 16; ++c)
            writeConvertedByte(at(PlayersData::kCpuProjectileClass + 16 * row.type + c), row.classes[c]);
    static_assert(PlayersData::kCpuProjectileClass + 16 * kProjectileClassRows <=
                  PlayersData::kCpuChanceDefence);
}

// The neutral character's scripts, the same in every column and every situation. Main: from 200
// pixels or more throw a projectile when none of its own flies; within 80 attack, else walk in to
// 80; guard when a threat is seen; wait 10 frames; start over. The situation script waits 20
// frames, the defence script guards and waits 8, the reaction script waits one frame; each then
// returns to the main script. Every script yields before it returns.
namespace op {
// An instruction word has its group in the high byte and its mode in the low byte: 0x1406 is group
// 20, mode 6, the word that ends a taken branch. Condition codes are twice the row in the
// condition list.
constexpr u16 kWait = 0x0000;
constexpr u16 kWalkTowardTo = 0x0200;
constexpr u16 kAttack = 0x0600;
constexpr u16 kSpecial = 0x0800;
constexpr u16 kGuard = 0x1000;
constexpr u16 kIf = 0x1400;
constexpr u16 kElse = 0x1404;
constexpr u16 kEndBranch = 0x1406;
constexpr u16 kEndIf = 0x1408;
constexpr u16 kReturn = 0xFF02;
constexpr u16 kDistanceAtMost = 0, kDistanceAtLeast = 2, kNoOwnProjectile = 34;
} // namespace op

class ScriptWriter {
public:
    explicit ScriptWriter(u32 offset) : mCursor(offset) {}
    u32 cursor() const { return mCursor; }
    // Returns where the first word went, which is how later rows and sets refer to a script.
    u32 words(std::initializer_list<u16> words) {
        const u32 start = mCursor;
        for (u16 w : words) {
            writeConvertedWord(at(mCursor), w);
            mCursor += 2;
        }
        return start;
    }
    // Only moves the cursor and writes nothing, so the zeros must already be in the section.
    u32 zeros(u32 bytes) {
        const u32 start = mCursor;
        mCursor += bytes;
        return start;
    }

private:
    u32 mCursor;
};

void writeNeutralScripts() {
    using namespace op;
    ScriptWriter w(PlayersData::kCpuNeutralScripts);
    // The number of operands after each instruction must match instructionOperands, or a skip over
    // a failed block loses its place. At distance 120 both distance tests fail: the first skip
    // goes past the nested IF and both ENDIFs, the second leads to the ELSE, and the character
    // walks in to 80.
    const u32 main = w.words({0,        kIf,     kDistanceAtLeast, 200,        kIf,   kNoOwnProjectile,
                              kSpecial, 0x0000,  kEndIf,           kEndIf,     kIf,   kDistanceAtMost,
                              80,       kAttack, 0x0000,           kEndBranch, kElse, kWalkTowardTo,
                              80,       kEndIf,  kGuard,           kWait,      10,    kReturn});
    const u32 situation = w.words({0, kWait, 20, kReturn});
    const u32 defence = w.words({0, kGuard, kWait, 8, kReturn});
    const u32 reaction = w.words({0, kWait, 1, kReturn});
    // Choice rows: 96 script numbers (all 0), then the offset of script 0 from the row.
    auto choiceRow = [&w](u32 script) {
        const u32 row = w.zeros(96);
        // The scripts lie before the row, so the offset is negative and wraps to 16 bits. The
        // situation script starts 26 bytes before its row (8 + 10 + 8 bytes of scripts), which is
        // stored as 0xFFE6.
        w.words({static_cast<u16>(script - row)});
        return row;
    };
    const u32 situationRow = choiceRow(situation);
    const u32 defenceRow = choiceRow(defence);
    // Sets of offset words from the set's start: four by situation or reaction kind; the defence
    // set one for every value of the opponent's non-negative byte +0xC7.
    auto set = [&w](u32 target, u32 count) {
        const u32 start = w.cursor();
        for (u32 i = 0; i < count; ++i)
            w.words({static_cast<u16>(target - start)});
        return start;
    };
    // The main and reaction sets lead straight to a script, while the situation and defence sets
    // lead to a choice row, which in turn leads to the script.
    const u32 mainSet = set(main, 4);
    const u32 situationSet = set(situationRow, 4);
    const u32 defenceSet = set(defenceRow, 128);
    const u32 reactionSet = set(reaction, 4);
    // A longer script moves everything after it. The offsets follow by themselves, but the end
    // must stay within the room kept for these tables.
    assert(w.cursor() <= PlayersData::kCpuTablesEnd);
    const std::pair<CharacterRow, u32> rows[] = {{CharacterRow::cpuMainScripts, mainSet},
                                                 {CharacterRow::cpuSituationScripts, situationSet},
                                                 {CharacterRow::cpuDefenceScripts, defenceSet},
                                                 {CharacterRow::cpuReactionScripts, reactionSet}};
    // Each character slot gets the same address in a given row, four bytes per slot. Giving one
    // character its own scripts means changing only its entry.
    for (const auto& [row, offset] : rows)
        for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
            writeConvertedLong(
                at(PlayersData::kCharacterTables + static_cast<u32>(row) * kCharacterTableRowSize + 4 * slot),
                playersData(offset));
}

} // namespace

void writeCpuTables() {
    writeChanceTables();
    writeGuardTimes();
    writeThreatAndAirTables();
    writeProjectileClasses();
    writeNeutralScripts();
}

} // namespace board

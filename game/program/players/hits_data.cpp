/*
 * Fills the hit system's tables in the players' section from short rules and a few known rows, and
 * reads two of them back. writeHitTables runs four writers; they store values at fixed offsets
 * inside that section and read nothing back, so no writer depends on another's result. The lookups
 * at the end share increaseRule and reductionRule with the writer, which lets a column past the
 * stored width continue the table without a jump. Changing either rule therefore changes both the
 * stored bytes and the computed ones.
 */
#include "game/program/players/hits_data.h"

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/players/players_data.h"

#include <algorithm>

namespace board {

namespace {

constexpr u32 hitTableAt(u32 offset) {
    return kPlayersDataSectionOffset + offset;
}
// Negative values go in as two's complement, so -4 is stored as 0xFC and a reader of a signed
// table has to sign-extend the byte.
void putHitByte(u32 offset, s32 value) {
    writeConvertedByte(hitTableAt(offset), static_cast<u8>(value));
}

// Rounds down: x = 10 in row 5 gives 50 / 32 = 1. Row 0 gives 0 and row 32 gives x itself.
u32 increaseRule(u32 row, u32 x) {
    return x * row / 32;
}
// Adding 16 before the division rounds to nearest: x = 10 in row 8 gives (240 + 16) / 32 = 8. The
// floor of 1 holds even for x = 0. The row must not exceed 32, because 32 - row is unsigned and
// would wrap.
u32 reductionRule(u32 row, u32 x) {
    return std::max<u32>(1, (x * (32 - row) + 16) / 32);
}

// Four-digit packed BCD of a points value below 10^8.
u32 bcdOfPoints(u32 value) {
    // Each decimal digit takes four bits, lowest first, so 300 becomes 0x300 and 0 stays 0. Eight
    // digits fill the long; a ninth would need a shift by 32, which is undefined for a u32.
    u32 out = 0;
    for (u32 shift = 0; value != 0; shift += 4, value /= 10)
        out |= (value % 10) << shift;
    return out;
}

// DamageTable: row = class, column = powerLevel, column 16 the class itself. The telling rows are
// the data's; every other row follows them: its values hitTableAt columns 0, 8, 16, 24 and 31 lie between
// its neighbouring telling rows' (class - 4, - 2, + 0, + 1, + 3 from class 20 up, hitTableAt most 127),
// straight between those columns.
void writeDamageTable() {
    struct Telling {
        u32 cls;
        s32 v[5];
    };
    // The rows the data is known by; the others follow them.
    static constexpr Telling kTelling[] = {
        {2, {0, 1, 2, 2, 3}},         {5, {2, 3, 5, 6, 7}},          {10, {7, 8, 10, 11, 12}},
        {20, {16, 18, 20, 21, 23}},   {50, {46, 48, 50, 51, 53}},    {100, {96, 98, 100, 101, 103}},
        {127, {123, 125, 127, 127, 127}},
    };
    constexpr u32 kColumns[5] = {0, 8, 16, 24, 31};
    for (u32 cls = 0; cls < 128; ++cls) {
        s32 anchor[5];
        // Classes 0 and 1 lie below the first telling row and have nothing to interpolate from, so
        // they are written directly: class 0 is all zero, class 1 deals 1 from column 16 up.
        if (cls < 2) {
            for (u32 col = 0; col < 32; ++col)
                putHitByte(PlayersData::kDamageTable + 32 * cls + col, cls == 1 && col >= 16 ? 1 : 0);
            continue;
        }
        // The search relies on kTelling being in ascending class order: below ends as the last row
        // not past cls, above as the first row past it. Only class 127 leaves above null.
        const Telling* below = &kTelling[0];
        const Telling* above = nullptr;
        for (const Telling& t : kTelling) {
            if (t.cls <= cls)
                below = &t;
            else if (above == nullptr)
                above = &t;
        }
        for (u32 i = 0; i < 5; ++i) {
            if (cls >= 20 || above == nullptr || below->cls == cls) {
                // From class 20 up: class - 4, - 2, the class, + 1, + 3.
                constexpr s32 kOffsets[5] = {-4, -2, 0, 1, 3};
                // A telling row is copied as it stands, which also covers class 127, where above
                // is null and must not be read.
                anchor[i] = below->cls == cls ? below->v[i] : static_cast<s32>(cls) + kOffsets[i];
            } else {
                // What is interpolated is the distance from the class, not the value. Class 15,
                // column 0: the offsets are -3 in row 10 and -4 in row 20, so the result is 15 - 3
                // + (-1 * 5 / 10) = 12. Division truncates toward zero and neighbouring offsets
                // differ by at most 1, so the lower row's offset lasts until the next telling row.
                const s32 span = static_cast<s32>(above->cls - below->cls);
                const s32 step = static_cast<s32>(cls - below->cls);
                const s32 offBelow = below->v[i] - static_cast<s32>(below->cls);
                const s32 offAbove = above->v[i] - static_cast<s32>(above->cls);
                anchor[i] = static_cast<s32>(cls) + offBelow + (offAbove - offBelow) * step / span;
            }
            // Needed at the top of the range: class 126 plus 3 would be 129, which no longer fits
            // a positive signed byte.
            anchor[i] = std::clamp(anchor[i], 0, 127);
        }
        for (u32 col = 0; col < 32; ++col) {
            // Finds the pair of anchors around the column; stopping at 3 keeps seg + 1 inside the
            // five anchors. Class 50, column 28 lands in segment 3 (columns 24 to 31): 51 + (53 -
            // 51) * 4 / 7 = 52.
            u32 seg = 0;
            while (seg < 3 && col > kColumns[seg + 1])
                ++seg;
            const s32 c0 = static_cast<s32>(kColumns[seg]), c1 = static_cast<s32>(kColumns[seg + 1]);
            const s32 v = anchor[seg] + (anchor[seg + 1] - anchor[seg]) * (static_cast<s32>(col) - c0) / (c1 - c0);
            putHitByte(PlayersData::kDamageTable + 32 * cls + col, std::clamp(v, 0, 127));
        }
    }
}

void writeDefenceTables() {
    // Rows by slot: shape (0 = A, 1 = B) and base.
    static constexpr s8 kRows[32][2] = {
        {0, 0},  {0, 0},  {1, -2}, {1, -2}, {1, -2}, {1, -2}, {0, 0},  {1, -2}, {0, 0},  {0, -1}, {0, -1},
        {0, -1}, {0, 0},  {0, -1}, {0, -1}, {1, -2}, {0, 2},  {0, 0},  {1, -2}, {0, 0},  {0, 0},  {0, -1},
        {1, -2}, {0, 0},  {0, 0},  {0, -1}, {0, 0},  {0, -1}, {0, -3}, {0, -1}, {0, -3}, {0, -3},
    };
    for (u32 slot = 0; slot < 32; ++slot) {
        for (u32 col = 0; col < 32; ++col) {
            // The step grows with the column and is added to the slot's base, so stored values run
            // from -3 (base -3, step 0) to 7 (base 2, step 5).
            s32 step = col <= 18 ? 0 : col <= 21 ? 1 : col <= 24 ? 2 : col <= 27 ? 3 : col <= 30 ? 4 : 5;
            // Shape B reaches step 1 at column 16 instead of 19. Slot 2 in column 17 thus stores
            // -2 + 1 = -1, while slot 0 still stores 0.
            if (kRows[slot][0] == 1 && col >= 16 && col <= 21)
                step = 1;
            putHitByte(PlayersData::kDefenceTable + 32 * slot + col, kRows[slot][1] + step);
        }
    }
    for (u32 row = 0; row < 32; ++row) {
        for (u32 c = 0; c < 32; ++c) {
            // Rows not named below pass the column through unchanged. For c = 12, row 1 gives 24,
            // row 2 gives 36 capped to 31, and row 10 gives 4; the caps keep results in the same 0
            // to 31 range as the column.
            u32 v = c;
            if (row == 1 || row == 4 || row == 8 || row == 9)
                v = std::min<u32>(2 * c, 31);
            else if (row == 2)
                v = std::min<u32>(3 * c, 31);
            else if (row == 10)
                v = c > 8 ? c - 8 : 0;
            else if (row == 11)
                v = 0;
            else if (row == 26)
                v = c == 0 ? 0 : c == 1 ? 1 : c <= 4 ? 4 : c;
            putHitByte(PlayersData::kComboDefenceTable + 32 * row + c, static_cast<s32>(v));
        }
    }
    // The low-vitality tables inside their ranges (6-8 and 2-4); the thresholds 48 and 16 per slot.
    for (u32 slot = 0; slot < 32; ++slot) {
        for (u32 col = 0; col < 32; ++col) {
            // The second modulo keeps table B within three values as well. Slot 1, column 2:
            // spread is 17 % 3 = 2, so A stores 8 and B stores 2 + (2 + 2) % 3 = 3.
            const u32 spread = (slot * 7 + col * 5) % 3;
            putHitByte(PlayersData::kLowVitalityDefenceA + 32 * slot + col, static_cast<s32>(6 + spread));
            putHitByte(PlayersData::kLowVitalityDefenceB + 32 * slot + col, static_cast<s32>(2 + (spread + col) % 3));
        }
        // Two blocks of 32 lie back to back: first the 48s by slot, then the 16s.
        putHitByte(PlayersData::kLowVitalityThresholds + slot, 48);
        putHitByte(PlayersData::kLowVitalityThresholds + 32 + slot, 16);
    }
    // By rule: ReductionTable max(1, x (32 - r) / 32 rounded half up), IncreaseTable x r / 32 down.
    for (u32 row = 0; row < 33; ++row) {
        // There are 33 rows because row 32 is valid too: there the reduction leaves 1 for every x
        // and the increase gives the full x.
        for (u32 x = 0; x < 128; ++x) {
            putHitByte(PlayersData::kReductionTable + 128 * row + x, static_cast<s32>(reductionRule(row, x)));
            putHitByte(PlayersData::kIncreaseTable + 128 * row + x, static_cast<s32>(increaseRule(row, x)));
        }
    }
    for (u32 n = 0; n < 128; ++n)
        putHitByte(PlayersData::kClassFifthTable + n, static_cast<s32>(n / 5));
    // The random rows of the damage are all zero: the table stays as reserved.
}

void writeGuardTables() {
    // The attacker adjustments inside their ranges: power -4..+1, random row 0..3.
    for (u32 slot = 0; slot < 32; ++slot) {
        putHitByte(PlayersData::kGuardPowerTable + slot, static_cast<s32>(slot % 6) - 4);
        putHitByte(PlayersData::kGuardRandomRowTable + slot, static_cast<s32>(slot % 4));
    }
    for (u32 row = 0; row < 4; ++row) {
        // The tail is 8, 9, 10 and 8 columns for rows 0 to 3, its last tail / 2 columns holding -2
        // and the earlier ones -1. Row 1 has -1 in columns 23 to 27 and -2 in 28 to 31.
        const u32 tail = 8 + row % 3; // the last 8 to 10 columns
        for (u32 col = 0; col < 32; ++col) {
            s32 v = 0;
            if (col >= 8 && col < 16)
                v = row == 3 ? 0 : 1;
            else if (col >= 32 - tail)
                v = col >= 32 - tail / 2 ? -2 : -1;
            putHitByte(PlayersData::kGuardRandomTable + 32 * row + col, v);
        }
    }
    // Just these four codes are set; the other entries keep what the section already holds.
    putHitByte(PlayersData::kGuardCodeTable + 2, 2);
    putHitByte(PlayersData::kGuardCodeTable + 11, 2);
    putHitByte(PlayersData::kGuardCodeTable + 18, 2);
    putHitByte(PlayersData::kGuardCodeTable + 3, 4);
}

void writeReactionAndScoreTables() {
    static constexpr u16 kTrade[4] = {0xFFFF, 0x00FF, 0x000F, 0x0003};
    for (u32 d = 0; d < 4; ++d)
        writeConvertedWord(hitTableAt(PlayersData::kTradeChanceTable + 2 * d), kTrade[d]);
    static constexpr u8 kCancel[5] = {5, 5, 4, 6, 5};
    for (u32 slot = 0; slot < 32; ++slot)
        putHitByte(PlayersData::kCancelWindowTable + slot, slot < 5 ? kCancel[slot] : 6);
    // All four bytes of a row hold the row number, so the column picked within a row makes no
    // difference.
    for (u32 n = 0; n < 32; ++n)
        for (u32 i = 0; i < 4; ++i)
            putHitByte(PlayersData::kHitStopTable + 4 * n + i, static_cast<s32>(n));
    // Block sparks by the even spark kind; kinds past 34 show nothing and stay silent.
    for (u32 kind = 0; kind < 256; kind += 2) {
        // Each kind owns two bytes, subtype then parameter, which is why the loop steps by 2 and a
        // lookup needs an even kind. Kind 8 writes 28 at byte 8 and 0 at byte 9.
        u8 subtype = 14, parameter = 0xFF;
        if (kind <= 4 || kind == 26)
            subtype = 26, parameter = 0;
        else if (kind <= 10 || kind == 28)
            subtype = 28, parameter = 0;
        else if (kind == 12 || kind == 30)
            subtype = 30, parameter = 0;
        else if (kind == 34)
            subtype = 0, parameter = 0;
        putHitByte(PlayersData::kBlockSparkTable + kind, subtype);
        putHitByte(PlayersData::kBlockSparkTable + kind + 1, parameter);
    }
    // Points numbers of the flow's points table by damage class.
    for (u32 cls = 0; cls < 64; ++cls) {
        // These are indices, not points: class 12 selects entry 7 here and entry 11 with the
        // handicap. The handicap column splits once more after class 49, where this one stays at
        // 33.
        const u8 normal = cls == 0    ? 0
                          : cls <= 4  ? 4
                          : cls <= 7  ? 5
                          : cls <= 10 ? 6
                          : cls <= 14 ? 7
                          : cls <= 18 ? 8
                          : cls <= 22 ? 13
                          : cls <= 26 ? 18
                          : cls <= 30 ? 23
                                      : 33;
        const u8 handicap = cls == 0    ? 0
                            : cls <= 4  ? 5
                            : cls <= 7  ? 7
                            : cls <= 10 ? 9
                            : cls <= 14 ? 11
                            : cls <= 18 ? 13
                            : cls <= 22 ? 23
                            : cls <= 26 ? 33
                            : cls <= 30 ? 43
                            : cls <= 49 ? 63
                                        : 69;
        putHitByte(PlayersData::kHitScoreTable + cls, normal);
        putHitByte(PlayersData::kHitScoreTableHandicap + cls, handicap);
    }
    static constexpr u32 kCombo[16] = {0, 0, 300, 500, 1000, 1200, 1500, 2000,
                                       2300, 2600, 3000, 3300, 3600, 4000, 4500, 5000};
    // From 16 hits on, each hit adds 1000: 16 gives 6000 and 99 gives 89000, stored as 0x00089000.
    // The table ends at 99, so awardComboScore caps its index there.
    for (u32 n = 0; n < 100; ++n)
        writeConvertedLong(hitTableAt(PlayersData::kComboPointsTable + 4 * n), bcdOfPoints(n < 16 ? kCombo[n] : (n - 10) * 1000));
    // Indexed by the low four bits of the finish kind that recordFinishKind builds.
    putHitByte(PlayersData::kFinishIntensityTable + 8, 8);
    putHitByte(PlayersData::kFinishIntensityTable + 9, 6);
    putHitByte(PlayersData::kFinishIntensityTable + 11, 2);
    putHitByte(PlayersData::kFinishIntensityTable + 12, 4);
    // setOpponentByte5F picks the entry, 1 for strength 2 and 2 for strength 4.
    putHitByte(PlayersData::kStrengthHitStopTable + 1, 2);
    putHitByte(PlayersData::kStrengthHitStopTable + 2, 5);
}

} // namespace

void writeHitTables() {
    writeDamageTable();
    writeDefenceTables();
    writeGuardTables();
    writeReactionAndScoreTables();
}

// The row must lie in 0 to 32, the rows that exist. Column 128 in row 16 is computed as 64, in
// line with the stored 63 for column 127.
u8 increaseTableAt(u32 row, u32 column) {
    if (column < 128)
        return read8(playersData(PlayersData::kIncreaseTable + 128 * row + column));
    return static_cast<u8>(increaseRule(row, column));
}

// Same split as above: column 200 in row 8 is computed as (4800 + 16) / 32 = 150. A row above 32
// breaks both the read and the rule.
u8 reductionTableAt(u32 row, u32 column) {
    if (column < 128)
        return read8(playersData(PlayersData::kReductionTable + 128 * row + column));
    return static_cast<u8>(reductionRule(row, column));
}

} // namespace board

/*
 * Fills the section at kPlayersDataSectionOffset with the numbers behind hit reactions, guard
 * crushes, knockback and recovery. writeDamageTables is the entry point; it writes the short
 * tables itself and leaves knockback and slides to two helpers. Some entries are indexes into
 * other tables, so their ranges must agree: a slide pair names one of 25 lists, a knockback pair
 * one of 89 sets. The damage mode reads several of these tables with fixed masks and limits, so a
 * table's length cannot be changed on its own.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/players/hits_data.h"
#include "game/program/players/players_data.h"

#include <initializer_list>
#include <vector>

namespace board {

namespace {

constexpr u32 damageTableAt(u32 offset) {
    return kPlayersDataSectionOffset + offset;
}
// The values come as s32 so that negative steps can be written plainly. The cast keeps the low
// byte, so -2 is stored as 0xFE, and a reader has to cast back to s8 to get -2 again.
void putDamageBytes(u32 offset, std::initializer_list<s32> bytes) {
    for (s32 b : bytes)
        writeConvertedByte(damageTableAt(offset++), static_cast<u8>(b));
}
void putCharacterRowBytes(CharacterRow row, std::initializer_list<u8> bySlot) {
    // A character row holds one long per slot, in slot order, so the address moves on by 4
    // although the values fit a byte. That is why the damage mode takes lowByte of the entry it
    // looks up.
    u32 at = damageTableAt(PlayersData::kCharacterTables + static_cast<u32>(row) * kCharacterTableRowSize);
    for (u8 b : bySlot) {
        writeConvertedLong(at, b);
        at += 4;
    }
}
// A 16.16 long of a table value given in pixels.
u32 fixedOfPixels(double v) {
    // The step through s32 matters for negative values, since converting a negative double
    // straight to an unsigned type is undefined. For example -0.328125 becomes -21504, stored as
    // 0xFFFFAC00, and 5.25 becomes 0x00054000.
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

using SlideList = std::vector<s8>;
SlideList repeatSlide(s8 value, u32 times) {
    // The parentheses choose the count-and-value constructor; braces would ask for a list of two
    // elements instead.
    return SlideList(times, value);
}
SlideList joinSlides(std::initializer_list<SlideList> parts) {
    SlideList out;
    for (const SlideList& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The descending runs of lists 15 to 24: 4 `fours` times, then 3, 2 and 1 four times each, then zeros.
SlideList fourRunSlide(u32 fours, u32 zeros) {
    // The result has fours + 12 + zeros entries. With 4 and 1 that is 17 entries which add up to
    // 16 + 12 + 8 + 4 = 40.
    return joinSlides({repeatSlide(4, fours), repeatSlide(3, 4), repeatSlide(2, 4), repeatSlide(1, 4),
                       repeatSlide(0, zeros)});
}

// Writes a slide table at `table`: the 25 word offsets of `lists`, then each list and its end mark.
// A list left empty here takes the offset in `borrowed` (reaching into another table).
std::vector<s32> writeSlideTable(u32 table, const std::vector<SlideList>& lists,
                                 const std::vector<s32>& borrowed) {
    std::vector<s32> offsets(25, 0);
    // The lists start right behind the 25 offset words, at byte 50 of the table. Ordinary list 0
    // has 11 entries and an end mark, so it fills bytes 50 to 61 and list 1 gets offset 62.
    u32 at = table + 2 * 25;
    for (u32 n = 0; n < 25; ++n) {
        // The nonzero borrowed offset decides here, not the emptiness of the list, so 0 can only
        // mean "write your own". The write position stays where it is for a borrowed entry, which
        // keeps the lists that are written packed together.
        if (n < borrowed.size() && borrowed[n] != 0) {
            writeConvertedWord(damageTableAt(table + 2 * n), static_cast<u16>(borrowed[n]));
            offsets[n] = borrowed[n];
            continue;
        }
        offsets[n] = static_cast<s32>(at - table);
        writeConvertedWord(damageTableAt(table + 2 * n), static_cast<u16>(at - table));
        for (s8 d : lists[n])
            writeConvertedByte(damageTableAt(at++), static_cast<u8>(d));
        // The end mark is the same byte as a slide of -1, so a list must not contain -1. The lists
        // built below hold no negative values.
        writeConvertedByte(damageTableAt(at++), 0xFF);
    }
    return offsets;
}

void writeSlideLists() {
    const SlideList l0 = {6, 5, 4, 4, 3, 2, 2, 1, 1, 1, 1};
    const SlideList l1 =
        joinSlides({repeatSlide(6, 3), repeatSlide(5, 3), {4, 4, 3, 3, 2}, repeatSlide(1, 5)});
    const SlideList l2 =
        joinSlides({repeatSlide(8, 3), repeatSlide(7, 3), {6, 5, 5, 4, 3, 2}, repeatSlide(1, 8)});
    const SlideList l3 =
        joinSlides({repeatSlide(4, 4), repeatSlide(3, 3), {2}, repeatSlide(1, 3), repeatSlide(0, 9)});
    std::vector<SlideList> ordinary = {
        l0,
        l1,
        l2,
        l3,
        repeatSlide(0, 20),
        joinSlides({l2, repeatSlide(0, 20)}),
        joinSlides({l3, repeatSlide(0, 12)}),
        joinSlides({l3, repeatSlide(0, 28)}),
        {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1, 1, 1, 1},
        repeatSlide(0, 63),
        joinSlides({repeatSlide(3, 4), repeatSlide(2, 3), {1, 1}, repeatSlide(0, 11)}),
        joinSlides({l2, {0, 0}}),
        repeatSlide(0, 20),
        joinSlides({l2, repeatSlide(0, 4)}),
        {6, 5, 4, 4, 3, 3, 3, 2},
        fourRunSlide(4, 1),
        fourRunSlide(4, 4),
        fourRunSlide(8, 3),
        fourRunSlide(12, 1),
        fourRunSlide(12, 4),
        fourRunSlide(16, 3),
        fourRunSlide(20, 1),
        fourRunSlide(20, 4),
        fourRunSlide(24, 3),
        fourRunSlide(28, 1),
    };
    // The ordinary table has to be written first, because the counter table borrows from the
    // offsets it returns.
    const std::vector<s32> ordinaryOffsets = writeSlideTable(PlayersData::kDamageSlideLists, ordinary, {});
    // The counter-hit table: lists 0, 1 and 12 of its own, lists 2 to 11 copied, lists 13 to 24
    // reaching back into the ordinary table (its list 14 is the ordinary list 0).
    std::vector<SlideList> counter(ordinary.begin(), ordinary.begin() + 13);
    counter[0] = joinSlides({l0, repeatSlide(0, 5)});
    counter[1] = joinSlides({l1, repeatSlide(0, 4)});
    counter[12] = repeatSlide(0, 16);
    // Entries 13 to 24 become empty lists. They only keep the vector at 25 entries, as their
    // offsets come from borrowed.
    counter.resize(25);
    std::vector<s32> borrowed(25, 0);
    // Offsets count from the start of their own table, so a borrowed one needs the distance
    // between the two tables added. Entry 14 gets back + 50, and kCounterSlideLists + back + 50 is
    // kDamageSlideLists + 50, where ordinary list 0 begins.
    const s32 back =
        static_cast<s32>(PlayersData::kDamageSlideLists) - static_cast<s32>(PlayersData::kCounterSlideLists);
    for (u32 n = 13; n < 25; ++n)
        borrowed[n] = back + ordinaryOffsets[n == 14 ? 0 : n];
    writeSlideTable(PlayersData::kCounterSlideLists, counter, borrowed);
}

void writeKnockbackTables() {
    constexpr u8 kCounterColumn[13] = {10, 6, 6, 8, 8, 10, 10, 12, 12, 12, 12, 12, 12};
    for (u32 row = 0; row < 80; ++row) {
        u8 v[4] = {static_cast<u8>(row), static_cast<u8>(row), static_cast<u8>(row), static_cast<u8>(row)};
        // Rows 0 to 12 differ by column, rows 13 to 15 are all zero, and from 16 on the four
        // columns hold the row number itself. Row 6, for example, becomes 6, 10, 3, 10.
        if (row <= 12) {
            v[1] = v[3] = kCounterColumn[row];
            v[2] = row <= 5 ? 1 : row == 6 ? 3 : 5;
        } else if (row <= 15) {
            v[0] = v[1] = v[2] = v[3] = 0;
        }
        for (u32 c = 0; c < 4; ++c)
            writeConvertedByte(damageTableAt(PlayersData::kKnockbackRowTable + 4 * row + c), v[c]);
    }
    struct Bounce {
        u8 v, set;
    };
    // A value found here takes its own second set from 80 to 88; the others share set 15. Value 20
    // is written as the pair 20, 80 and value 21 as 21, 15. Both bytes stay below the 89 sets of
    // kSets.
    constexpr Bounce kBounces[] = {{20, 80}, {23, 81}, {31, 82}, {35, 83}, {42, 84},
                                   {45, 85}, {51, 86}, {53, 87}, {54, 88}};
    for (u32 v = 0; v < 80; ++v) {
        u8 bounce = 15;
        for (const Bounce& b : kBounces)
            if (b.v == v)
                bounce = b.set;
        writeConvertedByte(damageTableAt(PlayersData::kKnockbackSetIndex + 2 * v), static_cast<u8>(v));
        writeConvertedByte(damageTableAt(PlayersData::kKnockbackSetIndex + 2 * v + 1), bounce);
    }
    // velX, velY, accelY of each set.
    static constexpr double kSets[89][3] = {
        {4, 5.25, -0.328125},   {6, 4, -0.328125},     {6, 4, -0.28125},       {5, 4.625, -0.328125},
        {5, 4.625, -0.28125},   {4, 5.25, -0.328125},  {4, 5.25, -0.28125},    {3, 5.875, -0.328125},
        {3, 5.875, -0.28125},   {2, 6.375, -0.328125}, {2, 6.375, -0.28125},   {1, 7, -0.328125},
        {1, 7, -0.28125},       {4, 5.25, -0.328125},  {4, 5.25, -0.28125},    {2.5, 2.5, -0.28125},
        {4, 5.75, -0.34375},    {1, 6.5, -0.34375},    {4, 6.5, -0.34375},     {1, 1, -0.03125},
        {7, 1, -0.375},         {2, 0.0625, -0.78125}, {2.5, 7, -0.34375},     {1, 5.75, -0.3828125},
        {2.5, 2.25, -0.328125}, {7, 5.75, -0.34375},   {2, 8, -0.34375},       {10, 3, -0.34375},
        {4, 3, -0.34375},       {2, 9, -0.375},        {5, -2, -0.5},          {12, -3, -0.5},
        {0, 5, -0.34375},       {2, 7, -0.34375},      {1.25, 4.5, -0.34375},  {14, -6, -0.46875},
        {2, 5, -0.1875},        {1.5, 5.75, -0.34375}, {3, 7.25, -0.34375},    {1, 3.5, -0.34375},
        {8, 4, -0.34375},       {14, 2, -0.34375},     {10, -4, -0.5},         {8, 3, -0.34375},
        {3, 2, -0.34375},       {6, 2, -0.34375},      {0, -3, -0.40625},      {2, 0.0625, -0.65625},
        {4, 6.75, -0.40625},    {4.125, 7, -0.40625},  {4.25, 7.25, -0.40625}, {-4.25, 6.75, -0.40625},
        {2, 0.0625, -0.34375},  {2, 0.0625, -0.78125}, {2, 8.5, -0.34375},     {1, 0.5, -0.03125},
        {4, 8, -0.34375},       {2.25, 4.5, -0.34375}, {2, 8.5, -0.1875},      {5, -4, -0.5},
        {3, 5.875, -0.28125},   {8, 2, -0.34375},      {2.5, 2.5, -0.328125},  {1, 4, -0.328125},
        {6, -4, -0.328125},     {1, 4, -0.34375},      {0.25, 11.5, -0.5},     {8, 5, -0.34375},
        {3, 5, -0.28125},       {3, 5, -0.28125},      {3, 5, -0.28125},       {3, 5, -0.28125},
        {3, 5, -0.28125},       {3, 5, -0.28125},      {3, 5, -0.28125},       {3, 5, -0.28125},
        {3, 5, -0.28125},       {3, 5, -0.28125},      {3, 5, -0.28125},       {3, 5, -0.28125},
        {5.5, 1.5, -0.28125},   {1, 1, -0.28125},      {8, 2.5, -0.5},         {6, 2.5, -0.28125},
        {4, 5, -0.5},           {3.5, 1.5, -0.28125},  {-2.5, 2.5, -0.28125},  {1.5, 7.75, -0.328125},
        {2.5, 2.75, -0.28125},
    };
    // The horizontal acceleration is zero for most sets, so it is kept out of kSets and chosen by
    // set number. The numbers here must follow if sets are moved or inserted.
    for (u32 s = 0; s < 89; ++s) {
        double accelX = 0;
        if (s == 2 || s == 4)
            accelX = -0.01171875;
        else if (s == 6 || s == 8)
            accelX = -0.0078125;
        else if (s == 10 || s == 12)
            accelX = -0.00390625;
        else if (s == 21 || s == 47 || s == 53)
            accelX = 0.5;
        else if (s == 52)
            accelX = 0.625;
        // The stored order is velX, accelX, velY, accelY, unlike the column order of kSets. Set 2
        // lies 32 bytes in and holds 0x00060000, 0xFFFFFD00, 0x00040000 and 0xFFFFB800.
        const u32 at = damageTableAt(PlayersData::kKnockbackSets + 16 * s);
        writeConvertedLong(at, fixedOfPixels(kSets[s][0]));
        writeConvertedLong(at + 4, fixedOfPixels(accelX));
        writeConvertedLong(at + 8, fixedOfPixels(kSets[s][1]));
        writeConvertedLong(at + 12, fixedOfPixels(kSets[s][2]));
    }
}

} // namespace

void writeDamageTables() {
    // Indexed by reaction kind, with 48 entries. showDamagePicture checks that limit before it
    // reads and falls back to picture 1 beyond it.
    putDamageBytes(PlayersData::kDamagePictureTable,
                   {1,  2,  3,  1,  2,  3,  4,  5,  6,  7,  8, 9, 24, 19, 23, 19, 3, 6, 34, 3, 6, 19, 3, 6,
                    19, 19, 33, 35, 29, 32, 46, 33, 27, 47, 1, 1, 1,  1,  1,  1,  1, 1, 1,  1, 1, 1,  1, 1});
    putDamageBytes(PlayersData::kKnockdownPictureTable,
                   {38, 39, 39, 38, 38, 38, 38, 38, 37, 37, 36, 36, 36, 36, 36, 36});
    // Indexed by the hit stop frames left: even frames give 0, odd ones 1 up to frame 7 and 2
    // above. The shake therefore switches on and off, weakens near the end and rests at 0 on frame
    // 0.
    for (u32 i = 0; i < 128; ++i)
        writeConvertedWord(damageTableAt(PlayersData::kHitStopShakeTable + 2 * i), (i & 1) == 0 ? 0
                                                                                   : i <= 7     ? 1
                                                                                                : 2);
    // The lengths of these four tables match their readers: crushGuard masks the class with 7 and
    // limits the last damage to 16 entries, adjustGuardCurve masks with 3 and limits the total to
    // 32.
    putDamageBytes(PlayersData::kGuardCrushBaseTable, {4, 8, 12, 16, 20, 20, 0, 0});
    putDamageBytes(PlayersData::kGuardDamageStepTable, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 6});
    putDamageBytes(PlayersData::kGuardCurveBaseTable, {3, 2, 0, -2});
    putDamageBytes(PlayersData::kGuardTotalStepTable,
                   {2,  2,  1,  1,  1,  0,  0,  0,  -1, -1, -1, -1, -2, -2, -2, -2,
                    -4, -4, -4, -4, -4, -4, -4, -4, -6, -6, -6, -6, -6, -6, -6, -6});
    // The index is a random number from 0 to 31, so 24 of the 32 draws change nothing. The curve
    // table holds the same steps with the sign turned: draw 0 gives -4 for the crush and +4 for
    // the curve.
    for (u32 i = 0; i < 32; ++i) {
        const s32 crush = i == 0 ? -4 : i == 1 ? -2 : i < 8 ? -1 : 0;
        writeConvertedByte(damageTableAt(PlayersData::kGuardCrushRandomTable + i), static_cast<u8>(crush));
        writeConvertedByte(damageTableAt(PlayersData::kGuardCurveRandomTable + i), static_cast<u8>(-crush));
    }
    // Each pair holds two list numbers of the slide tables. Kinds 0 to 11 use their own number
    // twice, 12 to 16 are set one by one, and 17 to 26 map to lists 15 to 24. Kind 17 thus takes
    // list 15, the run with four 4s.
    for (u32 kind = 0; kind < 28; ++kind) {
        s32 hit = static_cast<s32>(kind), block = static_cast<s32>(kind);
        if (kind == 12)
            hit = 12, block = 0;
        else if (kind == 13)
            hit = 2, block = 0;
        else if (kind == 14)
            hit = 2, block = 1;
        else if (kind == 15)
            hit = 13, block = 2;
        else if (kind == 16)
            hit = 0, block = 14;
        else if (kind >= 17 && kind <= 26)
            hit = block = static_cast<s32>(kind) - 2;
        else if (kind == 27)
            hit = block = 0;
        putDamageBytes(PlayersData::kDamageSlideIndex + 2 * kind, {hit, block});
    }
    constexpr u16 kDizzyTimes[16] = {90,  120, 120, 120, 180, 180, 180, 180,
                                     180, 180, 180, 240, 240, 240, 240, 300};
    for (u32 i = 0; i < 16; ++i)
        writeConvertedWord(damageTableAt(PlayersData::kDizzyTimeTable + 2 * i), kDizzyTimes[i]);
    // The computer's throw escape and air recovery: rare at the lowest power levels, about one
    // frame in two at the top. Not given by the data: a chance table of the mash table's shape.
    constexpr u8 kEscapeChances[32] = {1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
                                       9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16};
    writeChanceTable(PlayersData::kThrowEscapeBitTable, kEscapeChances);
    // The quick rise: one chance in eight below the middle power level, one in four above it.
    // Not given by the data either, of the same shape.
    constexpr u8 kQuickRiseChances[32] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                          8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    writeChanceTable(PlayersData::kQuickRiseBitTable, kQuickRiseChances);
    // On the scale of the tables above, where 4 is one chance in eight, this rises from one in
    // eight to seven in eight.
    constexpr u8 kHoldChances[32] = {4,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 11, 11,
                                     12, 13, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 25, 26, 27, 28};
    writeChanceTable(PlayersData::kHoldChanceTable, kHoldChances);
    // Frames per recovered guard point by recovery row and by how far the meter is below its
    // limit. Rows 0 and 1 are the data's; every further row is one frame slower than the one before.
    constexpr u8 kRecoveryRow0[32] = {6,  6,  6,  7,  8,  8,  10, 12, 14, 16, 17, 18, 19, 20, 21, 21,
                                      22, 22, 23, 23, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30};
    constexpr u8 kRecoveryRow1[32] = {6,  6,  6,  7,  8,  9,  10, 12, 14, 16, 17, 18, 19, 20, 21, 21,
                                      22, 22, 23, 23, 24, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30};
    // Row 0 needs its own case, since the formula would give row 1 less one, 5 instead of 6 in
    // column 0. The last entry, row 15 and column 31, is 30 + 14 = 44. adjustGuardCurve keeps the
    // row number within these 16 rows.
    for (u32 row = 0; row < 16; ++row)
        for (u32 col = 0; col < 32; ++col)
            writeConvertedByte(damageTableAt(PlayersData::kGuardRecoveryCurveTable + 32 * row + col),
                               row == 0 ? kRecoveryRow0[col] : static_cast<u8>(kRecoveryRow1[col] + row - 1));
    writeKnockbackTables();
    writeSlideLists();
    // Every slot's chains: a basic attack chains into a stronger one of its stance and group;
    // no direction variants.
    for (u32 slot = 0; slot < 32; ++slot) {
        // 0x40 is the size of the 32 offset words, so each slot points just behind them and the
        // slots share a single chain block.
        writeConvertedWord(damageTableAt(PlayersData::kChainTable + 2 * slot), 0x40);
        writeConvertedWord(damageTableAt(PlayersData::kDirectionVariantTable + 2 * slot), 0x40);
    }
    for (u32 attack = 0; attack < 12; ++attack) {
        // One bit per attack, in groups of three ordered by strength. Attack 0 gets bits 1 and 2
        // (0x06), attack 1 gets bit 2 (0x04), and attack 2, the strongest of its group, gets none.
        // Attack 3 starts the next group with 0x30.
        u16 bits = 0;
        for (u32 stronger = attack % 3 + 1; stronger < 3; ++stronger)
            bits = static_cast<u16>(bits | (1u << (attack - attack % 3 + stronger)));
        writeConvertedWord(damageTableAt(PlayersData::kChainTable + 0x40 + 2 * attack), bits);
    }
    // The classes are indexes: this row picks from kGuardCrushBaseTable and the next from
    // kGuardCurveBaseTable, so they must stay below 8 and 4.
    putCharacterRowBytes(CharacterRow::crushClassRow, {1, 1, 1, 0, 0, 2, 2, 1, 4, 1, 2, 1, 1, 3, 1, 1,
                                                       4, 2, 0, 2, 2, 3, 0, 2, 2, 1, 2, 2, 0, 3, 0, 0});
    putCharacterRowBytes(CharacterRow::curveClassRow, {3, 3, 3, 3, 2, 2, 2, 3, 1, 2, 3, 3, 3, 2, 2, 3,
                                                       1, 2, 2, 2, 2, 3, 2, 2, 3, 3, 2, 3, 2, 2, 2, 2});
    putCharacterRowBytes(CharacterRow::landingStunRow,
                         {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50,
                          50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50});
}

} // namespace board

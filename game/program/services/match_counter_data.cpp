/*
 * Fills the tables that steer the match counter and registers them with ConvertedGameData.
 * Registration first claims the section with a zeroed block, then installs the builder that writes
 * the values at the header's offsets. Regular tables are computed by index and the rest are
 * literal rows; both must fit the index arithmetic in match_counters.cpp.
 */
#include "game/program/services/match_counter_data.h"

#include <array>

namespace board {
namespace {

// These 1008 zero bytes only give the section its size; the table values come from the builder.
alignas(4) constexpr u8 kMatchCounterSectionReservation[kMatchCounterDataSectionSize] = {};

void writeMatchCounterTables() {
    writeConvertedWords(kLevelStartTable, {5, 7, 7, 9, 14, 19, 23, 31});
    writeConvertedWords(kDifficultyDropTable, {24, 16, 12, 8, 6, 4, 2, 0});
    for (u32 i = 0; i < 32; ++i) {
        // Round entries are subtracted from the counter and sum to -40 over 32 rows, so an even
        // draw raises it by 1.25 on average; join entries are added and lower it by 2.25.
        const s32 round = i < 1 ? 8 : i < 3 ? 4 : i < 22 ? 0 : i < 28 ? -4 : -8;
        const s32 join = i < 4 ? 8 : i < 23 ? 0 : i < 29 ? -8 : i < 31 ? -16 : -24;
        writeConvertedWord(kRoundDriftTable + 2 * i, static_cast<u16>(round));
        writeConvertedWord(kJoinDriftTable + 2 * i, static_cast<u16>(join));
    }
    writeConvertedWords(kContinueDropTable, {24, 32, 24, 16, 48, 32, 32, 16, 48, 64, 48, 48, 48, 48, 48, 48});
    // Indexes 0-2 give stage 0, then two indexes share a stage (3 and 4 give 1, 13 and 14 give 6),
    // and 15-31 give 7.
    for (u32 i = 0; i < 32; ++i)
        writeConvertedByte(kSeriesStageTable + i, static_cast<u8>(i < 3 ? 0 : i < 15 ? (i - 1) / 2 : 7));
    writeConvertedBytes(kVersusBonusTable, {3, 4, 4, 4, 4, 4, 4, 5, 3, 4, 4, 4, 4, 4, 4, 5});

    static constexpr u8 kTargets[8][9] = {
        {5, 6, 10, 7, 8, 12, 10, 15, 16},     {7, 9, 14, 12, 15, 19, 18, 21, 22},
        {7, 9, 15, 12, 15, 20, 18, 23, 24},   {9, 11, 17, 15, 17, 23, 21, 26, 27},
        {14, 17, 23, 21, 23, 28, 26, 31, 31}, {19, 21, 25, 25, 27, 29, 31, 31, 31},
        {23, 25, 29, 29, 31, 31, 31, 31, 31}, {31, 31, 31, 31, 31, 31, 31, 31, 31},
    };
    // The ninth column fills indexes 8-15, so an index masked to 0-15 finds a target.
    for (u32 d = 0; d < 8; ++d)
        for (u32 i = 0; i < 16; ++i)
            writeConvertedWord(kLevelTargetTable + 32 * d + 2 * i, kTargets[d][i < 8 ? i : 8]);

    // (z, t) pairs by stage 0-7; rows by difficulty 0-7 and round 0-3. Difficulties 1-3 share theirs.
    using Row = std::array<u8, 16>;
    static constexpr Row kAllZero = {32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0};
    // z + t must not exceed the 32 slots of the pick buffer; the slots left over become 64. Row{}
    // is (0, 0), so difficulty 7 gives 64 in every slot.
    static constexpr Row kRows[8][4] = {
        {kAllZero, kAllZero, Row{32, 0, 32, 0, 31, 1, 32, 0, 32, 0, 30, 2, 32, 0, 29, 3},
         Row{32, 0, 32, 0, 30, 2, 32, 0, 32, 0, 29, 3, 32, 0, 28, 4}},
        {Row{32, 0, 31, 1, 23, 8, 30, 2, 28, 4, 20, 10, 25, 6, 18, 11},
         Row{31, 1, 30, 2, 21, 9, 29, 3, 27, 5, 18, 11, 25, 6, 16, 12},
         Row{31, 1, 29, 3, 20, 10, 28, 4, 26, 6, 17, 12, 25, 6, 15, 13},
         Row{31, 1, 28, 4, 18, 11, 26, 5, 24, 7, 15, 13, 25, 6, 14, 14}},
        {},
        {}, // difficulties 2 and 3: copies of 1
        {Row{30, 2, 29, 3, 22, 8, 28, 4, 27, 5, 20, 9, 25, 7, 18, 10},
         Row{28, 3, 27, 4, 20, 9, 26, 5, 25, 6, 18, 10, 23, 8, 16, 11},
         Row{26, 4, 25, 5, 18, 10, 24, 6, 23, 7, 16, 11, 21, 9, 14, 12},
         Row{24, 5, 23, 6, 16, 11, 22, 7, 21, 8, 14, 12, 19, 10, 12, 13}},
        {Row{24, 5, 23, 6, 16, 11, 14, 12, 12, 13, 10, 14, 8, 15, 6, 16},
         Row{22, 6, 21, 7, 14, 12, 12, 13, 10, 14, 8, 15, 6, 16, 4, 17},
         Row{20, 7, 19, 8, 12, 13, 10, 14, 8, 15, 6, 16, 4, 17, 2, 18},
         Row{18, 8, 17, 9, 10, 14, 8, 15, 6, 16, 4, 17, 2, 18, 0, 19}},
        {Row{0, 24, 0, 22, 0, 20, 0, 18, 0, 16, 0, 14, 0, 12, 0, 10},
         Row{0, 23, 0, 21, 0, 19, 0, 17, 0, 15, 0, 13, 0, 11, 0, 9},
         Row{0, 22, 0, 20, 0, 18, 0, 16, 0, 14, 0, 12, 0, 10, 0, 8},
         Row{0, 21, 0, 19, 0, 17, 0, 15, 0, 13, 0, 11, 0, 9, 0, 7}},
        {Row{}, Row{}, Row{}, Row{}},
    };
    for (u32 d = 0; d < 8; ++d) {
        // Rows 2 and 3 of kRows are empty, so reading them directly would make all their picks 64.
        const u32 source = (d == 2 || d == 3) ? 1 : d;
        for (u32 r = 0; r < 4; ++r)
            for (u32 i = 0; i < 16; ++i)
                writeConvertedByte(kBehaviourGroupTable + 64 * d + 16 * r + i, kRows[source][r][i]);
    }
}

} // namespace

bool registerMatchCounterData() {
    // The builder is installed only once the section has been accepted.
    return installConvertedDataBlock(kMatchCounterDataSectionOffset, kMatchCounterSectionReservation,
                                     sizeof kMatchCounterSectionReservation) &&
           installConvertedDataBuilder(&writeMatchCounterTables);
}

} // namespace board

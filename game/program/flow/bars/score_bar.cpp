/*
 * Draws the scores, the round marks and a three-piece panel that both players share, on the bar
 * object addressed through gCpu.A6. The bar is laid out from a table, waits for the round intro,
 * slides into place and then runs. Each run does player A's score work and goes on to player B
 * only if A's step allows it, because B could otherwise overwrite the shared panel. Once the round
 * is over, a second small state machine flashes new round marks before it writes their final form.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bars_local.h"
#include "game/program/services/object_pools.h"

#include <algorithm>

namespace board::scorebar {

using namespace fightbars;

namespace {

constexpr u32 kPieceCount = 44;

constexpr u16 kEmptyMark = 0x2634;
constexpr u16 kFlashMark = 0x264F;

struct Piece {
    u16 tile, attribute, x, y;
};

// The layout list: every entry as the bar starts it.
constexpr Piece kLayout[kPieceCount] = {
    {0x2637, 0x1D, 0x20, 0x10},   {0x2637, 0x3D, 0x30, 0x10},                            // A's decorations
    {0x263D, 0x1D, 0x170, 0x10},  {0x263D, 0x3D, 0x160, 0x10},                           // B's
    {0x27D0, 0x111D, 0xB0, 0x18},                                                        // centre piece
    {0x2631, 0x1D, 0x90, 0x10},   {0x2631, 0x3D, 0xC0, 0x10},                            //
    {0x20, 0x10, 0xA0, 0x10},     {0x20, 0x10, 0x98, 0x10},    {0x20, 0x10, 0x98, 0x10}, // A's rounds
    {0x20, 0x10, 0x90, 0x10},     {0x20, 0x10, 0x88, 0x10},    {0x20, 0x10, 0x88, 0x10},
    {0x20, 0x10, 0x80, 0x10},     {0x20, 0x10, 0x78, 0x10},    {0x20, 0x10, 0x78, 0x10},
    {0x20, 0x10, 0xD0, 0x10},     {0x20, 0x10, 0xC8, 0x10},    {0x20, 0x10, 0xC8, 0x10}, // B's rounds
    {0x20, 0x10, 0xE0, 0x10},     {0x20, 0x10, 0xD8, 0x10},    {0x20, 0x10, 0xD8, 0x10},
    {0x20, 0x10, 0xF0, 0x10},     {0x20, 0x10, 0xE8, 0x10},    {0x20, 0x10, 0xE8, 0x10},
    {0x20, 0x116, 0x5B, 0x10},    {0x20, 0x1D, 0x45, 0x10},    {0x20, 0x1D, 0x4D, 0x10}, // panel
    {0x20, 0x1D, 0x3B, 0x0F},     {0x20, 0x1D, 0x44, 0x0F},    {0x20, 0x1D, 0x4D, 0x0F}, // A's score
    {0x20, 0x1D, 0x56, 0x0F},     {0x20, 0x1D, 0x5F, 0x0F},    {0x20, 0x1D, 0x68, 0x0F},
    {0x20, 0x1D, 0x71, 0x0F},                                                             //
    {0x20, 0x1D, 0x100, 0x0F},    {0x20, 0x1D, 0x109, 0x0F},   {0x20, 0x1D, 0x112, 0x0F}, // B's
    {0x20, 0x1D, 0x11B, 0x0F},    {0x20, 0x1D, 0x124, 0x0F},   {0x20, 0x1D, 0x12D, 0x0F},
    {0x20, 0x1D, 0x136, 0x0F},                              //
    {0x20, 0x1D, 0xB0, 0x28},     {0x20, 0x1D, 0xC0, 0x28}, // tags
};
// Layout entry i is placed at kPieces + 8 * i, so the order of the list has to agree with the
// offsets in ScoreBarField. This check covers only the end of the block, not the order.
static_assert(ScoreBarField::kPieces + 8 * kPieceCount == 0x1A6);

struct Mark {
    u16 tile, attribute;
};
// Final marks by the low four bits of a round-result byte.
constexpr Mark kFinalMarks[16] = {
    {kEmptyMark, 0x1D}, {0x2653, 0x15}, {0x2652, 0x15}, {0x2650, 0x18}, {0x2651, 0x1D}, {0x20, 0x10},
    {0x20, 0x10},       {0x20, 0x10},   {0x2657, 0x16}, {0x2658, 0x16}, {0x2654, 0x16}, {0x2655, 0x16},
    {0x2656, 0x16},     {0x20, 0x10},   {0x20, 0x10},   {0x20, 0x10},
};
// Keeps the final mark's attribute but swaps its tile: code 0x29 has low bits 9, which gives
// kFlashMark with attribute 0x16. Codes without a flash form return their final mark.
Mark flashMark(u8 code) {
    const Mark m = kFinalMarks[code & 15];
    const u8 c = code & 15;
    if ((c >= 1 && c <= 4) || (c >= 8 && c <= 12))
        return {kFlashMark, m.attribute};
    return m;
}

struct Player {
    s32 recordWord;
    u32 scoreArea;
    u32 roundEntries;
    u16 panelX[2][3]; // streak 1, other
};
constexpr Player kPlayers[2] = {
    {WorkRamGlobals::kPairRecordA,
     ScoreBarField::kScoreA,
     ScoreBarField::kRoundEntriesA,
     {{0x63, 0x4D, 0x55}, {0x5B, 0x45, 0x4D}}},
    {WorkRamGlobals::kPairRecordB,
     ScoreBarField::kScoreB,
     ScoreBarField::kRoundEntriesB,
     {{0x128, 0x111, 0x119}, {0x120, 0x10A, 0x112}}},
};

void blankRun(BoardAddress first, u32 count) {
    for (u32 i = 0; i < count; ++i)
        setTile(first + 8 * i, kBlankTile);
}

// Each of the low seven nibbles is one digit, highest first. Zeros are blanked until the first
// other digit, so 0x0012300 shows as two blanks and 12300. The last digit always clears the flag,
// so a score of 0 still shows one 0.
void writeScore(const Player& p, BoardAddress record) {
    const BoardAddress bar = gCpu.A6;
    const u32 score = read32(record + PlayerField::kScore);
    write8(bar + ScoreBarField::kLeadingDigit, 1);
    for (u32 i = 0; i < 7; ++i) {
        const u32 digit = (score >> (4 * (6 - i))) & 15;
        if (digit != 0 || i == 6)
            write8(bar + ScoreBarField::kLeadingDigit, 0);
        const bool leading = read8(bar + ScoreBarField::kLeadingDigit) != 0;
        setTile(bar + p.scoreArea + 8 * i, leading ? kBlankTile : static_cast<u16>(0x28E8 + digit));
    }
}

// Blanks this player's score first, then fills the shared panel with a word and a number of up to
// two digits. In series mode the number is the route index plus 1; otherwise the streak replaces
// number, word and attribute together.
void showPanel(const Player& p, BoardAddress record) {
    const BoardAddress bar = gCpu.A6;
    blankRun(bar + p.scoreArea, 7);
    blankRun(bar + ScoreBarField::kPanel, 3);
    const u8 streak = read8(record + PlayerField::kStreak);
    const u16* x = p.panelX[streak == 1 ? 0 : 1];
    for (u32 i = 0; i < 3; ++i) {
        setX(bar + ScoreBarField::kPanel + 8 * i, x[i]);
        setY(bar + ScoreBarField::kPanel + 8 * i, 0x10);
    }
    u32 value = wordAt(WorkRamGlobals::kRouteIndex) + 1u;
    u16 word = 0x60E;
    u16 attribute = 0x116;
    if (byteAt(WorkRamGlobals::kSettingRecord) != 0)
        word = value == 1 ? 0x334 : value == 2 ? 0x336 : value == 3 ? 0x338 : 0x33A;
    if (byteAt(WorkRamGlobals::kSeriesMode) == 0) {
        value = streak;
        word = streak == 1 ? 0xA28 : 0xA80;
        attribute = streak == 1 ? 0x116 : 0x216;
    }
    setTile(bar + ScoreBarField::kPanel, word);
    setAttribute(bar + ScoreBarField::kPanel, attribute);
    const u32 bcd = decimalOf(value);
    // For 12 the pieces get tiles 0xAF6 and 0xAF7. A tens digit of 0 is not written, so that piece
    // keeps the blank from the start of the call.
    if (((bcd >> 4) & 15) != 0)
        setTile(bar + ScoreBarField::kPanel + 8, static_cast<u16>(0xAF5 + ((bcd >> 4) & 15)));
    setTile(bar + ScoreBarField::kPanel + 16, static_cast<u16>(0xAF5 + (bcd & 15)));
}

// One player's score work; false when it ends the frame's score work.
bool runPlayerScore(const Player& p) {
    // False means the shared panel is taken or being held, so the caller must not go on to the
    // other player. In versus outside series mode a streak shows the panel on every run; with no
    // streak the panel is blanked.
    const BoardAddress bar = gCpu.A6;
    const BoardAddress record = recordFromWord(p.recordWord);
    const u8 streak = read8(record + PlayerField::kStreak);
    const bool series = byteAt(WorkRamGlobals::kSeriesMode) != 0;
    if (!series && byteAt(WorkRamGlobals::kVersus) != 0) {
        if (streak == 0) {
            blankRun(bar + ScoreBarField::kPanel, 3);
            return true;
        }
        showPanel(p, record);
        return false;
    }
    if (byteAt(WorkRamGlobals::kScoringOff) != 0 || read8(record + PlayerField::kCpuControlled) != 0) {
        blankRun(bar + p.scoreArea, 7);
        return true;
    }
    if (!series && streak == 0) {
        writeScore(p, record);
        return true;
    }
    const u8 frame = byteAt(WorkRamGlobals::kFrameCounter);
    // Work is done only on every 64th frame: at counts 0 and 128 the panel is shown, at 64 and 192
    // the score. In between, false leaves both players' pieces as they are.
    if ((frame & 0x3F) != 0)
        return false;
    if ((frame & 0x40) != 0) {
        blankRun(bar + ScoreBarField::kPanel, 3);
        writeScore(p, record);
        return true;
    }
    showPanel(p, record);
    return false;
}

// The result byte a round entry shows, or 0 when the entry shows none.
BoardAddress resultFor(u32 player, u32 entry) {
    // With the other player's kDamageBoostMode set, only entry 0 shows a result, and it is the
    // last one counted: for two rounds to win, that is result byte 1. The test for a count of 0
    // avoids reading the byte before the results.
    const BoardAddress record = recordFromWord(kPlayers[player].recordWord);
    const BoardAddress other = recordFromWord(kPlayers[player ^ 1].recordWord);
    // At most the three entries the bar has.
    const u32 count = std::min<u32>(byteAt(WorkRamGlobals::kRoundsToWin), 3);
    if (read8(other + PlayerField::kDamageBoostMode) != 0) {
        if (entry != 0 || count == 0)
            return 0;
        return record + PlayerField::kRoundResults + count - 1;
    }
    return entry < count ? record + PlayerField::kRoundResults + entry : 0;
}

// Each entry is three pieces, 24 bytes: the mark, then one piece for bit 0x40 and one for bit
// 0x20. Code 0x48 gives tile 0x2657, then 0x2636, then a blank.
void writeFinalMarks() {
    const BoardAddress bar = gCpu.A6;
    for (u32 player = 0; player < 2; ++player)
        for (u32 entry = 0; entry < 3; ++entry) {
            const BoardAddress result = resultFor(player, entry);
            if (result == 0)
                continue;
            const u8 code = read8(result);
            const BoardAddress at = bar + kPlayers[player].roundEntries + 24 * entry;
            const Mark m = kFinalMarks[code & 15];
            setTile(at, m.tile);
            setAttribute(at, m.attribute);
            setTile(at + 8, (code & 0x40) != 0 ? 0x2636 : kBlankTile);
            setAttribute(at + 8, m.attribute);
            setTile(at + 16, (code & 0x20) != 0 ? 0x2635 : kBlankTile);
            setAttribute(at + 16, m.attribute);
        }
}

void watchMarks() {
    const BoardAddress bar = gCpu.A6;
    write8(bar + ScoreBarField::kMarksChanged, 0);
    for (u32 player = 0; player < 2; ++player)
        for (u32 entry = 0; entry < 3; ++entry) {
            const BoardAddress result = resultFor(player, entry);
            const BoardAddress at = bar + kPlayers[player].roundEntries + 24 * entry;
            // Only an entry that still shows the empty mark can flash, so results already drawn at
            // set-up are passed over. The null test has to come first because the last one reads
            // the result.
            if (result == 0 || read16(at) != kEmptyMark || (read8(result) & 15) == 0)
                continue;
            const Mark m = flashMark(read8(result));
            setTile(at, m.tile);
            setAttribute(at, m.attribute);
            write8(bar + ScoreBarField::kMarksChanged,
                   static_cast<u8>(read8(bar + ScoreBarField::kMarksChanged) + 1));
        }
    if (read8(bar + ScoreBarField::kMarksChanged) != 0)
        write8(bar + ScoreBarField::kMarkState, 2);
}

// Two rows of this routine keep the flash up for two runs. State 6 then writes the final marks on
// every run, until scoreSetUp puts the state back to 0.
void holdFlash() {
    write8(gCpu.A6 + ScoreBarField::kMarkState,
           static_cast<u8>(read8(gCpu.A6 + ScoreBarField::kMarkState) + 2));
}

constexpr Routine kMarkRows[] = {&watchMarks, &holdFlash, &holdFlash, &writeFinalMarks};
constexpr RoutineTable kMarkTable{kMarkRows};

void scoreRunning() {
    write8(gCpu.A6 + ObjectHeader::kOnScreen, 1);
    if (runPlayerScore(kPlayers[0]))
        runPlayerScore(kPlayers[1]);
    if (byteAt(WorkRamGlobals::kRoundOver) != 0)
        kMarkTable.jump(read8(gCpu.A6 + ScoreBarField::kMarkState));
}

void placeScorePieces() {
    const BoardAddress bar = gCpu.A6;
    for (u32 i = 0; i < kPieceCount; ++i) {
        const Piece& p = kLayout[i];
        setPiece(bar + ScoreBarField::kPieces + 8 * i, p.tile, p.attribute, p.x, p.y);
    }
    const bool single = wordAt(WorkRamGlobals::kFightState) == 0;
    const BoardAddress a = leftRecord();
    const BoardAddress b = rightRecord();
    // Both tags were just placed from the layout as blanks; they get a tile only in fight state 0
    // and for a player whose gauge is not locked.
    setPiece(bar + ScoreBarField::kTagA,
             single && read8(a + PlayerField::kGaugeLock) == 0 ? 0x2940 : kBlankTile, 0x1D, 0xB0, 0x28);
    setPiece(bar + ScoreBarField::kTagB,
             single && read8(b + PlayerField::kGaugeLock) == 0 ? 0x2941 : kBlankTile, 0x1D, 0xC0, 0x28);
}

// The final marks must come after placeScorePieces, which resets the round entries to the layout's
// tiles.
void scoreSetUp() {
    const BoardAddress bar = gCpu.A6;
    setUpRoundBar(bar, 0x130, 2, ScoreBarField::kFrame, 0x26, 0x2B);
    write8(bar + ScoreBarField::kMarksChanged, 0);
    write8(bar + ScoreBarField::kMarkState, 0);
    placeScorePieces();
    blankRun(bar + ScoreBarField::kScoreA, 7);
    blankRun(bar + ScoreBarField::kScoreB, 7);
    blankRun(bar + ScoreBarField::kPanel, 3);
    writeFinalMarks();
}

void scoreWait() {
    waitForRoundIntro();
}

void scoreSlide() {
    const BoardAddress bar = gCpu.A6;
    const u16 y = static_cast<u16>(read16(bar + ObjectHeader::kY) - 2);
    write16(bar + ObjectHeader::kY, y);
    // Reached after 24 steps of 2 from 0x130. Clearing the sub-state makes a return to routine 0
    // start again at scoreSetUp.
    if (y == 0x100) {
        write8(bar + ObjectHeader::kRoutine, 2);
        write8(bar + FightBarField::kSubState, 0);
    }
}

constexpr Routine kAppearRows[] = {&scoreSetUp, &scoreWait, &scoreSlide};
constexpr RoutineTable kAppearTable{kAppearRows};

void scoreAppear() {
    kAppearTable.jump(read8(gCpu.A6 + FightBarField::kSubState));
}

void scoreRebuild() {
    placeScorePieces();
    write8(gCpu.A6 + ObjectHeader::kRoutine, 2);
}

constexpr Routine kStateRows[] = {&scoreAppear, &scoreRunning, &scoreRebuild, &releaseLargeObject};
constexpr RoutineTable kStateTable{kStateRows};

} // namespace
} // namespace board::scorebar

namespace board {

void runScoreBar() {
    dispatchLargeObjectState(scorebar::kStateTable);
}

} // namespace board

/*
 * Prepares the shared work RAM and the four player records from which a game, a match and a round
 * start. startGame or startDemoMatch fills records 0 and 1, the two sides; records 2 and 3 serve
 * as extra computer opponents. The route functions pick an opponent by a mask of beaten character
 * slots and hand it to chooseStage, whose stage choice setUpMatch then picks up. setUpMatch
 * settles the match kind first, then the record layout, then the styles, and setUpRound resets
 * what a single round changes. Many functions take their arguments in gCpu registers, which the
 * caller must load just before the call.
 */
#include "game/program/flow/play/match_setup.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/setting_switches.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"
#include "game/program/flow/play/round_sequence.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/tasks/main_game_task.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace gameflow;

namespace {

u8 recordByte(BoardAddress record, u32 field) {
    return read8(record + field);
}
// The value is cut to its low byte, so callers may pass wider results such as toWin - 1.
void setRecordByte(BoardAddress record, u32 field, u32 value) {
    write8(record + field, static_cast<u8>(value));
}
// The link is stored as a 16-bit word made from the board address, not as the full address.
void setOpponent(BoardAddress record, BoardAddress opponent) {
    write16(record + PlayerField::kOpponent, wordFromAddress(opponent));
}
// nextRandom leaves its result in D0, so each call here overwrites that register. Draw random
// bytes before loading D0 as an argument for another function.
u8 nextRandomByte() {
    nextRandom();
    return lowByte(gCpu.D0);
}
bool teamMode() {
    return byteAt(WorkRamGlobals::kTeamMode) != 0;
}
// Two records look the same when both the character slot and the gauge level match. The same
// character at another gauge level counts as different and needs no alternate colour.
bool sameLook(BoardAddress a, BoardAddress b) {
    return recordByte(a, PlayerField::kCharacterSlot) == recordByte(b, PlayerField::kCharacterSlot) &&
           recordByte(a, PlayerField::kGaugeLevel) == recordByte(b, PlayerField::kGaugeLevel);
}
// Meant for records 0 and 1: any address other than record 0, including records 2 and 3, yields
// record 0.
BoardAddress otherOf(BoardAddress record) {
    return record == recordAt(0) ? recordAt(1) : recordAt(0);
}
// Puts the fixed pair of characters into the two extra computer records, both at gauge level 0. It
// must run before setStyles, which derives the style from these two fields.
void setSlotsThirtyAndThirtyOne() {
    setRecordByte(recordAt(2), PlayerField::kCharacterSlot, 30);
    setRecordByte(recordAt(3), PlayerField::kCharacterSlot, 31);
    setRecordByte(recordAt(2), PlayerField::kGaugeLevel, 0);
    setRecordByte(recordAt(3), PlayerField::kGaugeLevel, 0);
}
// Writes both words because setUpMatch has already copied kNextStage to kStageNumber by the time
// chooseMatchKind overrides the stage. Changing one alone would leave them disagreeing.
void setStageWords(u32 stage) {
    setWordAt(WorkRamGlobals::kStageNumber, stage);
    setWordAt(WorkRamGlobals::kNextStage, stage);
}
// Tests one character slot in a 32-bit set. The slot wraps at 32, which keeps the shift in range:
// slot 33 tests bit 1.
bool bitOf(u32 mask, u32 slot) {
    return ((mask >> (slot & 31)) & 1) != 0;
}

} // namespace

// Side 0 wins when both bits are set, and record 1 is the answer when neither is. Callers that
// care about two human sides therefore compare kHumanSides with 3 themselves.
u32 humanRecordAddress() {
    return (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0 ? recordAt(0) : recordAt(1);
}

// Sets up everything that lasts for the whole game: settings, random route rows and both side
// records. Each record is first made a computer player, and the sides in play are then turned into
// human ones.
void startGame() {
    setWordAt(WorkRamGlobals::kTopMode, wordAt(WorkRamGlobals::kTopMode) + 2);
    completeObjectReset();
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    // Team mode has to be cleared here, ahead of the record loop, because
    // initPlayerRecordAtGameStart can switch it on again.
    clearBytesAt({WorkRamGlobals::kEntryLock2, WorkRamGlobals::kChallengerInterrupt, WorkRamGlobals::kHold,
                  WorkRamGlobals::kHumanSides, WorkRamGlobals::kByteAD, WorkRamGlobals::kBattleFrameCounter,
                  WorkRamGlobals::kSpeedControl, WorkRamGlobals::kContinueState, WorkRamGlobals::kByteBA,
                  WorkRamGlobals::kEntryBlocked, WorkRamGlobals::kByte147, WorkRamGlobals::kTeamMode,
                  WorkRamGlobals::kSeriesMode, WorkRamGlobals::kByteNeg611C});
    setLongAt(WorkRamGlobals::kLongB0, 0);
    setByteAt(WorkRamGlobals::kHumanSideIndex, 0xFF);
    // Keeps a copy of which sides were in play at the start, for chooseFirstOpponent and
    // setUpTeamRoute to consult later.
    setByteAt(WorkRamGlobals::kSidesAtStart, byteAt(WorkRamGlobals::kSidesInPlay));
    setByteAt(WorkRamGlobals::kByteNeg3E5C, 0xFF);
    setByteAt(WorkRamGlobals::kByteNeg3E86, 0);
    setWordAt(WorkRamGlobals::kWordNeg71C6, 0);
    // The slots are saved now because the second loop below overwrites them with the side number
    // for each side in play.
    setByteAt(WorkRamGlobals::kStartCharacters, recordByte(recordAt(0), PlayerField::kCharacterSlot));
    setByteAt(WorkRamGlobals::kStartCharacters + 1, recordByte(recordAt(1), PlayerField::kCharacterSlot));
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
    setByteAt(WorkRamGlobals::kDifficulty, byteAt(WorkRamGlobals::kDifficultySetting));
    // The setting counts from zero, so a setting of 1 means two wins are needed.
    setByteAt(WorkRamGlobals::kRoundsToWin, byteAt(WorkRamGlobals::kOptionEnable1) + 1);
    setByteAt(WorkRamGlobals::kContinueEnabled, byteAt(WorkRamGlobals::kCoinShootType));
    setWordAt(WorkRamGlobals::kFinalRoute, 9);
    // Each row offset is a random row times the row length. A random byte of 0x27 gives row 7 and
    // offset 70; the largest is 15 * 10 = 150, the same limit buildRoute clamps to.
    setByteAt(WorkRamGlobals::kRandomRouteRow, (nextRandomByte() & 15) * 10);
    setByteAt(WorkRamGlobals::kRandomLevelRow, (nextRandomByte() & 15) * 10);
    // One of four rows, 28 bytes apart, so the offset is 0, 28, 56 or 84. buildRoute clamps to the
    // same 84.
    setByteAt(WorkRamGlobals::kSeriesLevelRow, (nextRandomByte() & 3) * 28);
    // All four registers are loaded afresh on each pass, since they are the arguments: A6 the
    // record, D0 the side, D1 the fill value and D2 the input word.
    for (u32 s = 0; s < 2; ++s) {
        gCpu.A6 = recordAt(s);
        gCpu.D0 = s;
        gCpu.D1 = 0;
        gCpu.D2 = wordAt(s == 0 ? 0x58 : 0x5C);
        initPlayerRecordAtGameStart();
    }
    // Must follow the first loop, which marks both records as computer players; this one clears
    // that mark for sides in play. With kSidesInPlay at 2, side 0 stays a computer player and side
    // 1 becomes human.
    for (u32 s = 0; s < 2; ++s) {
        if ((byteAt(WorkRamGlobals::kSidesInPlay) & (1u << s)) == 0)
            continue;
        const BoardAddress record = recordAt(s);
        setRecordByte(record, PlayerField::kCharacterSlot, s);
        setRecordByte(record, PlayerField::kChosenSlot, s);
        setRecordByte(record, PlayerField::kEntryStatus, 2);
        setRecordByte(record, PlayerField::kEntryMode, 6);
        setRecordByte(record, PlayerField::kCpuControlled, 0);
        setRecordByte(record, PlayerField::kEntryMessage, 0);
        setWordAt(WorkRamGlobals::kWord1FC, wordAt(WorkRamGlobals::kWord1FC) + 1);
        if ((byteAt(WorkRamGlobals::kSystemNewest) & (1u << s)) != 0)
            addToByte(wramAddress(WorkRamGlobals::kByteNeg6153), 1);
    }
    // The setting is capped at 5, so a larger value reads the sixth table entry instead of running
    // past it.
    setByteAt(WorkRamGlobals::kSpeedIndex,
              read8(gameFlowData(kGameSpeedTableOffset) +
                    std::min<u32>(byteAt(WorkRamGlobals::kGameSpeedSetting), 5)));
    // Tested after the record loop because that is where team mode may have been chosen. It
    // shortens the route, so the last index becomes 5 in place of the 9 stored above.
    if (teamMode()) {
        setByteAt(WorkRamGlobals::kByte147, 0);
        setByteAt(WorkRamGlobals::kSeriesMode, 0);
        setWordAt(WorkRamGlobals::kFinalRoute, 5);
    }
    clearRankingFlags();
    initMatchCounters();
    clearVideoMemory();
}

// Takes the record in A6, the side in D0, the fill value in D1 and the input word in D2. The
// record starts as an active computer player; the join steps at the end are for sides in play
// outside the attract flow.
void initPlayerRecordAtGameStart() {
    const BoardAddress record = gCpu.A6;
    const u32 side = lowByte(gCpu.D0);
    const u16 input = lowWord(gCpu.D2);
    setRecordByte(record, PlayerField::kActive, 1);
    setRecordByte(record, PlayerField::kObjectType, side);
    setRecordByte(record, PlayerField::kSideIndex, side);
    setRecordByte(record, PlayerField::kOtherMessage, kEntryJoinIn);
    setRecordByte(record, PlayerField::kCpuControlled, 1);
    for (u32 f :
         {PlayerField::kAlternateColour, PlayerField::kStreak,         PlayerField::kRankedStreak,
          PlayerField::kLoserFlag,       PlayerField::kStory,          PlayerField::kByte146,
          PlayerField::kByte147,         PlayerField::kByte148,        PlayerField::kContinues,
          PlayerField::kGaugeLevel,      PlayerField::kChosenLevel,    PlayerField::kMatchEnd,
          PlayerField::kByte15D,         PlayerField::kHandicapOption, PlayerField::kDamageBoostOption,
          PlayerField::kGaugeLockOption, PlayerField::kSeriesRequest,  PlayerField::kStrongestCpu,
          PlayerField::kLargeKnockOut,   PlayerField::kRandomSelection})
        setRecordByte(record, f, lowByte(gCpu.D1));
    // This long holds one bit per character slot, so a fill value of 0 forgets every beaten
    // opponent.
    write32(record + PlayerField::kBeaten, lowByte(gCpu.D1));
    write16(record + PlayerField::kPresetVitality, 144);
    write16(record + PlayerField::kRawInput, input);
    // startDemoMatch clears kSidesInPlay before calling, so its records leave here and can neither
    // choose team mode nor run the join steps.
    if (byteAt(WorkRamGlobals::kAttractFlag) != 0 ||
        (byteAt(WorkRamGlobals::kSidesInPlay) & (1u << (side & 7))) == 0)
        return;
    // The comparison is exact over the kAttackButtons mask: a further button from that mask held
    // along with 0x7000 makes it fail. Either side can turn team mode on, and this function does
    // not turn it off.
    if ((input & kAttackButtons) == 0x7000 && byteAt(WorkRamGlobals::kStartOptionLevel) == 4)
        setByteAt(WorkRamGlobals::kTeamMode, 1);
    initPlayerRecordOnJoin();
}

// Starts a match with no human side. Both records keep the computer mark from
// initPlayerRecordAtGameStart, and the one-against-one layout is applied directly, without
// chooseMatchKind.
void startDemoMatch() {
    clearBytesAt({WorkRamGlobals::kChallengerInterrupt,
                  WorkRamGlobals::kHold,
                  WorkRamGlobals::kHumanSides,
                  WorkRamGlobals::kByteAD,
                  WorkRamGlobals::kBattleFrameCounter,
                  WorkRamGlobals::kContinueState,
                  WorkRamGlobals::kByteBA,
                  WorkRamGlobals::kJoinDuringSelect,
                  WorkRamGlobals::kEntryBlocked,
                  WorkRamGlobals::kEntryLock2,
                  WorkRamGlobals::kSidesInPlay,
                  WorkRamGlobals::kSidesAtStart,
                  WorkRamGlobals::kSpeedControl,
                  WorkRamGlobals::kSpeedIndex,
                  WorkRamGlobals::kMatchDecided,
                  WorkRamGlobals::kRoundOver,
                  WorkRamGlobals::kTimeOver,
                  WorkRamGlobals::kPlayersDoneMask,
                  WorkRamGlobals::kFightStepOff,
                  WorkRamGlobals::kEffectStopFlag,
                  WorkRamGlobals::kRoundFlowPhase,
                  WorkRamGlobals::kLayerOverride,
                  WorkRamGlobals::kKnockOutEffectSpawned,
                  WorkRamGlobals::kSlowMotionSteps,
                  WorkRamGlobals::kSlowMotionDelay,
                  WorkRamGlobals::kSlowMotionPeriod,
                  WorkRamGlobals::kVersus,
                  WorkRamGlobals::kShakeCounter,
                  WorkRamGlobals::kSharedEffectCount,
                  WorkRamGlobals::kActionFreeze,
                  WorkRamGlobals::kFlashRunning,
                  WorkRamGlobals::kFinalRound,
                  WorkRamGlobals::kStoryStart,
                  WorkRamGlobals::kSpecialMatch,
                  WorkRamGlobals::kByte140,
                  WorkRamGlobals::kStoryNumber,
                  WorkRamGlobals::kMatchKind,
                  WorkRamGlobals::kSeriesMode});
    // Has to come after the clearing list above, which also contains kEntryLock2 and would wipe
    // this value.
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kHumanSideIndex, 0xFF);
    setByteAt(WorkRamGlobals::kContinueEnabled, byteAt(WorkRamGlobals::kCoinShootType));
    setWordAt(WorkRamGlobals::kFinalRoute, 9);
    setWordAt(WorkRamGlobals::kRouteIndex, 8);
    for (u32 s = 0; s < 2; ++s) {
        gCpu.A6 = recordAt(s);
        gCpu.D0 = s;
        gCpu.D1 = 0;
        gCpu.D2 = 0;
        initPlayerRecordAtGameStart();
    }
    gCpu.D0 = 0;
    // Must run before setUpOneAgainstOne: it sets kByte159 and kByte124 to 1 in all four records,
    // and the layout then clears them again in records 2 and 3.
    resetMatchRecords();
    setUpOneAgainstOne();
    refreshLevels();
}

// Builds a match from the characters and the next stage chosen beforehand. The order matters:
// reset the records, read the mode, choose the match kind, lay out the records, then derive styles
// and levels from the final characters.
void setUpMatch() {
    applySettingSwitches();
    // State words advance in steps of two. The range cleared next begins at the round state, so
    // setUpRound later counts up from zero.
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kFightInactive, 0xFF);
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    clearBytesAt({WorkRamGlobals::kSpeedControl,
                  WorkRamGlobals::kContinueState,
                  WorkRamGlobals::kMatchDecided,
                  WorkRamGlobals::kRoundOver,
                  WorkRamGlobals::kTimeOver,
                  WorkRamGlobals::kPlayersDoneMask,
                  WorkRamGlobals::kEffectStopFlag,
                  WorkRamGlobals::kRoundFlowPhase,
                  WorkRamGlobals::kLayerOverride,
                  WorkRamGlobals::kKnockOutEffectSpawned,
                  WorkRamGlobals::kSlowMotionSteps,
                  WorkRamGlobals::kSlowMotionDelay,
                  WorkRamGlobals::kSlowMotionPeriod,
                  WorkRamGlobals::kScreenSkip,
                  WorkRamGlobals::kFinalRound,
                  WorkRamGlobals::kActionFreeze,
                  WorkRamGlobals::kFlashRunning,
                  WorkRamGlobals::kSpecialMatch,
                  WorkRamGlobals::kByte140,
                  WorkRamGlobals::kStoryNumber,
                  WorkRamGlobals::kVersus,
                  WorkRamGlobals::kMatchKind,
                  WorkRamGlobals::kSeriesMode,
                  WorkRamGlobals::kShakeCounter,
                  WorkRamGlobals::kSharedEffectCount,
                  WorkRamGlobals::kScoringOff,
                  WorkRamGlobals::kStoryStart,
                  WorkRamGlobals::kEndingVariant});
    setWordAt(WorkRamGlobals::kRoundNumber, 0);
    // While a screen is busy the palette bases stay as they are, but the fight palette base below
    // is set in either case.
    if (byteAt(WorkRamGlobals::kScreenBusy) == 0)
        setPaletteBases(kPaletteRamOffset, true);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
    setByteAt(WorkRamGlobals::kRoundsToWin, byteAt(WorkRamGlobals::kOptionEnable1) + 1);
    setByteAt(WorkRamGlobals::kContinueEnabled, byteAt(WorkRamGlobals::kCoinShootType));
    // Takes over the stage left by chooseStage. This must precede chooseMatchKind, which replaces
    // both stage words for some special matches.
    setWordAt(WorkRamGlobals::kStageNumber, wordAt(WorkRamGlobals::kNextStage));
    setWordAt(WorkRamGlobals::kFinalRoute, 9);
    setByteAt(WorkRamGlobals::kRoundTimer, 99);
    // The setting is capped at 3, so four table entries can be reached.
    setByteAt(WorkRamGlobals::kTimerTick, read8(gameFlowData(kTimerTickTableOffset) +
                                                std::min<u32>(byteAt(WorkRamGlobals::kTimerSetting), 3)));
    gCpu.D0 = 0;
    resetMatchRecords();
    if (!teamMode()) {
        // Two human sides get their own rounds setting. The score keeps just its low byte, so
        // 0x00123405 becomes 0x00000005.
        if (byteAt(WorkRamGlobals::kHumanSides) == 3) {
            setByteAt(WorkRamGlobals::kRoundsToWin, byteAt(WorkRamGlobals::kOptionEnable2) + 1);
            for (u32 n = 0; n < 2; ++n)
                write32(recordAt(n) + PlayerField::kScore, read32(recordAt(n) + PlayerField::kScore) & 0xFF);
            setByteAt(WorkRamGlobals::kVersus, 0xFF);
            setByteAt(WorkRamGlobals::kPerfectCount, 0);
        } else if (recordByte(humanRecordAddress(), PlayerField::kSeriesRequest) != 0) {
            setByteAt(WorkRamGlobals::kSeriesMode, 0xFF);
            setByteAt(WorkRamGlobals::kPerfectCount, 0);
            setByteAt(WorkRamGlobals::kContinueEnabled, 0);
            setByteAt(WorkRamGlobals::kRoundsToWin, 1);
            setWordAt(WorkRamGlobals::kFinalRoute, 26);
        }
    }
    // chooseMatchKind expects the human record in A6 and the other side in A1. It also reads
    // kSeriesMode, so the block above has to come first.
    gCpu.A6 = humanRecordAddress();
    gCpu.A1 = otherOf(gCpu.A6);
    chooseMatchKind();
    setByteAt(WorkRamGlobals::kGaugeModePairOrder, byteAt(WorkRamGlobals::kHumanSides));
    if (byteAt(WorkRamGlobals::kHumanSides) == 3)
        setByteAt(WorkRamGlobals::kScoringOff, 1);
    // Kinds 2 and 14 use the pair in records 2 and 3. Kind 6 belongs to team mode, and
    // setUpOneAgainstTwo passes it on to setUpTeam.
    const u8 kind = byteAt(WorkRamGlobals::kMatchKind);
    if (kind == 2 || kind == 6 || kind == 14)
        setUpOneAgainstTwo();
    else
        setUpOneAgainstOne();
    // Comes after chooseMatchKind, which may have changed character slots and gauge levels; styles
    // computed earlier would belong to the wrong characters.
    setStyles();
    refreshLevels();
    fullObjectReset();
}

// Clears the per-match results in all four records, whichever of them will fight. Scores, beaten
// bits and options are left alone because they outlast a match.
void resetMatchRecords() {
    for (u32 n = 0; n < 4; ++n) {
        const BoardAddress record = recordAt(n);
        setRecordByte(record, PlayerField::kExclusiveRun, 0);
        setRecordByte(record, PlayerField::kWins, 0);
        write16(record + PlayerField::kEventCode, 0);
        // One long write clears the four result bytes that setRoundWinCount later fills one at a
        // time.
        write32(record + PlayerField::kRoundResults, 0);
        write16(record + PlayerField::kGauge, 0);
        setRecordByte(record, PlayerField::kByte15D, 0);
        setRecordByte(record, PlayerField::kByte159, 1);
        setRecordByte(record, PlayerField::kByte124, 1);
        // In team mode record 2 is the sole opponent, so the flag below is considered for that
        // record alone. Otherwise each of the four is tested, and it needs a computer player in
        // slot 10 without the large knock-out option.
        const bool qualifies = !teamMode() || n == 2;
        if (qualifies && recordByte(record, PlayerField::kCpuControlled) != 0 &&
            recordByte(record, PlayerField::kCharacterSlot) == 10 &&
            recordByte(record, PlayerField::kLargeKnockOut) == 0)
            setRecordByte(record, PlayerField::kByte15D, 1);
    }
}

// Lays out records 0 and 1 facing each other and takes records 2 and 3 out of the fight. Fight
// state 0 identifies this layout, and takeNextRouteEntry tests for it.
void setUpOneAgainstOne() {
    setWordAt(WorkRamGlobals::kFightState, 0);
    wipeExtraPlayerRecords();
    setRecordByte(recordAt(0), PlayerField::kActive, 1);
    setRecordByte(recordAt(1), PlayerField::kActive, 1);
    for (u32 n = 2; n < 4; ++n) {
        setRecordByte(recordAt(n), PlayerField::kActive, 0);
        setRecordByte(recordAt(n), PlayerField::kByte159, 0);
        setRecordByte(recordAt(n), PlayerField::kByte124, 0);
    }
    setOpponent(recordAt(0), recordAt(1));
    setOpponent(recordAt(1), recordAt(0));
    setWordAt(WorkRamGlobals::kPairRecordA, wordFromAddress(recordAt(0)));
    setWordAt(WorkRamGlobals::kPairRecordB, wordFromAddress(recordAt(1)));
    // Human records keep the colour they have; computer ones give way. If two computer players
    // look alike and both start at 0, record 0 switches to 1, and record 1 then finds a differing
    // colour and stays at 0.
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress record = recordAt(n), other = recordAt(1 - n);
        if (recordByte(record, PlayerField::kCpuControlled) == 0)
            continue;
        setRecordByte(record, PlayerField::kAlternateColour, 0);
        if (sameLook(record, other) && recordByte(other, PlayerField::kAlternateColour) == 0)
            setRecordByte(record, PlayerField::kAlternateColour, 1);
    }
}

void setUpOneAgainstTwo() {
    if (teamMode())
        return setUpTeam();
    // The human side's record fights records 2 and 3; the other side's record stands aside.
    const u32 side = (byteAt(WorkRamGlobals::kHumanSides) & 2) != 0 ? 1 : 0;
    // The fight state tells which side the human is on: 2 for side 0 and 4 for side 1.
    const BoardAddress human = recordAt(side);
    const BoardAddress aside = recordAt(1 - side);
    setWordAt(WorkRamGlobals::kFightState, side != 0 ? 4 : 2);
    setRecordByte(recordAt(0), PlayerField::kActive, side != 0 ? 0 : 1);
    setRecordByte(recordAt(1), PlayerField::kActive, side != 0 ? 1 : 0);
    // The human keeps the word of its own side. On side 0, word 0x156 gets the human and 0x158
    // gets record 2; on side 1 they trade places.
    setWordAt(side != 0 ? 0x158 : 0x156, wordFromAddress(human));
    setWordAt(side != 0 ? 0x156 : 0x158, wordFromAddress(recordAt(2)));
    setRecordByte(aside, PlayerField::kPlayerSide, 0);
    setRecordByte(aside, PlayerField::kByte24, 0);
    // Both computer records aim at the human, but a record has room for one opponent, so the human
    // starts out facing record 2.
    setOpponent(recordAt(2), human);
    setOpponent(recordAt(3), human);
    setOpponent(human, recordAt(2));
    setRecordByte(recordAt(2), PlayerField::kSideIndex, 2);
    setRecordByte(recordAt(3), PlayerField::kSideIndex, 3);
    // The side indexes are set above because initComputerRecord does not touch them. It takes the
    // record in A1 and its opponent in A0.
    for (u32 n = 2; n < 4; ++n) {
        gCpu.A1 = recordAt(n);
        gCpu.A0 = human;
        initComputerRecord();
    }
}

// Turns the record in A1 into an active computer player that is not yet on screen. The alternate
// colour is chosen against the opponent in A0 alone, so records 2 and 3 are not compared with each
// other.
void initComputerRecord() {
    const BoardAddress record = gCpu.A1, opponent = gCpu.A0;
    setRecordByte(record, PlayerField::kActive, 1);
    setRecordByte(record, PlayerField::kOnScreen, 0);
    setRecordByte(record, PlayerField::kObjectType, 0);
    setRecordByte(record, PlayerField::kCpuControlled, 1);
    setRecordByte(record, PlayerField::kAlternateColour, 0);
    if (sameLook(record, opponent) && recordByte(opponent, PlayerField::kAlternateColour) == 0)
        setRecordByte(record, PlayerField::kAlternateColour, 1);
}

// Lays out records 0 and 1 as partners against the computer in record 2. Both partners have record
// 2 as opponent, while record 2 begins facing record 0.
void setUpTeam() {
    setWordAt(WorkRamGlobals::kFightState, 6);
    setWordAt(WorkRamGlobals::kFinalRoute, 5);
    setRecordByte(recordAt(0), PlayerField::kActive, 1);
    setRecordByte(recordAt(1), PlayerField::kActive, 1);
    for (u32 n = 0; n < 4; ++n) {
        setRecordByte(recordAt(n), PlayerField::kPlayerSide, 0);
        setRecordByte(recordAt(n), PlayerField::kByte24, 0);
    }
    write32(recordAt(3), 0);
    setOpponent(recordAt(2), recordAt(0));
    setOpponent(recordAt(0), recordAt(2));
    setOpponent(recordAt(1), recordAt(2));
    // True when side 1 is human and side 0 is not. Record 1 then leads the pair; in the other
    // cases record 0 does.
    const bool humanOnSide1 =
        (byteAt(WorkRamGlobals::kHumanSides) & 2) != 0 && (byteAt(WorkRamGlobals::kHumanSides) & 1) == 0;
    setWordAt(WorkRamGlobals::kPairRecordA, wordFromAddress(recordAt(humanOnSide1 ? 1 : 0)));
    setWordAt(WorkRamGlobals::kPairRecordB, wordFromAddress(recordAt(2)));
    const BoardAddress cpu = recordAt(2);
    setRecordByte(cpu, PlayerField::kOnScreen, 0);
    setRecordByte(cpu, PlayerField::kObjectType, 0);
    setRecordByte(cpu, PlayerField::kSideIndex, 2);
    setRecordByte(cpu, PlayerField::kActive, 1);
    setRecordByte(cpu, PlayerField::kCpuControlled, 1);
    setRecordByte(cpu, PlayerField::kAlternateColour, 0);
    // Matching either partner in its ordinary colour is enough to give the computer the alternate
    // one.
    for (u32 n = 0; n < 2; ++n)
        if (sameLook(cpu, recordAt(n)) && recordByte(recordAt(n), PlayerField::kAlternateColour) == 0)
            setRecordByte(cpu, PlayerField::kAlternateColour, 1);
}

// Takes the human record in A6 and the other side in A1. It stores the match kind, the
// special-match byte and the story-start byte, and for some kinds also replaces the opponent and
// the stage. setUpMatch has cleared all three bytes, so a branch may leave one unwritten.
void chooseMatchKind() {
    const BoardAddress human = gCpu.A6, other = gCpu.A1;
    const u8 slot = recordByte(human, PlayerField::kCharacterSlot);
    const u8 story = recordByte(human, PlayerField::kStory);
    auto setKind = [](u32 kind, u32 special, u32 storyStart) {
        setByteAt(WorkRamGlobals::kMatchKind, kind);
        setByteAt(WorkRamGlobals::kSpecialMatch, special);
        setByteAt(WorkRamGlobals::kStoryStart, storyStart);
    };
    if (byteAt(WorkRamGlobals::kHumanSides) == 3)
        return setKind(0, 0, 0);
    // In a series, meeting slot 30 turns the match into the fight against the pair in records 2
    // and 3, on stage 0x2A. Other series opponents are ordinary matches.
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0) {
        if (recordByte(other, PlayerField::kCharacterSlot) == 30) {
            setSlotsThirtyAndThirtyOne();
            setStageWords(0x2A);
            return setKind(14, 0, 0);
        }
        return setKind(0, 0, 0);
    }
    if (teamMode()) {
        setByteAt(WorkRamGlobals::kMatchKind, 6);
        setByteAt(WorkRamGlobals::kSpecialMatch, 0);
        return;
    }
    const u16 route = wordAt(WorkRamGlobals::kRouteIndex);
    // Route indexes 4 and 8 are the two special matches on the way. A set story bit, 0x02 for the
    // first and 0x08 for the second, suppresses the story start.
    if (route == 4 || route == 8) {
        const bool first = route == 4;
        setKind(first ? 8 : 10, 1, (story & (first ? 0x02 : 0x08)) != 0 ? 0 : 0xFF);
        // The mask lists the slots whose special byte becomes 0xFF. Both masks end in binary 1011,
        // so slots 0, 1 and 3 get 0xFF while slot 2 keeps the 1.
        if (bitOf(first ? 0xE76BFFFB : 0x3F4AFB9B, slot))
            setByteAt(WorkRamGlobals::kSpecialMatch, 0xFF);
        return;
    }
    if (route != 9)
        return setKind(0, 0, 0);
    setByteAt(WorkRamGlobals::kMatchKind, 12);
    setByteAt(WorkRamGlobals::kSpecialMatch, 0);
    // The table gives each character a personal last opponent. An entry with its top bit set means
    // there is none, and one already beaten counts the same; such a match keeps kind 12.
    const u8 finalOpponent = read8(gameFlowData(kFinalOpponentTableOffset) + (slot & 31));
    if (static_cast<s8>(finalOpponent) < 0 || bitOf(read32(human + PlayerField::kBeaten), finalOpponent)) {
        if ((story & 0x40) == 0)
            setByteAt(WorkRamGlobals::kStoryStart, 0xFF);
        return;
    }
    setByteAt(WorkRamGlobals::kSpecialMatch, 1);
    // Until story bit 0x20 is set, the opponent from the route stays in place and the story start
    // is requested. Once it is set, slot 21 takes over the other side's record and the story start
    // is dropped.
    if (finalOpponent == 21) {
        setByteAt(WorkRamGlobals::kMatchKind, 4);
        setByteAt(WorkRamGlobals::kStoryStart, 0xFF);
        setStageWords(0x14);
        if ((story & 0x20) != 0) {
            setRecordByte(other, PlayerField::kCharacterSlot, 21);
            setRecordByte(other, PlayerField::kGaugeLevel, 0);
            setByteAt(WorkRamGlobals::kStoryStart, 0);
        }
    } else if (finalOpponent == 30) {
        setByteAt(WorkRamGlobals::kMatchKind, 2);
        setByteAt(WorkRamGlobals::kStoryStart, 0xFF);
        setSlotsThirtyAndThirtyOne();
        setStageWords(0x2A);
        if ((story & 0x20) != 0)
            setByteAt(WorkRamGlobals::kStoryStart, 0);
    } else {
        return setKind(0, 0, 0);
    }
    // Reached for last opponents 21 and 30 alone. The mask ends in 0x10, so slot 4 gets 0xFF while
    // slots 0 to 3 keep the 1.
    if (bitOf(0x2640F310, slot))
        setByteAt(WorkRamGlobals::kSpecialMatch, 0xFF);
}

// Copies the route and its gauge levels for the human in A0 into work RAM. It draws no random
// numbers: the rows come from startGame, so rebuilding for the same character with unchanged rows
// gives the same route.
void buildRoute() {
    const BoardAddress human = gCpu.A0;
    setByteAt(WorkRamGlobals::kHumanSideIndex, recordByte(human, PlayerField::kSideIndex));
    if (recordByte(human, PlayerField::kSeriesRequest) != 0) {
        setWordAt(WorkRamGlobals::kFinalRoute, 26);
        // Everyone shares one series order, and only the levels depend on the random row. Rows lie
        // 28 bytes apart, of which 27 are used.
        for (u32 i = 0; i < 27; ++i) {
            setByteAt(WorkRamGlobals::kRoute + static_cast<s32>(i),
                      read8(gameFlowData(kSeriesRouteOffset) + i));
            setByteAt(WorkRamGlobals::kRouteLevels + static_cast<s32>(i),
                      read8(gameFlowData(kSeriesLevelTableOffset) +
                            std::min<u32>(byteAt(WorkRamGlobals::kSeriesLevelRow), 84) + i));
        }
        return;
    }
    const u8 slot = recordByte(human, PlayerField::kCharacterSlot) & 31;
    const BoardAddress block = gameFlowData(kRouteBlockOffset);
    // The block begins with one 16-bit offset per character slot, counted from the block's own
    // start. Slot 3 therefore reads its offset at byte 6.
    const BoardAddress routes = block + read16(block + 2u * slot);
    const u32 routeOffset = std::min<u32>(byteAt(WorkRamGlobals::kRandomRouteRow), 150);
    const u32 levelOffset = std::min<u32>(byteAt(WorkRamGlobals::kRandomLevelRow), 150);
    // Ten entries match the last route index of 9. With a row offset of 30, entries 30 to 39 are
    // copied. The route and level rows are chosen separately, so one opponent order can come with
    // different levels.
    for (u32 i = 0; i < 10; ++i) {
        setByteAt(WorkRamGlobals::kRoute + static_cast<s32>(i), read8(routes + routeOffset + i));
        setByteAt(WorkRamGlobals::kRouteLevels + static_cast<s32>(i),
                  read8(gameFlowData(kRouteLevelTableOffset) + levelOffset + i));
    }
}

namespace {

// Steps 2-4 of chooseNextOpponent: the first unbeaten route entry from the current index on.
void takeNextRouteEntry(BoardAddress human, u32 beaten) {
    // The words are read as signed, so the 0xFFFF stored by the callers is -1 and the search
    // begins at index 0.
    const s32 last = static_cast<s16>(wordAt(WorkRamGlobals::kFinalRoute));
    s32 index = static_cast<s16>(wordAt(WorkRamGlobals::kRouteIndex)) + 1;
    // The search stops at the last index without testing it, so the final entry is taken even if
    // it is already beaten. If just entries 0 and 1 are beaten, the result is index 2.
    while (index < last && bitOf(beaten, byteAt(WorkRamGlobals::kRoute + index)))
        ++index;
    // The index is stored before the range test, so an index past the end remains visible in
    // kRouteIndex. chooseStage also reads it from there.
    setWordAt(WorkRamGlobals::kRouteIndex, static_cast<u32>(index));
    if (index > last || index < 0 || index >= 27)
        return;
    const bool opponentIsRecord0 = wordAt(WorkRamGlobals::kFightState) == 0 && human == recordAt(1);
    const BoardAddress opponent = opponentIsRecord0 ? recordAt(0) : recordAt(1);
    // The character and its level come from the same index of two parallel arrays; the level
    // belongs to the route position, not to the character.
    setRecordByte(opponent, PlayerField::kCharacterSlot, byteAt(WorkRamGlobals::kRoute + index));
    setRecordByte(opponent, PlayerField::kGaugeLevel, byteAt(WorkRamGlobals::kRouteLevels + index));
    gCpu.D0 = byteAt(WorkRamGlobals::kRoute + index);
    gCpu.A0 = human;
    chooseStage();
}

} // namespace

// Expects the winner in A0 and does nothing when a computer player won. The search restarts at the
// beginning each time and relies on the beaten bits to skip ahead, so the defeated opponent's bit
// must already be set or the same entry comes up again.
void chooseNextOpponent() {
    const BoardAddress winner = gCpu.A0;
    if (recordByte(winner, PlayerField::kCpuControlled) != 0)
        return;
    const u32 beaten = read32(winner + PlayerField::kBeaten);
    setWordAt(WorkRamGlobals::kRouteIndex, 0xFFFF);
    buildRoute();
    takeNextRouteEntry(winner, beaten);
}

void chooseFirstOpponent() {
    if (teamMode())
        return setUpTeamRoute();
    BoardAddress human = humanRecordAddress();
    BoardAddress other = otherOf(human);
    // A single human side follows a route. buildRoute has to run before the route entry is taken,
    // because that step reads the copied arrays.
    if (byteAt(WorkRamGlobals::kHumanSides) != 3) {
        gCpu.A0 = human;
        setWordAt(WorkRamGlobals::kRouteIndex, 0xFFFF);
        buildRoute();
        return takeNextRouteEntry(human, read32(human + PlayerField::kBeaten));
    }
    const u8 started = byteAt(WorkRamGlobals::kSidesAtStart);
    const bool swap = started == 3 ? (started & 1) == 0 : byteAt(WorkRamGlobals::kByte131) == 0;
    if (swap)
        std::swap(human, other);
    // With two human sides no route is built; the stage comes from the character slot of the
    // record held in other.
    setByteAt(WorkRamGlobals::kHumanSideIndex, recordByte(human, PlayerField::kSideIndex));
    gCpu.D0 = recordByte(other, PlayerField::kCharacterSlot);
    gCpu.A0 = human;
    chooseStage();
}

namespace {

// The fixed team route: the first entry whose slot is not beaten, or 6.
u32 firstUnbeatenTeamEntry(u32 beaten) {
    // Six is the end marker: it is returned when each of the six entries is beaten, and callers
    // must not read the table with it.
    u32 i = 0;
    while (i < 6 && bitOf(beaten, read8(gameFlowData(kTeamRouteOffset) + i)))
        ++i;
    return i;
}

// Partners share their progress, so an opponent beaten by either counts for both. Masks 0x05 and
// 0x02 both become 0x07.
u32 mergeTeamBeatenBits() {
    const u32 beaten =
        read32(recordAt(0) + PlayerField::kBeaten) | read32(recordAt(1) + PlayerField::kBeaten);
    write32(recordAt(0) + PlayerField::kBeaten, beaten);
    write32(recordAt(1) + PlayerField::kBeaten, beaten);
    return beaten;
}

} // namespace

void setUpTeamRoute() {
    setWordAt(WorkRamGlobals::kFinalRoute, 5);
    BoardAddress a = recordAt(0), b = recordAt(1);
    if ((byteAt(WorkRamGlobals::kHumanSides) & 1) == 0)
        std::swap(a, b);
    if (byteAt(WorkRamGlobals::kHumanSides) == 3) {
        const u8 slot = recordByte(a, PlayerField::kCharacterSlot);
        // The random bit is worth 0 or 32 and picks one of two 32-entry halves of the table. Slot
        // 5 thus reads entry 5 or entry 37.
        setRecordByte(b, PlayerField::kCharacterSlot,
                      read8(gameFlowData(kPartnerTableOffset) + (nextRandomByte() & 0x20) + (slot & 31)));
    } else if (byteAt(WorkRamGlobals::kSidesAtStart) == 3 ? (byteAt(WorkRamGlobals::kSidesAtStart) & 1) == 0
                                                          : byteAt(WorkRamGlobals::kByte131) == 0) {
        std::swap(a, b);
    }
    // Both partners play under the same levels and options, copied from a to b, so a must be
    // settled before this loop.
    for (u32 f : {PlayerField::kGaugeLevel, PlayerField::kChosenLevel, PlayerField::kDamageBoostOption,
                  PlayerField::kHandicapOption, PlayerField::kGaugeLockOption, PlayerField::kLargeKnockOut})
        setRecordByte(b, f, recordByte(a, f));
    // The merged mask is stored in both records as a side effect, before the route is searched.
    const u32 index = firstUnbeatenTeamEntry(mergeTeamBeatenBits());
    setWordAt(WorkRamGlobals::kRouteIndex, index);
    if (index >= 6)
        return;
    // The team table holds six character slots followed by six gauge levels. Entry 2 takes its
    // slot from byte 2 and its level from byte 8.
    setRecordByte(recordAt(2), PlayerField::kCharacterSlot, read8(gameFlowData(kTeamRouteOffset) + index));
    setRecordByte(recordAt(2), PlayerField::kGaugeLevel, read8(gameFlowData(kTeamRouteOffset) + 6 + index));
    gCpu.D0 = recordByte(recordAt(2), PlayerField::kCharacterSlot);
    gCpu.A0 = a;
    chooseStage();
}

// Expects the winner in A0. A winner whose side index has bit 1 set is the computer from record 2,
// so the team lost and the opponent stays.
void nextTeamOpponent() {
    const BoardAddress winner = gCpu.A0;
    if ((recordByte(winner, PlayerField::kSideIndex) & 2) != 0)
        return;
    const u32 index = firstUnbeatenTeamEntry(mergeTeamBeatenBits());
    setWordAt(WorkRamGlobals::kRouteIndex, index);
    // Once all six are beaten the index is 6, beyond the last index of 5. It stays in kRouteIndex,
    // and record 2 and the stage are left unchanged.
    if (index > wordAt(WorkRamGlobals::kFinalRoute) || index >= 6)
        return;
    const BoardAddress loser = recordAt(2);
    setRecordByte(loser, PlayerField::kCharacterSlot, read8(gameFlowData(kTeamRouteOffset) + index));
    setRecordByte(loser, PlayerField::kGaugeLevel, read8(gameFlowData(kTeamRouteOffset) + 6 + index));
    gCpu.D0 = recordByte(loser, PlayerField::kCharacterSlot);
    gCpu.A0 = winner;
    chooseStage();
}

// Takes the opponent's character slot in D0 and the human record in A0. The opponent's home stage
// is the default, and the last or special route positions may replace it. kRouteIndex must be up
// to date before the call.
void chooseStage() {
    const u8 slot = lowByte(gCpu.D0) & 31;
    const BoardAddress human = gCpu.A0;
    setWordAt(WorkRamGlobals::kPreviousStage, wordAt(WorkRamGlobals::kStageNumber));
    // Stage words are twice the number in the table: an entry of 10 is stored as 0x14.
    setWordAt(WorkRamGlobals::kNextStage, 2u * read8(gameFlowData(kHomeStageTableOffset) + slot));
    // Cleared ahead of all the early returns, so a value from an earlier opponent cannot linger;
    // just the special stage at the end sets it.
    setByteAt(WorkRamGlobals::kRouteSkip, 0);
    const u16 route = wordAt(WorkRamGlobals::kRouteIndex);
    if (teamMode()) {
        if (route == 5)
            setWordAt(WorkRamGlobals::kNextStage, 0x14);
        return;
    }
    if (byteAt(WorkRamGlobals::kHumanSides) == 3)
        return;
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0) {
        // The last series opponent is fought on stage 0x14, as is the last team opponent above.
        if ((route & 0xFF) == (wordAt(WorkRamGlobals::kFinalRoute) & 0xFF))
            setWordAt(WorkRamGlobals::kNextStage, 0x14);
        return;
    }
    if (route != 8 && route != 9)
        return;
    // The table has 32 entries for route index 8 followed by 32 for index 9. Slot 3 at index 9
    // reads entry 35.
    const u8 stage = read8(gameFlowData(kSpecialStageTableOffset) +
                           (recordByte(human, PlayerField::kCharacterSlot) & 31) + (route == 9 ? 32 : 0));
    // An entry with its top bit set means the character has no special stage, and the home stage
    // stands. An entry of 7 would give stage 14 and set kRouteSkip.
    if (static_cast<s8>(stage) >= 0) {
        setWordAt(WorkRamGlobals::kNextStage, 2u * stage);
        setByteAt(WorkRamGlobals::kRouteSkip, 0xFF);
    }
}

// Picks the gauge style in three steps, each overriding the one before: the record's gauge level,
// then 2 for the large knock-out option, then a non-zero table entry for the character.
void setStyles() {
    for (u32 n = 0; n < 4; ++n) {
        const BoardAddress record = recordAt(n);
        setRecordByte(record, PlayerField::kGaugeStyle, recordByte(record, PlayerField::kGaugeLevel));
        const bool computer = recordByte(record, PlayerField::kCpuControlled) != 0;
        u32 row;
        // In a series, computers use row 2 and humans row 1. In team mode, records 2 and 3 use row
        // 2 and the partners row 1. In other matches, humans use row 0 and computers row 1, so a
        // computer in slot 5 reads entry 37.
        if (byteAt(WorkRamGlobals::kSeriesMode) != 0 ? computer : teamMode() ? n >= 2 : false)
            row = 2;
        else if (!computer && byteAt(WorkRamGlobals::kSeriesMode) == 0 && !teamMode())
            row = 0;
        else
            row = 1;
        if (recordByte(record, PlayerField::kLargeKnockOut) != 0)
            setRecordByte(record, PlayerField::kGaugeStyle, 2);
        const u8 entry = read8(gameFlowData(kStyleTableOffset) + 32 * row +
                               (recordByte(record, PlayerField::kCharacterSlot) & 31));
        if (entry != 0)
            setRecordByte(record, PlayerField::kGaugeStyle, entry);
    }
}

// Resets what one round changes while keeping wins and round results. It then checks whether this
// is the deciding round and ends by starting the round levels.
void setUpRound() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setLongAt(WorkRamGlobals::kLowerState1, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
    setByteAt(WorkRamGlobals::kFightInactive, 0xFF);
    setByteAt(WorkRamGlobals::kFightStepOff, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    clearBytesAt({WorkRamGlobals::kEntryLock2,       WorkRamGlobals::kRoundResult,
                  WorkRamGlobals::kPlayersDoneMask,  WorkRamGlobals::kRoundOver,
                  WorkRamGlobals::kDarkened,         WorkRamGlobals::kRoundFlowPhase,
                  WorkRamGlobals::kLayerOverride,    WorkRamGlobals::kKnockOutEffectSpawned,
                  WorkRamGlobals::kFlashRunning,     WorkRamGlobals::kFirstHitDone,
                  WorkRamGlobals::kRoundDrawn,       WorkRamGlobals::kTimeOver,
                  WorkRamGlobals::kEffectStopFlag,   WorkRamGlobals::kWinnerSide,
                  WorkRamGlobals::kShakeCounter,     WorkRamGlobals::kSharedEffectCount,
                  WorkRamGlobals::kSlowMotionSteps,  WorkRamGlobals::kSlowMotionDelay,
                  WorkRamGlobals::kSlowMotionPeriod, WorkRamGlobals::kStoryNumber,
                  WorkRamGlobals::kStoryLineOffset});
    for (s32 w : {WorkRamGlobals::kWinner, WorkRamGlobals::kPartner, WorkRamGlobals::kLoser})
        setWordAt(w, 0);
    for (s32 record = 0; record < static_cast<s32>(kPlayerRecordCount); ++record) // its trail offset
        setWordAt(WorkRamGlobals::kTrailOffsets + 2 * record, 0);
    // Slot 0 is a valid character, so 0xFF is what marks the winner and loser as not yet known.
    setByteAt(WorkRamGlobals::kWinnerCharacter, 0xFF);
    setByteAt(WorkRamGlobals::kLoserCharacter, 0xFF);
    // Switches on bits 1 to 3 and leaves the other bits of the layer control value as they were.
    setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(WorkRamGlobals::kLayerControlValue) | 0x000E);
    setPaletteBases(kPaletteRamOffset, true);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
    for (u32 n = 0; n < 4; ++n) {
        // Records 0 and 1 alone come on screen here and have their score saved as the round's
        // starting point.
        if (n < 2) {
            setRecordByte(recordAt(n), PlayerField::kOnScreen, 1);
            write32(recordAt(n) + PlayerField::kRoundStartScore, read32(recordAt(n) + PlayerField::kScore));
        }
        setRecordByte(recordAt(n), PlayerField::kEventCode, 0);
        setRecordByte(recordAt(n), PlayerField::kExclusiveRun, 0);
    }
    // The two records come back in A0 and A1. They are copied straight away because A0 is loaded
    // again further down.
    pickFrontRecords();
    const BoardAddress a = gCpu.A0, b = gCpu.A1;
    const u8 toWin = byteAt(WorkRamGlobals::kRoundsToWin);
    u32 needA = toWin, needB = toWin;
    // Wins are preset in round 0 only. Doing it again in a later round would overwrite the wins
    // counted since.
    const bool firstRound = wordAt(WorkRamGlobals::kRoundNumber) == 0;
    if (recordByte(a, PlayerField::kDamageBoostOption) != 0) {
        needA = 1;
        if (firstRound)
            setRecordByte(b, PlayerField::kWins, toWin - 1);
    }
    if (recordByte(b, PlayerField::kDamageBoostOption) != 0) {
        needB = 1;
        if (firstRound)
            setRecordByte(a, PlayerField::kWins, toWin - 1);
    }
    // With two wins needed on both sides, 2 + 2 - 1 is 3, so this holds when the round number,
    // which setUpMatch starts at 0, has reached 3. All records are then raised to one win short of
    // the target, so that the next win decides the match.
    if (wordAt(WorkRamGlobals::kRoundNumber) == needA + needB - 1) {
        setByteAt(WorkRamGlobals::kFinalRound, 0xFF);
        gCpu.D0 = 0x1E;
        requestMusic();
        for (u32 n = 0; n < 4; ++n) {
            gCpu.A0 = recordAt(n);
            gCpu.D1 = static_cast<u32>(toWin - 1) & 0xFF;
            setRoundWinCount();
        }
    }
    startRoundLevels();
}

// Takes the record in A0 and the win count in D1, and makes the stored round results agree with
// that count.
void setRoundWinCount() {
    const BoardAddress record = gCpu.A0;
    const u8 count = lowByte(gCpu.D1);
    setRecordByte(record, PlayerField::kWins, count);
    // Empty result bytes within the count are filled with 4, while existing results are kept: a
    // count of 2 with results 1, 0, 0, 0 gives 1, 4, 0, 0. The limit of 4 keeps the loop inside
    // the four result bytes.
    for (u32 i = 0; i < count && i < 4; ++i)
        if (recordByte(record, PlayerField::kRoundResults + i) == 0)
            setRecordByte(record, PlayerField::kRoundResults + i, 4);
}

} // namespace board

/*
 * Drives a round from set-up to its end through eight states held in kRoundState, with the steps
 * inside a state held in kLowerState1. runRound runs the current state's routine and then
 * fightStep, which moves the fight on by one frame unless kFightStepOff is set. decideRound finds
 * the result and stores the winner and loser in work RAM, where the later states read them for the
 * tally, the recovery and the choice of what follows. Many helpers take their input and give their
 * answer in the gCpu registers, so a register has to be loaded right before its call and read
 * right after it.
 */
#include "game/program/flow/play/round_sequence.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_objects.h"

#include "game/program/base/host_link.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/displays/captions.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/backdrop_flash.h"
#include "game/program/flow/palettes/palette_brightness.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/record_trails.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/players/attached_objects.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/scores.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace gameflow;

namespace {

// Signed, so a vitality that has gone below zero lowers the sums in compareVitality; tallyBonus
// and seriesRecovery raise such a value to 0 before using it.
s16 vitality(u32 record) {
    return static_cast<s16>(read16(recordAt(record) + PlayerField::kVitality));
}
bool isComputer(BoardAddress record) {
    return read8(record + PlayerField::kCpuControlled) != 0;
}
// Settings 0 to 3 have a table entry. The clamp keeps a higher setting inside the table, but
// decideRound and endRound both test for one first and use a tick of 1 instead.
u8 tickForSetting() {
    return read8(gameFlowData(kTimerTickTableOffset) +
                 std::min<u32>(byteAt(WorkRamGlobals::kTimerSetting), 3));
}
void setPaletteRamBases(bool latched) {
    setPaletteBases(kPaletteRamOffset, latched);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
}
void spawnFlow(u32 step) {
    gCpu.D0 = step;
    spawnRoundFlowObject();
}
// A sound request of the given number, its type as the second parameter.
void queueRoundSound(u32 code, u32 type) {
    gCpu.D1 = code;
    gCpu.D2 = kCentredPan;
    gCpu.D3 = type;
    enqueueSoundRequest();
}
void musicRequest(u32 number) {
    gCpu.D0 = number;
    requestMusic();
}
// The range starts after kRoundState, so a caller may write the new round state first and clear
// afterwards, as introStartFight does.
void clearSubStates() {
    clearLongsAt(WorkRamGlobals::kLowerState1, WorkRamGlobals::kStateWordsEnd);
}
void forEachRecord(u32 field, u32 value) {
    for (u32 n = 0; n < 4; ++n)
        write8(recordAt(n) + field, static_cast<u8>(value));
}

// A challenger interrupt stops states 2, 4, 6, 10 and 12 where they are.
bool interrupted() {
    // The value 1 is a request that is handled once: it turns into 0xFF, and later frames depend
    // on kHold alone. The caller returns at once on true, so its state does no work in that frame.
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) == 1) {
        setByteAt(WorkRamGlobals::kChallengerInterrupt, 0xFF);
        setByteAt(WorkRamGlobals::kFightInactive, 0xFF);
        setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
        setByteAt(WorkRamGlobals::kFightStepOff, 0);
        // introStartFight turns speed control on when it enters state 6, so leaving the fight this
        // way has to turn it off again.
        if (wordAt(WorkRamGlobals::kRoundState) == 6)
            setByteAt(WorkRamGlobals::kSpeedControl, 0);
        shortObjectReset();
        return true;
    }
    return byteAt(WorkRamGlobals::kHold) != 0;
}

// The packed digits come back through an accumulator in work RAM that the next conversion uses
// too, so the value is read out straight away. 300 comes back as 0x300.
u32 bcdFromBinary(u32 value) {
    gCpu.D0 = value;
    binaryToBcd();
    return longAt(WorkRamGlobals::kBcdAccumulatorLow);
}
// Works through the eight digits from the top, multiplying by ten each time: 0x144 runs through 1
// and 14 to 144.
u32 bcdToBinary(u32 bcd) {
    u32 value = 0;
    for (s32 shift = 28; shift >= 0; shift -= 4)
        value = value * 10 + ((bcd >> shift) & 15);
    return value;
}
// Adds by way of binary so that carries come out in decimal: 0x28 and 0x05 are 28 + 5 = 33,
// returned as 0x33, where a plain addition would give 0x2D.
u32 bcdAdd(u32 a, u32 b) {
    return bcdFromBinary(bcdToBinary(a) + bcdToBinary(b));
}

// Takes both sides out of the game. The continue state set here also makes postRoundPoses leave
// the entry locks closed and makes runPostMatchStory skip its story.
void everybodyOut() {
    setByteAt(WorkRamGlobals::kHumanSides, 0);
    setByteAt(WorkRamGlobals::kContinueState, 1);
    for (u32 n = 0; n < 2; ++n) {
        write8(recordAt(n) + PlayerField::kEntryStatus, 0);
        write8(recordAt(n) + PlayerField::kEntryMessage, 0);
        write8(recordAt(n) + PlayerField::kMatchEnd, 0);
        write8(recordAt(n) + PlayerField::kOtherMessage, kEntryJoinIn);
    }
}

// endRound's exit when the match does not lead to another opponent. The clear starts at
// kRoundState, so the 8 just written to the match state stays.
void toPostMatch() {
    setWordAt(WorkRamGlobals::kMatchState, 8);
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kFightStepOff, 1);
    setByteAt(WorkRamGlobals::kPerfectCount, 0);
    write8(recordAt(0) + PlayerField::kCpuControlled, 1);
    write8(recordAt(1) + PlayerField::kCpuControlled, 1);
    forEachRecord(PlayerField::kOnScreen, 0);
}

void roundSetUpState() {
    setUpRound();
}

// Sets the same flags as advanceRoundState but stays in the current state, so the fight step runs
// and entry is open while a story is on.
void storyFirstStepFlags() {
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setByteAt(WorkRamGlobals::kEntryLock, 0);
    setByteAt(WorkRamGlobals::kEntryLock2, 0);
    // The OR turns on bits 1 to 3 and keeps the other bits as they are.
    setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(WorkRamGlobals::kLayerControlValue) | 0x000E);
    setPaletteRamBases(false);
}

// State values go up by 2, one row for each: state 6 is row 3, decideRound, and state 14 is row 7,
// endRound.
constexpr Routine kRoundStateRows[] = {&roundSetUpState, &runPreRoundStory, &runRoundIntro,     &decideRound,
                                       &runPostRound,    &runResult,        &runPostMatchStory, &endRound};

} // namespace

const RoutineTable kRoundStateRoutines{kRoundStateRows};

// The state routine comes first, so a change it makes to kFightStepOff already counts in the same
// frame. endRound relies on this to keep the fight step from running over the data it has just
// reset.
void runRound() {
    kRoundStateRoutines.jump(wordAt(WorkRamGlobals::kRoundState));
    fightStep();
}

void fightStep() {
    if (byteAt(WorkRamGlobals::kFightStepOff) != 0)
        return;
    // Slow motion halts the players for all but one frame of each period. With a delay and period
    // of 3 the delay runs 2, 1, 0; the first two frames are held, the third runs free, reloads the
    // delay and uses up one step. Sixty steps therefore last 180 frames.
    u8 hold = 0;
    if (byteAt(WorkRamGlobals::kSlowMotionSteps) != 0) {
        hold = 1;
        // The delay is lowered before it is tested, so a delay of 0 would wrap to 255 and stretch
        // the first step. Whoever sets the steps must set the delay and the period too, as
        // decideRound does.
        addToByte(wramAddress(WorkRamGlobals::kSlowMotionDelay), -1);
        if (byteAt(WorkRamGlobals::kSlowMotionDelay) == 0) {
            addToByte(wramAddress(WorkRamGlobals::kSlowMotionSteps), -1);
            setByteAt(WorkRamGlobals::kSlowMotionDelay, byteAt(WorkRamGlobals::kSlowMotionPeriod));
            hold = 0;
        }
    }
    // Written on each running frame and before updatePlayers, so the halt ends by itself when the
    // steps run out.
    setByteAt(WorkRamGlobals::kPlayersHaltedB, hold);
    if (byteAt(WorkRamGlobals::kFrameHoldFlag) == 0)
        addToByte(wramAddress(WorkRamGlobals::kBattleFrameCounter), 1);
    // The order matters. Trails are recorded after the players have been updated, so they hold
    // this frame's positions; hits are resolved after the projectiles, effects and attached
    // objects have run; and the display list comes last, so that it is built from the finished
    // frame.
    updateMatchCounters();
    runRoundFlowObjects();
    runBackdropFlash();
    updatePlayers();
    runFightState();
    recordTrails();
    dimForSuperMove();
    updateStage();
    runProjectilesSide0();
    runBodyPush();
    runEffectObjects();
    runAttachedObjects();
    runLargeObjects();
    runSceneObjects();
    resolveHits();
    buildObjectDisplayList();
}

// Settles a round that ran out of time: 1 if the first side has more vitality, 2 if the second
// has, 3 if they are level. Where one record faces two, its vitality counts double to keep the
// comparison even. In state 2, record 0 at 80 against 60 and 90 gives 160 - 150 = 10, so the
// result is 1. An unlisted state leaves the sum at 0 and counts as a draw.
void compareVitality() {
    s16 sum = 0;
    switch (fightState()) {
    case 0:
        sum = static_cast<s16>(vitality(0) - vitality(1));
        break;
    case 2:
        sum = static_cast<s16>(2 * vitality(0) - vitality(2) - vitality(3));
        break;
    case 4:
        sum = static_cast<s16>(2 * vitality(1) - vitality(2) - vitality(3));
        break;
    case 6:
        sum = static_cast<s16>(vitality(0) + vitality(1) - 2 * vitality(2));
        break;
    default:
        break;
    }
    setByteAt(WorkRamGlobals::kRoundResult, sum > 0 ? 1 : sum < 0 ? 2 : 3);
}

// Puts the record that wins on result 1 in A0 and the one that wins on result 2 in A1, the same
// order of sides as in compareVitality. Record 2 stands for the pair 2 and 3 in states 2 and 4,
// and record 0 stands for the pair 0 and 1 in state 6.
void pickFrontRecords() {
    switch (fightState()) {
    case 2:
    case 6:
        gCpu.A0 = recordAt(0);
        gCpu.A1 = recordAt(2);
        break;
    case 4:
        gCpu.A0 = recordAt(1);
        gCpu.A1 = recordAt(2);
        break;
    default:
        gCpu.A0 = recordAt(0);
        gCpu.A1 = recordAt(1);
        break;
    }
}

// Turns the result code and the two records in A0 and A1 into a stored winner and loser, then
// updates wins, streaks, beaten opponents and the ending request. pickFrontRecords has to run just
// before it.
void decideRoundWinner() {
    // Result 1 is a win for A0 and 2 a win for A1, so the low bit is enough. A draw, 3, has the
    // low bit set too and would pass for a win by A0, so decideRound keeps it away from here.
    const bool sideADown = (byteAt(WorkRamGlobals::kRoundResult) & 1) == 0;
    const bool team = fightState() == 6;
    BoardAddress winner = gCpu.A0, loser = gCpu.A1;
    if (team) {
        winner = recordAt(0);
        loser = recordAt(2);
    }
    if (sideADown)
        std::swap(winner, loser);
    // In state 6 records 0 and 1 fight record 2 together, so when record 0 is the winner its
    // partner shares the win.
    const bool teamWon = team && winner != recordAt(2);
    const BoardAddress partner = recordAt(1);
    // The records are stored as words and fetched later through winnerRecord and loserRecord.
    // postRoundPoses and seriesRecovery take a kWinner of 0 to mean that there is no winner.
    setWordAt(WorkRamGlobals::kWinner, wordFromAddress(winner));
    setWordAt(WorkRamGlobals::kLoser, wordFromAddress(loser));
    setByteAt(WorkRamGlobals::kWinnerCharacter, read8(winner + PlayerField::kCharacterSlot));
    setByteAt(WorkRamGlobals::kLoserCharacter, read8(loser + PlayerField::kCharacterSlot));
    if (team) {
        setWordAt(WorkRamGlobals::kPartner, wordFromAddress(partner));
        // An odd winner side credits the partner: the winning character becomes record 1's, while
        // kWinner still names record 0.
        if (teamWon && (byteAt(WorkRamGlobals::kWinnerSide) & 1) != 0)
            setByteAt(WorkRamGlobals::kWinnerCharacter, read8(partner + PlayerField::kCharacterSlot));
    }
    // 144 is full vitality. A team win counts as perfect when both partners are at 144.
    bool perfect = read16(winner + PlayerField::kVitality) == 144;
    if (teamWon)
        perfect = perfect && read16(partner + PlayerField::kVitality) == 144;
    setByteAt(WorkRamGlobals::kPerfectRound, perfect ? 0xFF : 0);
    // A beaten computer record gets no loser flag in the one-winner states; a lost team match
    // marks both partners.
    if (!team) {
        if (!isComputer(loser))
            write8(loser + PlayerField::kLoserFlag, 0xFF);
    } else if (!teamWon) {
        write8(recordAt(0) + PlayerField::kLoserFlag, 0xFF);
        write8(recordAt(1) + PlayerField::kLoserFlag, 0xFF);
    }
    // The win is added before the comparison below, so the round that brings the last win needed
    // decides the match.
    addToByte(winner + PlayerField::kWins, 1);
    if (teamWon)
        addToByte(partner + PlayerField::kWins, 1);
    if (read8(winner + PlayerField::kWins) == byteAt(WorkRamGlobals::kRoundsToWin)) {
        setByteAt(WorkRamGlobals::kMatchDecided, 0xFF);
        setByteAt(WorkRamGlobals::kPerfectMatch, 0);
        // Rounds are numbered from 0 and a draw uses up a number as well. With 2 wins needed, a
        // match decided in round 1 means the winner took both rounds; after a lost or drawn round
        // the number would already be higher.
        if (wordAt(WorkRamGlobals::kRoundNumber) ==
                static_cast<u16>(byteAt(WorkRamGlobals::kRoundsToWin) - 1) &&
            (team || byteAt(WorkRamGlobals::kSeriesMode) == 0)) {
            setByteAt(WorkRamGlobals::kPerfectMatch, 0xFF);
            addToByte(wramAddress(WorkRamGlobals::kPerfectCount), 1);
        }
    }
    if (byteAt(WorkRamGlobals::kVersus) != 0) {
        // The streak stops at 99. The loser's streak goes back to 0 but its ranked copy is left
        // alone, so the last run survives there. A versus match returns here, without beaten marks
        // or an ending request.
        if (read8(winner + PlayerField::kStreak) != 99)
            addToByte(winner + PlayerField::kStreak, 1);
        write8(winner + PlayerField::kRankedStreak, read8(winner + PlayerField::kStreak));
        write8(loser + PlayerField::kStreak, 0);
        return;
    }
    if (isComputer(winner))
        return;
    // This is the target that resultRecovery counts up to; seriesRecovery may raise it before
    // then.
    write16(winner + PlayerField::kPresetVitality, read16(winner + PlayerField::kVitality));
    // A table maps the character slot to a bit number. Masking with 31 keeps the table index in
    // range and also the shift, which would be undefined for a 32-bit value at 32 or more.
    auto beatenBit = [](BoardAddress record) {
        return 1u << (read8(gameFlowData(kBeatenBitTableOffset) +
                            (read8(record + PlayerField::kCharacterSlot) & 31)) &
                      31);
    };
    if (team) {
        const u32 bit = beatenBit(recordAt(2));
        write32(recordAt(0) + PlayerField::kBeaten, read32(recordAt(0) + PlayerField::kBeaten) | bit);
        write32(recordAt(1) + PlayerField::kBeaten, read32(recordAt(1) + PlayerField::kBeaten) | bit);
    } else {
        // In states 2 and 4 the winner has beaten both record 2 and record 3, so two bits are
        // added.
        u32 bits = beatenBit(loser);
        if (fightState() != 0)
            bits |= beatenBit(recordAt(3));
        write32(winner + PlayerField::kBeaten, read32(winner + PlayerField::kBeaten) | bits);
    }
    if (byteAt(WorkRamGlobals::kSpecialMatch) == 0 &&
        wordAt(WorkRamGlobals::kRouteIndex) == wordAt(WorkRamGlobals::kFinalRoute)) {
        setByteAt(WorkRamGlobals::kEndingRequested, 0xFF);
        setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    }
}

// Handles one particular opponent on the final route, where a match can lead to an ending without
// a win. Variant 0 stays when decideRoundWinner has already requested an ending; variant 2 is set
// when the match is over without such a request.
void checkFinalMatch() {
    if (fightState() != 0 || byteAt(WorkRamGlobals::kSeriesMode) != 0 ||
        byteAt(WorkRamGlobals::kVersus) != 0 ||
        wordAt(WorkRamGlobals::kRouteIndex) != wordAt(WorkRamGlobals::kFinalRoute))
        return;
    const BoardAddress human = humanRecordAddress();
    const BoardAddress opponent = human == recordAt(0) ? recordAt(1) : recordAt(0);
    if (read8(opponent + PlayerField::kCharacterSlot) != byteAt(WorkRamGlobals::kTenthOpponent))
        return;
    setByteAt(WorkRamGlobals::kEndingVariant, 0);
    if (byteAt(WorkRamGlobals::kEndingRequested) != 0)
        return;
    // An undecided match counts as over just in the final round. The opponent is then entered as
    // the winner, so the steps that follow find a winner and a loser even if that round was drawn.
    if (byteAt(WorkRamGlobals::kMatchDecided) == 0) {
        if (byteAt(WorkRamGlobals::kFinalRound) == 0)
            return;
        setWordAt(WorkRamGlobals::kWinner, wordFromAddress(opponent));
        setWordAt(WorkRamGlobals::kLoser, wordFromAddress(human));
        setByteAt(WorkRamGlobals::kWinnerCharacter, read8(opponent + PlayerField::kCharacterSlot));
        setByteAt(WorkRamGlobals::kLoserCharacter, read8(human + PlayerField::kCharacterSlot));
    }
    setByteAt(WorkRamGlobals::kEndingVariant, 2);
    setByteAt(WorkRamGlobals::kEndingRequested, 0xFF);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
}

// Decides which sides stay in the game. Once a match is decided, a requested ending leaves the
// sides as they are, so checkFinalMatch has to come first.
void settleMatch() {
    if (byteAt(WorkRamGlobals::kMatchDecided) == 0) {
        // No further round will be played in series mode or after the final round, so an undecided
        // match puts both sides out.
        if (byteAt(WorkRamGlobals::kSeriesMode) != 0 || byteAt(WorkRamGlobals::kFinalRound) != 0)
            everybodyOut();
        return;
    }
    if (byteAt(WorkRamGlobals::kEndingRequested) != 0)
        return;
    if (byteAt(WorkRamGlobals::kEventMode) != 0)
        return everybodyOut();
    // The partners stay or go together: a win by record 2 puts both out, and otherwise nothing
    // changes.
    if (fightState() == 6) {
        if (winnerRecord() == recordAt(2))
            everybodyOut();
        return;
    }
    write8(recordAt(0) + PlayerField::kEntryStatus, 0);
    write8(recordAt(1) + PlayerField::kEntryStatus, 0);
    const BoardAddress loser = loserRecord();
    // Takes the loser's bit out of the side mask: with both sides in, the mask is 3, and a loser
    // on side 1 leaves 1.
    setByteAt(WorkRamGlobals::kHumanSides,
              byteAt(WorkRamGlobals::kHumanSides) & ~(1u << (read8(loser + PlayerField::kSideIndex) & 7)));
    write8(loser + PlayerField::kMatchEnd, 0);
    if (isComputer(winnerRecord()))
        return everybodyOut();
    write8(winnerRecord() + PlayerField::kEntryStatus, 2);
}

// Goes to the next round state with its sub-state at 0, the fight step running and both entry
// locks open. A match kind without a story calls this directly, so its story state takes a single
// frame.
void advanceRoundState() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kRoundCountdown, 0);
    clearSubStates();
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setByteAt(WorkRamGlobals::kEntryLock, 0);
    setByteAt(WorkRamGlobals::kEntryLock2, 0);
    setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(WorkRamGlobals::kLayerControlValue) | 0x000E);
    setPaletteRamBases(false);
}

namespace {

// The story kinds' steps on the sub-state A5+0x10.
void storyWait() {
    // One record with this byte set is enough to keep the step waiting; the four are checked again
    // on each frame.
    for (u32 n = 0; n < 4; ++n)
        if (read8(recordAt(n) + PlayerField::kByte24) != 0)
            return;
    setWordAt(WorkRamGlobals::kLowerState1, wordAt(WorkRamGlobals::kLowerState1) + 2);
}
// This wrapper leaves the sub-state alone, so it is runStoryText that has to move it on to the
// finishing step.
void storyText() {
    runStoryText();
}
void storyFinish() {
    queueRoundSound(0x1B4, 7);
    advanceRoundState();
}

void loadRoundPlayerPalettes() {
    loadFightPlayerPalettesBright();
}

// Kinds 2 and 4: the final opponent's introduction.
void finalStoryFirst(bool kindFour) {
    const BoardAddress human = humanRecordAddress();
    pickFrontRecords();
    // The human may be in either register, so the opponent is whichever of the two is not the
    // human.
    const BoardAddress other = gCpu.A1 == human ? gCpu.A0 : gCpu.A1;
    // Bit 0x20 marks this introduction as done for the human's record, so a later round passes
    // straight on.
    if ((read8(human + PlayerField::kStory) & 0x20) != 0)
        return advanceRoundState();
    write8(human + PlayerField::kStory, read8(human + PlayerField::kStory) | 0x20);
    storyFirstStepFlags();
    setWordAt(WorkRamGlobals::kLowerState1, 2);
    write8(other + PlayerField::kOnScreen, 0);
    // Kind 4 gives the one opponent character 21, while kind 2 fills records 2 and 3 with
    // characters 30 and 31. The slots are written before the player palettes are loaded at the
    // end.
    if (kindFour) {
        write8(other + PlayerField::kCharacterSlot, 21);
        write8(other + PlayerField::kGaugeLevel, 0);
        write8(other + PlayerField::kByte159, 0xFF);
        write8(human + PlayerField::kByte159, 0xFF);
    } else {
        for (u32 n = 2; n < 4; ++n) {
            write8(recordAt(n) + PlayerField::kCharacterSlot, n == 2 ? 30 : 31);
            write8(recordAt(n) + PlayerField::kGaugeLevel, 0);
            write8(recordAt(n) + PlayerField::kByte159, 0xFF);
        }
        write8(human + PlayerField::kByte159, 0xFF);
    }
    const u8 story =
        read8(gameFlowData(kIntroStoryTableOffset) + (read8(human + PlayerField::kCharacterSlot) & 31));
    setByteAt(WorkRamGlobals::kStoryNumber, story);
    // An entry of 0x80 or more means that this character has no story. The state then moves on
    // before any music is requested, and the sub-state of 2 written above is cleared again.
    if (static_cast<s8>(story) < 0)
        return advanceRoundState();
    musicRequest(0x1A);
    loadRoundPlayerPalettes();
}

void routeStoryFirst() {
    const u8 kind = byteAt(WorkRamGlobals::kMatchKind);
    const BoardAddress human = humanRecordAddress();
    // Kinds 8, 10 and 12 each have their own done bit. Bits 0x04 and 0x10 are left free here
    // because postStoryFirst uses them for the stories after the match.
    const u8 bit = kind == 8 ? 0x02 : kind == 10 ? 0x08 : 0x40;
    if ((read8(human + PlayerField::kStory) & bit) != 0)
        return advanceRoundState();
    write8(human + PlayerField::kStory, read8(human + PlayerField::kStory) | bit);
    storyFirstStepFlags();
    setWordAt(WorkRamGlobals::kLowerState1, 2);
    write8(recordAt(0) + PlayerField::kByte159, 0xFF);
    write8(recordAt(1) + PlayerField::kByte159, 0xFF);
    // Kinds go up in twos, so 16 bytes per unit makes rows of 32 bytes: kind 10 starts at 32, and
    // character slot 5 reads byte 37.
    const u8 story = read8(gameFlowData(kMatchStoryTableOffset) + (kind - 8) * 16u +
                           (read8(human + PlayerField::kCharacterSlot) & 31));
    setByteAt(WorkRamGlobals::kStoryNumber, story);
    if (static_cast<s8>(story) < 0)
        return advanceRoundState();
    musicRequest(kind == 12 ? 0x1C : 0x1A);
}

// There is no done bit here, so this step runs again for each round of the kind. It shows no text;
// the next frame goes straight to storyFinish.
void seriesStoryFirst() {
    pickFrontRecords();
    write8(gCpu.A1 + PlayerField::kOnScreen, 0);
    for (u32 n = 2; n < 4; ++n) {
        write8(recordAt(n) + PlayerField::kCharacterSlot, n == 2 ? 30 : 31);
        write8(recordAt(n) + PlayerField::kGaugeLevel, 0);
    }
    loadRoundPlayerPalettes();
    setWordAt(WorkRamGlobals::kLowerState1, 2);
}

void kind2First() {
    finalStoryFirst(false);
}
void kind4First() {
    finalStoryFirst(true);
}
// Sub-state 2 is the text in this table but the wait in the kind 4 table, which is how
// finalStoryFirst can set the same value for both.
constexpr Routine kKind2Rows[] = {&kind2First, &storyText, &storyFinish};
constexpr Routine kKind4Rows[] = {&kind4First, &storyWait, &storyText, &storyFinish};
constexpr Routine kRouteStoryRows[] = {&routeStoryFirst, &storyWait, &storyText, &storyFinish};
constexpr Routine kSeriesStoryRows[] = {&seriesStoryFirst, &storyFinish};
constexpr RoutineTable kKind2Story{kKind2Rows};
constexpr RoutineTable kKind4Story{kKind4Rows};
constexpr RoutineTable kRouteStory{kRouteStoryRows};
constexpr RoutineTable kSeriesStory{kSeriesStoryRows};

void noStory() {
    advanceRoundState();
}
void kind2Story() {
    kKind2Story.jump(wordAt(WorkRamGlobals::kLowerState1));
}
void kind4Story() {
    kKind4Story.jump(wordAt(WorkRamGlobals::kLowerState1));
}
void routeStory() {
    kRouteStory.jump(wordAt(WorkRamGlobals::kLowerState1));
}
void seriesStory() {
    kSeriesStory.jump(wordAt(WorkRamGlobals::kLowerState1));
}
// By match kind / 2.
constexpr Routine kPreRoundStoryRows[] = {&noStory,    &kind2Story, &kind4Story, &noStory,
                                          &routeStory, &routeStory, &routeStory, &seriesStory};
constexpr RoutineTable kPreRoundStories{kPreRoundStoryRows};

// Fills the gauges by 2 a frame during the first round's introduction. Records whose first byte is
// 0 or whose gauge is locked are passed over.
void addIntroGauge() {
    for (u32 n = 0; n < 4; ++n) {
        const BoardAddress record = recordAt(n);
        if (read8(record) == 0 || read8(record + PlayerField::kGaugeLock) != 0)
            continue;
        const u16 gauge = static_cast<u16>(std::min<u32>(read16(record + PlayerField::kGauge) + 2u, 144));
        // Compared before the new value is written, so the sound comes just on the frame that
        // reaches the top: 143 is cut to 144 and sounds, while a gauge already at 144 stays quiet.
        const bool filled = gauge == 144 && read16(record + PlayerField::kGauge) != 144;
        write16(record + PlayerField::kGauge, gauge);
        if (filled) {
            // The sound routine works on the record in A6, so A6 is changed by this loop and
            // callers can't count on its old value.
            gCpu.A6 = record;
            requestSideSound241();
        }
    }
}

u8 freeSlots(ObjectPoolId pool) {
    return byteAt(kObjectPools[pool].countByte);
}

void introWaitPoses() {
    // A record the fight state leaves out (active byte 0) is never run by the player update, so it
    // never reaches its ready pose: waiting for it as well would hold a two-player round here.
    for (u32 n = 0; n < 4; ++n)
        if (read8(recordAt(n) + PlayerField::kActive) != 0 &&
            read16(recordAt(n) + PlayerField::kRoutine) != 0x0E02)
            return;
    setWordAt(WorkRamGlobals::kLowerState1, 2);
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setByteAt(WorkRamGlobals::kEntryLock, 0);
    setByteAt(WorkRamGlobals::kEntryLock2, 0);
    // The phase goes back to 0 before the flow object is spawned, so introFightDisplay cannot
    // react to a phase left from earlier.
    setByteAt(WorkRamGlobals::kRoundFlowPhase, 0);
    setPaletteRamBases(false);
    spawnFlow(0);
}
void introFightDisplay() {
    // Besides the phase, the step waits for enough free slots in the pool: eight for this display,
    // two before the fight starts.
    if (byteAt(WorkRamGlobals::kRoundFlowPhase) == 3 && freeSlots(kRoundFlowPool) >= 8) {
        setWordAt(WorkRamGlobals::kLowerState1, 4);
        spawnFlow(2);
    }
    // The gauges go on filling in the next step too, up to and including the frame that starts the
    // fight.
    if (wordAt(WorkRamGlobals::kRoundNumber) == 0)
        addIntroGauge();
}
void introStartFight() {
    if (byteAt(WorkRamGlobals::kRoundFlowPhase) == 6 && freeSlots(kRoundFlowPool) >= 2) {
        setWordAt(WorkRamGlobals::kRoundState, 6);
        clearSubStates();
        setByteAt(WorkRamGlobals::kFightInactive, 0);
        setByteAt(WorkRamGlobals::kRoundFlowPhase, 0);
        setByteAt(WorkRamGlobals::kSpeedControl, 1);
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(0x48000));
        for (s32 block :
             {WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock12})
            setByteAt(block + static_cast<s32>(ScrollLayerField::kLayerActive), 1);
        // Each record keeps the side its round set-up gave it: with every side 0 the players would
        // share one projectile pool and no thrown object could ever hit the other side.
        forEachRecord(PlayerField::kByte24, 0);
        spawnHitCounterDisplays();
        loadRoundPlayerPalettes();
        // Requested in the first round alone, so later rounds don't start the music again.
        if (wordAt(WorkRamGlobals::kRoundNumber) == 0)
            musicRequest(0);
    }
    if (wordAt(WorkRamGlobals::kRoundNumber) == 0)
        addIntroGauge();
}
constexpr Routine kIntroRows[] = {&introWaitPoses, &introFightDisplay, &introStartFight};
constexpr RoutineTable kIntroSteps{kIntroRows};

void postRoundWaitFreeze() {
    // The override byte works as a frame countdown here. The frame that brings it to 0 queues a
    // sound and still returns, so the rest of the step follows one frame later.
    if (byteAt(WorkRamGlobals::kLayerOverride) != 0) {
        addToByte(wramAddress(WorkRamGlobals::kLayerOverride), -1);
        if (byteAt(WorkRamGlobals::kLayerOverride) == 0)
            queueRoundSound(0xFF, 6);
        return;
    }
    setWordAt(WorkRamGlobals::kLowerState1, 2);
    setWordAt(WorkRamGlobals::kRoundFlowTimer, 151);
    spawnFlow(6);
    if (byteAt(WorkRamGlobals::kRoundDrawn) == 0 && byteAt(WorkRamGlobals::kTimeOver) == 0) {
        const BoardAddress winner = winnerRecord();
        // Bit 7 is added on top of the finish kind for a round won without time over.
        // seriesRecovery reads the low four bits, so this flag does not disturb its table index.
        write8(winner + PlayerField::kFinishKind, read8(winner + PlayerField::kFinishKind) | 0x80);
        if (fightState() == 6 && winner != recordAt(2))
            write8(recordAt(1) + PlayerField::kFinishKind,
                   read8(recordAt(1) + PlayerField::kFinishKind) | 0x80);
    }
    // Called at this point so that the recovery target is ready long before the result state
    // counts up to it.
    seriesRecovery();
}
void postRoundWait() {
    // The wait ends when the timer falls below zero. kRoundOver then changes from the 1 that
    // decideRound wrote to 0xFF.
    if (countdownBelowZero(WorkRamGlobals::kRoundFlowTimer)) {
        setWordAt(WorkRamGlobals::kLowerState1, 4);
        setByteAt(WorkRamGlobals::kRoundOver, 0xFF);
    }
}
// Tells the host who is out. It relies on settleMatch having taken the losing side out of
// kHumanSides already.
void reportRoundToHost(BoardAddress winner) {
    if (byteAt(WorkRamGlobals::kTeamMode) != 0) {
        if (byteAt(WorkRamGlobals::kHumanSides) == 0)
            hostAllRoundsDone();
        return;
    }
    if (byteAt(WorkRamGlobals::kEventMode) == 0) {
        // The mask holds the sides still in: 1 means that side 0 remains and player 1 is out, 2
        // the reverse, 0 that everyone is out, and 3 reports nothing.
        switch (byteAt(WorkRamGlobals::kHumanSides)) {
        case 0:
            return hostAllGameOver();
        case 1:
            return hostPlayerGameOver(1);
        case 2:
            return hostPlayerGameOver(0);
        default:
            return;
        }
    }
    // A decided event match empties the whole mask, so it cannot show who lost. The loser is
    // worked out from the winner's side instead: a win by side 0 reports player 1.
    if (byteAt(WorkRamGlobals::kHumanSides) != 0)
        return;
    if (byteAt(WorkRamGlobals::kRoundDrawn) != 0)
        return hostAllGameOver();
    hostPlayerGameOver(read8(winner + PlayerField::kSideIndex) != 0 ? 0 : 1);
}
void postRoundPoses() {
    // The set of records that must finish their pose depends on the fight state; state 6 uses
    // entry 3. The mask has to match exactly, so the step waits for all the records in it.
    const u8 mask = read8(gameFlowData(kFinishedPoseMaskTableOffset) + ((fightState() / 2) & 3));
    if (byteAt(WorkRamGlobals::kRoundFlowPhase) != 4 || byteAt(WorkRamGlobals::kPlayersDoneMask) != mask)
        return;
    const BoardAddress winner = winnerRecord();
    gCpu.A6 = winner;
    // With 2 wins needed this is round number 3, the fourth round, which is reached when an
    // earlier one was drawn.
    if (wordAt(WorkRamGlobals::kRoundNumber) == 2u * byteAt(WorkRamGlobals::kRoundsToWin) - 1 ||
        byteAt(WorkRamGlobals::kMatchDecided) != 0)
        queueRoundSound(0xDA, 7);
    // decideRound closed both entry locks. They open again here unless an ending, event mode or
    // the continue state has to keep them shut.
    if (byteAt(WorkRamGlobals::kEndingRequested) == 0 && byteAt(WorkRamGlobals::kEventMode) == 0 &&
        byteAt(WorkRamGlobals::kContinueState) == 0) {
        setByteAt(WorkRamGlobals::kEntryLock, 0);
        setByteAt(WorkRamGlobals::kEntryLock2, 0);
    }
    reportRoundToHost(winner);
    // There is nothing to tally after a draw, without a stored winner, or when one of the
    // opponents in records 2 and 3 won.
    const bool noBonus =
        byteAt(WorkRamGlobals::kRoundDrawn) != 0 || wordAt(WorkRamGlobals::kWinner) == 0 ||
        (fightState() == 6 ? isComputer(winner) : (read8(winner + PlayerField::kSideIndex) & 2) != 0);
    setWordAt(WorkRamGlobals::kRoundState, 10);
    if (noBonus) {
        // Sub-state 8 is resultWaitDisplay, and phase 7 is the value it waits for, so the result
        // state is over as soon as it runs.
        setWordAt(WorkRamGlobals::kLowerState1, 8);
        setWordAt(WorkRamGlobals::kRoundFlowTimer, 180);
        setByteAt(WorkRamGlobals::kRoundFlowPhase, 7);
    } else {
        // Series mode skips the tally and begins with the recovery steps.
        setWordAt(WorkRamGlobals::kLowerState1, byteAt(WorkRamGlobals::kSeriesMode) != 0 ? 2 : 0);
    }
}
constexpr Routine kPostRoundRows[] = {&postRoundWaitFreeze, &postRoundWait, &postRoundPoses};
constexpr RoutineTable kPostRoundSteps{kPostRoundRows};

void resultTally() {
    tallyBonus();
}
void resultRecoveryStart() {
    setWordAt(WorkRamGlobals::kLowerState1, 4);
    setWordAt(WorkRamGlobals::kRoundFlowTimer, 180);
    spawnFlow(4);
}
// Raises the winner's vitality by one point on every second frame until it reaches the target, so
// going from 100 to 120 takes about 40 frames. The trail start moves with it, and a new press
// jumps straight to the target.
void resultRecovery() {
    const BoardAddress winner = winnerRecord();
    const u16 target = read16(winner + PlayerField::kPresetVitality);
    // newPressHuman answers in D0, so D0 is cleared first; otherwise an old value could pass for a
    // press.
    gCpu.D0 = 0;
    newPressHuman();
    if (gCpu.D0 != 0) {
        write16(winner + PlayerField::kVitality, target);
        write16(winner + PlayerField::kTrailStart, target);
        setWordAt(WorkRamGlobals::kLowerState1, 6);
        return;
    }
    if ((byteAt(WorkRamGlobals::kBattleFrameCounter) & 1) != 0)
        return;
    // This tests for equality, so the target must not lie below the starting vitality, or the
    // count would run past it.
    if (read16(winner + PlayerField::kVitality) == target) {
        setWordAt(WorkRamGlobals::kLowerState1, 6);
        return;
    }
    write16(winner + PlayerField::kVitality, read16(winner + PlayerField::kVitality) + 1);
    write16(winner + PlayerField::kTrailStart, read16(winner + PlayerField::kTrailStart) + 1);
}
void resultRecoveryDone() {
    setWordAt(WorkRamGlobals::kLowerState1, 8);
}
void resultWaitDisplay() {
    // Phase 7 ends the display and moves on from state 10 to 12.
    if (byteAt(WorkRamGlobals::kRoundFlowPhase) == 7) {
        setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
        setWordAt(WorkRamGlobals::kRoundCountdown, 0);
        clearSubStates();
        return;
    }
    gCpu.D0 = 0;
    newPressHuman();
    // A press cuts the display short by moving the phase to 5. The comparison keeps a press from
    // setting back a phase that is already at 5 or beyond.
    if (gCpu.D0 != 0 && byteAt(WorkRamGlobals::kRoundFlowPhase) < 5)
        setByteAt(WorkRamGlobals::kRoundFlowPhase, 5);
}
constexpr Routine kResultRows[] = {&resultTally, &resultRecoveryStart, &resultRecovery, &resultRecoveryDone,
                                   &resultWaitDisplay};
constexpr RoutineTable kResultSteps{kResultRows};

// Goes to endRound's state with the fight step and the effects stopped and the objects reset,
// where advanceRoundState would leave the fight step running.
void advancePostMatchStory() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kRoundCountdown, 0);
    clearSubStates();
    setByteAt(WorkRamGlobals::kEffectStopFlag, 1);
    setByteAt(WorkRamGlobals::kFightStepOff, 1);
    shortObjectReset();
}
void postStoryFirst() {
    const u8 kind = byteAt(WorkRamGlobals::kMatchKind);
    const BoardAddress human = humanRecordAddress();
    // These bits differ from those of the story before the round, so the same record can be shown
    // one of each.
    const u8 bit = kind == 8 ? 0x04 : 0x10;
    if ((read8(human + PlayerField::kStory) & bit) != 0)
        return advancePostMatchStory();
    write8(human + PlayerField::kStory, read8(human + PlayerField::kStory) | bit);
    storyFirstStepFlags();
    const u8 story = read8(gameFlowData(kPostMatchStoryTableOffset) + (kind - 8) * 16u +
                           (read8(human + PlayerField::kCharacterSlot) & 31));
    setByteAt(WorkRamGlobals::kStoryNumber, story);
    // As before the round, 0x80 or more means no story; the state is left before the music request
    // and the pool set-up.
    if (static_cast<s8>(story) < 0)
        return advancePostMatchStory();
    musicRequest(0x1A);
    setupRoundFlowPool();
    setupLargeObjectPool();
    setWordAt(WorkRamGlobals::kLowerState1, 2);
}
void postStoryWait() {
    if (countdownBelowZero(WorkRamGlobals::kRoundFlowTimer))
        setWordAt(WorkRamGlobals::kLowerState1, 4);
}
void postStoryFinish() {
    queueRoundSound(0x222, 7);
    advancePostMatchStory();
}
constexpr Routine kPostStoryRows[] = {&postStoryFirst, &postStoryWait, &storyText, &postStoryFinish};
constexpr RoutineTable kPostStorySteps{kPostStoryRows};

} // namespace

void runPreRoundStory() {
    if (interrupted())
        return;
    // The mask makes the value even and at most 14, so it stays within the eight rows.
    kPreRoundStories.jump(byteAt(WorkRamGlobals::kMatchKind) & 0x0E);
}

void runRoundIntro() {
    if (interrupted())
        return;
    kIntroSteps.jump(wordAt(WorkRamGlobals::kLowerState1));
}

// The fight state: looks for a knock-out, runs the round clock, and on a result settles the round
// and the match before moving to state 8.
void decideRound() {
    if (interrupted())
        return;
    // testKnockOut answers in D0 with the same codes as compareVitality; 0 means that the fight
    // goes on.
    gCpu.D0 = 0;
    testKnockOut();
    setByteAt(WorkRamGlobals::kRoundResult, gCpu.D0);
    // The clock stands still on the frame of a knock-out and while an action freeze or the layer
    // override is active.
    if (gCpu.D0 == 0 &&
        (byteAt(WorkRamGlobals::kActionFreeze) | byteAt(WorkRamGlobals::kLayerOverride)) == 0) {
        addToByte(wramAddress(WorkRamGlobals::kTimerTick), -1);
        if (byteAt(WorkRamGlobals::kTimerTick) == 0) {
            // With no time limit (setting 4) the tick table has no entry: the timer holds.
            if (byteAt(WorkRamGlobals::kTimerSetting) > 3) {
                setByteAt(WorkRamGlobals::kTimerTick, 1);
            } else {
                setByteAt(WorkRamGlobals::kTimerTick, tickForSetting());
                addToByte(wramAddress(WorkRamGlobals::kRoundTimer), -1);
                // Time is over on the step below zero, so the timer shows 0 for one full tick
                // first. The signed test catches the wrapped 0xFF, and the timer is then put back
                // to 0.
                if (static_cast<s8>(byteAt(WorkRamGlobals::kRoundTimer)) < 0) {
                    setByteAt(WorkRamGlobals::kRoundTimer, 0);
                    setByteAt(WorkRamGlobals::kTimeOver, 0xFF);
                    compareVitality();
                }
            }
        }
    }
    if (byteAt(WorkRamGlobals::kRoundResult) == 0)
        return;
    if (byteAt(WorkRamGlobals::kRoundResult) != 3) {
        pickFrontRecords();
        decideRoundWinner();
    } else {
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
        setByteAt(WorkRamGlobals::kRoundDrawn, 1);
    }
    checkFinalMatch();
    settleMatch();
    // A round that ends on time gets no slow motion.
    if (byteAt(WorkRamGlobals::kTimeOver) == 0) {
        setByteAt(WorkRamGlobals::kSlowMotionSteps, 60);
        setByteAt(WorkRamGlobals::kSlowMotionDelay, 3);
        setByteAt(WorkRamGlobals::kSlowMotionPeriod, 3);
    }
    setWordAt(WorkRamGlobals::kRoundState, 8);
    // A long write, so it clears the word after the sub-state as well.
    setLongAt(WorkRamGlobals::kLowerState1, 0);
    setByteAt(WorkRamGlobals::kFightInactive, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    setByteAt(WorkRamGlobals::kRoundOver, 1);
    setByteAt(WorkRamGlobals::kSpeedControl, 0);
    forEachRecord(PlayerField::kExclusiveRun, 0);
    // Comes last because the winner, draw and time-over flags have their final values by now.
    evaluateRoundEnd();
}

void runPostRound() {
    kPostRoundSteps.jump(wordAt(WorkRamGlobals::kLowerState1));
}

void runResult() {
    if (interrupted())
        return;
    kResultSteps.jump(wordAt(WorkRamGlobals::kLowerState1));
}

// Takes the vitality points in D6 and returns them times the multiplier in D6, the points
// themselves in D2 and the multiplier as two decimal digits in D3, so 12 comes back as 0x12.
// Without a time limit the multiplier is 0, and so is the product.
void computeTimeMultiplier() {
    const u8 seconds = std::min<u8>(byteAt(WorkRamGlobals::kRoundTimer), 99);
    u32 multiplier = 0;
    if (byteAt(WorkRamGlobals::kTimerSetting) != 4) {
        // Two tables are chained: the seconds left, at most 99, give a bucket, and the bucket, at
        // most 11, picks a word.
        const u8 bucket = read8(gameFlowData(kTimeBucketTableOffset) + seconds);
        multiplier = read16(gameFlowData(kTimeMultiplierTableOffset) + 2u * std::min<u8>(bucket, 11));
    }
    gCpu.D2 = gCpu.D6;
    gCpu.D6 = gCpu.D2 * multiplier;
    gCpu.D3 = (multiplier / 10) << 4 | (multiplier % 10);
}

// Returns the bonus for the count of straight wins, capped at 8, in binary in D2 and as four
// decimal digits in D6: 1500 would give 0x1500. D6 is overwritten, so tallyBonus saves its points
// first.
void straightWinBonus() {
    const u32 index = std::min<u32>(byteAt(WorkRamGlobals::kPerfectCount), 8);
    gCpu.D2 = read16(gameFlowData(kStraightBonusTableOffset) + 2 * index);
    gCpu.D6 = (gCpu.D2 / 1000) << 12 | (gCpu.D2 / 100 % 10) << 8 | (gCpu.D2 / 10 % 10) << 4 | (gCpu.D2 % 10);
}

void tallyBonus() {
    // Set at the start because the whole tally is worked out in this one call; the next frame
    // already waits for the display.
    setWordAt(WorkRamGlobals::kLowerState1, 8);
    setWordAt(WorkRamGlobals::kRoundFlowTimer, 180);
    BoardAddress winner = winnerRecord();
    if (byteAt(WorkRamGlobals::kScoringOff) == 0) {
        s32 v = static_cast<s16>(read16(winner + PlayerField::kVitality));
        if (fightState() == 6) {
            // The team's vitality is the average rounded down: 100 and 45 make 145, which gives
            // 72. The points go to the human's record, which need not be record 0.
            v = (vitality(0) + vitality(1)) >> 1;
            winner = humanRecordAddress();
        }
        if (v < 0)
            v = 0;
        // Full vitality is worth 300 instead of 144, so 143 counts as 143 but an untouched winner
        // gets more than double.
        if (v == 144)
            v = 300;
        const u32 vitalityBcd = bcdFromBinary(static_cast<u32>(v));
        setWordAt(WorkRamGlobals::kTallyVitality, vitalityBcd);
        gCpu.D6 = static_cast<u32>(v);
        computeTimeMultiplier();
        setWordAt(WorkRamGlobals::kTallyMultiplier, gCpu.D3);
        u32 points = gCpu.D6;
        straightWinBonus();
        setWordAt(WorkRamGlobals::kTallyStraight, gCpu.D6);
        // The straight bonus is stored for the display in any case but joins the points just after
        // a straight win.
        if (byteAt(WorkRamGlobals::kPerfectMatch) != 0)
            points += gCpu.D2;
        // Points x 100: the BCD value moved up two digits.
        gCpu.D0 = bcdFromBinary(points) << 8;
        gCpu.A0 = winner;
        addScore();
        // Scores are packed decimal, so the difference is taken in binary and converted back. A
        // start above the present score gives 0 instead of wrapping.
        const u32 score = bcdToBinary(read32(winner + PlayerField::kScore));
        const u32 start = bcdToBinary(read32(winner + PlayerField::kRoundStartScore));
        write32(winner + PlayerField::kRoundPoints, bcdFromBinary(score >= start ? score - start : 0));
    }
    u8 combo = read8(winnerRecord() + PlayerField::kBestCombo);
    if (fightState() == 6)
        combo = std::max(read8(recordAt(0) + PlayerField::kBestCombo),
                         read8(recordAt(1) + PlayerField::kBestCombo));
    setByteAt(WorkRamGlobals::kTallyCombo, combo);
    spawnFlow(4);
}

// Works out the vitality a human winner regains after a decided series match, as the sum of a
// time, a random, a finish and a combo part. The result goes into the preset vitality, which
// resultRecovery then counts up to.
void seriesRecovery() {
    const BoardAddress winner = winnerRecord();
    if (byteAt(WorkRamGlobals::kSeriesMode) == 0 || byteAt(WorkRamGlobals::kMatchDecided) == 0 ||
        byteAt(WorkRamGlobals::kRoundDrawn) != 0 || wordAt(WorkRamGlobals::kWinner) == 0 ||
        isComputer(winner))
        return;
    const u32 match = std::min<u32>(wordAt(WorkRamGlobals::kRouteIndex), 26);
    const u8 timePart = byteAt(WorkRamGlobals::kTimerSetting) == 4
                            ? 0
                            : read8(gameFlowData(kRecoveryTimeTablesOffset) + 100 * match +
                                    std::min<u8>(byteAt(WorkRamGlobals::kRoundTimer), 99));
    nextRandom();
    const u8 randomPart =
        read8(gameFlowData(kRecoveryRandomRowsOffset) + 32 * (match % 6) + (lowByte(gCpu.D0) & 31));
    const u32 finish =
        byteAt(WorkRamGlobals::kTimeOver) != 0 ? 3 : read8(winner + PlayerField::kFinishKind) & 15;
    const u8 finishPart = read8(gameFlowData(kRecoveryFinishTableOffset) + finish);
    const u8 comboPart = read8(gameFlowData(kRecoveryComboTableOffset) +
                               std::min<u8>(read8(winner + PlayerField::kBestCombo), 15));
    // The parts are packed decimal, so they need bcdAdd. The mask keeps two digits: a sum of 105
    // is left as 05.
    const u32 total = bcdAdd(bcdAdd(timePart, randomPart), bcdAdd(finishPart, comboPart)) & 0xFF;
    setByteAt(WorkRamGlobals::kTallyTimePart, timePart);
    setByteAt(WorkRamGlobals::kTallyRandomPart, randomPart);
    setByteAt(WorkRamGlobals::kTallyFinishPart, finishPart);
    setWordAt(WorkRamGlobals::kTallyTotal, total);
    // Vitality 120 with a total of 0x30 makes 150, which is cut to the full 144.
    const u32 recovered = std::min<u32>(
        std::max<s32>(static_cast<s16>(read16(winner + PlayerField::kVitality)), 0) + bcdToBinary(total),
        144);
    write16(winner + PlayerField::kPresetVitality, static_cast<u16>(recovered));
}

void runPostMatchStory() {
    if (interrupted())
        return;
    const u8 kind = byteAt(WorkRamGlobals::kMatchKind);
    // A story follows just a decided match without a continue, and for kinds 8 and 10. The kind
    // test also protects postStoryFirst, whose table offset counts from kind 8.
    if (byteAt(WorkRamGlobals::kMatchDecided) == 0 || byteAt(WorkRamGlobals::kContinueState) != 0 ||
        (kind != 8 && kind != 10))
        return advancePostMatchStory();
    kPostStorySteps.jump(wordAt(WorkRamGlobals::kLowerState1));
}

// Clears up after the round and picks one of four ways on: the ending, the next opponent or
// post-match state, the end of an undecided series or final round, or another round.
void endRound() {
    // Round state 0 is the set-up, so whatever comes next starts from there.
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kFightStepOff, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    clearBytesAt(
        {WorkRamGlobals::kFightInactive, WorkRamGlobals::kPlayersDoneMask, WorkRamGlobals::kPlayersHaltedB});
    forEachRecord(PlayerField::kOnScreen, 0);
    setByteAt(WorkRamGlobals::kRoundTimer, 99);
    // Without a time limit the tick must be 1 and not a table value, as in decideRound.
    setByteAt(WorkRamGlobals::kTimerTick, byteAt(WorkRamGlobals::kTimerSetting) > 3 ? 1 : tickForSetting());
    for (u32 n = 0; n < 2; ++n)
        if (byteAt(WorkRamGlobals::kVersus) == 0 && !isComputer(recordAt(n)))
            write32(recordAt(n) + PlayerField::kRankedScore, read32(recordAt(n) + PlayerField::kScore));
    // Tested before the decided match, since a match that leads to an ending is often decided as
    // well.
    if (byteAt(WorkRamGlobals::kEndingRequested) != 0)
        return enterEnding();
    if (byteAt(WorkRamGlobals::kMatchDecided) != 0) {
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
        setByteAt(WorkRamGlobals::kFightStepOff, 1);
        const BoardAddress winner = winnerRecord(), loser = loserRecord();
        // The count of straight wins goes on just after a straight win by a human outside versus;
        // any other decided match starts it again at 0.
        if (!(byteAt(WorkRamGlobals::kVersus) == 0 && !isComputer(winner) &&
              byteAt(WorkRamGlobals::kPerfectMatch) != 0))
            setByteAt(WorkRamGlobals::kPerfectCount, 0);
        if (byteAt(WorkRamGlobals::kEventMode) != 0)
            return toPostMatch();
        if (fightState() == 6) {
            // Side index bit 1 marks the opponent's side in state 6, so the team has lost.
            if ((read8(winner + PlayerField::kSideIndex) & 2) != 0)
                return toPostMatch();
            gCpu.A0 = winner;
            return nextTeamOpponent();
        }
        // The winner is handed over in A0. The choice is made even when the computer won, and
        // toPostMatch then replaces the match state set above.
        gCpu.A0 = winner;
        chooseNextOpponent();
        if (isComputer(winner))
            return toPostMatch();
        // The human winner plays on, and the loser's record passes to the computer for the next
        // opponent.
        write8(loser + PlayerField::kCpuControlled, 1);
        return;
    }
    // No winner, but no further round either: the sub-mode moves on, and the state words are
    // cleared from the match state down.
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0 || byteAt(WorkRamGlobals::kFinalRound) != 0) {
        shortObjectReset();
        setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
        clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
        setByteAt(WorkRamGlobals::kFightStepOff, 1);
        setByteAt(WorkRamGlobals::kPerfectCount, 0);
        setWordAt(WorkRamGlobals::kFightState, 0);
        write8(recordAt(0) + PlayerField::kCpuControlled, 1);
        write8(recordAt(1) + PlayerField::kCpuControlled, 1);
        forEachRecord(PlayerField::kOnScreen, 0);
        return;
    }
    setLongAt(WorkRamGlobals::kPaletteBase, boardAddress(kSwitchedPaletteBlockOffset));
    setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(kSwitchedPaletteBlockOffset));
    fullObjectReset();
    // Drawn rounds are counted too, which the straight-win test in decideRoundWinner depends on.
    setWordAt(WorkRamGlobals::kRoundNumber, wordAt(WorkRamGlobals::kRoundNumber) + 1);
    loadStagePalettesBright();
    // The fight step is switched off at this point, so runRound will not update the stage or build
    // the display list in this frame; both are done here instead, with the new bars and scene
    // objects already in place.
    updateStage();
    createFightBars();
    createStageSceneObjects();
    buildObjectDisplayList();
}

} // namespace board

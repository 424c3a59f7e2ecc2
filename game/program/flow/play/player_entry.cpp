/*
 * Runs the coin, start, continue and game-over flow of both sides as a two-level state machine. On
 * each pass runPlayerEntryPass points A6 at a side's record and, while its kEntryStatus is 0,
 * jumps by kEntryMode; the mode's routine tests the flow flags and, name entry apart, jumps on by
 * kEntryStep. The helpers reach the record through A6, so it has to stay on the current side.
 * Steps store a message id in the record, and drawEntryMessages turns the ids into sprites at the
 * end of the pass.
 */
#include "game/program/flow/play/player_entry.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/base/host_link.h"
#include "game/program/base/record_access.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/scores.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace gameflow;

namespace {

// Credit record fields (the record at A5+0x70, or A5+0x78 for side 1 with separate credits).

u32 side() {
    return self8(PlayerField::kSideIndex) & 1;
}
// Side 0 gives 1 and side 1 gives 2, the mask used in kSidesInPlay, kCountdownSides and the start
// button bytes; a value of 3 there means both sides.
u32 sideBit() {
    return 1u << side();
}
BoardAddress otherRecord() {
    return gCpu.A6 == recordAt(0) ? recordAt(1) : recordAt(0);
}
bool freePlay() {
    return byteAt(WorkRamGlobals::kFreePlay) != 0;
}
// Only side 1 with separate credits has a record of its own. Otherwise both sides draw on the same
// one, so one side's payment can leave the other short.
BoardAddress creditRecord() {
    return wramAddress(byteAt(WorkRamGlobals::kSeparateCredits) != 0 && side() == 1 ? 0x78 : 0x70);
}
void stepBy(s32 delta) {
    addToByte(gCpu.A6 + PlayerField::kEntryStep, delta);
}
void setModeAndStep(u32 mode, u32 step) {
    setSelf8(PlayerField::kEntryMode, mode);
    setSelf8(PlayerField::kEntryStep, step);
}
void showMessage(u32 id) {
    setLowByte(gCpu.D0, id);
    setEntryMessage();
}
void clearMessage() {
    setSelf8(PlayerField::kEntryMessage, 0);
}
// Bits that are down now and were up in the previous input word, so a held button counts once.
u16 newAttackPresses() {
    return static_cast<u16>(read16(gCpu.A6 + PlayerField::kRawInput) &
                            ~read16(gCpu.A6 + PlayerField::kRawInputPrevious) & kAttackButtons);
}

// The cost of a play, 1 + the extra credit, subtracted in packed BCD from the credit byte: on a
// borrow nothing changes. `commit` false tests on a copy.
bool payForPlay(bool commit) {
    const BoardAddress record = creditRecord();
    const u8 cost = static_cast<u8>(1 + byteAt(WorkRamGlobals::kExtraCredit));
    // Copies on the parked-points scratch, so the subtraction runs on the address space's bytes.
    const BoardAddress scratch = wramAddress(WorkRamGlobals::kParkedPoints);
    // This overwrites kParkedPoints, so points parked there do not survive a call, not even a mere
    // test.
    write8(scratch, read8(record + CoinSlotRecord::kCredits));
    write8(scratch + 1, cost);
    // Clears the extend bit, which the BCD subtraction would otherwise take off as one more.
    // Credits 0x10 at cost 1 then give 0x09, while credits 0x01 at cost 2 borrow and the play is
    // refused.
    andiCcr(0xEF);
    sbcdByte(scratch + 1, scratch);
    if (gCpu.flagCarry != 0)
        return false;
    if (commit) {
        hostUseCredits(read8(record + CoinSlotRecord::kHostSide), cost);
        write8(record + CoinSlotRecord::kCredits, read8(scratch));
    }
    return true;
}
// Free play succeeds without touching the credit byte; otherwise a true result means the credits
// are already gone.
bool tryPay() {
    return freePlay() || payForPlay(true);
}

u8 coinsNeededMessage(BoardAddress record) {
    const u8 coins = read8(record + CoinSlotRecord::kCoinsCounted);
    const u8 perCredit = read8(record + CoinSlotRecord::kCoinsPerCredit);
    // The id encodes the number of coins. At 3 coins per credit, 1 coin counted gives 15 + 2 = 17,
    // and no coin gives 3 + 2 = 5.
    return static_cast<u8>(coins != 0 ? 15 + (perCredit - coins) : perCredit + 2);
}

// The blink: a new message only on frames whose low 6 bits are 0, the second one while bit 6 is set.
void blinkMessage(u32 first, u32 second) {
    const u8 frame = byteAt(WorkRamGlobals::kFrameCounter);
    // On the other 63 frames the stored id simply stands, so each message lasts 64 frames and the
    // pair repeats every 128.
    if ((frame & 0x3F) != 0)
        return;
    showMessage((frame & 0x40) != 0 ? second : first);
}

// Modes go up by 2, so an in-game side in mode 6 arrives at name entry, mode 8, with step 0. The
// countdown fields and the side's countdown bit are cleared so that nothing of this mode carries
// over.
void leaveToNextMode() {
    addToByte(gCpu.A6 + PlayerField::kEntryMode, 2);
    setSelf8(PlayerField::kEntryStep, 0);
    for (u32 f : {PlayerField::kEntryTimer, PlayerField::kEntryTimer + 1, PlayerField::kContinueTicks,
                  PlayerField::kContinueDigit, PlayerField::kContinues, PlayerField::kSeriesRequest})
        setSelf8(f, 0);
    setByteAt(WorkRamGlobals::kCountdownSides, byteAt(WorkRamGlobals::kCountdownSides) & ~sideBit());
    clearMessage();
}

void addOneToScore(BoardAddress record) {
    setLongAt(WorkRamGlobals::kParkedPoints, 1);
    const u32 a0 = gCpu.A0, a1 = gCpu.A1;
    // Both pointers start just past their long, since the BCD addition works backwards from the
    // lowest byte. A0 and A1 are put back for the caller.
    gCpu.A0 = wramAddress(WorkRamGlobals::kParkedPoints) + 4;
    gCpu.A1 = record + PlayerField::kScore + 4;
    addBcd32Clamped();
    gCpu.A0 = a0;
    gCpu.A1 = a1;
}

bool entryBlockedByFlow() {
    return byteAt(WorkRamGlobals::kEntryBlocked) != 0 || byteAt(WorkRamGlobals::kEndingRequested) != 0 ||
           byteAt(WorkRamGlobals::kFlowLeaves) != 0;
}
// A true result means the closed message is already set, so the caller returns without running its
// step.
bool entryClosed() {
    if (byteAt(WorkRamGlobals::kEntryAllowed) != 0)
        return false;
    showMessage(wordAt(WorkRamGlobals::kSettingRecord) != 0 ? kEntryClosedSetting : kEntryClosed);
    return true;
}

// Steps 0 and 2 of mode 0: the coin and credit messages until a play is paid for.
void waitCreditsStep(bool first) {
    const BoardAddress record = creditRecord();
    const u8 credits = read8(record + CoinSlotRecord::kCredits);
    if (byteAt(WorkRamGlobals::kExtraCredit) != 0) {
        // A test on a copy: nothing is taken here. The play is paid for in readyStep2, once start
        // is pressed.
        if (payForPlay(false))
            return setModeAndStep(2, 0);
        // The first step shows its message at once, as the blink in the next step may wait up to
        // 63 frames for its turn.
        if (first) {
            stepBy(2);
            return showMessage(credits == 0 ? kEntryTwoCreditsWait : kEntryNeedCredits);
        }
        // Some credit, but less than the cost: the message stays steady. The blink is kept for an
        // empty credit byte.
        if (credits != 0)
            return showMessage(kEntryNeedCredits);
        return blinkMessage(kEntryTwoCreditsWait, read8(otherRecord() + PlayerField::kOtherMessage));
    }
    if (credits != 0 || freePlay())
        return setModeAndStep(2, 0);
    if (first) {
        stepBy(2);
        return showMessage(coinsNeededMessage(record));
    }
    // Coins towards an unfinished credit also give a steady message, whose id follows the count as
    // coins drop.
    if (read8(record + CoinSlotRecord::kCoinsCounted) != 0)
        return showMessage(coinsNeededMessage(record));
    blinkMessage(coinsNeededMessage(record), read8(otherRecord() + PlayerField::kOtherMessage));
}

void readyStep0() {
    stepBy(2);
    showMessage(freePlay() ? kEntryFreePlayStart : kEntryPressStart);
}

void readyStep2() {
    blinkMessage(freePlay() ? kEntryFreePlayStart : kEntryPressStart, 0);
    startPressedThisFrame();
    // The order matters: tryPay takes the credits, so it may run only after a start press has been
    // seen.
    if (gCpu.flagResult == 0 || !tryPay())
        return;
    addToByte(wramAddress(WorkRamGlobals::kPlayCounter), 1);
    // Mode and step are set before entryJoined, which jumps by them and so runs acceptStart in
    // this same pass.
    setModeAndStep(4, 0);
    for (u32 f : {PlayerField::kLoserFlag, PlayerField::kByte146, PlayerField::kByte147,
                  PlayerField::kByte148, PlayerField::kStory, PlayerField::kContinues,
                  PlayerField::kRandomSelection, PlayerField::kChosenLevel, PlayerField::kScore})
        setSelf8(f, 0);
    write16(gCpu.A6 + PlayerField::kBeaten, 0);
    setSelf8(PlayerField::kChosenSlot, side());
    entryJoined();
}

void startGameFromEntry() {
    // acceptStart sets kHold to 1 and moves to this step. The step then waits, showing no message,
    // until bit 7 of kHold comes up; only then is the record set up and the top mode changed.
    if ((byteAt(WorkRamGlobals::kHold) & 0x80) != 0) {
        initPlayerRecordOnJoin();
        setWordAt(WorkRamGlobals::kTopMode, 2);
        setWordAt(WorkRamGlobals::kWord02, 0);
        clearLongsAt(WorkRamGlobals::kSubMode, WorkRamGlobals::kStateWordsEnd);
        setByteAt(WorkRamGlobals::kChallengerInterrupt, 0);
    }
    clearMessage();
}

void startContinueCountdown() {
    stepBy(2);
    const BoardAddress record = creditRecord();
    // The baseline for later coins: only a count above these values restarts the countdown.
    setSelf8(PlayerField::kSeenCredits, read8(record + CoinSlotRecord::kCredits));
    setSelf8(PlayerField::kSeenCoins, read8(record + CoinSlotRecord::kCoinsCounted));
    setSelf8(PlayerField::kContinueTicks, kContinueTicks);
    setSelf8(PlayerField::kContinueDigit, 9);
    // The divider falls by one a pass and acts below 0, so 1 gives one tick every second pass. A
    // digit therefore lasts 2 * kContinueTicks passes.
    setSelf8(PlayerField::kTickDivider, 1);
    clearMessage();
}

void restartCountdown(BoardAddress record) {
    write8(record + PlayerField::kContinueTicks, kContinueTicks);
    write8(record + PlayerField::kContinueDigit, 9);
    write8(record + PlayerField::kTickDivider, 1);
}

bool continueBlocked() {
    return byteAt(WorkRamGlobals::kScreenBusy) != 0 || byteAt(WorkRamGlobals::kEntryLock) != 0 ||
           byteAt(WorkRamGlobals::kEntryLock2) != 0;
}

void runContinueCountdown() {
    if (!continueBlocked() && newAttackPresses() != 0) {
        // A fresh attack press skips to the next digit with its full time, for example from 5 to
        // 4.
        if (self8(PlayerField::kContinueDigit) != 0) {
            addToByte(gCpu.A6 + PlayerField::kContinueDigit, -1);
            setSelf8(PlayerField::kContinueTicks, kContinueTicks);
            setSelf8(PlayerField::kTickDivider, 1);
        } else {
            // At digit 0 a press ends the countdown in this pass: the divider drops to -1 below,
            // the single tick left runs out and the digit falls below 0.
            setSelf8(PlayerField::kTickDivider, 0);
            setSelf8(PlayerField::kContinueTicks, 1);
        }
    }
    const BoardAddress record = creditRecord();
    // Coming after the button check, a new coin overrides a press made in the same pass.
    if (read8(record + CoinSlotRecord::kCredits) > self8(PlayerField::kSeenCredits) ||
        read8(record + CoinSlotRecord::kCoinsCounted) > self8(PlayerField::kSeenCoins)) {
        setSelf8(PlayerField::kSeenCredits, read8(record + CoinSlotRecord::kCredits));
        setSelf8(PlayerField::kSeenCoins, read8(record + CoinSlotRecord::kCoinsCounted));
        // With both sides counting down, a coin gives both of them the full time again.
        if (byteAt(WorkRamGlobals::kCountdownSides) == 3) {
            restartCountdown(recordAt(0));
            restartCountdown(recordAt(1));
        } else {
            restartCountdown(gCpu.A6);
        }
    }
    startWithCredits();
    // startWithCredits passes with any credit at all; tryPay then checks the full cost, so one
    // credit is refused where a play costs two.
    if (gCpu.flagResult != 0 && tryPay()) {
        setByteAt(WorkRamGlobals::kCountdownSides, byteAt(WorkRamGlobals::kCountdownSides) & ~sideBit());
        setModeAndStep(4, 0);
        setSelf8(PlayerField::kContinueTicks, kContinueTicks);
        setSelf8(PlayerField::kTickDivider, 1);
        setSelf8(PlayerField::kLoserFlag, 1);
        // The continue count stops at 99, the most the score's last two decimal digits can hold,
        // since both go up together here.
        if (self8(PlayerField::kContinues) != 99) {
            addToByte(gCpu.A6 + PlayerField::kContinues, 1);
            addOneToScore(gCpu.A6);
        }
        // Keeps the last two decimal digits and drops the points. A score of 0x00045300 becomes
        // 0x00045301 above and 0x00000001 here.
        write32(gCpu.A6 + PlayerField::kScore, read32(gCpu.A6 + PlayerField::kScore) & 0xFF);
        addToByte(wramAddress(WorkRamGlobals::kPlayCounter), 1);
        return entryJoined();
    }
    // While blocked the countdown stands still and its message is hidden; time goes on from the
    // same digit afterwards.
    if (continueBlocked())
        return clearMessage();
    addToByte(gCpu.A6 + PlayerField::kTickDivider, -1);
    if (static_cast<s8>(self8(PlayerField::kTickDivider)) < 0) {
        setSelf8(PlayerField::kTickDivider, 1);
        const u8 ticks = self8(PlayerField::kContinueTicks);
        setSelf8(PlayerField::kContinueTicks, ticks - 1);
        // The test uses the value before the subtraction, so the tick that reaches 0 takes the
        // digit down. Digit 0 gets its full time too, and only the step below it leaves the mode.
        if (ticks == 1) {
            setSelf8(PlayerField::kContinueTicks, kContinueTicks);
            addToByte(gCpu.A6 + PlayerField::kContinueDigit, -1);
            if (static_cast<s8>(self8(PlayerField::kContinueDigit)) < 0)
                return leaveToNextMode();
        }
    }
    // Refreshed on each counting pass, because the values can also fall. If the other side spends
    // a shared credit and 2 becomes 1, the next credit is still seen as a rise.
    setSelf8(PlayerField::kSeenCredits, read8(record + CoinSlotRecord::kCredits));
    setSelf8(PlayerField::kSeenCoins, read8(record + CoinSlotRecord::kCoinsCounted));
    showMessage(kEntryContinue);
    drawContinueDigit();
}

void gameOverStep4() {
    stepBy(2);
    setSelf8(PlayerField::kContinueTicks, 90);
    showMessage(kEntryGameOver);
}

void gameOverStep8();

void gameOverStep6() {
    addToByte(gCpu.A6 + PlayerField::kContinueTicks, -1);
    // Ends after 90 passes or on an attack press. Step 8 is run straight away, so its first pass
    // is this one.
    if (newAttackPresses() != 0 || self8(PlayerField::kContinueTicks) == 0) {
        stepBy(2);
        setSelf8(PlayerField::kContinueTicks, 30);
        return gameOverStep8();
    }
    showMessage(kEntryGameOver);
}

void gameOverStep8() {
    addToByte(gCpu.A6 + PlayerField::kContinueTicks, -1);
    // The signed test lets 0 through, so from 30 the message is shown for 30 passes and the next
    // one goes on.
    if (static_cast<s8>(self8(PlayerField::kContinueTicks)) >= 0)
        return showMessage(kEntryGameOver);
    stepBy(2);
    write16(gCpu.A6 + PlayerField::kScore, 0);
    setSelf8(PlayerField::kContinues, 0);
    setByteAt(WorkRamGlobals::kSidesInPlay, byteAt(WorkRamGlobals::kSidesInPlay) & ~sideBit());
    clearMessage();
}

void gameOverStep10() {
    // The side waits here without a message until kContinueState is 0, and only then returns to
    // mode 0.
    if (byteAt(WorkRamGlobals::kContinueState) != 0)
        return clearMessage();
    // A long write: it clears the mode and the three bytes after it.
    write32(gCpu.A6 + PlayerField::kEntryMode, 0);
}

// Mode 6's steps 0-10, which modes 4 (from step 4) and 10 (from step 0, as steps 4-10) share.
constexpr Routine kInGameStepRows[] = {&startContinueCountdown, &runContinueCountdown, &gameOverStep4,
                                       &gameOverStep6,          &gameOverStep8,        &gameOverStep10};
constexpr RoutineTable kInGameSteps{kInGameStepRows};

void waitStep0() {
    waitCreditsStep(true);
}
void waitStep2() {
    waitCreditsStep(false);
}
void readyStep4() {
    acceptStart();
}
void readyStep6() {
    startGameFromEntry();
}
constexpr Routine kCreditsReadyStepRows[] = {&readyStep0, &readyStep2, &readyStep4, &readyStep6};
constexpr RoutineTable kCreditsReadySteps{kCreditsReadyStepRows};
// Step values go up by 2 per row, so step 2 is waitStep2 and step 4 is readyStep0.
constexpr Routine kWaitStepRows[] = {&waitStep0,  &waitStep2,  &readyStep0,
                                     &readyStep2, &readyStep4, &readyStep6};
constexpr RoutineTable kWaitSteps{kWaitStepRows};
// Steps 0 and 2 belong to mode 4 itself; from step 4 on the rows are those of mode 6, shifted by
// 4.
constexpr Routine kJoinedStepRows[] = {&acceptStart,          &startGameFromEntry, &startContinueCountdown,
                                       &runContinueCountdown, &gameOverStep4,      &gameOverStep6,
                                       &gameOverStep8,        &gameOverStep10};
constexpr RoutineTable kJoinedSteps{kJoinedStepRows};

// Rows for modes 0, 2, 4, 6, 8 and 10 in this order; leaveToNextMode relies on it when it adds 2.
constexpr Routine kEntryModeRows[] = {&entryWaitCredits, &entryCreditsReady, &entryJoined,
                                      &entryInGame,      &entryNameEntry,    &entryGameOver};

} // namespace

const RoutineTable kEntryModeRoutines{kEntryModeRows};

// D0.b carries the wanted id, which two conditions override. kEntryLock2 blanks it, and a series
// request on the other side replaces it with the challenge message, even where the blink asks for
// 0. clearMessage writes the field directly and so bypasses both.
void setEntryMessage() {
    u8 id = lowByte(gCpu.D0);
    if (byteAt(WorkRamGlobals::kEntryLock2) != 0)
        id = 0;
    else if (read8(otherRecord() + PlayerField::kSeriesRequest) != 0)
        id = kEntryChallenge;
    setSelf8(PlayerField::kEntryMessage, id);
}

void startPressedThisFrame() {
    const bool blocked = byteAt(WorkRamGlobals::kFlowLeaves) != 0 ||
                         byteAt(WorkRamGlobals::kScreenBusy) != 0 || byteAt(WorkRamGlobals::kEntryLock) != 0;
    // Newest bits without the previous ones: 0x03 after 0x01 leaves 0x02, a press by side 1 only.
    // Holding start therefore does not count again.
    const u8 pressed = byteAt(WorkRamGlobals::kSystemNewest) & ~byteAt(WorkRamGlobals::kSystemPrevious);
    gCpu.flagResult = !blocked && (pressed & sideBit()) != 0 ? 1 : 0;
}

// Returns its answer in flagResult, like startPressedThisFrame, and leaves A4 on the credit
// record.
void startWithCredits() {
    gCpu.A4 = creditRecord();
    if (freePlay() || read8(gCpu.A4 + CoinSlotRecord::kCredits) != 0)
        return startPressedThisFrame();
    gCpu.flagResult = 0;
}

void entryWaitCredits() {
    if (entryBlockedByFlow())
        return clearMessage();
    if (entryClosed())
        return;
    kWaitSteps.jump(self8(PlayerField::kEntryStep));
}

void entryCreditsReady() {
    if (entryBlockedByFlow() || byteAt(WorkRamGlobals::kEntryLock) != 0 ||
        byteAt(WorkRamGlobals::kScreenBusy) != 0)
        return clearMessage();
    if (entryClosed())
        return;
    // The credits may have gone to the other side since this mode was entered, so the cost is
    // tested again on each pass that gets here, and a shortfall goes back to mode 0.
    if (!freePlay() && !payForPlay(false))
        return setModeAndStep(0, 0);
    kCreditsReadySteps.jump(self8(PlayerField::kEntryStep));
}

void acceptStart() {
    if (byteAt(WorkRamGlobals::kEntryLock) != 0 || byteAt(WorkRamGlobals::kScreenBusy) != 0 ||
        byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return clearMessage();
    // With kContinueState set, the side joins at once, without the backdrop sequence; the counters
    // are adjusted first unless both sides are already in play.
    if (byteAt(WorkRamGlobals::kContinueState) != 0) {
        if (byteAt(WorkRamGlobals::kSidesInPlay) != 3)
            adjustCountersOnJoin();
        setByteAt(WorkRamGlobals::kContinueState, 0xFF);
        return initPlayerRecordOnJoin();
    }
    if (byteAt(WorkRamGlobals::kJoinDuringSelect) != 0)
        return initPlayerRecordOnJoin();
    // Has to be accepted before kChallengerInterrupt is set, because the test at the top would
    // then stop the retry. On refusal the step is unchanged, so the paid start is kept.
    gCpu.D0 = 1;
    startBackdropSequence();
    if (gCpu.flagResult == 0)
        return; // refused: again next frame
    setByteAt(WorkRamGlobals::kChallengerInterrupt, 1);
    setByteAt(WorkRamGlobals::kScreenBusy, 1);
    setByteAt(WorkRamGlobals::kHold, 1);
    stepBy(2);
    setByteAt(WorkRamGlobals::kFadeRunning, 0);
    setByteAt(WorkRamGlobals::kFadeRequested, 0);
    // The record's address is parked in work RAM and read back after the sound request, so the
    // pass goes on with the right A6.
    setLongAt(WorkRamGlobals::kAcceptingRecord, gCpu.A6);
    gCpu.D1 = 0x10;
    gCpu.D2 = kCentredPan;
    gCpu.D3 = 0;
    enqueueSoundRequest();
    gCpu.A6 = longAt(WorkRamGlobals::kAcceptingRecord);
}

void entryJoined() {
    if (byteAt(WorkRamGlobals::kFlowLeaves) != 0 || byteAt(WorkRamGlobals::kEndingRequested) != 0)
        return leaveToNextMode();
    kJoinedSteps.jump(self8(PlayerField::kEntryStep));
}

void entryInGame() {
    // Set before the checks, since leaveToNextMode takes the bit out again. runContinueCountdown
    // reads a value of 3 as both sides counting.
    setByteAt(WorkRamGlobals::kCountdownSides, byteAt(WorkRamGlobals::kCountdownSides) | sideBit());
    if (byteAt(WorkRamGlobals::kEndingRequested) != 0 || byteAt(WorkRamGlobals::kFlowLeaves) != 0 ||
        byteAt(WorkRamGlobals::kContinueEnabled) == 0)
        return leaveToNextMode();
    kInGameSteps.jump(self8(PlayerField::kEntryStep));
}

void entryNameEntry() {
    if (byteAt(WorkRamGlobals::kEntryLock2) != 0)
        return clearMessage();
    runNameEntryStep();
}

void entryGameOver() {
    if (byteAt(WorkRamGlobals::kFlowLeaves) != 0)
        return clearMessage();
    // The offset of two rows makes step 0 run gameOverStep4, so this mode never goes through the
    // countdown.
    kInGameSteps.jump(self8(PlayerField::kEntryStep), 2);
}

void initPlayerRecordOnJoin() {
    const BoardAddress record = gCpu.A6;
    // Mode 6 is set now but does not run yet: kEntryStatus becomes 2 below, and the entry pass
    // skips the side until that is 0 again. The continue countdown then begins at step 0.
    setModeAndStep(6, 0);
    // The entry task no longer runs for a side in the game, so nothing else would take down the
    // message it showed when it joined (a join during the select or a fight).
    clearMessage();
    for (u32 f = PlayerField::kEntryTimer; f <= PlayerField::kNameEntryTime; f += 2)
        write16(record + f, 0);
    write16(record + PlayerField::kEventCode, 0);
    for (u32 f : {PlayerField::kLargeKnockOut, PlayerField::kCpuControlled, PlayerField::kWins,
                  PlayerField::kAlternateColour, PlayerField::kStreak, PlayerField::kHandicapOption,
                  PlayerField::kSeriesRequest, PlayerField::kDamageBoostOption, PlayerField::kByte15D,
                  PlayerField::kGaugeLockOption, PlayerField::kStrongestCpu, PlayerField::kRankedStreak})
        setSelf8(f, 0);
    // The old long is handed back to the caller in D0 at the end.
    const u32 oldLong = read32(record + PlayerField::kLong134);
    write32(record + PlayerField::kLong134, 0);
    setSelf8(PlayerField::kEntryStatus, 2);
    setSelf8(PlayerField::kOtherMessage, kEntryJoinIn);
    // A newly paid play has set kChosenSlot to the side and kChosenLevel to 0; a continue leaves
    // both alone, so the earlier choice comes back.
    setSelf8(PlayerField::kCharacterSlot, self8(PlayerField::kChosenSlot));
    setSelf8(PlayerField::kGaugeLevel, self8(PlayerField::kChosenLevel));
    write16(record + PlayerField::kPresetVitality, 144);

    const BoardAddress other = otherRecord();
    if (read8(other + PlayerField::kEntryStatus) != 0 && read8(other + PlayerField::kEntryMode) == 6 &&
        read8(other + PlayerField::kContinues) != 99)
        addOneToScore(other);

    // clearPlayerRecord takes the record in A4 and the fill value in D0. It runs after the fields
    // above are set, so a field added there must lie outside the ranges it clears.
    gCpu.A4 = record;
    gCpu.D0 = 0;
    clearPlayerRecord();
    gCpu.A6 = record;

    // Must come before readStartButtonOptions, which does nothing for a side whose bit is not set
    // here.
    setByteAt(WorkRamGlobals::kSidesInPlay, byteAt(WorkRamGlobals::kSidesInPlay) | sideBit());
    setByteAt(WorkRamGlobals::kSidesAtStart, byteAt(WorkRamGlobals::kSidesAtStart) | sideBit());
    hostPlayerJoin(side());
    readStartButtonOptions();
    setByteAt(WorkRamGlobals::kByteAD, 1);
    setByteAt(WorkRamGlobals::kByte147, 0);
    gCpu.D0 = oldLong;
    setWordAt(WorkRamGlobals::kWord1FC, wordAt(WorkRamGlobals::kWord1FC) + 1);
}

void readStartButtonOptions() {
    const u16 held = read16(gCpu.A6 + PlayerField::kRawInput) & kAttackButtons;
    if ((byteAt(WorkRamGlobals::kSidesInPlay) & sideBit()) == 0 || byteAt(WorkRamGlobals::kTeamMode) != 0 ||
        held == 0)
        return;
    const u8 level = byteAt(WorkRamGlobals::kStartOptionLevel);
    // The whole set of held attack buttons must match. 0x1100 chooses an option, but 0x1000 alone
    // or 0x1100 with one more button falls to the default and changes nothing.
    switch (held) {
    case 0x7700:
        if (level == 4)
            setSelf8(PlayerField::kStrongestCpu, 0xFF);
        break;
    case 0x0700:
        if (level == 4) {
            setSelf8(PlayerField::kSeriesRequest, 0xFF);
            setSelf8(PlayerField::kStory, 0xFF);
        }
        break;
    case 0x1100:
        if (level >= 3)
            setSelf8(PlayerField::kHandicapOption, 1);
        break;
    case 0x2200:
        if (level >= 3 && byteAt(WorkRamGlobals::kOptionEnable1) != 0 &&
            byteAt(WorkRamGlobals::kOptionEnable2) != 0)
            setSelf8(PlayerField::kDamageBoostOption, 1);
        break;
    case 0x4400:
        if (level >= 2)
            setSelf8(PlayerField::kGaugeLockOption, 1);
        break;
    default:
        break;
    }
}

namespace {

// Writes one 8-byte sprite at A4 and moves A4 on. The caller stores the new write reference and
// raises the counts.
void appendEntrySprite(u16 position, u16 tile, u16 attribute) {
    write16(gCpu.A4, position);
    write16(gCpu.A4 + 2, kEntrySpriteLine);
    write16(gCpu.A4 + 4, tile);
    write16(gCpu.A4 + 6, attribute);
    gCpu.A4 += 8;
}

} // namespace

void drawEntryMessages() {
    gCpu.A4 = addressFromWord(wordAt(WorkRamGlobals::kStaticSpriteWrite));
    const BoardAddress table = gameFlowData(kEntryMessageTableOffset);
    static constexpr u16 kBases[2] = {kSide0MessageBase, kSide1MessageBase};
    for (u32 s = 0; s < 2; ++s) {
        const u8 id = read8(recordAt(s) + PlayerField::kEntryMessage);
        // An id of 0 means no message, and ids past the table are skipped rather than used as an
        // index.
        if (id == 0 || id >= kEntryMessageCount)
            continue;
        // The table holds 16-bit offsets from its own start. A layout is the sprite count less
        // one, the amount for the counters, then 6-byte entries of tile, attribute and position; a
        // first word of 3 means four sprites.
        const BoardAddress layout = table + read16(table + 2u * id);
        const u32 count = read16(layout) + 1u;
        const u16 counted = read16(layout + 2);
        setWordAt(WorkRamGlobals::kStaticSpriteCount, wordAt(WorkRamGlobals::kStaticSpriteCount) + counted);
        setWordAt(WorkRamGlobals::kStaticSpriteReserved,
                  wordAt(WorkRamGlobals::kStaticSpriteReserved) + counted);
        for (u32 i = 0; i < count; ++i) {
            const BoardAddress entry = layout + 4 + 6 * i;
            // Both sides share one layout, and the side's base moves it to its place on the
            // screen.
            appendEntrySprite(static_cast<u16>(read16(entry + 4) + kBases[s]),
                              static_cast<u16>(read16(entry) + kEntryTileBase), read16(entry + 2));
        }
    }
    setWordAt(WorkRamGlobals::kStaticSpriteWrite, wordFromAddress(gCpu.A4));
}

void drawContinueDigit() {
    if (byteAt(WorkRamGlobals::kEntryLock2) != 0)
        return;
    gCpu.A4 = addressFromWord(wordAt(WorkRamGlobals::kStaticSpriteWrite));
    appendEntrySprite(side() == 0 ? 0xE0BC : 0xE194,
                      static_cast<u16>(kContinueDigitTile + self8(PlayerField::kContinueDigit)), 31);
    setWordAt(WorkRamGlobals::kStaticSpriteWrite, wordFromAddress(gCpu.A4));
    setWordAt(WorkRamGlobals::kStaticSpriteCount, wordAt(WorkRamGlobals::kStaticSpriteCount) + 1);
    setWordAt(WorkRamGlobals::kStaticSpriteReserved, wordAt(WorkRamGlobals::kStaticSpriteReserved) + 1);
}

void runPlayerEntryPass() {
    // The buffer is rewound on each pass, so a sprite lasts only if it is added again. Message ids
    // stay in the records, but the continue digit has to be redrawn by its step.
    setWordAt(WorkRamGlobals::kStaticSpriteWrite,
              wordFromAddress(wramAddress(WorkRamGlobals::kStaticSprites)));
    setWordAt(WorkRamGlobals::kStaticSpriteCount, 0);
    setWordAt(WorkRamGlobals::kStaticSpriteReserved, 0);
    for (u32 s = 0; s < 2; ++s) {
        gCpu.A6 = recordAt(s);
        if (self8(PlayerField::kEntryStatus) == 0)
            kEntryModeRoutines.jump(self8(PlayerField::kEntryMode));
    }
    // Covers both sides, including one skipped above for its status, and appends after any
    // continue digit already written.
    drawEntryMessages();
}

void playerEntryTask() {
    for (;;) {
        runPlayerEntryPass();
        gCpu.D0 = 1;
        sleepTask();
    }
}

} // namespace board

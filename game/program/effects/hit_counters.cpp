/*
 * Shows a player's running hit count with its bonus and event labels, and adds the points they
 * earn. runHitCounterDisplay puts the owning player in A4 and runs the counter's state;
 * counterFrame polls that player's record for an event code, a changed count or a flagged finish,
 * picks a mode and runs its current step. Finish and event labels are records of their own, run by
 * their own entry points, with words pointing back to the counter and the player. Scoring and
 * record taking can disturb A4, so the functions that do them for the counter put the player back
 * before returning.
 */
#include "game/program/base/player_fields.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/scores.h"

namespace board {

using namespace roundflow;

namespace {

using H = HitCounterField;
using L = HitLabelField;
using PF = PlayerField;

constexpr u16 kDigitAttribute = 0x15;
constexpr u8 kFirstCounterMode = 0x0E; // modes below are bonus labels
constexpr u8 kOneDigitShaking = 0x1A;
constexpr u8 kOneDigitBlinking = 0x1C;
constexpr u8 kTwoDigits = 0x1E;

// HitCounterModeTable, by the series' hit count.
u8 counterModeFor(u32 count) {
    // 0 tells counterFrame to keep the mode it has, so a count falling back to 0 does not cut the
    // display short. 7 gives 0x1A, 9 gives 0x1C, 10 gives 0x1E.
    if (count < 2)
        return 0;
    if (count < 8)
        return kOneDigitShaking;
    return count < 10 ? kOneDigitBlinking : kTwoDigits;
}
// HitCounterDigitTiles.
constexpr u16 kHitCounterDigitTiles[10] = {0x0350, 0x0351, 0x0352, 0x0353, 0x0354,
                                           0x0355, 0x0356, 0x0357, 0x0358, 0x0359};
// HitCounterX, by the round-over byte (0 fighting, 1 on) and the side.
constexpr s16 kHitCounterX[4] = {64, 32, 336, 288};
// HitCounterModeBonusPoints (BCD), by mode / 2.
constexpr u32 kModeBonusPoints[7] = {0, 0x1000, 0x1000, 0x500, 0x1500, 0x1000, 0x100};
// HitEventCancelTable, by an event code's low nibble: 0 hides a running bonus label.
constexpr u8 kHitEventCancel[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                    0xFF, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF};
// HitEventBonusPoints (BCD), by the low nibble plus 16 when bit 5 is set.
constexpr u32 kHitEventBonusPoints[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x30000, 0x30000, 0x10000, 0x20000, 0x30000, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0x3000,  0x3000,  0x3000,  0x3000,  0x3000,  0, 0, 0};
// ComboFinishSubtypes, by the hit count clamped to 14: the label, none below 2.
constexpr s8 kComboFinishSubtypes[15] = {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// ComboBonusPoints (BCD), by the hit count below 16.
constexpr u32 kComboBonusPoints[16] = {0,      0,      0x300,  0x500,  0x1000, 0x1200, 0x1500, 0x2000,
                                       0x2300, 0x2600, 0x3000, 0x3300, 0x3600, 0x4000, 0x4500, 0x5000};
// ComboFinishPush: 14 blocks of 16; entries 0 to 7 the block's shift, 8 to 15 nothing.
s16 comboFinishPush(u32 block, u32 entry) {
    if (block >= 14 || entry >= 16) {
        failProgramInvariant("an entry past ComboFinishPush", 16 * block + entry);
        block = 0;
        entry = 0;
    }
    if (entry >= 8)
        return 0;
    if (block < 3)
        return -4;
    if (block < 5)
        return -6;
    return block < 7 ? -8 : -10;
}

BoardAddress player() {
    return gCpu.A4;
}
u8 side() {
    return self8(R::kObjectSubtype);
}
u8 mode() {
    return self8(H::kMode);
}
void setModeStep(u8 value) {
    setSelf8(H::kModeStep, value);
}
bool isComputer(BoardAddress record) {
    return read8(record + PF::kCpuControlled) != 0;
}
// Guards the points added straight to the score; finishCombo goes through addScore without asking
// here.
bool scoresPoints(BoardAddress record) {
    return !flag(WorkRamGlobals::kScoringOff) && !flag(WorkRamGlobals::kVersus) && !isComputer(record);
}
// BCD points added straight to a player's score, clamped as addScore clamps.
void addToScore(BoardAddress record, u32 points) {
    const BoardAddress parked = workRamGlobal(WorkRamGlobals::kParkedPoints);
    write32(parked, points);
    gCpu.A0 = parked + 4;
    gCpu.A1 = record + PF::kScore + 4;
    addBcd32Clamped();
}
void setDigitAttributes(u16 attribute) {
    setSelf16(H::kFirstAttribute, attribute);
    setSelf16(H::kSecondAttribute, attribute);
}
void setOffsets(u32 table) {
    setSelf32(H::kPictureOffsets, effectsData(table));
}
u8 playerCount() {
    return read8(player() + PF::kComboDisplay);
}

// A label of type 3 or 4 for the counter A6 and its player A4, with its fields from the counter;
// A4 kept.
BoardAddress takeLabel(u8 type, u8 subtype) {
    // Taking a record changes A4, so the player is put back before the result is tested; a return
    // of 0 also leaves A4 as it was.
    const BoardAddress counterPlayer = player();
    const BoardAddress label = takeRoundFlowRecord(type, subtype);
    gCpu.A4 = counterPlayer;
    if (label == 0)
        return 0;
    write8(label + R::kPieceSide, side());
    write8(label + R::kDisplayPriority, static_cast<u8>(self8(R::kDisplayPriority) + 4));
    write16(label + R::kVelXWhole, self16(R::kVelXWhole));
    // The links are address words: the finish label moves the counter through one and watches the
    // player's count through the other.
    write16(label + L::kCounter, wordFromAddress(gCpu.A6));
    write16(label + L::kPlayer, wordFromAddress(player()));
    return label;
}

// The counter's init: the in-record picture ready, unseen until a mode is set.
void counterInit() {
    setState(2);
    setSelf8(R::kCoordinateFrame, 0);
    setSelf8(R::kFacing, 0);
    setSelf16(R::kPaletteMode, 0);
    setSelf8(H::kLastCount, 0);
    setSelf8(H::kByte0A, 0);
    setSelf16(R::kSpriteAttributeOr, 0xE000);
    setSelf16(R::kSpriteAttributeOr2, 0x2000);
    setY(183);
    const BoardAddress record = gCpu.A6;
    // The frame points at a picture inside this record, so writing the digit words is enough to
    // change what is shown.
    writeStillFrame(record + H::kOwnFrame, record + H::kPicture);
    write16(record + H::kPicture, 0x000C);
    write16(record + H::kPicture + 2, 4);
    write16(record + H::kPicture + 4, 2);
    setOffsets(RoundFlowData::kHitCounterOffsets);
    setSelf16(H::kFixedEntry, 0x0ACD);
    setSelf16(H::kFixedEntry + 2, 0x0117);
    startRoundFlowAnimation(RoundFlowData::kHitCounterAnimations, kHitCounterAnimationCount, 0);
}

// Bonus-label modes 2 to 0x0C: the label slides in, plays, holds and goes.
void labelEnter() {
    setModeStep(2);
    setSelf8(H::kDisplayCountdown, 7);
    // Step 0 runs once per mode change, so the bonus is paid once.
    awardHitCounterModeBonus();
    setX(side() == 0 ? -64 : 448);
    // The entry animation is 0x10 for side 0 and 0x11 for side 1. The one labelPlay starts later
    // is mode / 2, so mode 6 gets animation 3.
    startRoundFlowAnimation(RoundFlowData::kHitCounterAnimations, kHitCounterAnimationCount, 0x10u + side());
    show();
}
void labelSlide() {
    setX(x() + word(R::kVelXWhole));
    if (countDownByte(H::kDisplayCountdown))
        setModeStep(4);
    show();
}
void labelPlay() {
    step();
    if (animationEnded()) {
        setModeStep(6);
        setSelf8(H::kDisplayCountdown, 60);
        startRoundFlowAnimation(RoundFlowData::kHitCounterAnimations, kHitCounterAnimationCount, mode() / 2u);
    }
    show();
}
void labelHold() {
    if (countDownByte(H::kDisplayCountdown))
        setModeStep(8);
    show();
}
// The last step of labels and counters alike: nothing is drawn, but the record stays and
// counterFrame can start a new mode in it.
void counterGone() {}
constexpr Routine kLabelSteps[] = {&labelEnter, &labelSlide, &labelPlay, &labelHold, &counterGone};
constexpr RoutineTable kLabelStepTable{kLabelSteps, "a bonus label's steps"};
void bonusLabelMode() {
    kLabelStepTable.jump(self8(H::kModeStep));
}

// Counter modes 0x1A, 0x1C and 0x1E.
void counterStart() {
    setModeStep(2);
    setSelf8(H::kBlinkCountdown, 3);
    const u32 parked = flag(WorkRamGlobals::kRoundOver) ? 1 : 0;
    // Side 1 takes entry 2, X 336, while fighting and entry 3, X 288, once the round is over.
    setX(kHitCounterX[parked + 2u * (side() & 1)]);
    setSelf32(R::kFramePointer, gCpu.A6 + H::kOwnFrame);
    const u8 count = playerCount();
    // Kept for finishCombo, which runs when the player's own count is already 0.
    setSelf8(H::kShownCount, count);
    if (mode() != kTwoDigits) {
        setSelf8(H::kDisplayCountdown, 64);
        setOffsets(RoundFlowData::kHitCounterOffsets);
        setSelf16(H::kFirstDigit,
                  checkedEntry(kHitCounterDigitTiles, count, "a count past HitCounterDigitTiles"));
        setSelf16(H::kSecondDigit, 0x0020);
    } else {
        setSelf8(H::kDisplayCountdown, 16);
        setOffsets(RoundFlowData::kHitCounterOffsets2);
        // Counts past 99 show 99: the BCD table holds 100 entries.
        const u8 bcd = countToBcd(count);
        // The first digit is the units: 42 becomes 0x42 and puts tile 0x0352 first, 0x0354 second.
        setSelf16(H::kFirstDigit, kHitCounterDigitTiles[bcd & 15]);
        setSelf16(H::kSecondDigit, kHitCounterDigitTiles[bcd >> 4]);
    }
    setDigitAttributes(kDigitAttribute);
    show();
}
void counterRun() {
    if (mode() == kOneDigitShaking) {
        const u8 shake = self8(H::kDisplayCountdown);
        // The countdown goes from 64 in fours, so the first frame reads row 15 and the sixteenth
        // row 0, where the digit then rests. A row is 12 bytes.
        if (shake != 0) {
            setSelf8(H::kDisplayCountdown, shake - 4);
            setOffsets(RoundFlowData::kHitCounterShakeOffsets + 12u * ((shake - 4u) / 4 & 15));
        }
    } else if (countDownByte(H::kBlinkCountdown)) {
        setSelf8(H::kBlinkCountdown, 3);
        // Switches between 0x15 and 0x16 each time the short countdown runs out. A one-digit count
        // leaves the second attribute alone.
        setSelf16(H::kFirstAttribute, self16(H::kFirstAttribute) ^ 3);
        if (mode() == kTwoDigits)
            setSelf16(H::kSecondAttribute, self16(H::kSecondAttribute) ^ 3);
    }
    // Round over is tested first: the counter parks with its last count, and no finish label or
    // combo points come from this step.
    if (flag(WorkRamGlobals::kRoundOver)) {
        setModeStep(6);
        setDigitAttributes(kDigitAttribute);
    } else if (playerCount() == 0) {
        setModeStep(4);
        setSelf8(H::kDisplayCountdown, 60);
        setDigitAttributes(kDigitAttribute);
        // The shake may be cut off midway, so the resting offsets are put back.
        if (mode() == kOneDigitShaking)
            setOffsets(RoundFlowData::kHitCounterOffsets);
        finishCombo();
    }
    show();
}
void counterAfterSeries() {
    // The countdown runs only while the count is 0. The first hit of a new series pauses it and
    // leaves the old number up; a second restarts the counter.
    if (playerCount() == 0 && countDownByte(H::kDisplayCountdown)) {
        setModeStep(8);
        setDigitAttributes(kDigitAttribute);
    }
    show();
}
void counterParked() {
    // Written every frame, so pushes from a finish label do not add up here.
    setX(side() == 0 ? 32 : 288);
    if (phase() >= 4) {
        setModeStep(8);
        setDigitAttributes(kDigitAttribute);
    }
    show();
}
constexpr Routine kCounterSteps[] = {&counterStart, &counterRun, &counterAfterSeries, &counterParked,
                                     &counterGone};
constexpr RoutineTable kCounterStepTable{kCounterSteps, "a hit counter's steps"};
void counterMode() {
    kCounterStepTable.jump(self8(H::kModeStep));
}

// Indexed by mode / 2: 0x1A falls on row 13. Mode 0 and modes 0x0E to 0x18 have no routine.
constexpr Routine kModeRows[16] = {nullptr,         &bonusLabelMode, &bonusLabelMode, &bonusLabelMode,
                                   &bonusLabelMode, &bonusLabelMode, &bonusLabelMode, nullptr,
                                   nullptr,         nullptr,         nullptr,         nullptr,
                                   nullptr,         &counterMode,    &counterMode,    &counterMode};
constexpr RoutineTable kModeTable{kModeRows, "the hit counter's modes"};

void counterFrame() {
    if (flag(WorkRamGlobals::kBackdropController))
        return advanceState();
    const BoardAddress owner = player();
    // An event code goes before a count change and is cleared so that it starts its mode once. The
    // count is not noted in that case, so a change in the same frame is taken up on the next.
    if (read8(owner + PF::kEventCode) != 0) {
        setSelf8(H::kMode, read8(owner + PF::kEventCode));
        write8(owner + PF::kEventCode, 0);
        setModeStep(0);
    } else if (read8(owner + PF::kComboDisplay) != self8(H::kLastCount)) {
        const u8 count = read8(owner + PF::kComboDisplay);
        // Noted even when no mode follows, so the fall to 0 at the end of a series is seen too.
        setSelf8(H::kLastCount, count);
        if (const u8 next = counterModeFor(count); next != 0) {
            setSelf8(H::kMode, next);
            setModeStep(0);
        }
    }
    const u8 event = read8(owner + PF::kFinishKind);
    // Bit 7 marks a finish not yet handled. It is cleared before the label is spawned, because
    // spawnHitEventLabel reads the code from the player again.
    if ((event & 0x80) != 0) {
        // A low nibble of 9, for one, clears a mode below 0x0E; a running hit counter stays.
        if (kHitEventCancel[event & 0x0F] == 0 && mode() < kFirstCounterMode)
            setSelf8(H::kMode, 0);
        write8(owner + PF::kFinishKind, event & 0x7F);
        spawnHitEventLabel();
    }
    kModeTable.jump(mode());
}

constexpr Routine kCounterStates[] = {&counterInit, &counterFrame, &releaseRoundFlowObject,
                                      &releaseRoundFlowObject};
constexpr RoutineTable kCounterStateTable{kCounterStates, "the hit counter"};

// The combo finish label (type 3): enters pushing its counter aside, holds, goes; a new series
// ends it at once.
void comboLabelStart() {
    setState(2);
    writePieceBasics(0x2000);
    setY(182);
    const u8 label = self8(R::kObjectSubtype);
    s16 startX = -96;
    if (self8(R::kPieceSide) != 0)
        startX = label < 2 ? 496 : label < 4 ? 480 : label < 6 ? 464 : 448;
    setX(startX);
    startRoundFlowAnimation(RoundFlowData::kComboFinishAnimations, kComboFinishAnimationCount, label);
    setWord(R::kCountdown, 18);
}
void comboLabelEnter() {
    setX(x() + word(R::kVelXWhole));
    const BoardAddress counter = addressFromWord(self16(L::kCounter));
    const u32 block = self8(R::kPieceSide) == 0 ? 0 : 1u + self8(R::kObjectSubtype);
    const s16 left = word(R::kCountdown);
    // The countdown goes 18, 16 and on down to 0, ten moves, and is halved to index the push.
    // Entries 9 and 8 do nothing, 7 to 0 push: on side 0 that is 8 times -4, taking the counter
    // from X 64 to 32.
    write16(counter + R::kX, static_cast<u16>(static_cast<s16>(read16(counter + R::kX)) +
                                              comboFinishPush(block, static_cast<u16>(left) / 2)));
    setWord(R::kCountdown, left - 2);
    if (static_cast<s16>(left - 2) < 0) {
        setSubState(2);
        setWord(R::kCountdown, 51);
        step();
    }
    show();
}
void comboLabelHold() {
    if (countDownWord(R::kCountdown))
        setState(6);
    else
        show();
}
constexpr Routine kComboLabelSteps[] = {&comboLabelEnter, &comboLabelHold};
constexpr RoutineTable kComboLabelStepTable{kComboLabelSteps, "the combo finish label's steps"};
void comboLabelFrame() {
    const BoardAddress counterPlayer = addressFromWord(self16(L::kPlayer));
    // A count of 1 is enough to end the label, though the counter itself waits for 2.
    if (flag(WorkRamGlobals::kBackdropController) || read8(counterPlayer + PF::kComboDisplay) != 0)
        return setState(6);
    kComboLabelStepTable.jump(subState());
}
void comboLabelInit() {
    comboLabelStart();
    comboLabelFrame();
}
constexpr Routine kComboLabelStates[] = {&comboLabelInit, &comboLabelFrame, &releaseRoundFlowObject,
                                         &releaseRoundFlowObject};
constexpr RoutineTable kComboLabelStateTable{kComboLabelStates, "the combo finish label"};

// The event label (type 4): enters, then plays until the round ends.
void eventLabelStart() {
    setState(2);
    writePieceBasics(0x2000);
    setY(168);
    const u8 labelSide = self8(R::kPieceSide);
    setX(labelSide == 0 ? -160 : 384);
    const u8 code = self8(R::kObjectSubtype);
    // The mask drops code bit 5, which comes back as 0x40, and a nonzero setting word adds 0x20.
    // Code 0x29 on side 1 gives 0x19, then 0x59, or 0x79 with the setting.
    u32 animation = (16u * labelSide + code) & 0x1F;
    if ((code & 0x20) != 0)
        animation += 0x40;
    if (wordAt(WorkRamGlobals::kSettingRecord) != 0)
        animation += 0x20;
    startRoundFlowAnimation(RoundFlowData::kHitEventAnimations, kHitEventAnimationCount, animation);
    setWord(R::kCountdown, 9);
}
void eventLabelEnter() {
    setX(x() + word(R::kVelXWhole));
    if (countDownWord(R::kCountdown)) {
        setSubState(2);
        step();
    }
    show();
}
void eventLabelStay() {
    if (phase() >= 4)
        return setState(6);
    step();
    show();
}
constexpr Routine kEventLabelSteps[] = {&eventLabelEnter, &eventLabelStay};
constexpr RoutineTable kEventLabelStepTable{kEventLabelSteps, "the event label's steps"};
void eventLabelFrame() {
    if (flag(WorkRamGlobals::kBackdropController))
        return setState(6);
    kEventLabelStepTable.jump(subState());
}
void eventLabelInit() {
    eventLabelStart();
    eventLabelFrame();
}
constexpr Routine kEventLabelStates[] = {&eventLabelInit, &eventLabelFrame, &releaseRoundFlowObject,
                                         &releaseRoundFlowObject};
constexpr RoutineTable kEventLabelStateTable{kEventLabelStates, "the event label"};

} // namespace

void runHitCounterDisplay() {
    // While the override is on, the counter's countdowns stand still and the player is not polled.
    if (flag(WorkRamGlobals::kLayerOverride))
        return;
    gCpu.A4 = addressFromWord(self16(R::kOwner));
    kCounterStateTable.jump(self8(R::kRoutine));
}

void runComboFinishLabel() {
    // Unlike the counter, the label does not load A4; it reaches the player through its stored
    // word.
    kComboLabelStateTable.jump(self8(R::kRoutine));
}

void runHitEventLabel() {
    kEventLabelStateTable.jump(self8(R::kRoutine));
}

void awardHitCounterModeBonus() {
    if (!scoresPoints(player()))
        return;
    const BoardAddress owner = player();
    // Mode 6 reads entry 3, 0x500, which as BCD is 500 points.
    const u32 points = checkedEntry(kModeBonusPoints, mode() / 2u, "a mode past HitCounterModeBonusPoints");
    if (points != 0)
        addToScore(owner, points);
    gCpu.A4 = owner;
}

void finishCombo() {
    const BoardAddress counterPlayer = player();
    const u8 count = self8(H::kShownCount);
    // Counts of 14 and up share label 12, and below 2 there is none. The points further down are
    // awarded even when no record is free for the label.
    const s8 label = kComboFinishSubtypes[count > 14 ? 14 : count];
    if (label >= 0 && freeRoundFlowRecords() != 0)
        takeLabel(3, static_cast<u8>(label));
    // From 16 hits on, 5000 and 1000 a hit past 15 (counts past 114 as 114: the BCD table holds 100).
    const u32 points = count < 16 ? kComboBonusPoints[count]
                                  : bcdFromBinary(5000 + 1000 * ((count - 15u) > 99 ? 99 : count - 15u));
    // addScore takes the player in A0 and the points in D0: 15 hits give 5000 from the table, 16
    // give 6000, 20 give 10000.
    gCpu.A0 = counterPlayer;
    gCpu.D0 = points;
    addScore();
    gCpu.A4 = counterPlayer;
}

void spawnHitEventLabel() {
    const BoardAddress eventPlayer = player();
    const u8 code = read8(eventPlayer + PF::kFinishKind);
    if (freeRoundFlowRecords() != 0)
        takeLabel(4, code);
    // Restored before the test, so the early return also leaves the player in A4.
    gCpu.A4 = eventPlayer;
    if (!scoresPoints(eventPlayer))
        return;
    // Code 0x08 reads entry 8, 30000 points; 0x28 reads entry 24, 3000.
    const u32 points = kHitEventBonusPoints[(code & 0x0F) + ((code & 0x20) != 0 ? 16 : 0)];
    if (points != 0)
        addToScore(eventPlayer, points);
    gCpu.A4 = eventPlayer;
}

} // namespace board

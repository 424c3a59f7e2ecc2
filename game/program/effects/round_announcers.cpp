/*
 * Runs the four announcers of a round: its start, the fight's start, the round's end and the
 * conclusion. Control passes through nested tables, from the object's subtype to its state and
 * then to its sub-state, with a further kStep level inside two of the conclusion's cases. Each
 * init routine writes state 2, and a finished announcer writes state 4, which releases the record
 * on its next run. The phase is how the announcers tell the round flow where they are, and two of
 * them also wait for a phase that their own steps do not write. Selectors count in twos, so value
 * 4 is the third row of a table.
 */
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_local.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace roundflow;

namespace {

constexpr u32 kTimer = R::kCountdown;

// FightStartBounce: read from index 15 down, a shake around y 128 that fades.
constexpr s16 kFightStartBounce[16] = {128, 124, 132, 120, 136, 116, 140, 112,
                                       144, 108, 148, 104, 152, 100, 156, 96};

// Shared by three of the inits; the conclusion sets the same fields itself because its values
// depend on the result. The voice delay and index are only stored here, for the
// countDownRoundFlowVoice call that ends or nearly ends each run routine.
void announcerBasics(u8 display, s32 x, s32 y, u8 voiceDelay, u8 voice) {
    setState(2);
    writePieceBasics(0x6000);
    setSelf8(R::kDisplayPriority, display);
    placeAt(x, y);
    setSelf8(R::kVoiceDelay, voiceDelay);
    setSelf8(R::kVoiceIndex, voice);
}

// Subtype 0, the round start: rises to 128, waits, counts a second down, leaves upward.
void roundStartInit() {
    loadAnnouncerPalette(0);
    announcerBasics(2, 192, -62, 30, 0);
    startAnimationA(flag(WorkRamGlobals::kFinalRound) ? 0x1A : 2);
    showIfOnScreen();
}
void roundStartRise() {
    // The speed is changed before the move, so the first step is 19, not 20. From -62 the steps
    // 19, 18 and so on down to 1 add up to 190 and land exactly on 128 on the 19th frame. A lower
    // start or a smaller speed would turn back before reaching 128, and this step would not end.
    setWord(R::kVelYWhole, word(R::kVelYWhole) + word(R::kAccelYWhole));
    setY(y() + word(R::kVelYWhole));
    if (y() >= 128) {
        setSubState(4);
        setY(128);
        setPhase(1);
        setWord(kTimer, 32);
    }
}
void roundStartEnter() {
    setSubState(2);
    setWord(R::kVelYWhole, 20);
    setWord(R::kAccelYWhole, -1);
    roundStartRise();
}
void roundStartWait() {
    if (countDownWord(kTimer)) {
        setSubState(6);
        // This second is counted in the shared round-flow timer, not in the object's own; the next
        // step clears it when done.
        setWordAt(WorkRamGlobals::kRoundFlowTimer, 59);
    }
}
void roundStartSecond() {
    if (stepRoundFlowTimer()) {
        setSubState(8);
        setPhase(2);
        setWordAt(WorkRamGlobals::kRoundFlowTimer, 0);
        setWord(R::kVelYWhole, 24);
    }
}
void roundStartLeave() {
    setY(y() + word(R::kVelYWhole));
    // At 24 a frame from 128, y is 272 after six frames and 296 after seven, which ends the step.
    if (self16(R::kY) >= 288) {
        setPhase(3);
        setState(4);
    }
}
constexpr Routine kRoundStartSteps[] = {&roundStartEnter, &roundStartRise, &roundStartWait, &roundStartSecond,
                                        &roundStartLeave};
constexpr RoutineTable kRoundStartStepTable{kRoundStartSteps, "the round-start announcer's steps"};
void roundStartRun() {
    kRoundStartStepTable.jump(subState());
    step();
    countDownRoundFlowVoice();
    showIfOnScreen();
}

// Subtype 2, the fight start: drops in from above, shakes, changes its picture and steps the
// phase 4, 5, 6.
void fightStartInit() {
    announcerBasics(0, 192, 272, 14, 1);
    startAnimationA(0x0A);
    setWord(R::kVelYWhole, -32);
    setWord(R::kAccelYWhole, 2);
    setWord(kTimer, 3);
    showIfOnScreen();
}
void fightStartHold() {
    if (countDownWord(kTimer))
        setSubState(2);
}
void fightStartDrop() {
    // Unlike the round start's rise, the move comes before the speed change. From 272 the picture
    // passes 240, 210, 182, 156 and 132, and the sixth step, to 110, is pulled back to 128.
    setY(y() + word(R::kVelYWhole));
    setWord(R::kVelYWhole, word(R::kVelYWhole) + word(R::kAccelYWhole));
    if (self16(R::kY) <= 128) {
        setSubState(4);
        setY(128);
        setPhase(4);
        setWord(kTimer, 32);
    }
    step();
    show();
}
void fightStartShake() {
    // The timer goes down by 2 and half of it is the table index: 32 gives left 30, entry 15 and y
    // 96, then 28 gives entry 14 and y 156. It must start even and no higher than 32, or the test
    // for 0 or the table's range would fail.
    const s16 left = static_cast<s16>(word(kTimer) - 2);
    setY(checkedEntry(kFightStartBounce, static_cast<u16>(left) / 2, "a bounce past FightStartBounce"));
    setWord(kTimer, left);
    if (left == 0) {
        setSubState(6);
        setWord(kTimer, 16);
        setY(128);
    }
    step();
    show();
}
void fightStartWait() {
    if (!countDownWord(kTimer)) {
        step();
        show();
        return;
    }
    setSubState(8);
    // Phase 5 lasts for a single run, as sub-state 8 moves on to phase 6 the next time.
    setPhase(5);
    startAnimationB(0);
    show();
}
void fightStartPicture() {
    if (self8(R::kAnimationEnded) == 0) {
        step();
        show();
        return;
    }
    setSubState(0x0C);
    startAnimationA(0x0B);
    show();
}
void fightStartNext() {
    // The sub-state is advanced before the picture step is called, because that step may itself
    // advance it to 0x0C on the same run.
    setSubState(0x0A);
    setPhase(6);
    fightStartPicture();
}
void fightStartClose() {
    if (!animationEnded()) {
        step();
        show();
        return;
    }
    setSubState(0x0E);
}
void fightStartDone() {
    setState(4);
}
constexpr Routine kFightStartSteps[] = {&fightStartHold,  &fightStartDrop, &fightStartShake,
                                        &fightStartWait,  &fightStartNext, &fightStartPicture,
                                        &fightStartClose, &fightStartDone};
constexpr RoutineTable kFightStartStepTable{kFightStartSteps, "the fight-start announcer's steps"};
void fightStartRun() {
    kFightStartStepTable.jump(subState());
    countDownRoundFlowVoice();
}

// Subtype 4, the round end: slides in from the right, waits (shorter after a skip request), closes
// and leaves to the left.
void roundEndInit() {
    announcerBasics(6, 484, 152, 15, 3);
    startAnimationA(0x17);
    setSelf8(R::kTypeFlag, 0);
    setWord(R::kVelXWhole, -16);
    setWord(kTimer, 300);
    showIfOnScreen();
}
void roundEndSlide() {
    setX(x() + word(R::kVelXWhole));
    // From 484 in steps of 16, x is 116 after 23 frames and 100 after 24, so the last step is
    // corrected to 112.
    if (self16(R::kX) < 112) {
        setSubState(2);
        setWord(kTimer, 300);
        setX(112);
    }
    showIfOnScreen();
}
void roundEndWait() {
    if (!countDownWord(kTimer)) {
        step();
        show();
        return;
    }
    setSubState(4);
    setPhase(6);
    startAnimationB(2);
    show();
}
void roundEndClose() {
    if (!animationEnded()) {
        step();
        show();
        return;
    }
    setSubState(6);
    // The speed is still the -16 of the init, so only the acceleration is set for leaving.
    setWord(R::kAccelXWhole, -1);
    step();
    show();
}
void roundEndLeave() {
    setX(x() + word(R::kVelXWhole));
    setWord(R::kVelXWhole, word(R::kVelXWhole) + word(R::kAccelXWhole));
    // From 112 the steps 16, 17 up to 26 bring x to -119 on the 11th frame, past the limit. The
    // comparison needs the signed x(), as the position has gone below zero.
    if (x() <= -104) {
        setSubState(8);
        setWord(kTimer, 10);
    }
    show();
}
void roundEndGone() {
    if (countDownWord(kTimer)) {
        setPhase(7);
        setState(4);
    }
}
constexpr Routine kRoundEndSteps[] = {&roundEndSlide, &roundEndWait, &roundEndClose, &roundEndLeave,
                                      &roundEndGone};
constexpr RoutineTable kRoundEndStepTable{kRoundEndSteps, "the round-end announcer's steps"};
void roundEndRun() {
    // Phase 5 is not written by this announcer's own steps; it cuts the wait short from any
    // sub-state. kTypeFlag lets this happen once: without it the timer would be set back to 16 on
    // every run while the phase stays 5, and the wait would not run out.
    if (phase() == 5 && self8(R::kTypeFlag) == 0) {
        setSelf8(R::kTypeFlag, 0xFF);
        setX(112);
        setWord(kTimer, 16);
        setSubState(2);
    }
    kRoundEndStepTable.jump(subState());
    countDownRoundFlowVoice();
}

// Subtype 6, the conclusion: by the round's result, a closing animation and a scrolling strip,
// or a timed picture with its voice.
void conclusionInit() {
    setState(2);
    loadAnnouncerPalette(0x300);
    writePieceBasics(0x6000);
    setPhase(0);
    placeAt(192, 128);
    struct Case {
        u8 subState, display;
        s16 timer;
        u8 animation, voiceDelay, voice;
    };
    // Time over is tested first, so it wins when the round is also a draw. The first number is the
    // sub-state that picks the row of kConclusionCases. kStep is not set here, so the closing and
    // time-over cases rely on the record arriving with it at 0.
    const Case c = flag(WorkRamGlobals::kTimeOver)     ? Case{4, 8, 180, 0x13, 30, 8}
                   : flag(WorkRamGlobals::kRoundDrawn) ? Case{2, 8, 180, 0x12, 30, 7}
                                                       : Case{0, 0x0E, 120, 0x0D, 15, 2};
    setSubState(c.subState);
    setSelf8(R::kDisplayPriority, c.display);
    setWord(kTimer, c.timer);
    startAnimationA(c.animation);
    setSelf8(R::kVoiceDelay, c.voiceDelay);
    setSelf8(R::kVoiceIndex, c.voice);
    showIfOnScreen();
}
void setStep(u8 value) {
    setSelf8(R::kStep, value);
}
// The strip scrolls right and jumps back by its period whenever x reaches 0; it stands still
// while the players are held.
void conclusionWrap() {
    if (flag(WorkRamGlobals::kPlayersHaltedB))
        return;
    // Position and speed are 16.16 numbers, so 0x00018000 is one and a half pixels a frame. The
    // period is the frame word with its bytes swapped: a word of 0x6000 would give 0x0060, taking
    // x from 0 back to -96.
    const u32 position = self32(R::kPosX) + self32(R::kVelX);
    setSelf32(R::kPosX, position);
    if (static_cast<s32>(position) >= 0) {
        const u16 frameWord = self16(R::kFrameWord);
        setX(x() - static_cast<u16>(frameWord << 8 | frameWord >> 8));
    }
}
void closingAnimation() {
    if (!animationEnded()) {
        step();
        return;
    }
    setStep(2);
    setWord(kTimer, 120);
    // The strip's position and speed are set now, but it stays still through the pause; scrolling
    // begins in closingStrip.
    setX(-96);
    setSelf32(R::kVelX, 0x00018000);
    startAnimationB(1);
}
void closingPause() {
    if (!countDownWord(kTimer))
        return;
    setStep(4);
    setPhase(2);
    setWord(kTimer, 60);
    // A perfect round queues one more voice and doubles the wait from 60 to 120 to leave room for
    // it.
    if (flag(WorkRamGlobals::kPerfectRound)) {
        setSelf8(R::kVoiceDelay, 15);
        setSelf8(R::kVoiceIndex, 5);
        setWord(kTimer, 120);
    }
}
void closingStrip() {
    if (countDownWord(kTimer)) {
        setStep(6);
        setPhase(4);
    }
    conclusionWrap();
}
void closingStripWait() {
    // The strip keeps scrolling until phase 6 arrives from outside the conclusion, whose own steps
    // go no higher than 4.
    if (phase() != 6)
        return conclusionWrap();
    setStep(8);
    setX(192);
    startAnimationA(0x1E);
}
void closingLast() {
    // The caller still shows the object on the run that sets state 4; the release follows on the
    // next.
    if (animationEnded())
        setState(4);
    else
        step();
}
constexpr Routine kClosingSteps[] = {&closingAnimation, &closingPause, &closingStrip, &closingStripWait,
                                     &closingLast};
constexpr RoutineTable kClosingStepTable{kClosingSteps, "the conclusion's closing steps"};
void conclusionClosing() {
    kClosingStepTable.jump(self8(R::kStep));
    show();
}
void conclusionDraw() {
    if (!countDownWord(kTimer)) {
        step();
        show();
        return;
    }
    setPhase(4);
    setState(4);
}
void timeOverPicture() {
    if (!countDownWord(kTimer)) {
        step();
        show();
        return;
    }
    setStep(2);
    setPhase(2);
    // Phase 2 survives only for a perfect round that is not a draw. Otherwise 4 replaces it on the
    // same run and the object is finished.
    if (flag(WorkRamGlobals::kRoundDrawn) || !flag(WorkRamGlobals::kPerfectRound)) {
        setPhase(4);
        setState(4);
        return;
    }
    setWord(kTimer, 60);
    setSelf8(R::kVoiceDelay, 15);
    setSelf8(R::kVoiceIndex, 5);
}
// The last wait of this case runs unseen, its animation stepped: kept so, as the board shows it.
void timeOverVoiceWait() {
    if (!countDownWord(kTimer)) {
        step();
        return;
    }
    setPhase(4);
    setState(4);
}
constexpr Routine kTimeOverSteps[] = {&timeOverPicture, &timeOverVoiceWait};
constexpr RoutineTable kTimeOverStepTable{kTimeOverSteps, "the time-over conclusion's steps"};
void conclusionTimeOver() {
    kTimeOverStepTable.jump(self8(R::kStep));
}
constexpr Routine kConclusionCases[] = {&conclusionClosing, &conclusionDraw, &conclusionTimeOver};
constexpr RoutineTable kConclusionCaseTable{kConclusionCases, "the conclusion announcer's cases"};
void conclusionRun() {
    kConclusionCaseTable.jump(subState());
    countDownRoundFlowVoice();
}

// The state tables: 0 init, 2 run, 4 and 6 release.
constexpr Routine kRoundStartStates[] = {&roundStartInit, &roundStartRun, &releaseRoundFlowObject,
                                         &releaseRoundFlowObject};
constexpr Routine kFightStartStates[] = {&fightStartInit, &fightStartRun, &releaseRoundFlowObject,
                                         &releaseRoundFlowObject};
constexpr Routine kRoundEndStates[] = {&roundEndInit, &roundEndRun, &releaseRoundFlowObject,
                                       &releaseRoundFlowObject};
constexpr Routine kConclusionStates[] = {&conclusionInit, &conclusionRun, &releaseRoundFlowObject,
                                         &releaseRoundFlowObject};
constexpr RoutineTable kRoundStartStateTable{kRoundStartStates, "the round-start announcer"};
constexpr RoutineTable kFightStartStateTable{kFightStartStates, "the fight-start announcer"};
constexpr RoutineTable kRoundEndStateTable{kRoundEndStates, "the round-end announcer"};
constexpr RoutineTable kConclusionStateTable{kConclusionStates, "the conclusion announcer"};

// A challenger's interrupt ends the round-start and fight-start announcers at once (a released
// record is left as it is: its state must stay clear for its next spawn).
void endAnnouncerOnInterrupt() {
    // The activity test matters because the state table may have released the record just before,
    // within the same call.
    if (flag(WorkRamGlobals::kChallengerInterrupt) && self8(R::kActive) != 0)
        setState(4);
}
void roundStartAnnouncer() {
    kRoundStartStateTable.jump(self8(R::kRoutine));
    // Coming after the state table, this also overrides the state 2 that an init has just written.
    endAnnouncerOnInterrupt();
}
void fightStartAnnouncer() {
    kFightStartStateTable.jump(self8(R::kRoutine));
    endAnnouncerOnInterrupt();
}
void roundEndAnnouncer() {
    kRoundEndStateTable.jump(self8(R::kRoutine));
}
void conclusionAnnouncer() {
    kConclusionStateTable.jump(self8(R::kRoutine));
}

constexpr Routine kAnnouncerRows[] = {&roundStartAnnouncer, &fightStartAnnouncer, &roundEndAnnouncer,
                                      &conclusionAnnouncer};
constexpr RoutineTable kAnnouncerTable{kAnnouncerRows, "the announcers"};

} // namespace

void runRoundAnnouncer() {
    kAnnouncerTable.jump(self8(R::kObjectSubtype));
}

} // namespace board

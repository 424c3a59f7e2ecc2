/*
 * Steps the pieces shown at the end of a round, with the record in A6 as the one being run. The
 * four routines at the end pick init, run or release by kRoutine; the label, drop and badge pieces
 * then pick a step by sub-state. The pieces do not call one another but keep time by the shared
 * round-flow phase: 5 jumps the numbers, labels and badge ahead, and 6 sends them off. Init has to
 * run first, because it fills the position, countdown and picture or animation that the later
 * steps use.
 */
#include "game/program/base/player_fields.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_local.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace roundflow;

namespace {

using Piece = RoundPieceField;

// ConclusionBounceA and ConclusionBounceB: read from index 15 down, the settling shake of pieces
// 0x14 and 0x16.
constexpr s16 kConclusionBounceA[16] = {140, 141, 139, 141, 139, 142, 138, 142,
                                        138, 143, 137, 143, 137, 144, 136, 144};
// Settles on 116, as table A does on 140: index 15 is 4 pixels off, and the swings shrink until
// index 0 is the resting height itself.
constexpr s16 kConclusionBounceB[16] = {116, 115, 117, 115, 117, 114, 118, 114,
                                        118, 113, 119, 113, 119, 112, 120, 112};

// ResultBadgeDefinition: kind 0x000C, the offsets pointer (set at the copy) and the badge's pairs.
constexpr u16 kResultBadgeDefinition[25] = {
    0x000C, 0x0025, 0x0007, 0,      0,      0x0700, 0x011E, 0x0713, 0x051E, 0x0628, 0x001E, 0x0714, 0x041E,
    0x0714, 0x031E, 0x0020, 0x001E, 0x0630, 0x081E, 0x0640, 0x081E, 0,      0,      0x0020, 0};
constexpr u32 kBadgeOffsetsWord = 3; // the pointer's place in the definition, in words

// ResultBadgeTiles: the badge's sixth (tile, attribute) pair, by the tally's finish part.
struct TileAndAttribute {
    u16 tile, attribute;
};
constexpr TileAndAttribute kResultBadgeTiles[16] = {
    {0x0020, 0x001D}, {0x2653, 0x0015}, {0x2652, 0x0015}, {0x2650, 0x0018},
    {0x0020, 0x001D}, {0x0020, 0},      {0x0020, 0},      {0x0020, 0x0016},
    {0x2657, 0x0016}, {0x2658, 0x0016}, {0x2654, 0x0016}, {0x2655, 0x0016},
    {0x2656, 0x0016}, {0x0020, 0},      {0x0020, 0},      {0x0020, 0}};

// ResultWordTiles by the round's result: the word's tiles, its sprite count, the closing animation.
struct ResultWord {
    u16 sprites;
    u8 animation;
    u8 count;
    u16 tiles[5];
};
// In these four rows the sprite count is nine times the tile count: 2 tiles give 0x12 (18) and 5
// give 0x2D (45). Change them together.
constexpr ResultWord kScoringOffWord{0x12, 4, 2, {0x0630, 0x0720}};
constexpr ResultWord kUndecidedWord{0x1B, 8, 3, {0x0640, 0x0700, 0x0710}};
constexpr ResultWord kPerfectMatchWord{0x2D, 0x0A, 5, {0x0620, 0x0630, 0x0640, 0x0700, 0x0710}};
constexpr ResultWord kDecidedWord{0x24, 9, 4, {0x0630, 0x0640, 0x0700, 0x0710}};

// The result numbers' picture variant: 0 no scoring, 1 the match goes on, 2 a perfect match, 3.
u8 resultVariant() {
    // Scoring off is tested first and so wins over the other two flags; the perfect-match flag
    // counts only once the match is decided.
    if (flag(WorkRamGlobals::kScoringOff))
        return 0;
    if (!flag(WorkRamGlobals::kMatchDecided))
        return 1;
    return flag(WorkRamGlobals::kPerfectMatch) ? 2 : 3;
}

void seriesNumbersPicture() {
    const BoardAddress record = gCpu.A6;
    writeStillFrame(record + Piece::kOwnFrame, record + Piece::kOwnPicture);
    setSelf32(R::kFramePointer, record + Piece::kOwnFrame);
    writeOwnPictureHeader(10, RoundFlowData::kResultBonusOffsets10);
    // A0 is the output position, set once for all the writers below, so their order is the order
    // of the digits in the picture. The tiles start 12 bytes into the picture, after its header.
    gCpu.A0 = record + Piece::kOwnTiles;
    for (s32 part : {WorkRamGlobals::kTallyTimePart, WorkRamGlobals::kTallyRandomPart,
                     WorkRamGlobals::kTallyThirdPart}) {
        gCpu.D0 = byteAt(part);
        writeBcdPairTiles();
    }
    writeFourDigitTiles();
}

void resultNumbersPicture() {
    const BoardAddress record = gCpu.A6;
    // The frame lies in the record but the picture lies in one fixed work-RAM buffer, so two such
    // pieces alive together would overwrite each other's numbers.
    const BoardAddress buffer = workRamGlobal(WorkRamGlobals::kResultNumbersBuffer);
    writeStillFrame(record + Piece::kOwnFrame, buffer);
    setSelf32(R::kFramePointer, record + Piece::kOwnFrame);
    const u8 variant = resultVariant();
    setSelf8(R::kTypeFlag, variant);
    selectResultPlayer();
    struct Layout {
        u16 sprites;
        u32 offsets;
    };
    // Indexed by resultVariant's 0 to 3. Each sprite count and offsets table belongs with the
    // writers that the switch below runs for the same variant.
    static constexpr Layout kLayouts[4] = {{4, RoundFlowData::kResultBonusOffsets4},
                                           {14, RoundFlowData::kResultBonusOffsets14},
                                           {22, RoundFlowData::kResultBonusOffsets22},
                                           {16, RoundFlowData::kResultBonusOffsets16}};
    const Layout& layout = kLayouts[variant];
    write16(buffer, 0x000E);
    write16(buffer + 2, layout.sprites);
    write16(buffer + 4, static_cast<u16>(layout.sprites - 1));
    write16(buffer + 6, 0x001E);
    write32(buffer + 8, effectsData(layout.offsets));
    gCpu.A0 = buffer + 12;
    switch (variant) {
    case 0:
        writeCountByteTiles();
        writePlayerCountTiles();
        return;
    case 1:
        writeHundredsTiles();
        writeByteDigitTiles();
        writeSevenDigitTiles();
        return;
    // Variant 2 writes one more figure in front and then the same list as variant 3, which is why
    // its layout has 22 sprites against 16.
    case 2:
        writeByteTenThousandsTiles();
        [[fallthrough]];
    default:
        writeCountByteTiles();
        writeHundredsTiles();
        writeByteDigitTiles();
        writeSevenDigitTiles();
        return;
    }
}

// Pieces 0x0E and 0x1E: the numbers appear 24 frames after they are made (at once on a skip
// request) and vanish as the round-end announcer's wait ends.
void resultNumbersInit() {
    setState(2);
    writePieceBasics(0x2000);
    setSelf8(R::kDisplayPriority, 8);
    placeAt(240, 120);
    // The countdown ends on passing below 0, so 23 lasts 24 runs: 23 calls bring it to 0 and the
    // next to -1.
    setWord(R::kCountdown, 23);
    if (self8(R::kObjectSubtype) == 0x0E)
        seriesNumbersPicture();
    else
        resultNumbersPicture();
}
// Tests for exactly 6, so the phase must stay there for at least one run of the piece. That run
// shows nothing, and the release follows on the next.
void showUntilPhase6() {
    if (phase() == 6)
        advanceState();
    else
        show();
}
void resultNumbersRun() {
    // Comes before the sub-state test so that the numbers show in this same run, whatever is left
    // of the countdown.
    if (phase() == 5)
        setSubState(2);
    if (subState() == 0) {
        if (!countDownWord(R::kCountdown))
            return;
        setSubState(2);
    }
    showUntilPhase6();
}

// Pieces 0x10 and 0x12: a label slides in from the left, holds, changes into its closing
// animation and leaves to the right.
void badgePicture() {
    const BoardAddress record = gCpu.A6;
    writeStillFrame(record + Piece::kLabelFrame, record + Piece::kLabelPicture);
    setSelf32(R::kFramePointer, record + Piece::kLabelFrame);
    for (u32 i = 0; i < 25; ++i)
        write16(record + Piece::kLabelPicture + 2 * i, kResultBadgeDefinition[i]);
    // Must follow the copy, which would otherwise overwrite it. The pointer fills words 3 and 4;
    // kBadgeVariable, written below, is 0x6A - 0x4C = 30 bytes in, so words 15 and 16, the sixth
    // pair counted from word 5.
    write32(record + Piece::kLabelPicture + 2 * kBadgeOffsetsWord,
            effectsData(RoundFlowData::kResultBadgeOffsets));
    // The mask keeps the index inside the 16 rows whatever the byte holds: 0x18 reads row 8.
    const TileAndAttribute badge = kResultBadgeTiles[byteAt(WorkRamGlobals::kTallyFinishPart) & 0x0F];
    write16(record + Piece::kBadgeVariable, badge.tile);
    write16(record + Piece::kBadgeVariable + 2, badge.attribute);
    // Kept for labelWait, which passes it to startAnimationC as the closing animation.
    setSelf8(R::kTypeFlag, 9);
}
void wordPicture() {
    const BoardAddress record = gCpu.A6;
    writeStillFrame(record + Piece::kLabelFrame, record + Piece::kLabelPicture);
    setSelf32(R::kFramePointer, record + Piece::kLabelFrame);
    // Tests the flags in the same order as resultVariant, so the word and the numbers agree on the
    // result.
    const ResultWord& w = flag(WorkRamGlobals::kScoringOff)      ? kScoringOffWord
                          : !flag(WorkRamGlobals::kMatchDecided) ? kUndecidedWord
                          : flag(WorkRamGlobals::kPerfectMatch)  ? kPerfectMatchWord
                                                                 : kDecidedWord;
    const BoardAddress picture = record + Piece::kLabelPicture;
    write16(picture, 0x0008);
    write16(picture + 2, w.sprites);
    write16(picture + 4, static_cast<u16>(w.count - 1));
    for (u32 i = 0; i < w.count; ++i) {
        // Entries are 8 bytes long and start after a 6-byte header: entry 2 is at +22 and its last
        // word is 32.
        const BoardAddress entry = picture + 6 + 8 * i;
        write16(entry, w.tiles[i]);
        write16(entry + 2, 0x081E);
        write16(entry + 4, 0);
        write16(entry + 6, static_cast<u16>(16 * i));
    }
    setSelf8(R::kTypeFlag, w.animation);
}
void resultLabelInit() {
    setState(2);
    writePieceBasics(0x6000);
    setSelf8(R::kDisplayPriority, 0x0A);
    // From -144, 24 steps of 16 pixels land exactly on 240, where labelSlide stops. A start or
    // speed that does not divide evenly would rest past 240, since the slide does not snap.
    placeAt(-144, 120);
    setWord(R::kVelXWhole, 16);
    // With 0 the delay ends on the first run, and labelDelay goes straight on to the first slide
    // step.
    setWord(R::kCountdown, 0);
    if (self8(R::kObjectSubtype) == 0x10)
        badgePicture();
    else
        wordPicture();
}
void labelSlide() {
    setX(x() + word(R::kVelXWhole));
    if (x() >= 240) {
        setSubState(4);
        // Holds for 4 runs, as the countdown must pass below 0. The byte is also the frame timer,
        // which is free here because the label shows a still frame and is not stepped.
        setSelf8(Piece::kLabelHold, 3);
    }
    show();
}
void labelDelay() {
    if (!countDownWord(R::kCountdown))
        return;
    setSubState(2);
    labelSlide();
}
void labelHold() {
    if (countDownByte(Piece::kLabelHold))
        setSubState(6);
    show();
}
void labelWait() {
    if (phase() == 6) {
        setSubState(8);
        // Sets the speed afresh, so the label leaves the same way whether it slid in or was put in
        // place by phase 5.
        setWord(R::kVelXWhole, 16);
        setWord(Piece::kLabelAccel, 1);
        startAnimationC(self8(R::kTypeFlag));
    }
    show();
}
void labelLeave() {
    if (phase() >= 7)
        return advanceState();
    // Moves by the old speed, then raises it: from 240 the label goes to 256, 273, 291 and so on,
    // reaching 396 on the eighth run, which retires it without showing it.
    setX(x() + word(R::kVelXWhole));
    setWord(R::kVelXWhole, word(R::kVelXWhole) + word(Piece::kLabelAccel));
    if (self16(R::kX) >= 384)
        return advanceState();
    show();
}
// Sub-states go up by 2, so entry n runs at sub-state 2n: 6 is labelWait. Inserting a step shifts
// the numbers passed to setSubState.
constexpr Routine kLabelSteps[] = {&labelDelay, &labelSlide, &labelHold, &labelWait, &labelLeave};
constexpr RoutineTable kLabelStepTable{kLabelSteps, "the result label's steps"};
void resultLabelRun() {
    // Repeats on each run while the phase is 5, holding the label in labelWait at its resting
    // place until the phase moves on.
    if (phase() == 5) {
        setSubState(6);
        setX(240);
    }
    kLabelStepTable.jump(subState());
}

// Pieces 0x14 and 0x16: one drops from above, one rises from below; both settle with a shake and
// leave sideways at phase 2.
void conclusionDropInit() {
    const bool upper = self8(R::kObjectSubtype) == 0x14;
    setState(2);
    writePieceBasics(0x6000);
    setSelf8(R::kDisplayPriority, upper ? 8 : 0x0A);
    // Heights count upward: the upper piece starts at 352 and moves by -16, the lower at -96 and
    // moves by 16. The sideways speed stays unused until dropLeave.
    placeAt(upper ? 154 : 230, upper ? 352 : -96);
    setSpeedX(upper ? -16 : 16);
    setSpeedY(upper ? -16 : 16);
    setWord(R::kTargetY, upper ? 140 : 116);
    setWord(R::kCountdown, 16);
    startAnimationA(upper ? 0x0F : 0x10);
}
void dropDelay() {
    if (countDownWord(R::kCountdown))
        setSubState(2);
}
void dropFall() {
    setY(y() + word(R::kVelYWhole));
    // One unsigned test for 116 to 140, since a height below 116 wraps to a large number. Both
    // pieces first meet it at 128, on the 14th step, and are then snapped to their own target. The
    // 25-pixel window is wider than a step, so it cannot be jumped over.
    if (static_cast<u16>(self16(R::kY) - 116) <= 24) {
        setSubState(4);
        setY(word(R::kTargetY));
        setWord(R::kCountdown, 32);
    }
}
void dropShake() {
    // Going from 32 down by 2, the 16 runs read index 15 (left 30) to index 0 (left 0). A negative
    // value would become a huge index, which checkedEntry catches.
    const s16 left = static_cast<s16>(word(R::kCountdown) - 2);
    const auto& bounce = self8(R::kObjectSubtype) == 0x14 ? kConclusionBounceA : kConclusionBounceB;
    setY(checkedEntry(bounce, static_cast<u16>(left) / 2, "a bounce past the conclusion's bounce table"));
    setWord(R::kCountdown, left);
    if (left == 0) {
        setSubState(6);
        setY(word(R::kTargetY));
    }
}
void dropRest() {
    if (phase() >= 2)
        setSubState(8);
}
void dropLeave() {
    setX(x() + word(R::kVelXWhole));
    // Stays while x is within -32 to 416; further left wraps to a large number. From 154 and 230
    // the two pieces pass opposite edges on the same, 12th, step.
    if (static_cast<u16>(self16(R::kX) + 32) > 448)
        advanceState();
}
constexpr Routine kDropSteps[] = {&dropDelay, &dropFall, &dropShake, &dropRest, &dropLeave};
constexpr RoutineTable kDropStepTable{kDropSteps, "the conclusion piece's steps"};
void conclusionDropRun() {
    kDropStepTable.jump(subState());
    // Runs in all the sub-states, so the animation already advances during the delay and the fall.
    step();
    showIfOnScreen();
}

// Piece 0x18: the perfect round's badge and, for a human result player, its second sequence.
void badgeInit() {
    setState(2);
    writePieceBasics(0x6000);
    setSelf8(R::kDisplayPriority, 0x0C);
    placeAt(192, 128);
    setSelf8(R::kTypeFlag, 0);
    startAnimationA(0x0C);
}
// Steps the animation and shows the piece while it runs; true once it has ended.
bool playToTheEnd() {
    if (animationEnded())
        return true;
    step();
    show();
    return false;
}
void badgeWaitPhase2() {
    if (phase() == 2)
        setSubState(2);
}
void badgeFirstSequence() {
    if (!playToTheEnd())
        return;
    // Relative because this step is in the table twice: from 2 it goes to 4, from 0x0A to 0x0C.
    // badgeSecondSequence likewise goes to 6 or 0x0E.
    setSubState(subState() + 2);
    startAnimationC(1);
    show();
}
void badgeSecondSequence() {
    if (!playToTheEnd())
        return;
    setSubState(subState() + 2);
    startAnimationA(0x11);
    show();
}
void badgeWaitPhase4() {
    if (phase() < 4) {
        step();
        show();
        return;
    }
    // The default, kept for a computer-controlled player: wait for phase 6 where the badge stands.
    // A human player's badge takes sub-state 8 instead.
    setSubState(0x0E);
    // Has to come before the test below, which reads the player's record through A4.
    selectResultPlayer();
    if (read8(gCpu.A4 + PlayerField::kCpuControlled) == 0) {
        setSubState(8);
        setSelf8(R::kSecondCountdown, 12);
        startAnimationA(0x0B);
    }
    show();
}
void badgeCountdown() {
    if (!playToTheEnd())
        return;
    // Reached once the animation has ended; from 12 it takes 13 runs, during which the badge is
    // not shown.
    if (!countDownByte(R::kSecondCountdown))
        return;
    setSubState(0x0A);
    placeAt(112, 177);
    startAnimationA(0x0C);
}
void badgeWaitPhase6() {
    if (phase() != 6) {
        step();
        show();
        return;
    }
    setSubState(0x10);
    // From x 112 the growing speed gives 96, 79, 61 and so on, passing -112 on the 11th run of
    // badgeLeave.
    setWord(R::kVelXWhole, -16);
    setWord(R::kAccelXWhole, -1);
    startAnimationC(5);
    show();
}
void badgeLastAnimation() {
    if (phase() >= 7)
        return advanceState();
    step();
    if (animationEnded())
        setSubState(0x12);
    show();
}
void badgeLeave() {
    if (phase() >= 7)
        return advanceState();
    setX(x() + word(R::kVelXWhole));
    setWord(R::kVelXWhole, word(R::kVelXWhole) + word(R::kAccelXWhole));
    if (x() <= -112)
        return advanceState();
    show();
}
constexpr Routine kBadgeSteps[] = {
    &badgeWaitPhase2,    &badgeFirstSequence,  &badgeSecondSequence, &badgeWaitPhase4,    &badgeCountdown,
    &badgeFirstSequence, &badgeSecondSequence, &badgeWaitPhase6,     &badgeLastAnimation, &badgeLeave};
constexpr RoutineTable kBadgeStepTable{kBadgeSteps, "the perfect round's badge's steps"};
void badgeRun() {
    // The flag lets this happen once. Without it the animation would restart on each run of phase
    // 5 and the sub-state would be forced back.
    if (phase() == 5 && self8(R::kTypeFlag) == 0) {
        setSelf8(R::kTypeFlag, 0xFF);
        setSubState(0x0E);
        placeAt(112, 177);
        startAnimationA(0x11);
    }
    kBadgeStepTable.jump(subState());
}

// Entry n serves kRoutine 2n. The run routine retires by moving from 2 to 4, so the record is
// released on the following run, not while it is still in use.
constexpr Routine kResultNumbersStates[] = {&resultNumbersInit, &resultNumbersRun, &releaseRoundFlowObject,
                                            &releaseRoundFlowObject};
constexpr Routine kResultLabelStates[] = {&resultLabelInit, &resultLabelRun, &releaseRoundFlowObject,
                                          &releaseRoundFlowObject};
constexpr Routine kConclusionDropStates[] = {&conclusionDropInit, &conclusionDropRun, &releaseRoundFlowObject,
                                             &releaseRoundFlowObject};
constexpr Routine kBadgeStates[] = {&badgeInit, &badgeRun, &releaseRoundFlowObject, &releaseRoundFlowObject};
constexpr RoutineTable kResultNumbersStateTable{kResultNumbersStates, "the result numbers"};
constexpr RoutineTable kResultLabelStateTable{kResultLabelStates, "the result label"};
constexpr RoutineTable kConclusionDropStateTable{kConclusionDropStates, "the conclusion piece"};
constexpr RoutineTable kBadgeStateTable{kBadgeStates, "the perfect round's badge"};

} // namespace

namespace roundflow {

void resultNumbersPiece() {
    kResultNumbersStateTable.jump(self8(R::kRoutine));
}
void resultLabelPiece() {
    kResultLabelStateTable.jump(self8(R::kRoutine));
}
void conclusionDropPiece() {
    kConclusionDropStateTable.jump(self8(R::kRoutine));
}
void conclusionBadgePiece() {
    kBadgeStateTable.jump(self8(R::kRoutine));
}

} // namespace roundflow

} // namespace board

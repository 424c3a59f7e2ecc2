/*
 * Supplies the routine that each stage runs for each of its three layers, as tables of 32 rows
 * that runLayer indexes by stage number. A row is built from a start, an update and a latch: the
 * start repeats each frame until the layer's screen is drawn, then the update takes over, and the
 * latch follows either one. Layer 2 is the camera's layer; layers 1 and 3 scale its travel from
 * its base position and add their own base, so it has to run before them. Animation state lives in
 * the layer's block at A6, which the routines expect to be set on entry.
 */
#include "game/program/base/board_memory.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/effects/stage_local.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/row_scroll.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace stage;

namespace {

// Each layer's routine: the start (layerRoutine 0) until its screen is drawn, then the update.
template <Routine Start, Routine Update, Routine Latch> void layerRoutine() {
    // Jump numbers count in steps of 2, so kLayerRoutine is 0 for Start and 2 for Update.
    static constexpr Routine kStates[] = {Start, Update};
    static constexpr RoutineTable kStateTable{kStates, "layerRoutine"};
    kStateTable.jump(self8(F::kLayerRoutine));
    // The latch also runs during the start, so the registers follow the block from the first
    // frame.
    Latch();
}

// Until kLayerDrawn is set the routine number stays 0 and the whole start runs again next frame,
// so a start must give the same result when repeated. The flag is cleared once it has been used.
void endStartWhenDrawn() {
    if (self8(F::kLayerDrawn) == 0)
        return;
    setSelf8(F::kLayerRoutine, 2);
    setSelf8(F::kLayerDrawn, 0);
}

// Parallax: the main layer's travel from its start (plus the row-scroll's x word), scaled.
s16 travelX() {
    // Differences are cut to signed 16 bits, so a main layer left of or above its base gives a
    // negative travel.
    return static_cast<s16>(blockWord(kLayer2.block, F::kLayerX) - blockWord(kLayer2.block, F::kLayerBaseX) +
                            static_cast<s16>(wordAt(WorkRamGlobals::kRowScrollBlock +
                                                    static_cast<s32>(RowScrollControl::kLowerWhole))));
}
s16 travelY() {
    return static_cast<s16>(blockWord(kLayer2.block, F::kLayerY) - blockWord(kLayer2.block, F::kLayerBaseY));
}
// The main layer's travel in x against the row-scroll table's word `back` bytes before its entry.
s16 travelOnLineTable(u32 back) {
    // The entry's address is the table's long plus the start word as a byte offset, and `back`
    // counts bytes down from there.
    const BoardAddress entry =
        longAt(WorkRamGlobals::kRowScrollBlock) + wordAt(WorkRamGlobals::kRowScrollStart);
    return static_cast<s16>(blockWord(kLayer2.block, F::kLayerX) - blockWord(kLayer2.block, F::kLayerBaseX) +
                            static_cast<s16>(read16(entry - back)) - 192);
}

using Factor = s16 (*)(s16);
s16 full(s16 v) {
    return v;
}
// The shifts round down, not toward zero, and the fraction is subtracted afterwards: 100 gives 100
// - 12 = 88, while -1 gives -1 - (-1) = 0.
s16 sevenEighths(s16 v) {
    return static_cast<s16>(v - (v >> 3));
}
s16 threeQuarters(s16 v) {
    return static_cast<s16>(v - (v >> 2));
}
// The product is cut to 16 bits before the shift, so the result holds only while 5 * v fits: 100
// gives 500 >> 3 = 62, but 6554 gives 32770, which wraps negative. threeEighths has the same limit
// from 10923 up.
s16 fiveEighths(s16 v) {
    return static_cast<s16>(static_cast<s16>(5 * v) >> 3);
}
s16 half(s16 v) {
    return static_cast<s16>(v >> 1);
}
s16 threeEighths(s16 v) {
    return static_cast<s16>(static_cast<s16>(3 * v) >> 3);
}
s16 quarter(s16 v) {
    return static_cast<s16>(v >> 2);
}
s16 eighth(s16 v) {
    return static_cast<s16>(v >> 3);
}

// The animated layers' steps advance only while the action runs and no extra pass is made.
bool animationRuns() {
    return byteAt(WorkRamGlobals::kActionFreeze) == 0 && byteAt(WorkRamGlobals::kFrameHoldFlag) == 0;
}
// Counts the step's timer down; true when the next step is due.
bool stepDue() {
    if (!animationRuns())
        return false;
    // The test is for exactly 0 after the decrement, so each step must load a timer of at least 1.
    // A timer of 0 would wrap to 65535 and hold the step for 65536 counted frames.
    setSelf16(F::kAnimTimer, self16(F::kAnimTimer) - 1);
    return self16(F::kAnimTimer) == 0;
}

// ---- Layer 1.

void setLayer1(s16 x, s16 y) {
    gCpu.D0 = static_cast<u16>(x);
    setLayer1X();
    gCpu.D0 = static_cast<u16>(y);
    setLayer1Y();
}

// With quarter, a travel of 100 and a base of 64 give 25 + 64 = 89. The layer's offset is not
// added here, because setLayer1X and setLayer1Y add it.
template <Factor FX, Factor FY> void layer1Follow() {
    setLayer1(static_cast<s16>(FX(travelX()) + selfWord(F::kLayerBaseX)),
              static_cast<s16>(FY(travelY()) + selfWord(F::kLayerBaseY)));
}

// Both offsets are cleared before initLayer1, so one left in the block cannot shift the new layer.
// A negative start such as -4 travels in D1 as 0xFFFC.
template <s16 X0, s16 Y0> void layer1Start() {
    setSelf32(F::kOffsetX, 0);
    setSelf32(F::kOffsetY, 0);
    gCpu.D0 = static_cast<u16>(X0);
    gCpu.D1 = static_cast<u16>(Y0);
    initLayer1();
    endStartWhenDrawn();
}

// flicker: two images 256 apart in y, 8 frames each.
void flickerStep() {
    setSelf16(F::kAnimTimer, 8);
    // Only the register offset changes, so switching images leaves the layer's position, and the
    // blocks streamed for it, alone.
    setSelf16(F::kRegisterOffsetY, self16(F::kAnimStep) == 0 ? 0 : 256);
}
void flickerStart() {
    setSelf32(F::kOffsetX, 0);
    setSelf32(F::kOffsetY, 0);
    gCpu.D0 = 448;
    gCpu.D1 = 0;
    initLayer1();
    setSelf16(F::kAnimStep, 0);
    flickerStep();
    endStartWhenDrawn();
}
void flickerUpdate() {
    if (stepDue()) {
        // The step alternates between 0 and 8, and flickerStep only asks whether it is 0.
        setSelf16(F::kAnimStep, self16(F::kAnimStep) ^ 8);
        flickerStep();
    }
    layer1Follow<full, full>();
}

// bob: the layer rises and sinks by up to 2 pixels, each step a random while longer.
struct BobStep {
    s16 offsetY;
    u16 timer;
};
constexpr BobStep kBobSteps[8] = {{0, 12}, {1, 20}, {2, 56}, {1, 20}, {0, 12}, {-1, 20}, {-2, 56}, {-1, 20}};
void bobStep() {
    // kAnimStep advances by 4, so dividing by 4 gives the row: 8 selects row 2, which is offset 2
    // with a base time of 56.
    const BobStep& step = kBobSteps[(self16(F::kAnimStep) / 4) & 7];
    setSelf16(F::kLayerOffsetY, static_cast<u16>(step.offsetY));
    nextRandom();
    // The random part is 0 to 15, so a row with timer 12 lasts 12 to 27 counted frames.
    setSelf16(F::kAnimTimer,
              step.timer + ((lowWord(gCpu.D0) + wordAt(WorkRamGlobals::kLoopFrameCounter)) & 15));
}
void bobStart() {
    // bobStep comes before the loads of D0 and D1 because nextRandom leaves its result in D0 and
    // would overwrite the start x.
    bobStep();
    gCpu.D0 = 448;
    gCpu.D1 = 0;
    initLayer1();
    endStartWhenDrawn();
}
void bobUpdate() {
    if (stepDue()) {
        // The mask wraps the step from 28 back to 0, which keeps it on the eight rows.
        setSelf16(F::kAnimStep, (self16(F::kAnimStep) + 4) & 0x1C);
        bobStep();
    }
    layer1Follow<full, full>();
}

// drift: the layer slides left 2 pixels a frame, its offset wrapping with the layer.
void driftUpdate() {
    if (byteAt(WorkRamGlobals::kActionFreeze) == 0) {
        // Whole pixels sit in the upper 16 bits, so 0x20000 is 2 pixels. Starting from 0 the
        // offset becomes -2, which the mask turns into 510, the same place on a layer 512 pixels
        // wide.
        setSelf32(F::kOffsetX, self32(F::kOffsetX) - 0x20000);
        setSelf16(F::kLayerOffsetX, self16(F::kLayerOffsetX) & 0x1FF);
    }
    layer1Follow<full, full>();
}

// falling: the layer drops in from 256 above, lands with a shake; not again after the first round.
void fallingStart() {
    setSelf32(F::kOffsetX, 0);
    // From the second round on the layer is already down: its offset is 0 and sub-state 2 selects
    // doNothing.
    if (wordAt(WorkRamGlobals::kRoundNumber) != 0) {
        setSelf32(F::kOffsetY, 0);
        setSelf8(F::kLayerSubState, 2);
    } else {
        setSelf32(F::kOffsetY, static_cast<u32>(-256) << 16);
    }
    gCpu.D0 = 448;
    gCpu.D1 = 0;
    initLayer1();
    setSelf32(F::kFallSpeed, 0);
    endStartWhenDrawn();
}
void fallingDrop() {
    // The fall waits while the screen is busy, with speed and offset both held.
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0)
        return;
    // The speed grows by half a pixel a frame, so after n frames the layer has dropped n(n + 1) /
    // 4 pixels. From -256 it has covered 248 after 31 frames and 264 after 32, so it lands on the
    // 32nd.
    setSelf32(F::kFallSpeed, self32(F::kFallSpeed) + 0x8000);
    setSelf32(F::kOffsetY, self32(F::kOffsetY) + self32(F::kFallSpeed));
    if (static_cast<s32>(self32(F::kOffsetY)) < 0)
        return;
    // The last step can overshoot, by 8 pixels in the fall above, so the offset is set to exactly
    // 0.
    setSelf32(F::kOffsetY, 0);
    setSelf8(F::kLayerSubState, 2);
    // A6 is kept over the sound request, because fallingUpdate goes on to read the layer's block
    // through it.
    const u32 keepA6 = gCpu.A6;
    requestSound0E3();
    gCpu.A6 = keepA6;
    // updateStage has already run this frame's shake, so the count of 64 is first used on the next
    // frame.
    setByteAt(WorkRamGlobals::kShakeCounter, 64);
}
constexpr Routine kFallingStates[] = {&fallingDrop, &doNothing};
constexpr RoutineTable kFallingStateTable{kFallingStates, "the falling layer's sub-state"};
void fallingUpdate() {
    kFallingStateTable.jump(self8(F::kLayerSubState));
    setLayer1(static_cast<s16>(travelOnLineTable(14) + selfWord(F::kLayerBaseX)),
              static_cast<s16>(travelY() + selfWord(F::kLayerBaseY)));
}

// ---- Layer 2.

void mainLayerLatch() {
    latchLayer2Scroll();
    const u32 keepA6 = gCpu.A6;
    updateRowScroll();
    gCpu.A6 = keepA6;
}
void mainLayerStart() {
    gCpu.D0 = 448;
    gCpu.D1 = 0;
    initMainLayer();
    endStartWhenDrawn();
}

// eight-frame (stage 22): four images a buffer, two buffers, 12 frames each.
constexpr u32 kLayer2Buffer1 = 0x34000;
// Steps 0 to 3 show the first buffer and 4 to 7 the second, each at 256 pixels per image: step 5
// is the second buffer at offset 256. A full cycle takes 8 * 12 = 96 counted frames.
void eightFrameStep() {
    const u32 step = (self16(F::kAnimStep) / 8) & 7;
    setLongAt(WorkRamGlobals::kPendingLayer2Base,
              boardAddress(step < 4 ? kTileLayer2Offset : kLayer2Buffer1));
    setSelf16(F::kAnimTimer, 12);
    setSelf16(F::kRegisterOffsetY, 256 * (step & 3));
}
void eightFrameStart() {
    gCpu.D0 = 448;
    gCpu.D1 = 0;
    initMainLayer();
    // The second buffer is built from the screen list at byte offset 16, in addition to the screen
    // initMainLayer starts, so that steps 4 to 7 have images to show.
    gCpu.D0 = 16;
    gCpu.A1 = boardAddress(kLayer2Buffer1);
    buildMainLayerScreenAt();
    setSelf16(F::kAnimStep, 0);
    eightFrameStep();
    endStartWhenDrawn();
}
void eightFrameUpdate() {
    if (stepDue()) {
        // The step moves by 8 and the mask wraps it from 56 to 0.
        setSelf16(F::kAnimStep, (self16(F::kAnimStep) + 8) & 0x38);
        eightFrameStep();
    }
    updateMainLayer();
}

// ---- Layer 3.

void setLayer3(s16 x, s16 y) {
    setSelf16(F::kLayerX, static_cast<u16>(x + selfWord(F::kLayerOffsetX)));
    setSelf16(F::kLayerY, static_cast<u16>(y + selfWord(F::kLayerOffsetY)));
}

template <Factor FX, Factor FY> void layer3Follow() {
    setLayer3(static_cast<s16>(FX(travelX()) + selfWord(F::kLayerBaseX)),
              static_cast<s16>(FY(travelY()) + selfWord(F::kLayerBaseY)));
}

template <s16 X0, s16 Y0> void layer3Start() {
    gCpu.D0 = static_cast<u16>(X0);
    gCpu.D1 = static_cast<u16>(Y0);
    initLayer3();
    endStartWhenDrawn();
}

void layer3ScrollTable() {
    setLayer3(static_cast<s16>(travelOnLineTable(18) + selfWord(F::kLayerBaseX)),
              static_cast<s16>(travelY() + selfWord(F::kLayerBaseY)));
}

// four-frame and sixteen-frame: register offsets stepping through images of layer 3's memory.
struct ImageStep {
    u16 timer, registerX, registerY;
};
constexpr ImageStep kFourFrameSteps[4] = {{12, 0, 0}, {12, 0, 256}, {12, 0, 0}, {12, 0, 512}};
// Two neighbouring rows of 3 frames with the same offsets keep one image up for 6, like the single
// rows of 6. That makes 11 images and a cycle of 66 counted frames.
constexpr ImageStep kSixteenFrameSteps[16] = {
    {6, 0, 0},      {3, 0, 256},    {3, 0, 256},    {6, 0, 512},     {3, 0, 768},    {3, 0, 768},
    {6, 0, 1024},   {3, 0, 1280},   {3, 0, 1280},   {6, 1024, 0},    {3, 1024, 256}, {3, 1024, 256},
    {6, 1024, 512}, {3, 1024, 768}, {3, 1024, 768}, {6, 1024, 1024},
};
template <const ImageStep* Steps, u32 Count> void imageStep() {
    // kAnimStep holds 8 times the row number, so 24 selects row 3. The remainder keeps the index
    // inside the table.
    const ImageStep& step = Steps[(self16(F::kAnimStep) / 8) % Count];
    setSelf16(F::kAnimTimer, step.timer);
    setSelf16(F::kRegisterOffsetX, step.registerX);
    setSelf16(F::kRegisterOffsetY, step.registerY);
}
template <const ImageStep* Steps, u32 Count> void imageStart() {
    gCpu.D0 = 448;
    gCpu.D1 = 0;
    initLayer3();
    setSelf16(F::kAnimStep, 0);
    imageStep<Steps, Count>();
    endStartWhenDrawn();
}
template <const ImageStep* Steps, u32 Count> void imageUpdate() {
    if (stepDue()) {
        // Wrapping at 8 * Count returns to row 0 after the last one: with 16 rows, 120 + 8 becomes
        // 0.
        setSelf16(F::kAnimStep, (self16(F::kAnimStep) + 8) % (8 * Count));
        imageStep<Steps, Count>();
    }
    layer3Follow<full, full>();
}

// ---- The kinds, by name.

constexpr Routine kL1Plain = &layer1Start<448, 0>;
constexpr Routine kL1Near = &layer1Start<64, 0>;
constexpr Routine kL1FarLeft = &layer1Start<72, 0>;
constexpr Routine kL1Mid = &layer1Start<160, 0>;
constexpr Routine kL1Low = &layer1Start<448, -4>;

template <Routine Start, Routine Update>
constexpr Routine kL1Routine = &layerRoutine<Start, Update, &latchLayer1Scroll>;
template <Routine Start, Routine Update>
constexpr Routine kL3Routine = &layerRoutine<Start, Update, &latchLayer3Scroll>;

constexpr Routine kNearQuarter = kL1Routine<kL1Near, &layer1Follow<quarter, quarter>>;
constexpr Routine kPlainSevenEighths = kL1Routine<kL1Plain, &layer1Follow<sevenEighths, sevenEighths>>;
constexpr Routine kPlainFiveEighths = kL1Routine<kL1Plain, &layer1Follow<fiveEighths, fiveEighths>>;
constexpr Routine kPlainFull = kL1Routine<kL1Plain, &layer1Follow<full, full>>;
constexpr Routine kPlainSevenEighthsX = kL1Routine<kL1Plain, &layer1Follow<sevenEighths, full>>;
constexpr Routine kFlicker = kL1Routine<&flickerStart, &flickerUpdate>;
constexpr Routine kLowSevenEighths = kL1Routine<kL1Low, &layer1Follow<sevenEighths, sevenEighths>>;
constexpr Routine kMidDrift = kL1Routine<kL1Mid, &driftUpdate>;
constexpr Routine kFarLeftEighth = kL1Routine<kL1FarLeft, &layer1Follow<eighth, eighth>>;
constexpr Routine kBob = kL1Routine<&bobStart, &bobUpdate>;
constexpr Routine kPlainQuarter = kL1Routine<kL1Plain, &layer1Follow<quarter, quarter>>;
constexpr Routine kFalling = kL1Routine<&fallingStart, &fallingUpdate>;

constexpr Routine kStandard = &layerRoutine<&mainLayerStart, &updateMainLayer, &mainLayerLatch>;
constexpr Routine kEightFrame = &layerRoutine<&eightFrameStart, &eightFrameUpdate, &mainLayerLatch>;

constexpr Routine kL3Plain = &layer3Start<448, 0>;
constexpr Routine kL3Wide = &layer3Start<450, 0>;
constexpr Routine kL3Narrow = &layer3Start<320, 0>;
constexpr Routine kL3Left = &layer3Start<288, 0>;
constexpr Routine kL3Low = &layer3Start<448, -4>;
constexpr Routine kL3Deep = &layer3Start<448, -16>;

// The first factor is for x and the second for y, so this layer follows three quarters of the
// travel across but only a quarter of it up and down.
constexpr Routine kPlainQuarterY3 = kL3Routine<kL3Plain, &layer3Follow<threeQuarters, quarter>>;
constexpr Routine kPlainFull3 = kL3Routine<kL3Plain, &layer3Follow<full, full>>;
constexpr Routine kPlainHalf3 = kL3Routine<kL3Plain, &layer3Follow<half, half>>;
constexpr Routine kPlainScrollTable3 = kL3Routine<kL3Plain, &layer3ScrollTable>;
constexpr Routine kPlainSevenEighths3 = kL3Routine<kL3Plain, &layer3Follow<sevenEighths, sevenEighths>>;
constexpr Routine kPlainThreeQuarters3 = kL3Routine<kL3Plain, &layer3Follow<threeQuarters, threeQuarters>>;
constexpr Routine kDeepThreeEighths3 = kL3Routine<kL3Deep, &layer3Follow<threeEighths, threeEighths>>;
constexpr Routine kLeftHalf3 = kL3Routine<kL3Left, &layer3Follow<half, half>>;
constexpr Routine kSixteenFrame3 =
    kL3Routine<&imageStart<kSixteenFrameSteps, 16>, &imageUpdate<kSixteenFrameSteps, 16>>;
constexpr Routine kLowThreeEighthsX3 = kL3Routine<kL3Low, &layer3Follow<threeEighths, threeQuarters>>;
constexpr Routine kDeepThreeQuartersX3 = kL3Routine<kL3Deep, &layer3Follow<threeQuarters, full>>;
constexpr Routine kFourFrame3 = kL3Routine<&imageStart<kFourFrameSteps, 4>, &imageUpdate<kFourFrameSteps, 4>>;
constexpr Routine kWideSevenEighths3 = kL3Routine<kL3Wide, &layer3Follow<sevenEighths, sevenEighths>>;
constexpr Routine kNarrowHalf3 = kL3Routine<kL3Narrow, &layer3Follow<half, half>>;

// Rows are by stage index, half the stage number: number 0x38 selects row 28, the falling layer.
// Reordering them changes which stage gets which behaviour.
constexpr Routine kLayer1Rows[kStageCount] = {
    kNearQuarter,       kPlainSevenEighths,
    kNearQuarter,       kPlainSevenEighths, // 0-3
    kPlainFiveEighths,  kPlainFull,
    kPlainFull,         kPlainSevenEighthsX, // 4-7
    kPlainSevenEighths, kPlainFull,
    kFlicker,           kNearQuarter, // 8-11
    kLowSevenEighths,   kPlainFull,
    kMidDrift,          kFarLeftEighth, // 12-15
    kPlainFull,         kBob,
    kPlainFiveEighths,  kBob, // 16-19
    kPlainFull,         kFlicker,
    kNearQuarter,       kNearQuarter, // 20-23
    kPlainFull,         kPlainQuarter,
    kPlainSevenEighths, kPlainFull, // 24-27
    kFalling,           kPlainFull,
    kFlicker,           kFlicker, // 28-31
};
constexpr Routine kLayer2Rows[kStageCount] = {
    kStandard, kStandard, kStandard, kStandard, kStandard, kStandard, kStandard,   kStandard,
    kStandard, kStandard, kStandard, kStandard, kStandard, kStandard, kStandard,   kStandard,
    kStandard, kStandard, kStandard, kStandard, kStandard, kStandard, kEightFrame, kStandard,
    kStandard, kStandard, kStandard, kStandard, kStandard, kStandard, kStandard,   kStandard,
};
constexpr Routine kLayer3Rows[kStageCount] = {
    kPlainQuarterY3,    kPlainFull3,          kPlainHalf3,          kPlainFull3,          // 0-3
    kPlainScrollTable3, kPlainSevenEighths3,  kPlainFull3,          kPlainThreeQuarters3, // 4-7
    kDeepThreeEighths3, kLeftHalf3,           kSixteenFrame3,       kPlainFull3,          // 8-11
    kLowThreeEighthsX3, kPlainThreeQuarters3, kPlainSevenEighths3,  kDeepThreeQuartersX3, // 12-15
    kFourFrame3,        kPlainThreeQuarters3, kPlainScrollTable3,   kPlainThreeQuarters3, // 16-19
    kPlainFull3,        kSixteenFrame3,       kPlainHalf3,          kPlainQuarterY3,      // 20-23
    kWideSevenEighths3, kPlainHalf3,          kPlainThreeQuarters3, kPlainSevenEighths3,  // 24-27
    kNarrowHalf3,       kPlainThreeQuarters3, kSixteenFrame3,       kSixteenFrame3,       // 28-31
};

} // namespace

const RoutineTable stage::kStageLayer1Routines{kLayer1Rows, "stageLayer1Routines"};
const RoutineTable stage::kStageLayer2Routines{kLayer2Rows, "stageLayer2Routines"};
const RoutineTable stage::kStageLayer3Routines{kLayer3Rows, "stageLayer3Routines"};

} // namespace board

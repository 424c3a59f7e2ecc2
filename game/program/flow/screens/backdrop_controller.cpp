/*
 * Plays one of two scripted screen entrances in which groups of graphics fly in, snap to fixed
 * places and shake. The state lives in a controller block in work RAM that also holds the groups.
 * startBackdropSequence claims the block and records a sequence number, and runBackdropController
 * then advances it by one frame per call. Control passes through three tables in turn: sequence,
 * routine (set-up, steps, release) and step. Routine and step values go up in twos, and storing a
 * new value takes effect on the next call.
 */
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/flow/palettes/palette_brightness.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/player_records.h"
#include "game/program/services/sound_requests.h"

namespace board {

using B = BackdropController;
using G = BackdropGroup;

namespace {

constexpr u32 kAlternatePalettes = 0x48000;
constexpr u32 kGroupPalette = 30; // palette RAM 0x2C3C0

BoardAddress controller() {
    return wramAddress(WorkRamGlobals::kBackdropController);
}
u8 c8(u32 field) {
    return read8(controller() + field);
}
void setC8(u32 field, u32 value) {
    write8(controller() + field, static_cast<u8>(value));
}
BoardAddress group(u32 n) {
    return controller() + B::kGroups + BackdropGroup::kSize * n;
}
void setStep(u32 step) {
    setC8(B::kStep, step);
}
// Counts the delay down; true when it has run out.
bool delayRunsOut() {
    // Testing before the decrement keeps a delay of 0 from wrapping to 0xFF. A delay of 2 gives
    // false, then true, and an expired delay goes on giving true until it is reloaded.
    if (c8(B::kDelay) != 0)
        setC8(B::kDelay, c8(B::kDelay) - 1);
    return c8(B::kDelay) == 0;
}
// The test routine leaves its answer in D0, so whatever the caller had there is lost.
bool newPressOf(void (*test)()) {
    test();
    return gCpu.D0 != 0;
}

// Loads the animation step at `step` into the group.
void loadAnimationStep(BoardAddress g, BoardAddress step) {
    // The step's own address is stored along with its contents because animateGroup finds the next
    // step, or the jump target, relative to it.
    write8(g + G::kDuration, read8(step));
    write8(g + G::kControl, read8(step + 1));
    write16(g + G::kWord, read16(step + 2));
    write32(g + G::kStepAddress, step);
}
// The table begins with 16-bit offsets measured from its own start: animation 3 reads its offset
// at base + 6, and its first step lies at base plus that offset.
void startGroupAnimation(BoardAddress g, u32 table, u32 number) {
    const BoardAddress base = screenData(table);
    loadAnimationStep(g, base + read16(base + 2 * number));
}

struct GroupStart {
    u16 x, y;
    bool negative;
    u8 animation;
};

void setUpGroup(u32 n, const GroupStart& start, u32 animation) {
    const BoardAddress g = group(n);
    // Clearing the whole block first leaves the speed at 0, so the group waits at its start
    // position until a step gives it a speed.
    for (u32 i = 0; i < BackdropGroup::kSize; i += 4)
        write32(g + i, 0);
    write8(g + G::kActive, 1);
    // Wrapping starts switched off because start positions such as y 0x300 lie outside the
    // wrapping range and must be travelled from without a jump.
    write8(g + G::kNoWrap, 1);
    write16(g + G::kX, start.x);
    write16(g + G::kY, start.y);
    write8(g + G::kDirection, start.negative ? 0xFF : 0);
    startGroupAnimation(g, kBackdropAnimationTableOffset, animation);
}

// The copy routine gets its source and destination through A0 and A1, so calling this overwrites
// both of them and D7.
void uploadGroupPalette(u32 offset) {
    gCpu.A0 = screenData(offset);
    gCpu.A1 = boardAddress(paletteOffset(kGroupPalette));
    gCpu.D7 = 0;
    copyPalettesBright();
}

// Advances groups [first, first + count) in y and the next `xCount` in x; wraps the scrolling ones.
void moveGroups(u32 yCount, u32 xCount) {
    for (u32 n = 0; n < yCount + xCount; ++n) {
        const BoardAddress g = group(n);
        if (read8(g + G::kActive) == 0)
            continue;
        const bool inY = n < yCount;
        const u32 field = inY ? G::kY : G::kX;
        // Speed is an unsigned magnitude; the sign bit of the direction byte decides which way it
        // counts.
        s32 speed = read8(g + G::kSpeed);
        if (static_cast<s8>(read8(g + G::kDirection)) < 0)
            speed = -speed;
        s32 v = static_cast<s16>(read16(g + field)) + speed;
        // At most one span is added or removed per call, so a group far outside needs several
        // calls to come into range. From y 0x3D0 at speed 0x1E in the negative direction it goes
        // to 0x2C2, 0x1B4 and then 0xA6.
        if (read8(g + G::kNoWrap) == 0) {
            if (inY) {
                if (v < 0)
                    v += 0xF0;
                else if (v >= 0xF0)
                    v -= 0xF0;
            } else {
                if (v < 0x40)
                    v += 0x190;
                else if (v >= 0x1D0)
                    v -= 0x190;
            }
        }
        // Keeping ten bits lets an unwrapped group come round from the far side: y 0x3F8 plus 0x10
        // is 0x408, stored as 0x008.
        write16(g + field, static_cast<u16>(v & 0x3FF));
    }
}

// One frame of a fly-in script for group `n`; true when the script has ended this frame. The
// counter is B::kCounter, the script index B::kIndex1.
struct ScriptPair {
    s8 duration;
    u8 speed;
};
// The next pair is fetched only when the counter drops below zero, so a duration of 2 holds its
// speed for three calls. The groups are not moved here; the caller follows up with moveGroups.
bool runFlyIn(std::initializer_list<u32> groups, const ScriptPair* script, bool flash) {
    setC8(B::kCounter, c8(B::kCounter) - 1);
    if (static_cast<s8>(c8(B::kCounter)) >= 0)
        return false;
    const ScriptPair& pair = script[c8(B::kIndex1)];
    setC8(B::kIndex1, c8(B::kIndex1) + 1);
    for (u32 n : groups)
        write8(group(n) + G::kSpeed, pair.speed);
    // A negative duration marks the last pair, whose speed still applies. After that the index
    // points past the script, so callers must change state or reset the index before calling
    // again.
    if (pair.duration >= 0) {
        setC8(B::kCounter, static_cast<u8>(pair.duration));
        return false;
    }
    for (u32 n : groups)
        write8(group(n) + G::kNoWrap, 0);
    if (flash)
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(kAlternatePalettes));
    return true;
}

// Starting with the counter at 0, the pairs before the last cover 2*8 + 3*0x10 + 3*0x20 + 3*0x30 =
// 0x130. Group 0 goes from y 0x300 to 0x430, stored as 0x030, before wrapping is turned on.
constexpr ScriptPair kScript0[] = {{1, 8}, {2, 0x10}, {2, 0x20}, {2, 0x30}, {-1, 0x1E}};
constexpr ScriptPair kScript1[] = {{9, 0x1E}, {-1, 0x1E}};

void setSpeeds(u32 first, u32 count, u8 speed) {
    for (u32 n = first; n < first + count; ++n)
        write8(group(n) + G::kSpeed, speed);
}
// Inverting the direction byte flips its sign bit, swapping 0 and 0xFF. The doubled speed is cut
// to eight bits, so speeds must be below 0x80 on entry.
void doubleAndReverse(u32 first, u32 count) {
    for (u32 n = first; n < first + count; ++n) {
        const BoardAddress g = group(n);
        write8(g + G::kSpeed, static_cast<u8>(read8(g + G::kSpeed) * 2));
        write8(g + G::kDirection, static_cast<u8>(~read8(g + G::kDirection)));
    }
}
// Passing false for noWrap leaves the wrap flags as they are; it does not clear them.
void placeGroups(const u16 (*places)[2], u32 count, bool noWrap) {
    for (u32 n = 0; n < count; ++n) {
        write16(group(n) + G::kX, places[n][0]);
        write16(group(n) + G::kY, places[n][1]);
        if (noWrap)
            write8(group(n) + G::kNoWrap, 1);
    }
}

// Sequence 0 ------------------------------------------------------------------------------------

constexpr u16 kFixedPlaces0[6][2] = {{0x40, 0},    {0xC0, 0},    {0x140, 0},
                                     {0x58, 0x48}, {0x40, 0x70}, {0x50, 0x98}};
// The offsets add up to 0, so the groups finish where they began. The first 0 ends the shake, so
// none may appear earlier in the list.
constexpr s8 kShake0[] = {-8, 8, -4, 4, -4, 4, -2, 2, -2, 2, -2, 2, 0};
constexpr u8 kFlyInDelays[3] = {11, 2, 11};

void setUpSequence0() {
    setC8(B::kRoutine, 2);
    setC8(B::kOnScreen, 1);
    for (u32 field : {0x09u, 0x0Bu, 0x0Eu, 0x0Fu, 0x26u, 0x3Cu, 0x10u, 0x13u})
        setC8(field, 0);
    setC8(B::kDelay, 10);
    setC8(B::kIndex1, 0);
    setStep(0);
    BoardAddress shown = recordAt(0);
    // Fight state 6 takes priority over the human side when choosing the record.
    if (wordAt(WorkRamGlobals::kFightState) == 6)
        shown = recordAt(2);
    else if (byteAt(WorkRamGlobals::kHumanSideIndex) != 0)
        shown = recordAt(1);
    const s8 kind = static_cast<s8>(read8(shown + PlayerField::kGaugeLevel));
    const bool alternate = byteAt(WorkRamGlobals::kAlternateLabels) != 0;
    // The offset shifts only animations 0 to 2. With a gauge level of 0, groups 0 to 2 use 3, 4
    // and 5, or 9, 10 and 11 with alternate labels; a negative level uses 0 to 2 and a positive
    // one 6 to 8.
    const u32 offset = kind < 0 ? 0 : kind == 0 ? (alternate ? 9 : 3) : 6;
    const u32 palette = kind < 0 ? 0 : kind == 0 ? 1 : 2;
    static constexpr GroupStart kStarts[6] = {{0x40, 0x300, false, 0},  {0xC0, 0x100, true, 1},
                                              {0x140, 0x300, false, 2}, {0x2D8, 0x48, false, 12},
                                              {0x1C0, 0x70, true, 13},  {0x2D0, 0x98, false, 14}};
    for (u32 n = 0; n < 6; ++n) {
        u32 animation = kStarts[n].animation;
        if (animation < 12)
            animation += offset;
        if (animation == 14 && alternate)
            animation = 15;
        setUpGroup(n, kStarts[n], animation);
    }
    uploadGroupPalette(kBackdropKindPalettesOffset + 32 * palette);
    dimPalettesKeep30to31();
}

// Both the timed route and a button press come through here. Snapping the groups to their fixed
// places makes the result the same however far the fly-in had got.
void enterHandOver(bool skipShake) {
    setPaletteBases(kAlternatePalettes, true);
    placeGroups(kFixedPlaces0, 6, true);
    // Index 12 is the closing 0 of kShake0, so shakeStep14 ends on its first call after a press.
    if (skipShake)
        setC8(B::kIndex1, sizeof kShake0 - 1);
    else
        setC8(B::kIndex1, 0);
    setStep(10);
    setC8(B::kSignal, 0xFF);
    setC8(B::kDelay, 2);
    requestSound0E0();
    setStep(12);
}

// Steps 0-8: a press skips to the hand-over.
bool skippedByPress() {
    // When this returns true the step has already changed and the groups are placed, so the caller
    // must return at once; moving them again would shift them off their places.
    if (!newPressOf(&newPressHuman))
        return false;
    enterHandOver(true);
    return true;
}

void flyInStep0() {
    if (skippedByPress())
        return;
    const u32 n = c8(B::kIndex0);
    // The wrap flag doubles as the phase marker: set while group n is flying in, cleared by
    // runFlyIn when its script ends, after which the delay runs. Groups 0, 1 and 2 take their
    // turns this way, and those already in keep scrolling.
    if (read8(group(n) + G::kNoWrap) != 0) {
        if (runFlyIn({n}, kScript0, true))
            setC8(B::kDelay, kFlyInDelays[n]);
    } else if (delayRunsOut()) {
        if (n >= 2) {
            setStep(2);
            setC8(B::kCounter, 0);
        } else {
            setC8(B::kIndex0, n + 1);
            setC8(B::kIndex1, 0);
            setC8(B::kCounter, 0);
        }
    }
    moveGroups(3, 3);
}

void speedUpStep2() {
    if (skippedByPress())
        return;
    const u8 frame = c8(B::kCounter);
    setC8(B::kCounter, frame + 1);
    // Four calls move the groups, two at speed 0x18 and two at 0x10. The fifth only places them
    // and sets speed 8 for the next step.
    if (frame < 4) {
        setSpeeds(0, 3, frame < 2 ? 0x18 : 0x10);
        moveGroups(3, 3);
        return;
    }
    setSpeeds(0, 3, 8);
    placeGroups(kFixedPlaces0, 6, false);
    setC8(B::kDelay, 7);
    setStep(4);
}

void moveStep(u32 next) {
    if (skippedByPress())
        return;
    moveGroups(3, 3);
    if (delayRunsOut())
        setStep(next);
}
void moveStep4() {
    moveStep(6);
}
void reverseStep6() {
    if (skippedByPress())
        return;
    // Group 0 has made seven moves of 8, from y 0 to 0x38. Five moves of 16 back take it through 0
    // to 0xD8, and the hand-over then snaps it to 0.
    doubleAndReverse(0, 3);
    setC8(B::kDelay, 5);
    setStep(8);
}
void moveStep8() {
    if (skippedByPress())
        return;
    moveGroups(3, 3);
    if (delayRunsOut())
        enterHandOver(false);
}
void signalStep10() {
    enterHandOver(false);
}
// The alternate palettes stay in use for the two calls it takes the hand-over's delay to expire.
void restorePaletteStep12() {
    if (!delayRunsOut())
        return;
    setPaletteBases(kPaletteRamOffset, false);
    dimPalettesKeep30to31();
    setStep(14);
}
void shakeStep14() {
    const s8 value = kShake0[std::min<u32>(c8(B::kIndex1), sizeof kShake0 - 1)];
    if (value == 0) {
        setC8(B::kDelay, 24);
        setStep(16);
        return;
    }
    setC8(B::kIndex1, c8(B::kIndex1) + 1);
    for (u32 n = 0; n < 6; ++n)
        write16(group(n) + G::kY, static_cast<u16>(read16(group(n) + G::kY) + value));
}
void showLastStep16() {
    // The delay is counted first, and the button is tested only while it is still running, so a
    // press can merely shorten the wait.
    if (!delayRunsOut() && !newPressOf(&newPressHuman))
        return;
    write8(group(4) + G::kActive, 0);
    write8(group(5) + G::kActive, 0);
    write16(group(3) + G::kX, 0x100);
    write16(group(3) + G::kY, 0x80);
    // Group 3 is reused for the closing animation, which comes from a different table than the one
    // used at set-up.
    startGroupAnimation(group(3), kBackdropSecondTableOffset, 27);
    setFullBrightness();
    setC8(B::kDelay, 20);
    setStep(18);
}
// A duration of 3 lasts three calls, and 0 acts like 1. Steps are 8 bytes long; control bit 0x80
// means the address of the next step follows this one, and bit 0x40 means the animation ends here.
void animateGroup(BoardAddress g) {
    const u8 duration = read8(g + G::kDuration);
    if (duration != 0) {
        write8(g + G::kDuration, duration - 1);
        if (duration - 1 != 0)
            return;
    }
    const u8 control = read8(g + G::kControl);
    const BoardAddress step = read32(g + G::kStepAddress);
    if ((control & 0x80) != 0)
        loadAnimationStep(g, read32(step + 8));
    else if ((control & 0x40) != 0)
        write8(g + G::kControl, 0xFF);
    else
        loadAnimationStep(g, step + 8);
}
void animateStep18() {
    for (u32 n = 0; n < 4; ++n) {
        const BoardAddress g = group(n);
        if (read8(g + G::kActive) == 0)
            continue;
        animateGroup(g);
        // The group must be switched off in the same call, because the end mark 0xFF also has bit
        // 0x80 set and animateGroup would take it for a jump.
        if (read8(g + G::kControl) == 0xFF)
            write8(g + G::kActive, 0);
    }
    if (delayRunsOut())
        setC8(B::kRoutine, 4);
}

constexpr Routine kSequence0StepRows[] = {
    &flyInStep0,   &speedUpStep2,         &moveStep4,   &reverseStep6,   &moveStep8,
    &signalStep10, &restorePaletteStep12, &shakeStep14, &showLastStep16, &animateStep18};
constexpr RoutineTable kSequence0Steps{kSequence0StepRows};

// The family code is written after the clear so that it survives it.
void releaseController() {
    for (u32 i = 0; i < 0x10; i += 4)
        write32(controller() + i, 0);
    setC8(B::kFamilyCode, 0x20);
    setByteAt(WorkRamGlobals::kScreenBusy, 0);
}

void runSequence0Steps() {
    kSequence0Steps.jump(c8(B::kStep));
}
constexpr Routine kSequence0Rows[] = {&setUpSequence0, &runSequence0Steps, &releaseController,
                                      &releaseController};
constexpr RoutineTable kSequence0States{kSequence0Rows};

// Sequence 1 ------------------------------------------------------------------------------------

constexpr u16 kFixedPlaces1[5][2] = {{0x40, 0x50}, {0x40, 0xF0}, {0x88, 0x60}, {0x88, 0x78}, {0x88, 0x90}};
constexpr s8 kShake1[] = {-8, 8, -8, 8, -6, 6, -6, 6, -4, 4, -2, 2, -2, 2, 0};

void setUpSequence1() {
    setC8(B::kRoutine, 2);
    setPaletteBases(kPaletteRamOffset, false);
    setC8(B::kOnScreen, 0);
    for (u32 field : {0x09u, 0x0Bu, 0x0Eu, 0x0Fu, 0x10u, 0x11u, 0x12u, 0x13u})
        setC8(field, 0);
    setStep(0);
    // This sequence sets up only groups 0 to 4, so group 5 is wiped to remove anything left from
    // an earlier run.
    for (u32 i = 0; i < BackdropGroup::kSize; i += 4)
        write32(group(5) + i, 0);
    static constexpr GroupStart kStarts[5] = {{0x40, 0x350, false, 0x13},
                                              {0x40, 0x1F0, true, 0x13},
                                              {0x308, 0x60, false, 0x10},
                                              {0x208, 0x78, true, 0x11},
                                              {0x308, 0x90, false, 0x12}};
    for (u32 n = 0; n < 5; ++n)
        setUpGroup(n, kStarts[n], kStarts[n].animation);
    dimPalettesKeep29to31();
}

void startStep0() {
    setStep(2);
}
void showStep2() {
    setC8(B::kOnScreen, 1);
    // Themes above 4 share the fifth palette: theme 7 reads at offset 32 * 4 = 128.
    uploadGroupPalette(kBackdropThemePalettesOffset + 32 * std::min<u32>(wordAt(WorkRamGlobals::kTheme), 4));
    setStep(4);
}
void flyInStep4() {
    if (runFlyIn({2, 3, 4}, kScript1, false)) {
        requestSound11D();
        setC8(B::kIndex0, 0);
        setStep(6);
    }
    moveGroups(2, 3);
}
// Slows the groups over three calls and then holds the last speeds. Groups 0 and 1 start moving
// here, covering 0x30 + 0x20 + 0x10 + 0x10 = 0x70 in this step.
void speedStep6() {
    static constexpr u8 kSpeeds[3][2] = {{0x30, 0x12}, {0x20, 0x0A}, {0x10, 0x04}};
    const u8 i = c8(B::kIndex0);
    if (i < 3) {
        setSpeeds(0, 2, kSpeeds[i][0]);
        setSpeeds(2, 3, kSpeeds[i][1]);
        setC8(B::kIndex0, i + 1);
    } else {
        setSpeeds(0, 2, 0x10);
        setSpeeds(2, 3, 0x04);
        setC8(B::kDelay, 3);
        setStep(8);
    }
    moveGroups(2, 3);
}
void reverseStep8() {
    moveGroups(2, 3);
    if (!delayRunsOut())
        return;
    // Only the horizontal groups turn back, at speed 8 instead of 4; groups 0 and 1 carry on in
    // their first direction.
    doubleAndReverse(2, 3);
    setC8(B::kDelay, 2);
    setStep(10);
}
void moveStep10() {
    moveGroups(2, 3);
    if (!delayRunsOut())
        return;
    // By now groups 0 and 1 have travelled 0xC0 in total, which puts group 0 at y 0x10 and group 1
    // at 0x130. The snap covers the last 0x40 for both.
    placeGroups(kFixedPlaces1, 5, true);
    setC8(B::kIndex1, 0);
    setStep(12);
}
void shakeStep12() {
    const s8 value = kShake1[std::min<u32>(c8(B::kIndex1), sizeof kShake1 - 1)];
    if (value == 0) {
        setC8(B::kDelay, 32);
        setStep(14);
        return;
    }
    setC8(B::kIndex1, c8(B::kIndex1) + 1);
    for (u32 n = 0; n < 5; ++n) {
        const BoardAddress g = group(n);
        const u32 field = n < 2 ? G::kY : G::kX;
        // Neighbouring groups shake in opposite directions: the first value, -8, takes group 0
        // from y 0x50 to 0x48 and group 1 from 0xF0 to 0xF8.
        const s32 signedValue = static_cast<s8>(read8(g + G::kDirection)) < 0 ? -value : value;
        write16(g + field, static_cast<u16>(read16(g + field) + signedValue));
    }
}
// This first wait of 32 calls ignores the buttons. The second, in endStep16, can be cut short, so
// the picture stays for at least 32 calls.
void waitStep14() {
    if (!delayRunsOut())
        return;
    setC8(B::kDelay, 32);
    setStep(16);
}
void endStep16() {
    if (!delayRunsOut() && !newPressOf(&newPressInPlay))
        return;
    setC8(B::kRoutine, 4);
    setByteAt(WorkRamGlobals::kHold, 0xFF);
    setByteAt(WorkRamGlobals::kFightStepOff, 1);
}

constexpr Routine kSequence1StepRows[] = {&startStep0, &showStep2,   &flyInStep4, &speedStep6, &reverseStep8,
                                          &moveStep10, &shakeStep12, &waitStep14, &endStep16};
constexpr RoutineTable kSequence1Steps{kSequence1StepRows};

void runSequence1Steps() {
    kSequence1Steps.jump(c8(B::kStep));
}
constexpr Routine kSequence1Rows[] = {&setUpSequence1, &runSequence1Steps, &releaseController,
                                      &releaseController};
constexpr RoutineTable kSequence1States{kSequence1Rows};

void runSequence0() {
    kSequence0States.jump(c8(B::kRoutine));
}
void runSequence1() {
    kSequence1States.jump(c8(B::kRoutine));
}
// Row order is the sequence number passed to startBackdropSequence, so only 0 and 1 are valid.
constexpr Routine kSequenceRows[] = {&runSequence0, &runSequence1};

} // namespace

const RoutineTable kBackdropSequences{kSequenceRows};

// Takes the sequence number in the low byte of D0 and answers in D0 and the flags: 0 if a sequence
// is already active, which is left undisturbed, or -1 if the request was accepted.
void startBackdropSequence() {
    if (c8(B::kActive) != 0) {
        gCpu.D0 = 0;
        gCpu.flagResult = 0;
        return;
    }
    setC8(B::kActive, 1);
    setC8(B::kSequence, lowByte(gCpu.D0));
    gCpu.D0 = 0xFFFFFFFF;
    gCpu.flagResult = -1;
}

void runBackdropController() {
    if (c8(B::kActive) == 0)
        return;
    gCpu.D0 = 0;
    gCpu.D7 = 0;
    // The sequence number is doubled because the tables are indexed in steps of two, as with
    // routines and steps.
    kBackdropSequences.jump(2 * c8(B::kSequence));
}

} // namespace board

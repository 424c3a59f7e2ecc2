/*
 * Recognises direction and button commands, one step per call, through the checkCommand stubs. A
 * stub passes its number to runCommand, which points A3 at the command's pattern words and jumps
 * to the matcher row for its kind and current step. The matchers compare the inputs of the player
 * in A6 with the pattern and keep their progress in the state record at A4, which must persist
 * between calls. Many steps are limited by a countdown in that record, drawn at random from a
 * table row. The answer is left in D0 and flagResult: all ones and -1 for complete, otherwise 0 in
 * both.
 */
#include "game/program/players/commands.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/random_numbers.h"

#include <array>

namespace board {

namespace {

using F = PlayerField;

// The step state at A4.
constexpr u32 kStep = 0;
// Byte offset of the pattern word being matched. The rotation matchers keep the index of the last
// circle entry seen here instead.
constexpr u32 kOffset = 1;
// Calls left in the current window. The mash matchers use bytes +2 to +7 as three counter pairs,
// so there this byte belongs to the second pair.
constexpr u32 kTimer = 4;
// Nonzero makes stepMotion read kDirectionInput in place of kInputWord. commandComplete and
// commandPending clear it, so it must be raised again before each call that needs it.
constexpr u32 kUseDirectionInput = 7;

// Pattern words.
constexpr u16 kLast = 0x10;
// One shared direction bit is enough: partial(D) accepts 5 and 6 as well as 4, while plain D
// accepts 4 only.
constexpr u16 kPartial = 0x80;
constexpr u16 B = 1, Fw = 2, D = 4, U = 8, DB = 5, DF = 6, UF = 0x0A;
// Button masks. Comparisons keep only the bits in 0x7700; 0x0800 and 0x8000 tell which group may
// complete an all-three pattern, and 0x40 asks for all three buttons of one group.
constexpr u16 P = 0x0F00, K = 0xF000, PK = 0xFF00, AllThree = 0xFF40;
constexpr u16 last(u16 d) {
    return d | kLast;
}
constexpr u16 partial(u16 d) {
    return d | kPartial;
}

// The kinds by their first entry of the matcher table.
enum CommandKind : u8 {
    // The step byte grows by 2 per row, so kRotation at step 6 runs row 10 + 3,
    // rotationLastQuarter. Inserting a matcher row shifts the values of the kinds after it.
    kMotion = 0,
    kPartialChain = 3,
    kExactChain = 5,
    kLongMotion = 7,
    kRotation = 10,
    kCharge = 15,
    kHeldButtons = 20,
    kDash = 23,
    kMash = 26,
};

// Only the first count words go into the pattern data; the rest of the array stays zero and is not
// written.
struct CommandSpec {
    CommandKind kind;
    u8 count;
    std::array<u16, 12> words;
};

// The index is the stub number, so the order is fixed. Motions list directions, the final one
// marked kLast, then a button mask; long motions have no mask. A charge gives the hold time in
// calls (0x3C = 60), the held direction, the directions after release and a mask. A rotation gives
// a quarter count, at least 2, and a mask. A mash gives its button group, then for buttons 1 to 3
// the presses needed in the high byte and the window in the low byte: 0x050F means 5 presses with
// a window of 15.
constexpr CommandSpec kCommands[kCommandStubCount] = {
    {kMash, 4, {0xF000, 0x050F, 0x050C, 0x0509}},
    {kMash, 4, {0x0F00, 0x050F, 0x050C, 0x0509}},
    {kDash, 0, {}},
    {kHeldButtons, 1, {0x7000}},
    {kHeldButtons, 1, {0x6000}},
    {kHeldButtons, 1, {0x5000}},
    {kHeldButtons, 1, {0x3000}},
    {kHeldButtons, 1, {0x0700}},
    {kHeldButtons, 1, {0x0600}},
    {kHeldButtons, 1, {0x0500}},
    {kHeldButtons, 1, {0x0300}},
    {kCharge, 6, {0x003C, DB, DF, DB, last(partial(U)), K}},
    {kCharge, 6, {0x003C, partial(B), partial(Fw), partial(B), last(Fw), PK}},
    {kCharge, 6, {0x003C, partial(B), partial(Fw), partial(B), last(Fw), K}},
    {kCharge, 6, {0x003C, partial(B), partial(Fw), partial(B), last(Fw), P}},
    {kCharge, 4, {0x003C, DB, last(Fw), K}},
    {kCharge, 4, {0x003C, partial(B), last(DF), K}},
    {kCharge, 4, {0x003C, partial(B), last(DF), P}},
    {kCharge, 4, {0x003C, partial(D), last(partial(U)), K}},
    {kCharge, 4, {0x003C, partial(D), last(partial(U)), P}},
    {kCharge, 4, {0x003C, partial(B), last(Fw), K}},
    {kCharge, 4, {0x003C, partial(B), last(Fw), P}},
    {kRotation, 2, {0x0006, P}},
    {kRotation, 2, {0x0002, PK}},
    {kRotation, 2, {0x0002, K}},
    {kRotation, 2, {0x0002, P}},
    {kLongMotion, 6, {D, DB, B, D, DB, last(B)}},
    {kLongMotion, 6, {D, DF, Fw, D, DF, last(Fw)}},
    {kLongMotion, 3, {D, DB, last(B)}},
    {kLongMotion, 3, {D, DF, last(Fw)}},
    {kExactChain, 5, {0x0100, 0x0100, Fw, 0x1000, 0x0400 | kLast}},
    {kPartialChain, 2, {partial(D), last(partial(U))}},
    {kMotion, 10, {B, DB, D, DF, Fw, DB, D, DF, last(Fw), P}},
    {kMotion, 10, {Fw, DF, D, DB, B, DF, D, DB, last(B), P}},
    {kMotion, 7, {D, DB, B, D, DB, last(B), P}},
    {kMotion, 7, {D, DF, Fw, D, DF, last(Fw), P}},
    {kMotion, 6, {D, DB, B, D, last(DB), K}},
    {kMotion, 6, {D, DB, B, D, last(DB), P}},
    {kMotion, 6, {D, DF, Fw, D, last(DF), PK}},
    {kMotion, 6, {D, DF, Fw, D, last(DF), K}},
    {kMotion, 6, {D, DF, Fw, D, last(DF), P}},
    {kMotion, 4, {B, D, last(DB), AllThree}},
    {kMotion, 4, {Fw, D, last(DF), AllThree}},
    {kMotion, 6, {Fw, DF, D, DB, last(B), K}},
    {kMotion, 6, {Fw, DF, D, DB, last(B), P}},
    {kMotion, 6, {B, DB, D, DF, last(Fw), K}},
    {kMotion, 6, {B, DB, D, DF, last(Fw), P}},
    {kMotion, 5, {D, DF, Fw, last(UF), K}},
    {kMotion, 5, {D, DF, Fw, last(UF), P}},
    {kMotion, 5, {DB, D, DF, last(UF), P}},
    {kMotion, 5, {DB, D, DF, last(Fw), P}},
    {kMotion, 4, {Fw, DF, last(D), P}},
    {kMotion, 4, {B, DB, last(D), K}},
    {kMotion, 4, {B, DB, last(D), P}},
    {kMotion, 4, {Fw, D, last(DF), K}},
    {kMotion, 4, {Fw, D, last(DF), P}},
    {kMotion, 4, {D, DB, last(B), K}},
    {kMotion, 4, {D, DB, last(B), P}},
    {kMotion, 4, {B, D, last(DB), K}},
    {kMotion, 4, {B, D, last(DB), P}},
    {kMotion, 4, {D, DF, last(Fw), K}},
    {kMotion, 4, {D, DF, last(Fw), P}},
};

// Patterns are packed without gaps in command order, two bytes a word: command 1 starts 8 bytes
// after command 0. The dash has no words, so commands 2 and 3 share an offset.
constexpr std::array<u32, kCommandStubCount> kPatternOffsets = [] {
    std::array<u32, kCommandStubCount> offsets{};
    u32 offset = PlayersData::kCommandPatterns;
    for (u32 i = 0; i < kCommandStubCount; ++i) {
        offsets[i] = offset;
        offset += 2u * kCommands[i].count;
    }
    return offsets;
}();
// Only the last pattern needs checking, because the offsets never decrease.
static_assert(kPatternOffsets[kCommandStubCount - 1] + 2 * kCommands[kCommandStubCount - 1].count <=
              PlayersData::kCommandPatternsEnd);

// --- the state at A4, the pattern at A3 ---
u8 state8(u32 field) {
    return read8(gCpu.A4 + field);
}
// Keeps the low byte only, so a direction of -1 is stored as 0xFF and read back through
// signExtendByte.
void setState8(u32 field, u32 value) {
    write8(gCpu.A4 + field, static_cast<u8>(value));
}
u16 patternWord(u32 byteOffset) {
    return read16(gCpu.A3 + byteOffset);
}
u16 currentWord() {
    return patternWord(state8(kOffset));
}
// Releasing a button counts as much as pressing it for the matchers that use this.
u16 buttonEdges() {
    return self16(F::kPressedButtons) | self16(F::kReleasedButtons);
}
u32 opponentNibble() {
    return self16(F::kInputWord) & 0xF;
}

bool directionMatches(u16 word, u32 nibble) {
    const u32 want = word & 0xF;
    return (word & kPartial) ? (nibble & want) != 0 : nibble == want;
}

// Decrements the window; true (and the command reset) when it ran out.
bool windowRanOut() {
    // A window of n expires on the nth call that decrements it, leaving n - 1 calls for a match; a
    // stored 0 would wrap to 255. On true the reset answer is already written, so callers must
    // return at once.
    const u8 timer = static_cast<u8>(state8(kTimer) - 1);
    setState8(kTimer, timer);
    if (timer != 0)
        return false;
    commandReset();
    return true;
}

// Picks one of the row's 32 bytes. The random number replaces D0, so the answer has to be written
// after this and not before.
void windowFromRow(u32 rowOffset) {
    nextRandom();
    setState8(kTimer, read8(playersData(rowOffset) + (gCpu.D0 & 0x1F)));
}

// The sum is cut to a byte before it selects a row: level 0 uses row 1, and a level of 0xFF wraps
// to row 0.
void setStepWindow() {
    windowFromRow(PlayersData::kCommandWindowTable + 32u * static_cast<u8>(self8(F::kGaugeLevel) + 1));
    commandPending();
}

void nextChainElement() {
    setState8(kOffset, state8(kOffset) + 2);
    windowFromRow(PlayersData::kChainWindowTable);
    commandPending();
}

// --- motion ---
bool motionButtonsComplete(u16 word) {
    // Tests the edges of this one call; nothing is gathered over several calls. With both 0x20 and
    // 0x40 set, the same button of both groups is needed: edges 0x1100 shifted by 4 give 0x0110,
    // which share 0x0100. With 0x40 alone, one allowed group needs its three buttons together, so
    // 0x0700 passes and 0x0300 does not.
    const u16 edges = buttonEdges();
    if ((word & 0x60) == 0x60)
        return (edges & (edges >> 4) & 0x0700) != 0;
    if (word & 0x40) {
        const u16 mine = edges & word & 0x7700;
        return ((word & 0x0800) && (mine & 0x0700) == 0x0700) ||
               ((word & 0x8000) && (mine & 0x7000) == 0x7000);
    }
    return (edges & word & 0x7700) != 0;
}

void motionButtonStep() {
    if (windowRanOut())
        return;
    if (motionButtonsComplete(currentWord()))
        return commandComplete();
    commandPending();
}

// Long-motion patterns end with their last direction, so there is no mask to read here and bit
// 0x8000 of the edges decides.
void extraButtonStep() {
    if (windowRanOut())
        return;
    if (buttonEdges() & 0x8000)
        return commandComplete();
    commandPending();
}

// The first direction is always compared exactly and with inputWord.
void startMotion(void (*buttonStep)()) {
    setState8(kOffset, 0);
    const u16 word = patternWord(0);
    if ((word & 0xF) != opponentNibble())
        return commandReset();
    setState8(kStep, 2);
    setState8(kOffset, 2);
    // The step and window are stored before the button step runs, because that step decrements the
    // window at once and may reset or complete, and its answer must be the one that stands.
    if (word & kLast) {
        setState8(kStep, 4);
        setStepWindow();
        return buttonStep();
    }
    setStepWindow();
}

// Advances one direction per call at most. A wrong direction only waits, so stray inputs between
// two directions are tolerated until the window runs out. exactOnly ignores both kPartial and
// kUseDirectionInput.
void stepMotion(bool exactOnly, void (*buttonStep)()) {
    if (windowRanOut())
        return;
    const u16 word = currentWord();
    const bool ownFacing = !exactOnly && state8(kUseDirectionInput) != 0;
    const u32 nibble = ownFacing ? self16(F::kDirectionInput) & 0xF : opponentNibble();
    const bool match = exactOnly ? (word & 0xF) == nibble : directionMatches(word, nibble);
    if (!match)
        return commandPending();
    setState8(kOffset, state8(kOffset) + 2);
    if (word & kLast) {
        setState8(kStep, 4);
        setStepWindow();
        return buttonStep();
    }
    setStepWindow();
}

void motionStart() {
    startMotion(&motionButtonStep);
}
void motionStep() {
    stepMotion(false, &motionButtonStep);
}
void longMotionStart() {
    startMotion(&extraButtonStep);
}
void longMotionStep() {
    stepMotion(true, &extraButtonStep);
}

// --- button chains ---
u16 chainElement() {
    // Drops the kLast and kPartial marks, which would otherwise spoil the comparison with the
    // input bits.
    return currentWord() & 0x770F;
}

// After the last element the offset stays put and no new window is drawn; otherwise the next word
// becomes current.
void acceptChainElement() {
    setState8(kStep, 2);
    if (currentWord() & kLast)
        return commandComplete();
    nextChainElement();
}

// Other held inputs make this fail: element 0x0100 does not match a held 0x0102.
bool exactChainHeld(u16 element) {
    return (self16(F::kDirectionInput) & 0x770F) == element;
}

void partialChainStart() {
    setState8(kOffset, 0);
    const u16 element = chainElement();
    if ((self16(F::kPressedButtons) & element) == 0)
        return commandReset();
    if ((currentWord() & kPartial) == 0 && !exactChainHeld(element))
        return commandReset();
    acceptChainElement();
}

// Calls without a new press wait. A wrong press also waits when the element is partial, but resets
// the chain when it is exact.
void partialChainStep() {
    if (windowRanOut())
        return;
    const u16 pressed = self16(F::kPressedButtons);
    if ((pressed & 0x770F) == 0)
        return commandPending();
    const u16 element = chainElement();
    if (currentWord() & kPartial) {
        if (pressed & element)
            return acceptChainElement();
        return commandPending();
    }
    if ((pressed & element) == 0 || !exactChainHeld(element))
        return commandReset();
    acceptChainElement();
}

void chainStart() {
    setState8(kOffset, 0);
    if ((self16(F::kPressedButtons) & chainElement()) == 0)
        return commandReset();
    acceptChainElement();
}

// The whole pressed word must equal the element, so two inputs pressed in the same call miss it. A
// miss waits rather than resets, unlike an exact element in partialChainStep.
void exactChainStep() {
    if (windowRanOut())
        return;
    if (self16(F::kPressedButtons) == chainElement())
        return acceptChainElement();
    commandPending();
}

// --- rotation, on the raw stick ---
u32 rawNibble() {
    return self16(F::kRawInput) & 0xF;
}
// The mask makes the table a ring: index 0 - 1 wraps to entry 3, and 3 + 1 to entry 0.
u8 circleEntry(u32 index) {
    return read8(playersData(PlayersData::kCircleTable) + (index & 3));
}
u8 rotationDirection() {
    return state8(3);
}

// The mask is read at a fixed offset because kOffset holds a circle index during a rotation.
void rotationButtonStep() {
    if (windowRanOut())
        return;
    if (buttonEdges() & patternWord(2) & 0x7700)
        return commandComplete();
    commandPending();
}

// The turn may begin at whichever circle entry the stick shows. Byte +2 takes the quarter count,
// and a centred stick never starts it.
void rotationStart() {
    const u32 nibble = rawNibble();
    for (u32 index = 0; index < 4; ++index) {
        if (nibble != 0 && circleEntry(index) == nibble) {
            setState8(kStep, 2);
            setState8(2, patternWord(0) & 0xFF);
            setState8(kOffset, index);
            return setStepWindow();
        }
    }
    commandReset();
}

// The first neighbour reached fixes the sense of the turn in byte +3; from then on only that sense
// counts.
void rotationFirstQuarter() {
    if (windowRanOut())
        return;
    const u32 nibble = rawNibble();
    const u32 at = state8(kOffset);
    s32 direction = 0;
    if (nibble != 0 && circleEntry(at + 1) == nibble)
        direction = 1;
    else if (nibble != 0 && circleEntry(at - 1) == nibble)
        direction = -1;
    if (direction == 0)
        return commandPending();
    setState8(kStep, 4);
    setState8(2, state8(2) - 1);
    setState8(3, static_cast<u32>(direction));
    setState8(kOffset, (at + static_cast<u32>(direction)) & 3);
    setStepWindow();
}

// From index 0 with a stored 0xFF, the sum is -1 and the mask gives entry 3.
bool nextCardinalSeen() {
    const u32 nibble = rawNibble();
    const u32 next = (state8(kOffset) + static_cast<u32>(signExtendByte(rotationDirection()))) & 3;
    return nibble != 0 && circleEntry(next) == nibble;
}

// The first quarter has already lowered the count, and rotationLastQuarter asks for one more after
// it reaches 0. A count of 2 therefore takes three moves, four entries with the starting one; 6
// takes seven moves. A count of 1 would arrive here as 0 and wrap to 255.
void rotationQuarterStep() {
    if (windowRanOut())
        return;
    if (!nextCardinalSeen())
        return commandPending();
    setState8(kOffset, (state8(kOffset) + static_cast<u32>(signExtendByte(rotationDirection()))) & 3);
    setState8(2, state8(2) - 1);
    if (state8(2) == 0)
        setState8(kStep, 6);
    setStepWindow();
}

void rotationLastQuarter() {
    if (windowRanOut())
        return;
    if (!nextCardinalSeen())
        return commandPending();
    setState8(kStep, 8);
    setStepWindow();
    // Lets a button edge in the same call as the last quarter complete the command.
    rotationButtonStep();
}

// --- charge ---
void chargeButtonStep() {
    // Byte +2 is the highest strength still accepted, and it shrinks with time. From timer 10 and
    // limit 6, calls 1 to 9 accept all three buttons, calls 10 and 11 strength 4 or less, calls 12
    // and 13 only strength 2, and call 14 resets.
    const u8 timer = static_cast<u8>(state8(kTimer) - 1);
    setState8(kTimer, timer);
    if (timer == 0) {
        setState8(2, state8(2) - 2);
        if (state8(2) == 0)
            return commandReset();
        setState8(kTimer, 2);
    }
    const u16 buttons = buttonEdges() & currentWord() & 0x7700;
    if (buttons == 0)
        return commandPending();
    // When several buttons have edges, the lowest strength counts: 0x1100 gives 2, 0x2200 gives 4
    // and 0x4400 gives 6.
    const u32 strength = (buttons & 0x1100) ? 2 : (buttons & 0x2200) ? 4 : 6;
    if (strength <= state8(2))
        return commandComplete();
    commandPending();
}

// Does not touch the window itself, so chargeReleaseStep can try the first direction in the very
// call that opens the window.
void chargeDirectionStep() {
    const u16 word = currentWord();
    if (!directionMatches(word, opponentNibble()))
        return commandPending();
    setState8(kOffset, state8(kOffset) + 2);
    if ((word & kLast) == 0)
        return setStepWindow();
    setState8(kStep, 8);
    setState8(kTimer, 10);
    setState8(2, 6);
    chargeButtonStep();
}

// A single call off the held direction throws the whole charge away.
void chargeHoldStep() {
    if (!directionMatches(patternWord(2), opponentNibble()))
        return commandReset();
    setState8(kTimer, state8(kTimer) - 1);
    if (state8(kTimer) == 0) {
        setState8(kStep, 4);
        // Points at the held direction again, which chargeReleaseStep compares to notice the
        // release.
        setState8(kOffset, 2);
    }
    commandPending();
}

// The hold test runs in this call too, so a time of 60 is met after 60 matching calls counting
// this one. With the gauge mode active it takes 6.
void chargeStart() {
    setState8(kStep, 2);
    setState8(kTimer, self8(F::kGaugeModeActive) != 0 ? 6 : patternWord(0) & 0xFF);
    chargeHoldStep();
}

// No window runs while the direction is still held, so a finished charge can be kept for as long
// as the player holds it.
void chargeReleaseStep() {
    if (directionMatches(currentWord(), opponentNibble()))
        return commandPending();
    setState8(kStep, 6);
    setState8(kOffset, 4);
    setStepWindow();
    chargeDirectionStep();
}

void chargeMotionStep() {
    if (windowRanOut())
        return;
    chargeDirectionStep();
}

// --- held buttons ---
u16 heldButtons() {
    return patternWord(0) & 0x7700;
}
bool allHeld() {
    return (self16(F::kInputWord) & heldButtons()) == heldButtons();
}
// A 16-bit count in bytes +2 and +3, just below the timer, so the two do not overlap.
u16 holdCounter() {
    return read16(gCpu.A4 + 2);
}
void setHoldCounter(u32 value) {
    write16(gCpu.A4 + 2, static_cast<u16>(value));
}

void heldButtonsStart() {
    if (!allHeld())
        return commandReset();
    setState8(kStep, 2);
    setState8(kTimer, 32);
    setHoldCounter(0);
    commandPending();
}

// Letting go during these 32 calls resets the command; only afterwards does a release complete it.
void heldButtonsCount() {
    if (!allHeld())
        return commandReset();
    setHoldCounter(holdCounter() + 1u);
    setState8(kTimer, state8(kTimer) - 1);
    if (state8(kTimer) == 0)
        setState8(kStep, 4);
    commandPending();
}

// D1 tells the caller how long the buttons were held, as an even class: a count of 300 is below
// 481 and gives 4, and 3361 or more gives 0x12. The step is cleared here because commandComplete
// leaves it alone, so the next hold starts from the beginning.
void completeHeldButtons() {
    constexpr u16 kClassLimits[] = {121, 241, 481, 961, 1441, 1921, 2401, 2881, 3361};
    const u16 held = holdCounter();
    u32 holdClass = 0x12;
    for (u32 i = 0; i < std::size(kClassLimits); ++i) {
        if (held < kClassLimits[i]) {
            holdClass = 2 * i;
            break;
        }
    }
    gCpu.D1 = holdClass;
    setState8(kStep, 0);
    setHoldCounter(0);
    commandComplete();
}

// Releasing any one of the required buttons ends the hold.
void heldButtonsRelease() {
    if (allHeld()) {
        setHoldCounter(holdCounter() + 1u);
        return commandPending();
    }
    completeHeldButtons();
}

// --- dash: D1 = the direction bits ---
void dashFirstPress() {
    if ((self16(F::kPressedButtons) & gCpu.D1) == 0)
        return commandReset();
    setState8(kStep, 2);
    setStepWindow();
}

// The stick must pass through neutral between the two presses; holding the direction alone waits.
void dashRelease() {
    if (windowRanOut())
        return;
    const u32 nibble = self16(F::kDirectionInput) & 0xF;
    if (nibble == 0) {
        setState8(kStep, 4);
        return setStepWindow();
    }
    // Only the direction itself still held waits; a diagonal on the way resets.
    if (nibble == (gCpu.D1 & 0xF))
        return commandPending();
    commandReset();
}

void dashSecondPress() {
    if (windowRanOut())
        return;
    const u32 pressed = self16(F::kPressedButtons) & 0xF;
    if (pressed == 0)
        return commandPending();
    // A diagonal is accepted here as long as it contains the wanted direction.
    if (pressed & gCpu.D1)
        return commandComplete();
    commandReset();
}

// --- mash ---
// A0 = the counter pair (window timer, count), D0 = button mask, D1 = window, D2 = count needed.
void countRapidPresses() {
    // A press restarts the window, so the limit applies between presses and not to the whole
    // series. The count is capped at the number needed, so one more press within the window
    // answers complete again.
    if (self16(F::kPressedButtons) & gCpu.D0) {
        write8(gCpu.A0, static_cast<u8>(gCpu.D1));
        const u8 count = static_cast<u8>(read8(gCpu.A0 + 1) + 1);
        if (count >= lowByte(gCpu.D2)) {
            write8(gCpu.A0 + 1, lowByte(gCpu.D2));
            gCpu.D0 = 0xFFFFFFFFu;
            return;
        }
        write8(gCpu.A0 + 1, count);
        gCpu.D0 = 0;
        return;
    }
    const u8 timer = static_cast<u8>(read8(gCpu.A0) - 1);
    write8(gCpu.A0, timer);
    // Too long without a press loses the whole count.
    if (timer == 0) {
        write8(gCpu.A0, static_cast<u8>(gCpu.D1));
        write8(gCpu.A0 + 1, 0);
    }
    gCpu.D0 = 0;
}

// Buttons are tried from 3 down to 1, and the first to complete ends the call, leaving the lower
// buttons' counters untouched. Button 3 reads the word at offset 6, where 0x0509 means 5 presses
// with a window of 9, and counts in bytes +6 and +7.
void mashStep() {
    constexpr u16 kMasks[3] = {0x4400, 0x2200, 0x1100}; // button 3, 2, 1
    const u16 group = patternWord(0);
    for (u32 i = 0; i < 3; ++i) {
        const u32 button = 2 - i; // 0-based button number
        const u16 limits = patternWord(2 + 2 * button);
        gCpu.A0 = gCpu.A4 + 2 + 2 * button;
        gCpu.D0 = kMasks[i] & group;
        gCpu.D1 = limits & 0xFF;
        gCpu.D2 = limits >> 8;
        countRapidPresses();
        if (gCpu.D0 != 0) {
            gCpu.flagResult = -1;
            return;
        }
    }
    // Byte +7 is button 3's count here, not the facing flag: the answer leaves it alone.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
}

// Timers start at 1 because 0 would wrap to 255 on the first call without a press; at 1 that call
// simply loads the real window.
void mashStart() {
    setState8(kStep, 2);
    for (u32 pair = 2; pair < 8; pair += 2) {
        setState8(pair, 1);
        setState8(pair + 1, 0);
    }
    mashStep();
}

// The order is bound to CommandKind: a kind's rows are contiguous and follow its step values 0, 2,
// 4 and so on.
constexpr Routine kCommandMatcherRows[] = {
    &motionStart,         &motionStep,          &motionButtonStep,   &partialChainStart,
    &partialChainStep,    &chainStart,          &exactChainStep,     &longMotionStart,
    &longMotionStep,      &extraButtonStep,     &rotationStart,      &rotationFirstQuarter,
    &rotationQuarterStep, &rotationLastQuarter, &rotationButtonStep, &chargeStart,
    &chargeHoldStep,      &chargeReleaseStep,   &chargeMotionStep,   &chargeButtonStep,
    &heldButtonsStart,    &heldButtonsCount,    &heldButtonsRelease, &dashFirstPress,
    &dashRelease,         &dashSecondPress,     &mashStart,          &mashStep,
};
static_assert(std::size(kCommandMatcherRows) == 28);
constexpr RoutineTable kCommandMatcherTable{kCommandMatcherRows, "CommandMatcherTable"};

// The dash reads no pattern, so A3 keeps its old value and D1 carries the forward bit. D1 is set
// on every call, since the dash does not store it in the state.
void runCommand(u32 number) {
    const CommandSpec& spec = kCommands[number];
    if (spec.kind == kDash)
        gCpu.D1 = 2;
    else
        gCpu.A3 = playersData(kPatternOffsets[number]);
    kCommandMatcherTable.jump(state8(kStep), spec.kind);
}

} // namespace

// The step is kept, so unless the matcher or the caller clears it, the next call goes on from the
// same step.
void commandComplete() {
    setState8(kUseDirectionInput, 0);
    gCpu.D0 = 0xFFFFFFFFu;
    gCpu.flagResult = -1;
}

void commandPending() {
    setState8(kUseDirectionInput, 0);
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
}

// Clearing the step is enough, because the starting matchers set the other state bytes they rely
// on.
void commandReset() {
    setState8(kStep, 0);
    commandPending();
}

// The matchers read their words from this data through A3 and not from kCommands, so it has to be
// filled before a pattern is checked.
void writeCommandPatterns() {
    for (u32 i = 0; i < kCommandStubCount; ++i)
        for (u32 w = 0; w < kCommands[i].count; ++w)
            writeConvertedWord(kPlayersDataSectionOffset + kPatternOffsets[i] + 2 * w, kCommands[i].words[w]);
}

// Writing 1##n - 100 avoids a leading zero, which would make the number octal: 08 is not a valid
// literal, while 108 - 100 gives 8.
#define PLAYERS_COMMAND_STUB(n)                                                                              \
    void checkCommand##n() {                                                                                 \
        runCommand(1##n - 100);                                                                              \
    }
PLAYERS_COMMAND_STUB(00)
PLAYERS_COMMAND_STUB(01)
PLAYERS_COMMAND_STUB(02)
PLAYERS_COMMAND_STUB(03)
PLAYERS_COMMAND_STUB(04)
PLAYERS_COMMAND_STUB(05)
PLAYERS_COMMAND_STUB(06)
PLAYERS_COMMAND_STUB(07)
PLAYERS_COMMAND_STUB(08)
PLAYERS_COMMAND_STUB(09)
PLAYERS_COMMAND_STUB(10)
PLAYERS_COMMAND_STUB(11)
PLAYERS_COMMAND_STUB(12)
PLAYERS_COMMAND_STUB(13)
PLAYERS_COMMAND_STUB(14)
PLAYERS_COMMAND_STUB(15)
PLAYERS_COMMAND_STUB(16)
PLAYERS_COMMAND_STUB(17)
PLAYERS_COMMAND_STUB(18)
PLAYERS_COMMAND_STUB(19)
PLAYERS_COMMAND_STUB(20)
PLAYERS_COMMAND_STUB(21)
PLAYERS_COMMAND_STUB(22)
PLAYERS_COMMAND_STUB(23)
PLAYERS_COMMAND_STUB(24)
PLAYERS_COMMAND_STUB(25)
PLAYERS_COMMAND_STUB(26)
PLAYERS_COMMAND_STUB(27)
PLAYERS_COMMAND_STUB(28)
PLAYERS_COMMAND_STUB(29)
PLAYERS_COMMAND_STUB(30)
PLAYERS_COMMAND_STUB(31)
PLAYERS_COMMAND_STUB(32)
PLAYERS_COMMAND_STUB(33)
PLAYERS_COMMAND_STUB(34)
PLAYERS_COMMAND_STUB(35)
PLAYERS_COMMAND_STUB(36)
PLAYERS_COMMAND_STUB(37)
PLAYERS_COMMAND_STUB(38)
PLAYERS_COMMAND_STUB(39)
PLAYERS_COMMAND_STUB(40)
PLAYERS_COMMAND_STUB(41)
PLAYERS_COMMAND_STUB(42)
PLAYERS_COMMAND_STUB(43)
PLAYERS_COMMAND_STUB(44)
PLAYERS_COMMAND_STUB(45)
PLAYERS_COMMAND_STUB(46)
PLAYERS_COMMAND_STUB(47)
PLAYERS_COMMAND_STUB(48)
PLAYERS_COMMAND_STUB(49)
PLAYERS_COMMAND_STUB(50)
PLAYERS_COMMAND_STUB(51)
PLAYERS_COMMAND_STUB(52)
PLAYERS_COMMAND_STUB(53)
PLAYERS_COMMAND_STUB(54)
PLAYERS_COMMAND_STUB(55)
PLAYERS_COMMAND_STUB(56)
PLAYERS_COMMAND_STUB(57)
PLAYERS_COMMAND_STUB(58)
PLAYERS_COMMAND_STUB(59)
PLAYERS_COMMAND_STUB(60)
PLAYERS_COMMAND_STUB(61)
#undef PLAYERS_COMMAND_STUB

const CommandStub kCommandStubs[kCommandStubCount] = {
    &checkCommand00, &checkCommand01, &checkCommand02, &checkCommand03, &checkCommand04, &checkCommand05,
    &checkCommand06, &checkCommand07, &checkCommand08, &checkCommand09, &checkCommand10, &checkCommand11,
    &checkCommand12, &checkCommand13, &checkCommand14, &checkCommand15, &checkCommand16, &checkCommand17,
    &checkCommand18, &checkCommand19, &checkCommand20, &checkCommand21, &checkCommand22, &checkCommand23,
    &checkCommand24, &checkCommand25, &checkCommand26, &checkCommand27, &checkCommand28, &checkCommand29,
    &checkCommand30, &checkCommand31, &checkCommand32, &checkCommand33, &checkCommand34, &checkCommand35,
    &checkCommand36, &checkCommand37, &checkCommand38, &checkCommand39, &checkCommand40, &checkCommand41,
    &checkCommand42, &checkCommand43, &checkCommand44, &checkCommand45, &checkCommand46, &checkCommand47,
    &checkCommand48, &checkCommand49, &checkCommand50, &checkCommand51, &checkCommand52, &checkCommand53,
    &checkCommand54, &checkCommand55, &checkCommand56, &checkCommand57, &checkCommand58, &checkCommand59,
    &checkCommand60, &checkCommand61,
};

} // namespace board

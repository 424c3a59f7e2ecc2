/*
 * Runs the screen where the sides pick a character, a level and a speed, as nested state machines
 * whose state values go up by 2. runCharacterSelect dispatches on kMatchState to opening, resume,
 * choosing and closing, and these dispatch again on kRoundState. While choosing,
 * runPlayerSelection runs for both records and dispatches on the record's own phase and step
 * bytes. Its steps expect A6 on the side's record and A4 on the other side's. Settled choices are
 * kept as bits in kMatchEnd, so a later visit can skip them, and each finished side adds its bit
 * to kLowerState2, which ends the choosing.
 */
#include "game/program/effects/effect_object.h"
#include "game/program/flow/screens/select_screens_local.h"
#include "game/program/players/attached_objects.h"

namespace board {

using namespace selectscreens;

namespace {

// The select screens' own use of a player record: bytes the fight gives other meanings.
struct Sel {
    // Even offset into kPlayerPhaseRows: 0 character, 2 level, 4 speed, 6 finished.
    static constexpr u32 kPhase = 0x04;
    static constexpr u32 kStep = 0x05;
    static constexpr u32 kColumn = 0x12; // word
    static constexpr u32 kRow = 0x16;    // word
    static constexpr u32 kCentreFrames = 0x31;
    static constexpr u32 kCountdown = 0x3A; // word
    // Bit 1: character confirmed; bit 2: level and colour fixed; bit 4: speed settled. The other
    // side reads bit 2 through A4 for the colour rule and for team play.
    static constexpr u32 kDone = 0x3C;
    static constexpr u32 kHiddenArmed = 0x3E;
    // 0 off a random cell, otherwise the cell's byte & 0x23. Random cells all have bit 0x20, so
    // the value is never 0 on one.
    static constexpr u32 kRandomCell = 0x3F;
    // 0x80 once a hidden character is confirmed. holdCharacterChoice joins it to the cell in
    // kRandomSelection, 0x21 becoming 0xA1, and placeSelectCursor splits the two again.
    static constexpr u32 kHiddenChoice = 0x5E;
    // The buttons that confirmed this side's character in team mode. The partner reads them in
    // moveLevelChoice in place of its own.
    static constexpr u32 kTeamButtons = 0x378; // word
};

// Passed as the buttons when the countdown confirms. It lies inside 0x0700, so applyColourRule
// starts from colour 0.
constexpr u16 kTimerConfirm = 0x0100;
constexpr u32 kSelectCountdown = 1200;
constexpr u32 kChoiceCountdown = 600;
constexpr u32 kHoldFrames = 32;

u8 f8(u32 field) {
    return read8(gCpu.A6 + field);
}
void set8(u32 field, u32 value) {
    write8(gCpu.A6 + field, static_cast<u8>(value));
}
u16 f16(u32 field) {
    return read16(gCpu.A6 + field);
}
void set16(u32 field, u32 value) {
    write16(gCpu.A6 + field, static_cast<u16>(value));
}
void orField(u32 field, u8 bits) {
    set8(field, f8(field) | bits);
}
u8 other8(u32 field) {
    return read8(gCpu.A4 + field);
}
// Counts the word down; true when it reaches 0.
bool countDownTo0(u32 field) {
    // A word that is already 0 wraps to 0xFFFF and gives false, so the preceding step has to load
    // the count.
    set16(field, f16(field) - 1);
    return f16(field) == 0;
}
void nextSelectStep() {
    set8(Sel::kStep, f8(Sel::kStep) + 2);
}
void nextPhase() {
    set8(Sel::kPhase, f8(Sel::kPhase) + 2);
    // The step returns to 0 so that the next phase begins at its start row.
    set8(Sel::kStep, 0);
}
u32 sideOf() {
    return f8(PlayerField::kSideIndex) & 1;
}
// A bit counts only on the frame it goes down: input 0x0108 after 0x0100 gives 0x0008. Holding a
// direction therefore moves the cursor a single cell.
u16 newPresses(u16 mask) {
    return static_cast<u16>(f16(PlayerField::kRawInput) & mask & ~f16(PlayerField::kRawInputPrevious));
}

void runObjectsAttachedAndList() {
    runEffectObjects();
    runAttachedObjects();
    buildObjectDisplayList();
}
// The grid is stored by rows of eight bytes, so column 2 of row 3 is byte 26.
u8 selectCell(u32 column, u32 row) {
    return read8(screenData(kSelectGridOffset) + 8 * row + column);
}
bool randomCell(u8 cell) {
    // 0xFF and 0x3F also have bit 0x20 set, so they must be ruled out before that bit can mean a
    // random cell.
    return cell != 0xFF && cell != 0x3F && (cell & 0x20) != 0;
}

// The colour rule: B the confirming buttons.
void applyColourRule(u16 buttons) {
    u8 colour = (buttons & 0x0700) != 0 ? 0 : 1;
    // Only a side whose own colour is already fixed can force a change. If it holds the same
    // character, level and colour, this side takes the other colour: 0 becomes 1 and 1 becomes 0.
    if ((other8(Sel::kDone) & 2) != 0 &&
        other8(PlayerField::kCharacterSlot) == f8(PlayerField::kCharacterSlot) &&
        other8(PlayerField::kGaugeLevel) == f8(PlayerField::kGaugeLevel) &&
        other8(PlayerField::kAlternateColour) == colour)
        colour ^= 1;
    set8(PlayerField::kAlternateColour, colour);
    set8(PlayerField::kChosenColour, colour);
    // From here the other side treats this choice as final, so the colour has to be stored first.
    orField(Sel::kDone, 2);
    set8(PlayerField::kChosenLevel, f8(PlayerField::kGaugeLevel));
    set16(Sel::kCountdown, kHoldFrames);
}

// In team mode the side that settles second takes over the first one's level and the options tied
// to it.
void copyPartnerLevel() {
    for (u32 field : {PlayerField::kGaugeLevel, PlayerField::kDamageBoostOption, PlayerField::kHandicapOption,
                      PlayerField::kGaugeLockOption, PlayerField::kLargeKnockOut})
        set8(field, other8(field));
}

// Swaps the random pick for slot 21, 30 or 31 when the pick is armed and the right input is held
// at the confirmation. Any failure disarms it, so the cursor must rest on the centre cell again.
void checkHiddenCharacter(u16 held) {
    // A nonzero kRandomSelection means the random result was carried over from an earlier visit,
    // and that result is not replaced.
    if (f8(Sel::kHiddenArmed) == 0 || f8(Sel::kRandomCell) == 0 || f8(PlayerField::kRandomSelection) != 0) {
        set8(Sel::kHiddenArmed, 0);
        return;
    }
    const u16 h = static_cast<u16>(held & 0x800F);
    // Per random cell: the bit that gives 30, then the bit that gives 31.
    static constexpr u8 kBits[4][2] = {{3, 1}, {2, 0}, {3, 0}, {2, 1}};
    // Cell 0x21 takes row 1: held bit 2 gives slot 30 and held bit 0 gives slot 31. Bit 15 is
    // tested first and gives 21 on each random cell.
    const auto& bits = kBits[f8(Sel::kRandomCell) & 3];
    u8 slot = 0xFF;
    if ((h & 0x8000) != 0)
        slot = 21;
    else if ((h >> bits[0] & 1) != 0)
        slot = 30;
    else if ((h >> bits[1] & 1) != 0)
        slot = 31;
    // A timer confirmation passes 0 for the held input and always ends here.
    if (h == 0 || slot == 0xFF) {
        set8(Sel::kHiddenArmed, 0);
        return;
    }
    set8(PlayerField::kCharacterSlot, slot);
    set8(Sel::kHiddenArmed, 1);
    set8(Sel::kHiddenChoice, 0x80);
}

// `held` the buttons that confirmed, 0 when the timer did.
void confirmCharacter(u16 buttons, u16 held) {
    nextSelectStep();
    orField(Sel::kDone, 1);
    // This may replace kCharacterSlot, so it comes before the slot is compared, stored and handed
    // to the host.
    checkHiddenCharacter(held);
    // Progress belongs to the character: choosing a different one from last time clears the beaten
    // list and the story byte.
    if (f8(PlayerField::kCharacterSlot) != f8(PlayerField::kChosenSlot)) {
        write32(gCpu.A6 + PlayerField::kBeaten, 0);
        set8(PlayerField::kStory, 0);
    }
    set8(PlayerField::kChosenSlot, f8(PlayerField::kCharacterSlot));
    const BoardAddress self = gCpu.A6, other = gCpu.A4;
    hostPlayerStart(sideOf(), f8(PlayerField::kCharacterSlot));
    // A6 and A4 are global registers, and the code below still works on both records, so they are
    // put back after the host call.
    gCpu.A6 = self;
    gCpu.A4 = other;
    const bool team = byteAt(WorkRamGlobals::kTeamMode) != 0;
    // Stored even if the partner is still choosing, since the partner may need the buttons later.
    if (team)
        set16(Sel::kTeamButtons, buttons);
    // The order of these cases matters. The ones that call applyColourRule fix the level now,
    // which sets kDone bit 2 and makes the level phase skip itself. All of them load the 32 frames
    // that holdCharacterChoice counts.
    if (team && (other8(Sel::kDone) & 2) != 0) {
        copyPartnerLevel();
        applyColourRule(buttons);
    } else if (f8(PlayerField::kGaugeLockOption) != 0) {
        // 0xFF is level -1, the lowest of the three that moveLevelChoice offers.
        set8(PlayerField::kGaugeLevel, 0xFF);
        applyColourRule(buttons);
    } else if (f8(PlayerField::kLargeKnockOut) != 0) {
        set8(PlayerField::kGaugeLevel, 0);
        applyColourRule(buttons);
    } else if (f8(Sel::kRandomCell) == 0 || f8(Sel::kHiddenArmed) != 0 || f8(Sel::kHiddenChoice) != 0) {
        set16(Sel::kCountdown, kHoldFrames); // the level is chosen in the next phase
    } else if (f8(PlayerField::kRandomSelection) != 0) {
        applyColourRule(buttons);
    } else {
        // The frame counter picks one of 16 levels, and the lowest bit of the cell picks the half
        // of the table: counter 0x37 on cell 0x21 gives 7 + 16 = 23.
        const u32 index = (byteAt(WorkRamGlobals::kLoopFrameCounter) & 15) + 16 * (f8(Sel::kRandomCell) & 1);
        set8(PlayerField::kGaugeLevel, read8(screenData(kRandomLevelTableOffset) + index));
        applyColourRule(buttons);
    }
}

// Sixty frames on column 3, row 3 arm the hidden pick. Leaving resets the count but not the
// arming, which lets the player carry it to a random cell.
void watchCentreCell() {
    if (f16(Sel::kColumn) == 3 && f16(Sel::kRow) == 3) {
        set8(Sel::kCentreFrames, f8(Sel::kCentreFrames) + 1);
        if (f8(Sel::kCentreFrames) >= 60)
            set8(Sel::kHiddenArmed, 1);
    } else {
        set8(Sel::kCentreFrames, 0);
    }
}

u8 randomSlot() {
    pickRandomCharacter();
    return lowByte(gCpu.D0);
}

void moveCursor(u16 presses) {
    s32 column = f16(Sel::kColumn) & 7, row = f16(Sel::kRow) & 7;
    s32 dc = 0, dr = 0;
    // One direction is taken per press, with bit 8 before 4, 4 before 2, and 2 before 1, so there
    // is no diagonal move.
    if ((presses & 8) != 0)
        dr = -1;
    else if ((presses & 4) != 0)
        dr = 1;
    else if ((presses & 2) != 0)
        dc = -1;
    else
        dc = 1;
    u8 cell = 0x3F;
    // The grid's row 3 and column 3 each hold a 0x3F cell; at most eight steps find another.
    for (u32 n = 0; n < 8 && cell == 0x3F; ++n) {
        // The mask wraps both ways: right from column 7 gives 0, left from column 0 gives 7.
        column = (column + dc) & 7;
        row = (row + dr) & 7;
        cell = selectCell(static_cast<u32>(column), static_cast<u32>(row));
    }
    // Cell bit 0x40 bars side 0 and bit 0x80 bars side 1, so a 0xFF cell bars both. The return
    // comes before any write and leaves the cursor and the character as they were.
    const u8 refuse = sideOf() == 0 ? 0x40 : 0x80;
    if (cell == 0x3F || (cell & refuse) != 0)
        return;
    set8(Sel::kRandomCell, 0);
    // Must be 0 before randomSlot runs, or pickRandomCharacter would return the current slot
    // instead of drawing one.
    set8(PlayerField::kRandomSelection, 0);
    set8(Sel::kHiddenChoice, 0);
    const bool isRandom = randomCell(cell);
    u8 slot = cell;
    if (isRandom) {
        set8(Sel::kRandomCell, cell & 0x23);
        slot = randomSlot();
    }
    set8(PlayerField::kCharacterSlot, slot);
    set16(Sel::kColumn, static_cast<u32>(column));
    set16(Sel::kRow, static_cast<u32>(row));
    // Returning to the character chosen last time brings its level back; any other slot, and any
    // random one, starts at level 0.
    set8(PlayerField::kGaugeLevel,
         slot == f8(PlayerField::kChosenSlot) && !isRandom ? f8(PlayerField::kChosenLevel) : 0);
}

void startLevelChoice();
void startSpeedChoice();
void finishSelection();

void placeSelectCursor() {
    for (u32 field : {Sel::kRandomCell, Sel::kCentreFrames, Sel::kHiddenArmed, Sel::kHiddenChoice})
        set8(field, 0);
    u32 id = f8(PlayerField::kCharacterSlot);
    // A random choice from an earlier visit puts the cursor back on its random cell, not on the
    // cell of the character it drew.
    if (f8(PlayerField::kRandomSelection) != 0) {
        id = f8(PlayerField::kRandomSelection) & 0x23;
        set8(Sel::kHiddenChoice, f8(PlayerField::kRandomSelection) & 0x80);
        set8(Sel::kRandomCell, f8(PlayerField::kRandomSelection) & 0x23);
    }
    if (id >= 36)
        id = 0; // a slot the grid has no cell for starts where the unnamed ids do
    set16(Sel::kColumn, read8(screenData(kStartCellTableOffset) + 2 * id));
    set16(Sel::kRow, read8(screenData(kStartCellTableOffset) + 2 * id + 1));
    // The character is already settled, so the next phase starts in this same frame.
    // startLevelChoice and startSpeedChoice can pass on in the same way, and a fully settled
    // record reaches finishSelection without waiting.
    if ((f8(PlayerField::kMatchEnd) & 1) != 0) {
        nextPhase();
        startLevelChoice();
        return;
    }
    nextSelectStep();
    set16(Sel::kCountdown, kSelectCountdown);
    // Keeps a carried-over random character fixed until the cursor moves: while this is not 0,
    // pickRandomCharacter returns the current slot.
    set8(PlayerField::kRandomSelection, f8(Sel::kRandomCell));
}

void moveSelectCursor() {
    {
        const BoardAddress self = gCpu.A6, other = gCpu.A4;
        const u32 ready = hostPlayerReady(sideOf());
        gCpu.A6 = self;
        gCpu.A4 = other;
        // Returns before the countdown, so no selection time is lost while the host is not ready.
        if (ready == 0)
            return;
    }
    if (countDownTo0(Sel::kCountdown))
        return confirmCharacter(kTimerConfirm, 0);
    watchCentreCell();
    const u16 presses = newPresses(0x770F);
    if (presses == 0) {
        // On a random cell a new character is drawn each frame without a press, so the one showing
        // at the confirmation is the one taken.
        if (f8(Sel::kRandomCell) != 0)
            set8(PlayerField::kCharacterSlot, randomSlot());
        return;
    }
    // A confirmation wins over a direction pressed in the same frame. The whole raw input goes
    // along because the hidden pick tests held directions, not new presses.
    if ((presses & kAttackButtons) != 0)
        return confirmCharacter(static_cast<u16>(presses & kAttackButtons), f16(PlayerField::kRawInput));
    moveCursor(presses);
}

void holdCharacterChoice() {
    if (!countDownTo0(Sel::kCountdown))
        return;
    nextPhase();
    orField(PlayerField::kMatchEnd, 1);
    const u8 random = f8(Sel::kRandomCell);
    // Saved for a later visit. An ordinary cell stores 0, which also drops any older random
    // choice.
    set8(PlayerField::kRandomSelection, random != 0 ? (random | f8(Sel::kHiddenChoice)) : 0);
    // The level was fixed together with the character, so this makes startLevelChoice pass
    // straight on.
    if ((f8(Sel::kDone) & 2) != 0)
        orField(PlayerField::kMatchEnd, 2);
}

void startLevelChoice() {
    if ((f8(PlayerField::kMatchEnd) & 2) != 0) {
        nextPhase();
        startSpeedChoice();
        return;
    }
    nextSelectStep();
    set16(Sel::kCountdown, kChoiceCountdown);
    requestSound11F();
}

// Confirms on a button, on the countdown, or at once when the team partner has fixed its level. On
// the countdown the level now shown stands.
void moveLevelChoice() {
    u16 buttons = kTimerConfirm;
    if (!countDownTo0(Sel::kCountdown)) {
        if (byteAt(WorkRamGlobals::kTeamMode) != 0 && (other8(Sel::kDone) & 2) != 0) {
            buttons = read16(gCpu.A4 + Sel::kTeamButtons);
            copyPartnerLevel();
        } else {
            const u16 presses = newPresses(0x770C);
            if ((presses & kAttackButtons) != 0) {
                buttons = static_cast<u16>(presses & kAttackButtons);
            } else {
                s8 level = static_cast<s8>(f8(PlayerField::kGaugeLevel));
                // The level runs through -1, 0 and 1 and wraps: bit 8 from -1 gives 1, bit 4 from
                // 1 gives -1.
                if ((presses & 8) != 0)
                    level = level <= -1 ? 1 : static_cast<s8>(level - 1);
                else if ((presses & 4) != 0)
                    level = level >= 1 ? -1 : static_cast<s8>(level + 1);
                set8(PlayerField::kGaugeLevel, static_cast<u8>(level));
                return;
            }
        }
    }
    nextSelectStep();
    applyColourRule(buttons);
}

void holdLevelChoice() {
    if (!countDownTo0(Sel::kCountdown))
        return;
    nextPhase();
    orField(PlayerField::kMatchEnd, 2);
}

void startSpeedChoice() {
    // There is one speed choice for both sides. The first side to arrive sets kScreenPhase, and a
    // side that comes later, or has the speed settled, finishes at once.
    if ((f8(PlayerField::kMatchEnd) & 4) != 0 || byteAt(WorkRamGlobals::kScreenPhase) != 0) {
        nextPhase();
        orField(PlayerField::kMatchEnd, 4);
        finishSelection();
        return;
    }
    nextSelectStep();
    setByteAt(WorkRamGlobals::kScreenPhase, 1);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 1);
    set16(Sel::kCountdown, kChoiceCountdown);
}

void moveSpeedChoice() {
    if (!countDownTo0(Sel::kCountdown)) {
        const u16 presses = newPresses(0x770C);
        if ((presses & kAttackButtons) == 0) {
            // The choice stays within 0 and 1 and stops at the ends, unlike the level, which
            // wraps.
            if ((presses & 8) != 0 && byteAt(WorkRamGlobals::kScreenArrivalBits) > 0)
                setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) - 1);
            else if ((presses & 4) != 0 && byteAt(WorkRamGlobals::kScreenArrivalBits) < 1)
                setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) + 1);
            return;
        }
    }
    nextSelectStep();
    // Choice 1 with setting 3 reads table entry 4. The mask keeps the index within eight entries.
    const u32 index =
        (byteAt(WorkRamGlobals::kScreenArrivalBits) + byteAt(WorkRamGlobals::kGameSpeedSetting)) & 7;
    setByteAt(WorkRamGlobals::kSpeedIndex, read8(screenData(kSpeedChoiceTableOffset) + index));
    orField(Sel::kDone, 4);
    set16(Sel::kCountdown, kHoldFrames);
}

void holdSpeedChoice() {
    if (!countDownTo0(Sel::kCountdown))
        return;
    nextPhase();
    orField(PlayerField::kMatchEnd, 4);
}

// Runs every frame once a side has finished, so the bit test at the top makes the rest happen
// once.
void finishSelection() {
    const u8 bit = static_cast<u8>(1u << sideOf());
    if ((byteAt(WorkRamGlobals::kLowerState2) & bit) != 0)
        return;
    setByteAt(WorkRamGlobals::kLowerState2, byteAt(WorkRamGlobals::kLowerState2) | bit);
    // A side not yet counted as human is added here, and the stage number becomes twice its
    // character slot.
    if ((byteAt(WorkRamGlobals::kHumanSides) & bit) == 0) {
        setByteAt(WorkRamGlobals::kHumanSides, byteAt(WorkRamGlobals::kHumanSides) | bit);
        setWordAt(WorkRamGlobals::kStageNumber, f8(PlayerField::kCharacterSlot) * 2u);
    }
}

constexpr Routine kCharacterSteps[] = {&placeSelectCursor, &moveSelectCursor, &holdCharacterChoice};
constexpr Routine kLevelSteps[] = {&startLevelChoice, &moveLevelChoice, &holdLevelChoice};
constexpr Routine kSpeedSteps[] = {&startSpeedChoice, &moveSpeedChoice, &holdSpeedChoice};
constexpr Routine kFinishedSteps[] = {&finishSelection, &finishSelection, &finishSelection};
constexpr RoutineTable kCharacterStepTable{kCharacterSteps};
constexpr RoutineTable kLevelStepTable{kLevelSteps};
constexpr RoutineTable kSpeedStepTable{kSpeedSteps};
constexpr RoutineTable kFinishedStepTable{kFinishedSteps};

void characterPhase() {
    kCharacterStepTable.jump(f8(Sel::kStep));
}
void levelPhase() {
    kLevelStepTable.jump(f8(Sel::kStep));
}
void speedPhase() {
    kSpeedStepTable.jump(f8(Sel::kStep));
}
void finishedPhase() {
    kFinishedStepTable.jump(f8(Sel::kStep));
}
constexpr Routine kPlayerPhaseRows[] = {&characterPhase, &levelPhase, &speedPhase, &finishedPhase};

// The clears that open the select screen and its resumption.
void clearSelectState() {
    for (s32 w : {WorkRamGlobals::kStateCountdown, WorkRamGlobals::kRoundCountdown,
                  WorkRamGlobals::kLowerState1, WorkRamGlobals::kLowerState2})
        setWordAt(w, 0);
    // kLowerState2 collects the finished sides and kScreenPhase the claim on the speed choice, so
    // both must be 0 before anyone chooses.
    clearBytesAt({WorkRamGlobals::kLowerState2, WorkRamGlobals::kSelectEnded,
                  WorkRamGlobals::kLowerCountdown2, WorkRamGlobals::kScreenPhase});
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 0);
    setByteAt(WorkRamGlobals::kEntryLock2, 0);
}

void resetSelectRecords() {
    for (u32 n = 0; n < 2; ++n) {
        gCpu.A6 = recordAt(n);
        resetSelectRecord();
    }
}

void startCharacterSelect() {
    setByteAt(WorkRamGlobals::kJoinDuringSelect, 1);
    hostRequestFlowState1();
    if (byteAt(WorkRamGlobals::kHold) != 0) {
        setWordAt(WorkRamGlobals::kMatchState, 2);
        // The resume state runs in this same frame. kRoundState is still 0 here, so it begins at
        // its first row.
        kSelectPhases.jump(2);
        return;
    }
    advanceWord(WorkRamGlobals::kRoundState);
    clearSelectState();
    setPaletteBases(0x4A000, true);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B00);
    requestScreenMusic(8);
}

void setUpSelectScreen() {
    advanceWord(WorkRamGlobals::kRoundState);
    clearVideoMemory();
    fullObjectReset();
    // Runs before any object is made, so phases, steps and settled bits are ready when the
    // choosing begins.
    resetSelectRecords();
    setScreenScrollBlocks();
    writeSelectLayers();
    setWordAt(WorkRamGlobals::kPaletteSet, 2);
    loadPaletteSetStored();
    loadThemePalettes();
}

void fadeInSelectScreen() {
    advanceWord(WorkRamGlobals::kRoundState);
    setScreenPaletteBases();
    startBrightnessFadeIn();
}

void waitSelectFade() {
    if (byteAt(WorkRamGlobals::kFadeRequested) != 0)
        return;
    // Adding 4 goes from opening (0) to choosing (4), past the resume state at 2.
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 4);
    setLongAt(WorkRamGlobals::kRoundState, 0);
    createSelectObjects();
    runObjectsAttachedAndList();
}

constexpr Routine kOpeningRows[] = {&startCharacterSelect, &setUpSelectScreen, &fadeInSelectScreen,
                                    &waitSelectFade};
constexpr RoutineTable kOpeningStates{kOpeningRows};

void setUpSelectScreenAtOnce() {
    advanceWord(WorkRamGlobals::kRoundState);
    // The wait's 16 frames are set after the clears, which include this word: set before them,
    // the wait would start from 0 and run 65,536 frames before the choosing.
    clearSelectState();
    setWordAt(WorkRamGlobals::kStateCountdown, 16);
    setScreenScrollBlocks();
    flipAndWaitTwoFrames();
    clearLayerA();
    clearRowScrollTable();
    writeSelectLayers();
    setWordAt(WorkRamGlobals::kPaletteSet, 2);
    loadPaletteSetBright();
    loadThemePalettes();
    fullObjectReset();
    resetSelectRecords();
    setScreenPaletteBases();
    createSelectObjects();
    // Cleared after createSelectObjects, which copies this byte into two of the objects.
    setByteAt(WorkRamGlobals::kHold, 0);
    requestScreenMusic(8);
    runObjectsAttachedAndList();
}

void waitSelectResume() {
    setWordAt(WorkRamGlobals::kStateCountdown, wordAt(WorkRamGlobals::kStateCountdown) - 1);
    if (wordAt(WorkRamGlobals::kStateCountdown) != 0)
        return;
    advanceWord(WorkRamGlobals::kMatchState);
    setWordAt(WorkRamGlobals::kStateCountdown, 0);
    setLongAt(WorkRamGlobals::kRoundState, 0);
}

constexpr Routine kResumeRows[] = {&setUpSelectScreenAtOnce, &waitSelectResume};
constexpr RoutineTable kResumeStates{kResumeRows};

void runPlayerSelections();

void waitSelectPanels() {
    if (byteAt(WorkRamGlobals::kLowerCountdown2) != 3)
        return;
    advanceWord(WorkRamGlobals::kRoundState);
    requestSound11E();
    // The selections start in this frame instead of the next.
    runPlayerSelections();
}

void runPlayerSelections() {
    for (u32 n = 0; n < 2; ++n) {
        gCpu.A6 = recordAt(n);
        gCpu.A4 = recordAt(n ^ 1);
        // Record 0 goes first, so if both sides reach the speed choice in one frame, side 0 gets
        // it.
        runPlayerSelection();
    }
    // Read after both sides have run, because finishSelection can add to kHumanSides. Choosing
    // ends when every side taking part has its finished bit.
    if (byteAt(WorkRamGlobals::kLowerState2) !=
        (byteAt(WorkRamGlobals::kHumanSides) | byteAt(WorkRamGlobals::kSidesAtStart)))
        return;
    advanceWord(WorkRamGlobals::kMatchState);
    setWordAt(WorkRamGlobals::kRoundState, 0);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    setByteAt(WorkRamGlobals::kSelectEnded, 1);
}

constexpr Routine kChoosingRows[] = {&waitSelectPanels, &runPlayerSelections};
constexpr RoutineTable kChoosingStates{kChoosingRows};

void closeCharacterSelect();

void startSelectClosing() {
    advanceWord(WorkRamGlobals::kRoundState);
    setWordAt(WorkRamGlobals::kRoundCountdown, kHoldFrames);
    // Counts in this frame too, so 31 frames are shown and the 32nd call closes the screen.
    closeCharacterSelect();
}

void closeCharacterSelect() {
    setWordAt(WorkRamGlobals::kRoundCountdown, wordAt(WorkRamGlobals::kRoundCountdown) - 1);
    if (wordAt(WorkRamGlobals::kRoundCountdown) != 0) {
        runObjectsAttachedAndList();
        return;
    }
    advanceWord(WorkRamGlobals::kSubMode);
    if (byteAt(WorkRamGlobals::kTeamMode) == 0) {
        for (u32 n = 0; n < 2; ++n) {
            // Only sides present at the start are tested for the route skip, so kSidesAtStart is
            // cleared further down, after this loop.
            if ((byteAt(WorkRamGlobals::kSidesAtStart) & (1u << n)) == 0)
                continue;
            gCpu.A0 = recordAt(n);
            checkRouteSkipInput();
        }
    }
    setWordAt(WorkRamGlobals::kMatchState, 0);
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kJoinDuringSelect, 0);
    hostRequestFlowState3();
    chooseFirstOpponent();
    setByteAt(WorkRamGlobals::kSidesAtStart, 0);
    gCpu.D0 = 0;
    resetMatchRecords();
    fullObjectReset();
}

constexpr Routine kClosingRows[] = {&startSelectClosing, &closeCharacterSelect};
constexpr RoutineTable kClosingStates{kClosingRows};

void runSelectOpening() {
    kOpeningStates.jump(wordAt(WorkRamGlobals::kRoundState));
}
void runSelectResume() {
    kResumeStates.jump(wordAt(WorkRamGlobals::kRoundState));
}
void runSelectChoosing() {
    kChoosingStates.jump(wordAt(WorkRamGlobals::kRoundState));
    // Runs after the selections so that the display list reflects this frame's cursor and choices.
    runObjectsAttachedAndList();
}
void runSelectClosing() {
    kClosingStates.jump(wordAt(WorkRamGlobals::kRoundState));
}

constexpr Routine kSelectPhaseRows[] = {&runSelectOpening, &runSelectResume, &runSelectChoosing,
                                        &runSelectClosing};

} // namespace

const RoutineTable kSelectPhases{kSelectPhaseRows};
const RoutineTable kPlayerSelectPhases{kPlayerPhaseRows};

void runCharacterSelect() {
    kSelectPhases.jump(wordAt(WorkRamGlobals::kMatchState));
}

void runPlayerSelection() {
    const u8 sides = byteAt(WorkRamGlobals::kHumanSides) | byteAt(WorkRamGlobals::kSidesAtStart);
    if ((sides & (1u << sideOf())) == 0)
        return;
    kPlayerSelectPhases.jump(f8(Sel::kPhase));
}

void resetSelectRecord() {
    write32(gCpu.A6 + PlayerField::kRoutine, 0); // the state long
    for (u32 field : {Sel::kRandomCell, Sel::kCentreFrames, Sel::kHiddenArmed, Sel::kHiddenChoice})
        set8(field, 0);
    // Keeps the character and level bits from before. A speed setting below 3 also settles the
    // speed, so no speed choice is offered.
    u8 settled = f8(PlayerField::kMatchEnd) & 3;
    if (byteAt(WorkRamGlobals::kGameSpeedSetting) < 3)
        settled |= 4;
    set8(PlayerField::kMatchEnd, settled);
    set8(Sel::kDone, settled);
    if (f8(PlayerField::kCharacterSlot) == 19)
        set8(PlayerField::kCharacterSlot, 17);
}

void pickRandomCharacter() {
    // A nonzero kRandomSelection holds the earlier result, and D0 returns the current slot.
    if (f8(PlayerField::kRandomSelection) != 0) {
        gCpu.D0 = f8(PlayerField::kCharacterSlot);
        return;
    }
    nextRandom();
    // The low six bits of the random number index a table of 64 slots. Repeating a slot in it
    // would make that character more likely.
    gCpu.D0 = read8(screenData(kRandomCharacterTableOffset) + (gCpu.D0 & 0x3F));
}

void checkRouteSkipInput() {
    // The whole input word must equal 0xA500; one more or one fewer button fails the test.
    if (read8(gCpu.A0 + PlayerField::kSeriesRequest) != 0 ||
        read16(gCpu.A0 + PlayerField::kRawInput) != 0xA500)
        return;
    write32(gCpu.A0 + PlayerField::kBeaten, 0xFFFFFFFF);
    write8(gCpu.A0 + PlayerField::kStory, 127);
    setByteAt(WorkRamGlobals::kRouteSkip, 1);
}

void createSelectObjects() {
    // All 18 objects are made or none, so the screen never starts with part of its set for lack of
    // room.
    if (freeEffects() < 18)
        return;
    struct Made {
        u8 subtype;
        s8 record;  // -1: none
        s8 variant; // -1: the hold byte A5+0x8B; -2: none
    };
    static constexpr Made kMade[18] = {{1, 0, 0},  {1, 1, 0},  {0, -1, 0}, {0, -1, 1}, {1, 0, 1},
                                       {1, 1, 1},  {5, 0, -1}, {5, 1, -1}, {6, 0, -2}, {6, 1, -2},
                                       {2, 0, 0},  {2, 1, 0},  {2, 0, 1},  {2, 1, 1},  {3, 0, -2},
                                       {3, 1, -2}, {4, 0, -2}, {4, 1, -2}};
    for (const Made& m : kMade) {
        if (!takeScreenEffect(0x10, m.subtype))
            break;
        // The object gets the low word of the player record's address as its parent, tying it to
        // one side.
        if (m.record >= 0)
            write16(gCpu.A4 + EffectField::kParent, wordFromAddress(recordAt(static_cast<u32>(m.record))));
        if (m.variant >= 0)
            write8(gCpu.A4 + EffectField::kSpawnVariant, static_cast<u8>(m.variant));
        else if (m.variant == -1)
            write8(gCpu.A4 + EffectField::kSpawnVariant, byteAt(WorkRamGlobals::kHold));
    }
}

} // namespace board

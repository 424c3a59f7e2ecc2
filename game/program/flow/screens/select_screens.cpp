/*
 * Runs the character select and the story, versus and stage introduction screens as nested state
 * machines whose positions are kept in work RAM. kMatchState picks the select phase and
 * kRoundState its step; inside a pre-match screen kLowerState1 separates set-up from running and
 * kLowerState2 holds the step. These words index jump tables and move by 2 a row. Each player's
 * choices run on a second such pair in the player's own record, with A6 on that record and A4 on
 * the other side's. A screen that ends zeroes the lower words, because the next one starts from
 * them.
 */
#include "game/program/flow/screens/select_screens.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/host_link.h"
#include "game/program/base/sound_memory.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/flow_support.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/screen_stand_ins.h"
#include "game/program/flow/services/object_header.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/flow/services/runtime_services.h"
#include "game/program/flow/services/sound_requests.h"

#include <algorithm>
#include <utility>

namespace board {

using namespace gameflow;

namespace {

// The select screens' own use of a player record: bytes the fight gives other meanings.
struct Sel {
    // Moves in twos: 0 character, 2 level, 4 speed, 6 finished. kStep selects the row within the
    // phase in the same way.
    static constexpr u32 kPhase = 0x04;
    static constexpr u32 kStep = 0x05;
    static constexpr u32 kColumn = 0x12; // word
    static constexpr u32 kRow = 0x16;    // word
    // Counts the calls in a row that the cursor has stood on column 3, row 3.
    static constexpr u32 kCentreFrames = 0x31;
    static constexpr u32 kCountdown = 0x3A; // word
    // Bits: 1 character confirmed, 2 level and colour settled, 4 speed settled. The other side
    // reads bit 2 before it compares colours or copies a level.
    static constexpr u32 kDone = 0x3C;
    static constexpr u32 kHiddenArmed = 0x3E;
    // The cell's value masked with 0x23, so 0 means a plain cell and 0x62 is kept as 0x22. The low
    // two bits tell the four random cells apart.
    static constexpr u32 kRandomCell = 0x3F;
    static constexpr u32 kHiddenChoice = 0x5E;
    static constexpr u32 kFlag122 = 0x122;
    // Carries a random choice over to the next visit: the kRandomCell value, with 0x80 added when
    // a hidden character was taken there. While it is non-zero, pickRandomCharacter keeps the slot
    // it finds.
    static constexpr u32 kRandomMemory = 0x15C;
    // The buttons this side confirmed with in team mode, which the partner's level step takes as
    // its own.
    static constexpr u32 kTeamButtons = 0x378; // word
};

// Lies inside the 0x0700 mask of applyColourRule, so a choice made by the timer asks for colour 0.
constexpr u16 kTimerConfirm = 0x0100;
constexpr u32 kSelectCountdown = 1200;
constexpr u32 kChoiceCountdown = 600;
constexpr u32 kHoldFrames = 32;

// Every access through these helpers depends on A6 pointing at the player's record, and other8 on
// A4 pointing at the opposite one. A call that may move those registers has to be bracketed by a
// save and restore.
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
    // The word must be loaded with a non-zero count first: from 0 it would wrap to 0xFFFF and need
    // 65535 more calls.
    set16(field, f16(field) - 1);
    return f16(field) == 0;
}
void advanceStep() {
    set8(Sel::kStep, f8(Sel::kStep) + 2);
}
// The step is zeroed along with the move, since the new phase's table starts from its own first
// row.
void nextPhase() {
    set8(Sel::kPhase, f8(Sel::kPhase) + 2);
    set8(Sel::kStep, 0);
}
void advanceWord(s32 offset) {
    setWordAt(offset, wordAt(offset) + 2);
}
u8 freeEffects() {
    return byteAt(WorkRamGlobals::kEffectPoolCount);
}
u32 sideOf() {
    return f8(PlayerField::kSideIndex) & 1;
}
// Keeps buttons that are down now and were up before: input 0x0108 after 0x0100 yields just
// 0x0008, so a held button acts once.
u16 newPresses(u16 mask) {
    return static_cast<u16>(f16(PlayerField::kRawInput) & mask & ~f16(PlayerField::kRawInputPrevious));
}
// The screens' palette bases and the two palette words they share.
void setScreenPaletteBases() {
    setPaletteBases(kPaletteRam, false);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
}

// The next part of a pre-match screen, with its counter, step and entry locks cleared.
void startNextScreenPart() {
    // Moves from the set-up row to the running row. The long write below clears the step word and
    // the word after it, so the running part begins at step 0.
    advanceWord(WorkRamGlobals::kLowerState1);
    setWordAt(WorkRamGlobals::kScreenArrivalBits, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
    clearBytesAt({WorkRamGlobals::kEntryLock, WorkRamGlobals::kEntryLock2, WorkRamGlobals::kScreenSkip});
}

// A pre-match screen's layers (or two frames without them), its palettes at full brightness.
void showMatchScreenLayers() {
    // With kScreenBusy set, the select picture is written again as the background; otherwise two
    // frames with an empty object list pass first.
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0)
        writeSelectLayers();
    else
        flipAndWaitTwoFrames();
    setLongAt(WorkRamGlobals::kVideoBases, boardAddress(0x20000));
    setScreenPaletteBases();
    setFullBrightness();
    loadThemePalettesForMatch();
}

// The display list is built last, after the objects have run for this frame.
void runObjectsAttachedAndList() {
    runEffectObjects();
    runAttachedObjects();
    buildObjectDisplayList();
}
void music(u32 request) {
    gCpu.D0 = request;
    requestMusic();
}
u8 selectCell(u32 column, u32 row) {
    return read8(screenData(kSelectGridOffset) + 8 * row + column);
}
// Slot numbers stay below 32 and so lack bit 0x20. 0x3F and 0xFF do have it and need their own
// tests; 0xA0 and 0x63 pass.
bool randomCell(u8 cell) {
    return cell != 0xFF && cell != 0x3F && (cell & 0x20) != 0;
}

// The colour rule: B the confirming buttons.
void applyColourRule(u16 buttons) {
    u8 colour = (buttons & 0x0700) != 0 ? 0 : 1;
    // The second side to settle gives way: if the other has already settled on the same character,
    // level and colour, this one takes the opposite colour. For example, two players on slot 4 at
    // level 0 who both press a 0x0700 button end with colours 0 and 1.
    if ((other8(Sel::kDone) & 2) != 0 &&
        other8(PlayerField::kCharacterSlot) == f8(PlayerField::kCharacterSlot) &&
        other8(PlayerField::kGaugeLevel) == f8(PlayerField::kGaugeLevel) &&
        other8(PlayerField::kAlternateColour) == colour)
        colour ^= 1;
    set8(PlayerField::kAlternateColour, colour);
    set8(PlayerField::kChosenColour, colour);
    orField(Sel::kDone, 2);
    set8(PlayerField::kChosenLevel, f8(PlayerField::kGaugeLevel));
    // The confirm step has already advanced kStep, so this count is the one the hold step runs
    // down.
    set16(Sel::kCountdown, kHoldFrames);
}

void copyPartnerLevel() {
    for (u32 field : {PlayerField::kGaugeLevel, PlayerField::kDamageBoostOption, PlayerField::kHandicapOption,
                      PlayerField::kGaugeLockOption, Sel::kFlag122})
        set8(field, other8(field));
}

void checkHiddenCharacter(u16 held) {
    // Three things must hold: the centre cell was held long enough, the cursor is on a random
    // cell, and no earlier random choice is being kept. Otherwise the arming is dropped.
    if (f8(Sel::kHiddenArmed) == 0 || f8(Sel::kRandomCell) == 0 || f8(Sel::kRandomMemory) != 0) {
        set8(Sel::kHiddenArmed, 0);
        return;
    }
    // Leaves the 0x8000 button and the four directions (8 up, 4 down, 2 left, 1 right). A timer
    // confirm passes 0, which selects nothing and disarms.
    const u16 h = static_cast<u16>(held & 0x800F);
    // Per random cell: the bit that gives 30, then the bit that gives 31.
    static constexpr u8 kBits[4][2] = {{3, 1}, {2, 0}, {3, 0}, {2, 1}};
    // On cell 0x22 the row is {3, 0}: holding up (bit 3) gives slot 30 and holding right (bit 0)
    // gives 31. The 0x8000 button is tested first and gives 21 on each of the random cells.
    const auto& bits = kBits[f8(Sel::kRandomCell) & 3];
    u8 slot = 0xFF;
    if ((h & 0x8000) != 0)
        slot = 21;
    else if ((h >> bits[0] & 1) != 0)
        slot = 30;
    else if ((h >> bits[1] & 1) != 0)
        slot = 31;
    if (h == 0 || slot == 0xFF) {
        set8(Sel::kHiddenArmed, 0);
        return;
    }
    set8(PlayerField::kCharacterSlot, slot);
    set8(Sel::kHiddenArmed, 1);
    // Marks the choice as a hidden one, so confirmCharacter lets the player choose the level
    // instead of drawing it at random.
    set8(Sel::kHiddenChoice, 0x80);
}

// `held` the buttons that confirmed, 0 when the timer did.
void confirmCharacter(u16 buttons, u16 held) {
    advanceStep();
    orField(Sel::kDone, 1);
    // Has to come before the slot is compared or passed on, because it may replace the slot with a
    // hidden character.
    checkHiddenCharacter(held);
    // Progress belongs to a character: choosing another one than last time clears the beaten flags
    // and the story state, so the story screen can show again.
    if (f8(PlayerField::kCharacterSlot) != f8(PlayerField::kChosenSlot)) {
        write32(gCpu.A6 + PlayerField::kBeaten, 0);
        set8(PlayerField::kStory, 0);
    }
    set8(PlayerField::kChosenSlot, f8(PlayerField::kCharacterSlot));
    // The host call may change the registers, and the rest of the method still reads both records
    // through A6 and A4.
    const BoardAddress self = gCpu.A6, other = gCpu.A4;
    hostPlayerStart(sideOf(), f8(PlayerField::kCharacterSlot));
    gCpu.A6 = self;
    gCpu.A4 = other;
    const bool team = byteAt(WorkRamGlobals::kTeamMode) != 0;
    if (team)
        set16(Sel::kTeamButtons, buttons);
    // The order decides which rule wins: a partner's settled level first, then the two record
    // options that fix the level, then a free choice, then the random cells. The branches that
    // call applyColourRule set bit 2 of kDone, and so skip the level phase.
    if (team && (other8(Sel::kDone) & 2) != 0) {
        copyPartnerLevel();
        applyColourRule(buttons);
    } else if (f8(PlayerField::kGaugeLockOption) != 0) {
        set8(PlayerField::kGaugeLevel, 0xFF);
        applyColourRule(buttons);
    } else if (f8(Sel::kFlag122) != 0) {
        set8(PlayerField::kGaugeLevel, 0);
        applyColourRule(buttons);
    } else if (f8(Sel::kRandomCell) == 0 || f8(Sel::kHiddenArmed) != 0 || f8(Sel::kHiddenChoice) != 0) {
        set16(Sel::kCountdown, kHoldFrames); // the level is chosen in the next phase
    } else if (f8(Sel::kRandomMemory) != 0) {
        applyColourRule(buttons);
    } else {
        // The draw takes 16 entries per half, the half chosen by the cell's lowest bit. Cell 0x21
        // with a frame counter of 0x35 reads entry 5 + 16 = 21, which is level 1.
        const u32 index = (byteAt(WorkRamGlobals::kLoopFrameCounter) & 15) + 16 * (f8(Sel::kRandomCell) & 1);
        set8(PlayerField::kGaugeLevel, read8(screenData(kRandomLevelTableOffset) + index));
        applyColourRule(buttons);
    }
}

void watchCentreCell() {
    // After 60 calls on this cell the hidden characters are armed. Leaving it restarts the count
    // but keeps the arming, which lets the player travel to a random cell and confirm there.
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
    // One direction acts per press, in the order up, down, left, and anything else counts as
    // right, so a diagonal moves vertically.
    s32 column = f16(Sel::kColumn) & 7, row = f16(Sel::kRow) & 7;
    s32 dc = 0, dr = 0;
    if ((presses & 8) != 0)
        dr = -1;
    else if ((presses & 4) != 0)
        dr = 1;
    else if ((presses & 2) != 0)
        dc = -1;
    else
        dc = 1;
    // Starting from the skip value makes the loop read at least one cell.
    u8 cell = 0x3F;
    // The grid's row 3 and column 3 each hold a 0x3F cell; at most eight steps find another.
    for (u32 n = 0; n < 8 && cell == 0x3F; ++n) {
        // The mask wraps the cursor round the grid. A press to the right from column 6 of row 3
        // passes the 0x3F in column 7 and lands on column 0.
        column = (column + dc) & 7;
        row = (row + dr) & 7;
        cell = selectCell(static_cast<u32>(column), static_cast<u32>(row));
    }
    // Random cells are reserved by side: 0x62 and 0x63 carry 0x40 and refuse side 0, while 0xA0
    // and 0xA1 carry 0x80 and refuse side 1. An empty 0xFF has both bits, so it stops either
    // player, and the cursor stays where it was.
    const u8 refuse = sideOf() == 0 ? 0x40 : 0x80;
    if (cell == 0x3F || (cell & refuse) != 0)
        return;
    set8(Sel::kRandomCell, 0);
    // Must be cleared before randomSlot below, which would otherwise hand back the current slot
    // instead of drawing a new one.
    set8(Sel::kRandomMemory, 0);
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
    // Returning to the character chosen last time restores its level; any other cell, and a random
    // one even if it draws that same slot, starts from 0.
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
    if (f8(Sel::kRandomMemory) != 0) {
        // The random cells' places follow the characters in the start table, at ids 32 to 35. A
        // memory of 0xA2 gives id 34, the hidden mark 0x80 and the cell value 0x22.
        id = f8(Sel::kRandomMemory) & 0x23;
        set8(Sel::kHiddenChoice, f8(Sel::kRandomMemory) & 0x80);
        set8(Sel::kRandomCell, f8(Sel::kRandomMemory) & 0x23);
    }
    if (id >= 36)
        id = 0; // a slot the grid has no cell for starts where the unnamed ids do
    set16(Sel::kColumn, read8(screenData(kStartCellTableOffset) + 2 * id));
    set16(Sel::kRow, read8(screenData(kStartCellTableOffset) + 2 * id + 1));
    // The character was settled on an earlier visit, so the level phase starts within this same
    // call.
    if ((f8(PlayerField::kMatchEnd) & 1) != 0) {
        nextPhase();
        startLevelChoice();
        return;
    }
    advanceStep();
    set16(Sel::kCountdown, kSelectCountdown);
    // Drops the hidden mark but keeps the random cell, so the remembered slot is not redrawn until
    // the cursor moves.
    set8(Sel::kRandomMemory, f8(Sel::kRandomCell));
}

void moveSelectCursor() {
    {
        // The host call may change A6 and A4. Returning while the player is not ready also holds
        // the countdown, so waiting costs no selection time.
        const BoardAddress self = gCpu.A6, other = gCpu.A4;
        const u32 ready = hostPlayerReady(sideOf());
        gCpu.A6 = self;
        gCpu.A4 = other;
        if (ready == 0)
            return;
    }
    // The timer confirms whatever is under the cursor, with no buttons held, and so cannot pick a
    // hidden character.
    if (countDownTo0(Sel::kCountdown))
        return confirmCharacter(kTimerConfirm, 0);
    watchCentreCell();
    const u16 presses = newPresses(0x770F);
    if (presses == 0) {
        // On a random cell the slot is drawn again on each call without a new press, so the
        // character shown keeps changing until the player confirms or moves.
        if (f8(Sel::kRandomCell) != 0)
            set8(PlayerField::kCharacterSlot, randomSlot());
        return;
    }
    // A confirm wins over a direction pressed in the same frame. The full raw input goes along
    // because the hidden characters depend on directions that may have been held for longer.
    if ((presses & kAttackButtons) != 0)
        return confirmCharacter(static_cast<u16>(presses & kAttackButtons), f16(PlayerField::kRawInput));
    moveCursor(presses);
}

void holdCharacterChoice() {
    if (!countDownTo0(Sel::kCountdown))
        return;
    nextPhase();
    // Recorded in kMatchEnd as well as kDone, because resetSelectRecord carries this byte's low
    // two bits over to the next select screen.
    orField(PlayerField::kMatchEnd, 1);
    const u8 random = f8(Sel::kRandomCell);
    set8(Sel::kRandomMemory, random != 0 ? (random | f8(Sel::kHiddenChoice)) : 0);
    // If confirming the character already settled the level, this makes startLevelChoice pass
    // straight on to the speed.
    if ((f8(Sel::kDone) & 2) != 0)
        orField(PlayerField::kMatchEnd, 2);
}

void startLevelChoice() {
    // A settled level hands over in the same call. nextPhase goes first, because startSpeedChoice
    // advances the step of whichever phase is current.
    if ((f8(PlayerField::kMatchEnd) & 2) != 0) {
        nextPhase();
        startSpeedChoice();
        return;
    }
    advanceStep();
    set16(Sel::kCountdown, kChoiceCountdown);
    requestSound11F();
}

void moveLevelChoice() {
    // Holds if the countdown runs out: the level shown is then confirmed as it stands.
    u16 buttons = kTimerConfirm;
    if (!countDownTo0(Sel::kCountdown)) {
        // In team mode a settled partner decides: this side copies the level settings and reuses
        // the partner's confirming buttons, so no press is needed here.
        if (byteAt(WorkRamGlobals::kTeamMode) != 0 && (other8(Sel::kDone) & 2) != 0) {
            buttons = read16(gCpu.A4 + Sel::kTeamButtons);
            copyPartnerLevel();
        } else {
            const u16 presses = newPresses(0x770C);
            if ((presses & kAttackButtons) != 0) {
                buttons = static_cast<u16>(presses & kAttackButtons);
            } else {
                // The level is a signed byte from -1 to 1 that wraps. Up from -1 (stored as 0xFF)
                // gives 1, and down from 1 gives -1.
                s8 level = static_cast<s8>(f8(PlayerField::kGaugeLevel));
                if ((presses & 8) != 0)
                    level = level <= -1 ? 1 : static_cast<s8>(level - 1);
                else if ((presses & 4) != 0)
                    level = level >= 1 ? -1 : static_cast<s8>(level + 1);
                set8(PlayerField::kGaugeLevel, static_cast<u8>(level));
                return;
            }
        }
    }
    advanceStep();
    applyColourRule(buttons);
}

void holdLevelChoice() {
    if (!countDownTo0(Sel::kCountdown))
        return;
    nextPhase();
    orField(PlayerField::kMatchEnd, 2);
}

void startSpeedChoice() {
    // kScreenPhase is shared by both sides. The first player to arrive sets it and chooses the
    // speed; the other finds it set, is marked as settled and finishes at once.
    if ((f8(PlayerField::kMatchEnd) & 4) != 0 || byteAt(WorkRamGlobals::kScreenPhase) != 0) {
        nextPhase();
        orField(PlayerField::kMatchEnd, 4);
        finishSelection();
        return;
    }
    advanceStep();
    setByteAt(WorkRamGlobals::kScreenPhase, 1);
    // The choice is 0 or 1 and starts at 1. It lives in shared work RAM, not in the player's
    // record.
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 1);
    set16(Sel::kCountdown, kChoiceCountdown);
}

void moveSpeedChoice() {
    if (!countDownTo0(Sel::kCountdown)) {
        const u16 presses = newPresses(0x770C);
        if ((presses & kAttackButtons) == 0) {
            // Stops at the ends rather than wrapping, unlike the level choice.
            if ((presses & 8) != 0 && byteAt(WorkRamGlobals::kScreenArrivalBits) > 0)
                setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) - 1);
            else if ((presses & 4) != 0 && byteAt(WorkRamGlobals::kScreenArrivalBits) < 1)
                setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) + 1);
            return;
        }
    }
    advanceStep();
    // Choice and setting together index the speed table. With a setting of 3, choice 1 reads entry
    // 4, a speed index of 6, and choice 0 reads entry 3, an index of 0.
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

void finishSelection() {
    const u8 bit = static_cast<u8>(1u << sideOf());
    // This runs again on later frames while the other side is still choosing, so the work below
    // must happen once per side.
    if ((byteAt(WorkRamGlobals::kLowerState2) & bit) != 0)
        return;
    setByteAt(WorkRamGlobals::kLowerState2, byteAt(WorkRamGlobals::kLowerState2) | bit);
    // A side that reached the end without being counted as human is added now, and the stage
    // number is set to twice its character slot.
    if ((byteAt(WorkRamGlobals::kHumanSides) & bit) == 0) {
        setByteAt(WorkRamGlobals::kHumanSides, byteAt(WorkRamGlobals::kHumanSides) | bit);
        setWordAt(WorkRamGlobals::kStageNumber, f8(PlayerField::kCharacterSlot) * 2u);
    }
}

constexpr Routine kCharacterSteps[] = {&placeSelectCursor, &moveSelectCursor, &holdCharacterChoice};
constexpr Routine kLevelSteps[] = {&startLevelChoice, &moveLevelChoice, &holdLevelChoice};
constexpr Routine kSpeedSteps[] = {&startSpeedChoice, &moveSpeedChoice, &holdSpeedChoice};
// The finished phase does not move its step, and each row leads to the same routine, so whichever
// step is current works.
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
    for (s32 w : {0x0A, 0x0E, 0x10, 0x14})
        setWordAt(w, 0);
    clearBytesAt({WorkRamGlobals::kLowerState2, WorkRamGlobals::kSelectEnded,
                  WorkRamGlobals::kLowerCountdown2, WorkRamGlobals::kScreenPhase});
    // The starting value for the speed choice; startSpeedChoice sets it again when that choice
    // opens.
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 0);
    setByteAt(WorkRamGlobals::kEntryLock2, 0);
}

void resetSelectRecords() {
    for (u32 n = 0; n < 2; ++n) {
        // resetSelectRecord works on A6, which is left on the second record afterwards.
        gCpu.A6 = recordAt(n);
        resetSelectRecord();
    }
}

void startCharacterSelect() {
    setByteAt(WorkRamGlobals::kJoinDuringSelect, 1);
    hostRequestFlowState1();
    // With kHold set, the fading opening is bypassed: state 2 is the resume phase, and jumping
    // there directly starts it in this frame.
    if (byteAt(WorkRamGlobals::kHold) != 0) {
        setWordAt(WorkRamGlobals::kMatchState, 2);
        kSelectPhases.jump(2);
        return;
    }
    advanceWord(WorkRamGlobals::kRoundState);
    clearSelectState();
    setPaletteBases(0x4A000, true);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B00);
    music(8);
}

void setUpSelectScreen() {
    // The state moves on before clearVideoMemory, which sleeps and so spreads this step over more
    // than one frame.
    advanceWord(WorkRamGlobals::kRoundState);
    clearVideoMemory();
    fullObjectReset();
    // Puts both records at the first step of the character phase before the choosing phase reads
    // them.
    resetSelectRecords();
    setScreenScrollBlocks();
    writeSelectLayers();
    setWordAt(WorkRamGlobals::kPaletteSet, 2);
    // The set is loaded as stored because the next step fades it in; the resume path loads the
    // bright version and has no fade.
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
    // Adding 4 jumps from the opening (0) over the resume phase (2) to the choosing phase (4),
    // which starts at step 0 after the long clear below.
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
    setWordAt(WorkRamGlobals::kStateCountdown, 16);
    clearSelectState();
    setScreenScrollBlocks();
    // Empties the sprites before the layers are rewritten, so old objects are not drawn over the
    // new picture.
    flipAndWaitTwoFrames();
    clearLayerA();
    clearRowScrollTable();
    writeSelectLayers();
    setWordAt(WorkRamGlobals::kPaletteSet, 2);
    loadPaletteSetBright();
    loadThemePalettes();
    // The reset precedes createSelectObjects; the other way round it would act on the objects just
    // made.
    fullObjectReset();
    resetSelectRecords();
    setScreenPaletteBases();
    createSelectObjects();
    // Cleared only after createSelectObjects, which copies the hold byte into two of its objects.
    setByteAt(WorkRamGlobals::kHold, 0);
    music(8);
    runObjectsAttachedAndList();
}

void waitSelectResume() {
    // Counts the 16 set by the set-up step, then moves from the resume phase to the choosing phase
    // at step 0.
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
    // Nothing can be chosen until the panels report ready. The selections then run in this same
    // call, so no frame is lost.
    if (byteAt(WorkRamGlobals::kLowerCountdown2) != 3)
        return;
    advanceWord(WorkRamGlobals::kRoundState);
    requestSound11E();
    runPlayerSelections();
}

void runPlayerSelections() {
    for (u32 n = 0; n < 2; ++n) {
        // Each pass swaps the roles of the two records, which lets the selection code treat both
        // sides alike.
        gCpu.A6 = recordAt(n);
        gCpu.A4 = recordAt(n ^ 1);
        runPlayerSelection();
    }
    // Waits until the finished bits equal the sides taking part. With human sides 1 and starting
    // sides 2, both bits (3) are needed; a lone player on side 0 needs just 1.
    if (byteAt(WorkRamGlobals::kLowerState2) !=
        (byteAt(WorkRamGlobals::kHumanSides) | byteAt(WorkRamGlobals::kSidesAtStart)))
        return;
    advanceWord(WorkRamGlobals::kMatchState);
    setWordAt(WorkRamGlobals::kRoundState, 0);
    // Sets both entry locks and the ended flag together with the move to the closing phase.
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
    // Counts from this same frame: 31 calls keep the objects running, and the 32nd closes the
    // screen.
    closeCharacterSelect();
}

void closeCharacterSelect() {
    setWordAt(WorkRamGlobals::kRoundCountdown, wordAt(WorkRamGlobals::kRoundCountdown) - 1);
    if (wordAt(WorkRamGlobals::kRoundCountdown) != 0) {
        runObjectsAttachedAndList();
        return;
    }
    advanceWord(WorkRamGlobals::kSubMode);
    // The route skip input is read outside team mode only, and for the sides in kSidesAtStart, so
    // it has to come before that byte is cleared further down.
    if (byteAt(WorkRamGlobals::kTeamMode) == 0) {
        for (u32 n = 0; n < 2; ++n) {
            if ((byteAt(WorkRamGlobals::kSidesAtStart) & (1u << n)) == 0)
                continue;
            gCpu.A0 = recordAt(n);
            checkRouteSkipInput();
        }
    }
    setWordAt(WorkRamGlobals::kMatchState, 0);
    clearLongsAt(WorkRamGlobals::kRoundState, 0x18);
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
    // Runs after the step, so the objects see choices made in this frame. It also runs on the
    // frame that moves to the closing phase.
    runObjectsAttachedAndList();
}
void runSelectClosing() {
    kClosingStates.jump(wordAt(WorkRamGlobals::kRoundState));
}

// Row order fixes the kMatchState values used above: 0 opening, 2 resume, 4 choosing, 6 closing.
constexpr Routine kSelectPhaseRows[] = {&runSelectOpening, &runSelectResume, &runSelectChoosing,
                                        &runSelectClosing};

// Story screen -----------------------------------------------------------------------------------

BoardAddress storyRecord() {
    // With two human sides this picks record 0.
    return (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0 ? recordAt(0) : recordAt(1);
}

void endStoryScreen() {
    // Leads from the story row to the versus row of the pre-match table. The lower words are
    // zeroed so that the versus screen begins with its set-up.
    advanceWord(WorkRamGlobals::kRoundState);
    setWordAt(WorkRamGlobals::kLowerState1, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
}

// The theme palettes of the 11-palette table from `first` on into palette `to`.
void copyThemePalettes(u32 table, u32 perTheme, u32 first, u32 count, u32 to) {
    // A theme number beyond the table uses the last theme instead of reading past the block.
    const u32 theme = std::min<u32>(wordAt(WorkRamGlobals::kTheme), kThemeCount - 1);
    // Theme 2 of the 11-palette table from palette 7 is palette 11 * 2 + 7 = 29, byte offset 928.
    gCpu.A0 = screenData(table + 32 * (perTheme * theme + first));
    gCpu.A1 = boardAddress(paletteOffset(to));
    // The register takes the count less one, so a count of 0 must not be passed.
    gCpu.D7 = count - 1;
    copyPalettesBright();
}

void setUpStoryScreen() {
    if (byteAt(WorkRamGlobals::kTeamMode) != 0 || byteAt(WorkRamGlobals::kSeriesMode) != 0 ||
        byteAt(WorkRamGlobals::kVersus) != 0)
        return endStoryScreen();
    const BoardAddress h = storyRecord();
    // Bit 0 means the story was already shown for this character. confirmCharacter clears the byte
    // when the character changes, and the 127 written by checkRouteSkipInput includes this bit, so
    // the route skip passes the story too.
    if ((read8(h + PlayerField::kStory) & 1) != 0)
        return endStoryScreen();
    write8(h + PlayerField::kStory, read8(h + PlayerField::kStory) | 1);
    startNextScreenPart();
    gCpu.D0 = 0x8880000;
    requestMusicFadeOut();
    fullObjectReset();
    setScreenScrollBlocks();
    clearLayerA();
    clearRowScrollTable();
    showMatchScreenLayers();
}

void startStoryObjects() {
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 23);
    const BoardAddress h = storyRecord();
    // The objects are decoration: with fewer than seven free the screen goes on without them.
    if (freeEffects() >= 7) {
        struct Made {
            u8 type, subtype;
        };
        static constexpr Made kMade[] = {{0x12, 2},    {0x12, 0x0E}, {0x12, 0x10}, {0x12, 0x0A},
                                         {0x12, 0x0A}, {0x0E, 4},    {0x23, 0x10}};
        for (u32 i = 0; i < 7; ++i) {
            if (!takeScreenEffect(kMade[i].type, kMade[i].subtype))
                break;
            const BoardAddress o = gCpu.A4;
            // Objects 3 and 4 share a type and subtype, and these words are what sets them apart,
            // with opposite signs at 0x46.
            if (i == 3) {
                write16(o + 0x16, 272);
                write16(o + 0x46, static_cast<u16>(-3));
                write16(o + 0x48, 240);
            } else if (i == 4) {
                write16(o + 0x16, 0);
                write16(o + 0x46, 3);
                write16(o + 0x48, 32);
            } else if (i == 5) {
                write16(o + 0x38, wordFromAddress(h));
                nextRandom();
                write8(o + 0x0A, lowByte(gCpu.D0) & 3);
            } else if (i == 6) {
                write16(o + 0x36, wordFromAddress(h));
            }
        }
    }
    // Palettes 7 to 10 of the theme go to 27 to 30. The match loader filled 20 to 29, so this adds
    // the eleventh one.
    copyThemePalettes(kThemePalettes11Offset, 11, 7, 4, 27);
}

bool stepCountdownBelow0() {
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    // The signed test makes a start value of n last n + 1 calls, so the 23 set above waits 24
    // calls.
    return static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) < 0;
}
bool newPressOfHuman() {
    newPressHuman();
    return gCpu.D0 != 0;
}

void waitStoryStart() {
    if (!stepCountdownBelow0())
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    music(24);
    setByteAt(WorkRamGlobals::kStoryLineOffset, 0);
    setByteAt(WorkRamGlobals::kStoryLineByte, 127);
    // The slot is copied once here, and showStoryLine uses the copy for each line.
    setByteAt(WorkRamGlobals::kStoryNumber, read8(storyRecord() + PlayerField::kCharacterSlot));
}

void showStoryLine() {
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 224);
    const BoardAddress lists = screenData(kStoryListTableOffset);
    // The table holds offsets from its own start. Slot 5 reads 74 there, and the list at that
    // place holds 6 and then the closing 0.
    const BoardAddress list = lists + read16(lists + 2 * (byteAt(WorkRamGlobals::kStoryNumber) & 31));
    const u8 line = read8(list + byteAt(WorkRamGlobals::kStoryLineOffset));
    setByteAt(WorkRamGlobals::kStoryLineByte, line);
    // A 0 ends the list and with it the screen; endStoryScreen overrides the step advanced above.
    if (line == 0)
        return endStoryScreen();
    const u32 language = std::min<u32>(byteAt(WorkRamGlobals::kNarrowText), kStoryLanguageCount - 1);
    const BoardAddress texts = read32(screenData(kStoryTextLanguagesOffset) + 4 * language);
    const u32 entry = ((line & 0x7F) - 1u) & 31;
    const BoardAddress text = texts + read16(texts + 2 * entry);
    // Points at the next line before the window is requested, so the list advances even if no
    // large object is free.
    setByteAt(WorkRamGlobals::kStoryLineOffset, byteAt(WorkRamGlobals::kStoryLineOffset) + 1);
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress window = gCpu.A4;
    write8(window + ObjectHeader::kActive, 1);
    write8(window + 0x02, 1);
    write32(window + 0x36, text);
    write8(window + 0x3B, 0);
    write8(window + 0x3A, byteAt(WorkRamGlobals::kNarrowText) != 0 ? 1 : 3);
    write16(window + 0x12, 57);
    write16(window + 0x16, 56);
}

// The line's tests: a start press ends the screen; true when a press or the countdown moves on.
bool storyLineMovesOn(bool& ended) {
    ended = false;
    // While a challenger interrupts, neither the countdown nor the buttons act, and the line stays
    // up.
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return false;
    newStartPressHuman();
    if (gCpu.D0 != 0) {
        endStoryScreen();
        ended = true;
        return false;
    }
    const bool pressed = newPressOfHuman();
    // The countdown is stepped first, because a press on the left of the || would keep it from
    // counting in that frame.
    return stepCountdownBelow0() || pressed;
}

void holdStoryLine() {
    bool ended = false;
    if (!storyLineMovesOn(ended))
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kMessageFlag, 1);
}

void closeStoryLine() {
    bool ended = false;
    // After a timeout the count is already below 0, so this passes on the next call. After a press
    // it waits for the rest of the count or for a second press.
    if (!storyLineMovesOn(ended))
        return;
    // Step 4 is showStoryLine, which makes the steps a loop until the list's 0.
    setWordAt(WorkRamGlobals::kLowerState2, 4);
    setByteAt(WorkRamGlobals::kMessageFlag, 2);
}

constexpr Routine kStoryStepRows[] = {&startStoryObjects, &waitStoryStart, &showStoryLine, &holdStoryLine,
                                      &closeStoryLine};
constexpr RoutineTable kStorySteps{kStoryStepRows};

void runStorySteps() {
    // The objects below still run in the frame in which the step ends the screen.
    kStorySteps.jump(wordAt(WorkRamGlobals::kLowerState2));
    runEffectObjects();
    runLargeObjects();
    runAttachedObjects();
    buildObjectDisplayList();
}

constexpr Routine kStoryRows[] = {&setUpStoryScreen, &runStorySteps};
constexpr RoutineTable kStoryParts{kStoryRows};

// Versus screen ----------------------------------------------------------------------------------

constexpr u32 kBlockY = 0x14;      // long, 16.16
// The high half of the y long: its fraction is the word at 0x14 and the whole part follows at
// 0x16.
constexpr u32 kBlockYWhole = 0x16; // word
constexpr u32 kBlockYSpeed = 0x44;
constexpr u32 kBlockYAcceleration = 0x4C;

void stopVersusSlide() {
    // The length of the hold that follows, whether the slide ended by itself or was cut short. The
    // acceleration is left alone, since slideVersusBack needs it.
    setWordAt(WorkRamGlobals::kLowerCountdown2, 192);
    setLongAt(WorkRamGlobals::kFrameBlock4 + kBlockY, 0);
    setLongAt(WorkRamGlobals::kFrameBlock4 + kBlockYSpeed, 0);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
}

bool versusPressJumps() {
    if (!newPressOfHuman())
        return false;
    // Step 14 is holdVersus, so a press skips the remaining beats and the slide but still shows
    // the finished screen.
    setWordAt(WorkRamGlobals::kLowerState2, 14);
    setByteAt(WorkRamGlobals::kScreenSkip, 0xFF);
    stopVersusSlide();
    return true;
}

void slideVersusBlock() {
    // The position takes the old speed before the speed changes, and the step counts below depend
    // on this order.
    setLongAt(WorkRamGlobals::kFrameBlock4 + kBlockY,
              longAt(WorkRamGlobals::kFrameBlock4 + kBlockY) +
                  longAt(WorkRamGlobals::kFrameBlock4 + kBlockYSpeed));
    setLongAt(WorkRamGlobals::kFrameBlock4 + kBlockYSpeed,
              longAt(WorkRamGlobals::kFrameBlock4 + kBlockYSpeed) +
                  longAt(WorkRamGlobals::kFrameBlock4 + kBlockYAcceleration));
}

void setUpVersusScreen() {
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0 || byteAt(WorkRamGlobals::kVersus) != 0 ||
        byteAt(WorkRamGlobals::kRouteSkip) != 0)
        return endVersusScreen();
    advanceWord(WorkRamGlobals::kLowerState1);
    setWordAt(WorkRamGlobals::kLowerState2, 0);
    clearBytesAt({WorkRamGlobals::kScreenSkip, WorkRamGlobals::kEntryLock, WorkRamGlobals::kEntryLock2});
    fullObjectReset();
    setScreenScrollBlocks();
    clearLayerA();
    clearRowScrollTable();
    // The alternate layer needs the same clearing, because runVersusSteps switches between the two
    // sets on each call.
    clearAlternateLayerA();
    writeVersusLayers();
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0) {
        writeSelectLayers();
        if (readSoundMemory(0xC012) == 0)
            requestRandomSound120();
    } else {
        flipAndWaitTwoFrames();
    }
    setLongAt(WorkRamGlobals::kVideoBases, boardAddress(0x20000));
    setScreenPaletteBases();
    setWordAt(WorkRamGlobals::kFrameBlock4 + kBlockY, 0); // the fraction of the y long
    // In 16.16 the speed is about -30.12 and the acceleration about 1.88. Over 16 calls they add
    // up to just past -256, with the speed then almost 0, so a block at 256 glides to a stop at
    // the top.
    setLongAt(WorkRamGlobals::kFrameBlock4 + kBlockYSpeed, 0xFFE1E1E2);
    setLongAt(WorkRamGlobals::kFrameBlock4 + kBlockYAcceleration, 0x0001E1E1);
    setFullBrightness();
    loadThemePalettesWide();
}

void startVersusObjects() {
    // Leaves the step unchanged, so the test is repeated on the next frame until the screen is
    // free and 14 effects are available.
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0 || freeEffects() < 14)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kScreenPhase, 0);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 0);
    const BoardAddress h = storyRecord();
    // The opponent is the other side's record. In team mode that record is the partner's instead,
    // and record 2 becomes the opponent.
    BoardAddress o = h == recordAt(0) ? recordAt(1) : recordAt(0);
    BoardAddress p = 0;
    const bool team = wordAt(WorkRamGlobals::kFightState) == 6;
    if (team) {
        p = o;
        o = recordAt(2);
    }
    struct Made {
        u8 subtype;
        BoardAddress follows;
        s32 variant; // -1: none
    };
    const Made made[] = {
        {6, h, -1}, {4, h, 0},  {4, h, 1},  {5, h, -1}, {4, h, 2},  {7, h, 0},  {7, p, 0},
        {7, h, 1},  {3, h, -1}, {1, h, -1}, {1, p, -1}, {0, 0, -1}, {2, 0, -1}, {2, 0, -1},
    };
    BoardAddress pair[2] = {};
    for (u32 i = 0; i < sizeof made / sizeof made[0]; ++i) {
        // Entries 6 and 10 are the partner's and have no record to follow outside team mode.
        if ((i == 6 || i == 10) && !team)
            continue;
        if (!takeScreenEffect(0x13, made[i].subtype))
            break;
        const BoardAddress object = gCpu.A4;
        if (made[i].follows != 0)
            write16(object + 0x38, wordFromAddress(made[i].follows));
        if (made[i].variant >= 0)
            write8(object + 0x0A, static_cast<u8>(made[i].variant));
        if (i == 0)
            write16(object + 0x36, wordFromAddress(o));
        if (i >= 12)
            pair[i - 12] = object;
    }
    if (pair[0] != 0 && pair[1] != 0) {
        // The two last objects are alike, so their addresses settle which gets 1 and which 0,
        // whatever order the pool gave them out in.
        write8(pair[0] + 0x0A, pair[0] < pair[1] ? 1 : 0);
        write8(pair[1] + 0x0A, pair[1] < pair[0] ? 1 : 0);
    }
}

void waitVersusBeat() {
    if (versusPressJumps())
        return;
    static constexpr u8 kBeats[5] = {3, 3, 15, 32, 64};
    // Steps 2 to 10 share this routine: step 6 is beat 2, which waits for the arrival byte to
    // reach 15.
    const u32 beat = (wordAt(WorkRamGlobals::kLowerState2) - 2u) / 2 % 5;
    if (byteAt(WorkRamGlobals::kScreenArrivalBits) < kBeats[beat])
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kScreenPhase, beat + 1);
    // The arrival byte starts again from 0, so a beat cannot be met by what the previous one
    // collected.
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
}

void slideVersusAway() {
    if (versusPressJumps())
        return;
    slideVersusBlock();
    // The test is signed because the last move can carry the block slightly below 0;
    // stopVersusSlide then sets it to exactly 0.
    if (static_cast<s16>(wordAt(WorkRamGlobals::kFrameBlock4 + kBlockYWhole)) > 0)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    stopVersusSlide();
}

void holdVersus() {
    const bool pressed = newPressOfHuman();
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    // The count lasts 192 calls. A press that jumped here does not also end the hold, as
    // newPressOfHuman needs a fresh one.
    if (!pressed && static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) > 0)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kScreenPhase, 0xFF);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
}

void slideVersusBack() {
    // Starts at rest and is driven by the acceleration alone: 17 calls reach just under 256 and
    // the 18th about 288, which is why the whole part is set back to 256 below.
    slideVersusBlock();
    if (static_cast<s16>(wordAt(WorkRamGlobals::kFrameBlock4 + kBlockYWhole)) < 256)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kFrameBlock4 + kBlockYWhole, 256);
    // Gives the top bit of the 0xFF that waitVersusEnd expects; the seven others have to be set as
    // well before the screen ends.
    setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) | 0x80);
    clearLayerA();
    clearAlternateLayerA();
}

void waitVersusEnd() {
    if (byteAt(WorkRamGlobals::kScreenArrivalBits) == 0xFF)
        endVersusScreen();
}

constexpr Routine kVersusStepRows[] = {
    &startVersusObjects, &waitVersusBeat,  &waitVersusBeat, &waitVersusBeat,  &waitVersusBeat,
    &waitVersusBeat,     &slideVersusAway, &holdVersus,     &slideVersusBack, &waitVersusEnd};
constexpr RoutineTable kVersusSteps{kVersusStepRows};

void runVersusSteps() {
    kVersusSteps.jump(wordAt(WorkRamGlobals::kLowerState2));
    // Alternates the video base between 0x20000 and 0x30000, so the two sets of layers are shown
    // in turn.
    setLongAt(WorkRamGlobals::kVideoBases, longAt(WorkRamGlobals::kVideoBases) ^ 0x10000);
    // Copied after the step, so the layer shows the position computed in this frame.
    setWordAt(WorkRamGlobals::kLayer1Y, wordAt(WorkRamGlobals::kFrameBlock4 + kBlockYWhole));
    runEffectObjects();
    raiseScreenCounterStandIn();
    buildObjectDisplayList();
}

constexpr Routine kVersusRows[] = {&setUpVersusScreen, &runVersusSteps};
constexpr RoutineTable kVersusParts{kVersusRows};

// Stage introduction -----------------------------------------------------------------------------

void setUpStageIntro() {
    startNextScreenPart();
    fullObjectReset();
    setScreenScrollBlocks();
    clearLayerA();
    clearRowScrollTable();
    clearAlternateLayerA();
    showMatchScreenLayers();
}

void createStageIntroObjects() {
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0 || freeEffects() < 10)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    // Drawn once, so the objects that take a variant share the same one of four.
    const u8 v = byteAt(WorkRamGlobals::kLoopFrameCounter) & 3;
    BoardAddress f1 = 0, f2 = 0, f3 = 0;
    const u16 arrangement = wordAt(WorkRamGlobals::kFightState);
    switch (arrangement) {
    case 2:
    case 4: {
        // Arrangement 2 puts side 0 first and 4 puts side 1 first.
        const u32 first = arrangement == 2 ? 0 : 1;
        f1 = recordAt(first);
        f2 = recordAt(first ^ 1);
        f3 = recordAt(2);
        // Outside arrangement 6 the third record is not shown, so this swap replaces the other
        // side's record with record 2 as the second one.
        if ((read8(recordAt(first) + PlayerField::kStory) & 0x20) != 0)
            std::swap(f2, f3);
        break;
    }
    case 6:
        f1 = recordAt(0);
        f3 = recordAt(1);
        // The human side's record comes first, and the third place holds the other side's.
        if ((byteAt(WorkRamGlobals::kHumanSides) & 1) == 0)
            std::swap(f1, f3);
        f2 = recordAt(2);
        break;
    default:
        f1 = addressFromWord(wordAt(WorkRamGlobals::kPairRecordA));
        f2 = addressFromWord(wordAt(WorkRamGlobals::kPairRecordB));
        break;
    }
    const bool three = arrangement == 6;
    struct Made {
        u8 subtype;
        BoardAddress follows;
        bool variant;
        bool third; // made in arrangement 6 only
    };
    const Made made[] = {{3, f1, false, false}, {3, f2, false, false}, {3, f3, false, true},
                         {5, f1, false, false}, {5, f2, false, false}, {1, 0, false, false},
                         {2, f1, true, false},  {2, f2, true, false},  {2, f3, true, true},
                         {0, f1, true, false},  {0, f2, true, false},  {0, f3, true, true}};
    for (const Made& m : made) {
        // The entries for the third record are left out when just two are introduced.
        if (m.third && !three)
            continue;
        // A failed take leaves A4 on the object before: stop rather than write into it again.
        if (!takeScreenEffect(0x0E, m.subtype))
            break;
        if (m.follows != 0)
            write16(gCpu.A4 + 0x38, wordFromAddress(m.follows));
        if (m.variant)
            write8(gCpu.A4 + 0x0A, v);
    }
}

void waitStageIntro() {
    // A press skips ahead and sets kScreenSkip; otherwise the step waits for the arrival byte to
    // be exactly 127.
    if (newPressOfHuman())
        setByteAt(WorkRamGlobals::kScreenSkip, 0xFF);
    else if (byteAt(WorkRamGlobals::kScreenArrivalBits) != 127)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 192);
}

void finishStageIntro() {
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return;
    const bool pressed = newPressOfHuman();
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    if (!pressed && static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) > 0)
        return;
    setWordAt(WorkRamGlobals::kLowerCountdown2, 0); // a refused start is tried again next frame
    gCpu.D0 = 0;
    startBackdropSequence();
    // The state changes below happen only once the backdrop sequence has started; until then this
    // step is repeated.
    if (gCpu.flagResult == 0)
        return;
    advanceWord(WorkRamGlobals::kRoundState);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    // The following screens test this byte: their set-up writes the select layers while it is set,
    // and their first step waits for it to clear.
    setByteAt(WorkRamGlobals::kScreenBusy, 0xFF);
    setWordAt(WorkRamGlobals::kLowerState1, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
    if (byteAt(WorkRamGlobals::kStoryStart) != 0) {
        gCpu.D0 = 0x8880000;
        requestMusicFadeOut();
    }
}

constexpr Routine kStageIntroStepRows[] = {&createStageIntroObjects, &waitStageIntro, &finishStageIntro};
constexpr RoutineTable kStageIntroSteps{kStageIntroStepRows};

void runStageIntroSteps() {
    kStageIntroSteps.jump(wordAt(WorkRamGlobals::kLowerState2));
    runEffectObjects();
    raiseScreenCounterStandIn();
    runAttachedObjects();
    buildObjectDisplayList();
}

constexpr Routine kStageIntroRows[] = {&setUpStageIntro, &runStageIntroSteps};
constexpr RoutineTable kStageIntroParts{kStageIntroRows};

// kRoundState 0 is the story and 2 the versus screen. The stage introduction has its own entry
// point, runStageIntroScreen.
constexpr Routine kPreMatchRows[] = {&runStoryScreen, &runVersusScreen};
constexpr RoutineTable kPreMatchScreens{kPreMatchRows};

} // namespace

const RoutineTable kSelectPhases{kSelectPhaseRows};
const RoutineTable kPlayerSelectPhases{kPlayerPhaseRows};

void runCharacterSelect() {
    kSelectPhases.jump(wordAt(WorkRamGlobals::kMatchState));
}

void runPlayerSelection() {
    // A side that takes no part is left out here, and runPlayerSelections does not wait for its
    // bit either.
    const u8 sides = byteAt(WorkRamGlobals::kHumanSides) | byteAt(WorkRamGlobals::kSidesAtStart);
    if ((sides & (1u << sideOf())) == 0)
        return;
    kPlayerSelectPhases.jump(f8(Sel::kPhase));
}

void resetSelectRecord() {
    // The long covers the phase and step bytes and the two bytes after them.
    write32(gCpu.A6 + 0x04, 0);
    for (u32 field : {Sel::kRandomCell, Sel::kCentreFrames, Sel::kHiddenArmed, Sel::kHiddenChoice})
        set8(field, 0);
    // Character and level stay settled from an earlier visit, while the speed bit is worked out
    // afresh: a setting below 3 marks it as settled, so the speed phase is passed over.
    u8 settled = f8(PlayerField::kMatchEnd) & 3;
    if (byteAt(WorkRamGlobals::kGameSpeedSetting) < 3)
        settled |= 4;
    set8(PlayerField::kMatchEnd, settled);
    set8(Sel::kDone, settled);
    // The start table gives slot 19 the cell of 17, so the slot is changed to match the cell the
    // cursor will stand on.
    if (f8(PlayerField::kCharacterSlot) == 19)
        set8(PlayerField::kCharacterSlot, 17);
}

void pickRandomCharacter() {
    if (f8(Sel::kRandomMemory) != 0) {
        gCpu.D0 = f8(PlayerField::kCharacterSlot);
        return;
    }
    nextRandom();
    // The mask covers the table's 64 entries, which are not evenly shared: slot 26 fills four of
    // them and slot 0 two. The result is returned in D0.
    gCpu.D0 = read8(screenData(kRandomCharacterTableOffset) + (gCpu.D0 & 0x3F));
}

void checkRouteSkipInput() {
    // The input must match exactly, with no further button held. It then marks the story as shown
    // and sets kRouteSkip, which passes over the versus screen.
    if (read8(gCpu.A0 + PlayerField::kSeriesRequest) != 0 ||
        read16(gCpu.A0 + PlayerField::kRawInput) != 0xA500)
        return;
    write32(gCpu.A0 + PlayerField::kBeaten, 0xFFFFFFFF);
    write8(gCpu.A0 + PlayerField::kStory, 127);
    setByteAt(WorkRamGlobals::kRouteSkip, 1);
}

bool takeScreenEffect(u8 type, u8 subtype) {
    // On success A4 is the new object, so a caller that needs the old A4 must save it. On failure
    // the old value is put back.
    const BoardAddress before = gCpu.A4;
    takeEffectObject();
    if (gCpu.flagResult == 0) {
        gCpu.A4 = before;
        return false;
    }
    write8(gCpu.A4 + ObjectHeader::kActive, read8(gCpu.A4 + ObjectHeader::kActive) + 1);
    write8(gCpu.A4 + 0x02, type);
    write8(gCpu.A4 + 0x03, subtype);
    return true;
}

void createSelectObjects() {
    // Checked up front for the whole set, so the screen does not begin with some of its objects
    // missing.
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
        if (m.record >= 0)
            write16(gCpu.A4 + 0x38, wordFromAddress(recordAt(static_cast<u32>(m.record))));
        // A variant of 0 or more is written as it is, -1 copies the hold byte, and -2 leaves the
        // field as the pool supplied it.
        if (m.variant >= 0)
            write8(gCpu.A4 + 0x0A, static_cast<u8>(m.variant));
        else if (m.variant == -1)
            write8(gCpu.A4 + 0x0A, byteAt(WorkRamGlobals::kHold));
    }
    raiseSelectPanelsStandIn();
}

void runPreMatchScreens() {
    kPreMatchScreens.jump(wordAt(WorkRamGlobals::kRoundState));
}
void runStoryScreen() {
    kStoryParts.jump(wordAt(WorkRamGlobals::kLowerState1));
}
void runVersusScreen() {
    kVersusParts.jump(wordAt(WorkRamGlobals::kLowerState1));
}
void runStageIntroScreen() {
    kStageIntroParts.jump(wordAt(WorkRamGlobals::kLowerState1));
}

void endVersusScreen() {
    // Also called by setUpVersusScreen when the screen is skipped, so both routes leave the same
    // state behind.
    advanceWord(WorkRamGlobals::kMatchState);
    setWordAt(WorkRamGlobals::kStateCountdown, 0);
    clearLongsAt(WorkRamGlobals::kRoundState, 0x18);
    fullObjectReset();
}

void writeSelectLayers() {
    const auto write = [](void (*writer)(), u8 map, u32 offset) {
        // The writers take the map number in D0 and the target in A1, and both are set again for
        // each call.
        gCpu.D0 = map;
        gCpu.A1 = boardAddress(offset);
        writer();
    };
    // The targets are one square apart: 16 x 16 cells of 4 bytes make 0x400 for the first layer,
    // and 8 x 8 cells make 0x100 for the second.
    write(&writeTileScreenText, 134, 0x24000);
    write(&writeTileScreenText, 135, 0x24400);
    write(&writeTileScreenSmall, 129, 0x28000);
    write(&writeTileScreenSmall, 130, 0x28100);
}

void writeVersusLayers() {
    for (u32 offset : {0x22000u, 0x23000u, 0x32000u, 0x33000u}) {
        // Map 80 goes to the normal set and 81 to the alternate set that runVersusSteps switches
        // to.
        gCpu.D0 = offset < 0x30000 ? 80 : 81;
        gCpu.A1 = boardAddress(offset);
        writeBlockScreen();
    }
}

void loadThemePalettes() {
    copyThemePalettes(kThemePalettes11Offset, 11, 0, 11, 20);
    // The three loaders share palettes 64 and 96 but take different entries of each theme's three:
    // 1 here, 2 for the match screens and 0 for the wide version.
    copyThemePalettes(kThemePalettes3AOffset, 3, 1, 1, 64);
    copyThemePalettes(kThemePalettes3BOffset, 3, 1, 1, 96);
}

void loadThemePalettesForMatch() {
    // Stops at palette 29; startStoryObjects loads 30 itself.
    copyThemePalettes(kThemePalettes11Offset, 11, 0, 10, 20);
    copyThemePalettes(kThemePalettes3AOffset, 3, 2, 1, 64);
    copyThemePalettes(kThemePalettes3BOffset, 3, 2, 1, 96);
}

void loadThemePalettesWide() {
    // Uses the 8-palette table and fills 10 to 17, leaving the palettes from 20 on as they were.
    copyThemePalettes(kThemePalettes8Offset, 8, 0, 8, 10);
    copyThemePalettes(kThemePalettes1Offset, 1, 0, 1, 32);
    copyThemePalettes(kThemePalettes3AOffset, 3, 0, 1, 64);
    copyThemePalettes(kThemePalettes3BOffset, 3, 0, 1, 96);
}

void setScreenScrollBlocks() {
    static constexpr u16 kPlaces[3][2] = {{0, 256}, {64, 768}, {64, 1792}};
    for (u32 b = 0; b < 3; ++b) {
        const s32 block = 0x200 + 0x80 * static_cast<s32>(b);
        // The same place is stored twice: as 16.16 longs in the scroll block, where slides can add
        // fractions, and as whole words in the video values. Both have to agree, or the layer
        // would jump when a block is next copied out.
        setLongAt(block + 0x10, static_cast<u32>(kPlaces[b][0]) << 16);
        setLongAt(block + 0x14, static_cast<u32>(kPlaces[b][1]) << 16);
        setWordAt(WorkRamGlobals::kVideoValues + 4 * static_cast<s32>(b), kPlaces[b][0]);
        setWordAt(WorkRamGlobals::kLayer1Y + 4 * static_cast<s32>(b), kPlaces[b][1]);
    }
}

} // namespace board

// Types 18 and 35, the parts of the match-end, story and pose screens, and the palettes those
// screens and the presentation between fights load: the winner's and the screen's.
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/scene_local.h"
#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/stage_data.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/services_data.h"

#include <algorithm>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace win_screen_parts {
namespace {

using D = WinScreenData;

// One set is eight palettes, the amount loadWinnerPalettes copies, so a set number times this
// gives the set's offset in the block.
constexpr u32 kWinnerPaletteSetBytes = 8 * kPaletteBytes;
constexpr u32 kScreenPaletteRow = 27;

using S = ScreenPartField;

constexpr u8 kScreenPartType = 18;

s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
bool screenCleared() {
    return byteAt(WorkRamGlobals::kScreenBusy) != 0;
}
void startText(u32 number) {
    startEffectAnimation(winScreenData(D::kWinScreenTextAnimations), number);
}
// The current frame's word, its bytes exchanged: the height the texts stack by.
s16 frameHeight() {
    const u16 word = self16(S::kFrameWord);
    return static_cast<s16>(static_cast<u16>(word << 8 | word >> 8));
}
// Sets the display fields the subtypes share. The heading and the bars pass 0x6000 as the second
// attribute, and the portrait replaces the first one afterwards with its owner's, so this has to
// run before such changes.
void partLook(u8 priority, u16 attribute2 = 0x2000) {
    setSelf8(S::kDisplayPriority, priority);
    setSelf8(S::kCoordinateFrame, 0);
    setSelf16(S::kPaletteMode, 0);
    setSelf8(S::kFacing, 0);
    setSelf16(S::kSpriteAttributeOr, static_cast<u16>(-0x2000));
    setSelf16(S::kSpriteAttributeOr2, attribute2);
}
// Moves the whole-number word of the position. kY is the upper half of the 16.16 value in kPosY,
// so a fraction left by a velocity survives.
void addY(s16 step) {
    setSelf16(S::kY, static_cast<u16>(selfS16(S::kY) + step));
}
// The slide time counts 15 down through 0: 16 frames by the x step.
bool sliding() {
    // The count is read as a signed byte: after the frame that finds 0 it holds 0xFF, and from
    // then on the slide is over and the caller goes on to its next motion.
    if (static_cast<s8>(self8(S::kSlideTime)) < 0)
        return false;
    setSelf8(S::kSlideTime, self8(S::kSlideTime) - 1u);
    setSelf16(S::kX, static_cast<u16>(selfS16(S::kX) + selfS16(S::kStepX)));
    return true;
}

// ---- Subtype 0: the winner's portrait glides in and stops exactly at 0xC0.
constexpr s16 kPortraitStop = 0xC0;
// Starts the portrait 600 pixels from its stop. The step begins at 50 and loses 2 before each
// move, so the moves are 48, 46 and so on down to 2, which add up to 600: -0x198 + 600 = 0xC0.
// Changing the start, the step or the change alone breaks that sum.
void portraitSetUp() {
    advanceRoutine();
    const BoardAddress owner = ownerOf(gCpu.A6);
    partLook(2);
    setSelf16(S::kSpriteAttributeOr, read16(owner + S::kSpriteAttributeOr));
    // For this subtype the byte holds the owner's alternate colour; the name subtype keeps a
    // character slot in the same byte.
    setSelf8(S::kShownCharacter, read8(owner + PlayerField::kAlternateColour));
    setSelf16(S::kX, static_cast<u16>(-0x198));
    setSelf16(S::kY, 0x88);
    setSelf16(S::kStepX, 50);
    setSelf16(S::kStepChange, static_cast<u16>(-2));
    const BoardAddress frame = portraitFrameOf(owner);
    // A nonzero upper byte in the frame word marks a mirrored portrait. It starts at -0x198 +
    // 0x4B0 = 792 and moves left with the signs reversed, covering the same 600 pixels.
    if ((read16(frame + AnimationFrame::kWord) & 0xFF00) != 0) { // a mirrored portrait
        setSelf16(S::kX, static_cast<u16>(selfS16(S::kX) + 0x4B0));
        setSelf16(S::kStepX, static_cast<u16>(-50));
        setSelf16(S::kStepChange, 2);
    }
    // startAnimation takes the frame in A0. A6 is put back afterwards so that the part remains the
    // current object.
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = frame;
    startAnimation();
    gCpu.A6 = object;
}
void portraitRun() {
    const s16 step = static_cast<s16>(selfS16(S::kStepX) + selfS16(S::kStepChange));
    if (selfS16(S::kStepX) != 0) {
        setSelf16(S::kStepX, static_cast<u16>(step));
        setSelf16(S::kX, static_cast<u16>(selfS16(S::kX) + step));
        // The exclusive or is negative while the offset from the stop and the step have opposite
        // signs, that is, while the portrait still approaches. Once it is there or past, X is
        // pinned and a step of 0 marks the end of the motion.
        if (static_cast<s16>((selfS16(S::kX) - kPortraitStop) ^ step) >= 0) {
            setSelf16(S::kX, kPortraitStop);
            setSelf16(S::kStepX, 0);
        }
    }
    displayEffect();
}

// ---- Subtype 2: the heading drops in, turning every frame.
void headingSetUp() {
    // The fall starts at Y -40 with 3.5 pixels a frame (0x38000 in 16.16).
    advanceRoutine();
    partLook(0, 0x6000);
    setSelf16(S::kX, 0xC0);
    setSelf32(S::kPosY, static_cast<u32>(-40 * 0x10000));
    setSelf32(S::kVelY, 0x38000);
    startEffectAnimation(winScreenData(D::kWinScreenAnimations), 1);
}
void headingRun() {
    // The facing bit flips before the motion test, so the heading goes on turning after it has
    // landed.
    setSelf8(S::kFacing, self8(S::kFacing) ^ 1u);
    if (self32(S::kVelY) != 0) {
        setSelf32(S::kPosY, self32(S::kPosY) + self32(S::kVelY));
        // The 26th step reaches 51, past 0x30 = 48, so the position is set back to exactly 48.
        // Clearing the velocity keeps this branch from running again.
        if (selfS16(S::kY) >= 0x30) {
            setSelf32(S::kPosY, 0x30u << 16);
            setSelf32(S::kVelY, 0);
        }
    }
    displayEffect();
}

// ---- Subtypes 4, 12 and 16: texts that scroll down, a picture of their animation at a time.
constexpr u16 kCountBlockHead[3] = {0x000C, 0x003E, 0x000A};
constexpr u32 kCountBlockFrame[7] = {0x011B0906, 0x711B08D0, 0x111B0950, 0x311B08D6,
                                     0x711B08D0, 0x111B0950, 0x311B08D6};
constexpr u32 kWinDigitCount = 16;

// The count block the display builder reads for a win count above 1.
void writeCountBlock(u32 count) {
    // The block is filled in strict sequence: three words, the layout address, seven longs and
    // four digit longs, 54 bytes in total. A changed table length would shift whatever follows it.
    BoardAddress block = workRamGlobal(WorkRamGlobals::kWinCountBlock);
    for (const u16 word : kCountBlockHead) {
        write16(block, word);
        block += 2;
    }
    write32(block, winScreenData(D::kWinCountLayout));
    block += 4;
    for (const u32 value : kCountBlockFrame) {
        write32(block, value);
        block += 4;
    }
    // Counts past the table's 15 show 15.
    const u8 v = read8(winScreenData(D::kWinDigitTable) + std::min(count, kWinDigitCount - 1));
    // One digit gives two neighbouring codes, 16 further on for each unit: 7 yields 0x1B0932 and
    // 0x1B0933. With two digits the tens are already in the upper four bits and so count in
    // sixteens: 0x12 yields 0x1B08D4 for the tens and 0x1B0964 for the units.
    u32 d1 = 0, d2 = 0;
    if ((v & 0xF0) == 0) {
        d2 = 0x1B08C3 + 16u * (v & 0x0F);
        d1 = d2 - 1;
    } else {
        d1 = 0x1B08C4 + (v & 0xF0u);
        d2 = 0x1B0962 + (v & 0x0Fu);
    }
    // The pair is written twice, filling the last four longs of the block.
    for (const u32 value : {d1, d2, d1, d2}) {
        write32(block, value);
        block += 4;
    }
}
// The text is started before Y is set, because frameHeight reads the word of the frame now
// showing. A frame 0x40 high starts at Y -0x40.
void scrollTextSetUp(u32 text, s16 x, s16 stepX, u8 slide) {
    advanceRoutine();
    partLook(0);
    startText(text);
    setSelf16(S::kX, static_cast<u16>(x));
    setSelf16(S::kY, static_cast<u16>(-frameHeight()));
    setSelf16(S::kStepX, static_cast<u16>(stepX));
    setSelf16(S::kStepY, 1);
    setSelf8(S::kSlideTime, slide);
}
// A count above 1 takes text 0x23 and needs the count block; 0 and 1 take text 0x22, and the block
// is left as it was.
void winCountSetUp() {
    const u8 count = read8(ownerOf(gCpu.A6) + PlayerField::kStreak);
    if (count > 1)
        writeCountBlock(count);
    scrollTextSetUp(count > 1 ? 0x23 : 0x22, 0x12, 0, 0);
}
// When Y reaches 0 the part goes back by the height of the frame it shows and then steps to the
// next picture. The height has to be read before the step. With height 0x40 and step 1 a picture
// lasts 64 frames.
void scrollDown() {
    addY(selfS16(S::kStepY));
    if (selfS16(S::kY) >= 0) {
        addY(static_cast<s16>(-frameHeight()));
        stepEffectAnimation();
    }
}
void scrollDownRun() {
    scrollDown();
    displayEffect();
}
void languageTextSetUp() {
    scrollTextSetUp(0x24u + byteAt(WorkRamGlobals::kAlternateLabels), 0x12, 0, 0);
}
// Slides from 0x180 to 0x160 in 16 frames of -2 while Y waits one height above 0; the downward
// scroll starts after that.
void rightTextSetUp() {
    scrollTextSetUp(0x24u + byteAt(WorkRamGlobals::kAlternateLabels), 0x180, -2, 15);
}
void slideThenScrollDownRun() {
    if (!sliding())
        scrollDown();
    displayEffect();
}

// ---- Subtypes 6 and 8: texts that scroll up for ever; 8 is the owner's name.
void scrollUpSetUp(u32 text, s16 x) {
    // Y starts one frame height down and its fraction at zero, so the text has to be started
    // first. The velocity is left to the caller.
    advanceRoutine();
    partLook(0);
    startText(text);
    setSelf16(S::kX, static_cast<u16>(x));
    setSelf32(S::kPosY, static_cast<u32>(frameHeight()) << 16);
}
// The low random bit chooses text 0x20 or 0x21, which rises 1.5 pixels a frame.
void risingTextSetUp() {
    scrollUpSetUp(0x20u + (randomByte() & 1u), 0x178);
    setSelf32(S::kVelY, static_cast<u32>(-0x18000));
}
// Slots 0x1E and 0x1F share text 0x1E unless bit 1 of the owner's side index is set. Other cases
// read the table, whose second 32 bytes serve a nonzero setting word. The mask keeps the slot
// within one half.
u32 nameText(BoardAddress owner) {
    const u32 slot = read8(owner + PlayerField::kCharacterSlot) & 31u;
    if (slot >= 0x1E && (read8(owner + PlayerField::kSideIndex) & 2) == 0)
        return 0x1E;
    const u32 half = wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 32 : 0;
    return read8(winScreenData(D::kNameAnimationTable) + half + slot);
}
void nameSetUp() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf8(S::kShownCharacter, read8(owner + PlayerField::kCharacterSlot));
    scrollUpSetUp(nameText(owner), 0x168);
    setSelf32(S::kVelY, static_cast<u32>(-0x10000));
}
// Adding one height, instead of setting Y, keeps the fraction: at 1.5 pixels a frame a text 64
// high goes from 1 to -0.5 and comes back at 63.5, so the speed stays even.
void scrollUp() {
    setSelf32(S::kPosY, self32(S::kPosY) + self32(S::kVelY));
    if (selfS16(S::kY) <= 0)
        addY(frameHeight());
}
void risingTextRun() {
    scrollUp();
    displayEffect();
}
// The text is started again just when the owner's character slot has changed. The position is not
// touched, so the new name carries on from the same height.
void nameRun() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    if (read8(owner + PlayerField::kCharacterSlot) != self8(S::kShownCharacter)) {
        setSelf8(S::kShownCharacter, read8(owner + PlayerField::kCharacterSlot));
        startText(nameText(owner));
    }
    risingTextRun();
}

// ---- Subtype 10: a bar closing in from the top or the bottom.
void barSetUp() {
    // Y, its step and its target are not set here: takeBars writes them into the object when it
    // takes the bar.
    advanceRoutine();
    partLook(0, 0x6000);
    setSelf16(S::kX, 0xC0);
    startEffectAnimation(winScreenData(D::kWinScreenAnimations), 0);
}
void barRun() {
    if (self16(S::kStepY) != 0) {
        addY(selfS16(S::kStepY));
        // The unsigned difference puts both directions in one test: it holds for Y from 0x20 to
        // 0xF0. The upper bar gets to 0x21 and the lower to 0xEF on their 11th step, and each is
        // then set to its own target.
        if (static_cast<u16>(self16(S::kY) - 0x20) <= 0xD0) {
            setSelf16(S::kY, self16(S::kTargetY));
            setSelf16(S::kStepY, 0);
        }
    }
    displayEffect();
}

// ---- Subtype 14: a text that slides in from the left, then scrolls up.
void leftTextSetUp() {
    // The text slides from X 0 to 0x20 in 16 frames. A frame 0x40 high waits at Y 48 meanwhile,
    // then rises to -16 and is put back to 48 with the next picture.
    advanceRoutine();
    partLook(0);
    startText(0x26u + byteAt(WorkRamGlobals::kAlternateLabels));
    setSelf16(S::kX, 0);
    setSelf16(S::kY, static_cast<u16>(-16 + frameHeight()));
    setSelf16(S::kStepX, 2);
    setSelf16(S::kStepY, static_cast<u16>(-1));
    setSelf8(S::kSlideTime, 15);
}
void leftTextRun() {
    if (!sliding()) {
        addY(selfS16(S::kStepY));
        if (selfS16(S::kY) <= -16) {
            addY(frameHeight());
            stepEffectAnimation();
        }
    }
    displayEffect();
}

// ---- Subtype 18: a plate flying in from the owner's side, held until the story line ends.
void plateSetUp() {
    advanceRoutine();
    const BoardAddress owner = ownerOf(gCpu.A6);
    partLook(2);
    setSelf8(S::kSlideTime, 15);
    // panelPositionSlot takes the player in A4 and leaves its answer in D0, so A4 is lent to it
    // and restored. An answer of 1 means the right side.
    const BoardAddress a4 = gCpu.A4;
    gCpu.A4 = owner;
    panelPositionSlot();
    gCpu.A4 = a4;
    const bool right = lowByte(gCpu.D0) == 1;
    // Sixteen slide frames of 24 pixels cover 384: 0x240 - 384 and -0xC0 + 384 both end at 0xC0,
    // the place plateRun holds.
    setSelf16(S::kX, static_cast<u16>(right ? 0x240 : -0xC0));
    setSelf16(S::kStepX, static_cast<u16>(right ? -24 : 24));
    const bool computer = read8(owner + PlayerField::kCpuControlled) != 0;
    setSelf16(S::kY, computer ? 0x40 : 0xC0);
    setSelf16(S::kStepY, static_cast<u16>(computer ? -8 : 8));
    startText(0x28);
}
void plateRun() {
    if (static_cast<s8>(self8(S::kSlideTime)) >= 0) {
        sliding();
        addY(selfS16(S::kStepY));
    } else {
        // While the story line word is nonzero the plate is held at X 0xC0. A zero word sets the
        // count to 11, which lets the same steps run for twelve more frames.
        setSelf16(S::kX, 0xC0);
        if (wordAt(WorkRamGlobals::kStoryLine) == 0)
            setSelf8(S::kSlideTime, 11);
    }
    displayEffect();
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char kPortraitPart[] = "effect type 18 subtype 0";
constexpr char kHeading[] = "effect type 18 subtype 2";
constexpr char kWinCount[] = "effect type 18 subtype 4";
constexpr char kRisingText[] = "effect type 18 subtype 6";
constexpr char kName[] = "effect type 18 subtype 8";
constexpr char kBar[] = "effect type 18 subtype 10";
constexpr char kLanguageText[] = "effect type 18 subtype 12";
constexpr char kLeftText[] = "effect type 18 subtype 14";
constexpr char kRightText[] = "effect type 18 subtype 16";
constexpr char kPlate[] = "effect type 18 subtype 18";
template <const char* name, Routine setUp, Routine run> void screenPart() {
    // The screen takes its parts away all at once.
    if (screenCleared())
        return releaseEffectObject();
    runEffectRows<name, setUp, run>();
}
// Rows stand in subtype order, the subtypes counting by two: subtype 16 is the ninth row. Subtypes
// 4 and 12 share a run routine and differ in their set-up.
constexpr Routine kEffect18Rows[] = {
    &screenPart<kPortraitPart, &portraitSetUp, &portraitRun>,
    &screenPart<kHeading, &headingSetUp, &headingRun>,
    &screenPart<kWinCount, &winCountSetUp, &scrollDownRun>,
    &screenPart<kRisingText, &risingTextSetUp, &risingTextRun>,
    &screenPart<kName, &nameSetUp, &nameRun>,
    &screenPart<kBar, &barSetUp, &barRun>,
    &screenPart<kLanguageText, &languageTextSetUp, &scrollDownRun>,
    &screenPart<kLeftText, &leftTextSetUp, &leftTextRun>,
    &screenPart<kRightText, &rightTextSetUp, &slideThenScrollDownRun>,
    &screenPart<kPlate, &plateSetUp, &plateRun>,
};
constexpr RoutineTable kEffect18Table{kEffect18Rows, "effect type 18 subtypes"};

// ---- The spawners.
BoardAddress takePart(u8 type, u8 subtype, BoardAddress owner = 0) {
    // Leaves the new object in A4 and returns it. No failure is tested for here, so the spawners
    // compare freeSlots with the number of parts beforehand. An owner of 0 leaves the owner word
    // unwritten.
    takeEffectObject();
    writeEffectHeader(gCpu.A4, type, subtype);
    if (owner != 0)
        write16(gCpu.A4 + S::kOwner, wordFromAddress(owner));
    return gCpu.A4;
}
void takeBars() {
    BoardAddress bar = takePart(kScreenPartType, 10);
    write16(bar + S::kY, 0x110);
    write16(bar + S::kStepY, static_cast<u16>(-3));
    write16(bar + S::kTargetY, 0xF0);
    bar = takePart(kScreenPartType, 10);
    write16(bar + S::kY, 0);
    write16(bar + S::kStepY, 3);
    write16(bar + S::kTargetY, 0x20);
}
u8 freeSlots() {
    return byteAt(WorkRamGlobals::kEffectPoolCount);
}

} // namespace
} // namespace win_screen_parts

namespace effects {

// The copy routines take the source in A0, the destination in A1 and the count in D7. A4 and A6
// are kept for the caller; A0, A1 and D7 are not.
void copyPaletteRows(BoardAddress from, u32 row, u32 count, bool keepBrightness) {
    const BoardAddress a4 = gCpu.A4, a6 = gCpu.A6;
    gCpu.A0 = from;
    gCpu.A1 = boardAddress(kPaletteRamOffset + kPaletteBytes * row);
    // D7 is the count less one, so a count of 0 would wrap round; callers pass at least 1.
    gCpu.D7 = count - 1;
    if (keepBrightness)
        copyPalettesKeepBrightness();
    else
        copyPalettesFullBrightness();
    gCpu.A4 = a4;
    gCpu.A6 = a6;
}

// Levels are cut to -1..1 and pick offset words 6 to 8 of the table. A player at level 0 in slot 5
// gets set 7, and the frame 40 bytes into it.
BoardAddress portraitFrameOf(BoardAddress player) {
    const BoardAddress table = screenPiecesData(ScreenPiecesData::kPortraitFrames);
    const s32 level = std::clamp<s32>(static_cast<s8>(read8(player + PlayerField::kGaugeLevel)), -1, 1);
    const u32 set = static_cast<u32>(level + 7);
    return table + read16(table + 2 * set) + 8 * (read8(player + PlayerField::kCharacterSlot) & 31u);
}

} // namespace effects

// Expects the winner's record in A4. The level gives 0, 2 or 4 and the alternate colour adds 1:
// level 1 with the alternate colour is set 5, the last of six.
void loadWinnerPalettes() {
    using namespace win_screen_parts;
    const BoardAddress record = gCpu.A4;
    const u32 slot = read8(record + PlayerField::kCharacterSlot) & 31u;
    const s32 level = std::clamp<s32>(static_cast<s8>(read8(record + PlayerField::kGaugeLevel)), -1, 1);
    const u32 set = static_cast<u32>((level + 1) * 2) + (read8(record + PlayerField::kAlternateColour) & 1u);
    // The character's own palettes, or the neutral ones while its row gives none; over the neutral
    // set's first four, the fighter's colours the other screens' portraits load, so that the
    // winner's portrait shows the winner and not a grey ramp.
    const BoardAddress row = guestCharacterTables().paletteRow;
    const BoardAddress block = row != 0 ? characterTableEntry(row, slot) : 0;
    const BoardAddress source =
        (block != 0 ? block : winScreenData(WinScreenData::kWinnerPalettes)) + kWinnerPaletteSetBytes * set;
    copyPaletteRows(source, 0, 8);
    // This goes after the eight-palette copy, since it replaces the first four of those rows.
    if (block == 0) {
        const BoardAddress table = characterPaletteTable();
        copyPaletteRows(table + read16(table + 2 * slot) + kCharacterPaletteSetBytes * set, 0, 4);
    }
    loadScreenPalettes();
}

void loadScreenPalettes() {
    using namespace win_screen_parts;
    // The theme is capped at the last one, so a larger word cannot read past the five offsets.
    const u32 theme = std::min<u32>(wordAt(WorkRamGlobals::kTheme), kScreenThemeCount - 1);
    const BoardAddress palettes = winScreenData(WinScreenData::kScreenPalettes) +
                                  read16(winScreenData(WinScreenData::kScreenPaletteOffsets) + 2 * theme);
    copyPaletteRows(palettes, kScreenPaletteRow, 4);
}

} // namespace board

namespace board {

void runEffectType18() {
    win_screen_parts::kEffect18Table.jump(self8(EffectField::kObjectSubtype));
}

void spawnMatchEndParts() {
    using namespace win_screen_parts;
    BoardAddress winner = addressFromWord(wordAt(WorkRamGlobals::kWinner));
    // In fight state 6 a winner whose side index has bit 1 clear is replaced by one of the two
    // main player records, picked by the winner side byte.
    if (wordAt(WorkRamGlobals::kFightState) == 6 && (read8(winner + PlayerField::kSideIndex) & 2) == 0)
        winner = byteAt(WorkRamGlobals::kWinnerSide) != 0 ? workRamGlobal(kSecondPlayerRecord)
                                                          : workRamGlobal(WorkRamGlobals::kPlayerRecordBase);
    // With fewer than three free slots nothing is taken and the palettes are left alone too.
    if (freeSlots() < 3)
        return;
    const BoardAddress caller = gCpu.A6;
    takePart(kScreenPartType, 0, winner);
    takePart(kScreenPartType, 2);
    takePart(kScreenPartType, 8, winner);
    // The second group is four parts: the rising text, a win count or language text, and two bars.
    // It is taken whole or not at all.
    if (byteAt(WorkRamGlobals::kContinueState) == 0 && freeSlots() >= 4) {
        takePart(kScreenPartType, 6);
        if (byteAt(WorkRamGlobals::kVersus) == 0)
            takePart(kScreenPartType, 12);
        else
            takePart(kScreenPartType, 4, winner);
        takeBars();
    }
    // takePart has overwritten A4, and loadWinnerPalettes looks for the winner there.
    gCpu.A4 = winner;
    loadWinnerPalettes();
    gCpu.A6 = caller;
}

void spawnFlowScreenParts() {
    using namespace win_screen_parts;
    // Seven slots are used: three texts and pictures, two bars, the panel and the type 35 part.
    if (freeSlots() < 7)
        return;
    const BoardAddress caller = gCpu.A6;
    for (u8 subtype : {2, 14, 16})
        takePart(kScreenPartType, subtype);
    takeBars();
    // Bit 0 of the human sides selects the first player's record, otherwise the second's. The
    // panel and the type 35 part then show the same player.
    const BoardAddress shown = (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0
                                   ? workRamGlobal(WorkRamGlobals::kPlayerRecordBase)
                                   : workRamGlobal(kSecondPlayerRecord);
    const BoardAddress panel = takePart(14, 4);
    write16(panel + EffectField::kParent, wordFromAddress(shown));
    write8(panel + EffectField::kSpawnVariant, randomByte() & 3u);
    takePart(35, 16, shown);
    loadScreenPalettes();
    gCpu.A6 = caller;
}

} // namespace board

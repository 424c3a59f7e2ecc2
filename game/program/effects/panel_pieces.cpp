#include "game/program/base/address_space.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/stage_data.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_copies.h"

namespace board {

namespace panelpieces {

using namespace effects;

// The player panels of the pre-match screens (effect type 14): portraits, the centre piece, frames,
// plates and names that fly in to their places, each reporting its bit in screenArrivalBits (bits
// 0 and 1 the portraits by place, 2 the centre piece, 3 and 4 the frames, 5 and 6 the plates).
struct PanelField : ScreenSlideField {
    static constexpr u32 kLayout = 0x0A;    // byte: the layout choice
    static constexpr u32 kRecord = 0x38;    // word: the player record shown (16-bit address)
    static constexpr u32 kPlace = 0x3E;     // byte: its place on the screen (panelPositionSlot)
    static constexpr u32 kLayoutRow = 0x3F; // byte: its layout row (panelRowAndColumn's D1)
};
using P = PanelField;

u8 arrivalBits() {
    return byteAt(WorkRamGlobals::kScreenArrivalBits);
}
void arrive(u32 bit) {
    setByteAt(WorkRamGlobals::kScreenArrivalBits, arrivalBits() | static_cast<u8>(1u << (bit & 7)));
}
bool skipping() {
    return byteAt(WorkRamGlobals::kScreenSkip) != 0;
}
BoardAddress record() {
    return addressFromWord(self16(P::kRecord));
}
u8 character() {
    return read8(record() + PlayerField::kCharacterSlot) & 31;
}
// -1, 0 or 1.
s32 level() {
    return signExtendByte(read8(record() + PlayerField::kGaugeLevel));
}
u8 place() {
    return self8(P::kPlace);
}
void startPicture(u32 number) {
    if (number >= kPanelAnimationCount) {
        failProgramInvariant("a player panel's picture", number);
        number = 0;
    }
    startEffectAnimation(screenPiecesData(ScreenPiecesData::kPanelAnimations), number);
}
void setAt(s32 x, s32 y) {
    setSelf32(P::kPosX, static_cast<u32>(x) << 16);
    setSelf32(P::kPosY, static_cast<u32>(y) << 16);
}

// Neutral layout rows by layout row (start x, target x, speed, acceleration): each piece is home in
// 16 frames.
struct Row {
    s16 start, target, speed, acceleration;
};
constexpr Row kLayoutRows[6] = {{-96, 96, 5782, -361},  {480, 288, -5782, 361}, {-96, 40, 4096, -256},
                                {480, 344, -4096, 256}, {480, 344, -4096, 256}, {-96, 40, 4096, -256}};
constexpr s16 kPortraitY = 0x88;

// Place and rows of the piece's record, kept for its run.
void takePlace() {
    gCpu.A4 = record();
    const BoardAddress object = gCpu.A6;
    panelRowAndColumn();
    gCpu.A6 = object;
    setSelf8(P::kPlace, static_cast<u8>(gCpu.D3));
    setSelf8(P::kLayoutRow, static_cast<u8>(gCpu.D1));
}
const Row& layoutRow() {
    const u32 row = self8(P::kLayoutRow);
    if (row >= 6) {
        failProgramInvariant("a player panel's layout row", row);
        return kLayoutRows[0];
    }
    return kLayoutRows[row];
}
// The glide of the layout row on the axis panelMove takes; the other axis stays at its target.
void startLayoutGlide(s16 y) {
    const Row& r = layoutRow();
    const bool onY = ((self8(P::kLayoutRow) + self8(P::kLayout)) & 2) != 0;
    setSelf16(P::kTargetX, static_cast<u16>(r.target));
    setSelf16(P::kTargetY, static_cast<u16>(y));
    if (onY) {
        // Down from above the screen at the row's pace.
        const s16 from = static_cast<s16>(y - (r.target - r.start));
        setAt(r.target, from);
        setSelf16(P::kStartY, static_cast<u16>(from));
        setSelf16(P::kSpeedY, static_cast<u16>(r.speed < 0 ? -r.speed : r.speed));
        setSelf16(P::kAccelerationY, static_cast<u16>(r.acceleration < 0 ? r.acceleration : -r.acceleration));
    } else {
        setAt(r.start, y);
        setSelf16(P::kStartX, static_cast<u16>(r.start));
        setSelf16(P::kSpeedX, static_cast<u16>(r.speed));
        setSelf16(P::kAccelerationX, static_cast<u16>(r.acceleration));
    }
}
void onTarget() {
    placeOnTargetX();
    placeOnTargetY();
}
// One frame of the flight; true once home (then on its target).
bool fly() {
    if (!skipping()) {
        gCpu.D1 = self8(P::kLayoutRow);
        panelMove();
        if (gCpu.D0 == 0)
            return false;
    }
    onTarget();
    return true;
}

void pieceBasics() {
    setSelf8(P::kDisplayPriority, 0);
    setSelf8(P::kCoordinateFrame, 0);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, 0x2000);
    setSelf8(P::kFacing, 0);
}

// The four palettes of `slot` at the record's level and colour from palette `first` on: the
// character palette table's set, copied keeping the destination's brightness.
void loadPortraitPalettes(u32 slot, u32 first) {
    const BoardAddress table = characterPaletteTable();
    const s32 set = 2 * (level() + 1) + static_cast<s32>(read8(record() + PlayerField::kAlternateColour) & 1);
    gCpu.A0 = table + read16(table + 2 * (slot & 31)) +
              static_cast<u32>(static_cast<s32>(kCharacterPaletteSetBytes) * set);
    gCpu.A1 = boardAddress(kPaletteRamOffset) + 32 * (first & 0x7F);
    gCpu.D7 = 3;
    copyPalettesKeepBrightness();
}

// The portrait of `slot` at the record's level, its four palettes from palette `first` on, the
// palette number the piece draws with.
void showPortrait(u32 slot, u32 first) {
    const BoardAddress object = gCpu.A6;
    loadPortraitPalettes(slot, first);
    gCpu.A6 = object;
    s32 set = 2 * level() + byteAt(WorkRamGlobals::kSystemOption) + 0x1A;
    if (set < 0 || set >= static_cast<s32>(kPortraitSetCount)) {
        failProgramInvariant("the portrait set", static_cast<u32>(set));
        set = 0;
    }
    const BoardAddress table = screenPiecesData(ScreenPiecesData::kPortraitFrames);
    gCpu.A0 = table + read16(table + 2 * set) + 8 * slot;
    startAnimation();
    gCpu.A6 = object;
}

// The name plates over a portrait whose frame asks for them (attached type 33 subtype 5): one, or
// for the pair characters of a two-record side one a place either side.
constexpr u8 kAttachedPanelPart = 33;
constexpr u8 kNamePlate = 5;
constexpr u32 kPairCharacters = 0xC0000000; // slots 30 and 31
void attachNamePlate(s8 group, u32 link) {
    if (const BoardAddress plate = attachPart(kAttachedPanelPart, kNamePlate, link))
        write8(plate + AttachedField::kAnimation, static_cast<u8>(group));
}
void attachNamePlates() {
    if (self8(P::kFrameByte35) == 0)
        return;
    const u16 state = wordAt(WorkRamGlobals::kFightState);
    const bool pair = (kPairCharacters >> character() & 1) != 0 && (state == 2 || state == 4) &&
                      (read8(record() + PlayerField::kSideIndex) & 2) != 0;
    if (!pair)
        return attachNamePlate(0, P::kCompanion0);
    attachNamePlate(1, P::kCompanion0);
    attachNamePlate(-1, P::kCompanion0B);
}

// Subtypes 0 and 4: a portrait of the record's character in its own palettes.
void portraitSetUp() {
    takePlace();
    setSelf8(P::kPaletteMode, 0xFF);
    setSelf8(P::kPaletteNumber, static_cast<u8>(4 * place()));
    setSelf8(P::kFacing, place() ^ 1);
    startLayoutGlide(kPortraitY);
    showPortrait(character(), 4u * place());
    if (self8(P::kObjectSubtype) == 0)
        attachNamePlates();
}
void portraitRun() {
    if (self8(P::kSubState) == 0 && fly()) {
        arrive(place());
        setSelf8(P::kSubState, 2);
    }
}

// Subtype 1: the centre piece drops in once both portraits are home.
void centreSetUp() {
    setAt(0xC0, 0x180);
    setSelf16(P::kTargetY, 0x80);
    setSelf16(P::kSpeedY, static_cast<u16>(-0x1E1E));
    setSelf16(P::kAccelerationY, 0x1E1);
    startPicture(0x1D);
}
void centreRun() {
    switch (self8(P::kSubState)) {
    case 0:
        if (arrivalBits() == 3 || skipping())
            setSelf8(P::kSubState, 2);
        break;
    case 2:
        if (skipping() || (slideToTargetY(), gCpu.D0 != 0)) {
            placeOnTargetY();
            arrive(2);
            setSelf8(P::kSubState, 4);
        }
        break;
    default:
        break;
    }
}

// Subtype 2: a frame behind the portrait: a drop (layout choices 0 and 1) or the layout row's slide.
void frameSetUp() {
    takePlace();
    setSelf8(P::kPaletteMode, 0xFF);
    setSelf8(P::kPaletteNumber, place());
    setSelf8(P::kFacing, place() ^ 1);
    if ((self8(P::kLayout) & 2) == 0) {
        const s16 x = layoutRow().target;
        setAt(x, 0x160);
        setSelf16(P::kTargetX, static_cast<u16>(x));
        setSelf16(P::kTargetY, kPortraitY);
        setSelf16(P::kSpeedY, static_cast<u16>(-0x1969));
        setSelf16(P::kAccelerationY, 0x196);
        setSelf8(P::kLayoutRow, static_cast<u8>(self8(P::kLayoutRow) | 0x80)); // the drop
    } else {
        startLayoutGlide(kPortraitY);
    }
    startPicture(0);
}
void frameRun() {
    switch (self8(P::kSubState)) {
    case 0:
        if (arrivalBits() == 3 || skipping())
            setSelf8(P::kSubState, 2);
        break;
    case 2: {
        bool home = skipping();
        if (!home && (self8(P::kLayoutRow) & 0x80) != 0) {
            slideToTargetY();
            home = gCpu.D0 != 0;
        } else if (!home) {
            home = fly();
        }
        if (home) {
            onTarget();
            arrive(place() + 3u);
            setSelf8(P::kSubState, 4);
        }
        break;
    }
    default:
        break;
    }
}

// Subtype 3: the plate under the portrait: once five bits are in, its animation, then its bit and
// the edition's plate (and a second picture for the hidden characters).
constexpr u32 kHiddenCharacters = 0xD0200C00;
void plateSetUp() {
    takePlace();
    setAt(layoutRow().target, 0xC8);
    startPicture(1);
}
void plateRun() {
    switch (self8(P::kSubState)) {
    case 0:
        if (arrivalBits() == 0x1F || skipping()) {
            startPicture(1);
            setSelf8(P::kSubState, 2);
        }
        break;
    case 2:
        if (!skipping() && static_cast<s8>(self8(P::kAnimationEnded)) >= 0)
            break;
        arrive(place() + 5u);
        startPicture((wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 4u : 2u) +
                     ((kHiddenCharacters >> character() & 1) != 0 ? 1u : 0u));
        setSelf8(P::kSubState, 4);
        break;
    default:
        break;
    }
}

// Subtype 5: the character's name, none for a hidden character the computer plays.
void nameSetUp() {
    takePlace();
    setSelf8(P::kPaletteNumber, place());
    setSelf8(P::kPaletteMode, place() != 0 ? 0xFF : 0);
    const bool team = wordAt(WorkRamGlobals::kFightState) == 6;
    const Row& r = layoutRow();
    const s16 y = team ? 0x35 : 0x2D;
    setAt(r.start, y);
    setSelf16(P::kStartX, static_cast<u16>(r.start));
    setSelf16(P::kTargetX, static_cast<u16>(r.target));
    setSelf16(P::kTargetY, static_cast<u16>(y));
    setSelf16(P::kSpeedX, static_cast<u16>(r.speed));
    setSelf16(P::kAccelerationX, static_cast<u16>(r.acceleration));
    const BoardAddress rec = record();
    const u32 hidden = byteAt(WorkRamGlobals::kTeamMode) == 0 && byteAt(WorkRamGlobals::kSeriesMode) == 0
                           ? 0xC0200400u
                           : kHiddenCharacters;
    if (read8(rec + PlayerField::kCpuControlled) != 0 && read8(rec + PlayerField::kGaugeLockOption) == 0 &&
        read8(rec + PlayerField::kLargeKnockOut) == 0 && (hidden >> character() & 1) != 0) {
        setSelf8(P::kRoutine, 4); // no name
        return;
    }
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = character();
    gCpu.D1 = static_cast<u32>(level());
    gCpu.D2 = read8(rec + PlayerField::kAlternateColour) & 1;
    gCpu.D3 = place() + 0xCu;
    loadCharacterPalettes();
    gCpu.A6 = object;
    startPicture(static_cast<u32>(0x20 + 2 * (byteAt(WorkRamGlobals::kAlternateLabels) + 1) + level()));
}
void nameRun() {
    switch (self8(P::kSubState)) {
    case 0:
        if (arrivalBits() == 0x1F || skipping())
            setSelf8(P::kSubState, 2);
        break;
    case 2:
        if (skipping() || (slideToTargetX(), gCpu.D0 != 0)) {
            onTarget();
            setSelf8(P::kSubState, 4);
        }
        break;
    default:
        break;
    }
}

// Subtype 6: the portrait beside the story text, one a front record, made by the flow's story
// screen. It comes in from its side, then shows whoever speaks the story line A5+0x112 when the
// speaker is of its kind (bit 15 set: the computer), and leaves when the lines are over.
constexpr u32 kStoryFrames = 0x3A;   // byte: frames left of the way in or out
constexpr u32 kStoryLineSeen = 0x3C; // word: the line last seen
constexpr u8 kStoryInFrames = 16, kStoryOutFrames = 12;
constexpr s16 kStoryStepX = 24, kStoryStepY = 8;
constexpr u16 kComputerLine = 0x8000, kMappedLine = 0x4000;
// Neutral: the characters of the mapped lines are the characters themselves.
constexpr u8 kStoryCharacters[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
bool computerRecord() {
    return read8(record() + PlayerField::kCpuControlled) != 0;
}
bool onTheRight() {
    return (read8(record() + PlayerField::kSideIndex) & 1) != 0;
}
// The first of the portrait's four palettes, and the palette number it draws with.
u32 storyPalette() {
    return onTheRight() ? 0x0B : 7;
}
void storyPortraitSetUp() {
    setSelf8(P::kPaletteMode, 0xFF);
    setSelf8(P::kPaletteNumber, static_cast<u8>(storyPalette()));
    setSelf8(P::kFacing, onTheRight() ? 0 : 1);
    setAt(onTheRight() ? 0x2C0 : -0x140, computerRecord() ? 0x48 : 0xC8);
    setSelf8(kStoryFrames, kStoryInFrames);
    setSelf16(kStoryLineSeen, wordAt(WorkRamGlobals::kStoryLine));
    showPortrait(character(), storyPalette());
}
void storyPortraitShowLine(u16 line) {
    if (((line & kComputerLine) != 0) != computerRecord())
        return;
    u32 slot = line & 0xFF;
    if (slot >= 32) {
        failProgramInvariant("the character of a story line", line);
        return;
    }
    if ((line & kMappedLine) != 0)
        slot = kStoryCharacters[slot];
    showPortrait(slot, storyPalette());
}
bool storyCountDown() {
    setSelf8(kStoryFrames, self8(kStoryFrames) - 1);
    return self8(kStoryFrames) == 0;
}
void storyPortraitRun() {
    switch (self8(P::kSubState)) {
    case 0:
        setSelf16(P::kX, static_cast<u16>(self16(P::kX) + (onTheRight() ? -kStoryStepX : kStoryStepX)));
        if (storyCountDown())
            setSelf8(P::kSubState, 2);
        break;
    case 2: {
        const u16 line = wordAt(WorkRamGlobals::kStoryLine);
        if (line == 0) {
            setSelf8(kStoryFrames, kStoryOutFrames);
            setSelf8(P::kSubState, 4);
        } else if (line != self16(kStoryLineSeen)) {
            setSelf16(kStoryLineSeen, line);
            storyPortraitShowLine(line);
        }
        break;
    }
    default:
        setSelf16(P::kY, static_cast<u16>(self16(P::kY) + (computerRecord() ? -kStoryStepY : kStoryStepY)));
        if (storyCountDown())
            setSelf8(P::kRoutine, 4);
        break;
    }
}

template <Routine setUp> void panelStart() {
    setSelf8(P::kRoutine, 2);
    setSelf8(P::kSubState, 0);
    pieceBasics();
    setUp();
    if (self8(P::kRoutine) != 2)
        return;
    stepEffectAnimation();
    displayEffect();
}
template <Routine run> void panelRun() {
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0) {
        setSelf8(P::kRoutine, 4);
        return;
    }
    run();
    if (self8(P::kRoutine) != 2)
        return;
    stepEffectAnimation();
    displayEffect();
}
template <const char* name, Routine setUp, Routine run> void panelVariant() {
    runEffectRows<name, &panelStart<setUp>, &panelRun<run>>();
}

constexpr char kPortrait[] = "effect type 14 portrait";
constexpr char kCentre[] = "effect type 14 centre piece";
constexpr char kFrame[] = "effect type 14 frame";
constexpr char kPlate[] = "effect type 14 plate";
constexpr char kFlowPortrait[] = "effect type 14 flow screen portrait";
constexpr char kName[] = "effect type 14 name";
constexpr char kStoryPortrait[] = "effect type 14 story portrait";
constexpr Routine kPresentation14Rows[] = {
    &panelVariant<kPortrait, &portraitSetUp, &portraitRun>,
    &panelVariant<kCentre, &centreSetUp, &centreRun>,
    &panelVariant<kFrame, &frameSetUp, &frameRun>,
    &panelVariant<kPlate, &plateSetUp, &plateRun>,
    &panelVariant<kFlowPortrait, &portraitSetUp, &portraitRun>,
    &panelVariant<kName, &nameSetUp, &nameRun>,
    &panelVariant<kStoryPortrait, &storyPortraitSetUp, &storyPortraitRun>,
};
constexpr RoutineTable kPresentation14Table{kPresentation14Rows, "presentation14Table"};

} // namespace panelpieces

void runEffectType14() {
    panelpieces::kPresentation14Table.jump(2 * self8(panelpieces::P::kObjectSubtype));
}

void panelRowAndColumn() {
    panelPositionSlot();
    const u32 slot = gCpu.D0 & 0xFF;
    gCpu.D3 = slot;
    gCpu.D1 = slot;
    const u8 side = read8(gCpu.A4 + PlayerField::kSideIndex);
    if (wordAt(WorkRamGlobals::kFightState) == 6 && side < 2 && slot < 2)
        gCpu.D1 = (byteAt(WorkRamGlobals::kHumanSides) & 1) == 0 ? 5 - slot : slot + 2;
}

void panelMove() {
    if (((gCpu.D1 + self8(panelpieces::P::kLayout)) & 2) != 0)
        slideToTargetY();
    else
        slideToTargetX();
}

} // namespace board

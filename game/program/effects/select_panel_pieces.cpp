#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/screen_pieces.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace selectpanels {

using namespace effects;

// The character select's panel pieces (effect type 16). Subtype 0 is the frame of one half of the
// screen (+0x0A the half): it flies in whoever plays and reports its half in A5+0x16, which the
// screen waits for before it takes choices. The other subtypes belong to a record and to one of
// its choices (character, level, speed: bit 0, 1, 2 of the record's choices done and of its
// choices made): each waits until the choices before its own are done, flies in, follows the
// record while its choice lasts and flies out once the choice is made. The pieces of a side
// nobody plays do nothing.
struct SelectPanelField : ScreenSlideField {
    static constexpr u32 kIndex = 0x0A;       // byte: the half (subtype 0); the piece within its subtype
    static constexpr u32 kRecord = 0x38;      // word: the player record shown (16-bit address)
    static constexpr u32 kCycleStep = 0x3A;   // byte: the option palette's step, 0..3
    static constexpr u32 kCycleFrames = 0x3B; // byte: frames left of that step
    static constexpr u32 kShown = 0x3C;       // byte: the value shown (level, character)
    static constexpr u32 kRowSeen = 0x3D;     // byte: the speed row last seen
    static constexpr u32 kBannerSpeed = 0x40; // overlay: long, 16.16: the name banner's scroll (no glide)
};
using S = SelectPanelField;

// The select screen's use of a record: the choices done (kept from screen to screen) and the
// choices made on this screen.
constexpr u32 kChoicesDone = PlayerField::kMatchEnd;
constexpr u32 kChoicesMade = 0x3C;
constexpr u32 kLastChoice = 2;

// Sub-states of the run.
constexpr u8 kWaiting = 0, kFlyingIn = 2, kHolding = 4, kFlyingOut = 6, kParked = 8;

// What each piece is. Neutral pictures and places (the screens leave them to the data): every
// piece that flies is home 16 frames after it starts.
enum class Kind : u8 { halfFrame, plain, level, speedCursor, speedOptions, nameBanner };
struct Piece {
    s8 choice; // -1 for the halves' frames
    Kind kind;
    s16 y;
    u8 picture; // of kSelectPanelAnimations, + the side
};
// By subtype and, for subtypes 1 and 2, by +0x0A.
constexpr Piece kHalfFrame{-1, Kind::halfFrame, 0x70, 0};
constexpr Piece kPieces[kSelectPanelSubtypes][2] = {
    {kHalfFrame, kHalfFrame},
    {{0, Kind::plain, 0x30, 2}, {0, Kind::plain, 0xB0, 4}},
    {{1, Kind::level, 0x90, 6}, {1, Kind::plain, 0x90, 12}},
    {{2, Kind::speedCursor, 0x88, 14}, {2, Kind::speedCursor, 0x88, 14}},
    {{2, Kind::speedOptions, 0x90, 16}, {2, Kind::speedOptions, 0x90, 16}},
    {{0, Kind::nameBanner, 0x18, 0}, {0, Kind::nameBanner, 0x18, 0}},
    {{2, Kind::plain, 0xC8, 18}, {2, Kind::plain, 0xC8, 18}},
};
// The glide in by side (start x, target x, speed, acceleration): 192 pixels in 16 frames.
struct GlideRow {
    s16 start, target, speed, acceleration;
};
constexpr GlideRow kSideRows[2] = {{-96, 96, 5782, -361}, {480, 288, -5782, 361}};
// The level piece's y by level -1, 0, 1; the speed cursor's by row.
constexpr s16 kLevelY[3] = {0x80, 0x90, 0xA0};
constexpr s16 kSpeedRowY[2] = {0x88, 0x98};
constexpr u8 kCycleStepFrames = 6;

const Piece& piece() {
    return kPieces[self8(S::kObjectSubtype)][self8(S::kIndex) & 1];
}
BoardAddress record() {
    return addressFromWord(self16(S::kRecord));
}
u8 recordByte(u32 field) {
    return read8(record() + field);
}
bool ofAHalf() {
    return piece().kind == Kind::halfFrame;
}
u32 side() {
    return (ofAHalf() ? self8(S::kIndex) : recordByte(PlayerField::kSideIndex)) & 1;
}
bool sidePlays() {
    const u8 sides = byteAt(WorkRamGlobals::kHumanSides) | byteAt(WorkRamGlobals::kSidesAtStart);
    return (sides >> (recordByte(PlayerField::kSideIndex) & 7) & 1) != 0;
}
bool hasChoiceBit(u32 field) {
    return (recordByte(field) >> piece().choice & 1) != 0;
}
// The choices before this piece's own are done.
bool choiceOpen() {
    const u8 before = static_cast<u8>((1u << piece().choice) - 1);
    return (recordByte(kChoicesDone) & before) == before;
}
bool soundingPiece() {
    return self8(S::kIndex) == 0;
}
// 0, 1, 2 for the levels -1, 0, 1 (another value counts as level 0).
u32 levelIndex() {
    const s32 index = signExtendByte(recordByte(PlayerField::kGaugeLevel)) + 1;
    return index >= 0 && index < 3 ? static_cast<u32>(index) : 1;
}
// The speed choice's row: the select screen keeps it in A5+0x12.
u8 speedRow() {
    return byteAt(WorkRamGlobals::kScreenArrivalBits) & 1;
}
void reportArrival(u32 bit) {
    setByteAt(WorkRamGlobals::kLowerCountdown2,
              byteAt(WorkRamGlobals::kLowerCountdown2) | static_cast<u8>(1u << (bit & 7)));
}
void startPicture(u32 number) {
    if (number >= kSelectPanelAnimationCount) {
        failProgramInvariant("a select panel's picture", number);
        number = 0;
    }
    startEffectAnimation(screenPiecesData(ScreenPiecesData::kSelectPanelAnimations), number);
}
void startShownPicture() {
    const Piece& p = piece();
    if (p.kind == Kind::level)
        startPicture(p.picture + 2 * levelIndex() + side());
    else if (p.kind == Kind::nameBanner)
        startPicture(kSelectPanelNames + (recordByte(PlayerField::kCharacterSlot) & 31));
    else
        startPicture(p.picture + side());
}
// The sounds of the record's side.
void sound(void (*request)()) {
    const BoardAddress object = gCpu.A6;
    gCpu.A6 = record();
    request();
    gCpu.A6 = object;
}

// The parts of type 33 some pieces carry: the character piece the two columns of a two-part
// character's figure, each speed option a marker that plays while its row is chosen.
constexpr u8 kAttachedPanelPart = 33;
constexpr u32 kMarkerPicture = 14; // the cursor's picture, by side
void attachParts() {
    const Kind kind = piece().kind;
    if (kind == Kind::plain && piece().choice == 0 && self8(S::kIndex) == 0) {
        attachPart(kAttachedPanelPart, 0, S::kCompanion0);
        attachPart(kAttachedPanelPart, 1, S::kCompanion0B);
    } else if (kind == Kind::speedOptions) {
        if (const BoardAddress marker = attachPart(kAttachedPanelPart, 4, S::kCompanion1)) {
            const BoardAddress piece = gCpu.A6;
            const u32 picture = kMarkerPicture + side();
            gCpu.A6 = marker;
            startPicture(picture);
            gCpu.A6 = piece;
        }
    }
}

// Its picture in its side's palette, at the start of its glide.
void buildPicture() {
    const Piece& p = piece();
    setSelf8(S::kDisplayPriority, 2);
    setSelf8(S::kCoordinateFrame, 0);
    setSelf16(S::kSpriteAttributeOr, 0xE000);
    setSelf16(S::kSpriteAttributeOr2, p.kind == Kind::halfFrame ? 0x2000 : 0x6000);
    setSelf8(S::kPaletteNumber, static_cast<u8>(side()));
    setSelf8(S::kPaletteMode, side() != 0 ? 0xFF : 0);
    s16 y = p.y;
    if (p.kind == Kind::level) {
        setSelf8(S::kShown, recordByte(PlayerField::kGaugeLevel));
        y = kLevelY[levelIndex()];
    } else if (p.kind == Kind::speedCursor) {
        setSelf8(S::kRowSeen, speedRow());
        y = kSpeedRowY[speedRow()];
    } else if (p.kind == Kind::nameBanner) {
        setSelf8(S::kShown, recordByte(PlayerField::kCharacterSlot));
    } else if (p.kind == Kind::speedOptions) {
        setSelf8(S::kCycleStep, 0);
        setSelf8(S::kCycleFrames, 1);
    }
    setSelf32(S::kPosY, static_cast<u32>(y) << 16);
    if (p.kind == Kind::nameBanner) {
        // It does not glide: it scrolls along its strip from its first frame.
        setSelf32(S::kPosX, 0);
        setSelf32(S::kBannerSpeed, side() == 0 ? 0x8000u : static_cast<u32>(-0x8000));
    } else {
        const GlideRow& row = kSideRows[side()];
        setSelf32(S::kPosX, static_cast<u32>(row.start) << 16);
        setSelf16(S::kStartX, static_cast<u16>(row.start));
        setSelf16(S::kTargetX, static_cast<u16>(row.target));
        setSelf16(S::kSpeedX, static_cast<u16>(row.speed));
        setSelf16(S::kAccelerationX, static_cast<u16>(row.acceleration));
    }
    startShownPicture();
    attachParts();
}

// The banner repeats along its width: the frame word with its bytes exchanged.
void scrollBanner() {
    setSelf32(S::kPosX, self32(S::kPosX) + self32(S::kBannerSpeed));
    const u16 word = self16(S::kFrameWord);
    const s32 width = static_cast<u16>(word << 8 | word >> 8);
    if (width == 0)
        return;
    const s32 x = static_cast<s16>(self16(S::kX)) % width;
    setSelf16(S::kX, static_cast<u16>(x < 0 ? x + width : x));
}

// The option palette of the speed row, one of four steps every 6 frames.
void cyclePalette() {
    setSelf8(S::kCycleFrames, self8(S::kCycleFrames) - 1);
    if (self8(S::kCycleFrames) != 0)
        return;
    setSelf8(S::kCycleFrames, kCycleStepFrames);
    gCpu.D0 = speedRow();
    gCpu.D1 = self8(S::kCycleStep);
    gCpu.A4 = record();
    const BoardAddress object = gCpu.A6;
    copyPanelPalette();
    gCpu.A6 = object;
    setSelf8(S::kCycleStep, (self8(S::kCycleStep) + 1) & 3);
}

// While its choice lasts a piece shows what the record has chosen so far.
void follow() {
    switch (piece().kind) {
    case Kind::level:
        if (self8(S::kShown) != recordByte(PlayerField::kGaugeLevel)) {
            setSelf8(S::kShown, recordByte(PlayerField::kGaugeLevel));
            setSelf16(S::kY, static_cast<u16>(kLevelY[levelIndex()]));
            startShownPicture();
            if (soundingPiece())
                sound(&requestSoundC0BySide);
        }
        break;
    case Kind::speedCursor:
        if (self8(S::kRowSeen) != speedRow()) {
            setSelf8(S::kRowSeen, speedRow());
            setSelf16(S::kY, static_cast<u16>(kSpeedRowY[speedRow()]));
            if (soundingPiece())
                sound(&requestSoundC0BySide);
        }
        break;
    case Kind::speedOptions:
        cyclePalette();
        break;
    case Kind::nameBanner:
        if (self8(S::kShown) != recordByte(PlayerField::kCharacterSlot)) {
            setSelf8(S::kShown, recordByte(PlayerField::kCharacterSlot));
            startShownPicture();
        }
        break;
    default:
        break;
    }
}

// One frame of a glide; true once on its target (then placed there).
bool glide() {
    slideToTargetX();
    if (gCpu.D0 == 0)
        return false;
    placeOnTargetX();
    return true;
}

void show() {
    stepEffectAnimation();
    displayEffect();
}

// Subtype 0: in at once, then shown until the screen's objects are reset.
void runHalfFrame() {
    if (self8(S::kSubState) == kFlyingIn && glide()) {
        reportArrival(side());
        setSelf8(S::kSubState, kHolding);
    }
    show();
}

void runSidePiece() {
    if (!sidePlays())
        return;
    const Piece& p = piece();
    if (p.choice == kLastChoice && hasChoiceBit(kChoicesDone)) {
        advanceRoutine(); // every choice is done
        return;
    }
    switch (self8(S::kSubState)) {
    case kWaiting:
        if (hasChoiceBit(kChoicesDone)) {
            setSelf8(S::kSubState, kParked); // done on an earlier screen
            return;
        }
        if (!choiceOpen())
            return;
        buildPicture();
        setSelf8(S::kSubState, p.kind == Kind::nameBanner ? kHolding : kFlyingIn);
        break;
    case kFlyingIn:
        if (glide()) {
            if (p.choice == kLastChoice)
                reportArrival(side());
            setSelf8(S::kSubState, kHolding);
        }
        break;
    case kHolding:
        if (hasChoiceBit(kChoicesMade)) {
            if (soundingPiece())
                sound(&requestSoundC1BySide);
            if (p.kind == Kind::nameBanner) {
                setSelf8(S::kSubState, kParked);
                return;
            }
            setSelf16(S::kTargetX, self16(S::kStartX));
            setSelf16(S::kSpeedX, 0);
            setSelf8(S::kSubState, kFlyingOut);
        }
        break;
    case kFlyingOut:
        if (glide()) {
            setSelf8(S::kSubState, kParked);
            return;
        }
        break;
    default:
        return; // parked off the screen
    }
    if (self8(S::kSubState) == kHolding)
        follow();
    if (p.kind == Kind::nameBanner)
        scrollBanner();
    show();
}

void halfFrameStart() {
    setSelf8(S::kRoutine, 2);
    setSelf8(S::kFacing, 0);
    buildPicture();
    setSelf8(S::kSubState, kFlyingIn);
    show();
}
// The side pieces build themselves when their choice opens.
void sidePieceStart() {
    setSelf8(S::kRoutine, 2);
    setSelf8(S::kSubState, kWaiting);
    setSelf8(S::kFacing, 0);
}

constexpr char kHalves[] = "effect type 16 half frame";
constexpr char kSidePiece[] = "effect type 16 side piece";
constexpr Routine kPresentation16Rows[kSelectPanelSubtypes] = {
    &runEffectRows<kHalves, &halfFrameStart, &runHalfFrame>,
    &runEffectRows<kSidePiece, &sidePieceStart, &runSidePiece>,
    &runEffectRows<kSidePiece, &sidePieceStart, &runSidePiece>,
    &runEffectRows<kSidePiece, &sidePieceStart, &runSidePiece>,
    &runEffectRows<kSidePiece, &sidePieceStart, &runSidePiece>,
    &runEffectRows<kSidePiece, &sidePieceStart, &runSidePiece>,
    &runEffectRows<kSidePiece, &sidePieceStart, &runSidePiece>,
};
constexpr RoutineTable kPresentation16Table{kPresentation16Rows, "presentation16Table"};

} // namespace selectpanels

void runEffectType16() {
    selectpanels::kPresentation16Table.jump(2 * self8(selectpanels::S::kObjectSubtype));
}

void copyPanelPalette() {
    const u32 option = gCpu.D0 & 1;
    const u32 step = gCpu.D1 & 3;
    const u32 side = read8(gCpu.A4 + PlayerField::kSideIndex) & 1;
    gCpu.A0 = screenPiecesData(ScreenPiecesData::kSelectPanelPalettes) + 32 * (4 * option + step);
    gCpu.A1 = boardAddress(kPaletteRamOffset + 32 * (0x14 + side));
    gCpu.D7 = 0;
    copyPalettesKeepBrightness();
}

} // namespace board

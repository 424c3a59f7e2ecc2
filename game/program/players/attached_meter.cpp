#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/attached_local.h"
#include "game/program/services/animation_steps.h"

namespace board {

namespace {

using H = ObjectHeader;
using PF = PlayerField;

// Type 21: a two-digit meter at a fixed place on the screen. The owner raises either shown flag
// while the meter counts; each value word picks its digit's sprite by the step it has reached.
constexpr u32 kShownA = 0x1A8; // owner bytes
constexpr u32 kShownB = 0x1B0;
constexpr u32 kValueA = 0x1AA; // owner words
constexpr u32 kValueB = 0x1B2;
constexpr u16 kStepStarts[kMeterSteps - 1] = {32, 121, 241, 481, 961, 1441, 1921, 2401, 2881, 3361};

// The meter's own frame, built in its record: an animation frame, then a SpriteFrame of two
// pieces (layout 2 of the flipping kinds): reservation, count, the offsets' address, the two
// (tile, attributes) pairs, then the two offsets.
constexpr u32 kFrame = AttachedPart::kMeterFrame;
constexpr u32 kSprite = kFrame + 8;
constexpr u32 kKind = kSprite;
constexpr u32 kReservation = kSprite + 2;
constexpr u32 kCount = kSprite + 4;
constexpr u32 kOffsetsLong = kSprite + 6;
constexpr u32 kPieces = kSprite + 10;
constexpr u32 kOffsets = kPieces + 8;
static_assert(kOffsets + 8 <= 0x80, "the meter's frame fits its record");
constexpr u16 kTwoPieceKind = 2;
constexpr u8 kHeldFrame = 0xFF;
constexpr s16 kDigitSpacing = 8;

u32 digitStep(u16 value) {
    u32 step = 0;
    while (step < kMeterSteps - 1 && value >= kStepStarts[step])
        ++step;
    return step;
}

void setDigit(u32 piece, u16 value) {
    const BoardAddress sprite = meterDigitSpriteTable() + 4 * digitStep(value);
    setSelf16(kPieces + 4 * piece, read16(sprite));
    setSelf16(kPieces + 4 * piece + 2, read16(sprite + 2));
}

void meterRun() {
    if (ownerLeftSlot())
        return;
    if (byteAt(WorkRamGlobals::kLayerOverride) != 0 || (owner8(kShownA) == 0 && owner8(kShownB) == 0))
        return;
    setDigit(0, owner16(kValueA));
    setDigit(1, owner16(kValueB));
    setSelf8(H::kOnScreen, 1);
}

void meterSetUp() {
    advanceAttachedObject();
    setSelf8(H::kObjectSubtype, owner8(PF::kCharacterSlot));
    setSelf16(H::kSpriteAttributeOr, 0x2000);
    setSelf16(H::kSpriteAttributeOr2, 0);
    setSelf8(H::kFacing, 0);
    setSelf8(H::kCoordinateFrame, 0);
    const BoardAddress place = meterPositionTable() + 4u * (owner8(PF::kSideIndex) % kMeterSideRows);
    setSelf32(H::kPosX, static_cast<u32>(read16(place)) << 16);
    setSelf32(H::kPosY, static_cast<u32>(read16(place + 2)) << 16);
    const BoardAddress self = gCpu.A6;
    setSelf8(kFrame + AnimationFrame::kDuration, kHeldFrame);
    setSelf8(kFrame + AnimationFrame::kControl, AnimationFrame::kEnd);
    setSelf16(kFrame + AnimationFrame::kWord, 0);
    setSelf32(kFrame + AnimationFrame::kData, self + kSprite);
    setSelf16(kKind, kTwoPieceKind);
    setSelf16(kReservation, 2);
    setSelf16(kCount, 1);
    setSelf32(kOffsetsLong, self + kOffsets);
    setSelf32(kOffsets, 0);
    setSelf16(kOffsets + 4, static_cast<u16>(kDigitSpacing));
    setSelf16(kOffsets + 6, 0);
    setSelf32(H::kFramePointer, self + kFrame);
    meterRun();
}

constexpr Routine kMeterRoutines[] = {&meterSetUp, &meterRun, &advanceAttachedObject,
                                      &deleteAttachedAt<H::kCompanion0>};
const RoutineTable kMeterTable{kMeterRoutines, "attached type 21 steps"};

} // namespace

void runAttachedType21() {
    runAttachedSteps(kMeterTable);
}

} // namespace board

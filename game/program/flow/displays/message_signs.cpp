#include "game/program/flow/displays/message_displays.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/services/object_header.h"
#include "game/program/flow/services/object_pools.h"

namespace board {

namespace {

// Fields of a message sign (type 8).
constexpr u32 kBlink = 0x31;             // byte, set by the creator
constexpr u32 kBlinkPhase = 0x3A;        // byte
constexpr u32 kBlinkCount = 0x3B;        // byte
constexpr u32 kMessage = 0x3C;           // byte, set by the creator
constexpr u32 kSignFrame = 0x80;         // SpriteFrame: kind 4 (L5)
constexpr u32 kSignFrameReserved = 0x82; // sprite count
constexpr u32 kSignFrameCount = 0x84;    // count - 1
constexpr u32 kSignPieces = 0x86;
constexpr u8 kBlinkFrames = 0x10;

constexpr MessageStyle kMainSignStyle{convertedDataAddress(kMessageTableOffset), kMessageCount, 0x3FF, true,
                                      false};
constexpr MessageStyle kAddressSignStyle{convertedDataAddress(kAddressMessageTableOffset),
                                         kAddressMessageCount, 0x3FF, true, true};

void signShowing() {
    const BoardAddress sign = gCpu.A6;
    if (read8(sign + kBlink) == 0)
        return;
    const u8 count = static_cast<u8>(read8(sign + kBlinkCount) - 1);
    write8(sign + kBlinkCount, count);
    if (count != 0)
        return;
    write8(sign + kBlinkCount, kBlinkFrames);
    write8(sign + kBlinkPhase, read8(sign + kBlinkPhase) ^ 1);
    write8(sign + ObjectHeader::kOnScreen, read8(sign + ObjectHeader::kOnScreen) ^ 1);
}

void signSetUp() {
    const BoardAddress sign = gCpu.A6;
    write8(sign + ObjectHeader::kRoutine, 2);
    write8(sign + ObjectHeader::kOnScreen, 1);
    write8(sign + ObjectHeader::kDisplayPriority, 0);
    write32(sign + 0x20, 0);
    write16(sign + 0x24, 0);
    setLargeObjectPosition(sign, 0, 0x100);
    write8(sign + kBlinkCount, kBlinkFrames);
    write8(sign + kBlinkPhase, 1);
    write16(sign + ObjectHeader::kSpriteAttributeOr, 0xE000);
    write16(sign + ObjectHeader::kSpriteAttributeOr2, 0x2000);
    write32(sign + ObjectHeader::kFramePointer, sign + kSignFrame);
    write16(sign + kSignFrame, 4);
    gCpu.D0 = read8(sign + kMessage);
    gCpu.D7 = 0;
    gCpu.A4 = sign + kSignPieces;
    gCpu.A3 = sign + kLargeObjectSize;
    layoutMessage(read8(sign + ObjectHeader::kObjectSubtype) == 0 ? kMainSignStyle : kAddressSignStyle);
    write16(sign + kSignFrameReserved, lowWord(gCpu.D7));
    write16(sign + kSignFrameCount, static_cast<u16>(lowWord(gCpu.D7) - 1));
    gCpu.A6 = sign;
    signShowing();
}

constexpr Routine kSignStates[] = {&signSetUp, &signShowing, &releaseLargeObject, &releaseLargeObject};
constexpr RoutineTable kSignStateTable{kSignStates};

} // namespace

void runMessageSign() {
    dispatchLargeObjectState(kSignStateTable);
}

} // namespace board

/*
 * Shows one table message as a sprite list that is steady or blinks. The first run lays the
 * message out into the object's own record and points the frame pointer at it; later runs just
 * count down to the next blink. The creator must have set the message number, the blink byte and
 * the subtype before that first run, since set-up reads them once.
 */
#include "game/program/flow/displays/message_displays.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace {

using Sign = MessageSignField;
constexpr u8 kBlinkFrames = 0x10;

constexpr MessageStyle kMainSignStyle{convertedDataAddress(kMessageTableOffset), kMessageCount, 0x3FF, true,
                                      false};
constexpr MessageStyle kAddressSignStyle{convertedDataAddress(kAddressMessageTableOffset),
                                         kAddressMessageCount, 0x3FF, true, true};

void signShowing() {
    const BoardAddress sign = gCpu.A6;
    if (read8(sign + Sign::kBlink) == 0)
        return;
    const u8 count = static_cast<u8>(read8(sign + Sign::kBlinkCount) - 1);
    write8(sign + Sign::kBlinkCount, count);
    if (count != 0)
        return;
    write8(sign + Sign::kBlinkCount, kBlinkFrames);
    write8(sign + Sign::kBlinkPhase, read8(sign + Sign::kBlinkPhase) ^ 1);
    // Set-up leaves the phase and the on-screen byte both at 1, and they flip together here, so a
    // blinking sign is shown for 16 runs and hidden for 16.
    write8(sign + ObjectHeader::kOnScreen, read8(sign + ObjectHeader::kOnScreen) ^ 1);
}

void signSetUp() {
    const BoardAddress sign = gCpu.A6;
    write8(sign + ObjectHeader::kRoutine, 2);
    write8(sign + ObjectHeader::kOnScreen, 1);
    write8(sign + ObjectHeader::kDisplayPriority, 0);
    write32(sign + Sign::kLong20, 0);
    write16(sign + Sign::kWord24, 0);
    // Large objects are drawn at row 256 - y, so y = 0x100 puts the sign's origin at row 0.
    setLargeObjectPosition(sign, 0, 0x100);
    write8(sign + Sign::kBlinkCount, kBlinkFrames);
    write8(sign + Sign::kBlinkPhase, 1);
    write16(sign + ObjectHeader::kSpriteAttributeOr, 0xE000);
    write16(sign + ObjectHeader::kSpriteAttributeOr2, 0x2000);
    write32(sign + ObjectHeader::kFramePointer, sign + Sign::kSignFrame);
    write16(sign + Sign::kSignFrame, 4);
    gCpu.D0 = read8(sign + Sign::kMessage);
    gCpu.D7 = 0;
    gCpu.A4 = sign + Sign::kSignPieces;
    // The pieces may fill the rest of the record: 0x200 - 0x86 is 378 bytes, room for 47 whole
    // pieces of 8 bytes.
    gCpu.A3 = sign + kLargeObjectSize;
    layoutMessage(read8(sign + ObjectHeader::kObjectSubtype) == 0 ? kMainSignStyle : kAddressSignStyle);
    write16(sign + Sign::kSignFrameReserved, lowWord(gCpu.D7));
    // Stored as pieces minus one: 5 pieces give 4, and an empty layout wraps to 0xFFFF.
    write16(sign + Sign::kSignFrameCount, static_cast<u16>(lowWord(gCpu.D7) - 1));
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

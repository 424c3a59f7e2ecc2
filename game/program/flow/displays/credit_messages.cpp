/*
 * Builds the coin, credit and start messages as one large object whose sprite pieces lie in its
 * own memory. While no start is accepted, each run lays the pieces afresh: first the prompt, then
 * the counter labels with their numbers. Registers carry the work: A4 is the write position, A3
 * the end of the room, D7 the piece count, and D1-D3 the position and attribute where the last row
 * ended. layoutMessage does the text layout for any table described by a MessageStyle.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/message_displays.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

// These tiles are 0x200 plus the character code, as in layoutMessage: '0' is 0x30, so 0x230, and
// '/' is 0x2F, so 0x22F.
constexpr u16 kDigitTile = 0x230;
constexpr u16 kOpenTile = 0x228;
constexpr u16 kSlashTile = 0x22F;
constexpr u16 kCloseTile = 0x229;

u8 coinField(u32 side, u32 field) {
    return read8(wramAddress(side != 0 ? WorkRamGlobals::kCoinRecordRight : WorkRamGlobals::kCoinRecordLeft) +
                 field);
}

// Bit 4 of the frame counter: shown for counts 0 to 15, hidden for 16 to 31, and so on.
bool blinkShown() {
    return (read8(wramAddress(WorkRamGlobals::kFrameCounter)) & 0x10) == 0;
}

void appendMessage(u32 number) {
    setLowWord(gCpu.D0, number);
    appendMessageSprites();
}

void appendBlinkingMessage(u32 number) {
    if (blinkShown())
        appendMessage(number);
}

// One more piece on the row appendMessageSprites left in D1-D3.
void appendNumberTile(u16 tile) {
    // A piece takes 8 bytes; one that would pass A3 is dropped and not counted.
    if (gCpu.A4 + 8 > gCpu.A3)
        return;
    write16(gCpu.A4, tile);
    write16(gCpu.A4 + 2, lowByte(gCpu.D3));
    write16(gCpu.A4 + 4, lowWord(gCpu.D1));
    write16(gCpu.A4 + 6, lowWord(gCpu.D2));
    gCpu.A4 += 8;
    setLowWord(gCpu.D7, lowWord(gCpu.D7) + 1);
    setLowWord(gCpu.D1, lowWord(gCpu.D1) + 8);
}

void appendPrompt() {
    const bool separate = read8(wramAddress(WorkRamGlobals::kSeparateCredits)) != 0;
    if (read8(wramAddress(WorkRamGlobals::kFreePlay)) != 0) {
        appendBlinkingMessage(14);
        return;
    }
    if (read8(wramAddress(WorkRamGlobals::kExtraCredit)) != 0) {
        if (!separate) {
            appendMessage(coinField(0, CoinSlotRecord::kCredits) > 1 ? 51 : 43);
            return;
        }
        // Per-side messages are stored in pairs, left then right, so the side number is added to
        // the left one's number.
        for (s32 side = 1; side >= 0; --side) {
            const u8 credits = coinField(side, CoinSlotRecord::kCredits);
            if (credits > 1)
                appendMessage(52 + side);
            else if (credits == 1)
                appendMessage(72 + side);
            else
                appendBlinkingMessage(56 + side);
        }
        return;
    }
    if (!separate) {
        if (coinField(0, CoinSlotRecord::kCredits) != 0)
            appendMessage(51);
        else
            appendMessage(42u + coinField(0, CoinSlotRecord::kCoinsPerCredit) -
                          coinField(0, CoinSlotRecord::kCoinsCounted));
        return;
    }
    for (s32 side = 1; side >= 0; --side) {
        const u8 perCredit = coinField(side, CoinSlotRecord::kCoinsPerCredit);
        const u8 counted = coinField(side, CoinSlotRecord::kCoinsCounted);
        if (coinField(side, CoinSlotRecord::kCredits) != 0)
            appendMessage(52 + side);
        else if (counted != 0)
            appendMessage(70u + 2u * (perCredit - counted) + side);
        else
            appendBlinkingMessage(52u + 2u * perCredit + side);
    }
}

// Must directly follow the label, since the tiles continue its row. With 2 credits and 1 of 3
// coins counted it writes 2(1/3). The credit count is a single tile, so it reads as a digit only
// up to 9.
void appendNumbers(u32 side) {
    const u8 credits = coinField(side, CoinSlotRecord::kCredits);
    const u8 perCredit = coinField(side, CoinSlotRecord::kCoinsPerCredit);
    appendNumberTile(static_cast<u16>(kDigitTile + credits));
    if (read8(wramAddress(WorkRamGlobals::kFreePlay)) != 0 ||
        read8(wramAddress(WorkRamGlobals::kExtraCredit)) != 0 || perCredit <= 1)
        return;
    appendNumberTile(kOpenTile);
    appendNumberTile(static_cast<u16>(kDigitTile + coinField(side, CoinSlotRecord::kCoinsCounted)));
    appendNumberTile(kSlashTile);
    appendNumberTile(static_cast<u16>(kDigitTile + perCredit));
    appendNumberTile(kCloseTile);
}

void appendCounters() {
    const bool twoCoin = read8(wramAddress(WorkRamGlobals::kExtraCredit)) != 0;
    if (read8(wramAddress(WorkRamGlobals::kSeparateCredits)) != 0) {
        for (s32 side = 1; side >= 0; --side) {
            // The 4 belongs to the credit labels alone; it selects those starting 16 pixels
            // further left, because the coin fraction follows. On the right side, 2 coins per
            // credit and 3 credits give 35 + 4 + 2 + 1 = 42.
            u32 label = twoCoin ? 31 : 35 + (coinField(side, CoinSlotRecord::kCoinsPerCredit) > 1 ? 4 : 0);
            if (coinField(side, CoinSlotRecord::kCredits) > 1)
                label += 2;
            appendMessage(label + side);
            appendNumbers(side);
        }
        return;
    }
    u32 label = twoCoin ? 25 : 27 + (coinField(0, CoinSlotRecord::kCoinsPerCredit) > 1 ? 2 : 0);
    if (coinField(0, CoinSlotRecord::kCredits) > 1)
        label += 1;
    appendMessage(label);
    appendNumbers(0);
}

// Once a start is accepted, the pieces and counts stay as they were last laid.
void creditMessagesRunning() {
    if (read8(wramAddress(WorkRamGlobals::kStartAccepted)) != 0)
        return;
    const BoardAddress object = gCpu.A6;
    gCpu.D7 = 0;
    gCpu.A4 = object + CreditMessagesField::kCreditPieces;
    gCpu.A3 = object + kLargeObjectSize;
    // The prompt goes first, so if room runs short the counters lose their pieces first.
    appendPrompt();
    appendCounters();
    write16(object + CreditMessagesField::kCreditFrameReserved, lowWord(gCpu.D7));
    // Stored as the number of pieces less one.
    write16(object + CreditMessagesField::kCreditFrameCount, static_cast<u16>(lowWord(gCpu.D7) - 1));
}

void creditMessagesSetUp() {
    const BoardAddress object = gCpu.A6;
    write8(object + ObjectHeader::kRoutine, 2);
    write8(object + ObjectHeader::kOnScreen, static_cast<u8>(read8(object + ObjectHeader::kOnScreen) + 1));
    write8(object + ObjectHeader::kDisplayPriority, 0);
    setLargeObjectPosition(object, 0, 0x100);
    write16(object + ObjectHeader::kSpriteAttributeOr, 0xE000);
    // The frame lies inside the object, so rewriting the pieces changes what is drawn without
    // touching this pointer.
    write32(object + ObjectHeader::kFramePointer, object + CreditMessagesField::kCreditFrame);
    write16(object + CreditMessagesField::kCreditFrame, 4);
    // Called directly so that the first pieces are laid in the same call as the set-up.
    creditMessagesRunning();
}

constexpr Routine kCreditStates[] = {&creditMessagesSetUp, &creditMessagesRunning, &releaseLargeObject,
                                     &releaseLargeObject};
constexpr RoutineTable kCreditStateTable{kCreditStates};

constexpr MessageStyle kCoinMessageStyle{convertedDataAddress(kMessageTableOffset), kMessageCount, 0x1FF,
                                         false, false};

} // namespace

// With no free object it returns without creating the messages, and reports nothing to the caller.
void createCreditMessages() {
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return;
    write8(gCpu.A4 + ObjectHeader::kActive, 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, kLargeCreditMessages);
    write8(gCpu.A4 + ObjectHeader::kObjectSubtype, 0);
}

void runCreditMessages() {
    dispatchLargeObjectState(kCreditStateTable);
}

void appendMessageSprites() {
    layoutMessage(kCoinMessageStyle);
}

// Takes the message number in D0 and leaves the end of the last row in D1-D3. A number outside the
// table returns early, with A4, D7 and D1-D3 untouched.
void layoutMessage(const MessageStyle& style) {
    const u16 number = lowWord(gCpu.D0);
    if (number >= style.messageCount)
        return;
    BoardAddress text = style.table + read16(style.table + 2u * number);
    for (;;) {
        // Each row head holds x in units of 8 and y in units of 2: bytes 5 and 116 mean 40 and
        // 232.
        u16 x = static_cast<u16>((read8(text) * 8) & style.positionMask);
        const u16 y = static_cast<u16>((read8(text + 1) * 2) & style.positionMask);
        const u8 attribute = style.signGlyphs ? 0x1F : read8(text + 2);
        text += 3;
        u8 c = read8(text++);
        for (; c != 0 && c != 0x7F; c = read8(text++)) {
            // Spaces take no piece, and characters beyond the room are skipped, yet x still
            // advances for both.
            if (c != 0x20 && gCpu.A4 + 8 <= gCpu.A3) {
                u16 tile = static_cast<u16>(0x200 + c);
                if (style.addressFont)
                    tile = c == 0x40 ? 0x395 : static_cast<u16>(0x280 + c);
                write16(gCpu.A4, tile);
                write16(gCpu.A4 + 2, attribute);
                write16(gCpu.A4 + 4, x);
                write16(gCpu.A4 + 6, y);
                gCpu.A4 += 8;
                setLowWord(gCpu.D7, lowWord(gCpu.D7) + 1);
            }
            x = static_cast<u16>(x + 8);
        }
        // "CREDITS:" starting at 40 leaves D1 at 104, where the first number tile goes.
        setLowWord(gCpu.D1, x);
        setLowWord(gCpu.D2, y);
        setLowByte(gCpu.D3, attribute);
        // 0x7F ended this row, so the loop reads another head; 0 ends the message.
        if (c == 0)
            return;
    }
}

} // namespace board

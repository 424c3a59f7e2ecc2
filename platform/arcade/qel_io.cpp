/*
 * Serves the hardware-independent half of the I/O object from arrays that updateInputs fills:
 * switch records, input words and two card slots. A player or slot index from a caller goes
 * through one side swap before it reaches those arrays, and the swap is set by hand or by the
 * first coin that update sees. Card calls look up the slot's state and pass it to the reader, or
 * end a start request at once when there is no reader.
 */
#include "platform/arcade/qel_io_objects.h"

#include "platform/arcade/card_reader.h"

// Mirrors the index within the valid players: with two, 0 becomes 1 and 1 becomes 0; with one, 0
// stays 0 (1 - 1 - 0). An index outside the count comes back unchanged, so callers check the range
// 0 to 1 themselves before they use it on an array.
s32 QelIO::sideIndex(s32 index) {
    if (!mSideSwap)
        return index;
    s32 count = getPlayerCount();
    return index >= 0 && index < count ? count - 1 - index : index;
}

s32 QelIO::update() {
    s32 result = updateInputs();
    // Runs after the exchange, so a coin of this frame decides at once. Node 0 is asked first and
    // wins when both hold coins. A slot whose condition flag is set reads -1 and decides nothing.
    if (mAutoSideMode != 0 && mSideUndecided) {
        if (getCoinCount(0, 0) > 0) {
            mSideUndecided = 0;
            mSideSwap = 0;
        } else if (getCoinCount(1, 0) > 0) {
            mSideUndecided = 0;
            mSideSwap = 1;
        }
    }
    return result;
}

s32 QelIO::getSwitchRecord(s32 player, PlayerSwitchRecord& record) {
    if (player < 0 || player > 1)
        return kQelIOBadPlayer;
    record = mSwitchRecords[sideIndex(player)];
    return kQelIOOk;
}

s32 QelIO::isTestSwitchOn(s32 player) {
    if (player < 0 || player > 1)
        return 0;
    return (mSwitchRecords[sideIndex(player)].system & 0x80) ? 1 : 0;
}

// Flipping bit 1 maps 0, 1, 2, 3 to 2, 3, 0, 1, so the order of the two words within a node is
// kept.
u32 QelIO::getInputWord(s32 index) {
    if (index < 0 || index > 3)
        return 0;
    // Swapped seats trade node 0's two words for node 1's.
    return mInputWords[mSideSwap ? index ^ 2 : index];
}

void QelIO::resetAutoSide() {
    mSideUndecided = 1;
    mSideSwap = 0;
}

CardSlotState* QelIO::cardSlot(s32 slot) {
    if (slot < 0 || slot > 1)
        return nullptr;
    return &mCardSlots[sideIndex(slot)];
}

s32 QelIO::getCardRequest(s32 slot) {
    CardSlotState* state = cardSlot(slot);
    return state ? state->request : -1;
}

s32 QelIO::getCardResult(s32 slot) {
    CardSlotState* state = cardSlot(slot);
    return state ? state->result : -1;
}

namespace {

// Without a reader (the object was never opened) a request ends at once: no reader.
s32 endWithoutReader(CardSlotState& state, bool read) {
    if (state.request != kCardRequestIdle)
        return kCardBusy;
    // Read and wait pass true and verify passes false, so only the first two leave a finished read
    // behind.
    if (read)
        state.readDone = 1;
    state.result = kCardResultNoReader;
    return kCardOk;
}

} // namespace

s32 QelIO::startCardRead(s32 slot, u32 timeLimitMs) {
    CardSlotState* state = cardSlot(slot);
    if (!state)
        return kQelIOBadArgument;
    return mCardReader ? mCardReader->startRead(*state, timeLimitMs) : endWithoutReader(*state, true);
}

s32 QelIO::getCardId(s32 slot, u8 out[16]) {
    CardSlotState* state = cardSlot(slot);
    return state ? cardSlotGetId(*state, out) : kQelIOBadArgument;
}

s32 QelIO::startCardVerify(s32 slot, const u8 id[8], u32 timeLimitMs) {
    CardSlotState* state = cardSlot(slot);
    if (!state)
        return kQelIOBadArgument;
    return mCardReader ? mCardReader->startVerify(*state, id, timeLimitMs) : endWithoutReader(*state, false);
}

s32 QelIO::getCardData(s32 slot, u8 out[16]) {
    CardSlotState* state = cardSlot(slot);
    return state ? cardSlotGetData(*state, out) : kQelIOBadArgument;
}

s32 QelIO::startCardWait(s32 slot, u32 timeLimitMs) {
    CardSlotState* state = cardSlot(slot);
    if (!state)
        return kQelIOBadArgument;
    return mCardReader ? mCardReader->startWait(*state, timeLimitMs) : endWithoutReader(*state, true);
}

s32 QelIO::flagCardSlotTimeout(s32 slot) {
    CardSlotState* state = cardSlot(slot);
    return state ? cardSlotFlagTimeout(*state) : kQelIOBadArgument;
}

s32 QelIO::cancelCardRequest(s32 slot) {
    CardSlotState* state = cardSlot(slot);
    if (!state)
        return kQelIOBadArgument;
    // Without a reader no request can be running.
    return mCardReader ? mCardReader->cancel(*state) : kCardNothing;
}

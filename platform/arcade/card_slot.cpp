#include "platform/arcade/card_reader.h"

#include <cstring>

s32 cardSlotGetId(const CardSlotState& slot, u8 out[16]) {
    if (slot.request != kCardRequestIdle)
        return kCardBusy;
    if (!slot.readDone)
        return kCardNothing;
    std::memcpy(out, slot.cardId, 8);
    std::memcpy(out + 8, &slot.idsHeld, 4);
    std::memcpy(out + 12, slot.spare, 4);
    return kCardOk;
}

s32 cardSlotGetData(const CardSlotState& slot, u8 out[16]) {
    if (slot.request != kCardRequestIdle)
        return kCardBusy;
    if (!slot.dataDone)
        return kCardNothing;
    std::memcpy(out, slot.cardData, 16);
    return kCardOk;
}

s32 cardSlotFlagTimeout(CardSlotState& slot) {
    if (slot.request != kCardRequestIdle)
        return kCardBusy;
    slot.timedOut = 1;
    return kCardOk;
}

s32 RFIDReader::cancelRequest(CardSlotState& state) {
    if (state.request == kCardRequestIdle)
        return kCardNothing;
    state.request = kCardRequestIdle;
    state.readDone = 1;
    state.idsHeld = 1;
    state.result = kCardResultCancelled;
    return kCardOk;
}

#include "platform/arcade/card_reader.h"

#include "platform/arcade/jvs_link.h"
#include "port/sys/clock.h"

#include <cstring>

namespace {

constexpr u8 kCmdReadSwitches = 0x26;
constexpr u8 kCmdWriteOutputs = 0x32;
constexpr u8 kCmdReadCard = 0x61;
constexpr u8 kCmdWriteCard = 0x62;

constexpr u8 kSwitchCardPresent = 0x10;
constexpr u8 kSwitchReaderError = 0x20;

constexpr u8 kOutputIdle = 0x80;
constexpr u8 kOutputReading = 0xC0;

// A request ends no earlier than this many updates after its start.
constexpr s32 kSettleUpdates = 3;

} // namespace

RFIDReaderHW::RFIDReaderHW(JvsMaster& link) : mLink(link) {}

bool RFIDReaderHW::linkUp() {
    return mLink.status() > 0;
}

s32 RFIDReaderHW::begin(CardSlotState& state, s32 request, u32 timeLimitMs) {
    state.counter = 0;
    if (!linkUp()) {
        if (request != kCardRequestVerify)
            state.readDone = 1;
        state.result = kCardResultNoReader;
        return kCardOk;
    }
    state.request = request;
    if (request == kCardRequestVerify)
        state.dataDone = 0;
    else
        state.readDone = 0;
    state.startTime = port::millisecondTime();
    state.timeLimit = timeLimitMs;
    return kCardOk;
}

s32 RFIDReaderHW::startRead(CardSlotState& state, u32 timeLimitMs) {
    if (state.request != kCardRequestIdle)
        return kCardBusy;
    return begin(state, kCardRequestRead, timeLimitMs);
}

s32 RFIDReaderHW::startVerify(CardSlotState& state, const u8 id[8], u32 timeLimitMs) {
    if (state.request != kCardRequestIdle)
        return kCardBusy;
    std::memcpy(state.idToVerify, id, 8);
    return begin(state, kCardRequestVerify, timeLimitMs);
}

s32 RFIDReaderHW::startWait(CardSlotState& state, u32 timeLimitMs) {
    if (state.request != kCardRequestIdle)
        return kCardBusy;
    return begin(state, kCardRequestWait, timeLimitMs);
}

void RFIDReaderHW::update(s32 slot, CardSlotState& state) {
    if (slot < 0 || slot > 1)
        return;
    Device device;
    {
        port::ScopedLock lock(mLock);
        device = mDevices[slot];
    }

    if ((state.request == kCardRequestRead || state.request == kCardRequestWait) &&
        state.counter > kSettleUpdates) {
        if (device.switches & kSwitchCardPresent) {
            if (state.request == kCardRequestWait) {
                std::memcpy(state.cardData, device.card + 8, 16);
                state.dataDone = 1;
            }
            state.request = kCardRequestIdle;
            state.readDone = 1;
            state.idsHeld = 1;
            state.result = kCardResultDone;
            std::memcpy(state.cardId, device.card + 8, 8);
        } else if (device.switches & kSwitchReaderError) {
            state.result = kCardResultRefused;
            state.idsHeld = 0;
            state.request = kCardRequestIdle;
            state.readDone = 1;
        } else if (port::millisecondTime() - state.startTime > state.timeLimit) {
            state.result = kCardResultTimedOut;
            state.timedOut = 1;
            state.idsHeld = 0;
            state.request = kCardRequestIdle;
            state.readDone = 1;
        }
    } else if (state.request == kCardRequestVerify) {
        // Only against the card read last; the bus is not asked.
        state.result = kCardResultTimedOut;
        if (state.idsHeld == 1 && std::memcmp(state.idToVerify, state.cardId, 8) == 0) {
            std::memcpy(state.cardData, device.card + 8, 16);
            state.dataDone = 1;
            state.result = kCardResultDone;
        }
        state.request = kCardRequestIdle;
    }

    const s32 address = mLink.deviceCount() - slot;
    if (address <= 0)
        return;
    u8 output = 0;
    if (state.request == kCardRequestIdle)
        output = kOutputIdle;
    else if (state.request >= kCardRequestRead && state.request <= kCardRequestWait)
        output = state.counter > kSettleUpdates ? kOutputReading : kOutputIdle;
    const u8 switches[2] = {kCmdReadSwitches, 0x01};
    const u8 card = kCmdReadCard;
    const u8 outputs[3] = {kCmdWriteOutputs, 0x01, output};
    mLink.queue(static_cast<u32>(address), nullptr, 0);
    mLink.queue(static_cast<u32>(address), switches, sizeof switches);
    mLink.queue(static_cast<u32>(address), &card, 1);
    mLink.queue(static_cast<u32>(address), outputs, sizeof outputs);
    {
        port::ScopedLock lock(mLock);
        mDevices[slot].output = output;
    }
    state.timedOut = 0;
    ++state.counter;
}

s32 RFIDReaderHW::handleReply(u8 address, const u8* command, u32 commandLength, const u8* reply,
                              u32 remaining, bool commit) {
    if (commandLength == 0)
        return -1;
    s32 used;
    switch (command[0]) {
    case kCmdReadSwitches:
        used = 2;
        break;
    case kCmdWriteOutputs:
    case kCmdWriteCard:
        used = 1;
        break;
    case kCmdReadCard:
        used = 1 + sizeof(Device::card);
        break;
    default:
        return -1;
    }
    if (remaining < static_cast<u32>(used))
        return -1;
    const s32 slot = mLink.deviceCount() - address;
    // A reply from a device that serves no slot is walked but kept nowhere.
    if (!commit || (slot != 0 && slot != 1))
        return used;
    port::ScopedLock lock(mLock);
    Device& device = mDevices[slot];
    if (command[0] == kCmdReadSwitches)
        device.switches = reply[1];
    else if (command[0] == kCmdReadCard)
        std::memcpy(device.card, reply + 1, sizeof device.card);
    return used;
}

u8 RFIDReaderHW::lastOutput(s32 slot) {
    port::ScopedLock lock(mLock);
    return slot == 0 || slot == 1 ? mDevices[slot].output : 0;
}

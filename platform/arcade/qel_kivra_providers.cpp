/*
 * Tracks a card wait for each of two players, packs the operator settings for the upload and
 * passes sound cues to hooks. On the card side, request and release only set a slot's state; the
 * next update does the reader work. A slot goes from kRequested, sometimes through kRestart, to
 * kWaiting, and back to kIdle once a card is read, when getCardId hands out the id. With a player
 * count of 1 both slots share reader 0, and the claimed flag decides who may use it.
 */
#include "platform/arcade/qel_kivra_providers.h"

#include "platform/arcade/card_reader.h"
#include "platform/arcade/qel_io.h"
#include "platform/arcade/settings_records.h"

#include <cstring>

void CardReaderSlots::update(IQelIO* io) {
    if (!io)
        return;
    // The count is asked for until it is non-zero and then kept, so a board that reports 0 at
    // first only delays the slots.
    if (mPlayerCount == 0)
        mPlayerCount = io->getPlayerCount();
    if (mPlayerCount == 0)
        return;
    if (mTestReaderMode)
        stepReaderTest(*io);
    else if (mPlayerCount == 1)
        stepShared(*io);
    else
        stepPerSlot(*io);
}

void CardReaderSlots::takeData(IQelIO& io, s32 ioSlot, Slot& slot) {
    u8 data[16] = {};
    io.getCardData(ioSlot, data);
    std::memcpy(slot.cardId, data, 16);
    slot.cardId[16] = 0;
    slot.hasCard = 1;
    // getCardId needs kIdle as well as hasCard. The claim stays set, so on a shared reader the
    // other player is held back until unclaim, clearRequester or this player's next request drops
    // it.
    slot.state = kIdle;
}

void CardReaderSlots::stepPerSlot(IQelIO& io) {
    for (s32 i = 0; i < 2; ++i) {
        Slot& slot = mSlots[i];
        const bool busy = io.getCardRequest(i) != kCardRequestIdle;
        if (busy) {
            // The reader still has an earlier request, so a new one is held as kRestart and
            // started once the reader is idle.
            if (slot.state == kRequested)
                slot.state = kRestart;
            else if (slot.state == kCancel) {
                io.cancelCardRequest(i);
                slot.state = kIdle;
            }
            continue;
        }
        switch (slot.state) {
        case kRequested:
        case kRestart:
            // A refused start leaves the state alone, so the next update tries again.
            if (io.startCardWait(i, kFirstWaitMs) == kCardOk)
                slot.state = kWaiting;
            break;
        case kWaiting:
            // An idle reader without a card, as after a time limit, gets a new wait; the slot
            // stays in kWaiting until a card or a release.
            if (io.getCardResult(i) != kCardResultDone)
                io.startCardWait(i, kRepeatWaitMs);
            else
                takeData(io, i, slot);
            break;
        case kCancel:
            // Whatever the reader still holds for the slot goes, or a release would leave the
            // slot refusing every request.
            io.cancelCardRequest(i);
            slot.state = kIdle;
            break;
        default:
            break;
        }
    }
}

void CardReaderSlots::stepShared(IQelIO& io) {
    for (Slot& slot : mSlots) {
        if (slot.state == kRequested)
            slot.state = kRestart;
        else if (slot.state == kCancel) {
            // Both slots use reader 0, so this can also end the other player's wait; that slot
            // stays in kWaiting and gets a new wait below.
            io.cancelCardRequest(0);
            slot.state = kIdle;
        }
    }
    if (io.getCardRequest(0) != kCardRequestIdle)
        return;
    bool reserved = false;
    for (Slot& slot : mSlots) {
        reserved = reserved || slot.claimed;
        if (slot.state == kWaiting) {
            if (io.getCardResult(0) != kCardResultDone)
                io.startCardWait(0, kRepeatWaitMs);
            else
                takeData(io, 0, slot);
            break;
        }
    }
    if (reserved)
        return;
    // The first requester goes first: with mFirstRequester 1 the order is slot 1, then slot 0.
    const s32 first = mFirstRequester < 0 ? 0 : mFirstRequester;
    for (s32 k = 0; k < 2; ++k) {
        Slot& slot = mSlots[(first + k) % 2];
        if (slot.state == kRestart || slot.state == kRequested) {
            if (io.startCardWait(0, kRepeatWaitMs) == kCardOk) {
                slot.state = kWaiting;
                slot.claimed = 1;
            }
            // One try an update, even when the start is refused; going on would let the other slot
            // overtake the first.
            return;
        }
    }
}

void CardReaderSlots::stepReaderTest(IQelIO& io) {
    const s32 readers = mPlayerCount < 2 ? mPlayerCount : 2;
    switch (mReaderTest) {
    case kReaderTestOff:
        for (s32 i = 0; i < readers; ++i)
            io.cancelCardRequest(i);
        break;
    case kReaderTestStart:
        for (s32 i = 0; i < readers; ++i) {
            io.startCardWait(i, kReaderTestFirstWaitMs);
            mSlots[i].hasCard = 0;
        }
        mReaderTest = kReaderTestRunning;
        break;
    default:
        for (s32 i = 0; i < readers; ++i) {
            if (io.getCardRequest(i) != kCardRequestIdle)
                continue;
            // A wait that ended without a card keeps the last id on show; a new wait starts either
            // way.
            if (io.getCardResult(i) == kCardResultDone) {
                u8 data[16] = {};
                io.getCardData(i, data);
                std::memcpy(mSlots[i].cardId, data, 16);
                mSlots[i].cardId[16] = 0;
                mSlots[i].hasCard = 1;
            }
            io.startCardWait(i, kRepeatWaitMs);
        }
        break;
    }
}

// The slots go to kIdle because getCardId needs it and the test step does not change the state.
// Only reset leaves this mode.
void CardReaderSlots::setTestReaderMode() {
    mTestReaderMode = 1;
    for (Slot& slot : mSlots) {
        slot.state = kIdle;
        slot.hasCard = 0;
        std::memset(slot.cardId, 0, sizeof(slot.cardId));
    }
}

// Turning on a running test changes nothing, since kReaderTestStart would drop the cards on show.
void CardReaderSlots::setReaderTest(bool on) {
    if (!on)
        mReaderTest = kReaderTestOff;
    else if (mReaderTest == kReaderTestOff)
        mReaderTest = kReaderTestStart;
}

s32 CardReaderSlots::getState(s32 player) const {
    return validPlayer(player) ? mSlots[player].state : kIdle;
}

s32 CardReaderSlots::request(s32 player) {
    if (!validPlayer(player) || mSlots[player].state != kIdle)
        return 0;
    if (mFirstRequester == -1)
        mFirstRequester = player;
    mSlots[player].state = kRequested;
    mSlots[player].hasCard = 0;
    mSlots[player].claimed = 0;
    return 1;
}

s32 CardReaderSlots::release(s32 player) {
    if (!validPlayer(player) || mSlots[player].state == kIdle)
        return 0;
    // The cancel happens in the next update; until then request refuses the slot because it is not
    // idle.
    mSlots[player].state = kCancel;
    mSlots[player].hasCard = 0;
    mSlots[player].claimed = 0;
    return 1;
}

void CardReaderSlots::unclaim(s32 player) {
    if (validPlayer(player))
        mSlots[player].claimed = 0;
}

void CardReaderSlots::clearRequester() {
    mFirstRequester = -1;
    mSlots[0].claimed = mSlots[1].claimed = 0;
}

const char* CardReaderSlots::getCardId(s32 player) const {
    if (!validPlayer(player) || mSlots[player].hasCard != 1 || mSlots[player].state != kIdle)
        return nullptr;
    // This points into the slot, where the next card overwrites it; copy the id to keep it.
    return mSlots[player].cardId;
}

// The claims go too: a claim kept on an idle slot would hold the shared reader from every wait.
void CardReaderSlots::reset() {
    *this = CardReaderSlots();
}

CardReaderSlots& CardReaderSlots::instance() {
    static CardReaderSlots slots;
    return slots;
}

// Only references are kept, so both records must outlive the provider; fill copies their values at
// the time of the call.
QelKivraSettingsProvider::QelKivraSettingsProvider(const SystemSetting& system, const GameSetting& game)
    : mSystem(system), mGame(game) {}

u32 QelKivraSettingsProvider::getSize(s32) const {
    return kUploadSize;
}

s32 QelKivraSettingsProvider::fill(s32, void* buffer, u32 size) const {
    if (size != kUploadSize || !buffer)
        return 0;
    static_assert(sizeof(SystemSetting) + sizeof(GameSetting) == kUploadSize);
    std::memcpy(buffer, &mSystem, sizeof(SystemSetting));
    // The system record takes bytes 0-83 and the game record bytes 84-119.
    std::memcpy(static_cast<u8*>(buffer) + sizeof(SystemSetting), &mGame, sizeof(GameSetting));
    return 1;
}

void QelKivraNotifier::notify(s32 cue) {
    // An unknown cue and a hook left null both end as nullptr and stay silent.
    void (*hook)(void*) = cue == 0   ? mHooks.requestSound0C0
                          : cue == 1 ? mHooks.requestSound0C1
                          : cue == 2 ? mHooks.requestSound24C
                                     : nullptr;
    if (hook)
        hook(mHooks.user);
}

/*
 * Runs the board exchange behind the I/O object: updateInputs sends the output block with its
 * pending coin decrements, takes back the input block and decodes its registers into the records
 * and words that the base class serves. With a JVS port open, the link thread delivers replies
 * through handleJvsReply while the caller's thread queues the next cycle. open has to come first,
 * then updateInputs; poll reports ready only after an update and one refresh pass.
 */
#include "platform/arcade/qel_io_objects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The library's single instance.
QelIO_FastIO* gQelIOInstance = nullptr;

// Switch bits of a node's first input register, in the order of the record's bits from bit 7 down.
constexpr u8 kPlayerAFirst[8] = {4, 2, 8, 10, 12, 14, 16, 18};
constexpr u8 kPlayerASecond[6] = {20, 22, 24, 26, 28, 30};
constexpr u8 kPlayerBFirst[8] = {5, 3, 9, 11, 13, 15, 17, 19};
constexpr u8 kPlayerBSecond[6] = {21, 23, 25, 27, 29, 31};

// The platform's device at address 0: the request each update sends it, and its reply (report
// byte, value).
constexpr u8 kNode0Request[2] = {0x01, 0x02};
constexpr u32 kNode0ReplyBytes = 2;

// Packs scattered register bits into one byte: entry i of the table names the register bit that
// lands at bit 7 - i. kPlayerAFirst begins 4, 2, so register bit 4 becomes 0x80 and bit 2 becomes
// 0x40. A table of six entries leaves the two low bits 0.
template <size_t N> u8 gatherBits(u32 reg, const u8 (&bits)[N]) {
    u8 byte = 0;
    for (size_t i = 0; i < N; ++i) {
        if (reg & (1u << bits[i]))
            byte |= static_cast<u8>(0x80 >> i);
    }
    return byte;
}

bool validCoinSlot(s32 node, s32 slot) {
    return node >= 0 && node < static_cast<s32>(kFastIoNodeCount) && slot >= 0 &&
           slot < static_cast<s32>(kFastIoCoinSlots);
}

// The sum is made in 64 bits and clamped, so 32000 + 1000 gives 32767 instead of wrapping to a
// negative decrement.
s16 saturatedAdd(s16 a, s32 b) {
    s32 sum = std::clamp<s64>(s64{a} + b, std::numeric_limits<s16>::min(), std::numeric_limits<s16>::max());
    return static_cast<s16>(sum);
}

} // namespace

// The caller owns the object and ends it with release. The pointer kept here owns nothing, so a
// second call does not delete the first object.
IQelIO* createQelIO(const char* portName, u32 openFlags) {
    gQelIOInstance = new QelIO_FastIO(portName, openFlags);
    return gQelIOInstance;
}

QelIO_FastIO::QelIO_FastIO(const char* portName, u32 openFlags)
    : mOpenFlags(openFlags), mPortName(portName ? portName : "") {}

QelIO_FastIO::~QelIO_FastIO() {
    // After release both flags are already 0 and this is skipped; it serves an object that is
    // deleted directly while open.
    if (mFastIoOpen || mJvsPortOpen)
        close();
    // An object that a newer one has replaced must not clear the newer one's pointer.
    if (gQelIOInstance == this)
        gQelIOInstance = nullptr;
}

s32 QelIO_FastIO::open() {
    if (mFastIoOpen || mJvsPortOpen)
        close();
    // Puts poll back to its start: not ready until an update has run and the refresh pass is done,
    // with the reference player count still to be taken.
    mRefreshPending = 1;
    mInputsUpdated = 0;
    mFirstPlayerCount = -1;
    mPlayerCountChanged = 0;
    if (mRegisters.fastIoOpen() != 0)
        return kQelIOIoFailure;
    if (!(mOpenFlags & kQelIONoJvs)) {
        // Reset before jvsOpen, since the link thread may store a report from then on and a later
        // reset would wipe it.
        mJvsNodeReport.store(-1);
        if (!jvsOpen(mPortName.c_str(), &QelIO_FastIO::handleJvsReply, this, mJvsTimings)) {
            // Takes back the driver's opening, so a failed open leaves neither half open and both
            // flags at 0.
            mRegisters.fastIoClose();
            return kQelIOIoFailure;
        }
        mJvsPortOpen = 1;
    }
    mFastIoOpen = 1;
    if (mOpenFlags & kQelIOPipeCardReader)
        mCardReader = std::make_unique<RFIDReaderSW>();
    else
        mCardReader = std::make_unique<RFIDReaderHW>(jvsLink());
    return kQelIOOk;
}

s32 QelIO_FastIO::close() {
    mRegisters.fastIoClose();
    mFastIoOpen = 0;
    if (!mJvsPortOpen)
        return kQelIONoJvsPort;
    mJvsPortOpen = 0;
    return jvsClose() ? kQelIOOk : kQelIOIoFailure;
}

// Returns the number of reply bytes that belong to the command, or -1 when the reply does not fit
// it. For address 0, a call without commit only measures and stores nothing. The atomic store
// carries the value to the main thread, where updateInputs copies it into mJvsNodeValue.
s32 QelIO_FastIO::handleJvsReply(void* self, u8 address, const u8* command, u32 commandLength,
                                 const u8* reply, u32 remaining, bool commit) {
    auto* io = static_cast<QelIO_FastIO*>(self);
    if (address == 0) {
        if (commandLength < 1 || command[0] != kNode0Request[0] || remaining < kNode0ReplyBytes)
            return -1;
        if (commit)
            io->mJvsNodeReport.store(reply[1]);
        return kNode0ReplyBytes;
    }
    // Every other device on the bus is a card reader.
    return io->mCardReader
               ? io->mCardReader->handleReply(address, command, commandLength, reply, remaining, commit)
               : -1;
}

s32 QelIO_FastIO::sendJvsRaw(u32 value) {
    if (!mJvsPortOpen)
        return 0;
    // Only the low 16 bits go out: 0x12345 is sent as 0x2345.
    return jvsSendSettingToAddress0(static_cast<u16>(value)) ? 1 : 0;
}

void QelIO_FastIO::release() {
    close();
    delete this;
}

s32 QelIO_FastIO::poll() {
    // A board that went offline closed the driver under the object.
    if (!mFastIoOpen || !mRegisters.isOpen() || mPlayerCountChanged)
        return kQelIOPollError;
    if (!mInputsUpdated)
        return kQelIOPollNotReady;
    if (!isNodeValid(mInputBlock.nodes[0].status))
        return kQelIOPollError;
    if (mJvsPortOpen) {
        s32 status = jvsStatus();
        if (status == kJvsInitialising)
            return kQelIOPollNotReady;
        if (status < kJvsReady || status > kJvsCycleRunning)
            return kQelIOPollError;
    }
    if (!mRefreshPending)
        return kQelIOPollReady;
    // The first ready poll: the bus asks its nodes again, and one exchange with nothing in it
    // clears what the board held over.
    if (mJvsPortOpen)
        jvsRefresh();
    // The scratch block takes the result, so mInputBlock keeps the last exchange of updateInputs.
    // Ready comes one poll later at the earliest.
    FastIoBlock scratch = {};
    mRegisters.fastIoReadInputs(scratch);
    mRefreshPending = 0;
    return kQelIOPollNotReady;
}

// Node 1 counts only beside a valid node 0, so a lone node 1 gives 0 players.
s32 QelIO_FastIO::getPlayerCount() {
    if (!isNodeValid(mInputBlock.nodes[0].status))
        return 0;
    return isNodeValid(mInputBlock.nodes[1].status) ? 2 : 1;
}

// Goes through poll, so this call can itself run the one-time refresh pass and then answer not
// ready.
s32 QelIO_FastIO::getPlayerInputInfo(s32 player, s32 info[5]) {
    if (poll() != kQelIOPollReady)
        return kQelIONotReady;
    if (player < 0 || player >= getPlayerCount())
        return kQelIOBadPlayer;
    const s32 values[5] = {2, 16, static_cast<s32>(kFastIoCoinSlots), 0, 0};
    std::copy(std::begin(values), std::end(values), info);
    return kQelIOOk;
}

s32 QelIO_FastIO::updateInputs() {
    mInputsUpdated = 1;

    if (!mJvsPortOpen) {
        if (mCardReader) {
            for (s32 slot = 0; slot < 2; ++slot)
                mCardReader->update(slot, mCardSlots[slot]);
        }
    } else if (s32 status = jvsStatus(); status == kJvsReady) {
        // Whatever the readers queue in their update has to be in place before jvsStartCycle.
        // While a cycle still runs, none of this happens and the card slots wait for a later
        // frame.
        jvsQueue(0, nullptr, 0);
        jvsQueue(0, kNode0Request, sizeof kNode0Request);
        // Slot i is served by the device at address (device count - i).
        s32 devices = jvsNodeCount();
        for (s32 slot = 0; slot < 2 && mCardReader; ++slot) {
            // With one device, slot 0 is at address 1 and slot 1 is skipped; with two, slot 0 is
            // at address 2 and slot 1 at address 1.
            if (slot < devices)
                mCardReader->update(slot, mCardSlots[slot]);
        }
        jvsStartCycle();
        mJvsNodeValue = mJvsNodeReport.load();
    } else if (status < 0) {
        for (CardSlotState& slot : mCardSlots)
            slot.result = kCardResultNoReader;
    }

    // The copy carries the decrements to the board while mOutputBlock starts again from 0, so a
    // decrement is not sent twice. The output words stay in mOutputBlock and go out with each
    // update.
    FastIoBlock exchange = mOutputBlock;
    for (FastIoNode& node : mOutputBlock.nodes)
        std::fill(std::begin(node.pendingDecrements), std::end(node.pendingDecrements), 0);
    if (mRegisters.fastIoReadInputs(exchange) != 0) {
        // Decrements the exchange did not write stay pending, so no coin is credited twice.
        for (u32 n = 0; n < kFastIoNodeCount; ++n) {
            for (u32 slot = 0; slot < kFastIoCoinSlots; ++slot) {
                s16& pending = mOutputBlock.nodes[n].pendingDecrements[slot];
                // If 2 was handed over and is still in the copy, 0 + 2 puts it back for the next
                // update.
                pending = saturatedAdd(pending, exchange.nodes[n].pendingDecrements[slot]);
            }
        }
        return kQelIOIoFailure;
    }
    // Reached only after a good exchange; on failure the switch records, input words and coin
    // counts stay those of the last good one.
    mInputBlock = exchange;

    s32 count = getPlayerCount();
    // The first good exchange sets the reference, even when it finds 0 players. A later change,
    // such as 2 to 1, is latched: poll fails until the next open, even if the node comes back.
    if (mFirstPlayerCount < 0)
        mFirstPlayerCount = count;
    else if (count != mFirstPlayerCount)
        mPlayerCountChanged = 1;

    decodeSwitches();
    return kQelIOOk;
}

void QelIO_FastIO::decodeSwitches() {
    // Words are packed by valid node while records keep the node's own index: if only node 1 is
    // valid, its words take places 0 and 1 and its record stays at 1. An invalid node's record is
    // left as it was.
    u32 place = 0;
    for (u32 n = 0; n < kFastIoNodeCount; ++n) {
        const FastIoNode& node = mInputBlock.nodes[n];
        if (!isNodeValid(node.status))
            continue;
        u32 reg = node.inputs[0];
        PlayerSwitchRecord& record = mSwitchRecords[n];
        std::memset(&record, 0, sizeof record);
        // Register bits 6 and 7 cross over to record bits 7 and 6. They are the system switches,
        // which is why the player tables leave them out.
        record.system = static_cast<u8>(((reg >> 6) & 1 ? 0x80 : 0) | ((reg >> 7) & 1 ? 0x40 : 0));
        record.playerA[0] = gatherBits(reg, kPlayerAFirst);
        record.playerA[1] = gatherBits(reg, kPlayerASecond);
        record.playerB[0] = gatherBits(reg, kPlayerBFirst);
        record.playerB[1] = gatherBits(reg, kPlayerBSecond);
        // Start and push 1 held together give a first byte of 0x82 and so the word 0x8200.
        mInputWords[place++] = (u32{record.playerA[0]} << 8) | record.playerA[1];
        mInputWords[place++] = (u32{record.playerB[0]} << 8) | record.playerB[1];
    }
}

// The top two bits of the coin word are the condition and the low 14 the count, so a count is at
// most 16383. The word 0x0005 gives 5; 0x4005 gives -1 here and condition 1 from getCoinCondition.
s32 QelIO_FastIO::getCoinCount(s32 node, s32 slot) {
    if (!validCoinSlot(node, slot))
        return -1;
    u16 word = mInputBlock.nodes[node].coins[slot];
    if (word & 0xC000)
        return -1;
    return word;
}

s32 QelIO_FastIO::getCoinCondition(s32 node, s32 slot) {
    if (!validCoinSlot(node, slot))
        return kQelIOBadArgument;
    return mInputBlock.nodes[node].coins[slot] >> 14;
}

s32 QelIO_FastIO::decreaseCoins(s32 node, s32 slot, s32 count) {
    if (node < 0 || node >= static_cast<s32>(kFastIoNodeCount))
        return kQelIOBadPlayer;
    // Only two slots a node: a third would land on the node's status.
    if (slot < 0 || slot >= static_cast<s32>(kFastIoCoinSlots))
        return kQelIOBadSlot;
    // Calls before the next update add up: 1 and then 2 send a decrement of 3. getCoinCount does
    // not change until an exchange brings a new count.
    s16& pending = mOutputBlock.nodes[node].pendingDecrements[slot];
    pending = saturatedAdd(pending, count);
    return kQelIOOk;
}

s32 QelIO_FastIO::queryDecrease(s32 node, s32 slot) {
    if (node < 0 || node >= static_cast<s32>(kFastIoNodeCount))
        return kQelIOBadPlayer;
    if (slot < 0 || slot >= static_cast<s32>(kFastIoCoinSlots))
        return kQelIOBadSlot;
    return kQelIOOk;
}

s32 QelIO_FastIO::setOutputWord(s32 node, u32 value) {
    if (node < 0 || node >= static_cast<s32>(kFastIoNodeCount))
        return kQelIOBadPlayer;
    mOutputBlock.nodes[node].outputs[0] = value;
    return kQelIOOk;
}

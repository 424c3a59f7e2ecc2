/*
 * Reads the machine's IPv4 address, matches it to a network adapter, polls that adapter's link and
 * keeps a clock set from a time server's reply. The constructor does the address and adapter
 * lookup once; after that, update() drives both the link poll and the wait for the reply. An
 * accepted reply leaves a pair, the server's seconds and the local tick at which they were taken,
 * and getNetworkTime() extrapolates from it.
 */
#include "engine/network/local_host.h"

#include "engine/core/system/dv_time.h"
#include "engine/network/net_clock.h"
#include "port/sys/process.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Seconds from 1900-01-01 (the time server's epoch) to 1970-01-01, and what adding modulo 2^32
// does instead of subtracting them.
constexpr u32 kNtpToUnixAdd = 2085978496u; // 2^32 - 2208988800
constexpr u32 kTransmitSecondsOffset = 40;
constexpr u8 kModeMask = 0x07;
constexpr u8 kModeServer = 4;

u32 bigEndianWord(const u8* bytes) {
    // Each byte is widened before its shift, since a first byte of 0x80 or more would overflow a
    // signed int. Bytes C0 A8 01 02 give 0xC0A80102.
    return (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) |
           (static_cast<u32>(bytes[2]) << 8) | static_cast<u32>(bytes[3]);
}

} // namespace

DvNetLocalHost* DvNetLocalHost::spCurrent = nullptr;

DvNetLocalHost::DvNetLocalHost(port::NetStack& stack) : mStack(stack) {
    spCurrent = this;
    mLastLinkCheck = netTickMs();
    resolve();
    checkLink();
    mSyncTick = 0;
    mSyncTime = 0;
}

DvNetLocalHost::~DvNetLocalHost() {
    // A host constructed later may already be current, and it must stay so.
    if (spCurrent == this)
        spCurrent = nullptr;
}

void DvNetLocalHost::resolve() {
    u32 address = 0;
    if (!mStack.hostAddress(&address)) {
        mHasAddress = false;
        return;
    }
    mAddress[0] = static_cast<u8>(address >> 24);
    mAddress[1] = static_cast<u8>(address >> 16);
    mAddress[2] = static_cast<u8>(address >> 8);
    mAddress[3] = static_cast<u8>(address);
    mAddressCount = 1;
    // Needs mAddress and mAddressCount filled in first, as it searches the adapters for that
    // address. Finding no adapter still leaves mHasAddress true.
    findAdapters();
    mHasAddress = mAddressCount > 0;
}

s32 DvNetLocalHost::findAdapters() {
    std::vector<port::NetAdapter> adapters;
    if (!mStack.adapters(&adapters))
        return -1;
    for (s32 known = 0; known < mAddressCount; ++known) {
        // One MAC entry: a second address could not be given an adapter of its own.
        if (mAdapterCount >= 1)
            break;
        const u32 address = bigEndianWord(mAddress);
        for (const port::NetAdapter& adapter : adapters) {
            if (std::find(adapter.ipv4.begin(), adapter.ipv4.end(), address) == adapter.ipv4.end())
                continue;
            // Clamped so that a longer hardware address cannot run past mMac.
            const u32 length = std::min<u32>(adapter.macLength, kMacBytes);
            std::memcpy(mMac, adapter.mac, length);
            mIfIndex[mAdapterCount] = adapter.ifIndex;
            ++mAdapterCount;
            break;
        }
    }
    return 0;
}

void DvNetLocalHost::checkLink() {
    // Without an adapter, mIfIndex holds no interface to ask about.
    if (mAdapterCount == 0) {
        mIsLinkUp = false;
        return;
    }
    bool up = false;
    // A query that fails leaves the last answer.
    if (mStack.linkState(mIfIndex[mSelected], &up))
        mIsLinkUp = up;
}

void DvNetLocalHost::update() {
    const u64 now = netTickMs();
    if (now - mLastLinkCheck > kLinkCheckMs) {
        checkLink();
        mLastLinkCheck = now;
    }
    if (mpTimeEndpoint != nullptr)
        receiveTime();
}

void DvNetLocalHost::receiveTime() {
    u8 reply[kReplyBytes] = {};
    mReplyFrom = port::Ipv4Endpoint{};
    const s32 length = mpTimeEndpoint->receive(&mReplyFrom, reply, kReplyBytes);
    if (length == 0)
        return;
    if (length > 0) {
        // Anyone can send to the endpoint's port: only the server's own answer counts, and a
        // stranger's datagram leaves the wait as it was.
        if (mTimeServer == 0 || mReplyFrom.address != mTimeServer || mReplyFrom.port != mTimePort)
            return;
        // The mode is the low three bits of the first byte: 0x24 gives 4 and passes, 0x23 gives 3
        // and does not.
        const bool fromServer = length == kReplyBytes && (reply[0] & kModeMask) == kModeServer;
        if (fromServer) {
            // The cast keeps the sum modulo 2^32: 3913056000 + 2085978496 wraps to 1704067200, the
            // start of 2024.
            mSyncTime = static_cast<u32>(bigEndianWord(reply + kTransmitSecondsOffset) + kNtpToUnixAdd);
            mSyncTick = netTickMs();
        }
    }
    // The server answered, usable or not, or the endpoint failed: it is not needed any more.
    mpTimeEndpoint.reset();
}

bool DvNetLocalHost::getNetworkTime(u64* out) {
    // Zero marks that no reply has been accepted yet.
    if (mSyncTime == 0) {
        if (out != nullptr)
            *out = static_cast<u64>(DvTime::now().value());
        return false;
    }
    // Whole seconds only: 2500 ms after the reply adds 2.
    if (out != nullptr)
        *out = mSyncTime + (netTickMs() - mSyncTick) / 1000;
    return true;
}

u64 DvNetLocalHost::machineId() {
    const u32 processId = mpWindow != nullptr ? port::ownProcessId() : 0;
    u32 address = 0;
    {
        NetObjectLock guard(*this);
        if (mSelected >= 0 && mSelected < mAddressCount)
            address = bigEndianWord(mAddress);
    }
    return (static_cast<u64>(address) << 32) | processId;
}

void DvNetLocalHost::getAddress(s32 index, u32* out) {
    NetObjectLock guard(*this);
    if (out == nullptr || index < 0 || index >= mAddressCount)
        return;
    std::memcpy(out, mAddress, sizeof(mAddress));
}

void DvNetLocalHost::getMac(s32 index, u64* out) {
    NetObjectLock guard(*this);
    if (out == nullptr || index < 0 || index >= mAdapterCount)
        return;
    std::memcpy(out, mMac, sizeof(mMac));
}

void DvNetLocalHost::setSelectedAdapter(s32 index) {
    if (index >= 0 && index < mAdapterCount)
        mSelected = index;
}

u32 DvNetLocalHost::ifIndex(s32 index) const {
    return index >= 0 && index < mAdapterCount ? mIfIndex[index] : 0;
}

void DvNetLocalHost::setTimeEndpoint(std::unique_ptr<DvNetTimeEndpoint> endpoint) {
    // A time already synced stays in use until another accepted reply overwrites it.
    mpTimeEndpoint = std::move(endpoint);
}

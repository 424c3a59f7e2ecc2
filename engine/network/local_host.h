#pragma once

#include "engine/network/net_object.h"
#include "port/net/net_stack.h"

#include <memory>

// Where the time server's reply arrives. Owned by the local host, which deletes it once the server
// has answered.
class DvNetTimeEndpoint {
public:
    virtual ~DvNetTimeEndpoint() = default;
    // Takes the datagram waiting, at most `capacity` bytes of it: its length, 0 when nothing is
    // there yet, negative when the endpoint failed. The sender goes into `from`.
    virtual s32 receive(port::Ipv4Endpoint* from, u8* buffer, s32 capacity) = 0;
};

// The machine as the network layer sees it: its IPv4 address, the interface that carries it (MAC
// and interface index), whether that interface's link is up, and a network time taken from a time
// server's reply. Made by the core once the socket layer started; one at a time, the constructor
// makes it current and the destructor clears that. Main thread, except the address and MAC
// accessors, which take the lock.
class DvNetLocalHost : public DvNetObject {
public:
    static constexpr u64 kLinkCheckMs = 10000;
    static constexpr u16 kTimePort = 123;  // where the time server answers from
    static constexpr s32 kReplyBytes = 48; // a time reply without extensions
    static constexpr u32 kMacBytes = 8;
    static constexpr s32 kMaxIfIndices = 4;

    // Reads the address and interfaces through `stack`, which must outlive the host.
    explicit DvNetLocalHost(port::NetStack& stack);
    ~DvNetLocalHost() override;

    static DvNetLocalHost* current() { return spCurrent; }

    // Once a frame (the core's update): the link every 10 s of the network clock, and the time
    // reply when one is awaited.
    void update();
    // The time server's time in seconds since 1970 into `out`, true; before a reply, the local
    // clock's time and false. Nothing is written to a null `out`.
    bool getNetworkTime(u64* out);
    // The machine's id as a big-endian number: the selected address's four bytes (network order),
    // then the window's process id (0 without a window).
    u64 machineId();

    // The window whose process is named in the machine id; null for none.
    void setWindow(void* window) { mpWindow = window; }
    void* window() const { return mpWindow; }

    bool hasAddress() const { return mHasAddress; }
    bool isLinkUp() const { return mIsLinkUp; }
    s32 addressCount() const { return mAddressCount; }
    s32 adapterCount() const { return mAdapterCount; }
    // The address `index`'s four bytes in network order, copied as they are into `out`. Nothing
    // for a null `out` or an index outside the addresses.
    void getAddress(s32 index, u32* out);
    // The MAC of adapter `index` (kMacBytes; bytes past the adapter's own length are 0). Nothing
    // for a null `out` or an index outside the adapters.
    void getMac(s32 index, u64* out);
    // The adapter whose entries are used; an index outside the adapters changes nothing.
    void setSelectedAdapter(s32 index);
    s32 selectedAdapter() const { return mSelected; }
    // The interface index of adapter `index`; 0 outside the adapters.
    u32 ifIndex(s32 index) const;

    // The time server's address (host byte order; 0, the default, accepts no reply).
    void setTimeServer(u32 address) { mTimeServer = address; }
    u32 timeServer() const { return mTimeServer; }
    u16 timePort() const { return mTimePort; }
    // The endpoint the reply is awaited on; an earlier one is deleted. Null stops waiting.
    void setTimeEndpoint(std::unique_ptr<DvNetTimeEndpoint> endpoint);
    bool isAwaitingTime() const { return mpTimeEndpoint != nullptr; }
    u64 syncTime() const { return mSyncTime; }
    u64 syncTick() const { return mSyncTick; }

private:
    void resolve();
    s32 findAdapters();
    void checkLink();
    void receiveTime();

    static DvNetLocalHost* spCurrent;

    port::NetStack& mStack;
    void* mpWindow = nullptr;
    bool mHasAddress = false;
    bool mIsLinkUp = false;
    u8 mAddress[4] = {};
    s32 mAddressCount = 0;
    u8 mMac[kMacBytes] = {};
    s32 mAdapterCount = 0;
    u32 mIfIndex[kMaxIfIndices] = {};
    s32 mSelected = 0;
    u64 mLastLinkCheck = 0;
    u64 mSyncTick = 0;
    u64 mSyncTime = 0;
    u16 mTimePort = kTimePort;
    u32 mTimeServer = 0;
    port::Ipv4Endpoint mReplyFrom;
    std::unique_ptr<DvNetTimeEndpoint> mpTimeEndpoint;
};

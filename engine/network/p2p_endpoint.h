#pragma once

#include "engine/network/net_object.h"

namespace nNetwork {

// How a peer-to-peer endpoint reports to its owner. Every event of this base does nothing. Called
// on the thread that polls the endpoint.
class P2pListener {
public:
    virtual ~P2pListener() = default;

    // A notice of the endpoint's own; its meaning is the endpoint's.
    virtual void onNotice(u32 value) { (void)value; }
    // A connected peer went silent or was refused.
    virtual void onPeerLost(s32 peer, const DvNetObject::Fatal& error) { (void)peer, (void)error; }
    // One received datagram; `data` is valid only during the call.
    virtual void onDatagram(s32 peer, const u8* data, u32 size) { (void)peer, (void)data, (void)size; }
    // The connect task `sequence` reached the peer, now known as `peer`.
    virtual void onConnectDone(u32 sequence, s32 peer) { (void)sequence, (void)peer; }
    virtual void onConnectFailed(u32 sequence, const DvNetObject::Fatal& error) {
        (void)sequence, (void)error;
    }
};

// Carries datagrams of at most 512 bytes between peers, each known by a handle. Everything runs
// on the thread that polls it; its events reach the listener from inside poll or connect.
class P2pEndpoint {
public:
    // The command and post flags of a connect task.
    static constexpr s32 kConnectCommand = 0x201;
    static constexpr u32 kConnectFlags = 5;
    static constexpr u32 kAddressSize = 20;

    P2pEndpoint() = default;
    virtual ~P2pEndpoint() = default;
    P2pEndpoint(const P2pEndpoint&) = delete;
    P2pEndpoint& operator=(const P2pEndpoint&) = delete;

    void setListener(P2pListener* listener) { mpListener = listener; }
    P2pListener* listener() const { return mpListener; }

    virtual void poll() = 0;
    // Peer -1: every connected peer.
    virtual void send(s32 peer, const u8* data, u32 size) = 0;
    virtual void close(s32 peer) = 0;
    // Starts reaching the peer of the 20-byte address record (copied); the task's sequence number,
    // 0 when no task could be started. Answered by onConnectDone or onConnectFailed.
    virtual u32 connect(const u8* address) = 0;
    // The task ends with onConnectFailed at a later poll, unless it already ended.
    virtual void cancel(u32 sequence) = 0;

private:
    P2pListener* mpListener = nullptr;
};

} // namespace nNetwork

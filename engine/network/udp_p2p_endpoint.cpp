/*
 * Joins a session's endpoint interface to a UDP endpoint: calls go down to mpUdp, and its events
 * come back up to the session's listener with errors turned into records. Outgoing datagrams may
 * first pass a repeatable random drop. Events that arrive while no listener is set are lost.
 */
#include "engine/network/udp_p2p_endpoint.h"

#include <algorithm>

#include <utility>

namespace nNetwork {

// connect hands the address bytes straight to the UDP endpoint, so both sizes must agree.
static_assert(P2pEndpoint::kAddressSize == port::kUdpAddressSize,
              "the driver's address record is the UDP one");

DvNetObject::Fatal udpErrorRecord(port::UdpError error) {
    s32 code = kUdpErrorAddressRefused;
    switch (error) {
    case port::UdpError::PeerSilent:
        code = kUdpErrorPeerSilent;
        break;
    case port::UdpError::ConnectTimedOut:
        code = kUdpErrorConnectTimedOut;
        break;
    case port::UdpError::ConnectCancelled:
        code = kUdpErrorConnectCancelled;
        break;
    case port::UdpError::PeerRestarted:
        code = kUdpErrorPeerRestarted;
        break;
    // None has no code of its own and keeps the initial one; mCause still tells the two apart.
    case port::UdpError::AddressRefused:
    case port::UdpError::None:
        break;
    }
    return DvNetObject::Fatal{code, static_cast<s32>(error), kNetNoNativeError};
}

UdpP2pEndpoint::UdpP2pEndpoint(std::unique_ptr<port::UdpEndpoint> udp) : mpUdp(std::move(udp)) {
    mpUdp->setListener(this);
}

UdpP2pEndpoint::~UdpP2pEndpoint() {
    // Unhooked before the members are destroyed, so that mpUdp cannot call back into a
    // half-destroyed object.
    mpUdp->setListener(nullptr);
}

void UdpP2pEndpoint::onConnectDone(u32 sequence, s32 peer) {
    if (listener() != nullptr)
        listener()->onConnectDone(sequence, peer);
}

void UdpP2pEndpoint::onConnectFailed(u32 sequence, port::UdpError error) {
    if (listener() != nullptr)
        listener()->onConnectFailed(sequence, udpErrorRecord(error));
}

void UdpP2pEndpoint::onPeerLost(s32 peer, port::UdpError error) {
    if (listener() != nullptr)
        listener()->onPeerLost(peer, udpErrorRecord(error));
}

void UdpP2pEndpoint::onDatagram(s32 peer, const u8* data, u32 size) {
    if (listener() != nullptr)
        listener()->onDatagram(peer, data, size);
}

void UdpP2pEndpoint::setDrop(u32 perMillion, u32 seed) {
    mDropPerMillion = std::min(perMillion, 1000000u);
    // A xorshift state of 0 would stay 0 for good, and each draw would then count as a drop.
    mDropState = seed != 0 ? seed : 1;
}

void UdpP2pEndpoint::send(s32 peer, const u8* data, u32 size) {
    if (mDropPerMillion != 0) {
        // xorshift32: the same draws on every machine.
        mDropState ^= mDropState << 13;
        mDropState ^= mDropState >> 17;
        mDropState ^= mDropState << 5;
        // From seed 1 the first draw is 270369, so a setting of 300000 drops that datagram and
        // 250000 sends it.
        if (mDropState % 1000000 < mDropPerMillion) {
            ++mDropped;
            return;
        }
    }
    mpUdp->send(peer, data, size);
}

} // namespace nNetwork

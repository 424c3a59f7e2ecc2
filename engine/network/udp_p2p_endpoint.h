#pragma once

#include "engine/network/p2p_endpoint.h"
#include "port/net/udp_endpoint.h"

#include <memory>

namespace nNetwork {

// The error records of a UDP endpoint's events: mNo one of these, mCause the endpoint's own
// port::UdpError, mNative kNetNoNativeError. A silent peer takes the connection's own code for
// silence, so the lenient keep-alive rule treats it alike.
inline constexpr s32 kUdpErrorPeerSilent = static_cast<s32>(0x80030033u);
inline constexpr s32 kUdpErrorConnectTimedOut = static_cast<s32>(0x80030101u);
inline constexpr s32 kUdpErrorConnectCancelled = static_cast<s32>(0x80030102u);
inline constexpr s32 kUdpErrorAddressRefused = static_cast<s32>(0x80030103u);
inline constexpr s32 kUdpErrorPeerRestarted = static_cast<s32>(0x80030104u);

DvNetObject::Fatal udpErrorRecord(port::UdpError error);

// A session's peer-to-peer endpoint over a port::UdpEndpoint, which it owns. Open the UDP endpoint
// with the connection's silence limit (the network system's unresponsive limit), so a peer the
// endpoint loses is one the connection would drop too.
class UdpP2pEndpoint final : public P2pEndpoint, private port::UdpEndpointListener {
public:
    explicit UdpP2pEndpoint(std::unique_ptr<port::UdpEndpoint> udp);
    ~UdpP2pEndpoint() override;

    void poll() override { mpUdp->poll(); }
    // A datagram above 512 bytes, to an unknown peer or into a failing socket is dropped.
    // With a drop setting, that share of the datagrams is thrown away first, as a lossy link would.
    void send(s32 peer, const u8* data, u32 size) override;
    void close(s32 peer) override { mpUdp->close(peer); }
    u32 connect(const u8* address) override { return mpUdp->connect(address); }
    void cancel(u32 sequence) override { mpUdp->cancel(sequence); }

    // The record, blocking setting and counters.
    port::UdpEndpoint& udp() { return *mpUdp; }

    // The test setting: throws away `perMillion` in a million of the session's datagrams before
    // they are sent, drawn from `seed`; the endpoint's own HELLOs are left alone.
    void setDrop(u32 perMillion, u32 seed);
    u64 droppedDatagrams() const { return mDropped; }

private:
    void onConnectDone(u32 sequence, s32 peer) override;
    void onConnectFailed(u32 sequence, port::UdpError error) override;
    void onPeerLost(s32 peer, port::UdpError error) override;
    void onDatagram(s32 peer, const u8* data, u32 size) override;

    std::unique_ptr<port::UdpEndpoint> mpUdp;
    u32 mDropPerMillion = 0;
    u32 mDropState = 1;
    u64 mDropped = 0;
};

} // namespace nNetwork

/*
 * Links endpoints over one datagram socket with a two-step greeting: connect() queues a task and
 * sends a HELLO, the far side admits the sender and replies with a HELLO-ACK, and that reply ends
 * the task with a peer handle. poll() reads datagrams, hands them to receive() for sorting by
 * kind, then runs the connect timers and drops silent peers. A peer is matched by end point and
 * nonce together, so a restarted program on an old port counts as a new peer. The loops over peers
 * and tasks finish before the listener is called, because it may change those lists.
 */
#include "port/net/udp_endpoint.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

namespace port {
namespace udp_wire {

// The wire: every datagram starts with a 12-byte header, big-endian.
constexpr u16 kMagic = 0x7032;
constexpr u8 kVersion = 1;
constexpr u32 kMagicOffset = 0;
constexpr u32 kVersionOffset = 2;
constexpr u32 kKindOffset = 3;
constexpr u32 kNonceOffset = 4; // the sender's nonce
// Magic 2 bytes, version 1, kind 1 and nonce 8 make 12.
constexpr u32 kHeaderSize = 12;
// HELLO and HELLO-ACK add the nonce of the endpoint they are meant for (0 in a HELLO: any).
constexpr u32 kTargetOffset = kHeaderSize;
// 12 + 8 = 20 bytes; receive() takes a HELLO or HELLO-ACK of exactly this size, so the target can
// be read without another check.
constexpr u32 kControlSize = kHeaderSize + 8;
// DATA has the payload after the header; its nonce keeps a restarted port's traffic from passing
// as the old peer's.
constexpr u32 kMaxWireSize = kHeaderSize + kUdpMaxPayload;

constexpr u8 kHello = 1;
// Gets no reply itself, so a greeting ends after two datagrams.
constexpr u8 kHelloAck = 2;
constexpr u8 kData = 3;

// Datagrams read in one poll, so a flood cannot hold the polling thread.
constexpr u32 kMaxReadsPerPoll = 1024;

void put16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
void put32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (24 - 8 * i));
}
void put64(u8* p, u64 v) {
    put32(p, static_cast<u32>(v >> 32));
    put32(p + 4, static_cast<u32>(v));
}
u16 get16(const u8* p) {
    return static_cast<u16>((p[0] << 8) | p[1]);
}
u32 get32(const u8* p) {
    // Each byte is widened to u32 before the shift; as a promoted int, a first byte of 0x80 or
    // more would shift into the sign bit.
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}
u64 get64(const u8* p) {
    return (u64{get32(p)} << 32) | get32(p + 4);
}

u64 steadyMs() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// Zero is reserved: it means "any endpoint" in a target and is refused as a sender's nonce, so the
// draw repeats until it is something else.
u64 randomNonce() {
    std::random_device device;
    u64 nonce = 0;
    while (nonce == 0)
        nonce = (u64{device()} << 32) ^ device();
    return nonce;
}

} // namespace udp_wire

void writeUdpAddress(const UdpAddress& address, u8* record) {
    // Clears bytes 6 and 7 as well, which no field below writes and which readUdpAddress()
    // requires to be zero.
    std::fill(record, record + kUdpAddressSize, u8{0});
    udp_wire::put32(record + kUdpAddressHostOffset, address.endpoint.address);
    udp_wire::put16(record + kUdpAddressPortOffset, address.endpoint.port);
    udp_wire::put64(record + kUdpAddressNonceOffset, address.nonce);
    udp_wire::put32(record + kUdpAddressFlagsOffset, address.flags);
}

bool readUdpAddress(const u8* record, UdpAddress* out) {
    UdpAddress address;
    address.endpoint.address = udp_wire::get32(record + kUdpAddressHostOffset);
    address.endpoint.port = udp_wire::get16(record + kUdpAddressPortOffset);
    address.nonce = udp_wire::get64(record + kUdpAddressNonceOffset);
    address.flags = udp_wire::get32(record + kUdpAddressFlagsOffset);
    // The two bytes between the port (4 and 5) and the nonce (8 onwards). A nonce of 0 passes the
    // checks below, as it stands for whichever endpoint holds the port.
    const bool padded = record[kUdpAddressPortOffset + 2] == 0 && record[kUdpAddressPortOffset + 3] == 0;
    if (!padded || address.flags != kUdpAddressIpv4 || address.endpoint.address == 0 ||
        address.endpoint.port == 0)
        return false;
    *out = address;
    return true;
}

std::unique_ptr<UdpEndpoint> UdpEndpoint::open(NetStack& stack, UdpEndpointConfig config) {
    std::unique_ptr<UdpSocket> socket = stack.openUdp();
    Ipv4Endpoint bound;
    // The end point is read back after binding because a configured port of 0 becomes a real one
    // only then, and the address record has to carry the real one.
    if (socket == nullptr || !socket->bind(config.local) || !socket->localEndpoint(&bound))
        return nullptr;
    return std::unique_ptr<UdpEndpoint>(new UdpEndpoint(std::move(socket), std::move(config), bound));
}

UdpEndpoint::UdpEndpoint(std::unique_ptr<UdpSocket> socket, UdpEndpointConfig config,
                         const Ipv4Endpoint& bound)
    : mpSocket(std::move(socket)), mClock(std::move(config.clock)), mSilenceLimitMs(config.silenceLimitMs),
      mPacket(udp_wire::kMaxWireSize + 1) {
    if (!mClock)
        mClock = udp_wire::steadyMs;
    mAddress.endpoint = bound;
    // The nonce is still readable here: only the clock was moved out of the config.
    mAddress.nonce = config.nonce != 0 ? config.nonce : udp_wire::randomNonce();
}

UdpEndpoint::~UdpEndpoint() = default;

u64 UdpEndpoint::now() const {
    return mClock();
}

// Reads nothing and runs no timers. A caller that waits here with connects pending should still
// poll about every 250 ms, or HELLO repeats go out late.
bool UdpEndpoint::waitReadable(u32 timeoutMs) {
    return mpSocket->waitReadable(timeoutMs);
}

void UdpEndpoint::poll() {
    Ipv4Endpoint from;
    // Oversized datagrams use up a read too, so the limit holds whatever arrives. What is left in
    // the socket waits for the next poll.
    for (u32 reads = 0; reads < udp_wire::kMaxReadsPerPoll; ++reads) {
        // One byte more than the largest datagram, so an oversized one shows as too long.
        const s32 size = mpSocket->receiveFrom(mPacket.data(), static_cast<u32>(mPacket.size()), &from);
        if (size == kNetWouldBlock || size == kNetFailed)
            break;
        ++mCounters.received;
        // The buffer is 12 + 512 + 1 = 525 bytes, so a read of 525 means the datagram was longer
        // than the allowed 524.
        if (size == kNetTruncated || static_cast<u32>(size) > udp_wire::kMaxWireSize) {
            ++mCounters.refused;
            continue;
        }
        receive(mPacket.data(), static_cast<u32>(size), from);
    }
    // Taken after the reads, so a HELLO-ACK or DATA that was already waiting counts before
    // timeouts are judged. After a long stall, a waiting answer still completes its connect.
    const u64 time = now();
    updateTasks(time);
    loseSilentPeers(time);
}

void UdpEndpoint::receive(const u8* data, u32 size, const Ipv4Endpoint& from) {
    // Comes before the format checks, so a datagram from a blocked end point counts as blocked and
    // never as refused.
    if (isBlocked(from)) {
        ++mCounters.blocked;
        return;
    }
    // The size test has to stay first: it guards the header reads that follow. The nonce is read
    // only after it too.
    if (size < udp_wire::kHeaderSize || udp_wire::get16(data + udp_wire::kMagicOffset) != udp_wire::kMagic ||
        data[udp_wire::kVersionOffset] != udp_wire::kVersion) {
        ++mCounters.refused;
        return;
    }
    const u64 nonce = udp_wire::get64(data + udp_wire::kNonceOffset);
    const u8 kind = data[udp_wire::kKindOffset];
    // The size rule covers control datagrams only. DATA may be just the 12-byte header, which
    // reaches the listener as a payload of size 0.
    if (nonce == 0 ||
        ((kind == udp_wire::kHello || kind == udp_wire::kHelloAck) && size != udp_wire::kControlSize)) {
        ++mCounters.refused;
        return;
    }
    switch (kind) {
    case udp_wire::kHello:
        onHello(from, nonce, udp_wire::get64(data + udp_wire::kTargetOffset));
        break;
    case udp_wire::kHelloAck:
        onHelloAck(from, nonce, udp_wire::get64(data + udp_wire::kTargetOffset));
        break;
    case udp_wire::kData:
        onData(from, nonce, data + udp_wire::kHeaderSize, size - udp_wire::kHeaderSize);
        break;
    default:
        ++mCounters.refused;
        break;
    }
}

// Admits the sender without telling the listener; it first sees the handle when DATA arrives or a
// connect of its own is answered.
void UdpEndpoint::onHello(const Ipv4Endpoint& from, u64 nonce, u64 target) {
    // A record naming another nonce was made for an endpoint that held this port before.
    if (target != 0 && target != mAddress.nonce) {
        ++mCounters.refused;
        return;
    }
    admit(from, nonce);
    // Sent for repeated HELLOs too, so a lost answer is made good by the next HELLO. The target is
    // the sender's own nonce, which its onHelloAck() compares with its address.
    sendControl(udp_wire::kHelloAck, from, nonce);
}

void UdpEndpoint::onHelloAck(const Ipv4Endpoint& from, u64 nonce, u64 target) {
    // The answer must name this endpoint's nonce, so one meant for an earlier holder of the port
    // is dropped.
    if (target != mAddress.nonce) {
        ++mCounters.refused;
        return;
    }
    std::vector<u32> done;
    // One answer ends every live task it fits: two connects to the same end point both finish and
    // report the same handle. Cancelled tasks stay for updateTasks() to report.
    for (auto it = mTasks.begin(); it != mTasks.end();) {
        const bool answers = it->valid && !it->cancelled && it->target.endpoint == from &&
                             (it->target.nonce == 0 || it->target.nonce == nonce);
        if (answers) {
            done.push_back(it->sequence);
            it = mTasks.erase(it);
        } else {
            ++it;
        }
    }
    Peer* known = findPeer(from);
    if (done.empty() && (known == nullptr || known->nonce != nonce)) {
        // A late answer to a task that ended already.
        ++mCounters.refused;
        return;
    }
    const s32 handle = admit(from, nonce);
    if (!done.empty())
        findPeer(handle)->announced = true;
    for (u32 sequence : done)
        if (mpListener != nullptr)
            mpListener->onConnectDone(sequence, handle);
}

void UdpEndpoint::onData(const Ipv4Endpoint& from, u64 nonce, const u8* data, u32 size) {
    Peer* peer = findPeer(from);
    if (peer == nullptr || peer->nonce != nonce || size > kUdpMaxPayload) {
        ++mCounters.refused;
        return;
    }
    // The peer is updated before the callback, since the listener may close it there and leave the
    // pointer dangling.
    peer->lastHeard = now();
    peer->announced = true;
    if (mpListener != nullptr)
        mpListener->onDatagram(peer->handle, data, size);
}

// Keeps at most one peer per end point. The same nonce keeps its handle; a different one, as after
// a restart, gets a new handle.
s32 UdpEndpoint::admit(const Ipv4Endpoint& from, u64 nonce) {
    Peer* peer = findPeer(from);
    if (peer != nullptr && peer->nonce == nonce) {
        peer->lastHeard = now();
        return peer->handle;
    }
    // 0 means nothing to report, as handles start at 1. A peer the listener never saw is replaced
    // without a call.
    s32 replaced = 0;
    if (peer != nullptr) {
        replaced = peer->announced ? peer->handle : 0;
        mPeers.erase(mPeers.begin() + (peer - mPeers.data()));
    }
    Peer fresh;
    fresh.handle = mNextHandle++;
    fresh.endpoint = from;
    fresh.nonce = nonce;
    fresh.lastHeard = now();
    mPeers.push_back(fresh);
    // Called once the list is complete again, with the old handle already gone. The result comes
    // from the local copy, since the listener may change mPeers.
    if (replaced != 0 && mpListener != nullptr)
        mpListener->onPeerLost(replaced, UdpError::PeerRestarted);
    return fresh.handle;
}

// The pointer is good only until mPeers changes.
UdpEndpoint::Peer* UdpEndpoint::findPeer(s32 handle) {
    for (Peer& peer : mPeers)
        if (peer.handle == handle)
            return &peer;
    return nullptr;
}

UdpEndpoint::Peer* UdpEndpoint::findPeer(const Ipv4Endpoint& endpoint) {
    for (Peer& peer : mPeers)
        if (peer.endpoint == endpoint)
            return &peer;
    return nullptr;
}

bool UdpEndpoint::peerEndpoint(s32 handle, Ipv4Endpoint* out) const {
    for (const Peer& peer : mPeers) {
        if (peer.handle == handle) {
            *out = peer.endpoint;
            return true;
        }
    }
    return false;
}

// False only when the socket reports failure; a blocked or lost datagram counts as handled, as
// datagrams carry no promise of arrival.
bool UdpEndpoint::sendWire(const u8* data, u32 size, const Ipv4Endpoint& to) {
    if (isBlocked(to)) {
        ++mCounters.blocked;
        return true;
    }
    const s32 sent = mpSocket->sendTo(data, size, to);
    if (sent == kNetFailed)
        return false;
    // A full send buffer loses the datagram, as the wire may.
    if (sent >= 0)
        ++mCounters.sent;
    return true;
}

void UdpEndpoint::sendControl(u8 kind, const Ipv4Endpoint& to, u64 target) {
    u8 packet[udp_wire::kControlSize];
    udp_wire::put16(packet + udp_wire::kMagicOffset, udp_wire::kMagic);
    packet[udp_wire::kVersionOffset] = udp_wire::kVersion;
    packet[udp_wire::kKindOffset] = kind;
    udp_wire::put64(packet + udp_wire::kNonceOffset, mAddress.nonce);
    udp_wire::put64(packet + udp_wire::kTargetOffset, target);
    // The result is ignored: updateTasks() repeats an unanswered HELLO, and a repeated HELLO
    // brings a new HELLO-ACK.
    sendWire(packet, udp_wire::kControlSize, to);
}

UdpSendResult UdpEndpoint::send(s32 handle, const u8* data, u32 size) {
    if (size > kUdpMaxPayload)
        return UdpSendResult::TooLarge;
    // -1 passes even with no peers at all; the loop then sends nothing and the result is Sent.
    if (handle != -1 && findPeer(handle) == nullptr)
        return UdpSendResult::UnknownPeer;
    u8 packet[udp_wire::kMaxWireSize];
    udp_wire::put16(packet + udp_wire::kMagicOffset, udp_wire::kMagic);
    packet[udp_wire::kVersionOffset] = udp_wire::kVersion;
    packet[udp_wire::kKindOffset] = udp_wire::kData;
    udp_wire::put64(packet + udp_wire::kNonceOffset, mAddress.nonce);
    // Fits because sizes above kUdpMaxPayload were turned away above.
    std::copy(data, data + size, packet + udp_wire::kHeaderSize);
    UdpSendResult result = UdpSendResult::Sent;
    for (const Peer& peer : mPeers) {
        if (handle != -1 && peer.handle != handle)
            continue;
        // Checked here as well because sendWire() returns true for a blocked end point, which
        // would hide the Blocked result from a single-peer send.
        if (isBlocked(peer.endpoint)) {
            ++mCounters.blocked;
            if (handle != -1)
                result = UdpSendResult::Blocked;
        } else if (!sendWire(packet, udp_wire::kHeaderSize + size, peer.endpoint)) {
            // Sending to every peer goes on after a failure, but one failure makes the whole
            // result Failed.
            result = UdpSendResult::Failed;
        }
    }
    return result;
}

// Sends nothing to the other side and makes no onPeerLost call. If the peer greets again it gets a
// new handle.
void UdpEndpoint::close(s32 handle) {
    mPeers.erase(std::remove_if(mPeers.begin(), mPeers.end(),
                                [handle](const Peer& peer) { return peer.handle == handle; }),
                 mPeers.end());
}

u32 UdpEndpoint::connect(const u8* record) {
    Task task;
    task.sequence = mNextSequence++;
    // After the largest u32 the counter wraps to 0, which is not a legal sequence number, so it
    // moves on to 1.
    if (mNextSequence == 0)
        mNextSequence = 1;
    // A bad record still makes a task, so the caller gets its sequence number now and hears
    // AddressRefused from a later poll.
    task.valid = record != nullptr && readUdpAddress(record, &task.target);
    task.start = now();
    task.nextHello = task.start + kUdpHelloIntervalMs;
    if (task.valid)
        sendControl(udp_wire::kHello, task.target.endpoint, task.target.nonce);
    mTasks.push_back(task);
    return task.sequence;
}

// Only marks the task; updateTasks() removes it and reports ConnectCancelled. An unknown or
// finished sequence changes nothing.
void UdpEndpoint::cancel(u32 sequence) {
    for (Task& task : mTasks)
        if (task.sequence == sequence)
            task.cancelled = true;
}

// For a task started at 1000 with no answer, HELLOs fall due from 1250 on and the first poll at
// 6000 or later ends it as timed out.
void UdpEndpoint::updateTasks(u64 time) {
    // Failures are gathered first and reported after the loop: a listener that calls connect()
    // grows mTasks and would invalidate the iterator.
    std::vector<std::pair<u32, UdpError>> ended;
    for (auto it = mTasks.begin(); it != mTasks.end();) {
        UdpError error = UdpError::None;
        // Tested first, so a cancelled task reports ConnectCancelled even when its record was bad
        // or its time is up.
        if (it->cancelled)
            error = UdpError::ConnectCancelled;
        else if (!it->valid)
            error = UdpError::AddressRefused;
        else if (time >= it->start + kUdpConnectTimeoutMs)
            error = UdpError::ConnectTimedOut;
        if (error != UdpError::None) {
            ended.emplace_back(it->sequence, error);
            it = mTasks.erase(it);
            continue;
        }
        if (time >= it->nextHello) {
            sendControl(udp_wire::kHello, it->target.endpoint, it->target.nonce);
            // From now, not from the missed time: a stalled poll sends one HELLO, not a burst.
            it->nextHello = time + kUdpHelloIntervalMs;
        }
        ++it;
    }
    for (const auto& [sequence, error] : ended)
        if (mpListener != nullptr)
            mpListener->onConnectFailed(sequence, error);
}

void UdpEndpoint::loseSilentPeers(u64 time) {
    std::vector<s32> lost;
    for (auto it = mPeers.begin(); it != mPeers.end();) {
        // The first test keeps the unsigned subtraction from wrapping if the clock is behind
        // lastHeard. With a limit of 60000 and lastHeard 1000, a peer survives time 61000 and is
        // lost at 61001.
        if (time > it->lastHeard && time - it->lastHeard > mSilenceLimitMs) {
            // Peers the listener never saw are dropped without a report.
            if (it->announced)
                lost.push_back(it->handle);
            it = mPeers.erase(it);
        } else {
            ++it;
        }
    }
    for (s32 handle : lost)
        if (mpListener != nullptr)
            mpListener->onPeerLost(handle, UdpError::PeerSilent);
}

void UdpEndpoint::setBlocked(const Ipv4Endpoint& peer, bool blocked) {
    // Removing first keeps each end point in the list at most once, so blocking twice needs only
    // one unblock.
    mBlocked.erase(std::remove(mBlocked.begin(), mBlocked.end(), peer), mBlocked.end());
    if (blocked)
        mBlocked.push_back(peer);
}

bool UdpEndpoint::isBlocked(const Ipv4Endpoint& peer) const {
    return std::find(mBlocked.begin(), mBlocked.end(), peer) != mBlocked.end();
}

} // namespace port

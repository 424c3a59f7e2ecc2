/*
 * Simulates lossy, delayed links between endpoints with a queue of timed events. send() and
 * connect() pass packets to transmit(), which applies the link's settings and schedules arrivals;
 * advance() pops them in time order and carryOut() updates the receiving endpoint. What the
 * listener should hear is stored there as notices until its own poll(). A connect task is a hello
 * repeated by a timer until an ack returns, and serials and nonces keep leftovers of a replaced
 * endpoint from touching its successor.
 */
#include "engine/network/tests/fake_p2p_hub.h"

#include <algorithm>

namespace net_test {

namespace fake_p2p_hub_detail {

void putBigEndian(u8* out, u64 value, u32 bytes) {
    // Highest byte first: 49155 (0xC003) in 2 bytes becomes C0 03. `bytes` may be at most 8, the
    // width of the value.
    for (u32 i = 0; i < bytes; ++i)
        out[i] = static_cast<u8>(value >> (8 * (bytes - 1 - i)));
}

u64 getBigEndian(const u8* in, u32 bytes) {
    u64 value = 0;
    for (u32 i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

bool draw(XorShiftRandom& random, f32 chance) {
    if (chance <= 0.0f)
        return false;
    // The quotient is at least 0 and below 1, so a chance of 1 always hits. A chance of 0 returned
    // above without using up a random number.
    return static_cast<double>(random.next()) / 4294967296.0 < static_cast<double>(chance);
}

} // namespace fake_p2p_hub_detail

using namespace fake_p2p_hub_detail;

// FakeP2pHub.

FakeP2pHub::FakeP2pHub(u32 nodeCount, u32 seed)
    : mEndpoints(nodeCount, nullptr), mLinks(nodeCount * nodeCount), mRandom(seed) {
    // Each direction gets its own seed. The + 1 lets index 0 contribute too, and the two
    // multipliers make a-to-b differ from b-to-a.
    for (u32 from = 0; from < nodeCount; ++from)
        for (u32 to = 0; to < nodeCount; ++to)
            mLinks[from * nodeCount + to].random.seed(seed ^ (0x9E3779B1u * (from + 1)) ^
                                                      (0x85EBCA77u * (to + 1)));
}

FakeP2pHub::~FakeP2pHub() {
    for (Endpoint* endpoint : mEndpoints)
        if (endpoint != nullptr)
            endpoint->mpHub = nullptr;
}

std::unique_ptr<FakeP2pHub::Endpoint> FakeP2pHub::makeEndpoint(s32 node) {
    if (!isNode(node) || mEndpoints[static_cast<u32>(node)] != nullptr)
        return nullptr;
    // A zero nonce is drawn again, so no live endpoint has one.
    u64 nonce = 0;
    while (nonce == 0)
        nonce = (static_cast<u64>(mRandom.next()) << 32) | mRandom.next();
    std::unique_ptr<Endpoint> endpoint(new Endpoint(this, node, mNextSerial++, nonce));
    mEndpoints[static_cast<u32>(node)] = endpoint.get();
    return endpoint;
}

FakeP2pHub::Endpoint* FakeP2pHub::endpoint(s32 node) const {
    return isNode(node) ? mEndpoints[static_cast<u32>(node)] : nullptr;
}

FakeP2pHub::Address FakeP2pHub::address(s32 node) const {
    const Endpoint* live = endpoint(node);
    return live != nullptr ? live->address() : Address{};
}

FakeP2pHub::Link& FakeP2pHub::linkAt(s32 from, s32 to) {
    // Row by sender, column by receiver: with 4 nodes, 2 to 1 is entry 9. Nothing is range-checked
    // here, so both must be valid nodes.
    return mLinks[static_cast<u32>(from) * mEndpoints.size() + static_cast<u32>(to)];
}

const FakeP2pHub::Link& FakeP2pHub::linkAt(s32 from, s32 to) const {
    return mLinks[static_cast<u32>(from) * mEndpoints.size() + static_cast<u32>(to)];
}

void FakeP2pHub::setLink(s32 from, s32 to, const LinkSettings& settings) {
    if (isNode(from) && isNode(to))
        linkAt(from, to).settings = settings;
}

void FakeP2pHub::setLinkBoth(s32 a, s32 b, const LinkSettings& settings) {
    setLink(a, b, settings);
    setLink(b, a, settings);
}

void FakeP2pHub::setAllLinks(const LinkSettings& settings) {
    for (Link& link : mLinks)
        link.settings = settings;
}

void FakeP2pHub::block(s32 a, s32 b) {
    // Only the flag changes, so unblock() brings back the link's loss and delay as they were.
    // Packets already scheduled still arrive, as blocking is tested in transmit().
    if (isNode(a) && isNode(b))
        linkAt(a, b).settings.blocked = linkAt(b, a).settings.blocked = true;
}

void FakeP2pHub::unblock(s32 a, s32 b) {
    if (isNode(a) && isNode(b))
        linkAt(a, b).settings.blocked = linkAt(b, a).settings.blocked = false;
}

const LinkSettings& FakeP2pHub::link(s32 from, s32 to) const {
    return linkAt(from, to).settings;
}

const LinkCounts& FakeP2pHub::counts(s32 from, s32 to) const {
    return linkAt(from, to).counts;
}

void FakeP2pHub::schedule(Event event) {
    // The queue alone does not keep equal times in order; this number does, and it puts a
    // duplicate right after its first copy.
    event.order = mOrder++;
    mEvents.push(std::move(event));
}

void FakeP2pHub::transmit(Event event) {
    if (!isNode(event.from) || !isNode(event.to))
        return;
    Link& link = linkAt(event.from, event.to);
    const LinkSettings& s = link.settings;
    const bool counted = event.kind == Kind::Datagram;
    link.counts.sent += counted ? 1 : 0;
    if (s.blocked) {
        link.counts.blocked += counted ? 1 : 0;
        return;
    }
    if (draw(link.random, s.loss)) {
        link.counts.lost += counted ? 1 : 0;
        return;
    }
    // With the clock at 1000, a delay of 40 and a jitter of 10, arrival falls between 1040 and
    // 1050, both included.
    u64 arrival = mNow + s.delayMs + (s.jitterMs != 0 ? link.random.next() % (s.jitterMs + 1) : 0);
    if (draw(link.random, s.reorder)) {
        // Held back without moving the link's order: the datagrams after it pass it.
        arrival += s.reorderMs;
        link.counts.reordered += counted ? 1 : 0;
    } else {
        // Jitter must not swap packets: if the previous one arrives at 1048 and this one drew
        // 1043, it is moved to 1048 and `order` keeps it second.
        arrival = std::max(arrival, link.lastArrival);
        link.lastArrival = arrival;
    }
    event.time = arrival;
    if (draw(link.random, s.duplicate)) {
        link.counts.duplicated += counted ? 1 : 0;
        schedule(event);
    }
    schedule(std::move(event));
}

void FakeP2pHub::advance(u32 ms) {
    const u64 target = mNow + ms;
    while (!mEvents.empty() && mEvents.top().time <= target) {
        // Copied before the pop, since carryOut() may push new events into the queue.
        const Event event = mEvents.top();
        mEvents.pop();
        // The clock stands at the event's own time while it is carried out, so replies are timed
        // from there. With 20 ms each way, a single advance(100) covers a hello arriving at 20 and
        // its ack at 40.
        mNow = std::max(mNow, event.time);
        carryOut(event);
    }
    mNow = target;
}

void FakeP2pHub::carryOut(const Event& event) {
    Endpoint* at = endpoint(event.to);
    if (at == nullptr)
        return;
    switch (event.kind) {
    case Kind::Datagram: {
        const s32 handle = at->handleOf(event.from);
        if (handle < 0) {
            ++at->unexpected;
            return;
        }
        at->hear(event.from);
        at->mNotices.push_back({Endpoint::NoticeKind::Datagram, handle, 0, 0, event.bytes});
        return;
    }
    case Kind::Hello: {
        // A record of an endpoint since replaced names a nonce nobody answers to.
        if (at->mNonce != event.nonce)
            return;
        at->link(event.from);
        at->hear(event.from);
        // The copy keeps the connecting side's serial and sequence, and goes back over the reverse
        // link under that link's settings. A repeated hello is acked again, which makes up for a
        // lost ack.
        Event ack = event;
        ack.kind = Kind::Ack;
        ack.from = event.to;
        ack.to = event.from;
        transmit(std::move(ack));
        return;
    }
    case Kind::Ack: {
        // The serial is tested before the erase because every endpoint numbers its tasks from 1: a
        // late ack for an old task 1 must not end a new one. A second ack finds no task, so
        // ConnectDone is given once.
        if (at->mSerial != event.serial || at->mTasks.erase(event.sequence) == 0)
            return;
        const s32 handle = at->link(event.from);
        at->hear(event.from);
        at->mNotices.push_back({Endpoint::NoticeKind::ConnectDone, handle, event.sequence, 0, {}});
        return;
    }
    case Kind::HelloTimer: {
        const auto task = at->mTasks.find(event.sequence);
        if (at->mSerial != event.serial || task == at->mTasks.end())
            return;
        // A task begun at 0 sends hellos at 0, 250 and so on up to 4750, and fails at 5000. The
        // timer is scheduled directly, so link loss never stops it.
        if (mNow - task->second.start >= kConnectTimeoutMs) {
            at->mTasks.erase(task);
            at->mNotices.push_back(
                {Endpoint::NoticeKind::ConnectFailed, -1, event.sequence, kErrorNoAnswer, {}});
            return;
        }
        at->sendHello(event.sequence, task->second);
        Event next = event;
        next.time = mNow + kHelloIntervalMs;
        schedule(std::move(next));
        return;
    }
    }
}

void FakeP2pHub::forget(Endpoint* endpoint) {
    for (Endpoint*& slot : mEndpoints)
        if (slot == endpoint)
            slot = nullptr;
}

// Endpoint.

FakeP2pHub::Endpoint::Endpoint(FakeP2pHub* hub, s32 node, u32 serial, u64 nonce)
    : mpHub(hub), mNode(node), mSerial(serial), mNonce(nonce) {}

FakeP2pHub::Endpoint::~Endpoint() {
    if (mpHub != nullptr)
        mpHub->forget(this);
}

FakeP2pHub::Address FakeP2pHub::Endpoint::address() const {
    Address record{};
    putBigEndian(&record[kAddressOffset], kHostAddress, 4);
    putBigEndian(&record[kPortOffset], kFirstPort + static_cast<u32>(mNode), 2);
    putBigEndian(&record[kNonceOffset], mNonce, 8);
    return record;
}

s32 FakeP2pHub::Endpoint::handleOf(s32 node) const {
    for (const auto& [handle, peer] : mPeers)
        if (peer.node == node)
            return handle;
    return -1;
}

s32 FakeP2pHub::Endpoint::link(s32 node) {
    const s32 known = handleOf(node);
    if (known >= 0)
        return known;
    // Handles are not reused: a node closed as 256 and linked again gets 257, and old notices for
    // 256 no longer match.
    const s32 handle = mNextHandle++;
    mPeers[handle] = Peer{node, mpHub->now()};
    return handle;
}

void FakeP2pHub::Endpoint::hear(s32 node) {
    for (auto& [handle, peer] : mPeers)
        if (peer.node == node)
            peer.lastHeard = mpHub->now();
}

void FakeP2pHub::Endpoint::poll() {
    std::vector<Notice> due;
    // Swapped out so that a cancel() from a callback adds its notice for the next poll. Notices
    // are used up even when no listener is set.
    due.swap(mNotices);
    for (const Notice& notice : due) {
        nNetwork::P2pListener* to = listener();
        if (to == nullptr)
            continue;
        switch (notice.kind) {
        case NoticeKind::Datagram:
            // Closed since it arrived.
            if (mPeers.count(notice.peer) == 0)
                break;
            ++received;
            to->onDatagram(notice.peer, notice.bytes.data(), static_cast<u32>(notice.bytes.size()));
            break;
        case NoticeKind::ConnectDone:
            to->onConnectDone(notice.sequence, notice.peer);
            break;
        case NoticeKind::ConnectFailed:
            to->onConnectFailed(notice.sequence, DvNetObject::Fatal{notice.error, 0, 0});
            break;
        }
    }
    if (mpHub == nullptr)
        return;
    // Collected first, as erasing would invalidate the running iterator. All are unlinked before
    // the first onPeerLost, so the listener never finds a lost peer still linked. Exactly 10000 ms
    // of silence is still allowed by default; 10001 is not.
    std::vector<s32> silent;
    for (const auto& [handle, peer] : mPeers)
        if (mpHub->now() - peer.lastHeard > mpHub->peerTimeout())
            silent.push_back(handle);
    for (s32 handle : silent)
        mPeers.erase(handle);
    for (s32 handle : silent)
        if (listener() != nullptr)
            listener()->onPeerLost(handle, DvNetObject::Fatal{kErrorSilent, 0, 0});
}

void FakeP2pHub::Endpoint::send(s32 peer, const u8* data, u32 size) {
    if ((data == nullptr && size != 0) || size > kDatagramMax) {
        ++refused;
        return;
    }
    if (mpHub == nullptr)
        return;
    const std::vector<u8> bytes(data, data + size);
    auto put = [&](s32 node) {
        mpHub->transmit(Event{0, 0, Kind::Datagram, mNode, node, mSerial, 0, 0, bytes});
    };
    if (peer == -1) {
        // Reaches linked peers only, each over its own link with its own loss and delay.
        for (const auto& [handle, linked] : mPeers)
            put(linked.node);
        return;
    }
    const auto found = mPeers.find(peer);
    if (found == mPeers.end()) {
        ++unroutable;
        return;
    }
    put(found->second.node);
}

void FakeP2pHub::Endpoint::close(s32 peer) {
    // The other side is not told. Its datagrams count as unexpected here, and it loses this peer
    // once its own timeout passes.
    mPeers.erase(peer);
}

u32 FakeP2pHub::Endpoint::connect(const u8* record) {
    if (mpHub == nullptr || record == nullptr)
        return 0;
    const u64 host = getBigEndian(record + kAddressOffset, 4);
    const s64 port = static_cast<s64>(getBigEndian(record + kPortOffset, 2));
    // Port 49155 gives node 3; a port below the first gives a negative number, which isNode()
    // refuses. The endpoint's own record is refused as well, and such tasks run until they time
    // out.
    const s64 node = port - kFirstPort;
    Task task{-1, getBigEndian(record + kNonceOffset, 8), mpHub->now()};
    // Any other record gets hellos that go nowhere, and so no answer.
    if (host == kHostAddress && mpHub->isNode(static_cast<s32>(node)) && node != mNode)
        task.target = static_cast<s32>(node);
    const u32 sequence = mNextSequence++;
    mTasks[sequence] = task;
    sendHello(sequence, task);
    mpHub->schedule(
        Event{mpHub->now() + kHelloIntervalMs, 0, Kind::HelloTimer, mNode, mNode, mSerial, sequence, 0, {}});
    return sequence;
}

void FakeP2pHub::Endpoint::sendHello(u32 sequence, const Task& task) {
    if (task.target >= 0)
        mpHub->transmit(Event{0, 0, Kind::Hello, mNode, task.target, mSerial, sequence, task.nonce, {}});
}

void FakeP2pHub::Endpoint::cancel(u32 sequence) {
    // A task already answered or unknown yields no notice, so a waiting ConnectDone still goes
    // out. The hello timer ends by itself when it finds the task gone.
    if (mTasks.erase(sequence) != 0)
        mNotices.push_back({NoticeKind::ConnectFailed, -1, sequence, kErrorCancelled, {}});
}

} // namespace net_test

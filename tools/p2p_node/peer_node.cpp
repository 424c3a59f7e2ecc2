/*
 * Takes one session member through its phases, from the lobby to the leave, one step() at a time.
 * start() opens the UDP socket, wraps it in an endpoint that waits in mpPendingEndpoint until the
 * session asks for it, and installs the lobby driver. Session events come in through the Listener
 * and the Receiver, which set flags in the Peer entries or move mPhase; exchange() then acts on
 * those flags. mPeers, keyed by name, is filled by received notes as well as by the gathered
 * member list. Errors end in fail(), which fixes the phase at Failed and leaves the actual leave
 * to the next step().
 */
#include "tools/p2p_node/peer_node.h"

#include "engine/core/memory/allocator.h"
#include "engine/network/net_clock.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/udp_p2p_endpoint.h"
#include "port/net/udp_endpoint.h"
#include "tools/lobby/lobby_driver.h"

#include <cstdio>

namespace p2p_node {

using namespace nNetwork;

namespace node_detail {

// 4 shifted left by 20 is 4,194,304 bytes, or 4 MiB. Each node creates a pool of its own, so nodes
// in one process do not draw on each other's blocks.
constexpr u32 kPoolBytes = 4u << 20;
// The game type the nodes create and search under, so they meet only each other.
constexpr u32 kGameType = 0x5032;

// Eight digits and the terminator take 9 of the 16 bytes. The cast to u32 keeps a negative code at
// eight digits: -1 becomes ffffffff.
std::string errorText(const DvNetObject::Fatal& error) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", static_cast<u32>(error.mNo));
    return text;
}

} // namespace node_detail

using namespace node_detail;

// The texts are worded to follow "while" in the failure lines, as in "reached while leaving".
const char* phaseName(PeerNode::Phase phase) {
    switch (phase) {
    case PeerNode::Phase::Starting:
        return "reaching the lobby";
    case PeerNode::Phase::Searching:
        return "searching for a session";
    case PeerNode::Phase::Entering:
        return "entering the session";
    case PeerNode::Phase::Gathering:
        return "waiting for the members";
    case PeerNode::Phase::Exchanging:
        return "exchanging messages";
    case PeerNode::Phase::Leaving:
        return "leaving";
    case PeerNode::Phase::Done:
        return "done";
    case PeerNode::Phase::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumeration, since the cases above return for each
    // phase.
    return "?";
}

// Members are initialised in the order the header declares them, so mOptions and mPrint are ready
// when mMeeting is built. The two lambdas hold `this`, so the node must stay at one address for as
// long as it lives.
PeerNode::PeerNode(const NodeOptions& options, std::function<void(const std::string&)> print)
    : mOptions(options), mPrint(std::move(print)),
      mMeeting(
          mOptions, kGameType, [this](const std::string& why) { fail(why); },
          [this](const std::string& line) { mPrint(line); }) {
    // The session gets at the pool through blockPool() of the network object set next, so the pool
    // has its memory first.
    mPool.create(staticDefaultAllocator(), kPoolBytes);
    mSession.setNetwork(this);
    mSession.setup();
    mSession.addListener(&mListener);
    mSession.callback()->setEntry(kNodeKind, &mReceiver, false, false);
    mSession.connection()->mRelayEnabled = options.relay;
}

// Takes the registrations back while the session still exists. The members then go in reverse
// order of declaration: the session first, the receiver, listener and pool after it.
PeerNode::~PeerNode() {
    mSession.removeListener(&mListener);
    mSession.callback()->clearEntry(kNodeKind);
}

// Call it once, before the first step(): the time limit counts from the clock read here, and the
// session has no lobby driver until this has run.
bool PeerNode::start(port::NetStack& stack) {
    netTickUpdate();
    mStartMs = netTickMs();
    port::UdpEndpointConfig config;
    // Port 0 lets the system choose a free port, so several nodes fit on one machine. The chosen
    // port is read back into mPort below.
    config.local = port::Ipv4Endpoint{port::kIpv4Loopback, 0};
    // A peer the endpoint gives up on is one the connection would drop too.
    config.silenceLimitMs = unresponsiveLimit();
    std::unique_ptr<port::UdpEndpoint> udp = port::UdpEndpoint::open(stack, config);
    if (udp == nullptr) {
        fail("no UDP socket on 127.0.0.1");
        return false;
    }
    // The ports are blocked before the endpoint is handed on, so the session does not run without
    // the blocks in place.
    for (const u16 blocked : mOptions.blocked)
        udp->setBlocked(port::Ipv4Endpoint{port::kIpv4Loopback, blocked}, true);
    mPort = udp->address().endpoint.port;
    // A plain pointer for wait() and the counters, as the owning pointer is moved away below.
    // Listener::onLeave() clears it.
    mpUdp = udp.get();

    lobby::LobbyDriverSettings settings;
    settings.lobbyPort = mOptions.lobbyPort;
    settings.name = mOptions.name;
    // The options allow 2 to 16 members, so the narrowing loses nothing.
    settings.memberLimit = static_cast<u8>(mOptions.members);
    // Must come before the next line, which moves the endpoint out and leaves udp null.
    udp->addressRecord(settings.address.data());
    mpPendingEndpoint = std::make_unique<UdpP2pEndpoint>(std::move(udp));
    // The second value differs between nodes that run at once: their ports differ, and XOR with
    // one constant keeps different ports different.
    mpPendingEndpoint->setDrop(mOptions.dropPerMillion, 0x5EEDu ^ mPort);
    mpEndpoint = mpPendingEndpoint.get();
    mSession.sessionDriver().setDriver(std::make_unique<lobby::LobbyDriver>(settings));
    print("node " + mOptions.name + " endpoint 127.0.0.1:" + std::to_string(mPort));
    return true;
}

lobby::LobbyDriver* PeerNode::lobbyDriver() {
    // The only driver object the session ever has is the one start() gave it.
    return static_cast<lobby::LobbyDriver*>(mSession.sessionDriver().driver());
}

// False until the lobby has welcomed the driver, and *id is then left unwritten. Both numeric
// arguments are ignored, as the node has a single id.
bool PeerNode::localUniqueId(u32, u32, DvNetUniqueId* id) {
    // Peers know this machine by the id the lobby gave it: relayed blocks name their ends by it.
    lobby::LobbyDriver* driver = lobbyDriver();
    if (driver == nullptr || !driver->isWelcomed())
        return false;
    *id = driver->uniqueId();
    return true;
}

// Yields the endpoint once: the move empties mpPendingEndpoint, so a second call returns null.
// mpEndpoint goes on pointing at the object handed over.
std::unique_ptr<P2pEndpoint> PeerNode::createEndpoint() {
    return std::move(mpPendingEndpoint);
}

void PeerNode::wait(u32 ms) {
    if (mpUdp != nullptr)
        mpUdp->waitReadable(ms);
}

// The order within a step matters. Delivery comes before exchange(), which thus sees the notes
// that just arrived, and transport comes last, so what exchange() queued is there for it in the
// same step. isFinished() is asked again after the parts that can fail the node.
void PeerNode::step() {
    if (mPhase == Phase::Failed && !mLeftAfterFailure) {
        // Outside the session's updates, which may be what reported the failure: the lobby tells
        // the others at once instead of their waiting out the silence limit.
        mLeftAfterFailure = true;
        // If this reports back through onLeave(), the phase is already Failed, so the fail() there
        // does nothing and the first reason stands.
        mSession.leave();
    }
    if (isFinished())
        return;
    netTickUpdate();
    const u64 now = netTickMs();
    // Checked in every unfinished phase, Leaving included, so a leave that is never confirmed ends
    // too. With 30000 the node fails in the first step at or after 30 seconds.
    if (now - mStartMs >= mOptions.timeLimitMs) {
        reportCounts();
        fail("time limit of " + std::to_string(mOptions.timeLimitMs) + " ms reached while " +
             phaseName(mPhase));
        return;
    }
    mSession.updateDriver();
    // Needs no check before it: a failure reported by the driver update leaves advance() with a
    // phase in which it does nothing.
    advance(now);
    if (isFinished())
        return;
    mSession.updateDelivery();
    if (mPhase == Phase::Exchanging)
        exchange();
    if (isFinished())
        return;
    mSession.updateTransport();
}

void PeerNode::advance(u64 now) {
    lobby::LobbyDriver* driver = lobbyDriver();
    switch (mPhase) {
    case Phase::Starting:
    case Phase::Searching:
    case Phase::Entering:
        mMeeting.advance(now, mSession, driver);
        followMeeting();
        return;
    case Phase::Gathering:
        gather();
        return;
    // Exchanging is handled by step() after delivery, and Leaving just waits for onLeave().
    default:
        return;
    }
}

// The listener's results call this as well as advance(), so it can run when the node is already
// past the meeting or has failed. The guard keeps mPhase from being pulled back.
void PeerNode::followMeeting() {
    if (mPhase != Phase::Starting && mPhase != Phase::Searching && mPhase != Phase::Entering)
        return;
    switch (mMeeting.step()) {
    case LobbyMeeting::Step::Starting:
        mPhase = Phase::Starting;
        break;
    case LobbyMeeting::Step::Searching:
        mPhase = Phase::Searching;
        break;
    case LobbyMeeting::Step::Entering:
        mPhase = Phase::Entering;
        break;
    case LobbyMeeting::Step::Entered:
        mPhase = Phase::Gathering;
        break;
    // Nothing to set: mPhase becomes Failed in fail() alone, which records the reason with it.
    case LobbyMeeting::Step::Failed:
        break;
    }
}

// Counts valid members over all slots, whatever indices they have. With 3 members expected, 2
// present means trying again in the next step, 3 goes on, and 4 fails the node.
void PeerNode::gather() {
    SessionDatabase& db = *mSession.database();
    u32 present = 0;
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m)
        present += db.isMemberValid(m) ? 1 : 0;
    if (present < mOptions.members)
        return;
    if (present > mOptions.members) {
        fail("the session has " + std::to_string(present) + " members, not " +
             std::to_string(mOptions.members));
        return;
    }
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m) {
        if (!db.isMemberValid(m) || m == db.selfIndex())
            continue;
        const std::string name = memberName(m);
        // Names are the keys of mPeers and the senders in the notes, so a member of the same name
        // could not be told from this node.
        if (name == mOptions.name) {
            fail("member " + std::to_string(m) + " has this node's name");
            return;
        }
        // Makes the entry, or completes one that an early note made. An entry that no member
        // claims keeps -1, which the next loop looks for.
        peer(name).member = m;
    }
    // Messages from a sender that is not a member of this session.
    for (const auto& [name, p] : mPeers) {
        if (p.member < 0) {
            fail("messages came from " + name + ", which is no member");
            return;
        }
    }
    print("node " + mOptions.name + " gathered " + std::to_string(present) + " members");
    mPhase = Phase::Exchanging;
}

// Asking for a name registers it as a peer, so a mere lookup must use find(). A null tally marks a
// new entry. References stay valid as others are added, since std::map does not move its elements.
PeerNode::Peer& PeerNode::peer(const std::string& name) {
    Peer& p = mPeers[name];
    if (p.tally == nullptr)
        p.tally = std::make_unique<PeerTally>(name, mOptions.name, mOptions.messages);
    return p;
}

std::string PeerNode::memberName(s32 member) {
    const Member* m = mSession.database()->member(member);
    return m != nullptr && m->isValid() ? std::string(m->mRecord.mName) : "member " + std::to_string(member);
}

void PeerNode::Receiver::invoke(s32, const u8* data, u32 size) {
    mNode.onNote(data, size);
}

// Only records what a note says; the answers are sent by exchange(). The >= test below relies on
// the order of the Phase enumerators: it covers Exchanging and all that follow it.
void PeerNode::onNote(const u8* data, u32 size) {
    if (isFinished())
        return;
    Note note;
    if (!decodeNote(data, size, &note)) {
        fail("a message of " + std::to_string(size) + " bytes that is none of the node's");
        return;
    }
    if (note.sender == mOptions.name) {
        fail("a message came from this node's own name");
        return;
    }
    // Before the session gathered, a sender may not be known as a member yet: it is placed by name.
    if (mPhase >= Phase::Exchanging && mPeers.find(note.sender) == mPeers.end()) {
        fail("messages came from " + note.sender + ", which is no member");
        return;
    }
    Peer& p = peer(note.sender);
    switch (note.type) {
    case NoteType::Data:
        p.tally->onData(note);
        break;
    // The sender has this node's messages in full, which isComplete() needs besides this node's
    // own tallies.
    case NoteType::Received:
        p.gotReceived = true;
        break;
    case NoteType::Complete:
        p.gotComplete = true;
        break;
    // Implies the sender's own Complete and speaks for the whole session, because a node sends it
    // only after it has found everyone complete.
    case NoteType::AllComplete:
        p.gotComplete = true;
        mGotAllComplete = true;
        break;
    }
}

// Until isComplete() holds, each step only sends data and confirms what arrived. After that come
// the report, the Complete notes and, once everyone is complete, the AllComplete notes and the
// leave. mReported and mSentComplete keep the first two from being repeated while the node waits.
void PeerNode::exchange() {
    for (auto& [name, p] : mPeers) {
        noteAcknowledged(p);
        sendData(name, p);
        // Keeps the result of the send, so a note that was not taken is tried again in the next
        // step.
        if (!p.sentReceived && p.tally->delivered() == mOptions.messages) {
            p.sentReceived = sendNote(p, NoteType::Received);
        }
        if (isFinished())
            return;
    }
    if (!isComplete())
        return;
    if (!mReported) {
        mReported = true;
        reportCounts();
        for (auto& [name, p] : mPeers)
            print(routeText(name, p));
        for (auto& [name, p] : mPeers) {
            noteAcknowledged(p);
            const ProtocolStandard::Queue* queue = queueOf(p);
            print("to " + name + ": acknowledged " + std::to_string(p.latencies.measured()) +
                  " p50ms=" + std::to_string(p.latencies.percentile(50)) +
                  " p99ms=" + std::to_string(p.latencies.percentile(99)) +
                  " resends=" + std::to_string(queue != nullptr ? queue->mResends : 0));
        }
        if (mpUdp != nullptr) {
            const port::UdpEndpoint::Counters& c = mpUdp->counters();
            print("endpoint: sent " + std::to_string(c.sent) + " received " + std::to_string(c.received) +
                  " blocked " + std::to_string(c.blocked) + " refused " + std::to_string(c.refused) +
                  (mOptions.dropPerMillion != 0 && mpEndpoint != nullptr
                       ? " dropped " + std::to_string(mpEndpoint->droppedDatagrams())
                       : std::string()));
        }
        // The totals are reached by now, but order and contents are judged only here. As the
        // report is already printed, a failing run still shows its counts, routes and latencies.
        for (const auto& [name, p] : mPeers) {
            if (!p.tally->isWhole()) {
                fail("the messages from " + name + " did not arrive once each, in order, unchanged");
                return;
            }
        }
    }
    if (!mSentComplete) {
        mSentComplete = true;
        for (const auto& [name, p] : mPeers)
            sendNote(p, NoteType::Complete);
    }
    // One AllComplete is enough; otherwise each peer must have sent its own note. In a session of
    // A, B and C, node A goes on with Complete from both B and C, or with AllComplete from either.
    bool everyoneComplete = mGotAllComplete;
    if (!everyoneComplete) {
        everyoneComplete = true;
        for (const auto& [name, p] : mPeers)
            everyoneComplete = everyoneComplete && p.gotComplete;
    }
    if (!everyoneComplete)
        return;
    // Said before the leave message, on the same sequenced channel: a member that still waits for
    // a complete note carried by this node learns from this one that it may go too.
    for (const auto& [name, p] : mPeers)
        sendNote(p, NoteType::AllComplete);
    // Only a request: the node stays in Leaving, still stepping the session, until onLeave() makes
    // it Done.
    if (!mSession.requestLeave()) {
        fail("the session refused the leave request");
        return;
    }
    mPhase = Phase::Leaving;
}

// Fills the peer's window and returns; the next step goes on from p.sent. A missing route fails
// the node here, while queueOf() only reports it as null.
void PeerNode::sendData(const std::string& name, Peer& p) {
    if (p.sent >= mOptions.messages)
        return;
    SessionDatabase& db = *mSession.database();
    const Member* member = db.member(p.member);
    const Route* route = member != nullptr ? db.route(member->mRouteIndex) : nullptr;
    auto* common = dynamic_cast<ProtocolStandard*>(mSession.transport()->protocol(0));
    if (route == nullptr || common == nullptr) {
        fail("no route to " + name);
        return;
    }
    // A reference, so each turn of the loop sees the sequence numbers as the last send left them.
    const ProtocolStandard::Queue& queue = common->queue(member->mRouteIndex);
    while (p.sent < mOptions.messages) {
        // The cast keeps the distance right when the 16-bit sequence wraps: tail 3 and head 65530
        // give 9.
        const u32 waiting = static_cast<u16>(queue.mTailSequence - queue.mHeadSequence);
        const std::vector<u8> bytes = encodeData(mOptions.name, name, p.sent);
        // The size divided by the chunk size, rounded up, plus one more chunk. If a chunk held 100
        // bytes, a message of 250 would count as 3 + 1 = 4.
        const u32 chunks = (static_cast<u32>(bytes.size()) + ProtocolStandard::kChunkData - 1) /
                               ProtocolStandard::kChunkData +
                           1;
        // With 62 chunks waiting, a message of 2 just fits the window of 64; with 63 it stays for
        // a later step.
        if (waiting + chunks > kWindowChunks)
            return;
        if (!mSession.send(bytes.data(), static_cast<u32>(bytes.size()), p.member, Session::kSendSequenced,
                           kNodeKind)) {
            fail("the route to " + name + " refused message " + std::to_string(p.sent));
            return;
        }
        ++p.sent;
        // Logs the tail after the send with the time. noteAcknowledged() gives the same log the
        // head, which shows how far the acknowledgements have come.
        p.latencies.queued(queue.mTailSequence, netTickMs());
    }
}

// Null wherever a link is missing: no member index yet, no member, no route, or a protocol 0 of
// another type.
const ProtocolStandard::Queue* PeerNode::queueOf(const Peer& p) {
    SessionDatabase& db = *mSession.database();
    const Member* member = p.member >= 0 ? db.member(p.member) : nullptr;
    auto* common = dynamic_cast<ProtocolStandard*>(mSession.transport()->protocol(0));
    if (member == nullptr || common == nullptr || db.route(member->mRouteIndex) == nullptr)
        return nullptr;
    return &common->queue(member->mRouteIndex);
}

void PeerNode::noteAcknowledged(Peer& p) {
    if (const ProtocolStandard::Queue* queue = queueOf(p))
        p.latencies.acknowledged(queue->mHeadSequence, netTickMs());
}

bool PeerNode::sendNote(const Peer& p, NoteType type) {
    const std::vector<u8> bytes = encodeNote(type, mOptions.name);
    return mSession.send(bytes.data(), static_cast<u32>(bytes.size()), p.member, Session::kSendSequenced,
                         kNodeKind);
}

// Both directions count: all messages of each peer are here, and each peer has said that it has
// all of this node's.
bool PeerNode::isComplete() const {
    for (const auto& [name, p] : mPeers)
        if (p.tally->delivered() < mOptions.messages || !p.gotReceived)
            return false;
    return true;
}

void PeerNode::reportCounts() {
    for (const auto& [name, p] : mPeers)
        print(p.tally->summary());
}

// A route forwarded through members b and c reads "route to d: mForwardNum 2 via b,c"; one without
// forwards ends after "mForwardNum 0".
std::string PeerNode::routeText(const std::string& name, const Peer& p) {
    SessionDatabase& db = *mSession.database();
    const Member* member = db.member(p.member);
    const Route* route = member != nullptr ? db.route(member->mRouteIndex) : nullptr;
    if (route == nullptr)
        return "route to " + name + ": none";
    std::string text = "route to " + name + ": mForwardNum " + std::to_string(route->mForwardNum);
    // The count is printed as it stands, while the names listed stop at kForwardMax.
    const u32 hops = std::min(route->mForwardNum, Route::kForwardMax);
    for (u32 i = 0; i < hops; ++i)
        text += (i == 0 ? " via " : ",") + memberName(route->mForward[i]);
    return text;
}

// The first reason wins, and a node that is Done can no longer fail. It does not leave the session
// itself, since it may be running inside one of the session's callbacks.
void PeerNode::fail(const std::string& why) {
    if (isFinished())
        return;
    mFailure = why;
    mPhase = Phase::Failed;
    print("node " + mOptions.name + " failed: " + why);
}

// Drops the plain pointers first, as their objects go with the connection and wait() tests mpUdp.
// The end counts as success only in Leaving; after an earlier failure, the fail() below changes
// nothing.
void PeerNode::Listener::onLeave() {
    PeerNode& node = mNode;
    node.mpUdp = nullptr;
    node.mpEndpoint = nullptr;
    if (node.mPhase == Phase::Leaving) {
        node.mPhase = Phase::Done;
        node.print("node " + node.mOptions.name + " left the session");
    } else {
        node.fail("the session ended while " + std::string(phaseName(node.mPhase)));
    }
}

void PeerNode::Listener::onFailure(const DvNetObject::Fatal& error) {
    mNode.fail("the session failed (" + errorText(error) + ")");
}

void PeerNode::Listener::onMemberLeave(s32, const NetMemberRecord* record) {
    PeerNode& node = mNode;
    const std::string name = record != nullptr ? std::string(record->mName) : "a member";
    const auto found = node.mPeers.find(name);
    // A member may go once it has said it is complete: it has all of this node's messages and
    // this node all of its.
    if (node.mGotAllComplete || (found != node.mPeers.end() && found->second.gotComplete))
        return;
    node.fail(name + " left before it was complete");
}

// The meeting judges the result, and followMeeting() carries its new step into mPhase without
// waiting for the next step().
void PeerNode::Listener::onCreateResult(bool ok, const DvNetObject::Fatal& error) {
    mNode.mMeeting.onEntered(ok, error.mNo, "create", mNode.mSession, mNode.lobbyDriver());
    mNode.followMeeting();
}

void PeerNode::Listener::onJoinResult(bool ok, const DvNetObject::Fatal& error) {
    mNode.mMeeting.onEntered(ok, error.mNo, "join", mNode.mSession, mNode.lobbyDriver());
    mNode.followMeeting();
}

void PeerNode::Listener::onSearchEnd(bool ok, const DvNetObject::Fatal& error) {
    mNode.mMeeting.onSearchEnd(ok, error.mNo, mNode.mSession);
    mNode.followMeeting();
}

} // namespace p2p_node

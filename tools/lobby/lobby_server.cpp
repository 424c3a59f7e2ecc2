/*
 * Runs the lobby on a single poll loop: each pass takes new connections, reads and handles frames,
 * writes queued output, then drops the peers that are finished. Frames are dispatched by type to
 * the handlers, which change the session table and answer through per-peer output buffers, so no
 * handler touches a socket. Peers are owned by the peer table, while sessions hold plain pointers
 * to them. A peer therefore has to leave its session before it is erased. Membership is recorded
 * twice, in the session's slot and in the peer's session and member fields, and joining and
 * leaving keep the two in step.
 */
#include "tools/lobby/lobby_server.h"

#include "port/sys/log.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

namespace lobby {

namespace server_detail {

constexpr const char* kLog = "lobby";
constexpr size_t kReadChunk = 4096;
// A peer that lets this much wait unread is dropped rather than held in memory.
constexpr size_t kOutputMax = 1u << 20;
// Lies outside the valid indices 0 to 15, so it can mean "none found yet" while a host is picked.
constexpr u8 kNoMember = 0xFF;

// `op` is one of FilterOperator: onSearch refuses the others.
bool compare(s64 a, s32 op, s64 b) {
    // Operands arrive widened to s64, so a u32 key value such as 4000000000 compares by its true
    // size and never turns negative.
    switch (static_cast<FilterOperator>(op)) {
    case FilterOperator::Equal:
        return a == b;
    case FilterOperator::NotEqual:
        return a != b;
    case FilterOperator::Less:
        return a < b;
    case FilterOperator::LessEqual:
        return a <= b;
    case FilterOperator::Greater:
        return a > b;
    case FilterOperator::GreaterEqual:
        return a >= b;
    }
    return false;
}

} // namespace server_detail

using namespace server_detail;

// One connection. Its address in memory must stay the same while it is in a session, because
// Session::members points at it; the unique_ptr in the peer table sees to that.
struct LobbyServer::Peer {
    std::unique_ptr<TcpStream> stream;
    FrameBuffer in;
    std::vector<u8> out;
    u64 id = 0; // 0 until its Hello
    std::string name;
    Address address{};
    bool canHost = true;
    // 0 while the peer is in no session. The member index below means something only while this
    // names a session.
    u32 session = 0;
    u8 member = 0;
    bool closing = false; // dropped once its output is out
};

// A session exists only while it has a member: the creator fills slot 0 before it enters the
// table, and the last leave erases it.
struct LobbyServer::Session {
    u32 id = 0;
    KeyList keys;
    std::vector<u8> binary;
    u8 memberLimit = kMemberMax;
    bool open = true;
    bool locked = false;
    KeyText keyText{};
    u32 seed = 0;
    u8 host = 0;
    // Indexed by member number, with null for a free slot. Slots aren't compacted when someone
    // leaves, since the other peers know members by these indices.
    Peer* members[kMemberMax] = {};
    u32 memberKeys[kMemberMax] = {};
    // Every key handed out in this session: a departed member's key is never given again.
    std::vector<u32> usedKeys;

    // Counts occupied slots. With gaps this is not the next free index: members 0 and 2 give 2,
    // yet slot 1 is the free one.
    u8 count() const {
        return static_cast<u8>(std::count_if(std::begin(members), std::end(members),
                                             [](const Peer* p) { return p != nullptr; }));
    }
};

// Returns null when the listener can't be opened on the port. A nonzero seed makes the drawn keys
// and seeds repeatable; 0 takes a seed from the system's random device.
std::unique_ptr<LobbyServer> LobbyServer::start(u16 port, u32 seed) {
    std::unique_ptr<TcpListener> listener = TcpListener::listenLoopback(port);
    if (listener == nullptr)
        return nullptr;
    return std::unique_ptr<LobbyServer>(new LobbyServer(std::move(listener), seed));
}

LobbyServer::LobbyServer(std::unique_ptr<TcpListener> listener, u32 seed)
    : mpListener(std::move(listener)), mRandom(seed != 0 ? seed : std::random_device{}()) {}

// Defined here, where Peer and Session are complete types, because the unique_ptrs holding them
// need that to delete them.
LobbyServer::~LobbyServer() = default;

// One pass of the loop. Reads for all peers come before any write, so answers and notices raised
// by one peer's frame can go out to the others in the same pass.
void LobbyServer::poll(u32 timeoutMs) {
    std::vector<WaitItem> items;
    items.push_back(WaitItem{mpListener->handle(), false});
    // Writability is asked for only while output is waiting; an idle socket is nearly always
    // writable and would end each wait at once.
    for (const auto& [handle, peer] : mPeers)
        items.push_back(WaitItem{handle, !peer->out.empty()});
    waitAny(items, timeoutMs);

    accept();
    std::vector<int> dropped;
    // A closing peer is no longer read, but stays in the table so that its last answer, such as a
    // Failed for a bad version, can still be written.
    for (auto& [handle, peer] : mPeers)
        if (!peer->closing && !readFrom(*peer))
            dropped.push_back(handle);
    for (auto& [handle, peer] : mPeers)
        if (!writeTo(*peer) || (peer->closing && peer->out.empty()))
            dropped.push_back(handle);
    // A peer can fail both its read and its write and be listed twice. Without this the second
    // lookup would find nothing and be dereferenced.
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    for (const int handle : dropped) {
        auto found = mPeers.find(handle);
        Peer& peer = *found->second;
        // Must come before the erase: it clears the session's pointer to this peer. It may queue
        // notices for others that are on the dropped list too, which works because each of them is
        // still in the table until its own turn.
        leaveSession(peer);
        PORT_LOG_INFO(kLog, "peer %" PRIu64 " gone", peer.id);
        mPeers.erase(found);
        // Those told of the leave hear it at the next pass's write.
    }
}

void LobbyServer::accept() {
    while (std::unique_ptr<TcpStream> stream = mpListener->accept()) {
        const int handle = stream->handle();
        auto peer = std::make_unique<Peer>();
        peer->stream = std::move(stream);
        mPeers[handle] = std::move(peer);
    }
}

// Drains the socket, then handles every complete frame. False means the connection is over and the
// peer is to be dropped; a partial frame stays in the buffer for a later pass.
bool LobbyServer::readFrom(Peer& peer) {
    u8 chunk[kReadChunk];
    for (;;) {
        const s32 got = peer.stream->receive(chunk);
        if (got == kSocketWouldBlock)
            break;
        if (got == kSocketClosed)
            return false;
        peer.in.append(chunk, static_cast<size_t>(got));
    }
    Message message;
    for (;;) {
        const FrameStatus status = peer.in.next(&message);
        if (status == FrameStatus::Incomplete)
            return true;
        if (status == FrameStatus::Refused) {
            PORT_LOG_WARNING(kLog, "peer %" PRIu64 " sent bytes that are no frame; closing", peer.id);
            return false;
        }
        handle(peer, message);
        // Frames queued behind the one that set closing are not handled.
        if (peer.closing)
            return true;
    }
}

// Sends until the socket takes no more and keeps the unsent tail. The size limit is checked after
// sending, so only what the peer has failed to take counts against it.
bool LobbyServer::writeTo(Peer& peer) {
    while (!peer.out.empty()) {
        const s32 sent = peer.stream->send(peer.out);
        if (sent == kSocketWouldBlock)
            break;
        if (sent == kSocketClosed)
            return false;
        peer.out.erase(peer.out.begin(), peer.out.begin() + sent);
    }
    return peer.out.size() <= kOutputMax;
}

// Only queues the frame; the bytes leave in writeTo. A message that breaks a bound leaves the
// buffer unchanged, so the frames around it stay intact.
void LobbyServer::send(Peer& peer, const Message& message) {
    if (!appendFrame(&peer.out, message))
        PORT_LOG_ERROR(kLog, "a %s for peer %" PRIu64 " breaks a bound; not sent",
                       messageName(messageType(message)), peer.id);
}

void LobbyServer::fail(Peer& peer, MessageType request, Reason reason) {
    PORT_LOG_INFO(kLog, "peer %" PRIu64 ": %s refused (reason %u)", peer.id, messageName(request),
                  static_cast<u32>(reason));
    send(peer, Failed{request, static_cast<u32>(reason)});
}

void LobbyServer::handle(Peer& peer, const Message& message) {
    const MessageType type = messageType(message);
    // Nothing counts before the Hello, and a peer says it once; the lobby's own messages never
    // come from a peer.
    const bool hello = type == MessageType::Hello;
    // With id 0 only a Hello passes, and with id 5 a Hello is what gets refused. The second test
    // relies on the enum's numbering: requests run up to Refresh (9) and the lobby's own messages
    // start at 32.
    if ((peer.id == 0) != hello || static_cast<u8>(type) > static_cast<u8>(MessageType::Refresh)) {
        PORT_LOG_WARNING(kLog, "peer %" PRIu64 " sent a %s out of turn; closing", peer.id, messageName(type));
        peer.closing = true;
        return;
    }
    Session* session = sessionOf(peer);
    switch (type) {
    case MessageType::Hello:
        onHello(peer, std::get<Hello>(message));
        break;
    case MessageType::Create:
        onCreate(peer, std::get<Create>(message));
        break;
    case MessageType::Search:
        onSearch(peer, std::get<Search>(message));
        break;
    case MessageType::Join:
        onJoin(peer, std::get<Join>(message));
        break;
    case MessageType::Leave:
        if (session == nullptr) {
            fail(peer, type, Reason::NotInSession);
            break;
        }
        // May destroy the session, so the session pointer must not be used after this call.
        leaveSession(peer);
        send(peer, Left{});
        break;
    case MessageType::SetLock:
        onSetLock(peer, std::get<SetLock>(message).locked);
        break;
    case MessageType::SetOpen:
        onSetOpen(peer, std::get<SetOpen>(message).open);
        break;
    case MessageType::SetCanHost:
        // Gets no answer and doesn't move the current host; it counts the next time leaveSession
        // has to pick one.
        peer.canHost = std::get<SetCanHost>(message).canHost;
        break;
    case MessageType::Refresh:
        if (session == nullptr)
            fail(peer, type, Reason::NotInSession);
        else
            send(peer, Info{summarize(*session)});
        break;
    default:
        break;
    }
}

void LobbyServer::onHello(Peer& peer, const Hello& m) {
    if (m.version != kProtocolVersion) {
        fail(peer, MessageType::Hello, Reason::BadVersion);
        // The id stays 0 and the Failed just queued is still written before the peer is dropped.
        peer.closing = true;
        return;
    }
    peer.id = mNextPeerId++;
    // Names go into log lines and to other peers: no control characters.
    peer.name = m.name;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall
    // below 0x20 and be replaced.
    for (char& c : peer.name)
        if (static_cast<u8>(c) < 0x20 || c == 0x7F)
            c = '?';
    peer.address = m.address;
    peer.canHost = m.canHost;
    send(peer, Welcome{peer.id});
    PORT_LOG_INFO(kLog, "peer %" PRIu64 " is \"%s\"", peer.id, peer.name.c_str());
}

// Null when the peer is in no session. This depends on 0 never being used as a session id.
LobbyServer::Session* LobbyServer::sessionOf(const Peer& peer) {
    auto found = mSessions.find(peer.session);
    return found != mSessions.end() ? found->second.get() : nullptr;
}

// Draws until the key is neither 0 nor used before in this session. The caller has to add it to
// usedKeys itself.
u32 LobbyServer::drawSessionKey(const Session& session) {
    for (;;) {
        const u32 key = static_cast<u32>(mRandom());
        if (key != 0 &&
            std::find(session.usedKeys.begin(), session.usedKeys.end(), key) == session.usedKeys.end())
            return key;
    }
}

Summary LobbyServer::summarize(const Session& session) const {
    Summary s;
    s.session = session.id;
    s.keys = session.keys;
    s.binary = session.binary;
    s.members = session.count();
    s.memberLimit = session.memberLimit;
    s.open = session.open;
    // With the host's slot empty, the host fields keep their defaults.
    if (const Peer* host = session.members[session.host]) {
        s.hostName = host->name;
        s.hostId = host->id;
        s.hostAddress = host->address;
    }
    return s;
}

// Reads the member's key from the session, so the slot and key must be set first.
Entered LobbyServer::entered(const Session& session, u8 member) const {
    Entered e;
    e.member = member;
    e.sessionKey = session.memberKeys[member];
    e.host = session.host;
    e.keyText = session.keyText;
    e.seed = session.seed;
    e.summary = summarize(session);
    return e;
}

// The slot must be occupied; it is dereferenced unchecked.
MemberJoined LobbyServer::memberRecord(const Session& session, u8 member) const {
    const Peer& peer = *session.members[member];
    return MemberJoined{member, peer.id, peer.name, session.host == member, peer.address};
}

void LobbyServer::onCreate(Peer& peer, const Create& m) {
    if (sessionOf(peer) != nullptr) {
        fail(peer, MessageType::Create, Reason::InSession);
        return;
    }
    auto session = std::make_unique<Session>();
    session->id = mNextSession++;
    session->keys = m.keys;
    session->binary = m.binary;
    session->memberLimit = m.memberLimit;
    static constexpr char kKeyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The array's size is 63 with its terminating zero, so the modulus is 62 and the zero is never
    // picked. The text fills all 9 characters and has no terminator of its own.
    for (char& c : session->keyText)
        c = kKeyAlphabet[mRandom() % (sizeof(kKeyAlphabet) - 1)];
    do {
        session->seed = static_cast<u32>(mRandom());
    } while (session->seed == 0);
    session->host = 0;
    session->members[0] = &peer;
    session->memberKeys[0] = drawSessionKey(*session);
    session->usedKeys.push_back(session->memberKeys[0]);
    peer.session = session->id;
    peer.member = 0;
    // Taken before the move, which leaves `session` null; the object itself stays where it is.
    Session& made = *session;
    mSessions[made.id] = std::move(session);
    send(peer, Created{entered(made, 0)});
    PORT_LOG_INFO(kLog, "peer %" PRIu64 " created session %u for %u members", peer.id, made.id,
                  static_cast<u32>(made.memberLimit));
}

// The open flag isn't tested, so closed sessions are found too and the Summary shows their state.
// Attribute example: a session with 6 matches a search for 2, but not one for 10, since 6 & 10 is
// 2.
bool LobbyServer::matches(const Session& session, const Search& search) const {
    const s64 members = session.count();
    // A limit of 4 with 3 members leaves 1 free, so a search asking for 2 passes over it. Asking
    // for 0 lets full sessions through.
    const s64 free = static_cast<s64>(session.memberLimit) - members;
    if (session.locked || (session.keys.attribute & search.attribute) != search.attribute ||
        (search.gameType != 0 && search.gameType != session.keys.gameType) ||
        (search.gameMode != 0 && search.gameMode != session.keys.gameMode) || free < search.freeSlots)
        return false;
    for (const Filter& f : search.filters) {
        // Stands as it is for the Members target; the branches below replace it for the other two.
        s64 value = members;
        if (f.target == static_cast<s32>(FilterTarget::Key)) {
            auto key = std::find_if(session.keys.keys.begin(), session.keys.keys.end(),
                                    [&f](const Key& k) { return k.type == f.key.type; });
            // A session lacking the key fails the filter whatever the operator, NotEqual included.
            if (key == session.keys.keys.end())
                return false;
            value = key->value;
        } else if (f.target == static_cast<s32>(FilterTarget::FreeSlots)) {
            value = free;
        }
        if (!compare(value, f.op, f.key.value))
            return false;
    }
    return true;
}

void LobbyServer::onSearch(Peer& peer, const Search& m) {
    // All filters are checked before any session is looked at, so a bad one yields a single Failed
    // and no partial results. matches and compare rely on this.
    for (const Filter& f : m.filters) {
        if (f.target < static_cast<s32>(FilterTarget::Key) ||
            f.target > static_cast<s32>(FilterTarget::FreeSlots) ||
            f.op < static_cast<s32>(FilterOperator::Equal) ||
            f.op > static_cast<s32>(FilterOperator::GreaterEqual)) {
            fail(peer, MessageType::Search, Reason::BadFilter);
            return;
        }
    }
    std::vector<const Session*> found;
    // Once maxResults are found, the size test comes first and spares the rest the matching.
    for (const auto& [id, session] : mSessions)
        if (found.size() < m.maxResults && matches(*session, m))
            found.push_back(session.get());
    for (size_t i = 0; i < found.size(); ++i)
        send(peer, Result{static_cast<u8>(i), summarize(*found[i])});
    send(peer, SearchEnd{static_cast<u8>(found.size())});
}

void LobbyServer::onJoin(Peer& peer, const Join& m) {
    if (sessionOf(peer) != nullptr) {
        fail(peer, MessageType::Join, Reason::InSession);
        return;
    }
    auto found = mSessions.find(m.session);
    // A locked session gets the same answer as one that doesn't exist, and is tested before the
    // open flag and the limit, so neither is revealed.
    if (found == mSessions.end() || found->second->locked) {
        fail(peer, MessageType::Join, Reason::NotFound);
        return;
    }
    Session& session = *found->second;
    if (!session.open) {
        fail(peer, MessageType::Join, Reason::Closed);
        return;
    }
    if (session.count() >= session.memberLimit) {
        fail(peer, MessageType::Join, Reason::Full);
        return;
    }
    // Takes the lowest free slot: with members 0 and 2 present the newcomer becomes 1. The full
    // check above ensures a free slot, provided memberLimit is at most kMemberMax.
    u8 member = 0;
    while (session.members[member] != nullptr)
        ++member;
    session.members[member] = &peer;
    session.memberKeys[member] = drawSessionKey(session);
    session.usedKeys.push_back(session.memberKeys[member]);
    peer.session = session.id;
    peer.member = member;
    // Queued ahead of the member records, so the newcomer knows which session they belong to.
    send(peer, Joined{entered(session, member)});
    const MemberJoined newcomer = memberRecord(session, member);
    for (u8 other = 0; other < kMemberMax; ++other) {
        if (other == member || session.members[other] == nullptr)
            continue;
        send(peer, memberRecord(session, other));
        send(*session.members[other], newcomer);
    }
    PORT_LOG_INFO(kLog, "peer %" PRIu64 " joined session %u as member %u", peer.id, session.id,
                  static_cast<u32>(member));
}

// Any member may set the lock, host or not. The sender gets LockDone, and the others get both
// flags, whichever one changed.
void LobbyServer::onSetLock(Peer& peer, bool locked) {
    Session* session = sessionOf(peer);
    if (session == nullptr) {
        fail(peer, MessageType::SetLock, Reason::NotInSession);
        return;
    }
    session->locked = locked;
    send(peer, LockDone{locked});
    for (Peer* other : session->members)
        if (other != nullptr && other != &peer)
            send(*other, Flags{session->open, session->locked});
    PORT_LOG_INFO(kLog, "session %u %s", session->id, locked ? "locked" : "unlocked");
}

void LobbyServer::onSetOpen(Peer& peer, bool open) {
    Session* session = sessionOf(peer);
    if (session == nullptr) {
        fail(peer, MessageType::SetOpen, Reason::NotInSession);
        return;
    }
    // Affects joining only; present members stay.
    session->open = open;
    send(peer, OpenDone{open});
    for (Peer* other : session->members)
        if (other != nullptr && other != &peer)
            send(*other, Flags{session->open, session->locked});
    PORT_LOG_INFO(kLog, "session %u %s", session->id, open ? "opened" : "closed");
}

// Serves both a Leave request and a dropped connection, so it does nothing for a peer in no
// session. The Left answer is up to the caller.
void LobbyServer::leaveSession(Peer& peer) {
    auto found = mSessions.find(peer.session);
    peer.session = 0;
    if (found == mSessions.end())
        return;
    Session& session = *found->second;
    const u8 gone = peer.member;
    // Cleared before any notice goes out, so the leaver hears none and can't be chosen as host.
    session.members[gone] = nullptr;
    PORT_LOG_INFO(kLog, "peer %" PRIu64 " left session %u (member %u)", peer.id, session.id,
                  static_cast<u32>(gone));
    if (session.count() == 0) {
        PORT_LOG_INFO(kLog, "session %u ended", session.id);
        mSessions.erase(found);
        return;
    }
    for (Peer* other : session.members)
        if (other != nullptr)
            send(*other, MemberLeft{gone});
    if (session.host != gone)
        return;
    // The first member that may host takes over; when none may, the first member does.
    u8 next = kNoMember;
    for (u8 i = 0; i < kMemberMax && next == kNoMember; ++i)
        if (session.members[i] != nullptr && session.members[i]->canHost)
            next = i;
    // Example: host 0 leaves members 1 and 3. If only 3 may host, the loop above picks 3; if
    // neither may, this one picks 1. Someone is left at this point, so an index is always found.
    for (u8 i = 0; i < kMemberMax && next == kNoMember; ++i)
        if (session.members[i] != nullptr)
            next = i;
    session.host = next;
    for (Peer* other : session.members)
        if (other != nullptr)
            send(*other, HostChanged{next});
    PORT_LOG_INFO(kLog, "session %u: member %u is the host", session.id, static_cast<u32>(next));
}

} // namespace lobby

/*
 * Runs a node that shares record r0 through the network system: the writer acquires, writes and
 * releases it, then the reader acquires, reads and releases it. step() calls Main::move(), which
 * moves the base system and the network and then calls frame(), where the phases advance. Requests
 * go to the member holding the record; the answers arrive in granted() and refused(), which only
 * set flags for share(). The reader then sends the checksum it read, the writer answers, the
 * reader leaves and the writer follows. Failures are noted in fail(), and finish() takes the
 * record and the session down outside move().
 */
#include "tools/p2p_node/system_node.h"

#include "engine/app/shell/main_system.h"
#include "engine/core/classes/object.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_stream.h"
#include "engine/network/network_system.h"
#include "engine/network/session_database.h"
#include "engine/network/udp_p2p_endpoint.h"
#include "port/net/udp_endpoint.h"
#include "tools/lobby/lobby_driver.h"

#include <algorithm>
#include <cstdio>

namespace p2p_node {

using namespace nNetwork;
using nSharedMemory2::RecordMessage;

namespace system_node_detail {

// Not the message nodes' game type: a --system node never meets one that sends messages.
constexpr u32 kSystemGameType = 0x5033;
// The shared records of type 0.
constexpr u32 kRecordType = 0;

// Pads with zeros to eight lowercase digits: 0x1F gives 0000001f.
std::string hex8(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The start that all three requests share: the value in four bytes, high byte first, then the
// type, the name's length and the name without a terminator. Value 1 and the name "r0" give 00 00
// 00 01, the type, 02, 72 30, which is 8 bytes.
std::vector<u8> encodeHead(u32 value, RecordMessage type, const std::string& name) {
    // Longer names could not be read back by the holder.
    const u32 length = static_cast<u32>(std::min<size_t>(name.size(), nSharedMemory2::kRecordNameMax));
    std::vector<u8> bytes = {static_cast<u8>(value >> 24), static_cast<u8>(value >> 16),
                             static_cast<u8>(value >> 8),  static_cast<u8>(value),
                             static_cast<u8>(type),        static_cast<u8>(length)};
    bytes.insert(bytes.end(), name.begin(), name.begin() + length);
    return bytes;
}

} // namespace system_node_detail

using namespace system_node_detail;

// Repeats the pattern to the end of the record: with "abc", byte 3 is 'a' again because 3 % 3 is
// 0. An empty pattern leaves zeros, and returning early keeps the modulo from dividing by zero.
std::array<u8, kRecordBytes> recordContents(const std::string& pattern) {
    std::array<u8, kRecordBytes> contents{};
    if (pattern.empty())
        return contents;
    for (u32 i = 0; i < kRecordBytes; ++i)
        contents[i] = static_cast<u8>(pattern[i % pattern.size()]);
    return contents;
}

// The fixed text has 21 bytes and a name at most 31, so the 52 bytes together fit the 64 of a
// record, and the writer's name is always whole in the contents.
std::string defaultPattern(const std::string& name) {
    return std::string("record r0 written by ") + name;
}

// Starts from all ones and inverts the result, as CRC-32 commonly does. Writer and reader must
// compute it alike, since onReadNote() compares their values.
u32 contentsCrc(const u8* data, u32 size) {
    return ~crc32UpdateBytes(data, size, 0xFFFFFFFFu);
}

// The force byte follows the name. share() passes 0 in it, here and for the write.
std::vector<u8> encodeAcquire(u32 value, const std::string& name, u8 force) {
    std::vector<u8> bytes = encodeHead(value, RecordMessage::Acquire, name);
    bytes.push_back(force);
    return bytes;
}

// A release is the shared head alone, with neither force byte nor contents.
std::vector<u8> encodeRelease(u32 value, const std::string& name) {
    return encodeHead(value, RecordMessage::Release, name);
}

// The contents run to the end of the message and carry no length of their own, so their size
// follows from the size of the message.
std::vector<u8> encodeWrite(u32 value, const std::string& name, u8 force, const u8* contents, u32 size) {
    std::vector<u8> bytes = encodeHead(value, RecordMessage::Write, name);
    bytes.push_back(force);
    bytes.insert(bytes.end(), contents, contents + size);
    return bytes;
}

// Always five bytes: the type, then the checksum from the high byte down, so 0x12345678 goes out
// as 12 34 56 78.
std::vector<u8> encodeReadNote(ReadNote type, u32 crc) {
    return {static_cast<u8>(type), static_cast<u8>(crc >> 24), static_cast<u8>(crc >> 16),
            static_cast<u8>(crc >> 8), static_cast<u8>(crc)};
}

// Takes just what encodeReadNote() makes and leaves both outputs alone when it returns false. The
// type is checked against Seen as the highest value, so a note type added after it needs this
// bound raised.
bool decodeReadNote(const u8* data, u32 size, ReadNote* type, u32* crc) {
    if (data == nullptr || size != 5 || data[0] > static_cast<u8>(ReadNote::Seen))
        return false;
    *type = static_cast<ReadNote>(data[0]);
    *crc = static_cast<u32>(data[1]) << 24 | static_cast<u32>(data[2]) << 16 |
           static_cast<u32>(data[3]) << 8 | data[4];
    return true;
}

// --- The record ---

NodeRecord::NodeRecord() {
    // The name decides who holds the record: start() passes it to findNode().
    mName = DvString(kRecordName);
}

void NodeRecord::write(DvStream& stream) {
    stream.write(mContents.data(), kRecordBytes);
}

// Reads into a local array first, so a stream that is too short leaves the old contents and the
// count untouched.
void NodeRecord::read(DvStream& stream) {
    std::array<u8, kRecordBytes> contents{};
    if (stream.read(contents.data(), kRecordBytes) != kRecordBytes)
        return;
    mContents = contents;
    // The reader's signal that contents are here: share() sends no acquire from the reader while
    // this is 0.
    ++mReads;
}

// --- The systems ---

// The network system of a node: this machine is known to its peers by the id the lobby gave it,
// which relayed and not yet keyed blocks name their ends by.
class SystemNode::Network final : public sNetwork {
public:
    explicit Network(port::NetStack* stack) : sNetwork(nullptr, stack) {}

    // Fails until the lobby has sent its welcome, and leaves *id unwritten in that case.
    bool localUniqueId(u32, u32, DvNetUniqueId* id) override {
        const lobby::LobbyDriver* driver = lobbyDriver();
        if (driver == nullptr || !driver->isWelcomed() || id == nullptr)
            return false;
        *id = driver->uniqueId();
        return true;
    }

    // The only driver object session 0 ever has is the one the node's factory made.
    lobby::LobbyDriver* lobbyDriver() const {
        Session* zero = session(0);
        return zero != nullptr ? static_cast<lobby::LobbyDriver*>(zero->sessionDriver().driver()) : nullptr;
    }
};

// The node's main system: the frame clock, then the network system, then the node.
class SystemNode::Main final : public sMain {
public:
    Main(SystemNode& node, port::NetStack* stack) : mNode(node), mpNetwork(new Network(stack)) {
        // Unpaced: the node waits on its socket between frames instead.
        setFrameWait(false);
    }
    // The threads stop before the network is deleted. The network in turn goes while the base
    // system still stands, as the base destructor runs after this body.
    ~Main() override {
        stopThreads();
        delete mpNetwork;
    }

    // The node comes last, so frame() works with the flags and phases that the network's move()
    // has just left.
    void move() override {
        sMain::move();
        mpNetwork->move();
        mNode.frame();
    }

    Network* network() const { return mpNetwork; }

private:
    SystemNode& mNode;
    Network* mpNetwork;
};

// Passes the events of session 0 to the node. Results of create, join and search go to mMeeting
// first; followMeeting() then carries the meeting's step into mPhase at once.
class SystemNode::Listener final : public SessionListener {
public:
    explicit Listener(SystemNode& node) : mNode(node) {}
    void onLeave() override { mNode.onLeave(); }
    void onFailure(const DvNetObject::Fatal& error) override {
        mNode.fail("the session failed (" + hex8(static_cast<u32>(error.mNo)) + ")");
    }
    void onMemberLeave(s32, const NetMemberRecord* record) override {
        mNode.onMemberLeave(record != nullptr ? std::string(record->mName) : "a member");
    }
    void onCreateResult(bool ok, const DvNetObject::Fatal& error) override {
        mNode.mMeeting.onEntered(ok, error.mNo, "create", *mNode.mpNetwork->session(0),
                                 mNode.mpNetwork->lobbyDriver());
        mNode.followMeeting();
    }
    void onJoinResult(bool ok, const DvNetObject::Fatal& error) override {
        mNode.mMeeting.onEntered(ok, error.mNo, "join", *mNode.mpNetwork->session(0),
                                 mNode.mpNetwork->lobbyDriver());
        mNode.followMeeting();
    }
    void onSearchEnd(bool ok, const DvNetObject::Fatal& error) override {
        mNode.mMeeting.onSearchEnd(ok, error.mNo, *mNode.mpNetwork->session(0));
        mNode.followMeeting();
    }

private:
    SystemNode& mNode;
};

// Receives only the notes registered under kReadNoteKind. Requests for the record and their
// answers go through the shared records instead.
class SystemNode::Notes final : public NetDelegate {
public:
    explicit Notes(SystemNode& node) : NetDelegate(nullptr), mNode(node) {}
    void invoke(s32, const u8* data, u32 size) override { mNode.onReadNote(data, size); }

private:
    SystemNode& mNode;
};

// --- The node ---

const char* systemPhaseName(SystemNode::Phase phase) {
    switch (phase) {
    case SystemNode::Phase::Starting:
        return "reaching the lobby";
    case SystemNode::Phase::Searching:
        return "searching for a session";
    case SystemNode::Phase::Entering:
        return "entering the session";
    case SystemNode::Phase::Gathering:
        return "waiting for the other member";
    case SystemNode::Phase::Sharing:
        return "sharing r0";
    case SystemNode::Phase::Confirming:
        return "waiting for the writer to hear that r0 was read";
    case SystemNode::Phase::Leaving:
        return "leaving";
    case SystemNode::Phase::Done:
        return "done";
    case SystemNode::Phase::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumeration. The texts above are worded to follow
    // "while" in the failure lines.
    return "?";
}

// Makes no system yet: that is left to start(), and step() returns at once until then.
SystemNode::SystemNode(const NodeOptions& options, std::function<void(const std::string&)> print)
    : mOptions(options), mPrint(std::move(print)),
      mMeeting(
          mOptions, kSystemGameType, [this](const std::string& why) { fail(why); },
          [this](const std::string& line) { mPrint(line); }) {}

// Also runs for a node that was not started, whose network pointer is null. Otherwise the listener
// and the note entry are taken off while the session can still be reached, before the objects they
// point to go.
SystemNode::~SystemNode() {
    if (mpNetwork != nullptr) {
        if (Session* zero = mpNetwork->session(0)) {
            zero->removeListener(mpListener.get());
            zero->callback()->clearEntry(kReadNoteKind);
        }
        // The record leaves the shared records before it goes.
        mpNetwork->destroySharedMemory(kRecordType);
    }
    // Main owns the network and deletes it here, so the plain pointer is cleared right after.
    mpMain.reset();
    mpNetwork = nullptr;
}

// finish() prints this after it has destroyed the sessions. A node without a network reports 0.
u32 SystemNode::poolBlocksInUse() const {
    return mpNetwork != nullptr ? mpNetwork->lentBlocksAtSessionEnd() : 0;
}

// The order is the network system, the socket, both factories, the session, its listeners, the
// driver and last the record. A failure on the way returns false with the phase at Failed; what
// was made so far stays until the destructor or finish().
bool SystemNode::start(port::NetStack& stack) {
    netTickUpdate();
    mStartMs = netTickMs();
    mpMain = std::make_unique<Main>(*this, &stack);
    mpNetwork = mpMain->network();

    port::UdpEndpointConfig config;
    config.local = port::Ipv4Endpoint{port::kIpv4Loopback, 0};
    config.silenceLimitMs = mpNetwork->unresponsiveLimit();
    std::unique_ptr<port::UdpEndpoint> udp = port::UdpEndpoint::open(stack, config);
    if (udp == nullptr) {
        fail("no UDP socket on 127.0.0.1");
        return false;
    }
    mPort = udp->address().endpoint.port;
    // Kept for wait(), as the owning pointer is moved into the endpoint below. onLeave() clears
    // it.
    mpUdp = udp.get();

    lobby::LobbyDriverSettings settings;
    settings.lobbyPort = mOptions.lobbyPort;
    settings.name = mOptions.name;
    settings.memberLimit = static_cast<u8>(mOptions.members);
    // Must be read before the next line moves the endpoint out of udp.
    udp->addressRecord(settings.address.data());
    mpPendingEndpoint = std::make_unique<UdpP2pEndpoint>(std::move(udp));
    mpPendingEndpoint->setDrop(mOptions.dropPerMillion, 0x5EEDu ^ mPort);
    // Captures the settings by copy, because the factory is kept beyond the end of this function.
    // Both factories are set before the session is created.
    mpNetwork->setDriverObjectFactory([settings] { return std::make_unique<lobby::LobbyDriver>(settings); });
    // Gives the endpoint out on the first call and null on later ones, since the move empties
    // mpPendingEndpoint.
    mpNetwork->setEndpointFactory(
        [this]() -> std::unique_ptr<P2pEndpoint> { return std::move(mpPendingEndpoint); });

    mpNetwork->createSession();
    Session* zero = mpNetwork->session(0);
    if (zero == nullptr) {
        fail("the network system made no session");
        return false;
    }
    // The node owns the listener and the note receiver, and the session is given plain pointers,
    // so the destructor has to unregister them before they go.
    mpListener = std::make_unique<Listener>(*this);
    zero->addListener(mpListener.get());
    mpNotes = std::make_unique<Notes>(*this);
    zero->callback()->setEntry(kReadNoteKind, mpNotes.get(), false, false);
    zero->connection()->mRelayEnabled = mOptions.relay;
    // The driver object at once, from the factory: it reaches the lobby while the node waits for
    // its welcome, so that the session enters with the id the lobby gives.
    zero->sessionDriver().setDriver(mpNetwork->createDriverObject());

    mpNetwork->createSharedMemory(kRecordType);
    nSharedMemory2::Object* shared = mpNetwork->sharedMemory(kRecordType);
    if (shared == nullptr || !shared->mInit) {
        fail("the network system made no shared records");
        return false;
    }
    // Every member places the record alike, on one node per member index, before the session is
    // entered: a request that reaches a holder without the record is dropped.
    for (u32 m = 0; m < mOptions.members; ++m)
        shared->hash().addNode(new nSharedMemory2::CNode(static_cast<s32>(m)));
    // From here on mpNode->mId is the index of the member that request() sends to. Members 0 and 1
    // are the candidates in a session of two.
    mRecord.mpNode = shared->hash().findNode(mRecord.mName);
    if (mRecord.mpNode == nullptr || !shared->addRecord(&mRecord)) {
        fail("record r0 could not be placed");
        return false;
    }
    // Lets the answers to this node's requests arrive, as calls of granted() and refused().
    shared->setHandler(this);
    print("node " + mOptions.name + " endpoint 127.0.0.1:" + std::to_string(mPort));
    return true;
}

void SystemNode::wait(u32 ms) {
    if (mpUdp != nullptr)
        mpUdp->waitReadable(ms);
}

// A failure leaves the session and finishes without another move(); a normal end is noticed right
// after the move() that reached Done. finish() is kept out of move() because it destroys sessions
// whose callbacks may still be running there.
void SystemNode::step() {
    if (mFinished || mpMain == nullptr)
        return;
    if (mPhase == Phase::Failed) {
        // Outside the systems' move, which may be what reported the failure: the lobby tells the
        // other member at once instead of its waiting out the silence limit.
        if (!mLeftAfterFailure) {
            // Set before the call, so the leave is tried once. Should it report back through
            // onLeave(), the phase is already Failed and the first reason stays.
            mLeftAfterFailure = true;
            if (Session* zero = mpNetwork->session(0))
                zero->leave();
        }
        finish();
        return;
    }
    mpMain->move();
    if (mPhase == Phase::Done)
        finish();
}

// Called by Main::move() once the network has moved. The time limit holds in each unfinished
// phase, so waiting for the other member, for a grant or for the leave cannot go on for ever.
void SystemNode::frame() {
    if (isFinished())
        return;
    const u64 now = netTickMs();
    if (now - mStartMs >= mOptions.timeLimitMs) {
        fail("time limit of " + std::to_string(mOptions.timeLimitMs) + " ms reached while " +
             systemPhaseName(mPhase));
        return;
    }
    // May go from Gathering to Sharing, in which case the first share() follows in the same frame.
    advance(now);
    if (mPhase == Phase::Sharing)
        share();
}

void SystemNode::advance(u64 now) {
    Session& zero = *mpNetwork->session(0);
    lobby::LobbyDriver* driver = mpNetwork->lobbyDriver();
    switch (mPhase) {
    case Phase::Starting:
    case Phase::Searching:
    case Phase::Entering:
        mMeeting.advance(now, zero, driver);
        followMeeting();
        return;
    case Phase::Gathering:
        gather();
        return;
    // frame() handles Sharing itself. Confirming waits for the writer's note or its leave, and
    // Leaving waits for onLeave().
    default:
        return;
    }
}

// The listener calls this too, so it may run after the node has moved on to Gathering or has
// failed. The guard keeps the phase from going back to a meeting step.
void SystemNode::followMeeting() {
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
    case LobbyMeeting::Step::Failed:
        break;
    }
}

// Returns without a word while members are missing and is called again in the next frame. Once
// enough are there, their indices and names must fit, or the node fails.
void SystemNode::gather() {
    const SessionDatabase& db = *mpNetwork->session(0)->database();
    u32 present = 0;
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m)
        present += db.isMemberValid(m) ? 1 : 0;
    if (present < mOptions.members)
        return;
    // The record was placed on member indices 0 to members - 1: the session must have exactly those.
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m) {
        // An index must be valid exactly when it is below the member count. With 2 members,
        // indices 0 and 1 pass, 0 and 2 fail at m = 1, and a third member at index 2 fails there.
        if (db.isMemberValid(m) != (m < static_cast<s32>(mOptions.members))) {
            fail("the session's members are not members 0 to " + std::to_string(mOptions.members - 1));
            return;
        }
    }
    for (s32 m = 0; m < static_cast<s32>(mOptions.members); ++m) {
        if (m != db.selfIndex() && memberName(m) == mOptions.name) {
            fail("member " + std::to_string(m) + " has this node's name");
            return;
        }
    }
    print("node " + mOptions.name + " gathered " + std::to_string(present) + " members");
    print("node " + mOptions.name + " r0 is held by member " + std::to_string(mRecord.mpNode->mId) + " (" +
          memberName(mRecord.mpNode->mId) + ")");
    mPhase = Phase::Sharing;
}

std::string SystemNode::memberName(s32 member) const {
    const Member* m = mpNetwork->session(0)->database()->member(member);
    return m != nullptr && m->isValid() ? std::string(m->mRecord.mName) : "member " + std::to_string(member);
}

// Sends to the holder in the same way whether that is the other member or this node. A send that
// is not taken fails the node and returns false, so callers can store the result directly as their
// "sent" flag.
bool SystemNode::request(const std::vector<u8>& bytes, const char* what) {
    nSharedMemory2::Object* shared = mpNetwork->sharedMemory(kRecordType);
    const s32 holder = mRecord.mpNode->mId;
    if (shared == nullptr || !shared->send(bytes.data(), static_cast<u32>(bytes.size()), holder, true)) {
        fail(std::string("the ") + what + " of r0 could not be sent to member " + std::to_string(holder));
        return false;
    }
    return true;
}

// Notes the owner in a copy that another member holds the record for; -1 stands for no owner, as
// after a release.
void SystemNode::setKnownOwner(s32 owner) {
    // The holder's own copy is the records' to keep: its owner changes only as the requests arrive.
    if (mRecord.mpNode->mId != mpNetwork->session(0)->database()->selfIndex())
        mRecord.mOwner = owner;
}

// The value is the one the request carried, and it tells the grant of an acquire from that of a
// write. Other values, such as the 0 sent with a release, change nothing.
void SystemNode::granted(u32 value) {
    if (value == kValueAcquire)
        mGranted = true;
    else if (value == kValueWrite)
        mWriteGranted = true;
}

// The value serves as the flag as well: share() takes 0 as no refusal, so a request whose refusal
// must be noticed needs a value other than 0.
void SystemNode::refused(u32 value) {
    mRefused = static_cast<s32>(value);
}

// Sends at most one request in a frame, and each grant opens the way to the next. The writer goes
// through acquire, write and release; the reader waits for contents, then acquires, reads,
// releases and sends its note. A refusal is looked at first, because no grant would follow it.
void SystemNode::share() {
    if (mRefused != 0) {
        fail(std::string("the holder refused the ") + (mRefused == kValueWrite ? "write" : "acquire") +
             " of r0");
        return;
    }
    Session& zero = *mpNetwork->session(0);
    const s32 self = zero.database()->selfIndex();
    if (mOptions.writer) {
        if (!mAcquireSent) {
            mAcquireSent = request(encodeAcquire(kValueAcquire, kRecordName, 0), "acquire");
            return;
        }
        if (mGranted && !mWriteSent) {
            // The holder's grant may have pushed its copy here: the written contents replace it.
            setKnownOwner(self);
            // The contents are set in the local copy and sent from there. The checksum printed
            // below and the one compared in onReadNote() are taken from this same copy.
            mRecord.mContents =
                recordContents(mOptions.pattern.empty() ? defaultPattern(mOptions.name) : mOptions.pattern);
            mWriteSent = request(
                encodeWrite(kValueWrite, kRecordName, 0, mRecord.mContents.data(), kRecordBytes), "write");
            return;
        }
        // The release waits until the write is granted. mReleased is set only after the release
        // was sent, and onReadNote() and onMemberLeave() rely on it.
        if (mWriteGranted && !mReleased) {
            print("node " + mOptions.name + " wrote r0: crc32 " +
                  hex8(contentsCrc(mRecord.mContents.data(), kRecordBytes)));
            if (!request(encodeRelease(0, kRecordName), "release"))
                return;
            mReleased = true;
            setKnownOwner(-1);
            print("node " + mOptions.name + " released r0");
        }
        // The writer stays until the reader has gone: it may hold the record the reader asks for.
        return;
    }
    // The reader asks once the written contents are here (pushed by the holder, or written into its
    // own copy when it holds the record): the writer then holds it, so the acquire waits for the
    // release instead of going ahead of the writer's.
    if (!mAcquireSent) {
        if (mRecord.mReads > 0)
            mAcquireSent = request(encodeAcquire(kValueAcquire, kRecordName, 0), "acquire");
        return;
    }
    if (!mGranted)
        return;
    // Does nothing when this node holds the record itself; the owner printed next is then the one
    // the records have set.
    setKnownOwner(self);
    print("node " + mOptions.name + " acquired r0: owner member " + std::to_string(mRecord.mOwner) + " (" +
          memberName(mRecord.mOwner) + ")");
    // Taken before the release, while the record is still this node's. It is kept because the
    // writer's answer must bring the same checksum back.
    mReadCrc = contentsCrc(mRecord.mContents.data(), kRecordBytes);
    print("node " + mOptions.name + " read r0: crc32 " + hex8(mReadCrc));
    if (!request(encodeRelease(0, kRecordName), "release"))
        return;
    mReleased = true;
    // The writer hears it before this member leaves: only then does it know the record arrived.
    if (!sendReadNote(ReadNote::Read, mReadCrc))
        return;
    // The reader does not leave yet: onReadNote() asks for that when the writer's Seen arrives.
    mPhase = Phase::Confirming;
}

// The first valid member other than this node, which in a session of two is the only one. Returns
// -1 when there is no other.
s32 SystemNode::otherMember() const {
    const SessionDatabase& db = *mpNetwork->session(0)->database();
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m)
        if (m != db.selfIndex() && db.isMemberValid(m))
            return m;
    return -1;
}

// A missing member and a send that was not taken end alike: the node fails and false is returned,
// so callers need not report anything.
bool SystemNode::sendReadNote(ReadNote type, u32 crc) {
    const s32 member = otherMember();
    const std::vector<u8> bytes = encodeReadNote(type, crc);
    if (member < 0 || !mpNetwork->session(0)->send(bytes.data(), static_cast<u32>(bytes.size()), member,
                                                   Session::kSendSequenced, kReadNoteKind)) {
        fail(std::string("the note that r0 was ") + (type == ReadNote::Read ? "read" : "heard") +
             " could not be sent");
        return false;
    }
    return true;
}

// Each role takes one kind of note: the writer a single Read after its release, the reader a Seen
// while it is Confirming. Whatever else comes in fails the node.
void SystemNode::onReadNote(const u8* data, u32 size) {
    if (isFinished())
        return;
    ReadNote type = ReadNote::Read;
    u32 crc = 0;
    if (!decodeReadNote(data, size, &type, &crc)) {
        fail("a malformed note of " + std::to_string(size) + " bytes came in");
        return;
    }
    if (mOptions.writer) {
        // mReadConfirmed is what turns away a second Read.
        if (type != ReadNote::Read || !mReleased || mReadConfirmed) {
            fail("a note came that the writer never waits for");
            return;
        }
        const u32 written = contentsCrc(mRecord.mContents.data(), kRecordBytes);
        if (crc != written) {
            fail("the reader read r0 as crc32 " + hex8(crc) + ", not the written " + hex8(written));
            return;
        }
        mReadConfirmed = true;
        print("node " + mOptions.name + " heard r0 was read: crc32 " + hex8(crc));
        // The result can be ignored, as a failed send has already failed the node. The writer
        // stays in Sharing and goes only when onMemberLeave() reports that the reader has left.
        sendReadNote(ReadNote::Seen, crc);
        return;
    }
    if (type != ReadNote::Seen || mPhase != Phase::Confirming || crc != mReadCrc) {
        fail("a note came that the reader never waits for");
        return;
    }
    // The reader leaves first. Its leave is the writer's cue to ask for its own.
    if (!mpNetwork->session(0)->requestLeave()) {
        fail("the session refused the leave request");
        return;
    }
    mPhase = Phase::Leaving;
}

// What a leave means depends on the phase: ignored once this node is leaving or finished, a
// failure before Sharing, the end of the wait in Confirming, and in Sharing the writer's cue to
// go, if its release and the reader's note are both behind it.
void SystemNode::onMemberLeave(const std::string& name) {
    if (mPhase != Phase::Sharing && mPhase != Phase::Confirming) {
        if (!isFinished() && mPhase != Phase::Leaving)
            fail(name + " left before r0 was shared");
        return;
    }
    if (mPhase == Phase::Confirming) {
        // The record was read here; only the writer's answer is missing, and it cannot come now.
        print("node " + mOptions.name + " saw " + name + " leave before it answered the read");
        if (!mpNetwork->session(0)->requestLeave()) {
            fail("the session refused the leave request");
            return;
        }
        mPhase = Phase::Leaving;
        return;
    }
    // The reader goes once it has read the record and said so; only then may the writer go too.
    if (!mOptions.writer || !mReleased) {
        fail(name + " left before r0 was shared");
        return;
    }
    // The release shows only that the writer did its part; the reader's note with the matching
    // checksum shows that the contents arrived.
    if (!mReadConfirmed) {
        fail(name + " left without saying it read r0");
        return;
    }
    if (!mpNetwork->session(0)->requestLeave()) {
        fail("the session refused the leave request");
        return;
    }
    mPhase = Phase::Leaving;
}

// Clears the socket pointer first, so that wait() returns at once from now on. Done is only marked
// here: step() calls finish() when move() has returned. In any other phase the end of the session
// is a failure.
void SystemNode::onLeave() {
    mpUdp = nullptr;
    if (mPhase == Phase::Leaving) {
        mPhase = Phase::Done;
        print("node " + mOptions.name + " left the session");
    } else {
        fail("the session ended while " + std::string(systemPhaseName(mPhase)));
    }
}

// mFinished is separate from the phase: Done or Failed says how the node ended, this says that the
// teardown has run. It is set first so that the teardown happens once.
void SystemNode::finish() {
    if (mFinished)
        return;
    mFinished = true;
    // At exit the records and the session go, and every block they borrowed must be back.
    mpNetwork->destroySharedMemory(kRecordType);
    // Only the sessions go here. The network object stays until the destructor, so the block count
    // can still be read from it below.
    mpNetwork->destroySessions();
    print("node " + mOptions.name + " pool blocks in use at exit: " + std::to_string(poolBlocksInUse()));
}

// Keeps the first reason and drops later ones. It takes nothing down itself, since it can be
// called from within move(); the next step() leaves the session and calls finish().
void SystemNode::fail(const std::string& why) {
    if (isFinished())
        return;
    mFailure = why;
    mPhase = Phase::Failed;
    print("node " + mOptions.name + " failed: " + why);
}

} // namespace p2p_node

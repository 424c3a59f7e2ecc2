/*
 * Turns the session layer's requests into messages on a TCP stream to a local lobby, and the
 * lobby's messages into events for the listener behind raise(). One request at a time is tracked
 * in mPending: the request method sets it, and an answer, a refusal or the end of the connection
 * clears it. update() drives the work: pump() sends, reads and dispatches through handle(), then
 * the task queue is polled, then a finished leave is reported. A member the lobby announces takes
 * a slot in mPeers and is reported once its route is established.
 */
#include "tools/lobby/lobby_driver.h"

#include "engine/network/net_clock.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>

namespace lobby {

using namespace nNetwork;

namespace driver_detail {

constexpr const char* kLog = "lobby-driver";
constexpr size_t kReadChunk = 4096;

// Keeps the bits of the lobby's unsigned reason in the signed cause field, and marks the error as
// having no native code behind it.
DvNetObject::Fatal failure(s32 code, u32 cause) {
    return DvNetObject::Fatal{code, static_cast<s32>(cause), kNetNoNativeError};
}

// The buffer must hold NetMemberRecord::kNameSize bytes. A name of kNameSize - 1 bytes still fits
// whole; a longer one is cut to leave room for the terminator. Bytes after the terminator are not
// written.
void copyName(char* out, const std::string& name) {
    const size_t size = std::min<size_t>(name.size(), NetMemberRecord::kNameSize - 1);
    std::memcpy(out, name.data(), size);
    out[size] = '\0';
}

KeyList toWire(const SearchKeyList& keys) {
    KeyList list{keys.mAttribute, keys.mGameType, keys.mGameMode, {}};
    // A count of -1 becomes 0 and one above kKeyMax becomes kKeyMax. Without the upper bound
    // appendFrame() would refuse the whole message.
    const s32 count = std::clamp<s32>(keys.mNum, 0, static_cast<s32>(kKeyMax));
    for (s32 i = 0; i < count; ++i)
        list.keys.push_back(Key{keys.mKeys[i].mType, keys.mKeys[i].mValue});
    return list;
}

// The description a session's members and search results share.
void toInfo(const Summary& s, NetSessionInfo* info) {
    *info = NetSessionInfo{};
    info->mKeys.mAttribute = s.keys.attribute;
    info->mKeys.mGameType = s.keys.gameType;
    info->mKeys.mGameMode = s.keys.gameMode;
    info->mKeys.mNum = static_cast<s32>(s.keys.keys.size());
    for (size_t i = 0; i < s.keys.keys.size() && i < SearchKeyList::kKeyCount; ++i)
        info->mKeys.mKeys[i] = SearchKey{s.keys.keys[i].type, s.keys.keys[i].value};
    // Data longer than the session layer's buffer is cut, and mDataLength gets the cut length, so
    // it cannot point past mBuffer.
    const size_t binary = std::min<size_t>(s.binary.size(), SessionBinary::kSize);
    std::copy_n(s.binary.begin(), binary, info->mBinary.mBuffer);
    info->mBinary.mDataLength = static_cast<s32>(binary);
    info->mMembers = s.members;
    info->mMemberLimit = s.memberLimit;
    // A summary carries one member count and one limit, so the total and the public pair get the
    // same values.
    info->mPublicMembers = s.members;
    info->mPublicLimit = s.memberLimit;
    // join() sends this value back to the lobby to name the session, so a search result must keep
    // it unchanged.
    info->mNonce = s.session;
    // The host's endpoint record: IPv4 address in bytes 0-3, port in 4-5, both big-endian.
    std::memcpy(info->mIp, s.hostAddress.data(), sizeof(info->mIp));
    // Bytes 0x1F and 0x90 give 0x1F90, port 8080, as a plain number whatever the machine's byte
    // order.
    info->mPort = static_cast<u16>((s.hostAddress[4] << 8) | s.hostAddress[5]);
}

} // namespace driver_detail

using namespace driver_detail;

DvNetUniqueId lobbyUniqueId(u64 id) {
    u8 data[8];
    // The shift runs from 56 down to 0: for 0x0102030405060708, data[0] is 0x01 and data[7] is
    // 0x08.
    for (int i = 0; i < 8; ++i)
        data[i] = static_cast<u8>(id >> (56 - 8 * i));
    DvNetUniqueId unique;
    unique.set(2, data, sizeof(data));
    return unique;
}

LobbyDriver::LobbyDriver(const LobbyDriverSettings& settings) : mSettings(settings) {
    // The encoder refuses a name that is longer than kNameMax or holds a zero byte, and the Hello
    // would then not be sent. The name is therefore cut to length and then at its first zero byte.
    if (mSettings.name.size() > kNameMax)
        mSettings.name.resize(kNameMax);
    mSettings.name.erase(std::find(mSettings.name.begin(), mSettings.name.end(), '\0'), mSettings.name.end());
    // Create is encoded only with a limit in this range, so a setting of 0 or 1 becomes 2.
    mSettings.memberLimit = std::clamp<u8>(mSettings.memberLimit, 2, kMemberMax);
    taskQueue().setHandler(this);
    mpStream = TcpStream::connectLoopback(settings.lobbyPort);
    // The object stays usable without a stream: the request methods return false and isConnected()
    // reports false.
    if (mpStream == nullptr) {
        PORT_LOG_WARNING(kLog, "no socket for the lobby at 127.0.0.1:%u",
                         static_cast<u32>(settings.lobbyPort));
        return;
    }
    // Queued before any request can be made, so Hello is the first frame the lobby reads.
    queue(Hello{kProtocolVersion, mSettings.name, mSettings.address, mSettings.canHost});
}

LobbyDriver::~LobbyDriver() {
    // The queue outlives this part of the object and completes what it holds: not through here.
    taskQueue().setHandler(nullptr);
}

// With no listener set, events go to a plain SessionDriverEvents object, so callers need no null
// test.
SessionDriverEvents& LobbyDriver::raise() {
    static SessionDriverEvents sNobody;
    return events() != nullptr ? *events() : sNobody;
}

// True means that the message was encoded and the connection still stands, not that the lobby has
// it: bytes the socket did not take wait in mOut for a later flush(). A message that cannot be
// encoded leaves mOut unchanged.
bool LobbyDriver::queue(const Message& message) {
    if (mpStream == nullptr || !appendFrame(&mOut, message))
        return false;
    flush();
    // A connection that ended while sending took the message with it.
    return mpStream != nullptr;
}

void LobbyDriver::flush() {
    while (mpStream != nullptr && !mOut.empty()) {
        const s32 sent = mpStream->send(mOut);
        if (sent == kSocketWouldBlock)
            return;
        if (sent == kSocketClosed) {
            disconnect("the lobby closed the connection");
            return;
        }
        // The socket may take only part of the bytes: with 100 waiting and 60 sent, the last 40
        // move to the front and the loop tries again.
        mOut.erase(mOut.begin(), mOut.begin() + sent);
    }
}

void LobbyDriver::update() {
    // Reading comes before the poll, so a Left that has arrived is already noted in mLeaveAnswered
    // when the stop task is next looked at.
    pump();
    taskQueue().poll();
    if (mLeaveDone != 0) {
        // Copied and cleared before the event, so a listener that calls back into the driver
        // cannot cause the same leave to be reported twice.
        const u32 task = mLeaveDone;
        mLeaveDone = 0;
        raise().onLeaveDone(task);
    }
    if (mLostToClear) {
        mLostToClear = false;
        raise().onLostCleared();
    }
}

void LobbyDriver::pump() {
    flush();
    u8 chunk[kReadChunk];
    // Takes all the socket has before decoding. A frame may be spread over several chunks and a
    // chunk may hold several frames; mIn joins them.
    while (mpStream != nullptr) {
        const s32 got = mpStream->receive(chunk);
        if (got == kSocketWouldBlock)
            break;
        if (got == kSocketClosed) {
            // What came before the end is still served.
            Message message;
            while (mIn.next(&message) == FrameStatus::Ok)
                handle(message);
            // Does nothing if one of the messages just served has already ended the connection.
            disconnect("the lobby closed the connection");
            return;
        }
        mIn.append(chunk, static_cast<size_t>(got));
    }
    Message message;
    for (;;) {
        const FrameStatus status = mIn.next(&message);
        if (status == FrameStatus::Incomplete)
            return;
        if (status == FrameStatus::Refused) {
            disconnect("the lobby sent bytes that are no frame");
            return;
        }
        handle(message);
        // handle() can end the connection, for example on an answer to a request that was not
        // made. The frames behind that message are then not served.
        if (mpStream == nullptr)
            return;
    }
}

void LobbyDriver::handle(const Message& message) {
    switch (messageType(message)) {
    case MessageType::Welcome:
        // The decoder refuses a Welcome with id 0, so 0 in mPeerId can stand for not yet welcomed.
        mPeerId = std::get<Welcome>(message).id;
        mUniqueId = lobbyUniqueId(mPeerId);
        break;
    case MessageType::Created:
        onEntered(std::get<Created>(message), true);
        break;
    case MessageType::Joined:
        onEntered(std::get<Joined>(message), false);
        break;
    case MessageType::Failed:
        onFailed(std::get<Failed>(message));
        break;
    case MessageType::Result:
        onResult(std::get<Result>(message));
        break;
    case MessageType::SearchEnd:
        onSearchEnd(std::get<SearchEnd>(message).count);
        break;
    case MessageType::MemberJoined:
        onMemberJoined(std::get<MemberJoined>(message));
        break;
    case MessageType::MemberLeft:
        onMemberLeft(std::get<MemberLeft>(message).member);
        break;
    case MessageType::HostChanged:
        onHostChanged(std::get<HostChanged>(message).member);
        break;
    case MessageType::Left:
        // Tells the waiting stop task in execute() that it can finish.
        mLeaveAnswered = true;
        leaveLocally();
        break;
    case MessageType::LockDone: {
        const bool locked = std::get<LockDone>(message).locked;
        // The request is cleared before the event is raised, so the listener can make its next
        // request from inside the event.
        mPending = Pending::None;
        mLocked = locked;
        if (locked)
            raise().onFlag2Set(0);
        else
            raise().onFlag2Cleared(0);
        break;
    }
    case MessageType::OpenDone:
        mPending = Pending::None;
        mOpen = std::get<OpenDone>(message).open;
        raise().onFlag1Done(0, mOpen);
        break;
    case MessageType::Flags: {
        const Flags& flags = std::get<Flags>(message);
        // Only a difference from the known state raises an event; a notice that repeats both flags
        // is silent.
        if (flags.open != mOpen) {
            mOpen = flags.open;
            raise().setFlag1(mOpen);
        }
        if (flags.locked != mLocked) {
            mLocked = flags.locked;
            if (mLocked)
                raise().onFlag2Set(0);
            else
                raise().onFlag2Cleared(0);
        }
        break;
    }
    case MessageType::Info:
        // The description is replaced whether or not it was asked for; only a pending refresh also
        // raises an event.
        mSession = std::get<Info>(message).summary;
        if (mPending == Pending::Refresh) {
            mPending = Pending::None;
            raise().onRequestDone(kRequestRefresh);
        }
        break;
    default:
        // A request of a peer: the lobby never sends one.
        disconnect("the lobby sent a peer's request");
        break;
    }
}

// Takes the answer only while the matching request is pending and no session is open. The
// session's state is filled in before the event is raised, so a listener that calls
// packetConfig(), selfKey() or memberIndex() from inside it gets the new values.
void LobbyDriver::onEntered(const Entered& entered, bool created) {
    const Pending expected = created ? Pending::Create : Pending::Join;
    if (mPending != expected || mInSession) {
        disconnect("the lobby answered a request that was not made");
        return;
    }
    mPending = Pending::None;
    mInSession = true;
    mSelf = entered.member;
    mSessionKey = entered.sessionKey;
    std::memcpy(mPacketConfig.mKeyText, entered.keyText.data(), NetPacketConfig::kKeyTextLength);
    mPacketConfig.mScrambleSeed = entered.seed;
    mSession = entered.summary;
    mOpen = mSession.open;
    // The summary has an open flag but no lock flag, so a session starts as unlocked here until
    // LockDone or Flags says otherwise.
    mLocked = false;
    for (Peer& peer : mPeers)
        peer = Peer{};
    NetMemberRecord::reset(&mSelfRecord);
    mSelfRecord.mIsValid = 1;
    mSelfRecord.mId = mUniqueId;
    copyName(mSelfRecord.mName, mSettings.name);
    mSelfRecord.mIsHost = entered.host == entered.member ? 1 : 0;
    PORT_LOG_INFO(kLog, "%s session %u as member %d", created ? "created" : "joined", mSession.session,
                  mSelf);
    if (created)
        raise().onCreated(0, mSelf, &mSelfRecord, 0);
    else
        raise().onJoined(0, mSelf, &mSelfRecord, 0);
    // The open flag as the lobby has it: a new session is open.
    if (mInSession)
        raise().setFlag1(mOpen);
}

// Raises the failure event of the refused request only if that request is the one pending.
// mPending is cleared first, so a listener can try again from inside the event.
void LobbyDriver::onFailed(const Failed& failed) {
    const DvNetObject::Fatal error = failure(kLobbyFailed, failed.reason);
    const Pending pending = mPending;
    mPending = Pending::None;
    switch (failed.request) {
    case MessageType::Create:
        if (pending == Pending::Create)
            raise().onCreateFailed(0, error);
        break;
    case MessageType::Search:
        if (pending == Pending::Search)
            raise().onSearchFailed(0, error);
        break;
    case MessageType::Join:
        if (pending == Pending::Join)
            raise().onJoinFailed(0, error);
        break;
    case MessageType::SetOpen:
        if (pending == Pending::Open)
            raise().onFlag1Failed(0, error);
        break;
    // A refused refresh raises the same event as an answered one; mSession then simply keeps its
    // old description.
    case MessageType::Refresh:
        if (pending == Pending::Refresh)
            raise().onRequestDone(kRequestRefresh);
        break;
    case MessageType::Leave:
        // A refused leave counts as a leave; otherwise the stop task would wait until its time
        // limit.
        mLeaveAnswered = true;
        leaveLocally();
        break;
    default:
        // The lobby refuses a Hello only for its version and a lock only outside a session: this
        // driver and the lobby no longer agree, so the session cannot go on.
        mPending = pending;
        // The request was put back into mPending above so that disconnect() can still raise its
        // failure event.
        disconnect("the lobby refused the driver");
        break;
    }
}

// The decoder has checked that m.member is below kMemberMax, so it can index mPeers directly. This
// machine's own announcement is skipped because its record is mSelfRecord, not a slot.
void LobbyDriver::onMemberJoined(const MemberJoined& m) {
    if (!mInSession || m.member == mSelf)
        return;
    Peer& peer = mPeers[m.member];
    // A second announcement for a taken slot first sees the old member off, so its event is raised
    // or its route dropped before the slot is overwritten.
    if (peer.present)
        onMemberLeft(m.member);
    peer = Peer{};
    peer.present = true;
    peer.record.mIsValid = 1;
    peer.record.mId = lobbyUniqueId(m.id);
    copyName(peer.record.mName, m.name);
    peer.record.mIsHost = m.host ? 1 : 0;
    peer.id = m.id;
    peer.address = m.address;
    // The cookie goes straight into the record: a route that fails at once is reported from inside.
    raise().connectPeerTo(&peer.cookie, &peer.record.mId, m.address.data(), &peer.route);
}

// Finds a member still waiting for its route. Joined members are passed over, so a repeated report
// changes nothing, and 0 matches no one because it marks a slot without a route attempt.
LobbyDriver::Peer* LobbyDriver::findCookie(u32 cookie) {
    for (Peer& peer : mPeers)
        if (peer.present && !peer.joined && cookie != 0 && peer.cookie == cookie)
            return &peer;
    return nullptr;
}

void LobbyDriver::onRouteEstablished(u32 cookie, s32 route) {
    Peer* peer = findCookie(cookie);
    if (peer == nullptr)
        return;
    peer->joined = true;
    peer->route = route;
    raise().onMemberJoined(static_cast<s32>(peer - mPeers), &peer->record);
}

// The slot stays present but not joined, so the member is not counted. With its cookie at 0, a
// later MemberLeft clears it without an event or a route to drop.
void LobbyDriver::onRouteFailed(u32 cookie) {
    if (Peer* peer = findCookie(cookie)) {
        PORT_LOG_WARNING(kLog, "no route to member %d", static_cast<s32>(peer - mPeers));
        peer->cookie = 0;
        peer->route = -1;
    }
}

void LobbyDriver::onRouteLost(s32 route, const DvNetObject::Fatal& error) {
    for (Peer& peer : mPeers) {
        if (!peer.joined || peer.route != route)
            continue;
        const s32 member = static_cast<s32>(&peer - mPeers);
        PORT_LOG_WARNING(kLog, "the route to member %d was lost (%#x)", member, static_cast<u32>(error.mNo));
        // The record is copied because the slot is cleared before the event: a listener that asks
        // for the session then no longer counts this member, and a later MemberLeft from the lobby
        // finds the slot empty.
        const NetMemberRecord record = peer.record;
        peer = Peer{};
        raise().onMemberLeft(member, &record);
        return;
    }
}

// A joined member leaves with an event. One whose route was still being made was not reported to
// the listener, so only its route is dropped.
void LobbyDriver::onMemberLeft(u8 member) {
    Peer& peer = mPeers[member];
    if (!peer.present)
        return;
    const Peer gone = peer;
    peer = Peer{};
    if (gone.joined)
        raise().onMemberLeft(member, &gone.record);
    else if (gone.cookie != 0 && gone.route >= 0)
        raise().dropRoute(gone.route);
}

void LobbyDriver::onHostChanged(u8 member) {
    if (!mInSession)
        return;
    // For member 3 slot 3 gets 1 and the others 0. This machine has its own record outside the
    // slots, so it is set separately below.
    for (s32 i = 0; i < static_cast<s32>(kMemberMax); ++i)
        mPeers[i].record.mIsHost = i == member ? 1 : 0;
    mSelfRecord.mIsHost = member == mSelf ? 1 : 0;
    // The description names the host and gives its address.
    if (member == mSelf) {
        mSession.hostName = mSettings.name;
        mSession.hostId = mPeerId;
        mSession.hostAddress = mSettings.address;
    } else if (const Peer& host = mPeers[member]; host.present) {
        mSession.hostName = host.record.mName;
        mSession.hostId = host.id;
        mSession.hostAddress = host.address;
    }
    raise().onHostChanged(member, 0);
}

void LobbyDriver::onResult(const Result& result) {
    if (mPending != Pending::Search || mpResults == nullptr)
        return;
    NetMemberTable::Entry& entry = mpResults->mEntries[result.index];
    toInfo(result.summary, &entry.mInfo);
    copyName(entry.mName, result.summary.hostName);
    entry.mId = lobbyUniqueId(result.summary.hostId);
    // Keeps the highest index seen plus one: results 0 and 2 give a count of 3, in whatever order
    // they come.
    mpResults->mCount = std::max<u32>(mpResults->mCount, result.index + 1u);
}

void LobbyDriver::onSearchEnd(u8 count) {
    if (mPending != Pending::Search || mpResults == nullptr)
        return;
    mPending = Pending::None;
    // The smaller count wins: five entries received and a count of 3 give 3, while a count of 8
    // gives 5.
    mpResults->mCount = std::min<u32>(mpResults->mCount, count);
    // The table stays with the driver and the next search() resets it, so a listener must copy
    // what it wants to keep.
    raise().onSearchResults(mpResults.get());
    for (u32 k = 0; k < mpResults->mCount; ++k)
        raise().onResultBinary(static_cast<s32>(k), &mpResults->mEntries[k].mInfo.mBinary);
    raise().onSearchDone(0);
}

// Ends the session on this side without member events. Calls outside a session do nothing, so the
// lobby's answer and the time limit can both lead here. mSession is not cleared.
void LobbyDriver::leaveLocally() {
    if (!mInSession)
        return;
    PORT_LOG_INFO(kLog, "left session %u", mSession.session);
    mInSession = false;
    mSelf = -1;
    mSessionKey = 0;
    mPacketConfig = NetPacketConfig{};
    for (Peer& peer : mPeers)
        peer = Peer{};
}

// Only the first call has an effect. The stream is released and the pending request cleared before
// the event, so a request made from inside it returns false instead of using the ended connection.
void LobbyDriver::disconnect(const char* why) {
    if (mpStream == nullptr)
        return;
    PORT_LOG_WARNING(kLog, "%s", why);
    mpStream.reset();
    mOut.clear();
    const DvNetObject::Fatal error = failure(kLobbyLost, 0);
    const Pending pending = mPending;
    mPending = Pending::None;
    switch (pending) {
    case Pending::Create:
        raise().onCreateFailed(0, error);
        break;
    case Pending::Search:
        raise().onSearchFailed(0, error);
        break;
    case Pending::Join:
        raise().onJoinFailed(0, error);
        break;
    case Pending::Open:
        raise().onFlag1Failed(0, error);
        break;
    case Pending::Refresh:
        raise().onRequestDone(kRequestRefresh);
        break;
    case Pending::Lock:
    case Pending::None:
        break;
    }
    // The lobby only brings members together: the session's routes run member to member and stand
    // without it. The members keep their session; what needs the lobby (joins, searches, flags,
    // word of the host) fails from now on, and a leave ends here without the lobby's answer.
    if (mInSession)
        PORT_LOG_WARNING(kLog, "session %u goes on without the lobby: no one can join it", mSession.session);
}

// Counts this machine and the joined peers instead of using the lobby's number: with three peers
// announced and two joined, the result is 3. Outside a session it is 0.
void LobbyDriver::fillSessionInfo(NetSessionInfo* info) {
    if (info == nullptr)
        return;
    Summary now = mSession;
    u8 members = mInSession ? 1 : 0;
    for (const Peer& peer : mPeers)
        members += peer.joined ? 1 : 0;
    now.members = members;
    toInfo(now, info);
}

void LobbyDriver::setCanHost(bool canHost) {
    mSettings.canHost = canHost;
    queue(SetCanHost{canHost});
}

void LobbyDriver::onNotice(u32) {}

void LobbyDriver::receive(s32, const u8*, u32) {
    // The lobby carries everything this driver needs; its peers' drivers send it nothing.
}

// mPending is set only after queue() succeeds. If the connection ends during the send, the caller
// gets false and no failure event on top of it.
bool LobbyDriver::create(const CreateOption& option) {
    if (mpStream == nullptr || mInSession || mPending != Pending::None)
        return false;
    const s32 binary = std::clamp<s32>(option.mBinary.mDataLength, 0, static_cast<s32>(SessionBinary::kSize));
    Create m{toWire(option.mKeys), std::vector<u8>(option.mBinary.mBuffer, option.mBinary.mBuffer + binary),
             mSettings.memberLimit};
    if (!queue(m))
        return false;
    mPending = Pending::Create;
    return true;
}

bool LobbyDriver::search(const SearchOption& option) {
    // Unlike create() and join(), a search is allowed while in a session.
    if (mpStream == nullptr || mPending != Pending::None)
        return false;
    Search m;
    m.attribute = option.mAttribute;
    m.gameType = option.mGameType;
    m.gameMode = option.mGameMode;
    m.freeSlots = option.mNumUsers;
    const s32 count = std::clamp<s32>(option.mNum, 0, static_cast<s32>(kFilterMax));
    for (s32 i = 0; i < count; ++i) {
        const SearchFilter& f = option.mFilters[i];
        m.filters.push_back(Filter{f.mTarget, f.mOperator, Key{f.mKey.mType, f.mKey.mValue}});
    }
    // Asks for no more results than the table has entries.
    m.maxResults = NetMemberTable::kEntryCount;
    if (!queue(m))
        return false;
    if (mpResults == nullptr)
        mpResults = std::make_unique<NetMemberTable>();
    NetMemberTable::reset(mpResults.get());
    mPending = Pending::Search;
    return true;
}

bool LobbyDriver::join(const NetSessionInfo& session) {
    // A nonce of 0 names no session, as in a description that was reset and not filled in.
    if (mpStream == nullptr || mInSession || mPending != Pending::None || session.mNonce == 0)
        return false;
    if (!queue(Join{session.mNonce}))
        return false;
    mPending = Pending::Join;
    return true;
}

bool LobbyDriver::setLocked(bool locked) {
    // queue() stands last in the condition, so nothing is sent unless the other tests have passed.
    if (mpStream == nullptr || !mInSession || mPending != Pending::None || !queue(SetLock{locked}))
        return false;
    mPending = Pending::Lock;
    return true;
}

bool LobbyDriver::setOpen(bool open) {
    if (mpStream == nullptr || !mInSession || mPending != Pending::None || !queue(SetOpen{open}))
        return false;
    mPending = Pending::Open;
    return true;
}

bool LobbyDriver::request(u32 what) {
    if (what != kRequestRefresh || mpStream == nullptr || !mInSession || mPending != Pending::None ||
        !queue(Refresh{}))
        return false;
    mPending = Pending::Refresh;
    return true;
}

bool LobbyDriver::canStart(DvNetTask*) {
    return true;
}

s32 LobbyDriver::onPost(DvNetTask*) {
    return 0;
}

// Returns 1 when the task is finished and 0 to be called again. Phase 0 sends Leave, or finishes
// at once when there is no session or no connection; phase 1 waits for the answer, the end of the
// connection or the time limit.
s32 LobbyDriver::execute(DvNetTask* task) {
    if (task->mId != kStopCommand)
        return 1;
    if (task->mPhase == 0) {
        if (!mInSession || !queue(Leave{})) {
            leaveLocally();
            return 1;
        }
        // Clearing this after the send loses no answer: queue() only writes, and Left is read in
        // pump().
        mLeaveAnswered = false;
        task->mLimitTime = netTickMs() + mSettings.leaveTimeoutMs;
        task->mPhase = 1;
        return 0;
    }
    if (mLeaveAnswered || mpStream == nullptr)
        return 1;
    // With the default 2000 ms, a leave sent at tick 10000 is given up at tick 12000.
    if (netTickMs() >= task->mLimitTime) {
        PORT_LOG_WARNING(kLog, "the lobby did not answer the leave");
        leaveLocally();
        return 1;
    }
    return 0;
}

void LobbyDriver::onComplete(DvNetTask* task) {
    // The session driver hears of it after the poll, outside the queue's lock.
    if (task->mId == kStopCommand)
        mLeaveDone = task->mSequence;
}

void LobbyDriver::onFail(DvNetTask*) {}

} // namespace lobby

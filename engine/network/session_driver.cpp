/*
 * Runs the request states between a session and its matchmaking driver object. A request passes
 * through startRequest, which sets a waiting state before calling the driver object; the answer
 * returns as an event that updates the session database, moves the state on through transition and
 * then notifies the session. Leaving is spread over updates: leave() schedules it, update() posts
 * the stop task after the delay, onLeaveDone ends the wait, and update() then ends the session
 * once the connection is idle. init must come first, because most methods use the session pointer
 * unchecked.
 */
#include "engine/network/session_driver.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_service_error.h"
#include "engine/network/session_database.h"
#include "engine/network/system_messages.h"

namespace nNetwork {

DV_DEFINE_CLASS(SessionDriver)

namespace session_driver_detail {

// Events may come without a record; the database then works with an empty one.
const NetMemberRecord& recordOrEmpty(const NetMemberRecord* record) {
    // A function static outlives the call, so the returned reference stays valid.
    static const NetMemberRecord kEmpty{};
    return record != nullptr ? *record : kEmpty;
}

} // namespace session_driver_detail

SessionDriver::ReceiveHandler::ReceiveHandler(SessionDriver* driver) : NetDelegate(driver) {}

void SessionDriver::ReceiveHandler::invoke(s32 route, const u8* data, u32 size) {
    static_cast<SessionDriver*>(owner())->onReceive(route, data, size);
}

SessionDriver::SessionDriver() : mHandler(this) {
    mCreateKeysView.bind(&mCreateOption.mKeys);
    mCreateBinaryView.bind(&mCreateOption.mBinary);
    mSearchFiltersView.bind(&mSearchFilters);
    mJoinInfoView.bind(&mJoinInfo);
}

SessionDriver::~SessionDriver() {
    // Another handler may have taken this kind since init, so the entry is cleared only while it
    // still points at this object's handler.
    if (mpSession != nullptr && mpSession->callback().entry(kCallbackKind).mpTarget == &mHandler)
        mpSession->callback().clearEntry(kCallbackKind);
    // mpDriver is deleted after this body, when the fields declared below it are already gone;
    // without events it cannot report into them.
    if (mpDriver != nullptr)
        mpDriver->setEvents(nullptr);
}

// SessionDriverObject is not a DvObject, so this cast is checked at run time: null without a
// driver object or when its concrete class is no DvObject.
DvObject* SessionDriver::driverAsObject() const {
    return dynamic_cast<DvObject*>(mpDriver.get());
}

void SessionDriver::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mState", PropertyType::S32, Bookkeeping, &mState));
    list->append(DvProperty(this, "mCanHost", PropertyType::Bool, 0, &mCanHost));
    // The driver object is shown when it is an object of the type system; it is never saved.
    list->append(DvProperty(this, PropertyType::ClassRef, "mpDriver",
                            propertyGetter<PropertyType::ClassRef, &SessionDriver::driverAsObject>(), nullptr,
                            Tool0004 | Transient));
    appendToolGroup(list, this, "CREATE OPTION");
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "SEARCH OPTION");
    appendToolGroupEnd(list, this);
}

void SessionDriver::init(SessionDriverHost* session) {
    mpSession = session;
    session->callback().setEntry(kCallbackKind, &mHandler, false, true);
}

void SessionDriver::setDriver(std::unique_ptr<SessionDriverObject> driver) {
    // Detached before the assignment deletes it, so the old object's destructor cannot raise
    // events here.
    if (mpDriver != nullptr)
        mpDriver->setEvents(nullptr);
    mpDriver = std::move(driver);
    if (mpDriver != nullptr)
        mpDriver->setEvents(this);
}

void SessionDriver::onReceive(s32 route, const u8* data, u32 size) {
    if (mpDriver != nullptr)
        mpDriver->receive(route, data, size);
}

u32 SessionDriver::stateBits() const {
    return mpSession->database().mState;
}

// The flags live in the session database. With bits 5, turning bit 4 off gives 5 & ~4 = 1; the
// other bits keep their values.
void SessionDriver::setStateBit(u32 bit, bool on) {
    u32& bits = mpSession->database().mState;
    bits = on ? (bits | bit) : (bits & ~bit);
}

// Keeps a late answer from undoing a newer state: if leave() runs during a create, the state goes
// from 3 to 6, and onCreated's move from 3 to 2 does nothing.
void SessionDriver::transition(s32 from, s32 to) {
    if (mState == from)
        mState = to;
}

void SessionDriver::update() {
    if (mpDriver != nullptr) {
        // mCanHost is a public field, so a change is found by comparing it with the value last
        // handed over.
        if (mCanHost != mCanHostSent) {
            mpDriver->setCanHost(mCanHost);
            mCanHostSent = mCanHost;
        }
        mpDriver->update();
    }
    // Tested after the driver object's update, because events raised inside it, such as onLost,
    // can change the state.
    if (mState != kDriverLeaving)
        return;
    if (mLeaveTime != 0) {
        // Both limits must be met. A leave at 5000 with other members gives time 5200 and count
        // 10: with updates every 16 ms the stop goes out on the 13th, at 5208; with updates every
        // 100 ms it waits for the 11th, at 6100, when the count is 0.
        if (netTickMs() >= mLeaveTime && mLeaveUpdates <= 0) {
            submitLeave();
            mLeaveTime = 0;
            mLeaving = true;
        }
        --mLeaveUpdates;
    }
    // mLeaving holds this back until onLeaveDone. After a loss no stop task is posted, and
    // onLostCleared opens the way instead.
    if (mpSession->isConnectionIdle() && mLeaveTime == 0 && !mLeaving && !mLost)
        mpSession->leave();
}

void SessionDriver::submitLeave() {
    if (mpDriver == nullptr)
        return;
    if (DvNetServiceError* errors = DvNetServiceError::current())
        errors->removeSource(mpDriver.get());
    mpDriver->taskQueue().post(&mLeaveTask, SessionDriverObject::kStopCommand,
                               SessionDriverObject::kStopFlags);
}

bool SessionDriver::leave() {
    if (mpDriver == nullptr || mState == kDriverLeaving)
        return false;
    // 0 marks "no stop task waiting", so a leave at time 0 waits one millisecond.
    const u64 now = netTickMs();
    mLeaveTime = now != 0 ? now : 1;
    mLeaveUpdates = 0;
    SessionDatabase& db = mpSession->database();
    // More than one valid member means there is somebody else to tell. Alone, no delay is added.
    s32 members = 0;
    for (s32 i = 0; i < static_cast<s32>(SessionDatabase::kMemberCount); ++i)
        members += db.isMemberValid(i) ? 1 : 0;
    if (members > 1) {
        // The message needs time and updates to leave this machine before the driver is told.
        RpcNetSystem_Leave message;
        mpSession->sendSystem(message, kAllOthers);
        mLeaveTime += kLeaveDelayMs;
        mLeaveUpdates = kLeaveUpdates;
    }
    setStateBit(SessionDatabase::kInSession, false);
    // From this state no request is accepted, and transition ignores answers still on their way.
    mState = kDriverLeaving;
    return true;
}

void SessionDriver::reset() {
    if (mpDriver != nullptr)
        mpDriver->setEvents(nullptr);
    mpDriver.reset();
    mLost = false;
    mLeaving = false;
    mState = kDriverNoSession;
}

// A refusal restores the old state, so a refused search in a session goes 2, 4, 2. On success the
// state is not touched again, since an event inside the call may already have moved it on.
template <class Start>
bool SessionDriver::startRequest(SessionDriverRequest request, bool allowed, Start start) {
    if (mpDriver == nullptr || !allowed)
        return false;
    // The state goes first: a driver object may answer inside the call.
    const s32 before = mState;
    mState = requestState(request);
    if (start())
        return true;
    mState = before;
    return false;
}

bool SessionDriver::requestCreate() {
    // No request method accepts a state above 2, so one request must be answered before the next
    // can start.
    const bool allowed = mState == kDriverNoSession || mState == kDriverIdle;
    return startRequest(SessionDriverRequest::Create, allowed,
                        [this] { return mpDriver->create(mCreateOption); });
}

bool SessionDriver::requestSearch() {
    // A search may also run inside a session; the kInSession bit later decides which state it
    // returns to.
    const bool allowed = mState == kDriverNoSession || mState == kDriverIdle || mState == kDriverInSession;
    return startRequest(SessionDriverRequest::Search, allowed,
                        [this] { return mpDriver->search(mSearchFilters); });
}

bool SessionDriver::requestJoin(const NetSessionInfo& session) {
    const bool allowed = mState == kDriverNoSession || mState == kDriverIdle;
    return startRequest(SessionDriverRequest::Join, allowed, [this, &session] {
        // Copied inside the callback, so a request barred by the state leaves the earlier join
        // info untouched.
        mJoinInfo = session;
        return mpDriver->join(mJoinInfo);
    });
}

bool SessionDriver::requestLock(bool locked) {
    return startRequest(locked ? SessionDriverRequest::Lock : SessionDriverRequest::Unlock,
                        mState == kDriverInSession, [this, locked] { return mpDriver->setLocked(locked); });
}

bool SessionDriver::requestOpen(bool open) {
    return startRequest(open ? SessionDriverRequest::Open : SessionDriverRequest::Close,
                        mState == kDriverInSession, [this, open] { return mpDriver->setOpen(open); });
}

bool SessionDriver::requestOther(u32 what) {
    return startRequest(SessionDriverRequest::Other, mState == kDriverInSession,
                        [this, what] { return mpDriver->request(what); });
}

void SessionDriver::onLostCleared() {
    mLost = false;
}

void SessionDriver::onLost(const DvNetObject::Fatal& error) {
    // Cancels a stop task not yet posted and gives up waiting for one already running.
    mLeaveTime = 0;
    mLeaveUpdates = 0;
    mLost = true;
    mLeaving = false;
    setStateBit(SessionDatabase::kInSession, false);
    mpSession->onFailure(error);
    // Assigned directly rather than through transition, because a loss can interrupt a request.
    mState = kDriverLeaving;
}

void SessionDriver::onMemberJoined(s32 member, const NetMemberRecord* record) {
    SessionDatabase& db = mpSession->database();
    // The database goes first, so the match object and the listeners can find the member there
    // when told.
    db.addMember(member, session_driver_detail::recordOrEmpty(record));
    db.refreshInfo(mpDriver.get(), false, false);
    mpSession->onMatchMemberJoined(member, record);
    mpSession->notifyMemberJoin(member, record);
}

void SessionDriver::onMemberLeft(s32 member, const NetMemberRecord* record) {
    SessionDatabase& db = mpSession->database();
    if (member == db.selfIndex())
        return;
    // These notices precede the removal, so the member can still be looked up while they are
    // handled.
    mpSession->onTagMemberLeft(member);
    mpSession->notifyMemberLeave(member, record);
    // The route is the one this session's database gives the member.
    if (const Member* gone = db.member(member); gone != nullptr && gone->mRouteIndex >= 0)
        mpSession->dropRoute(gone->mRouteIndex);
    // Removal follows the dropping of the route, whose index is read from the member's entry.
    db.removeMember(member, session_driver_detail::recordOrEmpty(record));
    db.refreshInfo(mpDriver.get(), false, false);
}

void SessionDriver::onHostChanged(s32 member, u32 value) {
    SessionDatabase& db = mpSession->database();
    db.setHost(member);
    db.refreshInfo(mpDriver.get(), false, false);
    mpSession->onMatchHostChanged(member, value);
    mpSession->refreshSelfId();
    mpSession->notifyHostChange(member, value);
}

// Changes the flag without a state change or notice, unlike onFlag1Done, which answers a request.
void SessionDriver::setFlag1(bool on) {
    setStateBit(SessionDatabase::kOpen, on);
}

void SessionDriver::onSearchResults(const NetMemberTable* table) {
    mpSession->database().setSearchResults(table);
    mpSession->notifySearchResult(table);
}

void SessionDriver::onResultBinary(s32 result, const SessionBinary* binary) {
    mpSession->database().setResultBinary(result, binary);
}

void SessionDriver::onResultRtt(s32 result, const u64* rtt) {
    mpSession->database().setResultRtt(result, rtt);
}

void SessionDriver::connectPeerTo(u32* cookie, const DvNetUniqueId* id, const u8* address, s32* route) {
    // Incremented before use, so the first cookie is 1. The caller's copy is written before
    // openRoute runs.
    ++mCookieCounter;
    if (cookie != nullptr)
        *cookie = mCookieCounter;
    mpSession->refreshSelfId();
    mpSession->openRoute(mCookieCounter, id, address, route);
}

void SessionDriver::connectPeer(u32* cookie, const DvNetUniqueId* id, const u8* address) {
    connectPeerTo(cookie, id, address, nullptr);
}

bool SessionDriver::sendToRoute(s32 route, const u8* data, u32 size) {
    // Uses the kind that init binds, so the peer's handler for that kind receives it.
    return mpSession->send(data, size, static_cast<u32>(route), kRouteSendOption, kCallbackKind);
}

void SessionDriver::dropRoute(s32 route) {
    mpSession->dropRoute(route);
}

// Runs before the state change and the notices in onCreated and onJoined, so listeners find this
// machine already in the database.
void SessionDriver::enterSession(s32 member, const NetMemberRecord* record) {
    setStateBit(SessionDatabase::kInSession, true);
    SessionDatabase& db = mpSession->database();
    db.addSelf(member, session_driver_detail::recordOrEmpty(record));
    db.refreshInfo(mpDriver.get(), true, false);
}

void SessionDriver::onCreated(u32, s32 member, const NetMemberRecord* record, u32) {
    enterSession(member, record);
    transition(kDriverCreating, kDriverInSession);
    mpSession->notifyCreateResult(true, nullptr);
    mpSession->notifyMemberJoin(member, record);
}

void SessionDriver::onCreateFailed(u32, const DvNetObject::Fatal& error) {
    transition(kDriverCreating, kDriverIdle);
    mpSession->notifyCreateResult(false, &error);
}

void SessionDriver::onSearchDone(u32) {
    // The starting state is not remembered: a search begun in a session goes from 4 to 2, one
    // begun outside goes from 4 to 1, even if it started from 0.
    transition(kDriverSearching,
               (stateBits() & SessionDatabase::kInSession) != 0 ? kDriverInSession : kDriverIdle);
    mpSession->notifySearchEnd(true, nullptr);
}

void SessionDriver::onSearchFailed(u32, const DvNetObject::Fatal& error) {
    transition(kDriverSearching,
               (stateBits() & SessionDatabase::kInSession) != 0 ? kDriverInSession : kDriverIdle);
    mpSession->notifySearchEnd(false, &error);
}

void SessionDriver::onJoined(u32, s32 member, const NetMemberRecord* record, u32) {
    if (mpDriver != nullptr)
        mpDriver->setCanHost(mCanHost);
    // The value was handed over again even if unchanged; noting it as sent keeps the next update
    // from repeating it.
    mCanHostSent = mCanHost;
    enterSession(member, record);
    transition(kDriverJoining, kDriverInSession);
    mpSession->notifyJoinResult(true, nullptr);
    mpSession->notifyMemberJoin(member, record);
}

void SessionDriver::onJoinFailed(u32, const DvNetObject::Fatal& error) {
    mpSession->dropAllRoutes();
    // Idle again before the notice, so a listener can start a new request from inside it.
    transition(kDriverJoining, kDriverIdle);
    mpSession->notifyJoinResult(false, &error);
}

void SessionDriver::onLeaveDone(u32) {
    mLeaving = false;
}

void SessionDriver::onFlag1Done(u32, bool on) {
    setStateBit(SessionDatabase::kOpen, on);
    // One event answers both opening and closing. From 9 the first call gives 2, which the second
    // does not match.
    transition(kDriverOpening, kDriverInSession);
    transition(kDriverClosing, kDriverInSession);
    mpSession->notifyFlagResult(true, on, nullptr);
}

void SessionDriver::onFlag1Failed(u32, const DvNetObject::Fatal& error) {
    transition(kDriverOpening, kDriverInSession);
    transition(kDriverClosing, kDriverInSession);
    // Reports the flag still in force, not the value that was asked for.
    mpSession->notifyFlagResult(false, (stateBits() & SessionDatabase::kOpen) != 0, &error);
}

void SessionDriver::onRequestDone(u32) {
    transition(kDriverRequesting, kDriverInSession);
    mpSession->notifyRequestEnd();
}

void SessionDriver::onFlag2Set(u32) {
    // The flag follows the event even when no lock request is waiting; transition then leaves the
    // state alone.
    setStateBit(SessionDatabase::kLocked, true);
    transition(kDriverLocking, kDriverInSession);
    mpSession->notifyFlagSet();
}

void SessionDriver::onFlag2Cleared(u32) {
    setStateBit(SessionDatabase::kLocked, false);
    transition(kDriverUnlocking, kDriverInSession);
    mpSession->notifyFlagClear();
}

} // namespace nNetwork

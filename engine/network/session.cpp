/*
 * Ties a session's parts together and stands between the game and the session driver. setup
 * creates the database, Connect, Transport and Match; the three update methods then run them.
 * create, search and join obtain a driver object when needed and pass the request to mDriver,
 * which answers through DriverLink. That link forwards route work to Connect, member news to
 * Match, and results to the listeners by way of notify, with the latest result kept in mLastError.
 */
#include "engine/network/session.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/protocol.h"
#include "engine/network/session_database.h"
#include "engine/network/session_listener.h"

#include <algorithm>
#include <iterator>

namespace nNetwork {

DV_DEFINE_CLASS(Session)

namespace session_detail {

// Channel 0 carries everything addressed to members, channel 3 the route-addressed control traffic.
constexpr u32 kCommonChannel = 0;
constexpr u32 kSystemChannel = 3;
constexpr u32 kCommonRedundancy = 1;
constexpr u32 kSystemRedundancy = 0;

} // namespace session_detail

// Only the member objects are wired here. The parts that need the database wait for setup, so
// methods that may run earlier test their pointers.
Session::Session() {
    mCallback.setOwner(this);
    mCallback.setEntry(kSystemKind, &mSystemHandler, false, false);
    mDriver.init(&mDriverLink);
    mTagChecker.setSession(this);
}

// The system entry is cleared only if it still points at this session's handler, so a replacement
// stays registered.
Session::~Session() {
    if (mCallback.entry(kSystemKind).mpTarget == &mSystemHandler)
        mCallback.clearEntry(kSystemKind);
    // Has to run while all parts exist, and tells the remaining listeners onLeave. It returns
    // early when there is no session, which is why the routes are dropped once more below.
    leave();
    // The users of the database go first: closing a route reads it.
    if (mpConnect != nullptr)
        mpConnect->dropAllRoutes();
    delete mpConnect;
    mpConnect = nullptr;
    delete mpTransport;
    mpTransport = nullptr;
    delete mpMatch;
    mpMatch = nullptr;
    delete mpDatabase;
    mpDatabase = nullptr;
}

void Session::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mAttr", PropertyType::U32, 0, &mAttr));
    list->append(DvProperty(this, "mUserIndex", PropertyType::U32, 0, &mUserIndex));
    list->append(DvProperty(this, "mService", PropertyType::U32, 0, &mService));
    list->append(DvProperty(this, "mDriver", PropertyType::Class, 0, &mDriver));
    list->append(DvProperty(this, "mpDatabase", PropertyType::ClassRef, 0, &mpDatabase));
    list->append(DvProperty(this, "mpConnect", PropertyType::ClassRef, 0, &mpConnect));
    list->append(DvProperty(this, "mpTransport", PropertyType::ClassRef, 0, &mpTransport));
    list->append(DvProperty(this, "mCallback", PropertyType::Class, 0, &mCallback));
}

// Runs once: an existing database makes later calls return without touching the parts.
void Session::setup() {
    using namespace session_detail;
    if (mpDatabase != nullptr)
        return;
    mpBlockPool = mpNetwork != nullptr ? mpNetwork->blockPool() : nullptr;
    // Every other part reads the database: without one nothing is made.
    mpDatabase = new SessionDatabase();
    if (mpDatabase == nullptr)
        return;
    mpConnect = new Connect();
    mpTransport = new Transport();
    mpMatch = new Match();
    if (mpTransport != nullptr) {
        mpTransport->setProtocol(kCommonChannel, new ProtocolStandard(false, kCommonRedundancy));
        mpTransport->setProtocol(kSystemChannel, new ProtocolStandard(true, kSystemRedundancy));
        mpTransport->setSession(this);
    }
    if (mpConnect != nullptr)
        mpConnect->init(this);
    if (mpMatch != nullptr)
        mpMatch->setOwner(this);
    mTagChecker.setupHistory();
}

// The driver goes first, so a member it reports through DriverLink reaches Match before Match's
// own update.
void Session::updateDriver() {
    if (mpDatabase == nullptr)
        return;
    mDriver.update();
    if (mpMatch != nullptr)
        mpMatch->update();
}

void Session::updateDelivery() {
    mCallback.update();
    if (mpConnect != nullptr)
        mpConnect->update();
    mCallback.updateRates();
}

void Session::updateTransport() {
    if (mpTransport != nullptr)
        mpTransport->update();
}

// Ends the session but keeps the parts for the next one. Routes are dropped before the database is
// reset because closing a route reads it. The listeners come last and are told even in the leaving
// state; by then the user index, service and database have been reset, so onLeave can't look up
// the old members.
void Session::leave() {
    if (mDriver.state() == kDriverNoSession || mpDatabase == nullptr)
        return;
    mDriver.reset();
    if (mpConnect != nullptr) {
        mpConnect->dropAllRoutes();
        mpConnect->releaseEndpoint();
    }
    mpDatabase->reset();
    mUserIndex = 0;
    mService = 0;
    mTagChecker.reset();
    // Its flags belong to the session that ended: an entry sent there is not sent again.
    if (mpMatch != nullptr)
        mpMatch->reset();
    notify([](SessionListener& listener) { listener.onLeave(); }, true);
}

// Reads mUserIndex and mService, so both must be set before create or join. leave puts them back
// to 0. Without a network mSelfId keeps its old value.
void Session::refreshSelfId() {
    if (mpNetwork != nullptr)
        mpNetwork->localUniqueId(mUserIndex, mService, &mSelfId);
}

// Null and an already registered listener count as success, and neither takes a slot, so no
// listener hears an event twice. False means that all slots are taken.
bool Session::addListener(SessionListener* listener) {
    if (listener == nullptr ||
        std::find(std::begin(mpListeners), std::end(mpListeners), listener) != std::end(mpListeners))
        return true;
    SessionListener** free = std::find(std::begin(mpListeners), std::end(mpListeners), nullptr);
    if (free == std::end(mpListeners))
        return false;
    *free = listener;
    return true;
}

void Session::removeListener(SessionListener* listener) {
    if (listener != nullptr)
        std::replace(std::begin(mpListeners), std::end(mpListeners), listener,
                     static_cast<SessionListener*>(nullptr));
}

// Calls the listeners in slot order before returning. One removed during an event is still in the
// copy and may yet be called, so it must stay alive until the event is over. While the driver is
// leaving, events are dropped unless the caller insists.
template <class Event> void Session::notify(Event event, bool evenWhileLeaving) {
    if (!evenWhileLeaving && mDriver.state() == kDriverLeaving)
        return;
    // A copy: listeners may add or remove listeners from inside the event.
    SessionListener* listeners[kListenerCount];
    std::copy(std::begin(mpListeners), std::end(mpListeners), listeners);
    for (SessionListener* listener : listeners)
        if (listener != nullptr)
            event(*listener);
}

// A null error means success and clears mLastError, so an earlier failure does not linger after a
// request that worked.
const DvNetObject::Fatal& Session::recordResult(const DvNetObject::Fatal* error) {
    mLastError = error != nullptr ? *error : DvNetObject::Fatal{};
    if (error != nullptr)
        reportServiceError(*error);
    return mLastError;
}

void Session::onFailure(const DvNetObject::Fatal& error) {
    if (mDriver.state() == kDriverLeaving)
        return;
    // With this attribute set, a failure also ends the request in progress: its listeners get the
    // matching result event with ok false, then onFailure as well. In the opening state the result
    // carries the open flag as the database holds it, not the value asked for.
    if ((mAttr & kAttrFailPendingRequest) != 0) {
        switch (mDriver.state()) {
        case kDriverCreating:
            mDriverLink.notifyCreateResult(false, &error);
            break;
        case kDriverSearching:
            mDriverLink.notifySearchEnd(false, &error);
            break;
        case kDriverJoining:
            mDriverLink.notifyJoinResult(false, &error);
            break;
        case kDriverOpening:
            mDriverLink.notifyFlagResult(false, (mpDatabase->mState & SessionDatabase::kOpen) != 0, &error);
            break;
        default:
            break;
        }
    }
    // Listeners are given this copy, so a request made inside onFailure that rewrites mLastError
    // does not change what the later ones see.
    const DvNetObject::Fatal failure = error;
    mLastError = failure;
    reportServiceError(failure);
    notify([&failure](SessionListener& listener) { listener.onFailure(failure); });
}

bool Session::canEnter() const {
    return mDriver.state() == kDriverNoSession || mDriver.state() == kDriverIdle;
}

// Makes the driver object on the first request and keeps it for later ones. Fails before setup,
// without a network, or when the network supplies none.
bool Session::ensureDriverObject() {
    if (mpDatabase == nullptr)
        return false;
    if (mDriver.driver() != nullptr)
        return true;
    std::unique_ptr<SessionDriverObject> object =
        mpNetwork != nullptr ? mpNetwork->createDriverObject() : nullptr;
    if (object == nullptr)
        return false;
    mDriver.setDriver(std::move(object));
    return true;
}

// Call only after ensureDriverObject has succeeded: the database is used here without a test.
void Session::prepareEntry() {
    // Before the request: routes opened while it runs introduce this machine with the key.
    mpDatabase->takeSelfIdentity(mDriver.driver());
    refreshSelfId();
    // An endpoint already held is kept. leave releases it, so the next entry asks the network for
    // a new one. Connect takes the raw pointer over through release(); if none could be made, the
    // request still goes ahead.
    if (mpConnect != nullptr && mpConnect->endpoint() == nullptr && mpNetwork != nullptr)
        if (std::unique_ptr<P2pEndpoint> endpoint = mpNetwork->createEndpoint())
            mpConnect->setEndpoint(endpoint.release());
}

// The return value covers only the start of the request; the outcome reaches the listeners through
// onCreateResult. Checking canEnter first keeps a refused call from changing the identity or
// endpoint of a session in progress.
bool Session::create() {
    if (!canEnter() || !ensureDriverObject())
        return false;
    prepareEntry();
    return mDriver.requestCreate();
}

// Unlike create and join, a search neither refreshes the identity nor makes an endpoint, and
// whether the state allows it is left to the driver.
bool Session::search() {
    return ensureDriverObject() && mDriver.requestSearch();
}

bool Session::join(const NetSessionInfo& session) {
    if (!canEnter() || !ensureDriverObject())
        return false;
    prepareEntry();
    return mDriver.requestJoin(session);
}

// This and the next two requests go straight to mDriver and never create a driver object.
bool Session::setLocked(bool locked) {
    return mDriver.requestLock(locked);
}

bool Session::setOpen(bool open) {
    return mDriver.requestOpen(open);
}

bool Session::request(u32 what) {
    return mDriver.requestOther(what);
}

// The settings are copied, so the caller's object may go away. Null returns to the defaults and
// clears the flag.
void Session::setPacketConfig(const NetPacketConfig* config) {
    mHasPacketConfig = config != nullptr;
    mPacketConfig = config != nullptr ? *config : NetPacketConfig{};
}

Route* Session::route(s32 index) {
    return mpDatabase != nullptr ? mpDatabase->route(index) : nullptr;
}

// An unknown member or a missing database is ignored silently. memberIdentity reads the tag back.
void Session::setMemberTag(s32 member, u32 tag) {
    if (Member* slot = mpDatabase != nullptr ? mpDatabase->member(member) : nullptr)
        slot->mTag = tag;
}

void Session::sendDatagram(s32 peer, const u8* data, u32 size) {
    if (mpConnect != nullptr)
        mpConnect->sendDatagram(peer, data, size);
}

void Session::setForwardList(s32 target, s32 via, u32 cost, const s32* path, u32 count) {
    if (mpConnect != nullptr)
        mpConnect->setForwardList(target, via, cost, path, count);
}

u32 Session::unresponsiveLimit() {
    return mpNetwork != nullptr ? mpNetwork->unresponsiveLimit() : SessionNetwork::kDefaultUnresponsiveLimit;
}

void Session::reportServiceError(const DvNetObject::Fatal& error) {
    if (mpNetwork != nullptr)
        mpNetwork->reportServiceError(error);
}

void Session::onMemberEntry(s32 member, bool entry) {
    notify([member, entry](SessionListener& listener) { listener.onMemberEntry(member, entry); });
}

void Session::onMatchStart() {
    notify([](SessionListener& listener) { listener.onMatchStart(); });
}

void Session::onMatchTerminate() {
    notify([](SessionListener& listener) { listener.onMatchTerminate(); });
}

s32 Session::selfMemberIndex() {
    return mpDatabase != nullptr ? mpDatabase->selfIndex() : -1;
}

s32 Session::hostMemberIndex() {
    return mpDatabase != nullptr ? mpDatabase->hostIndex() : -1;
}

// Either output pointer may be null. On false, neither output is written.
bool Session::memberIdentity(s32 member, u32* id, u32* tag) {
    if (mpDatabase == nullptr || !mpDatabase->isMemberValid(member))
        return false;
    const Member& slot = *mpDatabase->member(member);
    if (id != nullptr)
        *id = slot.mId;
    if (tag != nullptr)
        *tag = slot.mTag;
    return true;
}

void Session::addDepartedKey(u32 key) {
    if (mpDatabase != nullptr)
        mpDatabase->addDepartedKey(key);
}

// The driver's side.

bool Session::DriverLink::openRoute(u32 cookie, const DvNetUniqueId* id, const u8* address, s32* route) {
    // Without Connect or an id the request fails on the spot: the driver object's onRouteFailed
    // runs inside this call, before false is returned.
    if (mSession.mpConnect == nullptr || id == nullptr) {
        // The driver object still hears the request's end.
        if (route != nullptr)
            *route = -1;
        if (SessionDriverObject* driver = mSession.driver())
            driver->onRouteFailed(cookie);
        return false;
    }
    // True means that Connect was given the request, not that the peer has been reached.
    mSession.mpConnect->openRoute(cookie, *id, address, route);
    return true;
}

void Session::DriverLink::dropRoute(s32 route) {
    if (mSession.mpConnect != nullptr)
        mSession.mpConnect->dropRoute(route, nullptr);
}

void Session::DriverLink::dropAllRoutes() {
    if (mSession.mpConnect != nullptr)
        mSession.mpConnect->dropAllRoutes();
}

// A missing Connect counts as idle, so a driver waiting for the connection to finish is not held
// up.
bool Session::DriverLink::isConnectionIdle() {
    return mSession.mpConnect == nullptr || mSession.mpConnect->isIdle();
}

void Session::DriverLink::onMatchMemberJoined(s32 member, const NetMemberRecord*) {
    if (mSession.mpMatch != nullptr)
        mSession.mpMatch->onMemberJoined(member);
}

void Session::DriverLink::onMatchHostChanged(s32 member, u32) {
    if (mSession.mpMatch != nullptr)
        mSession.mpMatch->onHostChanged(member);
}

// The lambda copies the pointer, not the record. The events run before this returns, so the record
// has to last only that long, and a listener that wants to keep it must copy it.
void Session::DriverLink::notifyMemberJoin(s32 member, const NetMemberRecord* record) {
    mSession.notify([=](SessionListener& listener) { listener.onMemberJoin(member, record); });
}

void Session::DriverLink::notifyMemberLeave(s32 member, const NetMemberRecord* record) {
    mSession.notify([=](SessionListener& listener) { listener.onMemberLeave(member, record); });
}

void Session::DriverLink::notifyHostChange(s32 member, u32 value) {
    mSession.notify([=](SessionListener& listener) { listener.onHostChange(member, value); });
}

void Session::DriverLink::notifySearchResult(const NetMemberTable* table) {
    mSession.notify([=](SessionListener& listener) { listener.onSearchResult(table); });
}

// The result is copied because recordResult returns a reference to mLastError, which a listener
// could change by starting another request. The other result events do the same.
void Session::DriverLink::notifyCreateResult(bool ok, const DvNetObject::Fatal* error) {
    const DvNetObject::Fatal result = mSession.recordResult(error);
    mSession.notify([&](SessionListener& listener) { listener.onCreateResult(ok, result); });
}

void Session::DriverLink::notifySearchEnd(bool ok, const DvNetObject::Fatal* error) {
    const DvNetObject::Fatal result = mSession.recordResult(error);
    mSession.notify([&](SessionListener& listener) { listener.onSearchEnd(ok, result); });
}

void Session::DriverLink::notifyJoinResult(bool ok, const DvNetObject::Fatal* error) {
    const DvNetObject::Fatal result = mSession.recordResult(error);
    mSession.notify([&](SessionListener& listener) { listener.onJoinResult(ok, result); });
}

// open is passed on unchanged beside ok, so on a failure listeners see both the refusal and the
// flag the caller supplied.
void Session::DriverLink::notifyFlagResult(bool ok, bool open, const DvNetObject::Fatal* error) {
    const DvNetObject::Fatal result = mSession.recordResult(error);
    mSession.notify([&](SessionListener& listener) { listener.onFlagResult(ok, open, result); });
}

void Session::DriverLink::notifyRequestEnd() {
    mSession.notify([](SessionListener& listener) { listener.onRequestEnd(); });
}

void Session::DriverLink::notifyFlagSet() {
    mSession.notify([](SessionListener& listener) { listener.onFlagSet(); });
}

void Session::DriverLink::notifyFlagClear() {
    mSession.notify([](SessionListener& listener) { listener.onFlagClear(); });
}

} // namespace nNetwork

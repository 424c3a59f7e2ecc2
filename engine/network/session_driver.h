#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_callback.h"
#include "engine/network/search_filters.h"
#include "engine/network/session_driver_object.h"
#include "engine/network/session_records.h"
#include "engine/network/session_views.h"

#include <memory>

class cRemoteCall;

namespace nNetwork {

class SessionDatabase;

// What the session driver needs of its session: the session's own parts (database, callback,
// connection, match, tag checker) and the notices its listeners get. Session thread only.
class SessionDriverHost {
public:
    virtual ~SessionDriverHost() = default;

    virtual SessionDatabase& database() = 0;
    virtual Callback& callback() = 0;

    // The session.
    virtual void onFailure(const DvNetObject::Fatal& error) = 0;
    virtual void refreshSelfId() = 0;
    // A system message to a destination (a member, route or selection of members).
    virtual bool sendSystem(cRemoteCall& message, u32 destination) = 0;
    virtual bool send(const u8* data, u32 size, u32 destination, u32 option, u32 kind) = 0;
    // The leave has completed: the session ends (and resets the driver).
    virtual void leave() = 0;

    // The connection. `route` may be null.
    virtual bool openRoute(u32 cookie, const DvNetUniqueId* id, const u8* address, s32* route) = 0;
    virtual void dropRoute(s32 route) = 0;
    virtual void dropAllRoutes() = 0;
    virtual bool isConnectionIdle() = 0;

    // The tag checker and the match object.
    virtual void onTagMemberLeft(s32 member) = 0;
    virtual void onMatchMemberJoined(s32 member, const NetMemberRecord* record) = 0;
    virtual void onMatchHostChanged(s32 member, u32 value) = 0;

    // The listeners. A null error means none.
    virtual void notifyMemberJoin(s32 member, const NetMemberRecord* record) = 0;
    virtual void notifyMemberLeave(s32 member, const NetMemberRecord* record) = 0;
    virtual void notifyHostChange(s32 member, u32 value) = 0;
    virtual void notifySearchResult(const NetMemberTable* table) = 0;
    virtual void notifyCreateResult(bool ok, const DvNetObject::Fatal* error) = 0;
    virtual void notifySearchEnd(bool ok, const DvNetObject::Fatal* error) = 0;
    virtual void notifyJoinResult(bool ok, const DvNetObject::Fatal* error) = 0;
    virtual void notifyFlagResult(bool ok, bool open, const DvNetObject::Fatal* error) = 0;
    virtual void notifyRequestEnd() = 0;
    virtual void notifyFlagSet() = 0;
    virtual void notifyFlagClear() = 0;
};

// Sits between a session and its matchmaking driver object: owns the driver object, keeps the
// request state, holds the records the requests hand over, turns the driver's events into changes
// of the session and runs the orderly leave. Session thread only.
class SessionDriver : public DvObject, public SessionDriverEvents {
    DV_DECLARE_CLASS(SessionDriver)
public:
    // The callback kind of the driver objects' own traffic, and how sendToRoute sends it.
    static constexpr u32 kCallbackKind = 1;
    static constexpr u32 kRouteSendOption = 0x30030;
    // The destination "every other member" of a session send.
    static constexpr u32 kAllOthers = 192;
    // What a leave message is given before the driver object is told.
    static constexpr u64 kLeaveDelayMs = 200;
    static constexpr s32 kLeaveUpdates = 10;

    SessionDriver();
    ~SessionDriver() override;
    SessionDriver(const SessionDriver&) = delete;
    SessionDriver& operator=(const SessionDriver&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // Binds kind 1 of the session's callback (unbuffered, route-index keys) to the driver object's
    // receive. The session calls it from its constructor, before anything else here; its callback
    // must outlive this driver, whose destructor unbinds the kind.
    void init(SessionDriverHost* session);
    // Takes ownership of the driver object (deleting the one held) and gets its reports.
    void setDriver(std::unique_ptr<SessionDriverObject> driver);
    SessionDriverObject* driver() const { return mpDriver.get(); }

    // Once per session update, before the match object's.
    void update();
    // Starts the orderly leave. False without a driver object or while leaving already.
    bool leave();
    // Deletes the driver object; state 0, no loss, no stop task pending.
    void reset();

    // The requests. Each hands its record to the driver object and enters the request's state;
    // false (nothing changed) without a driver object, from a state that cannot take it (create and
    // join from 0 or 1, search from 0, 1 or 2, the rest from 2), or when the driver object refuses.
    bool requestCreate();
    bool requestSearch();
    bool requestJoin(const NetSessionInfo& session);
    bool requestLock(bool locked);
    bool requestOpen(bool open);
    bool requestOther(u32 what);

    SessionDriverState state() const { return static_cast<SessionDriverState>(mState); }
    bool isLost() const { return mLost; }
    bool isLeaving() const { return mLeaving; }
    u32 leaveTask() const { return mLeaveTask; }
    u32 cookieCounter() const { return mCookieCounter; }

    CreateOption& createOption() { return mCreateOption; }
    SearchOption& searchOption() { return mSearchFilters; }
    const NetSessionInfo& joinInfo() const { return mJoinInfo; }
    SearchKeyListPtr& createKeysView() { return mCreateKeysView; }
    BinaryView& createBinaryView() { return mCreateBinaryView; }
    SearchFilterListPtr& searchFiltersView() { return mSearchFiltersView; }
    SessionInfoView& joinInfoView() { return mJoinInfoView; }
    const u32* driverValues() const { return mDriverValues; }

    bool mCanHost = true; // "mCanHost": this machine may become host

    // SessionDriverEvents.
    void onLostCleared() override;
    void onLost(const DvNetObject::Fatal& error) override;
    void onMemberJoined(s32 member, const NetMemberRecord* record) override;
    void onMemberLeft(s32 member, const NetMemberRecord* record) override;
    void onHostChanged(s32 member, u32 value) override;
    void setFlag1(bool on) override;
    void onSearchResults(const NetMemberTable* table) override;
    void onResultBinary(s32 result, const SessionBinary* binary) override;
    void onResultRtt(s32 result, const u64* rtt) override;
    void connectPeerTo(u32* cookie, const DvNetUniqueId* id, const u8* address, s32* route) override;
    void connectPeer(u32* cookie, const DvNetUniqueId* id, const u8* address) override;
    bool sendToRoute(s32 route, const u8* data, u32 size) override;
    void dropRoute(s32 route) override;
    void onCreated(u32 value, s32 member, const NetMemberRecord* record, u32 value2) override;
    void onCreateFailed(u32 value, const DvNetObject::Fatal& error) override;
    void onSearchDone(u32 value) override;
    void onSearchFailed(u32 value, const DvNetObject::Fatal& error) override;
    void onJoined(u32 value, s32 member, const NetMemberRecord* record, u32 value2) override;
    void onJoinFailed(u32 value, const DvNetObject::Fatal& error) override;
    void onLeaveDone(u32 value) override;
    void onFlag1Done(u32 value, bool on) override;
    void onFlag1Failed(u32 value, const DvNetObject::Fatal& error) override;
    void onRequestDone(u32 value) override;
    void onFlag2Set(u32 value) override;
    void onFlag2Cleared(u32 value) override;

private:
    // The callback handler: data from the peer's driver object on `route`.
    void onReceive(s32 route, const u8* data, u32 size);
    // Posts the stop task to the driver object.
    void submitLeave();
    // Moves from `from` to `to`; nothing in any other state.
    void transition(s32 from, s32 to);
    // Enters the request's state and lets `start` hand the request over; back on refusal.
    template <class Start> bool startRequest(SessionDriverRequest request, bool allowed, Start start);
    void enterSession(s32 member, const NetMemberRecord* record);
    void setStateBit(u32 bit, bool on);
    u32 stateBits() const;
    DvObject* driverAsObject() const;

    s32 mState = kDriverNoSession; // "mState"
    bool mLost = false;
    bool mLeaving = false;
    bool mCanHostSent = true;
    SessionDriverHost* mpSession = nullptr;
    std::unique_ptr<SessionDriverObject> mpDriver; // "mpDriver"
    u32 mLeaveTask = 0;
    u32 mCookieCounter = 0;
    CreateOption mCreateOption;
    SearchKeyListPtr mCreateKeysView;
    BinaryView mCreateBinaryView;
    // Set at construction for the driver objects; nothing here reads them.
    u32 mDriverValues[4] = {8, 4, 8, 0};
    SearchOption mSearchFilters;
    SearchFilterListPtr mSearchFiltersView;
    NetSessionInfo mJoinInfo;
    SessionInfoView mJoinInfoView;
    u64 mLeaveTime = 0; // ms; 0: no stop task waiting
    s32 mLeaveUpdates = 0;
    // The callback handler record: passes kind-1 data to onReceive.
    class ReceiveHandler final : public NetDelegate {
    public:
        explicit ReceiveHandler(SessionDriver* driver);
        void invoke(s32 route, const u8* data, u32 size) override;
    };
    ReceiveHandler mHandler;
};

} // namespace nNetwork

#pragma once

#include "engine/network/net_object.h"
#include "engine/network/net_records.h"
#include "engine/network/net_task.h"
#include "engine/network/session_records.h"

namespace nNetwork {

// The session driver's request states.
enum SessionDriverState : s32 {
    kDriverNoSession = 0,
    kDriverIdle = 1, // a request failed or ended without a session
    kDriverInSession = 2,
    kDriverCreating = 3,
    kDriverSearching = 4,
    kDriverJoining = 5,
    kDriverLeaving = 6,   // leaving, or the session was lost
    kDriverLocking = 7,   // waiting for the lock flag to be set
    kDriverUnlocking = 8, // waiting for it to be cleared
    kDriverOpening = 9,   // waiting for the open flag to change
    kDriverClosing = 10,
    kDriverRequesting = 11, // waiting for another request of the driver object
};

// What a session asks of its matchmaking driver object, and the state the request puts the
// session driver in while the driver object works on it.
enum class SessionDriverRequest { Create, Search, Join, Lock, Unlock, Open, Close, Other };
SessionDriverState requestState(SessionDriverRequest request);

// How the driver object reports to the session driver. Every event of this base does nothing.
// Called on the session thread, from inside the driver object's update or its route and receive
// notifications. "value" arguments are the driver object's own and are passed on unread.
class SessionDriverEvents {
public:
    virtual ~SessionDriverEvents() = default;

    virtual void onLostCleared() {}
    virtual void onLost(const DvNetObject::Fatal& error) { (void)error; }
    virtual void onMemberJoined(s32 member, const NetMemberRecord* record) { (void)member, (void)record; }
    virtual void onMemberLeft(s32 member, const NetMemberRecord* record) { (void)member, (void)record; }
    virtual void onHostChanged(s32 member, u32 value) { (void)member, (void)value; }
    // The open flag as the platform now has it.
    virtual void setFlag1(bool on) { (void)on; }
    virtual void onSearchResults(const NetMemberTable* table) { (void)table; }
    virtual void onResultBinary(s32 result, const SessionBinary* binary) { (void)result, (void)binary; }
    // A null rtt clears the entry's round trip.
    virtual void onResultRtt(s32 result, const u64* rtt) { (void)result, (void)rtt; }
    // Asks for a route to a peer (address: the endpoint's 20-byte record). *cookie gets the number
    // the later onRouteEstablished or onRouteFailed carry; *route the route index or -1.
    virtual void connectPeerTo(u32* cookie, const DvNetUniqueId* id, const u8* address, s32* route) {
        (void)cookie, (void)id, (void)address, (void)route;
    }
    virtual void connectPeer(u32* cookie, const DvNetUniqueId* id, const u8* address) {
        (void)cookie, (void)id, (void)address;
    }
    // Data for the driver object of the peer on `route`; false when it could not be queued.
    virtual bool sendToRoute(s32 route, const u8* data, u32 size) {
        (void)route, (void)data, (void)size;
        return false;
    }
    virtual void dropRoute(s32 route) { (void)route; }
    virtual void onCreated(u32 value, s32 member, const NetMemberRecord* record, u32 value2) {
        (void)value, (void)member, (void)record, (void)value2;
    }
    virtual void onCreateFailed(u32 value, const DvNetObject::Fatal& error) { (void)value, (void)error; }
    virtual void onSearchDone(u32 value) { (void)value; }
    virtual void onSearchFailed(u32 value, const DvNetObject::Fatal& error) { (void)value, (void)error; }
    virtual void onJoined(u32 value, s32 member, const NetMemberRecord* record, u32 value2) {
        (void)value, (void)member, (void)record, (void)value2;
    }
    virtual void onJoinFailed(u32 value, const DvNetObject::Fatal& error) { (void)value, (void)error; }
    virtual void onLeaveDone(u32 value) { (void)value; }
    virtual void onFlag1Done(u32 value, bool on) { (void)value, (void)on; }
    virtual void onFlag1Failed(u32 value, const DvNetObject::Fatal& error) { (void)value, (void)error; }
    virtual void onRequestDone(u32 value) { (void)value; }
    // The lock flag was set or cleared.
    virtual void onFlag2Set(u32 value) { (void)value; }
    virtual void onFlag2Cleared(u32 value) { (void)value; }
};

// The platform's matchmaking driver object: creates, searches, joins and leaves sessions and
// reports through SessionDriverEvents. Owned by the session driver, which deletes it when the
// session ends. Session thread only, except its task queue (which locks itself).
class SessionDriverObject {
public:
    // The command of the stop task the session driver posts when it leaves a session.
    static constexpr s32 kStopCommand = 0x304;
    static constexpr u32 kStopFlags = 3;

    SessionDriverObject() = default;
    virtual ~SessionDriverObject() = default;
    SessionDriverObject(const SessionDriverObject&) = delete;
    SessionDriverObject& operator=(const SessionDriverObject&) = delete;

    // Where reports go; null until the session driver takes the object.
    void setEvents(SessionDriverEvents* events) { mpEvents = events; }
    SessionDriverEvents* events() const { return mpEvents; }
    DvNetTaskQueue& taskQueue() { return mTaskQueue; }

    // Once per session update.
    virtual void update() = 0;
    // Writes the current description of the session.
    virtual void fillSessionInfo(NetSessionInfo* info) = 0;
    // Only called when the value changed since it was last given.
    virtual void setCanHost(bool canHost) = 0;
    // A route asked for with connectPeer or connectPeerTo carries traffic, or never will.
    virtual void onRouteEstablished(u32 cookie, s32 route) = 0;
    virtual void onRouteFailed(u32 cookie) = 0;
    // An established route was dropped with an error.
    virtual void onRouteLost(s32 route, const DvNetObject::Fatal& error) = 0;
    // A notice of the peer-to-peer endpoint, unchanged.
    virtual void onNotice(u32 value) = 0;
    // What the peer's driver object sent with sendToRoute.
    virtual void receive(s32 route, const u8* data, u32 size) = 0;

    // The requests. True when started: the outcome arrives as an event. False when the driver
    // object cannot take it now; no event follows.
    virtual bool create(const CreateOption& option) = 0;
    virtual bool search(const SearchOption& option) = 0;
    virtual bool join(const NetSessionInfo& session) = 0;
    // Sets (lock) or clears the lock flag: onFlag2Set or onFlag2Cleared.
    virtual bool setLocked(bool locked) = 0;
    // Sets or clears the open flag: onFlag1Done or onFlag1Failed.
    virtual bool setOpen(bool open) = 0;
    // A request of the driver object's own, answered by onRequestDone.
    virtual bool request(u32 what) = 0;

    // This machine's session key; 0 when the driver object has none, and a random one is drawn.
    virtual u32 selfKey() { return 0; }
    // This machine's 64-byte configuration block; zero unless the driver object has one.
    virtual void fillSelfConfig(u8* block);

private:
    SessionDriverEvents* mpEvents = nullptr;
    DvNetTaskQueue mTaskQueue;
};

// A random session key other than 0. `source` (null: the system's random device) is asked again
// for as long as it gives 0.
using SessionKeySource = u32 (*)(void* user);
u32 drawSessionKey(SessionKeySource source = nullptr, void* user = nullptr);

} // namespace nNetwork

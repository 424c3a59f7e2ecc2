#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/random.h"
#include "engine/network/connect.h"
#include "engine/network/match.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_callback.h"
#include "engine/network/net_packet.h"
#include "engine/network/session_driver.h"
#include "engine/network/tag_checker.h"
#include "engine/network/transport.h"

#include <memory>

namespace nNetwork {

class SessionListener;

// What a session needs of the network system that owns it. The network system implements it;
// tests and tools give their own. Session thread only.
class SessionNetwork {
public:
    static constexpr u32 kDefaultUnresponsiveLimit = 20000;

    virtual ~SessionNetwork() = default;

    // The pool the session's queues and tag history take blocks from; it outlives the session.
    virtual BlockPool* blockPool() = 0;
    // The local user's unique id, from the first running context of user `userIndex` whose service
    // is `service` (0: any). False, and *id unchanged, when no context matches.
    virtual bool localUniqueId(u32 userIndex, u32 service, DvNetUniqueId* id) {
        (void)userIndex, (void)service, (void)id;
        return false;
    }
    // ms of silence after which a peer is given up.
    virtual u32 unresponsiveLimit() { return kDefaultUnresponsiveLimit; }
    // The session's failures and the results of its requests.
    virtual void reportServiceError(const DvNetObject::Fatal& error) { (void)error; }
    // A driver object for a request made while the session has none; null: the request fails.
    virtual std::unique_ptr<SessionDriverObject> createDriverObject() { return nullptr; }
    // The endpoint a session creates or joins with when its connection has none (the connection
    // owns it until the session ends); null: the session stays without one.
    virtual std::unique_ptr<P2pEndpoint> createEndpoint() { return nullptr; }
};

// One peer-to-peer session: up to 16 members (this machine among them) over up to 16 routes. It
// owns and wires its database, connection, transport, match object, session driver, callback and
// tag checker, sends to members, routes, selections of members or this machine, handles its own
// system messages and tells up to 16 listeners of its events. Session thread only; a send to
// members holds each route's lock while the transport queues it and numbers tagged messages with
// an interlocked step, as the channel protocols allow sends from other threads.
class Session : public DvObject,
                public TransportSession,
                public ConnectSession,
                public MatchSession,
                public TagCheckerSession,
                public CallbackOwner {
    DV_DECLARE_CLASS(Session)
public:
    static constexpr u32 kListenerCount = 16;
    static constexpr u32 kMemberCount = 16;

    // Destinations of send besides a member index (0-15) and a selector (above 64).
    static constexpr s32 kToSelf = 64;
    static constexpr s32 kToEveryone = 128;
    static constexpr s32 kToOthers = 192;
    // Selector bits.
    static constexpr u32 kSelectExceptSelf = 0x40;
    static constexpr u32 kSelectEveryMember = 0x80;
    static constexpr u32 kSelectGroupShift = 8; // bits 8-15 against the low 8 bits of "GROUP"
    static constexpr u32 kSelectExceptMute = 0x10000;
    static constexpr u32 kSelectExceptRestrict = 0x20000;

    // Send flags: bits 16-31 the channel; the low 16 bits go to the channel's protocol.
    static constexpr u32 kSendSequenced = 0x10;
    static constexpr u32 kSendToRoute = 0x20;
    static constexpr u32 kSendTagged = 0x100; // with kSendSequenced: numbered by the own "Tag"

    // The callback kind of the session's own system messages, and how they travel.
    static constexpr u32 kSystemKind = 3;
    static constexpr u32 kSystemSendFlags = kSendSequenced;

    // mAttr bit 0: a failure of the session also ends the pending request with a failed result.
    static constexpr u32 kAttrFailPendingRequest = 1u << 0;

    // The error a leave message puts on the sender's route.
    static constexpr s32 kErrorMemberLeft = static_cast<s32>(0x8001003Cu);

    Session();
    // Leaves the session and deletes its parts.
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // Before setup: the network system the session belongs to, which outlives it.
    void setNetwork(SessionNetwork* network) { mpNetwork = network; }
    SessionNetwork* network() const { return mpNetwork; }

    // Takes the network system's pool, creates the database, connection, transport (with the
    // common protocol on channel 0 and the system protocol on channel 3) and match object, and
    // binds them to this session. Once; later calls do nothing.
    virtual void setup();
    // The session driver's and the match object's step.
    virtual void updateDriver();
    // The transport's step.
    virtual void updateTransport();
    // Released calls, the connection's keep-alive pass, then the callback's rates.
    virtual void updateDelivery();
    // Hooks for derived sessions, empty here: a value of the derived session's own, and the
    // network system's call every 10 minutes.
    virtual void onUserEvent(u32 value) { (void)value; }
    virtual void onPeriodic() {}
    // Writes the message into a 1024-byte buffer and sends it on channel 0, sequenced, as kind 3.
    bool sendSystem(s32 destination, cRemoteCall* message) override;
    // The kind-3 handler: a system message from member `senderKey`.
    virtual void onSystemMessage(s32 senderKey, const u8* data, u32 size);

    // Sends to a member (0-15), this machine (64) or a selector (above 64); with kSendToRoute the
    // destination is a route index. False when nobody could be addressed, the route or member
    // cannot take it, or (for a selector) this machine was not among the addressed. The data stays
    // the caller's.
    bool send(const void* data, u32 size, s32 destination, u32 flags, u32 kind);
    // Whether the selector addresses member 0-15.
    bool isAddressed(s32 member, u32 selector) override;

    // Ends the session at once: driver, connection, database, tag checker and match back to
    // empty, then every listener's onLeave. Nothing while there is no session (driver state 0).
    void leave();
    // Starts the orderly leave: the other members are told, and leave follows once the driver
    // object has finished. False without a driver object or while leaving already.
    bool requestLeave() { return mpDatabase != nullptr && mDriver.leave(); }
    void refreshSelfId();

    // True for null and for a listener already registered; false when all 16 slots are taken.
    bool addListener(SessionListener* listener);
    // Clears every slot that holds it.
    void removeListener(SessionListener* listener);

    // The platform ended the session (called by the session driver).
    void onFailure(const DvNetObject::Fatal& error);

    // The requests to the driver object, which is asked of the network system when the session
    // has none. Create and join give this machine its session key and configuration block first
    // (the driver object's, else a fresh random key) and an endpoint when the connection has none.
    // The records handed over are the session driver's "CREATE OPTION" and "SEARCH OPTION". False
    // (nothing changed) when the driver's state cannot take the request or nothing takes it.
    bool create();
    bool search();
    bool join(const NetSessionInfo& session);
    bool setLocked(bool locked);
    bool setOpen(bool open);
    bool request(u32 what);

    // The framing values of the session's datagrams; null: the defaults.
    void setPacketConfig(const NetPacketConfig* config);

    SessionDriver& sessionDriver() { return mDriver; }
    Connect* connection() const { return mpConnect; }
    Match* match() const { return mpMatch; }
    TagChecker& tagChecker() { return mTagChecker; }
    const DvNetUniqueId& selfId() const { return mSelfId; }
    const DvNetObject::Fatal& lastError() const { return mLastError; }
    SessionListener* listener(u32 slot) const { return slot < kListenerCount ? mpListeners[slot] : nullptr; }

    u32 mAttr = 2;
    u32 mUserIndex = 0;
    u32 mService = 0;

    // ProtocolSession.
    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override;
    Route* route(s32 index) override;
    BlockPool* blockPool() override { return mpBlockPool; }
    void setMemberTag(s32 member, u32 tag) override;
    // TransportSession.
    SessionDatabase* database() override { return mpDatabase; }
    u32 nextRandom() override { return mRandom.next(); }
    const DvNetUniqueId& selfUniqueId() override { return mSelfId; }
    const NetPacketConfig* packetConfig() override { return mHasPacketConfig ? &mPacketConfig : nullptr; }
    u32 driverState() override { return static_cast<u32>(mDriver.state()); }
    void sendDatagram(s32 peer, const u8* data, u32 size) override;
    void setForwardList(s32 route, s32 via, u32 cost, const s32* path, u32 count) override;
    // ConnectSession.
    Transport* transport() override { return mpTransport; }
    SessionDriverObject* driver() override { return mDriver.driver(); }
    Callback* callback() override { return &mCallback; }
    u32 unresponsiveLimit() override;
    void reportServiceError(const DvNetObject::Fatal& error) override;
    // MatchSession.
    void onMemberEntry(s32 member, bool entry) override;
    void onMatchStart() override;
    void onMatchTerminate() override;
    // TagCheckerSession.
    s32 selfMemberIndex() override;
    s32 hostMemberIndex() override;
    bool memberIdentity(s32 member, u32* id, u32* tag) override;
    void addDepartedKey(u32 key) override;

private:
    // ConnectSession's send, destination first.
    bool send(s32 destination, const u8* data, u32 size, u32 options, u32 kind) override {
        return send(static_cast<const void*>(data), size, destination, options, kind);
    }

    // The session as its driver sees it: SessionDriverHost's names clash with the interfaces above.
    class DriverLink final : public SessionDriverHost {
    public:
        explicit DriverLink(Session& session) : mSession(session) {}

        SessionDatabase& database() override { return *mSession.mpDatabase; }
        Callback& callback() override { return mSession.mCallback; }
        void onFailure(const DvNetObject::Fatal& error) override { mSession.onFailure(error); }
        void refreshSelfId() override { mSession.refreshSelfId(); }
        bool sendSystem(cRemoteCall& message, u32 destination) override {
            return mSession.sendSystem(static_cast<s32>(destination), &message);
        }
        bool send(const u8* data, u32 size, u32 destination, u32 option, u32 kind) override {
            return mSession.send(data, size, static_cast<s32>(destination), option, kind);
        }
        void leave() override { mSession.leave(); }
        bool openRoute(u32 cookie, const DvNetUniqueId* id, const u8* address, s32* route) override;
        void dropRoute(s32 route) override;
        void dropAllRoutes() override;
        bool isConnectionIdle() override;
        void onTagMemberLeft(s32 member) override { mSession.mTagChecker.onMemberLeft(member); }
        void onMatchMemberJoined(s32 member, const NetMemberRecord* record) override;
        void onMatchHostChanged(s32 member, u32 value) override;
        void notifyMemberJoin(s32 member, const NetMemberRecord* record) override;
        void notifyMemberLeave(s32 member, const NetMemberRecord* record) override;
        void notifyHostChange(s32 member, u32 value) override;
        void notifySearchResult(const NetMemberTable* table) override;
        void notifyCreateResult(bool ok, const DvNetObject::Fatal* error) override;
        void notifySearchEnd(bool ok, const DvNetObject::Fatal* error) override;
        void notifyJoinResult(bool ok, const DvNetObject::Fatal* error) override;
        void notifyFlagResult(bool ok, bool open, const DvNetObject::Fatal* error) override;
        void notifyRequestEnd() override;
        void notifyFlagSet() override;
        void notifyFlagClear() override;

    private:
        Session& mSession;
    };

    // Every listener but onLeave's is skipped while the session is being left or was lost.
    template <class Event> void notify(Event event, bool evenWhileLeaving = false);
    // A request's result: kept as the last error (zero for none) and reported, then the event.
    const DvNetObject::Fatal& recordResult(const DvNetObject::Fatal* error);
    // A driver object for the next request, from the network system when there is none.
    bool ensureDriverObject();
    // The identity and endpoint this machine enters a session with.
    void prepareEntry();
    bool canEnter() const;
    // The local delivery of a send: the sender key is this machine's member index.
    bool deliverToSelf(u32 kind, const void* data, u32 size, s32 key);
    // Hands the message to the transport for one route; whether the route took it.
    bool sendOnRoute(const void* data, u32 size, s32 route, u32 flags, u32 kind, u32 tag);
    void onLeaveMessage(s32 senderKey);

    SessionNetwork* mpNetwork = nullptr;
    BlockPool* mpBlockPool = nullptr;
    SessionDatabase* mpDatabase = nullptr;
    Transport* mpTransport = nullptr;
    Connect* mpConnect = nullptr;
    Match* mpMatch = nullptr;
    SessionListener* mpListeners[kListenerCount] = {};
    DvNetUniqueId mSelfId;
    // Before the callback and the driver: the driver's destructor unbinds its kind through it.
    DriverLink mDriverLink{*this};
    Callback mCallback;
    SessionDriver mDriver;
    TagChecker mTagChecker;
    XorShiftRandom mRandom{4357};
    // The kind-3 handler record: passes system messages to onSystemMessage.
    class SystemHandler final : public NetDelegate {
    public:
        explicit SystemHandler(Session* session) : NetDelegate(session) {}
        void invoke(s32 key, const u8* data, u32 size) override {
            static_cast<Session*>(owner())->onSystemMessage(key, data, size);
        }
    };
    SystemHandler mSystemHandler{this};
    DvNetObject::Fatal mLastError;
    NetPacketConfig mPacketConfig;
    bool mHasPacketConfig = false;
};

} // namespace nNetwork

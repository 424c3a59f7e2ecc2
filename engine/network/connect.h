#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_callback.h"
#include "engine/network/net_object.h"
#include "engine/network/p2p_endpoint.h"

class DvNetUniqueId;
class cRemoteCall;

namespace nNetwork {

class Callback;
class Route;
class SessionDatabase;
class SessionDriverObject;
class Transport;
class RpcNetSystem_AnsDetour;
class RpcNetSystem_Config;
class RpcNetSystem_HealthCheck;
class RpcNetSystem_LinkState;
class RpcNetSystem_ReqDetour;
class RpcNetSystem_RouteKey;

// What the connection needs of its session. The session implements it; tests give a fake.
class ConnectSession {
public:
    // The option word of the connection's messages: the system channel, addressed by route.
    static constexpr u32 kRouteOptions = 0x30030;
    // The callback kind the connection's messages are delivered under.
    static constexpr u32 kCallbackKind = 2;

    virtual ~ConnectSession() = default;
    virtual SessionDatabase* database() = 0;
    virtual Transport* transport() = 0;
    // Null while there is none.
    virtual SessionDriverObject* driver() = 0;
    virtual Callback* callback() = 0;
    // A message for `destination` with the session's send options and callback kind.
    virtual bool send(s32 destination, const u8* data, u32 size, u32 options, u32 kind) = 0;
    // ms of silence after which a peer is given up.
    virtual u32 unresponsiveLimit() = 0;
    virtual void reportServiceError(const DvNetObject::Fatal& error) { (void)error; }
};

// A session's routes: opens them for the session driver, has the endpoint connect them, introduces
// this machine on them, watches them and drops the failed ones; with relaying on, reaches peers it
// cannot reach directly through members that can. The only user of the endpoint. Session thread.
class Connect : public DvObject, public P2pListener {
    DV_DECLARE_CLASS(Connect)
public:
    static constexpr u32 kRouteCount = 16;
    static constexpr s32 kErrorSilent = static_cast<s32>(0x80030033u);
    static constexpr s32 kErrorAbandoned = static_cast<s32>(0x80030038u);
    static constexpr s32 kErrorRefused = static_cast<s32>(0x80030001u);
    static constexpr s32 kErrorLenient = static_cast<s32>(0x80010001u);
    static constexpr s32 kErrorNative = static_cast<s32>(0x80000000u);
    // A peer whose key is not known yet is given this long at least.
    static constexpr u32 kUnkeyedLimit = 60000;
    static constexpr u64 kRetryDelay = 60000;

    Connect();
    ~Connect() override;
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    void registerProperties(DvPropertyList* list) override;

    virtual void init(ConnectSession* session);
    // The keep-alive pass, once per session update.
    virtual void update();
    virtual void send(s32 route, cRemoteCall* message);
    virtual void receive(s32 route, const u8* data, u32 size);

    // Takes ownership; the endpoint reports to this connection.
    void setEndpoint(P2pEndpoint* endpoint);
    P2pEndpoint* endpoint() const { return mpP2p; }
    void releaseEndpoint();

    // *route (when given) gets the route index, -1 when the driver was told of the failure.
    void openRoute(u32 cookie, const DvNetUniqueId& id, const u8* address, s32* route);
    void dropRoute(s32 route, const DvNetObject::Fatal* error);
    void dropAllRoutes();
    bool isIdle();
    void sendDatagram(s32 peer, const u8* data, u32 size);
    // Route `target` goes through `relay`'s path and then `hops`. Refused (false, nothing changed)
    // without relaying, past 15 hops, or when a hop is already on the relay's path.
    bool setForwardList(s32 target, s32 relay, u32 cost, const s32* hops, u32 count);

    s32 pendingConnects() const { return mPendingConnects; }

    // P2pListener.
    void onNotice(u32 value) override;
    void onPeerLost(s32 peer, const DvNetObject::Fatal& error) override;
    void onDatagram(s32 peer, const u8* data, u32 size) override;
    void onConnectDone(u32 sequence, s32 peer) override;
    void onConnectFailed(u32 sequence, const DvNetObject::Fatal& error) override;

    bool mLenientTimeout = false;
    bool mRelayEnabled = false;

private:
    Route* route(s32 index) const;
    void raise(s32 route, s32 code);
    void dispatch(s32 route, cRemoteCall* message);
    void onLinkState(s32 a, const RpcNetSystem_LinkState& message);
    void onReqDetour(s32 a, const RpcNetSystem_ReqDetour& message);
    void onAnsDetour(s32 a, const RpcNetSystem_AnsDetour& message);
    void onRouteKey(s32 a, const RpcNetSystem_RouteKey& message);
    void onRouteKeyAck(s32 a);
    void onTryConnect(s32 a);
    void onHealthCheck(s32 a, const RpcNetSystem_HealthCheck& message);
    void onConfig(s32 a, const RpcNetSystem_Config& message);
    void buildLinkState(RpcNetSystem_LinkState& message);
    void updateEstablished(s32 a, u64 now);
    void makeDirect(Route& route, s32 index);
    // The route of that unique id among the open ones, -1 when none.
    s32 findOpenRoute(const u8* idRecord) const;
    // Dropping without telling the driver about established routes.
    void drop(s32 route, const DvNetObject::Fatal* error, bool quiet);

    ConnectSession* mpSession = nullptr;
    Callback* mpCallback = nullptr; // holds mHandler
    P2pEndpoint* mpP2p = nullptr;
    s32 mPendingConnects = 0;
    // Per target route, the route its detour request went out on; -1 when none is outstanding.
    s32 mDetourAsked[kRouteCount];
    // The record the callback delivers the connection's messages through, keyed by route.
    class Handler final : public NetDelegate {
    public:
        explicit Handler(Connect* connect);
        void invoke(s32 key, const u8* data, u32 size) override;
    };
    Handler mHandler;
};

} // namespace nNetwork

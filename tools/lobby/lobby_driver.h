#pragma once

// The matchmaking driver object of a session that meets its peers at tools/lobby: it turns the
// session driver's requests into lobby messages and the lobby's answers and notices into the
// driver events. A member the lobby announces becomes a member of the session once the route to
// it is established (connectPeerTo, then onRouteEstablished), so the session database always finds
// the member's route.

#include "engine/network/net_buffer.h"
#include "engine/network/net_packet.h"
#include "engine/network/session_driver_object.h"
#include "tools/lobby/lobby_protocol.h"
#include "tools/lobby/lobby_socket.h"

#include <memory>
#include <string>

namespace lobby {

struct LobbyDriverSettings {
    u16 lobbyPort = 0;
    std::string name;  // at most kNameMax bytes; longer is cut
    Address address{}; // this machine's endpoint record, handed to the other members
    bool canHost = true;
    u8 memberLimit = kMemberMax; // of the sessions this driver creates, 2 to 16
    // How long the stop task waits for the lobby's Left before it ends anyway.
    u32 leaveTimeoutMs = 2000;
};

// The error records of the driver's failure events: mNo is kLobbyFailed (a refused request, mCause
// the lobby's Reason) or kLobbyLost (the connection to the lobby ended or broke the protocol).
inline constexpr s32 kLobbyFailed = static_cast<s32>(0x80050101u);
inline constexpr s32 kLobbyLost = static_cast<s32>(0x80050102u);

// The request(what) the driver serves: the session's description again from the lobby.
inline constexpr u32 kRequestRefresh = 1;

// The session layer's id of a lobby id: kind 2, the id's 8 bytes big-endian.
DvNetUniqueId lobbyUniqueId(u64 id);

class LobbyDriver final : public nNetwork::SessionDriverObject, private DvNetTaskHandler {
public:
    // Starts connecting to the lobby at once and says Hello.
    explicit LobbyDriver(const LobbyDriverSettings& settings);
    ~LobbyDriver() override;

    // The lobby has given this machine its id.
    bool isWelcomed() const { return mPeerId != 0; }
    // False once the connection to the lobby has ended.
    bool isConnected() const { return mpStream != nullptr; }
    const DvNetUniqueId& uniqueId() const { return mUniqueId; }
    // The framing values of the session entered; null outside one.
    const NetPacketConfig* packetConfig() const { return mInSession ? &mPacketConfig : nullptr; }
    s32 memberIndex() const { return mInSession ? mSelf : -1; }
    u32 sessionId() const { return mInSession ? mSession.session : 0; }

    // nNetwork::SessionDriverObject.
    void update() override;
    void fillSessionInfo(nNetwork::NetSessionInfo* info) override;
    void setCanHost(bool canHost) override;
    void onRouteEstablished(u32 cookie, s32 route) override;
    void onRouteFailed(u32 cookie) override;
    void onRouteLost(s32 route, const DvNetObject::Fatal& error) override;
    void onNotice(u32 value) override;
    void receive(s32 route, const u8* data, u32 size) override;
    bool create(const nNetwork::CreateOption& option) override;
    bool search(const nNetwork::SearchOption& option) override;
    // The session is the one whose NONCE the lobby gave (a search result's description).
    bool join(const nNetwork::NetSessionInfo& session) override;
    bool setLocked(bool locked) override;
    bool setOpen(bool open) override;
    bool request(u32 what) override;
    u32 selfKey() override { return mInSession ? mSessionKey : 0; }

private:
    enum class Pending { None, Create, Search, Join, Lock, Open, Refresh };

    // A member the lobby announced: in the session once its route is established.
    struct Peer {
        bool present = false;
        bool joined = false;
        u32 cookie = 0;
        s32 route = -1;
        NetMemberRecord record;
        u64 id = 0;
        Address address{};
    };

    nNetwork::SessionDriverEvents& raise();
    bool queue(const Message& message);
    void flush();
    void pump();
    void handle(const Message& message);
    void onEntered(const Entered& entered, bool created);
    void onFailed(const Failed& failed);
    void onMemberJoined(const MemberJoined& m);
    void onMemberLeft(u8 member);
    void onHostChanged(u8 member);
    void onResult(const Result& result);
    void onSearchEnd(u8 count);
    // The connection is over: the pending request fails, a session is lost.
    void disconnect(const char* why);
    void leaveLocally();
    Peer* findCookie(u32 cookie);

    // DvNetTaskHandler: the stop task sends Leave and waits for Left.
    bool canStart(DvNetTask* task) override;
    s32 onPost(DvNetTask* task) override;
    s32 execute(DvNetTask* task) override;
    void onComplete(DvNetTask* task) override;
    void onFail(DvNetTask* task) override;

    LobbyDriverSettings mSettings;
    std::unique_ptr<TcpStream> mpStream;
    FrameBuffer mIn;
    std::vector<u8> mOut;
    u64 mPeerId = 0;
    DvNetUniqueId mUniqueId;
    Pending mPending = Pending::None;

    bool mInSession = false;
    s32 mSelf = -1;
    u32 mSessionKey = 0;
    NetPacketConfig mPacketConfig;
    Summary mSession;
    bool mOpen = false;
    bool mLocked = false;
    NetMemberRecord mSelfRecord;
    Peer mPeers[kMemberMax];

    std::unique_ptr<nNetwork::NetMemberTable> mpResults;
    bool mLeaveAnswered = false;
    u32 mLeaveDone = 0;        // the stop task that has ended, 0 for none
    bool mLostToClear = false; // onLost went out; onLostCleared follows at the next update
};

} // namespace lobby

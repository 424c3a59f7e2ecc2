#pragma once

// One member of a loopback session: it meets the others at tools/lobby, opens a UDP endpoint on
// 127.0.0.1, sends each other member its numbered messages, checks what each sends it, and leaves
// once every member has everything. The program runs one; tests run several side by side in one
// process, each with its own session, endpoint and lobby connection.

#include "engine/network/block_pool.h"
#include "engine/network/net_callback.h"
#include "engine/network/session.h"
#include "engine/network/session_listener.h"
#include "tools/netprobe/latency_log.h"
#include "tools/p2p_node/lobby_meeting.h"
#include "tools/p2p_node/node_messages.h"
#include "tools/p2p_node/node_options.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace port {
class NetStack;
class UdpEndpoint;
} // namespace port
namespace lobby {
class LobbyDriver;
}
namespace nNetwork {
class UdpP2pEndpoint;
}

namespace p2p_node {

// The callback kind the nodes' messages travel under.
inline constexpr u32 kNodeKind = 6;
// Unacknowledged chunks a route may hold before the node waits: far below what a queue takes, so
// a send is never refused (a refused send fails the route).
inline constexpr u32 kWindowChunks = 64;

class PeerNode final : private nNetwork::SessionNetwork {
public:
    enum class Phase { Starting, Searching, Entering, Gathering, Exchanging, Leaving, Done, Failed };

    // `print` takes every line the node reports, without its newline.
    PeerNode(const NodeOptions& options, std::function<void(const std::string&)> print);
    ~PeerNode() override;
    PeerNode(const PeerNode&) = delete;
    PeerNode& operator=(const PeerNode&) = delete;

    // Opens the endpoint on a free loopback port of `stack` and starts talking to the lobby. False
    // (and Failed) when no socket could be had.
    bool start(port::NetStack& stack);
    // One frame: the session's driver, delivery and transport updates with the node's own work
    // between them. Once Failed, the first call leaves the session and the others do nothing.
    void step();
    // Waits up to `ms` for a datagram to this node; at once when it has no endpoint.
    void wait(u32 ms);

    Phase phase() const { return mPhase; }
    bool isFinished() const { return mPhase == Phase::Done || mPhase == Phase::Failed; }
    // Why the node failed; empty unless Failed.
    const std::string& failure() const { return mFailure; }
    // The endpoint's UDP port, 0 before start.
    u16 port() const { return mPort; }
    nNetwork::Session& session() { return mSession; }

private:
    struct Peer {
        std::unique_ptr<PeerTally> tally;
        s32 member = -1; // -1 until the session gathered
        u32 sent = 0;
        netprobe::LatencyLog latencies;
        bool sentReceived = false;
        bool gotReceived = false;
        bool gotComplete = false;
    };

    class Listener final : public nNetwork::SessionListener {
    public:
        explicit Listener(PeerNode& node) : mNode(node) {}
        void onLeave() override;
        void onFailure(const DvNetObject::Fatal& error) override;
        void onMemberLeave(s32 member, const NetMemberRecord* record) override;
        void onCreateResult(bool ok, const DvNetObject::Fatal& error) override;
        void onSearchEnd(bool ok, const DvNetObject::Fatal& error) override;
        void onJoinResult(bool ok, const DvNetObject::Fatal& error) override;

    private:
        PeerNode& mNode;
    };

    class Receiver final : public nNetwork::NetDelegate {
    public:
        explicit Receiver(PeerNode& node) : NetDelegate(nullptr), mNode(node) {}
        void invoke(s32 key, const u8* data, u32 size) override;

    private:
        PeerNode& mNode;
    };

    // SessionNetwork.
    nNetwork::BlockPool* blockPool() override { return &mPool; }
    bool localUniqueId(u32 userIndex, u32 service, DvNetUniqueId* id) override;
    std::unique_ptr<nNetwork::P2pEndpoint> createEndpoint() override;

    lobby::LobbyDriver* lobbyDriver();
    // The node's phase while it is meeting the others at the lobby, from the meeting's step.
    void followMeeting();
    void onNote(const u8* data, u32 size);
    Peer& peer(const std::string& name);
    void advance(u64 now);
    void gather();
    void exchange();
    // Sends the route as many of the peer's messages as its window takes.
    void sendData(const std::string& name, Peer& peer);
    bool sendNote(const Peer& peer, NoteType type);
    // The reliable queue of the peer's route; null before the session gathered.
    const nNetwork::ProtocolStandard::Queue* queueOf(const Peer& peer);
    // Times the peer's messages its route's latest acknowledgement covered.
    void noteAcknowledged(Peer& peer);
    bool isComplete() const;
    void reportCounts();
    std::string routeText(const std::string& name, const Peer& peer);
    std::string memberName(s32 member);
    void fail(const std::string& why);
    void print(const std::string& line) { mPrint(line); }

    NodeOptions mOptions;
    std::function<void(const std::string&)> mPrint;
    Phase mPhase = Phase::Starting;
    std::string mFailure;
    u64 mStartMs = 0;
    LobbyMeeting mMeeting;
    bool mReported = false;
    bool mSentComplete = false;
    bool mGotAllComplete = false;
    bool mLeftAfterFailure = false;
    u16 mPort = 0;
    port::UdpEndpoint* mpUdp = nullptr; // owned by the connection from entry to leave
    std::unique_ptr<nNetwork::UdpP2pEndpoint> mpPendingEndpoint;
    nNetwork::UdpP2pEndpoint* mpEndpoint = nullptr; // owned by the pending endpoint, then the session
    std::map<std::string, Peer> mPeers;

    // Outlive the session, which gives its blocks back and tells its listeners as it goes.
    nNetwork::BlockPool mPool;
    Listener mListener{*this};
    Receiver mReceiver{*this};
    nNetwork::Session mSession;
};

const char* phaseName(PeerNode::Phase phase);

} // namespace p2p_node

#pragma once

// The lobby: sessions of up to 16 members, kept for the peers that connect to it over TCP on
// 127.0.0.1 (the protocol is in lobby_protocol.h). It hands each peer an id, each member its index
// and session key, each session its packet key text and seed; it tells members of joins, leaves
// and flag changes and picks the next host when the host goes. A peer whose connection ends has
// left its session. Everything runs inside poll, on the caller's thread.

#include "tools/lobby/lobby_protocol.h"
#include "tools/lobby/lobby_socket.h"

#include <map>
#include <memory>
#include <random>

namespace lobby {

class LobbyServer {
public:
    // Listens on 127.0.0.1:port (0: a free one). `seed` 0 draws keys from the system's random
    // device; another value makes them repeatable. Null when the port cannot be had.
    static std::unique_ptr<LobbyServer> start(u16 port, u32 seed = 0);
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;

    u16 port() const { return mpListener->port(); }
    // Waits up to `timeoutMs` for traffic, then takes new peers, reads and answers every frame that
    // has come and writes what it can.
    void poll(u32 timeoutMs);

    size_t peerCount() const { return mPeers.size(); }
    size_t sessionCount() const { return mSessions.size(); }
    // Peers that came since the start, gone ones included.
    u64 peersSeen() const { return mNextPeerId - 1; }

private:
    struct Peer;
    struct Session;

    LobbyServer(std::unique_ptr<TcpListener> listener, u32 seed);

    void accept();
    // Reads what waits; false when the peer is to be dropped.
    bool readFrom(Peer& peer);
    bool writeTo(Peer& peer);
    void handle(Peer& peer, const Message& message);
    void send(Peer& peer, const Message& message);
    void fail(Peer& peer, MessageType request, Reason reason);

    void onHello(Peer& peer, const Hello& m);
    void onCreate(Peer& peer, const Create& m);
    void onSearch(Peer& peer, const Search& m);
    void onJoin(Peer& peer, const Join& m);
    void onSetLock(Peer& peer, bool locked);
    void onSetOpen(Peer& peer, bool open);
    // Takes the peer out of its session, telling the others; the session goes with its last member.
    void leaveSession(Peer& peer);

    Session* sessionOf(const Peer& peer);
    Summary summarize(const Session& session) const;
    MemberJoined memberRecord(const Session& session, u8 member) const;
    bool matches(const Session& session, const Search& search) const;
    u32 drawSessionKey(const Session& session);
    Entered entered(const Session& session, u8 member) const;

    std::unique_ptr<TcpListener> mpListener;
    std::map<int, std::unique_ptr<Peer>> mPeers;
    std::map<u32, std::unique_ptr<Session>> mSessions;
    u64 mNextPeerId = 1;
    u32 mNextSession = 1;
    std::mt19937 mRandom;
};

} // namespace lobby

// The program as it is run: started as a child, reached over the loopback at the port it prints.

#include "tests/support/peer_process.h"
#include "tools/lobby/lobby_protocol.h"
#include "tools/lobby/lobby_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace lobby_run_test {

constexpr int kStartMs = 10000;

// The port the lobby printed, 0 when it said none.
u16 listeningPort(PeerProcess& lobby) {
    const std::string prefix = "lobby listening on 127.0.0.1:";
    const int at = lobby.waitForPrefix(prefix, 0, kStartMs);
    // A negative index means that no such line came in time; otherwise the digits after the prefix
    // are the port.
    return at < 0 ? 0
                  : static_cast<u16>(std::stoul(lobby.line(static_cast<size_t>(at)).substr(prefix.size())));
}

// Says Hello and waits for the Welcome; its id, 0 when none came.
u64 welcome(lobby::TcpStream& stream) {
    std::vector<u8> bytes;
    lobby::appendFrame(&bytes, lobby::Hello{lobby::kProtocolVersion, "probe", {}, true});
    // A send that takes only part of the frame counts as failure here; the rest is not sent later.
    if (!stream.wait(kStartMs, true) || stream.send(bytes) != static_cast<s32>(bytes.size()))
        return 0;
    lobby::FrameBuffer in;
    lobby::Message m;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    while (std::chrono::steady_clock::now() < end) {
        // Short waits let the loop look at the deadline again, so a silent lobby fails the test
        // after about kStartMs instead of hanging it.
        if (!stream.wait(100))
            continue;
        u8 chunk[256];
        const s32 got = stream.receive(chunk);
        if (got == lobby::kSocketClosed)
            return 0;
        if (got > 0)
            in.append(chunk, static_cast<size_t>(got));
        // The Welcome may arrive in pieces, so anything but Ok just reads on. Another message in
        // its place gives 0, which cannot be mistaken for an id because the decoder refuses a
        // Welcome carrying 0.
        if (in.next(&m) == lobby::FrameStatus::Ok)
            return std::holds_alternative<lobby::Welcome>(m) ? std::get<lobby::Welcome>(m).id : 0;
    }
    return 0;
}

} // namespace lobby_run_test

using namespace lobby_run_test;

TEST(LobbyRun, ServesAtThePortItPrintsAndStopsOnSignal) {
    PeerProcess lobby({LOBBY_PROGRAM, "--port", "0"});
    const u16 port = listeningPort(lobby);
    ASSERT_NE(port, 0);
    std::unique_ptr<lobby::TcpStream> stream = lobby::TcpStream::connectLoopback(port);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(welcome(*stream), 1u);
    ASSERT_TRUE(lobby.sendSignal(SIGTERM));
    EXPECT_EQ(lobby.awaitExitStatus(kStartMs), 0);
    // The process has ended by now, so the line is looked for from the first one on, without
    // waiting.
    EXPECT_GE(lobby.waitForPrefix("lobby stopped: peers=1", 0, 0), 0);
}

TEST(LobbyRun, WithLingerItEndsAloneOnceItsLastPeerWent) {
    PeerProcess lobby({LOBBY_PROGRAM, "--linger", "100"});
    const u16 port = listeningPort(lobby);
    ASSERT_NE(port, 0);
    {
        // The inner scope destroys the stream before the exit is awaited; a peer still connected
        // would keep the lobby from ending by itself.
        std::unique_ptr<lobby::TcpStream> stream = lobby::TcpStream::connectLoopback(port);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(welcome(*stream), 0u);
    }
    EXPECT_EQ(lobby.awaitExitStatus(kStartMs), 0);
}

TEST(LobbyRun, BadLinesEndWith2) {
    // 65536 is one more than a u16 port can hold.
    expectArgumentsRefused(LOBBY_PROGRAM,
                           {"--port", "--port 65536", "--port -1", "--linger x", "--bogus 1", "extra"},
                           "usage: lobby");
}

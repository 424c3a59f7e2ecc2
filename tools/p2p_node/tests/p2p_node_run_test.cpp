// The programs as they are run: a lobby and three nodes as child processes, on the loopback, every
// port a free one that each program prints.

#include "port/sys/types.h"
#include "tests/support/peer_process.h"
#include "tools/p2p_node/tests/node_run_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace p2p_node_run_test {

using node_run::joined;
using node_run::kRunMs;
using node_run::kStartMs;
using node_run::printedPort;

// Compares whole lines: "from B: delivered 1000" does not match a line that goes on after the
// count, such as one that also reports lost messages.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The program's path comes first, as argument 0. The time limit is passed in seconds, 20000 / 1000
// = 20, so a node that gets stuck gives up by itself at about the time the test stops waiting.
std::vector<std::string> nodeArguments(const std::string& name, u16 lobbyPort, const char* role) {
    return {P2P_NODE_PROGRAM,
            "--lobby",
            std::to_string(lobbyPort),
            "--name",
            name,
            role,
            "--members",
            "3",
            "--messages",
            "1000",
            "--time-limit",
            std::to_string(kRunMs / 1000)};
}

// The start order matters: the lobby's port is needed by the nodes, A's session must exist before
// the others join, and A's own port must be known before C can block it.
TEST(P2pNodeRun, ThreeNodesWithABlockedPairExchangeEveryMessageThroughTheThird) {
    // Port 0 asks the system for a free one, so the real number has to be read from the lobby's
    // output.
    PeerProcess lobby({LOBBY_PROGRAM, "--port", "0", "--linger", "500"});
    const u16 lobbyPort = printedPort(lobby, "lobby listening on 127.0.0.1:");
    ASSERT_NE(lobbyPort, 0);

    // Taken before the first node starts, so that start-up counts against the time all three
    // share.
    const auto start = std::chrono::steady_clock::now();
    PeerProcess a(nodeArguments("A", lobbyPort, "--create"), PeerProcess::Output::WithErrors);
    const u16 portA = printedPort(a, "node A endpoint 127.0.0.1:");
    ASSERT_NE(portA, 0);
    ASSERT_GE(a.waitForPrefix("node A created session", 0, kStartMs), 0);
    PeerProcess b(nodeArguments("B", lobbyPort, "--join"), PeerProcess::Output::WithErrors);
    // C drops everything to and from A's endpoint, so the two only ever reach each other through B.
    std::vector<std::string> argsC = nodeArguments("C", lobbyPort, "--join");
    // nodeArguments knows nothing of blocking, so the option is added at the end for C alone.
    argsC.insert(argsC.end(), {"--block", std::to_string(portA)});
    PeerProcess c(argsC, PeerProcess::Output::WithErrors);

    struct Node {
        const char* name;
        PeerProcess& process;
        std::vector<std::string> delivered;
        std::vector<std::string> routes;
    };
    // Forward counts are symmetric: A and C each reach the other with one forward via B, and both
    // pairs that include B are direct, with 0.
    Node nodes[] = {
        {"A",
         a,
         {"from B: delivered 1000", "from C: delivered 1000"},
         {"route to B: mForwardNum 0", "route to C: mForwardNum 1 via B"}},
        {"B",
         b,
         {"from A: delivered 1000", "from C: delivered 1000"},
         {"route to A: mForwardNum 0", "route to C: mForwardNum 0"}},
        {"C",
         c,
         {"from A: delivered 1000", "from B: delivered 1000"},
         {"route to A: mForwardNum 1 via B", "route to B: mForwardNum 0"}},
    };
    for (Node& node : nodes) {
        SCOPED_TRACE(node.name);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The nodes share one budget of 20000 ms. If 12000 ms have passed when a node's turn
        // comes, 8000 are left for it; once the budget is spent the wait is 0, not negative.
        const int left = std::max(0, kRunMs - static_cast<int>(elapsed.count()));
        const int status = node.process.awaitExitStatus(left);
        // Read after the wait for the exit, since the results and the line about leaving come at
        // the end of a run.
        const std::vector<std::string> lines = node.process.lines();
        EXPECT_EQ(status, 0) << joined(lines);
        for (const std::string& line : node.delivered)
            EXPECT_TRUE(hasLine(lines, line)) << line << " missing from\n" << joined(lines);
        for (const std::string& line : node.routes)
            EXPECT_TRUE(hasLine(lines, line)) << line << " missing from\n" << joined(lines);
        EXPECT_TRUE(hasLine(lines, std::string("node ") + node.name + " left the session")) << joined(lines);
    }
    // With every node gone, the lobby ends by itself.
    EXPECT_EQ(lobby.awaitExitStatus(kStartMs), 0);
}

// Goes through the built program rather than the parser, so that the refusal is seen as a user
// meets it, with the usage text.
TEST(P2pNodeRun, BadLinesEndWith2) {
    expectArgumentsRefused(P2P_NODE_PROGRAM,
                           {"", "--lobby 1 --name A", "--lobby 1 --create", "--name A --create",
                            "--lobby 0 --name A --create", "--lobby 1 --name A --create --join",
                            "--lobby 1 --name A --create --members 1",
                            "--lobby 1 --name A --create --members 17", "--lobby 1 --name A --create --block",
                            "--lobby 1 --name A --create --bogus"},
                           "usage: p2p_node");
}

} // namespace p2p_node_run_test

/*
 * Runs whole PeerNode sessions inside the test process, without child processes. NodeGroup starts
 * a lobby, gives all nodes the same fake network stack, and steps lobby and nodes in turn until
 * the nodes have finished. A test adds its nodes, calls run, and then judges the session by the
 * printed lines, which are kept under the index in which the nodes were added. One test covers a
 * session that succeeds, the other the ways in which the first node can fail.
 */
#include "tools/p2p_node/peer_node.h"

#include "port/net/net_stack.h"
#include "tests/support/log_capture.h"
#include "tools/lobby/lobby_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace peer_node_test {

using p2p_node::NodeOptions;
using p2p_node::PeerNode;

// Nodes of one process on an in-memory datagram network, meeting at a lobby of the same process;
// every line a node prints is kept by its name.
class NodeGroup {
public:
    // Port 0 lets the lobby pick a free port, which lobbyPort reports. If the start fails the
    // pointer is null, and the methods below allow for that.
    NodeGroup() : mLobby(lobby::LobbyServer::start(0, 11)) {}

    u16 lobbyPort() const { return mLobby != nullptr ? mLobby->port() : 0; }

    // Takes the options by value so that it can fill in the port. Only a port of 0 is replaced by
    // the group's own lobby; another one is kept, which is how a node can be sent to a lobby that
    // is gone. The returned reference survives later calls, because the nodes are held by pointer.
    PeerNode& add(NodeOptions options) {
        if (options.lobbyPort == 0)
            options.lobbyPort = lobbyPort();
        // One list and one node are added per call, so the same index finds both. The list has to
        // exist before start, as the node's callback writes straight into it.
        auto& lines = mLines.emplace_back();
        mNodes.push_back(std::make_unique<PeerNode>(
            options, [&lines](const std::string& line) { lines.push_back(line); }));
        // A failed start fails the test but does not stop it: the node stays in the group.
        EXPECT_TRUE(mNodes.back()->start(mStack));
        return *mNodes.back();
    }

    // Frames of every node, the lobby served between them, until all have finished or the bound
    // passed; true when all finished.
    bool run(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Looked at before the deadline, so a group that finished in its last round still counts
        // as finished. A group without nodes returns true at once.
        while (
            !std::all_of(mNodes.begin(), mNodes.end(), [](const auto& node) { return node->isFinished(); })) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            if (mLobby != nullptr)
                mLobby->poll(1);
            // Nodes that have finished are stepped as well, until the last one is done.
            for (auto& node : mNodes)
                node->step();
        }
        return true;
    }

    // The index is the order of the add calls, from 0, and is not checked.
    const std::vector<std::string>& lines(size_t node) const { return mLines[node]; }
    bool printed(size_t node, const std::string& line) const {
        return std::find(mLines[node].begin(), mLines[node].end(), line) != mLines[node].end();
    }
    std::string transcript(size_t node) const {
        std::string text;
        for (const std::string& line : mLines[node])
            text += "  " + line + "\n";
        return text;
    }

private:
    // The order of these members matters, as they are destroyed from last to first: the nodes go
    // before the lists they print to, the lobby and the stack they were started on.
    LogCapture mLog;
    port::FakeNetStack mStack;
    std::unique_ptr<lobby::LobbyServer> mLobby;
    // Before the nodes, which print as they go; a deque keeps each node's list where it is.
    std::deque<std::vector<std::string>> mLines;
    std::vector<std::unique_ptr<PeerNode>> mNodes;
};

// Sets a limit of 15000 ms, the same as the first test allows run. The failure cases replace it
// with shorter ones.
NodeOptions nodeOptions(const std::string& name, NodeOptions::Role role, u32 members, u32 messages) {
    NodeOptions options;
    options.name = name;
    options.role = role;
    options.members = members;
    options.messages = messages;
    options.timeLimitMs = 15000;
    return options;
}

TEST(PeerNodeSession, TwoNodesExchangeEveryMessageReportAndLeave) {
    NodeGroup group;
    ASSERT_NE(group.lobbyPort(), 0);
    group.add(nodeOptions("A", NodeOptions::Role::Create, 2, 300));
    group.add(nodeOptions("B", NodeOptions::Role::Join, 2, 300));
    ASSERT_TRUE(group.run(15000));
    struct Expected {
        size_t node;
        const char* name;
        const char* peer;
    };
    for (const Expected& e : {Expected{0, "A", "B"}, Expected{1, "B", "A"}}) {
        SCOPED_TRACE(e.name);
        const std::string name = e.name;
        const std::string peer = e.peer;
        EXPECT_TRUE(group.printed(e.node, "from " + peer + ": delivered 300")) << group.transcript(e.node);
        // With two members there is nobody to forward through, so the route must be direct.
        EXPECT_TRUE(group.printed(e.node, "route to " + peer + ": mForwardNum 0"))
            << group.transcript(e.node);
        // Every message was acknowledged before the peer said it had them all.
        const std::string timed = "to " + peer + ": acknowledged 300 p50ms=";
        // Matched by its start, because the times and the resend count differ from run to run; of
        // those only the labels are checked.
        const auto line = std::find_if(group.lines(e.node).begin(), group.lines(e.node).end(),
                                       [&](const std::string& l) { return l.rfind(timed, 0) == 0; });
        // Has to stop the test here: the checks below look into the line that was found.
        ASSERT_NE(line, group.lines(e.node).end()) << group.transcript(e.node);
        EXPECT_NE(line->find(" p99ms="), std::string::npos) << *line;
        EXPECT_NE(line->find(" resends="), std::string::npos) << *line;
        EXPECT_TRUE(group.printed(e.node, "node " + name + " left the session")) << group.transcript(e.node);
        EXPECT_TRUE(group.printed(e.node, "node " + name + " gathered 2 members"))
            << group.transcript(e.node);
    }
    // The session's identity follows the prefix and is not known in advance, so only the start of
    // the line is compared.
    EXPECT_GE(std::count_if(group.lines(0).begin(), group.lines(0).end(),
                            [](const std::string& l) { return l.rfind("node A created session ", 0) == 0; }),
              1);
    EXPECT_GE(std::count_if(group.lines(1).begin(), group.lines(1).end(),
                            [](const std::string& l) { return l.rfind("node B joined session ", 0) == 0; }),
              1);
}

TEST(PeerNodeSession, ANodeThatCannotFinishFailsWithWhatWasMissing) {
    // A lobby that went away, for the node that finds none.
    u16 closedPort = 0;
    {
        std::unique_ptr<lobby::LobbyServer> gone = lobby::LobbyServer::start(0);
        ASSERT_NE(gone, nullptr);
        // Read while the lobby still exists; the end of the block destroys it and leaves a port
        // number with no lobby behind it.
        closedPort = gone->port();
    }
    // The nodes are added in this order, so the first is the one under test, at index 0.
    struct Case {
        const char* what;
        std::vector<NodeOptions> nodes;
        std::vector<std::string> expected; // lines of the first node
    };
    // The default port of 0 makes add fill in the group's lobby; only the case without a lobby
    // passes another.
    auto withLimit = [](NodeOptions options, u32 ms, u16 port = 0) {
        options.timeLimitMs = ms;
        options.lobbyPort = port;
        return options;
    };
    // A node's own message count is also what it expects from its peer. Expecting 20 when B sends
    // 10 gives 10 delivered and 20 - 10 = 10 lost; expecting 10 when B sends 20 gives 10 delivered
    // and 10 unexpected. In the case of the member that gives up, B's 1500 ms must run out well
    // before A's 8000, or A would report its own time limit instead of B's leaving.
    const Case cases[] = {
        {"no lobby",
         {withLimit(nodeOptions("A", NodeOptions::Role::Create, 2, 10), 5000, closedPort)},
         {"node A failed: no lobby at 127.0.0.1:" + std::to_string(closedPort)}},
        {"a member short",
         {withLimit(nodeOptions("A", NodeOptions::Role::Create, 3, 10), 1500),
          withLimit(nodeOptions("B", NodeOptions::Role::Join, 3, 10), 1500)},
         {"node A failed: time limit of 1500 ms reached while waiting for the members"}},
        {"fewer messages than expected",
         {withLimit(nodeOptions("A", NodeOptions::Role::Create, 2, 20), 2000),
          withLimit(nodeOptions("B", NodeOptions::Role::Join, 2, 10), 2000)},
         {"from B: delivered 10 lost 10",
          "node A failed: time limit of 2000 ms reached while exchanging messages"}},
        {"more messages than expected",
         {withLimit(nodeOptions("A", NodeOptions::Role::Create, 2, 10), 2000),
          withLimit(nodeOptions("B", NodeOptions::Role::Join, 2, 20), 2000)},
         {"from B: delivered 10 unexpected 10",
          "node A failed: time limit of 2000 ms reached while exchanging messages"}},
        {"a member that gives up",
         {withLimit(nodeOptions("A", NodeOptions::Role::Create, 2, 5000), 8000),
          withLimit(nodeOptions("B", NodeOptions::Role::Join, 2, 5000), 1500)},
         {"node A failed: B left before it was complete"}},
        // The creator fails as soon as the second one joins: its own limit only has to outlast a
        // slow start of the other process on a loaded machine.
        {"two members of one name",
         {withLimit(nodeOptions("A", NodeOptions::Role::Create, 2, 10), 8000),
          withLimit(nodeOptions("A", NodeOptions::Role::Join, 2, 10), 3000)},
         {"node A failed: member 1 has this node's name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new group for each case gives it its own lobby, network and lines, so that no session
        // carries over into the next.
        NodeGroup group;
        for (const NodeOptions& options : c.nodes)
            group.add(options);
        // A failed node counts as finished too. The bound of 10000 ms lies above the longest limit
        // in the table, 8000, so the nodes should end by their own limits first.
        ASSERT_TRUE(group.run(10000));
        for (const std::string& line : c.expected)
            EXPECT_TRUE(group.printed(0, line)) << line << " missing from\n" << group.transcript(0);
        // A node that failed must not also report the ending of a good run.
        EXPECT_FALSE(group.printed(0, "node A left the session"));
    }
}

} // namespace peer_node_test

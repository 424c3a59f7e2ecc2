// Two --system nodes as they are run: a lobby and the two as child processes on the loopback, the
// writer handing record "r0" to the reader through the network system's shared records.

#include "port/sys/types.h"
#include "tests/support/peer_process.h"
#include "tools/p2p_node/tests/node_run_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace system_node_run_test {

using node_run::joined;
using node_run::kRunMs;
using node_run::kStartMs;
// "record-0" eight times: its CRC-32 as zlib's crc32 gives it.
constexpr const char* kPattern = "record-0";
constexpr const char* kPatternCrc = "bd657302";

// The text after `prefix` on the first line that starts with it; empty when none came in time.
std::string printed(PeerProcess& process, const std::string& prefix, int timeoutMs) {
    const int at = process.waitForPrefix(prefix, 0, timeoutMs);
    return at < 0 ? std::string() : process.line(static_cast<size_t>(at)).substr(prefix.size());
}

std::string after(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return std::string();
}

// The index of the first line that starts with `prefix`, -1 when none does.
int indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

// The member index a node printed when it entered the session; empty when it did not.
std::string memberIndex(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        const size_t as = line.find(" as member ");
        if (as != std::string::npos && (line.rfind("node " + name + " joined session ", 0) == 0 ||
                                        line.rfind("node " + name + " created session ", 0) == 0))
            return line.substr(as + 11);
    }
    return std::string();
}

std::vector<std::string> nodeArguments(const std::string& name, u16 lobbyPort, bool creates, bool writes) {
    std::vector<std::string> args = {P2P_NODE_PROGRAM,
                                     "--system",
                                     "--lobby",
                                     std::to_string(lobbyPort),
                                     "--name",
                                     name,
                                     creates ? "--create" : "--join",
                                     "--time-limit",
                                     std::to_string(kRunMs / 1000)};
    if (writes)
        args.insert(args.end(), {"--writer", "--pattern", kPattern});
    return args;
}

// The record is placed on one member index: with the writer first and then second, one run has the
// writer hold it and the other the reader.
TEST(SystemNodeRun, TheReaderGetsWhatTheWriterWroteWhicheverMemberHoldsTheRecord) {
    for (const bool writerCreates : {true, false}) {
        SCOPED_TRACE(writerCreates ? "the writer creates the session" : "the reader creates the session");
        PeerProcess lobby({LOBBY_PROGRAM, "--port", "0", "--linger", "500"}, PeerProcess::Output::WithErrors);
        const std::string lobbyPortText = printed(lobby, "lobby listening on 127.0.0.1:", kStartMs);
        ASSERT_FALSE(lobbyPortText.empty());
        const u16 lobbyPort = static_cast<u16>(std::stoul(lobbyPortText));

        const auto start = std::chrono::steady_clock::now();
        const char* first = writerCreates ? "A" : "B";
        const char* second = writerCreates ? "B" : "A";
        PeerProcess creator(nodeArguments(first, lobbyPort, true, writerCreates),
                            PeerProcess::Output::WithErrors);
        ASSERT_GE(creator.waitForPrefix(std::string("node ") + first + " created session", 0, kStartMs), 0)
            << joined(creator.lines());
        PeerProcess joiner(nodeArguments(second, lobbyPort, false, !writerCreates),
                           PeerProcess::Output::WithErrors);
        PeerProcess& a = writerCreates ? creator : joiner;
        PeerProcess& b = writerCreates ? joiner : creator;

        std::vector<std::string> linesOf[2];
        PeerProcess* nodes[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            const int status =
                nodes[i]->awaitExitStatus(std::max(0, kRunMs - static_cast<int>(elapsed.count())));
            linesOf[i] = nodes[i]->lines();
            EXPECT_EQ(status, 0) << (i == 0 ? "A" : "B") << "\n" << joined(linesOf[i]);
        }
        const std::vector<std::string>& linesA = linesOf[0];
        const std::vector<std::string>& linesB = linesOf[1];

        EXPECT_EQ(after(linesA, "node A wrote r0: crc32 "), kPatternCrc) << joined(linesA);
        EXPECT_EQ(after(linesB, "node B read r0: crc32 "), kPatternCrc) << joined(linesB);
        EXPECT_GE(indexOf(linesA, "node A released r0"), 0) << joined(linesA);
        // B owns the record under its own member index once its acquire was granted.
        const std::string memberB = memberIndex(linesB, "B");
        ASSERT_FALSE(memberB.empty()) << joined(linesB);
        EXPECT_EQ(after(linesB, "node B acquired r0: owner member "), memberB + " (B)") << joined(linesB);
        // Both agree on the holder.
        EXPECT_EQ(after(linesA, "node A r0 is held by member "),
                  after(linesB, "node B r0 is held by member "));
        for (int i = 0; i < 2; ++i) {
            const std::string name = i == 0 ? "A" : "B";
            EXPECT_GE(indexOf(linesOf[i], "node " + name + " left the session"), 0) << joined(linesOf[i]);
            EXPECT_EQ(after(linesOf[i], "node " + name + " pool blocks in use at exit: "), "0")
                << joined(linesOf[i]);
        }

        // The writer goes only once the reader has said it read the record. Which leave the lobby
        // hears first is no sign of that: the reader's reaches the writer over their own route, and
        // the two then tell the lobby each on its own connection.
        EXPECT_LT(indexOf(linesA, "node A heard r0 was read"), indexOf(linesA, "node A left the session"))
            << joined(linesA);
        EXPECT_GE(indexOf(linesA, "node A heard r0 was read"), 0) << joined(linesA);
        // With both gone the lobby ends by itself, having seen each leave.
        EXPECT_EQ(lobby.awaitExitStatus(kStartMs), 0);
        const std::vector<std::string> lobbyLines = lobby.lines();
        int leftA = -1;
        int leftB = -1;
        for (const std::string& line : lobbyLines) {
            const size_t is = line.find(" is \"");
            if (line.rfind("[info] lobby: peer ", 0) != 0 || is == std::string::npos)
                continue;
            const std::string peer = line.substr(0, is);
            const int left = indexOf(lobbyLines, peer + " left session");
            if (line.find("\"A\"") != std::string::npos)
                leftA = left;
            else if (line.find("\"B\"") != std::string::npos)
                leftB = left;
        }
        EXPECT_GE(leftA, 0) << joined(lobbyLines);
        EXPECT_GE(leftB, 0) << joined(lobbyLines);
    }
}

// The reader is stopped before it can read, and the writer, which holds the record when it creates
// the session, writes and releases it all the same; the reader is then killed. It never said it
// read r0, and the writer must not end as though it had. (A reader that stays frozen is noticed
// the same way, only after the silence limit.)
TEST(SystemNodeRun, TheWriterFailsWhenTheReaderIsKilledBeforeItSaidItReadTheRecord) {
    PeerProcess lobby({LOBBY_PROGRAM, "--port", "0", "--linger", "500"}, PeerProcess::Output::WithErrors);
    const std::string lobbyPortText = printed(lobby, "lobby listening on 127.0.0.1:", kStartMs);
    ASSERT_FALSE(lobbyPortText.empty());
    const u16 lobbyPort = static_cast<u16>(std::stoul(lobbyPortText));

    PeerProcess writer(nodeArguments("A", lobbyPort, true, true), PeerProcess::Output::WithErrors);
    ASSERT_GE(writer.waitForPrefix("node A created session", 0, kStartMs), 0) << joined(writer.lines());
    PeerProcess reader(nodeArguments("B", lobbyPort, false, false), PeerProcess::Output::WithErrors);
    ASSERT_GE(reader.waitForPrefix("node B gathered 2 members", 0, kStartMs), 0) << joined(reader.lines());
    // The writer must have the reader as a member too before the reader stops: a reader stopped
    // inside the route's set-up would leave the writer waiting for its members, never writing.
    ASSERT_GE(writer.waitForPrefix("node A gathered 2 members", 0, kStartMs), 0) << joined(writer.lines());
    ASSERT_TRUE(reader.sendSignal(SIGSTOP));
    ASSERT_LT(indexOf(reader.lines(), "node B read r0"), 0) << "the reader read before it was stopped";
    ASSERT_GE(writer.waitForPrefix("node A released r0", 0, kStartMs), 0) << joined(writer.lines());
    ASSERT_EQ(after(writer.lines(), "node A r0 is held by member "), "0 (A)") << joined(writer.lines());
    ASSERT_TRUE(reader.sendSignal(SIGKILL));

    EXPECT_EQ(writer.awaitExitStatus(kRunMs), 1) << joined(writer.lines());
    const std::vector<std::string> lines = writer.lines();
    EXPECT_EQ(after(lines, "node A failed: "), "B left without saying it read r0") << joined(lines);
    EXPECT_LT(indexOf(lines, "node A heard r0 was read"), 0) << joined(lines);
}

TEST(SystemNodeRun, BadSystemLinesEndWith2) {
    expectArgumentsRefused(P2P_NODE_PROGRAM,
                           {"--lobby 1 --name A --create --system --members 3",
                            "--lobby 1 --name A --create --system --messages 10",
                            "--lobby 1 --name A --create --writer",
                            "--lobby 1 --name A --create --system --pattern x",
                            "--lobby 1 --name A --create --system --writer --pattern"},
                           "usage: p2p_node");
}

} // namespace system_node_run_test

// The program as it is run: a listener and a sender as two child processes over the loopback.

#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kRunMs = 25000;

// The "done ..." or "failed ..." line's fields, with "verdict" for its first word; empty when none.
std::map<std::string, std::string> resultFields(PeerProcess& peer) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : peer.lines()) {
        if (line.rfind("done ", 0) != 0 && line.rfind("failed ", 0) != 0)
            continue;
        std::istringstream words(line);
        std::string word;
        words >> fields["verdict"];
        while (words >> word) {
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
                fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return fields;
}

// The listener's port, once it has said it.
std::string listeningPort(PeerProcess& listener) {
    const std::string prefix = "listening on 127.0.0.1:";
    const int at = listener.waitForPrefix(prefix, 0, 10000);
    return at < 0 ? std::string() : listener.line(static_cast<size_t>(at)).substr(prefix.size());
}

} // namespace

TEST(NetProbeRun, ThousandMessagesCrossALossyLoopbackWholeInOrderAndWithResends) {
    PeerProcess listener({NETPROBE_PROGRAM, "--listen", "127.0.0.1:0"});
    const std::string port = listeningPort(listener);
    ASSERT_FALSE(port.empty());
    PeerProcess sender({NETPROBE_PROGRAM, "--send", "127.0.0.1:" + port, "--messages", "1000", "--drop",
                        "0.1", "--seed", "7"});
    EXPECT_EQ(sender.awaitExitStatus(kRunMs), 0);
    EXPECT_EQ(listener.awaitExitStatus(kRunMs), 0);

    std::map<std::string, std::string> sent = resultFields(sender);
    std::map<std::string, std::string> received = resultFields(listener);
    EXPECT_EQ(sent["verdict"], "done");
    EXPECT_EQ(received["verdict"], "done");
    EXPECT_EQ(sent["messages"], "1000");
    EXPECT_EQ(received["messages"], "1000");
    EXPECT_EQ(received["end"], "matched");
    EXPECT_FALSE(sent["crc"].empty());
    EXPECT_EQ(received["crc"], sent["crc"]);
    EXPECT_EQ(received["bytes"], sent["bytes"]);
    EXPECT_GT(std::stoull("0" + sent["resends"]), 0u);
    EXPECT_GT(std::stoull("0" + sent["dropped"]), std::stoull("0" + sent["datagrams"]) / 20);
}

TEST(NetProbeRun, EachEndGivesUpAloneWhenThePeerIsSilent) {
    PeerProcess listener({NETPROBE_PROGRAM, "--listen", "127.0.0.1:0", "--idle", "200"});
    const std::string port = listeningPort(listener);
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(listener.awaitExitStatus(kRunMs), 1);
    EXPECT_EQ(resultFields(listener)["verdict"], "failed");
    EXPECT_EQ(resultFields(listener)["end"], "none");
    // Its port is closed now: nothing answers there.
    PeerProcess sender({NETPROBE_PROGRAM, "--send", "127.0.0.1:" + port, "--messages", "5", "--idle", "200"});
    EXPECT_EQ(sender.awaitExitStatus(kRunMs), 1);
    EXPECT_EQ(resultFields(sender)["verdict"], "failed");
}

TEST(NetProbeRun, BadLinesEndWith2AndBadAddressesWith1) {
    expectArgumentsRefused(NETPROBE_PROGRAM,
                           {"", "--bogus", "--send 127.0.0.1:9 --drop 0.95", "--listen 127.0.0.1:0 --seed 3"},
                           "usage: netprobe");
    const PeerRun help = runPeerToEnd({NETPROBE_PROGRAM, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.hasLineStarting("usage: netprobe"));
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--listen 127.0.0.1", "netprobe: bad address"},
        {"--send 127.0.0.1:0", "netprobe: bad address"},
        // Not an address of this machine.
        {"--listen 192.0.2.1:0", "netprobe: cannot bind 192.0.2.1:0"},
    };
    for (const Case& c : cases) {
        const PeerRun run = runPeerToEnd(programWithArguments(NETPROBE_PROGRAM, c.arguments));
        EXPECT_EQ(run.exitStatus, 1) << c.arguments;
        EXPECT_TRUE(run.hasLineStarting(c.message)) << c.arguments;
    }
}

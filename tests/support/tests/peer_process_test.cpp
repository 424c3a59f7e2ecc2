#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// A line sent to a peer that has ended must fail the send, not end the test program.
TEST(PeerProcessInput, ALineToAPeerThatHasEndedFailsAndLeavesNoSignalPending) {
    PeerProcess peer({"/bin/sh", "-c", "exit 0"});
    ASSERT_TRUE(peer.running());
    ASSERT_EQ(peer.awaitExitStatus(10000), 0);
    EXPECT_FALSE(peer.send("io coin 0 0"));
    EXPECT_FALSE(peer.send("a second line"));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(PeerProcessInput, ARunningPeerTakesItsLines) {
    PeerProcess peer({"/bin/sh", "-c", "read line; echo \"got $line\""});
    ASSERT_TRUE(peer.running());
    EXPECT_TRUE(peer.send("hello"));
    EXPECT_GE(peer.waitForPrefix("got hello", 0, 10000), 0);
    EXPECT_EQ(peer.awaitExitStatus(10000), 0);
}

} // namespace

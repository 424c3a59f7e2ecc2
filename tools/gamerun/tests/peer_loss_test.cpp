/*
 * Checks the message and the end-the-game decision that peerLoss gives for each simulator name,
 * then the follow-up line for a game that runs on.
 */
#include "tools/gamerun/peer_loss.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PeerLoss, NamesTheSimulatorHowItEndedAndWhatTheGameDoes) {
    struct Case {
        const char* name;
        bool gameMustEnd;
        const char* consequence;
    };
    // The last row expects a name unlike the others to leave the game running too.
    const Case cases[] = {
        {"ioboard_sim", true, "I/O failure path"},
        {"jvsbus", true, "I/O failure path"},
        {"shellsim", false, "plays on without the platform shell"},
        {"cardreader", false, "through the JVS bus"},
        {"kivrasim", false, "plays on offline"},
        {"somethingelse", false, "the game plays on"},
    };
    for (const Case& c : cases) {
        const gamerun::PeerLoss loss = gamerun::peerLoss(c.name, 321, "was killed by signal 9 (Killed)");
        const std::string start =
            std::string("gamerun: ") + c.name + " (pid 321) was killed by signal 9 (Killed): ";
        // Searching backwards from position 0 can match only there, so this tests the prefix.
        EXPECT_EQ(loss.message.rfind(start, 0), 0u) << loss.message;
        EXPECT_NE(loss.message.find(c.consequence), std::string::npos) << loss.message;
        EXPECT_EQ(loss.gameMustEnd, c.gameMustEnd) << c.name;
    }
    // Compared whole, so rewording it or changing the 5 s breaks this test.
    EXPECT_EQ(gamerun::unansweredLoss("jvsbus"),
              "gamerun: the game still runs 5 s after jvsbus ended: it did not take its I/O failure path");
}

} // namespace

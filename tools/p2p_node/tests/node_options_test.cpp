/*
 * Hands command lines to parseNodeOptions and checks what comes back, with no node or network
 * involved. Each test splits a line into words, parses them into a NodeOptions, and then compares
 * either the fields or the error text. Good lines show values, defaults and units; bad lines must
 * return false, give a reason in the error and leave the caller's options as they were.
 */
#include "tools/p2p_node/node_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace node_options_test {

using p2p_node::NodeOptions;

// Splits at white space, so repeated blanks give no empty words and an empty line gives no
// arguments at all. There is no quoting: a value in these tests cannot hold a blank.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// One options object goes through both parses, and the second line changes all eight fields
// checked after the first. A value left over from the first parse would therefore show.
TEST(NodeOptions, TakesEveryOptionAndKeepsTheDefaultsOtherwise) {
    NodeOptions options;
    std::string error;
    ASSERT_TRUE(p2p_node::parseNodeOptions(words("--lobby 4000 --name B --join"), &options, &error)) << error;
    EXPECT_EQ(options.lobbyPort, 4000);
    EXPECT_EQ(options.name, "B");
    EXPECT_EQ(options.role, NodeOptions::Role::Join);
    // The line did not give this value or the ones below it, so they are the defaults.
    EXPECT_EQ(options.members, 3u);
    EXPECT_EQ(options.messages, 1000u);
    EXPECT_TRUE(options.blocked.empty());
    EXPECT_TRUE(options.relay);
    EXPECT_EQ(options.timeLimitMs, 30000u);

    // The order of the options is free: the role comes first here and last above. Port, members
    // and time limit sit at their upper bounds, messages at its lower bound of 0.
    ASSERT_TRUE(p2p_node::parseNodeOptions(
        words("--create --name Cee --lobby 65535 --members 16 --messages 0 --block 1 --block 65535 "
              "--no-relay --time-limit 3600"),
        &options, &error))
        << error;
    EXPECT_EQ(options.role, NodeOptions::Role::Create);
    EXPECT_EQ(options.name, "Cee");
    EXPECT_EQ(options.lobbyPort, 65535);
    EXPECT_EQ(options.members, 16u);
    EXPECT_EQ(options.messages, 0u);
    // A repeated --block adds to the list in the order given, while a repeated role is refused.
    EXPECT_EQ(options.blocked, (std::vector<u16>{1, 65535}));
    EXPECT_FALSE(options.relay);
    // The line gives seconds and the field holds milliseconds: 3600 * 1000 = 3600000.
    EXPECT_EQ(options.timeLimitMs, 3600000u);
}

// The fraction is kept as whole parts per million, so 0.2 becomes 200000 and 0.000001, the
// smallest step, becomes 1.
TEST(NodeOptions, DropTakesAFractionUpTo0Point9) {
    struct Case {
        const char* value;
        bool valid;
        u32 perMillion;
    };
    // The upper bound is inclusive: 0.9 passes, while 0.9000001 is refused rather than rounded
    // down to it. A digit must stand before the point but need not follow it, so ".5" fails and
    // "0." is 0.
    const Case cases[] = {
        {"0", true, 0},        {"0.2", true, 200000},   {"0.05", true, 50000}, {"0.000001", true, 1},
        {"0.9", true, 900000}, {"0.9000001", false, 0}, {"0.91", false, 0},    {"1", false, 0},
        {"-0.1", false, 0},    {".5", false, 0},        {"0.", true, 0},       {"0.x", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        NodeOptions options;
        std::string error;
        const bool parsed = p2p_node::parseNodeOptions(
            words(std::string("--lobby 1 --name A --create --drop ") + c.value), &options, &error);
        EXPECT_EQ(parsed, c.valid) << error;
        // The number in a refused row is only a filler. There the error has to name --drop, which
        // also shows that "-0.1" was taken as its value and not as an argument of its own.
        if (parsed)
            EXPECT_EQ(options.dropPerMillion, c.perMillion);
        else
            EXPECT_NE(error.find("--drop"), std::string::npos) << error;
    }
}

// With --system the member count becomes 2 without being asked for, in place of the usual default
// of 3. Giving --members 2 as well is accepted.
TEST(NodeOptions, SystemNodesShareARecordBetweenTwoMembers) {
    struct Case {
        std::string line;
        bool writer;
        std::string pattern;
    };
    // Writing does not depend on the role: the writer creates in the second row and joins in the
    // third. A writer without a pattern is accepted and leaves it empty; 64 bytes is the longest
    // pattern taken.
    const Case cases[] = {
        {"--lobby 1 --name B --join --system", false, ""},
        {"--lobby 1 --name A --create --system --writer --members 2", true, ""},
        {"--lobby 1 --name A --join --system --writer --pattern " + std::string(64, 'p'), true,
         std::string(64, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        NodeOptions options;
        std::string error;
        ASSERT_TRUE(p2p_node::parseNodeOptions(words(c.line), &options, &error)) << error;
        EXPECT_TRUE(options.system);
        EXPECT_EQ(options.members, 2u);
        EXPECT_EQ(options.writer, c.writer);
        EXPECT_EQ(options.pattern, c.pattern);
    }
}

TEST(NodeOptions, RefusesBadLinesSayingWhy) {
    // The two sides of the length limit: 31 bytes is the longest name accepted, 32 the shortest
    // refused.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    struct Case {
        std::string line;
        const char* reason;
    };
    // After the first four rows, which lack a required option, every row gives port, name and
    // role, so that the complaint about missing ones cannot hide the reason under test. The reason
    // is only a part of the message, which may say more.
    const Case cases[] = {
        {"", "are needed"},
        {"--name A --create", "are needed"},
        {"--lobby 1 --create", "are needed"},
        {"--lobby 1 --name A", "are needed"},
        {"--lobby 0 --name A --create", "port from 1 to 65535"},
        {"--lobby 65536 --name A --create", "port from 1 to 65535"},
        {"--lobby -1 --name A --create", "port from 1 to 65535"},
        {"--lobby 1x --name A --create", "port from 1 to 65535"},
        {"--lobby 1 --name " + name32 + " --create", "1 to 31 bytes"},
        {"--lobby 1 --name A --create --join", "once"},
        {"--lobby 1 --name A --create --create", "once"},
        {"--lobby 1 --name A --create --members 1", "2 to 16"},
        {"--lobby 1 --name A --create --members 17", "2 to 16"},
        {"--lobby 1 --name A --create --messages 100001", "0 to 100000"},
        {"--lobby 1 --name A --create --time-limit 0", "1 to 3600"},
        {"--lobby 1 --name A --create --block 0", "port from 1 to 65535"},
        {"--lobby 1 --name A --create --block", "needs a value"},
        {"--lobby 1 --name A --create extra", "unknown argument \"extra\""},
        {"--lobby 1 --name A --create --system --members 3", "between 2 members"},
        {"--lobby 1 --name A --create --system --messages 5", "not for --system"},
        {"--lobby 1 --name A --create --system --block 9", "not for --system"},
        {"--lobby 1 --name A --create --writer", "need --system"},
        {"--lobby 1 --name A --create --pattern x", "need --system"},
        {"--lobby 1 --name A --create --system --pattern x", "needs --writer"},
        {"--lobby 1 --name A --create --system --writer --pattern " + std::string(65, 'p'), "1 to 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        NodeOptions options;
        // Many rows hold a good --name before the part that is refused. The old name surviving
        // shows that a failed parse does not hand over what it had read so far.
        options.name = "kept";
        std::string error;
        EXPECT_FALSE(p2p_node::parseNodeOptions(words(c.line), &options, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(options.name, "kept");
    }
    NodeOptions options;
    std::string error;
    EXPECT_TRUE(
        p2p_node::parseNodeOptions(words("--lobby 1 --name " + name31 + " --create"), &options, &error));
}

} // namespace node_options_test

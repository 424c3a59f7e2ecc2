// Real child processes: how they end is seen, said and reaped.

#include "tools/gamerun/child_process.h"

#include "tools/gamerun/tests/reaped.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using gamerun::ChildProcess;

// Waits until the child has ended, without reaping it: poll must do that.
void awaitEnd(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

TEST(ChildProcess, PollSaysHowAChildEndedAndLeavesNoZombie) {
    struct Case {
        const char* script;
        int signal; // sent once the child said "up" (0: none)
        int code;
        const char* ending;
    };
    const Case cases[] = {
        {"echo up; exit 3", 0, 3, "exited with code 3"},
        {"echo up; exit 0", 0, 0, "exited with code 0"},
        {"echo up; exec sleep 60", SIGKILL, 128 + SIGKILL, "was killed by signal 9 (Killed)"},
        {"echo up; exec sleep 60", SIGTERM, 128 + SIGTERM, "was killed by signal 15 (Terminated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess child;
        std::string error;
        ASSERT_TRUE(
            child.start("child", "/bin/sh", {"-c", c.script}, "", {}, ChildProcess::Streams::Piped, error))
            << error;
        EXPECT_EQ(child.ending(), "");
        std::vector<std::string> seen;
        ASSERT_EQ(child.waitForLine("up", 20000, seen), "up");
        const pid_t pid = child.pid();
        if (c.signal != 0)
            kill(pid, c.signal);
        awaitEnd(pid);
        int code = -1;
        ASSERT_TRUE(child.poll(code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(child.ending(), c.ending);
        EXPECT_FALSE(child.running());
        EXPECT_TRUE(reaped(pid));
    }
}

TEST(ChildProcess, LinesReadPastAWantedOneAreTheNextWaitsAndReads) {
    ChildProcess child;
    std::string error;
    // One write: the first wait reads all three lines at once.
    ASSERT_TRUE(child.start("child", "/bin/sh", {"-c", "printf 'one\\ntwo\\nthree\\nfour\\n'; exec sleep 60"},
                            "", {}, ChildProcess::Streams::Piped, error));
    std::vector<std::string> seen;
    ASSERT_EQ(child.waitForLine("one", 20000, seen), "one");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(child.waitForLine("three", 20000, seen), "three");
    EXPECT_EQ(seen, std::vector<std::string>{"two"});
    std::vector<std::string> rest;
    EXPECT_TRUE(child.readLines(rest));
    EXPECT_EQ(rest, std::vector<std::string>{"four"});
    child.stop(SIGKILL, ChildProcess::kStopWaitMs);
}

TEST(ChildProcess, StopSaysHowItEndedAsWell) {
    ChildProcess child;
    std::string error;
    // A child that does not take the polite signal is killed.
    ASSERT_TRUE(child.start("child", "/bin/sh", {"-c", "trap '' TERM; echo up; while :; do sleep 1; done"},
                            "", {}, ChildProcess::Streams::Piped, error));
    std::vector<std::string> seen;
    ASSERT_EQ(child.waitForLine("up", 20000, seen), "up");
    const pid_t pid = child.pid();
    EXPECT_EQ(child.stop(SIGTERM, 200), 128 + SIGKILL);
    EXPECT_EQ(child.ending(), "was killed by signal 9 (Killed)");
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, StreamsDecideInputOutputAndProcessGroup) {
    struct Case {
        ChildProcess::Streams streams;
        bool ownGroup;
        const char* line; // what the child says of its input
    };
    // "read" on an empty input ends at once and fails.
    const Case cases[] = {
        {ChildProcess::Streams::Piped, true, "input given"},
        {ChildProcess::Streams::Output, true, "input empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ChildProcess child;
        std::string error;
        ASSERT_TRUE(
            child.start("child", "/bin/sh",
                        {"-c", "echo up; if read x; then echo input given; else echo input empty; fi"}, "",
                        {}, c.streams, error));
        std::vector<std::string> seen;
        ASSERT_EQ(child.waitForLine("up", 20000, seen), "up");
        EXPECT_EQ(getpgid(child.pid()) == child.pid(), c.ownGroup);
        EXPECT_EQ(getpgid(child.pid()) == getpgrp(), !c.ownGroup);
        if (c.streams == ChildProcess::Streams::Piped)
            ASSERT_TRUE(child.writeLine("a line"));
        else
            EXPECT_FALSE(child.writeLine("a line"));
        EXPECT_EQ(child.waitForLine("input", 20000, seen), c.line);
        for (const std::string& line : seen)
            ADD_FAILURE() << "also: " << line;
        const pid_t pid = child.pid();
        awaitEnd(pid);
        int code = -1;
        ASSERT_TRUE(child.poll(code));
        EXPECT_EQ(code, 0);
    }
}

} // namespace

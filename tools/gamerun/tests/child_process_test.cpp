// Real child processes: how they end is seen, said and reaped.

#include "tools/gamerun/child_process.h"

#include "tools/gamerun/tests/reaped.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// This process adopts the children of its own children that end, so that it can see how they end;
// it stops doing so after the test.
class AdoptsOrphans : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// Waits up to 20 s for `pid` to end and reaps it; its wait status, -1 when it did not end.
int awaitStatus(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0)
            break;
    }
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

TEST_F(AdoptsOrphans, AChildEndsWithItsRunnerHoweverTheRunnerEnds) {
    for (int signal : {SIGKILL, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t runner = fork();
        ASSERT_GE(runner, 0);
        if (runner == 0) {
            // A runner with a child that would run for a minute; it says the child's pid and waits.
            close(report[0]);
            ChildProcess child;
            std::string error;
            if (!child.start("child", "/bin/sleep", {"60"}, "", {}, ChildProcess::Streams::Output, error))
                _exit(1);
            const pid_t pid = child.pid();
            [[maybe_unused]] ssize_t written = write(report[1], &pid, sizeof pid);
            for (;;)
                pause();
        }
        close(report[1]);
        pid_t child = -1;
        ASSERT_EQ(read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
        close(report[0]);
        kill(runner, signal);
        const int runnerStatus = awaitStatus(runner);
        ASSERT_TRUE(WIFSIGNALED(runnerStatus));
        const int childStatus = awaitStatus(child);
        ASSERT_NE(childStatus, -1) << "the child outlived its runner";
        EXPECT_TRUE(WIFSIGNALED(childStatus) && WTERMSIG(childStatus) == SIGTERM) << childStatus;
    }
}

TEST(ChildProcess, AProgramThatCannotRunIsAnErrorAndNoChild) {
    ChildProcess child;
    std::string error;
    EXPECT_FALSE(child.start("child", "/no/such/program", {}, "", {}, ChildProcess::Streams::Piped, error));
    EXPECT_EQ(error, "/no/such/program: No such file or directory");
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(
        child.start("child", "/bin/true", {}, "/no/such/folder", {}, ChildProcess::Streams::Output, error));
    EXPECT_EQ(error, "/bin/true: No such file or directory");
}

} // namespace

#include "port/sys/filesystem.h"
#include "port/sys/instance_lock.h"
#include "port/sys/process.h"
#include "port/sys/processor.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(ProcessCommandLine, QuotesArgumentsWithBlanksAndCanBeReplaced) {
    // The test program runs without arguments under CTest; its own line is then empty or gtest's.
    port::setProcessCommandLine("@args.txt -x");
    EXPECT_EQ(port::processCommandLine(), "@args.txt -x");
    port::setProcessCommandLine(nullptr);
    std::string line = port::processCommandLine();
    EXPECT_EQ(line.find("port_sys_tests"), std::string::npos); // the program's own name is left out
}

constexpr port::ChildLifetime kLifetimes[] = {port::ChildLifetime::Independent,
                                              port::ChildLifetime::EndsWithParent};

TEST(ProcessStart, RunsInTheGivenFolderWithItsArgumentsEnvironmentAndNoOtherFiles) {
    ScopedEnv setting("PORT_PROCESS_TEST_SETTING", "passed on");
    // Open without close-on-exec: the child still must not get it.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    for (port::ChildLifetime lifetime : kLifetimes) {
        SCOPED_TRACE(lifetime == port::ChildLifetime::Independent ? "independent" : "ends with parent");
        TempFolder dir("portproc");
        const std::string script =
            "pwd > out.txt; echo \"$1\" >> out.txt; echo \"$PORT_PROCESS_TEST_SETTING\" >> "
            "out.txt; [ -e /proc/self/fd/" +
            std::to_string(open) + " ] && echo inherited >> out.txt; exit 0";
        u32 pid = port::startProcess("/bin/sh", {"-c", script, "sh", "a b"}, port::toEnginePath(dir.path()),
                                     lifetime);
        ASSERT_NE(pid, 0u);
        EXPECT_EQ(port::waitForProcess(pid), 0);
        std::ifstream in(dir.path() + "/out.txt");
        std::string folder, argument, value, extra;
        std::getline(in, folder);
        std::getline(in, argument);
        std::getline(in, value);
        EXPECT_EQ(folder, dir.path());
        EXPECT_EQ(argument, "a b");
        EXPECT_EQ(value, "passed on");
        EXPECT_FALSE(std::getline(in, extra)) << extra;
    }
    close(open);
}

TEST(ProcessStart, MissingProgramOrFolderGivesZeroWithTheReason) {
    TempFolder dir("portproc");
    std::ofstream(dir.path() + "/plain") << "not a program";
    for (port::ChildLifetime lifetime : kLifetimes) {
        SCOPED_TRACE(lifetime == port::ChildLifetime::Independent ? "independent" : "ends with parent");
        port::setLastError(port::kErrorSuccess);
        EXPECT_EQ(port::startProcess("\\nonexistent\\program", {}, "", lifetime), 0u);
        EXPECT_NE(port::lastError(), port::kErrorSuccess);
        port::setLastError(port::kErrorSuccess);
        EXPECT_EQ(port::startProcess("/bin/sh", {"-c", "true"}, "\\nonexistent\\folder", lifetime), 0u);
        EXPECT_NE(port::lastError(), port::kErrorSuccess);
        // Found but not runnable: the exec itself fails, and no child is left behind to reap.
        port::setLastError(port::kErrorSuccess);
        EXPECT_EQ(port::startProcess(port::toEnginePath(dir.path() + "/plain"), {}, "", lifetime), 0u);
        EXPECT_NE(port::lastError(), port::kErrorSuccess);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    }
}

// The test program adopts the orphans of its children, so that a child whose parent was killed can
// be waited for here. Puts the setting back afterwards.
class OrphanedChild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &mWasSubreaper), 0);
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override {
        if (mChild > 0) {
            kill(mChild, SIGKILL);
            waitpid(mChild, nullptr, 0);
        }
        prctl(PR_SET_CHILD_SUBREAPER, mWasSubreaper);
    }

    // Forks a parent that starts a long-running child through the process layer and hands its id
    // back, then kills the parent with SIGKILL. Gives the child's id (0 when it did not start).
    pid_t startChildAndKillItsParent(port::ChildLifetime lifetime) {
        int ids[2];
        if (pipe(ids) != 0)
            return 0;
        const pid_t parent = fork();
        if (parent == 0) {
            close(ids[0]);
            const u32 child = port::startProcess("/bin/sleep", {"60"}, "", lifetime);
            ssize_t ignored = write(ids[1], &child, sizeof child);
            (void)ignored;
            pause(); // until killed
            _exit(0);
        }
        close(ids[1]);
        u32 child = 0;
        const bool read =
            parent > 0 && ::read(ids[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
        close(ids[0]);
        if (parent > 0) {
            kill(parent, SIGKILL);
            waitpid(parent, nullptr, 0);
        }
        mChild = read ? static_cast<pid_t>(child) : 0;
        return mChild;
    }

    // Polls for the child's end for up to `timeoutMs`; its wait status, or -1 while it still runs.
    int waitForEnd(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            int status = 0;
            if (waitpid(mChild, &status, WNOHANG) == mChild) {
                mChild = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return -1;
    }

    int mWasSubreaper = 0;
    pid_t mChild = -1;
};

TEST_F(OrphanedChild, ATiedChildEndsWhenItsParentIsKilled) {
    ASSERT_GT(startChildAndKillItsParent(port::ChildLifetime::EndsWithParent), 0);
    const int status = waitForEnd(5000);
    ASSERT_NE(status, -1) << "the child outlived its parent";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(OrphanedChild, AnIndependentChildRunsOnWithoutItsParent) {
    ASSERT_GT(startChildAndKillItsParent(port::ChildLifetime::Independent), 0);
    // A death signal goes out as the parent dies, before it can be reaped: a tied child would be
    // ending by now, this one is adopted here and still runs.
    EXPECT_EQ(waitForEnd(300), -1) << "the child ended with its parent";
}

TEST(ProcessWait, GivesTheChildsExitCodeAndMinusOneForNoChild) {
    const u32 pid = port::startProcess("/bin/sh", {"-c", "exit 7"}, "");
    ASSERT_NE(pid, 0u);
    EXPECT_EQ(port::waitForProcess(pid), 7);
    // Reaped: a second wait finds no child.
    EXPECT_EQ(port::waitForProcess(pid), -1);
    const u32 killed = port::startProcess("/bin/sh", {"-c", "kill -9 $$"}, "");
    ASSERT_NE(killed, 0u);
    EXPECT_EQ(port::waitForProcess(killed), 128 + 9);
}

// The stop is asked for once the child has said it is ready (its file exists); never without one.
std::string gReadyFile;
bool readyFileExists() {
    return !gReadyFile.empty() && std::filesystem::exists(gReadyFile);
}

TEST(ProcessWait, AStopEndsTheChildAndWaitsForItToFinish) {
    TempFolder dir("portproc");
    struct Case {
        const char* script;
        bool stops;
        s32 code;
    };
    const Case cases[] = {
        // Takes its time to end on SIGTERM (a save it finishes) and is waited for.
        {"trap 'sleep 0.2; echo whole > saved; exit 5' TERM; touch ready; while :; do sleep 0.05; done", true,
         5},
        // The default handling: ended by the signal.
        {"touch ready; exec sleep 60", true, 128 + SIGTERM},
        // No stop: the child's own end.
        {"exit 3", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::filesystem::remove(dir.path() + "/ready");
        std::filesystem::remove(dir.path() + "/saved");
        gReadyFile = c.stops ? dir.path() + "/ready" : "";
        const u32 pid = port::startProcess("/bin/sh", {"-c", c.script}, port::toEnginePath(dir.path()));
        ASSERT_NE(pid, 0u);
        EXPECT_EQ(port::waitForProcessUnlessStopped(pid, readyFileExists, 5), c.code);
        EXPECT_EQ(std::filesystem::exists(dir.path() + "/saved"), c.code == 5);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // reaped
    }
    gReadyFile.clear();
    EXPECT_EQ(port::waitForProcessUnlessStopped(static_cast<u32>(getpid()), readyFileExists), -1);
}

TEST(OwnProgram, PathNamesThisProgramInEngineForm) {
    std::string path = port::ownProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '\\');
    EXPECT_NE(path.find("port_sys_tests"), std::string::npos);
}

TEST(InstanceLock, OneHolderPerNameUntilItLetsGo) {
    TempFolder dir("portproc");
    ScopedEnv runtime("PLATFORM_RUNTIME_DIR", dir.path());
    auto first = port::acquireInstanceLock("Main/../x");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->held());
    // The name stays inside the runtime folder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/instance-Main_.._x.lock"));
    auto second = port::acquireInstanceLock("Main/../x");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->held());
    EXPECT_EQ(second->otherHolder(), static_cast<u32>(getpid()));
    EXPECT_FALSE(first->takeRaiseRequest());
    second->requestRaise();
    EXPECT_TRUE(first->takeRaiseRequest());
    EXPECT_FALSE(first->takeRaiseRequest()); // once per request
    auto other = port::acquireInstanceLock("Other");
    EXPECT_TRUE(other->held());
    first.reset();
    auto third = port::acquireInstanceLock("Main/../x");
    EXPECT_TRUE(third->held());
}

TEST(Processor, CpuidGivesAVendorWhereItExists) {
    if (!port::cpuidSupported())
        GTEST_SKIP() << "no CPUID on this processor";
    port::CpuidResult leaf0 = port::cpuid(0);
    EXPECT_GE(leaf0.eax, 1u);
    EXPECT_NE(leaf0.ebx | leaf0.ecx | leaf0.edx, 0u);
    EXPECT_LE(port::processorNameString().size(), 255u);
}

} // namespace

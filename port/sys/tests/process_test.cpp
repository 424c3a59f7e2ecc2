#include "port/sys/filesystem.h"
#include "port/sys/instance_lock.h"
#include "port/sys/process.h"
#include "port/sys/processor.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(ProcessCommandLine, QuotesArgumentsWithBlanksAndCanBeReplaced) {
    // The test program runs without arguments under CTest; its own line is then empty or gtest's.
    port::setProcessCommandLine("@args.txt -x");
    EXPECT_EQ(port::processCommandLine(), "@args.txt -x");
    port::setProcessCommandLine(nullptr);
    std::string line = port::processCommandLine();
    EXPECT_EQ(line.find("port_sys_tests"), std::string::npos); // the program's own name is left out
}

TEST(ProcessStart, RunsInTheGivenFolderWithItsArguments) {
    TempFolder dir("portproc");
    u32 pid = port::startProcess("/bin/sh", {"-c", "pwd > out.txt; echo \"$1\" >> out.txt", "sh", "a b"},
                                 port::toEnginePath(dir.path()));
    ASSERT_NE(pid, 0u);
    int status = 0;
    ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &status, 0), static_cast<pid_t>(pid));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(dir.path() + "/out.txt");
    std::string folder, argument;
    std::getline(in, folder);
    std::getline(in, argument);
    EXPECT_EQ(folder, dir.path());
    EXPECT_EQ(argument, "a b");
}

TEST(ProcessStart, MissingProgramOrFolderGivesZero) {
    EXPECT_EQ(port::startProcess("\\nonexistent\\program", {}, ""), 0u);
    EXPECT_EQ(port::startProcess("/bin/sh", {"-c", "true"}, "\\nonexistent\\folder"), 0u);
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

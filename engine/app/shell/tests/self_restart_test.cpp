/*
 * Checks both outcomes of restartProgram after arguments and a working folder were saved. Without
 * a request it drops the copies and returns; after requestRestart it runs the callbacks, starts
 * the new program and ends the process. That second path runs in a death test's child, so the
 * parent judges it by the exit code and the files left behind.
 */
#include "engine/app/shell/self_restart.h"

#include "engine/app/tests/shell_test_support.h"
#include "port/sys/filesystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

void writeMarker() {
    std::ofstream("callback.txt") << "ran";
}

// Polls up to 500 times, 10 ms apart, so about five seconds, and returns the first line or an
// empty string. An empty file counts as not ready, because the shell creates it before echo
// writes.
std::string waitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string text;
        if (in && std::getline(in, text) && !text.empty())
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(SelfRestart, WithoutARequestTheSavedCopiesAreFreed) {
    char a[] = "-x";
    char b[] = "two words";
    char* arguments[] = {a, b};
    saveRestartArguments(2, arguments, "\\tmp\\work");
    ASSERT_EQ(savedRestartArguments().size(), 2u);
    EXPECT_EQ(savedRestartArguments()[1], "two words");
    EXPECT_EQ(savedWorkingDirectory(), "\\tmp\\work");
    EXPECT_FALSE(isRestartRequested());
    restartProgram(); // returns
    EXPECT_TRUE(savedRestartArguments().empty());
    EXPECT_TRUE(savedWorkingDirectory().empty());
}

TEST(SelfRestartDeathTest, ARequestedRestartStartsTheProgramInTheSavedFolderAndEndsWithZero) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.path() + "/start");
    const std::string start = port::toEnginePath(folder.path() + "/start");
    EXPECT_EXIT(
        {
            saveRestartArguments(0, nullptr, start.c_str());
            setRestartProgram("/bin/sh");
            addPreRestartCallback(writeMarker);
            requestRestart({"-c", "echo \"$PWD $0\" > restarted.txt"});
            restartProgram();
            std::exit(3); // not reached
        },
        ::testing::ExitedWithCode(0), "");
    // The new instance ran in the saved folder with both arguments (-c and its script; $0 is the program).
    EXPECT_EQ(waitForFile(folder.path() + "/start/restarted.txt"), folder.path() + "/start /bin/sh");
    // The callback ran in the old process, in its own current folder.
    EXPECT_EQ(waitForFile(folder.path() + "/callback.txt"), "ran");
}

// Needs every callback slot free at the start: the death test registers its callback only in the
// child, so it takes none here.
TEST(SelfRestart, AtMostFourCallbacks) {
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(addPreRestartCallback(writeMarker));
    EXPECT_FALSE(addPreRestartCallback(writeMarker));
    EXPECT_FALSE(addPreRestartCallback(nullptr));
}

} // namespace

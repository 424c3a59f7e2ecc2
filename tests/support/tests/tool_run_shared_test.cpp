// Shared runs against a shell script that counts its runs in a file of its own, outside the run's
// folder, and leaves output, errors, an exit code and files as a program under test does.

#include "tests/support/peer_process.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_state.h"
#include "tests/support/tool_run_shared.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// $1 the count file, $2 and $3 the run's folder in its two forms. It reads data/seed.txt, adds a
// line to data/log.txt, removes data/gone.txt, makes data/made and writes picture.bin.
constexpr const char* kSharedRunScript = "#!/bin/sh\n"
                                         "echo run >> \"$1\"\n"
                                         "printf '%s\\n' \"seed $(cat \"$2/data/seed.txt\") in $2 or $3\"\n"
                                         "echo \"to errors\" >&2\n"
                                         "printf 'picture \\001\\002' > \"$2/picture.bin\"\n"
                                         "echo added >> \"$2/data/log.txt\"\n"
                                         "rm -f \"$2/data/gone.txt\"\n"
                                         "mkdir -p \"$2/data/made\"\n"
                                         "exit 3\n";

class SharedToolRun : public ::testing::Test {
protected:
    SharedToolRun() { writeProgram(kSharedRunScript); }

    void writeProgram(const std::string& text) {
        ASSERT_TRUE(mTools.write("tool.sh", text));
        ASSERT_EQ(::chmod(program().c_str(), 0755), 0);
    }
    std::string program() const { return mTools.path("tool.sh"); }

    // A folder with the run data the script reads.
    std::unique_ptr<TempFolder> runFolder(const std::string& seed = "seed") const {
        auto folder = std::make_unique<TempFolder>("shared_run");
        EXPECT_TRUE(folder->write("data/seed.txt", seed));
        EXPECT_TRUE(folder->write("data/log.txt", "first\n"));
        EXPECT_TRUE(folder->write("data/gone.txt", "gone"));
        return folder;
    }
    std::vector<std::string> arguments(const TempFolder& folder) const {
        return {program(), mCount.path("count"), folder.path(), folder.enginePath()};
    }
    ToolRun run(const TempFolder& folder, std::vector<std::string> args = {}) const {
        if (args.empty())
            args = arguments(folder);
        return runToolShared(mStore.path(), args, folder, {{"data"}, {"picture.bin"}});
    }
    size_t runs() const {
        const std::string lines = mCount.read("count");
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    }

    const TempFolder mStore{"shared_run_store"};
    const TempFolder mTools{"shared_run_tools"};
    const TempFolder mCount{"shared_run_count"};
};

TEST_F(SharedToolRun, TheSameRunAskedTwiceRunsOnceAndComesBackAsAFreshRunGivesIt) {
    const auto first = runFolder();
    const ToolRun a = run(*first);
    const auto second = runFolder();
    const ToolRun b = run(*second);
    EXPECT_EQ(runs(), 1u);
    for (const auto& [result, folder] : {std::pair{&a, first.get()}, std::pair{&b, second.get()}}) {
        SCOPED_TRACE(folder->path());
        EXPECT_EQ(result->exitCode, 3);
        EXPECT_EQ(result->out, "seed seed in " + folder->path() + " or " + folder->enginePath() + "\n");
        EXPECT_EQ(result->err, "to errors\n");
        EXPECT_EQ(folder->read("tool.out"), result->out);
        EXPECT_EQ(folder->read("picture.bin"), std::string("picture \1\2"));
        // The read folder as the run left it.
        EXPECT_EQ(folder->read("data/log.txt"), "first\nadded\n");
        EXPECT_FALSE(folder->exists("data/gone.txt"));
        EXPECT_TRUE(std::filesystem::is_directory(folder->path("data/made")));
    }
    // Taken again in a folder the first shared run left: its read folder is the same again.
    const ToolRun c = run(*second);
    EXPECT_EQ(runs(), 2u) << "the log has the added line: another run";
    EXPECT_EQ(c.exitCode, 3);
}

// A picture left from an earlier run is no picture of this one: a shared result that the run did
// not write leaves none either.
TEST_F(SharedToolRun, AWrittenFileIsTheRunsOwn) {
    writeProgram("#!/bin/sh\necho run >> \"$1\"\nexit 1\n");
    const auto first = runFolder();
    ASSERT_TRUE(first->write("picture.bin", "from before"));
    EXPECT_EQ(run(*first).exitCode, 1);
    EXPECT_FALSE(first->exists("picture.bin"));
    const auto second = runFolder();
    ASSERT_TRUE(second->write("picture.bin", "from before"));
    EXPECT_EQ(run(*second).exitCode, 1);
    EXPECT_FALSE(second->exists("picture.bin"));
    EXPECT_EQ(runs(), 1u);
}

// Whatever may change what the program does makes another run, which asks the program afresh.
TEST_F(SharedToolRun, ARunThatDiffersInWhatTheProgramSeesAsksItAgain) {
    const struct {
        const char* what;
        std::function<void(const TempFolder&, std::vector<std::string>&)> change;
        std::string out; // of the second run, "" for the first's
        int exitCode;
    } cases[] = {
        {"another argument",
         [](const TempFolder&, std::vector<std::string>& args) { args.push_back("more"); }, "", 3},
        {"another read file",
         [](const TempFolder& folder, std::vector<std::string>&) {
             ASSERT_TRUE(folder.write("data/seed.txt", "other"));
         },
         "seed other", 3},
        // The same file, size and modification time: only the change time tells the new program
        // (rewritten until the clock the file times take has moved on).
        {"the program rewritten",
         [this](const TempFolder&, std::vector<std::string>&) {
             struct stat before = {}, after = {};
             ASSERT_EQ(::stat(program().c_str(), &before), 0);
             std::string text = kSharedRunScript;
             text.replace(text.find("exit 3"), 6, "exit 4");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_TRUE(waitUntil([&] {
                 writeProgram(text);
                 return ::utimensat(AT_FDCWD, program().c_str(), times, 0) == 0 &&
                        ::stat(program().c_str(), &after) == 0 &&
                        (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                         after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
             }));
             ASSERT_EQ(after.st_ino, before.st_ino);
             ASSERT_EQ(after.st_size, before.st_size);
             ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
             ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         },
         "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder store("shared_run_store");
        const std::string count = mCount.path("count");
        std::filesystem::remove(count);
        writeProgram(kSharedRunScript);
        const auto first = runFolder();
        ASSERT_EQ(
            runToolShared(store.path(), arguments(*first), *first, {{"data"}, {"picture.bin"}}).exitCode, 3);
        const auto second = runFolder();
        std::vector<std::string> args = arguments(*second);
        c.change(*second, args);
        const ToolRun again = runToolShared(store.path(), args, *second, {{"data"}, {"picture.bin"}});
        EXPECT_EQ(runs(), 2u);
        EXPECT_EQ(again.exitCode, c.exitCode);
        EXPECT_EQ(again.out.substr(0, again.out.find(" in ")), c.out.empty() ? "seed seed" : c.out);
    }
}

// The program sees the environment, the working folder and the file mask it starts with.
TEST_F(SharedToolRun, ARunFromAnotherEnvironmentFolderOrMaskAsksTheProgramAgain) {
    const auto first = runFolder();
    ASSERT_EQ(run(*first).exitCode, 3);
    {
        const ScopedEnv variable("SHARED_RUN_TEST_VARIABLE", "1");
        const auto folder = runFolder();
        EXPECT_EQ(run(*folder).exitCode, 3);
        EXPECT_EQ(runs(), 2u);
    }
    {
        const ScopedCurrentFolder elsewhere(mTools.path());
        const auto folder = runFolder();
        EXPECT_EQ(run(*folder).exitCode, 3);
        EXPECT_EQ(runs(), 3u);
    }
    {
        const mode_t mask = ::umask(0077);
        const auto folder = runFolder();
        EXPECT_EQ(run(*folder).exitCode, 3);
        ::umask(mask);
        EXPECT_EQ(runs(), 4u);
    }
    // Back as the first one was: its run.
    const auto last = runFolder();
    EXPECT_EQ(run(*last).exitCode, 3);
    EXPECT_EQ(runs(), 4u);
}

// The one-test processes turn their own leak check off, the whole-program pass leaves it on: both
// ask one run, whose program checks for leaks and keeps the other sanitizer options it was given.
TEST_F(SharedToolRun, ALeakCheckTurnedOffHereStaysOnForTheProgramAndMakesNoOtherRun) {
    writeProgram("#!/bin/sh\necho run >> \"$1\"\necho \"options [${ASAN_OPTIONS-unset}]\"\n");
    const ScopedEnv options("ASAN_OPTIONS");
    const struct {
        const char* set; // null: unset
        const char* seen;
        size_t runs;
    } cases[] = {
        {nullptr, "unset", 1},
        {"detect_leaks=0", "unset", 1},
        {"detect_leaks=1", "unset", 1},
        {"halt_on_error=0:detect_leaks=0", "halt_on_error=0", 2},
        {"detect_leaks=0:halt_on_error=0", "halt_on_error=0", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set != nullptr ? c.set : "unset");
        if (c.set != nullptr)
            options.set(c.set);
        else
            options.unset();
        const auto folder = runFolder();
        const ToolRun result = run(*folder);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, std::string("options [") + c.seen + "]\n");
        EXPECT_EQ(runs(), c.runs);
    }
}

// The store keeps the runs of the program as it is now: a rebuilt program's earlier runs go.
TEST_F(SharedToolRun, TheStoreKeepsOnlyTheProgramsLatestRuns) {
    const auto keptRuns = [&] {
        size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mStore.path()))
            n += entry.path().filename() == "key" ? 1 : 0;
        return n;
    };
    const auto first = runFolder();
    ASSERT_EQ(run(*first).exitCode, 3);
    const auto second = runFolder("other");
    ASSERT_EQ(run(*second).exitCode, 3);
    EXPECT_EQ(keptRuns(), 2u);
    writeProgram(std::string(kSharedRunScript) + "# rebuilt\n");
    const auto third = runFolder();
    ASSERT_EQ(run(*third).exitCode, 3);
    EXPECT_EQ(runs(), 3u);
    EXPECT_EQ(keptRuns(), 1u);
}

// A link's target may change without the folder changing: a run that reads through one is asked
// afresh every time.
TEST_F(SharedToolRun, ARunReadingThroughALinkIsNeverShared) {
    const TempFolder outside("shared_run_outside");
    ASSERT_TRUE(outside.write("seed.txt", "first"));
    for (const char* seed : {"first", "second"}) {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(outside.write("seed.txt", seed));
        const auto folder = runFolder();
        std::filesystem::remove(folder->path("data/seed.txt"));
        std::filesystem::create_symlink(outside.path("seed.txt"), folder->path("data/seed.txt"));
        const ToolRun result = run(*folder);
        EXPECT_EQ(result.out.substr(0, result.out.find(" in ")), std::string("seed ") + seed);
    }
    EXPECT_EQ(runs(), 2u);
}

TEST_F(SharedToolRun, ARunThatDidNotExitIsNotKept) {
    writeProgram("#!/bin/sh\necho run >> \"$1\"\nkill -9 $$\n");
    for (size_t n = 1; n <= 2; ++n) {
        const auto folder = runFolder();
        EXPECT_EQ(run(*folder).exitCode, -1);
        EXPECT_EQ(runs(), n);
    }
}

// A run asked while the same run is under way waits for it and takes its result. The script holds
// until the test writes a line to a named pipe, which it does once the second asker sleeps.
TEST_F(SharedToolRun, TheSameRunAskedWhileItRunsWaitsForIt) {
    const std::string pipe = mCount.path("go");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Held open for both ends: the script's open never waits, and nothing here blocks on it.
    const int writer = ::open(pipe.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    writeProgram("#!/bin/sh\necho run >> \"$1\"\nread line < \"$4\"\necho \"$line\"\n");
    const auto folderA = runFolder(), folderB = runFolder();
    const auto args = [&](const TempFolder& folder) {
        std::vector<std::string> a = arguments(folder);
        a.push_back(pipe);
        return a;
    };
    ToolRun a, b;
    std::thread first([&] { a = run(*folderA, args(*folderA)); });
    EXPECT_TRUE(waitUntil([&] { return runs() == 1; }, 30000));
    std::atomic<pid_t> secondThread{0};
    std::thread second([&] {
        secondThread = static_cast<pid_t>(::syscall(SYS_gettid));
        b = run(*folderB, args(*folderB));
    });
    EXPECT_TRUE(waitUntil([&] { return secondThread != 0; }, 30000));
    EXPECT_TRUE(test_support::waitUntilAsleep(secondThread));
    // Two lines: a second run of the script, were there one, ends too.
    EXPECT_EQ(::write(writer, "go\ngo\n", 6), 6);
    first.join();
    second.join();
    ::close(writer);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, "go\n");
    EXPECT_EQ(b.exitCode, 0);
    EXPECT_EQ(b.out, "go\n");
}

} // namespace

#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_files.h"
#include "platform/savedata/save_store.h"

#include "platform/savedata/tests/save_test_names.h"
#include "port/sys/clock.h"
#include "port/sys/sync.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

// Polls a handle until its request is done; false after about 10 s.
bool waitIdle(const SaveFile& file) {
    for (int i = 0; i < 10000; ++i) {
        if (file.busyState() == SaveFile::kIdle)
            return true;
        port::sleepMs(1);
    }
    return false;
}

std::vector<u8> sampleRecord(u32 size, u8 seed) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(seed + i * 7);
    return bytes;
}

// Shuts the store down when the test ends, also when an assertion ends it early, so the next test
// can initialise it again. A store already shut down is left alone.
struct StoreShutdown {
    ~StoreShutdown() { saveStoreShutdown(); }
};

class SaveStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kDefaultSavePassPhrase,
                                  mFolder.enginePath().c_str()),
                  kSaveDone);
    }
    void TearDown() override { saveStoreShutdown(); }

    TempFolder mFolder;
};

TEST(SaveStoreLife, InitialisedOnceAndRefusingBeforehand) {
    TempFolder folder;
    StoreShutdown shutdown;
    SaveFile file;
    const u8 byte = 1;
    EXPECT_EQ(file.writeAt(0, &byte, 1), kSaveNotInitialised);
    EXPECT_EQ(file.requestLoad(kSub, kExt, nullptr, nullptr, false), kSaveNotInitialised);
    EXPECT_EQ(file.save(kSub, kExt, 20, false), kSaveNotInitialised);
    EXPECT_EQ(file.busyState(), SaveFile::kIdle);
    EXPECT_EQ(saveStoreShutdown(), kSaveNotInitialised);

    const std::string root = folder.enginePath();
    ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kDefaultSavePassPhrase, root.c_str()),
              kSaveDone);
    EXPECT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kDefaultSavePassPhrase, root.c_str()),
              kSaveAlreadyInitialised);
    EXPECT_EQ(saveStoreShutdown(), kSaveDone);
    EXPECT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, nullptr, root.c_str()), kSaveCipherFailed);
    EXPECT_EQ(saveStoreShutdown(), kSaveNotInitialised);
}

TEST(SaveStoreSettings, PassPhraseAndRootComeFromSettings) {
    {
        ScopedEnv phrase(kSavePassPhraseSetting);
        EXPECT_STREQ(saveStorePassPhrase(), "2038RYX_Q5416273958");
        phrase.set("site phrase");
        EXPECT_STREQ(saveStorePassPhrase(), "site phrase");
    }

    TempFolder folder;
    ScopedEnv phrase(kSavePassPhraseSetting);
    ScopedEnv root(kSaveRootSetting, folder.path());
    StoreShutdown shutdown;
    ASSERT_EQ(saveStoreInit(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(), kSaveDrive),
              kSaveDone);
    {
        SaveFile file;
        const u8 byte = 5;
        ASSERT_EQ(file.append(&byte, 1), kSaveDone);
        ASSERT_EQ(file.save(kSub, kExt, 20, false), kSaveDone);
        ASSERT_TRUE(waitIdle(file));
        EXPECT_EQ(file.lastResult(), kSaveDone);
    }
    EXPECT_EQ(saveStoreShutdown(), kSaveDone);
    EXPECT_TRUE(std::filesystem::exists(
        folder.path(makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier) + "/SystemSetting")));
}

TEST_F(SaveStoreTest, BuffersGrowToWhatIsWritten) {
    SaveFile file;
    EXPECT_EQ(file.clear(), kSaveDone); // nothing to drop
    const std::vector<u8> record = sampleRecord(84, 1);
    ASSERT_EQ(file.append(record.data(), 84), kSaveDone);
    EXPECT_EQ(file.size(), 84u);
    EXPECT_EQ(file.fileBufferSize(), 86u);

    // Past the end: zeros in the gap, nothing written outside the buffer.
    const u8 tail[] = {0xAA, 0xBB};
    ASSERT_EQ(file.writeAt(100, tail, 2), kSaveDone);
    ASSERT_EQ(file.size(), 102u);
    EXPECT_EQ(file.fileBufferSize(), 104u);
    EXPECT_EQ(std::vector<u8>(file.data(), file.data() + 84), record);
    EXPECT_EQ(std::vector<u8>(file.data() + 84, file.data() + 100), std::vector<u8>(16, 0));
    EXPECT_EQ(file.data()[100], 0xAA);
    EXPECT_EQ(file.data()[101], 0xBB);

    // Inside the data: overwrite only.
    ASSERT_EQ(file.writeAt(0, tail, 2), kSaveDone);
    EXPECT_EQ(file.size(), 102u);
    EXPECT_EQ(file.data()[0], 0xAA);

    EXPECT_EQ(file.writeAt(0xFFFFFFFEu, tail, 2), kSaveNoData); // would wrap a 32-bit size
    EXPECT_EQ(file.size(), 102u);

    EXPECT_EQ(file.clear(), kSaveDone);
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(file.data(), nullptr);
}

TEST_F(SaveStoreTest, SaveThenLoadThroughTheWorker) {
    const std::vector<u8> record = sampleRecord(84, 3);
    {
        SaveFile file;
        ASSERT_EQ(file.append(record.data(), 84), kSaveDone);
        ASSERT_EQ(file.save(kSub, kExt, 20, true), kSaveDone);
        ASSERT_TRUE(waitIdle(file));
        EXPECT_EQ(file.lastResult(), kSaveDone);
        EXPECT_NE(file.readablePath().find("Log"), std::string::npos);
        EXPECT_NE(file.storedPath(), file.readablePath());
    }
    SaveFile loaded;
    ASSERT_EQ(loaded.requestLoad(kSub, kExt, nullptr, nullptr, false), kSaveDone);
    ASSERT_TRUE(waitIdle(loaded));
    EXPECT_EQ(loaded.lastResult(), kSaveDone);
    ASSERT_EQ(loaded.size(), 84u);
    EXPECT_EQ(std::vector<u8>(loaded.data(), loaded.data() + 84), record);

    // Check only: the check sees the file, the handle keeps its own data.
    SaveFile probe;
    const u8 mine = 9;
    ASSERT_EQ(probe.append(&mine, 1), kSaveDone);
    u32 seenSize = 0;
    auto check = [](const u8*, u32 size, const char*, void* user) -> s32 {
        *static_cast<u32*>(user) = size;
        return 1;
    };
    ASSERT_EQ(probe.requestLoad(kSub, kExt, check, &seenSize, true), kSaveDone);
    ASSERT_TRUE(waitIdle(probe));
    EXPECT_EQ(probe.lastResult(), kSaveDone);
    EXPECT_EQ(seenSize, 84u);
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe.data()[0], 9);

    SaveFile empty;
    ASSERT_EQ(empty.save(kSub, kExt, 20, false), kSaveDone);
    ASSERT_TRUE(waitIdle(empty));
    EXPECT_EQ(empty.lastResult(), kSaveNoData);
}

// The worker is held inside a load check until the test lets it go.
struct Gate {
    port::Event entered{true, false};
    port::Event release{true, false};
};

s32 holdWorker(const u8*, u32, const char*, void* user) {
    Gate* gate = static_cast<Gate*>(user);
    gate->entered.set();
    gate->release.wait();
    return 1;
}

TEST_F(SaveStoreTest, TheQueueHoldsSixtyFourRequests) {
    SaveFile seed;
    const u8 byte = 1;
    ASSERT_EQ(seed.append(&byte, 1), kSaveDone);
    ASSERT_EQ(seed.save(kSub, kExt, -1, false), kSaveDone);
    ASSERT_TRUE(waitIdle(seed));

    Gate gate;
    SaveFile held;
    ASSERT_EQ(held.requestLoad(kSub, kExt, holdWorker, &gate, false), kSaveDone);
    ASSERT_TRUE(gate.entered.wait(10000));
    // A busy handle refuses everything that would touch its buffers.
    EXPECT_EQ(held.requestLoad(kSub, kExt, nullptr, nullptr, false), kSaveBusy);
    EXPECT_EQ(held.save(kSub, kExt, -1, false), kSaveBusy);
    EXPECT_EQ(held.append(&byte, 1), kSaveBusy);
    EXPECT_EQ(held.clear(), kSaveBusy);
    EXPECT_EQ(held.busyState(), SaveFile::kLoading);

    std::vector<SaveFile> waiting(kSaveQueueCapacity);
    for (SaveFile& f : waiting)
        ASSERT_EQ(f.requestLoad("Nothing\\Here", kExt, nullptr, nullptr, false), kSaveDone);
    SaveFile extra;
    EXPECT_EQ(extra.requestLoad("Nothing\\Here", kExt, nullptr, nullptr, false), kSaveQueueFull);
    EXPECT_EQ(extra.busyState(), SaveFile::kIdle);
    ASSERT_EQ(extra.append(&byte, 1), kSaveDone);
    EXPECT_EQ(extra.save(kSub, kExt, -1, false), kSaveQueueFull);
    EXPECT_EQ(extra.busyState(), SaveFile::kIdle);

    gate.release.set();
    ASSERT_TRUE(waitIdle(held));
    EXPECT_EQ(held.lastResult(), kSaveDone);
    for (SaveFile& f : waiting) {
        ASSERT_TRUE(waitIdle(f));
        EXPECT_EQ(f.lastResult(), kSaveNotFound);
    }
    ASSERT_EQ(extra.requestLoad("Nothing\\Here", kExt, nullptr, nullptr, false), kSaveDone);
    ASSERT_TRUE(waitIdle(extra));
}

// A child process that initialises its own store at `root`.
void childInit(const std::string& root) {
    if (saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kDefaultSavePassPhrase, root.c_str()) !=
        kSaveDone)
        _exit(2);
}

TEST(SaveStoreProcesses, ARecordWrittenByOneProcessLoadsInAnother) {
    TempFolder folder;
    const std::vector<u8> record = sampleRecord(84, 11);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        childInit(folder.enginePath());
        SaveFile file;
        if (file.append(record.data(), 84) != kSaveDone || file.save(kSub, kExt, 20, true) != kSaveDone ||
            !waitIdle(file) || file.lastResult() != kSaveDone)
            _exit(3);
        saveStoreShutdown();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    StoreShutdown shutdown;
    ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kDefaultSavePassPhrase,
                              folder.enginePath().c_str()),
              kSaveDone);
    SaveFile loaded;
    ASSERT_EQ(loaded.requestLoad(kSub, kExt, nullptr, nullptr, false), kSaveDone);
    ASSERT_TRUE(waitIdle(loaded));
    EXPECT_EQ(loaded.lastResult(), kSaveDone);
    ASSERT_EQ(loaded.size(), 84u);
    EXPECT_EQ(std::vector<u8>(loaded.data(), loaded.data() + 84), record);
    EXPECT_EQ(saveStoreShutdown(), kSaveDone);
}

// 84-byte records whose bytes all carry one sequence number: a mix of two saves is visible.
s32 wholeRecord(const u8* data, u32 size, const char*, void*) {
    if (size != 84)
        return 0;
    for (u32 i = 1; i < size; ++i)
        if (data[i] != data[0])
            return 0;
    return 1;
}

// A child that saves 84-byte records in a loop, forked a round ahead so that its start-up (the
// fork under the sanitizers, the store and its worker) overlaps the round before. It touches no
// file until it is told its first sequence number, and says "ready" once that record is saved.
class SavingChild {
public:
    explicit SavingChild(const std::string& root) {
        int go[2], ready[2];
        if (pipe(go) != 0 || pipe(ready) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        mPid = fork();
        if (mPid == 0) {
            keepOnly(go[0], ready[1]);
            childInit(root);
            u32 first = 0;
            if (read(go[0], &first, sizeof first) != sizeof first)
                _exit(0); // the round never came
            SaveFile file;
            for (u32 n = first;; ++n) {
                std::vector<u8> record(84, static_cast<u8>(n));
                file.clear();
                file.append(record.data(), 84);
                file.save(kSub, kExt, 20, false);
                waitIdle(file);
                if (n == first) {
                    char done = 1;
                    if (write(ready[1], &done, 1) != 1)
                        _exit(4);
                }
            }
        }
        close(go[0]);
        close(ready[1]);
        mGo = go[1];
        mReady = ready[0];
        if (mPid < 0)
            ADD_FAILURE() << "cannot fork";
    }
    ~SavingChild() {
        kill();
        if (mGo >= 0)
            close(mGo);
        if (mReady >= 0)
            close(mReady);
    }
    SavingChild(const SavingChild&) = delete;
    SavingChild& operator=(const SavingChild&) = delete;

    // Lets it save from `first` on; true once its first record is saved.
    bool start(u32 first) {
        char done = 0;
        return mPid > 0 && write(mGo, &first, sizeof first) == sizeof first && read(mReady, &done, 1) == 1;
    }
    // Kills it and waits until it is gone; true when it had to be killed.
    bool kill() {
        if (mPid <= 0)
            return false;
        ::kill(mPid, SIGKILL);
        int status = 0;
        const bool reaped = waitpid(mPid, &status, 0) == mPid;
        mPid = -1;
        return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    // A child keeps only its own two pipe ends, so a sibling waiting ahead sees its "go" pipe end
    // when the parent goes without telling it.
    static void keepOnly(int a, int b) {
        const int low = a < b ? a : b;
        const int high = a < b ? b : a;
        close_range(3, static_cast<unsigned>(low) - 1, 0);
        close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
        close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
    }

    pid_t mPid = -1;
    int mGo = -1;
    int mReady = -1;
};

TEST(SaveStoreProcesses, SurvivesBeingKilledInTheMiddleOfSaving) {
    TempFolder folder;
    std::mt19937 random(20140321);
    std::uniform_int_distribution<u32> delayUs(0, 6000);
    auto cipher = SaveCipher::create(kDefaultSavePassPhrase);
    SaveVolume volume{folder.enginePath() + "\\", makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier),
                      cipher.get()};
    constexpr int kRounds = 200;
    // Two children wait ahead, so each has a whole round to start up before its own begins.
    constexpr int kAhead = 2;
    u32 first = 0;
    std::deque<std::unique_ptr<SavingChild>> waiting;
    for (int i = 0; i < kAhead; ++i)
        waiting.push_back(std::make_unique<SavingChild>(folder.enginePath()));
    for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<SavingChild> child = std::move(waiting.front());
        waiting.pop_front();
        ASSERT_TRUE(child->start(first)) << round;
        usleep(delayUs(random));
        ASSERT_TRUE(child->kill()) << round;
        // Forked after the kill, so no fork shifts the moment of a kill.
        if (round + kAhead < kRounds)
            waiting.push_back(std::make_unique<SavingChild>(folder.enginePath()));

        std::vector<u8> record;
        std::string readable;
        std::string stored;
        SaveStatus result =
            loadNewestValid(volume, {kSub, kExt, wholeRecord, nullptr}, record, readable, stored);
        ASSERT_TRUE(result == kSaveDone || result == kSaveRecovered) << round << " " << result;
        ASSERT_EQ(record.size(), 84u);
        first = record[0] + 1u;
    }
}

} // namespace

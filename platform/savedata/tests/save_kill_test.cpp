// Saves cut off by a kill at random moments: a child process saves record after record until the
// parent kills it, then the parent loads. Every load must give the last whole record, never a
// damaged or an empty file under a save's name.

#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_files.h"
#include "platform/savedata/save_store.h"

#include "platform/savedata/tests/save_test_names.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Kills in one run; SAVE_KILL_ROUNDS asks for more (the long run takes 200).
int killRounds() {
    const char* rounds = std::getenv("SAVE_KILL_ROUNDS");
    const int n = rounds ? std::atoi(rounds) : 0;
    return n > 0 ? n : 30;
}

// Record `n`: large enough that the kill often lands inside its write.
std::vector<u8> recordOf(u32 n) {
    std::vector<u8> record(6000);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<u8>(n * 31 + i);
    record[0] = static_cast<u8>(n);
    record[1] = static_cast<u8>(n >> 8);
    record[2] = static_cast<u8>(n >> 16);
    return record;
}

class SaveKill : public ::testing::Test {
protected:
    void SetUp() override {
        mCipher = SaveCipher::create(kDefaultSavePassPhrase);
        mVolume.root = mFolder.enginePath() + "\\";
        mVolume.dataDirectory = makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier);
        mVolume.cipher = mCipher.get();
        mVolume.now = [](void* user) { return *static_cast<s64*>(user); };
        mVolume.nowUser = &mNow;
        std::tm t{};
        t.tm_year = 2014 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 21;
        t.tm_isdst = -1;
        mBase = static_cast<s64>(std::mktime(&t));
    }

    // Saves records first, first + 1, ... as the test mode does (kept 20, committed), each named a
    // second after the last, writing each number to `report` before its save starts. Never returns.
    [[noreturn]] void saveForever(u32 first, int report) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (u32 n = first;; ++n) {
            if (write(report, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
                _exit(3);
            mNow = mBase + n;
            std::vector<u8> bytes;
            const std::vector<u8> record = recordOf(n);
            SaveLogFile::encode(mCipher.get(), record.data(), static_cast<u32>(record.size()), bytes);
            SaveWriteRequest request{kSub, kExt, 20, false, true};
            std::string readable;
            std::string stored;
            if (writeSaveFile(mVolume, request, bytes.data(), static_cast<u32>(bytes.size()),
                              static_cast<u32>(record.size()), readable, stored) != kSaveDone)
                _exit(4);
        }
    }

    // Every file under a save's name is a whole record: none empty, none that fails its checksum.
    void expectEveryFileWhole(int round) {
        SaveListing listing;
        ASSERT_EQ(listSaveFiles(mVolume, kSub, kExt, listing), kSaveDone);
        for (const SaveListEntry& entry : listing.entries) {
            std::string path = entry.storedPath;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            std::error_code error;
            EXPECT_GT(std::filesystem::file_size(path, error), 0u) << round << " " << entry.readableName;
            std::string content = mFolder.read(path.substr(mFolder.path().size() + 1));
            std::vector<u8> bytes(content.begin(), content.end());
            EXPECT_TRUE(SaveLogFile::decode(*mCipher, bytes)) << round << " " << entry.readableName;
        }
    }

    TempFolder mFolder;
    std::unique_ptr<SaveCipher> mCipher;
    SaveVolume mVolume;
    s64 mBase = 0;
    s64 mNow = 0;
};

TEST_F(SaveKill, AKillAtAnyMomentOfASaveLeavesTheOldRecordOrTheNew) {
    std::mt19937 random(12345);
    u32 loaded = 0; // the record the last load gave; 0: none saved yet
    for (int round = 0; round < killRounds(); ++round) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            saveForever(loaded + 1, report[1]);
        }
        close(report[1]);

        // Wait for the child to start one of its first few saves, then let it run a little
        // more: the kill lands anywhere from before the write to the middle of the rotation.
        const u32 saves = 1 + random() % 3;
        u32 started = 0;
        for (u32 seen = 0; seen < saves;) {
            pollfd ready{report[0], POLLIN, 0};
            ASSERT_GT(poll(&ready, 1, 10000), 0) << round;
            ASSERT_EQ(read(report[0], &started, sizeof started), static_cast<ssize_t>(sizeof started))
                << round;
            ++seen;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 3000);
        while (std::chrono::steady_clock::now() < until) {
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << round << ": the child ended by itself, status " << status;
        // The last save it started, whatever it sent before the kill.
        for (u32 n = 0; read(report[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);)
            started = n;
        close(report[0]);

        // The save under way was either done or not begun on any final name.
        expectEveryFileWhole(round);
        mNow = mBase + started + 1;
        std::vector<u8> record;
        std::string readable;
        std::string stored;
        const SaveStatus result =
            loadNewestValid(mVolume, SaveLoadRequest{kSub, kExt, nullptr, nullptr}, record, readable, stored);
        if (started == 1 && result == kSaveNotFound)
            continue; // killed before the very first save was in place: nothing was there before
        ASSERT_EQ(result, kSaveDone) << round;
        ASSERT_GE(record.size(), 3u) << round;
        const u32 n = record[0] | (record[1] << 8) | (record[2] << 16);
        ASSERT_TRUE(n == started || n + 1 == started) << round << ": loaded " << n << ", started " << started;
        EXPECT_EQ(record, recordOf(n)) << round;
        loaded = n;
    }
    EXPECT_GT(loaded, 0u);
}

} // namespace

/*
 * Checks how saves are written, listed, rotated and loaded by calling writeSaveFile, listSaveFiles
 * and loadNewestValid directly on a temporary folder, with no store or worker thread. The
 * SaveFiles fixture supplies a volume whose clock is mNow, so a test decides the date in each name
 * by moving that value. FaultyFiles, set as the volume's `files`, makes chosen system calls fail;
 * with null there the real calls are used. Expected names and bytes are built with the same cipher
 * as the volume's, then compared with what is on disk.
 */
#include "platform/savedata/save_checksum.h"
#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_file_system.h"
#include "platform/savedata/save_files.h"
#include "platform/savedata/save_store.h"

#include "platform/savedata/tests/save_test_names.h"
#include "port/sys/filesystem.h"
#include "port/sys/tests/file_spy.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <vector>

namespace {

// A local moment as seconds since 1970.
s64 localSeconds(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0, so 2014 and 3 become 114 and 2.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 has mktime work out daylight saving, so the clock time asked for is the one in the file
    // name, whatever the time zone.
    t.tm_isdst = -1;
    return static_cast<s64>(std::mktime(&t));
}

// A file whose reads and writes stop half-way with an error, as on a failing or full disk.
class HalfwayFailingFile : public ForwardingFile {
public:
    HalfwayFailingFile(std::unique_ptr<port::File> inner, u32 error)
        : ForwardingFile(std::move(inner)), mError(error) {}
    bool read(void* buffer, u32 size, u32* got) override {
        // Half the bytes are still asked of the real file: a 5-byte transfer becomes one of 2, so
        // the caller meets a part-done job and not an untouched one.
        mInner->read(buffer, size / 2, got);
        // Set after the inner call, which may change the last error itself.
        port::setLastError(mError);
        return false;
    }
    bool write(const void* buffer, u32 size, u32* written) override {
        mInner->write(buffer, size / 2, written);
        port::setLastError(mError);
        return false;
    }

private:
    u32 mError;
};

// The system's file calls, except that each fault makes one call fail with its error on every
// path that holds its text.
class FaultyFiles : public SaveFileSystem {
public:
    enum class Call { Read, Write, Commit, CreateNewFile, CreateDirectory, FindFirstFile, Move };
    struct Fault {
        Call call;
        std::string pathPart;
        u32 error;
    };
    std::vector<Fault> faults;
    mutable u32 hits = 0; // calls that failed

    std::unique_ptr<port::File> openFile(const char* path,
                                         const port::FileOpenOptions& options) const override {
        // The real open comes first: a fault on reading or writing lets the open succeed and
        // strikes in the transfer.
        std::unique_ptr<port::File> file = SaveFileSystem::openFile(path, options);
        const Call call = options.access == port::FileAccess::Read ? Call::Read : Call::Write;
        if (const Fault* fault = find(call, path); fault && file)
            return std::make_unique<HalfwayFailingFile>(std::move(file), fault->error);
        return file;
    }
    std::unique_ptr<port::DirectorySearch> findFirstFile(const char* pattern,
                                                         port::DirectoryEntry* first) const override {
        return failed(Call::FindFirstFile, pattern) ? nullptr : SaveFileSystem::findFirstFile(pattern, first);
    }
    bool createDirectory(const char* path) const override {
        return !failed(Call::CreateDirectory, path) && SaveFileSystem::createDirectory(path);
    }
    bool createNewFile(const char* path) const override {
        return !failed(Call::CreateNewFile, path) && SaveFileSystem::createNewFile(path);
    }
    bool commitFileToDisk(const char* path) const override {
        return !failed(Call::Commit, path) && SaveFileSystem::commitFileToDisk(path);
    }
    bool moveFile(const char* from, const char* to) const override {
        // Matched against the target, so a fault is aimed at the name the file would get.
        return !failed(Call::Move, to) && SaveFileSystem::moveFile(from, to);
    }

private:
    // The first fault that fits wins, and a match counts as a hit even when openFile then has no
    // file to wrap.
    const Fault* find(Call call, const char* path) const {
        for (const Fault& fault : faults) {
            if (fault.call == call && std::string(path).find(fault.pathPart) != std::string::npos) {
                ++hits;
                return &fault;
            }
        }
        return nullptr;
    }
    // Leaves the error behind as a failing system call does, since the results under test depend
    // on it.
    bool failed(Call call, const char* path) const {
        const Fault* fault = find(call, path);
        if (fault)
            port::setLastError(fault->error);
        return fault != nullptr;
    }
};

// A volume in a temporary folder with a clock that stands still until a test moves mNow. The
// volume points to mCipher and mNow, so a copy of it shares both.
class SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        mCipher = SaveCipher::create(kDefaultSavePassPhrase);
        mVolume.root = mFolder.enginePath() + "\\";
        mVolume.dataDirectory = makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier);
        mVolume.cipher = mCipher.get();
        // Read through the pointer at each call, so assigning mNow is enough to date the next
        // save.
        mVolume.now = [](void* user) { return *static_cast<s64*>(user); };
        mVolume.nowUser = &mNow;
        mNow = localSeconds(2014, 3, 21, 9, 30, 5);
    }

    // The enciphered bytes of a record with its checksum.
    std::vector<u8> fileBytes(const std::vector<u8>& record) {
        std::vector<u8> bytes = record;
        // The checksum is taken over the plain record, stored low byte first (0x1234 gives 34 12)
        // and enciphered together with it; {7, 8, 9} makes 5 bytes.
        u16 sum = saveChecksum(record.data(), static_cast<u32>(record.size()));
        bytes.push_back(static_cast<u8>(sum & 0xFF));
        bytes.push_back(static_cast<u8>(sum >> 8));
        mCipher->apply(bytes.data(), bytes.size());
        return bytes;
    }

    SaveStatus save(const std::vector<u8>& record, s32 keep = -1, std::string* stored = nullptr,
                    bool commit = false) {
        SaveWriteRequest request{kSub, kExt, keep, false, commit};
        std::vector<u8> bytes = fileBytes(record);
        std::string readable;
        std::string path;
        // Passes both lengths, bytes to write and record size, as runSaveRequest does; for {1}
        // they are 3 and 1.
        SaveStatus status = writeSaveFile(mVolume, request, bytes.data(), static_cast<u32>(bytes.size()),
                                          static_cast<u32>(record.size()), readable, path);
        if (stored)
            *stored = path;
        return status;
    }

    SaveStatus load(std::vector<u8>& record, SaveCheck check = nullptr, void* user = nullptr) {
        SaveLoadRequest request{kSub, kExt, check, user};
        std::string readable;
        std::string stored;
        return loadNewestValid(mVolume, request, record, readable, stored);
    }

    std::vector<std::string> names() {
        SaveListing listing;
        // Listed oldest first, which the tests that look at front() rely on.
        EXPECT_EQ(listSaveFiles(mVolume, kSub, kExt, listing), kSaveDone);
        std::vector<std::string> out;
        for (const auto& e : listing.entries)
            out.push_back(e.readableName);
        return out;
    }

    // Turns an engine path into one std::filesystem can use on Linux. The length stays the same,
    // so tests can cut a prefix by its size.
    static std::string linux(const std::string& enginePath) {
        std::string p = enginePath;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return p;
    }

    TempFolder mFolder;
    std::unique_ptr<SaveCipher> mCipher;
    SaveVolume mVolume;
    s64 mNow = 0;
};

TEST_F(SaveFiles, SavesInOneSecondTakeTheNextNumbersAndLoadTheLast) {
    // The clock stands still, so the file numbers 000 and 001 are all that tell these two names
    // apart.
    ASSERT_EQ(save({1}), kSaveDone);
    ASSERT_EQ(save({2}), kSaveDone);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Log20140321_093005_000.tmlog", "Log20140321_093005_001.tmlog"}));

    // The file on disk is the enciphered record and checksum, named by its enciphered name, in
    // directory number 000 of the data directory.
    std::string expectedFolder = mFolder.path(mVolume.dataDirectory + "/SystemSetting/");
    std::string stored;
    mNow += 1;
    ASSERT_EQ(save({7, 8, 9}, -1, &stored), kSaveDone);
    // lexically_normal evens out doubled separators before the compare.
    EXPECT_EQ(std::filesystem::path(linux(stored)).lexically_normal().parent_path().string() + "/",
              expectedFolder);
    EXPECT_EQ(std::filesystem::path(linux(stored)).filename().string(),
              storedFileName(*mCipher, "Log20140321_093006_000.tmlog"));
    std::vector<u8> bytes = fileBytes({7, 8, 9});
    // Cutting the folder path and one separator leaves the relative name that read() takes.
    EXPECT_EQ(mFolder.read(linux(stored).substr(mFolder.path().size() + 1)),
              std::string(bytes.begin(), bytes.end()));

    std::vector<u8> record;
    EXPECT_EQ(load(record), kSaveDone);
    EXPECT_EQ(record, (std::vector<u8>{7, 8, 9}));
}

TEST_F(SaveFiles, ANewerDamagedFileGivesTheOlderRecordAndGoes) {
    ASSERT_EQ(save({1, 2, 3}), kSaveDone);
    mNow += 60;
    std::string damaged;
    ASSERT_EQ(save({4, 5, 6}, -1, &damaged), kSaveDone);
    std::string path = linux(damaged);
    std::string content = mFolder.read(path.substr(mFolder.path().size() + 1));
    // One flipped bit is enough: the checksum no longer fits the deciphered bytes.
    content[1] ^= 0x01;
    mFolder.write(path.substr(mFolder.path().size() + 1), content);

    std::vector<u8> record;
    // Recovered rather than done tells the caller that a newer state was lost.
    EXPECT_EQ(load(record), kSaveRecovered);
    EXPECT_EQ(record, (std::vector<u8>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(SaveFiles, EmptyAndOneByteFilesCountAsDamage) {
    // The checksum alone takes two bytes, so a file of 0 or 1 byte cannot hold a record.
    for (const std::string& newest : {std::string(), std::string("x")}) {
        ASSERT_EQ(save({9, 9}), kSaveDone);
        mNow += 60;
        std::string stored;
        ASSERT_EQ(save({1}, -1, &stored), kSaveDone);
        mFolder.write(linux(stored).substr(mFolder.path().size() + 1), newest);
        std::vector<u8> record;
        EXPECT_EQ(load(record), kSaveRecovered) << newest.size();
        EXPECT_EQ(record, (std::vector<u8>{9, 9}));
        EXPECT_FALSE(std::filesystem::exists(linux(stored)));
        mNow += 60;
    }
}

TEST_F(SaveFiles, TheCheckRefusesFilesAndTheLoadGoesOn) {
    ASSERT_EQ(save({1, 1, 1, 1}), kSaveDone);
    mNow += 1;
    ASSERT_EQ(save({2, 2}), kSaveDone);
    // Notes each name it is shown, which proves that files are tried newest first, and accepts
    // only records of 4 bytes.
    auto fourBytes = [](const u8*, u32 size, const char* name, void* user) -> s32 {
        *static_cast<std::string*>(user) += std::string(name) + ";";
        // `size` is the record without its checksum: the file of {2, 2} has 4 bytes on disk but is
        // refused as 2.
        return size == 4;
    };
    std::string seen;
    std::vector<u8> record;
    EXPECT_EQ(load(record, fourBytes, &seen), kSaveRecovered);
    EXPECT_EQ(record, (std::vector<u8>{1, 1, 1, 1}));
    EXPECT_EQ(seen, "Log20140321_093006_000.tmlog;Log20140321_093005_000.tmlog;");

    // Now the only file is refused too: all damaged, and deleted.
    auto refuse = [](const u8*, u32, const char*, void*) -> s32 { return 0; };
    // The load above has already deleted the refused {2, 2}, so {1, 1, 1, 1} is the one file left.
    EXPECT_EQ(load(record, refuse), kSaveAllDamaged);
    EXPECT_TRUE(names().empty());
}

TEST_F(SaveFiles, LoadResultsWithoutFiles) {
    std::vector<u8> record;
    EXPECT_EQ(load(record), kSaveNotFound);
    SaveLoadRequest bad{"\\Log", kExt, nullptr, nullptr};
    std::string a;
    std::string b;
    EXPECT_EQ(loadNewestValid(mVolume, bad, record, a, b), kSaveBadPath);
    // Foreign files beside the store's own are not taken for save files.
    ASSERT_EQ(save({1}), kSaveDone);
    std::string folder = mVolume.dataDirectory + "/SystemSetting/";
    // The first name is not hex; the second deciphers well but ends in another extension.
    mFolder.write(folder + "notes.txt", "x");
    mFolder.write(folder + storedFileName(*mCipher, "Log20140321_093005_001.other"), "x");
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(SaveFiles, AReadErrorSkipsTheFileAndKeepsIt) {
    ASSERT_EQ(save({1, 2, 3}), kSaveDone);
    mNow += 60;
    std::string newest;
    ASSERT_EQ(save({4, 5, 6}, -1, &newest), kSaveDone);
    FaultyFiles files;
    mVolume.files = &files;

    std::vector<u8> record;
    // The full stored path picks out one file; the data directory's name, used further down, hits
    // both.
    files.faults = {{FaultyFiles::Call::Read, newest, port::kErrorIoDevice}};
    EXPECT_EQ(load(record), kSaveRecovered);
    EXPECT_EQ(record, (std::vector<u8>{1, 2, 3}));
    // A read error proves no damage, so the file must stay, unlike one with a bad checksum.
    EXPECT_TRUE(std::filesystem::exists(linux(newest)));

    // Nothing readable at all: every file stays for a later try.
    files.faults = {{FaultyFiles::Call::Read, mVolume.dataDirectory, port::kErrorIoDevice}};
    EXPECT_EQ(load(record), kSaveNoneReadable);
    EXPECT_EQ(names().size(), 2u);

    files.faults.clear();
    EXPECT_EQ(load(record), kSaveDone);
    EXPECT_EQ(record, (std::vector<u8>{4, 5, 6}));

    // Too large to read as one record (a sparse file): passed over, never judged.
    std::filesystem::resize_file(linux(newest), (u64{1} << 32) + 2);
    // Less its checksum the file would hold 4294967296 bytes, one more than a u32 can count; cut
    // to 32 bits, the file size would look like 2.
    EXPECT_EQ(load(record), kSaveRecovered);
    EXPECT_EQ(record, (std::vector<u8>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(linux(newest)));
}

TEST_F(SaveFiles, AFailedWriteReportsItsCauseAndLeavesNoFile) {
    const struct {
        FaultyFiles::Call call;
        u32 error;
        SaveStatus result;
    } cases[] = {
        {FaultyFiles::Call::Write, port::kErrorDiskFull, kSaveDiskFull},
        {FaultyFiles::Call::Write, port::kErrorIoDevice, kSaveCannotOpen},
        {FaultyFiles::Call::Commit, port::kErrorDiskFull, kSaveDiskFull},
        {FaultyFiles::Call::Move, port::kErrorDiskFull, kSaveDiskFull},
        {FaultyFiles::Call::CreateDirectory, port::kErrorDiskFull, kSaveDiskFull},
    };
    // Keeps the 32 hex digits and the underscore and swaps number 000 for 001, the folder a save
    // would try next.
    const std::string nextFolder = mVolume.dataDirectory.substr(0, 33) + "001";
    for (const auto& c : cases) {
        const int index = static_cast<int>(&c - cases);
        FaultyFiles files;
        // The text is the root itself, so the chosen call fails wherever below it the save makes
        // it.
        files.faults = {{c.call, mFolder.enginePath(), c.error}};
        mVolume.files = &files;
        // Commit is asked for so that the Commit fault can strike.
        EXPECT_EQ(save({1, 2}, 20, nullptr, true), c.result) << index;
        // A full disk stops the name search at once instead of trying every folder.
        EXPECT_EQ(files.hits, 1u) << index;
        // Back to the system's calls: `files` dies at the end of the pass, and the checks below
        // need a real listing.
        mVolume.files = nullptr;
        EXPECT_TRUE(names().empty()) << index;
        EXPECT_FALSE(mFolder.exists(nextFolder)) << index;
        // Looked for by name, since a listing of saves would not show it.
        EXPECT_FALSE(mFolder.exists(mVolume.dataDirectory + "/SystemSetting/saving.tmp")) << index;
    }
}

TEST_F(SaveFiles, ANameTakenUnseenIsPassedOverNeverReplaced) {
    // Something the listing does not count as a save (here a folder) holds the first name: the
    // save moves onto the next number in the same folder and the holder stays as it was.
    const std::string folder = mVolume.dataDirectory + "/SystemSetting/";
    const std::string taken = folder + storedFileName(*mCipher, "Log20140321_093005_000.tmlog");
    // The listing leaves a folder out, so number 000 looks free until the save tries to take the
    // name.
    mFolder.makeFolder(taken);
    std::string stored;
    ASSERT_EQ(save({3, 4}, -1, &stored), kSaveDone);
    EXPECT_EQ(std::filesystem::path(linux(stored)).filename().string(),
              storedFileName(*mCipher, "Log20140321_093005_001.tmlog"));
    EXPECT_EQ(std::filesystem::path(linux(stored)).lexically_normal().parent_path().string() + "/",
              mFolder.path(folder));
    EXPECT_TRUE(std::filesystem::is_directory(mFolder.path(taken)));
    EXPECT_FALSE(mFolder.exists(folder + "saving.tmp"));
    std::vector<u8> record;
    EXPECT_EQ(load(record), kSaveDone);
    EXPECT_EQ(record, (std::vector<u8>{3, 4}));
}

TEST_F(SaveFiles, AnUnreadableSaveFolderIsNeitherEmptyNorReplaced) {
    ASSERT_EQ(save({1}), kSaveDone);
    const std::string folder = mVolume.dataDirectory + "/";
    const std::string nextFolder = mVolume.dataDirectory.substr(0, 33) + "001";
    const struct {
        std::string pathPart; // the folder that cannot be listed
        u32 error;
    } cases[] = {
        {folder, port::kErrorAccessDenied},
        {folder, port::kErrorIoDevice},
        {"???", port::kErrorAccessDenied}, // the root, where the data directories are looked for
    };
    // The question marks belong to the search pattern for the data directories, so that case fails
    // the search of the root and not that of a save folder.
    for (const auto& c : cases) {
        FaultyFiles files;
        // As a folder without permissions: neither listed nor written.
        files.faults = {{FaultyFiles::Call::FindFirstFile, c.pathPart, c.error},
                        {FaultyFiles::Call::CreateNewFile, folder, c.error}};
        mVolume.files = &files;
        std::vector<u8> record;
        // Not kSaveNotFound: a caller has to be able to tell a first start from saves it cannot
        // reach.
        EXPECT_EQ(load(record), kSaveNoneReadable) << c.pathPart << " " << c.error;
        EXPECT_EQ(save({2}), kSaveCannotOpen) << c.pathPart << " " << c.error;
        mVolume.files = nullptr;
        // Going on to directory 001 would start a second set of saves beside the one that is
        // merely out of reach.
        EXPECT_FALSE(mFolder.exists(nextFolder));
        EXPECT_EQ(names().size(), 1u);
    }
}

TEST_F(SaveFiles, KeepCountDeletesTheOldestByName) {
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(save({static_cast<u8>(i)}), kSaveDone);
        // One second apart, so each save has its own time and the names sort by age.
        mNow += 1;
    }
    ASSERT_EQ(names().size(), 20u);
    const std::string oldest = names().front();
    // The 21st save, dated 093025, pushes out the single oldest, 093005, and 093006 then leads the
    // list.
    ASSERT_EQ(save({20}, 20), kSaveDone);
    std::vector<std::string> kept = names();
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(std::find(kept.begin(), kept.end(), oldest), kept.end());
    EXPECT_EQ(kept.front(), "Log20140321_093006_000.tmlog");
}

TEST_F(SaveFiles, SavesWithinOneSecondKeepTheNewest) {
    // More saves in one second than are kept: each new one must still outlive the older ones.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(save({static_cast<u8>(i)}, 20), kSaveDone);
    // If a number freed by the rotation were taken again, the new save would sort as the oldest
    // and no longer be the one that loads.
    EXPECT_EQ(names().size(), 20u);
    std::vector<u8> record;
    EXPECT_EQ(load(record), kSaveDone);
    EXPECT_EQ(record, (std::vector<u8>{24}));
}

TEST_F(SaveFiles, FutureFilesGoOnlyWhileAPresentGoodFileRemains) {
    // Written while the clock ran a day ahead.
    const s64 today = mNow;
    mNow = today + 86400;
    ASSERT_EQ(save({5, 5}), kSaveDone);
    mNow = today;

    // The clock was set back: the only settings are kept and still load.
    std::vector<u8> record;
    // Done, not recovered: a future date alone is no damage, and with no present file the future
    // one is used.
    EXPECT_EQ(load(record), kSaveDone);
    EXPECT_EQ(record, (std::vector<u8>{5, 5}));
    EXPECT_EQ(names().size(), 1u);

    // A present file loads first and the future one goes.
    ASSERT_EQ(save({6}), kSaveDone);
    // Same second as {6}, so this save takes number 001 and counts as the newer of the two.
    ASSERT_EQ(save({1}, -1), kSaveDone);
    mNow = today + 1;
    // Passing over the future file does not turn the result into kSaveRecovered either.
    EXPECT_EQ(load(record), kSaveDone);
    EXPECT_EQ(record, (std::vector<u8>{1}));
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Log20140321_093005_000.tmlog", "Log20140321_093005_001.tmlog"}));
}

TEST_F(SaveFiles, SaveRotationDropsFutureFiles) {
    const s64 today = mNow;
    mNow = today + 86400;
    ASSERT_EQ(save({5}), kSaveDone);
    mNow = today;
    // Two files are far below the 20 to keep: the future one goes because of its date, not the
    // count.
    ASSERT_EQ(save({6}, 20), kSaveDone);
    EXPECT_EQ(names(), (std::vector<std::string>{"Log20140321_093005_000.tmlog"}));
}

TEST_F(SaveFiles, WriteRefusals) {
    SaveWriteRequest request{kSub, kExt, -1, false, false};
    std::string a;
    std::string b;
    u8 byte = 0;
    EXPECT_EQ(writeSaveFile(mVolume, request, nullptr, 0, 0, a, b), kSaveNoData);
    // One case for each rule: empty, a leading separator, a drive.
    for (const char* sub : {"", "\\Log", "C:\\Log"}) {
        SaveWriteRequest bad{sub, kExt, -1, false, false};
        EXPECT_EQ(writeSaveFile(mVolume, bad, &byte, 1, 1, a, b), kSaveBadPath) << sub;
    }
    // A root that cannot hold folders leaves no name to take.
    mFolder.write("file", "x");
    // A file stands where a folder is needed, so no directory can be created below it, whatever
    // its number.
    SaveVolume blocked = mVolume;
    blocked.root = mFolder.enginePath("file") + "\\";
    EXPECT_EQ(writeSaveFile(blocked, request, &byte, 1, 1, a, b), kSaveBadPath);
}

TEST_F(SaveFiles, PlainSaveWritesTheBareDataUnderItsExpandedName) {
    mFolder.makeFolder("plain");
    // The sub-directory of a plain save is the whole path here, not one below the volume's data
    // directory; %Y%M%D becomes 20140321.
    SaveWriteRequest request{mFolder.enginePath("plain") + "\\dump%Y%M%D", "bin", 20, true, false};
    const u8 data[] = {1, 2, 3};
    std::string readable;
    std::string stored;
    ASSERT_EQ(writeSaveFile(mVolume, request, data, 3, 3, readable, stored), kSaveDone);
    // A plain name is not enciphered, so the path to show and the path on disk are one.
    EXPECT_EQ(readable, stored);
    // Three bytes and no checksum behind them.
    EXPECT_EQ(mFolder.read("plain/dump20140321.bin"), std::string("\1\2\3", 3));
}

} // namespace

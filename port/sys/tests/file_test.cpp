/*
 * Opens real files through port::openFile and checks creation rules, sharing, access, seeking,
 * resizing, background reads and the two hooks. A failure shows as a null file or false, with the
 * reason in port::lastError, which has to be read before another port call changes it. A
 * background read fills the caller's buffer on a worker, but its completion runs on the thread
 * that issued it, and only while that thread is in an alertable wait. Installed hooks act on later
 * calls until installFileHooks(nullptr), so the tests that install them also take them out.
 */
#include "port/sys/file.h"
#include "port/sys/sync.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using port::FileAccess;
using port::FileCreation;
using port::FileOpenOptions;
using port::FileSharing;

// The fields are access, sharing, creation rule and the background flag. That flag is what
// readAsync needs: kRead and kBackground differ in nothing else.
const FileOpenOptions kRead{FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting, false};
// CreateAlways empties an existing file, where the OpenAlways sets below keep its content; both
// create a missing one.
const FileOpenOptions kWriteReplace{FileAccess::Write, FileSharing::None, FileCreation::CreateAlways, false};
const FileOpenOptions kWriteKeep{FileAccess::Write, FileSharing::None, FileCreation::OpenAlways, false};
const FileOpenOptions kReadWriteKeep{FileAccess::ReadWrite, FileSharing::None, FileCreation::OpenAlways,
                                     false};
const FileOpenOptions kBackground{FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting, true};

// Makes a single read from the current position, so it returns at most 4096 bytes and suits only
// small test files.
std::string readAll(port::File& file) {
    std::string bytes(4096, '\0');
    u32 got = 0;
    EXPECT_TRUE(file.read(bytes.data(), static_cast<u32>(bytes.size()), &got));
    bytes.resize(got);
    return bytes;
}

std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts later blocks so that a read
    // from a wrong offset shows. Byte 0 is 0, but byte 4096 is (28672 + 16) & 0xFF = 16.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

// Each case starts in a fresh folder, so no file is left over from the case before. Opening over
// an existing file reports 0 as well, not a code saying that it was there.
TEST(PortFile, CreationRules) {
    struct Case {
        const char* name;
        FileOpenOptions options;
        bool existsBefore;
        bool opens;
        u32 error;
        const char* contentAfter; // null: no file afterwards
    };
    const Case cases[] = {
        {"read existing", kRead, true, true, 0, "old"},
        {"read missing", kRead, false, false, port::kErrorFileNotFound, nullptr},
        {"replace existing", kWriteReplace, true, true, 0, ""},
        {"replace missing", kWriteReplace, false, true, 0, ""},
        {"keep existing", kWriteKeep, true, true, 0, "old"},
        {"keep missing", kWriteKeep, false, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.existsBefore)
            folder.write("f.bin", "old");
        // A value no case expects: a successful open has to set the last error to 0, not just
        // leave it alone.
        port::setLastError(12345);
        auto file = port::openFile(folder.enginePath("f.bin").c_str(), c.options);
        EXPECT_EQ(file != nullptr, c.opens);
        EXPECT_EQ(port::lastError(), c.error);
        // Closes the file first, so the checks below see what the open left on disk.
        file.reset();
        if (c.contentAfter) {
            EXPECT_EQ(folder.read("f.bin"), c.contentAfter);
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder.path("f.bin")));
        }
    }
}

// A missing folder gives "path not found" for reading and for creating alike, so a creating open
// does not make the folders above the file. A folder opened as a file is refused with "access
// denied".
TEST(PortFile, OpenErrorsUseTheSystemNumbering) {
    TempFolder folder;
    folder.makeFolder("dir");
    EXPECT_EQ(port::openFile(folder.enginePath("nodir\\f.bin").c_str(), kRead), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
    EXPECT_EQ(port::openFile(folder.enginePath("nodir\\f.bin").c_str(), kWriteReplace), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
    EXPECT_EQ(port::openFile(folder.enginePath("dir").c_str(), kRead), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorAccessDenied);
    EXPECT_EQ(port::openFile("", kRead), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
}

// Both opens have to permit each other. Readers share with readers only, so a writer is refused
// beside them, and the writers here share with nobody, whichever side comes first.
TEST(PortFile, SharingRefusesWritersBesideOtherOpens) {
    struct Case {
        const char* name;
        FileOpenOptions first;
        FileOpenOptions second;
        bool secondOpens;
    };
    const Case cases[] = {
        {"two readers", kRead, kRead, true},
        {"reader then writer", kRead, kWriteKeep, false},
        {"writer then reader", kWriteKeep, kRead, false},
        {"writer then writer", kReadWriteKeep, kWriteReplace, false},
        {"background reader then reader", kBackground, kRead, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("f.bin", "keep me");
        const std::string path = folder.enginePath("f.bin");
        auto first = port::openFile(path.c_str(), c.first);
        ASSERT_NE(first, nullptr);
        auto second = port::openFile(path.c_str(), c.second);
        // Saved at once, before a later port call can overwrite it.
        const u32 error = port::lastError();
        EXPECT_EQ(second != nullptr, c.secondOpens);
        if (!c.secondOpens) {
            EXPECT_EQ(error, port::kErrorSharingViolation);
        }
        second.reset();
        first.reset();
        // A refused replacing open empties nothing, and the file is free again afterwards.
        EXPECT_EQ(folder.read("f.bin"), "keep me");
        // A writer that shares with nobody can open only if neither the closed files nor the
        // refused open left a claim behind. The temporary closes at the end of the statement.
        EXPECT_NE(port::openFile(path.c_str(), kWriteKeep), nullptr);
    }
}

// One file goes through every step, so each position follows from the step before: 10 after the
// write, 6 after seeking 4 back from the end, and 10 again after the read.
TEST(PortFile, ReadWriteSeekAndEndOfFile) {
    TempFolder folder;
    auto file = port::openFile(folder.enginePath("f.bin").c_str(), kReadWriteKeep);
    ASSERT_NE(file, nullptr);
    u32 done = 0;
    ASSERT_TRUE(file->write("0123456789", 10, &done));
    EXPECT_EQ(done, 10u);

    u64 position = 0;
    ASSERT_TRUE(file->seek(-4, port::SeekOrigin::End, &position));
    EXPECT_EQ(position, 6u);
    char tail[8] = {};
    // Asks for 8 bytes where 4 are left: a short read at the end succeeds and reports the smaller
    // count.
    ASSERT_TRUE(file->read(tail, sizeof tail, &done));
    EXPECT_EQ(std::string(tail, done), "6789");

    // From position 10 this would land on -1, which is refused.
    EXPECT_FALSE(file->seek(-11, port::SeekOrigin::Current, &position));
    EXPECT_EQ(port::lastError(), port::kErrorNegativeSeek);
    ASSERT_TRUE(file->seek(0, port::SeekOrigin::Current, &position));
    EXPECT_EQ(position, 10u); // the failed seek did not move

    ASSERT_TRUE(file->seek(3, port::SeekOrigin::Begin, &position));
    // The end moves to the current position: at 3 it cuts the file to "012". The second call, at
    // 6, lies past the end and grows the file with zero bytes.
    ASSERT_TRUE(file->setEndOfFile());
    u64 size = 0;
    ASSERT_TRUE(file->getSize(&size));
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(file->seek(6, port::SeekOrigin::Begin, &position));
    ASSERT_TRUE(file->setEndOfFile());
    file.reset();
    // The explicit length keeps the zero bytes, at which a plain C string would stop.
    EXPECT_EQ(folder.read("f.bin"), std::string("012\0\0\0", 6));
}

TEST(PortFile, ReadAndWriteRespectTheAccess) {
    TempFolder folder;
    folder.write("f.bin", "abc");
    // Starts at 7 so that the refused write has to set the count to 0 itself.
    u32 done = 7;
    char byte = 0;
    auto reader = port::openFile(folder.enginePath("f.bin").c_str(), kRead);
    EXPECT_FALSE(reader->write("x", 1, &done));
    EXPECT_EQ(port::lastError(), port::kErrorAccessDenied);
    EXPECT_EQ(done, 0u);
    // The reader must be closed first, or the writer's open would fail on sharing, not reach the
    // access check.
    reader.reset();
    auto writer = port::openFile(folder.enginePath("f.bin").c_str(), kWriteKeep);
    EXPECT_FALSE(writer->read(&byte, 1, &done));
    EXPECT_EQ(port::lastError(), port::kErrorAccessDenied);
}

TEST(PortFile, ReadOpenFindsNamesWithoutRegardToCase) {
    TempFolder folder;
    folder.write("Data/Sub/File.BIN", "found");
    auto file = port::openFile(folder.enginePath("DATA\\sub\\file.bin").c_str(), kRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(*file), "found");

    // With the folders found in another case, a missing last name is "file not found"; a missing
    // folder on the way is "path not found".
    EXPECT_EQ(port::openFile(folder.enginePath("data\\sub\\other.bin").c_str(), kRead), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
    EXPECT_EQ(port::openFile(folder.enginePath("data\\nosub\\file.bin").c_str(), kRead), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);

    // Writing opens take the exact name: a differently cased folder is not the same folder.
    EXPECT_EQ(port::openFile(folder.enginePath("data\\sub\\new.bin").c_str(), kWriteReplace), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
}

namespace {

// Receives one read's result through the user pointer, so it has to outlive that read. The fields
// need no lock, because record runs on the issuing thread, which also checks them. error starts at
// 99 to tell "never called" from success.
struct Completion {
    int calls = 0;
    u32 error = 99;
    u32 bytes = 0;
    std::thread::id thread;
    static void record(void* user, u32 error, u32 bytes) {
        auto* self = static_cast<Completion*>(user);
        ++self->calls;
        self->error = error;
        self->bytes = bytes;
        self->thread = std::this_thread::get_id();
    }
};

} // namespace

TEST(PortFile, BackgroundReadCompletesOnTheIssuingThreadWhenItWaits) {
    TempFolder folder;
    const std::string bytes = patternBytes(10000);
    folder.write("f.bin", bytes);
    auto file = port::openFile(folder.enginePath("f.bin").c_str(), kBackground);
    ASSERT_NE(file, nullptr);

    std::vector<char> buffer(6000, 'x');
    Completion done;
    // 6000 bytes are asked for from offset 4096 of a 10000-byte file, so only 5904 can arrive.
    ASSERT_TRUE(file->readAsync(4096, buffer.data(), 6000, &Completion::record, &done));
    // Another thread's alertable wait does not deliver it.
    std::thread other([] { EXPECT_FALSE(port::sleepAlertable(20)); });
    other.join();
    // Even if the read has finished by now, its completion waits for this thread's own alertable
    // wait.
    EXPECT_EQ(done.calls, 0);

    // True means that a completion ran during the wait; without one, this wait would not end.
    EXPECT_TRUE(port::sleepAlertable(port::kWaitInfinite));
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.thread, std::this_thread::get_id());
    EXPECT_EQ(done.error, port::kErrorSuccess);
    EXPECT_EQ(done.bytes, 10000u - 4096u); // short at the end of the file
    EXPECT_EQ(std::string(buffer.data(), done.bytes), bytes.substr(4096));
    EXPECT_FALSE(port::sleepAlertable(0)); // delivered once
}

// The file was opened without the background flag, so the request itself is refused and nothing is
// queued. The 10 ms wait gives a wrongly queued completion time to appear.
TEST(PortFile, RefusedBackgroundReadsNeverComplete) {
    TempFolder folder;
    folder.write("f.bin", "abc");
    auto file = port::openFile(folder.enginePath("f.bin").c_str(), kRead);
    char buffer[3];
    Completion done;
    EXPECT_FALSE(file->readAsync(0, buffer, 3, &Completion::record, &done));
    EXPECT_EQ(port::lastError(), port::kErrorInvalidParameter);
    EXPECT_FALSE(port::sleepAlertable(10));
    EXPECT_EQ(done.calls, 0);
}

TEST(PortFile, ClosingDropsTheCompletionOfAReadInFlight) {
    TempFolder folder;
    folder.write("f.bin", patternBytes(1 << 16));
    std::vector<char> buffer(1 << 16);
    Completion done;
    // Declared after the buffer and the completion record, so it is destroyed before them even if
    // an assertion leaves early, and the worker is done with the buffer by then.
    auto file = port::openFile(folder.enginePath("f.bin").c_str(), kBackground);
    ASSERT_TRUE(
        file->readAsync(0, buffer.data(), static_cast<u32>(buffer.size()), &Completion::record, &done));
    file.reset(); // waits for the worker to leave the buffer
    // The result is the same whether the worker had finished before the close or not: closing also
    // discards a completion that was ready for delivery.
    EXPECT_FALSE(port::sleepAlertable(0));
    EXPECT_EQ(done.calls, 0);
}

TEST(PortFile, SectorSizeOfARealVolumeAndTheHook) {
    TempFolder folder;
    u32 bytes = 0;
    // A marker that the successful call has to replace with success.
    port::setLastError(99);
    ASSERT_TRUE(port::volumeSectorSize(folder.enginePath().c_str(), &bytes));
    EXPECT_TRUE(bytes == 512 || bytes == 2048) << bytes;
    EXPECT_EQ(port::lastError(), port::kErrorSuccess);
    EXPECT_FALSE(port::volumeSectorSize(folder.enginePath("missing\\deeper").c_str(), &bytes));
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);

    // 4096 is neither of the sizes accepted above, so seeing it proves that the answer came from
    // the hook.
    struct Fake {
        static bool sectorSize(void*, const char*, u32* bytesPerSector) {
            *bytesPerSector = 4096;
            return true;
        }
    };
    port::FileHooks hooks;
    hooks.sectorSize = &Fake::sectorSize;
    port::installFileHooks(&hooks);
    EXPECT_TRUE(port::volumeSectorSize(folder.enginePath().c_str(), &bytes));
    EXPECT_EQ(bytes, 4096u);
    port::installFileHooks(nullptr);
}

// Of the two opens only the successful one reaches the hook, hence the count of 1. The hook takes
// ownership and gives back the file that the caller will receive, here the same one.
TEST(PortFile, WrapHookSeesEveryOpenedFile) {
    struct Counting {
        static std::unique_ptr<port::File> wrap(void* user, std::unique_ptr<port::File> file) {
            ++*static_cast<int*>(user);
            return file;
        }
    };
    TempFolder folder;
    folder.write("f.bin", "abc");
    int wrapped = 0;
    port::FileHooks hooks;
    hooks.wrapFile = &Counting::wrap;
    hooks.user = &wrapped;
    port::installFileHooks(&hooks);
    auto file = port::openFile(folder.enginePath("f.bin").c_str(), kRead);
    EXPECT_EQ(port::openFile(folder.enginePath("missing.bin").c_str(), kRead), nullptr);
    // Taken out before the assertion, which could otherwise return with the hook still installed.
    // The file already opened goes on working.
    port::installFileHooks(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(*file), "abc");
    EXPECT_EQ(wrapped, 1);
}

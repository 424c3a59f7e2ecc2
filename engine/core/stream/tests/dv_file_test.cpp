/*
 * Tests the file class on real files in temporary folders: open modes, sector reads that may run
 * in the background, seeking, truncation, fatal failures and the directory search record. Hooks in
 * the port layer wrap opened files or change the reported sector size, so a test can see which
 * reads reach the system, delay their completions or refuse them. The hooks take effect when a
 * file is opened, so a spy or override has to exist before the file it is meant for. Completions
 * run on the issuing thread inside an alertable wait, which is why waiting and closing have tests
 * of their own. Failures that end the process are run in a child as death tests.
 */
#include "engine/core/stream/dv_file.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/path.h"
#include "engine/core/tests/scoped_time_zone.h"
#include "port/sys/directory.h"
#include "port/sys/file.h"
#include "port/sys/sync.h"
#include "port/sys/tests/file_spy.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// 2048 bytes. The positions and sizes in the tables below are chosen around multiples of it.
constexpr u32 kSector = DvFile::kSectorSize;

// What a read of `size` bytes at `position` must give: the bytes that are there.
std::string expectedRead(const std::string& content, u64 position, u32 size) {
    // substr throws for a position past the end, so that case is answered first. A size that
    // reaches over the end is cut by substr itself.
    if (position >= content.size())
        return "";
    return content.substr(position, size);
}

// One background read as the file class asked for it. The defaulted equality lets whole lists be
// compared, order included.
struct ReadRequest {
    u64 offset;
    u32 size;
    bool operator==(const ReadRequest&) const = default;
};

// Wraps every opened file: records its background read requests and can refuse them.
class FileSpy final : public FileWrapSpy {
public:
    // In order of issue. A read repeated by a hop is not added again, because hops go directly to
    // the inner file.
    std::vector<ReadRequest> requests;
    u32 refuseWith = 0; // non-zero: refuse background reads with this error
    // Each background read is delivered only after this many further alertable waits (each wait
    // runs one hop that re-issues the read), as when other reads' completions run first.
    u32 extraHops = 0;
    // Completions handed on to the file class, not counting the hops before them.
    int deliveries = 0;

private:
    // Stands between the file class and the real file. It has room for one pending read, so it
    // relies on a caller that starts the next one after the last was delivered.
    class SpyFile final : public ForwardingFile {
    public:
        // Owns the inner file but borrows the spy, which therefore has to outlive the opened file.
        SpyFile(std::unique_ptr<port::File> inner, FileSpy* spy)
            : ForwardingFile(std::move(inner)), mSpy(spy) {}
        // Puts hop in place of the caller's completion and keeps the original in mPending, so the
        // spy decides when the caller learns that the read has ended.
        bool readAsync(u64 offset, void* buffer, u32 size, port::ReadCompletion completion,
                       void* user) override {
            // A refusal shows in the return value and the last error. Nothing is recorded, and no
            // completion will follow.
            if (mSpy->refuseWith) {
                port::setLastError(mSpy->refuseWith);
                return false;
            }
            mSpy->requests.push_back({offset, size});
            // Filled in before the inner read starts, because hop takes everything it needs from
            // here.
            mPending = Pending{offset, buffer, size, completion, user, mSpy->extraHops};
            return mInner->readAsync(offset, buffer, size, &SpyFile::hop, this);
        }

    private:
        struct Pending {
            u64 offset;
            void* buffer;
            u32 size;
            port::ReadCompletion completion;
            void* user;
            u32 hopsLeft;
        };

        // Runs on the issuing thread, inside its alertable wait.
        static void hop(void* user, u32 error, u32 bytesRead) {
            auto* self = static_cast<SpyFile*>(user);
            Pending& pending = self->mPending;
            // With extraHops at 3, the first three completions each start the same read again and
            // the fourth reaches the caller.
            if (pending.hopsLeft > 0) {
                --pending.hopsLeft;
                self->mInner->readAsync(pending.offset, pending.buffer, pending.size, &SpyFile::hop, self);
                return;
            }
            ++self->mSpy->deliveries;
            pending.completion(pending.user, error, bytesRead);
        }

        FileSpy* mSpy;
        Pending mPending{};
    };

    std::unique_ptr<port::File> wrap(std::unique_ptr<port::File> file) override {
        return std::make_unique<SpyFile>(std::move(file), this);
    }
};

// Makes every volume report `bytes` per sector.
class SectorSizeOverride {
public:
    // The lambda captures nothing, so the size reaches it through the static sBytes. Overrides
    // would share that one value, so use one at a time.
    explicit SectorSizeOverride(u32 bytes) {
        sBytes = bytes;
        mHooks.sectorSize = [](void*, const char*, u32* bytesPerSector) {
            *bytesPerSector = sBytes;
            port::setLastError(0);
            return true;
        };
        port::installFileHooks(&mHooks);
    }
    // The installed pointer leads into this object, so it has to be withdrawn before the object
    // goes.
    ~SectorSizeOverride() { port::installFileHooks(nullptr); }

private:
    static inline u32 sBytes = 0;
    port::FileHooks mHooks;
};

class DvFileDeathTest : public testing::Test {
protected:
    // The threadsafe style starts the test program anew for each death statement and runs the test
    // again up to that point, instead of going on from a forked copy of the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The fatal message for `name` (an engine path under a temporary folder: a death test's child makes
// a folder of its own, so the folder's name is not known here) with the error `code`. The message
// names the host's path.
std::string failedOpen(const std::string& name, u32 code) {
    std::string escaped;
    for (char c : name) {
        if (c == '\\')
            c = '/';
        // Escapes everything but letters and digits so that the name matches literally:
        // nodir\x.bin becomes nodir\/x\.bin in the pattern.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            escaped += '\\';
        escaped += c;
    }
    // The folder part accepts anything without a space, newline or backslash, so an engine
    // separator left in the path fails the match. The newline after the code pins the whole
    // number: 3 does not match 32.
    return "Failed open file\\. /[^ \n\\\\]*/" + escaped + " " + std::to_string(code) + "\n";
}

} // namespace

TEST_F(DvFileDeathTest, FailuresEndTheProcessWithPathAndErrorCode) {
    TempFolder folder;
    folder.write("present.bin", "abc");
    const std::string missing = folder.enginePath("missing.bin");
    const std::string present = folder.enginePath("present.bin");
    const std::string noFolder = folder.enginePath("nodir\\x.bin");
    // Both reading modes need an existing file, so a missing one gives 2.
    EXPECT_EXIT(DvFile(missing.c_str(), DvFile::kModeRead), testing::ExitedWithCode(1),
                failedOpen("missing.bin", 2));
    EXPECT_EXIT(DvFile(missing.c_str(), DvFile::kModeSectorRead), testing::ExitedWithCode(1),
                failedOpen("missing.bin", 2));
    // A replacing open would create the file, so what fails here is the missing folder, and the
    // code is 3 instead of 2.
    EXPECT_EXIT(DvFile(noFolder.c_str(), DvFile::kModeWriteReplace), testing::ExitedWithCode(1),
                failedOpen("nodir\\x.bin", 3));
    // The file exists, so 87 comes from the mode alone. kModeClosed is a valid state of the object
    // but not a mode to open with, and is refused like the unknown value 23.
    EXPECT_EXIT(DvFile(present.c_str(), 23), testing::ExitedWithCode(1), failedOpen("present.bin", 87));
    EXPECT_EXIT(DvFile(present.c_str(), DvFile::kModeClosed), testing::ExitedWithCode(1),
                failedOpen("present.bin", 87));
    // Here the open succeeds and the write ends the process. A call that does not fit the mode is
    // reported in the same words as a failed open, with code 5.
    EXPECT_EXIT(
        {
            DvFile file(present.c_str(), DvFile::kModeRead);
            file.write("x", 1);
        },
        testing::ExitedWithCode(1), failedOpen("present.bin", 5));
    EXPECT_EXIT(
        {
            DvFile file(present.c_str(), DvFile::kModeWriteKeep);
            char byte;
            file.read(&byte, 1);
        },
        testing::ExitedWithCode(1), failedOpen("present.bin", 5));
    // A second writer is refused while the first holds the file.
    EXPECT_EXIT(
        {
            DvFile first(present.c_str(), DvFile::kModeReadWriteKeep);
            DvFile second(present.c_str(), DvFile::kModeWriteKeep);
        },
        testing::ExitedWithCode(1), failedOpen("present.bin", 32));
}

TEST_F(DvFileDeathTest, TheLineBeforeTheFailureGivesTheReason) {
    TempFolder folder;
    folder.write("present.bin", "abc");
    const std::string missing = folder.enginePath("missing.bin");
    const std::string present = folder.enginePath("present.bin");
    // A death test pattern may match anywhere in the child's error output, so this one finds the
    // reason without spelling out the fatal line after it.
    EXPECT_EXIT(DvFile(missing.c_str(), DvFile::kModeRead), testing::ExitedWithCode(1),
                "missing\\.bin\": no such file \\(error 2\\)");
    EXPECT_EXIT(
        {
            DvFile file(present.c_str(), DvFile::kModeRead);
            file.write("x", 1);
        },
        testing::ExitedWithCode(1), "present\\.bin\": access denied");
    EXPECT_EXIT(DvFile(present.c_str(), 23), testing::ExitedWithCode(1),
                "present\\.bin\": an unknown open mode");
}

TEST(DvFile, ModesGiveTheirAccessAndCreation) {
    struct Case {
        u32 mode;
        bool readable;
        bool writable;
        bool async;
        const char* contentAfter; // of a file that held "old"
    };
    // Keeping and replacing differ in what is left of the old three bytes. Sector reading is the
    // one mode here that reports itself as asynchronous.
    const Case cases[] = {
        {DvFile::kModeRead, true, false, false, "old"},
        {DvFile::kModeSectorRead, true, false, true, "old"},
        {DvFile::kModeWriteReplace, false, true, false, ""},
        {DvFile::kModeWriteKeep, false, true, false, "old"},
        {DvFile::kModeReadWriteReplace, true, true, false, ""},
        {DvFile::kModeReadWriteKeep, true, true, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new folder for each mode, because the replacing modes empty the file.
        TempFolder folder;
        folder.write("f.bin", "old");
        {
            DvFile file(folder.enginePath("f.bin").c_str(), c.mode);
            EXPECT_EQ(file.mode(), c.mode);
            EXPECT_EQ(file.lastError(), 0u);
            EXPECT_STREQ(file.path(), folder.enginePath("f.bin").c_str());
            EXPECT_EQ(file.isReadable(), c.readable);
            EXPECT_EQ(file.isWritable(), c.writable);
            EXPECT_EQ(file.isAsync(), c.async);
            // Checked before anything is written: a replacing mode empties the file at the open,
            // not at the first write.
            EXPECT_EQ(file.getSize(), std::string(c.contentAfter).size());
        }
        EXPECT_EQ(folder.read("f.bin"), c.contentAfter);
        if (c.writable) {
            // Writing modes also create a missing file.
            DvFile file(folder.enginePath("new.bin").c_str(), c.mode);
            EXPECT_EQ(file.write("12345", 5), 5u);
            // Closed by hand so that the contents are read back after the file has been let go.
            file.close();
            EXPECT_EQ(folder.read("new.bin"), "12345");
        }
    }
}

TEST(DvFile, CloseAndReopenReuseTheObject) {
    TempFolder folder;
    folder.write("a.bin", "first");
    folder.write("B.BIN", "second");
    // Left open on purpose: the next open has to drop both this file and its sector mode without a
    // close in between.
    DvFile file(folder.enginePath("a.bin").c_str(), DvFile::kModeSectorRead);
    // A read-mode open finds the name without regard to case.
    EXPECT_TRUE(file.open(folder.enginePath("b.bin").c_str(), DvFile::kModeRead));
    // Zero-filled, so the six bytes read end as a C string.
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "second");
    file.close();
    // A closed object still answers its queries, with an empty path and zeros.
    EXPECT_EQ(file.mode(), DvFile::kModeClosed);
    EXPECT_STREQ(file.path(), "");
    EXPECT_FALSE(file.isReadable());
    EXPECT_EQ(file.tell(), 0u);
    EXPECT_EQ(file.getSize(), 0u);
}

TEST(DvFile, SectorReadsIssueWholeSectorsAndCopyTheRequest) {
    TempFolder folder;
    const std::string content = randomBytes(3 * kSector + 100, 7); // 6244 bytes
    folder.write("f.bin", content);
    struct Case {
        u32 position;
        u32 size;
        u32 destinationOffset; // from a 16-byte aligned buffer; not a multiple of 4 takes the sector buffer
        u32 returned;
        std::vector<ReadRequest> requests;
    };
    // A request is cut at the file's end and split into a partial first sector, a partial last
    // sector and the whole sectors between, issued in that order. 100+6100 ends at 6200, so sector
    // 0 and the sector at 6144 are read for their parts, then the 4096 bytes from 2048 in one
    // request. With a misaligned destination that middle goes sector by sector. At or past 6244
    // nothing is issued.
    const Case cases[] = {
        {2040, 10, 0, 10, {{0, kSector}, {kSector, kSector}}},
        {100, 20, 0, 20, {{0, kSector}}},
        {0, kSector, 0, kSector, {{0, kSector}}},
        {kSector, 2 * kSector, 4, 2 * kSector, {{kSector, 2 * kSector}}},
        {kSector, 2 * kSector, 1, 2 * kSector, {{kSector, kSector}, {2 * kSector, kSector}}},
        {100, 6100, 0, 6100, {{0, kSector}, {3 * kSector, kSector}, {kSector, 2 * kSector}}},
        // clang-format off
        {100, 6100, 3, 6100, {{0, kSector}, {3 * kSector, kSector}, {kSector, kSector}, {2 * kSector, kSector}}},
        // clang-format on
        {6200, 100, 0, 44, {{3 * kSector, kSector}}},
        {0, 10000, 0, 6244, {{3 * kSector, kSector}, {0, 3 * kSector}}},
        {6244, 10, 0, 0, {}},
        {9000, 10, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.position << "+" << c.size << " at offset " << c.destinationOffset);
        // Built before the file, since files are wrapped as they open. A new spy for each case
        // starts with an empty list.
        FileSpy spy;
        DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
        // On a volume with larger sectors the file would fall back to plain reads, and the
        // expected requests would not apply.
        ASSERT_EQ(file.mode(), DvFile::kModeSectorRead);
        file.seek(static_cast<s32>(c.position), DvFile::kSeekBegin);
        // Has 16 spare bytes on each side of the largest request, so the bytes just before and
        // after the destination can be checked even when it is shifted by 4.
        alignas(16) static char storage[16 + 10000 + 16];
        std::memset(storage, '#', sizeof storage);
        char* destination = storage + 16 + c.destinationOffset;
        EXPECT_EQ(file.read(destination, c.size), c.returned);
        EXPECT_EQ(std::string(destination, c.returned), expectedRead(content, c.position, c.size));
        EXPECT_EQ(destination[c.returned], '#'); // nothing written beyond the request
        EXPECT_EQ(destination[-1], '#');
        // The position moves by the bytes returned, not by the bytes asked for: 6200+100 ends at
        // 6244.
        EXPECT_EQ(file.tell(), c.position + c.returned);
        EXPECT_EQ(spy.requests, c.requests);
    }
}

TEST(DvFile, SectorReadOfA3000ByteFileStopsAtItsEnd) {
    TempFolder folder;
    const std::string content = randomBytes(3000, 11);
    folder.write("f.bin", content);
    DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
    std::vector<char> buffer(5000);
    // 3000 bytes are one whole sector and 952 bytes of the next, so the last sector read comes
    // back short as well.
    EXPECT_EQ(file.read(buffer.data(), 5000), 3000u);
    EXPECT_EQ(std::string(buffer.data(), 3000), content);
    // The first read left the position at the end, so there is nothing more to give.
    EXPECT_EQ(file.read(buffer.data(), 5000), 0u);
}

TEST(DvFile, BackgroundReadsGiveWhatPlainReadsGive) {
    TempFolder folder;
    const std::string content = randomBytes(9 * kSector + 777, 3);
    folder.write("f.bin", content);
    // Two objects on one file, each with its own position. The plain one serves as the reference
    // for the sector one.
    DvFile sector(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
    DvFile plain(folder.enginePath("f.bin").c_str(), DvFile::kModeRead);
    // The fixed seed repeats the same 300 requests on each run, so a failing trace can be
    // reproduced.
    std::mt19937 random(20240611);
    std::vector<char> background(12 * kSector + 8);
    std::vector<char> direct(12 * kSector + 8);
    for (int i = 0; i < 300; ++i) {
        // Goes up to 2999 bytes past the end, so some of the requests start where nothing is left
        // to read.
        const u32 position = random() % (content.size() + 3000);
        // Sizes run from 0 to 10239 bytes. With an offset of at most 7 they fit the buffers of 12
        // sectors and 8 bytes.
        const u32 size = random() % (5 * kSector);
        const u32 offset = random() % 8;
        SCOPED_TRACE(testing::Message() << position << "+" << size << " at offset " << offset);

        EXPECT_EQ(sector.seek(static_cast<s32>(position), DvFile::kSeekBegin), position);
        // The count is known when the call returns, but the bytes may still be on their way. The
        // buffer may not be looked at before waitAsync.
        const u32 promised = sector.readAsync(background.data() + offset, size);
        sector.waitAsync();
        EXPECT_EQ(plain.seek(static_cast<s32>(position), DvFile::kSeekBegin), position);
        const u32 got = plain.read(direct.data() + offset, size);

        ASSERT_EQ(promised, got);
        ASSERT_EQ(std::string(background.data() + offset, got), std::string(direct.data() + offset, got));
        ASSERT_EQ(std::string(background.data() + offset, got), expectedRead(content, position, size));
        // Past the end got is 0, and the position stays where the seek put it.
        EXPECT_EQ(sector.tell(), position + got);
    }
}

TEST(DvFile, BackgroundReadStartsTheMiddleAfterTheEdges) {
    TempFolder folder;
    const std::string content = randomBytes(4 * kSector, 5);
    folder.write("f.bin", content);
    FileSpy spy;
    DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
    file.seek(1000, DvFile::kSeekBegin);
    std::vector<char> buffer(6001);
    // The request covers 1000 to 7000: part of sector 0, part of the sector at 6144, and two whole
    // sectors from 2048.
    EXPECT_EQ(file.readAsync(buffer.data() + 1, 6000), 6000u); // the middle goes straight in, aligned or not
    const std::vector<ReadRequest> expected = {{0, kSector}, {3 * kSector, kSector}, {kSector, 2 * kSector}};
    // Compared before waitAsync, so all three requests have to be out by the time readAsync
    // returns.
    EXPECT_EQ(spy.requests, expected);
    file.waitAsync();
    EXPECT_EQ(std::string(buffer.data() + 1, 6000), content.substr(1000, 6000));
}

TEST(DvFile, WaitingEndsOnlyWithTheFilesOwnCompletion) {
    TempFolder folder;
    const std::string content = randomBytes(8 * kSector, 1);
    folder.write("f.bin", content);
    FileSpy spy;
    spy.extraHops = 3; // three alertable waits run something else first
    DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
    std::vector<char> buffer(content.size());
    // Eight whole sectors from position 0 need no edge reads, so this is a single request.
    ASSERT_EQ(file.readAsync(buffer.data(), static_cast<u32>(content.size())), content.size());
    // Completions run inside an alertable wait, and there has been none so far.
    EXPECT_EQ(spy.deliveries, 0);
    // Needs four waits, three for the hops and one for the delivery. Returning after the first
    // wake-up would leave the count at 0.
    file.waitAsync();
    EXPECT_EQ(spy.deliveries, 1);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 16384 bytes.
    EXPECT_TRUE(std::string(buffer.begin(), buffer.end()) == content);

    // The sector reads of a plain read wait the same way.
    file.seek(100, DvFile::kSeekBegin);
    EXPECT_EQ(file.read(buffer.data(), 5000), 5000u);
    // 100+5000 ends at 5100 and so touches sectors 0, 1 and 2. These three deliveries add to the
    // one from before.
    EXPECT_EQ(spy.deliveries, 4); // first sector, last sector, the middle
    EXPECT_EQ(std::string(buffer.data(), 5000), content.substr(100, 5000));
}

TEST(DvFile, ClosingWithABackgroundReadInFlightIsSafe) {
    TempFolder folder;
    folder.write("f.bin", randomBytes(64 * kSector, 9));
    // On the heap so that it can be freed as soon as the file is gone. A read still running then
    // would write into freed memory.
    auto* buffer = new std::vector<char>(64 * kSector);
    {
        DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
        // There is no waitAsync before the scope ends, so the destructor has to deal with the
        // running read.
        EXPECT_EQ(file.readAsync(buffer->data(), 64 * kSector), 64 * kSector);
    }
    delete buffer;
    // The destroyed file's completion is never delivered.
    EXPECT_FALSE(port::sleepAlertable(0));
}

TEST(DvFile, SectorModeSeekRules) {
    TempFolder folder;
    folder.write("f.bin", std::string(1000, 'x'));
    DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
    struct Case {
        u32 start;
        s32 offset;
        u32 whence;
        u32 result;
    };
    // An offset from the end counts backwards, 1000 - 100 = 900, and stops at 0. A move from the
    // current position is held between 0 and the size, so 10 + 5000 gives 1000. An offset from the
    // beginning is taken as it is, even past the end, and -1 becomes the largest u32. The values 0
    // and 4 are no origins: they return 0 and move nothing.
    const Case cases[] = {
        {0, 100, DvFile::kSeekEnd, 900},
        {0, 5000, DvFile::kSeekEnd, 0},
        {0, 1000, DvFile::kSeekEnd, 0},
        {0, 0, DvFile::kSeekEnd, 1000},
        {0, 5000, DvFile::kSeekBegin, 5000},
        {0, -1, DvFile::kSeekBegin, 0xFFFFFFFFu},
        {10, 5000, DvFile::kSeekCurrent, 1000},
        {10, 20, DvFile::kSeekCurrent, 30},
        {10, -20, DvFile::kSeekCurrent, 0},
        {10, 5, 0, 0},
        {10, 5, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.whence);
        // Gives the moves from the current position a known start, whatever the previous case
        // left.
        file.seek(static_cast<s32>(c.start), DvFile::kSeekBegin);
        EXPECT_EQ(file.seek(c.offset, c.whence), c.result);
        const bool moves = c.whence >= DvFile::kSeekBegin && c.whence <= DvFile::kSeekEnd;
        EXPECT_EQ(file.tell(), moves ? c.result : c.start);
    }
    // At or past the end nothing is read, and the position stays.
    char buffer[16];
    // For -1 the position is 0xFFFFFFFF, and adding the 16 bytes in 32 bits would wrap to 15,
    // inside the file. The end has to be noticed from the position itself.
    for (s32 position : {1000, 5000, -1}) {
        file.seek(position, DvFile::kSeekBegin);
        EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
        EXPECT_EQ(file.readAsync(buffer, sizeof buffer), 0u);
        // Nothing was started, so this has to return without a completion to wait for.
        file.waitAsync();
        EXPECT_EQ(file.tell(), static_cast<u32>(position));
    }
}

TEST(DvFile, OtherModesSeekTheSystemFilePointer) {
    TempFolder folder;
    DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeReadWriteReplace);
    ASSERT_EQ(file.write("0123456789", 10), 10u);
    struct Case {
        s32 offset;
        u32 whence;
        u32 result;
        u32 position; // afterwards
    };
    // The cases build on each other: 3, then 3 + 4 = 7. Here an offset from the end is added, so
    // -4 gives 6 and 5 gives 15, past the end, the reverse of the sector mode's sign. A refused
    // move returns the position it keeps, while an unknown origin returns 0.
    const Case cases[] = {
        {3, DvFile::kSeekBegin, 3, 3},
        {4, DvFile::kSeekCurrent, 7, 7},
        {-4, DvFile::kSeekEnd, 6, 6},
        {5, DvFile::kSeekEnd, 15, 15},
        {-100, DvFile::kSeekCurrent, 15, 15}, // before the start: refused, the position stays
        {2, 0, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.whence);
        EXPECT_EQ(file.seek(c.offset, c.whence), c.result);
        EXPECT_EQ(file.tell(), c.position);
    }
    // The cases left the position at 15, past the ten bytes. From 6 a read of eight bytes finds
    // four.
    file.seek(6, DvFile::kSeekBegin);
    char tail[8] = {};
    EXPECT_EQ(file.read(tail, sizeof tail), 4u);
    EXPECT_STREQ(tail, "6789");
}

TEST(DvFile, TruncateKeepsThePosition) {
    TempFolder folder;
    DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeReadWriteKeep);
    file.write("0123456789", 10);
    file.seek(7, DvFile::kSeekBegin);
    // The position of 7 now lies past the new end and is kept all the same.
    file.truncate(4);
    EXPECT_EQ(file.getSize(), 4u);
    EXPECT_EQ(file.tell(), 7u);
    // The same call also lengthens the file. The new bytes are zeros, not the digits that were cut
    // off.
    file.truncate(12);
    EXPECT_EQ(file.getSize(), 12u);
    file.close();
    // The length is given because a string built from the literal alone would stop at its first
    // zero.
    EXPECT_EQ(folder.read("f.bin"), std::string("0123\0\0\0\0\0\0\0\0", 12));
}

TEST(DvFile, SectorModeFallsBackToPlainReadsOnLargerSectors) {
    TempFolder folder;
    const std::string content = randomBytes(5000, 4);
    folder.write("f.bin", content);
    struct Case {
        u32 bytesPerSector;
        u32 mode;
    };
    // A 2048-byte read is a whole number of sectors of 512 or 2048 bytes but only half of a
    // 4096-byte one, so the last case opens as a plain read.
    const Case cases[] = {
        {512, DvFile::kModeSectorRead}, {2048, DvFile::kModeSectorRead}, {4096, DvFile::kModeRead}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesPerSector);
        // Has to be in place before the open, which is where the mode is settled.
        SectorSizeOverride sectors(c.bytesPerSector);
        DvFile file(folder.enginePath("f.bin").c_str(), DvFile::kModeSectorRead);
        EXPECT_EQ(file.mode(), c.mode);
        EXPECT_EQ(file.isAsync(), c.mode == DvFile::kModeSectorRead);
        std::vector<char> buffer(5000);
        file.seek(100, DvFile::kSeekBegin);
        // The same calls work after the fallback: 5000 - 100 leaves 4900 bytes, and waitAsync
        // returns even though the file is not asynchronous.
        EXPECT_EQ(file.readAsync(buffer.data(), 5000), 4900u);
        file.waitAsync();
        EXPECT_EQ(std::string(buffer.data(), 4900), content.substr(100));
    }
}

TEST_F(DvFileDeathTest, ARefusedSectorReadIsFatalInsteadOfWaiting) {
    TempFolder folder;
    folder.write("f.bin", randomBytes(3 * kSector, 8));
    const std::string path = folder.enginePath("f.bin");
    const std::string message = failedOpen("f.bin", port::kErrorNotEnoughMemory);
    struct Case {
        const char* name;
        u32 position;
        bool background;
    };
    // From position 10 the two sectors' worth of bytes begin with a partial sector. From 0 they
    // are whole sectors, so the first refused request is of the other kind.
    const Case cases[] = {
        {"partial first sector", 10, false},
        {"whole sectors", 0, false},
        {"background partial sector", 10, true},
        {"background whole sectors", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused read never completes, so waiting for it would not end. If the call came back
        // instead, the child would print its last line and fail the test by not exiting with 1.
        EXPECT_EXIT(
            {
                FileSpy spy;
                DvFile file(path.c_str(), DvFile::kModeSectorRead);
                file.seek(static_cast<s32>(c.position), DvFile::kSeekBegin);
                spy.refuseWith = port::kErrorNotEnoughMemory;
                std::vector<char> buffer(2 * kSector);
                if (c.background) {
                    file.readAsync(buffer.data(), 2 * kSector);
                    file.waitAsync();
                } else {
                    file.read(buffer.data(), 2 * kSector);
                }
                std::fprintf(stderr, "returned\n");
            },
            testing::ExitedWithCode(1), message);
    }
}

TEST(DvFile, RegisteredWithItsRecordAndFactory) {
    EXPECT_STREQ(DvFile::sDTI.name(), "DvFile");
    EXPECT_STREQ(DvFile::FileInfo::sDTI.name(), "DvFile::FileInfo");
    EXPECT_EQ(DvFile::sDTI.parent(), &DvObject::sDTI);
    EXPECT_EQ(DvFile::FileInfo::sDTI.parent(), &DvObject::sDTI);
    // The newest record comes first among its siblings, so FileInfo leads on to DvFile.
    EXPECT_EQ(DvFile::FileInfo::sDTI.nextSibling(), &DvFile::sDTI); // registered just before
    // The id is the checksum of the name, started from all ones, with the top bit cleared.
    EXPECT_EQ(DvFile::sDTI.id(), crc32Update("DvFile", 0xFFFFFFFFu) & 0x7FFFFFFFu);
    EXPECT_EQ(DvDTI::findById(DvFile::sDTI.id()), &DvFile::sDTI);

    // The registry can build an object from its record alone. It starts closed and is deleted
    // through the base class.
    DvObject* object = DvFile::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    // The kind is asserted first because the static_cast below checks nothing.
    ASSERT_TRUE(object->isKindOf(&DvFile::sDTI));
    EXPECT_EQ(static_cast<DvFile*>(object)->mode(), DvFile::kModeClosed);
    delete object;

    void* memory = DvFile::allocate(sizeof(DvFile), 16);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 16, 0u);
    DvFile* built = new (memory) DvFile();
    EXPECT_EQ(built->mode(), DvFile::kModeClosed);
    // An object built by placement new gets its destructor called by hand, and its memory then
    // goes back to the class's own allocator.
    built->~DvFile();
    freeToOwner(getClassAllocator(&DvFile::sDTI), memory);
}

namespace {

// File times read back in a zone without daylight saving.
class FileInfoTest : public testing::Test {
protected:
    ScopedTimeZone mZone{"UTC0"};
};

} // namespace

TEST_F(FileInfoTest, EntriesGiveNameSizeAttributesTypeAndTimes) {
    TempFolder folder;
    folder.makeFolder("folder.d");
    folder.write("archive.tar.gz", "12345678");
    folder.write(".profile", "p");
    folder.write("README", "r");
    folder.write("locked.txt", "l");
    // 0444 takes away the owner's write permission, which is what the read-only attribute is
    // expected to reflect.
    ASSERT_EQ(chmod(folder.path("locked.txt").c_str(), 0444), 0);
    struct Case {
        const char* name;
        u64 size;
        u32 attributes;
        const char* type;
    };
    using Info = DvFile::FileInfo;
    // The type is what follows the first dot, so archive.tar.gz gives tar.gz and not gz. A leading
    // dot marks a hidden file and starts no type, and a folder is called Folder even when its name
    // has a dot.
    const Case cases[] = {
        {"folder.d", 0, Info::kAttrDirectory, "Folder"},
        {"archive.tar.gz", 8, Info::kAttrArchive, "tar.gz"},
        {".profile", 1, Info::kAttrArchive | Info::kAttrHidden, ""},
        {"README", 1, Info::kAttrArchive, ""},
        {"locked.txt", 1, Info::kAttrArchive | Info::kAttrReadOnly, "txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Info info;
        // A name without wildcards makes findFirst a lookup of that one entry.
        ASSERT_TRUE(info.findFirst(folder.enginePath(c.name).c_str()));
        EXPECT_EQ(info.mName.compare(c.name), 0);
        EXPECT_EQ(info.mSize, c.size);
        EXPECT_EQ(info.mAttr, c.attributes);
        EXPECT_STREQ(info.getType(), c.type);
        EXPECT_TRUE(info.mAltName.empty());
    }

    // 2001-02-03 04:05:06 UTC and 2009-02-13 23:31:30 UTC.
    const timespec times[2] = {{981173106, 0}, {1234567890, 0}};
    // The first time is the last access and the second the last write. They differ so that swapped
    // fields would show.
    ASSERT_EQ(utimensat(AT_FDCWD, folder.path("README").c_str(), times, 0), 0);
    Info info;
    // Asked for in lower case although the file is README.
    ASSERT_TRUE(info.findFirst(folder.enginePath("readme").c_str()));
    EXPECT_EQ(info.mLastAccess.value(), 981173106);
    EXPECT_EQ(info.mLastWrite.value(), 1234567890);
    EXPECT_EQ(info.mLastWrite.getYear(), 2009);
    EXPECT_EQ(info.mLastWrite.getMonth(), 2);
    EXPECT_EQ(info.mLastWrite.getDay(), 13);
    // utimensat cannot set the creation time, so no exact value can be expected.
    EXPECT_GT(info.mCreation.value(), 0);
}

TEST_F(FileInfoTest, WildcardSearchWalksEveryMatchThenStops) {
    TempFolder folder;
    // Created before a.txt, so the expected order below cannot come from the order of creation.
    // Its upper-case ending also has to match *.txt.
    folder.write("b.TXT", "");
    folder.write("a.txt", "");
    folder.write("c.bin", "");
    folder.write("Sub/inner.txt", "");
    DvFile::FileInfo info;
    std::vector<std::string> names;
    // A pattern starts a search, and null asks the same object for the next match of the search it
    // holds.
    for (bool more = info.findFirst(folder.enginePath("*.txt").c_str()); more; more = info.findFirst(nullptr))
        names.push_back(info.mName.text());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.TXT"}));
    // Running out of matches has its own code. A pattern that matches nothing from the start gives
    // kErrorFileNotFound further down.
    EXPECT_EQ(info.lastError(), port::kErrorNoMoreFiles);
    EXPECT_EQ(lastFileSystemError(), port::kErrorNoMoreFiles);
    EXPECT_FALSE(info.findFirst(nullptr));

    // A new pattern ends the old search; the folder is found without regard to case.
    ASSERT_TRUE(info.findFirst(folder.enginePath("SUB\\*").c_str()));
    names.clear();
    do {
        names.push_back(info.mName.text());
    } while (info.findFirst(nullptr));
    // The pattern * also gives the folder itself and its parent, so a caller that descends into
    // folders has to skip these two.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "inner.txt"}));

    EXPECT_FALSE(info.findFirst(folder.enginePath("*.none").c_str()));
    EXPECT_EQ(info.lastError(), port::kErrorFileNotFound);
    EXPECT_FALSE(info.findFirst(nullptr)); // the failed start left no search running
    EXPECT_FALSE(info.findFirst(folder.enginePath("nodir\\*").c_str()));
    EXPECT_EQ(info.lastError(), port::kErrorPathNotFound);

    DvFile::FileInfo fresh;
    // An object that never started a search has nothing to continue.
    EXPECT_FALSE(fresh.findFirst(nullptr));
}

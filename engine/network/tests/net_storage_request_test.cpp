#include "engine/network/net_storage_request.h"

#include "port/sys/file.h"
#include "port/sys/filesystem.h"
#include "port/sys/tests/file_spy.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fatal = DvNetObject::Fatal;

// Every file opened while it lives fails its transfers with the system error it is given.
class FailingTransfers : public FileWrapSpy {
public:
    explicit FailingTransfers(u32 error) : mError(error) {}

private:
    class Failing : public ForwardingFile {
    public:
        Failing(std::unique_ptr<port::File> inner, u32 error)
            : ForwardingFile(std::move(inner)), mError(error) {}
        bool write(const void*, u32, u32* written) override {
            *written = 0;
            port::setLastError(mError);
            return false;
        }
        // The real read runs; its completion arrives carrying the failure instead.
        bool readAsync(u64 offset, void* buffer, u32 size, port::ReadCompletion completion,
                       void* user) override {
            mCompletion = completion;
            mUser = user;
            return mInner->readAsync(offset, buffer, size, &Failing::failed, this);
        }

    private:
        static void failed(void* user, u32, u32) {
            auto* self = static_cast<Failing*>(user);
            self->mCompletion(self->mUser, self->mError, 0);
        }
        u32 mError;
        port::ReadCompletion mCompletion = nullptr;
        void* mUser = nullptr;
    };

    std::unique_ptr<port::File> wrap(std::unique_ptr<port::File> file) override {
        return std::make_unique<Failing>(std::move(file), mError);
    }
    u32 mError;
};

class StorageRequestTest : public testing::Test {
protected:
    TempFolder folder{"netstorage"};
    DvNetStorageRequest request;
    StorageResult result;

    // Polls until the request leaves "under way"; a read in flight is waited for, never slept on.
    s32 pollToEnd() {
        for (int i = 0; i < 1000; ++i) {
            const s32 status = request.poll(&result);
            if (status != 0)
                return status;
            if (request.operation() == DvNetStorageRequest::kRead && !port::sleepAlertable(5000))
                return 0;
        }
        return 0;
    }
};

} // namespace

TEST_F(StorageRequestTest, ReadsAFileInTheBackground) {
    ASSERT_TRUE(folder.write("save.bin", "stored bytes"));
    char buffer[64] = {};
    ASSERT_TRUE(request.startRead(folder.enginePath("save.bin").c_str(), buffer, sizeof(buffer)));
    EXPECT_FALSE(request.startRead(folder.enginePath("save.bin").c_str(), buffer, sizeof(buffer)));
    EXPECT_EQ(pollToEnd(), 1);
    EXPECT_EQ(result.operation, DvNetStorageRequest::kRead);
    EXPECT_EQ(result.bytes, 12u);
    EXPECT_EQ(result.progress, 100);
    EXPECT_EQ(std::string(buffer), "stored bytes");
    EXPECT_EQ(request.operation(), DvNetStorageRequest::kNone);
    EXPECT_FALSE(request.hasOpenFile());
    EXPECT_FALSE(request.hasFatal());
}

TEST_F(StorageRequestTest, ReportsAFailedReadAsAnErrorNotAsAFinishedEmptyRead) {
    ASSERT_TRUE(folder.write("save.bin", "stored bytes"));
    FailingTransfers failing(port::kErrorIoDevice);
    char buffer[64] = {};
    ASSERT_TRUE(request.startRead(folder.enginePath("save.bin").c_str(), buffer, sizeof(buffer)));
    result.bytes = 99;
    EXPECT_EQ(pollToEnd(), kNetErrorStorageTransfer);
    EXPECT_EQ(result.bytes, 0u);
    Fatal record;
    request.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kNetErrorStorageTransfer, 1, static_cast<s32>(port::kErrorIoDevice)}));
    EXPECT_EQ(request.operation(), DvNetStorageRequest::kNone);
    EXPECT_FALSE(request.hasOpenFile());
}

TEST_F(StorageRequestTest, WriteCutsTheFileWhereTheWriteEnded) {
    ASSERT_TRUE(folder.write("save.bin", "0123456789"));
    ASSERT_TRUE(request.startWrite(folder.enginePath("save.bin").c_str(), "abc", 3));
    EXPECT_EQ(request.poll(&result), 1);
    EXPECT_EQ(result.operation, DvNetStorageRequest::kWrite);
    EXPECT_EQ(result.bytes, 3u);
    EXPECT_EQ(result.progress, 100);
    EXPECT_FALSE(request.hasOpenFile());
    EXPECT_EQ(folder.read("save.bin"), "abc");
    // A missing file is created.
    ASSERT_TRUE(request.startWrite(folder.enginePath("new.bin").c_str(), "xy", 2));
    EXPECT_EQ(request.poll(&result), 1);
    EXPECT_EQ(folder.read("new.bin"), "xy");
}

TEST_F(StorageRequestTest, AFailedWriteReturnsItsErrorAndLeavesTheRequestIdle) {
    FailingTransfers failing(port::kErrorDiskFull);
    ASSERT_TRUE(request.startWrite(folder.enginePath("save.bin").c_str(), "abc", 3));
    result.bytes = 99;
    EXPECT_EQ(request.poll(&result), kNetErrorStorageTransfer);
    EXPECT_EQ(result.bytes, 0u);
    Fatal record;
    request.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kNetErrorStorageTransfer, 2, static_cast<s32>(port::kErrorDiskFull)}));
    EXPECT_EQ(request.operation(), DvNetStorageRequest::kNone);
    EXPECT_FALSE(request.hasOpenFile());
    EXPECT_EQ(request.poll(&result), 0);
}

TEST_F(StorageRequestTest, ListsOneEntryAPollAndStopsAtTheDestinationsRoom) {
    const std::string longName = std::string(251, 'x') + ".dat"; // 255 characters
    for (const std::string& name :
         {std::string("a.dat"), std::string("b.dat"), std::string("c.dat"), longName})
        ASSERT_TRUE(folder.write(name, "1"));
    ASSERT_TRUE(folder.write("other.txt", "1"));

    struct Case {
        u32 capacity;
        u32 listed;
    };
    for (const Case c : {Case{2, 2}, Case{10, 4}, Case{0, 0}}) {
        // One spare entry past the room shows any write beyond it.
        std::vector<NetStorageListEntry> entries(c.capacity + 1);
        entries[c.capacity].name[0] = '#';
        NetStorageListing listing{0, entries.data(), c.capacity};
        ASSERT_TRUE(request.startListing(folder.enginePath("*.dat").c_str(), &listing));
        s32 status = 0;
        u32 polls = 0;
        while ((status = request.poll(&result)) == 0 && polls < 100)
            ++polls;
        EXPECT_EQ(status, 1) << c.capacity;
        EXPECT_EQ(result.operation, DvNetStorageRequest::kListing);
        EXPECT_EQ(listing.count, c.listed) << c.capacity;
        EXPECT_EQ(entries[c.capacity].name[0], '#') << c.capacity;
        EXPECT_EQ(request.operation(), DvNetStorageRequest::kNone);
        if (c.listed >= 2) {
            EXPECT_STREQ(entries[0].name, "a.dat");
            EXPECT_STREQ(entries[1].name, "b.dat");
            EXPECT_NE(entries[0].time.value(), 0);
        }
        if (c.listed == 4) {
            EXPECT_EQ(std::string(entries[3].name), longName.substr(0, 254));
        }
    }
}

TEST_F(StorageRequestTest, AnswersTheOtherOperationsAndAMissingResultRecord) {
    EXPECT_EQ(request.poll(&result), 0);
    EXPECT_EQ(result.operation, DvNetStorageRequest::kNone);
    request.finishAtOnce();
    EXPECT_EQ(request.poll(&result), 1);
    EXPECT_EQ(result.operation, DvNetStorageRequest::kFinishedAtOnce);
    EXPECT_EQ(request.poll(&result), 0);

    EXPECT_EQ(request.poll(nullptr), kNetErrorStorageNoResult);
    Fatal record;
    request.getFatal(&record);
    EXPECT_EQ(record, (Fatal{kNetErrorStorageNoResult, 0, kNetNoNativeError}));
    // Nothing to open: nothing starts.
    char buffer[4];
    EXPECT_FALSE(request.startRead(folder.enginePath("missing.bin").c_str(), buffer, sizeof(buffer)));
    NetStorageListing listing;
    EXPECT_FALSE(request.startListing(folder.enginePath("*.none").c_str(), &listing));
    EXPECT_EQ(request.operation(), DvNetStorageRequest::kNone);
}

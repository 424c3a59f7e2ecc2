#pragma once

#include "engine/core/system/dv_time.h"
#include "engine/network/net_object.h"

#include <memory>

namespace port {
class File;
class DirectorySearch;
} // namespace port

// One entry of a storage listing: at most 254 characters and a NUL, and the last write time.
struct NetStorageListEntry {
    char name[256] = {};
    DvTime time;
};

// Where a listing goes: the entries found so far, in room for `capacity` of them.
struct NetStorageListing {
    u32 count = 0;
    NetStorageListEntry* entries = nullptr;
    u32 capacity = 0;
};

// What a poll reports.
struct StorageResult {
    s32 operation = 0;
    s32 progress = 0; // percent
    u32 bytes = 0;    // transferred
};

// A file request of the network storage unit: started once, then polled until it is finished.
// Start and poll on one thread: a read's completion runs on the thread that started it.
class DvNetStorageRequest : public DvNetObject {
public:
    enum Operation : s32 {
        kNone = 0,
        kRead = 1,
        kWrite = 2,
        kListing = 3,
        kFinishedAtOnce = 4,
    };

    DvNetStorageRequest();
    ~DvNetStorageRequest() override;

    // Each start is refused (false) while another operation is under way or when the file or
    // folder cannot be opened.
    // Reads up to `size` bytes from the start of the file into `buffer`, in the background; the
    // buffer must stay valid until a poll reports the end.
    bool startRead(const char* enginePath, void* buffer, u32 size);
    // Writes `size` bytes at the start of the file (created when missing); the file is cut where
    // the write ended when a poll reports it finished.
    bool startWrite(const char* enginePath, const void* data, u32 size);
    // Lists the entries that match the pattern into `destination` (its count starts at 0): the
    // first now, one more each poll, never more than its capacity.
    bool startListing(const char* enginePattern, NetStorageListing* destination);
    // A request with nothing to wait for: the next poll reports it finished.
    void finishAtOnce();

    // 0 while under way (or with nothing to do), 1 when finished, or an error code (also recorded
    // as the request's fatal error): kNetErrorStorageNoResult for a null `out`,
    // kNetErrorStorageTransfer when the read (cause 1) or the write (cause 2) failed.
    s32 poll(StorageResult* out);

    s32 operation() const { return mOperation; }
    bool hasOpenFile() const { return mpFile != nullptr; }

private:
    static void onReadDone(void* user, u32 error, u32 bytesRead);
    void appendEntry(const char* name, u64 lastWriteTime);
    void closeFile();

    s32 mOperation = kNone;
    NetStorageListing* mpListing = nullptr;
    std::unique_ptr<port::File> mpFile;
    std::unique_ptr<port::DirectorySearch> mpSearch;
    bool mIsPending = false;
    u32 mTransferError = 0;
    u32 mBytesWritten = 0;
    u32 mBytesRead = 0;
};

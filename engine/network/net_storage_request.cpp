/*
 * Runs one file operation at a time: a start opens the file or search and sets the operation, and
 * poll carries it to its end and frees the request for the next start. A read completes in the
 * background through a callback that fills the transfer fields; a write is done inside its start
 * and cut to length by the poll; a listing advances by at most one entry per poll. Once a start
 * has returned true, errors come out of poll.
 */
#include "engine/network/net_storage_request.h"

#include "port/sys/directory.h"
#include "port/sys/file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 kMaxListedName = 254;

} // namespace

DvNetStorageRequest::DvNetStorageRequest() = default;

// The file's destructor waits for a read still running, so its completion never comes late.
DvNetStorageRequest::~DvNetStorageRequest() = default;

bool DvNetStorageRequest::startRead(const char* enginePath, void* buffer, u32 size) {
    if (mOperation != kNone || buffer == nullptr)
        return false;
    port::FileOpenOptions options;
    options.backgroundReads = true;
    mpFile = port::openFile(enginePath, options);
    if (mpFile == nullptr)
        return false;
    mBytesRead = 0;
    mTransferError = 0;
    // Set before the read is issued, because the completion clears it; set afterwards, it could
    // undo that and leave poll waiting for good.
    mIsPending = true;
    if (!mpFile->readAsync(0, buffer, size, &DvNetStorageRequest::onReadDone, this)) {
        mIsPending = false;
        closeFile();
        return false;
    }
    mOperation = kRead;
    return true;
}

bool DvNetStorageRequest::startWrite(const char* enginePath, const void* data, u32 size) {
    if (mOperation != kNone || (data == nullptr && size != 0))
        return false;
    port::FileOpenOptions options;
    options.access = port::FileAccess::Write;
    options.sharing = port::FileSharing::None;
    options.creation = port::FileCreation::OpenAlways;
    mpFile = port::openFile(enginePath, options);
    if (mpFile == nullptr)
        return false;
    // The port writes at once; the poll reports the outcome as the end of the transfer.
    mBytesWritten = 0;
    mTransferError = 0;
    // A failed write still counts as started. The stored error must be non-zero, since poll takes
    // 0 for success, hence the general failure when the port gives no code.
    if (!mpFile->write(data, size, &mBytesWritten))
        mTransferError =
            port::lastError() != port::kErrorSuccess ? port::lastError() : port::kErrorGeneralFailure;
    mOperation = kWrite;
    return true;
}

bool DvNetStorageRequest::startListing(const char* enginePattern, NetStorageListing* destination) {
    if (mOperation != kNone || destination == nullptr)
        return false;
    port::DirectoryEntry first;
    mpSearch = port::findFirstFile(enginePattern, &first);
    if (mpSearch == nullptr)
        return false;
    mpListing = destination;
    mpListing->count = 0;
    appendEntry(first.name.c_str(), first.lastWriteTime);
    mOperation = kListing;
    return true;
}

void DvNetStorageRequest::finishAtOnce() {
    if (mOperation == kNone)
        mOperation = kFinishedAtOnce;
}

void DvNetStorageRequest::onReadDone(void* user, u32 error, u32 bytesRead) {
    auto* request = static_cast<DvNetStorageRequest*>(user);
    request->mTransferError = error;
    request->mBytesRead = error == port::kErrorSuccess ? bytesRead : 0;
    request->mIsPending = false;
}

void DvNetStorageRequest::appendEntry(const char* name, u64 lastWriteTime) {
    // A destination without room or without an array takes nothing and its count stays, so a
    // listing with capacity 0 still starts and the first poll ends it.
    if (mpListing->count >= mpListing->capacity || mpListing->entries == nullptr)
        return;
    NetStorageListEntry& entry = mpListing->entries[mpListing->count];
    const size_t length = std::min<size_t>(std::strlen(name), kMaxListedName);
    std::memcpy(entry.name, name, length);
    entry.name[length] = '\0';
    entry.time = DvTime::fromFileTime(lastWriteTime);
    ++mpListing->count;
}

void DvNetStorageRequest::closeFile() {
    mpFile.reset();
}

s32 DvNetStorageRequest::poll(StorageResult* out) {
    if (out == nullptr) {
        setFatal(kNetErrorStorageNoResult, 0, kNetNoNativeError);
        return kNetErrorStorageNoResult;
    }
    // Taken before the cases below reset mOperation, so the finishing poll still tells which
    // operation ended.
    out->operation = mOperation;
    switch (mOperation) {
    case kNone:
        return 0;
    case kRead: {
        // Completions of this thread's finished reads run here.
        if (mIsPending)
            port::sleepAlertable(0);
        // The sleep of 0 ms lets a completion run without holding up the caller; a read still
        // pending is looked at again by the next poll.
        if (mIsPending)
            return 0;
        closeFile();
        // Reset before the outcome is checked, so a failed read also leaves the request free for a
        // new start.
        mOperation = kNone;
        if (mTransferError != port::kErrorSuccess) {
            // A failed read is an error, never a finished read of nothing.
            out->bytes = 0;
            setFatal(kNetErrorStorageTransfer, kRead, static_cast<s32>(mTransferError));
            return kNetErrorStorageTransfer;
        }
        out->bytes = mBytesRead;
        out->progress = 100;
        return 1;
    }
    case kWrite: {
        bool ok = mTransferError == 0;
        if (ok) {
            // The file ends where the write ended.
            ok = mpFile->seek(mBytesWritten, port::SeekOrigin::Begin, nullptr) && mpFile->setEndOfFile();
            if (!ok)
                mTransferError = port::lastError() != 0 ? port::lastError() : port::kErrorGeneralFailure;
        }
        closeFile();
        mOperation = kNone;
        if (!ok) {
            out->bytes = 0;
            setFatal(kNetErrorStorageTransfer, kWrite, static_cast<s32>(mTransferError));
            return kNetErrorStorageTransfer;
        }
        out->bytes = mBytesWritten;
        out->progress = 100;
        return 1;
    }
    case kListing: {
        // With capacity 3 and five matches, the start stores one entry, two polls add one each and
        // return 0, and the third poll ends the listing with 1.
        port::DirectoryEntry entry;
        // A full destination ends the listing: nothing is written past its room.
        if (mpListing->count < mpListing->capacity && mpSearch->findNext(&entry)) {
            appendEntry(entry.name.c_str(), entry.lastWriteTime);
            return 0;
        }
        mpSearch.reset();
        mpListing = nullptr;
        mOperation = kNone;
        return 1;
    }
    case kFinishedAtOnce:
        mOperation = kNone;
        return 1;
    default:
        return 0;
    }
}

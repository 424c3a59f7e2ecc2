/*
 * Carries out the saves and loads that SaveFile handles ask for, one at a time, on a single worker
 * thread. A handle packs the call into a Request, marks itself busy and pushes a pointer to it;
 * the worker pops the pointer and passes it to runSaveRequest, and finish() makes the handle idle
 * with a result to poll. The store is reached through one atomic pointer, set by saveStoreInitAt
 * before the worker starts and cleared by saveStoreShutdown after it has ended; without it,
 * requests are refused.
 */
#include "platform/savedata/save_store.h"

#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_names.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/thread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

enum RequestKind : s32 {
    kKindSaveEnciphered = 0,
    kKindLoad = 1,
    kKindSavePlain = 2,
    kKindNothing = 3,
    kKindStop = 4,
};

// A normal stack: the worker lists folders and formats paths.
constexpr size_t kWorkerStackBytes = 1u << 20;

// A fixed ring of borrowed pointers: each request stays owned by its handle's mpRequest while the
// worker uses it. The semaphore counts waiting entries, so the worker sleeps without holding the
// lock.
class SaveRequestQueue {
public:
    SaveRequestQueue() : mSignal(0, static_cast<s32>(kSaveQueueCapacity)) {}

    // False with 64 entries waiting.
    bool push(s32 kind, SaveFile::Request* request) {
        {
            port::ScopedLock lock(mLock);
            if (mCount >= kSaveQueueCapacity)
                return false;
            // The tail is worked out from head and count: head 62 with 3 waiting gives slot 65 %
            // 64 = 1.
            mEntries[(mHead + mCount) % kSaveQueueCapacity] = {request, kind};
            ++mCount;
        }
        // Released once the entry is in the ring and the lock is free, so the woken worker can
        // take it at once.
        mSignal.release();
        return true;
    }

    // Waits for an entry.
    bool pop(s32& kind, SaveFile::Request*& request) {
        // Waits before locking; sleeping with the lock held would keep push() out for good.
        mSignal.wait();
        port::ScopedLock lock(mLock);
        if (mCount == 0)
            return false;
        kind = mEntries[mHead].kind;
        request = mEntries[mHead].request;
        mHead = (mHead + 1) % kSaveQueueCapacity;
        --mCount;
        return true;
    }

private:
    struct Entry {
        SaveFile::Request* request = nullptr;
        s32 kind = kKindNothing;
    };
    // Guards the ring, its head and count.
    port::CriticalSection mLock;
    Entry mEntries[kSaveQueueCapacity];
    u32 mHead = 0;
    u32 mCount = 0;
    port::Semaphore mSignal;
};

} // namespace

struct SaveStore {
    SaveVolume volume;
    std::unique_ptr<SaveCipher> cipher;
    SaveRequestQueue queue;
    std::unique_ptr<port::Thread> worker;
    // Set by the worker as it ends (manual reset: every later wait sees it).
    port::Event ended{true, false};
};

namespace {

// Null means not initialised. The release store pairs with the acquire load in store(), so a
// thread that sees the pointer also sees the finished volume and cipher.
std::atomic<SaveStore*> gStore{nullptr};

SaveStore* store() {
    return gStore.load(std::memory_order_acquire);
}

u32 workerEntry(void* param) {
    SaveStore* s = static_cast<SaveStore*>(param);
    for (;;) {
        s32 kind = kKindNothing;
        SaveFile::Request* request = nullptr;
        if (!s->queue.pop(kind, request))
            continue;
        if (kind == kKindStop)
            break;
        if (kind == kKindNothing || !request)
            continue;
        runSaveRequest(kind, *request);
    }
    s->ended.set();
    return 0;
}

std::string withSeparator(const char* root) {
    std::string text = root ? root : "";
    if (!text.empty() && text.back() != '\\' && text.back() != '/')
        text += '\\';
    return text;
}

} // namespace

// Runs on the worker and touches the handle's buffers without its lock: the busy state keeps the
// other operations off them until finish().
void runSaveRequest(s32 kind, SaveFile::Request& request) {
    SaveStore* s = store();
    SaveFile& file = *request.handle;
    SaveStatus result = kSaveDone;
    if (kind == kKindLoad) {
        SaveLoadRequest load{request.subDirectory, request.extension, request.check, request.userValue};
        std::vector<u8> record;
        std::string readable;
        std::string stored;
        result = loadNewestValid(s->volume, load, record, readable, stored);
        // Any other result leaves the handle's earlier data and paths as they were.
        if (result == kSaveDone || result == kSaveRecovered) {
            file.mReadablePath = readable;
            file.mStoredPath = stored;
            if (!request.checkOnly) {
                // Sized before the move empties `record`; a 3-byte record gets a 5-byte buffer of
                // zeros, which requestSave fills when it encodes.
                file.mFileBuffer.assign(record.size() + 2, 0);
                file.mData = std::move(record);
            }
        }
    } else {
        SaveWriteRequest write{request.subDirectory, request.extension, request.keepCount, request.plain,
                               request.commit};
        // Without data the file buffer may still hold an older record's bytes: nothing to write.
        const bool hasData = file.size() > 0;
        // A plain save stops at the data, so a 3-byte record writes 3 bytes where an enciphered
        // one writes 5, checksum included.
        const u32 bytes = request.plain ? file.size() : file.fileBufferSize();
        std::string readable;
        std::string stored;
        result = writeSaveFile(s->volume, write, hasData ? file.mFileBuffer.data() : nullptr,
                               hasData ? bytes : 0, file.size(), readable, stored);
        if (result == kSaveDone) {
            file.mReadablePath = readable;
            file.mStoredPath = stored;
        }
    }
    // Must come last: once idle, the handle may be changed, queued again or destroyed by its
    // owner, and `request` with it.
    file.finish(result);
}

const char* saveStorePassPhrase() {
    const char* phrase = std::getenv(kSavePassPhraseSetting);
    return phrase ? phrase : kDefaultSavePassPhrase;
}

SaveStatus saveStoreInit(const char* maker, const char* game, const char* passPhrase, char drive) {
    const char* setting = std::getenv(kSaveRootSetting);
    if (setting && *setting)
        return saveStoreInitAt(maker, game, passPhrase, setting);
    const char root[] = {drive, ':', '\\', '\0'};
    return saveStoreInitAt(maker, game, passPhrase, root);
}

SaveStatus saveStoreInitAt(const char* maker, const char* game, const char* passPhrase, const char* root) {
    if (store())
        return kSaveAlreadyInitialised;
    auto s = std::make_unique<SaveStore>();
    s->volume.root = withSeparator(root);
    s->cipher = SaveCipher::create(passPhrase);
    // An early return lets the unique_ptr free the store and leaves gStore null, so a later call
    // can try again.
    if (!s->cipher)
        return kSaveCipherFailed;
    s->volume.cipher = s->cipher.get();
    s->volume.dataDirectory = makeDataDirectoryName(maker, game);
    // Suspended until gStore is set, so the worker does not run while the store is still
    // unpublished.
    s->worker = port::createSuspendedThread(workerEntry, s.get(), kWorkerStackBytes, "SaveStore");
    if (!s->worker) {
        PORT_LOG_ERROR("savedata", "cannot start the save worker");
        return kSaveCipherFailed;
    }
    SaveStore* raw = s.release();
    gStore.store(raw, std::memory_order_release);
    raw->worker->resume();
    return kSaveDone;
}

SaveStatus saveStoreShutdown() {
    SaveStore* s = store();
    if (!s)
        return kSaveNotInitialised;
    // The stop request queues behind every waiting request, so they all finish first; while the
    // queue was full it is pushed again each 100 ms until the worker ends.
    s->queue.push(kKindStop, nullptr);
    while (!s->ended.wait(100))
        s->queue.push(kKindStop, nullptr);
    // The event is set just before the thread returns, and it lives in the store: the join makes
    // sure the thread has left before the delete.
    s->worker->join();
    gStore.store(nullptr, std::memory_order_release);
    delete s;
    return kSaveDone;
}

SaveFile::SaveFile() = default;

SaveFile::~SaveFile() {
    // The worker still holds this handle's request: let it finish before the buffers go.
    while (isBusy())
        port::sleepMs(1);
}

bool SaveFile::isBusy() const {
    port::ScopedLock lock(mLock);
    return mBusyState != kIdle;
}

s32 SaveFile::busyState() const {
    port::ScopedLock lock(mLock);
    return mBusyState;
}

SaveStatus SaveFile::lastResult() const {
    port::ScopedLock lock(mLock);
    return mLastResult;
}

// Both change under one lock, so a caller that sees kIdle and then asks for the last result gets
// that of the finished request.
void SaveFile::finish(SaveStatus result) {
    port::ScopedLock lock(mLock);
    mBusyState = kIdle;
    mLastResult = result;
}

SaveStatus SaveFile::clear() {
    if (isBusy())
        return kSaveBusy;
    if (mData.empty())
        return kSaveDone;
    mData.clear();
    mData.shrink_to_fit();
    mFileBuffer.clear();
    mFileBuffer.shrink_to_fit();
    mpRequest.reset();
    return kSaveDone;
}

SaveStatus SaveFile::writeAt(u32 offset, const void* bytes, u32 length) {
    if (isBusy())
        return kSaveBusy;
    if (!store())
        return kSaveNotInitialised;
    // Added in 64 bits: as u32, offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 and pass the
    // test below.
    const u64 end = static_cast<u64>(offset) + length;
    // The file buffer holds two more bytes, and its size is a 32-bit value.
    if (end > std::numeric_limits<u32>::max() - 2u)
        return kSaveNoData;
    // Both buffers grow together: with 10 bytes of data, 4 bytes at offset 12 make 16 of data and
    // 18 in the file buffer, and bytes 10 and 11 are zero. A write inside the data changes no
    // size.
    if (end > mData.size()) {
        mData.resize(static_cast<size_t>(end), 0);
        mFileBuffer.resize(static_cast<size_t>(end) + 2, 0);
    }
    if (length > 0) {
        if (bytes)
            std::memcpy(mData.data() + offset, bytes, length);
        else
            std::memset(mData.data() + offset, 0, length);
    }
    return kSaveDone;
}

SaveStatus SaveFile::requestLoad(const char* subDirectory, const char* extension, SaveCheck check,
                                 void* userValue, bool checkOnly) {
    if (isBusy())
        return kSaveBusy;
    SaveStore* s = store();
    if (!s)
        return kSaveNotInitialised;
    // The texts are copied, so the caller's strings may go after the call; `userValue` stays a
    // bare pointer and has to last until the handle is idle.
    auto request = std::make_unique<Request>();
    request->handle = this;
    request->subDirectory = subDirectory ? subDirectory : "";
    request->extension = extension ? extension : "";
    request->check = check;
    request->userValue = userValue;
    request->checkOnly = checkOnly;
    return queueRequest(*s, kKindLoad, kLoading, std::move(request));
}

SaveStatus SaveFile::requestSave(const char* subDirectory, const char* extension, s32 keepCount, bool plain,
                                 bool commit) {
    if (isBusy())
        return kSaveBusy;
    SaveStore* s = store();
    if (!s)
        return kSaveNotInitialised;
    const u32 size = this->size();
    // Encoded here on the caller's thread, before the handle is busy; the worker then writes from
    // mFileBuffer.
    if (size > 0)
        SaveLogFile::encode(plain ? nullptr : s->cipher.get(), mData.data(), size, mFileBuffer);
    auto request = std::make_unique<Request>();
    request->handle = this;
    request->subDirectory = subDirectory ? subDirectory : "";
    request->extension = extension ? extension : "";
    request->keepCount = keepCount;
    request->commit = commit;
    request->plain = plain;
    return queueRequest(*s, plain ? kKindSavePlain : kKindSaveEnciphered, kSaving, std::move(request));
}

SaveStatus SaveFile::queueRequest(SaveStore& store, s32 kind, s32 busyState,
                                  std::unique_ptr<Request> request) {
    mpRequest = std::move(request);
    SaveStatus previous = kSaveDone;
    {
        // Busy before the push: the worker may finish the request before push returns.
        port::ScopedLock lock(mLock);
        // Kept because the result reads kSaveDone while the request waits or runs, and a refused
        // push has to put the earlier one back.
        previous = mLastResult;
        mBusyState = busyState;
        mLastResult = kSaveDone;
    }
    if (!store.queue.push(kind, mpRequest.get())) {
        finish(previous); // refused: idle, as before the call
        return kSaveQueueFull;
    }
    return kSaveDone;
}

#include "platform/arcade/download_decryptor.h"

#include "port/crypto/md5.h"
#include "port/crypto/rc4.h"
#include "port/sys/clock.h"
#include "port/sys/file.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kThreadStackBytes = 256u << 10;
}

struct DownloadDecryptor::State {
    DecryptCallback callback = nullptr;
    void* userValue = nullptr;
    u32 paceMs = kDefaultPaceMs;
    std::atomic<u32> lastError{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> jobFinished{false};
    port::Event wake{true, false}; // set at stop, so the manager does not sleep out its period
    std::unique_ptr<port::Thread> worker;
    std::unique_ptr<port::Thread> manager;

    // Guards the ring and its indices. A new job goes before the front index; the oldest is the
    // slot just before the back index.
    port::CriticalSection ringLock;
    DecryptJob ring[kRingSlots] = {};
    u32 front = 0;
    u32 back = 0;

    u32 countLocked() const { return (back + kRingSlots - front) % kRingSlots; }
    DecryptJob* oldestLocked() {
        return countLocked() == 0 ? nullptr : &ring[(back + kRingSlots - 1) % kRingSlots];
    }
    void removeOldestLocked() {
        if (countLocked() == 0)
            return;
        back = (back + kRingSlots - 1) % kRingSlots;
        ring[back] = DecryptJob{};
    }

    void report(const DecryptJob& job, s32 code) {
        if (callback)
            callback(&job, job.destination, job.length, code, userValue);
    }

    void fail(const DecryptJob& job, u32 error) {
        lastError.store(error);
        report(job, kDecryptFailed);
        port::ScopedLock lock(ringLock);
        removeOldestLocked();
    }

    // Deciphers the oldest job (taken by the manager) into its destination.
    void runJob() {
        DecryptJob job;
        {
            port::ScopedLock lock(ringLock);
            DecryptJob* oldest = oldestLocked();
            if (!oldest)
                return;
            job = *oldest;
        }
        u8 digest[port::kMd5DigestSize];
        port::md5Digest(job.keyText, std::strlen(job.keyText), digest);
        port::Rc4Cipher cipher(digest, port::kMd5DigestSize);

        port::FileOpenOptions options; // shared reading, existing file only
        std::unique_ptr<port::File> file = port::openFile(job.path, options);
        if (!file) {
            fail(job, port::lastError());
            return;
        }
        std::vector<u8> block(kBlockBytes + 1, 0);
        u8* destination = static_cast<u8*>(job.destination);
        u32 done = 0;
        for (;;) {
            if (stop.load()) {
                return; // left in state 2: the manager reports it at shut-down
            }
            std::fill(block.begin(), block.end(), 0);
            u32 got = 0;
            if (!file->read(block.data(), kBlockBytes, &got)) {
                fail(job, port::lastError());
                return;
            }
            const bool last = got < kBlockBytes || static_cast<u64>(done) + got >= job.length;
            cipher.apply(block.data(), got);
            // Never past the caller's buffer, whatever the file holds.
            const u32 room = job.length - done;
            const u32 copied = std::min(got, room);
            if (copied > 0 && destination)
                std::memcpy(destination + done, block.data(), copied);
            done += copied;
            if (!last) {
                report(job, kDecryptProgress);
                continue;
            }
            if (done < job.length) {
                // The file ended before the bytes the caller waits for: a cut download.
                fail(job, port::kErrorHandleEof);
                return;
            }
            file.reset();
            report(job, kDecryptComplete);
            port::ScopedLock lock(ringLock);
            removeOldestLocked();
            return;
        }
    }

    static u32 workerEntry(void* param) {
        State* s = static_cast<State*>(param);
        s->runJob();
        s->jobFinished.store(true);
        return 0;
    }

    void joinWorker() {
        if (worker) {
            worker->join();
            worker.reset();
        }
        jobFinished.store(false);
    }

    void managerPass() {
        if (jobFinished.load())
            joinWorker();
        if (worker)
            return; // one job at a time
        DecryptJob failed{};
        bool cannotStart = false;
        {
            port::ScopedLock lock(ringLock);
            DecryptJob* oldest = oldestLocked();
            if (!oldest || oldest->state != DecryptJob::kQueued)
                return;
            oldest->state = DecryptJob::kTaken;
            worker = port::createSuspendedThread(workerEntry, this, kThreadStackBytes, "DownloadDecrypt");
            if (!worker) {
                failed = *oldest;
                removeOldestLocked();
                cannotStart = true;
            }
        }
        if (cannotStart) {
            lastError.store(port::kErrorNotEnoughMemory);
            report(failed, kDecryptFailed);
            stop.store(true);
            return;
        }
        worker->resume();
    }

    void shutDownJobs() {
        joinWorker();
        for (;;) {
            DecryptJob job;
            {
                port::ScopedLock lock(ringLock);
                DecryptJob* oldest = oldestLocked();
                if (!oldest || oldest->state != DecryptJob::kTaken)
                    return;
                job = *oldest;
                removeOldestLocked();
            }
            report(job, kDecryptShutDown);
        }
    }

    static u32 managerEntry(void* param) {
        State* s = static_cast<State*>(param);
        while (!s->stop.load()) {
            s->managerPass();
            if (s->stop.load())
                break;
            s->wake.wait(s->paceMs);
        }
        s->shutDownJobs();
        return 0;
    }
};

DownloadDecryptor::DownloadDecryptor(DecryptCallback callback, void* userValue, u32 paceMs)
    : mState(std::make_unique<State>()) {
    mState->callback = callback;
    mState->userValue = userValue;
    mState->paceMs = paceMs;
    if (!callback)
        return;
    mState->manager =
        port::createSuspendedThread(State::managerEntry, mState.get(), kThreadStackBytes, "DecryptManager");
    if (!mState->manager) {
        mState->lastError.store(port::kErrorNotEnoughMemory);
        return;
    }
    mState->manager->setPriority(port::ThreadPriority::BelowNormal);
    mState->manager->resume();
}

DownloadDecryptor::~DownloadDecryptor() {
    mState->stop.store(true);
    mState->wake.set();
    if (mState->manager)
        mState->manager->join();
    else
        mState->joinWorker();
}

bool DownloadDecryptor::isReady() const {
    return mState->lastError.load() == 0 && (!mState->callback || mState->manager);
}

s32 DownloadDecryptor::queue(const char* path, const char* keyText, void* destination, u32 length) {
    port::ScopedLock lock(mState->ringLock);
    if (mState->countLocked() >= kRingSlots - 1)
        return 0;
    mState->front = (mState->front + kRingSlots - 1) % kRingSlots;
    DecryptJob& job = mState->ring[mState->front];
    job = DecryptJob{};
    std::strncpy(job.path, path ? path : "", DecryptJob::kPathSize - 1);
    std::strncpy(job.keyText, keyText ? keyText : "", DecryptJob::kKeyTextSize - 1);
    job.destination = destination;
    job.length = length;
    job.state = DecryptJob::kQueued;
    return 1;
}

u32 DownloadDecryptor::lastError() const {
    return mState->lastError.load();
}

namespace {
// Guards the process's decryptor pointer for create, destroy and the calls that use it.
port::CriticalSection gDecryptorLock;
DownloadDecryptor* gDecryptor = nullptr;
} // namespace

s32 kivraDecryptorCreate(DecryptCallback callback, void* userValue) {
    port::ScopedLock lock(gDecryptorLock);
    if (gDecryptor)
        return 1;
    auto decryptor = std::make_unique<DownloadDecryptor>(callback, userValue);
    if (!decryptor->isReady())
        return -1;
    gDecryptor = decryptor.release();
    return 1;
}

void kivraDecryptorDestroy() {
    DownloadDecryptor* decryptor = nullptr;
    {
        port::ScopedLock lock(gDecryptorLock);
        decryptor = gDecryptor;
        gDecryptor = nullptr;
    }
    // Outside the lock: the shut-down callbacks may call back into these functions.
    delete decryptor;
}

s32 kivraQueueDecrypt(const char* path, const char* keyText, void* destination, u32 length) {
    port::ScopedLock lock(gDecryptorLock);
    return gDecryptor ? gDecryptor->queue(path, keyText, destination, length) : -1;
}

s32 kivraDecryptLastError() {
    port::ScopedLock lock(gDecryptorLock);
    return gDecryptor ? static_cast<s32>(gDecryptor->lastError()) : -1;
}

/*
 * Opens, reads, writes and positions files through POSIX descriptors, and reads in the background
 * for handles that ask for it. openFile turns an engine path into a descriptor, locks it where the
 * file system allows, and wraps it in a PosixFile. readAsync hands a job to a small pool of
 * workers, which post the result to the completion queue of the issuing thread; sleepAlertable on
 * that thread runs it. The handle, its jobs and its deliveries share one HandleState, whose count
 * of reads in flight holds back the close and whose closed flag drops late results.
 */
#include "port/sys/file.h"
#include "port/sys/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace port {

namespace {

// Holds the caller's pointer, not a copy. Its users load it once into a local, so the null test
// and the call see the same hooks.
std::atomic<const FileHooks*> gFileHooks{nullptr};

// What a handle shares with the workers reading for it.
struct HandleState {
    int fd = -1;
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::condition_variable idle;
    int inFlight = 0; // background reads queued or running (guarded by mutex)
};

// A finished background read waiting for its issuing thread to sleep alertably.
struct Delivery {
    std::shared_ptr<HandleState> handle;
    ReadCompletion completion;
    void* user;
    u32 error;
    u32 bytesRead;
};

// The per-thread list of finished background reads, run by sleepAlertable.
struct CompletionQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Delivery> items; // guarded by mutex
};

// The queue is shared, not owned by the thread alone: a job holds its own reference, so a worker
// can still post to it after the issuing thread has ended.
std::shared_ptr<CompletionQueue> currentQueue() {
    thread_local std::shared_ptr<CompletionQueue> queue = std::make_shared<CompletionQueue>();
    return queue;
}

struct ReadJob {
    std::shared_ptr<HandleState> handle;
    std::shared_ptr<CompletionQueue> queue;
    u64 offset;
    u8* buffer;
    u32 size;
    ReadCompletion completion;
    void* user;
};

// Reads until the size is reached, the file ends or an error comes. With 100 bytes asked at offset
// 950 of a 1000-byte file, the first pread gives 50, the next gives 0, and the job ends with
// success and 50 bytes.
void runJob(ReadJob& job) {
    u32 done = 0;
    u32 error = kErrorSuccess;
    while (done < job.size) {
        ssize_t got =
            pread(job.handle->fd, job.buffer + done, job.size - done, static_cast<off_t>(job.offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errorFromErrno(errno);
            break;
        }
        if (got == 0)
            break;
        done += static_cast<u32>(got);
    }
    {
        std::lock_guard<std::mutex> lock(job.queue->mutex);
        job.queue->items.push_back(Delivery{job.handle, job.completion, job.user, error, done});
    }
    job.queue->ready.notify_all();
    {
        // Counted down only after the last use of the descriptor and the buffer: at zero the
        // destructor closes the one, and its caller may free the other.
        std::lock_guard<std::mutex> lock(job.handle->mutex);
        --job.handle->inFlight;
    }
    // The file object may already be destroyed here; the job's reference keeps the condition
    // variable alive.
    job.handle->idle.notify_all();
}

// A few threads doing the reads of every handle. Started on first use and kept for the
// process's life (never destroyed, so exit never waits on them).
class ReadWorkers {
public:
    static ReadWorkers& instance() {
        static ReadWorkers* workers = new ReadWorkers();
        return *workers;
    }

    // False when no worker can be started.
    bool submit(ReadJob job) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!startWorkersLocked())
            return false;
        mJobs.push_back(std::move(job));
        mReady.notify_one();
        return true;
    }

private:
    static constexpr size_t kWorkerCount = 2;

    // Tops the pool up to kWorkerCount but accepts less: if the second thread cannot start,
    // mStarted is 1 and the result is true, and the next submit tries again.
    bool startWorkersLocked() {
        while (mStarted < kWorkerCount) {
            try {
                std::thread(&ReadWorkers::workerMain, this).detach();
            } catch (const std::system_error&) {
                return mStarted > 0;
            }
            ++mStarted;
        }
        return true;
    }

    void workerMain() {
        for (;;) {
            ReadJob job;
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mReady.wait(lock, [this] { return !mJobs.empty(); });
                job = std::move(mJobs.front());
                mJobs.pop_front();
            }
            runJob(job);
        }
    }

    std::mutex mMutex;
    std::condition_variable mReady;
    std::deque<ReadJob> mJobs; // guarded by mMutex
    size_t mStarted = 0;       // guarded by mMutex
};

class PosixFile final : public File {
public:
    PosixFile(int fd, const FileOpenOptions& options)
        : mState(std::make_shared<HandleState>()), mOptions(options) {
        mState->fd = fd;
    }

    // Order matters. The flag goes up first so that finished reads are not delivered, then queued
    // and running reads are waited for, and only then is the descriptor closed, since a worker
    // could otherwise read from a closed or reused number. The close also gives up the lock taken
    // at open.
    ~PosixFile() override {
        mState->closed = true;
        {
            std::unique_lock<std::mutex> lock(mState->mutex);
            mState->idle.wait(lock, [this] { return mState->inFlight == 0; });
        }
        ::close(mState->fd);
    }

    bool read(void* buffer, u32 size, u32* bytesRead) override {
        *bytesRead = 0;
        if (mOptions.access == FileAccess::Write)
            return fail(kErrorAccessDenied);
        auto* out = static_cast<u8*>(buffer);
        while (*bytesRead < size) {
            ssize_t got = ::read(mState->fd, out + *bytesRead, size - *bytesRead);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errorFromErrno(errno));
            }
            if (got == 0)
                break;
            *bytesRead += static_cast<u32>(got);
        }
        return succeed();
    }

    bool write(const void* buffer, u32 size, u32* bytesWritten) override {
        *bytesWritten = 0;
        if (mOptions.access == FileAccess::Read)
            return fail(kErrorAccessDenied);
        const auto* in = static_cast<const u8*>(buffer);
        while (*bytesWritten < size) {
            ssize_t put = ::write(mState->fd, in + *bytesWritten, size - *bytesWritten);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errorFromErrno(errno));
            }
            *bytesWritten += static_cast<u32>(put);
        }
        return succeed();
    }

    // Works out the target itself so that a negative one can be told from other failures before
    // the pointer moves. From position 10, a distance of -4 goes to 6, while -11 gives -1 and
    // fails with the pointer still at 10.
    bool seek(s64 distance, SeekOrigin origin, u64* newPosition) override {
        s64 base = 0;
        if (origin == SeekOrigin::Current) {
            base = lseek(mState->fd, 0, SEEK_CUR);
        } else if (origin == SeekOrigin::End) {
            struct stat st;
            base = fstat(mState->fd, &st) == 0 ? st.st_size : -1;
        }
        if (base < 0)
            return fail(errorFromErrno(errno));
        s64 target = base + distance;
        if (target < 0)
            return fail(kErrorNegativeSeek);
        if (lseek(mState->fd, target, SEEK_SET) < 0)
            return fail(errorFromErrno(errno));
        if (newPosition)
            *newPosition = static_cast<u64>(target);
        return succeed();
    }

    bool getSize(u64* bytes) override {
        struct stat st;
        if (fstat(mState->fd, &st) != 0)
            return fail(errorFromErrno(errno));
        *bytes = static_cast<u64>(st.st_size);
        return succeed();
    }

    bool setEndOfFile() override {
        off_t here = lseek(mState->fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(mState->fd, here) != 0)
            return fail(errorFromErrno(errno));
        return succeed();
    }

    bool readAsync(u64 offset, void* buffer, u32 size, ReadCompletion completion, void* user) override {
        if (!mOptions.backgroundReads)
            return fail(kErrorInvalidParameter);
        if (mOptions.access == FileAccess::Write)
            return fail(kErrorAccessDenied);
        {
            // Counted before the job is submitted, since a quick worker could otherwise count down
            // first and leave -1 for a moment. A failed submit takes the count back, or the
            // destructor would wait for ever.
            std::lock_guard<std::mutex> lock(mState->mutex);
            ++mState->inFlight;
        }
        // currentQueue is called here, on the calling thread, which ties the completion to this
        // thread whichever worker does the read.
        ReadJob job{mState, currentQueue(), offset, static_cast<u8*>(buffer), size, completion, user};
        if (!ReadWorkers::instance().submit(std::move(job))) {
            std::lock_guard<std::mutex> lock(mState->mutex);
            --mState->inFlight;
            return fail(kErrorNotEnoughMemory);
        }
        return succeed();
    }

private:
    static bool fail(u32 error) {
        setLastError(error);
        return false;
    }
    static bool succeed() {
        setLastError(kErrorSuccess);
        return true;
    }

    std::shared_ptr<HandleState> mState;
    FileOpenOptions mOptions;
};

int openFlags(const FileOpenOptions& options) {
    // O_CLOEXEC keeps a started program from inheriting the descriptor, and with it the file's
    // lock.
    int flags = O_CLOEXEC;
    switch (options.access) {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    // Emptying waits until the sharing lock is held, so a refused open destroys nothing.
    if (options.creation != FileCreation::OpenExisting)
        flags |= O_CREAT;
    return flags;
}

// -1 with `*error` set when the open must be refused.
int openChecked(const std::string& path, const FileOpenOptions& options, u32* error) {
    int fd = ::open(path.c_str(), openFlags(options), 0666);
    if (fd < 0) {
        *error = pathErrorFromErrno(errno, path);
        return -1;
    }
    struct stat st;
    // open accepts a folder for reading, so folders are turned away here; a failed fstat gets the
    // same error.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        *error = kErrorAccessDenied;
        return -1;
    }
    // Only a read-only open that lets others read takes the shared lock. A ReadWrite open with
    // FileSharing::Read still asks for the exclusive one, so while it holds the lock a second open
    // is refused whatever its options.
    const bool shared = options.sharing == FileSharing::Read && options.access == FileAccess::Read;
    // flock belongs to the open, not the process, so two opens within this program conflict too.
    // LOCK_NB makes a conflict fail at once instead of waiting.
    if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        *error = kErrorSharingViolation;
        return -1;
    }
    // Other lock failures (a file system without locks) leave the file unlocked: best effort.
    if (options.creation == FileCreation::CreateAlways && ftruncate(fd, 0) != 0) {
        *error = errorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

u32 readSectorSizeFile(const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "r");
    if (!file)
        return 0;
    unsigned value = 0;
    if (std::fscanf(file, "%u", &value) != 1)
        value = 0;
    std::fclose(file);
    return value;
}

} // namespace

// Tries the name as translated first and searches without regard to case only when a read-only
// open found nothing. An open that may write keeps the exact spelling.
std::unique_ptr<File> openFile(const char* enginePath, const FileOpenOptions& options) {
    std::string path;
    if (!translatePath(enginePath, path))
        return nullptr;
    u32 error = kErrorSuccess;
    int fd = openChecked(path, options, &error);
    if (fd < 0 && (error == kErrorFileNotFound || error == kErrorPathNotFound) &&
        options.access == FileAccess::Read) {
        std::string onDisk;
        if (resolvePath(enginePath, onDisk) && onDisk != path)
            fd = openChecked(onDisk, options, &error);
    }
    if (fd < 0) {
        setLastError(error);
        return nullptr;
    }
    std::unique_ptr<File> file = std::make_unique<PosixFile>(fd, options);
    const FileHooks* hooks = gFileHooks.load();
    if (hooks && hooks->wrapFile)
        file = hooks->wrapFile(hooks->user, std::move(file));
    setLastError(kErrorSuccess);
    return file;
}

// Results of closed handles are dropped without counting, and the wait goes on toward the same
// deadline. The queue is looked at before any wait, so a timeout of 0 still runs reads that have
// already finished.
bool sleepAlertable(u32 timeoutMs) {
    std::shared_ptr<CompletionQueue> queue = currentQueue();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        if (!queue->items.empty()) {
            // Moved out so that the completions run without the lock: a completion may start
            // another read or sleep again, and workers can keep posting meanwhile.
            std::vector<Delivery> batch(std::make_move_iterator(queue->items.begin()),
                                        std::make_move_iterator(queue->items.end()));
            queue->items.clear();
            lock.unlock();
            bool ran = false;
            // The closed flag is tested right before each call, because a completion earlier in
            // the batch may have destroyed the handle of a later one.
            for (Delivery& delivery : batch) {
                // A closed handle's reader may be gone with it.
                if (delivery.handle->closed)
                    continue;
                delivery.completion(delivery.user, delivery.error, delivery.bytesRead);
                ran = true;
            }
            if (ran)
                return true;
            lock.lock();
            continue;
        }
        if (timeoutMs == kWaitInfinite) {
            queue->ready.wait(lock, [&] { return !queue->items.empty(); });
        } else if (!queue->ready.wait_until(lock, deadline, [&] { return !queue->items.empty(); })) {
            return false;
        }
    }
}

bool volumeSectorSize(const char* enginePath, u32* bytesPerSector) {
    const FileHooks* hooks = gFileHooks.load();
    if (hooks && hooks->sectorSize)
        return hooks->sectorSize(hooks->user, enginePath, bytesPerSector);

    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        setLastError(pathErrorFromErrno(errno, path));
        return false;
    }
    // The block device's logical sector, found for a whole disk or one of its partitions. Only
    // optical-style 2048-byte sectors matter to callers; buffered reads need no alignment, so every
    // other size (and volumes without a device) reads as 512.
    std::string device =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // A partition has no queue folder of its own, so the second try looks in its parent, the whole
    // disk. A disk that reports 4096 gives 512 here.
    u32 logical = readSectorSizeFile(device + "/queue/logical_block_size");
    if (logical == 0)
        logical = readSectorSizeFile(device + "/../queue/logical_block_size");
    *bytesPerSector = logical == 2048 ? 2048 : 512;
    setLastError(kErrorSuccess);
    return true;
}

void installFileHooks(const FileHooks* hooks) {
    gFileHooks.store(hooks);
}

} // namespace port

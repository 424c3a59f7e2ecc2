/*
 * Maps a file shared between processes and sets up the pthread objects that live inside such a
 * mapping. Opening runs under the file's lock from the size check to the end of preparation, so
 * openers take turns and later ones find a region already prepared. The mutex and condition
 * helpers take raw pointers into that memory, and timed waits use deadlines on the monotonic
 * clock.
 */
#include "port/ipc/shared_region.h"

#include "port/sys/log.h"
#include "port/sys/sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace port::detail {
namespace {

// Holds the file's lock for the scope; the region is made and checked only under it.
class FileLock {
public:
    explicit FileLock(int fd) : mFd(fd) {
        while (flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { flock(mFd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int mFd;
};

} // namespace

SharedRegion::~SharedRegion() {
    close();
}

// Any earlier mapping is dropped first, even when this call then fails. `isReady` and `prepare`
// run with the file lock held, and `isReady` may be shown arbitrary old bytes.
bool SharedRegion::open(const std::string& path, size_t bytes,
                        const std::function<bool(const void*)>& isReady,
                        const std::function<void(void*)>& prepare) {
    close();
    if (path.empty() || bytes == 0)
        return false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        PORT_LOG_ERROR("ipc", "cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    void* data = MAP_FAILED;
    {
        // The inner scope ends before the descriptor is closed, because the lock's destructor
        // still needs it.
        FileLock lock(fd);
        struct stat info {};
        // The file must reach `bytes` before it is used through the mapping, as touching pages
        // past its end raises SIGBUS. A longer file is never cut; growth adds zero bytes.
        bool sized =
            fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            (static_cast<size_t>(info.st_size) >= bytes || ftruncate(fd, static_cast<off_t>(bytes)) == 0);
        if (sized)
            data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            PORT_LOG_ERROR("ipc", "cannot map %zu bytes of %s: %s", bytes, path.c_str(),
                           std::strerror(errno));
        } else if (!isReady(data)) {
            std::memset(data, 0, bytes);
            prepare(data);
        }
    }
    // The mapping stays valid without the descriptor.
    ::close(fd);
    if (data == MAP_FAILED)
        return false;
    mData = data;
    mSize = bytes;
    return true;
}

void SharedRegion::close() {
    if (mData)
        munmap(mData, mSize);
    mData = nullptr;
    mSize = 0;
}

void initSharedMutex(void* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // With a robust mutex, the next locker is told of a dead owner instead of waiting for ever.
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(mutex), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void initSharedCondition(void* condition) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // Deadlines for this condition must come from the same clock, as monotonicDeadline gives them;
    // the default would be the wall clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(static_cast<pthread_cond_t*>(condition), &attributes);
    pthread_condattr_destroy(&attributes);
}

bool lockSharedMutex(void* mutex, u32 timeoutMs) {
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    int result;
    if (timeoutMs == kWaitInfinite) {
        result = pthread_mutex_lock(m);
    } else {
        timespec deadline = monotonicDeadline(timeoutMs);
        result = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    }
    // EOWNERDEAD means the lock is now held by this caller. If it were unlocked without being
    // marked consistent, every later lock would fail with ENOTRECOVERABLE.
    if (result == EOWNERDEAD) {
        // The other process died holding it; what it guards is plain flags, still usable.
        pthread_mutex_consistent(m);
        return true;
    }
    return result == 0;
}

timespec monotonicDeadline(u32 ms) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Both parts are below one second, so one carry is enough: 10.7 s plus 1500 ms gives 11 s and
    // 1,200,000,000 ns, which becomes 12 s and 200,000,000 ns.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

void unlockSharedMutex(void* mutex) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

} // namespace port::detail

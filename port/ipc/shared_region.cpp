#include "port/ipc/shared_region.h"

#include "port/sys/log.h"
#include "port/sys/sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace port::detail {
namespace {

// An open-file-description lock on the whole file: held shared by every opener for as long as
// the object is open, so the object lives exactly while someone has it open (and a process that
// dies lets go of it). Changing the kind of such a lock is atomic.
bool lockFile(int fd, short kind, bool wait) {
    struct flock lock {};
    lock.l_type = kind;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

SharedRegion::~SharedRegion() {
    close();
}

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
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        PORT_LOG_ERROR("ipc", "%s is not a plain file", path.c_str());
        ::close(fd);
        return false;
    }

    // Nobody else has it open: whatever the file holds is left from objects that are gone,
    // and this opener makes the object afresh before anyone else may look at it.
    bool alone = lockFile(fd, F_WRLCK, false);
    if (!alone && !lockFile(fd, F_RDLCK, true)) {
        PORT_LOG_ERROR("ipc", "cannot lock %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    bool sized = alone ? ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0
                       : fstat(fd, &info) == 0 && (static_cast<size_t>(info.st_size) >= bytes ||
                                                   ftruncate(fd, static_cast<off_t>(bytes)) == 0);
    void* data = sized ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (data == MAP_FAILED) {
        PORT_LOG_ERROR("ipc", "cannot map %zu bytes of %s: %s", bytes, path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (alone) {
        prepare(data);
        lockFile(fd, F_RDLCK, false); // let the others in
    } else if (!isReady(data)) {
        PORT_LOG_ERROR("ipc", "%s is damaged while in use", path.c_str());
        munmap(data, bytes);
        ::close(fd);
        return false;
    }
    mFd = fd;
    mData = data;
    mSize = bytes;
    return true;
}

void SharedRegion::close() {
    if (mData)
        munmap(mData, mSize);
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
    mData = nullptr;
    mSize = 0;
}

void initSharedMutex(void* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(mutex), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void initSharedCondition(void* condition) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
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

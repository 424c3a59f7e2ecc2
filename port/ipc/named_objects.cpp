/*
 * Gives processes events, mutexes and plain memory that they share by name. Each name becomes a
 * path in the runtime folder, and a shared region is opened there with one callback that
 * recognises a prepared region and another that prepares it. Events and mutexes keep their pthread
 * objects inside the region, so every opener works on the same lock and state. The object in each
 * process holds just its own region, reached through a private State.
 */
#include "port/ipc/named_event.h"
#include "port/ipc/named_mutex.h"
#include "port/ipc/runtime_folder.h"
#include "port/ipc/shared_memory.h"
#include "port/ipc/shared_region.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace port {
namespace {

// Written last when a region is made: a region without it is made again.
constexpr u32 kEventMagic = 0x54564545; // "EEVT"
constexpr u32 kMutexMagic = 0x5854554D; // "MUTX"
// Both layouts carry this number, so a change to the fields of either needs a new value; regions
// with the old one are then no longer recognised and are prepared again.
constexpr u32 kLayoutVersion = 1;

// Lives in memory shared between processes, so it holds no pointers and all users must agree on
// its exact layout. The mutex guards signalled, while manualReset is written just once, during
// preparation.
struct SharedEventLayout {
    u32 magic;
    u32 version;
    u32 manualReset;
    u32 signalled;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

struct SharedMutexLayout {
    u32 magic;
    u32 version;
    pthread_mutex_t mutex;
};

} // namespace

struct NamedEvent::State {
    detail::SharedRegion region;
    SharedEventLayout* shared() const { return static_cast<SharedEventLayout*>(region.data()); }
};

std::unique_ptr<NamedEvent> NamedEvent::createOrOpen(const std::string& name, bool manualReset,
                                                     bool initiallySignalled) {
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<NamedEvent> event(new NamedEvent);
    event->mState = std::make_unique<State>();
    bool opened = event->mState->region.open(
        runtimeObjectPath("event", name), sizeof(SharedEventLayout),
        [](const void* data) {
            auto* e = static_cast<const SharedEventLayout*>(data);
            return e->magic == kEventMagic && e->version == kLayoutVersion;
        },
        [&](void* data) {
            auto* e = static_cast<SharedEventLayout*>(data);
            detail::initSharedMutex(&e->mutex);
            detail::initSharedCondition(&e->condition);
            // The arguments matter only when the region is being prepared; an opener that finds it
            // ready never gets here, so its own kind and first state are ignored.
            e->manualReset = manualReset ? 1 : 0;
            e->signalled = initiallySignalled ? 1 : 0;
            e->version = kLayoutVersion;
            e->magic = kEventMagic;
        });
    if (!opened)
        return nullptr;
    return event;
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
NamedEvent::~NamedEvent() = default;

// Wakes all waiters whatever the kind. With an auto-reset event the first to retake the mutex
// clears the flag, and the others find 0 and wait on. The flag does not count: two calls before
// anyone waits release one auto-reset waiter.
void NamedEvent::set() {
    SharedEventLayout* e = mState->shared();
    detail::lockSharedMutex(&e->mutex, kWaitInfinite);
    e->signalled = 1;
    detail::unlockSharedMutex(&e->mutex);
    pthread_cond_broadcast(&e->condition);
}

void NamedEvent::reset() {
    SharedEventLayout* e = mState->shared();
    detail::lockSharedMutex(&e->mutex, kWaitInfinite);
    e->signalled = 0;
    detail::unlockSharedMutex(&e->mutex);
}

bool NamedEvent::wait(u32 timeoutMs) {
    SharedEventLayout* e = mState->shared();
    detail::lockSharedMutex(&e->mutex, kWaitInfinite);
    // An absolute deadline, so wakeups that find the flag clear do not lengthen the total wait. It
    // is not used for an infinite wait, where 0 merely avoids computing one from the special
    // value.
    timespec deadline = detail::monotonicDeadline(timeoutMs == kWaitInfinite ? 0 : timeoutMs);
    while (e->signalled == 0 && timeoutMs != 0) {
        int result = timeoutMs == kWaitInfinite
                         ? pthread_cond_wait(&e->condition, &e->mutex)
                         : pthread_cond_clockwait(&e->condition, &e->mutex, CLOCK_MONOTONIC, &deadline);
        // The wait retakes the mutex, and this result means its former holder died with it. This
        // thread now owns it and must mark it consistent, or unlocking would make it unusable for
        // everyone.
        if (result == EOWNERDEAD)
            pthread_mutex_consistent(&e->mutex);
        else if (result == ETIMEDOUT)
            break;
    }
    // Looked at again even after a timeout, so a set that arrives right at the deadline still
    // counts. Testing and clearing under one hold of the mutex lets a single waiter consume an
    // auto-reset signal.
    bool signalled = e->signalled != 0;
    if (signalled && e->manualReset == 0)
        e->signalled = 0;
    detail::unlockSharedMutex(&e->mutex);
    return signalled;
}

struct NamedMutex::State {
    detail::SharedRegion region;
    SharedMutexLayout* shared() const { return static_cast<SharedMutexLayout*>(region.data()); }
};

std::unique_ptr<NamedMutex> NamedMutex::createOrOpen(const std::string& name) {
    std::unique_ptr<NamedMutex> mutex(new NamedMutex);
    mutex->mState = std::make_unique<State>();
    bool opened = mutex->mState->region.open(
        runtimeObjectPath("mutex", name), sizeof(SharedMutexLayout),
        [](const void* data) {
            auto* m = static_cast<const SharedMutexLayout*>(data);
            return m->magic == kMutexMagic && m->version == kLayoutVersion;
        },
        [](void* data) {
            // No owner is recorded at creation: the mutex starts free, and an opener that finds it
            // ready leaves its state alone, even if another process holds it.
            auto* m = static_cast<SharedMutexLayout*>(data);
            detail::initSharedMutex(&m->mutex);
            m->version = kLayoutVersion;
            m->magic = kMutexMagic;
        });
    if (!opened)
        return nullptr;
    return mutex;
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::lock(u32 timeoutMs) {
    return detail::lockSharedMutex(&mState->shared()->mutex, timeoutMs);
}

void NamedMutex::unlock() {
    detail::unlockSharedMutex(&mState->shared()->mutex);
}

struct SharedMemory::State {
    detail::SharedRegion region;
};

// Unlike events and mutexes this region has no header, so any existing contents are accepted as
// they are, and callers must agree among themselves on layout and locking.
std::unique_ptr<SharedMemory> SharedMemory::createOrOpen(const std::string& name, size_t bytes) {
    std::unique_ptr<SharedMemory> memory(new SharedMemory);
    memory->mState = std::make_unique<State>();
    // A new file reads as 0 bytes already; nothing to prepare.
    bool opened = memory->mState->region.open(
        runtimeObjectPath("mapping", name), bytes, [](const void*) { return true; }, [](void*) {});
    if (!opened)
        return nullptr;
    return memory;
}

SharedMemory::~SharedMemory() = default;

// The pointer belongs to the region and is good only as long as this object lives.
u8* SharedMemory::data() const {
    return static_cast<u8*>(mState->region.data());
}

size_t SharedMemory::size() const {
    return mState->region.size();
}

} // namespace port

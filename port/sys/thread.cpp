/*
 * Runs threads on pthreads with a start that can be held back. createSuspendedThread() starts the
 * pthread at once, but threadMain() waits on a condition variable until resume() lets it call the
 * entry, or join() or the destructor cancels it. The object and the thread each hold a reference
 * to one ThreadState, whose mutex guards the flags, the exit code and the id. The entry, its
 * parameter and the name are set before the thread exists and only read afterwards.
 */
#include "port/sys/thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

namespace port {
namespace {

#if defined(PROJECT_SANITIZE) || defined(PROJECT_THREAD_SANITIZE)
constexpr size_t kMinimumStack = 4u << 20; // sanitizer frames are large
#else
// A floor of 512 KiB; larger requests are only rounded up to whole pages.
constexpr size_t kMinimumStack = 512u << 10;
#endif

std::atomic<u32> gNextThreadId{1};
// 0 means that this thread has no id yet, which is why the counter above starts at 1.
thread_local u32 tThreadId = 0;

// Shared between the object and the thread so either may end first.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable cv;
    bool resumed = false;
    bool cancelled = false; // released without running
    bool finished = false;
    u32 exitCode = kStillActive;
    u32 id = 0;
    Thread::Entry entry = nullptr;
    void* param = nullptr;
    std::string name;
};

void* threadMain(void* arg) {
    // A pthread entry gets one raw pointer, so the reference arrives in a heap-allocated
    // shared_ptr. The thread copies it and frees the holder; its own copy then keeps the state
    // alive even if the object is destroyed.
    auto* holder = static_cast<std::shared_ptr<ThreadState>*>(arg);
    std::shared_ptr<ThreadState> state = *holder;
    delete holder;

    bool run;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // The predicate covers a resume or cancel that came before this wait began, as well as
        // spurious wake-ups.
        state->cv.wait(lock, [&] { return state->resumed || state->cancelled; });
        // The two flags are never both set: each is set under the mutex, and only while the other
        // is clear or already past changing.
        run = !state->cancelled;
        state->id = currentThreadId();
    }
    setCurrentThreadName(state->name.c_str());
    // The entry runs without the mutex, so exitCode() and id() do not block for as long as it
    // takes.
    u32 code = run ? state->entry(state->param) : 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->exitCode = code;
        state->finished = true;
    }
    state->cv.notify_all();
    return nullptr;
}

class PosixThread final : public Thread {
public:
    PosixThread(pthread_t handle, std::shared_ptr<ThreadState> state)
        : mHandle(handle), mState(std::move(state)) {}

    ~PosixThread() override {
        bool wasResumed;
        {
            std::lock_guard<std::mutex> lock(mState->mutex);
            wasResumed = mState->resumed;
            if (!wasResumed)
                mState->cancelled = true;
        }
        mState->cv.notify_all();
        // join() has used up the handle; joining or detaching it a second time is undefined.
        if (mJoined)
            return;
        // A resumed thread may still be running, so it is left to finish on its own reference to
        // the state. A cancelled one skips the entry, so the join is short.
        if (wasResumed)
            pthread_detach(mHandle);
        else
            pthread_join(mHandle, nullptr);
    }

    void resume() override {
        {
            std::lock_guard<std::mutex> lock(mState->mutex);
            if (mState->resumed || mState->cancelled)
                return;
            mState->resumed = true;
        }
        mState->cv.notify_all();
    }

    u32 exitCode() const override {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->finished ? mState->exitCode : kStillActive;
    }

    void join() override {
        if (mJoined)
            return;
        {
            std::lock_guard<std::mutex> lock(mState->mutex);
            // Without the cancel, joining a thread that still waits for resume() would block
            // forever.
            if (!mState->resumed)
                mState->cancelled = true;
        }
        mState->cv.notify_all();
        pthread_join(mHandle, nullptr);
        mJoined = true;
    }

    bool setPriority(ThreadPriority priority) override {
        mPriority = priority; // recorded only: Linux needs privileges to raise a thread
        return true;
    }

    bool setIdealProcessor(u32 processor) override {
        mIdealProcessor = processor; // a hint, never a pin
        return true;
    }

    const char* name() const override { return mState->name.c_str(); }

    u32 id() const override {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->id;
    }

private:
    pthread_t mHandle;
    std::shared_ptr<ThreadState> mState;
    bool mJoined = false;
    ThreadPriority mPriority = ThreadPriority::Normal;
    u32 mIdealProcessor = 0;
};

} // namespace

std::unique_ptr<Thread> createSuspendedThread(Thread::Entry entry, void* param, size_t stackBytes,
                                              const char* name) {
    auto state = std::make_shared<ThreadState>();
    state->entry = entry;
    state->param = param;
    state->name = name ? name : "";

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return nullptr;
    size_t stack = std::max(stackBytes, kMinimumStack);
    long page = sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages, as some systems refuse other sizes. With 4096-byte pages, 600000
    // becomes 147 pages, or 602112 bytes.
    if (page > 0)
        stack =
            (stack + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
    pthread_attr_setstacksize(&attr, stack);

    auto* holder = new std::shared_ptr<ThreadState>(state);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, threadMain, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was started to free the holder, so it is still owned here.
        delete holder;
        return nullptr;
    }
    return std::make_unique<PosixThread>(handle, std::move(state));
}

u32 currentThreadId() {
    // The id is assigned at a thread's first call. Relaxed order is enough because only the
    // uniqueness of the number matters.
    if (tThreadId == 0)
        tThreadId = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    return tThreadId;
}

void setCurrentThreadName(const char* name) {
    if (!name || !*name)
        return;
    char cut[16]; // the kernel keeps 15 characters
    // strncpy() adds no terminator when the name fills the space, hence the explicit one below.
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

u32 logicalProcessorCount() {
    cpu_set_t set;
    // The affinity mask can hold fewer processors than are online; the online count is only the
    // fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<u32>(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<u32>(n) : 1u;
}

} // namespace port

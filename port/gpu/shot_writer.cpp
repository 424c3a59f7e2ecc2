#include "port/gpu/shot_writer.h"

#include "port/sys/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace port::gpu {

ShotWriter::ShotWriter(u32 capacity) : mSlots(capacity != 0 ? capacity : 1) {
    mThread = std::thread([this] { run(); });
}

ShotWriter::~ShotWriter() {
    finish();
}

void ShotWriter::setBeforeWrite(std::function<void(const std::string& path)> hook) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBeforeWrite = std::move(hook);
}

ShotWriter::Offer ShotWriter::offer(const std::string& path, const KeptPictureSink& sink) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFinishing)
        return Offer::Finished;
    Slot* slot = nullptr;
    for (Slot& s : mSlots)
        if (!s.busy) {
            slot = &s;
            break;
        }
    if (slot == nullptr) {
        ++mDropped;
        return Offer::Dropped;
    }
    if (!sink.shareKept(slot->picture))
        return Offer::NothingKept;
    slot->path = path;
    slot->busy = true;
    mQueue.push_back(static_cast<size_t>(slot - mSlots.data()));
    mChanged.notify_all();
    return Offer::Queued;
}

void ShotWriter::run() {
    port::setCurrentThreadName("ShotWriter");
    // The encoding gives way to the frame's own threads when they want the processors (lowering
    // a thread's priority needs no privilege; a refusal leaves it as it was).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return !mQueue.empty() || mFinishing; });
        if (mQueue.empty())
            return; // finishing, and everything queued is written
        Slot& slot = mSlots[mQueue.front()];
        const std::function<void(const std::string&)> beforeWrite = mBeforeWrite;
        lock.unlock();
        if (beforeWrite)
            beforeWrite(slot.path);
        // A screen shows no alpha: the picture is what it showed.
        const KeptPicture& p = slot.picture;
        const PixelsView view(p.width, p.height, p.format, p.pixels.get(), true);
        std::string error;
        const bool ok = writeSurfacePng(slot.path, view, error);
        lock.lock();
        mQueue.pop_front();
        slot.picture.pixels.reset(); // the sink may keep its next picture in that memory again
        slot.busy = false;
        if (ok) {
            ++mWritten;
        } else if (!mFailed) {
            mFailed = true;
            mFailure = error; // it names the file
        }
        mChanged.notify_all();
    }
}

void ShotWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFinishing = true;
        mChanged.notify_all();
    }
    if (mThread.joinable())
        mThread.join();
}

u64 ShotWriter::written() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWritten;
}

u64 ShotWriter::dropped() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDropped;
}

bool ShotWriter::takeFailure(std::string& error) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mFailed || mFailureTaken)
        return false;
    mFailureTaken = true;
    error = mFailure;
    return true;
}

} // namespace port::gpu

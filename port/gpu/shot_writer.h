#pragma once

// Writes kept pictures as PNG files on a thread of its own, so the thread that takes a picture
// pays neither a copy of its pixels (the writer shares the kept picture's, which stay as they are
// while it holds them) nor the encoding. At most `capacity` pictures wait (the one being written
// among them); a picture offered while they all wait is dropped and counted.

#include "port/gpu/kept_picture_sink.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace port::gpu {

class ShotWriter {
public:
    explicit ShotWriter(u32 capacity = 2);
    // Finishes first.
    ~ShotWriter();
    ShotWriter(const ShotWriter&) = delete;
    ShotWriter& operator=(const ShotWriter&) = delete;

    enum class Offer { Queued, Dropped, NothingKept, Finished };
    // One taking thread: takes the picture `sink` keeps, to be written to `path` as an opaque
    // 8-bit RGBA PNG. Dropped (and counted) when every slot waits; refused once finished.
    Offer offer(const std::string& path, const KeptPictureSink& sink);

    // Waits until every picture queued is written, then ends the thread; later offers are refused.
    void finish();

    u64 written() const;
    u64 dropped() const;
    // The first picture that could not be written, once: true with its reason, then false.
    bool takeFailure(std::string& error);

    // Tests: called on the writer's thread before each picture is encoded, with its path (it may
    // block, to hold the writer back). Set before the first offer.
    void setBeforeWrite(std::function<void(const std::string& path)> hook);

private:
    struct Slot {
        std::string path;
        KeptPicture picture; // let go of once written
        bool busy = false;
    };
    void run();

    std::vector<Slot> mSlots;
    std::function<void(const std::string&)> mBeforeWrite;
    mutable std::mutex mMutex; // guards the queue, the slots' busy flags, the counts and the failure
    std::condition_variable mChanged;
    std::deque<size_t> mQueue; // slots in the order offered
    bool mFinishing = false;
    u64 mWritten = 0;
    u64 mDropped = 0;
    bool mFailed = false;
    bool mFailureTaken = false;
    std::string mFailure;
    std::thread mThread;
};

} // namespace port::gpu

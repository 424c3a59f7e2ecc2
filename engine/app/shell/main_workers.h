#pragma once

// The job-thread records of the main system; shared by its source files only.

#include "engine/app/shell/main_system.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// How long a job thread keeps looking for the next run before it sleeps: a frame's runs follow
// each other within microseconds, so a worker that spins through the gaps is never woken by the
// kernel between them, and one that finds nothing gives its processor back soon. The longest gap
// inside a frame is a pass the caller makes alone (prepare-draw over 10,000 units, tens of us);
// a worker asleep when the next pass starts comes back some ten microseconds after the call that
// wakes it, which costs the caller a few more. No longer: every spinning thread is a processor
// taken from the rest of the machine (the cabinet's peers run beside the game) after every run.
// After a run whose next one came late the last two times the threads do not look at all.
inline constexpr auto kJobSpin = std::chrono::microseconds(100); // the default look

// One cache line each: the caller writes `argument` between runs and reads `sleeping` every run,
// the worker writes `sleeping` only when it goes to sleep.
struct alignas(64) sMain::JobWorker {
    std::unique_ptr<port::Thread> thread;
    std::unique_ptr<port::Event> ready; // auto-reset; set once the thread runs
    void* argument = nullptr;           // the per-thread job argument of forms 1 and 3
    u32 index = 0;
    bool enabled = false;
    std::atomic<bool> quit{false};
    sMain* owner = nullptr;
    // A worker that found no run for a while sleeps here; a run that wants it wakes it.
    std::atomic<bool> sleeping{false};
    // Run number (high 32 bits) and jobs this thread finished in it (low 32); the caller adds
    // these up instead of every thread raising one shared count.
    std::atomic<u64> finished{0};
    std::mutex sleepLock; // guards nothing but the sleep and the wake-up
    std::condition_variable wake;
};

// The job run in progress, over four cache lines: the waiting job threads spin on the run
// number alone, so that the caller's writes of the next run's parameters cost it one transfer of
// their line; the ticket, claimed by the threads of a run, has a line of its own so that the
// caller's claims on a run it keeps to itself stay on its own processor.
struct sMain::JobRun {
    alignas(64) std::atomic<u32> published{0}; // the last run's number; the parameters below are its
    alignas(64) std::atomic<u32> chunk{1};
    std::atomic<u32> threads{1}; // the caller and job threads 1 to threads - 1 take part
    std::atomic<u32> callForm{0};
    // The share delay and share work in the caller's clock ticks; the caller's alone.
    u64 shareDelayTicks = 0;
    u64 shareWorkTicks = 0;
    u64 lookTicks = 0;
    f64 ticksPerNanosecond = 0; // measured when the threads start
    // Run number (high 32 bits), job count (16 bits) and next job to hand out (low 16) in one
    // word: a claim by a thread that still looks at an older run fails instead of taking a job
    // of the new one, and the count a claim is bounded by is always its own run's.
    alignas(64) std::atomic<u64> ticket{0};
    // The caller's sleep when a thread that holds a chunk has lost its processor: while
    // `callerWaits` is set each thread that finishes a chunk raises `chunksDone` and wakes it.
    alignas(64) std::atomic<bool> callerWaits{false};
    std::atomic<u32> chunksDone{0};
    // Raised by readyJobThreads: a sleeping worker that sees it move spins again, and wakes the
    // next sleeping one of the first `readyThreads`, so that a run published soon after finds the
    // threads awake. Read only by sleeping workers.
    alignas(64) std::atomic<u32> readied{0};
    std::atomic<u32> readyThreads{1};
    // The run after which the threads do not look for the next one (none: ~0), set with the run
    // and cleared by readyJobThreads. Read by spinning workers every few dozen pauses.
    std::atomic<u32> parkedAfter{~0u};
    // How long a thread looks for the next run, read as each look starts.
    std::atomic<s64> lookNanoseconds{std::chrono::nanoseconds(kJobSpin).count()};

    static u64 makeTicket(u32 run, u32 count, u32 next) {
        return (static_cast<u64>(run) << 32) | (static_cast<u64>(count) << 16) | next;
    }
    static u32 runOf(u64 ticket) { return static_cast<u32>(ticket >> 32); }
    static u32 countOf(u64 ticket) { return static_cast<u32>(ticket >> 16) & 0xFFFFu; }
    static u32 nextOf(u64 ticket) { return static_cast<u32>(ticket) & 0xFFFFu; }
    static_assert(kJobTableTwoWord <= 0xFFFFu, "job counts fit the ticket");

    // What the runs of the last frames cost, keyed by their first job: a frame queues the same
    // runs as the last one (a line's pass starts at the line's first unit), so whether a run is
    // worth sharing is known before it starts, without looking at the clock while it runs. The
    // caller's alone; on lines of their own, apart from what the job threads read.
    struct History {
        const void* object = nullptr;
        const void* function = nullptr;
        // Ticks a job of the last two runs, in 1/256 ticks, at the caller's pace alone; the
        // smaller one counts, so that one interrupted run does not make the next one shared.
        u32 jobTicks[2] = {0, 0};
        u32 lastUse = 0; // wraps after some days of frames: then only one choice of way is poor
        u8 callForm = 0;
        bool known = false; // a run of this key was measured
        u8 newest : 1 = 0;
        // Bit 0: the gap from the last run of this key to the next shared run was longer than the
        // threads' look; bit 1: the time before.
        u8 longGaps : 2 = 0;
    };
    static_assert(sizeof(History) == 32, "a set of ways is four cache lines");
    static constexpr u32 kHistoryWays = 8;
    static constexpr u32 kHistorySize = 512;
    alignas(64) History history[kHistorySize];
    u32 historyUse = 0;
    // The last run the threads shared and when it ended, for the gap to the next one, and
    // whether a frame began since.
    History* lastShared = nullptr;
    u64 lastSharedEnd = 0;
    bool frameSinceShared = false;

    // The entry of the runs whose first job is `object` and `function` in call form `form`; a run
    // new to it finds it unknown. Eight ways a set, so that the runs of a frame (two a line at most
    // in the unit manager) do not push each other out; a new run takes the way used longest ago.
    History& historyOf(const void* object, const void* function, u32 form) {
        // Units and job functions sit at small strides: the key is mixed through to the top bits.
        u64 key = reinterpret_cast<std::uintptr_t>(object) ^
                  (reinterpret_cast<std::uintptr_t>(function) * 0x9E3779B97F4A7C15ull) ^ form;
        key = (key ^ (key >> 31)) * 0xBF58476D1CE4E5B9ull;
        key = (key ^ (key >> 27)) * 0x94D049BB133111EBull;
        History* const set = &history[(key >> 58) * kHistoryWays];
        static_assert(kHistorySize == 64 * kHistoryWays, "the set is the key's top six bits");
        ++historyUse;
        History* oldest = set;
        for (u32 way = 0; way < kHistoryWays; ++way) {
            History& entry = set[way];
            if (entry.object == object && entry.function == function &&
                entry.callForm == static_cast<u8>(form)) {
                entry.lastUse = historyUse;
                return entry;
            }
            if (entry.lastUse < oldest->lastUse)
                oldest = &entry;
        }
        *oldest = {};
        oldest->object = object;
        oldest->function = function;
        oldest->callForm = static_cast<u8>(form);
        oldest->lastUse = historyUse;
        return *oldest;
    }
    // Records a run of `count` jobs that would have taken the caller `ticks` alone.
    static void record(History& entry, u64 ticks, u32 count) {
        const u64 perJob = std::min<u64>(ticks * 256 / count, ~0u);
        if (!entry.known) {
            entry.jobTicks[0] = entry.jobTicks[1] = static_cast<u32>(perJob);
            entry.known = true;
            return;
        }
        entry.newest ^= 1;
        entry.jobTicks[entry.newest] = static_cast<u32>(perJob);
    }
    static u64 predictedTicks(const History& entry, u32 count) {
        return static_cast<u64>(std::min(entry.jobTicks[0], entry.jobTicks[1])) * count / 256;
    }
};

struct sMain::DelayedJobWorker {
    std::unique_ptr<port::Thread> thread;
    u32 index = 0;
    bool enabled = false;
    std::atomic<bool> quit{false};
    sMain* owner = nullptr;
};

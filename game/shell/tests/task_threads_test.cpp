#include "game/program/base/work_ram_globals.h"
#include "game/shell/tests/board_run_fixture.h"

#include "game/shell/board_audio.h"
#include "game/shell/class_registration.h"
#include "game/shell/task_threads.h"
#include "game/shell/tests/hand_over_spin_guard.h"

#include "tests/support/log_capture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace board;

namespace {

// Threads inside game code right now, and how often a second one got in.
std::atomic<s32> gInside{0};
std::atomic<u32> gOverlaps{0};
u32 gWork = 0; // plain: only one thread may touch it at a time
volatile int gSpinSink = 0;

void enterGameCode() {
    if (gInside.fetch_add(1) != 0)
        gOverlaps.fetch_add(1);
}
void leaveGameCode() {
    gInside.fetch_sub(1);
}

// The real callbacks, with the counter kept at each hand-over: control leaves game code when a
// thread wakes another and comes back when its own wait returns.
void countedWake(s32 index) {
    leaveGameCode();
    hostWakeTask(index);
}
void countedWait(s32 index) {
    hostWaitTask(index);
    enterGameCode();
}
const TaskHostCallbacks kCountedCallbacks = {
    hostCreateTask, countedWake, countedWake, countedWait, hostCancelTask, hostExitTask, hostSubmitAudioFrame,
};

constexpr u32 kWorkers = 8;
// Free work RAM, one long a worker (the address is the point: no routine of these tests uses it).
constexpr s32 kWorkerCount = 0x300;

void worker() {
    enterGameCode();
    const u32 id = read16(read32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot)) + TaskSlot::kParameter1);
    u32 rng = 0x9E3779B9u * (id + 1);
    for (;;) {
        const BoardAddress count = workRamGlobal(kWorkerCount + 4 * static_cast<s32>(id));
        const u32 before = gWork;
        write32(count, read32(count) + 1);
        for (int spin = 0; spin < 200; ++spin)
            gSpinSink = spin; // a little time inside game code
        gWork = before + 1;
        rng = rng * 1664525u + 1013904223u;
        const u32 choice = (rng >> 24) % 8;
        if (choice < 4) {
            yieldTask();
        } else if (choice < 6) {
            gCpu.D0 = 1 + (rng >> 20) % 2;
            sleepTask();
        } else if (choice == 6) {
            // Restart another worker: kill it and create it again.
            const u32 other = 1 + (id + 1 + (rng >> 16) % (kWorkers - 1)) % kWorkers;
            gCpu.D0 = other * TaskSlot::kSize;
            killTask();
            gCpu.D0 = other * TaskSlot::kSize;
            gCpu.A0 = routineHandle(&worker);
            gCpu.D1 = other - 1;
            gCpu.D2 = 0;
            createTask();
            yieldTask();
        } else {
            exitTask(); // another worker's restart brings the slot back
        }
    }
}

TEST_F(BoardRunTest, NeverTwoThreadsInsideGameCodeUnderLoad) {
    gInside = 0;
    gOverlaps = 0;
    gWork = 0;
    enterGameCode();
    harness().boot(kCountedCallbacks);
    // Only counted tasks run: the boot's own two are ended first.
    killTaskInSlot(0);
    killTaskInSlot(15);
    for (u32 n = 0; n < kWorkers; ++n)
        ASSERT_EQ(createTaskInSlot(1 + n, &worker, static_cast<u16>(n)), 0);
    leaveGameCode();

    for (int frame = 0; frame < 40; ++frame) {
        enterGameCode();
        harness().runFrames(1);
        leaveGameCode();
        // A slot every worker left by exiting comes back here.
        for (u32 n = 0; n < kWorkers; ++n)
            if (slotState(1 + n) == kTaskFree)
                createTaskInSlot(1 + n, &worker, static_cast<u16>(n));
        EXPECT_LE(liveTaskThreadCount(), kTaskThreadCount);
    }
    EXPECT_EQ(gOverlaps.load(), 0u);
    EXPECT_EQ(gInside.load(), 0);
    u32 total = 0;
    for (u32 n = 0; n < kWorkers; ++n)
        total += read32(workRamGlobal(kWorkerCount + 4 * static_cast<s32>(n)));
    EXPECT_EQ(total, gWork);
    EXPECT_GT(total, 40u * kWorkers / 2);
}

// The seeded workers give the same board, whether the hand-over waits spin first or sleep at once.
TEST_F(BoardRunTest, SpinningAndSleepingHandOversRunTheSameGame) {
    auto run = [&](u32 spinMicroseconds) {
        const ScopedHandOverSpin spin(spinMicroseconds);
        restartHarness();
        gWork = 0;
        harness().boot();
        killTaskInSlot(0);
        killTaskInSlot(15);
        for (u32 n = 0; n < kWorkers; ++n)
            createTaskInSlot(1 + n, &worker, static_cast<u16>(n));
        for (int frame = 0; frame < 40; ++frame) {
            harness().runFrames(1);
            for (u32 n = 0; n < kWorkers; ++n)
                if (slotState(1 + n) == kTaskFree)
                    createTaskInSlot(1 + n, &worker, static_cast<u16>(n));
        }
        return std::make_pair(gWork,
                              std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize));
    };
    const auto sleeping = run(0);
    const auto spinning = run(kDefaultHandOverSpinMicroseconds);
    EXPECT_GT(sleeping.first, 40u * kWorkers / 2);
    EXPECT_EQ(spinning.first, sleeping.first);
    EXPECT_TRUE(spinning.second == sleeping.second);
}

// A task that cancels itself and then fills every slot: the thread table runs out while its own
// thread still runs, and the create that finds no thread must leave its slot free.
void fillEveryLevel() {
    gCpu.D0 = 1 * TaskSlot::kSize;
    killTask(); // itself
    u32 refused = 0;
    for (u32 slot = 0; slot < kTaskTableSlots; ++slot) {
        gCpu.D0 = slot * TaskSlot::kSize;
        gCpu.A0 = kDoNothingHandle;
        gCpu.D1 = 0;
        gCpu.D2 = 0;
        createTask();
        if (gCpu.flagResult != 0)
            ++refused;
    }
    write8(workRamGlobal(WorkRamGlobals::kFrameBlock12), static_cast<u8>(refused));
    yieldTask(); // ends here: the slot is no longer this thread's
    write8(workRamGlobal(kWorkerCount + 1), 0xEE);
}

TEST_F(BoardRunTest, ACreateWithoutAThreadLeavesTheSlotFree) {
    harness().boot();
    killTaskInSlot(0);
    killTaskInSlot(15);
    ASSERT_EQ(createTaskInSlot(1, &fillEveryLevel), 0);
    harness().runFrames(1);
    EXPECT_EQ(wram8(WorkRamGlobals::kFrameBlock12), 1);
    EXPECT_EQ(wram8(kWorkerCount + 1), 0);
    EXPECT_TRUE(logContains("no free task thread"));
    EXPECT_EQ(slotState(15), kTaskFree); // the refused one
    EXPECT_FALSE(slotHasThread(15));
    harness().runFrames(2); // slots 0 and 1, created behind the pass, run in the next frame
    for (u32 slot = 0; slot < kTaskTableSlots; ++slot)
        EXPECT_EQ(slotState(slot), kTaskFree) << slot;
    EXPECT_EQ(liveTaskThreadCount(), 0u);
}

// The exit callback with the dispatcher's index, then the task's ordinary exit.
void exitWithTheDispatcherIndex() {
    gTaskHostCallbacks.exit(-1);
    write8(workRamGlobal(WorkRamGlobals::kFrameBlock12), 0x5A);
    exitTask();
}

TEST_F(BoardRunTest, AnExitWithTheDispatcherIndexDoesNothing) {
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(9, &exitWithTheDispatcherIndex), 0);

    // The frame runs on a thread of its own, so that a dispatcher left waiting fails the test
    // instead of hanging it: the test then releases the dispatcher itself.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread frame([&] {
        harness().runFrames(1);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            ADD_FAILURE() << "the dispatcher was left waiting";
            hostWakeTask(-1);
        }
    }
    frame.join();
    EXPECT_EQ(wram8(WorkRamGlobals::kFrameBlock12), 0x5A); // the task went on after the call
    EXPECT_EQ(slotState(9), kTaskFree);
    EXPECT_FALSE(slotHasThread(9));
}

// Tasks that record the thread they run on and hand control back at once.
std::atomic<pid_t> gTaskTids[kWorkers];
std::atomic<u32> gTaskRuns{0};

void recordThreadAndYield() {
    const u32 id = read16(read32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot)) + TaskSlot::kParameter1);
    for (;;) {
        gTaskTids[id].store(gettid());
        gTaskRuns.fetch_add(1);
        yieldTask();
    }
}

long voluntarySwitchesOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A hand-over switches stacks on the dispatcher's own thread: no task runs on a thread of its own,
// and the frames make the thread sleep in the kernel no more than a task thread's wake-up would
// make it once a hand-over.
TEST_F(BoardRunTest, TasksRunOnTheDispatchersThreadAndHandOverWithoutTheKernel) {
    harness().boot();
    harness().runFrames(5);
    for (u32 n = 0; n < kWorkers; ++n) {
        gTaskTids[n] = 0;
        ASSERT_EQ(createTaskInSlot(1 + n, &recordThreadAndYield, static_cast<u16>(n)), 0);
    }
    gTaskRuns = 0;
    harness().runFrames(1); // the stacks' first pages are touched before the count
    const long before = voluntarySwitchesOfThisThread();
    constexpr u32 kFrames = 50;
    harness().runFrames(kFrames);
    const long switches = voluntarySwitchesOfThisThread() - before;
    EXPECT_EQ(gTaskRuns.load(), (kFrames + 1) * kWorkers);
    EXPECT_LT(switches, static_cast<long>(kFrames * kWorkers / 10));
    for (u32 n = 0; n < kWorkers; ++n)
        EXPECT_EQ(gTaskTids[n].load(), gettid()) << n;
}

TEST(VbdTaskClass, IsAnEngineThreadThatEndsAtOnceWithoutAnEntry) {
    registerAllClasses();
    DvDTI* record = DvDTI::findByName("cVBDTask", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &DvThread::sDTI);
    EXPECT_TRUE(record->isCreatable());

    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    auto* task = static_cast<cVBDTask*>(made.get());
    EXPECT_TRUE(task->isKindOf(&DvThread::sDTI));
    EXPECT_TRUE(task->isAlive());
    EXPECT_EQ(task->mState.load(), kVbdCreated);
    task->start();
    // join() would keep a body that has not begun from running at all: wait for it to end first.
    for (int i = 0; i < 10000 && task->getState() != DvThread::kStateFinished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task->join();
    EXPECT_EQ(task->mState.load(), kVbdFinished); // no entry routine: the body returns at once
    EXPECT_EQ(task->getState(), DvThread::kStateFinished);
}

class RecordingAudio : public BoardAudioOutput {
public:
    std::vector<std::string> events;
    bool room = true;
    f32 master = -1, stream = -1;
    u32 submittedBytes = 0;

    bool canQueuePcm(u32 buffers) override {
        events.push_back("canQueue " + std::to_string(buffers));
        return room;
    }
    void openPcmStream(u32 bits) override { events.push_back("open " + std::to_string(bits)); }
    void setPcmStreamFormat(u32 format) override { events.push_back("format " + std::to_string(format)); }
    void setTotalMasterVolume(f32 v) override { master = v; }
    void setStreamVolume(f32 v) override { stream = v; }
    void setExternalEqNo(u32 n) override { events.push_back("eq " + std::to_string(n)); }
    void submitPcm(const s16*, u32 bytes) override {
        submittedBytes += bytes;
        events.push_back("submit");
    }
    void playStream() override { events.push_back("play"); }
    void pauseStream() override { events.push_back("pause"); }
    void resumeStream() override { events.push_back("resume"); }
    void stopStream() override { events.push_back("stop"); }
    void closeStream() override { events.push_back("close"); }
};

TEST(BoardAudio, OpensOnTheFirstFramePausesWithoutSamplesAndResumes) {
    RecordingAudio audio;
    const BoardGlobalsGuard guard;
    setBoardAudioOutput(&audio);
    gGameOptionVariables = {};
    clearTaskFlags();
    static s16 samples[1600];

    hostSubmitAudioFrame(samples, sizeof samples);
    pumpBoardAudio();
    EXPECT_EQ(audio.events,
              (std::vector<std::string>{"canQueue 8", "open 16", "format 2", "eq 0", "submit", "play"}));
    EXPECT_FLOAT_EQ(audio.master, 0.5f);
    EXPECT_NEAR(audio.stream, 0.5 * std::pow(10.0, 1.25), 1e-4); // 25 dB over the master volume

    audio.events.clear();
    clearAudioFrame();
    pumpBoardAudio();
    pumpBoardAudio(); // paused once only
    EXPECT_EQ(audio.events, (std::vector<std::string>{"pause"}));
    EXPECT_TRUE(boardAudioFlags().streamPaused);

    audio.events.clear();
    hostSubmitAudioFrame(samples, sizeof samples);
    pumpBoardAudio();
    EXPECT_EQ(audio.events, (std::vector<std::string>{"resume", "canQueue 8", "submit"}));

    audio.events.clear();
    audio.room = false; // the sound system is full: the frame is dropped
    pumpBoardAudio();
    EXPECT_EQ(audio.events, (std::vector<std::string>{"canQueue 8"}));
    EXPECT_EQ(audio.submittedBytes, 2 * sizeof samples);

    audio.events.clear();
    stopBoardAudio();
    EXPECT_EQ(audio.events, (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(audio.stream, 0.0f);
    EXPECT_FALSE(boardAudioFlags().streamOpen);
    clearTaskFlags();
}

TEST(BoardAudio, WithoutAnOutputTheFramesGoToANullOutput) {
    const BoardGlobalsGuard guard;
    const LogCapture log;
    setBoardAudioOutput(nullptr);
    clearTaskFlags();
    static s16 samples[1600];

    hostSubmitAudioFrame(samples, sizeof samples);
    pumpBoardAudio();
    EXPECT_TRUE(boardAudioFlags().streamOpen);
    EXPECT_TRUE(boardAudioFlags().streamPlaying);
    EXPECT_TRUE(log.contains("no audio output"));
    clearAudioFrame();
    pumpBoardAudio();
    EXPECT_TRUE(boardAudioFlags().streamPaused);
    stopBoardAudio();
    EXPECT_FALSE(boardAudioFlags().streamOpen);
    EXPECT_FALSE(boardAudioFlags().streamPlaying);
    clearTaskFlags();
}

} // namespace

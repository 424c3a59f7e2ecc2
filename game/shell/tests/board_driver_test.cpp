/*
 * Boots the whole board through the fixture's harness, runs it frame by frame and checks what it
 * leaves in board memory, the slot table, the task slots and their host threads. Test routines run
 * as real tasks in chosen slots: they take arguments in the gCpu registers and leave their
 * findings in work RAM from kLog on, where the test reads them between frames. A task therefore
 * makes progress only while runFrames is running, and the expected counts follow from the number
 * of frames run. The last tests need no booted board: they cover the input script's parser and the
 * run set that installs and removes the images.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/shell/tests/board_run_fixture.h"

#include "game/program/base/setting_switches.h"
#include "game/program/flow/tasks/boot.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/shell/sound_program.h"
#include "game/shell/task_threads.h"
#include "game/shell/video_renderer.h"
#include "tests/support/temp_folder.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace board;

namespace {

TEST_F(BoardRunTest, InitLatchesOutputsSwitchesAndWiresTheSlotTable) {
    harness().boot();
    EXPECT_EQ(read8(boardAddress(0x6219C)), 0xFF);
    EXPECT_EQ(read8(boardAddress(0x6219D)), 0xFF);
    EXPECT_EQ(read8(boardAddress(0x6219E)), 0xFE);
    for (u32 offset : {0x62190u, 0x62191u, 0x62192u, 0x62195u})
        EXPECT_EQ(read8(boardAddress(offset)), 0xFF) << std::hex << offset; // nothing pressed

    static constexpr u8 kSwitches[8] = {0xFF, 0xFF, 0x7F, 0xA7, 0x7F, 0x7E, 0x00, 0x00};
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(read8(settingSwitchByteAddress(k)), kSwitches[k]) << k;

    // The boot created the first two tasks; none has run.
    EXPECT_EQ(slotState(0), kTaskCreated);
    EXPECT_EQ(slotState(15), kTaskCreated);
    // One host thread for each created task, made at creation and not at the first run.
    EXPECT_EQ(liveTaskThreadCount(), 2u);
    EXPECT_FALSE(logContains("sound program not ready"));
    EXPECT_EQ(readSoundMemory(0xCFFF), 0xFF); // the start-up took over the ready byte
    EXPECT_EQ(readSoundMemory(0xCFFD), 0x88);
}

// Marks each slot it has checked in `listed`; whatever stays unmarked must be 0, so a slot filled
// by mistake fails too.
TEST_F(BoardRunTest, EverySlotOfTheTableHoldsItsRoutineAddressOrValue) {
    harness().boot();
    ASSERT_EQ(gpBoardInterface, &gBoardInterface);
    const u32* slots = gBoardInterface.slots;

    struct RoutineSlot {
        u32 slot;
        Routine routine;
    };
    const RoutineSlot kRoutines[] = {
        {1, &bootGameProgram}, {2, &boardVblank},     {3, &doNothing},     {4, &dispatchTasks},
        {6, &renderFrame},     {7, &latchObjectList}, {8, &soundCpuReset}, {9, &soundCpuFrame},
    };
    // A slot is 32 bits wide and holds a handle, not a host pointer, so the handle is turned back
    // into the routine before comparing.
    for (const RoutineSlot& r : kRoutines)
        EXPECT_EQ(routineForHandle(slots[r.slot]), r.routine) << "slot " << r.slot;

    struct ValueSlot {
        u32 slot;
        u32 value;
    };
    const ValueSlot kValues[] = {{12, graphicsBankAddress(0)},
                                 {13, graphicsBankAddress(1)},
                                 {14, graphicsBankAddress(2)},
                                 {15, graphicsBankAddress(3)},
                                 {60, 1},
                                 {61, 15}};
    // Slots 28-58: the addresses of the video registers, in slot order.
    constexpr u32 kFirstRegisterSlot = 28;
    constexpr u32 kRegisters[] = {
        0x62100, 0x62104, 0x62108, 0x6210C, 0x62110, 0x62114,                            // 28-33, longs
        0x62118, 0x6211A, 0x6211C, 0x6211E, 0x62120, 0x62122, 0x6212C, 0x6212E,          // 34-41, words
        0x62140, 0x62142, 0x62144, 0x62146, 0x62148, 0x6214A, 0x6214C, 0x6214E, 0x62150, // 42-50
        0x62152, 0x62180, 0x62184, 0x62186, 0x62188, 0x6218A, 0x6218C, 0x621A0,          // 51-58
    };
    // 31 registers from slot 28 on end at slot 58; a register added or dropped from the list stops
    // the build instead of shifting the later slots.
    static_assert(kFirstRegisterSlot + std::size(kRegisters) == 59);
    std::vector<bool> listed(kBoardInterfaceSlotCount, false);
    for (const RoutineSlot& r : kRoutines)
        listed[r.slot] = true;
    for (const ValueSlot& v : kValues) {
        EXPECT_EQ(slots[v.slot], v.value) << "slot " << v.slot;
        listed[v.slot] = true;
    }
    for (u32 i = 0; i < std::size(kRegisters); ++i) {
        EXPECT_EQ(slots[kFirstRegisterSlot + i], boardAddress(kRegisters[i]))
            << "slot " << kFirstRegisterSlot + i;
        listed[kFirstRegisterSlot + i] = true;
    }
    listed[10] = listed[11] = true; // the output latches, below
    // Everything else is 0 until the renderer's first frame: the first-frame flag, slot 5,
    // 16-27, the latched control word, the counters and the slots past them.
    for (u32 slot = 0; slot < kBoardInterfaceSlotCount; ++slot) {
        if (!listed[slot]) {
            EXPECT_EQ(slots[slot], 0u) << "slot " << slot;
        }
    }

    // Slots 10 and 11 read a latch and invert one of its bits (D0 the latch, D1 the bit).
    gCpu.D0 = 2;
    // Latch 2 is the byte at 0x6219C + 2, which the boot left at 0xFE.
    callRoutine(slots[10]);
    EXPECT_EQ(gCpu.D0, 0xFEu);
    // Loaded again because the read has just left its result in D0.
    gCpu.D0 = 0;
    // The bit number counts modulo 8: 9 gives bit 1, and 0xFF with bit 1 inverted is 0xFD.
    gCpu.D1 = 9; // bit 1
    callRoutine(slots[11]);
    EXPECT_EQ(read8(boardAddress(0x6219C)), 0xFD);
    gCpu.D0 = 0;
    callRoutine(slots[10]);
    EXPECT_EQ(gCpu.D0, 0xFDu);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// The sound hardware's steps as the driver takes them, each with what the board had done by then.
std::vector<std::string>* gSoundSteps = nullptr;

void noteSoundStep(const std::string& step) {
    if (gSoundSteps) // not once the test is over and the harness shuts the board down
        gSoundSteps->push_back(step);
}

class BoardSoundOrderTest : public BoardRunTest {
protected:
    // The base sets up first, so the recording hooks are the ones in place when the test boots the
    // board.
    void SetUp() override {
        BoardRunTest::SetUp();
        gSoundSteps = &mSteps;
        setSoundBoardHooks(&kRecordingHooks);
    }
    // mSteps is destroyed before the base's members, so the pointer has to go before any of them
    // can still call a hook.
    void TearDown() override { gSoundSteps = nullptr; }

    std::vector<std::string> mSteps;

private:
    // Whether the boot has created its first task, and the frame counter the vertical blank raises.
    static std::string boardState() {
        return std::string(slotState(0) == kTaskFree ? " before the boot" : " after the boot") + ", vblank " +
               std::to_string(wram8(WorkRamGlobals::kFrameCounter));
    }
    // The list is positional: the lambdas must stay in the order of the members of
    // SoundBoardHooks.
    static constexpr SoundBoardHooks kRecordingHooks = {
        [](u32 mode) { noteSoundStep("init " + std::to_string(mode) + boardState()); },
        [] { noteSoundStep("enable" + boardState()); },
        [] {
            startReadySound();
            noteSoundStep("start" + boardState());
        },
        [] { noteSoundStep("frame" + boardState()); },
        [] { noteSoundStep("output" + boardState()); },
        [] { noteSoundStep("stop"); },
        [] { noteSoundStep("disable"); },
    };
};

// Compares the recorded steps phase by phase: boot, two frames, shutdown. A counter that already
// reads 1 in the first frame's steps shows that the vertical blank comes before the sound within a
// frame.
TEST_F(BoardSoundOrderTest, BootStartsTheSoundFirstFramesEndWithItShutdownStopsIt) {
    harness().boot();
    EXPECT_EQ(mSteps, (std::vector<std::string>{"init 0 before the boot, vblank 0",
                                                "enable before the boot, vblank 0",
                                                "start before the boot, vblank 0"}));
    // Emptied between phases, so each comparison sees the steps of one phase only.
    mSteps.clear();
    harness().runFrames(2);
    EXPECT_EQ(gBoardInterface.slots[kSlotFirstFrame], 1u); // the renderer ran before the sound
    EXPECT_EQ(mSteps, (std::vector<std::string>{
                          "frame after the boot, vblank 1", "output after the boot, vblank 1",
                          "frame after the boot, vblank 2", "output after the boot, vblank 2"}));
    mSteps.clear();
    boardShutdown();
    EXPECT_EQ(mSteps, (std::vector<std::string>{"stop", "disable"}));
}

// Each script word is traced to the active-low bytes. In frame 1, bit 5 of player 1 clears bit 0
// of 0x62190 (0xFE), and bit 15 of player 2 clears bit 4 of 0x62191 (0xEF). In frame 3, button 4
// clears bit 0 of 0x62192, while the start button and button 6 clear bits 0 and 6 of 0x62195,
// giving 0xBE.
TEST_F(BoardRunTest, TheScriptsInputWordsReachTheInputBytesFromTheirFrame) {
    std::vector<InputScriptLine> script;
    std::string error;
    // Player 1 right (bit 5), player 2 button 1 (bit 15); then player 1 start (bit 3) and button 4
    // (bit 14), player 2 button 6 (bit 11); then nothing.
    ASSERT_TRUE(parseInputScript("1 0x0020 0x8000\n3 0x4008 0x0800\n4 0 0\n", script, error)) << error;
    struct Frame {
        u8 player1, player2, extra, system; // 0x62190, 0x62191, 0x62192, 0x62195, active low
    };
    // The script has no line for frame 2, so the words of frame 1 stay in force until frame 3.
    const Frame kFrames[] = {
        {0xFE, 0xEF, 0xFF, 0xFF}, // frame 1
        {0xFE, 0xEF, 0xFF, 0xFF}, // held
        {0xFF, 0xFF, 0xFE, 0xBE}, // start buttons: bit 0 player 1; bit 6 player 2's button 6
        {0xFF, 0xFF, 0xFF, 0xFF},
    };
    harness().boot();
    // Script frames count from 1, the array from 0.
    for (u32 frame = 1; frame <= std::size(kFrames); ++frame) {
        harness().runFrames(1, script);
        const Frame& f = kFrames[frame - 1];
        EXPECT_EQ(read8(boardAddress(0x62190)), f.player1) << "frame " << frame;
        EXPECT_EQ(read8(boardAddress(0x62191)), f.player2) << "frame " << frame;
        EXPECT_EQ(read8(boardAddress(0x62192)), f.extra) << "frame " << frame;
        EXPECT_EQ(read8(boardAddress(0x62195)), f.system) << "frame " << frame;
    }
}

TEST_F(BoardRunTest, BootRunsTheModesAndLeavesTheAttractTaskInSlotThree) {
    harness().boot();
    // Entry 0 is the mode right after the boot and entry n the mode after frame n, so twelve
    // frames give thirteen entries.
    std::vector<u16> modes{wram16(WorkRamGlobals::kTopMode)};
    for (int frame = 0; frame < 12; ++frame) {
        harness().runFrames(1);
        modes.push_back(wram16(WorkRamGlobals::kTopMode));
        // The boot task holds slot 0 through frame 11 and gives it up in frame 12, the last one
        // run here.
        if (frame < 11) {
            EXPECT_NE(slotState(0), kTaskFree) << frame;
        }
        if (frame == 4) { // mode 0's defaults; the attract task sets its own layer positions later
            EXPECT_EQ(wram16(WorkRamGlobals::kLayer1Y), 0x0100);
        }
        if (frame == 10) { // mode 8 sets up the start-up palettes again in its last frame
            // Two marks left after frame 11. Only a set-up that runs again in frame 12 can turn
            // them into the 0xFFFF and 0 checked below.
            write16(boardAddress(0x48000), 0x1234);
            write16(boardAddress(0x2D000), 0x5555);
        }
    }
    // The task clears the video memory first (two frames); mode 0 then sets 2 in one pass, and
    // modes 2, 6 and 8 take three frames each, two of them the sleeps of their video clear. Mode 8
    // clears the state words first and hands over to the attract task with the word at 0.
    EXPECT_EQ(modes, (std::vector<u16>{0, 0, 0, 2, 6, 6, 6, 8, 8, 8, 0, 0, 0}));
    EXPECT_EQ(slotState(0), kTaskFree);
    EXPECT_FALSE(slotHasThread(0));
    EXPECT_EQ(slotEntry(3), kFlowServiceRoutines.handle(kAttractTaskRow));
    EXPECT_EQ(read16(boardAddress(0x48000)), 0xFFFF);
    EXPECT_EQ(read16(boardAddress(0x2D000)), 0);
    // The twelve state words at the start of work RAM.
    for (s32 offset = 0; offset < 0x18; offset += 2)
        EXPECT_EQ(wram16(offset), 0) << offset;
    EXPECT_EQ(wram8(WorkRamGlobals::kAttractFlag), 1);
    EXPECT_EQ(wram16(WorkRamGlobals::kRandomState), 0x01C3);
    EXPECT_EQ(slotState(15), kTaskReady); // the timer task yields every pass
    EXPECT_TRUE(slotHasThread(15));
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls, 0u);
}

TEST_F(BoardRunTest, BootWithoutASoundProgramGoesOnAndSaysSo) {
    // Must come before the boot, because the sound is started there.
    setSoundBoardHooks(nullptr);
    harness().boot();
    EXPECT_TRUE(logContains("sound program not ready"));
    EXPECT_EQ(slotState(0), kTaskCreated);
    harness().runFrames(3); // the video clear, then mode 0
    // The same mode as after frame 3 of a boot with sound, so the missing program costs no frames.
    EXPECT_EQ(wram16(WorkRamGlobals::kTopMode), 2);
}

// Loads D0, the sleep length, before every call. 100 is far more than the tests count down, so the
// routine does not wake during them and each tick shows in its slot's counter.
void sleepForever() {
    for (;;) {
        gCpu.D0 = 100;
        sleepTask();
    }
}

// Compares two sleeping tasks, one in slot 6 and one in slot 3. In the fast frame slot 6 loses
// nine ticks, 99 to 90, and slot 3 one, 99 to 98; with the switch off again slot 6 loses one, 90
// to 89.
TEST_F(BoardRunTest, FastRunSwitchRunsTheDispatcherEightTimes) {
    harness().boot();
    // Slot 3 is still free here. The boot's modes hand it to the attract task by frame 12, and
    // this test is over after frame 8.
    harness().runFrames(5);
    EXPECT_EQ(lastFrameDispatchCount(), 1u);
    ASSERT_EQ(createTaskInSlot(6, &sleepForever), 0);
    ASSERT_EQ(createTaskInSlot(3, &sleepForever), 0);
    harness().runFrames(1);
    ASSERT_EQ(slotCounter(6), 99);
    ASSERT_EQ(slotCounter(3), 99);

    write8(workRamGlobal(WorkRamGlobals::kFastRun), 1);
    harness().runFrames(1);
    EXPECT_EQ(lastFrameDispatchCount(), 8u);
    EXPECT_EQ(slotCounter(6), 90); // eight timer passes and the vertical blank
    EXPECT_EQ(slotCounter(3), 98); // slot 3 only by the vertical blank

    write8(workRamGlobal(WorkRamGlobals::kFastRun), 0);
    harness().runFrames(1);
    EXPECT_EQ(lastFrameDispatchCount(), 1u);
    EXPECT_EQ(slotCounter(6), 89);
}

// Free work RAM the test tasks write to (the address is the point: no routine of these tests uses it).
constexpr s32 kLog = 0x300;

// Logs the frame counter once per wake-up into a ring of 64 bytes, with the number of passes in
// the byte behind it. `n` lives on the task's own thread and keeps its value across the sleep; its
// copy in work RAM is one byte and wraps at 256.
void recordFramesSleepingOne() {
    for (u32 n = 0;; ++n) {
        write8(workRamGlobal(kLog + static_cast<s32>(n % 64)),
               read8(workRamGlobal(WorkRamGlobals::kFrameCounter)));
        write8(workRamGlobal(kLog + 64), static_cast<u8>(n + 1));
        // One frame of sleep, loaded again for each call.
        gCpu.D0 = 1;
        sleepTask();
    }
}

TEST_F(BoardRunTest, SleepOneResumesTheNextFrameWithTheRegistersKept) {
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(6, &recordFramesSleepingOne), 0);
    harness().runFrames(6);
    // One pass for each of the six frames: no wake-up was missed and none came twice.
    ASSERT_EQ(wram8(kLog + 64), 6);
    // Compared with the first entry, so the counter's value at creation does not matter; the cast
    // lets it wrap from 255 to 0.
    for (s32 n = 1; n < 6; ++n)
        EXPECT_EQ(wram8(kLog + n), static_cast<u8>(wram8(kLog) + n)) << n;
}

// Leaves its progress in the first log byte: 1 before the sleep, then 2 if D5 came back intact or
// 0xEE if it did not.
void suspendUntilMadeReady() {
    write8(workRamGlobal(kLog), 1);
    // A length of 0 sets no wake-up time: the slot stays suspended until something else changes
    // its state.
    gCpu.D0 = 0;
    // gCpu is shared by all tasks, so the value survives only if the switch saves and restores
    // this task's registers.
    gCpu.D5 = 0x12345678;
    sleepTask();
    write8(workRamGlobal(kLog), gCpu.D5 == 0x12345678 ? 2 : 0xEE);
    exitTask();
}

TEST_F(BoardRunTest, SleepZeroWaitsUntilAnotherRoutineMakesTheTaskReady) {
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(7, &suspendUntilMadeReady), 0);
    // Four frames pass to show that neither the timer nor the dispatcher wakes the task.
    harness().runFrames(4);
    EXPECT_EQ(wram8(kLog), 1);
    EXPECT_EQ(slotState(7), kTaskSuspended);
    // Done as another routine would do it, by writing the state byte in the slot's board memory.
    write8(taskSlotAddress(7) + TaskSlot::kState, kTaskReady);
    harness().runFrames(1);
    EXPECT_EQ(wram8(kLog), 2);
    EXPECT_EQ(slotState(7), kTaskFree);
    // The slot is free as soon as the task exits, but its thread is only required to be gone one
    // frame later.
    harness().runFrames(1);
    EXPECT_FALSE(slotHasThread(7));
}

// Slot 15 holds the timer task, which is ready after the first frame. The whole slot record is
// copied before the refused create, so a change to any of its bytes shows.
TEST_F(BoardRunTest, CreateOnABusySlotChangesNothing) {
    harness().boot();
    harness().runFrames(1);
    u8 before[TaskSlot::kSize];
    // The slot address is a board address; taking off kBoardMemoryBase makes it an index into the
    // host's array.
    std::memcpy(before, gBoardMemory.bytes + (taskSlotAddress(15) - kBoardMemoryBase), sizeof before);
    const u32 threads = liveTaskThreadCount();
    // Any result but 0 is a refusal; the entry routine and the 0x55 must not reach the slot.
    EXPECT_NE(createTaskInSlot(15, &sleepForever, 0x55), 0);
    EXPECT_EQ(
        std::memcmp(before, gBoardMemory.bytes + (taskSlotAddress(15) - kBoardMemoryBase), sizeof before), 0);
    EXPECT_EQ(liveTaskThreadCount(), threads);
    harness().runFrames(1);
    EXPECT_EQ(slotState(15), kTaskReady); // the timer task still runs
}

TEST_F(BoardRunTest, ACreateWithoutAnEntryRoutineIsRefused) {
    harness().boot();
    harness().runFrames(1);
    const u32 threads = liveTaskThreadCount();
    // Calls createTask through the registers: D0 is the byte offset of slot 6 in the task table
    // and A0 the entry routine, here none.
    gCpu.D0 = 6 * TaskSlot::kSize;
    gCpu.A0 = 0;
    gCpu.D1 = gCpu.D2 = 0;
    createTask();
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(slotState(6), kTaskFree);
    EXPECT_EQ(liveTaskThreadCount(), threads);
    EXPECT_TRUE(logContains("no entry routine"));
    harness().runFrames(2); // the dispatcher passes the slot over instead of waiting on it
    // One frame before the create and two after it. A dispatcher waiting on a slot without a
    // thread would not let them finish.
    EXPECT_EQ(wram8(WorkRamGlobals::kFrameCounter), 3);
}

TEST_F(BoardRunTest, AKilledTaskIsJoinedAndItsEntryFreedAtOnce) {
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(6, &sleepForever), 0);
    harness().runFrames(1);
    const u32 threads = liveTaskThreadCount();
    // Called between frames, while the task sleeps. The thread has to be gone when the call
    // returns, so the count is taken without running a frame.
    killTaskInSlot(6);
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(liveTaskThreadCount(), threads - 1); // before any releaseWaitingTasks
    EXPECT_FALSE(slotHasThread(6));

    // No frame lies between the kill and this create, so the slot must be usable at once; two
    // passes in two frames show that the new routine runs in it.
    ASSERT_EQ(createTaskInSlot(6, &recordFramesSleepingOne), 0);
    harness().runFrames(2);
    EXPECT_EQ(wram8(kLog + 64), 2);
}

// The state byte alone says free while the old thread still exists. The create must end that
// thread and start its own, which leaves the number of threads unchanged.
TEST_F(BoardRunTest, CreatingOverALiveThreadReplacesIt) {
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(6, &sleepForever), 0);
    harness().runFrames(1);
    const u32 threads = liveTaskThreadCount();
    write8(taskSlotAddress(6) + TaskSlot::kState, kTaskFree); // freed without a kill
    ASSERT_EQ(createTaskInSlot(6, &recordFramesSleepingOne), 0);
    EXPECT_EQ(liveTaskThreadCount(), threads);
    harness().runFrames(3);
    // sleepForever does not touch the log, so three passes in three frames can only come from the
    // new routine.
    EXPECT_EQ(wram8(kLog + 64), 3);
}

// Returns without calling exitTask, so ending the task is left to the code that called the
// routine.
void markAndReturn() {
    write8(workRamGlobal(kLog), 0x5A);
}

TEST_F(BoardRunTest, AnEntryRoutineThatReturnsEndsItsTask) {
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(9, &markAndReturn), 0);
    harness().runFrames(1);
    EXPECT_EQ(wram8(kLog), 0x5A);
    EXPECT_EQ(slotState(9), kTaskFree);
    EXPECT_FALSE(slotHasThread(9));
    harness().runFrames(2); // the dispatcher does not wait on it
    // 5 + 1 + 2 frames, all of them finished.
    EXPECT_EQ(wram8(WorkRamGlobals::kFrameCounter), 8);
}

// Needs 192 KB of stack in one frame. A write every 512 bytes touches the whole block, and
// volatile keeps the compiler from dropping the writes.
void useADeepStack() {
    volatile u8 block[192 * 1024];
    for (u32 i = 0; i < sizeof block; i += 512)
        block[i] = static_cast<u8>(i / 512);
    write8(workRamGlobal(kLog), block[4096]);
    exitTask();
}

TEST_F(BoardRunTest, TaskThreadsHaveHostSizedStacks) {
    // The least size must hold the 192 KB block of useADeepStack with room to spare.
    EXPECT_GE(taskThreadStackBytes(kTaskStackBytes), 256u * 1024);
#if defined(PROJECT_SANITIZE)
    EXPECT_GE(taskThreadStackBytes(kTaskStackBytes), 4u << 20); // sanitizer frames are large
#endif
    EXPECT_EQ(taskThreadStackBytes(32u << 20), 32u << 20); // a larger request is kept
    harness().boot();
    harness().runFrames(5);
    ASSERT_EQ(createTaskInSlot(9, &useADeepStack), 0);
    harness().runFrames(1);
    EXPECT_EQ(wram8(kLog), 8); // 4096 / 512
    EXPECT_EQ(slotState(9), kTaskFree);
}

// Runs 600 frames twice and compares every byte of board memory, so anything that depends on
// thread timing, the host's clock or leftovers of the first run shows as a difference.
TEST_F(BoardRunTest, TwoRunsFromTheSameScriptGiveTheSameBoardMemory) {
    std::vector<InputScriptLine> script;
    std::string error;
    ASSERT_TRUE(parseInputScript("1 0 0\n10 0x8000 0\n11 0 0\n200 0x0008 0x0008 # starts\n201 0 0\n"
                                 "400 0x00F0 0x1200\n",
                                 script, error))
        << error;
    // Asks for harness() at each call, so the second run uses the restarted one.
    auto run = [&] {
        harness().boot();
        harness().runFrames(600, script);
        return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
    };
    const std::vector<u8> first = run();
    restartHarness();
    const std::vector<u8> second = run();
    // 600 and not 1200: the restart also set the frame count back.
    EXPECT_EQ(harness().frame(), 600u);
    EXPECT_TRUE(first == second);
}

// The accepted text mixes comments, an empty line, leading blanks, a tab, a carriage return and
// both hexadecimal and decimal numbers. The refused ones have too few or too many words, a word
// that is no number, a repeated frame, a negative frame and a 0x without digits.
TEST(InputScript, ParsesLinesAndRefusesBadOnes) {
    std::vector<InputScriptLine> script;
    std::string error;
    ASSERT_TRUE(parseInputScript("# header\n\n1 0 0\n  5\t0x10 7  # start\r\n9 0xFFFF 0x1\n", script, error));
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[1].frame, 5u);
    EXPECT_EQ(script[1].player1, 0x10u);
    EXPECT_EQ(script[1].player2, 7u);
    EXPECT_EQ(script[2].player1, 0xFFFFu);

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {{"1 0\n", "line 1"},     {"1 0 0\n2 x 0\n", "line 2"}, {"5 0 0\n5 1 1\n", "frames must rise"},
               {"1 0 0 0\n", "line 1"}, {"-1 0 0\n", "line 1"},       {"1 0x 0\n", "line 1"}};
    for (const Bad& b : bad) {
        // One line put in beforehand tells a script left alone from one that was emptied or added
        // to.
        script = {{1, 2, 3}};
        EXPECT_FALSE(parseInputScript(b.text, script, error)) << b.text;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
        EXPECT_EQ(script.size(), 1u) << "a refused script changes nothing";
    }
}

// The run set maps the banks and plugs the sound in for its lifetime; a folder without the banks is
// refused and leaves everything as it was.
TEST(BoardRunSetTest, InstallsTheImagesForItsLifetimeAndRefusesMissingBanks) {
    // Made before either run set, so it is destroyed after both and has the last word on the
    // globals.
    const BoardGlobalsGuard guard;
    // Starts with nothing installed, so "as it was" can be checked as null pointers further down.
    unmapGraphicsBanks();
    setSoundBoardHooks(nullptr);
    setPcmSampleMemory(nullptr, 0);
    {
        // Lives in a block of its own: its destructor has to undo the installation before the
        // checks that follow.
        BoardRunSet set;
        BoardRunImages images;
        images.samples.assign(0x1000, 0x80);
        images.soundProgram.assign(0x100, 0x00);
        images.soundProgram[0xFF] = 0x3C;
        images.sound = true;
        std::string error;
        ASSERT_TRUE(set.install(std::move(images), error)) << error;
        // peekRead gives null for an address that nothing is mapped at, which tests the mapping
        // without reading through it.
        EXPECT_NE(peekRead(graphicsBankAddress(0), 1), nullptr);
        EXPECT_NE(peekRead(graphicsBankAddress(3), 1), nullptr);
        EXPECT_EQ(pcmSampleMemory().size, 0x1000u);
        ASSERT_NE(pcmSampleMemory().data, nullptr);
        // The last byte of the 0x1000, so the samples arrived in full.
        EXPECT_EQ(pcmSampleMemory().data[0xFFF], 0x80);
        EXPECT_EQ(readSoundMemory(0xFF), 0x3C);
        EXPECT_EQ(installedSoundBoardHooks(), &boardSoundHooks());
    }
    EXPECT_EQ(peekRead(graphicsBankAddress(0), 1), nullptr);
    EXPECT_EQ(pcmSampleMemory().data, nullptr);
    EXPECT_EQ(readSoundMemory(0xFF), 0x00);
    EXPECT_EQ(installedSoundBoardHooks(), nullptr);

    const TempFolder folder("boardrunset");
    BoardRunSet set;
    BoardRunImages images;
    // An empty folder: bank 0 is the first file missed, and the samples and the sound, though
    // given, must not be installed either.
    images.graphicsRoot = folder.enginePath("");
    images.samples.assign(0x10, 0);
    images.sound = true;
    std::string error;
    EXPECT_FALSE(set.install(std::move(images), error));
    EXPECT_NE(error.find("bank0.bin"), std::string::npos) << error;
    EXPECT_EQ(peekRead(graphicsBankAddress(0), 1), nullptr);
    EXPECT_EQ(pcmSampleMemory().data, nullptr);
    EXPECT_EQ(installedSoundBoardHooks(), nullptr);
}

} // namespace

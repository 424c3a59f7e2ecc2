#pragma once

#include "game/program/base/board_address.h"
#include "game/program/flow/tasks/task_host_callbacks.h"

namespace board {

// The board's slot table: 73 32-bit slots (routine handles, bank and register addresses).
inline constexpr u32 kBoardInterfaceSlotCount = 73;
struct BoardInterface {
    u32 slots[kBoardInterfaceSlotCount];
};

enum BoardInterfaceSlot : u32 {
    kSlotFirstFrame = 0,
    kSlotBoot = 1,
    kSlotVblank = 2,
    kSlotRasterLine = 3,
    kSlotDispatcher = 4,
    kSlotRender = 6,
    kSlotLatchObjectList = 7,
    kSlotSoundCpuReset = 8,
    kSlotSoundCpuFrame = 9,
    kSlotReadOutputLatch = 10,
    kSlotToggleOutputLatchBit = 11,
    kSlotGraphicsBank0 = 12,         // 12-15
    kSlotLongRegisters = 28,         // 28-33
    kSlotWordRegisters = 34,         // 34-41
    kSlotLayerControlRegisters = 42, // 42-51
    kSlotObjectListBaseRegister = 52,
    kSlotObjectListWordRegisters = 53, // 53-57
    kSlotDisplayBankRegister = 58,
    kSlotObjectListControl = 59,
    kSlotRendererScratch = 60,
    kSlotLayerEnableMask = 61,
    kSlotRendererCounters = 62, // 62-66
};

extern BoardInterface gBoardInterface;
extern BoardInterface* gpBoardInterface; // null until the board is wired

// The players' host input words, written by the game area each frame before the board frame.
extern u32 gHostInputWords[2];

// The board's sound hardware as the driver calls it. A null member is skipped.
struct SoundBoardHooks {
    void (*init)(u32 mode);
    void (*enable)();
    void (*start)();
    void (*frame)();
    void (*output)(); // hands the frame's samples to the submit-audio-frame callback
    void (*stop)();
    void (*disable)();
};
// Installed by the sound hardware; null (the default) runs the board without sound. Not owned.
void setSoundBoardHooks(const SoundBoardHooks* hooks);
const SoundBoardHooks* installedSoundBoardHooks();

// Game main thread only.
// Board reset and boot: stores the callbacks, wires the slot table, starts the sound hardware and
// runs the game program's boot routine (which creates the first tasks; none runs yet).
void boardInit(const TaskHostCallbacks& callbacks);
// One board frame: dispatcher (eight passes when the timer task asks), vertical blank, render,
// object-list latch, sound.
void boardRunFrame();
// Stops the sound hardware; the task threads are torn down separately.
void boardShutdown();

void boardWire();
void setupVideoInterface();
void resetCpuState();
void boardVblank(); // slot 2

// The board hardware's slot routines: the renderer (render, object-list latch) and the sound
// program (reset, frame).
enum BoardHardwareRow : s32 {
    kRenderFrameRow = 0,
    kLatchObjectListRow = 1,
    kSoundCpuResetRow = 2,
    kSoundCpuFrameRow = 3,
    kBoardHardwareRowCount
};

// How many dispatcher passes the last board frame ran (1, or 8 on the timer task's request).
u32 lastFrameDispatchCount();

} // namespace board

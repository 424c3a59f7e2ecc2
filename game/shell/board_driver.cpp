/*
 * Wires the emulated board and runs it a frame at a time through one table of slots, which hold
 * routine handles, register addresses and plain values. boardInit resets the state, fills the
 * table, starts the installed sound hooks and calls the boot slot; after that, boardRunFrame runs
 * dispatcher, vertical blank, render, object-list latch and sound in that order. Hooks must be
 * installed before boardInit, as their init, enable and start calls are made only there, and must
 * stay installed until boardShutdown has stopped them.
 */
#include "game/shell/board_driver.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_io.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/routine_table.h"
#include "game/program/flow/tasks/boot.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/flow/tasks/vertical_blank.h"
#include "game/shell/sound_program.h"
#include "game/shell/video_renderer.h"

#include <initializer_list>

namespace board {

BoardInterface gBoardInterface;
BoardInterface* gpBoardInterface = nullptr;
u32 gHostInputWords[2] = {};

namespace {

constexpr u32 kExtraDispatchPasses = 7;
constexpr u32 kAllLayers = 15;

const SoundBoardHooks* gSoundHooks = nullptr;
u32 gLastDispatchCount = 0;

// Rows are fetched by BoardHardwareRow value, so they have to stand in enum order; a swapped pair
// would still compile and put the wrong routine in a slot.
constexpr Routine kBoardHardwareRows[kBoardHardwareRowCount] = {
    &renderFrame,     // kRenderFrameRow
    &latchObjectList, // kLatchObjectListRow
    &soundCpuReset,   // kSoundCpuResetRow
    &soundCpuFrame,   // kSoundCpuFrameRow
};
constexpr RoutineTable kBoardHardwareRoutines{kBoardHardwareRows};

// The output latches as slot routines: D0.b the latch (and D1.b the bit); reading answers in D0.
void readOutputLatchRoutine() {
    gCpu.D0 = readOutputLatch(lowByte(gCpu.D0));
}
void toggleOutputLatchBitRoutine() {
    toggleOutputLatchBit(lowByte(gCpu.D0), lowByte(gCpu.D1));
}

void callSlot(u32 slot) {
    callRoutine(gBoardInterface.slots[slot]);
}

void setSlot(u32 slot, u32 value) {
    gBoardInterface.slots[slot] = value;
}

} // namespace

// Keeps only the pointer, so the struct has to live for as long as it is installed.
void setSoundBoardHooks(const SoundBoardHooks* hooks) {
    gSoundHooks = hooks;
}

const SoundBoardHooks* installedSoundBoardHooks() {
    return gSoundHooks;
}

u32 lastFrameDispatchCount() {
    return gLastDispatchCount;
}

void setupVideoInterface() {
    gpBoardInterface = &gBoardInterface;
    // Clears the whole table, so boardWire runs this before it sets the other slots; called later,
    // it would drop the boot and dispatcher handles.
    gBoardInterface = {};
    setSlot(kSlotRender, kBoardHardwareRoutines.handle(kRenderFrameRow));
    setSlot(kSlotLatchObjectList, kBoardHardwareRoutines.handle(kLatchObjectListRow));
    resetVideoRenderer();
}

// Writes board registers as well as gCpu, so in boardWire it has to come after clearBoardMemory.
void resetCpuState() {
    gCpu = {};
    gCpu.A5 = kA5Address;
    for (u32 offset : {kRegInputPlayer1, kRegInputPlayer2, kRegInputExtra, kRegInputSystem})
        write8(boardAddress(offset), 0xFF); // nothing pressed (active low)
    write8(boardAddress(kRegOutputLatch0 + 0), 0xFF);
    write8(boardAddress(kRegOutputLatch0 + 1), 0xFF);
    // Only the third latch starts with bit 0 clear: 0xFE is 1111 1110.
    write8(boardAddress(kRegOutputLatch0 + 2), 0xFE);
}

void boardWire() {
    clearBoardMemory();
    loadConvertedGameData();
    setupVideoInterface();

    setSlot(kSlotBoot, routineHandle(&bootGameProgram));
    setSlot(kSlotVblank, routineHandle(&boardVblank));
    setSlot(kSlotRasterLine, kDoNothingHandle);
    setSlot(kSlotDispatcher, routineHandle(&dispatchTasks));
    setSlot(kSlotSoundCpuReset, kBoardHardwareRoutines.handle(kSoundCpuResetRow));
    setSlot(kSlotSoundCpuFrame, kBoardHardwareRoutines.handle(kSoundCpuFrameRow));
    setSlot(kSlotReadOutputLatch, routineHandle(&readOutputLatchRoutine));
    setSlot(kSlotToggleOutputLatchBit, routineHandle(&toggleOutputLatchBitRoutine));

    static constexpr u32 kLongRegisters[6] = {0x62100, 0x62104, 0x62108, 0x6210C, 0x62110, 0x62114};
    // The addresses jump from 0x62122 to 0x6212C, so these registers are listed rather than
    // computed from a base.
    static constexpr u32 kWordRegisters[8] = {0x62118, 0x6211A, 0x6211C, 0x6211E,
                                              0x62120, 0x62122, 0x6212C, 0x6212E};
    for (u32 i = 0; i < 6; ++i)
        setSlot(kSlotLongRegisters + i, boardAddress(kLongRegisters[i]));
    for (u32 i = 0; i < 8; ++i)
        setSlot(kSlotWordRegisters + i, boardAddress(kWordRegisters[i]));
    // Word registers lie two bytes apart: entry 3 gets kRegLayerControl + 6.
    for (u32 i = 0; i < kRegLayerControlCount; ++i)
        setSlot(kSlotLayerControlRegisters + i, boardAddress(kRegLayerControl + 2 * i));
    setSlot(kSlotObjectListBaseRegister, boardAddress(kRegObjectListBase));
    for (u32 i = 0; i < kRegObjectListControlCount; ++i)
        setSlot(kSlotObjectListWordRegisters + i, boardAddress(kRegObjectListControl + 2 * i));
    setSlot(kSlotDisplayBankRegister, boardAddress(kRegDisplayBank));
    setSlot(kSlotRendererScratch, 1);
    setSlot(kSlotLayerEnableMask, kAllLayers);
    for (u32 bank = 0; bank < kGraphicsBankCount; ++bank)
        setSlot(kSlotGraphicsBank0 + bank, graphicsBankAddress(bank));

    resetCpuState();
}

void boardInit(const TaskHostCallbacks& callbacks) {
    // The callbacks and a zeroed gBoardState have to be in place before the boot slot runs the
    // game's own code.
    gTaskHostCallbacks = callbacks;
    gBoardState = {};
    boardWire();
    if (gSoundHooks) {
        if (gSoundHooks->init)
            gSoundHooks->init(0);
        if (gSoundHooks->enable)
            gSoundHooks->enable();
        if (gSoundHooks->start)
            gSoundHooks->start();
    }
    callSlot(kSlotBoot);
}

void boardVblank() {
    // Latched ahead of the interrupt routine so that it runs with this frame's host input already
    // in place.
    latchBoardInputs(gHostInputWords[0], gHostInputWords[1], 0, 0);
    verticalBlankInterrupt();
}

void boardRunFrame() {
    // Cleared ahead of the first pass, so only a request raised during that pass brings the seven
    // extra ones: 1 + 7 = 8 dispatches. A request raised later in the frame adds none, and the
    // next frame clears it.
    gBoardState.extraDispatchRequest = 0;
    callSlot(kSlotDispatcher);
    gLastDispatchCount = 1;
    if (gBoardState.extraDispatchRequest != 0) {
        for (u32 i = 0; i < kExtraDispatchPasses; ++i)
            callSlot(kSlotDispatcher);
        gLastDispatchCount += kExtraDispatchPasses;
    }
    callSlot(kSlotVblank);
    callSlot(kSlotRender);
    callSlot(kSlotLatchObjectList);
    if (gSoundHooks) {
        if (gSoundHooks->frame)
            gSoundHooks->frame();
        if (gSoundHooks->output)
            gSoundHooks->output();
    }
}

// Stops before disabling, the reverse of start-up, and uses whichever hooks are installed at the
// time of the call.
void boardShutdown() {
    if (!gSoundHooks)
        return;
    if (gSoundHooks->stop)
        gSoundHooks->stop();
    if (gSoundHooks->disable)
        gSoundHooks->disable();
}

} // namespace board

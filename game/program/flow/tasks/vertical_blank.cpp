/*
 * Does the once-a-frame work of the vertical blank: copies work-RAM values to the video registers,
 * samples the inputs, serves sound, then ends the dispatcher's pass and counts down the sleeping
 * tasks. It works in the shared gCpu, so the register file is saved before the first step that
 * changes it and restored at the very end. Several video values go through a latched copy, which
 * delays them by one frame.
 */
#include "game/program/flow/tasks/vertical_blank.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/services_local.h"

namespace board {
namespace {

BoardAddress reg(u32 offset) {
    return boardAddress(offset);
}

constexpr u32 kSide1CoinSound = 0x80; // sound codes
constexpr u32 kSide2CoinSound = 0x81;

void queueSound(u32 code) {
    gCpu.D1 = code;
    gCpu.D2 = 0x1000; // centred
    gCpu.D3 = 0;
    callFlowService(kEnqueueSoundRequestRow);
}

} // namespace

void resetVideoBasesIfRequested() {
    if (read8(workRamGlobal(WorkRamGlobals::kResetVideoBases)) == 0)
        return;
    // The request is good for one reset. Only the first four bases are loaded; the palette base,
    // the fifth entry, keeps its value.
    write8(workRamGlobal(WorkRamGlobals::kResetVideoBases), 0);
    static constexpr u32 kDefaults[4] = {kTileLayer1Offset, kTileLayer2Offset, kTileLayer3Offset,
                                         kRowScrollOffset};
    for (s32 i = 0; i < 4; ++i)
        write32(workRamGlobal(WorkRamGlobals::kVideoBases + 4 * i), boardAddress(kDefaults[i]));
}

void writeScrollRegisters() {
    // Each register takes last frame's value; the next one is computed from the layer positions.
    struct Scroll {
        u32 reg;
        s32 value;
        s32 position;
        u16 bias;
        bool subtractPosition; // value = bias - position, else position - bias
    };
    // Columns are register, stored value, position, bias and direction, with the middle two as
    // offsets from A5. Layer 1 X at 0x50 gives 0x50 - 0x40 = 0x10, and at 0x30 it wraps to 0xFFF0.
    // Layer 1 Y at 0x100 gives 0.
    static constexpr Scroll kScrolls[] = {
        {kRegLayer1ScrollX, 0x4A, 0x22, 0x40, false},  {kRegLayer2ScrollX, 0x4E, 0x26, 0x100, false},
        {kRegLayer3ScrollX, 0x52, 0x2A, 0x40, false},  {kRegLayer1ScrollY, 0x4C, 0x24, 0x100, true},
        {kRegLayer2ScrollY, 0x50, 0x28, 0x300, true},  {kRegLayer3ScrollY, 0x54, 0x2C, 0x700, true},
        {kRegRowScrollStart, 0x56, 0x2E, 0x300, true},
    };
    for (const Scroll& s : kScrolls) {
        // The stored value goes out before it is recomputed below; swapping the two would remove
        // the one-frame delay.
        write16(reg(s.reg), read16(workRamGlobal(s.value)));
        const u16 position = read16(workRamGlobal(s.position));
        write16(workRamGlobal(s.value),
                static_cast<u16>(s.subtractPosition ? s.bias - position : position - s.bias));
    }
}

void sampleInputs() {
    write16(reg(kRegVideoControl), static_cast<u16>((read8(workRamGlobal(WorkRamGlobals::kByte96)) << 8) |
                                                    read16(workRamGlobal(WorkRamGlobals::kVideoControlLow))));
    write16(reg(0x62146), read16(workRamGlobal(WorkRamGlobals::kLayerControlValue)));

    write16(workRamGlobal(WorkRamGlobals::kInputWordCopy), read16(reg(kRegInputWord)));
    // Inverted, so a line that reads 0 becomes a 1 bit: 0xFE turns into 0x01.
    const u32 system = static_cast<u8>(~read8(reg(kRegInputSystem)));
    const u32 system2 = static_cast<u8>(~read8(reg(kRegInputSystem2)));
    // Keeps the last four frames, newest in the top byte: 0x01000000 followed by a frame with no
    // bits set becomes 0x00010000.
    write32(workRamGlobal(WorkRamGlobals::kSystemHistory),
            (read32(workRamGlobal(WorkRamGlobals::kSystemHistory)) >> 8) | (system << 24));
    write32(workRamGlobal(WorkRamGlobals::kSystem2History),
            (read32(workRamGlobal(WorkRamGlobals::kSystem2History)) >> 8) | (system2 << 24));

    // Both sides' old words have to be kept before the new samples overwrite them below, or
    // current and previous would be equal.
    write16(workRamGlobal(WorkRamGlobals::kSide1Previous),
            read16(workRamGlobal(WorkRamGlobals::kSide1Input)));
    write16(workRamGlobal(WorkRamGlobals::kSide2Previous),
            read16(workRamGlobal(WorkRamGlobals::kSide2Input)));

    const u8 p1 = static_cast<u8>(~read8(reg(kRegInputPlayer1)));
    const u8 p2 = static_cast<u8>(~read8(reg(kRegInputPlayer2)));
    const u8 x = static_cast<u8>(~read8(reg(kRegInputExtra)));
    const u8 s = static_cast<u8>(system);
    // The first byte takes bits 0-3. The second takes bits 4-6 moved down to 0-2, with the low
    // half of the extra port above them: p1 = 0x51 and x = 0x02 give 0x01 and 0x25.
    write8(workRamGlobal(WorkRamGlobals::kSide1Input), p1 & 0x0F);
    write8(workRamGlobal(WorkRamGlobals::kSide1Input + 1), static_cast<u8>(((p1 >> 4) & 7) | (x << 4)));
    write8(workRamGlobal(WorkRamGlobals::kSide2Input), p2 & 0x0F);
    // Side 2 uses the upper half of the extra port in place, except bit 6, which comes from the
    // system port.
    write8(workRamGlobal(WorkRamGlobals::kSide2Input + 1),
           static_cast<u8>(((p2 >> 4) & 7) | (x & 0xB0) | (s & 0x40)));

    // This port is stored as read, not inverted, and again the old value is moved first.
    write8(workRamGlobal(WorkRamGlobals::kRawInputPrevious), read8(workRamGlobal(WorkRamGlobals::kRawInput)));
    write8(workRamGlobal(WorkRamGlobals::kRawInput), read8(reg(kRegInputRaw)));

    writeScrollRegisters();

    gCpu.D0 = 0;
    write32(workRamGlobal(WorkRamGlobals::kLong1C0), 0);
}

// Each side's byte counts the coin sounds still owed. At most one per side is queued per call, so
// 3 owed sounds are spread over three frames.
void playCoinSounds() {
    const BoardAddress side1 = workRamGlobal(WorkRamGlobals::kCoinSoundsSide1);
    const BoardAddress side2 = workRamGlobal(WorkRamGlobals::kCoinSoundsSide2);
    if (read8(side1) != 0) {
        write8(side1, static_cast<u8>(read8(side1) - 1));
        queueSound(kSide1CoinSound);
    }
    if (read8(side2) != 0) {
        write8(side2, static_cast<u8>(read8(side2) - 1));
        queueSound(kSide2CoinSound);
    }
}

void clearFrameFlag() {
    write8(workRamGlobal(WorkRamGlobals::kFrameFlag), 0);
}

void verticalBlankInterrupt() {
    write8(reg(kRegDisplayBank), read8(workRamGlobal(WorkRamGlobals::kDisplayBank)));

    const BoardAddress saveArea = registerSaveAreaAddress(kVerticalBlankSaveArea);
    // The interrupted code may be in the middle of using gCpu. The vertical blank has its own save
    // area, so a task's saved registers are not overwritten.
    saveRegisterFile(saveArea);
    gCpu.A5 = kA5Address;

    resetVideoBasesIfRequested();

    // The layer and row-scroll bases reach the registers one frame after they are set.
    static constexpr u32 kBaseRegisters[4] = {kRegLayer1Base, kRegLayer2Base, kRegLayer3Base,
                                              kRegRowScrollBase};
    for (s32 i = 0; i < 4; ++i) {
        // The register gets the latched base first and the latch is refilled afterwards, so a base
        // set now shows up at the next vertical blank.
        write32(reg(kBaseRegisters[i]), read32(workRamGlobal(WorkRamGlobals::kLatchedVideoBases + 4 * i)));
        write32(workRamGlobal(WorkRamGlobals::kLatchedVideoBases + 4 * i),
                read32(workRamGlobal(WorkRamGlobals::kVideoBases + 4 * i)));
    }

    // These object-list values have no latch and reach the registers in the same vertical blank.
    write32(reg(kRegObjectListBase), read32(workRamGlobal(WorkRamGlobals::kObjectListBaseValue)));
    write16(reg(kRegObjectListControl + 2), read16(workRamGlobal(WorkRamGlobals::kPriorityWord)));
    write16(reg(kRegObjectListControl + 6), read16(workRamGlobal(WorkRamGlobals::kObjectListWords + 4)));
    write16(reg(kRegObjectListControl + 8), read16(workRamGlobal(WorkRamGlobals::kObjectListWords + 6)));

    sampleInputs();

    write16(reg(0x62150), read16(workRamGlobal(WorkRamGlobals::kRasterValue)));
    // The palette base is the fifth entry, at +16, and follows the same latch order as the four
    // bases above.
    write32(reg(kRegPaletteBase), read32(workRamGlobal(WorkRamGlobals::kLatchedVideoBases + 16)));
    write32(workRamGlobal(WorkRamGlobals::kLatchedVideoBases + 16),
            read32(workRamGlobal(WorkRamGlobals::kVideoBases + 16)));

    // Runs before playCoinSounds, so a coin sound queued in this frame waits for a later send.
    callFlowService(kSendSoundRequestRow);
    playCoinSounds();
    clearFrameFlag();

    const BoardAddress frameCounter = workRamGlobal(WorkRamGlobals::kFrameCounter);
    write8(frameCounter, static_cast<u8>(read8(frameCounter) + 1));
    // Makes dispatchTasks return before its next slot. A task that is already running is not cut
    // short; it keeps control until it hands over.
    write8(workRamGlobal(WorkRamGlobals::kDispatcherStop), 0xFF);
    write8(workRamGlobal(WorkRamGlobals::kPassFlag), 0);
    write8(workRamGlobal(WorkRamGlobals::kBankSwapPending), 0);

    // No slot is passed over here, so this is where the attract task's sleep is counted down, once
    // a frame even in fast run.
    countDownSleepingTasks(-1);

    restoreRegisterFile(saveArea);
}

} // namespace board

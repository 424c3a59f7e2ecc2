/*
 * Builds a table of horizontal scroll words, one per line, that gives the stage's layer a
 * perspective or wave look. updateRowScroll picks the next of four buffers, copies the layer
 * position into the control block at A4, jumps to the stage's profile with the buffer in A3, and
 * then publishes the buffer as pending. The perspective profiles write 40 lines up and as many as
 * 216 lines down from a start offset. They step 16.16 accumulators kept in the control block, and
 * later steps of a profile carry on from the values left there.
 */
#include "game/program/services/row_scroll.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/services/display_table_layout.h"
#include "game/program/services/services_local.h"

#include <cstdint>

namespace board {

namespace {

constexpr u32 kUpwardLines = 40;
constexpr u32 kDownwardLines = 216;
constexpr u32 kWaveLines = 160;

s16 wholePart(u32 fixed) {
    return static_cast<s16>(fixed >> 16);
}

u32 control(u32 field) {
    return read32(gCpu.A4 + field);
}

void setControl(u32 field, u32 value) {
    write32(gCpu.A4 + field, value);
}

u16 lineValue(u32 accumulator) {
    // Only the whole part counts, rounded down: 0x00018000 adds 1 and 0xFFFF8000 adds -1.
    return static_cast<u16>(kRowScrollNeutral + wholePart(accumulator));
}

// Downward lines are written from the start offset toward 0x600; `line` counts from 0.
BoardAddress downwardLine(u32 line) {
    return gCpu.A3 + kRowScrollStartOffset - 2 - 2 * line;
}

s32 layerDistance() {
    return static_cast<s32>(control(RowScrollControl::kLayerX) -
                            read32(wramAddress(WorkRamGlobals::kLayerReference)));
}

// s32 division rounded toward 0.
s32 divideToward0(s32 numerator, s32 divisor) {
    // This quotient does not fit in s32 and the division would be undefined, so the numerator is
    // returned unchanged.
    if (numerator == INT32_MIN && divisor == -1)
        return numerator;
    return numerator / divisor;
}

// Steps 1-3 of the perspective profile; returns the slope.
s32 perspective(s32 divisor, u32 lines) {
    const s32 slope = divideToward0(layerDistance(), divisor);
    setControl(RowScrollControl::kSlope, static_cast<u32>(slope));
    setControl(RowScrollControl::kLower, 0);
    setControl(RowScrollControl::kUpper, 0);
    for (u32 i = 0; i < kUpwardLines; ++i) {
        write16(gCpu.A3 + kRowScrollStartOffset + 2 * i, lineValue(control(RowScrollControl::kUpper)));
        setControl(RowScrollControl::kUpper, control(RowScrollControl::kUpper) + static_cast<u32>(slope));
    }
    for (u32 i = 0; i < lines; ++i) {
        setControl(RowScrollControl::kLower, control(RowScrollControl::kLower) - static_cast<u32>(slope));
        write16(downwardLine(i), lineValue(control(RowScrollControl::kLower)));
    }
    return slope;
}

void fillDownward(u32 from, u32 count, u16 value) {
    for (u32 i = 0; i < count; ++i)
        write16(downwardLine(from + i), value);
}

u16 lastDownward(u32 lines) {
    return read16(downwardLine(lines - 1));
}

// The whole profile P(d, k).
template <s32 divisor, u32 lines> void plainPerspective() {
    perspective(divisor, lines);
    // With <80, 14>, 14 lines slope and the last of them is repeated for the other 202.
    fillDownward(lines, kDownwardLines - lines, lastDownward(lines));
}

// P(d, k) without its fill, then the rest of the lines at lower accumulator - m * slope.
template <s32 divisor, u32 lines, s32 multiple> void perspectiveThenOffset() {
    const s32 slope = perspective(divisor, lines);
    const u32 value = control(RowScrollControl::kLower) - static_cast<u32>(multiple * slope);
    fillDownward(lines, kDownwardLines - lines, lineValue(value));
}

void stage0Profile() {
    perspective(88, 16);
    const u16 line16 = lastDownward(16);
    const u16 line8 = lastDownward(8);
    fillDownward(16, 136, line16);
    fillDownward(152, 64, line8);
}

void stage3Profile() {
    perspective(40, 13);
    fillDownward(13, 75, lastDownward(13));
    const s32 slope2 = divideToward0(layerDistance(), -176);
    for (u32 i = 0; i < 48; ++i) {
        setControl(RowScrollControl::kLower, control(RowScrollControl::kLower) - static_cast<u32>(slope2));
        write16(downwardLine(88 + i), lineValue(control(RowScrollControl::kLower)));
    }
}

void stage4Profile() {
    const s32 slope = perspective(40, 12);
    fillDownward(12, 92, lastDownward(12));
    fillDownward(104, 112, lineValue(control(RowScrollControl::kLower) - static_cast<u32>(2 * slope)));
}

void waveProfile() {
    perspective(168, 8);
    fillDownward(8, 48, lastDownward(8));
    const s16 difference = static_cast<s16>(read16(wramAddress(WorkRamGlobals::kLayerReference + 2)) -
                                            read16(gCpu.A4 + RowScrollControl::kLayerXWhole));
    // Reference minus layer, the reverse of layerDistance, at half strength.
    const u16 base = static_cast<u16>((difference >> 1) + kRowScrollNeutral);
    // The mask keeps an even offset into 256 words, so 0x1FE + 2 wraps to 0.
    u32 p = read16(gCpu.A4 + RowScrollControl::kPhase + 2) & 0x1FE;
    const BoardAddress wave = convertedDataAddress(kWaveTableOffset);
    for (u32 i = 0; i < kWaveLines; ++i) {
        const s16 sample = static_cast<s16>(read16(wave + p));
        write16(gCpu.A3 + kRowScrollProfileOffset + 2 * i, static_cast<u16>(base + (sample >> 7)));
        p = (p + 2) & 0x1FE;
    }
    // The wave stands still while either byte is set, though its lines are still rebuilt from the
    // layer position.
    if (read8(wramAddress(WorkRamGlobals::kActionFreeze)) == 0 &&
        read8(wramAddress(WorkRamGlobals::kFrameHoldFlag)) == 0)
        setControl(RowScrollControl::kPhase, (control(RowScrollControl::kPhase) + 0x8000) & 0x1FFFFFF);
}

// Stages 5, 6, 7, 14, 20, 22 and 23 leave the buffer as it was.
constexpr Routine kProfileRows[32] = {
    &stage0Profile,                     // 0
    &plainPerspective<80, 14>,          // 1
    &plainPerspective<40, 8>,           // 2
    &stage3Profile,                     // 3
    &stage4Profile,                     // 4
    &doNothing,                         // 5
    &doNothing,                         // 6
    &doNothing,                         // 7
    &plainPerspective<160, 16>,         // 8
    &plainPerspective<88, 8>,           // 9
    &waveProfile,                       // 10
    &perspectiveThenOffset<72, 16, 16>, // 11
    &plainPerspective<88, 8>,           // 12
    &plainPerspective<136, 8>,          // 13
    &doNothing,                         // 14
    &plainPerspective<40, 10>,          // 15
    &plainPerspective<112, 20>,         // 16
    &plainPerspective<216, 16>,         // 17
    &stage4Profile,                     // 18
    &plainPerspective<216, 16>,         // 19
    &doNothing,                         // 20
    &waveProfile,                       // 21
    &doNothing,                         // 22
    &doNothing,                         // 23
    &plainPerspective<208, 8>,          // 24
    &plainPerspective<192, 8>,          // 25
    &plainPerspective<40, 8>,           // 26
    &plainPerspective<200, 8>,          // 27
    &perspectiveThenOffset<48, 8, 8>,   // 28
    &plainPerspective<136, 8>,          // 29
    &waveProfile,                       // 30
    &waveProfile,                       // 31
};

// The buffer after `pending` in the cycle of four; the first one when `pending` is none of them.
BoardAddress nextBuffer(BoardAddress pending) {
    const BoardAddress first = boardAddress(kRowScrollOffset);
    // A pending address below the first buffer wraps to a huge offset and fails the range test
    // too. From the fourth buffer, (3 + 1) % 4 leads back to the first.
    const u32 offset = pending - first;
    if (offset >= kRowScrollBufferCount * kRowScrollBufferSize)
        return first;
    return first + ((offset / kRowScrollBufferSize + 1) % kRowScrollBufferCount) * kRowScrollBufferSize;
}

} // namespace

const RoutineTable kRowScrollProfiles{kProfileRows};

void updateRowScroll() {
    gCpu.A4 = wramAddress(WorkRamGlobals::kRowScrollBlock);
    // The pending buffer stays as it is on this path.
    if (read8(wramAddress(WorkRamGlobals::kExtraRequest)) != 0)
        return;
    const BoardAddress buffer = nextBuffer(read32(wramAddress(WorkRamGlobals::kPendingRowScrollBase)));
    setControl(RowScrollControl::kBuffer, buffer);
    if (read8(gCpu.A4 + RowScrollControl::kState) == 0) {
        write8(gCpu.A4 + RowScrollControl::kState, 2);
        setControl(RowScrollControl::kPhase, 0);
        setControl(RowScrollControl::kLower, 0);
        setControl(RowScrollControl::kUpper, 0);
        write16(gCpu.A4 + RowScrollControl::kStartOffset, kRowScrollStartOffset);
    }
    // The profiles work from this copy, so it has to be stored before the jump.
    setControl(RowScrollControl::kLayerX, read32(wramAddress(WorkRamGlobals::kLayerPositionX)));
    setControl(RowScrollControl::kLayerY, read32(wramAddress(WorkRamGlobals::kLayerPositionY)));
    gCpu.A3 = buffer;
    kRowScrollProfiles.jump(static_cast<s16>(read16(wramAddress(WorkRamGlobals::kStageNumber))));
    gCpu.A4 = wramAddress(WorkRamGlobals::kRowScrollBlock);
    // Only now, after the profile has run, does the buffer become pending. A stage whose profile
    // does nothing still moves on to the next buffer.
    write32(wramAddress(WorkRamGlobals::kPendingRowScrollBase), buffer);
    // Wraps into 0 to 1023: a layer at 2 with a shake of 5 gives 0x3FD.
    write16(wramAddress(WorkRamGlobals::kLineWord),
            static_cast<u16>((read16(gCpu.A4 + RowScrollControl::kLayerYWhole) -
                              read16(wramAddress(WorkRamGlobals::kShakeOffset))) &
                             0x3FF));
}

} // namespace board

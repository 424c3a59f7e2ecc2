/*
 * Checks updateRowScroll by placing a stage number and layer positions in work RAM, running one
 * update and reading back the line words left in a row scroll buffer. The update helper returns
 * the buffer address held in the control block, and the tests read words upward or downward from
 * the start offset and compare them with arithmetic sequences. Buffers rotate, so an address taken
 * from one update no longer names the current buffer after the next, unless the frame is held. The
 * pending base and the wave phase stay in work RAM and carry over between updates within a test.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/display_fixture.h"
#include "game/program/services/row_scroll.h"

#include <vector>

using namespace board;

namespace {

class RowScrollTest : public DisplayTest {
protected:
    static constexpr BoardAddress kBuffers = boardAddress(kRowScrollOffset);

    void SetUp() override {
        DisplayTest::SetUp();
        // With the first buffer pending, the first update of a test works in the second, so a test
        // can compute that address and fill the buffer before it calls update.
        setWram32(WorkRamGlobals::kPendingRowScrollBase, kBuffers);
    }

    // Runs one update on stage index `stage` with layer distance D; the buffer written.
    BoardAddress update(u32 stage, s32 distance) {
        // The stage number is kept doubled in work RAM, so stage 9 is stored as 18.
        setWram16(WorkRamGlobals::kStageNumber, static_cast<u16>(2 * stage));
        // The position is the reference plus D in unsigned arithmetic; a D of -100 gives
        // 0x0FFFFF9C, which is still 100 below the reference.
        setWram32(WorkRamGlobals::kLayerPositionX, static_cast<u32>(distance) + 0x10000000u);
        setWram32(WorkRamGlobals::kLayerReference, 0x10000000u);
        updateRowScroll();
        return wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kBuffer);
    }

    // The first line written downward, one word below the start.
    static constexpr u32 kBelowStart = kRowScrollStartOffset - 2;

    // Words from byte offset `from` downward (`count` of them).
    static std::vector<u16> downward(BoardAddress buffer, u32 from, u32 count) {
        std::vector<u16> out;
        for (u32 i = 0; i < count; ++i)
            out.push_back(read16(buffer + from - 2 * i));
        return out;
    }
    static std::vector<u16> sequence(u16 first, s32 step, u32 count) {
        std::vector<u16> out;
        for (u32 i = 0; i < count; ++i)
            out.push_back(static_cast<u16>(first + step * static_cast<s32>(i)));
        return out;
    }
};

TEST_F(RowScrollTest, PerspectiveSlopesSpreadTheLinesAboutTheStart) {
    const BoardAddress buffer = update(9, 88 * 0x10000); // P(88, 8)
    EXPECT_EQ(buffer, kBuffers + kRowScrollBufferSize);
    std::vector<u16> up;
    for (u32 i = 0; i < 40; ++i)
        up.push_back(read16(buffer + kRowScrollStartOffset + 2 * i));
    // The slope is 88 * 0x10000 / 88 = 0x10000, one pixel a line, so the words climb from 192 to
    // 231.
    EXPECT_EQ(up, sequence(192, 1, 40));
    EXPECT_EQ(downward(buffer, kBelowStart, 8), sequence(191, -1, 8));
    // Eight sloping lines end at 184, which then repeats for 208 more, 216 lines below the start
    // in all.
    EXPECT_EQ(downward(buffer, kBelowStart - 2 * 8, 208), std::vector<u16>(208, 184));
    EXPECT_EQ(wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kSlope), 0x10000u);
    EXPECT_EQ(wram32(WorkRamGlobals::kPendingRowScrollBase), buffer);
    EXPECT_EQ(wram16(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kStartOffset),
              kRowScrollStartOffset);
}

TEST_F(RowScrollTest, ANegativeDistanceRoundsTheSlopeTowardZero) {
    update(9, -100);
    // -100 / 88 is about -1.14, so truncation gives -1 where a floor would give -2.
    EXPECT_EQ(static_cast<s32>(wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kSlope)), -1);
    update(9, -88 * 0x10000 - 87);
    // The extra -87 is less than one divisor of 88: truncation drops it, while a floor would give
    // -0x10001.
    EXPECT_EQ(static_cast<s32>(wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kSlope)), -0x10000);
}

TEST_F(RowScrollTest, BuffersRotateThroughTheFourAndStartAtTheFirst) {
    struct Case {
        u32 pending;
        u32 expected;
    };
    // The fourth buffer wraps to the first, and a pending base of 0 also leads to the first.
    const Case cases[] = {
        {0x2E000, 0x2E800}, {0x2E800, 0x2F000}, {0x2F000, 0x2F800}, {0x2F800, 0x2E000}, {0, 0x2E000}};
    for (const Case& c : cases) {
        setWram32(WorkRamGlobals::kPendingRowScrollBase, c.pending == 0 ? 0 : boardAddress(c.pending));
        EXPECT_EQ(update(5, 0), boardAddress(c.expected)) << std::hex << c.pending;
    }
}

TEST_F(RowScrollTest, StagesWithOwnTailsWriteTheirLines) {
    // 16-bit slope 2 pixels a line makes each value easy to follow.
    const s32 d40 = 40 * 0x20000;
    {
        // Stage 3: 13 lines, 75 of the last, 48 with the second slope; the lines below them untouched.
        const BoardAddress buffer = kBuffers + kRowScrollBufferSize;
        // The marker goes in before the update, from the lowest profile word up to the floor, so
        // that a write below the floor would show.
        for (u32 o = kRowScrollProfileOffset; o < kRowScrollStage3Floor; o += 2)
            write16(buffer + o, 0x1234);
        update(3, d40);
        EXPECT_EQ(downward(buffer, kBelowStart, 13), sequence(190, -2, 13));
        // The 13th line is 190 - 12 * 2 = 166. The offsets are in bytes: 26 for the 13 lines and,
        // further on, 150 for the 75 repeats.
        EXPECT_EQ(downward(buffer, kBelowStart - 26, 75), std::vector<u16>(75, 166));
        // s2 = D / -176 = -0x7446 (toward 0): the lower accumulator climbs again.
        const s32 s2 = d40 / -176;
        u32 lower = static_cast<u32>(-13 * 0x20000);
        std::vector<u16> tail;
        for (u32 i = 0; i < 48; ++i) {
            lower -= static_cast<u32>(s2);
            // Taking the high word as s16 rounds the accumulator down to a whole pixel: the tail
            // opens at 192 - 26 = 166 and ends at 192 - 5 = 187.
            tail.push_back(static_cast<u16>(192 + static_cast<s16>(lower >> 16)));
        }
        EXPECT_EQ(downward(buffer, kBelowStart - 26 - 150, 48), tail);
        EXPECT_EQ(read16(buffer + kRowScrollStage3Floor - 2), 0x1234);
        EXPECT_EQ(read16(buffer + kRowScrollProfileOffset), 0x1234);
    }
    {
        // Stage 0: 16 lines, 136 of the 16th line's value, 64 of the 8th's.
        const BoardAddress buffer = update(0, 88 * 0x20000);
        EXPECT_EQ(downward(buffer, kBelowStart, 16), sequence(190, -2, 16));
        EXPECT_EQ(downward(buffer, kBelowStart - 32, 136), std::vector<u16>(136, 160));
        // The eighth line is 190 - 7 * 2 = 176, so these last lines jump back up from 160.
        EXPECT_EQ(downward(buffer, kBelowStart - 32 - 272, 64), std::vector<u16>(64, 176));
    }
    {
        // Stage 4: 12 lines, 92 of the last, then 112 at lower - 2 s.
        const BoardAddress buffer = update(4, d40);
        EXPECT_EQ(downward(buffer, kBelowStart - 24, 92), std::vector<u16>(92, 168));
        // The 12th line is 190 - 11 * 2 = 168, and two more slopes of 2 make 164.
        EXPECT_EQ(downward(buffer, kBelowStart - 24 - 184, 112), std::vector<u16>(112, 164));
    }
}

TEST_F(RowScrollTest, StagesWithoutAProfileLeaveTheBufferAndAHeldFrameDoesNothing) {
    const BoardAddress buffer = kBuffers + kRowScrollBufferSize;
    write16(buffer + kRowScrollStartOffset, 0x4321);
    // Stage 14 still moves on to the next buffer, but its start word keeps the old contents.
    EXPECT_EQ(update(14, 88 * 0x10000), buffer);
    EXPECT_EQ(read16(buffer + kRowScrollStartOffset), 0x4321);

    // This byte holds the frame. Had stage 9 run, the returned address would be that of the third
    // buffer.
    setWram8(WorkRamGlobals::kExtraRequest, 1);
    EXPECT_EQ(update(9, 88 * 0x10000), buffer);
    EXPECT_EQ(wram32(WorkRamGlobals::kPendingRowScrollBase), buffer);
    EXPECT_EQ(read16(buffer + kRowScrollStartOffset), 0x4321);
}

TEST_F(RowScrollTest, TheWaveSwingsAboutItsBaseAndAdvancesUnlessPaused) {
    const BoardAddress buffer = update(10, 0);
    // Base 192 (layer and reference at the same whole part): p = 0 gives sin 0, p/2 = 64 the crest.
    EXPECT_EQ(read16(buffer + kRowScrollProfileOffset), 192);
    EXPECT_EQ(read16(buffer + kRowScrollProfileOffset + 2 * 64), 192 + 32);
    EXPECT_EQ(read16(buffer + kRowScrollProfileOffset + 2 * 128), 192);
    EXPECT_EQ(downward(buffer, kBelowStart - 2 * 8, 48), std::vector<u16>(48, 192));
    EXPECT_EQ(wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kPhase), 0x8000u);
    setWram8(WorkRamGlobals::kActionFreeze, 1);
    update(10, 0);
    EXPECT_EQ(wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kPhase), 0x8000u);
    setWram8(WorkRamGlobals::kActionFreeze, 0);
    update(10, 0);
    EXPECT_EQ(wram32(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kPhase), 0x10000u);
    // Whole part 2 moves the table one entry on (odd whole parts share the entry below).
    update(10, 0);
    update(10, 0);
    // Four unpaused steps of 0x8000 bring the phase to 0x20000 before this update, so entry 63 now
    // has the crest that entry 64 had.
    const BoardAddress next = update(10, 0);
    EXPECT_EQ(read16(next + kRowScrollProfileOffset + 2 * 63), 192 + 32);
}

TEST_F(RowScrollTest, TheLineWordFollowsTheLayerAndTheStageOffset) {
    // The high word, 0x500, is the whole part. Less 0x10 it is 0x4F0, and the mask drops bit 10.
    setWram32(WorkRamGlobals::kLayerPositionY, 0x05000000);
    setWram16(WorkRamGlobals::kShakeOffset, 0x10);
    update(5, 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kLineWord), 0x0F0); // (0x500 - 0x10) & 0x3FF
}

} // namespace

/*
 * Checks the routines that walk an object through a list of animation records. Starting copies a
 * record's duration, control byte and word into the object and notes the record's address; each
 * step counts the duration down and, at zero, lets the control byte choose what follows. The
 * fixture builds records in scratch memory and calls the routines through gCpu, with A6 holding
 * the object and A0 the record. expectFrame then compares the object's copy with what was written.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_header.h"

using namespace board;

namespace {

class AnimationSteps : public ServicesTest {
protected:
    const BoardAddress object = wram(WorkRamGlobals::kEffectSlotsBase);
    const BoardAddress frames = scratch(-0x2000);

    static void writeFrame(BoardAddress frame, u8 duration, u8 control, u16 word, u32 data) {
        write8(frame + AnimationFrame::kDuration, duration);
        write8(frame + AnimationFrame::kControl, control);
        write16(frame + AnimationFrame::kWord, word);
        write32(frame + AnimationFrame::kData, data);
    }

    void start(BoardAddress frame) {
        gCpu.A6 = object;
        gCpu.A0 = frame;
        startAnimation();
    }

    // The control byte is compared with kAnimationEnded because the object keeps both in that one
    // byte: the record's control value while it runs, and 0xFF once a 0x40 record has run out.
    void expectFrame(BoardAddress frame, u8 duration, u8 control, u16 word) const {
        EXPECT_EQ(read32(object + board::ObjectHeader::kFramePointer), frame);
        EXPECT_EQ(read8(object + board::ObjectHeader::kFrameTimer), duration);
        EXPECT_EQ(read8(object + board::ObjectHeader::kAnimationEnded), control);
        EXPECT_EQ(read16(object + board::ObjectHeader::kFrameWord), word);
    }
};

TEST_F(AnimationSteps, StartTakesTheFrame) {
    writeFrame(frames, 5, 0x40, 0xBEEF, 0x12345678);
    start(frames);
    expectFrame(frames, 5, 0x40, 0xBEEF);
}

TEST_F(AnimationSteps, StepCountsDownThenFollowsTheControlByte) {
    writeFrame(frames, 2, 0x00, 0x1111, 0);      // next record
    writeFrame(frames + 8, 1, 0x01, 0x2222, 0);  // any other value: next record
    writeFrame(frames + 16, 1, 0x80, 0x3333, 0); // jump to the long after it
    write32(frames + 24, frames);
    start(frames);
    gCpu.A6 = object;

    // A duration of 2 lasts two steps: the first leaves 1 and returns flag 1, the second reaches
    // zero, loads the next record and returns flag 0 with A0 at that record.
    stepAnimation();
    EXPECT_EQ(gCpu.flagResult, 1);
    expectFrame(frames, 1, 0x00, 0x1111);

    stepAnimation();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.A0, frames + 8);
    expectFrame(frames + 8, 1, 0x01, 0x2222);

    stepAnimation();
    expectFrame(frames + 16, 1, 0x80, 0x3333);

    // Control 0x80 takes its target from the long behind its own 8-byte record, here 16 + 8 = 24,
    // so the list loops to the first record and its duration starts again at 2.
    stepAnimation();
    EXPECT_EQ(gCpu.A0, frames);
    expectFrame(frames, 2, 0x00, 0x1111);
}

TEST_F(AnimationSteps, ControlByte0x40EndsTheAnimation) {
    writeFrame(frames, 1, 0x40, 0x4444, 0);
    writeFrame(frames + 8, 9, 0x00, 0x5555, 0);
    start(frames);
    gCpu.A6 = object;
    stepAnimation();
    expectFrame(frames, 0, 0xFF, 0x4444);
    // Later steps keep counting the duration byte down without leaving the frame.
    for (u32 step = 0; step < 255; ++step) {
        // The timer is a byte and wraps: it stood at 0, so step 0 leaves 0xFF and step 254 leaves
        // 0x01. The loop stops just before it would reach zero again.
        stepAnimation();
        ASSERT_EQ(read32(object + board::ObjectHeader::kFramePointer), frames) << step;
        ASSERT_EQ(read8(object + board::ObjectHeader::kAnimationEnded), 0xFF) << step;
        ASSERT_EQ(read8(object + board::ObjectHeader::kFrameTimer), static_cast<u8>(0xFF - step)) << step;
    }
}

TEST_F(AnimationSteps, LongFramesAreTwentyBytes) {
    // The stride of 20 bytes is what the test pins, so the address is the point.
    const BoardAddress second = frames + 0x14;
    writeFrame(frames, 1, 0x00, 0x1111, 0);
    writeFrame(second, 1, 0x80, 0x2222, 0);
    // The jump's target follows the frame, 20 bytes on: the address is the point.
    write32(second + 0x14, frames);
    start(frames);
    gCpu.A6 = object;
    stepAnimationLong();
    expectFrame(second, 1, 0x80, 0x2222);
    stepAnimationLong();
    expectFrame(frames, 1, 0x00, 0x1111);
}

TEST_F(AnimationSteps, StartByOffsetAndByNumber) {
    const BoardAddress table = scratch(-0x1000);
    write16(table + 0, 0x10);
    write16(table + 2, 0x20);
    // Table words are signed offsets from the table's start, so 0xFFF0 has to reach the record
    // 0x10 bytes below it.
    write16(table + 4, static_cast<u16>(-0x10));
    writeFrame(table + 0x10, 1, 0, 0xA0A0, 0);
    writeFrame(table + 0x20, 2, 0, 0xB0B0, 0);
    writeFrame(table - 0x10, 3, 0, 0xC0C0, 0);

    struct Case {
        void (*start)();
        u32 d0;
        BoardAddress frame;
    };
    // The upper bits of D0 are filled to show that they are ignored. An offset of 2 reads the
    // second word, 0x20, directly; the number 2 is doubled to 4 and reads the third, -0x10.
    const Case cases[] = {
        {&startAnimationByOffset, 0xFFFF0002, table + 0x20},
        {&startAnimationByIndex, 0x0000AB02, table - 0x10},      // the number is D0.b
        {&startAnimationByIndexEntry, 0xFFFF0001, table + 0x20}, // D0.w doubled as it is
        {&startAnimationByIndex, 0, table + 0x10},
    };
    for (const Case& c : cases) {
        gCpu.A6 = object;
        gCpu.A0 = table;
        gCpu.D0 = c.d0;
        c.start();
        EXPECT_EQ(read32(object + board::ObjectHeader::kFramePointer), c.frame) << std::hex << c.d0;
        EXPECT_EQ(gCpu.A0, c.frame);
    }
}

} // namespace

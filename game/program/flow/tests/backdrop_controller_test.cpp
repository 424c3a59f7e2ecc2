#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/flow/tests/game_flow_fixture.h"

#include <vector>

using namespace board;

namespace {

class BackdropTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        setWram8(WorkRamGlobals::kHumanSides, 1); // side 0 human
    }
    static BoardAddress controller() { return workRamGlobal(WorkRamGlobals::kBackdropController); }
    static u8 c8(u32 field) { return read8(controller() + field); }
    static BoardAddress group(u32 n) {
        return controller() + BackdropController::kGroups + BackdropGroup::kSize * n;
    }
    static void start(u8 sequence) {
        gCpu.D0 = sequence;
        startBackdropSequence();
    }
    // One frame with side 0's buttons `held` (a new press when they were not held before).
    static void frame(u16 held = 0) {
        setWram16(WorkRamGlobals::kSide1Previous, wram16(WorkRamGlobals::kSide1Input));
        setWram16(WorkRamGlobals::kSide1Input, held);
        runBackdropController();
    }
    static std::vector<u8> recordBytes() {
        std::vector<u8> bytes;
        for (u32 i = 0; i < 0x80; ++i)
            bytes.push_back(read8(controller() + i));
        return bytes;
    }
    // Frames until `done`, at most `limit`; 0 when it never held.
    template <typename Done> static u32 framesUntil(u32 limit, Done done, u16 held = 0) {
        for (u32 i = 1; i <= limit; ++i) {
            frame(held);
            if (done())
                return i;
        }
        return 0;
    }
};

TEST_F(BackdropTest, AStartWhileASequenceRunsIsRefusedAndChangesNothing) {
    start(0);
    EXPECT_EQ(gCpu.D0, 0xFFFFFFFFu);
    EXPECT_NE(gCpu.flagResult, 0);
    frame();
    frame();
    const std::vector<u8> before = recordBytes();
    start(1);
    EXPECT_EQ(gCpu.D0, 0u);
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(recordBytes(), before);
}

TEST_F(BackdropTest, SequenceZeroSignalsTheHandOverThenShakesAndReleases) {
    setWram8(WorkRamGlobals::kScreenBusy, 0xFF);
    start(0);
    const u32 signal = framesUntil(400, [] { return c8(BackdropController::kSignal) == 0xFF; });
    ASSERT_NE(signal, 0u);
    // At the hand-over the groups stand at their places; then the shake moves their y.
    EXPECT_EQ(read16(group(3) + BackdropGroup::kX), 0x58);
    EXPECT_EQ(read16(group(3) + BackdropGroup::kY), 0x48);
    std::vector<s16> shake;
    while (c8(BackdropController::kStep) != 16 && shake.size() < 40) {
        frame();
        if (c8(BackdropController::kStep) == 14 || c8(BackdropController::kStep) == 16)
            shake.push_back(static_cast<s16>(read16(group(0) + BackdropGroup::kY)));
    }
    // From the step's first frame: 0 plus the running sum of -8, 8, -4, 4, -4, 4, -2, 2, -2, 2, -2, 2.
    EXPECT_EQ(shake, (std::vector<s16>{0, -8, 0, -4, 0, -4, 0, -2, 0, -2, 0, -2, 0, 0}));
    ASSERT_NE(framesUntil(400, [] { return c8(BackdropController::kActive) == 0; }), 0u);
    EXPECT_EQ(c8(BackdropController::kFamilyCode), 0x20);
    EXPECT_EQ(wram8(WorkRamGlobals::kScreenBusy), 0);
    // The fly-in: group 0 from the first frame, then groups 1 and 2 after their delays.
    EXPECT_GT(signal, 30u);
}

TEST_F(BackdropTest, APressInTheFlyInHandsOverAtOnceWithoutTheShake) {
    start(0);
    frame(); // set-up
    frame(); // group 0 starts to fly in
    frame();
    ASSERT_EQ(c8(BackdropController::kStep), 0);
    frame(0x0100);
    EXPECT_EQ(c8(BackdropController::kSignal), 0xFF);
    EXPECT_EQ(wram8(WorkRamGlobals::kBackdropFinished), 0xFF);
    std::vector<u16> ys;
    for (u32 i = 0; i < 4; ++i) {
        frame(0x0100);
        ys.push_back(read16(group(0) + BackdropGroup::kY));
    }
    EXPECT_EQ(ys, (std::vector<u16>{0, 0, 0, 0}));
    EXPECT_EQ(c8(BackdropController::kStep), 16);
}

TEST_F(BackdropTest, SequenceOneCannotBeSkippedBeforeItsLastStepAndEndsTheInterrupt) {
    setWram8(WorkRamGlobals::kSidesInPlay, 1);
    start(1);
    frame(); // set-up
    for (u32 i = 0; i < 5; ++i)
        frame(i % 2 == 0 ? 0x0100 : 0);
    EXPECT_GT(c8(BackdropController::kStep), 0);
    EXPECT_LT(c8(BackdropController::kStep), 16);
    ASSERT_NE(framesUntil(400, [] { return c8(BackdropController::kStep) == 16; }), 0u);
    EXPECT_EQ(wram8(WorkRamGlobals::kHold), 0);
    frame();
    frame(0x0100); // the last step ends on a press of a side in play
    frame();
    EXPECT_EQ(c8(BackdropController::kActive), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kHold), 0xFF);
    EXPECT_EQ(wram8(WorkRamGlobals::kFightStepOff), 1);
}

TEST_F(BackdropTest, ASequenceNumberOutsideTheTableIsCountedAsABadJump) {
    const board::BadJumpAssertionsOff countedOnly;
    start(2);
    frame();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace

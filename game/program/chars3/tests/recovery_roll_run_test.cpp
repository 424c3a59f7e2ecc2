#include "game/program/base/address_space.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <string>

// The recovery roll on the battle frame with each kind of stand-in data: the generic fighter's
// slots, a character of the last group and one of a linked pair.
namespace recovery_roll_run_test {
namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

constexpr u32 kFrameSize = 0x14;
constexpr u8 kLinkedFrame = 0x80;
constexpr u8 kLastFrame = 0x40;
constexpr u32 kPauseFrames = 12; // after the landing, before the roll moves
constexpr u32 kStandUp = 0x04000002;

class RecoveryRollRunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }
    // Frames of one pass of record 0's table-0 animation `n`, whose last frame links back to its
    // first; 0 when it ends instead or links elsewhere.
    static u32 loopLength(u32 n) {
        const BoardAddress start = animationStart(0, F::kAnimationTable0, n);
        u32 frames = 0;
        for (BoardAddress frame = start; frame < start + 64 * kFrameSize; frame += kFrameSize) {
            frames += read8(frame);
            const u8 control = read8(frame + 1);
            if (control & kLinkedFrame)
                return read32(frame + kFrameSize) == start ? frames : 0;
            if (control & kLastFrame)
                return 0;
        }
        return 0;
    }
    // Record 0 falling onto the floor in the roll's mode, as the punch pair near the floor leaves it.
    static void fallIntoRoll(u8 backward) {
        setRec32(0, F::kRoutine, 0x00001002);
        setRec8(0, F::kAirborne, 1);
        setRec16(0, F::kY, static_cast<u16>(rec16(0, F::kFloorY) + 4));
        setRec32(0, F::kVelX, 0);
        setRec32(0, F::kVelY, static_cast<u32>(-0x40000));
        setRec8(0, F::kRollBackward, backward);
    }
};

TEST_F(RecoveryRollRunTest, EachStandInSlotsRollLoopsForItsCyclesAndStandsUpCrouching) {
    // Forward alone keeps the roll for four cycles; anything else ends it with the second.
    const struct {
        u16 held;
        u8 backward;
        u32 animation;
        u32 cycles;
    } kinds[] = {
        {0x0002, 0, kRollForwardAnimation, 4},
        {0x0000, 0, kRollForwardAnimation, 2},
        {0x0001, 1, kRollBackwardAnimation, 2},
    };
    for (const u8 slot : {0, 18, 25, 30}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE("slot " + std::to_string(slot) + " animation " + std::to_string(kind.animation) +
                         " held " + std::to_string(kind.held));
            pair(slot, 0, 736, 300);
            const u32 cycle = loopLength(kind.animation);
            ASSERT_GT(cycle, 0u) << "the roll's animation does not loop";
            fallIntoRoll(kind.backward);
            InputTimeline timeline;
            timeline.hold(1, 200, 0, kind.held);
            u32 frame = 0, landed = 0, stoodUp = 0;
            bool leftTheRoll = false;
            u8 crouching = 0, knockedOut = 0xFF;
            const std::string broken = run(timeline, 200, [&] {
                ++frame;
                if (stoodUp != 0)
                    return;
                const u32 state = rec32(0, F::kRoutine);
                if (state == kStandUp) {
                    stoodUp = frame;
                    crouching = rec8(0, F::kCrouchPosture);
                    knockedOut = rec8(0, F::kKnockedOut);
                } else if (rec8(0, F::kMode) != 0x10)
                    leftTheRoll = true;
                else if (landed == 0 && rec8(0, F::kAction) != 0)
                    landed = frame;
            });
            ASSERT_EQ(broken, "");
            EXPECT_FALSE(leftTheRoll);
            ASSERT_NE(landed, 0u);
            ASSERT_NE(stoodUp, 0u) << "the roll never ended";
            // The roll counts a cycle when its animation's pass ends, from the first frame after
            // the pause: passes end on every multiple of the cycle after the landing.
            const u32 firstPass = (kPauseFrames + 1 + cycle - 1) / cycle;
            EXPECT_EQ(stoodUp - landed, cycle * (firstPass + kind.cycles - 1));
            EXPECT_EQ(crouching, 1);
            EXPECT_EQ(knockedOut, 0);
        }
    }
}

} // namespace
} // namespace recovery_roll_run_test

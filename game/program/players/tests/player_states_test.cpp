#include "game/program/base/work_ram_globals.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

class PlayerStatesTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        makePair();
        battleFrame(); // both records through their first idle frame
    }
    // One battle frame with record 0's raw input (absolute; record 0 faces increasing x, so
    // 0x0001 is front and 0x0002 back).
    static std::string frameWith(u16 raw) {
        setRec16(0, F::kRawInput, raw);
        return battleFrame();
    }
};

TEST_F(PlayerStatesTest, TheIdleInputPriority) {
    struct Case {
        u16 raw;
        u32 state, mask; // the attack's sub-state and the throw's action belong to the character
        u8 stance;
    } const cases[] = {
        {0x0300, 0x000A0002, 0x00FFFFFF, 0}, // two punches, no direction: a normal attack
        {0x0301, 0x00000402, 0x0000FFFF, 0}, // with a direction: a throw (state word 0x0402)
        {0x0104, 0x000A0002, 0x00FFFFFF, 2}, // down and a button: a crouching attack at once
        {0x0004, 0x00020002, 0xFFFFFFFF, 0}, // down alone: crouching down
        {0x0009, 0x00060002, 0xFFFFFFFF, 0}, // up-front: the jump wins over the walk
        {0x0001, 0x02040002, 0xFFFFFFFF, 0}, // front: walk
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(frameWith(c.raw), "");
        EXPECT_EQ(rec32(0, F::kRoutine) & c.mask, c.state) << std::hex << c.raw;
        if (c.state == 0x000A0002) {
            EXPECT_EQ(rec8(0, F::kStance), c.stance) << std::hex << c.raw;
        }
    }
}

TEST_F(PlayerStatesTest, AThrowInTheAirNeedsHeight) {
    setRec8(0, F::kAirborne, 1);
    setRec16(0, F::kPressedButtons, 0x0300);
    setRec16(0, F::kDirectionInput, 0x0302);
    for (const auto& [height, throws] : {std::pair<u16, bool>{0x1F, false}, {0x20, true}}) {
        setRec16(0, F::kY, static_cast<u16>(40 + height));
        runOn(0, &testThrowInput);
        EXPECT_EQ(gCpu.D0, throws ? 1u : 0u) << height;
    }
    EXPECT_EQ(rec8(0, F::kStance), 4);
}

TEST_F(PlayerStatesTest, AThrowStartsAtItsFirstPhaseWhateverStateItIsTakenFrom) {
    // The air guard is sub-state 8 of the jump; a throw's own tables start at phase 0.
    for (const u32 from : {0x00000002u, 0x02060002u, 0x08060002u}) {
        SetUp();
        setRec32(0, F::kRoutine, from);
        runOn(0, &enterThrowMode);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x00000402u) << std::hex << from;
    }
}

TEST_F(PlayerStatesTest, TheNeutralNormalAttackPlaysItsAnimationThenStands) {
    EXPECT_EQ(frameWith(0x0400), ""); // button 3 of group 0x0700: attack k = 2
    EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
    EXPECT_EQ(rec8(0, F::kStrength), 4);
    u32 frames = 1;
    setRec16(0, F::kRawInput, 0);
    while (rec8(0, F::kAction) == 0x0A && frames < 100) {
        EXPECT_EQ(battleFrame(), "");
        ++frames;
    }
    // The frame that loads it, the rest of start-up, active and last frame up to the end flag,
    // and the frame that stands again.
    EXPECT_EQ(frames, static_cast<u32>(kNeutralStartupDuration + kNeutralActiveDuration +
                                       kNeutralRecoveryDuration + 1));
    EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u);
    EXPECT_EQ(rec8(0, F::kCounterHittable), 0);
}

TEST_F(PlayerStatesTest, OnTheOtherSideOfItsOpponentAPlayerTurnsRound) {
    // Record 0 put past record 1 (only a jump over it gets there in a fight: the body push keeps
    // walkers apart).
    setRec16(0, F::kX, 800);
    const u8 facingBefore = rec8(0, F::kFacing);
    bool turned = false;
    for (u32 f = 0; f < 10 && !turned; ++f) {
        EXPECT_EQ(battleFrame(), "");
        turned = rec32(0, F::kRoutine) == 0x00080002u;
    }
    EXPECT_TRUE(turned);
    EXPECT_NE(rec8(0, F::kFacing), facingBefore);
}

TEST_F(PlayerStatesTest, AComputerInTheIdleStatesNeverReadsInput) {
    setRec8(0, F::kCpuControlled, 1);
    // Its script waits: loaded, a wait activity running with frames to go.
    setRec32(0, F::kAiScriptLoaded, 0x00000202);
    setRec16(0, F::kAiTimer, 200);
    for (const u16 raw : {0x0300, 0x0104, 0x0008, 0x0001}) {
        EXPECT_EQ(frameWith(raw), "");
        EXPECT_EQ(rec8(0, F::kAction), 0) << std::hex << raw;
    }
}

TEST_F(PlayerStatesTest, TheVictoryPoseComesFromTheHeldButtons) {
    struct Case {
        u8 held;
        u8 pose;
    } const cases[] = {{0x00, 0}, {0x11, 2}, {0x12, 4}, {0x40, 12}, {0x24, 6}, {0x30, 8}};
    for (const Case& c : cases) {
        SetUp();
        setRec16(1, F::kRoutine, 0x0C02); // the opponent defeated
        setRec16(0, F::kRawInput, static_cast<u16>(c.held) << 8);
        battleFrame();
        EXPECT_EQ(rec16(0, F::kRoutine), 0x0802) << std::hex << int(c.held);
        EXPECT_EQ(rec8(0, F::kByte2C4), c.pose) << std::hex << int(c.held);
        EXPECT_EQ(rec8(0, F::kOutOfCollision), 1);
    }
}

// Whatever phase the state it comes from left, the win pose starts at its first.
TEST_F(PlayerStatesTest, TheVictoryStartsTheWinPoseAtItsFirstPhase) {
    setRec32(0, F::kRoutine, 0x00000002);
    setRec8(0, F::kAction, 4);
    setRec8(0, F::kSubState, 2);
    runOn(0, &enterVictoryMode);
    EXPECT_EQ(rec16(0, F::kRoutine), 0x0802);
    EXPECT_EQ(rec8(0, F::kAction), 0);
    EXPECT_EQ(rec8(0, F::kSubState), 0);
}

TEST_F(PlayerStatesTest, TheRoundOverPoseComparesVitality) {
    struct Case {
        u16 mine, theirs;
        u8 animationFirstFrameTimer;
        u32 animation;
    } const cases[] = {{100, 100, 2, 41}, {0xFFFF, 10, 2, 35}, {10, 100, 2, 40}};
    for (const Case& c : cases) {
        SetUp();
        setGlobal8(WorkRamGlobals::kChallengerInterrupt, 1);
        setRec16(0, F::kVitality, c.mine);
        setRec16(1, F::kVitality, c.theirs);
        runOn(0, &testRoundOverPose);
        EXPECT_EQ(gCpu.D0, 1u);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x06000002u);
        const BoardAddress table = rec32(0, F::kAnimationTable0);
        EXPECT_EQ(rec32(0, F::kFramePointer), table + read16(table + 2 * c.animation)) << c.mine;
    }
}

} // namespace

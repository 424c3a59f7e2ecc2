#include "game/program/base/work_ram_globals.h"
#include "game/program/players/commands.h"
#include "game/program/players/player_core.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/testing/fight_tools.h"

#include <random>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

// Random inputs held for 1 to 16 frames each, both sides, from a fixed seed.
InputTimeline randomTimeline(u32 frames, u32 seed) {
    std::mt19937 random(seed);
    InputTimeline timeline;
    for (u32 side = 0; side < 2; ++side) {
        for (u32 frame = 1; frame <= frames;) {
            const u16 word = static_cast<u16>(random() & 0xF70F);
            const u32 held = 1 + random() % 16;
            timeline.hold(frame, std::min(frames, frame + held - 1), side, word);
            frame += held;
        }
    }
    return timeline;
}

class RandomFightTest : public PlayersTest {
protected:
    // `frames` battle frames of random input; the first broken invariant, or "".
    // `modesSeen` gathers a bit for each mode byte that records 0 and 1 were in after a frame.
    static std::string fight(u32 frames, u32 seed, bool cpuSide1, u32* modesSeen = nullptr) {
        makePair();
        setRec8(1, F::kCpuControlled, cpuSide1);
        InputTimeline timeline = randomTimeline(frames, seed);
        for (u32 frame = 1; frame <= frames; ++frame) {
            timeline.apply(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
            if (modesSeen != nullptr)
                for (u32 n = 0; n < 2; ++n)
                    *modesSeen |= 1u << (rec8(n, F::kMode) & 31);
        }
        return "";
    }
    static std::vector<u8> boardMemory() {
        return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
    }
};

TEST_F(RandomFightTest, AHundredThousandRandomFramesKeepEveryInvariant) {
    u32 modes = 0;
    EXPECT_EQ(fight(100000, 3, false, &modes), "");
    // The fight went through throws, holds and recovery rolls as well as hits.
    for (u32 mode : {2u, 4u, 6u, 0x10u})
        EXPECT_NE(modes & (1u << mode), 0u) << "mode " << mode;
    EXPECT_EQ(fight(20000, 2, true), "");
}

TEST_F(RandomFightTest, TwoRunsFromTheSameInputsAgreeBitForBit) {
    ASSERT_EQ(fight(5000, 7, false), "");
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(fight(5000, 7, false), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(RandomFightTest, TwoRunsWithAComputerAgreeBitForBit) {
    ASSERT_EQ(fight(5000, 7, true), "");
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(fight(5000, 7, true), "");
    EXPECT_TRUE(boardMemory() == first);
}

} // namespace

namespace {

// A character checking 15 motions every frame, each on its own step state.
void fifteenMotionsCommandInput() {
    const BoardAddress player = gCpu.A6;
    for (u32 i = 0; i < 15; ++i) {
        gCpu.A4 = player + board::PlayerField::kCommandStates + 8 * i;
        kCommandStubs[47 + i]();
        gCpu.A6 = player;
    }
}

TEST_F(RandomFightTest, FourRecordsOfFightStateTwoSetUpAndFight) {
    FixtureCharacter(0).routine(CharacterRow::commandInputRow, &fifteenMotionsCommandInput);
    setGlobal16(board::WorkRamGlobals::kFightState, 2);
    // The facing pair of a fight of one against two, as the match set-up names it.
    setGlobal16(WorkRamGlobals::kPairRecordA, wordFromAddress(record(0)));
    setGlobal16(WorkRamGlobals::kPairRecordB, wordFromAddress(record(2)));
    constexpr u32 kOpponents[4] = {2, 3, 0, 1};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        setRec8(n, F::kActive, 1);
        setRec8(n, F::kSideIndex, static_cast<u8>(n));
        setRec16(n, F::kOpponent, wordFromAddress(record(kOpponents[n])));
        runOn(n, &initPlayerForRound);
    }
    EXPECT_EQ(checkFightInvariants(), "");
    InputTimeline timeline = randomTimeline(3000, 11);
    for (u32 frame = 1; frame <= 3000; ++frame) {
        timeline.apply(frame);
        ASSERT_EQ(battleFrame(), "") << frame;
    }
}

} // namespace

namespace {

// A character that throws the next of the thrown, owner-bound, charge, item and shadow objects
// whenever a kick is pressed with fewer than four of its objects out. Each throw is counted.
struct ThrowKind {
    u8 type, subtype;
    void (*spawner)(); // or the spawn contract with the type
};
constexpr ThrowKind kThrowKinds[] = {
    {6, 0, &spawnFloorWave},   {9, 0, &spawnProjectile9}, {9, 0, &spawnProjectile9Pair},
    {23, 0, &spawnShadowPair}, {5, 0, nullptr},           {14, 0, nullptr},
    {16, 0, nullptr},          {21, 0, nullptr},          {22, 0, nullptr},
    {24, 0, nullptr},          {25, 1, nullptr},          {27, 0, nullptr},
    {29, 0, nullptr},          {30, 0, nullptr},          {31, 0, nullptr},
    {32, 2, nullptr},          {32, 0, nullptr},          {33, 0, nullptr},
    {33, 6, nullptr},          {35, 0, nullptr},          {36, 0, nullptr},
};
u32 gThrows[2] = {};
void throwEveryKindCommandInput() {
    const BoardAddress player = gCpu.A6;
    const u32 side = read8(player + F::kPlayerSide) & 1;
    if ((read16(player + F::kPressedButtons) & 0x7000) == 0 || read8(player + F::kProjectileCount) >= 4)
        return;
    const ThrowKind& kind = kThrowKinds[gThrows[side] % std::size(kThrowKinds)];
    ++gThrows[side];
    const u16 newest = read16(player + F::kProjectileLink);
    if (kind.spawner != nullptr) {
        kind.spawner();
    } else if (spawnProjectileObject(kind.type, kind.subtype, 0, 10, 2)) {
        write32(gCpu.A4 + ProjectileTypeField::kOwnerStateCopy, read32(player + F::kRoutine) & 0xFFFFFF);
        // Type 31 rides on the thrower's newest object (or on itself: it never shows).
        write16(gCpu.A4 + ProjectileTypeField::kFollowedObject,
                newest != 0 ? newest : wordFromAddress(gCpu.A4));
    }
    gCpu.A6 = player;
}

TEST_F(RandomFightTest, AHundredThousandRandomFramesWithEveryKindOfThrownObjectKeepEveryInvariant) {
    FixtureCharacter(0).routine(CharacterRow::commandInputRow, &throwEveryKindCommandInput);
    gThrows[0] = gThrows[1] = 0;
    EXPECT_EQ(fight(100000, 3, false), "");
    EXPECT_EQ(addressSpaceFaults().calls, 0u) << "no bad jump";
    EXPECT_GT(gThrows[0], 4 * std::size(kThrowKinds)) << "every kind thrown a few times";
    EXPECT_GT(gThrows[1], 4 * std::size(kThrowKinds));
}

} // namespace

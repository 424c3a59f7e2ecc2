/*
 * Plays thrown objects through whole battle frames and checks what both players are left with:
 * vitality, gauge, position and queued sounds. A test sets up the two records, makes its object by
 * a spawn call or a fixture move, then steps run() and reads the slots until the awaited state is
 * reached. Spawn calls take the thrower in A6, so A6 is set just before, and A4 is read straight
 * after where the new object is wanted. The capture move shares two globals with its test, which
 * prepares them before the first frame.
 */
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"
#include "tests/support/sound_queue.h"

#include <algorithm>

namespace {

using namespace board;
using namespace fight;

using F = PlayerField;
using P = ProjectileField;
using PT = ProjectileTypeField;

// Whole battle frames with the player-owned objects of the charge ball, the capturer and the
// shadow pair, thrown by fixture moves of character slot 0.
class ThrownObjectsInBattleTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        setupProjectilePools();
        setupEffectPool();
        makePair(544, 736);
        setRec8(0, F::kTargetMask, 0x02);
        setRec8(1, F::kTargetMask, 0x01);
        setRec8(1, F::kAttackerSlot, 1);
        clearSoundRequestRing();
    }
    // Stops at the first frame whose battleFrame() text is not empty and returns it with the frame
    // number; an empty result means that the frames ran through. from keeps the numbering in step
    // with a timeline over several calls: 6 frames from 1, then 12 from 7, play 1 to 18.
    static std::string run(u32 frames, InputTimeline* timeline = nullptr, u32 from = 1) {
        for (u32 frame = from; frame < from + frames; ++frame) {
            if (timeline != nullptr)
                timeline->apply(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
        }
        return "";
    }
    static s16 vitality(u32 n) { return static_cast<s16>(rec16(n, F::kVitality)); }
    static void place(u32 n, s16 x) { setRec32(n, F::kPosX, static_cast<u32>(static_cast<u16>(x)) << 16); }
    // Finds the lowest used slot of a side that holds the type. Slots are 0x100 bytes apart, and a
    // zero first byte marks a free one; 0 stands for no such object.
    static BoardAddress objectOfType(u32 side, u8 type) {
        const s32 base =
            side == 0 ? WorkRamGlobals::kProjectileSlotsSide0 : WorkRamGlobals::kProjectileSlotsSide1;
        for (u32 n = 0; n < kProjectileSlotsPerSide; ++n) {
            const BoardAddress o = workRamGlobal(base + 0x100 * static_cast<s32>(n));
            if (read8(o) != 0 && read8(o + P::kObjectType) == type)
                return o;
        }
        return 0;
    }
};

// The capture move: the capturer is made on its first frame and held open while the move lasts;
// its body box is one wide box in front of the chest, given once the capturer is set up.
BoardAddress gCapturer = 0;
u32 gCapturerBoxes = 0;
void holdCaptureMove() {
    const BoardAddress player = gCpu.A6;
    write8(player + F::kFrameCue, 0x80);
    // After the first call the sub-state is 2, so no second capturer is made; the box pointer is
    // written again while the capturer's routine is 2.
    if (read8(player + F::kSubState) != 0) {
        if (gCapturer != 0 && read8(gCapturer + P::kRoutine) == 2)
            write32(gCapturer + P::kBoxTables, convertedDataAddress(gCapturerBoxes));
        return;
    }
    write8(player + F::kSubState, 2);
    // On a failed spawn gCapturer stays 0 and the sub-state is already 2, so the spawn is not
    // tried again.
    if (!spawnProjectileObject(22, 0, 0, 4, 0))
        return;
    gCpu.A6 = player;
    gCapturer = gCpu.A4;
    write32(gCpu.A4 + PT::kOwnerStateCopy, read32(player + F::kRoutine) & 0xFFFFFF);
    write8(player + F::kProjectileCount, read8(player + F::kProjectileCount) - 1); // not counted
}

TEST_F(ThrownObjectsInBattleTest, ACapturerAbsorbsAFireballForGaugeEighteenAndItsSound) {
    // Thirty-two 8-byte entries with different codes, so the sound of entry 0x18 can be told from
    // the others.
    const u32 sounds = TestDataArea::take(8 * 0x20);
    for (u32 n = 0; n < 0x20; ++n)
        writeConvertedWord(sounds + 8 * n, static_cast<u16>(0x300 + n));
    setRec32(0, F::kFrameSoundTable, convertedDataAddress(sounds));
    // What addGauge 18 and move sound 0x18 give record 0 as it stands.
    const u16 gauge = rec16(0, F::kGauge);
    // addGauge and requestMoveSound are run once to learn the expected gain and code; then the
    // gauge is put back and the ring cleared, so the battle starts from the same state.
    gCpu.A6 = record(0);
    gCpu.D0 = 18;
    addGauge();
    const u16 gained = static_cast<u16>(rec16(0, F::kGauge) - gauge);
    setRec16(0, F::kGauge, gauge);
    gCpu.A6 = record(0);
    gCpu.D0 = 0x18;
    requestMoveSound();
    const std::vector<u32> expected = queuedSoundCodes();
    ASSERT_EQ(expected.size(), 1u);
    clearSoundRequestRing();
    ASSERT_GT(gained, 0);

    gCapturerBoxes = TestDataArea::take(16);
    writeConvertedWord(gCapturerBoxes + 8 + 2, 54);
    writeConvertedWord(gCapturerBoxes + 8 + 4, 40);
    writeConvertedWord(gCapturerBoxes + 8 + 6, 16);
    gCapturer = 0;
    FixtureCharacter(0).routine(CharacterRow::commandMoveRow, &holdCaptureMove);
    setRec32(0, F::kRoutine, 0x000E0002);
    gCpu.A6 = record(1);
    throwNeutralFireball();
    const BoardAddress fireball = gCpu.A4;
    u32 frames = 0;
    bool absorbed = false;
    // Sub-state 4 is the absorbed mode. The limit of 120 frames turns a missed capture into a
    // failed ASSERT instead of an endless loop.
    while (!absorbed && frames < 120) {
        ASSERT_EQ(run(1), "");
        ++frames;
        absorbed = read8(fireball + P::kSubState) == 4;
    }
    ASSERT_TRUE(absorbed) << "the fireball was taken";
    EXPECT_EQ(read8(fireball + P::kPlayerSide), 0) << "it changed side";
    ASSERT_EQ(run(1), "");
    EXPECT_EQ(rec16(0, F::kGauge), gauge + gained);
    EXPECT_EQ(rec8(0, F::kByte1E0), 1) << "one power level more";
    const std::vector<u32> codes = queuedSoundCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), expected[0]), codes.end());
    EXPECT_EQ(vitality(0), 144) << "the capturer's owner is untouched";
    ASSERT_EQ(run(40), "");
    EXPECT_EQ(objectOfType(0, 22), 0u) << "the capturer ends";
    EXPECT_EQ(vitality(0), 144);
}

TEST_F(ThrownObjectsInBattleTest, AChargeBallSlidesOutPushesTheOtherPlayerBackThenFliesAndHits) {
    place(1, 660);
    setRec16(1, F::kX, 660);
    gCpu.A6 = record(0);
    spawnProjectile9Pair();
    const BoardAddress ball = gCpu.A4;
    u32 frames = 0;
    while (read8(ball + P::kStep) == 0 && frames < 20) {
        ASSERT_EQ(run(1), "");
        ++frames;
    }
    EXPECT_EQ(frames, 11u) << "set up, then 10 frames held";
    EXPECT_GT(static_cast<s16>(rec16(1, F::kX)), 660) << "pushed back by the sliding ball";
    EXPECT_EQ(vitality(1), 144) << "pushed off before it could hit";
    // frames goes on from the 11 already counted, so the limit of 80 covers both phases.
    while (vitality(1) == 144 && frames < 80) {
        ASSERT_EQ(run(1), "");
        ++frames;
    }
    EXPECT_LT(vitality(1), 144) << "the flying ball hit";
}

TEST_F(ThrownObjectsInBattleTest, AShadowPairHitsWithTheThrowersReplayedAttack) {
    place(1, 700);
    setRec16(1, F::kX, 700);
    gCpu.A6 = record(0);
    spawnShadowPair();
    ASSERT_NE(objectOfType(0, 23), 0u);
    InputTimeline timeline;
    timeline.at(1, 0, 0x0100).at(2, 0, 0);
    ASSERT_EQ(run(6, &timeline), "");
    EXPECT_EQ(vitality(1), 144) << "the punch itself was out of reach";
    // The other player walks into where the punch was.
    place(1, 600);
    setRec16(1, F::kX, 600);
    s16 before = vitality(1);
    // Frames 7 to 18 include frame 9, from which the first shadow, eight frames late, can repeat
    // what the thrower did from frame 1 on.
    ASSERT_EQ(run(12, &timeline, 7), "");
    EXPECT_LT(vitality(1), before) << "the first shadow's replayed punch";
    ASSERT_LT(vitality(1), 144);
}

} // namespace

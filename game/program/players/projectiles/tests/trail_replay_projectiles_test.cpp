/*
 * Checks the shadow pair, two objects that replay their thrower from its recorded trail, and the
 * rule that lets a replayed attack hit. walk() plays one battle frame: it moves the owner, records
 * the trail, then runs the objects, and that order matters because the shadows read what was
 * recorded. The tests take delay, life, colour and arming from the object slots, and the number of
 * shadows from the owner's kByte23C. The last test calls armShadowAttack() directly, with its
 * inputs set by hand.
 */
#include "game/program/flow/play/record_trails.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"

namespace {

using namespace board;
using namespace fight;

using PT = ProjectileTypeField;

class ShadowTest : public ProjectilesTest {
protected:
    void SetUp() override {
        ProjectilesTest::SetUp();
        setRec8(0, F::kSideIndex, 0);
        // The owner stays in this move unless a test changes it; the release test writes 2 here to
        // let the shadows go.
        setRec32(0, F::kRoutine, 0x00100002);
    }
    // One battle frame of the owner: it walks to 100 + n, its trail records it, the objects run.
    static void walk(u32 n) {
        // x grows by one per frame, so a shadow's x tells which frame it replays.
        setRec16(0, F::kX, static_cast<u16>(100 + n));
        recordTrails();
        frame();
    }
    static std::vector<BoardAddress> shadows() {
        std::vector<BoardAddress> found;
        for (u32 n = 0; n < kProjectileSlotsPerSide; ++n) {
            const BoardAddress o =
                workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0 + 0x100 * static_cast<s32>(n));
            if (read8(o) != 0 && read8(o + P::kObjectType) == 23)
                found.push_back(o);
        }
        return found;
    }
};

TEST_F(ShadowTest, ThePairReplaysTheThrowerEightAndSixteenFramesLateInAlternatingColours) {
    setRec8(0, F::kPaletteNumber, 0x10);
    gCpu.A6 = record(0);
    spawnShadowPair();
    EXPECT_EQ(rec8(0, F::kByte23C), 2);
    const std::vector<BoardAddress> pair = shadows();
    ASSERT_EQ(pair.size(), 2u);
    // The first shadow, subtype 0, sits at the higher address, while shadows() lists from the
    // lowest slot up, so the pair is sorted out by address.
    const BoardAddress first = pair[0] > pair[1] ? pair[0] : pair[1];
    const BoardAddress second = pair[0] > pair[1] ? pair[1] : pair[0];
    EXPECT_EQ(read8(first + P::kObjectSubtype), 0);
    EXPECT_EQ(read8(second + P::kObjectSubtype), 1);
    std::vector<u8> colours;
    for (u32 n = 1; n <= 24; ++n) {
        walk(n);
        // At n = 10 the first shadow stands at 102, the owner's x at n = 2; the second gets there
        // at n = 18.
        if (n >= 10) {
            EXPECT_EQ(x(first), static_cast<s16>(100 + n - 8)) << "frame " << n;
            colours.push_back(read8(first + P::kPaletteNumber));
        }
        if (n >= 18) {
            EXPECT_EQ(x(second), static_cast<s16>(100 + n - 16)) << "frame " << n;
        }
    }
    ASSERT_GE(colours.size(), 4u);
    // The colour number switches between the base minus 3 and the base plus 1, beginning with the
    // lower one.
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(colours[i] - read8(first + PT::kShadowPalette) + 3, i % 2 == 0 ? 0 : 4) << i;
}

TEST_F(ShadowTest, WithFewerThanTwoFreeSlotsNoShadowIsMadeButTheCountIsStillTwo) {
    // The bound n + 1 leaves one slot free: enough for one shadow, but the pair is made whole or
    // not at all.
    for (u32 n = 0; n + 1 < kProjectileSlotsPerSide; ++n)
        spawn(1);
    gCpu.A6 = record(0);
    spawnShadowPair();
    EXPECT_TRUE(shadows().empty());
    EXPECT_EQ(rec8(0, F::kByte23C), 2);
}

TEST_F(ShadowTest, AShadowWhoseOwnerIsHeldNeitherMovesNorCountsItsDelayButItsLifeRuns) {
    gCpu.A6 = record(0);
    spawnShadowPair();
    const std::vector<BoardAddress> pair = shadows();
    ASSERT_EQ(pair.size(), 2u);
    const BoardAddress first = pair[0] > pair[1] ? pair[0] : pair[1];
    walk(1);
    const u16 life = read16(first + PT::kShadowFramesLeft);
    const u8 delay = read8(first + P::kStateTimer);
    // A non-zero byte here holds the owner. In the five frames 2 to 6 the delay stands still while
    // the life falls by 5.
    setRec8(0, F::kByte25C, 1);
    for (u32 n = 2; n <= 6; ++n)
        walk(n);
    EXPECT_EQ(read8(first + P::kStateTimer), delay);
    EXPECT_EQ(read16(first + PT::kShadowFramesLeft), life - 5);
}

TEST_F(ShadowTest, ShadowsEndWithTheirLifeAndAreReleasedOnceTheOwnerLeavesItsMove) {
    gCpu.A6 = record(0);
    spawnShadowPair();
    const std::vector<BoardAddress> pair = shadows();
    ASSERT_EQ(pair.size(), 2u);
    for (BoardAddress o : pair)
        write16(o + PT::kShadowFramesLeft, 3);
    walk(1); // set-up: + 300 frames of life for code 0
    // The set-up added to the value written before it, so the life is set again, now to 1, to run
    // out within the next two frames.
    for (BoardAddress o : pair)
        write16(o + PT::kShadowFramesLeft, 1);
    walk(2);
    walk(3);
    for (BoardAddress o : pair) {
        EXPECT_EQ(read8(o + P::kRoutine), 4);
        EXPECT_EQ(active(o), 2);
    }
    walk(4);
    EXPECT_EQ(shadows().size(), 2u) << "replaying harmless while the owner stays in its move";
    // With the move gone, two more frames are enough to release both shadows and take the count
    // from 2 to 0.
    setRec32(0, F::kRoutine, 0x00000002);
    walk(5);
    walk(6);
    EXPECT_TRUE(shadows().empty());
    EXPECT_EQ(rec8(0, F::kByte23C), 0) << "each release counted";
}

TEST_F(ShadowTest, AShadowOnATrailNotYetWrittenStaysHarmless) {
    gCpu.A6 = record(0);
    spawnShadowPair();
    const std::vector<BoardAddress> pair = shadows();
    ASSERT_EQ(pair.size(), 2u);
    frames(20); // the ring is never recorded: its entries hold no frame
    for (BoardAddress o : pair) {
        EXPECT_EQ(read32(o + P::kFramePointer), 0u);
        EXPECT_EQ(active(o), 2);
        EXPECT_EQ(read8(o + PT::kShadowArmed), 0xFF);
    }
}

// The arming of a shadow's replayed attack: it may hit once for each run of attack frames.
TEST_F(ShadowTest, AShadowArmsOnANewAttackAndStaysHarmlessAfterItsContactUntilAFrameWithout) {
    const u32 frames = TestDataArea::take(2 * 0x14);
    writeConvertedByte(frames + 0x14 + PT::kPlayerFrameAttack, 1);
    // The hit number 7 is the attack's identity: a last value of 7 means the same attack, 0 a new
    // one.
    const u32 table = TestDataArea::take(0x20);
    writeConvertedByte(table + AttackRecord::kHitNumber, 7);
    const BoardAddress none = convertedDataAddress(frames), attack = convertedDataAddress(frames + 0x14);
    // The first three fields are written to the object; the other four are expected after one
    // call.
    struct Case {
        BoardAddress frame;
        u8 last, contact;
        u8 active, lastAfter, contactAfter, armed;
    } const cases[] = {
        {none, 7, 1, 2, 0, 1, 0xFF}, // no attack: the identity is forgotten
        {attack, 0, 0, 1, 0, 0, 1},  // a new attack: it can hit
        {attack, 0, 1, 2, 7, 0, 1},  // it has touched: harmless, the identity kept
        {attack, 7, 0, 2, 7, 0, 1},  // the same identity: harmless
    };
    const BoardAddress o = spawn(1);
    write32(o + P::kAttackTable, convertedDataAddress(table));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "last " << int(c.last) << " contact " << int(c.contact));
        write32(o + P::kFramePointer, c.frame);
        write8(o + PT::kLastAttack, c.last);
        write8(o + PT::kAttackContact, c.contact);
        gCpu.A6 = o;
        armShadowAttack();
        EXPECT_EQ(active(o), c.active);
        EXPECT_EQ(read8(o + PT::kLastAttack), c.lastAfter);
        EXPECT_EQ(read8(o + PT::kAttackContact), c.contactAfter);
        EXPECT_EQ(read8(o + PT::kShadowArmed), c.armed);
    }
}

} // namespace

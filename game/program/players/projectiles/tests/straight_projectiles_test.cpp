/*
 * Throws the straight-flying types and checks what each takes from its code: speed, offsets,
 * animations, range and its way of vanishing or being sent back. The code is the thrower's
 * strength plus the variant given to the spawn. To tell animations apart, the type's animation
 * table in the converted data is replaced by a numbered one, and playing() turns the object's
 * frame pointer back into a number. Later states are entered by writing the routine long directly
 * instead of staging a hit or a clash.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"

#include <vector>

namespace {

using namespace board;
using namespace fight;

// Must be larger than the highest animation number that a case expects to see playing, which is
// 20.
constexpr u32 kNumbered = 40;
// Type 2 sends back with animations of its own: its reflectAnimation is never read.
constexpr u8 kUnused = 0xFE;

// The straight-flying types thrown from x 100 facing +x; the type's animation table swapped for one
// whose animations are told apart by their first frame.
class StraightTypesTest : public ProjectilesTest {
protected:
    // The animations all have the same content, two frames of 9, and differ only in their address.
    // That is enough for playing(), and their length of 18 frames is known to the tests that wait
    // for an end.
    void numberAnimations(u8 type) {
        AnimationTableBuilder table;
        for (u32 n = 0; n < kNumbered; ++n)
            table.animation(FrameBuilder().plain(9).last(9));
        mTable = table.build();
        writeConvertedLong(kProjectileDataSectionOffset + ProjectileData::kAnimationTable + 4 * type, mTable);
    }
    // The number of the animation on its first frame, or -1.
    s32 playing(BoardAddress o) const {
        // The table holds signed 16-bit offsets from its own start. Only first frames are
        // compared, so an object already on its second frame gives -1.
        for (u32 n = 0; n < kNumbered; ++n)
            if (read32(o + P::kFramePointer) == mTable + static_cast<s16>(read16(mTable + 2 * n)))
                return static_cast<s32>(n);
        return -1;
    }
    // Starts afresh with empty pools and a zero count, so a test can call it once per case. The
    // table is swapped before the spawn, so the object takes its animation from the numbered one.
    BoardAddress throwOne(u8 type, u8 subtype, u8 variant, u8 strength = 0, u8 gaugeLevel = 0) {
        setupProjectilePools();
        setRec8(0, F::kProjectileCount, 0);
        thrower(0, 100, 1, strength);
        setRec8(0, F::kGaugeLevel, gaugeLevel);
        numberAnimations(type);
        return spawn(type, subtype, variant);
    }

    BoardAddress mTable = 0;
};

TEST_F(StraightTypesTest, EachTypeTakesItsSpeedOffsetsAndAnimationsFromItsCode) {
    // The offsets count from the thrower at x 100, y 40, and one move is already included. For
    // type 1 with code 2, x is 100 + 0x59 + 3.75 = 192.75; for type 2 with code 24, y is 40 + 0x31
    // - 4 = 85.
    struct Case {
        u8 type, subtype, strength, variant, gaugeLevel;
        double speedX, speedY;
        s16 dx, dy;
        u8 reflect;
        s32 animation;
    } const cases[] = {
        {1, 0, 2, 0, 0, 3.75, 0, 0x59, 0x36, 5, 1},
        {0, 0, 0, 22, 0, 3.0, 0, 0x59, 0x36, 14, 11},
        {0, 0, 4, 0, 0xFF, 4.5, 0, 0x59, 0x36, 27, 19},
        {2, 4, 0, 12, 0, 3.25, 0, 0x59, 0x36, kUnused, 6},
        {2, 8, 0, 24, 0, 5.0, -4.0, 0x3E, 0x31, kUnused, 12},
        {3, 0, 4, 0, 0, 4.5, 0, 0x44, 0x44, 0xFF, 2},
        {3, 1, 0, 0, 0, 5.0, 0, 0x44, 0x44, 0xFF, 3},
        {4, 0, 2, 0, 0, 3.75, 0, 0x58, 0x38, 5, 1},
        {10, 0, 4, 0, 0, 4.5, 0, 0x30, 0x46, 0xFF, 2},
        {11, 0, 2, 0, 0, 4.25, 0, 0x78, 0x56, 0xFF, 1},
        {11, 0, 0, 16, 0, 4.5, 0, 0x78, 0x56, 0xFF, 8},
        {12, 0, 4, 0, 0, 3.0, 0, 0x5A, 0x44, 9, 2},
        {13, 0, 2, 0, 0, 3.5, 0, 0x59, 0x36, 13, 1},
        {15, 0, 4, 0, 0, 4.0, 0, 0x53, 0x39, 10, 10},
        {28, 0, 2, 0, 0, 3.75, 0, 0x53, 0x39, 19, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " subtype " << int(c.subtype)
                                          << " code " << int(c.strength + c.variant));
        const BoardAddress o = throwOne(c.type, c.subtype, c.variant, c.strength, c.gaugeLevel);
        frame();
        EXPECT_EQ(velX(o), px(c.speedX));
        EXPECT_EQ(static_cast<s32>(read32(o + P::kVelY)), px(c.speedY));
        EXPECT_EQ(posX(o), ((100 + c.dx) << 16) + px(c.speedX));
        EXPECT_EQ(static_cast<s32>(read32(o + P::kPosY)), ((40 + c.dy) << 16) + px(c.speedY));
        if (c.reflect != kUnused) {
            EXPECT_EQ(read8(o + P::kReflectAnimation), c.reflect);
        }
        EXPECT_EQ(playing(o), c.animation);
    }
}

TEST_F(StraightTypesTest, TheEnhancedVariantsTakeTheirHitsPaletteAndClass) {
    // The spawn asks for 0 hits, so the 5 comes from the object's first frame.
    BoardAddress o = throwOne(11, 0, 12, 4);
    frame();
    EXPECT_EQ(read16(o + P::kHitsLeft), 5) << "3, 4, 5 by the thrower's strength";
    o = throwOne(0, 0, 22);
    // Read before the first frame, because that frame adds the 1.
    const u8 palette = read8(o + P::kPaletteNumber);
    frame();
    EXPECT_EQ(read8(o + P::kPaletteNumber), palette + 1);
    o = throwOne(2, 4, 12);
    frame();
    EXPECT_EQ(read8(o + P::kCollisionClass), 2) << "subtype 4 is fragile";
}

// The vanish: its animation, and whether the owner's link goes at its start.
TEST_F(StraightTypesTest, EachTypeVanishesWithItsAnimation) {
    // Types 2, 3 and 10 keep the owner's link when the vanish starts; the other types listed clear
    // it at once.
    struct Case {
        u8 type, subtype, variant;
        s32 animation;
        bool linkCleared;
    } const cases[] = {
        {1, 0, 0, 3, true},  {0, 0, 0, 6, true},  {2, 2, 6, 16, false}, {2, 4, 12, 15, false},
        {3, 0, 0, 6, false}, {4, 0, 0, 3, true},  {10, 0, 0, 3, false}, {11, 0, 0, 9, true},
        {12, 0, 0, 6, true}, {13, 0, 2, 7, true}, {15, 0, 0, 11, true}, {28, 0, 0, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " subtype " << int(c.subtype));
        const BoardAddress o = throwOne(c.type, c.subtype, c.variant);
        frame();
        // Routine 4 is the vanish, entered here in mid-flight.
        write32(o + P::kRoutine, 4);
        frame();
        EXPECT_EQ(playing(o), c.animation);
        EXPECT_EQ(rec16(0, F::kProjectileLink) == 0, c.linkCleared);
        EXPECT_EQ(queued(0), 1) << "still shown while it vanishes";
        // The two frames of 9 take 18 frames, so 20 more are enough for the release while an
        // object that never ends still stops the loop.
        for (u32 f = 0; f < 20 && active(o) != 0; ++f)
            frame();
        EXPECT_EQ(active(o), 0) << "released once its animation has ended";
        EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
    }
}

TEST_F(StraightTypesTest, TypeThreeFlagsItsOwnerInFlightAndItsReleaseClearsTheFlag) {
    for (const u8 subtype : {u8{0}, u8{1}}) {
        SCOPED_TRACE(::testing::Message() << "subtype " << int(subtype));
        const BoardAddress o = throwOne(3, subtype, 0);
        setRec8(0, F::kScoredByStrength, 0);
        frame();
        EXPECT_EQ(rec8(0, F::kScoredByStrength), 1);
        // Routine 6 is the release. It lowers the flag for subtype 0 only; with subtype 1 the flag
        // is still 1 afterwards.
        write32(o + P::kRoutine, 6);
        frame();
        EXPECT_EQ(active(o), 0);
        EXPECT_EQ(rec8(0, F::kScoredByStrength), subtype == 0 ? 0 : 1);
    }
}

TEST_F(StraightTypesTest, TypeFifteenHalvesItsSpeedOnFlaggedFramesAndEndsWithItsAnimation) {
    const BoardAddress o = throwOne(15, 0, 0, 4);
    frame();
    const s32 x0 = posX(o);
    // The flag halves the speed from 4.0 to 2.0 before the move of the same frame and is cleared,
    // so one flag acts once.
    write8(o + P::kFrameFlag, 1);
    frame();
    EXPECT_EQ(velX(o), px(2.0));
    EXPECT_EQ(posX(o), x0 + px(2.0));
    EXPECT_EQ(read8(o + P::kFrameFlag), 0);
    write8(o + P::kAnimationEnded, 0xFF);
    frame();
    EXPECT_EQ(read8(o + P::kRoutine), 4) << "in mid-screen";
    EXPECT_EQ(posX(o), x0 + px(2.0)) << "no move on its last frame";
}

// Its animation here: two frames of 9; the hold frame ends it on the 18th frame of flight.
TEST_F(StraightTypesTest, TypeThirteenWithASubtypeLivesAsLongAsItsAnimation) {
    const BoardAddress o = throwOne(13, 1, 0);
    // The end mark is set on frame 18 while the object is still in flight. Frame 19 sees the mark
    // and changes to routine 4, and frame 20 starts the vanish animation.
    frames(18);
    EXPECT_EQ(read8(o + P::kRoutine), 2);
    EXPECT_EQ(read8(o + P::kAnimationEnded), 0xFF);
    frame();
    EXPECT_EQ(read8(o + P::kRoutine), 4);
    frame();
    EXPECT_EQ(playing(o), 6) << "its frame's flag byte (0) + 6";
}

TEST_F(StraightTypesTest, TheLargeFireballsSixAndEightFlickerBetweenTwoPaletteRows) {
    for (const u8 subtype : {u8{4}, u8{6}, u8{8}}) {
        SCOPED_TRACE(::testing::Message() << "subtype " << int(subtype));
        const BoardAddress o = throwOne(2, subtype, 0);
        // Set before the first frame, which keeps row 5; the flicker adds 1 on every second frame.
        write8(o + P::kPaletteNumber, 5);
        std::vector<u8> rows;
        for (u32 f = 0; f < 4; ++f) {
            frame();
            rows.push_back(read8(o + P::kPaletteNumber));
        }
        EXPECT_EQ(rows, subtype == 4 ? (std::vector<u8>{5, 5, 5, 5}) : (std::vector<u8>{5, 6, 5, 6}));
    }
}

// Sent back: every type reverses, loses its vertical speed (straight) or rises (angled), and the
// ranged ones get their range again.
TEST_F(StraightTypesTest, ASentBackObjectReversesAndRangedTypesGetTheirRangeAgain) {
    // A range of 0 means that none is checked. The others equal the full flight of the type and
    // code, such as 7 for type 12 with code 2.
    struct Case {
        u8 type, subtype, variant;
        u32 state;
        double riseSpeed;
        u8 range;
        s32 animation; // the send-back's animation, or the flight's kept
    } const cases[] = {
        {1, 0, 0, 0x602, 0, 0, 0},    {1, 0, 0, 0x802, 1.5, 0, 4},   {4, 0, 0, 0x602, 0, 76, 0},
        {12, 0, 2, 0x802, 2.0, 7, 8}, {2, 2, 6, 0x602, 0, 0, 17},    {2, 2, 6, 0x802, 1.5, 0, 20},
        {11, 0, 6, 0x802, 1.5, 0, 3}, {15, 0, 2, 0x802, 1.75, 0, 9}, {13, 0, 0, 0x602, 0, 45, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " state " << std::hex << c.state);
        const BoardAddress o = throwOne(c.type, c.subtype, c.variant);
        frames(3);
        // Nearly used up on purpose, so that a full range afterwards can only come from the
        // send-back.
        write8(o + P::kLifeTimer, 1);
        const s32 speed = velX(o);
        write8(o + P::kActive, 2);
        write32(o + P::kRoutine, c.state);
        frame();
        EXPECT_EQ(playing(o), c.animation);
        // Active 2 lasts through the wait, and the return to 1 marks the start of the flight back.
        // Stopping there reads the life timer before it has run down.
        for (u32 f = 0; f < 3 && active(o) == 2; ++f)
            frame();
        ASSERT_EQ(active(o), 1);
        EXPECT_EQ(state(o), 2u);
        // Type 15 is the exception: sent back at an angle it takes a speed of 3.5 instead of its
        // old one reversed.
        EXPECT_EQ(velX(o), c.type == 15 && c.state == 0x802 ? -px(3.5) : -speed);
        EXPECT_EQ(static_cast<s32>(read32(o + P::kVelY)), px(c.riseSpeed));
        if (c.range != 0) {
            EXPECT_EQ(read8(o + P::kLifeTimer), c.range);
        }
    }
}

TEST_F(StraightTypesTest, AnAngledSendBackRisesAtTheFallSpeedOfItsCode) {
    // Indexed by half the code. The rise grows from 1.5 to 2.5 over the first three codes, and the
    // same steps start again at index 11, code 22.
    const double kRise[16] = {1.5, 2.0, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 1.5, 2.0, 2.5, 2.5, 2.5};
    for (u8 index = 0; index < 16; ++index) {
        SCOPED_TRACE(::testing::Message() << "code " << 2 * index);
        const BoardAddress o = throwOne(1, 0, static_cast<u8>(2 * index));
        frame();
        write8(o + P::kActive, 2);
        write32(o + P::kRoutine, 0x802);
        // Four frames cover the turn and the wait, so the object is in flight again when its speed
        // is read.
        frames(4);
        ASSERT_EQ(active(o), 1);
        EXPECT_EQ(static_cast<s32>(read32(o + P::kVelY)), px(kRise[index]));
    }
}

} // namespace

/*
 * Runs the type 39 effects: thrown and hanging items, the crossing object with its flash and
 * debris, a floor mark, an indicator, props that play once, and variants outside the table. make
 * writes only the header and the owner, so a test must store the item kind and throw count before
 * the first runEffectObjects, which does the set-up. Objects find each other through owner words:
 * the flash and the debris belong to the crossing object, which belongs to the player. The burst
 * passes through a byte in the player's record, which hanging items wait for, so a test can set it
 * without a crossing object.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace board;
using PF = PlayerField;

constexpr u32 kItemKind = 0x3A;
// The same byte, 0x3B, serves two uses: thrown and hanging items take their throw count from it,
// and a debris piece keeps its bounce count there.
constexpr u32 kThrowCount = 0x3B;
constexpr u32 kBounces = 0x3B;
constexpr u32 kDebrisBase = 0x5B;
constexpr u32 kFloor = 0x64;
// Unlike the offsets above, this one is into the player's record and not into an effect object.
constexpr u32 kBurstSignal = 0x1F0;

// Player 0 (x 200, floor 40, on the layer whose view starts at x 100) throws at player 1 (x 300).
class ThrownPropsTest : public EffectsTest {
protected:
    static BoardAddress make(u8 variant, BoardAddress owner = player(0)) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 39, variant);
        write16(e + E::kOwner, wordFromAddress(owner));
        return e;
    }
    // The table opens with one word per animation, an offset from the table's own start. The
    // animation counts as playing while the object's frame pointer lies in the 24 bytes from that
    // start, so the check still holds after the pointer has moved on a few frames.
    static bool plays(BoardAddress e, u32 number) {
        const BoardAddress table = propEffectsData(PropEffectsData::kEffect39Animations);
        const BoardAddress first = table + read16(table + 2 * number);
        const BoardAddress frame = read32(e + E::kFramePointer);
        return frame >= first && frame < first + 24;
    }
    // Each call steps the whole pool, not just this object. Asking about several objects in the
    // same frame means clearing their bytes by hand and running once.
    static bool shownThisFrame(BoardAddress e) {
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
    static s32 fixed(BoardAddress e, u32 field) { return static_cast<s32>(read32(e + field)); }
};

// The distances by throw count 0, 2, .., 0x2E: floor offset, target offset, launch speed in eighths.
constexpr s16 kFloorOffsets[24] = {16, 16, 24, 16, 24, 32, 16, 24, 32, 40, 16, 24,
                                   32, 40, 48, 16, 24, 32, 40, 48, 56, 56, 56, 56};
constexpr s16 kTargetOffsets[24] = {0,   16, 8, -16, -8, 0,  32, 24, 16, 8, -32, -24,
                                    -16, -8, 0, 48,  40, 32, 24, 16, 8,  8, 8,   8};
// An eighth is 0x2000 in 16.16, hence the shift by 13 where these are used: 78 << 13 is 0x9C000,
// or 9.75.
constexpr u32 kLaunchEighths[24] = {78, 78, 79, 78, 79, 80, 78, 79, 80, 81, 78, 79,
                                    80, 81, 82, 78, 79, 80, 81, 82, 83, 83, 83, 83};

TEST_F(ThrownPropsTest, EveryThrowFrom0x30OnThrowsAsFarAs0x2E) {
    std::vector<u8> counts;
    // The even counts from 0 to 0x2E give 24 throws, one for each row of the tables.
    for (u32 count = 0; count < 0x30; count += 2)
        counts.push_back(static_cast<u8>(count));
    for (const u8 count : {u8{0x30}, u8{0x32}, u8{0x7E}, u8{0x80}, u8{0xFE}})
        counts.push_back(count); // the 25th throw on, and the 65th that a signed compare let through
    for (const u8 count : counts) {
        // 0x2E, 0x30 and 0x80 alike: row 23, floor + 56, target + 8, launch 10.375.
        const u32 row = count < 0x30 ? count / 2u : 23u;
        setupEffectPool();
        clearAddressSpaceFaults();
        const BoardAddress item = make(0x0C);
        // Kind and count must be in place before the run below, which derives the floor, speeds
        // and picture from them.
        write8(item + kItemKind, 2);
        write8(item + kThrowCount, count);
        runEffectObjects();
        EXPECT_EQ(static_cast<s16>(read16(item + kFloor)), 40 + kFloorOffsets[row]) << int(count);
        EXPECT_EQ(read32(item + E::kVelY), kLaunchEighths[row] << 13) << int(count);
        // The x speed is the distance to the target divided by 64. Count 2 is row 1: (300 + 16 -
        // 200) / 64 = 1.8125 pixels a frame.
        EXPECT_EQ(fixed(item, E::kVelX), ((300 + kTargetOffsets[row] - 200) * 0x10000) >> 6) << int(count);
        EXPECT_EQ(read16(item + E::kY), 40 + 0x48);
        // The picture is the item kind plus 0x42, so kind 2 plays animation 0x44.
        EXPECT_TRUE(plays(item, 2 + 0x42)) << "its kind's picture";
        // A count past the table must be held to the last row without any address fault.
        EXPECT_EQ(addressSpaceFaults().calls, 0u) << int(count);
    }
}

TEST_F(ThrownPropsTest, AThrownItemArcsDownAndStaysWhereItLands) {
    for (const u8 variant : {u8{8}, u8{0x0A}, u8{0x12}}) {
        setupEffectPool();
        const BoardAddress item = make(variant);
        write8(item + kItemKind, 1);
        // Count 2 selects row 1, which puts the floor at 40 + 16 = 56 and the target at 300 + 16 =
        // 316; the landing checks below rest on these.
        write8(item + kThrowCount, 2);
        runEffectObjects();
        s16 highest = 0;
        u32 frames = 0;
        // Sub-state 0 is the flight and 2 the rest on the ground.
        while (read8(item + E::kSubState) == 0 && frames < 200) {
            EXPECT_TRUE(shownThisFrame(item));
            highest = std::max(highest, static_cast<s16>(read16(item + E::kY)));
            ++frames;
        }
        ASSERT_EQ(read8(item + E::kSubState), 2) << int(variant) << " lands";
        EXPECT_GT(highest, 40 + 0x48) << "rises first";
        const u16 x = read16(item + E::kX);
        EXPECT_GT(x, 280) << "lands by the opponent, short of its target by the last sixty-fourths";
        EXPECT_LE(x, 316);
        EXPECT_EQ(read16(item + E::kY), 40 + 16);
        // Variant 8 changes to one of four landing animations, 0x3E to 0x41; the other two keep
        // the picture of their kind, 1 + 0x42.
        EXPECT_TRUE(variant == 8
                        ? plays(item, 0x3E) || plays(item, 0x3F) || plays(item, 0x40) || plays(item, 0x41)
                        : plays(item, 1 + 0x42))
            << int(variant);
        for (u32 n = 0; n < 300; ++n)
            ASSERT_TRUE(shownThisFrame(item)) << "rests, shown every frame";
        EXPECT_EQ(read16(item + E::kX), x);
        EXPECT_EQ(read16(item + E::kY), 40 + 16);
        EXPECT_EQ(read8(item + E::kActive), 1);
    }
}

// The crossing object at the top of the view: it waits, crosses until its animation cues the burst,
// then sets the thrower's byte, throws the debris and leaves three times as fast.
TEST_F(ThrownPropsTest, TheCrossingObjectCuesTheBurstAndItsDebris) {
    write8(player(0) + E::kFacing, 0);
    const BoardAddress crossing = make(0);
    runEffectObjects();
    // The start is taken from the view's left edge: 100 + 0x170 = 468.
    EXPECT_EQ(read16(crossing + E::kX), 100 + 0x170);
    EXPECT_EQ(read16(crossing + E::kY), 0x20);
    EXPECT_EQ(read32(crossing + E::kVelX), 0x8000u);
    std::vector<EffectCensusEntry> pair = effectsOfType(39);
    // The set-up run makes two more objects, so the crossing object, its companion and its flash
    // are all there after it.
    ASSERT_EQ(pair.size(), 3u);
    BoardAddress companion = 0, flash = 0;
    for (const EffectCensusEntry& e : pair) {
        if (e.subtype == 2)
            companion = e.object;
        if (e.subtype == 4)
            flash = e.object;
        if (e.object != crossing) {
            EXPECT_EQ(read16(e.object + E::kOwner), wordFromAddress(crossing));
        }
    }
    ASSERT_NE(companion, 0u);
    ASSERT_NE(flash, 0u);
    EXPECT_GT(companion, flash) << "the companion takes the higher slot";
    // The state is checked before each run, so it is still 0 ahead of the eleventh run, and that
    // run brings it to 2.
    for (u32 n = 0; n < 11; ++n) {
        EXPECT_EQ(read8(crossing + E::kSubState), 0) << n;
        runEffectObjects();
    }
    EXPECT_EQ(read8(crossing + E::kSubState), 2);
    u32 frames = 0;
    // The animation's cue is the sign bit of this byte. The loop stops on the frame that raises
    // it, before the crossing object has acted on it.
    while (static_cast<s8>(read8(crossing + E::kFrameByte35)) >= 0 && frames < 50) {
        EXPECT_FALSE(shownThisFrame(flash)) << "the flash waits for the cue";
        ++frames;
    }
    // The cue is up but not yet acted on, so the player's byte is still 0; the next run sets it
    // and makes the debris.
    EXPECT_EQ(read8(player(0) + kBurstSignal), 0);
    EXPECT_TRUE(shownThisFrame(flash)) << "cued: the flash follows the crossing object";
    EXPECT_EQ(read16(flash + E::kX), read16(crossing + E::kX));
    EXPECT_EQ(read8(crossing + E::kSubState), 4);
    EXPECT_EQ(read8(player(0) + kBurstSignal), 1);
    // 0x18000 is 1.5 pixels a frame against 0x8000, or 0.5, before the burst.
    EXPECT_EQ(read32(crossing + E::kVelX), 0x18000u) << "three times as fast";
    const std::vector<EffectCensusEntry> debris = [] {
        std::vector<EffectCensusEntry> pieces;
        for (const EffectCensusEntry& e : effectsOfType(39))
            if (e.subtype == 6)
                pieces.push_back(e);
        return pieces;
    }();
    ASSERT_EQ(debris.size(), 4u);
    // Pieces 3, 2, 1, 0 took the slots downwards: in address order they are pieces 0 to 3, each
    // with whole speeds of its own row.
    constexpr std::array<std::array<u16, 4>, 4> kSpeedX = {
        {{1, 2, 2, 1}, {2, 4, 3, 4}, {2, 3, 2, 4}, {1, 2, 2, 3}}};
    constexpr std::array<std::array<u16, 4>, 4> kSpeedY = {
        {{2, 3, 2, 3}, {2, 1, 0, 3}, {0, 1, 0, 0}, {2, 0, 1, 0}}};
    for (u32 piece = 0; piece < 4; ++piece) {
        const BoardAddress e = debris[piece].object;
        EXPECT_EQ(read16(e + E::kOwner), wordFromAddress(crossing));
        EXPECT_EQ(read8(e + kDebrisBase), 0x78) << "gauge level 0, colour 0";
        // The row's value is looked for in the second word of each 32-bit speed. The tests below
        // accept any of the four entries, because the pick is not fixed, but only from the piece's
        // own row.
        const u16 vx = read16(e + E::kVelX + 2), vy = read16(e + E::kVelY + 2);
        EXPECT_NE(std::find(kSpeedX[piece].begin(), kSpeedX[piece].end(), vx), kSpeedX[piece].end()) << piece;
        EXPECT_NE(std::find(kSpeedY[piece].begin(), kSpeedY[piece].end(), vy), kSpeedY[piece].end()) << piece;
    }
    // It ends within its 0x40 frames, and its companion and flash end after it.
    for (u32 n = 0; n < 0x50 && read8(crossing + E::kActive) != 0; ++n)
        runEffectObjects();
    EXPECT_EQ(read8(crossing + E::kActive), 0);
    // The companion and the flash are given two more runs to end and be released.
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read8(companion + E::kActive), 0);
    EXPECT_EQ(read8(flash + E::kActive), 0);
}

TEST_F(ThrownPropsTest, ADebrisPieceBouncesAtMostOnceMoreThanItsRandomCountAndIsGoneBy121) {
    std::set<u8> counts;
    for (const u16 seed : {u16{0x1234}, u16{0x0001}, u16{0xBEEF}, u16{0x7777}, u16{0x4242}, u16{0x9A5C},
                           u16{0x0F0F}, u16{0xC3C3}}) {
        setupEffectPool();
        // The random state must be written before the run that sets the piece up, since the bounce
        // count is drawn there.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        const BoardAddress crossing = make(0x18); // any object of the layer stands for the owner
        write8(crossing + E::kCoordinateFrame, 8);
        write16(crossing + E::kX, 250);
        write8(crossing + E::kFacing, 1);
        const BoardAddress piece = make(6, crossing);
        write8(piece + kDebrisBase, 0x60);
        write32(piece + E::kVelX, 0x20000);
        write32(piece + E::kVelY, 0x30000);
        // The owner is already inactive when the piece sets itself up, yet its record still
        // supplies the position: 250 + 0x28 = 278 + 12, that is 290.
        write8(crossing + E::kActive, 0);
        runEffectObjects();
        EXPECT_EQ(read16(piece + E::kX), 250 + 0x28);
        // Read straight after the set-up run, before any bounce has happened.
        const u8 random = read8(piece + kBounces);
        counts.insert(random);
        u32 bounces = 0, frames = 0;
        while (read8(piece + E::kActive) != 0 && frames < 200) {
            const s32 before = fixed(piece, E::kVelY);
            runEffectObjects();
            ++frames;
            // A bounce is a frame in which the y speed turns from falling to rising.
            if (before < 0 && fixed(piece, E::kVelY) > 0)
                ++bounces;
            if (read8(piece + E::kActive) != 0) {
                EXPECT_GE(static_cast<s16>(read16(piece + E::kY)), 0x28) << "never below its floor";
            }
        }
        // A drawn count of 2 allows at most 3 bounces, and a count of 0 still allows one.
        EXPECT_LE(bounces, 1u + random) << seed;
        EXPECT_GE(bounces, 1u) << seed;
        EXPECT_LE(frames, 122u) << "ended on run 121 at the latest, released on the next";
    }
    // Without this the limits above could pass with every seed drawing the same count.
    EXPECT_GE(counts.size(), 3u) << "the seeds give several bounce counts";
}

TEST_F(ThrownPropsTest, HangingItemsStayUntilTheBurstThenJumpTogether) {
    // (item kind, throw count, burst velX in whole pixels)
    const std::vector<std::tuple<u8, u8, s32>> kinds = {{6, 0, 1},  {6, 2, 1},  {6, 4, 1}, {6, 0x20, 1},
                                                        {0, 0, -3}, {3, 2, -4}, {5, 4, 1}};
    std::vector<BoardAddress> items;
    for (const auto& [kind, count, speed] : kinds) {
        const BoardAddress item = make(0x14);
        write8(item + kItemKind, kind);
        write8(item + kThrowCount, count);
        items.push_back(item);
    }
    runEffectObjects();
    // Kind 6 with count 0 hangs at the first place, x 100 + 0x90 = 244 and y 40 + 0x50 = 120.
    EXPECT_EQ(read16(items[0] + E::kX), 100 + 0x90);
    EXPECT_EQ(read16(items[0] + E::kY), 40 + 0x50);
    // Count 0x20 lies beyond the places for kind 6 and gets the same x as count 4.
    EXPECT_EQ(read16(items[3] + E::kX), read16(items[2] + E::kX)) << "past the list: its last place";
    for (u32 n = 0; n < 60; ++n) {
        // The bytes of all the items are cleared before one shared run; calling shownThisFrame for
        // each would step the pool seven times a frame.
        for (const BoardAddress item : items)
            write8(item + E::kOnScreen, 0);
        runEffectObjects();
    }
    for (const BoardAddress item : items) {
        EXPECT_EQ(read8(item + E::kOnScreen), 1);
        EXPECT_EQ(read8(item + E::kSubState), 0);
        EXPECT_EQ(read32(item + E::kVelY), 0u);
    }
    // Writing the byte by hand plays the part of the crossing object's burst.
    write8(player(0) + kBurstSignal, 1);
    runEffectObjects();
    for (u32 n = 0; n < items.size(); ++n) {
        const BoardAddress item = items[n];
        const s32 speed = std::get<2>(kinds[n]);
        EXPECT_EQ(read8(item + E::kSubState), 2) << "all on the same frame";
        // The x speed is the kind's base plus less than 2.0: kind 0 with base -3 must fall from
        // -3.0 up to just under -1.0. The y speed likewise lies from 4.0 up to just under 6.0.
        EXPECT_GE(fixed(item, E::kVelX), speed * 0x10000) << n << ": kind 6 takes the last burst speed";
        EXPECT_LT(fixed(item, E::kVelX), (speed + 2) * 0x10000) << n;
        EXPECT_GE(fixed(item, E::kVelY), 0x40000);
        EXPECT_LT(fixed(item, E::kVelY), 0x60000);
        // 0xFFFFA800 is -0x5800, a pull of 0.34375 a frame downwards.
        EXPECT_EQ(read32(item + E::kAccelY), 0xFFFFA800u);
    }
    // They fly, land and end by their bounce counts.
    for (u32 n = 0; n < 400; ++n)
        runEffectObjects();
    for (const BoardAddress item : items)
        EXPECT_EQ(read8(item + E::kActive), 0);
    // The player on side 1 hangs them from its own side's places.
    setupEffectPool();
    // The side is read during set-up, so it is written before the run. The same kind and count
    // then hang at 100 + 0x1F0 = 596 instead of 244.
    write8(player(0) + PF::kPlayerSide, 1);
    const BoardAddress item = make(0x14);
    write8(item + kItemKind, 6);
    write8(item + kThrowCount, 0);
    runEffectObjects();
    EXPECT_EQ(read16(item + E::kX), 100 + 0x1F0);
}

TEST_F(ThrownPropsTest, AProjectilesFloorMarkFollowsItAndIsNotDrawnDuringAnOverride) {
    // Player 1's record stands for the projectile: active, at x 220, owned by player 0.
    const BoardAddress projectile = player(1);
    write16(projectile + E::kOwner, wordFromAddress(player(0)));
    write16(projectile + E::kX, 220);
    write16(projectile + E::kY, 90);
    // The mark reaches this floor through two owner words, from the mark to the projectile and on
    // to player 0. The 36 differs from the projectile's y of 90, so a mark that copied its y would
    // fail.
    write16(player(0) + PF::kFloorY, 36);
    const BoardAddress mark = make(0x1E, projectile);
    // The override hides the mark but does not stop it: its position must keep following the
    // projectile.
    write8(wram(WorkRamGlobals::kLayerOverride), 1);
    for (const u16 x : {u16{220}, u16{230}, u16{250}}) {
        write16(projectile + E::kX, x);
        EXPECT_FALSE(shownThisFrame(mark));
        EXPECT_EQ(read16(mark + E::kX), x) << "follows";
        EXPECT_EQ(read16(mark + E::kY), 36) << "on its player's floor";
    }
    write8(wram(WorkRamGlobals::kLayerOverride), 0);
    EXPECT_TRUE(shownThisFrame(mark));
    // The mark moves to routine 4 in the next run and gives up its slot in the one after.
    write8(projectile + E::kActive, 0);
    runEffectObjects();
    EXPECT_EQ(read8(mark + E::kRoutine), 4) << "ends on the frame its projectile is gone";
    runEffectObjects();
    EXPECT_EQ(read8(mark + E::kActive), 0);
}

TEST_F(ThrownPropsTest, TheIndicatorWaitsForItsPlayersCueAndEndsWhenItFalls) {
    const BoardAddress indicator = make(0x16);
    runEffectObjects();
    for (u32 n = 0; n < 20; ++n)
        EXPECT_FALSE(shownThisFrame(indicator)) << "never cued: hidden, kept";
    EXPECT_EQ(read8(indicator + E::kRoutine), 2);
    // Cue and position are both written before the run, and the indicator must use them in that
    // same frame.
    write8(player(0) + PF::kFrameCue, 3);
    write16(player(0) + E::kX, 210);
    EXPECT_TRUE(shownThisFrame(indicator)) << "cued: shown the same frame";
    EXPECT_EQ(read16(indicator + E::kX), 210);
    // A cue of 0x80 ends the indicator, while the uncued byte earlier only kept it hidden.
    write8(player(0) + PF::kFrameCue, 0x80);
    EXPECT_FALSE(shownThisFrame(indicator));
    EXPECT_EQ(read8(indicator + E::kRoutine), 4);
}

TEST_F(ThrownPropsTest, ThePropsThatPlayOnceEndWithTheirAnimations) {
    // (variant, shown frames at most)
    for (const auto& [variant, lastRun] : {std::tuple<u8, u32>{0x18, 20}, {0x1C, 10}, {0x1A, 200}}) {
        setupEffectPool();
        const BoardAddress e = make(variant);
        write8(e + E::kSpawnParameter, 5); // the floor spot's animation
        write8(e + E::kDisplayPriority, 2);
        u32 runs = 0;
        // The limit of 400 is above the largest allowed count, so a prop that never ends fails the
        // checks below instead of hanging.
        while (read8(e + E::kActive) != 0 && runs < 400) {
            // The battle frame counter is moved on by hand, once for each run, because only the
            // effects are being run here.
            write8(wram(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(runs));
            runEffectObjects();
            ++runs;
        }
        EXPECT_EQ(read8(e + E::kActive), 0) << int(variant);
        EXPECT_LE(runs, lastRun) << int(variant);
    }
}

TEST_F(ThrownPropsTest, AVariantPastTheTableFailsTheAssertion) {
#ifdef NDEBUG
    // The death below comes from an assertion, which a build with NDEBUG does not contain.
    GTEST_SKIP() << "release builds only count bad data";
#else
    // In this style the child process runs the test from its start instead of going on from a fork
    // in the middle of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the object it makes never enters this process's pool.
    EXPECT_DEATH(
        {
            make(0x20);
            runEffectObjects();
        },
        "bad computed jump: effect39VariantTable");
#endif
}

TEST_F(ThrownPropsTest, WithTheAssertionOffABadVariantIsCountedOnceAndReleased) {
    const BadJumpAssertionsOff countedOnly;
    // 0x20 is the first even number after 0x1E, 0x21 is odd, and 0xFE lies far beyond.
    for (const u8 variant : {u8{0x20}, u8{0x21}, u8{0xFE}}) {
        setupEffectPool();
        clearAddressSpaceFaults();
        const BoardAddress e = make(variant);
        runEffectObjects();
        // A second run shows that the bad variant is not tried again: the count must still be 1
        // and all 32 slots free.
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 0) << int(variant);
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(variant);
        EXPECT_EQ(freeSlots(), 32) << int(variant);
        clearAddressSpaceFaults();
    }
}

} // namespace

/*
 * Follows three prop effect types of a player's character, 57, 58 and 59, through their stages. A
 * test makes the record, writes what the start routine reads, such as a row index, and only then
 * runs passes; from there the owner's state, frame byte and facing drive it. Routine 2 is running
 * and 4 is ending, with the record freed a pass later, and the sub-state marks the stage within
 * routine 2. Positions read through x and y are 16.16 fixed point, while the 16-bit reads give
 * whole pixels.
 */
#include "game/program/effects/tests/prop_effects_fixture.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace board;

using P = CharacterPropField;
using CP = CharacterPropsData;

class CharacterPropsTest : public PropEffectsTest {
protected:
    static void setOwnerState(u8 routine, u8 mode, u8 step) { setState(player(0), routine, mode, step); }
    // Slot 14's moves place their props themselves: at the owner.
    static BoardAddress make59(u8 subtype) {
        // The position is written before any pass, so the start already finds the prop on its
        // owner.
        const BoardAddress e = make(59, subtype);
        write16(e + E::kX, read16(player(0) + E::kX));
        write16(e + E::kY, read16(player(0) + E::kY));
        return e;
    }
};

TEST_F(CharacterPropsTest, TheThrownPieceFirstMovesOnTheCueFacingRightAndAFrameLaterFacingLeft) {
    for (const auto& [facing, firstMovingPass, dx] : {std::tuple{1, 1, -2}, std::tuple{0, 2, 2}}) {
        setupEffectPool();
        write8(player(0) + E::kFacing, static_cast<u8>(facing));
        // The first round left the cue raised, and the second must start waiting.
        write8(player(0) + E::kFrameByte35, 0);
        const BoardAddress e = make(57, 0);
        frames(3);
        ASSERT_EQ(read8(e + E::kSubState), 0) << "waits for the owner's cue";
        const s32 startX = x(e);
        write8(player(0) + E::kFrameByte35, 1);
        for (s32 pass = 1; pass <= 2; ++pass) {
            runEffectObjects();
            EXPECT_EQ(x(e) != startX, pass >= firstMovingPass) << "facing " << facing << " pass " << pass;
        }
        // Facing right it moves in both passes, -4 pixels in all; facing left in the second only,
        // +2 pixels.
        EXPECT_EQ(x(e) - startX, dx * 0x10000 * (3 - firstMovingPass)) << facing;
    }
}

TEST_F(CharacterPropsTest, TheThrownPieceBlinksInItsSidesPhaseAndEnds) {
    write8(player(0) + E::kFrameByte35, 1);
    write8(player(0) + PlayerField::kSideIndex, 1);
    const BoardAddress e = make(57, 0);
    frames(1 + 21); // start, 20 frames of flight, the change to the blink
    ASSERT_EQ(read8(e + E::kSubState), 4);
    for (u32 pass = 0; pass < 6; ++pass) {
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        // The side index, 1 here, is added to the frame counter and the piece is drawn when the
        // sum is even, so a counter of 3 shows it.
        const bool odd = ((byteAt(WorkRamGlobals::kBattleFrameCounter) + 1) & 1) == 0;
        EXPECT_EQ(read8(e + E::kOnScreen), odd ? 1 : 0) << pass;
        // The counter is stepped by hand, as only the effect objects run here.
        setByteAt(WorkRamGlobals::kBattleFrameCounter, byteAt(WorkRamGlobals::kBattleFrameCounter) + 1);
    }
    u32 passes = 0;
    while (read8(e + E::kActive) != 0 && passes < 100) {
        runEffectObjects();
        ++passes;
    }
    // Of 41 blink passes 6 are gone, which leaves 35 and one more for the release: 36.
    EXPECT_EQ(passes, 41u - 6u + 1u) << "41 frames of blink, then the release";
}

TEST_F(CharacterPropsTest, EachFallingPieceTakesItsRowAndIsUnseenForItsDelay) {
    struct Row {
        u8 displayPriority, animation;
        // The offset is for facing left. Row 0 starts at 200 - 64 = 136, and facing right mirrors
        // it to 264.
        s32 delay, dx;
    };
    const Row rows[8] = {{2, 5, 28, -64}, {2, 6, 24, -48}, {2, 7, 16, -32}, {2, 8, 4, -16},
                         {4, 9, 8, 16},   {4, 10, 20, 32}, {4, 11, 0, 48},  {4, 12, 12, 64}};
    for (const u8 facing : {u8{0}, u8{1}}) {
        write8(player(0) + E::kFacing, facing);
        for (u8 n = 0; n < 8; ++n) {
            SCOPED_TRACE(std::to_string(n) + " facing " + std::to_string(facing));
            const Row& row = rows[n];
            setupEffectPool();
            const BoardAddress e = make(57, 8);
            write8(e + P::kRowIndex, n);
            runEffectObjects(); // the start
            EXPECT_EQ(read16(e + E::kX), 200 + (facing != 0 ? -row.dx : row.dx));
            EXPECT_EQ(read8(e + E::kDisplayPriority), row.displayPriority);
            EXPECT_TRUE(plays(e, CP::kEffect57AnimationsA, row.animation));
            EXPECT_EQ(read8(e + E::kShowDuringOverride), 1);
            const s32 top = y(e);
            EXPECT_EQ(top, (40 + 0xE0) << 16);
            // The start pass is not part of the delay. Row 6 has none and skips this loop, so it
            // moves in the very next pass; row 0 hangs unseen for 28.
            for (s32 pass = 1; pass <= row.delay; ++pass) {
                runEffectObjects();
                ASSERT_EQ(y(e), top) << pass;
                ASSERT_EQ(read8(e + E::kOnScreen), 0) << pass;
            }
            runEffectObjects();
            EXPECT_EQ(y(e), top - 0x20000) << "moves from run frame delay + 1";
            EXPECT_EQ(read8(e + E::kOnScreen), 1);
        }
    }
}

TEST_F(CharacterPropsTest, SuccessiveDroppedPiecesTakeTheFourOffsetsInTurn) {
    setOwnerState(2, 0, 0x0E);
    for (const u8 facing : {u8{0}, u8{1}}) {
        write8(player(0) + E::kFacing, facing);
        const s32 offsets[4] = {7, 42, 29, 54};
        // The index goes up in twos: 2 picks the second offset, 42, which puts the piece at 242
        // facing left and at 158 facing right.
        for (u8 count = 0; count < 8; count += 2) {
            setupEffectPool();
            const BoardAddress e = make(57, 4);
            write8(e + P::kRowIndex, count);
            runEffectObjects();
            const s32 d = offsets[count / 2];
            EXPECT_EQ(read16(e + E::kX), 200 + (facing != 0 ? -d : d)) << int(count);
            EXPECT_EQ(read16(e + E::kY), 40 + 0x70);
        }
    }
}

TEST_F(CharacterPropsTest, TheTimedSpriteLasts65Frames) {
    setOwnerState(2, 0, 0x0E);
    const BoardAddress e = make(57, 5);
    runEffectObjects();
    // The start pass has already run and is not in the 65.
    EXPECT_EQ(runUntil([&] { return read8(e + E::kRoutine) != 2; }), 65u);
}

TEST_F(CharacterPropsTest, AFallingPieceLandsAndBurstsOnTheOwnersCueOne) {
    const BoardAddress e = make(57, 8);
    // Row 6 is the one with no delay, so the fall begins at once.
    write8(e + P::kRowIndex, 6);
    u32 passes = 0;
    while (read8(e + E::kSubState) != 2 && passes < 100) {
        runEffectObjects();
        ++passes;
    }
    ASSERT_EQ(read8(e + E::kSubState), 2);
    EXPECT_EQ(read16(e + E::kY), 40) << "set on the floor";
    // Cue 2 holds for three passes to show that a nonzero cue is not enough.
    write8(player(0) + E::kFrameByte35, 2);
    frames(3);
    EXPECT_EQ(read8(e + E::kSubState), 2) << "only cue 1 bursts it";
    write8(player(0) + E::kFrameByte35, 1);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kSubState), 4);
    passes = 0;
    while (read8(e + E::kActive) != 0 && passes < 20) {
        runEffectObjects();
        ++passes;
    }
    EXPECT_EQ(read8(e + E::kActive), 0) << "plays its burst once";
}

TEST_F(CharacterPropsTest, PropsOfTheMoveVanishTheFrameAfterTheOwnerLeavesActionE) {
    for (u8 subtype : {2, 3, 4, 5}) {
        setupEffectPool();
        setOwnerState(2, 0, 0x0E);
        const BoardAddress e = make(57, subtype);
        frames(2);
        ASSERT_EQ(read8(e + E::kRoutine), 2) << int(subtype);
        write8(e + E::kOnScreen, 0);
        // Only the second state value changes; the action stays 0x0E, and even so the move counts
        // as left.
        setOwnerState(2, 2, 0x0E);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kRoutine), 4) << int(subtype);
        EXPECT_EQ(read8(e + E::kOnScreen), 0) << int(subtype);
        // Routine 4 frees the record without another look at the owner.
        setOwnerState(2, 0, 0x0E); // back in the move: too late
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 0) << int(subtype);
    }
}

TEST_F(CharacterPropsTest, ThePairStepsForwardOnItsOwnCue) {
    setOwnerState(2, 0, 0x0E);
    write8(player(0) + E::kFacing, 1);
    const BoardAddress e = make(57, 3);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kDisplayPriority), 4);
    EXPECT_TRUE(plays(e, CP::kCommonEffectAnimations, 0x26));
    frames(3); // the stand-in raises +0x34 on its second frame
    EXPECT_EQ(read16(e + E::kX), 200 + 12) << "forward, facing right";
    // The cue is cleared when used, so one cue makes one step of 12 pixels and not one every pass.
    EXPECT_EQ(read8(e + E::kFrameWord), 0) << "the cue is taken";
}

TEST_F(CharacterPropsTest, TheFloatingObjectBobsOneStepEverySecondFrameWithAPeriodOf64) {
    write8(player(0) + E::kPaletteNumber, 3);
    const BoardAddress e = make(57, 1);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kFacing), 1) << "faces its player";
    // The palette is the owner's plus 4, then plus 3 once its own cue comes: 7, then 6.
    EXPECT_EQ(read8(e + E::kPaletteNumber), 3 + 4);
    runUntil([&] { return read8(e + E::kSubState) == 2; }, 20);
    EXPECT_EQ(read8(e + E::kPaletteNumber), 3 + 3) << "one lower on its own cue";
    EXPECT_EQ(read16(e + E::kX), 200 - 0x80);
    EXPECT_EQ(read16(e + E::kY), 40 + 0x20);
    u32 passes = 0;
    while (read8(e + E::kSubState) != 4 && passes < 40) {
        runEffectObjects();
        ++passes;
    }
    ASSERT_EQ(read8(e + E::kSubState), 4);
    // Taken as the bob begins, so the swing can be measured from here. The phase moves on every
    // second pass through 32 values, which makes 64 passes a full period.
    const s32 base = y(e);
    s32 lowest = base, highest = base, previous = base;
    u8 phase = read8(e + P::kBobPhase);
    for (u32 pass = 1; pass <= 64; ++pass) {
        runEffectObjects();
        const u8 now = read8(e + P::kBobPhase);
        EXPECT_EQ(now != phase, pass % 2 == 0) << pass;
        // Steps of the listed entries and of their mirrors.
        const std::pair<u8, s32> checked[] = {{1, 0x1F5C0},   {7, 0x63C0}, {8, 0},       {9, -0x63C0},
                                              {16, -0x20000}, {24, 0},     {31, 0x1F5C0}};
        // A step is checked just on the pass that brings the phase to its entry. The steps mirror
        // about 16: phases 1 and 31 both move by 0x1F5C0, nearly 2 pixels up. Phases 7 and 9, on
        // either side of the zero at 8, move by the same amount in opposite directions.
        for (const auto& [k, step] : checked)
            if (now != phase && now == k) {
                EXPECT_EQ(y(e) - previous, step) << int(k);
            }
        phase = now;
        previous = y(e);
        lowest = std::min(lowest, y(e));
        highest = std::max(highest, y(e));
    }
    EXPECT_EQ(y(e), base) << "one period";
    EXPECT_EQ(read8(e + P::kBobPhase), 0);
    EXPECT_GT(highest - lowest, 20 << 16) << "a swing of about 20 pixels";
    setByteAt(WorkRamGlobals::kEffectStopFlag, 1);
    frames(2);
    EXPECT_EQ(read8(e + E::kActive), 0) << "ends only with the stop";
}

TEST_F(CharacterPropsTest, ProjectileCopiesFollowAfterTheirDelaysAndEndWithTheProjectile) {
    const BoardAddress projectile = player(3); // any record owned by player 0
    write8(projectile + E::kActive, 1);
    write16(projectile + E::kOwner, wordFromAddress(player(0)));
    write16(projectile + E::kX, 250);
    write16(projectile + E::kY, 60);
    BoardAddress copies[2] = {make(57, 9, projectile), make(57, 9, projectile)};
    for (u32 n = 0; n < 2; ++n) {
        write32(copies[n] + E::kVelX, 0x00030000);
        write16(copies[n] + E::kX, 250);
        // Delays of 12 and 24, so that the copies first move in passes 13 and 25, one after the
        // delay has run out.
        write16(copies[n] + P::kDelay, static_cast<u16>(12 * (n + 1)));
    }
    runEffectObjects();
    // Y was not written for the copies; 60 is the projectile's height.
    EXPECT_EQ(read16(copies[0] + E::kY), 60);
    for (u32 pass = 1; pass <= 25; ++pass) {
        runEffectObjects();
        EXPECT_EQ(read16(copies[0] + E::kX) != 250, pass >= 13) << pass;
        EXPECT_EQ(read16(copies[1] + E::kX) != 250, pass >= 25) << pass;
    }
    // Inactive is all a copy needs to see: one pass to notice and one to be released.
    write8(projectile + E::kActive, 0);
    frames(2);
    EXPECT_EQ(read8(copies[0] + E::kActive), 0);
    EXPECT_EQ(read8(copies[1] + E::kActive), 0);
}

TEST_F(CharacterPropsTest, BadSubtypesOfTheThreeTypesAreReportedAndChangeNothing) {
    // In each call the number is the first past the valid subtypes: 57 has ten, 58 and 59 nine.
    expectBadRowOfType(57, 10, "effect type 57 starts");
    expectBadRowOfType(58, 9, "effect type 58 starts");
    expectBadRowOfType(59, 9, "effect type 59 starts");
}

TEST_F(CharacterPropsTest, PoseProp4LandsSixteenPixelsAboveTheOthers) {
    const BoardAddress raised = make(58, 4), dropped = make(58, 5);
    s32 raisedLanding = 0;
    // Runs until the raised prop has gone and the dropped one has reached sub-state 2, at most 200
    // passes.
    for (u32 pass = 0; pass < 200 && (read8(raised + E::kActive) != 0 || read8(dropped + E::kSubState) != 2);
         ++pass) {
        runEffectObjects();
        if (raisedLanding == 0 && read8(raised + E::kRoutine) == 4)
            raisedLanding = static_cast<s16>(read16(raised + E::kY));
    }
    EXPECT_EQ(read16(raised + P::kFloorY), 56);
    EXPECT_GT(raisedLanding, 40);
    // The raised prop may end a little below its floor at 40 + 16 = 56, so a range is allowed;
    // more than 40 shows that it did not fall to the owner's floor.
    EXPECT_LE(raisedLanding, 56);
    EXPECT_EQ(read16(dropped + E::kY), 40) << "the dropped one lands on the owner's floor";
}

TEST_F(CharacterPropsTest, PosePropsTwoAndThreeLeaveBackwardAndForwardAndKeepTheirWayAfterTheBounce) {
    struct Case {
        u8 facing, subtype;
        // 16.16 speeds: 0xC000 is three quarters of a pixel a pass and 0x2000 an eighth;
        // 0xFFFF4000 and 0xFFFFE000 are the same to the left.
        u32 vx, bounceVx;
    };
    // Subtype 2 goes against the owner's facing and 3 with it, so turning the owner swaps their
    // speeds.
    for (const Case& c : {Case{1, 2, 0xFFFF4000, 0xFFFFE000}, Case{1, 3, 0x0000C000, 0x00002000},
                          Case{0, 2, 0x0000C000, 0x00002000}, Case{0, 3, 0xFFFF4000, 0xFFFFE000}}) {
        setupEffectPool();
        write8(player(0) + E::kFacing, c.facing);
        const BoardAddress e = make(58, c.subtype);
        runEffectObjects();
        EXPECT_EQ(read32(e + E::kVelX), c.vx) << int(c.facing) << " " << int(c.subtype);
        u32 passes = 0;
        while (read8(e + E::kSubState) != 2 && passes < 200) {
            runEffectObjects();
            ++passes;
        }
        EXPECT_EQ(read32(e + E::kVelX), c.bounceVx) << int(c.facing) << " " << int(c.subtype);
        while (read8(e + E::kSubState) != 4 && passes < 400) {
            runEffectObjects();
            ++passes;
        }
        // The low bit of the subtype picks the animation: 0x18 for 2, 0x19 for 3.
        EXPECT_TRUE(plays(e, CP::kEffect58Animations, 0x18u + (c.subtype & 1)));
        const s32 rest = x(e);
        frames(5);
        EXPECT_EQ(x(e), rest) << "lies still until the round ends";
    }
}

TEST_F(CharacterPropsTest, PosePropsComeOutAtTheirPlacesRoundTheOwner) {
    // Offsets for facing left, one pair per subtype. Subtype 2 stands at 268, 84, and at 132, 84
    // when the owner faces right.
    const s32 offsets[9][2] = {{-45, 126}, {-50, 130}, {68, 44},  {-48, 96}, {48, 112},
                               {-50, 30},  {-47, 119}, {-26, 34}, {-23, 94}};
    for (const u8 facing : {u8{0}, u8{1}}) {
        write8(player(0) + E::kFacing, facing);
        for (u8 subtype = 0; subtype < 9; ++subtype) {
            setupEffectPool();
            const BoardAddress e = make(58, subtype);
            runEffectObjects();
            const s32 dx = offsets[subtype][0];
            EXPECT_EQ(static_cast<s16>(read16(e + E::kX)), 200 + (facing != 0 ? -dx : dx)) << int(subtype);
            EXPECT_EQ(static_cast<s16>(read16(e + E::kY)), 40 + offsets[subtype][1]) << int(subtype);
            EXPECT_EQ(read8(e + E::kDisplayPriority), subtype == 8 ? 2 : 6) << int(subtype);
        }
    }
}

TEST_F(CharacterPropsTest, TheFloatingPairSwaysSixteenPixelsInOppositePhase) {
    const BoardAddress a = make(58, 0), b = make(58, 1);
    runEffectObjects();
    // Heights after the start pass serve as the zero for both.
    const s32 ya = static_cast<s16>(read16(a + E::kY)), yb = static_cast<s16>(read16(b + E::kY));
    for (u32 pass = 1; pass <= 32; ++pass) {
        runEffectObjects();
        const s32 da = static_cast<s16>(read16(a + E::kY)) - ya,
                  db = static_cast<s16>(read16(b + E::kY)) - yb;
        const s32 p = static_cast<s32>(pass);
        // Pass 15 is the top at +15, pass 30 is back at 0, pass 31 is at -1 and pass 32 at 0
        // again, so the range is 16 pixels.
        EXPECT_EQ(da, p <= 15 ? p : p <= 31 ? 30 - p : p - 32) << pass; // up 15, down 16, a period of 32
        EXPECT_EQ(db, -da) << pass;
    }
}

TEST_F(CharacterPropsTest, PosePropsOfSlotSixTakeTheirOwnAnimations) {
    write8(player(0) + PlayerField::kCharacterSlot, 6);
    const BoardAddress e = make(58, 8);
    runEffectObjects();
    EXPECT_TRUE(plays(e, CP::kEffect58AnimationsSlot6, 0x1A));
    // The first prop has chosen its table by now, so the slot can be changed for the second. Slot
    // 12 takes the shared table.
    write8(player(0) + PlayerField::kCharacterSlot, 12);
    const BoardAddress other = make(58, 7);
    runEffectObjects();
    EXPECT_TRUE(plays(other, CP::kEffect58Animations, 0x16));
    EXPECT_EQ(read32(other + E::kVelX), 0u);
    EXPECT_EQ(read32(other + E::kVelY), 0u);
}

TEST_F(CharacterPropsTest, AThrowAtAnOpponentAtTheSameXHopsThreeTimesStraightUpAndBursts) {
    // With no distance to the opponent the throw needs no sideways speed, so every hop goes up and
    // down at x 200.
    write16(player(1) + E::kX, 200);
    const BoardAddress e = make59(2);
    runEffectObjects();
    const u16 startX = read16(e + E::kX);
    u32 landings = 0, passes = 0;
    u8 sub = read8(e + E::kSubState);
    while (read8(e + E::kRoutine) == 2 && passes < 300) {
        runEffectObjects();
        EXPECT_EQ(read32(e + E::kVelX), 0u);
        // A landing moves the sub-state on, and the last one leaves routine 2 instead, so both
        // count.
        if (read8(e + E::kSubState) != sub || read8(e + E::kRoutine) != 2)
            ++landings;
        sub = read8(e + E::kSubState);
        ++passes;
    }
    EXPECT_EQ(landings, 3u);
    EXPECT_EQ(read16(e + E::kX), startX);
    EXPECT_EQ(read16(e + E::kY), 40);
    EXPECT_EQ(effectsOf(59, 1).size(), 3u) << "three bursts";
}

TEST_F(CharacterPropsTest, AThrowLandingWithTwoFreeRecordsMakesTheFirstTwoBursts) {
    const BoardAddress e = make59(7);
    runEffectObjects();
    // The pool is drained only after the prop has its record, so the shortage is met at the
    // landing and not at the start.
    while (freeSlots() > 2)
        take();
    u32 passes = 0;
    while (read8(e + E::kRoutine) == 2 && passes < 100) {
        runEffectObjects();
        ++passes;
    }
    const std::vector<BoardAddress> bursts = effectsOf(59, 1);
    ASSERT_EQ(bursts.size(), 2u);
    std::vector<u8> animations;
    for (BoardAddress b : bursts)
        animations.push_back(read8(b + SlotFourteenPropField::kAnimation));
    std::sort(animations.begin(), animations.end());
    EXPECT_EQ(animations, (std::vector<u8>{0x51, 0x52})) << "the centred burst and one scattered";
}

TEST_F(CharacterPropsTest, WhileTheGameIsHeldTheSlot14PropsAreShownButStandStill) {
    const BoardAddress hop = make59(2), loop = make59(0);
    frames(3);
    setByteAt(WorkRamGlobals::kActionFreeze, 1);
    const s32 hx = x(hop), hy = y(hop);
    // Equal frame pointers after the hold show that the animation stands still as well as the
    // movement.
    const BoardAddress hopFrame = read32(hop + E::kFramePointer), loopFrame = read32(loop + E::kFramePointer);
    for (u32 pass = 0; pass < 8; ++pass) {
        write8(hop + E::kOnScreen, 0);
        write8(loop + E::kOnScreen, 0);
        runEffectObjects();
        EXPECT_EQ(read8(hop + E::kOnScreen), 1);
        EXPECT_EQ(read8(loop + E::kOnScreen), 1);
    }
    EXPECT_EQ(x(hop), hx);
    EXPECT_EQ(y(hop), hy);
    EXPECT_EQ(read32(hop + E::kFramePointer), hopFrame);
    EXPECT_EQ(read32(loop + E::kFramePointer), loopFrame);
    setByteAt(WorkRamGlobals::kActionFreeze, 0);
    runEffectObjects();
    EXPECT_NE(y(hop), hy);
}

TEST_F(CharacterPropsTest, TheSpriteOnTheHeldOpponentBurstsWhenItIsKnockedOutElseFliesOff) {
    for (const u8 knockedOut : {u8{1}, u8{0}}) {
        setupEffectPool();
        write8(player(1) + PlayerField::kKnockedOut, knockedOut);
        write32(player(0) + E::kFramePointer, player(2)); // a frame of body point 0
        write8(player(1) + E::kFacing, 1);
        const BoardAddress e = make59(5);
        write8(e + SlotFourteenPropField::kAnimation, 0x40);
        // The offset is from the opponent at 300, 40. Its facing of 1 mirrors x only, which gives
        // 290, 60.
        write16(e + SlotFourteenPropField::kBodyOffsetX, 10);
        write16(e + SlotFourteenPropField::kBodyOffsetY, 20);
        frames(2);
        EXPECT_EQ(read16(e + E::kX), 300 - 10) << "mirrored by the opponent's facing";
        EXPECT_EQ(read16(e + E::kY), 40 + 20);
        EXPECT_EQ(read8(e + E::kFacing), 1);
        // The count matters in the second round: the start speeds below must be read before the
        // pull of half a pixel a pass has changed them.
        frames(40);
        EXPECT_EQ(read8(e + E::kSubState), knockedOut != 0 ? 2 : 4) << int(knockedOut);
        if (knockedOut != 0) {
            const u8 burst = read8(e + SlotFourteenPropField::kAnimation);
            EXPECT_TRUE(burst == 0x51 || burst == 0x52);
            EXPECT_TRUE(plays(e, CP::kEffect59Animations, burst));
        } else {
            // One of the four scatter rows by the slot's number, flying off for 24 frames.
            const u32 vy = read32(e + E::kVelY);
            EXPECT_TRUE(vy == 0x000A0000 || vy == 0x000B0000 || vy == 0x000C0000 || vy == 0x00080000) << vy;
            EXPECT_EQ(read32(e + E::kAccelY), 0xFFFF8000u);
            // 24 passes of flight and one more that leaves routine 2.
            EXPECT_EQ(runUntil([&] { return read8(e + E::kRoutine) != 2; }), 25u);
        }
        u32 passes = 0;
        while (read8(e + E::kActive) != 0 && passes < 100) {
            runEffectObjects();
            ++passes;
        }
        EXPECT_EQ(read8(e + E::kActive), 0) << int(knockedOut);
    }
}

} // namespace

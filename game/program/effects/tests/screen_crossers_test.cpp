/*
 * Checks the type 62 crossers, figures that a player in character slot 29 sends across the view.
 * Subtypes are even numbers; some bring others along, as 0 brings the sounder 12 and 8 brings the
 * late runner 10, and type 65 followers go with them. Each record runs by its routine (2 while it
 * acts, then 4 and 6 on its way out) and a sub-state for the phase of its act. The tests create
 * crossers, count passes of the effect loop, and check positions, times, sounds and the shared
 * dependence on the owner's slot.
 */
#include "game/program/effects/tests/prop_effects_fixture.h"

#include <initializer_list>
#include <vector>

namespace {

using namespace board;

using C = ScreenCrosserField;
using CP = CharacterPropsData;

// Slot 29's crossers sent by player 0 (facing right, the view over x 100..484: its centre 292).
class ScreenCrossersTest : public PropEffectsTest {
protected:
    void SetUp() override {
        PropEffectsTest::SetUp();
        write8(player(0) + PlayerField::kCharacterSlot, 29);
        write8(player(0) + E::kFacing, 1);
        write32(player(0) + PlayerField::kFrameSoundTable, soundTable());
        // Gives row 0x1E of the 8-byte sound rows a known code, which the sounder test expects
        // back from the queue.
        write16(soundTable() + 8 * 0x1E, 0x2A0);
    }
    // The table borrows memory at player 2's record, which these tests do not otherwise use.
    static BoardAddress soundTable() { return player(2) + 0x100; }
    static std::vector<BoardAddress> crossers() {
        std::vector<BoardAddress> all;
        // Steps by two because subtypes are even; 12, the sounder, is the last one collected.
        for (u8 subtype = 0; subtype <= 12; subtype += 2)
            for (BoardAddress e : effectsOf(62, subtype))
                all.push_back(e);
        return all;
    }
};

TEST_F(ScreenCrossersTest, CrossersEnterFromBehindTheCentreAtTheirSpeeds) {
    struct Case {
        u8 subtype;
        s32 x;
        u32 vx;
    };
    // Positions are whole pixels and speeds 16.16: subtype 2 starts at 292 - 352 = -60, left of
    // the view, and runs at 8 pixels a frame. Subtype 0 does not run in but stands at x 200, so
    // its speed is not compared.
    for (const Case& c : {Case{2, 292 - 0x160, 0x00080000}, Case{4, 292 - 0x100, 0x00040000},
                          Case{10, 292 - 0x100, 0x000A0000}, Case{0, 200, 0}}) {
        setupEffectPool();
        const BoardAddress e = make(62, c.subtype);
        runEffectObjects();
        EXPECT_EQ(static_cast<s16>(read16(e + E::kX)), c.x) << int(c.subtype);
        if (c.subtype != 0) {
            EXPECT_EQ(read32(e + E::kVelX), c.vx) << int(c.subtype);
        }
        EXPECT_EQ(read16(e + E::kFloorY), 40);
    }
}

TEST_F(ScreenCrossersTest, AllCrossersEndTwoFramesAfterTheOwnersSlotChanges) {
    for (u8 subtype : {0, 4, 6, 8})
        make(62, subtype);
    frames(3);
    // The addresses are taken before the slot changes, so the checks below follow the same records
    // through routines 4 and 6 until they are freed.
    const std::vector<BoardAddress> all = crossers();
    ASSERT_EQ(all.size(), 5u) << "subtype 8 brings subtype 10";
    EXPECT_EQ(effectsOfType(65).size(), 4u) << "four followers";
    write8(player(0) + PlayerField::kCharacterSlot, 30);
    runEffectObjects();
    for (BoardAddress e : all)
        EXPECT_EQ(read8(e + E::kRoutine), 4);
    runEffectObjects();
    for (BoardAddress e : all) {
        EXPECT_EQ(read8(e + E::kRoutine), 6) << "one unshown frame";
        EXPECT_EQ(read8(e + E::kActive), 1);
    }
    runEffectObjects();
    EXPECT_TRUE(crossers().empty());
    frames(2);
    EXPECT_TRUE(effectsOfType(65).empty()) << "the followers go with them";
}

TEST_F(ScreenCrossersTest, ARunnerToATargetOffScreenNeverStops) {
    write16(player(0) + E::kX, 2000);
    const BoardAddress e = make(62, 4);
    frames(200);
    EXPECT_EQ(read8(e + E::kSubState), 0);
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    // The first of the 200 frames only places the runner at 36; the other 199 move it 4 pixels
    // each, to 832.
    EXPECT_EQ(static_cast<s16>(read16(e + E::kX)), 292 - 0x100 + 4 * 199);
    write16(player(0) + E::kX, static_cast<u16>(read16(e + E::kX) + 200));
    const u32 passes = runUntil([&] { return read8(e + E::kSubState) == 2; });
    // The player now stands at 1032, so the runner stops at 952: 120 pixels at 4 a frame are 30
    // passes.
    EXPECT_EQ(passes, 30u) << "stops 80 pixels before it";
    EXPECT_TRUE(plays(e, CP::kEffect62Animations, 1));
}

TEST_F(ScreenCrossersTest, TheSounderPlaysTheOtherSidesSoundInItsOwnSidesPaletteAndIsNotEndedByItsOwner) {
    for (const u8 side : {u8{0}, u8{1}}) {
        setupEffectPool();
        // Setting both ring indices to 0 drops the sounds of the previous side, so the queue
        // compared below holds only this sounder's request.
        write8(workRamGlobal(WorkRamGlobals::kWriteIndex), 0);
        write8(workRamGlobal(WorkRamGlobals::kReadIndex), 0);
        write8(player(0) + E::kPlayerSide, side);
        const BoardAddress e = make(62, 0);
        // The emptiness test must come first, as the sounder is not there until its owner has
        // finished its first wait.
        runUntil([] { return !effectsOf(62, 12).empty() && read8(effectsOf(62, 12)[0] + E::kRoutine) == 2; });
        const std::vector<BoardAddress> sounders = effectsOf(62, 12);
        ASSERT_EQ(sounders.size(), 1u);
        const BoardAddress s = sounders[0];
        EXPECT_EQ(read16(s + C::kSoundPlayer), wordFromAddress(player(0)));
        EXPECT_EQ(read8(s + E::kPlayerSide), side ^ 1);
        EXPECT_EQ(read8(s + E::kPaletteMode), side != 0 ? 0xFF : 0);
        EXPECT_EQ(read8(s + E::kPaletteNumber), 2 * side);
        // Side 0 gets the code with 0x500 added (0x7A0) and side 1 the plain 0x2A0, each being the
        // form for the opposite side.
        EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{side == 0 ? 0x2A0u + 0x500u : 0x2A0u})) << int(side);
        // The byte at +0x102 of its owner lies in the next record: changing it does not end the sounder.
        write8(e + PlayerField::kCharacterSlot, 0x55);
        runEffectObjects();
        EXPECT_EQ(read8(s + E::kRoutine), 2) << int(side);
        EXPECT_LT(runUntil([&] { return read8(s + E::kRoutine) != 2; }), 20u) << "plays its animation once";
    }
}

TEST_F(ScreenCrossersTest, TheLateRunnerCrossesFasterAfterItsDelayAndLeavesTheScreen) {
    make(62, 8);
    runEffectObjects();
    const std::vector<BoardAddress> late = effectsOf(62, 10);
    ASSERT_EQ(late.size(), 1u);
    const BoardAddress r = late[0];
    frames(1);
    const s32 start = static_cast<s16>(read16(r + E::kX));
    frames(95);
    EXPECT_EQ(static_cast<s16>(read16(r + E::kX)), start) << "waits 97 frames";
    // One more waiting frame completes the 97 and the next one moves, hence a single step of 10
    // pixels.
    frames(2);
    EXPECT_EQ(static_cast<s16>(read16(r + E::kX)), start + 10);
    EXPECT_LT(runUntil([&] { return read8(r + E::kRoutine) != 2; }), 80u);
}

// Subtype 0 shows up at its player for 0x60 frames, brings its sounder and poses 48 more, then
// retreats at 4.0 for 48 frames; subtype 2 waits 0x40 frames, runs in for 32 and leaps for 49.
TEST_F(ScreenCrossersTest, TheRetreatingAndTheLeapingCrossersKeepTheirTimes) {
    const BoardAddress retreat = make(62, 0), leap = make(62, 2);
    runEffectObjects();
    EXPECT_TRUE(plays(retreat, CP::kEffect62Animations, 8));
    EXPECT_EQ(static_cast<s16>(read16(leap + E::kX)), 292 - 0x160);
    EXPECT_EQ(read16(leap + E::kY), 40 + 0x38);
    const s32 leapStart = x(leap);
    const auto passesUntil = [&](BoardAddress e, u8 subState) {
        // Leaving routine 2 also ends the wait, so a crosser that finishes early shows up as a
        // wrong count.
        return runUntil([&] { return read8(e + E::kSubState) == subState || read8(e + E::kRoutine) != 2; });
    };
    EXPECT_EQ(passesUntil(leap, 2), 0x41u);
    EXPECT_EQ(x(leap), leapStart) << "no motion while it waits";
    EXPECT_EQ(read8(retreat + E::kSubState), 0);
    // The counts share one clock: the leap changed at pass 65, so the retreat's change at pass 97
    // is 32 passes later.
    EXPECT_EQ(passesUntil(retreat, 2), 0x61u - 0x41u);
    EXPECT_TRUE(plays(retreat, CP::kEffect62Animations, 9));
    EXPECT_EQ(effectsOf(62, 12).size(), 1u) << "its sounder";
    const u32 runIn = passesUntil(leap, 4);
    // The leap's 32 run-in frames fit exactly into the 32 passes just made, so runIn is 0 and both
    // crossers have changed sub-state in the same pass.
    EXPECT_EQ(runIn + (0x61u - 0x41u), 32u);
    // Gravity of 0x4000 has been taken off once already, leaving 0x5C000, or 5.75 pixels a frame.
    EXPECT_EQ(read32(leap + E::kVelY), 0x00060000u - 0x4000u) << "the leap, moved once";
    EXPECT_EQ(read32(leap + E::kVelX), 0x00010000u);
    EXPECT_EQ(passesUntil(retreat, 4), 49u - runIn);
    EXPECT_EQ(read8(leap + E::kRoutine), 4) << "the leap ends on its 49th frame, as the retreat begins";
    EXPECT_EQ(read32(retreat + E::kVelX), 0xFFFC0000u) << "backward for a crosser facing right";
    EXPECT_TRUE(plays(retreat, CP::kEffect62Animations, 10));
    const s32 turnX = x(retreat);
    runEffectObjects();
    // Here x() gives the whole 16.16 position, so 0x40000 is 4 pixels.
    EXPECT_EQ(x(retreat), turnX - 0x40000);
    EXPECT_EQ(runUntil([&] { return read8(retreat + E::kRoutine) != 2; }), 48u);
}

TEST_F(ScreenCrossersTest, BadSubtypesAreReportedAndChangeNothing) {
    // 14 is the next even subtype after 12, the highest one these tests use.
    expectBadRowOfType(62, 14, "effect type 62 starts");
}

} // namespace

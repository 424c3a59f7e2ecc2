/*
 * Drives slot 11's character code on the board's memory and checks the record fields it leaves
 * behind. A test places the two records, writes the fields its case depends on, and then either
 * plays input words over battle frames or calls a single routine on record 0 with runOn. Results
 * are read back from the same records: move number, phase, animation pointer, gauge. Records, work
 * RAM and fault counters are shared within a test, so a loop places the pair anew or runs the last
 * move to its end before the next case.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace slot11_test {

using namespace board;
using namespace fight;
using S11 = Slot11Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6, kUpFwd = kUp | kFwd;
// Buttons sit in the high byte and directions in the low one, so both combine into one input word:
// kDownFwd | kKick is 0x1006.
constexpr u16 kPunch = 0x0100, kKick = 0x1000, kMediumKick = 0x2000, kExtra = 0x8000;
constexpr u8 kC11Opponent = 25; // a slot whose column stays the neutral character's here

// Slot 11 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot11Test : public chars1::SlotFightTest {
protected:
    // The base set-up has to come first, as the pair is placed on what it prepares. The two-run
    // test calls this again by hand to begin its second fight from the same start.
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // Only the rival's X varies; record 0 stays at 736. The default 544 leaves 192 between them,
    // 640 leaves 96 and 400 leaves 336, which gives a travelling move more room.
    static void place(s16 x1 = 544, u8 rival = kC11Opponent) { pair(11, rival, 736, x1); }
    // The move number counts only while the mode is 0 and the action is 0x0E or 0x10. The field
    // alone is no proof of a running move: the computer's move test below writes it without
    // starting one. The result is an int so that -1 can't be mistaken for a move number, 0
    // included.
    static int commandMove() {
        const u8 action = rec8(0, S11::kAction);
        return rec8(0, S11::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S11::kSpecialMoveNumber)
                   : -1;
    }
    static u8 phase() { return rec8(0, S11::kSubState); }
};

// Each command of the chain by the level: -1 where another move (or none) takes the input.
TEST_F(Slot11Test, EachCommandOfTheChainStartsItsMoveAtItsLevels) {
    // A marker, not an expected result: the refused input may still be taken by a later command,
    // so commandMove() need not be -1 there.
    constexpr int kOther = -1;
    const struct Row {
        const char* name;
        std::vector<u16> input;
        int byLevel[3]; // levels -1, 0, 1
    } rows[] = {
        {"2: gauge leap",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick},
         {kC11GaugeLeap, kC11GaugeLeap, kOther}},
        {"3: gauge projectile",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kPunch},
         {kOther, kC11GaugeProjectile, kOther}},
        {"4: gauge dash",
         {kDown, kDownBack, kBack, kDown, kDownBack | kKick},
         {kOther, kC11GaugeDash, kOther}},
        {"5: rising attack",
         {kFwd, kDown, kDownFwd | kPunch},
         {kC11RisingVariant, kC11RisingAttack, kC11RisingAttack}},
        {"6: leap, command 47", {kDown, kDownFwd, kFwd, kUpFwd | kKick}, {kC11LeapingAttack, kOther, kOther}},
        {"6: leap, command 54",
         {kFwd, kDown, kDownFwd | kKick},
         {kOther, kC11LeapingAttack, kC11LeapingAttack}},
        {"7: projectile", {kDown, kDownFwd, kFwd | kPunch}, {kC11Projectile, kC11Projectile, kC11Projectile}},
        {"8: crouched projectile",
         {kDown, kDownFwd, kFwd | kKick},
         {kC11CrouchedProjectile, kC11CrouchedProjectile, kC11CrouchedProjectile}},
        {"10: charge", {kDown, kDownFwd, kFwd | kExtra}, {kOther, kC11Charge, kOther}},
    };
    for (const Row& r : rows) {
        for (u32 i = 0; i < 3; ++i) {
            // Index 0, 1, 2 becomes level -1, 0, 1. The field is a byte, so level -1 is stored as
            // 0xFF by the cast below.
            const s8 level = static_cast<s8>(static_cast<s32>(i) - 1);
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            setRec8(0, S11::kGaugeLevel, static_cast<u8>(level));
            // Three times the 48 that the gauge leap needs, so a refusal in this table comes from
            // the level and not from a short gauge.
            setRec16(0, S11::kGauge, 144);
            ASSERT_EQ(play(r.input), "");
            const int move = commandMove();
            if (r.byLevel[i] == kOther) {
                // With no single expected move, the check is that none of the row's own moves
                // started. For the leap by command 47 at level 0 this means that the move is not
                // kC11LeapingAttack.
                for (const int other : r.byLevel)
                    if (other != kOther) {
                        EXPECT_NE(move, other);
                    }
            } else {
                EXPECT_EQ(move, r.byLevel[i]);
            }
            // The move has to finish here, within 600 frames, so that nothing of it is left
            // running when the next level is set up.
            ASSERT_TRUE(untilNeutral(600)) << "the move ends";
        }
    }
}

// A refused command passes its input on down the chain: only whether its own move starts counts.
TEST_F(Slot11Test, TheGaugeMovesWantTheirGaugeAndTheShotsTheirFreeSlots) {
    // The cases below hold references to these three vectors, so they must stay alive as long as
    // the table.
    const std::vector<u16> gaugeLeap = {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick};
    const std::vector<u16> gaugeShot = {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kPunch};
    const std::vector<u16> shot = {kDown, kDownFwd, kFwd | kPunch};
    const struct Case {
        const char* name;
        const std::vector<u16>& input;
        u16 gauge;
        // Written straight into the projectile count; no projectile object is created. One counted
        // shot blocks the projectile outside the gauge mode, while in the mode it takes two.
        u8 alive;
        bool gaugeMode;
        u8 move;
        bool starts;
    } cases[] = {
        {"gauge leap at 48", gaugeLeap, 48, 0, false, kC11GaugeLeap, true},
        {"gauge leap at 47", gaugeLeap, 47, 0, false, kC11GaugeLeap, false},
        {"gauge projectile, none alive", gaugeShot, 144, 0, false, kC11GaugeProjectile, true},
        {"gauge projectile, a shot alive", gaugeShot, 144, 1, false, kC11GaugeProjectile, false},
        {"projectile, none alive", shot, 0, 0, false, kC11Projectile, true},
        {"projectile, one alive", shot, 0, 1, false, kC11Projectile, false},
        {"projectile, one alive, gauge mode", shot, 0, 1, true, kC11Projectile, true},
        {"projectile, two alive, gauge mode", shot, 0, 2, true, kC11Projectile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        // The level is not written in this test. The cases rely on the one the set-up leaves,
        // which must let the gauge projectile start, and by the table above that happens at level
        // 0 alone.
        setRec16(0, S11::kGauge, c.gauge);
        setRec8(0, S11::kProjectileCount, c.alive);
        setRec8(0, S11::kGaugeModeActive, c.gaugeMode ? 1 : 0);
        // The same timer for each case, with the mode on or off, so that the cases differ only by
        // the values in their table.
        setRec16(0, S11::kGaugeDrainTimer, 200);
        ASSERT_EQ(play(c.input), "");
        // Compares two truth values: a case that must not start still passes when the input was
        // taken by a different move. The message shows which one it was.
        EXPECT_EQ(commandMove() == c.move, c.starts) << "move " << commandMove();
    }
}

// The gauge mode is left as placed and only the permission byte changes. Without it the button
// alone starts no command move, with it the pose.
TEST_F(Slot11Test, ButtonFifteenPosesOnlyInTheGaugeModeOrWithItsPermission) {
    for (const bool permitted : {false, true}) {
        SCOPED_TRACE(permitted);
        place();
        setRec8(0, S11::kSetupPermission, permitted ? 1 : 0);
        ASSERT_EQ(play({kExtra}), "");
        EXPECT_EQ(commandMove(), permitted ? kC11Pose : -1);
    }
}

TEST_F(Slot11Test, TheComputersRisingAttackBecomesItsOtherVersionAtANegativeLevel) {
    // No input is played here. The routine takes the wanted move from the move number field,
    // answers in D0 (not zero is yes) and may replace the number, so the field is both its
    // argument and a result.
    const struct Case {
        u8 move;
        s8 level;
        u16 gauge;
        u8 alive;
        bool yes;
        u8 moveAfter;
    } cases[] = {
        {kC11RisingAttack, -1, 0, 0, true, kC11RisingVariant},
        {kC11RisingAttack, 0, 0, 0, true, kC11RisingAttack},
        {kC11Projectile, 0, 0, 1, false, kC11Projectile},
        {kC11CrouchedProjectile, 0, 0, 0, true, kC11CrouchedProjectile},
        {kC11GaugeDash, 0, 48, 0, true, kC11GaugeDash},
        {kC11GaugeDash, 1, 144, 0, false, kC11GaugeDash},
        {kC11GaugeLeap, 1, 48, 0, true, kC11GaugeLeap},
        {kC11GaugeLeap, 1, 47, 0, false, kC11GaugeLeap},
        {kC11GaugeProjectile, 0, 144, 1, false, kC11GaugeProjectile},
        {kC11GaugeProjectile, 0, 48, 0, true, kC11GaugeProjectile},
        {kC11Pose, 0, 0, 0, false, kC11Pose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " at level " + std::to_string(c.level));
        place();
        setRec8(0, S11::kSpecialMoveNumber, c.move);
        // The signed level goes into a byte field, -1 as 0xFF. The level can refuse by itself: the
        // dash at level 1 gets no even with a gauge of 144.
        setRec8(0, S11::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S11::kGauge, c.gauge);
        setRec8(0, S11::kProjectileCount, c.alive);
        // Cleared so that the pose gets the answer no; the other moves are decided by the level,
        // gauge and shot count of their case.
        setRec8(0, S11::kSetupPermission, 0);
        runOn(0, &c11CpuMoveTest);
        EXPECT_EQ(gCpu.D0 != 0, c.yes);
        // Checked for refused moves too: a no must leave the number as it was. Only the rising
        // attack at level -1 comes back changed.
        EXPECT_EQ(rec8(0, S11::kSpecialMoveNumber), c.moveAfter);
    }
}

// The medium standing kick chains into its second kick on a re-press while its cue is up, for a
// human at a level other than 0xFF.
TEST_F(Slot11Test, TheMediumKickChainsOnARepressWhileItsCueIsUp) {
    const struct Case {
        const char* name;
        u8 level;
        bool cpu;
        bool chains;
    } cases[] = {{"human", 0, false, true}, {"level 0xFF", 0xFF, false, false}, {"computer", 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec8(0, S11::kGaugeLevel, c.level);
        // Puts the record straight into the normal attack's state. Together with button group 2
        // and strength 2 this selects the medium kick without playing a press.
        setRec32(0, S11::kRoutine, 0x000A0002);
        setRec8(0, S11::kStance, 0);
        setRec8(0, S11::kButtonGroup, 2);
        setRec8(0, S11::kStrength, 2);
        setRec8(0, S11::kCpuControlled, c.cpu ? 1 : 0);
        // The first call starts the kick and already leaves it in phase 2 with the cue up. The
        // press must come after this call, because it is the second call that looks for the chain.
        runOn(0, &c11NormalAttack);
        ASSERT_EQ(phase(), 2);
        ASSERT_NE(rec8(0, S11::kFrameCue), 0) << "the chain's window is open";
        // The field is the high byte of the pressed buttons, so the word 0x2000 is shifted down to
        // 0x20.
        setRec8(0, S11::kPressedHigh, kMediumKick >> 8);
        runOn(0, &c11NormalAttack);
        // A chain needs both signs, phase 4 and animation 31 of table 1, so a kick that merely
        // moved on to another phase is not taken for one.
        EXPECT_EQ(phase() == 4 &&
                      rec32(0, S11::kFramePointer) == animationStart(0, S11::kAnimationTable1, 31),
                  c.chains);
    }
}

// The rival entrance: against slot 0 only as the computer (by the level), against slot 5 only
// with exactly one computer side; otherwise the plain one. Each ends standing.
TEST_F(Slot11Test, TheRivalEntranceRunsOnlyForItsRivalsAndSidesAndEndsStanding) {
    // firstPhase and dx describe the record after a single call of the entrance, since that call
    // picks the variant and makes its jump in X. Against slot 0 the level chooses between three
    // variants; against slot 5 it is the number of computer sides that counts.
    const struct Case {
        const char* name;
        u8 rival;
        bool ownCpu, rivalCpu;
        s8 level;
        u8 firstPhase;
        s16 dx;
    } cases[] = {
        {"slot 0, the computer, level 1", 0, true, false, 1, 8, -80},
        {"slot 0, the computer, level 0", 0, true, false, 0, 12, 0},
        {"slot 0, the computer, level -1", 0, true, false, -1, 40, 0},
        {"slot 0, a human", 0, false, true, 1, 4, 0},
        {"slot 5, itself the computer", 5, true, false, 0, 16, -20},
        {"slot 5, the rival the computer", 5, false, true, 0, 16, -20},
        {"slot 5, two humans", 5, false, false, 0, 4, 0},
        {"slot 5, two computers", 5, true, true, 0, 4, 0},
        {"another rival", 3, true, false, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(544, c.rival);
        setRec8(0, S11::kSideIndex, 1);
        setRec8(0, S11::kCpuControlled, c.ownCpu ? 1 : 0);
        setRec8(1, S11::kCpuControlled, c.rivalCpu ? 1 : 0);
        setRec8(0, S11::kGaugeLevel, static_cast<u8>(c.level));
        setRec32(0, S11::kRoutine, 0x000E0000);
        // Read before the first call, as that call may already shift the record.
        const u16 x = rec16(0, S11::kX);
        runOn(0, &c11Pose0E);
        EXPECT_EQ(phase(), c.firstPhase);
        // The difference is taken as signed 16 bit, so a shift to the left is negative: from 736
        // to 656 gives -80.
        EXPECT_EQ(static_cast<s16>(rec16(0, S11::kX) - x), c.dx);
        u32 frames = 0;
        // The entrance is over when the lower three bytes of the routine are 0x000002; the mask
        // drops the top byte. The limit of 900 calls keeps an entrance that doesn't end from
        // hanging the test, and the check after the loop then reports its phase.
        for (; frames < 900 && (rec32(0, S11::kRoutine) & 0x00FFFFFF) != 0x000002; ++frames)
            runOn(0, &c11Pose0E);
        EXPECT_EQ(rec32(0, S11::kRoutine) & 0x00FFFFFF, 0x000002u) << "ends standing, phase " << +phase();
        EXPECT_EQ(rec8(0, S11::kPaletteEffect), 0);
        EXPECT_EQ(rec16(0, S11::kY), rec16(0, S11::kFloorY));
        // The sum of the three counters shows whether the entrance touched a bad address or jumped
        // to one. They add up over calls, so they are cleared before the next case.
        EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls, 0u);
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot11Test, TheSetUpHookClearsTheChargesAndAttachesItsFollower) {
    // Starts from 3 so that the clearing by the hook can be seen.
    setRec8(0, S11::kChargeCount, 3);
    runOn(0, &attachFollowerObjectC);
    EXPECT_EQ(rec8(0, S11::kChargeCount), 0);
    // The record keeps its follower as a 16-bit word, which has to be widened to a board address
    // before the object can be read.
    const BoardAddress follower = addressFromWord(rec16(0, S11::kFollower));
    ASSERT_NE(rec16(0, S11::kFollower), 0);
    EXPECT_NE(read8(follower + ObjectHeader::kActive), 0);
    EXPECT_EQ(read8(follower + ObjectHeader::kObjectType), 11);
    EXPECT_EQ(read8(follower + ObjectHeader::kObjectType + 1), 11) << "the subtype is the slot";
    // The owner is likewise a word: the low 16 bits of the player record's address.
    EXPECT_EQ(read16(follower + ObjectHeader::kOwner), static_cast<u16>(record(0) & 0xFFFF))
        << "owned by the player";
}

// --- moves ---

TEST_F(Slot11Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    // Move numbers are even, twice the index in the move table, so the loop goes in steps of 2 up
    // to twice the count.
    for (u8 move = 0; move < 2 * kC11MoveCount; move = static_cast<u8>(move + 2)) {
        for (const u8 s : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s));
            place(640);
            // Permission and a gauge of 144 are given to each move alike, so those that ask for
            // them can run as well.
            setRec8(0, S11::kSetupPermission, 1);
            setRec16(0, S11::kGauge, 144);
            startMove(move, s, 0x00100002);
            ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
            EXPECT_EQ(rec16(0, S11::kY), rec16(0, S11::kFloorY));
            EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls,
                      0u);
            clearAddressSpaceFaults();
        }
    }
}

// Move 0x0A's bounce leaps by the records (strength + the bounce byte) / 2: strength 4 leaps a
// second time with record 3, the others once.
TEST_F(Slot11Test, TheGaugeLeapLeapsTwiceAtStrength4AndOnceOtherwise) {
    const struct Case {
        u8 strength;
        // Strength 4 is the one that repeats: record 3 for its second leap means a bounce byte of
        // 2, as (4 + 2) / 2 = 3.
        std::vector<double> leapSpeeds;
    } cases[] = {{0, {7.0}}, {2, {12.0}}, {4, {5.0, 12.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(+c.strength);
        place(400);
        setRec16(0, S11::kGauge, 144);
        startMove(kC11GaugeLeap, c.strength, 0x00100002);
        std::vector<double> leaps;
        u8 before = phase();
        ASSERT_TRUE(untilNeutral(600, [&] {
            // Counts the step from phase 0x0C to 0x0E and not the frames spent in 0x0E, so a leap
            // is recorded once, with its speed at take-off. The speed is 16.16 fixed point:
            // 0x00070000 divided by 65536 is 7.0, which a double holds exactly.
            if (before == 0x0C && phase() == 0x0E)
                leaps.push_back(static_cast<s32>(rec32(0, S11::kVelX)) / 65536.0);
            before = phase();
        }));
        // Must hold before the loop, which indexes the expected speeds by the number of leaps
        // seen.
        ASSERT_EQ(leaps.size(), c.leapSpeeds.size());
        for (u32 i = 0; i < leaps.size(); ++i)
            EXPECT_EQ(leaps[i], c.leapSpeeds[i]) << "leap " << i;
    }
}

// The charge powers the next rising attack at a level not negative; the other version at a
// negative level leaves it for later.
TEST_F(Slot11Test, TheChargeIsUsedByTheNextRisingAttackOnlyNeverByItsOtherVersion) {
    place();
    setRec16(0, S11::kGauge, 144);
    startMove(kC11Charge, 0, 0x00100002);
    ASSERT_TRUE(untilNeutral(600));
    EXPECT_EQ(rec8(0, S11::kChargeCount), 1);
    // The charge costs 48, which leaves 96.
    EXPECT_EQ(rec16(0, S11::kGauge), 144 - 48);

    // The variant is started by its number, so it runs here without a negative level. One
    // dispatcher call is enough to choose the animation and would also have spent the charge.
    startMove(kC11RisingVariant, 2);
    runOn(0, &c11MoveDispatcher);
    EXPECT_EQ(rec8(0, S11::kChargeCount), 1) << "kept";
    EXPECT_EQ(rec32(0, S11::kFramePointer), animationStart(0, S11::kAnimationTable1, 48));
    ASSERT_TRUE(untilNeutral(600));

    // The first pass spends the charge and gets animation 45, the second finds none and gets 15.
    // The count is 0 after both, so the animation is what tells a powered attack from a plain one.
    for (const u32 animation : {44u + 1u, 14u + 1u}) {
        SCOPED_TRACE(animation);
        startMove(kC11RisingAttack, 2);
        runOn(0, &c11MoveDispatcher);
        EXPECT_EQ(rec8(0, S11::kChargeCount), 0);
        EXPECT_EQ(rec32(0, S11::kFramePointer), animationStart(0, S11::kAnimationTable1, animation));
        ASSERT_TRUE(untilNeutral(600));
    }
}

// The shots: one, and in the gauge mode a second while the mode's length has not fallen below its
// companion's, which it waits for.
TEST_F(Slot11Test, TheShotThrowsOneAndASecondInTheGaugeModeWhileItsTimeLasts) {
    const struct Case {
        const char* name;
        u8 move;
        bool gaugeMode;
        u16 modeLength;
        u32 shots;
    } cases[] = {
        {"standing", kC11Projectile, false, 0, 1},
        {"crouched", kC11CrouchedProjectile, false, 0, 1},
        {"gauge mode, time left", kC11Projectile, true, 40, 2},
        {"gauge mode, time short", kC11Projectile, true, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec8(0, S11::kGaugeModeActive, c.gaugeMode ? 1 : 0);
        // The companion length is 20 in each case: 40 has not fallen below it and allows the
        // second shot, 10 has and does not.
        setRec16(0, S11::kModeLength, c.modeLength);
        setRec16(0, S11::kCompanionLength, 20);
        startMove(c.move, 4);
        // The highest number of shots alive at one time, not the number thrown. A count of 2
        // therefore also shows that the second appears while the first still flies.
        u32 most = 0;
        ASSERT_TRUE(untilNeutral(600, [&] { most = std::max(most, activeProjectiles()); }));
        EXPECT_EQ(most, c.shots);
        // The top byte of the routine tells how the move ended: 0x04 after the crouched shot, 0
        // after the standing one.
        EXPECT_EQ(rec32(0, S11::kRoutine) & 0xFF000000u, c.move == kC11CrouchedProjectile ? 0x04000000u : 0u);
    }
}

TEST_F(Slot11Test, AMovePastItsTableIsRefusedAndCounted) {
    // The variant has the last number in the table, so 2 more is the first entry past it.
    startMove(kC11RisingVariant + 2, 0);
    const u32 before = addressSpaceFaults().calls;
    {
        // The refused jump is wanted here. The guard object turns the assertion off for this block
        // only, so that the call is counted instead of stopping the test.
        BadJumpAssertionsOff off;
        runOn(0, &c11MoveDispatcher);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(phase(), 0);
    clearAddressSpaceFaults();
}

TEST_F(Slot11Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(11, 11, longest), "");
    EXPECT_LE(longest, 600u);
    const std::vector<u8> first = boardMemory();
    // The second fight must begin from the same prepared memory, or the comparison would show the
    // leftovers of the first.
    SetUp();
    ASSERT_EQ(computersFight(11, 11, longest), "");
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both memory images.
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot11Test, TheComputerAsksForItsScriptedMovesAgainstTheNeutralSlot) {
    pair(11, kC11Opponent, 736, 544);
    setRec8(0, S11::kCpuControlled, 1);
    // A fixed random state makes the computer choose the same moves in each run, so the set
    // collected below is repeatable.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves;
    InputTimeline idle;
    // 14400 frames are four minutes at 60 a second, with 600 as the limit for a single move. The
    // callback renews gauge, permission and the rival's vitality, so that no move drops out for
    // want of them.
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   if (rec16(0, S11::kGauge) < 144)
                                       setRec16(0, S11::kGauge, 144);
                                   setRec8(0, S11::kSetupPermission, 1);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S11::kVitality, 144);
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                               }),
              "");
    // The charge and the rising variant are not in the list, so this test says nothing about
    // whether the computer asks for them.
    for (const u8 m : {kC11RisingAttack, kC11Projectile, kC11CrouchedProjectile, kC11LeapingAttack,
                       kC11GaugeDash, kC11GaugeLeap, kC11GaugeProjectile, kC11Pose, kC11GaugeModeActivation})
        EXPECT_EQ(moves.count(m), 1u) << +m;
}

} // namespace slot11_test

/*
 * Drives the moves of slot 24 on records held in emulated board memory and checks the bytes,
 * pointers and fault counts they leave. Control goes in by two routes: stick and button words fed
 * through the fixture until a command move starts, or fields set by hand followed by single steps
 * of one routine through runOn. Both routes share the player records, the gCpu registers and the
 * work RAM globals, so place() sets the pair, level and gauge again before a new case and changed
 * globals are put back afterwards. The longer tests run whole battle frames under a frame limit
 * and then require the address space fault count to be zero.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot24_character.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/random_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace slot24_test {
namespace {

using namespace board;
using namespace fight;
using S24 = Slot24Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
// Buttons take bits of the high byte and directions the low nibble, so one word carries both: kFwd
// | kLightA is 0x0102. The two stronger buttons of a group are the next bits up, 0x0200 and 0x0400
// after kLightA, 0x2000 and 0x4000 after kHeavyA.
constexpr u16 kLightA = 0x0100, kHeavyA = 0x1000, kButton15 = 0x8000;
constexpr u8 kHeldMode = 6; // the mode of a record a throw holds

// Fixture with slot 24 in record 0 and character 0 in record 1. Its helpers read record 0, and the
// tests put the opponent at a smaller x, which is the side facing 0 looks to.
class Slot24Test : public chars2::CommandRunTest {
protected:
    // The data sets are registered before they are loaded, and the pair is placed last because it
    // builds on both. One test calls this a second time in mid-run, so it has to work on memory
    // that is already in use.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        // Counts left over from loading would fail the later checks that expect exactly zero
        // faults.
        clearAddressSpaceFaults();
        place();
    }
    // The random state is put back before the base class tears down, since several tests overwrite
    // or advance it.
    void TearDown() override {
        write16(wramAddress(WorkRamGlobals::kRandomState), savedRandom);
        CommandRunTest::TearDown();
    }
    // The level is signed but stored in a byte, so -1 is written as 0xFF. The defaults, level 0
    // with gauge 144, are the one combination that lets the full gauge move start.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(24, 0, 736, 544);
        setRec8(0, S24::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S24::kGauge, gauge);
    }
    // Plays `words` and two frames without input up to the frame a command move starts.
    static int playUntilMove(std::vector<u16> words) {
        // The words are a by-value copy, so the padding does not reach a caller's table row. The
        // call below needs its class qualifier: without it this function would call itself without
        // end.
        words.insert(words.end(), {0, 0});
        return CommandRunTest::playUntilMove(words);
    }
    // Builds 64 words of one held direction and appends the release. charged(kBack, {kFwd |
    // kLightA}) is 65 words long, with the button in the last.
    static std::vector<u16> charged(u16 held, std::vector<u16> then) {
        std::vector<u16> words(64, held);
        words.insert(words.end(), then.begin(), then.end());
        return words;
    }
    // The start address of animation n in record 0's table, to be compared with the record's frame
    // pointer straight after a move or phase has set it.
    static BoardAddress set0(u32 n) { return animationStart(0, S24::kAnimationTable0, n); }
    static BoardAddress set1(u32 n) { return animationStart(0, S24::kAnimationTable1, n); }

    // Initialised when the fixture is constructed, before SetUp runs, so it holds the state from
    // before the test touched it.
    u16 savedRandom = read16(wramAddress(WorkRamGlobals::kRandomState));
};

// --- command input ---

TEST_F(Slot24Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    // The levels column names the gauge levels at which the words must start the move; at the
    // remaining ones of -1, 0 and 1 they must not. Move 4, for example, is accepted at level 0
    // alone.
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        bool attacking;
        std::vector<s8> levels;
    } rows[] = {
        {"move 2", charged(kBack, {kFwd, kBack, kFwd | kLightA}), kS24GaugeMove02, 0x00100002, true, {-1, 0}},
        {"move 4", charged(kBack, {kFwd, kBack, kFwd | kHeavyA}), kS24GaugeMove04, 0x00100002, true, {0}},
        {"move 8", charged(kBack, {kFwd | kLightA}), kS24Move08, 0x000E0002, true, {-1, 0, 1}},
        {"move 0x0A", charged(kDown, {kUp | kHeavyA}), kS24Move0A, 0x000E0002, true, {-1, 0, 1}},
        {"move 0x10",
         {kFwd, kDownFwd, kDown, kDownBack, kBack, kUp | kLightA},
         kS24Move10,
         0x000E0002,
         true,
         {-1, 0, 1}},
        {"button 15", {kButton15}, kS24Button15, 0x000E0002, false, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S24::kSetupPermission, 1);
            // Cleared so that a 1 afterwards can only come from the start of the move. For button
            // 15 it must still be 0.
            setRec8(0, S24::kCounterHittable, 0);
            setRec8(0, S24::kFacing, 1); // turned from the saved facing 0
            const int move = playUntilMove(r.words);
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                // At a level that bars the move only this one number is ruled out; the same words
                // may still start a different move or none.
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The mask drops the top byte and the high nibble of the lowest byte, so a routine of
            // 0x00100012 would still compare equal to 0x00100002.
            EXPECT_EQ(rec32(0, S24::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S24::kFacing), 0);
            EXPECT_EQ(rec8(0, S24::kCounterHittable), r.attacking ? 1 : 0);
        }
    }
}

// Five light presses, each soon after the last, start the series; the normal attacks they start
// are cancelled into it while their window is open.
TEST_F(Slot24Test, RapidLightPressesStartTheSeries) {
    // A result of 0 means that no command move started. Every press is followed by an idle word,
    // so each one counts as a new press.
    EXPECT_NE(frameAMoveStarts({kLightA, 0, kLightA, 0, kLightA, 0, kLightA, 0, kLightA, 0}, 20), 0u);
    EXPECT_EQ(rec8(0, S24::kSpecialMoveNumber), kS24RapidSeries);
    place();
    // Again five presses in total, but 17 idle words follow the first. The count restarts with the
    // second press and reaches only four.
    EXPECT_EQ(frameAMoveStarts({kLightA, 0, 0, 0, 0, 0,       0, 0,       0, 0,       0, 0,       0,
                                0,       0, 0, 0, 0, kLightA, 0, kLightA, 0, kLightA, 0, kLightA, 0},
                               20),
              0u)
        << "a gap longer than the window starts the count again";
}

// Move 0x12 wants the gauge exactly full at level 0, for the human and the computer alike.
TEST_F(Slot24Test, TheFullGaugeMoveNeedsExactly144AtLevel0) {
    // Seven quarters of the stick, the button with the last (before the jump they start leaves the
    // ground).
    const std::vector<u16> twoCircles = {kFwd, kDownFwd, kDown, kDownBack, kBack,
                                         kUp,  kFwd,     kDown, kBack,     static_cast<u16>(kUp | kLightA)};
    // One row that passes and two that each break one condition: a gauge of 143 is a single unit
    // short, and level 1 is wrong even with 144.
    for (const auto& [level, gauge, starts] :
         {std::tuple<s8, u16, bool>{0, 144, true}, {0, 143, false}, {1, 144, false}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level, gauge);
        setRec8(0, S24::kSpecialMoveNumber, kS24FullGaugeMove);
        // The check reads the wanted move from the record's move number and leaves its answer in
        // gCpu.flagResult, nonzero for yes.
        runOn(0, &slot24CpuMoveCheck);
        EXPECT_EQ(gCpu.flagResult != 0, starts) << "the computer";
        place(level, gauge);
        place(level, gauge);
        const int move = playUntilMove(twoCircles);
        EXPECT_EQ(move == kS24FullGaugeMove, starts) << move;
        if (starts) {
            // The last word holds the light button that gives other moves strength 0, so the 4
            // shows that this move sets its own strength.
            EXPECT_EQ(rec8(0, S24::kStrength), 4);
            EXPECT_EQ(rec8(0, S24::kPaidStrength), 4);
        }
    }
}

// --- reversals ---

TEST_F(Slot24Test, TheReversalKeepsItsStrengthAwayFromLevel0AndClearsItAtLevel0) {
    // Two entry points start the same reversal. From strength 2, slot24StartMove6 at level 0
    // clears strength and group to 0 and gives a freeze of 22 and 26 safe frames; at levels 1 and
    // -1 it keeps 2 and gives 23 and 27. slot24StartMove6Alt keeps the strength even at level 0.
    const struct {
        s8 level;
        Routine row;
        u8 strength, group, freeze, safe;
    } rows[] = {
        {1, &slot24StartMove6, 2, 2, 23, 27},
        {-1, &slot24StartMove6, 2, 2, 23, 27},
        {0, &slot24StartMove6, 0, 0, 22, 26},
        {0, &slot24StartMove6Alt, 2, 2, 23, 27},
    };
    for (const auto& r : rows) {
        // The unary plus promotes the s8 to int, so the trace prints a number instead of a raw
        // character.
        SCOPED_TRACE(+r.level);
        place(r.level);
        // The values seeded from here on differ from the expected results, apart from a strength
        // that is kept. A group of 1 must become 2 or 0, and the player's hit stop of 9 must
        // become 0, so a start that skips one of these writes is noticed.
        setRec8(0, S24::kStrength, 2);
        setRec8(0, S24::kButtonGroup, 1);
        setRec8(0, S24::kHitStopTimer, 9);
        setRec8(0, S24::kCrouchPosture, 1);
        setRec8(0, S24::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S24::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S24::kSpecialMoveNumber), kS24Reversal);
        EXPECT_EQ(rec8(0, S24::kStrength), r.strength);
        EXPECT_EQ(rec8(0, S24::kButtonGroup), r.group);
        // The freeze goes to record 1, the opponent, while the player's own hit stop is cleared
        // and its invulnerable timer set.
        EXPECT_EQ(rec8(1, S24::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S24::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(0, S24::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S24::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S24::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S24::kFacing), 0);
        EXPECT_EQ(rec32(0, S24::kFramePointer), set1(11));
    }
}

// --- the computer ---

TEST_F(Slot24Test, TheComputersMoveChecksFollowTheSlotsConditions) {
    // The computer's conditions are tested apart from the stick's because they differ: move 2 is
    // accepted here at level 1 with gauge 48, though its command does not start it at that level.
    // The pair 48 and 47 marks the lowest gauge that passes.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        bool yes;
    } rows[] = {
        {kS24PairGaugeMove, -1, 0, true}, {kS24GaugeMove02, 1, 48, true},   {kS24GaugeMove02, 0, 47, false},
        {kS24GaugeMove04, 0, 48, true},   {kS24GaugeMove04, 1, 144, false}, {kS24Reversal, 0, 0, true},
        {kS24Button15, 0, 0, true},       {kS24Move10, -1, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level, r.gauge);
        setRec8(0, S24::kSpecialMoveNumber, r.move);
        runOn(0, &slot24CpuMoveCheck);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
    }
}

// --- poses and the air attack ---

// The random state that makes nextRandom's low nibble `nibble`.
u16 seedFor(u32 nibble) {
    const BoardAddress state = wramAddress(WorkRamGlobals::kRandomState);
    // Tries each 16-bit state, advances it once and looks at the low nibble of D0. The counter is
    // 32 bits wide because a u16 would wrap before reaching 0x10000 and loop forever when nothing
    // matches. The search leaves the random state advanced, so the caller has to write the
    // returned seed back.
    for (u32 seed = 0; seed < 0x10000; ++seed) {
        write16(state, static_cast<u16>(seed));
        nextRandom();
        if ((gCpu.D0 & 0x0F) == nibble)
            return static_cast<u16>(seed);
    }
    // A plain ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded and a dummy seed returned.
    ADD_FAILURE() << "no seed for " << nibble;
    return 0;
}

TEST_F(Slot24Test, TheWinPoseTakesTheChosenPoseOrDrawsIndex1FourTimesInSixteen) {
    // Starts the win pose from action 4 and tells which of animations 35 to 39 it chose, by
    // matching the frame pointer; -1 stands for none of them. A pose of 0 asks the routine to draw
    // one at random.
    const auto poseAnimation = [this](u8 pose) {
        setRec8(0, S24::kAction, 4);
        setRec8(0, S24::kPose, pose);
        runOn(0, &slot24WinPose);
        EXPECT_EQ(rec8(0, S24::kAction), 6);
        EXPECT_EQ(rec8(0, S24::kPoseTimer), 60);
        for (u32 n = 35; n <= 39; ++n)
            if (rec32(0, S24::kFramePointer) == set0(n))
                return static_cast<int>(n);
        return -1;
    };
    place();
    // Poses go in steps of two: 2 gives 35, 4 gives 36, up to 10 for 39. Pose 12 lies past the
    // five animations and comes round to 35 again.
    for (const auto& [pose, animation] :
         {std::pair<u8, int>{2, 35}, {4, 36}, {6, 37}, {8, 38}, {10, 39}, {12, 35}}) {
        SCOPED_TRACE(+pose);
        EXPECT_EQ(poseAnimation(pose), animation);
    }
    std::map<int, int> drawn;
    // Covers each low nibble once, so the counts are the exact odds and not a sample.
    for (u32 nibble = 0; nibble < 16; ++nibble) {
        // The argument is evaluated before write16 runs, so the chosen seed replaces whatever
        // state the search left behind.
        write16(wramAddress(WorkRamGlobals::kRandomState), seedFor(nibble));
        ++drawn[poseAnimation(0)];
    }
    // Sixteen nibbles cannot be shared evenly by five animations: 4 + 3 + 3 + 3 + 3 = 16, with the
    // extra one going to 35. A failed match would show up as a key of -1.
    EXPECT_EQ(drawn, (std::map<int, int>{{35, 4}, {36, 3}, {37, 3}, {38, 3}, {39, 3}}));
}

TEST_F(Slot24Test, TheWinPoseSetsTheDoneBitSixtyFramesAfterItStarts) {
    place();
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
    setRec32(0, S24::kRoutine, 0x00000802);
    setRec8(0, S24::kAction, 4);
    setRec8(0, S24::kPose, 4);
    // This call sets up the pose and is not counted; the 60 frames are the calls made after it.
    runOn(0, &slot24WinPose);
    u32 frames = 0;
    // Only bit 0, the bit of record 0, is waited for. The cap of 100 turns a bit that never comes
    // into a failed count instead of a hang.
    while ((global8(WorkRamGlobals::kPlayersDoneMask) & 1) == 0 && frames < 100) {
        runOn(0, &slot24WinPose);
        ++frames;
    }
    EXPECT_EQ(frames, 60u);
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
}

TEST_F(Slot24Test, TheAirAttackStartPicksItsAttackByJumpGroupAndStrength) {
    // The attack is a base plus the button's place among the six: 18 for jump 0 and 24 for jump 1.
    // Button 0x1000 is place 3, so jump 0 gives 21; 0x4000 is place 5, so jump 1 gives 29. Button
    // 0x2000 in jump 1 gives 28, except at level -1 with down held, where it gives 32. The last
    // two rows drop one of those conditions each.
    const struct {
        u8 jump;
        u16 button;
        s8 level;
        u8 direction;
        u32 attack;
    } rows[] = {
        {0, 0x0100, 0, 0, 18}, {0, 0x0400, 0, 0, 20},  {0, 0x1000, 0, 0, 21},  {1, 0x0100, 0, 0, 24},
        {1, 0x4000, 0, 0, 29}, {1, 0x2000, -1, 4, 32}, {1, 0x2000, -1, 0, 28}, {1, 0x2000, 0, 4, 28},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "jump " << +r.jump << " button " << r.button << " level "
                                          << +r.level << " direction " << +r.direction);
        place(r.level, 0);
        setRec32(0, S24::kRoutine, 0x02060002);
        setRec8(0, S24::kAirborne, 1);
        setRec8(0, S24::kJumpKind, r.jump);
        setRec16(0, S24::kPressedButtons, r.button);
        setRec16(0, S24::kDirectionInput, r.direction);
        // Places the player 80 above its floor, so that the height agrees with the airborne flag
        // set by hand.
        setRec16(0, S24::kY, static_cast<u16>(rec16(0, S24::kFloorY) + 80));
        runOn(0, &slot24AirAttackStart);
        EXPECT_EQ(rec8(0, S24::kSubState), 6);
        EXPECT_EQ(rec8(0, S24::kCounterHittable), 1);
        EXPECT_EQ(rec32(0, S24::kFramePointer), animationStart(0, S24::kFrameBlockTable, r.attack));
    }
}

// --- movement and bad data ---

TEST_F(Slot24Test, ItsWalkAndJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    // Signed 16.16 values, one pair per table: 0xFFFDA000 is -2.375 and 0x0001A000 is 1.625. The
    // other two pairs are -2.5 with 1.75 and -2.4375 with 1.6875.
    const u32 walk[3][2] = {{0xFFFDA000, 0x0001A000}, {0xFFFD8000, 0x0001C000}, {0xFFFD9000, 0x0001B000}};
    // Turns a decimal into the 16.16 word the table holds. The step through s32 matters, because
    // converting a negative double straight to an unsigned type is undefined: -0.265625 becomes
    // -17408, stored as 0xFFFFBC00.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    const u32 sets[4][4] = {{0, f(5.625), 0, f(-0.265625)},
                            {0, f(5.625), 0, f(-0.265625)},
                            {f(-3.25), f(5.625), f(0.01953125), f(-0.265625)},
                            {f(3.375), f(5.625), f(-0.01953125), f(-0.265625)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // Each walk table is 256 bytes with 8 per slot, so slot 24 starts 192 bytes in; the second
        // value of the pair lies 4 bytes further on.
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 24), walk[t][0]);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 24 + 4), walk[t][1]);
        // A jump table is 2048 bytes with 64 per slot, split into four sets of four longs. For t =
        // 1, set 2, i = 3 the offset is 2048 + 1536 + 32 + 12 = 3628. The expected sets are the
        // same for all three tables.
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * 24 + 16 * set + 4 * i),
                          sets[set][i])
                    << set << " " << i;
    }
}

// Move 0x14 is the step after 0x12, the last one in the table. A bad index has two outcomes,
// chosen by the assertion switch: a counted fault that leaves the routine untouched, or a stop
// with a message.
TEST_F(Slot24Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    startMove(0x14, 0);
    const u32 state = rec32(0, S24::kRoutine), before = addressSpaceFaults().calls;
    {
        // The guard lives only for this block, so counting replaces the assertion for this one
        // call.
        BadJumpAssertionsOff off;
        runOn(0, &slot24MoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S24::kRoutine), state);
    clearAddressSpaceFaults();
    {
        // A death test runs its statement in a child process, so the abort does not reach this
        // process or change its memory.
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot24MoveDispatch), "slot 24");
    }
}

// --- the moves on the battle frame ---

TEST_F(Slot24Test, EachMoveAtEachStrengthShowsItsEffectAndEndsFree) {
    using Shots = std::set<std::pair<u8, u8>>;
    // The projectile set and the hit flag must match exactly, while the effect need only be among
    // those seen and the freeze is a lower bound. The distances matter for the result: both throws
    // are started 40 apart, within reach, and most other moves at 160.
    const struct Row {
        const char* name;
        u8 move;
        u32 state;
        s16 distance;
        Shots projectiles;
        u8 effect; // an effect type the move shows, 0 none asked
        bool hit;
        u8 freeze; // the least hit stop the opponent is given
    } rows[] = {
        {"pair move", kS24PairGaugeMove, 0x00100002, 160, {{34, 0}}, 43, false, 0},
        {"gauge dash", kS24GaugeMove02, 0x00100002, 160, {{5, 0}}, 7, true, 1},
        {"gauge leap", kS24GaugeMove04, 0x00100002, 160, {}, 7, false, 0},
        {"dash attack", kS24Move08, 0x000E0002, 160, {}, 0, false, 0},
        {"flying attack", kS24Move0A, 0x000E0002, 160, {}, 0, false, 0},
        {"rapid series", kS24RapidSeries, 0x000E0002, 64, {}, 0, false, 0},
        {"button 15", kS24Button15, 0x000E0002, 160, {}, 60, false, 0},
        {"leaping throw", kS24Move10, 0x000E0002, 40, {}, 0, true, 0},
        {"gauge throw", kS24FullGaugeMove, 0x00100002, 40, {}, 7, true, 0},
    };
    for (const Row& r : rows) {
        for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::string(r.name) + " at strength " + std::to_string(strength));
            place();
            // The opponent goes to the smaller x, in front of a player facing 0. The narrowing
            // cast is needed because the subtraction is done in int.
            setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - r.distance));
            setRec8(0, S24::kSetupPermission, 1);
            chars2::ShownEffects shown;
            shown.start();
            startMove(r.move, strength, r.state);
            // The callback looks at the effects while the move runs, since a projectile or effect
            // may be gone by the time the player is neutral. A move that does not end in 600
            // frames stops the whole test here.
            ASSERT_TRUE(untilNeutral(600, [&] { shown.observe(); })) << shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
            EXPECT_EQ(shown.projectiles, r.projectiles) << shown.describe();
            if (r.effect != 0) {
                EXPECT_TRUE(shown.effects.count(r.effect) != 0) << shown.describe();
            }
            EXPECT_EQ(shown.opponentHit, r.hit) << shown.describe();
            EXPECT_GE(shown.opponentFreeze, r.freeze) << shown.describe();
        }
    }
}

// Strength 2 serves as the control: it runs the same dash from the same distance and must not
// enter sub-state 0x12.
TEST_F(Slot24Test, TheSecondGaugeDashAtStrength4EndsInItsSlide) {
    for (const u8 strength : {u8{2}, u8{4}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 300));
        startMove(kS24GaugeMove02, strength, 0x00100002);
        bool slid = false;
        ASSERT_TRUE(untilNeutral(600, [&] {
            // The sub-state is a passing one, so seeing it once is latched. The move number is
            // checked with it, because another routine may use 0x12 for something else.
            slid = slid ||
                   (rec8(0, S24::kSpecialMoveNumber) == kS24GaugeMove02 && rec8(0, S24::kSubState) == 0x12);
        }));
        EXPECT_EQ(slid, strength == 4);
    }
}

TEST_F(Slot24Test, TheDashAttackRecoilsOnABodyPushAtMinus4EasingByAnEighth) {
    place();
    setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 300));
    startMove(kS24Move08, 4);
    // Steps the dispatcher alone until the dash reaches sub-state 6. The limit of 20 ends the loop
    // if it does not, and the assertion after it then reports the state.
    for (u32 i = 0; i < 20 && rec8(0, S24::kSubState) != 6; ++i)
        runOn(0, &slot24MoveDispatch);
    ASSERT_EQ(rec8(0, S24::kSubState), 6);
    // Set by hand, because only the move routine runs here and not the battle frame.
    setRec8(0, S24::kPushContact, 1);
    runOn(0, &slot24MoveDispatch);
    EXPECT_EQ(rec8(0, S24::kSubState), 8);
    // 0xFFFC0000 is -4.0 and 0x00002000 is 0.125, both 16.16; the acceleration has the opposite
    // sign and so slows the recoil.
    EXPECT_EQ(rec32(0, S24::kVelX), 0xFFFC0000u);
    EXPECT_EQ(rec32(0, S24::kAccelX), 0x00002000u);
    const u32 x = rec32(0, S24::kPosX);
    runOn(0, &slot24MoveDispatch);
    // The velocity is now -4 + 0.125 = -3.875, but the position below moved by a full 4.0. The
    // step applies the old velocity first and the acceleration after it; the other order would
    // move it by 3.875.
    EXPECT_EQ(rec32(0, S24::kVelX), 0xFFFC2000u);
    EXPECT_EQ(rec32(0, S24::kPosX), x + 0x00040000u) << "facing 0: back is towards larger x";
}

TEST_F(Slot24Test, TheDashAttackStopsAtTheEdgeItFaces) {
    place();
    setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 300));
    startMove(kS24Move08, 4);
    for (u32 i = 0; i < 20 && rec8(0, S24::kSubState) != 6; ++i)
        runOn(0, &slot24MoveDispatch);
    ASSERT_EQ(rec8(0, S24::kSubState), 6);
    // A step without edge contact keeps sub-state 6, so the change that follows is due to the
    // contact bit and not to the passing of a frame.
    runOn(0, &slot24MoveDispatch);
    EXPECT_EQ(rec8(0, S24::kSubState), 6) << "the 40 frames of strength 4 run on";
    setRec8(0, S24::kEdgeContact, 1); // bit 0: facing 0's edge
    runOn(0, &slot24MoveDispatch);
    EXPECT_EQ(rec8(0, S24::kSubState), 0x0A);
}

// The series: five light presses, each within 4 frames of the last, earn another, at most three.
TEST_F(Slot24Test, FivePressesInTimeEarnAnotherSeriesAtMostThreeAndTheComputerNone) {
    // Runs the series by the dispatcher alone, with a light press on frames 0, gap, 2 * gap and so
    // on, and returns the series count at its end. The first series counts as 1, so a result of 3
    // means two were earned.
    const auto seriesRun = [this](bool cpu, u32 gap) {
        place();
        setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 300));
        setRec8(0, S24::kCpuControlled, cpu ? 1 : 0);
        startMove(kS24RapidSeries, 0);
        u32 most = 0, frame = 0;
        while (rec8(0, S24::kSpecialMoveNumber) == kS24RapidSeries && rec8(0, S24::kMode) == 0 &&
               rec8(0, S24::kAction) == 0x0E && frame < 600) {
            // Written on every step, since nothing else refreshes the press byte here: a press
            // left at 1 would count again on the next frame. 0x01 in this high byte is the 0x0100
            // button.
            setRec8(0, S24::kPressedHigh, frame % gap == 0 ? 0x01 : 0);
            runOn(0, &slot24MoveDispatch);
            most = std::max<u32>(most, rec8(0, S24::kSeriesCount));
            ++frame;
            // Sub-state 6 is the closing phase, the same one the series enters when the time runs
            // out, so the count is final.
            if (rec8(0, S24::kSubState) == 6)
                break;
        }
        setRec8(0, S24::kCpuControlled, 0);
        EXPECT_LT(frame, 600u);
        return rec8(0, S24::kSeriesCount);
    };
    EXPECT_EQ(seriesRun(false, 2), 3) << "presses every other frame: three series";
    EXPECT_EQ(seriesRun(false, 5), 1) << "a gap of five frames closes the window";
    EXPECT_EQ(seriesRun(true, 2), 1) << "the computer counts no presses";
}

TEST_F(Slot24Test, TheSeriesEndsAtOnceWhenTheFightStops) {
    place();
    startMove(kS24RapidSeries, 2);
    for (u32 i = 0; i < 10 && rec8(0, S24::kSubState) != 4; ++i)
        runOn(0, &slot24MoveDispatch);
    ASSERT_EQ(rec8(0, S24::kSubState), 4);
    // Raised for a single step in the running phase, sub-state 4. It is a shared global and is
    // cleared again before the checks, so that later steps do not see a stopped fight.
    setGlobal8(WorkRamGlobals::kTimeOver, 0xFF);
    runOn(0, &slot24MoveDispatch);
    setGlobal8(WorkRamGlobals::kTimeOver, 0);
    EXPECT_EQ(rec8(0, S24::kSubState), 6);
    EXPECT_EQ(rec32(0, S24::kFramePointer), set1(23));
}

// Both halves begin with two uses. The move takes one off on its first step, leaving 1; the intro
// also moves on to sub-state 2 but leaves the count at 2.
TEST_F(Slot24Test, Button15SpendsAUseButTheRoundIntroDoesNot) {
    place();
    setRec8(0, S24::kSetupPermission, 2);
    startMove(kS24Button15, 0);
    runOn(0, &slot24MoveDispatch);
    EXPECT_EQ(rec8(0, S24::kSetupPermission), 1);
    place();
    setRec8(0, S24::kSetupPermission, 2);
    setRec32(0, S24::kRoutine, 0x00000002);
    runOn(0, &slot24RoundIntro);
    EXPECT_EQ(rec8(0, S24::kSubState), 2);
    EXPECT_EQ(rec8(0, S24::kSetupPermission), 2);
}

// The flight phases move the opponent of +0x38, whatever record A4 holds when they run.
TEST_F(Slot24Test, TheThrowFlightsMoveTheOpponentNotTheRecordLeftInA4) {
    // Each throw has its own flight phase, 8 for move 0x10 and 0x10 for the full gauge move, and
    // the sub-state is set by hand to enter it directly.
    for (const auto& [move, phase] : {std::pair<u8, u8>{kS24Move10, 8}, {kS24FullGaugeMove, 0x10}}) {
        SCOPED_TRACE(+move);
        place();
        startMove(move, 2);
        setRec8(0, S24::kSubState, phase);
        setRec32(0, S24::kVelY, 0x00080000);
        setRec16(0, S24::kY, 100);
        setRec16(1, S24::kY, 100);
        setRec32(1, S24::kVelY, 0x00020000);
        setRec32(1, S24::kVelX, 0x00040000);
        // Record 2 is the decoy: it gets a velocity of its own, so a step that followed A4 would
        // shift its position and be noticed.
        const u32 otherX = rec32(2, S24::kPosX), otherY = rec32(2, S24::kPosY);
        setRec32(2, S24::kVelY, 0x00050000);
        const u32 opponentY = rec32(1, S24::kPosY);
        // The registers are loaded here and the dispatcher is called without runOn, so A4 still
        // points at the decoy when the phase begins.
        gCpu.A4 = record(2);
        const BoardAddress player = record(0);
        gCpu.A6 = player;
        slot24MoveDispatch();
        // The opponent rises by 2.0, its own vertical velocity and not the player's 8.0.
        EXPECT_EQ(rec32(1, S24::kPosY), opponentY + 0x00020000u);
        EXPECT_EQ(rec32(2, S24::kPosX), otherX);
        EXPECT_EQ(rec32(2, S24::kPosY), otherY);
    }
}

TEST_F(Slot24Test, ARefusedThrowPlaysAnimation4AndEndsThroughTheSharedStep) {
    for (const u8 move : {kS24Move10, kS24FullGaugeMove}) {
        SCOPED_TRACE(+move);
        place();
        // At 300 apart the throw cannot take hold, whereas at 40 both throws hit.
        setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 300));
        startMove(move, 0, 0x00100002);
        bool refused = false;
        ASSERT_TRUE(untilNeutral(600, [&] { refused = refused || rec32(0, S24::kFramePointer) == set1(4); }));
        EXPECT_TRUE(refused);
        EXPECT_EQ(rec8(1, S24::kMode), 0) << "the opponent was never held";
    }
}

// The returned text is empty when the fight ran without complaint, and longest comes back through
// the reference.
TEST_F(Slot24Test, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(24, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

// Each special command at each button of its group: the strength of the button, and the move
// ends free on the battle frame.
TEST_F(Slot24Test, EachSpecialCommandAtEachStrengthStartsFromInputAndEndsFree) {
    // The words are built per button through a plain function pointer, which works because the
    // lambdas capture nothing.
    const struct Row {
        const char* name;
        std::vector<u16> (*words)(u16 button);
        u8 move;
        bool heavy;
    } rows[] = {
        {"move 8", [](u16 b) { return charged(kBack, {static_cast<u16>(kFwd | b)}); }, kS24Move08, false},
        {"move 0x0A", [](u16 b) { return charged(kDown, {static_cast<u16>(kUp | b)}); }, kS24Move0A, true},
        {"move 0x10",
         [](u16 b) {
             return std::vector<u16>{kFwd, kDownFwd, kDown, kDownBack, kBack, static_cast<u16>(kUp | b)};
         },
         kS24Move10, false},
    };
    for (const Row& r : rows) {
        for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::string(r.name) + " at strength " + std::to_string(strength));
            place();
            setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 48));
            // The shift selects the button within its group: strength 4 gives 0x0100 << 2 = 0x0400
            // for a light move and 0x1000 << 2 = 0x4000 for a heavy one.
            const u16 button = static_cast<u16>((r.heavy ? 0x1000 : 0x0100) << (strength / 2));
            ASSERT_EQ(playUntilMove(r.words(button)), r.move);
            EXPECT_EQ(rec8(0, S24::kStrength), strength);
            EXPECT_TRUE(untilNeutral(600));
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// The computer's press window is read by its button group byte: one past the table is bad data.
TEST_F(Slot24Test, TheComputersPressWindowIsReadByItsButtonGroupWithTheIndexChecked) {
    // Group 15 is the last valid index of the press window table, with a window of 30; group 3
    // gives 6.
    for (const auto& [group, window] : {std::pair<u8, u8>{3, 6}, {15, 30}}) {
        place();
        setRec8(0, S24::kCpuControlled, 1);
        startMove(kS24RapidSeries, 0);
        setRec8(0, S24::kButtonGroup, group);
        // Two steps are needed: the first sets the series up and the second reads the window.
        runOn(0, &slot24MoveDispatch);
        runOn(0, &slot24MoveDispatch);
        EXPECT_EQ(rec8(0, S24::kPressWindow), window) << +group;
    }
    place();
    setRec8(0, S24::kCpuControlled, 1);
    startMove(kS24RapidSeries, 0);
    setRec8(0, S24::kButtonGroup, 16);
    runOn(0, &slot24MoveDispatch);
    // Taken after the set-up step, so the rise of one belongs to the step that reads the table.
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot24MoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    // A bad index falls back to entry 0 of the table, whose window is 0.
    EXPECT_EQ(rec8(0, S24::kPressWindow), 0) << "entry 0";
    clearAddressSpaceFaults();
    // Puts the series back to the phase that reads the window, which the counted run has already
    // passed.
    setRec8(0, S24::kSubState, 2);
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot24MoveDispatch), "slot 24 computer press window");
    }
    setRec8(0, S24::kCpuControlled, 0);
}

// The leap's follow-up only on an opponent alive and in the air when its landing animation ends;
// otherwise it waits 30 frames without a step and returns to neutral.
TEST_F(Slot24Test, TheGaugeLeapFollowsUpOnlyAnOpponentAliveInTheAir) {
    // The airborne byte must be exactly 0xFF; the last row shows that 1 does not count as in the
    // air. A negative vitality stands for a beaten opponent and bars the follow-up too.
    const struct {
        u8 airborne;
        s16 vitality;
        bool followUp;
    } rows[] = {{0xFF, 100, true}, {0, 100, false}, {0xFF, -1, false}, {1, 100, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << +r.airborne << " " << r.vitality);
        place();
        startMove(kS24GaugeMove04, 2, 0x00100002);
        // Enters the landing phase directly and marks its animation as ended, so the very next
        // step makes the decision.
        setRec8(0, S24::kSubState, 0x0A);
        setRec8(0, S24::kAnimationEnded, 0xFF);
        setRec8(1, S24::kAirborne, r.airborne);
        setRec16(1, S24::kVitality, static_cast<u16>(r.vitality));
        runOn(0, &slot24MoveDispatch);
        if (r.followUp) {
            EXPECT_EQ(rec8(0, S24::kSubState), 0x0C);
            // In 16.16 the follow-up starts at 12.0 forward, slowed by 0.75 a step, and 6.0 upward
            // with an acceleration of 0.0625.
            EXPECT_EQ(rec32(0, S24::kVelX), 0x000C0000u);
            EXPECT_EQ(rec32(0, S24::kAccelX), 0xFFFF4000u);
            EXPECT_EQ(rec32(0, S24::kVelY), 0x00060000u);
            EXPECT_EQ(rec32(0, S24::kAccelY), 0x00001000u);
            EXPECT_EQ(rec32(0, S24::kFramePointer), set1(51));
            continue;
        }
        EXPECT_EQ(rec8(0, S24::kSubState), 0x16);
        const u32 frame = rec32(0, S24::kFramePointer);
        u32 frames = 0;
        // Ends at 0x00000002, the neutral routine, or after 60 steps if the wait does not finish.
        while (rec32(0, S24::kRoutine) != 0x00000002u && frames < 60) {
            runOn(0, &slot24MoveDispatch);
            ++frames;
            // The thirtieth step is left out because the return to neutral may set a new
            // animation.
            if (frames < 30) {
                EXPECT_EQ(rec32(0, S24::kFramePointer), frame) << "no step while it waits";
            }
        }
        EXPECT_EQ(frames, 30u);
    }
}

TEST_F(Slot24Test, AForcedStrengthKeepsTheLeapsVelocities) {
    // Both runs take the step from sub-state 4 to 6 at strength 4. Without the flag the step loads
    // a forward velocity of 5.0 and 17 invulnerable frames; with it the seeded 1.0 stays and no
    // invulnerable frames are given.
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        place();
        startMove(kS24GaugeMove04, 4, 0x00100002);
        setRec8(0, S24::kSubState, 4);
        setRec8(0, S24::kFrameCue, 0);
        setRec8(0, S24::kForceStrong, forced ? 1 : 0);
        setRec32(0, S24::kVelX, 0x00010000);
        runOn(0, &slot24MoveDispatch);
        EXPECT_EQ(rec8(0, S24::kSubState), 6);
        EXPECT_EQ(rec32(0, S24::kVelX), forced ? 0x00010000u : 0x00050000u);
        EXPECT_EQ(rec8(0, S24::kInvulnerableTimer), forced ? 0 : 17);
    }
}

// The gauge dash's projectile is not the player's own counted one.
TEST_F(Slot24Test, TheGaugeDashsProjectileIsNotCountedAsThePlayers) {
    place();
    setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 300));
    startMove(kS24GaugeMove02, 4, 0x00100002);
    // firstProjectile returns 0 while there is none, and the dash needs some steps before it
    // fires, hence the loop with its limit.
    for (u32 i = 0; i < 100 && firstProjectile() == 0; ++i)
        runOn(0, &slot24MoveDispatch);
    const BoardAddress shot = firstProjectile();
    ASSERT_NE(shot, 0u);
    EXPECT_EQ(read8(shot + ProjectileField::kObjectType), 5);
    EXPECT_EQ(read8(shot + ProjectileField::kStrengthCode), 4);
    EXPECT_EQ(read8(shot + ProjectileField::kCollisionClass), 10);
    // The shot exists, yet both the player's count and link stay 0, so it does not use up the
    // player's own projectile.
    EXPECT_EQ(rec8(0, S24::kProjectileCount), 0);
    EXPECT_EQ(rec16(0, S24::kProjectileLink), 0);
}

// --- the whole fight ---

TEST_F(Slot24Test, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    pair(24, 0, 700, 480);
    setRec8(0, S24::kCpuControlled, 1);
    // A fixed seed makes the computer's choices the same on each run, so a failure can be
    // repeated.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
    std::set<int> ran;
    InputTimeline idle;
    EXPECT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   // The gauge mode's cap holds the gauge: end the mode after it has
                                   // started, so that the gauge moves find a full gauge.
                                   if (commandMove() != 0x00) {
                                       // Left alone while move 0 itself is running, so that the
                                       // move can start the mode and finish first.
                                       setRec8(0, S24::kGaugeModeActive, 0);
                                       setRec16(0, S24::kGaugeDrainTimer, 0);
                                   }
                                   setRec16(0, S24::kGauge, 144);
                                   setRec8(0, S24::kSetupPermission, 1);
                                   // Vitality is compared as signed because it can drop below
                                   // zero; unsigned, -1 would read as 65535 and not be refilled.
                                   // Refilling below 60 keeps the long fight going.
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S24::kVitality)) < 60)
                                           setRec16(n, S24::kVitality, 144);
                                   // A negative number means that no command move is running, so
                                   // it stays out of the set.
                                   if (commandMove() >= 0)
                                       ran.insert(commandMove());
                               }),
              "");
    // The run must reach all nine listed moves; otherwise the check that each move ends would say
    // nothing about one that was not played.
    for (const u8 move : {kS24PairGaugeMove, kS24GaugeMove02, kS24GaugeMove04, kS24Move08, kS24Move0A,
                          kS24RapidSeries, kS24Button15, kS24Move10, kS24FullGaugeMove})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot24Test, RandomInputsKeepEveryInvariant) {
    // The standard fixes the output of this generator for a given seed, so the same timeline is
    // built everywhere.
    std::mt19937 random(24);
    const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100, 0x0200,
                         0x0400, 0x0700, 0x1000, 0x2000, 0x4000, 0x7000, 0x1100, 0x0302, 0x8000};
    InputTimeline timeline;
    // Cuts the run into stretches of 1 to 6 frames with a separate random word for each side. Both
    // ends of a stretch are inclusive: one of length 4 from frame 1 covers 1 to 4 and the next
    // begins at 5. The last may run past 100000, which does no harm.
    for (u32 frame = 1; frame <= 100000;) {
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    setRec8(0, S24::kSetupPermission, 3);
    EXPECT_EQ(runWithMoveLimit(timeline, 100000, 600,
                               [] {
                                   for (u32 n = 0; n < 2; ++n) {
                                       if (static_cast<s16>(rec16(n, S24::kVitality)) < 40)
                                           setRec16(n, S24::kVitality, 144);
                                       // 48 is the lowest gauge the computer's checks accept for
                                       // move 2, so both sides can keep paying for gauge moves.
                                       if (rec16(n, S24::kGauge) < 48)
                                           setRec16(n, S24::kGauge, 144);
                                   }
                               }),
              "");
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot24Test, TwoComputerRunsAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(24, 0, longest), "");
    // Copied by value, as the second fight overwrites the board memory.
    const std::vector<u8> first = boardMemory();
    // Rebuilds the board from the start; whatever influences the fight, the random state included,
    // must come out as it was, or the two memories differ.
    SetUp();
    ASSERT_EQ(computersFight(24, 0, longest), "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole memory.
    EXPECT_TRUE(boardMemory() == first);
}

// Every command from input at each strength of its buttons on the battle frame: the move starts
// with its state and strength, shows its effect (the throws their impact on the held opponent)
// and gives the player back within 600 frames.
TEST_F(Slot24Test, EveryCommandFromInputShowsItsEffectAndEndsFree) {
    using Presses = std::vector<std::pair<u16, u8>>; // a button and the strength it gives
    // The rows take these lists to run each button of a group with its strength. The full gauge
    // throw has its own list, because all three of its buttons give strength 4.
    const Presses light = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                  heavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};
    const auto rush = [](u16 b) { return charged(kBack, {kFwd, kBack, static_cast<u16>(kFwd | b)}); };
    const auto circle = [](u16 b) {
        return std::vector<u16>{kFwd, kDownFwd, kDown, kDownBack, kBack, static_cast<u16>(kUp | b)};
    };
    const auto twoCircles = [](u16 b) {
        return std::vector<u16>{kFwd, kDownFwd, kDown, kDownBack, kBack,
                                kUp,  kFwd,     kDown, kBack,     static_cast<u16>(kUp | b)};
    };
    const auto once = [](u16 b) { return std::vector<u16>{b}; };
    // Here the words come through std::function, which takes both the named lambdas above and
    // those written in a row.
    const struct Row {
        const char* name;
        s8 level;
        std::function<std::vector<u16>(u16)> words;
        Presses presses;
        u8 move;
        u32 state;
        s16 distance;
        std::set<std::pair<u8, u8>> projectiles;
        u8 effect; // an effect type the move shows, 0 none asked
        bool hit;
    } rows[] = {
        {"gauge dash", 0, rush, light, kS24GaugeMove02, 0x00100002, 160, {{5, 0}}, 7, true},
        {"gauge leap", 0, rush, heavy, kS24GaugeMove04, 0x00100002, 160, {}, 7, false},
        {"pair gauge move",
         1,
         once,
         {{kLightA | kHeavyA, 0}},
         kS24PairGaugeMove,
         0x00100002,
         160,
         {{34, 0}},
         43,
         false},
        {"dash attack",
         0,
         [](u16 b) { return charged(kBack, {static_cast<u16>(kFwd | b)}); },
         light,
         kS24Move08,
         0x000E0002,
         160,
         {},
         0,
         false},
        {"flying attack",
         0,
         [](u16 b) { return charged(kDown, {static_cast<u16>(kUp | b)}); },
         heavy,
         kS24Move0A,
         0x000E0002,
         160,
         {},
         0,
         false},
        {"button 15", 0, once, {{kButton15, 0}}, kS24Button15, 0x000E0002, 160, {}, 60, false},
        {"leaping throw", 0, circle, light, kS24Move10, 0x000E0002, 40, {}, 0, true},
        {"gauge throw",
         0,
         twoCircles,
         {{0x0100, 4}, {0x0200, 4}, {0x0400, 4}},
         kS24FullGaugeMove,
         0x00100002,
         40,
         {},
         7,
         true},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - r.distance));
            setRec8(0, S24::kSetupPermission, 1);
            std::vector<u16> words = r.words(button);
            words.insert(words.end(), {0, 0});
            // The hold ends before the command run does, so it is latched from the callback during
            // the frames.
            bool held = false;
            const CommandRun run =
                runCommand(words, {}, [&] { held = held || rec8(1, S24::kMode) == kHeldMode; });
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            if (r.move != kS24PairGaugeMove) { // its strength is the gauge mode's
                EXPECT_EQ(run.strength, strength);
            }
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(run.shown.projectiles, r.projectiles) << run.shown.describe();
            if (r.effect != 0) {
                EXPECT_TRUE(run.shown.effects.count(r.effect) != 0) << run.shown.describe();
            }
            EXPECT_EQ(run.shown.opponentHit, r.hit) << run.shown.describe();
            EXPECT_EQ(held, r.move == kS24Move10 || r.move == kS24FullGaugeMove) << "only a throw holds";
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// The series from five quick light presses, pressed on every other frame while it runs: it earns
// another series up to three, and ends free.
TEST_F(Slot24Test, TheRapidSeriesFromInputRepeatsOnPressesAndEndsFree) {
    // The 64 apart of the series' row in the effect table.
    place();
    setRec16(1, S24::kX, static_cast<u16>(rec16(0, S24::kX) - 64));
    std::vector<u16> presses;
    // Each press is followed by an idle word, giving ten words with five separate presses.
    for (u32 i = 0; i < 5; ++i)
        presses.insert(presses.end(), {kLightA, 0});
    // 120 further words with a press on the even ones, a gap of two frames that stays inside the
    // series' window of four.
    std::vector<u16> during;
    for (u32 i = 0; i < 120; ++i)
        during.push_back(i % 2 ? 0 : kLightA);
    u8 most = 0;
    // The callback has two jobs, split by the move number: while it is negative a normal attack
    // may be running and its window is held at 20, and once the series runs the highest count is
    // kept. The count is tracked because it may be gone after the move ends.
    const CommandRun run = runCommand(presses, during, [&] {
        // The normal attacks the presses start keep their cancel window open.
        if (commandMove() < 0)
            setRec8(0, S24::kCancelKeepB, 20);
        else if (commandMove() == kS24RapidSeries)
            most = std::max(most, rec8(0, S24::kSeriesCount));
    });
    ASSERT_EQ(run.move, kS24RapidSeries);
    EXPECT_EQ(most, 3) << "another series, at most three";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace
} // namespace slot24_test

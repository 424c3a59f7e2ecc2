/*
 * Checks the slot 21 character by writing fields of its fight record, running code on it and
 * reading fields back. Some tests play raw input words through whole battle frames, so that
 * command recognition picks the move; others call a single slot 21 routine with runOn, one call a
 * frame, and watch the record's phase, speeds and animation pointer. All of it works on one
 * emulated memory, so the fixture reloads that memory before a test and place() lays out both
 * records again for a table row. Bad data shows up as a count of address space faults, which
 * several tests compare with zero or with the count before.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot21_character.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"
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

namespace slot21_test {
namespace {

using namespace board;
using namespace fight;
using S21 = Slot21Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownFwd = 6;
// A button's strength follows its bit within the group: 0x0100, 0x0200 and 0x0400 give 0, 2 and 4,
// and so do 0x1000, 0x2000 and 0x4000. The All masks are the three bits of a group together, as
// 0x0100 + 0x0200 + 0x0400 = 0x0700.
constexpr u16 kLightA = 0x0100, kLightAll = 0x0700, kHeavyA = 0x1000, kHeavyAll = 0x7000, kButton15 = 0x8000;

// Record 0 is the slot 21 character under test and record 1 its opponent. The helpers are static
// because the state lives in the emulated memory rather than in the fixture, which also lets
// lambdas without a capture call them.
class Slot21Test : public chars2::CommandRunTest {
protected:
    // The order matters: the data sections are registered before they are loaded, and the records
    // are placed last, on the loaded data. A failed ASSERT returns from here at once, and
    // GoogleTest then skips the test body.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        // Faults counted before this point are dropped, so a test that expects zero calls judges
        // what happens from the placing onwards.
        clearAddressSpaceFaults();
        place();
    }
    // Defaults to level 0 with the gauge at 144, the amount the full-gauge super asks for. Rows
    // call it first and set their own fields afterwards, since it writes the level and gauge
    // again. A level of -1 is stored as the byte 0xFF.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(21, 0, 736, 544);
        setRec8(0, S21::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S21::kGauge, gauge);
    }
    // `held` long enough for the charge commands, then `then`.
    static std::vector<u16> charged(u16 held, std::vector<u16> then) {
        // The two zero words at the end let go of everything, so the last press is not held on.
        // With one word in `then` the list is 64 + 1 + 2 = 67 frames long.
        std::vector<u16> words(64, held);
        words.insert(words.end(), then.begin(), then.end());
        words.insert(words.end(), {0, 0});
        return words;
    }
    // The start address of animation n in the first or second table. Tests compare it with the
    // frame pointer right after an animation should have begun.
    static BoardAddress set0(u32 n) { return animationStart(0, S21::kAnimationTable0, n); }
    static BoardAddress set1(u32 n) { return animationStart(0, S21::kAnimationTable1, n); }
    // Frames of the move alone until record 0's phase is `phase`; the frames it took, or 0.
    static u32 untilPhase(u8 phase, u32 limit = 600) {
        // The routine runs before the phase is looked at, so a record already in the wanted phase
        // still spends one frame. Counting from 1 leaves 0 free to mean that the limit ran out. A
        // phase entered and left within one call is not seen.
        for (u32 i = 1; i <= limit; ++i) {
            runOn(0, &slot21MoveDispatch);
            if (rec8(0, S21::kSubState) == phase)
                return i;
        }
        return 0;
    }
};

// --- command input ---

TEST_F(Slot21Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    // `levels` lists the gauge levels at which these words must start the move. `state` is the
    // routine long with the bytes that may have moved on masked out.
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
    } rows[] = {
        {"move 0", charged(kBack, {kFwd | kLightA}), kS21Move00, 0x000E0002, {-1, 0, 1}},
        {"move 2", charged(kBack, {kFwd | kHeavyA}), kS21Move02, 0x000E0002, {-1, 0, 1}},
        {"move 4", charged(kBack, {kDownFwd | kLightA}), kS21Move04, 0x000E0002, {0, 1}},
        {"move 6", charged(kBack, {kDownFwd | kHeavyA}), kS21Move06, 0x000E0002, {0, 1}},
        {"move 0x12, level 0",
         charged(kBack, {kFwd, kBack, kFwd | kLightA}),
         kS21GaugeMove12,
         0x00100002,
         {-1, 0}},
        {"move 0x16, level -1",
         charged(kBack, {kFwd, kBack, kFwd | kHeavyA}),
         kS21GaugeMove16,
         0x00100002,
         {-1}},
        {"button 15", {kButton15, 0}, kS21Button15, 0x000E0002, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            // Button 15 draws on this stock, so one is granted; with none the row for it could not
            // start.
            setRec8(0, S21::kSetupPermission, 1);
            setRec8(0, S21::kFacing, 1); // turned from the saved facing 0
            const int move = playUntilMove(r.words);
            // At a level not listed the words may start something else or nothing; just this move
            // is ruled out. The heavy command of the 0x16 row, for instance, gives the full-gauge
            // super at level 0, because place() fills the gauge.
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The top byte of the routine long is the phase and the one below it the action. The
            // mask drops the phase and the high half of the lowest byte, which may have changed by
            // the time the move is noticed: 0x020E0012 would still compare equal to 0x000E0002.
            EXPECT_EQ(rec32(0, S21::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S21::kFacing), 0);
        }
    }
}

// Move 8 starts only while +0x256 is armed, and not at a negative level.
TEST_F(Slot21Test, Move8NeedsTheArmedByteAndALevelNotNegative) {
    for (const auto& [level, armed, starts] :
         {std::tuple<s8, u8, bool>{0, 1, true}, {1, 1, true}, {0, 0, false}, {-1, 1, false}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(armed));
        place(level);
        int move = -1;
        for (const u16 w : charged(kDown, {kUp | kLightA})) {
            // The battle frame clears this byte, so it is written again before each input word.
            // That is why the words are played one at a time here instead of in one playUntilMove
            // call.
            setRec8(0, S21::kThrowInputDelay, armed);
            ASSERT_EQ(play({w}), "");
            // Stops at the first move to start, so that later frames cannot replace it; if none
            // starts, `move` stays -1 and matches no move.
            if ((move = commandMove()) >= 0)
                break;
        }
        EXPECT_EQ(move == kS21Move08, starts) << move;
    }
}

// At level -1 the one command gives two moves by the buttons pressed with it.
TEST_F(Slot21Test, AtLevelMinus1Command12GivesMove16WithAHeavyButtonAndMove12Without) {
    // The last pair presses a light and a heavy button together, 0x0100 + 0x4000 = 0x4100: one
    // heavy button among those pressed is enough to choose the heavy move.
    for (const auto& [button, move] : {std::pair<u16, u8>{kHeavyA, kS21GaugeMove16},
                                       {kLightA, kS21GaugeMove12},
                                       {static_cast<u16>(kLightA | 0x4000), kS21GaugeMove16}}) {
        SCOPED_TRACE(button);
        place(-1);
        EXPECT_EQ(playUntilMove(charged(kBack, {kFwd, kBack, static_cast<u16>(kFwd | button)})), move);
    }
}

// The rows stand on both sides of the limit: 144 of gauge starts the super and 143 does not, and
// at level 1 even a full gauge does not.
TEST_F(Slot21Test, TheFullGaugeSuperNeedsLevel0AndAFullGaugeAndSetsStrength4Itself) {
    for (const auto& [level, gauge, starts] :
         {std::tuple<s8, u16, bool>{0, 144, true}, {0, 143, false}, {1, 144, false}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level, gauge);
        const int move = playUntilMove(charged(kBack, {kFwd, kBack, kFwd | kHeavyA}));
        EXPECT_EQ(move == kS21FullGaugeSuper, starts) << move;
        if (starts) {
            // The command ends with 0x1000, which gives strength 0 in the dashes. Reading 4 in
            // both bytes therefore shows that the super writes its own strength and does not take
            // the button's.
            EXPECT_EQ(rec8(0, S21::kStrength), 4);
            EXPECT_EQ(rec8(0, S21::kPaidStrength), 4);
        }
    }
}

// The triple's strength is the hold's class: under 121 frames 0, then 2.
TEST_F(Slot21Test, AHeldButtonTripleStartsMove0AWithTheStrengthOfItsHold) {
    for (const auto& [buttons, frames, strength] :
         {std::tuple<u16, u32, u8>{kLightAll, 40, 0}, {kLightAll, 130, 2}, {kHeavyAll, 130, 2}}) {
        SCOPED_TRACE(std::to_string(buttons) + " " + std::to_string(frames));
        place();
        std::vector<u16> words(frames, buttons);
        words.insert(words.end(), {0, 0});
        ASSERT_EQ(playUntilMove(words), kS21ButtonTriple);
        EXPECT_EQ(rec8(0, S21::kStrength), strength);
    }
}

// 72 is half of the full 144, and 71 must fail, so the comparison includes the limit itself. Both
// buttons go down in one word, 0x0100 + 0x1000 = 0x1100.
TEST_F(Slot21Test, ThePairGaugeMoveNeedsSeventyTwoOfGauge) {
    for (const auto& [gauge, starts] : {std::pair<u16, bool>{72, true}, {71, false}}) {
        SCOPED_TRACE(gauge);
        place(1, gauge);
        EXPECT_EQ(playUntilMove({static_cast<u16>(kLightA | kHeavyA), 0}) == kS21PairGaugeMove, starts);
    }
}

// --- reversals ---

TEST_F(Slot21Test, TheLevel0ReversalEntersMove8AtItsReversalPhaseAndOthersStartMove0E) {
    // The same starter branches on the level: at 0 it enters move 8 at phase 0x0A with strength 4,
    // and at 1 or -1 it starts the reversal. The last row calls the reversal's own starter at
    // level 0 and must get the reversal there too.
    const struct {
        s8 level;
        Routine row;
        u32 state;
        u8 move;
        u8 strength;
        u32 animation;
    } rows[] = {
        {0, &slot21StartMove08Or0E, 0x0A0E0002, kS21Move08, 4, 3},
        {1, &slot21StartMove08Or0E, 0x000E0002, kS21Reversal, 9, 4},
        {-1, &slot21StartMove08Or0E, 0x000E0002, kS21Reversal, 9, 4},
        {0, &slot21StartMove0E, 0x000E0002, kS21Reversal, 9, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        // These fields are filled with values the starter has to replace, so that a missing write
        // shows. The strength is the exception: the reversal leaves the 9 as it was, while move 8
        // overwrites it with 4.
        setRec8(0, S21::kStrength, 9);
        setRec8(0, S21::kHitStopTimer, 9);
        setRec8(0, S21::kCrouchPosture, 1);
        setRec8(0, S21::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S21::kRoutine), r.state);
        // The phase byte is the top byte of the routine long, so 0x0A0E0002 reads as phase 0x0A.
        EXPECT_EQ(rec8(0, S21::kSubState), r.state >> 24);
        EXPECT_EQ(rec8(0, S21::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S21::kStrength), r.strength);
        EXPECT_EQ(rec8(0, S21::kInvulnerableTimer), 25);
        // The two hit stop timers must differ after the start: the opponent gets 21, while the 9
        // put into the starter's own timer is cleared to 0.
        EXPECT_EQ(rec8(1, S21::kHitStopTimer), 21);
        EXPECT_EQ(rec8(0, S21::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S21::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S21::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S21::kFacing), 0);
        EXPECT_EQ(rec32(0, S21::kFramePointer), set1(r.animation));
    }
}

// --- the computer ---

TEST_F(Slot21Test, TheComputersMoveChecksFollowTheSlotsConditions) {
    // The rows come in pairs around each condition. Button 15 looks at the stock and not at the
    // gauge, so 144 of gauge with no stock is refused and one of stock with no gauge is accepted.
    // Gauge move 0x12 needs 48, so 47 fails, and the super needs both level 0 and 144.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 stock;
        bool yes;
    } rows[] = {
        {kS21Move00, -1, 0, 0, true},           {kS21ButtonTriple, 1, 0, 0, true},
        {kS21Button15, 0, 144, 0, false},       {kS21Button15, 0, 0, 1, true},
        {kS21Reversal, 0, 0, 0, true},          {kS21PairGaugeMove, 0, 0, 0, true},
        {kS21GaugeMove12, 1, 48, 0, true},      {kS21GaugeMove12, 0, 47, 0, false},
        {kS21FullGaugeSuper, 0, 144, 0, true},  {kS21FullGaugeSuper, 0, 143, 0, false},
        {kS21FullGaugeSuper, 1, 144, 0, false}, {kS21GaugeMove16, -1, 48, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level, r.gauge);
        setRec8(0, S21::kSetupPermission, r.stock);
        // The check takes the move it is asked about from this field of the record and answers
        // through gCpu.flagResult, where a value other than zero means yes.
        setRec8(0, S21::kSpecialMoveNumber, r.move);
        runOn(0, &slot21CpuMoveCheck);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
    }
}

// --- set-up, movement and bad data ---

TEST_F(Slot21Test, TheSetUpAttachesType21OnlyForAHumanHoldingItsButtonsOutsideFightState6) {
    // The held word has to match exactly: 0x1400 attaches the object, while 0x1401, the same
    // buttons with a direction added, does not. Fight state 4 is allowed, which shows that 6 is
    // singled out and not each nonzero state.
    const struct {
        u8 cpu;
        u16 held;
        u16 fightState;
        bool attaches;
    } rows[] = {
        {0, 0x1400, 0, true},  {1, 0x1400, 0, false}, {0, 0x1401, 0, false},
        {0, 0x1400, 6, false}, {0, 0x1400, 4, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.cpu) + " " + std::to_string(r.held) + " " +
                     std::to_string(r.fightState));
        place();
        setupAttachedPool();
        setRec8(0, S21::kCpuControlled, r.cpu);
        setRec16(0, S21::kRawInput, r.held);
        // Cleared first, so that a nonzero link afterwards can only come from the hook.
        setRec16(0, S21::kAttachedLink, 0);
        setGlobal16(WorkRamGlobals::kFightState, r.fightState);
        runOn(0, &slot21SetupHook);
        const u16 attached = rec16(0, S21::kAttachedLink);
        ASSERT_EQ(attached != 0, r.attaches);
        if (!r.attaches)
            continue;
        // The link is a 16-bit word and has to be widened to an address before the object's fields
        // can be read. The object names its owner in the same short form, hence wordFromAddress
        // for the last comparison.
        const BoardAddress object = addressFromWord(attached);
        EXPECT_EQ(read8(object + AttachedField::kActive), 1);
        EXPECT_EQ(read8(object + AttachedField::kObjectType), 21);
        EXPECT_EQ(read8(object + AttachedField::kObjectSubtype), 0);
        EXPECT_EQ(read16(object + AttachedField::kOwner), wordFromAddress(record(0)));
    }
    // The last row leaves 4 in this global, so it is set back by hand.
    setGlobal16(WorkRamGlobals::kFightState, 0);
}

// A table for one level holds 32 slots: 256 bytes of walk speeds at 8 a slot, and 2048 bytes of
// jumps at 64 a slot. Slot 21 thus starts 168 bytes into a walk table and 1344 into a jump table,
// with four jump sets of four longs each. The walk speeds differ by level, while the jumps must be
// the same in all three tables.
TEST_F(Slot21Test, ItsWalkAndJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    const u32 walk[3][2] = {{0xFFFD0000, 0x00028000}, {0xFFFCE000, 0x0002A000}, {0xFFFCF000, 0x00029000}};
    // Turns a number into 16.16 fixed point: 7.25 becomes 0x00074000 and -0.375 becomes
    // 0xFFFFA000. The step through s32 is needed because converting a negative double straight to
    // an unsigned type is undefined. The numbers used here are exact in 1/65536 steps, so the cast
    // loses nothing.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    const u32 sets[4][4] = {{0, f(7.25), 0, f(-0.375)},
                            {0, f(7.25), 0, f(-0.375)},
                            {f(-3.5), f(7), f(0.01953125), f(-0.375)},
                            {f(4), f(7.5), f(-0.01953125), f(-0.375)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 21), walk[t][0]);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 21 + 4), walk[t][1]);
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * 21 + 16 * set + 4 * i),
                          sets[set][i])
                    << set << " " << i;
    }
}

// A move number beyond the dispatch table must have two outcomes: with assertions off it adds one
// fault and leaves the routine long alone, and with them on it ends the process with a message
// that names the slot.
TEST_F(Slot21Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    startMove(0x18, 0);
    const u32 state = rec32(0, S21::kRoutine), before = addressSpaceFaults().calls;
    {
        // Lives just for this block, so that the bad call is counted instead of ending the test.
        BadJumpAssertionsOff off;
        runOn(0, &slot21MoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S21::kRoutine), state);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        // EXPECT_DEATH runs the call in a child process, so neither the abort nor a change to the
        // memory reaches this one. The text is a pattern searched for in what the child prints to
        // stderr.
        EXPECT_DEATH(runOn(0, &slot21MoveDispatch), "slot 21");
    }
}

// --- the moves ---

TEST_F(Slot21Test, EachMoveAtEachStrengthShowsItsEffectAndEndsFree) {
    // Projectiles are compared as a whole set, so an unexpected one fails the row. Effects are a
    // lower bound: each listed type must appear, and others may appear with it.
    const struct Row {
        const char* name;
        u8 move;
        u32 state;
        s16 distance;
        std::set<std::pair<u8, u8>> projectiles;
        std::set<u8> effects; // effect types the move shows among others
        bool hit;
    } rows[] = {
        {"light dash", kS21Move00, 0x000E0002, 300, {}, {36}, false},
        {"heavy dash", kS21Move02, 0x000E0002, 300, {}, {36}, false},
        {"crouching dash", kS21Move04, 0x000E0002, 300, {}, {36}, false},
        {"heavy crouching dash", kS21Move06, 0x000E0002, 300, {}, {36}, false},
        {"leaping attack", kS21Move08, 0x000E0002, 300, {}, {}, false},
        {"button triple", kS21ButtonTriple, 0x000E0002, 300, {}, {36}, false},
        {"button 15", kS21Button15, 0x000E0002, 300, {}, {}, false},
        {"reversal", kS21Reversal, 0x000E0002, 300, {}, {5}, false},
        {"pair gauge move", kS21PairGaugeMove, 0x00100002, 300, {{34, 0}}, {43}, false},
        {"gauge rush", kS21GaugeMove12, 0x00100002, 300, {}, {7, 36}, false},
        {"full-gauge super", kS21FullGaugeSuper, 0x00100002, 300, {{29, 0}}, {7, 36}, false},
        {"heavy gauge rush", kS21GaugeMove16, 0x00100002, 300, {}, {7, 36}, false},
    };
    for (const Row& r : rows) {
        for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::string(r.name) + " at strength " + std::to_string(strength));
            place();
            // A record facing 0 looks towards smaller x, so subtracting the distance puts the
            // opponent in front of it.
            setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - r.distance));
            setRec8(0, S21::kSetupPermission, 1);
            chars2::ShownEffects shown;
            // Watching starts before the move does, so what its first frames show is included; the
            // callback then observes while the move runs, for at most 600 frames.
            shown.start();
            startMove(r.move, strength, r.state);
            ASSERT_TRUE(untilNeutral(600, [&] { shown.observe(); })) << shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
            EXPECT_EQ(shown.projectiles, r.projectiles) << shown.describe();
            for (const u8 e : r.effects)
                EXPECT_TRUE(shown.effects.count(e) != 0) << +e << ": " << shown.describe();
            EXPECT_EQ(shown.opponentHit, r.hit) << shown.describe();
        }
    }
}

// The dash spends 8 pixels a frame of its budget: 64, 128 or 192 by strength.
TEST_F(Slot21Test, TheGroundDashStopsAtItsBudgetTheOpponentOrTheEdge) {
    // The budgets are 8, 16 and 24 steps of 8 pixels. With the opponent 130 away the strongest
    // dash stops after nine steps, 72 pixels, leaving 58 between them; after eight steps 66 were
    // left and it still went on. Edge contact stops it before the first step.
    const struct {
        u8 strength;
        s16 distance;
        u8 edge;
        s32 travelled;
    } rows[] = {
        {0, 400, 0, 64}, {2, 400, 0, 128}, {4, 400, 0, 192}, {4, 130, 0, 72}, {4, 400, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "strength " << +r.strength << " distance " << r.distance << " edge " << +r.edge);
        place();
        setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - r.distance));
        const s16 x = static_cast<s16>(rec16(0, S21::kX));
        startMove(kS21Move00, r.strength);
        // The first frame of the move runs before the edge byte is written, so the contact is met
        // by the dash and not by the start of the move.
        runOn(0, &slot21MoveDispatch);
        setRec8(0, S21::kEdgeContact, r.edge);
        ASSERT_NE(untilPhase(4, 100), 0u);
        EXPECT_EQ(x - static_cast<s16>(rec16(0, S21::kX)), r.travelled);
        // -0.625 in 16.16 fixed point, the braking set as the dash goes into phase 4. The
        // entrance's run brakes with the same value.
        EXPECT_EQ(rec32(0, S21::kAccelX), 0xFFFF6000u);
    }
}

TEST_F(Slot21Test, TheCrouchingDashesEndInState04AndTheStandingOnesInNeutral) {
    for (const auto& [move, hold] :
         {std::pair<u8, u8>{kS21Move00, 0}, {kS21Move02, 0}, {kS21Move04, 1}, {kS21Move06, 1}}) {
        SCOPED_TRACE(+move);
        place();
        setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - 400));
        startMove(move, 0);
        runOn(0, &slot21MoveDispatch);
        EXPECT_EQ(rec8(0, S21::kCrouchPosture), hold);
        ASSERT_NE(untilPhase(6), 0u);
        // Runs on until the action byte is no longer 0x0E, which is when the move has handed the
        // record back; the cap of 60 frames keeps a stuck move from hanging the test.
        for (u32 i = 0; i < 60 && rec8(0, S21::kAction) == 0x0E; ++i)
            runOn(0, &slot21MoveDispatch);
        // A crouching dash leaves phase 4 of action 0, so the crouch goes on; a standing one
        // leaves phase 0, which is plain neutral.
        EXPECT_EQ(rec32(0, S21::kRoutine), hold != 0 ? 0x04000002u : 0x00000002u);
    }
}

TEST_F(Slot21Test, TheSuperSpendsTheWholeGaugeAtItsStart) {
    place(0, 144);
    startMove(kS21FullGaugeSuper, 4, 0x00100002);
    // A single call is enough: the gauge has to be empty after the opening frame, not at some
    // later phase.
    runOn(0, &slot21MoveDispatch);
    EXPECT_EQ(rec16(0, S21::kGauge), 0);
    EXPECT_EQ(rec8(0, S21::kHitTestDelay), 2);
}

// The gauge rush runs strength / 2 + 1 more rushes, then its last animation.
TEST_F(Slot21Test, TheGaugeRushRepeatsByItsStrength) {
    for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - 400));
        startMove(kS21GaugeMove12, strength, 0x00100002);
        u32 rushes = 0;
        BoardAddress last = 0;
        for (u32 i = 0; i < 600 && rec8(0, S21::kSubState) != 8; ++i) {
            runOn(0, &slot21MoveDispatch);
            // Counts a rush when its animation begins: in phase 6 the frame pointer stands at the
            // animation's start and stood elsewhere the frame before. Without the comparison with
            // `last`, a pointer resting there for several frames would count more than once. The
            // rush animations are 40, 41 and 42 for strengths 0, 2 and 4.
            if (rec8(0, S21::kSubState) == 6 && rec32(0, S21::kFramePointer) != last &&
                rec32(0, S21::kFramePointer) == set1((80 + strength) / 2u))
                ++rushes;
            // Updated on each frame, also before phase 6, and after the comparison, so that it
            // holds the previous frame's pointer when it is next used.
            last = rec32(0, S21::kFramePointer);
        }
        // The loop leaves on the frame that enters phase 8, while the pointer still stands at the
        // start of the last animation: 46, 47 or 48 by strength.
        EXPECT_EQ(rec32(0, S21::kFramePointer), set1((92 + strength) / 2u));
        EXPECT_EQ(rushes, strength / 2u + 2u) << "the first rush and its repeats";
    }
}

TEST_F(Slot21Test, Button15ClimbsLevelsOnlyWhileHeldAndPressesSpeedIt) {
    // Plays the move for up to `frames` frames with fixed buttons and returns the charge level
    // reached, or -1 if it has gone to its release, phase 6.
    const auto levelAfter = [this](bool held, bool pressing, u32 frames) {
        place();
        setRec8(0, S21::kSetupPermission, 2);
        startMove(kS21Button15, 0);
        for (u32 i = 0; i < frames && rec8(0, S21::kSubState) != 6; ++i) {
            // The routine runs alone, without the frame code that reads the controls, so both
            // button fields are written by hand before each call. 0x80 is button 15 as seen in the
            // high byte of the input word, 0x8000.
            setRec8(0, S21::kHeldButtons, held ? 0x80 : 0);
            setRec16(0, S21::kPressedButtons, pressing ? 0x0100 : 0);
            runOn(0, &slot21MoveDispatch);
        }
        return rec8(0, S21::kSubState) == 6 ? -1 : static_cast<int>(rec16(0, S21::kChargeLevel));
    };
    EXPECT_EQ(levelAfter(false, false, 60), -1) << "let go: the release";
    EXPECT_EQ(levelAfter(true, false, 100), 1) << "held alone it stays at the first level";
    EXPECT_EQ(levelAfter(true, true, 300), 4) << "pressing while held climbs to 4 and stays";
    place();
    setRec8(0, S21::kSetupPermission, 2);
    startMove(kS21Button15, 0);
    runOn(0, &slot21MoveDispatch);
    // Starting the move costs one of the stock on its first frame, from 2 to 1.
    EXPECT_EQ(rec8(0, S21::kSetupPermission), 1);
}

// Follows the pose by its phases: 0 draws a pose and then starts it, 2 waits for the player to let
// go, and 4 runs a timer that ends by marking the player as done.
TEST_F(Slot21Test, TheWinPoseWaitsOnThePlayersOwnPreviousInput) {
    place();
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
    setRec32(0, S21::kRoutine, 0x00000802);
    // Pose 0 asks the routine to draw one, which takes the whole first frame; the phase moves on
    // with the second call. The second half of the test sets pose 12 itself, so nothing is drawn
    // there.
    setRec8(0, S21::kPose, 0);
    runOn(0, &slot21WinPose);
    const u8 drawn = rec8(0, S21::kPose);
    EXPECT_TRUE(drawn == 2 || drawn == 4) << +drawn;
    EXPECT_EQ(rec8(0, S21::kSubState), 0) << "the draw costs the frame";
    runOn(0, &slot21WinPose);
    EXPECT_EQ(rec8(0, S21::kSubState), 2);
    // Any held button would do as the value. It stays in the field because runOn does not read the
    // controls, and so it blocks phase 2 until the test writes 0.
    setRec16(0, S21::kRawInputPrevious, 0x0100);
    for (int i = 0; i < 5; ++i)
        runOn(0, &slot21WinPose);
    EXPECT_EQ(rec8(0, S21::kSubState), 2) << "held by +0x11C";
    setRec16(0, S21::kRawInputPrevious, 0);
    runOn(0, &slot21WinPose);
    EXPECT_EQ(rec8(0, S21::kSubState), 4);
    EXPECT_EQ(rec32(0, S21::kFramePointer), set0(36));
    u32 frames = 0;
    // Bit 0 of the mask belongs to player 0. The limit of 200 frames turns a timer that does not
    // run out into a failure instead of an endless loop.
    while ((global8(WorkRamGlobals::kPlayersDoneMask) & 1) == 0 && frames < 200) {
        runOn(0, &slot21WinPose);
        ++frames;
    }
    EXPECT_LT(frames, 200u) << "the timer sets the done bit";
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
    place();
    setRec32(0, S21::kRoutine, 0x00000802);
    setRec8(0, S21::kPose, 12);
    runOn(0, &slot21WinPose);
    runOn(0, &slot21WinPose);
    EXPECT_EQ(rec32(0, S21::kFramePointer), set0(35)) << "pose 12 has its own animation";
}

TEST_F(Slot21Test, TheAirControlAttackIsOnlyALevelMinus1StraightJumpsStrongLightButton) {
    // The first row has all three conditions and the others break one each: the level, the jump
    // direction, then the button, once with the heavy 0x4000 and once with the weaker light
    // 0x0100. All rows must still end up in stance 4.
    const struct {
        s8 level;
        u8 jump;
        u16 button;
        bool control;
    } rows[] = {
        {-1, 0, 0x0400, true},  {0, 0, 0x0400, false},  {-1, 1, 0x0400, false},
        {-1, 0, 0x4000, false}, {-1, 0, 0x0100, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << +r.level << " " << +r.jump << " " << r.button);
        place(r.level, 0);
        setRec32(0, S21::kRoutine, 0x02060002);
        setRec8(0, S21::kAirborne, 1);
        setRec8(0, S21::kMoveDirection, r.jump);
        setRec16(0, S21::kPressedButtons, r.button);
        // y grows upwards, so this is 80 above the floor.
        setRec16(0, S21::kY, static_cast<u16>(rec16(0, S21::kFloorY) + 80));
        runOn(0, &slot21AirAttackStart);
        EXPECT_EQ(rec8(0, S21::kStance), 4);
        EXPECT_EQ(rec32(0, S21::kRoutine) == 0x000A0002u, r.control);
    }
    // Steered forward by a human, it lands in the core's landing.
    place(-1, 0);
    setRec32(0, S21::kRoutine, 0x000A0002);
    setRec8(0, S21::kStance, 4);
    setRec8(0, S21::kAirborne, 1);
    // 1.5 pixels a frame forward, with gravity of -1 a frame. From 10 above the floor, falling
    // speeds of 1, 2, 3 and 4 add up to the whole height, so the ten frames allowed below leave
    // room.
    setRec32(0, S21::kVelX, 0x00018000);
    setRec32(0, S21::kVelY, 0);
    setRec32(0, S21::kAccelY, 0xFFFF0000);
    setRec16(0, S21::kY, static_cast<u16>(rec16(0, S21::kFloorY) + 10));
    // 2 is the forward direction for a record facing 0. The position is then compared as a whole
    // 16.16 long, so that the half pixel of the step counts too.
    setRec16(0, S21::kDirectionInput, 0x0002);
    const u32 x = rec32(0, S21::kPosX);
    runOn(0, &slot21NormalAttack);
    EXPECT_EQ(rec32(0, S21::kPosX), x - 0x00018000u) << "facing 0: forward is towards smaller x";
    for (int i = 0; i < 10 && rec8(0, S21::kAirborne) != 0; ++i)
        runOn(0, &slot21NormalAttack);
    EXPECT_EQ(rec8(0, S21::kAirborne), 0);
    EXPECT_EQ(rec16(0, S21::kY), rec16(0, S21::kFloorY));
}

TEST_F(Slot21Test, TheGroundThrowHoldsHitsAndLandsItsImpact) {
    place();
    setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - 40));
    setRec32(0, S21::kRoutine, 0x00000402);
    setRec8(0, S21::kStance, 0);
    chars2::ShownEffects shown;
    shown.start();
    bool held = false;
    // Only the low word is compared, since the phase in the top byte changes as the throw goes on.
    // `held` keeps the fact that phase 6 was passed, which the final state no longer shows.
    for (int i = 0; i < 300 && (rec32(0, S21::kRoutine) & 0xFFFF) == 0x0402; ++i) {
        runOn(0, &slot21Throw);
        held = held || rec8(0, S21::kSubState) == 6;
        shown.observe();
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(shown.opponentHit) << shown.describe();
    EXPECT_EQ(rec32(0, S21::kRoutine), 0x00000002u) << "back in neutral";
}

TEST_F(Slot21Test, TheEntranceRunsInFromBehindAndTheHumansIntroIsShort) {
    for (const bool cpu : {true, false}) {
        SCOPED_TRACE(cpu);
        place();
        setRec8(0, S21::kCpuControlled, cpu ? 1 : 0);
        setRec32(0, S21::kRoutine, 0x00000E02);
        // Read before the first call, because the computer's entrance moves the record on that
        // very frame.
        const s16 x = static_cast<s16>(rec16(0, S21::kX));
        runOn(0, &slot21RoundIntro);
        EXPECT_EQ(rec8(0, S21::kAction), cpu ? 2 : 4);
        if (cpu) {
            EXPECT_EQ(static_cast<s16>(rec16(0, S21::kX)), x - 160) << "side 0 starts further left";
        }
        u32 frames = 0;
        while (rec32(0, S21::kRoutine) != 0x00000002u && frames < 600) {
            runOn(0, &slot21RoundIntro);
            ++frames;
        }
        EXPECT_LT(frames, 600u);
        setRec8(0, S21::kCpuControlled, 0);
    }
}

TEST_F(Slot21Test, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    // An empty string means that the run found nothing wrong; `longest` is filled in by the call.
    EXPECT_EQ(computersFight(21, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

// Each special command at each button of its group: the strength of the button, and the move
// ends free on the battle frame.
TEST_F(Slot21Test, EachSpecialCommandAtEachStrengthStartsFromInputAndEndsFree) {
    // `words` is a plain function pointer, so its lambdas cannot capture anything; they can still
    // call charged() because it is static.
    const struct Row {
        const char* name;
        std::vector<u16> (*words)(u16 button);
        u8 move;
        bool heavy;
    } rows[] = {
        {"move 0", [](u16 b) { return charged(kBack, {static_cast<u16>(kFwd | b)}); }, kS21Move00, false},
        {"move 2", [](u16 b) { return charged(kBack, {static_cast<u16>(kFwd | b)}); }, kS21Move02, true},
        {"move 4", [](u16 b) { return charged(kBack, {static_cast<u16>(kDownFwd | b)}); }, kS21Move04, false},
        {"move 6", [](u16 b) { return charged(kBack, {static_cast<u16>(kDownFwd | b)}); }, kS21Move06, true},
    };
    for (const Row& r : rows) {
        for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::string(r.name) + " at strength " + std::to_string(strength));
            place();
            // 48 is less than the 58 at which the ground dash test sees move 0 stop, so this
            // covers commands given at close range, where a dash has hardly any room to run.
            setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - 48));
            // Strength 0, 2 or 4 shifts the group's first button by 0, 1 or 2 bits: a heavy one at
            // strength 4 is 0x1000 << 2 = 0x4000.
            const u16 button = static_cast<u16>((r.heavy ? 0x1000 : 0x0100) << (strength / 2));
            ASSERT_EQ(playUntilMove(r.words(button)), r.move);
            EXPECT_EQ(rec8(0, S21::kStrength), strength);
            EXPECT_TRUE(untilNeutral(600));
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// A pose byte past the pose table is bad data: counted, and the pose runs as the first.
TEST_F(Slot21Test, APosePastThePoseTableIsCounted) {
    place();
    setRec32(0, S21::kRoutine, 0x00000802);
    // 12 is a good pose in the win pose test, and 14 is the next even value after it.
    setRec8(0, S21::kPose, 14);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot21WinPose);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot21WinPose), "slot 21 poses");
    }
}

// The entrance's run brakes within 48 pixels of its mark, and at once should a step take it no
// nearer (a mark behind it would otherwise keep it running).
TEST_F(Slot21Test, TheEntranceRunBrakesNearItsMarkOrWhenItComesNoNearer) {
    // The run moves 10 pixels a frame. With the mark 100 ahead, five frames leave 50, still too
    // far, and the sixth leaves 40, inside the 48. With the mark 100 behind, the first step makes
    // the gap 110, no nearer, so it brakes after one frame.
    for (const auto& [ahead, frames] : {std::pair<s16, u32>{100, 6}, {-100, 1}}) {
        SCOPED_TRACE(ahead);
        place();
        setRec8(0, S21::kCpuControlled, 1);
        setRec32(0, S21::kRoutine, 0x04020E02); // the entrance's run
        setRec8(0, S21::kAction, 2);
        setRec8(0, S21::kSubState, 4);
        setRec32(0, S21::kVelX, 0x000A0000);
        setRec32(0, S21::kAccelX, 0);
        // Facing 0 runs towards smaller x.
        setRec16(0, S21::kMarkX, static_cast<u16>(rec16(0, S21::kX) - ahead));
        u32 n = 0;
        while (rec8(0, S21::kSubState) == 4 && n < 100) {
            runOn(0, &slot21RoundIntro);
            ++n;
        }
        EXPECT_EQ(n, frames);
        EXPECT_EQ(rec32(0, S21::kAccelX), 0xFFFF6000u);
        setRec8(0, S21::kCpuControlled, 0);
    }
}

// The leap by strength (vx, vy, ax, ay); at its top it drops straight at -0.4375 and lands free.
TEST_F(Slot21Test, TheLeapingAttackLeapsByStrengthDropsFromItsTopAndLands) {
    // In 16.16 fixed point the forward speeds are 6.5, 8 and 10.5, and the upward speed is 12 for
    // all three. Gravity is -1.125, or -1.34375 at strength 2, whose leap therefore tops out
    // sooner, after about 9 frames instead of 11. Only strength 0 also slows down forwards, by
    // 0.34375 a frame.
    const struct {
        u8 strength;
        u32 leap[4];
        u32 animation;
        u8 power;
    } rows[] = {
        {0, {0x00068000, 0x000C0000, 0xFFFFA800, 0xFFFEE000}, 34, 15},
        {2, {0x00080000, 0x000C0000, 0, 0xFFFEA800}, 35, 18},
        {4, {0x000A8000, 0x000C0000, 0, 0xFFFEE000}, 36, 21},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.strength);
        place();
        setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - 400));
        startMove(kS21Move08, r.strength);
        runOn(0, &slot21MoveDispatch);
        EXPECT_EQ(rec32(0, S21::kVelX), r.leap[0]);
        EXPECT_EQ(rec32(0, S21::kVelY), r.leap[1]);
        EXPECT_EQ(rec32(0, S21::kAccelX), r.leap[2]);
        EXPECT_EQ(rec32(0, S21::kAccelY), r.leap[3]);
        EXPECT_EQ(rec32(0, S21::kFramePointer), set1(r.animation));
        // Phase 6 is the top of the leap. Both speeds must be zeroed there, or the drop would
        // carry on forwards instead of falling straight down.
        ASSERT_NE(untilPhase(6, 100), 0u);
        EXPECT_EQ(rec32(0, S21::kVelX), 0u);
        EXPECT_EQ(rec32(0, S21::kVelY), 0u);
        EXPECT_EQ(rec32(0, S21::kAccelY), 0xFFFF9000u);
        // Phase 8 is the landing: y has to be exactly the floor's, not a little below it from the
        // last step, and the cancel lock has to be released.
        ASSERT_NE(untilPhase(8, 100), 0u);
        EXPECT_EQ(rec16(0, S21::kY), rec16(0, S21::kFloorY));
        EXPECT_EQ(rec8(0, S21::kAirborne), 0);
        EXPECT_EQ(rec8(0, S21::kCancelLock), 0);
        // The button triple's power by the same strength.
        place();
        startMove(kS21ButtonTriple, r.strength);
        runOn(0, &slot21MoveDispatch);
        EXPECT_EQ(rec8(0, S21::kPower), r.power);
    }
}

TEST_F(Slot21Test, TheLevel0ReversalLeapsAtTheStrongestLeapOnceItsOpeningEnds) {
    place();
    setRec8(1, S21::kAirborne, 1);
    runOn(0, &slot21StartMove08Or0E);
    ASSERT_EQ(rec8(0, S21::kSubState), 0x0A);
    u32 frames = 0;
    // The reversal enters move 8 at phase 0x0A, plays its opening there and then joins the leap at
    // phase 2. Speeds and gravity are those of strength 4 in the leap test, but the animation is 6
    // and not 36.
    while (rec8(0, S21::kSubState) == 0x0A && frames < 100) {
        runOn(0, &slot21MoveDispatch);
        ++frames;
    }
    EXPECT_EQ(rec8(0, S21::kSubState), 2);
    EXPECT_EQ(rec32(0, S21::kVelX), 0x000A8000u);
    EXPECT_EQ(rec32(0, S21::kVelY), 0x000C0000u);
    EXPECT_EQ(rec32(0, S21::kAccelY), 0xFFFEE000u);
    EXPECT_EQ(rec32(0, S21::kFramePointer), set1(6));
    EXPECT_TRUE(untilNeutral(600));
}

// --- the whole fight ---

TEST_F(Slot21Test, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    pair(21, 0, 700, 480);
    setRec8(0, S21::kCpuControlled, 1);
    // A fixed random state makes the computer's choices the same on each run, so a failure can be
    // repeated.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
    std::set<int> ran;
    InputTimeline idle;
    EXPECT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   // The gauge mode's cap holds the gauge: end the mode after it has
                                   // started, so that the gauge moves find a full gauge.
                                   if (commandMove() != 0x10) {
                                       setRec8(0, S21::kGaugeModeActive, 0);
                                       setRec16(0, S21::kGaugeDrainTimer, 0);
                                   }
                                   // Gauge and stock are filled up each frame, so that the moves
                                   // which cost either can be chosen again and again during the
                                   // run.
                                   setRec16(0, S21::kGauge, 144);
                                   setRec8(0, S21::kSetupPermission, 1);
                                   // Vitality is topped up before it can run out, so the fight
                                   // lasts for all the frames. It is read as signed because a
                                   // value below zero, such as 0xFFFF for -1, would otherwise look
                                   // large and be left alone.
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S21::kVitality)) < 60)
                                           setRec16(n, S21::kVitality, 144);
                                   if (commandMove() >= 0)
                                       ran.insert(commandMove());
                               }),
              "");
    for (const u8 move :
         {kS21Move00, kS21Move02, kS21Move04, kS21Move06, kS21Move08, kS21ButtonTriple, kS21Button15,
          kS21PairGaugeMove, kS21GaugeMove12, kS21FullGaugeSuper, kS21GaugeMove16})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot21Test, RandomInputsKeepEveryInvariant) {
    // With a fixed seed this generator gives the same numbers on any standard library. The plain
    // remainder keeps it that way, as the results of the library's distributions may differ
    // between implementations.
    std::mt19937 random(21);
    // Single directions, the two lower diagonals, single buttons, whole groups and a few mixtures:
    // 0x1100 is the pair gauge move's input, and 0x0302 is two light buttons with forward.
    const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100, 0x0200,
                         0x0400, 0x0700, 0x1000, 0x2000, 0x4000, 0x7000, 0x1100, 0x0302, 0x8000};
    InputTimeline timeline;
    for (u32 frame = 1; frame <= 100000;) {
        // Each hold lasts 1 to 6 frames, with a separate word for each side. The end is inclusive:
        // a hold of 4 from frame 1 covers frames 1 to 4 and the next begins at 5. The last one may
        // reach a little past frame 100000.
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    setRec8(0, S21::kSetupPermission, 3);
    EXPECT_EQ(runWithMoveLimit(timeline, 100000, 600,
                               [] {
                                   for (u32 n = 0; n < 2; ++n) {
                                       if (static_cast<s16>(rec16(n, S21::kVitality)) < 40)
                                           setRec16(n, S21::kVitality, 144);
                                       // Filled up again below 48, the cost of a gauge rush, so
                                       // that random commands go on finding enough gauge for it.
                                       if (rec16(n, S21::kGauge) < 48)
                                           setRec16(n, S21::kGauge, 144);
                                   }
                               }),
              "");
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot21Test, TwoComputerRunsAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(21, 0, longest), "");
    // A copy is needed, because the second run overwrites the same memory.
    const std::vector<u8> first = boardMemory();
    // Called by hand to begin again from the same state. Anything the fight reads that this did
    // not restore, the random state included, could make the second run differ.
    SetUp();
    ASSERT_EQ(computersFight(21, 0, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

// Every command from input at each strength of its buttons on the battle frame: the move starts
// with its state and strength, shows its effect and gives the player back within 600 frames.
TEST_F(Slot21Test, EveryCommandFromInputShowsItsEffectAndEndsFree) {
    using Presses = std::vector<std::pair<u16, u8>>; // a button and the strength it gives
    // The strength is paired with each button and not worked out from it, because some moves do
    // not follow the button: the super below expects 4 from all three heavy ones.
    const Presses light = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                  heavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};
    const auto dash = [](u16 b) { return charged(kBack, {static_cast<u16>(kFwd | b)}); };
    const auto low = [](u16 b) { return charged(kBack, {static_cast<u16>(kDownFwd | b)}); };
    const auto rush = [](u16 b) { return charged(kBack, {kFwd, kBack, static_cast<u16>(kFwd | b)}); };
    const auto held = [](u16 b) {
        // One u16 carries both parts of a hold: 0x0700 | 130 is 0x0782, which gives 130 words of
        // 0x0700 and then the release. The buttons fit in the high byte, and a hold can be at most
        // 255 frames.
        std::vector<u16> words(b & 0x00FF, static_cast<u16>(b & 0xFF00));
        words.insert(words.end(), {0, 0});
        return words;
    };
    const struct Row {
        const char* name;
        s8 level;
        std::function<std::vector<u16>(u16)> words;
        Presses presses;
        u8 move;
        u32 state;
        std::set<std::pair<u8, u8>> projectiles;
        std::set<u8> effects; // effect types the move shows among others
    } rows[] = {
        {"move 0", 0, dash, light, kS21Move00, 0x000E0002, {}, {36}},
        {"move 2", 0, dash, heavy, kS21Move02, 0x000E0002, {}, {36}},
        {"move 4", 0, low, light, kS21Move04, 0x000E0002, {}, {36}},
        {"move 6", 0, low, heavy, kS21Move06, 0x000E0002, {}, {36}},
        {"move 8",
         0,
         [](u16 b) { return charged(kDown, {static_cast<u16>(kUp | b)}); },
         light,
         kS21Move08,
         0x000E0002,
         {},
         {}},
        // The low byte is the hold's frames: under 121 strength 0, then 2.
        {"button triple",
         0,
         held,
         {{0x0700 | 40, 0}, {0x0700 | 130, 2}, {0x7000 | 130, 2}},
         kS21ButtonTriple,
         0x000E0002,
         {},
         {36}},
        {"button 15",
         0,
         [](u16 b) {
             return std::vector<u16>{b, 0};
         },
         {{kButton15, 0}},
         kS21Button15,
         0x000E0002,
         {},
         {}},
        {"pair gauge move",
         1,
         [](u16 b) {
             return std::vector<u16>{b, 0};
         },
         {{kLightA | kHeavyA, 0}},
         kS21PairGaugeMove,
         0x00100002,
         {{34, 0}},
         {43}},
        {"gauge rush", 0, rush, light, kS21GaugeMove12, 0x00100002, {}, {7, 36}},
        {"full-gauge super",
         0,
         rush,
         {{0x1000, 4}, {0x2000, 4}, {0x4000, 4}},
         kS21FullGaugeSuper,
         0x00100002,
         {{29, 0}},
         {7, 36}},
        // At level -1 the gauge moves are always strong.
        {"heavy gauge rush",
         -1,
         rush,
         {{0x1000, 4}, {0x2000, 4}, {0x4000, 4}},
         kS21GaugeMove16,
         0x00100002,
         {},
         {7, 36}},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            setRec16(1, S21::kX, static_cast<u16>(rec16(0, S21::kX) - 160));
            setRec8(0, S21::kSetupPermission, 1);
            // Move 8 waits on its armed byte, which the battle frame clears.
            const CommandRun run = runCommand(r.words(button), {}, [] {
                // Armed only while no move has started; once one runs, the byte is left as the
                // game sets it.
                if (commandMove() < 0)
                    setRec8(0, S21::kThrowInputDelay, 1);
            });
            // Fatal, since the state, strength and effects checked below mean nothing for a
            // different move. It also ends the test, so the remaining rows are not tried.
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            EXPECT_EQ(run.strength, strength);
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(run.shown.projectiles, r.projectiles) << run.shown.describe();
            for (const u8 e : r.effects)
                EXPECT_TRUE(run.shown.effects.count(e) != 0) << +e << ": " << run.shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

} // namespace
} // namespace slot21_test

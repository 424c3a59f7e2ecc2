/*
 * Tests the slot 8 character by driving its routines directly or through the battle frame and
 * comparing the player records with expected values. The fixture puts slot 8 in record 0 on the
 * right and a neutral slot in record 1; a case writes record fields after placing the pair, runs
 * one routine or plays an input timeline, then reads the move, phase, animation pointer and timers
 * back. State lives in the emulated board memory and the gCpu registers, so table-driven tests
 * place the pair again for each row. The later tests run whole moves and computer-controlled
 * fights, with the address-space fault counters as an extra check.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace slot8_test {

using namespace board;
using namespace fight;
using S8 = Slot8Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownFwd = 6;
constexpr u16 kPunch = 0x0100, kKick = 0x1000;
constexpr u8 kC8Opponent = 25; // a slot whose column stays the neutral character's here

// Converts to 16.16 fixed point as the raw long a record holds. The step through s32 keeps
// negative values in two's complement: -2.0 becomes -131072, that is 0xFFFE0000. Converting a
// negative double straight to u32 would be undefined.
constexpr u32 fixedOf(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// +0x254 as a test hands it to candidate 3 (the core clears it before the command input).
u8 gForcedPair = 0;
// Takes the place of slot 8's command input in the routine table for the leap grab test. The byte
// goes into the record A6 points at, immediately before the chain reads it.
void commandInputWithPairByte() {
    write8(gCpu.A6 + S8::kMoveByte254, gForcedPair);
    c8CommandInput();
}

// Slot 8 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot8Test : public chars1::SlotFightTest {
protected:
    // The two-run test at the end also calls this by hand, to begin its second fight from a
    // freshly set up board.
    void SetUp() override {
        SlotFightTest::SetUp();
        gForcedPair = 0;
        place();
    }
    void TearDown() override {
        gForcedPair = 0;
        SlotFightTest::TearDown();
    }
    // Record 0 stands at x 736. The default 544 leaves 192 pixels between the two; tests that need
    // contact pass a closer x, such as 700 for 36 pixels.
    static void place(s16 x1 = 544) { pair(8, kC8Opponent, 736, x1); }
    // Gives the number of the special move record 0 is performing, or -1 outside one. The result
    // is an int because 0 is a real move number, and tests use -1 as the sign that a move has
    // ended. Mode must be 0 and the action 0x0E or 0x10, since the move number byte means nothing
    // here otherwise.
    static int commandMove() {
        const u8 action = rec8(0, S8::kAction);
        return rec8(0, S8::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S8::kSpecialMoveNumber)
                                                                             : -1;
    }
    // The result is a byte type that a stream would print as a character, so failure messages
    // write +phase() to get a number.
    static u8 phase() { return rec8(0, S8::kSubState); }
    // Runs the move dispatcher alone on record 0, without the rest of the battle frame. The
    // condition is checked before each dispatch, so one that already holds runs nothing, and once
    // more after the last. Conditions that also collect data therefore see the state once between
    // steps.
    template <typename Done> static bool dispatchUntil(Done done, u32 limit = 600) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, &c8MoveDispatcher);
        }
        return done();
    }
    // Addresses of the start of animation n in record 0's table 1 and table 0. Tests compare them
    // with the frame pointer soon after a start, while it still points at the animation's
    // beginning.
    static BoardAddress set1(u32 n) { return animationStart(0, S8::kAnimationTable1, n); }
    static BoardAddress set0(u32 n) { return animationStart(0, S8::kAnimationTable0, n); }
    // Record 0 neutral, holding `buttons` for `frames` frames of its command input alone, then
    // letting go: the frame the move starts runs its phase 0 too.
    static void holdAndRelease(u16 buttons, u32 frames) {
        // The word is written again before each frame and no move may start yet, because the
        // combination is triggered by the release. A failed ASSERT leaves this helper only; the
        // calling test goes on.
        for (u32 i = 0; i < frames; ++i) {
            setRec16(0, S8::kInputWord, buttons);
            runOn(0, &c8CommandInput);
            ASSERT_EQ(commandMove(), -1) << "started while held, frame " << i;
        }
        // One frame with an empty input word is the release that ends the hold and lets the
        // command input judge its length.
        setRec16(0, S8::kInputWord, 0);
        runOn(0, &c8CommandInput);
    }
    // The attack records record 0's hits and throw impacts took, in order, read from the
    // opponent's record of the attack that hit it.
    static u8 attackNumber(BoardAddress attackRecord) {
        return static_cast<u8>((attackRecord - rec32(0, S8::kAttackTable)) / AttackRecord::kSize);
    }
};

// Every candidate of the chain from input on the battle frame, at the levels it starts at.
TEST_F(Slot8Test, EachCommandOfTheChainStartsItsMoveAtItsLevels) {
    // 64 frames of back are the charge. The lambda below copies it before appending a tail, so the
    // rows don't affect one another.
    const std::vector<u16> charge(64, kBack);
    const auto charged = [&](std::vector<u16> tail) {
        std::vector<u16> words = charge;
        words.insert(words.end(), tail.begin(), tail.end());
        return words;
    };
    // The levels column lists the gauge levels at which the row's move has to start. At a level
    // left out, the same input must not start it: the charges row has -1 and 0, so level 1 is a
    // refusal case.
    const struct Row {
        const char* name;
        std::vector<u16> input;
        u8 move;
        std::vector<s8> levels;
    } rows[] = {
        {"2: charges", charged({kFwd, kBack, kFwd | kPunch}), kC8Charges, {-1, 0}},
        {"3: leap grab", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kPunch}, kC8LeapGrab, {0}},
        {"4: grab, punch", {kFwd, kDown, kBack, kUp | kPunch}, kC8Grab, {-1, 0, 1}},
        {"4: grab, kick", {kFwd, kDown, kBack, kUp | kKick}, kC8HitGrab, {-1, 0, 1}},
        {"5: rush", charged({kFwd | kPunch}), kC8Rush, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            // Level -1 is stored as the byte 0xFF.
            setRec8(0, S8::kGaugeLevel, static_cast<u8>(level));
            // The gauge is well above what the moves ask for, so the level alone decides whether a
            // row starts.
            setRec16(0, S8::kGauge, 144);
            ASSERT_EQ(play(r.input), "");
            const bool starts = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            // The comparison is with the row's own move and not with -1, because input refused by
            // one candidate may still start another move further down the chain.
            EXPECT_EQ(commandMove() == r.move, starts) << "move " << commandMove();
        }
    }
}

// The eight combinations on the battle frame: a hold of 140 frames is hold class 2.
TEST_F(Slot8Test, EachButtonCombinationStartsTheComboRushWithItsCode) {
    // The code depends on which strengths are pressed together, and it is the same for punches and
    // kicks: light with medium gives 0, light with heavy 2, medium with heavy 4, all three 6. So
    // 0x0500 and 0x5000 both expect 2.
    const struct {
        u16 buttons;
        u8 code;
    } cases[] = {{0x0700, 6}, {0x0300, 0}, {0x0500, 2}, {0x0600, 4},
                 {0x7000, 6}, {0x3000, 0}, {0x5000, 2}, {0x6000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        place();
        // The combination is held for 140 frames and the single empty word after it is the
        // release. Both run through the battle frame, unlike holdAndRelease(), which calls the
        // command input alone.
        ASSERT_EQ(holdThen(c.buttons, 140, {0}), "");
        ASSERT_EQ(commandMove(), kC8ComboRush);
        EXPECT_EQ(rec8(0, S8::kButtonGroup), c.code);
        EXPECT_EQ(rec8(0, S8::kStrength), 2);
        EXPECT_EQ(rec8(0, S8::kComboStrength), 2);
        // Strength 2 selects the second animation of the run, 0x0B + 2 / 2 = 0x0C.
        EXPECT_EQ(rec32(0, S8::kFramePointer), set1(0x0B + 1));
        // Facing 0 runs toward smaller x, so the distance is taken off the starting 736. Code 2
        // covers 96 pixels and must aim at 640.
        EXPECT_EQ(rec16(0, S8::kRushTarget), static_cast<u16>(736 - c8Move2Distance(c.code)));
    }
}

// The hold class is kept in +0x1FD before the admission; move 2's strength stops at 8, so its
// animations run to 0x0F and 0x15.
TEST_F(Slot8Test, TheComboStrengthIsTheHoldClassCappedAt8) {
    // Up to 1000 frames the two columns agree. At 1500 the kept class goes on to 10 while the
    // strength stays at 8, which is what tells the two fields apart.
    const struct {
        u32 frames;
        u8 held, strength;
    } cases[] = {{40, 0, 0}, {1000, 8, 8}, {1500, 10, 8}, {3400, 0x12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        place();
        holdAndRelease(0x0300, c.frames);
        ASSERT_EQ(commandMove(), kC8ComboRush);
        EXPECT_EQ(rec8(0, S8::kComboStrength), c.held);
        EXPECT_EQ(rec8(0, S8::kStrength), c.strength);
        runOn(0, &c8MoveDispatcher);
        // The animation follows the capped strength: 0 gives 0x0B and 8 gives 0x0B + 4 = 0x0F,
        // also for the hold whose class is 0x12.
        EXPECT_EQ(rec32(0, S8::kFramePointer), set1(0x0B + c.strength / 2u));
    }
    // Refused by the admission (in a throw), the class is kept all the same.
    place();
    // Putting the record in a throw makes the admission refuse the move. The routine long must
    // come out unchanged, which shows that nothing started although the class was stored.
    setRec32(0, S8::kRoutine, 0x00000402);
    holdAndRelease(0x0300, 1000);
    EXPECT_EQ(rec32(0, S8::kRoutine), 0x00000402u);
    EXPECT_EQ(rec8(0, S8::kComboStrength), 8);
}

// With the byte at 1, both mediums (0x2200) give group 0, while both lights (0x1100) and a lone
// medium punch give group 2. With the byte at 0 the lights count as a pair and give group 0, and a
// lone light kick still gives 2.
TEST_F(Slot8Test, TheLeapGrabTakesGroupAWithThePairByteOnlyForTheExactMediumPair) {
    const struct {
        u8 pairByte;
        u16 buttons;
        u8 group;
    } cases[] = {{1, 0x2200, 0}, {1, 0x1100, 2}, {1, 0x0200, 2}, {0, 0x1100, 0}, {0, 0x1000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pairByte) + " " + std::to_string(c.buttons));
        place();
        // Replaces the command-input entry of column 8, so the battle frame that play() runs
        // reaches the wrapper and not c8CommandInput directly.
        writeCharacterRoutine(CharacterRow::commandInputRow, 8, &commandInputWithPairByte);
        gForcedPair = c.pairByte;
        setRec16(0, S8::kGauge, 144);
        // The buttons go down with the last direction: 0x2200 with down-forward is 0x2206. The
        // cast is needed because the OR yields an int, which a braced list of u16 won't narrow
        // implicitly.
        ASSERT_EQ(play({kDown, kDownFwd, kFwd, kDown, static_cast<u16>(kDownFwd | c.buttons)}), "");
        ASSERT_EQ(commandMove(), kC8LeapGrab);
        EXPECT_EQ(rec8(0, S8::kButtonGroup), c.group);
    }
}

TEST_F(Slot8Test, TheComputersTestsOfMoves6And8WantMoreThan48Gauge) {
    // The gauge limit is strict: 48 is refused and 49 accepted. The level is judged separately, so
    // the leap grab is refused at -1 and 1 even with 49, and the charges at 1 even with 144. The
    // two counters are accepted with an empty gauge at their own level.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        bool yes;
    } cases[] = {
        {kC8LeapGrab, 0, 48, false}, {kC8LeapGrab, 0, 49, true},     {kC8LeapGrab, -1, 49, false},
        {kC8LeapGrab, 1, 49, false}, {kC8Charges, 0, 48, false},     {kC8Charges, 0, 49, true},
        {kC8Charges, -1, 49, true},  {kC8Charges, 1, 144, false},    {kC8AirCounter, -1, 144, false},
        {kC8AirCounter, 0, 0, true}, {kC8GroundCounter, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " at level " + std::to_string(c.level) + " gauge " +
                     std::to_string(c.gauge));
        place();
        setRec8(0, S8::kSpecialMoveNumber, c.move);
        setRec8(0, S8::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S8::kGauge, c.gauge);
        // A recognisable value shows what the test did to this long: an accepted move clears it to
        // 0, a refused one must leave it exactly as it was.
        setRec32(0, S8::kSecondDispatch, 0x12345602);
        runOn(0, &c8CpuMoveTest);
        // The routine under test answers through the emulated CPU flag, where nonzero means the
        // move may be used.
        EXPECT_EQ(gCpu.flagResult != 0, c.yes);
        EXPECT_EQ(rec32(0, S8::kSecondDispatch), c.yes ? 0u : 0x12345602u);
    }
    // The combination's code comes from the direction nibble.
    place();
    setRec8(0, S8::kSpecialMoveNumber, kC8ComboRush);
    // For the combination rush, direction 4 has to come back as button group 4, the run of 144
    // pixels.
    setRec8(0, S8::kStartDirection, 4);
    runOn(0, &c8CpuMoveTest);
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(rec8(0, S8::kButtonGroup), 4);
}

// The throw's turn: a human by the side it holds, on the ground the other way for group B, and
// in the air holding no side it keeps its facing.
TEST_F(Slot8Test, AConnectingThrowTurnsByTheSideHeldAndInTheAirNoSideKeepsTheFacing) {
    // On the ground, group A turns held 1 into facing 1 and held 2 into facing 0, and group B does
    // the reverse. The ground rows with a side held start from the opposite of the expected
    // facing, so a throw that leaves the byte alone fails them.
    const struct {
        const char* name;
        bool air;
        u8 group;
        u16 held;
        u8 facingBefore, facing;
    } cases[] = {
        {"air, no side", true, 0, 0, 0, 0},       {"air, no side, facing 1", true, 0, 0, 1, 1},
        {"air, back", true, 0, 1, 0, 1},          {"air, toward", true, 0, 2, 1, 1},
        {"ground A, no side", false, 0, 0, 1, 1}, {"ground A, back", false, 0, 1, 0, 1},
        {"ground A, toward", false, 0, 2, 1, 0},  {"ground B, toward", false, 2, 2, 0, 1},
        {"ground B, back", false, 2, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The opponent in front, whichever way the player faces.
        place(c.facingBefore != 0 ? 772 : 700);
        // The opponent is 36 pixels away on the side the player faces, at 700 for facing 0 and 772
        // for facing 1. The fields written from here on override what place() set up, so they must
        // follow it.
        setRec32(0, S8::kRoutine, 0x00000402);
        setRec8(0, S8::kStance, c.air ? 4 : 0);
        setRec8(0, S8::kButtonGroup, c.group);
        setRec8(0, S8::kFacing, c.facingBefore);
        setRec16(0, S8::kThrowTurnInput, c.held);
        // An air throw needs both records off the ground and at the same height, and the opponent
        // in an airborne state of its own.
        if (c.air) {
            for (u32 r = 0; r < 2; ++r) {
                setRec8(r, S8::kAirborne, 1);
                setRec16(r, S8::kY, 100);
            }
            setRec32(1, S8::kRoutine, 0x02060002);
        }
        // The throw routine runs by itself until it leaves phases 0 to 2, where the catch is still
        // being decided. The limit of 100 keeps a throw that never resolves from hanging the test.
        for (u32 i = 0; i < 100 && phase() <= 2; ++i)
            runOn(0, &c8Throw);
        // Phases 6 and 0x0A are the ones that follow a catch. Without this check, a missed throw
        // could pass the rows that expect an unchanged facing.
        ASSERT_TRUE(phase() == 6 || phase() == 0x0A) << "caught: phase " << +phase();
        EXPECT_EQ(rec8(0, S8::kFacing), c.facing);
    }
}

// A computer's code is its direction nibble: only the even codes below 8 name a run, any other
// stops a debug build or runs code 0's, counted.
TEST_F(Slot8Test, TheComboRushRunsByTheEvenCodesAndTakesCode0ForAnyOther) {
    const struct {
        u8 code;
        u16 distance;
    } good[] = {{0, 24}, {2, 96}, {4, 144}, {6, 272}};
    for (const auto& c : good) {
        SCOPED_TRACE(+c.code);
        EXPECT_EQ(c8Move2Distance(c.code), c.distance);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
    // Covers odd codes inside the range and codes from 8 up. All of them must fall back to 24
    // pixels, the distance of code 0.
    for (const u8 code : {u8{1}, u8{5}, u8{7}, u8{8}, u8{15}}) {
        SCOPED_TRACE(+code);
        const u32 before = addressSpaceFaults().calls;
        {
            // The guard's scope is limited to the one call that is meant to go wrong, so bad jumps
            // elsewhere in the test still stop a debug build.
            BadJumpAssertionsOff off;
            EXPECT_EQ(c8Move2Distance(code), 24);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    }
    // These faults were provoked on purpose, so the counter is emptied before the test ends.
    clearAddressSpaceFaults();
}

} // namespace slot8_test

namespace slot8_test {

// The rush stops within 16 pixels of its target, at the wall on its facing side, or 48 pixels
// from the opponent, whichever comes first.
TEST_F(Slot8Test, TheRushStopsAtItsTargetTheWallItFacesOr48PixelsFromTheOpponent) {
    // For the rows that stop at once the target column is not compared and holds 0. The others
    // give the start less the run's distance: move 0 heavy aims at 736 - 272 = 464. The 48 and 49
    // pixel rows stand on either side of the opponent limit, and wall value 2 is the side the rush
    // must ignore.
    const struct {
        const char* name;
        u8 move, strength, code;
        u16 distance;
        u8 wall;
        bool atOnce;
        u16 target;
    } cases[] = {
        {"move 0 heavy, open floor", kC8Rush, 4, 0, 200, 0, false, 736 - 272},
        {"move 0 light, open floor", kC8Rush, 0, 0, 200, 0, false, 736 - 24},
        {"move 2 code 2, open floor", kC8ComboRush, 2, 2, 200, 0, false, 736 - 96},
        {"move 2 code 6, open floor", kC8ComboRush, 8, 6, 200, 0, false, 736 - 272},
        {"opponent 48 px away", kC8Rush, 4, 0, 48, 0, true, 0},
        {"opponent 49 px away", kC8Rush, 4, 0, 49, 0, false, 736 - 272},
        {"the wall it faces", kC8Rush, 4, 0, 200, 1, true, 0},
        {"the wall behind", kC8ComboRush, 2, 2, 200, 2, false, 736 - 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The opponent is put 636 pixels away, so its real position plays no part and the distance
        // written below decides.
        place(100);
        startMove(c.move, c.strength);
        setRec8(0, S8::kButtonGroup, c.code);
        // The conditions are written after the run phase has begun, so that the wind-up before it
        // is the same for all rows.
        ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }, 60));
        setRec16(0, S8::kOpponentBoxDistance, c.distance);
        setRec8(0, S8::kWallContact, c.wall);
        const u16 start = rec16(0, S8::kX);
        ASSERT_TRUE(dispatchUntil([] { return phase() != 4; }, 120));
        EXPECT_EQ(phase(), 6);
        EXPECT_EQ(rec8(0, S8::kRushTimer), 8);
        if (c.atOnce) {
            // One step of the run may already have been taken when the stop is noticed, so a move
            // of less than 12 pixels to the left is accepted.
            EXPECT_GT(rec16(0, S8::kX) + 12, start) << "one step at most";
        } else {
            EXPECT_EQ(rec16(0, S8::kRushTarget), c.target);
            // The difference goes through s16 so that a stop on the far side of the target is
            // negative. With a target of 464, x may end anywhere from 448 to 479.
            const s32 off = static_cast<s16>(rec16(0, S8::kX) - c.target);
            EXPECT_GE(off, -16);
            EXPECT_LT(off, 16);
        }
        // The brake, then the end.
        ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }, 200));
    }
}

// Move 8 charges three times (+0x1FC 0, 1, 2); the medium one returns only against a stunned
// opponent, the heavy one always, with its second return charge.
TEST_F(Slot8Test, TheChargesPassThreeTimesAndReturnByStrength) {
    // The stunned rows separate the strengths: the light version ignores the stun, the medium one
    // depends on it, and the heavy one returns without it.
    const struct {
        u8 strength;
        u8 stunned;
        bool returns, secondReturn;
    } cases[] = {{0, 0, false, false},
                 {0, 1, false, false},
                 {2, 0, false, false},
                 {2, 1, true, false},
                 {4, 0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.strength) + " stunned " + std::to_string(c.stunned));
        place(100);
        setRec16(0, S8::kGauge, 144);
        // The long starts the move under action 0x10, one of the two that commandMove() accepts.
        // The second dispatch long is then cleared, the state an accepted computer test leaves it
        // in.
        startMove(kC8Charges, c.strength, 0x00100002);
        setRec32(0, S8::kSecondDispatch, 0);
        setRec8(1, S8::kStunned, c.stunned);
        std::vector<u8> passes;
        std::set<u8> phases;
        // No phase has the value 0xFF, so the first entry into phase 6 is recognised as a change
        // and not taken for a continuation.
        u8 last = 0xFF;
        // The end of the move is checked before the phase is recorded, so phases of the state that
        // follows it don't get into the set. A pass is noted on entering phase 6, not on each
        // frame spent there.
        ASSERT_TRUE(dispatchUntil([&] {
            if (commandMove() == -1)
                return true;
            phases.insert(phase());
            if (phase() == 6 && last != 6) {
                passes.push_back(rec8(0, S8::kPassCount));
                // There are three animations a strength, one a pass. The heavy version's last pass
                // uses 0x31 + 3 * 2 + 2 = 0x39.
                EXPECT_EQ(rec32(0, S8::kFramePointer), set1(0x31 + 3 * (c.strength / 2u) + passes.back()));
            }
            last = phase();
            return false;
        }));
        EXPECT_EQ(passes, (std::vector<u8>{0, 1, 2}));
        // Phase 10 belongs to the return and phase 16 to the second return charge, so their
        // presence in the set shows which branches the move took.
        EXPECT_EQ(phases.count(10) == 1, c.returns);
        EXPECT_EQ(phases.count(16) == 1, c.secondReturn);
        EXPECT_EQ(rec8(0, S8::kPassCount), 3);
    }
}

// Move 6's hit series has one step a strength level and a last hit after it; move 0x12 hits once a
// strength level, then throws.
TEST_F(Slot8Test, TheGrabSeriesHitOnceAStrengthLevelBeforeTheirThrow) {
    // For the leap grab, strength 4 means 4 / 2 + 1 = 3 steps and, with the last hit, 4 hits. The
    // kick grab gives 3 hits at that strength; its steps column is left at 0 because the step
    // count is checked for the leap grab alone.
    const struct {
        u8 move, strength;
        u8 steps, hits;
    } cases[] = {{kC8LeapGrab, 0, 1, 2}, {kC8LeapGrab, 2, 2, 3}, {kC8LeapGrab, 4, 3, 4},
                 {kC8HitGrab, 0, 0, 1},  {kC8HitGrab, 2, 0, 2},  {kC8HitGrab, 4, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " strength " + std::to_string(c.strength));
        // The leap grab starts 96 pixels away and the other grab 36 pixels away, so that both
        // connect.
        place(c.move == kC8LeapGrab ? 640 : 700);
        setRec16(0, S8::kGauge, 144);
        startMove(c.move, c.strength, 0x00100002);
        setRec32(0, S8::kSecondDispatch, 0);
        bool thrown = false;
        ASSERT_TRUE(dispatchUntil([&] {
            // The held state lasts for part of the move only, so it is remembered once seen.
            // Looking at the opponent after the move's end would miss it.
            thrown |= (rec32(1, S8::kRoutine) & 0xFFFF) == 0x0202 && rec8(1, S8::kHeld) != 0;
            return commandMove() == -1;
        }));
        EXPECT_EQ(rec8(1, S8::kComboCount), c.hits);
        if (c.move == kC8LeapGrab) {
            EXPECT_EQ(rec8(0, S8::kStepCount), c.steps);
        }
        EXPECT_TRUE(thrown);
    }
}

} // namespace slot8_test

namespace slot8_test {

// Phase 0 of the normals: the frame by stance, group, strength and reach (a human at level 1 by
// bit 0 of its direction instead), the heavy near punch on its own hit phase.
TEST_F(Slot8Test, TheNormalsTakeTheirFrameByGroupStrengthAndReach) {
    // Reach limits are tested on both sides: a light punch is near at 0x30 and far at 0x31, a
    // heavy one at 0x48 and 0x49. For a human at level 1, direction bit 0 gives the near frame
    // even at 0x200 pixels and its absence the far one at 0, while a computer at that level still
    // goes by distance.
    const struct {
        const char* name;
        u8 stance, group, strength, direction, cpu;
        s8 level;
        u16 distance;
        u8 frame, phase;
    } cases[] = {
        {"A light near", 0, 0, 0, 0, 0, 0, 0x30, 0, 2},
        {"A light far", 0, 0, 0, 0, 0, 0, 0x31, 1, 2},
        {"A heavy near", 0, 0, 4, 0, 0, 0, 0x48, 4, 4},
        {"A heavy far", 0, 0, 4, 0, 0, 0, 0x49, 5, 2},
        {"A medium, level 1, bit 0", 0, 0, 2, 1, 0, 1, 0x200, 2, 2},
        {"A medium, level 1, no bit", 0, 0, 2, 0, 0, 1, 0, 3, 2},
        {"A medium, computer at level 1", 0, 0, 2, 1, 1, 1, 0x200, 3, 2},
        {"B medium near", 0, 2, 2, 0, 0, 0, 0x38, 8, 2},
        {"B heavy far", 0, 2, 4, 0, 0, 0, 0x41, 0x0B, 4},
        {"B heavy, bit 1", 0, 2, 4, 2, 0, 0, 0x200, 0x1F, 2},
        {"crouching A heavy", 2, 0, 4, 0, 0, 0, 0, 14, 2},
        {"crouching B light", 2, 2, 0, 0, 0, 0, 0, 15, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec32(0, S8::kRoutine, 0x000A0002);
        setRec8(0, S8::kStance, c.stance);
        setRec8(0, S8::kButtonGroup, c.group);
        setRec8(0, S8::kStrength, c.strength);
        setRec8(0, S8::kStartDirection, c.direction);
        setRec8(0, S8::kCpuControlled, c.cpu);
        setRec8(0, S8::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S8::kOpponentBoxDistance, c.distance);
        runOn(0, &c8NormalAttack);
        // The attack's frame number is read back from the cancel window byte, which holds
        // kFirstCancelWindow plus that number.
        EXPECT_EQ(rec8(0, S8::kCancelKeepB) - kFirstCancelWindow, c.frame);
        EXPECT_EQ(phase(), c.phase);
        // The posture is set on the frames after the start, which ends the hold.
        runOn(0, &c8NormalAttack);
        EXPECT_EQ(rec8(0, S8::kCrouchPosture), c.stance != 0 ? 1 : 0);
    }
}

// The heavy near punch: on its second hit a human at level 0xFF holding up leaps with frame 0x20.
TEST_F(Slot8Test, TheHeavyNearPunchLeapsAfterItsSecondHitOnlyForAHumanAtLevelFFHoldingUp) {
    // Every row after the first changes one condition of the leaping case, so a failure points at
    // the condition that was ignored.
    const struct {
        const char* name;
        s8 level;
        u8 cpu;
        u16 held;
        bool leaps;
    } cases[] = {{"human, 0xFF, up", -1, 0, kUp, true},
                 {"human, 0xFF, no up", -1, 0, 0, false},
                 {"human, level 0, up", 0, 0, kUp, false},
                 {"computer, 0xFF, up", -1, 1, kUp, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec32(0, S8::kRoutine, 0x000A0002);
        setRec8(0, S8::kStrength, 4);
        setRec8(0, S8::kGaugeLevel, static_cast<u8>(c.level));
        setRec8(0, S8::kCpuControlled, c.cpu);
        // Distance 0 selects the near version of the heavy punch, the one that enters phase 4.
        setRec16(0, S8::kOpponentBoxDistance, 0);
        runOn(0, &c8NormalAttack);
        ASSERT_EQ(phase(), 4);
        setRec16(0, S8::kDirectionInput, c.held);
        // No real hit takes place; the contact byte is written by hand before each frame. It is
        // set again for the second pass so that the routine sees two separate hits.
        for (u32 hit = 0; hit < 2; ++hit) {
            setRec8(0, S8::kAttackContact, 1);
            runOn(0, &c8NormalAttack);
        }
        EXPECT_EQ(phase() == 6, c.leaps);
        if (c.leaps) {
            EXPECT_EQ(rec8(0, S8::kCancelKeepB) - kFirstCancelWindow, 0x20);
            EXPECT_EQ(rec32(0, S8::kVelX), fixedOf(-2.0)) << "toward the facing side";
            EXPECT_EQ(rec32(0, S8::kVelY), fixedOf(8.0));
            // The attack is followed while its action stays 0x0A. It must then be in the neutral
            // routine, off its airborne flag and exactly at floor height.
            for (u32 i = 0; i < 300 && rec8(0, S8::kAction) == 0x0A; ++i)
                runOn(0, &c8NormalAttack);
            EXPECT_EQ(rec32(0, S8::kRoutine), 0x00000002u);
            EXPECT_EQ(rec8(0, S8::kAirborne), 0);
            EXPECT_EQ(rec16(0, S8::kY), rec16(0, S8::kFloorY));
        }
    }
}

TEST_F(Slot8Test, TheAirAttackTakesFrame1EForTheHeavyPunchHeldDown) {
    // The frames run six to a row from 0x12, punches before kicks. Heavy kick is 0x12 + 5 = 0x17,
    // and medium kick in the second row is 0x12 + 6 + 4 = 0x1C. Holding down changes the heavy
    // punch alone: the heavy kick row keeps 0x17.
    const struct {
        const char* name;
        u16 buttons;
        u16 direction;
        u8 kind;
        u8 frame;
    } cases[] = {
        {"light punch", 0x0100, 0, 0, 0x12},
        {"heavy punch", 0x0400, 0, 0, 0x14},
        {"heavy punch, down", 0x0400, kDown, 0, 0x1E},
        {"heavy kick, down", 0x4000, kDown, 0, 0x17},
        {"medium kick, second row", 0x2000, 0, 1, 0x1C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec8(0, S8::kAirborne, 1);
        setRec16(0, S8::kPressedButtons, c.buttons);
        setRec16(0, S8::kDirectionInput, c.direction);
        setRec8(0, S8::kMoveDirection, c.kind);
        runOn(0, &c8AirAttackStart);
        EXPECT_EQ(phase(), 6);
        EXPECT_EQ(rec8(0, S8::kStance), 4);
        EXPECT_EQ(rec8(0, S8::kCancelKeepB) - kFirstCancelWindow, c.frame);
    }
}

TEST_F(Slot8Test, TheWinPoseTakesThePresetOrARandomOneAndPose6Becomes4InASetting) {
    // The preset byte holds twice the pose number, so 12 asks for pose 6 and 14 for pose 7. A
    // setting word of 2 changes pose 6 from animation 0x31 to 0x26, the one for pose 4.
    const struct {
        const char* name;
        u8 preset;
        u16 setting;
        u8 animation;
    } cases[] = {{"preset 2", 4, 0, 0x24},
                 {"preset 7", 14, 0, 0x32},
                 {"preset 6", 12, 0, 0x31},
                 {"preset 6 in a setting", 12, 2, 0x26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec8(0, S8::kPoseChoice, c.preset);
        write16(workRamGlobal(WorkRamGlobals::kSettingRecord), c.setting);
        setRec32(0, S8::kRoutine, 0x00040802);
        runOn(0, &c8Pose08);
        EXPECT_EQ(rec8(0, S8::kAction), 6);
        EXPECT_EQ(rec8(0, S8::kScriptTimer), 60);
        EXPECT_EQ(rec32(0, S8::kFramePointer), set0(c.animation));
    }
    // The setting is a global, so it is put back to 0 before the random choices below, which must
    // not be changed by it.
    write16(workRamGlobal(WorkRamGlobals::kSettingRecord), 0);
    // Without a preset every random choice is one of the table's poses.
    std::set<BoardAddress> shown;
    // 59 seeds are enough for every pose to turn up. The sets are compared for equality, so a pose
    // outside the table fails and so does one that is never drawn. Animation 0x31 of preset 6 is
    // not among the random ones.
    for (u16 seed = 1; seed < 60; ++seed) {
        place();
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        setRec32(0, S8::kRoutine, 0x00040802);
        runOn(0, &c8Pose08);
        shown.insert(rec32(0, S8::kFramePointer));
    }
    const std::set<BoardAddress> table = {set0(0x23), set0(0x32), set0(0x24), set0(0x25), set0(0x26)};
    EXPECT_EQ(shown, table);
}

TEST_F(Slot8Test, TheCountersStartByLevelAndTheSetUpHookAttachesItsObject) {
    // The same start routine picks the counter by level: 0 gives the air one, 1 and -1 the ground
    // one.
    for (const s8 level : {s8{0}, s8{1}, s8{-1}}) {
        SCOPED_TRACE(+level);
        place();
        setRec8(0, S8::kGaugeLevel, static_cast<u8>(level));
        setRec8(0, S8::kFacing, 1);
        runOn(0, &c8CounterStartAir);
        const bool air = level == 0;
        EXPECT_EQ(commandMove(), air ? kC8AirCounter : kC8GroundCounter);
        EXPECT_EQ(rec8(0, S8::kFacing), rec8(0, S8::kSavedFacing));
        // The opponent is frozen for 4 frames less than the player is invulnerable: 0x15 against
        // 0x19 in the air, 0x16 against 0x1A on the ground.
        EXPECT_EQ(rec8(1, S8::kHitStopTimer), air ? 0x15 : 0x16);
        EXPECT_EQ(rec8(0, S8::kInvulnerableTimer), air ? 0x19 : 0x1A);
        EXPECT_EQ(rec32(0, S8::kFramePointer), set1(air ? 3 : 4));
        EXPECT_TRUE(untilNeutral(300));
    }
    place();
    setRec8(0, S8::kFacing, 1);
    runOn(0, &c8SetupHook);
    // The record keeps its follower as a 16-bit word that has to be widened to an address before
    // the object's header can be read. The check for 0 comes before the reads because 0 means no
    // object was attached.
    const BoardAddress object = addressFromWord(rec16(0, S8::kFollower));
    ASSERT_NE(rec16(0, S8::kFollower), 0);
    EXPECT_EQ(read8(object + ObjectHeader::kObjectType), kC8FollowerType);
    EXPECT_EQ(read8(object + ObjectHeader::kObjectSubtype), 0);
    EXPECT_EQ(read8(object + ObjectHeader::kFacing), 1);
    EXPECT_EQ(read16(object + ObjectHeader::kOwner), wordFromAddress(record(0)));
}

// The pair's activation, the grab by kick and the start button's move leave +0xA9 as it was.
TEST_F(Slot8Test, TheNonAttackingCommandsLeaveTheAttackingByteAsItWas) {
    const struct {
        const char* name;
        u16 pressed;
        u8 move;
    } cases[] = {{"pair", 0x1100, kC8GaugeModeActivation}, {"start button", 0x8000, kC8ButtonMove}};
    for (const auto& c : cases) {
        // Both starting values are tried, so a command that clears the byte and one that sets it
        // are each caught.
        for (const u8 before : {u8{0}, u8{1}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(before));
            place();
            setRec8(0, S8::kGaugeLevel, 1); // the pair's level
            setRec16(0, S8::kGauge, 144);
            // Gauge and permission are granted to both rows, so neither command is turned down for
            // lack of them.
            setRec8(0, S8::kSetupPermission, 1);
            setRec8(0, S8::kCounterHittable, before);
            setRec16(0, S8::kPressedButtons, c.pressed);
            runOn(0, &c8CommandInput);
            ASSERT_EQ(commandMove(), c.move);
            EXPECT_EQ(rec8(0, S8::kCounterHittable), before);
        }
    }
}

// The first frame must select the entrance animation. The rest is run for up to 300 frames until
// the routine long is the neutral 0x00000002, and by then the byte set to 1 at the start has to be
// cleared and the standing animation in place.
TEST_F(Slot8Test, TheEntrancePlaysTheSharedPoseToItsEndAndStands) {
    setRec32(0, S8::kRoutine, 0x00000E02);
    setRec8(0, S8::kByte124, 1);
    runOn(0, &c8Pose0E);
    EXPECT_EQ(rec32(0, S8::kFramePointer), set0(kC8EntranceAnimation));
    for (u32 i = 0; i < 300 && rec32(0, S8::kRoutine) != 0x00000002u; ++i)
        runOn(0, &c8Pose0E);
    EXPECT_EQ(rec32(0, S8::kRoutine), 0x00000002u);
    EXPECT_EQ(rec8(0, S8::kByte124), 0);
    EXPECT_EQ(rec32(0, S8::kFramePointer), set0(0));
    EXPECT_EQ(addressSpaceFaults().reads, 0u);
}

TEST_F(Slot8Test, AMoveOrPhasePastItsTableIsRefusedAndCounted) {
    // The first row has a move number past the move table, the other two a valid move with a phase
    // past that move's own table.
    const struct { u8 move, phase; } cases[] = {{0x14, 0}, {kC8GaugeModeActivation, 6}, {kC8Grab, 0x10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " phase " + std::to_string(c.phase));
        place();
        startMove(c.move, 0);
        setRec8(0, S8::kSubState, c.phase);
        const u32 before = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, &c8MoveDispatcher);
        }
        // The refusal is counted exactly once and the phase stays as written, so the bad entry was
        // not run as if it were some other phase.
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(phase(), c.phase);
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot8Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    for (const u8 move : {kC8Rush, kC8ComboRush, kC8Grab, kC8LeapGrab, kC8Charges, kC8AirCounter,
                          kC8ButtonMove, kC8GroundCounter, kC8GaugeModeActivation, kC8HitGrab}) {
        for (const u8 s : {u8{0}, u8{4}}) {
            SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s));
            place(690);
            setRec16(0, S8::kGauge, 144);
            setRec8(0, S8::kSetupPermission, 1);
            // The counters are begun through their own start routine, which chooses by gauge
            // level, so the level is set first: 0 for the air counter and 1 for the ground one.
            if (move == kC8GroundCounter || move == kC8AirCounter) {
                setRec8(0, S8::kGaugeLevel, move == kC8AirCounter ? 0 : 1);
                runOn(0, &c8CounterStartAir);
                ASSERT_EQ(commandMove(), move);
            } else {
                startMove(move, s, 0x00100002);
                setRec32(0, S8::kSecondDispatch, 0);
            }
            ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
            // The three fault counters are added up, so a single stray read, write or jump during
            // the move is enough to fail.
            EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls,
                      0u);
            clearAddressSpaceFaults();
        }
    }
}

TEST_F(Slot8Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(8, 8, longest), "");
    EXPECT_LE(longest, 600u);
    // The memory is copied before SetUp() wipes the board for the second fight. The comparison
    // below uses EXPECT_TRUE, so a difference is reported as false without printing two whole
    // memory images.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(8, 8, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

// The script asks for every move, the combination rush by each even code; with the gauge kept
// full at level 0 every test admits it, and no odd code reaches the run's table.
TEST_F(Slot8Test, TheComputerPlaysItsScriptedMovesAgainstTheNeutralSlot) {
    pair(8, kC8Opponent, 736, 544);
    setRec8(0, S8::kCpuControlled, 1);
    // A fixed random state makes the computer's choices repeatable, so the moves expected below
    // either turn up on every run or on none.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves, codes;
    InputTimeline idle;
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   // Moves use up the gauge, so it is refilled on each frame;
                                   // otherwise the computer's tests would start refusing the gauge
                                   // moves.
                                   if (rec16(0, S8::kGauge) < 144)
                                       setRec16(0, S8::kGauge, 144);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S8::kVitality, 144);
                                   // Move 0 is a real move, so the test is for 0 or more. The set
                                   // keeps one entry for a move however many frames it lasts.
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                                   if (commandMove() == kC8ComboRush)
                                       codes.insert(rec8(0, S8::kButtonGroup));
                               }),
              "");
    for (const u8 m : {kC8Rush, kC8ComboRush, kC8Grab, kC8LeapGrab, kC8Charges, kC8AirCounter,
                       kC8GroundCounter, kC8GaugeModeActivation, kC8HitGrab})
        EXPECT_EQ(moves.count(m), 1u) << +m;
    // Equality also rules out extra codes: an odd one in the set would fail here as well as in the
    // fault counter.
    EXPECT_EQ(codes, (std::set<u8>{0, 2, 4, 6}));
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace slot8_test

/*
 * These tests run the routines of a character with two forms, slots 17 and 19, on the board's
 * memory and check the fields they leave behind. Record 0 is the character under test and record 1
 * its opponent. Some tests feed raw input words through the command reader; others write a state
 * straight into the records and step a single routine with runOn. Both ways share the same
 * records, so a test or table row begins by placing the pair again before it sets its own fields.
 * The last tests let whole fights run and watch for moves that fail to end, counted faults and
 * differences between two runs.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot17_character.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include <string>
#include <tuple>
#include <vector>

namespace slot17_test {
namespace {

using namespace board;
using namespace fight;
using S17 = Slot17Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
// Each group has three strength bits, and the move's strength is 0, 2 or 4 from the lowest up:
// 0x0100, 0x0200 and 0x0400 for light, 0x1000, 0x2000 and 0x4000 for heavy. The two "All" masks
// are the three bits of a group together.
constexpr u16 kLightA = 0x0100, kLightAll = 0x0700, kHeavyA = 0x1000, kHeavyAll = 0x7000, kButton15 = 0x8000;

// The helpers are static and keep nothing of their own; what they set lives in the records.
// Whatever a helper does not write therefore stays as the last placement or routine left it.
class Slot17Test : public chars2::CommandRunTest {
protected:
    // The base set-up and both data registrations come before the load. Faults are cleared after
    // it, so the tests that compare the fault count start from zero. A failed assertion returns
    // from here at once and leaves the pair unplaced.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    // Record 0 stands at 736 and the opponent at 544, which gives facing 0, so forward is toward
    // smaller x in tests that use this placement. A level of -1 is stored as the byte 0xFF. The
    // gauge starts at 144, enough for each gauge move tried here unless a test lowers it.
    static void place(u8 form = kSlot17, s8 level = 0) {
        pair(form, 0, 736, 544);
        setRec8(0, S17::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S17::kGauge, 144);
    }
    // A charge of `held` long enough for the charge commands, then `release`.
    static std::vector<u16> charged(u16 held, u16 release) {
        // The result is 65 words: 64 frames of the held direction, then one frame with the release
        // and its button.
        std::vector<u16> words(64, held);
        words.push_back(release);
        return words;
    }
    // Tests compare this start address with the record's frame pointer, which moves on as the
    // animation plays, so the comparison belongs right after the frame that loads the animation.
    static BoardAddress set1(u32 n) { return animationStart(0, S17::kAnimationTable1, n); }
    // Record 0 in a normal attack's phase 0 with the button `group` and `strength`, the opponent's
    // box `distance` away.
    static void startAttack(u8 stance, u8 group, u8 strength, u16 distance) {
        // The whole 32-bit word is written so that the action and its phase change together. Bits
        // 16 to 23 hold the action, the same byte that reads back as kAction, here 0x0A.
        setRec32(0, S17::kRoutine, 0x000A0002);
        setRec8(0, S17::kStance, stance);
        setRec8(0, S17::kButtonGroup, group);
        setRec8(0, S17::kStrength, strength);
        // At level 1 the back bit in this field picks the near attack whatever the distance, so it
        // is cleared here and a test that wants it sets it afterwards.
        setRec8(0, S17::kStartDirection, 0);
        setRec16(0, S17::kOpponentBoxDistance, distance);
    }
    // Record 0 in the flurry's re-press step at `strength`.
    static void enterFlurry(u8 strength) {
        // Steps the move from its start instead of writing sub-state 4 directly, so the fields
        // prepared by the earlier steps are in place. Ten frames are the limit. The closing
        // assertion returns only from this helper; the calling test carries on after recording the
        // failure.
        place(kSlot17);
        startMove(kS17Flurry, strength);
        for (int i = 0; i < 10 && rec8(0, S17::kSubState) != 4; ++i)
            runOn(0, &slot17SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S17::kSubState), 4);
    }
    // Normal and air attacks are numbered in this table, while the special moves' animations are
    // mostly looked up through set1.
    static BoardAddress attackStart(u32 n) { return animationStart(0, S17::kFrameBlockTable, n); }
    // Runs record 0's move until `done` or `limit` frames; the frames run.
    template <typename Done> static u32 runMoveUntil(Done done, u32 limit = 400) {
        // The condition is tested before the first frame, so a state already reached returns 0
        // without running anything. A return equal to the limit means failure, even if the
        // condition came true on that very last frame; callers therefore assert a result below the
        // limit. The condition is called once before each frame and once at the end, which lets
        // one with side effects act per frame.
        u32 frames = 0;
        while (!done() && frames < limit) {
            runOn(0, &slot17SpecialMoveDispatch);
            ++frames;
        }
        return frames;
    }

    // Record 0 in move 8's recovery with a hit made this frame.
    static void lingeringHitLands(u8 strength) {
        // Skips the wind-up: sub-state 6, a cue with bit 7 and the contact flag are written by
        // hand, and the single frame run afterwards applies the hit. The order matters, since
        // startMove comes first and the three fields must survive it.
        startMove(kS17LingeringHit, strength, 0x00100002);
        setRec8(0, S17::kSubState, 6);
        setRec8(0, S17::kFrameCue, 0x80);
        setRec8(0, S17::kAttackContact, 1);
        runOn(0, &slot17SpecialMoveDispatch);
    }
    // The animation table row record 0's column gives its slot now.
    static u32 tableRow() { return rec32(0, S17::kAnimationTable0); }
};

// --- command input ---

TEST_F(Slot17Test, EachCommandStartsItsMoveInItsFormAndAtItsLevels) {
    // The levels column lists where the command must start its move. The levels left out are tried
    // too and must not give that move. Move 4 has two rows because form 19 has it at all three
    // levels and form 17 at -1 alone.
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        u8 form;
        std::vector<s8> levels;
    } rows[] = {
        {"bouncing rise",
         {kFwd, kDown, kDownFwd | kHeavyA},
         kS17BouncingRise,
         0x000E0002,
         kSlot17,
         {-1, 0, 1}},
        {"lingering hit",
         {kDown, kDownBack, kBack, kDown, kDownBack | kLightA},
         kS17LingeringHit,
         0x00100002,
         kSlot17,
         {0}},
        {"dash grab",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kLightA},
         kS17DashGrab,
         0x00100002,
         kSlot17,
         {-1, 0}},
        {"move 0x0C",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA},
         kS17Move0C,
         0x00100002,
         kSlot19,
         {-1, 0}},
        {"move 4, form 19", charged(kBack, kFwd | kLightA), kS17Move04, 0x000E0002, kSlot19, {-1, 0, 1}},
        {"move 4, form 17", charged(kBack, kFwd | kLightA), kS17Move04, 0x000E0002, kSlot17, {-1}},
        {"edge leap", charged(kDown, kUp | kHeavyA), kS17EdgeLeap, 0x000E0002, kSlot19, {-1, 0, 1}},
        {"button 15, form 17", {kButton15}, kS17Button15, 0x000E0002, kSlot17, {-1, 0, 1}},
        {"button 15, form 19", {kButton15}, kS17Button15, 0x000E0002, kSlot19, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(r.form, level);
            // One use is granted because the button-15 move spends one; the other rows are run
            // with the same grant.
            setRec8(0, S17::kSetupPermission, 1);
            setRec8(0, S17::kFacing, 1); // turned from the saved facing 0
            std::vector<u16> words = r.words;
            // Two empty words follow the command, so a move that starts a frame after its last
            // word is still seen.
            words.insert(words.end(), {0, 0});
            const int move = playUntilMove(words);
            // At a level that is not listed, some other move or a plain attack may come out of the
            // same words, so only the row's own move is ruled out and the state checks are
            // skipped.
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The mask drops the top byte and bits 4 to 7, leaving the action, the next byte and
            // the low four bits. For example 0x000E0002 and 0x000E0012 would both pass as
            // 0x000E0002.
            EXPECT_EQ(rec32(0, S17::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S17::kFacing), 0);
            EXPECT_EQ(rec8(0, S17::kCharacterSlot), r.form);
        }
    }
}

// Five light presses, each soon after the last; the normal attacks they start are cancelled into
// it while their window is open.
TEST_F(Slot17Test, RapidLightPressesStartTheFlurryInForm17Only) {
    // An empty word between presses makes each press a new one instead of a held button.
    const std::vector<u16> presses = {kLightA, 0, kLightA, 0, kLightA, 0, kLightA, 0, kLightA, 0};
    for (const auto& [form, starts] : {std::pair<u8, bool>{kSlot17, true}, {kSlot19, false}}) {
        SCOPED_TRACE(+form);
        place(form);
        // The left side runs the frames and must come first; the move number is read only when a
        // move did start, so a number left over from before cannot count.
        EXPECT_EQ(frameAMoveStarts(presses, 20) != 0 && rec8(0, S17::kSpecialMoveNumber) == kS17Flurry,
                  starts);
    }
}

// --- the form change ---

TEST_F(Slot17Test, TheFormCommandChangesAFreePlayerAtOnceWithTheOtherFormsTables) {
    // The group that asks for the change depends on the current form: all three heavy buttons take
    // 17 to 19, and all three light ones take 19 to 17.
    for (const auto& [form, command, other] :
         {std::tuple<u8, u16, u8>{kSlot17, kHeavyAll, kSlot19}, {kSlot19, kLightAll, kSlot17}}) {
        SCOPED_TRACE(+form);
        place(form);
        const u32 row = tableRow();
        EXPECT_EQ(playUntilMove({command}), kS17FormChange);
        // The change itself runs on the next frame.
        EXPECT_EQ(play({0}), "");
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), other);
        EXPECT_NE(tableRow(), row);
        // The slot is checked again after the return to neutral, so a change that was undone when
        // its move ended would be caught.
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), other);
    }
}

// A refused command has to leave the pending field at zero as well. A request left there would not
// show at once but would change the form at the next return to neutral, as the test after this one
// relies on.
TEST_F(Slot17Test, TheOtherFormsCommandDoesNothingAndLevelMinus1IgnoresTheCommand) {
    place(kSlot17);
    EXPECT_EQ(playUntilMove({kLightAll, 0}), -1) << "form 17 changes by the heavy group";
    place(kSlot17, -1);
    EXPECT_EQ(playUntilMove({kHeavyAll, 0}), -1);
    EXPECT_EQ(rec8(0, S17::kPendingSlotToggle), 0);
    EXPECT_EQ(rec8(0, S17::kCharacterSlot), kSlot17);
}

// Busy in a normal attack, the request waits for the return to neutral; a second request (by the
// other form's group, as the pending bit asks) cancels it.
TEST_F(Slot17Test, DuringANormalAttackTheChangeWaitsForNeutralAndTwoRequestsCancelOut) {
    // The second request uses the light group although the character is still form 17, because a
    // pending request already counts as being in the other form.
    for (const auto& [requests, form] :
         {std::pair<std::vector<u16>, u8>{{kHeavyAll}, kSlot19}, {{kHeavyAll, kLightAll}, kSlot17}}) {
        SCOPED_TRACE(requests.size());
        place(kSlot17);
        ASSERT_EQ(play({kLightA}), "");
        ASSERT_EQ(rec8(0, S17::kAction), 0x0A) << "in a normal attack";
        for (const u16 w : requests) {
            ASSERT_EQ(play({w}), "");
            EXPECT_NE(commandMove(), kS17FormChange);
        }
        // The pending field goes up by one per request: 1 after a single one, which leads to form
        // 19, and 2 after both, which leads to no change. Either value is back at 0 once neutral
        // is reached.
        EXPECT_EQ(rec8(0, S17::kPendingSlotToggle), requests.size());
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), kSlot17) << "not before the attack ends";
        ASSERT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), form);
        EXPECT_EQ(rec8(0, S17::kPendingSlotToggle), 0);
    }
}

TEST_F(Slot17Test, EachFormWalksAtItsOwnSpeedsAndAChangeTakesTheOtherFormsAtOnce) {
    // Record 0 on the left facing 1: forward is toward larger x. Level 0.
    const auto perFrame = [](u16 word) {
        // Three frames go by before the measurement so that the walk is already under way, and the
        // fourth alone is measured.
        play({word, word, word});
        const u32 x = rec32(0, S17::kPosX);
        play({word});
        // The difference is taken unsigned and then cast, so a step toward smaller x comes out
        // negative: 0x24000 less gives -0x24000.
        return static_cast<s32>(rec32(0, S17::kPosX) - x);
    };
    // Positions and speeds are fixed-point with 16 fraction bits. 0x2C000 is 2.75 pixels a frame,
    // 0x24000 is 2.25 and 0x38000 is 3.5.
    for (const auto& [form, forward, back] :
         {std::tuple<u8, s32, s32>{kSlot17, 0x2C000, -0x24000}, {kSlot19, 0x38000, -0x2C000}}) {
        SCOPED_TRACE(+form);
        pair(form, 0, 544, 736);
        setRec8(0, S17::kGaugeLevel, 0);
        // The direction constants are named for facing 0. Here the player faces 1, so the raw bit
        // called kBack is the one that walks forward.
        EXPECT_EQ(perFrame(kBack), forward);
        EXPECT_EQ(perFrame(kFwd), back);
    }
    // Form 17 changed into 19 by the command walks as 19 does.
    pair(kSlot17, 0, 544, 736);
    // The level is written again because pair is called directly here and place, which would set
    // it, is not.
    setRec8(0, S17::kGaugeLevel, 0);
    ASSERT_EQ(playUntilMove({kHeavyAll}), kS17FormChange);
    ASSERT_TRUE(untilNeutral(600));
    ASSERT_EQ(rec8(0, S17::kCharacterSlot), kSlot19);
    EXPECT_EQ(perFrame(kBack), 0x38000);
}

// Reads the converted data directly, without running a walk or jump, so a wrong entry shows up by
// slot, table and index.
TEST_F(Slot17Test, TheWalkAndJumpTablesHoldBothFormsValuesAtEveryLevel) {
    // The indices are form, table, then forward and back speed, with the signs of facing 0.
    // 0xFFFD4000 is -0x2C000, the same 2.75 pixels forward that form 17 walks at level 0.
    const u32 walk[2][3][2] = {
        {{0xFFFD4000, 0x00024000}, {0xFFFD2000, 0x00026000}, {0xFFFD3000, 0x00025000}},
        {{0xFFFC8000, 0x0002C000}, {0xFFFC6000, 0x0002E000}, {0xFFFC7000, 0x0002D000}}};
    // Turns a decimal value into fixed point: 7.5 gives 0x78000 and -0.34375 gives -0x5800, or
    // 0xFFFFA800. The values used are exact multiples of 1/65536, so nothing is rounded. The step
    // through s32 is needed because converting a negative double straight to an unsigned type is
    // undefined.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    // The first two jump tables hold the same values for a form, so one array per form serves both
    // of them. In the third table the forms do not differ, and minus1 serves both.
    const u32 formJumps[2][4][4] = {{{0, f(7.5), 0, f(-0.34375)},
                                     {0, f(7.5), 0, f(-0.34375)},
                                     {f(-3.125), f(7.5), f(0.01953125), f(-0.34375)},
                                     {f(2.5), f(7.5), 0, f(-0.34375)}},
                                    {{0, f(8.5), 0, f(-0.3984375)},
                                     {0, f(8.5), 0, f(-0.3984375)},
                                     {f(-3.75), f(8.5), 0, f(-0.3984375)},
                                     {f(4), f(8.5), 0, f(-0.3984375)}}};
    const u32 minus1[4][4] = {{0, f(8), 0, f(-0.37109375)},
                              {0, f(8), 0, f(-0.37109375)},
                              {f(-3.4375), f(8), f(0.009765625), f(-0.37109375)},
                              {f(3.25), f(8), 0, f(-0.37109375)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    for (u32 form = 0; form < 2; ++form) {
        const u32 slot = form == 0 ? kSlot17 : kSlot19;
        for (u32 t = 0; t < 3; ++t) {
            SCOPED_TRACE(std::to_string(slot) + " table " + std::to_string(t));
            // A walk table is 256 bytes with 8 bytes per slot. Slot 19 in table 1 is at 256 + 152
            // = 408, its forward speed first and its back speed 4 bytes on.
            EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * slot), walk[form][t][0]);
            EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * slot + 4), walk[form][t][1]);
            // A jump table is 2048 bytes, with 64 bytes per slot and 16 per set. Slot 17, table 1,
            // set 2, value 3 is at 2048 + 1088 + 32 + 12 = 3180.
            for (u32 set = 0; set < 4; ++set)
                for (u32 i = 0; i < 4; ++i)
                    EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * slot + 16 * set + 4 * i),
                              t == 2 ? minus1[set][i] : formJumps[form][set][i])
                        << set << " " << i;
        }
    }
}

// --- the dive's height ---

TEST_F(Slot17Test, TheDiveStartsOnlyLowInAJump) {
    // 24 above the floor is the last height that works for form 19, and 25 is refused. Form 17 at
    // 24 shows that height alone is not enough.
    for (const auto& [form, above, starts] :
         {std::tuple<u8, s16, bool>{kSlot19, 24, true}, {kSlot19, 25, false}, {kSlot17, 24, false}}) {
        SCOPED_TRACE(std::to_string(form) + " " + std::to_string(above));
        place(form);
        ASSERT_EQ(play({kUp}), "");
        // The jump has start-up frames on the ground, so empty words are played until the airborne
        // flag is set. The assertion after the loop catches a jump that never left the floor.
        for (int i = 0; i < 120 && rec8(0, S17::kAirborne) == 0; ++i)
            ASSERT_EQ(play({0}), "");
        ASSERT_NE(rec8(0, S17::kAirborne), 0);
        // The command, with the jump held at the height.
        int move = -1;
        for (const u16 w : {kDown, kDownBack, kBack, kDown, static_cast<u16>(kDownBack | kHeavyA)}) {
            // Height and vertical speed are written again before each word. Otherwise the jump
            // would rise or fall during the five words, and the height at the last one would not
            // be the height under test.
            setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + above));
            setRec32(0, S17::kVelY, 0x10000);
            ASSERT_EQ(play({w}), "");
            if (commandMove() >= 0) {
                move = commandMove();
                break;
            }
        }
        // A different move may come out where the dive is refused, so the comparison is with the
        // dive's number and not with -1.
        EXPECT_EQ(move == kS17DiveAndHops, starts) << move;
    }
}

// --- the computer ---

TEST_F(Slot17Test, TheComputerTakesTheFormItWantsBeforeTheMovesCondition) {
    // The form is switched first and the move's condition is judged in the new form. With the flag
    // set, form 17 asking for the edge leap becomes 19 and gets a yes; without it, it stays 17 and
    // gets a no. The gauge rows sit on either side of a limit: the dive passes with 5 and fails
    // with 4.
    const struct {
        u8 form;
        u8 flags;
        u8 move;
        s8 level;
        u16 gauge;
        u8 formAfter;
        bool yes;
    } rows[] = {
        {kSlot17, kS17CpuWantsForm19, kS17EdgeLeap, 0, 0, kSlot19, true},
        {kSlot17, 0, kS17EdgeLeap, 0, 0, kSlot17, false},
        {kSlot19, 0, kS17Flurry, 0, 0, kSlot17, true},
        {kSlot19, kS17CpuWantsForm19, kS17Flurry, 0, 0, kSlot19, false},
        {kSlot17, kS17CpuWantsForm19, kS17EdgeLeap, -1, 0, kSlot17, false}, // no switch at -1
        {kSlot17, kS17CpuWantsForm19, kS17FormChange, 0, 0, kSlot17, true}, // moves 0x10 up: none
        {kSlot19, kS17CpuWantsForm19, kS17DiveAndHops, 0, 5, kSlot19, true},
        {kSlot19, kS17CpuWantsForm19, kS17DiveAndHops, 0, 4, kSlot19, false},
        {kSlot19, kS17CpuWantsForm19, kS17Move0C, 0, 47, kSlot19, false},
        {kSlot17, 0, kS17LingeringHit, 1, 144, kSlot17, false},
        {kSlot17, 0, kS17DashGrab, -1, 48, kSlot17, true},
        {kSlot17, 0, kS17FormChange, -1, 0, kSlot17, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.form) + " move " + std::to_string(r.move) + " level " +
                     std::to_string(r.level));
        place(r.form, r.level);
        setRec16(0, S17::kGauge, r.gauge);
        setRec8(0, S17::kCpuFormFlags, r.flags);
        setRec8(0, S17::kSpecialMoveNumber, r.move);
        // An arbitrary marker value: the form switch loads other tables, and the caller's register
        // has to come through unchanged whether or not a switch happened.
        gCpu.A0 = 0x00C0FFEE;
        runOn(0, &slot17CpuMoveCheck);
        // The routine's answer comes back in the flag result and not in a record field, so it has
        // to be read before anything else runs.
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), r.formAfter);
        EXPECT_EQ(gCpu.A0, 0x00C0FFEEu) << "kept across the reload";
    }
}

TEST_F(Slot17Test, TheReversalsStartByLevelAndFormWithTheirFreezesAndAnimations) {
    // In each row the invulnerable time is four above the opponent's freeze, such as 0x17 against
    // 0x13. The last row is the odd one: form 19 at level 0 takes the air reversal even from the
    // ground routine.
    const struct {
        u8 form;
        s8 level;
        Routine row;
        u8 move, freeze, safe;
        u32 animation;
    } rows[] = {
        {kSlot17, 1, &slot17CpuReversalAir, kS17AirReversal, 0x13, 0x17, 8},
        {kSlot19, 1, &slot17CpuReversalAir, kS17AirReversal, 0x18, 0x1C, 0x0A},
        {kSlot17, 1, &slot17CpuReversalGround, kS17GroundReversal, 0x10, 0x14, 7},
        {kSlot19, -1, &slot17CpuReversalGround, kS17GroundReversal, 0x13, 0x17, 9},
        {kSlot19, 0, &slot17CpuReversalGround, kS17AirReversal, 0x18, 0x1C, 0x0A},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.form) + " level " + std::to_string(r.level));
        place(r.form, r.level);
        // These three fields are given values the routine must undo: a running hit stop, a crouch
        // and a turned facing. Starting them at zero would let the checks below pass without the
        // routine doing anything.
        setRec8(0, S17::kHitStopTimer, 9);
        setRec8(0, S17::kCrouchPosture, 1);
        setRec8(0, S17::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S17::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S17::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S17::kStrength), 4);
        EXPECT_EQ(rec8(0, S17::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S17::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S17::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S17::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S17::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S17::kFacing), 0);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(r.animation));
    }
}

// A same-strength pair of both groups is the gauge move, except while +0x28A counts.
TEST_F(Slot17Test, APairPressStartsThePairGaugeMoveUnlessADizzinessLocksItOut) {
    // The two open rows cover both forms. The locked row repeats form 17 with a count of 10, and
    // there the pair must not give the gauge move.
    for (const auto& [lock, form] : {std::pair<u8, u8>{0, kSlot17}, {0, kSlot19}, {10, kSlot17}}) {
        SCOPED_TRACE(std::to_string(lock) + " " + std::to_string(form));
        place(form, 1);
        setRec8(0, S17::kAfterDizzy, lock);
        // 0x0100 and 0x1000 are the lowest strength of each group, pressed on the same frame as
        // 0x1100.
        const int move = playUntilMove({static_cast<u16>(kLightA | kHeavyA), 0});
        EXPECT_EQ(move == kS17PairGaugeMove, lock == 0);
    }
}

// --- normal and air attacks ---

TEST_F(Slot17Test, StandingAttacksAreNearUpToTheirFormsDistanceAndFarBeyond) {
    // The near attack's number is 3 * group + strength, and the far one follows it: group 2 at
    // strength 4 gives 10 near and 11 far. The limit itself still counts as near. For form 17 at
    // level 0 it is 88 for group 0 at strength 2, while 49 is already far for the same button in
    // form 19 or at level -1.
    const struct {
        u8 form;
        s8 level;
        u8 group, strength;
        u16 distance;
        u32 attack;
    } rows[] = {
        {kSlot17, 0, 0, 2, 88, 2},  {kSlot17, 0, 0, 2, 89, 3},  {kSlot17, 0, 0, 0, 48, 0},
        {kSlot17, 0, 0, 0, 49, 1},  {kSlot17, 0, 2, 4, 48, 10}, {kSlot17, 0, 2, 4, 49, 11},
        {kSlot17, -1, 0, 2, 49, 3}, {kSlot19, 0, 0, 2, 49, 3},  {kSlot19, 0, 2, 0, 48, 6},
        {kSlot17, 1, 0, 2, 200, 3}, // a human at level 1: far without the back bit, whatever the distance
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "form " << +r.form << " level " << +r.level << " group " << +r.group << " strength "
                     << +r.strength << " distance " << r.distance);
        place(r.form, r.level);
        startAttack(0, r.group, r.strength, r.distance);
        // The routine is picked to match the slot just placed. Each form has its own, and the
        // distance limits differ between them.
        runOn(0, r.form == kSlot17 ? &slot17NormalAttack : &slot19NormalAttack);
        EXPECT_EQ(rec32(0, S17::kFramePointer), attackStart(r.attack));
        EXPECT_EQ(rec8(0, S17::kHold), 0);
        EXPECT_EQ(rec8(0, S17::kSubState), 2);
    }
    // At level 1 the back bit held at the press gives the near one.
    place(kSlot17, 1);
    startAttack(0, 0, 2, 200);
    // Bit 0 is the back direction. The distance stays at 200, so the near attack can only come
    // from this bit.
    setRec8(0, S17::kStartDirection, 1);
    runOn(0, &slot17NormalAttack);
    EXPECT_EQ(rec32(0, S17::kFramePointer), attackStart(2));
}

TEST_F(Slot17Test, CrouchingAttacksHoldAndSlot19sStrongLightOneDoublesItsDamage) {
    // Crouching attacks have no near and far pair. They start at number 12 with three per group:
    // group 0 at strength 4 is 12 + 2 = 14, and group 2 at strength 0 is 12 + 3 = 15.
    for (const auto& [form, group, strength, attack, doubled] :
         {std::tuple<u8, u8, u8, u32, bool>{kSlot17, 0, 4, 14, false},
          {kSlot17, 2, 0, 15, false},
          {kSlot19, 0, 4, 14, true},
          {kSlot19, 2, 4, 17, false}}) {
        SCOPED_TRACE(::testing::Message() << +form << " " << +group << " " << +strength);
        place(form);
        startAttack(2, group, strength, 0);
        // A value of 1 here means doubled damage. It is cleared first so that a 1 found later was
        // written by this attack.
        setRec8(0, S17::kDamageMultiplier, 0);
        runOn(0, form == kSlot17 ? &slot17NormalAttack : &slot19NormalAttack);
        EXPECT_EQ(rec32(0, S17::kFramePointer), attackStart(attack));
        EXPECT_EQ(rec8(0, S17::kDamageMultiplier), doubled ? 1 : 0);
        // The first call chose the attack and loaded its animation. The hold flag is set by the
        // following phase, so a second call is needed before it can be checked.
        runOn(0, form == kSlot17 ? &slot17NormalAttack : &slot19NormalAttack);
        EXPECT_EQ(rec8(0, S17::kHold), 1) << "from the second frame on";
    }
}

// Each frame's shift moves form 19 and level -1 standing attacks once; form 17's own do not move.
TEST_F(Slot17Test, TheFrameShiftMovesForm19AndLevelMinus1AttacksOncePerFrame) {
    // A computer is not involved here; the form and level alone decide whether the standing attack
    // obeys the shift.
    for (const auto& [form, level, moves] :
         {std::tuple<u8, s8, bool>{kSlot19, 0, true}, {kSlot17, -1, true}, {kSlot17, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << +form << " " << +level);
        place(form, level);
        startAttack(0, 0, 0, 0);
        runOn(0, form == kSlot17 ? &slot17NormalAttack : &slot19NormalAttack);
        const u16 x = rec16(0, S17::kX);
        // The shift is written after the first frame, because that frame loads the attack and its
        // animation data and could replace the value.
        setRec8(0, S17::kFrameShift, 5);
        runOn(0, form == kSlot17 ? &slot17NormalAttack : &slot19NormalAttack);
        // Facing 0: the shift is negated.
        EXPECT_EQ(rec16(0, S17::kX), static_cast<u16>(x - (moves ? 5 : 0)));
        // Clearing the shift is what limits it to one use; left in place it would move the player
        // again on the next frame. Form 17's own attacks do not consume it, so there the 5 is
        // still present.
        EXPECT_EQ(rec8(0, S17::kFrameShift) == 0, moves);
    }
}

TEST_F(Slot17Test, AComputerWhoseFormFlagDisagreesIsSwitchedAndRunByTheOtherFormsRoutine) {
    // At distance 60 the forms disagree, which makes the animation reveal whose routine finished
    // the work: 60 is near for form 17 and gives attack 2, but far for form 19 and gives 3. The
    // routine called is the one of the form before the switch.
    for (const auto& [form, flags, after, attack] :
         {std::tuple<u8, u8, u8, u32>{kSlot17, kS17CpuWantsForm19, kSlot19, 3}, {kSlot19, 0, kSlot17, 2}}) {
        SCOPED_TRACE(+form);
        place(form);
        setRec8(0, S17::kCpuControlled, 1);
        setRec8(0, S17::kCpuFormFlags, flags);
        startAttack(0, 0, 2, 60); // near for form 17 only
        runOn(0, form == kSlot17 ? &slot17NormalAttack : &slot19NormalAttack);
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), after);
        EXPECT_EQ(rec32(0, S17::kFramePointer), attackStart(attack));
    }
}

TEST_F(Slot17Test, AirAttacksByJumpKindGroupAndStrengthAndSlot19sStrongHeavyOneRunsAsAction0A) {
    // Air attacks begin at 0x12 for jump kind 0 and 0x18 for kind 1, with three light ones and
    // then three heavy ones. Button 0x4000 in jump kind 1 is 0x18 + 3 + 2 = 0x1D. The last column
    // marks the heavy attacks of form 19 that leave the jump's action for action 0x0A.
    const struct {
        u8 form, jump;
        u16 button;
        u32 attack;
        bool ownAction;
    } rows[] = {
        {kSlot17, 0, 0x0100, 0x12, false}, {kSlot17, 1, 0x0400, 0x1A, false},
        {kSlot17, 0, 0x4000, 0x17, false}, {kSlot19, 0, 0x2000, 0x16, false},
        {kSlot19, 0, 0x4000, 0x17, true},  {kSlot19, 1, 0x4000, 0x1D, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << +r.form << " jump " << +r.jump << " button " << r.button);
        place(r.form);
        setRec32(0, S17::kRoutine, 0x02060002);
        setRec8(0, S17::kAirborne, 1);
        setRec8(0, S17::kJumpKind, r.jump);
        setRec16(0, S17::kPressedButtons, r.button);
        // 80 pixels up keeps the player clear of the floor for the single frame that is run.
        setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + 80));
        runOn(0, r.form == kSlot17 ? &slot17AirAttackStart : &slot19AirAttackStart);
        EXPECT_EQ(rec8(0, S17::kStance), 4);
        EXPECT_EQ(rec32(0, S17::kFramePointer), attackStart(r.attack));
        EXPECT_EQ(rec32(0, S17::kRoutine), r.ownAction ? 0x000A0002u : 0x06060002u);
    }
}

// Slot 19's strong heavy air attack falls by the air physics and lands through state 0604; a hit
// with the follow-up button pressed on a shifting frame starts the follow-up instead.
TEST_F(Slot17Test, Slot19sActionAirAttackTakesItsFollowUpOrLands) {
    // Starts the attack 40 pixels up with no vertical speed and a pull of one pixel per frame
    // squared, so the fall ends well inside the 100 frames allowed below. The button is released
    // at the end because a press still standing could ask for the follow-up.
    const auto airborneAttack = [this] {
        place(kSlot19);
        setRec32(0, S17::kRoutine, 0x02060002);
        setRec8(0, S17::kAirborne, 1);
        setRec16(0, S17::kPressedButtons, 0x4000);
        setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + 40));
        setRec32(0, S17::kVelY, 0);
        setRec32(0, S17::kAccelY, 0xFFFF0000u);
        runOn(0, &slot19AirAttackStart);
        ASSERT_EQ(rec32(0, S17::kRoutine), 0x000A0002u);
        setRec16(0, S17::kPressedButtons, 0);
    };
    airborneAttack();
    // The follow-up needs three things on the same frame: contact, a frame shift and the button.
    // They are set together for a single call.
    setRec8(0, S17::kAttackContact, 1);
    setRec8(0, S17::kFrameShift, 1);
    setRec16(0, S17::kPressedButtons, 0x4000);
    runOn(0, &slot19NormalAttack);
    EXPECT_EQ(rec32(0, S17::kFramePointer), attackStart(0x1E));

    // The second run starts afresh and sets no contact, so the attack has to fall all the way and
    // leave through the landing state.
    airborneAttack();
    u32 frames = 0;
    while (rec32(0, S17::kRoutine) == 0x000A0002u && frames < 100) {
        runOn(0, &slot19NormalAttack);
        ++frames;
    }
    EXPECT_LT(frames, 100u);
    EXPECT_EQ(rec32(0, S17::kRoutine), 0x04060002u) << "the landing state";
}

TEST_F(Slot17Test, AComputersForm19AirAttackWithGroup2DivesLowInTheJumpWithTheGauge) {
    // Both limits are tested one step to either side: height 24 against 25, and gauge 48 against
    // 47 for style 0 or 144 against 143 for style 1. The strength column is compared only in rows
    // that dive.
    const struct {
        u16 above, gauge;
        u8 style;
        bool dives;
        u8 strength;
    } rows[] = {
        {24, 48, 0, true, 0},  {25, 48, 0, false, 2},  {24, 47, 0, false, 2},
        {24, 144, 1, true, 4}, {24, 143, 1, false, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.above << " " << r.gauge << " " << +r.style);
        place(kSlot19);
        setRec8(0, S17::kCpuControlled, 1);
        // The form flag has to agree with the placed form 19. Without it the player would first be
        // switched to 17 and run that form's air attack.
        setRec8(0, S17::kCpuFormFlags, kS17CpuWantsForm19 | kS17CpuAirGroup2);
        setRec8(0, S17::kGaugeStyle, r.style);
        setRec16(0, S17::kGauge, r.gauge);
        setRec8(0, S17::kStrength, 2);
        setRec32(0, S17::kRoutine, 0x02060002);
        setRec8(0, S17::kAirborne, 1);
        setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + r.above));
        runOn(0, &slot19AirAttackStart);
        EXPECT_EQ(rec8(0, S17::kButtonGroup), 2);
        // The move number alone is not enough, as it could be left from earlier, so the dive
        // counts only together with its routine state.
        EXPECT_EQ(rec8(0, S17::kSpecialMoveNumber) == kS17DiveAndHops &&
                      (rec32(0, S17::kRoutine) & 0x00FFFF0F) == 0x00100002,
                  r.dives);
        // The dive's first frame runs at once and pays: 48 of gauge buy the light strength.
        if (r.dives) {
            EXPECT_EQ(rec8(0, S17::kStrength), r.strength);
        }
    }
}

// --- special moves ---

TEST_F(Slot17Test, TheFlurryTakesARepressOnlyWhileEnoughOfItsWindowIsLeft) {
    // A stronger press needs more of the window left: at least 7 frames for strength 4, 4 for
    // strength 2 and 1 for strength 0. Each refused row is one frame short.
    const struct {
        u16 button;
        u8 timer;
        bool accepted;
        u8 strength;
    } rows[] = {
        {0x0400, 7, true, 4},  {0x0400, 6, false, 0}, {0x0200, 4, true, 2},
        {0x0200, 3, false, 0}, {0x0100, 1, true, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.button << " with " << +r.timer << " left");
        enterFlurry(0);
        setRec8(0, S17::kMoveTimer, r.timer);
        setRec16(0, S17::kPressedButtons, r.button);
        runOn(0, &slot17SpecialMoveDispatch);
        // An accepted press opens the window again at 15. A refused one leaves the countdown
        // running, so 6 becomes 5, and the strength stays at the 0 the flurry was started with.
        EXPECT_EQ(rec8(0, S17::kMoveTimer), r.accepted ? 15 : r.timer - 1);
        EXPECT_EQ(rec8(0, S17::kStrength), r.strength);
    }
}

TEST_F(Slot17Test, ARepressOfAnotherStrengthLoadsTheFrameAtTheSamePlaceOrElseTheFirst) {
    // The cue is used as a byte offset into the new strength's animation. 0x28 and 0x64 are among
    // the offsets it accepts and keep the place; 0x15 and 0x78 are not, so the first frame is
    // loaded and one fault is counted.
    for (const auto& [cue, offset, counted] : {std::tuple<u8, u32, bool>{0x28, 0x28, false},
                                               {0x64, 0x64, false},
                                               {0x15, 0, true},
                                               {0x78, 0, true}}) {
        SCOPED_TRACE(+cue);
        enterFlurry(0);
        clearAddressSpaceFaults();
        setRec8(0, S17::kMoveTimer, 10);
        setRec8(0, S17::kFrameCue, cue);
        setRec16(0, S17::kPressedButtons, 0x0400);
        {
            // With the assertions off, a value outside the table is counted and the routine goes
            // on. The braces end this setting before the checks and before the next row.
            BadJumpAssertionsOff off;
            runOn(0, &slot17SpecialMoveDispatch);
        }
        EXPECT_EQ(rec8(0, S17::kStrength), 4);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(20) + offset);
        EXPECT_EQ(addressSpaceFaults().calls, counted ? 1u : 0u);
    }
    enterFlurry(0);
    clearAddressSpaceFaults();
    setRec8(0, S17::kMoveTimer, 10);
    setRec8(0, S17::kFrameCue, 0x15);
    setRec16(0, S17::kPressedButtons, 0x0400);
    {
        // The same unaccepted cue with assertions on must stop the program with this message. The
        // death test runs the call in a child process, so the records of this test are not changed
        // by it.
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot17SpecialMoveDispatch), "slot 17 flurry frame offsets");
    }
}

TEST_F(Slot17Test, TheFlurryEndsWhenItsWindowRunsOutAndTheComputersWhenItsAnimationDoes) {
    // Both kinds of player end in the same recovery step, though for different reasons. A player's
    // flurry stops when no press renews the window; a computer's runs to the end of its animation.
    for (const u8 cpu : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+cpu);
        enterFlurry(0);
        setRec8(0, S17::kCpuControlled, cpu);
        setRec8(0, S17::kPowerLevel, 0);
        setRec16(0, S17::kPressedButtons, 0);
        u32 frames = 0;
        while (rec8(0, S17::kSubState) == 4 && frames < 100) {
            runOn(0, &slot17SpecialMoveDispatch);
            ++frames;
        }
        EXPECT_LT(frames, 100u);
        EXPECT_EQ(rec8(0, S17::kSubState), 6);
        // The cancel lock has to be off again by the recovery step.
        EXPECT_EQ(rec8(0, S17::kCancelLock), 0);
    }
}

TEST_F(Slot17Test, TheDashRunsAtFiveAndAHalfThenSlowsToAStopAndEnds) {
    place(kSlot19);
    startMove(kS17Move04, 0);
    runOn(0, &slot17SpecialMoveDispatch); // the start
    runOn(0, &slot17SpecialMoveDispatch); // the cue: the speed
    // 0x58000 is five and a half pixels per frame, stored as a positive speed although facing 0
    // moves the player toward smaller x.
    ASSERT_EQ(rec32(0, S17::kVelX), 0x00058000u);
    std::vector<s32> steps;
    u32 x = rec32(0, S17::kPosX);
    for (int i = 0; i < 60 && rec8(0, S17::kAction) == 0x0E; ++i) {
        runOn(0, &slot17SpecialMoveDispatch);
        steps.push_back(static_cast<s32>(x - rec32(0, S17::kPosX))); // facing 0: toward smaller x
        x = rec32(0, S17::kPosX);
    }
    // At least three steps must exist before the first and last are read; on an empty list those
    // reads would be undefined.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], 0x58000);
    EXPECT_NE(rec8(0, S17::kAction), 0x0E) << "ended";
    // It slows down and never turns back.
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](s32 d) { return d >= 0; }));
    // Sorted from the back means that no step is larger than the one before it, so the dash never
    // speeds up again once it slows.
    EXPECT_TRUE(std::is_sorted(steps.rbegin(), steps.rend()));
    EXPECT_EQ(steps.back(), 0);
}

TEST_F(Slot17Test, TheStrongRiseBouncesAtMostSevenTimesThenFallsAndLandsInAnimation45) {
    place(kSlot17);
    startMove(kS17BouncingRise, 4);
    const u32 x = rec32(0, S17::kPosX);
    runOn(0, &slot17SpecialMoveDispatch);
    EXPECT_EQ(rec32(0, S17::kPosX), x - 0x100000u) << "16 pixels forward, facing 0";
    EXPECT_EQ(rec32(0, S17::kVelY), 0x00040000u);
    ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 4; }), 400u);
    EXPECT_EQ(rec8(0, S17::kMaxHits), 7);
    // A hit with the strength's heavy button on the last frame of each bounce's window asks for
    // another bounce; the window is as long as the bounce before it.
    setRec8(0, S17::kAttackContact, 1);
    // The contact flag set just before makes this frame enter the bounce step; without a hit the
    // rise would not reach it.
    runOn(0, &slot17SpecialMoveDispatch);
    ASSERT_EQ(rec8(0, S17::kSubState), 6);
    u32 bounces = 0;
    for (int i = 0; i < 600 && rec8(0, S17::kSubState) == 6; ++i) {
        // The count is compared around each frame instead of being read at the end, so the sum
        // tells how many bounces were granted in this loop.
        const u8 before = rec8(0, S17::kHitCount);
        const bool last = rec8(0, S17::kMoveTimer) == 1;
        // Contact and button are given only on the frame where one is left on the timer and are
        // cleared on the others. This shows that the window is still open on its last frame.
        setRec8(0, S17::kAttackContact, last ? 1 : 0);
        setRec16(0, S17::kPressedButtons, last ? 0x4000 : 0);
        runOn(0, &slot17SpecialMoveDispatch);
        bounces += rec8(0, S17::kHitCount) - before;
    }
    EXPECT_EQ(bounces, 7u);
    ASSERT_EQ(rec8(0, S17::kSubState), 8);
    EXPECT_EQ(rec32(0, S17::kAccelX), static_cast<u32>(-0x2000));
    EXPECT_EQ(rec32(0, S17::kAccelY), static_cast<u32>(-0x5000));
    // The falling animation follows the number of bounces: 35 plus the hit count, so seven bounces
    // give 42.
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(35 + 7));
    // Pressing on does not bounce again.
    setRec16(0, S17::kPressedButtons, 0x4000);
    // The button stays pressed through the fall, and the hit count read afterwards must still be
    // 7, which shows that the limit holds.
    ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 0x0C; }), 400u);
    EXPECT_EQ(rec8(0, S17::kHitCount), 7);
    EXPECT_EQ(rec16(0, S17::kY), rec16(0, S17::kFloorY));
    EXPECT_EQ(rec8(0, S17::kAirborne), 0);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(45));
    EXPECT_TRUE(untilNeutral(600));
}

TEST_F(Slot17Test, TheEdgeLeapGoesToTheEdgeBehindOrTurnedToTheOther) {
    // Without a direction the leap goes to the edge behind the player. Direction 2 at the choice
    // turns the facing to 1 and sends it to the opposite edge.
    for (const auto& [turn, facing] : {std::pair<u16, u8>{0, 0}, {2, 1}}) {
        SCOPED_TRACE(turn);
        place(kSlot19);
        startMove(kS17EdgeLeap, 0);
        setRec16(0, S17::kDirectionInput, turn);
        ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 4; }), 400u);
        EXPECT_EQ(rec8(0, S17::kFacing), facing);
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        const u16 left = read16(gCpu.A3 + ScrollLayerField::kShownX);
        // The shown area is 384 pixels wide, so the right edge is the left one plus 384. Facing 0
        // has its back to the right edge.
        const u16 target = facing == 0 ? static_cast<u16>(left + 384) : left;
        // 24 frames to the edge at strength 0, no horizontal slowing.
        const s32 vx = static_cast<s32>(rec32(0, S17::kVelX));
        EXPECT_EQ(facing == 0, vx > 0);
        // The speed is the distance divided by 24 frames, with the remainder dropped. That loses
        // less than one fixed-point unit per frame, so after 24 frames the leap may be off by at
        // most 24 units, far below a pixel.
        const s32 reached = static_cast<s32>(rec32(0, S17::kPosX)) + 24 * vx;
        EXPECT_LE(std::abs(reached - (static_cast<s32>(target) << 16)), 24);
    }
}

TEST_F(Slot17Test, TheLeapClingsOnlyAboveFloorPlus72AndOtherwiseLandsInAnimation70) {
    // The limit is exclusive: at 72 above the floor the player goes on falling, and at 73 the
    // player clings.
    for (const auto& [height, clings] : {std::pair<u16, bool>{72, false}, {73, true}}) {
        SCOPED_TRACE(height);
        place(kSlot19);
        startMove(kS17EdgeLeap, 0);
        // Starts in the flying step directly, with its speeds and height written by hand, so the
        // height at the moment of touching the edge is exact. Only the pull of half a pixel per
        // frame squared acts on it.
        setRec8(0, S17::kSubState, 4);
        setRec8(0, S17::kAirborne, 1);
        setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + height));
        setRec16(0, S17::kPosY, 0);
        setRec32(0, S17::kVelX, 0);
        setRec32(0, S17::kAccelX, 0);
        setRec32(0, S17::kVelY, 0);
        setRec32(0, S17::kAccelY, 0xFFFF8000u);
        setRec8(0, S17::kEdgeContact, 2); // the right edge, behind a player facing 0
        runOn(0, &slot17SpecialMoveDispatch);
        EXPECT_EQ(rec8(0, S17::kSubState), clings ? 6 : 4);
        if (clings) {
            EXPECT_EQ(rec32(0, S17::kFramePointer), set1(52));
            continue;
        }
        // The case that did not cling has to be followed down to its landing step, where the
        // animation is a different one from the cling's.
        ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 0x10; }), 400u);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(70));
        EXPECT_EQ(rec16(0, S17::kY), rec16(0, S17::kFloorY));
    }
}

TEST_F(Slot17Test, TheLingeringStrikeAttachesOneEffectAndALaterHitOnlyShortensItsWait) {
    place(kSlot17);
    setupEffectPool();
    // An empty link tells the strike that no effect is attached yet, so the first hit has to take
    // one from the pool.
    setRec16(0, S17::kEffectLink, 0);
    lingeringHitLands(4);
    EXPECT_EQ(rec16(1, S17::kTimedDamagePerTick), 7);
    EXPECT_EQ(rec8(1, S17::kTimedDamageValue), 12);
    EXPECT_EQ(rec8(1, S17::kTimedDamageA), 9);
    EXPECT_EQ(rec8(1, S17::kTimedDamageB), 60);
    EXPECT_EQ(rec8(1, S17::kTimedDamageC), 60);
    const u16 link = rec16(0, S17::kEffectLink);
    ASSERT_NE(link, 0);
    const BoardAddress effect = addressFromWord(link);
    EXPECT_EQ(read8(effect + EffectField::kObjectType), 0x17);
    // The effect belongs to the attacker but follows the opponent: its owner is record 0 and its
    // parent record 1. Both are stored as 16-bit words, hence the conversion.
    EXPECT_EQ(read16(effect + EffectField::kParent), wordFromAddress(record(1)));
    EXPECT_EQ(read16(effect + EffectField::kOwner), wordFromAddress(record(0)));
    // A later hit takes 10 off the wait but never brings it below 9: 60 becomes 50, 19 becomes 9,
    // and 15 gives 9 where plain subtraction would give 5.
    for (const auto& [wait, after] : {std::pair<u8, u8>{60, 50}, {19, 9}, {15, 9}}) {
        SCOPED_TRACE(+wait);
        setRec8(1, S17::kTimedDamageC, wait);
        lingeringHitLands(0);
        EXPECT_EQ(rec8(1, S17::kTimedDamageC), after);
        // The damage per tick does follow the newest hit: the 7 of strength 4 is replaced by the 3
        // of strength 0.
        EXPECT_EQ(rec16(1, S17::kTimedDamagePerTick), 3);
        EXPECT_EQ(rec16(0, S17::kEffectLink), link) << "no second effect";
    }
    // Nothing lands on an opponent that cannot take it.
    for (const auto& [reaction, vitality] : {std::pair<u8, u16>{0xFF, 100}, {0, 0xFFFF}}) {
        setRec8(1, S17::kReactionKind, reaction);
        setRec16(1, S17::kVitality, vitality);
        setRec8(1, S17::kTimedDamageC, 40);
        setRec16(1, S17::kTimedDamagePerTick, 0);
        lingeringHitLands(2);
        EXPECT_EQ(rec8(1, S17::kTimedDamageC), 40);
        EXPECT_EQ(rec16(1, S17::kTimedDamagePerTick), 0);
    }
}

TEST_F(Slot17Test, TheGrabDashRunsItsDistanceByStrengthAndStopsAtOnceAtAnEdge) {
    // Strength 0 covers 80 pixels in 5 frames and strength 2 covers 200 in 10. With the edge bit
    // set, the dash stops after its first frame of 16 pixels.
    for (const auto& [strength, edge, frames] : {std::tuple<u8, u8, u32>{0, 0, 5}, {2, 0, 10}, {0, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << +strength << " edge " << +edge);
        pair(kSlot17, 0, 736, 200); // the opponent far out of reach
        setRec16(0, S17::kGauge, 144);
        startMove(kS17DashGrab, strength, 0x00100002);
        // The edge bit of the facing (0: the left); the first dash frame runs with the cue.
        setRec8(0, S17::kEdgeContact, edge);
        const u32 x = rec32(0, S17::kPosX);
        // The test is for 6 or above and not for exactly 6, because at an edge the dash step can
        // begin and end within the same frame.
        ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) >= 6; }), 400u);
        // The 1 stands for the dash frame that already ran during the call which entered step 6.
        // At an edge the second run returns 0 and the count is 1.
        const u32 n = 1 + runMoveUntil([] { return rec8(0, S17::kSubState) != 6; });
        EXPECT_EQ(n, frames);
        EXPECT_EQ(rec8(0, S17::kSubState), 0x0A);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(82));
        EXPECT_EQ(rec32(0, S17::kVelX), 0x00080000u);
        // The wind-up's shift of 6, then the dash.
        EXPECT_EQ((x - rec32(0, S17::kPosX)) >> 16, 6u + (edge != 0 ? 16 : strength == 0 ? 80 : 200));
        EXPECT_TRUE(untilNeutral(600));
    }
}

TEST_F(Slot17Test, Button15SpendsAUseOnlyOutsideAGaugeAttack) {
    for (const auto& [gaugeAttack, after] : {std::pair<u8, u8>{0, 1}, {1, 2}}) {
        place(kSlot19);
        // Starting from 2 uses makes both outcomes distinct from an empty count: 1 when one is
        // spent, 2 when the gauge attack leaves it alone.
        setRec8(0, S17::kSetupPermission, 2);
        setRec8(0, S17::kGaugeAttack, gaugeAttack);
        startMove(kS17Button15, 0);
        runOn(0, &slot17SpecialMoveDispatch);
        EXPECT_EQ(rec8(0, S17::kSetupPermission), after);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(14));
        EXPECT_TRUE(untilNeutral(600));
    }
}

TEST_F(Slot17Test, Form19sGroundGaugeMoveSlidesUntilACueWithBit7AndShiftsByTheLowBits) {
    place(kSlot19);
    startMove(kS17GroundReversal, 4);
    runOn(0, &slot17SpecialMoveDispatch);
    EXPECT_EQ(rec32(0, S17::kAccelX), 0xFFFFD000u);
    // Bit 7 with 3: no slide, a shift of 3 toward the facing (facing 0: smaller x).
    for (const auto& [cue, slides, shift] : {std::tuple<u8, bool, s32>{0x83, false, 3}, {0x00, true, 0}}) {
        SCOPED_TRACE(+cue);
        // This 16-bit write covers the byte before the cue and the cue itself, so it must come
        // before the cue is set below; the other way round it would wipe the cue.
        setRec16(0, S17::kFrameCue - 1, 0); // a frame that stays
        setRec8(0, S17::kFrameTimer, 9);
        setRec8(0, S17::kFrameCue, cue);
        setRec8(0, S17::kAnimationEnded, 0);
        // The speed is saved before the call because the deceleration changes it during the frame,
        // while the slide is expected to equal the speed from before.
        const u32 x = rec32(0, S17::kPosX), vx = rec32(0, S17::kVelX);
        runOn(0, &slot17SpecialMoveDispatch);
        EXPECT_EQ(static_cast<s32>(x - rec32(0, S17::kPosX)),
                  (slides ? static_cast<s32>(vx) : 0) + (shift << 16));
        // The low bits are cleared once used, so the shift is not repeated while the frame stays.
        // Bit 7 is kept: 0x83 becomes 0x80.
        EXPECT_EQ(rec8(0, S17::kFrameCue), cue & 0x80);
    }
}

TEST_F(Slot17Test, TheAirGaugeMoveOfForm19JumpsHalfAsHighWithoutSlowing) {
    // 0x60000 is a rise of 6 pixels per frame and 0x30000 is 3. Form 17 also slows by half a pixel
    // per frame squared, while form 19 keeps its horizontal speed.
    for (const auto& [form, vy, ax] :
         {std::tuple<u8, u32, u32>{kSlot17, 0x00060000, 0xFFFF8000}, {kSlot19, 0x00030000, 0}}) {
        SCOPED_TRACE(+form);
        place(form);
        // The reversal routine serves as the starter, since it sets the move number and state that
        // the dispatcher then runs.
        runOn(0, &slot17CpuReversalAir);
        runOn(0, &slot17SpecialMoveDispatch);
        EXPECT_EQ(rec32(0, S17::kVelY), vy);
        EXPECT_EQ(rec32(0, S17::kAccelX), ax);
        EXPECT_EQ(rec8(0, S17::kAirborne), 1);
        ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 4; }), 400u);
        EXPECT_EQ(rec32(0, S17::kFramePointer), animationStart(0, S17::kAnimationTable0, 17));
        EXPECT_EQ(rec16(0, S17::kY), rec16(0, S17::kFloorY));
        EXPECT_TRUE(untilNeutral(600));
    }
}

// Leaps at the opponent (the group-0x7000 button 0x20 latched at every choice) until the move ends:
// the hop choices it was given and the last animation.
TEST_F(Slot17Test, TheDiveGivesThreeHopChoicesAtStrength4AndOneAtStrength0OrForced) {
    // The strength sets the number of choices: 1 at strength 0, 2 at strength 2 and 3 at strength
    // 4. The forced flag brings strength 4 down to a single one.
    for (const auto& [strength, forced, choices] :
         {std::tuple<u8, u8, u32>{4, 0, 3}, {0, 0, 1}, {4, 1, 1}, {2, 0, 2}}) {
        SCOPED_TRACE(::testing::Message() << +strength << " forced " << +forced);
        place(kSlot19);
        setRec8(0, S17::kForceStrong, forced);
        setRec8(0, S17::kAirborne, 1);
        setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + 20));
        startMove(kS17DiveAndHops, strength, 0x00100002);
        u32 entered = 0;
        u8 last = 0;
        // The condition does more than test: it runs before each frame, presses the button again
        // and counts how often step 8 begins.
        u32 frames = runMoveUntil(
            [&] {
                const u8 sub = rec8(0, S17::kSubState);
                // Counts only the change into step 8. The step lasts more than one frame, and
                // counting each of those would give too many choices.
                entered += sub == 8 && last != 8;
                last = sub;
                setRec16(0, S17::kPressedButtons, 0x2000);
                return sub == 0x14;
            },
            2000);
        ASSERT_LT(frames, 2000u);
        EXPECT_EQ(entered, choices);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(130));
        EXPECT_EQ(rec8(0, S17::kMaxHits), choices) << "descents";
        EXPECT_TRUE(untilNeutral(600));
    }
}

TEST_F(Slot17Test, AHopWithoutAButtonGoesAwayFromTheTurnedFacingAndAStrongButtonClingsHighAtTheWall) {
    place(kSlot19);
    startMove(kS17DiveAndHops, 0, 0x00100002);
    setRec8(0, S17::kAirborne, 1);
    setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + 20));
    ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 0x0A; }, 400), 400u);
    // Facing 0 turned to 1 and no button: the hop goes toward smaller x.
    EXPECT_EQ(rec32(0, S17::kVelX), 0xFFF70000u);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(96));
    // High at the left edge behind it: the cling.
    setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + 100));
    setRec32(0, S17::kVelY, 0x10000);
    // The contact bit is the left edge, which is behind a player who now faces 1. The height and
    // the upward speed written above keep the hop from landing on the same frame.
    setRec8(0, S17::kEdgeContact, 1);
    runOn(0, &slot17SpecialMoveDispatch);
    ASSERT_EQ(rec8(0, S17::kSubState), 0x0C);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(97));
    // The light heavy button latched on the wall: for facing 1 it maps to the flattest launch.
    setRec16(0, S17::kPressedButtons, 0x4000);
    ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 0x12; }, 400), 400u);
    // The launch from the wall goes 12.5 pixels a frame toward larger x and 1.5 downward, since
    // 0xFFFE8000 is -1.5.
    EXPECT_EQ(rec32(0, S17::kVelX), 0x000C8000u);
    EXPECT_EQ(rec32(0, S17::kVelY), 0xFFFE8000u);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(100 + 2));
    EXPECT_TRUE(untilNeutral(600));
}

TEST_F(Slot17Test, AnAirGrabThatMissesFallsWithAnimation84AndLandsInto85) {
    place(kSlot19);
    setRec16(1, S17::kX, 100); // far away
    startMove(kS17Move0C, 0, 0x00100002);
    // A grab that finds nobody goes on into falling step 0x0C; step 0x0E is the landing that
    // follows it.
    ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 0x0C; }), 400u);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(84));
    EXPECT_EQ(rec8(0, S17::kJumpKind), 0xFF);
    ASSERT_LT(runMoveUntil([] { return rec8(0, S17::kSubState) == 0x0E; }), 400u);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(85));
    EXPECT_EQ(rec16(0, S17::kY), rec16(0, S17::kFloorY));
    EXPECT_TRUE(untilNeutral(600));
}

// --- the entrance ---

TEST_F(Slot17Test, TheSpecialEntranceIsOnlyAgainstSlot2WithOneComputerAndEndsInForm17) {
    // The entrance needs exactly one computer, on either side, so the rows try both single cases,
    // none and two. The last row changes only the opponent's slot.
    const struct {
        u8 opponentSlot, cpu0, cpu1;
        bool special;
    } rows[] = {{2, 0, 1, true}, {2, 1, 0, true}, {2, 0, 0, false}, {2, 1, 1, false}, {3, 0, 1, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << +r.opponentSlot << " " << +r.cpu0 << +r.cpu1);
        place(kSlot17);
        setRec8(1, S17::kCharacterSlot, r.opponentSlot);
        setRec8(0, S17::kCpuControlled, r.cpu0);
        setRec8(1, S17::kCpuControlled, r.cpu1);
        setRec32(0, S17::kRoutine, 0x00020002);
        setRec8(0, S17::kSubState, 0);
        runOn(0, &slot17RoundIntro);
        // The first call already decides: the special entrance goes on from sub-state 4 or higher,
        // and the plain one stays below it.
        EXPECT_EQ(rec8(0, S17::kSubState) >= 4, r.special);
        if (!r.special)
            continue;
        bool sawForm19 = false;
        u32 frames = 0;
        while (rec32(0, S17::kRoutine) != 0x00000002 && frames < 2000) {
            // The opponent walks up to the player.
            setRec16(1, S17::kX, static_cast<u16>(rec16(0, S17::kX) + 50));
            runOn(0, &slot17RoundIntro);
            // Form 19 appears only in the middle of the entrance, so it is looked for on each
            // frame and not at the end.
            sawForm19 |= rec8(0, S17::kCharacterSlot) == kSlot19;
            ++frames;
        }
        ASSERT_LT(frames, 2000u);
        EXPECT_TRUE(sawForm19);
        EXPECT_EQ(rec8(0, S17::kCharacterSlot), kSlot17);
        // Its flashes latch the board's flash palettes, which the palette pass reads next frame.
        EXPECT_EQ(read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase)),
                  boardAddress(kFlashPaletteOffset));
        EXPECT_EQ(rec32(0, S17::kFramePointer), animationStart(0, S17::kAnimationTable0, 0));
    }
}

// --- throws ---

TEST_F(Slot17Test, ARefusedLightThrowPlaysAnimation1AndEndsWithoutTouchingTheOpponent) {
    place(kSlot17);
    setRec32(0, S17::kRoutine, 0x00040002);
    setRec8(0, S17::kStance, 0);
    setRec8(0, S17::kButtonGroup, 0);
    // The first phase is run before the opponent is made unavailable, so the refusal is met in the
    // step that tests whether the throw is allowed.
    runOn(0, &slot17Throw);
    setRec8(1, S17::kKnockedOut, 1); // not free: the permission test refuses
    setRec32(1, S17::kRoutine, 0x00020202);
    // The opponent's full fixed-point position is kept, so even a shift of less than a pixel would
    // be noticed at the end.
    const u32 opponent = rec32(1, S17::kPosX);
    for (int i = 0; i < 100 && rec8(0, S17::kSubState) == 2; ++i)
        runOn(0, &slot17Throw);
    ASSERT_EQ(rec8(0, S17::kSubState), 6);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(1));
    // The loop also stops when the action is no longer 4, since the throw may return to neutral
    // instead of going to another step.
    for (int i = 0; i < 100 && rec8(0, S17::kSubState) == 6 && rec8(0, S17::kAction) == 4; ++i)
        runOn(0, &slot17Throw);
    EXPECT_EQ(rec32(1, S17::kPosX), opponent);
}

TEST_F(Slot17Test, AComputersLightThrowFacesTheMiddleOfTheScreen) {
    for (const bool leftHalf : {true, false}) {
        SCOPED_TRACE(leftHalf);
        place(kSlot17);
        setRec8(0, S17::kCpuControlled, 1);
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        const u16 left = read16(gCpu.A3 + ScrollLayerField::kShownX);
        // The middle is 192 pixels from the left edge, so 100 lies in the left half and 300 in the
        // right. The opponent stands 40 pixels to the left in both cases, which shows that the
        // facing follows the screen and not the opponent.
        setRec16(0, S17::kX, static_cast<u16>(left + (leftHalf ? 100 : 300)));
        setRec16(1, S17::kX, static_cast<u16>(left + (leftHalf ? 60 : 260)));
        setRec32(0, S17::kRoutine, 0x00040002);
        setRec8(0, S17::kButtonGroup, 0);
        // Step 4 is the accepted throw; a refusal goes to step 6 and would fail the assertion
        // below.
        for (int i = 0; i < 100 && rec8(0, S17::kSubState) < 4; ++i)
            runOn(0, &slot17Throw);
        ASSERT_EQ(rec8(0, S17::kSubState), 4) << "allowed";
        EXPECT_EQ(rec8(0, S17::kFacing), leftHalf ? 1 : 0);
        EXPECT_EQ(rec32(0, S17::kFramePointer), set1(3));
    }
}

TEST_F(Slot17Test, AMissedAirThrowFallsOnAndLandsThroughTheAirThrowLanding) {
    place(kSlot17);
    setRec32(0, S17::kRoutine, 0x00040002);
    setRec8(0, S17::kStance, 4);
    setRec8(0, S17::kAirborne, 1);
    setRec16(0, S17::kY, static_cast<u16>(rec16(0, S17::kFloorY) + 60));
    // The player still has jump speed when the throw misses, and the miss must let it carry on and
    // fall instead of stopping it in the air.
    setRec32(0, S17::kVelX, 0x10000);
    setRec32(0, S17::kVelY, 0);
    setRec32(0, S17::kAccelY, 0xFFFF8000u);
    setRec16(1, S17::kX, 100); // out of reach
    runOn(0, &slot17Throw);
    EXPECT_EQ(rec8(0, S17::kSubState), 6);
    EXPECT_EQ(rec32(0, S17::kFramePointer), set1(2));
    for (int i = 0; i < 100 && rec8(0, S17::kAirborne) != 0; ++i)
        runOn(0, &slot17Throw);
    EXPECT_EQ(rec8(0, S17::kAirborne), 0);
    EXPECT_EQ(rec16(0, S17::kY), rec16(0, S17::kFloorY));
    EXPECT_NE(rec8(0, S17::kAction), 4) << "left the throw";
}

// --- poses ---

TEST_F(Slot17Test, TheWinAnimationIsByThePoseOrTheChangingNumber) {
    // Runs the pose's choosing step once and returns the number of the animation that was loaded,
    // or -1 if it was neither of the two. The action is set to 4 on each call because the step
    // leaves it at 6.
    const auto winAnimation = [this](u8 pose, u8 counter) {
        setRec8(0, S17::kAction, 4);
        setRec8(0, S17::kPose, pose);
        setGlobal8(WorkRamGlobals::kLoopFrameCounter, counter);
        runOn(0, &slot17WinPose);
        EXPECT_EQ(rec8(0, S17::kAction), 6);
        EXPECT_EQ(rec8(0, S17::kMoveTimer), 60);
        for (const u32 n : {0x23u, 0x24u})
            if (rec32(0, S17::kFramePointer) == animationStart(0, S17::kAnimationTable0, n))
                return static_cast<int>(n);
        return -1;
    };
    place();
    // The loop counter is a global and not part of a record, so its value is kept and put back at
    // the end.
    const u8 counter = global8(WorkRamGlobals::kLoopFrameCounter);
    // A pose of 2, 6 or 10 gives the first animation and one of 4, 8 or 12 the second. The counter
    // plays no part while the pose is not zero.
    for (const auto& [pose, animation] :
         {std::pair<u8, int>{2, 0x23}, {6, 0x23}, {10, 0x23}, {4, 0x24}, {8, 0x24}, {12, 0x24}}) {
        SCOPED_TRACE(+pose);
        EXPECT_EQ(winAnimation(pose, 0), animation);
    }
    // With pose 0 the lowest bit of the counter decides: 0x10 and 0x0E are even and give 0x23,
    // 0x21 and 0x0F are odd and give 0x24.
    for (const auto& [number, animation] :
         {std::pair<u8, int>{0x10, 0x23}, {0x21, 0x24}, {0x0E, 0x23}, {0x0F, 0x24}}) {
        SCOPED_TRACE(+number);
        EXPECT_EQ(winAnimation(0, number), animation);
    }
    setGlobal8(WorkRamGlobals::kLoopFrameCounter, counter);
}

TEST_F(Slot17Test, TheRoundOverPoseWaitsForTheKnockOutTimerThenSetsTheDoneBit120FramesLater) {
    place();
    const u8 mask = global8(WorkRamGlobals::kPlayersDoneMask);
    // The mask is cleared first, since a bit already set would end the counting loop below at 0
    // frames. The saved value is restored at the end.
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
    setRec8(0, S17::kAction, 2);
    setGlobal8(WorkRamGlobals::kSlowMotionSteps, 3);
    runOn(0, &slot17RoundOverPose);
    EXPECT_EQ(rec8(0, S17::kAction), 2) << "waits while the timer runs";
    setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
    runOn(0, &slot17RoundOverPose);
    ASSERT_EQ(rec8(0, S17::kAction), 4);
    runOn(0, &slot17RoundOverPose);
    EXPECT_EQ(rec32(0, S17::kFramePointer), animationStart(0, S17::kAnimationTable0, 0x28));
    u32 frames = 0;
    // Bit 0 belongs to player 0. The frame that loads the animation is run before the loop, so the
    // 120 frames are counted from the one after it.
    while ((global8(WorkRamGlobals::kPlayersDoneMask) & 1) == 0 && frames < 200) {
        runOn(0, &slot17RoundOverPose);
        ++frames;
    }
    EXPECT_EQ(frames, 120u);
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, mask);
}

// --- set-up and bad data ---

TEST_F(Slot17Test, TheRoundSetUpAttachesItsObjectAndAlwaysClearsTheOwnerWord) {
    place(kSlot19);
    setupAttachedPool();
    // An empty link and a filled owner word are the starting point, so both the attaching and the
    // clearing are visible afterwards.
    setRec16(0, S17::kAttachedLink, 0);
    setRec16(0, S17::kOwner, 0x4321);
    runOn(0, &slot17RoundSetup);
    const u16 attached = rec16(0, S17::kAttachedLink);
    ASSERT_NE(attached, 0);
    const BoardAddress object = addressFromWord(attached);
    EXPECT_EQ(read8(object + AttachedField::kActive), 1);
    EXPECT_EQ(read8(object + AttachedField::kObjectType), 0x11);
    EXPECT_EQ(read8(object + AttachedField::kObjectSubtype), kSlot19);
    EXPECT_EQ(read16(object + AttachedField::kOwner), wordFromAddress(record(0)));
    EXPECT_EQ(rec16(0, S17::kOwner), 0);
    // Uses up the pool. Each object taken is marked active, otherwise the same one would be handed
    // out again and the loop would not end.
    for (;;) {
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
        write8(gCpu.A4 + AttachedField::kActive, 1);
    }
    // A marker in the link shows that a failed request leaves the old value alone, while the owner
    // word is cleared in either case.
    setRec16(0, S17::kAttachedLink, 0x1234);
    setRec16(0, S17::kOwner, 0x4321);
    runOn(0, &slot17RoundSetup);
    EXPECT_EQ(rec16(0, S17::kAttachedLink), 0x1234) << "none free: unchanged";
    EXPECT_EQ(rec16(0, S17::kOwner), 0);
}

TEST_F(Slot17Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    // 0x1A is past the last move the dispatcher's table holds, so the look-up is refused before
    // any move code runs.
    startMove(0x1A, 0);
    const u32 state = rec32(0, S17::kRoutine), before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot17SpecialMoveDispatch);
    }
    // The count is compared with its value just before the call, because it adds up until it is
    // cleared.
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S17::kRoutine), state);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot17SpecialMoveDispatch), "slot 17");
    }
}

// --- end to end ---

TEST_F(Slot17Test, BothFormsPlayAgainstTheNeutralCharacterAndComputersEndEveryMove) {
    for (const u8 form : {kSlot17, kSlot19}) {
        SCOPED_TRACE(+form);
        u32 longest = 0;
        // An empty string is the success result; any other text says what went wrong. The longest
        // move is returned through the reference.
        EXPECT_EQ(computersFight(form, 0, longest), "");
        EXPECT_LT(longest, 600u);
    }
}

// Every command from input at each strength in its form: the move starts with its state, move
// number and strength and gives the player back within 600 frames.
TEST_F(Slot17Test, EachCommandFromInputRunsToItsEndAtEachStrength) {
    // The index doubles as the strength: entry i must start the move at strength 2 * i.
    const u16 light[] = {0x0100, 0x0200, 0x0400}, heavy[] = {0x1000, 0x2000, 0x4000};
    const auto rise = [](u16 b) { return std::vector<u16>{kFwd, kDown, static_cast<u16>(kDownFwd | b)}; };
    const auto backCircle = [](u16 b) {
        return std::vector<u16>{kDown, kDownBack, kBack, kDown, static_cast<u16>(kDownBack | b)};
    };
    const auto fwdCircle = [](u16 b) {
        return std::vector<u16>{kDown, kDownFwd, kFwd, kDown, static_cast<u16>(kDownFwd | b)};
    };
    const struct Row {
        const char* name;
        u8 form, move;
        u32 state;
        bool heavyButton;
        // A plain function pointer fits lambdas without captures. The unary plus on the named ones
        // turns them into pointers; those written inside the rows convert by themselves.
        std::vector<u16> (*words)(u16);
        bool hits; // reaches the opponent close by
    } rows[] = {
        {"bouncing rise", kSlot17, kS17BouncingRise, 0x000E0002, true, +rise, false},
        {"lingering strike", kSlot17, kS17LingeringHit, 0x00100002, false, +backCircle, true},
        {"dash grab", kSlot17, kS17DashGrab, 0x00100002, false, +fwdCircle, true},
        {"air grab", kSlot19, kS17Move0C, 0x00100002, true, +fwdCircle, false},
        {"dash", kSlot19, kS17Move04, 0x000E0002, false,
         [](u16 b) { return charged(kBack, static_cast<u16>(kFwd | b)); }, false},
        {"edge leap", kSlot19, kS17EdgeLeap, 0x000E0002, true,
         [](u16 b) { return charged(kDown, static_cast<u16>(kUp | b)); }, false},
    };
    for (const Row& r : rows) {
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(::testing::Message() << r.name << " strength " << 2 * i);
            place(r.form);
            // Puts the opponent 40 pixels in front, close enough for the rows that must hit.
            setRec16(1, S17::kX, static_cast<u16>(rec16(0, S17::kX) - 40));
            std::vector<u16> words = r.words(r.heavyButton ? heavy[i] : light[i]);
            words.insert(words.end(), {0, 0});
            u8 lingering = 0;
            // The callback refills the gauge on each frame so that no move fails for lack of it.
            // It also keeps the highest waiting damage seen, since by the end of the move that may
            // have run down to 0.
            const CommandRun run = runCommand(words, {}, [&] {
                setRec16(0, S17::kGauge, 144);
                lingering = std::max(lingering, rec8(1, S17::kTimedDamageC));
            });
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            EXPECT_EQ(run.strength, 2 * i);
            ASSERT_TRUE(run.ended) << "the move ends";
            // Rows without the mark may or may not touch the opponent, so nothing is checked for
            // them.
            if (r.hits) {
                EXPECT_TRUE(run.shown.opponentHit) << run.shown.describe();
            }
            // Only the lingering strike leaves its damage waiting on the opponent.
            EXPECT_EQ(lingering != 0, r.move == kS17LingeringHit) << +lingering;
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
    // The form change, free and asked in an attack, and button 15.
    place(kSlot17);
    ASSERT_EQ(playUntilMove({kHeavyAll}), kS17FormChange);
    ASSERT_TRUE(untilNeutral(600));
    EXPECT_EQ(rec8(0, S17::kCharacterSlot), kSlot19);
    // The character is now form 19, so the change back is asked with the light group. The light
    // attack started here keeps it busy, and the change waits until neutral.
    ASSERT_EQ(play({kLightA}), "");
    ASSERT_EQ(play({kLightAll}), "");
    ASSERT_TRUE(untilNeutral(600));
    EXPECT_EQ(rec8(0, S17::kCharacterSlot), kSlot17);
    setRec8(0, S17::kSetupPermission, 1);
    ASSERT_EQ(playUntilMove({kButton15}), kS17Button15);
    ASSERT_TRUE(untilNeutral(600));
    EXPECT_EQ(rec8(0, S17::kSetupPermission), 0);
}

// The computer on record 0 against a human on record 1 that attacks every 40 frames: its requests
// carry the form each move wants, so it changes form by +0x20B, plays both forms' moves and every
// one it starts ends.
TEST_F(Slot17Test, TheComputerPlays14400FramesInBothFormsWithEveryMoveEnding) {
    pair(kSlot17, 0, 700, 480);
    setRec8(0, S17::kCpuControlled, 1);
    // The random state is fixed so that the computer makes the same choices on each run and the
    // list of moves it must show is repeatable.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
    std::set<int> ran;
    std::set<u8> forms;
    InputTimeline timeline;
    u32 frame = 0;
    EXPECT_EQ(runWithMoveLimit(timeline, 14400, 600,
                               [&] {
                                   ++frame;
                                   // Gauge and uses are renewed on each frame, otherwise the moves
                                   // that cost them would soon drop out of the computer's choice.
                                   setRec16(0, S17::kGauge, 144);
                                   setRec8(0, S17::kSetupPermission, 1);
                                   // Vitality is topped up below 60 so that no round ends. It is
                                   // read as signed, because a value below zero would look large
                                   // as unsigned.
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S17::kVitality)) < 60)
                                           setRec16(n, S17::kVitality, 144);
                                   if (commandMove() >= 0)
                                       ran.insert(commandMove());
                                   forms.insert(rec8(0, S17::kCharacterSlot));
                                   const bool free = rec8(1, S17::kMode) == 0 && rec8(1, S17::kAction) == 0;
                                   // A press comes every 40 frames and only if the opponent is
                                   // free. The kind alternates: frames 40 and 120 give the light
                                   // button, frames 80 and 160 the heavy one.
                                   const u16 word =
                                       free && frame % 40 == 0 ? (frame % 80 ? 0x0100 : 0x1000) : 0;
                                   // The word is entered for the next frame. An empty word is
                                   // written as well, so a press lasts a single frame.
                                   timeline.at(frame + 1, 1, word);
                               }),
              "");
    EXPECT_EQ(forms, (std::set<u8>{kSlot17, kSlot19}));
    // Completing the moves is not enough: each of these must have been chosen at least once, or
    // the run would prove nothing about it.
    for (const u8 move : {kS17Flurry, kS17BouncingRise, kS17Move04, kS17EdgeLeap, kS17LingeringHit,
                          kS17Move0C, kS17DashGrab, kS17DiveAndHops, kS17Button15, kS17PairGaugeMove})
        EXPECT_TRUE(ran.count(move)) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot17Test, RandomInputsKeepEveryInvariant) {
    // The generator's sequence for a given seed is fixed by the C++ standard, so a failing run can
    // be repeated exactly.
    std::mt19937 random(17);
    // The list has single directions, single buttons, full groups for the form change, the
    // two-group pair 0x1100, a direction with two buttons and button 15. The empty word is one of
    // the 18.
    const u16 words[] = {0,      kBack,  kFwd,   kDown,  kDownBack, kDownFwd, kUp,    0x0100, 0x0200,
                         0x0400, 0x0700, 0x1000, 0x2000, 0x4000,    0x7000,   0x1100, 0x0302, 0x8000};
    InputTimeline timeline;
    // The loop has no step of its own; the frame moves on by the random length of 1 to 6. Both
    // sides get their own word for the same stretch, and the last stretch may reach a little past
    // 100000.
    for (u32 frame = 1; frame <= 100000;) {
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    setRec8(0, S17::kSetupPermission, 3);
    std::set<u8> forms;
    EXPECT_EQ(runWithMoveLimit(timeline, 100000, 600,
                               [&] {
                                   forms.insert(rec8(0, S17::kCharacterSlot));
                                   for (u32 n = 0; n < 2; ++n) {
                                       if (static_cast<s16>(rec16(n, S17::kVitality)) < 40)
                                           setRec16(n, S17::kVitality, 144);
                                       // A gauge below 48 is refilled to 144, so spending and
                                       // running low still happen between refills.
                                       if (rec16(n, S17::kGauge) < 48)
                                           setRec16(n, S17::kGauge, 144);
                                   }
                               }),
              "");
    EXPECT_EQ(forms, (std::set<u8>{kSlot17, kSlot19}));
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot17Test, TwoComputerRunsAgreeBitForBit) {
    for (const u8 form : {kSlot17, kSlot19}) {
        SCOPED_TRACE(+form);
        std::vector<u8> runs[2];
        for (std::vector<u8>& memory : runs) {
            // The set-up is called again by hand so that both runs begin from the same loaded data
            // and placement. Without it the second fight would start where the first one ended.
            SetUp();
            u32 longest = 0;
            ASSERT_EQ(computersFight(form, 0, longest), "");
            // The copy has to be taken before the next set-up overwrites the memory.
            memory = boardMemory();
        }
        // Comparing inside EXPECT_TRUE reports a plain failure, where EXPECT_EQ would try to print
        // both memory images.
        EXPECT_TRUE(runs[0] == runs[1]);
    }
}

} // namespace
} // namespace slot17_test

/*
 * Checks the intros before a round and the poses after it: how a variant is chosen for a pairing
 * of characters, and how the script of that variant then runs frame by frame. A variant of 0
 * leaves the player to the character's own routine; another value selects a script that steps
 * through sub-states 0, 2, 4 and so on. The scripts wait on globals such as kRoundState,
 * kFightInactive and kStoryLine, which the tests set by hand between calls. Progress is read from
 * the sub-state, the position and the picture shown, and bad variants are checked with the
 * assertion on and off.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/players/testing/fight_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

// Must stay above the highest picture number the tests name, which is 34, or that script would
// start a picture the tables do not hold.
constexpr u32 kPictures = 60;

// Counts the calls of a character's own intro or victory routine, so a test can tell whether a
// script ran in its place.
u32 gRowCalls = 0;
void countRowCall() {
    ++gRowCalls;
}

// Both records on columns whose animation tables 0, 1 and 2 hold pictures of their own, so the
// picture a script starts can be named by table and number.
class RoundEndModesTest : public PlayersTest {
protected:
    // The tables are built anew for each test after the base set-up. Every picture gets frames of
    // its own, so no two share an address and picture() can tell them apart.
    void SetUp() override {
        PlayersTest::SetUp();
        for (BoardAddress& table : mTables) {
            AnimationTableBuilder builder;
            for (u32 n = 0; n < kPictures; ++n)
                builder.animation(FrameBuilder().plain(2).last(2));
            table = builder.build();
        }
        gRowCalls = 0;
    }
    void TearDown() override {
        gRowCalls = 0;
        PlayersTest::TearDown();
    }
    // Record 0 a human on `humanSlot`, record 1 the computer on `cpuSlot` (or human too).
    void makeMatch(u8 humanSlot, u8 cpuSlot, bool secondIsCpu = true) {
        // The fourth table repeats table 0, so a picture started from it would be reported as one
        // of table 0. The slots get their tables before the records are built on them.
        for (const u8 slot : {humanSlot, cpuSlot})
            FixtureCharacter(slot).animationTables(mTables[0], mTables[1], mTables[2], mTables[0]);
        PlayerRecordBuilder(0).slot(humanSlot).x(544).facing(1).opponent(1).build();
        PlayerRecordBuilder(1).slot(cpuSlot).cpu(secondIsCpu).x(736).facing(0).opponent(0).build();
        // Both variants start at 0, so a script runs only when the test or the chooser under test
        // sets one.
        for (u32 n = 0; n < 2; ++n) {
            setRec8(n, F::kIntroVariant, 0);
            setRec8(n, F::kPoseVariant, 0);
        }
    }
    // (table, number) of the picture record n shows, or (-1, -1).
    std::pair<s32, s32> picture(u32 n) const {
        // The word at 2 * p in a table is the offset of picture p from the table's start. Only a
        // picture's first frame matches, so this has to be asked right after a script starts the
        // picture; on a later frame the answer is (-1, -1).
        const u32 frame = rec32(n, F::kFramePointer);
        for (s32 t = 0; t < 3; ++t)
            for (u32 p = 0; p < kPictures; ++p)
                if (mTables[t] + read16(mTables[t] + 2 * p) == frame)
                    return {t, static_cast<s32>(p)};
        return {-1, -1};
    }
    BoardAddress mTables[3] = {};
};

using Picture = std::pair<s32, s32>;

TEST_F(RoundEndModesTest, IntroVariantsComeFromTheMatchupListOnlyForAHumanAgainstTheComputer) {
    struct Case {
        u8 humanSlot, otherSlot;
        bool otherIsCpu;
        u8 seriesMode, introFlag;
        u8 humanVariant, otherVariant;
    };
    // The first two rows find an entry. Each of the others changes one condition of the first row,
    // so a variant of 0 there can be put down to that condition: the second human, the pairing,
    // the series mode or the intro flag.
    const Case cases[] = {
        {0, 10, true, 0, 0xFF, 2, 6},    // a rival pairing
        {0, 1, true, 0, 0xFF, 2, 4},     // value 2
        {0, 10, false, 0, 0xFF, 0, 0},   // two humans never get one
        {0, 3, true, 0, 0xFF, 0, 0},     // no entry for the pairing
        {0, 10, true, 0xFF, 0xFF, 0, 0}, // series mode
        {0, 10, true, 0, 0, 0, 0},       // no intro this round
    };
    for (const Case& c : cases) {
        makeMatch(c.humanSlot, c.otherSlot, c.otherIsCpu);
        for (u32 n = 0; n < 2; ++n)
            setRec8(n, F::kByte159, c.introFlag);
        setGlobal8(WorkRamGlobals::kSeriesMode, c.seriesMode);
        runOn(0, &chooseMatchupIntro);
        runOn(1, &chooseMatchupIntro);
        EXPECT_EQ(rec8(0, F::kIntroVariant), c.humanVariant) << int(c.otherSlot) << " " << c.otherIsCpu;
        EXPECT_EQ(rec8(1, F::kIntroVariant), c.otherVariant) << int(c.otherSlot) << " " << c.otherIsCpu;
    }
}

TEST_F(RoundEndModesTest, PoseVariantsFollowTheWinnerAndTheLosersStates) {
    struct Case {
        u8 humanSlot, cpuSlot;
        u16 humanState, cpuState;
        u8 matchDecided;
        u8 humanVariant, cpuVariant;
    };
    // The state words are 0x0802 for victory, 0x0C02 for defeat and 0x0A02 for the standard
    // round-end pose. The human has to be in 0x0802 and the computer in one of the other two; the
    // fourth row swaps this round and gets nothing.
    const Case cases[] = {
        {0, 9, 0x0802, 0x0C02, 0xFF, 2, 6},  {3, 22, 0x0802, 0x0C02, 0xFF, 8, 4},
        {3, 22, 0x0802, 0x0A02, 0xFF, 8, 4}, // the computer's standard round-end pose too
        {3, 22, 0x0A02, 0x0802, 0xFF, 0, 0}, // a human only in victory, the computer never in it
        {0, 9, 0x0802, 0x0C02, 0, 0, 0},     // only once the match is decided
        {0, 3, 0x0802, 0x0C02, 0xFF, 0, 0},  // no entry
    };
    for (const Case& c : cases) {
        makeMatch(c.humanSlot, c.cpuSlot);
        setRec16(0, F::kRoutine, c.humanState);
        setRec16(1, F::kRoutine, c.cpuState);
        setGlobal8(WorkRamGlobals::kMatchDecided, c.matchDecided);
        runOn(0, &chooseMatchupPose);
        runOn(1, &chooseMatchupPose);
        EXPECT_EQ(rec8(0, F::kPoseVariant), c.humanVariant) << int(c.humanSlot) << " " << int(c.cpuSlot);
        EXPECT_EQ(rec8(1, F::kPoseVariant), c.cpuVariant) << int(c.humanSlot) << " " << int(c.cpuSlot);
    }
}

TEST_F(RoundEndModesTest, NoPoseVariantInFightStateSixOrTheSeriesMode) {
    // Slot 0 in victory against slot 9 gets variant 2 in the test above. Here fight state 6 in one
    // case and the series mode in the other keep it at 0, with the match decided in both.
    for (const auto& [state, series] : {std::pair<u16, u8>{6, 0}, {0, 0xFF}}) {
        makeMatch(0, 9);
        write16(workRamGlobal(WorkRamGlobals::kFightState), state);
        setGlobal8(WorkRamGlobals::kSeriesMode, series);
        setGlobal8(WorkRamGlobals::kMatchDecided, 0xFF);
        setRec16(0, F::kRoutine, 0x0802);
        runOn(0, &chooseMatchupPose);
        EXPECT_EQ(rec8(0, F::kPoseVariant), 0);
    }
}

// The fall is 4 pixels a frame, and 224 / 4 = 56. The first call places the player and starts the
// picture without moving it; call 55 after that leaves it 4 pixels up, and call 56 lands it, moves
// to sub-state 4 and starts the landing picture.
TEST_F(RoundEndModesTest,
       TheDroppingRivalFallsFromTwoHundredAndTwentyFourAboveTheFloorAndLandsAfter56Frames) {
    makeMatch(0, 10);
    setGlobal8(WorkRamGlobals::kFightInactive, 0xFF);
    setRec32(1, F::kRoutine, 0x00000E02);
    setRec8(1, F::kIntroVariant, 6);
    const s16 floor = static_cast<s16>(rec16(1, F::kFloorY));
    runOn(1, &runIntroMode);
    EXPECT_EQ(static_cast<s16>(rec16(1, F::kY)), floor + 224);
    EXPECT_EQ(picture(1), Picture(0, 34));
    EXPECT_EQ(rec8(1, F::kPaletteEffect), 84);
    for (u32 frame = 1; frame < 56; ++frame) {
        runOn(1, &runIntroMode);
        ASSERT_EQ(static_cast<s16>(rec16(1, F::kY)), floor + 224 - 4 * static_cast<s32>(frame));
        ASSERT_EQ(rec8(1, F::kSubState), 2) << frame;
    }
    runOn(1, &runIntroMode);
    EXPECT_EQ(static_cast<s16>(rec16(1, F::kY)), floor);
    EXPECT_EQ(rec8(1, F::kSubState), 4);
    EXPECT_EQ(picture(1), Picture(1, 0));
}

TEST_F(RoundEndModesTest, IntroScript22EndsInTheCharactersOwnIntroFromItsStart) {
    makeMatch(0, 3);
    FixtureCharacter(3).routine(CharacterRow::introRoutineRow, &countRowCall);
    setGlobal8(WorkRamGlobals::kFightInactive, 0xFF);
    setRec32(1, F::kRoutine, 0x00000E02);
    setRec8(1, F::kIntroVariant, 22);
    // The entry call loads the timer with 60 and hides the player; the 60 calls after it run the
    // timer out and bring sub-state 4.
    runOn(1, &runIntroMode);
    EXPECT_EQ(rec8(1, F::kScriptTimer), 60);
    EXPECT_EQ(rec8(1, F::kOnScreen), 0);
    EXPECT_EQ(rec8(1, F::kPaletteEffect), 86);
    for (u32 frame = 0; frame < 60; ++frame)
        runOn(1, &runIntroMode);
    EXPECT_EQ(rec8(1, F::kSubState), 4);
    for (u32 frame = 0; frame < 10; ++frame)
        runOn(1, &runIntroMode);
    EXPECT_EQ(rec8(1, F::kSubState), 4) << "held until the fight begins";
    // Round state 4 is what the script waits for in sub-state 4; the call that sees it loads a
    // second wait of 60.
    setGlobal16(WorkRamGlobals::kRoundState, 4);
    runOn(1, &runIntroMode);
    EXPECT_EQ(rec8(1, F::kSubState), 6);
    EXPECT_EQ(rec8(1, F::kScriptTimer), 60);
    // These 59 calls leave one frame of the wait, so the variant must still be 22. The next call
    // clears it.
    for (u32 frame = 1; frame < 60; ++frame)
        runOn(1, &runIntroMode);
    EXPECT_EQ(rec8(1, F::kIntroVariant), 22);
    runOn(1, &runIntroMode);
    EXPECT_EQ(rec8(1, F::kIntroVariant), 0);
    // This word takes in the sub-state byte as well as the action. Both must be 0, or the
    // character's own intro would begin in the middle of its phases.
    EXPECT_EQ(rec16(1, F::kAction), 0);
    EXPECT_EQ(gRowCalls, 0u);
    runOn(1, &runIntroMode);
    EXPECT_EQ(gRowCalls, 1u) << "the own intro starts on the next frame";
}

TEST_F(RoundEndModesTest, TheIntroEndsInStandingWhenTheRoundComesIntoPlay) {
    makeMatch(0, 10);
    setGlobal8(WorkRamGlobals::kFightInactive, 0);
    // The intro is put in the middle, at action 6 and sub-state 4, to show that the cut clears
    // both whatever the script had reached.
    setRec32(0, F::kRoutine, 0x04060E02);
    setRec8(0, F::kIntroVariant, 14);
    runOn(0, &runIntroMode);
    EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u);
    EXPECT_EQ(picture(0), Picture(0, 0));
}

// An entrance still in the air when the fight cuts it (rising or falling, drifting sideways) falls
// straight down and lands as from a jump; one on the floor stands at once.
TEST_F(RoundEndModesTest, AnIntroCutInTheAirFallsToTheFloorAndLands) {
    constexpr s16 kFloor = 40;
    // Height above the floor and vertical speed: 21 up and falling 3 pixels a frame, 88 up and
    // rising 3, and on the floor.
    for (const auto& [height, vy] : {std::pair<s16, s32>{21, -0x30000}, {88, 0x30000}, {0, 0}}) {
        makeMatch(0, 10);
        setRec16(0, F::kDirectionInput, 0);
        // A jump is started first just to read the character's own gravity; the state, position
        // and speeds it sets are overwritten below.
        runOn(0, &startJump);
        const u32 gravity = rec32(0, F::kAccelY);
        setGlobal8(WorkRamGlobals::kFightInactive, 0);
        setRec32(0, F::kRoutine, 0x16000E02);
        setRec16(0, F::kY, static_cast<u16>(kFloor + height));
        setRec32(0, F::kVelX, 0x30000);
        setRec32(0, F::kVelY, static_cast<u32>(vy));
        setRec32(0, F::kAccelY, 0);
        setRec8(0, F::kAirborne, height != 0 ? 1 : 0);
        // What an entrance may leave behind: none of it belongs to a fall.
        setRec8(0, F::kCrouchPosture, 1);
        setRec8(0, F::kMoveDirection, 0xFF);
        setRec8(0, F::kHitTestDelay, 5);
        runOn(0, &runIntroMode);
        if (height == 0) {
            EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u);
            continue;
        }
        EXPECT_EQ(rec32(0, F::kRoutine), 0x02060002u) << height;
        EXPECT_EQ(picture(0), Picture(0, 18)) << height << ": the straight jump's airborne picture";
        EXPECT_EQ(rec8(0, F::kAirborne), 1) << height;
        EXPECT_EQ(rec8(0, F::kCrouchPosture), 0) << height;
        EXPECT_EQ(rec8(0, F::kMoveDirection), 0) << height;
        EXPECT_EQ(rec8(0, F::kHitTestDelay), 0) << height;
        EXPECT_EQ(rec32(0, F::kAccelY), gravity) << height << ": the gravity of its own straight jump";
        // The entrance was drifting 3 pixels a frame. x is noted after the cut, so the comparison
        // at the end fails if any of that drift carries into the fall.
        const s16 x = static_cast<s16>(rec16(0, F::kX));
        u32 frames = 0;
        while (rec8(0, F::kAirborne) != 0 && frames < 120) {
            runOn(0, &dispatchPlayerMode);
            ++frames;
            // For height 88 the limit is 40 + 88 = 128, where the player already is, so a kept
            // upward speed of 3 would break it on the first frame. For height 21 it is 80.
            EXPECT_LE(static_cast<s16>(rec16(0, F::kY)), kFloor + std::max<s16>(height, 40)) << height;
        }
        EXPECT_LT(frames, 120u) << height << ": still in the air";
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor) << height;
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x) << height << ": a straight fall";
        EXPECT_EQ(rec8(0, F::kAction), 6) << height << ": landing as from a jump";
    }
}

// What the intro-cut hook saw each time it ran: the player and its state long.
std::vector<std::pair<BoardAddress, u32>> gCutCalls;
// The state is copied at the moment of the call, which lets the test see that the player already
// stood when the hook ran.
void recordCut() {
    gCutCalls.emplace_back(gCpu.A6, read32(gCpu.A6 + F::kRoutine));
}
// Puts the hook installed before back, however the test ends.
struct KeepIntroCutHook {
    // Reads the installed hook when the object is made, so it has to be declared before the test
    // installs its own.
    Routine before = introCutHook();
    ~KeepIntroCutHook() { installIntroCutHook(before); }
};

// The hook runs once, on the player cut short, after it stands; never while the intro goes on.
TEST_F(RoundEndModesTest, TheIntroCutHookRunsOnThePlayerInTheFrameTheFightCutsItsIntro) {
    const KeepIntroCutHook keep;
    gCutCalls.clear();
    installIntroCutHook(&recordCut);
    makeMatch(0, 10);
    setGlobal8(WorkRamGlobals::kFightInactive, 0xFF);
    // Both players are put in the intro but only record 1 is run, so the cut must leave record 0
    // in 0x0E02.
    for (u32 n = 0; n < 2; ++n)
        setRec32(n, F::kRoutine, 0x00000E02);
    setRec8(1, F::kIntroVariant, 6);
    for (u32 frame = 0; frame < 10; ++frame)
        runOn(1, &runIntroMode);
    EXPECT_TRUE(gCutCalls.empty()) << "ran while the intro went on";
    setGlobal8(WorkRamGlobals::kFightInactive, 0);
    runOn(1, &runIntroMode);
    ASSERT_EQ(gCutCalls.size(), 1u);
    EXPECT_EQ(gCutCalls[0].first, record(1));
    EXPECT_EQ(gCutCalls[0].second, 0x00000002u) << "standing before the hook runs";
    EXPECT_EQ(rec32(0, F::kRoutine), 0x00000E02u) << "the other player untouched";
    // A6 has to point at the same player after the hook, since code that goes on with the player
    // finds it there.
    EXPECT_EQ(gCpu.A6, record(1));
    // Without a hook the cut still stands the player up.
    installIntroCutHook(nullptr);
    runOn(0, &runIntroMode);
    EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u);
    EXPECT_EQ(gCutCalls.size(), 1u);
}

TEST_F(RoundEndModesTest, TheAuraIntrosHoldTheirPictureThenGoNeutralAfterTheFightBegins) {
    // (variant, palette effect, frames held before waiting on the fight)
    for (const auto& [variant, palette, hold] :
         {std::tuple<u8, u8, u32>{14, 86, 60}, {16, 88, 60}, {18, 90, 60}, {2, 0, 60}, {8, 0, 30}}) {
        makeMatch(0, 10);
        setGlobal8(WorkRamGlobals::kFightInactive, 0xFF);
        setGlobal16(WorkRamGlobals::kRoundState, 2);
        setRec32(0, F::kRoutine, 0x00000E02);
        setRec8(0, F::kIntroVariant, variant);
        runOn(0, &runIntroMode);
        EXPECT_EQ(rec8(0, F::kPaletteEffect), palette) << int(variant);
        EXPECT_EQ(picture(0), variant == 8 ? Picture(2, 26) : Picture(0, 0)) << int(variant);
        // Variant 8 holds for 30 calls and the others for 60, then the script rests in sub-state
        // 4. The extra call below shows that it waits for the round state there and not for a
        // timer.
        for (u32 frame = 0; frame < hold; ++frame)
            runOn(0, &runIntroMode);
        EXPECT_EQ(rec8(0, F::kSubState), 4) << int(variant);
        runOn(0, &runIntroMode);
        EXPECT_EQ(rec8(0, F::kSubState), 4) << int(variant);
        setGlobal16(WorkRamGlobals::kRoundState, 4);
        runOn(0, &runIntroMode);
        if (variant >= 14) {
            // A second hold of 60 frames after the fight begins.
            EXPECT_EQ(rec8(0, F::kSubState), 6) << int(variant);
            // Of the second hold, 59 calls still show the intro mode and the 60th goes neutral.
            // Variants 2 and 8 have no such hold and are neutral on the call that sees round state
            // 4.
            for (u32 frame = 1; frame < 60; ++frame)
                runOn(0, &runIntroMode);
            EXPECT_EQ(rec16(0, F::kRoutine), 0x0E02) << int(variant);
            runOn(0, &runIntroMode);
        }
        EXPECT_EQ(rec16(0, F::kRoutine), 0x0002) << int(variant) << ": neutral";
    }
}

TEST_F(RoundEndModesTest, PoseScript8WalksUpToTheBeatenOpponentAfterTheKnockOutPhase) {
    makeMatch(3, 22);
    setRec32(0, F::kRoutine, 0x00000802);
    setRec8(0, F::kPoseVariant, 8);
    // The two facings differ on purpose: the script takes over the saved one when it starts to
    // walk, and with facing 1 the walk adds to x.
    setRec8(0, F::kFacing, 0);
    setRec8(0, F::kSavedFacing, 1);
    setGlobal16(WorkRamGlobals::kRoundState, 10);
    for (u32 frame = 0; frame < 5; ++frame)
        runOn(0, &runVictoryMode);
    EXPECT_EQ(rec8(0, F::kSubState), 0) << "waits for phase 12";
    setGlobal16(WorkRamGlobals::kRoundState, 12);
    runOn(0, &runVictoryMode);
    EXPECT_EQ(rec8(0, F::kSubState), 2);
    EXPECT_EQ(rec8(0, F::kFacing), 1);
    EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kRoundFlowTimer)), 60);
    EXPECT_EQ(picture(0), Picture(0, 2));
    const s16 x0 = static_cast<s16>(rec16(0, F::kX));
    // The distance is written by hand. At 70 the player walks 3 pixels a call, 12 in four calls;
    // at 63 it stops without a further step, so x stays at x0 + 12.
    setRec16(0, F::kOpponentBoxDistance, 70);
    for (s32 frame = 1; frame <= 4; ++frame) {
        runOn(0, &runVictoryMode);
        ASSERT_EQ(static_cast<s16>(rec16(0, F::kX)), x0 + 3 * frame);
    }
    setRec16(0, F::kOpponentBoxDistance, 63);
    runOn(0, &runVictoryMode);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x0 + 12);
    EXPECT_EQ(rec8(0, F::kSubState), 4);
    EXPECT_EQ(picture(0), Picture(0, 0));
    EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 1) << "a pose script counts as done at once";
}

TEST_F(RoundEndModesTest, TheRisingScriptsBranchOnWhetherThePlayerLiesDown) {
    // (variant, lying down, sub-state after the phase, picture, flow timer)
    const std::tuple<u8, u8, u8, Picture, u16> cases[] = {
        {6, 1, 2, {2, 25}, 30}, {6, 0, 4, {0, 0}, 0},    {10, 1, 2, {2, 25}, 30},
        {10, 0, 4, {2, 26}, 0}, {12, 1, 2, {2, 25}, 30}, {12, 0, 4, {0, 0}, 0},
    };
    // A player lying down first plays the rising picture in sub-state 2 and puts 30 in the flow
    // timer. One that is not goes straight to sub-state 4 and leaves the timer at 0.
    for (const auto& [variant, lying, sub, pic, timer] : cases) {
        makeMatch(0, 9);
        setRec32(1, F::kRoutine, 0x00000C02);
        setRec8(1, F::kPoseVariant, variant);
        setRec8(1, F::kLyingDown, lying);
        setGlobal16(WorkRamGlobals::kRoundFlowTimer, 0);
        setGlobal16(WorkRamGlobals::kRoundState, 12);
        runOn(1, &runPoseScript);
        EXPECT_EQ(rec8(1, F::kSubState), sub) << int(variant) << " " << int(lying);
        EXPECT_EQ(picture(1), pic) << int(variant) << " " << int(lying);
        EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kRoundFlowTimer)), timer) << int(variant);
        if (lying == 0)
            continue;
        // Gets up at the end of the rising animation.
        for (u32 frame = 0; frame < 10 && rec8(1, F::kSubState) == 2; ++frame)
            runOn(1, &runPoseScript);
        EXPECT_EQ(rec8(1, F::kSubState), 4) << int(variant);
        EXPECT_EQ(picture(1), variant == 10 ? Picture(2, 26) : Picture(0, 0)) << int(variant);
    }
}

TEST_F(RoundEndModesTest, PoseScript12TurnsAtItsStoryLineAndWalksOffTheScreen) {
    makeMatch(0, 9);
    setRec32(1, F::kRoutine, 0x04000C02);
    setRec8(1, F::kPoseVariant, 12);
    setRec8(1, F::kFacing, 0);
    setGlobal16(WorkRamGlobals::kStoryLine, 270);
    runOn(1, &runPoseScript);
    EXPECT_EQ(rec8(1, F::kSubState), 4);
    setGlobal16(WorkRamGlobals::kStoryLine, 271);
    runOn(1, &runPoseScript);
    EXPECT_EQ(rec8(1, F::kSubState), 6);
    EXPECT_EQ(rec8(1, F::kFacing), 1);
    EXPECT_EQ(rec8(1, F::kByte2AF), 1);
    EXPECT_EQ(rec8(1, F::kCameraHold), 1);
    EXPECT_EQ(picture(1), Picture(0, 2));
    // Scroll x 448: it walks while x + 64 - 448 < 512, that is up to x 896.
    setRec16(1, F::kX, 890);
    runOn(1, &runPoseScript);
    EXPECT_EQ(rec16(1, F::kX), 893);
    // At 893 the sum is 893 + 64 - 448 = 509, still under 512, so it takes one more step to 896.
    // There the sum is 512 and the walk ends.
    runOn(1, &runPoseScript);
    EXPECT_EQ(rec16(1, F::kX), 896);
    runOn(1, &runPoseScript);
    EXPECT_EQ(rec16(1, F::kX), 896) << "off the screen it stops";
}

TEST_F(RoundEndModesTest, TheVictoryModeRunsTheSlotsRowOnlyWithoutAVariant) {
    makeMatch(0, 9);
    FixtureCharacter(0).routine(CharacterRow::victoryRoutineRow, &countRowCall);
    setRec32(0, F::kRoutine, 0x00000802);
    runOn(0, &runVictoryMode);
    EXPECT_EQ(gRowCalls, 1u);
    EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 0);
    setRec8(0, F::kPoseVariant, 2);
    // The done bit follows kSideIndex, not the record number: record 0 with side index 1 sets bit
    // 1, value 2.
    setRec8(0, F::kSideIndex, 1);
    runOn(0, &runVictoryMode);
    EXPECT_EQ(gRowCalls, 1u);
    EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 2);
}

void runPoseVariant16() {
    gCpu.A6 = playerRecord(0);
    write8(gCpu.A6 + F::kPoseVariant, 16);
    runPoseScript();
}
// kFightInactive is set because with 0 there the intro would be cut and the player stood up before
// the variant is looked up.
void runIntroVariant24() {
    gCpu.A6 = playerRecord(0);
    write8(workRamGlobal(WorkRamGlobals::kFightInactive), 0xFF);
    write8(gCpu.A6 + F::kIntroVariant, 24);
    runIntroMode();
}

TEST_F(RoundEndModesTest, AVariantOffItsTableFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    // In this style the child process runs the test again from its start, so the fixture and the
    // match are built afresh there and the failed assertion ends the child, not the test run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makeMatch(0, 9);
    EXPECT_DEATH(runPoseVariant16(), "bad computed jump: pose scripts");
    EXPECT_DEATH(runIntroVariant24(), "bad computed jump: intro scripts");
#endif
}

TEST_F(RoundEndModesTest, WithTheAssertionOffABadVariantDoesNothingAndCountsOneBadCall) {
    // Works by scope: the assertion is off for as long as this object lives, so the bad variant is
    // counted and the call returns.
    const BadJumpAssertionsOff countedOnly;
    for (void (*run)() : {&runPoseVariant16, &runIntroVariant24}) {
        makeMatch(0, 9);
        setRec32(0, F::kRoutine, 0x00000C02);
        // Position, picture, state and done mask are compared after the call, so a bad variant
        // that ran some other script would be noticed. The faults are cleared first, which makes
        // the 1 below the count of this call.
        const u32 x = rec32(0, F::kPosX), frame = rec32(0, F::kFramePointer);
        clearAddressSpaceFaults();
        run();
        EXPECT_EQ(addressSpaceFaults().calls, 1u);
        EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 0);
        EXPECT_EQ(rec32(0, F::kPosX), x);
        EXPECT_EQ(rec32(0, F::kFramePointer), frame);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x00000C02u);
        clearAddressSpaceFaults();
    }
}

} // namespace

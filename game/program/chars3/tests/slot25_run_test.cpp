#include "game/program/base/address_space.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Slot 25 on the battle frame against slot 0: its commands from input and the computer's play.
namespace slot25_run_test {
namespace {

using namespace board;
using namespace fight;
using S25 = Slot25Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;

class Slot25RunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0) {
        pair(25, 0, 736, 544);
        setRec8(0, S25::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S25::kGauge, 144);
    }
    // `held` for the charge's 64 frames, then `then`, then two idle frames.
    static std::vector<u16> charged(u16 held, std::vector<u16> then) {
        std::vector<u16> words(64, held);
        words.insert(words.end(), then.begin(), then.end());
        words.insert(words.end(), {0, 0});
        return words;
    }
    // Presses of `button` every other frame, past the normal attack the first of them starts.
    static std::vector<u16> mashed(u16 button) {
        std::vector<u16> words;
        for (int i = 0; i < 8; ++i)
            words.insert(words.end(), {button, 0});
        return words;
    }
};

const std::vector<std::pair<u16, u8>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                      kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

// Every command at each strength of its buttons starts its move with its state and strength, reaches
// the phase that shows it working, and gives the player back within 600 frames without a fault.
TEST_F(Slot25RunTest, EveryCommandFromInputStartsItsMoveAndEndsFree) {
    const auto fwd = [](u16 b) { return static_cast<u16>(kFwd | b); };
    const auto up = [](u16 b) { return static_cast<u16>(kUp | b); };
    const std::vector<std::pair<u16, u8>> kStrong = {{0x0100, 4}, {0x0200, 4}, {0x0400, 4}};
    struct Row {
        std::string name;
        s8 level;
        std::vector<u16> words;
        u8 move, strength;
        u32 state;
        u8 shows; // a sub-state the move passes through
    };
    std::vector<Row> rows;
    for (const auto& [b, s] : kLight) {
        const std::string n = std::to_string(b);
        rows.push_back({"dash " + n, 0, charged(kBack, {fwd(b)}), kS25Move08, s, 0x000E0002, 4});
        rows.push_back(
            {"flight " + n, 0, charged(kBack, {kFwd, kBack, fwd(b)}), kS25Move0A, s, 0x00100002, 0x0C});
    }
    for (const auto& [b, s] : kStrong)
        rows.push_back({"flight at level -1 " + std::to_string(b), -1, charged(kBack, {kFwd, kBack, fwd(b)}),
                        kS25Move0A, s, 0x00100002, 0x0C});
    for (const auto& [b, s] : kLight)
        rows.push_back({"rush " + std::to_string(b), 0, mashed(b), kS25Move06, s, 0x000E0002, 4});
    for (const auto& [b, s] : kHeavy) {
        const std::string n = std::to_string(b);
        rows.push_back({"hop and leap " + n, 0, charged(kBack, {fwd(b)}), kS25Move0C, s, 0x000E0002, 8});
        rows.push_back({"dive " + n, 0, charged(kDown, {up(b)}), kS25Move0E, s, 0x000E0002, 6});
        rows.push_back({"dive at level -1 " + n, -1, charged(kDown, {up(b)}), kS25Move0E, s, 0x000E0002, 6});
        rows.push_back({"hover " + n, 0, charged(kDownBack, {kDownFwd, kDownBack, up(b)}), kS25Move10, s,
                        0x00100002, 0x0A});
    }
    rows.push_back({"forward hop", 0, {0x7000, 0, 0}, kS25Move00, 0, 0x000E0002, 4});
    rows.push_back({"backward leap", 0, {kBack | 0x7000, 0, 0}, kS25Move02, 0, 0x000E0002, 4});
    rows.push_back({"gauge activation", 1, {0x1100, 0, 0}, kS25Move04, 0, 0x00100002, 4});
    rows.push_back({"button 15", 0, {0x8000, 0, 0}, kS25Move12, 0, 0x000E0002, 2});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        setRec8(0, S25::kSetupPermission, 1);
        std::set<u8> phases;
        const CommandRun run = runCommand(r.words, {}, [&] {
            if (commandMove() == r.move)
                phases.insert(rec8(0, S25::kSubState));
        });
        ASSERT_EQ(run.move, r.move);
        EXPECT_EQ(run.state, r.state);
        EXPECT_EQ(run.strength, r.strength);
        EXPECT_TRUE(phases.count(r.shows) != 0) << "never reached phase " << +r.shows;
        EXPECT_TRUE(run.ended) << run.shown.describe();
        EXPECT_EQ(rec8(0, S25::kAirborne), 0);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The hover's volleys are type-32 pairs; a human pressing through them fires more, at most its
// strength's count.
TEST_F(Slot25RunTest, TheHoverFiresItsVolleysByThePresses) {
    const struct {
        u16 button;
        bool press;
        u8 fewest, most; // volleys
    } rows[] = {{0x1000, false, 1, 1}, {0x1000, true, 2, 2}, {0x2000, true, 2, 4}, {0x4000, true, 2, 6}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.button) + (r.press ? " pressed" : " idle"));
        place();
        std::vector<u16> during;
        for (int i = 0; i < 240; ++i)
            during.push_back(r.press && i % 2 == 0 ? 0x0100 : 0);
        u8 fired = 0;
        const CommandRun run = runCommand(
            charged(kDownBack, {kDownFwd, kDownBack, static_cast<u16>(kUp | r.button)}), during, [&] {
                if (commandMove() == kS25Move10)
                    fired = std::max(fired, rec8(0, S25::kVolleyIndex));
            });
        ASSERT_EQ(run.move, kS25Move10);
        EXPECT_TRUE(run.shown.projectiles.count({32, 0}) != 0 && run.shown.projectiles.count({32, 2}) != 0)
            << run.shown.describe();
        EXPECT_GE(fired / 2, r.fewest);
        EXPECT_LE(fired / 2, r.most);
        EXPECT_TRUE(run.ended) << run.shown.describe();
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// Held through the charge the flight leaves on the charge's 90th frame at its fastest, with a charge
// effect every 16 frames; let go at once it leaves at its slowest. Close in, it connects.
TEST_F(Slot25RunTest, TheChargedFlightLeavesByTheChargeAndConnects) {
    const struct {
        const char* name;
        u32 held;
        u32 chargeFrames; // frames in the charge's sub-state
        s16 speed;        // the whole pixels of the launch
    } rows[] = {{"held", 200, 90, 9}, {"let go", 0, 1, 7}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S25::kX, static_cast<u16>(rec16(0, S25::kX) - 90));
        const std::vector<u16> during(r.held, 0x0100);
        u32 charging = 0;
        s16 launch = 0;
        const CommandRun run =
            runCommand(charged(kBack, {kFwd, kBack, static_cast<u16>(kFwd | 0x0100)}), during, [&] {
                if (commandMove() != kS25Move0A)
                    return;
                if (rec8(0, S25::kSubState) == 0x0A)
                    ++charging;
                else if (rec8(0, S25::kSubState) == 0x0C && launch == 0)
                    launch = static_cast<s16>(rec16(0, S25::kVelXWhole));
            });
        ASSERT_EQ(run.move, kS25Move0A);
        EXPECT_EQ(charging, r.chargeFrames);
        EXPECT_EQ(launch, r.speed);
        EXPECT_EQ(run.shown.effects.count(39) != 0, r.held != 0) << run.shown.describe();
        EXPECT_TRUE(run.shown.opponentHit) << run.shown.describe();
        EXPECT_TRUE(run.ended) << run.shown.describe();
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The ground throw from input holds the opponent, hits it and lets it go, and the thrower is free
// again.
TEST_F(Slot25RunTest, TheGroundThrowReachesItsImpactAndEnds) {
    place();
    setRec16(1, S25::kX, static_cast<u16>(rec16(0, S25::kX) - 40));
    std::set<u8> phases;
    ASSERT_EQ(play({0, 0, kBack | 0x0300}), "");
    ASSERT_EQ(rec32(0, S25::kRoutine) & 0x00FFFFFFu, 0x00000402u) << "the throw";
    EXPECT_TRUE(untilNeutral(600, [&] { phases.insert(rec8(0, S25::kSubState)); }));
    EXPECT_TRUE(phases.count(6) != 0 && phases.count(0x0A) != 0) << "held and thrown";
    EXPECT_LT(static_cast<s16>(rec16(1, S25::kVitality)), 144);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Both jump; slot 25 throws the airborne opponent from its jump: the air throw holds it, throws it
// for damage into its thrown state, and both come down free.
TEST_F(Slot25RunTest, TheAirThrowFromAJumpReachesItsImpactAndBothEndFree) {
    // The light buttons hold the opponent and toss it; the heavy ones slam it at once.
    const struct {
        const char* name;
        u16 buttons;
        std::set<u8> phases; // the throw's phases after its start
        bool holds;
    } rows[] = {{"light", 0x0300, {8, 0x0A}, true}, {"heavy", 0x3000, {6}, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S25::kX, static_cast<u16>(rec16(0, S25::kX) - 40));
        fight::InputTimeline timeline;
        timeline.hold(1, 2, 0, kUp).hold(1, 2, 1, kUp).at(3, 0, 0).at(3, 1, 0);
        timeline.at(11, 0, static_cast<u16>(kBack | r.buttons)).at(12, 0, 0);
        bool threw = false, held = false, thrown = false, bothFree = false;
        std::set<u8> phases;
        ASSERT_EQ(run(timeline, 600,
                      [&] {
                          const bool throwing = (rec32(0, S25::kRoutine) & 0x00FFFFFF) == 0x000402;
                          if (throwing && rec8(0, S25::kStance) == 4) {
                              threw = true;
                              phases.insert(rec8(0, S25::kSubState));
                          }
                          held = held || (rec32(1, S25::kRoutine) & 0xFFFF) == 0x0602;
                          thrown = thrown || (threw && (rec32(1, S25::kRoutine) & 0xFFFF) == 0x0202);
                          bothFree =
                              bothFree || (threw && (rec32(0, S25::kRoutine) & 0x00FFFFFF) == 0x000002 &&
                                           (rec32(1, S25::kRoutine) & 0x00FFFFFF) == 0x000002);
                      }),
                  "");
        EXPECT_TRUE(threw) << "no air throw";
        phases.erase(0);
        EXPECT_EQ(phases, r.phases);
        EXPECT_LT(static_cast<s16>(rec16(1, S25::kVitality)), 144);
        EXPECT_EQ(held, r.holds);
        EXPECT_TRUE(thrown) << "the opponent never taken into its damage mode";
        EXPECT_TRUE(bothFree);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The volleys of one hover follow one another a pass of the hover's loop apart (the routine fires
// at each pass's end), and a human pressing every other frame gets its strength's most.
TEST_F(Slot25RunTest, TheHoverVolleysComeOneLoopApart) {
    // The length of the loop animation 36 of table 1 ends with: from the frame its linked frame goes
    // back to, through the linked frame.
    const auto loopLength = [&] {
        using Frame = PlayerFrame;
        constexpr u8 kLinked = 0x80, kLast = 0x40;
        const BoardAddress start = animationStart(0, S25::kAnimationTable1, 36);
        BoardAddress frame = start;
        for (int i = 0; i < 16 && (read8(frame + Frame::kControl) & (kLinked | kLast)) == 0; ++i)
            frame += Frame::kSize;
        const BoardAddress linked = frame;
        // A linked frame's next frame is the long after it.
        const BoardAddress target = read32(linked + Frame::kSize);
        u32 frames = 0;
        if ((read8(linked + Frame::kControl) & kLinked) == 0 || target > linked || target < start)
            return frames; // no loop
        for (frame = target; frame <= linked; frame += Frame::kSize)
            frames += read8(frame + Frame::kDuration);
        return frames;
    };
    const struct {
        u16 button;
        u8 volleys;
    } rows[] = {{0x1000, 2}, {0x2000, 4}, {0x4000, 6}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        place();
        const u32 loop = loopLength();
        ASSERT_GT(loop, 1u);
        std::vector<u16> during;
        for (int i = 0; i < 400; ++i)
            during.push_back(i % 2 == 0 ? 0x0100 : 0);
        std::vector<u32> volleyFrames;
        u32 frame = 0;
        u8 index = 0;
        const CommandRun run = runCommand(
            charged(kDownBack, {kDownFwd, kDownBack, static_cast<u16>(kUp | r.button)}), during, [&] {
                ++frame;
                if (commandMove() != kS25Move10)
                    return;
                if (rec8(0, S25::kVolleyIndex) != index) {
                    index = rec8(0, S25::kVolleyIndex);
                    volleyFrames.push_back(frame);
                }
            });
        ASSERT_EQ(run.move, kS25Move10);
        EXPECT_EQ(volleyFrames.size(), r.volleys);
        for (size_t i = 1; i < volleyFrames.size(); ++i)
            EXPECT_EQ(volleyFrames[i] - volleyFrames[i - 1], loop) << "volley " << i;
        EXPECT_TRUE(run.ended) << run.shown.describe();
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The reversals the computer's guard enters: each starts, dives or sparks, and ends free (played
// on a human record, whose idle input leaves the move alone).
TEST_F(Slot25RunTest, TheReversalsRunToTheirEndOnTheBattleFrame) {
    for (const s8 level : {s8{0}, s8{1}}) {
        SCOPED_TRACE(level);
        place(level);
        runOn(0, &slot25EnterMove16);
        const int move = commandMove();
        EXPECT_EQ(move, level == 0 ? kS25Move16 : kS25Move14);
        bool flew = false;
        EXPECT_TRUE(untilNeutral(600, [&] { flew = flew || rec8(0, S25::kAirborne) != 0; }));
        EXPECT_EQ(flew, level == 0);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// Each entrance the intro picks plays to its stand while the fight is not yet on, and each win pose
// sets its side's done bit.
TEST_F(Slot25RunTest, TheEntrancesStandAndTheWinPosesFinish) {
    std::set<u8> variants;
    for (u16 seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        place();
        write8(workRamGlobal(WorkRamGlobals::kFightInactive), 1);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 0x2F1Du + 7));
        setRec32(0, S25::kRoutine, 0x00000E02);
        setRec8(0, S25::kIntroVariant, 0);
        u8 variant = 0;
        bool stood = false;
        for (int i = 0; i < 600 && !stood; ++i) {
            ASSERT_EQ(play({0}), "");
            if (variant == 0)
                variant = rec8(0, S25::kSubState);
            stood = (rec32(0, S25::kRoutine) & 0xFFFF) == 0x0002;
        }
        EXPECT_TRUE(stood) << "variant " << +variant;
        variants.insert(variant);
        write8(workRamGlobal(WorkRamGlobals::kFightInactive), 0);
    }
    EXPECT_EQ(variants, (std::set<u8>{0x02, 0x0C, 0x16, 0x20}));
    const BoardAddress done = workRamGlobal(WorkRamGlobals::kPlayersDoneMask);
    for (const u8 pose : {2, 4, 6, 8, 10, 12, 14}) {
        SCOPED_TRACE(+pose);
        place();
        setRec32(0, S25::kRoutine, 0x00000802);
        setRec8(0, S25::kPose, pose);
        write8(done, 0);
        for (int i = 0; i < 600 && (read8(done) & 1) == 0; ++i) {
            ASSERT_EQ(play({0}), "");
        }
        EXPECT_EQ(read8(done) & 1, 1);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// Walking at level 0 facing 1 (record 0 on the left): forward 2.25 pixels a frame, back 1.875.
TEST_F(Slot25RunTest, ItWalksAtItsOwnSpeedsFacingRight) {
    const struct {
        u16 word;
        s32 step;                                   // 16.16 a frame
    } rows[] = {{1, 0x00024000}, {2, -0x0001E000}}; // raw 1 is forward for a record facing 1
    for (const auto& r : rows) {
        SCOPED_TRACE(r.word);
        pair(25, 0, 560, 700);
        std::vector<u16> words(10, r.word);
        ASSERT_EQ(play(words), "");
        ASSERT_EQ(rec8(0, S25::kFacing), 1);
        const u32 before = rec32(0, S25::kPosX);
        ASSERT_EQ(play({r.word}), "");
        EXPECT_EQ(static_cast<s32>(rec32(0, S25::kPosX) - before), r.step);
    }
}

TEST_F(Slot25RunTest, ComputersPlayItAgainstSlotZeroAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(25, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot25RunTest, TheComputerPlays14400FramesAgainstAnIdleHumanWithEveryMoveEnding) {
    std::set<int> ran;
    EXPECT_EQ(computerAgainstIdleHuman(25, 0x2517, ran, kS25Move04), "");
    for (const u8 move : {kS25Move00, kS25Move02, kS25Move04, kS25Move06, kS25Move08, kS25Move0A, kS25Move0C,
                          kS25Move0E, kS25Move10, kS25Move12})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot25RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(25);
}

} // namespace
} // namespace slot25_run_test

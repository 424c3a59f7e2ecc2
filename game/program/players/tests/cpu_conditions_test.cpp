/*
 * Checks how computer-player scripts choose their branches and how each condition reads the game
 * state. Nearly every script gives its branches WAITs of different lengths, so after one think()
 * the timer, one less than the WAIT reached, tells which path was taken. There are two sets of
 * blocks, IF to ENDIF and IF2 to ENDIF2, whose nesting is counted apart in kAiDepthA and
 * kAiDepthB. State is written after the script is installed and before think(), which evaluates
 * the condition.
 */
#include "game/program/players/tests/cpu_fixture.h"

#include <functional>

namespace cputest {
namespace {

using CpuConditionsTest = CpuTest;

// The four waits differ so that the first timer value names the branch: 10 for IF, 11 for ELIF, 12
// for ELSE and 13 for the line after the block.
constexpr const char* kBranches = "IF distance<= 80\n"
                                  "  WAIT 11\n"
                                  "ENDBRANCH\n"
                                  "ELIF level>= 16\n"
                                  "  WAIT 12\n"
                                  "ENDBRANCH\n"
                                  "ELSE\n"
                                  "  WAIT 13\n"
                                  "ENDIF\n"
                                  "WAIT 14\n"
                                  "RESTART";

// Distance 60 with level 20 satisfies both conditions, yet only the first branch runs. Distance
// 120 fails the IF, then level 20 takes the ELIF and level 10 falls to the ELSE. Distance 80 shows
// that the bound itself passes.
TEST_F(CpuConditionsTest, OnlyTheFirstTrueBranchRunsAndTheDepthComesBack) {
    const struct Case {
        u16 distance;
        u8 level;
        u16 firstTimer;
    } cases[] = {{120, 20, 11}, {60, 20, 10}, {120, 10, 12}, {80, 0, 10}};
    for (const Case& c : cases) {
        script(kBranches);
        setDistance(c.distance);
        setLevel(c.level);
        think();
        EXPECT_EQ(timer(), c.firstTimer) << c.distance << " " << int(c.level);
        // The wait is inside the block, so one level of the first set is still open.
        EXPECT_EQ(rec8(0, F::kAiDepthA), 1);
        // No other branch's wait runs before the one after the block.
        for (u32 frame = 0; frame < 40 && timer() != 13; ++frame) {
            think();
            // Leaves before the assertion below, which a running timer of 13 would fail although
            // it is the expected end.
            if (timer() == 13)
                break;
            // While the chosen wait counts down, its timer stays below its first value. After the
            // IF branch, which starts at 10, the ELIF's wait would show up as 11 and fail here.
            ASSERT_TRUE(timer() < c.firstTimer || !running()) << "another branch ran";
        }
        EXPECT_EQ(timer(), 13);
        EXPECT_EQ(rec8(0, F::kAiDepthA), 0);
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// The skip has to match block ends by nesting. In the first script the inner ENDIF must not end
// the outer skip, or WAIT 12 would run and show 11. In the third the inner ELSE2 belongs to a
// skipped block, and only the outer ELSE2 may run.
TEST_F(CpuConditionsTest, AFailedBlockSkipsItsNestedBlocksWhole) {
    const struct Case {
        const char* text;
        u8 depthA, depthB;
    } cases[] = {
        {"IF distance<= 10\n IF distance>= 0\n  WAIT 11\n ENDIF\n WAIT 12\nENDIF\nWAIT 13\nRESTART", 0, 0},
        {"IF distance>= 0\nIF2 distance<= 10\n IF distance>= 0\n  WAIT 11\n ENDIF\n IF threat\n "
         "ENDIF\nENDIF2\n"
         "WAIT 13\nENDIF\nRESTART",
         1, 0},
        {"IF2 distance<= 10\n IF2 distance>= 0\n  WAIT 11\n ELSE2\n  WAIT 12\n ENDIF2\nELSE2\n WAIT "
         "13\nENDIF2\n"
         "RESTART",
         0, 1},
        {"IF distance<= 10\n IF2 distance>= 0\n WAIT 11\n ENDIF2\n ELIF level>= 40\nELSE\n WAIT "
         "13\nENDIF\nRESTART",
         1, 0},
    };
    for (const Case& c : cases) {
        script(c.text);
        think();
        EXPECT_EQ(timer(), 12) << c.text; // WAIT 13, one frame counted down
        // The depths tell where WAIT 13 stands: in the second script it lies inside the outer IF
        // but after ENDIF2, so the first set has one open block and the second none.
        EXPECT_EQ(rec8(0, F::kAiDepthA), c.depthA) << c.text;
        EXPECT_EQ(rec8(0, F::kAiDepthB), c.depthB) << c.text;
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// IF compares the gauge with the operand alone: 10 passes and 9 fails, even at level 2. IF2 does
// so only at level 0 with style 0; at level 2, 143 fails and 144 passes, and style 1 refuses 143
// even at level 0.
TEST_F(CpuConditionsTest, TheSecondSetsGaugeConditionWantsAFullGaugeAboveLevel0) {
    const struct Case {
        const char* keyword;
        u8 gaugeLevel, style;
        u16 gauge;
        bool passes;
    } cases[] = {{"IF2", 2, 0, 10, false}, {"IF2", 2, 0, 143, false}, {"IF2", 2, 0, 144, true},
                 {"IF2", 0, 0, 10, true},  {"IF2", 0, 1, 143, false}, {"IF2", 0, 0, 9, false},
                 {"IF", 2, 0, 10, true},   {"IF", 2, 0, 9, false}};
    for (const Case& c : cases) {
        // Each set has its own end keyword, so the end must follow the keyword under test.
        const std::string end = std::string(c.keyword) == "IF" ? "ENDIF" : "ENDIF2";
        script(std::string(c.keyword) + " gauge>= 10\n WAIT 11\n" + end + "\nWAIT 21\nRESTART");
        setRec8(0, F::kGaugeLevel, c.gaugeLevel);
        setRec8(0, F::kGaugeStyle, c.style);
        setRec16(0, F::kGauge, c.gauge);
        think();
        EXPECT_EQ(timer(), c.passes ? 10 : 20)
            << c.keyword << " level " << int(c.gaugeLevel) << " " << c.gauge;
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// A condition passes when the masked low bits of the draw are all zero, one value in two for mask
// 1 and one in four for mask 3. A draw of 6 passes chance1/2, as 6 & 1 is 0, but fails chance1/4,
// as 6 & 3 is 2.
TEST_F(CpuConditionsTest, TheChanceConditionsDrawOneRandomNumberEach) {
    const struct Case {
        const char* name;
        u8 mask;
    } cases[] = {{"chance1/2", 1}, {"chance1/4", 3}};
    for (const Case& c : cases) {
        for (const char* keyword : {"IF", "IF2"}) {
            for (u16 s : {0x0000, 0x1234, 0xBEEF, 0x8001, 0x5555}) {
                const std::string end = std::string(keyword) == "IF" ? "ENDIF" : "ENDIF2";
                script(std::string(keyword) + " " + c.name + "\n WAIT 11\n" + end + "\nWAIT 21\nRESTART");
                setSeed(s);
                const Draw draw = drawFrom(s);
                think();
                // The seed must have moved by exactly one draw, whether the condition passed or
                // not.
                EXPECT_EQ(seed(), draw.seedAfter) << c.name << " " << s;
                EXPECT_EQ(timer(), (draw.value & c.mask) == 0 ? 10 : 20) << c.name << " " << s;
                setRec32(0, F::kAiScriptLoaded, 0);
            }
        }
    }
}

// The two classes are independent: type 0 with strength code 6 is both weak and strong, and type 2
// with code 6 is neither. The same type can change class with its code, as type 2 becomes strong
// at 24.
TEST_F(CpuConditionsTest, ProjectileClassesComeByTypeAndStrengthEvenPastTheListedRows) {
    const struct Case {
        u8 type, strengthCode;
        bool weak, strong;
    } cases[] = {{0, 6, true, true},    {0, 0, true, false},  {2, 24, false, true}, {2, 6, false, false},
                 {11, 12, false, true}, {33, 6, true, false}, {35, 0, true, false}, {36, 24, true, false}};
    const BoardAddress slot = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide1);
    for (const Case& c : cases) {
        script("DEFENCE_BLOCK\nIF opponent-projectile-weak\n WAIT 11\nENDIF\nIF opponent-projectile-strong\n "
               "WAIT 21\nENDIF\n"
               "WAIT 31\nRESTART");
        write8(slot + ProjectileField::kActive, 1);
        write8(slot + ProjectileField::kObjectType, c.type);
        write8(slot + ProjectileField::kStrengthCode, c.strengthCode);
        setRec8(1, F::kProjectileCount, 1);
        setRec16(1, F::kProjectileLink, wordFromAddress(slot));
        think();
        // The weak test comes first in the script, so a projectile in both classes shows 10 at
        // first.
        const u16 expected = c.weak ? 10 : c.strong ? 20 : 30;
        EXPECT_EQ(timer(), expected) << int(c.type) << "/" << int(c.strengthCode);
        if (c.weak) {
            // After a weak match the strong test is reached only once WAIT 11 has run out, so the
            // script runs on: to 20 for type 0 with code 6, to 30 with code 0.
            ASSERT_TRUE(thinkUntilTimer(c.strong ? 20 : 30)) << int(c.type);
        }
        setRec32(0, F::kAiScriptLoaded, 0);
    }
    // Checked after the loop, so it covers the lookups of every row, the highest types 35 and 36
    // included.
    EXPECT_EQ(faultCount(), 0u);
}

// Rows with an empty setup test the fixture's own values: distance 150, level 16 and an opponent
// vitality of 144, which is below 145 but not below 144. For rising, a positive kVelY such as
// 0x00010000 counts as upward, and 0xFFFF0000, negative as a signed long, does not. An airborne
// value of 1 counts as jumping, 0xFF does not.
TEST_F(CpuConditionsTest, ConditionsReadTheirRecords) {
    const struct Case {
        const char* condition;
        std::function<void()> setUp;
        bool passes;
    } cases[] = {
        {"distance<= 150", [] {}, true},
        {"distance<= 149", [] {}, false},
        {"distance>= 150", [] {}, true},
        {"level<= 16", [] {}, true},
        {"level<= 47", [] {}, false}, // the operand's low 5 bits: 15
        {"level>= 48", [] {}, true},  // 48 & 31 = 16
        {"opponent-jumping", [] { setRec8(1, F::kAirborne, 1); }, true},
        {"opponent-jumping", [] { setRec8(1, F::kAirborne, 0xFF); }, false},
        {"opponent-jump-dirFF", [] { setRec8(1, F::kAirborne, 1), setRec8(1, F::kMoveDirection, 0xFF); },
         true},
        {"opponent-crouching", [] { setRec8(1, F::kCrouchPosture, 1); }, true},
        {"opponent-knocked-out", [] {}, false},
        {"no-own-projectile", [] {}, true},
        {"no-own-projectile", [] { setRec8(0, F::kProjectileCount, 1); }, false},
        {"opponent-vitality< 145", [] {}, true},
        {"opponent-vitality< 144", [] {}, false},
        {"vitality-ahead", [] { setRec16(1, F::kVitality, 100); }, true},
        {"vitality< 100", [] {}, false},
        {"opponent-slot= 0x100", [] {}, true},
        {"slot= 3", [] {}, false},
        {"contact", [] { setRec8(0, F::kAttackContact, 0xFF); }, true},
        {"opponent-below 0", [] {}, true}, // on its floor: floor + 0 >= y
        {"opponent-above 1", [] {}, false},
        {"opponent-rising", [] { setRec8(1, F::kAirborne, 1), setRec32(1, F::kVelY, 0x00010000); }, true},
        {"opponent-not-rising", [] { setRec8(1, F::kAirborne, 1), setRec32(1, F::kVelY, 0xFFFF0000); }, true},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each row keeps one row's record writes, such as an airborne
        // opponent, out of the next.
        SetUp();
        script(std::string("IF ") + c.condition + "\n WAIT 11\nENDIF\nWAIT 21\nRESTART");
        c.setUp();
        think();
        EXPECT_EQ(timer(), c.passes ? 10 : 20) << c.condition;
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// Every row but one expects its condition to hold; gauge-level!=0 at level 0 has to fail and fall
// through to WAIT 21.
TEST_F(CpuConditionsTest, SecondSetOnlyConditionsReadTheGaugeLevel) {
    const struct Case {
        const char* condition;
        u8 gaugeLevel;
        bool passes;
    } cases[] = {{"gauge-level=0", 0, true},   {"gauge-level!=0", 0, false}, {"gauge-level=FF", 0xFF, true},
                 {"gauge-level!=FF", 1, true}, {"gauge-level=1", 1, true},   {"gauge-level!=1", 2, true}};
    for (const Case& c : cases) {
        script(std::string("IF2 ") + c.condition + "\n WAIT 11\nENDIF2\nWAIT 21\nRESTART");
        setRec8(0, F::kGaugeLevel, c.gaugeLevel);
        think();
        EXPECT_EQ(timer(), c.passes ? 10 : 20) << c.condition;
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

} // namespace
} // namespace cputest

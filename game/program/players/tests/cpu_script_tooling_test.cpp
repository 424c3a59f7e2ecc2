/*
 * Checks the script assembler by itself and then against the interpreter. The first two tests
 * compare error texts and encoded words without a board. The other two install assembled scripts
 * and think once, so the operand counts of the assembler and those of the interpreter have to
 * agree for the expected wait to be reached. The timer left by that wait identifies the script or
 * the place where execution arrived.
 */
#include "game/program/players/tests/cpu_fixture.h"

#include <string>
#include <vector>

namespace cputest {
namespace {

using CpuScriptToolingTest = CpuTest;

TEST(CpuScriptAssembler, RefusesBadTextWithItsLine) {
    const struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"WAIT 1\nJUMP 3", "line 2: unknown mnemonic JUMP"},
        {"WAIT", "line 1: expects 1 operand(s), has 0"},
        {"GUARD 2", "line 1: expects 0 operand(s), has 1"},
        {"WALK_TO_TIMED 80", "line 1: expects 2 operand(s), has 1"},
        {"WAIT 0x10000", "line 1: bad number 0x10000"},
        {"IF distance<=\n", "line 1: expects 1 operand(s), has 0"},
        {"IF nearby 3", "line 1: unknown condition nearby"},
        {"IF gauge-level=0", "line 1: gauge-level=0 belongs to the second set"},
        {"WAIT 1\n\nIF threat\nWAIT 2", "line 3: IF without ENDIF"},
        {"IF2 threat\nENDIF", "line 2: ENDIF outside a block"},
        {"ELSE2", "line 1: ELSE2 outside a block"},
        {"ELIF threat", "line 1: ELIF outside an IF"},
        {"IF threat\nENDIF\nENDIF", "line 3: ENDIF outside a block"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuScriptAssembler::encode(c.text).error, c.error) << c.text;
}

// Word 0 is the top state, and the instructions follow. A condition adds its code and then its
// operands: `IF distance>= 200` becomes 0x1400, 2, 200. GUARD_MODE is different, as its operand
// goes into the low byte of the word: 3 gives the single word 0x1003. Negative operands wrap to 16
// bits, so -1 is 0xFFFF.
TEST(CpuScriptAssembler, EncodesWordsByGroupAndMode) {
    const struct Case {
        const char* text;
        std::vector<u16> words;
    } cases[] = {
        {"WAIT 10", {0, 0x0000, 10}},
        {"IF distance<=80\nENDIF", {0, 0x1400, 0, 80, 0x1408}},
        {"IF distance>= 200 # far\nELIF threat\nENDBRANCH\nELSE\nENDIF",
         {0, 0x1400, 2, 200, 0x1402, 20, 0x1406, 0x1404, 0x1408}},
        {"IF2 gauge>= 48\nELSE2\nENDIF2", {0, 0x0C00, 6, 48, 0x0C02, 0x0C04}},
        {"IF2 gauge-mode\nENDIF2", {0, 0x0C00, 76, 0x0C04}},
        {"WALK_TO_TIMED 80 -1", {0, 0x020E, 80, 0xFFFF}},
        {"COMMAND_THROW 1 2 3", {0, 0x0406, 1, 2, 3}},
        {"GUARD_MODE 3\nRESTART\nWORD 0x1800", {0, 0x1003, 0xFF02, 0x1800}},
        {"THROW 0x0204\nSITUATION\nRESTART_CHANCE", {0, 0x1600, 0x0204, 0xFF00, 0xFF04}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuScriptAssembler::encode(c.text).words, c.words) << c.text;
    EXPECT_EQ(CpuScriptAssembler::encode("WAIT 1", 4).words.front(), 4);
}

// The operands are all 0x1408, an ENDIF word: a skip that miscounts a single operand stops early.
std::string withOperands(const std::string& name, u32 operands) {
    std::string line = name;
    for (u32 i = 0; i < operands; ++i)
        line += " 0x1408";
    return line + "\n";
}

// The fixture's distance of 150 makes the outer IF fail, so the whole body is skipped up to its
// matching ENDIF. A wrong length for one entry would end the skip at the wrong word.
TEST_F(CpuScriptToolingTest, AFailedIfPassesOverEveryInstructionAndConditionExactly) {
    std::string text = "IF distance<= 0\n";
    for (const auto& m : CpuScriptAssembler::mnemonics())
        text += withOperands(m.name, m.operands);
    // Raw script-switching words: if the skip executed one instead of passing it, the wait at the
    // end would not be reached.
    text += "GUARD_MODE 7\nWORD 0xFF00\nWORD 0xFF02\n";
    const auto conditions = CpuScriptAssembler::conditions();
    for (u32 i = 0; i < conditions.size(); ++i) {
        // A condition's code is twice its index. Codes from this limit on exist only in the second
        // set, and the assembler refuses them after a plain IF.
        if (2 * i < CpuScriptAssembler::kFirstSetCodeEnd) {
            text += withOperands("IF " + conditions[i].name, conditions[i].operands) + "ENDBRANCH\n";
            text += withOperands("ELIF " + conditions[i].name, conditions[i].operands) + "ELSE\nENDIF\n";
        }
        text += withOperands("IF2 " + conditions[i].name, conditions[i].operands) + "ELSE2\nENDIF2\n";
    }
    text += "ENDIF\nWAIT 77\nRESTART";
    CpuScriptSet set;
    set.main(text);
    scripts(set);
    const CpuScript& main = set.mainScript();
    ASSERT_TRUE(main.ok()) << main.error;
    think();
    EXPECT_EQ(timer(), 76);
    // The last word is the RESTART behind WAIT 77, so the skip ended on exactly the right ENDIF.
    EXPECT_EQ(rec32(0, F::kAiPc), main.wordAddress(static_cast<u32>(main.words.size()) - 1));
    EXPECT_EQ(rec8(0, F::kAiDepthA), 0);
    EXPECT_EQ(rec8(0, F::kAiDepthB), 0);
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(CpuScriptToolingTest, AChoiceRowPicksItsScriptByTheRandomByte) {
    CpuScriptSet set;
    // Only the first 32 bytes are filled, with 1 and 2. The rest stay 0, so a lookup outside them
    // would pick script 0 and leave the timer at 10.
    std::vector<u8> row(96, 0);
    for (u32 i = 0; i < 32; ++i)
        row[i] = i < 16 ? 1 : 2;
    set.main("SITUATION")
        .situationChoices({{"WAIT 11\nRESTART", "WAIT 21\nRESTART", "WAIT 31\nRESTART"}, row, 0});
    scripts(set);
    // The two ends of the row and both sides of the change from script 1 to script 2 between 15
    // and 16.
    for (u8 low5 : {0, 15, 16, 31}) {
        // Searches for a seed whose first draw has these low five bits; the test relies on the row
        // lookup using the first draw of the think.
        const u16 s = [low5] {
            for (u32 v = 0; v < 0x10000; ++v)
                if ((drawFrom(static_cast<u16>(v)).value & 31) == low5)
                    return static_cast<u16>(v);
            return u16{0};
        }();
        setSeed(s);
        setRec32(0, F::kAiScriptLoaded, 0);
        setRec8(0, F::kAiSlot, 0);
        think();
        EXPECT_EQ(rec8(0, F::kAiScriptIndex), low5 < 16 ? 1 : 2) << int(low5);
        EXPECT_EQ(timer(), low5 < 16 ? 20 : 30) << int(low5);
    }
}

} // namespace
} // namespace cputest

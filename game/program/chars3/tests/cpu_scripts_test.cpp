#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// The computer's generated scripts of every slot: they decode into the machine's instructions, and
// on the battle frame the computer does what they say at a distance, against a jump and against an
// attack.
namespace cpu_scripts_test {
namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

// --- decoding, by the instruction set's own operand counts ---

// Operand words after the instruction word, or -1 for a group and mode outside the set.
int operandWords(u8 group, u8 mode) {
    if ((mode & 1) != 0)
        return -1;
    switch (group) {
    case 0:
        if (mode > 36)
            return -1;
        return mode == 0 || mode == 8 || mode == 12 || mode == 14 || mode == 26 ? 1
               : mode == 28 || mode == 30                                       ? 2
                                                                                : 0;
    case 2:
        return mode > 14 ? -1 : mode <= 8 ? 1 : 2;
    case 4:
        return mode > 6 ? -1 : 3;
    case 6:
    case 10:
        return mode > 2 ? -1 : 1;
    case 8:
    case 22:
        return mode != 0 ? -1 : 1;
    case 14:
        return mode > 2 ? -1 : 0;
    case 16:
        return 0;
    case 18:
        return mode > 6 ? -1 : mode <= 2 ? 2 : 0;
    default:
        return -1;
    }
}
// Operand words after a condition code, or -1 for a code outside the set (`second`: group 12's).
int conditionOperands(u16 code, bool second) {
    if ((code & 1) != 0 || code > (second ? 76 : 60))
        return -1;
    for (u16 c : {0, 2, 6, 16, 18, 30, 32, 36, 44, 46, 52, 56, 58})
        if (code == c)
            return 1;
    return 0;
}

// What one script holds, read from its first instruction to the script control that ends it.
struct Decoded {
    std::string fault; // "" when every word decoded
    std::multiset<u8> groups;
    std::set<u16> conditions;
};

Decoded decodeScript(BoardAddress script) {
    Decoded d;
    BoardAddress pc = script + 2; // past the header word
    int depthA = 0, depthB = 0;
    auto fault = [&](const std::string& what) {
        d.fault = what + " at +" + std::to_string(pc - script);
        return d;
    };
    for (u32 n = 0; n < 2000; ++n) {
        const u16 word = read16(pc);
        const u8 group = static_cast<u8>(word >> 8), mode = static_cast<u8>(word);
        pc += 2;
        if (group == 0xFF) {
            if (mode > 4 || (mode & 1) != 0)
                return fault("script control mode " + std::to_string(mode));
            if (depthA != 0 || depthB != 0)
                return fault("script control inside a block");
            return d;
        }
        d.groups.insert(group);
        if (group == 20 || group == 12) {
            const bool second = group == 12;
            int& depth = second ? depthB : depthA;
            const u8 modes = second ? 4 : 8;
            if (mode > modes || (mode & 1) != 0)
                return fault("condition mode " + std::to_string(mode));
            const bool test = mode == 0 || (!second && mode == 2);
            if (mode == 0)
                ++depth;
            if (mode == modes && --depth < 0)
                return fault("ENDIF without IF");
            if (test) {
                const u16 code = read16(pc);
                pc += 2;
                const int operands = conditionOperands(code, second);
                if (operands < 0)
                    return fault("condition code " + std::to_string(code));
                d.conditions.insert(code);
                pc += 2 * operands;
            }
            continue;
        }
        const int operands = operandWords(group, mode);
        if (operands < 0)
            return fault("instruction " + std::to_string(word));
        pc += 2 * operands;
    }
    return fault("no script control");
}

BoardAddress rowEntry(CharacterRow row, u32 slot) {
    return read32(characterRow(row) + 4 * slot);
}
BoardAddress offsetFrom(BoardAddress base, u32 byteOffset) {
    return base + static_cast<u32>(static_cast<s16>(read16(base + byteOffset)));
}
// The scripts a choice row names, by script number.
std::map<s8, BoardAddress> rowScripts(BoardAddress row) {
    std::map<s8, BoardAddress> scripts;
    for (u32 i = 0; i < 96; ++i) {
        const s8 number = static_cast<s8>(read8(row + i));
        scripts[number] = offsetFrom(row, 96 + 2 * static_cast<u32>(static_cast<s32>(number)));
    }
    return scripts;
}

class CpuScriptsTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }
};

// Every slot's main, situation and defence scripts decode to their script control with balanced
// blocks, lie in the slot's own script area, and among them ask for normals, command moves, a
// throw, guards, walks and jumps, and test the distance, the opponent's jump, projectile and
// attack, the CPU level and chances.
TEST_F(CpuScriptsTest, EverySlotsScriptsDecodeAndCoverThePlan) {
    const BoardAddress areas = chars1Data(cpuScriptArea(0));
    const BoardAddress areasEnd = chars1Data(cpuScriptArea(kCharacterSlotCount));
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        std::vector<BoardAddress> scripts;
        const BoardAddress main = rowEntry(CharacterRow::cpuMainScripts, slot);
        for (u32 situation = 0; situation < 8; situation += 2)
            scripts.push_back(offsetFrom(main, situation));
        const BoardAddress situations = rowEntry(CharacterRow::cpuSituationScripts, slot);
        for (u32 situation = 0; situation < 8; situation += 2)
            for (const auto& [number, script] : rowScripts(offsetFrom(situations, situation)))
                scripts.push_back(script);
        const BoardAddress defences = rowEntry(CharacterRow::cpuDefenceScripts, slot);
        for (u32 index = 0; index < 128; ++index)
            for (const auto& [number, script] : rowScripts(offsetFrom(defences, 2 * index)))
                scripts.push_back(script);
        std::multiset<u8> groups;
        std::set<u16> conditions;
        for (const BoardAddress script : scripts) {
            ASSERT_GE(script, areas);
            ASSERT_LT(script, areasEnd);
            const Decoded d = decodeScript(script);
            ASSERT_EQ(d.fault, "");
            groups.insert(d.groups.begin(), d.groups.end());
            conditions.insert(d.conditions.begin(), d.conditions.end());
        }
        for (const u8 group : {0, 2, 4, 6, 8, 16, 22})
            EXPECT_NE(groups.count(group), 0u) << "no instruction of group " << +group;
        for (const u16 code : {0, 4, 8, 14, 16, 20, 32, 54})
            EXPECT_NE(conditions.count(code), 0u) << "no condition " << code;
    }
}

// --- on the battle frame: record 0 of the slot, computer-controlled; record 1 an idle human ---

// Raw words of record 1: up, a heavy punch.
constexpr u16 kUp = 8, kHeavyPunch = 0x0400;

constexpr u8 kActionWalk = 4, kActionJump = 6, kActionNormal = 0x0A, kActionSpecial = 0x0E;
constexpr u8 kGuardPhase = 12; // the activity phase of a guard

struct Seen {
    std::set<u8> actions; // record 0's action states while its state word is 2
    u16 closest = 0xFFFF;
};

class CpuPlayTest : public CpuScriptsTest {
protected:
    // `slot` as the computer at level `level`, `gap` pixels from the human; `frames` frames of
    // `timeline`.
    static Seen play(u8 slot, u8 level, s16 gap, InputTimeline& timeline, u32 frames, u16 seed = 0x2468) {
        pairSlots(slot, static_cast<s16>(544 + gap), 544, 0, 0);
        setRec8(0, F::kCpuControlled, 1);
        setRec8(0, F::kPowerLevel, level);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        Seen seen;
        const std::string broken = run(timeline, frames, [&] {
            if (rec16(0, F::kRoutine) == 2)
                seen.actions.insert(rec8(0, F::kAction));
            seen.closest = std::min(seen.closest, rec16(0, F::kOpponentBoxDistance));
        });
        EXPECT_EQ(broken, "");
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
        return seen;
    }
};

constexpr u8 kSampleSlots[] = {0, 2, 5, 9, 13, 17, 22, 26, 28, 31};

// From across the stage the computer closes in (walking, jumping or by a move) to within reach of
// a normal in four seconds (it may throw a projectile or two first).
TEST_F(CpuPlayTest, FromADistanceItClosesIn) {
    for (const u8 slot : kSampleSlots) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        InputTimeline idle;
        const Seen seen = play(slot, 31, 260, idle, 240);
        EXPECT_TRUE(seen.actions.count(kActionWalk) != 0 || seen.actions.count(kActionJump) != 0 ||
                    seen.actions.count(kActionSpecial) != 0);
        EXPECT_LE(seen.closest, 90);
    }
}

// Against a jump from near by it answers in the air's time: a normal, a jump of its own or a
// command move, and never only stands.
TEST_F(CpuPlayTest, AgainstAJumpItAntiAirs) {
    for (const u8 slot : kSampleSlots) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        InputTimeline jump;
        jump.hold(2, 6, 1, kUp);
        const Seen seen = play(slot, 31, 90, jump, 50);
        const bool answered = seen.actions.count(kActionNormal) != 0 ||
                              seen.actions.count(kActionJump) != 0 || seen.actions.count(kActionSpecial) != 0;
        EXPECT_TRUE(answered);
    }
}

// Against attack after attack up close it guards at the highest level, and longer than at the
// lowest, over fights from a few random states (one fight may spend its time in a plan of moves
// that keeps the opponent from attacking at all).
TEST_F(CpuPlayTest, AgainstAnAttackItGuardsMoreOftenAtAHigherLevel) {
    for (const u8 slot : kSampleSlots) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        u32 guardedFrames[2] = {0, 0};
        for (const u32 high : {0u, 1u}) {
            for (const u16 seed : {0x1357, 0x2468, 0x5A17}) {
                InputTimeline attacks;
                for (u32 f = 20; f < 600; f += 40)
                    attacks.hold(f, f + 1, 1, kHeavyPunch).at(f + 2, 1, 0);
                pairSlots(slot, 700, 640, 0, 0);
                setRec8(0, F::kCpuControlled, 1);
                setRec8(0, F::kPowerLevel, high != 0 ? 31 : 0);
                // No gauge: in a gauge mode the threat scan is off and it would not guard at all.
                setRec16(0, F::kGauge, 0);
                write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
                EXPECT_EQ(run(attacks, 600,
                              [&] {
                                  // The script's guard activity: blocking, or backing off while
                                  // the attack is out of reach.
                                  if (rec8(0, F::kAiActivityRunning) != 0 &&
                                      rec8(0, F::kAiActivityPhase) == kGuardPhase)
                                      ++guardedFrames[high];
                              }),
                          "");
            }
        }
        EXPECT_GT(guardedFrames[1], 0u);
        EXPECT_GT(guardedFrames[1], guardedFrames[0]);
    }
}

} // namespace
} // namespace cpu_scripts_test

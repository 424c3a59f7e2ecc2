#pragma once

#include "game/program/base/routine_table.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/testing/cpu_script.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/random_numbers.h"

#include <string>

namespace cputest {

using namespace board;
using namespace fight;
using F = PlayerField;

// Record 0 is the computer (level 16), record 1 its human opponent, `distance` pixels apart as
// the player core would have measured it.
class CpuTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        makePair();
        setRec8(0, F::kCpuControlled, 1);
        setRec8(0, F::kPowerLevel, 16);
        setDistance(150);
    }
    static void setDistance(u16 d) { setRec16(0, F::kOpponentBoxDistance, d); }
    static void setLevel(u8 level) { setRec8(0, F::kPowerLevel, level); }
    // Installs `main` as every situation's main script of the computer's column.
    static void script(const std::string& main, u16 topState = 0) {
        ASSERT_EQ(CpuScriptSet().main(main, topState).install(FixtureCharacter(0)), "");
    }
    static void scripts(CpuScriptSet& set) { ASSERT_EQ(set.install(FixtureCharacter(0)), ""); }
    static void think() { runOn(0, &thinkCpuOpponent); }
    static u16 timer() { return rec16(0, F::kAiTimer); }
    // The activity as (activity, phase), the word +0x202.
    static u16 activity() { return rec16(0, F::kAiActivityPhase); }
    static bool running() { return rec8(0, F::kAiActivityRunning) != 0; }
    static u16 seed() { return board::read16(workRamGlobal(WorkRamGlobals::kRandomState)); }
    static void setSeed(u16 s) { board::write16(workRamGlobal(WorkRamGlobals::kRandomState), s); }
    // nextRandom from seed `s`: its byte and the seed after; the seed and registers are put back.
    struct Draw {
        u8 value;
        u16 seedAfter;
    };
    static Draw drawFrom(u16 s) {
        const CpuRegisterFile saved = gCpu;
        setSeed(s);
        nextRandom();
        const Draw draw{static_cast<u8>(gCpu.D0), seed()};
        gCpu = saved;
        setSeed(s);
        return draw;
    }
    // Thinks until aiTimer reads `value` (at most `frames` thinks); false when it never did.
    static bool thinkUntilTimer(u16 value, u32 frames = 64) {
        for (u32 i = 0; i < frames; ++i) {
            think();
            if (timer() == value)
                return true;
        }
        return false;
    }
};

} // namespace cputest

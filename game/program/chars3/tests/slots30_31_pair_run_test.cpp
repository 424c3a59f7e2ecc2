#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The linked pair on the battle frame: fight state 2, records 2 and 3 as slots 30 and 31, linked
// by their set-up hooks, against slot 0 in record 0.
namespace slots30_31_pair_run_test {
namespace {

using namespace board;
using F = PairField;

class PairRunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }
    // Records 2 (slot 30) and 3 (slot 31) against record 0; record 1 sits out.
    static void placeTeam(bool cpu30, bool cpu31) {
        pair(0, 0, 544, 900);
        setRec8(1, F::kActive, 0);
        setGlobal16(WorkRamGlobals::kFightState, 2);
        fight::PlayerRecordBuilder(2).slot(kPairSlotA).x(736).facing(0).cpu(cpu30).opponent(0).build();
        fight::PlayerRecordBuilder(3).slot(kPairSlotB).x(800).facing(0).cpu(cpu31).opponent(0).build();
        for (u32 n = 2; n < 4; ++n) {
            setRec8(n, F::kSideIndex, static_cast<u8>(n));
            setRec8(n, F::kPowerLevel, 16);
        }
        setRec16(0, F::kOpponent, wordFromAddress(record(2)));
        runOn(2, &setupHook30);
        runOn(3, &setupHook31);
    }
};

TEST_F(PairRunTest, TheSetUpHooksLinkTheTwoRecordsBothWays) {
    placeTeam(false, false);
    EXPECT_EQ(rec16(2, F::kPartnerLink), wordFromAddress(record(3)));
    EXPECT_EQ(rec16(3, F::kPartnerLink), wordFromAddress(record(2)));
}

// The computer plays slot 30 linked for 3,600 frames: every move ends within 600 frames, the
// joint rush among them, and no fault is counted.
TEST_F(PairRunTest, TheComputerPlaysSlot30LinkedWithEveryMoveEnding) {
    placeTeam(true, false);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x3031);
    std::set<u8> ran;
    u32 inMove = 0, longest = 0;
    for (u32 frame = 0; frame < 3600; ++frame) {
        for (const u32 n : {0u, 2u, 3u})
            if (static_cast<s16>(rec16(n, F::kVitality)) < 60)
                setRec16(n, F::kVitality, 144);
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(fight::battleFrame(), "") << "frame " << frame;
        // The gauge mode the pair activation turns on would drain the kept gauge.
        if (rec8(2, F::kWakeUpMove) != kS30PairActivation) {
            setRec8(2, F::kGaugeModeActive, 0);
            setRec16(2, F::kGaugeDrainTimer, 0);
        }
        setRec16(2, F::kGauge, 144);
        setRec8(2, F::kSetupPermission, 1);
        const u8 action = rec8(2, F::kAction);
        if (action == 0x0E || action == 0x10) {
            ran.insert(rec8(2, F::kWakeUpMove));
            longest = std::max(longest, ++inMove);
        } else {
            inMove = 0;
        }
    }
    EXPECT_LT(longest, 600u);
    EXPECT_TRUE(ran.count(kS30JointRush) != 0) << [&] {
        std::string s;
        for (const u8 m : ran)
            s += std::to_string(m) + " ";
        return s + "state " + std::to_string(rec32(2, F::kRoutine));
    }();
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

} // namespace
} // namespace slots30_31_pair_run_test

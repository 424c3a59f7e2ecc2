/*
 * Checks how the player dispatchers treat a mode or character slot that lies past the end of its
 * table. With assertions compiled in, the process must die with a message naming the table and
 * index. With them switched off, the call is only counted and the player records stay as they
 * were.
 */
#include "game/program/base/routine_table.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"

#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

using BadJumpTest = PlayersTest;

std::vector<u8> snapshot() {
    std::vector<u8> bytes(kPlayerRecordCount * kPlayerRecordSize);
    for (u32 i = 0; i < bytes.size(); ++i)
        bytes[i] = read8(playerRecord(0) + i);
    return bytes;
}

void runModeOf0x20() {
    gCpu.A6 = playerRecord(0);
    write8(gCpu.A6 + F::kMode, 0x20);
    dispatchPlayerMode();
}

void runSlot40() {
    gCpu.A6 = playerRecord(0);
    write8(gCpu.A6 + F::kCharacterSlot, 40);
    runCommandInput();
}

TEST_F(BadJumpTest, AStateOrSlotByteOffItsTableFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    // The threadsafe style re-runs the test in a fresh child process, so the bad bytes written
    // there never reach this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makePair();
    EXPECT_DEATH(runModeOf0x20(), "bad computed jump: PlayerModeTable 0, index 32");
    EXPECT_DEATH(runSlot40(), "bad computed jump: CharacterTables row 0, index 40");
#endif
}

TEST_F(BadJumpTest, WithTheAssertionOffNothingHappensAndOneBadCallIsCounted) {
    const BadJumpAssertionsOff countedOnly;
    for (void (*run)() : {&runModeOf0x20, &runSlot40}) {
        makePair();
        // Both bad bytes go in before the snapshot, so a later difference can only come from the
        // dispatch.
        write8(playerRecord(0) + F::kMode, 0x20);
        write8(playerRecord(0) + F::kCharacterSlot, 40);
        const auto before = snapshot();
        clearAddressSpaceFaults();
        gCpu.A6 = playerRecord(0);
        if (run == &runModeOf0x20)
            dispatchPlayerMode();
        else
            callCharacterRow(CharacterRow::commandInputRow);
        EXPECT_EQ(addressSpaceFaults().calls, 1u);
        EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
        EXPECT_EQ(snapshot(), before);
        clearAddressSpaceFaults();
    }
}

} // namespace

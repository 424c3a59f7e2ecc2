#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/services/object_pools.h"
#include "game/shell/tests/board_run_fixture.h"

using namespace board;

namespace {

constexpr s32 kBuilds = 0x7F00; // scratch word: builds run by the test task

// A task that shows the coin messages and builds the object list once a frame.
void coinMessageTask() {
    setupLargeObjectPool();
    createCreditMessages();
    for (;;) {
        runLargeObjects();
        buildObjectDisplayList();
        write16(workRamGlobal(kBuilds), static_cast<u16>(read16(workRamGlobal(kBuilds)) + 1));
        gCpu.D0 = 1;
        sleepTask();
    }
}

// The bank the renderer takes: bank 0 while bit 0 of the display-bank register is 1.
BoardAddress shownBank() {
    return boardAddress((read8(boardAddress(kRegDisplayBank)) & 1) != 0 ? kObjectListBank0Offset
                                                                        : kObjectListBank1Offset);
}

TEST_F(BoardRunTest, CoinMessagesReachTheShownObjectListThroughTheVerticalBlank) {
    // Past the boot modes, whose screen clears flip the banks themselves.
    // Coin setting 1, 2 coins a credit; 1 coin in, through the credit side. The attract task is
    // ended: this task owns the screen.
    gGameOptionVariables.coinSetting = 1;
    harness().boot();
    harness().runFrames(40);
    killTaskInSlot(3);
    harness().credits().insertCoins(0, 1);
    ASSERT_EQ(createTaskInSlot(6, &coinMessageTask), 0);
    std::vector<u8> registerBytes;
    for (u32 frame = 0; frame < 6; ++frame) {
        harness().runFrames(1);
        registerBytes.push_back(read8(boardAddress(kRegDisplayBank)) & 1);
    }
    ASSERT_GE(wram16(kBuilds), 5);
    // Each build is handed over by the next vertical blank: the register alternates.
    for (u32 i = 1; i < registerBytes.size(); ++i)
        EXPECT_NE(registerBytes[i], registerBytes[i - 1]) << i;

    // "INSERT 1 MORE COIN" at (112, 200) from the object at (0, 0x100): entry x 64 + 112, y 0 + 200.
    const BoardAddress bank = shownBank();
    for (u32 i = 0; i < 32; ++i)
        ASSERT_EQ(read8(bank + i), 0) << i;
    EXPECT_EQ(read16(bank + 32), 0xE000 | (64 + 112));
    EXPECT_EQ(read16(bank + 34), 0x2000 | 200);
    EXPECT_EQ(read16(bank + 36), 0x6C00 + 0x200 + 'I');
    EXPECT_EQ(read16(bank + 38), 0x1F);
    // 15 prompt glyphs, then "CREDIT:" and 0(1/2): 13 more; then the end of the list.
    const BoardAddress end = bank + 32 + 8 * 28;
    EXPECT_EQ(read16(end), 0x8000);
    EXPECT_EQ(read16(end + 2), 0x8000);
    EXPECT_EQ(read16(end - 8 + 4), 0x6C00 + 0x229); // ')'
    EXPECT_EQ(read16(end - 8), 0xE000 | (64 + 144 + 8 * 12));
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

} // namespace

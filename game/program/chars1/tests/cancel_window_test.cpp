#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

namespace {

using namespace board;
using F = PlayerField;

// A character whose normal attack loads attack 0 with a cancel window of `kWindow` frames and
// whose command input has one candidate, a command that completes whenever the test wants it.
bool gCommandWanted = false;
bool gAdmitted = false;

// Only the attacker (record 0) completes the command.
void commandWhenWanted() {
    gCpu.flagResult = gCommandWanted && gCpu.A6 == playerRecord(0) ? 1 : 0;
}
void recordAdmission() {
    gAdmitted = true;
    startCommandMove(0x000E0002, 0, true);
}
constexpr CommandCandidate kChain[] = {
    {&commandWhenWanted, 0, nullptr, &checkState0204Entry, &recordAdmission},
};
void commandInput() {
    runCommandChain(kChain);
}
void normalAttack() {
    if (self8(F::kSubState) == 0) {
        setSelf8(F::kSubState, 2);
        gCpu.D0 = 0;
        return loadPlayerFrameForCharacter();
    }
    stepPlayerAnimation();
}

class CancelWindowTest : public chars1::Chars1Test {
protected:
    static constexpr u8 kSlot = 5;

    void SetUp() override {
        Chars1Test::SetUp();
        gCommandWanted = false;
        gAdmitted = false;
        fight::AnimationTableBuilder table;
        table.animation(fight::FrameBuilder().plain(60).last(60)).animation(fight::FrameBuilder().last(60));
        const BoardAddress t = table.build();
        fight::FixtureCharacter(kSlot)
            .routine(CharacterRow::commandInputRow, &commandInput)
            .routine(CharacterRow::normalAttackRow, &normalAttack)
            .animationTables(t, t, t, t);
    }

    // The window table: four offsets by level + 1, all to one row of (keep B, keep A) pairs.
    static void windowOf(u8 frames) {
        const u32 block = fight::TestDataArea::take(16);
        for (u32 level = 0; level < 4; ++level)
            writeConvertedWord(block + 2 * level, 8);
        writeConvertedByte(block + 8, frames);
        writeConvertedByte(block + 9, 0);
        fight::FixtureCharacter(kSlot).data(CharacterRow::cancelWindowRow, convertedDataAddress(block));
    }
};

TEST_F(CancelWindowTest, AWindowOfWFramesAdmitsCommandsInTheWFramesAfterTheAttackFrameLoadedIt) {
    for (const u8 window : {u8(1), u8(3), u8(6)}) {
        windowOf(window);
        // The command completes in frame k of the attack (frame 1 loads the window).
        for (u32 k = 1; k <= window + 2u; ++k) {
            SCOPED_TRACE(::testing::Message() << "window " << int{window} << ", command in frame " << k);
            makeFighters(kSlot, kSlot);
            setRec32(0, F::kRoutine, 0x000A0002);
            setRec8(0, F::kCancelKeepB, 0);
            gAdmitted = false;
            for (u32 frame = 1; frame <= k; ++frame) {
                gCommandWanted = frame == k;
                ASSERT_EQ(fight::battleFrame(), "");
            }
            EXPECT_EQ(gAdmitted, k >= 2 && k <= window + 1u);
        }
    }
}

} // namespace

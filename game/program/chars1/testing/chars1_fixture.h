#pragma once

#include "game/program/chars1/chars1_data.h"
#include "game/program/players/testing/fight_tools.h"

// The players' fight tooling with this library's data loaded over the neutral columns, as the
// game registers it: the players' section first, then the characters'.
namespace chars1 {

class Chars1Test : public fight::PlayersTest {
protected:
    // The screen routines and the intro-cut hook the game's set-up hands in, put back at the end.
    void SetUp() override;
    void TearDown() override;

    // Two fighters of the given slots facing each other, as makePair places them: record 0 at
    // x0 facing 1, record 1 at x1 facing 0, each the other's opponent.
    static void makeFighters(u8 slot0, u8 slot1, s16 x0 = 544, s16 x1 = 736);

private:
    board::CharacterScreenRoutines mScreenRoutinesBefore;
    board::Routine mIntroCutHookBefore = nullptr;
};

} // namespace chars1

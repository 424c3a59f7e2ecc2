#pragma once

#include "game/program/players/testing/fight_tools.h"

// The players' fight tooling with this library's data loaded over the neutral columns, as the
// game registers it: the players' section first, then the characters'.
namespace chars1 {

class Chars1Test : public fight::PlayersTest {
protected:
    void SetUp() override;
};

} // namespace chars1

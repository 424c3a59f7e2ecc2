#pragma once

#include "game/program/chars1/testing/chars1_fixture.h"

// The characters' fixture with the sections of slots 13 to 31 loaded too, in the game's order.
namespace chars2 {

class Chars2Test : public chars1::Chars1Test {
protected:
    void SetUp() override;
};

} // namespace chars2

#include "game/program/chars1/testing/chars1_fixture.h"

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"

#include <gtest/gtest.h>

namespace chars1 {

void Chars1Test::SetUp() {
    PlayersTest::SetUp();
    ASSERT_TRUE(board::registerChars1Data());
    board::loadConvertedGameData();
    board::clearAddressSpaceFaults();
}

} // namespace chars1

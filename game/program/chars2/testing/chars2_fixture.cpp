/*
 * Adds both character data sections to the base set-up, registering them before the load, and
 * clears the address space faults last so that each test starts without any.
 */
#include "game/program/chars2/testing/chars2_fixture.h"

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"

#include <gtest/gtest.h>

namespace chars2 {

void Chars2Test::SetUp() {
    Chars1Test::SetUp();
    ASSERT_TRUE(board::registerChars2Data());
    ASSERT_TRUE(board::registerChars3Data());
    board::loadConvertedGameData();
    board::clearAddressSpaceFaults();
}

} // namespace chars2

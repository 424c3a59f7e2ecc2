/*
 * Prepares each test with the characters' data and hooks in place and afterwards restores the
 * hooks it replaced. The base fixture is set up first and torn down last, so the work here happens
 * inside its lifetime.
 */
#include "game/program/chars1/testing/chars1_fixture.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/flow/flow_support.h"
#include "game/program/players/player_record.h"
#include "game/program/players/round_end_modes.h"

#include <gtest/gtest.h>

namespace chars1 {

void Chars1Test::SetUp() {
    PlayersTest::SetUp();
    // The current routines and hook have to be read before the installs below, or TearDown would
    // put back the test's own.
    mScreenRoutinesBefore = board::characterScreenRoutines();
    mIntroCutHookBefore = board::introCutHook();
    board::installCharacterScreenRoutines({&board::setBackdropColour, &board::setLayerOverrideForSide,
                                           &board::clearLayerOverrideForSide, &board::hideAllRecords,
                                           &board::showAllRecords});
    board::installIntroCutHook(&board::chars1IntroCut);
    // Registration comes before the load so that the load can include this data; a failure here
    // leaves SetUp without loading.
    ASSERT_TRUE(board::registerChars1Data());
    board::loadConvertedGameData();
    board::clearAddressSpaceFaults();
}

void Chars1Test::TearDown() {
    board::installCharacterScreenRoutines(mScreenRoutinesBefore);
    board::installIntroCutHook(mIntroCutHookBefore);
    PlayersTest::TearDown();
}

void Chars1Test::makeFighters(u8 slot0, u8 slot1, s16 x0, s16 x1) {
    fight::PlayerRecordBuilder(0).slot(slot0).x(x0).facing(1).build();
    fight::PlayerRecordBuilder(1).slot(slot1).x(x1).facing(0).build();
    // The pair globals hold each record's address in its 16-bit form.
    board::write16(board::workRamGlobal(board::WorkRamGlobals::kPairRecordA),
                   board::wordFromAddress(board::playerRecord(0)));
    board::write16(board::workRamGlobal(board::WorkRamGlobals::kPairRecordB),
                   board::wordFromAddress(board::playerRecord(1)));
}

} // namespace chars1

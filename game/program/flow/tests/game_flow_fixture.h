#pragma once

#include "game/program/base/host_link.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_data.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/tests/flow_fixture.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_header.h"

#include <initializer_list>

// The game flow on a fresh board: every table installed, the pools filled, A6 at record 0; the
// host link starts empty and is put back. Every test ends with no access outside the address space
// and no bad computed jump.
class GameFlowTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mSavedLink = board::gBoardHostLink;
        mSavedFlags = board::gBoardHostFlags;
        board::gBoardHostLink = {};
        board::gBoardHostFlags = {};
        ASSERT_TRUE(board::registerDisplayData());
        ASSERT_TRUE(board::registerGameFlowData());
        ASSERT_TRUE(board::registerScreenData());
        ASSERT_TRUE(board::registerPresentationData());
        ASSERT_TRUE(board::registerPlayersData()); // the fight pass runs the players
        ASSERT_TRUE(board::registerEffectsData()); // and the effects of their hits
        board::loadConvertedGameData();
        prepareTaskTable();
        board::completeObjectReset();
        setWram8(board::WorkRamGlobals::kPlayerRecordBase + board::PlayerField::kSideIndex,
                 0); // side bytes of records 0 and 1
        board::write8(board::playerRecordAddress(1) + board::PlayerField::kSideIndex, 1);
        // The routines that sleep run as the in-game task.
        board::write32(board::workRamGlobal(board::WorkRamGlobals::kRunningTaskSlot), slot(5));
        board::gCpu.A6 = record(0);
        board::clearAddressSpaceFaults();
    }

    void TearDown() override {
        const board::AddressSpaceFaults& faults = board::addressSpaceFaults();
        EXPECT_EQ(faults.reads + faults.writes + faults.calls, 0u)
            << "last address 0x" << std::hex << faults.lastAddress;
        board::gBoardHostLink = mSavedLink;
        board::gBoardHostFlags = mSavedFlags;
        FlowTest::TearDown();
    }

    static board::BoardAddress record(u32 n) {
        return board::workRamGlobal(board::WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(n) * 0x400);
    }
    static u8 rec8(u32 n, u32 field) { return board::read8(record(n) + field); }
    static u16 rec16(u32 n, u32 field) { return board::read16(record(n) + field); }
    static u32 rec32(u32 n, u32 field) { return board::read32(record(n) + field); }
    static void setRec8(u32 n, u32 field, u8 v) { board::write8(record(n) + field, v); }
    static void setRec16(u32 n, u32 field, u16 v) { board::write16(record(n) + field, v); }
    static void setRec32(u32 n, u32 field, u32 v) { board::write32(record(n) + field, v); }
    static void clearBytes(std::initializer_list<s32> offsets) {
        for (s32 offset : offsets)
            setWram8(offset, 0);
    }
    // A start button newly pressed this frame (bit 0 side 0, bit 1 side 1).
    static void pressStart(u8 sides) {
        setWram8(board::WorkRamGlobals::kSystemPrevious, 0);
        setWram8(board::WorkRamGlobals::kSystemNewest, sides);
    }

private:
    board::BoardHostLink mSavedLink{};
    board::BoardHostFlags mSavedFlags{};
};

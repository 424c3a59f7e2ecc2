#pragma once

#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/tests/flow_fixture.h"

#include <initializer_list>

// An object-list entry as four words.
struct ListEntry {
    u16 w0, w1, tile, attr;
    bool operator==(const ListEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListEntry& e) {
    return out << std::hex << "{" << e.w0 << ", " << e.w1 << ", " << e.tile << ", " << e.attr << "}";
}

// The flow fixture with the display tables installed and a scratch area of work RAM for frames,
// offset lists and texts. Every test ends with no access outside the address space.
class DisplayTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        ASSERT_TRUE(board::registerDisplayData());
        board::loadConvertedGameData();
        board::clearAddressSpaceFaults();
    }

    void TearDown() override {
        const board::AddressSpaceFaults& faults = board::addressSpaceFaults();
        EXPECT_EQ(faults.reads + faults.writes + faults.calls, 0u)
            << "last address 0x" << std::hex << faults.lastAddress;
        FlowTest::TearDown();
    }

    // Scratch work RAM below A5 that no routine under test uses.
    static constexpr board::BoardAddress kScratch = board::kA5Address - 0x6000;

    static void words(board::BoardAddress at, std::initializer_list<u16> values) {
        for (const u16 v : values) {
            board::write16(at, v);
            at += 2;
        }
    }
    static void bytes(board::BoardAddress at, std::initializer_list<u8> values) {
        for (const u8 v : values)
            board::write8(at++, v);
    }

    using Entry = ListEntry;
    static Entry entryAt(board::BoardAddress at) {
        return {board::read16(at), board::read16(at + 2), board::read16(at + 4), board::read16(at + 6)};
    }
};

#pragma once

#include "game/program/chars1/testing/chars1_fixture.h"

// The characters' fixture with the sections of slots 13 to 31 loaded too, in the game's order.
namespace chars2 {

class Chars2Test : public chars1::Chars1Test {
protected:
    void SetUp() override;

    static constexpr u16 kFloor = 40; // the record builder's floor
    // A 16.16 value.
    static constexpr u32 fx(double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); }
};

} // namespace chars2

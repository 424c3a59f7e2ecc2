#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/testing/chars1_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace slot8_test {

using namespace board;

class Slot8Test : public chars1::Chars1Test {};

// A computer's code is its direction nibble: only the even codes below 8 name a run, any other
// stops a debug build or runs code 0's, counted.
TEST_F(Slot8Test, TheComboRushRunsByTheEvenCodesAndTakesCode0ForAnyOther) {
    const struct {
        u8 code;
        u16 distance;
    } good[] = {{0, 24}, {2, 96}, {4, 144}, {6, 272}};
    for (const auto& c : good) {
        SCOPED_TRACE(+c.code);
        EXPECT_EQ(c8Move2Distance(c.code), c.distance);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
    for (const u8 code : {u8{1}, u8{5}, u8{7}, u8{8}, u8{15}}) {
        SCOPED_TRACE(+code);
        const u32 before = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            EXPECT_EQ(c8Move2Distance(code), 24);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    }
    clearAddressSpaceFaults();
}

} // namespace slot8_test

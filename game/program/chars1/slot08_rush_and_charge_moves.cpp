#include "game/program/base/address_space.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/slot08_character.h"

namespace board {

namespace {

constexpr u32 kC8Move2DistanceCount = 4;

} // namespace

u16 c8Move2Distance(u8 code) {
    // Only the even codes name a row: an odd one would read between two.
    const u32 index = (code & 1) != 0 ? kC8Move2DistanceCount : code / 2u;
    return read16(chars1Data(Slot8Data::kMove2Distances +
                             2 * checkedTableIndex(index, kC8Move2DistanceCount, "c8Move2Distances")));
}

} // namespace board

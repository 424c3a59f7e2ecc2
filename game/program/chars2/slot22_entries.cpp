#include "game/program/chars1/chars1_local.h"
#include "game/program/chars2/chars2_shared.h"

namespace board {

using F = PlayerField;

namespace {

constexpr u16 kDiveHeight = 64;
constexpr u16 kDiveHeightFalling = 88;

} // namespace

void slot22TestLevel1() {
    answerTest(self8(F::kGaugeLevel) == 1);
}

void slot22TestAirHeight() {
    const bool falling = static_cast<s16>(self16(F::kVertSpeed)) < 0;
    const u16 above = static_cast<u16>(self16(F::kFloorY) + (falling ? kDiveHeightFalling : kDiveHeight));
    answerTest(self8(F::kAirborne) != 0 && static_cast<s8>(self8(F::kMoveDirection)) > 0 &&
               self16(F::kY) > above);
}

} // namespace board

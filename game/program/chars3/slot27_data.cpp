#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot27_character.h"

// The file's own steps.
namespace board::slot27::data {

namespace {

constexpr u32 kSlot = 27;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-2.75), fx(2.125)}, {fx(-2.875), fx(2.25)}, {fx(-2.8125), fx(2.1875)}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, fx(6.875), 0, fx(-0.359375)},
                                  {0, fx(7.0), 0, fx(-0.359375)},
                                  {fx(-3.5), fx(7.0), fx(0.01953125), fx(-0.359375)},
                                  {fx(4.0), fx(7.125), fx(-0.01953125), fx(-0.359375)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

} // namespace

} // namespace board::slot27::data

namespace board {

void writeSlot27Character() {
    slot27::data::writeMovement();
}

} // namespace board

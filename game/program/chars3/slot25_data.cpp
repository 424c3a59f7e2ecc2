#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot25_character.h"

// The file's own steps.
namespace board::slot25::data {

namespace {

constexpr u32 kSlot = 25;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-2.25), fx(1.875)}, {fx(-2.375), fx(2.0)}, {fx(-2.3125), fx(1.9375)}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, fx(11.125), 0, fx(-0.5625)},
                                  {0, fx(11.125), 0, fx(-0.5625)},
                                  {fx(-3.5), fx(11.0), fx(0.01953125), fx(-0.5625)},
                                  {fx(3.59375), fx(11.25), fx(-0.01953125), fx(-0.5625)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

} // namespace

} // namespace board::slot25::data

namespace board {

void writeSlot25Character() {
    slot25::data::writeMovement();
}

} // namespace board

#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot26_character.h"

// The file's own steps.
namespace board::slot26::data {

namespace {

constexpr u32 kSlot = 26;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFD0000u, 0x00020000u}, {0xFFFCE000u, 0x00022000u}, {0xFFFCF000u, 0x00021000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0xFFFC8000u, 0x00070000u, 0x00000500u, 0xFFFFB000u},
                                  {0x00040000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFB000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

} // namespace

} // namespace board::slot26::data

namespace board {

void writeSlot26Character() {
    slot26::data::writeMovement();
}

} // namespace board

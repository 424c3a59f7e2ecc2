#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot26_character.h"

#include <initializer_list>

// The file's own steps.
namespace board::slot26::data {

namespace {

constexpr u32 kSlot = 26;
using D26 = Slot26Data;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}
constexpr u32 at(u32 offset) {
    return kChars3DataSectionOffset + offset;
}
void writeLongs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(at(offset), fx(v));
        offset += 4;
    }
}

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

// The moves' tables by strength 0, 2, 4.
void writeMoveTables() {
    writeLongs(D26::kMove02Start, {1.0, 3.0, 1.5, 3.5, 2.0, 4.0});
    writeLongs(D26::kMove02Bounce, {3.0, 4.0, 4.0, 5.0, 5.0, 6.0});
    writeLongs(D26::kMove18Start, {3.0, 4.0, 4.0, 5.0, 5.0, 6.0});
    writeLongs(D26::kMove1AHop, {2.0, 3.0, 4.0});
    writeLongs(D26::kMove1AReHop, {2.0, 3.0, 4.0});
    writeLongs(D26::kMove20Leap, {3.0, 7.0, 4.0, 8.0, 5.0, 9.0});
    writeConvertedBytes(at(D26::kMove1AImpact), {0x51, 0x52, 0x53});
    writeConvertedWords(at(D26::kMove20Hold), {110, 144, 178});
    writeConvertedBytes(at(D26::kMove20LeapTime), {14, 16, 18});
    writeConvertedWords(at(D26::kStanceFrames), {90, 180, 300});
    writeConvertedBytes(at(D26::kStanceSafeFrames), {8, 12, 16});
    writeConvertedBytes(at(D26::kStrikeDamage), {20, 26, 32, 20, 26, 32, 20, 28, 36});
    static_assert(D26::kTablesEnd <= D26::kStandIn);
}

} // namespace

} // namespace board::slot26::data

namespace board {

void writeSlot26Character() {
    slot26::data::writeMovement();
    slot26::data::writeMoveTables();
}

} // namespace board

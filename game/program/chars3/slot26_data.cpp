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

// Where move 0x12's grab puts the player on the opponent, by the opponent's slot: (dx, dy).
void writePlaceAtOpponent() {
    constexpr s16 kFree[32][2] = {{-3, 87},  {-7, 87},  {-2, 87},  {-2, 90}, {1, 75},   {8, 89},  {-3, 96},
                                  {11, 87},  {-30, 88}, {0, 93},   {-7, 83}, {-3, 110}, {0, 87},  {3, 81},
                                  {-23, 89}, {-14, 87}, {-31, 97}, {-1, 81}, {1, 75},   {-8, 89}, {-3, 96},
                                  {-14, 99}, {7, 81},   {-3, 87},  {-6, 82}, {-22, 82}, {-7, 84}, {-6, 96},
                                  {0, 97},   {5, 79},   {7, 81},   {7, 81}};
    constexpr s16 kHeld[32][2] = {{-2, 58},  {-3, 58},  {-2, 60},  {-3, 58},  {-3, 61},  {4, 58},   {-3, 65},
                                  {10, 56},  {-30, 61}, {-4, 55},  {-11, 50}, {-6, 72},  {0, 58},   {-9, 48},
                                  {-23, 49}, {-12, 63}, {-25, 71}, {-6, 50},  {-3, 61},  {5, 60},   {-3, 65},
                                  {4, 65},   {-13, 48}, {-2, 58},  {-22, 59}, {-27, 55}, {-12, 52}, {-8, 65},
                                  {1, 58},   {1, 55},   {-13, 48}, {-13, 48}};
    u32 offset = D26::kPlaceAtOpponent;
    for (const auto* table : {kFree, kHeld})
        for (u32 slot = 0; slot < kS26PlaceSlots; ++slot)
            for (const s16 v : table[slot]) {
                writeConvertedWord(at(offset), static_cast<u16>(v));
                offset += 2;
            }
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
    writeConvertedWords(at(D26::kRidingOffsets),
                        {static_cast<u16>(-46), 94, static_cast<u16>(-46), 94, static_cast<u16>(-79), 128});
    writeConvertedBytes(at(D26::kFollowUpDamage),
                        {12, 28, 44, 8, 24, 40, 24, 40, 56, 20, 36, 52, 18, 34, 50, 20, 36, 52});
    writePlaceAtOpponent();
    writeConvertedWords(at(D26::kGaugeGrabHold), {110, 132, 154});
    writeConvertedBytes(at(D26::kGaugeStrikeSafe), {11, 19, 31});
    writeConvertedBytes(at(D26::kGaugeStrikeSteps), {0, 0, 0, 20, 0, 10, 0, 4});
    writeLongs(D26::kGaugeStrikeLeap, {4.0, 3.5, 5.0, 4.0, 6.0, 4.5});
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

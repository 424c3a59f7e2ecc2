#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot25_character.h"

#include <initializer_list>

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

using D25 = Slot25Data;

constexpr u32 at(u32 offset) {
    return kChars3DataSectionOffset + offset;
}

void writeTables() {
    // The near versions' distances by strength: punches, then kicks.
    writeConvertedWords(at(D25::kNearLimit), {80, 80, 80, 64, 48, 64});
    writeConvertedWords(at(D25::kEntranceStart), {448, -64});
    writeConvertedWords(at(D25::kEntranceSide), {96, 288});
    writeConvertedWords(at(D25::kLandingOffsets),
                        {-72, -56, -40, -24, -8, 8, 24, 40, 56, 72, -72, -40, -8, 24, 56, 72});
    writeConvertedBytes(at(D25::kPoseChoice), {2, 10, 6, 2, 4, 12, 8, 4, 6, 2, 10, 6, 8, 4, 12, 8});
    // Poses 2 to 14; pose 12 runs its own table and draws 0x26.
    writeConvertedBytes(at(D25::kPoseAnimation), {0x24, 0x25, 0x27, 0x23, 0x23, 0x26, 0x24});
    writeConvertedBytes(at(D25::kLastPoseVariant), {0, 1, 2, 3, 4, 5, 0, 1, 0, 1, 2, 3, 4, 5, 3, 4});
    // The rival entrance's palette base: the display's own until the slot's colours land.
    writeConvertedLong(at(D25::kEntranceRecord), boardAddress(0x48000));
    constexpr double kLaunch[2][3][4] = {
        {{9.0, -0.4375, 8.5, -0.375}, {10.0, -0.4375, 9.5, -0.375}, {22.0, -1.875, 14.0, -0.375}},
        {{4.0, -0.25, 8.5, -0.5}, {10.0, -0.4375, 9.5, -0.59375}, {20.0, -1.0, 14.0, -0.90625}}};
    u32 a = at(D25::kDiveLaunch);
    for (const auto& level : kLaunch)
        for (const auto& row : level)
            for (const double v : row) {
                writeConvertedLong(a, fx(v));
                a += 4;
            }
    a = at(D25::kReversalLaunch);
    for (const double v : {10.0, -0.4375, 14.0, -0.75}) {
        writeConvertedLong(a, fx(v));
        a += 4;
    }
    writeConvertedBytes(at(D25::kVolleyCount), {2, 4, 6, 0});
    writeConvertedBytes(at(D25::kFirstCredit), {2, 0, 0, 0});
    writeConvertedBytes(at(D25::kCredit), {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 5,   2,
                                           127, 127, 127, 127, 127, 127, 8,   5,   2,   0,   127, 127});
    writeConvertedWords(at(D25::kDiveAllowance), {2, 3, 4});
    writeConvertedBytes(at(D25::kRushCount), {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    writeConvertedWords(at(D25::kRushMinimum), {0, 3, 6});
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(at(D25::kDashSpeed + 4 * i), fx(6.0 + 2.0 * i));
    writeConvertedWords(at(D25::kDashTime), {25, 25, 60});
    const auto longs = [](u32 offset, std::initializer_list<double> values) {
        for (const double v : values) {
            writeConvertedLong(at(offset), fx(v));
            offset += 4;
        }
    };
    longs(D25::kChargeHop, {0, 0, 6.0, -0.65625, 0.5, 0, 8.0, -0.65625, 1.0, 0, 10.0, -0.65625});
    writeConvertedBytes(at(D25::kChargeSafe), {4, 16, 35, 0});
    longs(D25::kLaunchSpeed, {7.0, 9.0, 12.0, 8.0, 10.0, 13.0, 9.0, 11.0, 14.0});
    writeConvertedBytes(at(D25::kFlightHits), {1, 2, 3});
    longs(D25::kBackHop, {-5.0, 0.1875, 3.0, -0.4375});
    longs(D25::kLeap,
          {5.5, -0.109375, 6.0, -0.40625, 8.0, -0.171875, 9.0, -0.5625, 9.0, -0.1875, 10.0, -0.578125});
    longs(D25::kRebound, {-2.0, 0.015625, 4.5, -0.3125});
    writeConvertedWords(at(D25::kLandingWait), {1, 2, 3});
    // Entry i has its low 22 + (i + 1) / 3 bits set.
    for (u32 i = 0; i < 32; ++i) {
        const u32 bits = 22 + (i + 1) / 3;
        writeConvertedLong(at(D25::kEndChance + 4 * i), bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
    }
}

} // namespace

} // namespace board::slot25::data

namespace board {

void writeSlot25Character() {
    slot25::data::writeMovement();
    slot25::data::writeTables();
}

} // namespace board

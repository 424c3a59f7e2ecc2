#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot27_character.h"

#include <initializer_list>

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

using D27 = Slot27Data;

void writeTables() {
    constexpr u32 at = kChars3DataSectionOffset;
    writeConvertedBytes(at + D27::kStandingPoses, {6, 7, 8, 7, 6, 7, 6, 8});
    writeConvertedBytes(at + D27::kCrouchingPoses, {9, 10, 9, 10, 9, 10, 9, 10});
    u32 offset = D27::kDashSpeed;
    for (const double v : {4.0, 5.0, 4.0}) {
        writeConvertedLong(at + offset, fx(v));
        offset += 4;
    }
    writeConvertedBytes(at + D27::kThrownPower, {2, 3, 3});
    const auto longs = [&](u32 table, std::initializer_list<double> values) {
        for (const double v : values) {
            writeConvertedLong(at + table, fx(v));
            table += 4;
        }
    };
    longs(D27::kRushSpeed, {5.0, 6.0, 7.0});
    longs(D27::kRushSlowing, {-0.375, -0.5, -0.625});
    writeConvertedBytes(at + D27::kRushSafe, {11, 12, 13, 0});
    writeConvertedBytes(at + D27::kFollowUpCues, {1, 2, 3});
    writeConvertedBytes(at + D27::kRisingSafe, {4, 20, 27, 0});
    longs(D27::kStepVelocity, {0, 0, -2.0, 0, -4.0, 0.5});
    longs(D27::kModeJumps, {-4.5, 7.125, -0.01953125, -0.390625, 0, 6.875, 0, -0.390625, //
                            3.5, 7.0, 0.01953125, -0.390625});
    writeConvertedWords(at + D27::kModeFrames, {300, 420, 600});
    writeConvertedBytes(at + D27::kModeSafe, {10, 11, 16, 0});
    writeConvertedWords(at + D27::kFarDistance, {48, 56, 40});
    writeConvertedBytes(at + D27::kPoseChoice, {10, 2, 2, 4, 2, 2, 10, 2, 2, 10, 2, 10, 10, 2, 10, 12});
    static_assert(D27::kTablesEnd <= D27::kStandIn);
}

} // namespace

} // namespace board::slot27::data

namespace board {

void writeSlot27Character() {
    slot27::data::writeMovement();
    slot27::data::writeTables();
}

} // namespace board

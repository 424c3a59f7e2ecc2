#include "game/program/base/converted_game_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot28_character.h"

#include <initializer_list>

namespace board {

namespace {

using D28 = Slot28Data;

constexpr u32 kSlot = 28;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

void writeLongs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(kChars3DataSectionOffset + offset, fx(v));
        offset += 4;
    }
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-4.125), fx(3.25)}, {fx(-4.25), fx(3.375)}, {fx(-4.1875), fx(3.3125)}};
    // The same four jumps at every level: vx, vy, ax, ay.
    constexpr u32 kJumps[4][4] = {{0, fx(12.125), 0, fx(-0.65625)},
                                  {0, fx(12.125), 0, fx(-0.65625)},
                                  {fx(-5.5), fx(12.25), fx(0.0625), fx(-0.65625)},
                                  {fx(5.0), fx(12.0), fx(-0.0625), fx(-0.65625)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

} // namespace

void writeSlot28Tables() {
    writeMovement();
    writeLongs(D28::kBackFlipStart, {-3.0, 10.0, 0, -0.625});
    writeLongs(D28::kBackHopStart, {-1.75, 8.75, 0, -0.625});
    writeLongs(D28::kAdvanceHop, {5.0, 8.0, 0, -1.0});
    writeLongs(D28::kGlide, {16.0, -2.0, -0.34375, 0.0625,   //
                             16.0, -4.0, -0.34375, 0.109375, //
                             16.0, -6.0, -0.34375, 0.1953125});
    writeConvertedWords(kChars3DataSectionOffset + D28::kGlideHeights, {96, 64, 48});
    writeLongs(D28::kRisingTakeOff, {2.0, -0.03125, 6.0, -0.375,   //
                                     3.0, -0.046875, 7.0, -0.4375, //
                                     4.0, -0.078125, 8.0, -0.5});
    // The fourth row is the pair strength 4's vy, ay come from.
    writeLongs(D28::kFirstArc, {2.0, -0.03125, 3.0, -0.046875,  //
                                3.0, -0.046875, 4.0, -0.078125, //
                                4.0, -0.078125, 2.0, -0.03125,  //
                                0, 0, 2.0, -0.03125});
    writeLongs(D28::kSecondArc, {2.0, -0.03125, 6.0, -0.375,   //
                                 3.0, -0.046875, 7.0, -0.4375, //
                                 4.0, -0.078125, 8.0, -0.5});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kKickProtection, {4, 13, 27, 0});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kSlamAttacks, {58, 57, 60, 59, 62, 61});
    writeConvertedWords(kChars3DataSectionOffset + D28::kHoverTargets,
                        {-80, 112, -80, 88, -80, 64, -80, 40, 80, 112, 80, 88, 80, 64, 80, 40, //
                         0,   112, 0,   88, 0,   64, 0,   40});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kHoverChoice,
                        {0, 1, 2, 3, 4, 5, 6,  7,  8, 9, 10, 11, 0, 1, 2, 3, //
                         4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2,  3,  4, 5, 6, 7});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kWinPoseChoice,
                        {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kWinPoseAnimation,
                        {0x23, 0x24, 0x24, 0x26, 0x27, 0x23, 0x23, 0x25, 0x25, 0x26, 0x27, 0x23});
    writeConvertedWords(kChars3DataSectionOffset + D28::kStandLimit, {32, 48, 64});
    static_assert(D28::kTablesEnd <= D28::kStandIn);
}

} // namespace board

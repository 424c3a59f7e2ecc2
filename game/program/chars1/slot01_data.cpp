#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot01_character.h"

#include <initializer_list>

namespace board {

namespace {

using generic::fixed;

constexpr u32 slot1At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void writeSlot1Longs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(slot1At(offset), fixed(v));
        offset += 4;
    }
}

} // namespace

void writeSlot1Tables() {
    using D = Slot1Data;
    writeConvertedWords(slot1At(D::kReachA), {48, 32, 56});
    writeConvertedWords(slot1At(D::kReachB), {48, 32, 24});
    writeConvertedBytes(slot1At(D::kPoseChoice), {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
    writeConvertedBytes(slot1At(D::kPoseAnimations), {0x23, 0x23, 0x24, 0x25, 0x23, 0x24, 0x25, 0x23, 0x30});
    // A negative level's row first, then the row of levels 0 to 2.
    writeSlot1Longs(D::kRiseSpeeds, {5.0, 6.0, 9.0, 8.0, 12.0, 10.0, 4.0, 5.5625, 8.0, 8.0, 11.0, 10.0});
    writeSlot1Longs(D::kJumpSpeeds, {2.5, 3.125, 3.75});
    writeSlot1Longs(D::kAirSpeeds, {1.0, -0.3125, 1.5, -0.25, 2.0, -0.1875});
    writeSlot1Longs(D::kRiseHeights, {7.0, 8.0, 9.0});
    writeConvertedWords(slot1At(D::kRiseOffsets),
                        {0, static_cast<u16>(-21), static_cast<u16>(-46), static_cast<u16>(-35)});
    writeConvertedBytes(slot1At(D::kFreezeC), {4, 12, 16, 0});
    writeSlot1Longs(D::kRunSpeeds, {8.0, 8.0, 12.0, 10.0, 12.0, 10.0});
    writeConvertedBytes(slot1At(D::kFreezeD), {5, 12, 31, 0});
    // The computer's chance masks: 2^k - 1 for k = 1 to 16, each twice, so that a higher power
    // level tests a wider mask and a random bit of it is more often set.
    for (u32 i = 0; i < kChanceMaskCount; ++i)
        writeConvertedLong(slot1At(D::kChanceMasks + 4 * i), (1u << (i / 2 + 1)) - 1);
    static_assert(D::kTablesEnd <= D::kEnd);
    static_assert(GenericData::kEnd <= D::kTables);
}

s16 c1RiseOffset(u8 cue) {
    return static_cast<s16>(
        generic::tableWord(Slot1Data::kRiseOffsets, kC1RiseOffsetCount, (cue & 0x0Eu) / 2, "c1RiseOffsets"));
}

} // namespace board

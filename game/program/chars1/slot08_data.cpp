#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/stand_in_data.h"

namespace board {

namespace {

using D8 = Slot8Data;

constexpr u32 c8At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

constexpr s32 kC8ScriptEnd = -1;

} // namespace

void writeSlot8Tables() {
    writeConvertedWords(c8At(D8::kGroupAReach), {0x30, 0x38, 0x48});
    writeConvertedWords(c8At(D8::kGroupBReach), {0x30, 0x38, 0x40});
    writeConvertedBytes(c8At(D8::kPoseChoice), {0, 0, 0, 4, 4, 4, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    writeConvertedBytes(c8At(D8::kPoseAnimations), {0x23, 0x32, 0x24, 0x25, 0x26, 0x27, 0x31, 0x32});
    writeConvertedWords(c8At(D8::kMove0Distances), {24, 128, 272});
    standin::writeFixedLongs(D8::kMove0Speeds, {8.0, 8.5, 9.0});
    writeConvertedWords(c8At(D8::kMove2Distances), {24, 96, 144, 272});
    writeConvertedWords(c8At(D8::kMove4Attacks), {0x44, 0x45, 0x46});
    writeConvertedWords(c8At(D8::kMove6Scripts), {0x25, 0, kC8ScriptEnd, 0});
    writeConvertedWords(c8At(D8::kMove6Scripts + kC8Move6ScriptSize), {0x25, 0, 0x29, 0, kC8ScriptEnd, 0});
    writeConvertedWords(c8At(D8::kMove6Scripts + 2 * kC8Move6ScriptSize),
                        {0x25, 0, 0x26, 0, 0x29, 0, kC8ScriptEnd, 0});
    writeConvertedWords(c8At(D8::kMove6Attacks),
                        {0x4B, 0x4C, 0, 0, 0x4D, 0x4E, 0x4F, 0, 0x50, 0x51, 0x52, 0x53});
    writeConvertedBytes(c8At(D8::kMove6Freeze), {0x16, 0x16, 0x16, 0});
    writeConvertedBytes(c8At(D8::kMove8Freeze), {4, 10, 16, 0});
    writeConvertedBytes(c8At(D8::kMove12Counts), {1, 2, 3});
    writeConvertedWords(c8At(D8::kMove12Attacks), {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x54, 0x55, 0x56});
}

} // namespace board

/*
 * Byte access to a borrowed sound image, each one checked against a size that stays 0 while
 * nothing is mapped.
 */
#include "game/program/base/sound_memory.h"

namespace board {
namespace {

u8* gImage = nullptr;
u32 gSize = 0;

} // namespace

void mapSoundProgramMemory(u8* image, u32 size) {
    gImage = image;
    // A null image forces size 0, so the accessors' single comparison also covers the null
    // pointer.
    gSize = image ? size : 0;
}

u8* soundProgramMemory() {
    return gImage;
}

u32 soundProgramMemorySize() {
    return gSize;
}

u8 readSoundMemory(u32 address) {
    return address < gSize ? gImage[address] : 0;
}

void writeSoundMemory(u32 address, u8 value) {
    if (address < gSize)
        gImage[address] = value;
}

} // namespace board

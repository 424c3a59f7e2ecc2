/*
 * Checks that sound memory access stays within the mapped buffer and does nothing while none is
 * mapped.
 */
#include "game/program/base/sound_memory.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SoundMemory, ReadsAndWritesTheMappedImageOnly) {
    std::vector<u8> image(0x10000, 0);
    board::mapSoundProgramMemory(image.data(), static_cast<u32>(image.size()));
    board::writeSoundMemory(0xCFFF, 0x77);
    EXPECT_EQ(image[0xCFFF], 0x77);
    EXPECT_EQ(board::readSoundMemory(0xCFFF), 0x77);
    board::writeSoundMemory(0x10000, 1); // past the image
    EXPECT_EQ(board::readSoundMemory(0x10000), 0);

    board::mapSoundProgramMemory(nullptr, 0x10000);
    EXPECT_EQ(board::readSoundMemory(0xCFFF), 0);
    board::writeSoundMemory(0xCFFF, 1);
    // The write made while unmapped must not reach the old buffer.
    EXPECT_EQ(image[0xCFFF], 0x77);
}

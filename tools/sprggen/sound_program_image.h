#pragma once

#include "port/sys/types.h"

#include <vector>

// The generated sound program image "vqx7\sprg.bin": the tables the sound program reads, one
// instrument per test tone of the generated sample image, a few short effects and sound 1, the
// attract music, whose melody raises the cue byte 0xC010 from 0 to 57, one step a bar.
namespace sprggen {

inline constexpr u32 kSoundCount = 0x800;
inline constexpr u32 kLastCue = 57;
inline constexpr u16 kMusicSound = 0x0001;
inline constexpr u16 kEffectSounds[] = {0x080, 0x081, 0x0A1, 0x0C0, 0x0C1};

// The first bar of the music: one A4 (note 69) of the sine tone on voice 0, alone.
inline constexpr u32 kFirstNote = 69;
inline constexpr u16 kMelodyVolume = 0x3000;  // track volume of the melody
inline constexpr u32 kSustainLevelIndex = 96; // of the melody's envelope, in the level table
inline constexpr u16 levelWord(u32 index) {
    return index >= 127 ? 0xFFFF : static_cast<u16>(index * 516);
}

// The whole file: the fixed ROM, the free 0xC000-0xFFFF and bank 0. The same bytes on every run.
std::vector<u8> buildSoundProgramImage();

} // namespace sprggen

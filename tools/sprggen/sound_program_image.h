#pragma once

#include "port/sys/types.h"

#include <vector>

// The generated sound program image "vqx7\sprg.bin": the tables the sound program reads, one
// instrument per test tone of the generated sample image, a few short effects and sound 1, the
// attract music, whose melody raises the cue byte 0xC010 from 0 to 59, one step a bar: the
// presentation's title flashes on cues 57, 58 and 59.
namespace sprggen {

inline constexpr u32 kSoundCount = 0x800;
inline constexpr u32 kLastCue = 59;
inline constexpr u16 kMusicSound = 0x0001;
inline constexpr u16 kEffectSounds[] = {0x080, 0x081, 0x0A1, 0x0C0, 0x0C1};

// The music's first bar is one A4 (note 69) of the sine tone on voice 0, alone: track volume
// 0x3000, held at the sustain level of entry 96 of the level table (entry i is i × 516, entry 127
// 0xFFFF), which also gives the music and master levels (entry 127).

// The whole file: the fixed ROM, the free 0xC000-0xFFFF and bank 0. The same bytes on every run.
std::vector<u8> buildSoundProgramImage();

} // namespace sprggen

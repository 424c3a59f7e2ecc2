#pragma once

#include "port/sys/types.h"

// Where the generated "vqx7\smpl.bin" keeps its test tones. The sound data generator points its
// sample table at these; tests play them through the chip's registers.
namespace smplgen {

enum class ToneShape : u8 { Sine, Square, DecayingSine, Noise };

struct ToneLayout {
    const char* name;
    ToneShape shape;
    u8 bank;       // 64 KB bank of sample memory
    u16 start;     // address register; the byte at start itself is never played
    u16 loopStart; // loop register = end - loopStart; loopStart == end plays once
    u16 end;       // end register
    u32 periods;   // whole periods of the waveform in [start, end) (0 for noise)
    s8 peak;       // largest sample value
    u8 rootNote;   // note number (69 = A4) sounded at one sample per output sample
};

// At one sample per output sample (pitch register 8160) the sine and square sound 440 Hz: 11
// periods in 1200 samples at 48 kHz. Pitch register v gives trunc(v * 8.032128) / 65536 samples a
// step, so 0x1000 plays them at 440 * 32899 / 65536 Hz.
inline constexpr ToneLayout kTones[] = {
    {"sine A4", ToneShape::Sine, 0, 0x0100, 0x0100, 0x0100 + 1200, 11, 96, 69},
    {"square A4", ToneShape::Square, 0, 0x0800, 0x0800, 0x0800 + 1200, 11, 64, 69},
    {"blip A5", ToneShape::DecayingSine, 1, 0x0100, 0x0100 + 4800, 0x0100 + 4800, 88, 112, 81},
    {"noise burst", ToneShape::Noise, 1, 0x2000, 0x2000 + 2400, 0x2000 + 2400, 0, 80, 69},
};
inline constexpr u32 kToneCount = sizeof kTones / sizeof kTones[0];
inline constexpr u32 kSineTone = 0, kSquareTone = 1, kBlipTone = 2, kNoiseTone = 3;

// The file ends here: banks 2 and up lie past it and play silence.
inline constexpr u32 kImageBytes = 0x13000;

inline constexpr u32 kUnitStepPitchRegister = 8160;

} // namespace smplgen

#pragma once

#include "game/shell/pcm_chip_registers.h"
#include "port/sys/types.h"

// The board's 16-voice PCM chip, emulated at the output rate. The sound program writes its
// registers; the stream layer renders it once a board frame. Board-frame thread only.
namespace board {

struct SoundDeviceEntry;

struct PcmVoice {
    s32 bank;    // byte offset of the voice's 64 KB bank in sample memory
    s32 address; // within the bank
    s32 pitch;   // phase step per output sample, 16.16
    s32 registerThree;
    s32 loop; // 0 plays once
    s32 end;
    s32 volume; // 0-0xFFFF
    s32 pan;    // last value written
    s32 registerNine;
    s32 key; // 1 while the voice plays
    s32 leftLevel, rightLevel;
    s32 sample; // the current sample value
    u32 phase;  // high 16 bits (signed): whole steps not yet taken; low 16 bits: the fraction
};

inline constexpr u32 kPcmPanTableSize = 33;
// The 16-bit value the sound program writes a byte at a time before a register strobe stores it.
using PcmDataLatch = u16;
// Pan levels: entry i is trunc(sqrt(i) * 256 / sqrt(32)), the last held to 255.
using PcmPanTable = u8[kPcmPanTableSize];

struct PcmChipState {
    PcmDataLatch latch;
    PcmVoice voices[kPcmVoiceCount];
    f32 pitchRatio;
    PcmPanTable panTable;
    s32 firstChannel; // mixer channel of the left output; the right one follows it
};
const PcmChipState& pcmChipState();

// The loaded "vqx7\smpl.bin": not owned, must outlive the mapping; null maps nothing. Only its
// first 8 MB are reachable. Addresses past its end read as silence.
void setPcmSampleMemory(const u8* data, u32 size);
struct PcmSampleMemory {
    const u8* data; // null when none is mapped
    u32 size;       // bytes reachable
};
PcmSampleMemory pcmSampleMemory();

// The sound program's port writes.
void pcmLatchHigh(u8 value);
void pcmLatchLow(u8 value);
void pcmRegisterStrobe(u8 registerNumber); // stores the latch into the register
void pcmWriteRegister(u8 registerNumber, u16 value);

// The chip's start-up writes from the sound program's ROM (register list at 0x00D5, values at
// 0x00E1), through the latch, up to register 0xE3 or the list's 12 entries, whichever comes first.
void pcmWriteInitTable();

// Device start: clears the voices, sets up the chip's constants and creates its two-output stream.
// Always 0. Does nothing while the output rate is 0.
s32 pcmChipStart(const SoundDeviceEntry& entry);
// Renders `samples` into outputs[0] (left) and outputs[1] (right).
void pcmChipRender(s32 parameter, s16* const* outputs, s32 samples);

} // namespace board

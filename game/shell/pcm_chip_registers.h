#pragma once

#include "port/sys/types.h"

// The PCM chip's registers as the sound program writes them: a 16-bit value into the data latch
// (low byte, then high byte), then the register number, which stores the latch into the register.
namespace board {

// Ports in the sound program's address space.
inline constexpr u16 kPcmLatchHighPort = 0xD000;
inline constexpr u16 kPcmLatchLowPort = 0xD001;
inline constexpr u16 kPcmRegisterPort = 0xD002;

inline constexpr u32 kPcmVoiceCount = 16;
inline constexpr u32 kPcmRegistersPerVoice = 8;

// Register (voice × 8 + one of these) for voices 0-15.
enum PcmVoiceRegister : u8 {
    kPcmRegNextBank = 0, // the bank of the NEXT voice (voice 15's sets voice 0's)
    kPcmRegAddress = 1,  // start (and current) address within the bank
    kPcmRegPitch = 2,    // 0 keys the voice off
    kPcmRegThree = 3,    // kept, not used
    kPcmRegLoop = 4,     // loop length; 0 plays once
    kPcmRegEnd = 5,      // end address within the bank
    kPcmRegVolume = 6,   // 0 keys off; not 0 keys an idle voice on from its address
};

inline constexpr u8 kPcmPanRegisterBase = 0x80;        // 0x80 + voice
inline constexpr u8 kPcmRegisterNineBase = 0xBA;       // 0xBA + voice: kept, not used
inline constexpr u32 kPcmBankCount = 128;              // bank values are taken & 0x7F
inline constexpr u32 kPcmBankBytes = 0x10000;          // a sample address is bank × 65536 + address
inline constexpr u32 kPcmSampleMemoryBytes = 0x800000; // 128 banks of signed 8-bit samples

constexpr u8 pcmVoiceRegister(u32 voice, PcmVoiceRegister reg) {
    return static_cast<u8>((voice % kPcmVoiceCount) * kPcmRegistersPerVoice + reg);
}
// The register that sets `voice`'s bank: the bank slot of the voice before it.
constexpr u8 pcmBankRegisterOf(u32 voice) {
    return pcmVoiceRegister(voice + kPcmVoiceCount - 1, kPcmRegNextBank);
}
constexpr u8 pcmPanRegister(u32 voice) {
    return static_cast<u8>(kPcmPanRegisterBase + voice % kPcmVoiceCount);
}
constexpr u8 pcmRegisterNine(u32 voice) {
    return static_cast<u8>(kPcmRegisterNineBase + voice % kPcmVoiceCount);
}

// Pan register values: (value - 0x10) & 0x3F, limited to 32, indexes the level table.
inline constexpr u16 kPcmPanLeft = 0x10;   // levels (255, 0)
inline constexpr u16 kPcmPanCentre = 0x20; // levels (181, 181)
inline constexpr u16 kPcmPanRight = 0x30;  // levels (0, 255)

// The chip's start-up writes, read from the sound program's fixed ROM: register numbers from byte
// 0x00D5 on, values as little-endian words from 0x00E1 on, up to and including register 0xE3.
// The register list has room for 12 entries before the values begin, so no more are written.
inline constexpr u16 kPcmInitRegisterTable = 0x00D5;
inline constexpr u16 kPcmInitValueTable = 0x00E1;
inline constexpr u32 kPcmInitTableEntries = kPcmInitValueTable - kPcmInitRegisterTable;
inline constexpr u8 kPcmInitLastRegister = 0xE3;

static_assert(pcmBankRegisterOf(0) == 0x78);
static_assert(pcmBankRegisterOf(1) == 0x00);
static_assert(pcmVoiceRegister(15, kPcmRegVolume) == 0x7E);
static_assert(kPcmInitTableEntries == 12);

} // namespace board

#pragma once

#include "game/shell/sound_program_layout.h"
#include "port/sys/types.h"

#include <string>

// The board's sound program: host routines over its own register block and 64 KB address space
// (fixed ROM, a banked window onto the rest of "vqx7\sprg.bin", shared RAM with the game program,
// the PCM chip's ports and its work RAM). Run once per board frame as a few ticks. Board-frame
// thread only.
namespace board {

// The register block. Pointers into the memory image are offsets into the image (the 16-bit
// sound-program address for the first 64 KB).
struct SoundCpuRegisters {
    u32 SP;
    u32 AF; // A in bits 8-15
    u32 BC, DE, HL;
    u32 IX; // the track record being processed
    u32 IY; // the command being processed
    u32 AF2, BC2, DE2, HL2;
    u32 scratch;
    u32 result;
    u32 carry;
    u16 interruptEnable; // 0x0101 enabled
    u8 interruptMode;
    u32 memoryBase, ramBase, bankBase, workBase;
};
extern SoundCpuRegisters gSoundCpu;

// The buffer "vqx7\sprg.bin" is loaded into; its start is the memory base. Its first 64 KB are the
// address space as the program sees it (the file's fixed ROM, and the shared and work RAM in the
// range the file leaves free); the 16 banks of the window follow from 0x10000.
struct SoundProgramMemory {
    u8 bytes[sound::kImageBytes];
};
static_assert(sizeof(SoundProgramMemory) == 0x50000);

// Copies the file into SoundProgramMemory (whatever lies past the 16 banks is dropped, with a
// warning) and maps it for the game program. Null or size 0 leaves an image of zeros: no sounds,
// but the reset and the handshake still work. Call before the board starts its sound.
void loadSoundProgramImage(const u8* file, u32 size);

// The first place where the image's own tables (the directory, its sound entries, their headers and
// the tracks they start) point past the file, described in `fault`; false when there is none. A
// cut or garbage image still loads (whatever lies past the file reads 0), but is worth a word.
bool findSoundProgramFault(const u8* file, u32 size, std::string& fault);

// Sound-program memory, by 16-bit address: the window reads the current bank of the file, RAM is
// written, 0xD000-0xD003 are the chip's ports and the bank select; anything else ignores writes.
u8 soundRead8(u16 address);
void soundWrite8(u16 address, u8 value);
u16 soundRead16(u16 address); // little-endian
void soundWrite16(u16 address, u16 value);
u16 soundRead16Be(u16 address);
void soundWrite16Be(u16 address, u16 value);
void selectSoundBank(u8 bank); // the low 4 bits

// Sound data by 24-bit address L: below 0x8000 the fixed ROM, else file offset L + 0x8000 (bank
// (L >> 14) − 2 of the window). Anything past the loaded file reads 0.
u8 readSoundData(u32 address);
u16 readSoundData16Be(u32 address);
bool soundDataPresent(u32 address);
// A window position (bank, 16-bit address) and its 24-bit address, both ways.
u32 soundDataAddress(u8 bank, u16 address);
void splitSoundDataAddress(u32 address, u8& bank, u16& windowAddress);

// PCM register `reg` := value, through the latch and register ports (HL = value, A = reg).
void writePcmRegister(u8 reg, u16 value);

// Reset (BoardInterface slot 8): clears the registers and RAM, sets the ready byte 0x77 and runs
// the program's initialisation.
void soundCpuReset();
// One board frame (slot 9): the tick table's count of ticks, each a main pass and the interrupt.
void soundCpuFrame();
void soundInterrupt();

// The program's routines.
void soundProgramInit();
void soundMainPass();
void processSoundCommand();
void specialSoundCommand(u8 number);
void startMusic();
void stopEffectTrack();
void stopMusic();
// Slot 0, 1, or 2 for any other number; false, changing nothing, when the slot holds no music.
bool restoreMusicSlot(u8 number);
void setTrackPan();

void stepTrack();
void updateTrack();
void writeVoiceVolumeAndPitch();
void keyOnVoice();
void setupVoiceSample(u16 sample);
void silenceVoice(u8 voice);
void writeVoicePan();

// High 16 bits of the 32-bit product: how volumes, rates and levels combine.
constexpr u16 multiply16(u32 a, u32 b) {
    return static_cast<u16>(((a & 0xFFFF) * (b & 0xFFFF)) >> 16);
}

} // namespace board

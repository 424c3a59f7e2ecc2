/*
 * Holds the sound program's memory image and register block, and provides its load, reset and
 * once-per-frame entry points. Accesses by 16-bit address are sorted byte by byte into file data,
 * the banked window, RAM and the PCM chip's ports, while 24-bit sound-data reads go to the file
 * without regard to the selected bank. An image is loaded, then reset, then run frame by frame.
 * Each tick is a main pass and, when enabled, an interrupt that advances step counters and queues
 * a command from the mailbox.
 */
#include "game/program/base/sound_memory.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/sound_program_layout.h"
#include "port/sys/log.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace board {

SoundCpuRegisters gSoundCpu;

namespace {

using namespace sound;

SoundProgramMemory gSoundProgramMemory;
u32 gFileSize = 0;
u8 gBank = 0;            // kept whole: data past bank 15 is past the file and reads 0
u32 gSoundTickIndex = 0; // the SoundTickTable entry the next frame takes

bool isRam(u32 address) {
    return (address >= kSharedRamStart && address < kSharedRamEnd) || address >= kWorkRamStart;
}

u32 windowFileOffset(u8 bank, u16 address) {
    return kBankFileOffset + bank * kBankBytes + (address - kWindowStart);
}

u8 fileByte(u32 offset) {
    return offset < gFileSize && offset < kImageBytes ? gSoundProgramMemory.bytes[offset] : 0;
}

// Calling it twice restores the registers, which is how soundInterrupt keeps the main pass's
// values. IX, IY and SP are not exchanged.
void swapRegisters() {
    std::swap(gSoundCpu.AF, gSoundCpu.AF2);
    std::swap(gSoundCpu.BC, gSoundCpu.BC2);
    std::swap(gSoundCpu.DE, gSoundCpu.DE2);
    std::swap(gSoundCpu.HL, gSoundCpu.HL2);
}

void increment(u16 address) {
    soundWrite8(address, static_cast<u8>(soundRead8(address) + 1));
}

} // namespace

void loadSoundProgramImage(const u8* file, u32 size) {
    std::memset(gSoundProgramMemory.bytes, 0, kImageBytes);
    if (!file)
        size = 0;
    if (size > kImageBytes) {
        PORT_LOG_WARNING("sound", "sound program image of %u bytes: only the first %u are reachable", size,
                         kImageBytes);
        size = kImageBytes;
    }
    if (size != 0)
        std::memcpy(gSoundProgramMemory.bytes, file, size);
    gFileSize = size;
    mapSoundProgramMemory(gSoundProgramMemory.bytes, kWorkRamEnd);
}

// Follows the directory to its entries, headers and track starts, checking each pointer's target
// before reading through it, and returns at the first that fails. A null file becomes size 0, so
// the first check ends the search before `file` is read.
bool findSoundProgramFault(const u8* file, u32 size, std::string& fault) {
    if (!file)
        size = 0;
    size = size < kImageBytes ? size : kImageBytes;
    // Sound-data addresses as readSoundData maps them onto the file.
    const auto offsetOf = [](u32 address) { return address < kRomEnd ? address : address + kRomEnd; };
    const auto present = [&](u32 address, u32 bytes) { return offsetOf(address) + bytes <= size; };
    const auto byteAt = [&](u32 address) { return file[offsetOf(address)]; };
    const auto wordBeAt = [&](u32 address) {
        return static_cast<u32>(byteAt(address) << 8 | byteAt(address + 1));
    };
    const auto say = [&](const char* format, u32 a, u32 b) {
        char line[160];
        std::snprintf(line, sizeof line, format, a, b);
        fault = line;
        return true;
    };

    if (!present(kInstrumentTables, 2))
        return say("cut short at %u bytes: its fixed tables reach 0x%X", size, kInstrumentTables + 2);
    // The directory's own address is stored low byte first, unlike the count and the entries
    // behind it, which wordBeAt reads high byte first.
    const u32 directory = static_cast<u32>(file[kDirectoryAddress] | file[kDirectoryAddress + 1] << 8);
    if (!present(directory, kDirectoryHeaderBytes))
        return say("its sound directory at 0x%X lies past the file's %u bytes", directory, size);
    const u32 count = wordBeAt(directory);
    const u32 table = directory + kDirectoryHeaderBytes;
    if (!present(table, kSoundEntryBytes * count))
        return say("its %u sound entries run past the file's end (0x%X)", count, size);
    for (u32 number = 0; number < count; ++number) {
        const u32 entry = table + kSoundEntryBytes * number;
        // A 24-bit header address, high byte first; zero marks an entry without a sound.
        const u32 header = static_cast<u32>(byteAt(entry)) << 16 | wordBeAt(entry + 1);
        if (header == 0)
            continue;
        if (!present(header, 1 + 2 * kTrackCount))
            return say("sound %u's header at 0x%X lies past the file", number, header);
        for (u32 k = 0; k < kTrackCount; ++k) {
            // Track offsets count from the header: with a header at 0x9000, an offset of 0x120
            // gives 0x9120, which lies at file offset 0x11120. Zero is skipped as no track.
            const u32 offset = wordBeAt(header + 1 + 2 * k);
            if (offset != 0 && !present((header + offset) & 0xFFFFFF, 1))
                return say("sound %u starts a track at 0x%X, past the file", number,
                           (header + offset) & 0xFFFFFF);
        }
    }
    return false;
}

u8 soundRead8(u16 address) {
    if (address >= kWindowStart && address < kWindowEnd)
        return fileByte(windowFileOffset(gBank, address));
    if (address < kRomEnd)
        return fileByte(address);
    // RAM comes straight from the image and not through fileByte, whose limit is the loaded size:
    // with a short file it would make RAM read 0 whatever had been written.
    return gSoundProgramMemory.bytes[address];
}

void soundWrite8(u16 address, u8 value) {
    if (isRam(address)) {
        gSoundProgramMemory.bytes[address] = value;
        return;
    }
    switch (address) {
    case kPortLatchHigh:
        pcmLatchHigh(value);
        break;
    case kPortLatchLow:
        pcmLatchLow(value);
        break;
    case kPortRegister:
        pcmRegisterStrobe(value);
        break;
    case kPortBankSelect:
        gBank = value & 0x0F;
        break;
    default:
        break; // ROM
    }
}

u16 soundRead16(u16 address) {
    return static_cast<u16>(soundRead8(address) | soundRead8(static_cast<u16>(address + 1)) << 8);
}

void soundWrite16(u16 address, u16 value) {
    soundWrite8(address, static_cast<u8>(value));
    soundWrite8(static_cast<u16>(address + 1), static_cast<u8>(value >> 8));
}

u16 soundRead16Be(u16 address) {
    return static_cast<u16>(soundRead8(address) << 8 | soundRead8(static_cast<u16>(address + 1)));
}

void soundWrite16Be(u16 address, u16 value) {
    soundWrite8(address, static_cast<u8>(value >> 8));
    soundWrite8(static_cast<u16>(address + 1), static_cast<u8>(value));
}

void selectSoundBank(u8 bank) {
    soundWrite8(kPortBankSelect, bank);
}

u8 readSoundData(u32 address) {
    address &= 0xFFFFFF;
    return address < kRomEnd ? fileByte(address) : fileByte(address + kRomEnd);
}

u16 readSoundData16Be(u32 address) {
    return static_cast<u16>(readSoundData(address) << 8 | readSoundData(address + 1));
}

bool soundDataPresent(u32 address) {
    address &= 0xFFFFFF;
    return (address < kRomEnd ? address : address + kRomEnd) < gFileSize;
}

u32 soundDataAddress(u8 bank, u16 address) {
    if (address < kWindowStart)
        return address;
    // Bank 1 at window offset 0x123 gives 3 << 14 | 0x123 = 0xC123. readSoundData adds 0x8000 and
    // reaches file offset 0x14123, the same byte windowFileOffset finds. The 2 stands for the two
    // bank-sized blocks of fixed ROM that come first.
    return static_cast<u32>(bank + 2) << 14 | (address & (kBankBytes - 1));
}

void splitSoundDataAddress(u32 address, u8& bank, u16& windowAddress) {
    address &= 0xFFFFFF;
    if (address < kRomEnd) {
        bank = 0;
        windowAddress = static_cast<u16>(address);
        return;
    }
    bank = static_cast<u8>((address >> 14) - 2);
    windowAddress = static_cast<u16>(kWindowStart | (address & (kBankBytes - 1)));
}

void writePcmRegister(u8 reg, u16 value) {
    const u32 savedAf = gSoundCpu.AF;
    gSoundCpu.HL = value;
    gSoundCpu.AF = static_cast<u32>(reg) << 8;
    // Both latch halves go in before the register port, whose write applies the latched value to
    // `reg`. AF is put back afterwards, but HL keeps the value.
    soundWrite8(kPortLatchLow, static_cast<u8>(gSoundCpu.HL));
    soundWrite8(kPortLatchHigh, static_cast<u8>(gSoundCpu.HL >> 8));
    soundWrite8(kPortRegister, static_cast<u8>(gSoundCpu.AF >> 8));
    gSoundCpu.AF = savedAf;
}

// Only the two RAM ranges of the image are cleared, so the loaded file survives a reset. The
// mailbox and the ready byte are set after the clearing, and soundProgramInit runs last, on
// prepared memory and registers.
void soundCpuReset() {
    gSoundCpu = {};
    std::memset(gSoundProgramMemory.bytes + kWorkRamStart, 0, kWorkRamEnd - kWorkRamStart);
    std::memset(gSoundProgramMemory.bytes + kSharedRamStart, 0, kSharedRamEnd - kSharedRamStart);
    gBank = 0;
    gSoundTickIndex = 0;
    mapSoundProgramMemory(gSoundProgramMemory.bytes, kWorkRamEnd);
    // All ones lies outside the image, so neither pointer can pass for a record at offset 0.
    gSoundCpu.IX = 0xFFFFFFFF;
    gSoundCpu.IY = 0xFFFFFFFF;
    gSoundCpu.memoryBase = 0;
    gSoundCpu.ramBase = kSharedRamStart;
    gSoundCpu.bankBase = kBankFileOffset;
    gSoundCpu.workBase = kWorkRamStart;
    std::memset(gSoundProgramMemory.bytes + kMailbox, 0xFF, kCommandBytes);
    gSoundCpu.SP = kStackTop;
    gSoundCpu.AF = static_cast<u32>(kReady) << 8;
    soundWrite8(kReadyByte, kReady);
    gSoundCpu.interruptEnable = 0;
    gSoundCpu.interruptMode = 1;
    soundProgramInit();
}

void soundCpuFrame() {
    const s8 ticks = kBoardSoundConfiguration.tickTable.ticks[gSoundTickIndex];
    gSoundTickIndex = (gSoundTickIndex + 1) % kSoundTickTableSize;
    // An entry of zero or less runs no tick in that frame, though the table position has already
    // moved on.
    for (s32 i = 0; i < ticks; ++i) {
        soundMainPass();
        if ((gSoundCpu.interruptEnable & 0xFF) != 0)
            soundInterrupt();
    }
}

void soundInterrupt() {
    swapRegisters();
    gSoundCpu.interruptEnable = 0;
    increment(kTickCounter);
    // Odd ticks ask for a command step, multiples of 4 for a track step, and the rest for a spare
    // step: ticks 1 to 4 give command, spare, command, track. The counter's wrap from 255 to 0
    // keeps the pattern, as 256 divides by 4.
    const u8 tick = soundRead8(kTickCounter);
    if (tick % 4 == 0)
        increment(kTrackStepsPending);
    else if (tick % 2 == 1)
        increment(kCommandStepsPending);
    else
        increment(kSpareStepsPending);
    if (soundRead8(kStartByte) == kRequestsOpen) {
        if (soundRead8(kMailboxFlag) != 0xFF) {
            const u8 index = soundRead8(kCommandWriteIndex);
            for (u32 i = 0; i < kCommandBytes; ++i)
                soundWrite8(static_cast<u16>(kCommandRing + index + i),
                            soundRead8(static_cast<u16>(kMailbox + i)));
            soundWrite8(kCommandWriteIndex, static_cast<u8>(index + kCommandBytes));
            // Frees the mailbox only once the command is copied; without this the next interrupt
            // would queue it again.
            soundWrite8(kMailboxFlag, 0xFF);
        }
        soundWrite8(kStereoFlag, soundRead8(kStereoByte));
    }
    swapRegisters();
    gSoundCpu.interruptEnable = 0x0101;
}

} // namespace board

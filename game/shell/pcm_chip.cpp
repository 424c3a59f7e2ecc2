/*
 * Turns register writes into voice state and mixes the playing voices into a left and a right
 * 16-bit stream. Device start comes first: it sets the pitch ratio and pan table that later writes
 * are scaled by as they arrive. Bytes gather in the latch, a strobe sends the word to a register,
 * and the next render reads the voice fields this changed. Writes and rendering share one chip
 * state without a lock.
 */
#include "game/shell/pcm_chip.h"

#include "game/program/base/sound_memory.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_mixer.h"

#include <cmath>
#include <cstring>

namespace board {
namespace {

// 1/166 as the chip's clock divider, a single-precision constant.
constexpr f32 kClockFactor = 0.0060240961611270905f;
constexpr u32 kPanSteps = 32;

PcmChipState gChip;
const u8* gSamples = nullptr;
u32 gSampleBytes = 0;

void keyOff(PcmVoice& voice) {
    voice.key = 0;
}

void writeVoiceRegister(PcmVoice* voices, u32 reg, s32 v) {
    const u32 index = reg >> 3;
    PcmVoice& voice = voices[index];
    switch (reg & 7) {
    case kPcmRegNextBank:
        // The bank goes to the following voice, and the last voice's write wraps round to voice 0.
        // Seven bits give 128 banks of 64 KB, the whole 8 MB of sample memory.
        voices[(index + 1) % kPcmVoiceCount].bank = (v & 0x7F) * static_cast<s32>(kPcmBankBytes);
        break;
    case kPcmRegAddress:
        voice.address = v;
        break;
    case kPcmRegPitch:
        // Scaled once here so that rendering only adds: with an output rate of clock / 166 the
        // ratio is about 16, and 0x1000 becomes about 0x10000, one sample per output sample.
        voice.pitch = static_cast<s32>(static_cast<f64>(v) * static_cast<f64>(gChip.pitchRatio));
        if (v == 0)
            keyOff(voice);
        break;
    case kPcmRegThree:
        voice.registerThree = v;
        break;
    case kPcmRegLoop:
        voice.loop = v;
        break;
    case kPcmRegEnd:
        voice.end = v;
        break;
    case kPcmRegVolume:
        if (v == 0) {
            voice.volume = 0;
            keyOff(voice);
            break;
        }
        // Only a stopped voice is keyed on; a new volume on a playing one leaves its position
        // alone. The address is not rewound, so a stopped voice goes on from where it ended unless
        // its address register is written again.
        if (voice.key == 0) {
            voice.key = 1;
            voice.phase = 0;
            voice.sample = 0;
        }
        voice.volume = v;
        break;
    default:
        break;
    }
}

s32 sampleAt(u32 offset) {
    return offset < gSampleBytes ? static_cast<s8>(gSamples[offset]) : 0;
}

// One voice into both outputs; the sums wrap at 16 bits, as the chip's outputs do.
void renderVoice(PcmVoice& voice, s16* left, s16* right, s32 samples) {
    // Volume 0x1000 at level 181 gives 2896; a sample of 64 then adds 64 * 2896 >> 6 = 2896 to the
    // output.
    const s32 leftVolume = (voice.volume * voice.leftLevel) >> 8;
    const s32 rightVolume = (voice.volume * voice.rightLevel) >> 8;
    const u32 base = static_cast<u32>(voice.bank);
    for (s32 i = 0; i < samples; ++i) {
        const s32 steps = static_cast<s16>(voice.phase >> 16);
        voice.phase &= 0xFFFF;
        if (steps != 0) {
            voice.address += steps;
            if (voice.address >= voice.end) {
                if (voice.loop == 0) {
                    keyOff(voice);
                    return;
                }
                // The overshoot is dropped: end 0x2000 and loop 0x100 resume at 0x1F00 however far
                // the step went past the end.
                voice.address = (voice.end - voice.loop) & 0xFFFF;
            }
            voice.sample = sampleAt(base + static_cast<u32>(voice.address & 0xFFFF));
        }
        left[i] = static_cast<s16>(static_cast<u16>(left[i] + ((voice.sample * leftVolume) >> 6)));
        right[i] = static_cast<s16>(static_cast<u16>(right[i] + ((voice.sample * rightVolume) >> 6)));
        voice.phase += static_cast<u32>(voice.pitch);
    }
}

} // namespace

const PcmChipState& pcmChipState() {
    return gChip;
}

void setPcmSampleMemory(const u8* data, u32 size) {
    gSamples = data;
    // Null forces size 0, which keeps sampleAt from reading through the pointer.
    gSampleBytes = data ? (size < kPcmSampleMemoryBytes ? size : kPcmSampleMemoryBytes) : 0;
}

PcmSampleMemory pcmSampleMemory() {
    return {gSamples, gSampleBytes};
}

void pcmLatchHigh(u8 value) {
    gChip.latch = static_cast<u16>((gChip.latch & 0x00FF) | value << 8);
}

void pcmLatchLow(u8 value) {
    gChip.latch = static_cast<u16>((gChip.latch & 0xFF00) | value);
}

void pcmRegisterStrobe(u8 registerNumber) {
    pcmWriteRegister(registerNumber, gChip.latch);
}

void pcmWriteRegister(u8 registerNumber, u16 value) {
    const u32 r = registerNumber;
    const s32 v = value;
    if (r < kPcmVoiceCount * kPcmRegistersPerVoice) {
        writeVoiceRegister(gChip.voices, r, v);
    } else if (r >= kPcmPanRegisterBase && r < kPcmPanRegisterBase + kPcmVoiceCount) {
        PcmVoice& voice = gChip.voices[r - kPcmPanRegisterBase];
        // Values 0x10 to 0x30 sweep from left to right; 0x20 gives p = 16 and level 181 on both
        // sides. Values below 0x10 wrap to 48 or more, which the clamp turns into full right.
        u32 p = static_cast<u32>(v - 0x10) & 0x3F;
        if (p > kPanSteps)
            p = kPanSteps;
        voice.leftLevel = gChip.panTable[kPanSteps - p];
        voice.rightLevel = gChip.panTable[p];
        voice.pan = v;
    } else if (r >= kPcmRegisterNineBase && r < kPcmRegisterNineBase + kPcmVoiceCount) {
        gChip.voices[r - kPcmRegisterNineBase].registerNine = v;
    }
}

void pcmWriteInitTable() {
    // The end register bounds the loop only when the ROM lists it; the list's own size always does.
    for (u32 i = 0; i < kPcmInitTableEntries; ++i) {
        const u8 reg = readSoundMemory(kPcmInitRegisterTable + i);
        pcmLatchLow(readSoundMemory(kPcmInitValueTable + 2 * i));
        pcmLatchHigh(readSoundMemory(kPcmInitValueTable + 2 * i + 1));
        pcmRegisterStrobe(reg);
        // Tested after the strobe, so the last register is written too.
        if (reg == kPcmInitLastRegister)
            break;
    }
}

s32 pcmChipStart(const SoundDeviceEntry& entry) {
    const u32 rate = soundOutputRate();
    if (rate == 0)
        return 0;
    const auto* chip = static_cast<const PcmChipInterface*>(entry.interface);
    if (!chip)
        chip = &kPcmChipInterface;
    // This zeroes both pan levels, so a voice is inaudible until its pan register is written.
    std::memset(gChip.voices, 0, sizeof gChip.voices);
    gChip.pitchRatio = (static_cast<f32>(chip->clock) * kClockFactor / static_cast<f32>(rate)) * 16.0f;
    const f32 panScale = 256.0f / std::sqrt(static_cast<f32>(kPanSteps));
    for (u32 i = 0; i < kPcmPanTableSize; ++i)
        gChip.panTable[i] = static_cast<u8>(std::sqrt(static_cast<f32>(i)) * panScale);
    const u32 levels[2] = {mixerLevelWord(chip->leftLevel, kMixLeftOnly),
                           mixerLevelWord(chip->rightLevel, kMixRightOnly)};
    gChip.firstChannel = createStream(2, nullptr, levels, static_cast<s32>(rate), 0, &pcmChipRender);
    return 0;
}

void pcmChipRender(s32, s16* const* outputs, s32 samples) {
    if (soundOutputRate() == 0 || samples <= 0)
        return;
    s16* left = outputs[0];
    s16* right = outputs[1];
    // Cleared first because each voice adds to what is there.
    std::memset(left, 0, static_cast<size_t>(samples) * sizeof(s16));
    std::memset(right, 0, static_cast<size_t>(samples) * sizeof(s16));
    for (PcmVoice& voice : gChip.voices)
        if (voice.key == 1)
            renderVoice(voice, left, right, samples);
}

} // namespace board

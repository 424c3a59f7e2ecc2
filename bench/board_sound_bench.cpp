// One board frame of sound: the PCM chip's 16 voices rendered, mixed and handed over, on the
// generated test tones.

#include "game/program/base/sound_memory.h"
#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_mixer.h"
#include "game/shell/sound_program.h"
#include "tools/smplgen/tone_image.h"
#include "tools/sprggen/sound_program_image.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

namespace {

void takeFrame(const s16* samples, u32 bytes) {
    benchmark::DoNotOptimize(samples);
    benchmark::DoNotOptimize(bytes);
}

// Every voice keyed on a looping tone at its own pitch, spread over the stereo field.
void startSixteenVoices() {
    using namespace board;
    gTaskHostCallbacks = {};
    gTaskHostCallbacks.submitAudioFrame = &takeFrame;
    soundBoardInit();
    soundBoardEnable();
    soundBoardStart();
    for (u32 v = 0; v < kPcmVoiceCount; ++v) {
        const smplgen::ToneLayout& tone = smplgen::kTones[v % 2 ? smplgen::kSquareTone : smplgen::kSineTone];
        pcmWriteRegister(pcmBankRegisterOf(v), static_cast<u16>(0x8000 | tone.bank));
        pcmWriteRegister(pcmVoiceRegister(v, kPcmRegAddress), tone.start);
        pcmWriteRegister(pcmVoiceRegister(v, kPcmRegEnd), tone.end);
        pcmWriteRegister(pcmVoiceRegister(v, kPcmRegLoop), static_cast<u16>(tone.end - tone.loopStart));
        pcmWriteRegister(pcmPanRegister(v), static_cast<u16>(kPcmPanLeft + 2 * v));
        pcmWriteRegister(pcmVoiceRegister(v, kPcmRegPitch), static_cast<u16>(0x0C00 + 0x180 * v));
        pcmWriteRegister(pcmVoiceRegister(v, kPcmRegVolume), 0x0800);
    }
}

void stopSound() {
    board::soundBoardStop();
    board::soundBoardDisable();
    board::setPcmSampleMemory(nullptr, 0);
}

void BoardSoundFrame(benchmark::State& state) {
    const std::vector<u8> image = smplgen::buildToneImage();
    board::setPcmSampleMemory(image.data(), static_cast<u32>(image.size()));
    startSixteenVoices();
    u64 samples = 0;
    for (auto _ : state) {
        samples += static_cast<u64>(board::currentFrameSampleCount());
        board::soundBoardFrame();
        board::soundBoardOutput();
    }
    state.SetItemsProcessed(static_cast<s64>(samples)); // stereo samples
    state.counters["frames"] = static_cast<f64>(state.iterations());
    stopSound();
}
BENCHMARK(BoardSoundFrame);

// The same frame with the sound program running first: the generated music on its tracks, an
// effect every half second, the other voices held on their tones.
void BoardSoundFrameWithProgram(benchmark::State& state) {
    const std::vector<u8> samples = smplgen::buildToneImage();
    const std::vector<u8> program = sprggen::buildSoundProgramImage();
    board::setPcmSampleMemory(samples.data(), static_cast<u32>(samples.size()));
    board::loadSoundProgramImage(program.data(), static_cast<u32>(program.size()));
    board::soundCpuReset(); // silences every voice: the tones start after it
    startSixteenVoices();
    board::writeSoundMemory(0xCFFD, 0x88);
    auto post = [](u16 sound) {
        const u8 command[16] = {static_cast<u8>(sound >> 8), static_cast<u8>(sound), 0, 0, 0, 0, 0, 16};
        for (u32 i = 0; i < 15; ++i)
            board::writeSoundMemory(0xC000 + i, command[i]);
        board::writeSoundMemory(0xC00F, 0);
    };
    post(sprggen::kMusicSound);
    u64 frames = 0;
    for (auto _ : state) {
        if (++frames % 30 == 0)
            post(sprggen::kEffectSounds[(frames / 30) % std::size(sprggen::kEffectSounds)]);
        board::soundCpuFrame();
        board::soundBoardFrame();
        board::soundBoardOutput();
    }
    state.counters["frames"] = static_cast<f64>(state.iterations());
    stopSound();
    board::loadSoundProgramImage(nullptr, 0);
}
BENCHMARK(BoardSoundFrameWithProgram);

// The chip alone: 16 voices into one frame's two outputs.
void PcmChipRender(benchmark::State& state) {
    const std::vector<u8> image = smplgen::buildToneImage();
    board::setPcmSampleMemory(image.data(), static_cast<u32>(image.size()));
    startSixteenVoices();
    std::vector<s16> left(801), right(801);
    s16* outputs[2] = {left.data(), right.data()};
    for (auto _ : state) {
        board::pcmChipRender(0, outputs, 801);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * 801);
    stopSound();
}
BENCHMARK(PcmChipRender);

} // namespace

BENCHMARK_MAIN();

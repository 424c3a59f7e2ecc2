// Feeds arbitrary board images to the board's hardware as the game maps them: the sound program
// ("vqx7\sprg.bin", run by the sound CPU with the generated samples), the samples ("vqx7\smpl.bin",
// played by the PCM chip under the generated sound program) and the four graphics banks
// ("vqx7\bank0.bin" .. "bank3.bin", files of the input's quarters, drawn by the video renderer over
// video memory the input's tail fills). The first byte picks the image. Each sound run posts the
// generated program's music and effects and runs the board's sound frames.
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/sound_memory.h"
#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/board_images.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/sound_program_layout.h"
#include "game/shell/video_renderer.h"
#include "port/sys/log.h"
#include "tools/smplgen/tone_image.h"
#include "tools/sprggen/sound_program_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string gFolder;
std::vector<u8> gProgram; // the generated sound program
std::vector<u8> gSamples; // the generated samples

void discardLog(port::LogLevel, const char*, const char*, void*) {}
void discardAudio(const s16*, u32) {}

void post(std::initializer_list<u32> bytes) {
    u32 i = 0;
    for (u32 b : bytes)
        board::writeSoundMemory(board::sound::kMailbox + i++, static_cast<u8>(b));
    for (; i < 15; ++i)
        board::writeSoundMemory(board::sound::kMailbox + i, 0);
    board::writeSoundMemory(board::sound::kMailboxFlag, 0);
}

void runSound(const std::vector<u8>& program, const u8* samples, u32 sampleBytes) {
    std::string fault;
    board::findSoundProgramFault(program.data(), static_cast<u32>(program.size()), fault);
    board::loadSoundProgramImage(program.data(), static_cast<u32>(program.size()));
    board::setPcmSampleMemory(samples, sampleBytes);
    board::gTaskHostCallbacks = {};
    board::gTaskHostCallbacks.submitAudioFrame = &discardAudio;
    board::soundBoardInit();
    board::soundBoardEnable();
    board::soundBoardStart();
    board::soundWrite8(board::sound::kStartByte, board::sound::kRequestsOpen);
    const u16 sounds[] = {sprggen::kMusicSound, sprggen::kEffectSounds[0], sprggen::kEffectSounds[2],
                          sprggen::kEffectSounds[4]};
    for (u32 frame = 0; frame < 48; ++frame) {
        if (frame % 12 == 0) {
            const u16 sound = sounds[(frame / 12) % 4];
            post({static_cast<u32>(sound >> 8), static_cast<u32>(sound & 0xFF)});
        }
        board::soundBoardFrame();
        board::soundBoardOutput();
    }
    board::soundBoardStop();
    board::soundBoardDisable();
    board::setPcmSampleMemory(nullptr, 0);
}

void exerciseSoundProgram(const u8* file, u32 size) {
    runSound(std::vector<u8>(file, file + size), gSamples.data(), static_cast<u32>(gSamples.size()));
}

void exerciseSamples(const u8* file, u32 size) {
    runSound(gProgram, file, size);
}

bool writeFile(const std::string& path, const u8* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void exerciseBanks(const u8* file, u32 size) {
    // Four banks of the input's first four fifths; the last fifth, repeated, is video memory.
    const u32 part = size / 5;
    for (u32 b = 0; b < 4; ++b) {
        const std::string path = gFolder + "/vqx7/bank" + std::to_string(b) + ".bin";
        if (!writeFile(path, file + b * part, part))
            return;
    }
    std::string error;
    if (!board::loadGraphicsBanks(gFolder, error))
        return;
    const u8* video = file + 4 * part;
    const u32 videoBytes = size - 4 * part;
    if (videoBytes > 0) {
        for (u32 at = board::kObjectListBank0Offset; at < board::kBoardMemorySize; ++at)
            board::gBoardMemory.bytes[at] = video[(at - board::kObjectListBank0Offset) % videoBytes];
    }
    board::latchObjectList();
    board::renderFrame();
    board::unmapGraphicsBanks();
    std::memset(board::gBoardMemory.bytes, 0, sizeof board::gBoardMemory.bytes);
}

constexpr fuzzing::Loader kLoaders[] = {&exerciseSoundProgram, &exerciseSamples, &exerciseBanks};
enum Selector { kSoundProgram, kSamples, kBanks };

void writeSeeds(fuzzing::SeedWriter& seeds) {
    // The generated images, cut to keep the seeds small: the program's fixed part, the first tones.
    seeds.write(
        "sprg_fixed.bin",
        std::vector<u8>(gProgram.begin(), gProgram.begin() + std::min<size_t>(gProgram.size(), 0x10000)),
        kSoundProgram);
    seeds.write(
        "smpl_first.bin",
        std::vector<u8>(gSamples.begin(), gSamples.begin() + std::min<size_t>(gSamples.size(), 0x4000)),
        kSamples);
    // Four small banks of a pattern and video memory of a few tile codes and object words.
    std::vector<u8> banks;
    for (u32 b = 0; b < 5; ++b) {
        for (u32 i = 0; i < 512; ++i)
            banks.push_back(static_cast<u8>(b == 4 ? (i % 7 == 0 ? 0x81 : i) : (i * (b + 3))));
    }
    seeds.write("small_banks", banks, kBanks);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/board-image-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    gFolder = folder;
    std::filesystem::create_directories(gFolder + "/vqx7");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    port::setLogSink(&discardLog, nullptr);
    gProgram = sprggen::buildSoundProgramImage();
    gSamples = smplgen::buildToneImage();
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}

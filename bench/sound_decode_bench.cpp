// Ogg Vorbis decodeBlock: one 128 KB block of a 48 kHz stereo stream, the load thread's unit of
// work for a stream voice. The stream is pink noise (dense spectra decode slowest) encoded by
// Debian's oggenc at its default quality, made once in a temporary folder.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/sound_classes.h"
#include "engine/sound/source/sound_source_ogg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr u32 kBlockBytes = 0x20000;

// The encoded file, or empty when sox or oggenc is missing.
std::vector<u8> encodedNoise() {
    char folder[] = "/tmp/sndbench-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string wav = std::string(folder) + "/n.wav", ogg = std::string(folder) + "/n.ogg";
    const std::string make = "sox -n -r 48000 -c 2 -b 16 '" + wav +
                             "' synth 8 pinknoise vol 0.4 >/dev/null 2>&1 && "
                             "oggenc -Q -c Ver=1 -o '" +
                             ogg + "' '" + wav + "' >/dev/null 2>&1";
    std::vector<u8> bytes;
    if (std::system(make.c_str()) == 0) {
        std::ifstream in(ogg, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return bytes;
}

void decodeOneBlock(benchmark::State& state) {
    static const std::vector<u8> file = encodedNoise();
    if (file.empty()) {
        state.SkipWithError("sox or oggenc is missing (Debian packages sox, vorbis-tools)");
        return;
    }
    DvMemoryStream stream(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                          DvMemoryStream::kModeReadable);
    rSoundSourceOggVorbis source;
    if (!source.load(&stream)) {
        state.SkipWithError("the encoded file does not load");
        return;
    }
    // Round the whole stream, as a looping stream voice does.
    source.mLoopStart = 0;
    source.mLoopEnd = static_cast<s32>(source.mSamples);
    OggDecoderState decoder;
    source.openDecoder(decoder);
    std::vector<u8> block(kBlockBytes);
    DecodeRequest request;
    request.mpBuffer = block.data();
    request.mBufferBytes = kBlockBytes;
    request.mpDecoder = &decoder;
    u64 frames = 0;
    for (auto _ : state) {
        source.lock();
        source.decodeBlock(&request);
        source.unlock();
        frames += request.mDecoded;
        benchmark::DoNotOptimize(block.data());
    }
    source.closeDecoder(decoder);
    // Seconds of sound decoded per second: the real-time factor.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
    state.counters["frames_per_block"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
}

BENCHMARK(decodeOneBlock)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

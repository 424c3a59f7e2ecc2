// The audio port's mixer: one 480-frame quantum of 64 source voices through the graph's stages,
// and the MS-ADPCM decoder that source voices run on submit.

#include "bench/audio_bench_sources.h"
#include "port/audio/audio_engine.h"
#include "port/audio/ms_adpcm.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace port::audio;

using audio_bench::adpcmBlocks;
using audio_bench::adpcmFormat;

// 64 voices, half MS-ADPCM, mono and stereo, at seeded ratios from 0.5 to 2, each sending dry to a
// six-channel category submix and wet to a mono reverb feed, all looping one second.
void MixQuantum(benchmark::State& state) {
    const u32 voices = static_cast<u32>(state.range(0));
    auto out = createManualAudioOutput();
    // The engine takes ownership of the output in the move below, so this raw pointer is kept
    // first. It is valid only while the engine keeps the output alive.
    out->open(kOutputFormat);
    ManualAudioOutput* output = out.get();
    auto engine = createEngine(std::move(out));
    Voice* master = engine->createMasteringVoice(6);
    // The second argument rises along each route, feed 1, reverb 2, master EQ 3, so each submix
    // here sends only to a later stage than its own.
    Voice* masterEq = engine->createSubmixVoice(6, 3);
    Voice* category = engine->createSubmixVoice(6, 2);
    Voice* reverb = engine->createSubmixVoice(1, 2);
    Voice* feed = engine->createSubmixVoice(1, 1);
    Voice* toFinal[] = {master};
    Voice* toMasterEq[] = {masterEq};
    Voice* toReverb[] = {reverb};
    masterEq->setOutputVoices(toFinal);
    category->setOutputVoices(toMasterEq);
    reverb->setOutputVoices(toMasterEq);
    feed->setOutputVoices(toReverb);

    std::mt19937 random(1234);
    std::uniform_real_distribution<f32> ratio(0.5f, 2.0f);
    // Growing the outer vector moves the inner ones without moving their bytes, so pointers
    // already handed to earlier voices stay valid.
    std::vector<std::vector<u8>> data;
    for (u32 v = 0; v < voices; ++v) {
        // The two tests together cycle through four kinds: voice 0 is mono ADPCM, 1 mono PCM, 2
        // stereo ADPCM, 3 stereo PCM. With 64 voices there are 16 of each.
        u16 channels = v % 4 < 2 ? 1 : 2;
        bool adpcm = v % 2 == 0;
        SourceFormat format = adpcm ? adpcmFormat(channels) : pcm16Format(channels);
        SourceVoice* source = engine->createSourceVoice(format);
        if (adpcm) {
            data.push_back(adpcmBlocks(format, kSampleRate / 128, v));
        } else {
            data.emplace_back(size_t{kSampleRate} * channels * 2);
            for (u8& b : data.back())
                b = static_cast<u8>(random());
        }
        Voice* sends[] = {category, feed};
        source->setOutputVoices(sends);
        // The ratios come from the same generator as the PCM bytes, so changing the order or size
        // of those draws changes the ratios of later voices.
        source->setFrequencyRatio(ratio(random));
        SourceBuffer buffer;
        buffer.data = data.back().data();
        buffer.bytes = static_cast<u32>(data.back().size());
        buffer.loopCount = kLoopInfinite;
        // Stopping here matters because the counter below assumes that all the voices play.
        if (source->submitBuffer(buffer) != Status::Ok) {
            state.SkipWithError("a buffer was refused");
            return;
        }
        source->start();
    }
    for (auto _ : state) {
        engine->renderQuanta(1);
        benchmark::DoNotOptimize(output->takeSamples());
    }
    // Voice-quanta per millisecond of CPU time.
    state.counters["voices_per_cpu_ms"] =
        benchmark::Counter(static_cast<double>(voices) * static_cast<double>(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(MixQuantum)->Arg(64);

void DecodeMsAdpcm(benchmark::State& state) {
    const u16 channels = static_cast<u16>(state.range(0));
    SourceFormat format = adpcmFormat(channels);
    const u32 blocks = kSampleRate / 128;
    std::vector<u8> data = adpcmBlocks(format, blocks, 99);
    // At 48 kHz this is 375 blocks of 128 frames, 48,000 samples for each channel.
    std::vector<s16> out(size_t{blocks} * 128 * channels);
    for (auto _ : state) {
        bool ok = decodeMsAdpcm(format, data.data(), data.size(), out.data());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are single samples, not frames, so a stereo frame counts as two.
    state.SetItemsProcessed(static_cast<s64>(state.iterations()) * static_cast<s64>(out.size()));
}
BENCHMARK(DecodeMsAdpcm)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();

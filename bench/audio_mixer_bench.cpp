// The sound system's mix: one 480-frame quantum of source voices through sSound's graph (voice
// filter, resampling, a dry send to a category submix and a wet send to a reverb feed, with all 21
// equalisers, the four reverbs and one pitch shifter on in the effects case), and a plain reference
// mixer that the graph is checked against on seeded input.

#include "bench/audio_bench_sources.h"
#include "engine/sound/effect/pitch_shifter.h"
#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "port/audio/audio_engine.h"
#include "port/sys/log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace port::audio;
using Native = sSound::NativeSystemXAudio2;

constexpr u32 kFixedShift = 32;

using audio_bench::adpcmBlocks;
using audio_bench::adpcmFormat;

std::vector<s16> pcmFrames(u32 frames, u16 channels, std::mt19937& random) {
    std::vector<s16> data(size_t{frames} * channels);
    for (s16& s : data)
        s = static_cast<s16>(static_cast<s32>(random() % 20000) - 10000);
    return data;
}

// A sound system on a manual output, made and destroyed with the fixture.
class MixerRig {
public:
    MixerRig() {
        port::setLogSink(&quiet, nullptr);
        Native::setEngineFactory([this] {
            auto output = createManualAudioOutput();
            mpOutput = output.get();
            return createEngine(std::move(output));
        });
        mpSound = std::make_unique<sSound>(0, 0);
    }
    ~MixerRig() {
        for (auto& filter : mFilters)
            filter->detachFilter();
        mpSound.reset();
        Native::setEngineFactory(nullptr);
        port::setLogSink(nullptr, nullptr);
    }
    bool ready() const { return mpSound->getNative() && mpSound->getNative()->isEngineReady(); }
    Native& native() { return *mpSound->getNative(); }
    Engine& engine() { return *native().getEngine(); }
    std::vector<s16> render(u32 quanta) {
        engine().renderQuanta(quanta);
        return mpOutput->takeSamples();
    }

    // All 21 equalisers with their four bands: the category ones, the master one and every
    // reverb's four feeds (reverbs 1 to 3 made by their first settings).
    void enableEqualisers() {
        for (u32 r = 1; r < Native::kReverbs; ++r) {
            NativeEffectSettings reverb;
            reverb.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindReverb);
            reverb.setWord(NativeEffectSettings::kNumber, r);
            reverb.setReal(NativeEffectSettings::kReverbOutputLevel, 1.0f);
            native().setEffectSettings(&reverb);
        }
        for (u32 number = 0; number <= Native::kMasterEqNumber; ++number) {
            NativeEffectSettings eq;
            eq.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindEqualiser);
            eq.setWord(NativeEffectSettings::kNumber, number);
            eq.setWord(NativeEffectSettings::kEqMask, 0xF);
            const f32 frequencies[4] = {120.0f, 500.0f, 2000.0f, 8000.0f};
            for (u32 b = 0; b < 4; ++b) {
                eq.setReal(NativeEffectSettings::bandFrequency(b), frequencies[b]);
                eq.setReal(NativeEffectSettings::bandGain(b), b % 2 ? -3.0f : 2.0f);
                eq.setReal(NativeEffectSettings::bandQ(b), 0.9f);
            }
            native().setEffectSettings(&eq);
        }
    }

    // A looping source voice into category submix `category`, wet into that category's feed of
    // reverb `reverb` when `wet`, with a voice filter when `filtered`.
    SourceVoice* addVoice(const SourceFormat& format, const void* data, u32 bytes, f32 ratio, u32 category,
                          u32 reverb, bool wet, bool filtered) {
        SourceVoice* source = engine().createSourceVoice(format);
        if (!source)
            return nullptr;
        Voice* dry = native().getCategorySubmix(category);
        Voice* feed = native().getReverbFeedSubmix(reverb, category);
        Voice* sends[2] = {dry, feed};
        source->setOutputVoices(std::span<Voice* const>(sends, wet ? 2 : 1));
        source->setFrequencyRatio(ratio);
        if (filtered) {
            auto filter = std::make_unique<nSoundEffects::VoiceFilter>();
            filter->attachFilter(source, format.channels);
            filter->applyFilter({true, nSoundEffects::VoiceFilterType::Peaking, 1500.0f, 4.0f, 1.2f});
            mFilters.push_back(std::move(filter));
        }
        SourceBuffer buffer;
        buffer.data = data;
        buffer.bytes = bytes;
        buffer.loopCount = kLoopInfinite;
        if (source->submitBuffer(buffer) != Status::Ok)
            return nullptr;
        source->start();
        return source;
    }

private:
    static void quiet(port::LogLevel, const char*, const char*, void*) {}

    ManualAudioOutput* mpOutput = nullptr;
    std::unique_ptr<sSound> mpSound;
    std::vector<std::unique_ptr<nSoundEffects::VoiceFilter>> mFilters;
};

// 64 voices, half MS-ADPCM, mono and stereo, at seeded ratios from 0.5 to 2, each filtered, dry to
// one of the four category submixes and wet to a reverb feed, all looping one second.
void MixThroughSoundGraph(benchmark::State& state) {
    const u32 voices = static_cast<u32>(state.range(0));
    const bool effects = state.range(1) != 0;
    MixerRig rig;
    if (!rig.ready()) {
        state.SkipWithError("no engine");
        return;
    }
    if (effects)
        rig.enableEqualisers();
    std::mt19937 random(1234);
    std::uniform_real_distribution<f32> ratio(0.5f, 2.0f);
    std::vector<std::vector<u8>> adpcm;
    std::vector<std::vector<s16>> pcm;
    SourceVoice* first = nullptr;
    for (u32 v = 0; v < voices; ++v) {
        const u16 channels = v % 4 < 2 ? 1 : 2;
        SourceVoice* source;
        if (v % 2 == 0) {
            const SourceFormat format = adpcmFormat(channels);
            adpcm.push_back(adpcmBlocks(format, kSampleRate / 128, v));
            source = rig.addVoice(format, adpcm.back().data(), static_cast<u32>(adpcm.back().size()),
                                  ratio(random), v % 4, v / 4 % 4, true, effects);
        } else {
            pcm.push_back(pcmFrames(kSampleRate, channels, random));
            source = rig.addVoice(pcm16Format(channels), pcm.back().data(),
                                  static_cast<u32>(pcm.back().size() * sizeof(s16)), ratio(random), v % 4,
                                  v / 4 % 4, true, effects);
        }
        if (!source) {
            state.SkipWithError("a voice was refused");
            return;
        }
        if (v == 0)
            first = source;
    }
    // With effects, one pitch shifter runs too: the first (mono) voice also feeds shifter 0.
    static const Native::PitchShifter::PeriodEntry kPeriods[] = {{0, 300}, {1 << 30, 300}};
    if (effects) {
        rig.native().createPitchShifters(true);
        Native::PitchShifterUnit* unit = rig.native().getPitchShifterUnit(0);
        Voice* shifter = rig.native().getPitchShifterSubmix(0);
        if (!unit || !shifter) {
            state.SkipWithError("no pitch shifter");
            return;
        }
        unit->setPeriodTable(2, kPeriods);
        unit->setPitch(700);
        unit->restart();
        Voice* sends[3] = {rig.native().getCategorySubmix(0), rig.native().getReverbFeedSubmix(0, 0),
                           shifter};
        first->setOutputVoices(std::span<Voice* const>(sends, 3));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.render(1));
    // Voice-quanta per millisecond of CPU time; a quantum is 10 ms of sound.
    state.counters["voices_per_cpu_ms"] =
        benchmark::Counter(static_cast<double>(voices) * static_cast<double>(state.iterations()) / 1000.0,
                           benchmark::Counter::kIsRate);
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// With the filters and the 21 equalisers, and without them.
BENCHMARK(MixThroughSoundGraph)->Args({64, 1})->Args({64, 0});

// The plain reference: PCM16 voices at their ratios with linear interpolation, through a 6 x n
// matrix into one six-channel sum, folded to stereo with the down-mix gains and saturated.
struct ReferenceVoice {
    std::vector<s16> frames;
    u16 channels;
    u64 position = 0;
    f32 ratio;
    u64 step;       // the ratio in 32.32 fixed point, as the engine steps
    f32 matrix[12]; // [speaker x channels + channel], six speakers
};

void referenceQuantum(std::vector<ReferenceVoice>& voices, f32 downMixGain, std::vector<s16>& out) {
    std::vector<f32> sum(size_t{kQuantumFrames} * 6, 0.0f);
    for (ReferenceVoice& v : voices) {
        const u32 total = static_cast<u32>(v.frames.size() / v.channels);
        for (u32 f = 0; f < kQuantumFrames; ++f) {
            const u32 i = static_cast<u32>(v.position >> kFixedShift) % total;
            const u32 j = (i + 1) % total;
            const f32 frac = static_cast<f32>(v.position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            for (u32 c = 0; c < v.channels; ++c) {
                const f32 a = v.frames[size_t{i} * v.channels + c] / 32768.0f;
                const f32 z = v.frames[size_t{j} * v.channels + c] / 32768.0f;
                const f32 x = a + (z - a) * frac;
                for (u32 s = 0; s < 6; ++s)
                    sum[size_t{f} * 6 + s] += v.matrix[s * v.channels + c] * x;
            }
            v.position += v.step;
        }
    }
    out.resize(size_t{kQuantumFrames} * 2);
    for (u32 f = 0; f < kQuantumFrames; ++f) {
        const f32* s = &sum[size_t{f} * 6];
        const f32 common = (s[2] + s[3]) * downMixGain;
        const f32 side[2] = {s[0] + common + s[4] * downMixGain, s[1] + common + s[5] * downMixGain};
        for (u32 k = 0; k < 2; ++k)
            out[size_t{f} * 2 + k] =
                static_cast<s16>(std::lrintf(std::clamp(side[k] * 32768.0f, -32768.0f, 32767.0f)));
    }
}

std::vector<ReferenceVoice> seededReferenceVoices(u32 count, std::mt19937& random) {
    std::uniform_real_distribution<f32> ratio(0.5f, 2.0f), gain(0.0f, 0.2f);
    std::vector<ReferenceVoice> voices(count);
    for (u32 v = 0; v < count; ++v) {
        ReferenceVoice& voice = voices[v];
        voice.channels = v % 2 ? 2 : 1;
        voice.frames = pcmFrames(kSampleRate, voice.channels, random);
        voice.ratio = ratio(random);
        voice.step = static_cast<u64>(std::llround(static_cast<f64>(voice.ratio) * 4294967296.0));
        for (f32& m : voice.matrix)
            m = gain(random);
    }
    return voices;
}

void ReferenceMixer(benchmark::State& state) {
    std::mt19937 random(99);
    std::vector<ReferenceVoice> voices = seededReferenceVoices(static_cast<u32>(state.range(0)), random);
    std::vector<s16> out;
    for (auto _ : state) {
        referenceQuantum(voices, sSound::kDefaultDownMixGain, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices_per_cpu_ms"] = benchmark::Counter(
        static_cast<double>(voices.size()) * static_cast<double>(state.iterations()) / 1000.0,
        benchmark::Counter::kIsRate);
}
BENCHMARK(ReferenceMixer)->Arg(64);

// The graph against the reference on the same seeded PCM voices, equalisers and filters off: the
// largest difference of a sample over four quanta, in LSB. Skips with an error above 1.
void GraphMatchesReference(benchmark::State& state) {
    std::mt19937 random(99);
    std::vector<ReferenceVoice> voices = seededReferenceVoices(64, random);
    std::vector<ReferenceVoice> reference = voices;
    s32 worst = 0;
    for (auto _ : state) {
        MixerRig rig;
        if (!rig.ready()) {
            state.SkipWithError("no engine");
            return;
        }
        for (ReferenceVoice& v : voices) {
            SourceVoice* source =
                rig.addVoice(pcm16Format(v.channels), v.frames.data(),
                             static_cast<u32>(v.frames.size() * sizeof(s16)), v.ratio, 0, 0, false, false);
            if (!source || source->setOutputMatrix(rig.native().getCategorySubmix(0), v.channels, 6,
                                                   v.matrix) != Status::Ok) {
                state.SkipWithError("a voice was refused");
                return;
            }
        }
        const std::vector<s16> graph = rig.render(4);
        std::vector<s16> expected;
        for (u32 q = 0; q < 4; ++q) {
            std::vector<s16> one;
            referenceQuantum(reference, sSound::kDefaultDownMixGain, one);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        reference = voices;
        for (size_t i = 0; i < graph.size() && i < expected.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<s32>(graph[i]) - expected[i]));
        if (graph.size() != expected.size())
            worst = 1 << 16;
    }
    state.counters["max_diff_lsb"] = worst;
    if (worst > 1)
        state.SkipWithError("the graph and the reference mixer differ by more than 1 LSB");
}
BENCHMARK(GraphMatchesReference)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

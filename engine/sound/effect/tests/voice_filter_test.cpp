/*
 * Measures the voice filter's gain on tones, first on a filter fed directly and then on a source
 * voice inside a manually stepped engine. Settings travel two ways: applyFilter states the request
 * and, when a voice is attached, sends it as a parameter block, while setParameters delivers a
 * block straight to the filter. Filtering needs both to be on and the buffer's channel count to
 * match the attached one. The direct tests therefore go through one helper that does the
 * attaching, locking, block and request in that order.
 */
#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/tests/tone_measure.h"
#include "port/audio/audio_engine.h"

#include <gtest/gtest.h>

namespace {

using nSoundEffects::VoiceFilter;
using nSoundEffects::VoiceFilterParams;
using nSoundEffects::VoiceFilterRequest;
using port::audio::BufferFlags;
using namespace sound_test;
namespace VoiceType = nSoundEffects::VoiceFilterType;

// A filter placed as the mixer places it (one channel at 48000 Hz), enabled with `params` the way
// the platform hands a block over.
void placeFilter(VoiceFilter& filter, VoiceFilterParams params, u32 channels = 1) {
    // Attaching comes first because it resets the request to off, which would undo an earlier
    // applyFilter. With a null voice nothing can be sent, so the block is handed over by
    // setParameters and the request is stated separately below.
    filter.attachFilter(nullptr, channels);
    filter.lockForProcess(channels, kRate);
    params.enable = 1;
    // A failure here leaves only this helper, not the calling test, which goes on with a filter
    // that has no request.
    ASSERT_TRUE(filter.setParameters(&params, sizeof params));
    filter.applyFilter({true, params.type, static_cast<f32>(params.frequency), params.gain, params.q});
}

struct FilterToneCase {
    const char* what;
    VoiceFilterParams params;
    f64 measureHz;
    f64 expectedDb;
    f64 toleranceDb;
};

TEST(VoiceFilter, FiltersOnTonesGiveTheirGainAtTheirFrequency) {
    // Peaking filters give their full gain at their frequency and shelves give half of it in
    // decibels, so -8 is measured as -4. The pass types ignore gain and Q: the high-pass row asks
    // for a Q of 9, which would lift its corner by about 19 dB if it were used, yet half power is
    // expected.
    const FilterToneCase cases[] = {
        {"one-pole low-pass", {1, VoiceType::OnePoleLowPass, 1000, 0, 0}, 1000, kHalfPowerDb, 0.05},
        {"peaking +6", {1, VoiceType::Peaking, 800, 6, 2}, 800, 6.0, 0.05},
        {"low shelf -8", {1, VoiceType::LowShelf, 300, -8, 1}, 300, -4.0, 0.05},
        {"high-pass", {1, VoiceType::HighPass, 2000, 5, 9}, 2000, kHalfPowerDb, 0.05},
        {"high shelf +10", {1, VoiceType::HighShelf, 6000, 10, 1}, 6000, 5.0, 0.05},
        {"low-pass", {1, VoiceType::LowPass, 4000, 0, 0}, 4000, kHalfPowerDb, 0.05},
        // At 48000 Hz the frequency is held at 23900 Hz.
        {"high-pass at 30000", {1, VoiceType::HighPass, 30000, 0, 0}, 23900, kHalfPowerDb, 0.1},
        {"peaking Q 0", {1, VoiceType::Peaking, 1000, 6, 0}, 1000, 6.0, 0.05},
    };
    for (const FilterToneCase& c : cases) {
        VoiceFilter filter;
        placeFilter(filter, c.params);
        EXPECT_NEAR(toneGainDb(filter, c.measureHz), c.expectedDb, c.toleranceDb) << c.what;
    }
}

TEST(VoiceFilter, PassesUnchangedWhenOffOrOnAnotherChannelCount) {
    const std::vector<f32> tone = sineTone(3000, 2400, 2);
    {
        // Turning the request off passes buffers at once, before any block reaches the mixer.
        VoiceFilter filter;
        placeFilter(filter, {1, VoiceType::LowPass, 500, 0, 0}, 2);
        filter.applyFilter({});
        std::vector<f32> out = tone;
        // The samples are interleaved in pairs, so the offset is twice the frame number. The loop
        // calls process alone, without a beforeProcess ahead of it.
        for (u32 at = 0; at < 2400; at += kQuantum) {
            BufferFlags flags = BufferFlags::Valid;
            filter.process(out.data() + at * 2, BufferFlags::Valid, kQuantum, 2, flags);
        }
        EXPECT_EQ(out, tone);
    }
    {
        // The filter is attached for one channel but receives two, and must leave such a buffer
        // untouched rather than filter it with the wrong stride.
        VoiceFilter filter;
        placeFilter(filter, {1, VoiceType::LowPass, 500, 0, 0}, 1);
        std::vector<f32> out = tone;
        runQuanta(filter, out, 2);
        EXPECT_EQ(out, tone);
    }
}

TEST(VoiceFilter, TypeChangeClearsTheHistoryAndFrequencyChangeKeepsIt) {
    const std::vector<f32> tone = sineTone(900, 960);
    struct Case {
        const char* what;
        VoiceFilterParams second;
        bool cleared;
    } cases[] = {
        {"type 1 to 3", {1, VoiceType::HighPass, 900, 6, 1}, true},
        {"frequency only", {1, VoiceType::Peaking, 1200, 6, 1}, false},
    };
    // The fresh filter has the second settings from the start and no history. Equal outputs
    // therefore mean the history was cleared, and different ones mean that samples of the first
    // buffer still ring on.
    for (const Case& c : cases) {
        VoiceFilter filter, fresh;
        placeFilter(filter, {1, VoiceType::Peaking, 900, 6, 1});
        placeFilter(fresh, c.second);
        std::vector<f32> first = tone;
        runQuanta(filter, first, 1);
        // Only the block changes; the request still says Peaking at 900 Hz. The high-pass case can
        // match the fresh filter only if the type is taken from the block.
        ASSERT_TRUE(filter.setParameters(&c.second, sizeof c.second));
        std::vector<f32> a = tone, b = tone;
        runQuanta(filter, a, 1);
        runQuanta(fresh, b, 1);
        EXPECT_EQ(a == b, c.cleared) << c.what;
    }
}

// The filter on a real source voice of an engine the test steps itself.
struct ManualEngine {
    std::unique_ptr<port::audio::Engine> engine;
    port::audio::SourceVoice* voice = nullptr;
    port::audio::ManualAudioOutput* output = nullptr; // owned by the engine

    ManualEngine() {
        auto made = port::audio::createManualAudioOutput();
        made->open(port::audio::kOutputFormat);
        // The raw pointer is taken before the move empties the unique_ptr, and it is valid only as
        // long as the engine lives.
        output = made.get();
        engine = port::audio::createEngine(std::move(made));
        engine->createMasteringVoice(2);
        voice = engine->createSourceVoice(port::audio::pcm16Format(1));
    }
};

TEST(VoiceFilter, RequestsAreSentWhenTheyChangeAndOnlyWithAVoice) {
    ManualEngine m;
    ASSERT_NE(m.voice, nullptr);
    // Declared after the engine, so it is destroyed before the voice it was attached to.
    VoiceFilter filter;
    // Without a voice nothing is sent; the request waits for the next call.
    filter.applyFilter({true, VoiceType::LowPass, 1234.9f, 0, 0.7f});
    EXPECT_TRUE(filter.isDirty());
    filter.attachFilter(m.voice, 1);
    // Attaching has dropped the earlier request, so repeating the same values below counts as a
    // change and is sent.
    EXPECT_EQ(filter.requested().enable, 0u);
    filter.applyFilter({true, VoiceType::LowPass, 1234.9f, 0, 0.7f});
    EXPECT_FALSE(filter.isDirty());
    VoiceFilterParams sent;
    ASSERT_TRUE(filter.getParameters(&sent, sizeof sent));
    EXPECT_EQ(sent.enable, 1u);
    EXPECT_EQ(sent.type, VoiceType::LowPass);
    // The fraction is cut off, not rounded: 1234.9 becomes 1234.
    EXPECT_EQ(sent.frequency, 1234u);
    EXPECT_EQ(sent.q, 0.7f);
    EXPECT_EQ(filter.format().channels, 1u);
    EXPECT_EQ(filter.format().sampleRate, kRate);

    // Off is sent once.
    filter.applyFilter({});
    ASSERT_TRUE(filter.getParameters(&sent, sizeof sent));
    EXPECT_EQ(sent.enable, 0u);
    filter.detachFilter();
    EXPECT_EQ(filter.voice(), nullptr);
}

TEST(VoiceFilter, FiltersTheVoiceInTheMix) {
    ManualEngine m;
    ASSERT_NE(m.voice, nullptr);
    VoiceFilter filter;
    filter.attachFilter(m.voice, 1);
    // The cutoff equals the tone's frequency, so the mix should come out at half power, about 3.01
    // dB down.
    filter.applyFilter({true, VoiceType::LowPass, 2000.0f, 0, 0});
    // 1.2 s of a 2000 Hz tone as 16-bit samples.
    const std::vector<f32> tone = sineTone(2000, kRate + kRate / 5);
    std::vector<s16> pcm(tone.size());
    // Scaling by 32767 keeps a full-scale sample of either sign within 16 bits.
    for (size_t i = 0; i < tone.size(); ++i)
        pcm[i] = static_cast<s16>(std::lround(tone[i] * 32767.0f));
    port::audio::SourceBuffer buffer;
    // The buffer holds a plain pointer, so pcm has to stay alive and unchanged until rendering is
    // done.
    buffer.data = pcm.data();
    buffer.bytes = static_cast<u32>(pcm.size() * 2);
    ASSERT_EQ(m.voice->submitBuffer(buffer), port::audio::Status::Ok);
    m.voice->start();
    ASSERT_EQ(m.engine->renderQuanta((kRate + kRate / 5) / kQuantum), port::audio::Status::Ok);
    const std::vector<s16> mixed = m.output->takeSamples();
    // The one-channel voice comes out in two channels, hence twice the samples. The count is exact
    // only because the tone's length is a whole number of quanta.
    ASSERT_EQ(mixed.size(), pcm.size() * 2);
    // The left channel of the stereo mix against the tone as submitted.
    std::vector<f32> in(pcm.size()), out(pcm.size());
    // Both signals stay on the 16-bit scale, which cancels out when their levels are compared.
    for (size_t i = 0; i < pcm.size(); ++i) {
        in[i] = pcm[i];
        out[i] = mixed[i * 2];
    }
    EXPECT_NEAR(levelDb(in, out, kRate / 5), kHalfPowerDb, 0.05);
    filter.detachFilter();
}

} // namespace

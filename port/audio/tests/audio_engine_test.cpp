/*
 * Checks the voice graph, mixing, queued playback and effects by rendering quanta by hand and
 * comparing the 16-bit output with values worked out in the test. A typical test builds a
 * ManualGraph, submits seeded samples to a source voice, starts it and calls render, so the test
 * decides when time passes. The rendered output is interleaved stereo, even from a six-channel
 * mastering voice. Much of the arithmetic rests on a quantum of 480 frames. The conversion and
 * impulse tests leave the graph out and call the reverb code directly.
 */
#include "port/audio/audio_engine.h"
#include "port/audio/reverb.h"

#include "port/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace port::audio;

TEST(AudioGraph, CreationRefusesFormatsStagesAndSecondMastering) {
    ManualGraph g;
    Status status = Status::Ok;
    // The refused mono mastering voice must not take up the engine's one mastering slot, or the
    // six-channel request after it would fail.
    EXPECT_EQ(g.engine->createMasteringVoice(1, &status), nullptr);
    EXPECT_EQ(status, Status::BadFormat);
    ASSERT_NE(g.engine->createMasteringVoice(6, &status), nullptr);
    // Two channels are fine for a mastering voice in other tests, so BadVoice here comes from one
    // existing already.
    EXPECT_EQ(g.engine->createMasteringVoice(2, &status), nullptr);
    EXPECT_EQ(status, Status::BadVoice);
    EXPECT_EQ(g.engine->createSubmixVoice(0, 1, &status), nullptr);
    EXPECT_EQ(status, Status::BadFormat);

    SourceFormat adpcmSix;
    adpcmSix.formatTag = kFormatMsAdpcm;
    adpcmSix.channels = 6;
    adpcmSix.bitsPerSample = 4;
    // The block agrees with itself, which leaves the channel count as the reason for refusal: the
    // headers take 42 bytes, and the other 6 hold 12 nibbles, two per channel, which with the two
    // samples in each header make 4.
    adpcmSix.blockAlign = 6 * 7 + 6;
    adpcmSix.samplesPerBlock = 4;
    adpcmSix.coefficients = {{256, 0}};
    struct Case {
        SourceFormat format;
        f32 maxRatio;
        Status expected;
    };
    // The six-channel rows differ in their ratio alone and bracket the limit: 2.0 is accepted, 2.5
    // is above it, and 0 is no ratio at all. The stereo row fails on its sample rate of 0.
    const Case cases[] = {
        {pcm16Format(3), 2.0f, Status::BadFormat}, {pcm16Format(2, 0), 2.0f, Status::BadFormat},
        {adpcmSix, 2.0f, Status::BadFormat},       {pcm16Format(6), 2.5f, Status::BadRatio},
        {pcm16Format(6), 0.0f, Status::BadRatio},  {pcm16Format(6), 2.0f, Status::Ok},
    };
    for (const Case& c : cases) {
        SourceVoice* voice = g.engine->createSourceVoice(c.format, c.maxRatio, &status);
        EXPECT_EQ(status, c.expected) << c.format.channels << " channels, ratio " << c.maxRatio;
        EXPECT_EQ(voice != nullptr, c.expected == Status::Ok);
    }
}

TEST(AudioGraph, SendsGoOnlyToHigherStagesOfTheSameEngine) {
    ManualGraph g, other;
    Voice* master = g.engine->createMasteringVoice(2);
    Voice* low = g.engine->createSubmixVoice(2, 1);
    Voice* same = g.engine->createSubmixVoice(2, 1);
    Voice* high = g.engine->createSubmixVoice(2, 2);
    SourceVoice* source = g.engine->createSourceVoice(pcm16Format(2));
    // Stage 5 is above the stage 1 of `low`, so the stage rule would allow this send and the
    // refusal can come from the foreign engine alone.
    Voice* foreign = other.engine->createSubmixVoice(2, 5);
    ASSERT_TRUE(master && low && same && high && source && foreign);

    struct Case {
        const char* what;
        Voice* from;
        Voice* to;
        Status expected;
    };
    const Case cases[] = {
        {"equal stage", low, same, Status::BadStage},
        {"lower stage", high, low, Status::BadStage},
        {"itself", low, low, Status::BadStage},
        {"into a source voice", low, source, Status::BadSend},
        {"out of the mastering voice", master, high, Status::BadSend},
        {"another engine's voice", low, foreign, Status::BadVoice},
        {"null", low, nullptr, Status::BadVoice},
        {"higher stage", low, high, Status::Ok},
        {"source to the lowest stage", source, low, Status::Ok},
    };
    f32 matrix[4];
    for (const Case& c : cases) {
        // Each voice starts out sending to the mastering voice; a refusal must keep that send.
        ASSERT_EQ(c.from == master ? Status::Ok
                                   : c.from->setOutputVoices(std::span<Voice* const>(&master, 1)),
                  Status::Ok);
        Voice* targets[] = {c.to};
        EXPECT_EQ(c.from->setOutputVoices(targets), c.expected) << c.what;
        if (c.from != master) {
            // Reading a matrix back serves as a probe for the send, since a voice answers
            // BadMatrix for a destination it does not send to. After an accepted change the new
            // target must answer; after a refusal the mastering voice still must. The mastering
            // voice itself has no sends to probe.
            Status kept = c.from->getOutputMatrix(c.expected == Status::Ok ? c.to : master, 2, 2, matrix);
            EXPECT_EQ(kept, Status::Ok) << c.what;
        }
    }
    // `high` was accepted as a single target above, so it is the repetition that is refused.
    Voice* twice[] = {high, high};
    EXPECT_EQ(low->setOutputVoices(twice), Status::BadVoice);
}

TEST(AudioGraph, MatrixMustFitTheSend) {
    ManualGraph g;
    // The source has one channel and the submix six, so the one matrix shape that fits this send
    // is 1 by 6.
    auto [master, six, mono] = g.sourceThroughSubmix(1, 6);

    f32 levels[6] = {1, 0.5f, 0.25f, 0, 2, 3};
    // One NaN among good levels is enough to refuse the whole matrix.
    f32 notFinite[6] = {1, 1, NAN, 1, 1, 1};
    EXPECT_EQ(mono->setOutputMatrix(six, 2, 6, levels), Status::BadMatrix);    // source channels
    EXPECT_EQ(mono->setOutputMatrix(six, 1, 2, levels), Status::BadMatrix);    // destination channels
    EXPECT_EQ(mono->setOutputMatrix(master, 1, 2, levels), Status::BadMatrix); // not a send any more
    EXPECT_EQ(mono->setOutputMatrix(six, 1, 6, nullptr), Status::BadMatrix);
    EXPECT_EQ(mono->setOutputMatrix(six, 1, 6, notFinite), Status::BadMatrix);

    // Reading the defaults here also shows that the five refused calls above left the matrix
    // alone: had one stored its levels, the second entry would be 0.5 instead of 1.
    f32 read[6];
    ASSERT_EQ(mono->getOutputMatrix(six, 1, 6, read), Status::Ok);
    for (f32 x : read)
        EXPECT_EQ(x, 1.0f) << "a mono source goes to every channel by default";
    ASSERT_EQ(mono->setOutputMatrix(six, 1, 6, levels), Status::Ok);
    ASSERT_EQ(mono->getOutputMatrix(six, 1, 6, read), Status::Ok);
    EXPECT_EQ(std::memcmp(read, levels, sizeof read), 0);
}

// At unity gain and ratio 1, samples must survive the way from 16 bits through the mixer and back
// without changing by a single step.
TEST(AudioMix, PcmThroughSubmixIsBitExactAtUnity) {
    for (u16 channels : {1, 2}) {
        SCOPED_TRACE(channels);
        ManualGraph g;
        SourceVoice* source = g.sourceThroughSubmix(channels).source;
        // This is 943 frames, so the buffer ends 17 frames before the second quantum does and the
        // third has nothing to play. The output must turn to zero in the middle of a quantum, with
        // no stale samples after the end.
        const u32 frames = 2 * kQuantumFrames - 17;
        std::vector<s16> input = seededSamples(size_t{frames} * channels, 7);
        ASSERT_EQ(submitPcm(source, input), Status::Ok);
        source->start();
        std::vector<s16> out = g.render(3);
        ASSERT_EQ(out.size(), 3u * kQuantumFrames * 2);
        for (u32 f = 0; f < 3 * kQuantumFrames; ++f) {
            for (u32 c = 0; c < 2; ++c) {
                // A mono sample goes to both outputs, so its index ignores the output channel.
                s16 expected = f < frames ? input[size_t{f} * channels + (channels == 1 ? 0 : c)] : 0;
                ASSERT_EQ(out[2 * f + c], expected) << "frame " << f << " channel " << c;
            }
        }
    }
}

TEST(AudioMix, MatrixRoutesChannels) {
    ManualGraph g;
    Voice* master = g.engine->createMasteringVoice(2);
    SourceVoice* source = g.engine->createSourceVoice(pcm16Format(2));
    // Unity on the crossed pairs and 0 on the straight ones, so left and right change places with
    // no gain change and can be compared exactly.
    const f32 swap[4] = {0, 1, 1, 0};
    ASSERT_EQ(source->setOutputMatrix(master, 2, 2, swap), Status::Ok);
    std::vector<s16> input = seededSamples(2 * kQuantumFrames, 8);
    ASSERT_EQ(submitPcm(source, input), Status::Ok);
    source->start();
    std::vector<s16> out = g.render(1);
    for (u32 f = 0; f < kQuantumFrames; ++f) {
        ASSERT_EQ(out[2 * f], input[2 * f + 1]);
        ASSERT_EQ(out[2 * f + 1], input[2 * f]);
    }
}

// Linear interpolation at n x ratio, holding the last frame; silence past the end.
std::vector<double> interpolatedReference(const std::vector<s16>& in, double ratio, size_t outFrames) {
    std::vector<double> out(outFrames, 0.0);
    for (size_t n = 0; n < outFrames; ++n) {
        double position = static_cast<double>(n) * ratio;
        // The position is never negative, so the cast rounds down. At ratio 0.75, output 3 sits at
        // 2.25: a quarter of the way from input frame 2 to frame 3.
        size_t i = static_cast<size_t>(position);
        if (i >= in.size())
            break;
        double frac = position - static_cast<double>(i);
        double a = in[i], b = i + 1 < in.size() ? in[i + 1] : in[i];
        out[n] = a + (b - a) * frac;
    }
    return out;
}

TEST(AudioMix, ResamplingFollowsLinearInterpolation) {
    for (f32 ratio : {2.0f, 0.5f, 0.75f}) {
        SCOPED_TRACE(ratio);
        ManualGraph g;
        SourceVoice* source = g.sourceOnStereoMaster(1);
        ASSERT_EQ(source->setFrequencyRatio(ratio), Status::Ok);
        std::vector<s16> input = seededSamples(1000, 9);
        ASSERT_EQ(submitPcm(source, input), Status::Ok);
        source->start();
        // At ratio 0.5 the 1000 input frames last for 2000 output frames, so 2400 frames reach the
        // silence after the end at all three ratios.
        const u32 quanta = 5;
        std::vector<s16> out = g.render(quanta);
        std::vector<double> expected = interpolatedReference(input, ratio, quanta * kQuantumFrames);
        for (size_t n = 0; n < expected.size(); ++n)
            ASSERT_NEAR(out[2 * n], expected[n], 1.0) << "frame " << n;
    }
}

// Stereo at fractional ratios across a loop's seam and from one queued buffer into the next: each
// frame interpolates towards the frame that plays after it, and the last of the stream holds.
TEST(AudioMix, ResamplingCrossesLoopSeamsAndBuffers) {
    // The first loop ends with its buffer; the second stops at frame 13 of 40, so the frames
    // behind it must never be heard. The two-buffer streams last about 539 and 1050 output frames,
    // which leaves silence to check within the 1920 rendered.
    struct Case {
        const char* what;
        f32 ratio;
        u32 firstFrames, secondFrames; // no second buffer when 0
        u32 loopBegin, loopLength;     // of the first buffer, looping for ever when the length is not 0
    } cases[] = {
        {"loop seam", 0.75f, 200, 0, 50, 150},
        {"short loop", 1.7f, 40, 0, 10, 3},
        {"buffer to buffer", 1.3f, 300, 400, 0, 0},
        {"slow into the next buffer", 0.6f, 130, 500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualGraph g;
        SourceVoice* source = g.sourceOnStereoMaster(2);
        ASSERT_EQ(source->setFrequencyRatio(c.ratio), Status::Ok);
        const std::vector<s16> first = seededSamples(size_t{c.firstFrames} * 2, 21);
        const std::vector<s16> second = seededSamples(size_t{c.secondFrames} * 2, 22);
        const bool looped = c.loopLength != 0;
        // When a second buffer follows, the first one is submitted without the end-of-stream flag,
        // so the two form one stream and interpolation can run over the join.
        ASSERT_EQ(submitPcm(source, first, c.secondFrames ? 0 : kEndOfStream, c.loopBegin, c.loopLength,
                            looped ? kLoopInfinite : 0),
                  Status::Ok);
        if (c.secondFrames) {
            ASSERT_EQ(submitPcm(source, second), Status::Ok);
        }
        source->start();
        const u32 quanta = 4;
        const std::vector<s16> out = g.render(quanta);
        ASSERT_EQ(out.size(), size_t{quanta} * kQuantumFrames * 2);

        // Joining the two buffers gives the reference a single index over the stream, so their
        // boundary needs no case of its own.
        std::vector<s16> all = first;
        all.insert(all.end(), second.begin(), second.end());
        const size_t total = all.size() / 2;
        // The frame of `all` played as the v-th of the stream, or -1 past its end.
        auto frameAt = [&](size_t v) -> long {
            // Past the loop's end the index wraps back into the region. With a begin of 50 and a
            // length of 150, frame 200 of the stream is buffer frame 50 and frame 201 is 51.
            // Frames before the loop's end fall through and play at their own index.
            if (looped && v >= c.loopBegin + c.loopLength)
                return static_cast<long>(c.loopBegin + (v - c.loopBegin) % c.loopLength);
            return v < total ? static_cast<long>(v) : -1;
        };
        for (size_t n = 0; n < size_t{quanta} * kQuantumFrames; ++n) {
            const double position = static_cast<double>(n) * c.ratio;
            const size_t v = static_cast<size_t>(position);
            const long at = frameAt(v);
            // The neighbour is looked up by stream position, not as `at + 1`, which would be wrong
            // at a seam. In the first case output 266 sits at 199.5, so it lies halfway between
            // buffer frame 199 and frame 50. Where no frame follows, the last one is its own
            // neighbour and holds.
            const long next = frameAt(v + 1) >= 0 ? frameAt(v + 1) : at;
            for (u32 ch = 0; ch < 2; ++ch) {
                double expected = 0.0;
                if (at >= 0) {
                    const double a = all[at * 2 + ch], b = all[next * 2 + ch];
                    expected = a + (b - a) * (position - static_cast<double>(v));
                }
                ASSERT_NEAR(out[2 * n + ch], expected, 1.0) << "frame " << n << " channel " << ch;
            }
        }
    }
}

// Ratios out of range are still accepted and report Ok, but the voice keeps the nearest limit: its
// own maximum of 1.5 above, kMinFrequencyRatio below. NaN has no nearest limit, so it is refused
// and the ratio stays as it was.
TEST(AudioMix, FrequencyRatioIsClampedToTheVoiceMaximum) {
    ManualGraph g;
    SourceVoice* source = g.engine->createSourceVoice(pcm16Format(1), 1.5f);
    EXPECT_EQ(source->setFrequencyRatio(3.0f), Status::Ok);
    EXPECT_EQ(source->frequencyRatio(), 1.5f);
    EXPECT_EQ(source->setFrequencyRatio(0.0f), Status::Ok);
    EXPECT_EQ(source->frequencyRatio(), kMinFrequencyRatio);
    EXPECT_EQ(source->setFrequencyRatio(NAN), Status::BadRatio);
    EXPECT_EQ(source->frequencyRatio(), kMinFrequencyRatio);
}

TEST(AudioSource, EndOfStreamRestartsSamplesPlayed) {
    ManualGraph g;
    SourceVoice* source = g.sourceOnStereoMaster(1);
    std::vector<s16> a = seededSamples(300, 1), b = seededSamples(300, 2);
    // The first buffer has no end-of-stream flag, so the played count must run on from it into the
    // second.
    ASSERT_EQ(submitPcm(source, a, 0), Status::Ok);
    ASSERT_EQ(submitPcm(source, b, kEndOfStream), Status::Ok);
    EXPECT_EQ(source->state().buffersQueued, 2u);
    std::vector<s16> out = g.render(1);
    EXPECT_EQ(out[0], 0) << "nothing plays before start";
    source->start();
    // Replaces the silent quantum from before the start, so index 0 is now the first frame of `a`.
    out = g.render(1);
    // The 480 frames are all 300 of `a` and 180 of `b`; the finished buffer has left the queue and
    // the second is still in it.
    EXPECT_EQ(source->state().buffersQueued, 1u);
    EXPECT_EQ(source->state().samplesPlayed, 480u);
    std::vector<s16> more = g.render(1);
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_EQ(source->state().buffersQueued, 0u);
    EXPECT_EQ(source->state().samplesPlayed, 0u) << "back to 0 at the end of the stream";
    for (u32 f = 0; f < 2 * kQuantumFrames; ++f) {
        s16 expected = f < 300 ? a[f] : f < 600 ? b[f - 300] : 0;
        ASSERT_EQ(out[2 * f], expected) << "frame " << f;
    }

    std::vector<s16> c = seededSamples(1000, 3);
    // The voice was not stopped when its queue ran dry, so a new buffer plays without another
    // start, and the count begins again from 0.
    ASSERT_EQ(submitPcm(source, c), Status::Ok);
    g.render(1);
    EXPECT_EQ(source->state().samplesPlayed, 480u);
    source->stop();
    g.render(1);
    EXPECT_EQ(source->state().samplesPlayed, 480u) << "a stopped voice keeps its place";
    // Flushing a stopped voice must empty the queue at once, without waiting for another quantum,
    // although 520 frames of `c` have not been played.
    source->flush();
    EXPECT_EQ(source->state().buffersQueued, 0u);
}

TEST(AudioSource, LoopCountRepeatsTheRegion) {
    ManualGraph g;
    SourceVoice* source = g.sourceOnStereoMaster(1);
    std::vector<s16> in = seededSamples(100, 4);
    // The count is the number of repeats after the first pass, so a count of 2 plays the region
    // three times. Frames 0 to 59 come first, then 20 to 59 twice, then 60 to 99: 60 + 80 + 40 =
    // 180.
    ASSERT_EQ(submitPcm(source, in, kEndOfStream, 20, 40, 2), Status::Ok);
    source->start();
    std::vector<s16> out = g.render(1);
    std::vector<s16> expected(in.begin(), in.begin() + 60);
    for (int pass = 0; pass < 2; ++pass)
        expected.insert(expected.end(), in.begin() + 20, in.begin() + 60);
    expected.insert(expected.end(), in.begin() + 60, in.end());
    ASSERT_EQ(expected.size(), 180u);
    for (u32 f = 0; f < kQuantumFrames; ++f)
        ASSERT_EQ(out[2 * f], f < expected.size() ? expected[f] : 0) << "frame " << f;
    EXPECT_EQ(source->state().buffersQueued, 0u);
}

TEST(AudioSource, InfiniteLoopNeverEnds) {
    ManualGraph g;
    SourceVoice* source = g.sourceOnStereoMaster(1);
    std::vector<s16> in = seededSamples(50, 5);
    // A length of 0 loops to the buffer's end.
    ASSERT_EQ(submitPcm(source, in, kEndOfStream, 0, 0, kLoopInfinite), Status::Ok);
    source->start();
    std::vector<s16> out = g.render(10);
    for (u32 f = 0; f < 10 * kQuantumFrames; ++f)
        ASSERT_EQ(out[2 * f], in[f % 50]) << "frame " << f;
    // The end-of-stream flag has no effect while the buffer loops for ever: it stays queued and
    // the count is not reset. The count is of frames played, 4800 here, not of the position within
    // the 50-frame buffer.
    EXPECT_EQ(source->state().buffersQueued, 1u);
    EXPECT_EQ(source->state().samplesPlayed, 10u * kQuantumFrames);
}

TEST(AudioSource, RefusesPartialFramesBlocksAndLoopsOutsideTheBuffer) {
    ManualGraph g;
    SourceVoice* stereo = g.engine->createSourceVoice(pcm16Format(2));
    SourceFormat adpcm;
    adpcm.formatTag = kFormatMsAdpcm;
    adpcm.channels = 1;
    adpcm.bitsPerSample = 4;
    // The 7-byte header holds two samples and the other 63 bytes hold 126 nibbles, one sample
    // each: 128 frames per block.
    adpcm.blockAlign = 70;
    adpcm.samplesPerBlock = 128;
    adpcm.coefficients = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    SourceVoice* mono = g.engine->createSourceVoice(adpcm);
    ASSERT_TRUE(stereo && mono);

    std::vector<u8> pcm(400); // 100 stereo frames
    std::vector<u8> blocks(140, 0);
    blocks[0] = 0;
    // The format has seven pairs, numbered 0 to 6. Cases that submit 70 bytes stop before this
    // block and see the good one alone.
    blocks[70] = 7; // the second block names a coefficient pair the format lacks
    struct Case {
        const char* what;
        SourceVoice* voice;
        const void* data;
        u32 bytes, loopBegin, loopLength, loopCount;
        Status expected;
    };
    // The loop limits are tested from both sides. On 100 PCM frames, 90 + 11 runs one past the end
    // while 90 + 10 just fits; on the 128 frames of a decoded block, 100 + 29 fails and 100 + 28
    // fits. A region outside the buffer is refused even with a loop count of 0.
    const Case cases[] = {
        {"half a frame", stereo, pcm.data(), 6, 0, 0, 0, Status::BadBuffer},
        {"no data", stereo, nullptr, 400, 0, 0, 0, Status::BadBuffer},
        {"no bytes", stereo, pcm.data(), 0, 0, 0, 0, Status::BadBuffer},
        {"loop starts at the end", stereo, pcm.data(), 400, 100, 0, 1, Status::BadLoop},
        {"loop runs past the end", stereo, pcm.data(), 400, 90, 11, 1, Status::BadLoop},
        {"region outside, unlooped", stereo, pcm.data(), 400, 90, 11, 0, Status::BadLoop},
        {"loop count above infinite", stereo, pcm.data(), 400, 0, 10, 256, Status::BadLoop},
        {"part of a block", mono, blocks.data(), 69, 0, 0, 0, Status::BadBuffer},
        {"undecodable block", mono, blocks.data(), 140, 0, 0, 0, Status::BadBuffer},
        {"loop past decoded frames", mono, blocks.data(), 70, 100, 29, 1, Status::BadLoop},
        {"loop to the very end", stereo, pcm.data(), 400, 90, 10, 1, Status::Ok},
        {"loop over a whole block", mono, blocks.data(), 70, 100, 28, 1, Status::Ok},
    };
    for (const Case& c : cases) {
        SourceBuffer buffer;
        buffer.data = c.data;
        buffer.bytes = c.bytes;
        buffer.loopBegin = c.loopBegin;
        buffer.loopLength = c.loopLength;
        buffer.loopCount = c.loopCount;
        // Neither voice is started, so accepted buffers pile up. The queue is therefore compared
        // with its length before the call: one longer after Ok, unchanged after a refusal.
        u32 before = c.voice->state().buffersQueued;
        EXPECT_EQ(c.voice->submitBuffer(buffer), c.expected) << c.what;
        EXPECT_EQ(c.voice->state().buffersQueued, before + (c.expected == Status::Ok)) << c.what;
    }
}

// Records what it was given; optionally writes a constant and chooses the output flags.
class ProbeEffect final : public Effect {
public:
    // The zero check comes first because scaling and filling overwrite the same samples. `output`
    // is written only together with a fill; otherwise the flags stay as the caller set them.
    void process(f32* samples, BufferFlags input, u32 frames, u32 channels, BufferFlags& output) override {
        inputs.push_back(input);
        lastFrames = frames;
        lastChannels = channels;
        inputWasZero =
            std::all_of(samples, samples + size_t{frames} * channels, [](f32 x) { return x == 0; });
        if (scale)
            std::transform(samples, samples + size_t{frames} * channels, samples,
                           [&](f32 x) { return x * *scale; });
        if (fill) {
            std::fill(samples, samples + size_t{frames} * channels, *fill);
            output = fillFlags;
        }
    }
    std::optional<f32> scale;
    std::optional<f32> fill;
    // Chosen apart from the fill value, so a test can write sound and still call it silent.
    BufferFlags fillFlags = BufferFlags::Valid;
    std::vector<BufferFlags> inputs;
    u32 lastFrames = 0, lastChannels = 0;
    bool inputWasZero = false;
};

TEST(AudioEffects, SilentSubmixSendsOnlyWhatAnEffectMarksValid) {
    struct Case {
        BufferFlags mark;
        s16 expected;
    };
    // Both cases write the same 0.25, which is 8192 in 16 bits (0.25 x 32768). With the Silent
    // mark the output must be 0, so it is the flag and not the samples that decides whether the
    // submix is mixed.
    for (Case c : {Case{BufferFlags::Valid, 8192}, Case{BufferFlags::Silent, 0}}) {
        ManualGraph g;
        auto [master, submix, starved] = g.sourceThroughSubmix(2);
        starved->start(); // running, but nothing queued: no sound
        ProbeEffect tail;
        tail.fill = 0.25f;
        tail.fillFlags = c.mark;
        Effect* chain[] = {&tail};
        submix->setEffectChain(chain);
        std::vector<s16> out = g.render(2);
        // The effect must run in both quanta although the submix has no input; otherwise a reverb
        // or echo tail would be cut off when its source stops.
        ASSERT_EQ(tail.inputs.size(), 2u);
        EXPECT_EQ(tail.inputs[0], BufferFlags::Silent);
        EXPECT_TRUE(tail.inputWasZero);
        EXPECT_EQ(out.front(), c.expected);
        EXPECT_EQ(out.back(), c.expected);
    }
}

TEST(AudioEffects, EffectWorksInPlaceOnTheVoiceOutput) {
    ManualGraph g;
    auto [master, submix, source] = g.sourceThroughSubmix(2);
    ProbeEffect half;
    half.scale = 0.5f;
    Effect* chain[] = {&half};
    submix->setEffectChain(chain);
    // Two channels of 480 frames fill one quantum exactly, so the second render has no input left
    // and the effect must see it marked Silent.
    std::vector<s16> input = seededSamples(2 * kQuantumFrames, 6);
    for (s16& s : input)
        s = static_cast<s16>(s & ~1); // halves exactly
    submitPcm(source, input);
    source->start();
    std::vector<s16> out = g.render(2);
    ASSERT_EQ(half.inputs.size(), 2u);
    EXPECT_EQ(half.inputs[0], BufferFlags::Valid);
    EXPECT_EQ(half.inputs[1], BufferFlags::Silent) << "the buffer ended in the first quantum";
    EXPECT_EQ(half.lastFrames, kQuantumFrames);
    EXPECT_EQ(half.lastChannels, 2u);
    // Goes over the interleaved samples of the first quantum; the second one is there for the flag
    // check above.
    for (u32 i = 0; i < 2 * kQuantumFrames; ++i)
        ASSERT_EQ(out[i], input[i] / 2) << i;
}

TEST(AudioMix, SixChannelsFoldToStereoAndSaturate) {
    ManualGraph g;
    g.engine->createMasteringVoice(6);
    SourceVoice* source = g.engine->createSourceVoice(pcm16Format(6));
    // Front left, front right, centre, LFE, rear left, rear right.
    const std::vector<std::array<s16, 6>> frames = {
        {1000, -2000, 3000, 0, 400, -500}, {0, 0, 0, 20000, 0, 0}, // LFE alone is dropped
        {30000, 0, 30000, 0, 0, 0},                                // over the top
        {0, -30000, -20000, 0, 0, -20000},                         // under the bottom
        {-7, 9, 11, 32767, -13, 15},
    };
    std::vector<s16> input;
    for (const auto& f : frames)
        input.insert(input.end(), f.begin(), f.end());
    ASSERT_EQ(submitPcm(source, input), Status::Ok);
    source->start();
    std::vector<s16> out = g.render(1);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // The centre goes to both sides and each rear channel to its own, at 0.7071 (about -3 dB).
        // The first frame gives 1000 + 2121 + 283 = 3404 on the left and -2000 + 2121 - 354 = -232
        // on the right.
        double left = f[0] + 0.7071 * f[2] + 0.7071 * f[4];
        double right = f[1] + 0.7071 * f[2] + 0.7071 * f[5];
        EXPECT_NEAR(out[2 * i], std::clamp(left, -32768.0, 32767.0), 1.0) << "frame " << i;
        EXPECT_NEAR(out[2 * i + 1], std::clamp(right, -32768.0, 32767.0), 1.0) << "frame " << i;
    }
    // Exact checks on saturation, where wrapping round would flip the sign. Index 4 is the left of
    // the third frame, about 51213 before the clamp; index 7 is the right of the fourth, about
    // -58284.
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[7], -32768);
}

// The output rounds to the nearest step, halves to the even one.
TEST(AudioMix, OutputRoundsHalvesToEven) {
    ManualGraph g;
    Voice* master = g.engine->createMasteringVoice(2);
    SourceVoice* source = g.engine->createSourceVoice(pcm16Format(2));
    ASSERT_NE(source, nullptr);
    // Left at half level, right at three quarters.
    const f32 levels[4] = {0.5f, 0.0f, 0.0f, 0.75f};
    ASSERT_EQ(source->setOutputMatrix(master, 2, 2, levels), Status::Ok);
    // The left column holds the ties: 1 gives 0.5 and goes to 0, 3 gives 1.5 and goes to 2, 5
    // gives 2.5 and goes to 2. None of the inputs gives a tie on the right, which shows plain
    // rounding to the nearest: 5 gives 3.75 and goes to 4.
    struct Case {
        s16 in;
        s16 half, threeQuarters;
    } cases[] = {
        {1, 0, 1},
        {3, 2, 2},
        {5, 2, 4},
        {7, 4, 5},
        {-1, 0, -1},
        {-3, -2, -2},
        {-5, -2, -4},
        {0, 0, 0},
        {32767, 16384, 24575},
        {-32768, -16384, -24576},
        {-32767, -16384, -24575},
    };
    std::vector<s16> input;
    for (const Case& c : cases) {
        input.push_back(c.in);
        input.push_back(c.in);
    }
    ASSERT_EQ(submitPcm(source, input), Status::Ok);
    source->start();
    const std::vector<s16> out = g.render(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(out[2 * i], cases[i].half) << cases[i].in;
        EXPECT_EQ(out[2 * i + 1], cases[i].threeQuarters) << cases[i].in;
    }
}

TEST(AudioEffects, TheDefaultReverbIsSilentAndKeepsItsParameters) {
    Reverb reverb;
    ReverbParameters p = reverb.parameters();
    const ReverbParameters defaults = convertI3dl2(kI3dl2DefaultReverb);
    // The record's fields fill its 52 bytes without padding, so a bytewise comparison sees field
    // values and nothing else.
    EXPECT_EQ(std::memcmp(&p, &defaults, sizeof p), 0);
    p.decayTime = 2.5f;
    ASSERT_TRUE(reverb.setReverbParameters(p));
    ReverbParameters back = reverb.parameters();
    EXPECT_EQ(std::memcmp(&p, &back, sizeof p), 0);
    // Puts the defaults back, since the graph below needs the silent setting and not the changed
    // decay time.
    ASSERT_TRUE(reverb.setReverbParameters(defaults));

    ManualGraph g;
    Voice* master = g.engine->createMasteringVoice(2);
    Voice* wet = g.engine->createSubmixVoice(1, 0);
    SourceVoice* source = g.engine->createSourceVoice(pcm16Format(1));
    Effect* chain[] = {&reverb};
    wet->setEffectChain(chain);
    Voice* onlyWet[] = {wet};
    // Replaces the source's send to the mastering voice, so what is heard next can come only
    // through the reverb.
    ASSERT_EQ(source->setOutputVoices(onlyWet), Status::Ok);
    std::vector<s16> input = seededSamples(kQuantumFrames, 10);
    submitPcm(source, input);
    source->start();
    std::vector<s16> out = g.render(1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](s16 s) { return s == 0; }));

    // The same source sent dry as well is heard: the silence came from the reverb alone.
    Voice* both[] = {wet, master};
    ASSERT_EQ(source->setOutputVoices(both), Status::Ok);
    // The first buffer was exactly one quantum long and is used up, so this copy starts at the
    // first frame of the next render and can be compared from index 0.
    submitPcm(source, input);
    out = g.render(1);
    EXPECT_EQ(out[0], input[0]);
    EXPECT_EQ(out[2 * 100 + 1], input[100]);
}

TEST(AudioEffects, TheI3dl2ConversionKeepsItsFixedValuesAndLimits) {
    ReverbI3dl2Parameters in = kI3dl2DefaultReverb;
    in.room = -1000;
    in.roomHF = -250;
    in.reflections = -300;
    in.reverb = 200;
    in.reflectionsDelay = 0.5f; // past the 299 ms limit
    in.reverbDelay = 0.1f;      // past 84 ms
    in.diffusion = 60.0f;
    in.decayHFRatio = 0.1f;
    const ReverbParameters p = convertI3dl2(in);
    EXPECT_EQ(p.rearDelay, 5);
    EXPECT_EQ(p.positionLeft, 6);
    EXPECT_EQ(p.positionMatrixRight, 27);
    EXPECT_EQ(p.roomSize, 100.0f);
    EXPECT_EQ(p.lowEqCutoff, 4);
    EXPECT_EQ(p.highEqCutoff, 6);
    // Levels are divided by 100 on the way from millibels to decibels: -1000 becomes -10.
    EXPECT_EQ(p.roomFilterMain, -10.0f);
    EXPECT_EQ(p.roomFilterHF, -2.5f);
    EXPECT_EQ(p.reflectionsGain, -3.0f);
    EXPECT_EQ(p.reverbGain, 2.0f);
    EXPECT_EQ(p.reflectionsDelay, 299u);
    EXPECT_EQ(p.reverbDelay, 84);
    // Diffusion goes from percent to the 0 to 15 scale: 60% of 15 is 9.
    EXPECT_EQ(p.earlyDiffusion, 9);
    EXPECT_EQ(p.lateDiffusion, 9);
    EXPECT_EQ(p.highEqGain, 4); // a tenth: four steps down
    EXPECT_EQ(p.lowEqGain, 8);
    // The other end of the delay range: even a delay of 0 becomes 1 ms.
    in.reflectionsDelay = 0.0f;
    in.decayHFRatio = 0.0001f;
    EXPECT_EQ(convertI3dl2(in).reflectionsDelay, 1u);
    EXPECT_EQ(convertI3dl2(in).highEqGain, 0); // limited to eight steps
}

TEST(AudioEffects, AnAudibleReverbAnswersAnImpulseAfterItsPreDelayAndDiesAway) {
    ReverbI3dl2Parameters in = kI3dl2DefaultReverb;
    in.room = 0;
    in.reflections = 0;
    in.reverb = 0;
    in.reflectionsDelay = 0.01f; // 480 frames
    in.decayTime = 0.3f;
    Reverb reverb;
    ASSERT_TRUE(reverb.setReverbParameters(convertI3dl2(in)));
    // No engine drives the reverb here, so the test makes the preparing calls itself, in order:
    // parameters first, then the channel count and rate, then beforeProcess, and process after
    // that.
    reverb.lockForProcess(1, 48000);
    reverb.beforeProcess();
    std::vector<f32> block(kQuantumFrames, 0.0f);
    block[0] = 1.0f;
    BufferFlags flags = BufferFlags::Valid;
    reverb.process(block.data(), BufferFlags::Valid, kQuantumFrames, 1, flags);
    for (u32 i = 0; i < 479; ++i)
        ASSERT_EQ(block[i], 0.0f) << i; // all wet: nothing before the reflections arrive
    f32 firstPeak = 0.0f;
    for (u32 quantum = 0; quantum < 4; ++quantum) {
        std::fill(block.begin(), block.end(), 0.0f);
        // Set to Silent before the call, so a Valid afterwards must have been written by the
        // reverb.
        flags = BufferFlags::Silent;
        reverb.process(block.data(), BufferFlags::Silent, kQuantumFrames, 1, flags);
        EXPECT_EQ(flags, BufferFlags::Valid); // the tail goes on without input
        for (f32 v : block)
            firstPeak = std::max(firstPeak, std::fabs(v));
    }
    EXPECT_GT(firstPeak, 0.01f);
    // After many decay times the tail has ended and the reverb is silent again.
    for (u32 quantum = 0; quantum < 600; ++quantum) {
        // Processing is in place, so the block still holds the last output and would otherwise be
        // handed back as input. The 600 quanta are 288000 frames, or 6 seconds: twenty times the
        // decay time of 0.3 s.
        std::fill(block.begin(), block.end(), 0.0f);
        reverb.process(block.data(), BufferFlags::Silent, kQuantumFrames, 1, flags);
    }
    // The flags were last Valid and the loop does not reset them, so Silent here comes from the
    // reverb itself.
    EXPECT_EQ(flags, BufferFlags::Silent);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](f32 v) { return v == 0.0f; }));
}

TEST(AudioGraph, DestroyedVoiceDropsItsSendsAndRenderNeedsAManualOutput) {
    ManualGraph g;
    auto [master, submix, source] = g.sourceThroughSubmix(2);
    g.engine->destroyVoice(submix);
    f32 m[4];
    // With the submix gone the source has no send left. It is not moved over to the mastering
    // voice, which answers BadMatrix as well, and so the started source is not heard.
    EXPECT_EQ(source->getOutputMatrix(submix, 2, 2, m), Status::BadMatrix);
    EXPECT_EQ(source->getOutputMatrix(master, 2, 2, m), Status::BadMatrix);
    submitPcm(source, seededSamples(2 * kQuantumFrames, 11));
    source->start();
    std::vector<s16> out = g.render(1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](s16 s) { return s == 0; }));

    // An engine on the null output is not driven by hand, so asking it for quanta is refused.
    auto threaded = createEngine(createNullAudioOutput());
    EXPECT_EQ(threaded->renderQuanta(1), Status::NotManual);
}

} // namespace

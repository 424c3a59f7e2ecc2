#include "engine/sound/effect/biquad_design.h"
#include "engine/sound/effect/filter_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace nSoundEffects;

// Seeded samples in [-1, 1], with stretches of values the denormal guard zeroes (and zeros) so the
// guard's both sides are crossed.
std::vector<f32> kernelSignal(u32 values, std::mt19937& random) {
    std::uniform_real_distribution<f32> full(-1.0f, 1.0f), tiny(-2e-6f, 2e-6f);
    std::vector<f32> out(values);
    for (u32 i = 0; i < values; ++i) {
        const u32 part = i / 97 % 4;
        out[i] = part == 1 ? tiny(random) : part == 2 && i % 5 == 0 ? 0.0f : full(random);
    }
    return out;
}

// A history of every slot seeded at random: a cascade entered with stages whose inputs do not yet
// match the outputs of the stage before, as after a band was turned off.
std::vector<f32> kernelHistory(u32 values, std::mt19937& random) {
    std::uniform_real_distribution<f32> value(-0.5f, 0.5f);
    std::vector<f32> out(values);
    for (f32& v : out)
        v = value(random);
    return out;
}

void expectSameValues(const std::vector<f32>& fast, const std::vector<f32>& plain, const char* what) {
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], plain[i]) << what << " at " << i;
}

// The fast forms keep the plain forms' order of operations, so they agree to the bit.
TEST(FilterKernels, BiquadCascadeMatchesThePlainForm) {
    const f32 rate = 48000.0f;
    const Biquad shapes[] = {
        *designBiquad(BiquadShape::Peaking, 1500.0f, rate, 4.0f, 1.2f),
        *designBiquad(BiquadShape::LowShelf, 200.0f, rate, -6.0f, 1.0f),
        *designBiquad(BiquadShape::HighPass, 80.0f, rate, 0.0f, 0.7f),
        *designBiquad(BiquadShape::HighShelf, 9000.0f, rate, 3.0f, 1.0f),
        *designBiquad(BiquadShape::LowPass, 3000.0f, rate, 0.0f, 0.7f),
    };
    struct Case {
        u32 channels;
        u32 stride;
        u32 stages;
        u32 slots;
        bool flushInput;
    };
    const Case cases[] = {
        {1, 1, 1, 1, false}, {2, 2, 1, 1, false}, {1, 1, 4, 4, false}, {6, 6, 4, 4, false},
        {6, 6, 3, 4, true},  {2, 2, 2, 4, true},  {3, 3, 4, 4, true},  {5, 8, 2, 4, false},
        {6, 8, 1, 4, false}, {4, 4, 3, 4, false},
    };
    std::mt19937 random(4711);
    for (const Case& c : cases) {
        for (u32 frames : {1u, 2u, 3u, 480u, 481u}) {
            SCOPED_TRACE(testing::Message()
                         << c.channels << " of " << c.stride << " channels, " << c.stages << " stages, "
                         << frames << " frames" << (c.flushInput ? ", guarded input" : ""));
            BiquadCascade cascade;
            cascade.stages = c.stages;
            cascade.slots = c.slots;
            cascade.flushInput = c.flushInput;
            for (u32 k = 0; k < c.stages; ++k) {
                cascade.stage[k] = shapes[(k + c.channels) % std::size(shapes)];
                // Slots out of order and with gaps, as the bands an equaliser has on.
                cascade.slot[k] = (k * 3 + c.stages) % c.slots;
            }
            const std::vector<f32> in = kernelSignal(frames * c.stride, random);
            const std::vector<f32> history = kernelHistory(c.channels * c.slots * 4, random);
            std::vector<f32> fast = in, plain = in, fastHistory = history, plainHistory = history;
            // Two buffers in a row: the history the first leaves is the one the second starts from.
            for (u32 pass = 0; pass < 2; ++pass) {
                runBiquadCascade(cascade, fast.data(), frames, c.stride, c.channels, fastHistory.data());
                runBiquadCascadePlain(cascade, plain.data(), frames, c.stride, c.channels,
                                      plainHistory.data());
                expectSameValues(fast, plain, "samples");
                expectSameValues(fastHistory, plainHistory, "history");
            }
            EXPECT_NE(plain, in);
            // Channels past `channels` are left alone.
            for (u32 f = 0; f < frames; ++f)
                for (u32 ch = c.channels; ch < c.stride; ++ch)
                    ASSERT_EQ(fast[f * c.stride + ch], in[f * c.stride + ch]);
        }
    }
}

TEST(FilterKernels, OnePoleMatchesThePlainForm) {
    std::mt19937 random(815);
    for (u32 channels : {1u, 2u, 3u, 6u}) {
        for (u32 frames : {1u, 480u, 481u}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames");
            const f32 k = 2.0f - std::cos(2000.0f * 6.2831855f / 48000.0f);
            const f32 b0 = k - std::sqrt(k * k - 1.0f);
            const std::vector<f32> in = kernelSignal(frames * channels, random);
            const std::vector<f32> history = kernelHistory(channels * 4, random);
            std::vector<f32> fast = in, plain = in, fastHistory = history, plainHistory = history;
            for (u32 pass = 0; pass < 2; ++pass) {
                runOnePole(b0, fast.data(), frames, channels, fastHistory.data());
                runOnePolePlain(b0, plain.data(), frames, channels, plainHistory.data());
                expectSameValues(fast, plain, "samples");
                expectSameValues(fastHistory, plainHistory, "history");
            }
            EXPECT_NE(plain, in);
        }
    }
}

} // namespace

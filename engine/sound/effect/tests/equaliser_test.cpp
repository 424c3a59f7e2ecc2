#include "engine/core/reflection/property_list.h"
#include "engine/sound/effect/filter_kernels.h"
#include "engine/sound/effect/sound_effect.h"
#include "engine/sound/tests/tone_measure.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using nSoundEffects::MultiBandEQ;
using port::audio::BufferFlags;
using namespace sound_test;

struct EqBand {
    u32 band;
    u32 type; // the low or high type for bands 0 and 3
    f32 hz;
    f32 db;
    f32 q;
};

// A one-channel equaliser with the bands given enabled, set up through the property-like calls.
void setUpEq(MultiBandEQ& eq, std::initializer_list<EqBand> bands) {
    eq.setChannels(1);
    eq.setEnable(true);
    for (const EqBand& b : bands) {
        if (b.band == 0)
            eq.setLowType(b.type);
        if (b.band == 3)
            eq.setHighType(b.type);
        eq.setBandFrequency(b.band, b.hz);
        eq.setBandGain(b.band, b.db);
        eq.setBandQ(b.band, b.q);
        eq.setBandEnable(b.band, true);
    }
}

struct ToneCase {
    const char* what;
    EqBand band;
    f64 measureHz;
    f64 expectedDb;
    f64 toleranceDb;
};

TEST(MultiBandEQ, BandsOnTonesGiveTheirGainAtTheirFrequency) {
    using namespace nSoundEffects::EqType;
    const ToneCase cases[] = {
        {"peaking mid-low +6", {1, Peaking, 400, 6, 1.0f}, 400, 6.0, 0.05},
        {"peaking mid-high -9", {2, Peaking, 1000, -9, 2.0f}, 1000, -9.0, 0.05},
        {"peaking low +12 narrow", {0, Peaking, 250, 12, 4.0f}, 250, 12.0, 0.05},
        {"peaking high -4", {3, Peaking, 6000, -4, 0.7f}, 6000, -4.0, 0.05},
        {"high-pass", {0, HighPass, 500, 7, 3.0f}, 500, kHalfPowerDb, 0.05},
        {"low-pass", {3, LowPass, 3000, -7, 3.0f}, 3000, kHalfPowerDb, 0.05},
        {"low shelf +8", {0, LowShelf, 300, 8, 5.0f}, 300, 4.0, 0.05},
        {"high shelf -10", {3, HighShelf, 5000, -10, 5.0f}, 5000, -5.0, 0.05},
        // Above 23900 Hz the band is computed at 23900 Hz.
        {"high-pass at 30000", {0, HighPass, 30000, 0, 0.7f}, 23900, kHalfPowerDb, 0.1},
        // A Q of 0 would divide by zero; it counts as 0.01, a very wide band.
        {"peaking Q 0", {1, Peaking, 1000, 6, 0.0f}, 1000, 6.0, 0.05},
    };
    for (const ToneCase& c : cases) {
        MultiBandEQ eq;
        setUpEq(eq, {c.band});
        EXPECT_NEAR(toneGainDb(*eq.effect(), c.measureHz), c.expectedDb, c.toleranceDb) << c.what;
    }
}

TEST(MultiBandEQ, CascadeMultipliesTheBandsAndFiltersEveryChannel) {
    using namespace nSoundEffects::EqType;
    MultiBandEQ eq;
    setUpEq(eq, {{1, Peaking, 400, 6, 2.0f}, {2, Peaking, 4000, -6, 2.0f}});
    eq.setChannels(6);
    // Far apart and narrow, each band leaves the other's frequency nearly alone.
    for (u32 channel : {0u, 5u}) {
        EXPECT_NEAR(toneGainDb(*eq.effect(), 400, 6, channel), 6.0, 0.1) << channel;
        EXPECT_NEAR(toneGainDb(*eq.effect(), 4000, 6, channel), -6.0, 0.1) << channel;
    }
}

TEST(MultiBandEQ, HighTypeOutsideItsListKeepsTheOldCoefficients) {
    MultiBandEQ eq;
    setUpEq(eq, {{3, nSoundEffects::EqType::LowPass, 2000, 0, 0.7f}});
    eq.setHighType(nSoundEffects::EqType::LowShelf); // 1 is a low-band type
    EXPECT_EQ(eq.highType(), 1u);
    EXPECT_NEAR(toneGainDb(*eq.effect(), 2000), kHalfPowerDb, 0.05);
    EXPECT_LT(toneGainDb(*eq.effect(), 12000), -20.0);
}

TEST(MultiBandEQ, PassesUnchangedWhenOffBypassedOrWithoutBands) {
    using namespace nSoundEffects::EqType;
    const std::vector<f32> tone = sineTone(1000, 4800);
    struct Case {
        const char* what;
        void (*prepare)(MultiBandEQ&);
    } cases[] = {
        {"no band", [](MultiBandEQ& eq) { setUpEq(eq, {}); }},
        {"disabled",
         [](MultiBandEQ& eq) {
             setUpEq(eq, {{2, Peaking, 1000, 12, 1}}), eq.setEnable(false);
         }},
        {"bypassed",
         [](MultiBandEQ& eq) {
             setUpEq(eq, {{2, Peaking, 1000, 12, 1}}), eq.setBypass(true);
         }},
        {"band off again",
         [](MultiBandEQ& eq) {
             setUpEq(eq, {{2, Peaking, 1000, 12, 1}}), eq.setBandEnable(2, false);
         }},
        {"no channels",
         [](MultiBandEQ& eq) {
             setUpEq(eq, {{2, Peaking, 1000, 12, 1}}), eq.setChannels(0);
         }},
    };
    for (const Case& c : cases) {
        MultiBandEQ eq;
        c.prepare(eq);
        std::vector<f32> out = tone;
        runQuanta(*eq.effect(), out, 1);
        EXPECT_EQ(out, tone) << c.what;
    }
}

// Bands turned off while the equaliser runs let the signal through to the others: the output is
// the cascade of all four with the bands off as identities, on every channel, before and after.
TEST(MultiBandEQ, BandsTurnedOffPassTheSignalToTheOthers) {
    using namespace nSoundEffects::EqType;
    constexpr u32 kChannels = 6;
    constexpr u32 kQuanta = 4;
    std::vector<f32> in = sineTone(300, kQuantum * kQuanta, kChannels);
    const std::vector<f32> high = sineTone(5000, kQuantum * kQuanta, kChannels);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = in[i] * (1.0f + 0.1f * static_cast<f32>(i % kChannels)) + high[i] * 0.5f;
    for (u32 keep : {0b1010u, 0b0110u, 0b1001u, 0b0111u, 0b0100u, 0b1111u}) {
        SCOPED_TRACE(testing::Message() << "bands kept " << keep);
        MultiBandEQ eq;
        setUpEq(eq, {{0, LowShelf, 200, 6, 1},
                     {1, Peaking, 600, -8, 2},
                     {2, Peaking, 2500, 5, 1},
                     {3, HighShelf, 7000, -6, 1}});
        eq.setChannels(kChannels);
        std::vector<f32> out = in;
        f32 history[kChannels][4][4] = {};
        u32 clears = eq.historyClears();
        for (u32 q = 0; q < kQuanta; ++q) {
            if (q == 1) {
                for (u32 b = 0; b < 4; ++b)
                    if ((keep >> b & 1u) == 0)
                        eq.setBandEnable(b, false);
            }
            if (eq.historyClears() != clears)
                std::memset(history, 0, sizeof history);
            clears = eq.historyClears();
            f32* quantum = out.data() + size_t{q} * kQuantum * kChannels;
            BufferFlags flags = BufferFlags::Valid;
            eq.effect()->beforeProcess();
            eq.effect()->process(quantum, BufferFlags::Valid, kQuantum, kChannels, flags);
            // The plain form with every band, the ones off as their identities.
            nSoundEffects::BiquadCascade all;
            all.stages = 4;
            all.slots = 4;
            for (u32 b = 0; b < 4; ++b) {
                all.stage[b] = eq.coefficients(b);
                all.slot[b] = b;
            }
            std::vector<f32> expected(in.begin() + size_t{q} * kQuantum * kChannels,
                                      in.begin() + size_t{q + 1} * kQuantum * kChannels);
            nSoundEffects::runBiquadCascadePlain(all, expected.data(), kQuantum, kChannels, kChannels,
                                                 &history[0][0][0]);
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_NEAR(quantum[i], expected[i], 1e-5f) << "frame " << q * kQuantum + i / kChannels;
        }
    }
}

// Two equalisers fed the same first buffer; `change` is applied to `eq` only, then both are set
// alike, so the second buffer's outputs differ only by the history `eq` kept.
struct HistoryFixture {
    MultiBandEQ eq;
    MultiBandEQ fresh;
    std::vector<f32> first = sineTone(700, 960);
    std::vector<f32> second = sineTone(700, 960);

    // Output of the second buffer through `eq` after the first, and through a fresh equaliser.
    std::pair<std::vector<f32>, std::vector<f32>> secondBuffer(BufferFlags firstFlags = BufferFlags::Valid) {
        runQuanta(*eq.effect(), first, 1, firstFlags);
        std::vector<f32> a = second, b = second;
        runQuanta(*eq.effect(), a, 1);
        runQuanta(*fresh.effect(), b, 1);
        return {a, b};
    }
};

TEST(MultiBandEQ, HistoryIsClearedWhenTheFilteringPathChanges) {
    using namespace nSoundEffects::EqType;
    const EqBand mid{2, Peaking, 700, 9, 1.0f};
    const EqBand low{0, Peaking, 200, 6, 1.0f};
    {
        // Mask 4 filters band 2 alone; enabling band 0 too switches to the cascade from zero state.
        HistoryFixture f;
        setUpEq(f.eq, {mid});
        EXPECT_EQ(f.eq.bandMask(), 4u);
        runQuanta(*f.eq.effect(), f.first, 1);
        const u32 clears = f.eq.historyClears();
        setUpEq(f.eq, {low});
        EXPECT_GT(f.eq.historyClears(), clears);
        setUpEq(f.fresh, {mid, low});
        std::vector<f32> a = f.second, b = f.second;
        runQuanta(*f.eq.effect(), a, 1);
        runQuanta(*f.fresh.effect(), b, 1);
        EXPECT_EQ(a, b);
    }
    {
        // A silent buffer clears it too.
        HistoryFixture f;
        setUpEq(f.eq, {mid});
        setUpEq(f.fresh, {mid});
        runQuanta(*f.eq.effect(), f.first, 1);
        auto [a, b] = f.secondBuffer(BufferFlags::Silent);
        EXPECT_EQ(a, b);
    }
    {
        // A gain change keeps it: the output goes on from the earlier samples.
        HistoryFixture f;
        setUpEq(f.eq, {mid});
        runQuanta(*f.eq.effect(), f.first, 1);
        f.eq.setBandGain(2, 3.0f);
        setUpEq(f.fresh, {{2, Peaking, 700, 3, 1.0f}});
        std::vector<f32> a = f.second, b = f.second;
        runQuanta(*f.eq.effect(), a, 1);
        runQuanta(*f.fresh.effect(), b, 1);
        EXPECT_NE(a, b);
    }
}

NativeEffectSettings eqRecord(u32 mask, u32 lowType, u32 highType, std::array<f32, 12> bands) {
    NativeEffectSettings s;
    s.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindEqualiser);
    s.setWord(NativeEffectSettings::kEqMask, mask);
    s.setWord(NativeEffectSettings::kEqLowType, lowType);
    s.setWord(NativeEffectSettings::kEqHighType, highType);
    for (u32 i = 0; i < 12; ++i)
        s.setReal(NativeEffectSettings::kEqFirstBand + i, bands[i]);
    return s;
}

TEST(MultiBandEQ, SettingsRecordsApplyAndReadBack) {
    MultiBandEQ eq;
    eq.setChannels(1);
    const std::array<f32, 12> bands = {150, 0, 0.7f, 400, 0, 1, 1000, 0, 1, 2500, 0, 0.7f};
    // Mask 9: a high-pass low band and a low-pass high band.
    eq.applySettings(eqRecord(9, 2, 4, bands));
    EXPECT_TRUE(eq.enable());
    EXPECT_EQ(eq.bandMask(), 9u);
    EXPECT_NEAR(toneGainDb(*eq.effect(), 700), 0.0, 0.5);
    EXPECT_LT(toneGainDb(*eq.effect(), 20), -20.0);
    EXPECT_LT(toneGainDb(*eq.effect(), 15000), -20.0);

    NativeEffectSettings read;
    eq.readSettings(&read);
    EXPECT_EQ(read.word(NativeEffectSettings::kEqMask), 1u); // the enable flag, not the mask
    EXPECT_EQ(read.word(NativeEffectSettings::kEqLowType), 2u);
    EXPECT_EQ(read.word(NativeEffectSettings::kEqHighType), 4u);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(read.real(NativeEffectSettings::kEqFirstBand + i), bands[i]) << i;

    // Mask 0 turns the equaliser off; the band values still change.
    const std::array<f32, 12> other = {90, 1, 2, 300, 3, 4, 900, 5, 6, 3000, 7, 8};
    eq.applySettings(eqRecord(0, 0, 0, other));
    EXPECT_FALSE(eq.enable());
    EXPECT_EQ(eq.bandMask(), 0u);
    EXPECT_EQ(eq.bandFrequency(3), 3000.0f);
    EXPECT_NEAR(toneGainDb(*eq.effect(), 20), 0.0, 1e-6);
}

TEST(MultiBandEQ, PropertiesReachTheFilter) {
    MultiBandEQ eq;
    eq.setChannels(1);
    DvPropertyList list;
    eq.registerProperties(&list);
    const char* names[] = {"Bypass",     "Enable",        "LowEnable",    "LowType",    "LowFreq",
                           "LowQ",       "LowGain",       "MidLowEnable", "MidLowFreq", "MidLowQ",
                           "MidLowGain", "MidHighEnable", "MidHighFreq",  "MidHighQ",   "MidHighGain",
                           "HighEnable", "HighType",      "HighFreq",     "HighQ",      "HighGain"};
    for (const char* name : names)
        ASSERT_NE(list.findByName(name), nullptr) << name;
    list.findByName("Enable")->setU8(1);
    list.findByName("MidHighFreq")->setF32(2000.0f);
    list.findByName("MidHighGain")->setF32(-6.0f);
    list.findByName("MidHighEnable")->setU8(1);
    EXPECT_EQ(list.findByName("MidHighFreq")->getF32(), 2000.0f);
    EXPECT_NEAR(toneGainDb(*eq.effect(), 2000), -6.0, 0.05);
    list.clear();
}

// The settings thread swaps whole sets while the mixer thread filters: a buffer is always filtered
// with one set or the other, never a mixture. Each valid buffer follows a silent one, so it starts
// from zero history and its output is fixed by the set alone.
TEST(MultiBandEQ, SetsSwappedFromAnotherThreadReachTheMixerWhole) {
    using namespace nSoundEffects::EqType;
    const std::array<f32, 12> bands = {2000, 0, 0.7f, 400, 0, 1, 1000, 0, 1, 2000, 0, 0.7f};
    const NativeEffectSettings highPass = eqRecord(1, HighPass, Peaking, bands);
    const NativeEffectSettings lowPass = eqRecord(8, Peaking, LowPass, bands);

    // The expected buffers, from equalisers that only ever had one set.
    const std::vector<f32> dc(kQuantum, 0.25f);
    auto reference = [&](const NativeEffectSettings& s) {
        MultiBandEQ one;
        one.setChannels(1);
        one.applySettings(s);
        std::vector<f32> out = dc;
        runQuanta(*one.effect(), out, 1);
        return out;
    };
    const std::vector<f32> expectHigh = reference(highPass), expectLow = reference(lowPass);
    ASSERT_NE(expectHigh, expectLow);

    MultiBandEQ eq;
    eq.setChannels(1);
    eq.applySettings(highPass);
    std::mutex mutex;
    std::condition_variable changed;
    u64 processed = 0;
    bool done = false;
    u32 mixtures = 0, highs = 0, lows = 0;
    std::thread mixer([&] {
        std::vector<f32> silence(kQuantum, 0.0f);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (done)
                    return;
            }
            std::vector<f32> out = dc;
            runQuanta(*eq.effect(), out, 1);
            runQuanta(*eq.effect(), silence, 1, BufferFlags::Silent);
            std::lock_guard<std::mutex> lock(mutex);
            if (out == expectHigh)
                ++highs;
            else if (out == expectLow)
                ++lows;
            else
                ++mixtures;
            ++processed;
            changed.notify_all();
        }
    });
    for (u32 swap = 0; swap < 200; ++swap) {
        eq.applySettings(swap % 2 ? highPass : lowPass);
        // Let the mixer take at least one buffer with this set before the next swap.
        std::unique_lock<std::mutex> lock(mutex);
        const u64 seen = processed;
        changed.wait(lock, [&] { return processed >= seen + 2; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    mixer.join();
    EXPECT_EQ(mixtures, 0u);
    EXPECT_GT(highs, 0u);
    EXPECT_GT(lows, 0u);
}

} // namespace

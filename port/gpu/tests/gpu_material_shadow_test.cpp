// The materials' shadows through the device: the caster's depth into a map, a receiver's share of a
// shadow into the light mask, and the lit colour under the light mask, each pixel compared with
// the same formula computed here in double precision.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_lit_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace port::gpu::material_shadow_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using namespace testing::light_blocks;

using Texel = std::array<f32, 4>;

// The floor's depth in the camera's clip space.
constexpr f64 kFloorDepth = 0.5;

class MaterialShadowDraw : public testing::LitFloorDraw {
protected:
    void SetUp() override {
        openFloor({floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)},
                  static_cast<f32>(kFloorDepth));
    }
    void TearDown() override {
        if (mDevice)
            for (u32 s = 0; s < 4; ++s)
                mDevice->setTexture(s, nullptr);
        LitFloorDraw::TearDown();
    }
    // A kSize x kSize float texture of `texelAt(x, y)` at `sampler`.
    template <class TexelAt> void useTexture(u32 s, TexelAt texelAt) {
        Held<Texture>& held = mTextures[s];
        ASSERT_EQ(
            mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::Managed, held.out()),
            kOk);
        testing::fillTexels(*held.get(), kSize, kSize, texelAt);
        ASSERT_EQ(mDevice->setTexture(s, held.get()), kOk);
    }
    void clearTo(u32 colour) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, colour, 1.0f, 0), kOk);
    }
    // The pixel's four channels (r, g, b, a) against `expected` within 3 codes.
    void expectChannels(u32 x, u32 y, const std::array<f64, 4>& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[4] = {16, 8, 0, 24};
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])), std::round(clamp01(expected[c]) * 255.0),
                        3.0)
                << "channel " << c;
    }
    Held<Texture> mTextures[4];
};

// ---- casters

// Registers of the caster's table: the material block, the caster light, the caster bias.
constexpr u32 kCasterBase = 0, kCasterTransform = 1, kCasterLight = 2, kCasterBias = 4, kCasterRegisters = 5;

std::vector<ShaderConstant> casterConstants() {
    return {floats("gBaseColor", kCasterBase, 1), floats("gTexCoordScaleOffset", kCasterTransform, 1),
            floats("gCasterLight", kCasterLight, 2), floats("gCasterBias", kCasterBias, 1),
            sampler("MaterialSampler__MaterialBaseMap", 0)};
}

// A caster writes (d, d^2, 0, alpha): d the clip depth, or the distance from the light over its
// range, plus the constant bias only where the bias option is on.
TEST_F(MaterialShadowDraw, ACasterWritesItsDepthOrDistanceWithTheBiasItsOptionsSay) {
    const D3 light = {5, 9, 4};
    constexpr f64 kInverseRange = 1.0 / 24.0, kBias = 0.1;
    using namespace shadow;
    const struct {
        const char* name;
        u32 words; // the caster options' words, 0 for none
        bool distance, biased;
    } cases[] = {
        {"depth, no option words", 0, false, false},
        {"depth, bias off: the block's bias is not added", kCasterWordMark, false, false},
        {"depth, bias on", kCasterWordMark | kCasterBiasOn, false, true},
        {"distance", kCasterWordMark | kCasterDistance, true, false},
        {"distance, bias on", kCasterWordMark | kCasterDistance | kCasterBiasOn, true, true},
        {"a word of another mark is not read", 0x5CF00000u | kCasterBiasOn | kCasterDistance, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0xFFFFFFFFu);
        std::vector<u32> words = {0, 0};
        if (c.words != 0)
            words.push_back(c.words);
        usePixelWords("materialcaster", casterConstants(), words);
        f32 registers[kCasterRegisters][4] = {};
        registers[kCasterBase][0] = registers[kCasterBase][1] = registers[kCasterBase][2] = 1.0f;
        registers[kCasterBase][3] = 1.0f;
        for (u32 k = 0; k < 3; ++k)
            registers[kCasterLight][k] = static_cast<f32>(light[k]);
        registers[kCasterLight][3] = static_cast<f32>(kInverseRange);
        registers[kCasterBias][0] = static_cast<f32>(kBias);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kCasterRegisters), kOk);
        drawFloor();
        for (const auto& [x, y] : {std::pair{2u, 3u}, {9u, 9u}, {14u, 1u}, {5u, 12u}}) {
            const D3 p = {f64(x), f64(y), 0};
            const D3 v = sub(p, light);
            f64 d = c.distance ? std::sqrt(dot(v, v)) * kInverseRange : kFloorDepth;
            if (c.biased)
                d += kBias;
            expectChannels(x, y, {d, d * d, 0, 1});
        }
    }
}

// The base map's alpha times the base colour's below the bias block's threshold casts nothing:
// the map keeps its clear there; above it the caster writes, its alpha the albedo's.
TEST_F(MaterialShadowDraw, AnAlphaTestedCastersHoleLetsTheLightThrough) {
    clearTo(0xFFFFFFFFu);
    usePixelWords("materialcaster", casterConstants(), {0, 0});
    // Left half holes (alpha 0.3 after the base colour's 0.6), right half solid (0.6).
    useTexture(0, [](u32 x, u32) { return Texel{1, 1, 1, x < kSize / 2 ? 0.5f : 1.0f}; });
    f32 registers[kCasterRegisters][4] = {};
    std::fill(registers[kCasterBase], registers[kCasterBase] + 3, 1.0f);
    registers[kCasterBase][3] = 0.6f;
    registers[kCasterBias][2] = 0.35f;
    ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kCasterRegisters), kOk);
    drawFloor();
    for (u32 y : {2u, 11u}) {
        for (u32 x : {1u, 6u})
            EXPECT_EQ(mBack->pixel(x, y), 0xFFFFFFFFu) << "a hole at " << x << "," << y;
        for (u32 x : {9u, 14u})
            expectChannels(x, y, {kFloorDepth, kFloorDepth * kFloorDepth, 0, 0.6});
    }
}

// The swing's depth-bias passes add the bias block's word 0 (the swing's own bias) times the red of
// its bias map at the base coordinate, whatever the bias option says (the option's bias is that
// same word, not added twice); without the map in the table the whole bias.
TEST_F(MaterialShadowDraw, ASwingsDepthBiasPassAddsItsBiasScaledByItsBiasMap) {
    const D3 light = {5, 9, 4};
    constexpr f64 kInverseRange = 1.0 / 24.0, kBias = 0.2;
    using namespace shadow;
    // The map's red across the floor: column x holds x / 16, the floor's u where pixel x samples it.
    const auto red = [](u32 x) { return static_cast<f64>(x) / kSize; };
    useTexture(1, [&](u32 x, u32) { return Texel{static_cast<f32>(red(x)), 0.5f, 0.5f, 1}; });
    const struct {
        const char* name;
        u32 words;
        bool map; // the bias map is in the table
        bool distance;
    } cases[] = {
        {"bias off, by the map", kCasterWordMark | kCasterPass, true, false},
        {"bias on: the same bias once", kCasterWordMark | kCasterPass | kCasterBiasOn, true, false},
        {"distance form, by the map", kCasterWordMark | kCasterPass | kCasterDistance, true, true},
        {"no map: the whole bias", kCasterWordMark | kCasterPass, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0xFFFFFFFFu);
        // The output's word and each sampler's, then the options'.
        std::vector<ShaderConstant> constants = casterConstants();
        std::vector<u32> words = {0, 0};
        if (c.map) {
            constants.push_back(sampler("FilterPointSampler__SwingDepthBiasTexture", 1));
            words.push_back(0);
        }
        words.push_back(c.words);
        usePixelWords("swingcaster", constants, words);
        f32 registers[kCasterRegisters][4] = {};
        std::fill(registers[kCasterBase], registers[kCasterBase] + 4, 1.0f);
        for (u32 k = 0; k < 3; ++k)
            registers[kCasterLight][k] = static_cast<f32>(light[k]);
        registers[kCasterLight][3] = static_cast<f32>(kInverseRange);
        registers[kCasterBias][0] = static_cast<f32>(kBias);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kCasterRegisters), kOk);
        drawFloor();
        for (const auto& [x, y] : {std::pair{0u, 3u}, {4u, 9u}, {9u, 1u}, {15u, 12u}}) {
            const D3 p = {f64(x), f64(y), 0};
            const D3 v = sub(p, light);
            const f64 d = (c.distance ? std::sqrt(dot(v, v)) * kInverseRange : kFloorDepth) +
                          kBias * (c.map ? red(x) : 1.0);
            expectChannels(x, y, {d, d * d, 0, 1});
        }
    }
}

// Where a material's own technique has no program the fallback draws its surface: in a caster pass
// (the bias presets' words) the caster's moments, its bias as the option says, the alpha test's
// holes kept; in any other pass colour 0, which leaves the light mask unshadowed.
TEST_F(MaterialShadowDraw, TheFallbackCastsInACasterPassAndLeavesNoShadowElsewhere) {
    constexpr f64 kBias = 0.1;
    using namespace shadow;
    // Columns below 4 holes: alpha 0.25 under the threshold 0.5.
    useTexture(0, [](u32 x, u32) { return Texel{1, 1, 1, x < 4 ? 0.25f : 1.0f}; });
    const struct {
        const char* name;
        u32 words; // 0: no caster option selected
        bool casts, biased;
    } cases[] = {
        {"not a caster pass: colour 0", 0, false, false},
        {"caster pass, bias off", kCasterWordMark | kCasterPass, true, false},
        {"caster pass, bias on", kCasterWordMark | kCasterPass | kCasterBiasOn, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0xFFFFFFFFu);
        std::vector<u32> words = {0, 0};
        if (c.words != 0)
            words.push_back(c.words);
        usePixelWords("materialfallback", casterConstants(), words);
        f32 registers[kCasterRegisters][4] = {};
        std::fill(registers[kCasterBase], registers[kCasterBase] + 4, 1.0f);
        registers[kCasterBias][0] = static_cast<f32>(kBias);
        registers[kCasterBias][2] = 0.5f;
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kCasterRegisters), kOk);
        drawFloor();
        for (u32 y : {2u, 13u}) {
            EXPECT_EQ(mBack->pixel(1, y), 0xFFFFFFFFu) << "a hole at row " << y;
            const f64 d = kFloorDepth + (c.biased ? kBias : 0.0);
            for (u32 x : {6u, 14u})
                expectChannels(x, y, c.casts ? std::array<f64, 4>{d, d * d, 0, 1} : std::array<f64, 4>{});
        }
    }
}

// ---- receivers

// Registers of the receiver's table: the shadow info, the receiver block.
constexpr u32 kInfo = 0, kReceiver = 1, kReceiverRegisters = kReceiver + shadow::kReceiverRegisters;

// A block that maps the floor point (x, y) onto the map's texel (x, y) at depth kFloorDepth.
std::array<f32, 92> receiverBlock(f32 attenuation) {
    std::array<f32, 92> b{};
    f32* m = b.data() + shadow::kWordMatrix;
    m[0] = m[5] = 1.0f / 16.0f;
    m[12] = m[13] = 0.5f / 16.0f;
    m[14] = static_cast<f32>(kFloorDepth);
    m[15] = 1.0f;
    b[shadow::kWordMapSize] = b[shadow::kWordMapSize + 1] = 16.0f;
    b[shadow::kWordTexel] = b[shadow::kWordTexel + 1] = 1.0f / 16.0f;
    b[shadow::kWordScale] = shadow::kBlockScale;
    b[shadow::kWordAttenuation] = attenuation;
    return b;
}

// A caster over the floor's left part (columns below 7) at depth 0.3; the rest of the map clear.
constexpr u32 kCasterColumns = 7;
constexpr f64 kCasterDepth = 0.3;

// In the receive pass a receiver writes, in every channel, the share of the shadow's taps under a
// caster times the shadow's attenuation (the block's for the spot and point kinds, 1 for the
// directional ones); a receiver beside the caster writes nothing, so the mask keeps its clear.
TEST_F(MaterialShadowDraw, AReceiverBehindACasterWritesItsShareTimesTheAttenuation) {
    const struct {
        const char* name;
        f32 kind;
        u32 edge; // the filter's kernel, 1 one tap
        f64 attenuation;
    } cases[] = {
        {"spot, one tap", 3, 1, 0.75},
        {"point, one tap", 4, 1, 0.6},
        {"directional: attenuation 1", 1, 1, 1.0},
        {"spot, 3 x 3 kernel", 3, 3, 0.75},
        {"spot, 5 x 5 kernel", 3, 5, 1.0},
    };
    useTexture(0, [](u32 x, u32) {
        const f32 d = x < kCasterColumns ? static_cast<f32>(kCasterDepth) : 1.0f;
        return Texel{d, d * d, 0, 1};
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0);
        std::vector<u32> words = {0, 0};
        if (c.edge > 1)
            words.push_back(kShadowFilterWordMark | c.edge);
        usePixelWords("materialreceiver",
                      {floats("gShadowInfo", kInfo, 1), floats("gShadowReceiver", kReceiver, 23),
                       sampler("FilterPointSampler__ShadowMapTexture", 0)},
                      words);
        f32 registers[kReceiverRegisters][4] = {};
        registers[kInfo][0] = c.kind;
        // The spot's and point's block attenuation; the directional kinds leave theirs 0.
        const auto block = receiverBlock(c.kind >= 3 ? static_cast<f32>(c.attenuation) : 0.0f);
        std::memcpy(registers[kReceiver], block.data(), sizeof(f32) * 92);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kReceiverRegisters), kOk);
        drawFloor();
        for (u32 y : {3u, 8u})
            for (u32 x = 0; x < kSize; ++x) {
                // The taps of columns x - r .. x + r, those left of the caster's edge shadowed.
                const s32 r = static_cast<s32>(c.edge / 2);
                u32 shadowed = 0, taps = 0;
                for (s32 i = -r; i <= r; ++i) {
                    const s32 column = static_cast<s32>(x) + i;
                    // The kernel's taps off the map are lit.
                    if (column >= 0 && column < static_cast<s32>(kSize))
                        shadowed += column < static_cast<s32>(kCasterColumns) ? 1 : 0;
                    ++taps;
                }
                const f64 share = static_cast<f64>(shadowed) / taps * c.attenuation;
                if (share == 0.0)
                    EXPECT_EQ(mBack->pixel(x, y), 0u) << "beside the caster at " << x;
                else
                    expectChannels(x, y, {share, share, share, share});
            }
    }
}

// A directional receiver whose program carries the cascades (and, for a smooth kind, the blend)
// takes the cascade the pixel's view depth (the clip w, 1 here) falls in and, over the last tenth of
// that cascade's range, moves into the next by how far the depth lies into it. Cascade 0 maps floor
// column x onto texel x (the caster's columns below 7 shadowed), cascade 1 onto texel x / 2 (columns
// below 14), so the cascades disagree over columns 7-13.
TEST_F(MaterialShadowDraw, ASmoothReceiverBlendsIntoTheNextCascadeAtItsEnd) {
    using shadow::kFormBlend;
    using shadow::kFormCascades;
    const struct {
        const char* name;
        u32 word;
        f32 splits[3];
    } cases[] = {
        {"sharp at the first cascade's end", kFormCascades, {1.05f, 4.0f, 4.0f}},
        {"smooth at the first cascade's end", kFormCascades | kFormBlend, {1.05f, 4.0f, 4.0f}},
        {"smooth, further into the band", kFormCascades | kFormBlend, {1.02f, 4.0f, 4.0f}},
        {"smooth, short of the band", kFormCascades | kFormBlend, {2.0f, 4.0f, 4.0f}},
        {"smooth in the second cascade", kFormCascades | kFormBlend, {0.5f, 2.0f, 4.0f}},
    };
    useTexture(0, [](u32 x, u32) {
        const f32 d = x < kCasterColumns ? static_cast<f32>(kCasterDepth) : 1.0f;
        return Texel{d, d * d, 0, 1};
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0);
        usePixelWords("materialreceiver",
                      {floats("gShadowInfo", kInfo, 1), floats("gShadowReceiver", kReceiver, 23),
                       sampler("FilterPointSampler__ShadowMapTexture", 0)},
                      {0, 0, kShadowFilterWordMark | c.word});
        f32 registers[kReceiverRegisters][4] = {};
        registers[kInfo][0] = 1; // a directional kind: no attenuation of its own
        auto block = receiverBlock(0.0f);
        std::copy(c.splits, c.splits + 3, block.data() + shadow::kWordSplits);
        f32* second = block.data() + shadow::kWordMatrix + 16;
        second[0] = 0.5f / 16.0f;
        second[5] = 1.0f / 16.0f;
        second[12] = 0.25f / 16.0f;
        second[13] = 0.5f / 16.0f;
        second[14] = static_cast<f32>(kFloorDepth);
        second[15] = 1.0f;
        std::memcpy(registers[kReceiver], block.data(), sizeof(f32) * 92);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kReceiverRegisters), kOk);
        drawFloor();
        // The cascade of depth 1 and the next one's weight, from the splits.
        constexpr f64 kDepth = 1.0;
        u32 first = 3;
        f64 start = 0.0, weight = 0.0;
        for (u32 i = 0; i < 3 && first == 3; ++i) {
            if (kDepth <= c.splits[i]) {
                first = i;
                const f64 band = (c.splits[i] - start) * 0.1;
                if ((c.word & kFormBlend) != 0 && i < 2 && c.splits[i + 1] > c.splits[i] &&
                    kDepth > c.splits[i] - band)
                    weight = (kDepth - (c.splits[i] - band)) / band;
            }
            start = c.splits[i];
        }
        ASSERT_LT(first, 2u);
        for (u32 y : {3u, 12u})
            for (u32 x : {2u, 6u, 7u, 10u, 13u, 14u}) {
                const auto shadowedIn = [x](u32 cascade) {
                    return (cascade == 0 ? x : x / 2) < kCasterColumns ? 1.0 : 0.0;
                };
                const f64 share = shadowedIn(first) + (shadowedIn(first + 1) - shadowedIn(first)) * weight;
                SCOPED_TRACE(::testing::Message() << "column " << x << ", weight " << weight);
                if (share == 0.0)
                    EXPECT_EQ(mBack->pixel(x, y), 0u);
                else
                    expectChannels(x, y, {share, share, share, share});
            }
    }
}

// Over a variance map the share is what Chebyshev's bound leaves unlit: 1 - p_max^power, p_max =
// var / (var + (d - mean)^2), var held up to the block's epsilon; none where d is not past the mean.
// The receiver's d is in the form its caster wrote: the depth through the matrix for a directional
// kind's map (no range in word 3), the distance from the light over the range for a spot kind's.
TEST_F(MaterialShadowDraw, AVarianceReceiversShareIsChebyshevsBound) {
    constexpr f64 kMean = 0.3, kSpread = 0.01, kPower = 2.0, kEpsilon = 0.02;
    const D3 light = {8, 8, 8};
    constexpr f64 kSpotInverseRange = 0.05; // the floor from 0.4 to 0.57 of the range
    useTexture(0, [](u32 x, u32) {
        // Left: a caster of spread kSpread; middle: one of no spread (the epsilon holds); right: behind the
        // floor.
        const f64 mean = x < 11 ? kMean : 0.7;
        const f64 var = x < 5 ? kSpread : 0.0;
        return Texel{static_cast<f32>(mean), static_cast<f32>(mean * mean + var), 0, 1};
    });
    for (const bool spot : {false, true}) {
        SCOPED_TRACE(spot ? "spot: the distance form" : "directional: the depth form");
        clearTo(0);
        usePixelWords("materialreceiver",
                      {floats("gShadowInfo", kInfo, 1), floats("gShadowReceiver", kReceiver, 23),
                       sampler("FilterPointSampler__ShadowMapTexture", 0)},
                      {0, 0, kShadowFilterWordMark | shadow::kFormVariance});
        f32 registers[kReceiverRegisters][4] = {};
        registers[kInfo][0] = spot ? 3 : 2;
        auto block = receiverBlock(1.0f);
        block[shadow::kWordVarianceEpsilon] = static_cast<f32>(kEpsilon);
        block[shadow::kWordPmaxPower] = static_cast<f32>(kPower);
        if (spot) {
            for (u32 k = 0; k < 3; ++k)
                block[shadow::kWordLightPosition + k] = static_cast<f32>(light[k]);
            block[shadow::kWordInverseRange] = static_cast<f32>(kSpotInverseRange);
        }
        std::memcpy(registers[kReceiver], block.data(), sizeof(f32) * 92);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kReceiverRegisters), kOk);
        drawFloor();
        const auto expectedShare = [&](u32 x, u32 y, f64 var) {
            const D3 v = sub(D3{f64(x), f64(y), 0}, light);
            const f64 d = spot ? std::sqrt(dot(v, v)) * kSpotInverseRange : kFloorDepth;
            const f64 spread = std::max(var, kEpsilon), gap = d - kMean;
            return 1.0 - std::pow(spread / (spread + gap * gap), kPower);
        };
        for (u32 y : {2u, 13u}) {
            const f64 spread = expectedShare(2, y, kSpread), none = expectedShare(8, y, 0.0);
            expectChannels(2, y, {spread, spread, spread, spread});
            expectChannels(8, y, {none, none, none, none});
            EXPECT_EQ(mBack->pixel(13, y), 0u) << "the caster lies behind the floor";
        }
    }
}

// An alpha-tested receiver's pass writes its share into every channel, alpha among them (group
// 1's channels are green and alpha): the material's alpha test cuts the holes of its albedo's alpha
// (base colour x base map) and leaves the share whole, a share below the test's reference included.
TEST_F(MaterialShadowDraw, AnAlphaTestedReceiverKeepsItsHolesApartFromTheShareItWrites) {
    constexpr f64 kAttenuation = 0.3, kBaseAlpha = 0.9;
    constexpr u32 kHoleRows = 8;
    constexpr u32 kBase = kReceiverRegisters, kTransform = kBase + 1, kAll = kTransform + 1;
    const struct {
        const char* name;
        u32 writeMask; // the pass's channels: red and blue for group 0, green and alpha for group 1
        bool alphaTest;
    } cases[] = {
        {"group 1, alpha-tested", 0xA, true},
        {"group 0, alpha-tested", 0x5, true},
        {"group 1, no alpha test: no holes", 0xA, false},
    };
    // The caster over the whole map; the base map's rows above kHoleRows are holes (alpha 0.25 x 0.9).
    useTexture(0, [](u32, u32) {
        const f32 d = static_cast<f32>(kCasterDepth);
        return Texel{d, d * d, 0, 1};
    });
    useTexture(1, [](u32, u32 y) { return Texel{1, 1, 1, y < kHoleRows ? 0.25f : 1.0f}; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaTestEnable, c.alphaTest ? 1 : 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaFunc, 7), kOk); // greater or equal
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaRef, 0x80), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, c.writeMask), kOk);
        usePixelWords("materialreceiver",
                      {floats("gShadowInfo", kInfo, 1), floats("gShadowReceiver", kReceiver, 23),
                       floats("gBaseColor", kBase, 1), floats("gTexCoordScaleOffset", kTransform, 1),
                       sampler("FilterPointSampler__ShadowMapTexture", 0),
                       sampler("MaterialSampler__MaterialBaseMap", 1)},
                      {0, 0, 0});
        f32 registers[kAll][4] = {};
        registers[kInfo][0] = 3; // a spot's
        const auto block = receiverBlock(static_cast<f32>(kAttenuation));
        std::memcpy(registers[kReceiver], block.data(), sizeof(f32) * 92);
        registers[kBase][0] = registers[kBase][1] = registers[kBase][2] = 1.0f;
        registers[kBase][3] = static_cast<f32>(kBaseAlpha);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kAll), kOk);
        drawFloor();
        for (u32 y : {2u, 6u, 9u, 14u})
            for (u32 x : {1u, 8u, 15u}) {
                const bool hole = c.alphaTest && y < kHoleRows;
                std::array<f64, 4> expected{};
                for (u32 k = 0; k < 4; ++k)
                    expected[k] = !hole && ((c.writeMask >> k) & 1) != 0 ? kAttenuation : 0.0;
                expectChannels(x, y, expected);
            }
    }
}

// ---- the light mask in the lit colour

constexpr u32 kBase = 0, kSpecular = 2, kEye = 3, kHarmonics = 4, kLight = 11, kMaskTexel = 23,
              kRegisters = 24;

// Each light's diffuse and specular are scaled by (1 - w0 s0)(1 - w1 s1), s0 = max(r, b) and
// s1 = max(g, a) of the mask at the pixel's own window texel, w0 and w1 the light block's floats 3
// and 7 held to 0..1; the harmonics are not shadowed. The floor's right half, where the mask is
// clear, keeps its full light, and a draw that binds no mask is unshadowed.
TEST_F(MaterialShadowDraw, EachLightIsScaledByWhatTheLightMaskLeavesOfIt) {
    const struct {
        const char* name;
        Texel mask;
        f32 w0, w1;
        bool shiny, bound;
        f64 left; // what the mask leaves of the light on the left half
    } cases[] = {
        {"group 0 in red, full", {1, 0, 0, 0}, 1, 0, false, true, 0.0},
        {"group 0: the larger of red and blue", {0.25f, 0, 0.5f, 0}, 1, 0, false, true, 0.5},
        {"group 1: the larger of green and alpha, its weight half",
         {0, 0.4f, 0, 0.8f},
         0,
         0.5f,
         false,
         true,
         0.6},
        {"both groups multiply", {0.5f, 0.5f, 0, 0}, 1, 1, false, true, 0.25},
        {"a light in no group is not shadowed", {1, 1, 1, 1}, 0, 0, false, true, 1.0},
        {"a weight above 1 counts as 1", {0.5f, 0, 0, 0}, 3, 0, false, true, 0.5},
        {"a negative weight counts as 0", {0.5f, 0, 0, 0}, -1, 0, false, true, 1.0},
        {"the highlight is shadowed too", {0.5f, 0, 0, 0}, 1, 0, true, true, 0.5},
        {"no mask bound", {1, 1, 1, 1}, 1, 1, true, false, 1.0},
    };
    const D3 albedo = {0.8, 0.6, 0.4}, spec = {0.3, 0.25, 0.2}, eye = {9, 5, 12};
    constexpr f64 kPower = 8;
    const D3 ambient = {0.1, 0.15, 0.2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0xFF000000u);
        usePixelWords("materialstd",
                      {floats("gBaseColor", kBase, 2), floats("gSpecular", kSpecular, 1),
                       floats("gEyePosition", kEye, 1), floats("gHarmonics", kHarmonics, 7),
                       floats("gLight0", kLight, 12),
                       floats("__ModelSceneTexture0_x1__invsize", kMaskTexel, 1),
                       sampler("MaterialSampler__MaterialBaseMap", 0),
                       sampler("FilterPointSampler__ModelSceneTexture0_x1", 1)},
                      {0, 0, 0});
        if (c.bound)
            useTexture(1, [&](u32 x, u32) { return x < kSize / 2 ? c.mask : Texel{0, 0, 0, 0}; });
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        f32 registers[kRegisters][4] = {};
        for (u32 k = 0; k < 3; ++k) {
            registers[kBase][k] = static_cast<f32>(albedo[k]);
            registers[kSpecular][k] = c.shiny ? static_cast<f32>(spec[k]) : 0.0f;
            registers[kEye][k] = static_cast<f32>(eye[k]);
            // A constant ambient: only the first harmonic, and the block's closing 1.
            registers[kHarmonics + k][3] = static_cast<f32>(ambient[k]);
        }
        registers[kBase][3] = 1.0f;
        registers[kSpecular][3] = c.shiny ? static_cast<f32>(kPower) : 0.0f;
        registers[kHarmonics + 6][3] = 1.0f;
        Light l = infinite({0.3, -0.4, 0.8}, {0.9, 0.8, 0.7});
        l.block[shadow::kLightWordGroup0] = c.w0;
        l.block[shadow::kLightWordGroup1] = c.w1;
        std::memcpy(registers[kLight], l.block.data(), sizeof(f32) * 48);
        registers[kMaskTexel][0] = registers[kMaskTexel][1] = 1.0f / kSize;
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kRegisters), kOk);
        drawFloor();
        for (const auto& [x, y] : {std::pair{1u, 2u}, {6u, 13u}, {9u, 4u}, {14u, 11u}}) {
            D3 toLight;
            const f64 share = l.share({f64(x), f64(y), 0}, toLight);
            const f64 left = x < kSize / 2 ? c.left : 1.0;
            const f64 diffuse = share * std::max(0.0, toLight[2]) * left;
            f64 highlight = 0;
            if (c.shiny) {
                const D3 toEye = unit(sub(eye, {f64(x), f64(y), 0}));
                const D3 h = unit({toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]});
                highlight = share * std::pow(std::max(0.0, h[2]), kPower) * left;
            }
            D3 expected;
            for (u32 k = 0; k < 3; ++k)
                expected[k] =
                    albedo[k] * (ambient[k] + diffuse * l.colour[k]) + highlight * l.colour[k] * spec[k];
            expectPixel(x, y, expected);
        }
    }
}

// A draw that binds cascade slots takes, for each shadow group with a slot bound, the larger of
// its slots' shares (each times its shadow's attenuation: a spot's block word 90, 1 for a
// directional block) in place of the light mask's; a group with no slot keeps the mask's share.
TEST_F(MaterialShadowDraw, TheCascadeSlotsTakeTheMasksPlaceForTheirGroup) {
    constexpr u32 kSlot0 = kRegisters, kSlot1 = kSlot0 + 23, kAll = kSlot1 + 23;
    constexpr f64 kSpotAttenuation = 0.5;
    const D3 albedo = {0.8, 0.6, 0.4};
    // The second shadow in slot 1 (group 0 beside the spot's) or in slot 2 (group 1's); a slot
    // whose map is not named or not bound, or whose receiver block is not named, is no slot, and
    // its group keeps what it had.
    const struct {
        u32 second;
        bool named, bound, received; // its map named, bound; its receiver block named
    } cases[] = {{1, true, true, true},  {2, true, true, true},  {1, false, true, true},
                 {2, false, true, true}, {1, true, false, true}, {2, true, true, false}};
    for (const auto& c : cases) {
        const u32 second = c.second;
        SCOPED_TRACE(::testing::Message()
                     << "the second shadow in slot " << second << (c.named ? "" : ", unnamed")
                     << (c.bound ? "" : ", unbound") << (c.received ? "" : ", no receiver"));
        clearTo(0xFF000000u);
        const std::string slot = std::to_string(second);
        std::vector<ShaderConstant> bindings = {floats("gBaseColor", kBase, 2),
                                                floats("gLight0", kLight, 12),
                                                floats("__ModelSceneTexture0__invsize", kMaskTexel, 1),
                                                floats("gCascadeReceiver0", kSlot0, 23),
                                                sampler("MaterialSampler__MaterialBaseMap", 0),
                                                sampler("FilterPointSampler__ModelSceneTexture0", 1),
                                                sampler("FilterPointSampler__CascadeMapTexture0", 2)};
        if (c.received)
            bindings.push_back(floats(("gCascadeReceiver" + slot).c_str(), kSlot1, 23));
        if (c.named)
            bindings.push_back(sampler(("FilterPointSampler__CascadeMapTexture" + slot).c_str(), 3));
        usePixelWords("materialstd", bindings, {0, 0, 0, 0, 0});
        // The mask: group 0 fully shadowed everywhere (which the slots replace), group 1 at half.
        useTexture(1, [](u32, u32) { return Texel{1, 0.5f, 0, 0}; });
        // Slot 0, a spot's: a caster over columns 0-5; the second, a directional one's: over columns 4-9.
        const auto caster = [](u32 first, u32 last) {
            return [=](u32 x, u32) {
                const f32 d = x >= first && x <= last ? static_cast<f32>(kCasterDepth) : 1.0f;
                return Texel{d, d * d, 0, 1};
            };
        };
        useTexture(2, caster(0, 5));
        if (c.bound)
            useTexture(3, caster(4, 9));
        else
            ASSERT_EQ(mDevice->setTexture(3, nullptr), kOk);
        f32 registers[kAll][4] = {};
        for (u32 k = 0; k < 3; ++k)
            registers[kBase][k] = static_cast<f32>(albedo[k]);
        registers[kBase][3] = 1.0f;
        Light l = infinite({0, 0, 1}, {1, 1, 1});
        l.block[shadow::kLightWordGroup0] = 1.0f;
        l.block[shadow::kLightWordGroup1] = 1.0f;
        std::memcpy(registers[kLight], l.block.data(), sizeof(f32) * 48);
        registers[kMaskTexel][0] = registers[kMaskTexel][1] = 1.0f / kSize;
        auto spot = receiverBlock(static_cast<f32>(kSpotAttenuation));
        spot[61] = 100.0f; // the spot's range
        const auto directional = receiverBlock(0.0f);
        std::memcpy(registers[kSlot0], spot.data(), sizeof(f32) * 92);
        std::memcpy(registers[kSlot1], directional.data(), sizeof(f32) * 92);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kAll), kOk);
        drawFloor();
        for (u32 y : {3u, 12u})
            for (u32 x = 0; x < kSize; ++x) {
                const f64 fromSpot = x <= 5 ? kSpotAttenuation : 0.0,
                          fromSun = c.named && c.bound && c.received && x >= 4 && x <= 9 ? 1.0 : 0.0;
                // One group takes the larger of its slots' shares; two groups multiply what they leave.
                const f64 left = second == 1 || !c.named || !c.bound || !c.received
                                     ? (1.0 - std::max(fromSpot, fromSun)) * (1.0 - 0.5)
                                     : (1.0 - fromSpot) * (1.0 - fromSun);
                D3 expected;
                for (u32 k = 0; k < 3; ++k)
                    expected[k] = albedo[k] * left;
                expectPixel(x, y, expected);
            }
    }
}

// ---- the shadow regions in the lit colour

// The scene light block ("gSceneLight") carries the shadow regions' covers of the drawn object in
// words 5 and 6 (group 0, group 1). An infinite light takes, group by group, the larger of the
// mask's share and the cover; a point light beside it keeps the mask's share alone; a draw without
// a mask takes the covers alone. Lit models and materials alike; a material lit deferred, whose
// light accumulation holds both lights' diffuse light under the mask alone, loses what the cover
// takes beyond the mask from the infinite light.
TEST_F(MaterialShadowDraw, AnInfiniteLightTakesTheShadowRegionsCoverBesideTheMask) {
    constexpr u32 kRegionBase = 0, kRegionHarmonics = 4, kSun = 11, kRegionMaskTexel = 23, kLamp = 24,
                  kScene = 36, kAccumulationTexel = 38, kAll = 39;
    constexpr u32 kAccumulationSampler = 3;
    const struct {
        const char* name;
        Texel mask; // on the left half; none on the right
        bool bound;
        f32 cover0, cover1; // words 5 and 6
        f32 w1;             // both lights' group-1 weight (group 0's is 1)
        f64 sunLeft, sunRight, lampLeft;
    } cases[] = {
        {"a cover of 0.6, no mask", {0, 0, 0, 0}, false, 0.6f, 0, 0, 0.4, 0.4, 1.0},
        {"the cover above the mask's share", {0.3f, 0, 0, 0}, true, 0.6f, 0, 0, 0.4, 0.4, 0.7},
        {"the mask's share above the cover", {0, 0, 0.5f, 0}, true, 0.2f, 0, 0, 0.5, 0.8, 0.5},
        {"group 1's cover under its weight", {0, 0.2f, 0, 0}, true, 0, 0.5f, 0.5f, 0.75, 0.75, 0.9},
        {"both groups multiply", {0, 0, 0, 0}, false, 0.5f, 0.5f, 1, 0.25, 0.25, 1.0},
        {"a cover that is not a number is none", {0, 0, 0, 0}, false, std::nanf(""), 0, 0, 1.0, 1.0, 1.0},
    };
    const struct {
        const char* name;
        const char* routine;
        bool deferred;
    } routines[] = {{"the lit models", "modelcolor", false},
                    {"the standard material", "materialstd", false},
                    {"the standard material lit deferred", "materialstd", true}};
    const D3 albedo = {0.8, 0.6, 0.4}, ambient = {0.1, 0.15, 0.2};
    for (const auto& r : routines)
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << r.name << ", " << c.name);
            clearTo(0xFF000000u);
            usePixelWords(r.routine,
                          {floats("gBaseColor", kRegionBase, 2), floats("gHarmonics", kRegionHarmonics, 7),
                           floats("gLight0", kSun, 12), floats("gLight1", kLamp, 12),
                           floats("gSceneLight", kScene, 2),
                           floats("__ModelSceneTexture0__invsize", kRegionMaskTexel, 1),
                           floats("__LightAccumTarget0__invsize", kAccumulationTexel, 1),
                           sampler("FilterPointSampler__ShadowMapTexture", 0),
                           sampler("FilterPointSampler__ModelSceneTexture0", 1),
                           sampler("MaterialSampler__MaterialBaseMap", 2),
                           sampler("FilterPointSampler__LightAccumTarget0", kAccumulationSampler)},
                          {0, 0, 0, 0, 0});
            if (c.bound)
                useTexture(1, [&](u32 x, u32) { return x < kSize / 2 ? c.mask : Texel{0, 0, 0, 0}; });
            else
                ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
            f32 registers[kAll][4] = {};
            for (u32 k = 0; k < 3; ++k) {
                registers[kRegionBase][k] = static_cast<f32>(albedo[k]);
                registers[kRegionHarmonics + k][3] = static_cast<f32>(ambient[k]);
            }
            registers[kRegionBase][3] = 1.0f;
            registers[kRegionHarmonics + 6][3] = 1.0f;
            Light sun = infinite({0.3, -0.4, 0.8}, {0.5, 0.4, 0.3});
            Light lamp = point({8, 8, 6}, {0.3, 0.35, 0.4}, 0, 30);
            for (Light* l : {&sun, &lamp}) {
                l->block[shadow::kLightWordGroup0] = 1.0f;
                l->block[shadow::kLightWordGroup1] = c.w1;
            }
            std::memcpy(registers[kSun], sun.block.data(), sizeof(f32) * 48);
            std::memcpy(registers[kLamp], lamp.block.data(), sizeof(f32) * 48);
            registers[kRegionMaskTexel][0] = registers[kRegionMaskTexel][1] = 1.0f / kSize;
            registers[kAccumulationTexel][0] = registers[kAccumulationTexel][1] = 1.0f / kSize;
            // Each light's diffuse light at a floor point, and what the mask alone leaves of it.
            const auto diffuseOf = [](const Light& l, u32 x, u32 y) {
                D3 to;
                const f64 share = l.share({f64(x), f64(y), 0}, to);
                return share * std::max(0.0, to[2]);
            };
            const auto maskLeft = [&](u32 x) { return x < kSize / 2 ? c.lampLeft : 1.0; };
            if (r.deferred)
                useTexture(kAccumulationSampler, [&](u32 x, u32 y) {
                    Texel t{0, 0, 0, 1};
                    for (u32 k = 0; k < 3; ++k)
                        t[k] = static_cast<f32>(
                            (diffuseOf(sun, x, y) * sun.colour[k] + diffuseOf(lamp, x, y) * lamp.colour[k]) *
                            maskLeft(x));
                    return t;
                });
            else
                ASSERT_EQ(mDevice->setTexture(kAccumulationSampler, nullptr), kOk);
            registers[kScene + 1][1] = c.cover0;
            registers[kScene + 1][2] = c.cover1;
            ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kAll), kOk);
            drawFloor();
            for (const auto& [x, y] : {std::pair{1u, 2u}, {6u, 13u}, {9u, 4u}, {14u, 11u}}) {
                const bool left = x < kSize / 2;
                const f64 sunLight = diffuseOf(sun, x, y) * (left ? c.sunLeft : c.sunRight);
                const f64 lampLight = diffuseOf(lamp, x, y) * maskLeft(x);
                D3 expected;
                for (u32 k = 0; k < 3; ++k)
                    expected[k] =
                        albedo[k] * (ambient[k] + sunLight * sun.colour[k] + lampLight * lamp.colour[k]);
                expectPixel(x, y, expected);
            }
        }
}

} // namespace
} // namespace port::gpu::material_shadow_test

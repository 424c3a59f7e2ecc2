/*
 * Checks the colour, fade and UV arithmetic of particle draws against expected values written by
 * hand or worked out again in double precision. Most tests loop over a local table of cases and
 * pass a name or the inputs into the failure message, so a failing row can be found. Filter
 * parameters, scroll records and pattern cells are laid out as raw bytes at the offsets the
 * routines read, so field positions and packed bits are tested along with the formulas. The UV set
 * tests reuse one set of fields across successive steps, so a later step depends on what an
 * earlier one left there.
 */
#include "engine/effect/draw/particle_colour.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/resource/effect_anim.h"

#include <gtest/gtest.h>

#include "engine/effect/generator/tests/inert_generator.h"

#include <cstring>
#include <vector>

namespace {

// Expected values come in as f64 so that fractions such as 128 / 255 are not rounded before the
// comparison; the 1e-6 tolerance then absorbs the single precision error of the result. The label
// is needed because each failure is reported at these same lines, whichever case caused it.
void colourExpectVec(const Vector4& got, f64 r, f64 g, f64 b, f64 a, const char* what) {
    EXPECT_NEAR(got.x, r, 1e-6) << what;
    EXPECT_NEAR(got.y, g, 1e-6) << what;
    EXPECT_NEAR(got.z, b, 1e-6) << what;
    EXPECT_NEAR(got.w, a, 1e-6) << what;
}

} // namespace

// The source is split into a brightness, its largest channel, and a colour divided by that
// brightness. The particle's own gain and own colour each replace one half of that split. Source
// (2, 1, 0.5) has brightness 2 and base (1, 0.5, 0.25), so gain 3 gives (3, 1.5, 0.75).
TEST(ParticleColourSource, OwnColourAndGainReplaceTheSource) {
    const Vector4 source = {2.0f, 1.0f, 0.5f, 1.0f};
    const struct {
        const char* name;
        // Values whose flag is clear must be ignored. Those rows therefore hold data that would
        // show if it were read, such as gain 9 or colour bytes 1 to 4.
        u32 flags;
        f32 gain;
        u8 colour[4];
        // Alpha stays outside the gain: it is the source's 1, or the own colour's byte over 255.
        // In the colour row, byte 51 is 0.2, and brightness 2 makes it 0.4.
        f64 expect[4];
    } cases[] = {
        {"neither", 0, 9.0f, {1, 2, 3, 4}, {2.0, 1.0, 0.5, 1.0}},
        {"gain 3", ParticleOwnColour::kHasGain, 3.0f, {}, {3.0, 1.5, 0.75, 1.0}},
        // The source's brightness (2) stays as the gain on the particle's own colour.
        {"colour", ParticleOwnColour::kHasColour, 9.0f, {255, 0, 51, 128}, {2.0, 0.0, 0.4, 128.0 / 255.0}},
        {"both",
         ParticleOwnColour::kHasColour | ParticleOwnColour::kHasGain,
         0.5f,
         {255, 102, 0, 255},
         {0.5, 0.2, 0.0, 1.0}},
    };
    for (const auto& c : cases) {
        ParticleOwnColour own;
        own.mStateFlags = c.flags;
        own.mGain = c.gain;
        std::memcpy(own.mColour, c.colour, 4);
        Vector4 out;
        EXPECT_EQ(&calcParticleColor(own, out, source), &out);
        colourExpectVec(out, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.name);
        Vector4 rgb;
        // The RGB form must give the same three channels but w 0, even in rows whose own colour
        // has an alpha.
        calcParticleColorRGB(own, rgb, Vector3{2.0f, 1.0f, 0.5f, 0.0f});
        colourExpectVec(rgb, c.expect[0], c.expect[1], c.expect[2], 0.0, c.name);
    }
    // A source no brighter than 1 keeps its channels under an own gain.
    ParticleOwnColour own;
    own.mStateFlags = ParticleOwnColour::kHasGain;
    own.mGain = 2.0f;
    Vector4 out;
    // The largest channel is exactly 1, so dividing by it changes nothing and gain 2 simply
    // doubles the channels. Alpha 0.5 is passed through.
    calcParticleColor(own, out, Vector4{0.5f, 0.25f, 1.0f, 0.5f});
    colourExpectVec(out, 1.0, 0.5, 2.0, 0.5, "dim source");
}

// With kOptionFollowX the base colour is blended by x and the brightness above 1 shrinks with it.
// At x 0.5 the gain is 1.5, so the white row expects (1.5, 1.125, 0.9375) and the black row (0.75,
// 0.375, 0.1875).
TEST(ParticleColourFilter, ColourAFollowsXTowardsWhiteOrBlack) {
    const f64 x = 0.5;
    const f64 base[3] = {1.0, 0.5, 0.25}; // (2, 1, 0.5) over its brightness 2
    // Just the excess over 1 is scaled by x, so x 0 would leave gain 1 and x 1 the full
    // brightness.
    const f64 gain = (2.0 - 1.0) * x + 1.0;
    const struct {
        const char* name;
        // The extra 1u in the black row turns the target from white to black. The alpha-only row
        // shows that kOptionAlphaByX by itself leaves the colour channels and their brightness
        // alone.
        u32 options;
        f64 expect[4];
    } cases[] = {
        {"no options", 0, {2.0, 1.0, 0.5, 0.8}},
        {"to white",
         FilterBlock::kOptionFollowX,
         {(1 - (1 - base[0]) * x) * gain, (1 - (1 - base[1]) * x) * gain, (1 - (1 - base[2]) * x) * gain,
          0.8}},
        {"to black, alpha by x",
         FilterBlock::kOptionFollowX | FilterBlock::kOptionAlphaByX | 1u,
         {base[0] * x * gain, base[1] * x * gain, base[2] * x * gain, 0.8 * x}},
        {"alpha only", FilterBlock::kOptionAlphaByX, {2.0, 1.0, 0.5, 0.8 * x}},
    };
    for (const auto& c : cases) {
        generator_test::TestBlock block;
        block.putVec(FilterBlock::kColourA, 2.0f, 1.0f, 0.5f, 0.8f);
        block.put(FilterBlock::kOptions, c.options);
        Vector4 out;
        // A default ParticleOwnColour replaces nothing, so the result comes from the block and x
        // alone.
        calcFilterColorA(ParticleOwnColour{}, out, block.view(), static_cast<f32>(x));
        colourExpectVec(out, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.name);
    }
}

TEST(ParticleColourFilter, ColourBMovesTowardsGreyWhiteOrBlackBySubMode) {
    const f64 x = 0.25;
    const f64 src[3] = {0.4, 0.8, 0.2};
    // The list takes both ends of the range 2 to 5, both white modes, and values on either side of
    // those ranges, which must all fall through to the fade to black.
    for (const u32 mode : {0u, 2u, 5u, 8u, 9u, 1u, 6u, 200u}) {
        generator_test::TestBlock block;
        // The colour B layout puts the vector at kOptions and the sub-mode word at kColourA, the
        // other way round from the colour A test. Alpha 0.7 must not reach the result, whose w is
        // 0.
        block.putVec(FilterBlock::kOptions, 0.4f, 0.8f, 0.2f, 0.7f);
        block.put(FilterBlock::kColourA, mode | 0xAB00u); // only the low byte is the sub-mode
        Vector4 out;
        calcFilterColorB(ParticleOwnColour{}, out, block.view(), static_cast<f32>(x));
        f64 e[3];
        // For the first channel, 0.4 at x 0.25, the branches give 0.5, 0.475, 0.85 and 0.1. No
        // channel exceeds 1, so no gain enters here.
        for (u32 i = 0; i < 3; ++i) {
            if (mode == 0)
                e[i] = 0.5;
            else if (mode >= 2 && mode <= 5)
                e[i] = (src[i] - 0.5) * x + 0.5;
            else if (mode == 8 || mode == 9)
                e[i] = (src[i] - 1.0) * x + 1.0;
            else
                e[i] = src[i] * x;
        }
        colourExpectVec(out, e[0], e[1], e[2], 0.0, std::to_string(mode).c_str());
    }
    // Mid grey whatever x is; a bright source keeps its excess as a gain growing with x.
    generator_test::TestBlock block;
    Vector4 out;
    // Nothing has been put in this block yet, which reads as sub-mode 0. An x of 7 would push any
    // blend far from 0.5, so it shows that x is not used.
    calcFilterColorB(ParticleOwnColour{}, out, block.view(), 7.0f);
    colourExpectVec(out, 0.5, 0.5, 0.5, 0.0, "grey");
    block.put(FilterBlock::kColourA, 7u);
    block.putVec(FilterBlock::kOptions, 4.0f, 2.0f, 1.0f, 0.0f);
    calcFilterColorB(ParticleOwnColour{}, out, block.view(), 0.5f);
    // Brightness 4 leaves base (1, 0.5, 0.25). Sub-mode 7 fades that towards black by 0.5 and the
    // gain is 2.5, so red ends at 1.25.
    const f64 gain = (4.0 - 1.0) * 0.5 + 1.0;
    colourExpectVec(out, 1.0 * 0.5 * gain, 0.5 * 0.5 * gain, 0.25 * 0.5 * gain, 0.0, "bright");
}

TEST(ParticleColourFilter, DrawStateByBlockFlags) {
    // The last row sets both flags to fix their priority: kDrawFlagFixed brings the code back to
    // 72 although kDrawCodeAlt is set, and it also raises the flag and the factor to 1.
    const struct {
        u32 flags;
        u8 flag;
        u32 code;
        f32 factor;
    } cases[] = {
        {0, 0, 72, 0.0f},
        {FilterBlock::kDrawCodeAlt, 0, 66, 0.0f},
        {FilterBlock::kDrawFlagFixed | FilterBlock::kDrawCodeAlt, 1, 72, 1.0f},
    };
    for (const auto& c : cases) {
        generator_test::TestBlock block;
        block.put(FilterBlock::kFlags, c.flags);
        block.put(FilterBlock::kDrawWord, 0xF5A7Fu); // bits 8-11: 0xA
        FilterDrawState state;
        initFilterDrawState(state, block.view());
        EXPECT_EQ(state.mDrawNibble, 0xA) << c.flags;
        EXPECT_EQ(state.mDrawFlag, c.flag) << c.flags;
        EXPECT_EQ(state.mDrawCode, c.code) << c.flags;
        EXPECT_EQ(state.mDrawFactor, c.factor) << c.flags;
    }
}

// The fade is 0 up to the near zero distance, rises to 1 at the near full distance, stays 1 up to
// the far full distance and falls back to 0 at the far zero distance. All four limits are tested
// exactly, since a wrong comparison there would pick the neighbouring band.
TEST(ParticleColourDistance, FadeRampsBetweenTheFourDistances) {
    DrawMaterial m;
    m.mNearZeroDistance = 10.0f;
    m.mNearFullDistance = 20.0f;
    m.mFarFullDistance = 100.0f;
    m.mFarZeroDistance = 200.0f;
    const struct {
        // A no-ramp flag turns its own band to 0 instead of a slope and leaves the other band's
        // slope as it was.
        u32 flags;
        f32 d;
        f64 expect;
    } cases[] = {
        {0, 15.0f, 0.5},
        {0, 150.0f, 0.5},
        {0, 10.0f, 0.0},
        {0, 50.0f, 1.0},
        {0, 200.0f, 0.0},
        {0, 5.0f, 0.0},
        {0, 12.0f, (12.0 - 10.0) / (20.0 - 10.0)},
        {0, 175.0f, 1.0 - (175.0 - 100.0) / (200.0 - 100.0)},
        {0, 20.0f, 1.0},
        {0, 100.0f, 1.0},
        {kDrawMaterialNoNearRamp, 15.0f, 0.0},
        {kDrawMaterialNoNearRamp, 150.0f, 0.5},
        {kDrawMaterialNoFarRamp, 150.0f, 0.0},
        {kDrawMaterialNoFarRamp, 15.0f, 0.5},
    };
    for (const auto& c : cases) {
        m.mFlags = c.flags;
        EXPECT_NEAR(calcDistanceFade(m, c.d), c.expect, 1e-6) << c.d << " flags " << c.flags;
    }
}

TEST(ParticleColourUv, FoldKeepsAPeriodOfTwo) {
    const struct {
        f32 v;
        f32 expect;
    } cases[] = {{1.5f, -0.5f}, {-1.5f, 0.5f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {0.25f, 0.25f}, {3.25f, -0.75f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(foldUv(c.v), c.expect) << c.v;
    const Float2 table[2] = {{0.5f, -0.25f}, {0.75f, 0.5f}};
    Float2 out;
    // The index picks entry 1, and the fold comes after the addition: 0.75 + 0.5 = 1.25 is outside
    // the range although both terms are inside it.
    EXPECT_EQ(&addUvWrapped(table, out, 1, Float2{0.5f, -2.0f}), &out);
    EXPECT_FLOAT_EQ(out.x, 1.25f - 2.0f); // 1.25 folds to -0.75
    EXPECT_FLOAT_EQ(out.y, -1.5f + 2.0f);
    addUvWrapped(table, out, 0, Float2{});
    EXPECT_FLOAT_EQ(out.x, 0.5f);
    EXPECT_FLOAT_EQ(out.y, -0.25f);
}

namespace {

// A Model particle's bytes with scroll record A at 0 and the three B records after it; each record
// begins with its two (u, v) pairs.
struct ColourUvParticle {
    alignas(16) u8 bytes[160] = {};
    // Writes the 16 bytes of the two pairs; the caller must keep offset + 16 within the 160 bytes,
    // as nothing checks it.
    void record(u32 offset, f32 u0, f32 v0, f32 u1, f32 v1) {
        const f32 values[4] = {u0, v0, u1, v1};
        std::memcpy(bytes + offset, values, sizeof(values));
    }
    EffectDataView view() const { return EffectDataView(bytes, sizeof(bytes)); }
};

// One pattern group whose cells lie at u = 0.1 × cell, v = 0.2 × cell.
struct ColourUvAnim {
    // The body is a 32-byte head followed by 24-byte cells. The head holds the offset of the cells
    // at byte 0 and their count at byte 4; a cell's u and v start at its byte 8.
    ColourUvAnim(u32 cells) : body(32 + 24 * cells, 0) {
        const u32 at = 32;
        const u16 count = static_cast<u16>(cells);
        std::memcpy(body.data(), &at, 4);
        std::memcpy(body.data() + 4, &count, 2);
        for (u32 k = 0; k < cells; ++k) {
            const f32 uv[2] = {0.1f * static_cast<f32>(k), 0.2f * static_cast<f32>(k)};
            std::memcpy(body.data() + at + 24 * k + 8, uv, 8);
        }
        // The resource points into the vector's storage, so the vector must not grow afterwards
        // and the struct must not be copied.
        anim.mpBody = body.data();
        anim.mBodySize = static_cast<u32>(body.size());
    }
    // The vector owns these bytes, so the pointer is cleared before the destructor of anim runs.
    ~ColourUvAnim() { anim.mpBody = nullptr; }
    std::vector<u8> body;
    rEffectAnim anim;
};

} // namespace

TEST(ParticleColourUv, ModelSetWithoutScrollGivesTheLayerOffsets) {
    ColourUvAnim anim(4);
    ColourUvParticle particle;
    ModelUvFields fields;
    fields.mPattern.mFlags = FrameAnimCursor::kPlaying | (1u << 13); // never blend: the previous frame
    fields.mPattern.mLastFrame = 3;
    // Layers 0 and 2 take the pattern offset; layers 1 and 3 must stay at (0, 0).
    fields.mPatternLayers = 0b0101;
    const struct {
        f32 frame;
        f64 u, v;
    } cases[] = {
        {2.0f, 0.1 * 2, 0.2 * 2},
        {40.0f, 0.0, 0.0}, // a cell past the group draws cell 0
        {-7.0f, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        // Both halves hold the same frame, so the result does not depend on which half is current.
        fields.mPatternFrame[0] = fields.mPatternFrame[1] = c.frame;
        ModelUvSet set;
        set.mCount = 0;
        buildModelUvSet(particle.view(), fields, set, &anim.anim, 0.5f);
        ASSERT_EQ(set.mCount, 4u);
        for (u32 j = 0; j < 4; ++j) {
            const bool on = (fields.mPatternLayers & (1u << j)) != 0;
            EXPECT_NEAR(set.mUv[j].x, on ? c.u : 0.0, 1e-6) << c.frame << " layer " << j;
            EXPECT_NEAR(set.mUv[j].y, on ? c.v : 0.0, 1e-6) << c.frame << " layer " << j;
        }
    }
    // Blending frames 1 and 2 at t 0.75 gives 1.75: the nearer cell, 2.
    fields.mPattern.mFlags = FrameAnimCursor::kPlaying;
    fields.mPatternFrame[0] = 1.0f;
    fields.mPatternFrame[1] = 2.0f;
    ModelUvSet set;
    buildModelUvSet(particle.view(), fields, set, &anim.anim, 0.75f);
    // The blend picks a whole cell. Mixing the offsets of cells 1 and 2 would give 0.175 here, not
    // 0.2.
    EXPECT_NEAR(set.mUv[0].x, 0.1 * 2, 1e-6);
    EXPECT_NEAR(set.mUv[0].y, 0.2 * 2, 1e-6);
    // A group past the table draws cell 0: no offset.
    fields.mPatternGroup = 9;
    set.mCount = 0;
    buildModelUvSet(particle.view(), fields, set, &anim.anim, 0.75f);
    EXPECT_EQ(set.mUv[0].x, 0.0f);
    EXPECT_EQ(set.mUv[0].y, 0.0f);
    // Without an animation every layer is (0, 0); the count is appended to, never past 4.
    set.mCount = 2;
    buildModelUvSet(particle.view(), fields, set, nullptr, 0.0f);
    EXPECT_EQ(set.mCount, 4u);
    EXPECT_EQ(set.mUv[2].x, 0.0f);
}

TEST(ParticleColourUv, ModelSetScrollRecordsAndSwapLayer) {
    ColourUvParticle particle;
    particle.record(64, 0.1f, 0.2f, 0.3f, 0.6f);    // A
    particle.record(96, 0.5f, 0.5f, 0.7f, 0.9f);    // B(0)
    // B(1) lies 32 bytes after B(0). The fields name just the start of the B records, so later
    // ones are found by that stride.
    particle.record(128, -0.5f, 0.0f, -0.9f, 0.4f); // B(1)
    ModelUvFields fields;
    fields.mScrollA = 64;
    fields.mScrollB = 96;
    // With half 1 current, each record's first pair is the previous one and the blend runs from it
    // to the second pair.
    fields.mCurrentHalf = 1;
    const f64 t = 0.25;
    auto lerp = [t](f64 from, f64 to) { return from + (to - from) * t; };
    {
        // Swap layer 2 with one extra layer: B(1) then B(0); record A is not used.
        fields.mUvWord = (1u << 8) | (2u << 10);
        // The extra layer count starts at bit 8 of the word and the swap layer at bit 10. At t
        // 0.25 the first u is -0.5 - 0.4 * 0.25 = -0.6.
        ModelUvSet set;
        buildModelUvSet(particle.view(), fields, set, nullptr, static_cast<f32>(t));
        ASSERT_EQ(set.mCount, 2u);
        EXPECT_NEAR(set.mUv[0].x, lerp(-0.5, -0.9), 1e-6);
        EXPECT_NEAR(set.mUv[0].y, lerp(0.0, 0.4), 1e-6);
        EXPECT_NEAR(set.mUv[1].x, lerp(0.5, 0.7), 1e-6);
        EXPECT_NEAR(set.mUv[1].y, lerp(0.5, 0.9), 1e-6);
    }
    {
        // No swap, two extra layers: A, B(0), B(1); fixed pairs take the current half as is.
        fields.mUvWord = 2u << 8;
        fields.mOwn.mStateFlags = ParticleOwnColour::kScrollFixed;
        // Without the fixed flag, half 0 would blend from the second pair to the first and give
        // 0.25 for record A at t 0.25, so 0.1 shows that t is ignored.
        fields.mCurrentHalf = 0;
        ModelUvSet set;
        buildModelUvSet(particle.view(), fields, set, nullptr, static_cast<f32>(t));
        ASSERT_EQ(set.mCount, 3u);
        EXPECT_FLOAT_EQ(set.mUv[0].x, 0.1f);
        EXPECT_FLOAT_EQ(set.mUv[1].y, 0.5f);
        EXPECT_FLOAT_EQ(set.mUv[2].x, -0.5f);
    }
    {
        // Swap layer 1, one extra layer: B(0) with L0, then A with L1.
        fields.mUvWord = (1u << 8) | (1u << 10);
        // The fixed flag and half 0 are still set from the block above, so each record gives its
        // first pair.
        ModelUvSet set;
        buildModelUvSet(particle.view(), fields, set, nullptr, 0.0f);
        ASSERT_EQ(set.mCount, 2u);
        EXPECT_FLOAT_EQ(set.mUv[0].x, 0.5f);
        EXPECT_FLOAT_EQ(set.mUv[1].x, 0.1f);
        // A swap layer with no extra layers appends nothing.
        fields.mUvWord = 1u << 10;
        ModelUvSet none;
        buildModelUvSet(particle.view(), fields, none, nullptr, 0.0f);
        EXPECT_EQ(none.mCount, 0u);
    }
}

// The factor becomes 8.8 fixed point and each scaled byte is multiplied and shifted down by 8. A
// factor of 0.5 is 128, so 0xFF becomes 127 (0x7F) and 0x80 becomes 0x40. Modes 1, 3 and 7 scale
// alpha, 2 and 8 scale the three colour bytes, and 0, 9 and 15 leave the colour alone even at
// factor 0.
TEST(ParticleColourSortMode, ScalesAlphaOrColourBySortMode) {
    const u32 colour = 0xFF804020u; // A FF, B 80, G 40, R 20
    const struct {
        u32 mode;
        f32 factor;
        u32 expect;
    } cases[] = {
        {1, 0.5f, 0x7F804020u},
        {7, 0.5f, 0x7F804020u},
        {0, 0.5f, colour},
        {9, 0.5f, colour},
        {15, 0.0f, colour},
        {2, 0.5f, 0xFF402010u},
        {8, 0.25f, 0xFF201008u},
        // A factor above 1 wraps: (0xFF × 384) >> 8 = 382, low byte 0x7E.
        {3, 1.5f, 0x7E804020u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaleColorBySortMode(colour, c.factor, c.mode), c.expect) << c.mode << " " << c.factor;
}

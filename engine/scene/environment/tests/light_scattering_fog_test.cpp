/*
 * Checks the scattering fog in three stages: the constants lateMove derives from the coefficients,
 * the parameters applyFog binds for an object, and the commands draw records for the screen pass.
 * The constants are compared with a separate double-precision calculation; the later tests then
 * require the bound blocks to match getScattering byte for byte. lateMove has to run after the
 * members are set and before the constants are read or bound. The render type decides which of the
 * two drawing paths is active, and the scene's colour type, the legacy flag and the target's
 * encode mode decide how the screen pass is split.
 */
#include "engine/scene/environment/light_scattering_fog.h"

#include "engine/core/reflection/property_list.h"
#include "engine/scene/environment/tests/fog_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using fogtest::FogDrawTest;
using fogtest::Recorded;
namespace P = FogParam;

// The block in double precision, from the coefficients' definitions.
struct Reference {
    // Rows match s0 to s4. The last word of row 4 stays at zero from the initialiser and is not
    // compared.
    double s[5][4];
};
// Works per colour channel from bR and bM, whose sum e is the divisor, so the coefficients must
// not be zero. Density scales rows 1 and 2 only; rows 0 and 3 do not depend on it. sunDir is
// copied as given, so the caller passes a unit vector.
Reference referenceScattering(const double rayleigh[3], const double mie[3], const double sun[3], double g,
                              double d, const double sunDir[3]) {
    const double pi = 3.14159265358979323846;
    Reference r{};
    for (u32 c = 0; c < 3; ++c) {
        const double bR = 1.0 / std::pow(rayleigh[c], 4.0);
        const double bM = 0.00001 / std::pow(mie[c], 0.84);
        const double e = bR + bM;
        r.s[0][c] = -e;
        r.s[1][c] = 3.0 / (16.0 * pi) * bR * (sun[c] / e) * d;
        r.s[2][c] = (sun[c] / e) * (bM / (4.0 * pi)) * (1.0 - g) * (1.0 - g) * d;
        r.s[3][c] = sun[c] / e;
        r.s[4][c] = sunDir[c];
    }
    // The fourth words depend on g alone and are shared by the channels. For g = 0.75 they are
    // -1.5, 1.5625 and 0.0625.
    r.s[0][3] = -2.0 * g;
    r.s[1][3] = g * g + 1.0;
    r.s[2][3] = (1.0 - g) * (1.0 - g);
    r.s[3][3] = 0.0;
    return r;
}

// Reads the block as consecutive floats from s0.x, four to a row, so it depends on
// ScatteringConstants having no gaps between its rows.
void expectNear(const ScatteringConstants& k, const Reference& r) {
    const f32* words = &k.s0.x;
    for (u32 row = 0; row < 5; ++row)
        for (u32 c = 0; c < (row == 4 ? 3u : 4u); ++c) {
            const double expected = r.s[row][c];
            // The tolerance is relative because the sizes differ widely: with the defaults red has
            // about -3.2e-6 in s0 and about 4.65 million in s3. The small absolute part leaves
            // room where the expected value is exactly zero.
            EXPECT_NEAR(words[4 * row + c], expected, 2e-6 * std::fabs(expected) + 1e-12)
                << "s" << row << " " << c;
        }
}

// Pins the member defaults as well as the formulas: nothing is set before lateMove, so a changed
// default fails here. Red is also worked out by hand, which keeps an error in the reference from
// hiding one in the fog.
TEST(ScatteringFogConstants, TheDefaultsAgainstTheDefinitions) {
    uLightScatteringFog fog;
    fog.lateMove();
    const ScatteringConstants& k = fog.getScattering();
    // Red: bR = 1/24^4, bM = 0.00001/100^0.84.
    const double bR = 1.0 / (24.0 * 24.0 * 24.0 * 24.0);
    const double bM = 0.00001 / std::pow(100.0, 0.84);
    EXPECT_NEAR(-k.s0.x, bR + bM, 1e-6 * (bR + bM));
    EXPECT_NEAR(k.s3.x, 15.0 / (bR + bM), 1e-6 * 15.0 / (bR + bM));
    const double rayleigh[3] = {24, 20, 14}, mie[3] = {100, 100, 100}, sun[3] = {15, 15, 15},
                 up[3] = {0, 1, 0};
    expectNear(k, referenceScattering(rayleigh, mie, sun, 0.0, 1.0, up));
    EXPECT_EQ(fog.getConstants().c0.w, 1.0f);
}

// Uses different values per channel, so a mixed-up channel shows, and both signs of g. The
// reference gets g and d from the same f32 values as the fog, so the rounding of -0.4 cannot make
// the two differ.
TEST(ScatteringFogConstants, OtherCoefficientsAsymmetryAndDensity) {
    struct Case {
        double rayleigh[3], mie[3], sun[3];
        f32 g, d;
    } cases[] = {
        {{30, 18, 9}, {50, 80, 120}, {10, 8, 4}, 0.75f, 0.5f},
        {{24, 20, 14}, {100, 100, 100}, {15, 15, 15}, -0.4f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        uLightScatteringFog fog;
        fog.mRaylieghScattering = Vector3{f32(c.rayleigh[0]), f32(c.rayleigh[1]), f32(c.rayleigh[2]), 0.0f};
        fog.mMeiScattering = Vector3{f32(c.mie[0]), f32(c.mie[1]), f32(c.mie[2]), 0.0f};
        fog.mSunColor = Vector3{f32(c.sun[0]), f32(c.sun[1]), f32(c.sun[2]), 0.0f};
        fog.mMeiDirective = c.g;
        fog.mDensity = c.d;
        // The length comes from x, y and z only: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
        // Had the 5 in w been counted, the divisor would be about 7.07.
        fog.mSunDir = Vector3{3.0f, 0.0f, 4.0f, 5.0f};
        fog.lateMove();
        const double dir[3] = {0.6, 0.0, 0.8};
        expectNear(fog.getScattering(), referenceScattering(c.rayleigh, c.mie, c.sun, c.g, c.d, dir));
        EXPECT_EQ(fog.getConstants().c0.w, c.d);
        // lateMove writes the normalised direction back into the member and clears w, so the
        // caller's vector is changed and not just the constants.
        EXPECT_EQ(fog.mSunDir.w, 0.0f);
    }
}

// At g = 1 the factor (1 - g) squared is exactly zero, which removes the whole of s2, while -2g
// and g * g + 1 give exactly -2 and 2. These values have no rounding, so they are compared for
// equality.
TEST(ScatteringFogConstants, AnAsymmetryOfOneClearsTheMieTerm) {
    uLightScatteringFog fog;
    fog.mMeiDirective = 1.0f;
    fog.lateMove();
    const ScatteringConstants& k = fog.getScattering();
    EXPECT_EQ(k.s2.x, 0.0f);
    EXPECT_EQ(k.s2.y, 0.0f);
    EXPECT_EQ(k.s2.z, 0.0f);
    EXPECT_EQ(k.s2.w, 0.0f);
    EXPECT_EQ(k.s0.w, -2.0f);
    EXPECT_EQ(k.s1.w, 2.0f);
}

// Dividing by a length near zero would give huge or undefined components, so such a vector keeps
// its x, y and z. The last case shows that a w of 1 does not count as length. In all three w ends
// up zero.
TEST(ScatteringFogConstants, AShortSunDirectionIsLeftAsItIs) {
    struct Case {
        Vector3 in;
        Vector3 out;
    } cases[] = {
        {{0.0f, 0.0f, 1e-8f, 3.0f}, {0.0f, 0.0f, 1e-8f, 0.0f}},
        {{0.0f, 2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        uLightScatteringFog fog;
        fog.mSunDir = c.in;
        fog.lateMove();
        EXPECT_EQ(fog.mSunDir.x, c.out.x);
        EXPECT_EQ(fog.mSunDir.y, c.out.y);
        EXPECT_EQ(fog.mSunDir.z, c.out.z);
        EXPECT_EQ(fog.mSunDir.w, 0.0f);
        // The constants take the direction after this step, so they agree with the member whether
        // it was normalised or left alone.
        EXPECT_EQ(fog.getScattering().s4.z, c.out.z);
    }
}

TEST(ScatteringFogProperties, TheKindsEntriesFollowTheBase) {
    uLightScatteringFog fog;
    DvPropertyList list;
    fog.registerProperties(&list);
    std::vector<std::pair<std::string, u32>> entries;
    bool own = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        // Turns true at the group named "Scattering" and stays so. Base entries before it are
        // skipped, and everything after it is collected, so an extra entry at the end would fail
        // the comparison.
        own = own || std::string(p->mName) == "Scattering";
        // Packs type and attributes into one word, attributes from bit 16 up, the same form as the
        // expected list: 0x60000 there means attributes 6.
        if (own)
            entries.emplace_back(p->mName, p->type() | p->attributes() << 16);
    }
    using T = PropertyType;
    auto e = [](const char* name, T type, u32 attributes = 0) {
        return std::pair<std::string, u32>{name, static_cast<u32>(type) | attributes};
    };
    const std::vector<std::pair<std::string, u32>> expected = {e("Scattering", T::Group, 0x60000),
                                                               e("mRaylieghScattering", T::Vector3),
                                                               e("mMeiScattering", T::Vector3),
                                                               e("mMeiDirective", T::F32),
                                                               e("mDensity", T::F32),
                                                               e("Sun", T::Group, 0x60000),
                                                               e("mSunColor", T::Vector3),
                                                               e("mSunDir", T::Vector3)};
    // Compares whole lists, so the order and the number of entries count as well as the contents.
    EXPECT_EQ(entries, expected);
    EXPECT_NE(list.findByName("mUseHighPrecisionModel"), nullptr) << "the base's entries come first";
}

// ---- per-object fog ----

class ScatteringFogApply : public FogDrawTest {
protected:
    // Height type 1 is what the test expects to see as kHeightKeyForm1 in the height entries.
    // lateMove runs here so the blocks are ready before applyFog binds them.
    ScatteringFogApply() {
        mFog.mHeightType = 1;
        mFog.lateMove();
    }
    uLightScatteringFog mFog;
};

TEST_F(ScatteringFogApply, ActiveFogBindsBothBlocksAndItsOwnEntries) {
    // Type 0 is active in the pass tried, type 1 not yet in pass 15 but in pass 16, and type 2 not
    // in pass 20. The device is not reset between cases, so an inactive case after an active one
    // must undo its entries.
    struct Case {
        const char* what;
        s32 renderType;
        u32 pass;
        bool scene;
        bool active;
    } cases[] = {
        {"type 0", 0, 2, true, true},
        {"type 1, pass 15", 1, 15, true, false},
        {"type 1, pass 16 and no scene: no scene is needed", 1, 16, false, true},
        {"type 2", 2, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts another entry in the slot first, so finding 1201 afterwards shows that applyFog
        // selected it, in the inactive cases too.
        d().setParameterEntry(1201, 1202);
        // The pass is the low five bits of the word; the remaining bits are kept as they were.
        d().mPassWord = (d().mPassWord & ~31u) | c.pass;
        d().mpScene = c.scene ? &mScene : nullptr;
        mFog.mRenderType = c.renderType;
        mFog.applyFog(&d());
        EXPECT_EQ(entryOf(1201), 1201);
        if (!c.active) {
            EXPECT_EQ(entryOf(1221), 1221);
            // Both scattering slots fall back to entry 1221 when the fog is off; the second does
            // not return to its own number.
            EXPECT_EQ(entryOf(1228), 1221);
            continue;
        }
        EXPECT_EQ(entryOf(1221), static_cast<s32>(P::kScatterObjectA));
        EXPECT_EQ(entryOf(1228), static_cast<s32>(P::kScatterObjectB));
        // The low 12 bits of a parameter key are its entry index, so the key is masked before it
        // is compared with what the slot holds.
        EXPECT_EQ(entryOf(1204), static_cast<s32>(P::kHeightKeyForm1 & 0xFFFu));
        EXPECT_EQ(entryOf(1205), static_cast<s32>(P::kHeightKeyForm1 & 0xFFFu));
        const f32* scattering = d().block(P::kScattering);
        const f32* constants = d().block(P::kConstants);
        ASSERT_NE(scattering, nullptr);
        ASSERT_NE(constants, nullptr);
        EXPECT_EQ(std::memcmp(scattering, &mFog.getScattering(), sizeof(ScatteringConstants)), 0);
        EXPECT_EQ(std::memcmp(constants, &mFog.getConstants(), sizeof(FogConstants)), 0);
        // The scattering form uses none of these textures, so they must be null while it is
        // active.
        for (const u32 texture : {815u, 816u, 817u, 818u, 819u})
            EXPECT_EQ(textureOf(texture), nullptr) << texture;
    }
}

// ---- the screen pass ----

class ScatteringFogDraw : public FogDrawTest {
protected:
    ScatteringFogDraw() {
        // The first targets of passes 16 and 20, whose encode mode picks the two-step variant.
        for (u32 i = 0; i < 2; ++i)
            mPassTarget[i] =
                new (size_t{16}) nDraw::Texture(kWidth, kHeight, 1, 1, 39, 2, 0, nullptr, nullptr);
        // The test changes the encode mode on these two targets only. Index 0 goes with pass 16
        // and render type 1, index 1 with pass 20 and render type 2.
        mScene.mpPassTargets[16][0] = mPassTarget[0];
        mScene.mpPassTargets[20][0] = mPassTarget[1];
    }
    // The scene belongs to the base fixture and is destroyed after this body, so its pointers are
    // cleared before the textures are released.
    ~ScatteringFogDraw() override {
        mScene.mpPassTargets[16][0] = mScene.mpPassTargets[20][0] = nullptr;
        for (nDraw::Texture* target : mPassTarget)
            target->release();
    }
    std::vector<Recorded> quads() const { return recordedOf(DrawCommandType::Draw); }

    nDraw::Texture* mPassTarget[2]; // passes 16 and 20
    uLightScatteringFog mFog;
};

// With a copy of the scene as input, one opaque draw can do the whole job. A float scene is not
// copied and is blended in two draws. Legacy mode does both: it copies and still takes two steps,
// with the encoded first one whatever the target says.
TEST_F(ScatteringFogDraw, OneStepOverACopyOrTwoStepsBlended) {
    struct Case {
        const char* what;
        s32 renderType;
        u32 sceneMode;
        bool legacy;
        u32 encode; // of the pass's first target
        bool copies;
        std::vector<u32> variants;
    } cases[] = {
        {"current form over a copy", 2, 0, false, 0, true, {P::kScatterSingleStep}},
        {"type 1 over a copy", 1, 1, false, 0, true, {P::kScatterSingleStep}},
        {"float scene, plain target", 2, 2, false, 0, false, {P::kScatterFirstStep, P::kScatterSecondStep}},
        {"float scene, encode 1",
         1,
         2,
         false,
         1,
         false,
         {P::kScatterFirstStepEncoded, P::kScatterSecondStep}},
        {"float scene, encode 6",
         2,
         2,
         false,
         6,
         false,
         {P::kScatterFirstStepEncoded, P::kScatterSecondStep}},
        {"float scene, encode 5", 2, 2, false, 5, false, {P::kScatterFirstStep, P::kScatterSecondStep}},
        {"legacy copies and takes two steps",
         2,
         0,
         true,
         0,
         true,
         {P::kScatterFirstStepEncoded, P::kScatterSecondStep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies and draws are counted per case, so each case needs a fresh recording.
        restart();
        d().setViewport(8, 16, 520, 400);
        mScene.mColorType = c.sceneMode;
        // The pass the render type reads has the case's encode mode, the other one another.
        const u32 used = c.renderType == 1 ? 0 : 1;
        // The encode mode sits from bit 20 up, so 6 is stored as 0x600000. For type 1 it is read
        // from pass 16's target, although the draws themselves are recorded under pass 15.
        mPassTarget[used]->mpRenderTargetViews[0]->mMiscFlags = c.encode << 20;
        // The unused target is set to mislead: 1 beside a plain 0 or 5, and 5 beside a 1. Reading
        // the wrong target in those cases would pick the other first step and fail the variant
        // check.
        mPassTarget[1 - used]->mpRenderTargetViews[0]->mMiscFlags = (c.encode == 1 ? 5u : 1u) << 20;
        mFog.mRenderType = c.renderType;
        mFog.mLegacyMode = c.legacy;
        mFog.lateMove();
        mFog.draw(&d());
        // The texture for the scene's colours goes with the render type. It is expected as the
        // bound input further down even where no copy is recorded.
        nDraw::Texture* copy = c.renderType == 1 ? &mCopy15 : &mCopy20;
        const std::vector<Recorded> copies = recordedOf(DrawCommandType::CopyToTexture);
        ASSERT_EQ(copies.size(), c.copies ? 1u : 0u);
        if (c.copies) {
            // The viewport's edges, left 8, top 16, right 520 and bottom 400, are the source
            // rectangle, and the copy lands at the same corner. Pixels keep their position, so
            // both textures can be read at the same place.
            const auto& record = copies[0].as<DrawCopyRecord>();
            EXPECT_EQ(record.destination, copy);
            EXPECT_EQ(record.sourceRect[0], 8);
            EXPECT_EQ(record.sourceRect[1], 16);
            EXPECT_EQ(record.sourceRect[2], 520);
            EXPECT_EQ(record.sourceRect[3], 400);
            EXPECT_EQ(record.destinationX, 8);
            EXPECT_EQ(record.destinationY, 16);
        }
        const std::vector<Recorded> draws = quads();
        ASSERT_EQ(draws.size(), c.variants.size());
        for (u32 i = 0; i < draws.size(); ++i) {
            SCOPED_TRACE(i);
            const DrawRecordSet& r = draws[i].as<DrawPrimitiveRecord>().records;
            EXPECT_EQ(drawKeyPass(draws[i].key), c.renderType == 1 ? 15u : 20u);
            EXPECT_EQ(entryAt(r, 1195), static_cast<s32>(c.variants[i]));
            // One draw replaces the target and is opaque. With two, the order matters: the first
            // step has its own blend state and the second is laid over the result.
            const u32 blend = c.variants.size() == 1 ? DrawParam::kBlendOpaque
                                                     : (i == 0 ? P::kBlendFirstStep : P::kBlendOverlay);
            EXPECT_EQ(r.state->blend, reinterpret_cast<nDraw::BlendState*>(defaultOf(blend)));
            EXPECT_EQ(valueAt(r, 790), reinterpret_cast<uintptr_t>(copy));
            EXPECT_EQ(valueAt(r, 792), reinterpret_cast<uintptr_t>(&mSceneDepth));
            EXPECT_EQ(r.shader->techniqueWord & 0xFFFFu, P::kScreenTechnique & 0xFFFu);
            const f32* scattering = blockAt(r, 677);
            ASSERT_NE(scattering, nullptr);
            EXPECT_EQ(std::memcmp(scattering, &mFog.getScattering(), sizeof(ScatteringConstants)), 0);
            EXPECT_NE(blockAt(r, 509), nullptr);
        }
        // Only the fixed state and the blocks are put back: the last variant stays selected.
        EXPECT_EQ(entryOf(1195), static_cast<s32>(c.variants.back()));
    }
    mScene.mColorType = 0;
}

// Render type 0 is fog applied per object only, so draw has nothing to do. Type 2 would draw,
// which leaves the missing depth as the sole reason for the second result. The command count must
// stay at zero, so not even a scene copy may be recorded first.
TEST_F(ScatteringFogDraw, NoScreenPassForRenderTypeZeroOrWithoutSceneDepth) {
    mFog.mRenderType = 0;
    mFog.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    mFog.mRenderType = 2;
    mScene.mpDepthStencil = nullptr;
    mFog.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
}

} // namespace

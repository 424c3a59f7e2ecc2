// The light particle's rules: the settings its block gives, the light colour, the unit's radii when
// the far radius is not beyond the near one, the radii and cone steps with any rates, and the
// culling group that is never distance-culled.
#include "engine/effect/kinds/light_particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace light_particle_test {

struct SettingsCase {
    u32 settings;
    u32 typeWord;
    u8 type;
    u8 mode;
    u32 flags;
    f32 balance;
};

TEST(LightParticle, SettingsFollowBitsFourAndOneAndTheTypeNibble) {
    const SettingsCase cases[] = {
        {0x00, 0x0000, 0, 0, 0x48, 0.0f},
        {0x02, 0x0100, 1, 0, 0x42, 0.0f},
        {0x10, 0x0200, 2, 1, 0x48, 1.0f},
        {0x12, 0x0F00, 15, 1, 0x48, 1.0f}, // bit 4 wins over bit 1
        // The colour pick byte and the track offset above the nibble are not the type.
        {0x00, 0xFFFF10FF, 0, 0, 0x48, 0.0f},
    };
    for (const SettingsCase& c : cases) {
        const LightSettings s = lightSettingsFromBlock(c.settings, c.typeWord);
        EXPECT_EQ(s.mType, c.type) << std::hex << c.settings << " " << c.typeWord;
        EXPECT_EQ(s.mMode, c.mode) << std::hex << c.settings;
        EXPECT_EQ(s.mFlags, c.flags) << std::hex << c.settings;
        EXPECT_EQ(s.mBalance, c.balance) << std::hex << c.settings;
    }
}

TEST(LightParticle, OnlyTypeOneIsASpotLight) {
    for (u32 type = 0; type < 16; ++type) {
        const LightSettings s = lightSettingsFromBlock(0, type << 8);
        EXPECT_EQ(isSpotLightType(s.mType), type == 1) << type;
    }
}

TEST(LightParticle, ColourIsRgbTimesAlphaTimesScalarOverByteSquared) {
    struct Case {
        u32 rgba;
        f32 scalarA;
        Vector4 expected;
    };
    const Case cases[] = {
        {0xFF336699u, 1.0f, {0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0.0f}},
        {0x80FFFFFFu,
         2.0f,
         {255.0f * 128.0f * 2.0f / 65025.0f, 255.0f * 128.0f * 2.0f / 65025.0f,
          255.0f * 128.0f * 2.0f / 65025.0f, 0.0f}},
        {0x00FFFFFFu, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}}, // alpha 0: dark
        {0xFF0000FFu, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}}, // scalar 0: dark
    };
    for (const Case& c : cases) {
        const Vector4 got = calcLightColor(c.rgba, c.scalarA);
        EXPECT_NEAR(got.x, c.expected.x, 1e-5f) << std::hex << c.rgba;
        EXPECT_NEAR(got.y, c.expected.y, 1e-5f) << std::hex << c.rgba;
        EXPECT_NEAR(got.z, c.expected.z, 1e-5f) << std::hex << c.rgba;
        EXPECT_EQ(got.w, 0.0f);
    }
}

TEST(LightParticle, FarNotBeyondNearEndsOneBeyondNear) {
    struct Case {
        f32 nearRadius, farRadius, start, end;
    };
    const Case cases[] = {
        {2.0f, 5.0f, 2.0f, 5.0f},   // far beyond near: as given
        {2.0f, 2.0f, 2.0f, 3.0f},   // equal
        {4.0f, 1.0f, 4.0f, 5.0f},   // far below near
        {0.0f, 0.0f, 0.0f, 1.0f},   // both 0
        {0.0f, 1e-6f, 0.0f, 1e-6f}, // just beyond
    };
    for (const Case& c : cases) {
        const LightRange r = lightRange(c.nearRadius, c.farRadius);
        EXPECT_EQ(r.mStart, c.start) << c.nearRadius << " " << c.farRadius;
        EXPECT_EQ(r.mEnd, c.end) << c.nearRadius << " " << c.farRadius;
        EXPECT_GT(r.mEnd, r.mStart);
    }
}

TEST(LightParticle, ConeAnglesStayWithinZeroAndOneEighty) {
    struct Case {
        f32 previous, rate, expected;
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    const Case cases[] = {
        {30.0f, 5.0f, 35.0f}, {179.0f, 5.0f, 180.0f}, {3.0f, -5.0f, 0.0f},    {0.0f, -inf, 0.0f},
        {90.0f, inf, 180.0f}, {90.0f, nan, 0.0f},     {180.0f, 0.0f, 180.0f}, {0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepConeAngle(c.previous, c.rate), c.expected) << c.previous << " + " << c.rate;

    // Many steps of a large rate either way end on the bounds, never past them.
    LightSpotBlock spot{};
    spot.mInner[0] = 10.0f;
    spot.mOuter[0] = 170.0f;
    spot.mInnerRate = 37.5f;
    spot.mOuterRate = -61.0f;
    u32 prev = 0;
    for (int step = 0; step < 10; ++step) {
        const u32 cur = prev ^ 1u;
        spot.stepConeAngles(prev, cur);
        EXPECT_GE(spot.mInner[cur], 0.0f);
        EXPECT_LE(spot.mInner[cur], 180.0f);
        EXPECT_GE(spot.mOuter[cur], 0.0f);
        EXPECT_LE(spot.mOuter[cur], 180.0f);
        prev = cur;
    }
    EXPECT_EQ(spot.mInner[prev], 180.0f);
    EXPECT_EQ(spot.mOuter[prev], 0.0f);
}

TEST(LightParticle, RadiiStepClampsAtZeroAndEndsWhenBothAreZero) {
    LightParticle p{};
    p.mParticleState = LightParticle::kStateRadiiChange;
    p.mNear = 1.0f;
    p.mFar = 3.0f;
    p.mNearRate = -0.75f;
    p.mFarRate = -1.0f;
    EXPECT_TRUE(p.stepRadii()); // 0.25, 2
    EXPECT_TRUE(p.stepRadii()); // 0 (held), 1
    EXPECT_EQ(p.mNear, 0.0f);
    EXPECT_EQ(p.mFar, 1.0f);
    EXPECT_FALSE(p.stepRadii()); // 0, 0: the particle ends
    EXPECT_EQ(p.mFar, 0.0f);

    // Without the change bit the birth radii stay, whatever the rates say.
    LightParticle still{};
    still.mNear = 2.0f;
    still.mFar = 0.0f;
    still.mNearRate = -5.0f;
    EXPECT_TRUE(still.stepRadii());
    EXPECT_EQ(still.mNear, 2.0f);
    EXPECT_EQ(still.mFar, 0.0f);
}

} // namespace light_particle_test

// What a light-shaft particle writes into its unit: the cookie region (the whole texture without a
// pattern), the colour lit by the intensity, the range and field of view from the size and the
// block, and the aim along the beam axis turned by the particle's frame.
#include "engine/effect/kinds/light_shaft_unit_params.h"

#include "engine/scene/reflection/light_shaft.h"

#include <gtest/gtest.h>

namespace light_shaft_unit_params_test {

ShaftSliceParams shaftBlock(u32 axisCode) {
    ShaftSliceParams p;
    p.mAxisCode = axisCode;
    p.mNearDistance = 0.5f;
    p.mFarDistance = 4.0f;
    p.mNearWidth = 35.0f;
    p.mFarWidth = 99.0f; // not the unit's
    return p;
}

// A quarter turn about z: x goes to y, y to -x.
Matrix44 quarterTurn() {
    Matrix44 m;
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[2][2] = 1.0f;
    m.m[3][0] = 100.0f; // the translation is not the beam's
    m.m[3][3] = 1.0f;
    return m;
}

TEST(LightShaftUnitParamsTest, ColourRangeAndAimFollowTheParticle) {
    ShaftUnitInputs in;
    in.mColor = 0x80FF3300u; // a 0x80, b 0xFF, g 0x33, r 0x00
    in.mIntensity88 = 0x200; // x 2
    in.mSize = 2.0f;
    in.mFrame = quarterTurn();
    in.mPosition = {1.0f, 2.0f, 3.0f, 0.0f};
    in.mRegion = {0.25f, 0.5f, 0.75f, 1.0f};
    const ShaftUnitParams p = shaftUnitParams(shaftBlock(0), in);
    EXPECT_FLOAT_EQ(p.mColor.x, 0.0f);
    EXPECT_FLOAT_EQ(p.mColor.y, 2.0f * 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(p.mColor.z, 2.0f);
    EXPECT_FLOAT_EQ(p.mColor.w, 0x80 / 255.0f); // alpha not lit
    EXPECT_FLOAT_EQ(p.mNear, 1.0f);
    EXPECT_FLOAT_EQ(p.mFar, 8.0f);
    EXPECT_FLOAT_EQ(p.mFov, 35.0f);
    EXPECT_EQ(p.mRegion.x, 0.25f);
    EXPECT_EQ(p.mRegion.w, 1.0f);
    // Axis +x, 7 long, turned onto +y.
    EXPECT_FLOAT_EQ(p.mPosition.y, 2.0f);
    EXPECT_NEAR(p.mLookAt.x, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(p.mLookAt.y, 9.0f);
    EXPECT_FLOAT_EQ(p.mLookAt.z, 3.0f);

    uLightShaft unit;
    applyShaftUnitParams(unit, p);
    EXPECT_FLOAT_EQ(unit.mLSNear, 1.0f);
    EXPECT_FLOAT_EQ(unit.mLSFar, 8.0f);
    EXPECT_FLOAT_EQ(unit.mLSFov, 35.0f);
    EXPECT_FLOAT_EQ(unit.mColor.z, 2.0f);
    EXPECT_FLOAT_EQ(unit.mRegion.y, 0.5f);
    EXPECT_FLOAT_EQ(unit.mPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(unit.mLookAt.y, 9.0f);
}

TEST(LightShaftUnitParamsTest, TheAimIsTheBeamAxisTurnedByTheWholeFrame) {
    // Every entry distinct, so each row and column a beam takes shows in its look-at point.
    Matrix44 frame;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            frame.m[r][c] = static_cast<f32>(10 * r + c + 1);
    const struct {
        u32 axisCode;
        u32 row;
        f32 sign;
    } cases[] = {{0, 0, 1.0f}, {1, 0, -1.0f}, {2, 1, 1.0f}, {3, 1, -1.0f}, {4, 2, 1.0f}, {5, 2, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axisCode);
        ShaftUnitInputs in;
        in.mSize = 2.0f; // near 1, far 8: the beam is 7 long
        in.mFrame = frame;
        in.mPosition = {1.0f, 2.0f, 3.0f, 0.0f};
        const ShaftUnitParams p = shaftUnitParams(shaftBlock(c.axisCode), in);
        const f32 length = 7.0f * c.sign;
        EXPECT_FLOAT_EQ(p.mLookAt.x, 1.0f + length * frame.m[c.row][0]);
        EXPECT_FLOAT_EQ(p.mLookAt.y, 2.0f + length * frame.m[c.row][1]);
        EXPECT_FLOAT_EQ(p.mLookAt.z, 3.0f + length * frame.m[c.row][2]);
    }
}

TEST(LightShaftUnitParamsTest, WithoutAPatternTheWholeCookieIsUsed) {
    ShaftUnitInputs in;
    in.mRegion = patternCellRect(EffectDataView());
    in.mSize = 1.0f;
    in.mFrame = quarterTurn();
    const ShaftUnitParams p = shaftUnitParams(shaftBlock(4), in);
    EXPECT_EQ(p.mRegion.x, 0.0f);
    EXPECT_EQ(p.mRegion.y, 0.0f);
    EXPECT_EQ(p.mRegion.z, 1.0f);
    EXPECT_EQ(p.mRegion.w, 1.0f);
    // Axis +z stays on z under the turn.
    EXPECT_FLOAT_EQ(p.mLookAt.z, 3.5f);
}

TEST(LightShaftUnitParamsTest, UnitsGoOnTheSpawnedUnitLines) {
    EXPECT_EQ(shaftUnitMoveLine(false), 30u);
    EXPECT_EQ(shaftUnitMoveLine(true), 31u);
}

} // namespace light_shaft_unit_params_test

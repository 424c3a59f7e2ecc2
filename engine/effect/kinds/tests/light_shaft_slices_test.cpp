// The light shaft's slices: where they lie along the beam, their widths and alphas (the spacing
// and alphas worked out by hand from the ease curve), the single slice and the counts that draw
// nothing, and the four vertices one slice becomes.
#include "engine/effect/kinds/light_shaft_slices.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace light_shaft_slices_test {

// The spacing curve as a cubic Bezier 0, p1, p2, 1, in double.
double bezier(double p1, double p2, double t) {
    const double s = 1.0 - t;
    return 3.0 * s * s * t * p1 + 3.0 * s * t * t * p2 + t * t * t;
}

// The frame of a beam of size `size` along its own axes from `at`.
Matrix44 beamFrame(f32 size, const Vector3& at) {
    Matrix44 m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = size;
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    m.m[3][3] = 1.0f;
    return m;
}

ShaftSliceParams beam(u32 count, f32 farAlpha) {
    ShaftSliceParams p;
    p.mCount = count;
    p.mAxisCode = 2; // +y
    p.mFarAlpha = farAlpha;
    p.mNearDistance = 1.0f;
    p.mFarDistance = 5.0f;
    p.mNearWidth = 2.0f;
    p.mFarWidth = 6.0f;
    p.mSpacing = {0.2f, 0.9f};
    return p;
}

TEST(LightShaftSlicesTest, BlockFieldsAreReadAtTheirOffsets) {
    std::vector<u8> bytes(0x1c8, 0);
    auto put = [&](u32 at, f32 v) { std::memcpy(&bytes[at], &v, 4); };
    const u32 axisWord = 0x00070543u; // beam axis 3, slice count 7
    std::memcpy(&bytes[LightShaftBlock::kAxisWord], &axisWord, 4);
    put(LightShaftBlock::kFarAlpha, 0.5f);
    put(LightShaftBlock::kNearDistance, 1.5f);
    put(LightShaftBlock::kFarDistance, 9.0f);
    put(LightShaftBlock::kNearWidth, 2.5f);
    put(LightShaftBlock::kFarWidth, 4.0f);
    put(LightShaftBlock::kSpacingCurve, 0.25f);
    put(LightShaftBlock::kSpacingCurve + 4, 0.75f);
    const ShaftSliceParams p =
        readShaftSliceParams(EffectDataView(bytes.data(), static_cast<u32>(bytes.size())));
    EXPECT_EQ(p.mCount, 7u);
    EXPECT_EQ(p.mAxisCode, 3u);
    EXPECT_FLOAT_EQ(p.mFarAlpha, 0.5f);
    EXPECT_FLOAT_EQ(p.mNearDistance, 1.5f);
    EXPECT_FLOAT_EQ(p.mFarDistance, 9.0f);
    EXPECT_FLOAT_EQ(p.mNearWidth, 2.5f);
    EXPECT_FLOAT_EQ(p.mFarWidth, 4.0f);
    EXPECT_FLOAT_EQ(p.mSpacing.p1, 0.25f);
    EXPECT_FLOAT_EQ(p.mSpacing.p2, 0.75f);

    // A block that ends before the shaft fields has no slices.
    const ShaftSliceParams shortBlock = readShaftSliceParams(EffectDataView(bytes.data(), 0x100));
    EXPECT_EQ(shortBlock.mCount, 0u);
}

TEST(LightShaftSlicesTest, SlicesFollowTheEaseCurveFromNearToFar) {
    const ShaftSliceParams p = beam(5, 0.0f);
    const f32 size = 2.0f;
    const Vector3 at{10.0f, 0.0f, -3.0f, 1.0f};
    ShaftSlice out[5];
    const u32 n = layoutShaftSlices(p, beamFrame(size, at), size, 200, out);
    // Far alpha 0: full alpha at the near slice down to 0 at the far one, which is left out.
    ASSERT_EQ(n, 4u);
    for (u32 i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const double t = bezier(0.2, 0.9, i / 4.0);
        // Distances and widths both scale with the size.
        const double y = size * (1.0 + (5.0 - 1.0) * t);
        EXPECT_NEAR(out[i].mCentre.x, 10.0, 1e-4);
        EXPECT_NEAR(out[i].mCentre.y, y, 1e-4);
        EXPECT_NEAR(out[i].mCentre.z, -3.0, 1e-4);
        EXPECT_FLOAT_EQ(out[i].mCentre.w, 1.0f);
        EXPECT_NEAR(out[i].mWidth, size * (2.0 + 4.0 * t), 1e-4);
        EXPECT_NEAR(static_cast<double>(out[i].mAlpha), std::trunc((1.0 - t) * 200.0), 1.0);
    }
    EXPECT_EQ(out[0].mAlpha, 200u);
}

// A turned, sheared frame: each axis code takes its own row of the frame, every component of it,
// plus the translation.
TEST(LightShaftSlicesTest, TheBeamRunsAlongTheFramesRowOfItsAxis) {
    const double rows[4][3] = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {7.0, 8.0, 9.5}, {10.0, 20.0, 30.0}};
    Matrix44 frame{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            frame.m[r][c] = static_cast<f32>(rows[r][c]);
    frame.m[3][3] = 1.0f;
    struct Case {
        u32 axisCode;
        u32 row;
        double sign;
    };
    const Case cases[] = {{0, 0, 1.0}, {1, 0, -1.0}, {2, 1, 1.0}, {3, 1, -1.0}, {4, 2, 1.0}, {5, 2, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axisCode);
        ShaftSliceParams p = beam(2, 1.0f);
        p.mAxisCode = c.axisCode;
        ShaftSlice out[2];
        ASSERT_EQ(layoutShaftSlices(p, frame, 1.0f, 255, out), 2u);
        // The near slice at distance 1, the far one at 5.
        const double distance[2] = {1.0, 5.0};
        for (u32 i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const double d = c.sign * distance[i];
            EXPECT_NEAR(out[i].mCentre.x, d * rows[c.row][0] + rows[3][0], 1e-4);
            EXPECT_NEAR(out[i].mCentre.y, d * rows[c.row][1] + rows[3][1], 1e-4);
            EXPECT_NEAR(out[i].mCentre.z, d * rows[c.row][2] + rows[3][2], 1e-4);
        }
    }
}

TEST(LightShaftSlicesTest, CountsThatDrawLittleOrNothing) {
    ShaftSlice out[2]{};
    const Matrix44 frame = beamFrame(1.0f, {});
    EXPECT_EQ(layoutShaftSlices(beam(0, 1.0f), frame, 1.0f, 255, out), 0u);
    // One slice sits at the near end with the particle's alpha, whatever the far alpha.
    ASSERT_EQ(layoutShaftSlices(beam(1, 0.0f), frame, 1.0f, 255, out), 1u);
    EXPECT_FLOAT_EQ(out[0].mCentre.y, 1.0f);
    EXPECT_FLOAT_EQ(out[0].mWidth, 2.0f);
    EXPECT_EQ(out[0].mAlpha, 255u);
    EXPECT_EQ(shaftSliceSpacing(0, 1, {0.2f, 0.9f}), 0.0f);
    // A particle of alpha 0 has no slices.
    EXPECT_EQ(layoutShaftSlices(beam(2, 1.0f), frame, 1.0f, 0, out), 0u);
}

TEST(LightShaftSlicesTest, AlphaKeepsItsLowByteAndRefusesWhatNoIntegerHolds) {
    struct Case {
        f32 farAlpha, t;
        u32 alpha, expected;
    };
    const Case cases[] = {
        {1.0f, 0.7f, 128, 128},
        {0.5f, 1.0f, 255, 127},
        {3.0f, 1.0f, 200, 600 & 0xFF}, // above 255 keeps the low byte
        {-1.0f, 1.0f, 100, static_cast<u32>(-100) & 0xFF},
        {std::numeric_limits<f32>::quiet_NaN(), 0.5f, 255, 0},
        {1e30f, 1.0f, 255, 0},
        {-1e30f, 1.0f, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.farAlpha);
        EXPECT_EQ(shaftSliceAlpha(c.farAlpha, c.t, c.alpha), c.expected);
    }
}

TEST(LightShaftSlicesTest, VerticesSpreadFromTheCentreWithTheirCellCorners) {
    const ShaftSlice slice{{1.0f, 2.0f, 3.0f, 1.0f}, 9.7f, 0x40};
    const ShaftCell cell{16, 32, 8, 4};
    struct Case {
        u32 sortKey;
        u16 uv[4][2];
    };
    const Case cases[] = {
        {0, {{16, 32}, {24, 32}, {16, 36}, {24, 36}}},
        {ShaftFlip::kMirrorU, {{23, 32}, {15, 32}, {23, 36}, {15, 36}}},
        {ShaftFlip::kMirrorV, {{16, 35}, {24, 35}, {16, 31}, {24, 31}}},
        {ShaftFlip::kTurn, {{23, 32}, {24, 36}, {16, 32}, {17, 36}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortKey);
        ShaftSliceVertex v[4];
        writeShaftSliceVertices(v, slice, 0xFF112233u, cell, c.sortKey, 0xBEEF, 0x180, 130);
        // Width 9.7: h = 9 >> 1.
        const s16 s[4] = {-4, 4, -4, 4};
        const s16 t[4] = {4, 4, -4, -4};
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(v[k].x, 1.0f);
            EXPECT_EQ(v[k].y, 2.0f);
            EXPECT_EQ(v[k].z, 3.0f);
            EXPECT_EQ(v[k].mColor, 0x40112233u);
            EXPECT_EQ(v[k].u, c.uv[k][0]);
            EXPECT_EQ(v[k].v, c.uv[k][1]);
            EXPECT_EQ(v[k].mBlockWord, 0xBEEF);
            EXPECT_EQ(v[k].mIntensity, static_cast<u16>(0x180 - 32768));
            EXPECT_EQ(v[k].mZero, 0);
            EXPECT_EQ(v[k].mOffsetS, s[k]);
            EXPECT_EQ(v[k].mOffsetT, t[k]);
            EXPECT_EQ(v[k].mTextureIndex, 2);
        }
    }
}

TEST(LightShaftSlicesTest, AWidthNoIntegerHoldsSpreadsNothing) {
    for (f32 width : {std::numeric_limits<f32>::quiet_NaN(), 1e20f, -1e20f}) {
        SCOPED_TRACE(width);
        const ShaftSlice slice{{}, width, 0xFF};
        ShaftSliceVertex v[4];
        writeShaftSliceVertices(v, slice, 0, ShaftCell{}, 0, 0, 0, 0);
        for (const ShaftSliceVertex& x : v) {
            EXPECT_EQ(x.mOffsetS, 0);
            EXPECT_EQ(x.mOffsetT, 0);
        }
    }
}

// A beam down the camera's -z from `origin`, three slices evenly spaced from 0 to 20 along it.
ShaftSliceParams viewBeam() {
    ShaftSliceParams p;
    p.mCount = 3;
    p.mAxisCode = 5; // -z
    p.mFarAlpha = 1.0f;
    p.mNearDistance = 0.0f;
    p.mFarDistance = 20.0f;
    p.mNearWidth = 4.0f;
    p.mFarWidth = 4.0f;
    p.mSpacing = {1.0f / 3.0f, 2.0f / 3.0f}; // even
    return p;
}

class LightShaftSliceDrawTest : public testing::Test {
protected:
    LightShaftSliceDrawTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
    }
    ShaftSliceDraw beamFrom(const Vector3& origin, s32 depthKey) const {
        ShaftSliceDraw d;
        d.mFrame = beamFrame(1.0f, origin);
        d.mSize = 1.0f;
        d.mColor = 0xC0102030u;
        d.mIntensity88 = 0x100;
        d.mCell = {0, 0, 16, 16};
        d.mKey[0] = 0x2A5u << 5;
        d.mKey[1] = 0;
        d.mBlockWord = 0x1234;
        d.mTextureIndex = 128;
        d.mDepthKey = depthKey;
        return d;
    }
    static u32 depthOf(const PrimRecord& c) { return (c.mSortKey >> 12) & 0x7FFFu; }

    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView;
    cPrim* mpBatch = nullptr;
};

TEST_F(LightShaftSliceDrawTest, EverySliceInViewIsOneQuadAtItsCentre) {
    ASSERT_NE(mpBatch, nullptr);
    ASSERT_EQ(drawShaftSlices(mView.draw(), *mpBatch, viewBeam(), beamFrom({2.0f, 1.0f, -10.0f, 1.0f}, 100)),
              3u);
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PrimRecord& c = mRecorder.command(i);
        EXPECT_EQ(c.mVertexCount, 4u);
        EXPECT_EQ(c.mIndexCount, 6u);
        EXPECT_EQ(depthOf(c), 100u);
        for (u32 v = 0; v < 4; ++v) {
            EXPECT_FLOAT_EQ(mRecorder.vertexFloat(i, v, 0), 2.0f);
            EXPECT_FLOAT_EQ(mRecorder.vertexFloat(i, v, 1), 1.0f);
            EXPECT_NEAR(mRecorder.vertexFloat(i, v, 2), -10.0f - 10.0f * i, 1e-4);
            EXPECT_EQ(mRecorder.vertexWord(i, v, 3), 0xC0102030u);
        }
    }
}

TEST_F(LightShaftSliceDrawTest, SlicesOutsideTheDepthRangeOrOfANegativeKeyAreSkipped) {
    ASSERT_NE(mpBatch, nullptr);
    // From behind the camera: the slice at z 5 lies outside, the ones at -5 and -15 are drawn.
    EXPECT_EQ(drawShaftSlices(mView.draw(), *mpBatch, viewBeam(), beamFrom({0.0f, 0.0f, 5.0f, 1.0f}, 100)),
              2u);
    ASSERT_EQ(mRecorder.commandCount(), 2u);
    EXPECT_NEAR(mRecorder.vertexFloat(0, 0, 2), -5.0f, 1e-4);
    EXPECT_NEAR(mRecorder.vertexFloat(1, 0, 2), -15.0f, 1e-4);
    // Beyond the far plane (100) nothing is drawn.
    mRecorder.clear();
    mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
    ASSERT_NE(mpBatch, nullptr);
    EXPECT_EQ(drawShaftSlices(mView.draw(), *mpBatch, viewBeam(), beamFrom({0.0f, 0.0f, -150.0f, 1.0f}, 100)),
              0u);

    struct Case {
        s32 given;
        u32 drawn;
        u32 depth;
    };
    const Case cases[] = {{-1, 0, 0}, {40000, 3, 32766}, {0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        ASSERT_NE(mpBatch, nullptr);
        EXPECT_EQ(drawShaftSlices(mView.draw(), *mpBatch, viewBeam(),
                                  beamFrom({0.0f, 0.0f, -10.0f, 1.0f}, c.given)),
                  c.drawn);
        ASSERT_EQ(mRecorder.commandCount(), c.drawn);
        for (u32 i = 0; i < c.drawn; ++i)
            EXPECT_EQ(depthOf(mRecorder.command(i)), c.depth);
    }
}

TEST_F(LightShaftSliceDrawTest, WithoutAGivenKeyEachSliceSortsByItsOwnDepth) {
    ASSERT_NE(mpBatch, nullptr);
    ASSERT_EQ(drawShaftSlices(mView.draw(), *mpBatch, viewBeam(),
                              beamFrom({0.0f, 0.0f, -10.0f, 1.0f}, ShaftSliceDraw::kOwnDepth)),
              3u);
    // The eye looks down -z from the origin: the slices lie 10, 20 and 30 in front of it.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(depthOf(mRecorder.command(i)), 10u * (i + 1)) << i;
}

TEST_F(LightShaftSliceDrawTest, NoSlicesRecordNothing) {
    ASSERT_NE(mpBatch, nullptr);
    ShaftSliceParams none = viewBeam();
    none.mCount = 0;
    EXPECT_EQ(drawShaftSlices(mView.draw(), *mpBatch, none, beamFrom({0.0f, 0.0f, -10.0f, 1.0f}, 100)), 0u);
    EXPECT_EQ(drawShaftSlices(nullptr, *mpBatch, viewBeam(), beamFrom({0.0f, 0.0f, -10.0f, 1.0f}, 100)), 0u);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
}

} // namespace light_shaft_slices_test

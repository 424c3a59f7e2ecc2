// The band writers: the rings and cells against the lattice in double, the closed ring's seam,
// the edge fade and the turned cells of a partial ring, the row colours of a fade, the view-angle
// weights by the band's normal and the textured band's coordinates.
#include "engine/effect/kinds/tests/prim_model_writers_test_support.h"

#include <gtest/gtest.h>

namespace prim_model_band_test {

using namespace prim_model_test;

class PrimModelBandTest : public PrimModelWriterTest {
protected:
    // Ring point i of ring A (`ringB` false) or B, in double.
    Point ringPoint(const PrimModelShapeSetup& s, u32 i, bool ringB) const {
        const double angle = refLongitude(i, s.mFirstSegment, s.mSegments);
        const double r = mParams.mShapeParam[ringB ? 1 : 0];
        const double h = mParams.mShapeParam[ringB ? 3 : 2];
        return refTransform(mMatrix, refPlace(s.mAxis, std::sin(angle) * r, std::cos(angle) * r, h));
    }
    // Corner c (0 upper-left .. 3 lower-right) of cell (j, k).
    Point corner(const PrimModelShapeSetup& s, u32 j, u32 k, u32 c) const {
        const u32 i = j - s.mFirstSegment + (c & 1);
        const double t = static_cast<double>(k + (c >> 1)) / s.mBands;
        const Point a = ringPoint(s, i, false), b = ringPoint(s, i, true);
        return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    }
    void draw(const PrimModelShapeSetup& s) {
        writeBandVertices(mView.draw(), *mpBatch, s, mParticle, work(primModelWorkBytes(s, false, false)),
                          mMatrix, mParams);
    }
};

// A closed ring of eight segments: nine points a ring, the ninth the first bit for bit, eight
// quads a band column by column, the corners where the lattice puts them. Edge fade fades the
// first band's upper and the last band's lower row, but no column: the ring has no open side.
TEST_F(PrimModelBandTest, AClosedRingOfEightSegments) {
    PrimModelShapeSetup s = lattice(8, 0, 7, 3, 0, 2);
    s.mEdgeFade = true;
    draw(s);
    const Vector4* ring = workPoints();
    EXPECT_EQ(std::memcmp(&ring[8], &ring[0], sizeof(Vector4)), 0);
    EXPECT_EQ(std::memcmp(&ring[17], &ring[9], sizeof(Vector4)), 0);
    EXPECT_NE(std::memcmp(&ring[7], &ring[0], sizeof(Vector4)), 0);
    EXPECT_FALSE(workTouchedFrom(18 * sizeof(Vector4)));

    ASSERT_EQ(commandCount(), 24u);
    for (u32 j = 0; j < 8; ++j) {
        for (u32 k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "cell " << j << ", " << k);
            const std::vector<PrimModelVertex> got = vertices(j * 3 + k);
            // The cells (first segment, first band) and (last, last) run their diagonal c3 to c0.
            const bool turned = (j == 0 && k == 0) || (j == 7 && k == 2);
            const u32 order[2][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}};
            for (u32 n = 0; n < 4; ++n) {
                const u32 c = order[turned ? 1 : 0][n];
                EXPECT_LT(distance(vertexPoint(got[n]), corner(s, j, k, c)), 1e-4) << "vertex " << n;
                const bool upper = c < 2;
                const bool faded = (k == 0 && upper) || (k == 2 && !upper);
                EXPECT_EQ(alphaOf(got[n]), faded ? 0u : 0xC0u) << "vertex " << n;
                EXPECT_EQ(got[n].mColour & 0xFFFFFFu, kColourA & 0xFFFFFFu);
            }
        }
    }
}

// Segments 2-5 of eight, two bands, with edge fade: the open sides fade the outer columns, the
// rows fade as on a closed ring, and the cells (2, 0) and (5, 1) are emitted c1, c3, c0, c2.
TEST_F(PrimModelBandTest, APartialRingFadesItsOuterColumnsAndTurnsTwoCells) {
    PrimModelShapeSetup s = lattice(8, 2, 5, 2, 0, 1);
    s.mEdgeFade = true;
    draw(s);
    const struct {
        u32 j, k;
        bool turned;
        u32 faded; // bit c: corner c has alpha 0
    } cells[] = {
        {2, 0, true, 0b0111},  {2, 1, false, 0b1101}, {3, 0, false, 0b0011}, {3, 1, false, 0b1100},
        {4, 0, false, 0b0011}, {4, 1, false, 0b1100}, {5, 0, false, 0b1011}, {5, 1, true, 0b1110},
    };
    ASSERT_EQ(commandCount(), 8u);
    for (u32 n = 0; n < 8; ++n) {
        const auto& cell = cells[n];
        SCOPED_TRACE(testing::Message() << "cell " << cell.j << ", " << cell.k);
        const std::vector<PrimModelVertex> got = vertices(n);
        const u32 order[2][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}};
        for (u32 v = 0; v < 4; ++v) {
            const u32 c = order[cell.turned ? 1 : 0][v];
            EXPECT_LT(distance(vertexPoint(got[v]), corner(s, cell.j, cell.k, c)), 1e-4) << "vertex " << v;
            EXPECT_EQ(alphaOf(got[v]), (cell.faded >> c & 1) != 0 ? 0u : 0xC0u) << "vertex " << v;
        }
    }
    // Without edge fade nothing fades and nothing turns.
    mRecorder.clear();
    mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
    s.mEdgeFade = false;
    draw(s);
    ASSERT_EQ(commandCount(), 8u);
    const std::vector<PrimModelVertex> first = vertices(0);
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_LT(distance(vertexPoint(first[c]), corner(s, 2, 0, c)), 1e-4);
        EXPECT_EQ(first[c].mColour, kColourA);
    }
}

// Fade mode 2 turning at band 2 of four: rows 0-4 weigh 0, 128, 256, 128, 0 of the way from
// colour A to colour B; row k's colour on the cell's upper corners, row k + 1's on the lower.
TEST_F(PrimModelBandTest, FadeModeTwoGivesTheRowColours) {
    mParticle.mFadeMode = 2;
    mParticle.mFadeParam = 2;
    draw(lattice(4, 0, 0, 4, 0, 3));
    // Half-way per byte: red 0x60 -> 0xF0, green 0x50 -> 0xB0, blue 0x40 -> 0xA0, alpha 0xC0 -> 0x80.
    const u32 rows[5] = {kColourA, 0xA07080A8u, kColourB, 0xA07080A8u, kColourA};
    ASSERT_EQ(commandCount(), 4u);
    for (u32 k = 0; k < 4; ++k) {
        const std::vector<PrimModelVertex> got = vertices(k);
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(got[c].mColour, rows[k + c / 2]) << "band " << k << " corner " << c;
    }
}

// The view-faded band weighs each ring point by its normal: a cylinder's is radial, a flat
// ring's the axis, a cone's between; the points between the rings take the weights of the two
// ring points blended by their row. The eye sits close by, off to one side; the weights fall
// straight from 256 head-on to 0 seen from behind (mode 3 keeps the sign), so a wrong normal or
// blend shows everywhere.
TEST_F(PrimModelBandTest, ViewAngleWeightsFollowTheBandsNormal) {
    const struct {
        const char* what;
        f32 r1, r2, h1, h2;
        double radial, axial; // the expected local normal's scales
        bool blends = true;   // the rings lie far enough apart for their weights to differ
    } shapes[] = {
        {"cylinder", 1.0f, 1.0f, 0.0f, 1.0f, 1.0, 0.0},
        {"flat ring", 1.0f, 2.0f, 0.5f, 0.5f, 0.0, 1.0},
        {"cone", 1.0f, 2.0f, 0.0f, 1.0f, 1.0, -1.0},
        // Steps of exactly the flat limit (0.01) are no longer flat: cones.
        {"a height step at the limit", 1.0f, 2.0f, 0.0f, 0.01f, 1.0, -100.0},
        {"both steps at the limit", 0.0f, 0.01f, 0.0f, 0.01f, 1.0, -1.0, false},
    };
    Matrix44 m = identityMatrix();
    m.m[3][2] = -20.0f;
    mMatrix = m;
    const Vector4 eye{2.5f, 0.5f, -18.0f, 0.0f};
    PrimModelShapeSetup s = lattice(8, 0, 7, 2, 0, 1);
    s.mViewFade = {3, 0.0f, static_cast<f32>(kPi), {1.0f / 3.0f, 2.0f / 3.0f}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mParams.mShapeParam[0] = shape.r1;
        mParams.mShapeParam[1] = shape.r2;
        mParams.mShapeParam[2] = shape.h1;
        mParams.mShapeParam[3] = shape.h2;
        writeBandVerticesViewFade(mView.draw(), *mpBatch, s, mParticle,
                                  work(primModelWorkBytes(s, false, true)), mMatrix, mParams, eye);
        // The weight of ring point i of ring A or B, by the expected normal.
        auto ringWeight = [&](u32 i, bool ringB) {
            const double angle = refLongitude(i, 0, 8);
            const double n[3] = {std::cos(angle) * shape.radial, std::sin(angle) * shape.radial, shape.axial};
            const Point p = ringPoint(s, i, ringB);
            const double v[3] = {eye.x - p[0], eye.y - p[1], eye.z - p[2]};
            const double d = (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]) /
                             std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) *
                                       (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            return static_cast<s32>(std::floor((kPi - std::acos(d)) / kPi * 256.0));
        };
        ASSERT_EQ(commandCount(), 16u);
        u32 blended = 0;
        for (u32 j = 0; j < 8; ++j) {
            for (u32 k = 0; k < 2; ++k) {
                const std::vector<PrimModelVertex> got = vertices(j * 2 + k);
                for (u32 c = 0; c < 4; ++c) {
                    const u32 i = j + (c & 1);
                    const s32 wa = ringWeight(i, false), wb = ringWeight(i, true);
                    const s32 ti = static_cast<s32>((k + (c >> 1)) * 128);
                    const s32 w = wa + (((wb - wa) * ti) >> 8);
                    blended += ti == 128 && std::abs(wb - wa) > 16 ? 1 : 0;
                    EXPECT_NEAR(alphaOf(got[c]), (0xC0 * w) >> 8, 2.0)
                        << "cell " << j << ", " << k << " corner " << c;
                }
            }
        }
        // The rings' weights differ enough for the blend to show.
        if (shape.blends) {
            EXPECT_GT(blended, 0u);
        }
    }
}

// The textured band: with repeat 1 around and across each repetition spans two columns and two
// bands counted from segment 0 and band 0, so segment 1 shows the right half; rotated, the
// columns move v and the bands u. Word 0 carries the batch's texture handle.
TEST_F(PrimModelBandTest, TexturedBandTilesTheRectangleFromSegmentZero) {
    PrimModelShapeSetup s = lattice(8, 1, 3, 2, 0, 1);
    s.mRepeatAround = 1;
    s.mRepeatAcross = 1;
    // The rectangle (0.25, 0.5)-(0.75, 1.0), upright and as its rotated corners come.
    const PrimModelCornerUvs upright{{{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}}, false};
    const PrimModelCornerUvs turned{{{0.75f, 0.5f}, {0.75f, 1.0f}, {0.25f, 0.5f}, {0.25f, 1.0f}}, true};
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "rotated" : "upright");
        mParticle.mUv = rotated ? turned : upright;
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
        writeTexturedBandVertices(mView.draw(), *mpBatch, s, mParticle,
                                  work(primModelWorkBytes(s, false, false)), mMatrix, mParams);
        ASSERT_EQ(commandCount(), 6u);
        EXPECT_NE(mpBatch->textureHandle(), 0u);
        for (u32 n = 0; n < 6; ++n) {
            const u32 j = 1 + n / 2, k = n % 2;
            SCOPED_TRACE(testing::Message() << "cell " << j << ", " << k);
            EXPECT_EQ(command(n).mFlags, (mpBatch->textureHandle() & 0x3FFu) << 16 | 0x2A5u << 5 | 0x3u);
            const std::vector<PrimModelVertex> got = vertices(n);
            for (u32 c = 0; c < 4; ++c) {
                // Column fraction of the corner's side, band fraction of its row, in halves.
                const double g = 0.5 * ((j % 2) + (c & 1));
                const double t = 0.5 * ((k % 2) + (c >> 1));
                // Upright the column moves u and the band v; rotated the column moves v from C0.v
                // to C1.v and the band u from C0.u to C2.u.
                const double u = rotated ? 0.75 - 0.5 * t : 0.25 + 0.5 * g;
                const double v = rotated ? 0.5 + 0.5 * g : 0.5 + 0.5 * t;
                EXPECT_EQ(got[c].u, static_cast<s16>(u * 4096.0)) << "corner " << c;
                EXPECT_EQ(got[c].v, static_cast<s16>(v * 4096.0)) << "corner " << c;
            }
        }
    }
}

// The band divides its tiling fractions (q / (repeat + 1)) rather than multiply by a reciprocal:
// with 41 repetitions the last column of one, segment 40, ends exactly on the texture's edge
// (41 x (1 / 41) would fall a texel short), and segment 41 starts the next at 0.
TEST_F(PrimModelBandTest, TexturedBandDividesItsTilingFractions) {
    PrimModelShapeSetup s = lattice(64, 40, 41, 1, 0, 0);
    s.mRepeatAround = 40;
    mParticle.mUv = PrimModelCornerUvs{};
    mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
    writeTexturedBandVertices(mView.draw(), *mpBatch, s, mParticle, work(primModelWorkBytes(s, false, false)),
                              mMatrix, mParams);
    ASSERT_EQ(commandCount(), 2u);
    const std::vector<PrimModelVertex> last = vertices(0), next = vertices(1);
    for (u32 c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(last[c].u, (c & 1) != 0 ? 4096 : static_cast<s16>(40.0 / 41.0 * 4096.0));
        EXPECT_EQ(next[c].u, (c & 1) != 0 ? static_cast<s16>(1.0 / 41.0 * 4096.0) : 0);
    }
}

} // namespace prim_model_band_test

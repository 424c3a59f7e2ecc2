// The projected sphere and the panels: the projected sphere's texture mapping along the axis and
// its view weights; the panel's trapezoid, row colours, edge fade and turned cells; the textured
// panel's tiling upright and rotated.
#include "engine/effect/kinds/tests/prim_model_writers_test_support.h"

#include <gtest/gtest.h>

namespace prim_model_panel_test {

using namespace prim_model_test;

class PrimModelProjectedSphereTest : public PrimModelWriterTest {
protected:
    void begin() {
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
    }
};

// Four columns and four bands, whole: each ring point (s, t) is its unit-sphere point seen along
// the axis, mapped over the rectangle by its ring (upper C0-C1, lower C2-C3) and its side (left
// C0-C2, right C1-C3); the poles at the middle of their edges. The rotated flag changes nothing.
TEST_F(PrimModelProjectedSphereTest, RingPointsMapAlongTheAxis) {
    const PrimModelShapeSetup s = lattice(4, 0, 3, 4, 0, 3);
    const f32 c[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.125f, 1.0f}, {0.875f, 0.75f}};
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "rotated" : "upright");
        for (u32 k = 0; k < 4; ++k) {
            mParticle.mUv.mCorner[k][0] = c[k][0];
            mParticle.mUv.mCorner[k][1] = c[k][1];
        }
        mParticle.mUv.mRotated = rotated;
        begin();
        writeProjectedSphereVertices(mView.draw(), *mpBatch, s, mParticle,
                                     work(primModelWorkBytes(s, true, false)), mMatrix, mParams);
        ASSERT_EQ(commandCount(), 16u);
        // (s, t) of ring point i on ring r; the mapping of a point by ring and side.
        auto st = [](u32 i, u32 r) {
            const double theta = refLongitude(i, 0, 4), phi = kPi * r / 4;
            return std::pair<double, double>{(std::sin(theta) * std::sin(phi) + 1) * 0.5,
                                             (std::cos(theta) * std::sin(phi) + 1) * 0.5};
        };
        auto expect = [&](const PrimModelVertex& v, bool lower, bool right, double sv, double tv,
                          const char* what) {
            const double u = lower ? c[2][0] + (c[3][0] - c[2][0]) * sv : c[0][0] + (c[1][0] - c[0][0]) * sv;
            const double w = right ? c[1][1] + (c[3][1] - c[1][1]) * tv : c[0][1] + (c[2][1] - c[0][1]) * tv;
            EXPECT_NEAR(v.u, u * 4096.0, 2.0) << what;
            EXPECT_NEAR(v.v, w * 4096.0, 2.0) << what;
        };
        for (u32 k = 0; k < 4; ++k) {
            for (u32 j = 0; j < 4; ++j) {
                SCOPED_TRACE(testing::Message() << "cell " << j << ", " << k);
                const std::vector<PrimModelVertex> got = vertices(k * 4 + j);
                EXPECT_EQ(command(k * 4 + j).mFlags,
                          (mpBatch->textureHandle() & 0x3FFu) << 16 | 0x2A5u << 5 | 0x3u);
                if (k == 0) {
                    expect(got[0], true, false, st(j, 1).first, st(j, 1).second, "ring 1, left");
                    expect(got[1], false, true, 0.5, 0.5, "top pole");
                    expect(got[2], true, true, st(j + 1, 1).first, st(j + 1, 1).second, "ring 1, right");
                } else if (k == 3) {
                    expect(got[0], false, false, st(j, 3).first, st(j, 3).second, "ring 3, left");
                    expect(got[1], false, true, st(j + 1, 3).first, st(j + 1, 3).second, "ring 3, right");
                    expect(got[2], true, false, 0.5, 0.5, "bottom pole");
                } else {
                    for (u32 q = 0; q < 4; ++q) {
                        const auto p = st(j + (q & 1), k + (q >> 1));
                        expect(got[q], (q >> 1) != 0, (q & 1) != 0, p.first, p.second, "quad");
                    }
                }
            }
        }
    }
}

// The view-faded projected sphere weighs its points as the view-faded tiled sphere does: the same
// positions and alphas, with its own texture mapping.
TEST_F(PrimModelProjectedSphereTest, ViewFadeWeighsAsTheTiledSphere) {
    PrimModelShapeSetup s = lattice(8, 1, 6, 5, 0, 4);
    s.mViewFade = {1, 0.3f, 1.4f, {0.2f, 0.9f}};
    s.mEdgeFade = true;
    const Vector4 eye{8.0f, -6.0f, 4.0f, 0.0f};
    begin();
    writeTiledSphereVerticesViewFade(mView.draw(), *mpBatch, s, mParticle,
                                     work(primModelWorkBytes(s, false, true)), mMatrix, mParams, eye);
    std::vector<std::vector<PrimModelVertex>> tiled;
    for (u32 n = 0; n < commandCount(); ++n)
        tiled.push_back(vertices(n));
    begin();
    writeProjectedSphereVerticesViewFade(mView.draw(), *mpBatch, s, mParticle,
                                         work(primModelWorkBytes(s, true, true)), mMatrix, mParams, eye);
    ASSERT_EQ(commandCount(), tiled.size());
    ASSERT_EQ(commandCount(), 30u);
    u32 faded = 0, partly = 0;
    for (u32 n = 0; n < commandCount(); ++n) {
        const std::vector<PrimModelVertex> got = vertices(n);
        ASSERT_EQ(got.size(), tiled[n].size());
        for (u32 v = 0; v < got.size(); ++v) {
            EXPECT_EQ(std::memcmp(&got[v], &tiled[n][v], 16), 0) << "command " << n << " vertex " << v;
            faded += alphaOf(got[v]) == 0 ? 1 : 0;
            partly += alphaOf(got[v]) != 0 && alphaOf(got[v]) < 0xC0u ? 1 : 0;
        }
    }
    // The weights are at work: some points fade part of the way.
    EXPECT_GT(partly, 0u);
    EXPECT_GT(faded, 0u);
}

class PrimModelPanelTest : public PrimModelWriterTest {
protected:
    // Point i (from column s0 of D) of edge row A or B, in double.
    Point rowPoint(const PrimModelShapeSetup& s, u32 i, bool rowB) const {
        const double a = (static_cast<double>(s.mFirstSegment) - s.mSegments / 2 + i) / s.mSegments;
        const double r = mParams.mShapeParam[rowB ? 1 : 0], h = mParams.mShapeParam[rowB ? 3 : 2];
        return refTransform(mMatrix, refPlace(s.mAxis, a * r, 0.0, h));
    }
    Point corner(const PrimModelShapeSetup& s, u32 j, u32 k, u32 c) const {
        const u32 i = j - s.mFirstSegment + (c & 1);
        const double t = static_cast<double>(k + (c >> 1)) / s.mBands;
        const Point a = rowPoint(s, i, false), b = rowPoint(s, i, true);
        return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    }
};

// The full width of four columns, two bands, edge fade on: the trapezoid's corners, the outer
// columns fade although the panel is whole, and (s0, k0), (s1, k1) turn. No texture.
TEST_F(PrimModelPanelTest, APanelFadesEveryBorderAndTurnsTwoCells) {
    PrimModelShapeSetup s = lattice(4, 0, 3, 2, 0, 1);
    s.mEdgeFade = true;
    writePanelVertices(mView.draw(), *mpBatch, s, mParticle, work(primModelWorkBytes(s, false, false)),
                       mMatrix, mParams);
    EXPECT_FALSE(workTouchedFrom(primModelWorkBytes(s, false, false)));
    const struct {
        u32 j, k;
        bool turned;
        u32 faded; // bit c: corner c has alpha 0
    } cells[] = {
        {0, 0, true, 0b0111},  {0, 1, false, 0b1101}, {1, 0, false, 0b0011}, {1, 1, false, 0b1100},
        {2, 0, false, 0b0011}, {2, 1, false, 0b1100}, {3, 0, false, 0b1011}, {3, 1, true, 0b1110},
    };
    ASSERT_EQ(commandCount(), 8u);
    for (u32 n = 0; n < 8; ++n) {
        const auto& cell = cells[n];
        SCOPED_TRACE(testing::Message() << "cell " << cell.j << ", " << cell.k);
        EXPECT_EQ(command(n).mFlags, 0x2A5u << 5 | 0x3u);
        const std::vector<PrimModelVertex> got = vertices(n);
        const u32 order[2][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}};
        for (u32 v = 0; v < 4; ++v) {
            const u32 c = order[cell.turned ? 1 : 0][v];
            EXPECT_LT(distance(vertexPoint(got[v]), corner(s, cell.j, cell.k, c)), 1e-4) << "vertex " << v;
            EXPECT_EQ(alphaOf(got[v]), (cell.faded >> c & 1) != 0 ? 0u : 0xC0u) << "vertex " << v;
            EXPECT_EQ(got[v].u, 0);
            EXPECT_EQ(got[v].v, 0);
        }
    }
    // The edge rows span -0.5 to +0.5 of r1 and r2 across.
    EXPECT_LT(distance(vertexPoint(vertices(0)[2]), refTransform(mMatrix, refPlace(2, -0.5, 0.0, 0.5))),
              1e-4);
    EXPECT_LT(distance(vertexPoint(vertices(7)[1]), refTransform(mMatrix, refPlace(2, 1.0, 0.0, 1.5))), 1e-4);
}

// A part of the panel with a ramp fade: rows take their colours; without edge fade no alpha is lost.
TEST_F(PrimModelPanelTest, RowColoursOfAPartialPanel) {
    mParticle.mFadeMode = 4;
    mParticle.mFadeParam = 2;
    const PrimModelShapeSetup s = lattice(6, 2, 3, 4, 1, 3);
    writePanelVertices(mView.draw(), *mpBatch, s, mParticle, work(primModelWorkBytes(s, false, false)),
                       mMatrix, mParams);
    // Mode 4 turning at row 2: rows 1-4 weigh 128, 256, 256, 256.
    const u32 rows[5] = {kColourA, 0xA07080A8u, kColourB, kColourB, kColourB};
    ASSERT_EQ(commandCount(), 6u);
    for (u32 n = 0; n < 6; ++n) {
        const u32 j = 2 + n / 3, k = 1 + n % 3;
        const std::vector<PrimModelVertex> got = vertices(n);
        for (u32 c = 0; c < 4; ++c) {
            EXPECT_LT(distance(vertexPoint(got[c]), corner(s, j, k, c)), 1e-4);
            EXPECT_EQ(got[c].mColour, rows[k + c / 2]) << "cell " << j << ", " << k << " corner " << c;
        }
    }
}

// Repeat around 1: columns 0, 1, 2 show the left, right and left halves, whatever s0 is; without
// a repeat across every band shows the whole height. Rotated, the columns move v and the bands u.
TEST_F(PrimModelPanelTest, TexturedPanelTilesFromColumnZero) {
    const PrimModelCornerUvs upright{{{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}}, false};
    const PrimModelCornerUvs turned{{{0.75f, 0.5f}, {0.75f, 1.0f}, {0.25f, 0.5f}, {0.25f, 1.0f}}, true};
    for (const bool rotated : {false, true}) {
        for (const u32 s0 : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << (rotated ? "rotated" : "upright") << " from column " << s0);
            mParticle.mUv = rotated ? turned : upright;
            mRecorder.clear();
            mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
            mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
            PrimModelShapeSetup s = lattice(6, s0, 2, 2, 0, 1);
            s.mRepeatAround = 1;
            writeTexturedPanelVertices(mView.draw(), *mpBatch, s, mParticle,
                                       work(primModelWorkBytes(s, false, false)), mMatrix, mParams);
            ASSERT_EQ(commandCount(), 2 * (3 - s0));
            for (u32 n = 0; n < commandCount(); ++n) {
                const u32 j = s0 + n / 2, k = n % 2;
                EXPECT_EQ(command(n).mFlags, (mpBatch->textureHandle() & 0x3FFu) << 16 | 0x2A5u << 5 | 0x3u);
                const std::vector<PrimModelVertex> got = vertices(n);
                for (u32 c = 0; c < 4; ++c) {
                    const double g = 0.5 * ((j % 2) + (c & 1));
                    const double row = (c >> 1);
                    const double u = rotated ? 0.75 - 0.5 * row : 0.25 + 0.5 * g;
                    const double v = rotated ? 0.5 + 0.5 * g : 0.5 + 0.5 * row;
                    EXPECT_EQ(got[c].u, static_cast<s16>(u * 4096.0))
                        << "cell " << j << ", " << k << " corner " << c;
                    EXPECT_EQ(got[c].v, static_cast<s16>(v * 4096.0))
                        << "cell " << j << ", " << k << " corner " << c;
                }
            }
        }
    }
}

} // namespace prim_model_panel_test

// The plain and tiled sphere writers: the lattice against the ellipsoid in double, caps and quads
// and their orders, the row colours with a fade, the edge fade by hand-worked tables, the tiled
// texture coordinates and the view-angle weights through the inverse-scale rows.
#include "engine/effect/kinds/prim_model_writer_parts.h"
#include "engine/effect/kinds/tests/prim_model_writers_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace prim_model_sphere_test {

using namespace prim_model_test;

// Per byte a + (((b - a) w) >> 8), kept to 8 bits.
u32 blendBytes(u32 a, u32 b, s32 w) {
    u32 out = 0;
    for (u32 k = 0; k < 32; k += 8) {
        const s32 from = static_cast<s32>(a >> k & 0xFFu), to = static_cast<s32>(b >> k & 0xFFu);
        out |= (static_cast<u32>(from + (((to - from) * w) >> 8)) & 0xFFu) << k;
    }
    return out;
}

class PrimModelSphereTest : public PrimModelWriterTest {
protected:
    // Ring point i (from column s0) of latitude ring r, or a pole for r = 0 and r = E.
    Point ringPoint(const PrimModelShapeSetup& s, u32 i, u32 r) const {
        const double r1 = mParams.mShapeParam[0], h1 = mParams.mShapeParam[2], h2 = mParams.mShapeParam[3];
        const double theta = refLongitude(i, s.mFirstSegment, s.mSegments);
        const double phi = kPi * r / s.mBands;
        return refTransform(mMatrix, refPlace(s.mAxis, std::sin(theta) * std::sin(phi) * r1,
                                              std::cos(theta) * std::sin(phi) * r1, std::cos(phi) * h1 + h2));
    }
    // Where a radius-3 shape may be off by one table step in each angle.
    static constexpr double kTolerance = 3.0 * 3.0 * kTableStep + 1e-4;

    void begin() {
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
    }
    void drawPlain(const PrimModelShapeSetup& s) {
        begin();
        writePlainSphereVertices(mView.draw(), *mpBatch, s, mParticle,
                                 work(primModelWorkBytes(s, false, false)), mMatrix, mParams);
    }
    void drawTiled(const PrimModelShapeSetup& s) {
        begin();
        writeTiledSphereVertices(mView.draw(), *mpBatch, s, mParticle,
                                 work(primModelWorkBytes(s, false, false)), mMatrix, mParams);
    }
    // The alpha of each emitted vertex of command i as 'A' (kept) or '0'.
    std::string alphas(u32 i) const {
        std::string out;
        for (const PrimModelVertex& v : vertices(i))
            out += alphaOf(v) == 0 ? '0' : (alphaOf(v) == (kColourA >> 24) ? 'A' : '?');
        return out;
    }
};

// Truncated before the low 12 bits are taken: the odd turn's table indices.
TEST(PrimModelSphereLongitude, SevenSegmentsTableIndices) {
    const u32 expected[8] = {2341, 2926, 3511, 0, 585, 1170, 1755, 2341};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(prim_model::longitudeIndex(i, 0, 7), expected[i]) << "point " << i;
}

// The seam of an odd whole turn closes bit for bit: the point past the last column is point 0.
TEST_F(PrimModelSphereTest, AnOddWholeTurnClosesItsSeam) {
    drawPlain(lattice(7, 0, 6, 2, 0, 1));
    ASSERT_EQ(commandCount(), 14u);
    EXPECT_EQ(std::memcmp(&vertices(6)[2], &vertices(0)[0], 12), 0);
    const Vector4* ring = workPoints() + 8; // ring 1, the second buffer
    EXPECT_EQ(std::memcmp(&ring[7], &ring[0], sizeof(Vector4)), 0);
}

// A whole sphere of six columns and four bands with a ramp fade: six triangles round each pole,
// emitted (ring 1 j, pole, ring 1 j + 1) and (ring 3 j, ring 3 j + 1, pole), six quads in each
// band between; every vertex where the ellipsoid puts it; the top pole colour A, the bottom one
// colour B, each ring its row's colour. No texture on the plain sphere.
TEST_F(PrimModelSphereTest, AWholeSphereIsCapsAndQuads) {
    const PrimModelShapeSetup s = lattice(6, 0, 5, 4, 0, 3);
    mParticle.mFadeMode = 1;
    drawPlain(s);
    ASSERT_EQ(commandCount(), 24u);
    auto rowColour = [](u32 r) { return blendBytes(kColourA, kColourB, static_cast<s32>(r * 64)); };
    for (u32 k = 0; k < 4; ++k) {
        for (u32 j = 0; j < 6; ++j) {
            SCOPED_TRACE(testing::Message() << "cell " << j << ", " << k);
            const u32 n = k * 6 + j;
            const std::vector<PrimModelVertex> got = vertices(n);
            EXPECT_EQ(command(n).mFlags, 0x2A5u << 5 | 0x3u);
            // (ring, column) of each emitted vertex; column 0 of ring 0 or 4 is the pole.
            std::vector<std::pair<u32, u32>> want;
            if (k == 0)
                want = {{1, j}, {0, 0}, {1, j + 1}};
            else if (k == 3)
                want = {{3, j}, {3, j + 1}, {4, 0}};
            else
                want = {{k, j}, {k, j + 1}, {k + 1, j}, {k + 1, j + 1}};
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(command(n).mVertexCount, want.size());
            for (u32 v = 0; v < want.size(); ++v) {
                EXPECT_LT(distance(vertexPoint(got[v]), ringPoint(s, want[v].second, want[v].first)),
                          kTolerance)
                    << "vertex " << v;
                EXPECT_EQ(got[v].mColour, rowColour(want[v].first)) << "vertex " << v;
                EXPECT_EQ(got[v].u, 0);
                EXPECT_EQ(got[v].v, 0);
            }
        }
    }
    EXPECT_EQ(vertices(0)[1].mColour, kColourA);
    EXPECT_EQ(vertices(23)[2].mColour, kColourB);
}

// Two bands: the caps alone, sharing ring 1 bit for bit; a partial sphere from the top: a cap of
// s1 - s0 + 1 triangles, then quads.
TEST_F(PrimModelSphereTest, CapsOfTwoBandsAndOfAPartialSphere) {
    drawPlain(lattice(5, 0, 4, 2, 0, 1));
    ASSERT_EQ(commandCount(), 10u);
    for (u32 j = 0; j < 5; ++j) {
        const std::vector<PrimModelVertex> top = vertices(j), bottom = vertices(5 + j);
        ASSERT_EQ(top.size(), 3u);
        ASSERT_EQ(bottom.size(), 3u);
        EXPECT_EQ(std::memcmp(&top[0], &bottom[0], 12), 0) << "column " << j;
        EXPECT_EQ(std::memcmp(&top[2], &bottom[1], 12), 0) << "column " << j;
    }

    drawPlain(lattice(8, 1, 3, 4, 0, 1));
    ASSERT_EQ(commandCount(), 6u);
    for (u32 n = 0; n < 6; ++n)
        EXPECT_EQ(command(n).mVertexCount, n < 3 ? 3u : 4u) << "command " << n;
}

// The axis code turns the shape: the poles lie on local X, Y or Z, h2 up from the centre.
TEST_F(PrimModelSphereTest, TheAxisCodePutsThePoles) {
    mMatrix = identityMatrix();
    mMatrix.m[3][2] = -20.0f;
    const struct {
        u32 axis;
        Point top;
    } axes[] = {
        {0, {2.0, 0.0, -20.0}}, {1, {0.0, 2.0, -20.0}}, {2, {0.0, 0.0, -18.0}}, {9, {0.0, 0.0, -18.0}}};
    for (const auto& a : axes) {
        PrimModelShapeSetup s = lattice(4, 0, 3, 2, 0, 1);
        s.mAxis = a.axis;
        drawPlain(s);
        ASSERT_EQ(commandCount(), 8u);
        EXPECT_LT(distance(vertexPoint(vertices(0)[1]), a.top), 1e-5) << "axis " << a.axis;
        for (u32 j = 0; j < 4; ++j)
            EXPECT_LT(distance(vertexPoint(vertices(j)[0]), ringPoint(s, j, 1)), kTolerance)
                << "axis " << a.axis;
    }
}

// Edge fade by hand: '0' for a vertex with alpha 0, 'A' for one that kept colour A's, in emitted
// order. Quads (R0 R1 R2 R3), or (R1 R3 R0 R2) at (s0, k1) and (s1, k0); caps (ring j, pole, ring
// j + 1) and (ring j, ring j + 1, pole).
TEST_F(PrimModelSphereTest, EdgeFadeOfPartialTurnsBandsAndCaps) {
    const struct {
        const char* what;
        u32 segments, s0, s1, bands, k0, k1;
        std::vector<std::string> commands; // in walk order: bands outer, columns inner
    } cases[] = {
        {"two columns, two bands", 8, 2, 3, 4, 1, 2, {"000A", "000A", "A000", "A000"}},
        {"one column", 8, 3, 3, 4, 1, 1, {"0A00"}},
        {"a middle band: only the columns",
         8,
         2,
         4,
         5,
         1,
         3,
         {"000A", "00AA", "000A", "0A0A", "AAAA", "A0A0", "A000", "AA00", "A000"}},
        {"a single band fades its upper ring", 8, 2, 4, 5, 2, 2, {"0A00", "00AA", "000A"}},
        {"the top cap: never the pole's row", 8, 2, 3, 4, 0, 0, {"0AA", "AA0"}},
        {"the bottom cap as the first band", 8, 2, 3, 4, 3, 3, {"00A", "00A"}},
        {"the bottom cap as the last band", 8, 2, 3, 4, 2, 3, {"000A", "000A", "0AA", "A0A"}},
        {"a full turn: no column fades",
         8,
         0,
         7,
         4,
         1,
         1,
         {"0A0A", "00AA", "00AA", "00AA", "00AA", "00AA", "00AA", "0A0A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrimModelShapeSetup s = lattice(c.segments, c.s0, c.s1, c.bands, c.k0, c.k1);
        s.mEdgeFade = true;
        drawPlain(s);
        ASSERT_EQ(commandCount(), c.commands.size());
        for (u32 n = 0; n < commandCount(); ++n)
            EXPECT_EQ(alphas(n), c.commands[n]) << "command " << n;
    }
}

// The turned quads keep their corners: the first emitted vertex of cell (s0, k1) is R1.
TEST_F(PrimModelSphereTest, TurnedQuadsStartAtTheirUpperRightCorner) {
    PrimModelShapeSetup s = lattice(8, 2, 3, 4, 1, 2);
    s.mEdgeFade = true;
    drawPlain(s);
    ASSERT_EQ(commandCount(), 4u);
    const struct {
        u32 n, j, k;
        bool turned;
    } cells[] = {{0, 2, 1, false}, {1, 3, 1, true}, {2, 2, 2, true}, {3, 3, 2, false}};
    for (const auto& cell : cells) {
        const std::vector<PrimModelVertex> got = vertices(cell.n);
        const u32 local = cell.j - 2;
        // R0..R3 as (ring, point).
        const std::pair<u32, u32> r[4] = {
            {cell.k, local}, {cell.k, local + 1}, {cell.k + 1, local}, {cell.k + 1, local + 1}};
        const u32 order[2][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}};
        for (u32 v = 0; v < 4; ++v) {
            const auto& want = r[order[cell.turned ? 1 : 0][v]];
            EXPECT_LT(distance(vertexPoint(got[v]), ringPoint(s, want.second, want.first)), kTolerance)
                << "cell " << cell.j << ", " << cell.k << " vertex " << v;
        }
    }
}

// Repeat around 1: a repetition spans two columns from column 0, so columns 0, 1, 2 show the left,
// right and left halves whatever the first column is; repeat across 2 gives thirds from band 0.
TEST_F(PrimModelSphereTest, TiledRepeatsCountFromColumnAndBandZero) {
    mParticle.mUv = {{{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}}, false};
    for (const u32 s0 : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "from column " << s0);
        PrimModelShapeSetup s = lattice(6, s0, 2, 4, 1, 2);
        s.mRepeatAround = 1;
        s.mRepeatAcross = 2;
        drawTiled(s);
        const u32 columns = 3 - s0;
        ASSERT_EQ(commandCount(), 2 * columns);
        for (u32 k = 1; k <= 2; ++k) {
            for (u32 j = s0; j <= 2; ++j) {
                const std::vector<PrimModelVertex> got = vertices((k - 1) * columns + (j - s0));
                EXPECT_EQ(command((k - 1) * columns + (j - s0)).mFlags,
                          (mpBatch->textureHandle() & 0x3FFu) << 16 | 0x2A5u << 5 | 0x3u);
                for (u32 c = 0; c < 4; ++c) {
                    const double u = 0.25 + 0.5 * 0.5 * ((j % 2) + (c & 1));
                    const double v = 0.5 + 0.5 * ((k % 3) + (c >> 1)) / 3.0;
                    EXPECT_NEAR(got[c].u, u * 4096.0, 1.0) << "cell " << j << ", " << k << " corner " << c;
                    EXPECT_NEAR(got[c].v, v * 4096.0, 1.0) << "cell " << j << ", " << k << " corner " << c;
                }
            }
        }
    }
}

// Without repeats every cell shows the whole rectangle; a cap's pole sits at the middle of the top
// (bottom) edge. Rotated, the columns move v: the poles take the mean of the two v values of their
// ring and the u of their own corner.
TEST_F(PrimModelSphereTest, TiledWithoutRepeatsShowsTheWholeRectangle) {
    // Skewed corners, so that each corner's own coordinate shows.
    const PrimModelCornerUvs upright{{{0.25f, 0.5f}, {0.75f, 0.375f}, {0.125f, 1.0f}, {0.875f, 0.75f}},
                                     false};
    const PrimModelCornerUvs turned{{{0.75f, 0.5f}, {0.625f, 1.0f}, {0.25f, 0.5f}, {0.125f, 1.0f}}, true};
    const struct {
        const PrimModelCornerUvs* uvs;
        f32 topPole[2], bottomPole[2];
    } cases[] = {{&upright, {0.5f, 0.375f}, {0.5f, 1.0f}}, {&turned, {0.625f, 0.75f}, {0.25f, 0.75f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uvs->mRotated ? "rotated" : "upright");
        mParticle.mUv = *c.uvs;
        drawTiled(lattice(4, 0, 3, 3, 0, 2));
        ASSERT_EQ(commandCount(), 12u);
        const auto& corner = c.uvs->mCorner;
        auto expectUv = [](const PrimModelVertex& v, f32 u, f32 w, const char* what) {
            EXPECT_EQ(v.u, static_cast<s16>(u * 4096.0f)) << what;
            EXPECT_EQ(v.v, static_cast<s16>(w * 4096.0f)) << what;
        };
        for (u32 j = 0; j < 4; ++j) {
            SCOPED_TRACE(testing::Message() << "column " << j);
            const std::vector<PrimModelVertex> top = vertices(j), quad = vertices(4 + j),
                                               bottom = vertices(8 + j);
            expectUv(top[0], corner[2][0], corner[2][1], "top cap, left");
            expectUv(top[1], c.topPole[0], c.topPole[1], "top pole");
            expectUv(top[2], corner[3][0], corner[3][1], "top cap, right");
            for (u32 k = 0; k < 4; ++k)
                expectUv(quad[k], corner[k][0], corner[k][1], "quad");
            expectUv(bottom[0], corner[0][0], corner[0][1], "bottom cap, left");
            expectUv(bottom[1], corner[1][0], corner[1][1], "bottom cap, right");
            expectUv(bottom[2], c.bottomPole[0], c.bottomPole[1], "bottom pole");
        }
    }
}

// The view-faded sphere weighs every point by the direction from the local origin carried through
// the matrix's rows over their squared lengths (a row shorter than 0.01 stands for 100 along its
// axis), with the eye off to one side and weights falling straight from 256 head-on to 0 behind.
TEST_F(PrimModelSphereTest, ViewAngleWeightsThroughTheInverseScaleRows) {
    const Vector4 eye{10.0f, 3.0f, -5.0f, 0.0f};
    Matrix44 flat = testMatrix();
    flat.m[2][2] = 0.005f; // squashed along the axis
    for (const Matrix44& m : {testMatrix(), flat}) {
        SCOPED_TRACE(m.m[2][2] < 0.01f ? "short row" : "scaled rows");
        mMatrix = m;
        double inverse[3][3];
        for (u32 r = 0; r < 3; ++r) {
            const double l = std::sqrt(double{m.m[r][0]} * m.m[r][0] + double{m.m[r][1]} * m.m[r][1] +
                                       double{m.m[r][2]} * m.m[r][2] + double{m.m[r][3]} * m.m[r][3]);
            for (u32 c = 0; c < 3; ++c)
                inverse[r][c] = l < 0.01 ? (c == r ? 100.0 : 0.0) : m.m[r][c] / (l * l);
        }
        for (const bool tiled : {false, true}) {
            PrimModelShapeSetup s = lattice(8, 0, 7, 4, 0, 3);
            s.mViewFade = {3, 0.0f, static_cast<f32>(kPi), {1.0f / 3.0f, 2.0f / 3.0f}};
            begin();
            void* w = work(primModelWorkBytes(s, false, true));
            if (tiled)
                writeTiledSphereVerticesViewFade(mView.draw(), *mpBatch, s, mParticle, w, mMatrix, mParams,
                                                 eye);
            else
                writePlainSphereVerticesViewFade(mView.draw(), *mpBatch, s, mParticle, w, mMatrix, mParams,
                                                 eye);
            ASSERT_EQ(commandCount(), 32u);
            const double r1 = mParams.mShapeParam[0], h1 = mParams.mShapeParam[2],
                         h2 = mParams.mShapeParam[3];
            for (u32 n = 0; n < 32; ++n) {
                for (const PrimModelVertex& v : vertices(n)) {
                    // The vertex's local point, found back from its place on the lattice.
                    Point local{};
                    double best = 1e9;
                    for (u32 r = 0; r <= 4; ++r) {
                        for (u32 i = 0; i < 8; ++i) {
                            const double theta = refLongitude(i, 0, 8), phi = kPi * r / 4;
                            const Point l = {std::cos(theta) * std::sin(phi) * r1,
                                             std::sin(theta) * std::sin(phi) * r1, std::cos(phi) * h1 + h2};
                            const double d = distance(refTransform(m, l), vertexPoint(v));
                            if (d < best)
                                best = d, local = l;
                        }
                    }
                    ASSERT_LT(best, kTolerance);
                    double nrm[3], view[3];
                    for (u32 c = 0; c < 3; ++c)
                        nrm[c] =
                            local[0] * inverse[0][c] + local[1] * inverse[1][c] + local[2] * inverse[2][c];
                    const Point p = vertexPoint(v);
                    view[0] = eye.x - p[0], view[1] = eye.y - p[1], view[2] = eye.z - p[2];
                    const double d = (nrm[0] * view[0] + nrm[1] * view[1] + nrm[2] * view[2]) /
                                     std::sqrt((nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]) *
                                               (view[0] * view[0] + view[1] * view[1] + view[2] * view[2]));
                    const double weight = std::floor((kPi - std::acos(d)) / kPi * 256.0);
                    EXPECT_NEAR(alphaOf(v), std::floor(0xC0 * weight / 256.0), 3.0) << "command " << n;
                }
            }
        }
    }
}

// The projected sphere maps each point's place seen down the axis, (s, t) = ((sin T sin P + 1) / 2,
// (cos T sin P + 1) / 2), onto its cell: u along the cell's upper or lower edge by s, v along its
// left or right edge by t. Skewed corners show which edge each vertex takes.
TEST_F(PrimModelSphereTest, ProjectedCoordinatesRunAlongTheCellsEdgesByThePointsPlace) {
    mParticle.mUv = {{{0.25f, 0.5f}, {0.75f, 0.375f}, {0.125f, 1.0f}, {0.875f, 0.75f}}, false};
    const auto& c = mParticle.mUv.mCorner;
    const PrimModelShapeSetup s = lattice(8, 0, 7, 4, 0, 3);
    begin();
    writeProjectedSphereVertices(mView.draw(), *mpBatch, s, mParticle,
                                 work(primModelWorkBytes(s, true, false)), mMatrix, mParams);
    ASSERT_EQ(commandCount(), 32u);
    const double r1 = mParams.mShapeParam[0];
    // The quads of the two middle bands, emitted upper left, upper right, lower left, lower right.
    for (u32 n = 8; n < 24; ++n) {
        SCOPED_TRACE(testing::Message() << "command " << n);
        const std::vector<PrimModelVertex> got = vertices(n);
        ASSERT_EQ(got.size(), 4u);
        for (u32 slot = 0; slot < 4; ++slot) {
            SCOPED_TRACE(slot);
            const bool lower = slot >= 2, right = (slot & 1u) != 0;
            // The local point back through the test matrix: x = (y' + 0.25) / 1.5, y = (0.5 - x') / 1.5.
            const double lx = (got[slot].y + 0.25) / 1.5, ly = (0.5 - got[slot].x) / 1.5;
            const double ps = (ly / r1 + 1.0) * 0.5, pt = (lx / r1 + 1.0) * 0.5;
            const double u = lower ? c[2][0] + (c[3][0] - c[2][0]) * ps : c[0][0] + (c[1][0] - c[0][0]) * ps;
            const double v = right ? c[1][1] + (c[3][1] - c[1][1]) * pt : c[0][1] + (c[2][1] - c[0][1]) * pt;
            EXPECT_NEAR(got[slot].u, u * 4096.0, 3.0);
            EXPECT_NEAR(got[slot].v, v * 4096.0, 3.0);
        }
    }
}

// Lit, every vertex's tangent is the direction u grows in over its cell's first triangle (a cap's
// first three emitted vertices, a quad's upper left, upper right and lower left corners), made
// square to the vertex's normal: along the rings upright, along the meridians rotated.
TEST_F(PrimModelSphereTest, LitTangentsFollowGrowingUOverEachCellsFirstTriangle) {
    const PrimModelCornerUvs upright{{{0.25f, 0.5f}, {0.75f, 0.375f}, {0.125f, 1.0f}, {0.875f, 0.75f}},
                                     false};
    const PrimModelCornerUvs turned{{{0.75f, 0.5f}, {0.625f, 1.0f}, {0.25f, 0.5f}, {0.125f, 1.0f}}, true};
    // The whole sphere; and its two middle bands with the edge fade, whose cells (7, band 1) and
    // (0, band 2) are emitted from their upper right corner (upper right, lower right, upper left,
    // lower left).
    PrimModelShapeSetup whole = lattice(8, 0, 7, 4, 0, 3), faded = lattice(8, 0, 7, 4, 1, 2);
    faded.mEdgeFade = true;
    for (const PrimModelCornerUvs* uvs : {&upright, &turned}) {
        for (PrimModelShapeSetup& s : {std::ref(whole), std::ref(faded)}) {
            SCOPED_TRACE(testing::Message()
                         << (uvs->mRotated ? "rotated" : "upright") << (s.mEdgeFade ? ", faded" : ""));
            mParticle.mUv = *uvs;
            s.mLit = true;
            drawTiled(s);
            ASSERT_EQ(commandCount(), s.mEdgeFade ? 16u : 32u);
            for (u32 n = 0; n < commandCount(); ++n) {
                SCOPED_TRACE(testing::Message() << "command " << n);
                std::vector<PrimModelVertex> got = vertices(n);
                if (s.mEdgeFade && (n == 7 || n == 8))
                    got = {got[2], got[0], got[3], got[1]};
                // The textbook tangent of the triangle (0, 1, 2): dP/du from the edges and their (u, v).
                double e[2][3], du[2], dv[2];
                for (u32 k = 0; k < 2; ++k) {
                    for (u32 a = 0; a < 3; ++a)
                        e[k][a] = vertexPoint(got[k + 1])[a] - vertexPoint(got[0])[a];
                    du[k] = (got[k + 1].u - got[0].u) / 4096.0;
                    dv[k] = (got[k + 1].v - got[0].v) / 4096.0;
                }
                const double det = du[0] * dv[1] - du[1] * dv[0];
                ASSERT_GT(std::fabs(det), 1e-6);
                double t[3];
                for (u32 a = 0; a < 3; ++a)
                    t[a] = (e[0][a] * dv[1] - e[1][a] * dv[0]) / det;
                for (const PrimModelVertex& v : got) {
                    const double nrm[3] = {unitOfByte(v.mNormal[0]), unitOfByte(v.mNormal[1]),
                                           unitOfByte(v.mNormal[2])};
                    const double along = t[0] * nrm[0] + t[1] * nrm[1] + t[2] * nrm[2];
                    double want[3], len = 0.0;
                    for (u32 a = 0; a < 3; ++a) {
                        want[a] = t[a] - along * nrm[a];
                        len += want[a] * want[a];
                    }
                    len = std::sqrt(len);
                    double agree = 0.0;
                    for (u32 a = 0; a < 3; ++a)
                        agree += want[a] / len * unitOfByte(v.mTangent[a]);
                    // Within what the texel and byte rounding leave.
                    EXPECT_GT(agree, 0.98);
                }
            }
        }
    }
}

} // namespace prim_model_sphere_test

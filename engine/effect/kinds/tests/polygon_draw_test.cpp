// The polygon draws: each quad's corners against the particle matrix built here from the record,
// the texel pivot, per-particle axes, the vertex fields, the fade and alpha rule, occlusion points,
// subdivision, sort depths, texture coordinates from cells, UV offsets and flips, and what is not
// drawn at all.
#include "engine/effect/kinds/polygon_draw.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/tests/polygon_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/resource/effect_list_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace polygon_draw_test {

using namespace polygon_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;

constexpr u32 kPolygonDrawHalfDirectional = 1u << 0;
constexpr u32 kPolygonDrawMaterialAt = 0x1f0;
constexpr u32 kPolygonDrawNormals = 1u << 7;

u32 polygonDrawDepth(const PrimRecord& c) {
    return (c.mSortKey >> 12) & 0x7FFFu;
}
s16 polygonDrawLow(u32 word) {
    return static_cast<s16>(word & 0xFFFFu);
}
s16 polygonDrawHigh(u32 word) {
    return static_cast<s16>(word >> 16);
}

// A row vector turned about X by a, then Y by b, then Z by c (right-handed), in double.
void polygonDrawTurn(double v[3], double a, double b, double c) {
    double y = v[1] * std::cos(a) - v[2] * std::sin(a);
    double z = v[1] * std::sin(a) + v[2] * std::cos(a);
    v[1] = y;
    v[2] = z;
    double x = v[0] * std::cos(b) + v[2] * std::sin(b);
    z = -v[0] * std::sin(b) + v[2] * std::cos(b);
    v[0] = x;
    v[2] = z;
    x = v[0] * std::cos(c) - v[1] * std::sin(c);
    y = v[0] * std::sin(c) + v[1] * std::cos(c);
    v[0] = x;
    v[1] = y;
}

class PolygonDrawTest : public PolygonFixture {
protected:
    PolygonDrawTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {}

    void SetUp() override {
        PolygonFixture::SetUp();
        // The pattern's two cells with their texture rectangles: (0, 0)-(0.25, 0.5) and
        // (0.25, 0)-(0.5, 0.5).
        mAnim.reset();
        effect_fixtures::EanImage anim =
            effect_fixtures::eanFile(1, 2, 0, 0, billboard_test::kCellWidth, billboard_test::kCellHeight);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        const f32 rects[2][4] = {{0.0f, 0.0f, 0.25f, 0.5f}, {0.25f, 0.0f, 0.5f, 0.5f}};
        for (u32 f = 0; f < 2; ++f)
            std::memcpy(&anim.bytes[effect_fixtures::EanImage::kBodyStart + 32 + 24 * f + 8], rects[f],
                        sizeof rects[f]);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, billboard_test::kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }

    void draw(u32 alpha = 256) { gen->draw(mView.draw(), alpha, nullptr); }
    // Vertex `v` of command `i` as its position.
    Vector4 corner(u32 i, u32 v) const {
        return {mRecorder.vertexFloat(i, v, 0), mRecorder.vertexFloat(i, v, 1),
                mRecorder.vertexFloat(i, v, 2), 0.0f};
    }

    RecordingBatch mRecorder;
    FixedView mView;
};

// The quad's corners are the plane's corner offsets, placed by the pivot, scaled per corner, through
// the particle's rotation and size and moved to its position: worked here from the record's values.
TEST_F(PolygonDrawTest, EachCornerIsThePivotedCornerOffsetThroughTheParticleMatrixBuiltFromTheRecord) {
    struct Case {
        const char* what;
        u32 pivotMode;
        double anchor[2]; // fractions of the width from the left, of the height from the top
    } cases[] = {
        {"centre", 0, {0.5, 0.5}},
        {"top right", 3, {1.0, 0.0}},
        {"bottom centre", 7, {0.5, 1.0}},
        // Texel pivot (4, 6) in the 16 x 8 cell.
        {"texel pivot", 9, {0.25, 0.75}},
    };
    const f32 scales[4] = {1.0f, 1.5f, 0.5f, 2.0f};
    const double angles[3] = {0.3, -0.5, 1.1};
    const double size = 2.0, width = 4.0, height = 2.0;
    const double at[3] = {1.0, 2.0, -5.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits | c.pivotMode << 16, true, [&](EflBuilder& b, u32 block) {
                          for (u32 k = 0; k < 4; ++k)
                              b.f32At(block, PolygonBlock::kCornerScales + 4 * k, scales[k]);
                          b.u32At(block, PolygonBlock::kPivotX, 4);
                          b.u32At(block, PolygonBlock::kPivotY, 6);
                      }});
        ASSERT_NE(gen, nullptr);
        PolygonParticle* p = polygonAt({1.0f, 2.0f, -5.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h) {
            p->mRotation[h] = {0.3f, -0.5f, 1.1f, 0.0f};
            p->mScalarB[h] = 2.0f;
        }
        p->mPattern.mFlags = 0;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            double v[3] = {((k & 1u) - c.anchor[0]) * width * scales[k],
                           (c.anchor[1] - (k >> 1)) * height * scales[k], 0.0};
            for (double& x : v)
                x *= size;
            polygonDrawTurn(v, angles[0], angles[1], angles[2]);
            const Vector4 got = corner(0, k);
            EXPECT_NEAR(got.x, at[0] + v[0], 1e-5);
            EXPECT_NEAR(got.y, at[1] + v[1], 1e-5);
            EXPECT_NEAR(got.z, at[2] + v[2], 1e-5);
        }
    }
}

// A texel pivot is a fraction of the cell's size; along a side of no texels the quad keeps its
// centre, and a side of one texel takes the pivot's texel count as it is.
TEST_F(PolygonDrawTest, ATexelPivotOnACellWithASideOfNoTexelsCentresTheQuadAlongThatSide) {
    struct Case {
        const char* what;
        u16 width, height;
        double anchor[2];
    } cases[] = {
        {"no width", 0, 8, {0.5, 0.75}},
        {"no height", 16, 0, {0.25, 0.5}},
        {"one texel each way", 1, 1, {4.0, 6.0}},
    };
    const s32 pivot[2] = {4, 6};
    PolygonDrawParams params;
    for (f32& s : params.mCornerScale)
        s = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u8 cell[8] = {};
        std::memcpy(cell + 4, &c.width, 2);
        std::memcpy(cell + 6, &c.height, 2);
        Vector4 out[4];
        calcQuadCorners(out, PolygonPivot::kTexelPivot, 4, pivot, params, identityMatrix(), 4.0f, 2.0f,
                        EffectDataView(cell, sizeof cell), 0);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(out[k].x, ((k & 1u) - c.anchor[0]) * 4.0, 1e-6);
            EXPECT_NEAR(out[k].y, (c.anchor[1] - (k >> 1)) * 2.0, 1e-6);
            EXPECT_EQ(out[k].z, 0.0f);
        }
    }
}

// The quad lies across its plane axis: right x up is the axis, the texture's up along +Y for the X
// and Z planes and along the other of Y's plane.
TEST_F(PolygonDrawTest, ThePlaneAxisCodeLaysTheQuadAcrossThatAxis) {
    struct Case {
        u32 code;
        Vector4 right, up;
    } cases[] = {
        {0, {0, 0, -1, 0}, {0, 1, 0, 0}}, {1, {0, 0, 1, 0}, {0, 1, 0, 0}}, {2, {1, 0, 0, 0}, {0, 0, -1, 0}},
        {3, {1, 0, 0, 0}, {0, 0, 1, 0}},  {4, {1, 0, 0, 0}, {0, 1, 0, 0}}, {5, {-1, 0, 0, 0}, {0, 1, 0, 0}},
        {6, {1, 0, 0, 0}, {0, 1, 0, 0}}, // code 6 names no axis: the +Z plane
    };
    const Vector4 at{1.0f, 2.0f, -5.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, (kPlainBits & ~0xFu) | c.code});
        ASSERT_NE(gen, nullptr);
        PolygonParticle* p = polygonAt(at);
        ASSERT_NE(p, nullptr);
        p->mPattern.mFlags = 0;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            // The 4 x 2 quad about its centre: corner 0 top left, 3 bottom right.
            const f32 x = (static_cast<f32>(k & 1u) - 0.5f) * 4.0f;
            const f32 y = (0.5f - static_cast<f32>(k >> 1)) * 2.0f;
            const Vector4 got = corner(0, k);
            EXPECT_NEAR(got.x, at.x + c.right.x * x + c.up.x * y, 1e-5);
            EXPECT_NEAR(got.y, at.y + c.right.y * x + c.up.y * y, 1e-5);
            EXPECT_NEAR(got.z, at.z + c.right.z * x + c.up.z * y, 1e-5);
        }
    }
}

// Per-particle axes of mode 12 face the camera about the camera's up row: right = up x (camera -
// particle), normalised, the quad's up Z x right. For a particle at (3, 0, -4) from a camera at the
// origin looking down -Z, right is (0.8, 0, 0.6) and up +Y.
TEST_F(PolygonDrawTest, PerParticleAxesTakeTheCamerasUpRowAsTheirReferenceUp) {
    const Vector4 at{3.0f, 0.0f, -4.0f, 0.0f};
    buildPolygon({kPolygonKind, 0, kPlainBits | 12u << 20 | 1u << 29});
    PolygonParticle* p = polygonAt(at);
    ASSERT_NE(p, nullptr);
    p->mPattern.mFlags = 0;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const double right[3] = {0.8, 0.0, 0.6}, up[3] = {0.0, 1.0, 0.0};
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const double x = ((k & 1u) - 0.5) * 4.0, y = (0.5 - (k >> 1)) * 2.0;
        const Vector4 got = corner(0, k);
        EXPECT_NEAR(got.x, at.x + right[0] * x + up[0] * y, 1e-5);
        EXPECT_NEAR(got.y, at.y + right[1] * x + up[1] * y, 1e-5);
        EXPECT_NEAR(got.z, at.z + right[2] * x + up[2] * y, 1e-5);
    }
}

// With billboard axes (mode 3 keeps an upright camera's frame), the camera's turn comes after the
// particle's own (R = M x A) or, with bit 28, before it (R = A x M).
TEST_F(PolygonDrawTest, BillboardAxesTurnTheQuadAfterTheParticleMatrixOrBeforeItWithBit28) {
    const double turn = 0.7;
    const double camera[3][3] = {
        {std::cos(turn), 0, -std::sin(turn)}, {0, 1, 0}, {std::sin(turn), 0, std::cos(turn)}};
    Matrix44 view = identityMatrix();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            view.m[j][i] = static_cast<f32>(camera[i][j]);
    FixedView turned(view, batch_test::perspective(1.0f, 100.0f));
    const double angles[3] = {0.3, -0.5, 1.1};
    const double at[3] = {1.0, 2.0, -5.0};
    const auto byCamera = [&](double v[3]) {
        const double x = v[0], y = v[1], z = v[2];
        for (u32 k = 0; k < 3; ++k)
            v[k] = x * camera[0][k] + y * camera[1][k] + z * camera[2][k];
    };
    for (const bool axesFirst : {false, true}) {
        SCOPED_TRACE(axesFirst);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits | 3u << 20 | (axesFirst ? 1u << 28 : 0u), false});
        PolygonParticle* p = polygonAt({1.0f, 2.0f, -5.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        p->mPattern.mFlags = 0;
        for (u32 h = 0; h < 2; ++h) {
            p->mRotation[h] = {0.3f, -0.5f, 1.1f, 0.0f};
            p->mScalarB[h] = 1.5f;
        }
        gen->draw(turned.draw(), 256, nullptr);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            double v[3] = {((k & 1u) - 0.5) * 4.0 * 1.5, (0.5 - (k >> 1)) * 2.0 * 1.5, 0.0};
            if (axesFirst) {
                byCamera(v);
                polygonDrawTurn(v, angles[0], angles[1], angles[2]);
            } else {
                polygonDrawTurn(v, angles[0], angles[1], angles[2]);
                byCamera(v);
            }
            const Vector4 got = corner(0, k);
            EXPECT_NEAR(got.x, at[0] + v[0], 1e-5);
            EXPECT_NEAR(got.y, at[1] + v[1], 1e-5);
            EXPECT_NEAR(got.z, at[2] + v[2], 1e-5);
        }
    }
}

TEST_F(PolygonDrawTest, AVertexCarriesTheColourWordsScalarAndTextureIndexAndNormalsOnlyWhenAsked) {
    buildPolygon({kPolygonKind, 0, kPlainBits, false});
    PolygonParticle* p = polygonAt({0.0f, 0.0f, -5.0f, 0.0f}, 0x80102030u);
    ASSERT_NE(p, nullptr);
    p->mPattern.mFlags = 0;
    p->mFlipCode = 1;
    p->mTangentSign = -1.0f;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& c = mRecorder.command(0);
    EXPECT_EQ(c.mVertexCount, 4u);
    EXPECT_EQ(c.mState & kParticleBillboardVertexBit, 0u);
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 3), 0x80102030u);
        EXPECT_EQ(polygonDrawLow(mRecorder.vertexWord(0, k, 5)), 0x1234);
        EXPECT_EQ(polygonDrawHigh(mRecorder.vertexWord(0, k, 5)), 0x180 - 32768);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 6), 0u);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 7), 9u << 24);
    }

    // With normals: the plane's +Z unturned, the tangent along corner 0 to 1 (+X) times the sign,
    // the flip code + 128, in all four vertices.
    mRecorder.clear();
    gen->mPacketFlags |= kPolygonDrawNormals;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 6), 128u | 128u << 8 | 255u << 16 | 129u << 24);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 7), 0u | 128u << 8 | 128u << 16 | 9u << 24);
    }
}

// The normal is the plane axis and the tangent the quad's top edge (times the sign), both turned by
// the particle's rotation; each component packed as 128 + 127.5 n.
TEST_F(PolygonDrawTest, TheNormalAndTangentAreThePlaneAxisAndTopEdgeTurnedByTheParticle) {
    struct Case {
        u32 code;
        double axis[3], right[3];
    } cases[] = {
        {0, {1, 0, 0}, {0, 0, -1}},
        {2, {0, 1, 0}, {1, 0, 0}},
        {4, {0, 0, 1}, {1, 0, 0}},
    };
    const double angles[3] = {0.3, -0.5, 1.1};
    auto unpack = [](u32 word, u32 byte) { return ((word >> (8 * byte)) & 0xFFu) / 127.5 - 1.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, (kPlainBits & ~0xFu) | c.code, false});
        PolygonParticle* p = polygonAt({1.0f, 2.0f, -5.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h)
            p->mRotation[h] = {0.3f, -0.5f, 1.1f, 0.0f};
        p->mPattern.mFlags = 0;
        p->mTangentSign = -1.0f;
        gen->mPacketFlags |= kPolygonDrawNormals;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        double n[3] = {c.axis[0], c.axis[1], c.axis[2]};
        double t[3] = {-c.right[0], -c.right[1], -c.right[2]};
        polygonDrawTurn(n, angles[0], angles[1], angles[2]);
        polygonDrawTurn(t, angles[0], angles[1], angles[2]);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(unpack(mRecorder.vertexWord(0, 0, 6), i), n[i], 0.01) << i;
            EXPECT_NEAR(unpack(mRecorder.vertexWord(0, 0, 7), i), t[i], 0.01) << i;
        }
    }
}

TEST_F(PolygonDrawTest, AQuadIsDrawnOnlyWhenItsAlphaTimesTheEffectAlphaReaches256) {
    struct Case {
        u32 colourAlpha;
        u32 effectAlpha;
        u32 commands;
        u32 alpha;
    } cases[] = {
        {255, 1, 0, 0}, {128, 2, 1, 1}, {255, 256, 1, 255}, {0, 256, 0, 0}, {200, 128, 1, 100},
    };
    buildPolygon({});
    PolygonParticle* p = polygonAt({0.0f, 0.0f, -5.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colourAlpha * 1000 + c.effectAlpha);
        mRecorder.clear();
        p->mColor[0] = p->mColor[1] = c.colourAlpha << 24 | 0x203040u;
        draw(c.effectAlpha);
        ASSERT_EQ(mRecorder.commandCount(), c.commands);
        if (c.commands != 0) {
            EXPECT_EQ(mRecorder.vertexWord(0, 0, 3), c.alpha << 24 | 0x203040u);
        }
    }
}

TEST_F(PolygonDrawTest, SubdivisionCutsTheQuadIntoCellsUnlessTheCameraIsAtLeastTheExtraWordAway) {
    struct Case {
        const char* what;
        u32 extra;
        Vector4 at;
        u32 commands;
    } cases[] = {
        {"extra 0: always cut", 0, {0.0f, 0.0f, -150.0f, 0.0f}, 9},
        {"extra 100, at 150: whole", 100, {0.0f, 0.0f, -150.0f, 0.0f}, 1},
        {"extra 100, at 100: whole", 100, {0.0f, 0.0f, -100.0f, 0.0f}, 1},
        {"extra 100, at 50: cut", 100, {0.0f, 0.0f, -50.0f, 0.0f}, 9},
        {"extra 100, 103 away to the side: whole", 100, {90.0f, 0.0f, -50.0f, 0.0f}, 1},
        {"extra 100, 103 away above: whole", 100, {0.0f, 90.0f, -50.0f, 0.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits | 2u << 24, false,
                      [&](EflBuilder& b, u32 at) { b.u32At(at, PolygonBlock::kExtraWord, c.extra); }});
        PolygonParticle* p = polygonAt(c.at);
        ASSERT_NE(p, nullptr);
        p->mPattern.mFlags = 0;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), c.commands);
        for (u32 i = 0; i < c.commands; ++i)
            EXPECT_EQ(mRecorder.command(i).mVertexCount, 4u);
    }
}

// The distance that keeps a quad whole is measured from where the camera is, not from the origin.
TEST_F(PolygonDrawTest, TheSubdivisionDistanceIsMeasuredFromTheCameraAwayFromTheOrigin) {
    Matrix44 world = identityMatrix();
    world.m[3][2] = -200.0f; // the camera at (0, 0, 200), looking down -Z
    FixedView moved(world, batch_test::perspective(1.0f, 100.0f));
    struct Case {
        const char* what;
        u32 subdivisions;
        f32 z;
        u32 commands;
    } cases[] = {
        {"150 from the camera, 50 from the origin: whole", 2, 50.0f, 1},
        {"50 from the camera, 150 from the origin: cut", 2, 150.0f, 9},
        {"one cut, 50 from the camera: cut", 1, 150.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits | c.subdivisions << 24, false,
                      [](EflBuilder& b, u32 at) { b.u32At(at, PolygonBlock::kExtraWord, 100); }});
        PolygonParticle* p = polygonAt({0.0f, 0.0f, c.z, 0.0f});
        ASSERT_NE(p, nullptr);
        p->mPattern.mFlags = 0;
        gen->draw(moved.draw(), 256, nullptr);
        EXPECT_EQ(mRecorder.commandCount(), c.commands);
    }
}

TEST_F(PolygonDrawTest, TheCellsOfASubdividedQuadTileItInItsCornerOrderWithInterpolatedTextureCoordinates) {
    buildPolygon({kPolygonKind, 0, kPlainBits | 2u << 24, false});
    PolygonParticle* p = polygonAt({0.0f, 0.0f, -5.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    p->mPattern.mFlags = 0;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 9u);
    // The 4 x 2 quad about (0, 0, -5): cell (row i, column j) spans x from -2 + 4j/3, y from 1 - 2i/3.
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            SCOPED_TRACE(i * 3 + j);
            const u32 cmd = i * 3 + j;
            for (u32 k = 0; k < 4; ++k) {
                const u32 col = j + (k & 1u), row = i + (k >> 1);
                const Vector4 v = corner(cmd, k);
                EXPECT_NEAR(v.x, -2.0 + 4.0 * col / 3.0, 1e-5);
                EXPECT_NEAR(v.y, 1.0 - 2.0 * row / 3.0, 1e-5);
                EXPECT_EQ(v.z, -5.0f);
                const u32 uv = mRecorder.vertexWord(cmd, k, 4);
                EXPECT_NEAR(polygonDrawLow(uv), 4096.0 * col / 3.0, 1.0);
                EXPECT_NEAR(polygonDrawHigh(uv), 4096.0 * row / 3.0, 1.0);
            }
        }
    }
    // The edges' last points are the corners themselves.
    EXPECT_EQ(corner(8, 3).x, 2.0f);
    EXPECT_EQ(corner(8, 3).y, -1.0f);
    EXPECT_EQ(mRecorder.vertexWord(8, 3, 4), 4096u | 4096u << 16);

    // Every cell carries the whole quad's normal (+Z), tangent (+X) and flip code.
    mRecorder.clear();
    gen->mPacketFlags |= kPolygonDrawNormals;
    p->mFlipCode = 2;
    p->mTangentSign = 1.0f;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 9u);
    for (u32 cmd = 0; cmd < 9; ++cmd)
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(cmd * 4 + k);
            EXPECT_EQ(mRecorder.vertexWord(cmd, k, 6), 128u | 128u << 8 | 255u << 16 | 130u << 24);
            EXPECT_EQ(mRecorder.vertexWord(cmd, k, 7) & 0xFFFFFFu, 255u | 128u << 8 | 128u << 16);
        }
}

TEST_F(PolygonDrawTest, EachCellOfATurnedSubdividedQuadLiesOnTheWholeQuadWithItsWordsAndItsOwnDepth) {
    // The same particle drawn whole and cut in 3 x 3: a 16 x 8 quad turned 1.2 rad about X, so that
    // its cells reach from 1 to 8 units ahead of the camera, with normals and computed depths.
    const auto drawn = [&](u32 subdivision) {
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits | subdivision << 24, false, [](EflBuilder& b, u32 at) {
                          b.u32At(at, ParticleBlock::kDrawFlags, ParticleDrawFlags::kFixedFarDepth);
                      }});
        gen->mPrimitiveType = 16;
        gen->mPacketFlags |= kPolygonDrawNormals;
        PolygonParticle* p = polygonAt({0.0f, 0.0f, -5.0f, 0.0f}, 0x80102030u);
        ASSERT_NE(p, nullptr);
        p->mPattern.mFlags = 0;
        p->mFlipCode = 1;
        for (u32 h = 0; h < 2; ++h) {
            p->mRotation[h] = {1.2f, 0.0f, 0.0f, 0.0f};
            p->mScalarB[h] = 4.0f;
        }
        draw();
    };
    drawn(0);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    Vector4 whole[4];
    u32 words[8];
    for (u32 k = 0; k < 4; ++k)
        whole[k] = corner(0, k);
    for (u32 w = 3; w < 8; ++w)
        words[w] = mRecorder.vertexWord(0, 0, w);

    drawn(2);
    ASSERT_EQ(mRecorder.commandCount(), 9u);
    std::vector<u32> depths;
    for (u32 cmd = 0; cmd < 9; ++cmd) {
        SCOPED_TRACE(cmd);
        for (u32 k = 0; k < 4; ++k) {
            // At (col, row) thirds of the way along the whole quad's edges, bilinearly.
            const f32 s = static_cast<f32>(cmd % 3 + (k & 1u)) / 3.0f;
            const f32 t = static_cast<f32>(cmd / 3 + (k >> 1)) / 3.0f;
            const Vector4 v = corner(cmd, k);
            const auto on = [&](f32 Vector4::*axis) {
                const f32 top = whole[0].*axis + (whole[1].*axis - whole[0].*axis) * s;
                const f32 bottom = whole[2].*axis + (whole[3].*axis - whole[2].*axis) * s;
                return top + (bottom - top) * t;
            };
            EXPECT_NEAR(v.x, on(&Vector4::x), 1e-4f) << k;
            EXPECT_NEAR(v.y, on(&Vector4::y), 1e-4f) << k;
            EXPECT_NEAR(v.z, on(&Vector4::z), 1e-4f) << k;
            // Colour, vertex word and scalar, normal and flip code, tangent and texture index: the
            // whole quad's in every vertex.
            EXPECT_EQ(mRecorder.vertexWord(cmd, k, 3), words[3]) << k;
            for (u32 w = 5; w < 8; ++w)
                EXPECT_EQ(mRecorder.vertexWord(cmd, k, w), words[w]) << k << " word " << w;
        }
        // The view depth of the cell's own first corner.
        const u32 depth = polygonDrawDepth(mRecorder.command(cmd));
        EXPECT_EQ(depth, static_cast<u32>(-corner(cmd, 0).z));
        depths.push_back(depth);
    }
    EXPECT_NE(words[6], 0u) << "normals were asked for";
    const auto [nearest, farthest] = std::minmax_element(depths.begin(), depths.end());
    EXPECT_GE(*farthest, *nearest + 4) << "the cells reach away from the camera";
}

TEST_F(PolygonDrawTest, AComputedDepthOf0x7fffOrMoreIs0x7ffeAndAQuadBehindTheSortPlaneIsLeftOut) {
    struct Case {
        const char* what;
        u8 primitiveType;
        f32 z;
        u32 commands;
        u32 depth;
    } cases[] = {
        {"view depth past the range", 16, -40000.0f, 1, 0x7ffe},
        {"sort plane, ahead", 17, -5.0f, 1, 5},
        {"sort plane, behind the camera", 17, 5.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits, false, [](EflBuilder& b, u32 at) {
                          b.u32At(at, ParticleBlock::kDrawFlags, ParticleDrawFlags::kFixedFarDepth);
                      }});
        gen->mPrimitiveType = c.primitiveType;
        ASSERT_NE(polygonAt({0.0f, 0.0f, c.z, 0.0f}), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), c.commands);
        if (c.commands != 0) {
            EXPECT_EQ(polygonDrawDepth(mRecorder.command(0)), c.depth);
        }
    }
}

TEST_F(PolygonDrawTest,
       TextureCoordinatesComeFromTheCellOrTheUvOffsetRecordOrTheWholeTextureAndFlipsSwapThem) {
    constexpr u32 kUvBlockAt = 0x1f0;
    struct Case {
        const char* what;
        bool pattern;
        bool uvRecord;
        u16 flags;
        f32 frame;
        f32 uv[4][2];
    } cases[] = {
        {"whole texture", false, false, 0, 0.0f, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"whole texture turned 180 degrees", false, false, 0x300, 0.0f, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}},
        {"flip U only", false, false, 0x100, 0.0f, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
        {"UV offset (0.25, 0.5) plus one",
         false,
         true,
         0,
         0.0f,
         {{0.25f, 0.5f}, {1.25f, 0.5f}, {0.25f, 1.5f}, {1.25f, 1.5f}}},
        {"cell 1", true, false, 0, 1.0f, {{0.25f, 0}, {0.5f, 0}, {0.25f, 0.5f}, {0.5f, 0.5f}}},
        {"cell 1 flipped both ways",
         true,
         false,
         0x300,
         1.0f,
         {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.5f, 0}, {0.25f, 0}}},
        // A frame from data past the pattern reads cell 0, not past the animation.
        {"frame past the pattern", true, false, 0, 9000.0f, {{0, 0}, {0.25f, 0}, {0, 0.5f}, {0.25f, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits, c.pattern, [&c](EflBuilder& b, u32 at) {
                          if (!c.uvRecord)
                              return;
                          b.u32At(at, PolygonBlock::kUvOffsetBlock, kUvBlockAt);
                          b.f32At(at, kUvBlockAt, 0.25f);
                          b.f32At(at, kUvBlockAt + 8, 0.5f);
                      }});
        PolygonParticle* p = polygonAt({0.0f, 0.0f, -5.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->mUvOffset != 0, c.uvRecord);
        p->mPattern.mFlags = c.flags;
        p->mPattern.mPattern = 0;
        p->mPatternFrame[0] = p->mPatternFrame[1] = c.frame;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const u32 uv = mRecorder.vertexWord(0, k, 4);
            EXPECT_EQ(polygonDrawLow(uv), static_cast<s16>(c.uv[k][0] * 4096.0f));
            EXPECT_EQ(polygonDrawHigh(uv), static_cast<s16>(c.uv[k][1] * 4096.0f));
        }
    }
}

TEST_F(PolygonDrawTest, PatternFlag0x1000SendsTheCornersToVerticesOneThreeZeroTwo) {
    buildPolygon({kPolygonKind, 0, kPlainBits, false});
    PolygonParticle* p = polygonAt({0.0f, 0.0f, -5.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    p->mPattern.mFlags = 0;
    draw();
    p->mPattern.mFlags = 0x1000;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 2u);
    const u32 slot[4] = {1, 3, 0, 2};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(corner(1, slot[k]).x, corner(0, k).x) << k;
        EXPECT_EQ(corner(1, slot[k]).y, corner(0, k).y) << k;
    }
}

TEST_F(PolygonDrawTest, AnAxisPolygonScalesItsQuadByTheAxisTimesTheSize) {
    buildPolygon({kAxisPolygonKind});
    auto* p = polygonAt<AxisPolygonParticle>({0.0f, 0.0f, -5.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h) {
        p->mAxis[h] = {2.0f, 0.5f, 1.0f, 0.0f};
        p->mScalarB[h] = 1.5f;
    }
    p->mPattern.mFlags = 0;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    // Corner 3 of the 4 x 2 quad: (2, -1) scaled by (3, 0.75).
    EXPECT_FLOAT_EQ(corner(0, 3).x, 6.0f);
    EXPECT_FLOAT_EQ(corner(0, 3).y, -0.75f);
    EXPECT_FLOAT_EQ(corner(0, 3).z, -5.0f);
}

TEST_F(PolygonDrawTest, ALitePolygonDrawsOneWholeQuadWhateverItsSubdivisionAndAxes) {
    buildPolygon({kPolygonKind, kLiteTag, kPlainBits | 2u << 24 | 5u << 20, false});
    ASSERT_NE(polygonAt({0.0f, 0.0f, -5.0f, 0.0f}), nullptr);
    draw();
    EXPECT_EQ(mRecorder.commandCount(), 1u);
}

// A directed draw's distance fade (0 at the eye, full from 10 on): per particle from its own
// position with material bit 2, else once for the draw from the generator's joint slot, which here
// sits at the eye and fades every particle out.
TEST_F(PolygonDrawTest, ADirectedDrawFadesEachParticleByItsOwnDistanceOnlyWithThePerParticleBit) {
    struct Case {
        u32 flags;
        f32 distance;
        u32 alpha; // 0: not drawn
    } cases[] = {
        {kDrawMaterialPerParticleFade, 5.0f, 255 * 128 >> 8},
        {kDrawMaterialPerParticleFade, 2.5f, 255 * 64 >> 8},
        {kDrawMaterialPerParticleFade, 20.0f, 255},
        {0, 20.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits, false, [&c](EflBuilder& b, u32 at) {
                          b.u16At(at, 2, kPolygonDrawHalfDirectional);
                          b.u16At(at, PolygonBlock::kDirectionBlock, kPolygonDrawMaterialAt);
                          b.u32At(at, kPolygonDrawMaterialAt, c.flags | kDrawMaterialDistanceFade);
                          b.f32At(at, kPolygonDrawMaterialAt + 16, 0.0f);    // near zero
                          b.f32At(at, kPolygonDrawMaterialAt + 20, 10.0f);   // near full
                          b.f32At(at, kPolygonDrawMaterialAt + 24, 1000.0f); // far full
                          b.f32At(at, kPolygonDrawMaterialAt + 28, 2000.0f); // far zero
                      }});
        ASSERT_EQ(gen->mDrawCode, PolygonDrawCode::kQuadsDirected);
        const Vector4 slot = gen->slotPosition();
        ASSERT_EQ(slot.x * slot.x + slot.y * slot.y + slot.z * slot.z, 0.0f);
        ASSERT_NE(polygonAt({0.0f, 0.0f, -c.distance, 0.0f}, 0xFF203040u), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), c.alpha != 0 ? 1u : 0u);
        if (c.alpha != 0) {
            EXPECT_EQ(mRecorder.vertexWord(0, 0, 3), c.alpha << 24 | 0x203040u);
        }
    }
}

// A material that asks for occlusion points leaves each drawn particle's own point and the material's
// radius on its quad; one that does not leaves none.
TEST_F(PolygonDrawTest, EachQuadOfAnOcclusionMaterialNamesItsParticlesPointAndTheRadius) {
    const Vector4 places[2] = {{0.0f, 0.0f, -5.0f, 0.0f}, {1.0f, 2.0f, -7.0f, 0.0f}};
    for (const u32 flags : {kDrawMaterialOcclusionPoint, 0u}) {
        SCOPED_TRACE(flags);
        mRecorder.clear();
        buildPolygon({kPolygonKind, 0, kPlainBits, false, [flags](EflBuilder& b, u32 at) {
                          b.u16At(at, 2, kPolygonDrawHalfDirectional);
                          b.u16At(at, PolygonBlock::kDirectionBlock, kPolygonDrawMaterialAt);
                          b.u32At(at, kPolygonDrawMaterialAt, flags);
                          b.f32At(at, kPolygonDrawMaterialAt + 44, 1.5f);
                      }});
        ASSERT_EQ(gen->mDrawCode, PolygonDrawCode::kQuadsDirected);
        for (const Vector4& at : places)
            ASSERT_NE(polygonAt(at), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 2u);
        std::vector<std::array<f32, 4>> points;
        for (u32 c = 0; c < 2; ++c) {
            const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(c).mpStateBlock);
            const f32* point = block != nullptr ? block->mpOcclusionPoint : nullptr;
            if (flags == 0) {
                EXPECT_EQ(point, nullptr) << c;
                continue;
            }
            ASSERT_NE(point, nullptr) << c;
            points.push_back({point[0], point[1], point[2], point[3]});
        }
        if (flags == 0)
            continue;
        // Matched by place: the order of the active list is not what is under test.
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
        for (u32 i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(points[i][0], places[i].x);
            EXPECT_EQ(points[i][1], places[i].y);
            EXPECT_EQ(points[i][2], places[i].z);
            EXPECT_EQ(points[i][3], 1.5f);
        }
    }
}

TEST_F(PolygonDrawTest, ADrawCodeOtherThanTheKindsDrawsNothingAndAFailedMaterialCopyBeginsNoBatch) {
    buildPolygon({});
    ASSERT_NE(polygonAt({0.0f, 0.0f, -5.0f, 0.0f}), nullptr);
    gen->mDrawCode = 3;
    draw();
    EXPECT_EQ(mRecorder.commandCount(), 0u);

    buildPolygon({kPolygonKind, 0, kPlainBits, false, [](EflBuilder& b, u32 at) {
                      b.u16At(at, 2, kPolygonDrawHalfDirectional);
                      b.u16At(at, PolygonBlock::kDirectionBlock, kPolygonDrawMaterialAt);
                      b.u32At(at, kPolygonDrawMaterialAt, kDrawMaterialOcclusionPoint);
                  }});
    EXPECT_EQ(gen->mDrawCode, PolygonDrawCode::kQuadsDirected);
    ASSERT_NE(polygonAt({0.0f, 0.0f, -5.0f, 0.0f}), nullptr);
    (*mScope)->setOcclusionParticleDraw(false);
    const u32 batches = mRecorder.batchesBegun;
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, batches);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
    (*mScope)->setOcclusionParticleDraw(true);
    draw();
    EXPECT_EQ(mRecorder.batchesBegun, batches + 1);
    EXPECT_EQ(mRecorder.commandCount(), 1u);
}

} // namespace polygon_draw_test

// What every primitive-model writer shares: the row fade weights, the view-angle weight, the
// element inputs read from the particle block, the command and vertex words of an emitted cell,
// its sort depth, lattices the writers refuse, and the lit bytes of the textured writers.
#include "engine/effect/kinds/tests/prim_model_writers_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string>

namespace prim_model_writers_test {

using namespace prim_model_test;

struct FadeWeightCase {
    u32 mode, a, b;
    std::vector<s32> rows; // rows 0..b
};

TEST(PrimModelFadeWeight, RowWeightsOfEveryModeByHand) {
    const FadeWeightCase cases[] = {
        {0, 2, 4, {0, 0, 0, 0, 0}},
        {1, 0, 4, {0, 64, 128, 192, 256}},
        {2, 2, 4, {0, 128, 256, 128, 0}},
        {2, 1, 3, {0, 256, 128, 0}},
        {3, 1, 4, {0, 0, 85, 170, 256}},
        {4, 2, 4, {0, 128, 256, 256, 256}},
        {5, 2, 4, {0, 256, 256, 256, 256}},
        {9, 0, 2, {0, 256, 256}},
        // One band: the ramps that would divide by a zero span give the end weight.
        {1, 0, 0, {0}},
        {4, 0, 1, {0, 256}},
    };
    for (const FadeWeightCase& c : cases) {
        for (u32 row = 0; row < c.rows.size(); ++row) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << " a " << c.a << " b " << c.b << " row " << row);
            EXPECT_EQ(calcFadeWeight(c.mode, c.a, c.b, row), c.rows[row]);
        }
    }
}

struct ViewAngleCase {
    u32 mode;
    double angle; // between the normal and the direction to the eye
    s32 weight;
};

// Normal +z at the origin, the eye 10 away at `angle` from it. angle0 0.5 and angle1 1.0 with a
// straight ease: full weight up to 0.5, none from 1.0, half at 0.75.
TEST(PrimModelViewAngleFade, WeightsByAngleAndMode) {
    ViewAngleFade fade;
    fade.mAngle0 = 0.5f;
    fade.mAngle1 = 1.0f;
    fade.mEase = {1.0f / 3.0f, 2.0f / 3.0f};
    const ViewAngleCase cases[] =
        {
            {1, 0.0, 256},       {1, 0.5, 256},       {1, 0.75, 128}, {1, 1.2, 0},
            {5, 0.0, 0},         {5, 1.2, 256},       {5, 0.75, 128}, {3, 0.0, 256},
            {3, 1.2, 0},         {1, kPi - 0.2, 256}, // seen from behind, folded onto the front
            {3, kPi - 0.2, 0},                        // the sign kept: far away
            {7, kPi - 0.2, 256},
        };
    for (const ViewAngleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " angle " << c.angle);
        fade.mMode = c.mode;
        const Vector4 eye{static_cast<f32>(10.0 * std::sin(c.angle)), 0.0f,
                          static_cast<f32>(10.0 * std::cos(c.angle)), 0.0f};
        // The normal is normalised by the weight: its length does not count.
        EXPECT_NEAR(fade.weight({0.0f, 0.0f, 3.0f, 0.0f}, {}, eye), c.weight, 1);
    }
    // Both angles 0: a point seen exactly head-on is at the full angle, still whole.
    fade.mMode = 1;
    fade.mAngle0 = fade.mAngle1 = 0.0f;
    EXPECT_EQ(fade.weight({0.0f, 0.0f, 3.0f, 0.0f}, {}, {0.0f, 0.0f, 10.0f, 0.0f}), 256);
    // A zero normal and an eye on the point are used as they are: no NaN reaches the weight.
    EXPECT_EQ(fade.weight({}, {1.0f, 2.0f, 3.0f, 0.0f}, {1.0f, 2.0f, 3.0f, 0.0f}), 0);
    // Angles read from a block as NaN (all bits set) give no weight, in every mode, rather than a
    // NaN turned into an integer.
    const f32 nan = std::bit_cast<f32>(0xFFFFFFFFu);
    const f32 nanAngles[][2] = {{nan, nan}, {0.5f, nan}, {nan, 1.0f}};
    const Vector4 eye{static_cast<f32>(10.0 * std::sin(0.75)), 0.0f, static_cast<f32>(10.0 * std::cos(0.75)),
                      0.0f};
    for (const auto& angles : nanAngles)
        for (const u32 mode : {1u, 5u}) {
            SCOPED_TRACE(testing::Message()
                         << "angles " << angles[0] << ", " << angles[1] << " mode " << mode);
            fade.mAngle0 = angles[0];
            fade.mAngle1 = angles[1];
            fade.mMode = mode;
            EXPECT_EQ(fade.weight({0.0f, 0.0f, 1.0f, 0.0f}, {}, eye), 0);
        }
}

TEST(PrimModelSetupFromBlock, ReadsTheLatticeAxisFadesAndDrawFlags) {
    std::vector<u8> block(0x240, 0);
    auto put16 = [&](u32 at, u16 v) { std::memcpy(&block[at], &v, 2); };
    auto put32 = [&](u32 at, u32 v) { std::memcpy(&block[at], &v, 4); };
    put32(368, 0x30000025u); // shape 5, axis 2, view fade mode 3
    const u16 lattice[8] = {16, 1, 2, 9, 8, 3, 1, 6};
    for (u32 k = 0; k < 8; ++k)
        put16(384 + 2 * k, lattice[k]);
    put32(560, std::bit_cast<u32>(0.25f));
    put32(564, std::bit_cast<u32>(1.5f));
    put32(568, std::bit_cast<u32>(0.1f));
    put32(572, std::bit_cast<u32>(0.9f));
    const EffectDataView view(block.data(), static_cast<u32>(block.size()));

    const PrimModelShapeSetup lit = PrimModelShapeSetup::fromBlock(view, EdgeFade::kDrawFlag | 0x80u);
    EXPECT_EQ(lit.mSegments, 16u);
    EXPECT_EQ(lit.mRepeatAround, 1u);
    EXPECT_EQ(lit.mFirstSegment, 2u);
    EXPECT_EQ(lit.mLastSegment, 9u);
    EXPECT_EQ(lit.mBands, 8u);
    EXPECT_EQ(lit.mRepeatAcross, 3u);
    EXPECT_EQ(lit.mFirstBand, 1u);
    EXPECT_EQ(lit.mLastBand, 6u);
    EXPECT_EQ(lit.mAxis, 2u);
    EXPECT_EQ(lit.mViewFade.mMode, 3u);
    EXPECT_EQ(lit.mViewFade.mAngle0, 0.25f);
    EXPECT_EQ(lit.mViewFade.mAngle1, 1.5f);
    EXPECT_EQ(lit.mViewFade.mEase.p1, 0.1f);
    EXPECT_EQ(lit.mViewFade.mEase.p2, 0.9f);
    EXPECT_TRUE(lit.mEdgeFade);
    EXPECT_TRUE(lit.mLit);
    const PrimModelShapeSetup plain = PrimModelShapeSetup::fromBlock(view, ~(EdgeFade::kDrawFlag | 0x80u));
    EXPECT_FALSE(plain.mEdgeFade);
    EXPECT_FALSE(plain.mLit);
}

using PrimModelEmitTest = PrimModelWriterTest;

// One band cell: the command words and the words every vertex carries.
TEST_F(PrimModelEmitTest, ACellIsOneStripCommandWithTheParticlesWords) {
    const PrimModelShapeSetup setup = lattice(4, 1, 1, 1, 0, 0);
    writeBandVertices(mView.draw(), *mpBatch, setup, mParticle, work(primModelWorkBytes(setup, false, false)),
                      mMatrix, mParams);
    ASSERT_EQ(commandCount(), 1u);
    const PrimRecord& c = command(0);
    // Bits 2-4 and 16-25 of the sort word cleared, 0-1 set; no texture on the plain band.
    EXPECT_EQ(c.mFlags, 0x2A5u << 5 | 0x3u);
    EXPECT_EQ(c.mState, 0x101u);
    EXPECT_EQ(c.mSortKey, (16u << 15 | 100u) << 12 | (0x123456u & 0xFFFu));
    EXPECT_EQ(c.mpBuffer, mpBatch->buffer());
    EXPECT_EQ(c.mpStateBlock, nullptr);
    EXPECT_EQ(c.mReserved, kPrimPolygonVertices);
    EXPECT_EQ(c.mVertexCount, 4u);
    EXPECT_EQ(c.mIndexCount, 6u);
    for (const PrimModelVertex& v : vertices(0)) {
        EXPECT_EQ(v.mColour, kColourA);
        EXPECT_EQ(static_cast<u16>(v.mVertexWord), 0x9876u);
        EXPECT_EQ(v.mScalar, static_cast<s16>(0x4180 - 0x8000));
        EXPECT_EQ(v.mTextureIndex, 7u);
        EXPECT_EQ(v.u, 0);
        EXPECT_EQ(v.v, 0);
    }
}

// Draw flags with a feature bit take the batch's feature block into word 4.
TEST_F(PrimModelEmitTest, FeatureBitsOfTheDrawFlagsCarryTheBatchsFeatureBlock) {
    mParticle.mKey[1] = 0x80u;
    const PrimModelShapeSetup setup = lattice(4, 0, 1, 1, 0, 0);
    writeBandVertices(mView.draw(), *mpBatch, setup, mParticle, work(primModelWorkBytes(setup, false, false)),
                      mMatrix, mParams);
    ASSERT_EQ(commandCount(), 2u);
    EXPECT_NE(command(0).mpStateBlock, nullptr);
    EXPECT_EQ(command(1).mpStateBlock, command(0).mpStateBlock);
}

// 32767 asks for the depth of every primitive at its first emitted vertex (the turned cells start
// at their upper-right corner); any other depth is used for all, capped at 32766, and a negative
// one draws nothing.
TEST_F(PrimModelEmitTest, SortDepthPerPrimitiveOrFixed) {
    PrimModelShapeSetup setup = lattice(8, 0, 7, 2, 0, 1);
    setup.mEdgeFade = true;
    mParams.mShapeParam[3] = 4.0f; // ring B well in front of ring A
    mParams.mDepth = kPrimModelOwnDepth;
    // A view leaning off the z axis: the depth takes all three coordinates of the first vertex.
    Matrix44 leaning = identityMatrix();
    leaning.m[0][2] = 0.25f;
    leaning.m[1][2] = -0.5f;
    batch_test::FixedView leaningView(leaning, batch_test::perspective(1.0f, 100.0f));
    for (batch_test::FixedView* view : {&mView, &leaningView}) {
        const Matrix44& m = view == &mView ? identityMatrix() : leaning;
        SCOPED_TRACE(view == &mView ? "straight view" : "leaning view");
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(view->draw(), 16, 0x12345600u);
        writeBandVertices(view->draw(), *mpBatch, setup, mParticle,
                          work(primModelWorkBytes(setup, false, false)), mMatrix, mParams);
        ASSERT_EQ(commandCount(), 16u);
        std::vector<u32> seen;
        for (u32 i = 0; i < 16; ++i) {
            const PrimModelVertex first = vertices(i)[0];
            const double depth = -(double{first.x} * m.m[0][2] + double{first.y} * m.m[1][2] +
                                   double{first.z} * m.m[2][2] + m.m[3][2]);
            EXPECT_EQ(depthOf(command(i)), static_cast<u32>(depth)) << "cell " << i;
            seen.push_back(depthOf(command(i)));
        }
        EXPECT_NE(*std::min_element(seen.begin(), seen.end()), *std::max_element(seen.begin(), seen.end()));
    }

    const struct {
        s32 depth;
        u32 commands;
        u32 recorded;
    } fixed[] = {{77, 16, 77}, {40000, 16, 32766}, {32766, 16, 32766}, {0, 16, 0}, {-1, 0, 0}};
    for (const auto& f : fixed) {
        SCOPED_TRACE(testing::Message() << "depth " << f.depth);
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mParams.mDepth = f.depth;
        writeBandVertices(mView.draw(), *mpBatch, setup, mParticle,
                          work(primModelWorkBytes(setup, false, false)), mMatrix, mParams);
        ASSERT_EQ(commandCount(), f.commands);
        for (u32 i = 0; i < commandCount(); ++i)
            EXPECT_EQ(depthOf(command(i)), f.recorded);
    }
}

using Writer = std::function<void(PrimModelWriterTest&, const PrimModelShapeSetup&, void*)>;

struct NamedWriter {
    const char* name;
    bool sphere;
    bool textured;
    Writer write;
};

#define PRIM_MODEL_WRITER(fn, sphere, textured)                                                              \
    NamedWriter {                                                                                            \
#fn, sphere, textured,                                                                               \
            [](PrimModelWriterTest & t, const PrimModelShapeSetup& s,                                        \
               void* w) { fn(t.mView.draw(), *t.mpBatch, s, t.mParticle, w, t.mMatrix, t.mParams); }         \
    }
#define PRIM_MODEL_VIEW_WRITER(fn, sphere, textured)                                                         \
    NamedWriter {                                                                                            \
#fn, sphere, textured, [](PrimModelWriterTest& t, const PrimModelShapeSetup& s, void* w) {                \
            fn(t.mView.draw(), *t.mpBatch, s, t.mParticle, w, t.mMatrix, t.mParams, Vector4{3.0f, 4.0f, 5.0f, 0.0f}); \
        }  \
    }

const NamedWriter kWriters[] = {
    PRIM_MODEL_WRITER(writeBandVertices, false, false),
    PRIM_MODEL_VIEW_WRITER(writeBandVerticesViewFade, false, false),
    PRIM_MODEL_WRITER(writeTexturedBandVertices, false, true),
    PRIM_MODEL_VIEW_WRITER(writeTexturedBandVerticesViewFade, false, true),
    PRIM_MODEL_WRITER(writePlainSphereVertices, true, false),
    PRIM_MODEL_VIEW_WRITER(writePlainSphereVerticesViewFade, true, false),
    PRIM_MODEL_WRITER(writeTiledSphereVertices, true, true),
    PRIM_MODEL_VIEW_WRITER(writeTiledSphereVerticesViewFade, true, true),
    PRIM_MODEL_WRITER(writeProjectedSphereVertices, true, true),
    PRIM_MODEL_VIEW_WRITER(writeProjectedSphereVerticesViewFade, true, true),
    PRIM_MODEL_WRITER(writePanelVertices, false, false),
    PRIM_MODEL_WRITER(writeTexturedPanelVertices, false, true),
};

#undef PRIM_MODEL_WRITER
#undef PRIM_MODEL_VIEW_WRITER

using PrimModelWriterRefusalTest = PrimModelWriterTest;

// Lattices no writer can build: nothing recorded and the work area left as it was (nothing built,
// so nothing read back).
TEST_F(PrimModelWriterRefusalTest, LatticesOutsideWhatTheWritersBuildDrawNothing) {
    const struct {
        const char* what;
        PrimModelShapeSetup setup;
        bool spheresOnly;
    } cases[] = {
        {"s0 > s1", lattice(8, 5, 4, 4, 1, 2), false},
        {"k0 > k1", lattice(8, 0, 7, 4, 3, 2), false},
        {"D = 0", lattice(0, 0, 0, 4, 0, 3), false},
        {"E = 0", lattice(8, 0, 7, 0, 0, 0), false},
        {"s1 = D", lattice(8, 0, 8, 4, 0, 3), false},
        {"k1 = E", lattice(8, 0, 7, 4, 0, 4), false},
        {"sphere of one band", lattice(8, 0, 7, 1, 0, 0), true},
    };
    for (const NamedWriter& w : kWriters) {
        for (const auto& c : cases) {
            if (c.spheresOnly && !w.sphere)
                continue;
            SCOPED_TRACE(testing::Message() << w.name << ": " << c.what);
            mRecorder.clear();
            mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
            w.write(*this, c.setup, work(64));
            EXPECT_EQ(commandCount(), 0u);
            EXPECT_FALSE(workTouchedFrom(0));
        }
    }
    // The same lattice with one band draws with the band and panel writers.
    for (const NamedWriter& w : kWriters) {
        if (w.sphere)
            continue;
        SCOPED_TRACE(w.name);
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        const PrimModelShapeSetup setup = lattice(8, 0, 7, 1, 0, 0);
        w.write(*this, setup, work(primModelWorkBytes(setup, false, true)));
        EXPECT_EQ(commandCount(), 8u);
    }
}

// Every writer stays inside the work it is sized for (the bytes behind it keep their fill) and
// draws the cells of its lattice.
TEST_F(PrimModelWriterRefusalTest, EveryWriterKeepsToItsWorkArea) {
    for (const PrimModelShapeSetup& setup : {lattice(9, 2, 6, 5, 0, 4), lattice(9, 4, 4, 5, 2, 2)}) {
        const u32 cells =
            (setup.mLastSegment - setup.mFirstSegment + 1) * (setup.mLastBand - setup.mFirstBand + 1);
        for (const NamedWriter& w : kWriters) {
            SCOPED_TRACE(testing::Message() << w.name << ", " << cells << " cells");
            mRecorder.clear();
            mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
            const bool projected = std::string(w.name).find("Projected") != std::string::npos;
            const bool viewFade = std::string(w.name).find("ViewFade") != std::string::npos;
            const u32 bytes = primModelWorkBytes(setup, projected, viewFade);
            w.write(*this, setup, work(bytes));
            EXPECT_EQ(commandCount(), cells);
            EXPECT_FALSE(workTouchedFrom(bytes));
        }
    }
}

using PrimModelLitTest = PrimModelWriterTest;

// Lit, the textured writers give every vertex a unit normal and a unit tangent across it; the
// sphere's normal points away from its centre. Unlit, and on the plain writers, the bytes are 0.
TEST_F(PrimModelLitTest, TexturedWritersWriteUnitNormalsAndTangentsWhenLit) {
    PrimModelShapeSetup setup = lattice(8, 1, 6, 4, 0, 3);
    setup.mRepeatAround = 1;
    setup.mEdgeFade = true;
    for (const bool lit : {true, false}) {
        setup.mLit = lit;
        for (const NamedWriter& w : kWriters) {
            SCOPED_TRACE(testing::Message() << w.name << (lit ? " lit" : " unlit"));
            mRecorder.clear();
            mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
            w.write(*this, setup, work(primModelWorkBytes(setup, true, true)));
            ASSERT_EQ(commandCount(), 24u);
            // The centre of the sphere: local (0, 0, h2) through the matrix.
            const Point centre = refTransform(mMatrix, {0.0, 0.0, mParams.mShapeParam[3]});
            for (u32 i = 0; i < commandCount(); ++i) {
                for (const PrimModelVertex& v : vertices(i)) {
                    if (!lit || !w.textured) {
                        const u8 zero[8] = {};
                        EXPECT_EQ(std::memcmp(v.mNormal, zero, 7), 0);
                        continue;
                    }
                    EXPECT_NEAR(byteVectorLength(v.mNormal), 1.0, 0.02);
                    EXPECT_NEAR(byteVectorLength(v.mTangent), 1.0, 0.02);
                    double across = 0.0;
                    for (u32 k = 0; k < 3; ++k)
                        across += unitOfByte(v.mNormal[k]) * unitOfByte(v.mTangent[k]);
                    EXPECT_NEAR(across, 0.0, 0.03);
                    EXPECT_EQ(v.mNormalSign, 128u);
                    if (w.sphere) {
                        const Point p = vertexPoint(v);
                        const double d = distance(p, centre);
                        double radial = 0.0;
                        for (u32 k = 0; k < 3; ++k)
                            radial += unitOfByte(v.mNormal[k]) * (p[k] - centre[k]) / d;
                        EXPECT_GT(radial, 0.99);
                    }
                }
            }
        }
    }
}

// A particle whose frame overflows has no normal: lit, each vertex holds the writers' fallback
// (a unit vector) or codes the zero vector (128 in every byte), never what converting NaN to a
// byte gives.
TEST_F(PrimModelLitTest, AnOverflowingFrameCodesAUnitOrTheZeroNormal) {
    PrimModelShapeSetup setup = lattice(8, 1, 6, 4, 0, 3);
    setup.mRepeatAround = 1;
    setup.mLit = true;
    // Edges of 1e30 give normals past the float range: infinite over infinite length.
    for (auto& row : mMatrix.m)
        for (f32& c : row)
            c *= 1e30f;
    const auto unitOrZero = [](const u8* bytes) {
        return (bytes[0] == 128 && bytes[1] == 128 && bytes[2] == 128) ||
               std::fabs(byteVectorLength(bytes) - 1.0) < 0.02;
    };
    u32 zeroCoded = 0;
    for (const NamedWriter& w : kWriters) {
        if (!w.textured)
            continue;
        SCOPED_TRACE(w.name);
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        w.write(*this, setup, work(primModelWorkBytes(setup, true, true)));
        for (u32 i = 0; i < commandCount(); ++i)
            for (const PrimModelVertex& v : vertices(i)) {
                EXPECT_TRUE(unitOrZero(v.mNormal));
                EXPECT_TRUE(unitOrZero(v.mTangent));
                zeroCoded += v.mNormal[0] == 128 && v.mNormal[1] == 128 && v.mNormal[2] == 128;
            }
    }
    EXPECT_GT(zeroCoded, 0u);
}

// The work of a lattice: two rings of s1 - s0 + 2 points, 16 bytes a point, 8 more for its
// projected (s, t) pair and 4 for its view weight; none for a lattice that draws nothing.
TEST_F(PrimModelWriterRefusalTest, TheWorkHoldsTwoRingsAndTheirProjectedAndViewFadeExtras) {
    const struct {
        const char* what;
        PrimModelShapeSetup setup;
        u32 points; // per ring
    } cases[] = {
        {"one column, one band", lattice(8, 3, 3, 4, 2, 2), 2},
        {"five columns", lattice(9, 2, 6, 5, 0, 4), 6},
        {"s0 > s1", lattice(8, 5, 4, 4, 1, 2), 0},
        {"k0 > k1", lattice(8, 0, 7, 4, 3, 2), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(primModelWorkBytes(c.setup, false, false), 2 * 16 * c.points);
        EXPECT_EQ(primModelWorkBytes(c.setup, true, false), 2 * (16 + 8) * c.points);
        EXPECT_EQ(primModelWorkBytes(c.setup, false, true), 2 * (16 + 4) * c.points);
        EXPECT_EQ(primModelWorkBytes(c.setup, true, true), 2 * (16 + 8 + 4) * c.points);
    }
}

// Texture coordinates in 1/4096, truncated toward zero; past the 16-bit range and NaN they keep to
// its ends, NaN and anything from -8 down to the lowest.
TEST_F(PrimModelEmitTest, TextureCoordinatesKeepToTheSixteenBitRange) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        f32 u, v;
        s16 wantU, wantV;
    } cases[] = {
        {-9.0f, 9.0f, -32768, 32767},
        {-8.0f, 7.99f, -32768, 32727},
        {nan, -7.999f, -32768, -32763},
        {0.25f, nan, 1024, -32768},
    };
    const PrimModelShapeSetup setup = lattice(4, 1, 1, 1, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        // Every corner alike: each vertex shows the pair whichever corner it takes.
        for (auto& corner : mParticle.mUv.mCorner) {
            corner[0] = c.u;
            corner[1] = c.v;
        }
        mRecorder.clear();
        mpBatch = mRecorder.beginBatch(mView.draw(), 16, 0x12345600u);
        mpBatch->setTextures(&mTextureStandIn, nullptr, nullptr, nullptr);
        writeTexturedBandVertices(mView.draw(), *mpBatch, setup, mParticle,
                                  work(primModelWorkBytes(setup, false, false)), mMatrix, mParams);
        ASSERT_EQ(commandCount(), 1u);
        for (const PrimModelVertex& v : vertices(0)) {
            EXPECT_EQ(v.u, c.wantU);
            EXPECT_EQ(v.v, c.wantV);
        }
    }
}

} // namespace prim_model_writers_test

/*
 * Pins down what fogs inherit from their base class, mostly through a subclass that adds nothing.
 * Settings written to a fog's fields take effect at separate points: move() builds the volume
 * matrix, prepareDraw() makes or drops the depth targets, and lateMove() fills the constants and
 * picks the height keys. drawVolumeDepth() depends on all three, so the volume fixture runs them
 * in its constructor and the tests then inspect the recorded commands. The surfaces, models and
 * textures are locals or fixture members, so the tests detach them from the fog before either side
 * is destroyed.
 */
#include "engine/scene/lighting/fog.h"

#include "engine/core/classes/object.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/environment/implicit_surface.h"
#include "engine/scene/environment/tests/fog_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using fogtest::FogDrawTest;
using fogtest::Recorded;
namespace P = FogParam;

// The base draws nothing itself; a kind that only exposes it.
class PlainFog : public uFog {};

// ---- the class and its defaults ----

TEST(FogBaseClass, OnlyTheKindsAreCreatedAndEveryFogStartsWithTheDefaultKeys) {
    // Records are looked up by class name from rootRecord. The base has a record under cUnit, but
    // its newInstance() gives null, so creation by name needs a derived kind.
    DvDTI* base = DvDTI::findByName("uFog", &DvDTI::rootRecord);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->parent(), &cUnit::sDTI);
    EXPECT_EQ(base->newInstance(), nullptr);
    for (const char* kind : {"uColorFog", "uLightScatteringFog"}) {
        SCOPED_TRACE(kind);
        DvDTI* record = DvDTI::findByName(kind, &DvDTI::rootRecord);
        // ASSERT leaves the whole test on failure, which keeps the lines below from dereferencing
        // a null record.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->parent(), base);
        std::unique_ptr<DvObject> object(record->newInstance());
        ASSERT_NE(object, nullptr);
        // newInstance() must return storage aligned to 16 bytes, so the low four bits of the
        // address have to be 0.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u);
        auto* fog = static_cast<uFog*>(object.get());
        EXPECT_EQ(fog->getDrawMode(), 1u);
        EXPECT_EQ(fog->getSystemGroup(), 8u);
        // Both start at -1, which is neither expected result, so a getSortKey() that left one of
        // them unwritten would show up.
        s32 category = -1, priority = -1;
        fog->getSortKey(&category, &priority);
        EXPECT_EQ(category, 5);
        EXPECT_EQ(priority, 0);
        EXPECT_EQ(fog->FogMask, 1u);
        // These four keys are what a fog holds before any lateMove(). The two height keys are also
        // the result for height type 0 and for types outside 1 to 3, as the key table further down
        // shows.
        EXPECT_EQ(fog->mHeightKeyA, 0x4A0DC4B4u);
        EXPECT_EQ(fog->mHeightKeyB, 0xD683E4B5u);
        EXPECT_EQ(fog->mDistanceKeyA, 0x16C024C6u);
        EXPECT_EQ(fog->mDistanceKeyB, 0x5095A4CEu);
        // The default start lies above the default end, so the height scale comes out negative: 1
        // / (0 - 100) = -0.01.
        EXPECT_EQ(fog->mHeightStart, 100.0f);
        EXPECT_EQ(fog->mHeightEnd, 0.0f);
        EXPECT_EQ(fog->mHeightSlopeBias, 0.5f);
        // With w at 1 the default rotation is the identity. The volume fixture relies on this: it
        // sets only position and scale and expects an unrotated matrix.
        EXPECT_EQ(fog->mQuat.w, 1.0f);
    }
}

// ---- the height constants and keys ----

TEST(FogBaseConstants, TheHeightRowsFollowTheFieldsAndTheHeightMap) {
    // The sides differ so that the slope shows which one is used. It is larger side * 0.25 * bias:
    // 512 * 0.25 * 0.5 = 64, where the height of 128 would give 16. Without a map the slope is 0
    // whatever the bias.
    nDraw::Texture map;
    map.mWidth = 512;
    map.mHeight = 128;
    rTexture heightMap;
    heightMap.mpTexture = &map;
    struct Case {
        const char* what;
        f32 start, end;
        bool withMap;
        f32 slopeBias;
        // The expected scaleY is 1 / (end - start): 1 / (30 - 10) = 0.05 in the second row and 1 /
        // (60 + 40) = 0.01 in the third.
        f32 scaleY, slope;
    } cases[] = {
        {"defaults", 100.0f, 0.0f, false, 0.5f, -0.01f, 0.0f},
        {"a height map: the larger side", 10.0f, 30.0f, true, 0.5f, 0.05f, 512.0f * 0.25f * 0.5f},
        {"a steeper bias", -40.0f, 60.0f, true, 2.0f, 0.01f, 512.0f * 0.25f * 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainFog fog;
        fog.mHeightStart = c.start;
        fog.mHeightEnd = c.end;
        fog.mHeightDensity = 0.75f;
        // The fourth component, 9, must not reach the constants: c2.w carries the height density,
        // 0.75, instead.
        fog.mHeightColor = Vector3{0.1f, 0.2f, 0.3f, 9.0f};
        fog.mUVOffset = Float2{0.25f, -0.5f};
        fog.mUVScale = 3.0f;
        fog.mHeightSlopeBias = c.slopeBias;
        fog.mpHeightMap = c.withMap ? &heightMap : nullptr;
        // The constants are read only after lateMove(), which is what turns the fields set above
        // into rows.
        fog.lateMove();
        const FogConstants& k = fog.getConstants();
        EXPECT_EQ(k.c1.x, c.start);
        // Derived values are compared with EXPECT_FLOAT_EQ, which allows a few units of rounding;
        // values that are merely copied must match exactly.
        EXPECT_FLOAT_EQ(k.c1.y, c.scaleY);
        EXPECT_EQ(k.c2.x, 0.1f);
        EXPECT_EQ(k.c2.y, 0.2f);
        EXPECT_EQ(k.c2.z, 0.3f);
        EXPECT_EQ(k.c2.w, 0.75f);
        // The UV scale is stored in thousandths: 3 * 0.001 = 0.003.
        EXPECT_FLOAT_EQ(k.c3.x, 0.003f);
        EXPECT_EQ(k.c3.y, c.slope);
        EXPECT_EQ(k.c3.z, 0.25f);
        EXPECT_EQ(k.c3.w, -0.5f);
        // The kinds' parts stay 0.
        EXPECT_EQ(k.c0.x, 0.0f);
        EXPECT_EQ(k.c1.z, 0.0f);
        EXPECT_EQ(k.c4.x, 0.0f);
        fog.mpHeightMap = nullptr; // the test's own
    }
    // The texture is a local too, so the resource lets go of it before its own destructor runs.
    heightMap.mpTexture = nullptr;
}

TEST(FogBaseConstants, EqualHeightsGiveAnInfiniteScaleWithoutAFault) {
    PlainFog fog;
    fog.mHeightStart = fog.mHeightEnd = 250.0f;
    fog.lateMove();
    // The divisor is 250 - 250 = 0, and IEEE division gives infinity rather than trapping. isinf()
    // accepts either sign. The start height is still copied as usual.
    EXPECT_TRUE(std::isinf(fog.getConstants().c1.y));
    EXPECT_EQ(fog.getConstants().c1.x, 250.0f);
}

// lateMove() picks the pair from the height type, and for type 3 also from the volume and the
// precision flag. With a surface or a model, key A has one value for back faces too and another
// for front faces only, while key B keeps its default. Without a volume, type 3 falls to a pair of
// its own. The form 2 row sets a surface and high precision to show that they don't matter outside
// type 3.
TEST(FogBaseKeys, HeightKeysByTypeVolumeAndPrecision) {
    rImplicitSurface surface;
    rModel model;
    struct Case {
        const char* what;
        s32 type;
        bool surface, model, highPrecision;
        u32 a, b;
    } cases[] = {
        {"no height fog", 0, false, false, false, 0x4A0DC4B4, 0xD683E4B5},
        {"form 1", 1, false, false, false, 0x805264B6, 0x805264B6},
        {"form 2", 2, true, false, true, 0xE05F34B7, 0xE05F34B7},
        {"volume of a surface, back faces too", 3, true, false, true, 0x1B2264BB, 0xD683E4B5},
        {"volume of a model, back faces too", 3, false, true, true, 0x1B2264BB, 0xD683E4B5},
        {"volume, front faces", 3, true, true, false, 0xAB9514B9, 0xD683E4B5},
        {"volume type without a volume", 3, false, false, true, 0x8A91E4B8, 0x8A91E4B8},
        {"type 4", 4, true, false, false, 0x4A0DC4B4, 0xD683E4B5},
        {"a negative type", -1, false, false, false, 0x4A0DC4B4, 0xD683E4B5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fog for each row starts from the default keys, so no row can inherit the pair
        // chosen by the one before.
        PlainFog fog;
        fog.mHeightType = c.type;
        fog.mpImplicitSurface = c.surface ? &surface : nullptr;
        fog.mpModel = c.model ? &model : nullptr;
        fog.mUseHighPrecisionModel = c.highPrecision;
        fog.lateMove();
        EXPECT_EQ(fog.mHeightKeyA, c.a);
        EXPECT_EQ(fog.mHeightKeyB, c.b);
        // The surface and the model outlive the loop body but the fog doesn't, so its destructor
        // must find neither pointer set.
        fog.mpImplicitSurface = nullptr;
        fog.mpModel = nullptr;
    }
}

// ---- the volume matrix ----

// Rotates `v` by the unit quaternion (x, y, z, w): v + 2 w (q x v) + 2 q x (q x v).
std::array<double, 3> rotated(const std::array<double, 4>& q, const std::array<double, 3>& v) {
    // The reference rotation is worked out here in double precision, without the engine's own
    // quaternion or matrix code, so a mistake there can't cancel itself out in the comparison.
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
    };
    const std::array<double, 3> u{q[0], q[1], q[2]};
    // t is q x v and tt is q x (q x v), with q standing for the vector part. The formula holds
    // only for a unit quaternion.
    const auto t = cross(u, v);
    const auto tt = cross(u, t);
    return {v[0] + 2 * q[3] * t[0] + 2 * tt[0], v[1] + 2 * q[3] * t[1] + 2 * tt[1],
            v[2] + 2 * q[3] * t[2] + 2 * tt[2]};
}

TEST(FogBaseMove, TheVolumeMatrixCarriesThePlacement) {
    // 70 degrees about a tilted axis.
    const double half = 35.0 * 3.14159265358979 / 180.0;
    // A unit vector along (1, 2, 3). Since its components all differ, swapped axes or a transposed
    // matrix change the result. The quaternion takes the sine and cosine of half the angle, hence
    // 35 degrees for a turn of 70.
    const double axis[3] = {0.267261, 0.534522, 0.801784};
    const std::array<double, 4> q{axis[0] * std::sin(half), axis[1] * std::sin(half),
                                  axis[2] * std::sin(half), std::cos(half)};
    PlainFog fog;
    fog.mQuat = Vector4{static_cast<f32>(q[0]), static_cast<f32>(q[1]), static_cast<f32>(q[2]),
                        static_cast<f32>(q[3])};
    // Three different scales make the order visible: row r is multiplied as a whole by scale[r],
    // which means scaling comes first and rotation after it.
    fog.mScale = Vector3{2.0f, 0.5f, 3.0f, 0.0f};
    fog.mPos = Vector3{10.0f, -20.0f, 30.0f, 0.0f};
    fog.move();
    const Matrix44& m = fog.getVolumeMatrix();
    const double scale[3] = {2.0, 0.5, 3.0};
    for (u32 r = 0; r < 3; ++r) {
        std::array<double, 3> e{0, 0, 0};
        e[r] = 1.0;
        // Row vectors: row r is the image of axis r, scaled.
        const auto image = rotated(q, e);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], image[c] * scale[r], 1e-5) << r << c;
        EXPECT_EQ(m.m[r][3], 0.0f);
    }
    // The translation sits in the last row and is untouched by rotation and scale.
    EXPECT_EQ(m.m[3][0], 10.0f);
    EXPECT_EQ(m.m[3][1], -20.0f);
    EXPECT_EQ(m.m[3][2], 30.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

// ---- the depth targets ----

class FogBaseTargets : public FogDrawTest {};

TEST_F(FogBaseTargets, TargetsFollowTheVolumeAndThePrecision) {
    rImplicitSurface surface;
    rModel model;
    PlainFog fog;
    // With no volume set, prepareDraw() makes neither target.
    fog.prepareDraw();
    EXPECT_EQ(fog.getFrontDepthTarget(), nullptr);
    EXPECT_EQ(fog.getBackDepthTarget(), nullptr);

    // Either kind of volume is enough for the front target. The back target needs the high
    // precision flag as well.
    fog.mpImplicitSurface = &surface;
    fog.prepareDraw();
    nDraw::Texture* front = fog.getFrontDepthTarget();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(fog.getBackDepthTarget(), nullptr);
    EXPECT_EQ(front->getWidth(), 320u);
    EXPECT_EQ(front->getHeight(), 240u);
    EXPECT_EQ(front->getFormat(), 39u);
    EXPECT_EQ(front->getUsageType(), 2u);
    EXPECT_EQ(front->getLevelCount(), 1u);
    EXPECT_EQ(front->getArrayCount(), 1u);
    // The multisample bits are masked out, so the check holds whatever sample setting the target
    // was made with.
    EXPECT_EQ(front->getMiscFlags() & ~nDraw::Texture::kMaskMultisample, 0xA0A002u);

    fog.mUseHighPrecisionModel = true;
    fog.prepareDraw();
    // The same pointer shows that a second prepareDraw() keeps the existing front target instead
    // of making another one.
    EXPECT_EQ(fog.getFrontDepthTarget(), front) << "made once";
    ASSERT_NE(fog.getBackDepthTarget(), nullptr);
    EXPECT_EQ(fog.getBackDepthTarget()->getWidth(), 320u);

    // Clearing the precision drops only the back target.
    fog.mUseHighPrecisionModel = false;
    fog.prepareDraw();
    EXPECT_EQ(fog.getFrontDepthTarget(), front);
    EXPECT_EQ(fog.getBackDepthTarget(), nullptr);

    // A model alone keeps them; no volume drops both.
    fog.mUseHighPrecisionModel = true;
    fog.mpImplicitSurface = nullptr;
    fog.mpModel = &model;
    fog.prepareDraw();
    EXPECT_NE(fog.getFrontDepthTarget(), nullptr);
    EXPECT_NE(fog.getBackDepthTarget(), nullptr);
    fog.mpModel = nullptr;
    fog.prepareDraw();
    EXPECT_EQ(fog.getFrontDepthTarget(), nullptr);
    EXPECT_EQ(fog.getBackDepthTarget(), nullptr);
}

// ---- the volume depth passes ----

// Three 12-byte-vertex primitives: a box well in front of the camera, a box around the eye (it
// crosses every plane of the frustum), and a box behind the camera.
class FogBaseVolume : public FogDrawTest {
protected:
    FogBaseVolume() {
        mVertices = new nDraw::VertexBuffer(96, 0, nullptr);
        mIndices = new nDraw::IndexBuffer(36, 0, nullptr);
        mSurface.mpVertexBuffer = mVertices;
        mSurface.mpIndexBuffer = mIndices;
        // The index ranges follow one another (0 to 5, 6 to 8, 9 to 17), so firstIndex alone tells
        // which primitive a recorded draw came from. The strides differ on purpose: a draw that
        // used its own primitive's stride would record 24 for the second one, where 12 is
        // expected.
        mPrimitives[0] = primitive({-10, -10, -60}, {10, 10, -40}, 0, 6, 0, 12);
        mPrimitives[1] = primitive({-5000, -5000, -5000}, {5000, 5000, 5000}, 6, 3, 2, 24);
        mPrimitives[2] = primitive({-10, -10, 40}, {10, 10, 60}, 9, 9, 4, 16);
        mSurface.mpPrimitiveInfo = mPrimitives;
        mSurface.mPrimitiveInfoNum = 3;
        mFog.mpImplicitSurface = &mSurface;
        // Type 3 with a surface and high precision is the combination that enables both depth
        // passes: prepareDraw() makes both targets and lateMove() picks the back faces key.
        mFog.mHeightType = 3;
        mFog.mUseHighPrecisionModel = true;
        mFog.mPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
        mFog.mScale = Vector3{4.0f, 5.0f, 6.0f, 0.0f};
        mFog.move();
        mFog.prepareDraw();
        mFog.lateMove();
    }
    ~FogBaseVolume() override {
        mFog.mpImplicitSurface = nullptr; // the test's own, not counted
        // The primitive records are a fixture array, so the surface must not refer to them any
        // more when it is destroyed. This body runs before the members are destroyed, which
        // happens in reverse order of declaration: the fog first, then the surface, then the
        // array.
        mSurface.mpPrimitiveInfo = nullptr;
        mSurface.mPrimitiveInfoNum = 0;
    }
    static ImplicitSurfacePrimitive primitive(std::array<f32, 3> lo, std::array<f32, 3> hi, u32 start,
                                              u32 count, u32 base, u32 stride) {
        ImplicitSurfacePrimitive p;
        p.mBoxMin = Vector4{lo[0], lo[1], lo[2], 0.0f};
        p.mBoxMax = Vector4{hi[0], hi[1], hi[2], 0.0f};
        p.mStartIndex = start;
        p.mIndexCount = count;
        p.mBaseVertex = base;
        p.mVertexStride = stride;
        return p;
    }
    // Keeps the order of recording, which the tests rely on when they match the k-th draw with the
    // k-th expected primitive.
    std::vector<Recorded> drawsUnder(const std::string& tag) const {
        std::vector<Recorded> out;
        for (const Recorded& r : recordedOf(DrawCommandType::IndexedDraw))
            if (r.tag == tag)
                out.push_back(r);
        return out;
    }

    nDraw::VertexBuffer* mVertices; // released by the surface
    nDraw::IndexBuffer* mIndices;
    ImplicitSurfacePrimitive mPrimitives[3];
    rImplicitSurface mSurface;
    PlainFog mFog;
};

TEST_F(FogBaseVolume, TheCullResultsOfTheSurfacesBoxes) {
    // Each pair is the minimum and maximum corner, passed as stored, without the fog's volume
    // matrix. Positive means inside the view, 0 means crossing its planes and -1 means outside;
    // only a primitive of the last sort is left out of the depth passes.
    const Vector4 front[2] = {mPrimitives[0].mBoxMin, mPrimitives[0].mBoxMax};
    const Vector4 around[2] = {mPrimitives[1].mBoxMin, mPrimitives[1].mBoxMax};
    const Vector4 behind[2] = {mPrimitives[2].mBoxMin, mPrimitives[2].mBoxMax};
    EXPECT_GT(d().cullAabb(front), 0);
    EXPECT_EQ(d().cullAabb(around), 0);
    EXPECT_EQ(d().cullAabb(behind), -1);
}

TEST_F(FogBaseVolume, BackThenFrontDepthOfEveryPrimitiveNotOutsideTheView) {
    mFog.drawVolumeDepth(&d());
    const std::vector<Recorded> clears = recordedOf(DrawCommandType::Clear);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].tag, "uTestFog: BackDepth");
    EXPECT_EQ(clears[1].tag, "uTestFog: FrontDepth");
    for (u32 i = 0; i < 2; ++i) {
        const auto& clear = clears[i].as<DrawClearRecord>();
        EXPECT_EQ(clear.flags, 31u);
        // The depth buffer is cleared to opposite ends: 0 before the back faces and 1 before the
        // front faces. Each pass also has its own depth state, so clear value and state have to
        // change together.
        EXPECT_EQ(clear.depth, i == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(clear.stencil, 0u);
        for (const f32 c : clear.colour)
            EXPECT_EQ(c, 1.0f);
    }

    struct Pass {
        const char* tag;
        nDraw::Texture* target;
        u32 depth, raster;
    } passes[] = {
        {"uTestFog: BackDepth", mFog.getBackDepthTarget(), P::kBackDepthState, P::kBackFaceRaster},
        {"uTestFog: FrontDepth", mFog.getFrontDepthTarget(), P::kFrontDepthState, P::kFrontFaceRaster}};
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.tag);
        const std::vector<Recorded> draws = drawsUnder(pass.tag);
        // The box around the eye crosses every plane and is drawn; the one behind is not.
        ASSERT_EQ(draws.size(), 2u);
        // Each row holds first index, index count and base vertex. The third primitive would
        // appear as {9, 9, 4}.
        const u32 expected[2][3] = {{0, 6, 0}, {6, 3, 2}};
        for (u32 k = 0; k < 2; ++k) {
            const auto& draw = draws[k].as<DrawIndexedRecord>();
            EXPECT_EQ(draw.firstIndex, expected[k][0]);
            EXPECT_EQ(draw.indexCount, expected[k][1]);
            EXPECT_EQ(draw.baseVertex, expected[k][2]);
            EXPECT_EQ(drawKeyPass(draws[k].key), 1u);
            const DrawRecordSet& r = draw.records;
            ASSERT_NE(pass.target, nullptr);
            EXPECT_EQ(r.target->colour[0], pass.target->mpRenderTargetViews[0]);
            // Both passes write to different colour targets but share this one depth buffer, which
            // is why the second pass has to clear it again.
            EXPECT_EQ(r.target->depth, mPassDepth->mpDepthStencilViews[0]);
            EXPECT_EQ(r.target->viewport[0], 0);
            EXPECT_EQ(r.target->viewport[1], 0);
            EXPECT_EQ(r.target->viewport[2], 320);
            EXPECT_EQ(r.target->viewport[3], 240);
            EXPECT_EQ(r.state->depthStencil,
                      reinterpret_cast<nDraw::DepthStencilState*>(defaultOf(pass.depth)));
            EXPECT_EQ(r.state->rasterizer, reinterpret_cast<nDraw::RasterizerState*>(defaultOf(pass.raster)));
            EXPECT_EQ(r.state->blend,
                      reinterpret_cast<nDraw::BlendState*>(defaultOf(DrawParam::kBlendOpaque)));
            // The whole buffer at the first primitive's stride.
            EXPECT_EQ(r.stream->vertexBuffers[0], mVertices);
            EXPECT_EQ(r.stream->strides[0], 12u);
            EXPECT_EQ(r.stream->indexBuffer, mIndices);
            // The low 16 bits are compared with only the low 12 bits of the constant, so bits 12
            // to 15 of the recorded word must be 0.
            EXPECT_EQ(r.shader->techniqueWord & 0xFFFFu, P::kSurfaceTechnique & 0xFFFu);
            EXPECT_EQ(entryAt(r, P::kVolumeLighting), static_cast<s32>(P::kVolumeLightingOff));
            EXPECT_EQ(entryAt(r, P::kVolumeVertexInput), static_cast<s32>(P::kVolumeVertexInput));
            // Columns of the volume matrix, translation in w.
            const f32* rows = blockAt(r, P::kVolumeRows);
            ASSERT_NE(rows, nullptr);
            // The matrix rows are (4, 0, 0), (0, 5, 0), (0, 0, 6) and the translation (1, 2, 3).
            // Read by columns, the first register is (4, 0, 0, 1): the x scale with the x
            // translation in w.
            const f32 columns[12] = {4, 0, 0, 1, 0, 5, 0, 2, 0, 0, 6, 3};
            for (u32 w = 0; w < 12; ++w)
                EXPECT_EQ(rows[w], columns[w]) << w;
        }
    }
}

TEST_F(FogBaseVolume, TheBackPassNeedsTheBackTargetAndTheBackFacesKey) {
    struct Case {
        const char* what;
        // The flag is read at two moments: prepareDraw() decides from it whether the back target
        // exists, and lateMove() decides which key is used. Changing it between the two calls
        // produces the mixed rows, and in both of those only the front pass is drawn.
        bool highPrecisionAtPrepare, highPrecisionAtLateMove;
        bool back;
    } cases[] = {
        {"both", true, true, true},
        {"a back target, but the front-faces key", true, false, false},
        {"the key without a back target", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the recording afresh, so the counts below belong to this row alone.
        restart();
        mFog.mUseHighPrecisionModel = c.highPrecisionAtPrepare;
        mFog.prepareDraw();
        mFog.mUseHighPrecisionModel = c.highPrecisionAtLateMove;
        mFog.lateMove();
        mFog.drawVolumeDepth(&d());
        EXPECT_EQ(drawsUnder("uTestFog: BackDepth").size(), c.back ? 2u : 0u);
        EXPECT_EQ(drawsUnder("uTestFog: FrontDepth").size(), 2u);
    }
}

TEST_F(FogBaseVolume, NothingWithoutAFrontTargetOrAVolume) {
    PlainFog bare;
    bare.mpImplicitSurface = &mSurface;
    bare.drawVolumeDepth(&d()); // never prepared: no target
    // No tag at all means that the call returned before opening a pass, so not even a clear was
    // issued.
    EXPECT_EQ(d().mTagNum, 0u);
    mFog.mpImplicitSurface = nullptr;
    mFog.drawVolumeDepth(&d()); // targets, but no volume
    EXPECT_EQ(d().mTagNum, 0u);
    mFog.mpImplicitSurface = &mSurface;
    bare.mpImplicitSurface = nullptr;
}

TEST_F(FogBaseVolume, TheSurfacesPrimitivesAreAllItDraws) {
    // With no primitives both passes still open and clear their targets, giving 2 clears and no
    // draws. With one, the box in front of the camera is drawn once per pass, giving 2 draws.
    for (const u32 count : {0u, 1u}) {
        SCOPED_TRACE(count);
        restart();
        mSurface.mPrimitiveInfoNum = count;
        mFog.drawVolumeDepth(&d());
        EXPECT_EQ(recordedOf(DrawCommandType::IndexedDraw).size(), 2 * count) << "a back and a front pass";
        EXPECT_EQ(recordedOf(DrawCommandType::Clear).size(), 2u);
    }
    mSurface.mPrimitiveInfoNum = 3;
}

// A model whose part records a test writes.
class PartsModel : public rModel {
public:
    nDraw::IndexBuffer* indexBuffer() const override { return index; }
    nDraw::VertexBuffer* vertexBuffer() const override { return vertex; }
    u32 partCount() const override { return static_cast<u32>(records.size()); }
    // An index past the end gives null. The returned pointer leads into the vector's storage, so
    // adding another part may invalidate it; tests add every part before drawing.
    const u8* partRecord(u32 i) const override { return i < records.size() ? records[i].data() : nullptr; }
    void addPart(u32 flagWord, u8 topology, u8 stride, u32 offset, u32 layout, u32 start, u32 count,
                 u32 base) {
        // The record starts zeroed and the fields are copied to their byte offsets with memcpy,
        // which needs no particular alignment. The flag word takes the first four bytes.
        std::array<u8, PrimPartRecord::kBytes> r{};
        std::memcpy(r.data(), &flagWord, 4);
        r[PrimPartRecord::kStrideByte] = stride;
        r[PrimPartRecord::kTopologyByte] = topology;
        // Only the first entry names std::pair. The list takes its element type from that entry,
        // so it has to stay spelled out.
        for (const auto& [at, v] : {std::pair{PrimPartRecord::kVertexOffset, offset},
                                    {PrimPartRecord::kLayout, layout},
                                    {PrimPartRecord::kStartIndex, start},
                                    {PrimPartRecord::kIndexCount, count},
                                    {PrimPartRecord::kBaseVertex, base}})
            std::memcpy(r.data() + at, &v, 4);
        records.push_back(r);
    }
    std::vector<std::array<u8, PrimPartRecord::kBytes>> records;
    // Plain borrowed pointers: the buffers assigned here are the fixture's, which its surface
    // releases.
    nDraw::IndexBuffer* index = nullptr;
    nDraw::VertexBuffer* vertex = nullptr;
};

TEST_F(FogBaseVolume, AModelDrawsItsShownPartsWhenThereIsNoSurface) {
    PartsModel model;
    model.vertex = mVertices;
    model.index = mIndices;
    // The first record's topology is every part's; a negative flag word hides a part.
    model.addPart(0x1, 4, 20, 64, P::kSurfaceLayout, 0, 4, 1);
    // Only the top bit matters for hiding. This word has it set, so the part is skipped, while
    // 0x7FFFFFFF below sets every other bit and its part is still drawn.
    model.addPart(0x80000001, 3, 24, 0, P::kScreenLayout, 4, 3, 0);
    model.addPart(0x7FFFFFFF, 3, 32, 128, P::kTableLayout, 7, 6, 5);
    mFog.mpImplicitSurface = nullptr;
    mFog.mpModel = &model;
    mFog.mUseHighPrecisionModel = false;
    // The fixture prepared the fog for a surface with high precision. Running both calls again
    // drops the back target and picks the front faces key, so only the front pass remains.
    mFog.prepareDraw();
    mFog.lateMove();
    mFog.drawVolumeDepth(&d());
    const std::vector<Recorded> draws = drawsUnder("uTestFog: FrontDepth");
    ASSERT_EQ(draws.size(), 2u);
    // The first and third parts. Unlike the surface's primitives, each part is drawn with its own
    // stride and vertex offset.
    const struct {
        u32 start, count, base, stride, offset;
    } expected[] = {{0, 4, 1, 20, 64}, {7, 6, 5, 32, 128}};
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto& draw = draws[k].as<DrawIndexedRecord>();
        EXPECT_EQ(draw.firstIndex, expected[k].start);
        EXPECT_EQ(draw.indexCount, expected[k].count);
        EXPECT_EQ(draw.baseVertex, expected[k].base);
        EXPECT_EQ(draw.records.stream->strides[0], expected[k].stride);
        EXPECT_EQ(draw.records.stream->offsets[0], expected[k].offset);
        EXPECT_EQ(draw.records.stream->vertexBuffers[0], mVertices);
        EXPECT_EQ(draw.records.shader->techniqueWord & 0xFFFFu, P::kModelTechnique & 0xFFFu);
    }
    EXPECT_EQ(drawsUnder("uTestFog: BackDepth").size(), 0u);
    // The model is local to this test while the fog is a fixture member that outlives it, so the
    // pointer must be cleared here.
    mFog.mpModel = nullptr;
}

TEST_F(FogBaseVolume, WithBothVolumesOnlyTheSurfaceIsDrawn) {
    PartsModel model;
    model.vertex = mVertices;
    model.index = mIndices;
    // Start index 30 and stride 40 occur nowhere in the surface, so a draw that came from the
    // model would be recognised by either.
    model.addPart(0x1, 3, 40, 0, P::kSurfaceLayout, 30, 3, 0);
    mFog.mpModel = &model;
    mFog.drawVolumeDepth(&d());
    for (const Recorded& r : recordedOf(DrawCommandType::IndexedDraw)) {
        EXPECT_NE(r.as<DrawIndexedRecord>().firstIndex, 30u);
        EXPECT_EQ(r.as<DrawIndexedRecord>().records.stream->strides[0], 12u);
    }
    // Two visible primitives in each of two passes.
    EXPECT_EQ(recordedOf(DrawCommandType::IndexedDraw).size(), 4u);
    mFog.mpModel = nullptr;
}

// ---- the screen quad ----

TEST_F(FogBaseVolume, TheScreenQuadMapsTheSourceOverTheTexture) {
    const s32 viewport[4] = {10, 20, 330, 260};
    // Left, top, right and bottom in texels. Dividing by the texture size gives the UV range: 64 /
    // 256 = 0.25 to 192 / 256 = 0.75 across, and 32 / 128 = 0.25 to 96 / 128 = 0.75 down.
    const s32 source[4] = {64, 32, 192, 96};
    const s32 size[2] = {256, 128};
    mFog.drawScreenQuad(&d(), viewport, source, size);
    const std::vector<Recorded> draws = recordedOf(DrawCommandType::Draw);
    ASSERT_EQ(draws.size(), 1u);
    const auto& draw = draws[0].as<DrawPrimitiveRecord>();
    EXPECT_EQ(draw.vertexCount, 4u);
    EXPECT_EQ(draw.records.stream->strides[0], 16u);
    EXPECT_EQ(draw.records.target->viewport[0], 10);
    EXPECT_EQ(draw.records.target->viewport[3], 260);
    // Four floats per vertex, x, y, u, v, which makes the stride of 16 bytes. The corners run top
    // left, bottom left, top right, bottom right. Clip space y points up while v grows downwards,
    // so y = 1 goes with the smaller v. The positions span the full -1 to 1 range, and the
    // viewport alone places the quad on the target.
    const std::vector<f32> expected = {-1, 1, 0.25f, 0.25f, -1, -1, 0.25f, 0.75f,
                                       1,  1, 0.75f, 0.25f, 1,  -1, 0.75f, 0.75f};
    EXPECT_EQ(fogtest::FogDrawTest::quadOf(draws[0]), expected);
}

} // namespace

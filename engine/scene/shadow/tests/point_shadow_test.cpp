// The point shadow: following its light, the atlas and its maps, the six faces with their own
// point-face blocks, the cache, the receiver words and the range cube as the frustum.
#include "engine/scene/shadow/point_shadow.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_view.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/tests/shadow_kind_test_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class PointShadowTest : public ShadowKindTest {};

// Each frame step copies position and range from a living point light. Another kind of light is
// kept as the target but not copied from, and a dying one is let go.
TEST_F(PointShadowTest, FollowsOnlyAPointLight) {
    uPointLight light;
    // The light is built by hand on the stack, so the test has to mark it alive itself.
    light.setBeFlag(cUnit::kBeAlive);
    light.mWorldPos = {4.0f, 5.0f, 6.0f, 0.0f};
    light.mEnd = 250.0f;
    uPointShadow shadow;
    shadow.mTargetLightEnable = true;
    shadow.mpTargetLight = &light;
    shadow.lateMove();
    EXPECT_EQ(shadow.mLightPos.z, 6.0f);
    EXPECT_EQ(shadow.mShadowViewDistance, 250.0f);
    // Centre in the first three floats, radius in the fourth; the radius is the light's range.
    f32 sphere[4];
    shadow.getShadowSphere(sphere);
    EXPECT_EQ(sphere[0], 4.0f);
    EXPECT_EQ(sphere[3], 250.0f);

    uSpotLight spot;
    spot.setBeFlag(cUnit::kBeAlive);
    // Differs from the point light's position on each axis, so a mistaken copy would show as -1
    // instead of 6.
    spot.mWorldPos = {-1.0f, -1.0f, -1.0f, 0.0f};
    shadow.mpTargetLight = &spot;
    shadow.lateMove();
    EXPECT_EQ(shadow.mpTargetLight, &spot);
    EXPECT_EQ(shadow.mLightPos.z, 6.0f);
    // The shadow holds a plain pointer, so it must clear it while the unit is dying rather than
    // keep it afterwards.
    spot.setBeFlag(cUnit::kBeDying);
    shadow.lateMove();
    EXPECT_EQ(shadow.mpTargetLight, nullptr);
}

TEST_F(PointShadowTest, TheAtlasIsThreeFacesByTwoWithAScratchTargetForBothMapTypes) {
    // Six 512-texel faces in three columns and two rows give 1536 by 1024.
    for (u32 type : {uShadow::kVarianceMap, uShadow::kDepthMap}) {
        SCOPED_TRACE(type);
        uPointShadow shadow;
        EXPECT_EQ(shadow.mShadowMapType, uShadow::kVarianceMap) << "the default";
        shadow.mShadowMapType = type;
        // With the cache on, init also makes the two cache maps, so one loop can check all five
        // textures.
        shadow.mShadowMapCacheEnable = true;
        shadow.init();
        for (nDraw::Texture* t : {shadow.mpDepthMap, shadow.mpTempMap, shadow.mpDepthStencil,
                                  shadow.mpCacheMap, shadow.mpCacheDepthStencil}) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->getWidth(), 1536u);
            EXPECT_EQ(t->getHeight(), 1024u);
            EXPECT_EQ(t->getLevelCount(), 1u);
        }
        EXPECT_EQ(shadow.mpDepthMap->getFormat(), type == uShadow::kVarianceMap ? 12u : 14u);
        // The scratch target must follow the map's format, which differs between the two map
        // types.
        EXPECT_EQ(shadow.mpTempMap->getFormat(), shadow.mpDepthMap->getFormat());
        EXPECT_EQ(shadow.mpTempMap->mSharedTarget, 1u);
        EXPECT_EQ(shadow.mpDepthStencil->mSharedTarget, 1u);
        // Unlike the working depth buffer, the cache's is not marked as shared: its contents
        // belong to the cache, which later renders reuse.
        EXPECT_EQ(shadow.mpCacheDepthStencil->mSharedTarget, 0u);
        EXPECT_EQ(shadow.mpCacheDepthStencil->getMiscFlags() & 0xFF, 128u);
    }
}

// The light stands off the origin with a different value on each axis, so swapped or missing
// components show up in the cameras and the face blocks.
TEST_F(PointShadowTest, EachFaceIsDrawnInsideItsTileWithItsOwnFaceBlock) {
    uPointShadow shadow;
    shadow.mLightPos = {10.0f, 20.0f, 30.0f, 0.0f};
    shadow.mShadowViewDistance = 500.0f;
    shadow.init();
    shadow.renderShadowMap(&d());
    ASSERT_EQ(mViews.size(), 6u);
    // Left, top, right and bottom of each 512-texel tile less 8 texels on each side. Face 4 is
    // column 1, row 1: 512 + 8 = 520 to 1024 - 8 = 1016.
    const s32 viewports[6][4] = {{8, 8, 504, 504},    {520, 8, 1016, 504},    {1032, 8, 1528, 504},
                                 {8, 520, 504, 1016}, {520, 520, 1016, 1016}, {1032, 520, 1528, 1016}};
    // The face order is +x, -x, +y, -y, +z, -z; the atlas tiles and the view matrices have to
    // agree on it.
    const Vector3 looks[6] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                              {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
    for (u32 face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const ShadowKindRecordedView& v = mViews[face];
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(v.view.mViewport[k], viewports[face][k]) << k;
        EXPECT_EQ(v.view.mpColorTarget, shadow.mpDepthMap);
        EXPECT_TRUE(v.view.mClear);
        // Without the cache a single pass draws static and moving casters together.
        EXPECT_EQ(v.view.mCasterMode, ShadowRenderView::kAllCasters);
        // A point one unit along the face's direction lies straight ahead (+z) of its camera.
        const Vector3 ahead{10.0f + looks[face].x, 20.0f + looks[face].y, 30.0f + looks[face].z, 0.0f};
        // Comes out as (0, 0, 1) only if the view both turns towards the face and subtracts the
        // light's position.
        const Vector3 inView = rowTimes(ahead, v.view.mView, true);
        EXPECT_NEAR(inView.x, 0.0f, 1e-4f);
        EXPECT_NEAR(inView.y, 0.0f, 1e-4f);
        EXPECT_NEAR(inView.z, 1.0f, 1e-4f);
        // Every face, not only the first, gets the light's position, range and the two integers.
        ASSERT_EQ(v.faceBlock.size(), 6u);
        EXPECT_EQ(v.faceBlock[0], 10.0f);
        EXPECT_EQ(v.faceBlock[2], 30.0f);
        EXPECT_EQ(v.faceBlock[3], 500.0f);
        // The last two words carry integers in float storage, so they are read back as integers
        // rather than compared as floats.
        EXPECT_EQ(shadowKindWordAsInt(v.faceBlock[4]), 1);
        EXPECT_EQ(shadowKindWordAsInt(v.faceBlock[5]), 1);
    }
    // Afterwards the block is the package's again.
    EXPECT_EQ(d().param(PointShadowParam::kFaceBlock).value,
              mSource.mDefaults[PointShadowParam::kFaceBlock].value);
    // The receivers are notified once for the whole atlas, not once per face.
    EXPECT_EQ(mEvents, (std::vector<std::string>{"receivers"}));
}

// The world direction through atlas texel (X, Y) of face `face`'s camera (its image spans the tile
// less the margin; beyond it the direction runs on past the frustum's side).
Vector3 pointShadowAtlasDirection(const uPointShadow& shadow, u32 face, f32 X, f32 Y) {
    const f32 s = static_cast<f32>(shadow.mMapSize);
    // 248 for a 512 tile: half the image without its two 8-texel margins.
    const f32 half = (s - 16.0f) * 0.5f;
    // Zero at the tile's centre and 1 at the image's edge. At the tile's outer edge it reaches 256
    // / 248, about 1.03, which is how a margin texel gets a direction beyond the face.
    const f32 nx = (X - s * static_cast<f32>(face % 3) - s * 0.5f) / half;
    // Negated because texel rows count downwards while the camera's up axis points up.
    const f32 ny = -(Y - s * static_cast<f32>(face / 3) - s * 0.5f) / half;
    const Matrix44 v = shadow.faceViewMatrix(face);
    // The look axis gets weight 1 because each face spans 90 degrees: at nx = 1 the direction is
    // 45 degrees off the axis.
    Vector3 d{};
    // Columns 0-2 of the view: the camera's right, up and look axes.
    d.x = nx * v.m[0][0] + ny * v.m[0][1] + v.m[0][2];
    d.y = nx * v.m[1][0] + ny * v.m[1][1] + v.m[1][2];
    d.z = nx * v.m[2][0] + ny * v.m[2][1] + v.m[2][2];
    const f32 l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l, 0.0f};
}

// Filtering near a face's edge reads into the margin, which must therefore show what the adjoining
// cube face shows. The test turns each margin quad and the texels it copies into world directions
// and asks that they agree.
TEST_F(PointShadowTest, TheMarginsContinueEachFaceFromItsNeighbours) {
    uPointShadow shadow;
    const u32 s = shadow.mMapSize;
    const f32 width = 3.0f * s, height = 2.0f * s;
    // Laid out as 6 faces of 8 quads of 6 vertices. In each face the quads 0 to 3 are the edge
    // bands and 4 to 7 the corners.
    std::vector<CubeMarginVertex> v(kCubeMarginVertices);
    buildCubeMarginVertices(s, v.data());
    for (const CubeMarginVertex& p : v) {
        EXPECT_GE(p.x, -1.0f);
        EXPECT_LE(p.x, 1.0f);
        EXPECT_GE(p.u, 0.0f);
        EXPECT_LE(p.v, 1.0f);
    }
    for (u32 face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const f32 tx = static_cast<f32>(s * (face % 3)), ty = static_cast<f32>(s * (face / 3));
        // Summed over the eight pieces and compared with the ring's area, 512 x 512 - 496 x 496 =
        // 16128 texels. A missing piece or a needless overlap changes the sum.
        f32 area = 0.0f;
        for (u32 piece = 0; piece < 8; ++piece) {
            SCOPED_TRACE(piece);
            const CubeMarginVertex* q = &v[(face * 8 + piece) * 6];
            // Triangle corners 0, 1, 2 and 5 are the quad's four corners.
            const CubeMarginVertex corners[4] = {q[0], q[1], q[2], q[5]};
            f32 x[4], y[4];
            for (u32 k = 0; k < 4; ++k) {
                // From clip space to atlas texels. The y axis is turned over, as clip y points up
                // and texel rows run down.
                x[k] = (corners[k].x + 1.0f) * width * 0.5f;
                y[k] = (1.0f - corners[k].y) * height * 0.5f;
            }
            // Corners 0 and 3 lie diagonally opposite, so these two alone give the quad's bounds.
            const f32 x0 = std::min(x[0], x[3]), x1 = std::max(x[0], x[3]);
            const f32 y0 = std::min(y[0], y[3]), y1 = std::max(y[0], y[3]);
            // Inside the tile, outside the face image.
            EXPECT_GE(x0, tx - 1e-3f);
            EXPECT_LE(x1, tx + s + 1e-3f);
            EXPECT_GE(y0, ty - 1e-3f);
            EXPECT_LE(y1, ty + s + 1e-3f);
            // A piece lies in the ring if it keeps wholly to one side of the image. The extra
            // 0.001 absorbs rounding in the conversion from clip space.
            const bool outsideImage =
                x1 <= tx + 8.001f || x0 >= tx + s - 8.001f || y1 <= ty + 8.001f || y0 >= ty + s - 8.001f;
            EXPECT_TRUE(outsideImage);
            area += (x1 - x0) * (y1 - y0);
            // The direction check is for the bands only. At a cube's corner three faces meet, so a
            // corner square has no single neighbour that continues it.
            if (piece >= 4)
                continue;
            // A band's middle looks the same way as the neighbour's texel it copies.
            f32 cx = 0.0f, cy = 0.0f, cu = 0.0f, cv = 0.0f;
            // Averages the four corners: 0.125 is the clip-to-texel factor of a half times a
            // quarter, while the texture coordinates already run from 0 to 1 and need only the
            // quarter.
            for (const CubeMarginVertex& c : corners) {
                cx += (c.x + 1.0f) * width * 0.125f;
                cy += (1.0f - c.y) * height * 0.125f;
                cu += c.u * width * 0.25f;
                cv += c.v * height * 0.25f;
            }
            // The source tile from the texel position: (700, 600) is column 1, row 1, so face 1 +
            // 3 = 4.
            const u32 neighbour = static_cast<u32>(cu / s) + 3 * static_cast<u32>(cv / s);
            ASSERT_LT(neighbour, 6u);
            EXPECT_NE(neighbour, face);
            // A dot product above 0.999 means the two directions lie within about 2.6 degrees of
            // each other.
            const Vector3 here = pointShadowAtlasDirection(shadow, face, cx, cy);
            const Vector3 there = pointShadowAtlasDirection(shadow, neighbour, cu, cv);
            EXPECT_GT(here.x * there.x + here.y * there.y + here.z * there.z, 0.999f)
                << "samples face " << neighbour;
            // Towards each of its corners too, so that a band running the other way round is caught.
            for (u32 end = 0; end < 4; ++end) {
                // Halfway from the middle to each corner. The middle of a band stays put when the
                // band is reversed, so it cannot reveal that mistake, while these points can.
                const f32 ex = (x[end] + cx) * 0.5f, ey = (y[end] + cy) * 0.5f;
                const f32 eu = (corners[end].u * width + cu) * 0.5f,
                          ev = (corners[end].v * height + cv) * 0.5f;
                const Vector3 a = pointShadowAtlasDirection(shadow, face, ex, ey);
                const Vector3 b = pointShadowAtlasDirection(shadow, neighbour, eu, ev);
                EXPECT_GT(a.x * b.x + a.y * b.y + a.z * b.z, 0.999f) << "end " << end;
            }
        }
        // The bands and corners cover the whole ring once.
        EXPECT_NEAR(area, static_cast<f32>(s * s - (s - 16) * (s - 16)), 1e-2f);
    }
}

struct PointShadowBlurCall {
    u32 size;
    f32 minimum[2], maximum[2];
    bool vertical;
    // Stored because the context goes on changing after the call; a pointer to it would show only
    // the last state.
    u32 technique, pass; // the context's when the blur is set up
};
// Global because the recording lambda captures nothing. The test empties it before each render
// whose calls it counts.
std::vector<PointShadowBlurCall> gPointShadowBlurCalls;

// The blur works on one face at a time with bounds at the tile's edges, since tiles that adjoin in
// the atlas need not adjoin on the cube and must not bleed into each other.
TEST_F(PointShadowTest, AVarianceAtlasIsBlurredFaceByFaceInsideEachTile) {
    // A copy of the fixture's hooks with only the blur replaced, so that views and events are
    // still recorded as before.
    ShadowKindHooks hooks = shadowKindHooks();
    hooks.setupBlurFilter = [](uShadow*, cDraw* ctx, u32 size, const f32 minimum[2], const f32 maximum[2],
                               bool vertical) {
        gPointShadowBlurCalls.push_back({size,
                                         {minimum[0], minimum[1]},
                                         {maximum[0], maximum[1]},
                                         vertical,
                                         ctx->mTechnique,
                                         ctx->mTechniquePass});
    };
    // Kept so that the fixture's hooks can go back in at the end: `hooks` is a local and must not
    // stay installed after the test returns.
    const ShadowKindHooks* recording = &shadowKindHooks();
    setShadowKindHooks(&hooks);
    gPointShadowBlurCalls.clear();
    uPointShadow shadow;
    shadow.init();
    // The blur names its technique: it does not draw with whatever the caller drew last.
    d().setTechnique(ShadowRenderParam::kBlurTechnique, 0);
    // Setting the blur technique once gives the value to expect. Then a different one is set, so
    // the check below cannot pass merely because the context was left on the blur.
    const u32 blur = d().mTechnique;
    d().setTechnique(DrawParam::kUtilityTechnique, 4);
    ASSERT_NE(d().mTechnique, blur);
    shadow.renderShadowMap(&d());
    // Six faces blurred horizontally, then all six vertically.
    ASSERT_EQ(gPointShadowBlurCalls.size(), 12u);
    for (u32 i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const PointShadowBlurCall& c = gPointShadowBlurCalls[i];
        const u32 face = i % 6;
        EXPECT_EQ(c.vertical, i >= 6);
        // The size follows the direction of the blur: the atlas width for the horizontal pass and
        // its height for the vertical one.
        EXPECT_EQ(c.size, i >= 6 ? 1024u : 1536u);
        // Bounds are fractions of the atlas. Face 4 runs from (1/3, 1/2) to (2/3, 1).
        EXPECT_FLOAT_EQ(c.minimum[0], static_cast<f32>(face % 3) / 3.0f);
        EXPECT_FLOAT_EQ(c.minimum[1], static_cast<f32>(face / 3) / 2.0f);
        EXPECT_FLOAT_EQ(c.maximum[0], static_cast<f32>(face % 3 + 1) / 3.0f);
        EXPECT_FLOAT_EQ(c.maximum[1], static_cast<f32>(face / 3 + 1) / 2.0f);
        EXPECT_EQ(c.technique, blur);
        EXPECT_EQ(c.pass, 0u);
    }
    // A depth atlas has its margins filled but is not blurred.
    gPointShadowBlurCalls.clear();
    // Changed after init, so the shadow has to keep or remake its targets for the new type, the
    // scratch map included.
    shadow.setShadowMapType(uShadow::kDepthMap);
    ASSERT_NE(shadow.mpTempMap, nullptr);
    shadow.renderShadowMap(&d());
    EXPECT_TRUE(gPointShadowBlurCalls.empty());
    setShadowKindHooks(recording);
}

TEST_F(PointShadowTest, TheCacheTakesStaticFacesOnceThenDynamicOnes) {
    uPointShadow shadow;
    shadow.mShadowMapCacheEnable = true;
    shadow.init();
    shadow.renderShadowMap(&d());
    // The first render fills the cache with six static faces, then draws six dynamic ones into the
    // real map.
    ASSERT_EQ(mViews.size(), 12u);
    EXPECT_EQ(mViews[0].view.mpColorTarget, shadow.mpCacheMap);
    EXPECT_EQ(mViews[0].view.mCasterMode, ShadowRenderView::kStaticCasters);
    EXPECT_EQ(mViews[11].view.mpColorTarget, shadow.mpDepthMap);
    EXPECT_EQ(mViews[11].view.mCasterMode, ShadowRenderView::kDynamicCasters);
    // The map already holds the static casters taken from the cache, and a clear would wipe them
    // out.
    EXPECT_FALSE(mViews[11].view.mClear);
    mViews.clear();
    // Marked valid by hand; the next render then skips the static faces and draws only the six
    // dynamic ones.
    shadow.mCacheValid = true;
    shadow.renderShadowMap(&d());
    EXPECT_EQ(mViews.size(), 6u);

    // Tiny moves keep it; a real move or a new box does not.
    shadow.mLightPos = {0.5f, 0.0f, 0.0f, 0.0f};
    // Besides comparing, the call records the current position and box, and the next call is
    // measured against those. That is why the steps below depend on their order.
    EXPECT_FALSE(shadow.isCacheCurrent());
    // The smallest step a float can make upwards from 0.5. It counts as standing still, while the
    // move of 2^-22 below does not, so the tolerance lies between the two.
    shadow.mLightPos.x += 0x1p-24f;
    EXPECT_TRUE(shadow.isCacheCurrent());
    shadow.mLightPos.y += 0x1p-22f;
    EXPECT_FALSE(shadow.isCacheCurrent());
    shadow.mRangeOBB.extent.x = 1.0f;
    // The first call sees the new box and remembers it, so the second, with nothing changed in
    // between, finds the cache current.
    EXPECT_FALSE(shadow.isCacheCurrent());
    EXPECT_TRUE(shadow.isCacheCurrent());
}

// A receiver picks a face, then scales and shifts its coordinates into that tile. These words must
// therefore match the margins used when the faces were drawn.
TEST_F(PointShadowTest, ReceiverWordsGiveTheFaceInsideItsTile) {
    uPointShadow shadow;
    shadow.mLightPos = {1.0f, 2.0f, 3.0f, 0.0f};
    shadow.mShadowViewDistance = 50.0f;
    shadow.mShadowDistanceBias = 0.25f;
    f32 w[kShadowKindReceiverWords] = {};
    shadow.setReceiverParameters(&d(), w, false);
    EXPECT_EQ(w[2], 3.0f);
    // The range goes in as its reciprocal, so a shader can normalise a distance with a
    // multiplication; word 9 holds the range itself.
    EXPECT_EQ(w[3], 1.0f / 50.0f);
    EXPECT_EQ(w[4], 0.25f);
    EXPECT_EQ(w[9], 50.0f);
    EXPECT_EQ(w[60], 40.0f);
    // Words 64 and 65 are the 8-texel margin and 66 and 67 the 496-texel image, as fractions of
    // the atlas width and height.
    EXPECT_EQ(w[64], 8.0f / 1536.0f);
    EXPECT_EQ(w[65], 8.0f / 1024.0f);
    EXPECT_EQ(w[66], 496.0f / 1536.0f);
    EXPECT_EQ(w[67], 496.0f / 1024.0f);
    EXPECT_EQ(w[90], 1.0f);
    EXPECT_EQ(w[12], 0.0f) << "no shadow matrix";
}

TEST_F(PointShadowTest, TheRangeCubeBecomesTheFrustum) {
    uPointShadow shadow;
    shadow.mLightPos = {10.0f, 0.0f, 0.0f, 0.0f};
    shadow.mShadowViewDistance = 5.0f;
    f32 w[kShadowKindReceiverWords] = {};
    // The last argument is what makes the call set the context's frustum too; the test above
    // passes false and checks only the words.
    shadow.setReceiverParameters(&d(), w, true);
    struct Case {
        f32 x, y, z;
        bool inside;
    } cases[] = {{5.0f, 0.0f, 0.0f, true},    {15.0f, 0.0f, 0.0f, true},   {10.0f, 4.9f, -4.9f, true},
                 {4.99f, 0.0f, 0.0f, false},  {15.01f, 0.0f, 0.0f, false}, {10.0f, 5.01f, 0.0f, false},
                 {10.0f, 0.0f, -5.01f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x + c.y + c.z);
        // The fourth component is the sphere's radius; zero turns the cull into a test of a single
        // point.
        const Vector4 point{c.x, c.y, c.z, 0.0f};
        EXPECT_EQ(d().cullSphere(&point) != kCullOutside, c.inside);
    }
}

// The filter slot follows the map type and PCF type, and slot 6 follows whether the shadow is
// managed and mapped to its light. The other slots are the same in all three cases.
TEST_F(PointShadowTest, TheReceiverKeyTakesThePointPresets) {
    namespace P = ShadowParam;
    struct Case {
        u32 type, pcf, managed;
        bool mapped;
        u32 key[8];
    } cases[] = {
        {1,
         0,
         0,
         false,
         {P::PointSample, P::PointSample, P::PointCascade, 0, P::PointVarianceFilter, P::ReceiverCommon,
          P::PointUnmappedUnmanaged, P::StandardSampler}},
        {0,
         1,
         1,
         false,
         {P::PointSample, P::PointSample, P::PointCascade, 0, P::PointPCF1, P::ReceiverCommon,
          P::PointUnmappedManaged, P::StandardSampler}},
        {0,
         5,
         1,
         true,
         // Another filter type: the filter option's own default, in its own slot.
         {P::PointSample, P::PointSample, P::PointCascade, 0, P::ReceiverOption4, P::ReceiverCommon,
          P::MappedManaged, P::StandardSampler}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcf);
        uPointShadow shadow;
        shadow.mShadowMapType = c.type;
        shadow.mPCFType = c.pcf;
        shadow.mManagedType = c.managed;
        shadow.mMappedToLight = c.mapped;
        u32 key[8] = {};
        shadow.getReceiverShaderKey(key);
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(key[i], c.key[i]) << i;
    }
}

TEST_F(PointShadowTest, CasterWordsAndProperties) {
    uPointShadow shadow;
    shadow.mLightPos = {7.0f, 8.0f, 9.0f, 0.0f};
    shadow.mShadowViewDistance = 20.0f;
    shadow.setCasterParameters(&d());
    // Must be checked for null before the words are read. The block holds the light's position,
    // then the reciprocal of the range.
    const f32* caster = d().block(ShadowParam::kCasterLightBlock);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster[0], 7.0f);
    EXPECT_EQ(caster[3], 1.0f / 20.0f);
    EXPECT_EQ(caster[5], 0.0f);
    EXPECT_EQ(caster[7], 0.0f);

    DvPropertyList list;
    shadow.registerProperties(&list);
    for (const char* name : {"ShadowMapCacheEnable", "mShadowDistanceBias", "mLightPos", "mTargetLightEnable",
                             "mpTargetLight", "NearClipDistance", "LimitRangeEnable", "mRangeOBB.extent"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    // A point light shines in all directions, so it offers no direction to edit.
    EXPECT_EQ(list.findByName("mLightDir"), nullptr);
    EXPECT_EQ(shadow.getShadowKind(), uShadow::kKindPoint);
}

} // namespace

namespace {

// Creates each class from its name alone, as data-driven code would, and checks that the
// constructor sets the kind, map type and map size.
TEST(ShadowKindClasses, BothKindsAreCreatedByNameFromTheShadowBase) {
    struct Case {
        const char* name;
        u32 kind, mapType;
    } cases[] = {{"uSpotShadow", uShadow::kKindSpot, uShadow::kDepthMap},
                 {"uPointShadow", uShadow::kKindPoint, uShadow::kVarianceMap}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument confines the search to classes derived from the shadow base.
        DvDTI* dti = DvDTI::findByName(c.name, &uShadow::sDTI);
        ASSERT_NE(dti, nullptr);
        std::unique_ptr<DvObject> object(dti->newInstance());
        ASSERT_NE(object, nullptr);
        // Has to hold before the static_cast below, which performs no check of its own.
        ASSERT_TRUE(object->isKindOf(&uShadow::sDTI));
        // The instance must start on a 16-byte boundary even though it comes from the type's
        // factory and not from a plain `new` of the known class.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u);
        auto* shadow = static_cast<uShadow*>(object.get());
        EXPECT_EQ(shadow->getShadowKind(), c.kind);
        EXPECT_EQ(shadow->getShadowMapType(), c.mapType);
        EXPECT_EQ(shadow->getMapSize(), 512u);
    }
}

} // namespace

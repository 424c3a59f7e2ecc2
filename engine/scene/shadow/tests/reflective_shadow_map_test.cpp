// The reflective shadow map: its targets and their setters, following an infinite light, the light
// camera around the view, the map pass and the five indirect screen passes, recorded on a test
// package with real targets of a software device.
#include "engine/scene/shadow/reflective_shadow_map.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/tests/filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace rsmtest {

namespace P = IndirectLightParam;

// The camera's projection and the reference fit both use these four values; they have to agree, or
// the expected sphere would belong to another frustum.
constexpr f32 kFov = 1.0f; // radians
constexpr f32 kAspect = 640.0f / 480.0f;
constexpr f32 kNear = 1.0f;
constexpr f32 kFar = 1000.0f;

// The parameters each recorded draw keeps, in this order.
constexpr u16 kListed[] = {P::kSurfaceTexture & 0xFFF,  P::kDepthTexture,
                           P::kMapTexture0 & 0xFFF,     P::kMapTexture1 & 0xFFF,
                           P::kIndirectTexture & 0xFFF, P::kReducedSurfaceTexture & 0xFFF,
                           P::kGatherSwitch & 0xFFF,    P::kResetSwitch,
                           P::kConstantsBlock};
constexpr u32 kListedCount = static_cast<u32>(std::size(kListed));

// Turns a parameter into its position in kListed, which is also its position among the values of a
// recorded draw. The list holds the low twelve bits, so the argument is masked the same way. An
// unlisted parameter fails the test and yields slot 0, which keeps the caller's read in range.
u32 listedSlot(u32 parameter) {
    for (u32 i = 0; i < kListedCount; ++i)
        if (kListed[i] == (parameter & 0xFFF))
            return i;
    ADD_FAILURE() << "parameter " << parameter << " is not listed";
    return 0;
}

// What a unit of the map pass saw of the context.
struct MapUnitSeen {
    // The fields are copies, because the context goes on to other passes, cameras and targets once
    // the unit has drawn.
    u16 tagFlags;
    u32 pass;
    f32 eye[3];
    s32 viewport[4];
    Matrix44 view;
    f32 lightDir[3];
};

// Stands in the scene as an ordinary living unit and notes the state of the context whenever it is
// drawn. Its draw mode decides which passes pick it, so the number of entries in seen tells how
// often a pass reached it.
class MapUnit : public cUnit {
public:
    explicit MapUnit(u32 drawMode) {
        setDrawMode(drawMode);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* ctx) override {
        MapUnitSeen s{};
        s.tagFlags = ctx->mViewMask;
        // The low five bits of the pass word are the pass; the rest holds flags and priority.
        s.pass = ctx->mPassWord & 31u;
        std::memcpy(s.eye, ctx->mEyePosition, sizeof s.eye);
        std::memcpy(s.viewport, ctx->mTarget.viewport, sizeof s.viewport);
        s.view = *ctx->getViewMatrix();
        // The block may be absent, in which case the direction stays at the zeros from the
        // initialiser. The light's direction is floats 5 to 7 of this block of eight.
        if (const f32* b = ctx->block(P::kSceneBlock))
            std::memcpy(s.lightDir, b + 5, sizeof s.lightDir);
        seen.push_back(s);
    }
    std::vector<MapUnitSeen> seen;
};

// One recorded command with its key.
struct Recorded {
    const DrawCommand* command;
    u32 key;
};

// The light camera the map should get, in double precision: the box about the camera's frustum
// (far corners pulled toward the near ones when the view distance is nearer than the far plane) and
// the radius of its sphere, for a camera looking down -z.
struct FitReference {
    // This is the half diagonal of the box around the shortened frustum, so a sphere of this size
    // about the centre reaches the box's corners.
    double radius;
    double centreZ; // view space
};
FitReference fitReference(double fov, double aspect, double n, double f, double viewDistance) {
    // The fraction by which the far corners are pulled in. A view distance of 400 with the far
    // plane at 1000 gives 0.4, so the far depth becomes 1 + 999 * 0.4 = 400.6 and not exactly 400.
    // A distance of 6000 leaves it at 1.
    const double t = viewDistance < f ? viewDistance / f : 1.0;
    const double tanHalf = std::tan(fov / 2.0);
    const double nearHalfH = n * tanHalf, nearHalfW = nearHalfH * aspect;
    const double farHalfH = f * tanHalf, farHalfW = farHalfH * aspect;
    // Corners interpolate linearly between near and far.
    const double halfH = nearHalfH + (farHalfH - nearHalfH) * t;
    const double halfW = nearHalfW + (farHalfW - nearHalfW) * t;
    const double farZ = n + (f - n) * t;
    const double dz = (farZ - n) / 2.0;
    // With a distance of 400 the half sizes are about 291.8, 218.8 and 199.8, which gives a radius
    // of about 415.9 and a centre at z = -200.8.
    return {std::sqrt(halfW * halfW + halfH * halfH + dz * dz), -(n + farZ) / 2.0};
}

// Sets up a living sun, a deferred scene with real textures and a map unit that follows the sun,
// so that a plain frame() records everything. Each test then takes away or changes one thing.
class ReflectiveShadowMapTest : public SceneSelectionTest {
protected:
    ReflectiveShadowMapTest() {
        TestDrawSource& s = mSource.source;
        s.setBlock(P::kSceneBlock, 8, -1.0f);
        s.setBlock(P::kConstantsBlock, 52, -1.0f);
        for (u32 blend : {P::kFinalBlend, P::kFinalBlendB, P::kFinalBlendMode3, P::kFinalBlendMode3B})
            s.setBlend(blend, blend);
        for (u32 handle : {P::kTechnique, P::kPositionLayout, P::kSurfaceTexture, P::kMapTexture0,
                           P::kMapTexture1, P::kIndirectTexture, P::kReducedSurfaceTexture, P::kGatherKeys[0],
                           P::kGatherKeys[1], P::kGatherKeys[2], P::kGatherKeys[3]})
            s.nameHandle(handle & 0xFFFu, handle);
        // The layout entry has to point to a real object, so it gets the fixture's own member in
        // place of a plain number.
        s.mDefaults[P::kPositionLayout & 0xFFFu].value = reinterpret_cast<uintptr_t>(&mLayout);
        // The program lists its parameters in the order of kListed. Each recorded draw stores its
        // values in that order, and listedSlot() relies on it.
        s.mProgram.mpObjects = kListed;
        s.mProgram.mObjectCount = kListedCount;
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mDrawMode = 0;
        // Bit 0 must be set here, since the unit records nothing while the current tag lacks it.
        d().mViewMask = 1;
        setCamera(Vector3{0.0f, 0.0f, 0.0f, 0.0f});

        mLight.setBeFlag(cUnit::kBeAlive);
        mLight.mDir = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
        mLight.mColor = Vector4{0.5f, 0.25f, 2.0f, 1.0f};
        mMap.mpTargetLight = &mLight;

        mScene.mAttributes = nDraw::Scene::kAttrDeferred;
        mScene.mpGBuffer = target(160, 120, 2, 2);
        // The pass table repeats the pointer without a reference of its own; the scene's named
        // field is the one that owns the texture.
        mScene.mpPassTargets[4][0] = mScene.mpGBuffer;
        mScene.mpLightAccumulation0 = target(640, 480, 2, 2);
        mScene.mpPassTargets[7][0] = mScene.mpLightAccumulation0;
        mScene.mpSecondDepth = target(640, 480, 15, 5);
        mScene.mLightAccumulationCount = 1;
        mScene.mLightAccumulationFormat = 0; // unpacked
    }
    ~ReflectiveShadowMapTest() override {
        // The scene's own fields are released by it; the pass tables hold no references.
        std::memset(mScene.mpPassTargets, 0, sizeof mScene.mpPassTargets);
        d().mpScene = nullptr;
    }

    static nDraw::Texture* target(u32 w, u32 h, u32 format, u32 usage) {
        // The texture is created on a 16-byte boundary, and its first reference passes to the
        // scene field that receives it.
        return new (size_t{16}) nDraw::Texture(w, h, 1, 1, format, usage, 0, nullptr, nullptr);
    }
    // A camera at `eye` looking down -z.
    void setCamera(const Vector3& eye) {
        // Vectors are rows multiplied from the left, so the translation sits in row 3. An eye at
        // (5, 6, 7) gives (-5, -6, -7) there, which takes the eye itself to the origin.
        Matrix44 view = identityMatrix();
        view.m[3][0] = -eye.x;
        view.m[3][1] = -eye.y;
        view.m[3][2] = -eye.z;
        const Matrix44 projection = makePerspectiveFovRH(kNear, kFar, kFov, kAspect);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, kFar);
    }
    // The unit after its frame's move and preparation, drawn with tag flag bit 0 and the scene bound.
    void frame() {
        // The order matters: the preparation makes missing targets, the late move reads the light,
        // and the draw needs both. Drawing with a target missing counts a skipped frame.
        mMap.prepareDraw();
        mMap.lateMove();
        d().mpScene = &mScene;
        mMap.draw(&d());
    }
    std::vector<Recorded> recorded() const {
        // Branches are expanded in place, so the result is one flat list in key order.
        std::vector<Recorded> out;
        collect(mContext.draw->mpKeys, mContext.draw->mTagNum, out);
        return out;
    }
    // The draws of the indirect technique.
    std::vector<Recorded> screenDraws() const {
        std::vector<Recorded> out;
        // The low half of the technique word names the technique and the high half the pass within
        // it, so only the low half takes part in the match. The type is tested first because only
        // a Draw record may be read through drawOf().
        for (const Recorded& r : recorded())
            if (r.command->type() == DrawCommandType::Draw &&
                (drawOf(r).records.shader->techniqueWord & 0xFFFFu) == (P::kTechnique & 0xFFFu))
                out.push_back(r);
        return out;
    }
    // The cast is unchecked, so the record must already be known to be a Draw.
    static const DrawPrimitiveRecord& drawOf(const Recorded& r) {
        return *reinterpret_cast<const DrawPrimitiveRecord*>(r.command);
    }
    static u32 techniquePass(const Recorded& r) { return drawOf(r).records.shader->techniqueWord >> 16; }
    // Reads the value kept with the draw and not the context's present one, so an early pass can
    // still be examined after later passes have bound other textures.
    static uintptr_t valueOf(const Recorded& r, u32 parameter) {
        return drawOf(r).records.shader->values()[listedSlot(parameter)];
    }
    static const void* textureOf(const Recorded& r, u32 parameter) {
        return reinterpret_cast<const void*>(valueOf(r, parameter));
    }
    uintptr_t entry(u32 index) const { return mSource.source.mDefaults[index & 0xFFFu].value; }

    // Members are destroyed in reverse order, so declaring the device first keeps it alive while
    // the map and the scene below release their textures.
    FilterRenderDevice mDevice; // 640 x 480
    nDraw::InputLayout mLayout;
    uInfiniteLight mLight;
    uReflectiveShadowMap mMap;
    nDraw::Scene mScene;

private:
    // Walks a key array depth first. A branch carries its own keys, and its commands take the
    // place where the branch stood, so the order of the output can be compared by index.
    static void collect(const DrawSortKey* keys, u32 count, std::vector<Recorded>& out) {
        u8* base = const_cast<u8*>(drawFrameSource()->commandBase());
        for (u32 i = 0; i < count; ++i) {
            const auto* command = reinterpret_cast<const DrawCommand*>(drawKeyCommand(base, keys[i]));
            if (command->type() == DrawCommandType::Branch) {
                const auto* branch = reinterpret_cast<const DrawBranchRecord*>(command);
                collect(branch->keys, branch->keyCount, out);
            } else {
                out.push_back({command, keys[i].key});
            }
        }
    }
};

TEST_F(ReflectiveShadowMapTest, TheFactoryMakesTheUnitWithItsDefaults) {
    DvDTI* record = DvDTI::findByName("uReflectiveShadowMap", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    const ClassTableGroup* group = nullptr;
    const ClassTableEntry* row = findClassTableEntry("uReflectiveShadowMap", &group);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(group->subsystem, kSubsystemLight);
    // The record's flags come from the row of the class table, so the two must not drift apart.
    EXPECT_EQ(record->flags(), row->flags);
    std::unique_ptr<DvObject> object(record->newInstance());
    ASSERT_NE(object, nullptr);
    auto* unit = static_cast<uReflectiveShadowMap*>(object.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(unit) % 16, 0u);
    EXPECT_EQ(unit->getDrawMode(), 1u);
    EXPECT_EQ(unit->mMapSize, 128u);
    EXPECT_EQ(unit->mBlurSize, 1u);
    EXPECT_TRUE(unit->mIndirectLighting);
    // A new unit has no light yet; a late move with a living infinite light turns this on.
    EXPECT_FALSE(unit->mTargetLightEnable);
}

TEST_F(ReflectiveShadowMapTest, TheMapSizeRoundsUpToThirtyTwoAndDropsOnlyTheMapTargets) {
    mMap.prepareDraw();
    // These pointers are kept for comparison. Once the map has dropped its targets they may lead
    // to freed textures and must not be dereferenced.
    nDraw::Texture* const map0 = mMap.mRSMBuffer0;
    nDraw::Texture* const reduced = mMap.mGBufferReduction;
    ASSERT_NE(map0, nullptr);
    EXPECT_EQ(map0->getWidth(), 128u);
    DvPropertyList list;
    mMap.registerProperties(&list);
    DvProperty* size = list.findByName("mMapSize");
    ASSERT_NE(size, nullptr);
    // 100 rounds up to 128, the size already in use, so writing it counts as no change and the
    // targets survive.
    for (u32 same : {100u, 128u}) {
        SCOPED_TRACE(same);
        size->setU32(same);
        EXPECT_EQ(mMap.mMapSize, 128u);
        EXPECT_EQ(mMap.mRSMBuffer0, map0) << "targets kept";
        EXPECT_NE(mMap.mpMapDepth, nullptr);
    }
    // One past a multiple of 32 goes up a whole step, from 129 to 160. The map targets disappear
    // at once and return only with the next preparation, so they are null in between.
    size->setU32(129);
    EXPECT_EQ(size->getU32(), 160u);
    EXPECT_EQ(mMap.mRSMBuffer0, nullptr);
    EXPECT_EQ(mMap.mRSMBuffer1, nullptr);
    EXPECT_EQ(mMap.mpMapDepth, nullptr);
    EXPECT_EQ(mMap.mGBufferReduction, reduced) << "the screen buffers stay";
    mMap.prepareDraw();
    ASSERT_NE(mMap.mpMapDepth, nullptr);
    EXPECT_EQ(mMap.mRSMBuffer1->getWidth(), 160u);
    EXPECT_EQ(mMap.mpMapDepth->getHeight(), 160u);
    EXPECT_EQ(mMap.mpMapDepth->getFormat(), 15u);
    EXPECT_EQ(mMap.mRSMBuffer0->getFormat(), 39u);

    // The reduction ratio drops the screen buffers and keeps the map.
    nDraw::Texture* const depth = mMap.mpMapDepth;
    // Ratio 0 leaves the standing buffers alone, while the 3 below drops them.
    mMap.setReductionRatio(0);
    EXPECT_EQ(mMap.mGBufferReduction, reduced);
    mMap.setReductionRatio(3);
    EXPECT_EQ(mMap.mGBufferReduction, nullptr);
    EXPECT_EQ(mMap.mDiffuseBufferReduction, nullptr);
    EXPECT_EQ(mMap.mpBlurBuffer, nullptr);
    EXPECT_EQ(mMap.mpMapDepth, depth);
}

TEST_F(ReflectiveShadowMapTest, TheScreenBuffersFollowTheReductionRatio) {
    struct Case {
        u32 ratio;
        u32 width, height;
        f32 factor;
    } cases[] = {
        {0, 160, 120, 2.0f}, {1, 128, 96, 2.5f}, {2, 106, 80, 3.0f}, {3, 80, 60, 4.0f}, {7, 160, 120, 2.0f},
    };
    // The sizes are half the 640 by 480 screen divided by the factor, with the fraction cut off:
    // ratio 2 gives 320 / 3 = 106.67, kept as 106, and 240 / 3 = 80. A ratio outside the table,
    // such as 7, behaves like 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        // A new map for each case keeps buffers of the previous ratio from being mistaken for this
        // one's.
        uReflectiveShadowMap map;
        map.setReductionRatio(c.ratio);
        map.prepareDraw();
        EXPECT_FLOAT_EQ(map.mReductionFactor, c.factor);
        for (nDraw::Texture* t : {map.mGBufferReduction, map.mDiffuseBufferReduction, map.mpBlurBuffer}) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->getWidth(), c.width);
            EXPECT_EQ(t->getHeight(), c.height);
            EXPECT_EQ(t->getFormat(), 2u);
            EXPECT_EQ(t->getMiscFlags() & nDraw::Texture::kFlagScreenRelative,
                      nDraw::Texture::kFlagScreenRelative);
        }
    }
}

TEST_F(ReflectiveShadowMapTest, OnlyALivingInfiniteLightIsFollowed) {
    mMap.lateMove();
    EXPECT_TRUE(mMap.mTargetLightEnable);
    EXPECT_EQ(mMap.mLightDir.z, 1.0f);
    EXPECT_EQ(mMap.mLightColor.x, 0.5f);
    EXPECT_EQ(mMap.mLightColor.z, 2.0f);
    // The light's colour has a w of 1, but the map's copy carries 0, so only red, green and blue
    // are taken over.
    EXPECT_EQ(mMap.mLightColor.w, 0.0f);

    // A point or spot light is kept but gives nothing: the unit is off and draws nothing.
    uPointLight point;
    uSpotLight spot;
    // The element type is spelled out because the two addresses have different types, from which
    // no common list type can be deduced.
    for (uLight* light : std::initializer_list<uLight*>{&point, &spot}) {
        light->setBeFlag(cUnit::kBeAlive);
        mMap.mpTargetLight = light;
        frame();
        EXPECT_EQ(mMap.mpTargetLight, light);
        EXPECT_FALSE(mMap.mTargetLightEnable);
    }
    EXPECT_TRUE(recorded().empty());
    // A frame without a usable light is not a skipped one; the counter is for frames that should
    // have drawn and lacked a target.
    EXPECT_EQ(mMap.mSkippedFrames, 0u);

    // A dying light and a deleted one are forgotten; the last direction stays.
    mMap.mpTargetLight = &mLight;
    mMap.lateMove();
    // The light object still exists here and is only marked as dying, which is enough for the
    // reference to be dropped.
    mLight.setBeFlag(cUnit::kBeKill);
    mMap.lateMove();
    EXPECT_EQ(mMap.mpTargetLight, nullptr);
    EXPECT_FALSE(mMap.mTargetLightEnable);
    auto deleted = std::make_unique<uInfiniteLight>();
    deleted->setBeFlag(cUnit::kBeAlive);
    mMap.mpTargetLight = deleted.get();
    mMap.lateMove();
    EXPECT_TRUE(mMap.mTargetLightEnable);
    // The memory is gone before the next late move, so the unit must learn of it without looking
    // into the light.
    deleted.reset();
    mMap.lateMove();
    EXPECT_EQ(mMap.mpTargetLight, nullptr);
    EXPECT_FALSE(mMap.mTargetLightEnable);
}

TEST_F(ReflectiveShadowMapTest, TheLightCameraHoldsTheViewInASphereSnappedToWholeTexels) {
    struct Case {
        const char* what;
        f32 viewDistance;
    } cases[] = {
        {"the far plane nearer than the view distance", 6000.0f},
        {"the far corners pulled in to the view distance", 400.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mMap.mViewDistance = c.viewDistance;
        mMap.lateMove();
        const FitReference ref = fitReference(kFov, kAspect, kNear, kFar, c.viewDistance);
        // The map is 128 texels wide and spans the sphere's diameter, so one texel is 2r / 128 = r
        // / 64. For the radius of about 415.9 that is roughly 6.5 units.
        const double texel = ref.radius / 64.0;
        // The light travels along -z: u runs along world y, v along world x. Two eyes a fraction of a
        // texel apart inside one texel.
        const f32 eyes[2] = {static_cast<f32>(0.3 * texel), static_cast<f32>(0.7 * texel)};
        // Both eyes must give the same light camera. Offsets of 0.3 and 0.7 lie on either side of
        // half a texel, so snapping to the nearest texel would separate them; both have to move up
        // to the next whole one.
        RsmLightView fitted[2];
        for (u32 i = 0; i < 2; ++i) {
            setCamera(Vector3{eyes[i], eyes[i], 0.0f, 0.0f});
            mMap.fitLightCamera(&d(), fitted[i]);
        }
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k) {
                // The matrices are compared exactly: even a tiny difference would let the map's
                // texels crawl over the scene as the camera moves.
                EXPECT_EQ(fitted[0].mView.m[r][k], fitted[1].mView.m[r][k]) << r << k;
                EXPECT_EQ(fitted[0].mProjection.m[r][k], fitted[1].mProjection.m[r][k]) << r << k;
            }
        // An orthographic box 2r wide, reaching the backward distance and the sphere behind it.
        const Matrix44& projection = fitted[0].mProjection;
        // An orthographic scale is 2 divided by the width, which is 1 / r for a box 2r wide. The
        // tolerance shrinks with it, because the value itself is small.
        EXPECT_NEAR(projection.m[0][0], 1.0 / ref.radius, 1e-4 / ref.radius);
        EXPECT_NEAR(projection.m[1][1], 1.0 / ref.radius, 1e-4 / ref.radius);
        // The snapped centre (one texel up and across, the frustum's middle in depth) lies on the
        // light's axis, backward distance + r ahead of its eye.
        const Vector4 centre{static_cast<f32>(texel), static_cast<f32>(texel), static_cast<f32>(ref.centreZ),
                             1.0f};
        const Vector4 inView = rowTimesMatrix(centre, fitted[0].mView);
        EXPECT_NEAR(inView.x, 0.0, 1e-3);
        EXPECT_NEAR(inView.y, 0.0, 1e-3);
        // The light camera looks down its own -z, so the depth is negated. It is the backward
        // distance of 2000 plus the radius.
        EXPECT_NEAR(-inView.z, 2000.0 + ref.radius, 1e-2);
        // Clip depth 0 at the eye and 1 past the sphere.
        const Vector4 clip = rowTimesMatrix(inView, projection);
        // Depth runs linearly from the eye to the far side of the sphere. With a radius of 415.9
        // the centre lies at 2415.9 / 2831.8, about 0.853.
        EXPECT_NEAR(clip.z, (2000.0 + ref.radius) / (2000.0 + 2.0 * ref.radius), 1e-5);
    }
}

TEST_F(ReflectiveShadowMapTest, TheAuxiliaryAxisFollowsTheLightsLargerComponent) {
    struct Case {
        Vector4 dir;
        Vector3 up; // the light camera's up axis
    } cases[] = {
        {{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {{0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, std::sqrt(0.5f), -std::sqrt(0.5f), 0.0f}},
    };
    // The third direction is a tie between y and z, and y must win. Removing from (0, 1, 0) its
    // share along the light leaves (0, 0.5, -0.5), which normalises to the expected axis; starting
    // from z would give the opposite signs. That direction is not of unit length, so the fit has
    // to normalise.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir.x << " " << c.dir.y << " " << c.dir.z);
        // The direction is written straight into the map, without a late move, which would replace
        // it with the light's.
        mMap.mLightDir = c.dir;
        RsmLightView view;
        mMap.fitLightCamera(&d(), view);
        // With row vectors the camera's axes are the columns of the view matrix, so its up axis is
        // column 1.
        EXPECT_NEAR(view.mView.m[0][1], c.up.x, 1e-5f);
        EXPECT_NEAR(view.mView.m[1][1], c.up.y, 1e-5f);
        EXPECT_NEAR(view.mView.m[2][1], c.up.z, 1e-5f);
    }
}

TEST_F(ReflectiveShadowMapTest, AFrameRendersTheMapThenReducesGathersBlursAndUpsamples) {
    // One unit carries the map's draw mode and the other does not, so the pass must be seen to
    // choose between them.
    auto* mapped = add(new MapUnit(uReflectiveShadowMap::kMapDrawMode));
    auto* other = add(new MapUnit(1));
    const Vector3 cameraEye{5.0f, 6.0f, 7.0f, 0.0f};
    setCamera(cameraEye);
    // The components 0.6 and 0.8 already form a unit vector, so the direction can be compared
    // exactly in the scene block.
    mLight.mDir = Vector4{0.0f, 0.6f, 0.8f, 0.0f};
    frame();
    EXPECT_EQ(mMap.mSkippedFrames, 0u);

    // The map pass: only the units of bit 14, in pass 1 over the whole map, with the camera's eye and
    // the light's direction.
    ASSERT_EQ(mapped->seen.size(), 1u);
    EXPECT_TRUE(other->seen.empty());
    const MapUnitSeen& s = mapped->seen[0];
    EXPECT_EQ(s.tagFlags, 0x4000u);
    EXPECT_EQ(s.pass, 1u);
    // The eye is that of the main camera although the matrices are the light's, so view-dependent
    // choices of a unit stay those of the visible view.
    EXPECT_EQ(s.eye[0], 5.0f);
    EXPECT_EQ(s.eye[1], 6.0f);
    EXPECT_EQ(s.eye[2], 7.0f);
    EXPECT_EQ(std::vector<s32>(s.viewport, s.viewport + 4), (std::vector<s32>{0, 0, 128, 128}));
    EXPECT_EQ(std::vector<f32>(s.lightDir, s.lightDir + 3), (std::vector<f32>{0.0f, 0.6f, 0.8f}));
    RsmLightView light;
    mMap.fitLightCamera(&d(), light);
    // The fit depends only on the camera, the light and the settings, so running it again here
    // gives the same matrix the pass used.
    EXPECT_EQ(s.view.m[3][2], light.mView.m[3][2]);

    // Cleared to black, depth 1, stencil 0, into both map targets and the map's depth.
    const std::vector<Recorded> all = recorded();
    const Recorded* clear = nullptr;
    for (const Recorded& r : all)
        if (r.command->type() == DrawCommandType::Clear)
            clear = &r;
    ASSERT_NE(clear, nullptr);
    const auto& c = *reinterpret_cast<const DrawClearRecord*>(clear->command);
    EXPECT_EQ(c.flags, 0x3Fu);
    EXPECT_EQ(c.depth, 1.0f);
    EXPECT_EQ(c.stencil, 0u);
    for (f32 channel : c.colour)
        EXPECT_EQ(channel, 0.0f);
    // The clear carries a quad, and the quad's records name the targets it covers; without it the
    // checks below would have nothing to read.
    ASSERT_NE(c.quad, nullptr);
    const DrawTargetRecord& mapTargets = *c.quad->records.target;
    EXPECT_EQ(targetColourCount(mapTargets.flags), 2u);
    EXPECT_EQ(mapTargets.colour[0], firstView(mMap.mRSMBuffer0));
    EXPECT_EQ(mapTargets.colour[1], firstView(mMap.mRSMBuffer1));
    EXPECT_EQ(mapTargets.depth, mMap.mpMapDepth->mpDepthStencilViews[0]);
    EXPECT_EQ(drawKeyPass(clear->key), 1u);

    // Reduction, gather, blur across and back, upsampling: their technique passes, targets and inputs.
    const std::vector<Recorded> draws = screenDraws();
    ASSERT_EQ(draws.size(), 5u);
    nDraw::Texture* gbuffer = mScene.mpGBuffer;
    nDraw::Texture* depth = mScene.mpSecondDepth;
    nDraw::Texture* reduced = mMap.mGBufferReduction;
    nDraw::Texture* diffuse = mMap.mDiffuseBufferReduction;
    nDraw::Texture* blur = mMap.mpBlurBuffer;
    // The first two passes do not bind the indirect texture, so their draws still show the entry's
    // default value.
    const void* untouched = reinterpret_cast<const void*>(entry(P::kIndirectTexture));
    // One row for each pass in recording order. The two blur passes swap buffers: the first reads
    // the diffuse buffer and writes the blur buffer, the second goes the other way, so the result
    // ends in the diffuse buffer where the upsampling reads it. No pass reads the buffer it
    // writes.
    struct Pass {
        const char* what;
        u32 techniquePass;
        nDraw::Texture* target;
        const void* surface;
        const void* depth;
        const void* indirect;
    } passes[] = {
        {"reduction", 1, reduced, gbuffer, depth, untouched},
        {"gather", 0, diffuse, reduced, nullptr, untouched},
        {"blur across", 3, blur, reduced, nullptr, diffuse},
        {"blur back", 6, diffuse, reduced, nullptr, blur},
        {"upsampling", 8, mScene.mpLightAccumulation0, gbuffer, depth, diffuse},
    };
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(passes[i].what);
        const Recorded& r = draws[i];
        EXPECT_EQ(techniquePass(r), passes[i].techniquePass);
        EXPECT_EQ(drawOf(r).records.target->colour[0], firstView(passes[i].target));
        EXPECT_EQ(textureOf(r, P::kSurfaceTexture), passes[i].surface);
        // The middle passes expect null, so the depth texture has to be unbound after the
        // reduction and bound again for the upsampling.
        EXPECT_EQ(textureOf(r, P::kDepthTexture), passes[i].depth);
        EXPECT_EQ(textureOf(r, P::kIndirectTexture), passes[i].indirect);
        EXPECT_EQ(drawKeyPass(r.key), 7u);
        EXPECT_EQ(drawOf(r).vertexCount, 4u);
        EXPECT_EQ(valueOf(r, P::kResetSwitch), entry(P::kResetSwitch));
    }
    EXPECT_EQ(textureOf(draws[1], P::kMapTexture0), mMap.mRSMBuffer0);
    EXPECT_EQ(textureOf(draws[1], P::kMapTexture1), mMap.mRSMBuffer1);
    EXPECT_EQ(textureOf(draws[4], P::kReducedSurfaceTexture), reduced);
    // The reduced passes cover their buffer; the upsampling sorts after them.
    const s32* viewport = drawOf(draws[0]).records.target->viewport;
    EXPECT_EQ(std::vector<s32>(viewport, viewport + 4), (std::vector<s32>{0, 0, 160, 120}));
    // Commands run in key order, so the upsampling needs the larger sort value; with a smaller one
    // it would read the diffuse buffer before the second blur had filled it.
    EXPECT_LT(draws[3].key & kDrawSortValueMask, draws[4].key & kDrawSortValueMask);
    EXPECT_EQ(drawOf(draws[4]).records.state->blend,
              reinterpret_cast<nDraw::BlendState*>(entry(P::kFinalBlend)));
    // Nothing stays bound after the last pass.
    for (u32 parameter :
         {P::kSurfaceTexture, P::kDepthTexture, P::kReducedSurfaceTexture, P::kIndirectTexture})
        EXPECT_EQ(d().param(parameter & 0xFFF).value, 0u) << parameter;

    // The constants: the light's texture matrix and its inverse, the map size and the settings.
    const f32* w = blockAddress(valueOf(draws[0], P::kConstantsBlock));
    // The block begins with two matrices of 16 floats each, followed by 17 settings from float 32
    // on.
    ASSERT_NE(w, nullptr);
    Matrix44 t, inverse;
    std::memcpy(&t.m[0][0], w, sizeof t.m);
    std::memcpy(&inverse.m[0][0], w + 16, sizeof inverse.m);
    // A matrix times its inverse must give the identity; the tolerance covers single-precision
    // rounding.
    const Matrix44 product = multiply(t, inverse);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            EXPECT_NEAR(product.m[r][k], r == k ? 1.0f : 0.0f, 1e-3f) << r << k;
    // The light camera's axis lands in the middle of the map.
    const Matrix44 toLight = multiply(light.mView, light.mProjection);
    Matrix44 fromLight;
    ASSERT_TRUE(invert(toLight, fromLight));
    // The middle of clip space is taken back to world space and then through the texture matrix.
    // Clip x and y run from -1 to 1 and texture coordinates from 0 to 1, so 0 must land on 0.5.
    const Vector4 onAxis = rowTimesMatrix(Vector4{0.0f, 0.0f, 0.5f, 1.0f}, fromLight);
    const Vector4 texel = rowTimesMatrix(onAxis, t);
    EXPECT_NEAR(texel.x / texel.w, 0.5f, 1e-4f);
    EXPECT_NEAR(texel.y / texel.w, 0.5f, 1e-4f);
    const std::vector<f32> settings(w + 32, w + 49);
    EXPECT_EQ(settings,
              (std::vector<f32>{128.0f, 128.0f, 1.0f / 128.0f, 1.0f / 128.0f, 0.5f, 0.25f, 2.0f, 5.0f, 1.0f,
                                6000.0f, 50.0f, 10000.0f, 0.4f, 2.0f, 1.0f, 4.0f, 2.0f}));
    EXPECT_EQ(mSource.source.checkBlockGuards(), "");
}

TEST_F(ReflectiveShadowMapTest, TheGatherBlurAndUpsamplingVariantsFollowTheirSettings) {
    struct Case {
        u32 gather, blur, upsampling;
        u32 gatherEntry;
        u32 across, back, final;
    } cases[] = {
        {0, 0, 0, P::kGatherKeys[0], 2, 5, 8},
        {1, 1, 1, P::kGatherKeys[1], 3, 6, 9},
        {3, 2, 7, P::kGatherKeys[3], 4, 7, 9},
        {4, 5, 0, P::kGatherSwitch, 4, 7, 8}, // 5 is kept at 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gather << " " << c.blur << " " << c.upsampling);
        // The source and the keys start over for each case, so the five draws counted below belong
        // to this case alone. The view mask and camera are set again after setup, as in the
        // fixture.
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mViewMask = 1;
        setCamera(Vector3{0.0f, 0.0f, 0.0f, 0.0f});
        mMap.mGatherType = c.gather;
        DvPropertyList list;
        mMap.registerProperties(&list);
        // The blur size goes through its property because that is where it is limited, while the
        // other two are plain fields and take odd values as they are.
        list.findByName("mBlurSize")->setU32(c.blur);
        EXPECT_LE(mMap.mBlurSize, 2u);
        mMap.mUpsamplingType = c.upsampling;
        frame();
        const std::vector<Recorded> draws = screenDraws();
        ASSERT_EQ(draws.size(), 5u);
        // Gather types 0 to 3 choose their own key, and 4 leaves the switch at its default entry.
        EXPECT_EQ(valueOf(draws[1], P::kGatherSwitch), entry(c.gatherEntry));
        // The first blur pass is 2 plus the blur size and the second 5 plus it, so size 1 gives
        // passes 3 and 6. The upsampling uses pass 8 for type 0 and pass 9 for the other types
        // tried, 1 and 7.
        EXPECT_EQ(techniquePass(draws[2]), c.across);
        EXPECT_EQ(techniquePass(draws[3]), c.back);
        EXPECT_EQ(techniquePass(draws[4]), c.final);
    }
}

TEST_F(ReflectiveShadowMapTest, TheFinalBlendFollowsTheScenesLightAccumulation) {
    // Two choices combine here: the number of accumulation targets picks between the plain and the
    // B entry, and format 3 picks the Mode3 pair in place of the ordinary one.
    struct Case {
        u32 count, format, blend;
    } cases[] = {
        {1, 0, P::kFinalBlend},
        {2, 0, P::kFinalBlendB},
        {1, 3, P::kFinalBlendMode3},
        {2, 3, P::kFinalBlendMode3B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.format);
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mViewMask = 1;
        setCamera(Vector3{0.0f, 0.0f, 0.0f, 0.0f});
        mScene.mLightAccumulationCount = c.count;
        mScene.mLightAccumulationFormat = c.format;
        frame();
        const std::vector<Recorded> draws = screenDraws();
        ASSERT_EQ(draws.size(), 5u);
        EXPECT_EQ(drawOf(draws[4]).records.state->blend,
                  reinterpret_cast<nDraw::BlendState*>(entry(c.blend)));
    }
}

TEST_F(ReflectiveShadowMapTest, WithoutADeferredSceneOrIndirectLightingOnlyTheMapIsRendered) {
    auto* mapped = add(new MapUnit(uReflectiveShadowMap::kMapDrawMode));
    // Each of these alone must stop the screen passes while leaving the map pass running, since
    // other users of the map may still read it.
    enum Change { kIndirectOff, kNotDeferred, kNoSurfaceData, kForcedForward };
    struct Case {
        const char* what;
        Change change;
    } cases[] = {
        {"indirect lighting off", kIndirectOff},
        {"a scene without flag 0x4000", kNotDeferred},
        {"a scene without a G-buffer", kNoSurfaceData},
        {"forced forward rendering", kForcedForward},
    };
    nDraw::Texture* const gbuffer = mScene.mpPassTargets[4][0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mViewMask = 1;
        setCamera(Vector3{0.0f, 0.0f, 0.0f, 0.0f});
        mapped->seen.clear();
        switch (c.change) {
        case kIndirectOff:
            mMap.mIndirectLighting = false;
            break;
        case kNotDeferred:
            mScene.mAttributes = 0;
            break;
        case kNoSurfaceData:
            // Only the pass table's entry is emptied; the scene's own field still holds the
            // texture, so the table is what decides.
            mScene.mpPassTargets[4][0] = nullptr;
            break;
        case kForcedForward:
            mDevice.render->mDeferredLightingForcedForwardRendering = true;
            break;
        }
        frame();
        EXPECT_EQ(mapped->seen.size(), 1u) << "the map is rendered";
        EXPECT_TRUE(screenDraws().empty());
        // All four conditions are put back whichever one was changed, so the next case differs
        // from a complete frame in a single point.
        mMap.mIndirectLighting = true;
        mScene.mAttributes = nDraw::Scene::kAttrDeferred;
        mScene.mpPassTargets[4][0] = gbuffer;
        mDevice.render->mDeferredLightingForcedForwardRendering = false;
    }
    // Outside a tag with flag bit 0 nothing at all.
    mSource.source.rewind();
    d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
    mapped->seen.clear();
    // The flag 8 lacks bit 0. The draw is called directly, since the earlier frames have left the
    // targets and the light ready and the tag is the only thing that differs.
    d().pushTag(8, "Caster");
    d().mpScene = &mScene;
    mMap.draw(&d());
    d().popTag();
    EXPECT_TRUE(mapped->seen.empty());
    EXPECT_TRUE(screenDraws().empty());
}

TEST_F(ReflectiveShadowMapTest, AFrameWithATargetMissingRecordsNothingAndIsCounted) {
    auto* mapped = add(new MapUnit(uReflectiveShadowMap::kMapDrawMode));
    mMap.prepareDraw();
    // A target whose device object could not be made has no view to bind.
    mMap.mpBlurBuffer->release();
    // The pointer is not null but the texture has no view, so a null test alone would not catch
    // it. The old buffer's reference was given up just before it is replaced.
    mMap.mpBlurBuffer = new nDraw::Texture();
    mMap.lateMove();
    d().pushTag(1, "Scene");
    d().mpScene = &mScene;
    mMap.draw(&d());
    // The draw gives up before the first command, so a missing blur buffer also costs the map
    // pass, as the empty lists below confirm.
    EXPECT_EQ(mMap.mSkippedFrames, 1u);
    // A size change leaves the map targets out until the next preparation.
    mMap.mpBlurBuffer->release();
    // The empty texture is removed so that the preparation makes a real one, which leaves the map
    // targets as the sole cause of the second skip.
    mMap.mpBlurBuffer = nullptr;
    mMap.prepareDraw();
    // Going from 128 to 256 after the preparation drops the map targets, and the draw that follows
    // comes before anything could make them again.
    mMap.setMapSize(256);
    mMap.draw(&d());
    EXPECT_EQ(mMap.mSkippedFrames, 2u);
    d().popTag();
    EXPECT_TRUE(mapped->seen.empty());
    EXPECT_TRUE(recorded().empty());
    // Made again, the next frame draws.
    frame();
    EXPECT_EQ(mapped->seen.size(), 1u);
    // A successful frame neither raises the counter nor resets it.
    EXPECT_EQ(mMap.mSkippedFrames, 2u);
}

} // namespace rsmtest

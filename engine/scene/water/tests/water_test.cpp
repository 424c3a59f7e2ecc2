/*
 * Checks the state a water unit keeps for itself: its starting values, what init loads, how ripple
 * records are made, ended and shifted, which references it gives back, and how its properties are
 * listed, saved and loaded. Most tests use a fixture whose resource manager records each create
 * call and whose spare texture serves as a ripple's animation, so a reference lost or released
 * twice shows in that texture's count. Ripples are started by writing their records directly,
 * because no test here steps the unit. The manager has to be installed before the unit takes a
 * reference, since without one references are not counted.
 */
#include "engine/scene/water/water.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace water_unit_test {

using water_test::ScopedWaterResources;

// A water unit on a device, with a resource manager that counts the references it takes.
class WaterUnitTest : public GpuObjectTest {
protected:
    // Makes record `index` live on `animation`, as a started ripple holds it.
    void startRipple(u32 index, rTexture* animation, f32 x, f32 z) {
        WaterRipple& r = mWater.getRipples()[index];
        // The record owns a reference to its animation, and the unit gives it back when the ripple
        // ends. Without this addRef that release would use up the test's own reference.
        cResource::addRef(animation);
        r.mpAnimation = animation;
        r.mX = x;
        r.mZ = z;
        r.mCursor.mFlags = FrameAnimCursor::kPlaying;
    }
    u32 liveRipples() const {
        // A record is live exactly when it holds an animation; its flags play no part. With no
        // records the loop does not run, so the null array is not read.
        u32 n = 0;
        for (u32 i = 0; i < mWater.getRippleNum(); ++i)
            n += mWater.getRipples()[i].mpAnimation != nullptr;
        return n;
    }

    // Declared ahead of the texture and the unit, so the manager is installed before either is
    // made and removed only after both are gone.
    ScopedWaterResources mResources;
    // Held by the test: one reference of its own keeps it alive whatever the unit drops.
    rTexture* mAnimation = new rTexture();
    // On the heap so that a test can destroy the unit early and then look at the counts. After
    // that reset mWater refers to nothing and must not be used.
    std::unique_ptr<uWater> mpWater = std::make_unique<uWater>();
    uWater& mWater = *mpWater;

    ~WaterUnitTest() override {
        // The unit goes first, while the animation is alive and the manager installed, so that its
        // releases are counted; the test's reference goes last. If a test has already reset the
        // unit, this line does nothing.
        mpWater.reset();
        cResource::release(mAnimation);
    }
};

// Runs without the device fixture, so it also shows that a unit can be built and destroyed with no
// device set up by the test.
TEST(WaterDefaults, ANewUnitHoldsNothingAndDrawsInTheMainView) {
    uWater w;
    EXPECT_EQ(w.getDrawMode(), 1u);
    for (const nDraw::Texture* t :
         {w.mpReflectionMap, w.mpRefractionMap, w.mpRippleMap, w.mpRippleHeightMap, w.mpRippleTempMap,
          w.mpShadowMap, w.mpShadowDepth, w.mpTempShadowMap, w.mpTempCascadeShadowMap, w.mpTempShadowCopy,
          w.mpFilterTempMap, w.mpDepthStencil, w.mpWaterDepth, w.mpWaveSurface[0], w.mpWaveSurface[1]})
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(w.mpVertexBuffer, nullptr);
    EXPECT_EQ(w.mpEnvMap, nullptr);
    EXPECT_EQ(w.getModel(), nullptr);
    // An inverted box until the first update.
    EXPECT_EQ(w.mBoundsMin.y, FLT_MAX);
    EXPECT_EQ(w.mBoundsMax.y, -FLT_MAX);
    EXPECT_EQ(w.mWorldMatrix.m[3][3], 1.0f);
    EXPECT_EQ(w.mWorldMatrix.m[0][1], 0.0f);
    EXPECT_EQ(w.getResolution(), 1u);
    EXPECT_EQ(w.getRippleProjectionMode(), 1u);
    EXPECT_EQ(w.getRippleMapSize(), 512u);
    EXPECT_EQ(w.mWaveHeight.x, 20.0f);
    EXPECT_EQ(w.mWaveScale.x, 1000.0f);
    EXPECT_EQ(w.mWaterFogColor.g, 245u);
    EXPECT_EQ(w.mShadowFogColor.r, 77u);
    // The sign bit is read because -0.0f == 0.0f: a plain comparison could not tell a negative
    // zero from a positive one.
    EXPECT_TRUE(std::signbit(w.mBelowCausticsDir.x));
    EXPECT_EQ(w.mBelowCausticsDir.y, -1.0f);
    EXPECT_EQ(w.mSwing.mWindMask, 0xFFFFFFFFu);
    EXPECT_EQ(w.mSwing.mWindGroup, 1u);
    EXPECT_TRUE(w.mAutoFog);
    EXPECT_TRUE(w.mWaterMaskEnable);
    EXPECT_TRUE(w.mVolumeBlendEnable);
}

TEST_F(WaterUnitTest, InitLoadsTheDefaultCubeOnlyWhenNoEnvironmentMapIsSet) {
    mWater.init();
    ASSERT_EQ(mResources.mCalls.size(), 1u);
    EXPECT_EQ(mResources.mCalls[0].dti, &rTexture::sDTI);
    EXPECT_EQ(mResources.mCalls[0].path, "system\\texture\\DefaultCube_CM");
    EXPECT_EQ(mResources.mCalls[0].flags, 1u);
    EXPECT_NE(mWater.mpEnvMap, nullptr);
    EXPECT_NE(mWater.mpVertexBuffer, nullptr);

    uWater missing;
    // From here create returns null. The unit has to accept a missing cube and still make its
    // vertex buffer.
    mResources.mAnswer = false;
    missing.init();
    EXPECT_EQ(missing.mpEnvMap, nullptr);
    EXPECT_NE(missing.mpVertexBuffer, nullptr);

    uWater own;
    own.mpEnvMap = mAnimation;
    // The unit's destructor releases its environment map, so the pointer stored by hand needs a
    // reference of its own.
    cResource::addRef(mAnimation);
    own.init();
    // The two calls are those of mWater and of the unit that got no texture; a unit with a map
    // already set asks for nothing.
    EXPECT_EQ(mResources.mCalls.size(), 2u);
    EXPECT_EQ(own.mpEnvMap, mAnimation);
}

TEST_F(WaterUnitTest, RippleRecordsComeFreeWithTheirQuadIndices) {
    mWater.setRippleNum(3);
    ASSERT_EQ(mWater.getRippleNum(), 3u);
    ASSERT_NE(mWater.getRipples(), nullptr);
    ASSERT_NE(mWater.getRippleVertices(), nullptr);
    EXPECT_EQ(liveRipples(), 0u);
    // Each ripple is a quad of four vertices and six indices. Record i uses 4i, 4i+1, 4i+2 and
    // then 4i+1, 4i+2, 4i+3, so record 1 gives 4, 5, 6, 5, 6, 7.
    const u16 expected[18] = {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7, 8, 9, 10, 9, 10, 11};
    for (u32 k = 0; k < 18; ++k)
        EXPECT_EQ(mWater.getRippleIndices()[k], expected[k]) << k;
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(mWater.getRipples()[i].mCursor.mFlags, 0u);

    // A new count ends the old ripples and gives their references back.
    startRipple(1, mAnimation, 0.0f, 0.0f);
    // One reference is the test's and one the live record's.
    EXPECT_EQ(mAnimation->mRefCount, 2);
    // A count of 0 leaves no arrays behind: the three getters return null, and the live record's
    // reference has come back.
    mWater.setRippleNum(0);
    EXPECT_EQ(mWater.getRippleNum(), 0u);
    EXPECT_EQ(mWater.getRipples(), nullptr);
    EXPECT_EQ(mWater.getRippleVertices(), nullptr);
    EXPECT_EQ(mWater.getRippleIndices(), nullptr);
    EXPECT_EQ(mAnimation->mRefCount, 1);
}

// The map and the records follow different rules: switching off frees the map at once, while
// running ripples last until the next change from off to on.
TEST_F(WaterUnitTest, RippleEnableEndsRunningRipplesOnlyWhenSwitchedOnAgain) {
    mWater.setRippleNum(4);
    mWater.setRippleEnable(true);
    const nDraw::Texture* map = mWater.mpRippleMap;
    ASSERT_NE(map, nullptr);
    startRipple(0, mAnimation, 1.0f, 2.0f);
    startRipple(3, mAnimation, 3.0f, 4.0f);
    // The same value: nothing at all happens.
    mWater.setRippleEnable(true);
    EXPECT_EQ(mWater.mpRippleMap, map);
    EXPECT_EQ(liveRipples(), 2u);
    // The test's reference plus one for each of the two live records.
    EXPECT_EQ(mAnimation->mRefCount, 3);
    // Off keeps the records running; on again ends them.
    mWater.setRippleEnable(false);
    EXPECT_EQ(mWater.mpRippleMap, nullptr);
    EXPECT_EQ(liveRipples(), 2u);
    mWater.setRippleEnable(true);
    EXPECT_NE(mWater.mpRippleMap, nullptr);
    // Both records let go of their animation, taking the count from 3 back to 1, while the array
    // of four stays allocated.
    EXPECT_EQ(liveRipples(), 0u);
    EXPECT_EQ(mAnimation->mRefCount, 1);
    EXPECT_EQ(mWater.getRippleNum(), 4u);
    // The ended records keep their places.
    EXPECT_EQ(mWater.getRipples()[3].mX, 3.0f);
}

TEST(WaterBubbles, TheMaskGainAndBiasFollowTheThreshold) {
    struct Case {
        f32 threshold, gain, bias;
    };
    // Below the limit the gain is 1 / (1 - threshold) and the bias is 1 - gain: 0.75 gives 1 /
    // 0.25 = 4 and 1 - 4 = -3. So value * gain + bias is 0 at the threshold and 1 at 1. At 0.9999
    // and 1.5, where the division would blow up or turn negative, the result is gain 1 and bias 0.
    const Case cases[] = {{0.9999f, 1.0f, 0.0f}, {1.5f, 1.0f, 0.0f}, {0.5f, 2.0f, -1.0f},
                          {0.75f, 4.0f, -3.0f},  {0.0f, 1.0f, 0.0f}, {-1.0f, 0.5f, 0.5f}};
    uWater w;
    for (const Case& c : cases) {
        w.setBubbleMaskThreshold(c.threshold);
        EXPECT_EQ(w.getBubbleMaskThreshold(), c.threshold);
        EXPECT_FLOAT_EQ(w.getBubbleMaskGain(), c.gain) << c.threshold;
        EXPECT_FLOAT_EQ(w.getBubbleMaskBias(), c.bias) << c.threshold;
    }
    // Recomputed even for the stored value, after the derived fields were changed by hand.
    w.setBubbleMaskThreshold(0.5f);
    w.setBubbleMaskThreshold(0.5f);
    EXPECT_EQ(w.getBubbleMaskGain(), 2.0f);
}

TEST_F(WaterUnitTest, AnOriginShiftMovesTheSurfaceTheLiveRipplesAndTheWavePhases) {
    mWater.setRippleNum(2);
    startRipple(0, mAnimation, 10.0f, 20.0f);
    mWater.getRipples()[1].mX = 5.0f; // free: stays
    mWater.mPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    mWater.mWaveDir = Vector4{0.0f, 90.0f, 180.0f, 45.0f};
    mWater.mWaveScale = Vector4{1000.0f, 2000.0f, 500.0f, 100.0f};
    mWater.mWavePhase = Vector4{0.5f, 0.0f, 0.0f, 0.0f};
    Vector3 offset{100.0f, 7.0f, -50.0f, 0.0f};
    Vector3 origin{};
    mWater.shiftOrigin(offset, origin);
    EXPECT_EQ(mWater.mPos.x, 101.0f);
    EXPECT_EQ(mWater.mPos.y, 9.0f);
    EXPECT_EQ(mWater.mPos.z, -47.0f);
    EXPECT_EQ(mWater.getRipples()[0].mX, 110.0f);
    EXPECT_EQ(mWater.getRipples()[0].mZ, -30.0f);
    EXPECT_EQ(mWater.getRipples()[1].mX, 5.0f);
    // A shift of d along a wave of length L moves its phase by 2 pi d / L.
    const double twoPi = 6.283185307179586;
    // The part of the offset that lies along each wave. Directions are degrees in the x-z plane: 0
    // is +x, 90 is +z, 180 is -x, and 45 takes both by the square root of one half. The vertical 7
    // plays no part. Wave 0 ends at 0.5 + 2 pi * 100 / 1000, about 1.128; the four results stay
    // within one turn, so no wrapping enters the expected values.
    const double along[4] = {100.0, -50.0, -100.0, (100.0 - 50.0) * std::sqrt(0.5)};
    const double length[4] = {1000.0, 2000.0, 500.0, 100.0};
    const double start[4] = {0.5, 0.0, 0.0, 0.0};
    // Reads the four phases as an array, which relies on x, y, z and w lying one after another in
    // Vector4.
    const f32* phase = &mWater.mWavePhase.x;
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(phase[i], start[i] + twoPi * along[i] / length[i], 1e-4) << "wave " << i;
}

TEST_F(WaterUnitTest, TheDestructorGivesBackEveryReferenceItHolds) {
    auto* detail = new rTexture();
    mWater.mpDetailMap = detail;
    // The new texture's first reference stays with the test and this one is for the unit, so the
    // count has to fall from 2 to 1 and not to 0.
    cResource::addRef(detail);
    mWater.setRippleNum(2);
    mWater.setDynamicReflection(true);
    mWater.setRippleEnable(true);
    startRipple(1, mAnimation, 0.0f, 0.0f);
    // With reflection, ripples, shadows and init all done, the destructor runs on a unit that
    // holds targets, ripple arrays, a vertex buffer and an environment map, not on an empty one.
    mWater.setShadowReceiveEnable(true);
    mWater.init();
    EXPECT_EQ(detail->mRefCount, 2);
    EXPECT_EQ(mAnimation->mRefCount, 2);
    // Destroys the unit inside the test body, so that the counts can be read while the test's own
    // references keep both textures alive.
    mpWater.reset();
    EXPECT_EQ(detail->mRefCount, 1);
    EXPECT_EQ(mAnimation->mRefCount, 1);
    cResource::release(detail);
}

TEST(WaterClass, TheRegisteredFactoryMakesAUnit) {
    const DvDTI* record = DvDTI::findByName("uWater", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    EXPECT_EQ(record->flags(), 0u);
    // The lookup returns a const record and newInstance needs a non-const one. The caller owns the
    // object made and deletes it through the base class.
    DvObject* made = const_cast<DvDTI*>(record)->newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isKindOf(&uWater::sDTI));
    EXPECT_EQ(static_cast<uWater*>(made)->getDrawMode(), 1u);
    delete made;
}

// ---- the property list ----

TEST(WaterProperties, GroupsAndAccessorsAreWhereTheToolsLookForThem) {
    uWater w;
    DvPropertyList list;
    // The list is filled in registration order, and that order is what the tables below compare.
    w.registerProperties(&list);
    struct Entry {
        std::string name;
        u32 type;
        u32 flags;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> groups, accessors;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        // Attributes are compared shifted up by 16 bits, so 0x60000 in the tables means an
        // attributes() value of 6, and 0x800000 means 0x80.
        const u32 flags = p->attributes() << 16;
        // Group marks are sorted out first, then properties that go through accessors. Properties
        // that are neither stay out of both vectors; a few of them are looked up by name at the
        // end.
        if (p->propertyType() == PropertyType::Group || p->propertyType() == PropertyType::GroupEnd)
            groups.push_back({p->mName, p->type(), flags});
        else if (p->isAccessor())
            accessors.push_back({p->mName, p->type(), flags});
    }
    // Preset opens and closes at once; Lighting is never closed, so Caustics and the rest nest in it.
    const u32 G = static_cast<u32>(PropertyType::Group), E = static_cast<u32>(PropertyType::GroupEnd);
    const std::vector<Entry> ownGroups = {
        {"Preset", G, 0x60000},
        {"", E, 0x20000},
        {"System", G, 0x60000},
        {"", E, 0x20000},
        {"Geometry", G, 0x60000},
        {"", E, 0x20000},
        {"Wave", G, 0x60000},
        {"", E, 0x20000},
        {"Wind", G, 0x60000},
        {"", E, 0x20000},
        {"Detail", G, 0x60000},
        {"", E, 0x20000},
        {"DetailMulti", G, 0x60000},
        {"", E, 0x20000},
        {"Fluctuation", G, 0x60000},
        {"", E, 0x20000},
        {"Fresnel", G, 0x60000},
        {"", E, 0x20000},
        {"Fog", G, 0x60000},
        {"", E, 0x20000},
        {"Lighting", G, 0x60000},
        {"Caustics", G, 0x20000},
        {"", E, 0x20000},
        {"Ripple", G, 0x20000},
        {"", E, 0x20000},
        {"Bubble", G, 0x20000},
        {"", E, 0x20000},
        {"Texture", G, 0x20000},
        {"", E, 0x20000},
        {"Debug", G, 0x20000},
        {"", E, 0x20000},
    };
    // Only the tail is compared, because properties registered ahead of the unit's own ones come
    // first in the list. The size check keeps end() minus the table's length from reaching before
    // begin().
    ASSERT_GE(groups.size(), ownGroups.size());
    EXPECT_EQ(std::vector<Entry>(groups.end() - static_cast<long>(ownGroups.size()), groups.end()),
              ownGroups);
    const u32 B = static_cast<u32>(PropertyType::Bool), U = static_cast<u32>(PropertyType::U32);
    const u32 F = static_cast<u32>(PropertyType::F32), V2 = static_cast<u32>(PropertyType::Vector2);
    const std::vector<Entry> ownAccessors = {
        {"mDynamicReflection", B, 0x800000},
        {"mDynamicRefraction", B, 0x800000},
        {"mRippleEnable", B, 0x800000},
        {"mShadowReceiveEnable", B, 0x800000},
        {"mResolution", U, 0x800000},
        {"mBlurDispersion", F, 0x800000},
        {"mRippleMapSize", U, 0x800000},
        {"mpModel", list.findByName("mpModel")->type(), 0x800000},
        {"mMeshDivX", U, 0x800000},
        {"mMeshDivZ", U, 0x800000},
        {"mRippleProjectionMode", U, 0x800000},
        {"mRippleNum", U, 0x800000},
        {"BubbleOffset", V2, 0x800000},
        {"BubbleOffsetSpeed", V2, 0x800000},
        {"MaskingBubbleOffset", V2, 0x800000},
        {"MaskingBubbleOffsetSpeed", V2, 0x800000},
        {"mBubbleMaskThreshold", F, 0x800000},
    };
    ASSERT_GE(accessors.size(), ownAccessors.size());
    EXPECT_EQ(std::vector<Entry>(accessors.end() - static_cast<long>(ownAccessors.size()), accessors.end()),
              ownAccessors);
    // The table copies mpModel's type from the list itself, so this is the line that pins down
    // what that type is.
    EXPECT_STREQ(list.findByName("mpModel")->getTypeName(), "custom");
    // mPlace has the attribute value 3 where mpWaveSurface[1] has 2, and the save test below shows
    // that mPlace is not written.
    EXPECT_EQ(list.findByName("mPlace")->attributes() << 16, 0x30000u);
    EXPECT_EQ(list.findByName("mpReflectionMap")->attributes() << 16, 0x30000u);
    EXPECT_EQ(list.findByName("mpWaveSurface[1]")->attributes() << 16, 0x20000u);
    EXPECT_EQ(list.findByName("mSwing")->propertyType(), PropertyType::Class);
    EXPECT_STREQ(list.getAt(list.count() - 1)->mName, "mpTestAnimation");
}

// Most values differ from those of a new unit, so a property lost on the way shows up as its
// default in `loaded`.
TEST_F(WaterUnitTest, SavedPropertiesLoadBackThroughTheirSetters) {
    mWater.setDynamicRefraction(true);
    mWater.setResolution(0);
    mWater.setRippleNum(5);
    mWater.setMeshDivX(300);
    mWater.setMeshDivZ(3);
    mWater.setBubbleMaskThreshold(0.5f);
    mWater.BubbleOffsetSpeed = Float2{0.25f, -0.5f};
    mWater.mWaveDir = Vector4{10.0f, 20.0f, 30.0f, 40.0f};
    mWater.mDetailSpeed2 = Float2{0.125f, 2.0f};
    mWater.mAirFogColor = ColorRgba8{1, 2, 3, 4};
    mWater.mSwing.mWeight = 0.25f;
    mWater.mPlace = 1; // bookkeeping: never written
    mWater.mBelowCausticsDecEnd = 99.0f;
    mWater.mLightGroup = 6;

    DvMemoryStream written;
    ObjectSerializer writer(65536);
    ASSERT_TRUE(writer.saveBinary(&written, 1, &mWater, SerializeMode::All, nullptr));
    // A second stream reads the bytes from the start, and tell() gives it the length that was
    // actually written. `written` is kept alive until the load is done.
    DvMemoryStream stream(written.getBuffer(), written.tell(), DvMemoryStream::kModeReadable);
    uWater loaded;
    ObjectSerializer reader(65536);
    // The load fills the object handed in and returns that same pointer, so an equal address means
    // that no other object was made.
    ASSERT_EQ(reader.loadBinary(&stream, 1, &loaded, SerializeMode::All), &loaded);

    EXPECT_TRUE(loaded.getDynamicRefraction());
    EXPECT_FALSE(loaded.getDynamicReflection());
    EXPECT_EQ(loaded.getResolution(), 0u);
    // Loading went through the setters: the targets exist at the loaded size.
    ASSERT_NE(loaded.mpRefractionMap, nullptr);
    // Compared with the saved unit's width, not with a number, because this fixture does not fix
    // the screen size.
    EXPECT_EQ(loaded.mpRefractionMap->getWidth(), mWater.mpRefractionMap->getWidth());
    EXPECT_NE(loaded.mpDepthStencil, nullptr);
    EXPECT_EQ(loaded.getRippleNum(), 5u);
    ASSERT_NE(loaded.getRippleIndices(), nullptr);
    // Five ripples have 5 * 6 = 30 indices, so this is the last one: the fourth vertex of quad 4,
    // 4 * 4 + 3 = 19. The arrays were therefore built for the loaded count.
    EXPECT_EQ(loaded.getRippleIndices()[29], 19u);
    // The 300 that was asked for has been limited to 254, while the 3 passes unchanged.
    EXPECT_EQ(loaded.getMeshDivX(), 254u);
    EXPECT_EQ(loaded.getMeshDivZ(), 3u);
    EXPECT_EQ(loaded.getBubbleMaskGain(), 2.0f);
    EXPECT_EQ(loaded.getBubbleMaskBias(), -1.0f);
    EXPECT_EQ(loaded.BubbleOffsetSpeed.y, -0.5f);
    EXPECT_EQ(loaded.mWaveDir.w, 40.0f);
    EXPECT_EQ(loaded.mDetailSpeed2.x, 0.125f);
    EXPECT_EQ(loaded.mAirFogColor.b, 3u);
    EXPECT_EQ(loaded.mAirFogColor.a, 4u);
    EXPECT_EQ(loaded.mSwing.mWeight, 0.25f);
    EXPECT_EQ(loaded.mPlace, 0u);
    EXPECT_EQ(loaded.mBelowCausticsDecEnd, 99.0f);
    EXPECT_EQ(loaded.mLightGroup, 6u);
}

} // namespace water_unit_test

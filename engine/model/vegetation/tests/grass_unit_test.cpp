/*
 * Runs uGrass against a live sGrass, a resource manager and a clock whose frame length and stop
 * state the tests set. A unit enters itself in the grass system when made and leaves it when
 * destroyed, holds a reference on its rGrass, and shares the system's point map while its shader
 * mode uses it. Its move works out the fade values, samples the wind cells into the resource's
 * clusters and writes wind phase and blend to the resource's setting list. Reference counts are
 * checked throughout because the resource, the textures and the point map have several holders.
 */
#include "engine/model/vegetation/grass_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/tests/wind_test_support.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace grass_unit_test {

// The wind tests' clock, which can also stop.
class GrassUnitClock : public WindTestClock {
public:
    // False by default, so moves run; a test sets it to show that a stop holds the unit even
    // though the frame length is not zero.
    bool isMoveStopped() const override { return mStopped; }
    bool mStopped = false;
};

// A grass system, a resource manager and a clock of one frame at 60 frames a second.
class GrassUnitTest : public GpuObjectTest {
protected:
    // The assert stops the test if an earlier one left its system behind, since the units find the
    // system through that one static pointer.
    void SetUp() override {
        GpuObjectTest::SetUp();
        ASSERT_EQ(sGrass::spInstance, nullptr);
        mSystem = std::make_unique<sGrass>();
    }
    // The system goes before the resource manager, the reverse of the order in which they were
    // made.
    void TearDown() override {
        mSystem.reset();
        mResources.reset();
    }

    // A resource the caller holds one reference on, with one cluster around the origin.
    rGrass* newGrass() {
        auto* grass = new rGrass();
        auto* cluster = new rGrass::cCluster();
        // With a zero offset and a scale of 100 in x and z, the wind test expects this cluster's
        // corners at plus and minus 100 on both axes.
        cluster->mDequantizationCoordScale = Vector4{100, 10, 100, 0};
        cluster->mDequantizationCoordOffset = Vector4{0, 0, 0, 0};
        cluster->mVertexCount = 4;
        grass->mClusters.push(cluster);
        return grass;
    }

    // Built with the fixture object and so present before SetUp runs, while the grass system waits
    // for SetUp and its check of the static pointer.
    std::unique_ptr<sResource> mResources = std::make_unique<sResource>();
    GrassUnitClock mClock;
    std::unique_ptr<sGrass> mSystem;
};

// The unit lives in an inner block so that its destructor runs while the system still exists and
// the count can be seen to fall from 1 to 0.
TEST_F(GrassUnitTest, TheFactoryNeedsTheGrassSystemAndTheUnitRegistersForItsLife) {
    DvDTI* record = DvDTI::findByName("uGrass", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uGrass::sDTI);
    {
        std::unique_ptr<uGrass> unit(static_cast<uGrass*>(record->newInstance()));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(mSystem->getGrassNum(), 1u);
        EXPECT_EQ(mSystem->getGrass(0), unit.get());
        EXPECT_EQ(unit->getDrawMode(), 1u);
        EXPECT_EQ(unit->getGrass(), nullptr);
        EXPECT_TRUE(unit->usesPointMap());
        DvPropertyList list;
        unit->registerProperties(&list);
        for (const char* name : {"mpGrass", "mHorizontalReduction", "mShaderMode", "AmbientOcclusionOffset",
                                 "mMaxLightNum", "mpWind", "mWindGroup", "mpDetailNormalMap"})
            EXPECT_NE(list.findByName(name), nullptr) << name;
        // An untouched reduction curve gives 0 in mid-range too, so a new unit thins nothing out
        // by distance.
        EXPECT_EQ(unit->mHorizontalReduction.evaluate(0.7f), 0.0f);
    }
    EXPECT_EQ(mSystem->getGrassNum(), 0u);
    // With the system gone the factory has to refuse with a logged message and a null result, not
    // hand out a unit that is registered nowhere.
    mSystem.reset();
    LogCapture log;
    EXPECT_EQ(record->newInstance(), nullptr);
    EXPECT_TRUE(log.contains("uGrass: no grass system"));
}

// The property list after the unit's own: groups, types and attributes as the tools show them.
TEST_F(GrassUnitTest, PropertiesFollowTheUnitsInGroupsWithTheirTypesAndAttributes) {
    using PT = PropertyType;
    constexpr u32 kGroup = 0x6, kEnd = 0x2;
    // Used only as a marker in the table: rows carrying it are checked for a type number of 128 or
    // more, not for equality.
    constexpr PT kResource = PT::Undefined; // the resource custom type
    const struct {
        const char* name;
        PT type;
        u32 attributes;
    } rows[] = {
        {"Grass", PT::Group, kGroup},
        {"mpGrass", kResource, 0},
        {"mVisiblePercent", PT::F32, 0},
        {"mPoppingGrass", PT::Bool, 0},
        {"mHorizontalReduction", PT::HermiteCurve, 0},
        {"", PT::GroupEnd, kEnd},
        {"Fade", PT::Group, kGroup},
        {"mFadeBeginDistance", PT::F32, 0},
        {"mFadeEndDistance", PT::F32, 0},
        {"mNearClipDistance", PT::F32, 0},
        {"mForcedFade", PT::Bool, 0},
        {"", PT::GroupEnd, kEnd},
        {"RenderOption", PT::Group, kGroup},
        {"mShaderMode", PT::U32, 0},
        {"mCurveMode", PT::U32, 0},
        {"mPCFType", PT::U32, 0},
        {"mFixedBillboardEnable", PT::Bool, 0},
        {"mBillboardSwingEnable", PT::Bool, 0},
        {"mAlphaTestThreshold", PT::F32, 0},
        {"mUVSwitchEnable", PT::Bool, 0},
        {"mBillboardPattern", PT::U32, 0},
        {"", PT::GroupEnd, kEnd},
        {"Static Lighting", PT::Group, kGroup},
        {"AmbientOcclusionScale", PT::F32, 0},
        {"AmbientOcclusionOffset", PT::F32, 0},
        {"LightMapScale", PT::F32, 0},
        {"LightMapOffset", PT::F32, 0},
        {"", PT::GroupEnd, kEnd},
        {"Dynamic Lighting", PT::Group, kGroup},
        {"mLightGroup", PT::U32, attributesOf(0x8000000)},
        {"mMaxLightNum", PT::U32, 0},
        {"mSH", PT::Bool, 0},
        {"", PT::GroupEnd, kEnd},
        {"GlobalWind", PT::Group, kGroup},
        {"mpWind", PT::ClassRef, attributesOf(0x100000)},
        {"mPhase", PT::F32, 0},
        {"", PT::GroupEnd, kEnd},
        {"LocalWind", PT::Group, kGroup},
        {"mWindGroup", PT::U32, 0},
        {"", PT::GroupEnd, kEnd},
        {"Detail Normal", PT::Group, kGroup},
        {"mpDetailNormalMap", kResource, 0},
        {"mDetailNormalFactor", PT::F32, 0},
        {"mDetailNormalWrap", PT::F32, 0},
        {"", PT::GroupEnd, kEnd},
    };
    uGrass unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    DvPropertyList base;
    // The qualified call lists the base class's entries alone, so row i of the table is expected
    // at base.count() + i and the test does not depend on how many the base has.
    unit.cUnit::registerProperties(&base);
    // Fatal on a mismatch, because the loop below would otherwise index past the end of a shorter
    // list.
    ASSERT_EQ(list.count(), base.count() + std::size(rows));
    for (u32 i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const DvProperty* entry = list.getAt(base.count() + i);
        EXPECT_STREQ(entry->mName, rows[i].name);
        if (rows[i].type == kResource)
            EXPECT_GE(static_cast<u32>(entry->propertyType()), 128u);
        else
            EXPECT_EQ(entry->propertyType(), rows[i].type);
        // Whether an entry goes through accessors is the entry's own business.
        EXPECT_EQ(entry->attributes() & ~PropertyAttribute::Accessor, rows[i].attributes);
    }
}

// The resource properties take their own kind or null, the wind only a wind unit.
TEST_F(GrassUnitTest, TheResourceAndWindPropertiesTakeOnlyTheirOwnKind) {
    uGrass unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    rGrass* grass = newGrass();
    auto* texture = new rTexture();
    cResource* given = grass;
    // The setter is handed the address of a cResource pointer, so the same variable can carry
    // grass, a texture or null to either property.
    list.findByName("mpGrass")->accessorSet(&given);
    EXPECT_EQ(unit.getGrass(), grass);
    given = texture;
    list.findByName("mpGrass")->accessorSet(&given);
    // A resource of the wrong kind is ignored and the former one stays; only null clears the
    // property.
    EXPECT_EQ(unit.getGrass(), grass) << "a texture is not grass";
    list.findByName("mpDetailNormalMap")->accessorSet(&given);
    EXPECT_EQ(unit.getDetailNormalMap(), texture);
    given = grass;
    list.findByName("mpDetailNormalMap")->accessorSet(&given);
    EXPECT_EQ(unit.getDetailNormalMap(), texture) << "grass is not a texture";
    given = nullptr;
    list.findByName("mpDetailNormalMap")->accessorSet(&given);
    EXPECT_EQ(unit.getDetailNormalMap(), nullptr);
    list.findByName("mpGrass")->accessorSet(&given);
    EXPECT_EQ(unit.getGrass(), nullptr);

    uWind wind;
    // No unit manager runs this wind, so its state is set by hand to one that counts as living.
    wind.setBeFlag(cUnit::kBeAlive);
    DvProperty* windEntry = list.findByName("mpWind");
    windEntry->setObject(&wind);
    EXPECT_EQ(unit.getWind(), &wind);
    uGrass other;
    other.setBeFlag(cUnit::kBeAlive);
    // Unlike the resource properties, the wind property drops what it held when given the wrong
    // kind: it goes from the wind to empty.
    windEntry->setObject(&other);
    EXPECT_TRUE(unit.mpWind.empty()) << "a grass unit is no wind";
    // The wind is put back first so that the null, and not the refusal before it, is what empties
    // the reference.
    windEntry->setObject(&wind);
    windEntry->setObject(nullptr);
    EXPECT_TRUE(unit.mpWind.empty());
    // These give back the caller's references; the unit let go of both when its properties were
    // set to null.
    cResource::release(grass);
    cResource::release(texture);
}

TEST_F(GrassUnitTest, TheShaderModeSetsTheDerivedSwitches) {
    struct Case {
        u32 mode;
        bool a, pointMap, b, variant;
    };
    // Modes 0 and 3 differ in all four switches. Modes 1 and 2 differ from 0 in one and two of
    // them.
    const Case cases[] = {{0, true, true, false, true},
                          {1, true, true, true, true},
                          {2, false, true, true, true},
                          {3, false, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uGrass unit;
        // Mode 0 starts from 3, the others from 0, so a call that left the switches alone would
        // fail in every case.
        unit.setShaderMode(c.mode == 0 ? 3 : 0); // start from other switches
        unit.mAlphaStateBit = true;
        unit.setShaderMode(c.mode);
        EXPECT_EQ(unit.getShaderMode(), c.mode);
        EXPECT_FALSE(unit.mAlphaStateBit);
        EXPECT_EQ(unit.mShadeFlagA, c.a);
        EXPECT_EQ(unit.mUsePointMap, c.pointMap);
        EXPECT_EQ(unit.mShadeFlagB, c.b);
        EXPECT_EQ(unit.mRenderStateVariant, c.variant);
    }
    // Numbers past the table are stored as given and still clear the alpha bit, while the four
    // switches read just as mode 3 set them beforehand.
    for (u32 mode : {4u, 7u}) {
        SCOPED_TRACE(mode);
        uGrass unit;
        unit.setShaderMode(3);
        unit.mAlphaStateBit = true;
        unit.setShaderMode(mode);
        EXPECT_EQ(unit.getShaderMode(), mode);
        EXPECT_FALSE(unit.mAlphaStateBit);
        EXPECT_FALSE(unit.mShadeFlagA);
        EXPECT_FALSE(unit.mUsePointMap);
        EXPECT_TRUE(unit.mShadeFlagB);
        EXPECT_FALSE(unit.mRenderStateVariant);
    }
}

// A unit that outlives the system it took the point map from gives a later system nothing back.
TEST_F(GrassUnitTest, APointMapHeldFromAnEarlierSystemIsNotGivenToALaterOne) {
    // The unit takes its point map from the first system in init. When it is destroyed the current
    // system is a different one, and the count on that one's target must not change.
    auto unit = std::make_unique<uGrass>();
    unit->init();
    ASSERT_TRUE(unit->mPointMapHeld);
    // A second system, made while the first lives (so at another address), takes over from it.
    LogCapture log;
    auto later = std::make_unique<sGrass>();
    EXPECT_TRUE(log.contains("a grass system exists already"));
    // The targets outlive the system; the unit's reference goes with it here.
    mSystem->releasePointMap();
    mSystem.reset();
    // Set by hand so that the later system is the current one, whatever making the second and
    // destroying the first did to the pointer.
    sGrass::spInstance = later.get();
    mSystem = std::move(later);
    // The test's own reference is the only one on the new target. If the unit wrongly gave one
    // back, the count would drop from 1 to 0.
    mSystem->acquirePointMap();
    nDraw::Texture* target = mSystem->getPointMapTarget();
    unit.reset();
    EXPECT_EQ(mSystem->getPointMapTarget(), target);
    EXPECT_EQ(target->refCount(), 1);
    mSystem->releasePointMap();
}

TEST_F(GrassUnitTest, ThePointMapIsHeldWhileTheShaderModeUsesIt) {
    {
        uGrass never; // destroyed before its first frame: gives nothing back
    }
    EXPECT_EQ(mSystem->getPointMapTarget(), nullptr);
    // Holding a reference of its own keeps the target alive, so the test can go on reading its
    // count: 1 is the test alone, 2 is the test and the unit.
    mSystem->acquirePointMap();
    nDraw::Texture* target = mSystem->getPointMapTarget();
    ASSERT_NE(target, nullptr);
    {
        uGrass unit;
        unit.init();
        EXPECT_TRUE(unit.mPointMapHeld);
        EXPECT_EQ(target->refCount(), 2);
        unit.setShaderMode(3);
        unit.prepareDraw();
        EXPECT_FALSE(unit.mPointMapHeld);
        EXPECT_EQ(target->refCount(), 1);
        // A second frame in the same mode must not release again; mPointMapHeld records that the
        // reference has already gone back.
        unit.prepareDraw();
        EXPECT_EQ(target->refCount(), 1);
        unit.setShaderMode(0);
        unit.prepareDraw();
        EXPECT_TRUE(unit.mPointMapHeld);
        EXPECT_EQ(target->refCount(), 2);
    }
    // The unit was destroyed while holding the map, so its destructor returned the reference.
    EXPECT_EQ(target->refCount(), 1);
    {
        // A unit whose mode is already 3 at init never takes the map, and so its destructor has
        // nothing to return.
        uGrass unit;
        unit.setShaderMode(3);
        unit.init();
        EXPECT_FALSE(unit.mPointMapHeld);
        EXPECT_EQ(target->refCount(), 1);
    }
    EXPECT_EQ(target->refCount(), 1);
    mSystem->releasePointMap();
}

TEST_F(GrassUnitTest, SettingTheHeldResourceAgainKeepsIt) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    EXPECT_EQ(grass->mRefCount, 2);
    cResource::release(grass); // the unit's is the last reference now
    // The count is 1 here. Releasing the old pointer before taking the new one would bring it to 0
    // and destroy the very resource being set.
    unit.setGrass(grass);
    ASSERT_EQ(unit.getGrass(), grass);
    EXPECT_EQ(grass->mRefCount, 1);
    EXPECT_EQ(grass->getClusterNum(), 1u);
}

TEST_F(GrassUnitTest, TheFadeDistancesAreTheUnitsOrTheSystemsWhenForced) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    cResource::release(grass);
    unit.move();
    EXPECT_EQ(unit.mFadeBeginUsed, 3000.0f);
    EXPECT_EQ(unit.mFadeEndUsed, 300000.0f);
    // The factor is a straight line over the unit's range: scale is -1 / (300000 - 3000) and the
    // offset about 1.5101, which gives 1.5 at the begin distance and 0.5 at the end.
    EXPECT_FLOAT_EQ(unit.mFadeScale, -1.0f / 297000.0f);
    EXPECT_FLOAT_EQ(unit.mFadeOffset + unit.mFadeScale * 3000.0f, 1.5f);
    EXPECT_FLOAT_EQ(unit.mFadeOffset + unit.mFadeScale * 300000.0f, 0.5f);

    mSystem->mForcedFade = true;
    unit.move();
    EXPECT_EQ(unit.mFadeBeginUsed, 1000.0f);
    EXPECT_EQ(unit.mFadeEndUsed, 30000.0f);
    // The unit's flag outranks the system's: with both set, the unit's own 3000 comes back in
    // place of the system's 1000.
    unit.mForcedFade = true;
    unit.move();
    EXPECT_EQ(unit.mFadeBeginUsed, 3000.0f);

    // Without a resource the move leaves the used distances at 0.
    uGrass empty;
    empty.move();
    EXPECT_EQ(empty.mFadeEndUsed, 0.0f);
}

// An 8 by 8 wind grid of pitch 100 around the origin whose cells read (index, 2 index, -1).
class GrassUnitWindTest : public GrassUnitTest {
protected:
    // Eight cells of pitch 100 span -400 to 400, so the cluster corners at plus and minus 100 fall
    // inside. The index stored in x, doubled in y, tells a sample's cell.
    void SetUp() override {
        GrassUnitTest::SetUp();
        mWind = std::make_unique<uWind>();
        mWind->setBeFlag(cUnit::kBeAlive);
        mWind->setGridPitch(100.0f);
        mWind->setIteratorX(8);
        mWind->setIteratorZ(8);
        for (auto& generator : mWind->mWindGenerator)
            generator.mForceBiasRatio = 0.0f;
        for (u32 i = 0; i < mWind->getCellCount(); ++i)
            mWind->previousCells()[i] = Vector3{static_cast<f32>(i), 2.0f * static_cast<f32>(i), -1.0f, 0.0f};
    }
    // The wind is destroyed while the grass system is still there; the base then takes that down.
    void TearDown() override {
        mWind.reset();
        GrassUnitTest::TearDown();
    }
    Vector4 cellAt(f32 x, f32 z) const {
        const f32 i = static_cast<f32>(mWind->getCellIndex(Vector3{x, 0, z, 0}));
        return Vector4{i, 2 * i, -1, 0};
    }

    std::unique_ptr<uWind> mWind;
};

// A cluster keeps two banks of corner samples. A sampling switches bank, takes the old bank's next
// samples as the new one's previous, and reads the cells into its next.
TEST_F(GrassUnitWindTest, OnceASecondTheClustersSampleTheWindAtTheirCorners) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    cResource::release(grass);
    unit.setWind(mWind.get());
    rGrass::cCluster& cluster = *grass->getCluster(0);
    // The clock counts in frames of 1/60 s, so 30 is 0.5 s.
    mClock.mDelta = 30.0f; // half a second
    unit.move();
    EXPECT_FLOAT_EQ(unit.mWindTime, 0.5f);
    EXPECT_EQ(cluster.mWindBank, 0u);
    EXPECT_FLOAT_EQ(unit.mWindBlendOut, 0.5f);
    EXPECT_FLOAT_EQ(grass->mSettingList[7].mWindBlend, 0.5f);
    EXPECT_FLOAT_EQ(grass->mSettingList[0].mWindPhase, 0.5f);

    unit.move(); // one second: not past it
    EXPECT_EQ(cluster.mWindBank, 0u);
    unit.move();
    // The sum is now 1.5 s, past the limit. The time restarts at 0, so the half second over is not
    // carried.
    EXPECT_EQ(cluster.mWindBank, 1u);
    EXPECT_FLOAT_EQ(unit.mWindTime, 0.0f);
    EXPECT_FLOAT_EQ(unit.mWindBlendOut, 0.0f);
    // The corner order has x changing fastest: (-,-), (+,-), (-,+), (+,+).
    const Vector4 corners[4] = {cellAt(-100, -100), cellAt(100, -100), cellAt(-100, 100), cellAt(100, 100)};
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cluster.mWind[1].mPrev[k].x, 0.0f); // bank 0's next samples were never taken
        EXPECT_EQ(cluster.mWind[1].mNext[k].x, corners[k].x);
        EXPECT_EQ(cluster.mWind[1].mNext[k].y, corners[k].y);
        EXPECT_EQ(cluster.mWind[1].mNext[k].z, -1.0f);
        EXPECT_EQ(cluster.mWind[1].mNext[k].w, 0.0f);
    }
    // Guards the checks above: if the corners shared a cell, a mixed-up order would pass unseen.
    EXPECT_NE(corners[0].x, corners[3].x);

    // A frame of 2.5 s: sampled again, and a second and a half left, so the next frame samples too.
    mClock.mDelta = 150.0f;
    // From 0 the time reaches 2.5 s. The bank switches once only and 1.0 s stays, so adding 1/60 s
    // passes the limit on the next move.
    unit.move();
    EXPECT_EQ(cluster.mWindBank, 0u);
    EXPECT_FLOAT_EQ(unit.mWindTime, 1.0f);
    // Bank 0 takes over what bank 1 had as its next samples.
    EXPECT_EQ(cluster.mWind[0].mPrev[3].x, corners[3].x);
    mClock.mDelta = 1.0f;
    unit.move();
    EXPECT_EQ(cluster.mWindBank, 1u);
    // The phase adds up all the time without the sampling's restarts: 1.5 + 2.5 + 1/60 is about
    // 4.017, still below 2 pi, so nothing is wrapped off yet.
    EXPECT_FLOAT_EQ(unit.mWindPhaseAcc, std::fmod(0.5f * 3 + 2.5f + 1.0f / 60.0f, 6.2831855f));
}

TEST_F(GrassUnitWindTest, ADeadWindIsDroppedAndTheSettingsKeepTheirLastValues) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    cResource::release(grass);
    unit.setWind(mWind.get());
    mClock.mDelta = 30.0f;
    unit.move();
    // The move that finds the wind killed drops it and adds neither time nor phase, so both stay
    // at the 0.5 of the move before.
    mWind->setBeFlag(cUnit::kBeKill);
    unit.move();
    EXPECT_EQ(unit.getWind(), nullptr);
    EXPECT_FLOAT_EQ(unit.mWindTime, 0.5f);
    EXPECT_FLOAT_EQ(grass->mSettingList[3].mWindPhase, 0.5f);
    // A deleted wind reads null too.
    mWind->setBeFlag(cUnit::kBeAlive);
    unit.setWind(mWind.get());
    mWind.reset();
    unit.move();
    EXPECT_EQ(unit.getWind(), nullptr);
    EXPECT_FLOAT_EQ(grass->mSettingList[3].mWindPhase, 0.5f);
}

TEST_F(GrassUnitWindTest, NothingMovesWhileTheMainSystemIsStopped) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    cResource::release(grass);
    unit.setWind(mWind.get());
    // The wind is set and the frame length is not zero, so the zeros below come from the stop
    // alone: the move leaves before the fade as well as the wind.
    mClock.mStopped = true;
    unit.move();
    EXPECT_EQ(unit.mFadeEndUsed, 0.0f);
    EXPECT_EQ(unit.mWindTime, 0.0f);
}

} // namespace grass_unit_test

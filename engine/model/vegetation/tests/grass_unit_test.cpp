#include "engine/model/vegetation/grass_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/tests/wind_test_support.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace grass_unit_test {

// The wind tests' clock, which can also stop.
class GrassUnitClock : public WindTestClock {
public:
    bool isMoveStopped() const override { return mStopped; }
    bool mStopped = false;
};

// A grass system, a resource manager and a clock of one frame at 60 frames a second.
class GrassUnitTest : public GpuObjectTest {
protected:
    void SetUp() override {
        GpuObjectTest::SetUp();
        ASSERT_EQ(sGrass::spInstance, nullptr);
        mSystem = std::make_unique<sGrass>();
    }
    void TearDown() override {
        mSystem.reset();
        mResources.reset();
    }

    // A resource the caller holds one reference on, with one cluster around the origin.
    rGrass* newGrass() {
        auto* grass = new rGrass();
        auto* cluster = new rGrass::cCluster();
        cluster->mDequantizationCoordScale = Vector4{100, 10, 100, 0};
        cluster->mDequantizationCoordOffset = Vector4{0, 0, 0, 0};
        cluster->mVertexCount = 4;
        grass->mClusters.push(cluster);
        return grass;
    }

    std::unique_ptr<sResource> mResources = std::make_unique<sResource>();
    GrassUnitClock mClock;
    std::unique_ptr<sGrass> mSystem;
};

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
        EXPECT_EQ(unit->mHorizontalReduction.evaluate(0.7f), 0.0f);
    }
    EXPECT_EQ(mSystem->getGrassNum(), 0u);
    mSystem.reset();
    LogCapture log;
    EXPECT_EQ(record->newInstance(), nullptr);
    EXPECT_TRUE(log.contains("uGrass: no grass system"));
}

TEST_F(GrassUnitTest, TheShaderModeSetsTheDerivedSwitches) {
    struct Case {
        u32 mode;
        bool a, pointMap, b, variant;
    };
    const Case cases[] = {{0, true, true, false, true},
                          {1, true, true, true, true},
                          {2, false, true, true, true},
                          {3, false, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uGrass unit;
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
    uGrass unit;
    unit.setShaderMode(3);
    unit.mAlphaStateBit = true;
    unit.setShaderMode(7);
    EXPECT_EQ(unit.getShaderMode(), 7u);
    EXPECT_FALSE(unit.mAlphaStateBit);
    EXPECT_FALSE(unit.mUsePointMap);
    EXPECT_FALSE(unit.mRenderStateVariant);
}

TEST_F(GrassUnitTest, ThePointMapIsHeldWhileTheShaderModeUsesIt) {
    {
        uGrass never; // destroyed before its first frame: gives nothing back
    }
    EXPECT_EQ(mSystem->getPointMapTarget(), nullptr);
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
        unit.prepareDraw();
        EXPECT_EQ(target->refCount(), 1);
        unit.setShaderMode(0);
        unit.prepareDraw();
        EXPECT_TRUE(unit.mPointMapHeld);
        EXPECT_EQ(target->refCount(), 2);
    }
    EXPECT_EQ(target->refCount(), 1);
    {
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
    EXPECT_FLOAT_EQ(unit.mFadeScale, -1.0f / 297000.0f);
    EXPECT_FLOAT_EQ(unit.mFadeOffset + unit.mFadeScale * 3000.0f, 1.5f);
    EXPECT_FLOAT_EQ(unit.mFadeOffset + unit.mFadeScale * 300000.0f, 0.5f);

    mSystem->mForcedFade = true;
    unit.move();
    EXPECT_EQ(unit.mFadeBeginUsed, 1000.0f);
    EXPECT_EQ(unit.mFadeEndUsed, 30000.0f);
    unit.mForcedFade = true;
    unit.move();
    EXPECT_EQ(unit.mFadeBeginUsed, 3000.0f);

    uGrass empty;
    empty.move();
    EXPECT_EQ(empty.mFadeEndUsed, 0.0f);
}

// An 8 by 8 wind grid of pitch 100 around the origin whose cells read (index, 2 index, -1).
class GrassUnitWindTest : public GrassUnitTest {
protected:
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

TEST_F(GrassUnitWindTest, OnceASecondTheClustersSampleTheWindAtTheirCorners) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    cResource::release(grass);
    unit.setWind(mWind.get());
    rGrass::cCluster& cluster = *grass->getCluster(0);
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
    EXPECT_EQ(cluster.mWindBank, 1u);
    EXPECT_FLOAT_EQ(unit.mWindTime, 0.0f);
    EXPECT_FLOAT_EQ(unit.mWindBlendOut, 0.0f);
    const Vector4 corners[4] = {cellAt(-100, -100), cellAt(100, -100), cellAt(-100, 100), cellAt(100, 100)};
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cluster.mWind[1].mPrev[k].x, 0.0f); // bank 0's next samples were never taken
        EXPECT_EQ(cluster.mWind[1].mNext[k].x, corners[k].x);
        EXPECT_EQ(cluster.mWind[1].mNext[k].y, corners[k].y);
        EXPECT_EQ(cluster.mWind[1].mNext[k].z, -1.0f);
        EXPECT_EQ(cluster.mWind[1].mNext[k].w, 0.0f);
    }
    EXPECT_NE(corners[0].x, corners[3].x);

    // A frame of 2.5 s: sampled again, and a second and a half left, so the next frame samples too.
    mClock.mDelta = 150.0f;
    unit.move();
    EXPECT_EQ(cluster.mWindBank, 0u);
    EXPECT_FLOAT_EQ(unit.mWindTime, 1.0f);
    EXPECT_EQ(cluster.mWind[0].mPrev[3].x, corners[3].x);
    mClock.mDelta = 1.0f;
    unit.move();
    EXPECT_EQ(cluster.mWindBank, 1u);
    EXPECT_FLOAT_EQ(unit.mWindPhaseAcc, std::fmod(0.5f * 3 + 2.5f + 1.0f / 60.0f, 6.2831855f));
}

TEST_F(GrassUnitWindTest, ADeadWindIsDroppedAndTheSettingsKeepTheirLastValues) {
    rGrass* grass = newGrass();
    uGrass unit(grass);
    cResource::release(grass);
    unit.setWind(mWind.get());
    mClock.mDelta = 30.0f;
    unit.move();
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
    mClock.mStopped = true;
    unit.move();
    EXPECT_EQ(unit.mFadeEndUsed, 0.0f);
    EXPECT_EQ(unit.mWindTime, 0.0f);
}

} // namespace grass_unit_test

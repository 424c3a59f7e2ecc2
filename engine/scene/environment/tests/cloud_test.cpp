#include "engine/scene/environment/cloud.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/scene/environment/cloud_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace cloud_unit_test {

// Puts back the engine's global generator, which placement and seeding draw from.
class ScopedGlobalRandom {
public:
    ScopedGlobalRandom() : mSaved(gRandom) {}
    ~ScopedGlobalRandom() { gRandom = mSaved; }

private:
    XorShiftRandom mSaved;
};

// A unit manager, the global generator kept, and clouds made from resources the test owns (no
// resource manager: references are not counted).
class CloudTest : public testing::Test {
protected:
    std::vector<uCloud*> cloudsOnLine(u32 line, bool aliveOnly = true) {
        std::vector<uCloud*> out;
        for (cUnit* u = mUnits.getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (u->isKindOf(&uCloud::sDTI) && (!aliveOnly || u->isAlive()))
                out.push_back(static_cast<uCloud*>(u));
        return out;
    }
    // A loose cloud built from `resource`, out of stand-by, at 60 frames a second.
    void build(uCloud& cloud, rCloud& resource) {
        cloud.setResource(&resource);
        cloud.buildPuffs();
        cloud.mStandBy = false;
    }

    ScopedGlobalRandom mRandom;
    sUnit mUnits{16, 64};
};

// Puffs starting at `starts`, no jitter or spread, the given fade rate and lifetime.
void timelineCloud(rCloud& r, std::initializer_list<u16> starts, f32 fade, u32 lifetime) {
    r.mSeed = 5;
    r.mPuffNum = static_cast<u8>(starts.size());
    u32 i = 0;
    for (u16 s : starts) {
        r.mStartTime[i] = s;
        r.mSize[i] = 10.0f;
        r.mRect[i] = rCloud::Rect{0, 0, 64, 32};
        ++i;
    }
    r.mFadeRate = fade;
    r.mGrowthRate = 0.0f;
    r.mLifetime = lifetime;
}

TEST_F(CloudTest, PuffsWaitFadeInStayAndTheLastToStartLeavesFirst) {
    rCloud r;
    const u16 starts[] = {0, 10, 30};
    timelineCloud(r, {0, 10, 30}, 0.5f, 100);
    uCloud cloud;
    build(cloud, r);
    ASSERT_EQ(cloud.getPuffNum(), 3u);
    EXPECT_EQ(cloud.getLatestStartTime(), 30u);
    // Width 64 over height 32 stretches the quad.
    EXPECT_EQ(cloud.getPuff(0).mStretch, 2.0f);

    for (u32 frame = 1; frame <= 140; ++frame) {
        cloud.move();
        ASSERT_EQ(cloud.mTimer, static_cast<f32>(frame));
        for (u32 i = 0; i < 3; ++i) {
            const u32 t = starts[i];
            const u32 leave = 100 - t + 30; // T - t + S
            const CloudPuff& p = cloud.getPuff(i);
            u32 expected;
            const u32 arrive = std::max(t, 1u); // the first move already counts one step
            if (frame < arrive)
                expected = CloudPuff::kWaiting;
            else if (frame == arrive)
                expected = CloudPuff::kFadingIn;
            else if (frame < leave)
                expected = CloudPuff::kVisible;
            else if (frame == leave)
                expected = CloudPuff::kFadingOut;
            else
                expected = CloudPuff::kFinished;
            ASSERT_EQ(p.mState, expected) << "frame " << frame << " puff " << i;
        }
    }
    // The first puff, started at 0, is visible from the first move with a fade rate of 1.
    rCloud quick;
    timelineCloud(quick, {0}, 1.0f, 100);
    uCloud first;
    build(first, quick);
    first.move();
    EXPECT_EQ(first.getPuff(0).mState, CloudPuff::kVisible);
    EXPECT_EQ(first.getPuff(0).mAlpha, 1.0f);
}

TEST_F(CloudTest, ACloudKillsItselfWhenEveryPuffFinishedButNeverWithoutPuffs) {
    rCloud r;
    timelineCloud(r, {0, 3}, 1.0f, 5);
    rCloud none;
    timelineCloud(none, {}, 1.0f, 5);
    uCloud cloud;
    uCloud empty;
    build(cloud, r);
    build(empty, none);
    u32 frames = 0;
    while (cloud.getBeFlag() == cUnit::kBeCreated && frames < 100) {
        cloud.move();
        empty.move();
        ++frames;
    }
    EXPECT_EQ(cloud.getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(cloud.getFinishedNum(), 2u);
    // Lifetime 5 + latest start 3 - start 0: the first puff fades on the eighth move, the
    // second on the fifth; the cloud goes with the later one.
    EXPECT_EQ(frames, 8u);
    for (u32 i = 0; i < 100; ++i)
        empty.move();
    EXPECT_EQ(empty.getBeFlag(), cUnit::kBeCreated);
}

TEST_F(CloudTest, SpreadJitterAndFlipsComeFromTheCloudsSeed) {
    rCloud r;
    timelineCloud(r, {100, 100, 100, 100}, 1.0f, 100);
    r.mStartTimeSpread = 40;
    r.mPositionJitter = 5.0f;
    r.mSizeJitter = 2.0f;
    uCloud a;
    uCloud b;
    build(a, r);
    build(b, r);
    for (u32 i = 0; i < 4; ++i) {
        const CloudPuff& p = a.getPuff(i);
        EXPECT_EQ(p.mStartTime, b.getPuff(i).mStartTime);
        EXPECT_EQ(p.mPosition.x, b.getPuff(i).mPosition.x);
        // Within the spread's half range and the jitter's.
        EXPECT_GE(p.mStartTime, 80u);
        EXPECT_LT(p.mStartTime, 120u);
        EXPECT_LE(std::fabs(p.mPosition.y), 5.0f);
        EXPECT_LE(std::fabs(p.mSize - 10.0f), 2.0f);
    }
    // A start below the spread's half range clamps at 0.
    rCloud early;
    timelineCloud(early, {0}, 1.0f, 100);
    early.mStartTimeSpread = 60000;
    uCloud c;
    build(c, early);
    EXPECT_LE(c.getPuff(0).mStartTime, 30000u);

    // The start time from the cloud's generator after the six jitter draws of the puff:
    // ((next & 0xffff) x spread >> 16) - spread / 2 + start.
    XorShiftRandom own(5);
    for (u32 k = 0; k < 6; ++k)
        own.next();
    const u32 drawn = ((own.next() & 0xFFFFu) * 40u) >> 16;
    EXPECT_EQ(a.getPuff(0).mStartTime, drawn - 20u + 100u);

    // Flip bit 0 mirrors the stretch, bit 1 negates size and stretch together: each where the
    // global generator's next value has bit 15 set, one value a puff and a bit.
    for (u8 flip : {u8{1}, u8{2}}) {
        rCloud turned;
        timelineCloud(turned, {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, 100);
        turned.mFlip = flip;
        XorShiftRandom global = gRandom;
        uCloud d;
        build(d, turned);
        u32 flipped = 0;
        for (u32 i = 0; i < 8; ++i) {
            const bool expected = (global.next() & 0x8000u) != 0;
            const CloudPuff& p = d.getPuff(i);
            EXPECT_EQ(p.mStretch < 0.0f, expected) << int{flip} << " puff " << i;
            EXPECT_EQ(p.mSize < 0.0f, expected && flip == 2) << int{flip} << " puff " << i;
            flipped += expected ? 1u : 0u;
        }
        EXPECT_GT(flipped, 0u);
        EXPECT_LT(flipped, 8u);
    }
}

TEST_F(CloudTest, ANegativeSeedTakesTheGlobalGeneratorsNextAndZeroIsASeed) {
    rCloud r;
    timelineCloud(r, {0}, 1.0f, 100);
    r.mPositionJitter = 5.0f;
    const struct {
        s16 seed;
        bool global;
    } cases[] = {{0, false}, {7, false}, {-1, true}};
    for (const auto& c : cases) {
        r.mSeed = c.seed;
        XorShiftRandom global = gRandom;
        XorShiftRandom own(c.global ? global.next() : static_cast<u32>(c.seed));
        // The first draw jitters x: (2u - 1) x 5.
        const f32 u = static_cast<f32>(static_cast<f64>(own.next()) / 4294967296.0);
        uCloud cloud;
        build(cloud, r);
        EXPECT_EQ(cloud.getPuff(0).mPosition.x, (2.0f * u - 1.0f) * 5.0f) << c.seed;
    }
}

TEST_F(CloudTest, StretchIsTheRectanglesAspectTimesTheResourcesStretch) {
    const struct {
        rCloud::Rect rect;
        f32 stretch;
        f32 expected;
    } cases[] = {
        {{0, 0, 64, 32}, 1.0f, 2.0f}, {{0, 0, 5, 1}, 1.0f, 5.0f},
        {{0, 0, 16, 16}, 1.5f, 1.5f}, {{0, 0, 16, 0}, 1.5f, 1.5f}, // no height: no aspect
        {{0, 0, 8, 32}, 2.0f, 0.5f},
    };
    for (const auto& c : cases) {
        rCloud r;
        timelineCloud(r, {0}, 1.0f, 100);
        r.mRect[0] = c.rect;
        r.mStretch[0] = c.stretch;
        uCloud cloud;
        build(cloud, r);
        EXPECT_EQ(cloud.getPuff(0).mStretch, c.expected) << c.rect.width << " x " << c.rect.height;
    }
}

TEST_F(CloudTest, WithoutAResourceOrOnStandByNothingMoves) {
    uCloud loose;
    loose.mStandBy = false;
    loose.move();
    EXPECT_EQ(loose.mTimer, 0.0f);
    rCloud r;
    timelineCloud(r, {0}, 1.0f, 100);
    uCloud waiting;
    waiting.setResource(&r);
    waiting.buildPuffs();
    waiting.move();
    EXPECT_EQ(waiting.mTimer, 0.0f);
    EXPECT_EQ(waiting.getPuff(0).mState, CloudPuff::kWaiting);
    // Rebuilt without a resource: no puffs are left.
    waiting.setResource(nullptr);
    waiting.buildPuffs();
    EXPECT_EQ(waiting.getPuffNum(), 0u);
    EXPECT_EQ(waiting.getLatestStartTime(), 0u);
}

TEST_F(CloudTest, CloudsDriftWithTheWindAndFollowTheScale) {
    rCloud r;
    timelineCloud(r, {0}, 1.0f, 100);
    r.mPosition[0] = Vector4{30.0f, 40.0f, 0.0f, 0.0f};
    uCloudControl control;
    control.mWind = Vector3{120.0f, 0.0f, -60.0f, 0.0f}; // per second
    control.mScale = 2.0f;
    uCloud cloud(&control);
    build(cloud, r);
    cloud.mDeltaTime = 30.0f; // half a second
    cloud.move();
    EXPECT_FLOAT_EQ(cloud.mPos.x, 60.0f);
    EXPECT_FLOAT_EQ(cloud.mPos.z, -30.0f);
    // Radius |2 (30, 40)| + size 10 x scale 2 x sqrt 2.
    EXPECT_NEAR(cloud.getBoundingRadius(), 100.0f + 10.0f * 2.0f * 1.4142135f, 1e-3);
    EXPECT_EQ(cloud.getOwner(), &control);
    // A dead owner is dropped and the cloud stays where it is.
    control.setBeFlag(cUnit::kBeDying);
    cloud.move();
    EXPECT_EQ(cloud.getOwner(), nullptr);
    EXPECT_FLOAT_EQ(cloud.mPos.x, 60.0f);
    control.setBeFlag(cUnit::kBeAlive);
    EXPECT_EQ(cloud.getOwner(), nullptr);
}

TEST_F(CloudTest, OrientedPuffsBuildTheirMatrixFromTheEulerOrder) {
    rCloud r;
    timelineCloud(r, {0, 0, 0}, 1.0f, 100);
    r.mOriented = 1;
    r.mAngle[0] = Vector4{0.0f, 90.0f, 0.0f, 0.0f};
    r.mEulerOrder[0] = 0;
    // Rx(90) then Rz(90) against Rz(90) then Rx(90): the order matters.
    r.mAngle[1] = Vector4{90.0f, 0.0f, 90.0f, 0.0f};
    r.mEulerOrder[1] = 0;
    r.mAngle[2] = Vector4{90.0f, 0.0f, 90.0f, 0.0f};
    r.mEulerOrder[2] = 5;
    r.mPosition[0] = Vector4{1.0f, 2.0f, 3.0f, 0.0f};
    uCloud cloud;
    build(cloud, r);
    cloud.mPos = Vector3{100.0f, 0.0f, 0.0f, 0.0f};
    cloud.move();
    const Matrix44& m0 = cloud.getPuff(0).mMatrix;
    // Ry(90) rows: (0, 0, -1), (0, 1, 0), (1, 0, 0).
    EXPECT_NEAR(m0.m[0][2], -1.0f, 1e-6);
    EXPECT_NEAR(m0.m[2][0], 1.0f, 1e-6);
    EXPECT_NEAR(m0.m[1][1], 1.0f, 1e-6);
    EXPECT_EQ(m0.m[3][0], 101.0f);
    EXPECT_EQ(m0.m[3][2], 3.0f);
    EXPECT_EQ(m0.m[3][3], 1.0f);
    // Rx Rz: row 0 (1,0,0) Rz = (0, 1, 0); Rz Rx: row 0 (0, 1, 0) Rx = (0, 0, 1).
    const Matrix44& m1 = cloud.getPuff(1).mMatrix;
    const Matrix44& m2 = cloud.getPuff(2).mMatrix;
    EXPECT_NEAR(m1.m[0][1], 1.0f, 1e-6);
    EXPECT_NEAR(m2.m[0][2], 1.0f, 1e-6);
}

// The elementary rotations and their products in double precision, from the conventions.
using M3 = std::array<std::array<double, 3>, 3>;
M3 product(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

TEST_F(CloudTest, EveryEulerOrderMatchesTheReferenceProduct) {
    const double deg = 3.14159265358979323846 / 180.0;
    const double ax = 20.0 * deg, ay = 35.0 * deg, az = 50.0 * deg;
    const M3 rx = {{{1, 0, 0}, {0, std::cos(ax), std::sin(ax)}, {0, -std::sin(ax), std::cos(ax)}}};
    const M3 ry = {{{std::cos(ay), 0, -std::sin(ay)}, {0, 1, 0}, {std::sin(ay), 0, std::cos(ay)}}};
    const M3 rz = {{{std::cos(az), std::sin(az), 0}, {-std::sin(az), std::cos(az), 0}, {0, 0, 1}}};
    const M3 expected[6] = {product(product(rx, ry), rz), product(product(rx, rz), ry),
                            product(product(ry, rx), rz), product(product(ry, rz), rx),
                            product(product(rz, rx), ry), product(product(rz, ry), rx)};
    rCloud r;
    timelineCloud(r, {0, 0, 0, 0, 0, 0, 0}, 1.0f, 100);
    r.mOriented = 1;
    for (u32 i = 0; i < 7; ++i) {
        r.mAngle[i] = Vector4{20.0f, 35.0f, 50.0f, 0.0f};
        r.mEulerOrder[i] = i; // 6: no such order, the matrix is left alone
    }
    uCloudControl control;
    control.mScale = 3.0f;
    uCloud cloud(&control);
    build(cloud, r);
    cloud.move();
    for (u32 order = 0; order < 6; ++order)
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(cloud.getPuff(order).mMatrix.m[row][col], 3.0 * expected[order][row][col], 1e-5)
                    << "order " << order << " row " << row << " col " << col;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(cloud.getPuff(6).mMatrix.m[row][col], 0.0f);
}

// ---- the control ----

TEST_F(CloudTest, RingWithEqualRadiiPutsEveryCloudOnItsCircle) {
    uCloudControl control;
    control.mInnerRadius = 5000.0f;
    control.mOuterRadius = 5000.0f;
    control.mCenter = Vector3{100.0f, 2000.0f, -300.0f, 0.0f};
    control.mThickness = 400.0f;
    control.createPreset(50, 0);
    const std::vector<uCloud*> clouds = cloudsOnLine(10);
    ASSERT_EQ(clouds.size(), 50u);
    for (const uCloud* c : clouds) {
        const f32 dx = c->mPos.x - 100.0f, dz = c->mPos.z + 300.0f;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 5000.0f, 0.01f);
        EXPECT_LE(std::fabs(c->mPos.y - 2000.0f), 200.0f);
        EXPECT_FALSE(c->mStandBy);
        EXPECT_EQ(c->getOwner(), &control);
        EXPECT_EQ(c->mUnitGroup, 0u); // in no group: its class names none
    }
}

TEST_F(CloudTest, RingAndBoxKeepCloudsInsideTheirShape) {
    uCloudControl ring;
    ring.mInnerRadius = 1000.0f;
    ring.mOuterRadius = 2000.0f;
    ring.mCenter = Vector3{};
    ring.mThickness = 0.0f;
    ring.mCloudLine = 3;
    ring.createPreset(200, 0);
    u32 outerHalf = 0;
    for (const uCloud* c : cloudsOnLine(3)) {
        const f32 rho = std::sqrt(c->mPos.x * c->mPos.x + c->mPos.z * c->mPos.z);
        EXPECT_GE(rho, 999.9f);
        EXPECT_LE(rho, 2000.1f);
        // Uniform over the area: the ring past sqrt((1 + 4) / 2) km holds half of it.
        outerHalf += rho > 1000.0f * std::sqrt(2.5f) ? 1u : 0u;
    }
    EXPECT_GT(outerHalf, 70u);
    EXPECT_LT(outerHalf, 130u);

    uCloudControl box;
    box.mMode = 1;
    box.mAxis0 = 4000.0f;
    box.mAxis1 = 1000.0f;
    box.mAxisAngle = 90.0f;
    box.mCenter = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    box.mCloudLine = 4;
    box.createPreset(100, 0);
    bool longAlongZ = false;
    for (const uCloud* c : cloudsOnLine(4)) {
        // Turned a quarter: axis 0 runs along z, axis 1 along -x.
        EXPECT_LE(std::fabs(c->mPos.z), 2000.1f);
        EXPECT_LE(std::fabs(c->mPos.x), 500.1f);
        longAlongZ |= std::fabs(c->mPos.z) > 600.0f;
    }
    EXPECT_TRUE(longAlongZ);
}

TEST_F(CloudTest, ResourcesAreChosenByWeight) {
    rCloud r[4];
    for (rCloud& each : r)
        timelineCloud(each, {0}, 1.0f, 100);
    struct Case {
        const char* what;
        bool set[4];
        f32 weights[4];
        s32 expected; // index, -1 for none
    };
    const Case cases[] = {
        {"only the third weighs", {true, true, true, true}, {0, 0, 1, 0}, 2},
        {"the only one set", {false, true, false, false}, {1, 1, 1, 1}, 1},
        {"none set", {false, false, false, false}, {1, 1, 1, 1}, -1},
        {"weights all 0", {true, true, true, true}, {0, 0, 0, 0}, -1},
    };
    for (const Case& k : cases) {
        uCloudControl control;
        for (u32 i = 0; i < 4; ++i) {
            control.setResource(i, k.set[i] ? &r[i] : nullptr);
            control.mAppearanceRatio[i] = k.weights[i];
        }
        for (u32 n = 0; n < 5; ++n) {
            uCloud cloud(&control);
            control.placeCloud(&cloud);
            EXPECT_EQ(cloud.getResource(), k.expected < 0 ? nullptr : &r[k.expected]) << k.what;
            EXPECT_EQ(cloud.getPuffNum(), k.expected < 0 ? 0u : 1u) << k.what;
        }
    }
    // A cloud without a resource never moves and never removes itself.
    uCloudControl bare;
    bare.createPreset(1, 0);
    const std::vector<uCloud*> clouds = cloudsOnLine(10);
    ASSERT_EQ(clouds.size(), 1u);
    for (u32 i = 0; i < 10; ++i)
        clouds[0]->move();
    EXPECT_EQ(clouds[0]->mTimer, 0.0f);
    EXPECT_TRUE(clouds[0]->isAlive());
}

TEST_F(CloudTest, StartSpawnsEveryIntervalAndALongFrameSpawnsSeveral) {
    uCloudControl control;
    control.mFreq = 10.0f;
    control.move();
    EXPECT_TRUE(cloudsOnLine(10).empty()); // idle until started
    control.start();
    control.mDeltaTime = 60.0f * 9.0f; // nine seconds
    control.move();
    EXPECT_TRUE(cloudsOnLine(10).empty());
    control.mDeltaTime = 60.0f * 26.0f; // to 35 s: at 10, 20 and 30
    control.move();
    EXPECT_EQ(cloudsOnLine(10).size(), 3u);
    control.stop();
    control.mDeltaTime = 60.0f * 100.0f;
    control.move();
    EXPECT_EQ(cloudsOnLine(10).size(), 3u);
    EXPECT_EQ(control.liveCloudNum(), 3u);
}

TEST_F(CloudTest, DestroyedControlKillsItsCloudsWhichNeverReadItAgain) {
    rCloud r;
    timelineCloud(r, {0}, 1.0f, 100);
    std::vector<uCloud*> clouds;
    {
        uCloudControl control;
        control.setResource(0, &r);
        control.mWind = Vector3{60.0f, 0.0f, 0.0f, 0.0f};
        control.createPreset(4, 0);
        clouds = cloudsOnLine(10);
        ASSERT_EQ(clouds.size(), 4u);
        for (uCloud* c : clouds)
            c->move();
        control.setResource(0, nullptr);
    }
    for (uCloud* c : clouds) {
        EXPECT_EQ(c->getBeFlag(), cUnit::kBeKill);
        EXPECT_EQ(c->getOwner(), nullptr);
        // A move after the owner is gone reads nothing of it (ASan would see the freed control).
        const f32 x = c->mPos.x;
        c->move();
        EXPECT_EQ(c->mPos.x, x);
    }
    // The manager deletes them.
    for (u32 frame = 0; frame < 4; ++frame)
        mUnits.move();
    EXPECT_TRUE(cloudsOnLine(10, false).empty());
}

// ---- drawing ----

class CloudDrawTest : public CloudTest {
protected:
    // A camera at (0, 0, 100) looking down -z at the cloud at the origin.
    CloudDrawTest()
        : view(batch_test::viewFromHeight(0.0f, 100.0f), batch_test::perspective(1.0f, 100000.0f)) {}

    batch_test::RecordingBatch recorder;
    batch_test::FixedView view;
};

TEST_F(CloudDrawTest, BillboardPuffsRecordOneQuadEachWithTheLight) {
    rCloud r;
    timelineCloud(r, {0, 0, 500}, 0.5f, 100);
    r.mPosition[1] = Vector4{3.0f, -4.0f, 5.0f, 0.0f};
    r.mRect[1] = rCloud::Rect{16, 32, 64, 64};
    const auto* texture = reinterpret_cast<rTexture*>(0x5000);
    r.mpTexture = const_cast<rTexture*>(texture);
    r.mColorA = 0xFF8040FFu;
    uCloudControl control;
    control.mAmbientColor = 0xFF80FF00u; // bytes 0x00, 0xFF, 0x80
    control.mSunColor = Vector3{2.0f, 4.0f, 8.0f, 0.0f};
    control.mSunDirection = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    uCloud cloud(&control);
    build(cloud, r);
    cloud.move(); // alpha 0.5, the third puff still waiting
    cloud.draw(view.draw());
    r.mpTexture = nullptr;

    ASSERT_EQ(recorder.commandCount(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const PrimRecord& c = recorder.command(i);
        EXPECT_EQ(c.mFlags & 0xFFFFu, uCloud::kBillboardKind);
        EXPECT_EQ(c.mVertexCount, 4u);
        EXPECT_EQ(c.mIndexCount, 6u);
        EXPECT_EQ(c.mSortKey >> 27, 16u);
        EXPECT_EQ((c.mSortKey >> 12) & 0x7FFFu, 100u); // the centre, 100 in front
        EXPECT_EQ(recorder.textureEntry(i).mpObjects[0], texture);
    }
    // Puff 1: corners (-, +), (+, +), (+, -), (-, -); texels over the rectangle.
    const s16 corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const u16 texels[4][2] = {{16, 32}, {80, 32}, {16, 96}, {80, 96}};
    for (u32 v = 0; v < 4; ++v) {
        const u32 w3 = recorder.vertexWord(1, v, 3);
        EXPECT_EQ(static_cast<s16>(w3 & 0xFFFF), corners[v][0] * 256) << v;
        EXPECT_EQ(static_cast<s16>(w3 >> 16), static_cast<s16>(0.5f * 32767.0f)) << v;
        const u32 w4 = recorder.vertexWord(1, v, 4);
        EXPECT_EQ(w4 & 0xFFFF, texels[v][0]) << v;
        EXPECT_EQ(w4 >> 16, texels[v][1]) << v;
        EXPECT_EQ(recorder.vertexFloat(1, v, 5), corners[v][1] * 10.0f) << v;
        const u32 w6 = recorder.vertexWord(1, v, 6);
        EXPECT_EQ(static_cast<s16>(w6 & 0xFFFF), 3) << v;
        EXPECT_EQ(static_cast<s16>(w6 >> 16), -4) << v;
        const u32 w7 = recorder.vertexWord(1, v, 7);
        EXPECT_EQ(static_cast<s16>(w7 & 0xFFFF), 5) << v;
        EXPECT_EQ(static_cast<s16>(w7 >> 16), 256) << v;
    }

    const auto* light = reinterpret_cast<const CloudLightBlock*>(recorder.list.extras().mpLightBlock);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(recorder.list.extras().mAttached, 1u);
    EXPECT_EQ(light->mDirection[2], 1.0f);
    EXPECT_EQ(light->mHeightA, 10000.0f);
    // Red 0xFF x 0x00, green 0x40 x 0xFF, blue 0x80 x 0x80 / 255; alpha kept.
    EXPECT_EQ(light->mColorA, 0xFF404000u);
    EXPECT_EQ(light->mScaled[0][0], 0.0625f * 2.0f);
    EXPECT_EQ(light->mScaled[2][2], 0.25f * 8.0f);
    EXPECT_EQ(light->mScaled[1][3], 0.125f);
    // Each puff's feature block hands the light to the primitive lists as the kinds' colour block.
    for (u32 i = 0; i < 2; ++i) {
        const auto* features = static_cast<const PrimFeatureBlock*>(recorder.command(i).mpStateBlock);
        ASSERT_NE(features, nullptr);
        EXPECT_EQ(static_cast<const void*>(features->mpColour), static_cast<const void*>(light));
    }
}

TEST_F(CloudDrawTest, FarOffsetsAreScaledDownAndFarCloudsAreNotDrawn) {
    rCloud r;
    timelineCloud(r, {0}, 1.0f, 100);
    r.mPosition[0] = Vector4{65534.0f, 0.0f, 0.0f, 0.0f};
    uCloudControl control;
    uCloud cloud(&control);
    build(cloud, r);
    cloud.move();
    cloud.drawPuffs(view.draw(), 1.0f);
    ASSERT_EQ(recorder.commandCount(), 1u);
    // Divided by f = 65534 / 32767 (2 within rounding): the unit carries trunc(256 f).
    const f32 f = 65534.0f * 3.051851e-05f;
    const u32 w6 = recorder.vertexWord(0, 0, 6);
    EXPECT_EQ(static_cast<s16>(w6 & 0xFFFF), static_cast<s16>(static_cast<s32>(65534.0f / f)));
    EXPECT_EQ(static_cast<s16>(recorder.vertexWord(0, 0, 7) >> 16),
              static_cast<s16>(static_cast<s32>(f * 256.0f)));

    // Beyond mFar + the bounding radius in the x-z plane: nothing.
    recorder.clear();
    control.mFar = 10.0f;
    cloud.mPos = Vector3{0.0f, 0.0f, -100000.0f, 0.0f};
    cloud.draw(view.draw());
    EXPECT_EQ(recorder.commandCount(), 0u);
    // A zero fade skips every puff.
    recorder.clear();
    cloud.mPos = Vector3{};
    cloud.drawPuffs(view.draw(), 0.0f);
    EXPECT_EQ(recorder.commandCount(), 0u);
}

TEST_F(CloudDrawTest, OrientedPuffsRecordTheirCornersAndAlpha) {
    rCloud r;
    timelineCloud(r, {0}, 0.25f, 100);
    r.mOriented = 1;
    r.mRect[0] = rCloud::Rect{8, 4, 32, 16}; // stretch 2
    r.mPosition[0] = Vector4{0.0f, 0.0f, -20.0f, 0.0f};
    uCloud cloud;
    build(cloud, r);
    cloud.mPos = Vector3{1.0f, 2.0f, 0.0f, 0.0f};
    cloud.move(); // alpha 0.25, no rotation: rows are the axes
    cloud.draw(view.draw());
    ASSERT_EQ(recorder.commandCount(), 1u);
    const PrimRecord& c = recorder.command(0);
    EXPECT_EQ(c.mFlags & 0xFFFFu, uCloud::kOrientedKind);
    EXPECT_EQ(c.mVertexCount, 4u);
    // The corners' mean, 20 behind the centre: 120 in front of the eye.
    EXPECT_EQ((c.mSortKey >> 12) & 0x7FFFu, 120u);
    // h = size 10, r = stretch x size 20; corners (-, +), (+, +), (-, -), (+, -) about row 3.
    const f32 corners[4][2] = {{-20, 10}, {20, 10}, {-20, -10}, {20, -10}};
    const u16 texels[4][2] = {{8, 4}, {40, 4}, {8, 20}, {40, 20}};
    for (u32 v = 0; v < 4; ++v) {
        EXPECT_EQ(recorder.vertexFloat(0, v, 0), 1.0f) << v;
        EXPECT_EQ(recorder.vertexFloat(0, v, 1), 2.0f) << v;
        EXPECT_EQ(recorder.vertexFloat(0, v, 3), 1.0f + corners[v][0]) << v;
        EXPECT_EQ(recorder.vertexFloat(0, v, 4), 2.0f + corners[v][1]) << v;
        EXPECT_EQ(recorder.vertexFloat(0, v, 5), -20.0f) << v;
        EXPECT_EQ(recorder.vertexFloat(0, v, 6), 0.25f * 32768.0f) << v;
        const u32 w7 = recorder.vertexWord(0, v, 7);
        EXPECT_EQ(w7 & 0xFFFF, texels[v][0]) << v;
        EXPECT_EQ(w7 >> 16, texels[v][1]) << v;
    }
}

TEST_F(CloudDrawTest, AnOrientedPuffSortsByItsCentreFromAnySide) {
    rCloud r;
    timelineCloud(r, {0}, 1.0f, 100);
    r.mOriented = 1;
    r.mRect[0] = rCloud::Rect{0, 0, 32, 16};          // stretch 2
    r.mAngle[0] = Vector4{20.0f, 25.0f, 30.0f, 0.0f}; // every corner at its own x, y and z
    uCloud cloud;
    build(cloud, r);
    cloud.mPos = Vector3{5.5f, 10.5f, 0.5f, 0.0f};
    cloud.move();
    // Cameras 100 out on +y, +x and +z, looking back at the origin (right-handed view rows).
    Matrix44 above = identityMatrix();
    above.m[1][1] = 0.0f;
    above.m[1][2] = 1.0f;
    above.m[2][1] = -1.0f;
    above.m[2][2] = 0.0f;
    above.m[3][2] = -100.0f;
    Matrix44 side = identityMatrix();
    side.m[0][0] = 0.0f;
    side.m[0][2] = 1.0f;
    side.m[2][0] = -1.0f;
    side.m[2][2] = 0.0f;
    side.m[3][2] = -100.0f;
    const struct {
        const char* what;
        Matrix44 view;
        u32 depth;
    } cases[] = {{"from above", above, 89u},
                 {"from the side", side, 94u},
                 {"from the front", batch_test::viewFromHeight(0.0f, 100.0f), 99u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        batch_test::FixedView eye(c.view, batch_test::perspective(1.0f, 100000.0f));
        cloud.drawPuffs(eye.draw(), 1.0f);
        ASSERT_EQ(recorder.commandCount(), 1u);
        EXPECT_EQ((recorder.command(0).mSortKey >> 12) & 0x7FFFu, c.depth);
    }
}

} // namespace cloud_unit_test

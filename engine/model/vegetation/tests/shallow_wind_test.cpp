#include "engine/core/math/random.h"
#include "engine/model/vegetation/shallow_wind.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ShallowGenerator = uWind::WindGenerator;

// The kicks draw from the engine's shared generator; every test gets it back as it was.
class ShallowWindTest : public ::testing::Test {
protected:
    ShallowWindTest() : mSavedRandom(gRandom) {}
    ~ShallowWindTest() override { gRandom = mSavedRandom; }

    // An nx x nz grid of pitch 10 around the origin with every generator off.
    static void quietLayer(uShallowWind& wind, u32 nx, u32 nz) {
        wind.setGridPitch(10.0f);
        wind.setIteratorX(nx);
        wind.setIteratorZ(nz);
        for (ShallowGenerator& g : wind.mWindGenerator)
            g.mBeFlag = false;
    }

    // Generator 0 as a plane through the cell centres x = planeX that kicks on every update, the
    // first time with exactly `force` and then with none (logistic 4 x 0.5 x 0.5 = 1, then
    // 4 x 1 x 0 = 0; no spread).
    static ShallowGenerator& planeKick(uShallowWind& wind, f32 nx, f32 ny, f32 planeX, f32 force) {
        ShallowGenerator& g = wind.mWindGenerator[0];
        g.mBeFlag = true;
        g.mGeneratorType = ShallowGenerator::kPlane;
        g.mLogisticTime = 0;
        g.mLogisticCoef = 4.0f;
        g.mLogisticVal = 0.5f;
        g.mForceRandomRatio = 0.0f;
        g.mMaxForce = force;
        g.setLocalPlaneNormal(Vector3{nx, ny, 0.0f, 0.0f});
        // With the base at the origin the world plane is n . x + dist = 0.
        g.setLocalPlaneDist(-g.mLocalPlane.normal.x * planeX);
        return g;
    }

    static bool onRing(u32 column, u32 row, u32 nx, u32 nz) {
        return column == 0 || row == 0 || column == nx - 1 || row == nz - 1;
    }

private:
    XorShiftRandom mSavedRandom;
};

TEST_F(ShallowWindTest, WithoutGeneratorsTheLayerStaysAtRest) {
    uShallowWind wind;
    EXPECT_EQ(wind.getIteratorX(), 40u);
    EXPECT_EQ(wind.getIteratorZ(), 40u);
    wind.init();
    for (ShallowGenerator& g : wind.mWindGenerator)
        g.mBeFlag = false;
    EXPECT_EQ(wind.referenceHeight(), 50.0f);
    for (u32 frame = 0; frame < 20; ++frame)
        wind.advance(3.0f);
    for (u32 row = 0; row < 40; ++row) {
        for (u32 column = 0; column < 40; ++column) {
            const u32 i = column + row * 40;
            ASSERT_EQ(wind.depth()[i], 50.0f) << column << ", " << row;
            ASSERT_EQ(wind.surfaceHeight()[i], 50.0f);
            ASSERT_EQ(wind.velocityX()[i], 0.0f);
            ASSERT_EQ(wind.velocityZ()[i], 0.0f);
            const Vector3 at = wind.getWindAt(wind.getCellCentre(column, row));
            ASSERT_EQ(at.x, 0.0f);
            ASSERT_EQ(at.y, 0.0f);
            ASSERT_EQ(at.z, 0.0f);
        }
    }
    EXPECT_EQ(wind.nextCells(), nullptr);
}

TEST_F(ShallowWindTest, AnUpwardKickRaisesItsBandAndKeepsRaisingIt) {
    uShallowWind wind;
    quietLayer(wind, 6, 6); // centres at -25, -15, -5, 5, 15, 25
    planeKick(wind, 0.6f, 0.8f, 5.0f, 10.0f);
    const double rise = 10.0 * 0.8;
    // Only the first kick has a force; the accumulator it filled decays by 0.98 an update and
    // goes on raising the band.
    const double afterOne = 50.0 + rise;
    const double afterTwo = afterOne + rise * 0.98;
    const double afterThree = afterTwo + rise * 0.98 * 0.98;
    for (const double expected : {afterOne, afterTwo, afterThree}) {
        wind.applyGenerators();
        for (u32 row = 0; row < 6; ++row) {
            for (u32 column = 0; column < 6; ++column) {
                const bool raised = column == 3 && !onRing(column, row, 6, 6);
                EXPECT_NEAR(wind.depth()[column + row * 6], raised ? expected : 50.0, 1e-4)
                    << column << ", " << row;
            }
        }
    }
}

TEST_F(ShallowWindTest, HeightDifferencesDriveAFlowAwayFromTheBand) {
    uShallowWind wind;
    quietLayer(wind, 6, 6);
    planeKick(wind, 0.6f, 0.8f, 5.0f, 10.0f);
    wind.applyGenerators();
    wind.stepField();
    // At rest advection and the depth update change nothing; the x faces either side of the raised
    // column take (surface[i] - surface[i - 1]) x gravity x time step.
    const double k = -9.8 * 0.016;
    const double rise = 10.0 * 0.8;
    for (u32 row = 1; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NEAR(wind.velocityX()[3 + row * 6], rise * k, 1e-5);  // towards -x
        EXPECT_NEAR(wind.velocityX()[4 + row * 6], -rise * k, 1e-5); // towards +x
        EXPECT_EQ(wind.velocityX()[2 + row * 6], 0.0f);
        for (u32 column = 0; column < 6; ++column)
            EXPECT_EQ(wind.velocityZ()[column + row * 6], 0.0f);
        const Vector3 at = wind.getWindAt(wind.getCellCentre(4, row));
        EXPECT_NEAR(at.x, -rise * k, 1e-5);
        EXPECT_EQ(at.y, 0.0f);
        EXPECT_EQ(at.z, 0.0f);
    }
    // Rows 1 and 4 are held at the reference height; the band stays raised between them.
    EXPECT_EQ(wind.depth()[3 + 1 * 6], 50.0f);
    EXPECT_EQ(wind.depth()[3 + 4 * 6], 50.0f);
    EXPECT_NEAR(wind.depth()[3 + 2 * 6], 50.0 + rise, 1e-4);
    EXPECT_NEAR(wind.surfaceHeight()[3 + 2 * 6], 50.0 + rise, 1e-4);
}

TEST_F(ShallowWindTest, AHorizontalKickLeavesTheDepthButKeepsItsBias) {
    uShallowWind wind;
    quietLayer(wind, 8, 8);
    ShallowGenerator& g = planeKick(wind, 1.0f, 0.0f, 5.0f, 4.0f);
    g.mForceBiasRatio = 0.5f;
    for (u32 frame = 0; frame < 10; ++frame)
        wind.advance(3.0f);
    for (u32 i = 0; i < 64; ++i) {
        ASSERT_EQ(wind.depth()[i], 50.0f) << i;
        ASSERT_EQ(wind.velocityX()[i], 0.0f);
    }
    // The kicks did land in the force buffer, along x only.
    EXPECT_GT(wind.currentCells()[4 + 3 * 8].x, 0.0f);
    EXPECT_EQ(wind.currentCells()[4 + 3 * 8].y, 0.0f);
    const Vector3 at = wind.getWindAt(wind.getCellCentre(2, 5));
    EXPECT_FLOAT_EQ(at.x, 4.0f * 0.5f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 0.0f);
}

TEST_F(ShallowWindTest, TheOuterRingIsNeverUpdated) {
    uShallowWind wind;
    const u32 n = 10;
    quietLayer(wind, n, n);
    planeKick(wind, 0.6f, 0.8f, 5.0f, 10.0f);
    for (u32 frame = 0; frame < 30; ++frame)
        wind.advance(3.0f);
    bool interiorFlows = false;
    for (u32 row = 0; row < n; ++row) {
        for (u32 column = 0; column < n; ++column) {
            const u32 i = column + row * n;
            const Vector3& out = wind.previousCells()[i];
            EXPECT_EQ(out.y, 0.0f);
            if (!onRing(column, row, n, n)) {
                interiorFlows = interiorFlows || out.x != 0.0f || out.z != 0.0f;
                continue;
            }
            EXPECT_EQ(out.x, 0.0f) << column << ", " << row;
            EXPECT_EQ(out.z, 0.0f);
            EXPECT_EQ(wind.velocityX()[i], 0.0f);
            EXPECT_EQ(wind.velocityZ()[i], 0.0f);
            EXPECT_EQ(wind.depth()[i], 50.0f);
        }
    }
    EXPECT_TRUE(interiorFlows);
}

TEST_F(ShallowWindTest, NarrowGridsSkipTheInteriorWork) {
    struct Case {
        u32 nx, nz;
    } const cases[] = {{2, 6}, {6, 2}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.nz);
        uShallowWind wind;
        quietLayer(wind, c.nx, c.nz);
        // Upwards through every cell centre.
        planeKick(wind, 0.0f, 1.0f, 0.0f, 10.0f);
        for (u32 frame = 0; frame < 5; ++frame)
            wind.advance(3.0f);
        ASSERT_EQ(wind.getCellCount(), c.nx * c.nz);
        for (u32 i = 0; i < c.nx * c.nz; ++i) {
            EXPECT_EQ(wind.depth()[i], 50.0f);
            EXPECT_EQ(wind.previousCells()[i].x, 0.0f);
            EXPECT_EQ(wind.previousCells()[i].z, 0.0f);
        }
        EXPECT_GT(wind.currentCells()[0].y, 0.0f);
    }
}

// A strong ambient flow traces every cell back past the far corner: the sample is the corner cell
// itself (there is no row or column beyond it), at rest depth.
TEST_F(ShallowWindTest, TracesPastTheFarCornerSampleTheLastCell) {
    uShallowWind wind;
    const u32 n = 6;
    quietLayer(wind, n, n);
    planeKick(wind, 0.0f, 1.0f, 0.0f, 10.0f);
    wind.mAmbientVelocityX = -1000.0f;
    wind.mAmbientVelocityZ = -1000.0f;
    wind.applyGenerators();
    EXPECT_NEAR(wind.depth()[2 + 2 * n], 60.0, 1e-4);
    wind.stepField();
    for (u32 i = 0; i < n * n; ++i)
        EXPECT_EQ(wind.depth()[i], 50.0f) << i;
}

TEST_F(ShallowWindTest, ReinitialisingRestoresTheRestState) {
    uShallowWind wind;
    quietLayer(wind, 8, 8);
    planeKick(wind, 0.6f, 0.8f, 5.0f, 10.0f);
    for (u32 frame = 0; frame < 5; ++frame)
        wind.advance(3.0f);
    ASSERT_NE(wind.depth()[4 + 3 * 8], 50.0f);
    wind.setIteratorZ(5);
    ASSERT_EQ(wind.getCellCount(), 40u);
    for (u32 i = 0; i < 40; ++i) {
        EXPECT_EQ(wind.depth()[i], 50.0f);
        EXPECT_EQ(wind.velocityX()[i], 0.0f);
        EXPECT_EQ(wind.previousCells()[i].x, 0.0f);
        EXPECT_EQ(wind.currentCells()[i].y, 0.0f);
    }
}

} // namespace

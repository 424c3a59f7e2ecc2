/*
 * Checks a wind field held as a grid of cells: when its steps run, how its four generators push
 * the cells, how the wave step spreads that push and what a position query returns. Kicks are read
 * back from the current buffer and queries from the previous one, with a steady bias force added
 * at query time; a step then rotates the three buffers. Expected values are recomputed here in
 * double precision. Because kicks draw from the shared generator, the fixture saves and restores
 * it, and tests predict draws by copying it before the field runs. A grid must be built, by init
 * or an accepted cell count, before cells are touched.
 */
#include "engine/app/shell/main_system.h"
#include "engine/core/math/random.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/shallow_wind.h"
#include "engine/model/vegetation/wind_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Generator = uWind::WindGenerator;

// Double precision keeps the rounding of the expected values far below the 1e-4 to 1e-7 tolerances
// used against the field's floats.
struct Dir3d {
    double x, y, z;
};

// A vector shorter than the threshold comes back unchanged, so a zero vector stays zero instead of
// dividing by zero. The sphere test depends on this for the cell that sits on the sphere's centre.
Dir3d unitDirection(Dir3d v) {
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length < 1.1920929e-7 ? v : Dir3d{v.x / length, v.y / length, v.z / length};
}

// A field that counts its steps and can be given an empty grid, which the setters refuse.
class ProbeWind : public uWind {
public:
    // Counts first and then runs the real step, so the timing tests see how many steps one call to
    // advance made while the field still behaves normally.
    void stepField() override {
        ++steps;
        uWind::stepField();
    }
    // Writes the counts directly, past the setters' refusal of zero, and then calls init so that
    // the buffers and the box match the new counts.
    void forceGrid(u32 columns, u32 rows) {
        mIteratorX = columns;
        mIteratorZ = rows;
        init();
    }
    // Uses the size of the stored vector as the cell size, so the limit under test is the one for
    // real buffers. Nothing is allocated, which lets a test ask about huge grids.
    static u32 cellsFor(u32 columns, u32 rows) { return gridCellCount(columns, rows, sizeof(Vector3)); }

    u32 steps = 0;
};

// The field's kicks draw from the engine's shared generator; every test gets it back as it was.
class WindFieldTest : public ::testing::Test {
protected:
    // The generator is saved by value, so its whole state returns in the destructor even when a
    // failed ASSERT leaves the test early.
    WindFieldTest() : mSavedRandom(gRandom) {}
    ~WindFieldTest() override { gRandom = mSavedRandom; }

    // A 5 x 5 grid of pitch 10 around the origin (cell centres at -20, -10, 0, 10, 20) with every
    // generator off.
    static void quietGrid(ProbeWind& wind) {
        // No init call is needed here, because each count that is accepted rebuilds the field.
        // Five cells of pitch 10 span -25 to 25, which is where the box faces used in later tests
        // come from.
        wind.setGridPitch(10.0f);
        wind.setIteratorX(5);
        wind.setIteratorZ(5);
        for (Generator& g : wind.mWindGenerator)
            g.mBeFlag = false;
    }

    // A generator that kicks on every update, the first time with exactly mMaxForce
    // (4 x 0.5 x 0.5 = 1; the sequence then falls to 0) and no random spread.
    static void kickEveryUpdate(Generator& g, f32 maxForce) {
        // A logistic time of 0 lets the generator fire on each update. Only the first kick has the
        // full force, so tests that compare against maxForce call applyGenerators once per setup.
        g.mBeFlag = true;
        g.mLogisticTime = 0;
        g.mLogisticCoef = 4.0f;
        g.mLogisticVal = 0.5f;
        g.mForceRandomRatio = 0.0f;
        g.mMaxForce = maxForce;
    }

private:
    XorShiftRandom mSavedRandom;
};

// The accumulator must be strictly above the interval for a step to run. Without recovery it is
// then cleared; with recovery one interval is subtracted and the check repeats within the same
// frame. For a delta of 7 and an interval of 2 that gives 7, 5, 3, 1: three steps with 1 left
// over.
TEST_F(WindFieldTest, StepsRunWhenTheAccumulatorPassesTheInterval) {
    struct Case {
        const char* name;
        f32 interval;
        bool recoverable;
        std::vector<f32> deltas;
        std::vector<u32> stepsAfterFrame; // cumulative
        f32 accumulatorLeft;
    } const cases[] = {
        // 2 is not above 2: the third frame steps, and the accumulator restarts at 0.
        {"every third frame", 2.0f, false, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 2, 2, 2, 3}, 0.0f},
        // The remainder of 1 is kept: every second frame after the first step.
        {"recoverable", 2.0f, true, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 2, 3, 3}, 2.0f},
        {"one long frame, recoverable", 2.0f, true, {7}, {3}, 1.0f},
        {"one long frame, one step", 2.0f, false, {7}, {1}, 0.0f},
        // An interval that makes no progress steps once a frame instead of for ever.
        {"zero interval, recoverable", 0.0f, true, {1, 1, 1}, {1, 2, 3}, 0.0f},
    };
    // Each case gets a new field, since steps and the accumulator would otherwise carry over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWind wind;
        wind.init();
        wind.mUpdateInterval = c.interval;
        wind.mRecoveriable = c.recoverable;
        for (std::size_t frame = 0; frame < c.deltas.size(); ++frame) {
            wind.advance(c.deltas[frame]);
            EXPECT_EQ(wind.steps, c.stepsAfterFrame[frame]) << "frame " << frame + 1;
            // The stored delta is the length of the frame just passed in, whether or not a step
            // ran in it.
            EXPECT_EQ(wind.mDeltaTime, c.deltas[frame]);
        }
        EXPECT_FLOAT_EQ(wind.getAccumulator(), c.accumulatorLeft);
    }
}

// move takes the main system's frame delta; the fixture puts the main system back.
class WindFieldMoveTest : public WindFieldTest {
protected:
    // Members are initialised in declaration order, so mSaved reads the instance pointer before
    // the replacement sMain is constructed. Swapping the two declarations would break that.
    WindFieldMoveTest() : mSaved(sMain::spInstance), mMain(std::make_unique<sMain>()) {}
    ~WindFieldMoveTest() override {
        // The temporary system is destroyed first and the pointer restored last, so whatever its
        // destructor does to the static pointer is overwritten.
        mMain.reset();
        sMain::spInstance = mSaved;
    }
    sMain& main() { return *mMain; }

private:
    sMain* mSaved;
    std::unique_ptr<sMain> mMain;
};

// The first delta of 2.5 exceeds the default interval and clears the accumulator. The second of 1
// does not reach it, so the count stays at 1 and the accumulator holds exactly 1.
TEST_F(WindFieldMoveTest, MoveStepsByTheMainSystemsDelta) {
    ProbeWind wind;
    wind.init();
    main().mDeltaTime = 2.5f;
    wind.move();
    EXPECT_EQ(wind.steps, 1u);
    EXPECT_EQ(wind.mDeltaTime, 2.5f);
    main().mDeltaTime = 1.0f;
    wind.move();
    EXPECT_EQ(wind.steps, 1u);
    EXPECT_FLOAT_EQ(wind.getAccumulator(), 1.0f);
}

// The waiting count must pass the logistic time, not just reach it, so a time of 16 gives a period
// of 17 updates: 17, 34, 51. Calling applyGenerators directly leaves the step interval out of the
// picture.
TEST_F(WindFieldTest, GeneratorsKickOnceTheirLogisticTimeHasPassed) {
    struct Case {
        u32 logisticTime;
        u32 updates;
        std::vector<u32> kickUpdates;
    } const cases[] = {
        {16, 51, {17, 34, 51}},
        {0, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logisticTime);
        ProbeWind wind;
        quietGrid(wind);
        Generator& g = wind.mWindGenerator[3];
        g.mBeFlag = true;
        g.mLogisticTime = c.logisticTime;
        g.mMaxForce = 2.0f;
        std::vector<u32> kicks;
        // Mirrors the generator's default start value. The first kick takes it to 3.9 x 0.01 x
        // 0.99 = 0.03861, which at a maximum force of 2 is a force of 0.07722; the second takes it
        // to about 0.1448.
        f32 expectedValue = 0.01f;
        for (u32 update = 1; update <= c.updates; ++update) {
            const f32 before = g.mLogisticVal;
            wind.applyGenerators();
            // A kick is recognised by the logistic value changing. This works because none of the
            // values reached here maps onto itself.
            if (g.mLogisticVal != before) {
                kicks.push_back(update);
                expectedValue = 3.9f * expectedValue * (1.0f - expectedValue);
                EXPECT_FLOAT_EQ(g.mLogisticVal, expectedValue);
                EXPECT_FLOAT_EQ(g.mCurrentForce, 2.0f * expectedValue);
            }
        }
        EXPECT_EQ(kicks, c.kickUpdates);
    }
}

// Zero is a fixed point of the logistic map (3.9 x 0 x 1 = 0), so kicks keep firing but add
// nothing and the stored cells stay at zero. What a query returns is then the bias force alone.
TEST_F(WindFieldTest, ALogisticValueOfZeroLeavesOnlyTheBiasForce) {
    ProbeWind wind;
    wind.init();
    for (Generator& g : wind.mWindGenerator) {
        g.mLogisticVal = 0.0f;
        g.mLogisticTime = 0;
    }
    wind.mWindGenerator[0].mForceBiasRatio = 0.5f;
    for (u32 frame = 0; frame < 40; ++frame)
        wind.advance(3.0f);
    // Each delta of 3 must give exactly one step. The ASSERT stops the test if the field never
    // advanced, as the zero cells below would then prove nothing.
    ASSERT_EQ(wind.steps, 40u);
    for (u32 i = 0; i < wind.getCellCount(); ++i) {
        const Vector3& cell = wind.previousCells()[i];
        ASSERT_EQ(cell.x, 0.0f);
        ASSERT_EQ(cell.y, 0.0f);
        ASSERT_EQ(cell.z, 0.0f);
    }
    // Generator 0: plane, 3 x 0.5 along its normal; generator 2: sphere at (180, -10, 0), 2 x 0.1
    // away from its centre; generator 1 has no bias.
    const Dir3d n0 = unitDirection({0.4, 0.2, 0.9});
    // The sphere's push is measured from the centre of the cell, not from the queried point (6, 0,
    // 7). The cell is about 175 units from a sphere of radius 30 and still feels it, so the bias
    // force has no reach limit here as kicks do.
    const Dir3d cell = {5.0, 0.0, 5.0}; // centre of the cell at column 20, row 20
    // The offset is (-175, 10, 5) with a length of about 175.36, so this generator adds roughly
    // -0.2 in X and very little in Y and Z.
    const Dir3d away = unitDirection({cell.x - 180.0, cell.y + 10.0, cell.z});
    const Vector3 wind0 = wind.getWindAt(Vector3{6.0f, 0.0f, 7.0f, 0.0f});
    EXPECT_NEAR(wind0.x, 1.5 * n0.x + 0.2 * away.x, 1e-5);
    EXPECT_NEAR(wind0.y, 1.5 * n0.y + 0.2 * away.y, 1e-5);
    EXPECT_NEAR(wind0.z, 1.5 * n0.z + 0.2 * away.z, 1e-5);
    EXPECT_EQ(wind0.w, 0.0f);
}

// Pins down the defaults of each generator slot. Other tests rely on them, for instance on slot 2
// being the sphere at (180, -10, 0) with radius 30.
TEST_F(WindFieldTest, TheFourGeneratorsStartWithTheirOwnDefaults) {
    ProbeWind wind;
    wind.init();
    struct Case {
        bool enabled;
        u32 type;
        f32 maxForce;
        Dir3d normal;
        f32 dist;
        f32 bias;
        Dir3d spherePos;
        f32 radius;
        u32 logisticTime;
    } const cases[] = {
        {true, Generator::kPlane, 3.0f, unitDirection({0.4, 0.2, 0.9}), 200.0f, 0.0f, {0, 0, 0}, 50.0f, 40},
        {true, Generator::kPlane, 15.0f, unitDirection({-1.0, 0.4, 1.0}), 150.0f, 0.0f, {0, 0, 0}, 50.0f, 16},
        {true, Generator::kSphere, 2.0f, {0, 0, 1}, 0.0f, 0.1f, {180, -10, 0}, 30.0f, 2},
        {false, Generator::kPlane, 1.0f, {0, 0, 1}, 0.0f, 0.0f, {0, 0, 0}, 50.0f, 16},
    };
    for (u32 i = 0; i < uWind::kGenerators; ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const Generator& g = wind.mWindGenerator[i];
        EXPECT_EQ(g.mBeFlag, c.enabled);
        EXPECT_EQ(g.mGeneratorType, c.type);
        EXPECT_EQ(g.mMaxForce, c.maxForce);
        // The normals get a tolerance because they were normalised in float; the values assigned
        // as plain constants are compared exactly.
        EXPECT_NEAR(g.mLocalPlane.normal.x, c.normal.x, 1e-7);
        EXPECT_NEAR(g.mLocalPlane.normal.y, c.normal.y, 1e-7);
        EXPECT_NEAR(g.mLocalPlane.normal.z, c.normal.z, 1e-7);
        EXPECT_EQ(g.mLocalPlane.dist, c.dist);
        EXPECT_EQ(g.mForceBiasRatio, c.bias);
        EXPECT_EQ(g.mLocalSphere.pos.x, c.spherePos.x);
        EXPECT_EQ(g.mLocalSphere.pos.y, c.spherePos.y);
        EXPECT_EQ(g.mLocalSphere.pos.z, c.spherePos.z);
        EXPECT_EQ(g.mLocalSphere.r, c.radius);
        EXPECT_EQ(g.mLogisticTime, c.logisticTime);
        // These three values, the random ratio and the two logistic settings, are the same for all
        // four slots, so they are not part of the table.
        EXPECT_EQ(g.mForceRandomRatio, 0.5f);
        EXPECT_EQ(g.mLogisticCoef, 3.9f);
        EXPECT_EQ(g.mLogisticVal, 0.01f);
        EXPECT_EQ(g.getOwner(), &wind);
        // With the base at the origin d = -(n . (0 - n dist)) = dist.
        EXPECT_NEAR(g.worldPlane().d, c.dist, 1e-4);
    }
}

// A plane kick adds the full force along the normal to cells whose centre is at most 1 unit from
// the plane, and nothing beyond that. At dist -11 the plane is x = 11: column 3, centred at 10, is
// exactly 1 away and is hit, while column 4 is 9 away.
TEST_F(WindFieldTest, PlaneKicksReachTheCellsWithinOneUnit) {
    struct Case {
        const char* name;
        f32 dist; // the plane x = -dist
        std::vector<u32> columns;
    } const cases[] = {
        {"through the centres of column 3", -10.0f, {3}},
        {"exactly one unit from column 3", -11.0f, {3}},
        {"halfway between columns", -15.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWind wind;
        quietGrid(wind);
        Generator& g = wind.mWindGenerator[0];
        kickEveryUpdate(g, 6.0f);
        // Given with length 2 on purpose: the setter normalises it, so the kick is 6 and not 12.
        g.setLocalPlaneNormal(Vector3{2.0f, 0.0f, 0.0f, 0.0f});
        g.setLocalPlaneDist(c.dist);
        wind.applyGenerators();
        for (u32 row = 0; row < 5; ++row) {
            for (u32 column = 0; column < 5; ++column) {
                bool kicked = false;
                for (u32 k : c.columns)
                    kicked = kicked || k == column;
                // Cells are stored row by row, with the column running along X and the row along
                // Z. Kicks land in the current buffer, so no step is needed to see them.
                const Vector3& cell = wind.currentCells()[column + row * 5];
                EXPECT_EQ(cell.x, kicked ? 6.0f : 0.0f) << column << ", " << row;
                EXPECT_EQ(cell.y, 0.0f);
                EXPECT_EQ(cell.z, 0.0f);
            }
        }
    }
}

// Each cell touched is pushed along the line from the sphere's centre to its own, with a force
// scaled by one random draw per cell.
TEST_F(WindFieldTest, SphereKicksPushAwayFromTheCentreWithARandomSpread) {
    ProbeWind wind;
    quietGrid(wind);
    Generator& g = wind.mWindGenerator[2];
    kickEveryUpdate(g, 4.0f);
    g.mGeneratorType = Generator::kSphere;
    g.mForceRandomRatio = 0.5f;
    g.setLocalSpherePos(Vector3{0.0f, 0.0f, 0.0f, 0.0f});
    g.setLocalSphereRadius(10.0f);
    // A copy taken before the kicks replays the same sequence. The loops below must visit the
    // cells in the field's order, row by row, or the draws would be matched to the wrong cells.
    XorShiftRandom draws = gRandom;
    wind.applyGenerators();
    for (u32 row = 0; row < 5; ++row) {
        for (u32 column = 0; column < 5; ++column) {
            const Dir3d centre{-20.0 + 10.0 * column, 0.0, -20.0 + 10.0 * row};
            const double distance2 = centre.x * centre.x + centre.z * centre.z;
            // Of the 25 cells only the centre and its four direct neighbours, 10 away, pass the
            // limit of 11. The diagonal ones are about 14.1 away.
            Dir3d expected{0, 0, 0};
            // A cell is a sphere of radius 1 against the generator's radius 10.
            if (distance2 <= 11.0 * 11.0) {
                // Scales a 32-bit draw to the range from 0 up to but not including 1. With a ratio
                // of 0.5 the force is 4 x (1.5 - u), so it runs from 6 down to just above 2.
                const double u = static_cast<double>(draws.next()) / 4294967296.0;
                const double force = 4.0 * (0.5 + 1.0 - 2.0 * u * 0.5);
                const Dir3d d = unitDirection(centre);
                expected = {d.x * force, d.y * force, d.z * force};
            }
            const Vector3& cell = wind.currentCells()[column + row * 5];
            EXPECT_NEAR(cell.x, expected.x, 1e-5) << column << ", " << row;
            EXPECT_NEAR(cell.y, expected.y, 1e-5);
            EXPECT_NEAR(cell.z, expected.z, 1e-5);
        }
    }
    // One draw for each of the five cells touched (the centre one with a zero direction).
    EXPECT_EQ(gRandom.next(), draws.next());
}

// The new value of a cell is half the sum of its four neighbours in the current buffer, less its
// own value in the previous one, times the damping factor. At the edge the cell's own previous
// value stands in for the missing neighbour.
TEST_F(WindFieldTest, TheWaveStepAveragesNeighboursAndRotatesTheBuffers) {
    ProbeWind wind;
    wind.setIteratorX(3);
    wind.setIteratorZ(2);
    wind.mDumpingCoef = 0.9f;
    const u32 nx = 3, nz = 2;
    // The three addresses are kept because the step rotates the buffers: afterwards the results
    // are read through the old next pointer.
    Vector3* previous = wind.previousCells();
    Vector3* current = wind.currentCells();
    Vector3* next = wind.nextCells();
    for (u32 i = 0; i < nx * nz; ++i) {
        previous[i] = Vector3{0.5f * i, -1.0f, 0.25f * i * i, 0.0f};
        current[i] = Vector3{1.0f + i, 2.0f * i, -3.0f + i, 0.0f};
    }
    auto component = [](const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    double expected[6][3];
    for (u32 r = 0; r < nz; ++r) {
        for (u32 c = 0; c < nx; ++c) {
            const u32 i = c + r * nx;
            for (int a = 0; a < 3; ++a) {
                const double own = component(previous[i], a);
                const double left = c > 0 ? component(current[i - 1], a) : own;
                const double right = c + 1 < nx ? component(current[i + 1], a) : own;
                const double up = r > 0 ? component(current[i - nx], a) : own;
                const double down = r + 1 < nz ? component(current[i + nx], a) : own;
                // For cell 0 in X the own value is 0, the right neighbour 2 and the one below 4,
                // with the two missing sides counting as 0. That gives (6 x 0.5 - 0) x 0.9 = 2.7.
                expected[i][a] = ((left + right + up + down) * 0.5 - own) * 0.9;
            }
        }
    }
    // The expected values must be complete before this call, since they are worked out from the
    // buffers as they stood before the step.
    wind.stepField();
    EXPECT_EQ(wind.previousCells(), current);
    EXPECT_EQ(wind.currentCells(), next);
    EXPECT_EQ(wind.nextCells(), previous);
    for (u32 i = 0; i < nx * nz; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(next[i].x, expected[i][0], 1e-5);
        EXPECT_NEAR(next[i].y, expected[i][1], 1e-5);
        EXPECT_NEAR(next[i].z, expected[i][2], 1e-5);
        EXPECT_EQ(next[i].w, 0.0f);
    }
}

// The index is column + row x 5, counted from the near corner. For (-12, 50, 3) the column is 13 /
// 10 = 1 and the row 28 / 10 = 2, hence 11. A position on a far face would give column or row 5
// and is held to 4 instead.
TEST_F(WindFieldTest, QueriesFindTheirCellOrNothing) {
    ProbeWind wind;
    quietGrid(wind);
    // A sphere bias makes the steady force differ from cell to cell.
    Generator& g = wind.mWindGenerator[2];
    g.mBeFlag = true;
    g.mGeneratorType = Generator::kSphere;
    g.mMaxForce = 2.0f;
    g.mForceBiasRatio = 0.5f;
    g.setLocalSpherePos(Vector3{-40.0f, 0.0f, -30.0f, 0.0f});
    // Each cell gets its own values, and the 100 in Y keeps even cell 0 distinct from the zero
    // answer for a position outside.
    for (u32 i = 0; i < wind.getCellCount(); ++i)
        wind.previousCells()[i] = Vector3{static_cast<f32>(i), 100.0f + i, -static_cast<f32>(i), 0.0f};

    struct Case {
        const char* name;
        Vector3 position;
        s32 index; // -1: outside
    } const cases[] = {
        {"inside", {-12.0f, 50.0f, 3.0f, 0.0f}, 2 * 5 + 1},
        {"the far X face", {25.0f, 0.0f, 0.0f, 0.0f}, 2 * 5 + 4},
        {"the far Z face", {0.0f, 0.0f, 25.0f, 0.0f}, 4 * 5 + 2},
        {"the far corner", {25.0f, 0.0f, 25.0f, 0.0f}, 24},
        {"the near corner", {-25.0f, 0.0f, -25.0f, 0.0f}, 0},
        {"just inside in Y", {0.0f, 99999.0f, 0.0f, 0.0f}, 12},
        {"above the box", {0.0f, 100001.0f, 0.0f, 0.0f}, -1},
        {"below the box", {0.0f, -100001.0f, 0.0f, 0.0f}, -1},
        {"past the far X face", {25.01f, 0.0f, 0.0f, 0.0f}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wind.getCellIndex(c.position), c.index);
        const Vector3 at = wind.getWindAt(c.position);
        // Outside the box the expected wind stays zero: a query there gets no steady force either.
        Dir3d expected{0, 0, 0};
        if (c.index >= 0) {
            const u32 column = static_cast<u32>(c.index) % 5, row = static_cast<u32>(c.index) / 5;
            // The steady force is 2 x 0.5 = 1, so the unit direction is added as it is. Cell 11 is
            // centred at (-10, 0, 0), an offset of (30, 0, 30) from the sphere, which adds about
            // 0.707 in X and Z.
            const Dir3d away = unitDirection({-20.0 + 10.0 * column + 40.0, 0.0, -20.0 + 10.0 * row + 30.0});
            expected = {c.index + away.x, 100.0 + c.index + away.y, -c.index + away.z};
        }
        EXPECT_NEAR(at.x, expected.x, 1e-5);
        EXPECT_NEAR(at.y, expected.y, 1e-5);
        EXPECT_NEAR(at.z, expected.z, 1e-5);
        EXPECT_EQ(at.w, 0.0f);
    }
}

// With a scale of 2, (40, 0, -40) becomes (20, 0, -20), which is column 4 of row 0, and 60 becomes
// 30, past the face at 25.
TEST_F(WindFieldTest, PositionsAreDividedByTheBaseScale) {
    ProbeWind wind;
    quietGrid(wind);
    wind.setBaseScale(2.0f);
    EXPECT_EQ(wind.getCellIndex(Vector3{40.0f, 0.0f, -40.0f, 0.0f}), 0 * 5 + 4);
    EXPECT_EQ(wind.getCellIndex(Vector3{60.0f, 0.0f, 0.0f, 0.0f}), -1);
}

// A refused value must leave both the setting and the stored cells alone. The marked cell and the
// kept buffer address would reveal a rebuild.
TEST_F(WindFieldTest, SettersRefuseAnEmptyGridAndAZeroScaleOrPitch) {
    ProbeWind wind;
    quietGrid(wind);
    wind.setBaseScale(2.0f);
    Vector3* cells = wind.previousCells();
    cells[7] = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    wind.setIteratorX(0);
    wind.setIteratorZ(0);
    wind.setBaseScale(0.0f);
    wind.setGridPitch(0.0f);
    EXPECT_EQ(wind.getIteratorX(), 5u);
    EXPECT_EQ(wind.getIteratorZ(), 5u);
    EXPECT_EQ(wind.getBaseScale(), 2.0f);
    EXPECT_EQ(wind.getGridPitch(), 10.0f);
    // Nothing was rebuilt.
    EXPECT_EQ(wind.previousCells(), cells);
    EXPECT_EQ(cells[7].y, 2.0f);

    // A count that is taken rebuilds the field, cleared, and the box follows.
    wind.setIteratorX(8);
    ASSERT_EQ(wind.getCellCount(), 8u * 5u);
    // The mark in cell 7 must be gone as well, since a rebuild keeps no wind from the smaller
    // grid.
    for (u32 i = 0; i < wind.getCellCount(); ++i)
        EXPECT_EQ(wind.previousCells()[i].y, 0.0f);
    // Eight columns of pitch 10 reach 40 to each side of the base, while the five rows still reach
    // 25.
    EXPECT_EQ(wind.getBoxMax().x, 40.0f);
    EXPECT_EQ(wind.getBoxMin().z, -25.0f);
}

// An empty grid has no buffers, so steps, kicks and queries all have to cope with null cell
// pointers while the timing goes on as usual.
TEST_F(WindFieldTest, AGridWithoutCellsKicksNothingAndAnswersZero) {
    for (const auto& [columns, rows] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        ProbeWind wind;
        wind.setGridPitch(10.0f);
        wind.forceGrid(columns, rows);
        Generator& g = wind.mWindGenerator[0];
        kickEveryUpdate(g, 5.0f);
        // A full bias force of 5 would show up in the query below if the answer were not cut short
        // when no cell is found.
        g.mForceBiasRatio = 1.0f;
        EXPECT_EQ(wind.getCellCount(), 0u);
        EXPECT_EQ(wind.previousCells(), nullptr);
        XorShiftRandom before = gRandom;
        // With recovery on, one long frame runs several steps. For an interval of 2, a delta of 9
        // steps at 9, 7, 5 and 3 and leaves 1.
        wind.mRecoveriable = true;
        wind.advance(9.0f);
        EXPECT_EQ(wind.steps, 4u);
        EXPECT_EQ(gRandom.next(), before.next()); // no cell drew a random factor
        // The box has no width, but the base is on its faces.
        EXPECT_EQ(wind.getCellIndex(Vector3{}), -1);
        const Vector3 at = wind.getWindAt(Vector3{});
        EXPECT_EQ(at.x, 0.0f);
        EXPECT_EQ(at.y, 0.0f);
        EXPECT_EQ(at.z, 0.0f);
    }
    // A grid whose buffers would not fit 32-bit sizes counts as empty.
    EXPECT_EQ(ProbeWind::cellsFor(65536, 65536), 0u);
    EXPECT_EQ(ProbeWind::cellsFor(40, 30), 1200u);
}

// Box and generator shapes are stored relative to the base and must follow it when it moves,
// including those of generators that are switched off.
TEST_F(WindFieldTest, MovingTheBaseMovesTheBoxAndTheGeneratorShapes) {
    ProbeWind wind;
    quietGrid(wind);
    Generator& plane = wind.mWindGenerator[0];
    plane.setLocalPlaneNormal(Vector3{0.0f, 3.0f, 4.0f, 0.0f});
    plane.setLocalPlaneDist(5.0f);
    Vector3 offset{10.0f, 20.0f, -30.0f, 0.0f};
    Vector3 origin{};
    // The field starts at the origin, so after this call its base is at the offset itself, (10,
    // 20, -30).
    wind.shiftOrigin(offset, origin);
    EXPECT_EQ(wind.getBoxMin().x, -15.0f);
    EXPECT_EQ(wind.getBoxMax().y, 20.0f + uWind::kBoxHalfHeight);
    EXPECT_EQ(wind.getBoxMax().z, -5.0f);
    // d = -(n . (P - n dist)) with n = (0, 0.6, 0.8), P = (10, 20, -30).
    EXPECT_NEAR(plane.worldPlane().normal.y, 0.6, 1e-7);
    // In numbers, -(0.6 x 17 + 0.8 x -34) = -(10.2 - 27.2) = 17.
    EXPECT_NEAR(plane.worldPlane().d, -(0.6 * (20.0 - 0.6 * 5.0) + 0.8 * (-30.0 - 0.8 * 5.0)), 1e-4);
    const Generator& sphere = wind.mWindGenerator[2];
    EXPECT_EQ(sphere.worldSphere().centre.x, 190.0f);
    EXPECT_EQ(sphere.worldSphere().centre.y, 10.0f);
    EXPECT_EQ(sphere.worldSphere().centre.z, -30.0f);
    EXPECT_EQ(sphere.worldSphere().radius, 30.0f);
    // A normal too short to normalise is kept as given.
    plane.setLocalPlaneNormal(Vector3{0.0f, 1e-8f, 0.0f, 0.0f});
    EXPECT_EQ(plane.mLocalPlane.normal.y, 1e-8f);
}

// Writing through a property must have the same effect as calling the setter: an accepted row
// count rebuilds the grid, and a zero is refused.
TEST_F(WindFieldTest, ThePropertiesReachTheSettersAndTheGenerators) {
    ProbeWind wind;
    wind.init();
    DvPropertyList list;
    wind.registerProperties(&list);
    DvProperty* rows = list.findByName("mIteratorZ");
    ASSERT_NE(rows, nullptr);
    rows->setU32(6);
    EXPECT_EQ(wind.getCellCount(), 40u * 6u);
    rows->setU32(0);
    EXPECT_EQ(wind.getIteratorZ(), 6u);
    DvProperty* scale = list.findByName("mBaseScale");
    ASSERT_NE(scale, nullptr);
    scale->setF32(0.0f);
    EXPECT_EQ(wind.getBaseScale(), 1.0f);

    DvProperty* generators = list.findByName("mWindGenerator");
    ASSERT_NE(generators, nullptr);
    EXPECT_EQ(generators->getCount(), uWind::kGenerators);
    // The array property hands out one element at a time, so the index has to be set before
    // getObject is called.
    generators->mIndex = 2;
    ASSERT_EQ(generators->getObject(), &wind.mWindGenerator[2]);

    DvPropertyList generatorList;
    wind.mWindGenerator[1].registerProperties(&generatorList);
    DvProperty* normal = generatorList.findByName("mLocalPlane.normal");
    ASSERT_NE(normal, nullptr);
    // A length of 2 shows that the write passes through the normalising setter and that the world
    // plane is refreshed at once, without a step.
    normal->setVector3(Vector3{0.0f, 0.0f, -2.0f, 0.0f});
    EXPECT_EQ(wind.mWindGenerator[1].worldPlane().normal.z, -1.0f);
    // n . x + dist = 0 with dist 150 below the base: d = -(n . (0 - n 150)) = 150.
    EXPECT_NEAR(wind.mWindGenerator[1].worldPlane().d, 150.0, 1e-4);
}

// Looks up each class by its registered name, checks its place in the class tree and creates an
// instance from the record alone.
TEST(WindFieldClassesTest, TheFieldsAndGeneratorsAreCreatableByName) {
    struct Case {
        const char* name;
        DvDTI* record;
        DvDTI* parent;
    } const cases[] = {
        {"uWind", &uWind::sDTI, &cUnit::sDTI},
        {"uWind::WindGenerator", &uWind::WindGenerator::sDTI, &DvObject::sDTI},
        {"uShallowWind", &uShallowWind::sDTI, &uWind::sDTI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvDTI* record = DvDTI::findByName(c.name, &DvDTI::rootRecord);
        // An ASSERT, because the lines below dereference the record and a failed lookup would give
        // null.
        ASSERT_EQ(record, c.record);
        EXPECT_EQ(record->parent(), c.parent);
        EXPECT_TRUE(record->isCreatable());
        std::unique_ptr<DvObject> made(record->newInstance());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getDTI(), c.record);
        // The object must start on a 16-byte boundary also when it is created through its record.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    }
}

} // namespace

// A swaying model in a scene with a moving directional and a moving point wind, over 600 frames:
// the wind rows each primitive's draw carries must stand for the force both winds exert at that
// primitive. The rows are read back from the draws' shader records and turned into a force by the
// wave formulas the vertex shader evaluates, in double precision, then compared with getForceAt.

#include "engine/model/vegetation/tests/swing_model_fixture.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace sway_e2e {

using model_fixtures::ModBounds;
using model_fixtures::ModFileBuilder;
using model_fixtures::ModPrimitiveSpec;
using namespace swing_test;

using Vec3d = std::array<double, 3>;

constexpr u32 kFrames = 600;
constexpr u32 kPrimitives = 6;
constexpr double kHalfExtent = 0.5;
const Vector3 kUnitPosition{0.0f, 0.0f, -10.0f, 0.0f};
constexpr double kPi = 3.14159265358979323846;
// Lengths below the single-precision epsilon count as zero, in the shader as in the winds.
constexpr double kEpsilon = 1.1920929e-07;

// Primitive i's bounds centre in the model: a row along x, a little apart in y and z.
Vec3d primitiveCentre(u32 i) {
    return {-12.0 + 4.8 * i, 0.25 * i, 0.5 * (i % 2)};
}

ModFileBuilder swayModel() {
    ModFileBuilder b =
        swingPrimitivesModel(kPrimitives, primitiveCentre, static_cast<f32>(kHalfExtent), 0.9f);
    for (u32 k = 0; k < 3; ++k) {
        b.boxMin[k] = -13.0f;
        b.boxMax[k] = 13.0f;
    }
    b.sphere[3] = 23.0f;
    return b;
}

double dot(const Vec3d& a, const Vec3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Vec3d& a) {
    return std::sqrt(dot(a, a));
}
Vec3d rowXyz(const f32* row) {
    return {row[0], row[1], row[2]};
}
double clamp01(double x) {
    const double upper = x < 1.0 ? x : 1.0; // NaN becomes 1, as in the winds
    return upper > 0.0 ? upper : 0.0;
}

// The force one wind row stands for at p, and the bound on the single-precision error of the
// wind's own evaluation. The sine's argument is built from terms no larger than `size` (|p| |dir|
// |frequency| + |phase|, or the same over the point's distance from the origin), with about four
// roundings of that size; the sine and the force's few products add a handful of roundings relative
// to the peak force. So peak x (size + 8) x 4 x 2^-24 bounds the difference with room.
struct RowForce {
    Vec3d force{};
    double tolerance = 0.0;
};

// wave = (amplitude, frequency, phase, 0) and centre = the row of getCenter.
RowForce directionalForce(const f32* wave, const f32* centre, const Vec3d& p) {
    const Vec3d dir = rowXyz(centre);
    const double argument = dot(p, dir) * wave[1] + wave[2];
    const double scale = (std::sin(argument) + 1.0) * wave[0];
    RowForce out;
    for (u32 k = 0; k < 3; ++k)
        out.force[k] = dir[k] * scale;
    const double peak = 2.0 * std::fabs(wave[0]) * length(dir);
    const double size = length(p) * length(dir) * std::fabs(wave[1]) + std::fabs(wave[2]);
    out.tolerance = peak * (size + 8.0) * 4.0 * std::ldexp(1.0, -24);
    return out;
}

RowForce pointForce(const f32* wave, const f32* centre, const Vec3d& p) {
    const Vec3d c = rowXyz(centre);
    const Vec3d d{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    const double distance = length(d);
    const double argument = wave[1] * distance + wave[2];
    const double falloff = clamp01(1.0 - distance / centre[3]);
    const double scale = wave[0] * falloff * (std::sin(argument) + 1.0);
    RowForce out;
    for (u32 k = 0; k < 3; ++k)
        out.force[k] = (distance >= kEpsilon ? d[k] / distance : d[k]) * scale;
    const double peak = 2.0 * std::fabs(wave[0]);
    const double size = (length(p) + length(c)) * std::fabs(wave[1]) + std::fabs(wave[2]);
    out.tolerance = peak * (size + 8.0) * 4.0 * std::ldexp(1.0, -24);
    return out;
}

bool boxesOverlap(const Vector3Pair& a, const Vector3Pair& b) {
    return a.first.x <= b.second.x && b.first.x <= a.second.x && a.first.y <= b.second.y &&
           b.first.y <= a.second.y && a.first.z <= b.second.z && b.first.z <= a.second.z;
}

class SwayEndToEndTest : public SwingModelDrawTest {
protected:
    SwayEndToEndTest() {
        // Every draw's shader record keeps the wind block it was recorded with.
        source.mProgramObjects[0] = static_cast<u16>(kWindBlock);
        newContext(kModelTag);
    }

    // An alive, unculled swing model at kUnitPosition with one swing record a primitive.
    std::unique_ptr<uSwingModel> swayingUnit() {
        rModel* model = load(swayModel());
        SwingFileWriter w;
        for (u32 i = 0; i < kPrimitives; ++i) {
            const f32 tag = static_cast<f32>(i);
            w.records.push_back(swingRecord(16 * i, 12, 0, {tag, 1, 0}, {0, tag, 1}));
        }
        auto unit = unitOf<uSwingModel>(model, kUnitPosition);
        unit->mSwingModel.setSwing(loadSwing(w));
        return unit;
    }
};

TEST_F(SwayEndToEndTest, EachPrimitivesWindRowsStandForTheForceOfBothMovingWinds) {
    auto* directional = new uGrassWindDirection();
    directional->mAmplification = 3.0f;
    directional->mFrequency = 0.7f;
    directional->mPhase = 2.0f;
    auto* point = new uGrassWindPoint(Vector3{}, 4.0f);
    point->mAmplification = 5.0f;
    point->mFrequency = 1.3f;
    point->mPhase = 3.0f;
    ASSERT_TRUE(units->add(0, directional));
    ASSERT_TRUE(units->add(0, point));
    auto unit = swayingUnit();

    u32 rowsWithPoint = 0;
    u32 pointForcesFelt = 0;
    double lowestPhase = 10.0, highestPhase = -10.0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        // The point sweeps along the row of primitives and back; the direction turns and breathes.
        const double t = frame / static_cast<double>(kFrames);
        point->mPoint = Vector3{static_cast<f32>(15.0 * std::sin(4.0 * kPi * t)), 0.3f, -10.2f, 0.0f};
        const double heading = 3.0 * t, strength = 1.0 + 0.2 * std::sin(7.0 * kPi * t);
        directional->mDirection = Vector3{static_cast<f32>(std::sin(heading) * strength), 0.2f,
                                          static_cast<f32>(std::cos(heading) * strength), 0.0f};
        units->move();
        units->lateMove();
        scene->move();
        lowestPhase = std::min<double>(lowestPhase, point->mElapsedPhase);
        highestPhase = std::max<double>(highestPhase, point->mElapsedPhase);

        newContext(kModelTag);
        unit->draw(&d());
        std::vector<const DrawIndexedRecord*> draws;
        for (u32 k = 0; k < d().mTagNum; ++k)
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::IndexedDraw)
                draws.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(d(), k));
        ASSERT_EQ(draws.size(), kPrimitives);

        Vector3Pair pointBounds{};
        point->getBounds(&pointBounds);
        for (const DrawIndexedRecord* draw : draws) {
            const u32 i = draw->firstIndex / 3;
            ASSERT_LT(i, kPrimitives);
            SCOPED_TRACE(testing::Message() << "primitive " << i);
            ASSERT_NE(draw->records.shader, nullptr);
            const f32* rows = blockAddress(draw->records.shader->values()[0]);
            ASSERT_NE(rows, nullptr);

            const Vec3d local = primitiveCentre(i);
            const Vec3d p{local[0] + kUnitPosition.x, local[1] + kUnitPosition.y, local[2] + kUnitPosition.z};
            Vector3Pair box{};
            box.first = Vector3{static_cast<f32>(p[0] - kHalfExtent), static_cast<f32>(p[1] - kHalfExtent),
                                static_cast<f32>(p[2] - kHalfExtent), 0.0f};
            box.second = Vector3{static_cast<f32>(p[0] + kHalfExtent), static_cast<f32>(p[1] + kHalfExtent),
                                 static_cast<f32>(p[2] + kHalfExtent), 0.0f};
            const bool pointReaches = boxesOverlap(box, pointBounds);
            // Counts: directional, directional + point, all; no line wind here.
            ASSERT_EQ(rows[0], 1.0f);
            ASSERT_EQ(rows[1], pointReaches ? 2.0f : 1.0f);
            ASSERT_EQ(rows[2], rows[1]);

            const Vector3 at{static_cast<f32>(p[0]), static_cast<f32>(p[1]), static_cast<f32>(p[2]), 0.0f};
            Vector4 directionalWants{}, pointWants{};
            directional->getForceAt(&directionalWants, &at);
            point->getForceAt(&pointWants, &at);

            const RowForce fromDirectional = directionalForce(rows + 4, rows + 36, p);
            RowForce fromPoint;
            if (pointReaches) {
                ++rowsWithPoint;
                fromPoint = pointForce(rows + 8, rows + 40, p);
            }
            const double wants[2][3] = {{directionalWants.x, directionalWants.y, directionalWants.z},
                                        {pointWants.x, pointWants.y, pointWants.z}};
            // Per wind, and so their sum too. A point wind without a row must exert nothing here.
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_NEAR(fromDirectional.force[k], wants[0][k], fromDirectional.tolerance) << k;
                EXPECT_NEAR(fromPoint.force[k], wants[1][k], fromPoint.tolerance) << k;
            }
            if (length(fromPoint.force) > 0.1)
                ++pointForcesFelt;
        }
        if (HasFatalFailure())
            return;
    }
    // The sweep must have crossed primitives with a felt force, and the phases must have turned.
    EXPECT_GT(rowsWithPoint, kFrames / 4);
    EXPECT_GT(pointForcesFelt, kFrames / 8);
    EXPECT_GT(highestPhase - lowestPhase, 3.0);
    unit->mSwingModel.mpSwing = nullptr; // the fixture owns the resource
}

} // namespace sway_e2e

// One frame of 256 two-bone IK legs with ground checks: 256 model units of a leg each (hip, knee,
// ankle) on a 16 x 16 grid over a rolling floor of 1,000 triangles, each leg's IK unit reaching for
// a target that sways around its foot and sinks below the heel height, so that every check finds
// the floor, lifts the target and fits the foot. A frame is each target's step and each model's
// joint evaluation, which runs the unit on the ankle. The argument is the ground mode: 0 casts
// straight against the scene, 2 through the last hit, 3 over each leg's ground cache. The goal is
// under 0.5 ms a frame, and the cache at least three times faster than the direct casts;
// BM_TinyIKGroundChecks times the frame's checks alone.
#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/constraint/tiny_ik.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;

constexpr u32 kLegsPerSide = 16;
constexpr f32 kLegSpacing = 5.0f;
constexpr u32 kCellsX = 25, kCellsZ = 20; // two triangles a cell: 1,000
constexpr f32 kFloorHalf = 50.0f;
constexpr f32 kHipHeight = 0.9f;
constexpr f32 kBone = 0.5f;
constexpr f32 kHeel = 0.05f;
// Below the analytic floor by more than the flat triangles fall short of it.
constexpr f32 kSink = 0.05f;
constexpr u32 kWarmFrames = 60;

void registerClassesOnce() {
    static const bool registered = [] {
        registerCoreClasses();
        registerAppClasses();
        registerRenderClasses();
        registerModelClasses();
        registerCollisionClasses();
        return true;
    }();
    (void)registered;
}

f32 floorHeight(f32 x, f32 z) {
    return 0.3f * std::sin(x * 0.15f) * std::cos(z * 0.11f);
}

Vector3 floorPoint(u32 i, u32 k) {
    const f32 x = -kFloorHalf + 2.0f * kFloorHalf * static_cast<f32>(i) / kCellsX;
    const f32 z = -kFloorHalf + 2.0f * kFloorHalf * static_cast<f32>(k) / kCellsZ;
    return {x, floorHeight(x, z), z, 0.0f};
}

// The floor as one static body in a collision system of its own, the global instance while it
// lives.
class RollingFloor {
public:
    RollingFloor() : mpPrevious(sCollision::spInstance) {
        collision_fixtures::SbcMeshSpec spec;
        std::vector<collision_fixtures::SoupTriangle> faces;
        for (u32 i = 0; i < kCellsX; ++i)
            for (u32 k = 0; k < kCellsZ; ++k) {
                const Vector3 a = floorPoint(i, k), b = floorPoint(i + 1, k), c = floorPoint(i, k + 1),
                              d = floorPoint(i + 1, k + 1);
                // Wound to face up, as the one-sided segment casts meet them from above.
                faces.push_back({{a, c, b}});
                faces.push_back({{b, c, d}});
            }
        spec.parts = {faces};
        mBytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(mBytes.data(), static_cast<u32>(mBytes.size()), DvMemoryStream::kModeReadable);
        const bool loaded = mMesh.load(&in);
        mpSystem = std::make_unique<sCollision>();
        mReady = loaded && mpSystem->mpSbcArray != nullptr &&
                 mpSystem->mpSbcArray->registerSbc(&mMesh, 1, 0, true, 0) != 0xFFFFFFFFu;
    }
    ~RollingFloor() {
        mpSystem.reset();
        sCollision::spInstance = mpPrevious;
    }
    bool ready() const { return mReady; }

private:
    std::vector<u8> mBytes;
    rCollision mMesh;
    sCollision* mpPrevious;
    std::unique_ptr<sCollision> mpSystem;
    bool mReady = false;
};

struct Leg {
    std::unique_ptr<JointTableUnit> model;
    std::unique_ptr<uCnsTinyIK> unit;
    Vector3 home;
};

class LegField {
public:
    explicit LegField(u32 mode) {
        registerClassesOnce();
        for (u32 i = 0; i < kLegsPerSide * kLegsPerSide; ++i) {
            Leg leg;
            const f32 x = (static_cast<f32>(i % kLegsPerSide) - 7.5f) * kLegSpacing;
            const f32 z = (static_cast<f32>(i / kLegsPerSide) - 7.5f) * kLegSpacing;
            leg.home = {x, floorHeight(x, z), z, 0.0f};
            JointTableBuilder b;
            b.joint(1, 255, 0, kHipHeight, 0).joint(2, 0, 0, -kBone, 0).joint(3, 1, 0, -kBone, 0);
            leg.model = b.buildUnit();
            leg.model->unit.mPos = leg.home;
            leg.model->unit.updateLocalMatrix();
            leg.model->unit.updateWorldMatrix();
            leg.unit = std::make_unique<uCnsTinyIK>();
            uCnsTinyIK& u = *leg.unit;
            u.mJointNo[0] = 1;
            u.mJointNo[1] = 2;
            u.mJointNo[2] = 3;
            u.setAttr(uCnsTinyIK::kAttrTargetPos | uCnsTinyIK::kAttrGroundCheck | uCnsTinyIK::kAttrGroundFit);
            u.mCollisionMode = mode;
            u.mGroundOffset = kHeel;
            u.mGroundBlendDist = 0.1f;
            u.mCheckGroundLengthUpper = 1.0f;
            u.mCheckGroundLengthLower = 1.0f;
            // Around the hip, wide enough for the foot's sway: about one primitive each.
            u.mCashRange = 1.0f;
            u.mCashTargetJntNo = 1;
            u.setModel(&leg.model->unit);
            mLegs.push_back(std::move(leg));
        }
    }
    ~LegField() {
        // The units' ground caches go back to the floor's pool before it goes.
        for (Leg& leg : mLegs)
            leg.unit.reset();
    }

    void frame() {
        const f32 phase = static_cast<f32>(mFrame++) * (2.0f * 3.14159265f / 120.0f);
        for (u32 i = 0; i < mLegs.size(); ++i) {
            Leg& leg = mLegs[i];
            const f32 p = phase + 0.1f * static_cast<f32>(i);
            const f32 x = leg.home.x + 0.3f * std::sin(p);
            const f32 z = leg.home.z + 0.1f * std::cos(p);
            leg.unit->mEffPos = {x, floorHeight(x, z) + kHeel - kSink, z, 0.0f};
            leg.model->unit.updateWorldMatrix();
        }
    }
    // Only the ground checks of the frame's targets, without the solves.
    void checks() {
        const f32 phase = static_cast<f32>(mFrame++) * (2.0f * 3.14159265f / 120.0f);
        for (u32 i = 0; i < mLegs.size(); ++i) {
            Leg& leg = mLegs[i];
            const f32 p = phase + 0.1f * static_cast<f32>(i);
            const f32 x = leg.home.x + 0.3f * std::sin(p);
            const f32 z = leg.home.z + 0.1f * std::cos(p);
            Vector3 target{x, floorHeight(x, z) + kHeel - kSink, z, 0.0f};
            leg.unit->checkGround(&target);
        }
    }
    u32 cached() const {
        u32 n = 0;
        for (const Leg& leg : mLegs)
            n += leg.unit->mGroundCache.mNum;
        return n;
    }
    // Legs whose last check found the floor under the foot.
    u32 grounded() const {
        u32 n = 0;
        for (const Leg& leg : mLegs)
            n += leg.unit->mGroundState == uCnsTinyIK::kGroundOn ? 1u : 0u;
        return n;
    }

private:
    std::vector<Leg> mLegs;
    u32 mFrame = 0;
};

void BM_TinyIKLegsOnAFloor(benchmark::State& state) {
    registerClassesOnce();
    RollingFloor floor;
    if (!floor.ready()) {
        state.SkipWithError("the floor was refused");
        return;
    }
    LegField field(static_cast<u32>(state.range(0)));
    for (u32 i = 0; i < kWarmFrames; ++i)
        field.frame();
    if (field.grounded() != kLegsPerSide * kLegsPerSide) {
        state.SkipWithError(("only " + std::to_string(field.grounded()) + " legs found the floor").c_str());
        return;
    }
    for (auto _ : state)
        field.frame();
    state.counters["legs"] = static_cast<double>(kLegsPerSide * kLegsPerSide);
    state.counters["cached"] = static_cast<double>(field.cached());
}
BENCHMARK(BM_TinyIKLegsOnAFloor)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The same frame's 256 ground checks alone, by mode.
void BM_TinyIKGroundChecks(benchmark::State& state) {
    registerClassesOnce();
    RollingFloor floor;
    if (!floor.ready()) {
        state.SkipWithError("the floor was refused");
        return;
    }
    LegField field(static_cast<u32>(state.range(0)));
    for (u32 i = 0; i < kWarmFrames; ++i)
        field.checks();
    for (auto _ : state)
        field.checks();
}
BENCHMARK(BM_TinyIKGroundChecks)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

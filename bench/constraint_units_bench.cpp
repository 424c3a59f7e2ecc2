// One frame of the constraint units of 128 characters on a rolling floor of 1,000 triangles: each
// character a model (pelvis, two legs of hip, knee and ankle, a head with two eyes) on a 16 x 8
// grid, each leg's two-bone IK unit reaching for a target that sways around its foot and sinks
// below the heel height, so that every ground check finds the floor, lifts the target and fits the
// foot, and each eye's look-at unit turning it toward a point that wanders in front of the head:
// 256 IK units with ground checks and 256 look-at units. A frame sets each target (from a loop of
// 120 frames worked out up front) and runs each model's joint evaluation, which runs the units on
// the ankles and the eyes. The argument is the IK units' ground mode: 0 casts straight against the
// scene, 2 through the last hit, 3 over a ground cache around the pelvis that the left leg keeps
// and the right leg shares (one cache a character: the collision system's pool holds 157 lists,
// too few for one a leg). The goal is under 0.5 ms a frame with nothing allocated, and the cached
// checks at least three times faster than the direct casts; BM_ConstraintUnitsGroundChecks times
// the frame's checks alone, and BM_ConstraintUnitsGroundChecksBodyChanges the cached ones while a
// static body changes every frame.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/constraint/look_at_constraint.h"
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

constexpr u32 kColumns = 16, kRows = 8;
constexpr u32 kCharacters = kColumns * kRows;
constexpr u32 kLegs = 2 * kCharacters;
constexpr f32 kColumnSpacing = 5.0f, kRowSpacing = 10.0f;
constexpr u32 kCellsX = 25, kCellsZ = 20; // two triangles a cell: 1,000
constexpr f32 kFloorHalf = 50.0f;
constexpr f32 kHipHeight = 0.9f;
constexpr f32 kHipHalfWidth = 0.15f;
constexpr f32 kBone = 0.5f;
constexpr f32 kHeel = 0.05f;
// Below the analytic floor by more than the flat triangles fall short of it.
constexpr f32 kSink = 0.05f;
constexpr u32 kWarmFrames = 60;
constexpr u32 kLoopFrames = 120; // the sway's period
constexpr f32 kTwoPi = 6.2831853f;

// Joint numbers.
constexpr u8 kPelvis = 1, kHead = 8, kLeftEye = 9, kRightEye = 10;
constexpr u8 kLegJoints[2][3] = {{2, 3, 4}, {5, 6, 7}};

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerCollisionClasses);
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
// lives; with `withPlatform`, also a small platform far off the floor, body 1, that no ground cache
// reaches.
class RollingFloor {
public:
    static constexpr u32 kFloorBody = 0, kPlatformBody = 1;

    explicit RollingFloor(bool withPlatform = false) : mpPrevious(sCollision::spInstance) {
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
        collision_fixtures::SbcMeshSpec platform;
        const Vector3 a{500, 5, 500, 0}, b{502, 5, 500, 0}, c{500, 5, 502, 0}, d{502, 5, 502, 0};
        platform.parts = {{{{a, c, b}}, {{b, c, d}}}};
        mPlatformBytes = collision_fixtures::writeSbc(platform).bytes;
        DvMemoryStream platformIn(mPlatformBytes.data(), static_cast<u32>(mPlatformBytes.size()),
                                  DvMemoryStream::kModeReadable);
        const bool platformLoaded = mPlatform.load(&platformIn);
        mpSystem = std::make_unique<sCollision>();
        mReady =
            loaded && platformLoaded && mpSystem->mpSbcArray != nullptr &&
            mpSystem->mpSbcArray->registerSbc(&mMesh, 1, 0, true, 0) == kFloorBody &&
            (!withPlatform || mpSystem->mpSbcArray->registerSbc(&mPlatform, 1, 0, true, 0) == kPlatformBody);
    }
    ~RollingFloor() {
        mpSystem.reset();
        sCollision::spInstance = mpPrevious;
    }
    bool ready() const { return mReady; }
    sCollision& system() { return *mpSystem; }

private:
    std::vector<u8> mBytes;
    rCollision mMesh;
    std::vector<u8> mPlatformBytes;
    rCollision mPlatform;
    sCollision* mpPrevious;
    std::unique_ptr<sCollision> mpSystem;
    bool mReady = false;
};

std::vector<model_fixtures::ModJoint> characterJoints() {
    JointTableBuilder b;
    b.joint(kPelvis, 255, 0.0f, kHipHeight, 0.0f);
    for (u32 side = 0; side < 2; ++side) {
        const u8 hip = static_cast<u8>(b.joints.size());
        b.joint(kLegJoints[side][0], 0, side == 0 ? -kHipHalfWidth : kHipHalfWidth, 0.0f, 0.0f)
            .joint(kLegJoints[side][1], hip, 0.0f, -kBone, 0.0f)
            .joint(kLegJoints[side][2], static_cast<u8>(hip + 1), 0.0f, -kBone, 0.0f);
    }
    const u8 head = static_cast<u8>(b.joints.size());
    b.joint(kHead, 0, 0.0f, 0.7f, 0.0f)
        .joint(kLeftEye, head, -0.04f, 0.05f, 0.1f)
        .joint(kRightEye, head, 0.04f, 0.05f, 0.1f);
    return b.joints;
}

struct Character {
    std::unique_ptr<JointTableUnit> model;
    std::unique_ptr<uCnsTinyIK> legs[2];
    std::unique_ptr<uCnsLookAt> eyes[2];
    Vector3 home;
};

class Crowd {
public:
    explicit Crowd(u32 mode) {
        registerClassesOnce();
        const std::vector<model_fixtures::ModJoint> joints = characterJoints();
        for (u32 i = 0; i < kCharacters; ++i) {
            Character c;
            const f32 x = (static_cast<f32>(i % kColumns) - 0.5f * (kColumns - 1)) * kColumnSpacing;
            const f32 z = (static_cast<f32>(i / kColumns) - 0.5f * (kRows - 1)) * kRowSpacing;
            c.home = {x, floorHeight(x, z), z, 0.0f};
            c.model = std::make_unique<JointTableUnit>(joints);
            c.model->unit.mPos = c.home;
            c.model->unit.updateLocalMatrix();
            c.model->unit.updateWorldMatrix();
            for (u32 side = 0; side < 2; ++side) {
                c.legs[side] = std::make_unique<uCnsTinyIK>();
                uCnsTinyIK& u = *c.legs[side];
                for (u32 j = 0; j < 3; ++j)
                    u.mJointNo[j] = kLegJoints[side][j];
                u.setAttr(uCnsTinyIK::kAttrTargetPos | uCnsTinyIK::kAttrGroundCheck |
                          uCnsTinyIK::kAttrGroundFit);
                u.mCollisionMode = mode;
                u.mGroundOffset = kHeel;
                u.mGroundBlendDist = 0.1f;
                u.mCheckGroundLengthUpper = 1.0f;
                u.mCheckGroundLengthLower = 1.0f;
                // Around the pelvis, wide enough for both feet's sway: a few primitives.
                u.mCashRange = 1.0f;
                u.mCashTargetJntNo = kPelvis;
                u.setModel(&c.model->unit);

                c.eyes[side] = std::make_unique<uCnsLookAt>();
                uCnsLookAt& eye = *c.eyes[side];
                eye.Joint = side == 0 ? kLeftEye : kRightEye;
                eye.setModel(&c.model->unit);
            }
            c.legs[1]->setCashShareIK(c.legs[0].get());
            mCharacters.push_back(std::move(c));
        }
        planTargets();
    }
    ~Crowd() {
        // The ground caches go back to the floor's pool before it goes.
        for (Character& c : mCharacters)
            for (auto& leg : c.legs)
                leg.reset();
    }

    void frame() {
        const Targets* t = nextTargets();
        for (Character& c : mCharacters) {
            for (u32 side = 0; side < 2; ++side)
                c.legs[side]->mEffPos = t->feet[side];
            for (auto& eye : c.eyes)
                eye->mTargetPos = t->gaze;
            c.model->unit.updateWorldMatrix();
            ++t;
        }
    }
    // Only the ground checks of the frame's targets, without the solves.
    void checks() {
        const Targets* t = nextTargets();
        for (Character& c : mCharacters) {
            for (u32 side = 0; side < 2; ++side) {
                Vector3 target = t->feet[side];
                c.legs[side]->checkGround(&target);
            }
            ++t;
        }
    }

    // Records in the ground caches, and whether any cache ran out of pool.
    u32 cached() const {
        u32 n = 0;
        for (const Character& c : mCharacters)
            n += c.legs[0]->mGroundCache.mNum + c.legs[1]->mGroundCache.mNum;
        return n;
    }
    bool overflowed() const {
        for (const Character& c : mCharacters)
            if (c.legs[0]->mGroundCache.mOverflow || c.legs[1]->mGroundCache.mOverflow)
                return true;
        return false;
    }
    // Legs whose last check found the floor under the foot.
    u32 grounded() const {
        u32 n = 0;
        for (const Character& c : mCharacters)
            for (const auto& leg : c.legs)
                n += leg->mGroundState == uCnsTinyIK::kGroundOn ? 1u : 0u;
        return n;
    }
    // Eyes whose forward (Z) row points at their last target.
    u32 gazing() {
        u32 n = 0;
        for (Character& c : mCharacters)
            for (u8 no : {kLeftEye, kRightEye}) {
                const Matrix44& m = c.model->unit.getJoint(no)->mWmat;
                const uCnsLookAt& eye = *c.eyes[no == kLeftEye ? 0 : 1];
                const f32 dx = eye.TargetWPos.x - m.m[3][0], dy = eye.TargetWPos.y - m.m[3][1],
                          dz = eye.TargetWPos.z - m.m[3][2];
                const f32 along = dx * m.m[2][0] + dy * m.m[2][1] + dz * m.m[2][2];
                n += along > 0.999f * std::sqrt(dx * dx + dy * dy + dz * dz) ? 1u : 0u;
            }
        return n;
    }

private:
    // A character's targets in one frame of the loop.
    struct Targets {
        Vector3 feet[2];
        Vector3 gaze;
    };

    // The loop's targets are worked out up front, so that a frame times the units and not the
    // sines of the floor and the sway.
    void planTargets() {
        mTargets.resize(kLoopFrames * kCharacters);
        for (u32 f = 0; f < kLoopFrames; ++f) {
            const f32 phase = static_cast<f32>(f) * (kTwoPi / kLoopFrames);
            for (u32 i = 0; i < kCharacters; ++i) {
                Targets& t = mTargets[f * kCharacters + i];
                for (u32 side = 0; side < 2; ++side)
                    t.feet[side] = footTarget(mCharacters[i], i, side, phase);
                t.gaze = gazePoint(mCharacters[i], i, phase);
            }
        }
    }
    const Targets* nextTargets() {
        const Targets* t = &mTargets[mFrame * kCharacters];
        mFrame = (mFrame + 1) % kLoopFrames;
        return t;
    }
    static Vector3 footTarget(const Character& c, u32 index, u32 side, f32 phase) {
        const f32 p = phase + 0.1f * static_cast<f32>(index) + (side == 0 ? 0.0f : 0.5f * kTwoPi);
        const f32 x = c.home.x + (side == 0 ? -kHipHalfWidth : kHipHalfWidth) + 0.3f * std::sin(p);
        const f32 z = c.home.z + 0.1f * std::cos(p);
        return {x, floorHeight(x, z) + kHeel - kSink, z, 0.0f};
    }
    static Vector3 gazePoint(const Character& c, u32 index, f32 phase) {
        const f32 p = phase + 0.3f * static_cast<f32>(index);
        return {c.home.x + 2.0f * std::sin(p), c.home.y + 1.2f + 0.5f * std::cos(p), c.home.z + 4.0f, 0.0f};
    }

    std::vector<Character> mCharacters;
    std::vector<Targets> mTargets;
    u32 mFrame = 0;
};

// False (and the case skipped) when the crowd does not show what the figure is of: every foot on
// the floor, every eye on its target, and the cached mode's lists all held.
bool crowdReady(benchmark::State& state, Crowd& crowd, u32 mode, bool eyes) {
    if (crowd.grounded() != kLegs) {
        state.SkipWithError(("only " + std::to_string(crowd.grounded()) + " legs found the floor").c_str());
        return false;
    }
    if (eyes && crowd.gazing() != kLegs) {
        state.SkipWithError(("only " + std::to_string(crowd.gazing()) + " eyes face their targets").c_str());
        return false;
    }
    if (mode == uCnsTinyIK::kCollisionCached && crowd.overflowed()) {
        state.SkipWithError("a ground cache ran out of pool: its checks would be scene queries");
        return false;
    }
    return true;
}

void BM_ConstraintUnitsFrame(benchmark::State& state) {
    registerClassesOnce();
    RollingFloor floor;
    if (!floor.ready()) {
        state.SkipWithError("the floor was refused");
        return;
    }
    const u32 mode = static_cast<u32>(state.range(0));
    Crowd crowd(mode);
    for (u32 i = 0; i < kWarmFrames; ++i)
        crowd.frame();
    if (!crowdReady(state, crowd, mode, true))
        return;
    bench_support::runCountingAllocations(state, [&] { crowd.frame(); });
    state.counters["ik"] = static_cast<double>(kLegs);
    state.counters["lookat"] = static_cast<double>(kLegs);
    state.counters["cached"] = static_cast<double>(crowd.cached());
}
BENCHMARK(BM_ConstraintUnitsFrame)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The same frame's 256 ground checks alone, by mode.
void BM_ConstraintUnitsGroundChecks(benchmark::State& state) {
    registerClassesOnce();
    RollingFloor floor;
    if (!floor.ready()) {
        state.SkipWithError("the floor was refused");
        return;
    }
    const u32 mode = static_cast<u32>(state.range(0));
    Crowd crowd(mode);
    for (u32 i = 0; i < kWarmFrames; ++i)
        crowd.checks();
    if (!crowdReady(state, crowd, mode, false))
        return;
    for (auto _ : state)
        crowd.checks();
    state.counters["checks"] = static_cast<double>(kLegs);
}
BENCHMARK(BM_ConstraintUnitsGroundChecks)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The cached checks while a static body changes before every frame's checks: 0 the platform, which
// no cache lists, moves (the caches stay as built); 1 the floor every cache lists is handed to
// another owner (every cache lays its faces out again on its next check).
void BM_ConstraintUnitsGroundChecksBodyChanges(benchmark::State& state) {
    registerClassesOnce();
    RollingFloor floor(true);
    if (!floor.ready()) {
        state.SkipWithError("the floor was refused");
        return;
    }
    Crowd crowd(uCnsTinyIK::kCollisionCached);
    for (u32 i = 0; i < kWarmFrames; ++i)
        crowd.checks();
    if (!crowdReady(state, crowd, uCnsTinyIK::kCollisionCached, false))
        return;
    const bool floorChanges = state.range(0) != 0;
    sCollision& system = floor.system();
    Matrix44 lift;
    for (u32 i = 0; i < 4; ++i)
        lift.m[i][i] = 1.0f;
    int owners[2] = {};
    u32 frame = 0;
    for (auto _ : state) {
        ++frame;
        if (floorChanges) {
            system.setSbcUserData(&owners[frame & 1u], RollingFloor::kFloorBody);
        } else {
            lift.m[3][1] = 0.01f * static_cast<f32>(frame % 100u);
            system.moveSbcNow(RollingFloor::kPlatformBody, &lift, 0);
        }
        crowd.checks();
    }
    state.counters["checks"] = static_cast<double>(kLegs);
}
BENCHMARK(BM_ConstraintUnitsGroundChecksBodyChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

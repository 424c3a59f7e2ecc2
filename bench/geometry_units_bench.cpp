// A geometry group unit of 64 members on a model of 64 joints, the move on the calling thread against
// the move as delayed jobs on four threads; the threaded move should run at least twice as fast.
// The main case is a member of 64 shapes, one on each joint (spheres, capsules, boxes and cylinders,
// by the joint frame or the joint position): a member covers the model's whole body the way a set of
// hit or push volumes does, so a frame's move brings 4,096 world shapes and their boxes up to date
// in 64 jobs of a few microseconds each, the size where the jobs' hand-over cost shows. 8 shapes a
// member (jobs shorter than their hand-over) and 1,024 (jobs long enough that only the work counts)
// are the small and large cases beside it.
//
// The main system makes one delayed-job thread per processor (8 at most): the benchmark keeps
// itself to four processors while the main system starts, so there are four.
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/shell/main_system.h"
#include "engine/collision/collision_classes.h"
#include "engine/collision/units/collision_unit_classes.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/collision/units/geometry_units.h"
#include "engine/core/classes/core_classes.h"
#include "engine/geometry/convex_collision_classes.h"
#include "engine/geometry/geometry_classes.h"
#include "engine/model/model_classes.h"
#include "engine/model/model_unit.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {

constexpr u32 kMembers = 64;
constexpr u32 kJoints = 64;
constexpr u32 kJobThreads = 4;

void addShape(rGeometry2::cGeometryArray& node, u32 kind, u8 joint, f32 size) {
    const s32 at = node.addGeometry(nullptr, false);
    rGeometry2::cGeometry* entry = node.getGeometry(static_cast<u32>(at));
    static const u32 kTypes[] = {GeomType::Sphere, GeomType::Capsule, GeomType::OBB, GeomType::Cylinder};
    entry->setGeometryType(kTypes[kind % 4]);
    if (auto* sphere = dynamic_cast<DvGeomSphere*>(entry->mpGeometry))
        sphere->mSphere = {Float3{size, 0.0f, 0.0f}, size};
    entry->onGeometryChanged();
    entry->mAttachMode = (kind & 4) != 0 ? rGeometry2::kAttachJointMove : rGeometry2::kAttachJointFrame;
    entry->mJointNo0 = joint;
    entry->mJointNo1 = static_cast<u8>((joint + 1) % kJoints);
}

// The classes, the main system and the resource manager, once for the process.
struct Engine {
    Engine() {
        registerCoreClasses();
        registerAppClasses();
        registerModelClasses();
        registerCollisionClasses();
        registerGeometryClasses();
        registerConvexCollisionClasses();
        registerCollisionUnitClasses();

        cpu_set_t all;
        const bool kept = sched_getaffinity(0, sizeof all, &all) == 0;
        if (kept && CPU_COUNT(&all) >= static_cast<int>(kJobThreads)) {
            cpu_set_t four;
            CPU_ZERO(&four);
            for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < static_cast<int>(kJobThreads); ++cpu)
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &four);
                    ++n;
                }
            sched_setaffinity(0, sizeof four, &four);
        }
        main = std::make_unique<sMain>();
        if (kept)
            sched_setaffinity(0, sizeof all, &all);
        resources = std::make_unique<sResource>();
    }

    std::unique_ptr<sMain> main;
    std::unique_ptr<sResource> resources;
};

Engine& engine() {
    static Engine e;
    return e;
}

// The group on its model, each member of `shapesPerMember` shapes.
struct Scene {
    explicit Scene(u32 shapesPerMember) : shapes(shapesPerMember) {
        model.setBeFlag(cUnit::kBeAlive);
        std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
        for (u32 i = 0; i < kJoints; ++i) {
            const f32 a = 0.1f * static_cast<f32>(i);
            joints[i].mWmat = Matrix44{{{std::cos(a), 0, -std::sin(a), 0},
                                        {0, 1, 0, 0},
                                        {std::sin(a), 0, std::cos(a), 0},
                                        {static_cast<f32>(i), 2.0f * a, 0, 1}}};
            jointTable[i] = static_cast<u8>(i);
        }
        model.mpJointNoTable = jointTable;
        model.mpJoint = joints;
        model.mJointNum = kJoints;

        resource = new rGeometry2Group;
        for (u32 m = 0; m < kMembers; ++m) {
            auto* member = new rGeometry2;
            member->mpGeometry = new rGeometry2::cGeometryArray;
            for (u32 s = 0; s < shapes; ++s)
                addShape(*member->mpGeometry, m + s, static_cast<u8>((m + s) % kJoints),
                         0.5f + 0.01f * static_cast<f32>(s % 64));
            member->setParentResource(resource);
            resource->mGeometryResourceArray.push(member);
        }
        group.setOwner(&model);
        group.setResource(resource);
    }
    ~Scene() {
        group.setResource(nullptr);
        cResource::release(resource);
    }

    u32 shapes;
    uModel model;
    u8 jointTable[uModel::kJointNumbers];
    uModel::Joint joints[kJoints];
    rGeometry2Group* resource = nullptr;
    uGeometry2Group group;
};

Scene& scene(u32 shapesPerMember) {
    engine();
    static Scene small(8);
    static Scene body(kJoints);
    static Scene large(1024);
    return shapesPerMember == 8 ? small : shapesPerMember == kJoints ? body : large;
}

void run(benchmark::State& state, bool threaded) {
    Scene& s = scene(static_cast<u32>(state.range(0)));
    if (s.group.getMemberCount() != kMembers) {
        state.SkipWithError("the group has not its 64 members");
        return;
    }
    s.group.mFlgMultiThread = threaded;
    for (auto _ : state)
        s.group.move();
    state.counters["job_threads"] = static_cast<double>(engine().main->mDelayJobThreadNum);
    state.counters["shapes"] = static_cast<double>(kMembers * s.shapes);
}

void BM_MoveOnCallingThread(benchmark::State& state) {
    run(state, false);
}

void BM_MoveOnDelayedJobThreads(benchmark::State& state) {
    run(state, true);
}

// One member's move: the work a delayed job carries, against its hand-over in the threaded move.
void BM_OneMemberMove(benchmark::State& state) {
    Scene& s = scene(static_cast<u32>(state.range(0)));
    uGeometry2* member = s.group.getMember(0);
    for (auto _ : state)
        member->move();
}

} // namespace

BENCHMARK(BM_MoveOnCallingThread)
    ->Name("GroupMoveOnCallingThread")
    ->Arg(8)
    ->Arg(kJoints)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_MoveOnDelayedJobThreads)
    ->Name("GroupMoveOnDelayedJobThreads")
    ->Arg(8)
    ->Arg(kJoints)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_OneMemberMove)
    ->Name("OneMemberMove")
    ->Arg(8)
    ->Arg(kJoints)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

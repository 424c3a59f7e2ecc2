// 256 active against 1,024 passive collider nodes (spheres, capsules and boxes in 16 clusters over
// a 400-unit square, two shapes a node, the passive nodes registered cluster by cluster as units
// near each other register): one collider pass (registration included) against the all-pairs loop
// of the node test over the same nodes, and the pass as jobs on four threads against the serial
// pass. Setup checks that the pass and the loop find the same number of contacts. The pass should
// run at least 10 times as fast as the loop, and on four threads at least twice as fast as serial.
//
// Two scenes (the argument). 0, packed: each shape anywhere in its cluster's 12 x 4 x 12 units, so
// a node's two shapes make a wide box that meets some 35 passive boxes, and the shape tests of the
// entry pairs whose boxes meet, the same in the pass and the loop, take some two fifths of the
// serial pass. 1, spread: a node's shapes within 1.5 units of its centre, the centres over 40 x 40
// units a cluster, as a stage's figures and effects stand. OverlappingPairsOnly runs the loop's
// node test on just the pairs whose node boxes overlap: what a broad phase by node boxes alone
// leaves to do. RunPassOnly times runPass without the registrations before it, which the units
// make during the frame.
#include "engine/app/shell/app_classes.h"
#include "engine/app/shell/main_system.h"
#include "engine/collision/collider.h"
#include "engine/collision/collision_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/geometry/convex_collision_classes.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_classes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr u32 kActive = 256;
constexpr u32 kPassive = 1024;
constexpr u32 kClusters = 16;

using nCollision::cCollisionNode;

// Each active registration's own user object, as each unit is its own: the callbacks of records
// tested on different threads write lines of their own.
struct alignas(64) Counter : DvObject {
    u32 contacts = 0;
};

void countContact(DvObject* user, u32 kind, cCollisionNode*, cCollisionNode*, GeomContact*, u32, u32, u32,
                  u32, u32) {
    if (kind == sCollision::Collider::kContact)
        ++static_cast<Counter*>(user)->contacts;
}

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

struct Scene {
    explicit Scene(bool packed) {
        registerCoreClasses();
        registerAppClasses();
        registerGeometryClasses();
        registerConvexCollisionClasses();
        registerCollisionClasses();
        std::mt19937 rng(103);
        auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
        Vector3 centres[kClusters];
        for (Vector3& c : centres)
            c = v(u(-200, 200), 0, u(-200, 200));
        auto makeNode = [&](const Vector3& c) {
            auto node = std::make_unique<sCollision::Node>();
            // Packed: each shape anywhere in the cluster; spread: a node's shapes near its centre.
            const Vector3 p = packed ? c : v(c.x + u(-20, 20), c.y, c.z + u(-20, 20));
            const f32 r = packed ? 6.0f : 1.5f;
            for (int k = 0; k < 2; ++k) {
                const Vector3 q = v(p.x + u(-r, r), p.y + u(-2, 2), p.z + u(-r, r));
                switch (static_cast<int>(u(0, 3))) {
                case 0: {
                    DvGeomSphere s;
                    s.mSphere = {Float3{q.x, q.y, q.z}, u(0.3f, 0.8f)};
                    node->addGeometry(&s, true);
                    break;
                }
                case 1: {
                    DvGeomCapsule s;
                    s.mCapsule = {q, v(q.x + u(-1, 1), q.y + u(-1, 1), q.z + u(-1, 1)), u(0.2f, 0.5f)};
                    node->addGeometry(&s, true);
                    break;
                }
                default: {
                    DvGeomAABB s;
                    const f32 h = u(0.3f, 0.8f);
                    s.mAABB = {v(q.x - h, q.y - h, q.z - h), v(q.x + h, q.y + h, q.z + h)};
                    node->addGeometry(&s, true);
                    break;
                }
                }
            }
            node->updateBoundingAABB();
            return node;
        };
        for (u32 c = 0; c < kClusters; ++c)
            for (u32 n = 0; n < kPassive / kClusters; ++n)
                passive.push_back(makeNode(centres[c]));
        for (u32 n = 0; n < kActive; ++n)
            active.push_back(makeNode(centres[n % kClusters]));
    }

    void registerAll(sCollision::Collider& collider) {
        for (auto& n : passive)
            collider.registerPassive(n.get(), 1);
        for (u32 n = 0; n < kActive; ++n) {
            counters[n].contacts = 0;
            collider.registerActive(active[n].get(), 1, &counters[n], &countContact, 0,
                                    nCollision::kNodeTestContact);
        }
    }

    u32 contacts() const {
        u32 sum = 0;
        for (const Counter& c : counters)
            sum += c.contacts;
        return sum;
    }

    u32 pass(sCollision::Collider& collider) {
        registerAll(collider);
        collider.runPass();
        return contacts();
    }

    // The pass without the registrations before it, which the units make during the frame: the
    // seconds of runPass alone.
    f64 runPassOnly(sCollision::Collider& collider) {
        registerAll(collider);
        const auto start = std::chrono::steady_clock::now();
        collider.runPass();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(contacts());
        return std::chrono::duration<f64>(end - start).count();
    }

    u32 allPairs() {
        struct Sink : DvObject {
            u32 contacts = 0;
        } sink;
        for (auto& n : passive)
            n->updateBoundingAABB();
        for (auto& a : active) {
            a->updateBoundingAABB();
            for (auto& p : passive)
                a->collideNodes(
                    p.get(), nCollision::kNodeTestContact, &sink,
                    [](DvObject* ctx, cCollisionNode*, cCollisionNode*, u32, u32, GeomContact*, void*) {
                        ++static_cast<Sink*>(ctx)->contacts;
                    },
                    nullptr, nullptr, nullptr);
        }
        return sink.contacts;
    }

    // The loop's work on the pairs whose node boxes overlap only: what any broad phase still has
    // to do, the boxes brought up to date and the node test on every such pair.
    u32 overlappingPairs() {
        struct Sink : DvObject {
            u32 contacts = 0;
        } sink;
        for (auto& n : passive)
            n->updateBoundingAABB();
        for (auto& n : active)
            n->updateBoundingAABB();
        for (const auto& [a, p] : overlapping)
            a->collideNodes(
                p, nCollision::kNodeTestContact, &sink,
                [](DvObject* ctx, cCollisionNode*, cCollisionNode*, u32, u32, GeomContact*, void*) {
                    ++static_cast<Sink*>(ctx)->contacts;
                },
                nullptr, nullptr, nullptr);
        return sink.contacts;
    }

    void findOverlapping() {
        for (auto& a : active)
            for (auto& p : passive)
                if (nCollision::boxesOverlap(a->getBoundingAABB(), p->getBoundingAABB()))
                    overlapping.push_back({a.get(), p.get()});
    }

    std::vector<std::unique_ptr<sCollision::Node>> passive, active;
    std::vector<std::pair<cCollisionNode*, cCollisionNode*>> overlapping;
    std::vector<Counter> counters = std::vector<Counter>(kActive);
};

// Scene 0 packed, 1 spread; each is built and checked once.
Scene& scene(s64 which) {
    static Scene* scenes[2] = {};
    Scene*& s = scenes[which != 0];
    if (s)
        return *s;
    s = new Scene(which == 0);
    sCollision::Collider collider;
    collider.initGroups(1);
    const u32 viaPass = s->pass(collider);
    const u32 viaLoop = s->allPairs();
    s->findOverlapping();
    const u32 viaOverlapping = s->overlappingPairs();
    if (viaPass != viaLoop || viaLoop == 0 || viaOverlapping != viaLoop) {
        std::fprintf(stderr, "collider_bench: scene %d: the pass finds %u contacts, the loop %u\n",
                     static_cast<int>(which), viaPass, viaLoop);
        std::exit(1);
    }
    std::fprintf(stderr, "collider_bench: scene %d: %u contacts a pass, %zu node pairs whose boxes overlap\n",
                 static_cast<int>(which), viaPass, s->overlapping.size());
    return *s;
}

// The main system's job service, four threads with the caller, started once for the process as a
// game starts it once: its workers spin through the short gaps between a frame's runs, and the
// caller keeps a run too short to share to itself. The rows on it warm up first, so that the
// threads' start and the runs' first timings, which a game meets in its first frames only, are
// not in the figure.
sMain& jobService() {
    static sMain* const main = [] {
        auto* m = new sMain; // left running until the process ends
        m->mMaxFps = 1.0e9f; // no pacing
        m->setFrameWait(false);
        m->setJobThreadNum(4);
        m->move();
        return m;
    }();
    return *main;
}

void BM_ColliderPass(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    sCollision::Collider collider;
    collider.initGroups(1);
    collider.setParallel(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.pass(collider));
}

void BM_ColliderPassFourThreads(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    sMain& main = jobService();
    sCollision::Collider collider;
    collider.initGroups(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.pass(collider));
    state.SetLabel(std::to_string(main.getThreadCount()) + " threads");
}

void BM_RunPassOnly(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    sCollision::Collider collider;
    collider.initGroups(1);
    collider.setParallel(false);
    for (auto _ : state)
        state.SetIterationTime(s.runPassOnly(collider));
}

void BM_RunPassOnlyFourThreads(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    sMain& main = jobService();
    sCollision::Collider collider;
    collider.initGroups(1);
    for (auto _ : state)
        state.SetIterationTime(s.runPassOnly(collider));
    state.SetLabel(std::to_string(main.getThreadCount()) + " threads");
}

void BM_AllPairsLoop(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.allPairs());
}

void BM_OverlappingPairsOnly(benchmark::State& state) {
    Scene& s = scene(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.overlappingPairs());
}

} // namespace

BENCHMARK(BM_ColliderPass)->Name("ColliderPass")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColliderPassFourThreads)
    ->Name("ColliderPassFourThreads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.05)
    ->UseRealTime();
BENCHMARK(BM_RunPassOnly)
    ->Name("RunPassOnly")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_RunPassOnlyFourThreads)
    ->Name("RunPassOnlyFourThreads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.05)
    ->UseManualTime();
BENCHMARK(BM_AllPairsLoop)->Name("AllPairsLoop")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlappingPairsOnly)
    ->Name("OverlappingPairsOnly")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

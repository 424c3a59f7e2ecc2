// One frame step of a generator of 10,000 ballistic point sprites on a full pool: the emission that
// refills what died, the ballistic pass with each particle's segment cast against the scene (a fake
// ground plane answers it) and its bounces, and the fade pass. The goal is under 1.0 ms on one core
// with nothing allocated while timed; the "allocations" counter counts every allocation through the
// memory categories.
#include "bench/counting_allocator.h"
#include "engine/app/shell/app_classes.h"
#include "engine/collision/hit_records.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/point_sprite_generator.h"
#include "tests/fixtures/effect/scripted_scene_services.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr u32 kParticles = 10000;
constexpr u32 kPointKind = effect_fixtures::kPointSpriteKind;
constexpr f32 kGroundY = -1.0f;
// Frames run before timing: the pool fills and the first particles have bounced and died.
constexpr u32 kWarmFrames = 240;

void registerClassesOnce() {
    static const bool registered = [] {
        registerCoreClasses();
        registerAppClasses();
        registerRenderClasses();
        registerModelClasses();
        registerEffectClasses();
        // The point sprites stand in for the kind's elements for the rest of the run.
        static effect_fixtures::PointSpriteKindScope sprites(kPointKind);
        return true;
    }();
    (void)registered;
}

// The scene as a ground plane: a segment crossing it downwards hits it. Unlike the scripted
// queues it records nothing, so a frame of 10,000 casts neither grows nor allocates.
class GroundPlaneServices final : public effect_fixtures::ScriptedSceneServices {
public:
    u32 castSegment(const Vector3 segment[2], sCollision::TriangleInfo* hit, sCollision::Param*) override {
        ++casts;
        const Vector3& a = segment[0];
        const Vector3& b = segment[1];
        if (!(a.y >= kGroundY && b.y < kGroundY))
            return 0;
        ++hits;
        if (hit != nullptr) {
            const f32 t = (a.y - kGroundY) / (a.y - b.y);
            hit->mHitPos = {a.x + (b.x - a.x) * t, kGroundY, a.z + (b.z - a.z) * t, 0.0f};
            hit->mHitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
            const f32 dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
            hit->mCastDistance = t * std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        return 1;
    }
    u64 casts = 0;
    u64 hits = 0;
};

// One element on a joint at the effect: up to 200 particles a frame into a pool of 10,000 (quality
// ignored), vertex type 1 thrown upwards in a cone under gravity, bouncing on the ground a few
// times before they stop; life mode 1 holds 150-210 frames and fades over 30.
std::unique_ptr<rEffectList> ballisticList() {
    effect_fixtures::EflBuilder list(1, 1);
    const u32 joint = list.addBlock(128);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .joint(0, joint);
    const u32 common = list.addCommonBlock();
    list.u32At(common, 0, 1).u32At(common, 4, 1).u32At(common, CommonBlock::kFlags, 1u << 2);
    list.u16At(common, 12, kParticles).u16At(common, 72, 200);
    const u32 life = list.addBlock(64);
    list.u16At(life, LifeBlock::kHold, 150).u16At(life, LifeBlock::kHold + 2, 60);
    list.u16At(life, LifeBlock::kFadeOut, 30);
    const u32 draw = list.addDrawBlock();
    // Thrown along x turned up by 0.3-1.2 rad about z, then spun about y all round.
    list.f32At(draw, 28, 6.2831853f).f32At(draw, 32, 0.3f).f32At(draw, 36, 0.9f);
    list.f32At(draw, 40, 0.2f).f32At(draw, 44, 0.2f); // speed
    list.f32At(draw, 48, 0.01f);                      // gravity
    list.hitLists(draw, 160, nullptr, nullptr);
    const u32 sub = draw + 160;
    list.f32At(sub, 8, 0.05f);                      // collision radius
    list.f32At(sub, 16, 0.5f).f32At(sub, 20, 0.3f); // bounce factor
    list.u16At(sub, 24, 2).u16At(sub, 26, 2);       // bounces
    list.element(0, {{common, 0}, {0, kPointKind}, {life, 0x10}, {draw, 1}});
    std::vector<u8> bytes = list.build().bytes;
    auto out = std::make_unique<rEffectList>();
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return out->load(&stream) ? std::move(out) : nullptr;
}

u32 liveParticles(const cParticleGenerator& generator) {
    u32 n = 0;
    for (const ParticleRecord* p = generator.mpActiveHead; p != nullptr; p = p->mpNext)
        ++n;
    return n;
}

bool positionsFinite(const cParticleGenerator& generator) {
    for (const ParticleRecord* p = generator.mpActiveHead; p != nullptr; p = p->mpNext) {
        const Vector4& at = p->mPos[p->currentHalf()];
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || at.y < kGroundY - 0.5f)
            return false;
    }
    return true;
}

void ballisticFrame(benchmark::State& state) {
    registerClassesOnce();
    sEffect effect;
    GroundPlaneServices scene;
    effect_fixtures::ScopedSceneServices sceneScope(scene);
    std::unique_ptr<rEffectList> list = ballisticList();
    if (list == nullptr) {
        state.SkipWithError("the effect list did not load");
        return;
    }
    uEffect owner;
    owner.mpEffectList = list.get();
    effect.allocScratch(256); // the build's joint table
    owner.setParticleVolume(2);
    owner.setLifeFrameVolume(2);
    if (!owner.buildGenerators()) {
        state.SkipWithError("the generator was not built");
        return;
    }
    auto* generator = dynamic_cast<cParticleGenerator*>(owner.mpManagerTop);
    if (generator == nullptr || generator->getCapacity() != kParticles) {
        state.SkipWithError("no generator with a pool of 10,000");
        owner.destroyGenerators();
        return;
    }
    auto frame = [&] {
        owner.updateManagers();
        owner.postUpdateManagers();
    };
    for (u32 i = 0; i < kWarmFrames; ++i)
        frame();
    // A pool that was not full at the emission, or particles that never met the ground, would
    // time another path: the check frame must fill the pool exactly and bounce some.
    const u32 liveBefore = liveParticles(*generator);
    const u32 bornBefore = generator->mEmittedCount;
    const u64 hitsBefore = scene.hits;
    frame();
    if (liveBefore + (generator->mEmittedCount - bornBefore) != kParticles || scene.hits == hitsBefore) {
        state.SkipWithError("the pool is not full or nothing bounces");
        owner.destroyGenerators();
        return;
    }

    const u64 castsBefore = scene.casts;
    const u64 emittedBefore = generator->mEmittedCount;
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { frame(); });
    const double frames = static_cast<double>(state.iterations());
    state.counters["casts/frame"] = static_cast<double>(scene.casts - castsBefore) / frames;
    state.counters["born/frame"] = static_cast<double>(generator->mEmittedCount - emittedBefore) / frames;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
    if (allocations != 0)
        state.SkipWithError("the frame step allocated");
    else if (!positionsFinite(*generator))
        state.SkipWithError("a particle left the scene");
    owner.destroyGenerators();
}

} // namespace

BENCHMARK(ballisticFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Two per-frame costs of the polygon and rope kinds, each through an effect unit as the game runs
// one, with nothing allocated while timed ("allocations" counts every allocation through the memory
// categories):
// - one view's draw of 5,000 Polygon particles cut into 3 x 3 sub-quads (subdivision 2), turned
//   every way, into a recording primitive list: 45,000 quads of four 32-byte vertices and one
//   command each ("commands"). The goal is under 2.0 ms.
// - one frame of 500 BillboardStrip particles rising in a cone, each trailing its own rope of 16
//   nodes (motion kind 3) that a force pulls down: the frame step of the effect with the ropes'
//   solver steps in it. The goal is under 0.5 ms.
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/kinds/polygon_generators.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

namespace Fx = effect_fixtures::BillboardFx;

constexpr u16 kPolygons = 5000;
constexpr u32 kSubdivisions = 2;
constexpr u32 kQuadsPerPolygon = (kSubdivisions + 1) * (kSubdivisions + 1);
constexpr u16 kRopes = 500;
constexpr u32 kRopeNodes = 16;

constexpr u32 kPolygonKind = 2;
constexpr u32 kStripKind = 19;
constexpr u32 kMotionChain = 3;
constexpr u32 kVertexBallistic = 1;
// Polygon bits: plane axis +z (4), Euler order XYZ, no facing axis (6).
constexpr u32 kPlaneFacingZ = 0x604;

// Common block fields of the emission: group and material masks, the pool, one burst.
constexpr u32 kCommonGroup = 0;
constexpr u32 kCommonMaterial = 4;
constexpr u32 kCommonCapacity = 12;
constexpr u32 kCommonCountBase = 72;
constexpr u32 kCommonPeriodBase = 80;
constexpr u32 kCommonScale = 64;
constexpr u32 kCommonAxisScales = 136;
constexpr u32 kPeriodFrames = 60000;
// Draw block fields of the ballistic vertex type: the emission axis, the cone, the speed.
constexpr u32 kDrawVertexWord = 4;
constexpr u32 kDrawAxisUp = 2;
constexpr u32 kDrawAngles = 16;
constexpr u32 kDrawSpeed = 40;
// Particle block fields both kinds read.
constexpr u32 kParticleViewMask = 0;
constexpr u32 kParticleSizeBase = 40;
// The third block: periodic emission, fade life.
constexpr u32 kThirdFadeLife = 1u << 4;

// Rope parameter fields of the strip's motion block.
constexpr u32 kRopeCodes = 4; // first direction axis code
constexpr u32 kRopeAxisDown = 3;
constexpr u32 kRopeLength = 8;
constexpr u32 kRopeForce = 32;
constexpr u32 kRopeDamping = 40;
constexpr u32 kRopeStiffness = 48;
constexpr u32 kStripBlockBytes = BillboardBlock::kStripMotionBlock + 160;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

// One element of `kind` on joint 0 at the effect: `count` particles born in the first frame that
// hold until stopped, thrown up at `speed` in a cone about +y. `particle` fills the kind's block.
template <class Fill>
effect_fixtures::EflImage burstList(u32 kind, u16 count, u32 particleBytes, f32 speed, Fill particle) {
    effect_fixtures::EflBuilder list(1, 1);
    const u32 joint = list.addBlock(128);
    list.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .f32At(joint, JointBlock::kSecondaryRotation + 12, 1.0f)
        .u32At(joint, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu)
        .u32At(joint, JointBlock::kSeed, 5);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.joint(0, joint);

    const u32 common = list.addCommonBlock();
    list.u32At(common, kCommonGroup, 1).u32At(common, kCommonMaterial, 1);
    list.u16At(common, kCommonCapacity, count);
    list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 5);
    list.u16At(common, kCommonCountBase, count).u16At(common, kCommonPeriodBase, kPeriodFrames);
    list.f32At(common, kCommonScale, 1.0f);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(common, kCommonAxisScales + 8 * a, 1.0f);

    const u32 block = list.addBlock(particleBytes);
    list.u8At(block, kParticleViewMask, 1)
        .f32At(block, kParticleSizeBase, 1.0f)
        .name(block, effect_fixtures::EflLayout::kParticleTexture0, Fx::kTextureName)
        .name(block, effect_fixtures::EflLayout::kParticleAnim, Fx::kAnimName);
    particle(list, block);

    const u32 life = list.addBlock(64);
    list.u16At(life, LifeBlock::kHold, 1).u16At(life, LifeBlock::kHoldWord, 1);

    const u32 draw = list.addDrawBlock();
    list.u16At(draw, kDrawVertexWord, kDrawAxisUp << 8);
    list.f32At(draw, kDrawAngles, -0.6f).f32At(draw, kDrawAngles + 4, 1.2f);
    list.f32At(draw, kDrawAngles + 16, -0.6f).f32At(draw, kDrawAngles + 20, 1.2f);
    list.f32At(draw, kDrawSpeed, speed);

    list.element(0, {{common, 0}, {block, kind}, {life, kThirdFadeLife}, {draw, kVertexBallistic}});
    return list.build();
}

// Polygons at the emitter in the +z plane turned every way, 0.4 x 0.3, each cut into 3 x 3 cells
// whatever the camera's distance (no extra word).
effect_fixtures::EflImage polygonList() {
    return burstList(kPolygonKind, kPolygons, PolygonBlock::kBlockBytes, 0.0f,
                     [](effect_fixtures::EflBuilder& b, u32 at) {
                         using namespace PolygonBlock;
                         b.u32At(at, kBits, kPlaneFacingZ | kSubdivisions << PolygonBits::kSubdivisionShift);
                         b.u32At(at, kVertexWord, 0x1234u);
                         b.u32At(at, kColorA0, Fx::kColour).u32At(at, kColorA1, Fx::kColour);
                         for (u32 k = 0; k < 4; ++k)
                             b.f32At(at, kCornerScales + 4 * k, 1.0f);
                         b.f32At(at, kWidthBase, 0.4f).f32At(at, kHeightBase, 0.3f);
                         for (u32 a = 0; a < 3; ++a)
                             b.f32At(at, kAngleRanges + 8 * a + 4, 6.2831853f);
                     });
}

// Strips of 16 points that trail a rope of 1.5 from each particle, pulled down, damped.
effect_fixtures::EflImage ropeList() {
    return burstList(kStripKind, kRopes, kStripBlockBytes, 0.05f, [](effect_fixtures::EflBuilder& b, u32 at) {
        b.u32At(at, BillboardBlock::kColorA0, Fx::kColour).u32At(at, BillboardBlock::kColorA1, Fx::kColour);
        b.u8At(at, BillboardBlock::kStripMotionType, kMotionChain)
            .u8At(at, BillboardBlock::kStripPoints, kRopeNodes);
        const u32 rope = at + BillboardBlock::kStripMotionBlock;
        b.u32At(rope, kRopeCodes, kRopeAxisDown);
        b.f32At(rope, kRopeLength, 1.5f);
        b.f32At(rope, kRopeForce, 0.01f);
        b.f32At(rope, kRopeDamping, 0.9f);
        b.f32At(rope, kRopeStiffness, 0.5f);
    });
}

// One effect unit set up from `listBytes` with the fixture's texture and cells, its pool filled by
// one frame.
struct BurstEffect {
    bool setUp(const std::vector<u8>& listBytes, const char* listName) {
        effect.mEffectFpsEnable = true;
        effect.mEffectFps = 60.0f;
        units = std::make_unique<sUnit>(2, 64);
        texture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
        cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                   effect_fixtures::billboardCells().bytes);
        list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, listName, listBytes);
        if (!texture || !cells || !list)
            return false;
        unit = new uEffect();
        units->add(0, unit);
        unit->setParticleVolume(2);
        unit->setup(list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
        if (!unit->generatorsBuilt() || unit->mpManagerTop == nullptr)
            return false;
        frame();
        return true;
    }
    void frame() {
        units->move();
        units->prepareDraw();
        units->lateMove();
    }
    ~BurstEffect() { units.reset(); }

    bench_support::BenchResources resources;
    sEffect effect;
    std::unique_ptr<sUnit> units;
    effect_fixtures::HeldResource texture;
    effect_fixtures::HeldResource cells;
    effect_fixtures::HeldResource list;
    uEffect* unit = nullptr;
};

void polygonDraw(benchmark::State& state) {
    registerClassesOnce();
    BurstEffect fx;
    if (!fx.setUp(polygonList().bytes, "fx\\polygon_bench\\list")) {
        state.SkipWithError("the polygon effect was not built");
        return;
    }
    if (dynamic_cast<cParticleGeneratorPolygon*>(fx.unit->mpManagerTop) == nullptr ||
        fx.unit->mpManagerTop->getActiveCount() != kPolygons) {
        state.SkipWithError("the pool did not fill with polygons in one frame");
        return;
    }

    constexpr u32 kQuads = kPolygons * kQuadsPerPolygon;
    batch_test::RecordingBatch recorder(kQuads * 128u + 0x40000u, kQuads + 64u);
    // The camera 8 in front of the emitter, looking at it down -z.
    batch_test::FixedView view(batch_test::viewFromHeight(0.0f, 8.0f),
                               batch_test::perspective(0.1f, 1000.0f));
    auto draw = [&] {
        recorder.clear();
        fx.unit->draw(view.draw());
    };
    draw(); // the first draw may still allocate
    if (recorder.commandCount() != kQuads) {
        state.SkipWithError("the draw did not record every sub-quad");
        return;
    }
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { draw(); });
    state.counters["commands"] = static_cast<double>(recorder.commandCount());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPolygons);
    if (allocations != 0)
        state.SkipWithError("the draw allocated");
}

// The largest distance of a rope's free end from its root, over every particle.
f32 longestRope(const cParticleGenerator& gen) {
    f32 longest = 0.0f;
    for (const ParticleRecord* r = gen.mpActiveHead; r != nullptr; r = r->mpNext) {
        const auto* points =
            reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(r) + gen.mRecordSize);
        const Vector4& end = points[kRopeNodes * r->currentHalf() + kRopeNodes - 1];
        longest = std::fmax(longest, std::sqrt(end.x * end.x + end.y * end.y + end.z * end.z));
    }
    return longest;
}

void ropeFrame(benchmark::State& state) {
    registerClassesOnce();
    BurstEffect fx;
    if (!fx.setUp(ropeList().bytes, "fx\\rope_bench\\list")) {
        state.SkipWithError("the rope effect was not built");
        return;
    }
    auto* gen = dynamic_cast<cParticleGeneratorBillboardStrip*>(fx.unit->mpManagerTop);
    if (gen == nullptr || gen->getActiveCount() != kRopes) {
        state.SkipWithError("the pool did not fill with strips in one frame");
        return;
    }
    // A few frames for the ropes to swing out: a rope that was not laid or not stepped stays short.
    for (u32 i = 0; i < 30; ++i)
        fx.frame();
    if (!(longestRope(*gen) > 1.0f)) {
        state.SkipWithError("the ropes were not laid out");
        return;
    }
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { fx.frame(); });
    state.counters["ropes"] = static_cast<double>(gen->getActiveCount());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRopes);
    if (allocations != 0)
        state.SkipWithError("the frame allocated");
    else if (gen->getActiveCount() != kRopes || !std::isfinite(longestRope(*gen)))
        state.SkipWithError("a rope was lost");
}

} // namespace

BENCHMARK(polygonDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(ropeFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

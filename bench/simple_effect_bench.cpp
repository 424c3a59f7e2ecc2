// One frame of a simple effect of 5,000 particles: a Billboard element with an animated pattern
// over a vertex list of 5,000 points in front of the camera, stepped once and drawn into a
// recording primitive list (each particle one quad of four 32-byte vertices and one command). The
// goal is under 1.0 ms with nothing allocated while timed; "allocations" counts every allocation
// through the memory categories, "commands" the quads a draw records.
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/effect/simple/simple_effect.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// The vertex list, the check on the bound unit and the recorder's capacity all follow from this
// count.
constexpr u32 kSimpleBenchParticles = 5000;
// The effect list refers to the texture and the pattern by these names, and the resources made in
// memory carry them too, so both sides must use the same constants.
constexpr const char* kSimpleBenchTexture = "bench\\simple_texture";
constexpr const char* kSimpleBenchAnim = "bench\\simple_anim";

// The benchmark library may call the benchmark function several times while it settles on an
// iteration count, so the registrations must not run again on each call.
void registerSimpleBenchClasses() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

// One Billboard element: random sizes, rotations and colours, an eight-cell looping pattern.
std::vector<u8> simpleBenchList() {
    using effect_fixtures::EflBuilder;
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    // Each add call returns the offset of its block, which the later writes and the element's
    // table use.
    const u32 offsets = b.addBlock(64);
    b.joint(0, offsets);
    const u32 common = b.addCommonBlock();
    b.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 11);
    const u32 particle = b.addBlock(0x240);
    b.name(particle, ParticleBlock::kTextures, kSimpleBenchTexture);
    b.name(particle, ParticleBlock::kAnimName, kSimpleBenchAnim);
    b.u8At(particle, SimpleBlock::kKeyCode, 5);
    b.u16At(particle, SimpleBlock::kAnimFlags, FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop | 0x410);
    b.u16At(particle, SimpleBlock::kStartFrameRange, 7);
    b.f32At(particle, SimpleBlock::kAnimSpeed, 0.5f);
    b.f32At(particle, SimpleBlock::kScalarBase, 1.0f);
    b.f32At(particle, SimpleBlock::kScaleBase, 0.5f).f32At(particle, SimpleBlock::kScaleRange, 1.0f);
    // The second float of the pair, four bytes on; 6.28 is just under a full turn in radians.
    b.f32At(particle, SimpleBlock::kValueA + 4, 6.28f);
    b.u8At(particle, SimpleBlock::kColorMode, 0x11);
    b.u32At(particle, SimpleBlock::kColorPair, 0xFF102030u)
        .u32At(particle, SimpleBlock::kColorPair + 4, 0xFFFFFFFFu);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    // Ties the four blocks to element 0, so it comes after all of them have offsets. Only the
    // particle block carries a kind, the one that makes the element a Billboard.
    b.element(0, {{common, 0}, {particle, uSimpleEffect::kKindBillboard}, {third, 0}, {draw, 0}});
    return b.build().bytes;
}

// A 100 x 50 grid of points 20 to 70 in front of the camera.
std::vector<u8> simpleBenchVertices() {
    // Each point takes 16 bytes, four floats, so the body is 80,000 bytes.
    effect_fixtures::VtsImage image =
        effect_fixtures::vtsFile(kSimpleBenchParticles, 16 * kSimpleBenchParticles);
    for (u32 i = 0; i < kSimpleBenchParticles; ++i) {
        // The last point, i = 4999, is at x = 99 - 50 = 49, y = 49 - 25 = 24 and z = -20 - 49 =
        // -69. Depth repeats every 50 points, so each row runs through the depths twice.
        const f32 xyz[4] = {static_cast<f32>(i % 100) - 50.0f, static_cast<f32>(i / 100) - 25.0f,
                            -20.0f - static_cast<f32>(i % 50), 0.0f};
        for (u32 c = 0; c < 4; ++c) {
            // The float's bits are copied unchanged into the word that putU32 writes; a cast would
            // convert the value instead. Point 2's y goes 16 * 2 + 4 = 36 bytes into the body.
            u32 word;
            std::memcpy(&word, &xyz[c], 4);
            image.putU32(effect_fixtures::VtsImage::kBodyStart + 16 * i + 4 * c, word);
        }
    }
    return image.bytes;
}

void simpleEffectFrame(benchmark::State& state) {
    registerSimpleBenchClasses();
    bench_support::BenchResources resources;
    sEffect effect;
    effect.mEffectFpsEnable = true;
    // The same rate as the list's baseFps.
    effect.mEffectFps = 60.0f;
    effect_fixtures::HeldResource texture = effect_fixtures::memoryTexture(kSimpleBenchTexture, 128, 16);
    // Eight cells of 16 x 16 side by side fill the 128 x 16 texture exactly.
    effect_fixtures::EanImage cells = effect_fixtures::eanFile(1, 8, 0, 0, 16, 16);
    cells.putU16(effect_fixtures::EanImage::kBodyStart + 4, 8);
    effect_fixtures::HeldResource anim =
        effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kSimpleBenchAnim, cells.bytes);
    effect_fixtures::HeldResource list =
        effect_fixtures::resourceFromBytes(&rEffectList::sDTI, "bench\\simple_list", simpleBenchList());
    effect_fixtures::HeldResource points =
        effect_fixtures::resourceFromBytes(&rVertices::sDTI, "bench\\simple_points", simpleBenchVertices());
    // SkipWithError only marks the run as failed and does not leave the function, so the return is
    // needed.
    if (!texture || !anim || !list || !points) {
        state.SkipWithError("the simple effect resources were refused");
        return;
    }
    auto unit = std::make_unique<uSimpleEffect>();
    unit->setEffectList(list.as<rEffectList>());
    unit->setVertices(points.as<rVertices>());
    // A unit with no element or fewer particles would do less work and show a time that looks too
    // good.
    if (!unit->isElementBound() || unit->mParticleNum != kSimpleBenchParticles) {
        state.SkipWithError("the simple effect bound no element or made too few particles");
        return;
    }

    // Room for one frame: 5000 * 128 = 640,000 bytes of vertices and 5000 commands, each with some
    // to spare.
    batch_test::RecordingBatch recorder(kSimpleBenchParticles * 128u + 0x40000u, kSimpleBenchParticles + 64u);
    // With an identity view the points' z is their depth, and 20 to 69 lies well between 1 and
    // 1000.
    batch_test::FixedView view(identityMatrix(), batch_test::perspective(1.0f, 1000.0f));
    auto frame = [&] {
        // Without clearing, the quads of every iteration would pile up in a recorder sized for one
        // frame.
        recorder.clear();
        unit->move();
        unit->draw(view.draw());
    };
    frame(); // the first frame may still allocate

    bench_support::runCountingAllocations(state, [&] { frame(); });
    // The recorder still holds the last frame alone, so this is the count of one draw, not of the
    // whole run.
    state.counters["commands"] = static_cast<double>(recorder.commandCount());
    // The unit is destroyed while the recorder, the view and the resources it was given still
    // exist; left to the end of the scope, it would outlive the recorder and the view.
    unit.reset();
}

} // namespace

// In microseconds the 1.0 ms goal reads as 1000.
BENCHMARK(simpleEffectFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Feeds arbitrary particle blocks to the two model-shaped kinds: the first byte picks the kind
// (even: the model kind, 5; odd: the primitive-model kind, 6), the rest is the particle block of
// the one element of an effect list (the effect fixtures' emission and life around it). The effect
// builds its generator (which may refuse the element), then runs one frame and draws once for a
// camera in front of it into a recording primitive list and draw context, with the fixtures'
// four-primitive model entered under the name the seeds' model blocks carry. Nothing may read or
// write outside the list, the pools or the recorded memory, and no pool holds more than its room.
#include "bench/bench_resources.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/effect/model_particles_effect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace Fx = effect_fixtures::ModelParticlesFx;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Blocks past this are cut: the kinds read no field beyond a few hundred bytes, and the rest only
// slows the run.
constexpr u32 kMaxBlockBytes = 0x1000;

// What every input runs under, made once: the classes, a resource manager with the model entered,
// the effect and unit systems, and the recording view.
struct PlayedWorld {
    PlayedWorld() {
        registerCoreClasses();
        registerAppClasses();
        registerRenderClasses();
        registerModelClasses();
        registerEffectClasses();
        effects.mEffectFpsEnable = true;
        effects.mEffectFps = 60.0f;
        effects.allocScratch(1u << 20);
        model_test::nameTestPackage(view.source, nullMaterial);
        model = effect_fixtures::modelParticlesResources(
            {model_test::kBlendHandle, model_test::kDepthHandle, model_test::kRasterHandle});
        check(static_cast<bool>(model));
    }

    bench_support::BenchResources manager;
    sEffect effects;
    batch_test::RecordingBatch recorder;
    batch_test::FixedView view{batch_test::viewFromHeight(0.0f, 8.0f),
                               batch_test::perspective(0.1f, 1000.0f)};
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    effect_fixtures::ModelParticlesResources model;
};

PlayedWorld& world() {
    static PlayedWorld* const made = new PlayedWorld();
    return *made;
}

void playBlock(u32 kind, const std::vector<u8>& block) {
    PlayedWorld& w = world();
    const effect_fixtures::EflImage image = effect_fixtures::modelParticlesListOf(kind, block);
    effect_fixtures::HeldResource list =
        effect_fixtures::resourceFromBytes(&rEffectList::sDTI, "fx\\model_particles\\fuzzed", image.bytes);
    check(static_cast<bool>(list));
    // The spawned-unit lines of unit mode are 30 and 31.
    auto units = std::make_unique<sUnit>(32, 64);
    auto* effect = new uEffect();
    check(units->add(1, effect));
    effect->setup(list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    effect->setDrawView(1);
    units->move();
    units->prepareDraw();
    units->lateMove();
    w.recorder.clear();
    w.view.source.rewind();
    cDraw& draw = *w.view.draw();
    draw.setup(w.view.context.keys.data(), static_cast<u32>(w.view.context.keys.size()));
    const Matrix44 eye = batch_test::viewFromHeight(0.0f, 8.0f);
    const Matrix44 projection = batch_test::perspective(0.1f, 1000.0f);
    const s32 viewport[4] = {0, 0, 640, 480};
    draw.setViewProjection(&eye, &projection, viewport, 100000.0f);
    effect->draw(&draw);
    for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
        if (auto* generator = dynamic_cast<cParticleGenerator*>(m)) {
            u32 live = 0;
            for (const ParticleRecord* p = generator->mpActiveHead; p != nullptr; p = p->mpNext)
                check(++live <= generator->getCapacity());
        }
    // The units (the effect and the model units of unit mode) before the list they read.
    units.reset();
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    using effect_fixtures::ModelParticlesBlock;
    using effect_fixtures::modelParticlesBlock;
    seeds.write("ring", modelParticlesBlock(ModelParticlesBlock::Ring), 1);
    seeds.write("model_direct", modelParticlesBlock(ModelParticlesBlock::Model), 0);
    seeds.write("model_units", modelParticlesBlock(ModelParticlesBlock::UnitModel), 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const u32 kind = (data[0] & 1) != 0 ? Fx::kRingKind : Fx::kModelKind;
    const std::size_t bytes = std::min<std::size_t>(size - 1, kMaxBlockBytes);
    playBlock(kind, std::vector<u8>(data + 1, data + 1 + bytes));
    return 0;
}

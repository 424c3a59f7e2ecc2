/*
 * Builds a small graph patch in memory, registers it as a resource and lets one unit play it, then
 * reports the running graph every tenth frame. start() wires the components from the filter back
 * to the oscillator and keeps their two list ids; endFrame() uses those ids to find the components
 * again. The patch must be registered before the unit is constructed, because the unit looks it up
 * by path.
 */
#include "tools/apprun/apprun_graph_patch_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/effect/graph/graph_components.h"
#include "engine/effect/graph/graph_patch.h"
#include "engine/effect/graph/graph_patch_unit.h"
#include "tests/fixtures/effect/gpt_builder.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <cstdio>

struct GraphPatchScene::Parts {
    effect_fixtures::HeldResource patch;
    u32 filterId = 0, oscillatorId = 0;
    UnitRef unit;
};

GraphPatchScene::GraphPatchScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

GraphPatchScene::~GraphPatchScene() = default;

std::unique_ptr<GraphPatchScene> GraphPatchScene::start(sUnit& units, u32 line) {
    auto parts = std::make_unique<Parts>();
    effect_fixtures::GptBuilder file;
    parts->filterId = file.filter();
    file.edge();
    const u32 colour = file.color(kGraphPatchColour);
    effect_fixtures::GptOscillatorFields wave;
    wave.base = kGraphPatchBase;
    wave.value = kGraphPatchBase;
    wave.amplitude = kGraphPatchAmplitude;
    wave.rate = kGraphPatchFrequency;
    parts->oscillatorId = file.oscillator(wave);
    file.edge();
    file.link(parts->filterId, "mInputColor", colour, "mOutput");
    file.link(colour, "mInputR", parts->oscillatorId, "mOutput");
    parts->patch =
        effect_fixtures::resourceFromBytes(&rGraphPatch::sDTI, uGraphPatch::kPatchPath, file.bytes());
    if (!parts->patch) {
        std::fprintf(stderr, "apprun: graph-patch: the patch was refused\n");
        return nullptr;
    }
    auto* unit = new uGraphPatch();
    // Comparing the pointers, and not just testing for null, also catches a different patch held
    // under the same path.
    if (unit->getPatch() != parts->patch.get()) {
        std::fprintf(stderr, "apprun: graph-patch: the unit did not find the patch \"%s\"\n",
                     uGraphPatch::kPatchPath);
        delete unit;
        return nullptr;
    }
    // The manager takes the unit over only when add() succeeds, so a refused unit is still deleted
    // here.
    if (!units.add(line, unit)) {
        std::fprintf(stderr, "apprun: graph-patch: the unit manager took no more units\n");
        delete unit;
        return nullptr;
    }
    parts->unit.set(unit);
    return std::unique_ptr<GraphPatchScene>(new GraphPatchScene(std::move(parts)));
}

void GraphPatchScene::endFrame(u32 frame) {
    if (frame % kGraphPatchLineFrames != 0)
        return;
    // The unit, its patch, either component or the filter's link may be absent; the frame then
    // prints nothing.
    const auto* unit = mParts->unit.as<uGraphPatch>();
    rGraphPatch* patch = unit != nullptr ? unit->getPatch() : nullptr;
    if (patch == nullptr)
        return;
    const auto* filter =
        dynamic_cast<const nGraphComponent::Filter*>(patch->components().findByListId(mParts->filterId));
    const auto* oscillator = dynamic_cast<const nGraphComponent::Oscillator*>(
        patch->components().findByListId(mParts->oscillatorId));
    if (filter == nullptr || oscillator == nullptr || filter->mInputColor.mpEdge == nullptr)
        return;
    // The wave spans 128 - 100 = 28 to 128 + 100 = 228, so the fill runs between 0xff40201c and
    // 0xff4020e4.
    std::printf("graph-patch frame %u: time %.4f value %.4f fill 0x%08x\n", frame,
                oscillator->mOscillator.mTime, oscillator->mOscillator.mValue,
                filter->mInputColor.mpEdge->mValue.toInteger());
}

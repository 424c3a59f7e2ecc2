#pragma once

// A recording view the GPU particle draws can record into: the test source given the draws'
// input layouts and the blend-state table's blends. For tests and benchmarks.

#include "engine/app/blend_state.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"

#include <vector>

namespace gpu_particle_test {

// The particle draws' input layouts and the blend-state table's blends as objects of the test
// source under their own handles; the view's parameters take the new defaults.
inline void giveLayouts(batch_test::FixedView& view) {
    TestDrawSource& source = view.source;
    std::vector<u32> given;
    for (u32 layout : {GpuParticleParam::kQuadLayout, GpuParticleParam::kLineLayout,
                       GpuParticleParam::kRibbonLayout, GpuParticleParam::kNodeLayout}) {
        source.nameHandle(layout & 0xFFFu, layout);
        source.setInputLayout(layout & 0xFFFu);
        given.push_back(layout & 0xFFFu);
    }
    const cBlendState table;
    for (u32 j = 0; j < cBlendState::kCount; ++j) {
        const u32 word = table.word(j);
        source.nameHandle(word & 0xFFFu, word);
        source.setBlend(word & 0xFFFu, j);
        given.push_back(word & 0xFFFu);
    }
    for (u32 index : given)
        view.draw()->mParams[index] = source.mDefaults[index];
}

} // namespace gpu_particle_test

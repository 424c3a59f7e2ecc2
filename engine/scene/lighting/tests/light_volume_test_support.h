#pragma once

// What the light-volume tests and benchmark give a test package: the volumes' state presets,
// blocks, switch values and position-only layout, each at its row, as the game's package has them.

#include "engine/render/device/render_state.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"

// `layout` becomes the position-only layout; it must outlive the source's use.
inline void addVolumeStates(TestDrawSource& s, nDraw::InputLayout& layout) {
    namespace P = LightVolumeParam;
    for (u32 i = 0; i < 4; ++i)
        s.setRasterizer(P::kRaster[i], 0x9);
    for (u32 i = 0; i < 6; ++i)
        s.setDepthStencil(P::kDepth[i], i << 2);
    for (u32 i = 0; i < 3; ++i)
        s.setBlend(P::kBlend[i], 2u + i);
    s.setBlock(P::kFadeBlock, 4);
    for (u32 key :
         {P::kShadowOn, P::kPass7Group0, P::kPass7Group1, P::kPass7Both, P::kPass9Group0, P::kPass9Group1,
          P::kPass9Both, P::kShadowGroup0, P::kShadowGroup1, P::kOptionOn, P::kStencilWrite, P::kPrepassPass9,
          P::kAlternateSwitch, P::kAlternateSinglePass, P::kTechnique, P::kPositionLayout, P::kLightTarget0})
        s.nameHandle(key & 0xFFFu, key);
    s.mDefaults[P::kPositionLayout & 0xFFFu].value = reinterpret_cast<uintptr_t>(&layout);
}

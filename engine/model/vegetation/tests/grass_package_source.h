/*
 * Fills a recorder test source with what the grass passes look up while they draw: constant blocks
 * first, then depth, raster and blend states, then the names of the option handles. It has to run
 * before the draws that read these slots. A handle's slot is its low 12 bits, so handles are
 * masked with 0xFFF on the way in, while the full value is kept as the name.
 */
#pragma once

// The package's grass parameters on a recorder test source: the grass blocks at the package's
// sizes, the render states the passes bind as objects, and every option handle the passes select at
// its slot, so a switch records the tag the package would give it.

#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"

namespace grass_test {

// Whole handles are listed, upper bits included, because the full value becomes the name of its
// slot. An option a pass selects but this list lacks gets no name from the setup below, so a new
// option has to be added here too.
inline constexpr u32 kGrassOptionHandles[] = {GrassParam::kPointMarkSwitch,   GrassParam::kLineMarkSwitch,
                                              GrassParam::kMarksOff,          GrassParam::kCommonOption,
                                              GrassParam::kBladeOption,       GrassParam::kWindOption,
                                              GrassParam::kOption94F,         GrassParam::kOption94C,
                                              GrassParam::kModeOptionA,       GrassParam::kModeOptionB,
                                              GrassParam::kOption957,         GrassParam::kQualityOptions[0],
                                              GrassParam::kQualityOptions[1], GrassParam::kQualityOptions[2],
                                              GrassParam::kOption973,         GrassParam::kOption52F,
                                              GrassParam::kShadowLightMask,   GrassParam::kShadowPointMap,
                                              GrassParam::kShadowModeAlt,     GrassParam::kMaskOn,
                                              GrassParam::kMaskOff,           GrassParam::kFilterOptions[0],
                                              GrassParam::kFilterOptions[1],  GrassParam::kFilterOptions[2],
                                              GrassParam::kFilterOptions[3],  GrassParam::kFilterOptions[4],
                                              GrassParam::kShadowBlend[0][0], GrassParam::kShadowBlend[0][1],
                                              GrassParam::kShadowBlend[1][0], GrassParam::kShadowBlend[1][1],
                                              GrassParam::kGrass2Technique};

// Every grass block with each word `fill`; with `sceneFill` also the scene's light and wind blocks
// the draws read, each word that value.
inline void setUpGrassPackage(TestDrawSource& s, f32 fill, const f32* sceneFill = nullptr) {
    namespace G = GrassParam;
    // Each row is a block handle and its size in registers, both from the parameter constants, so
    // a resized block needs no edit here.
    const u32 blocks[][2] = {{G::kMarkBlock, G::kMarkBlockRegisters},
                             {G::kPointMapBlock, G::kPointMapBlockRegisters},
                             {G::kUnitBlock, G::kUnitBlockRegisters},
                             {G::kTypeColourBlock, G::kTypeColourBlockRegisters},
                             {G::kTypeShapeBlock, G::kTypeShapeBlockRegisters},
                             {G::kBlockBoxBlock, G::kBlockBoxBlockRegisters},
                             {G::kClusterBlock, G::kClusterBlockRegisters},
                             {G::kFirstCommonBlock, G::kFirstCommonBlockRegisters},
                             {G::kBladeTemplateBlock, G::kBladeTemplateBlockRegisters},
                             {G::kFirstMaterialBlock, G::kFirstMaterialBlockRegisters},
                             {G::kActionBlock, G::kActionBlockRegisters}};
    // A register is four words and the size is passed in words: a block of 3 registers is set as
    // 12 words.
    for (const auto& b : blocks)
        s.setBlock(b[0] & 0xFFFu, 4 * b[1], fill);
    // A pointer and not a plain value, so a caller can tell scene blocks filled with 0 from no
    // scene blocks at all.
    if (sceneFill != nullptr) {
        // These rows already hold slots and word counts, so they go in without the mask and
        // without the factor of four.
        const u32 scene[][2] = {{516, 36}, {517, 4}, {696, 8}, {503, 100}};
        for (const auto& b : scene)
            s.setBlock(b[0], b[1], *sceneFill);
    }
    s.setDepthStencil(G::kDepthState, 0x3);
    for (u32 raster : {G::kRasterState, G::kFirstRasterStates[0], G::kFirstRasterStates[1]})
        s.setRasterizer(raster, 0);
    // The four shadow blends are in the option list as well: their slots get a blend object here
    // and a name below.
    for (u32 blend : {G::kColourBlend, G::kShadowBlend[0][0] & 0xFFFu, G::kShadowBlend[0][1] & 0xFFFu,
                      G::kShadowBlend[1][0] & 0xFFFu, G::kShadowBlend[1][1] & 0xFFFu})
        s.setBlend(blend, 0);
    for (u32 handle : kGrassOptionHandles)
        s.nameHandle(handle & 0xFFFu, handle);
}

} // namespace grass_test

// The lit routines (the materials of every family and output, their casters and receiver, the
// models' colour and receiver) drawn over a floor through the lit vertex on a fast device, which
// runs them a row at a time through their run forms, and on the plain rasteriser, which runs their
// per-pixel entries: the same bytes over seeded maps, lights, shadow blocks and fog.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_light_blocks.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace port::gpu {
namespace {

using testing::PlainFastDraw;
using testing::PlainFastMap;
using Rows = std::vector<std::array<f32, 4>>;

using Block = testing::PlainFastBlock;

// A positional light over the floor and an infinite one (12 registers each: position, its terms,
// colour, kind words).
Rows positionalLight() {
    Rows r(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    r[0] = {20.0f, 10.0f, 8.0f, 1.0f};
    r[1] = {0.0f, 0.02f, 0.0f, 0.0f};
    r[2] = {0.9f, 0.8f, 0.7f, 1.0f};
    r[3] = {0.0f, 0.0f, -8.0f, 1.0f};
    return r;
}
Rows infiniteLight() {
    Rows r(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    r[0] = {0.3f, 0.4f, 0.87f, 0.0f};
    r[2] = {0.5f, 0.6f, 0.7f, 1.0f};
    return r;
}
// A bound receiver block whose first matrix takes the floor's pixels onto its map.
Rows receiverBlock(f32 width, f32 height) {
    Rows r(shadow::kReceiverRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    r[3] = {1.0f / width, 0.0f, 0.0f, 0.0f};
    r[4] = {0.0f, 1.0f / height, 0.0f, 0.0f};
    r[5] = {0.0f, 0.0f, 1.0f, 0.0f};
    r[6] = {0.0f, 0.0f, 0.4f, 1.0f};
    r[shadow::kWordScale / 4][shadow::kWordScale % 4] = shadow::kBlockScale;
    return r;
}

TEST(LitRunForms, EveryLitRoutineDrawsAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap second{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap cascade{Format::R32F, 32, 32, 1, "FilterPointSampler__CascadeMapTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    const PlainFastMap receiverMap{Format::R32F, 32, 32, 1, "ShadowSampler__ShadowMapTexture"};
    const std::vector<PlainFastMap> litMaps = {base, second, accumulation, mask, cascade, ambient};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const std::vector<Block> lit = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
        {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
        {"gSpecular", 1, {{0.3f, 0.3f, 0.3f, 16.0f}}},
        {"gLight0", shading::kLightBlockRegisters, positionalLight()},
        {"gLight1", shading::kLightBlockRegisters, infiniteLight()},
        {"gCascadeReceiver0", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
        {"gAmbientMaskWeights", 1, {{0.5f, 0.5f, 0.0f, 0.0f}}},
        {"__LightAccumTarget0__invsize", 1, {windowTexel}},
        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
        {"gShadowReceiver", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
        {"gShadowInfo", 1, {{0.0f, 1.0f, 0.0f, 0.0f}}},
        {"gCasterLight", 2, {{20.0f, 10.0f, 8.0f, 1.0f}, {0.01f, 0.0f, 0.0f, 0.0f}}},
        {"gCasterBias", 1, {{0.001f, 0.0f, 0.0f, 0.1f}}},
        {"gFogColor", shading::kFogRegisters, {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}},
    };
    // The fog the materials take: active along the ray, a linear distance and a height fog.
    const std::vector<u32> fog = {kFogWordMark | kFogWordActive << 8 | 1,
                                  kFogWordMark | kFogWordDistance << 8 | 1,
                                  kFogWordMark | kFogWordHeight << 8 | 1};
    struct Case {
        const char* routine;
        std::vector<PlainFastMap> maps;
        std::vector<u32> options;
    };
    const Case cases[] = {
        {"materialstd", litMaps, fog},
        {"materialstd", {base}, {}},
        {"materialnormal", litMaps, fog},
        {"materialdetail", litMaps, {}},
        {"materialsss", litMaps, {}},
        {"materialconstant", litMaps, fog},
        {"materialgbuffer", {base, second}, {}},
        {"materialnormalgbuffer", {base, second}, {}},
        {"materialcaster", {base}, {}},
        {"swingcaster", {base, {Format::A8R8G8B8, 16, 16, 2, "Sampler__SwingDepthBiasTexture"}}, {}},
        {"materialfallback", {base}, {}},
        {"materialreceiver", {base, receiverMap}, {}},
        {"modelcolor", {base, mask, ambient}, fog},
        {"modelreceiver", {base, receiverMap}, {}},
    };
    for (const Case& c : cases)
        for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F})
            for (u32 seed = 1; seed <= 2; ++seed) {
                PlainFastDraw draw;
                draw.routine = c.routine;
                draw.litFloor = true;
                draw.maps = c.maps;
                draw.words = {0};
                draw.words.insert(draw.words.end(), c.maps.size(), 0u);
                draw.words.insert(draw.words.end(), c.options.begin(), c.options.end());
                draw.target = target;
                testing::layOutPlainFast(draw, lit, seed);
                SCOPED_TRACE(::testing::Message()
                             << c.routine << " with " << c.maps.size() << " maps, constants " << seed
                             << ", into format " << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

// Lights without highlights, which the standard and subsurface materials' and the lit models' run
// forms work four pixels at once: each light kind alone and together, a point whose reach ends inside the
// floor, a spot's cone with and without its fall-off power, an infinite light of no direction; with and
// without harmonics, a power of 0 or no specular block, fogged with and without the diffuse
// blend, under the mask, the cascades and the ambient mask. The floor's diagonal gives runs of every length.
TEST(LitRunForms, UnshinyLightsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap cascade{Format::R32F, 32, 32, 1, "FilterPointSampler__CascadeMapTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows point = positionalLight();
    point[0] = {20.0f, 10.0f, 4.0f, 1.0f};
    point[3] = {1.0f, 1.0f / 14.0f, -8.0f, 1.0f}; // out of reach past about 15
    Rows spot = positionalLight();
    spot[0] = {12.0f, 14.0f, 9.0f, 1.0f};
    spot[1] = {0.2f, -0.1f, -1.0f, 0.0f};
    spot[3] = {0.0f, 0.05f, 0.8f, 4.0f};
    spot[4] = {2.5f, 0.0f, 0.0f, 0.0f};
    Rows plainSpot = spot;
    plainSpot[0] = {30.0f, 6.0f, 7.0f, 0.0f};
    plainSpot[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    const Rows noDirection = infiniteLight();
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::vector<Block> shared = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
        {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
        {"gCascadeReceiver0", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
        {"gAmbientMaskWeights", 1, {{0.5f, 0.5f, 0.0f, 0.0f}}},
        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
    };
    const std::vector<Rows> every = {point, spot, plainSpot, sun, noDirection};
    const struct {
        const char* what;
        std::vector<Rows> lights;
    } lightSets[] = {
        {"every kind", every}, {"the point", {point}},          {"the spot", {spot}},
        {"the sun", {sun}},    {"no direction", {noDirection}}, {"no light", {}},
    };
    // The models' samplers: the shadow map (none here), the light mask, the base map, the ambient mask.
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap noMask = none;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    PlainFastMap modelBase = base;
    modelBase.name = "ModelSampler__BaseMap";
    const std::vector<std::vector<PlainFastMap>> materialMaps = {
        {base}, {base, mask}, {base, cascade}, {base, mask, ambient}};
    const std::vector<std::vector<PlainFastMap>> modelMaps = {
        {none, noMask, modelBase}, {none, mask, modelBase}, {none, mask, modelBase, ambient}};
    for (const char* routine : {"materialstd", "materialsss", "modelcolor", "modelreceiver"})
        for (const auto& lights : lightSets)
            for (const auto& maps : std::string_view(routine).starts_with("model") ? modelMaps : materialMaps)
                for (u32 variant = 0; variant < 3; ++variant) {
                    std::vector<Block> blocks = shared;
                    static const char* const slots[] = {"gLight0", "gLight1", "gLight2", "gLight3",
                                                        "gLight4"};
                    for (size_t k = 0; k < lights.lights.size(); ++k)
                        blocks.push_back({slots[k], shading::kLightBlockRegisters, lights.lights[k]});
                    // 0: harmonics and a specular colour of power 0; 1: harmonics alone; 2: neither.
                    if (variant < 2)
                        blocks.push_back({"gHarmonics", 7, harmonics});
                    if (variant == 0)
                        blocks.push_back({"gSpecular", 1, {{0.3f, 0.3f, 0.3f, 0.0f}}});
                    // 0 and 1 also fogged, 0 by the diffuse blend, which reads the diffuse light.
                    if (variant < 2)
                        blocks.push_back({"gFogColor",
                                          shading::kFogRegisters,
                                          {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}});
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = maps;
                    draw.words = {0};
                    draw.words.insert(draw.words.end(), maps.size(), 0u);
                    if (variant < 2)
                        draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                             kFogWordMark | kFogWordDistance << 8 | 1});
                    if (variant == 0)
                        draw.words.push_back(kFogWordMark | kFogWordBlend << 8 | 1);
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message() << routine << " under " << lights.what << " with "
                                                      << maps.size() << " maps, variant " << variant);
                    testing::expectPlainFastAlike(draw);
                }
}

// The lit models lit by the harmonics and infinite lights alone, which their run form lights eight
// pixels at once: no light, a sun, suns of other shadow groups under the light mask and the shadow
// regions' covers, a sun from behind; harmonics that go below zero over part of the floor, and
// none; base colours with negative and zero channels (an unlit product of -0 that the highlights'
// zeros make +0, kept by a half target), with and without a base map, the light mask and the
// ambient mask, fogged by the diffuse blend and not. The floor's diagonal gives runs of every length.
TEST(LitRunForms, ModelsLitByTheHarmonicsAndSunsAloneDrawAsThePlainPathBitForBit) {
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap noMask = none;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    PlainFastMap noBase = base;
    noBase.bound = false;
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows bright(7, {0.0f, 0.0f, 0.0f, 0.0f}), dark(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r) {
        bright[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
        dark[r] = {0.4f * (r % 2 == 0 ? 1.0f : -1.0f), -0.3f + 0.07f * r, 0.5f - 0.2f * r, -0.25f};
    }
    bright[6][3] = 1.0f;
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    sun[0][3] = 0.6f; // both shadow groups' words
    sun[1][3] = 0.4f;
    Rows otherGroups = sun;
    otherGroups[0] = {-0.2f, 0.5f, 0.84f, 1.0f};
    otherGroups[1] = {-0.2f, 0.5f, 0.84f, 0.0f};
    otherGroups[2] = {0.2f, 0.7f, 0.3f, 1.0f};
    Rows behind = sun;
    behind[0] = {0.3f, 0.4f, -0.87f, 0.0f};
    behind[1] = {0.3f, 0.4f, -0.87f, 1.0f};
    const struct {
        const char* what;
        std::vector<Rows> harmonics; // none or one block
        std::vector<Rows> lights;
        bool regions = false;
    } lightings[] = {
        {"bright harmonics", {bright}, {}},
        {"dark harmonics", {dark}, {}},
        {"no harmonics", {}, {}},
        {"the sun and bright harmonics", {bright}, {sun}},
        {"suns of other groups under the regions", {dark}, {sun, otherGroups, behind}, true},
        {"a sun from behind", {}, {behind}},
    };
    const std::array<f32, 4> colours[] = {{0.9f, 0.8f, 0.7f, 1.0f}, {-0.5f, 0.0f, -0.7f, 0.6f}};
    const std::vector<std::vector<PlainFastMap>> mapSets = {{none, noMask, base},
                                                            {none, noMask, noBase},
                                                            {none, noMask, base, ambient},
                                                            {none, mask, noBase, ambient},
                                                            {none, mask, base}};
    static const char* const slots[] = {"gLight0", "gLight1", "gLight2"};
    for (const auto& lighting : lightings)
        for (const auto& colour : colours)
            for (const auto& maps : mapSets)
                for (const bool fogged : {false, true}) {
                    std::vector<Block> blocks = {
                        {"gBaseColor", 1, {colour}},
                        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                        {"gAmbientMaskWeights", 1, {{0.5f, 0.25f, 0.0f, 0.5f}}},
                        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
                        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                    };
                    for (const Rows& h : lighting.harmonics)
                        blocks.push_back({"gHarmonics", 7, h});
                    for (size_t k = 0; k < lighting.lights.size(); ++k)
                        blocks.push_back({slots[k], shading::kLightBlockRegisters, lighting.lights[k]});
                    if (lighting.regions)
                        blocks.push_back({"gSceneLight", 2, {{0, 0, 0, 0}, {0.0f, 0.6f, 0.3f, 0.0f}}});
                    if (fogged)
                        blocks.push_back({"gFogColor",
                                          shading::kFogRegisters,
                                          {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}});
                    PlainFastDraw draw;
                    draw.routine = "modelcolor";
                    draw.litFloor = true;
                    draw.maps = maps;
                    draw.words = {0};
                    draw.words.insert(draw.words.end(), maps.size(), 0u);
                    if (fogged)
                        draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                             kFogWordMark | kFogWordDistance << 8 | 1,
                                                             kFogWordMark | kFogWordBlend << 8 | 1});
                    draw.target = Format::A16B16G16R16F;
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message()
                                 << "under " << lighting.what << ", colour " << colour[0] << " with "
                                 << maps.size() << " maps" << (maps[1].bound ? ", the light mask" : "")
                                 << (fogged ? ", fogged" : ""));
                    testing::expectPlainFastAlike(draw);
                }
}

// A flat face's pixels hand on one normal bit for bit, which the models' eight-pixel form lights
// once for the groups that repeat it: over a floor of one normal, and over floors whose normal
// steps by an ulp or two in one component along a row (so that a run holds groups of one normal,
// then groups of mixed ones, then groups of the next normal), under the harmonics and suns (one
// without attenuation before one with), the masks read or not, into a float target that keeps
// every bit of the colour. Likewise an ambient mask of one texel but for a spark every thirteen
// texels, whose groups of one texel share a weighted sum.
TEST(LitRunForms, ModelsOfRepeatedNormalsDrawAsThePlainPathBitForBit) {
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap noMask = none;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    PlainFastMap noBase = base;
    noBase.bound = false;
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    PlainFastMap sparks = ambient;
    sparks.loneTexels = 13;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    sun[0][3] = 0.6f;
    sun[1][3] = 0.4f;
    // A sun's direction of no length gives it no attenuation.
    Rows unattenuated = sun;
    unattenuated[1] = {0.0f, 0.0f, 0.0f, 0.4f};
    Rows grazing = sun;
    grazing[1] = {0.9f, -0.3f, 0.31f, 0.4f};
    grazing[2] = {0.4f, 0.9f, 0.2f, 1.0f};
    const struct {
        const char* what;
        std::vector<Rows> harmonics;
        std::vector<Rows> lights;
    } lightings[] = {
        {"the harmonics", {harmonics}, {}},
        {"two suns, the first unattenuated", {}, {unattenuated, sun}},
        {"the harmonics and two suns", {harmonics}, {sun, grazing}},
    };
    // Each floor's corners: top left, bottom left, top right, bottom right. The component that
    // steps is the largest, whose ulp its interpolation keeps.
    const f32 large = 0.95f, small = 0.3f, other = -0.2f;
    const auto up = [](f32 v, int ulps) {
        for (int k = 0; k < ulps; ++k)
            v = std::nextafter(v, std::numeric_limits<f32>::infinity());
        return v;
    };
    const f32 x = small, y = other, z = large;
    const struct {
        const char* what;
        std::vector<std::array<f32, 3>> normals;
    } floors[] = {
        {"one normal", {{x, y, z}, {x, y, z}, {x, y, z}, {x, y, z}}},
        {"x stepping", {{large, y, x}, {large, y, x}, {up(large, 3), y, x}, {up(large, 3), y, x}}},
        {"y stepping", {{x, large, y}, {x, large, y}, {x, up(large, 3), y}, {x, up(large, 3), y}}},
        {"z stepping", {{x, y, z}, {x, y, z}, {x, y, up(z, 3)}, {x, y, up(z, 3)}}},
        {"z stepping down the rows", {{x, y, z}, {x, y, up(z, 2)}, {x, y, up(z, 1)}, {x, y, up(z, 3)}}},
    };
    const std::vector<std::vector<PlainFastMap>> mapSets = {{none, noMask, noBase},
                                                            {none, noMask, base, ambient},
                                                            {none, mask, noBase, ambient},
                                                            {none, noMask, noBase, sparks},
                                                            {none, mask, base, sparks}};
    static const char* const slots[] = {"gLight0", "gLight1"};
    for (const auto& lighting : lightings)
        for (const auto& floor : floors)
            for (const auto& maps : mapSets) {
                std::vector<Block> blocks = {
                    {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                    {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                    {"gAmbientMaskWeights", 1, {{0.5f, 0.25f, 0.0f, 0.5f}}},
                    {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
                    {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                };
                for (const Rows& h : lighting.harmonics)
                    blocks.push_back({"gHarmonics", 7, h});
                for (size_t k = 0; k < lighting.lights.size(); ++k)
                    blocks.push_back({slots[k], shading::kLightBlockRegisters, lighting.lights[k]});
                PlainFastDraw draw;
                draw.routine = "modelcolor";
                draw.litFloor = true;
                draw.cornerNormals = floor.normals;
                draw.maps = maps;
                draw.words = {0};
                draw.words.insert(draw.words.end(), maps.size(), 0u);
                draw.target = Format::A32B32G32R32F;
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message()
                             << "under " << lighting.what << ", a floor of " << floor.what << " with "
                             << maps.size() << " maps" << (maps[1].bound ? ", the light mask" : "")
                             << (maps.size() > 3 && maps[3].loneTexels != 0 ? ", sparks" : ""));
                testing::expectPlainFastAlike(draw);
            }
}

// A thread keeps what the models' eight-pixel form works out of a normal and of an ambient mask's
// texel from one run of a draw for its next runs: a draw of the same floor after it, in the same
// frame, over the same normal and the same mask, lights by its own harmonics, suns and mask
// weights, not the last draw's; and a draw of the same constants again lights alike.
TEST(LitRunForms, ModelDrawsOfOneNormalAfterAnotherEachLightByTheirOwnConstants) {
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap noMask = none;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    PlainFastMap noBase{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    noBase.bound = false;
    // One texel but for a spark every thirteen: mostly one weighted sum.
    PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    ambient.loneTexels = 13;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    Rows dimmer = harmonics;
    dimmer[0] = {0.1f, -0.05f, 0.2f, 0.05f};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows turned = sun;
    turned[1] = {-0.6f, 0.2f, 0.77f, 1.0f};
    const std::array<f32, 4> weights = {0.5f, 0.25f, 0.0f, 0.5f}, otherWeights = {0.0f, 0.75f, 0.25f, 0.0f};
    const auto blocksOf = [&](const Rows& h, const Rows& light, const std::array<f32, 4>& w) {
        return std::vector<Block>{{"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                                  {"gAmbientMaskWeights", 1, {w}},
                                  {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                                  {"gHarmonics", 7, h},
                                  {"gLight0", shading::kLightBlockRegisters, light}};
    };
    const struct {
        const char* what;
        Rows harmonics, light;
        std::array<f32, 4> weights;
    } seconds[] = {
        {"other harmonics", dimmer, sun, weights},
        {"a sun turned", harmonics, turned, weights},
        {"other mask weights", harmonics, sun, otherWeights},
        {"the same constants", harmonics, sun, weights},
    };
    const f32 x = 0.3f, y = -0.2f, z = 0.95f;
    for (const auto& second : seconds) {
        PlainFastDraw draw;
        draw.routine = "modelcolor";
        draw.litFloor = true;
        draw.cornerNormals = {{x, y, z}, {x, y, z}, {x, y, z}, {x, y, z}};
        draw.maps = {none, noMask, noBase, ambient};
        draw.words = {0, 0, 0, 0, 0};
        draw.target = Format::A32B32G32R32F;
        testing::layOutPlainFast(draw, blocksOf(harmonics, sun, weights), 1);
        PlainFastDraw next = draw;
        next.constants.clear();
        next.registers.clear();
        testing::layOutPlainFast(next, blocksOf(second.harmonics, second.light, second.weights), 1);
        ASSERT_EQ(next.registers.size(), draw.registers.size());
        draw.redrawRegisters = next.registers;
        SCOPED_TRACE(second.what);
        testing::expectPlainFastAlike(draw);
    }
}

// The models' casters through the colour routine's run form: the depth form and the distance form from a
// light whose short range takes part of the quad past 1 (held to 1), with and without a base colour, into
// 8-bit, half and float targets, written as they are and sRGB-encoded.
TEST(LitRunForms, ModelCastersDrawAsThePlainPathBitForBit) {
    const struct {
        const char* what;
        bool distance;
        bool coloured;
    } cases[] = {{"the depth", false, true},
                 {"the depth, no base colour", false, false},
                 {"the distance", true, true},
                 {"the distance, no base colour", true, false}};
    for (const auto& c : cases)
        for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F, Format::R32F})
            for (const u32 encode : {0u, 5u}) {
                std::vector<Block> blocks = {
                    {"gCasterLight", 2, {{0.2f, -0.1f, 0.3f, 1.0f / 0.9f}, {0.0f, 0.0f, 0.0f, 0.0f}}}};
                if (c.coloured)
                    blocks.push_back({"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}});
                PlainFastDraw draw;
                draw.routine = "modelcolor";
                draw.vertex = "modelcastervertex";
                draw.vertexOutputs = 4;
                draw.words = {encode};
                if (c.distance)
                    draw.words.push_back(shadow::kCasterWordMark | shadow::kCasterDistance);
                draw.target = target;
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message() << "a caster of " << c.what << " into format "
                                                  << static_cast<u32>(target) << ", encode " << encode);
                testing::expectPlainFastAlike(draw);
            }
}

// The standard, subsurface and normal-map materials lit by infinite lights alone or by the light
// accumulation with no slot's light, which their run forms light eight pixels at once: a light of an infinite
// colour channel and an unshiny specular colour of one, whose zero highlights are then not numbers;
// a base colour of negative channels, whose products with an unlit pixel's zero light are -0 until
// the highlights' zeros are added (a half target keeps the sign); suns of other shadow groups under
// the mask and the shadow regions' covers, the mask also read at places past its edges; with and
// without harmonics and fog. The floor's diagonal gives runs of every length.
TEST(LitRunForms, InfiniteLightsAndTheAccumulationAloneDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    // A texel size of half the window: the right and lower halves' places lie past the mask.
    const std::array<f32, 4> pastTheMap = {1.0f, 1.0f, 2.0f, 2.0f};
    const f32 infinity = std::numeric_limits<f32>::infinity();
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    sun[0][3] = 0.6f; // both shadow groups' words
    sun[1][3] = 0.4f;
    Rows infiniteRed = sun;
    infiniteRed[2] = {infinity, 0.6f, 0.7f, 1.0f};
    Rows otherGroups = sun;
    otherGroups[0] = {-0.2f, 0.5f, 0.84f, 0.0f};
    otherGroups[1] = {-0.2f, 0.5f, 0.84f, 1.0f};
    otherGroups[2] = {0.2f, 0.7f, 0.3f, 1.0f};
    otherGroups[0][3] = 1.0f;
    otherGroups[1][3] = 0.0f;
    // From below the floor: no light but the harmonics'.
    Rows behind = sun;
    behind[0] = {0.3f, 0.4f, -0.87f, 0.0f};
    behind[1] = {0.3f, 0.4f, -0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const struct {
        const char* what;
        std::vector<Rows> lights;
        std::array<f32, 4> specular;
        bool regions;
    } cases[] = {
        {"the sun", {sun}, {0.3f, 0.3f, 0.3f, 0.0f}, false},
        {"an infinite light colour", {infiniteRed, otherGroups}, {0.3f, 0.3f, 0.3f, 0.0f}, false},
        {"an infinite specular colour", {sun}, {0.3f, infinity, 0.3f, 0.0f}, false},
        {"suns of other groups under the regions",
         {sun, otherGroups, behind},
         {0.3f, 0.3f, 0.3f, 0.0f},
         true},
        {"a sun from behind", {behind}, {0.3f, 0.3f, 0.3f, 0.0f}, false},
    };
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const std::vector<std::vector<PlainFastMap>> mapSets = {
        {base}, {base, mask}, {base, accumulation}, {base, normalMap, mask}, {base, normalMap, accumulation}};
    static const char* const slots[] = {"gLight0", "gLight1", "gLight2"};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal"})
        for (const auto& c : cases)
            for (const auto& maps : mapSets)
                for (u32 variant = 0; variant < 3; ++variant) {
                    // 0: harmonics and fog; 1: neither; 2: neither, the mask read past its edges.
                    std::vector<Block> blocks = {
                        {"gBaseColor", 1, {{-0.5f, 0.8f, -0.7f, 1.0f}}},
                        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                        {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
                        {"gSpecular", 1, {c.specular}},
                        {"__ModelSceneTexture0__invsize", 1, {variant == 2 ? pastTheMap : windowTexel}},
                        {"__LightAccumTarget0__invsize", 1, {windowTexel}},
                    };
                    for (size_t k = 0; k < c.lights.size(); ++k)
                        blocks.push_back({slots[k], shading::kLightBlockRegisters, c.lights[k]});
                    if (c.regions)
                        blocks.push_back({"gSceneLight", 2, {{0, 0, 0, 0}, {0.0f, 0.6f, 0.3f, 0.0f}}});
                    if (variant == 0) {
                        blocks.push_back({"gHarmonics", 7, harmonics});
                        blocks.push_back({"gFogColor",
                                          shading::kFogRegisters,
                                          {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}});
                    }
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = maps;
                    draw.words = {0};
                    draw.words.insert(draw.words.end(), maps.size(), 0u);
                    if (variant == 0)
                        draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                             kFogWordMark | kFogWordDistance << 8 | 1});
                    draw.target = Format::A16B16G16R16F;
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message() << routine << " under " << c.what << " with "
                                                      << maps.size() << " maps, variant " << variant);
                    testing::expectPlainFastAlike(draw);
                }
}

// The light accumulation's halves as the lit materials read them, converted in lanes: negative halves and
// zeros, denormals (every map's small halves), infinities and not-a-numbers, which a conversion must keep
// as the plain path's table does; read by the eight-pixel form (no highlights) and the four-pixel one
// (highlights), with and without a normal map, into a half target and a float one (which keeps a
// not-a-number's payload).
TEST(LitRunForms, AccumulationsOfEveryKindOfHalfDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const auto accumulationOf = [](bool signedHalves, bool oddHalves, bool nanHalves) {
        PlainFastMap m{Format::A16B16G16R16F, 40, 24, 1, "FilterPointSampler__LightAccumTarget0"};
        m.signedHalves = signedHalves;
        m.oddHalves = oddHalves;
        m.nanHalves = nanHalves;
        return m;
    };
    const struct {
        const char* what;
        PlainFastMap accumulation;
    } halves[] = {
        {"small halves", accumulationOf(false, false, false)},
        {"signed halves", accumulationOf(true, false, false)},
        {"infinities and not-a-numbers", accumulationOf(true, true, false)},
        {"not-a-numbers", accumulationOf(false, false, true)},
    };
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    for (const char* routine : {"materialstd", "materialnormal"})
        for (const auto& h : halves)
            for (const f32 power : {0.0f, 16.0f})
                for (const bool withNormalMap : {false, true})
                    for (const Format target : {Format::A16B16G16R16F, Format::A32B32G32R32F}) {
                        const std::vector<Block> blocks = {
                            {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                            {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                            {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
                            {"gSpecular", 1, {{0.3f, 0.3f, 0.3f, power}}},
                            {"gLight0", shading::kLightBlockRegisters, sun},
                            {"__LightAccumTarget0__invsize", 1, {windowTexel}},
                        };
                        std::vector<PlainFastMap> maps = {base};
                        if (withNormalMap)
                            maps.push_back(normalMap);
                        maps.push_back(h.accumulation);
                        PlainFastDraw draw;
                        draw.routine = routine;
                        draw.litFloor = true;
                        draw.maps = maps;
                        draw.words = {0};
                        draw.words.insert(draw.words.end(), maps.size(), 0u);
                        draw.target = target;
                        testing::layOutPlainFast(draw, blocks, 3);
                        SCOPED_TRACE(
                            ::testing::Message()
                            << routine << " over " << h.what << ", power " << power
                            << (withNormalMap ? ", normal map" : "")
                            << (target == Format::A16B16G16R16F ? ", a half target" : ", a float target"));
                        testing::expectPlainFastAlike(draw);
                    }
}

// Highlights and capsule lights, which the standard, subsurface and normal-map materials' and the
// lit models' run forms also work four pixels at once: a capsule whose reach ends inside the floor, one of no
// length, a point below the floor (no highlight from behind), a spot, the sun, and all together;
// highlights of a whole and a fractional power, of one channel, and a specular block of no colour;
// under the mask, the cascades and the ambient mask, fogged by the diffuse blend. The floor's
// diagonal gives runs of every length.
TEST(LitRunForms, HighlightsAndCapsuleLightsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap cascade{Format::R32F, 32, 32, 1, "FilterPointSampler__CascadeMapTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows capsule(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    capsule[0] = {5.0f, 4.0f, 6.0f, 1.0f};
    capsule[1] = {35.0f, 20.0f, 6.0f, 0.0f};
    capsule[2] = {0.6f, 0.5f, 0.9f, 1.0f};
    capsule[3] = {2.0f, 1.0f / 12.0f, 0.0f, 0.0f}; // none past 14 from the segment
    Rows stub = capsule;
    stub[1] = stub[0];
    Rows below = positionalLight();
    below[0] = {18.0f, 9.0f, -3.0f, 1.0f};
    Rows spot = positionalLight();
    spot[0] = {12.0f, 14.0f, 9.0f, 1.0f};
    spot[1] = {0.2f, -0.1f, -1.0f, 0.0f};
    spot[3] = {0.0f, 0.05f, 0.8f, 4.0f};
    spot[4] = {2.5f, 0.0f, 0.0f, 0.0f};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::vector<Block> shared = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
        {"gEyePosition", 1, {{26.0f, 6.0f, 18.0f, 1.0f}}},
        {"gCascadeReceiver0", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
        {"gAmbientMaskWeights", 1, {{0.5f, 0.5f, 0.0f, 0.0f}}},
        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
        {"gHarmonics", 7, harmonics},
        {"gFogColor", shading::kFogRegisters, {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}},
    };
    const struct {
        const char* what;
        std::vector<Rows> lights;
    } lightSets[] = {
        {"the capsule", {capsule}},   {"the capsule of no length", {stub}},
        {"the point below", {below}}, {"the spot", {spot}},
        {"the sun", {sun}},           {"every kind", {capsule, stub, below, spot, sun, positionalLight()}},
    };
    // Red alone and blue alone shine too.
    const std::array<f32, 4> speculars[] = {{0.3f, 0.3f, 0.3f, 16.0f},
                                            {0.5f, 0.2f, 0.1f, 2.5f},
                                            {0.4f, 0.0f, 0.0f, 12.0f},
                                            {0.0f, 0.0f, 0.4f, 3.0f},
                                            {0.0f, 0.0f, 0.0f, 8.0f}};
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap modelBase = base;
    modelBase.name = "ModelSampler__BaseMap";
    // The normal-map family reads its map at sampler 1.
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const std::vector<std::vector<PlainFastMap>> materialMaps = {
        {base, normalMap}, {base, normalMap, cascade}, {base, normalMap, mask, ambient}};
    const std::vector<std::vector<PlainFastMap>> modelMaps = {{none, mask, modelBase},
                                                              {none, mask, modelBase, ambient}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal", "modelcolor"})
        for (const auto& lights : lightSets)
            for (const auto& maps : std::string_view(routine).starts_with("model") ? modelMaps : materialMaps)
                for (const auto& specular : speculars) {
                    std::vector<Block> blocks = shared;
                    static const char* const slots[] = {"gLight0", "gLight1", "gLight2",
                                                        "gLight3", "gLight4", "gLight5"};
                    for (size_t k = 0; k < lights.lights.size(); ++k)
                        blocks.push_back({slots[k], shading::kLightBlockRegisters, lights.lights[k]});
                    blocks.push_back({"gSpecular", 1, {specular}});
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = maps;
                    draw.words = {0};
                    draw.words.insert(draw.words.end(), maps.size(), 0u);
                    draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                         kFogWordMark | kFogWordDistance << 8 | 1,
                                                         kFogWordMark | kFogWordBlend << 8 | 1});
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message()
                                 << routine << " under " << lights.what << " with " << maps.size()
                                 << " maps, specular power " << specular[3] << " of red " << specular[0]);
                    testing::expectPlainFastAlike(draw);
                }
}

// The lit models' and the materials' normals too short to light by (their pixels keep the base
// colour), just long enough, and not a number (lit, as the one-pixel form lights it), under a point,
// a spot and the sun with harmonics, the light mask and the ambient mask; the normal-map family's
// colour and G-buffer over its map.
TEST(LitRunForms, ShortAndNotANumberNormalsDrawAsThePlainPathBitForBit) {
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows spot = positionalLight();
    spot[0] = {12.0f, 14.0f, 9.0f, 1.0f};
    spot[1] = {0.2f, -0.1f, -1.0f, 0.0f};
    spot[3] = {0.0f, 0.05f, 0.8f, 4.0f};
    spot[4] = {2.5f, 0.0f, 0.0f, 0.0f};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::vector<Block> blocks = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gAmbientMaskWeights", 1, {{0.5f, 0.5f, 0.0f, 0.0f}}},
        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
        {"gLight0", shading::kLightBlockRegisters, positionalLight()},
        {"gLight1", shading::kLightBlockRegisters, spot},
        {"gLight2", shading::kLightBlockRegisters, sun},
        {"gHarmonics", 7, harmonics},
    };
    // The materials' maps: the normal-map family turns each normal that has a length by its map.
    const PlainFastMap materialBase{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 3, "MaterialSampler__MaterialNormalMap"};
    const struct {
        const char* routine;
        std::vector<PlainFastMap> maps;
    } cases[] = {{"modelcolor", {none, mask, base, ambient}},
                 {"modelreceiver", {none, mask, base, ambient}},
                 {"materialstd", {materialBase, normalMap, mask}},
                 {"materialnormal", {materialBase, normalMap, mask}},
                 {"materialnormalgbuffer", {materialBase, normalMap}}};
    // The floor's normals are 1-1.12 long: times 1e-8 they are below the least length that
    // lights, times 1e-6 above it.
    for (const auto& [routine, maps] : cases)
        for (const f32 scale : {0.0f, 1e-8f, 1e-6f, std::nanf("")}) {
            PlainFastDraw draw;
            draw.routine = routine;
            draw.litFloor = true;
            draw.normalScale = scale;
            draw.maps = maps;
            draw.words = {0};
            draw.words.insert(draw.words.end(), maps.size(), 0u);
            testing::layOutPlainFast(draw, blocks, 1);
            SCOPED_TRACE(::testing::Message() << routine << " with its normals times " << scale);
            testing::expectPlainFastAlike(draw);
        }
}

// Lights whose shadow-group words are not numbers, infinite or out of [0, 1]: a group word of no
// number leaves the light no number under the mask's shares (even shares of 0), and all of it where a
// pixel reads no mask (none bound, or behind the eye). Points and spots of one place (sharing their
// geometry), lit by the models and the standard material, under the mask, under a mask clear (all
// zeros) but in every third row and fifth column, and without one.
TEST(LitRunForms, LightsOfOddShadowGroupsDrawAsThePlainPathBitForBit) {
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    PlainFastMap clearMask = mask;
    clearMask.clearRows = true;
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap noMask = none;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    const PlainFastMap modelBase{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    const PlainFastMap materialBase{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const struct {
        const char* what;
        f32 first[2], second[2]; // each light's group words 0 and 1
    } cases[] = {
        {"no number in group 0", {nan, 0.0f}, {1.0f, 0.0f}},
        {"no number in group 1", {0.5f, 0.0f}, {0.0f, nan}},
        {"infinite and negative", {inf, -2.0f}, {-inf, 3.0f}},
        {"alike but for group 1", {1.0f, 0.0f}, {1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        Rows a = positionalLight(), b = positionalLight();
        a[0][3] = c.first[0];
        a[1][3] = c.first[1];
        b[0][3] = c.second[0];
        b[1][3] = c.second[1];
        b[2] = {0.2f, 0.5f, 0.9f, 1.0f};
        Rows spot = a, spotB = b;
        for (Rows* r : {&spot, &spotB}) {
            (*r)[1] = {0.2f, -0.1f, -1.0f, 0.0f};
            (*r)[3] = {0.0f, 0.05f, 0.8f, 4.0f};
            (*r)[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        }
        const std::vector<Block> blocks = {
            {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
            {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
            {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
            {"gLight0", shading::kLightBlockRegisters, a},
            {"gLight1", shading::kLightBlockRegisters, b},
            {"gLight2", shading::kLightBlockRegisters, spot},
            {"gLight3", shading::kLightBlockRegisters, spotB},
        };
        for (const char* routine : {"modelcolor", "materialstd"})
            for (const PlainFastMap* masking :
                 std::array<const PlainFastMap*, 3>{&noMask, &mask, &clearMask}) {
                const bool model = std::string_view(routine) == "modelcolor";
                const PlainFastMap& theMask = *masking;
                PlainFastDraw draw;
                draw.routine = routine;
                draw.litFloor = true;
                draw.maps = model ? std::vector<PlainFastMap>{none, theMask, modelBase}
                                  : std::vector<PlainFastMap>{materialBase, theMask};
                draw.words = {0};
                draw.words.insert(draw.words.end(), draw.maps.size(), 0u);
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message() << routine << ", " << c.what
                                                  << (masking == &noMask ? ""
                                                      : masking == &mask ? ", masked"
                                                                         : ", mostly clear"));
                testing::expectPlainFastAlike(draw);
            }
    }
}

// The lighting lanes' set-up kept from one draw to the next (surfaceLanesOf) against one made afresh:
// after a draw that differs from the last in one value it reads (a light block's word, a slot's steady
// terms, the eye, the highlights, the harmonics, the shadow regions, the slots listed, their kinds or
// registers, the wrap, lit deferred), four pixels lit through it are lit as through the fresh one,
// and differently from the last draw's.
TEST(SurfaceLanesKept, EveryChangeToWhatTheLightsAreSetUpFromIsSeen) {
    using shading::LightKind;
    Rows spot = positionalLight();
    spot[0] = {12.0f, 14.0f, 9.0f, 1.0f};
    spot[1] = {0.2f, -0.1f, -1.0f, 0.0f};
    spot[3] = {0.0f, 0.05f, 0.8f, 4.0f};
    spot[4] = {2.5f, 0.0f, 0.0f, 0.0f};
    Rows capsule(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    capsule[0] = {5.0f, 4.0f, 6.0f, 1.0f};
    capsule[1] = {35.0f, 20.0f, 6.0f, 0.0f};
    capsule[2] = {0.6f, 0.5f, 0.9f, 1.0f};
    capsule[3] = {2.0f, 1.0f / 12.0f, 0.0f, 0.0f};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    const struct {
        Rows rows;
        LightKind kind;
    } lights[] = {{positionalLight(), LightKind::Positional},
                  {spot, LightKind::Positional},
                  {capsule, LightKind::Capsule},
                  {sun, LightKind::Infinite}};
    struct Draw {
        Rows registers;
        RoutineDrawData d;
        f32 wrap = 0.0f;
        bool deferred = false;
    };
    Draw first;
    // Then a spare block for a slot moved to another register: the spot in another colour.
    for (const auto& l : lights)
        first.registers.insert(first.registers.end(), l.rows.begin(), l.rows.end());
    first.registers.insert(first.registers.end(), spot.begin(), spot.end());
    first.registers[4 * shading::kLightBlockRegisters + 2] = {0.1f, 0.9f, 0.2f, 1.0f};
    // The lights in slots 0, 1, 2 and the last, 7.
    RoutineDrawData& d = first.d;
    const u32 slots[] = {0, 1, 2, 7};
    for (u32 k = 0; k < 4; ++k) {
        const u32 slot = slots[k], reg = k * shading::kLightBlockRegisters;
        d.words[kSurfaceMask] |= 1u << slot;
        d.words[kSurfaceKinds] |= static_cast<u32>(lights[k].kind) << (2 * slot);
        d.words[kSurfaceSlots + slot / 2] |= reg << (16 * (slot % 2));
        shading::lightSteady(first.registers[reg].data(), lights[k].kind,
                             d.values[kSurfaceSteady + 2 * slot]);
    }
    d.words[kSurfaceHarmonics] = 1;
    for (u32 k = 0; k < 9; ++k)
        for (u32 c = 0; c < 4; ++c)
            d.values[kSurfaceHarmonicColumns + k][c] = 0.05f * static_cast<f32>(k + c) - 0.2f;
    const f32 eye[4] = {26.0f, 6.0f, 18.0f, 1.0f}, specular[4] = {0.3f, 0.4f, 0.5f, 8.0f};
    std::copy(eye, eye + 4, d.values[kSurfaceEye]);
    std::copy(specular, specular + 4, d.values[kSurfaceSpecular]);
    ASSERT_EQ(d.words[kSurfaceSlots + 3], (3u * shading::kLightBlockRegisters) << 16);
    // Four pixels on the floor, lit forward or deferred, the mask's shares in three of them.
    SurfaceLightLanes in;
    const f32 x[4] = {8.0f, 14.0f, 20.0f, 30.0f}, y[4] = {5.0f, 12.0f, 9.0f, 18.0f};
    in.world[0] = _mm_loadu_ps(x);
    in.world[1] = _mm_loadu_ps(y);
    in.world[2] = _mm_setzero_ps();
    in.n[0] = _mm_setr_ps(0.0f, 0.1f, -0.2f, 0.3f);
    in.n[1] = _mm_setr_ps(0.0f, 0.2f, 0.1f, -0.1f);
    in.n[2] = _mm_setr_ps(1.0f, 0.97467943f, 0.97467943f, 0.9486833f);
    in.shared = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, -1));
    in.shares[0] = _mm_setr_ps(0.25f, 0.5f, 0.0f, 1.0f);
    in.shares[1] = _mm_setr_ps(0.75f, 0.0f, 0.0f, 0.5f);
    in.ambient = _mm_setr_ps(1.0f, 0.5f, 0.25f, 0.75f);
    for (u32 c = 0; c < 4; ++c)
        in.albedo[c] = _mm_set1_ps(0.9f - 0.1f * static_cast<f32>(c));
    for (u32 c = 0; c < 3; ++c)
        in.accumulated[c] = _mm_setr_ps(0.1f, 0.2f, 0.3f, 0.4f);
    // Each pixel's colour and diffuse light, as bytes.
    const auto lit = [&](const SurfaceLanes& lanes) {
        f32 colours[4][4], diffuse[4][3];
        f32* const out[4] = {colours[0], colours[1], colours[2], colours[3]};
        f32* const light[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        lightSurfaceLanes(lanes, in, out, light);
        std::vector<u8> bytes(sizeof colours + sizeof diffuse);
        std::memcpy(bytes.data(), colours, sizeof colours);
        std::memcpy(bytes.data() + sizeof colours, diffuse, sizeof diffuse);
        return bytes;
    };
    const auto set = [](const Draw& draw) {
        return SurfaceLanes(reinterpret_cast<const f32(*)[4]>(draw.registers.data()), draw.d, draw.wrap,
                            draw.deferred);
    };
    const auto kept = [](const Draw& draw) -> const SurfaceLanes& {
        return surfaceLanesOf(reinterpret_cast<const f32(*)[4]>(draw.registers.data()), draw.d, draw.wrap,
                              draw.deferred);
    };
    const struct {
        const char* what;
        void (*change)(Draw&);
    } cases[] = {
        {"a light's colour", [](Draw& w) { w.registers[2][1] = 0.25f; }},
        {"the last slot's colour",
         [](Draw& w) { w.registers[3 * shading::kLightBlockRegisters + 2][0] = 0.2f; }},
        {"the capsule's block all zeros",
         [](Draw& w) {
             std::fill(w.registers.begin() + 2 * shading::kLightBlockRegisters,
                       w.registers.begin() + 3 * shading::kLightBlockRegisters, std::array<f32, 4>{});
         }},
        {"a light's place", [](Draw& w) { w.registers[0][0] = 19.0f; }},
        {"a spot's fall-off power, its last word read",
         [](Draw& w) { w.registers[shading::kLightBlockRegisters + 4][0] = 2.0f; }},
        {"a light's shadow group", [](Draw& w) { w.registers[shading::kLightBlockRegisters][3] = 0.5f; }},
        {"a capsule's far end",
         [](Draw& w) { w.registers[2 * shading::kLightBlockRegisters + 1][0] = 25.0f; }},
        {"a slot's steady terms", [](Draw& w) { w.d.values[kSurfaceSteady + 2 * 7][3] = 0.5f; }},
        {"the eye", [](Draw& w) { w.d.values[kSurfaceEye][1] = 16.0f; }},
        {"the highlights' power", [](Draw& w) { w.d.values[kSurfaceSpecular][3] = 3.0f; }},
        {"a harmonics column", [](Draw& w) { w.d.values[kSurfaceHarmonicColumns + 8][2] = 0.5f; }},
        {"no harmonics", [](Draw& w) { w.d.words[kSurfaceHarmonics] = 0; }},
        {"the shadow regions' cover", [](Draw& w) { w.d.values[kSurfaceRegions][1] = 0.9f; }},
        {"a slot unlisted", [](Draw& w) { w.d.words[kSurfaceMask] &= ~2u; }},
        {"a slot's kind",
         [](Draw& w) {
             w.d.words[kSurfaceKinds] &= ~(3u << 4);
             w.d.words[kSurfaceKinds] |= 1u << 4;
         }},
        {"a slot's register",
         [](Draw& w) { w.d.words[kSurfaceSlots + 3] = (4u * shading::kLightBlockRegisters) << 16; }},
        {"the wrap", [](Draw& w) { w.wrap = 0.5f; }},
        {"lit deferred", [](Draw& w) { w.deferred = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Draw next = first;
        c.change(next);
        const std::vector<u8> before = lit(kept(first));
        ASSERT_EQ(before, lit(set(first)));
        const std::vector<u8> fresh = lit(set(next));
        EXPECT_NE(fresh, before);
        EXPECT_EQ(lit(kept(next)), fresh);
        // And back.
        EXPECT_EQ(lit(kept(first)), before);
    }
    // A lone light's block turned to zeros: no other light tells the two draws apart.
    Draw alone = first;
    alone.d.words[kSurfaceMask] = 1u << 2;
    Draw dark = alone;
    std::fill(dark.registers.begin() + 2 * shading::kLightBlockRegisters,
              dark.registers.begin() + 3 * shading::kLightBlockRegisters, std::array<f32, 4>{});
    const std::vector<u8> lone = lit(kept(alone));
    EXPECT_EQ(lone, lit(set(alone)));
    EXPECT_NE(lit(set(dark)), lone);
    EXPECT_EQ(lit(kept(dark)), lit(set(dark)));
    // The same values in other registers and draw data light alike.
    const Draw copy = first;
    const std::vector<u8> before = lit(kept(first));
    EXPECT_EQ(lit(kept(copy)), before);
}

// Draws prepared one after another into the same registers and the same draw data, as the device
// does: each draw's runs light through lanes set up from that draw (the kept set-up is not taken
// for the last draw's because nothing moved in memory), and the runs of one draw agree.
TEST(SurfaceLanesKept, EachPreparedDrawInTheSamePlaceIsSetUpFromItsOwnConstants) {
    Rows registers = positionalLight();
    const u32 eyeRegister = static_cast<u32>(registers.size());
    registers.push_back({26.0f, 6.0f, 18.0f, 1.0f});
    // Shiny, so that the eye counts.
    registers.push_back({0.3f, 0.4f, 0.5f, 8.0f});
    ShaderBlobDesc table;
    table.constants.push_back({"gLight0", ShaderRegisterSet::Float4, 0, shading::kLightBlockRegisters});
    table.constants.push_back({"gEyePosition", ShaderRegisterSet::Float4, eyeRegister, 1});
    table.constants.push_back({"gSpecular", ShaderRegisterSet::Float4, eyeRegister + 1, 1});
    ShaderRoutineContext context;
    context.table = &table;
    context.floatRegisters = reinterpret_cast<const f32(*)[4]>(registers.data());
    context.floatRegisterCount = static_cast<u32>(registers.size());
    RoutineDrawData d;
    SurfaceLightLanes in;
    in.world[0] = _mm_setr_ps(8.0f, 14.0f, 20.0f, 30.0f);
    in.world[1] = _mm_setr_ps(5.0f, 12.0f, 9.0f, 18.0f);
    in.world[2] = _mm_setzero_ps();
    in.n[0] = _mm_setr_ps(0.0f, 0.1f, -0.2f, 0.3f);
    in.n[1] = _mm_setr_ps(0.0f, 0.2f, 0.1f, -0.1f);
    in.n[2] = _mm_setr_ps(1.0f, 0.97467943f, 0.97467943f, 0.9486833f);
    in.shared = in.shares[0] = in.shares[1] = _mm_setzero_ps();
    in.ambient = _mm_set1_ps(1.0f);
    for (u32 c = 0; c < 4; ++c)
        in.albedo[c] = _mm_set1_ps(0.8f);
    for (u32 c = 0; c < 3; ++c)
        in.accumulated[c] = _mm_setzero_ps();
    const auto lit = [&](const SurfaceLanes& lanes) {
        f32 colours[4][4], diffuse[4][3];
        f32* const out[4] = {colours[0], colours[1], colours[2], colours[3]};
        f32* const light[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        lightSurfaceLanes(lanes, in, out, light);
        std::vector<u8> bytes(sizeof colours + sizeof diffuse);
        std::memcpy(bytes.data(), colours, sizeof colours);
        std::memcpy(bytes.data() + sizeof colours, diffuse, sizeof diffuse);
        return bytes;
    };
    const f32(*floats)[4] = context.floatRegisters;
    const auto drawn = [&] {
        prepareSurfaceLights(context, d);
        const std::vector<u8> kept = lit(surfaceLanesOf(floats, d, 0.0f, false));
        EXPECT_EQ(kept, lit(SurfaceLanes(floats, d, 0.0f, false)));
        // A later run of the same draw.
        EXPECT_EQ(lit(surfaceLanesOf(floats, d, 0.0f, false)), kept);
        return kept;
    };
    const Rows original = registers;
    const struct {
        const char* what;
        void (*change)(Rows&);
    } cases[] = {
        {"the light's colour", [](Rows& r) { r[2][1] = 0.25f; }},
        {"the light's place", [](Rows& r) { r[0][0] = 12.0f; }},
        {"the light dark, its slot unlisted",
         [](Rows& r) {
             r[2] = {0.0f, 0.0f, 0.0f, 1.0f};
         }},
        {"the eye", [](Rows& r) { r[r.size() - 2][1] = 16.0f; }},
        {"the highlights' colour", [](Rows& r) { r.back()[0] = 0.9f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registers = original;
        const std::vector<u8> before = drawn();
        c.change(registers);
        EXPECT_NE(drawn(), before);
        // And back.
        registers = original;
        EXPECT_EQ(drawn(), before);
    }
}

// Four pixels' lanes against lightSurface pixel by pixel: each lane's colour, and its diffuse light where
// the lanes' lights go, however the lanes share their places (a caller with no use for some lights sends
// them all to one spare): a place gets the last lane's light sent to it, as the lanes stored one by one.
TEST(SurfaceLanesLights, EachPlaceHoldsTheLastLaneSentToItAndEveryColourIsThePixels) {
    using shading::LightKind;
    Rows registers = positionalLight();
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    registers.insert(registers.end(), sun.begin(), sun.end());
    RoutineDrawData d;
    const LightKind kinds[] = {LightKind::Positional, LightKind::Infinite};
    for (u32 slot = 0; slot < 2; ++slot) {
        const u32 reg = slot * shading::kLightBlockRegisters;
        d.words[kSurfaceMask] |= 1u << slot;
        d.words[kSurfaceKinds] |= static_cast<u32>(kinds[slot]) << (2 * slot);
        d.words[kSurfaceSlots] |= reg << (16 * slot);
        shading::lightSteady(registers[reg].data(), kinds[slot], d.values[kSurfaceSteady + 2 * slot]);
    }
    d.words[kSurfaceHarmonics] = 1;
    for (u32 k = 0; k < 9; ++k)
        for (u32 c = 0; c < 4; ++c)
            d.values[kSurfaceHarmonicColumns + k][c] = 0.04f * static_cast<f32>(k + 2 * c) - 0.1f;
    const f32(*blocks)[4] = reinterpret_cast<const f32(*)[4]>(registers.data());
    ASSERT_TRUE(surfaceLanes(d));
    const SurfaceLanes lanes(blocks, d, 0.0f, false);
    ASSERT_EQ(lanes.count, 2u);
    // Pixels apart on the floor, tilted each its own way: no two lanes light alike.
    const f32 world[4][3] = {
        {8.0f, 5.0f, 0.0f}, {14.0f, 12.0f, 0.5f}, {20.0f, 9.0f, 0.0f}, {30.0f, 18.0f, 1.0f}};
    const f32 n[4][3] = {
        {0.0f, 0.0f, 1.0f}, {0.1f, 0.2f, 0.97467943f}, {-0.2f, 0.1f, 0.97467943f}, {0.3f, -0.1f, 0.9486833f}};
    const f32 albedo[4][4] = {{0.9f, 0.8f, 0.7f, 1.0f},
                              {0.2f, 0.5f, 0.6f, 0.5f},
                              {0.7f, 0.3f, 0.1f, 0.25f},
                              {0.4f, 0.9f, 0.3f, 0.0f}};
    f32 colour[4][4], light[4][3];
    for (u32 lane = 0; lane < 4; ++lane)
        lightSurface(blocks, d, world[lane], n[lane], albedo[lane], 0.0f, colour[lane], nullptr, light[lane]);
    for (u32 a = 0; a < 4; ++a)
        for (u32 b = a + 1; b < 4; ++b)
            ASSERT_NE(std::memcmp(light[a], light[b], sizeof light[a]), 0) << a << " " << b;
    SurfaceLightLanes in;
    for (u32 k = 0; k < 3; ++k) {
        in.world[k] = _mm_setr_ps(world[0][k], world[1][k], world[2][k], world[3][k]);
        in.n[k] = _mm_setr_ps(n[0][k], n[1][k], n[2][k], n[3][k]);
    }
    in.shared = in.shares[0] = in.shares[1] = _mm_setzero_ps();
    in.ambient = _mm_set1_ps(1.0f);
    for (u32 c = 0; c < 4; ++c)
        in.albedo[c] = _mm_setr_ps(albedo[0][c], albedo[1][c], albedo[2][c], albedo[3][c]);
    // Which of four places each lane's light goes to.
    const struct {
        const char* what;
        u32 place[4];
    } cases[] = {
        {"each its own", {0, 1, 2, 3}},
        {"all to one", {2, 2, 2, 2}},
        {"three to one, the first apart", {1, 0, 0, 0}},
        {"three to one, the last apart", {0, 0, 0, 3}},
        {"two pairs", {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f32 out[4][4], places[4][3];
        std::memset(out, 0xA5, sizeof out);
        std::memset(places, 0xA5, sizeof places);
        f32* const outs[4] = {out[0], out[1], out[2], out[3]};
        f32* const lights[4] = {places[c.place[0]], places[c.place[1]], places[c.place[2]],
                                places[c.place[3]]};
        lightSurfaceLanes(lanes, in, outs, lights);
        EXPECT_EQ(std::memcmp(out, colour, sizeof out), 0);
        for (u32 place = 0; place < 4; ++place) {
            u32 last = 4;
            for (u32 lane = 0; lane < 4; ++lane)
                if (c.place[lane] == place)
                    last = lane;
            f32 untouched[3];
            std::memset(untouched, 0xA5, sizeof untouched);
            EXPECT_EQ(std::memcmp(places[place], last < 4 ? light[last] : untouched, sizeof untouched), 0)
                << "place " << place;
        }
    }
}

// Every light slot full (points in and out of reach, spots with and without their power, the sun,
// capsules of some and no length), shiny and not; a spot of no range; unshiny also with a light or a specular
// colour of an infinite channel, whose zero highlights are then not numbers. The lit models' and the standard
// material's run forms set the lights up once a run; into 8-bit and half targets, written as they are and
// sRGB-encoded.
TEST(LitRunForms, EightLightSlotsAndInfiniteTermsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    PlainFastMap modelBase = base;
    modelBase.name = "ModelSampler__BaseMap";
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const f32 infinity = std::numeric_limits<f32>::infinity();
    Rows near = positionalLight();
    near[0] = {20.0f, 10.0f, 4.0f, 1.0f};
    near[3] = {1.0f, 1.0f / 14.0f, -8.0f, 1.0f};
    Rows spot = positionalLight();
    spot[0] = {12.0f, 14.0f, 9.0f, 1.0f};
    spot[1] = {0.2f, -0.1f, -1.0f, 0.0f};
    spot[3] = {0.0f, 0.05f, 0.8f, 4.0f};
    spot[4] = {2.5f, 0.0f, 0.0f, 0.0f};
    Rows plainSpot = spot;
    plainSpot[0] = {30.0f, 6.0f, 7.0f, 0.0f};
    plainSpot[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Rows sun = infiniteLight();
    sun[0][3] = 0.5f;
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows capsule(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    capsule[0] = {5.0f, 4.0f, 6.0f, 0.7f};
    capsule[1] = {35.0f, 20.0f, 6.0f, 0.4f};
    capsule[2] = {0.6f, 0.5f, 0.9f, 1.0f};
    capsule[3] = {2.0f, 1.0f / 12.0f, 0.0f, 0.0f};
    Rows stub = capsule;
    stub[1] = stub[0];
    Rows below = positionalLight();
    below[0] = {18.0f, 9.0f, -3.0f, 1.0f};
    Rows far = positionalLight();
    far[0] = {-40.0f, 60.0f, 4.0f, 1.0f};
    far[3] = {1.0f, 1.0f / 4.0f, -8.0f, 1.0f}; // out of reach of the whole floor
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    // No range term: its reach is not worked out.
    Rows endless = spot;
    endless[3] = {0.0f, 0.0f, 0.8f, 4.0f};
    Rows infiniteGreen = near;
    infiniteGreen[2] = {0.4f, infinity, 0.2f, 1.0f};
    // Lights at one place: of another colour or shadow groups (their direction and attenuation
    // shared), of another range, fall-off power, cone or segment end (not shared); a pair out of reach.
    const auto recoloured = [](Rows r, std::array<f32, 4> colour) {
        r[2] = colour;
        return r;
    };
    Rows nearGrouped = recoloured(near, {0.2f, 0.9f, 0.4f, 1.0f});
    nearGrouped[0][3] = 0.7f;
    nearGrouped[1][3] = 0.3f;
    Rows nearShorter = near;
    nearShorter[3] = {1.0f, 1.0f / 9.0f, -8.0f, 1.0f};
    Rows spotLinear = recoloured(spot, {0.3f, 0.3f, 0.9f, 1.0f});
    spotLinear[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Rows spotTurned = spot;
    spotTurned[1] = {-0.1f, 0.2f, -1.0f, 0.0f};
    Rows capsuleLonger = capsule;
    capsuleLonger[1] = {38.0f, 24.0f, 6.0f, 0.4f};
    const std::vector<Rows> alike = {near,
                                     recoloured(near, {0.5f, 0.2f, 0.1f, 1.0f}),
                                     spot,
                                     nearGrouped,
                                     recoloured(spot, {0.1f, 0.6f, 0.2f, 1.0f}),
                                     nearShorter,
                                     spotLinear,
                                     spotTurned};
    // Lights that differ from the one before in one term alone: a cone's edges, a place's one axis, a
    // range's start.
    const auto changed = [](Rows r, u32 row, u32 k, f32 value) {
        r[row][k] = value;
        return r;
    };
    const std::vector<Rows> alikeButOne = {
        spot, changed(spot, 3, 2, 0.7f),  changed(spot, 3, 3, 3.0f), changed(spot, 0, 0, 13.0f),
        near, changed(near, 0, 1, 11.0f), changed(near, 0, 2, 5.0f), changed(near, 3, 0, 3.0f)};
    const std::vector<Rows> alikeSegments = {capsule,
                                             recoloured(capsule, {0.2f, 0.3f, 0.8f, 1.0f}),
                                             capsuleLonger,
                                             stub,
                                             recoloured(stub, {0.9f, 0.1f, 0.1f, 1.0f}),
                                             far,
                                             recoloured(far, {0.4f, 0.4f, 0.1f, 1.0f}),
                                             changed(capsule, 0, 2, 7.0f)};
    const struct {
        const char* what;
        std::vector<Rows> lights;
        std::array<f32, 4> specular;
        bool regions = false; // the shadow regions' covers, which the infinite lights take beyond the mask
    } cases[] = {
        {"eight unshiny", {near, spot, plainSpot, sun, capsule, stub, below, far}, {0.3f, 0.3f, 0.3f, 0.0f}},
        {"eight shiny", {far, below, stub, capsule, sun, plainSpot, spot, near}, {0.3f, 0.2f, 0.1f, 12.0f}},
        {"an infinite light colour", {spot, infiniteGreen, sun}, {0.3f, 0.3f, 0.3f, 0.0f}},
        {"a spot of no range", {endless, near}, {0.3f, 0.3f, 0.3f, 0.0f}},
        {"an infinite specular colour", {spot, near, sun}, {0.3f, infinity, 0.3f, 0.0f}},
        {"unshiny lights at one place", alike, {0.3f, 0.3f, 0.3f, 0.0f}},
        {"shiny lights at one place", alike, {0.3f, 0.2f, 0.1f, 12.0f}},
        {"unshiny segments at one place", alikeSegments, {0.3f, 0.3f, 0.3f, 0.0f}},
        {"shiny segments at one place", alikeSegments, {0.3f, 0.2f, 0.1f, 7.5f}},
        {"lights at one place but for one term", alikeButOne, {0.3f, 0.2f, 0.1f, 12.0f}},
        {"alike suns under the regions",
         {sun, recoloured(sun, {0.2f, 0.7f, 0.3f, 1.0f}), near},
         {0.3f, 0.3f, 0.3f, 0.0f},
         true},
        {"the harmonics alone", {}, {0.3f, 0.3f, 0.3f, 0.0f}},
        {"the harmonics alone, shiny", {}, {0.3f, 0.2f, 0.1f, 12.0f}},
        // Points out of reach of a run are skipped by every group of it: all of them, or with a
        // sun, or before lights at one place that some runs reach.
        {"points out of reach alone",
         {far, recoloured(far, {0.4f, 0.4f, 0.1f, 1.0f})},
         {0.3f, 0.3f, 0.3f, 0.0f}},
        {"points of some runs' reach with a sun",
         {far, near, recoloured(far, {0.4f, 0.4f, 0.1f, 1.0f}), recoloured(near, {0.5f, 0.2f, 0.1f, 1.0f}),
          sun, nearShorter},
         {0.3f, 0.3f, 0.3f, 0.0f}},
        {"points of some runs' reach, shiny",
         {nearShorter, far, near, recoloured(near, {0.5f, 0.2f, 0.1f, 1.0f})},
         {0.3f, 0.2f, 0.1f, 12.0f}},
    };
    static const char* const slots[] = {"gLight0", "gLight1", "gLight2", "gLight3",
                                        "gLight4", "gLight5", "gLight6", "gLight7"};
    for (const char* routine : {"modelcolor", "materialstd"})
        for (const auto& c : cases)
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F})
                for (const u32 encode : {0u, 5u}) {
                    std::vector<Block> blocks = {
                        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                        {"gEyePosition", 1, {{26.0f, 6.0f, 18.0f, 1.0f}}},
                        {"gAmbientMaskWeights", 1, {{0.5f, 0.5f, 0.0f, 0.0f}}},
                        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
                        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                        {"gHarmonics", 7, harmonics},
                        {"gSpecular", 1, {c.specular}},
                    };
                    for (size_t k = 0; k < c.lights.size(); ++k)
                        blocks.push_back({slots[k], shading::kLightBlockRegisters, c.lights[k]});
                    if (c.regions)
                        blocks.push_back({"gSceneLight", 2, {{0, 0, 0, 0}, {0.0f, 0.6f, 0.3f, 0.0f}}});
                    const bool model = std::string_view(routine).starts_with("model");
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = model ? std::vector<PlainFastMap>{none, mask, modelBase, ambient}
                                      : std::vector<PlainFastMap>{base, mask, ambient};
                    draw.words = {encode};
                    draw.words.insert(draw.words.end(), draw.maps.size(), 0u);
                    draw.target = target;
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message() << routine << " under " << c.what << " into format "
                                                      << static_cast<u32>(target) << ", encode " << encode);
                    testing::expectPlainFastAlike(draw);
                }
}

// The lit models' and materials' light and ambient masks, which their runs read four pixels at once
// (the materials' bytes converted in lanes): window-sized
// maps of bytes, of bytes without alpha, of halves and of 16-bit texels; smaller and larger maps whose
// texels the window places miss (clamped, bordered, wrapped); a bilinear mask and one of two levels, read
// through the sampler; ambient weights that skip channels, of either sign. Lights weigh both groups:
// the sun alone (the materials then light eight pixels at once) or with a point light. The
// floor's diagonal gives runs of every length; and in perspective, window places that change along a row.
TEST(LitRunForms, LitModelsAndMaterialsMasksDrawAsThePlainPathBitForBit) {
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    none.bound = false;
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    const PlainFastMap materialBase{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    Rows point = positionalLight();
    point[0][3] = 0.8f;
    point[1][3] = 0.6f;
    Rows sun = infiniteLight();
    sun[0][3] = 0.5f;
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    struct Mask {
        const char* what;
        PlainFastMap map;
    };
    const auto mapOf = [](Format format, u32 width, u32 height, u32 filter, u32 address, u32 levels) {
        PlainFastMap m{format, width, height, filter, nullptr};
        m.address = address;
        m.levels = levels;
        return m;
    };
    const Mask masks[] = {
        {"bytes", mapOf(Format::A8R8G8B8, 40, 24, 1, 3, 1)},
        {"bytes without alpha", mapOf(Format::X8R8G8B8, 40, 24, 1, 3, 1)},
        {"halves", mapOf(Format::A16B16G16R16F, 40, 24, 1, 3, 1)},
        {"16-bit texels", mapOf(Format::R5G6B5, 40, 24, 1, 3, 1)},
        {"a smaller map clamped", mapOf(Format::A8R8G8B8, 16, 8, 1, 3, 1)},
        {"a smaller map bordered", mapOf(Format::A8R8G8B8, 16, 8, 1, 4, 1)},
        {"a smaller map wrapped", mapOf(Format::A8R8G8B8, 16, 8, 1, 1, 1)},
        {"a larger map", mapOf(Format::A8R8G8B8, 64, 40, 1, 3, 1)},
        {"bilinear", mapOf(Format::A8R8G8B8, 40, 24, 2, 3, 1)},
        {"two levels", mapOf(Format::A8R8G8B8, 40, 24, 1, 3, 2)},
    };
    const std::array<f32, 4> weightSets[] = {
        {0.5f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.25f, -0.0f, 1.5f}, {-0.75f, 0.0f, 2.0f, 0.0f}};
    // The sun with the point light, the sun alone (the materials light it eight pixels at once), or
    // no light (the models light the harmonics alone eight pixels at once).
    const char* const lightings[] = {"the sun and the point", "the sun alone", "no light"};
    for (const Mask& m : masks)
        for (const bool lightMask : {true, false})
            for (const bool ambientMask : {true, false})
                for (u32 w = 0; w < std::size(weightSets); ++w)
                    for (u32 lighting = 0; lighting < std::size(lightings); ++lighting) {
                        if ((!lightMask && !ambientMask) || (!ambientMask && w > 0))
                            continue;
                        PlainFastMap mask = m.map, ambient = m.map;
                        mask.name = "FilterPointSampler__ModelSceneTexture0";
                        mask.bound = lightMask;
                        ambient.name = "FilterPointSampler__ModelAmbientMaskTexture";
                        ambient.bound = ambientMask;
                        std::vector<Block> blocks = {
                            {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                            {"gAmbientMaskWeights", 1, {weightSets[w]}},
                            {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
                            {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                            {"gHarmonics", 7, harmonics},
                        };
                        if (lighting < 2)
                            blocks.push_back({"gLight1", shading::kLightBlockRegisters, sun});
                        if (lighting == 0)
                            blocks.push_back({"gLight0", shading::kLightBlockRegisters, point});
                        // The third seed's floor in perspective: its window places change along a row
                        // and down it.
                        for (const char* routine : {"modelcolor", "materialstd"})
                            for (u32 seed = 1; seed <= 3; ++seed) {
                                PlainFastDraw draw;
                                draw.routine = routine;
                                draw.litFloor = true;
                                draw.perspective = seed == 3 ? 0.35f : 0.0f;
                                if (std::string_view(routine).starts_with("model"))
                                    draw.maps = {none, mask, base, ambient};
                                else
                                    draw.maps = {materialBase, mask, ambient};
                                draw.words = {0};
                                draw.words.insert(draw.words.end(), draw.maps.size(), 0u);
                                testing::layOutPlainFast(draw, blocks, seed);
                                SCOPED_TRACE(::testing::Message() << routine << " under masks of " << m.what
                                                                  << (lightMask ? ", the light mask" : "")
                                                                  << (ambientMask ? ", the ambient mask" : "")
                                                                  << ", " << lightings[lighting]
                                                                  << ", weights " << w << ", seed " << seed);
                                testing::expectPlainFastAlike(draw);
                            }
                    }
}

// Alpha-tested, under every function against a reference among the base map's alphas: the
// colours' alphas, and the receivers' own coverage in place of the share they write.
TEST(LitRunForms, AlphaTestedLitRoutinesDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap receiverMap{Format::R32F, 32, 32, 1, "ShadowSampler__ShadowMapTexture"};
    // The models' base map is sampler 2, after the shadow map and the light mask (none here).
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "FilterPointSampler__ModelSceneTexture0"};
    none.bound = false;
    PlainFastMap noShadow = none;
    noShadow.name = "ShadowSampler__ShadowMapTexture";
    PlainFastMap modelBase = base;
    modelBase.name = "ModelSampler__BaseMap";
    const std::vector<Block> lit = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 0.9f}}},
        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
        {"gLight0", shading::kLightBlockRegisters, positionalLight()},
        {"gShadowReceiver", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
        {"gShadowInfo", 1, {{0.0f, 1.0f, 0.0f, 0.0f}}},
    };
    const struct {
        const char* routine;
        std::vector<PlainFastMap> maps;
    } cases[] = {
        {"materialstd", {base}},
        {"modelcolor", {noShadow, none, modelBase}},
        {"materialreceiver", {receiverMap, base}},
        {"modelreceiver", {receiverMap, none, modelBase}},
    };
    for (const auto& c : cases)
        for (u32 func = 1; func <= 8; ++func)
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F}) {
                PlainFastDraw draw;
                draw.routine = c.routine;
                draw.litFloor = true;
                draw.maps = c.maps;
                draw.words = {0};
                draw.words.insert(draw.words.end(), c.maps.size(), 0u);
                draw.target = target;
                draw.alphaFunc = func;
                draw.alphaRef = 0x70;
                testing::layOutPlainFast(draw, lit, 1);
                SCOPED_TRACE(::testing::Message() << c.routine << " under alpha function " << func
                                                  << ", into format " << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

// The depth copy of the standard, subsurface and normal-map materials, whose run forms work out the base
// map's levels of detail for a run at once: mip-mapped maps minified (trilinear and by the nearest level) and
// magnified, a map of one level, a map listed but not bound; the coordinate as it is (found in its register)
// and moved by the transform (found in none: the top level); alpha-tested and not.
TEST(LitRunForms, DepthCopiesOfMipMappedMaterialsDrawAsThePlainPathBitForBit) {
    const char* name = "MaterialSampler__MaterialBaseMap";
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, name};
    minified.levels = 8;
    minified.address = 1;
    PlainFastMap nearestLevel = minified;
    nearestLevel.filter = 1;
    PlainFastMap magnified{Format::A8R8G8B8, 16, 16, 2, name};
    magnified.levels = 5;
    const PlainFastMap oneLevel{Format::A8R8G8B8, 128, 64, 2, name};
    PlainFastMap unbound = oneLevel;
    unbound.bound = false;
    const struct {
        const char* what;
        std::array<f32, 4> transform;
    } transforms[] = {{"as it is", {1.0f, 1.0f, 0.0f, 0.0f}}, {"moved", {1.5f, 0.75f, 0.1f, 0.2f}}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal", "materialnormalgbuffer"})
        for (const PlainFastMap& map : {minified, nearestLevel, magnified, oneLevel, unbound})
            for (const auto& transform : transforms)
                for (const u32 func : {0u, 5u})
                    // Under perspective each pixel's depth, so its code, is its own.
                    for (const f32 perspective : {0.0f, 0.7f}) {
                        PlainFastDraw draw;
                        draw.routine = routine;
                        draw.litFloor = true;
                        draw.maps = {map};
                        draw.words = {kEncodeDepth24, 0};
                        draw.alphaFunc = func;
                        draw.alphaRef = 0x70;
                        // The texture coordinate's v also changes along a row.
                        draw.skew = 0.35f;
                        draw.perspective = perspective;
                        testing::layOutPlainFast(draw,
                                                 {{"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 0.95f}}},
                                                  {"gTexCoordScaleOffset", 1, {transform.transform}}},
                                                 1);
                        SCOPED_TRACE(::testing::Message()
                                     << routine << " over a " << map.width << "x" << map.height << " map of "
                                     << map.levels << " levels, filter " << map.filter
                                     << (map.bound ? "" : " unbound") << ", " << transform.what
                                     << ", alpha function " << func << ", perspective " << perspective);
                        testing::expectPlainFastAlike(draw);
                    }
}

// The passes that keep of the albedo its alpha alone (the materials' depth copy, the G-buffers) over
// base maps that read alpha 1 at every texel, whose run forms take the base colour's alpha with no
// sample: mip-mapped maps minified (trilinear and by the nearest level) and magnified, a format
// without alpha, half floats, 4-bit and 1-bit alpha; and beside them maps the run still samples:
// opaque maps of one level, ones that take a border colour of another alpha past an edge (across,
// down, both), one whose lower levels are not opaque, ones with a clear first or last texel in a
// level it reads, a map that is not opaque under an opaque second map. The coordinate as it is and
// moved past the map's edges; alpha-tested, into floats, and a signalling base alpha, which the
// sample's product quiets.
TEST(LitRunForms, DepthCopiesAndGBuffersOfOpaqueMapsDrawAsThePlainPathBitForBit) {
    const char* name = "MaterialSampler__MaterialBaseMap";
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, name};
    minified.levels = minified.opaqueLevels = 8;
    minified.address = 1;
    PlainFastMap nearestLevel = minified;
    nearestLevel.filter = 1;
    PlainFastMap magnified{Format::A8R8G8B8, 16, 16, 2, name};
    magnified.levels = magnified.opaqueLevels = 5;
    PlainFastMap oneLevel{Format::A8R8G8B8, 128, 64, 2, name};
    oneLevel.opaqueLevels = 1;
    PlainFastMap point = oneLevel;
    point.filter = 1;
    PlainFastMap noAlpha = minified;
    noAlpha.format = Format::X8R8G8B8;
    noAlpha.opaqueLevels = 0;
    PlainFastMap halves = minified;
    halves.format = Format::A16B16G16R16F;
    PlainFastMap fourBits = minified;
    fourBits.format = Format::A4R4G4B4;
    PlainFastMap oneBit = minified;
    oneBit.format = Format::A1R5G5B5;
    PlainFastMap bordered = magnified;
    bordered.address = 4;
    PlainFastMap borderedAcross = bordered;
    borderedAcross.addressV = 3;
    PlainFastMap borderedDown = magnified;
    borderedDown.addressV = 4;
    PlainFastMap topAlone = minified;
    topAlone.opaqueLevels = 1;
    PlainFastMap openFirst = minified;
    openFirst.openCorner = 1;
    PlainFastMap openLast = minified;
    openLast.openCorner = 2;
    PlainFastMap notOpaque = minified;
    notOpaque.opaqueLevels = 0;
    PlainFastMap opaqueSecond = minified;
    opaqueSecond.name = "MaterialSampler__MaterialNormalMap";
    const struct {
        const char* what;
        std::array<f32, 4> transform;
    } transforms[] = {{"as it is", {1.0f, 1.0f, 0.0f, 0.0f}}, {"moved", {1.5f, 0.75f, -0.3f, 0.2f}}};
    const u32 signalling = 0x7FA00001u;
    std::array<f32, 4> signallingAlpha = {0.9f, 0.8f, 0.7f, 0.0f};
    std::memcpy(&signallingAlpha[3], &signalling, sizeof signalling);
    const struct {
        const char* what;
        std::array<f32, 4> colour;
        Format target;
        u32 func;
    } passes[] = {{"alpha-tested", {0.9f, 0.8f, 0.7f, 0.6f}, Format::A8R8G8B8, 5},
                  {"into floats", {0.9f, 0.8f, 0.7f, 0.95f}, Format::A32B32G32R32F, 0},
                  {"a signalling alpha", signallingAlpha, Format::A32B32G32R32F, 0}};
    const struct {
        const char* routine;
        u32 encode;
    } routines[] = {{"materialstd", kEncodeDepth24},
                    {"materialnormal", kEncodeDepth24},
                    {"materialgbuffer", 0},
                    {"materialnormalgbuffer", 0}};
    for (const auto& [routine, encode] : routines)
        for (const std::vector<PlainFastMap>& maps :
             std::vector<std::vector<PlainFastMap>>{{minified},
                                                    {nearestLevel},
                                                    {magnified},
                                                    {oneLevel},
                                                    {point},
                                                    {noAlpha},
                                                    {halves},
                                                    {fourBits},
                                                    {oneBit},
                                                    {bordered},
                                                    {borderedAcross},
                                                    {borderedDown},
                                                    {topAlone},
                                                    {openFirst},
                                                    {openLast},
                                                    {notOpaque, opaqueSecond}})
            for (const auto& transform : transforms)
                for (const auto& pass : passes) {
                    const PlainFastMap& map = maps[0];
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = maps;
                    draw.words = {encode};
                    draw.words.insert(draw.words.end(), maps.size(), 0u);
                    draw.target = pass.target;
                    draw.alphaFunc = pass.func;
                    draw.alphaRef = 0x70;
                    draw.skew = 0.35f;
                    testing::layOutPlainFast(draw,
                                             {{"gBaseColor", 1, {pass.colour}},
                                              {"gTexCoordScaleOffset", 1, {transform.transform}}},
                                             1);
                    SCOPED_TRACE(::testing::Message()
                                 << routine << " over a " << static_cast<u32>(map.format) << " " << map.width
                                 << "x" << map.height << " map of " << map.levels << " levels ("
                                 << map.opaqueLevels << " opaque"
                                 << (map.openCorner != 0 ? ", a clear corner" : "") << "), filter "
                                 << map.filter << ", address " << map.address << "/" << map.addressV << ", "
                                 << maps.size() << " maps, " << transform.what << ", " << pass.what);
                    testing::expectPlainFastAlike(draw);
                }
}

// The material receivers' coverage (the base colour's alpha times the base map's) over base maps
// that read alpha 1 at every texel, whose run form takes the base colour's alpha with no sample:
// mip-mapped maps minified and magnified, a format without alpha, half floats; and beside them maps
// the run still samples: one that takes a border colour of another alpha past its edges, one with a
// clear last texel in a level it reads, one not opaque. Alpha-tested each way, the coordinate as it
// is and moved past the edges, and base alphas the run must still multiply: a signalling one, which
// the sample's product quiets, and a subnormal one.
TEST(LitRunForms, ReceiversOverOpaqueBaseMapsDrawAsThePlainPathBitForBit) {
    const PlainFastMap receiverMap{Format::R32F, 32, 32, 1, "ShadowSampler__ShadowMapTexture"};
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, "MaterialSampler__MaterialBaseMap"};
    minified.levels = minified.opaqueLevels = 8;
    minified.address = 1;
    PlainFastMap magnified{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    magnified.levels = magnified.opaqueLevels = 5;
    PlainFastMap noAlpha = minified;
    noAlpha.format = Format::X8R8G8B8;
    noAlpha.opaqueLevels = 0;
    PlainFastMap halves = minified;
    halves.format = Format::A16B16G16R16F;
    PlainFastMap bordered = magnified;
    bordered.address = 4;
    PlainFastMap openLast = minified;
    openLast.openCorner = 2;
    PlainFastMap notOpaque = minified;
    notOpaque.opaqueLevels = 0;
    const u32 signalling = 0x7FA00001u;
    f32 signallingAlpha;
    std::memcpy(&signallingAlpha, &signalling, sizeof signalling);
    const struct {
        const char* what;
        f32 alpha;
        Format target;
        u32 func, ref;
    } passes[] = {{"alpha-tested, kept above", 0.6f, Format::A8R8G8B8, 7, 0x70},
                  {"alpha-tested, cut below", 0.4f, Format::A8R8G8B8, 7, 0x70},
                  {"alpha-tested, kept below", 0.4f, Format::A16B16G16R16F, 2, 0x70},
                  {"a signalling alpha", signallingAlpha, Format::A32B32G32R32F, 5, 0x70},
                  {"a subnormal alpha", 1e-40f, Format::A32B32G32R32F, 5, 0x00}};
    const struct {
        const char* what;
        std::array<f32, 4> transform;
    } transforms[] = {{"as it is", {1.0f, 1.0f, 0.0f, 0.0f}}, {"moved", {1.5f, 0.75f, -0.3f, 0.2f}}};
    for (const PlainFastMap& map : {minified, magnified, noAlpha, halves, bordered, openLast, notOpaque})
        for (const auto& transform : transforms)
            for (const auto& pass : passes) {
                PlainFastDraw draw;
                draw.routine = "materialreceiver";
                draw.litFloor = true;
                draw.maps = {receiverMap, map};
                draw.words = {0, 0, 0};
                draw.target = pass.target;
                draw.alphaFunc = pass.func;
                draw.alphaRef = pass.ref;
                draw.skew = 0.35f;
                testing::layOutPlainFast(
                    draw,
                    {{"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, pass.alpha}}},
                     {"gTexCoordScaleOffset", 1, {transform.transform}},
                     {"gShadowReceiver", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
                     {"gShadowInfo", 1, {{0.0f, 1.0f, 0.0f, 0.0f}}}},
                    1);
                SCOPED_TRACE(::testing::Message()
                             << "a " << static_cast<u32>(map.format) << " " << map.width << "x" << map.height
                             << " map of " << map.levels << " levels (" << map.opaqueLevels << " opaque"
                             << (map.openCorner != 0 ? ", a clear corner" : "") << "), address "
                             << map.address << ", " << transform.what << ", " << pass.what);
                testing::expectPlainFastAlike(draw);
            }
}

// The lit materials' colours over base maps that read 1 in every channel at every texel, whose run
// forms take the base colour as the albedo with no sample: mip-mapped maps minified and magnified,
// half floats, a format without alpha, read as sRGB; and beside them maps the run still samples: one
// that takes a border colour past its edges, one with a clear last texel in a level it reads, one of
// alpha 1 alone. The standard, subsurface and normal-map families, lit and fogged, and a signalling
// base colour, which the sample's product quiets, into floats.
TEST(LitRunForms, WhiteMapsDrawAsThePlainPathBitForBit) {
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, "MaterialSampler__MaterialBaseMap"};
    minified.levels = minified.opaqueLevels = 8;
    minified.address = 1;
    minified.white = true;
    PlainFastMap magnified = minified;
    magnified.width = magnified.height = 4;
    magnified.levels = magnified.opaqueLevels = 2;
    magnified.address = 3;
    PlainFastMap halves = minified;
    halves.format = Format::A16B16G16R16F;
    PlainFastMap noAlpha = minified;
    noAlpha.format = Format::X8R8G8B8;
    PlainFastMap bordered = magnified;
    bordered.address = 4;
    PlainFastMap openLast = minified;
    openLast.openCorner = 2;
    PlainFastMap alphaAlone = minified;
    alphaAlone.white = false;
    PlainFastMap normalMap{Format::A8R8G8B8, 8, 8, 2, "MaterialSampler__MaterialNormalMap"};
    normalMap.levels = 4;
    normalMap.address = 1;
    const u32 signalling = 0x7FA00001u;
    std::array<f32, 4> signallingRed = {0.0f, 0.8f, 0.7f, 1.0f};
    std::memcpy(&signallingRed[0], &signalling, sizeof signalling);
    const struct {
        const char* what;
        std::array<f32, 4> colour;
        Format target;
        bool fogged;
    } passes[] = {{"lit", {0.9f, 0.8f, 0.7f, 0.6f}, Format::A8R8G8B8, false},
                  {"fogged", {0.9f, 0.8f, 0.7f, 0.6f}, Format::A8R8G8B8, true},
                  {"a signalling red", signallingRed, Format::A32B32G32R32F, false}};
    const struct {
        const char* what;
        PlainFastMap map;
        u32 decode;
    } maps[] = {{"minified", minified, 0},
                {"magnified", magnified, 0},
                {"half floats", halves, 0},
                {"no alpha", noAlpha, 0},
                {"read as sRGB", minified, kDecodeSrgbRead},
                {"bordered", bordered, 0},
                {"a clear last texel", openLast, 0},
                {"alpha alone", alphaAlone, 0}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal"})
        for (const auto& map : maps)
            for (const auto& pass : passes) {
                std::vector<Block> blocks = {{"gBaseColor", 1, {pass.colour}},
                                             {"gTexCoordScaleOffset", 1, {{1.5f, 0.75f, -0.3f, 0.2f}}},
                                             {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
                                             {"gSpecular", 1, {{0.3f, 0.3f, 0.3f, 16.0f}}},
                                             {"gLight0", shading::kLightBlockRegisters, positionalLight()},
                                             {"gLight1", shading::kLightBlockRegisters, infiniteLight()}};
                PlainFastDraw draw;
                draw.routine = routine;
                draw.litFloor = true;
                draw.maps = {map.map, normalMap};
                draw.words = {0, map.decode, 0};
                if (pass.fogged) {
                    blocks.push_back({"gFogColor",
                                      shading::kFogRegisters,
                                      {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}});
                    draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                         kFogWordMark | kFogWordDistance << 8 | 1});
                }
                draw.target = pass.target;
                draw.skew = 0.35f;
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message()
                             << routine << " over a map " << map.what << ", " << pass.what);
                testing::expectPlainFastAlike(draw);
            }
}

// The lit models' base map, which their run form reads four pixels at once where it is bilinear from
// its texels or read through its levels: mip-mapped maps minified (trilinear and by the nearest
// level) and magnified, maps of one level bilinear under wrap, clamp and border and point sampled, a
// map listed but not bound; read as it is and as sRGB; the coordinate as it is and moved by the
// transform; drawn lit, lit and fogged, and into the depth copy. The floor's diagonal gives runs of
// every length.
TEST(LitRunForms, LitModelsBaseMapsDrawAsThePlainPathBitForBit) {
    const char* name = "ModelSampler__BaseMap";
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, name};
    minified.levels = 8;
    minified.address = 1;
    PlainFastMap nearestLevel = minified;
    nearestLevel.filter = 1;
    PlainFastMap magnified{Format::A8R8G8B8, 16, 16, 2, name};
    magnified.levels = 5;
    // Half-float levels read from their texels; float levels only through the general sampler.
    PlainFastMap halves = minified;
    halves.format = Format::A16B16G16R16F;
    PlainFastMap floats = minified;
    floats.format = Format::R32F;
    PlainFastMap wrapped{Format::A8R8G8B8, 16, 8, 2, name};
    wrapped.address = 1;
    const PlainFastMap clamped{Format::A8R8G8B8, 24, 16, 2, name};
    PlainFastMap bordered = clamped;
    bordered.address = 4;
    const PlainFastMap point{Format::A8R8G8B8, 16, 16, 1, name};
    PlainFastMap unbound = clamped;
    unbound.bound = false;
    // The models' samplers: the shadow map and the light mask (none here), then the base map.
    PlainFastMap noShadow{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    noShadow.bound = false;
    PlainFastMap noMask = noShadow;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    const struct {
        const char* what;
        std::array<f32, 4> transform;
    } transforms[] = {{"as it is", {1.0f, 1.0f, 0.0f, 0.0f}}, {"moved", {2.5f, 1.75f, 0.1f, 0.2f}}};
    enum class Pass { Lit, Fogged, DepthCopy };
    for (const PlainFastMap& map :
         {minified, nearestLevel, magnified, halves, floats, wrapped, clamped, bordered, point, unbound})
        for (const auto& transform : transforms)
            for (const u32 decode : {0u, kDecodeSrgbRead})
                for (const Pass pass : {Pass::Lit, Pass::Fogged, Pass::DepthCopy}) {
                    std::vector<Block> blocks = {
                        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 0.95f}}},
                        {"gTexCoordScaleOffset", 1, {transform.transform}},
                        {"gLight0", shading::kLightBlockRegisters, positionalLight()}};
                    PlainFastDraw draw;
                    draw.routine = "modelcolor";
                    draw.litFloor = true;
                    draw.maps = {noShadow, noMask, map};
                    draw.words = {pass == Pass::DepthCopy ? kEncodeDepth24 : 0u, 0u, 0u, decode};
                    if (pass == Pass::Fogged) {
                        blocks.push_back({"gFogColor",
                                          shading::kFogRegisters,
                                          {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}});
                        draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                             kFogWordMark | kFogWordDistance << 8 | 1});
                    }
                    // The texture coordinate's v also changes along a row.
                    draw.skew = 0.35f;
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message()
                                 << "a " << static_cast<u32>(map.format) << " " << map.width << "x"
                                 << map.height << " map of " << map.levels << " levels, filter " << map.filter
                                 << ", address " << map.address << (map.bound ? "" : " unbound") << ", "
                                 << transform.what << ", decode " << decode << ", pass "
                                 << static_cast<int>(pass));
                    testing::expectPlainFastAlike(draw);
                }
}

// The lit models over base maps that read 1 wherever they are sampled in what the pass keeps, whose
// run form takes the base colour with no sample: alpha alone for the depth copy, every channel for a
// lit colour (as the decode gives it: sRGB leaves 1 at 1). Mip-mapped maps minified (trilinear and
// by the nearest level) and magnified, a point-sampled level, half floats, a format without alpha;
// and beside them maps the run still samples: a border colour of another alpha past an edge, a
// clear first or last texel in a level it reads, lower levels that are not opaque, and (for a lit
// colour) a map opaque in alpha alone. Alpha-tested, fogged, into floats, and signalling base
// channels, which the sample's product quiets.
TEST(LitRunForms, LitModelsUnitBaseMapsDrawAsThePlainPathBitForBit) {
    const char* name = "ModelSampler__BaseMap";
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, name};
    minified.levels = minified.opaqueLevels = 8;
    minified.address = 1;
    PlainFastMap nearestLevel = minified;
    nearestLevel.filter = 1;
    PlainFastMap magnified{Format::A8R8G8B8, 16, 16, 2, name};
    magnified.levels = magnified.opaqueLevels = 5;
    PlainFastMap point{Format::A8R8G8B8, 16, 16, 1, name};
    point.opaqueLevels = 1;
    PlainFastMap halves = minified;
    halves.format = Format::A16B16G16R16F;
    PlainFastMap noAlpha = minified;
    noAlpha.format = Format::X8R8G8B8;
    noAlpha.opaqueLevels = 0;
    PlainFastMap bordered = magnified;
    bordered.address = 4;
    PlainFastMap borderedDown = magnified;
    borderedDown.addressV = 4;
    PlainFastMap openFirst = minified;
    openFirst.openCorner = 1;
    PlainFastMap openLast = minified;
    openLast.openCorner = 2;
    PlainFastMap topAlone = minified;
    topAlone.opaqueLevels = 1;
    // The models' samplers: the shadow map and the light mask (none here), then the base map.
    PlainFastMap noShadow{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    noShadow.bound = false;
    PlainFastMap noMask = noShadow;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    const struct {
        const char* what;
        PlainFastMap map;
    } maps[] = {{"minified", minified},
                {"by the nearest level", nearestLevel},
                {"magnified", magnified},
                {"point sampled", point},
                {"of half floats", halves},
                {"without alpha", noAlpha},
                {"bordered", bordered},
                {"bordered down", borderedDown},
                {"a clear first texel", openFirst},
                {"a clear last texel", openLast},
                {"opaque on top alone", topAlone}};
    const u32 signalling = 0x7FA00001u;
    std::array<f32, 4> signallingAlpha = {0.9f, 0.8f, 0.7f, 0.0f}, signallingRed = {0.0f, 0.8f, 0.7f, 0.6f};
    std::memcpy(&signallingAlpha[3], &signalling, sizeof signalling);
    std::memcpy(&signallingRed[0], &signalling, sizeof signalling);
    const struct {
        const char* what;
        bool depthCopy, fogged;
        std::array<f32, 4> colour;
        Format target;
        u32 func;
    } passes[] = {
        {"a depth copy, alpha-tested", true, false, {0.9f, 0.8f, 0.7f, 0.6f}, Format::A8R8G8B8, 5},
        {"a depth copy into floats", true, false, {0.9f, 0.8f, 0.7f, 0.95f}, Format::A32B32G32R32F, 0},
        {"a depth copy, a signalling alpha", true, false, signallingAlpha, Format::A32B32G32R32F, 0},
        {"lit, alpha-tested", false, false, {0.9f, 0.8f, 0.7f, 0.6f}, Format::A8R8G8B8, 5},
        {"lit and fogged", false, true, {0.9f, 0.8f, 0.7f, 0.6f}, Format::A8R8G8B8, 0},
        {"lit, a signalling red", false, false, signallingRed, Format::A32B32G32R32F, 0}};
    for (const auto& map : maps)
        for (const bool white : {false, true})
            for (const u32 decode : {0u, kDecodeSrgbRead})
                for (const auto& pass : passes) {
                    std::vector<Block> blocks = {
                        {"gBaseColor", 1, {pass.colour}},
                        {"gTexCoordScaleOffset", 1, {{1.5f, 0.75f, -0.3f, 0.2f}}},
                        {"gLight0", shading::kLightBlockRegisters, positionalLight()}};
                    PlainFastDraw draw;
                    draw.routine = "modelcolor";
                    draw.litFloor = true;
                    draw.maps = {noShadow, noMask, map.map};
                    draw.maps[2].white = white;
                    draw.words = {pass.depthCopy ? kEncodeDepth24 : 0u, 0u, 0u, decode};
                    if (pass.fogged) {
                        blocks.push_back({"gFogColor",
                                          shading::kFogRegisters,
                                          {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}});
                        draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                             kFogWordMark | kFogWordDistance << 8 | 1});
                    }
                    draw.target = pass.target;
                    draw.alphaFunc = pass.func;
                    draw.alphaRef = 0x70;
                    draw.skew = 0.35f;
                    testing::layOutPlainFast(draw, blocks, 1);
                    SCOPED_TRACE(::testing::Message() << "a map " << map.what << (white ? ", white" : "")
                                                      << ", decode " << decode << ", " << pass.what);
                    testing::expectPlainFastAlike(draw);
                }
}

// A base colour holding signalling not-a-numbers, without a base map: the plain path's product with
// the white texel quiets them, lit, left flat by normals too short to light by, and into the depth
// copy alike.
TEST(LitRunForms, SignallingBaseColoursWithoutAMapDrawAsThePlainPathBitForBit) {
    PlainFastMap noShadow{Format::A8R8G8B8, 16, 16, 1, "ShadowSampler__ShadowMapTexture"};
    noShadow.bound = false;
    PlainFastMap noMask = noShadow;
    noMask.name = "FilterPointSampler__ModelSceneTexture0";
    PlainFastMap noBase = noShadow;
    noBase.name = "ModelSampler__BaseMap";
    // A signalling not-a-number in each channel in turn, its bits copied: a float copied by the
    // compiler may come out quiet.
    const u32 signalling = 0x7FA00001u;
    std::array<f32, 4> colours[4];
    for (u32 c = 0; c < 4; ++c) {
        colours[c] = {0.9f, 0.8f, 0.7f, 1.0f};
        std::memcpy(&colours[c][c], &signalling, sizeof signalling);
    }
    enum class Pass { Lit, Flat, DepthCopy };
    for (const auto& colour : colours)
        for (const Pass pass : {Pass::Lit, Pass::Flat, Pass::DepthCopy})
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F, Format::A32B32G32R32F}) {
                PlainFastDraw draw;
                draw.routine = "modelcolor";
                draw.litFloor = true;
                draw.normalScale = pass == Pass::Flat ? 0.0f : 1.0f;
                draw.maps = {noShadow, noMask, noBase};
                draw.words = {pass == Pass::DepthCopy ? kEncodeDepth24 : 0u, 0u, 0u, 0u};
                draw.target = target;
                testing::layOutPlainFast(draw,
                                         {{"gBaseColor", 1, {colour}},
                                          {"gLight0", shading::kLightBlockRegisters, positionalLight()}},
                                         1);
                SCOPED_TRACE(::testing::Message()
                             << "colour " << colour[0] << " " << colour[1] << " " << colour[2] << " "
                             << colour[3] << ", pass " << static_cast<int>(pass) << ", into format "
                             << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

// The lit colour and G-buffer runs of mip-mapped maps, whose levels of detail they work out for a
// run at once: a minified base map beside a normal map of another size (so that each map takes its
// own levels) and a magnified one; lit forward and deferred under the sun and a point; the
// coordinate as it is (its levels follow its gradients) and changing along a row; into 8-bit and
// half-float targets.
TEST(LitRunForms, MipMappedLitMaterialsDrawAsThePlainPathBitForBit) {
    PlainFastMap minified{Format::A8R8G8B8, 128, 64, 2, "MaterialSampler__MaterialBaseMap"};
    minified.levels = 8;
    minified.address = 1;
    PlainFastMap normalMap{Format::A8R8G8B8, 8, 8, 2, "MaterialSampler__MaterialNormalMap"};
    normalMap.levels = 4;
    normalMap.address = 1;
    PlainFastMap magnified{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    magnified.levels = 5;
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const std::vector<Block> blocks = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
        {"gLight0", shading::kLightBlockRegisters, sun},
        {"gLight1", shading::kLightBlockRegisters, positionalLight()},
        {"gHarmonics", 7, harmonics},
        {"__LightAccumTarget0__invsize", 1, {windowTexel}},
    };
    const struct {
        const char* what;
        std::vector<PlainFastMap> maps;
    } mapSets[] = {{"minified", {minified, normalMap}},
                   {"minified, deferred", {minified, normalMap, accumulation}},
                   {"magnified", {magnified, normalMap}}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal", "materialnormalgbuffer"})
        for (const auto& maps : mapSets)
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F}) {
                PlainFastDraw draw;
                draw.target = target;
                draw.routine = routine;
                draw.litFloor = true;
                draw.maps = maps.maps;
                draw.words = {0};
                draw.words.insert(draw.words.end(), maps.maps.size(), 0u);
                draw.skew = 0.35f;
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message() << routine << " with its maps " << maps.what
                                                  << ", into format " << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

// The normal-map materials' runs read the normal map of their mapped pixels four at once where it
// is bilinear from one level or read through its levels, else pixel by pixel: the normal map point
// sampled, bilinear under wrap and border, mip-mapped (trilinear and by the nearest level) and
// listed but not bound, beside a bilinear, a point and an unbound base map (whose coordinates the
// run then works out only for the normal map's levels); lit four pixels at once and unlit (pixel by
// pixel); the colour and G-buffer outputs; normals that grow along a row from too short to light by
// (a run's first pixels unmapped). The floor's diagonal gives runs of every length.
TEST(LitRunForms, NormalMapsOfEveryFilterDrawAsThePlainPathBitForBit) {
    const auto map = [](u32 width, u32 height, u32 filter, const char* name, u32 address = 3, u32 levels = 1,
                        bool bound = true) {
        PlainFastMap m{Format::A8R8G8B8, width, height, filter, name};
        m.address = address;
        m.levels = levels;
        m.bound = bound;
        return m;
    };
    const char* const baseName = "MaterialSampler__MaterialBaseMap";
    const char* const normalName = "MaterialSampler__MaterialNormalMap";
    const struct {
        const char* what;
        PlainFastMap map;
    } normalMaps[] = {
        {"point", map(16, 8, 1, normalName)},
        {"bilinear under wrap", map(8, 8, 2, normalName, 1)},
        {"bilinear under border", map(24, 16, 2, normalName, 4)},
        {"mip-mapped", map(64, 32, 2, normalName, 1, 7)},
        {"mip-mapped by the nearest level", map(64, 32, 1, normalName, 1, 7)},
        {"unbound", map(16, 16, 2, normalName, 3, 1, false)},
    };
    const struct {
        const char* what;
        PlainFastMap map;
    } baseMaps[] = {
        {"bilinear", map(16, 16, 2, baseName)},
        {"point", map(32, 16, 1, baseName, 1)},
        {"unbound", map(16, 16, 2, baseName, 3, 1, false)},
    };
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::vector<Block> unlit = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 0.85f}}},
        {"gTexCoordScaleOffset", 1, {{1.3f, 0.9f, 0.05f, -0.1f}}},
    };
    std::vector<Block> lit = unlit;
    lit.push_back({"gLight0", shading::kLightBlockRegisters, sun});
    lit.push_back({"gLight1", shading::kLightBlockRegisters, positionalLight()});
    lit.push_back({"gHarmonics", 7, harmonics});
    for (const char* routine : {"materialnormal", "materialnormalgbuffer"})
        for (const auto& normal : normalMaps)
            for (const auto& base : baseMaps)
                for (const bool lights : {true, false}) {
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = {base.map, normal.map};
                    draw.words = {0, 0, 0};
                    draw.skew = 0.35f;
                    testing::layOutPlainFast(draw, lights ? lit : unlit, 1);
                    SCOPED_TRACE(::testing::Message()
                                 << routine << " with a " << normal.what << " normal map, a " << base.what
                                 << " base map" << (lights ? ", lit" : ""));
                    testing::expectPlainFastAlike(draw);
                }
    // Rows whose pixels too short to light by are not mapped: the floor's normals are 1-1.12 long,
    // from 0 at the left edge to 1e-6 times that at the right a row's first few pixels' are too
    // short; turned over from +z at the left to -z at the right, 1e-6 long, those in a row's middle
    // are, so its mapped pixels lie on both sides of a gap.
    const struct {
        const char* what;
        f32 leftScale;
        std::vector<std::array<f32, 3>> corners;
    } shortNormals[] = {
        {"growing from too short along a row", 0.0f, {}},
        {"too short in a row's middle", 1.0f, {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}}}};
    for (const char* routine : {"materialnormal", "materialnormalgbuffer"})
        for (const auto& normal : normalMaps)
            for (const auto& normals : shortNormals) {
                PlainFastDraw draw;
                draw.routine = routine;
                draw.litFloor = true;
                draw.normalScale = 1e-6f;
                draw.leftNormalScale = normals.leftScale;
                draw.cornerNormals = normals.corners;
                draw.maps = {baseMaps[0].map, normal.map};
                draw.words = {0, 0, 0};
                draw.skew = 0.35f;
                testing::layOutPlainFast(draw, lit, 1);
                SCOPED_TRACE(::testing::Message() << routine << " with a " << normal.what
                                                  << " normal map, normals " << normals.what);
                testing::expectPlainFastAlike(draw);
            }
}

// The normal-map materials' runs work out the normal map's levels of detail once with the base map's
// where both maps give the same ones (the same top size, a bias of 0 or not in both), else each its
// own: minified mip-mapped pairs of one size, of one width or one height alone, and of one size under
// biases of 0 and not, both not 0 and of different values; magnified pairs under biases of 0 and not;
// the coordinate as it is (a transformed one has no gradients to take levels from) and changing along
// a row.
TEST(LitRunForms, NormalMapsBesideMipMappedBaseMapsDrawAsThePlainPathBitForBit) {
    const auto map = [](u32 width, u32 height, const char* name, f32 bias) {
        PlainFastMap m{Format::A8R8G8B8, width, height, 2, name};
        m.address = 1;
        m.levels = std::bit_width(std::max(width, height)); // the whole chain
        m.lodBias = bias;
        return m;
    };
    const char* const baseName = "MaterialSampler__MaterialBaseMap";
    const char* const normalName = "MaterialSampler__MaterialNormalMap";
    const struct {
        const char* what;
        PlainFastMap base, normal;
    } pairs[] = {
        {"of one size", map(128, 64, baseName, 0.0f), map(128, 64, normalName, 0.0f)},
        {"of one width", map(128, 64, baseName, 0.0f), map(128, 128, normalName, 0.0f)},
        {"of one height", map(128, 64, baseName, 0.0f), map(64, 64, normalName, 0.0f)},
        {"of one size, the normal map biased", map(128, 64, baseName, 0.0f), map(128, 64, normalName, 0.75f)},
        {"of one size, the base map biased", map(128, 64, baseName, -0.5f), map(128, 64, normalName, 0.0f)},
        {"of one size, both biased", map(128, 64, baseName, 0.5f), map(128, 64, normalName, -0.25f)},
        // Magnified, an unbiased map's level is 0 where a biased one's is below 0.
        {"magnified, the normal map biased", map(16, 8, baseName, 0.0f), map(16, 8, normalName, 0.75f)},
        {"magnified, the base map biased", map(16, 8, baseName, 1.5f), map(16, 8, normalName, 0.0f)},
    };
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::vector<Block> blocks = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gLight0", shading::kLightBlockRegisters, sun},
        {"gHarmonics", 7, harmonics},
    };
    for (const char* routine : {"materialnormal", "materialnormalgbuffer"})
        for (const auto& pair : pairs) {
            PlainFastDraw draw;
            draw.routine = routine;
            draw.litFloor = true;
            draw.maps = {pair.base, pair.normal};
            draw.words = {0, 0, 0};
            draw.skew = 0.35f;
            testing::layOutPlainFast(draw, blocks, 1);
            SCOPED_TRACE(::testing::Message() << routine << " with maps " << pair.what);
            testing::expectPlainFastAlike(draw);
        }
}

// The materials' runs light a draw under a cuboid and an unlit draw: one pixel at a time where a
// pixel takes the cuboid (forward, or deferred with highlights), in lanes where it does not
// (deferred without them), from the accumulation, the masks and the cascades: with and without
// highlights and the shadow regions' covers, fogged and not.
TEST(LitRunForms, CuboidLitAndUnlitMaterialsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap cascade{Format::R32F, 32, 32, 1, "FilterPointSampler__CascadeMapTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    const auto rowsOf = [](const std::array<f32, 48>& block) {
        Rows r(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
        for (u32 k = 0; k < 48; ++k)
            r[k / 4][k % 4] = block[k];
        return r;
    };
    const Rows cuboid =
        rowsOf(testing::light_blocks::cuboid({20, 12, 10}, {0.8, 0.7, 0.6}, 30, 2, 4, 12, 20, 0.4).block);
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    // No highlights, and highlights of one channel each: lit deferred, those pixels take the cuboid.
    const std::array<f32, 4> speculars[] = {{0.3f, 0.3f, 0.3f, 0.0f},
                                            {0.3f, 0.3f, 0.3f, 8.0f},
                                            {0.4f, 0.0f, 0.0f, 8.0f},
                                            {0.0f, 0.4f, 0.0f, 8.0f},
                                            {0.0f, 0.0f, 0.4f, 8.0f}};
    const std::vector<std::vector<PlainFastMap>> mapSets = {
        {base, normalMap},
        {base, normalMap, accumulation, mask},
        {base, normalMap, mask, cascade, ambient},
        {base, normalMap, accumulation, cascade, ambient}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal"})
        for (const bool lit : {true, false})
            for (const auto& specular : speculars)
                for (const bool fogged : {false, true})
                    for (const bool regions : {false, true})
                        for (const auto& maps : mapSets) {
                            if (!lit && (specular[3] != 0.0f || regions))
                                continue;
                            std::vector<Block> blocks = {
                                {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                                {"gEyePosition", 1, {{26.0f, 6.0f, 18.0f, 1.0f}}},
                                {"gSpecular", 1, {specular}},
                                {"gCascadeReceiver0", shadow::kReceiverRegisters,
                                 receiverBlock(40.0f, 24.0f)},
                                {"gAmbientMaskWeights", 1, {{0.5f, 0.25f, 0.0f, 0.5f}}},
                                {"__LightAccumTarget0__invsize", 1, {windowTexel}},
                                {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
                                {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                                {"gFogColor",
                                 shading::kFogRegisters,
                                 {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}},
                            };
                            if (lit) {
                                blocks.push_back({"gLight0", shading::kLightBlockRegisters, cuboid});
                                blocks.push_back({"gLight1", shading::kLightBlockRegisters, sun});
                                blocks.push_back({"gHarmonics", 7, harmonics});
                            }
                            if (regions)
                                blocks.push_back(
                                    {"gSceneLight", 2, {{0, 0, 0, 0}, {0.0f, 0.6f, 0.3f, 0.0f}}});
                            PlainFastDraw draw;
                            draw.routine = routine;
                            draw.litFloor = true;
                            draw.maps = maps;
                            draw.words = {0};
                            draw.words.insert(draw.words.end(), maps.size(), 0u);
                            if (fogged)
                                draw.words.insert(draw.words.end(),
                                                  {kFogWordMark | kFogWordActive << 8 | 1,
                                                   kFogWordMark | kFogWordDistance << 8 | 1});
                            testing::layOutPlainFast(draw, blocks, 1);
                            SCOPED_TRACE(::testing::Message()
                                         << routine << (lit ? " under a cuboid and the sun" : " unlit")
                                         << ", specular " << specular[0] << " " << specular[1] << " "
                                         << specular[2] << " power " << specular[3]
                                         << (fogged ? ", fogged, " : ", ") << (regions ? "regions, " : "")
                                         << maps.size() << " maps");
                            testing::expectPlainFastAlike(draw);
                        }
}

// A draw lit deferred under lights without highlights (the slots' diffuse light is the
// accumulation's): with the accumulation's texel size, and without it (the accumulation read at the
// pixel's window point all the same), beside the harmonics and the shadow regions' covers.
TEST(LitRunForms, UnshinyDeferredMaterialsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    for (const bool sized : {true, false})
        for (const bool regions : {false, true})
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F}) {
                std::vector<Block> blocks = {{"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                                             {"gLight0", shading::kLightBlockRegisters, sun},
                                             {"gLight1", shading::kLightBlockRegisters, positionalLight()},
                                             {"gHarmonics", 7, harmonics}};
                if (sized)
                    blocks.push_back({"__LightAccumTarget0__invsize", 1, {windowTexel}});
                if (regions)
                    blocks.push_back({"gSceneLight", 2, {{0, 0, 0, 0}, {0.0f, 0.6f, 0.3f, 0.0f}}});
                PlainFastDraw draw;
                draw.routine = "materialstd";
                draw.litFloor = true;
                draw.maps = {base, accumulation};
                draw.words = {0, 0, 0};
                draw.target = target;
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message()
                             << (sized ? "sized" : "unsized") << " accumulation, " << (regions ? "" : "no ")
                             << "regions, into format " << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

// Draws lit deferred, which the standard, subsurface and normal-map materials' run forms light four
// pixels at once: under the sun and a point, and under a capsule, a spot and the sun; without highlights and
// with them of a whole and a fractional power; beside the shadow regions' covers or not; under the
// light mask, the cascades and the ambient mask.
TEST(LitRunForms, DeferredLightsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    const PlainFastMap mask{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelSceneTexture0"};
    const PlainFastMap cascade{Format::R32F, 32, 32, 1, "FilterPointSampler__CascadeMapTexture0"};
    const PlainFastMap ambient{Format::A8R8G8B8, 40, 24, 1, "FilterPointSampler__ModelAmbientMaskTexture"};
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows capsule(shading::kLightBlockRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    capsule[0] = {5.0f, 4.0f, 6.0f, 1.0f};
    capsule[1] = {35.0f, 20.0f, 6.0f, 0.0f};
    capsule[2] = {0.6f, 0.5f, 0.9f, 1.0f};
    capsule[3] = {2.0f, 1.0f / 12.0f, 0.0f, 0.0f};
    Rows spot = positionalLight();
    spot[0] = {12.0f, 14.0f, 9.0f, 1.0f};
    spot[1] = {0.2f, -0.1f, -1.0f, 0.0f};
    spot[3] = {0.0f, 0.05f, 0.8f, 4.0f};
    spot[4] = {2.5f, 0.0f, 0.0f, 0.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const struct {
        const char* what;
        std::vector<Rows> lights;
    } lightSets[] = {{"the sun and a point", {sun, positionalLight()}},
                     {"a capsule, a spot and the sun", {capsule, spot, sun}}};
    const std::array<f32, 4> speculars[] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, 0.3f, 0.3f, 16.0f}, {0.5f, 0.2f, 0.1f, 2.5f}};
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const std::vector<std::vector<PlainFastMap>> mapSets = {
        {base, normalMap, accumulation},
        {base, normalMap, accumulation, mask},
        {base, normalMap, accumulation, cascade, ambient}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal"})
        for (const auto& lights : lightSets)
            for (const auto& specular : speculars)
                for (const bool regions : {false, true})
                    for (const auto& maps : mapSets) {
                        std::vector<Block> blocks = {
                            {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                            {"gEyePosition", 1, {{26.0f, 6.0f, 18.0f, 1.0f}}},
                            {"gSpecular", 1, {specular}},
                            {"gHarmonics", 7, harmonics},
                            {"gCascadeReceiver0", shadow::kReceiverRegisters, receiverBlock(40.0f, 24.0f)},
                            {"gAmbientMaskWeights", 1, {{0.5f, 0.5f, 0.0f, 0.0f}}},
                            {"__LightAccumTarget0__invsize", 1, {windowTexel}},
                            {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
                            {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
                        };
                        static const char* const slots[] = {"gLight0", "gLight1", "gLight2"};
                        for (size_t k = 0; k < lights.lights.size(); ++k)
                            blocks.push_back({slots[k], shading::kLightBlockRegisters, lights.lights[k]});
                        if (regions)
                            blocks.push_back({"gSceneLight", 2, {{0, 0, 0, 0}, {0.0f, 0.6f, 0.3f, 0.0f}}});
                        PlainFastDraw draw;
                        draw.routine = routine;
                        draw.litFloor = true;
                        draw.maps = maps;
                        draw.words = {0};
                        draw.words.insert(draw.words.end(), maps.size(), 0u);
                        testing::layOutPlainFast(draw, blocks, 1);
                        SCOPED_TRACE(::testing::Message()
                                     << routine << " under " << lights.what << ", specular power "
                                     << specular[3] << ", " << (regions ? "" : "no ") << "regions, "
                                     << maps.size() << " maps");
                        testing::expectPlainFastAlike(draw);
                    }
}

// The standard and subsurface materials' run reads its base map four pixels at once where the map
// is bilinear from one level or read through its levels, and the light accumulation, the light
// mask and the ambient mask straight from their texels where they are point sampled: each map
// point sampled, bilinear and mip-mapped, under clamp, wrap and border, read as it is and as sRGB,
// of the window's size and of another (so the window places fall between texels and off the
// map), of bytes, halves and 16-bit texels, fogged and not, with normals that grow along a row from
// too short to light by (a group's first pixels unlit) and not. The floor's diagonal gives runs of
// every length.
TEST(LitRunForms, MaterialMapsOfEveryFilterDrawAsThePlainPathBitForBit) {
    const auto map = [](Format format, u32 width, u32 height, u32 filter, const char* name, u32 address = 3,
                        u32 levels = 1) {
        PlainFastMap m{format, width, height, filter, name};
        m.address = address;
        m.levels = levels;
        return m;
    };
    const char* const baseName = "MaterialSampler__MaterialBaseMap";
    const char* const normalName = "MaterialSampler__MaterialNormalMap";
    const char* const accumulationName = "FilterPointSampler__LightAccumTarget0";
    const char* const maskName = "FilterPointSampler__ModelSceneTexture0";
    const char* const ambientName = "FilterPointSampler__ModelAmbientMaskTexture";
    const PlainFastMap normalMap = map(Format::A8R8G8B8, 16, 16, 2, normalName);
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    Rows harmonics(7, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 r = 0; r < 7; ++r)
        harmonics[r] = {0.3f - 0.05f * r, 0.1f * r - 0.2f, 0.25f, 0.15f};
    harmonics[6][3] = 1.0f;
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    const std::vector<Block> blocks = {
        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
        {"gTexCoordScaleOffset", 2, {{1.3f, 0.9f, 0.05f, -0.1f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
        {"gLight0", shading::kLightBlockRegisters, sun},
        {"gLight1", shading::kLightBlockRegisters, positionalLight()},
        {"gHarmonics", 7, harmonics},
        {"gAmbientMaskWeights", 1, {{0.5f, 0.25f, 0.0f, 0.5f}}},
        {"__LightAccumTarget0__invsize", 1, {windowTexel}},
        {"__ModelSceneTexture0__invsize", 1, {windowTexel}},
        {"__ModelAmbientMaskTexture__invsize", 1, {windowTexel}},
        {"gFogColor", shading::kFogRegisters, {{0.6f, 0.7f, 0.8f, 1.0f}, {-5.0f, 5.0f, 2.0f, 0.05f}}},
    };
    const struct {
        const char* what;
        std::vector<PlainFastMap> maps;
        std::vector<u32> decodes; // a decode word a map
        f32 texelScale = 1.0f;    // the window maps' texel sizes times this
    } cases[] = {
        {"a point base map, point masks",
         {map(Format::A8R8G8B8, 16, 16, 1, baseName), normalMap, map(Format::A8R8G8B8, 40, 24, 1, maskName),
          map(Format::A8R8G8B8, 40, 24, 1, ambientName)},
         {0, 0, 0, 0}},
        {"a bilinear base map under wrap, read as sRGB; bilinear masks of another size",
         {map(Format::A8R8G8B8, 16, 8, 2, baseName, 1), normalMap, map(Format::A8R8G8B8, 24, 20, 2, maskName),
          map(Format::A8R8G8B8, 32, 16, 2, ambientName)},
         {kDecodeSrgbRead, 0, 0, 0}},
        {"a bilinear base map under border, point masks of another size under border",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName, 4), normalMap,
          map(Format::A8R8G8B8, 24, 20, 1, maskName, 4), map(Format::A8R8G8B8, 32, 16, 1, ambientName, 4)},
         {0, 0, 0, 0}},
        {"a mip-mapped base map read as sRGB, a point accumulation",
         {map(Format::A8R8G8B8, 64, 32, 2, baseName, 1, 7), normalMap,
          map(Format::A16B16G16R16F, 40, 24, 1, accumulationName)},
         {kDecodeSrgbRead, 0, 0}},
        {"a point accumulation read as sRGB, whose halves the sampler decodes itself",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName), normalMap,
          map(Format::A16B16G16R16F, 40, 24, 1, accumulationName)},
         {0, 0, kDecodeSrgbRead}},
        {"a bilinear accumulation of another size, a point mask",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName), normalMap,
          map(Format::A16B16G16R16F, 24, 20, 2, accumulationName),
          map(Format::A8R8G8B8, 40, 24, 1, maskName)},
         {0, 0, 0, 0}},
        {"an 8-bit point accumulation read as sRGB under border, bilinear masks",
         {map(Format::A8R8G8B8, 16, 16, 1, baseName), normalMap,
          map(Format::A8R8G8B8, 32, 16, 1, accumulationName, 4), map(Format::A8R8G8B8, 40, 24, 2, maskName),
          map(Format::A8R8G8B8, 40, 24, 2, ambientName)},
         {0, 0, kDecodeSrgbRead, 0, 0}},
        {"point masks of halves and of 16-bit texels",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName), normalMap,
          map(Format::A16B16G16R16F, 40, 24, 1, maskName), map(Format::R5G6B5, 40, 24, 1, ambientName)},
         {0, 0, 0, 0}},
        {"a point accumulation of 16-bit texels read as sRGB, a point mask of halves",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName), normalMap,
          map(Format::R5G6B5, 40, 24, 1, accumulationName), map(Format::A16B16G16R16F, 40, 24, 1, maskName)},
         {0, 0, kDecodeSrgbRead, 0}},
        {"a smaller point mask wrapped, a larger point ambient mask, a smaller point accumulation clamped",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName), normalMap,
          map(Format::A8R8G8B8, 16, 8, 1, accumulationName), map(Format::A8R8G8B8, 16, 8, 1, maskName, 1),
          map(Format::A8R8G8B8, 64, 40, 1, ambientName)},
         {0, 0, 0, 0, 0}},
        {"texel sizes twice the window's (the far edges' places off the map): smaller point maps clamped, "
         "wrapped and bordered",
         {map(Format::A8R8G8B8, 16, 16, 2, baseName), normalMap,
          map(Format::A8R8G8B8, 16, 8, 1, accumulationName), map(Format::A8R8G8B8, 16, 8, 1, maskName, 1),
          map(Format::A8R8G8B8, 16, 8, 1, ambientName, 4)},
         {0, 0, 0, 0, 0},
         2.0f},
    };
    for (const char* routine : {"materialstd", "materialsss"})
        for (const auto& c : cases)
            for (const bool fogged : {false, true})
                for (const bool growing : {false, true}) {
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = c.maps;
                    draw.words = {0};
                    draw.words.insert(draw.words.end(), c.decodes.begin(), c.decodes.end());
                    if (fogged)
                        draw.words.insert(draw.words.end(), {kFogWordMark | kFogWordActive << 8 | 1,
                                                             kFogWordMark | kFogWordDistance << 8 | 1});
                    draw.skew = 0.35f;
                    if (growing) {
                        draw.normalScale = 1e-6f;
                        draw.leftNormalScale = 0.0f;
                    }
                    std::vector<Block> drawn = blocks;
                    for (Block& b : drawn)
                        if (std::string_view(b.name).ends_with("__invsize"))
                            for (u32 k = 0; k < 2; ++k)
                                b.rows[0][k] *= c.texelScale;
                    testing::layOutPlainFast(draw, drawn, 1);
                    SCOPED_TRACE(
                        ::testing::Message()
                        << routine << " with " << c.what << (fogged ? ", fogged" : "")
                        << (growing ? ", normals growing along a row from too short to light by" : ""));
                    testing::expectPlainFastAlike(draw);
                }
}

// The receive pass's run forms (the models' and the receivers' routines draw one, the material
// receiver its own) read a float map's kernel four look-ups at once: every form they
// take (one tap and the kernels, the point atlas's faces, the distance form, cascades with and
// without their blend, taps and receivers off the map, a border, the variance bound, a map it
// samples, an alpha test, an sRGB target), each into floors of 1 to 7 pixels a row besides the wide one, so
// the look-ups fill every count of lanes.
TEST(LitRunForms, EveryReceiveFormDrawsAsThePlainPathBitForBit) {
    PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, "FilterPointSampler__ModelSceneTexture0"};
    none.bound = false;
    PlainFastMap modelBase{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    PlainFastMap depths{Format::R32F, 32, 32, 1, "ShadowSampler__ShadowMapTexture"};
    depths.unitDepths = true;
    PlainFastMap bordered = depths;
    bordered.address = 4;
    PlainFastMap moments = depths;
    moments.format = Format::G32R32F;
    moments.unitDepths = false;
    PlainFastMap bytes = depths;
    bytes.format = Format::A8R8G8B8;
    bytes.unitDepths = false;
    // A block's words, set one by one over zeros.
    using Words = std::vector<std::pair<u32, f32>>;
    const auto block = [](f32 width, f32 height, const Words& words) {
        Rows r(shadow::kReceiverRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
        const auto set = [&](u32 word, f32 value) { r[word / 4][word % 4] = value; };
        // Cascade k's matrix: u over the floor's width, scaled about the middle by 1 + k / 2, v over
        // its height, the depth rising along x.
        for (u32 k = 0; k < shadow::kMaxCascades; ++k) {
            const u32 m = shadow::kWordMatrix + 16 * k;
            const f32 scale = 1.0f + 0.5f * static_cast<f32>(k);
            set(m + 0, scale / width);
            set(m + 12, 0.5f - 0.5f * scale);
            set(m + 5, 1.0f / height);
            set(m + 2, 0.4f / width);
            set(m + 14, 0.35f + 0.05f * static_cast<f32>(k));
            set(m + 15, 1.0f);
        }
        set(shadow::kWordLightPosition, 0.5f * width);
        set(shadow::kWordLightPosition + 1, 0.5f * height);
        set(shadow::kWordLightPosition + 2, 3.0f);
        set(shadow::kWordInverseRange, 1.0f / 40.0f);
        set(shadow::kWordDistanceBias, 0.1f);
        set(shadow::kWordAtlas, 0.01f);
        set(shadow::kWordAtlas + 1, 0.02f);
        set(shadow::kWordAtlas + 2, 1.0f / 3.0f - 0.02f);
        set(shadow::kWordAtlas + 3, 0.46f);
        set(shadow::kWordMapSize, 32.0f);
        set(shadow::kWordMapSize + 1, 32.0f);
        set(shadow::kWordTexel, 1.0f / 32.0f);
        set(shadow::kWordTexel + 1, 1.0f / 32.0f);
        set(shadow::kWordScale, shadow::kBlockScale);
        set(shadow::kWordVarianceEpsilon, 0.001f);
        set(shadow::kWordPmaxPower, 2.0f);
        set(shadow::kWordAttenuation, 0.8f);
        for (const auto& [word, value] : words)
            set(word, value);
        return r;
    };
    const u32 mark = kShadowFilterWordMark;
    const u32 splits = shadow::kWordSplits, attenuation = shadow::kWordAttenuation;
    const struct Case {
        const char* what;
        PlainFastMap map;
        u32 option;
        Words words;
        u32 alphaFunc = 0; // an alpha test against 128: the receiver's base map cuts holes
        u32 encode = 0;    // the target's encode mode (5: sRGB)
    } cases[] = {
        {"one tap", depths, mark | 1, {}},
        {"a kernel of 3", depths, mark | 3, {}},
        {"a kernel of 5", depths, mark | 5, {}},
        {"a kernel of 4 over a bordered map", bordered, mark | 4, {}},
        {"a kernel without the texel's size", depths, mark | 3, {{shadow::kWordTexel, 0.0f}}},
        {"the distance form", depths, mark | shadow::kFormDistance | 3, {}},
        {"the point atlas, one tap", depths, mark | shadow::kFormPoint | 1, {}},
        {"the point atlas, a kernel of 5", depths, mark | shadow::kFormPoint | 5, {}},
        {"the point atlas, the light on the floor",
         depths,
         mark | shadow::kFormPoint | 3,
         {{shadow::kWordLightPosition + 2, 0.0f}}},
        {"cascades, one each",
         depths,
         mark | 3,
         {{attenuation, 0.0f}, {splits, 0.4f}, {splits + 1, 4.0f}, {splits + 2, 8.0f}}},
        {"cascades blended",
         depths,
         mark | shadow::kFormBlend | 3,
         {{attenuation, 0.0f}, {splits, 1.05f}, {splits + 1, 4.0f}, {splits + 2, 8.0f}}},
        {"cascades blended, the first off the map at the sides",
         depths,
         mark | shadow::kFormBlend | 3,
         {{attenuation, 0.0f},
          {splits, 1.05f},
          {splits + 1, 4.0f},
          {splits + 2, 8.0f},
          {shadow::kWordMatrix, 2.0f / 40.0f},
          {shadow::kWordMatrix + 12, -0.5f}}},
        {"cascades blended, the first behind its camera",
         depths,
         mark | shadow::kFormBlend | 3,
         {{attenuation, 0.0f},
          {splits, 1.05f},
          {splits + 1, 4.0f},
          {splits + 2, 8.0f},
          {shadow::kWordMatrix + 15, -1.0f}}},
        {"cascades blended, one tap",
         depths,
         mark | shadow::kFormBlend | 1,
         {{attenuation, 0.0f}, {splits, 1.02f}, {splits + 1, 4.0f}, {splits + 2, 8.0f}}},
        {"past the last cascade",
         depths,
         mark | 3,
         {{attenuation, 0.0f}, {splits, 0.1f}, {splits + 1, 0.2f}, {splits + 2, 0.3f}}},
        {"off the map and past its far end",
         depths,
         mark | 3,
         {{shadow::kWordMatrix, 1.7f / 40.0f},
          {shadow::kWordMatrix + 12, -0.35f},
          {shadow::kWordMatrix + 14, 0.7f}}},
        {"behind the shadow camera", depths, mark | 3, {{shadow::kWordMatrix + 15, -1.0f}}},
        {"behind the shadow camera, its look-ups on the map all the same",
         depths,
         mark | 3,
         {{shadow::kWordMatrix, 0.0f},
          {shadow::kWordMatrix + 12, -0.5f},
          {shadow::kWordMatrix + 5, -1.0f / 24.0f},
          {shadow::kWordMatrix + 2, 0.0f},
          {shadow::kWordMatrix + 14, -0.5f},
          {shadow::kWordMatrix + 15, -1.0f}}},
        {"the variance bound", moments, mark | shadow::kFormVariance, {}},
        {"a directional shadow's variance bound (no range: the depth form)",
         moments,
         mark | shadow::kFormVariance,
         {{shadow::kWordInverseRange, 0.0f}}},
        {"the point atlas's variance bound", moments, mark | shadow::kFormPoint | shadow::kFormVariance, {}},
        {"a map it samples", bytes, mark | 3, {}},
        {"an alpha-tested receiver", depths, mark | 3, {}, 5},
        {"an alpha-tested receiver of the point atlas", depths, mark | shadow::kFormPoint | 3, {}, 5},
        {"written to an sRGB target", depths, mark | 3, {}, 0, 5},
        {"the point atlas written to an sRGB target", depths, mark | shadow::kFormPoint | 3, {}, 0, 5},
    };
    // The material receiver reads its base map at sampler 1 and takes a spot shadow's (kind 3)
    // attenuation from the block, the directional kinds' (0) as 1.
    const PlainFastMap materialBase{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    for (const char* routine : {"modelreceiver", "modelcolor", "materialreceiver"})
        for (const Case& c : cases)
            for (const f32 kind : {0.0f, 3.0f})
                for (const u32 width : {40u, 7u, 6u, 5u, 3u, 2u, 1u}) {
                    const bool material = std::string_view(routine) == "materialreceiver";
                    if (kind != 0.0f && !material)
                        continue;
                    const f32 w = static_cast<f32>(width), h = 24.0f;
                    const std::vector<Block> blocks = {
                        {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 0.9f}}},
                        {"gTexCoordScaleOffset", 2, {{1.0f, 1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 0.1f, 0.0f}}},
                        {"gLight0", shading::kLightBlockRegisters, positionalLight()},
                        {"gShadowReceiver", shadow::kReceiverRegisters, block(w, h, c.words)},
                        {"gShadowInfo", 1, {{kind, 1.0f, 0.0f, 0.0f}}},
                    };
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.maps = material ? std::vector<PlainFastMap>{c.map, materialBase}
                                         : std::vector<PlainFastMap>{c.map, none, modelBase};
                    draw.words = {c.encode, 0, 0, 0, c.option};
                    if (material)
                        draw.words.erase(draw.words.begin() + 3);
                    draw.width = width;
                    draw.height = 24;
                    draw.target = Format::A16B16G16R16F;
                    draw.alphaFunc = c.alphaFunc;
                    draw.alphaRef = 128;
                    testing::layOutPlainFast(draw, blocks, width);
                    SCOPED_TRACE(::testing::Message() << routine << ", " << c.what << ", shadow kind " << kind
                                                      << ", " << width << " pixels a row");
                    testing::expectPlainFastAlike(draw);
                }
}

// The cascade slots the standard, subsurface and normal-map materials find once a run: one slot,
// both of a group (the larger share), a slot of each group, a spot shadow's attenuation, a block
// not bound and a map not bound beside a bound slot; lit deferred (shiny: the shares scale the
// highlights alone there), by lanes (no highlights) and shiny.
TEST(LitRunForms, CascadeSlotsDrawAsThePlainPathBitForBit) {
    const PlainFastMap base{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    const PlainFastMap normalMap{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialNormalMap"};
    const PlainFastMap accumulation{Format::A16B16G16R16F, 40, 24, 1,
                                    "FilterPointSampler__LightAccumTarget0"};
    const std::array<f32, 4> windowTexel = {1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f};
    static const char* const mapNames[] = {
        "FilterPointSampler__CascadeMapTexture0", "FilterPointSampler__CascadeMapTexture1",
        "FilterPointSampler__CascadeMapTexture2", "FilterPointSampler__CascadeMapTexture3"};
    static const char* const blockNames[] = {"gCascadeReceiver0", "gCascadeReceiver1", "gCascadeReceiver2",
                                             "gCascadeReceiver3"};
    // A slot's block: as it is, with a spot's range and attenuation, or not bound (no scale).
    enum class Slot { Plain, Attenuated, Unbound, MapUnbound };
    const auto block = [&](Slot kind, f32 width) {
        Rows r = receiverBlock(width, 24.0f);
        if (kind == Slot::Attenuated) {
            r[61 / 4][61 % 4] = 30.0f;
            r[shadow::kWordAttenuation / 4][shadow::kWordAttenuation % 4] = 0.6f;
        }
        if (kind == Slot::Unbound)
            r[shadow::kWordScale / 4][shadow::kWordScale % 4] = 0.0f;
        return r;
    };
    const struct {
        const char* what;
        std::vector<std::pair<u32, Slot>> slots;
    } sets[] = {
        {"slot 1", {{1, Slot::Plain}}},
        {"slots 0 and 1", {{0, Slot::Plain}, {1, Slot::Attenuated}}},
        {"slots 0 and 2", {{0, Slot::Plain}, {2, Slot::Plain}}},
        {"slots 2 and 3", {{2, Slot::Attenuated}, {3, Slot::Plain}}},
        {"slot 0 unbound beside 1", {{0, Slot::Unbound}, {1, Slot::Plain}}},
        {"slot 2's map unbound beside 3", {{2, Slot::MapUnbound}, {3, Slot::Attenuated}}},
    };
    Rows sun = infiniteLight();
    sun[1] = {0.3f, 0.4f, 0.87f, 1.0f};
    const struct {
        const char* what;
        bool deferred, shiny;
    } lightings[] = {{"deferred", true, true}, {"by lanes", false, false}, {"shiny", false, true}};
    for (const char* routine : {"materialstd", "materialsss", "materialnormal"})
        for (const auto& set : sets)
            for (const auto& lighting : lightings) {
                std::vector<Block> blocks = {
                    {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                    {"gEyePosition", 1, {{20.0f, 12.0f, 30.0f, 1.0f}}},
                    {"gLight0", shading::kLightBlockRegisters, positionalLight()},
                    {"gLight1", shading::kLightBlockRegisters, sun},
                };
                std::vector<PlainFastMap> maps = {base, normalMap};
                if (lighting.deferred) {
                    maps.push_back(accumulation);
                    blocks.push_back({"__LightAccumTarget0__invsize", 1, {windowTexel}});
                }
                if (lighting.shiny)
                    blocks.push_back({"gSpecular", 1, {{0.3f, 0.3f, 0.3f, 16.0f}}});
                for (const auto& [slot, kind] : set.slots) {
                    PlainFastMap map{Format::R32F, 32, 32, 1, mapNames[slot]};
                    map.bound = kind != Slot::MapUnbound;
                    maps.push_back(map);
                    // Each slot's matrix its own, so that the slots' shares differ.
                    blocks.push_back(
                        {blockNames[slot], shadow::kReceiverRegisters, block(kind, 30.0f + 6.0f * slot)});
                }
                PlainFastDraw draw;
                draw.routine = routine;
                draw.litFloor = true;
                draw.maps = maps;
                draw.words = {0};
                draw.words.insert(draw.words.end(), maps.size(), 0u);
                testing::layOutPlainFast(draw, blocks, 1);
                SCOPED_TRACE(::testing::Message() << routine << ", " << set.what << ", " << lighting.what);
                testing::expectPlainFastAlike(draw);
            }
}

// The receive passes of the models and the materials over a floor whose view depth (its clip w)
// grows across it from 1.3 to 2: the one matrix, cascades chosen by that depth (each its own scale,
// the last ending before the floor's far corner) sharp and blended near their ends, and the point
// atlas, whose faces the floor's directions from the light cross; every kernel edge, with and
// without an alpha test. The floor's diagonal gives runs of every length, so groups of four end
// inside a run. The materials' also over a base map of alpha 1 throughout, whose run writes four
// pixels' colours straight from their shares, under a spot light's attenuation.
TEST(LitRunForms, ReceivePassesOfEveryKernelAndCascadeDrawAsThePlainPathBitForBit) {
    const PlainFastMap receiverMap{Format::R32F, 32, 32, 1, "ShadowSampler__ShadowMapTexture"};
    const PlainFastMap modelBase{Format::A8R8G8B8, 16, 16, 2, "ModelSampler__BaseMap"};
    // The models' light mask is the receive pass's target: unbound.
    PlainFastMap noMask{Format::A8R8G8B8, 16, 16, 1, "FilterPointSampler__ModelSceneTexture0"};
    noMask.bound = false;
    const PlainFastMap materialBase{Format::A8R8G8B8, 16, 16, 2, "MaterialSampler__MaterialBaseMap"};
    PlainFastMap opaqueMaterialBase = materialBase;
    opaqueMaterialBase.levels = opaqueMaterialBase.opaqueLevels = 5;
    Rows block = receiverBlock(40.0f, 24.0f);
    // The light, 1 / range and the point kind's bias; the cascades' far ends.
    block[0] = {20.0f, 12.0f, 10.0f, 1.0f / 40.0f};
    block[1] = {0.05f, 0.0f, 0.0f, 0.0f};
    block[2] = {1.5f, 1.8f, 1.95f, 0.0f};
    for (u32 cascade = 1; cascade < shadow::kMaxCascades; ++cascade) {
        const f32 scale = 1.0f + 0.3f * static_cast<f32>(cascade);
        const u32 at = shadow::kWordMatrix / 4 + 4 * cascade;
        block[at] = {scale / 40.0f, 0.0f, 0.0f, 0.0f};
        block[at + 1] = {0.0f, scale / 24.0f, 0.0f, 0.0f};
        block[at + 2] = {0.0f, 0.0f, 1.0f, 0.0f};
        block[at + 3] = {-0.1f * static_cast<f32>(cascade), 0.05f, 0.4f, 1.0f};
    }
    // The atlas's margin and face size; the map's size and texel.
    block[shadow::kWordAtlas / 4] = {0.01f, 0.01f, 0.3133f, 0.48f};
    block[shadow::kWordMapSize / 4] = {32.0f, 32.0f, 1.0f / 32.0f, 1.0f / 32.0f};
    const struct {
        const char* what;
        u32 flags;
    } forms[] = {{"one matrix", 0},
                 {"cascades", shadow::kFormCascades},
                 {"blended cascades", shadow::kFormCascades | shadow::kFormBlend},
                 {"the point atlas", shadow::kFormPoint}};
    // The spot kind's attenuation, which the materials' share is multiplied by.
    Rows attenuated = block;
    attenuated[shadow::kWordAttenuation / 4][shadow::kWordAttenuation % 4] = 0.7f;
    const struct {
        const char* routine;
        std::vector<PlainFastMap> maps;
        f32 kind;
        const Rows& block;
    } routines[] = {{"modelreceiver", {receiverMap, noMask, modelBase}, 0.0f, block},
                    {"materialreceiver", {receiverMap, materialBase}, 0.0f, block},
                    {"materialreceiver", {receiverMap, opaqueMaterialBase}, 3.0f, attenuated}};
    for (const auto& r : routines)
        for (const auto& form : forms)
            for (u32 edge = 1; edge <= kShadowFilterMaxEdge; ++edge)
                for (const bool tested : {false, true}) {
                    PlainFastDraw draw;
                    draw.routine = r.routine;
                    draw.litFloor = true;
                    draw.perspective = 1.0f;
                    draw.maps = r.maps;
                    draw.words = {0};
                    draw.words.insert(draw.words.end(), r.maps.size(), 0u);
                    draw.words.push_back(kShadowFilterWordMark | form.flags | edge);
                    if (tested) {
                        draw.alphaFunc = 7;
                        draw.alphaRef = 0x70;
                    }
                    testing::layOutPlainFast(draw,
                                             {{"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 0.6f}}},
                                              {"gShadowReceiver", shadow::kReceiverRegisters, r.block},
                                              {"gShadowInfo", 1, {{r.kind, 1.0f, 0.0f, 0.0f}}}},
                                             1);
                    SCOPED_TRACE(::testing::Message()
                                 << r.routine
                                 << (r.maps.back().opaqueLevels != 0 ? " over an opaque base" : "") << ", "
                                 << form.what << ", edge " << edge << (tested ? ", alpha-tested" : ""));
                    testing::expectPlainFastAlike(draw);
                }
}

} // namespace
} // namespace port::gpu

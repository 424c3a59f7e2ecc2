// The full-screen routines of the fog, the heat haze, the deferred lights, the texture projector,
// the water, the tone measure and maps, the reflections, the indirect light, the ambient shadow, the
// volume noise, the 2D effects' normals, the movie's colour and alpha-tested copies drawn through a fast
// device, which runs them a row at a time through their run forms, and through the plain rasteriser, which
// runs their per-pixel entries: the same bytes over seeded maps and constants, with each option word they
// read.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

using testing::PlainFastDraw;
using testing::PlainFastMap;

using Block = testing::PlainFastBlock;

// A perspective view-projection (invertible) and a light block of every kind's colour.
const std::vector<std::array<f32, 4>> kViewProjection = {{1.2f, 0.0f, 0.0f, 0.0f},
                                                         {0.0f, 1.6f, 0.1f, 0.0f},
                                                         {0.0f, 0.0f, 1.01f, 1.0f},
                                                         {0.3f, -0.2f, -0.5f, 0.0f}};
const std::array<f32, 4> kDepthTexel = {1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f};

void expectAlike(PlainFastDraw draw, const std::vector<Block>& blocks, const std::vector<Format>& targets) {
    for (u32 seed = 1; seed <= 2; ++seed)
        for (const Format target : targets) {
            PlainFastDraw d = draw;
            testing::layOutPlainFast(d, blocks, seed);
            d.target = target;
            SCOPED_TRACE(::testing::Message() << draw.routine << " constants " << seed << " into format "
                                              << static_cast<u32>(target));
            testing::expectPlainFastAlike(d);
        }
}

const PlainFastMap kPicture{Format::A8R8G8B8, 16, 16, 2}, kPoint{Format::A8R8G8B8, 16, 16, 1};
const PlainFastMap kHalves{Format::A16B16G16R16F, 16, 16, 2};
const PlainFastMap kPointHalves{Format::A16B16G16R16F, 16, 16, 1};
const PlainFastMap kDepth{Format::R32F, 16, 16, 1, "s__FilterDepthTexture"};
const std::vector<Format> kTargets = {Format::A8R8G8B8, Format::A16B16G16R16F};

const PlainFastMap kPackedDepth{Format::A8R8G8B8, 16, 16, 1, "s__FilterDepthTexture"};
const PlainFastMap kPackedDepthLinear{Format::A8R8G8B8, 16, 16, 2, "s__FilterDepthTexture"};

TEST(ScreenRunForms, TheFogScreenPassInEachStep) {
    constexpr u32 kStepMark = 0x5CF60000;
    // The distance fog of each kind, by the ray and by the view direction, with its height fog,
    // over a float depth and over 24 bits in a point-sampled or filtered 8-bit one.
    for (const PlainFastMap& depth : {kDepth, kPackedDepth, kPackedDepthLinear})
        for (u32 step = 0; step <= 4; ++step)
            for (u32 kind = 1; kind <= 3; kind += 2) {
                PlainFastDraw draw;
                draw.routine = "fogscreen";
                draw.maps = {kHalves, depth};
                draw.words = {0,
                              0,
                              depth.format == Format::R32F ? 0 : kEncodeDepth24,
                              kStepMark | step,
                              kFogWordMark | kFogWordActive << 8 | (kind & 1),
                              kFogWordMark | kFogWordDistance << 8 | kind,
                              kFogWordMark | kFogWordHeight << 8 | 1};
                expectAlike(draw,
                            {{"gInverseViewProjection", 4, {}},
                             {"gScatterExtinction", 5, {{-0.02f, -0.03f, -0.05f, 0.4f}}},
                             {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}},
                             {"gViewDirection", 1, {{0.0f, 0.0f, 1.0f, 0.0f}}},
                             {"gFogColor",
                              shading::kFogRegisters,
                              {{0.6f, 0.7f, 0.8f, 1.0f}, {-1.0f, 2.0f, 0.1f, 0.3f}}}},
                            kTargets);
            }
}

TEST(ScreenRunForms, TheFogScreensScatteringAtItsEdges) {
    constexpr u32 kStepMark = 0x5CF60000;
    const Block inverse{"gInverseViewProjection", 4, {}};
    const Block scatter{"gScatterExtinction", 5, {{-0.02f, -0.03f, -0.05f, 0.4f}}};
    const Block eye{"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}};
    const struct {
        const char* what;
        std::vector<Block> blocks;
        bool depth;
        bool depthBound = true;
    } cases[] = {
        {"blue the least dimmed",
         {inverse, {"gScatterExtinction", 5, {{-0.05f, -0.03f, -0.02f, 0.4f}}}, eye},
         true},
        {"no pixel a world point",
         {{"gInverseViewProjection", 4, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}},
          scatter,
          eye},
         true},
        {"every pixel at the eye",
         {{"gInverseViewProjection", 4, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, -3, 1}}},
          scatter,
          eye},
         true},
        {"no depth", {inverse, scatter, eye}, false},
        {"the depth's sampler listed, nothing bound on it", {inverse, scatter, eye}, true, false},
        {"no scattering block", {inverse, eye}, true},
        {"no inverse", {scatter, eye}, true},
    };
    for (const auto& c : cases)
        for (u32 step = 2; step <= 4; ++step) {
            SCOPED_TRACE(::testing::Message() << c.what << ", step " << step);
            PlainFastDraw draw;
            draw.routine = "fogscreen";
            draw.width = 37;  // runs that end inside a group of four
            draw.skew = 0.3f; // v changes along a row
            draw.maps = {kHalves};
            draw.words = {0, 0};
            if (c.depth) {
                PlainFastMap depth = kDepth;
                depth.bound = c.depthBound;
                draw.maps.push_back(depth);
                draw.words.push_back(0);
            }
            draw.words.push_back(kStepMark | step);
            expectAlike(draw, c.blocks, kTargets);
        }
}

TEST(ScreenRunForms, TheFogScreensScatteringOverDepthsAPixelATexel) {
    constexpr u32 kStepMark = 0x5CF60000;
    // A 24-bit depth a texel a pixel: a group's eight texels neighbours along a row, read at once,
    // in either order of bytes; a run that ends inside a group; a map twice as wide (every other
    // texel) and one a texel wider (a group across a texel's edge) read apart.
    const struct {
        const char* what;
        u32 drawWidth, mapWidth;
        Format format;
        f32 skew;
    } cases[] = {
        {"a texel a pixel", 40, 40, Format::A8R8G8B8, 0.0f},
        {"a texel a pixel, the bytes in the other order", 40, 40, Format::A8B8G8R8, 0.0f},
        {"a run ending inside a group", 37, 37, Format::A8R8G8B8, 0.0f},
        {"every other texel", 40, 80, Format::A8R8G8B8, 0.0f},
        {"a texel more than pixels", 40, 41, Format::A8R8G8B8, 0.0f},
        {"v changing along a row", 40, 40, Format::A8R8G8B8, 0.3f},
    };
    for (const auto& c : cases)
        for (u32 step = 2; step <= 4; ++step) {
            SCOPED_TRACE(::testing::Message() << c.what << ", step " << step);
            PlainFastDraw draw;
            draw.routine = "fogscreen";
            draw.width = c.drawWidth;
            draw.skew = c.skew;
            PlainFastMap depth = kPackedDepth;
            depth.format = c.format;
            depth.width = c.mapWidth;
            depth.height = draw.height;
            depth.farTexels = true;
            draw.maps = {kHalves, depth};
            draw.words = {0, 0, kEncodeDepth24, kStepMark | step};
            expectAlike(draw,
                        {{"gInverseViewProjection", 4, {}},
                         {"gScatterExtinction",
                          5,
                          {{-0.02f, -0.03f, -0.05f, 0.4f},
                           {0.1f, 0.2f, 0.3f, 1.2f},
                           {0.3f, 0.2f, 0.1f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 0.0f},
                           {0.0f, 0.6f, 0.8f, 0.0f}}},
                         {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}}},
                        kTargets);
        }
}

TEST(ScreenRunForms, TheFogScreenPassThroughAFogVolume) {
    constexpr u32 kStepMark = 0x5CF60000;
    // The volume's front and back depths as 24 bits, point-sampled or filtered, to the surface or
    // to the nearer back faces, copied and blended.
    const PlainFastMap front{Format::A8R8G8B8, 16, 16, 1, "FogFrontSampler__FogFrontDepth"};
    const PlainFastMap back{Format::A8R8G8B8, 16, 16, 1, "FogBackSampler__FogBackDepth"};
    PlainFastMap frontLinear = front, scene = kDepth;
    frontLinear.filter = 2;
    scene.unitDepths = true;
    for (const PlainFastMap& first : {front, frontLinear})
        for (u32 step = 0; step <= 1; ++step)
            for (u32 height = 3; height <= 4; ++height) {
                PlainFastDraw draw;
                draw.routine = "fogscreen";
                draw.maps = {kHalves, scene, first, back};
                draw.words = {0,
                              0,
                              0,
                              kEncodeDepth24,
                              kEncodeDepth24,
                              kStepMark | step,
                              kFogWordMark | kFogWordActive << 8 | 1,
                              kFogWordMark | kFogWordDistance << 8 | 1,
                              kFogWordMark | kFogWordHeight << 8 | height};
                expectAlike(
                    draw,
                    {{"gInverseViewProjection", 4, {}},
                     {"gProjection", 4, kViewProjection},
                     {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}},
                     {"gFogColor",
                      shading::kFogRegisters,
                      {{0.6f, 0.7f, 0.8f, 1.0f}, {-1.0f, 0.5f, 0.1f, 0.3f}, {0.3f, 0.2f, 0.1f, 1.0f}}}},
                    kTargets);
            }
}

TEST(ScreenRunForms, TheHeatHazeWithAndWithoutItsSwitches) {
    constexpr u32 kMark = 0x5C8E0000;
    const std::vector<std::vector<u32>> options = {
        {},
        {kMark | 1u << 8 | 1, kMark | 2u << 8 | 1},
        {kMark | 1u << 8 | 1, kMark | 4u << 8 | 1, kMark | 5u << 8 | 1},
    };
    // The depth as a float or as 24 bits in a point-sampled 8-bit map.
    for (const std::vector<u32>& words : options)
        for (const PlainFastMap& depth : {kDepth, kPackedDepth}) {
            PlainFastDraw draw;
            draw.routine = "mirage";
            draw.maps = {kPicture, depth, kHalves, kPicture};
            draw.words = {0, 0, depth.format == Format::R32F ? 0 : kEncodeDepth24, 0, 0};
            draw.words.insert(draw.words.end(), words.begin(), words.end());
            expectAlike(draw,
                        {{"gMirageRange", 2, {{0.0f, 40.0f, -2.0f, -1.0f}, {1.0f, 2.0f, 0.0f, 0.0f}}},
                         {"gMirageNoise", 2, {{0.1f, 0.2f, 0.0f, 3.0f}, {0.05f, 0.0f, 0.0f, 0.0f}}},
                         {"gMirageDepthBlend", 1, {{4.0f, 0.0f, 0.0f, 0.0f}}},
                         {"gInverseViewProjection", 4, {}},
                         {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}}},
                        kTargets);
        }
}

TEST(ScreenRunForms, TheHeatHazeAtItsEdges) {
    constexpr u32 kMark = 0x5C8E0000;
    const std::vector<u32> blended = {kMark | 1u << 8 | 1, kMark | 2u << 8 | 1};
    const std::vector<u32> refracted = {kMark | 1u << 8 | 1, kMark | 4u << 8 | 1, kMark | 5u << 8 | 1};
    const Block range{"gMirageRange", 2, {{0.0f, 40.0f, -2.0f, -1.0f}, {1.0f, 2.0f, 0.0f, 0.0f}}};
    const Block noise{"gMirageNoise", 2, {{0.1f, 0.2f, 0.0f, 3.0f}, {0.05f, 0.0f, 0.0f, 0.0f}}};
    const Block blend{"gMirageDepthBlend", 1, {{4.0f, 0.0f, 0.0f, 0.0f}}};
    const Block inverse{"gInverseViewProjection", 4, {}};
    const Block eye{"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}};
    PlainFastMap unbound = kPackedDepth, noRefraction = kHalves;
    unbound.bound = false;
    noRefraction.bound = false;
    const PlainFastMap farDepth{Format::R32F, 16, 16, 1, nullptr, true, true};
    PlainFastMap otherOrder = kPackedDepth; // the 24 bits in the other order of bytes
    otherOrder.format = Format::A8B8G8R8;
    const struct {
        const char* what;
        std::vector<PlainFastMap> maps;
        std::vector<Block> blocks;
        std::vector<u32> options;
    } cases[] = {
        {"no depth bound",
         {kPicture, unbound, kHalves, kPicture},
         {range, noise, blend, inverse, eye},
         blended},
        {"depths at the far plane",
         {kPicture, farDepth, kHalves, kPicture},
         {range, noise, blend, inverse, eye},
         blended},
        {"the depth's bytes in the other order",
         {kPicture, otherOrder, kHalves, kPicture},
         {range, noise, blend, inverse, eye},
         blended},
        {"no eye", {kPicture, kPackedDepth, kHalves, kPicture}, {range, noise, blend, inverse}, blended},
        {"no range", {kPicture, kPackedDepth, kHalves, kPicture}, {noise, blend, inverse, eye}, blended},
        {"no inverse", {kPicture, kPackedDepth, kHalves, kPicture}, {range, noise, blend, eye}, blended},
        {"a blend of no depth",
         {kPicture, kPackedDepth, kHalves, kPicture},
         {range, noise, {"gMirageDepthBlend", 1, {{0.0f, 0.0f, 0.0f, 0.0f}}}, inverse, eye},
         blended},
        {"point-sampled noise and picture",
         {kPoint, kPackedDepth, kHalves, kPoint},
         {range, noise, blend, inverse, eye},
         blended},
        {"the refraction map",
         {kPicture, kPackedDepth, kHalves, kPicture},
         {range, noise, inverse, eye},
         refracted},
        {"the refraction switch, no map bound",
         {kPicture, kPackedDepth, noRefraction, kPicture},
         {range, noise, inverse, eye},
         refracted},
        {"a float picture",
         {kHalves, kDepth, kHalves, kPicture},
         {range, noise, blend, inverse, eye},
         blended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainFastDraw draw;
        draw.routine = "mirage";
        draw.width = 37;  // runs that end inside a group of four
        draw.skew = 0.3f; // v changes along a row
        draw.maps = c.maps;
        draw.words = {0, 0, c.maps[1].format == Format::R32F ? 0 : kEncodeDepth24, 0, 0};
        draw.words.insert(draw.words.end(), c.options.begin(), c.options.end());
        expectAlike(draw, c.blocks, kTargets);
    }
}

TEST(ScreenRunForms, TheHeatHazesStrengthAtItsEdges) {
    constexpr u32 kMark = 0x5C8E0000;
    const Block range{"gMirageRange", 2, {{0.0f, 40.0f, -2.0f, -1.0f}, {1.0f, 2.0f, 0.0f, 0.0f}}};
    const Block noise{"gMirageNoise", 2, {{0.1f, 0.2f, 0.0f, 3.0f}, {0.05f, 0.0f, 0.0f, 0.0f}}};
    const Block blend{"gMirageDepthBlend", 1, {{4.0f, 0.0f, 0.0f, 0.0f}}};
    const Block inverse{"gInverseViewProjection", 4, {}};
    const Block eye{"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}};
    PlainFastMap noDepth = kDepth, unitDepth = kDepth;
    noDepth.bound = false;
    unitDepth.unitDepths = true; // now and then the far plane
    const struct {
        const char* what;
        std::vector<Block> blocks;
        PlainFastMap depth;
    } cases[] = {
        {"no depth", {range, noise, blend, inverse, eye}, noDepth},
        {"no inverse", {range, noise, blend, eye}, unitDepth},
        {"no eye", {range, noise, blend, inverse}, kDepth},
        {"no blend depth",
         {range, noise, {"gMirageDepthBlend", 1, {{0.0f, 0.0f, 0.0f, 0.0f}}}, inverse, eye},
         kDepth},
        {"hard band edges",
         {{"gMirageRange", 2, {{0.0f, 40.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 0.0f, 0.0f}}},
          noise,
          blend,
          inverse,
          eye},
         kDepth},
        {"a near distance range",
         {{"gMirageRange", 2, {{1.0f, 1.5f, -2.0f, -1.0f}, {1.0f, 2.0f, 0.0f, 0.0f}}},
          noise,
          blend,
          inverse,
          eye},
         kDepth},
    };
    // Runs that end inside a group of four, and runs of an odd count of groups (the strengths are
    // worked out two groups at a time).
    for (const u32 width : {37u, 11u})
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << width << " pixels wide");
            PlainFastDraw draw;
            draw.routine = "mirage";
            draw.width = width;
            draw.maps = {kPicture, c.depth, kHalves, kPicture};
            draw.words = {0, 0, 0, 0, 0, kMark | 1u << 8 | 1, kMark | 2u << 8 | 1};
            expectAlike(draw, c.blocks, kTargets);
        }
}

TEST(ScreenRunForms, TheLightVolumesAndTheProjector) {
    for (const char* routine : {"lightaccumulation", "lightscreenaccumulation", "lightstencil"}) {
        PlainFastDraw draw;
        draw.routine = routine;
        draw.vertex = "lightscreenvertex";
        draw.vertexOutputs = kModelVertexOutputs;
        draw.maps = {kDepth, kPoint, kPicture};
        draw.words = {0, 0, 0, 0};
        // A light of some colour, its other terms random (every kind turns up over the seeds).
        expectAlike(draw,
                    {{"gViewProjection", 4, kViewProjection},
                     {"gLight0", shading::kLightBlockRegisters, {{}, {}, {0.9f, 0.7f, 0.5f, 1.0f}}},
                     {"gLightVolumeFade", 1, {{0.75f, 0.0f, 0.0f, 0.0f}}},
                     {"__FilterDepthTexture__invsize", 1, {kDepthTexel}}},
                    kTargets);
    }
    // The surface's depth as a float, or as the depth copy's 24 bits, point-sampled (read from its
    // bytes on the row path), filtered, or past its edge under a border.
    PlainFastMap copy = kPackedDepth, copyBorder = kPackedDepth;
    copy.farTexels = copyBorder.farTexels = true;
    copyBorder.address = 4;
    for (const PlainFastMap& depth : {kDepth, copy, kPackedDepthLinear, copyBorder}) {
        PlainFastDraw draw;
        draw.routine = "projector";
        draw.maps = {kPicture, depth};
        draw.words = {0, 0, depth.format == Format::R32F ? 0 : kEncodeDepth24};
        // The projector's texture over the world about the origin: s, t and z of 0.5 + world / 20.
        expectAlike(draw,
                    {{"gViewProjection", 4, kViewProjection},
                     {"gProjectorColor", 1, {{1.0f, 0.8f, 0.6f, 1.0f}}},
                     {"gProjectorToTexture",
                      4,
                      {{0.05f, 0.0f, 0.0f, 0.0f},
                       {0.0f, 0.05f, 0.0f, 0.0f},
                       {0.0f, 0.0f, 0.05f, 0.0f},
                       {0.5f, 0.5f, 0.5f, 1.0f}}},
                     {"gProjectorUV", 1, {{0.0f, 0.0f, 1.0f, 1.0f}}},
                     {"gProjectorFade", 1, {{1.0f, 1.0f, 0.3f, 0.3f}}},
                     {"__FilterDepthTexture__invsize", 1, {kDepthTexel}}},
                    kTargets);
    }
}

// The projector's run form against its per-pixel entry: over the depth copy read from its bytes
// (or a float depth, a filtered copy, a copy read by its first channel, none bound: the pixel
// way), its far plane and a border past its edge; rows that keep every surface inside the
// projector, put part of it outside or behind it; the fade in, out, both or neither; a wrap and
// an offset; a tint; a projected map point-sampled, filtered, sRGB, of halves or of levels; a
// shadow's channel; and runs of 1 to 7 pixels.
TEST(ScreenRunForms, TheProjectorsRunFormByCase) {
    using Rows = std::vector<std::array<f32, 4>>;
    PlainFastMap copy = kPackedDepth, copyBorder = kPackedDepth, unbound = kPackedDepth;
    copy.farTexels = copyBorder.farTexels = true;
    copyBorder.address = 4;
    unbound.bound = false;
    PlainFastMap levels = kPicture, pointBorder = kPoint, wrapped = kPicture;
    levels.levels = 3;
    pointBorder.address = 4;
    wrapped.address = 1;
    // s, t and z of 0.5 + world / 20: every surface inside; of world / 2: much of it outside,
    // some behind the projector (w below 0).
    const Rows inside = {{0.05f, 0.0f, 0.0f, 0.0f},
                         {0.0f, 0.05f, 0.0f, 0.0f},
                         {0.0f, 0.0f, 0.05f, 0.0f},
                         {0.5f, 0.5f, 0.5f, 1.0f}};
    const Rows partly = {{0.5f, 0.1f, 0.0f, 0.05f},
                         {0.0f, 0.4f, 0.2f, -0.1f},
                         {0.1f, 0.0f, 0.3f, 0.2f},
                         {0.3f, 0.6f, 0.4f, 0.4f}};
    // s, t and z of 0.5 + 0.02 world / w, where w changes sign over the surface: inside it in
    // front of the projector and behind it alike.
    const Rows mirrored = {{0.27f, 0.25f, 0.25f, 0.5f},
                           {0.15f, 0.17f, 0.15f, 0.3f},
                           {0.0f, 0.0f, 0.02f, 0.0f},
                           {0.05f, 0.05f, 0.05f, 0.1f}};
    // s, t and z of 0.5 + world / 400: a projector wide enough for a skewed view's far points.
    const Rows wide = {{0.0025f, 0.0f, 0.0f, 0.0f},
                       {0.0f, 0.0025f, 0.0f, 0.0f},
                       {0.0f, 0.0f, 0.0025f, 0.0f},
                       {0.5f, 0.5f, 0.5f, 1.0f}};
    const std::array<f32, 4> tint = {1.0f, 0.8f, 0.6f, 1.0f}, dim = {0.3f, 1.5f, 0.0f, 0.45f};
    const std::array<f32, 4> plainUV = {0.0f, 0.0f, 1.0f, 1.0f}, shiftedUV = {0.25f, -0.1f, 3.0f, 0.0f};
    const std::array<f32, 4> bothFades = {1.0f, 1.0f, 0.3f, 0.3f}, noFade = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::array<f32, 4> fadeIn = {0.0f, 0.0f, 0.8f, 1.0f}, fadeOut = {0.0f, 0.0f, -1.0f, 0.1f};
    struct Case {
        const char* what;
        PlainFastMap depth;
        u32 depthWord;
        PlainFastMap map;
        u32 mapWord;
        Rows rows;
        std::array<f32, 4> tint, uv, fade;
        u32 channel; // 0: the picture; 1-4: a shadow's channel
        std::vector<u32> widths;
        u32 encode = 0;                // the target's encode word
        std::vector<Format> targets{}; // none: 8-bit and halves
        Rows viewProjection{};         // none: kViewProjection
        f32 skew = 0.0f;               // PlainFastDraw's: past the depth's bottom edge
    };
    // A view-projection whose depth reaches every one of the world's coordinates.
    const Rows skewed = {{1.2f, 0.1f, 0.2f, 0.05f},
                         {0.1f, 1.6f, 0.1f, 0.02f},
                         {0.15f, 0.05f, 1.01f, 1.0f},
                         {0.3f, -0.2f, -0.5f, 0.1f}};
    const std::vector<Case> cases = {
        {"the depth copy, inside",
         copy,
         kEncodeDepth24,
         kPicture,
         0,
         inside,
         tint,
         plainUV,
         bothFades,
         0,
         {40, 1, 2, 3, 4, 5, 6, 7}},
        {"partly outside and behind",
         copy,
         kEncodeDepth24,
         kPicture,
         0,
         partly,
         tint,
         plainUV,
         bothFades,
         0,
         {37, 5}},
        {"past the copy's edge",
         copyBorder,
         kEncodeDepth24,
         kPicture,
         0,
         partly,
         tint,
         plainUV,
         bothFades,
         0,
         {37, 3},
         0,
         {},
         {},
         0.6f},
        {"past the copy's edge, into floats",
         copyBorder,
         kEncodeDepth24,
         kPoint,
         0,
         wide,
         tint,
         plainUV,
         bothFades,
         1,
         {37},
         0,
         {Format::G32R32F},
         skewed,
         0.6f},
        {"a depth that moves the world point",
         copy,
         kEncodeDepth24,
         kPicture,
         0,
         wide,
         tint,
         shiftedUV,
         bothFades,
         0,
         {40, 7},
         0,
         {},
         skewed},
        {"a depth that moves the world point, into floats",
         copy,
         kEncodeDepth24,
         kPoint,
         0,
         wide,
         tint,
         plainUV,
         bothFades,
         1,
         {40},
         0,
         {Format::G32R32F},
         skewed},
        {"no fade", copy, kEncodeDepth24, kPicture, 0, partly, tint, plainUV, noFade, 0, {40}},
        {"fading in", copy, kEncodeDepth24, kPicture, 0, inside, tint, plainUV, fadeIn, 0, {40}},
        {"fading out", copy, kEncodeDepth24, kPicture, 0, partly, tint, plainUV, fadeOut, 0, {40}},
        {"wrapped and offset", copy, kEncodeDepth24, wrapped, 0, partly, dim, shiftedUV, bothFades, 0, {39}},
        {"a point map past its border",
         copy,
         kEncodeDepth24,
         pointBorder,
         0,
         partly,
         dim,
         shiftedUV,
         fadeIn,
         0,
         {40, 6}},
        {"an sRGB map",
         copy,
         kEncodeDepth24,
         kPicture,
         kDecodeSrgbRead,
         partly,
         dim,
         plainUV,
         bothFades,
         0,
         {40}},
        {"a map of halves", copy, kEncodeDepth24, kHalves, 0, inside, dim, shiftedUV, fadeOut, 0, {38}},
        {"a map of levels", copy, kEncodeDepth24, levels, 0, partly, tint, shiftedUV, bothFades, 0, {40, 7}},
        {"behind the projector", copy, kEncodeDepth24, kPicture, 0, mirrored, tint, plainUV, noFade, 0, {40}},
        {"into sRGB",
         copy,
         kEncodeDepth24,
         kPoint,
         0,
         partly,
         dim,
         plainUV,
         bothFades,
         0,
         {40},
         5,
         {Format::A8R8G8B8}},
        {"an sRGB point map",
         copy,
         kEncodeDepth24,
         kPoint,
         kDecodeSrgbRead,
         partly,
         dim,
         shiftedUV,
         fadeIn,
         0,
         {40}},
        {"a shadow's red into floats",
         copy,
         kEncodeDepth24,
         kPoint,
         0,
         partly,
         tint,
         plainUV,
         bothFades,
         1,
         {40, 5},
         0,
         {Format::G32R32F}},
        {"a shadow's green", copy, kEncodeDepth24, kPicture, 0, partly, dim, plainUV, bothFades, 2, {40}},
        {"a shadow's alpha", copy, kEncodeDepth24, kPoint, 0, inside, tint, shiftedUV, fadeIn, 4, {40}},
        {"a float depth", kDepth, 0, kPicture, 0, partly, tint, plainUV, bothFades, 0, {40, 3}},
        {"a filtered copy",
         kPackedDepthLinear,
         kEncodeDepth24,
         kPicture,
         0,
         partly,
         tint,
         plainUV,
         bothFades,
         0,
         {40}},
        {"a copy by its first channel", copy, 0, kPicture, 0, partly, tint, plainUV, bothFades, 0, {40}},
        {"no depth bound", unbound, kEncodeDepth24, kPicture, 0, inside, tint, plainUV, bothFades, 0, {40}},
    };
    for (const Case& c : cases)
        for (const u32 width : c.widths) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << width << " pixels wide");
            PlainFastDraw draw;
            draw.routine = "projector";
            draw.width = width;
            draw.maps = {c.map, c.depth};
            draw.words = {c.encode, c.mapWord, c.depthWord};
            draw.skew = c.skew;
            if (c.channel != 0)
                draw.words.push_back(kProjectionChannelWordMark | (c.channel - 1));
            expectAlike(
                draw,
                {{"gViewProjection", 4, c.viewProjection.empty() ? kViewProjection : c.viewProjection},
                 {"gProjectorColor", 1, {c.tint}},
                 {"gProjectorToTexture", 4, c.rows},
                 {"gProjectorUV", 1, {c.uv}},
                 {"gProjectorFade", 1, {c.fade}},
                 {"__FilterDepthTexture__invsize", 1, {kDepthTexel}}},
                c.targets.empty() ? kTargets : c.targets);
        }
}

// The light volumes over the scene's depth copy (24 bits in an 8-bit map, as the scene binds it:
// point-sampled, or filtered) with a light of each kind, the normal target point-sampled, filtered
// or not bound, and the light mask point-sampled (random, or mostly clear), filtered or not bound.
TEST(ScreenRunForms, TheLightVolumesOverTheDepthCopyByKind) {
    using Rows = std::vector<std::array<f32, 4>>;
    // Position (w: group 0's weight), direction (w: group 1's), colour, the kind's terms, the spot's
    // fall-off; the cuboid's matrix after them.
    const Rows point = {
        {0.2f, 0.3f, 0.6f, 0.7f}, {0, 0, 0, 0.4f}, {0.9f, 0.7f, 0.5f, 0}, {0.0f, 0.5f, -8, 1}};
    const Rows spot = {{0.1f, -0.2f, -0.5f, 0.7f},
                       {0.1f, 0.2f, 1.0f, 0.4f},
                       {0.9f, 0.7f, 0.5f, 0},
                       {0.2f, 0.4f, 0.6f, 4.0f},
                       {1, 0, 0, 0}};
    Rows softSpot = spot;
    softSpot[4] = {2.5f, 0, 0, 0};
    const Rows infinite = {{0, 0, 0, 0.7f}, {0.3f, 0.4f, -0.87f, 0.4f}, {0.5f, 0.6f, 0.7f, 0}, {0, 0, 0, 0}};
    const Rows capsule = {
        {-0.5f, 0, 0.5f, 0.7f}, {0.5f, 0.3f, 0.9f, 0.4f}, {0.5f, 0.6f, 0.7f, 0}, {0.1f, 0.6f, 0, 0}};
    Rows cuboid = {{0, 0, 0, 0.7f},
                   {0.0f, 0.6f, -0.8f, 0.4f},
                   {0.5f, 0.6f, 0.7f, 0},
                   {0.9f, 0.4f, 0.2f, 0.8f},
                   {0, 0, 0, 0},
                   {},
                   {},
                   {},
                   {0.4f, 0, 0, 0},
                   {0, 0.4f, 0, 0},
                   {0, 0, 0.5f, 0},
                   {0.5f, 0.5f, 0.2f, 1}};
    // The cuboid's other kinds: a hard border (its wrap not past its inner edge) with no rise and no
    // fall; a rise alone, the cuboid turned so that its depth runs past both its ends over the floor.
    Rows hardCuboid = cuboid;
    hardCuboid[3] = {0.4f, 0.9f, 0.0f, 1.0f};
    Rows tiltedCuboid = cuboid;
    tiltedCuboid[3] = {0.9f, 0.4f, 0.3f, 0.95f};
    tiltedCuboid[10] = {0.0f, 0.3f, 1.2f, 0.0f};
    tiltedCuboid[11] = {0.5f, 0.5f, -0.3f, 1.0f};
    PlainFastMap noNormal = kPoint, noMask = kPicture, copy = kPackedDepth, copyLinear = kPackedDepthLinear;
    noNormal.bound = noMask.bound = false;
    // The far plane here and there: the background, which no light reaches.
    copy.farTexels = copyLinear.farTexels = true;
    // Read past their right edge (the depth's texel is wider than the target's): the border colour.
    PlainFastMap depthBorder = copy, normalBorder = kPoint;
    depthBorder.address = normalBorder.address = 4;
    // Maps of another size than the depth's, which read their own texels.
    const PlainFastMap shortNormal{Format::A8R8G8B8, 16, 8, 1}, wideMask{Format::A8R8G8B8, 32, 16, 1};
    // A mask of the depth's size clear but for its third rows and fifth columns: groups of four that
    // read one word throughout beside groups that do not.
    PlainFastMap clearMask = kPoint;
    clearMask.clearRows = true;
    const struct {
        Rows light;
        PlainFastMap depth, normal, mask;
    } cases[] = {
        {point, copy, kPoint, kPoint},
        {point, copy, kPoint, noMask},
        {point, copy, noNormal, kPoint},
        {point, copyLinear, kPoint, kPoint},
        {point, copy, kPicture, kPoint},
        {point, copy, kPoint, kPicture},
        {spot, copy, kPoint, kPoint},
        {softSpot, copy, kPoint, kPoint},
        {infinite, copy, kPoint, kPoint},
        {infinite, copy, noNormal, noMask},
        {infinite, kDepth, kPoint, kPoint},
        {capsule, copy, kPoint, kPoint},
        {cuboid, copy, kPoint, kPoint},
        {hardCuboid, copy, kPoint, kPoint},
        {tiltedCuboid, copy, kPoint, clearMask},
        {point, depthBorder, normalBorder, normalBorder},
        {infinite, depthBorder, normalBorder, normalBorder},
        {point, copy, shortNormal, wideMask},
        {infinite, copy, wideMask, shortNormal},
        {point, copy, kPoint, clearMask},
        {softSpot, copy, kPoint, clearMask},
        {infinite, copy, kPoint, clearMask},
    };
    for (const char* routine : {"lightaccumulation", "lightscreenaccumulation"})
        for (const auto& c : cases) {
            PlainFastDraw draw;
            draw.routine = routine;
            draw.vertex = "lightscreenvertex";
            draw.vertexOutputs = kModelVertexOutputs;
            draw.maps = {c.depth, c.normal, c.mask};
            draw.words = {0, c.depth.format == Format::R32F ? 0 : kEncodeDepth24, 0, 0};
            expectAlike(draw,
                        {{"gViewProjection", 4, kViewProjection},
                         {"gLight0", shading::kLightBlockRegisters, c.light},
                         {"gLightVolumeFade", 1, {{0.75f, 0.0f, 0.0f, 0.0f}}},
                         {"__FilterDepthTexture__invsize", 1, {{1.0f / 8.0f, 1.0f / 16.0f, 8.0f, 16.0f}}}},
                        kTargets);
            // Without the clip point (the vertex gives only its first output): black.
            if (&c == &cases[0]) {
                draw.vertexOutputs = 2;
                expectAlike(draw,
                            {{"gViewProjection", 4, kViewProjection},
                             {"gLight0", shading::kLightBlockRegisters, c.light},
                             {"__FilterDepthTexture__invsize", 1, {kDepthTexel}}},
                            kTargets);
            }
        }
    // Runs that end inside a group of four pixels: targets 1-7 pixels wide and one past a whole
    // number of groups.
    for (const u32 width : {1u, 2u, 3u, 5u, 6u, 7u, 45u})
        for (const Rows* light : std::initializer_list<const Rows*>{&point, &softSpot, &infinite, &capsule,
                                                                    &cuboid, &hardCuboid}) {
            PlainFastDraw draw;
            draw.routine = "lightaccumulation";
            draw.vertex = "lightscreenvertex";
            draw.vertexOutputs = kModelVertexOutputs;
            draw.maps = {copy, kPoint, kPoint};
            draw.words = {0, kEncodeDepth24, 0, 0};
            draw.width = width;
            SCOPED_TRACE(::testing::Message() << "width " << width);
            expectAlike(draw,
                        {{"gViewProjection", 4, kViewProjection},
                         {"gLight0", shading::kLightBlockRegisters, *light},
                         {"gLightVolumeFade", 1, {{0.75f, 0.0f, 0.0f, 0.0f}}},
                         {"__FilterDepthTexture__invsize", 1, {{1.0f / 8.0f, 1.0f / 16.0f, 8.0f, 16.0f}}}},
                        kTargets);
        }
    // Maps of the target's size: each pixel reads a texel of its own, the run's groups neighbours
    // along a row of each map (read a group at a time), the texels random or, for the mask, mostly
    // one word; runs of whole groups of eight, and runs that end inside one.
    PlainFastMap ownDepth = copy, ownNormal = kPoint, ownMask = kPoint, ownClearMask = clearMask;
    for (PlainFastMap* map : {&ownDepth, &ownNormal, &ownMask, &ownClearMask}) {
        map->width = 40;
        map->height = 24;
    }
    const struct {
        Rows light;
        PlainFastMap mask;
        u32 width;
    } ownCases[] = {
        {point, ownMask, 40}, {infinite, ownMask, 40},   {cuboid, ownMask, 40},
        {spot, ownMask, 37},  {point, ownClearMask, 40}, {infinite, ownClearMask, 29},
        {point, noMask, 40},  {capsule, ownMask, 40},
    };
    for (const char* routine : {"lightaccumulation", "lightscreenaccumulation"})
        for (const auto& c : ownCases) {
            PlainFastDraw draw;
            draw.routine = routine;
            draw.vertex = "lightscreenvertex";
            draw.vertexOutputs = kModelVertexOutputs;
            draw.maps = {ownDepth, ownNormal, c.mask};
            draw.words = {0, kEncodeDepth24, 0, 0};
            draw.width = c.width;
            SCOPED_TRACE(::testing::Message() << routine << ", own maps, width " << c.width);
            expectAlike(draw,
                        {{"gViewProjection", 4, kViewProjection},
                         {"gLight0", shading::kLightBlockRegisters, c.light},
                         {"gLightVolumeFade", 1, {{0.75f, 0.0f, 0.0f, 0.0f}}},
                         {"__FilterDepthTexture__invsize", 1, {{1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f}}}},
                        kTargets);
        }
}

// The light volumes through a floor's vertex, whose clip points' w grows along its rows and down
// them (the window places of a run no longer a texel apart) or stays 1 (the screen pass's case):
// eight pixels at once over maps of the target's size, with every light kind and the normal map's
// facing worked out eight at a time.
TEST(ScreenRunForms, TheLightVolumesThroughClipPointsOfEveryW) {
    using Rows = std::vector<std::array<f32, 4>>;
    const Rows point = {
        {0.2f, 0.3f, 0.6f, 0.7f}, {0, 0, 0, 0.4f}, {0.9f, 0.7f, 0.5f, 0}, {0.0f, 0.5f, -8, 1}};
    const Rows infinite = {{0, 0, 0, 0.7f}, {0.3f, 0.4f, -0.87f, 0.4f}, {0.5f, 0.6f, 0.7f, 0}, {0, 0, 0, 0}};
    const Rows spot = {{0.1f, -0.2f, -0.5f, 0.7f},
                       {0.1f, 0.2f, 1.0f, 0.4f},
                       {0.9f, 0.7f, 0.5f, 0},
                       {0.2f, 0.4f, 0.6f, 4.0f},
                       {1, 0, 0, 0}};
    PlainFastMap depth = kPackedDepth, normal = kPoint, mask = kPoint;
    depth.farTexels = true;
    for (PlainFastMap* map : {&depth, &normal, &mask}) {
        map->width = 40;
        map->height = 24;
    }
    // The texel's size as the map's, or one whose half texel puts the texture coordinates a
    // rounding step (1/512 texel) short of the next texel, where the floor of the 1/256-texel steps
    // decides between the two.
    const std::array<f32, 4> texelSizes[] = {{1.0f / 40.0f, 1.0f / 24.0f, 40.0f, 24.0f},
                                             {0.998046875f / 20.0f, 0.998046875f / 12.0f, 40.0f, 24.0f}};
    for (const std::array<f32, 4>& texel : texelSizes)
        for (const f32 perspective : {0.0f, 0.3f, 1.5f})
            for (const Rows* light : {&point, &spot, &infinite})
                for (const char* routine : {"lightaccumulation", "lightscreenaccumulation"}) {
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = true;
                    draw.perspective = perspective;
                    draw.maps = {depth, normal, mask};
                    draw.words = {0, kEncodeDepth24, 0, 0};
                    SCOPED_TRACE(::testing::Message()
                                 << routine << ", w's growth " << perspective << ", texel " << texel[0]);
                    expectAlike(draw,
                                {{"gViewProjection", 4, kViewProjection},
                                 {"gLight0", shading::kLightBlockRegisters, *light},
                                 {"gLightVolumeFade", 1, {{0.75f, 0.0f, 0.0f, 0.0f}}},
                                 {"__FilterDepthTexture__invsize", 1, {texel}}},
                                kTargets);
                }
}

// The light's run form takes a 24-bit depth code over 16777215 in floats; the pixel path divides
// in double precision and rounds to a float. Every code must give the same bits both ways.
TEST(ScreenRunForms, EveryDepthCodesFloatQuotientIsTheRoundedDoubleOne) {
    u32 differing = 0, first = 0;
    for (u32 code = 0; code < (1u << 24); ++code) {
        const f32 single = static_cast<f32>(code) / 16777215.0f;
        const f32 rounded = static_cast<f32>(static_cast<f64>(code) / 16777215.0);
        if (std::bit_cast<u32>(single) != std::bit_cast<u32>(rounded) && differing++ == 0)
            first = code;
    }
    EXPECT_EQ(differing, 0u) << "first at code " << first;
}

// Alpha-tested copies, under every function: the copy's run form hands over texels, which an
// alpha-tested run must not take (the test reads the colour's alpha).
TEST(ScreenRunForms, AlphaTestedCopies) {
    for (const PlainFastMap& map : {kPoint, PlainFastMap{Format::A16B16G16R16F, 16, 16, 1}})
        for (u32 func = 1; func <= 8; ++func) {
            PlainFastDraw draw;
            draw.routine = "copy";
            draw.maps = {map};
            draw.words = {0, 0};
            draw.alphaFunc = func;
            draw.alphaRef = 0x70;
            SCOPED_TRACE(::testing::Message() << "alpha function " << func);
            expectAlike(draw, {}, kTargets);
        }
}

TEST(ScreenRunForms, TheWaterRoutines) {
    // The clip point in input 1 (the surface, the wave step), the map coordinate in input 0.
    const auto atClip = [](PlainFastDraw& draw) {
        draw.vertex = "lightscreenvertex";
        draw.vertexOutputs = kModelVertexOutputs;
    };
    PlainFastDraw splat;
    splat.routine = "waterripplesplat";
    atClip(splat);
    splat.maps = {kPicture};
    splat.words = {0, 0};
    expectAlike(splat, {}, kTargets);
    // The normals over a filtered map and over point-sampled ones read by texel: 8-bit and half,
    // clamped or past the edge in the border colour, decoded from sRGB or not, with and without the
    // ripple block.
    PlainFastMap pointBorder = kPoint, pointHalves = kHalves, pointWide = kPoint;
    pointBorder.address = 4;
    pointHalves.filter = 1;
    pointWide.width = 32;
    pointWide.height = 8;
    PlainFastMap pointLarge = kPoint;
    pointLarge.width = pointLarge.height = 100;
    pointLarge.address = 1; // wrapped: far taps still read texels
    // Wrapped and narrow: taps past the coordinates' clamp still within the texels the lanes take.
    PlainFastMap pointNarrow = kPoint;
    pointNarrow.width = 32;
    pointNarrow.address = 1;
    // Texels of two bytes, and of four with red in the low byte.
    PlainFastMap pointShorts = kPoint, pointReversed = kPoint;
    pointShorts.format = Format::R5G6B5;
    pointReversed.format = Format::A8B8G8R8;
    const struct {
        PlainFastMap map;
        u32 decode;
        bool block;
        f32 step = 0.0f; // not 0: the taps' step instead of a texel, their texels past 2^22
        f32 skew = 0.0f; // not 0: v changes along a row
    } normals[] = {{pointShorts, 0, true},
                   {pointReversed, kDecodeSrgbRead, true},
                   {kPoint, 0, true, 0.0f, 0.3f},
                   {pointBorder, 0, true, 0.0f, 0.2f},
                   {pointWide, 0, true},
                   {pointLarge, 0, false, 50000.3f},
                   {pointNarrow, 0, true, 70000.0f},
                   {kHalves, 0, true},
                   {kPoint, 0, true},
                   {kPoint, kDecodeSrgbRead, true},
                   {pointBorder, 0, true},
                   {pointBorder, kDecodeSrgbRead, false},
                   {pointHalves, 0, true},
                   {pointHalves, kDecodeSrgbRead, true}};
    for (const auto& [map, decode, block, step, skew] : normals) {
        PlainFastDraw normal;
        normal.routine = "waterripplenormal";
        normal.skew = skew;
        normal.maps = {map};
        normal.words = {0, decode};
        // A map wider than it is high: its taps step by their own axis's texel.
        const std::array<f32, 4> texel = {step != 0.0f ? step : 1.0f / static_cast<f32>(map.width),
                                          step != 0.0f ? step : 1.0f / static_cast<f32>(map.height),
                                          static_cast<f32>(map.width), static_cast<f32>(map.height)};
        std::vector<Block> blocks = {{"__Map0__invsize", 1, {texel}}};
        if (block)
            blocks.push_back({"gWaterRipple", 5, {{0.5f, 2.0f, 1.0f / 16.0f, 1.0f / 16.0f}}});
        SCOPED_TRACE(::testing::Message()
                     << "ripple map format " << static_cast<u32>(map.format) << " filter " << map.filter
                     << " address " << map.address << " decode " << decode << " skew " << skew);
        // A float target keeps every bit of the normal's red and green.
        expectAlike(normal, blocks, {Format::A8R8G8B8, Format::A16B16G16R16F, Format::G32R32F});
    }
    PlainFastDraw wave;
    wave.routine = "waterwavestep";
    atClip(wave);
    wave.maps = {kHalves};
    wave.words = {0, 0};
    expectAlike(wave, {{"gWaterBubble", 6, {}}, {"__Map0__invsize", 1, {kDepthTexel}}},
                {Format::A16B16G16R16F});
    // The surface with its bubbles of each mode, over its eight maps, its depth a float or 24 bits
    // in a point-sampled 8-bit map, its ripple map of one level or of a chain filtered linearly or
    // by the nearest level, read at one level (the top, the largest the sampler reads, or by its
    // bias a smaller one or the smallest) or between two (a bias between levels); a point and an
    // infinite light; a float target keeps every bit of red and green.
    PlainFastMap chain = kPicture, nearestChain = kPoint;
    chain.levels = nearestChain.levels = 5;
    PlainFastMap between = chain, biased = nearestChain, capped = chain, smallest = chain;
    between.lodBias = 1.5f;
    biased.lodBias = 1.75f;
    capped.maxLevel = 2;
    smallest.lodBias = 8.0f;
    const struct {
        u32 mode;
        PlainFastMap depth, ripple;
        bool floor; // on the lit floor: a world point of its own at each pixel, so the waves turn
    } surfaces[] = {{0, kDepth, kPoint, false},
                    {0, kDepth, kPoint, true},
                    {kWaterBubbleFlat, kDepth, kPoint, false},
                    {kWaterBubbleLayered, kDepth, kPoint, false},
                    {0, kPackedDepth, chain, false},
                    {kWaterBubbleFlat, kPackedDepth, nearestChain, true},
                    {kWaterBubbleLayered, kPackedDepth, kPoint, false},
                    {0, kDepth, between, true},
                    {0, kDepth, biased, false},
                    {0, kDepth, capped, true},
                    {0, kDepth, smallest, false}};
    for (const auto& [mode, depth, ripple, floor] : surfaces) {
        PlainFastDraw surface;
        surface.routine = "watersurface";
        atClip(surface);
        surface.litFloor = floor;
        surface.maps = {kPicture, kPicture, ripple, depth, kPoint, kPicture, kPicture, kPoint};
        surface.words = {0,
                         0,
                         0,
                         0,
                         depth.format == Format::R32F ? 0 : kEncodeDepth24,
                         0,
                         0,
                         0,
                         0,
                         kWaterBubbleWordMark | kWaterBubbleFieldMode << 8 | mode,
                         kWaterBubbleWordMark | kWaterBubbleFieldCoordinate << 8 | (mode & 1)};
        expectAlike(surface,
                    {{"gEyePosition", 1, {{0.0f, 2.0f, -4.0f, 1.0f}}},
                     {"gWaterSurface",
                      4,
                      {{0.05f, 0.04f, 0.0f, 1.0f},
                       {0.0f, 0.0f, 1.0f, 1.0f},
                       {0.9f, 1.0f, 1.1f, 1.0f},
                       {1.0f, 0.1f, 0.0f, 20.0f}}},
                     {"gWaterWaves", 7, {}},
                     {"gWaterRipple", 5, {}},
                     {"gWaterPlaceFog", 2, {{0.2f, 0.3f, 0.4f, 1.0f}, {0.5f, 0.25f, 0.0f, 0.0f}}},
                     {"gWaterCascade", 1, {{0.1f, 0.1f, 0.2f, 1.0f}}},
                     {"gProjection", 4, kViewProjection},
                     {"gLight0",
                      shading::kLightBlockRegisters,
                      {{3.0f, 5.0f, 2.0f, 1.0f},
                       {0.0f, 1.0f, 0.0f, 0.0f},
                       {0.9f, 0.7f, 0.5f, 1.0f},
                       {0.0f, 0.0f, -8.0f, 1.0f}}},
                     {"gLight1",
                      shading::kLightBlockRegisters,
                      {{0.0f, 0.0f, 0.0f, 1.0f},
                       {0.3f, 1.0f, 0.2f, 0.0f},
                       {0.6f, 0.8f, 1.0f, 1.0f},
                       {0.0f, 0.0f, 0.0f, 0.0f}}},
                     {"gWaterBubble", 6, {}}},
                    {Format::A8R8G8B8, Format::A16B16G16R16F, Format::G32R32F});
    }
    // Its colour white, both depth ramps 1 everywhere.
    for (const PlainFastMap& depth : {kDepth, kPackedDepth}) {
        PlainFastDraw caustics;
        caustics.routine = "watercaustics";
        caustics.maps = {kPicture, depth};
        caustics.words = {0, 0, depth.format == Format::R32F ? 0 : kEncodeDepth24};
        expectAlike(caustics,
                    {{"gWaterCaustics",
                      8,
                      {{1.0f, 1.0f, 1.0f, 0.0f}, {}, {2.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 1.0f}}},
                     {"gInverseViewProjection", 4, {}}},
                    kTargets);
    }
    // A bound receiver block (its scale word) whose first cascade's matrix takes the map coordinate
    // in input 0 to the map: (u, v) = (x, y) / 2 + 1 / 4.
    std::vector<std::array<f32, 4>> receiver(shadow::kReceiverRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    receiver[3] = {0.5f, 0.0f, 0.0f, 0.0f};
    receiver[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    receiver[5] = {0.0f, 0.0f, 1.0f, 0.0f};
    receiver[6] = {0.25f, 0.25f, 0.5f, 1.0f};
    receiver[shadow::kWordScale / 4][shadow::kWordScale % 4] = shadow::kBlockScale;
    for (const char* routine : {"waterlightshadow", "watershadowmask"}) {
        PlainFastDraw shadow;
        shadow.routine = routine;
        shadow.maps = {kPicture};
        shadow.words = {0, 0};
        expectAlike(shadow,
                    {{"gShadowReceiver", shadow::kReceiverRegisters, receiver},
                     {"gWaterCascade", 2, {}},
                     {"gShadowInfo", 1, {{0.0f, 2.0f, 0.0f, 0.0f}}}},
                    kTargets);
    }
}

TEST(ScreenRunForms, TheWaterShadowMaskTakesTheFirstCascadeWhoseBandHoldsThePoint) {
    // Three cascades whose bands overlap over the map coordinate in input 0: down the target a
    // point falls in none, in the second alone, in the first of all three, again in the second;
    // across it the first cascade's u leaves the map near the edges.
    std::vector<std::array<f32, 4>> receiver(shadow::kReceiverRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    const f32 cascades[3][4] = {
        {1.2f, 0.5f, -0.1f, -0.1f}, {0.8f, 0.3f, 0.1f, 0.3f}, {0.8f, 0.5f, 0.1f, 0.5f}};
    for (u32 i = 0; i < 3; ++i) {
        const u32 at = shadow::kWordMatrix / 4 + 4 * i;
        receiver[at] = {cascades[i][0], 0.0f, 0.0f, 0.0f};
        receiver[at + 1] = {0.0f, cascades[i][1], 0.0f, 0.0f};
        receiver[at + 2] = {0.0f, 0.0f, 1.0f, 0.0f};
        receiver[at + 3] = {cascades[i][2], cascades[i][3], 0.5f, 1.0f};
    }
    receiver[shadow::kWordScale / 4][shadow::kWordScale % 4] = shadow::kBlockScale;
    for (const u32 decode : {0u, kDecodeSrgbRead}) {
        SCOPED_TRACE(::testing::Message() << "decode " << decode);
        PlainFastDraw mask;
        mask.routine = "watershadowmask";
        mask.maps = {kPicture};
        mask.words = {0, decode};
        expectAlike(mask,
                    {{"gShadowReceiver", shadow::kReceiverRegisters, receiver},
                     {"gWaterCascade", 2, {}},
                     {"gShadowInfo", 1, {{0.0f, 3.0f, 0.0f, 0.0f}}}},
                    kTargets);
    }
}

TEST(ScreenRunForms, TheWaterSurfaceByItsLightsAndMaps) {
    // Only infinite lights or none colour four pixels at once; a point light among them goes pixel
    // by pixel. The reflection and refraction bilinear (read four at once), point-sampled or of
    // halves, decoded from sRGB or not, unbound; runs that end inside a group of four.
    const Block infinite{"gLight1",
                         shading::kLightBlockRegisters,
                         {{0.0f, 0.0f, 0.0f, 1.0f}, {0.3f, 1.0f, 0.2f, 0.0f}, {0.6f, 0.8f, 1.0f, 1.0f}, {}}};
    const Block lowSun{"gLight3",
                       shading::kLightBlockRegisters,
                       {{0.0f, 0.0f, 0.0f, 1.0f}, {-0.6f, 0.3f, 0.4f, 0.0f}, {0.5f, 0.4f, 0.2f, 1.0f}, {}}};
    const Block point{"gLight0",
                      shading::kLightBlockRegisters,
                      {{3.0f, 5.0f, 2.0f, 1.0f},
                       {0.0f, 1.0f, 0.0f, 0.0f},
                       {0.9f, 0.7f, 0.5f, 1.0f},
                       {0.0f, 0.0f, -8.0f, 1.0f}}};
    // From far before the surface, slowly: every depth behind it takes a share of its own.
    const Block fog{"gWaterPlaceFog", 2, {{0.2f, 0.3f, 0.4f, 1.0f}, {-100.0f, 0.005f, 0.0f, 0.0f}}};
    const Block shadowColour{"gWaterCascade", 1, {{0.1f, 0.1f, 0.2f, 1.0f}}};
    PlainFastMap unbound = kPicture, noDepth = kDepth;
    unbound.bound = noDepth.bound = false;
    const struct {
        const char* what;
        PlainFastMap refraction, reflection, shadow;
        u32 decode; // of both maps
        std::vector<Block> blocks;
        u32 bubbles;
        PlainFastMap depthMap = kDepth;
        std::array<PlainFastMap, 3> bubbleMaps = {kPicture, kPicture, kPoint};
        u32 along = 0, bubbleDecode = 0;
        u32 depthDecode = 0;
    } cases[] = {
        {"an infinite light", kPicture, kPicture, kPoint, 0, {infinite, fog, shadowColour}, 0},
        {"sRGB maps, two infinite lights",
         kPicture,
         kPicture,
         kPicture,
         kDecodeSrgbRead,
         {infinite, lowSun, fog, shadowColour},
         kWaterBubbleFlat},
        {"no light, point-sampled maps", kPoint, kPoint, kPoint, 0, {fog}, 0},
        {"sRGB point-sampled maps, no fog",
         kPoint,
         kPoint,
         kPicture,
         kDecodeSrgbRead,
         {lowSun, shadowColour},
         kWaterBubbleLayered},
        {"maps of halves", kHalves, kHalves, kPoint, 0, {infinite, fog, shadowColour}, kWaterBubbleFlat},
        {"no reflection", kPicture, unbound, kPoint, 0, {infinite, shadowColour}, 0},
        {"no refraction, no shadow", unbound, kPicture, unbound, 0, {lowSun, fog}, 0},
        // Fog from before the surface: without a depth there is none all the same.
        {"fog without the depth",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite, {"gWaterPlaceFog", 2, {{0.2f, 0.3f, 0.4f, 1.0f}, {-2.0f, 0.25f, 0.0f, 0.0f}}}},
         kWaterBubbleFlat,
         noDepth},
        {"a point light too",
         kPicture,
         kPicture,
         kPoint,
         kDecodeSrgbRead,
         {point, infinite, fog, shadowColour},
         0},
        // Bubble maps bilinear (read four at once), unbound, decoded from sRGB; along the drift.
        {"bilinear bubbles along the drift",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite, fog},
         kWaterBubbleFlat,
         kDepth,
         {kPicture, kPicture, kPicture},
         1},
        {"bilinear layered sRGB bubbles",
         kPicture,
         kPicture,
         kPoint,
         0,
         {lowSun, fog, shadowColour},
         kWaterBubbleLayered,
         kDepth,
         {kPicture, kPicture, kPicture},
         0,
         kDecodeSrgbRead},
        {"the bubbles' product (any other mode), its second map unbound",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite},
         kWaterBubbleOther + 2,
         kDepth,
         {kPicture, unbound, kPicture},
         1},
        {"bilinear bubbles, no mask, no depth",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite, fog},
         kWaterBubbleLayered,
         noDepth,
         {kPicture, kPicture, unbound}},
        // The scene depth point sampled (read four at once): an 8-bit map's red, 24-bit codes in its
        // bytes, halves.
        {"an 8-bit depth read by its red",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite, fog, shadowColour},
         kWaterBubbleFlat,
         kPoint,
         {kPicture, kPicture, kPicture}},
        {"24-bit depth codes",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite, fog},
         kWaterBubbleLayered,
         kPackedDepth,
         {kPicture, kPicture, kPicture},
         0,
         0,
         kEncodeDepth24},
        {"a depth of halves", kPicture, kPicture, kPoint, 0, {infinite, fog}, 0, kPointHalves},
        {"point-sampled bubbles",
         kPicture,
         kPicture,
         kPoint,
         0,
         {infinite},
         kWaterBubbleFlat,
         kDepth,
         {kPoint, kPicture, kPicture}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainFastDraw surface;
        surface.routine = "watersurface";
        surface.vertex = "lightscreenvertex";
        surface.vertexOutputs = kModelVertexOutputs;
        surface.litFloor = true;
        surface.width = 37;
        surface.maps = {c.refraction, c.reflection,    kPoint,          c.depthMap,
                        c.shadow,     c.bubbleMaps[0], c.bubbleMaps[1], c.bubbleMaps[2]};
        surface.words = {0,
                         c.decode,
                         c.decode,
                         0,
                         c.depthDecode,
                         0,
                         c.bubbleDecode,
                         c.bubbleDecode,
                         c.bubbleDecode,
                         kWaterBubbleWordMark | kWaterBubbleFieldMode << 8 | c.bubbles,
                         kWaterBubbleWordMark | kWaterBubbleFieldCoordinate << 8 | c.along};
        std::vector<Block> blocks = {
            {"gEyePosition", 1, {{0.0f, 2.0f, -4.0f, 1.0f}}},
            {"gWaterSurface",
             4,
             {{0.05f, 0.04f, 0.0f, 1.0f},
              {0.0f, 0.0f, 1.0f, 1.0f},
              {0.9f, 1.0f, 1.1f, 1.0f},
              {1.0f, 0.1f, 0.0f, 20.0f}}},
            {"gWaterWaves", 7, {}},
            {"gWaterRipple", 5, {}},
            {"gProjection", 4, kViewProjection},
            // Bubbles spread over the target's width, their mask passing most, fading with the depth.
            {"gWaterBubble",
             6,
             {{1.0f / 40.0f, 1.0f / 30.0f, 0.25f, 0.125f},
              {0.05f, 0.1f, 1.0f / 40.0f, 0.1f},
              {0.3f, 0.8f, 0.0f, 0.0f},
              {0.1f, 0.2f, 0.05f, 0.3f},
              {0.6f, 0.0f, 0.8f, 1.0f}}}};
        blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
        expectAlike(surface, blocks, {Format::A8R8G8B8, Format::G32R32F});
        // Drawn into the scene's depth copy it writes its depth alone, whatever it would colour.
        surface.words[0] = kEncodeDepth24;
        expectAlike(surface, blocks, {Format::A8R8G8B8});
    }
}

TEST(ScreenRunForms, TheWaterSurfacesBubblesWhereTheirMaskPassesNone) {
    // A bilinear mask mostly black under a bias of at most 0: most pixels take no bubble at all,
    // their neighbours some. Over colours of every kind (a light, the fog, the shadow colour), in
    // each bubble mode, decoded from sRGB, of halves, and scaled so far that some reads leave the
    // lanes' reach.
    PlainFastMap mostlyClear = kPicture, bubbleHalves = kHalves;
    mostlyClear.litRows = 3;
    // Halves of either sign, some infinite or not a number.
    bubbleHalves.signedHalves = bubbleHalves.oddHalves = true;
    const struct {
        const char* what;
        u32 mode;
        f32 bias, gain, scale;
        u32 decode;
        PlainFastMap bubbles;
    } cases[] = {
        {"flat, no bias", kWaterBubbleFlat, 0.0f, 0.8f, 1.0f / 40.0f, 0, kPicture},
        {"layered, a bias below 0", kWaterBubbleLayered, -0.25f, 2.0f, 1.0f / 40.0f, 0, kPicture},
        {"their product, from sRGB", kWaterBubbleOther, 0.0f, 1.0f, 1.0f / 30.0f, kDecodeSrgbRead, kPicture},
        {"bubbles of halves of any value", kWaterBubbleLayered, 0.0f, 1.0f, 1.0f / 40.0f, 0, bubbleHalves},
        {"far past the lanes' reach", kWaterBubbleFlat, 0.0f, 1.0f, 1.0e5f, 0, kPicture},
    };
    const Block sun{"gLight1",
                    shading::kLightBlockRegisters,
                    {{0.0f, 0.0f, 0.0f, 1.0f}, {0.3f, 1.0f, 0.2f, 0.0f}, {0.6f, 0.8f, 1.0f, 1.0f}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainFastDraw surface;
        surface.routine = "watersurface";
        surface.vertex = "lightscreenvertex";
        surface.vertexOutputs = kModelVertexOutputs;
        surface.litFloor = true;
        surface.width = 37;
        surface.maps = {kPicture, kPicture, kPoint, kDepth, kPicture, c.bubbles, c.bubbles, mostlyClear};
        surface.words = {
            0, 0,        0,        0,        0,
            0, c.decode, c.decode, c.decode, kWaterBubbleWordMark | kWaterBubbleFieldMode << 8 | c.mode};
        expectAlike(surface,
                    {{"gEyePosition", 1, {{0.0f, 2.0f, -4.0f, 1.0f}}},
                     {"gWaterSurface",
                      4,
                      {{0.05f, 0.04f, 0.0f, 1.0f},
                       {0.0f, 0.0f, 1.0f, 1.0f},
                       {0.9f, 1.0f, 1.1f, 1.0f},
                       {1.0f, 0.1f, 0.0f, 20.0f}}},
                     {"gWaterWaves", 7, {}},
                     {"gProjection", 4, kViewProjection},
                     {"gWaterBubble",
                      6,
                      {{c.scale, c.scale * 0.75f, 0.25f, 0.125f},
                       {0.05f, 0.1f, 1.0f / 40.0f, 0.1f},
                       {c.bias, c.gain, 0.0f, 0.0f},
                       {0.1f, 0.2f, 0.05f, 0.3f},
                       {0.6f, 0.0f, 0.8f, 1.0f}}},
                     {"gWaterPlaceFog", 2, {{0.2f, 0.3f, 0.4f, 1.0f}, {-100.0f, 0.005f, 0.0f, 0.0f}}},
                     {"gWaterCascade", 1, {{0.1f, 0.1f, 0.2f, 1.0f}}},
                     sun},
                    {Format::A8R8G8B8, Format::G32R32F});
    }
}

TEST(ScreenRunForms, TheWaterSurfacesMapsAlongARowOfTexels) {
    // Without distortion a row of pixels reads its maps along one row of texels (or two), which a
    // run makes whole once: maps smaller than the target, of its size (each pixel on a texel's
    // centre), far wider than a run reaches, decoded from sRGB; a distortion that moves each pixel's
    // read its own way, and one that takes reads past the maps' edges in the border colour.
    PlainFastMap small = kPicture, same = kPicture, wide = kPicture, border = kPicture;
    small.width = 16;
    small.height = 12;
    same.width = 37;
    same.height = 24;
    wide.width = 300;
    wide.height = 20;
    border.address = 4;
    const struct {
        const char* what;
        PlainFastMap map;
        f32 distortion;
        u32 decode;
        bool shadow; // the shadow colour, so the shadow map is read
    } cases[] = {
        {"a map smaller than the target", small, 0.0f, 0, true},
        {"a map of the target's size", same, 0.0f, 0, true},
        {"a map wider than a run reaches", wide, 0.0f, 0, false},
        {"sRGB maps", small, 0.0f, kDecodeSrgbRead, true},
        {"a distortion", small, 0.05f, 0, true},
        {"a distortion past the edges", border, 0.8f, kDecodeSrgbRead, false},
        // Reads so far off that their steps leave the lanes' reach: rowLinear reads them.
        {"a distortion past the maps' reach", small, 1.0e5f, 0, true},
    };
    const Block sun{"gLight1",
                    shading::kLightBlockRegisters,
                    {{0.0f, 0.0f, 0.0f, 1.0f}, {0.3f, 1.0f, 0.2f, 0.0f}, {0.6f, 0.8f, 1.0f, 1.0f}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainFastDraw surface;
        surface.routine = "watersurface";
        surface.vertex = "lightscreenvertex";
        surface.vertexOutputs = kModelVertexOutputs;
        surface.litFloor = true;
        surface.width = 37;
        surface.maps = {c.map, c.map, kPoint, kDepth, c.map, kPicture, kPicture, kPoint};
        surface.words = {0, c.decode, c.decode, 0, 0, 0, 0, 0, 0};
        std::vector<Block> blocks = {{"gEyePosition", 1, {{0.0f, 2.0f, -4.0f, 1.0f}}},
                                     {"gWaterSurface",
                                      4,
                                      {{c.distortion, c.distortion, 0.0f, 1.0f},
                                       {0.0f, 0.0f, 1.0f, 1.0f},
                                       {0.9f, 1.0f, 1.1f, 1.0f},
                                       {1.0f, 0.1f, 0.0f, 20.0f}}},
                                     {"gWaterWaves", 7, {}},
                                     {"gProjection", 4, kViewProjection},
                                     sun};
        if (c.shadow)
            blocks.push_back({"gWaterCascade", 1, {{0.1f, 0.1f, 0.2f, 1.0f}}});
        expectAlike(surface, blocks, {Format::A8R8G8B8, Format::G32R32F});
    }
}

TEST(ScreenRunForms, TheWaterSurfacesWavesWithoutHeight) {
    // The waves' rows: directions in x and z, heights, phases, wave numbers (block rows 0, 1, 4-6).
    // A wave whose height or wave number is 0 tilts nothing, but where its phase is not finite its
    // slope is not a number all the same, and an infinite direction makes its zero one too.
    constexpr f32 kInfinity = std::numeric_limits<f32>::infinity();
    const struct {
        const char* what;
        std::array<f32, 4> x, z, heights, phases, numbers;
    } cases[] = {
        {"two waves of no height",
         {0.94f, -0.34f, 1.0f, 0.6f},
         {0.34f, 0.94f, 0.0f, 0.8f},
         {0.3f, 0.0f, 0.2f, 0.0f},
         {0.1f, 0.2f, 0.3f, 0.4f},
         {0.7f, 1.3f, 2.1f, 6.28f}},
        {"every wave flat, one without a wave number",
         {0.94f, -0.34f, 1.0f, 0.6f},
         {0.34f, 0.94f, 0.0f, 0.8f},
         {0.0f, 0.0f, 0.5f, 0.0f},
         {0.1f, -0.2f, 0.3f, 0.0f},
         {0.7f, 1.3f, 0.0f, 6.28f}},
        {"a flat wave of an infinite phase",
         {0.94f, -0.34f, 1.0f, 0.6f},
         {0.34f, 0.94f, 0.0f, 0.8f},
         {0.3f, 0.0f, 0.0f, 0.0f},
         {0.1f, kInfinity, 0.3f, 0.4f},
         {0.7f, 1.3f, 2.1f, 6.28f}},
        {"a flat wave of no number as a phase",
         {0.94f, -0.34f, 1.0f, 0.6f},
         {0.34f, 0.94f, 0.0f, 0.8f},
         {0.3f, 0.2f, 0.0f, 0.0f},
         {0.1f, 0.2f, 0.3f, std::numeric_limits<f32>::quiet_NaN()},
         {0.7f, 1.3f, 2.1f, 6.28f}},
        {"a flat wave along an infinite direction",
         {0.94f, -0.34f, kInfinity, 0.6f},
         {0.34f, 0.94f, 0.0f, 0.8f},
         {0.3f, 0.2f, 0.0f, 0.0f},
         {0.1f, 0.2f, 0.3f, 0.4f},
         {0.7f, 1.3f, 2.1f, 6.28f}},
    };
    const Block sun{"gLight1",
                    shading::kLightBlockRegisters,
                    {{0.0f, 0.0f, 0.0f, 1.0f}, {0.3f, 1.0f, 0.2f, 0.0f}, {0.6f, 0.8f, 1.0f, 1.0f}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainFastDraw surface;
        surface.routine = "watersurface";
        surface.vertex = "lightscreenvertex";
        surface.vertexOutputs = kModelVertexOutputs;
        surface.litFloor = true;
        surface.width = 37;
        surface.maps = {kPicture, kPicture, kPoint, kDepth, kPoint, kPicture, kPicture, kPoint};
        surface.words = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        expectAlike(surface,
                    {{"gEyePosition", 1, {{0.0f, 2.0f, -4.0f, 1.0f}}},
                     {"gWaterSurface",
                      4,
                      {{0.05f, 0.04f, 0.0f, 1.0f},
                       {0.0f, 0.0f, 1.0f, 1.0f},
                       {0.9f, 1.0f, 1.1f, 1.0f},
                       {1.0f, 0.1f, 0.0f, 20.0f}}},
                     {"gWaterWaves", 7, {c.x, c.z, {}, {}, c.heights, c.phases, c.numbers}},
                     {"gProjection", 4, kViewProjection},
                     sun},
                    {Format::A8R8G8B8, Format::G32R32F});
    }
}

TEST(ScreenRunForms, TheToneRoutines) {
    for (const char* routine : {"tonelog", "tonereduce", "tonecombine", "toneencode", "filterreduce",
                                "tonemaplinear", "tonemapreinhard", "tonemapfilmic", "tonemapexponential"}) {
        PlainFastDraw draw;
        draw.routine = routine;
        draw.maps = {kHalves, {Format::A8R8G8B8, 8, 8, 1}};
        draw.words = {0, 0, 0};
        expectAlike(draw,
                    {{"__Map0__invsize", 1, {{1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f}}},
                     {"__Map1__invsize", 1, {{1.0f / 8.0f, 1.0f / 8.0f, 8.0f, 8.0f}}},
                     {"gToneMeasure", 1, {{0.6f, 0.8f, 0.0f, 0.0f}}},
                     {"gFilterSourceRect", 1, {{0.1f, 0.1f, 0.9f, 0.8f}}},
                     {"gFilterOffsets", 1, {{0.25f, 0.25f, 1.0f / 16.0f, 1.0f / 16.0f}}},
                     {"gToneMap", 1, {{0.5f, 2.0f, 1.5f, 1.2f}}}},
                    kTargets);
    }
}

// The filter reduction's taps over bilinear and point-sampled maps of bytes and halves, read as
// they are and sRGB-decoded: a rectangle whose share takes 2 x 2 and 3 x 1 taps, some clamped to
// its edges; and without a share, one sample a pixel; a bordered point map whose taps fall on the
// border.
TEST(ScreenRunForms, TheFilterReductionOverEachMap) {
    PlainFastMap bordered = kPoint;
    bordered.address = 4;
    const std::array<f32, 4> shares[] = {
        {2.0f / 16.0f, 2.0f / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f},
        {3.0f / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f, 1.0f / 16.0f},
        {0.0f, 0.0f, 1.0f / 16.0f, 1.0f / 16.0f},
    };
    for (const PlainFastMap& map : {kPicture, kPoint, kHalves, kPointHalves, bordered})
        for (const u32 decode : {0u, kDecodeSrgbRead})
            for (const auto& share : shares) {
                SCOPED_TRACE(::testing::Message() << "format " << static_cast<u32>(map.format) << " filter "
                                                  << map.filter << " address " << map.address << " decode "
                                                  << decode << " share " << share[0] << " x " << share[1]);
                PlainFastDraw draw;
                draw.routine = "filterreduce";
                draw.maps = {map};
                draw.words = {0, decode};
                expectAlike(
                    draw,
                    {{"gFilterSourceRect", 1, {{-0.1f, 0.05f, 0.9f, 1.2f}}}, {"gFilterOffsets", 1, {share}}},
                    kTargets);
            }
}

TEST(ScreenRunForms, TheReflectionRoutines) {
    for (const bool clip : {false, true})
        for (const char* routine :
             {"cubeblur", "cubeblend", "paraboloidcube", "cubereflect", "mirrorsurface", "lightshaft"}) {
            PlainFastDraw draw;
            draw.routine = routine;
            if (clip) {
                draw.vertex = "lightscreenvertex";
                draw.vertexOutputs = kModelVertexOutputs;
            }
            draw.maps = {kPicture, kHalves, kDepth};
            draw.words = {0, 0, 0, 0};
            expectAlike(draw,
                        {{"gEnvCube", 2, {{0.0f, 1.0f, 0.0f, 0.05f}, {8.0f, 0.0f, 0.0f, 0.0f}}},
                         {"gSourceLevel", 1, {{0.0f, 0.0f, 0.0f, 0.0f}}},
                         {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}},
                         {"gView", 4, kViewProjection},
                         {"gMirrorViewProjection", 4, kViewProjection},
                         {"gViewProjection", 4, kViewProjection},
                         {"gInverseViewProjection", 4, {}},
                         {"gLightShaft", 16, {}},
                         {"__FilterDepthTexture__invsize", 1, {kDepthTexel}}},
                        kTargets);
        }
}

// The mirror over a bilinear map of each format and a point-sampled one, read as it is and
// sRGB-decoded, into targets that keep every bit, seen through a view that leaves the pixels of
// small x behind its eye.
TEST(ScreenRunForms, TheMirrorOverEachMap) {
    const std::vector<std::array<f32, 4>> behind = {{1.5f, 0.0f, 0.0f, 1.0f},
                                                    {0.0f, 1.5f, 0.0f, 0.0f},
                                                    {0.0f, 0.0f, 1.0f, 0.0f},
                                                    {0.0f, 0.0f, 0.0f, -0.3f}};
    for (const PlainFastMap& map : {kPicture, kHalves, kPoint})
        for (const u32 decode : {0u, kDecodeSrgbRead})
            for (const bool clip : {false, true}) {
                PlainFastDraw draw;
                draw.routine = "mirrorsurface";
                if (clip) {
                    draw.vertex = "lightscreenvertex";
                    draw.vertexOutputs = kModelVertexOutputs;
                }
                draw.maps = {map};
                draw.words = {0, decode};
                for (const auto& view : {kViewProjection, behind})
                    expectAlike(draw, {{"gMirrorViewProjection", 4, view}},
                                {Format::A8R8G8B8, Format::A16B16G16R16F, Format::A32B32G32R32F});
            }
}

// The cube routines over real cubes: formats, filters and chains (a level between two blended, a
// nearest level, levels past the chain's ends), blur axes spreading the taps over other faces (or
// not at all), an sRGB read; on the screen quad's coordinates (directions of either sign) and on
// the lit floor's points (x = y on its diagonal: directions on a face's edge).
TEST(ScreenRunForms, TheCubeRoutinesOverCubes) {
    PlainFastMap chain{Format::A8R8G8B8, 8, 8, 2}, halves{Format::A16B16G16R16F, 5, 5, 1},
        nearest{Format::A8R8G8B8, 4, 4, 1};
    chain.levels = 3;
    nearest.levels = 3;
    chain.cube = halves.cube = nearest.cube = true;
    PlainFastMap flat = kPicture;
    flat.levels = 3;
    // (a chain without a mip filter still reads the level asked for, nearest)
    PlainFastMap unmipped = chain;
    unmipped.noMip = true;
    // (a 2D chain where a cube belongs reads as a 2D texture)
    const struct {
        std::vector<PlainFastMap> maps;
        u32 decode;
    } sets[] = {{{chain, nearest}, 0},
                {{halves, chain}, 0},
                {{nearest, halves}, kDecodeSrgbRead},
                {{flat, flat}, 0},
                {{unmipped, unmipped}, 0},
                // (both read bilinear, one between two levels, sRGB)
                {{chain, unmipped}, kDecodeSrgbRead}};
    // gEnvCube: the axis and spread, then the power, level and blend.
    const std::vector<std::array<f32, 4>> cubes[] = {
        {{0.0f, 0.0f, 1.0f, 0.3f}, {8.0f, 0.5f, 0.3f, 0.0f}},
        {{1.0f, -1.0f, 0.5f, 0.08f}, {40.0f, 1.25f, 0.7f, 0.0f}},
        {{0.0f, 0.0f, 0.0f, 0.2f}, {1.0f, 2.7f, 1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f, 0.5f}, {2.0f, -0.5f, 0.0f, 0.0f}},
        {{0.3f, 0.0f, 1.0f, 0.1f}, {16.0f, 7.0f, 0.5f, 0.0f}},
    };
    for (const bool floor : {false, true})
        for (const auto& set : sets)
            for (const auto& cube : cubes)
                for (const char* routine : {"cubeblur", "cubeblend", "cubereflect"}) {
                    PlainFastDraw draw;
                    draw.routine = routine;
                    draw.litFloor = floor;
                    draw.maps = set.maps;
                    draw.words = {0, set.decode, set.decode, 0};
                    SCOPED_TRACE(::testing::Message() << "floor " << floor << " level " << cube[1][1]);
                    expectAlike(draw,
                                {{"gEnvCube", 2, cube},
                                 {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}},
                                 {"gViewProjection", 4, kViewProjection}},
                                kTargets);
                }
}

// The paraboloid fill over 2D chains: both halves (views turning the directions' z either way),
// levels between two, nearest and past the chains' ends, an sRGB read.
TEST(ScreenRunForms, TheParaboloidFillOverChains) {
    PlainFastMap chain{Format::A8R8G8B8, 16, 8, 2}, halves{Format::A16B16G16R16F, 8, 8, 2},
        nearest{Format::A8R8G8B8, 8, 16, 1};
    chain.levels = 4;
    halves.levels = 2;
    nearest.levels = 3;
    PlainFastMap cube = chain;
    cube.width = cube.height = 8;
    cube.cube = true;
    // (a cube where a 2D map belongs reads as a cube)
    const struct {
        std::vector<PlainFastMap> maps;
        u32 decode;
    } sets[] = {{{chain, nearest}, 0},
                {{halves, chain}, 0},
                {{nearest, kPicture}, kDecodeSrgbRead},
                {{cube, chain}, 0}};
    const std::vector<std::array<f32, 4>> views[] = {
        {{0.6f, 0.0f, 0.8f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {-0.8f, 0.0f, 0.6f, 0.0f}, {0, 0, 0, 1}},
        {{-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0, 0, 0, 1}},
    };
    for (const bool floor : {false, true})
        for (const auto& set : sets)
            for (const auto& view : views)
                for (const f32 level : {0.0f, 0.4f, 1.5f, 2.25f, 9.0f}) {
                    PlainFastDraw draw;
                    draw.routine = "paraboloidcube";
                    draw.litFloor = floor;
                    draw.maps = set.maps;
                    draw.words = {0, set.decode, set.decode};
                    SCOPED_TRACE(::testing::Message() << "floor " << floor << " level " << level);
                    expectAlike(draw, {{"gView", 4, view}, {"gSourceLevel", 1, {{level, 0.0f, 0.0f, 0.0f}}}},
                                kTargets);
                }
}

// The light shaft over the lit floor (world x, y the pixels, z 0) as the face its rays leave a box
// by: the eye behind the box, its fall-off saturated near the projector and gone far from it, with
// and without a cookie; the eye in front, where the face is the one the rays enter by; with the
// scene's depth, the march cut at its surfaces.
TEST(ScreenRunForms, TheLightShaftThroughABox) {
    const std::array<f32, 4> inward[6] = {{1, 0, 0, 10},  {-1, 0, 0, 50}, {0, 1, 0, 10},
                                          {0, -1, 0, 34}, {0, 0, 1, 20},  {0, 0, -1, 0}};
    std::vector<std::array<f32, 4>> shaft = {
        // the cookie's matrix: (x / 40, y / 24) over 1 + z / 100
        {1.0f / 40.0f, 0, 0, 0},
        {0, 1.0f / 24.0f, 0, 0},
        {0, 0, 0, 0.01f},
        {0, 0, 0, 1},
        {20, 12, -10, 1}, // the projector, inside the box
        {0, 0, 0, 0},
        {-0.05f, 1.4f, 50.0f, 0}, // fall-off and diagonal
        {0.9f, 0.7f, 0.5f, 0.8f}, // colour
    };
    shaft.insert(shaft.end(), inward, inward + 6);
    shaft.resize(16, {0, 0, 0, 0});
    // The scene's depth: the floor's pixels as the view-projection places them, each depth z a surface
    // at world z = 40 z - 30 (in front of the box, inside it, behind it).
    PlainFastMap depth = kDepth;
    depth.unitDepths = true;
    const PlainFastMap none{Format::A8R8G8B8, 16, 16, 1, nullptr, false};
    const std::vector<std::array<f32, 4>> place = {
        {1.0f / 20.0f, 0, 0, 0}, {0, -1.0f / 12.0f, 0, 0}, {0, 0, 0.01f, 0}, {-1, 1, 0.5f, 1}};
    std::vector<std::array<f32, 4>> halfPlaced = place;
    halfPlaced[0][3] = -1.0f / 20.0f;
    halfPlaced[3][3] = 1.0f;
    const std::vector<std::array<f32, 4>> unplace = {
        {20, 0, 0, 0}, {0, -12, 0, 0}, {0, 0, 40, 0}, {20, 12, -30, 1}};
    const struct {
        const char* what;
        std::array<f32, 4> eye;
        std::vector<PlainFastMap> maps;
        bool outward = false;
        bool halfBehind = false; // the view's w below 0 right of x = 20
    } cases[] = {
        {"behind the box", {20, 12, -60, 1}, {}},
        {"behind the box, a cookie", {21, 11, -70, 1}, {kPicture}},
        {"in front of the box", {20, 12, 40, 1}, {}},
        {"in front of the box, the scene's depth", {20, 12, 40, 1}, {none, depth}},
        {"behind the box, the scene's depth", {20, 12, -60, 1}, {none, depth}},
        {"behind the box, the planes facing out", {20, 12, -60, 1}, {}, true},
        {"in front of the box, the scene's depth, the planes facing out",
         {20, 12, 40, 1},
         {none, depth},
         true},
        {"half the floor behind the scene's view", {20, 12, 40, 1}, {none, depth}, false, true},
        {"the scene's depth listed, nothing bound on it",
         {20, 12, 40, 1},
         {none, {Format::R32F, 16, 16, 1, "s__FilterDepthTexture", false}}},
    };
    // (13 wide: rows of three groups and a pixel, marched two groups at a time and one alone; 6
    // wide: a row of one group and two pixels, its pieces found eight lanes at once)
    for (const auto& c : cases)
        for (const u32 width : {40u, 13u, 6u}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << width << " wide");
            PlainFastDraw draw;
            draw.routine = "lightshaft";
            draw.width = width;
            draw.litFloor = true;
            draw.maps = c.maps;
            draw.words = {0, 0, 0};
            std::vector<std::array<f32, 4>> block = shaft;
            for (u32 i = 8; i < 14 && c.outward; ++i)
                for (f32& v : block[i])
                    v = -v;
            expectAlike(draw,
                        {{"gLightShaft", 16, block},
                         {"gEyePosition", 1, {c.eye}},
                         {"gViewProjection", 4, c.halfBehind ? halfPlaced : place},
                         {"gInverseViewProjection", 4, unplace}},
                        kTargets);
        }
}

// The rest of the layer's run forms over one set of maps and a union of their constants, with the
// screen quad's coordinate and with a clip point in input 1.
TEST(ScreenRunForms, TheImagePlanesColourCorrectionAndToneCurve) {
    PlainFastMap cube{Format::A8R8G8B8, 8, 8, 2};
    cube.cube = true;
    const struct {
        const char* routine;
        std::vector<PlainFastMap> maps;
        u32 option;
    } cases[] = {
        {"imageplane", {kPicture, kPoint}, 0},     {"imageplane", {kPicture, kPoint}, 3},
        {"imageplanecube", {cube, kPoint}, 0},     {"colorcorrect", {kPicture, kPicture}, 0},
        {"colorcorrect", {kPicture, kPicture}, 1}, {"tonecurve", {kPicture}, 0},
    };
    for (const auto& row : cases) {
        PlainFastDraw draw;
        draw.routine = row.routine;
        draw.maps = row.maps;
        draw.words.assign(1 + row.maps.size(), 0);
        draw.words.push_back(row.option);
        SCOPED_TRACE(::testing::Message() << "option " << row.option);
        expectAlike(draw,
                    {{"gImageColor", 1, {{0.9f, 0.7f, 1.1f, 0.8f}}},
                     {"gImageTransform",
                      4,
                      {{0.9f, 0.1f, 0.0f, 0.0f},
                       {-0.2f, 1.1f, 0.0f, 0.0f},
                       {0.0f, 0.0f, 1.0f, 0.0f},
                       {0.05f, -0.1f, 0.0f, 1.0f}}},
                     {"gWorldRows",
                      3,
                      {{0.8f, 0.0f, 0.6f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {-0.6f, 0.0f, 0.8f, 0.0f}}},
                     {"gColorMatrix",
                      4,
                      {{0.9f, 0.1f, 0.0f, 0.0f},
                       {0.05f, 0.8f, 0.1f, 0.0f},
                       {0.0f, 0.2f, 0.7f, 0.0f},
                       {0.02f, 0.0f, 0.03f, 1.0f}}},
                     {"gGammaExponent", 1, {{1.2f, 0.9f, 1.0f, 1.0f}}},
                     {"gColorBlend", 1, {{1.0f, 1.0f, 1.0f, 0.7f}}},
                     {"gToneCurveKeys",
                      8,
                      {{0.0f, 0.0f, 0.0f, 0.0f},
                       {0.15f, 0.1f, 0.0f, 0.0f},
                       {0.3f, 0.35f, 0.0f, 0.0f},
                       {0.45f, 0.5f, 0.0f, 0.0f},
                       {0.6f, 0.7f, 0.0f, 0.0f},
                       {0.75f, 0.8f, 0.0f, 0.0f},
                       {0.9f, 0.95f, 0.0f, 0.0f},
                       {1.0f, 1.0f, 0.0f, 0.0f}}}},
                    kTargets);
    }
}

TEST(ScreenRunForms, TheOtherRoutines) {
    const PlainFastMap named{Format::A8R8G8B8, 16, 16, 2, "s__IndirectLightInput"};
    for (const bool clip : {false, true})
        for (const char* routine :
             {"indirectreduce", "indirectgather", "indirectblurx1", "indirectblurx3", "indirectblury2",
              "indirectupsample", "indirectupsamplelikest", "ambientshadow", "volumenoise", "e2dnormal",
              "moviecolour", "fogvolumedepth"}) {
            PlainFastDraw draw;
            draw.routine = routine;
            if (clip) {
                draw.vertex = "lightscreenvertex";
                draw.vertexOutputs = kModelVertexOutputs;
            }
            draw.maps = {kPicture, kDepth, kHalves, named};
            draw.words = {0, 0, 0, 0, 0};
            expectAlike(draw,
                        {{"gViewProjection", 4, kViewProjection},
                         {"gInverseViewProjection", 4, {}},
                         {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}},
                         {"gTargetSize", 1, {{40.0f, 24.0f, 1.0f / 40.0f, 1.0f / 24.0f}}},
                         {"gBaseColor", 1, {{0.9f, 0.8f, 0.7f, 1.0f}}},
                         {"gTexCoordScaleOffset", 1, {{1.0f, 1.0f, 0.0f, 0.0f}}},
                         {"gCasterLight", 2, {{3.0f, 5.0f, 2.0f, 1.0f}, {0.01f, 0.0f, 0.0f, 0.0f}}},
                         {"gIndirectLight", 8, {}},
                         {"gAmbientShadow", 8, {}},
                         {"gVolumeNoise", 4, {}},
                         {"gPrimScreen", 2, {}},
                         {"__FilterDepthTexture__invsize", 1, {kDepthTexel}}},
                        kTargets);
        }
}

// A run's colours into 32-bit float targets, stored unclamped, every channel the target has: the
// image plane's colour scaled past 1, and the same through an sRGB encode. A two-channel half
// target takes them through the general write.
TEST(ScreenRunForms, FloatTargetsTakeARunsColoursAsTheyAre) {
    for (const u32 encode : {0u, 5u}) {
        PlainFastDraw draw;
        draw.routine = "imageplane";
        draw.maps = {kPicture};
        draw.words = {encode, 0, 0};
        SCOPED_TRACE(::testing::Message() << "encode " << encode);
        expectAlike(draw,
                    {{"gImageColor", 1, {{2.5f, -0.7f, 1.3f, 3.0f}}},
                     {"gImageTransform",
                      4,
                      {{0.9f, 0.1f, 0.0f, 0.0f},
                       {-0.2f, 1.1f, 0.0f, 0.0f},
                       {0.0f, 0.0f, 1.0f, 0.0f},
                       {0.05f, -0.1f, 0.0f, 1.0f}}}},
                    {Format::R32F, Format::G32R32F, Format::A32B32G32R32F, Format::G16R16F});
    }
}

// A level of detail searches every input register for the coordinate sampled, also those the
// routine never reads. Here the image plane reads the light screen vertex's register 0 (zeros) and
// samples at a fixed point, which is the clip point in register 1 at one pixel (column 16, row 8 of
// a 32 x 16 target): there alone the search finds it, and minifies by that register's gradient.
TEST(ScreenRunForms, ALevelSearchLooksThroughRegistersTheRoutineDoesNotRead) {
    PlainFastDraw draw;
    draw.routine = "imageplane";
    draw.vertex = "lightscreenvertex";
    draw.vertexOutputs = kModelVertexOutputs;
    draw.width = 32;
    draw.height = 16;
    draw.maps = {{Format::A8R8G8B8, 64, 64, 2, nullptr, true, false, 0, 3, 4}};
    draw.words = {0, 0, 0};
    expectAlike(draw,
                {{"gImageColor", 1, {{1.0f, 1.0f, 1.0f, 1.0f}}},
                 {"gImageTransform",
                  4,
                  {{0.0f, 0.0f, 0.0f, 0.0f},
                   {0.0f, 0.0f, 0.0f, 0.0f},
                   {0.0f, 0.0f, 0.0f, 0.0f},
                   {1.0f / 32.0f, -1.0f / 16.0f, 0.0f, 1.0f}}}},
                kTargets);
}

// Routines that say they read fewer inputs than their draws give: the run path evaluates only
// those, so each is drawn with more varyings than it reads (the model vertex's three, the lit
// floor's six) against the plain path, which evaluates every one; and the last input each reads
// must reach it: moving that input (the quad's coordinate, the floor's clip w) changes the picture.
TEST(ScreenRunForms, RoutinesThatReadFewerInputsThanTheirDrawsGive) {
    const auto throughModelVertex = [](PlainFastDraw& draw) {
        draw.vertex = "lightscreenvertex";
        draw.vertexOutputs = kModelVertexOutputs;
    };
    const auto onFloor = [](PlainFastDraw& draw) { draw.litFloor = true; };
    std::vector<std::array<f32, 4>> receiver(shadow::kReceiverRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    receiver[3] = {0.5f, 0.0f, 0.0f, 0.0f};
    receiver[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    receiver[5] = {0.0f, 0.0f, 1.0f, 0.0f};
    receiver[6] = {0.25f, 0.25f, 0.5f, 1.0f};
    receiver[shadow::kWordScale / 4][shadow::kWordScale % 4] = shadow::kBlockScale;
    const std::vector<Block> shadowBlocks = {{"gShadowReceiver", shadow::kReceiverRegisters, receiver},
                                             {"gWaterCascade", 2, {}},
                                             {"gShadowInfo", 1, {{0.0f, 2.0f, 0.0f, 0.0f}}}};
    const std::vector<Block> mirageBlocks = {
        {"gMirageRange", 2, {{0.0f, 40.0f, -2.0f, -1.0f}, {1.0f, 2.0f, 0.0f, 0.0f}}},
        {"gMirageNoise", 2, {{0.1f, 0.2f, 0.0f, 3.0f}, {0.05f, 0.0f, 0.0f, 0.0f}}},
        {"gMirageDepthBlend", 1, {{4.0f, 0.0f, 0.0f, 0.0f}}},
        {"gInverseViewProjection", 4, {}},
        {"gEyePosition", 1, {{0.0f, 1.0f, -3.0f, 1.0f}}}};
    constexpr u32 kMirageMark = 0x5C8E0000;
    const struct {
        const char* routine;
        void (*place)(PlainFastDraw&);
        std::vector<PlainFastMap> maps;
        std::vector<u32> words;
        std::vector<Block> blocks;
        bool byClipW; // the last input read is the clip point: the floor's perspective moves it
    } cases[] = {
        {"fogvolumedepth", onFloor, {}, {0}, {}, true},
        {"fogvolumedepth", onFloor, {}, {kEncodeDepth24}, {}, true},
        {"waterwavestep",
         onFloor,
         {kHalves},
         {0, 0},
         {{"gWaterBubble", 6, {}}, {"__Map0__invsize", 1, {kDepthTexel}}},
         true},
        {"waterripplenormal",
         throughModelVertex,
         {kPicture},
         {0, 0},
         {{"__Map0__invsize", 1, {{1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f}}}},
         false},
        {"waterlightshadow", throughModelVertex, {kPicture}, {0, 0}, shadowBlocks, false},
        {"watershadowmask", throughModelVertex, {kPicture}, {0, 0}, shadowBlocks, false},
        {"mirage",
         throughModelVertex,
         {kPicture, kDepth, kHalves, kPicture},
         {0, 0, 0, 0, 0, kMirageMark | 1u << 8 | 1, kMirageMark | 4u << 8 | 1, kMirageMark | 5u << 8 | 1},
         mirageBlocks,
         false},
    };
    for (const auto& c : cases) {
        PlainFastDraw draw;
        draw.routine = c.routine;
        c.place(draw);
        draw.maps = c.maps;
        draw.words = c.words;
        SCOPED_TRACE(::testing::Message() << c.routine << " words " << c.words.size());
        expectAlike(draw, c.blocks, kTargets);
        testing::layOutPlainFast(draw, c.blocks, 1);
        draw.target = Format::A16B16G16R16F;
        const f32 whole[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, part[4] = {-1.3f, 0.7f, 0.45f, -1.2f};
        const std::vector<u8> before = testing::drawPlainFast(false, draw, 1, whole);
        if (c.byClipW)
            draw.perspective = 0.4f;
        const std::vector<u8> after = testing::drawPlainFast(false, draw, 1, c.byClipW ? whole : part);
        ASSERT_FALSE(before.empty());
        EXPECT_NE(before, after) << "the last input read leaves the picture as it was";
    }
}

} // namespace
} // namespace port::gpu

// The grass blades' routines: the vertex routines' decoding called directly with hand-worked
// vertices, the colour's shade by height and brightness, and blades of both generations drawn on
// the software device, landing on the pixels their corners project to and nowhere else.

#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_light_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace port::gpu {
namespace grass_routine_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::windowedParameters;

ShaderRoutine entryOf(const char* tableName) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string(r.tableName) == tableName)
            return r.entry;
    return nullptr;
}

// The registers as the package lays the second generation's vertex out: CBView's view-projection
// (0-3, the rest of its 27 registers unused here), CBGrass2BlockBox (27-28), CBGrass2TypeShape
// (29-44); the first generation's: CBView, CBGrassCluster (27-28), CBGrassBlade's positions (29-44),
// normals and width directions, then its texture rows (77-92).
constexpr u32 kBoxSize = 27, kBoxMin = 28, kShape = 29;
constexpr u32 kDequantScale = 27, kDequantOffset = 28, kBlade = 29, kBladeUV = 77;
// The winds' block after them (93-117): counts, then eight rows each of waves, centres and axes.
constexpr u32 kWindCounts = 93, kWindWaves = 94, kWindCentres = 102, kWindAxes = 110;
constexpr u32 kRegisters = 118;

std::vector<ShaderConstant> grass2Constants() {
    return {floats("gViewProjection", 0, 4), floats("gGrass2BoxSize", kBoxSize, 1),
            floats("gGrass2BoxMin", kBoxMin, 1), floats("gGrass2Shape", kShape, 16)};
}
std::vector<ShaderConstant> clusterConstants() {
    return {floats("gViewProjection", 0, 4), floats("gGrassDequantScale", kDequantScale, 1),
            floats("gGrassDequantOffset", kDequantOffset, 1), floats("gGrassBladePosition", kBlade, 16),
            floats("gGrassBladeUV", kBladeUV, 16)};
}

bool runVertex(const char* routine, const std::vector<ShaderConstant>& constants, const f32 (*registers)[4],
               const f32 (*inputs)[4], f32 (*outputs)[4]) {
    ShaderBlobDesc desc;
    desc.stage = kVertexStage;
    desc.routineId = utilityRoutineId(routine);
    desc.constants = constants;
    ShaderRoutineContext context;
    context.table = &desc;
    context.floatRegisters = registers;
    context.floatRegisterCount = kRegisters;
    context.inputs = inputs;
    context.inputCount = 2;
    context.outputs = outputs;
    context.outputCount = kGrassVertexOutputs;
    const ShaderRoutine entry = entryOf(routine);
    return entry != nullptr && entry(context);
}

void put(f32 (*registers)[4], u32 at, f32 x, f32 y, f32 z, f32 w = 0.0f) {
    registers[at][0] = x;
    registers[at][1] = y;
    registers[at][2] = z;
    registers[at][3] = w;
}

TEST(GrassRoutines, AreRegisteredUnderTheirTableNames) {
    for (const auto& [name, stage] :
         {std::pair{"grass2vertex", kVertexStage}, std::pair{"grass2colour", kPixelStage},
          std::pair{"grassclustervertex", kVertexStage}, std::pair{"grassclustercolour", kPixelStage},
          std::pair{"grassdepth", kPixelStage}}) {
        SCOPED_TRACE(name);
        const u32 id = utilityRoutineId(name);
        ASSERT_NE(id, 0u);
        EXPECT_FALSE(findShaderRoutine(id, stage).isNull);
        EXPECT_TRUE(findShaderRoutine(id, 1 - stage).isNull);
    }
    EXPECT_EQ(utilityRoutineId("grass2vertex"), kGrass2VertexRoutineId);
    EXPECT_EQ(utilityRoutineId("grassclustervertex"), kGrassClusterVertexRoutineId);
}

// The blade vertex: the quantised position in the block's box, then the shape row of its corner
// (shifted by 8 rows for an alternating blade) turned about the vertical by the rotation byte and
// scaled by the scale byte. No view-projection set: the world position is the clip position.
TEST(GrassRoutines, TheBladeVertexIsPlacedInItsBoxAndShapedByItsCornersRow) {
    f32 registers[kRegisters][4] = {};
    put(registers, kBoxSize, 255, 51, 510);
    put(registers, kBoxMin, 10, 0, 20);
    put(registers, kShape + 3, 1, 2, 0, 0.5f); // corner 3
    put(registers, kShape + 11, 0, 4, 3);      // corner 3 of an alternating blade
    // Bytes (51, 255, 0) in the box: (10 + 51, 51, 20).
    const struct {
        const char* name;
        u32 word; // the instance word: corner in bits 4-6, alternation in bit 7
        f32 rotation, scale;
        f32 world[3];
    } cases[] = {
        {"corner 3, unturned", 3u << 4, 0, 255, {62, 53, 20}},
        {"a quarter turn takes x to z", 3u << 4, 64, 255, {61, 53, 21}},
        {"half the scale", 3u << 4, 0, 127.5f, {61.5f, 52, 20}},
        {"an alternating blade reads row 11", 0x80u | 3u << 4, 0, 255, {61, 55, 23}},
        {"corner 0's row is empty", 0x0Fu, 64, 255, {61, 51, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const f32 inputs[2][4] = {{51, 255, 0, static_cast<f32>(c.word)}, {c.rotation, 204, c.scale, 85}};
        f32 outputs[kGrassVertexOutputs][4] = {};
        ASSERT_TRUE(runVertex("grass2vertex", grass2Constants(), registers, inputs, outputs));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[0][k], c.world[k], 1e-4f) << k;
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
        EXPECT_FLOAT_EQ(outputs[1][0], 85.0f / 255.0f) << "the height";
        EXPECT_FLOAT_EQ(outputs[1][1], 204.0f / 255.0f) << "the brightness";
        // The pixel's world position, which its lights read.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[2][k], c.world[k], 1e-4f) << "world " << k;
        EXPECT_FLOAT_EQ(outputs[2][3], 1.0f);
    }
    const f32 inputs[2][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}};
    f32 outputs[kGrassVertexOutputs][4] = {};
    EXPECT_FALSE(runVertex("grass2vertex", {floats("gGrass2Shape", kShape, 16)}, registers, inputs, outputs))
        << "without the block's box a blade has no place";
}

// The winds move a blade vertex by their force at its root times its height level: the root stays,
// the tip sways by the whole force. Each wind kind against its force worked out here in double.
TEST(GrassRoutines, TheWindsSwayTheBladeByTheirForceAtItsRootTimesItsHeight) {
    struct Wind {
        f64 wave[3];   // amplitude, frequency, phase
        f64 centre[4]; // direction; or centre and radius; or a line's tail and tail radius
        f64 axis[4];   // a line's head - tail and radius change
    };
    const f64 root[3] = {10 + 51, 51, 20}; // bytes (51, 255, 0) in the box below
    const auto push = [&](const Wind& w, u32 kind, f64 out[3]) {
        const f64 dir[3] = {w.centre[0], w.centre[1], w.centre[2]};
        if (kind == 0) {
            const f64 s =
                (std::sin((root[0] * dir[0] + root[1] * dir[1] + root[2] * dir[2]) * w.wave[1] + w.wave[2]) +
                 1.0) *
                w.wave[0];
            for (u32 k = 0; k < 3; ++k)
                out[k] += dir[k] * s;
            return;
        }
        f64 c[3] = {dir[0], dir[1], dir[2]}, radius = w.centre[3];
        if (kind == 2) {
            const f64 along =
                ((root[0] - c[0]) * w.axis[0] + (root[1] - c[1]) * w.axis[1] + (root[2] - c[2]) * w.axis[2]) /
                (w.axis[0] * w.axis[0] + w.axis[1] * w.axis[1] + w.axis[2] * w.axis[2]);
            const f64 t = std::clamp(along, 0.0, 1.0);
            for (u32 k = 0; k < 3; ++k)
                c[k] += w.axis[k] * t;
            radius += w.axis[3] * t;
        }
        const f64 d[3] = {root[0] - c[0], root[1] - c[1], root[2] - c[2]};
        const f64 l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const f64 s =
            w.wave[0] * std::clamp(1.0 - l / radius, 0.0, 1.0) * (std::sin(w.wave[1] * l + w.wave[2]) + 1.0);
        for (u32 k = 0; k < 3; ++k)
            out[k] += d[k] / l * s;
    };
    const Wind directional{{2.0, 0.05, 0.3}, {0.8, 0.0, 0.6, 0.0}, {}};
    const Wind point{{3.0, 0.2, -1.6}, {55, 40, 30, 25}, {}};
    const Wind line{{1.5, 0.1, -0.5}, {40, 45, 0, 10}, {60, 0, 40, 20}};
    const Wind outOfReach{{3.0, 0.2, 1.0}, {200, 40, 30, 25}, {}};
    // The root lies past this line's head: the head is the nearest point, its radius the reach.
    const Wind pastTheHead{{2.0, 0.1, -1.3}, {0, 50, 0, 10}, {40, 0, 0, 40}};
    const struct {
        const char* name;
        std::vector<std::pair<Wind, u32>> winds; // kind 0 directional, 1 point, 2 line, in that order
        f32 level;                               // the height byte
    } cases[] = {
        {"a directional wind at the tip", {{directional, 0}}, 255},
        {"a third of it a third of the way up", {{directional, 0}}, 85},
        {"the root stays", {{directional, 0}, {point, 1}}, 0},
        {"a point wind", {{point, 1}}, 255},
        {"a line wind", {{line, 2}}, 200},
        {"all three add", {{directional, 0}, {point, 1}, {line, 2}}, 255},
        {"a point wind out of reach", {{outOfReach, 1}}, 255},
        {"past a line's head", {{pastTheHead, 2}}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f32 registers[kRegisters][4] = {};
        put(registers, kBoxSize, 255, 51, 510);
        put(registers, kBoxMin, 10, 0, 20);
        put(registers, kShape + 3, 1, 2, 0);
        f32 counts[3] = {};
        f64 expected[3] = {};
        for (u32 j = 0; j < c.winds.size(); ++j) {
            const auto& [w, kind] = c.winds[j];
            for (u32 k = kind; k < 3; ++k)
                ++counts[k];
            put(registers, kWindWaves + j, static_cast<f32>(w.wave[0]), static_cast<f32>(w.wave[1]),
                static_cast<f32>(w.wave[2]));
            put(registers, kWindCentres + j, static_cast<f32>(w.centre[0]), static_cast<f32>(w.centre[1]),
                static_cast<f32>(w.centre[2]), static_cast<f32>(w.centre[3]));
            put(registers, kWindAxes + j, static_cast<f32>(w.axis[0]), static_cast<f32>(w.axis[1]),
                static_cast<f32>(w.axis[2]), static_cast<f32>(w.axis[3]));
            push(w, kind, expected);
        }
        put(registers, kWindCounts, counts[0], counts[1], counts[2]);
        std::vector<ShaderConstant> constants = grass2Constants();
        constants.push_back(floats("gWindCounts", kWindCounts, 1));
        constants.push_back(floats("gWindWaves", kWindWaves, 8));
        constants.push_back(floats("gWindCentres", kWindCentres, 8));
        constants.push_back(floats("gWindAxes", kWindAxes, 8));
        const f32 inputs[2][4] = {{51, 255, 0, 3u << 4}, {0, 204, 255, c.level}};
        f32 outputs[kGrassVertexOutputs][4] = {};
        ASSERT_TRUE(runVertex("grass2vertex", constants, registers, inputs, outputs));
        const f64 level = c.level / 255.0;
        const f64 shaped[3] = {root[0] + 1, root[1] + 2, root[2]};
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[0][k], shaped[k] + expected[k] * level, 1e-3) << k;
        if (c.level == 255 && std::string(c.name) != "a point wind out of reach") {
            EXPECT_GT(std::hypot(expected[0], expected[1], expected[2]), 0.5) << "the case moves the blade";
        }
    }
}

// The cluster vertex: offset-binary words over the cluster's quantisation range, the template row
// in the fourth word; the height from the row's texture v for chain blades, from the corner for
// quads (whose texture rows stay zero).
TEST(GrassRoutines, TheClusterVertexIsDequantisedAndTakesItsTemplateRow) {
    f32 registers[kRegisters][4] = {};
    put(registers, kDequantScale, 10, 20, 30);
    put(registers, kDequantOffset, 100, 0, -50);
    put(registers, kBlade + 2, 0, 1, 0);
    put(registers, kBlade + 9, 0.5f, 2, 0);
    put(registers, kBladeUV + 8, 1, 1, 0);        // the second blade's root: a chain blade
    put(registers, kBladeUV + 9, 0, 0.33333f, 0); // its row 9, two thirds up
    const struct {
        const char* name;
        f32 words[4]; // as the device reads them: the stored value v - 32768
        f32 world[3];
        f32 height;
    } cases[] = {
        {"the range's low corner, quad corner 2", {-32768, -32768, -32768, 2 - 32768.0f}, {100, 1, -50}, 1},
        {"the high corner, quad corner 0", {32767, 32767, 32767, -32768}, {110, 20, -20}, 0},
        {"a chain row with its texture v",
         {-32768, -32768, -32768, 9 - 32768.0f},
         {100.5f, 2, -50},
         0.66667f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const f32 inputs[2][4] = {{c.words[0], c.words[1], c.words[2], c.words[3]}, {0, 255, 51, 0}};
        f32 outputs[kGrassVertexOutputs][4] = {};
        ASSERT_TRUE(runVertex("grassclustervertex", clusterConstants(), registers, inputs, outputs));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[0][k], c.world[k], 1e-4f) << k;
        EXPECT_NEAR(outputs[1][0], c.height, 1e-5f);
        EXPECT_FLOAT_EQ(outputs[1][1], 0.2f) << "the brightness";
    }
}

// The colour: (colour + range x brightness) x clamp(AO offset + AO scale x height), alpha 1; no
// colour constant draws nothing, no lighting constant leaves the shade at 1.
TEST(GrassRoutines, TheBladeColourIsShadedByItsHeight) {
    const struct {
        const char* name;
        const char* routine;
        bool colour, lighting;
        f32 height, brightness;
        bool drawn;
        f32 rgb[3];
    } cases[] = {
        {"the root, darkest", "grass2colour", true, true, 0, 1, true, {0.15f, 0.25f, 0.075f}},
        {"the tip, clamped to 1", "grass2colour", true, true, 1, 0, true, {0.2f, 0.4f, 0.1f}},
        {"without lighting", "grass2colour", true, false, 0, 0.5f, true, {0.4f, 0.7f, 0.2f}},
        {"without colour", "grass2colour", false, true, 0, 0, false, {}},
        {"the first generation's",
         "grassclustercolour",
         true,
         true,
         0.5f,
         1,
         true,
         {0.375f, 0.625f, 0.1875f}},
    };
    const f32 colour[4] = {0.2f, 0.4f, 0.1f, 0.0f}, range[4] = {0.4f, 0.6f, 0.2f, 0.0f};
    const f32 lighting[4] = {0.75f, 0.25f, 0.0f, 0.0f}; // AO scale, AO offset
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool first = std::string(c.routine) == "grassclustercolour";
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.routineId = utilityRoutineId(c.routine);
        desc.outputs = {{kUsageColor, 0}};
        desc.variantWords = {0};
        if (c.colour)
            desc.constants = {floats(first ? "gGrassColourOne" : "gGrass2Colour", 1, 1),
                              floats(first ? "gGrassColourDiff" : "gGrass2ColourRange", 2, 1)};
        if (c.lighting)
            desc.constants.push_back(floats(first ? "gGrassLighting" : "gGrass2Lighting", 3, 1));
        f32 registers[4][4] = {};
        std::memcpy(registers[1], colour, sizeof colour);
        std::memcpy(registers[2], range, sizeof range);
        std::memcpy(registers[3], lighting, sizeof lighting);
        const f32 inputs[1][4] = {{c.height, c.brightness, 0, 1}};
        f32 outputs[1][4] = {};
        ShaderRoutineContext context;
        context.table = &desc;
        context.floatRegisters = registers;
        context.floatRegisterCount = 4;
        context.inputs = inputs;
        context.inputCount = 1;
        context.outputs = outputs;
        context.outputCount = 1;
        const ShaderRoutine pixel = entryOf(c.routine);
        ASSERT_NE(pixel, nullptr);
        ASSERT_EQ(pixel(context), c.drawn);
        if (!c.drawn)
            continue;
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[0][k], c.rgb[k], 1e-5f) << k;
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
    }
}

// Where the draw binds lights the blade's colour is an albedo lit as the ground would be, with an
// upward normal at the pixel's world position (the vertex's third output): an infinite light gives
// albedo x colour x max(0, up . to the light).
TEST(GrassRoutines, TheBladeColourIsLitByTheDrawsLightsAsTheGroundUnderIt) {
    using namespace testing::light_blocks;
    const f32 colour[4] = {0.2f, 0.4f, 0.1f, 0.0f}, range[4] = {0.4f, 0.6f, 0.2f, 0.0f};
    const f64 brightness = 0.5;
    const D3 albedo = {0.2 + 0.4 * brightness, 0.4 + 0.6 * brightness, 0.1 + 0.2 * brightness};
    const struct {
        const char* name;
        std::vector<Light> lights;
        bool world; // the pixel has its world position
    } cases[] = {
        {"from high up", {infinite({0.3, 0.8, 0.4}, {1.0, 0.9, 0.8})}, true},
        {"low in the sky", {infinite({0.9, 0.2, -0.3}, {2.0, 2.0, 2.0})}, true},
        {"two lights add",
         {infinite({0.3, 0.8, 0.4}, {1.0, 0.9, 0.8}), infinite({-0.5, 0.5, 0.0}, {0.5, 0.5, 1.0})},
         true},
        {"from below: black", {infinite({0.2, -0.9, 0.1}, {1.0, 1.0, 1.0})}, true},
        {"no world position: unlit", {infinite({0.3, 0.8, 0.4}, {1.0, 0.9, 0.8})}, false},
    };
    constexpr u32 kLights = 3; // gLight0 at 3-14, gLight1 at 15-26
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.routineId = utilityRoutineId("grass2colour");
        desc.outputs = {{kUsageColor, 0}};
        desc.variantWords = {0};
        desc.constants = {floats("gGrass2Colour", 1, 1), floats("gGrass2ColourRange", 2, 1)};
        f32 registers[kLights + 24][4] = {};
        std::memcpy(registers[1], colour, sizeof colour);
        std::memcpy(registers[2], range, sizeof range);
        D3 expected = c.world ? D3{0, 0, 0} : albedo;
        for (u32 l = 0; l < c.lights.size(); ++l) {
            const std::string name = "gLight" + std::to_string(l);
            desc.constants.push_back(floats(name.c_str(), kLights + 12 * l, 12));
            std::memcpy(registers[kLights + 12 * l], c.lights[l].block.data(), sizeof(f32) * 48);
            D3 toLight{};
            const f64 share = c.lights[l].share({0, 0, 0}, toLight);
            for (u32 k = 0; k < 3; ++k)
                if (c.world)
                    expected[k] += albedo[k] * c.lights[l].colour[k] * share * std::max(0.0, toLight[1]);
        }
        const f32 inputs[2][4] = {{0.5f, static_cast<f32>(brightness), 0, 1}, {3, 1, -2, 1}};
        f32 outputs[1][4] = {};
        ShaderRoutineContext context;
        context.table = &desc;
        context.floatRegisters = registers;
        context.floatRegisterCount = kLights + 24;
        context.inputs = inputs;
        context.inputCount = c.world ? 2 : 1;
        context.outputs = outputs;
        context.outputCount = 1;
        const ShaderRoutine pixel = entryOf("grass2colour");
        ASSERT_NE(pixel, nullptr);
        ASSERT_TRUE(pixel(context));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[0][k], expected[k], 1e-4) << k;
    }
}

// A 16 x 16 back buffer drawn through the grass routines with the blobs the package gives them; a
// view-projection that maps world units to pixels (x right, y down).
class GrassRoutineDraw : public ::testing::Test {
protected:
    static constexpr u32 kSize = 16;
    static constexpr u32 kBackground = 0xFF101010u;

    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kBackground, 1.0f, 0), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }

    // The layout (first element's type and size, then four raw bytes), the routines and their
    // constants; the view-projection in registers 0-3, `registers` from 27 on.
    void use(u32 firstType, u32 firstBytes, const char* vertexRoutine, std::vector<ShaderConstant> constants,
             const char* pixelRoutine, const f32 (*registers)[4], u32 count) {
        const VertexElement elements[] = {{0, 0, static_cast<u8>(firstType), 0, 0, 0},
                                          {0, static_cast<u16>(firstBytes), kVertexUByte4, 0, 5, 0},
                                          {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        mStride = firstBytes + 4;
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, mStride), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId(vertexRoutine);
        vertex.constants = std::move(constants);
        vertex.outputs = {{0, 0}, {5, 0}};
        const std::vector<u32> vertexCode = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(vertexCode.data(), static_cast<u32>(vertexCode.size()),
                                              mVertex.out()),
                  kOk);
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(pixelRoutine);
        const bool first = std::string(pixelRoutine) == "grassclustercolour";
        pixel.constants = {floats(first ? "gGrassColourOne" : "gGrass2Colour", 0, 1),
                           floats(first ? "gGrassColourDiff" : "gGrass2ColourRange", 1, 1)};
        pixel.outputs = {{kUsageColor, 0}};
        // The depth copy reads the pixel's depth, as the package's blob declares.
        if (std::string(pixelRoutine) == "grassdepth")
            pixel.outputs.push_back({kUsageDepth, 0});
        pixel.variantWords = {0};
        const std::vector<u32> pixelCode = writeShaderBlob(pixel);
        ASSERT_EQ(
            mDevice->createPixelShader(pixelCode.data(), static_cast<u32>(pixelCode.size()), mPixel.out()),
            kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        // Green blades: colour (0, 0.5, 0) plus range (0, 0.5, 0) x brightness 1.
        const f32 colours[8] = {0, 0.5f, 0, 1, 0, 0.5f, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colours, 2), kOk);
        const f32 toPixels[16] = {2.0f / kSize, 0, 0, 0, 0, -2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toPixels, 4), kOk);
        ASSERT_EQ(mDevice->setVertexShaderConstantF(27, registers[0], count), kOk);
    }
    // Blades of four vertices each, drawn as strips.
    void drawBlades(const std::vector<u8>& vertices) {
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, vertices.data(), vertices.size());
        ASSERT_EQ(mBuffer->unlock(), kOk);
        for (u32 first = 0; first < vertices.size() / mStride; first += 4)
            ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, first, 2), kOk);
    }
    // Every pixel inside one of `rects` (left, top, right, bottom, inclusive) green, every other
    // the background.
    void expectBlades(const std::vector<std::array<u32, 4>>& rects) {
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                bool inside = false;
                for (const auto& r : rects)
                    inside = inside || (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]);
                const u32 p = mBack->pixel(x, y);
                if (inside) {
                    EXPECT_EQ(channel(p, 16), 0u);
                    EXPECT_NEAR(static_cast<f64>(channel(p, 8)), 255.0, 1.0);
                    EXPECT_EQ(channel(p, 0), 0u);
                } else {
                    EXPECT_EQ(p, kBackground);
                }
            }
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    u32 mStride = 0;
};

// Two blades in a box one byte a world unit: one at (4, 4) whose corners span 2 x 3 units, one at
// (10, 8) of an alternating blade whose rows lie along z and come into x by a quarter turn.
TEST_F(GrassRoutineDraw, SecondGenerationBladesCoverThePixelsTheirCornersProjectTo) {
    f32 registers[18][4] = {};
    put(registers, 0, 255, 255, 255); // the box's size
    put(registers, 1, 0, 0, 0);       // its minimum
    const f32 rows[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0}};
    const f32 alternate[4][3] = {{0, 0, 0}, {0, 0, -2}, {0, 2, 0}, {0, 2, -2}};
    for (u32 c = 0; c < 4; ++c) {
        put(registers, 2 + c, rows[c][0], rows[c][1], rows[c][2]);
        put(registers, 2 + 8 + c, alternate[c][0], alternate[c][1], alternate[c][2]);
    }
    use(kVertexUByte4, 4, "grass2vertex", grass2Constants(), "grass2colour", registers, 18);
    std::vector<u8> vertices;
    for (u32 c = 0; c < 4; ++c) // x, y, z, word; rotation, brightness, scale, height
        vertices.insert(vertices.end(), {4, 4, 0, static_cast<u8>(c << 4), 0, 255, 255, 0});
    for (u32 c = 0; c < 4; ++c)
        vertices.insert(vertices.end(), {10, 8, 0, static_cast<u8>(0x80 | c << 4), 64, 255, 255, 0});
    drawBlades(vertices);
    expectBlades({{4, 4, 5, 6}, {10, 8, 11, 9}});
}

// The blades' copy into the scene's depth pass: where a blade covers, its depth (the box's z, here
// 0 to 1) as 24 bits, red the high byte; elsewhere the background.
TEST_F(GrassRoutineDraw, TheDepthCopyWritesTheBladesDepthAs24BitsWhereTheyCover) {
    f32 registers[18][4] = {};
    put(registers, 0, 255, 255, 1); // the box: x and y one unit a byte, z 0 to 1
    put(registers, 1, 0, 0, 0);
    const f32 rows[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0}};
    for (u32 c = 0; c < 4; ++c)
        put(registers, 2 + c, rows[c][0], rows[c][1], rows[c][2]);
    use(kVertexUByte4, 4, "grass2vertex", grass2Constants(), "grassdepth", registers, 18);
    std::vector<u8> vertices;
    for (u32 c = 0; c < 4; ++c)
        vertices.insert(vertices.end(), {4, 4, 100, static_cast<u8>(c << 4), 0, 255, 255, 0});
    drawBlades(vertices);
    const u32 code = static_cast<u32>(std::lround(100.0 / 255.0 * 16777215.0));
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const bool inside = x >= 4 && x <= 5 && y >= 4 && y <= 6;
            const u32 p = mBack->pixel(x, y);
            if (!inside) {
                EXPECT_EQ(p, kBackground);
                continue;
            }
            EXPECT_EQ(p >> 24, 0xFFu);
            // The float depth keeps about 24 bits: a code or two either way.
            EXPECT_NEAR(static_cast<f64>(p & 0xFFFFFFu), static_cast<f64>(code), 2.0);
        }
}

// A quad blade in a cluster of range 16 at the origin: corners 0-3 of the template span 3 x 2 units
// from the vertex's (8, 2).
TEST_F(GrassRoutineDraw, FirstGenerationBladesCoverThePixelsTheirCornersProjectTo) {
    f32 registers[18][4] = {};
    put(registers, 0, 16, 16, 16); // the quantisation scale
    put(registers, 1, 0, 0, 0);    // its offset
    const f32 corners[4][3] = {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {3, 2, 0}};
    for (u32 c = 0; c < 4; ++c)
        put(registers, 2 + c, corners[c][0], corners[c][1], corners[c][2]);
    use(kVertexShort4, 8, "grassclustervertex",
        {floats("gViewProjection", 0, 4), floats("gGrassDequantScale", kDequantScale, 1),
         floats("gGrassDequantOffset", kDequantOffset, 1), floats("gGrassBladePosition", kBlade, 16)},
        "grassclustercolour", registers, 18);
    // 8 and 2 of 16 in offset binary: v = x / 16 x 65535, stored v - 32768.
    auto word = [](f32 v) {
        const s16 stored = static_cast<s16>(static_cast<s32>(v / 16.0f * 65535.0f + 0.5f) - 32768);
        u8 bytes[2];
        std::memcpy(bytes, &stored, 2);
        return std::array<u8, 2>{bytes[0], bytes[1]};
    };
    std::vector<u8> vertices;
    for (u32 c = 0; c < 4; ++c) {
        for (const f32 v : {8.0f, 2.0f, 0.0f}) {
            const auto w = word(v);
            vertices.insert(vertices.end(), w.begin(), w.end());
        }
        const s16 row = static_cast<s16>(static_cast<s32>(c) - 32768);
        u8 bytes[2];
        std::memcpy(bytes, &row, 2);
        vertices.insert(vertices.end(), {bytes[0], bytes[1], 0, 255, 255, 0});
    }
    drawBlades(vertices);
    expectBlades({{8, 2, 10, 3}});
}

} // namespace
} // namespace grass_routine_test
} // namespace port::gpu

// The models' plain routines: the vertex routine's transform called directly with hand-worked
// positions, and both routines drawing a square on the software device with the blobs the shader
// package gives them.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace port::gpu {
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

// One vertex through `vertex` with the table `desc` and those registers and inputs.
bool runVertex(ShaderRoutine vertex, const ShaderBlobDesc& desc, const f32 (*registers)[4], u32 registerCount,
               const f32 (*inputs)[4], u32 inputCount, f32 (*outputs)[4], u32 outputCount = 1) {
    ShaderRoutineContext context;
    context.table = &desc;
    context.floatRegisters = registers;
    context.floatRegisterCount = registerCount;
    context.inputs = inputs;
    context.inputCount = inputCount;
    context.outputs = outputs;
    context.outputCount = outputCount;
    return vertex(context);
}

// The stamp a prepare step puts in a value's last two lanes: read back as put, the first two lanes
// left as they were, never 0, and never one another call gets, on any thread.
TEST(DrawStamps, EachPutStampIsReadBackAndNoTwoCallsShareOne) {
    constexpr u32 kThreads = 4, kEach = 2000;
    std::vector<std::vector<u64>> taken(kThreads);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (u32 k = 0; k < kEach; ++k) {
                f32 value[4] = {0.25f, -3.0f, 7.0f, 9.0f};
                putDrawStamp(value);
                const u64 stamp = drawStampOf(value);
                u64 stored;
                std::memcpy(&stored, &value[kDrawStampLane], sizeof stored);
                if (stamp != stored || value[0] != 0.25f || value[1] != -3.0f)
                    return;
                taken[t].push_back(stamp);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<u64> seen;
    for (const std::vector<u64>& stamps : taken) {
        EXPECT_EQ(stamps.size(), kEach) << "a stamp not read back as put, or a lane before it changed";
        seen.insert(stamps.begin(), stamps.end());
    }
    EXPECT_EQ(seen.size(), kThreads * kEach);
    EXPECT_EQ(seen.count(0), 0u);
}

TEST(ModelRoutines, AreRegisteredUnderTheirTableNames) {
    for (const auto& [name, stage] :
         {std::pair{"modelvertex", kVertexStage}, std::pair{"modelcolor", kPixelStage},
          std::pair{"swingvertex", kVertexStage}, std::pair{"modelcastervertex", kVertexStage},
          std::pair{"modelreceiver", kPixelStage}}) {
        SCOPED_TRACE(name);
        const u32 id = utilityRoutineId(name);
        ASSERT_NE(id, 0u);
        EXPECT_FALSE(findShaderRoutine(id, stage).isNull);
        EXPECT_TRUE(findShaderRoutine(id, 1 - stage).isNull);
    }
    EXPECT_NE(utilityRoutineId("modelvertex"), utilityRoutineId("modelcolor"));
}

// World rows (component i = row i . (x, y, z, 1)) then the view-projection as rows of a row-vector
// matrix; a matrix the draw leaves unset (all zero) counts as the identity.
TEST(ModelRoutines, TheVertexGoesThroughTheWorldRowsAndThenTheViewProjection) {
    // A quarter turn about z (x -> y, y -> -x), then a move by (10, 20, 30).
    const f32 world[3][4] = {{0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}};
    // x halved, y doubled, z into w (a perspective divide by z), moved by (1, 2, 3).
    const f32 viewProjection[4][4] = {{0.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}, {1, 2, 3, 0}};
    const f32 position[4] = {1, 2, 3, 1}; // world (8, 21, 33)
    const struct {
        const char* name;
        bool world, view;
        f32 clip[4];
    } cases[] = {
        {"both", true, true, {8 * 0.5f + 1, 21 * 2 + 2, 33 + 3, 33}},
        {"world only", true, false, {8, 21, 33, 1}},
        {"view-projection only", false, true, {1 * 0.5f + 1, 2 * 2 + 2, 3 + 3, 3}},
        {"neither", false, false, {1, 2, 3, 1}},
    };
    const ShaderRoutine vertex = entryOf("modelvertex");
    ASSERT_NE(vertex, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = utilityRoutineId("modelvertex");
        // The package's order: CBView's 27 registers, then CBObject's three.
        desc.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)};
        f32 registers[30][4] = {};
        for (u32 r = 0; r < 4 && c.view; ++r)
            std::copy(viewProjection[r], viewProjection[r] + 4, registers[r]);
        for (u32 r = 0; r < 3 && c.world; ++r)
            std::copy(world[r], world[r] + 4, registers[27 + r]);
        const f32 inputs[1][4] = {{position[0], position[1], position[2], position[3]}};
        f32 outputs[1][4] = {};
        ASSERT_TRUE(runVertex(vertex, desc, registers, 30, inputs, 1, outputs));
        for (u32 k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(outputs[0][k], c.clip[k]) << k;
    }
}

// Both vertex forms hand the pixel the world and clip positions; a caster's adds its mark.
TEST(ModelRoutines, TheCasterVertexPassesItsClipDepthOn) {
    const f32 viewProjection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}, {0, 0, -2, 0}};
    ShaderBlobDesc desc;
    desc.stage = kVertexStage;
    desc.routineId = utilityRoutineId("modelcastervertex");
    desc.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)};
    f32 registers[30][4] = {};
    for (u32 r = 0; r < 4; ++r)
        std::copy(viewProjection[r], viewProjection[r] + 4, registers[r]);
    const f32 inputs[1][4] = {{1, 2, 10, 1}};
    const f32 world[4] = {1, 2, 10, 1}; // no world rows: the position as it is
    const f32 clip[4] = {1, 2, 10 * 0.5f - 2, 10};
    for (const auto& [name, mark] : {std::pair{"modelvertex", 0.0f}, std::pair{"modelcastervertex", 1.0f}}) {
        SCOPED_TRACE(name);
        const ShaderRoutine vertex = entryOf(name);
        ASSERT_NE(vertex, nullptr);
        f32 outputs[4][4] = {};
        ASSERT_TRUE(runVertex(vertex, desc, registers, 30, inputs, 1, outputs, 4));
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(outputs[0][k], clip[k]) << k;
            EXPECT_FLOAT_EQ(outputs[1][k], world[k]) << k;
            EXPECT_FLOAT_EQ(outputs[2][k], clip[k]) << k;
        }
        EXPECT_EQ(outputs[3][0], mark) << "the caster's mark";
    }
    f32 outputs[4][4] = {};
    EXPECT_FALSE(runVertex(entryOf("modelcastervertex"), desc, registers, 30, inputs, 1, outputs, 3))
        << "no room for the mark";
}

// The lit and caster vertices over seeded positions, normals and tangents of every sign and of
// magnitudes far apart (where the sums' order shows in their bits), with and without each matrix:
// the world point, normal and tangent as throughRows gives them (a point w 1, a direction w 0), the
// clip point as the view-projection's sum in its order, bit for bit; the lit layout given one input
// an element and as the engine declares it, three float4 registers.
TEST(ModelRoutines, TheVerticesTurnTheirAttributesAsTheRowsSumsGiveThemBitForBit) {
    std::mt19937 random(7);
    const auto value = [&] {
        const f32 magnitude = std::ldexp(1.0f, static_cast<int>(random() % 24) - 12);
        const f32 x = static_cast<f32>(random() % 2001) / 1000.0f - 1.0f;
        return x * magnitude;
    };
    f32 registers[30][4] = {};
    const auto bitsOf = [](f32 x) { return std::bit_cast<u32>(x); };
    const u8 packedTypes[3] = {kVertexFloat4, kVertexFloat4, kVertexFloat4};
    const struct {
        const char* routine;
        u32 inputs;
        const u8* types;
    } layouts[] = {{"litmodelvertex", 4, nullptr},
                   {"litmodelvertex", 3, packedTypes},
                   {"modelcastervertex", 1, nullptr}};
    for (const auto& layout : layouts)
        for (const bool worldSet : {true, false})
            for (const bool viewSet : {true, false})
                for (u32 vertex = 0; vertex < 40; ++vertex) {
                    SCOPED_TRACE(::testing::Message()
                                 << layout.routine << " of " << layout.inputs << " inputs"
                                 << (worldSet ? ", world rows" : "") << (viewSet ? ", view-projection" : "")
                                 << ", vertex " << vertex);
                    f32 world[3][4] = {}, view[4][4] = {};
                    for (u32 r = 0; r < 4; ++r)
                        for (u32 k = 0; k < 4; ++k) {
                            view[r][k] = viewSet ? value() : 0.0f;
                            if (r < 3)
                                world[r][k] = worldSet ? value() : 0.0f;
                        }
                    // A row of -0 and 0 words: its sums' signs of zero show.
                    if (worldSet && vertex % 4 == 0)
                        std::copy_n(std::array<f32, 4>{-0.0f, 0.0f, -0.0f, -0.0f}.data(), 4, world[1]);
                    for (u32 r = 0; r < 4; ++r)
                        std::copy(view[r], view[r] + 4, registers[r]);
                    for (u32 r = 0; r < 3; ++r)
                        std::copy(world[r], world[r] + 4, registers[27 + r]);
                    f32 position[3], normal[3], tangent[4], uv[2];
                    for (f32* v : {position, normal, tangent})
                        for (u32 k = 0; k < 3; ++k)
                            v[k] = value();
                    tangent[3] = vertex % 2 == 0 ? -1.0f : 1.0f;
                    uv[0] = value();
                    uv[1] = value();
                    f32 inputs[4][4] = {};
                    if (layout.types != nullptr) {
                        const f32 packed[3][4] = {{position[0], position[1], position[2], normal[0]},
                                                  {normal[1], normal[2], uv[0], uv[1]},
                                                  {tangent[0], tangent[1], tangent[2], tangent[3]}};
                        std::copy(&packed[0][0], &packed[0][0] + 12, &inputs[0][0]);
                    } else {
                        const f32 separate[4][4] = {{position[0], position[1], position[2], 1.0f},
                                                    {normal[0], normal[1], normal[2], 0.0f},
                                                    {uv[0], uv[1], 0.0f, 0.0f},
                                                    {tangent[0], tangent[1], tangent[2], tangent[3]}};
                        std::copy(&separate[0][0], &separate[0][0] + 16, &inputs[0][0]);
                    }
                    ShaderBlobDesc desc;
                    desc.stage = kVertexStage;
                    desc.routineId = utilityRoutineId(layout.routine);
                    desc.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)};
                    f32 outputs[kLitModelVertexOutputs][4] = {};
                    ShaderRoutineContext context;
                    context.table = &desc;
                    context.floatRegisters = registers;
                    context.floatRegisterCount = 30;
                    context.inputs = inputs;
                    context.inputCount = layout.inputs;
                    context.inputTypes = layout.types;
                    context.outputs = outputs;
                    context.outputCount = kLitModelVertexOutputs;
                    ASSERT_TRUE(entryOf(layout.routine)(context));
                    // The rows the draw leaves unset (all zeros) leave a vector as it is.
                    const auto turned = [&](const f32* v, f32 w, f32 out[3]) {
                        if (worldSet)
                            shading::throughRows(world, v, w, out);
                        else
                            std::copy(v, v + 3, out);
                    };
                    f32 place[3];
                    turned(position, 1.0f, place);
                    f32 clip[4] = {place[0], place[1], place[2], 1.0f};
                    for (u32 k = 0; k < 4 && viewSet; ++k)
                        clip[k] = place[0] * view[0][k] + place[1] * view[1][k] + place[2] * view[2][k] +
                                  view[3][k];
                    for (u32 k = 0; k < 4; ++k) {
                        EXPECT_EQ(bitsOf(outputs[0][k]), bitsOf(clip[k])) << "clip " << k;
                        EXPECT_EQ(bitsOf(outputs[2][k]), bitsOf(clip[k])) << "clip handed on " << k;
                        EXPECT_EQ(bitsOf(outputs[1][k]), bitsOf(k < 3 ? place[k] : 1.0f)) << "world " << k;
                    }
                    if (layout.inputs == 1) {
                        EXPECT_EQ(outputs[3][0], 1.0f) << "the caster's mark";
                        continue;
                    }
                    f32 n[3], t[3];
                    turned(normal, 0.0f, n);
                    turned(tangent, 0.0f, t);
                    const f32 expected[4][4] = {{0, 0, 0, 0},
                                                {n[0], n[1], n[2], 0.0f},
                                                {uv[0], uv[1], 0.0f, 0.0f},
                                                {t[0], t[1], t[2], tangent[3]}};
                    for (u32 o = 0; o < 4; ++o)
                        for (u32 k = 0; k < 4; ++k)
                            EXPECT_EQ(bitsOf(outputs[3 + o][k]), bitsOf(expected[o][k]))
                                << "output " << 3 + o << ", " << k;
                }
}

// A skinned vertex: each influence's joint matrix (three registers a joint in the palette, each
// giving one world component) times its weight, summed; the world rows are not applied.
TEST(ModelRoutines, ASkinnedVertexBlendsItsJointsPaletteMatricesByTheirWeights) {
    // Joint 0 moves by (10, 0, 0); joint 1 turns a quarter about z (x -> y, y -> -x); joint 2
    // doubles. The palette holds joints 0-2 (nine registers) from register 40.
    const f32 palette[9][4] = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 0, 0, 0},
                               {0, 0, 1, 0},  {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}};
    const f32 worldRows[3][4] = {{1, 0, 0, 500}, {0, 1, 0, 500}, {0, 0, 1, 500}};
    const f32 position[4] = {1, 2, 3, 1};
    const struct {
        const char* name;
        f32 joints[4], weights[4];
        u32 paletteRegisters; // the palette constant's registers in the table (0: no such constant)
        f32 world[3];
    } cases[] = {
        {"one joint", {0, 0, 0, 0}, {1, 0, 0, 0}, 9, {11, 2, 3}},
        {"half and half", {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, 9, {(11 - 2) * 0.5f, (2 + 1) * 0.5f, 3}},
        {"three joints",
         {0, 1, 2, 0},
         {0.25f, 0.25f, 0.5f, 0},
         9,
         {0.25f * 11 + 0.25f * -2 + 0.5f * 2, 0.25f * 2 + 0.25f * 1 + 0.5f * 4, 0.25f * 3 + 0.25f * 3 + 3}},
        {"a joint past the palette is left out", {0, 2, 0, 0}, {0.5f, 0.5f, 0, 0}, 6, {11 * 0.5f, 1, 1.5f}},
        {"no weight keeps the position", {1, 2, 0, 0}, {0, 0, 0, 0}, 9, {1, 2, 3}},
        {"without a palette the world rows", {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, 0, {501, 502, 503}},
    };
    const ShaderRoutine vertex = entryOf("modelvertex");
    ASSERT_NE(vertex, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = utilityRoutineId("modelvertex");
        desc.constants = {floats("gWorldRows", 27, 3)};
        if (c.paletteRegisters != 0)
            desc.constants.push_back(floats("gSkinPalette", 40, c.paletteRegisters));
        f32 registers[49][4] = {};
        for (u32 r = 0; r < 3; ++r)
            std::copy(worldRows[r], worldRows[r] + 4, registers[27 + r]);
        for (u32 r = 0; r < 9; ++r)
            std::copy(palette[r], palette[r] + 4, registers[40 + r]);
        const f32 inputs[3][4] = {{position[0], position[1], position[2], position[3]},
                                  {c.joints[0], c.joints[1], c.joints[2], c.joints[3]},
                                  {c.weights[0], c.weights[1], c.weights[2], c.weights[3]}};
        f32 outputs[1][4] = {};
        ASSERT_TRUE(runVertex(vertex, desc, registers, 49, inputs, 3, outputs));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(outputs[0][k], c.world[k]) << k;
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
    }
}

// The swaying vertex: the world position pushed by the winds' rows times the swing stream's
// weight. The registers as the package lays CBGrassWinds out: the counts, then eight wave, centre
// and axis rows.
TEST(ModelRoutines, TheSwingVertexTakesTheWindsPushTimesItsWeight) {
    constexpr u32 kCounts = 30, kWaves = 31, kCentres = 39, kAxes = 47, kRegisters = 55;
    const f32 worldRows[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const f32 position[4] = {0, 0, 0, 1}; // world (10, 0, 0)
    // Sine arguments of pi/2 make every wave's (sin + 1) exactly 2.
    const f32 halfPi = 1.5707963f;
    struct Wind {
        f32 wave[4], centre[4], axis[4];
    };
    const Wind directional{{1.5f, 0.0f, halfPi, 0}, {0, 0, 2, 0}, {}};
    // 5 from the point: the push along +x, faded to half at a radius of 10.
    const Wind point{{1.0f, 0.0f, halfPi, 0}, {5, 0, 0, 10}, {}};
    // From (10, -4, 0) to (10, 4, 0): the nearest point is the middle (t 0.5), 0 away, no push; a
    // line from (0, 3, 0) along +x ending at (20, 3, 0) pushes -y by 2 x (1 - 3 / 12).
    const Wind lineThrough{{1.0f, 0.0f, halfPi, 0}, {10, -4, 0, 4}, {0, 8, 0, 0}};
    const Wind lineBeside{{1.0f, 0.0f, halfPi, 0}, {0, 3, 0, 10}, {20, 0, 0, 4}};
    const struct {
        const char* name;
        std::vector<Wind> winds;
        f32 counts[3];   // D, P, T as written
        bool withWeight; // the swing stream's input present
        f32 weight;
        bool withWinds; // the wind constants in the table
        f32 world[3];
    } cases[] = {
        {"directional", {directional}, {1, 1, 1}, true, 2.0f, true, {10, 0, 12}},
        {"point, faded by its distance", {point}, {0, 1, 1}, true, 1.0f, true, {11, 0, 0}},
        {"both kinds add", {directional, point}, {1, 2, 2}, true, 1.0f, true, {11, 0, 6}},
        {"lines from the nearest point, radius along the line",
         {lineThrough, lineBeside},
         {0, 0, 2},
         true,
         1.0f,
         true,
         {10, -1.5f, 0}},
        {"a weight of 0 stays", {directional}, {1, 1, 1}, true, 0.0f, true, {10, 0, 0}},
        {"without the swing stream", {directional}, {1, 1, 1}, false, 0.0f, true, {10, 0, 0}},
        {"without the wind constants", {directional}, {1, 1, 1}, true, 1.0f, false, {10, 0, 0}},
        {"counts past the rows are cut to them", {directional}, {1, 1, 99}, true, 1.0f, true, {10, 0, 6}},
    };
    const ShaderRoutine vertex = entryOf("swingvertex");
    ASSERT_NE(vertex, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = utilityRoutineId("swingvertex");
        desc.constants = {floats("gWorldRows", 27, 3)};
        if (c.withWinds)
            desc.constants.insert(desc.constants.end(),
                                  {floats("gWindCounts", kCounts, 1), floats("gWindWaves", kWaves, 8),
                                   floats("gWindCentres", kCentres, 8), floats("gWindAxes", kAxes, 8)});
        f32 registers[kRegisters][4] = {};
        for (u32 r = 0; r < 3; ++r)
            std::copy(worldRows[r], worldRows[r] + 4, registers[27 + r]);
        std::copy(c.counts, c.counts + 3, registers[kCounts]);
        for (size_t j = 0; j < c.winds.size(); ++j) {
            std::copy(c.winds[j].wave, c.winds[j].wave + 4, registers[kWaves + j]);
            std::copy(c.winds[j].centre, c.winds[j].centre + 4, registers[kCentres + j]);
            std::copy(c.winds[j].axis, c.winds[j].axis + 4, registers[kAxes + j]);
        }
        const f32 inputs[2][4] = {{position[0], position[1], position[2], position[3]}, {c.weight, 0, 0, 0}};
        f32 outputs[1][4] = {};
        ASSERT_TRUE(runVertex(vertex, desc, registers, kRegisters, inputs, c.withWeight ? 2 : 1, outputs));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[0][k], c.world[k], 1e-5f) << k;
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
    }
}

// A device whose back buffer the routines draw into, the blobs made as the shader package writes
// them: CBView and CBObject for the vertex routine, CBMaterial for the pixel routine.
class ModelRoutineDraw : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(8, 8);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // The models' position layout: x, y, z floats, 12 bytes.
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 12), kOk);
        useVertex("modelvertex");
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void useVertex(const char* routine) {
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId(routine);
        vertex.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }
    // The pixel routine writing into a target of encode mode `encode`; `withColour` false leaves
    // gBaseColor out of its table. `words` follow the encode word as the selected options' words.
    void usePixel(u32 encode, bool withColour = true, const char* routine = "modelcolor",
                  const std::vector<u32>& words = {}) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        if (withColour)
            pixel.constants = {floats("gBaseColor", 0, 2), floats("gTexCoordScaleOffset", 2, 2),
                               floats("gShadowReceiver", kReceiver, 23)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {encode};
        pixel.variantWords.insert(pixel.variantWords.end(), words.begin(), words.end());
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // An 8 x 8 single-channel texture at `sampler`: `left` in columns 0 and 1, `right` elsewhere.
    void useTexture(u32 sampler, f32 left, f32 right) {
        Held<Texture>& held = mTextures[sampler];
        ASSERT_EQ(mDevice->createTexture(8, 8, 1, 0, Format::R32F, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) {
                const f32 texel = x < 2 ? left : right;
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * sizeof(f32), &texel,
                            sizeof texel);
            }
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
    }
    // A `side` x `side` single-channel texture at sampler 0 of `texel` (x, y).
    template <class Texel> void useMap(u32 side, Texel texel) {
        Held<Texture>& held = mTextures[0];
        ASSERT_EQ(mDevice->createTexture(side, side, 1, 0, Format::R32F, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) {
                const f32 value = texel(x, y);
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * sizeof(f32), &value,
                            sizeof value);
            }
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(0, held.get()), kOk);
    }
    // The unit square (0-1 in x and y) scaled by `size` (2) and moved by (x, y) ((1, 2)) in the
    // world, and a view-projection that maps world units to the target's pixels: by default it
    // covers pixels x 1-2, y 2-3.
    void drawSquare(f32 z = 0.0f, f32 size = 2.0f, f32 x = 1.0f, f32 y = 2.0f) {
        const f32 world[12] = {size, 0, 0, x, 0, size, 0, y, 0, 0, 1, z};
        const f32 toClip[16] = {0.25f, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toClip, 4), kOk);
        ASSERT_EQ(mDevice->setVertexShaderConstantF(27, world, 3), kOk);
        const f32 square[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, square, sizeof square);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }

    // `check` (x, y, pixel) for each pixel of the target.
    template <class Check> void eachPixel(Check check) {
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                check(x, y, mBack->pixel(x, y));
            }
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mTextures[2];
    static constexpr u32 kReceiver = 4; // gShadowReceiver's first register
};

TEST_F(ModelRoutineDraw, TheSquareIsDrawnInTheBaseColourWhereTheTransformsPutIt) {
    const f32 colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    // Plain targets store the colour as given; sRGB targets (mode 5) store it encoded: 0.5 and
    // 0.25 become 188 and 137 by the standard formula.
    const struct { u32 encode, r, g, b; } cases[] = {{0, 255, 128, 64}, {5, 255, 188, 137}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encode);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF090909u, 1.0f, 0), kOk);
        usePixel(c.encode);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
        drawSquare();
        for (u32 y = 0; y < 8; ++y) {
            for (u32 x = 0; x < 8; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                const u32 p = mBack->pixel(x, y);
                if (x >= 1 && x <= 2 && y >= 2 && y <= 3) {
                    EXPECT_NEAR(static_cast<f64>(channel(p, 16)), c.r, 1.0);
                    EXPECT_NEAR(static_cast<f64>(channel(p, 8)), c.g, 1.0);
                    EXPECT_NEAR(static_cast<f64>(channel(p, 0)), c.b, 1.0);
                    EXPECT_EQ(channel(p, 24), 255u);
                } else {
                    EXPECT_EQ(p, 0xFF090909u);
                }
            }
        }
    }
}

// Through the caster's vertex the colour routine writes the depth and its square instead of the
// colour: a square at depth 0.5 stores (128, 64, 0) in a plain target.
TEST_F(ModelRoutineDraw, ACastersSquareIsDrawnAsItsDepth) {
    const f32 colour[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFFFFFFFFu, 1.0f, 0), kOk);
    useVertex("modelcastervertex");
    usePixel(0);
    ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
    drawSquare(0.5f);
    eachPixel([](u32 x, u32 y, u32 p) {
        if (x >= 1 && x <= 2 && y >= 2 && y <= 3) {
            EXPECT_NEAR(static_cast<f64>(channel(p, 16)), 128.0, 1.0);
            EXPECT_NEAR(static_cast<f64>(channel(p, 8)), 64.0, 1.0);
            EXPECT_EQ(channel(p, 0), 0u);
        } else {
            EXPECT_EQ(p, 0xFFFFFFFFu);
        }
    });
}

// A receiver with a shadow's receiver block bound draws the shadow's attenuation where it lies
// deeper in the light's view than the map holds, and nothing elsewhere. The shadow matrix maps world
// (x, y, z) to (x / 8, y / 8) in the map at depth z; the map holds 0.2 under columns 0-1, 1 elsewhere,
// so of the square at depth 0.5 only pixel column 1 (world x 1-2) lies in shadow.
TEST_F(ModelRoutineDraw, AReceiverDrawsTheAttenuationWhereTheMapHasANearerCaster) {
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    usePixel(0, true, "modelreceiver");
    useTexture(0, 0.2f, 1.0f);
    f32 receiver[23][4] = {};
    receiver[3][0] = receiver[4][1] = 0.125f;
    receiver[5][2] = receiver[6][3] = 1.0f;
    receiver[21][1] = 1024.0f; // a bound block
    receiver[22][2] = 0.75f;   // the attenuation
    ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, receiver[0], 23), kOk);
    const f32 colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
    drawSquare(0.5f);
    eachPixel([](u32 x, u32 y, u32 p) {
        if (x == 1 && y >= 2 && y <= 3) {
            for (u32 shift : {0u, 8u, 16u, 24u})
                EXPECT_NEAR(static_cast<f64>(channel(p, shift)), 191.0, 1.0) << shift;
        } else {
            EXPECT_EQ(p, 0xFF000000u) << "lit, or off the square: nothing written";
        }
    });
}

// The receive pass filters the map by the kernel of the program's filter word: each pixel draws the
// attenuation times the share of its taps (n x n, a texel apart, centred on its point) under a
// nearer caster, worked out here from the map as the receiver sees it. The square covers the whole
// target at depth 0.5 (pixel centres on whole world units); the shadow matrix maps world (x, y) to
// (x / 8, y / 8) and 1.25 texels on,
// so pixel (x, y) sits a quarter into map texel (2x + 1, 2y + 1) of the 16 x 16 map (no tap lands on
// a texel's border), whose caster (depth 0.2) covers texels 0-6 in both directions: pixels 0-2 of a
// row lie under it, pixel 3 at its edge, 4 and on beside it. Taps off the map are lit.
TEST_F(ModelRoutineDraw, AReceiversShadowIsFilteredByTheKernelItsProgramSelects) {
    constexpr u32 kSide = 16;
    constexpr f64 kAttenuation = 0.75, kDepth = 0.5, kBias = 0.002;
    const auto caster = [](u32 x, u32 y) { return x < 7 && y < 7; };
    const struct {
        const char* name;
        std::vector<u32> words;
        u32 edge;
        f64 edgeShare; // of pixel (3, 1), on the caster's edge
    } cases[] = {
        {"no filter word: one tap", {}, 1, 0.0},
        {"a word of one tap", {kShadowFilterWordMark | 1}, 1, 0.0},
        {"a word of no taps: one", {kShadowFilterWordMark | 0}, 1, 0.0},
        {"2 x 2", {kShadowFilterWordMark | 2}, 2, 0.5},
        {"3 x 3", {kShadowFilterWordMark | 3}, 3, 1.0 / 3.0},
        {"5 x 5", {kShadowFilterWordMark | 5}, 5, 2.0 / 5.0},
        {"a word past the largest kernel: the largest", {kShadowFilterWordMark | 9}, 5, 2.0 / 5.0},
        {"another routine's word", {kFogWordMark | 3}, 1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel(0, true, "modelreceiver", c.words);
        useMap(kSide, [&](u32 x, u32 y) { return caster(x, y) ? 0.2f : 1.0f; });
        f32 receiver[23][4] = {};
        receiver[3][0] = receiver[4][1] = 0.125f;
        receiver[5][2] = receiver[6][3] = 1.0f;
        receiver[6][0] = receiver[6][1] = 1.25f / kSide;
        receiver[17][0] = receiver[17][1] = static_cast<f32>(kSide);
        receiver[17][2] = receiver[17][3] = 1.0f / static_cast<f32>(kSide);
        receiver[21][1] = 1024.0f;
        receiver[22][2] = static_cast<f32>(kAttenuation);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, receiver[0], 23), kOk);
        const f32 colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
        drawSquare(static_cast<f32>(kDepth), 8.0f, 0.0f, 0.0f);
        const f64 half = (static_cast<f64>(c.edge) - 1.0) / 2.0;
        eachPixel([&](u32 x, u32 y, u32 p) {
            const f64 u = x / 8.0 * kSide + 1.25, v = y / 8.0 * kSide + 1.25;
            u32 shadowed = 0;
            for (u32 j = 0; j < c.edge; ++j)
                for (u32 i = 0; i < c.edge; ++i) {
                    const f64 tu = u + (i - half), tv = v + (j - half);
                    if (tu < 0.0 || tv < 0.0 || tu > kSide || tv > kSide)
                        continue;
                    const u32 tx = std::min(static_cast<u32>(tu), kSide - 1);
                    const u32 ty = std::min(static_cast<u32>(tv), kSide - 1);
                    shadowed += caster(tx, ty) && kDepth > 0.2 + kBias ? 1 : 0;
                }
            const f64 share = static_cast<f64>(shadowed) / (c.edge * c.edge);
            if (shadowed == 0) {
                EXPECT_EQ(p, 0xFF000000u) << "no tap shadowed: nothing written";
                return;
            }
            for (u32 shift : {0u, 8u, 16u})
                EXPECT_NEAR(static_cast<f64>(channel(p, shift)), 255.0 * kAttenuation * share, 3.0) << shift;
        });
        // The pixels the case is about, whatever the filter computed above says.
        const auto red = [&](u32 x, u32 y) { return static_cast<f64>(channel(mBack->pixel(x, y), 16)); };
        EXPECT_NEAR(red(1, 1), 255.0 * kAttenuation, 3.0) << "behind the caster";
        EXPECT_NEAR(red(3, 1), 255.0 * kAttenuation * c.edgeShare, 3.0) << "on its edge";
        EXPECT_EQ(mBack->pixel(5, 5), 0xFF000000u) << "beside it";
    }
}

// Without the map's size in the block (a binding with no map writes 1) the filter takes one tap.
TEST_F(ModelRoutineDraw, AReceiverWithoutTheMapsSizeTakesOneTap) {
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    usePixel(0, true, "modelreceiver", {kShadowFilterWordMark | 5});
    useMap(16, [](u32 x, u32 y) { return x < 7 && y < 7 ? 0.2f : 1.0f; });
    f32 receiver[23][4] = {};
    receiver[3][0] = receiver[4][1] = 0.125f;
    receiver[5][2] = receiver[6][3] = 1.0f;
    receiver[6][0] = receiver[6][1] = 1.25f / 16.0f;
    receiver[17][0] = receiver[17][1] = receiver[17][2] = receiver[17][3] = 1.0f;
    receiver[21][1] = 1024.0f;
    receiver[22][2] = 1.0f;
    ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, receiver[0], 23), kOk);
    const f32 colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
    drawSquare(0.5f, 8.0f, 0.0f, 0.0f);
    eachPixel([](u32 x, u32 y, u32 p) {
        // Pixel 3's point lies on texel 7, beside the caster.
        EXPECT_EQ(p, x < 3 && y < 3 ? 0xFFFFFFFFu : 0xFF000000u);
    });
}

// A directional receiver block (no attenuation) in the receive pass: the shadowed share itself,
// through the cascade the pixel's view depth (the clip position's w, 1 here) falls in, and near that
// cascade's far end, where the program's form word says so, blended into the next by how far the
// depth lies into the last tenth of the cascade's range. Cascade 0 maps every point onto the map's
// shadowed columns; cascade 1 maps world (x, y) to (x / 8, y / 8), so of the square at depth 0.5
// only pixel column 1 lies in its shadow.
TEST_F(ModelRoutineDraw, ADirectionalReceiverTakesTheCascadeItsViewDepthFallsInBlendedNearItsEnd) {
    constexpr u32 kCascades = shadow::kFormCascades, kBlend = shadow::kFormBlend;
    const struct {
        const char* name;
        u32 word;
        f32 splits[3];
    } cases[] = {
        {"the second cascade", kCascades, {0.5f, 2.0f, 2.0f}},
        {"the first cascade", kCascades, {2.0f, 4.0f, 4.0f}},
        {"the first cascade's end, sharp", kCascades, {1.05f, 4.0f, 4.0f}},
        {"the first cascade's end, blended", kCascades | kBlend, {1.05f, 4.0f, 4.0f}},
        {"blended, but not near the end", kCascades | kBlend, {2.0f, 4.0f, 4.0f}},
        {"past the last split", kCascades | kBlend, {0.5f, 0.5f, 0.5f}},
    };
    for (const char* routine : {"modelcolor", "modelreceiver"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << routine << ": " << c.name);
            ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
            usePixel(0, true, routine, {kShadowFilterWordMark | c.word});
            useTexture(0, 0.2f, 1.0f);
            f32 receiver[23][4] = {};
            std::copy(c.splits, c.splits + 3, receiver[2]);
            receiver[6][0] = receiver[6][1] = 0.0625f; // cascade 0: texel column 0
            receiver[5][2] = receiver[6][3] = 1.0f;
            receiver[7][0] = receiver[8][1] = 0.125f; // cascade 1
            receiver[9][2] = receiver[10][3] = 1.0f;
            receiver[21][1] = 1024.0f;
            ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, receiver[0], 23), kOk);
            const f32 colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
            ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
            drawSquare(0.5f);
            // The cascade of depth 1 and the weight of the next, from the splits.
            const f64 depth = 1.0;
            s32 first = -1;
            f64 start = 0.0, weight = 0.0;
            for (u32 i = 0; i < 3 && first < 0; ++i) {
                if (depth <= c.splits[i]) {
                    first = static_cast<s32>(i);
                    const f64 span = (c.splits[i] - start) * 0.1;
                    if ((c.word & kBlend) != 0 && i < 2 && c.splits[i + 1] > c.splits[i] &&
                        depth > c.splits[i] - span)
                        weight = (depth - (c.splits[i] - span)) / span;
                }
                start = c.splits[i];
            }
            eachPixel([&](u32 x, u32 y, u32 p) {
                const bool covered = x >= 1 && x <= 2 && y >= 2 && y <= 3;
                const auto shadowIn = [&](s32 cascade) {
                    return cascade == 0 || (cascade == 1 && x == 1) ? 1.0 : 0.0;
                };
                const f64 share =
                    !covered || first < 0
                        ? 0.0
                        : shadowIn(first) +
                              (first < 2 ? (shadowIn(first + 1) - shadowIn(first)) * weight : 0.0);
                if (!(share > 0.0)) {
                    EXPECT_EQ(p, 0xFF000000u) << "lit: nothing written";
                    return;
                }
                for (u32 shift : {0u, 8u, 16u})
                    EXPECT_NEAR(static_cast<f64>(channel(p, shift)), 255.0 * share, 3.0) << shift;
            });
        }
    }
}

// A variance map (the moments d and d^2 of the caster) read by the form's variance flag: lit where
// the receiver's depth is not beyond the mean, else Chebyshev's bound var / (var + (d - mean)^2), var
// the moments' variance held up to the block's epsilon (word 87), raised to the block's power
// (word 88); the receive pass draws 1 minus it. The map's texel is the same everywhere. A
// directional block that lists no map size and a power is a variance map's even without the word.
TEST_F(ModelRoutineDraw, AVarianceReceiverDrawsOneLessChebyshevsBound) {
    const struct {
        const char* name;
        f32 mean, meanSquare, depth, epsilon, power;
        bool withWord;
    } cases[] = {
        {"beyond a spread caster", 0.3f, 0.3f * 0.3f + 0.01f, 0.5f, 0.0001f, 1.0f, true},
        {"the epsilon holds a flat caster's variance up", 0.3f, 0.09f, 0.5f, 0.02f, 1.0f, true},
        {"a power narrows the bleed", 0.3f, 0.3f * 0.3f + 0.01f, 0.5f, 0.0001f, 3.0f, true},
        {"in front of the mean: lit", 0.6f, 0.36f, 0.5f, 0.0001f, 1.0f, true},
        {"a variance block without the word", 0.3f, 0.3f * 0.3f + 0.01f, 0.5f, 0.0001f, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel(0, true, "modelreceiver",
                 c.withWord ? std::vector<u32>{kShadowFilterWordMark | shadow::kFormVariance}
                            : std::vector<u32>{});
        Held<Texture>& held = mTextures[0];
        ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::G32R32F, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x) {
                const f32 texel[2] = {c.mean, c.meanSquare};
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * sizeof texel, texel,
                            sizeof texel);
            }
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(0, held.get()), kOk);
        f32 receiver[23][4] = {};
        receiver[3][0] = receiver[4][1] = 0.125f;
        receiver[5][2] = receiver[6][3] = 1.0f;
        receiver[2][0] = receiver[2][1] = receiver[2][2] = 2.0f; // one map, reaching past the square
        receiver[21][1] = 1024.0f;
        receiver[21][3] = c.epsilon;
        receiver[22][0] = c.power;
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, receiver[0], 23), kOk);
        const f32 colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
        drawSquare(c.depth);
        const f64 mean = c.mean, d = c.depth;
        const f64 variance =
            std::max(static_cast<f64>(c.meanSquare) - mean * mean, static_cast<f64>(c.epsilon));
        const f64 lit = d <= mean ? 1.0 : std::pow(variance / (variance + (d - mean) * (d - mean)), c.power);
        const u32 p = mBack->pixel(1, 2);
        if (lit >= 1.0) {
            EXPECT_EQ(p, 0xFF000000u) << "lit: nothing written";
            continue;
        }
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_NEAR(static_cast<f64>(channel(p, shift)), 255.0 * (1.0 - lit), 3.0) << shift;
        EXPECT_EQ(mBack->pixel(5, 5), 0xFF000000u) << "off the square";
    }
}

// A receiver drawn flat (no normal, no light) has no light for the mask to scale: its colour is
// darkened by half the mask's group-0 share at the pixel (the larger of red and blue); the models'
// plain routine leaves a flat colour as it is.
TEST_F(ModelRoutineDraw, AFlatReceiverIsDarkenedByHalfTheLightMasksGroupZeroShare) {
    const struct {
        const char* routine;
        u32 texel;          // the mask's columns 0-1 (A8R8G8B8); 0 elsewhere
        f64 k;              // in pixel column 1, under them
        bool block = false; // a sun's receiver block left bound: the mask says this is no receive pass
    } cases[] = {
        {"modelreceiver", 0x00FF0000u, 0.5},    {"modelreceiver", 0x00000080u, 1.0 - 0.5 * 128.0 / 255.0},
        {"modelreceiver", 0xFF00FF00u, 1.0}, // group 1 only
        {"modelcolor", 0x00FF0000u, 1.0},       {"modelreceiver", 0x00FF0000u, 0.5, true},
        {"modelcolor", 0x00FF0000u, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.routine << " " << std::hex << c.texel << (c.block ? " block" : ""));
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF090909u, 1.0f, 0), kOk);
        usePixel(0, true, c.routine);
        Held<Texture>& mask = mTextures[1];
        ASSERT_EQ(mDevice->createTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, mask.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(mask->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x) {
                const u32 texel = x < 2 ? c.texel : 0u;
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        ASSERT_EQ(mask->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(1, mask.get()), kOk);
        useTexture(0, 0.2f, 0.2f); // a map whose caster shadows the whole square
        f32 receiver[23][4] = {};
        if (c.block) {
            receiver[2][0] = receiver[2][1] = receiver[2][2] = 2.0f;
            receiver[5][2] = receiver[6][3] = 1.0f;
            receiver[21][1] = 1024.0f;
        }
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, receiver[0], 23), kOk);
        const f32 colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
        drawSquare();
        for (u32 y = 2; y <= 3; ++y) {
            for (u32 x = 1; x <= 2; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                const u32 p = mBack->pixel(x, y);
                const f64 k = x == 1 ? c.k : 1.0;
                EXPECT_NEAR(static_cast<f64>(channel(p, 16)), 255.0 * k, 1.0);
                EXPECT_NEAR(static_cast<f64>(channel(p, 8)), 128.0 * k, 1.0);
                EXPECT_NEAR(static_cast<f64>(channel(p, 0)), 64.0 * k, 1.0);
            }
        }
    }
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
}

TEST_F(ModelRoutineDraw, WithoutABaseColourNothingIsDrawn) {
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF090909u, 1.0f, 0), kOk);
    usePixel(0, false);
    drawSquare();
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            EXPECT_EQ(mBack->pixel(x, y), 0xFF090909u) << x << "," << y;
}

} // namespace
} // namespace port::gpu

// The occlusion maps' Gaussian pass called as a routine: the tap count from its word, taps past the
// five of the blur filter's layout, the source rectangle, and the copy it falls back to.

#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace port::gpu {
namespace {

constexpr u32 kOccRowTexels = 16;

// A row of 16 texels (value 10 x + 1 in red), point sampled and clamped; its y is ignored.
void occlusionRowSample(void*, u32, const f32 coord[4], f32 out[4]) {
    const s32 x = std::clamp(static_cast<s32>(std::floor(coord[0] * kOccRowTexels)), 0,
                             static_cast<s32>(kOccRowTexels) - 1);
    out[0] = 10.0f * static_cast<f32>(x) + 1.0f;
    out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}

ShaderRoutine occlusionBlurEntry() {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string(r.tableName) == "occlusionblur")
            return r.entry;
    return nullptr;
}

// The filter block as the package lays it out: the rectangle, offsets from register 1, weights from
// register 12; an encode word, one decode word, then the axis and the tap count.
ShaderBlobDesc occlusionBlob(u32 taps) {
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = utilityRoutineId("occlusionblur");
    desc.constants = {{"gFilterSourceRect", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                      {"gFilterOffsets", ShaderRegisterSet::Float4, 1, 5, ShaderDataType::Float},
                      {"gFilterPad", ShaderRegisterSet::Float4, 6, 6, ShaderDataType::Float},
                      {"gFilterWeights", ShaderRegisterSet::Float4, 12, 11, ShaderDataType::Float},
                      {"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {0, 0, 0, taps};
    return desc;
}

// The red the pass writes at texel `x` with taps k - taps / 2 texels of the given weights.
f32 runOcclusionBlur(u32 taps, const std::vector<f32>& weights, const f32 rect[4], u32 x,
                     u32 registers = 23) {
    const ShaderBlobDesc desc = occlusionBlob(taps);
    f32 floats[23][4] = {};
    std::copy(rect, rect + 4, floats[0]);
    for (u32 k = 0; k < weights.size(); ++k) {
        floats[1 + k][0] = (static_cast<f32>(k) - static_cast<f32>(std::min(taps, 11u) / 2)) / kOccRowTexels;
        floats[12 + k][0] = weights[k];
    }
    const f32 inputs[1][4] = {{(static_cast<f32>(x) + 0.5f) / kOccRowTexels, 0.5f, 0.0f, 0.0f}};
    f32 outputs[1][4] = {};
    ShaderRoutineContext c;
    c.table = &desc;
    c.floatRegisters = floats;
    c.floatRegisterCount = registers;
    c.sample = occlusionRowSample;
    c.inputs = inputs;
    c.inputCount = 1;
    c.outputs = outputs;
    c.outputCount = 1;
    const ShaderRoutine entry = occlusionBlurEntry();
    EXPECT_NE(entry, nullptr);
    EXPECT_TRUE(entry != nullptr && entry(c));
    return outputs[0][0];
}

f32 texelValue(s32 x) {
    return 10.0f * static_cast<f32>(std::clamp(x, 0, static_cast<s32>(kOccRowTexels) - 1)) + 1.0f;
}

TEST(OcclusionBlurRoutine, WeighsTheTapCountOfItsWordInsideTheSourceRectangle) {
    const f32 open[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // empty: bounds nothing
    // Texel centres 4 to 11 bound the taps.
    const f32 bounded[4] = {4.5f / kOccRowTexels, 0.0f, 11.5f / kOccRowTexels, 1.0f};
    struct Case {
        u32 taps;
        const f32* rect;
        u32 x;
        s32 low, high; // the clamp of the taps' texels
    };
    const Case cases[] = {
        {3, open, 8, 0, 15},  {4, open, 8, 0, 15},     {11, open, 8, 0, 15},
        {11, open, 2, 0, 15}, {11, bounded, 6, 4, 11}, {7, bounded, 10, 4, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps at " << c.x);
        std::vector<f32> weights(c.taps);
        f32 want = 0.0f;
        for (u32 k = 0; k < c.taps; ++k) {
            weights[k] = static_cast<f32>(k + 1) / 100.0f;
            const s32 at =
                std::clamp(static_cast<s32>(c.x + k) - static_cast<s32>(c.taps / 2), c.low, c.high);
            want += weights[k] * texelValue(at);
        }
        EXPECT_NEAR(runOcclusionBlur(c.taps, weights, c.rect, c.x), want, 1e-4f);
    }
}

TEST(OcclusionBlurRoutine, NoTapsOrNoBlockCopiesTheSource) {
    const f32 open[4] = {};
    EXPECT_EQ(runOcclusionBlur(0, {}, open, 5), texelValue(5));
    // Eleven taps asked for, but the draw set only the rectangle: the taps cannot be read.
    EXPECT_EQ(runOcclusionBlur(11, std::vector<f32>(11, 0.5f), open, 7, 1), texelValue(7));
    // A count past the block holds its eleven.
    std::vector<f32> weights(11, 1.0f / 11.0f);
    f32 want = 0.0f;
    for (s32 k = -5; k <= 5; ++k)
        want += texelValue(8 + k) / 11.0f;
    EXPECT_NEAR(runOcclusionBlur(40, weights, open, 8), want, 1e-4f);
}

} // namespace
} // namespace port::gpu

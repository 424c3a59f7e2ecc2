// The colour correction's run form against its per-pixel entry: the same bytes over seeded maps,
// under matrices that scale and offset each channel alone (which the run reads by channel code) and
// under those it must not read so: a channel mixed into another, a gamma other than 1.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace port::gpu {
namespace {

using testing::PlainFastDraw;
using testing::PlainFastMap;

struct CorrectionMatrixCase {
    const char* what;
    std::vector<std::array<f32, 4>> matrix;
    std::array<f32, 4> gamma;
    f32 mix;
};

TEST(ColourCorrectionRunForm, EveryMatrixDrawsAsThePlainPathBitForBit) {
    const CorrectionMatrixCase matrices[] = {
        {"a gain", {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1}}, {1, 1, 1, 1}, 1.0f},
        {"the negative, half mixed",
         {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {1, 1, 1, 1}},
         {1, 1, 1, 1},
         0.6f},
        {"each channel its own scale and offset",
         {{1.3f, 0, 0, 0}, {0, 0.7f, 0, 0}, {0, 0, -0.4f, 0}, {-0.1f, 0.2f, 0.9f, 1}},
         {1, 1, 1, 1},
         0.85f},
        // Not by channel: the run takes its pixels one by one.
        {"green into red", {{1, 0, 0, 0}, {0.3f, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {1, 1, 1, 1}, 1.0f},
        {"a gain and a gamma",
         {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1}},
         {2, 1, 0.7f, 1},
         1.0f},
    };
    constexpr u32 kPoint = 1, kLinear = 2;
    PlainFastMap bordered{Format::A8R8G8B8, 16, 16, kPoint};
    bordered.address = 4;
    const struct {
        PlainFastMap map;
        u32 decode;
    } sources[] = {
        {{Format::A8R8G8B8, 16, 16, kPoint}, 0},
        {{Format::A8R8G8B8, 16, 16, kPoint}, kDecodeSrgbRead},
        {{Format::X8R8G8B8, 16, 16, kPoint}, 0},
        {{Format::A1R5G5B5, 16, 16, kPoint}, 0},
        {bordered, 0},
        {{Format::A8R8G8B8, 16, 16, kLinear}, 0},
    };
    for (const CorrectionMatrixCase& m : matrices)
        for (const auto& source : sources)
            for (const Format target : {Format::A8R8G8B8, Format::A16B16G16R16F}) {
                PlainFastDraw draw;
                draw.routine = "colorcorrect";
                draw.maps = {source.map};
                draw.words = {0, source.decode, 0};
                draw.target = target;
                testing::layOutPlainFast(draw,
                                         {{"gColorMatrix", 4, m.matrix},
                                          {"gGammaExponent", 1, {m.gamma}},
                                          {"gColorBlend", 1, {{1.0f, 1.0f, 1.0f, m.mix}}}},
                                         1);
                SCOPED_TRACE(::testing::Message()
                             << m.what << ", format " << static_cast<u32>(source.map.format) << ", filter "
                             << source.map.filter << ", decode " << source.decode << ", into format "
                             << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

} // namespace
} // namespace port::gpu

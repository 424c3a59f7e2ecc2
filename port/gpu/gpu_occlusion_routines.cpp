// The occlusion maps' plain Gaussian passes: the separable blur of the ambient-occlusion filter at
// the tap count it draws with (1 to 11).
//
// The routine's first word picks the axis (0 horizontal, 1 vertical), its second the tap count
// (the filter shader the draw selected). The filter block gives the taps: "gFilterOffsets" holds
// one offset a register from its first row on (texture coordinates; beyond five taps the offsets
// run on into the rows after it), "gFilterWeights" the weights the same way, and
// "gFilterSourceRect" (left, top, right, bottom in texture coordinates) bounds the taps, so the
// blur never reads outside the map's viewport. A rectangle that is empty or inverted bounds
// nothing; a tap count of 0, or a draw without the block, copies the source.
// The colour chain of gpu_routine_support.h: taps decoded, the result encoded once.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kOcclusionBlurRoutineId = 0x55540017;

constexpr u32 kOcclusionMaxTaps = 11;

// Values the pass resolves once a draw.
constexpr u32 kOccBlurRect = 0;                                      // gFilterSourceRect
constexpr u32 kOccBlurOffsets = 1;                                   // registers 1-11
constexpr u32 kOccBlurWeights = kOccBlurOffsets + kOcclusionMaxTaps; // registers 12-22
constexpr u32 kOccBlurState = kOccBlurWeights + kOcclusionMaxTaps;   // [0] taps, [1] 1 when bounded
static_assert(kOccBlurState < RoutineDrawData::kValues);

void prepareOcclusionBlur(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kOccBlurRect; k <= kOccBlurState; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    u32 taps = std::min(out.words[kDataOption + 1], kOcclusionMaxTaps);
    const bool rect = floatConstant(c, "gFilterSourceRect", out.values[kOccBlurRect]);
    if (taps == 0 || !floatConstant(c, "gFilterOffsets", out.values[kOccBlurOffsets], taps) ||
        !floatConstant(c, "gFilterWeights", out.values[kOccBlurWeights], taps)) {
        // One tap of weight 1 at the pixel itself.
        taps = 1;
        std::memset(out.values[kOccBlurOffsets], 0, sizeof out.values[kOccBlurOffsets]);
        std::memset(out.values[kOccBlurWeights], 0, sizeof out.values[kOccBlurWeights]);
        out.values[kOccBlurWeights][0] = 1.0f;
    }
    const f32* r = out.values[kOccBlurRect];
    out.values[kOccBlurState][0] = static_cast<f32>(taps);
    out.values[kOccBlurState][1] = rect && r[2] > r[0] && r[3] > r[1] ? 1.0f : 0.0f;
}

bool occlusionBlurPass(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOcclusionBlur);
    const u32 axis = d.words[kDataOption] != 0 ? 1 : 0;
    const u32 taps = static_cast<u32>(d.values[kOccBlurState][0]);
    const bool bounded = d.values[kOccBlurState][1] != 0.0f;
    f32 sum[4];
    sumAxisTaps(c, d, axis, taps, kOccBlurOffsets, kOccBlurWeights,
                bounded ? d.values[kOccBlurRect] : nullptr, sum);
    writeEncoded(c, d, sum);
    return true;
}

} // namespace

void addOcclusionRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kOcclusionBlurRoutineId, "occlusion Gaussian pass", "occlusionblur", kPixelStage,
                   occlusionBlurPass, prepareOcclusionBlur});
}

} // namespace port::gpu

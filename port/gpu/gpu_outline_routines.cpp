// The outline's stencil form (program 1649): one pass over the scene's stencil texture (sampler 0,
// the object id in its red, in 255ths) straight into the picture. "gOutline" rows 0-3 hold detector
// i's id range (as shares of 255), rows 5-8 their colours; "gOutlineDetectors" row 0 which
// detectors are on (all four in this form). A pixel is an outline pixel of the first detector on
// whose id range holds its id where a cross neighbour inside the picture has another id; it gets
// that detector's colour (its alpha for the blend the composite chose). Any other pixel is left as
// it is.
//
// The detector image's filters (programs 1633-1643), one routine by its word: bits 0-3 the radius
// r, bits 4-5 the axis (0 the (2r + 1) square, 1 the row, 2 the column), bit 8 the kind. Each
// channel becomes the mean (soften) or the largest (thicken) of the texels of sampler 0 around
// the pixel, those past the picture's edge left out; radius 0 copies the image (the pre-pass).

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kOutlineStencilRoutineId = 0x555402D8;
constexpr u32 kOutlineFilterRoutineId = 0x555402D9;
constexpr u32 kOsFilterMax = 0x100;
// Half a code of an 8-bit id.
constexpr f32 kOsIdSlack = 0.5f / 255.0f;

constexpr u32 kOsInverse = 0; // 1 / width, 1 / height of sampler 0's texture
constexpr u32 kOsBlock = 1;   // 1-11: gOutline
constexpr u32 kOsBlockRows = 11;
constexpr u32 kOsDetectors = 12; // gOutlineDetectors row 0
static_assert(kOsDetectors < RoutineDrawData::kValues);

void prepareOutlineStencil(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = 0; k <= kOsDetectors; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    inverseTextureSize(c, out.values[kOsInverse]);
    floatConstant(c, "gOutline", out.values[kOsBlock], kOsBlockRows);
    floatConstant(c, "gOutlineDetectors", out.values[kOsDetectors]);
}

bool outlineStencil(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOutlineStencil);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32 du = d.values[kOsInverse][0], dv = d.values[kOsInverse][1];
    constexpr s32 kCross[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    f32 id[5];
    bool outside[5];
    for (u32 n = 0; n < 5; ++n) {
        const f32 at[4] = {u + static_cast<f32>(kCross[n][0]) * du, v + static_cast<f32>(kCross[n][1]) * dv,
                           0.0f, 0.0f};
        // A neighbour past the picture's edge is none: the screen's border is no outline.
        outside[n] = at[0] < 0.0f || at[0] > 1.0f || at[1] < 0.0f || at[1] > 1.0f;
        f32 texel[4];
        sampleLevel(c, 0, at, 0.0f, texel);
        id[n] = texel[0];
    }
    bool edge = false;
    for (u32 n = 1; n < 5 && !edge; ++n)
        edge = !outside[n] && std::fabs(id[n] - id[0]) > kOsIdSlack;
    if (!edge)
        return false;
    const f32(*block)[4] = &d.values[kOsBlock];
    for (u32 i = 0; i < 4; ++i) {
        if (d.values[kOsDetectors][i] == 0.0f)
            continue;
        if (id[0] < block[i][0] - kOsIdSlack || id[0] > block[i][1] + kOsIdSlack)
            continue;
        writeEncoded(c, d, block[5 + i]);
        return true;
    }
    return false;
}

bool outlineFilter(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareOutlineStencil);
    const u32 word = d.words[kDataOption];
    const s32 r = static_cast<s32>(word & 15u);
    const u32 axis = (word >> 4) & 3u;
    const bool largest = (word & kOsFilterMax) != 0;
    const s32 rx = axis == 2 ? 0 : r, ry = axis == 1 ? 0 : r;
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32 du = d.values[kOsInverse][0], dv = d.values[kOsInverse][1];
    f32 out[4] = {0, 0, 0, 0};
    f32 count = 0.0f;
    for (s32 j = -ry; j <= ry; ++j)
        for (s32 i = -rx; i <= rx; ++i) {
            const f32 at[4] = {u + static_cast<f32>(i) * du, v + static_cast<f32>(j) * dv, 0.0f, 0.0f};
            if (at[0] < 0.0f || at[0] > 1.0f || at[1] < 0.0f || at[1] > 1.0f)
                continue;
            f32 texel[4];
            sampleLevel(c, 0, at, 0.0f, texel);
            decodeColour(d.words[kDataDecode0], texel);
            for (u32 k = 0; k < 4; ++k)
                out[k] = largest ? std::max(out[k], texel[k]) : out[k] + texel[k];
            count += 1.0f;
        }
    if (!largest && count > 0.0f)
        for (f32& x : out)
            x /= count;
    writeEncoded(c, d, out);
    return true;
}

} // namespace

void addOutlineRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kOutlineStencilRoutineId, "outline from the stencil", "outlinestencil", kPixelStage,
                   outlineStencil, prepareOutlineStencil});
    out.push_back({kOutlineFilterRoutineId, "outline image filter", "outlinefilter", kPixelStage,
                   outlineFilter, prepareOutlineStencil});
}

} // namespace port::gpu

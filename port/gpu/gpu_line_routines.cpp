// The routines of textured lines and of the primitive lists' batches. Both vertex routines hand
// on the texture coordinate and then the colour, which is where their pixel routines read them.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cstring>

namespace port::gpu {
namespace {

// Position (x, y) and texture coordinate in the first register (the engine packs the layout's four
// floats into one), the colour in the second. Lines lie on the rows' centres as they are: no
// half-pixel move.
bool lineVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount < kScreenQuadOutputs)
        return false;
    const f32* a = c.inputs[0];
    const f32 position[4] = {a[0], a[1], 0.0f, 1.0f}, coords[4] = {a[2], a[3], 0.0f, 0.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

void prepareColour(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
}

// Sampler 0 at the first register, decoded, times the colour of the second: all four channels,
// or the colour channels with alpha 1.
template <class C> bool textureTimesColour(C& c, bool opaque) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColour);
    f32 colour[4];
    sampleDecoded(c, 0, c.inputs[0], d.words[kDataDecode0], colour);
    for (u32 k = 0; k < 4; ++k)
        colour[k] *= c.inputs[1][k];
    if (opaque)
        colour[3] = 1.0f;
    writeEncoded(c, d, colour);
    return true;
}

// The texture times the vertex colour; alpha 1, so what the lines draw is opaque.
template <class C> bool texturedLine(C& c) {
    return textureTimesColour(c, true);
}

// A textured line's channel form, for runs of one colour (params 0-3): the texel times it, alpha 1.
f32 texturedLineChannel(const f32* colour, u32 channel, f32 value) {
    return channel == 3 ? 1.0f : value * colour[channel];
}
[[gnu::flatten]] void texturedLineRunForm(RowShading& row) {
    const RowSampler& s = row.samplers[0];
    if (row.span != nullptr) {
        // The line form: the texel's codes for the line's colour.
        if (row.inputCount >= 2 && channelFormFits(row, s)) {
            row.span->sampler = 0;
            row.span->lineColour = 1;
            row.span->lineKey = channelKey(row, *row.context->drawData, 0, texturedLineChannel);
        }
        return;
    }
    if (row.inputCount < 2 || row.count == 0 || !channelFormFits(row, s)) {
        runForm<texturedLine<RowPixel>>(row);
        return;
    }
    RowChannelKey key = channelKey(row, *row.context->drawData, 0, texturedLineChannel);
    const f32* colour = row.inputs[0][1];
    std::copy(colour, colour + 4, key.params);
    // A short run of a new colour is not worth its table.
    constexpr u32 kTableRun = 16;
    const RowChannelCodes* codes = rowChannelCodes(key, row.count >= kTableRun);
    if (codes == nullptr) {
        runForm<texturedLine<RowPixel>>(row);
        return;
    }
    channelRun<texturedLine<RowPixel>>(
        row, s, *codes,
        [&](u32 i, f32& u, f32& v) {
            u = row.inputs[i][0][0];
            v = row.inputs[i][0][1];
        },
        [&](u32 i) {
            // Another colour: the body.
            if (std::memcmp(row.inputs[i][1], key.params, 4 * sizeof(f32)) == 0)
                return false;
            runPixel<texturedLine<RowPixel>>(row, i);
            return true;
        });
}

// The batch vertex routine's matrix: rows 0-3, and [4][0] 1 when it is set.
constexpr u32 kBatchMatrix = 0, kBatchMatrixSet = 4;

void prepareBatchVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    floatConstant(c, "gViewProjection", out.values[kBatchMatrix], 4);
    bool set = false;
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            set = set || out.values[kBatchMatrix + r][k] != 0.0f;
    out.values[kBatchMatrixSet][0] = set ? 1.0f : 0.0f;
}

// Position (x, y, z), colour, texture coordinate: the primitive lists' vertex. The position goes
// through the view-projection rows (row vector) when the draw sets them, else it is clip space.
bool batchVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBatchVertex);
    const f32 p[4] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2], 1.0f};
    f32 position[4] = {p[0], p[1], p[2], 1.0f};
    if (d.values[kBatchMatrixSet][0] != 0.0f)
        for (u32 k = 0; k < 4; ++k)
            position[k] = p[0] * d.values[kBatchMatrix][k] + p[1] * d.values[kBatchMatrix + 1][k] +
                          p[2] * d.values[kBatchMatrix + 2][k] + d.values[kBatchMatrix + 3][k];
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], c.inputs[2], sizeof c.outputs[1]);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

template <class C> bool batch(C& c) {
    return textureTimesColour(c, false);
}

// The batch's channel form, for runs of one colour (params 0-3): the texel times it.
f32 batchChannel(const f32* colour, u32 channel, f32 value) {
    return value * colour[channel];
}
[[gnu::flatten]] void batchRunForm(RowShading& row) {
    const RowSampler& s = row.samplers[0];
    // Texels to the target as the unblended forms hand them, or colours for a target that blends.
    const bool colours = row.target == RowTarget::Other;
    const bool fits = colours
                          ? s.kind == RowSampler::Kind::Point && s.channels != nullptr && !s.channels->half
                          : channelFormFits(row, s);
    if (row.span != nullptr)
        return;
    if (row.inputCount < 2 || row.count == 0 || !fits) {
        runForm<batch<RowPixel>>(row);
        return;
    }
    RowChannelKey key = channelKey(row, *row.context->drawData, 0, batchChannel);
    const f32* colour = row.inputs[0][1];
    std::copy(colour, colour + 4, key.params);
    // A short run of a new colour is not worth its table.
    constexpr u32 kTableRun = 16;
    const RowChannelCodes* codes = rowChannelCodes(key, row.count >= kTableRun);
    if (codes == nullptr) {
        runForm<batch<RowPixel>>(row);
        return;
    }
    const auto coordOf = [&](u32 i, f32& u, f32& v) {
        u = row.inputs[i][0][0];
        v = row.inputs[i][0][1];
    };
    const auto special = [&](u32 i) {
        // Another colour: the body.
        if (std::memcmp(row.inputs[i][1], key.params, 4 * sizeof(f32)) == 0)
            return false;
        runPixel<batch<RowPixel>>(row, i);
        return true;
    };
    if (colours)
        channelColourRun<batch<RowPixel>>(row, s, *codes, coordOf, special);
    else
        channelRun<batch<RowPixel>>(row, s, *codes, coordOf, special);
}

template <class C> bool batchColour(C& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    std::optional<RoutineDrawData> local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColour);
    writeEncoded(c, d, c.inputs[1]);
    return true;
}

} // namespace

void addLineRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kLineVertexRoutineId, "line vertex", "linevertex", kVertexStage, lineVertex});
    out.push_back({kTexturedLineRoutineId, "textured line", "texturedline", kPixelStage,
                   texturedLine<ShaderRoutineContext>, prepareColour, texturedLineRunForm});
    out.push_back({kBatchVertexRoutineId, "batch vertex", "batchvertex", kVertexStage, batchVertex,
                   prepareBatchVertex});
    out.push_back({kBatchRoutineId, "batch", "batch", kPixelStage, batch<ShaderRoutineContext>, prepareColour,
                   batchRunForm});
    out.push_back({kBatchColorRoutineId, "batch colour", "batchcolor", kPixelStage,
                   batchColour<ShaderRoutineContext>, prepareColour, runForm<batchColour<RowPixel>>});
}

} // namespace port::gpu

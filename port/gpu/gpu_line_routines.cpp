// The routines of textured lines and of the primitive lists' batches. The vertex routines hand
// on the texture coordinate and then the colour, which is where their pixel routines read them.

#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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
    LocalDrawData local;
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

// The point (x, y, z) through the view-projection rows as a row vector, or as it is (clip space)
// when the draw does not set them.
void throughBatchMatrix(const RoutineDrawData& d, const f32* p, f32 out[4]) {
    f32 position[4] = {p[0], p[1], p[2], 1.0f};
    if (d.values[kBatchMatrixSet][0] != 0.0f)
        for (u32 k = 0; k < 4; ++k)
            position[k] = p[0] * d.values[kBatchMatrix][k] + p[1] * d.values[kBatchMatrix + 1][k] +
                          p[2] * d.values[kBatchMatrix + 2][k] + d.values[kBatchMatrix + 3][k];
    std::memcpy(out, position, sizeof position);
}

// Position (x, y, z), colour, texture coordinate: the primitive lists' vertex. The position goes
// through the view-projection rows (row vector) when the draw sets them, else it is clip space.
bool batchVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBatchVertex);
    throughBatchMatrix(d, c.inputs[0], c.outputs[0]);
    std::memcpy(c.outputs[1], c.inputs[2], sizeof c.outputs[1]);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

// The billboard vertex routine's values after the batch matrix: the camera's right and up axes
// (rows 0 and 1 of "gInverseView", the camera's world matrix) and the texel scale.
constexpr u32 kBillboardRight = 5, kBillboardUp = 6, kBillboardTexelScale = 7;
static_assert(kBillboardTexelScale < RoutineDrawData::kValues);

void prepareBillboardVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareBatchVertex(c, out);
    f32 camera[4][4] = {};
    floatConstant(c, "gInverseView", camera[0], 4);
    bool set = false;
    for (u32 k = 0; k < 8; ++k)
        set = set || camera[k / 4][k % 4] != 0.0f;
    // A draw that sets no camera looks down -z with x right and y up.
    static constexpr f32 kRight[4] = {1, 0, 0, 0}, kUp[4] = {0, 1, 0, 0};
    const f32* right = set ? camera[0] : kRight;
    const f32* up = set ? camera[1] : kUp;
    std::copy(right, right + 4, out.values[kBillboardRight]);
    std::copy(up, up + 4, out.values[kBillboardUp]);
    floatConstant(c, "gPrimTexelScale", out.values[kBillboardTexelScale]);
}

// A corner's offset from its centre by its size and angle words and its corner codes: size =
// (size word + 32768) / 256, angle = ((angle word + 0x8000) & 0xFFF) / 4096 of a turn, and a 64-texel
// cell (codes 128 +- 8) spans `size`.
struct CornerSpread {
    f32 across, along;
};
CornerSpread cornerSpread(const f32* shape, const f32* codes) {
    const f32 size = (shape[0] + 32768.0f) / 256.0f;
    const u32 units = static_cast<u32>(static_cast<s32>(shape[1]) + 0x8000) & 0xFFFu;
    const f32 angle = static_cast<f32>(units) * (2.0f * std::numbers::pi_v<f32> / 4096.0f);
    const f32 r = std::cos(angle), s = std::sin(angle);
    const f32 x = (codes[0] - 128.0f) * size / 16.0f, y = (codes[1] - 128.0f) * size / 16.0f;
    return {x * r - y * s, x * s + y * r};
}

// The particle billboards' vertex: every corner carries the particle's centre and its own corner
// codes, and the routine moves it out in the camera plane. Registers, as the billboard layout
// declares them: 0 the centre (x, y, z); 1 the colour; 2 the texel u, v (then the vertex word and
// the scalar, unused) as signed 16-bit values, so that a cell mirrored at the texture's edge
// reaches texel -1 rather than 65535; 3 the size and angle words (s16); 4 the corner codes x, y
// (then the shade and texture index, unused) as bytes. With size = (size word + 32768) / 256 and
// angle = ((angle word + 0x8000) & 0xFFF) / 4096 of a turn, the corner lies at
// ((code x - 128) r - (code y - 128) s, (code x - 128) s + (code y - 128) r) x size / 16 along the
// camera's right and up axes (r, s the angle's cosine and sine): a 64-texel cell (codes 128 +- 8)
// spans `size` world units. The centre plus that offset goes through the view-projection as the
// batch vertex's position does; the texture coordinate is the texel times "gPrimTexelScale"
// (1 / width, 1 / height). A plain batch vertex (three registers) is handed to the batch vertex
// routine, so that a draw left with this routine selected still draws its plain primitives.
bool billboardVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 3)
        return batchVertex(c);
    if (c.inputCount < 5 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBillboardVertex);
    const f32* texel = c.inputs[2];
    const CornerSpread spread = cornerSpread(c.inputs[3], c.inputs[4]);
    const f32 across = spread.across, along = spread.along;
    const f32* right = d.values[kBillboardRight];
    const f32* up = d.values[kBillboardUp];
    f32 p[3];
    for (u32 k = 0; k < 3; ++k)
        p[k] = c.inputs[0][k] + across * right[k] + along * up[k];
    throughBatchMatrix(d, p, c.outputs[0]);
    const f32* scale = d.values[kBillboardTexelScale];
    const f32 coords[4] = {texel[0] * scale[0], texel[1] * scale[1], 0.0f, 1.0f};
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

// The texture coordinate unit of the particle polygons' vertices.
constexpr f32 kPolygonUvUnits = 4096.0f;

// The particle polygons' vertex: registers, as the polygon layout declares them, 0 the corner
// (x, y, z), 1 the colour, 2 u and v in 4096ths (then the vertex word and the scalar, unused) as
// signed 16-bit values; any further registers (normal, tangent, texture index) are not read. The
// corner goes through the view-projection as the batch vertex's position does; the texture
// coordinate is (u / 4096, v / 4096).
bool polygonVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareBatchVertex);
    throughBatchMatrix(d, c.inputs[0], c.outputs[0]);
    const f32* uv = c.inputs[2];
    const f32 coords[4] = {uv[0] / kPolygonUvUnits, uv[1] / kPolygonUvUnits, 0.0f, 1.0f};
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

// The ribbon vertex routine's values after the batch matrix: the camera's right axis and place
// (rows 0 and 3 of "gInverseView").
constexpr u32 kRibbonRight = 5, kRibbonEye = 6;
static_assert(kRibbonEye < RoutineDrawData::kValues);

void prepareRibbonVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareBatchVertex(c, out);
    f32 camera[4][4] = {};
    floatConstant(c, "gInverseView", camera[0], 4);
    bool set = false;
    for (u32 k = 0; k < 16; ++k)
        set = set || camera[k / 4][k % 4] != 0.0f;
    // A draw that sets no camera looks down -z from the origin with x right.
    static constexpr f32 kRight[4] = {1, 0, 0, 0}, kEye[4] = {0, 0, 0, 1};
    const f32* right = set ? camera[0] : kRight;
    const f32* eye = set ? camera[3] : kEye;
    std::copy(right, right + 4, out.values[kRibbonRight]);
    std::copy(eye, eye + 4, out.values[kRibbonEye]);
}

// The particle ribbons' vertex: the two vertices of a pair carry their point and opposite signed
// widths. Registers, as the ribbon layout declares them: 0 the point (x, y, z); 1 the colour; 2 u
// and v (then the vertex word and the scalar, unused) as signed 16-bit values; 3 the width word
// (x 16, its sign the side) as a signed 16-bit value; 4 the tangent's bytes (c + 1) x 127.5 (then
// the texture index, unused). The vertex lies width / 16 from its point along the unit vector
// across the tangent and the line of sight (tangent x (eye - point)), so that the ribbon faces the
// camera; where the two are (within the bytes' rounding) parallel or the tangent is none, along the
// camera's right axis. It then goes through the view-projection as the batch vertex's position
// does. The texture
// coordinate is (u + 32767) / 256, (v + 32767) / 256: the arc-length encoding's repeats (a cell's
// texels, read the same way, land on the texture's repeats).
bool ribbonVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 5 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareRibbonVertex);
    const f32* p = c.inputs[0];
    const f32* tex = c.inputs[2];
    const f32 width = c.inputs[3][0] / 16.0f;
    const f32* bytes = c.inputs[4];
    const f32 t[3] = {bytes[0] / 127.5f - 1.0f, bytes[1] / 127.5f - 1.0f, bytes[2] / 127.5f - 1.0f};
    const f32* eye = d.values[kRibbonEye];
    const f32 s[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    f32 across[3] = {t[1] * s[2] - t[2] * s[1], t[2] * s[0] - t[0] * s[2], t[0] * s[1] - t[1] * s[0]};
    const f32 length = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
    const f32 tangent = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    const f32 sight = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Below this sine of the angle between them the bytes' rounding (1 / 127.5 a component) could
    // be all there is: the tangent is taken as none or as parallel to the line of sight.
    constexpr f32 kLeastSine = 0.02f;
    const bool useRight = !(length > kLeastSine * tangent * sight) || tangent < kLeastSine;
    const f32* right = d.values[kRibbonRight];
    for (u32 k = 0; k < 3; ++k)
        across[k] = useRight ? right[k] : across[k] / length;
    const f32 moved[3] = {p[0] + width * across[0], p[1] + width * across[1], p[2] + width * across[2]};
    throughBatchMatrix(d, moved, c.outputs[0]);
    const f32 coords[4] = {(tex[0] + 32767.0f) / 256.0f, (tex[1] + 32767.0f) / 256.0f, 0.0f, 1.0f};
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

// The screen vertex routines' values: the screen block's scales and the texel scale.
constexpr u32 kScreenScale = 0, kScreenTexelScale = 1;

void prepareScreenVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    floatConstant(c, "gPrimScreen", out.values[kScreenScale]);
    floatConstant(c, "gPrimTexelScale", out.values[kScreenTexelScale]);
}

// A point in screen pixels (x right, y down from the top left) to clip space by the screen block's
// 1 / width and -1 / height, and its texels to texture coordinates.
void screenVertexOut(ShaderRoutineContext& c, const RoutineDrawData& d, f32 x, f32 y, const f32* texel) {
    const f32* scale = d.values[kScreenScale];
    const f32 position[4] = {2.0f * x * scale[0] - 1.0f, 2.0f * y * scale[1] + 1.0f, 0.0f, 1.0f};
    const f32* texelScale = d.values[kScreenTexelScale];
    const f32 coords[4] = {texel[0] * texelScale[0], texel[1] * texelScale[1], 0.0f, 1.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
}

// The 2D effects' sprite corners: registers 0 the position (pixels), 1 the colour, 2 the texel u, v
// (then the words) as 16-bit values; the rest is not read.
bool screenQuadVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenVertex);
    screenVertexOut(c, d, c.inputs[0][0], c.inputs[0][1], c.inputs[2]);
    return true;
}

// The 2D effects' ribbon pairs: as the sprite corners, with register 3 the width word (half-width
// x 16, its sign the side) and 4 the point's direction bytes (c + 1) x 127.5. The vertex lies
// width / 16 from its point across the direction (its normal (-y, x) in screen pixels).
bool screenRibbonVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 5 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenVertex);
    const f32 width = c.inputs[3][0] / 16.0f;
    const f32 dx = c.inputs[4][0] / 127.5f - 1.0f, dy = c.inputs[4][1] / 127.5f - 1.0f;
    const f32 length = std::sqrt(dx * dx + dy * dy);
    // A direction lost in the bytes' rounding spreads the pair vertically.
    const f32 nx = length > 0.02f ? -dy / length : 0.0f, ny = length > 0.02f ? dx / length : 1.0f;
    screenVertexOut(c, d, c.inputs[0][0] + width * nx, c.inputs[0][1] + width * ny, c.inputs[2]);
    return true;
}

// The lens-flare elements' corners: every corner carries its element's position and its own corner
// codes, and the routine spreads it in the screen plane. Registers, as the lens-flare layout
// declares them: 0 the position (pixels, x right, y down); 1 the colour; 2 the texel u, v as 16-bit
// values; 3 the size and angle words (s16); 4 the corner codes x, y as bytes. Size and angle read
// as the billboard corners': a 64-texel cell (codes 128 +- 8) spans `size` pixels, turned by the
// angle; the corner then goes to clip space and its texels to texture coordinates as the screen
// quads' do.
bool lensFlareVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 5 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareScreenVertex);
    const CornerSpread spread = cornerSpread(c.inputs[3], c.inputs[4]);
    screenVertexOut(c, d, c.inputs[0][0] + spread.across, c.inputs[0][1] + spread.along, c.inputs[2]);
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
    LocalDrawData local;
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
    out.push_back({kBillboardVertexRoutineId, "billboard vertex", "billboardvertex", kVertexStage,
                   billboardVertex, prepareBillboardVertex});
    out.push_back({kPolygonVertexRoutineId, "polygon vertex", "polygonvertex", kVertexStage, polygonVertex,
                   prepareBatchVertex});
    out.push_back({kRibbonVertexRoutineId, "ribbon vertex", "ribbonvertex", kVertexStage, ribbonVertex,
                   prepareRibbonVertex});
    out.push_back({kScreenQuadVertexRoutineId, "screen quad vertex", "screenquadvertex", kVertexStage,
                   screenQuadVertex, prepareScreenVertex});
    out.push_back({kScreenRibbonVertexRoutineId, "screen ribbon vertex", "screenribbonvertex", kVertexStage,
                   screenRibbonVertex, prepareScreenVertex});
    out.push_back({kLensFlareVertexRoutineId, "lens flare vertex", "lensflarevertex", kVertexStage,
                   lensFlareVertex, prepareScreenVertex});
    // The batches read the texture coordinate and the colour alone, whatever their vertices hand on.
    out.push_back({kBatchRoutineId, "batch", "batch", kPixelStage, batch<ShaderRoutineContext>, prepareColour,
                   batchRunForm, 2});
    out.push_back({kBatchColorRoutineId, "batch colour", "batchcolor", kPixelStage,
                   batchColour<ShaderRoutineContext>, prepareColour, runForm<batchColour<RowPixel>>, 2});
}

} // namespace port::gpu

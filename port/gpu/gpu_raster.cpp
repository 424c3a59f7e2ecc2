#include "port/gpu/gpu_raster.h"

#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/gpu_workers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>

namespace port::gpu {

u32 vertexElementSize(u32 type) {
    // Bytes, by VertexType.
    static constexpr u8 kSizes[kVertexTypeCount] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < kVertexTypeCount ? kSizes[type] : 0;
}

namespace {

template <class T> T loadVertex(const u8* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// One element of a vertex as four floats; missing components are 0, w is 1.
void fetchElement(u32 type, const u8* at, f32 out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
    // Each size its own copy: one of a size known only at run time is a library call.
    case kVertexFloat1:
        std::memcpy(out, at, 4);
        return;
    case kVertexFloat2:
        std::memcpy(out, at, 8);
        return;
    case kVertexFloat3:
        std::memcpy(out, at, 12);
        return;
    case kVertexFloat4:
        std::memcpy(out, at, 16);
        return;
    case kVertexColour:
        out[0] = at[2] / 255.0f;
        out[1] = at[1] / 255.0f;
        out[2] = at[0] / 255.0f;
        out[3] = at[3] / 255.0f;
        return;
    case kVertexUByte4:
        for (u32 i = 0; i < 4; ++i)
            out[i] = at[i];
        return;
    case kVertexShort2:
    case kVertexShort4:
        for (u32 i = 0; i < (type == kVertexShort2 ? 2u : 4u); ++i)
            out[i] = loadVertex<s16>(at + 2 * i);
        return;
    case kVertexUByte4N:
        for (u32 i = 0; i < 4; ++i)
            out[i] = at[i] / 255.0f;
        return;
    case kVertexShort2N:
    case kVertexShort4N:
        for (u32 i = 0; i < (type == kVertexShort2N ? 2u : 4u); ++i)
            out[i] = std::max(-1.0f, loadVertex<s16>(at + 2 * i) / 32767.0f);
        return;
    case kVertexUShort2N:
    case kVertexUShort4N:
        for (u32 i = 0; i < (type == kVertexUShort2N ? 2u : 4u); ++i)
            out[i] = loadVertex<u16>(at + 2 * i) / 65535.0f;
        return;
    case kVertexUDec3: {
        const u32 w = loadVertex<u32>(at);
        out[0] = static_cast<f32>(w & 0x3FF);
        out[1] = static_cast<f32>((w >> 10) & 0x3FF);
        out[2] = static_cast<f32>((w >> 20) & 0x3FF);
        return;
    }
    case kVertexDec3N: {
        const u32 w = loadVertex<u32>(at);
        for (u32 i = 0; i < 3; ++i) {
            const s32 v = static_cast<s32>(w << (22 - 10 * i)) >> 22;
            out[i] = std::max(-1.0f, v / 511.0f);
        }
        return;
    }
    case kVertexFloat16x2:
    case kVertexFloat16x4:
        for (u32 i = 0; i < (type == kVertexFloat16x2 ? 2u : 4u); ++i)
            out[i] = floatOfHalf(loadVertex<u16>(at + 2 * i));
        return;
    default:
        return;
    }
}

bool isFloatFormat(Format f) {
    return f == Format::A16B16G16R16F || f == Format::A32B32G32R32F || f == Format::R32F ||
           f == Format::G32R32F || f == Format::R16F || f == Format::G16R16F;
}

// The factor of one blend input for channel `c` (3 is alpha).
f32 blendFactor(u32 factor, u32 c, const f32 src[4], const f32 dst[4], const f32 constant[4]) {
    switch (factor) {
    case 1:
        return 0.0f;
    case 3:
        return src[c];
    case 4:
        return 1.0f - src[c];
    case 5:
    case 12: // both-source-alpha as a source factor
        return src[3];
    case 6:
    case 13:
        return 1.0f - src[3];
    case 7:
        return dst[3];
    case 8:
        return 1.0f - dst[3];
    case 9:
        return dst[c];
    case 10:
        return 1.0f - dst[c];
    case 11:
        return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    case 14:
        return constant[c];
    case 15:
        return 1.0f - constant[c];
    default:
        return 1.0f;
    }
}

f32 blendOp(u32 op, f32 s, f32 d, f32 sf, f32 df) {
    switch (op) {
    case 2:
        return s * sf - d * df;
    case 3:
        return d * df - s * sf;
    case 4:
        return std::min(s, d);
    case 5:
        return std::max(s, d);
    default:
        return s * sf + d * df;
    }
}

} // namespace

f32 levelOfDetailAt(const Interpolants& p, const f32 (*inputs)[4], u32 count, f32 px, f32 py,
                    const SamplerSetup& sampler, const f32 coord[4], NeighbourCoords& kept,
                    const f32 (*rightInputs)[4]) {
    if (!p.gradients)
        return 0.0f;
    for (u32 r = 0; r < count; ++r) {
        // Both compares taken before the branch: one branch a register, not two (or four, with
        // the no-number tests).
        if (!((inputs[r][0] == coord[0]) & (inputs[r][1] == coord[1])))
            continue;
        // Only the register's first two channels, at the neighbours right and below.
        const auto at = [&](f32 x, f32 y, f32 out[2]) {
            const f32 dx = x - p.originX, dy = y - p.originY;
            const f32 w = planeW(p, dx, dy);
            out[0] = planeValue(p.v[r][0], dx, dy, w);
            out[1] = planeValue(p.v[r][1], dx, dy, w);
        };
        if (kept.reg != static_cast<s32>(r)) {
            if (rightInputs != nullptr) {
                kept.right[0] = rightInputs[r][0];
                kept.right[1] = rightInputs[r][1];
            } else {
                at(px + 1.0f, py, kept.right);
            }
            at(px, py + 1.0f, kept.down);
            kept.reg = static_cast<s32>(r);
        }
        // The four differences (u and v to the right, u and v below) in lanes, each scaled and
        // squared as one by one.
        using Lanes = f32 __attribute__((vector_size(16)));
        const f32* extent = sampler.extent;
        const Lanes neighbour = {kept.right[0], kept.right[1], kept.down[0], kept.down[1]};
        const Lanes d = (neighbour - Lanes{coord[0], coord[1], coord[0], coord[1]}) *
                        Lanes{extent[0], extent[1], extent[0], extent[1]};
        const Lanes squares = d * d;
        // The root of the larger square is the larger root, to the bit (a square that is not a
        // number stays one on either side, as std::max keeps its first).
        const f32 square = std::max(squares[0] + squares[1], squares[2] + squares[3]);
        // Unbiased, every level of detail up to 0 magnifies from the top level alike. The root is
        // at most 1 exactly where the square is at most the float after 1 (whose root rounds to 1),
        // so a magnified sample takes no root.
        if (square <= kLargestSquareOfRootOne && sampler.bias == 0.0f)
            return 0.0f;
        const f32 rho = std::sqrt(square);
        return rho > 0.0f ? std::log2(rho) : -16.0f;
    }
    return 0.0f;
}

void blendPixel(const DrawSetup& setup, const f32 src[4], const f32 dst[4], f32 out[4]) {
    for (u32 c = 0; c < 4; ++c) {
        const u32* codes = setup.blendCodes[c == 3 ? 1 : 0];
        out[c] = blendOp(codes[2], src[c], dst[c], blendFactor(codes[0], c, src, dst, setup.blendConstant),
                         blendFactor(codes[1], c, src, dst, setup.blendConstant));
    }
}

namespace {

// What a pixel routine's sample calls see of the pixel being shaded.
struct PixelSampling {
    const DrawSetup* setup;
    const Interpolants* planes;
    const f32 (*inputs)[4];
    f32 px, py;
    NeighbourCoords neighbours;
};

void evaluate(const Interpolants& p, f32 px, f32 py, u32 count, f32 (*out)[4]) {
    const f32 dx = px - p.originX, dy = py - p.originY;
    const f32 w = planeW(p, dx, dy);
    for (u32 r = 0; r < count; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[r][c] = planeValue(p.v[r][c], dx, dy, w);
}

f32 levelOfDetail(PixelSampling& s, u32 sampler, const f32 coord[4]) {
    if (s.planes == nullptr)
        return 0.0f;
    return levelOfDetailAt(*s.planes, s.inputs, s.setup->varyings, s.px, s.py, s.setup->samplers[sampler],
                           coord, s.neighbours);
}

// What a sampler number outside the stage's samplers reads: nothing bound.
const SamplerSetup kNothingBound{};

void pixelSample(void* user, u32 sampler, const f32 coord[4], f32 out[4]) {
    auto& s = *static_cast<PixelSampling*>(user);
    const bool known = sampler < kPixelSamplers;
    const f32 lod = known && ((s.setup->needsLod >> sampler) & 1) ? levelOfDetail(s, sampler, coord) : 0.0f;
    sampleTexture(known ? s.setup->samplers[sampler] : kNothingBound, coord, lod, false, out);
}

void pixelSampleLevel(void* user, u32 sampler, const f32 coord[4], f32 level, f32 out[4]) {
    const auto& s = *static_cast<const PixelSampling*>(user);
    sampleTexture(sampler < kPixelSamplers ? s.setup->samplers[sampler] : kNothingBound, coord, level, true,
                  out);
}

// Vertex sampler n is the device's sampler 257 + n.
const SamplerSetup& vertexSampler(void* user, u32 sampler) {
    const auto& setup = *static_cast<const DrawSetup*>(user);
    return sampler < kVertexSamplers ? setup.samplers[kPixelSamplers + 1 + sampler] : kNothingBound;
}

void vertexSample(void* user, u32 sampler, const f32 coord[4], f32 out[4]) {
    sampleTexture(vertexSampler(user, sampler), coord, 0.0f, false, out);
}

void vertexSampleLevel(void* user, u32 sampler, const f32 coord[4], f32 level, f32 out[4]) {
    sampleTexture(vertexSampler(user, sampler), coord, level, true, out);
}

void setRegisters(ShaderRoutineContext& c, const ConstantFile& file) {
    c.floatRegisters = file.floats;
    c.floatRegisterCount = kFloatConstantRegisters;
    c.intRegisters = file.ints;
    c.intRegisterCount = kIntConstantRegisters;
    c.boolRegisters = file.bools;
    c.boolRegisterCount = kBoolConstantRegisters;
}

// The pixel samplers a routine reads, by bit: the layer's copies and reductions read sampler 0
// alone; any other routine may read them all.
u32 samplersRead(u32 routine) {
    return copiesSamplerZero(routine) ? 1u : ~0u;
}

u32 depthOf(f32 z) {
    return depthBits(z);
}

} // namespace

bool levelsHoldTarget(const TextureLevelSource& source, const RasterTargets& t) {
    for (const std::shared_ptr<LevelStorage>& level : source.levels()) {
        if (t.depth != nullptr && level.get() == &t.depth->storage())
            return true;
        for (const MemorySurface* target : t.colour)
            if (target != nullptr && level.get() == &target->storage())
                return true;
    }
    return false;
}

u32 pixelSamplersRead(const DrawState& s) {
    if (s.pixelShader == nullptr || s.vertexShader == nullptr)
        return ~0u;
    ShaderRoutine entry = nullptr;
    const ShaderBlobDesc* table = nullptr;
    if (!shaderBinding(*s.pixelShader, entry, table))
        return ~0u;
    // The context the draw's set-up prepares the routine with: a sampler is bound where
    // prepareSampler gives it a source.
    ShaderRoutineContext c;
    setRegisters(c, s.pixelConstants);
    c.table = table;
    c.boundSamplers = 0;
    for (u32 i = 0; i < kPixelSamplers && i < 32; ++i)
        if (const TextureLevelSource* source = s.levelsOf(i); source != nullptr && !source->levels().empty())
            c.boundSamplers |= 1u << i;
    return modelSamplersRead(s.pixelShader->routineId(), s.vertexShader->routineId(), c);
}

DrawSetup::DrawSetup(const DrawState& s, const RasterTargets& t, const RasterOptions& o)
    : DrawSetup(s, t, o, std::vector<RowSampler>{}, std::vector<std::shared_ptr<const f32[]>>{}) {}

DrawSetup::DrawSetup(const DrawState& s, const RasterTargets& t, const RasterOptions& o,
                     std::vector<RowSampler>&& keptLevels,
                     std::vector<std::shared_ptr<const f32[]>>&& keptCopies)
    : state(s), targets(t), options(o), rowLevelSamplers(std::move(keptLevels)),
      floatCopies(std::move(keptCopies)) {
    rowLevelSamplers.clear();
    floatCopies.clear();
    for (u32 i = 0; i < kSamplerSlots; ++i)
        prepareSampler(s, i, samplers[i]);
    // A target left on a pixel sampler the routines never read is unbound: the draw then reads
    // nothing it writes, and goes with the others (DrawingDevice::samplesTargetsLocked agrees).
    // The plain path, the reference, keeps it.
    if (!o.plain) {
        u32 held = 0;
        for (u32 i = 0; i < kPixelSamplers && i < 32; ++i)
            if (samplers[i].source != nullptr && levelsHoldTarget(*samplers[i].source, t))
                held |= 1u << i;
        if (const u32 unread = held != 0 ? held & ~pixelSamplersRead(s) : 0; unread != 0)
            for (u32 i = 0; i < kPixelSamplers && i < 32; ++i)
                if (((unread >> i) & 1) != 0)
                    samplers[i] = SamplerSetup{};
    }
    depthBound = t.depth != nullptr;
    depthTest = depthBound && s.state(RenderState::ZEnable) != 0;
    depthWrite = depthTest && s.state(RenderState::ZWriteEnable) != 0;
    stencil = depthBound && s.state(RenderState::StencilEnable) != 0;
    alphaTest = s.state(RenderState::AlphaTestEnable) != 0;
    blend = s.state(RenderState::AlphaBlendEnable) != 0;
    userClip = (s.state(RenderState::ClipPlaneEnable) & 1u) != 0;
    stencilRef = s.state(RenderState::StencilRef) & 0xFF;
    stencilMask = s.state(RenderState::StencilMask) & 0xFF;
    stencilWriteMask = s.state(RenderState::StencilWriteMask) & 0xFF;
    const bool twoSided = s.state(RenderState::TwoSidedStencilMode) != 0;
    for (u32 back = 0; back < 2; ++back) {
        const bool ccwFace = back == 1 && twoSided;
        stencilFunc[back] = s.state(ccwFace ? RenderState::CcwStencilFunc : RenderState::StencilFunc);
        stencilOps[back][0] = s.state(ccwFace ? RenderState::CcwStencilFail : RenderState::StencilFail);
        stencilOps[back][1] = s.state(ccwFace ? RenderState::CcwStencilZFail : RenderState::StencilZFail);
        stencilOps[back][2] = s.state(ccwFace ? RenderState::CcwStencilPass : RenderState::StencilPass);
    }
    alphaFunc = s.state(RenderState::AlphaFunc);
    alphaRef = s.state(RenderState::AlphaRef) & 0xFF;
    if (userClip) {
        static constexpr RenderState kPlane[4] = {RenderState::ClipPlane0A, RenderState::ClipPlane0B,
                                                  RenderState::ClipPlane0C, RenderState::ClipPlane0D};
        for (u32 k = 0; k < 4; ++k)
            clipPlane[k] = std::bit_cast<f32>(s.state(kPlane[k]));
    }
    for (u32 i = 0; i < kRenderTargetSlots; ++i) {
        static constexpr RenderState kMasks[4] = {
            RenderState::ColorWriteEnable, RenderState::ColorWriteEnable1, RenderState::ColorWriteEnable2,
            RenderState::ColorWriteEnable3};
        writeMask[i] = t.colour[i] != nullptr ? s.state(kMasks[i]) & 0xF : 0;
        floatTarget[i] = t.colour[i] != nullptr && isFloatFormat(t.colour[i]->format());
    }
    area = t.area;
    // Depth and stencil live only where the depth surface is.
    if (depthBound) {
        area.right = std::min(area.right, static_cast<s32>(t.depth->width()));
        area.bottom = std::min(area.bottom, static_cast<s32>(t.depth->height()));
    }
    // A shader the layer made has its blob read already; another's is read now.
    const auto outputsOf = [](const Shader& shader, std::vector<ShaderOutputSemantic>& read) {
        ShaderRoutine entry = nullptr;
        const ShaderBlobDesc* desc = nullptr;
        if (shaderBinding(shader, entry, desc))
            return &desc->outputs;
        read.clear();
        readShaderOutputSemantics(shader.code().data(), static_cast<u32>(shader.code().size()), read);
        return const_cast<const std::vector<ShaderOutputSemantic>*>(&read);
    };
    std::vector<ShaderOutputSemantic> read;
    varyings = kMaxVaryings;
    if (const auto* outputs = outputsOf(*s.vertexShader, read); !outputs->empty())
        varyings = std::min<u32>(kMaxVaryings, static_cast<u32>(outputs->size()) - 1);
    for (const ShaderOutputSemantic& o : *outputsOf(*s.pixelShader, read))
        if (o.usage == kUsageDepth)
            pixelDepth = true;
    for (u32 i = 0; i < kPixelSamplers; ++i) {
        const BaseTexture* texture = s.textures[i];
        const auto& ss = s.samplerStates[i];
        if (texture != nullptr &&
            (texture->levelCount() > 1 ||
             ss[static_cast<u32>(SamplerState::MinFilter)] != ss[static_cast<u32>(SamplerState::MagFilter)]))
            needsLod |= 1u << i;
    }
    const u32 factor = s.state(RenderState::BlendFactor);
    blendConstant[0] = static_cast<f32>((factor >> 16) & 0xFF) / 255.0f;
    blendConstant[1] = static_cast<f32>((factor >> 8) & 0xFF) / 255.0f;
    blendConstant[2] = static_cast<f32>(factor & 0xFF) / 255.0f;
    blendConstant[3] = static_cast<f32>(factor >> 24) / 255.0f;
    const bool separate = s.state(RenderState::SeparateAlphaBlendEnable) != 0;
    // Factors blendFactor gives alike for every pixel; false for those that read a colour.
    const auto constantFactor = [&](u32 code, u32 c, f32& out) {
        if (code == 1)
            out = 0.0f;
        else if (code == 14)
            out = blendConstant[c];
        else if (code == 15)
            out = 1.0f - blendConstant[c];
        else if (code == 0 || code == 2 || code > 15)
            out = 1.0f;
        else
            return false;
        return true;
    };
    for (u32 alpha = 0; alpha < 2; ++alpha) {
        const bool own = alpha == 1 && separate;
        u32 sf = s.state(own ? RenderState::SrcBlendAlpha : RenderState::SrcBlend);
        u32 df = s.state(own ? RenderState::DestBlendAlpha : RenderState::DestBlend);
        // The both-alpha factors set the destination factor too.
        if (sf == 12)
            df = 6;
        else if (sf == 13)
            df = 5;
        blendCodes[alpha][0] = sf;
        blendCodes[alpha][1] = df;
        blendCodes[alpha][2] = s.state(own ? RenderState::BlendOpAlpha : RenderState::BlendOp);
    }
    constantBlend = blend;
    for (u32 c = 0; c < 4; ++c) {
        const u32* codes = blendCodes[c == 3 ? 1 : 0];
        const bool adds = codes[2] < 2 || codes[2] > 5; // blendOp's sum
        constantBlend = constantBlend && adds && constantFactor(codes[0], c, blendSource[c]) &&
                        constantFactor(codes[1], c, blendDest[c]);
    }
    // blendFactor's choice and blendOp's signs by lane; the source and target lanes are picked
    // by bits, so every factor is the very value blendFactor gives.
    laneBlend = true;
    for (u32 c = 0; c < 4; ++c) {
        const u32* codes = blendCodes[c == 3 ? 1 : 0];
        if (codes[2] == 4 || codes[2] == 5)
            laneBlend = false;
        blendLanes.flip[0][c] = codes[2] == 3 ? 0x80000000u : 0;
        blendLanes.flip[1][c] = codes[2] == 2 ? 0x80000000u : 0;
        blendLanes.keep[c] = ((writeMask[0] >> c) & 1) != 0 ? ~0u : 0;
        for (u32 k = 0; k < 2; ++k) {
            // 0: the source's channel, 1: its alpha, 2: the target's channel, 3: its alpha;
            // 4: none, a constant.
            u32 pick = 4;
            bool inverse = false;
            f32 value = 1.0f;
            switch (codes[k]) {
            case 1:
                value = 0.0f;
                break;
            case 4:
                inverse = true;
                [[fallthrough]];
            case 3:
                pick = 0;
                break;
            case 6:
            case 13:
                inverse = true;
                [[fallthrough]];
            case 5:
            case 12:
                pick = 1;
                break;
            case 10:
                inverse = true;
                [[fallthrough]];
            case 9:
                pick = 2;
                break;
            case 8:
                inverse = true;
                [[fallthrough]];
            case 7:
                pick = 3;
                break;
            case 11:
                laneBlend = laneBlend && c == 3;
                break;
            case 14:
                value = blendConstant[c];
                break;
            case 15:
                value = 1.0f - blendConstant[c];
                break;
            default:
                break;
            }
            for (u32 q = 0; q < 4; ++q)
                blendLanes.pick[k][q][c] = q == pick ? ~0u : 0;
            blendLanes.direct[k][c] = pick != 4 && !inverse ? ~0u : 0;
            blendLanes.inverse[k][c] = pick != 4 && inverse ? ~0u : 0;
            blendLanes.constant[k][c] = pick == 4 ? value : 0.0f;
        }
    }
    // Source alpha over its inverse, added (a source factor of both-source-alpha sets the same).
    const auto over = [](const u32* codes) {
        return (codes[0] == 5 || codes[0] == 12) && codes[1] == 6 && (codes[2] < 2 || codes[2] > 5);
    };
    // One (any factor code blendFactor does not know) over the inverse of source alpha, added.
    const auto alphaOne = [](const u32* codes) {
        return (codes[0] == 0 || codes[0] == 2 || codes[0] > 15) && codes[1] == 6 &&
               (codes[2] < 2 || codes[2] > 5);
    };
    const SamplerSetup& first = samplers[0];
    const auto eightBit = [](Format f) { return f == Format::A8R8G8B8 || f == Format::X8R8G8B8; };
    // The copy path stores texels as they are: a copy that decodes or encodes takes the routine.
    const ShaderBlobDesc* pixelTable = nullptr;
    ShaderRoutine pixelRoutine = nullptr;
    const bool plainColours = shaderBinding(*s.pixelShader, pixelRoutine, pixelTable) &&
                              std::all_of(pixelTable->variantWords.begin(), pixelTable->variantWords.end(),
                                          [](u32 w) { return w == 0; });
    const u32 routine = s.pixelShader->routineId();
    lineCopy = routine == kTexturedLineRoutineId && varyings >= 2;
    copyPath = !o.plain && plainColours && varyings >= 1 && (routine == kCopyRoutineId || lineCopy) &&
               !s.pixelShader->isNullRoutine() && !depthTest && !stencil && !alphaTest && !pixelDepth &&
               writeMask[0] == 0xF && eightBit(t.colour[0]->format()) && t.colour[1] == nullptr &&
               t.colour[2] == nullptr && t.colour[3] == nullptr && first.source != nullptr &&
               first.type == ResourceType::Texture && (needsLod & 1) == 0 && first.bias == 0.0f &&
               first.magFilter <= 1 && !first.srgb && eightBit(first.source->levels()[first.base]->format);
    if (copyPath) {
        const LevelStorage& level = *first.source->levels()[first.base];
        copySource.bits = level.data();
        copySource.rowPitch = level.rowPitch;
        copySource.width = level.width;
        copySource.height = level.height;
        copySource.widthF = static_cast<f32>(level.width);
        copySource.heightF = static_cast<f32>(level.height);
        copySource.addressU = first.address[0];
        copySource.addressV = first.address[1];
        copySource.xSource = level.format == Format::X8R8G8B8;
        marked = !lineCopy && varyings >= 2;
        alphaOver = blend && over(blendCodes[0]) && over(blendCodes[1]);
    }
    const ShaderBlobDesc* table = nullptr;
    const bool colourless =
        std::all_of(std::begin(writeMask), std::end(writeMask), [](u32 m) { return m == 0; });
    // A level of detail matters only for a sampler the routine reads.
    const bool lodRead = (needsLod & samplersRead(s.pixelShader->routineId())) != 0;
    const bool depthRow =
        !o.plain && !copyPath && pixelDepth && depthBound && !stencil && !alphaTest && !lodRead && colourless;
    // A routine's depth with colours: tested after the routine, so never with a stencil or an
    // alpha test (which come before the depth).
    const bool routineDepth = pixelDepth && depthBound && !stencil && !alphaTest;
    const bool rowPath =
        depthRow || (!o.plain && !copyPath && t.colour[0] != nullptr && (!pixelDepth || routineDepth) &&
                     writeMask[1] == 0 && writeMask[2] == 0 && writeMask[3] == 0);
    if (shaderBinding(*s.pixelShader, pixelEntry, table)) {
        setRegisters(pixelContext, s.pixelConstants);
        pixelContext.table = table;
        pixelContext.sample = pixelSample;
        pixelContext.sampleLevel = pixelSampleLevel;
        pixelContext.pixelSamplers = samplers;
        pixelContext.boundSamplers = 0;
        for (u32 i = 0; i < kPixelSamplers && i < 32; ++i)
            if (samplers[i].source != nullptr)
                pixelContext.boundSamplers |= 1u << i;
        pixelContext.inputCount = varyings;
        pixelContext.outputCount = kRenderTargetSlots;
        if (const ShaderRoutinePrepare prepare = shaderPrepare(*s.pixelShader)) {
            prepare(pixelContext, pixelData);
            pixelContext.drawData = &pixelData;
            // Run forms read their draw data as prepared.
            if (rowPath)
                rowEntry = shaderRow(*s.pixelShader);
        }
        depthRun = depthRow && rowEntry != nullptr;
        rowInputs = std::min(varyings, shaderInputsRead(*s.pixelShader));
        // Pixel by pixel too the samplers of one level and one filter are read from their texels;
        // the plain path, the reference, keeps to the general sampler.
        // A level the draw writes is read from its memory as it is written, never from a copy.
        FloatTexelUse floats;
        // The plain path, the reference, reads no copy (its depth rows take the row samplers too).
        floats.keep = o.plain ? nullptr : &floatCopies;
        for (u32 i = 0; i < kRenderTargetSlots; ++i)
            floats.written[i] = t.colour[i] != nullptr ? &t.colour[i]->storage() : nullptr;
        floats.written[kRenderTargetSlots] = t.depth != nullptr ? &t.depth->storage() : nullptr;
        if (rowEntry != nullptr || !o.plain)
            for (u32 i = 0; i < kPixelSamplers; ++i)
                prepareRowSampler(samplers[i], rowSamplers[i], floats);
        if (rowEntry != nullptr && !depthRun) {
            rowRoutineDepth = pixelDepth;
            rowDepthTest = depthTest && !pixelDepth;
            rowStencil = stencil;
            rowAlphaTest = alphaTest;
            const u32 read = needsLod & samplersRead(routine);
            u32 levels = 0;
            for (u32 i = 0; i < kPixelSamplers && i < 32; ++i)
                if (((read >> i) & 1) != 0 && rowSamplers[i].kind == RowSampler::Kind::General) {
                    rowSamplers[i].lod = rowLevels = true;
                    levels += samplers[i].levels;
                }
            if (rowLevels)
                rowInputs = varyings;
            // Held in one block: the samplers point into it.
            rowLevelSamplers.resize(levels);
            RowSampler* next = rowLevelSamplers.data();
            for (u32 i = 0; i < kPixelSamplers && i < 32; ++i)
                if (rowSamplers[i].lod) {
                    if (prepareRowLevels(samplers[i], next, floats))
                        rowSamplers[i].levels = next;
                    next += samplers[i].levels;
                }
        }
        if (!o.plain)
            pixelContext.rowSamplers = rowSamplers;
        // A depth run writes no colour: nothing of target 0 to set up.
        if (rowEntry != nullptr && !depthRun) {
            // Texels go to the target whole when it takes them unblended, every channel.
            const Format format = t.colour[0]->format();
            if (!blend && writeMask[0] == 0xF) {
                rowTarget = format == Format::A8R8G8B8 || format == Format::X8R8G8B8 ? RowTarget::Bytes
                            : format == Format::A16B16G16R16F                        ? RowTarget::Halves
                                                                                     : RowTarget::Other;
                rowFloatBytes = format == Format::R32F            ? 4
                                : format == Format::G32R32F       ? 8
                                : format == Format::A32B32G32R32F ? 16
                                                                  : 0;
            } else if (format == Format::A16B16G16R16F)
                rowHalfBlend = blend && writeMask[0] == 0xF;
            else if (format == Format::A8R8G8B8 || format == Format::X8R8G8B8)
                rowBlend = !blend || writeMask[0] != 0xF || !over(blendCodes[0]) ? RowBlend::General
                           : over(blendCodes[1])                                 ? RowBlend::Over
                           : alphaOne(blendCodes[1])                             ? RowBlend::OverAlphaOne
                                                                                 : RowBlend::General;
            // A span form writes its rows whole, at one level: not for tested or levelled rows.
            if (rowTarget != RowTarget::Other && varyings >= 1 && !rowTested() && !rowLevels) {
                RowShading ask;
                ask.context = &pixelContext;
                ask.samplers = rowSamplers;
                ask.inputCount = varyings;
                ask.target = rowTarget;
                u64 texel = 0;
                ask.texels = &texel;
                ask.span = &span;
                rowEntry(ask);
            }
        }
    }
    if (shaderBinding(*s.vertexShader, vertexEntry, table)) {
        setRegisters(vertexContext, s.vertexConstants);
        vertexContext.table = table;
        vertexContext.sample = vertexSample;
        vertexContext.sampleLevel = vertexSampleLevel;
        vertexContext.sampleUser = const_cast<DrawSetup*>(this);
        if (const ShaderRoutinePrepare prepare = shaderPrepare(*s.vertexShader)) {
            prepare(vertexContext, vertexData);
            vertexContext.drawData = &vertexData;
        }
    }
}

namespace {

// The pixel pipeline from the routine on; `terms`: the row's y terms, or null.
[[gnu::always_inline]] inline bool shadeFrom(const DrawSetup& setup, const Interpolants& planes,
                                             const RowTerms* terms, s32 px, s32 py, bool ccw, f32 z,
                                             u32 stored, u8* depthAt) {
    const DrawState& state = setup.state;
    const f32 fx = static_cast<f32>(px), fy = static_cast<f32>(py);
    f32 inputs[kMaxVaryings][4];
    if (terms != nullptr) {
        // evaluate's sums, the y terms the row's own: (a + b dx) + (c dy).
        const f32 dx = fx - planes.originX;
        const f32 w = planes.flatW ? planes.w : 1.0f / (planes.invW[0] + planes.invW[1] * dx + terms->invW);
        for (u32 r = 0; r < setup.varyings; ++r)
            for (u32 c = 0; c < 4; ++c)
                inputs[r][c] = (planes.v[r][c][0] + planes.v[r][c][1] * dx + terms->v[r][c]) * w;
    } else {
        evaluate(planes, fx, fy, setup.varyings, inputs);
    }
    f32 outputs[kRenderTargetSlots][4] = {};
    f32 routineDepth = z;
    PixelSampling sampling{&setup, &planes, inputs, fx, fy, {}};
    ShaderRoutineContext c = setup.pixelContext;
    c.sampleUser = &sampling;
    c.inputs = inputs;
    c.outputs = outputs;
    c.depth = setup.pixelDepth ? &routineDepth : nullptr;
    f32 testAlpha = std::numeric_limits<f32>::quiet_NaN();
    c.testAlpha = setup.alphaTest ? &testAlpha : nullptr;
    if (setup.pixelEntry == nullptr || !setup.pixelEntry(c))
        return false;
    if (setup.pixelDepth)
        z = routineDepth;
    if (setup.alphaTest) {
        const f32 a = unitChannel(std::isnan(testAlpha) ? outputs[0][3] : testAlpha);
        const u32 a8 = static_cast<u32>(a * 255.0f + 0.5f);
        if (!compare(state.state(RenderState::AlphaFunc), a8, state.state(RenderState::AlphaRef) & 0xFF))
            return false;
    }

    const u32 incoming = depthOf(z);
    if (setup.stencil) {
        const bool back = ccw && state.state(RenderState::TwoSidedStencilMode) != 0;
        const u32 func = state.state(back ? RenderState::CcwStencilFunc : RenderState::StencilFunc);
        const u32 ref = state.state(RenderState::StencilRef) & 0xFF;
        const u32 mask = state.state(RenderState::StencilMask) & 0xFF;
        const u32 writeMask = state.state(RenderState::StencilWriteMask) & 0xFF;
        const u32 value = stored & 0xFF;
        u32 op;
        bool pass = compare(func, ref & mask, value & mask);
        if (!pass)
            op = state.state(back ? RenderState::CcwStencilFail : RenderState::StencilFail);
        else if (setup.depthTest && !compare(state.state(RenderState::ZFunc), incoming, stored >> 8)) {
            op = state.state(back ? RenderState::CcwStencilZFail : RenderState::StencilZFail);
            pass = false;
        } else
            op = state.state(back ? RenderState::CcwStencilPass : RenderState::StencilPass);
        const u32 next = (value & ~writeMask) | (stencilOp(op, value, ref) & writeMask);
        stored = (stored & ~0xFFu) | next;
        if (!pass) {
            std::memcpy(depthAt, &stored, 4);
            return false;
        }
    } else if (setup.depthTest && !compare(state.state(RenderState::ZFunc), incoming, stored >> 8)) {
        return false;
    }
    if (setup.depthWrite)
        stored = (stored & 0xFFu) | incoming << 8;
    if (depthAt != nullptr && (setup.depthWrite || setup.stencil))
        std::memcpy(depthAt, &stored, 4);

    for (u32 i = 0; i < kRenderTargetSlots; ++i)
        writeOutput(setup, i, outputs[i], px, py);
    return true;
}

} // namespace

bool shadePixel(const DrawSetup& setup, const Interpolants& planes, s32 px, s32 py, bool ccw) {
    const f32 fx = static_cast<f32>(px), fy = static_cast<f32>(py);
    const f32 z = planes.z[0] + planes.z[1] * (fx - planes.originX) + planes.z[2] * (fy - planes.originY);
    u32 stored;
    u8* depthAt = depthWordAt(setup, px, py, stored);
    // Without stencil and a depth routine, a pixel that fails depth changes nothing: skip it early.
    if (setup.depthTest && !setup.stencil && !setup.pixelDepth &&
        !compare(setup.state.state(RenderState::ZFunc), depthOf(z), stored >> 8))
        return false;
    return shadeFrom(setup, planes, nullptr, px, py, ccw, z, stored, depthAt);
}

void rowTerms(const DrawSetup& setup, const Interpolants& planes, s32 py, RowTerms& out) {
    const f32 dy = static_cast<f32>(py) - planes.originY;
    out.invW = planes.invW[2] * dy;
    for (u32 r = 0; r < setup.varyings; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.v[r][c] = planes.v[r][c][2] * dy;
}

bool shadeTestedPixel(const DrawSetup& setup, const Interpolants& planes, const RowTerms& terms, s32 px,
                      s32 py, bool ccw, f32 z, u32 stored, u8* depthAt) {
    return shadeFrom(setup, planes, &terms, px, py, ccw, z, stored, depthAt);
}

void writeOutput(const DrawSetup& setup, u32 slot, const f32 colour[4], s32 px, s32 py) {
    const u32 mask = setup.writeMask[slot];
    MemorySurface* target = setup.targets.colour[slot];
    if (mask == 0 || static_cast<u32>(px) >= target->width() || static_cast<u32>(py) >= target->height())
        return;
    u8* at = target->storage().texel(static_cast<u32>(px), static_cast<u32>(py));
    f32 src[4];
    for (u32 ch = 0; ch < 4; ++ch)
        src[ch] = setup.floatTarget[slot] ? colour[ch] : unitChannel(colour[ch]);
    if (!setup.blend && mask == 0xF) {
        writeTexel(target->format(), src, at);
        return;
    }
    f32 dst[4], result[4];
    if (setup.constantBlend && mask == 0xF) {
        // blendPixel's sums with the factors worked out once a draw; half floats read and
        // written as readTexel and writeTexel do.
        const bool halves = target->format() == Format::A16B16G16R16F;
        if (halves)
            for (u32 ch = 0; ch < 4; ++ch) {
                u16 h;
                std::memcpy(&h, at + 2 * ch, 2);
                dst[ch] = floatOfHalf(h);
            }
        else
            readTexel(target->format(), at, dst);
        for (u32 ch = 0; ch < 4; ++ch)
            result[ch] = src[ch] * setup.blendSource[ch] + dst[ch] * setup.blendDest[ch];
        if (halves)
            for (u32 ch = 0; ch < 4; ++ch) {
                const u16 h = halfOfFloat(result[ch]);
                std::memcpy(at + 2 * ch, &h, 2);
            }
        else
            writeTexel(target->format(), result, at);
        return;
    }
    readTexel(target->format(), at, dst);
    if (setup.blend)
        blendPixel(setup, src, dst, result);
    else
        std::copy(src, src + 4, result);
    // Write-mask bits: 1 red, 2 green, 4 blue, 8 alpha.
    for (u32 ch = 0; ch < 4; ++ch)
        if (!((mask >> ch) & 1))
            result[ch] = dst[ch];
    writeTexel(target->format(), result, at);
}

namespace {

// Writes a texel the copy path takes whose result needs no arithmetic; false when it does.
struct CopyAsIsSettings {
    bool blend, alphaOver, xSource, xTarget;
};
inline bool copyAsIs(const CopyAsIsSettings& setup, const u8* bytes, u8* at) {
    // An 8-bit texel written unblended to an 8-bit target comes out as its own bytes (alpha 255
    // from a target-less alpha), as the float round trip gives them.
    const bool xSource = setup.xSource, xTarget = setup.xTarget;
    if (!setup.blend || (setup.alphaOver && (xSource || bytes[3] == 0xFF))) {
        std::memcpy(at, bytes, 4);
        if (xSource)
            at[3] = 0xFF;
        return true;
    }
    if (setup.alphaOver && bytes[3] == 0) {
        if (xTarget)
            at[3] = 0xFF;
        return true;
    }
    return false;
}

// The marker plane of a flat-w triangle without gradients: the colour-quad test is the same at
// every pixel (its zero terms add nothing).
bool steadyMarker(const DrawSetup& setup, const Interpolants& planes) {
    const f32* marker = planes.v[1][0];
    return !setup.marked || (planes.flatW && marker[1] == 0.0f && marker[2] == 0.0f);
}

bool markedEverywhere(const DrawSetup& setup, const Interpolants& planes) {
    return setup.marked && planes.v[1][0][0] * planes.w > 0.5f;
}

} // namespace

bool copyColumns(const DrawSetup& setup, const SetupPrimitive& p, std::vector<s64>& out) {
    const Interpolants& planes = p.planes;
    const f32 *uPlane = planes.v[0][0], *vPlane = planes.v[0][1];
    // u's y term and v's x term are zeros: they leave the sums as they are, but for the sign of a
    // zero, which takes the same texel.
    if (!setup.copyPath || setup.lineCopy || p.kind != SetupPrimitive::Kind::Triangle || !planes.flatW ||
        uPlane[2] != 0.0f || vPlane[1] != 0.0f || !steadyMarker(setup, planes) ||
        markedEverywhere(setup, planes) || p.box.left >= p.box.right)
        return false;
    const CopySource& source = setup.copySource;
    const f32 dy = static_cast<f32>(p.box.top) - planes.originY, uRow = uPlane[2] * dy;
    for (s32 px = p.box.left; px < p.box.right; ++px) {
        const f32 dx = static_cast<f32>(px) - planes.originX;
        const s64 i = pointTexel(clampedCoord((uPlane[0] + uPlane[1] * dx + uRow) * planes.w), source.widthF);
        u32 x = 0;
        out.push_back(i >= 0 && i < source.width                       ? i * 4
                      : addressed(source.addressU, i, source.width, x) ? static_cast<s64>(x) * 4
                                                                       : -1);
    }
    return true;
}

u64 copyRow(const DrawSetup& setup, const SetupPrimitive& p, const s64* columns, s32 py, s64 left,
            s64 right) {
    if (right < left)
        return 0;
    const Interpolants& planes = p.planes;
    const CopySource& source = setup.copySource;
    const f32* vPlane = planes.v[0][1];
    const f32 dx = static_cast<f32>(left) - planes.originX, dy = static_cast<f32>(py) - planes.originY;
    const s64 j =
        pointTexel(clampedCoord((vPlane[0] + vPlane[1] * dx + vPlane[2] * dy) * planes.w), source.heightF);
    u32 y = 0;
    if (j >= 0 && j < source.height)
        y = static_cast<u32>(j);
    else if (!addressed(source.addressV, j, source.height, y))
        return copySpan(setup, planes, py, left, right);
    MemorySurface& target = *setup.targets.colour[0];
    const bool xTarget = target.format() == Format::X8R8G8B8;
    const u8* texels = source.bits + static_cast<size_t>(y) * source.rowPitch;
    const s64* column = columns - p.box.left;
    u8* at = target.storage().texel(static_cast<u32>(left), static_cast<u32>(py));
    if (!setup.blend) {
        // Unblended every texel is copyAsIs's: its bytes, alpha 255 from an X8R8G8B8 source. The
        // settings are held in locals: the stores through `at` may alias anything.
        const bool xSource = source.xSource;
        for (s64 px = left; px <= right; ++px, at += 4) {
            const s64 c = column[px];
            if (c < 0) {
                copySpan(setup, planes, py, px, px);
                continue;
            }
            std::memcpy(at, texels + c, 4);
            if (xSource)
                at[3] = 0xFF;
        }
        return static_cast<u64>(right - left + 1);
    }
    const CopyAsIsSettings asIs{setup.blend, setup.alphaOver, source.xSource, xTarget};
    for (s64 px = left; px <= right; ++px, at += 4)
        if (column[px] < 0 || !copyAsIs(asIs, texels + column[px], at))
            copySpan(setup, planes, py, px, px);
    return static_cast<u64>(right - left + 1);
}

CopySpanTerms copySpanTerms(const DrawSetup& setup, const Interpolants& planes) {
    CopySpanTerms t;
    // A marker plane without gradients under a flat w is the same at every pixel of the row (its
    // zero terms add nothing), and so is the colour-quad test on it.
    t.steady = steadyMarker(setup, planes);
    t.markedRow = t.steady && markedEverywhere(setup, planes);
    // A colour quad of one colour: its planes without gradients give the same colour at every
    // pixel (a zero's sign aside, which unit takes to 0), and unblended the same bytes.
    t.uniform = t.markedRow && !setup.blend && std::all_of(planes.v[0], planes.v[0] + 4, [](const f32* c) {
                    return c[1] == 0.0f && c[2] == 0.0f;
                });
    if (t.uniform) {
        f32 src[4];
        for (u32 k = 0; k < 4; ++k)
            src[k] = unitChannel(planes.v[0][k][0] * planes.w);
        writeTexel(setup.targets.colour[0]->format(), src, t.bytes);
    }
    // A textured line of white without gradients leaves the texel as it is: unblended, its bytes
    // with alpha 255, as the float round trip gives them.
    t.whiteLine = setup.lineCopy && !setup.blend && planes.flatW &&
                  std::all_of(planes.v[1], planes.v[1] + 3, [&](const f32* c) {
                      return c[1] == 0.0f && c[2] == 0.0f && c[0] * planes.w == 1.0f;
                  });
    return t;
}

u64 copySpan(const DrawSetup& setup, const Interpolants& planes, s32 py, s64 left, s64 right) {
    return right < left ? 0 : copySpan(setup, planes, copySpanTerms(setup, planes), py, left, right);
}

u64 copySpan(const DrawSetup& setup, const Interpolants& planes, const CopySpanTerms& terms, s32 py, s64 left,
             s64 right) {
    // What shadePixel does for the copy routine with no tests, spelled out for a row.
    if (right < left)
        return 0;
    MemorySurface& target = *setup.targets.colour[0];
    u8* at = target.storage().texel(static_cast<u32>(left), static_cast<u32>(py));
    if (terms.uniform) {
        for (s64 px = left; px <= right; ++px, at += 4)
            std::memcpy(at, terms.bytes, 4);
        return static_cast<u64>(right - left + 1);
    }
    const Format format = target.format();
    const bool xTarget = format == Format::X8R8G8B8;
    const SamplerSetup& sampler = setup.samplers[0];
    const CopySource& source = setup.copySource;
    const Format sourceFormat = source.xSource ? Format::X8R8G8B8 : Format::A8R8G8B8;
    const bool blend = setup.blend;
    const CopyAsIsSettings asIs{blend, setup.alphaOver, source.xSource, xTarget};
    const f32 fy = static_cast<f32>(py), dy = fy - planes.originY;
    const f32* marker = planes.v[1][0];
    const bool steady = terms.steady, markedRow = terms.markedRow, whiteLine = terms.whiteLine;
    const f32* uPlane = planes.v[0][0];
    const f32* vPlane = planes.v[0][1];
    // The row's terms of the coordinate planes, as planeValue forms them.
    const f32 uRow = uPlane[2] * dy, vRow = vPlane[2] * dy;
    for (s64 px = left; px <= right; ++px, at += 4) {
        const f32 dx = static_cast<f32>(px) - planes.originX;
        const f32 w = planeW(planes, dx, dy);
        f32 src[4];
        if (whiteLine) {
            if (const u8* bytes = source.texel((uPlane[0] + uPlane[1] * dx + uRow) * w,
                                               (vPlane[0] + vPlane[1] * dx + vRow) * w)) {
                std::memcpy(at, bytes, 3);
                at[3] = 0xFF;
                continue;
            }
        }
        // The routine's colour-quad test: its marker register above 0.5.
        if (steady ? markedRow : planeValue(marker, dx, dy, w) > 0.5f) {
            for (u32 k = 0; k < 4; ++k)
                src[k] = unitChannel(planeValue(planes.v[0][k], dx, dy, w));
        } else {
            const u8* bytes = source.texel((uPlane[0] + uPlane[1] * dx + uRow) * w,
                                           (vPlane[0] + vPlane[1] * dx + vRow) * w);
            if (!setup.lineCopy && bytes != nullptr && copyAsIs(asIs, bytes, at))
                continue;
            f32 texel[4];
            if (bytes != nullptr)
                readTexel(sourceFormat, bytes, texel);
            else
                std::copy(sampler.border, sampler.border + 4, texel);
            for (u32 k = 0; k < 4; ++k)
                src[k] = unitChannel(texel[k]);
            // What the textured-line routine makes of the texel: times the colour, alpha 1.
            if (setup.lineCopy) {
                for (u32 k = 0; k < 3; ++k)
                    src[k] = unitChannel(texel[k] * planeValue(planes.v[1][k], dx, dy, w));
                src[3] = 1.0f;
            }
        }
        if (blend) {
            f32 dst[4], result[4];
            readTexel(format, at, dst);
            blendPixel(setup, src, dst, result);
            writeTexel(format, result, at);
        } else {
            writeTexel(format, src, at);
        }
    }
    return static_cast<u64>(right - left + 1);
}

bool runVertex(const DrawSetup& setup, const f32 (*inputs)[4], const u8* inputTypes, u32 inputCount,
               ClipVertex& out) {
    const u32 varyings = setup.varyings;
    // The routine writes the vertex in place, its position register first: copied out of registers
    // it has just written, the vertex would wait on their stores. A vertex that fails is never read.
    static_assert(offsetof(ClipVertex, v) == sizeof(f32) * 4 &&
                  sizeof(ClipVertex) == sizeof(f32) * 4 * (1 + kMaxVaryings));
    f32(*const outputs)[4] = reinterpret_cast<f32(*)[4]>(out.pos);
    // Only the registers the routine is given start at zero: the rest are never read.
    std::memset(outputs, 0, sizeof(f32) * 4 * (1 + varyings));
    ShaderRoutineContext c = setup.vertexContext;
    c.inputs = inputs;
    c.inputTypes = inputTypes;
    c.inputCount = inputCount;
    c.outputs = outputs;
    c.outputCount = 1 + varyings;
    if (setup.vertexEntry == nullptr || !setup.vertexEntry(c))
        return false;
    // A position that is no number drops its primitives.
    for (f32 p : outputs[0])
        if (!std::isfinite(p))
            return false;
    return true;
}

namespace {

// What fetching one element of a draw's vertices reads, looked up once a draw: its first byte, its
// stream's stride, and the instances a step of an instance stream takes (0: it steps by vertex).
struct ElementFetch {
    const u8* at = nullptr;
    u64 stride = 0;
    u32 type = 0;
    u32 perInstances = 0;
};

void elementFetches(const DrawState& state, std::vector<ElementFetch>& out) {
    const auto& elements = state.declaration->elements();
    out.resize(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const VertexElement& e = elements[i];
        const StreamBinding& s = state.streams[e.stream];
        const u32 f = s.frequency;
        out[i] = {s.buffer->bytes().data() + s.offset + e.offset, s.stride, e.type,
                  (f & kStreamInstanceData) ? f & ~kStreamInstanceData : 0};
    }
}

void fetchVertex(const std::vector<ElementFetch>& fetches, u32 vertex, u32 instance, f32 (*inputs)[4]) {
    for (size_t i = 0; i < fetches.size(); ++i) {
        const ElementFetch& e = fetches[i];
        const u64 index = e.perInstances != 0 ? instance / e.perInstances : vertex;
        fetchElement(e.type, e.at + index * e.stride, inputs[i]);
    }
}

} // namespace

struct DrawBatch::Pending {
    Pending(const DrawState& s, const RasterTargets& t, const RasterOptions& o)
        : state(s), targets(t), options(o) {}
    // The set-up refers to these copies, so the batch outlives the call that made it and the
    // state that changes after.
    const DrawState state;
    const RasterTargets targets;
    const RasterOptions options;
    // A draw as made: its vertices' inputs are fetched then (into `inputs`, one vertex after
    // another, each `elements` registers), each position of each instance naming its vertex's
    // (a vertex an indexed draw names again within an instance is fetched once).
    struct Draw {
        PrimitiveType type;
        u32 instances = 0;
        size_t positions = 0;   // of one instance
        size_t firstVertex = 0; // its first vertex in `inputs`
        size_t vertices = 0;    // its vertices, every instance's
        bool shared = false;    // a vertex named by more than one position of an instance
        size_t vertexOfAt = 0;  // where its positions x instances start in `vertexOf`
    };
    std::vector<Draw> draws;
    // Every draw's vertex of each position, past the draw's firstVertex: one block for the state's
    // draws, not a block a draw.
    std::vector<u32> vertexOf;
    u32 elements = 0;
    std::vector<u8> inputTypes;
    std::vector<f32> inputs;
    // An earlier state's emptied block for the set-up's row levels, handed to it when made.
    std::vector<RowSampler> keptRowLevels;
    std::vector<std::shared_ptr<const f32[]>> keptFloatCopies;
    size_t vertexCount = 0;
    size_t estimatedPrimitives = 0;
    // Made when the batch is readied: the set-up, the vertices run and the primitives assembled.
    std::optional<DrawSetup> setup;
    std::vector<SetupPrimitive> primitives;
    // A large state's primitives assembled side by side instead: its parts, in order (`primitives`
    // then empty). Drawn one after another they are the one list.
    std::vector<std::vector<SetupPrimitive>> parts;

    bool drawsNothing() const {
        return primitives.empty() &&
               std::all_of(parts.begin(), parts.end(), [](const auto& part) { return part.empty(); });
    }

    // Positions [from, to) of one instance of a draw, assembled as a list or strip of their own.
    struct Piece {
        const Draw* draw;
        u32 instance;
        size_t from, to;
    };
    // The draws' positions cut into `jobs` parts of about as many primitives each, in order. A list
    // is cut between triangles, a strip before an even triangle (its odd ones swap two vertices by
    // their place); other kinds are not cut.
    std::vector<std::vector<Piece>> pieces(u32 jobs) const {
        std::vector<std::vector<Piece>> out(1);
        const size_t share = std::max<size_t>(1, (estimatedPrimitives + jobs - 1) / jobs);
        size_t inPart = 0;
        for (const Draw& draw : draws) {
            const bool list = draw.type == PrimitiveType::TriangleList;
            const bool strip = draw.type == PrimitiveType::TriangleStrip;
            const size_t n = draw.positions;
            const size_t triangles = list ? n / 3 : strip ? (n > 2 ? n - 2 : 0) : 0;
            for (u32 instance = 0; instance < draw.instances; ++instance) {
                if (!list && !strip) {
                    out.back().push_back({&draw, instance, 0, n});
                    continue;
                }
                size_t t = 0;
                while (t < triangles) {
                    if (inPart >= share && out.size() < jobs) {
                        out.emplace_back();
                        inPart = 0;
                    }
                    // The last part takes what is left.
                    const size_t room = out.size() < jobs ? share - inPart : triangles - t;
                    size_t take = std::min(triangles - t, room);
                    if (strip && t + take < triangles && ((t + take) & 1) != 0)
                        ++take; // the next piece starts on an even triangle
                    const size_t from = list ? t * 3 : t, to = list ? (t + take) * 3 : t + take + 2;
                    out.back().push_back({&draw, instance, from, to});
                    t += take;
                    inPart += take;
                }
            }
        }
        return out;
    }

    // `spread`: workers to run the vertices on, or null (the caller is itself a worker's job).
    void ready(RasterWorkers* spread) {
        if (setup.has_value())
            return;
        const DrawSetup& s =
            setup.emplace(state, targets, options, std::move(keptRowLevels), std::move(keptFloatCopies));
        if (s.area.left >= s.area.right || s.area.top >= s.area.bottom)
            return;
        // Room for the primitives the draws may make, within reason.
        constexpr size_t kReservedPrimitives = 4096;
        // Each thread's scratch, kept from draw to draw: a fresh block of a large draw's vertices
        // costs its pages' faults every draw. A draw past the kept size has a block of its own.
        // The workers reach the caller's through the pointer.
        constexpr size_t kMostKeptVertices = size_t{1} << 16;
        thread_local std::vector<ClipVertex> runScratch;
        std::vector<ClipVertex> ownRun;
        if (vertexCount <= kMostKeptVertices && runScratch.size() < vertexCount)
            runScratch.resize(vertexCount);
        if (vertexCount > kMostKeptVertices)
            ownRun.resize(vertexCount);
        ClipVertex* const run = vertexCount <= kMostKeptVertices ? runScratch.data() : ownRun.data();
        // Scratch kept as `runScratch` is; every vertex's is written below before it is read.
        thread_local std::vector<u8> runValid;
        if (runValid.size() < vertexCount)
            runValid.resize(vertexCount);
        u8* const valid = runValid.data();
        const u32 registers = std::max(1u, elements);
        const auto runVertices = [&](size_t from, size_t to) {
            for (size_t v = from; v < to; ++v) {
                const auto* in = reinterpret_cast<const f32(*)[4]>(inputs.data() + v * registers * 4);
                valid[v] = runVertex(s, in, inputTypes.data(), elements, run[v]) ? 1 : 0;
            }
        };
        const auto assemblePiece = [&](const Piece& piece, std::vector<SetupPrimitive>& out) {
            const Draw& draw = *piece.draw;
            assemble(s, draw.type, run + draw.firstVertex, valid + draw.firstVertex, draw.vertices,
                     vertexOf.data() + draw.vertexOfAt + piece.instance * draw.positions + piece.from,
                     piece.to - piece.from, draw.shared, out);
        };
        // Each triangle is set up from its own vertices alone, whichever thread sets it up; below
        // this many the hand-out costs more than it gains.
        constexpr size_t kLeastSpreadPrimitives = 512;
        const bool spreadAssembly =
            spread != nullptr && spread->width() > 1 && estimatedPrimitives >= kLeastSpreadPrimitives;
        // Where every position has a vertex of its own and no piece shares one with another (no
        // strip), a part runs its pieces' vertices itself: one hand-out instead of two.
        const bool ownVertices = spreadAssembly && std::all_of(draws.begin(), draws.end(), [](const Draw& d) {
                                     return !d.shared && d.type != PrimitiveType::TriangleStrip &&
                                            d.type != PrimitiveType::LineStrip;
                                 });
        // Each vertex's result is its own inputs' whichever thread runs it; below this many the
        // hand-out costs more than it gains.
        constexpr size_t kLeastSpreadVertices = 1536;
        if (ownVertices) {
            // Run by the parts below.
        } else if (spread != nullptr && spread->width() > 1 && vertexCount >= kLeastSpreadVertices) {
            const u32 jobs = spread->width();
            spread->run(jobs,
                        [&](u32 j) { runVertices(vertexCount * j / jobs, vertexCount * (j + 1) / jobs); });
        } else {
            runVertices(0, vertexCount);
        }
        if (spreadAssembly) {
            // Several parts a thread: a thread that starts late takes fewer of them.
            const std::vector<std::vector<Piece>> cut = pieces(spread->width() * 4);
            parts.resize(cut.size());
            spread->run(static_cast<u32>(cut.size()), [&](u32 j) {
                if (ownVertices)
                    for (const Piece& piece : cut[j]) {
                        // The piece's positions name the draw's vertices from the instance's first on.
                        const size_t first = piece.draw->firstVertex + piece.instance * piece.draw->positions;
                        runVertices(first + piece.from, first + piece.to);
                    }
                parts[j].reserve(std::min(estimatedPrimitives / cut.size() + 1, kReservedPrimitives));
                for (const Piece& piece : cut[j])
                    assemblePiece(piece, parts[j]);
            });
            return;
        }
        primitives.reserve(std::min(estimatedPrimitives, kReservedPrimitives));
        for (const Draw& draw : draws)
            for (u32 instance = 0; instance < draw.instances; ++instance)
                assemblePiece({&draw, instance, 0, draw.positions}, primitives);
    }
};

// A batch of small draws of a state each spends more on taking and giving back its states' blocks
// (the draws, their vertices' inputs, the primitives) than on their vertices: the blocks of the
// states drawn are kept, emptied, for the next states. Only the blocks: each state is copied and
// set up afresh.
struct DrawBatch::Spare {
    struct Blocks {
        std::vector<Pending::Draw> draws;
        std::vector<u32> vertexOf;
        std::vector<f32> inputs;
        std::vector<SetupPrimitive> primitives;
        std::vector<u8> inputTypes;
        std::vector<RowSampler> rowLevels;
        std::vector<std::shared_ptr<const f32[]>> floatCopies;
        size_t bytes() const {
            return draws.capacity() * sizeof(Pending::Draw) + vertexOf.capacity() * sizeof(u32) +
                   inputs.capacity() * sizeof(f32) + primitives.capacity() * sizeof(SetupPrimitive) +
                   inputTypes.capacity() + rowLevels.capacity() * sizeof(RowSampler) +
                   floatCopies.capacity() * sizeof(std::shared_ptr<const f32[]>);
        }
    };
    // As many as a batch holds states; a large state's blocks go back to the heap.
    static constexpr size_t kMostKept = 256;
    static constexpr size_t kMostKeptBytes = size_t{256} << 10;
    std::vector<Blocks> kept;

    void give(Pending& pending) {
        // The set-up's levels are read no more once its primitives are drawn.
        std::vector<RowSampler> rowLevels = pending.setup.has_value()
                                                ? std::move(pending.setup->rowLevelSamplers)
                                                : std::move(pending.keptRowLevels);
        std::vector<std::shared_ptr<const f32[]>> floatCopies = pending.setup.has_value()
                                                                    ? std::move(pending.setup->floatCopies)
                                                                    : std::move(pending.keptFloatCopies);
        Blocks blocks{std::move(pending.draws),      std::move(pending.vertexOf),   std::move(pending.inputs),
                      std::move(pending.primitives), std::move(pending.inputTypes), std::move(rowLevels),
                      std::move(floatCopies)};
        if (kept.size() >= kMostKept || blocks.bytes() > kMostKeptBytes)
            return;
        blocks.draws.clear();
        blocks.vertexOf.clear();
        blocks.inputs.clear();
        blocks.primitives.clear();
        blocks.inputTypes.clear();
        blocks.rowLevels.clear();
        blocks.floatCopies.clear();
        kept.push_back(std::move(blocks));
    }
    void take(Pending& pending) {
        if (kept.empty())
            return;
        Blocks& blocks = kept.back();
        pending.draws = std::move(blocks.draws);
        pending.vertexOf = std::move(blocks.vertexOf);
        pending.inputs = std::move(blocks.inputs);
        pending.primitives = std::move(blocks.primitives);
        pending.inputTypes = std::move(blocks.inputTypes);
        pending.keptRowLevels = std::move(blocks.rowLevels);
        pending.keptFloatCopies = std::move(blocks.floatCopies);
        kept.pop_back();
    }
};

DrawBatch::DrawBatch() : mSpare(std::make_unique<Spare>()) {}
DrawBatch::~DrawBatch() = default;

size_t DrawBatch::primitives() const {
    return mClosedPrimitives + (mPending != nullptr ? mPending->estimatedPrimitives : 0);
}

void DrawBatch::close() {
    if (mPending == nullptr)
        return;
    if (!mPending->draws.empty()) {
        mClosedPrimitives += mPending->estimatedPrimitives;
        mClosed.push_back(std::move(mPending));
    }
    mPending.reset();
}

void DrawBatch::ready() const {
    std::vector<Pending*> waiting;
    for (const std::unique_ptr<Pending>& closed : mClosed)
        if (!closed->setup.has_value())
            waiting.push_back(closed.get());
    if (mPending != nullptr && !mPending->setup.has_value())
        waiting.push_back(mPending.get());
    if (waiting.empty())
        return;
    // Each state's set-up, vertices and primitives are its own: the states are readied side by
    // side, their primitives kept in order.
    RasterWorkers* workers = waiting.front()->options.plain ? nullptr : waiting.front()->options.workers;
    if (workers == nullptr || waiting.size() == 1) {
        for (Pending* pending : waiting)
            pending->ready(workers);
        return;
    }
    workers->run(static_cast<u32>(waiting.size()), [&](u32 i) { waiting[i]->ready(nullptr); });
}

void DrawBatch::add(const DrawState& state, const RasterTargets& targets, const RasterOptions& options,
                    PrimitiveType type, const std::vector<u32>& order, u32 instances) {
    if (mPending == nullptr) {
        mPending = std::make_unique<Pending>(state, targets, options);
        mSpare->take(*mPending);
        mPending->elements = static_cast<u32>(state.declaration->elements().size());
        mPending->inputTypes.assign(std::max(1u, mPending->elements), 0);
        for (u32 i = 0; i < mPending->elements; ++i)
            mPending->inputTypes[i] = state.declaration->elements()[i].type;
    }
    Pending& pending = *mPending;
    Pending::Draw& draw = pending.draws.emplace_back();
    draw.type = type;
    draw.instances = instances;
    draw.positions = order.size();
    draw.firstVertex = pending.vertexCount;
    draw.vertexOfAt = pending.vertexOf.size();
    pending.vertexOf.resize(draw.vertexOfAt + order.size() * instances);
    const size_t n = order.size();
    const bool strip = type == PrimitiveType::TriangleStrip || type == PrimitiveType::LineStrip;
    const size_t perVertex = type == PrimitiveType::TriangleList ? 3
                             : type == PrimitiveType::LineList   ? 2
                                                                 : 1;
    const size_t each =
        strip ? (n > perVertex ? n - (type == PrimitiveType::TriangleStrip ? 2 : 1) : 0) : n / perVertex;
    pending.estimatedPrimitives += each * instances;
    // An indexed draw names most vertices several times: each is fetched and run once an
    // instance, its later uses take the first's (the vertex routines read nothing but their
    // inputs and constants).
    u32 lowest = ~0u, highest = 0;
    for (const u32 vertex : order) {
        lowest = std::min(lowest, vertex);
        highest = std::max(highest, vertex);
    }
    const bool repeats = n != 0 && highest - lowest < n - 1;
    draw.shared = repeats;
    thread_local std::vector<u32> firstUse;
    constexpr u32 kUnused = ~0u;
    const u32 registers = std::max(1u, pending.elements);
    u32 fetched = 0;
    // Room for every position's vertex at once, given back after: grown a vertex at a time, the
    // inputs cost a call each.
    thread_local std::vector<ElementFetch> fetches;
    if (n != 0 && instances != 0)
        elementFetches(state, fetches);
    const size_t inputsBefore = pending.inputs.size();
    const size_t vertexFloats = size_t{registers} * 4;
    const size_t mostFetched = repeats ? std::min<size_t>(n, size_t{highest - lowest} + 1) : n;
    pending.inputs.resize(inputsBefore + mostFetched * instances * vertexFloats);
    for (u32 instance = 0; instance < instances; ++instance) {
        if (repeats)
            firstUse.assign(static_cast<size_t>(highest - lowest) + 1, kUnused);
        u32* of = pending.vertexOf.data() + draw.vertexOfAt + instance * n;
        for (size_t i = 0; i < n; ++i) {
            if (repeats) {
                u32& first = firstUse[order[i] - lowest];
                if (first != kUnused) {
                    of[i] = first;
                    continue;
                }
                first = fetched;
            }
            const size_t at = inputsBefore + fetched * vertexFloats;
            of[i] = fetched++;
            fetchVertex(fetches, order[i], instance, reinterpret_cast<f32(*)[4]>(pending.inputs.data() + at));
        }
    }
    pending.inputs.resize(inputsBefore + fetched * vertexFloats);
    draw.vertices = fetched;
    pending.vertexCount += fetched;
}

namespace {

s64 floorDivision(s64 a, s64 b) {
    const s64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The runs of pixels of a `width` x `height` target that no triangle among `primitives` covers,
// by the coverage rule the rasteriser applies (sample points at whole pixels, edges owned
// top-left). False when that is not worth working out. `memo` keeps the runs for the draws after.
bool uncoveredRuns(const std::vector<SetupPrimitive>& primitives, GeometryMemo* memo, s32 width, s32 height,
                   std::shared_ptr<const GeometryMemo::Runs>& uncovered) {
    // Beyond a few, a check of every row costs more than it may save.
    constexpr size_t kMostTriangles = 64;
    // Window positions in 1/256 pixel within this keep the edge products in 64 bits.
    constexpr s64 kReach = s64{1} << 28;
    if (primitives.size() > kMostTriangles || width <= 0 || height <= 0)
        return false;
    for (const SetupPrimitive& p : primitives)
        for (u32 k = 0; k < 3; ++k)
            if (p.kind == SetupPrimitive::Kind::Triangle &&
                (std::abs(p.x[k]) > kReach || std::abs(p.y[k]) > kReach))
                return false;
    // Everything the runs follow from: a frame's filters cover their targets the same way again.
    std::vector<u64> key;
    if (memo != nullptr) {
        key.reserve(1 + primitives.size() * 10);
        key.push_back(static_cast<u64>(static_cast<u32>(width)) << 32 | static_cast<u32>(height));
        for (const SetupPrimitive& p : primitives)
            key.insert(
                key.end(),
                {static_cast<u64>(p.kind), static_cast<u64>(p.x[0]), static_cast<u64>(p.x[1]),
                 static_cast<u64>(p.x[2]), static_cast<u64>(p.y[0]), static_cast<u64>(p.y[1]),
                 static_cast<u64>(p.y[2]),
                 static_cast<u64>(p.topLeft[0]) | static_cast<u64>(p.topLeft[1]) << 1 |
                     static_cast<u64>(p.topLeft[2]) << 2,
                 static_cast<u64>(static_cast<u32>(p.box.left)) << 32 | static_cast<u32>(p.box.right),
                 static_cast<u64>(static_cast<u32>(p.box.top)) << 32 | static_cast<u32>(p.box.bottom)});
        if ((uncovered = memo->uncovered(key)) != nullptr)
            return true;
    }
    auto runs = std::make_shared<GeometryMemo::Runs>();
    GeometryMemo::Runs& out = *runs;
    // The rows of the triangles the memo keeps, worked out by the same rule.
    std::vector<std::shared_ptr<const GeometryMemo::Rows>> rows(primitives.size());
    if (memo != nullptr)
        for (size_t i = 0; i < primitives.size(); ++i)
            if (primitives[i].kind == SetupPrimitive::Kind::Triangle)
                rows[i] = memo->triangleRows(primitives[i]);
    std::vector<std::pair<s64, s64>> spans;
    spans.reserve(primitives.size());
    for (s32 py = 0; py < height; ++py) {
        const s64 sy = static_cast<s64>(py) * 256;
        spans.clear();
        for (size_t i = 0; i < primitives.size(); ++i) {
            const SetupPrimitive& p = primitives[i];
            if (p.kind != SetupPrimitive::Kind::Triangle || py < p.box.top || py >= p.box.bottom)
                continue;
            if (rows[i] != nullptr) {
                const auto& [low, high] = (*rows[i])[static_cast<size_t>(py - p.box.top)];
                if (low <= high)
                    spans.emplace_back(low, high);
                continue;
            }
            // Edge k covers the pixels px whose edge value c - d px is at least 0.
            s64 low = p.box.left, high = p.box.right - 1;
            for (u32 k = 0; k < 3 && low <= high; ++k) {
                const u32 n = (k + 1) % 3;
                const s64 dx = p.x[n] - p.x[k], dy = p.y[n] - p.y[k];
                const s64 c = dx * (sy - p.y[k]) + dy * p.x[k] - (p.topLeft[k] ? 0 : 1);
                const s64 d = dy * 256;
                if (d == 0) {
                    if (c < 0)
                        high = low - 1;
                } else if (d > 0) {
                    high = std::min(high, floorDivision(c, d));
                } else {
                    low = std::max(low, -floorDivision(c, -d));
                }
            }
            if (low <= high)
                spans.emplace_back(low, high);
        }
        std::sort(spans.begin(), spans.end());
        s64 next = 0; // the first pixel of the row not yet covered nor noted
        for (const auto& [low, high] : spans) {
            if (low > next)
                out.push_back({py, static_cast<s32>(next), static_cast<s32>(std::min<s64>(low, width))});
            next = std::max(next, high + 1);
            if (next >= width)
                break;
        }
        if (next < width)
            out.push_back({py, static_cast<s32>(next), width});
    }
    if (memo != nullptr)
        memo->keepUncovered(std::move(key), runs);
    uncovered = std::move(runs);
    return true;
}

// Pixel routines that take every pixel of a draw that gives them `inputs` registers: they refuse
// a pixel only for a draw without them.
bool keepsEveryPixel(u32 routine, u32 inputs) {
    switch (routine) {
    case kCopyRoutineId:
    case kCopyGammaRoutineId:
    case kMipLevelRoutineId:
    case kBoxRoutineId:
    case kImagePlaneRoutineId:
    case kColorCorrectRoutineId:
    case kToneCurveRoutineId:
        return inputs >= 1;
    case kTexturedLineRoutineId:
        return inputs >= 2;
    default:
        return false;
    }
}

} // namespace

DrawBatch::TargetUse DrawBatch::targetUse() const {
    ready();
    TargetUse use;
    const auto note = [&](const Pending& pending) {
        if (pending.drawsNothing())
            return;
        const DrawSetup& setup = *pending.setup;
        const RasterTargets& targets = pending.targets;
        use.targets = &targets;
        for (u32 i = 0; i < kRenderTargetSlots; ++i)
            use.writes[i] = use.writes[i] || (targets.colour[i] != nullptr && setup.writeMask[i] != 0);
        use.depth = use.depth || (setup.depthBound && (setup.depthTest || setup.stencil));
    };
    for (const std::unique_ptr<Pending>& closed : mClosed)
        note(*closed);
    if (mPending != nullptr)
        note(*mPending);
    return use;
}

bool DrawBatch::writesWhatItCovers(std::shared_ptr<const std::vector<Run>>& uncovered) const {
    ready();
    // Draws of several states are not looked into, nor one assembled in parts (too many triangles
    // to be worth it).
    if (mPending == nullptr || mPending->primitives.empty() || !mClosed.empty())
        return false;
    const DrawSetup& setup = *mPending->setup;
    const MemorySurface* first = mPending->targets.colour[0];
    // Unblended and untested, what was there does not matter where a pixel is written.
    const bool everyPixel =
        setup.pixelEntry != nullptr &&
        (setup.copyPath || keepsEveryPixel(setup.state.pixelShader->routineId(), setup.varyings));
    if (first == nullptr || !everyPixel || setup.blend || setup.writeMask[0] != 0xF || setup.depthTest ||
        setup.stencil || setup.alphaTest)
        return false;
    // Pixels outside the draw area are outside every triangle's box: they count as uncovered.
    return uncoveredRuns(mPending->primitives, mPending->options.geometry, static_cast<s32>(first->width()),
                         static_cast<s32>(first->height()), uncovered);
}

bool DrawBatch::fillsWholeTarget(u64& texel, u64& samples) const {
    std::shared_ptr<const std::vector<Run>> uncovered;
    if (!writesWhatItCovers(uncovered) || !uncovered->empty())
        return false;
    const DrawSetup& setup = *mPending->setup;
    for (u32 i = 1; i < kRenderTargetSlots; ++i)
        if (setup.targets.colour[i] != nullptr && setup.writeMask[i] != 0)
            return false;
    if (!uniformTexel(setup, mPending->primitives, texel))
        return false;
    samples = coveredSamples(setup, mPending->primitives);
    return true;
}

bool DrawBatch::shareWholeCopy(u64& samples) {
    ready();
    if (mPending == nullptr || mPending->primitives.empty() || !mClosed.empty())
        return false;
    const LevelStorage* level = wholeLevelCopy(*mPending->setup, mPending->primitives, samples);
    if (level == nullptr)
        return false;
    mPending->targets.colour[0]->storage().shareFrom(*level);
    mPending.reset();
    return true;
}

u64 DrawBatch::estimatedPixels() const {
    ready();
    u64 pixels = 0;
    const auto add = [&](const std::vector<SetupPrimitive>& primitives) {
        for (const SetupPrimitive& p : primitives)
            pixels += port::gpu::estimatedPixels(p);
    };
    const auto note = [&](const Pending& pending) {
        add(pending.primitives);
        for (const std::vector<SetupPrimitive>& part : pending.parts)
            add(part);
    };
    for (const std::unique_ptr<Pending>& closed : mClosed)
        note(*closed);
    if (mPending != nullptr)
        note(*mPending);
    return pixels;
}

void DrawBatch::namedObjects(std::vector<Object*>& out) const {
    const size_t before = out.size();
    // The states of a batch name much the same objects, most in the same places as the state
    // before: those are in the list already, and are left out before the sort.
    const Pending* last = nullptr;
    const auto note = [&](const Pending& pending) {
        const DrawState& state = pending.state;
        const auto add = [&](Object* object, Object* before) {
            if (last == nullptr || object != before)
                out.push_back(object);
        };
        for (u32 slot = 0; slot < kSamplerSlots; ++slot)
            add(state.textures[slot], last != nullptr ? last->state.textures[slot] : nullptr);
        add(state.declaration, last != nullptr ? last->state.declaration : nullptr);
        add(state.vertexShader, last != nullptr ? last->state.vertexShader : nullptr);
        add(state.pixelShader, last != nullptr ? last->state.pixelShader : nullptr);
        add(pending.targets.depth, last != nullptr ? last->targets.depth : nullptr);
        for (u32 i = 0; i < kRenderTargetSlots; ++i)
            add(pending.targets.colour[i], last != nullptr ? last->targets.colour[i] : nullptr);
        last = &pending;
    };
    for (const std::unique_ptr<Pending>& closed : mClosed)
        note(*closed);
    if (mPending != nullptr)
        note(*mPending);
    // The states of a batch name much the same objects.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(before), out.end()), out.end());
    out.erase(std::remove(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), nullptr), out.end());
}

u64 DrawBatch::flush() {
    close();
    ready();
    std::vector<RasterDraw> draws;
    draws.reserve(mClosed.size());
    for (const std::unique_ptr<Pending>& pending : mClosed) {
        if (!pending->primitives.empty())
            draws.push_back({&*pending->setup, &pending->primitives});
        for (const std::vector<SetupPrimitive>& part : pending->parts)
            if (!part.empty())
                draws.push_back({&*pending->setup, &part});
    }
    const u64 samples = rasteriseDraws(draws.data(), draws.size());
    for (const std::unique_ptr<Pending>& pending : mClosed)
        mSpare->give(*pending);
    mClosed.clear();
    mClosedPrimitives = 0;
    return samples;
}

u64 drawPrimitives(const DrawState& state, const RasterTargets& targets, const RasterOptions& options,
                   PrimitiveType type, const std::vector<u32>& order, u32 instances) {
    DrawBatch batch;
    batch.add(state, targets, options, type, order, instances);
    return batch.flush();
}

} // namespace port::gpu

// The volume noise's routine: a drifting three-dimensional noise laid over the picture by the
// filter's blend state, faded in over the scene depth. The package leaves what it computes open;
// this is the project's formula.
//
// "gVolumeNoise", by register: 0 the colour C; 1 the offset o (xyz) and the texture scale k;
// 2 the bias b and the depth centre m; 3 the fade curve's coefficients (c1, c2, c3), the curve
// being c3 t^3 + c2 t^2 + c1 t. The pixel at (u, v), z the scene depth there (sampler 1; 1 where
// nothing was drawn), s its distance from the eye as a share of the far plane's along the same ray
// (by "gInverseViewProjection" and "gEyePosition"; z itself without the matrix):
//   t      = s / m / 2 below m, else 1/2 + (s - m) / (1 - m) / 2   (the centre at the curve's middle)
//   fade   = saturate(curve(t))
//   n      = red of the volume noise (sampler 2, wrapped) at (u k + o.x, v k + o.y, o.z)
//   a      = saturate((n + b) C.a fade)
//   colour = (C.rgb a, a)
// The picture is not read: the blend state lays the colour over it, premultiplied by its alpha so
// that the additive blend adds the noise and the premultiplied one mixes it in.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kVolumeNoiseRoutineId = 0x55540E51;
constexpr u32 kVnBlock = 0; // 0-3: gVolumeNoise
constexpr u32 kVnBlockRows = 4;
constexpr u32 kVnEye = 4;       // gEyePosition
constexpr u32 kVnInverseVP = 5; // 5-8: gInverseViewProjection
constexpr u32 kVnFlags = 9;     // [0] 1: the inverse view-projection is there

void prepareVolumeNoise(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kVnBlock; k < kVnBlock + kVnBlockRows; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    // Without the block: white noise at full strength, scale 1, the linear fade.
    f32* colour = out.values[kVnBlock];
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
    out.values[kVnBlock + 1][3] = 1.0f;
    out.values[kVnBlock + 2][1] = 0.5f;
    out.values[kVnBlock + 3][0] = 1.0f;
    floatConstant(c, "gVolumeNoise", out.values[kVnBlock], kVnBlockRows);
    for (u32 k = kVnEye; k <= kVnFlags; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    floatConstant(c, "gEyePosition", out.values[kVnEye]);
    out.values[kVnFlags][0] =
        floatConstant(c, "gInverseViewProjection", out.values[kVnInverseVP], 4) ? 1.0f : 0.0f;
}

// The distance from the eye of the point at (u, v) and depth z, through the inverse view-projection.
f32 vnEyeDistance(const RoutineDrawData& d, f32 u, f32 v, f32 z) {
    const f32 ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, 1.0f};
    const f32(*m)[4] = &d.values[kVnInverseVP];
    f32 p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
    if (p[3] == 0.0f)
        return 0.0f;
    const f32* eye = d.values[kVnEye];
    const f32 dx = p[0] / p[3] - eye[0], dy = p[1] / p[3] - eye[1], dz = p[2] / p[3] - eye[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The pixel's depth as a share of the far plane's along its ray; z as it is without the matrix.
f32 vnDepthShare(const RoutineDrawData& d, f32 u, f32 v, f32 z) {
    if (d.values[kVnFlags][0] == 0.0f)
        return z;
    const f32 far = vnEyeDistance(d, u, v, 1.0f);
    return far > 0.0f ? vnEyeDistance(d, u, v, z) / far : z;
}

f32 vnSaturate(f32 x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// Where depth z falls on the fade curve: 0 at the eye, 1/2 at the centre m, 1 at the far plane.
f32 vnCurvePlace(f32 z, f32 m) {
    if (!(m > 0.0f) || !(m < 1.0f))
        return vnSaturate(z);
    return z < m ? 0.5f * z / m : 0.5f + 0.5f * (z - m) / (1.0f - m);
}

using VnLanes = f32 __attribute__((vector_size(16)));
template <class C> f32 vnDepthAt(C& c, const RoutineDrawData& d, f32 u, f32 v) {
    if (!shading::samplerBound(c, 1))
        return 1.0f;
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    return sampledDepth(c, 1, at, d.words[kDataDecode0 + 1]);
}

// The routine from the pixel's depth share on.
template <class C> bool volumeNoiseOfShare(C& c, const RoutineDrawData& d, f32 share) {
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32(*block)[4] = &d.values[kVnBlock];
    const f32 t = vnSaturate(vnCurvePlace(vnSaturate(share), block[2][1]));
    const f32* k = block[3];
    const f32 fade = vnSaturate(((k[2] * t + k[1]) * t + k[0]) * t);
    f32 noise[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    if (shading::samplerBound(c, 2)) {
        const f32 at[4] = {u * block[1][3] + block[1][0], v * block[1][3] + block[1][1], block[1][2], 0.0f};
        sampleLevel(c, 2, at, 0.0f, noise);
        decodeColour(d.words[kDataDecode0 + 2], noise);
    }
    const f32 a = vnSaturate((noise[0] + block[2][0]) * block[0][3] * fade);
    const f32 colour[4] = {block[0][0] * a, block[0][1] * a, block[0][2] * a, a};
    writeEncoded(c, d, colour);
    return true;
}

template <class C> bool volumeNoise(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareVolumeNoise);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    return volumeNoiseOfShare(c, d, vnDepthShare(d, u, v, vnDepthAt(c, d, u, v)));
}

constexpr u32 kVnFilterLinear = 2, kVnFilterAnisotropic = 3, kVnAddressWrap = 1;

[[gnu::always_inline]] inline VnLanes vnHalf(WideLanes x, u32 half) {
    return half == 0 ? __builtin_shufflevector(x, x, 0, 1, 2, 3) : __builtin_shufflevector(x, x, 4, 5, 6, 7);
}

// vnEyeDistance of eight points, a point a lane, each lane its operations in their order.
[[gnu::always_inline]] inline WideLanes vnEyeDistances8(const RoutineDrawData& d, WideLanes u, WideLanes v,
                                                        WideLanes z) {
    const WideLanes one = WideLanes{} + 1.0f;
    const WideLanes ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, one};
    const f32(*m)[4] = &d.values[kVnInverseVP];
    WideLanes p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
    const f32* eye = d.values[kVnEye];
    const WideLanes dx = p[0] / p[3] - eye[0], dy = p[1] / p[3] - eye[1], dz = p[2] / p[3] - eye[2];
    const WideLanes squared = dx * dx + dy * dy + dz * dz;
#if defined(__AVX__)
    const WideLanes distance = std::bit_cast<WideLanes>(_mm256_sqrt_ps(std::bit_cast<__m256>(squared)));
#else
    WideLanes distance;
    for (u32 i = 0; i < kWideLanes; ++i)
        distance[i] = std::sqrt(squared[i]);
#endif
    return p[3] == 0.0f ? WideLanes{} : distance;
}

[[gnu::always_inline]] inline WideLanes vnSaturate8(WideLanes x) {
    const WideLanes none = {}, one = none + 1.0f;
    return x > 0.0f ? (x < 1.0f ? x : one) : none;
}

// The noise's volume where it is the one-level 8-bit volume read trilinear and wrapped on every
// axis (the sampler's own form for it): its red summed over the eight corners in that form's order
// and with its weights, each corner's byte / 255. A corner of weight 0 adds +0 to a sum that is
// at least +0.
struct VnVolume {
    const u8* bits = nullptr;
    u32 size[3] = {};
    s32 rowPitch = 0;
    u32 slicePitch = 0;
    // The depth axis is the same for every pixel (o.z): its two slices' offsets and weights.
    s32 slice[2] = {};
    f32 sliceWeight[2] = {};

    // The volume's bits for `s`, false where the sampler reads it otherwise.
    bool take(const RowSampler& s) {
        if (s.kind != RowSampler::Kind::General || s.setup == nullptr || s.setup->source == nullptr)
            return false;
        const SamplerSetup& look = *s.setup;
        const auto linear = [](u32 code) { return code == kVnFilterLinear || code == kVnFilterAnisotropic; };
        if (look.type != ResourceType::VolumeTexture || look.levels != 1 || !linear(look.minFilter) ||
            !linear(look.magFilter) || look.srgb || look.address[0] != kVnAddressWrap ||
            look.address[1] != kVnAddressWrap || look.address[2] != kVnAddressWrap ||
            look.levelChannels != nullptr)
            return false;
        const auto& levels = look.source->levels();
        if (levels.empty())
            return false;
        const LevelStorage& level = *levels.front();
        if (level.width == 0 || level.height == 0 || level.depth == 0 ||
            (level.format != Format::A8R8G8B8 && level.format != Format::X8R8G8B8) ||
            static_cast<u64>(level.slicePitch) * level.depth > 0x7FFFFFFFu || level.width > 0xFFFFu ||
            level.height > 0xFFFFu)
            return false;
        bits = level.data();
        size[0] = level.width;
        size[1] = level.height;
        size[2] = level.depth;
        rowPitch = static_cast<s32>(level.rowPitch);
        slicePitch = level.slicePitch;
        return bits != nullptr;
    }

    // An axis's steps as the volume form takes them: the lower texel wrapped, the next one, and the
    // upper weight.
    static void axis(f32 coord, u32 n, size_t stride, size_t offset[2], f32 weight[2]) {
        const s64 steps = snappedSteps(clampedCoord(coord) * static_cast<f32>(n) - 0.5f);
        const s64 low = steps >> 8;
        const f32 high = static_cast<f32>(steps - low * 256) / 256.0f;
        weight[0] = 1.0f - high;
        weight[1] = high;
        const s64 size = n;
        const s64 first = std::has_single_bit(n) ? low & (size - 1) : ((low % size) + size) % size;
        offset[0] = static_cast<size_t>(first) * stride;
        offset[1] = static_cast<size_t>(first + 1 == size ? 0 : first + 1) * stride;
    }
    void depthAt(f32 w) {
        size_t offset[2];
        axis(w, size[2], slicePitch, offset, sliceWeight);
        slice[0] = static_cast<s32>(offset[0]);
        slice[1] = static_cast<s32>(offset[1]);
    }

    // The lanes' steps along axis `a` in 32 bits; false where a lane's steps may leave them.
    [[gnu::always_inline]] bool lanes(u32 a, WideLanes coord, s32 stride, WideInts offset[2],
                                      WideLanes weight[2]) const {
        const WideLanes none = {};
        const WideInts finite = (std::bit_cast<WideInts>(coord) & 0x7FFFFFFF) < 0x7F800000;
        WideLanes c = coord < -65536.0f ? none - 65536.0f : coord;
        c = 65536.0f < c ? none + 65536.0f : c;
        c = finite ? c : none;
        const WideLanes x = (c * static_cast<f32>(size[a]) - 0.5f) * 256.0f + 0.5f;
        const WideLanes limit = none + 2147483520.0f;
        for (u32 l = 0; l < kWideLanes; ++l)
            if (!(x[l] < limit[l] && -limit[l] < x[l]))
                return false;
        const WideInts truncated = __builtin_convertvector(x, WideInts);
        const WideInts steps = truncated + (__builtin_convertvector(truncated, WideLanes) > x);
        const WideInts low = steps >> 8;
        const WideLanes high = __builtin_convertvector(steps - low * 256, WideLanes) / 256.0f;
        weight[0] = 1.0f - high;
        weight[1] = high;
        const s32 n = static_cast<s32>(size[a]);
        WideInts first;
        if (std::has_single_bit(size[a]))
            first = low & (n - 1);
        else
            first = ((low % n) + n) % n;
        const WideInts second = first + 1 == n ? WideInts{} : first + 1;
        offset[0] = first * stride;
        offset[1] = second * stride;
        return true;
    }

    // The red of the samples at (u, v) and the depth set, false where lanes() is.
    [[gnu::always_inline]] bool red(WideLanes u, WideLanes v, WideLanes& out) const {
        WideInts x[2], y[2];
        WideLanes wx[2], wy[2];
        if (!lanes(0, u, 4, x, wx) || !lanes(1, v, rowPitch, y, wy))
            return false;
        WideLanes sum = {};
        for (u32 pair = 0; pair < 4; ++pair) {
            const u32 hy = pair & 1, hz = pair >> 1;
            const WideInts row = y[hy] + slice[hz];
            for (u32 hx = 0; hx < 2; ++hx) {
                const WideInts at = row + x[hx];
                WideInts word;
#if defined(__AVX2__)
                word = std::bit_cast<WideInts>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(bits),
                                                                      std::bit_cast<__m256i>(at), 1));
#else
                for (u32 l = 0; l < kWideLanes; ++l)
                    std::memcpy(&word[l], bits + at[l], 4);
#endif
                const WideLanes texel = __builtin_convertvector((word >> 16) & 0xFF, WideLanes) / 255.0f;
                const WideLanes w = wx[hx] * wy[hy] * sliceWeight[hz];
                sum += texel * w;
            }
        }
        out = sum;
        return true;
    }
};

// The run form, eight pixels at once: their depths, eye distances, fades and noise in lanes.
[[gnu::flatten]] void volumeNoiseRun(RowShading& row) {
    if (row.inputCount == 0) {
        std::fill(row.results, row.results + row.count, kRowNothing);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const bool matrix = d.values[kVnFlags][0] != 0.0f;
    const f32(*block)[4] = &d.values[kVnBlock];
    const u32 depthWord = d.words[kDataDecode0 + 1], noiseWord = d.words[kDataDecode0 + 2];
    const RowSampler& depths = row.samplers[1];
    const bool codes = (depthWord & kDecodeModeMask) == kEncodeDepth24 && depthBytesOf(depths) &&
                       depths.channels->texelBytes == 4 && depths.rowPitch * depths.height <= 0x7FFFFFFFu;
    VnVolume volume;
    const bool lanesOfNoise = volume.take(row.samplers[2]);
    if (lanesOfNoise)
        volume.depthAt(block[1][2]);
    const bool noiseBound = row.samplers[2].kind != RowSampler::Kind::Nothing;
    const f32 centre = block[2][1];
    const f32* k = block[3];
    const WideLanes none = {};
    for (u32 first = 0; first < row.count; first += kWideLanes) {
        const u32 pixels = std::min(kWideLanes, row.count - first);
        WideLanes u, v, z;
        for (u32 i = 0; i < kWideLanes; ++i) {
            // Lanes past the last pixel repeat it.
            const f32* at = row.inputs[first + std::min(i, pixels - 1)][0];
            u[i] = at[0];
            v[i] = at[1];
        }
        for (u32 h = 0; h < 2; ++h) {
            VnLanes got;
            if (!codes || !depthLanes4(depths, vnHalf(u, h), vnHalf(v, h), got))
                for (u32 i = 0; i < 4; ++i) {
                    const u32 at = first + std::min(4 * h + i, pixels - 1);
                    RowPixel pixel{row, at, row.inputs[at], row.inputCount, kRowOutputs};
                    got[i] = vnDepthAt(pixel, d, u[4 * h + i], v[4 * h + i]);
                }
            for (u32 i = 0; i < 4; ++i)
                z[4 * h + i] = got[i];
        }
        WideLanes share = z;
        if (matrix) {
            const WideLanes far = vnEyeDistances8(d, u, v, none + 1.0f);
            const WideLanes near = vnEyeDistances8(d, u, v, z);
            share = far > 0.0f ? near / far : z;
        }
        // volumeNoiseOfShare in lanes.
        const WideLanes place = vnSaturate8(share);
        // Saturating a saturated place leaves it as it is.
        const WideLanes t =
            !(centre > 0.0f) || !(centre < 1.0f)
                ? place
                : vnSaturate8(place < centre ? 0.5f * place / centre
                                             : 0.5f + 0.5f * (place - centre) / (1.0f - centre));
        const WideLanes fade = vnSaturate8(((k[2] * t + k[1]) * t + k[0]) * t);
        alignas(32) f32 noise[kWideLanes];
        const WideLanes nu = u * block[1][3] + block[1][0], nv = v * block[1][3] + block[1][1];
        WideLanes red = none + 0.5f;
        if (noiseBound) {
            if (!lanesOfNoise || !volume.red(nu, nv, red))
                for (u32 i = 0; i < kWideLanes; ++i) {
                    const u32 at = first + std::min(i, pixels - 1);
                    RowPixel pixel{row, at, row.inputs[at], row.inputCount, kRowOutputs};
                    const f32 coord[4] = {nu[i], nv[i], block[1][2], 0.0f};
                    f32 texel[4];
                    sampleLevel(pixel, 2, coord, 0.0f, texel);
                    red[i] = texel[0];
                }
            std::memcpy(noise, &red, sizeof red);
            if ((noiseWord & kDecodeSrgbRead) != 0)
                srgbDecodeChannels(reinterpret_cast<f32(*)[4]>(noise), 2);
            std::memcpy(&red, noise, sizeof red);
        }
        const WideLanes a = vnSaturate8((red + block[2][0]) * block[0][3] * fade);
        for (u32 i = 0; i < pixels; ++i) {
            RowPixel pixel{row, first + i, row.inputs[first + i], row.inputCount, kRowOutputs};
            const f32 colour[4] = {block[0][0] * a[i], block[0][1] * a[i], block[0][2] * a[i], a[i]};
            row.results[first + i] = kRowAsIs;
            writeEncoded(pixel, d, colour);
        }
    }
}

} // namespace

void addVolumeNoiseRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kVolumeNoiseRoutineId, "volume noise", "volumenoise", kPixelStage,
                   volumeNoise<ShaderRoutineContext>, prepareVolumeNoise, volumeNoiseRun});
}

} // namespace port::gpu

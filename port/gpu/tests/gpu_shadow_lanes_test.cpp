// A float map's kernel four look-ups at a time: each lane's share must be the bits the one-look-up
// kernel gives for it, on maps whose taps run off the map (clamped and bordered), out of a look-up's
// area, and on maps whose texels are not packed (a second channel), where the lanes gather.

#include "engine/render/device/render_state.h"
#include "port/gpu/gpu_shadow_lanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

using nDraw::DeviceState::kAddressBorder;
using nDraw::DeviceState::kAddressClamp;
using shadow::Area;
using shadow::KernelLanes;

u32 bitsOf(f32 f) {
    u32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A map of `width` x `height` texels of `channels` floats, each row padded past its texels, the
// first channel's values from `seed`.
struct FloatMap {
    std::vector<f32> texels;
    SamplerSetup setup;
    FloatMap(u32 width, u32 height, u32 channels, u32 address, u32 seed) {
        const u32 rowFloats = width * channels + 3;
        texels.assign(static_cast<size_t>(rowFloats) * height + 8, 0.0f);
        std::mt19937 random(seed);
        std::uniform_real_distribution<f32> value(0.0f, 1.0f);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                texels[static_cast<size_t>(y) * rowFloats + x * channels] = value(random);
        setup.floatBits = reinterpret_cast<const u8*>(texels.data());
        setup.floatPitch = rowFloats * sizeof(f32);
        setup.floatTexelBytes = channels * sizeof(f32);
        setup.floatWidth = width;
        setup.floatHeight = height;
        setup.address[0] = setup.address[1] = address;
        setup.border[0] = 0.5f;
    }
};

// The one-look-up kernel's share (mapShare's float map form) of a look-up inside its area.
f32 oneShare(const SamplerSetup& map, u32 edge, f32 du, f32 dv, f32 u, f32 v, f32 d, const Area& area) {
    switch (edge) {
    case 2:
        return shadow::floatMapKernel<2>(map, u, v, d, area, du, dv);
    case 3:
        return shadow::floatMapKernel<3>(map, u, v, d, area, du, dv);
    case 4:
        return shadow::floatMapKernel<4>(map, u, v, d, area, du, dv);
    case 5:
        return shadow::floatMapKernel<5>(map, u, v, d, area, du, dv);
    default:
        break;
    }
    // One tap at the look-up itself, the border where it is addressed off the map.
    const s64 column = shadow::floatMapIndex(map.address[0], u, map.floatWidth);
    const s64 row = shadow::floatMapIndex(map.address[1], v, map.floatHeight);
    f32 stored = map.border[0];
    if (column >= 0 && row >= 0)
        std::memcpy(&stored,
                    map.floatBits + static_cast<size_t>(row) * map.floatPitch +
                        static_cast<size_t>(column) * map.floatTexelBytes,
                    sizeof stored);
    return d > stored + shadow::kReceiveBias ? 1.0f : 0.0f;
}

struct KernelCase {
    const char* name;
    u32 channels, address;
    f32 texelsApart; // the taps' spacing, in texels
    Area area;
    f32 spread; // how far past the area's sides (in texels) the look-ups' neighbours lie
};

TEST(ShadowKernelLanes, EachLaneGivesTheOneLookupShare) {
    constexpr u32 kWidth = 37, kHeight = 29;
    const KernelCase cases[] = {
        {"packed, clamped, taps neighbours", 1, kAddressClamp, 1.0f, {}, 0.0f},
        {"packed, bordered, taps neighbours", 1, kAddressBorder, 1.0f, {}, 0.0f},
        {"packed, taps apart", 1, kAddressClamp, 1.7f, {}, 0.0f},
        {"packed, taps under a texel apart", 1, kAddressBorder, 0.4f, {}, 0.0f},
        {"two channels, clamped", 2, kAddressClamp, 1.0f, {}, 0.0f},
        {"two channels, bordered", 2, kAddressBorder, 1.3f, {}, 0.0f},
        {"a tile of the map", 1, kAddressClamp, 1.0f, {0.25f, 0.5f, 0.5f, 1.0f}, 0.0f},
        {"a tile, two channels", 2, kAddressBorder, 1.0f, {0.0f, 0.0f, 0.75f, 0.5f}, 0.0f},
    };
    std::mt19937 random(7);
    for (const KernelCase& c : cases) {
        const FloatMap map(kWidth, kHeight, c.channels, c.address, 11);
        const f32 du = c.texelsApart / kWidth, dv = c.texelsApart / kHeight;
        f32 block[128] = {};
        block[shadow::kWordTexel] = du;
        block[shadow::kWordTexel + 1] = dv;
        std::uniform_real_distribution<f32> alongU(c.area.u0, c.area.u1), alongV(c.area.v0, c.area.v1),
            depth(0.0f, 1.0f);
        for (u32 edge = 1; edge <= kShadowFilterMaxEdge; ++edge) {
            shadow::Form form;
            form.edge = edge;
            for (u32 group = 0; group < 64; ++group) {
                alignas(16) f32 u[4], v[4], d[4];
                for (u32 lane = 0; lane < 4; ++lane) {
                    u[lane] = alongU(random);
                    v[lane] = alongV(random);
                    d[lane] = depth(random);
                }
                // Look-ups on the area's sides, where half the taps fall outside it.
                if (group % 4 == 1) {
                    u[0] = c.area.u0;
                    v[1] = c.area.v1;
                    u[2] = c.area.u1;
                    v[3] = c.area.v0;
                }
                // Neighbouring pixels: a texel or less apart, as a run's look-ups lie.
                if (group % 4 == 2)
                    for (u32 lane = 1; lane < 4; ++lane) {
                        u[lane] = std::min(u[0] + static_cast<f32>(lane) * 0.37f / kWidth, c.area.u1);
                        v[lane] = v[0];
                    }
                const KernelLanes at = {_mm_load_ps(u),         _mm_load_ps(v),
                                        _mm_load_ps(d),         _mm_set1_ps(c.area.u0),
                                        _mm_set1_ps(c.area.v0), _mm_set1_ps(c.area.u1),
                                        _mm_set1_ps(c.area.v1)};
                f32 got[4];
                shadow::floatMapShares4(map.setup, form, block, at, got);
                for (u32 lane = 0; lane < 4; ++lane) {
                    const f32 want = oneShare(map.setup, edge, du, dv, u[lane], v[lane], d[lane], c.area);
                    ASSERT_EQ(bitsOf(got[lane]), bitsOf(want))
                        << c.name << ", edge " << edge << ", lane " << lane << " at (" << u[lane] << ", "
                        << v[lane] << ") depth " << d[lane] << ": " << got[lane] << " for " << want;
                }
            }
        }
    }
}

// Coordinates far past the map (addressed by the one-look-up form, not in lanes) and a kernel
// whose taps straddle the map's last texels, where the lanes' loads must stay in the row.
TEST(ShadowKernelLanes, TapsAddressedOffTheMap) {
    constexpr u32 kWidth = 16, kHeight = 9;
    struct Lookups {
        const char* name;
        f32 u[4], v[4];
    };
    const Lookups cases[] = {
        {"the last texels", {1.0f, 0.999f, 0.97f, 0.94f}, {1.0f, 0.0f, 0.5f, 0.999f}},
        {"the first texels", {0.0f, 0.001f, 0.03f, 0.06f}, {0.0f, 1.0f, 0.001f, 0.5f}},
        {"far past the map", {-3.0f, 5.5f, -70000.0f, 1.0e9f}, {2.0f, -0.5f, 0.5f, -1.0e9f}},
    };
    const Area everywhere = {-1.0e10f, -1.0e10f, 1.0e10f, 1.0e10f};
    for (const u32 address : {static_cast<u32>(kAddressClamp), static_cast<u32>(kAddressBorder)})
        for (const u32 channels : {1u, 2u}) {
            const FloatMap map(kWidth, kHeight, channels, address, 3);
            f32 block[128] = {};
            block[shadow::kWordTexel] = 1.0f / kWidth;
            block[shadow::kWordTexel + 1] = 1.0f / kHeight;
            for (const Lookups& c : cases)
                for (u32 edge = 1; edge <= kShadowFilterMaxEdge; ++edge) {
                    shadow::Form form;
                    form.edge = edge;
                    const f32 d[4] = {0.3f, 0.6f, 0.9f, 0.55f};
                    const KernelLanes at = {
                        _mm_loadu_ps(c.u),          _mm_loadu_ps(c.v),          _mm_loadu_ps(d),
                        _mm_set1_ps(everywhere.u0), _mm_set1_ps(everywhere.v0), _mm_set1_ps(everywhere.u1),
                        _mm_set1_ps(everywhere.v1)};
                    f32 got[4];
                    shadow::floatMapShares4(map.setup, form, block, at, got);
                    for (u32 lane = 0; lane < 4; ++lane)
                        EXPECT_EQ(bitsOf(got[lane]),
                                  bitsOf(oneShare(map.setup, edge, 1.0f / kWidth, 1.0f / kHeight, c.u[lane],
                                                  c.v[lane], d[lane], everywhere)))
                            << c.name << ", address " << address << ", " << channels << " channels, edge "
                            << edge << ", lane " << lane;
                }
        }
}

} // namespace
} // namespace port::gpu

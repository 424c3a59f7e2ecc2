// The volume sampler's direct read of 8-bit volumes against the general one: the same texels stored
// as A8B8G8R8 go through the per-format read, which must give the same bits.

#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_row_shading.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

// Checks that different ways of reading a volume texture agree to the last bit. The fixture
// creates a device and fills volumes; each test stores one set of random texels twice, once in a
// format that keeps blue first and once as A8B8G8R8, then prepares a sampler for each from the
// same state. The A8B8G8R8 volume is the reference. The first test compares single samples from
// the two setups, the second turns the first setup into a row sampler and compares its eight lanes
// with single reference samples. Both tables also hold settings the faster read has to refuse.
class VolumeSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
    }
    // A volume of `format` (A8R8G8B8, X8R8G8B8 or A8B8G8R8) holding the r, g, b, a bytes of
    // `texels`, texel by texel; `opaque` stores alpha 255 whatever `texels` holds.
    void makeVolume(Held<VolumeTexture>& out, Format format, u32 w, u32 h, u32 d, u32 levels,
                    const std::vector<std::array<u8, 4>>& texels, bool opaque) {
        // ASSERT_EQ returns from the function it stands in, so the helper returns void and hands
        // its volume back through `out`.
        ASSERT_EQ(mDevice->createVolumeTexture(w, h, d, levels, 0, format, Pool::Managed, out.out()), kOk);
        // A lower level holds the first of `texels` in its order.
        for (u32 level = 0; level < levels; ++level) {
            // Halving stops at one texel: a depth of 1 shifted right by 1 is 0, and the loops
            // below would then write nothing to that level.
            const u32 lw = std::max(w >> level, 1u), lh = std::max(h >> level, 1u),
                      ld = std::max(d >> level, 1u);
            LockedBox box;
            ASSERT_EQ(out->lockBox(level, &box, nullptr, 0), kOk);
            for (u32 z = 0; z < ld; ++z)
                for (u32 y = 0; y < lh; ++y)
                    for (u32 x = 0; x < lw; ++x) {
                        // The index uses the level's own size, so level 1 of a 4 x 4 x 4 volume
                        // takes texels 0 to 7: its texel (1, 1, 1) is (1 * 2 + 1) * 2 + 1 = 7.
                        const auto& t = texels[(z * lh + y) * lw + x];
                        // A reference for X8R8G8B8 needs alpha 255, as that format has no alpha of
                        // its own and reads as opaque.
                        const u8 a = opaque ? 255 : t[3];
                        // Format names run from the high byte down while memory starts at the low
                        // one: r, g, b, a of 1, 2, 3, 4 is stored as 1, 2, 3, 4 for A8B8G8R8 and
                        // as 3, 2, 1, 4 for the other two.
                        const std::array<u8, 4> stored = format == Format::A8B8G8R8
                                                             ? std::array<u8, 4>{t[0], t[1], t[2], a}
                                                             : std::array<u8, 4>{t[2], t[1], t[0], a};
                        // Rows and slices are placed by the lock's pitches, in bytes, which need
                        // not equal the width times 4.
                        std::memcpy(static_cast<u8*>(box.bits) + z * box.slicePitch + y * box.rowPitch +
                                        x * 4,
                                    stored.data(), 4);
                    }
            ASSERT_EQ(out->unlockBox(level), kOk);
        }
    }
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

TEST_F(VolumeSamplerTest, DirectReadMatchesTheGeneralSamplerBitForBit) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        const char* name;
        u32 size[3];
        u32 levels;
        u32 minFilter, magFilter;
        u32 address[3];
        u32 srgb;
        // The true rows have one level, wrap on all three axes, filter linearly or anisotropically
        // and leave sRGB off; each false row breaks just one of these conditions.
        bool direct; // whether the sampler may read the volume directly
    } cases[] = {
        {"wrapped, powers of two", {8, 4, 2}, 1, 2, 2, {1, 1, 1}, 0, true},
        {"wrapped, odd sizes", {5, 3, 7}, 1, 2, 2, {1, 1, 1}, 0, true},
        {"anisotropic counts as linear", {4, 4, 4}, 1, 3, 2, {1, 1, 1}, 0, true},
        {"one texel deep", {4, 4, 1}, 1, 2, 2, {1, 1, 1}, 0, true},
        {"clamped depth", {4, 4, 4}, 1, 2, 2, {1, 1, 3}, 0, false},
        {"border across", {4, 4, 4}, 1, 2, 2, {4, 1, 1}, 0, false},
        {"mirrored rows", {4, 4, 4}, 1, 2, 2, {1, 2, 1}, 0, false},
        {"point when magnified", {4, 4, 4}, 1, 2, 1, {1, 1, 1}, 0, false},
        {"sRGB", {4, 4, 4}, 1, 2, 2, {1, 1, 1}, 1, false},
        {"two levels", {4, 4, 4}, 2, 2, 2, {1, 1, 1}, 0, false},
    };
    // A fixed seed repeats the same sequence on each run, so a failing coordinate comes up again.
    std::mt19937 random(41);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    for (const auto& c : cases) {
        const u32 w = c.size[0], h = c.size[1], d = c.size[2];
        std::vector<std::array<u8, 4>> texels(static_cast<size_t>(w) * h * d);
        for (auto& t : texels)
            for (u8& byte : t)
                byte = static_cast<u8>(random());
        // Zeros and full bytes too: a corner of no weight over a zero texel must not change a sign.
        texels[0] = {0, 0, 0, 0};
        texels[texels.size() / 2] = {255, 255, 255, 255};
        std::vector<std::array<f32, 4>> coords;
        for (u32 i = 0; i < 300; ++i)
            coords.push_back({uniform(-2.5f, 3.5f), uniform(-2.5f, 3.5f), uniform(-2.5f, 3.5f), 0});
        // Texel centres and edges, just inside and beyond each face, and numbers far off or none.
        for (u32 i = 0; i <= 4 * w; ++i) {
            // Half-texel steps from -0.5 to 1.5, by turns an edge and a centre: with w = 4, i = 4
            // gives 0, the face, and i = 5 gives 0.125, the centre of texel 0.
            const f32 u = static_cast<f32>(i) / (2 * w) - 0.5f;
            // Texel centres over two repeats of the volume: with h = 4 they run from 0.125 to
            // 1.875, so half of them have to wrap.
            const f32 v = (static_cast<f32>(i % (2 * h)) + 0.5f) / h;
            const f32 s = (static_cast<f32>(i % d) + 0.5f) / d;
            coords.push_back({u, v, s, 0});
            // The same values moved on by one axis, so that the half-texel steps also run down the
            // rows.
            coords.push_back({s, u, v, 0});
        }
        for (const f32 edge : {0.0f, -0.0f, 1.0f, 1e-7f, 0.9999999f, -1e-7f, 1.0000001f})
            coords.push_back({edge, 1.0f - edge, edge, 0});
        coords.push_back({nan, 0.5f, 0.5f, 0});
        coords.push_back({0.5f, inf, -inf, 0});
        // Floats near 1e9 lie 64 apart, so no fraction is left to weigh the texels by; 65535.5 in
        // the next one still has its half.
        coords.push_back({1e9f, -1e9f, 65537.0f, 0});
        coords.push_back({-65536.0f, 65535.5f, 0.25f, 0});
        for (const Format format : {Format::A8R8G8B8, Format::X8R8G8B8}) {
            const bool opaque = format == Format::X8R8G8B8;
            Held<VolumeTexture> direct, reference;
            makeVolume(direct, format, w, h, d, c.levels, texels, false);
            makeVolume(reference, Format::A8B8G8R8, w, h, d, c.levels, texels, opaque);
            DrawState state;
            auto& s = state.samplerStates[0];
            s[static_cast<u32>(SamplerState::MinFilter)] = c.minFilter;
            s[static_cast<u32>(SamplerState::MagFilter)] = c.magFilter;
            s[static_cast<u32>(SamplerState::MipFilter)] = 2;
            s[static_cast<u32>(SamplerState::AddressU)] = c.address[0];
            s[static_cast<u32>(SamplerState::AddressV)] = c.address[1];
            s[static_cast<u32>(SamplerState::AddressW)] = c.address[2];
            s[static_cast<u32>(SamplerState::SrgbTexture)] = c.srgb;
            // Four different bytes, so that channels swapped in the border colour would show.
            s[static_cast<u32>(SamplerState::BorderColor)] = 0x80402010;
            SamplerSetup fast, general;
            // Only the texture changes between the two setups; filters, addressing and border stay
            // the same, so a difference can come only from the volume's format and the read chosen
            // for it.
            state.textures[0] = direct.get();
            prepareSampler(state, 0, fast);
            state.textures[0] = reference.get();
            prepareSampler(state, 0, general);
            // Without this check a true row whose direct read was refused would compare the
            // general read with itself and still pass.
            ASSERT_EQ(fast.flat != nullptr, c.direct) << c.name;
            ASSERT_EQ(general.flat, nullptr) << c.name;
            for (const auto& coord : coords)
                for (const f32 lod : {0.0f, 1.5f}) {
                    f32 expected[4], got[4];
                    sampleTexture(general, coord.data(), lod, false, expected);
                    sampleTexture(fast, coord.data(), lod, false, got);
                    // Bits are compared, not values: == would take -0 for 0 and would fail on
                    // equal NaNs.
                    ASSERT_EQ(std::memcmp(expected, got, sizeof got), 0)
                        << c.name << (opaque ? " X8R8G8B8" : " A8R8G8B8") << " at " << coord[0] << ", "
                        << coord[1] << ", " << coord[2] << " lod " << lod << ": " << expected[0] << " "
                        << expected[1] << " " << expected[2] << " " << expected[3] << " against " << got[0]
                        << " " << got[1] << " " << got[2] << " " << got[3];
                }
            // The slot is emptied while both textures still exist.
            state.textures[0] = nullptr;
        }
    }
}

// The eight-lane read of a wrapped volume's red and green against the general sampler lane by
// lane: over sizes it reads in lanes and ones it reads a pixel at a time, and coordinates near
// texel edges, past the faces, far off or no number.
TEST_F(VolumeSamplerTest, EightLaneReadMatchesTheGeneralSamplerBitForBit) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        const char* name;
        u32 size[3];
        u32 address[3];
        // The 128-wide row is true as well: the call still takes such a sampler, though it doesn't
        // read it in lanes.
        bool read; // whether the eight-lane form takes the sampler
    } cases[] = {
        {"powers of two", {8, 4, 2}, {1, 1, 1}, true},
        {"odd sizes", {5, 3, 7}, {1, 1, 1}, true},
        {"the widest lanes take", {64, 2, 4}, {1, 1, 1}, true},
        {"wider than lanes take", {128, 2, 2}, {1, 1, 1}, true},
        {"one texel deep", {4, 4, 1}, {1, 1, 1}, true},
        {"clamped depth", {4, 4, 4}, {1, 1, 3}, false},
    };
    std::mt19937 random(43);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    for (const auto& c : cases) {
        const u32 w = c.size[0], h = c.size[1], d = c.size[2];
        std::vector<std::array<u8, 4>> texels(static_cast<size_t>(w) * h * d);
        for (auto& t : texels)
            for (u8& byte : t)
                byte = static_cast<u8>(random());
        texels[0] = {0, 0, 0, 0};
        texels[texels.size() / 2] = {255, 255, 255, 255};
        std::vector<std::array<f32, 3>> coords;
        for (u32 i = 0; i < 400; ++i)
            coords.push_back({uniform(-3.5f, 4.5f), uniform(-3.5f, 4.5f), uniform(-3.5f, 4.5f)});
        for (u32 i = 0; i <= 4 * w; ++i) {
            const f32 u = static_cast<f32>(i) / (2 * w) - 0.5f;
            const f32 v = (static_cast<f32>(i % (2 * h)) + 0.5f) / h;
            const f32 s = (static_cast<f32>(i % d) + 0.5f) / d;
            coords.push_back({u, v, s});
            coords.push_back({s, u, v});
        }
        for (const f32 edge : {0.0f, -0.0f, 1.0f, 1e-7f, 0.9999999f, -1e-7f, 1.0000001f})
            coords.push_back({edge, 1.0f - edge, edge});
        // The negated NaN differs from the first in its sign bit.
        coords.push_back({nan, 0.5f, -nan});
        coords.push_back({0.5f, inf, -inf});
        coords.push_back({1e9f, -1e9f, 65537.0f});
        coords.push_back({-65536.0f, 65535.5f, 65536.0f});
        // Floats here lie 1/256 apart, so -65535.99 is held as about -65535.988; 3e38 is finite
        // but overflows to infinity once multiplied by a size of 2 or more.
        coords.push_back({-65535.99f, 3e38f, -3e38f});
        // The loop below takes whole groups of eight and would read past the end of a short one.
        // With w = 8 there are 478 points, so two are added.
        while (coords.size() % 8 != 0)
            coords.push_back({0.25f, -0.75f, 0.5f});
        for (const Format format : {Format::A8R8G8B8, Format::X8R8G8B8}) {
            Held<VolumeTexture> direct, reference;
            makeVolume(direct, format, w, h, d, 1, texels, false);
            makeVolume(reference, Format::A8B8G8R8, w, h, d, 1, texels, format == Format::X8R8G8B8);
            DrawState state;
            auto& s = state.samplerStates[0];
            s[static_cast<u32>(SamplerState::MinFilter)] = 2;
            s[static_cast<u32>(SamplerState::MagFilter)] = 2;
            s[static_cast<u32>(SamplerState::MipFilter)] = 2;
            s[static_cast<u32>(SamplerState::AddressU)] = c.address[0];
            s[static_cast<u32>(SamplerState::AddressV)] = c.address[1];
            s[static_cast<u32>(SamplerState::AddressW)] = c.address[2];
            SamplerSetup fast, general;
            state.textures[0] = direct.get();
            prepareSampler(state, 0, fast);
            state.textures[0] = reference.get();
            prepareSampler(state, 0, general);
            RowSampler row;
            // The row sampler is built from the finished setup, so prepareSampler has to run on
            // the volume first.
            prepareRowSampler(fast, row);
            for (size_t first = 0; first < coords.size(); first += 8) {
                f32 u[8], v[8], t[8], red[8], green[8];
                // Turns eight points into one array for each axis, the layout the eight-lane read
                // takes.
                for (u32 l = 0; l < 8; ++l) {
                    u[l] = coords[first + l][0];
                    v[l] = coords[first + l][1];
                    t[l] = coords[first + l][2];
                }
                // The result says whether the sampler was taken. After a refusal `red` and `green`
                // hold nothing to compare, so the loop ends at the first group.
                ASSERT_EQ(wrappedVolumeRedGreen8(row, u, v, t, red, green), c.read) << c.name;
                if (!c.read)
                    break;
                for (u32 l = 0; l < 8; ++l) {
                    const f32 at[4] = {u[l], v[l], t[l], 0.0f};
                    f32 expected[4];
                    // Each lane is sampled again on its own from the reference; only its first two
                    // channels, red and green, have a counterpart.
                    sampleTexture(general, at, 0.0f, true, expected);
                    ASSERT_EQ(std::memcmp(&expected[0], &red[l], 4), 0)
                        << c.name << " red at " << u[l] << ", " << v[l] << ", " << t[l] << ": " << expected[0]
                        << " against " << red[l];
                    ASSERT_EQ(std::memcmp(&expected[1], &green[l], 4), 0)
                        << c.name << " green at " << u[l] << ", " << v[l] << ", " << t[l] << ": "
                        << expected[1] << " against " << green[l];
                }
            }
            state.textures[0] = nullptr;
        }
    }
}

} // namespace
} // namespace port::gpu

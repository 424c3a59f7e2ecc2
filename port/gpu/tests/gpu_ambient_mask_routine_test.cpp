// The lit colour of the models and the materials under the scene's ambient mask: the harmonics'
// light darkened by the mask's texel at the pixel under the model's weights, the lights (and a
// deferred scene's light accumulation) left as they are.

#include "port/gpu/tests/gpu_lit_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace port::gpu {
namespace ambient_mask_routine_test {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using namespace testing::light_blocks;

// The pixel table's registers: the models' and the materials' (the materials also read the mask's
// texel size, which the models do not).
constexpr u32 kBase = 0, kHarmonics = 2, kLight0 = 9, kWeights = 21, kMaskTexel = 22, kRegisters = 23;
// The lit models' samplers: the shadow map, the light mask, the base map, the ambient mask; the
// materials find theirs by name (their base map's is unbound: white), the light accumulation after.
constexpr u32 kMaskSampler = 3, kAccumulationSampler = 4;
// The mask's texel left of x 8 and above y 8 (red 0.6, green 0.4, blue 0.2, alpha 0.8); none
// elsewhere.
constexpr u32 kMaskedTexel = 0xCC996633u;
constexpr f64 kMasked[4] = {0.6, 0.4, 0.2, 0.8};

class AmbientMaskDraw : public testing::LitFloorDraw {
protected:
    void SetUp() override {
        openFloor({floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)}, 0.5f);
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::A8R8G8B8, Pool::Managed, mMask.out()),
                  kOk);
        testing::fillTexels(*mMask.get(), kSize, kSize,
                            [](u32 x, u32 y) { return x < 8 && y < 8 ? kMaskedTexel : 0u; });
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::Managed,
                                         mAccumulation.out()),
                  kOk);
        testing::fillTexels(*mAccumulation.get(), kSize, kSize, [](u32, u32) {
            return std::array<f32, 4>{0.45f, 0.35f, 0.25f, 1.0f};
        });
    }
    void TearDown() override {
        if (mDevice) {
            mDevice->setTexture(kMaskSampler, nullptr);
            mDevice->setTexture(kAccumulationSampler, nullptr);
        }
        LitFloorDraw::TearDown();
    }
    // The pixel routine `routine` over the table both families read.
    void useRoutine(const char* routine) {
        usePixelWords(routine,
                      {floats("gBaseColor", kBase, 1), floats("gHarmonics", kHarmonics, 7),
                       floats("gLight0", kLight0, 12), floats("gAmbientMaskWeights", kWeights, 1),
                       floats("__ModelAmbientMaskTexture__invsize", kMaskTexel, 1),
                       sampler("FilterPointSampler__ShadowMapTexture", 0),
                       sampler("FilterPointSampler__ModelSceneTexture0", 1),
                       sampler("MaterialSampler__MaterialBaseMap", 2),
                       sampler("FilterPointSampler__ModelAmbientMaskTexture", kMaskSampler),
                       sampler("FilterPointSampler__LightAccumTarget0", kAccumulationSampler)},
                      {0, 0, 0, 0, 0, 0});
    }
    // The floor's colour at every pixel with these registers, the light accumulation bound or not.
    std::array<u32, kSize * kSize> draw(const f32 (*registers)[4], bool mask, bool accumulation = false) {
        std::array<u32, kSize * kSize> out{};
        EXPECT_EQ(mDevice->setTexture(kMaskSampler, mask ? mMask.get() : nullptr), kOk);
        EXPECT_EQ(mDevice->setTexture(kAccumulationSampler, accumulation ? mAccumulation.get() : nullptr),
                  kOk);
        EXPECT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], kRegisters), kOk);
        EXPECT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        drawFloor();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                out[y * kSize + x] = mBack->pixel(x, y);
        return out;
    }
    Held<Texture> mMask, mAccumulation;
};

// Drawn with and without the mask, the masked quarter of the floor loses the mask's share of the
// harmonics' light alone: the same floor lit by the harmonics and by its other light (an infinite
// light, or a deferred scene's light accumulation), each alone, tells the two terms apart. The
// rest, and any pixel under zero weights, is unchanged.
TEST_F(AmbientMaskDraw, TheMaskDarkensTheHarmonicsLightByItsWeightedTexel) {
    const struct {
        const char* name;
        const char* routine;
        bool deferred; // the other light from the accumulation instead of the light slot
    } routines[] = {
        {"the lit models", "modelcolor", false},
        {"the standard material", "materialstd", false},
        {"the subsurface material", "materialsss", false},
        {"the standard material lit deferred", "materialstd", true},
    };
    const struct {
        const char* name;
        f64 weights[4];
    } cases[] = {
        {"red alone", {1, 0, 0, 0}},           {"green and blue", {0, 0.5, 1, 0}}, {"alpha", {0, 0, 0, 1}},
        {"more than all of it", {1, 1, 1, 0}}, {"no weights", {0, 0, 0, 0}},
    };
    const Light sun = infinite({0.3, -0.4, 0.8}, {0.5, 0.4, 0.3});
    for (const auto& r : routines)
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << r.name << ", " << c.name);
            useRoutine(r.routine);
            f64 share = 0;
            for (u32 k = 0; k < 4; ++k)
                share += c.weights[k] * kMasked[k];
            const f64 kept = 1 - std::clamp(share, 0.0, 1.0);
            f32 registers[kRegisters][4] = {};
            const f32 base[4] = {0.9f, 0.8f, 1.0f, 1.0f};
            std::copy(base, base + 4, registers[kBase]);
            for (u32 k = 0; k < 4; ++k)
                registers[kWeights][k] = static_cast<f32>(c.weights[k]);
            registers[kMaskTexel][0] = registers[kMaskTexel][1] = 1.0f / kSize;
            // A constant ambient of (0.4, 0.5, 0.6), then the other light alone, then both.
            f32 ambient[kRegisters][4], light[kRegisters][4], both[kRegisters][4];
            std::memcpy(ambient, registers, sizeof registers);
            const f32 constant[3] = {0.4f, 0.5f, 0.6f};
            for (u32 ch = 0; ch < 3; ++ch)
                ambient[kHarmonics + ch][3] = constant[ch];
            ambient[kHarmonics + 6][3] = 1.0f;
            std::memcpy(light, registers, sizeof registers);
            std::memcpy(both, ambient, sizeof ambient);
            if (!r.deferred) {
                std::memcpy(light[kLight0], sun.block.data(), sizeof(f32) * 48);
                std::memcpy(both[kLight0], sun.block.data(), sizeof(f32) * 48);
            }
            const auto ambientPlain = draw(ambient, false), ambientMasked = draw(ambient, true);
            const auto lightPlain = draw(light, false, r.deferred),
                       lightMasked = draw(light, true, r.deferred);
            const auto bothMasked = draw(both, true, r.deferred);
            for (u32 y = 1; y < kSize - 1; ++y)
                for (u32 x = 1; x < kSize - 1; ++x) {
                    if (x == 7 || x == 8 || y == 7 || y == 8)
                        continue; // the mask's edges
                    SCOPED_TRACE(::testing::Message() << x << "," << y);
                    const u32 at = y * kSize + x;
                    const f64 k = x < 8 && y < 8 ? kept : 1.0;
                    for (const u32 shift : {16u, 8u, 0u}) {
                        const f64 a = channel(ambientPlain[at], shift), l = channel(lightPlain[at], shift);
                        ASSERT_GT(a, 40.0) << "the ambient lights the floor";
                        ASSERT_GT(l, 40.0) << "the other light lights the floor";
                        EXPECT_NEAR(channel(ambientMasked[at], shift), a * k, 3.0);
                        EXPECT_EQ(channel(lightMasked[at], shift), l) << "the light is not masked";
                        EXPECT_NEAR(channel(bothMasked[at], shift), std::min(255.0, a * k + l), 3.0);
                    }
                }
        }
}

} // namespace ambient_mask_routine_test
} // namespace port::gpu

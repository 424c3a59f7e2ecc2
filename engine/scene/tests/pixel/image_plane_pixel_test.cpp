// The image plane end to end: a texture drawn over the pass's picture with each way of blending it,
// executed on the software device and read back.

#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/scene/filter/image_plane_filter.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr u32 kPlanePass = 21; // the cDraw pass of the filters' default mPass
constexpr u32 kPlaneFormatARGB8 = 39;

// Clears the scene's pass-21 colour target to one colour, ahead of the filters of that pass.
class PlaneGroundSeed final : public PassTargetSeed {
public:
    PlaneGroundSeed() : PassTargetSeed(kPlanePass) {}
    void fill(cDraw* draw) override {
        const f32 colour[4] = {mRgb[0] / 255.0f, mRgb[1] / 255.0f, mRgb[2] / 255.0f, 1.0f};
        draw->clear(kClearColourMask, colour, 1.0f, 0);
    }
    u32 mRgb[3] = {};
};

u32 planeChannelOf(u32 pixel, u32 c) {
    return (pixel >> (16 - 8 * c)) & 0xFF;
}

// A texture of one texel held by a resource of its own.
rTexture* planeTexture(u32 argb) {
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture = new (memory) nDraw::Texture(1, 1, 1, 1, kPlaneFormatARGB8, 0, 0, nullptr, &argb);
    auto* resource = new rTexture();
    resource->setTexture(texture);
    resource->setTextureSize(1, 1, 1);
    return resource;
}

// The plane's colour is (0, 255, 255) at half alpha over a ground of (200, 40, 120): each blend type
// combines the two as its blend state does, the default type draws the plane alone.
TEST_F(ScenePixelTest, AnImagePlaneBlendsItsPictureOverThePassAsItsBlendTypeSays) {
    const u32 ground[3] = {200, 40, 120};
    const f64 plane[3] = {0.0, 255.0, 255.0}, alpha = 0.5;
    const struct Case {
        s32 type;
        const char* what;
        f64 (*blend)(f64 source, f64 destination, f64 alpha);
    } cases[] = {
        {0, "opaque", [](f64 s, f64, f64) { return s; }},
        {1, "source alpha over", [](f64 s, f64 d, f64 a) { return s * a + d * (1.0 - a); }},
        {2, "add by alpha", [](f64 s, f64 d, f64 a) { return std::min(255.0, d + s * a); }},
        {3, "multiply", [](f64 s, f64 d, f64) { return s * d / 255.0; }},
    };
    rTexture* texture = planeTexture(0xFF00FFFFu);
    ASSERT_NE(texture, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* seed = new PlaneGroundSeed();
        std::copy(ground, ground + 3, seed->mRgb);
        ASSERT_TRUE(mUnits->add(0, seed));
        auto* filter = new uImagePlaneFilter();
        filter->setDrawView(1u);
        filter->setTexture(texture);
        filter->mColor = Vector4{1.0f, 1.0f, 1.0f, static_cast<f32>(alpha)};
        filter->mBlendType = c.type;
        ASSERT_TRUE(mUnits->add(0, filter));
        frame();
        const nDraw::Texture* target = mRender->mpPrimaryScene->getPassTexture(kPlanePass, 0);
        ASSERT_NE(target, nullptr);
        const std::vector<u32> picture = texelsOf(target);
        ASSERT_FALSE(picture.empty());
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(planeChannelOf(picture[picture.size() / 2 + target->getWidth() / 2], k),
                        c.blend(plane[k], ground[k], alpha), 1.5)
                << "channel " << k << " pixel " << std::hex << picture[picture.size() / 2];
        seed->kill();
        filter->kill();
        mUnits->move();
    }
    cResource::release(texture);
}

} // namespace

// The GPU particle draws of every kind through the render system on the software device with the
// project's shader package: each kind draws its particles where they are, in their colour, and no
// program of theirs is missing or stands in for a routine.
#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace gpu_particle_pixel_test {

// The last presented back buffer (0xAARRGGBB).
class PictureSink final : public port::gpu::PresentSink {
public:
    void presented(u32, const port::gpu::Surface& surface) override {
        mWidth = surface.width();
        mHeight = surface.height();
        mPixels.resize(size_t{mWidth} * mHeight);
        for (u32 y = 0; y < mHeight; ++y)
            for (u32 x = 0; x < mWidth; ++x)
                mPixels[size_t{y} * mWidth + x] = surface.pixel(x, y);
    }
    u32 mWidth = 0;
    u32 mHeight = 0;
    std::vector<u32> mPixels;
};

// A unit of the overlay view that records what the test gives it.
class OverlayUnit final : public cUnit {
public:
    explicit OverlayUnit(std::function<void(cDraw*)> body) : mBody(std::move(body)) {
        setDrawMode(1);
        setDrawView(1u << 8);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* draw) override { mBody(draw); }

private:
    std::function<void(cDraw*)> mBody;
};

constexpr u32 kBlue = 0xFF0000FFu;
constexpr s32 kWidth = 320;
constexpr s32 kHeight = 240;
// Green as the particles carry it (RGBA8, red in the low byte) and as the picture holds it.
constexpr u32 kGreenParticle = 0xFF00FF00u;
constexpr u32 kGreen = 0xFF00FF00u;
constexpr u32 kRed = 0xFFFF0000u;
// A quad 0.2 across in clip space: size word 0.2 x 256 - 32768 over the 64-texel default cell.
constexpr s16 kQuadSizeWord = 51 - 32768;

GpuParticleVertex particleAt(f32 x, f32 y, s16 sizeWord) {
    GpuParticleVertex v{};
    v.x = x;
    v.y = y;
    v.z = 0.5f;
    v.mColor = kGreenParticle;
    v.mA[0] = sizeWord;
    v.mA[1] = -32768; // cell 0
    v.mB[1] = -32768; // unturned
    return v;
}

// Pixel boxes (inclusive) of clip-space boxes.
struct PixelBox {
    s32 x0, y0, x1, y1;
    bool has(s32 x, s32 y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
PixelBox boxAround(f32 x, f32 y, f32 halfX, f32 halfY) {
    const auto px = [](f32 v) { return static_cast<s32>(std::floor((v + 1.0f) * 0.5f * kWidth)); };
    const auto py = [](f32 v) { return static_cast<s32>(std::floor((1.0f - v) * 0.5f * kHeight)); };
    return {px(x - halfX) - 1, py(y + halfY) - 1, px(x + halfX) + 1, py(y - halfY) + 1};
}

class GpuParticlePixelTest : public RenderFrameFixture {
protected:
    GpuParticlePixelTest() : mCurrent(EFFECT_RUNDATA), mRender(makeRender(false)) {
        mResources = std::make_unique<sResource>();
        mShaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        mShaders->mLogShaderMisses = true;
        mRender.getDevice()->setPresentSink(&mSink);
        mRender.mBackBufferSize = {kWidth, kHeight};
        mRender.mScreenSize = {kWidth, kHeight};
        mRender.mChangeFlags = sRender::kChangeSize;
        mRender.applyDisplayChanges();
        mRender.mPresentRect = {0, 0, kWidth, kHeight};
    }
    ~GpuParticlePixelTest() override {
        sGpuParticle::tearDown();
        mRender.getDevice()->setPresentSink(nullptr);
        mShaders.reset();
        mResources.reset();
    }

    // One frame of the particle system around one of the render system: the arena locked while
    // the units record, unlocked before the frame is executed and presented.
    void frame(sGpuParticle& system) {
        system.beginFrame();
        mRender.beginFrame();
        mRender.move();
        system.endFrame();
        mRender.present();
    }

    ScopedCurrentFolder mCurrent;
    sRender& mRender;
    // From before the package is loaded, which makes every shader object.
    LogCapture mLog;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sShader2> mShaders;
    sUnit mUnits{1, 64};
    PictureSink mSink;
};

TEST_F(GpuParticlePixelTest, EveryKindDrawsItsParticlesWhereTheyAreInTheirColour) {
    ASSERT_NE(mShaders->mpShader, nullptr) << "the package of the run data";
    sGpuParticle* system = sGpuParticle::setUp(64u << 10, 16u << 10, 64u << 10, 16u << 10);
    ASSERT_NE(system, nullptr);
    GpuParticleBuffer* quads = sGpuParticle::createBuffer(4);
    GpuParticleBuffer* points = sGpuParticle::createPointBuffer(4);
    auto* lines = static_cast<GpuParticleLineBuffer*>(sGpuParticle::createLineBuffer(4));
    auto* ribbons = static_cast<GpuParticlePolylineBuffer*>(sGpuParticle::createPolylineBuffer(4));
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(4));
    ASSERT_TRUE(quads != nullptr && points != nullptr && lines != nullptr && ribbons != nullptr &&
                node != nullptr);
    // One node quad at the node's first point (the origin), 8 units across: 1/8 of the clip space.
    NodeStaticRecord record{};
    record.mColor = 0x00FFFFFFu;
    record.mSize = 8;
    ASSERT_EQ(node->pushQuad(record), GpuParticleStatus::kOk);

    enum Kind : u32 { kQuads, kPoints, kLines, kRibbons, kNode, kKinds };
    u32 kind = kQuads;
    s32 status = -1;
    const bool added = mUnits.add(
        0, new OverlayUnit([&](cDraw* draw) {
            draw->setViewport(0, 0, kWidth, kHeight);
            const f32 blue[4] = {0, 0, 1, 1};
            draw->clear(kClearColourMask, blue, 1.0f, 0);
            Matrix44 identity;
            for (u32 i = 0; i < 4; ++i)
                identity.m[i][i] = 1.0f;
            const s32 viewport[4] = {0, 0, kWidth, kHeight};
            draw->setViewProjection(&identity, &identity, viewport, 100.0f);
            const u32 pass = draw->mPassWord & 31u;
            const u32 key[2] = {0, 0};
            switch (kind) {
            case kQuads:
            case kPoints: {
                GpuParticleBuffer* buffer = kind == kQuads ? quads : points;
                buffer->begin(draw);
                // Quads at two corners; points (the constant size word 0x8000) at the other two.
                const f32 at = kind == kQuads ? 0.5f : -0.5f;
                const s16 size = kind == kQuads ? kQuadSizeWord : -32768;
                for (const GpuParticleVertex& v : {particleAt(-0.5f, -at, size), particleAt(0.5f, at, size)})
                    buffer->push(draw, &v);
                status = buffer->draw(draw, pass, 2, key, 100);
                break;
            }
            case kLines: {
                lines->begin(draw);
                GpuLineVertex from{};
                GpuLineVertex to{};
                from.x = -0.5f;
                to.x = 0.5f;
                from.z = to.z = 0.5f;
                from.mColor = to.mColor = kGreenParticle;
                lines->pushLineSegment(draw, &from, &to);
                status = lines->draw(draw, pass, 1, key, 100);
                break;
            }
            case kRibbons: {
                // One ribbon of two points along x at y -0.8, a sixteenth wide on either side.
                ribbons->begin(draw);
                GpuRibbonPoint p[2] = {};
                for (u32 i = 0; i < 2; ++i) {
                    p[i].x = i == 0 ? -0.5f : 0.5f;
                    p[i].y = -0.8f;
                    p[i].z = 0.5f;
                    p[i].mColor = kGreenParticle;
                    p[i].mWidth = 0.0625f;
                }
                ribbons->appendRibbon(draw, p, 2, TexelRect{});
                status = ribbons->draw(draw, pass, 0, key, 100);
                break;
            }
            default:
                status = node->draw(draw, pass, 1, key, 100);
                break;
            }
        }));
    ASSERT_TRUE(added);

    // Where each kind's pixels may lie, and how many of them at least.
    const struct Expected {
        const char* what;
        std::vector<PixelBox> boxes;
        u32 least;
        u32 colour;
    } expected[kKinds] = {
        {"quads",
         {boxAround(-0.5f, -0.5f, 0.1f, 0.1f), boxAround(0.5f, 0.5f, 0.1f, 0.1f)},
         2 * 30 * 22,
         kGreen},
        {"points", {boxAround(-0.5f, 0.5f, 0, 0), boxAround(0.5f, -0.5f, 0, 0)}, 2, kGreen},
        {"lines", {boxAround(0, 0, 0.5f, 0)}, 158, kGreen},
        {"ribbons", {boxAround(0, -0.8f, 0.5f, 0.05f)}, 158 * 4, kGreen},
        // The node's first colour key is red; the quad 8 units across over the 64-unit cell.
        {"node", {boxAround(0, 0, 0.0625f, 0.0625f)}, 16 * 12, kRed},
    };
    for (u32 k = 0; k < kKinds; ++k) {
        const Expected& e = expected[k];
        SCOPED_TRACE(e.what);
        kind = k;
        frame(*system);
        EXPECT_EQ(status, GpuParticleStatus::kOk);
        ASSERT_EQ(mSink.mWidth, static_cast<u32>(kWidth));
        ASSERT_EQ(mSink.mHeight, static_cast<u32>(kHeight));
        u32 inside = 0, stray = 0, wrong = 0;
        for (s32 y = 0; y < kHeight; ++y)
            for (s32 x = 0; x < kWidth; ++x) {
                const u32 pixel = mSink.mPixels[static_cast<size_t>(y) * kWidth + x];
                if (pixel == kBlue)
                    continue;
                const bool in = std::any_of(e.boxes.begin(), e.boxes.end(),
                                            [&](const PixelBox& b) { return b.has(x, y); });
                ++(in ? inside : stray);
                wrong += pixel != e.colour;
            }
        EXPECT_GE(inside, e.least);
        EXPECT_EQ(stray, 0u);
        EXPECT_EQ(wrong, 0u);
    }
    // Every routine is there, and every draw found its program.
    EXPECT_EQ(mLog.count("is not registered"), 0u);
    EXPECT_EQ(mLog.count("no program"), 0u);
}

} // namespace gpu_particle_pixel_test

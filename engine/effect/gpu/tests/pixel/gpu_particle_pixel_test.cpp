// The GPU particle draws of every kind through the render system on the software device with the
// project's shader package. Their programs name routines the device does not have: each draw
// reaches the device and the picture stays as it was cleared, and the device says so once for each
// shader object of those routines, when the package makes it, never for a draw or a frame.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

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
// The routines of the particle programs' vertex and pixel functions (arena kinds, node kind).
constexpr u32 kParticleRoutines[] = {0x47500001, 0x47500002, 0x47500003, 0x47500004};

GpuParticleVertex particleAt(f32 x, f32 y) {
    GpuParticleVertex v{};
    v.x = x;
    v.y = y;
    v.z = 0.5f;
    v.mColor = 0xFFFF0000u;
    return v;
}

class GpuParticlePixelTest : public RenderFrameFixture {
protected:
    GpuParticlePixelTest() : mCurrent(EFFECT_RUNDATA), mRender(makeRender(false)) {
        mResources = std::make_unique<sResource>();
        mShaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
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
    // Returns the number of draw calls the device took.
    u32 frame(sGpuParticle& system) {
        mInstrumentation.clearLog();
        system.beginFrame();
        mRender.beginFrame();
        mRender.move();
        system.endFrame();
        mRender.present();
        u32 draws = 0;
        for (const std::string& call : allCallNames(mInstrumentation))
            draws += call == "DrawPrimitive" || call == "DrawIndexedPrimitive";
        return draws;
    }
    size_t reports(u32 routine) const {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", routine);
        return mLog.count(std::string("routine ") + id + " is not registered");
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

TEST_F(GpuParticlePixelTest, EveryKindReachesTheDeviceDrawsNothingAndIsReportedOnceAtItsFirstDraw) {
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
    NodeStaticRecord record{};
    record.mColor = 0xFFFFFFFFu;
    record.mSize = 8;
    ASSERT_EQ(node->pushQuad(record), GpuParticleStatus::kOk);

    // What each draw returned, frame after frame: every one records its draw command.
    std::vector<s32> statuses;
    const u32 kinds = 5;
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
            for (GpuParticleBuffer* buffer : {quads, points}) {
                buffer->begin(draw);
                for (const GpuParticleVertex& v : {particleAt(-0.5f, -0.5f), particleAt(0.5f, 0.5f)})
                    buffer->push(draw, &v);
                statuses.push_back(buffer->draw(draw, pass, 2, key, 100));
            }
            lines->begin(draw);
            GpuLineVertex from{};
            GpuLineVertex to{};
            from.x = -0.5f;
            to.x = 0.5f;
            from.mColor = to.mColor = 0xFFFF0000u;
            lines->pushLineSegment(draw, &from, &to);
            statuses.push_back(lines->draw(draw, pass, 1, key, 100));
            // One ribbon of two pairs, as the ribbon writer leaves it.
            ribbons->begin(draw);
            GpuParticleContext& c = ribbons->context(draw);
            GpuParticlePolylineContext& p = ribbons->polylineContext(draw);
            if (c.mpVertexCursor != nullptr && c.mpIndexCursor != nullptr) {
                for (u32 i = 0; i < 4; ++i) {
                    const GpuParticleVertex v = particleAt(i < 2 ? -0.5f : 0.5f, (i & 1) != 0 ? 0.5f : -0.5f);
                    std::memcpy(c.mpVertexCursor + 32 * i, &v, 32);
                    const u16 index = static_cast<u16>(i);
                    std::memcpy(c.mpIndexCursor + 2 * i, &index, 2);
                }
                p.mVerticesWritten = 4;
                p.mIndicesWritten = 4;
                c.mCount = 1;
            }
            statuses.push_back(ribbons->draw(draw, pass, 0, key, 100));
            statuses.push_back(node->draw(draw, pass, 1, key, 100));
        }));
    ASSERT_TRUE(added);

    // Made with the package, the missing routines are not yet news: nothing has drawn with them.
    for (u32 routine : kParticleRoutines)
        EXPECT_EQ(reports(routine), 0u) << std::hex << routine;
    // The frame without the particles: the draws of the picture itself.
    system->mDrawParticle = false;
    const u32 baseDraws = frame(*system);
    system->mDrawParticle = true;
    constexpr u32 kFrames = 3;
    std::vector<size_t> firstDrawn;
    for (u32 f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frame(*system), baseDraws + kinds);
        ASSERT_EQ(mSink.mWidth, static_cast<u32>(kWidth));
        ASSERT_EQ(mSink.mHeight, static_cast<u32>(kHeight));
        u32 notBlue = 0;
        for (u32 pixel : mSink.mPixels)
            notBlue += pixel != kBlue;
        EXPECT_EQ(notBlue, 0u);
        // Each drawn shader says so at its first draw, and never again.
        std::vector<size_t> drawn;
        for (u32 routine : kParticleRoutines)
            drawn.push_back(reports(routine));
        if (f == 0)
            firstDrawn = drawn;
        EXPECT_EQ(drawn, firstDrawn);
    }
    for (u32 r = 0; r < std::size(kParticleRoutines); ++r)
        EXPECT_GE(firstDrawn[r], 1u) << std::hex << kParticleRoutines[r];
    ASSERT_EQ(statuses.size(), (kFrames + 1) * kinds);
    for (u32 i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], GpuParticleStatus::kOk) << "draw " << i % kinds << " of frame " << i / kinds;
}

} // namespace gpu_particle_pixel_test

// The water unit in a scene: on the unit manager beside a camera that dives through the surface and
// units marked for the main view, the reflection and the refraction, with ripples running out, moved
// and drawn frame by frame as the render system does.

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/draw/draw_records.h"
#include "engine/scene/water/tests/water_draw_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace water_scene_test {

using namespace water_draw_test;

constexpr u32 kFrames = 600;
constexpr u32 kRipples = 16;
constexpr u32 kScreenW = 1280, kScreenH = 720;
// The eye sinks kSink a frame and passes the surface (y = 0) between frames kCrossFrame - 1 and
// kCrossFrame.
constexpr u32 kCrossFrame = 300;
constexpr f32 kSink = 0.5f;
constexpr f32 kEyeDistance = 1500.0f;
// The vertices each marked unit draws, which tell its draws apart from the water's.
constexpr u32 kMainVertices = 11, kReflectionVertices = 13, kRefractionVertices = 17;

// Viewport 0 shows the scene's camera; puts back the hooks it replaced.
class SceneViewport final : public CameraHooks {
public:
    explicit SceneViewport(uCamera* camera) : mpCamera(camera), mpSaved(cameraHooks()) {
        setCameraHooks(this);
    }
    ~SceneViewport() override { setCameraHooks(mpSaved); }
    SceneViewport(const SceneViewport&) = delete;
    SceneViewport& operator=(const SceneViewport&) = delete;
    uCamera* viewportCamera(u32 index) const override { return index == 0 ? mpCamera : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }

private:
    uCamera* mpCamera;
    CameraHooks* mpSaved;
};

// A unit of one draw mode that records one draw of its own vertex count.
class MarkedUnit final : public cUnit {
public:
    MarkedUnit(u32 mode, u32 vertices) : mVertices(vertices) { setDrawMode(mode); }
    void draw(cDraw* ctx) override {
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->setLayout(0, DrawParam::kQuadLayout);
        ctx->setTopology(DrawTopology::TriangleStrip);
        ctx->beginPrimitive();
        if (void* out = ctx->allocVertices(mVertices, 28))
            std::memset(out, 0, size_t{mVertices} * 28);
        ctx->endPrimitive();
    }
    u32 mVertices;
};

// A pattern source of one 4-frame pattern of 16 x 16 texel frames.
struct RipplePattern {
    RipplePattern() : bytes(32 + 4 * 24, 0) {
        const u32 frames = 32;
        const u16 count = 4;
        std::memcpy(bytes.data(), &frames, 4);
        std::memcpy(bytes.data() + 4, &count, 2);
        for (u16 f = 0; f < 4; ++f) {
            const u16 rect[4] = {static_cast<u16>(16 * f), 0, 16, 16};
            std::memcpy(bytes.data() + frames + 24 * f, rect, sizeof rect);
        }
    }
    FramePatternTable table() const { return {bytes.data(), static_cast<u32>(bytes.size())}; }
    std::vector<u8> bytes;
};

class WaterSceneTest : public WaterDrawTest {
protected:
    WaterSceneTest() {
        // The surface's and the ripple pass's blocks, states and handles, as the package has them.
        mSource.setBlock(WP::kWorldRows, 12);
        mSource.setBlock(WP::kDetailBlock, 8, -1.0f);
        mSource.setBlock(WP::kPlaceFlagBlock, 4, -1.0f);
        mSource.setBlock(WP::kBubbleBlock, 24, -1.0f);
        mSource.setBlock(WP::kRippleBlock, 20, -1.0f);
        mSource.setBlock(WP::kRippleMipBlock, 8, -1.0f);
        mSource.setBlock(FilterParam::kSampleBlock, 92, -1.0f);
        mSource.setBlend(WP::kSurfaceBlend, 0x000A0802);
        mSource.setBlend(WP::kSceneCopyBlend, 0x200);
        mSource.setBlend(WP::kCausticsBlend, 0x00020202);
        mSource.setDepthStencil(WP::kDepthTest, 0x1);
        mSource.setRasterizer(WP::kSurfaceRaster, 0x1);
        for (u32 handle : {WP::kRippleLayout, FilterParam::kGenericTechnique})
            mSource.nameHandle(handle & 0xFFFu, handle);
        mSource.setInputLayout(WP::kRippleLayout & 0xFFFu);
        mAnimationPicture.mWidth = 64;
        mAnimationPicture.mHeight = 16;
        mRippleTexture.mpTexture = &mAnimationPicture;
        mRippleTexture.setTextureSize(64, 16, 1);

        mScreen = new (size_t{16}) nDraw::Texture(kScreenW, kScreenH, 1, 1, uWater::kColorFormat,
                                                  uWater::kTargetUsage, 0, nullptr, nullptr);
        mCamera->mTargetPos = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        mCamera->mAspect = static_cast<f32>(kScreenW) / static_cast<f32>(kScreenH);
        mCamera->mFarPlane = 10000.0f;
        mCameraAdded = mUnits.add(1, mCamera);
        if (!mCameraAdded)
            delete mCamera;
    }
    ~WaterSceneTest() override {
        if (mpWater != nullptr)
            mpWater->mpRippleAnimationTexture = nullptr; // the test's own texture
        mRippleTexture.mpTexture = nullptr;
        mScreen->release();
        cResource::release(mRippleSource);
    }

    static f32 eyeHeight(u32 frame) {
        return kSink * (static_cast<f32>(kCrossFrame) - 0.5f - static_cast<f32>(frame));
    }

    // A new frame's context drawing the main view into the screen from the camera.
    void beginFrame() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setRenderTarget(firstView(mScreen) != nullptr ? mScreen->mpRenderTargetViews[0] : nullptr,
                            nullptr, 0);
        const s32 viewport[4] = {0, 0, static_cast<s32>(kScreenW), static_cast<s32>(kScreenH)};
        d().setViewport(viewport);
        Matrix44 view, projection;
        mCamera->getViewMatrix(view);
        mCamera->getProjectionMatrix(projection);
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        d().mViewMask = 1; // the main view's units
        d().mDrawMode = 0; // viewport 0
    }

    u32 liveRipples() const {
        u32 n = 0;
        for (u32 i = 0; i < mpWater->getRippleNum(); ++i)
            n += mpWater->getRipples()[i].mpAnimation != nullptr ? 1u : 0u;
        return n;
    }

    // Declared before the unit manager, which deletes the units, so that they outlive them.
    water_test::ScopedWaterResources mResources;
    rTexture* mRippleSource = new rTexture(); // one reference: the test's
    nDraw::Texture mAnimationPicture;
    rTexture mRippleTexture;
    RipplePattern mPattern;
    nDraw::Texture* mScreen = nullptr;
    sUnit mUnits{4, 64};
    uMotionCamera* mCamera = new uMotionCamera(); // the unit manager's once added
    SceneViewport mViewport{mCamera};
    bool mCameraAdded = false;
    uWater* mpWater = nullptr;
};

TEST_F(WaterSceneTest, ACameraDivingThroughTheSurfaceSwapsTheMapsFogsWhileRipplesRunOut) {
    ASSERT_TRUE(mCameraAdded);
    auto* water = new uWater();
    mpWater = water;
    water->mWaterFogColor = ColorRgba8{20, 60, 140, 255};
    water->mAirFogColor = ColorRgba8{200, 210, 230, 255};
    water->setResolution(1);
    water->setDynamicReflection(true);
    water->setDynamicRefraction(true);
    water->setRippleNum(kRipples);
    water->setRippleEnable(true);
    water->mpRippleAnimationTexture = &mRippleTexture;
    if (!mUnits.add(0, water)) {
        delete water;
        mpWater = nullptr;
        FAIL() << "the unit manager took no water";
    }
    ASSERT_NE(water->mpReflectionMap, nullptr);
    ASSERT_NE(water->mpRefractionMap, nullptr);
    ASSERT_NE(water->mpRippleHeightMap, nullptr);
    MarkedUnit* marked[] = {new MarkedUnit(1, kMainVertices), new MarkedUnit(2, kReflectionVertices),
                            new MarkedUnit(2048, kRefractionVertices)};
    for (MarkedUnit* unit : marked)
        if (!mUnits.add(2, unit)) {
            delete unit;
            FAIL() << "the unit manager took no marked unit";
        }
    const nDraw::RenderTargetView* screen = firstView(mScreen);
    const nDraw::RenderTargetView* reflection = firstView(water->mpReflectionMap);
    const nDraw::RenderTargetView* refraction = firstView(water->mpRefractionMap);
    const nDraw::RenderTargetView* heights = firstView(water->mpRippleHeightMap);
    ASSERT_NE(screen, nullptr);
    const s32 sourceReferences = mRippleSource->mRefCount;

    // Ripple i starts at frame 8 i and plays its four frames over 40 + 20 i frames.
    struct Running {
        WaterRipple* record = nullptr;
        u32 start = 0, length = 0, end = 0;
    };
    std::vector<Running> ripples(kRipples);
    for (u32 i = 0; i < kRipples; ++i) {
        ripples[i].start = 8 * i;
        ripples[i].length = 40 + 20 * i;
    }

    u32 flips = 0, flipFrame = 0, previousPlace = water->mPlace;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (u32 i = 0; i < kRipples; ++i) {
            if (ripples[i].start != frame)
                continue;
            WaterRippleStart start;
            start.mFrameRate = 4.0f / static_cast<f32>(ripples[i].length);
            start.mX = 100.0f * static_cast<f32>(i) - 800.0f;
            start.mZ = 50.0f;
            start.mSize[0] = start.mSize[2] = 30.0f;
            start.mSize[1] = 1.0f;
            start.mGrowth[0] = start.mGrowth[2] = 0.5f;
            ripples[i].record = water->startRipple(mRippleSource, mPattern.table(), start);
            ASSERT_NE(ripples[i].record, nullptr);
        }
        mCamera->mCameraPos = Vector3{0.0f, eyeHeight(frame), kEyeDistance, 0.0f};
        mCamera->mTargetPos = Vector3{0.0f, eyeHeight(frame), 0.0f, 0.0f};
        mUnits.move();
        beginFrame();
        mUnits.draw(&d());
        const std::vector<Recorded> all = recorded();

        // The side of the surface follows the eye, with the eye's own frame.
        const bool below = eyeHeight(frame) < 0.0f;
        ASSERT_EQ(water->mPlace, below ? 1u : 0u);
        if (water->mPlace != previousPlace) {
            ++flips;
            flipFrame = frame;
        }
        previousPlace = water->mPlace;

        // Each map is cleared once, to the fog of the medium it looks into.
        const ColorRgba8 above = water->mAirFogColor, under = water->mWaterFogColor;
        const struct {
            const nDraw::RenderTargetView* map;
            ColorRgba8 fog;
        } maps[] = {{reflection, below ? under : above}, {refraction, below ? above : under}};
        for (const auto& m : maps) {
            u32 clears = 0;
            for (const Recorded& r : all) {
                if (r.type != DrawCommandType::Clear || r.target != m.map)
                    continue;
                ++clears;
                EXPECT_NEAR(r.clear->colour[0], m.fog.r / 255.0, 1e-6);
                EXPECT_NEAR(r.clear->colour[1], m.fog.g / 255.0, 1e-6);
                EXPECT_NEAR(r.clear->colour[2], m.fog.b / 255.0, 1e-6);
                EXPECT_EQ(r.clear->colour[3], 0.0f);
            }
            ASSERT_EQ(clears, 1u);
        }

        // Every marked unit is drawn once, into the view its mode names and nowhere else.
        const struct {
            u32 vertices;
            const nDraw::RenderTargetView* into;
        } drawn[] = {
            {kMainVertices, screen}, {kReflectionVertices, reflection}, {kRefractionVertices, refraction}};
        for (const auto& m : drawn) {
            std::vector<const nDraw::RenderTargetView*> targets;
            for (const Recorded& r : all)
                if (r.type == DrawCommandType::Draw && r.count == m.vertices)
                    targets.push_back(r.target);
            ASSERT_EQ(targets, std::vector<const nDraw::RenderTargetView*>{m.into}) << m.vertices;
        }

        // Ripples end once their four frames have played and are splatted until then, all in one draw.
        u32 splatted = 0, splats = 0;
        for (const Recorded& r : all)
            if (r.type == DrawCommandType::IndexedDraw && r.target == heights) {
                ++splats;
                splatted = r.count;
            }
        const u32 live = liveRipples();
        EXPECT_EQ(splats, live > 0 ? 1u : 0u);
        EXPECT_EQ(splatted, 6 * live);
        EXPECT_EQ(mRippleSource->mRefCount, sourceReferences + static_cast<s32>(live));
        for (Running& r : ripples)
            if (r.record != nullptr && r.end == 0 && r.record->mpAnimation == nullptr)
                r.end = frame;
        ASSERT_FALSE(HasFailure()); // one frame's report is enough
    }
    EXPECT_EQ(flips, 1u);
    EXPECT_EQ(flipFrame, kCrossFrame);

    for (u32 i = 0; i < kRipples; ++i) {
        SCOPED_TRACE("ripple " + std::to_string(i));
        ASSERT_NE(ripples[i].end, 0u);
        // Its last frame's update carries it past the pattern: the length, give or take the rounding
        // of its rate.
        const s64 played = static_cast<s64>(ripples[i].end) - static_cast<s64>(ripples[i].start) + 1;
        EXPECT_LE(std::llabs(played - static_cast<s64>(ripples[i].length)), 1);
    }
    EXPECT_EQ(liveRipples(), 0u);
    EXPECT_EQ(mRippleSource->mRefCount, sourceReferences);
}

} // namespace water_scene_test

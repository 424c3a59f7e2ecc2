// Whole frames of the render system run through the software device with the project's shader
// package, read back as pixels: the display copy into the back buffer, the mip chains and a
// particle billboard and polygon of the primitive system.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/primitive_test_support.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The last presented back buffer, pixel by pixel (0xAARRGGBB).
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
    u32 at(u32 x, u32 y) const { return mPixels[size_t{y} * mWidth + x]; }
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

constexpr u32 kRed = 0xFFFF0000u;
constexpr u32 kBlue = 0xFF0000FFu;
constexpr u32 kBlack = 0xFF000000u;
constexpr u32 kWhite = 0xFFFFFFFFu;
// The package's mip-level output variant of the copy (the name's hash over its index).
constexpr u32 kCopyOutputMip = 0xE8A14000u | 1003u;

void clearViewport(cDraw* draw, s32 x0, s32 x1, s32 height, const f32 (&colour)[4]) {
    draw->setViewport(x0, 0, x1, height);
    draw->clear(kClearColourMask, colour, 1.0f, 0);
}

// The render system on the software device with the game's shader package from the build's run
// data, and a unit manager whose overlay unit the test fills in.
class RenderPixelTest : public RenderFrameFixture {
protected:
    RenderPixelTest() : mCurrent(RENDER_RUNDATA), mRender(makeRender(false)) {
        mResources = std::make_unique<sResource>();
        mShaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        mRender.getDevice()->setPresentSink(&mSink);
    }
    ~RenderPixelTest() override {
        mRender.getDevice()->setPresentSink(nullptr);
        mShaders.reset();
        mResources.reset();
    }

    void overlay(std::function<void(cDraw*)> body) {
        ASSERT_TRUE(mUnits.add(0, new OverlayUnit(std::move(body))));
    }
    // One whole frame: recorded by move, executed and presented.
    void frame() {
        mRender.beginFrame();
        mRender.move();
        mRender.present();
    }

    ScopedCurrentFolder mCurrent;
    sRender& mRender;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sShader2> mShaders;
    sUnit mUnits{1, 64};
    PictureSink mSink;
};

// A particle polygon's corner as the effect's writers record it.
struct PolygonCorner {
    f32 x, y, z;
    u32 colour; // red in the low byte
    s16 u, v;   // 4096ths
    u16 word, scalar;
    u8 normal[4], tangent[4];
};
static_assert(sizeof(PolygonCorner) == 32);
constexpr u32 kMagenta = 0xFFFF00FFu;

// A primitive system on the 1280 x 720 screen with one yellow texel to bind, putting back the
// view system's hooks it installs and its global pointer.
struct PrimitiveStage {
    explicit PrimitiveStage(sRender& render) {
        render.mBackBufferSize = {1280, 720};
        render.mScreenSize = {1280, 720};
        render.mChangeFlags = sRender::kChangeSize;
        render.applyDisplayChanges();
        render.mPresentRect = {0, 0, 1280, 720};
        nDraw::LockedRect rect;
        texels->lock(&rect, 0, 0, nullptr);
        const u32 yellow = 0xFFFFFF00u;
        if (rect.pointer != nullptr)
            std::memcpy(rect.pointer, &yellow, 4);
        texels->unlock(0);
        resource.mpTexture = texels.get();
        resource.mInvWidth = resource.mInvHeight = 1.0f;
    }
    ~PrimitiveStage() { resource.mpTexture = nullptr; }
    // The frame's group on `draw` after a blue clear, through identity matrices, the texel bound;
    // the draw's list, null when none could be had.
    cPrim* beginGroup(cDraw* draw) {
        clearViewport(draw, 0, 1280, 720, {0, 0, 1, 1});
        Matrix44 identity;
        for (u32 i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        const s32 viewport[4] = {0, 0, 1280, 720};
        draw->setViewProjection(&identity, &identity, viewport, 100.0f);
        cPrim* list = primitive.list(draw->mContextIndex & (sPrimitive::kListCount - 1));
        if (list == nullptr || primitive.pushGroup(draw, nullptr, false, 1) != 0)
            return nullptr;
        list->setTextures(&resource, nullptr, nullptr, nullptr);
        return list;
    }

    // First, so that the hooks are put back after the primitive system has gone.
    struct Hooks {
        CameraHooks* camera = cameraHooks();
        ViewSystemHooks* view = viewSystemHooks();
        ~Hooks() {
            setCameraHooks(camera);
            setViewSystemHooks(view);
        }
    } hooks;
    const ScopedPrimitiveInstance instanceGuard;
    sPrimitive primitive{0x40000, 0x100000};
    const std::unique_ptr<nDraw::Texture> texels{new nDraw::Texture(1, 1, 1, 1, 39, 0, 0, nullptr, nullptr)};
    rTexture resource;
};

TEST_F(RenderPixelTest, TheDisplayCopyFillsThePresentRectangleAndLeavesTheRestOfTheBackBufferBlack) {
    mRender.mBackBufferSize = {1280, 720};
    mRender.mScreenSize = {1280, 720};
    mRender.mChangeFlags = sRender::kChangeSize;
    mRender.applyDisplayChanges();
    ASSERT_EQ(mRender.mChangeFlags, 0u);
    mRender.mPresentRect = {160, 0, 1120, 720};
    // The picture: red left half, blue right half.
    const s32 width = 1280, height = 720;
    overlay([&](cDraw* draw) {
        clearViewport(draw, 0, width / 2, height, {1, 0, 0, 1});
        clearViewport(draw, width / 2, width, height, {0, 0, 1, 1});
    });
    frame();
    ASSERT_EQ(mSink.mWidth, 1280u);
    ASSERT_EQ(mSink.mHeight, 720u);
    // Screen column c lands on 160 + c * 960 / 1280: the halves meet at column 640.
    const struct {
        u32 firstColumn, endColumn, colour;
    } bands[] = {{0, 160, kBlack}, {160, 640, kRed}, {640, 1120, kBlue}, {1120, 1280, kBlack}};
    for (const auto& band : bands) {
        u32 wrong = 0;
        for (u32 y = 0; y < 720; ++y)
            for (u32 x = band.firstColumn; x < band.endColumn; ++x)
                wrong += mSink.at(x, y) != band.colour;
        EXPECT_EQ(wrong, 0u) << "columns " << band.firstColumn << "-" << band.endColumn - 1 << ", e.g. "
                             << std::hex << mSink.at(band.firstColumn, 360);
    }
}

// The first pixel of a render-target texture's level, read back.
u32 levelPixel(nDraw::Texture& texture, u32 level) {
    nDraw::LockedRect rect;
    texture.lock(&rect, level, 0, nullptr);
    u32 pixel = 0;
    if (rect.pointer != nullptr)
        std::memcpy(&pixel, rect.pointer, 4);
    texture.unlock(level);
    return pixel;
}

TEST_F(RenderPixelTest, AMipChainFillsEveryLevelFromTheOneAboveAndClearsTheSmallestToWhite) {
    const std::unique_ptr<nDraw::Texture> texture(
        new nDraw::Texture(256, 64, 9, 1, 39, 2, 0, nullptr, nullptr));
    ASSERT_EQ(texture->mViewCount, 9u);
    bool clearSmallest = false;
    overlay([&](cDraw* draw) {
        draw->setRenderTarget(texture->mpRenderTargetViews[0], nullptr, 0);
        clearViewport(draw, 0, 256, 64, {1, 0, 0, 1});
        // The mip-level output reads the level above by number (the plain copy would pick the level
        // it writes by the coordinates' slopes).
        mRender.buildMipChain(draw, texture.get(), nullptr, kCopyOutputMip, clearSmallest, 0);
    });
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        clearSmallest = clear;
        frame();
        for (u32 level = 1; level < 9; ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(levelPixel(*texture, level), clearSmallest && level == 8 ? kWhite : kRed);
        }
    }
}

// A particle quad as the effect draws record it, one type-4 primitive drawn by the primitive
// system: a billboard (word 1 bit 22, four corners all at the centre with their corner codes) and a
// polygon (word 6 kPrimPolygonVertices, its four corners in place, u and v in 4096ths, whatever
// bit 22 of its word 1). Each covers the same square of clip space: 0.5 wide and high at the centre,
// which on the 1280 x 720 screen is 320 x 180 pixels around (640, 360).
TEST_F(RenderPixelTest, APrimitiveSystemParticleQuadDrawsItsTextureTimesItsColourOverItsCorners) {
    struct BillboardCorner {
        f32 x, y, z;
        u32 colour; // red in the low byte
        s16 u, v;
        u16 word, scalar;
        s16 size, angle;
        u8 cornerX, cornerY, shade, texture;
    };
    static_assert(sizeof(BillboardCorner) == 32);
    const u32 magenta = kMagenta;
    const s16 size = static_cast<s16>(128 - 32768), angle = -0x8000;
    const BillboardCorner billboard[4] = {{0, 0, 0.5f, magenta, 0, 0, 0, 0, size, angle, 120, 136, 128, 0},
                                          {0, 0, 0.5f, magenta, 64, 0, 0, 0, size, angle, 136, 136, 128, 0},
                                          {0, 0, 0.5f, magenta, 0, 64, 0, 0, size, angle, 120, 120, 128, 0},
                                          {0, 0, 0.5f, magenta, 64, 64, 0, 0, size, angle, 136, 120, 128, 0}};
    const PolygonCorner polygon[4] = {{-0.25f, 0.25f, 0.5f, magenta, 0, 0, 0, 0, {}, {}},
                                      {0.25f, 0.25f, 0.5f, magenta, 4096, 0, 0, 0, {}, {}},
                                      {-0.25f, -0.25f, 0.5f, magenta, 0, 4096, 0, 0, {}, {}},
                                      {0.25f, -0.25f, 0.5f, magenta, 4096, 4096, 0, 0, {}, {}}};
    const struct Case {
        const char* what;
        const void* corners;
        u32 state;
        u32 vertexKind;
    } cases[] = {
        {"billboard", billboard, 1u << 22, 0},
        {"polygon", polygon, 0, kPrimPolygonVertices},
        // The vertex kind decides how the corners are read, not the state word's billboard bit.
        {"polygon of bit 22", polygon, 1u << 22, kPrimPolygonVertices},
    };

    // Yellow texels times a magenta vertex colour: red.
    PrimitiveStage stage(mRender);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stage.primitive.preUpdate();
        overlay([&](cDraw* draw) {
            cPrim* list = stage.beginGroup(draw);
            ASSERT_NE(list, nullptr);
            PrimRecord record;
            record.mFlags = 4u | (list->textureHandle() << 16);
            record.mState = c.state;
            record.mSortKey = ((draw->mPassWord & 31u) << 27) | (100u << 12);
            record.mpVertices = c.corners;
            record.mReserved = c.vertexKind;
            record.mVertexCount = 4;
            record.mIndexCount = 6;
            ASSERT_EQ(list->appendCommands(&record, 1), kPrimOk);
            stage.primitive.drawGroup(draw, nullptr, 0);
        });
        frame();
        ASSERT_EQ(mSink.mWidth, 1280u);
        for (const auto& [x, y] : {std::pair{640u, 360u}, std::pair{490u, 280u}, std::pair{789u, 439u}})
            EXPECT_EQ(mSink.at(x, y), kRed) << x << "," << y << " " << std::hex << mSink.at(x, y);
        for (const auto& [x, y] : {std::pair{470u, 360u}, std::pair{810u, 360u}, std::pair{640u, 260u},
                                   std::pair{640u, 460u}, std::pair{0u, 0u}})
            EXPECT_EQ(mSink.at(x, y), kBlue) << x << "," << y << " " << std::hex << mSink.at(x, y);
    }
}

// A polygon record without a texture (no handle in its flags) draws its vertex colour alone, in a
// frame where a textured record bound its texture to the same sampler before it and in one where
// none did.
// Both quads are 0.5 wide in clip space: the textured one left of the centre, the bare one right.
TEST_F(RenderPixelTest, AnUntexturedPolygonDrawsItsVertexColourWhateverTextureAnEarlierDrawBound) {
    const u32 magenta = kMagenta;
    const auto quad = [&](f32 x0, f32 x1, f32 z) {
        return std::vector<PolygonCorner>{{x0, 0.25f, z, magenta, 0, 0, 0, 0, {}, {}},
                                          {x1, 0.25f, z, magenta, 4096, 0, 0, 0, {}, {}},
                                          {x0, -0.25f, z, magenta, 0, 4096, 0, 0, {}, {}},
                                          {x1, -0.25f, z, magenta, 4096, 4096, 0, 0, {}, {}}};
    };
    const std::vector<PolygonCorner> textured = quad(-0.75f, -0.25f, 0.5f), bare = quad(0.25f, 0.75f, 0.5f);

    // Yellow texels: the textured quad shows red, as a bare quad would if it sampled them.
    PrimitiveStage stage(mRender);

    const struct Case {
        const char* what;
        bool withTextured;
        u32 texturedDepth, bareDepth; // sort depths
    } cases[] = {
        {"alone", false, 0, 100},
        {"after a textured record", true, 100, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stage.primitive.preUpdate();
        overlay([&](cDraw* draw) {
            cPrim* list = stage.beginGroup(draw);
            ASSERT_NE(list, nullptr);
            const auto append = [&](const std::vector<PolygonCorner>& corners, u32 handle, u32 depth) {
                PrimRecord record;
                record.mFlags = 4u | (handle << 16);
                record.mSortKey = ((draw->mPassWord & 31u) << 27) | (depth << 12);
                record.mpVertices = corners.data();
                record.mReserved = kPrimPolygonVertices;
                record.mVertexCount = 4;
                record.mIndexCount = 6;
                ASSERT_EQ(list->appendCommands(&record, 1), kPrimOk);
            };
            if (c.withTextured)
                append(textured, list->textureHandle(), c.texturedDepth);
            append(bare, 0, c.bareDepth);
            stage.primitive.drawGroup(draw, nullptr, 0);
        });
        frame();
        ASSERT_EQ(mSink.mWidth, 1280u);
        // Quad centres at x = 320 (textured) and 960 (bare), y = 360.
        EXPECT_EQ(mSink.at(960, 360), magenta) << std::hex << mSink.at(960, 360);
        EXPECT_EQ(mSink.at(830, 300), magenta) << std::hex << mSink.at(830, 300);
        EXPECT_EQ(mSink.at(320, 360), c.withTextured ? kRed : kBlue) << std::hex << mSink.at(320, 360);
        EXPECT_EQ(mSink.at(640, 360), kBlue) << std::hex << mSink.at(640, 360);
    }
}

} // namespace

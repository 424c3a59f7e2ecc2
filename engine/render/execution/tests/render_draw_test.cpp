// The render system's frame recording read back as records and keys: what a frame holds, the
// arena reserve behind the display copy, the screen quads, the mip chains and the frame cache.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/system/dv_registry.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/render_arena_source.h"
#include "engine/render/tests/render_frame_support.h"
#include "engine/view/camera_system.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace P = RenderDrawParam;

// Every command of a key list, branches followed into their keys, in executed order.
void collectCommands(const u8* base, const DrawSortKey* keys, u32 count, std::vector<const u32*>& out) {
    for (u32 i = 0; i < count; ++i) {
        const auto* header = reinterpret_cast<const u32*>(base + keys[i].command);
        if (drawHeaderType(*header) == DrawCommandType::Branch) {
            const auto* branch = reinterpret_cast<const DrawBranchRecord*>(header);
            collectCommands(base, branch->keys, branch->keyCount, out);
        } else {
            out.push_back(header);
        }
    }
}

// A unit of the "Common" view that takes vertex memory until the arena refuses.
class ArenaHungryUnit final : public cUnit {
public:
    explicit ArenaHungryUnit(sRender& render) : mRender(render) {
        setDrawMode(1);
        setDrawView(1u << 9);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw*) override {
        while (mRender.allocVertexMemory(kRequest) != nullptr)
            mTaken += kRequest;
        mRefused = true;
    }
    static constexpr u32 kRequest = 4096;
    sRender& mRender;
    u64 mTaken = 0;
    bool mRefused = false;
};

class RenderDrawTest : public RenderFrameFixture {
protected:
    RenderDrawTest() : mRender(makeRender(false)), mArenas(mRender) {}

    // The commands of the frame recorded into the open parity.
    std::vector<const u32*> frameCommands() const {
        std::vector<const u32*> out;
        const u32 parity = mRender.mFrameParity;
        collectCommands(mRender.mpDrawBuffer[parity],
                        reinterpret_cast<const DrawSortKey*>(mRender.mpFrameKeys[parity]),
                        mRender.mFrameKeyCount[parity], out);
        return out;
    }
    // The draws into display 0's back buffer.
    std::vector<const DrawPrimitiveRecord*> displayDraws() const {
        std::vector<const DrawPrimitiveRecord*> draws;
        for (const u32* command : frameCommands()) {
            if (drawHeaderType(*command) != DrawCommandType::Draw)
                continue;
            const auto* draw = reinterpret_cast<const DrawPrimitiveRecord*>(command);
            if (draw->records.target->colour[0] == mRender.mDisplay[0].mpBackBuffer)
                draws.push_back(draw);
        }
        return draws;
    }
    u32 copiesInto(const nDraw::Texture* texture) const {
        u32 copies = 0;
        for (const u32* command : frameCommands()) {
            copies += drawHeaderType(*command) == DrawCommandType::CopyToTexture &&
                      reinterpret_cast<const DrawCopyRecord*>(command)->destination == texture;
        }
        return copies;
    }

    sRender& mRender;
    RenderArenaSource mArenas;
};

TEST_F(RenderDrawTest, AFrameCopiesThePictureIntoThePostTextureAndOntoTheDisplayLast) {
    ASSERT_NE(mRender.mpPrimaryScene, nullptr);
    ASSERT_NE(mRender.mDisplay[0].mpBackBuffer, nullptr);
    mRender.beginFrame();
    mRender.move();
    const std::vector<const u32*> commands = frameCommands();
    ASSERT_GE(commands.size(), 3u);
    // The copy into the post-process texture, the back-buffer clear, the quad: the end of the frame.
    const auto* copy = reinterpret_cast<const DrawCopyRecord*>(commands[commands.size() - 3]);
    ASSERT_EQ(drawHeaderType(copy->header), DrawCommandType::CopyToTexture);
    EXPECT_EQ(copy->destination, mRender.mpPrimaryScene->mpPostTarget);
    EXPECT_EQ(copy->source, 0u);
    EXPECT_EQ(drawHeaderType(*commands[commands.size() - 2]), DrawCommandType::Clear);
    ASSERT_EQ(drawHeaderType(*commands.back()), DrawCommandType::Draw);
    const auto& quad = *reinterpret_cast<const DrawPrimitiveRecord*>(commands.back());
    EXPECT_EQ(quad.records.target->colour[0], mRender.mDisplay[0].mpBackBuffer);
    EXPECT_EQ(quad.records.target->depth, nullptr);
    EXPECT_EQ(quad.vertexCount, 4u);
    mRender.present();
}

TEST_F(RenderDrawTest, WithADisplayChangePendingMoveRecordsNothingAndKeepsTheParitysKeyList) {
    mRender.beginFrame();
    mRender.move();
    const u32 parity = mRender.mFrameParity;
    const u64* keys = mRender.mpFrameKeys[parity];
    const u32 count = mRender.mFrameKeyCount[parity];
    ASSERT_GT(count, 0u);
    mRender.present();
    mRender.beginFrame();
    mRender.present();

    mRender.beginFrame();
    ASSERT_EQ(mRender.mFrameParity, parity);
    mRender.mChangeFlags = sRender::kChangeSize;
    const s32 commandOffset = mRender.mDrawBufferPt.load();
    mRender.move();
    EXPECT_EQ(mRender.mpFrameKeys[parity], keys);
    EXPECT_EQ(mRender.mFrameKeyCount[parity], count);
    EXPECT_EQ(mRender.mDrawBufferPt.load(), commandOffset);
    mRender.present();
    mRender.mChangeFlags = 0;
}

TEST_F(RenderDrawTest, UnitsThatExhaustTheVertexArenaLeaveTheReserveToTheDisplayCopy) {
    sUnit units(1, 64);
    auto* hungry = new ArenaHungryUnit(mRender);
    ASSERT_TRUE(units.add(0, hungry));
    mRender.beginFrame();
    mRender.move();
    ASSERT_TRUE(hungry->mRefused);
    // The unit got everything but the reserve, less the request that would have ended exactly at
    // the lowered capacity.
    const u64 available = mRender.mTempVertexBufSize - 0x20000u;
    EXPECT_EQ(hungry->mTaken + ArenaHungryUnit::kRequest, available);
    const std::vector<const DrawPrimitiveRecord*> draws = displayDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->vertexCount, 4u);
    // Afterwards every arena hands out its whole capacity again.
    EXPECT_EQ(mRender.mTempVertexBufLimit, mRender.mTempVertexBufSize);
    EXPECT_EQ(mRender.mDrawBufferLimit, mRender.mDrawBufferCap);
    mRender.present();
}

TEST_F(RenderDrawTest, BeginCacheTwiceBeforeAFrameCapturesOnce) {
    ASSERT_NE(mRender.mpFrameCacheBuffer, nullptr);
    mRender.onBeginCache();
    mRender.onBeginCache();
    mRender.beginFrame();
    mRender.move();
    EXPECT_EQ(copiesInto(mRender.mpFrameCacheBuffer), 1u);
    EXPECT_EQ(mRender.mFrameCacheState, sRender::kFrameCacheCaptured);
    mRender.present();

    mRender.beginFrame();
    mRender.move();
    EXPECT_EQ(copiesInto(mRender.mpFrameCacheBuffer), 0u);
    mRender.present();
    mRender.onEndCache();
    EXPECT_EQ(mRender.mFrameCacheState, sRender::kFrameCacheIdle);
}

// A unit drawn in camera viewports 0 to 2: a clear of alpha 0.5 (no other clear of the frame has
// it) whose red value, a quarter a viewport, names the viewport it was drawn for.
class ViewportProbeUnit final : public cUnit {
public:
    ViewportProbeUnit() {
        setDrawMode(1);
        setDrawView(0x7u);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* draw) override {
        const f32 colour[4] = {0.25f * static_cast<f32>(draw->mDrawMode + 1), 0, 0, 0.5f};
        draw->clear(kClearColourMask, colour, 1.0f, 0);
    }
};

// A command in executed order with the tags of the branches it was reached through ("SubDisplay/Scene").
struct TaggedCommand {
    const u32* command;
    std::string tags;
};

void collectTagged(const u8* base, const DrawSortKey* keys, u32 count, const std::string& tags,
                   std::vector<TaggedCommand>& out) {
    for (u32 i = 0; i < count; ++i) {
        const auto* header = reinterpret_cast<const u32*>(base + keys[i].command);
        if (drawHeaderType(*header) != DrawCommandType::Branch) {
            out.push_back({header, tags});
            continue;
        }
        const auto* branch = reinterpret_cast<const DrawBranchRecord*>(header);
        const std::string inner = tags.empty() ? branch->tagName : tags + "/" + branch->tagName;
        collectTagged(base, branch->keys, branch->keyCount, inner, out);
    }
}

const DrawTargetRecord& targetOfCommand(const u32* command) {
    switch (drawHeaderType(*command)) {
    case DrawCommandType::Clear:
        return *reinterpret_cast<const DrawClearRecord*>(command)->quad->records.target;
    case DrawCommandType::CopyToTexture:
        return *reinterpret_cast<const DrawCopyRecord*>(command)->targets->records.target;
    default:
        return *reinterpret_cast<const DrawPrimitiveRecord*>(command)->records.target;
    }
}

TEST_F(RenderDrawTest, ASecondDisplayDrawsItsViewportsUnderItsTagAndIsCopiedToAfterTheFirst) {
    mRender.mDisplayNum = 2;
    mRender.mDisplay[1].window = 77;
    mRender.mChangeFlags = sRender::kChangeSize;
    mRender.applyDisplayChanges();
    ASSERT_NE(mRender.mDisplay[1].mpBackBuffer, nullptr);
    ASSERT_NE(mRender.mpPrimaryScene, nullptr);
    // The finished picture: the target the scene's last passes draw into.
    nDraw::RenderTargetView* sceneColour = mRender.mpPrimaryScene->mpRTPostTarget->mpRenderTargetViews[0];
    nDraw::DepthStencilView* sceneDepth = mRender.mpPrimaryScene->mpDepthStencil->mpDepthStencilViews[0];

    sCamera camera;
    // Viewport 0 stays on display 0 over the whole screen; 1 and 2 share display 1 half and half.
    const s32 w = mRender.mScreenSize.x, h = mRender.mScreenSize.y;
    const std::vector<s32> regions[3] = {{0, 0, w, h}, {0, 0, w / 2, h}, {w / 2, 0, w, h}};
    for (u32 i : {1u, 2u}) {
        sCamera::Viewport& viewport = camera.getViewport(i);
        viewport.mVisible = true;
        viewport.mDisplay = 1;
        viewport.mMode = sCamera::kModeUser;
        viewport.mRegion = {regions[i][0], regions[i][1], regions[i][2], regions[i][3]};
    }
    sUnit units(1, 64);
    ASSERT_TRUE(units.add(0, new ViewportProbeUnit));
    mRender.beginFrame();
    mRender.move();

    std::vector<TaggedCommand> commands;
    const u32 parity = mRender.mFrameParity;
    collectTagged(mRender.mpDrawBuffer[parity],
                  reinterpret_cast<const DrawSortKey*>(mRender.mpFrameKeys[parity]),
                  mRender.mFrameKeyCount[parity], "", commands);
    // Each viewport's clear, with the tags it was recorded under and the viewport it cleared.
    std::vector<std::string> probeTags(3);
    for (const TaggedCommand& c : commands) {
        if (drawHeaderType(*c.command) != DrawCommandType::Clear)
            continue;
        const auto& clear = *reinterpret_cast<const DrawClearRecord*>(c.command);
        if (clear.colour[3] != 0.5f)
            continue;
        const u32 viewport = static_cast<u32>(clear.colour[0] * 4.0f) - 1;
        ASSERT_LT(viewport, 3u);
        SCOPED_TRACE(viewport);
        EXPECT_TRUE(probeTags[viewport].empty()) << "drawn twice";
        probeTags[viewport] = c.tags;
        const DrawTargetRecord& target = targetOfCommand(c.command);
        EXPECT_EQ(std::vector<s32>(target.viewport, target.viewport + 4), regions[viewport]);
    }
    EXPECT_EQ(probeTags[0], "Scene");
    EXPECT_EQ(probeTags[1], "SubDisplay/Scene");
    EXPECT_EQ(probeTags[2], "SubDisplay/Scene");

    // The end of the frame: display 0's copy, display 1's viewports (their scenes' preparation and
    // the probes' clears, nothing else between), then display 1's copy.
    const auto sub = std::find_if(commands.begin(), commands.end(),
                                  [](const TaggedCommand& c) { return c.tags.rfind("SubDisplay", 0) == 0; });
    ASSERT_GE(sub - commands.begin(), 3);
    ASSERT_GE(commands.end() - sub, 5);
    for (auto c = sub; c != commands.end() - 3; ++c)
        EXPECT_EQ(c->tags, "SubDisplay/Scene");
    const std::vector<const TaggedCommand*> ends = {
        &sub[-3], &sub[-2], &sub[-1], &commands.end()[-3], &commands.end()[-2], &commands.end()[-1]};
    const struct {
        DrawCommandType type;
        nDraw::RenderTargetView* colour;
        nDraw::DepthStencilView* depth;
    } expected[] = {
        {DrawCommandType::CopyToTexture, sceneColour, sceneDepth},
        {DrawCommandType::Clear, mRender.mDisplay[0].mpBackBuffer, nullptr},
        {DrawCommandType::Draw, mRender.mDisplay[0].mpBackBuffer, nullptr},
        // The scene's targets bound again for the copy.
        {DrawCommandType::CopyToTexture, sceneColour, sceneDepth},
        {DrawCommandType::Clear, mRender.mDisplay[1].mpBackBuffer, nullptr},
        {DrawCommandType::Draw, mRender.mDisplay[1].mpBackBuffer, nullptr},
    };
    for (u32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const TaggedCommand& c = *ends[i];
        ASSERT_EQ(drawHeaderType(*c.command), expected[i].type);
        EXPECT_EQ(c.tags, "");
        const DrawTargetRecord& target = targetOfCommand(c.command);
        EXPECT_EQ(target.colour[0], expected[i].colour);
        EXPECT_EQ(target.depth, expected[i].depth);
        if (expected[i].type == DrawCommandType::CopyToTexture) {
            EXPECT_EQ(reinterpret_cast<const DrawCopyRecord*>(c.command)->destination,
                      mRender.mpPrimaryScene->mpPostTarget);
        }
    }
    EXPECT_EQ(reinterpret_cast<const DrawPrimitiveRecord*>(ends.back()->command)->vertexCount, 4u);
    mRender.present();
}

// ---- screen quads and mip chains into a context of their own ----

class RenderQuadTest : public RenderFrameFixture {
protected:
    RenderQuadTest() : mRender(makeRender(false)) { mSource.install(); }

    cDraw& d() { return *mContext.draw; }
    DrawCommandType type(u32 key) { return TestDrawSource::typeOf(d(), key); }
    template <typename Record> const Record& command(u32 key) {
        return TestDrawSource::commandOf<Record>(d(), key);
    }
    std::vector<f32> vertices(u32 key) {
        return TestDrawSource::quadVertices(mSource.vertexBase(), command<DrawPrimitiveRecord>(key));
    }
    const DrawTargetRecord& targetOf(u32 key) {
        return type(key) == DrawCommandType::Clear ? *command<DrawClearRecord>(key).quad->records.target
                                                   : *command<DrawPrimitiveRecord>(key).records.target;
    }

    sRender& mRender;
    TestDrawSource mSource;
    TestDrawContext mContext;
};

TEST_F(RenderQuadTest, AScreenQuadFillsItsViewportOrSitsInThePresentRectangleOfTheClearedBackBuffer) {
    mRender.mBackBufferSize = {1280, 720};
    mRender.mPresentRect = {160, 0, 1120, 720};
    const s32 size[2] = {128, 64};
    const s32 source[4] = {32, 16, 96, 48}; // texture coordinates 0.25 .. 0.75
    const struct {
        bool toBackBuffer;
        s32 viewport[4];
        s32 recordedViewport[4];
        f32 x0, x1;
    } cases[] = {
        {false, {10, 20, 110, 70}, {10, 20, 110, 70}, -1.0f, 1.0f},
        // 160 / 1280 of the width each side: x from -0.75 to 0.75, the whole height.
        {true, {0, 0, 0, 0}, {0, 0, 1280, 720}, -0.75f, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toBackBuffer);
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        mRender.drawScreenQuad(&d(), c.viewport, source, size, 0, c.toBackBuffer);
        const u32 quad = c.toBackBuffer ? 1u : 0u;
        ASSERT_EQ(d().mTagNum, quad + 1);
        if (c.toBackBuffer) {
            ASSERT_EQ(type(0), DrawCommandType::Clear);
            const auto& clear = command<DrawClearRecord>(0);
            EXPECT_EQ(clear.flags, kClearColourMask);
            EXPECT_EQ(std::vector<f32>(clear.colour, clear.colour + 4), (std::vector<f32>{0, 0, 0, 1}));
            // The sampler goes back to its point default after the quad.
            EXPECT_EQ(d().param(P::kQuadSampler).value, mSource.mDefaults[P::kPointSampler].value);
        }
        ASSERT_EQ(type(quad), DrawCommandType::Draw);
        EXPECT_EQ(std::vector<s32>(targetOf(quad).viewport, targetOf(quad).viewport + 4),
                  std::vector<s32>(c.recordedViewport, c.recordedViewport + 4));
        const std::vector<f32> expected = {c.x0, 1.0f, 0.25f, 0.25f, c.x0, -1.0f, 0.25f, 0.75f,
                                           c.x1, 1.0f, 0.75f, 0.25f, c.x1, -1.0f, 0.75f, 0.75f};
        EXPECT_EQ(vertices(quad), expected);
        EXPECT_EQ(d().mLayouts[0], P::kScreenQuadLayout);
    }
}

TEST_F(RenderQuadTest, AMipChainDrawsEveryLevelAtItsSizeAndClearsTheSmallestToWhiteOnRequest) {
    const std::unique_ptr<nDraw::Texture> texture(
        new nDraw::Texture(256, 64, 9, 1, 39, 2, 0, nullptr, nullptr));
    ASSERT_EQ(texture->mViewCount, 9u);
    const s32 sizes[8][2] = {{128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (const bool clearSmallest : {false, true}) {
        SCOPED_TRACE(clearSmallest);
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        mRender.buildMipChain(&d(), texture.get(), nullptr, P::kCopyOutput, clearSmallest, 0);
        ASSERT_EQ(d().mTagNum, 8u);
        for (u32 level = 1; level <= 8; ++level) {
            SCOPED_TRACE(level);
            const u32 key = level - 1;
            const bool cleared = clearSmallest && level == 8;
            ASSERT_EQ(type(key), cleared ? DrawCommandType::Clear : DrawCommandType::Draw);
            const DrawTargetRecord& target = targetOf(key);
            EXPECT_EQ(target.colour[0], texture->mpRenderTargetViews[level]);
            const s32 viewport[4] = {0, 0, sizes[level - 1][0], sizes[level - 1][1]};
            EXPECT_EQ(std::vector<s32>(target.viewport, target.viewport + 4),
                      std::vector<s32>(viewport, viewport + 4));
            if (cleared) {
                const auto& clear = command<DrawClearRecord>(key);
                EXPECT_EQ(std::vector<f32>(clear.colour, clear.colour + 4), (std::vector<f32>{1, 1, 1, 1}));
            } else {
                EXPECT_EQ(vertices(key),
                          (std::vector<f32>{-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1}));
            }
        }
    }
}

TEST_F(RenderQuadTest, AMipLevelDrawnThroughATemporaryTargetIsCopiedBackFromItsCorner) {
    const std::unique_ptr<nDraw::Texture> texture(
        new nDraw::Texture(256, 64, 2, 1, 39, 2, 0, nullptr, nullptr));
    const std::unique_ptr<nDraw::Texture> temporary(
        new nDraw::Texture(256, 256, 1, 1, 39, 2, 0, nullptr, nullptr));
    mRender.buildMipChain(&d(), texture.get(), temporary.get(), P::kCopyOutput, false, 0);
    ASSERT_EQ(d().mTagNum, 2u);
    EXPECT_EQ(targetOf(0).colour[0], temporary->mpRenderTargetViews[0]);
    EXPECT_EQ(targetOf(1).colour[0], texture->mpRenderTargetViews[1]);
    for (u32 key : {0u, 1u}) {
        const DrawTargetRecord& target = targetOf(key);
        EXPECT_EQ(std::vector<s32>(target.viewport, target.viewport + 4), (std::vector<s32>{0, 0, 128, 32}));
    }
    // 128 / 256 and 32 / 256 of the temporary.
    EXPECT_EQ(vertices(1),
              (std::vector<f32>{-1, 1, 0, 0, -1, -1, 0, 0.125f, 1, 1, 0.5f, 0, 1, -1, 0.5f, 0.125f}));
    // The copy back reads the temporary with the plain output.
    EXPECT_EQ(d().param(P::kSourceTexture).value, reinterpret_cast<uintptr_t>(temporary.get()));
    EXPECT_EQ(d().param(P::kCopyOutput).value, mSource.mDefaults[P::kCopyOutput].value);
}

TEST_F(RenderQuadTest, TheSmallestLevelIsClearedInTheTextureItselfWhenATemporaryTargetIsGiven) {
    const std::unique_ptr<nDraw::Texture> texture(new nDraw::Texture(2, 2, 2, 1, 39, 2, 0, nullptr, nullptr));
    const std::unique_ptr<nDraw::Texture> temporary(
        new nDraw::Texture(4, 4, 1, 1, 39, 2, 0, nullptr, nullptr));
    mRender.buildMipChain(&d(), texture.get(), temporary.get(), P::kCopyOutput, true, 0);
    ASSERT_EQ(d().mTagNum, 1u);
    ASSERT_EQ(type(0), DrawCommandType::Clear);
    EXPECT_EQ(targetOf(0).colour[0], texture->mpRenderTargetViews[1]);
}

} // namespace

namespace {

// A unit of the "Common" view that clears the back buffer `count` times, the red of clear i being
// i / count (green 0.5, which no other clear has), so that the frame's clears can be read back in order.
// Before the last `late` of them it takes command pages until the arena refuses, to record those at the cap.
class ClearingUnit final : public cUnit {
public:
    ClearingUnit(sRender& render, u32 count, u32 late) : mRender(render), mCount(count), mLate(late) {
        setDrawMode(1);
        setDrawView(1u << 9);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* draw) override {
        draw->setRenderTarget(mRender.mDisplay[0].mpBackBuffer, nullptr, 0);
        for (u32 i = 0; i < mCount; ++i) {
            if (i == mCount - mLate) {
                while (draw->allocCommandPage(kPage) != nullptr)
                    ++mPagesTaken;
            }
            const f32 colour[4] = {static_cast<f32>(i) / static_cast<f32>(mCount), 0.5f, 0.0f, 1.0f};
            draw->clear(kClearColourMask, colour, 1.0f, 0);
        }
    }
    static constexpr u32 kPage = 65536;
    sRender& mRender;
    u32 mCount;
    u32 mLate;
    u32 mPagesTaken = 0;
};

// Render systems whose command buffers start at 64 KiB and may grow to a cap of `capMiB`, which
// the registry's default list gives (and the fixture puts back).
class CommandGrowthTest : public RenderFrameFixture {
protected:
    CommandGrowthTest() : mSavedDefaults(globalRegistry().defaultValues()) {}
    ~CommandGrowthTest() override {
        destroyRender();
        globalRegistry().setDefaultValues(mSavedDefaults);
    }
    sRender& makeGrowingRender(const char* capMiB) {
        mDefaults[0] = {"GRAPHICS", "CommandMemoryMiB", capMiB};
        globalRegistry().setDefaultValues(mDefaults);
        sRender& render = makeRender(false, 2 * kFirstSize);
        mpArenas = std::make_unique<RenderArenaSource>(render);
        return render;
    }
    // The red values of the frame's clears into the back buffer before the display copy, in order.
    std::vector<f32> frameClears() const {
        std::vector<const u32*> commands;
        const u32 parity = mpRender->mFrameParity;
        collectCommands(mpRender->mpDrawBuffer[parity],
                        reinterpret_cast<const DrawSortKey*>(mpRender->mpFrameKeys[parity]),
                        mpRender->mFrameKeyCount[parity], commands);
        std::vector<f32> reds;
        for (const u32* command : commands) {
            if (drawHeaderType(*command) != DrawCommandType::Clear)
                continue;
            const auto& clear = *reinterpret_cast<const DrawClearRecord*>(command);
            if (clear.colour[1] == 0.5f)
                reds.push_back(clear.colour[0]);
        }
        return reds;
    }
    // The frame's draws into display 0's back buffer: the display copy's quad.
    u32 displayQuads() const {
        std::vector<const u32*> commands;
        const u32 parity = mpRender->mFrameParity;
        collectCommands(mpRender->mpDrawBuffer[parity],
                        reinterpret_cast<const DrawSortKey*>(mpRender->mpFrameKeys[parity]),
                        mpRender->mFrameKeyCount[parity], commands);
        return static_cast<u32>(std::count_if(commands.begin(), commands.end(), [&](const u32* command) {
            return drawHeaderType(*command) == DrawCommandType::Draw &&
                   reinterpret_cast<const DrawPrimitiveRecord*>(command)->records.target->colour[0] ==
                       mpRender->mDisplay[0].mpBackBuffer;
        }));
    }
    void destroyRender() {
        mpArenas.reset();
        RenderFrameFixture::destroyRender();
    }

    static constexpr u32 kFirstSize = 65536;
    const DvRegistry::DefaultValue* mSavedDefaults;
    DvRegistry::DefaultValue mDefaults[2] = {};
    std::unique_ptr<RenderArenaSource> mpArenas;
};

TEST_F(CommandGrowthTest, AFrameThatOutgrowsTheFirstSizeKeepsEveryRecordInOrder) {
    sRender& render = makeGrowingRender("64");
    ASSERT_EQ(render.mDrawBufferSize, kFirstSize);
    ASSERT_EQ(render.mDrawBufferCap, 64u << 20);
    sUnit units(1, 64);
    constexpr u32 kClears = 3000; // many times the first size, well inside the key array
    ASSERT_TRUE(units.add(0, new ClearingUnit(render, kClears, 0)));
    LogCapture log;
    for (u32 frame = 0; frame < 2; ++frame) { // the second frame records into the other buffer
        SCOPED_TRACE(frame);
        render.beginFrame();
        render.move();
        EXPECT_GT(static_cast<u32>(render.mDrawBufferPt.load()), 4 * kFirstSize);
        EXPECT_GE(render.mDrawBufferCommitted.load(), static_cast<u32>(render.mDrawBufferPt.load()));
        const std::vector<f32> reds = frameClears();
        ASSERT_EQ(reds.size(), kClears);
        for (u32 i = 0; i < kClears; ++i)
            ASSERT_EQ(reds[i], static_cast<f32>(i) / static_cast<f32>(kClears)) << i;
        EXPECT_EQ(displayQuads(), 1u);
        render.present(); // executes it: every record read lies in committed memory
    }
    EXPECT_FALSE(log.contains("command memory"));
}

TEST_F(CommandGrowthTest, AtTheCapTheLineSaysItOnceWithTheFigureAndWhatCameBeforeStays) {
    sRender& render = makeGrowingRender("1");
    ASSERT_EQ(render.mDrawBufferCap, 1u << 20);
    sUnit units(1, 64);
    auto* unit = new ClearingUnit(render, 40, 20);
    ASSERT_TRUE(units.add(0, unit));
    LogCapture log;
    render.beginFrame();
    render.move();
    // The pages went up to the cap less the reserve the display copy keeps.
    EXPECT_GT(unit->mPagesTaken, 0u);
    EXPECT_LE(u64{unit->mPagesTaken} * ClearingUnit::kPage, u64{render.mDrawBufferCap} - 0x20000u);
    // The first 20 clears are there as recorded; the late ones found no room and were dropped.
    const std::vector<f32> reds = frameClears();
    ASSERT_EQ(reds.size(), 20u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(reds[i], static_cast<f32>(i) / 40.0f) << i;
    EXPECT_EQ(displayQuads(), 1u);
    render.present();
    EXPECT_EQ(
        log.count(
            "draw context 0: command memory is used up (its cap of 1048576 bytes); the work is dropped"),
        1u);
}

} // namespace

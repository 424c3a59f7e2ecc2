// Clears the device only notes and copies that share memory: every picture must come out as if the
// clear or copy had been made at once. Each case knows its picture without the device (the clear's
// colour where nothing drew, the texel where a quad did).

#include "port/gpu/gpu_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::MemorySink;

constexpr u32 kClear = 0xFF102030u;
constexpr u32 kOtherClear = 0xFF405060u;
constexpr u32 kTexel = 0xFF30C050u;
constexpr u32 kBlank = 0x0030C050u; // alpha 0: blended by its alpha, it leaves the target as it is
constexpr u32 kZLess = 2;
constexpr u32 kSrcAlpha = 5, kInvSrcAlpha = 6;

class DeferredFillTest : public testing::DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        mCopyShader = makePixel(kCopyRoutineId);
        makeTexture(mTexel, kTexel);
        makeTexture(mBlank, kBlank);
    }
    void TearDown() override {
        if (mDevice) {
            mDevice->setTexture(0, nullptr);
            mDevice->setPixelShader(mColourShader);
        }
        if (mCopyShader != nullptr)
            mCopyShader->release();
        mTexel.reset();
        mBlank.reset();
        DrawFixture::TearDown();
    }

    void makeTexture(Held<Texture>& texture, u32 argb) {
        ASSERT_EQ(mDevice->createTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
        std::memcpy(locked.bits, &argb, 4);
        ASSERT_EQ(texture->unlockRect(0), kOk);
    }
    // `texture` through the copy routine over the window rectangle [x0, x1) x [y0, y1).
    Result copyRect(Texture* texture, f32 x0, f32 y0, f32 x1, f32 y1) {
        mDevice->setPixelShader(mCopyShader);
        mDevice->setTexture(0, texture);
        const f32 uv[4] = {0.5f, 0.5f, 0.0f, 0.0f};
        const Result result = rect(x0, y0, x1, y1, uv);
        mDevice->setTexture(0, nullptr);
        mDevice->setPixelShader(mColourShader);
        return result;
    }
    // The first pixel of `surface` that is not `expected(x, y)`, as text; empty when none.
    static std::string firstDifference(const Surface& surface, const std::function<u32(u32, u32)>& expected) {
        for (u32 y = 0; y < surface.height(); ++y)
            for (u32 x = 0; x < surface.width(); ++x)
                if (surface.pixel(x, y) != expected(x, y))
                    return "(" + std::to_string(x) + ", " + std::to_string(y) +
                           "): " + std::to_string(surface.pixel(x, y)) + " not " +
                           std::to_string(expected(x, y));
        return {};
    }
    static std::function<u32(u32, u32)> everywhere(u32 value) {
        return [value](u32, u32) { return value; };
    }

    PixelShader* mCopyShader = nullptr;
    Held<Texture> mTexel, mBlank;
};

// A quad after a clear of the whole target: where it does not reach, blends or covers every
// pixel, the clear shows exactly where the quad leaves it. Pixels sample at whole coordinates, a
// rectangle owning its left and top edges.
TEST_F(DeferredFillTest, AQuadAfterAClearLeavesTheClearWhereItDoesNotWrite) {
    struct Case {
        const char* name;
        f32 x0, y0, x1, y1;
        bool blended;
    };
    const Case cases[] = {
        {"every pixel", 0, 0, 64, 64, false},
        {"beyond every edge", -10, -10, 80, 80, false},
        {"a part", 8, 8, 40, 40, false},
        {"all but the last row", 0, 0, 64, 63, false},
        {"all but the first column", 0.25f, 0, 64, 64, false},
        {"every pixel, blended away", 0, 0, 64, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
        mDevice->setRenderState(RenderState::ZEnable, 0);
        mDevice->setRenderState(RenderState::AlphaBlendEnable, c.blended ? 1 : 0);
        mDevice->setRenderState(RenderState::SrcBlend, kSrcAlpha);
        mDevice->setRenderState(RenderState::DestBlend, kInvSrcAlpha);
        ASSERT_EQ(copyRect(c.blended ? mBlank.get() : mTexel.get(), c.x0, c.y0, c.x1, c.y1), kOk);
        mDevice->setRenderState(RenderState::AlphaBlendEnable, 0);
        const auto expected = [&](u32 x, u32 y) {
            const f32 fx = static_cast<f32>(x), fy = static_cast<f32>(y);
            const bool inside = fx >= c.x0 && fx < c.x1 && fy >= c.y0 && fy < c.y1;
            return inside && !c.blended ? kTexel : kClear;
        };
        EXPECT_EQ(firstDifference(*mBack.get(), expected), "");
    }
}

// Depth and stencil clears are kept until a test reads them; a clear of one of the two after a
// whole one changes only its own bits.
TEST_F(DeferredFillTest, ADepthTestAfterADepthClearSeesTheClearedDepth) {
    struct Case {
        const char* name;
        f32 cleared;   // the depth of the clear of both
        f32 depthOnly; // then a depth-only clear to this, when 0 or more
        f32 z;
        bool passes;
    };
    const Case cases[] = {
        {"behind the clear", 0.25f, -1, 0.5f, false},
        {"before the clear", 0.25f, -1, 0.1f, true},
        {"behind a depth-only clear", 0.25f, 0.75f, 0.5f, true},
        {"before a depth-only clear", 0.75f, 0.25f, 0.5f, false},
    };
    const f32 colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer | ClearFlag::kStencil,
                                 kClear, c.cleared, 7),
                  kOk);
        if (c.depthOnly >= 0) {
            ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, c.depthOnly, 0), kOk);
        }
        mDevice->setRenderState(RenderState::ZEnable, 1);
        mDevice->setRenderState(RenderState::ZWriteEnable, 0);
        mDevice->setRenderState(RenderState::ZFunc, kZLess);
        ASSERT_EQ(rect(0, 0, 64, 64, colour, c.z), kOk);
        EXPECT_EQ(firstDifference(*mBack.get(), everywhere(c.passes ? 0xFF336699u : kClear)), "");
    }
    // The stencil of the clear of both stayed under the depth-only clear.
    mDevice->setRenderState(RenderState::ZEnable, 0);
    mDevice->setRenderState(RenderState::StencilEnable, 1);
    mDevice->setRenderState(RenderState::StencilFunc, 3); // equal
    mDevice->setRenderState(RenderState::StencilRef, 7);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
    ASSERT_EQ(rect(0, 0, 64, 64, colour), kOk);
    mDevice->setRenderState(RenderState::StencilEnable, 0);
    EXPECT_EQ(firstDifference(*mBack.get(), everywhere(0xFF336699u)), "");
}

// Whatever reads a cleared surface (a pixel, a read back, a copy out, a lock, a present, a
// sampler) sees the clear.
TEST_F(DeferredFillTest, EveryReadOfAClearedSurfaceSeesTheClear) {
    Held<Surface> lockable;
    ASSERT_EQ(mDevice->createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, 0, 0, true, lockable.out()),
              kOk);
    Held<Texture> target, systemCopy;
    ASSERT_EQ(mDevice->createTexture(kWidth, kHeight, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                     Pool::Default, target.out()),
              kOk);
    ASSERT_EQ(
        mDevice->createTexture(kWidth, kHeight, 1, 0, Format::A8R8G8B8, Pool::SystemMem, systemCopy.out()),
        kOk);
    Held<Surface> targetLevel, copyLevel;
    ASSERT_EQ(target->getSurfaceLevel(0, targetLevel.out()), kOk);
    ASSERT_EQ(systemCopy->getSurfaceLevel(0, copyLevel.out()), kOk);
    for (Surface* surface : {lockable.get(), targetLevel.get()}) {
        ASSERT_EQ(mDevice->setRenderTarget(0, surface), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kOtherClear, 1.0f, 0), kOk);
    }
    ASSERT_EQ(mDevice->setRenderTarget(0, mBack.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);

    std::vector<u32> pixels(kWidth * kHeight);
    lockable->readPixels(pixels.data());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kOtherClear), kWidth * kHeight);
    void* bits = nullptr;
    u32 pitch = 0;
    ASSERT_EQ(lockable->lockRect(&bits, &pitch, 0), kOk);
    u32 word = 0;
    std::memcpy(&word, static_cast<u8*>(bits) + (kHeight - 1) * pitch + (kWidth - 1) * 4, 4);
    EXPECT_EQ(word, kOtherClear);
    ASSERT_EQ(lockable->unlockRect(), kOk);
    ASSERT_EQ(mDevice->getRenderTargetData(targetLevel.get(), copyLevel.get()), kOk);
    EXPECT_EQ(firstDifference(*copyLevel.get(), everywhere(kOtherClear)), "");
    EXPECT_EQ(target->pixel(0, kWidth - 1, kHeight - 1), kOtherClear);

    // The cleared texture sampled over half the back buffer, which was cleared too.
    mDevice->setRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(copyRect(target.get(), 0, 0, 32, 64), kOk);
    ASSERT_EQ(mDevice->endScene(), kOk);
    MemorySink sink;
    mDevice->setPresentSink(&sink);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    mDevice->setPresentSink(nullptr);
    ASSERT_EQ(mDevice->beginScene(), kOk);
    const std::vector<MemorySink::Picture> pictures = sink.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    const std::vector<u32>& shown = pictures[0].pixels;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x)
            ASSERT_EQ(shown[y * kWidth + x], x < 32 ? kOtherClear : kClear) << x << ", " << y;
}

// A whole copy into a surface alike is the source's picture however either is written after it.
TEST_F(DeferredFillTest, AWholeCopyKeepsItsPictureWhenEitherSideIsWrittenAfterIt) {
    Held<Surface> copy;
    ASSERT_EQ(mDevice->createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, copy.out()), kOk);
    mDevice->setRenderState(RenderState::ZEnable, 0);
    const auto square = [](u32 x, u32 y) { return x >= 8 && x < 40 && y >= 8 && y < 40; };
    const auto picture = [&](u32 x, u32 y) { return square(x, y) ? kTexel : kClear; };

    // Drawn, copied, then the source drawn over and cleared: the copy keeps the first picture.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
    ASSERT_EQ(copyRect(mTexel.get(), 8, 8, 40, 40), kOk);
    ASSERT_EQ(mDevice->stretchRect(mBack.get(), nullptr, copy.get(), nullptr, TextureFilterType::None), kOk);
    ASSERT_EQ(copyRect(mTexel.get(), 0, 48, 64, 64), kOk);
    EXPECT_EQ(firstDifference(*copy.get(), picture), "");
    EXPECT_EQ(firstDifference(*mBack.get(), [&](u32 x, u32 y) { return y >= 48 ? kTexel : picture(x, y); }),
              "");
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kOtherClear, 1.0f, 0), kOk);
    EXPECT_EQ(firstDifference(*copy.get(), picture), "");
    EXPECT_EQ(firstDifference(*mBack.get(), everywhere(kOtherClear)), "");

    // Copied again and the copy drawn on: the source stays as it was.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
    ASSERT_EQ(copyRect(mTexel.get(), 8, 8, 40, 40), kOk);
    ASSERT_EQ(mDevice->stretchRect(mBack.get(), nullptr, copy.get(), nullptr, TextureFilterType::None), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, copy.get()), kOk);
    ASSERT_EQ(copyRect(mTexel.get(), 0, 0, 64, 4), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, mBack.get()), kOk);
    EXPECT_EQ(firstDifference(*copy.get(), [&](u32 x, u32 y) { return y < 4 ? kTexel : picture(x, y); }), "");
    EXPECT_EQ(firstDifference(*mBack.get(), picture), "");

    // A copy of a cleared surface is that clear, also after the source is cleared anew; a part of
    // it copied elsewhere is too.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kOtherClear, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->stretchRect(mBack.get(), nullptr, copy.get(), nullptr, TextureFilterType::None), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
    const Rect part{0, 0, 16, 16};
    ASSERT_EQ(mDevice->stretchRect(copy.get(), &part, mBack.get(), &part, TextureFilterType::None), kOk);
    EXPECT_EQ(firstDifference(*copy.get(), everywhere(kOtherClear)), "");
    EXPECT_EQ(
        firstDifference(*mBack.get(), [](u32 x, u32 y) { return x < 16 && y < 16 ? kOtherClear : kClear; }),
        "");
}

// A draw that copies a texture whole into a target alike, texel for texel, leaves the target
// sharing the texture's memory; writing either side after it leaves the other as it was. Draws
// that miss a pixel, move the texels or change their bytes are drawn as ever.
TEST_F(DeferredFillTest, AWholeTexelForTexelDrawSharesItsSourceUntilEitherSideIsWritten) {
    // Every byte of a texel tells its place, alpha too.
    const auto pattern = [](u32 x, u32 y) { return (x * 4 + 3) << 24 | x << 16 | y << 8 | ((x ^ y) & 0xFF); };
    const auto makePattern = [&](Format format, Held<Texture>& texture) {
        ASSERT_EQ(mDevice->createTexture(kWidth, kHeight, 1, 0, format, Pool::Managed, texture.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                const u32 texel = pattern(x, y);
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        ASSERT_EQ(texture->unlockRect(0), kOk);
    };
    Held<Texture> source, opaque;
    makePattern(Format::A8R8G8B8, source);
    makePattern(Format::X8R8G8B8, opaque);
    Held<Surface> level;
    ASSERT_EQ(source->getSurfaceLevel(0, level.out()), kOk);
    PixelShader* gammaCopy = makePixel(kCopyGammaRoutineId);
    ASSERT_NE(gammaCopy, nullptr);
    Held<Query> query;
    ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, query.out()), kOk);
    mDevice->setRenderState(RenderState::ZEnable, 0);
    const auto storage = [](Surface* surface) -> LevelStorage& {
        return dynamic_cast<MemorySurface&>(*surface).storage();
    };
    // `texture` over [x0, x1) x [y0, y1) of the back buffer from texture coordinate (u0, v0) on,
    // a texel a pixel; answers the samples drawn.
    const auto copyWhole = [&](Texture* texture, f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0) {
        mDevice->setPixelShader(gammaCopy);
        mDevice->setTexture(0, texture);
        const f32 u1 = u0 + (x1 - x0) / kWidth, v1 = v0 + (y1 - y0) / kHeight;
        query->issue(kIssueBegin);
        const Result drawn = draw(PrimitiveType::TriangleStrip,
                                  {{x0, y0, 0.5f, {u0, v0, 0, 0}},
                                   {x0, y1, 0.5f, {u0, v1, 0, 0}},
                                   {x1, y0, 0.5f, {u1, v0, 0, 0}},
                                   {x1, y1, 0.5f, {u1, v1, 0, 0}}},
                                  2);
        query->issue(kIssueEnd);
        mDevice->setTexture(0, nullptr);
        mDevice->setPixelShader(mColourShader);
        EXPECT_EQ(drawn, kOk);
        u32 samples = 0;
        EXPECT_EQ(query->getData(&samples, 4, 0), kOk);
        return samples;
    };

    struct Case {
        const char* name;
        Texture* texture;
        f32 x0, y0, x1, y1, u0, v0;
        bool shares;
        std::function<u32(u32, u32)> expected;
    };
    const Case cases[] = {
        {"the whole texture", source.get(), 0, 0, 64, 64, 0, 0, true, pattern},
        {"beyond every edge", source.get(), -8, -8, 72, 72, -8.0f / 64, -8.0f / 64, true, pattern},
        {"all but the last row", source.get(), 0, 0, 64, 63, 0, 0, false,
         [&](u32 x, u32 y) { return y < 63 ? pattern(x, y) : kClear; }},
        // The sampler wraps: the last column or row takes the first.
        {"a texel along", source.get(), 0, 0, 64, 64, 1.0f / 64, 0, false,
         [&](u32 x, u32 y) { return pattern((x + 1) % 64, y); }},
        {"a texel down", source.get(), 0, 0, 64, 64, 0, 1.0f / 64, false,
         [&](u32 x, u32 y) { return pattern(x, (y + 1) % 64); }},
        {"an opaque texture", opaque.get(), 0, 0, 64, 64, 0, 0, false,
         [&](u32 x, u32 y) { return pattern(x, y) | 0xFF000000u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
        const u32 samples = copyWhole(c.texture, c.x0, c.y0, c.x1, c.y1, c.u0, c.v0);
        EXPECT_EQ(samples, c.y1 < 64 ? 64u * 63u : 64u * 64u);
        EXPECT_EQ(firstDifference(*mBack.get(), c.expected), "");
        EXPECT_EQ(storage(mBack.get()).sharesMemoryWith(storage(level.get())), c.shares);
    }

    // The source written after the copy: the target keeps the copied picture.
    ASSERT_EQ(copyWhole(source.get(), 0, 0, 64, 64, 0, 0), 64u * 64u);
    LockedRect locked;
    ASSERT_EQ(source->lockRect(0, &locked, nullptr, 0), kOk);
    std::memcpy(locked.bits, &kOtherClear, 4);
    ASSERT_EQ(source->unlockRect(0), kOk);
    EXPECT_EQ(firstDifference(*mBack.get(), pattern), "");
    EXPECT_EQ(firstDifference(*level.get(),
                              [&](u32 x, u32 y) { return x == 0 && y == 0 ? kOtherClear : pattern(x, y); }),
              "");

    // The target written after the copy: the source keeps its texels.
    ASSERT_EQ(copyWhole(source.get(), 0, 0, 64, 64, 0, 0), 64u * 64u);
    ASSERT_TRUE(storage(mBack.get()).sharesMemoryWith(storage(level.get())));
    const f32 colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    ASSERT_EQ(rect(0, 0, 16, 16, colour), kOk);
    EXPECT_EQ(firstDifference(*level.get(),
                              [&](u32 x, u32 y) { return x == 0 && y == 0 ? kOtherClear : pattern(x, y); }),
              "");
    EXPECT_EQ(firstDifference(*mBack.get(),
                              [&](u32 x, u32 y) { return x < 16 && y < 16 ? 0xFF336699u : pattern(x, y); }),
              "");
    gammaCopy->release();
}

// A copy out of a surface still locked holds what the surface held then: what the lock writes
// after it stays the surface's own.
TEST_F(DeferredFillTest, ACopyOutOfALockedSurfaceKeepsWhatItHeldThen) {
    Held<Surface> lockable;
    ASSERT_EQ(mDevice->createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, 0, 0, true, lockable.out()),
              kOk);
    Held<Texture> systemCopy;
    ASSERT_EQ(
        mDevice->createTexture(kWidth, kHeight, 1, 0, Format::A8R8G8B8, Pool::SystemMem, systemCopy.out()),
        kOk);
    Held<Surface> copyLevel;
    ASSERT_EQ(systemCopy->getSurfaceLevel(0, copyLevel.out()), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, lockable.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, mBack.get()), kOk);
    void* bits = nullptr;
    u32 pitch = 0;
    ASSERT_EQ(lockable->lockRect(&bits, &pitch, 0), kOk);
    ASSERT_EQ(mDevice->getRenderTargetData(lockable.get(), copyLevel.get()), kOk);
    std::memcpy(bits, &kOtherClear, 4);
    ASSERT_EQ(lockable->unlockRect(), kOk);
    EXPECT_EQ(lockable->pixel(0, 0), kOtherClear);
    EXPECT_EQ(firstDifference(*copyLevel.get(), everywhere(kClear)), "");
}

// A depth surface copied whole tests as its source did, and keeps that when the source is cleared.
TEST_F(DeferredFillTest, ACopiedDepthSurfaceTestsAsItsSource) {
    Held<Surface> depth, copy;
    ASSERT_EQ(mDevice->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, depth.out()),
              kOk);
    ASSERT_EQ(mDevice->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, 0, 0, false, copy.out()),
              kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(depth.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 0.25f, 0), kOk);
    ASSERT_EQ(mDevice->endScene(), kOk);
    ASSERT_EQ(mDevice->stretchRect(depth.get(), nullptr, copy.get(), nullptr, TextureFilterType::None), kOk);
    ASSERT_EQ(mDevice->beginScene(), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(copy.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, kClear, 1.0f, 0), kOk);
    mDevice->setRenderState(RenderState::ZEnable, 1);
    mDevice->setRenderState(RenderState::ZWriteEnable, 0);
    mDevice->setRenderState(RenderState::ZFunc, kZLess);
    const f32 colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    // Passes only before the copied depth, 0.25.
    ASSERT_EQ(rect(0, 0, 32, 64, colour, 0.5f), kOk);
    ASSERT_EQ(rect(32, 0, 64, 64, colour, 0.1f), kOk);
    EXPECT_EQ(firstDifference(*mBack.get(), [](u32 x, u32) { return x < 32 ? kClear : 0xFF336699u; }), "");
}

} // namespace
} // namespace port::gpu

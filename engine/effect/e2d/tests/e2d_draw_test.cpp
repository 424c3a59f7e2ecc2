/*
 * Draws a 2D effect element through a test fixture and checks the output down to single bits, for
 * sprite and model particles. Sprite tests fill the element's particles, draw into a batch list
 * and read back its commands and quad vertices. Model tests attach a small geometry source to the
 * effect data; a part draw calls back into it, and it records the state the context holds at that
 * moment. Batch, element and unit live on between the cases of a test, so loops over sprite cases
 * empty the batch and begin it again before drawing. The last test calls the wrap arithmetic
 * directly.
 */
#include "engine/effect/e2d/tests/e2d_draw_test_support.h"

#include "engine/effect/particle/effect_math.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/material/material.h"
#include "engine/render/prim/prim_features.h"
#include "engine/render/prim/prim_model.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace e2d_draw_test;

// The low five bits are clear on purpose: the draw puts 13 there, so the low half of a command's
// first word is expected to be 0xA0 | 13 = 0xAD.
constexpr u32 kE2DSpriteMaterial = 5u << 5;
// Expected unchanged as word 2 of the sprite's vertices and compared as raw bits; read as a float
// it is 0.5.
constexpr u32 kE2DSpriteZWord = 0x3F000000u;
// Width and height differ so that a fold by the wrong axis shows: 405 folds to 5 by 400, but would
// give 105 by 300.
constexpr u16 kE2DSpriteWrapWidth = 400;
constexpr u16 kE2DSpriteWrapHeight = 300;

class E2DSpriteDrawTest : public E2DDrawFixture {
protected:
    // Kind 0 is the sprite kind; the model fixtures bind kind 4. The emitter word is written
    // first, so it is in place when the element is bound.
    E2DSpriteDrawTest() {
        putEmitter(E2DEmitter::kZWord, kE2DSpriteZWord);
        bind(0);
    }

    // A sprite of cell 0 at `at`, unscaled and unturned, in both slots.
    Effect2DSpriteParticle& addSprite(Float2 at, u32 color = 0xFF804020u, s32 depth = 0x300) {
        // Both slots get the same values, so interpolation gives the same sprite at whatever rate
        // the unit has. A test that cares about one slot changes it through the returned
        // reference, before drawing.
        auto& p = addParticle<Effect2DSpriteParticle>();
        p.mPosition[0] = p.mPosition[1] = at;
        p.mSizeX[0] = p.mSizeX[1] = 1.0f;
        p.mSizeY[0] = p.mSizeY[1] = 1.0f;
        p.mFadedA[0] = p.mFadedA[1] = color;
        p.mIntensity[0] = p.mIntensity[1] = depth;
        // One pair of words per draw target. The draw picks the pair by target number, so a test
        // can tell targets apart by changing a single entry.
        for (auto& pass : p.mPass)
            pass = {kE2DSpriteMaterial, 0x40u};
        return p;
    }
    // The flags replace those set before, which lets a loop switch from wrapping y to wrapping x
    // without a reset. The canvas size is what positions are folded by.
    void enableWrap(u32 flags) {
        setCanvas(kE2DSpriteWrapWidth, kE2DSpriteWrapHeight);
        Effect2DDrawTestAccess::setDrawFlags(mElement, flags);
    }
    // Alpha is in 256ths: 256 leaves the particle's alpha as it is and 128 halves it.
    void drawAll(u32 alpha = 256, u32 target = 0) {
        mElement.draw(draw(), &mBatch.list, alpha, target, nullptr);
    }
    const Effect2DQuadVertex& quad(u32 command, u32 v) const {
        return vertex<Effect2DQuadVertex>(command, v);
    }
};

TEST_F(E2DSpriteDrawTest, ASpriteWritesItsQuadAndCommand) {
    addSprite({100.0f, 50.0f});
    // A pool left dirty by an earlier frame: every word of the quad is written, constants too.
    std::memset(mBatch.buffers.base(), 0xA5, mBatch.buffers.mTotalSize);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    const PrimRecord& c = command(0);
    // Material bits, the 13 in the low five bits and the texture handle from bit 16 up share this
    // word. The check after it rules out a handle of 0, which would otherwise let a missing handle
    // pass here.
    EXPECT_EQ(c.mFlags, kE2DSpriteMaterial | 13u | (textureHandle() << 16));
    EXPECT_NE(textureHandle(), 0u);
    EXPECT_EQ(mBatch.textureEntry(0).mFlags, 1u);
    EXPECT_EQ(mBatch.textureEntry(0).mpObjects[0], &mTexture);
    // The particle's own pass flags are kept and 0x400000 is added by the draw.
    EXPECT_EQ(c.mState, 0x40u | 0x400000u);
    // Batch type from bit 27, priority in the 15 bits from bit 12, and the low 12 bits of the
    // batch key. The priority is 0 here, so its bits are missing from the sum.
    EXPECT_EQ(c.mSortKey, kBatchType << 27 | (kBatchKey & 0xFFFu));
    EXPECT_EQ(c.mpBuffer, mBatch.list.buffer());
    EXPECT_EQ(c.mpStateBlock, nullptr);
    EXPECT_EQ(c.mReserved, kPrimScreenQuadVertices) << "drawn over the screen layout";
    EXPECT_EQ(c.mVertexCount, 4u);
    EXPECT_EQ(c.mIndexCount, 6u);
    // Cell 0 (8, 16, 32 x 16) at its base size: corners top-left, top-right, bottom-left, bottom-right.
    const f32 xs[4] = {100, 132, 100, 132};
    const f32 ys[4] = {50, 50, 66, 66};
    const u16 us[4] = {8, 40, 8, 40};
    const u16 vs[4] = {16, 16, 32, 32};
    for (u32 v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(quad(0, v).x, xs[v]) << v;
        EXPECT_FLOAT_EQ(quad(0, v).y, ys[v]) << v;
        EXPECT_EQ(mBatch.vertexWord(0, v, 2), kE2DSpriteZWord) << v;
        EXPECT_EQ(mBatch.vertexWord(0, v, 3), 0xFF804020u) << v;
        EXPECT_EQ(mBatch.vertexWord(0, v, 4), u32{us[v]} | u32{vs[v]} << 16) << v;
        // Depth sits in the upper half as a signed 16-bit number, lowered by 32768: 0x300 is 768,
        // 768 - 32768 = -32000, which is 0x8300, so the word is 0x83000000. The lower half must be
        // 0.
        EXPECT_EQ(mBatch.vertexWord(0, v, 5), static_cast<u32>(0x300 - 32768) << 16) << v;
        EXPECT_EQ(mBatch.vertexWord(0, v, 6), 0x80008100u) << v;
        EXPECT_EQ(mBatch.vertexWord(0, v, 7), 0x00908080u) << v;
    }
}

// Cell 0 covers u 8 to 40 and v 16 to 32. A mirrored axis maps each edge t to first + last - 1 -
// t: u gives 47 - 8 = 39 and 47 - 40 = 7, v gives 47 - 16 = 31 and 47 - 32 = 15. The result is one
// texel lower than a plain swap of the edges. Turned, v runs along the quad's top edge and u runs
// backwards down its left edge, from 39 to 8.
TEST_F(E2DSpriteDrawTest, TheCellCornersFollowTheOrientationBits) {
    const struct {
        const char* name;
        u32 bits;
        u16 u[4];
        u16 v[4];
    } cases[] = {
        {"plain", 0, {8, 40, 8, 40}, {16, 16, 32, 32}},
        {"mirror u", 1u << 26, {39, 7, 39, 7}, {16, 16, 32, 32}},
        {"mirror v", 1u << 27, {8, 40, 8, 40}, {31, 31, 15, 15}},
        {"turned", 1u << 28, {39, 40, 8, 9}, {16, 32, 16, 32}},
    };
    for (const auto& c : cases) {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        clearParticles();
        auto& p = addSprite({10.0f, 10.0f});
        // Added to the word rather than assigned, so the material bits stay. Only entry 0 needs
        // it, because drawAll uses target 0 by default.
        p.mPass[0].mDrawWord |= c.bits;
        drawAll();
        ASSERT_EQ(commandCount(), 1u) << c.name;
        // The orientation bits stay in the command's first word.
        EXPECT_EQ(command(0).mFlags & 0x1C000000u, c.bits) << c.name;
        for (u32 v = 0; v < 4; ++v) {
            EXPECT_EQ(quad(0, v).u, c.u[v]) << c.name << " vertex " << v;
            EXPECT_EQ(quad(0, v).v, c.v[v]) << c.name << " vertex " << v;
        }
    }
}

TEST_F(E2DSpriteDrawTest, ACellNumberPastTheTableDrawsCellZero) {
    auto& p = addSprite({10.0f, 10.0f});
    // Cell numbers are floats held per slot. Both slots are set so that interpolation cannot yield
    // a number between two cells.
    p.mFrame[0] = p.mFrame[1] = 7.0f; // two cells
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    EXPECT_EQ(quad(0, 0).u, kCells[0].x);
    EXPECT_EQ(quad(0, 0).v, kCells[0].y);
    // Cell 1 when asked for it: its own corner, scaled to the base size.
    mBatch.clear();
    mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    p.mFrame[0] = p.mFrame[1] = 1.0f;
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    EXPECT_EQ(quad(0, 3).u, kCells[1].x + kCells[1].w);
    // The quad is the base width wide although the texture corners come from cell 1: the size on
    // screen comes from the base size and the particle's scale.
    EXPECT_FLOAT_EQ(quad(0, 3).x, 10.0f + kBaseWidth);
}

// The position is folded first and the folded sprite is drawn last; a copy one canvas width away
// comes before it if the quad crosses an edge. At -3.5 the fold gives 396.5, whose quad passes
// 400, so the copy at -3.5 is command 0. At exactly 400 nothing is folded, so the sprite stays at
// 400 and its copy lands on 0. At 405 the fold gives 5 and the quad fits, so there is one command.
TEST_F(E2DSpriteDrawTest, WrapAroundFoldsThePositionAndAddsCopiesAcrossTheEdges) {
    const struct {
        const char* name;
        Float2 at;
        std::vector<f32> xs; // vertex 0 of each command, in order
    } cases[] = {
        {"past the right edge", {kE2DSpriteWrapWidth + 5.0f, 100.0f}, {5.0f}},
        {"exactly at the edge",
         {static_cast<f32>(kE2DSpriteWrapWidth), 100.0f},
         {0.0f, static_cast<f32>(kE2DSpriteWrapWidth)}},
        {"before the left edge", {-3.5f, 100.0f}, {-3.5f, kE2DSpriteWrapWidth - 3.5f}},
        {"inside", {100.0f, 100.0f}, {100.0f}},
    };
    enableWrap(E2DEmitter::kWrapX);
    for (const auto& c : cases) {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        clearParticles();
        addSprite(c.at);
        drawAll();
        // Checked with ASSERT because the loop below reads one command for each expected x; a
        // short batch would be read past its end.
        ASSERT_EQ(commandCount(), c.xs.size()) << c.name;
        for (u32 i = 0; i < c.xs.size(); ++i)
            EXPECT_FLOAT_EQ(quad(i, 0).x, c.xs[i]) << c.name << " command " << i;
    }
}

// 305 is 5 past the height of 300 and 405 is 5 past the width of 400. Under the other axis's flag
// the position is kept and the sprite still gives one command, although it lies outside the
// canvas: being off the canvas does not drop it.
TEST_F(E2DSpriteDrawTest, EachAxisFoldsOnlyUnderItsOwnWrapFlag) {
    const struct {
        const char* name;
        u32 flags;
        Float2 at;
        Float2 drawn; // vertex 0 of the one command
    } cases[] = {
        {"y past the bottom, wrapping y", E2DEmitter::kWrapY, {100.0f, 305.0f}, {100.0f, 5.0f}},
        {"y past the bottom, wrapping x", E2DEmitter::kWrapX, {100.0f, 305.0f}, {100.0f, 305.0f}},
        {"x past the right edge, wrapping y", E2DEmitter::kWrapY, {405.0f, 100.0f}, {405.0f, 100.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        clearParticles();
        enableWrap(c.flags);
        addSprite(c.at);
        drawAll();
        ASSERT_EQ(commandCount(), 1u);
        EXPECT_FLOAT_EQ(quad(0, 0).x, c.drawn.x);
        EXPECT_FLOAT_EQ(quad(0, 0).y, c.drawn.y);
    }
}

// The cell is 32 by 16, so turned by 30 degrees about its centre it reaches 16 cos 30 + 8 sin 30 =
// 17.9 to each side and 16 sin 30 + 8 cos 30 = 14.9 up and down. At (4, 3) it crosses the left and
// top edges, and needs a copy one width right, one height down, and both.
TEST_F(E2DSpriteDrawTest, ATurnedSpriteOverTheLeftAndTopEdgesDrawsFourTimesInOrder) {
    enableWrap(E2DEmitter::kWrapX | E2DEmitter::kWrapY);
    // Pivot at the cell's centre: the box spans about 18 texels about the position.
    putParticle(E2DParticle::kPivot, s32{16});
    putParticle(E2DParticle::kPivot + 4, s32{8});
    auto& p = addSprite({4.0f, 3.0f});
    p.mRotation[0] = p.mRotation[1] = std::numbers::pi_v<f32> / 6.0f;
    drawAll();
    ASSERT_EQ(commandCount(), 4u);
    // Offsets from the particle's own quad, which comes last. The order matters where quads of one
    // batch overlap, so it is checked along with the count.
    const Float2 shifts[4] = {{kE2DSpriteWrapWidth, 0},
                              {0, kE2DSpriteWrapHeight},
                              {kE2DSpriteWrapWidth, kE2DSpriteWrapHeight},
                              {0, 0}};
    for (u32 i = 0; i < 4; ++i)
        for (u32 v = 0; v < 4; ++v) {
            EXPECT_NEAR(quad(i, v).x - quad(3, v).x, shifts[i].x, 1e-3f) << i << " " << v;
            EXPECT_NEAR(quad(i, v).y - quad(3, v).y, shifts[i].y, 1e-3f) << i << " " << v;
        }
    // The particle itself turns about its pivot, which stays at its position.
    const f32 cx = (quad(3, 0).x + quad(3, 3).x) / 2.0f;
    const f32 cy = (quad(3, 0).y + quad(3, 3).y) / 2.0f;
    EXPECT_NEAR(cx, 4.0f, 1e-3f);
    EXPECT_NEAR(cy, 3.0f, 1e-3f);
    // A turned edge: top-left to top-right runs along the angle (30 degrees, table steps).
    const f32 angle = std::atan2(quad(3, 1).y - quad(3, 0).y, quad(3, 1).x - quad(3, 0).x);
    // The tolerance is wider than for the positions because the angle is looked up in steps and is
    // not exact.
    EXPECT_NEAR(angle, std::numbers::pi_v<f32> / 6.0f, 2e-3f);
}

// Alpha is multiplied by alpha / 256 and cut to a whole number before the test for zero. 0xFF at
// 128 gives 127.5, so 0x7F. 0x01 at 128 gives 0.5, so 0, and the sprite is skipped although its
// own alpha is not 0. Red, green and blue are not scaled.
TEST_F(E2DSpriteDrawTest, TheDrawAlphaScalesAlphaAndAnEmptyAlphaDrawsNothing) {
    const struct {
        u32 color;
        u32 alpha;
        bool drawn;
        u32 expected;
    } cases[] = {
        {0xFF102030u, 256, true, 0xFF102030u},
        {0xFF102030u, 128, true, 0x7F102030u}, // mAlphaRate 0.5
        {0x01102030u, 128, false, 0},
        {0x00102030u, 256, false, 0},
    };
    for (const auto& c : cases) {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        clearParticles();
        addSprite({10.0f, 10.0f}, c.color);
        drawAll(c.alpha);
        ASSERT_EQ(commandCount(), c.drawn ? 1u : 0u) << std::hex << c.color << " " << c.alpha;
        if (c.drawn) {
            EXPECT_EQ(quad(0, 0).mColor, c.expected);
        }
    }
}

// Only the alpha of the particle's colour survives in these targets, and its depth 0x1234 gives
// way to 256, stored as 256 - 32768 = 0x8100 in 16 bits.
TEST_F(E2DSpriteDrawTest, TargetsOneAndTwoDrawWhiteAtDepthOne) {
    auto& p = addSprite({10.0f, 10.0f}, 0x90102030u, 0x1234);
    // Target 1 gets words unlike those of target 2, which keeps the pair from addSprite. A draw
    // that took its words from a fixed entry would fail for one of the two.
    p.mPass[1] = {kE2DSpriteMaterial | 1u << 26, 0x2u};
    for (u32 target : {1u, 2u}) {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        drawAll(256, target);
        ASSERT_EQ(commandCount(), 1u) << target;
        EXPECT_EQ(quad(0, 0).mColor, 0x90FFFFFFu) << target;
        EXPECT_EQ(mBatch.vertexWord(0, 0, 5), static_cast<u32>(256 - 32768) << 16) << target;
        // The mask takes out the ten handle bits from bit 16, so bit 26, set for target 1, is
        // still compared. On the other side the low five bits are replaced by 13, as for target 0.
        EXPECT_EQ(command(0).mFlags & ~0x3FF0000u, (p.mPass[target].mDrawWord & ~0x1Fu) | 13u) << target;
        EXPECT_EQ(command(0).mState, p.mPass[target].mPassFlags | 0x400000u) << target;
    }
}

// The unit's priority and the element's offset are added: 100 + 20 = 120. 40000 is held at 32766,
// while a sum of 32767 comes out as 0. 0xFFFFFFFF counts as -1: alone it draws nothing, but with
// an offset of 1 the sum is 0 and the sprite is drawn. The sign is therefore tested on the sum,
// not on the unit's value.
TEST_F(E2DSpriteDrawTest, ThePriorityIsClampedAndANegativeOneDrawsNothing) {
    const struct {
        u32 unit;
        u16 offset;
        bool drawn;
        u32 drawnAt;
    } cases[] = {
        {100, 20, true, 120},    {40000, 0, true, 32766},    {32760, 7, true, 0},
        {32766, 0, true, 32766}, {0xFFFFFFFFu, 0, false, 0}, {0xFFFFFFFFu, 1, true, 0},
    };
    // One sprite serves all the cases: emptying the batch drops the commands, not the particles.
    addSprite({10.0f, 10.0f});
    for (const auto& c : cases) {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        mUnit.mDrawPriority = c.unit;
        Effect2DDrawTestAccess::setSlot(mElement, c.offset);
        drawAll();
        ASSERT_EQ(commandCount(), c.drawn ? 1u : 0u) << c.unit << " + " << c.offset;
        if (c.drawn) {
            EXPECT_EQ((command(0).mSortKey >> 12) & 0x7FFFu, c.drawnAt) << c.unit << " + " << c.offset;
        }
    }
}

// The scales are the viewport's size over 1280 by 720: 2560 by 720 gives 2 across and 1 down.
// Types 1, 2 and 3 place the sprite by both scales; type 0 leaves it alone. Type 1 widens it by
// the scale across. Type 3 takes the smaller of the two for the size: 1 at 2560 by 720, and 0.5 at
// 640 by 1440, where the scales are 0.5 and 2.
TEST_F(E2DSpriteDrawTest, ScreenAdaptationScalesPositionsAndSizesByTheAdjustType) {
    const struct {
        u32 adjust;
        s32 width, height;
        f32 x, right; // vertex 0 x and vertex 1 x for a sprite at (100, 50)
        f32 y;
    } cases[] = {
        {3, 2560, 720, 200.0f, 200.0f + kBaseWidth, 50.0f}, // sizes kept, x doubled
        {1, 2560, 720, 200.0f, 200.0f + 2 * kBaseWidth, 50.0f},
        {2, 2560, 720, 200.0f, 200.0f + kBaseWidth, 50.0f},
        {0, 2560, 720, 100.0f, 100.0f + kBaseWidth, 50.0f},
        {3, 1280, 720, 100.0f, 100.0f + kBaseWidth, 50.0f},
        {3, 640, 1440, 50.0f, 50.0f + kBaseWidth / 2.0f, 100.0f},
    };
    addSprite({100.0f, 50.0f});
    for (const auto& c : cases) {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        setViewport(c.width, c.height);
        mUnit.setSizeAdjustType(c.adjust);
        drawAll();
        ASSERT_EQ(commandCount(), 1u);
        EXPECT_FLOAT_EQ(quad(0, 0).x, c.x) << c.adjust << " " << c.width;
        EXPECT_FLOAT_EQ(quad(0, 1).x, c.right) << c.adjust << " " << c.width;
        EXPECT_FLOAT_EQ(quad(0, 0).y, c.y) << c.adjust << " " << c.width;
    }
}

// The adaptation measures the viewport between its corners, wherever it starts; without a context
// or an effect system there is nothing to measure and sprites keep the element scale.
TEST_F(E2DSpriteDrawTest, ScreenAdaptationMeasuresTheViewportAndNeedsAContextAndTheEffectSystem) {
    addSprite({100.0f, 50.0f});
    mUnit.setSizeAdjustType(1);
    const Matrix44 identity = identityMatrix();
    // Left, top, right and bottom. The corners are 2560 by 1440 apart, so both scales are 2.
    // Taking the right edge 2660 as the width would give 2.08, and adding the origin would move
    // the sprite by 100 and 40; x = 200 and y = 100 rule out both.
    const s32 placed[4] = {100, 40, 100 + 2560, 40 + 1440};
    draw()->setViewProjection(&identity, &identity, placed, 100000.0f);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    EXPECT_FLOAT_EQ(quad(0, 0).x, 200.0f);
    EXPECT_FLOAT_EQ(quad(0, 0).y, 100.0f);
    EXPECT_FLOAT_EQ(quad(0, 1).x, 200.0f + 2 * kBaseWidth);

    mBatch.clear();
    mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    // The list receives the commands, so a sprite can be drawn without a context; just the scaling
    // is lost, and x stays 100.
    mElement.draw(nullptr, &mBatch.list, 256, 0, nullptr);
    ASSERT_EQ(commandCount(), 1u) << "no context";
    EXPECT_FLOAT_EQ(quad(0, 0).x, 100.0f);
    EXPECT_FLOAT_EQ(quad(0, 1).x, 100.0f + kBaseWidth);

    // Takes the effect system away for one scope. The destructor puts the saved pointer back
    // however the scope is left, and the inner braces end it before the assertions, so the rest of
    // the test and the fixture's teardown find the system again.
    struct NoEffectSystem {
        sEffect* saved = sEffect::spInstance;
        NoEffectSystem() { sEffect::spInstance = nullptr; }
        ~NoEffectSystem() { sEffect::spInstance = saved; }
    };
    mBatch.clear();
    mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    {
        const NoEffectSystem none;
        drawAll();
    }
    ASSERT_EQ(commandCount(), 1u) << "no effect system";
    EXPECT_FLOAT_EQ(quad(0, 0).x, 100.0f);
    EXPECT_FLOAT_EQ(quad(0, 1).x, 100.0f + kBaseWidth);
}

// With rate 1 and scale 2, x is 10 * 2 = 20 and y is 20 * 2 = 40, and nothing of slot 1 shows: its
// alpha of 0 would hide the sprite. With rate 0.5 and scale 1, x is (10 + 30) / 2 = 20, y is (20 +
// 40) / 2 = 30 and the width factor is (1 + 3) / 2 = 2. x and width agree in both halves, so y is
// what tells them apart.
TEST_F(E2DSpriteDrawTest, TheElementScaleAndTheSlotsAreInterpolated) {
    auto& p = addSprite({10.0f, 20.0f});
    // To slot 0, from slot 1.
    p.mPosition[1] = {30.0f, 40.0f};
    p.mSizeX[1] = 3.0f;
    p.mIntensity[1] = 0x100;
    p.mFadedA[1] = 0x00000000u;
    mUnit.mTimeInterpolationRate = 1.0f;
    mUnit.mEffectScale = 2.0f;
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    // At f = 1 the to slot shows, every factor times the scale.
    EXPECT_FLOAT_EQ(quad(0, 0).x, 20.0f);
    EXPECT_FLOAT_EQ(quad(0, 0).y, 40.0f);
    EXPECT_FLOAT_EQ(quad(0, 1).x - quad(0, 0).x, 2.0f * kBaseWidth);
    EXPECT_EQ(quad(0, 0).mDepth, 0x300 - 32768);
    mBatch.clear();
    mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    mUnit.mTimeInterpolationRate = 0.5f;
    mUnit.mEffectScale = 1.0f;
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    EXPECT_FLOAT_EQ(quad(0, 0).x, 20.0f);
    EXPECT_FLOAT_EQ(quad(0, 0).y, 30.0f);
    EXPECT_FLOAT_EQ(quad(0, 1).x - quad(0, 0).x, 2.0f * kBaseWidth);
}

// The batch is not emptied between the steps, so the count runs on. It stays 0 through the three
// refusals, a plain draw brings it to 1 to show that the element still works, and it must still be
// 1 once the particles are gone.
TEST_F(E2DSpriteDrawTest, NothingIsDrawnWithoutATextureAnActiveStateOrParticles) {
    addSprite({10.0f, 10.0f});
    // Just the texture of target 2 is removed, so the later draws to target 0 still have theirs
    // and are refused for the reason under test.
    mInfo.mpTexture[2] = nullptr;
    drawAll(256, 2);
    EXPECT_EQ(commandCount(), 0u);
    Effect2DDrawTestAccess::setState(mElement, 0x1);
    drawAll();
    EXPECT_EQ(commandCount(), 0u);
    Effect2DDrawTestAccess::setState(mElement, 0x7);
    mElement.draw(draw(), nullptr, 256, 0, nullptr);
    EXPECT_EQ(commandCount(), 0u) << "no batch";
    drawAll();
    EXPECT_EQ(commandCount(), 1u);
    Effect2DDrawTestAccess::setParticles(mElement, nullptr);
    drawAll();
    EXPECT_EQ(commandCount(), 1u);
}

TEST_F(E2DSpriteDrawTest, ThePassRecordPageCarriesTheElementsOwnValues) {
    // The record at particle block offset 200: a variant, word 4, the values in the body (which
    // the draw must not take), eight bytes and word 24.
    putParticle(E2DParticle::kPassRecord, u16{200});
    // Offsets inside the record count from its start, hence the 200 added to each. The two values
    // here differ from the element's 0.25 and 0.5, so the page shows which pair was used.
    putParticle(200 + E2DPassRecord::kWord4, 0x11111111u);
    putParticle(200 + E2DPassRecord::kValue0, 0.75f);
    putParticle(200 + E2DPassRecord::kValue1, 0.875f);
    putParticle(200 + E2DPassRecord::kBytes16, 0x33333333u);
    putParticle(200 + E2DPassRecord::kBytes16 + 4, 0x44444444u);
    putParticle(200 + E2DPassRecord::kWord24, 0x55555555u);
    // Copied after the record is written and compared after the draw: the page must be built
    // elsewhere, leaving the shared particle data untouched.
    const std::vector<u8> bodyBefore = mBody;
    // Two sets of flags work together. The particle's own flags decide whether its command gets a
    // state block; the element's flags, set here, decide whether that block gets a page. Bit 29 is
    // set in both.
    Effect2DDrawTestAccess::setPassFlags(mElement, 0, 0x20000000u);
    Effect2DDrawTestAccess::setPassValues(mElement, 0.25f, 0.5f);
    auto& p = addSprite({10.0f, 10.0f});
    p.mPass[0].mPassFlags = 0x20000000u;
    addSprite({20.0f, 10.0f}).mPass[0].mPassFlags = 0x40u; // needs no parameter record
    drawAll();
    ASSERT_EQ(commandCount(), 2u);
    ASSERT_NE(command(0).mpStateBlock, nullptr);
    EXPECT_EQ(command(1).mpStateBlock, nullptr);
    const f32* page = static_cast<const PrimFeatureBlock*>(command(0).mpStateBlock)->mpBlock658;
    ASSERT_NE(page, nullptr);
    // The page is six words: the element's two values, word 4 of the record, its eight bytes and
    // word 24. The last four are compared as raw bits, because reading them as floats could hide a
    // difference.
    u32 words[6];
    std::memcpy(words, page, sizeof words);
    EXPECT_FLOAT_EQ(page[0], 0.25f);
    EXPECT_FLOAT_EQ(page[1], 0.5f);
    EXPECT_EQ(words[2], 0x11111111u);
    EXPECT_EQ(words[3], 0x33333333u);
    EXPECT_EQ(words[4], 0x44444444u);
    EXPECT_EQ(words[5], 0x55555555u);
    EXPECT_EQ(mBody, bodyBefore);
    EXPECT_EQ(mBatch.list.extras().mAttached, 1u) << "the batch knows an extra is attached";

    // Nor does a particle block without a record, whatever the flags.
    mBatch.clear();
    mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    // Offset 0 means there is no record. The command keeps its state block, since the particle's
    // flags still ask for one, but the page pointer is null.
    putParticle(E2DParticle::kPassRecord, u16{0});
    drawAll();
    ASSERT_EQ(commandCount(), 2u);
    ASSERT_NE(command(0).mpStateBlock, nullptr);
    EXPECT_EQ(static_cast<const PrimFeatureBlock*>(command(0).mpStateBlock)->mpBlock658, nullptr);
    putParticle(E2DParticle::kPassRecord, u16{200});

    // Pass flags without bits 29 and 30 attach no page.
    mBatch.clear();
    mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    // Changed on the element alone; the first particle still has bit 29, so its state block is
    // there without a page.
    Effect2DDrawTestAccess::setPassFlags(mElement, 0, 0x40u);
    drawAll();
    ASSERT_EQ(commandCount(), 2u);
    ASSERT_NE(command(0).mpStateBlock, nullptr);
    EXPECT_EQ(static_cast<const PrimFeatureBlock*>(command(0).mpStateBlock)->mpBlock658, nullptr);
}

// A model as the model kind reaches it: a resource its parts are drawn from. It has no part
// records, so a part draw stops after its transform; what the draw context holds then is kept.
class E2DRecordingModel final : public cResource, public PrimGeometrySource {
public:
    struct PartDraw {
        u32 part;
        s32 scissor[4];
        f32 object[12];
        f32 viewZ;
        f32 viewX, viewY, viewZZ;
    };
    // The context must be the one the element is drawn with, since the recorded values are read
    // from it. It is not owned.
    explicit E2DRecordingModel(cDraw* context) : mpContext(context) {}
    nDraw::IndexBuffer* indexBuffer() const override { return nullptr; }
    nDraw::VertexBuffer* vertexBuffer() const override { return nullptr; }
    // Large enough for the part numbers 3 to 5 that the test puts in its particles.
    u32 partCount() const override { return 8; }
    // Called from within a part draw once the scissor, view and object block are set, which makes
    // it the place to record them. Returning null ends the part draw. The method is const, so the
    // list it adds to is mutable.
    const u8* partRecord(u32 index) const override {
        const Matrix44& view = *mpContext->getViewMatrix();
        // Row 3 of the view holds the translation. The scissor and object arrays start at 0, so an
        // object block that is not there shows up as zeros.
        PartDraw d{index, {}, {}, view.m[3][2], view.m[3][0], view.m[3][1], view.m[2][2]};
        std::memcpy(d.scissor, mpContext->mTarget.scissor, sizeof d.scissor);
        if (const f32* block = mpContext->block(DrawParam::kObjectBlock))
            std::memcpy(d.object, block, sizeof d.object);
        draws.push_back(d);
        return nullptr;
    }
    nDraw::Material* materialOf(u32) const override { return nullptr; }

    mutable std::vector<PartDraw> draws;

private:
    cDraw* mpContext;
};

class E2DModelDrawTest : public E2DDrawFixture {
protected:
    E2DModelDrawTest() : mModel(draw()) {
        // An odd side on purpose: half of 21 is cut to 10, so the square reaches 10 to the left
        // and 11 to the right of its place.
        putParticle(E2DParticle::kModelSide, s32{21});
        mInfo.mpEffectAnim = &mModel;
        bind(4);
    }
    Effect2DModelParticle& addModel(Float2 at, u32 part, u32 color, const Vector4& scale, const Vector4& turn,
                                    u32 order = 0) {
        auto& p = addParticle<Effect2DModelParticle>();
        p.mPosition[0] = p.mPosition[1] = at;
        p.mFadedA[0] = p.mFadedA[1] = color;
        p.mVectorA[0] = p.mVectorA[1] = scale;
        p.mVectorB[0] = p.mVectorB[1] = turn;
        // The part number is in the low byte and the rotation order starts at bit 8, so part 5
        // with order 4 is 0x405.
        p.mDrawWord = part | order << 8;
        return p;
    }
    E2DRecordingModel mModel;
};

TEST_F(E2DModelDrawTest, EachVisibleParticleDrawsItsPrimitiveInASquareAboutItsPlace) {
    mUnit.mEffectScale = 2.0f;
    addModel({50.0f, 30.0f}, 3, 0xFF808080u, {1.0f, 2.0f, 3.0f, 0.5f}, {});
    addModel({10.0f, 10.0f}, 4, 0x00808080u, {1.0f, 1.0f, 1.0f, 1.0f}, {}); // clear: skipped
    const Vector4 turn{0.3f, -0.7f, 1.1f, 0.0f};
    // Twice -7.6 is -15.2, which is cut toward zero to -15, so the square starts at -15 - 10 =
    // -25; rounding down would give -26.
    addModel({-7.6f, 5.0f}, 5, 0x40808080u, {1.0f, 1.0f, 2.0f, 1.0f}, turn, 4);
    const Matrix44 viewBefore = *draw()->getViewMatrix();
    mElement.draw(draw(), &mBatch.list, 256, 0, nullptr);

    ASSERT_EQ(mModel.draws.size(), 2u);
    EXPECT_EQ(mModel.draws[0].part, 3u);
    EXPECT_EQ(mModel.draws[1].part, 5u);
    // Side 21 about (100, 60): from (100 - 10, 60 - 10), 21 across; about (-15.2, 10) truncated.
    const s32 first[4] = {90, 50, 111, 71};
    const s32 second[4] = {-25, 0, -4, 21};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(mModel.draws[0].scissor[i], first[i]) << i;
        EXPECT_EQ(mModel.draws[1].scissor[i], second[i]) << i;
    }
    // The element's own camera, 500 in front of the parts on the z axis.
    EXPECT_FLOAT_EQ(std::fabs(mModel.draws[0].viewZ), 500.0f);
    EXPECT_FLOAT_EQ(mModel.draws[0].viewX, 0.0f);
    EXPECT_FLOAT_EQ(mModel.draws[0].viewY, 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(mModel.draws[0].viewZZ), 1.0f) << "looking along z";
    // Scale x, y, z times the fourth value and the effect scale, then the rotation (columns of the
    // transform as the object block holds them).
    Matrix44 rotation;
    eulerToMatrix(rotation, Vector3{turn.x, turn.y, turn.z, 0.0f}, 4);
    // For the first particle 1, 2, 3 times 0.5 times the effect scale 2 gives 1, 2, 3 again; for
    // the second 1, 1, 2 times 1 times 2 gives 2, 2, 4.
    const f32 scales[2][3] = {{1.0f, 2.0f, 3.0f}, {2.0f, 2.0f, 4.0f}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            EXPECT_NEAR(mModel.draws[0].object[4 * c + r], r == c ? scales[0][r] : 0.0f, 1e-6f) << r << c;
            // The block is stored by columns, so element 4 * c + r is row r, column c. Each row of
            // the rotation is multiplied by the scale of its own axis: scaling comes before
            // turning. The other order would differ because z is scaled by 4 and x and y by 2.
            EXPECT_NEAR(mModel.draws[1].object[4 * c + r], scales[1][r] * rotation.m[r][c], 1e-5f) << r << c;
        }
    // The context's own view comes back.
    EXPECT_EQ(std::memcmp(draw()->getViewMatrix(), &viewBefore, sizeof viewBefore), 0);
    // No loose primitives: the parts go to the context.
    EXPECT_EQ(commandCount(), 0u);

    // There are three targets: a fourth draws nothing.
    mModel.draws.clear();
    mElement.draw(draw(), &mBatch.list, 256, 3, nullptr);
    EXPECT_TRUE(mModel.draws.empty());
}

// A model of one part record over a one-pass material, so that a part draw runs to its end; the
// words each draw hands the blend hook are kept.
class E2DOnePassMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32) override {
        context->setPass(11, false);
        return 1;
    }
};

// Geometry source and view system hooks in one object. While it lives it is the installed set of
// hooks: it keeps the blend words for itself and passes the other calls on to the hooks that were
// there before. It must therefore be destroyed before those are.
class E2DPartModel final : public cResource, public PrimGeometrySource, public ViewSystemHooks {
public:
    explicit E2DPartModel(cDraw* context) : mpContext(context), mpPrevious(viewSystemHooks()) {
        std::memset(mRecord, 0, sizeof mRecord);
        // The material number starts at bit 12 of this word, so this part asks materialOf for
        // number 3, the one number that has a material.
        const u32 materialWord = 3u << 12;
        std::memcpy(mRecord + PrimPartRecord::kMaterialWord, &materialWord, 4);
        mRecord[PrimPartRecord::kStrideByte] = 16;
        mRecord[PrimPartRecord::kTopologyByte] = 3;
        const u32 indexCount = 6;
        std::memcpy(mRecord + PrimPartRecord::kIndexCount, &indexCount, 4);
        setViewSystemHooks(this);
    }
    ~E2DPartModel() override {
        // The hooks go back first, so nothing can reach this object while it is being taken down.
        // Then the reference held since construction is given up.
        setViewSystemHooks(mpPrevious);
        mpMaterial->release();
    }
    // A copy would put the hooks back and release the material a second time.
    E2DPartModel(const E2DPartModel&) = delete;
    E2DPartModel& operator=(const E2DPartModel&) = delete;

    nDraw::IndexBuffer* indexBuffer() const override { return nullptr; }
    nDraw::VertexBuffer* vertexBuffer() const override { return nullptr; }
    u32 partCount() const override { return 1; }
    const u8* partRecord(u32 index) const override {
        parts.push_back(index);
        view = *mpContext->getViewMatrix();
        // Reset on every call, so an object block that is not there reads as zeros and not as the
        // values of the draw before.
        object.assign(12, 0.0f);
        if (const f32* block = mpContext->block(DrawParam::kObjectBlock))
            std::memcpy(object.data(), block, 12 * sizeof(f32));
        return mRecord;
    }
    nDraw::Material* materialOf(u32 number) const override { return number == 3 ? mpMaterial : nullptr; }

    void applyPrimBlendState(cDraw*, const PrimRecord& words) override {
        blendWords.push_back({words.mFlags, words.mState});
    }
    void drawViewports(cDraw* draw, nDraw::Scene* scene, u32 display) override {
        mpPrevious->drawViewports(draw, scene, display);
    }
    void clearViewports(cDraw* draw, const Int4& area) override { mpPrevious->clearViewports(draw, area); }
    void setScreenRect(const Int4& rect) override { mpPrevious->setScreenRect(rect); }
    void pushPrimGroup(cDraw* context, bool all, u8 value) override {
        mpPrevious->pushPrimGroup(context, all, value);
    }
    void drawPrimGroup(cDraw* context, cDraw* const* subs, u32 parts) override {
        mpPrevious->drawPrimGroup(context, subs, parts);
    }
    cPrim* beginBatch(cDraw* context, u32 type, std::uintptr_t key) override {
        return mpPrevious->beginBatch(context, type, key);
    }
    cPrim* beginBatchForMode(cDraw* context, s32 mode, std::uintptr_t key) override {
        return mpPrevious->beginBatchForMode(context, mode, key);
    }
    u32 primModelLightLimit() const override { return mpPrevious->primModelLightLimit(); }

    mutable std::vector<u32> parts;
    mutable std::vector<f32> object; // the object block and view as the last part draw saw them
    mutable Matrix44 view;
    std::vector<std::pair<u32, u32>> blendWords;

private:
    cDraw* mpContext;
    ViewSystemHooks* mpPrevious;
    nDraw::Material* mpMaterial = new E2DOnePassMaterial;
    u8 mRecord[PrimPartRecord::kBytes];
};

// Equal to none of the values the test expects to be written, so a word that still holds it was
// left alone.
constexpr f32 kE2DPartBlockFill = 9.0f;

class E2DModelPartDrawTest : public E2DDrawFixture {
protected:
    // The element is not bound here: the tests first write their model flags or scroll record and
    // then bind.
    E2DModelPartDrawTest() : mModel(draw()) {
        // Words a part draw does not write keep this fill.
        mSource.setBlock(504, 32, kE2DPartBlockFill);
        for (u32 slot : {419u, 421u})
            mSource.setDepthStencil(slot, 3);
        draw()->resetState();
        setViewport(kReferenceScreen.x, kReferenceScreen.y);
        putParticle(E2DParticle::kModelSide, s32{20});
        mInfo.mpEffectAnim = &mModel;
    }
    Effect2DModelParticle& addPart(u32 color, s32 depth) {
        auto& p = addParticle<Effect2DModelParticle>();
        p.mPosition[0] = p.mPosition[1] = {40.0f, 25.0f};
        p.mFadedA[0] = p.mFadedA[1] = color;
        p.mIntensity[0] = p.mIntensity[1] = depth;
        // Three different scales, so that mixed-up axes show: times 0.5 they become 0.5, 1 and 2.
        p.mVectorA[0] = p.mVectorA[1] = {1.0f, 2.0f, 4.0f, 0.5f};
        p.mDrawWord = 0;
        p.mPass[0] = {0x00000A60u, 0x00000102u};
        p.mPass[1] = {0x00000C20u, 0x00004008u};
        p.mDrawValue = 1.0f;
        return p;
    }
    // Counts from a mark taken before the draw, so commands recorded earlier by the setup or by
    // another case are left out.
    u32 clearsFrom(u32 at) const {
        u32 n = 0;
        for (u32 k = at; k < mContext.draw->mTagNum; ++k)
            n += TestDrawSource::typeOf(*mContext.draw, k) == DrawCommandType::Clear ? 1u : 0u;
        return n;
    }
    const f32* colourBlock() { return draw()->block(504); }

    E2DPartModel mModel;
};

// 0xFFFFFFEF has every bit but bit 4, which shows that no other bit causes a clear. The part is
// drawn in all four cases; the flag adds the clear and does not replace the draw.
TEST_F(E2DModelPartDrawTest, BitFourOfTheModelFlagsClearsDepthBeforeEachPart) {
    const struct {
        u32 flags;
        bool clears;
    } cases[] = {{0x10u, true}, {0x1Fu, true}, {0xFFFFFFEFu, false}, {0x0u, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        putParticle(E2DParticle::kModelFlags, c.flags);
        bind(4);
        clearParticles();
        addPart(0xFF808080u, 0x100);
        const u32 at = draw()->mTagNum;
        mElement.draw(draw(), &mBatch.list, 256, 0, nullptr);
        ASSERT_EQ(mModel.parts.size(), 1u);
        mModel.parts.clear();
        EXPECT_EQ(clearsFrom(at), c.clears ? 1u : 0u);
    }
}

TEST_F(E2DModelPartDrawTest, APartGetsTheParticlesColourDepthWordsScaleAndScroll) {
    const struct {
        u32 target;
        u32 scrollRecord;
    } cases[] = {{0, 0}, {0, 0x40}, {1, 0x40}};
    for (const auto& c : cases) {
        const u32 target = c.target;
        SCOPED_TRACE(testing::Message() << "target " << target << ", scroll record " << c.scrollRecord);
        putParticle(E2DParticle::kScrollRecord, c.scrollRecord);
        bind(4);
        clearParticles();
        mModel.blendWords.clear();
        // Red is the lowest byte: 0x20, 0x40 and 0xC0 are red, green and blue, and 0x80 is alpha.
        // The depth 0x180 is 384, so the colour factor is 384 / 256 = 1.5, which can lift a
        // channel above 1. Alpha is not multiplied by it.
        Effect2DModelParticle& p = addPart(0x80C04020u, 0x180);
        // The scroll pairs lie in the particle's extra data, one for each slot. They are written
        // in the case without a scroll record too, which shows that the record decides and not the
        // data. The two slots differ, so using the wrong one would show 0.75 and 0.125.
        auto* scroll = reinterpret_cast<Float2*>(mElement.extraOf(&p));
        scroll[p.writeSlot()] = {0.25f, 0.625f};
        scroll[p.readSlot()] = {0.75f, 0.125f};
        mElement.draw(draw(), &mBatch.list, 256, target, nullptr);
        ASSERT_EQ(mModel.parts.size(), 1u);
        mModel.parts.clear();

        // Colour times the depth value / 256: the particle's depth in target 0, 256 (and white) in
        // the others.
        const f32 rgb[2][3] = {{0x20 / 255.0f * 1.5f, 0x40 / 255.0f * 1.5f, 0xC0 / 255.0f * 1.5f},
                               {1.0f, 1.0f, 1.0f}};
        const f32* colour = colourBlock();
        ASSERT_NE(colour, nullptr);
        for (u32 channel = 0; channel < 3; ++channel)
            EXPECT_FLOAT_EQ(colour[channel], rgb[target][channel]) << channel;
        EXPECT_FLOAT_EQ(draw()->mTransparency, 0x80 / 255.0f) << "the colour's alpha";
        // The interpolated scroll, with f = 1 the to slot's pair; one pair only. Without a scroll
        // record the words are left alone.
        EXPECT_FLOAT_EQ(colour[11], c.scrollRecord != 0 ? 0.25f : kE2DPartBlockFill);
        EXPECT_FLOAT_EQ(colour[15], c.scrollRecord != 0 ? 0.625f : kE2DPartBlockFill);
        EXPECT_FLOAT_EQ(colour[19], kE2DPartBlockFill);
        EXPECT_FLOAT_EQ(colour[23], kE2DPartBlockFill);
        // The element's camera keeps y up and looks along z: no roll.
        const Matrix44& view = mModel.view;
        EXPECT_FLOAT_EQ(std::fabs(view.m[0][0]), 1.0f);
        EXPECT_FLOAT_EQ(view.m[1][1], 1.0f);
        EXPECT_NEAR(view.m[0][1], 0.0f, 1e-6f);
        EXPECT_NEAR(view.m[1][0], 0.0f, 1e-6f);
        // The particle's pass words for the target.
        ASSERT_EQ(mModel.blendWords.size(), 1u);
        EXPECT_EQ(mModel.blendWords[0].first, p.mPass[target].mDrawWord);
        EXPECT_EQ(mModel.blendWords[0].second, p.mPass[target].mPassFlags);
        // x, y, z scale times w: unturned, the object block's diagonal; the translation row stays 0.
        const f32 diagonal[3] = {0.5f, 1.0f, 2.0f};
        ASSERT_EQ(mModel.object.size(), 12u);
        for (u32 column = 0; column < 3; ++column)
            for (u32 row = 0; row < 4; ++row)
                EXPECT_FLOAT_EQ(mModel.object[4 * column + row], row == column ? diagonal[row] : 0.0f)
                    << row << column;
    }
}

// The limits are tested on the whole part of the number, so 400.5 and -0.5 stay as they are. Above
// the size, whole sizes are taken off: 1205.25 - 3 * 400 = 5.25. Below zero one more is added than
// fits: -801 + 3 * 400 = 399, and -400 + 2 * 400 = 400, not 0. A size of 0 returns the value
// unchanged, which also avoids a division by zero.
TEST_F(E2DSpriteDrawTest, WrapCoordinateFoldsByWholeTurns) {
    const struct {
        f32 t;
        s32 n;
        f32 expected;
    } cases[] = {
        {405.0f, 400, 5.0f},    {400.0f, 400, 400.0f}, {400.5f, 400, 400.5f},
        {1205.25f, 400, 5.25f}, {-3.5f, 400, 396.5f},  {-400.0f, 400, 400.0f},
        {-0.5f, 400, -0.5f},    {12.0f, 0, 12.0f},     {-801.0f, 400, 399.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(wrapCoordinate(c.t, c.n), c.expected) << c.t << " in " << c.n;
}

} // namespace

// The billboard draws: the vertices and commands of the cell quads and sized quads, what is left out
// (no alpha, outside the depth range, a negative depth), and the calls a GPU particle buffer gets.
#include "engine/effect/kinds/billboard_draw.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace billboard_draw_test {

using namespace billboard_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;
namespace Block = BillboardBlock;

// Set in the halfword at block offset 2. The builds below that set it get a faded draw code
// (kQuadsFaded, kStripsFaded, kGpuFaded), or kPlainQuadsFaded when the lite draw tag is given too.
constexpr u32 kBillboardDrawHalfDirectional = 1u << 0;
// Goes into the block's mode word. A generator built with it owns a GPU particle buffer, which
// buildGpu checks.
constexpr u32 kBillboardDrawGpuMode = 0x10;
// Offset from the start of the element's block. A test that wants a material writes this value
// into kDirectionBlock and the material's fields at the same offset.
constexpr u32 kBillboardDrawMaterialAt = 0x1f0;

// The depth of a command, and the halves of a vertex word.
u32 billboardDrawDepth(const PrimRecord& c) {
    // The depth is the 15-bit field that starts at bit 12 of the sort key, so it runs from 0 to
    // 0x7FFF; the bits above and below it are masked off.
    return (c.mSortKey >> 12) & 0x7FFFu;
}
u32 billboardDrawLow(u32 word) {
    return word & 0xFFFFu;
}
u32 billboardDrawHigh(u32 word) {
    return word >> 16;
}

// An orthonormal camera at (1, -2, 3) looking along (2, 1, -2) / 3, so x and y reach the view
// depth too, with a perspective whose clip depth is 2 - 20 / s at distance s ahead (0 at 10, 1 at
// 20). Points are placed in the camera's frame in double precision.
struct BillboardDrawTurnedCamera {
    // Rows are the camera's right, up and backward axes in world space. The third is the negative
    // of the look direction, so points in front of the camera have a negative view z.
    double axes[3][3] = {
        {2 / 3.0, -2 / 3.0, 1 / 3.0}, {1 / 3.0, 2 / 3.0, 2 / 3.0}, {-2 / 3.0, -1 / 3.0, 2 / 3.0}};
    double eye[3] = {1.0, -2.0, 3.0};

    // Row-vector layout: the axes go into the columns and the translation into row 3, each entry
    // being minus the dot product of the eye and that axis. For the backward axis that is -(-2/3 +
    // 2/3 + 2) = -2. The entries of column 3 above the last are not written, so the result relies
    // on a new Matrix44 starting at zero.
    Matrix44 view() const {
        Matrix44 v;
        for (u32 i = 0; i < 3; ++i) {
            double t = 0.0;
            for (u32 j = 0; j < 3; ++j) {
                v.m[j][i] = static_cast<f32>(axes[i][j]);
                t -= eye[j] * axes[i][j];
            }
            v.m[3][i] = static_cast<f32>(t);
        }
        v.m[3][3] = 1.0f;
        return v;
    }
    // At distance s ahead the view z is -s, so clip z becomes 2s - 20 and clip w becomes s; their
    // quotient is the depth. At s = 15 that is 10 / 15, about 0.67.
    static Matrix44 projection() {
        Matrix44 p;
        p.m[0][0] = p.m[1][1] = 1.0f;
        p.m[2][2] = -2.0f;
        p.m[3][2] = -20.0f;
        p.m[2][3] = -1.0f;
        return p;
    }
    // The inverse of view() for a point given by its distances along the axes. Ahead is subtracted
    // because the third axis points backward; point(0, 0, 0) is the eye itself.
    Vector4 point(double ahead, double across, double up) const {
        double p[3];
        for (u32 j = 0; j < 3; ++j)
            p[j] = eye[j] - axes[2][j] * ahead + axes[0][j] * across + axes[1][j] * up;
        return {static_cast<f32>(p[0]), static_cast<f32>(p[1]), static_cast<f32>(p[2]), 0.0f};
    }
};

// Shared base of the CPU draws and, through BillboardGpuDrawTest, of the GPU ones. A test calls
// buildKind first, which sets gen, then spawns particles and draws; mRecorder gathers the
// resulting commands until clear(), so a test that counts the commands of several draws clears it
// between them.
class BillboardDrawTest : public BillboardFixture {
protected:
    // With both matrices the identity, clip w is 1 and a particle's z is its clip depth, which
    // lets tests place particles in or out of the depth range by z alone.
    BillboardDrawTest() : mView(identityMatrix(), identityMatrix()) {}

    // Writes the common block fields, lets the caller add its own, then builds the effect and
    // points gen at the new generator. The ASSERT macros leave only this helper when they fail, so
    // the calling test carries on.
    void buildKind(u32 kind, u32 drawTag = 0, u32 half = 0, u32 mode = 0, u32 flags = 0,
                   std::function<void(EflBuilder&, u32)> more = {}) {
        build({kind, drawTag, 8, [=](EflBuilder& b, u32 at) {
                   b.u16At(at, 2, half);
                   b.u32At(at, Block::kFlags, flags);
                   b.u32At(at, Block::kModeWord, mode);
                   // The two halves differ so that a test can tell which one reached a vertex:
                   // word 5 carries the low one, 0x1234.
                   b.u32At(at, Block::kVertexWord, 0xABCD1234u);
                   // The caller's writer runs after these fields, so a value it sets at the same
                   // place wins.
                   b.u8At(at, Block::kSortCode, 5);
                   if (more)
                       more(b, at);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        // The manager's top entry is taken as the generator just built. The cast gives null if it
        // is something else, which the next line reports.
        gen = dynamic_cast<cParticleGenerator*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
    }
    // A Billboard particle at `at` with fixed draw values in both halves.
    BillboardParticle* particleAt(const Vector4& at, u32 colour = 0xFF203040u) {
        auto* p = spawn(*gen);
        // EXPECT and an explicit return, because ASSERT macros can only be used in functions that
        // return void. Callers check the null themselves.
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        // Equal values in both halves make the blend come out the same at every frame fraction, so
        // tests need not care which half is current.
        p->mPos[0] = p->mPos[1] = at;
        p->mColor[0] = p->mColor[1] = colour;
        // x is the size a vertex carries, y the angle in radians and w the frame within the
        // pattern.
        p->mSize[0] = p->mSize[1] = Vector4{2.5f, 1.0f, 2.5f, 0.0f};
        // Read back as 0x8180, since the vertex and the GPU record both carry this scalar with a
        // bias of 0x8000.
        p->mScalarA8[0] = p->mScalarA8[1] = 0x180;
        p->mTexIndex = 9;
        return p;
    }
    // Alpha is in 256ths, so 256 leaves colours unchanged. The null is the work memory, which the
    // quads drawn through this helper do without; strips draw nothing without it and call
    // gen->draw directly.
    void draw(u32 alpha = 256) { gen->draw(mView.draw(), alpha, nullptr); }

    RecordingBatch mRecorder;
    FixedView mView;
    cParticleGenerator* gen = nullptr;
};

// The four vertices of a quad repeat the particle's position, colour, size and angle; only the
// texel in word 4 and the two corner codes in the low bytes of word 7 differ between them.
TEST_F(BillboardDrawTest, ACellQuadCarriesTheParticleAndTheCellCornersOfItsPattern) {
    buildKind(kBillboardKind);
    BillboardParticle* p = particleAt({1.0f, 2.0f, 0.5f, 0.0f});
    ASSERT_NE(p, nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& c = mRecorder.command(0);
    EXPECT_EQ(c.mVertexCount, 4u);
    EXPECT_EQ(c.mIndexCount, 6u);
    EXPECT_NE(c.mState & kParticleBillboardVertexBit, 0u);

    // Cell 0 of the pattern: 16 x 8 texels at the origin; corner codes 128 -+ 16 / 8, 128 +- 8 / 8.
    const u16 texels[4][2] = {{0, 0}, {16, 0}, {0, 8}, {16, 8}};
    const u8 codes[4][2] = {{126, 129}, {130, 129}, {126, 127}, {130, 127}};
    // Size in 256ths with a 16-bit bias: 2.5 x 256 = 640 = 0x280, and taking 0x8000 away leaves
    // 0x8280.
    const u32 size = static_cast<u16>(static_cast<s32>(2.5 * 256.0) - 32768);
    // A full turn is 4096 units. One radian is 651.9, truncated to 651 = 0x28B, and the bias makes
    // it 0x828B. The mask keeps the angle within one turn.
    const u32 angle = static_cast<u16>((static_cast<s32>(1.0 * 4096.0 / (2.0 * M_PI)) & 0xFFF) - 0x8000);
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mRecorder.vertexFloat(0, k, 0), 1.0f);
        EXPECT_EQ(mRecorder.vertexFloat(0, k, 1), 2.0f);
        EXPECT_EQ(mRecorder.vertexFloat(0, k, 2), 0.5f);
        EXPECT_EQ(mRecorder.vertexWord(0, k, 3), 0xFF203040u);
        // Word 4 packs the texel as u in the low half and v in the high half.
        EXPECT_EQ(mRecorder.vertexWord(0, k, 4), texels[k][0] | (u32{texels[k][1]} << 16));
        EXPECT_EQ(billboardDrawLow(mRecorder.vertexWord(0, k, 5)), 0x1234u);
        EXPECT_EQ(billboardDrawHigh(mRecorder.vertexWord(0, k, 5)), 0x8180u);
        EXPECT_EQ(billboardDrawLow(mRecorder.vertexWord(0, k, 6)), size);
        EXPECT_EQ(billboardDrawHigh(mRecorder.vertexWord(0, k, 6)), angle);
        const u32 last = mRecorder.vertexWord(0, k, 7);
        EXPECT_EQ(last & 0xFFu, codes[k][0]);
        EXPECT_EQ((last >> 8) & 0xFFu, codes[k][1]);
        // In 16ths about a middle of 128: 2.5 x 16 + 128 = 168.
        EXPECT_EQ((last >> 16) & 0xFFu, 2.5f * 16 + 128);
        // The texture index fills the top byte, where particleAt's 9 must come back unchanged.
        EXPECT_EQ(last >> 24, 9u);
    }
}

// The cell is looked up by pattern and then by frame. Vertex 0 carries the cell's first texel
// corner and vertex 3 the opposite one, so checking these two fixes the whole cell.
TEST_F(BillboardDrawTest, TheCellIsThePatternsFrameBetweenTheHalvesAndEntryOrCellZeroOutsideTheTable) {
    struct Case {
        const char* what;
        u16 pattern;
        f32 frames[2];
        u16 u;
    } cases[] = {
        {"frame 0", 0, {0.0f, 0.0f}, 0},
        {"frame 1: the second cell", 0, {1.0f, 1.0f}, kCellWidth},
        {"a pattern past the table: pattern 0's cell", 7, {1.0f, 1.0f}, kCellWidth},
        {"a frame past the pattern: cell 0", 0, {5.0f, 5.0f}, 0},
    };
    buildKind(kBillboardKind);
    BillboardParticle* p = particleAt({0.0f, 0.0f, 0.5f, 0.0f});
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        // Pattern 7 lies past the table and falls back to entry 0 while keeping its frame, so it
        // still shows the second cell. Frame 5 lies past the pattern's cells and falls back to
        // cell 0.
        p->mPattern.mPattern = c.pattern;
        // The frame number is the w of the size. Both halves get the same one, so the blend leaves
        // it whole.
        p->mSize[0].w = c.frames[0];
        p->mSize[1].w = c.frames[1];
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        EXPECT_EQ(mRecorder.vertexWord(0, 0, 4), c.u);
        EXPECT_EQ(mRecorder.vertexWord(0, 3, 4), (c.u + kCellWidth) | (u32{kCellHeight} << 16));
    }
}

// A draw between two steps blends from the previous half to the current one. At a quarter of the
// way x is 0 + 2 x 0.25 = 0.5, y is 4 - 4 x 0.25 = 3 and z is 0.25 + 0.5 x 0.25 = 0.375.
TEST_F(BillboardDrawTest, AQuadBetweenStepsTakesTheValuesAtTheFrameFraction) {
    buildKind(kBillboardKind);
    BillboardParticle* p = particleAt({0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    // Which index holds the previous step is asked of the particle instead of being assumed, since
    // swapped halves would blend the wrong way round.
    const u32 prev = p->previousHalf();
    const u32 cur = p->currentHalf();
    p->mPos[prev] = {0.0f, 4.0f, 0.25f, 0.0f};
    p->mPos[cur] = {2.0f, 0.0f, 0.75f, 0.0f};
    // One channel rises by 255 and another falls by 255. The arithmetic shift rounds down, so the
    // rise gives 63 and the fall 64; rounding toward zero would give 63 both times.
    p->mColor[prev] = 0xFF00FF10u;
    p->mColor[cur] = 0xFFFF0030u;
    p->mSize[prev] = {1.0f, 0.0f, 1.0f, 0.0f};
    p->mSize[cur] = {3.0f, 0.0f, 1.0f, 0.0f};
    // The step from 0x100 to 0xFF crosses a byte boundary, so the scalar has to blend as one
    // number. Done byte by byte it would come out as 0x3F instead of 0xFF.
    p->mScalarA8[prev] = 0x100;
    p->mScalarA8[cur] = 0x0FF;
    // The fraction is held twice, as a float and in 256ths, and both must name the same moment:
    // 0.25 = 64 / 256. Positions and sizes blend by the float, colours and the scalar in integer
    // steps.
    gen->mTimeFraction = 0.25f;
    gen->mTimeFraction8 = 64;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    EXPECT_EQ(mRecorder.vertexFloat(0, 0, 0), 0.5f);
    EXPECT_EQ(mRecorder.vertexFloat(0, 0, 1), 3.0f);
    EXPECT_EQ(mRecorder.vertexFloat(0, 0, 2), 0.375f);
    // Per channel prev + ((cur - prev) x 64 >> 8): 0x10 + 8, 0xFF - 64, 0 + 63, 0xFF.
    EXPECT_EQ(mRecorder.vertexWord(0, 0, 3), 0xFF3FBF18u);
    // Size 1.5; the scalar 0x100 + (-1 x 64 >> 8) = 0xFF.
    EXPECT_EQ(billboardDrawLow(mRecorder.vertexWord(0, 0, 6)), static_cast<u16>(384 - 32768));
    EXPECT_EQ(billboardDrawHigh(mRecorder.vertexWord(0, 0, 5)), 0x80FFu);
}

// With the per-particle bit each quad fades by its own distance; without it one factor, taken at
// the element, holds for them all.
TEST_F(BillboardDrawTest, AFadeByDistanceIsTheElementsOrEachParticlesByTheMaterial) {
    // Distance factor 0 up to 0, 1 from 10 to 100, 0 from 200 on, linear between.
    const auto material = [](u32 flags) {
        // Captures the flags by value because the returned writer runs later, inside buildKind,
        // after the outer call has ended.
        return [flags](EflBuilder& b, u32 at) {
            // The block refers to its material by a 16-bit offset, and the fields below are
            // written at that same offset.
            b.u16At(at, Block::kDirectionBlock, kBillboardDrawMaterialAt);
            b.u32At(at, kBillboardDrawMaterialAt, flags);
            // Four distances in rising order: the fade-in runs between the first two and the
            // fade-out between the last two.
            b.f32At(at, kBillboardDrawMaterialAt + 16, 0.0f).f32At(at, kBillboardDrawMaterialAt + 20, 10.0f);
            b.f32At(at, kBillboardDrawMaterialAt + 24, 100.0f)
                .f32At(at, kBillboardDrawMaterialAt + 28, 200.0f);
        };
    };
    const f32 xs[] = {5.0f, 50.0f, 150.0f};
    // The factor in 1/256 steps, then the colour's alpha 255 scaled by it.
    const auto expected = [](f32 x) {
        // The 0.25 is the square of the particles' z of 0.5. For x = 5 the distance is 5.025, the
        // factor 128 / 256 after rounding down, and the alpha 255 x 128 >> 8 = 127. For x = 50 the
        // alpha stays 255, and for x = 150 it is 126.
        const double d = std::sqrt(double{x} * x + 0.25);
        const double f = d < 10.0 ? d / 10.0 : d <= 100.0 ? 1.0 : 1.0 - (d - 100.0) / 100.0;
        return (255u * static_cast<u32>(std::floor(f * 256.0))) >> 8;
    };

    // Per particle: each at its own distance from the eye at the origin.
    buildKind(kBillboardKind, 0, kBillboardDrawHalfDirectional, 0, 0,
              material(kDrawMaterialDistanceFade | kDrawMaterialPerParticleFade));
    for (const f32 x : xs)
        ASSERT_NE(particleAt({x, 0.0f, 0.5f, 0.0f}, 0xFFFFFFFFu), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    // Matching command i to xs[i] needs the commands to come in the order the particles were
    // spawned.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(mRecorder.vertexWord(i, 0, 3) >> 24, expected(xs[i])) << xs[i];

    // For the element: the joint slot's distance, here 0, fades every particle out.
    mRecorder.clear();
    // Same particles, but without the per-particle bit. The factor at distance 0 is 0, so the
    // alpha scales to 0 and no quad is left to draw.
    buildKind(kBillboardKind, 0, kBillboardDrawHalfDirectional, 0, 0, material(kDrawMaterialDistanceFade));
    for (const f32 x : xs)
        ASSERT_NE(particleAt({x, 0.0f, 0.5f, 0.0f}, 0xFFFFFFFFu), nullptr);
    draw();
    EXPECT_EQ(mRecorder.commandCount(), 0u);
}

// A mirrored edge runs from the last texel down to one before the first: 16 wide gives 15 and -1,
// which as a 16-bit value is 0xFFFF. In the turned quad v goes from 0 to 8 between the left and
// right corners, while u drops by 15 from the first pair of vertices to the second.
TEST_F(BillboardDrawTest, TheMirrorAndTurnBitsOfTheKeyMoveTheTexelCorners) {
    struct Case {
        const char* what;
        u32 keyBits;
        u16 texels[4][2];
    } cases[] = {
        {"mirrored across", 1u << 26, {{15, 0}, {0xFFFF, 0}, {15, 8}, {0xFFFF, 8}}},
        {"mirrored along", 1u << 27, {{0, 7}, {16, 7}, {0, 0xFFFF}, {16, 0xFFFF}}},
        {"turned", 1u << 28, {{15, 0}, {16, 8}, {0, 0}, {1, 8}}},
    };
    buildKind(kBillboardKind);
    BillboardParticle* p = particleAt({0.0f, 0.0f, 0.5f, 0.0f});
    ASSERT_NE(p, nullptr);
    const u32 key0 = p->mDrawKey[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        // Starts again from the key as spawned, so the bit of one case does not carry over into
        // the next.
        p->mDrawKey[0] = key0 | c.keyBits;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(mRecorder.vertexWord(0, k, 4), c.texels[k][0] | (u32{c.texels[k][1]} << 16)) << k;
    }
}

// The pivot is in texels of the cell and the codes are in steps of 4 texels. The shifts round
// down, so -2 >> 2 is -1 and not 0. Compared with the centred quad's 126 and 130, the x codes move
// up by one, as the pivot is 4 texels left of the middle.
TEST_F(BillboardDrawTest, APivotPlacesTheCornerCodesAboutItsTexel) {
    buildKind(kBillboardKind, 0, 0, 0, Block::kFlagPivot,
              [](EflBuilder& b, u32 at) { b.u32At(at, Block::kPivotX, 4).u32At(at, Block::kPivotY, 2); });
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    // x: 128 + (-4 >> 2), 128 + ((16 - 4) >> 2); y: 128 - (-2 >> 2), 128 - ((8 - 2) >> 2).
    const u8 codes[4][2] = {{127, 129}, {131, 129}, {127, 127}, {131, 127}};
    for (u32 k = 0; k < 4; ++k) {
        const u32 last = mRecorder.vertexWord(0, k, 7);
        EXPECT_EQ(last & 0xFFu, codes[k][0]) << k;
        EXPECT_EQ((last >> 8) & 0xFFu, codes[k][1]) << k;
    }
}

TEST_F(BillboardDrawTest, WithoutAPatternResourceTheQuadShowsTheWholeTexture) {
    buildKind(kBillboardKind);
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    // The list's own record, put back after the draw.
    EffectElementInfo* info = gen->mpElementInfo;
    rEffectAnim* anim = info->mpEffectAnim;
    info->mpEffectAnim = nullptr;
    draw();
    // Restored before the first assertion, which could otherwise leave the test with the record
    // still changed.
    info->mpEffectAnim = anim;
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const u32 w = kTextureWidth;
    const u32 h = kTextureHeight;
    // With no pattern to pick a cell from, the corners span 0 to the full texture width and
    // height, packed like the cell texels.
    const u32 texels[4] = {0, w, h << 16, w | (h << 16)};
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(mRecorder.vertexWord(0, k, 4), texels[k]) << k;
}

// Both ends of the depth range are included. The alpha test comes after the scaling by the draw
// alpha, so a visible colour can still be dropped when its scaled alpha reaches 0.
TEST_F(BillboardDrawTest, ParticlesWithoutAlphaOrOutsideTheDepthRangeAreLeftOut) {
    struct Case {
        const char* what;
        f32 z;
        u32 colour;
        u32 alpha;
        bool drawn;
    } cases[] = {
        {"at clip depth 0", 0.0f, 0xFF000000u, 256, true},
        {"at clip depth 1", 1.0f, 0xFF000000u, 256, true},
        {"in front of the near plane", -0.001f, 0xFF000000u, 256, false},
        {"beyond the far plane", 1.001f, 0xFF000000u, 256, false},
        {"colour alpha 0", 0.5f, 0x00FFFFFFu, 256, false},
        {"scaled alpha 0: 0x80 x 1 >> 8", 0.5f, 0x80FFFFFFu, 1, false},
        {"scaled alpha 1: 0x80 x 2 >> 8", 0.5f, 0x80FFFFFFu, 2, true},
    };
    buildKind(kBillboardKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        // Each case must see only its own particle, otherwise the ones spawned earlier would be
        // counted too.
        gen->freeAllParticles();
        ASSERT_NE(particleAt({0.0f, 0.0f, c.z, 0.0f}, c.colour), nullptr);
        draw(c.alpha);
        EXPECT_EQ(mRecorder.commandCount(), c.drawn ? 1u : 0u);
        // The full draw alpha is skipped because the formula below is written for the 0x80
        // colours; the case that gets here expects 0x80 x 2 >> 8 = 1.
        if (c.drawn && c.alpha != 256) {
            EXPECT_EQ(mRecorder.vertexWord(0, 0, 3) >> 24, (0x80u * c.alpha) >> 8);
        }
    }
}

// Since the camera's look direction has a part along all three world axes, a depth test that used
// z alone would pick the wrong particles here.
TEST_F(BillboardDrawTest, TheDepthRangeTakesEveryAxisOfATurnedPerspectiveView) {
    const BillboardDrawTurnedCamera camera;
    FixedView turned(camera.view(), camera.projection());
    buildKind(kBillboardKind);
    // Distances ahead near both edges, each particle also off the axis across and up.
    const double ahead[] = {9.7, 10.3, 10.8, 15.0, 19.3, 19.8, 20.4, 8.0};
    std::vector<f32> drawnX;
    for (u32 i = 0; i < std::size(ahead); ++i) {
        // Across and up change with each particle, so depth must come from the full dot product
        // with the look direction and not from the distance to the eye.
        const Vector4 at = camera.point(ahead[i], 1.5 - 0.5 * i, 0.25 * i - 1.0);
        ASSERT_NE(particleAt(at), nullptr);
        // Expected depth in double precision, with distances far enough from the edges that
        // rounding cannot flip a case: 9.7 gives -0.06 and 20.4 gives 1.02. The tiny term in the
        // divisor changes none of the outcomes.
        const double clip = (2.0 * ahead[i] - 20.0) / (ahead[i] + 5e-7);
        if (clip >= 0.0 && clip <= 1.0)
            drawnX.push_back(at.x);
    }
    // Checks the table itself: 10.3, 10.8, 15, 19.3 and 19.8 are inside and the other three
    // outside.
    ASSERT_EQ(drawnX.size(), 5u);
    gen->draw(turned.draw(), 256, nullptr);
    ASSERT_EQ(mRecorder.commandCount(), drawnX.size());
    // The order is the pool's: compare as sets of x.
    std::vector<f32> got;
    for (u32 i = 0; i < mRecorder.commandCount(); ++i)
        got.push_back(mRecorder.vertexFloat(i, 0, 0));
    std::sort(got.begin(), got.end());
    std::sort(drawnX.begin(), drawnX.end());
    // Exact float comparison works because a particle's x goes into the vertex unchanged.
    EXPECT_EQ(got, drawnX);
}

// With this flag the depth is the distance along the view cut to a whole number, 2500.5 giving
// 2500, and held at 0x7FFE at most.
TEST_F(BillboardDrawTest, AFixedFarDepthGivesEveryParticleItsOwnDepthBelow0x7fff) {
    // The eye at the element looking down -z; the clip depth is the distance over 40000.
    const Matrix44 view = identityMatrix();
    Matrix44 projection = identityMatrix();
    // The scale keeps 33000 inside the clip range, at 0.825, so that particle is drawn and its
    // depth runs into the cap instead of being left out.
    projection.m[2][2] = -1.0f / 40000.0f;
    FixedView far(view, projection);
    buildKind(kBillboardKind, 0, 0, 0, ParticleDrawFlags::kFixedFarDepth);
    const f32 distances[] = {100.0f, 2500.5f, 33000.0f};
    for (const f32 d : distances)
        ASSERT_NE(particleAt({0.0f, 0.0f, -d, 0.0f}), nullptr);
    gen->draw(far.draw(), 256, nullptr);
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    EXPECT_EQ(billboardDrawDepth(mRecorder.command(0)), 100u);
    EXPECT_EQ(billboardDrawDepth(mRecorder.command(1)), 2500u);
    EXPECT_EQ(billboardDrawDepth(mRecorder.command(2)), 0x7FFEu);
}

// The lite tag takes precedence over the directional bit in the choice of draw code. No material
// is written, and the alpha comes from the draw alone: 255 x 128 >> 8 = 127.
TEST_F(BillboardDrawTest, ALiteBillboardDrawsPlainQuadsWhateverItsDrawCode) {
    buildKind(kBillboardKind, kLiteDrawTag, kBillboardDrawHalfDirectional);
    EXPECT_EQ(gen->mDrawCode, BillboardDrawCode::kPlainQuadsFaded);
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    draw(128);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    // The draw alpha, no fade.
    EXPECT_EQ(mRecorder.vertexWord(0, 0, 3) >> 24, 0xFFu * 128 >> 8);
}

TEST_F(BillboardDrawTest, FadedQuadsDrawNothingWhenTheMaterialAsksForOcclusionPointsThatAreOff) {
    buildKind(kBillboardKind, 0, kBillboardDrawHalfDirectional, 0, 0, [](EflBuilder& b, u32 at) {
        b.u16At(at, Block::kDirectionBlock, kBillboardDrawMaterialAt);
        b.u32At(at, kBillboardDrawMaterialAt, kDrawMaterialOcclusionPoint);
    });
    EXPECT_EQ(gen->mDrawCode, BillboardDrawCode::kQuadsFaded);
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    (*mScope)->setOcclusionParticleDraw(false);
    draw();
    // Nothing was recorded with the switch off, so the count of 1 after the second draw needs no
    // clear().
    EXPECT_EQ(mRecorder.commandCount(), 0u);
    (*mScope)->setOcclusionParticleDraw(true);
    // The switch is read when drawing: the same generator and particle draw again without a
    // rebuild.
    draw();
    EXPECT_EQ(mRecorder.commandCount(), 1u);
}

// Sized quads carry corner offsets in whole units. Without a pivot the scaled size is truncated
// and then halved by a shift: 3.9 x 2 = 7.8 becomes 7 and then 3. With a pivot each edge is
// truncated by itself: -1.5 gives -1 and 3.9 - 1.5 = 2.4 gives 2.
TEST_F(BillboardDrawTest, SizedQuadsOffsetTheirCornersByTheTruncatedHalfSize) {
    struct Case {
        const char* what;
        bool pivot;
        f32 width, height, scalarB;
        s16 x[2], y[2];
    } cases[] = {
        {"width 3.9: trunc 3 >> 1", false, 3.9f, 2.0f, 1.0f, {-1, 1}, {1, -1}},
        {"below 2 collapses to 0", false, 1.9f, 1.5f, 1.0f, {0, 0}, {0, 0}},
        {"scaled by the scalar-B value: 7.8", false, 3.9f, 2.0f, 2.0f, {-3, 3}, {2, -2}},
        {"hung from the pivot (1.5, 0.5)", true, 3.9f, 2.0f, 1.0f, {-1, 2}, {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        // Rebuilt for each case because the pivot flag belongs to the element's block, not to the
        // particle.
        buildKind(kSizeKind, 0, 0, 0, c.pivot ? Block::kFlagPivot : 0);
        auto* p = spawn<SizeBillboardParticle>(*gen);
        ASSERT_NE(p, nullptr);
        p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, 0.5f, 0.0f};
        p->mColor[0] = p->mColor[1] = 0xFFFFFFFFu;
        // The scalar is 1 in the one pivot case, so the pivot stays at 1.5 and 0.5.
        const f32 px = c.pivot ? 1.5f / c.scalarB : 0.0f;
        const f32 py = c.pivot ? 0.5f / c.scalarB : 0.0f;
        // This kind reads its size vector differently from the cell quads: the pivot is in x and
        // y, the width and height in z and w.
        p->mSize[0] = p->mSize[1] = Vector4{px, py, c.width, c.height};
        p->mScalarB[0] = p->mScalarB[1] = c.scalarB;
        p->mAngle[0] = p->mAngle[1] = 0.5f;
        p->mTexIndex = 3;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        // The state bit that marks a billboard vertex must be clear here, since words 6 and 7 are
        // laid out differently from a cell quad's.
        EXPECT_EQ(mRecorder.command(0).mState & kParticleBillboardVertexBit, 0u);
        // Half a radian is 325.9 units, stored as 325 and without the 0x8000 bias that the cell
        // quads use.
        const u32 angle = static_cast<u32>(0.5 * 4096.0 / (2.0 * M_PI));
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const u32 w6 = mRecorder.vertexWord(0, k, 6);
            const u32 w7 = mRecorder.vertexWord(0, k, 7);
            EXPECT_EQ(billboardDrawLow(w6), angle);
            // Bit 0 of the vertex number picks the side across and bit 1 the side along, the same
            // corner order as in the cell quads.
            EXPECT_EQ(static_cast<s16>(billboardDrawHigh(w6)), c.x[k & 1u]);
            EXPECT_EQ(static_cast<s16>(billboardDrawLow(w7)), c.y[k >> 1]);
            // The texture index is biased by -0x80 in 16 bits: 3 becomes 0xFF83.
            EXPECT_EQ(billboardDrawHigh(w7), static_cast<u16>(3 - 0x80));
        }
    }
}

// Per channel: from + ((to - from) x k) >> 8, the shift arithmetic.
u32 billboardDrawBlend(u32 from, u32 to, s32 k) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        // Signed, because the difference is negative wherever a channel falls toward the tail.
        const s32 a = static_cast<s32>((from >> shift) & 0xFFu);
        const s32 b = static_cast<s32>((to >> shift) & 0xFFu);
        // k = 256 gives exactly the target channel and k = 0 the starting one. Halfway from 255 to
        // 0 is 255 + (-32640 >> 8) = 255 - 128 = 127; the mask keeps the result inside its own
        // byte.
        out |= (static_cast<u32>(a + (((b - a) * k) >> 8)) & 0xFFu) << shift;
    }
    return out;
}

// A plain chain draws one quad per point even when the points coincide, while trail points need
// segments of some length and draw nothing when all three points lie together.
TEST_F(BillboardDrawTest, AStripParticleDrawsAQuadAtEachChainPointFromItsHeadToItsTailColour) {
    struct Case {
        const char* what;
        u32 flags;
        u32 head, tail;
        f32 spacing;
        u32 quads;
    } cases[] = {
        {"three points, a straight blend", 0, 0xFF0000FFu, 0xFF00FF00u, 1.0f, 3},
        {"chain points are drawn uncut, even together", 0, 0xFF0000FFu, 0xFF00FF00u, 0.0f, 3},
        {"both alphas 0", 0, 0x000000FFu, 0x0000FF00u, 1.0f, 0},
        {"trail points: a run of long segments", Block::kFlagTrailPoints, 0xFF0000FFu, 0xFF00FF00u, 1.0f, 3},
        {"trail points: no long segment", Block::kFlagTrailPoints, 0xFF0000FFu, 0xFF00FF00u, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildKind(kStripKind, 0, 0, 0, c.flags, [](EflBuilder& b, u32 at) {
            b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 3);
            b.u8At(at, Block::kStripTailMode, 1);
        });
        // The derived type is needed for hasPointArrays().
        auto* strip = dynamic_cast<cParticleGeneratorBillboardStrip*>(gen);
        ASSERT_NE(strip, nullptr);
        auto* p = spawn<BillboardStripParticle>(*gen);
        ASSERT_NE(p, nullptr);
        p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, 0.5f, 0.0f};
        for (u32 h = 0; h < 2; ++h) {
            // Colour index 0 is the head and 1 the tail, for each of the two halves.
            p->mColor[h][0] = c.head;
            p->mColor[h][1] = c.tail;
            p->mSize[h] = {2.0f, 0.0f, 1.0f, 0.0f};
        }
        // Both relative halves: point i lies i spacings along x from the particle.
        ASSERT_TRUE(strip->hasPointArrays());
        // The point arrays lie directly behind the particle's record: entries 0 to 2 are one half
        // and 3 to 5 the other. Without point arrays these writes would land outside the record,
        // hence the check before them.
        auto* arrays = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
        for (u32 i = 0; i < 3; ++i)
            arrays[i] = arrays[3 + i] = {c.spacing * static_cast<f32>(i), 0.0f, 0.0f, 0.0f};
        // Strips need 64 bytes of 16-byte aligned work memory per point, here for three.
        alignas(16) u8 work[3 * 64] = {};
        gen->draw(mView.draw(), 128, work);
        ASSERT_EQ(mRecorder.commandCount(), c.quads);
        // Points 0, 1, 2 of three: k = 0, 128, 256; the alpha halved by the draw alpha.
        const u32 head = (c.head & 0xFFFFFFu) | (((c.head >> 24) * 128 >> 8) << 24);
        const u32 tail = (c.tail & 0xFFFFFFu) | (((c.tail >> 24) * 128 >> 8) << 24);
        for (u32 i = 0; i < c.quads; ++i) {
            // Quads come in point order from the head on, so quad i lies i spacings from the
            // particle, whose own x is 0.
            EXPECT_EQ(mRecorder.vertexFloat(i, 0, 0), c.spacing * static_cast<f32>(i)) << i;
            EXPECT_EQ(mRecorder.vertexWord(i, 0, 3),
                      billboardDrawBlend(head, tail, static_cast<s32>(128 * i)))
                << i;
        }
    }
}

// The directional bit sends the strip down the faded path, where the material could change the
// alpha. With no flags set, only the draw alpha of 128 acts.
TEST_F(BillboardDrawTest, ADirectionalStripDrawsThroughItsMaterial) {
    // A material without fades leaves the draw alpha as it is.
    buildKind(kStripKind, 0, kBillboardDrawHalfDirectional, 0, 0, [](EflBuilder& b, u32 at) {
        b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 3);
        b.u16At(at, Block::kDirectionBlock, kBillboardDrawMaterialAt);
        b.u32At(at, kBillboardDrawMaterialAt, 0);
    });
    EXPECT_EQ(gen->mDrawCode, BillboardDrawCode::kStripsFaded);
    auto* p = spawn<BillboardStripParticle>(*gen);
    ASSERT_NE(p, nullptr);
    p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, 0.5f, 0.0f};
    for (u32 h = 0; h < 2; ++h) {
        // Head and tail have the same colour, so the blend drops out and each quad shows just the
        // alpha scaling.
        p->mColor[h][0] = p->mColor[h][1] = 0xFF0000FFu;
        p->mSize[h] = {2.0f, 0.0f, 1.0f, 0.0f};
    }
    auto* arrays = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
    for (u32 i = 0; i < 3; ++i)
        arrays[i] = arrays[3 + i] = {static_cast<f32>(i), 0.0f, 0.0f, 0.0f};
    alignas(16) u8 work[3 * 64] = {};
    gen->draw(mView.draw(), 128, work);
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(mRecorder.vertexFloat(i, 0, 0), static_cast<f32>(i)) << i;
        EXPECT_EQ(mRecorder.vertexWord(i, 0, 3), 0x7F0000FFu) << i; // 0xFF x 128 >> 8
    }
}

// The occlusion point is made once per particle and shared by its quads through one state block,
// so the three quads of a strip refer to a single point.
TEST_F(BillboardDrawTest, AFadedStripLeavesOneOcclusionPointAtItsParticleForAllItsQuads) {
    buildKind(kStripKind, 0, kBillboardDrawHalfDirectional, 0, 0, [](EflBuilder& b, u32 at) {
        b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 3);
        b.u16At(at, Block::kDirectionBlock, kBillboardDrawMaterialAt);
        b.u32At(at, kBillboardDrawMaterialAt, kDrawMaterialOcclusionPoint);
        // This material value comes back as the fourth component of the occlusion point.
        b.f32At(at, kBillboardDrawMaterialAt + 44, 2.5f);
    });
    ASSERT_EQ(gen->mDrawCode, BillboardDrawCode::kStripsFaded);
    // Each component differs between the two, so a quad that named the other strip's point would
    // be noticed.
    const Vector4 centres[2] = {{0.0f, 0.0f, 0.5f, 0.0f}, {1.0f, 2.0f, 0.25f, 0.0f}};
    for (const Vector4& centre : centres) {
        auto* p = spawn<BillboardStripParticle>(*gen);
        ASSERT_NE(p, nullptr);
        p->mPos[0] = p->mPos[1] = centre;
        for (u32 h = 0; h < 2; ++h) {
            p->mColor[h][0] = p->mColor[h][1] = 0xFF0000FFu;
            p->mSize[h] = {2.0f, 0.0f, 1.0f, 0.0f};
        }
        auto* arrays = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
        // The chain points are moved off the centre in x, so a point taken from a quad instead of
        // the particle would fail from the second quad on.
        for (u32 i = 0; i < 3; ++i)
            arrays[i] = arrays[3 + i] = {static_cast<f32>(i) * 0.1f, 0.0f, 0.0f, 0.0f};
    }
    alignas(16) u8 work[3 * 64] = {};
    gen->draw(mView.draw(), 256, work);
    ASSERT_EQ(mRecorder.commandCount(), 6u);
    // Three quads a strip, in the order of the active list; each strip's quads name its point.
    for (u32 c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(c).mpStateBlock);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block->mpOcclusionPoint, nullptr);
        const Vector4& centre = centres[c / 3];
        EXPECT_EQ(block->mpOcclusionPoint[0], centre.x);
        EXPECT_EQ(block->mpOcclusionPoint[1], centre.y);
        EXPECT_EQ(block->mpOcclusionPoint[2], centre.z);
        EXPECT_EQ(block->mpOcclusionPoint[3], 2.5f);
    }
    // Compared by address: the first and third quads share one block, and the next strip begins a
    // new one.
    EXPECT_EQ(mRecorder.command(0).mpStateBlock, mRecorder.command(2).mpStateBlock);
    EXPECT_NE(mRecorder.command(2).mpStateBlock, mRecorder.command(3).mpStateBlock);
}

TEST_F(BillboardDrawTest, AStripOfOnePointDrawsOneQuadAndWithoutWorkNothing) {
    buildKind(kStripKind, 0, 0, 0, 0, [](EflBuilder& b, u32 at) {
        b.u8At(at, Block::kStripMotionType, 2).u8At(at, Block::kStripPoints, 1);
    });
    auto* p = spawn<BillboardStripParticle>(*gen);
    ASSERT_NE(p, nullptr);
    p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, 0.5f, 0.0f};
    for (u32 h = 0; h < 2; ++h) {
        p->mColor[h][0] = p->mColor[h][1] = 0xFF0000FFu;
        p->mSize[h] = {2.0f, 0.0f, 1.0f, 0.0f};
    }
    auto* arrays = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
    // With one point per half the second half starts at entry 1, not at 3 as in the strips of
    // three points.
    arrays[0] = arrays[1] = {0.25f, 0.0f, 0.0f, 0.0f};
    // Null work memory makes the strip draw nothing instead of failing; the same particle draws
    // its quad once 64 bytes are passed.
    gen->draw(mView.draw(), 256, nullptr);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
    alignas(16) u8 work[64] = {};
    gen->draw(mView.draw(), 256, work);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    EXPECT_EQ(mRecorder.vertexFloat(0, 0, 0), 0.25f);
}

// Alpha 1 at full draw alpha stays 1 x 256 >> 8 = 1, so only 0 may be dropped. Both quad kinds are
// run because their particles and vertices differ.
TEST_F(BillboardDrawTest, QuadsOfTheLeastAlphaAreDrawn) {
    for (const u32 kind : {kBillboardKind, kSizeKind}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        mRecorder.clear();
        buildKind(kind);
        if (kind == kSizeKind) {
            auto* p = spawn<SizeBillboardParticle>(*gen);
            ASSERT_NE(p, nullptr);
            p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, 0.5f, 0.0f};
            p->mColor[0] = p->mColor[1] = 0x01FFFFFFu;
            // Zero pivot and a 4 by 4 size, so the quad has an area; the scalar of 1 below keeps
            // it.
            p->mSize[0] = p->mSize[1] = Vector4{0.0f, 0.0f, 4.0f, 4.0f};
            p->mScalarB[0] = p->mScalarB[1] = 1.0f;
        } else {
            ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}, 0x01FFFFFFu), nullptr);
        }
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        EXPECT_EQ(mRecorder.vertexWord(0, 0, 3), 0x01FFFFFFu);
    }
}

// Adds what the buffer path needs. Here particles become records in a vertex arena and one indexed
// draw recorded in the view, so these tests look at the buffer's context and the view's commands
// and leave mRecorder alone.
class BillboardGpuDrawTest : public BillboardDrawTest {
protected:
    // Runs in the constructor, so the layouts are in place before any draw.
    BillboardGpuDrawTest() { gpu_particle_test::giveLayouts(mView); }
    // Checks that the mode word really led to a buffer and that the directional bit chose the
    // faded variant, so that a test does not go on to measure the CPU path.
    void buildGpu(bool faded) {
        buildKind(kBillboardKind, 0, faded ? kBillboardDrawHalfDirectional : 0, kBillboardDrawGpuMode);
        ASSERT_NE(gen->mpGpuBuffer, nullptr);
        EXPECT_EQ(gen->mDrawCode, faded ? BillboardDrawCode::kGpuFaded : BillboardDrawCode::kGpu);
    }
    // Looks the context up for this view's draw on each call, so tests see its state after the
    // latest draw.
    const GpuParticleContext& record() { return gen->mpGpuBuffer->context(mView.draw()); }
    // Quad k of the view's last draw, as the record the generator pushed (its corner words are the
    // buffer's).
    GpuBillboardRecord quad(u32 k, u32 corner = 0) {
        // Stays zeroed when the frame has no vertices, so a draw that never pushed anything fails
        // the value checks. A quad takes 128 bytes, four corners of 32; quad(0, 3) reads from byte
        // 96.
        GpuBillboardRecord out{};
        if (const u8* at = mGpu.frameVertices(record().mVertexOffset))
            std::memcpy(&out, at + 128 * k + 32 * corner, sizeof out);
        return out;
    }
    // The draw commands the view recorded.
    std::vector<const DrawIndexedRecord*> draws() {
        // Picks the indexed draws out of the view's tags and skips the other command types. The
        // pointers refer to the view's own recording and must not be kept beyond it.
        std::vector<const DrawIndexedRecord*> out;
        const cDraw& ctx = *mView.draw();
        for (u32 k = 0; k < ctx.mTagNum; ++k)
            if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
                out.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k));
        return out;
    }
};

TEST_F(BillboardGpuDrawTest, EachParticleIsOneQuadOfTheBufferDrawnInOneCommand) {
    buildGpu(false);
    // z = 3 is outside the 0 to 1 depth range of the identity view, yet the quad is expected: this
    // path does not leave it out as the CPU draw would.
    BillboardParticle* p = particleAt({1.0f, -2.0f, 3.0f, 0.0f}, 0xC0102030u);
    ASSERT_NE(p, nullptr);
    draw(128);
    EXPECT_EQ(record().mDrawn, 1u);
    // A finished draw leaves the buffer idle again, ready for the next one.
    EXPECT_EQ(record().mState, GpuParticleContext::kIdle);
    const s16 corners[4][2] = {{-32767, -32767}, {32767, -32767}, {-32767, 32767}, {32767, 32767}};
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // This local hides the fixture's record() until the end of the loop body.
        const GpuBillboardRecord record = quad(0, k);
        EXPECT_EQ(record.x, 1.0f);
        EXPECT_EQ(record.y, -2.0f);
        EXPECT_EQ(record.z, 3.0f);
        EXPECT_EQ(record.mColor, 0x60102030u); // 0xC0 x 128 >> 8
        EXPECT_EQ(record.mSize, static_cast<u16>(static_cast<s32>(2.5 * 256.0) - 0x8000));
        EXPECT_EQ(record.mCell, 0x8000u); // cell 0
        EXPECT_EQ(record.mScalar, 0x8180u);
        EXPECT_EQ(record.mAngle, static_cast<u16>(static_cast<s32>(4096.0 / (2.0 * M_PI)) - 0x8000));
        EXPECT_EQ(record.mCorner[0], corners[k][0]);
        EXPECT_EQ(record.mCorner[1], corners[k][1]);
    }
    EXPECT_EQ(static_cast<cResource*>(record().mpTexture), mTexture.get());
    // The pattern set's cell size (entry +0x1c), columns and cells.
    EXPECT_EQ(record().mPatternValues[0], kCellWidth);
    const std::vector<const DrawIndexedRecord*> commands = draws();
    ASSERT_EQ(commands.size(), 1u);
    // The buffer's single quad takes five indices, where a recorded cell quad takes six.
    EXPECT_EQ(commands[0]->indexCount, 5u);
}

// In C++, converting a float of 2^31 or more to a 32-bit integer has no defined result, so the
// expected value is spelled out. The first size is the largest float below 2^23 and still fits:
// 0x7FFFFF80 less the bias has the low half 0x7F80. The others become INT32_MIN, with low half
// 0x8000.
TEST_F(BillboardGpuDrawTest, ASizeAtTheIntegerLimitConvertsAsTheMostNegative) {
    struct Case {
        const char* what;
        f32 size;
        s64 units; // size x 256 as the integer the record biases
    } cases[] = {
        {"just below 2^31", 8388607.5f, 2147483520},
        {"exactly 2^31", 8388608.0f, INT32_MIN},
        {"past it", 1e30f, INT32_MIN},
    };
    buildGpu(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->freeAllParticles();
        BillboardParticle* p = particleAt({1.0f, -2.0f, 3.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        p->mSize[0].x = p->mSize[1].x = c.size;
        // The count goes on rising over the draws of one buffer, so each case is measured against
        // the value just before its draw.
        const u32 drawn = record().mDrawn;
        draw();
        ASSERT_EQ(record().mDrawn, drawn + 1);
        // The units are 64-bit, so taking the bias from INT32_MIN does not overflow here.
        EXPECT_EQ(quad(0).mSize, static_cast<u16>((c.units - 0x8000) & 0xFFFF));
    }
}

// The distance is cut to a whole number before it is taken from 0x7FFF: 100.5 gives 32767 - 100 =
// 32667, where truncating the difference would give 32666. With the bit set, 30 is added first and
// 130.5 counts as 130, a lower depth.
TEST_F(BillboardGpuDrawTest, TheGpuDrawDepthIsTakenAlongTheViewAndPulledTowardTheEyeOnlyWhenAsked) {
    const BillboardDrawTurnedCamera camera;
    // Far beyond the projection's far distance of 20, which has no effect: this depth comes from
    // the view distance, not from clip space.
    const Vector4 owner = camera.point(100.5, 7.0, -3.0);
    struct Case {
        const char* what;
        bool sortPull;
        f32 pull;
        s32 depth;
    } cases[] = {
        {"at the owner, 100.5 ahead along a turned view", false, 0.0f, 0x7FFF - 100},
        {"a pull distance without the bit does nothing", false, 30.0f, 0x7FFF - 100},
        {"pulled 30 further along the view", true, 30.0f, 0x7FFF - 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildKind(kBillboardKind, 0, 0, kBillboardDrawGpuMode, ParticleDrawFlags::kSortAtOwner,
                  [&](EflBuilder& b, u32 at) { b.f32At(at, ParticleBlock::kSortPullDistance, c.pull); });
        // The bit is forced on or off after the build, so the result does not hang on what the
        // build made of the pull distance.
        if (c.sortPull)
            gen->mKindBits |= ParticleKindBits::kSortPull;
        else
            gen->mKindBits &= ~ParticleKindBits::kSortPull;
        // The effect's bias would be added to the depth, so it is cleared to leave the distance
        // alone.
        mEffect->mDrawDepthBias = 0;
        mEffect->mPos = {owner.x, owner.y, owner.z, 1.0f};
        FixedView turned(camera.view(), camera.projection());
        EXPECT_EQ(attachDrawGpuBuffer(*gen, turned.draw()), c.depth);
    }
}

TEST_F(BillboardGpuDrawTest, ADrawParameterBlockHandsItsSixWordsToTheBuffer) {
    constexpr u32 kParamsAt = 0x210;
    buildKind(kBillboardKind, 0, 0, kBillboardDrawGpuMode, 0, [](EflBuilder& b, u32 at) {
        b.u16At(at, ParticleBlock::kDrawParams, kParamsAt);
        // Each word holds 0x100 plus its own index, so the words found in the filter show where
        // they came from and in which order.
        for (u32 w = 0; w < DrawParamBlock::kBytes / 4; ++w)
            b.u32At(at, kParamsAt + 4 * w, 0x100u + w);
        // Written after the loop so that the zero is what remains in the track field.
        b.u32At(at, kParamsAt + DrawParamBlock::kTrack, 0);
    });
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    draw();
    EXPECT_EQ(record().mDrawn, 1u);
    // Words 2, 3, 1, 4, 5 and 6 of the block, in that order: the colour filter's values A and B,
    // its mode and its three weights.
    const u32 expected[6] = {0x102u, 0x103u, 0x101u, 0x104u, 0x105u, 0x106u};
    u32 filter[6];
    // Copied as raw bits, so the comparison does not depend on the types of the filter's fields.
    std::memcpy(filter, &record().mFilter, sizeof filter);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(filter[i], expected[i]) << i;
}

// Distances count down from 0x7FFF, limited to 0 below and 0x7FFE above. The bias is in 4096ths,
// so 3 << 12 adds 3. A depth given by the block replaces the distance and counts down from 0x7FFE:
// 300 gives 32466, whatever the eye's position.
TEST_F(BillboardGpuDrawTest, TheGpuDrawDepthGrowsAsTheElementComesNearer) {
    struct Case {
        const char* what;
        f32 eyeZ; // the eye on the z axis looking down -z at the element at the origin
        u32 flags;
        u16 blockDepth;
        s32 bias;
        s32 depth;
    } cases[] = {
        {"100 in front", 100.0f, 0, 0, 0, 0x7FFF - 100},
        {"at the eye: the top is kept free", 0.0f, 0, 0, 0, 0x7FFE},
        {"behind the eye counts as at it", -50.0f, 0, 0, 0, 0x7FFE},
        {"farther than the range: 0", 40000.0f, 0, 0, 0, 0},
        {"the owner's bias in 4096ths", 100.0f, 0, 0, 3 << 12, 0x7FFF - 100 + 3},
        {"a negative bias below 0 gives 0", 100.0f, 0, 0, -0x8000 * 4096, 0},
        {"the block's depth", 100.0f, ParticleDrawFlags::kBlockDepth, 300, 0, 0x7FFE - 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildKind(kBillboardKind, 0, 0, kBillboardDrawGpuMode, c.flags,
                  [&](EflBuilder& b, u32 at) { b.u16At(at, ParticleBlock::kFixedSortDepth, c.blockDepth); });
        mEffect->mDrawDepthBias = c.bias;
        Matrix44 view = identityMatrix();
        // Moving the eye to eyeZ shifts the world by -eyeZ, so the element at the origin has a
        // view z of -eyeZ and a distance of eyeZ.
        view.m[3][2] = -c.eyeZ;
        FixedView eye(view, identityMatrix());
        // Called directly, without particles or a draw, since the depth depends only on the
        // element and the view.
        EXPECT_EQ(attachDrawGpuBuffer(*gen, eye.draw()), c.depth);
    }
}

TEST_F(BillboardGpuDrawTest, WithoutParticlesThePlainDrawSetsTheTextureAndDrawsNothing) {
    buildKind(kBillboardKind, 0, 0, kBillboardDrawGpuMode, 0,
              [](EflBuilder& b, u32 at) { b.u16At(at, Block::kPatternFlags, 0x100); });
    draw();
    // The texture shows that the plain draw went through its sequence with no quad to push; the
    // faded draw, in the same position, leaves it null.
    EXPECT_EQ(static_cast<cResource*>(record().mpTexture), mTexture.get());
    EXPECT_EQ(record().mDrawn, 0u);
    EXPECT_EQ(record().mState, GpuParticleContext::kIdle);
    EXPECT_TRUE(draws().empty());
}

TEST_F(BillboardGpuDrawTest, TheFadedDrawWithEveryParticleFadedOutMakesNoCall) {
    buildGpu(true);
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}, 0x00FFFFFFu), nullptr);
    ASSERT_NE(particleAt({1.0f, 0.0f, 0.5f, 0.0f}, 0x00FFFFFFu), nullptr);
    draw();
    EXPECT_EQ(record().mState, GpuParticleContext::kIdle);
    // A null texture shows that the sequence was never begun, not merely that it ended without
    // quads.
    EXPECT_EQ(record().mpTexture, nullptr);
    EXPECT_TRUE(draws().empty());
    // One visible particle makes the whole sequence.
    ASSERT_NE(particleAt({2.0f, 0.0f, 0.5f, 0.0f}, 0xFFFFFFFFu), nullptr);
    draw();
    EXPECT_EQ(record().mDrawn, 1u);
    // The two invisible particles take no place in the buffer, so the visible one, spawned third,
    // is quad 0.
    EXPECT_EQ(quad(0).x, 2.0f);
    EXPECT_EQ(draws().size(), 1u);
}

TEST_F(BillboardGpuDrawTest, ABufferThatCannotBeginEndsTheDraw) {
    buildGpu(false);
    ASSERT_NE(particleAt({0.0f, 0.0f, 0.5f, 0.0f}), nullptr);
    // An arena without room for the buffer's eight quads this frame.
    sGpuParticle* system = mGpu.system();
    ASSERT_NE(system, nullptr);
    u32 offset = 0;
    // Eight quads take 1024 bytes and this leaves at most 1023. A single quad would still fit, but
    // the room is asked for the whole buffer at once, so the draw ends before any quad is pushed.
    ASSERT_NE(system->allocVertices(system->mVBSize - 8 * 128 + 1, &offset), nullptr);
    draw();
    EXPECT_EQ(record().mState, GpuParticleContext::kFailed);
    EXPECT_EQ(record().mpTexture, nullptr);
    EXPECT_TRUE(draws().empty());
}

// The node buffer holds a reference on its pattern texture: the old one is given back when
// another is set, and the last one when the buffer goes.
TEST_F(BillboardGpuDrawTest, ANodeBufferHoldsOneReferenceOnItsPatternTexture) {
    auto* texture = static_cast<rTexture*>(mTexture.get());
    ASSERT_NE(texture, nullptr);
    // Others hold references on the texture as well, so the checks are relative to this count and
    // not to zero.
    const s32 held = texture->mRefCount;
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(2));
    ASSERT_NE(node, nullptr);
    const f32 rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    node->setPatternTexture(texture, rect, 2, 3, 5);
    EXPECT_EQ(texture->mRefCount, held + 1);
    // Setting the held texture again must leave the count where it was; a second reference without
    // a matching release would keep the texture alive after the buffer is gone.
    node->setPatternTexture(texture, rect, 2, 3, 5); // the same texture again
    EXPECT_EQ(texture->mRefCount, held + 1);
    EXPECT_EQ(node->mTextureValues[1], 3u);
    EXPECT_EQ(node->mTextureRect[2], 0.75f);
    // Null clears the slot and gives the reference back; the rectangle may be null as well in that
    // case.
    node->setPatternTexture(nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(texture->mRefCount, held);
    // Set once more so that the release below has a reference to give back. The node must not be
    // used after it.
    node->setPatternTexture(texture, rect, 1, 1, 1);
    sGpuParticle::releaseBuffer(node);
    EXPECT_EQ(texture->mRefCount, held);
}

} // namespace billboard_draw_test

// The lens-flare kind: where its elements land on the line through the projected source and the
// viewport centre, how the edge margin fades a source leaving the viewport, which cells the
// elements draw and how their orientation turns them, where they sort, the source direction from
// the block or its track and turned by the joint, and an element list without flare elements.
#include "engine/effect/kinds/lens_flare_generator.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/tests/gpu_kind_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lens_flare_test {

using namespace gpu_kind_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;
namespace Block = LensFlareBlock;

// The element stores this number beside its particle block, and it is what makes the effect build
// a flare generator for that block.
constexpr u32 kLensFlareKind = 7;
// The viewport in pixels that the expected positions are worked out from. It must agree with the
// fixture's view; the centre test checks this by projecting a point straight ahead and expecting
// (320, 240).
constexpr f64 kWidth = 640.0;
constexpr f64 kHeight = 480.0;

// One flare element as the tests state it. The line position comes first so that {0.5f} alone
// describes an element: 0 puts it on the source, 0.5 on the viewport centre, 1 on the source
// mirrored through the centre, and values outside 0 to 1 carry on along the same line.
struct FlareElementSpec {
    f32 linePosition;
    u8 cell = 0;
    u8 entry = 0;
    u32 colour = 0xFF808080u;
    u16 orientation = 0;
};

// A one-element list of the kind: the animation and texture named where the kind reads them.
using BlockFill = std::function<void(EflBuilder&, u32 at)>;

// Writes a complete list with a common, a particle, a third and a draw block tied together by one
// element. An empty element vector is allowed and gives a count of zero, which one test needs.
effect_fixtures::EflImage lensFlareList(const std::vector<FlareElementSpec>& elements, u32 margin,
                                        const BlockFill& more) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, 4);
    const u32 particle = b.addBlock(kParticleBlockBytes);
    b.name(particle, ParticleBlock::kLensFlareAnim, kAnimName);
    b.name(particle, ParticleBlock::kLensFlareTexture, kTextureName);
    b.u8At(particle, Block::kElementCount, static_cast<u32>(elements.size()));
    b.u16At(particle, Block::kEdgeMargin, margin);
    for (u32 i = 0; i < elements.size(); ++i) {
        // Element records lie back to back. Within a record the entry is at +0, the cell at +1,
        // the orientation at +2, the colour at +4, the size at +16 (here 1) and the line position
        // at +20. The pivot at +8 and +10 is not written here; the test that needs one sets it
        // through the callback.
        const u32 at = Block::kElements + i * Block::kElementBytes;
        b.u8At(particle, at + 0, elements[i].entry).u8At(particle, at + 1, elements[i].cell);
        b.u16At(particle, at + 2, elements[i].orientation);
        b.u32At(particle, at + 4, elements[i].colour);
        b.f32At(particle, at + 16, 1.0f).f32At(particle, at + 20, elements[i].linePosition);
    }
    // Runs after the fixed fields are written, so a callback can overwrite them as well as add new
    // ones, and before further blocks are added.
    if (more)
        more(b, particle);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {particle, kLensFlareKind}, {third, 0}, {draw, 0}});
    return b.build();
}

class LensFlareTest : public GpuKindFixture {
protected:
    // The camera looks down -z with a near plane of 1 and a far plane of 100, so the sources at z
    // = -10 lie well inside the depth range.
    LensFlareTest() : mView(batch_test::viewFromHeight(0.0f, 0.0f), batch_test::perspective(1.0f, 100.0f)) {}

    // Builds a fresh effect around a fresh list; a test may call it repeatedly. The old effect is
    // dropped before the list it was set up from, and the counter gives each list a name of its
    // own. It does not check that the generator was built, so that a test can look at a failed
    // setup; callers that need the generator check flare().
    void buildFlare(const std::vector<FlareElementSpec>& elements, u32 margin = 64,
                    const BlockFill& more = {}, std::unique_ptr<uEffect> owner = nullptr) {
        mEffect.reset();
        mList.reset();
        const std::string name = "fx\\lens_flare_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(),
                                                   lensFlareList(elements, margin, more).bytes);
        // A fatal assertion returns from this helper only, not from the test that called it.
        ASSERT_TRUE(mList);
        mEffect = owner != nullptr ? std::move(owner) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
    }
    // Null when the element failed its setup. The generator belongs to mEffect, so a pointer kept
    // from before another buildFlare call is stale.
    cParticleGeneratorLensFlare* flare() const { return generator<cParticleGeneratorLensFlare>(); }

    // One source at `at`, both halves; the draw at full alpha.
    void drawSourceAt(const Vector4& at, f32 size = 2.0f) {
        // Spawns a source and draws every source still alive, so a test that draws twice with one
        // generator must free the earlier particles first, or they add their own commands to the
        // count.
        auto* gen = flare();
        ASSERT_NE(gen, nullptr);
        auto* p = spawn<LensFlareParticle>(*gen);
        ASSERT_NE(p, nullptr);
        // With both halves equal the result does not depend on which half is current or on how the
        // two are blended.
        p->mPos[0] = p->mPos[1] = at;
        p->mScalarB[0] = p->mScalarB[1] = size;
        // Leaves just this draw's commands in the batch, so commandCount() can be compared with
        // the number of elements.
        mBatch.clear();
        gen->draw(mView.draw(), 256, nullptr);
    }
    // Projects through the same view that the draw uses, so expected positions start from the
    // screen point the generator should see and not from a second formula.
    Vector4 project(const Vector4& at) {
        Vector4 out;
        const Vector3 p{at.x, at.y, at.z, 0.0f};
        mView.draw()->projectToScreen(&out, &p);
        return out;
    }

    RecordingBatch mBatch;
    FixedView mView;
};

// Tests the fade function on its own. Per axis the factor is 1 minus the distance outside over the
// margin, held at 0 once the margin is used up. At x = -32 with a margin of 64 that is 0.5, so 256
// becomes 128; with y = 512 also 32 pixels out, it is halved again to 64.
TEST(LensFlareEdgeAlpha, FadesOverTheMarginOutsideTheViewport) {
    struct Case {
        f32 sx, sy;
        u32 margin;
        s32 expected;
    };
    // With a margin of 0 there is no distance to divide by, so the outcome is all or nothing: the
    // border itself still gives 256, while half a pixel beyond it gives 0.
    const Case cases[] = {
        {320.0f, 240.0f, 64, 256}, // inside
        {0.0f, 0.0f, 64, 256},     // corners and borders keep full alpha
        {640.0f, 480.0f, 64, 256}, {640.0f, 100.0f, 64, 256},
        {-32.0f, 240.0f, 64, 128}, // half the margin outside, each side
        {672.0f, 240.0f, 64, 128}, {320.0f, -32.0f, 64, 128},
        {320.0f, 512.0f, 64, 128}, {-32.0f, 512.0f, 64, 64}, // both axes multiply
        {-64.0f, 240.0f, 64, 0},                             // the whole margin out
        {320.0f, 600.0f, 64, 0},   {0.0f, 240.0f, 0, 256},   // no margin: inside and on the border only
        {640.0f, 480.0f, 0, 256},  {-0.5f, 240.0f, 0, 0},
        {320.0f, 480.5f, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lensFlareEdgeAlpha(c.sx, c.sy, 640.0f, 480.0f, c.margin, 256), c.expected)
            << c.sx << ", " << c.sy << " margin " << c.margin;
}

TEST(LensFlareCorners, MirrorAndTransposeTheCellCorners) {
    // Left, top, width and height in texels. Left and top differ, so a mix-up of the two axes
    // would show in the results.
    const u16 rect[4] = {16, 8, 16, 8};
    struct Case {
        u32 orientation;
        u16 expected[4][2];
    };
    // Corners run left top, right top, left bottom, right bottom. Mirroring maps u to 2 x 16 + 16
    // - 1 - u, so 16 becomes 31 and 32 becomes 15; v likewise maps 8 to 15 and 16 to 7. The
    // transposed case takes the right top, right bottom, left top and left bottom corners in turn,
    // with corner 0 one texel less in u and corner 3 one texel more.
    const Case cases[] = {
        {0, {{16, 8}, {32, 8}, {16, 16}, {32, 16}}},
        {1, {{31, 8}, {15, 8}, {31, 16}, {15, 16}}},
        {2, {{16, 15}, {32, 15}, {16, 7}, {32, 7}}},
        {4, {{31, 8}, {32, 16}, {16, 8}, {17, 16}}},
    };
    for (const Case& c : cases) {
        u16 out[4][2];
        lensFlareCorners(rect, c.orientation, out);
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(out[k][0], c.expected[k][0]) << c.orientation << " corner " << k;
            EXPECT_EQ(out[k][1], c.expected[k][1]) << c.orientation << " corner " << k;
        }
    }
}

TEST_F(LensFlareTest, ElementsLieOnTheLineThroughTheSourceAndTheViewportCentre) {
    // Besides the source, the centre and the mirrored point, one position lies beyond each end of
    // that stretch, so a position clamped to 0 to 1 would fail.
    const std::vector<FlareElementSpec> elements = {{0.0f}, {0.5f}, {1.0f}, {-0.5f}, {1.75f}};
    buildFlare(elements);
    ASSERT_NE(flare(), nullptr);
    // Projects to x = 320 + 320 x 3 / 10 = 416. The mirrored element then lies at 640 - 416 = 224,
    // the one at -0.5 at 1.5 x 416 - 0.5 x 224 = 512, and the one at 1.75 at 1.75 x 224 - 0.75 x
    // 416 = 80.
    const Vector4 source{3.0f, 2.0f, -10.0f, 0.0f};
    const Vector4 screen = project(source);
    // The source must land inside, off the centre, for the line to mean anything.
    ASSERT_GT(screen.x, 330.0f);
    ASSERT_LT(screen.x, 640.0f);
    drawSourceAt(source);
    ASSERT_EQ(mBatch.commandCount(), elements.size());
    for (u32 i = 0; i < elements.size(); ++i) {
        // The expected point is a blend between the source and its mirror image, worked out in
        // double so that its own rounding stays far below the tolerance.
        const f64 t = elements[i].linePosition;
        const f64 sx = screen.x, sy = screen.y;
        const f64 x = (1.0 - t) * sx + t * (kWidth - sx);
        const f64 y = (1.0 - t) * sy + t * (kHeight - sy);
        // The four vertices of a quad carry the same position, that of the element; what tells
        // them apart is the texture coordinates and the corner offsets in other words of the
        // vertex.
        for (u32 v = 0; v < 4; ++v) {
            EXPECT_NEAR(mBatch.vertexFloat(i, v, 0), x, 1e-3) << "element " << i << " vertex " << v;
            EXPECT_NEAR(mBatch.vertexFloat(i, v, 1), y, 1e-3) << "element " << i << " vertex " << v;
            EXPECT_EQ(mBatch.vertexWord(i, v, 7) >> 16 & 0xFFu, 0x90u);
        }
    }
}

TEST_F(LensFlareTest, SourceAtTheViewportCentrePutsEveryElementOnIt) {
    // A source on the centre is its own mirror image, so the blend gives the same point for any
    // line position, even 3.0, which lies far past the mirrored end.
    buildFlare({{0.0f}, {0.5f}, {1.0f}, {-0.5f}, {3.0f}});
    const Vector4 source{0.0f, 0.0f, -10.0f, 0.0f};
    const Vector4 screen = project(source);
    ASSERT_NEAR(screen.x, kWidth / 2, 1e-3);
    ASSERT_NEAR(screen.y, kHeight / 2, 1e-3);
    drawSourceAt(source);
    ASSERT_EQ(mBatch.commandCount(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_NEAR(mBatch.vertexFloat(i, 0, 0), screen.x, 1e-3) << i;
        EXPECT_NEAR(mBatch.vertexFloat(i, 0, 1), screen.y, 1e-3) << i;
    }
}

// The source at x = 5 projects to 320 + 320 x 0.5 = 480 and is drawn. At x = 10.5 it lands on 656,
// 16 pixels outside; a margin of 64 would still show it there, but with no margin no command is
// made at all.
TEST_F(LensFlareTest, ZeroMarginDrawsOnlyWhileTheSourceIsInside) {
    buildFlare({{0.0f}}, 0);
    // 90 degrees of view: x / -z beyond 1 lies outside.
    drawSourceAt({5.0f, 0.0f, -10.0f, 0.0f});
    EXPECT_EQ(mBatch.commandCount(), 1u);
    mBatch.clear();
    // The first source would otherwise still be alive and inside, and would draw again in the
    // second pass.
    flare()->freeAllParticles();
    drawSourceAt({10.5f, 0.0f, -10.0f, 0.0f});
    EXPECT_EQ(mBatch.commandCount(), 0u);
}

TEST_F(LensFlareTest, HalfTheMarginOutsideHalvesTheElementAlpha) {
    buildFlare({{0.0f, 0, 0, 0xFF808080u}}, 64);
    // A source whose projection lies 32 pixels left of the viewport.
    const f32 z = -10.0f;
    // Solves the projection 320 + 320 x / 10 = -32 for x: -32 / 320 - 1 = -1.1, times the distance
    // of 10, gives -11. The check that follows confirms that the view agrees.
    const f32 x = static_cast<f32>((-32.0 / (kWidth / 2) - 1.0) * 10.0);
    const Vector4 screen = project({x, 0.0f, z, 0.0f});
    ASSERT_NEAR(screen.x, -32.0f, 1e-2);
    drawSourceAt({x, 0.0f, z, 0.0f});
    ASSERT_EQ(mBatch.commandCount(), 1u);
    // Word 3 of a vertex is its colour, with alpha in the top byte.
    const u32 alpha = mBatch.vertexWord(0, 0, 3) >> 24;
    // The edge factor of the projected point in 256ths, then the element's 255 scaled by it.
    const f64 factor = std::floor((1.0 - (-static_cast<f64>(screen.x)) / 64.0) * 256.0);
    EXPECT_NEAR(static_cast<f64>(alpha), std::floor(255.0 * factor / 256.0), 1.0);
    EXPECT_NEAR(static_cast<f64>(alpha), 255.0 / 2, 2.0);
}

TEST_F(LensFlareTest, CellNumbersOutsideTheAnimationDrawCellZero) {
    // The fixture's animation: one entry of two 16 x 8 cells side by side.
    buildFlare({{0.0f, 1, 0}, {0.0f, 5, 0}, {0.0f, 1, 9}});
    drawSourceAt({0.0f, 0.0f, -10.0f, 0.0f});
    ASSERT_EQ(mBatch.commandCount(), 3u);
    // Word 4 packs u in the low 16 bits and v in the high 16. Vertices 0 and 1 are the left and
    // right top corners, so these two values give the horizontal extent of the cell drawn: 16 to
    // 32 for cell 1 and 0 to 16 for cell 0.
    const auto u0 = [&](u32 i) { return mBatch.vertexWord(i, 0, 4) & 0xFFFFu; };
    const auto u1 = [&](u32 i) { return mBatch.vertexWord(i, 1, 4) & 0xFFFFu; };
    EXPECT_EQ(u0(0), kCellWidth);
    EXPECT_EQ(u1(0), 2u * kCellWidth);
    for (u32 i : {1u, 2u}) {
        EXPECT_EQ(u0(i), 0u) << i;
        EXPECT_EQ(u1(i), kCellWidth) << i;
    }
}

// The element's orientation bits mirror or turn the corners of its cell (cell 1: 16 x 8 at u 16).
TEST_F(LensFlareTest, OrientationBitsMirrorOrTurnTheElementsCell) {
    struct Case {
        const char* what;
        u16 orientation;
        u16 uv[4][2];
    };
    // The element's bits are not numbered like the argument of lensFlareCorners: 0x100, 0x200 and
    // 0x1000 here give the corners that 1, 2 and 4 give there. This cell's top is at v = 0, so
    // mirroring maps v = 8 to 0 + 8 - 1 - 8 = -1, kept in 16 bits as 0xFFFF.
    const Case cases[] = {
        {"plain", 0, {{16, 0}, {32, 0}, {16, 8}, {32, 8}}},
        {"mirror u", 0x100, {{31, 0}, {15, 0}, {31, 8}, {15, 8}}},
        {"mirror v", 0x200, {{16, 7}, {32, 7}, {16, 0xFFFF}, {32, 0xFFFF}}},
        {"turned", 0x1000, {{31, 0}, {32, 8}, {16, 0}, {17, 8}}},
    };
    // All cases go into one list as elements at the source, so a single draw covers them and
    // command i belongs to case i.
    std::vector<FlareElementSpec> elements;
    for (const Case& c : cases)
        elements.push_back({0.0f, 1, 0, 0xFF808080u, c.orientation});
    buildFlare(elements);
    drawSourceAt({0.0f, 0.0f, -10.0f, 0.0f});
    ASSERT_EQ(mBatch.commandCount(), std::size(cases));
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        for (u32 v = 0; v < 4; ++v)
            EXPECT_EQ(mBatch.vertexWord(i, v, 4), u32{cases[i].uv[v][0]} | u32{cases[i].uv[v][1]} << 16)
                << "vertex " << v;
    }
}

// With the animation's body gone there is no cell to show: the element shows the whole texture.
TEST_F(LensFlareTest, WithoutACellTheElementShowsTheWholeTexture) {
    buildFlare({{0.0f, 1, 0}});
    auto* anim = mAnim.as<rEffectAnim>();
    // The test is about to change the fixture's animation, which means something only if it is the
    // one the generator reads.
    ASSERT_EQ(flare()->mpElementInfo->mpEffectAnim, anim);
    // Puts the body size back however the test ends, a failed assertion included, because the
    // animation belongs to the fixture and not to this effect. The old size is copied into the
    // guard before the line below clears it.
    struct BodyGuard {
        rEffectAnim* anim;
        u32 kept;
        ~BodyGuard() { anim->mBodySize = kept; }
    } guard{anim, anim->mBodySize};
    anim->mBodySize = 0;
    drawSourceAt({0.0f, 0.0f, -10.0f, 0.0f});
    ASSERT_EQ(mBatch.commandCount(), 1u);
    EXPECT_EQ(mBatch.vertexWord(0, 0, 4), 0u);
    // Vertex 3 is the right bottom corner, so the quad runs from (0, 0) to the full width and
    // height of the texture.
    EXPECT_EQ(mBatch.vertexWord(0, 3, 4), kTextureWidth | kTextureHeight << 16);

    // Nor a texture bound: an empty cell.
    rTexture*& slot = flare()->mpElementInfo->mpTexture[0];
    // Holds a reference to the slot and a copy of its pointer. It is destroyed as the test body
    // ends, so the slot has its texture back before the fixture tears the effect down.
    struct TextureGuard {
        rTexture*& slot;
        rTexture* kept;
        ~TextureGuard() { slot = kept; }
    } texture{slot, slot};
    slot = nullptr;
    flare()->freeAllParticles();
    drawSourceAt({0.0f, 0.0f, -10.0f, 0.0f});
    ASSERT_EQ(mBatch.commandCount(), 1u);
    // Without a texture there is no size to fall back on, yet the element is still drawn: one
    // command whose corners all collapse to (0, 0).
    for (u32 v = 0; v < 4; ++v)
        EXPECT_EQ(mBatch.vertexWord(0, v, 4), 0u) << v;
}

// Without a direction track the source direction is the block's axis turned by its three angles
// (base and range at +72, +80, +88; no range here, so no random part).
TEST_F(LensFlareTest, WithoutATrackTheBlocksAnglesTurnTheSourceAxis) {
    // Three different angles, so that angles applied to the wrong axis or in another order would
    // give another direction.
    const f32 angles[3] = {0.3f, 0.5f, 0.7f};
    constexpr u32 kAxisCode = 2; // +y
    constexpr u32 kOrder = 1;
    buildFlare({{0.0f}}, 64, [&](EflBuilder& b, u32 at) {
        // One byte holds both codes, the rotation order in the high four bits and the axis in the
        // low four: 1 and 2 make 0x12.
        b.u8At(at, Block::kDirectionCodes, kOrder << 4 | kAxisCode);
        for (u32 axis = 0; axis < 3; ++axis)
            b.f32At(at, Block::kDirectionAngles + 8 * axis, angles[axis]);
    });
    auto* p = spawn<LensFlareParticle>(*flare());
    ASSERT_NE(p, nullptr);
    Vector4 expected;
    // The expectation comes from the shared rotation helper, so what is tested is that the right
    // angles, order and axis reach it.
    rotateAxisByEuler(expected, Vector3{angles[0], angles[1], angles[2], 0.0f}, kOrder, kAxisCode);
    for (u32 h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        EXPECT_FLOAT_EQ(p->mLocalDirection[h].x, expected.x);
        EXPECT_FLOAT_EQ(p->mLocalDirection[h].y, expected.y);
        EXPECT_FLOAT_EQ(p->mLocalDirection[h].z, expected.z);
    }
}

// A direction track: each axis's angle is its key's base plus its range times that axis's own
// random of the three the particle drew.
TEST_F(LensFlareTest, ADirectionTrackGivesEachAxisItsOwnRandom) {
    // Offset of the track inside the particle block. The block's track field stores this offset,
    // and the key data is written there by hand.
    constexpr u32 kTrackAt = 0x200;
    const f32 base[3] = {0.3f, 0.5f, 0.7f};
    const f32 range[3] = {0.2f, 0.6f, -0.4f};
    constexpr u32 kAxisCode = 2; // +y
    constexpr u32 kOrder = 1;
    buildFlare({{0.0f}}, 64, [&](EflBuilder& b, u32 at) {
        b.u8At(at, Block::kDirectionCodes, kOrder << 4 | kAxisCode);
        b.u32At(at, Block::kDirectionTrack, kTrackAt);
        b.u32At(at, kTrackAt, 1u);    // one key, evaluated every step
        b.u32At(at, kTrackAt + 4, 0); // its time
        // After the two header words come a base and a range per axis, 8 bytes apart: x at +8 and
        // +12, y at +16 and +20, z at +24 and +28. One range is negative, so an angle below its
        // base is covered too.
        for (u32 k = 0; k < 3; ++k)
            b.f32At(at, kTrackAt + 8 + 8 * k, base[k]).f32At(at, kTrackAt + 12 + 8 * k, range[k]);
    });
    auto* p = spawn<LensFlareParticle>(*flare());
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->mParticleState & kLensFlareTrackDriven, 0u);
    // The expected angles use the randoms the particle itself kept, so the test needs no
    // particular seed.
    const f32* r = p->mTrackRandom;
    // Randoms that differ, so an axis reading another's would show.
    ASSERT_NE(r[0], r[1]);
    ASSERT_NE(r[1], r[2]);
    Vector4 expected;
    rotateAxisByEuler(
        expected,
        Vector3{base[0] + r[0] * range[0], base[1] + r[1] * range[1], base[2] + r[2] * range[2], 0.0f},
        kOrder, kAxisCode);
    for (u32 h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        EXPECT_NEAR(p->mLocalDirection[h].x, expected.x, 1e-6f);
        EXPECT_NEAR(p->mLocalDirection[h].y, expected.y, 1e-6f);
        EXPECT_NEAR(p->mLocalDirection[h].z, expected.z, 1e-6f);
    }
}

// The source direction is kept in the generator's frame and turned into the world by the joint's
// matrix (rows 0-2) at birth and every step.
TEST_F(LensFlareTest, TheSourceDirectionTurnsWithTheJoint) {
    buildFlare({{0.0f}});
    auto* gen = flare();
    ASSERT_NE(gen, nullptr);
    ASSERT_NE(gen->mpJointSlot, nullptr);
    // Not a pure rotation on purpose: the entries across the diagonal differ, so a transposed
    // multiply would show, and so would a normalised result.
    const f32 rows[3][3] = {{0.0f, 1.0f, 0.5f}, {-1.0f, 0.0f, 2.0f}, {0.25f, 3.0f, 1.0f}};
    // The matrix is filled before the spawn because the birth already turns the direction with it.
    Matrix44& m = gen->mpJointSlot->mPrimaryMatrix;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m.m[r][c] = rows[r][c];
    // The vector multiplies from the left: component c is the sum of x, y and z, each times column
    // c of its own row.
    const auto turned = [&](const Vector4& d, u32 c) {
        return d.x * rows[0][c] + d.y * rows[1][c] + d.z * rows[2][c];
    };
    auto* p = spawn<LensFlareParticle>(*gen);
    ASSERT_NE(p, nullptr);
    const Vector4 born = p->mLocalDirection[0];
    for (u32 h = 0; h < 2; ++h)
        for (u32 c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ((&p->mWorldDirection[h].x)[c], turned(born, c)) << "half " << h << " axis " << c;

    // With these rows the local (1, 2, 3) becomes x = 0 - 2 + 0.75 = -1.25, y = 1 + 0 + 9 = 10 and
    // z = 0.5 + 4 + 3 = 7.5.
    const Vector4 local{1.0f, 2.0f, 3.0f, 0.0f};
    // Written to both halves, so the step finds this direction whichever half it reads. After the
    // step just the current half is compared.
    p->mLocalDirection[0] = p->mLocalDirection[1] = local;
    ASSERT_TRUE(gen->updateParticles());
    const Vector4& world = p->mWorldDirection[p->currentHalf()];
    EXPECT_FLOAT_EQ(world.x, turned(local, 0));
    EXPECT_FLOAT_EQ(world.y, turned(local, 1));
    EXPECT_FLOAT_EQ(world.z, turned(local, 2));
}

// A flare sorts at the block's fixed depth; the fixed far depth, which names the flare's own, is 0.
TEST_F(LensFlareTest, TheElementsSortAtTheBlocksDepthOrAtZero) {
    struct Case {
        const char* what;
        u32 drawFlags;
        u32 depth;
    } cases[] = {
        {"block depth", ParticleDrawFlags::kBlockDepth, 1234},
        {"fixed far depth", ParticleDrawFlags::kFixedFarDepth, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases store 1234 in the block, so a depth of 0 in the second case shows that the
        // flag decides and not a missing value.
        buildFlare({{0.0f}, {1.0f}}, 64,
                   [](EflBuilder& b, u32 at) { b.u16At(at, ParticleBlock::kFixedSortDepth, 1234); });
        ASSERT_NE(flare(), nullptr);
        // Replaces the flags from setup as a whole, so that no other sorting flag takes part.
        flare()->mDrawFlags = c.drawFlags;
        drawSourceAt({0.0f, 0.0f, -10.0f, 0.0f});
        ASSERT_EQ(mBatch.commandCount(), 2u);
        // The depth fills bits 12 to 26 of the sort key, 15 bits in all. Both elements of one
        // flare must get the same value.
        for (u32 i = 0; i < 2; ++i)
            EXPECT_EQ((mBatch.command(i).mSortKey >> 12) & 0x7FFFu, c.depth) << i;
    }
}

TEST_F(LensFlareTest, QuadSizeFollowsTheViewsFlareScale) {
    sEffect* effects = sEffect::spInstance;
    ASSERT_NE(effects, nullptr);
    // The scale sits in the effect system and outlives this test, so it is restored on every way
    // out.
    struct ScaleGuard {
        f32& slot;
        f32 kept;
        ~ScaleGuard() { slot = kept; }
    } guard{effects->mLensFlareScale[0], effects->mLensFlareScale[0]};
    buildFlare({{0.0f}});
    struct Case {
        f32 scale;
        u32 sizeWord; // quad size x 256 - 32768, as the vertex keeps it
    };
    // Element size 1 times the source size 2 times the scale.
    for (const Case& c : {Case{1.0f, 0x8200u}, Case{0.5f, 0x8100u}, Case{0.0f, 0x8000u}}) {
        effects->mLensFlareScale[0] = c.scale;
        flare()->freeAllParticles();
        drawSourceAt({0.0f, 0.0f, -10.0f, 0.0f});
        ASSERT_EQ(mBatch.commandCount(), 1u) << c.scale;
        for (u32 v = 0; v < 4; ++v)
            EXPECT_EQ(mBatch.vertexWord(0, v, 6) & 0xFFFFu, c.sizeWord) << c.scale << " vertex " << v;
    }
}

TEST_F(LensFlareTest, OcclusionDrawHandsTheSourceToTheOcclusionPassOnlyWhileItIsOn) {
    sEffect* effects = sEffect::spInstance;
    ASSERT_NE(effects, nullptr);
    // Restores the switch through its setter, since it too is shared by whatever uses the effect
    // system afterwards.
    struct OcclusionGuard {
        sEffect* e;
        bool kept;
        ~OcclusionGuard() { e->setOcclusionParticleDraw(kept); }
    } guard{effects, effects->getOcclusionParticleDraw()};
    // Marks the fade record as an occlusion point and fills in the five values that should come
    // out beside the source position, each different so that a swapped pair would show.
    buildFlare({{0.0f}, {1.0f}}, 64, [](EflBuilder& b, u32 at) {
        b.u32At(at, Block::kFadeRecord, kDrawMaterialOcclusionPoint);
        b.f32At(at, Block::kFadeRecord + 44, 0.75f);
        for (u32 i = 0; i < 4; ++i)
            b.f32At(at, Block::kOcclusionValues + 4 * i, 1.5f + static_cast<f32>(i));
    });
    const Vector4 source{1.0f, -2.0f, -10.0f, 0.0f};

    effects->setOcclusionParticleDraw(false);
    drawSourceAt(source);
    EXPECT_EQ(mBatch.commandCount(), 0u);

    effects->setOcclusionParticleDraw(true);
    // The source of the first pass was not drawn but is still alive; kept, it would double the
    // command count now.
    flare()->freeAllParticles();
    drawSourceAt(source);
    ASSERT_EQ(mBatch.commandCount(), 2u);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_NE(mBatch.command(i).mState & (1u << 31), 0u) << i;
    const f32* block = mBatch.list.extras().mpOcclusionPoint;
    ASSERT_NE(block, nullptr);
    // Eight floats: the source position, the value from +44 of the fade record, then the four
    // occlusion values in block order.
    const f32 expected[8] = {1.0f, -2.0f, -10.0f, 0.75f, 1.5f, 2.5f, 3.5f, 4.5f};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], expected[i]) << i;
}

TEST_F(LensFlareTest, OwnerHookRewritesTheElementColoursAtBirthAndEveryStep) {
    auto owner = std::make_unique<HookEffect>();
    // Taken before the effect is moved into the fixture, which owns it from then on. The pointer
    // holds until the next buildFlare call or the end of the test.
    HookEffect* hook = owner.get();
    buildFlare(
        {{0.0f, 0, 0, 0xFF000001u}, {0.5f, 0, 0, 0xFF000002u}, {1.0f, 0, 0, 0xFF000003u}}, 64,
        [](EflBuilder& b, u32 at) { b.u32At(at, Block::kModeWord, 1); }, std::move(owner));
    auto* gen = flare();
    ASSERT_NE(gen, nullptr);
    auto* p = spawn<LensFlareParticle>(*gen);
    ASSERT_NE(p, nullptr);
    // One call that was told of three elements: the birth asks the hook once and fills both halves
    // from the answer, as the loop below checks.
    ASSERT_EQ(hook->counts, std::vector<u32>{3u});
    for (u32 half = 0; half < 2; ++half) {
        EXPECT_EQ(p->mScalarA8[half], 0x321u) << half;
        const u32* colours = gen->colours(*p, half);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(colours[i], 0x11000000u + i) << half << " " << i;
    }
}

TEST_F(LensFlareTest, WithoutAHookBothHalvesKeepTheBlocksColours) {
    // An owner with a hook, but no hook bits in the mode word: it is never asked.
    auto owner = std::make_unique<HookEffect>();
    HookEffect* hook = owner.get();
    buildFlare({{0.0f, 0, 0, 0xFF000001u}, {0.5f, 0, 0, 0x80000002u}}, 64, {}, std::move(owner));
    auto* p = spawn<LensFlareParticle>(*flare());
    ASSERT_NE(p, nullptr);
    // A step after the birth, so the colours must survive an update as well as the spawn.
    ASSERT_TRUE(flare()->updateParticles());
    EXPECT_TRUE(hook->counts.empty());
    for (u32 half = 0; half < 2; ++half) {
        EXPECT_EQ(flare()->colours(*p, half)[0], 0xFF000001u) << half;
        EXPECT_EQ(flare()->colours(*p, half)[1], 0x80000002u) << half;
    }
}

// Each vertex carries the particle's scalar A (8.8, biased by 32768) and its corner's offset from
// the element's pivot in quarter texels biased by 128 (cell 16 x 8, pivot 8, 4).
TEST_F(LensFlareTest, EachVertexCarriesTheScalarAndItsCornersOffsetFromThePivot) {
    buildFlare({{0.0f, 1, 0}}, 64, [](EflBuilder& b, u32 at) {
        b.u16At(at, Block::kElements + 8, 8).u16At(at, Block::kElements + 10, 4);
    });
    // Spawned by hand and not through drawSourceAt, because the scalar has to be set between the
    // spawn and the draw.
    auto* p = spawn<LensFlareParticle>(*flare());
    ASSERT_NE(p, nullptr);
    p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, -10.0f, 0.0f};
    p->mScalarB[0] = p->mScalarB[1] = 2.0f;
    p->mScalarA8[0] = p->mScalarA8[1] = 0x180;
    flare()->draw(mView.draw(), 256, nullptr);
    ASSERT_EQ(mBatch.commandCount(), 1u);
    // Each value is 128 plus the corner's offset divided by 4: the left edge gives 128 + (0 - 8) /
    // 4 = 126 and the right edge 128 + (16 - 8) / 4 = 130; the top gives 128 + (0 - 4) / 4 = 127
    // and the bottom 129.
    const u32 cornerX[4] = {126, 130, 126, 130};
    const u32 cornerY[4] = {127, 127, 129, 129};
    for (u32 v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        // 0x180 is 1.5 in 8.8. Less the bias of 0x8000 and cut to 16 bits it is stored as 0x8180.
        EXPECT_EQ(mBatch.vertexWord(0, v, 5) >> 16, (0x180u - 0x8000u) & 0xFFFFu);
        EXPECT_EQ(mBatch.vertexWord(0, v, 7) & 0xFFu, cornerX[v]);
        EXPECT_EQ(mBatch.vertexWord(0, v, 7) >> 8 & 0xFFu, cornerY[v]);
    }
}

TEST_F(LensFlareTest, SortWeightBelowOne256thDrawsNothing) {
    buildFlare({{0.0f}});
    // In 256ths the first weight is 0.003 x 256 = 0.77, which is less than one whole step; the
    // second is 128.
    for (const auto& [weight, drawn] : {std::pair{0.003f, 0u}, std::pair{0.5f, 1u}}) {
        flare()->freeAllParticles();
        auto* p = spawn<LensFlareParticle>(*flare());
        ASSERT_NE(p, nullptr);
        p->mPos[0] = p->mPos[1] = {0.0f, 0.0f, -10.0f, 0.0f};
        p->mSortWeight[0] = p->mSortWeight[1] = weight;
        mBatch.clear();
        flare()->draw(mView.draw(), 256, nullptr);
        EXPECT_EQ(mBatch.commandCount(), drawn) << weight;
    }
}

TEST_F(LensFlareTest, ElementCountZeroFailsTheElement) {
    buildFlare({});
    // The failure shows in three places: no generators count as built, none can be fetched, and
    // the effect carries the setup error flag.
    EXPECT_FALSE(mEffect->generatorsBuilt());
    EXPECT_EQ(flare(), nullptr);
    EXPECT_NE(mEffect->mEffectFlags & uBaseEffect::kErrorSetup, 0u);
}

} // namespace lens_flare_test

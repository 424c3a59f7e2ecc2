// The cloth kind: which blocks it takes or refuses, the grid laid out in the record, the anchor line
// by axis code and arch, the flutter set-up, widths, colours and chain tracks at birth and step by
// step, origin shifts, the work area, and the draw of a cloth through the strip builder into a
// primitive list.
#include "engine/effect/kinds/cloth_polygon_generator.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cloth_polygon_test {

using effect_fixtures::EflBuilder;

constexpr u32 kClothKind = 17;
// Room for the chain parameter block behind +496 and a draw material after it.
constexpr u32 kClothBlockBytes = 0x300;
constexpr u32 kClothMaterialAt = 0x280;
constexpr u32 kClothHalfDirectional = 1u << 0; // particle block u16 +2: the particles carry a direction
// Plane axis +Z (code 4), Euler order 0, no facing axis (6).
constexpr u32 kClothBits = 0x604;
constexpr u32 kScalarBBase = 40; // the particle's size
constexpr u32 kChainLength = ClothBlock::kChainParams + 8;
constexpr f64 kClothPi = 3.14159265358979323846;
// Where one-key tracks go in the particle block, past every cloth field and the material.
constexpr u32 kClothTrackAt = 0x2b0;
constexpr u32 kClothTracksAt = 0x2c0; // room for four
constexpr u32 kColorA0 = 72;
constexpr u32 kScalarBStepBase = 48;
constexpr u32 kScalarBDamping = 28;
constexpr u32 kClothSpins = 0x80u << 16; // the seed word's orientation byte: the particles spin
constexpr u32 kVelocityX = 392;          // base and range of the rotation's x velocity

// A track of one key at `at`: float `value` (or an RGBA8 colour), evaluated each step unless
// `atBirth`; `second` is the float's random range, or the colour the random blends towards.
void clothTrack(EflBuilder& b, u32 block, u32 at, u32 value, bool atBirth, u32 second = 0) {
    b.u32At(block, at, (atBirth ? kKeyTrackEvaluateAtBirth : 0u) | 1u);
    b.u32At(block, at + 4, 0);
    b.u32At(block, at + 8, value);
    b.u32At(block, at + 12, second);
}
u32 clothFloatBits(f32 v) {
    u32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

struct ClothShape {
    u32 strands = 3;
    u32 nodes = 4;
    u32 bits = kClothBits;
    f32 width = 2.0f;
    f32 widthRate = 0.0f;
    f32 archHeight = 0.0f;
    u32 archPeriod = 0;
    u32 options = 0;
    f32 chainLength = 3.0f;
    std::function<void(EflBuilder&, u32 at)> more;
};

effect_fixtures::EflImage clothList(const ClothShape& shape) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, 4);
    const u32 particle = b.addBlock(kClothBlockBytes);
    b.name(particle, effect_fixtures::EflLayout::kParticleTexture0, billboard_test::kTextureName);
    b.u32At(particle, PolygonBlock::kBits, shape.bits);
    b.u32At(particle, PolygonBlock::kVertexWord, 0x1234);
    b.f32At(particle, kScalarBBase, 1.0f);
    b.u8At(particle, ClothBlock::kStrandCount, shape.strands);
    b.u8At(particle, ClothBlock::kNodeCount, shape.nodes);
    b.u8At(particle, ClothBlock::kOptions, shape.options);
    b.u8At(particle, ClothBlock::kArchPeriod, shape.archPeriod);
    b.f32At(particle, ClothBlock::kWidthBase, shape.width);
    b.f32At(particle, ClothBlock::kWidthRateBase, shape.widthRate);
    b.f32At(particle, ClothBlock::kArchHeight, shape.archHeight);
    b.f32At(particle, kChainLength, shape.chainLength);
    if (shape.more)
        shape.more(b, particle);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {particle, kClothKind}, {third, 0}, {draw, 0}});
    return b.build();
}

class ClothTest : public billboard_test::BillboardFixture {
protected:
    // `owner`: the effect to set up (a plain effect unit when null).
    void buildCloth(const ClothShape& shape, std::unique_ptr<uEffect> owner = nullptr) {
        mEffect.reset();
        mList.reset();
        gen = nullptr;
        const std::string name = "fx\\cloth_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), clothList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = owner != nullptr ? std::move(owner) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        if (!mEffect->generatorsBuilt())
            return;
        gen = dynamic_cast<cParticleGeneratorClothPolygon*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
    }
    // A new cloth, initialised as the emission initialises it.
    ClothParticle* cloth() { return spawn<ClothParticle>(*gen); }
    // Half h of strand i's anchor-relative nodes, as the draw copy holds them.
    std::vector<Vector4> drawCopy(const ClothParticle& p, u32 i, u32 h) const {
        const Vector4* v = gen->drawCopyOf(p, i, h);
        return std::vector<Vector4>(v, v + p.mNodeCount);
    }

    cParticleGeneratorClothPolygon* gen = nullptr;
};

void clothExpectNear(const Vector4& got, f32 x, f32 y, f32 z, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, x, tolerance);
    EXPECT_NEAR(got.y, y, tolerance);
    EXPECT_NEAR(got.z, z, tolerance);
}

TEST(ClothLayout, TheGridsPartsFollowEachOtherInsideItsBytesAndSixteenBitOffsetsBoundIt) {
    struct Case {
        u32 s, n;
        bool fits;
    } cases[] = {
        {2, 2, true},
        {3, 4, true},
        {8, 16, true},
        {255, 4, true},
        {2, 255, true},
        {255, 5, false}, // the node table would start past 65535
        {1, 4, false},
        {4, 1, false},
        {0, 0, false},
        {255, 255, false},
        // The counts are bytes of the grid; a layout that would fit 16 bits is still refused.
        {256, 2, false},
        {2, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " x " << c.n);
        ClothLayout layout;
        ASSERT_EQ(planClothLayout(c.s, c.n, layout), c.fits);
        if (!c.fits)
            continue;
        const NodeGridLayout& g = layout.mGrid;
        // The draw copy: two halves of N vectors a strand, then the grid.
        EXPECT_EQ(layout.mGridOffset, 32 * c.s * c.n);
        EXPECT_EQ(layout.mBytes, layout.mGridOffset + g.mBytes);
        EXPECT_EQ(layout.mBytes % 16, 0u);
        // Head, the solver's strands, anchors, the per-strand and per-node tables, in that order.
        EXPECT_EQ(g.mAnchorTable, sizeof(NodeGrid) + c.s * g.mStrandStride);
        EXPECT_EQ(g.mStrandStride, 3 * 16 * c.n);
        EXPECT_EQ(g.mStrandTable, g.mAnchorTable + 16 * c.s);
        EXPECT_EQ(g.mNodeTable, g.mStrandTable + 4 * c.s);
        EXPECT_LE(g.mNodeTable + 4 * c.n, g.mBytes);
        EXPECT_LE(g.mNodeTable, 0xFFFFu);
    }
}

// A grid laid out in memory of exactly its size: the solver's last strand ends at the anchors, the
// anchors move with the particle and hand the solver their displacement.
TEST(ClothNodeGrid, AnchorsMoveWithTheParticleAndHandTheirDisplacementToTheFirstNode) {
    NodeGridLayout plan;
    ASSERT_TRUE(NodeGrid::planLayout(3, 4, plan));
    std::vector<Vector4> memory(plan.mBytes / sizeof(Vector4), Vector4{9.0f, 9.0f, 9.0f, 9.0f});
    auto* grid = new (memory.data()) NodeGrid();
    EXPECT_FALSE(grid->layout(1, 4));
    EXPECT_EQ(grid->mStrandCount, 0u);
    EXPECT_EQ(grid->mAnchorTableOffset, 0u);
    ASSERT_TRUE(grid->layout(3, 4));
    EXPECT_EQ(grid->mChain.mode(), NodeChain::kModeStrands);
    EXPECT_EQ(grid->mChain.strandCount(), 3u);
    EXPECT_EQ(grid->mChain.nodeCount(), 4u);
    EXPECT_EQ(reinterpret_cast<u8*>(grid->mChain.strand(2) + 3 * 4), reinterpret_cast<u8*>(grid->anchors()));
    EXPECT_FLOAT_EQ(grid->mAnchorStep, 0.5f);
    EXPECT_FLOAT_EQ(grid->mNodeStep, 1.0f / 3.0f);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(grid->strandTable()[i], 0.0f);
    for (u32 j = 0; j < 4; ++j)
        EXPECT_EQ(grid->nodeTable()[j], 0.0f);

    ClothAnchorFrame frame{};
    frame.mStart = {-1.0f, 0.0f, 0.0f, 0.0f};
    frame.mEnd = {1.0f, 0.0f, 0.0f, 0.0f};
    frame.mArchDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    const Vector4 p0{10.0f, 0.0f, 0.0f, 0.0f};
    grid->placeAnchors(p0, frame);
    for (u32 i = 0; i < 3; ++i)
        clothExpectNear(grid->anchors()[i], 9.0f + static_cast<f32>(i), 0.0f, 0.0f);
    clothExpectNear(grid->mArchDirection, 0.0f, 0.0f, 1.0f);

    grid->moveAnchors({10.0f, 2.0f, 0.0f, 0.0f}, frame, false);
    for (u32 i = 0; i < 3; ++i) {
        clothExpectNear(grid->strandPositions(i)[0], 0.0f, 2.0f, 0.0f);
        clothExpectNear(grid->anchors()[i], 9.0f + static_cast<f32>(i), 2.0f, 0.0f);
    }
    // A reset places the anchors anew first: the step starts without a jump.
    grid->moveAnchors({-5.0f, 0.0f, 0.0f, 0.0f}, frame, true);
    for (u32 i = 0; i < 3; ++i) {
        clothExpectNear(grid->strandPositions(i)[0], 0.0f, 0.0f, 0.0f);
        clothExpectNear(grid->anchors()[i], -6.0f + static_cast<f32>(i), 0.0f, 0.0f);
    }
    grid->shiftAnchors({1.0f, 2.0f, 3.0f, 0.0f});
    for (u32 i = 0; i < 3; ++i)
        clothExpectNear(grid->anchors()[i], -5.0f + static_cast<f32>(i), 2.0f, 3.0f);
    // The solver's tables behind the anchors are not touched.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(grid->strandTable()[i], 0.0f);
}

TEST_F(ClothTest, ABlockWithFewerThanTwoStrandsOrNodesOrAGridPastSixteenBitsIsRefusedAtInit) {
    struct Case {
        u32 s, n;
        bool built;
    } cases[] = {{2, 2, true}, {1, 4, false}, {0, 4, false}, {4, 1, false}, {4, 0, false}, {255, 255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " x " << c.n);
        ClothShape shape;
        shape.strands = c.s;
        shape.nodes = c.n;
        buildCloth(shape);
        EXPECT_EQ(mEffect->generatorsBuilt(), c.built);
        EXPECT_EQ((mEffect->mEffectFlags & uBaseEffect::kErrorCreation) != 0, !c.built);
        if (c.built) {
            ASSERT_NE(gen, nullptr);
            EXPECT_STREQ(gen->getDTI()->name(), "cParticleGeneratorClothPolygon");
            EXPECT_EQ(gen->getDTI()->parent(), &cParticleGeneratorPolygon::sDTI);
            EXPECT_EQ(gen->mDrawCode, ClothDrawCode::kCloth);
            ClothLayout layout;
            ASSERT_TRUE(planClothLayout(c.s, c.n, layout));
            EXPECT_EQ(gen->mStride, gen->mRecordSize + layout.mBytes);
        }
    }
}

// The anchor line by the quad's axis code, for a matrix whose rows are scaled by 2, 3 and 4: the
// width spreads the line along one row, the arch rises along a unit row; codes 7-15 collapse both.
TEST_F(ClothTest, TheAnchorLineAndArchFollowTheAxisCodeAndCollapseForCodesSevenToFifteen) {
    buildCloth({});
    ASSERT_NE(gen, nullptr);
    Matrix44 m{};
    m.m[0][0] = 2.0f;
    m.m[1][1] = 3.0f;
    m.m[2][2] = 4.0f;
    m.m[3][3] = 1.0f;
    const f32 w = 0.5f, h = 2.0f;
    struct Case {
        u32 code;
        Vector4 end; // the start is its negative
        Vector4 arch;
    } cases[] = {
        {0, {0, 1.5f, 0, 0}, {1, 0, 0, 0}}, {1, {0, -1.5f, 0, 0}, {-1, 0, 0, 0}},
        {2, {-1, 0, 0, 0}, {0, 1, 0, 0}},   {3, {1, 0, 0, 0}, {0, -1, 0, 0}},
        {4, {1, 0, 0, 0}, {0, 0, 1, 0}},    {5, {-1, 0, 0, 0}, {0, 0, -1, 0}},
        {6, {1, 0, 0, 0}, {0, 0, 1, 0}},
    };
    for (u32 code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        gen->mDrawBits = (gen->mDrawBits & ~(0xFu << 20)) | (code << 20);
        ClothAnchorFrame f;
        gen->calcAnchorFrame(f, m, w, h);
        Vector4 end{}, arch{};
        if (code < 7) {
            end = cases[code].end;
            arch = cases[code].arch;
        }
        clothExpectNear(f.mEnd, end.x, end.y, end.z);
        clothExpectNear(f.mStart, -end.x, -end.y, -end.z);
        clothExpectNear(f.mArchDirection, arch.x, arch.y, arch.z);
        clothExpectNear(f.mArch, arch.x * h, arch.y * h, arch.z * h);
    }
}

// Strand i of S = 4 is raised by |sin(i pi / (K + 1))| of the arch height: K = 0 a straight line,
// K = 1 every odd strand by the full height, K = 3 one arch.
TEST_F(ClothTest, TheArchPeriodRaisesEachStrandsAnchorByItsSine) {
    for (const u32 k : {0u, 1u, 3u}) {
        SCOPED_TRACE(k);
        ClothShape shape;
        shape.strands = 4;
        shape.archPeriod = k;
        shape.archHeight = 2.0f;
        shape.width = 1.5f;
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        const NodeGrid* grid = gen->gridOf(*p);
        ASSERT_NE(grid, nullptr);
        const Vector4 at = p->mPos[p->currentHalf()];
        for (u32 i = 0; i < 4; ++i) {
            const f64 raise = 2.0 * std::fabs(std::sin(i * kClothPi / (k + 1)));
            // Axis code 4: the line along X from -width to +width, the arch along +Z.
            clothExpectNear(grid->anchors()[i], at.x - 1.5f + static_cast<f32>(i), at.y,
                            at.z + static_cast<f32>(raise), 2e-3f);
        }
    }
}

TEST_F(ClothTest, AnAxisCodeOfSevenOrMorePutsEveryAnchorAtTheParticle) {
    ClothShape shape;
    shape.bits = 0x609;
    shape.archPeriod = 1;
    shape.archHeight = 3.0f;
    buildCloth(shape);
    ASSERT_NE(gen, nullptr);
    ClothParticle* p = cloth();
    ASSERT_NE(p, nullptr);
    const Vector4 at = p->mPos[p->currentHalf()];
    for (u32 i = 0; i < p->mStrandCount; ++i)
        clothExpectNear(gen->gridOf(*p)->anchors()[i], at.x, at.y, at.z);
}

// Each flutter is set up only when its option bit is on, drawing two randoms (amplitude, state);
// off, its amplitude is exactly 0 and nothing is drawn for it.
TEST_F(ClothTest, AFlutterIsSetUpOnlyWithItsOptionBitAndOtherwiseDrawsNothing) {
    auto setFlutters = [](EflBuilder& b, u32 at) {
        b.f32At(at, ClothBlock::kFlutterA, 0.5f).f32At(at, ClothBlock::kFlutterA + 4, 0.25f);
        b.u32At(at, ClothBlock::kFlutterA + 8, 11).u32At(at, ClothBlock::kFlutterA + 12, 12);
        b.f32At(at, ClothBlock::kFlutterB, 2.0f).f32At(at, ClothBlock::kFlutterB + 4, 1.0f);
        b.u32At(at, ClothBlock::kFlutterB + 8, 21).u32At(at, ClothBlock::kFlutterB + 12, 22);
    };
    u32 counterWithout = 0;
    for (const u32 options : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(options);
        ClothShape shape;
        shape.options = options;
        shape.more = setFlutters;
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        const NodeGrid* grid = gen->gridOf(*p);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->mOptions, options);
        if (options == 0)
            counterWithout = gen->mCounterB;
        const u32 on = (options & 1u) + ((options >> 1) & 1u);
        EXPECT_EQ(gen->mCounterB, counterWithout + 2 * on);
        const f32 base[2] = {0.5f, 2.0f}, range[2] = {0.25f, 1.0f};
        const u32 params[2][2] = {{11, 12}, {21, 22}};
        for (u32 f = 0; f < 2; ++f) {
            SCOPED_TRACE(f);
            if ((options & (1u << f)) == 0) {
                EXPECT_EQ(grid->mFlutterAmplitude[f], 0.0f);
                continue;
            }
            EXPECT_GE(grid->mFlutterAmplitude[f], base[f]);
            EXPECT_LE(grid->mFlutterAmplitude[f], base[f] + range[f]);
            EXPECT_EQ(grid->mFlutterParams[f][0], params[f][0]);
            EXPECT_EQ(grid->mFlutterParams[f][1], params[f][1]);
            EXPECT_GE(grid->mFlutterState[f][0], 0.01f);
            EXPECT_LE(grid->mFlutterState[f][0], 0.99f);
            EXPECT_FLOAT_EQ(grid->mFlutterState[f][1], 3.96f);
        }
    }
}

// One step of a particle as the frame gives it: the halves flipped, then the kind's step.
bool clothStep(cParticleGeneratorClothPolygon& g, ClothParticle& p) {
    p.flipBuffers(g.mFrameFlagsTemplate);
    return g.updateParticle(p);
}

TEST_F(ClothTest, AWidthThatGrowsToZeroOrBelowEndsTheCloth) {
    struct Case {
        f32 rate;
        u32 steps; // alive after this many, ended at the next
    } cases[] = {{-0.75f, 2}, {-1.0f, 1}, {-3.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ClothShape shape;
        shape.width = 2.0f;
        shape.widthRate = c.rate;
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        for (u32 s = 1; s <= c.steps; ++s) {
            ASSERT_TRUE(clothStep(*gen, *p)) << s;
            EXPECT_FLOAT_EQ(p->mWidth[p->currentHalf()], 2.0f + c.rate * static_cast<f32>(s));
        }
        EXPECT_FALSE(clothStep(*gen, *p));
    }
}

// The particle moves between two steps: its anchors follow and the nodes stay relative to them,
// lagging behind; the draw copy's previous half keeps the step before. Under the owner's chain
// reset the cloth is laid anew where the particle now is, without a jump.
TEST_F(ClothTest, AStepCarriesTheAnchorsWithTheParticleAndKeepsTheNodesRelative) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        buildCloth({});
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        const NodeGrid* grid = gen->gridOf(*p);
        const Vector4 before = grid->anchors()[1];
        const std::vector<Vector4> born = drawCopy(*p, 1, p->currentHalf());
        // Born, both halves of every strand hold the laid-out nodes.
        for (u32 i = 0; i < p->mStrandCount; ++i) {
            const std::vector<Vector4> a = drawCopy(*p, i, 0), b = drawCopy(*p, i, 1);
            for (u32 j = 0; j < p->mNodeCount; ++j)
                clothExpectNear(a[j], b[j].x, b[j].y, b[j].z, 0.0f);
        }
        p->flipBuffers(gen->mFrameFlagsTemplate);
        Vector4& at = p->mPos[p->currentHalf()];
        at.x += 4.0f;
        at.y -= 1.0f;
        mEffect->setFlag(uBaseEffect::kModeChainReset, reset);
        ASSERT_TRUE(gen->updateParticle(*p));
        clothExpectNear(grid->anchors()[1], before.x + 4.0f, before.y - 1.0f, before.z);
        const std::vector<Vector4> now = drawCopy(*p, 1, p->currentHalf());
        const std::vector<Vector4> previous = drawCopy(*p, 1, p->previousHalf());
        clothExpectNear(now[0], 0.0f, 0.0f, 0.0f);
        for (u32 j = 0; j < p->mNodeCount; ++j)
            clothExpectNear(previous[j], born[j].x, born[j].y, born[j].z);
        const f32 moved = std::fabs(now[1].x - born[1].x) + std::fabs(now[1].y - born[1].y);
        if (reset)
            EXPECT_LT(moved, 1e-5f) << "laid anew";
        else
            EXPECT_GT(moved, 1e-3f) << "node 1 lags behind its anchor";
    }
}

// The strands settle at birth and step as rows of the cloth's grid: with a cloth option on, the
// effect's force G pushes strand r by G (1 - sin(pi r / (S - 1)) sag), the ends most and the middle
// least; with the options 0 it does not reach a cloth whose rope block does not ask for it.
TEST_F(ClothTest, TheStrandsSagAcrossTheAnchorLineOnlyWithAClothOptionOn) {
    constexpr u32 S = 5, N = 3;
    const f64 sag = 0.5;
    const Vector4 G{0.0f, 0.3f, 0.4f, 0.0f};
    struct D3 {
        f64 x, y, z;
    };
    for (const u32 options : {0u, 4u}) {
        SCOPED_TRACE(testing::Message() << "options " << options);
        ClothShape shape;
        shape.strands = S;
        shape.nodes = N;
        shape.chainLength = 2.0f;
        shape.options = options;
        shape.more = [&](EflBuilder& b, u32 at) {
            b.u32At(at, ClothBlock::kSolverWord, clothFloatBits(static_cast<f32>(sag)));
            b.u16At(at, ClothBlock::kChainParams + 2, 1); // one settle iteration
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        gen->mFrameOffset = G;
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        NodeGrid* grid = gen->gridOf(*p);
        ASSERT_NE(grid, nullptr);
        const Vector4& dir = grid->mChain.mDirection;
        const f64 dl = std::sqrt(f64(dir.x) * dir.x + f64(dir.y) * dir.y + f64(dir.z) * dir.z);
        ASSERT_GT(dl, 0.5);
        const D3 d{dir.x / dl, dir.y / dl, dir.z / dl};
        const f64 e = 2.0 / (N - 1) * gen->mWorldScale;

        // No velocity, force or stiffness: each iteration moves node i by w G and then pulls it back
        // to one segment from node i - 1.
        std::vector<std::vector<D3>> want(S, std::vector<D3>(N));
        auto iterate = [&](u32 r) {
            const f64 w = options != 0 ? 1.0 - std::sin(kClothPi * r / (S - 1)) * sag : 0.0;
            for (u32 i = 1; i < N; ++i) {
                D3& q = want[r][i];
                const D3& prev = want[r][i - 1];
                q = {q.x + w * G.x - prev.x, q.y + w * G.y - prev.y, q.z + w * G.z - prev.z};
                const f64 l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
                q = {prev.x + q.x / l * e, prev.y + q.y / l * e, prev.z + q.z / l * e};
            }
        };
        auto expectStrands = [&](u32 half) {
            for (u32 r = 0; r < S; ++r) {
                const std::vector<Vector4> got = drawCopy(*p, r, half);
                for (u32 i = 0; i < N; ++i)
                    clothExpectNear(got[i], f32(want[r][i].x), f32(want[r][i].y), f32(want[r][i].z), 1e-5f);
            }
        };
        for (u32 r = 0; r < S; ++r) {
            for (u32 i = 0; i < N; ++i)
                want[r][i] = {d.x * e * i, d.y * e * i, d.z * e * i};
            iterate(r);
        }
        expectStrands(0);
        expectStrands(1);

        // A step where the particle stays: one more iteration of the rows.
        ASSERT_TRUE(clothStep(*gen, *p));
        for (u32 r = 0; r < S; ++r)
            iterate(r);
        expectStrands(p->currentHalf());
        const auto tip = [&](u32 r) { return drawCopy(*p, r, p->currentHalf())[N - 1]; };
        if (options != 0) {
            EXPECT_GT(tip(0).z, tip(1).z + 1e-3f);
            EXPECT_GT(tip(1).z, tip(2).z + 1e-3f);
        } else {
            for (u32 r = 1; r < S; ++r)
                clothExpectNear(tip(r), tip(0).x, tip(0).y, tip(0).z, 0.0f);
        }
    }
}

// A rope block with bit 4 steps the strands as forced rows: the effect's force moves every strand
// off its straight line alike, at birth and at each step; without the bit it does not reach them.
TEST_F(ClothTest, ARopeBlockAskingForTheEffectsForceMovesEveryStrandAlike) {
    constexpr u32 S = 3, N = 4;
    const Vector4 G{0.4f, 0.0f, 0.3f, 0.0f};
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "plain");
        ClothShape shape;
        shape.strands = S;
        shape.nodes = N;
        shape.more = [forced](EflBuilder& b, u32 at) {
            b.u16At(at, ClothBlock::kChainParams, forced ? 0x10 : 0);
            b.u16At(at, ClothBlock::kChainParams + 2, 1);
            b.f32At(at, ClothBlock::kChainParams + 32, 1.0f); // force scale
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        gen->mFrameOffset = G;
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        const Vector4 dir = gen->gridOf(*p)->mChain.mDirection;
        const f32 dl = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        ASSERT_GT(dl, 0.5f);
        // How far the tip lies off the strand's straight line.
        auto offLine = [&](u32 r) {
            const Vector4 t = drawCopy(*p, r, p->currentHalf())[N - 1];
            const f32 along = (t.x * dir.x + t.y * dir.y + t.z * dir.z) / (dl * dl);
            const Vector4 o{t.x - along * dir.x, t.y - along * dir.y, t.z - along * dir.z, 0.0f};
            return std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        };
        for (u32 step = 0; step < 2; ++step) {
            SCOPED_TRACE(step == 0 ? "birth" : "step");
            if (step == 1) {
                ASSERT_TRUE(clothStep(*gen, *p));
            }
            if (forced)
                EXPECT_GT(offLine(0), 0.05f);
            else
                EXPECT_LT(offLine(0), 1e-5f);
            for (u32 r = 1; r < S; ++r)
                EXPECT_NEAR(offLine(r), offLine(0), 1e-6f) << r;
        }
    }
}

// The flutter runs once a settle iteration at birth and once a step: option bit 0 fills the
// per-strand table, bit 1 the per-node table, from the block's phase base and gain.
TEST_F(ClothTest, TheFlutterRunsOnceAnIterationAtBirthAndOnceAStep) {
    constexpr u32 S = 5, N = 6, kSettle = 3;
    for (const u32 options : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "options " << options);
        ClothShape shape;
        shape.strands = S;
        shape.nodes = N;
        shape.options = options;
        shape.more = [](EflBuilder& b, u32 at) {
            b.u16At(at, ClothBlock::kChainParams + 2, kSettle);
            for (const u32 f : {ClothBlock::kFlutterA, ClothBlock::kFlutterB}) {
                b.u32At(at, f + 8, clothFloatBits(0.25f));
                b.u32At(at, f + 12, clothFloatBits(0.5f));
            }
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        NodeGrid* grid = gen->gridOf(*p);
        ASSERT_NE(grid, nullptr);
        const f32* tables[2] = {grid->strandTable(), grid->nodeTable()};
        const u32 counts[2] = {S, N};
        std::vector<f32> born[2];
        for (u32 f = 0; f < 2; ++f) {
            SCOPED_TRACE(testing::Message() << "flutter " << f);
            born[f].assign(tables[f], tables[f] + counts[f]);
            const bool on = (options & (1u << f)) != 0;
            for (u32 j = 0; j < counts[f]; ++j)
                EXPECT_EQ(born[f][j] != 0.0f, on && j < kSettle) << j;
        }
        ASSERT_TRUE(clothStep(*gen, *p));
        for (u32 f = 0; f < 2; ++f) {
            SCOPED_TRACE(testing::Message() << "flutter " << f);
            if ((options & (1u << f)) == 0) {
                for (u32 j = 0; j < counts[f]; ++j)
                    EXPECT_EQ(tables[f][j], 0.0f);
                continue;
            }
            for (u32 j = 1; j < counts[f]; ++j)
                EXPECT_EQ(tables[f][j], born[f][j - 1]) << j;
            EXPECT_GE(tables[f][0], 0.0f);
            EXPECT_LE(tables[f][0], 1.0f);
        }
    }
}

TEST_F(ClothTest, AnOriginShiftMovesPositionsAndAnchorsButNotTheRelativeNodes) {
    buildCloth({});
    ASSERT_NE(gen, nullptr);
    ClothParticle* p = cloth();
    ASSERT_NE(p, nullptr);
    const NodeGrid* grid = gen->gridOf(*p);
    const Vector4 pos = p->mPos[0];
    std::vector<Vector4> anchors(grid->anchors(), grid->anchors() + p->mStrandCount);
    const std::vector<Vector4> nodes = drawCopy(*p, 2, 0);
    gen->shiftOrigin({10.0f, -20.0f, 30.0f, 0.0f});
    clothExpectNear(p->mPos[0], pos.x + 10.0f, pos.y - 20.0f, pos.z + 30.0f);
    for (u32 i = 0; i < p->mStrandCount; ++i)
        clothExpectNear(grid->anchors()[i], anchors[i].x + 10.0f, anchors[i].y - 20.0f, anchors[i].z + 30.0f);
    const std::vector<Vector4> after = drawCopy(*p, 2, 0);
    for (u32 j = 0; j < p->mNodeCount; ++j)
        clothExpectNear(after[j], nodes[j].x, nodes[j].y, nodes[j].z);
}

class ClothDrawTest : public ClothTest {
protected:
    ClothDrawTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {}
    Vector4 corner(u32 i, u32 v) const {
        return {mRecorder.vertexFloat(i, v, 0), mRecorder.vertexFloat(i, v, 1),
                mRecorder.vertexFloat(i, v, 2), 0.0f};
    }

    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView;
};

// A 3 x 4 cloth in front of the camera, drawn into a work area of exactly the bytes the kind
// reserves: six quads whose corners are the anchors plus the draw copy's nodes, the nodes of a strand
// a segment apart.
TEST_F(ClothDrawTest, AClothIsDrawnAsItsGridCellsAtTheAnchorsPlusTheRelativeNodes) {
    ClothShape shape;
    shape.strands = 3;
    shape.nodes = 4;
    shape.width = 2.0f;
    buildCloth(shape);
    ASSERT_NE(gen, nullptr);
    mEffect->mWorkSize = 0;
    ASSERT_TRUE(gen->allocGpuBuffer());
    const u32 reserved = (2 * 3 - 1) * 4 * 32;
    EXPECT_EQ(mEffect->mWorkSize, reserved);
    ClothParticle* p = cloth();
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h) {
        p->mPos[h] = {1.0f, 2.0f, -20.0f, 0.0f};
        p->mColor[h] = 0xFF405060u;
    }
    std::vector<Vector4> work(reserved / sizeof(Vector4));
    gen->draw(mView.draw(), 256, work.data());
    ASSERT_EQ(mRecorder.commandCount(), 6u);

    auto point = [&](u32 i, u32 j) {
        const Vector4 rel = drawCopy(*p, i, p->currentHalf())[j];
        return Vector4{-1.0f + 2.0f * static_cast<f32>(i) + rel.x, 2.0f + rel.y, -20.0f + rel.z, 0.0f};
    };
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 1; j < 4; ++j) {
            const Vector4 a = point(i, j - 1), b = point(i, j);
            const f32 d =
                std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
            EXPECT_NEAR(d, 1.0f, 1e-4f) << i << " " << j;
        }
    }
    u32 q = 0;
    for (u32 i = 0; i < 2; ++i)
        for (u32 j = 1; j < 4; ++j, ++q) {
            const Vector4 want[4] = {point(i, j - 1), point(i + 1, j - 1), point(i, j), point(i + 1, j)};
            for (u32 v = 0; v < 4; ++v) {
                const Vector4 got = corner(q, v);
                clothExpectNear(got, want[v].x, want[v].y, want[v].z, 1e-5f);
                EXPECT_EQ(mRecorder.vertexWord(q, v, 3), 0xFF405060u);
            }
        }
}

TEST_F(ClothDrawTest, NothingIsDrawnWithoutAWorkAreaForAnotherDrawCodeOrAtAlphaZero) {
    buildCloth({});
    ASSERT_NE(gen, nullptr);
    ClothParticle* p = cloth();
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h) {
        p->mPos[h] = {0.0f, 0.0f, -20.0f, 0.0f};
        p->mColor[h] = 0xFF405060u;
    }
    std::vector<Vector4> work(65);
    u8* const aligned = reinterpret_cast<u8*>(work.data());
    struct Case {
        const char* what;
        u8* work;
        u8 drawCode;
        u32 alpha;
        u32 commands;
    } cases[] = {
        {"drawn", aligned, ClothDrawCode::kCloth, 256, 6},
        {"no work area", nullptr, ClothDrawCode::kCloth, 256, 0},
        // The grid is laid out as vectors: a work area off their alignment is not written.
        {"work area off by 1", aligned + 1, ClothDrawCode::kCloth, 256, 0},
        {"work area off by 4", aligned + 4, ClothDrawCode::kCloth, 256, 0},
        {"another draw code", aligned, 2, 256, 0},
        {"alpha 0", aligned, ClothDrawCode::kCloth, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        gen->mDrawCode = c.drawCode;
        gen->draw(mView.draw(), c.alpha, c.work);
        EXPECT_EQ(mRecorder.commandCount(), c.commands);
    }
}

// The directed draw's distance fade (0 at the eye, full from 10 on): per particle from its own
// position with material bit 2, else once from the generator's joint slot, which sits at the eye.
TEST_F(ClothDrawTest, TheDirectedDrawFadesByTheMaterialPerParticleOrOnceForTheGenerator) {
    struct Case {
        u32 flags;
        f32 distance;
        u32 alpha; // 0: not drawn
    } cases[] = {
        {kDrawMaterialPerParticleFade, 5.0f, 255 * 128 >> 8},
        {kDrawMaterialPerParticleFade, 20.0f, 255},
        {0, 20.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " at " << c.distance);
        mRecorder.clear();
        ClothShape shape;
        shape.strands = 2;
        shape.nodes = 2;
        shape.more = [&c](EflBuilder& b, u32 at) {
            b.u16At(at, 2, kClothHalfDirectional);
            b.u16At(at, PolygonBlock::kDirectionBlock, kClothMaterialAt);
            b.u32At(at, kClothMaterialAt, c.flags | kDrawMaterialDistanceFade);
            b.f32At(at, kClothMaterialAt + 16, 0.0f);    // near zero
            b.f32At(at, kClothMaterialAt + 20, 10.0f);   // near full
            b.f32At(at, kClothMaterialAt + 24, 1000.0f); // far full
            b.f32At(at, kClothMaterialAt + 28, 2000.0f); // far zero
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(gen->mDrawCode, ClothDrawCode::kClothDirected);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = {0.0f, 0.0f, -c.distance, 0.0f};
            p->mColor[h] = 0xFF203040u;
        }
        std::vector<Vector4> work(64);
        gen->draw(mView.draw(), 256, work.data());
        ASSERT_EQ(mRecorder.commandCount(), c.alpha != 0 ? 1u : 0u);
        if (c.alpha != 0) {
            EXPECT_EQ(mRecorder.vertexWord(0, 0, 3), c.alpha << 24 | 0x203040u);
        }
    }
}

// The pattern frame comes from tracks and randoms: a frame past the animation's cells shows cell 0
// instead of reading past them.
TEST_F(ClothDrawTest, ThePatternCellIsTheFramesOwnOrCellZeroForAFramePastTheAnimation) {
    effect_fixtures::EanImage anim =
        effect_fixtures::eanFile(1, 2, 0, 0, billboard_test::kCellWidth, billboard_test::kCellHeight);
    anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
    const f32 rects[2][4] = {{0.0f, 0.0f, 0.25f, 0.5f}, {0.25f, 0.5f, 0.5f, 1.0f}};
    for (u32 f = 0; f < 2; ++f)
        std::memcpy(&anim.bytes[effect_fixtures::EanImage::kBodyStart + 32 + 24 * f + 8], rects[f],
                    sizeof rects[f]);
    mAnim.reset();
    mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, billboard_test::kAnimName, anim.bytes);
    ASSERT_TRUE(mAnim);
    ClothShape shape;
    shape.strands = 2;
    shape.nodes = 2;
    shape.more = [](EflBuilder& b, u32 at) {
        b.name(at, effect_fixtures::EflLayout::kParticleAnim, billboard_test::kAnimName);
    };
    buildCloth(shape);
    ASSERT_NE(gen, nullptr);
    struct Case {
        f32 frame;
        u32 cell;
    } cases[] = {{0.0f, 0}, {1.0f, 1}, {2.0f, 0}, {1.0e6f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        mRecorder.clear();
        gen->freeAllParticles();
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        p->mPattern.mFlags = 0; // a still frame: the previous half's, as it is
        p->mPatternFrame[0] = p->mPatternFrame[1] = c.frame;
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = {0.0f, 0.0f, -20.0f, 0.0f};
            p->mColor[h] = 0xFF203040u;
        }
        std::vector<Vector4> work(64);
        gen->draw(mView.draw(), 256, work.data());
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const f32* r = rects[c.cell];
        const u32 first = mRecorder.vertexWord(0, 0, 4), last = mRecorder.vertexWord(0, 3, 4);
        EXPECT_EQ(static_cast<s16>(first & 0xFFFFu), static_cast<s16>(r[0] * 4096));
        EXPECT_EQ(static_cast<s16>(first >> 16), static_cast<s16>(r[1] * 4096));
        EXPECT_EQ(static_cast<s16>(last & 0xFFFFu), static_cast<s16>(r[2] * 4096));
        EXPECT_EQ(static_cast<s16>(last >> 16), static_cast<s16>(r[3] * 4096));
    }
}

// The width at birth from its track or its range: a live track keeps its random as the rate (no
// rate is drawn) and is evaluated again each step; one evaluated at birth or none draws the rate.
TEST_F(ClothTest, TheWidthComesFromItsTrackOrItsRangeAndOnlyALiveTrackIsEvaluatedEachStep) {
    struct Case {
        const char* what;
        bool track;
        bool atBirth;
        f32 width;
        u32 draws; // randoms of the width and its rate
        bool live;
    } cases[] = {
        {"range", false, false, 2.0f, 2, false},
        {"track evaluated at birth", true, true, 2.5f, 2, false},
        {"live track", true, false, 2.5f, 1, true},
    };
    u32 counterOfRange = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClothShape shape;
        shape.width = 2.0f;
        shape.more = [&c](EflBuilder& b, u32 at) {
            if (!c.track)
                return;
            b.u32At(at, ClothBlock::kWidthTrack, kClothTrackAt);
            clothTrack(b, at, kClothTrackAt, clothFloatBits(2.5f), c.atBirth);
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        if (!c.track)
            counterOfRange = gen->mCounterB - 2;
        EXPECT_EQ(gen->mCounterB, counterOfRange + c.draws);
        EXPECT_EQ(p->mWidth[0], c.width);
        EXPECT_EQ(p->mWidth[1], c.width);
        EXPECT_EQ(p->mHeight[0], 0.0f);
        EXPECT_EQ((p->mParticleState & PolygonState::kWidthTrack) != 0, c.live);
        EXPECT_EQ(p->mParticleState & PolygonState::kWidthGrows, 0u);
        // A width set aside (the step's previous half once flipped) shows what the step writes.
        p->mWidth[p->currentHalf()] = 1.0f;
        ASSERT_TRUE(clothStep(*gen, *p));
        EXPECT_EQ(p->mWidth[p->currentHalf()], c.live ? 2.5f : 1.0f);
    }
}

// Each chain track the chain parameter block names sets its bit in the chain's flags and keeps its
// time, read again every step; the length track lays the strands out at its length.
TEST_F(ClothTest, EachChainTrackSetsItsBitAndItsTimeFollowsTheParticle) {
    struct Case {
        u32 at; // in the chain parameter block
        bool wide;
        u32 flag; // left set after the start
        u32 index;
        bool atBirth = false;
    } cases[] = {{132, false, NodeChain::kLengthTrack, 0},
                 {136, true, NodeChain::kFirstTrack, 1},
                 {140, true, NodeChain::kSecondTrack, 2},
                 {134, false, NodeChain::kWeightTrack, 3},
                 // The rope's start drops a length track evaluated at birth: its time is not read again.
                 {132, false, 0, 0, true}};
    constexpr u32 kTrackBits =
        NodeChain::kLengthTrack | NodeChain::kFirstTrack | NodeChain::kSecondTrack | NodeChain::kWeightTrack;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << (c.atBirth ? " at birth" : ""));
        ClothShape shape;
        shape.nodes = 4;
        shape.chainLength = 3.0f;
        shape.more = [&c](EflBuilder& b, u32 at) {
            const u32 field = ClothBlock::kChainParams + c.at;
            if (c.wide)
                b.u32At(at, field, kClothTrackAt);
            else
                b.u16At(at, field, kClothTrackAt);
            // Six as a length, a weight or three angles' first.
            clothTrack(b, at, kClothTrackAt, clothFloatBits(6.0f), c.atBirth);
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        NodeGrid* grid = gen->gridOf(*p);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->mChain.mFlags & kTrackBits, c.flag);
        if (c.index == 0) {
            // Length 6 over three segments.
            const std::vector<Vector4> nodes = drawCopy(*p, 0, 0);
            const Vector4 d{nodes[3].x - nodes[2].x, nodes[3].y - nodes[2].y, nodes[3].z - nodes[2].z, 0.0f};
            EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f, 1e-4f);
        }
        for (u32 step = 1; step <= 3; ++step)
            ASSERT_TRUE(clothStep(*gen, *p));
        for (u32 t = 0; t < 4; ++t)
            EXPECT_EQ(grid->mChain.mTrackTimes[t], t == c.index && c.flag != 0 ? 3u : 0u) << t;
    }
}

// The colour: the pick of the block's colours, or a colour track; only a live track is evaluated
// again each step.
TEST_F(ClothTest, TheColourComesFromThePickOrItsTrackAndALiveTrackIsEvaluatedEachStep) {
    for (const bool track : {false, true}) {
        SCOPED_TRACE(track);
        ClothShape shape;
        shape.more = [track](EflBuilder& b, u32 at) {
            b.u32At(at, kColorA0, 0xFF102030u).u32At(at, kColorA0 + 4, 0xFF102030u);
            if (!track)
                return;
            b.u16At(at, PolygonBlock::kColorTrack, kClothTrackAt);
            clothTrack(b, at, kClothTrackAt, 0x80112233u, false, 0x80112233u);
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        const u32 want = track ? 0x80112233u : 0xFF102030u;
        EXPECT_EQ(p->mBaseColor, want);
        EXPECT_EQ((p->mParticleState & PolygonState::kColorTrack) != 0, track);
        p->mBaseColor = 0x01010101u; // what a step leaves unless the track is evaluated
        ASSERT_TRUE(clothStep(*gen, *p));
        EXPECT_EQ(p->mColor[p->currentHalf()], track ? want : 0x01010101u);
    }
}

// The size and the rotation integrate their steps (the spin damped by the cloth's word +428); the
// direction follows the motion vector, both halves while the kind asks for a post-update every
// frame.
TEST_F(ClothTest, AStepIntegratesSizeAndRotationAndTakesTheMotionDirection) {
    enum Follow { kNone, kEveryFrame, kJointMoved };
    for (const Follow follow : {kNone, kEveryFrame, kJointMoved}) {
        SCOPED_TRACE(follow);
        const bool everyFrame = follow != kNone;
        ClothShape shape;
        shape.more = [](EflBuilder& b, u32 at) {
            b.f32At(at, kScalarBStepBase, 0.25f);
            b.f32At(at, kScalarBDamping, 1.0f);
            b.f32At(at, kVelocityX, 0.125f);
            b.f32At(at, ClothBlock::kVectorDamping, 0.5f);
            b.f32At(at, ClothBlock::kSolverWord, 0.25f); // the polygon's damping word, not the cloth's
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        gen->mSeedWord = kClothSpins;
        if (follow == kEveryFrame)
            gen->mKindBits |= ParticleKindBits::kPostUpdateEveryFrame;
        if (follow == kJointMoved) {
            ASSERT_NE(gen->mpJointSlot, nullptr);
            gen->mpJointSlot->mFlagsB |= EffectJointSlot::kMoved;
        }
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        u8* block = gen->vertexBlockOf(*p);
        ASSERT_NE(block, nullptr);
        const f32 motion[3] = {3.0f, 0.0f, 4.0f};
        std::memcpy(block, motion, sizeof motion);
        const Vector4 bornDirection = p->mDirection[0];
        ASSERT_TRUE(clothStep(*gen, *p));
        const u32 cur = p->currentHalf(), prev = p->previousHalf();
        EXPECT_FLOAT_EQ(p->mScalarB[cur], p->mScalarB[prev] + 0.25f);
        EXPECT_FLOAT_EQ(p->mRotation[cur].x, p->mRotation[prev].x + 0.125f);
        clothExpectNear(p->mDirection[cur], 0.6f, 0.0f, 0.8f);
        const Vector4 wantPrevious = everyFrame ? p->mDirection[cur] : bornDirection;
        clothExpectNear(p->mDirection[prev], wantPrevious.x, wantPrevious.y, wantPrevious.z);
        ASSERT_TRUE(clothStep(*gen, *p));
        EXPECT_FLOAT_EQ(p->mRotation[p->currentHalf()].x, 0.125f + 0.0625f);
    }
}

// Counts that no longer match the record's cloth data (a record overwritten) give no grid: the
// step ends the particle and the draw passes it over.
TEST_F(ClothDrawTest, AParticleWhoseCountsNoLongerMatchItsClothDataIsNeitherSteppedNorDrawn) {
    buildCloth({});
    ASSERT_NE(gen, nullptr);
    struct Case {
        const char* what;
        u8 strands, nodes;
        u16 gridOffset;
    } cases[] = {
        {"one strand", 1, 4, 3 * 4 * 32}, {"more nodes", 3, 5, 3 * 4 * 32}, {"grid moved", 3, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        gen->freeAllParticles();
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = {0.0f, 0.0f, -20.0f, 0.0f};
            p->mColor[h] = 0xFF405060u;
        }
        p->mStrandCount = c.strands;
        p->mNodeCount = c.nodes;
        p->mGridOffset = c.gridOffset;
        EXPECT_EQ(gen->gridOf(*p), nullptr);
        std::vector<Vector4> work(256);
        gen->draw(mView.draw(), 256, work.data());
        EXPECT_EQ(mRecorder.commandCount(), 0u);
        EXPECT_FALSE(clothStep(*gen, *p));
    }
}

// The view's work area the draw lays a grid out in is reserved on the owner; more than the effect
// system's scratch holds fails and flags the owner.
TEST_F(ClothTest, TheWorkAreaIsReservedOnTheOwnerAndTooLargeAWorkAreaFails) {
    ClothShape shape;
    shape.strands = 8;
    shape.nodes = 16;
    buildCloth(shape);
    ASSERT_NE(gen, nullptr);
    sEffect* effect = sEffect::spInstance;
    ASSERT_NE(effect, nullptr);
    // The scratch size is the effect system's: put back whatever happens.
    struct Keep {
        sEffect* effect;
        u32 size;
        ~Keep() { effect->mTempBuffSize = size; }
    } keep{effect, effect->mTempBuffSize};
    const u32 bytes = (2 * 8 - 1) * 16 * 32;
    struct Case {
        u32 scratch;
        bool ok;
    } cases[] = {{bytes, true}, {bytes - 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scratch);
        effect->mTempBuffSize = c.scratch;
        mEffect->mWorkSize = 0;
        mEffect->mEffectFlags &= ~uEffect::kErrorWorkSize;
        EXPECT_EQ(gen->allocGpuBuffer(), c.ok);
        EXPECT_EQ(mEffect->mWorkSize, bytes);
        EXPECT_EQ((mEffect->mEffectFlags & uEffect::kErrorWorkSize) != 0, !c.ok);
    }
}

// With all four chain tracks, each on a clock of its own, every slot keeps its own track's time.
TEST_F(ClothTest, TheFourChainTracksKeepTheTimesOfTheirOwnClocks) {
    struct Track {
        u32 at; // in the chain parameter block
        bool wide;
        u32 source; // 0 age, 1 the manager's frames, 2 the owner's timer, 3 the linked effect's
    } tracks[4] = {{132, false, 1}, {136, true, 2}, {140, true, 0}, {134, false, 3}};
    ClothShape shape;
    shape.more = [&tracks](EflBuilder& b, u32 at) {
        for (u32 t = 0; t < 4; ++t) {
            const u32 track = kClothTracksAt + 0x10 * t;
            const u32 field = ClothBlock::kChainParams + tracks[t].at;
            if (tracks[t].wide)
                b.u32At(at, field, track);
            else
                b.u16At(at, field, track);
            clothTrack(b, at, track, clothFloatBits(1.0f), false);
            b.u32At(at, track, 1u | tracks[t].source << kKeyTrackTimeSourceShift);
        }
    };
    buildCloth(shape);
    ASSERT_NE(gen, nullptr);
    uEffect linked;
    linked.mTimer = 5;
    mEffect->mpLinkedEffect = &linked;
    // The effect outlives this body: it lets go of the linked one whatever happens.
    struct Unlink {
        uEffect* effect;
        ~Unlink() { effect->mpLinkedEffect = nullptr; }
    } unlink{mEffect.get()};
    mEffect->mTimer = 7;
    gen->mFrameCounter = 11;
    ClothParticle* p = cloth();
    ASSERT_NE(p, nullptr);
    const NodeChain& chain = gen->gridOf(*p)->mChain;
    const u32 clocks[4] = {3, 11, 7, 5}; // by source, the particle's age 3
    for (u32 step = 1; step <= 3; ++step)
        ASSERT_TRUE(clothStep(*gen, *p));
    for (u32 t = 0; t < 4; ++t)
        EXPECT_EQ(chain.mTrackTimes[t], clocks[tracks[t].source]) << t;
}

// An owner whose hook rewrites the colour and scalar it is handed, counting the calls.
class ClothHookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x11000000u + i;
        *static_cast<u32*>(scalar) = 0x321;
    }
    std::vector<u32> counts;
};

// The owner's hook, when the block's mode word asks for it, rewrites a cloth's colour at birth (both
// halves) and at each step (the current one).
TEST_F(ClothTest, TheOwnersHookRewritesTheColourOnlyWhenTheModeWordAsks) {
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked);
        auto owner = std::make_unique<ClothHookEffect>();
        ClothHookEffect* hook = owner.get();
        ClothShape shape;
        shape.more = [hooked](EflBuilder& b, u32 at) {
            b.u32At(at, PolygonBlock::kModeWord, hooked ? 1u : 0u);
        };
        buildCloth(shape, std::move(owner));
        ASSERT_NE(gen, nullptr);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hook->counts.size(), hooked ? 1u : 0u);
        EXPECT_EQ(p->mColor[0] == 0x11000000u && p->mColor[1] == 0x11000000u, hooked);
        EXPECT_EQ(p->mScalarA8[0] == 0x321u && p->mScalarA8[1] == 0x321u, hooked);
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(hook->counts.size(), hooked ? 2u : 0u);
        EXPECT_EQ(p->mScalarA8[p->currentHalf()] == 0x321u, hooked);
    }
}

// The colour between the halves at the frame fraction, per channel and rounded down; normal bytes
// only when the generator's draw options ask for them.
TEST_F(ClothDrawTest, TheColourIsBlendedAtTheFrameFractionAndNormalsFollowTheDrawOptions) {
    buildCloth({});
    ASSERT_NE(gen, nullptr);
    ClothParticle* p = cloth();
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h)
        p->mPos[h] = {0.0f, 0.0f, -20.0f, 0.0f};
    p->mColor[p->previousHalf()] = 0x80FF0040u;
    p->mColor[p->currentHalf()] = 0xFF01FF03u;
    gen->mTimeFraction8 = 64;
    // Each channel moves by floor((to - from) x 64 / 256).
    u32 want = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const s32 a = static_cast<s32>((0x80FF0040u >> shift) & 0xFFu);
        const s32 b = static_cast<s32>((0xFF01FF03u >> shift) & 0xFFu);
        want |= (static_cast<u32>(a + static_cast<s32>(std::floor((b - a) * 64 / 256.0))) & 0xFFu) << shift;
    }
    std::vector<Vector4> work(64);
    for (const bool normals : {false, true}) {
        SCOPED_TRACE(normals);
        mRecorder.clear();
        gen->mPacketFlags = normals ? gen->mPacketFlags | 0x80u : gen->mPacketFlags & ~0x80u;
        gen->draw(mView.draw(), 256, work.data());
        ASSERT_EQ(mRecorder.commandCount(), 6u);
        for (u32 q = 0; q < 6; ++q)
            for (u32 v = 0; v < 4; ++v) {
                EXPECT_EQ(mRecorder.vertexWord(q, v, 3), want);
                // Normal bytes and the flip byte: 128 + the flip code with normals, clear without.
                EXPECT_EQ(mRecorder.vertexWord(q, v, 6) >> 24, normals ? 128u : 0u);
            }
    }
}

// A directed cloth whose material asks for occlusion points names its particle's point and the
// material's radius on its quads.
TEST_F(ClothDrawTest, AnOcclusionMaterialLeavesTheParticlesPointOnItsQuads) {
    for (const u32 flags : {kDrawMaterialOcclusionPoint, 0u}) {
        SCOPED_TRACE(flags);
        mRecorder.clear();
        ClothShape shape;
        shape.strands = 2;
        shape.nodes = 3;
        shape.more = [flags](EflBuilder& b, u32 at) {
            b.u16At(at, 2, kClothHalfDirectional);
            b.u16At(at, PolygonBlock::kDirectionBlock, kClothMaterialAt);
            b.u32At(at, kClothMaterialAt, flags);
            b.f32At(at, kClothMaterialAt + 44, 1.5f);
        };
        buildCloth(shape);
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(gen->mDrawCode, ClothDrawCode::kClothDirected);
        ClothParticle* p = cloth();
        ASSERT_NE(p, nullptr);
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = {1.0f, 2.0f, -7.0f, 0.0f};
            p->mColor[h] = 0xFF203040u;
        }
        std::vector<Vector4> work(64);
        gen->draw(mView.draw(), 256, work.data());
        ASSERT_EQ(mRecorder.commandCount(), 2u);
        for (u32 c = 0; c < 2; ++c) {
            const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(c).mpStateBlock);
            const f32* point = block != nullptr ? block->mpOcclusionPoint : nullptr;
            if (flags == 0) {
                EXPECT_EQ(point, nullptr) << c;
                continue;
            }
            ASSERT_NE(point, nullptr) << c;
            EXPECT_EQ(point[0], 1.0f);
            EXPECT_EQ(point[1], 2.0f);
            EXPECT_EQ(point[2], -7.0f);
            EXPECT_EQ(point[3], 1.5f);
        }
    }
}

} // namespace cloth_polygon_test

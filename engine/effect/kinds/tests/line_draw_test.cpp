// The line kinds' draws: the colour and texture writers, the strips the CPU draws record (vertices,
// command words, depth, LOD, what is left out, the direction fade and occlusion points) and the
// segments and submit of the GPU line path.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/tests/gpu_particle_view.h"
#include "engine/effect/kinds/line_generators.h"

#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/prim/prim_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace line_draw_test {

using batch_test::FixedView;
using batch_test::RecordingBatch;
using effect_fixtures::EflBuilder;

// The kind codes go into the element's entry for the particle block. lineList also uses them to
// pick the offset of the line words, and build then expects a line generator to come out.
constexpr u32 kLineKind = 4;
constexpr u32 kTexlineKind = 3;
// Large enough for the material block at 0x200: its flag word and 11 floats take 48 bytes and end
// at 0x230. A longer material needs a larger block.
constexpr u32 kBlockBytes = 0x240;
constexpr u8 kBlendCode = 5;
// The two halves differ, so a vertex shows which one it took: the strips' mParam is the lower
// half, 0x1234.
constexpr u32 kVertexWord = 0xABCD1234u;
constexpr u32 kMaterialAt = 0x200;
// Particle block +2: bits 2 and 7 give every particle an extra (direction) block.
constexpr u16 kHalfExtraBlock = (1u << 2) | (1u << 7);
// Goes into the top four bits of the motion word, from bit 28 up.
constexpr u32 kChainNone = 4;
// Written to both halves of a particle, so blending between them gives 0x180 at any time fraction.
// A CPU vertex holds it less 0x8000, which is -0x7E80 as a signed 16-bit value.
constexpr u32 kScalar = 0x180;
// The key a particle carries: blend code in 5-15, and bits the command words clear or keep.
constexpr u32 kKey0 = (u32{kBlendCode} << 5) | 0x1Eu | (0x3FFu << 16) | (1u << 27);
// The second key word, which a CPU strip's command is expected to carry unchanged in mState.
constexpr u32 kKey1 = 0x12u;

constexpr const char* kTextureName = "fx\\line_draw_test";
constexpr const char* kAnimName = "fx\\line_draw_test_anim";
// The two cells' rectangles (ua, va, ub, vb), exact in binary.
constexpr f32 kCellRect[2][4] = {{0.125f, 0.25f, 0.625f, 0.875f}, {0.5f, 0.0625f, 0.75f, 1.0f}};

// The settings a test varies in its element. The defaults describe a plain line of three points in
// one colour, without smoothing or a material, so a test names just what it changes.
struct LineShape {
    u32 kind = kLineKind;
    u32 points = 3;
    u32 fadeMode = 0;
    u32 fadeParam = 0;
    u32 subdivisions = 0;
    u32 drawFlags = 0;     // particle block +4
    u16 half = 0;          // particle block +2
    u32 materialFlags = 0; // 0: no material block
    // Indexed from the float after the flag word. The tests use 3 to 6 for the four distances of
    // the distance fade and 10 for the last component of the occlusion point.
    f32 material[11] = {}; // the material's floats from +4
};

// Builds the bytes of a list with a single element, made of a common block, the particle block
// under test, a third block and a draw block. The block sits in the same place for both kinds, but
// the line words inside it start at an offset that depends on the kind.
effect_fixtures::EflImage lineList(const LineShape& shape) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, 8);
    const u32 at = b.addBlock(kBlockBytes);
    b.u16At(at, 2, shape.half);
    b.u8At(at, LineBlock::kBlendCode, kBlendCode);
    b.u32At(at, LineBlock::kFlags, shape.drawFlags);
    b.u32At(at, LineBlock::kVertexWord, kVertexWord);
    const u32 line = shape.kind == kTexlineKind ? LineBlock::kTexlineAt : LineBlock::kLineAt;
    // Points sit in bits 8-15, the fade parameter in 16-23, the fade mode in 24-27 and the chain
    // code from 28. Five points with mode 2 and the turn at point 2 give 0x42020500. The fields
    // are not masked, so a point count above 255 would spill into the fade parameter.
    b.u32At(at, line + LineBlock::kMotionWord,
            (shape.points << 8) | (shape.fadeParam << 16) | (shape.fadeMode << 24) | (kChainNone << 28));
    b.u16At(at, line + LineBlock::kSmoothing, static_cast<u16>(shape.subdivisions));
    // The offset of the material is stored along with its contents, so a shape with zero flags has
    // neither, even if its floats are filled in.
    if (shape.materialFlags != 0) {
        b.u16At(at, LineBlock::kDirectionBlock, kMaterialAt);
        b.u32At(at, kMaterialAt, shape.materialFlags);
        for (u32 i = 0; i < 11; ++i)
            b.f32At(at, kMaterialAt + 4 + 4 * i, shape.material[i]);
    }
    // The names must match those SetUp gave its in-memory texture and animation, which is how the
    // textured element gets its cells without files on disk.
    if (shape.kind == kTexlineKind) {
        b.name(at, effect_fixtures::EflLayout::kParticleTexture0, kTextureName);
        b.name(at, effect_fixtures::EflLayout::kParticleAnim, kAnimName);
    }
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {at, shape.kind}, {third, 0}, {draw, 0}});
    return b.build();
}

// A GPU buffer that keeps what a line draw hands it.
class RecordingLineBuffer final : public GpuParticleBuffer {
public:
    RecordingLineBuffer() : GpuParticleBuffer(kArena, 64) {}

    // Counts the call before returning the chosen result, so a refused begin still shows in
    // `begun`. A test can thus tell a draw that was refused from one that never asked.
    s32 begin(cDraw*) override {
        ++begun;
        return beginResult;
    }
    // Refuses every particle pushed this way; a line draw is expected to hand over its segments
    // through pushLineSegment instead.
    s32 push(cDraw*, const void*) override { return GpuParticleStatus::kRefused; }
    // Copies the two key words out of the caller's array, so they can be checked after the draw
    // has returned.
    s32 draw(cDraw*, u32, u32 count, const u32 sortKey[2], s32 depth) override {
        draws.push_back({count, {sortKey[0], sortKey[1]}, depth});
        return GpuParticleStatus::kOk;
    }
    // Stores both ends by value, because the vertices belong to the caller and need not outlive
    // the call.
    u32 pushLineSegment(cDraw*, const GpuLineVertex* a, const GpuLineVertex* b) override {
        segments.push_back({*a, *b});
        return 0;
    }

    struct Draw {
        u32 count;
        u32 key[2];
        s32 depth;
    };
    struct Segment {
        GpuLineVertex a, b;
    };
    // These records and the chosen result last for the whole test, across build and hookBuffer. A
    // test that loops over cases has to reset the ones it counts.
    u32 begun = 0;
    s32 beginResult = GpuParticleStatus::kOk;
    std::vector<Draw> draws;
    std::vector<Segment> segments;
};

class LineDrawTest : public ResourceFolderTest {
protected:
    LineDrawTest() : mView(identityMatrix(), identityMatrix()) { gpu_particle_test::giveLayouts(mView); }

    // The effect system scope must exist before the resources are made, and the texture and
    // animation before any build, since a textured element refers to them by name.
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        mTexture = effect_fixtures::memoryTexture(kTextureName, 64, 32);
        ASSERT_TRUE(mTexture);
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        // Cell c of pattern 0 sits at body +32 + 24 c; its rectangle at +8.
        for (u32 c = 0; c < 2; ++c)
            for (u32 k = 0; k < 4; ++k)
                anim.putU32(effect_fixtures::EanImage::kBodyStart + 32 + 24 * c + 8 + 4 * k,
                            std::bit_cast<u32>(kCellRect[c][k]));
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    // Runs in the reverse order of use. The generator gets its own buffer back while it still
    // exists, the effect goes before the list it was set up from, and the scope goes after all
    // resources held in the fixture.
    void TearDown() override {
        unhookBuffer();
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mTexture.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }

    // The element set up, and its pool laid out again in a test-held buffer for textured-line
    // records with `shape.points` own points each, so that the particles a test fills do not
    // depend on the layout the generator's own init chose; a work area for the largest strip.
    void build(const LineShape& shape) {
        // Must come before the effect is reset: mHooked points to the old effect's generator and
        // would dangle after it, and that generator would be destroyed with the recorder still in
        // place of its own buffer.
        unhookBuffer();
        mEffect.reset();
        mList.reset();
        // The counter gives each build a list name of its own, so a second build in the same test
        // does not reuse the name of the first.
        const std::string name = "fx\\line_draw_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), lineList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        // The element's generator is taken from the top of the effect's managers. The cast gives
        // null if the kind did not produce a line generator, which the next check catches before
        // the pointer is used.
        gen = dynamic_cast<cParticleGeneratorLine*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        mPoints = shape.points;
        // Both kinds get the larger textured record, so a plain line fits as well. This call has
        // to come before mBufferSize is read, since the size of the pool follows from the layout.
        ASSERT_TRUE(gen->setRecordLayout(sizeof(TexlineParticle),
                                         cParticleGenerator::workSizeForType(mPoints, 0, 0)));
        // The size is in bytes and the pool in 16-byte vectors. The extra one covers the remainder
        // of the division: 40 bytes give 40 / 16 + 1 = 3 vectors, or 48 bytes.
        mPool.assign(gen->mBufferSize / 16 + 1, Vector4{});
        ASSERT_TRUE(gen->setBuffer(mPool.data()));
        // Each gap between two points takes `subdivisions` more: 4 points with 1 subdivision make
        // 4 + 3 x 1 = 7, and a single point stays 1. The test for zero keeps the unsigned mPoints
        // - 1 from wrapping to a huge count.
        const u32 strip = mPoints + (mPoints > 0 ? mPoints - 1 : 0) * shape.subdivisions;
        // Four vectors for each strip point, one for each stored point and one to spare, so 4
        // points smoothed to 7 get 7 x 4 + 4 + 1 = 33.
        mWork.assign(strip * 4 + mPoints + 1, Vector4{});
    }
    void* work() { return mWork.data(); }

    // A line of the element's point count at `at` + offsets[i], both halves alike.
    LineParticle* line(const Vector4& at, const std::vector<Vector4>& offsets, u32 colourA, u32 colourB) {
        // A full pool gives null. It is reported here and passed on, so the callers check the
        // result again before they write through it.
        ParticleRecord* r = gen->allocParticle(0);
        EXPECT_NE(r, nullptr);
        if (r == nullptr)
            return nullptr;
        auto* p = static_cast<LineParticle*>(r);
        // With both halves equal the line stands still, whatever the time fraction. A test that
        // wants to see the blend changes one half afterwards.
        p->mPos[0] = p->mPos[1] = at;
        for (u32 h = 0; h < 2; ++h) {
            p->mColor[h][0] = colourA;
            p->mColor[h][1] = colourB;
        }
        p->mMotionWord = gen->motionWord();
        p->mScalarA8[0] = p->mScalarA8[1] = kScalar;
        p->mDrawKey[0] = kKey0;
        p->mDrawKey[1] = kKey1;
        p->mTexIndex = 9;
        // The points lie directly behind the record, in three runs of mPoints vectors: the offsets
        // of half 0, those of half 1, and the world positions. The start is taken from
        // mRecordSize, not from sizeof, because build chose the record size.
        auto* trail = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
        for (u32 i = 0; i < mPoints; ++i) {
            // Points without an offset of their own sit at the particle, so a caller may pass
            // fewer offsets than points, or none.
            const Vector4 o = i < offsets.size() ? offsets[i] : Vector4{};
            trail[i] = trail[mPoints + i] = o;
            trail[2 * mPoints + i] = {at.x + o.x, at.y + o.y, at.z + o.z, 0.0f};
        }
        // Textured particles also need a pattern and a frame. The default cursor and frame 0 in
        // both halves select the first cell, which tests may then change.
        if (dynamic_cast<cParticleGeneratorTexline*>(gen) != nullptr) {
            auto* t = static_cast<TexlineParticle*>(p);
            t->mPattern = FrameAnimCursor{};
            t->mFrame[0] = t->mFrame[1] = 0.0f;
        }
        return p;
    }
    // Points along x, 1 apart, from the particle.
    std::vector<Vector4> along(u32 n) const {
        std::vector<Vector4> out;
        for (u32 i = 0; i < n; ++i)
            out.push_back({static_cast<f32>(i), 0.0f, 0.0f, 0.0f});
        return out;
    }
    // The code picks the draw path and the alpha is in 256ths, so the default of 256 leaves the
    // colours as they are. Uses the fixture's view; tests with an eye of their own call gen->draw
    // directly.
    void draw(u8 code, u32 alpha = 256) {
        gen->mDrawCode = code;
        gen->draw(mView.draw(), alpha, work());
    }
    // The recorder in place of the generator's buffer until unhooked.
    void hookBuffer() {
        unhookBuffer();
        // The generator's own pointer is kept, even when it is null, so that unhookBuffer can
        // restore exactly what was there.
        mOwnBuffer = gen->mpGpuBuffer;
        gen->mpGpuBuffer = &mLines;
        mHooked = gen;
    }
    // Does nothing without a hook, so build, TearDown and hookBuffer can call it at any time.
    // mHooked tells whether a hook is in place, since the saved buffer itself may be null.
    void unhookBuffer() {
        if (mHooked != nullptr)
            mHooked->mpGpuBuffer = mOwnBuffer;
        mHooked = nullptr;
        mOwnBuffer = nullptr;
    }
    // Vertex `v` of command `c` as the line vertex it holds.
    LineVertex vertex(u32 c, u32 v) const {
        LineVertex out{};
        std::memcpy(&out, static_cast<const u8*>(mRecorder.command(c).mpVertices) + v * sizeof out,
                    sizeof out);
        return out;
    }

    // Optional, so that SetUp can create it after the base class is ready and TearDown can end it
    // before the base class is torn down.
    std::optional<particle_test::EffectSystemScope> mScope;
    gpu_particle_test::SoftwareGpuScope mDevice;
    billboard_test::GpuParticleScope mGpu;
    RecordingBatch mRecorder;
    FixedView mView;
    RecordingLineBuffer mLines;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::vector<Vector4> mPool; // outlives the effect, whose generator lays its records there
    std::unique_ptr<uEffect> mEffect;
    // The scratch memory handed to each draw, sized in build from the point count and the
    // subdivisions. It has to grow with any test that draws more points than its shape states.
    std::vector<Vector4> mWork;
    // Points into mEffect and is replaced by each build, so a pointer to the generator or to one
    // of its particles must not be kept across a build.
    cParticleGeneratorLine* gen = nullptr;
    cParticleManager* mHooked = nullptr;
    GpuParticleBuffer* mOwnBuffer = nullptr;
    u32 mPoints = 0;
    u32 mBuilt = 0;
};

// ---- the writers ----

TEST_F(LineDrawTest, TheFadeModesBlendColourAToBAlongThePointsByTheirProfiles) {
    // Red runs 0 to 0xF0 as t runs 0 to 256; the profiles over 5 points with the turn at point 2,
    // and over 9 resampled points, where the turn moves to 2 x 8 / 4 = point 4.
    struct Case {
        const char* what;
        u32 mode;
        u32 count; // 0: the plain writer
        std::vector<u32> red;
    } cases[] = {
        {"1: a ramp to the last point", 1, 0, {0, 60, 120, 180, 240}},
        {"2: B at the turn, A at both ends", 2, 0, {0, 120, 240, 120, 0}},
        {"3: A up to the turn, then a ramp", 3, 0, {0, 0, 0, 120, 240}},
        {"4: a ramp to the turn, then B", 4, 0, {0, 120, 240, 240, 240}},
        {"5: A first, B at all others", 5, 0, {0, 240, 240, 240, 240}},
        {"2 resampled to 9 points", 2, 9, {0, 60, 120, 180, 240, 180, 120, 60, 0}},
    };
    // Red rises by 240 in all. In mode 1 each of the 4 steps adds 60; in mode 2 the turn is
    // reached after 2 steps, so each adds 120; over 9 points the turn is 4 steps away and each
    // adds 60 again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({.points = 5, .fadeMode = c.mode, .fadeParam = 2});
        LineParticle* p = line({}, along(5), 0xFF000000u, 0xFF0000F0u);
        ASSERT_NE(p, nullptr);
        RibbonPoint points[9] = {};
        const bool written = c.count == 0 ? gen->writeColors(*p, points, 128)
                                          : gen->writeColorsResampled(*p, points, 128, c.count);
        ASSERT_TRUE(written);
        ASSERT_EQ(c.red.size(), c.count == 0 ? 5u : c.count);
        for (u32 i = 0; i < c.red.size(); ++i) {
            SCOPED_TRACE(i);
            // Both ends' alpha scaled by the draw's 128.
            EXPECT_EQ(points[i].mColor, 0x7F000000u | c.red[i]);
            EXPECT_EQ(points[i].mScalar, kScalar);
        }
    }
}

// Without a fade colour A alone decides, so an opaque colour B does not save the line. With a fade
// one visible end is enough, even at alpha 1. The draw's alpha counts too: 0xFF x 1 >> 8 is 0,
// which hides an opaque line.
TEST_F(LineDrawTest, FullyTransparentLinesAreNotWrittenAndRecordNoCommand) {
    struct Case {
        const char* what;
        u32 mode;
        u32 colourA, colourB;
        u32 alpha;
        bool drawn;
    } cases[] = {
        {"one colour, alpha 0", 0, 0x00FFFFFFu, 0xFFFFFFFFu, 256, false},
        {"faded, both ends alpha 0", 1, 0x00FFFFFFu, 0x00FFFFFFu, 256, false},
        {"the draw's alpha scales 0xFF to 0", 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, false},
        {"faded, one end seen", 1, 0x00FFFFFFu, 0x01FFFFFFu, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({.points = 3, .fadeMode = c.mode});
        // The recorder outlives the cases, so each one starts from an empty record.
        mRecorder.clear();
        ASSERT_NE(line({0.0f, 0.0f, 0.5f, 0.0f}, along(3), c.colourA, c.colourB), nullptr);
        draw(LineDrawCode::kLine, c.alpha);
        EXPECT_EQ(mRecorder.commandCount(), c.drawn ? 1u : 0u);
    }
}

TEST_F(LineDrawTest, AOnePointLineIsSkippedBeforeAnyFadeAndTheResampledWriterNeverDividesByZero) {
    // Smoothing on sends the line to the resampled writer, which scales its fade by n - 1.
    build({.points = 1, .fadeMode = 1, .fadeParam = 3, .subdivisions = 2});
    LineParticle* p = line({0.0f, 0.0f, 0.5f, 0.0f}, {}, 0xFF000000u, 0xFF0000FFu);
    ASSERT_NE(p, nullptr);
    for (const u8 code : {LineDrawCode::kLine, LineDrawCode::kLineDirected}) {
        draw(code);
        EXPECT_EQ(mRecorder.commandCount(), 0u) << "code " << u32{code};
    }
    // With the recorder in place, even a begin without a segment would be noticed. The GPU path
    // must leave the line out before it opens the buffer.
    hookBuffer();
    draw(LineDrawCode::kLineGpu);
    EXPECT_TRUE(mLines.segments.empty());
    EXPECT_EQ(mLines.begun, 0u);

    // Calls the writer directly, past the draw's check on the point count. The particle has one
    // point of its own but three are asked for, and the first must still get colour A and the last
    // colour B.
    RibbonPoint points[3] = {};
    ASSERT_TRUE(gen->writeColorsResampled(*p, points, 256, 3));
    EXPECT_EQ(points[0].mColor, 0xFF000000u);
    EXPECT_EQ(points[2].mColor, 0xFF0000FFu);
}

// The rectangle entries are ua, va, ub, vb. Cell 0 along v therefore keeps u at 0.125 and runs v
// from 0.25 to 0.875; transposed, it keeps v at 0.875 and runs u from 0.125 to 0.625. Each flip
// reverses the run of its own axis and leaves the other layout alone.
TEST_F(LineDrawTest, TheTexturedLineRunsFromTheCellsStartToItsEndByThePatternFlags) {
    const f32* r0 = kCellRect[0];
    const f32* r1 = kCellRect[1];
    struct Case {
        const char* what;
        u16 flags;
        f32 frame;
        u32 count;
        f32 s[2], e[2];
    } cases[] = {
        {"along v", 0, 0.0f, 2, {r0[0], r0[1]}, {r0[0], r0[3]}},
        {"along v, flipped", TexlineParticle::kFlipV, 0.0f, 2, {r0[0], r0[3]}, {r0[0], r0[1]}},
        {"a flip of u does not turn v", TexlineParticle::kFlipU, 0.0f, 2, {r0[0], r0[1]}, {r0[0], r0[3]}},
        {"transposed: v is vb, u runs", TexlineParticle::kTranspose, 0.0f, 2, {r0[0], r0[3]}, {r0[2], r0[3]}},
        {"transposed and flipped in u",
         TexlineParticle::kTranspose | TexlineParticle::kFlipU,
         0.0f,
         2,
         {r0[2], r0[3]},
         {r0[0], r0[3]}},
        {"a flip of v does not turn the transposed",
         TexlineParticle::kTranspose | TexlineParticle::kFlipV,
         0.0f,
         2,
         {r0[0], r0[3]},
         {r0[2], r0[3]}},
        {"the frame's cell", 0, 1.0f, 2, {r1[0], r1[1]}, {r1[0], r1[3]}},
        {"five points", TexlineParticle::kTranspose, 0.0f, 5, {r0[0], r0[3]}, {r0[2], r0[3]}},
        {"one point takes the end", 0, 0.0f, 1, {r0[0], r0[3]}, {r0[0], r0[3]}},
    };
    build({.kind = kTexlineKind, .points = 2});
    auto* tex = dynamic_cast<cParticleGeneratorTexline*>(gen);
    ASSERT_NE(tex, nullptr);
    auto* p = static_cast<TexlineParticle*>(line({}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu));
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One particle serves all cases, so the flags and both frames are set anew each time.
        // Equal frames keep the chosen cell independent of the time fraction.
        p->mPattern.mFlags = c.flags;
        p->mFrame[0] = p->mFrame[1] = c.frame;
        RibbonPoint points[5] = {};
        ASSERT_TRUE(tex->writeTexCoords(*p, points, c.count));
        // With a single point the first and the last are the same, and the check of the end below
        // covers it.
        if (c.count > 1) {
            EXPECT_EQ(points[0].u, c.s[0]);
            EXPECT_EQ(points[0].v, c.s[1]);
        }
        EXPECT_EQ(points[c.count - 1].u, c.e[0]);
        EXPECT_EQ(points[c.count - 1].v, c.e[1]);
        // The points between lie evenly on the way. For the transposed case with five points,
        // point 1 has w = 0.25 and u = 0.125 + 0.5 x 0.25 = 0.25.
        for (u32 i = 1; i + 1 < c.count; ++i) {
            const f32 w = static_cast<f32>(i) / static_cast<f32>(c.count - 1);
            EXPECT_FLOAT_EQ(points[i].u, c.s[0] + (c.e[0] - c.s[0]) * w) << "point " << i;
            EXPECT_FLOAT_EQ(points[i].v, c.s[1] + (c.e[1] - c.s[1]) * w) << "point " << i;
        }
    }
    // Both colour writers write the coordinates as well, the resampled one over its own count.
    p->mPattern.mFlags = 0;
    p->mFrame[0] = p->mFrame[1] = 0.0f;
    RibbonPoint fixed[2] = {};
    ASSERT_TRUE(tex->writeColors(*p, fixed, 256));
    EXPECT_EQ(fixed[0].v, r0[1]);
    EXPECT_EQ(fixed[1].v, r0[3]);
    RibbonPoint resampled[5] = {};
    ASSERT_TRUE(tex->writeColorsResampled(*p, resampled, 256, 5));
    EXPECT_EQ(resampled[0].v, r0[1]);
    EXPECT_EQ(resampled[4].v, r0[3]);
}

TEST_F(LineDrawTest, ATexturedLineWithoutAnAnimationDrawsNothingAndRaisesNoError) {
    build({.kind = kTexlineKind, .points = 2});
    auto* tex = dynamic_cast<cParticleGeneratorTexline*>(gen);
    ASSERT_NE(tex, nullptr);
    auto* p =
        static_cast<TexlineParticle*>(line({0.0f, 0.0f, 0.5f, 0.0f}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu));
    ASSERT_NE(p, nullptr);
    // The list's own record, put back after the draw.
    EffectElementInfo* info = gen->mpElementInfo;
    ASSERT_NE(info, nullptr);
    rEffectAnim* anim = info->mpEffectAnim;
    info->mpEffectAnim = nullptr;
    // Taken before the draw and compared after it: a missing animation must not change the
    // effect's flags.
    const u32 flags = mEffect->mEffectFlags;
    RibbonPoint points[2] = {};
    // The results are kept and checked after the animation is back, so the list is whole again
    // before any check can report.
    const bool coords = tex->writeTexCoords(*p, points, 2);
    const bool colours = tex->writeColors(*p, points, 256);
    draw(TexlineDrawCode::kLine);
    info->mpEffectAnim = anim;
    EXPECT_FALSE(coords);
    EXPECT_FALSE(colours);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
    EXPECT_EQ(mEffect->mEffectFlags, flags);
    // With it back the same line draws.
    draw(TexlineDrawCode::kLine);
    EXPECT_EQ(mRecorder.commandCount(), 1u);
}

// ---- the CPU strips ----

TEST_F(LineDrawTest, AThreePointLineIsOneVertexAPointAndOneCommandOfTheParticlesKeys) {
    build({.points = 3});
    const Vector4 at{1.0f, 2.0f, 0.5f, 0.0f};
    const std::vector<Vector4> offsets = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, -1.0f, 0.0f, 0.0f}, {1.0f, 0.25f, -0.25f, 0.0f}};
    ASSERT_NE(line(at, offsets, 0x80102030u, 0xFFFFFFFFu), nullptr);
    draw(LineDrawCode::kLine);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& c = mRecorder.command(0);
    EXPECT_EQ(c.mVertexCount, 3u);
    EXPECT_EQ(c.mIndexCount, 5u);
    // Bits 1-4 and 16-25 cleared, bit 0 set; the rest of the key as it was.
    EXPECT_EQ(c.mFlags, (u32{kBlendCode} << 5) | (1u << 27) | 1u);
    EXPECT_EQ(c.mState, kKey1);

    // Each position is the particle's plus the offset, as in y = 2 - 1 = 1 for the second point.
    // Without a fade all three take colour A, though colour B is white. The 9 is the particle's
    // texture index, and the coordinates stay 0 for a plain line.
    const LineVertex expected[3] = {
        {1.0f, 2.0f, 0.5f, 0x80102030u, {0, 0}, 0x1234, -0x7E80, {}, 9},
        {1.5f, 1.0f, 0.5f, 0x80102030u, {0, 0}, 0x1234, -0x7E80, {}, 9},
        {2.0f, 2.25f, 0.25f, 0x80102030u, {0, 0}, 0x1234, -0x7E80, {}, 9},
    };
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LineVertex v = vertex(0, i);
        EXPECT_EQ(v.x, expected[i].x);
        EXPECT_EQ(v.y, expected[i].y);
        EXPECT_EQ(v.z, expected[i].z);
        EXPECT_EQ(v.mColor, expected[i].mColor);
        EXPECT_EQ(v.mUv[0], expected[i].mUv[0]);
        EXPECT_EQ(v.mUv[1], expected[i].mUv[1]);
        EXPECT_EQ(v.mParam, expected[i].mParam);
        EXPECT_EQ(v.mScalar, expected[i].mScalar);
        EXPECT_EQ(v.mTextureIndex, expected[i].mTextureIndex);
    }
}

TEST_F(LineDrawTest, ATexturedLinesVerticesCarryItsCoordinatesAndItsCommandTheBatchTexture) {
    build({.kind = kTexlineKind, .points = 3});
    auto* p =
        static_cast<TexlineParticle*>(line({0.0f, 0.0f, 0.5f, 0.0f}, along(3), 0xFFFFFFFFu, 0xFFFFFFFFu));
    ASSERT_NE(p, nullptr);
    p->mPattern.mFlags = TexlineParticle::kTranspose;
    draw(TexlineDrawCode::kLine);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    // u from ua to ub at v = vb (0.875), in 4096ths truncated: 0.125, 0.375 and 0.625.
    const s16 u[3] = {512, 1536, 2560};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertex(0, i).mUv[0], u[i]);
        EXPECT_EQ(vertex(0, i).mUv[1], 3584);
    }
    const PrimRecord& c = mRecorder.command(0);
    // Bits 16-25 are masked out here, unlike for the plain line, where they must be zero. The
    // texture is checked through the batch's first entry instead.
    EXPECT_EQ(c.mFlags & ~(0x3FFu << 16), (u32{kBlendCode} << 5) | (1u << 27) | 1u);
    EXPECT_EQ(mRecorder.textureEntry(0).mpObjects[0], static_cast<const void*>(mTexture.as<rTexture>()));
}

TEST_F(LineDrawTest, LodThreeDrawsOnlyTheParticlesWhosePoolIndexIsAMultipleOfFour) {
    struct Case {
        const char* what;
        sEffect::LODRange range; // table 0: level 1 from the start on, 3 from the end on
        std::vector<u32> drawn;
    } cases[] = {
        {"level 0", {1000.0f, 2000.0f}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"level 3", {0.0f, 0.0f}, {0, 4}},
    };
    for (const u8 code : {LineDrawCode::kLine, LineDrawCode::kLineDirected}) {
        build({.points = 2});
        // Clears bits 8-11 of the draw bits, as the cases set the range of LOD table 0 and no
        // other.
        gen->mDrawBits &= ~0xF00u;
        for (u32 i = 0; i < 8; ++i)
            ASSERT_NE(line({static_cast<f32>(i), 0.0f, 0.5f, 0.0f}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu),
                      nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", code " << u32{code});
            mRecorder.clear();
            sEffect::spInstance->mLOD[0] = c.range;
            draw(code);
            // Particle i was placed at x = i with its first point at offset 0, so the x of a
            // command's first vertex is the pool index of its particle. This relies on a fresh
            // pool giving out its indices in order.
            std::vector<u32> drawn;
            for (u32 k = 0; k < mRecorder.commandCount(); ++k)
                drawn.push_back(static_cast<u32>(vertex(k, 0).x));
            EXPECT_EQ(drawn, c.drawn);
        }
    }
}

TEST_F(LineDrawTest, AFarDepthGivesEachLineTheDepthOfItsFirstPointBelow0x7fff) {
    // The eye at the origin looking down -z; the clip depth is the distance over 40000.
    Matrix44 projection = identityMatrix();
    // With an otherwise identity matrix w stays 1, so a point at z = -100 gets a depth of 100 /
    // 40000 = 0.0025.
    projection.m[2][2] = -1.0f / 40000.0f;
    FixedView far(identityMatrix(), projection);
    build({.points = 2, .drawFlags = ParticleDrawFlags::kFixedFarDepth});
    // One value that comes out exactly, one whose fraction is cut off (2500.5 to 2500), and one
    // beyond the range, which is held at 0x7FFE, or 32766. The depth is read back from 15 bits of
    // the sort key, starting at bit 12.
    const f32 distances[] = {100.0f, 2500.5f, 33000.0f};
    // The particle at the eye: only the first point tells the distance.
    for (const f32 d : distances)
        ASSERT_NE(line({}, {{0.0f, 0.0f, -d, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}}, 0xFFFFFFFFu, 0xFFFFFFFFu),
                  nullptr);
    gen->mDrawCode = LineDrawCode::kLine;
    gen->draw(far.draw(), 256, work());
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    const u32 expected[] = {100, 2500, 0x7FFE};
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ((mRecorder.command(k).mSortKey >> 12) & 0x7FFFu, expected[k]) << "line " << k;
}

TEST_F(LineDrawTest, ADirectedDrawBeginsNoBatchWhenNoParticleSurvivesTheLod) {
    struct Case {
        const char* what;
        u8 code;
        bool particleAtOne; // pool index 1, which LOD 1 skips
        u32 batches;
    } cases[] = {
        {"plain, no particle: the batch is begun", LineDrawCode::kLine, false, 1},
        {"directed, no particle", LineDrawCode::kLineDirected, false, 0},
        {"directed, the only particle thinned out", LineDrawCode::kLineDirected, true, 0},
        {"textured directed, the only particle thinned out", TexlineDrawCode::kLineDirected, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two generators have draw codes of their own, so the kind has to follow the code of
        // the case.
        build({.kind = c.code == TexlineDrawCode::kLineDirected ? kTexlineKind : kLineKind, .points = 2});
        gen->mDrawBits &= ~0xF00u;
        sEffect::spInstance->mLOD[0] = {0.0f, 1000.0f}; // level 1
        // An index cannot be chosen directly. Two particles are made and the first is freed, which
        // leaves the one at index 1 as the only live particle.
        if (c.particleAtOne) {
            LineParticle* first = line({}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu);
            ASSERT_NE(line({}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
            ASSERT_NE(first, nullptr);
            gen->freeParticle(first);
        }
        // The count runs on over all cases, so each one compares the difference made by its own
        // draw.
        const u32 before = mRecorder.batchesBegun;
        draw(c.code);
        EXPECT_EQ(mRecorder.batchesBegun - before, c.batches);
        EXPECT_EQ(mRecorder.commandCount(), 0u);
    }
}

// ---- the direction fade ----

TEST_F(LineDrawTest, APerParticleFadeWithoutAParticleBlockFadesByTheGenerator) {
    // The eye 5 above the generator, the line 500 away: the distance fade is 0.5 at the generator
    // and 1 at the particle (0 at 0, full from 10 to 1000, 0 from 2000).
    FixedView eye(batch_test::viewFromHeight(0.0f, 5.0f), identityMatrix());
    struct Case {
        const char* what;
        u16 half;
        u32 alpha;
    } cases[] = {
        {"with a block per particle: the particle's fade", kHalfExtraBlock, 0xFF},
        {"without: the generator's", 0, 0xFF * 128 >> 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineShape shape{.points = 2, .half = c.half};
        shape.materialFlags = kDrawMaterialPerParticleFade | kDrawMaterialDistanceFade;
        // Entries 3 to 6 are the distances 0, 10, 1000 and 2000. At the generator, 5 away, the
        // fade is 5 / 10 = 0.5, or 128 in 256ths, and 0xFF x 128 >> 8 gives 0x7F. At 500 it is
        // full and the alpha stays 0xFF.
        const f32 material[11] = {0, 0, 0, 0.0f, 10.0f, 1000.0f, 2000.0f, 0, 0, 0.0f, 0};
        std::copy(std::begin(material), std::end(material), shape.material);
        build(shape);
        // Confirms that the block's half word really turned the extra block on or off; otherwise
        // both cases could test the same path.
        EXPECT_EQ(gen->mExtraPointSize != 0, c.half != 0);
        mRecorder.clear();
        ASSERT_NE(line({0.0f, 0.0f, -495.0f, 0.0f}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
        gen->mDrawCode = LineDrawCode::kLineDirected;
        gen->draw(eye.draw(), 256, work());
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        EXPECT_EQ(vertex(0, 0).mColor >> 24, c.alpha);
    }
}

TEST_F(LineDrawTest, AnOcclusionElementDrawsNothingOnTheCpuWhileOcclusionDrawsAreOffButDrawsOnTheGpu) {
    struct Case {
        u32 kind;
        u8 code;
        bool drawnWhenOff;
    } cases[] = {
        {kLineKind, LineDrawCode::kLineDirected, false},
        {kTexlineKind, TexlineDrawCode::kLineDirected, false},
        {kLineKind, LineDrawCode::kLineGpuDirected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << u32{c.code});
        LineShape shape{.kind = c.kind, .points = 2};
        shape.materialFlags = kDrawMaterialOcclusionPoint;
        // The last material float is expected back as the fourth component of the occlusion point,
        // after the particle's position.
        shape.material[10] = 2.5f;
        build(shape);
        // Needed for the GPU case and put in place for all three, so the loop body can stay the
        // same.
        hookBuffer();
        const Vector4 at{0.25f, 0.5f, 0.5f, 0.0f};
        ASSERT_NE(line(at, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "on" : "off");
            (*mScope)->setOcclusionParticleDraw(on);
            mRecorder.clear();
            mLines.segments.clear();
            mLines.draws.clear();
            const u32 batches = mRecorder.batchesBegun;
            draw(c.code);
            const bool drawn = on || c.drawnWhenOff;
            // The GPU path has the same result with the switch on and off: one segment and one
            // submit. The checks after this are for CPU commands, so the case ends here.
            if (c.code == LineDrawCode::kLineGpuDirected) {
                EXPECT_EQ(mLines.segments.size(), 1u);
                EXPECT_EQ(mLines.draws.size(), 1u);
                continue;
            }
            ASSERT_EQ(mRecorder.commandCount(), drawn ? 1u : 0u);
            if (!drawn) {
                EXPECT_EQ(mRecorder.batchesBegun, batches) << "no batch is begun";
                continue;
            }
            // The line carries its particle's occlusion point.
            const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(0).mpStateBlock);
            ASSERT_NE(block, nullptr);
            ASSERT_NE(block->mpOcclusionPoint, nullptr);
            EXPECT_EQ(block->mpOcclusionPoint[0], at.x);
            EXPECT_EQ(block->mpOcclusionPoint[1], at.y);
            EXPECT_EQ(block->mpOcclusionPoint[2], at.z);
            EXPECT_EQ(block->mpOcclusionPoint[3], 2.5f);
        }
    }
}

// ---- the GPU segments ----

TEST_F(LineDrawTest, EachLineIsItsFirstSegmentFromColourAToColourBWithItsScalar) {
    build({.points = 3});
    hookBuffer();
    // The same moment in two forms, a float and 256ths. They have to agree, or values blended with
    // one would not match those blended with the other.
    gen->mTimeFraction = 0.5f;
    gen->mTimeFraction8 = 128;
    LineParticle* p = line({1.0f, 2.0f, 3.0f, 0.0f},
                           {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 4.0f, 6.0f, 0.0f}, {2.0f, 8.0f, 12.0f, 0.0f}},
                           0xFF0000FFu, 0x8000FF00u);
    ASSERT_NE(p, nullptr);
    // Colour B's halves 0x80 and 0x40 in alpha: 0x60 at the middle, then halved by the draw.
    p->mColor[p->previousHalf()][1] = 0x4000FF00u;
    // Half way between 0x100 and 0x200 is 0x180, a value neither half holds, so a draw that took
    // one half unblended would fail.
    p->mScalarA8[p->previousHalf()] = 0x100;
    p->mScalarA8[p->currentHalf()] = 0x200;
    draw(LineDrawCode::kLineGpu, 128);
    EXPECT_EQ(mLines.begun, 1u);
    ASSERT_EQ(mLines.segments.size(), 1u);
    const GpuLineVertex& a = mLines.segments[0].a;
    const GpuLineVertex& b = mLines.segments[0].b;
    // The first two points, at the particle and one step on.
    EXPECT_EQ(std::vector<f32>({a.x, a.y, a.z}), (std::vector<f32>{1.0f, 2.0f, 3.0f}));
    // The particle's position plus the second offset: 1 + 1, 2 + 4 and 3 + 6. The third point
    // would be at (3, 10, 15), and no segment leads to it.
    EXPECT_EQ(std::vector<f32>({b.x, b.y, b.z}), (std::vector<f32>{2.0f, 6.0f, 9.0f}));
    EXPECT_EQ(a.mColor, 0x7F0000FFu);
    EXPECT_EQ(b.mColor, 0x3000FF00u);
    EXPECT_EQ(a.mZero[0], 0.0f);
    EXPECT_EQ(b.mZero[2], 0.0f);
    // Scalar 0x180 at the middle: (0x180 - 0x8000) << 16 | 0x8100.
    EXPECT_EQ(a.mScalar, 0x81808100u);
    EXPECT_EQ(b.mScalar, 0x81808100u);
    ASSERT_EQ(mLines.draws.size(), 1u);
    EXPECT_EQ(mLines.draws[0].count, 1u);
    // The submit's key holds just the blend code, without the other bits set in the particle's
    // key, and the second word is the generator's packet flags, not kKey1.
    EXPECT_EQ(mLines.draws[0].key[0], u32{kBlendCode} << 5);
    EXPECT_EQ(mLines.draws[0].key[1], gen->mPacketFlags);
}

TEST_F(LineDrawTest, ThePlainGpuDrawSubmitsWithoutASegmentAndTheDirectedOneDoesNot) {
    struct Case {
        const char* what;
        u8 code;
        bool transparentLine;
        u32 draws;
    } cases[] = {
        {"22, no particle", LineDrawCode::kLineGpu, false, 1},
        {"22, a transparent line", LineDrawCode::kLineGpu, true, 1},
        {"46, no particle", LineDrawCode::kLineGpuDirected, false, 0},
        {"46, a transparent line", LineDrawCode::kLineGpuDirected, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({.points = 2});
        hookBuffer();
        // The recorder is shared by the cases and hookBuffer does not empty it, so the counters
        // are cleared by hand.
        mLines.begun = 0;
        mLines.draws.clear();
        mLines.segments.clear();
        if (c.transparentLine) {
            ASSERT_NE(line({}, along(2), 0x00FFFFFFu, 0x00FFFFFFu), nullptr);
        }
        draw(c.code);
        // No case has a visible line, so the buffer must not be begun. The plain draw still
        // submits, with a count of 0, while the directed one returns without a submit.
        EXPECT_EQ(mLines.begun, 0u);
        EXPECT_TRUE(mLines.segments.empty());
        ASSERT_EQ(mLines.draws.size(), c.draws);
        if (c.draws != 0) {
            EXPECT_EQ(mLines.draws[0].count, 0u);
        }
    }
}

TEST_F(LineDrawTest, ABufferThatCannotBeginEndsTheGpuDrawWithoutASubmit) {
    build({.points = 2});
    hookBuffer();
    // Two visible lines are drawn against a refusing buffer. A single begin shows that the draw
    // stops at the first refusal and does not try again for the second line.
    mLines.beginResult = GpuParticleStatus::kRefused;
    ASSERT_NE(line({}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    ASSERT_NE(line({}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    draw(LineDrawCode::kLineGpu);
    EXPECT_EQ(mLines.begun, 1u);
    EXPECT_TRUE(mLines.segments.empty());
    EXPECT_TRUE(mLines.draws.empty());
}

TEST_F(LineDrawTest, TheSegmentsReachALineBufferOfTheGpuParticleSystemAndAreDrawn) {
    ASSERT_TRUE(mDevice.ready());
    ASSERT_NE(mGpu.system(), nullptr);
    build({.points = 2});
    // The generator has no GPU buffer after build, so the line buffer set next does not replace
    // one that would have to be given back.
    ASSERT_EQ(gen->mpGpuBuffer, nullptr);
    gen->mpGpuBuffer = sGpuParticle::createLineBuffer(8);
    ASSERT_NE(gen->mpGpuBuffer, nullptr);
    for (u32 i = 0; i < 3; ++i)
        ASSERT_NE(line({static_cast<f32>(i), 0.0f, -2.0f, 0.0f}, along(2), 0xFFFFFFFFu, 0xFFFFFFFFu),
                  nullptr);
    draw(LineDrawCode::kLineGpu);
    const GpuParticleContext& c = gen->mpGpuBuffer->context(mView.draw());
    // Each of the three lines gives one segment of the two-point strip, hence 3 drawn, and the
    // context is idle again once the draw has submitted.
    EXPECT_EQ(c.mDrawn, 3u);
    EXPECT_EQ(c.mState, GpuParticleContext::kIdle);
}

TEST_F(LineDrawTest, TheTrailFlagSmoothingAndChainPickThePointsALineIsDrawnWith) {
    struct Case {
        const char* what;
        u8 code;
        u32 drawFlags, subdivisions;
        u32 chainNodes;
        u32 vertices;
        f32 firstY; // the chain lies 100 above the trail
    } cases[] = {
        {"every stored point", LineDrawCode::kLine, 0, 0, 4, 4, 0.0f},
        {"trail points, the repeated one dropped", LineDrawCode::kLine, LineBlock::kFlagTrailPoints, 0, 4, 3,
         0.0f},
        // k = 1 subdivides 4 points into 7.
        {"subdivided", LineDrawCode::kLine, 0, 1, 4, 7, 0.0f},
        {"chain", LineDrawCode::kChainLine, 0, 0, 4, 4, 100.0f},
        {"a chain shorter than the line", LineDrawCode::kChainLine, 0, 0, 3, 3, 100.0f},
        {"chain subdivided", LineDrawCode::kChainLine, 0, 1, 4, 7, 100.0f},
    };
    // Both colours are opaque and differ in red and blue, so the first and last vertices show
    // which end of the fade they received.
    constexpr u32 kColourA = 0xFF0000FFu;
    constexpr u32 kColourB = 0xFFFF0000u;
    const std::vector<Vector4> offsets = {{0.0f, 0.0f, -10.0f, 0.0f},
                                          {0.0f, 0.0f, -10.0f, 0.0f},
                                          {2.0f, 0.0f, -10.0f, 0.0f},
                                          {4.0f, 0.0f, -10.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fade mode 1 runs from colour A at the first point to colour B at the last drawn.
        build({.points = 4, .fadeMode = 1, .subdivisions = c.subdivisions, .drawFlags = c.drawFlags});
        LineParticle* p = line({}, offsets, kColourA, kColourB);
        ASSERT_NE(p, nullptr);
        // The draw looks up a line's chain by its pool index, so there must be one descriptor for
        // each possible particle, though a single one is filled in here.
        std::vector<ChainDescriptor> chains(gen->mCapacity);
        std::vector<Vector4> nodes;
        for (const Vector4& o : offsets)
            nodes.push_back({o.x, o.y + 100.0f, o.z, 0.0f});
        // The chain copies the trail but lies 100 higher, so the y of the first vertex tells which
        // of the two the line was drawn from.
        chains[p->mIndex].init(nodes.data(), 1, c.chainNodes);
        gen->mpStripBuffers = chains.data();
        mRecorder.clear();
        draw(c.code);
        // The descriptors and their nodes are locals of this pass. The pointer is cleared before
        // they go out of scope, and before a failed check can leave the test early.
        gen->mpStripBuffers = nullptr;
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const PrimRecord& command = mRecorder.command(0);
        EXPECT_EQ(command.mVertexCount, c.vertices);
        LineVertex first;
        LineVertex last;
        // The vertices are read by byte copy for the first and the last drawn point. Colour B at
        // the last one shows that the fade spans the points drawn and not the 4 stored: a strip
        // cut to 3 or smoothed to 7 still reaches it.
        std::memcpy(&first, command.mpVertices, sizeof first);
        std::memcpy(&last, static_cast<const u8*>(command.mpVertices) + (c.vertices - 1) * sizeof last,
                    sizeof last);
        EXPECT_EQ(first.y, c.firstY);
        EXPECT_EQ(first.mColor, kColourA);
        EXPECT_EQ(last.mColor, kColourB);
    }
}

} // namespace line_draw_test

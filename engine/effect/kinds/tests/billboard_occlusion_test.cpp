// The occlusion points of the faded billboard quads: each drawn particle of a material that asks for
// them leaves its own point (position and radius) in command memory and names it in the feature
// block of its command; without them the batch keeps one shared block; without memory the quads
// still draw, without points.
#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <set>

namespace billboard_occlusion_test {

using namespace billboard_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;
namespace Block = BillboardBlock;

constexpr u32 kBillboardOcclusionHalfDirectional = 1u << 0;
// Offset of the draw material within the element. buildFaded stores it in the u16 at
// kDirectionBlock and writes the flags at its start, with the radius 44 bytes further on, at 0x1f0
// + 44 = 0x21c.
constexpr u32 kBillboardOcclusionMaterialAt = 0x1f0;
constexpr u32 kBillboardOcclusionRadiusAt = 44;
// Exactly representable in binary, which lets the test compare the radius with EXPECT_EQ.
constexpr f32 kBillboardOcclusionRadius = 3.25f;
// A word 1 with and without a feature bit (bit 5).
constexpr u32 kBillboardOcclusionFeatureState = 0x20u;
constexpr u32 kBillboardOcclusionPlainState = 0;

// Where the particles are between their halves at the frame fraction 0.25.
struct BillboardOcclusionPlace {
    Vector4 prev, cur;
};
// At the fraction 0.25 these give (1.5, 1.0, 0.375), (-4.0, 0.75, 0.5) and (2.0, 1.0, 0.3). The
// three results differ, so a point taken from the wrong particle fails the check.
constexpr BillboardOcclusionPlace kBillboardOcclusionPlaces[] = {
    {{1.0f, 2.0f, 0.25f, 0.0f}, {3.0f, -2.0f, 0.75f, 0.0f}},
    {{-4.0f, 0.5f, 0.5f, 0.0f}, {-4.0f, 1.5f, 0.5f, 0.0f}},
    {{0.0f, 0.0f, 0.1f, 0.0f}, {8.0f, 4.0f, 0.9f, 0.0f}},
};
// In 256ths this is exactly 64, so the float and the integer fraction set in buildFaded describe
// the same moment.
constexpr f32 kBillboardOcclusionT = 0.25f;

// Works in double so that the expected value adds no f32 rounding of its own to the tolerance of
// 1e-6.
double billboardOcclusionLerp(f32 a, f32 b) {
    return double{a} + (double{b} - double{a}) * double{kBillboardOcclusionT};
}

// A round runs buildFaded, then spawnAll with the same kind, then draw; the recorded commands are
// checked afterwards. The recorder and the view outlive a round, so tests that loop over kinds
// clear the first and restore the memory cap of the second.
class BillboardOcclusionTest : public BillboardFixture {
protected:
    // With both matrices the identity, recorded vertex positions can be compared directly with the
    // particle positions.
    BillboardOcclusionTest() : mView(identityMatrix(), identityMatrix()) {}

    // A faded element of `kind` whose draw material has `flags` and the test's radius.
    void buildFaded(u32 kind, u32 flags) {
        build({kind, 0, 8, [=](EflBuilder& b, u32 at) {
                   b.u16At(at, 2, kBillboardOcclusionHalfDirectional);
                   b.u32At(at, Block::kVertexWord, 0x1234u);
                   b.u16At(at, Block::kDirectionBlock, kBillboardOcclusionMaterialAt);
                   b.u32At(at, kBillboardOcclusionMaterialAt, flags);
                   b.f32At(at, kBillboardOcclusionMaterialAt + kBillboardOcclusionRadiusAt,
                           kBillboardOcclusionRadius);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        // Fetched again on each build, because the tests rebuild the effect for every kind and
        // state.
        gen = dynamic_cast<cParticleGenerator*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        const u8 faded =
            kind == kSizeKind ? BillboardDrawCode::kPlainQuadsFaded : BillboardDrawCode::kQuadsFaded;
        // Confirms that the element took the faded path even when `flags` is 0; otherwise the
        // tests would be exercising a different draw routine.
        ASSERT_EQ(gen->mDrawCode, faded);
        gen->mTimeFraction = kBillboardOcclusionT;
        gen->mTimeFraction8 = static_cast<u32>(kBillboardOcclusionT * 256.0f);
    }
    // One particle at each of the places, its command's word 1 `state`.
    void spawnAll(u32 kind, u32 state) {
        // Spawns in table order, and expectPointOfPlace relies on it: command `i` is compared with
        // place `i`.
        for (const BillboardOcclusionPlace& place : kBillboardOcclusionPlaces) {
            // The two spawners return different particle types, so both branches are cast to the
            // common record type.
            ParticleRecord* r = kind == kSizeKind ? static_cast<ParticleRecord*>(spawnSized(place))
                                                  : static_cast<ParticleRecord*>(spawnCell(place));
            ASSERT_NE(r, nullptr);
            r->mDrawKey[1] = state;
        }
    }
    BillboardParticle* spawnCell(const BillboardOcclusionPlace& place) {
        auto* p = spawn(*gen);
        if (p == nullptr)
            return nullptr;
        // The particle says which half is previous and which is current; writing to fixed indices
        // 0 and 1 could swap the ends of the interpolation.
        p->mPos[p->previousHalf()] = place.prev;
        p->mPos[p->currentHalf()] = place.cur;
        p->mColor[0] = p->mColor[1] = 0xFFFFFFFFu;
        // Size and colour are the same in both halves, which leaves position as the one value that
        // changes with the frame fraction.
        p->mSize[0] = p->mSize[1] = Vector4{2.0f, 0.0f, 1.0f, 0.0f};
        return p;
    }
    SizeBillboardParticle* spawnSized(const BillboardOcclusionPlace& place) {
        auto* p = spawn<SizeBillboardParticle>(*gen);
        if (p == nullptr)
            return nullptr;
        p->mPos[p->previousHalf()] = place.prev;
        p->mPos[p->currentHalf()] = place.cur;
        p->mColor[0] = p->mColor[1] = 0xFFFFFFFFu;
        p->mSize[0] = p->mSize[1] = Vector4{0.0f, 0.0f, 4.0f, 2.0f};
        p->mScalarB[0] = p->mScalarB[1] = 1.0f;
        return p;
    }
    void draw() { gen->draw(mView.draw(), 256, nullptr); }

    const PrimFeatureBlock* blockOf(u32 i) const {
        return static_cast<const PrimFeatureBlock*>(mRecorder.command(i).mpStateBlock);
    }
    // Null has two meanings here: the command has no block, or its block names no point. A test
    // that must tell them apart checks blockOf first.
    const f32* pointOf(u32 i) const {
        const PrimFeatureBlock* block = blockOf(i);
        return block != nullptr ? block->mpOcclusionPoint : nullptr;
    }
    // The point names particle `i`'s interpolated position and the material's radius, and so does
    // the quad's centre.
    void expectPointOfPlace(u32 i) const {
        SCOPED_TRACE(testing::Message() << "particle " << i);
        const f32* point = pointOf(i);
        ASSERT_NE(point, nullptr);
        // The recorded command is read after draw has returned, so the point has to live in
        // command memory and not in storage that ends with the call.
        EXPECT_TRUE(mView.source.isCommandMemory(point));
        const BillboardOcclusionPlace& place = kBillboardOcclusionPlaces[i];
        EXPECT_NEAR(point[0], billboardOcclusionLerp(place.prev.x, place.cur.x), 1e-6);
        EXPECT_NEAR(point[1], billboardOcclusionLerp(place.prev.y, place.cur.y), 1e-6);
        EXPECT_NEAR(point[2], billboardOcclusionLerp(place.prev.z, place.cur.z), 1e-6);
        EXPECT_EQ(point[3], kBillboardOcclusionRadius);
        // Compared exactly, and with the point instead of the computed expectation: quad and point
        // must share the same interpolated position, down to the last bit.
        for (u32 c = 0; c < 3; ++c)
            EXPECT_EQ(mRecorder.vertexFloat(i, 0, c), point[c]) << c;
    }
    // A fresh command page, so that what a draw takes shows as the distance its write pointer moves.
    const u8* freshCommandPage() {
        // Clearing both pointers drops the current page, so takeCommand has to fetch a new one.
        // The returned pointer lies just past the 16 bytes taken here. EXPECT is used because
        // ASSERT cannot return from a function with a result.
        cDraw& d = *mView.draw();
        d.mpCmd = d.mpCmdEnd = nullptr;
        EXPECT_NE(d.takeCommand(16), nullptr);
        return d.mpCmd;
    }
    // Leaves the context a page of its own with exactly `bytes` free, and no page after it.
    void leaveCommandBytes(u32 bytes) {
        cDraw& d = *mView.draw();
        ASSERT_NE(freshCommandPage(), nullptr);
        // The cap comes after the new page has been taken, since a cap of 0 would refuse that page
        // too.
        mView.source.capCommandMemory(0);
        // Uses up the page in steps of 16, so `bytes` must differ from the free space by a
        // multiple of 16, or the final check fails. The assertion inside also ends the loop if a
        // take fails.
        while (d.mpCmdEnd - d.mpCmd > static_cast<std::ptrdiff_t>(bytes))
            ASSERT_NE(d.takeCommand(16), nullptr);
        ASSERT_EQ(d.mpCmdEnd - d.mpCmd, static_cast<std::ptrdiff_t>(bytes));
    }

    RecordingBatch mRecorder;
    FixedView mView;
    // Points into the effect built last; null until buildFaded has run.
    cParticleGenerator* gen = nullptr;
};

constexpr u32 kBillboardOcclusionKinds[] = {kBillboardKind, kSizeKind};
constexpr u32 kBillboardOcclusionStates[] = {kBillboardOcclusionPlainState, kBillboardOcclusionFeatureState};

TEST_F(BillboardOcclusionTest, EachQuadNamesItsOwnPointAtItsParticleWithTheMaterialsRadius) {
    (*mScope)->setOcclusionParticleDraw(true);
    for (const u32 kind : kBillboardOcclusionKinds) {
        for (const u32 state : kBillboardOcclusionStates) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", word 1 " << state);
            mRecorder.clear();
            buildFaded(kind, kDrawMaterialOcclusionPoint);
            spawnAll(kind, state);
            draw();
            ASSERT_EQ(mRecorder.commandCount(), 3u);
            // Sets of addresses: three entries at the end mean that no two commands share a block
            // or a point.
            std::set<const void*> blocks;
            std::set<const f32*> points;
            for (u32 i = 0; i < 3; ++i) {
                expectPointOfPlace(i);
                // The word 1 the particle asked for: the point alone does not add feature bits.
                EXPECT_EQ(mRecorder.command(i).mState & kParticleFeatureBits, state & kParticleFeatureBits);
                blocks.insert(blockOf(i));
                points.insert(pointOf(i));
            }
            EXPECT_EQ(blocks.size(), 3u);
            EXPECT_EQ(points.size(), 3u);
        }
    }
}

TEST_F(BillboardOcclusionTest, WithoutTheMaterialBitNoPointIsLeftAndTheBatchSharesOneBlock) {
    // A faded material that asks for no points (and fades nothing).
    (*mScope)->setOcclusionParticleDraw(true);
    for (const u32 kind : kBillboardOcclusionKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        mRecorder.clear();
        buildFaded(kind, 0);
        spawnAll(kind, kBillboardOcclusionFeatureState);
        // Taken after spawning and right before the draw, so the pointer difference measured below
        // counts the draw alone.
        const u8* before = freshCommandPage();
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 3u);
        // Needed before the comparisons below: three null blocks would also be equal, and pointOf
        // would be null as well.
        ASSERT_NE(blockOf(0), nullptr);
        EXPECT_EQ(pointOf(0), nullptr);
        EXPECT_EQ(blockOf(1), blockOf(0));
        EXPECT_EQ(blockOf(2), blockOf(0));
        // Only the one block was copied.
        EXPECT_EQ(mView.draw()->mpCmd - before,
                  static_cast<std::ptrdiff_t>((sizeof(PrimFeatureBlock) + 15) & ~15u));

        // Without feature bits there is no word 4 at all.
        mRecorder.clear();
        // The generator is reused, so the first three particles must go or the next draw would
        // record six commands.
        gen->freeAllParticles();
        spawnAll(kind, kBillboardOcclusionPlainState);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 3u);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(mRecorder.command(i).mpStateBlock, nullptr) << i;
    }
}

TEST_F(BillboardOcclusionTest, WithTheOcclusionSwitchOffNothingIsDrawnNorWritten) {
    for (const u32 kind : kBillboardOcclusionKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        mRecorder.clear();
        // The previous kind's second draw began batches, so the count has to start again from
        // zero.
        mRecorder.batchesBegun = 0;
        buildFaded(kind, kDrawMaterialOcclusionPoint);
        spawnAll(kind, kBillboardOcclusionPlainState);
        (*mScope)->setOcclusionParticleDraw(false);
        const u8* before = freshCommandPage();
        draw();
        EXPECT_EQ(mRecorder.commandCount(), 0u);
        EXPECT_EQ(mRecorder.batchesBegun, 0u);
        EXPECT_EQ(mView.draw()->mpCmd, before);

        (*mScope)->setOcclusionParticleDraw(true);
        // The same particles now draw, which shows that the switch alone kept the first draw
        // empty.
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 3u);
        expectPointOfPlace(0);
    }
}

TEST_F(BillboardOcclusionTest, WithoutCommandMemoryTheQuadsDrawWithoutPoints) {
    LogCapture log;
    (*mScope)->setOcclusionParticleDraw(true);
    for (const u32 kind : kBillboardOcclusionKinds) {
        for (const u32 state : kBillboardOcclusionStates) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", word 1 " << state);
            mRecorder.clear();
            buildFaded(kind, kDrawMaterialOcclusionPoint);
            spawnAll(kind, state);
            // Both steps are needed: the cap refuses new pages, and the null pointers take away
            // what is left of the current one.
            mView.source.capCommandMemory(0);
            mView.draw()->mpCmd = mView.draw()->mpCmdEnd = nullptr;
            draw();
            ASSERT_EQ(mRecorder.commandCount(), 3u);
            // Holds for the feature state too: a command whose block cannot be stored carries
            // null.
            for (u32 i = 0; i < 3; ++i)
                EXPECT_EQ(mRecorder.command(i).mpStateBlock, nullptr) << i;
            mView.source.capCommandMemory(TestDrawSource::kCommandBytes);
        }
    }
    // Checked once after the loops, so a message from any of the rounds satisfies it.
    EXPECT_TRUE(log.contains("command memory is used up"));
}

// The budget is 16 bytes for the point's four floats plus the block size rounded up to a multiple
// of 16; a size of 40, for example, would count as 48.
TEST_F(BillboardOcclusionTest, WhenMemoryRunsOutMidDrawTheLaterQuadsNameNoEarlierPoint) {
    // Room for the first particle's point and its block, nothing after.
    const u32 firstParticle = 16 + ((sizeof(PrimFeatureBlock) + 15) & ~15u);
    LogCapture log;
    (*mScope)->setOcclusionParticleDraw(true);
    for (const u32 kind : kBillboardOcclusionKinds) {
        for (const u32 state : kBillboardOcclusionStates) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", word 1 " << state);
            mRecorder.clear();
            // leaveCommandBytes left the cap at 0 in the round before, and it needs a new page
            // again in this one.
            mView.source.capCommandMemory(TestDrawSource::kCommandBytes);
            buildFaded(kind, kDrawMaterialOcclusionPoint);
            spawnAll(kind, state);
            leaveCommandBytes(firstParticle);
            draw();
            ASSERT_EQ(mRecorder.commandCount(), 3u);
            expectPointOfPlace(0);
            // Null, not the first particle's block: reusing that block would place this quad's
            // occlusion point at particle 0.
            EXPECT_EQ(mRecorder.command(1).mpStateBlock, nullptr);
            EXPECT_EQ(mRecorder.command(2).mpStateBlock, nullptr);
        }
    }
    mView.source.capCommandMemory(TestDrawSource::kCommandBytes);
}

} // namespace billboard_occlusion_test

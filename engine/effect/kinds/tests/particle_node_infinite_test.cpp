// The endless particle node: its one static record per instance, the node buffer's state it writes
// when it begins (period, words, curve points, pattern), and what each frame and draw change (time,
// matrix, colour keys).
#include "engine/effect/kinds/particle_node.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/kinds/tests/particle_node_test_support.h"
#include "engine/effect/particle/effect_joint_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace particle_node_infinite_test {

using namespace node_test;
using batch_test::FixedView;

// These bases and ranges go both into the built element and into expectedRecord, so a changed
// value moves both sides together. With a table float of 0.5 the lifetime is 40 + 15 = 55, the
// phase 20 and the value -1 + 0.5 x 4 = 1.
constexpr u16 kEndlessPeriod = 40;
constexpr u16 kLifetimeRange = 30;
constexpr f32 kSizeBase = 0.5f;
constexpr f32 kSizeRange = 1.5f;
constexpr u16 kCellBase = 2;
constexpr u16 kCellRange = 3;
constexpr f32 kValueBase = -1.0f;
constexpr f32 kValueRange = 4.0f;

// Builds an endless node from known block fields and works out its records a second time from the
// random table, so that the node's own records and the vertices in its buffer are held against an
// independent result. A test calls buildEndless before it uses endless or buffer, which are null
// until then.
class ParticleNodeInfiniteTest : public NodeFixture {
protected:
    ParticleNodeInfiniteTest() : mView(identityMatrix(), identityMatrix()) {}
    // Shape 0 asks for the box spread and 1 for the shell; basis 0 is Bezier and 1 Lagrange. A
    // test may call this more than once, and each call points node, endless and buffer at the new
    // node, so values read from the earlier one must not be carried over.
    void buildEndless(u16 count, u8 shape, u8 basis = 0) {
        build({.drawTag = kEndlessDrawTag,
               .count = count,
               .anim = true,
               .more = [=](EflBuilder& b, const NodeBlocks& at) {
                   b.u16At(at.particle, NodeBlock::kPeriod, kEndlessPeriod);
                   b.u16At(at.particle, NodeBlock::kLifetimeRange, kLifetimeRange);
                   b.f32At(at.particle, NodeBlock::kInstanceSizeBase, kSizeBase);
                   b.f32At(at.particle, NodeBlock::kInstanceSizeRange, kSizeRange);
                   b.u16At(at.particle, NodeBlock::kCell, kCellBase)
                       .u16At(at.particle, NodeBlock::kCellRange, kCellRange);
                   b.f32At(at.particle, NodeBlock::kValueBase, kValueBase);
                   b.f32At(at.particle, NodeBlock::kValueRange, kValueRange);
                   b.f32At(at.particle, NodeBlock::kSpinBase, 0.25f);
                   b.u8At(at.particle, NodeBlock::kSpreadShape, shape)
                       .u8At(at.particle, NodeBlock::kCurveBasis, basis);
                   // No two of the x, y and z values are alike, so a swapped key or axis shows up
                   // when the buffer's points are compared.
                   nodeCurve(b, at.particle, NodeBlock::kCentreCurve,
                             {Vector4{1.0f, 2.0f, 3.0f, 9.0f}, Vector4{4.0f, 5.0f, 6.0f, 9.0f},
                              Vector4{7.0f, 8.0f, 9.0f, 9.0f}, Vector4{-1.0f, -2.0f, -3.0f, 9.0f}});
                   nodeCurve(b, at.particle, NodeBlock::kExtentCurve,
                             {Vector4{2.0f, 4.0f, 6.0f, 0.0f}, Vector4{1.0f, 1.0f, 1.0f, 0.0f},
                              Vector4{0.5f, 0.5f, 0.5f, 0.0f}, Vector4{8.0f, 8.0f, 8.0f, 0.0f}});
                   nodeCurve(b, at.particle, NodeBlock::kColourCurve,
                             {Vector4{10.0f, 20.0f, 30.0f, 200.0f}, Vector4{40.0f, 50.0f, 60.0f, 100.0f},
                              Vector4{70.0f, 80.0f, 90.0f, 50.0f}, Vector4{1.0f, 2.0f, 3.0f, 0.0f}});
               }});
        ASSERT_NE(node, nullptr);
        endless = dynamic_cast<cParticleNodeInfinite*>(node);
        ASSERT_NE(endless, nullptr);
        buffer = endless->nodeBuffer();
        ASSERT_NE(buffer, nullptr);
    }
    // Instance i's record as the layout gives it, from the table.
    NodeStaticRecord expectedRecord(u32 i, bool shell, f32 sizeFactor) const {
        // Value-initialised, so the fields not set below, mValueU among them, are expected to be
        // 0.
        NodeStaticRecord r{};
        if (shell) {
            // The unit shell; the sine table's step bounds its difference from these.
            const double pi = 3.14159265358979;
            // The four draws of an instance sit two table entries apart, at 2i, 2i + 2, 2i + 4 and
            // 2i + 6. Neighbouring instances therefore share entries: the phi of instance 0 and
            // the theta of instance 1 both come from entry 2.
            const double theta = pi * tableFloat(2 * i), phi = 2 * pi * tableFloat(2 * i + 2);
            const double e = std::sin(pi / 2 * tableFloat(2 * i + 4)),
                         g = std::sin(pi / 2 * tableFloat(2 * i + 6));
            r.mRandom[0] = static_cast<f32>((2 * e - 1) * std::sin(phi) * std::sin(theta));
            r.mRandom[1] = static_cast<f32>(g * std::cos(theta));
            r.mRandom[2] = static_cast<f32>((2 * e - 1) * std::cos(phi) * std::sin(theta));
        } else {
            // Box spread: a table float of 0 maps to -1, 0.5 to 0 and 1 to 1, and each axis takes
            // its own entry.
            for (u32 a = 0; a < 3; ++a)
                r.mRandom[a] = 2.0f * tableFloat(2 * i + 2 * a) - 1.0f;
        }
        r.mColor = 0x00FFFFFFu;
        // The two ends of the size range in texels. With a 16-texel cell and a size factor of 3
        // they are 0.5 x 16 x 3 = 24 and 2 x 16 x 3 = 96, so a table float of 0.5 gives a size of
        // 24 + 36 = 60.
        const f32 a = kSizeBase * kGridCellSize * sizeFactor;
        const f32 b = (kSizeBase + kSizeRange) * kGridCellSize * sizeFactor;
        // Starting at the smaller end and adding the absolute difference keeps the result between
        // both ends even if the range were negative.
        r.mSize = static_cast<s16>(std::min(a, b) + tableFloat(i + 3) * std::fabs(b - a));
        // The random part is truncated before the period is added: 0.99 x 30 = 29.7 gives 29, and
        // the lifetime is 69. The lifetime thus never falls below the period for a float that is
        // not negative.
        r.mLifetime = static_cast<u16>(static_cast<u32>(tableFloat(i + 4) * kLifetimeRange) + kEndlessPeriod);
        r.mPhase = static_cast<s16>(tableFloat(i) * kEndlessPeriod);
        // The range is inclusive, hence the modulo by kCellRange + 1: the cells run from 2 to 5.
        // The mask wraps the index within the table's 4096 entries.
        r.mCell = static_cast<u8>(kCellBase +
                                  EffectRandomTable::sIntegers[(kSeed + i + 5) & 0xFFF] % (kCellRange + 1));
        r.mOne = 1;
        r.mValue = kValueBase + tableFloat(i + 6) * kValueRange;
        r.mSpin = 64; // 0.25 x 256
        return r;
    }

    // The last indexed draw the view recorded, or null.
    static const DrawIndexedRecord* lastIndexed(cDraw* view) {
        // Walks all the view's commands, since other command types lie between the draws, and
        // keeps the latest match. The result points at the view's own record, so it must be read
        // while the view still holds it.
        const DrawIndexedRecord* found = nullptr;
        for (u32 k = 0; k < view->mTagNum; ++k)
            if (TestDrawSource::typeOf(*view, k) == DrawCommandType::IndexedDraw)
                found = &TestDrawSource::commandOf<DrawIndexedRecord>(*view, k);
        return found;
    }

    FixedView mView;
    // The fixture's node seen as its endless type; not owned here. buildEndless sets it anew.
    cParticleNodeInfinite* endless = nullptr;
    GpuParticleNodeBuffer* buffer = nullptr;
};

TEST_F(ParticleNodeInfiniteTest, StartIsEndlessWithTheGroupPatternAndKeepsTheTimer) {
    buildEndless(4, 0);
    EXPECT_TRUE(endless->isEndless());
    EXPECT_NE(endless->mPatternWord & NodePattern::kInfinite, 0u);
    EXPECT_EQ(endless->mLoopsLeft, 0);
    // The group form without the grid flag.
    EXPECT_EQ(endless->mPatternOrigin[0], kGridOrigin[0]);
    EXPECT_EQ(endless->mColumns, kGridColumns);
    EXPECT_EQ(endless->cellCount(), kGridCells);
    EXPECT_EQ(endless->mCellSize, kGridCellSize);
    // Both values differ from what a fresh start would give, so the lines after start() can tell
    // the timer, which is kept, from the view fraction, which goes back to 1.
    endless->mTimer = 0.75f;
    endless->mViewFraction[2] = 0.5f;
    endless->start();
    EXPECT_FLOAT_EQ(endless->mTimer, 0.75f);
    EXPECT_FLOAT_EQ(endless->mViewFraction[2], 1.0f);
    // A stop may give the node a finite number of loops; the restart has to bring the endless
    // state back, with no loops left to count.
    endless->stop(false);
    endless->restart();
    EXPECT_TRUE(endless->isEndless());
    EXPECT_EQ(endless->mLoopsLeft, 0);
}

TEST_F(ParticleNodeInfiniteTest, BeginningWritesOneStaticRecordPerInstanceAndTheBufferState) {
    for (u8 shape : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "spread shape " << int(shape));
        buildEndless(5, shape);
        ASSERT_NE(node->mpJointSlot, nullptr);
        // Set before the first update, because that update takes the size factor and the scaled
        // extents from the slot. The three axis scales differ so that a mixed-up axis is caught.
        node->mpJointSlot->mScale = {2.0f, 3.0f, 0.5f, 0.0f};
        node->mpJointSlot->mUniformScale = 3.0f;
        // Building the node writes no vertices; the records are laid down when the first update
        // begins the node.
        EXPECT_EQ(buffer->verticesWritten(), 0u);
        ASSERT_TRUE(node->update());
        EXPECT_EQ(node->mEmitState, NodeEmitState::kRunning);
        const f32 sizeFactor = node->mSizeFactor;
        ASSERT_FLOAT_EQ(sizeFactor, 3.0f); // random size 1 x the slot's uniform scale
        ASSERT_EQ(buffer->verticesWritten(), 5u * 4u);

        for (u32 i = 0; i < 5; ++i) {
            const NodeStaticRecord want = expectedRecord(i, shape != 0, sizeFactor);
            // Asks the node to compute the record again, apart from what it wrote; the corner
            // check further down covers the buffer itself.
            const NodeStaticRecord got = endless->staticRecord(i, shape != 0);
            SCOPED_TRACE(testing::Message() << "instance " << i);
            // The box spread must match exactly, as both sides do the same float arithmetic. The
            // shell goes through the sine table and gets a tolerance.
            for (u32 a = 0; a < 3; ++a)
                EXPECT_NEAR(got.mRandom[a], want.mRandom[a], shape != 0 ? 0.005 : 0.0);
            EXPECT_EQ(got.mColor, want.mColor);
            EXPECT_EQ(got.mSize, want.mSize);
            EXPECT_EQ(got.mValueU, 0);
            EXPECT_EQ(got.mLifetime, want.mLifetime);
            EXPECT_EQ(got.mPhase, want.mPhase);
            EXPECT_EQ(got.mCell, want.mCell);
            EXPECT_EQ(got.mOne, 1);
            EXPECT_FLOAT_EQ(got.mValue, want.mValue);
            EXPECT_EQ(got.mSpin, want.mSpin);
            // Its first corner as the buffer laid it down.
            const u8* v = buffer->context(mView.draw()).mpVertexTarget + i * 4 * sizeof(GpuNodeVertex);
            // Each instance takes four vertices, so instance 3 starts at vertex 12.
            ASSERT_NE(buffer->context(mView.draw()).mpVertexTarget, nullptr);
            GpuNodeVertex corner;
            std::memcpy(&corner, v, sizeof corner);
            EXPECT_EQ(corner.mColor, 0x00FFFFFFu);
            EXPECT_EQ(corner.mValueV, want.mLifetime);
            EXPECT_EQ(corner.mByteE, want.mCell);
            EXPECT_EQ(corner.mByteF, 1);
            EXPECT_EQ(corner.mValueW, static_cast<u16>(want.mPhase + 32768));
            EXPECT_EQ(corner.mValueT, static_cast<u16>(64 + 32768));
            // The clamp keeps the product inside 16 bits: 1.001 x 32767.5 would be about 32800,
            // past the largest s16. In range, 0.5 gives 16383 and 1 gives 32767.
            EXPECT_EQ(corner.mPosition[0],
                      static_cast<s16>(std::clamp(got.mRandom[0], -1.0f, 1.0f) * 32767.5f));
        }

        // The length at which the buffer's time wraps; animate keeps mValueQ within 0 and this
        // value.
        EXPECT_FLOAT_EQ(buffer->mValueP, 65535.0f);
        EXPECT_EQ(buffer->mModeA, 1u); // Bezier
        EXPECT_EQ(buffer->mModeB, 3u);
        EXPECT_EQ(buffer->mModeC, 1u);
        // Two rows of four 16-texel cells from (8, 4) in the 128 x 64 texture.
        EXPECT_FLOAT_EQ(buffer->mTextureRect[0], 8.0f / 128.0f);
        EXPECT_FLOAT_EQ(buffer->mTextureRect[1], 4.0f / 64.0f);
        // Right and bottom edges, not width and height: 72 / 128 and 36 / 64, both 0.5625.
        EXPECT_FLOAT_EQ(buffer->mTextureRect[2], (8.0f + 64.0f) / 128.0f);
        EXPECT_FLOAT_EQ(buffer->mTextureRect[3], (4.0f + 32.0f) / 64.0f);
        EXPECT_EQ(buffer->mpTexture, node->mpElementInfo->mpTexture[0]);
        const Vector4 scale = node->mpJointSlot->mScale;
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(buffer->mPoints[k].x, node->mCentre[k].x);
            EXPECT_FLOAT_EQ(buffer->mPoints[k].z, node->mCentre[k].z);
            // The buffer takes half extents with the slot's scale already in them. An extent key
            // of 2, 4, 6 under the scale 2, 3, 0.5 becomes 2, 6, 1.5.
            EXPECT_FLOAT_EQ(buffer->mExtents[k].x, node->mExtent[k].x * scale.x * 0.5f);
            EXPECT_FLOAT_EQ(buffer->mExtents[k].y, node->mExtent[k].y * scale.y * 0.5f);
            EXPECT_FLOAT_EQ(buffer->mExtents[k].z, node->mExtent[k].z * scale.z * 0.5f);
        }
        // Built once: a restart does not add quads.
        node->restart();
        ASSERT_TRUE(node->update());
        EXPECT_EQ(buffer->verticesWritten(), 5u * 4u);
    }
}

TEST_F(ParticleNodeInfiniteTest, LagrangeBasisClearsTheBasisWord) {
    buildEndless(2, 0, 1);
    ASSERT_TRUE(node->update());
    // The buffer's word runs opposite to the element's basis value: basis 1 gives 0 here, basis 0
    // gives 1.
    EXPECT_EQ(buffer->mModeA, 0u);
}

TEST_F(ParticleNodeInfiniteTest, AnimateAdvancesTheWrappedTimeAndCopiesTheMatrix) {
    buildEndless(3, 0);
    ASSERT_TRUE(node->update());
    // Each animate adds twice the time rate, so 1.5 moves the time from 0 to 3.
    mEffect->mDeltaTimeRate = 1.5f;
    setMatrixRow(node->mNodeMatrix, 3, {1.0f, -2.0f, 3.0f, 1.0f});
    node->animate();
    EXPECT_FLOAT_EQ(buffer->mValueQ, 3.0f);
    EXPECT_FLOAT_EQ(buffer->mNodeMatrix.m[3][1], -2.0f);
    buffer->mValueQ = 65534.0f;
    // 65537 is past the period and wraps to 2.
    node->animate();
    EXPECT_FLOAT_EQ(buffer->mValueQ, 65534.0f + 3.0f - 65535.0f);
    // Time can run backwards: 1 - 2 = -1 is below 0 and wraps up to 65534.
    mEffect->mDeltaTimeRate = -1.0f;
    buffer->mValueQ = 1.0f;
    node->animate();
    EXPECT_FLOAT_EQ(buffer->mValueQ, 1.0f - 2.0f + 65535.0f);
    // Exactly 0 and exactly the period are kept.
    buffer->mValueQ = 2.0f;
    node->animate();
    EXPECT_EQ(buffer->mValueQ, 0.0f);
    // A step of 1 lands exactly on 65535. The wrap happens above the period, not at it, so the
    // value stays.
    mEffect->mDeltaTimeRate = 0.5f;
    buffer->mValueQ = 65534.0f;
    node->animate();
    EXPECT_EQ(buffer->mValueQ, 65535.0f);
}

TEST_F(ParticleNodeInfiniteTest, DrawSetsTheColourKeysWithTheViewAlphaAndDrawsTheFractionOfInstances) {
    buildEndless(8, 0);
    ASSERT_TRUE(node->update());
    node->mFade = 0.5f;
    node->mViewFraction[0] = 0.5f;
    struct Case {
        u32 view;
        u32 alpha;
    } cases[] = {{0, 256}, {9, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view);
        FixedView view(identityMatrix(), identityMatrix(), c.view);
        gpu_particle_test::giveLayouts(view);
        nextFrame();
        node->draw(view.draw(), c.alpha, nullptr);
        // A view alpha of 256 stands for full. With the fade of 0.5 the scale is 0.5 for the first
        // view and 0.25 for the second, so an alpha key of 200 becomes 100 and then 50 while the
        // colour stays as it is.
        const f32 scale = static_cast<f32>(c.alpha) / 256.0f * 0.5f;
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(buffer->mColors[k].x, node->mColour[k].x);
            EXPECT_FLOAT_EQ(buffer->mColors[k].w, node->mColour[k].w * scale);
        }
        // View 9 takes view 0's fraction: 4 of the 8 instances, one strip of 6 x 4 - 1 indices.
        const DrawIndexedRecord* drawn = lastIndexed(view.draw());
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->indexCount, 23u);
    }
}

TEST_F(ParticleNodeInfiniteTest, WithoutAnAnimationTheTextureIsOneCell) {
    // Calls build directly, since buildEndless adds an animation; the node buffer therefore has to
    // be fetched by hand below.
    build({.drawTag = kEndlessDrawTag, .count = 2});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mCellSize, kTextureWidth);
    EXPECT_EQ(node->cellCount(), 1u);
    ASSERT_TRUE(node->update());
    auto* nodeBuffer = dynamic_cast<cParticleNodeInfinite*>(node)->nodeBuffer();
    ASSERT_NE(nodeBuffer, nullptr);
    EXPECT_FLOAT_EQ(nodeBuffer->mTextureRect[2], 1.0f);
    EXPECT_FLOAT_EQ(nodeBuffer->mTextureRect[3], 2.0f); // one row of a 128-texel cell in a 64-texel height
}

TEST_F(ParticleNodeInfiniteTest, NothingIsDrawnWithoutFadeSizeOrActiveInstances) {
    buildEndless(4, 0);
    ASSERT_TRUE(node->update());
    gpu_particle_test::giveLayouts(mView);
    struct Case {
        const char* what;
        std::function<void(cParticleNode&)> change;
    } cases[] = {
        {"no fade", [](cParticleNode& n) { n.mFade = 0.0f; }},
        {"no size", [](cParticleNode& n) { n.mSizeFactor = 0.0f; }},
        {"no active instance", [](cParticleNode& n) { n.mActiveCount = 0; }},
        {"idle", [](cParticleNode& n) { n.mEmitState = NodeEmitState::kIdle; }},
        {"no view fraction", [](cParticleNode& n) { n.mViewFraction[0] = 0.1f; }},
    };
    // Each case spoils one condition, draws, and puts the old values back, so the cases don't add
    // up. The fraction 0.1 leaves 4 x 0.1 = 0.4 of an instance, which counts as none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const f32 fade = node->mFade, size = node->mSizeFactor;
        const u16 active = node->mActiveCount;
        const u8 state = node->mEmitState;
        // A draw that goes through overwrites the colour keys, so the marker -1 shows whether a
        // refused draw returned before touching the buffer.
        for (Vector4& key : buffer->mColors)
            key = {-1.0f, -1.0f, -1.0f, -1.0f};
        c.change(*node);
        nextFrame();
        node->draw(mView.draw(), 256, nullptr);
        EXPECT_EQ(lastIndexed(mView.draw()), nullptr);
        EXPECT_FLOAT_EQ(buffer->mColors[0].x, -1.0f) << "colour keys left alone";
        node->mFade = fade;
        node->mSizeFactor = size;
        node->mActiveCount = active;
        node->mEmitState = state;
        node->mViewFraction[0] = 1.0f;
    }
    // Restored: it draws.
    node->draw(mView.draw(), 256, nullptr);
    // The draw that succeeds has to come last: lastIndexed finds any indexed draw the view holds.
    // It also shows that the changed values, and not the set-up, kept the cases above from
    // drawing.
    EXPECT_NE(lastIndexed(mView.draw()), nullptr);
}

} // namespace particle_node_infinite_test

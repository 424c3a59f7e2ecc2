// The edge anti-aliasing filter: its pass and priority by mode, the copy of the pass picture before
// (or, when the scene keeps its own copy, after) the draw, the program selections by type with
// out-of-range types clamped, the edge-weight view and its constants.

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_records.h"
#include "engine/scene/filter/edge_anti_aliasing_filter.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives the scene a pass 16 target with one view, built from members of the fixture, so the
// transparent mode has a picture to draw on and to copy.
class EdgeAADraw : public BlurFamilyTest {
protected:
    EdgeAADraw() {
        registerSceneClasses();
        mSource.setHandle(2111, EdgeAAParam::kEdgeWeightView);
        mTransparent.mWidth = kWidth;
        mTransparent.mHeight = kHeight;
        mTransparentView.mpTexture = &mTransparent;
        mTransparentView.mWidth = kWidth;
        mTransparentView.mHeight = kHeight;
        mTransparentViews[0] = &mTransparentView;
        mTransparent.mpRenderTargetViews = mTransparentViews;
        mTransparent.mViewCount = 1;
        mScene.mpPassTargets[16][0] = &mTransparent;
        mPassCopy[0].mFormat = 39; // pass 16's copy: a distinct object from pass 13's (index 1)
    }
    // The scene and the texture point at members of this class, which are destroyed before the
    // base class is. The links are cut here so that the base teardown finds no dangling target or
    // view array. mReduction is reset because one test turns it on.
    ~EdgeAADraw() override {
        mScene.mpPassTargets[16][0] = nullptr;
        mTransparent.mpRenderTargetViews = nullptr;
        mTransparent.mViewCount = 0;
        mScene.mReduction = false;
    }

    // The keys recorded by one draw, split by kind.
    struct Recorded {
        std::vector<u32> draws;
        std::vector<u32> copies;
        std::vector<DrawCommandType> order;
    };
    // Looks only at keys added by this draw, so a test can call it repeatedly on one context. The
    // order list holds every key, including kinds that go into neither of the other two lists, so
    // its front and back are the true first and last commands.
    Recorded drawFilter(uEdgeAntiAliasingFilter& filter) {
        const u32 first = keyCount();
        filter.draw(&d());
        Recorded out;
        for (u32 k = first; k < keyCount(); ++k) {
            out.order.push_back(typeOf(k));
            if (typeOf(k) == DrawCommandType::Draw)
                out.draws.push_back(k);
            if (typeOf(k) == DrawCommandType::CopyToTexture)
                out.copies.push_back(k);
        }
        return out;
    }

    nDraw::Texture mTransparent;
    nDraw::RenderTargetView mTransparentView;
    nDraw::RenderTargetView* mTransparentViews[1] = {};
};

TEST_F(EdgeAADraw, DefaultsAndProperties) {
    uEdgeAntiAliasingFilter filter;
    EXPECT_EQ(filter.mPass, 5);
    // One less than 0x7FFFFFF, the largest value that fits in the 27 bits above the five pass bits
    // of a sort key.
    EXPECT_EQ(filter.mPriority, 0x7FFFFFEu);
    DvPropertyList list;
    filter.registerProperties(&list);
    const struct {
        const char* name;
        f32 value;
    } floats[] = {{"mDepthFactor", 4.0f}, {"mDepthMinimum", 0.00001f}, {"mSamplingFactor", 0.5f}};
    for (const auto& f : floats) {
        ASSERT_NE(list.findByName(f.name), nullptr) << f.name;
        EXPECT_FLOAT_EQ(list.findByName(f.name)->getF32(), f.value);
    }
    for (const char* name : {"mEdgeDetectionType", "mAntiAliasingType", "mpTempTexture", "mEnableTransparent",
                             "mCheckEdgeWeight"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    EXPECT_TRUE(filter.mEnableTransparent);
    EXPECT_FALSE(filter.mCheckEdgeWeight);
}

TEST_F(EdgeAADraw, PassPriorityAndCopyByMode) {
    // The drawing pass and the copied pass differ in the transparent mode: it draws in 17 but
    // works on the picture of 16. For that row the key word is 17 | (0x7FFFFFF << 5) = 0xFFFFFFF1,
    // and for the other 13 | (0x7FFFFFE << 5) = 0xFFFFFFCD.
    const struct {
        bool transparent;
        u32 pass, priority, workPass;
    } cases[] = {{true, 17, 0x7FFFFFF, 16}, {false, 13, 0x7FFFFFE, 13}};
    // Binding comes before the two saved words are read, so the later comparisons show only what
    // the filter changed.
    bindScene();
    const u32 featureFlags = d().mFeatureFlags;
    const u32 passWord = d().mPassWord;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pass);
        uEdgeAntiAliasingFilter filter;
        filter.mEnableTransparent = c.transparent;
        const Recorded r = drawFilter(filter);
        // These must be ASSERTs, since the lines below index both lists and call front() on the
        // order.
        ASSERT_EQ(r.draws.size(), 1u);
        ASSERT_EQ(r.copies.size(), 1u);
        ASSERT_EQ(r.order.front(), DrawCommandType::CopyToTexture) << "the copy comes first";
        const u32 draw = r.draws[0];
        EXPECT_EQ(passOf(draw), c.pass);
        EXPECT_EQ(d().mpKeys[draw].key, makeDrawKey(c.pass | (c.priority << 5), d().mPriorityWord));
        const auto& copy = command<DrawCopyRecord>(r.copies[0]);
        EXPECT_EQ(copy.destination, mScene.getPassResult(c.workPass));
        EXPECT_EQ(copy.sourceRect[2], kWidth);
        EXPECT_EQ(copy.destinationX, 0);
        EXPECT_EQ(valueAt(draw, 790), textureValue(mScene.getPassResult(c.workPass)));
        EXPECT_EQ(valueAt(draw, 792), textureValue(&mDepth));
        if (c.transparent) {
            EXPECT_EQ(targetOf(draw), &mTransparentView) << "pass 16's first target";
        }
        // The three constants lie in the order depth factor, depth minimum, sampling factor, and
        // hold the property defaults because the filter was left untouched.
        const f32* block = blockAt(draw, 688);
        EXPECT_FLOAT_EQ(block[0], 4.0f);
        EXPECT_FLOAT_EQ(block[1], 0.00001f);
        EXPECT_FLOAT_EQ(block[2], 0.5f);
        EXPECT_EQ(d().mFeatureFlags, featureFlags) << "the render-mode bit is put back";
    }
    EXPECT_NE(d().mPassWord, passWord) << "the pass stays selected, as the other filters leave it";
}

TEST_F(EdgeAADraw, ProgramsByTypeWithOutOfRangeTypesClamped) {
    // Each type is limited to 0..1 and added to its first entry, 2107 for the edge program and
    // 2109 for the anti-aliasing one. So {5, -3} becomes {1, 0} and selects 2108 and 2109. The
    // mixed rows also show that the two types are clamped independently.
    const struct {
        s32 edge, antiAliasing;
        u32 edgeEntry, programEntry;
    } cases[] = {{0, 0, 2107, 2109}, {1, 1, 2108, 2110}, {5, -3, 2108, 2109}, {-1, 2, 2107, 2110}};
    bindScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge * 10 + c.antiAliasing);
        uEdgeAntiAliasingFilter filter;
        filter.mEdgeDetectionType = c.edge;
        filter.mAntiAliasingType = c.antiAliasing;
        const Recorded r = drawFilter(filter);
        ASSERT_EQ(r.draws.size(), 1u);
        // Slot 2107 is the parameter that receives the choice, while edgeEntry names the entry
        // whose default value must be found in it.
        EXPECT_EQ(valueAt(r.draws[0], 2107), mSource.defaultOf(c.edgeEntry));
        EXPECT_EQ(valueAt(r.draws[0], 1195), mSource.defaultOf(c.programEntry));
    }
}

TEST_F(EdgeAADraw, TheEdgeWeightViewNeedsItsTarget) {
    bindScene();
    uEdgeAntiAliasingFilter filter;
    // The flag alone is not enough: with mpTempTexture still null the filter falls back to its
    // usual program and target.
    filter.mCheckEdgeWeight = true;
    Recorded r = drawFilter(filter);
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(valueAt(r.draws[0], 1195), mSource.defaultOf(2109)) << "the normal draw without mpTempTexture";
    EXPECT_EQ(targetOf(r.draws[0]), &mTransparentView);

    filter.mpTempTexture = makeNamedTarget("test", "EdgeWeights", 640, 480, 39, 0);
    ASSERT_NE(filter.mpTempTexture, nullptr);
    r = drawFilter(filter);
    // Still a single draw: the view takes the place of the normal one, with program 2111 and the
    // view of mpTempTexture as its target.
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(valueAt(r.draws[0], 1195), mSource.defaultOf(2111));
    EXPECT_EQ(targetOf(r.draws[0]), viewOf(filter.mpTempTexture));
}

TEST_F(EdgeAADraw, ASceneKeepingItsCopyIsReadAsLeftAndWrittenAfter) {
    // Has to be set before the draw, which chooses the order of copy and draw from it. The
    // fixture's destructor clears it.
    mScene.mReduction = true;
    bindScene();
    uEdgeAntiAliasingFilter filter;
    Recorded r = drawFilter(filter);
    ASSERT_EQ(r.draws.size(), 1u);
    ASSERT_EQ(r.copies.size(), 1u);
    EXPECT_EQ(r.order.front(), DrawCommandType::Draw);
    EXPECT_EQ(r.order.back(), DrawCommandType::CopyToTexture);
    // The destination is the same pass 16 picture as in the usual order, so only the moment of the
    // copy changes.
    EXPECT_EQ(command<DrawCopyRecord>(r.copies[0]).destination, mScene.getPassResult(16));
    // In pass 13 the condition does not matter: the copy comes first.
    filter.mEnableTransparent = false;
    r = drawFilter(filter);
    ASSERT_FALSE(r.order.empty());
    EXPECT_EQ(r.order.front(), DrawCommandType::CopyToTexture);
}

// bindScene is deliberately absent from this test, and a key count of zero covers copies as well
// as draws.
TEST_F(EdgeAADraw, NothingWithoutAScene) {
    uEdgeAntiAliasingFilter filter;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), 0u);
}

} // namespace

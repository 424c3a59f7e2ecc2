/*
 * Checks when the render system calls the scene system within a frame, and what setSceneParameters
 * writes into a draw context. The order tests construct a scene that records its frame steps;
 * constructing it is enough for the render system to find it. The constants tests call
 * setSceneParameters directly on a test context whose parameter blocks have known defaults, so a
 * written value can be told from an untouched one.
 */
#include "engine/render/device/texture_resource.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/render_arena_source.h"
#include "engine/render/tests/render_frame_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

// ---- where the render system calls the scene system ----

// Records the frame steps the render system calls, with the context of the scene constants.
class FrameStepScene final : public sScene {
public:
    FrameStepScene() : sScene(8) {}
    void clearPaletteWriteMasks() override { mSteps.push_back("frame start"); }
    void beginPaletteFrame() override { mSteps.push_back("frame begin"); }
    void endPaletteFrame() override { mSteps.push_back("frame end"); }
    void setSceneParameters(cDraw* ctx) override {
        mSteps.push_back("scene constants");
        mpContext = ctx;
        // The context is set up for the frame: its key list is empty.
        mKeysAtCall = ctx->mTagNum;
    }
    // Hands over the recorded steps and leaves the list empty, so each check sees just what
    // happened since the previous one.
    std::vector<std::string> take() { return std::exchange(mSteps, {}); }

    std::vector<std::string> mSteps;
    cDraw* mpContext = nullptr;
    // Starts at a value no empty key list has, so a step that was never called cannot pass for one
    // that saw zero keys.
    u32 mKeysAtCall = ~0u;
};

class SceneFrameOrderTest : public RenderFrameFixture {
protected:
    SceneFrameOrderTest() : mRender(makeRender(false)), mArenas(mRender) {}
    // Declared before mArenas, which is built from it and so must be destroyed first.
    sRender& mRender;
    RenderArenaSource mArenas;
};

TEST_F(SceneFrameOrderTest, TheRenderSystemCallsTheFrameStepsAtFrameBeginMoveAndPresent) {
    FrameStepScene scene;
    using Steps = std::vector<std::string>;
    mRender.beginFrame();
    EXPECT_EQ(scene.take(), (Steps{"frame start", "frame begin"}));
    mRender.move();
    EXPECT_EQ(scene.take(), (Steps{"scene constants"}));
    EXPECT_EQ(scene.mpContext, &mRender.mDraw);
    EXPECT_EQ(scene.mKeysAtCall, 0u);
    mRender.present();
    EXPECT_EQ(scene.take(), (Steps{"frame end"}));

    // A frame left open (its present not reached) gets only the frame start at the next begin.
    mRender.beginFrame();
    mRender.move();
    // Drops the steps of the normal begin and move, so that the next check sees the second begin
    // alone.
    scene.take();
    mRender.beginFrame();
    EXPECT_EQ(scene.take(), (Steps{"frame start"}));
    mRender.move();
    mRender.present();
    // The reopened frame then runs on as usual, with its constants at move and its end at present.
    EXPECT_EQ(scene.take(), (Steps{"scene constants", "frame end"}));
}

TEST_F(SceneFrameOrderTest, WithoutASceneSystemTheFrameRunsAsBefore) {
    // Guards the premise: a scene left over from elsewhere would make this test prove nothing.
    ASSERT_EQ(sScene::spInstance, nullptr);
    mRender.beginFrame();
    mRender.move();
    mRender.present();
    // A count above zero shows that the frame still recorded keys.
    EXPECT_GT(mRender.mFrameKeyCount[mRender.mFrameParity], 0u);
}

// ---- the scene constants ----

class SceneConstantsTest : public GpuObjectTest {
protected:
    // Gives the two blocks different defaults, 7 for the sixteen floats of 350 and 3 for the four
    // of 584.
    SceneConstantsTest() {
        mSource.setBlock(350, 16, 7.0f);
        mSource.setBlock(584, 4, 3.0f);
    }
    ~SceneConstantsTest() override {
        // The test's own objects are not the scene's to release.
        mScene.mpTestTexture = nullptr;
        mScene.mpSystemTextures[sScene::kTextureDefaultCube] = nullptr;
    }

    cDraw& d() { return *mContext.draw; }
    // Expects parameter p to carry the default of variant s. The tag is plain p when both are the
    // same; otherwise the low bits hold s and the bits from 12 up hold p xor s. For 982 and 983
    // the xor is 1, so the tag is 4096 + 983 = 5079.
    void expectVariant(u32 p, u32 s) {
        SCOPED_TRACE(testing::Message() << p << " takes " << s);
        EXPECT_EQ(d().param(p).value, mSource.mDefaults[s].value);
        EXPECT_EQ(d().param(p).tag, p == s ? p : ((p ^ s) << 12) | s);
    }

    TestDrawSource mSource;
    TestDrawContext mContext;
    sScene mScene{8};
};

TEST_F(SceneConstantsTest, TheTestValuesTheMaskWordAndTheDefaultCubeAreWritten) {
    mScene.mTestParam = {1, 2, 3, 4};
    mScene.mTestPosition = {99, 99, 99, 0}; // not written
    mScene.mTestDirection = {5, 6, 7, 0};
    mScene.mTestType = 8;
    mScene.mTestColor = {9, 10, 11, 12};
    mScene.mDummyColor = {13, 14, 15, 16};
    nDraw::Texture cube;
    cube.mCRC = 0x123;
    mScene.mpSystemTextures[sScene::kTextureDefaultCube] = &cube;

    mScene.setSceneParameters(&d());
    const f32* test = d().block(350);
    ASSERT_NE(test, nullptr);
    // The fields were filled with 1 to 16 in block order: parameter, direction, type, colour,
    // dummy colour. The type sits in the slot after the direction's three floats, and a position
    // written by mistake would show up as 99.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(test[i], static_cast<f32>(i + 1)) << i;
    const f32* mask = d().block(584);
    ASSERT_NE(mask, nullptr);
    // Compared as bits, because a float with all bits set is a NaN and equals nothing, not even
    // itself.
    EXPECT_EQ(std::bit_cast<u32>(mask[0]), 0xFFFFFFFFu);
    // The rest of the block keeps the parameter's defaults.
    EXPECT_EQ(mask[1], 3.0f);
    EXPECT_EQ(mask[3], 3.0f);
    EXPECT_EQ(d().param(861).value, reinterpret_cast<uintptr_t>(&cube));
    EXPECT_NE(d().param(861).tag, 0u);
}

TEST_F(SceneConstantsTest, TheGammaReadSwitchFollowsTheRenderSystem) {
    mRender->mGammaCorrectRead = true;
    mScene.setSceneParameters(&d());
    expectVariant(982, 983);
    mRender->mGammaCorrectRead = false;
    mScene.setSceneParameters(&d());
    expectVariant(982, 982);
    // Goes back to on, the state in which the command memory test expects variant 983 without
    // setting it.
    mRender->mGammaCorrectRead = true;
}

TEST_F(SceneConstantsTest, TheTestTextureIsBoundOrItsParameterCleared) {
    nDraw::Texture bound, other;
    other.mCRC = 0x55;
    // Binds a texture first, so that the zeros below show an active clearing and not a slot that
    // was empty anyway.
    d().setTexture(794, &bound);
    mScene.setSceneParameters(&d());
    EXPECT_EQ(d().param(794).value, 0u);
    EXPECT_EQ(d().param(794).tag, 0u);
    // Cleared stays cleared.
    mScene.setSceneParameters(&d());
    EXPECT_EQ(d().param(794).value, 0u);

    rTexture resource;
    resource.setTexture(&other);
    mScene.mpTestTexture = &resource;
    mScene.setSceneParameters(&d());
    EXPECT_EQ(d().param(794).value, reinterpret_cast<uintptr_t>(&other));
    EXPECT_NE(d().param(794).tag, 0u);
    // The texture lives on the stack, so the resource has to let go of it before its own
    // destructor runs.
    resource.setTexture(nullptr);
}

// Blocks need command memory while textures and variant switches do not. With none left, 350 keeps
// its earlier slot, and the work after the failed block must still be done.
TEST_F(SceneConstantsTest, WithCommandMemoryUsedUpTheSwitchesAndTexturesAreStillSet) {
    mSource.capCommandMemory(0);
    nDraw::Texture cube;
    mScene.mpSystemTextures[sScene::kTextureDefaultCube] = &cube;
    const ShaderParamSlot before = d().param(350);
    mScene.setSceneParameters(&d());
    // No fresh block: the parameter keeps the one it had.
    EXPECT_EQ(d().param(350).value, before.value);
    EXPECT_EQ(d().param(861).value, reinterpret_cast<uintptr_t>(&cube));
    expectVariant(982, 983);
}

} // namespace

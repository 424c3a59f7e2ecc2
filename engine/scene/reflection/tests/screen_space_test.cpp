/*
 * Drives uScreenSpace against a recording draw context and checks which targets it makes, which
 * commands it records and at which passes they sort. The fixture installs RecordingHooks to
 * capture quads and primitive groups, and recorded() gives back the clears, copies and draws that
 * the view recorded. A test sets switches on a view, calls draw and compares both sources.
 * newFrame starts an empty recording, but the hooks keep their own lists, so tests that go through
 * several rounds reset or clear those themselves. Two modes are covered: rendering into the view's
 * own targets, and rendering into the scene's pass 22 targets when the view lacks one of its own.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/reflection/screen_space.h"
#include "engine/scene/reflection/tests/reflection_draw_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace screen_space_test {

namespace SV = ScreenViewParam;
using reflection_test::Recorded;

// One primitive list with pools of its own, handed out as every batch while installed; counts the
// primitive groups and records the screen textures set.
class RecordingHooks final : public ViewSystemHooks {
public:
    // Members are built in declaration order, so buffers, texHandles and tags must stay declared
    // ahead of list, which is given the addresses of the first two. mpPrevious reads the installed
    // hooks in the initializer list, before the body replaces them with this object.
    RecordingHooks()
        : tags(4096 * kPrimTagStorageBytes), list(&buffers, &texHandles), mpPrevious(viewSystemHooks()) {
        cPrim* lists[] = {&list};
        // Gives the single list its tag storage. A test that resets the list repeats this call
        // before it draws again.
        tags.distribute(lists, 1);
        setViewSystemHooks(this);
    }
    // Puts back whatever was installed before, so nested instances have to be destroyed in the
    // reverse order of their construction.
    ~RecordingHooks() override { setViewSystemHooks(mpPrevious); }
    // A copy would put the previous hooks back a second time, and its list would still point at
    // the pools of the object it was copied from.
    RecordingHooks(const RecordingHooks&) = delete;
    RecordingHooks& operator=(const RecordingHooks&) = delete;

    u32 commandCount() const { return list.tagList()->recordCount(); }
    const PrimRecord& command(u32 i) const { return list.tagList()->recordBase()[i]; }
    // Bits 16 to 25 of a command's flags are the index of its texture entry: flags 0x0003000B
    // select entry 3. The low 16 bits are separate and are checked on their own by the quad test.
    const PrimTexEntry& textureEntry(u32 i) const {
        return texHandles.entries()[(command(i).mFlags >> 16) & 0x3FFu];
    }

    cPrim* beginBatch(cDraw* context, u32 type, std::uintptr_t key) override {
        batchTypes.push_back(type);
        // The key is shifted at full pointer width and only then narrowed, so bits 32 to 39 of a
        // 64-bit key survive. A key of 0x12345600 reaches the list as 0x123456.
        list.beginBatch(context, type, static_cast<u32>(key >> 8));
        return &list;
    }
    cPrim* beginBatchForMode(cDraw* context, s32 mode, std::uintptr_t key) override {
        // Mode 2 becomes type 22 and any other mode type 16. Going through beginBatch keeps the
        // type in batchTypes for this route too.
        return beginBatch(context, mode == 2 ? 22 : 16, key);
    }
    void pushPrimGroup(cDraw* context, bool allContexts, u8 value) override {
        ++groupsPushed;
        // The pass word is copied at the time of the call because the context moves on to other
        // passes afterwards: it is 1 here, but 23 or 20 by the time the group is drawn.
        pushes.push_back({context->mPassWord, allContexts, value});
    }
    void drawPrimGroup(cDraw* context, cDraw* const*, u32 parts) override {
        ++groupsDrawn;
        // Keeps the screen texture that is set at this very moment. The view puts the texture back
        // once the group is drawn, so reading screen after draw would show null even when a
        // distortion copy was used.
        screenAtGroupDraw.push_back(screen);
        groupDraws.push_back({context->mPassWord, parts});
    }
    void setPrimScreenTexture(nDraw::Texture* texture) override {
        screen = texture;
        screenTextures.push_back(texture);
    }
    // This and the three empty overrides below swallow their calls. The viewports that the tests
    // compare come from the recorded commands, not from these hooks.
    void drawViewports(cDraw*, nDraw::Scene*, u32) override {}
    void clearViewports(cDraw*, const Int4&) override {}
    void setScreenRect(const Int4&) override {}
    void applyPrimBlendState(cDraw*, const PrimRecord&) override {}
    u32 primModelLightLimit() const override { return 8; }

    cPrimBufferManager buffers{0x100000};
    cPrimTexHandleManager texHandles;
    cPrimTagManager tags;
    cPrim list;
    std::vector<u32> batchTypes;
    u32 groupsPushed = 0;
    u32 groupsDrawn = 0;
    nDraw::Texture* screen = nullptr;
    std::vector<nDraw::Texture*> screenTextures;
    std::vector<nDraw::Texture*> screenAtGroupDraw;
    // The context's pass word when a group was opened and drawn, with the calls' arguments.
    struct GroupPush {
        u32 passWord;
        bool allContexts;
        u8 value;
    };
    struct GroupDraw {
        u32 passWord;
        u32 parts;
    };
    std::vector<GroupPush> pushes;
    std::vector<GroupDraw> groupDraws;

private:
    ViewSystemHooks* mpPrevious;
};

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct SavedManager {
    SavedManager() : mpSaved(sResource::mpInstance) {}
    ~SavedManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};
// Counts references as the resource manager does; creates nothing.
class CountingResources : private SavedManager, public sResource {};

// A scene whose pass 22 has a colour and a depth target, and optionally a distortion texture;
// the scene's destructor would release them, so they go back to the test first.
struct PassScene {
    PassScene(bool distortion) {
        colour = reflection_test::makeTexture(320, 240, 1, 1, 39, 2, 0);
        depth = reflection_test::makeTexture(320, 240, 1, 1, 15, 5, 0);
        scene.mpPassTargets[22][0] = colour;
        scene.mpPassDepth[22] = depth;
        if (distortion)
            scene.mpTempDistortionTex = reflection_test::makeTexture(320, 240, 1, 1, 39, 2, 0);
        // Read back from the scene rather than set in the branch, so without a distortion texture
        // it holds what a new scene starts with; the destructor tests it for null.
        tempDistortion = scene.mpTempDistortionTex;
    }
    ~PassScene() {
        scene.mpPassTargets[22][0] = nullptr;
        scene.mpPassDepth[22] = nullptr;
        scene.mpTempDistortionTex = nullptr;
        // Releases through the fixture's own copies, not the scene's slots. A test may therefore
        // null one slot to take a target away from the scene, and that texture is still released
        // here.
        for (nDraw::Texture* t : {colour, depth, tempDistortion})
            if (t != nullptr)
                t->release();
    }
    nDraw::Scene scene;
    nDraw::Texture* colour;
    nDraw::Texture* depth;
    nDraw::Texture* tempDistortion;
};

// Indices into Recorded::carried. They follow the order of the ids that the fixture's constructor
// passes to ReflectionDrawTest, so the two lists have to change together.
enum Carried : u32 { kSource, kDepth, kProgram };

class ScreenSpaceTest : public reflection_test::ReflectionDrawTest {
protected:
    ScreenSpaceTest() : ReflectionDrawTest({SV::kSourceTexture, SV::kDepthTexture, SV::kProgram}) {
        // The low 12 bits of an id serve as its handle index: kScreenQuadLayout, 0xABEE5001, is
        // registered at index 1. The same masked value has to go to setInputLayout, or the layout
        // would be set on a different handle.
        mSource.nameHandle(SV::kTechnique & 0xFFFu, SV::kTechnique);
        mSource.nameHandle(SV::kQuadLayout & 0xFFFu, SV::kQuadLayout);
        mSource.setInputLayout(SV::kQuadLayout & 0xFFFu);
        // The render system's screen quad, which the anti-aliasing pass draws.
        mSource.nameHandle(kScreenQuadLayout & 0xFFFu, kScreenQuadLayout);
        mSource.setInputLayout(kScreenQuadLayout & 0xFFFu);
        // Opaque, and the alpha pass's own state (told apart by their words).
        mSource.setBlend(SV::kBlend, 0x200);
        mSource.setBlend(SV::kDepthAlphaBlend, 0x201);
    }
    static constexpr u32 kScreenQuadLayout = 0xABEE5001;
    // Some tests leave the context pointing at a scene that was local to the test body and is gone
    // by now. The pointer is cleared here, before the base class takes the context down.
    ~ScreenSpaceTest() override { d().mpScene = nullptr; }

    static void expectSquare(const nDraw::Texture* t, u32 side, const char* what) {
        // A failed ASSERT leaves only this helper, not the test that called it, so a caller that
        // goes on to use the texture needs a check of its own.
        ASSERT_NE(t, nullptr) << what;
        EXPECT_EQ(t->getWidth(), side) << what;
        EXPECT_EQ(t->getHeight(), side) << what;
    }
    // One level and one array element of `format`, with the flags a texture of that description
    // and `flags` (0x80 for the depth target, which also gets colour views) carries.
    static void expectTarget(const nDraw::Texture* t, u32 w, u32 h, u32 format, const char* what) {
        ASSERT_NE(t, nullptr) << what;
        EXPECT_EQ(t->getWidth(), w) << what;
        EXPECT_EQ(t->getHeight(), h) << what;
        EXPECT_EQ(t->getFormat(), format) << what;
        EXPECT_EQ(t->getLevelCount(), 1u) << what;
        EXPECT_EQ(t->getArrayCount(), 1u) << what;
        // The format alone decides how the comparison texture is described: the depth format gets
        // 5 and 0x80, any other gets 2 and 0. Taking the expected flags from a texture made this
        // way avoids writing them out for each format.
        const bool depth = format == uScreenSpace::kDepthFormat;
        nDraw::Texture* like =
            reflection_test::makeTexture(w, h, 1, 1, format, depth ? 5 : 2, depth ? 0x80 : 0);
        ASSERT_NE(like, nullptr);
        EXPECT_EQ(t->getMiscFlags(), like->getMiscFlags()) << what;
        like->release();
    }
    // The key of the one top-level command: the view's tag.
    u32 tagKey() {
        for (u32 k = 0; k < d().mTagNum; ++k)
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::Branch)
                return d().mpKeys[k].key;
        // ASSERT and FAIL cannot be used in a function that returns a value, so a missing tag is
        // reported as a non-fatal failure and the caller gets key 0.
        ADD_FAILURE() << "no tag recorded";
        return 0;
    }
    u32 keyAt(u32 pass, u32 priority) const {
        // The pass takes the low 5 bits and the priority starts at bit 5. Pass 23 with priority 0
        // gives 23; pass 0 with priority 0x85 gives 0x10A0. The context's priority word goes in as
        // the second argument, so the key has to be built while that word is the one the view was
        // drawn with.
        return makeDrawKey(pass | priority << 5, mContext->draw->mPriorityWord);
    }
    // The four vertices of command `i`: x, y, z, colour, then u, v, 0 and the vertex word as s16.
    struct QuadVertex {
        f32 x, y, z;
        u32 colour;
        s16 words[4];
    };
    std::vector<QuadVertex> quad(u32 i) const {
        // Vertices lie 32 bytes apart, and the first 24 bytes of each are copied: three floats,
        // the colour and four s16 words. Vertex 3 therefore starts at byte 96. The command must
        // hold at least four vertices.
        std::vector<QuadVertex> out(4);
        for (u32 v = 0; v < 4; ++v)
            std::memcpy(&out[v], static_cast<const u8*>(mHooks.command(i).mpVertices) + v * 32,
                        sizeof(QuadVertex));
        return out;
    }

    // Declared before mView so that the view is destroyed first, while these hooks are still
    // installed.
    RecordingHooks mHooks;
    uScreenSpace mView;
};

TEST_F(ScreenSpaceTest, TheOwnTargetsFollowTheSizeIndexAndAnIndexPastTheTableMakesNone) {
    mView.init();
    expectSquare(mView.mpColorTarget, 512, "colour at the default index");
    // The cases run in order on one view. The side is 128 << index, so index 3 gives 1024. Index 9
    // is stored as 5, the first value past the table, and leaves no targets. The last case shows
    // that they come back after that, and it must stay at index 1, because the second view below
    // uses the same size to share TempColor.
    const struct {
        u32 set, stored, side;
    } cases[] = {{0, 0, 128}, {1, 1, 256}, {3, 3, 1024}, {4, 4, 2048},
                 {2, 2, 512}, {5, 5, 0},   {9, 5, 0},    {1, 1, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        mView.setTextureSize(c.set);
        EXPECT_EQ(mView.getTextureSize(), c.stored);
        if (c.side == 0) {
            EXPECT_EQ(mView.mpColorTarget, nullptr);
            EXPECT_EQ(mView.mpDepthTarget, nullptr);
            EXPECT_EQ(mView.mpTempColor, nullptr);
            continue;
        }
        expectTarget(mView.mpColorTarget, c.side, c.side, 39, "colour");
        expectTarget(mView.mpDepthTarget, c.side, c.side, 15, "depth");
        expectTarget(mView.mpTempColor, c.side, c.side, 39, "TempColor");
        EXPECT_NE(view(mView.mpDepthTarget), nullptr) << "the depth target also has a colour view";
    }
    // A second view of the same size shares "TempColor", not its own targets.
    uScreenSpace other;
    other.setTextureSize(1);
    ASSERT_NE(other.mpTempColor, nullptr);
    EXPECT_EQ(other.mpTempColor->mpShareSource, mView.mpTempColor);
    EXPECT_EQ(other.mpColorTarget->mpShareSource, nullptr);
}

TEST_F(ScreenSpaceTest, ARenderTargetResourceReplacesTheColourTargetAndFreezesTheSizeIndex) {
    CountingResources resources;
    auto* target = new rRenderTargetTexture;
    ASSERT_TRUE(target->createTarget(nDraw::Texture::kType2D, 320, 200, 1, 2, false));
    mView.init();
    mView.setRenderTarget(target);
    // One reference comes from creating the resource and belongs to the test, the other is the
    // view's.
    EXPECT_EQ(target->mRefCount, 2);
    EXPECT_EQ(mView.mpColorTarget, nullptr);
    ASSERT_NE(mView.mpDepthTarget, nullptr);
    EXPECT_EQ(mView.mpDepthTarget->getWidth(), 320u);
    EXPECT_EQ(mView.mpDepthTarget->getHeight(), 200u);
    ASSERT_NE(mView.mpTempColor, nullptr);
    // TempColor takes its format from the attached resource, here 2, where a view with its own
    // colour target uses 39.
    EXPECT_EQ(mView.mpTempColor->getFormat(), 2u);
    EXPECT_EQ(mView.mpTempColor->getWidth(), 320u);

    mView.setTextureSize(0);
    // The attempt to set 0 is ignored while a resource is attached. The index keeps its default of
    // 2, which is why the targets return at 512 once the resource is cleared.
    EXPECT_EQ(mView.getTextureSize(), 2u);
    EXPECT_EQ(mView.mpColorTarget, nullptr);
    EXPECT_EQ(mView.mpDepthTarget->getWidth(), 320u);

    // The unit holds the last reference: setting the same resource again must not free it.
    cResource::release(target);
    ASSERT_EQ(target->mRefCount, 1);
    // Old and new resource are the same object with a count of 1. Releasing the old one before
    // referencing the new one would take the count to 0 and destroy it in the middle of the call.
    mView.setRenderTarget(target);
    ASSERT_EQ(mView.getRenderTarget(), target);
    EXPECT_EQ(target->mRefCount, 1);
    EXPECT_EQ(target->mLiveTag, cResource::kLiveTag);
    EXPECT_EQ(target->getTexture()->getWidth(), 320u);
    EXPECT_EQ(mView.mpDepthTarget->getWidth(), 320u);

    // Cleared, the own targets come back at the stored index.
    cResource::addRef(target);
    // Clearing gives up the view's reference, which was the last one until the test added its own
    // just above. Without that extra reference the count could not be read on the next line.
    mView.setRenderTarget(nullptr);
    EXPECT_EQ(target->mRefCount, 1);
    expectSquare(mView.mpColorTarget, 512, "colour");
    expectSquare(mView.mpDepthTarget, 512, "depth");
    cResource::release(target);
}

TEST_F(ScreenSpaceTest, TheDistortionCopyExistsOnlyWhileOnAndSized) {
    mView.init();
    EXPECT_EQ(mView.mpDistortionTex, nullptr);
    mView.setDistortionEnabled(true);
    expectTarget(mView.mpDistortionTex, 512, 512, 39, "distortion");
    mView.setTextureSize(1);
    expectSquare(mView.mpDistortionTex, 256, "distortion after a size change");
    // The switch stays on here, but index 5 has no size, so there is no copy either.
    mView.setTextureSize(5);
    EXPECT_EQ(mView.mpDistortionTex, nullptr);
    // A valid index with the switch still on comes first, so that turning the switch off is what
    // removes the copy.
    mView.setTextureSize(0);
    mView.setDistortionEnabled(false);
    EXPECT_EQ(mView.mpDistortionTex, nullptr);
}

TEST_F(ScreenSpaceTest, WithoutOwnOrSceneTargetsNothingIsDrawn) {
    // Index 5 leaves the view without targets of its own, which is how the tests in this file send
    // it to the scene's targets.
    mView.setTextureSize(5);
    mView.setDistortionEnabled(true);
    mView.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_EQ(mHooks.groupsPushed, 0u);
    EXPECT_EQ(mHooks.commandCount(), 0u);
    // A scene without pass-22 targets is no better.
    nDraw::Scene scene;
    d().mpScene = &scene;
    mView.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_EQ(mHooks.commandCount(), 0u);
    // Nor one with only one of the two.
    for (const bool keepColour : {true, false}) {
        SCOPED_TRACE(keepColour ? "colour only" : "depth only");
        PassScene pass(false);
        if (keepColour)
            pass.scene.mpPassDepth[22] = nullptr;
        else
            pass.scene.mpPassTargets[22][0] = nullptr;
        d().mpScene = &pass.scene;
        mView.draw(&d());
        // Cleared inside the loop because pass is destroyed at the end of each round, and the
        // context would otherwise keep a pointer to a dead scene.
        d().mpScene = nullptr;
        EXPECT_EQ(d().mTagNum, 0u);
        EXPECT_EQ(mHooks.groupsPushed, 0u);
    }
}

TEST_F(ScreenSpaceTest, SceneModeDrawsIntoPass22WithoutTheQuadAndCopiesIntoTheScenesDistortion) {
    PassScene pass(true);
    d().mpScene = &pass.scene;
    // The size index must rule out own targets before the distortion switch matters here: the copy
    // then goes into the scene's texture, as the view has none.
    mView.setTextureSize(5);
    mView.setDistortionEnabled(true);
    // Anti-aliasing and depth to alpha belong to the own targets: nothing of them in scene mode.
    mView.mFXAA = true;
    mView.mDepthToAlpha = true;
    mView.draw(&d());
    EXPECT_EQ(mHooks.commandCount(), 0u) << "scene mode never draws the quad";
    EXPECT_EQ(mHooks.groupsPushed, 1u);
    EXPECT_EQ(mHooks.groupsDrawn, 1u);
    // The primitive group samples the scene's distortion copy, which is put back after.
    EXPECT_EQ(mHooks.screenAtGroupDraw, std::vector<nDraw::Texture*>{pass.tempDistortion});
    EXPECT_EQ(mHooks.screen, nullptr);

    const std::vector<Recorded> all = recorded();
    // Two commands are left in scene mode: the depth clear and the distortion copy. Anti-aliasing
    // and depth to alpha would each have added a draw, and own targets a second clear.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].type, DrawCommandType::Clear);
    EXPECT_EQ(all[0].clear->flags, 0x30u) << "depth and stencil only";
    EXPECT_EQ(all[0].clear->depth, 1.0f);
    EXPECT_EQ(all[0].clear->stencil, 0u);
    EXPECT_EQ(all[0].target, view(pass.colour));
    EXPECT_EQ(all[0].depth, depthView(pass.depth));
    ASSERT_NE(all[0].records, nullptr);
    EXPECT_EQ(targetBinding(all[0].records->target->flags), 0u);
    EXPECT_EQ(all[1].type, DrawCommandType::CopyToTexture);
    EXPECT_EQ(all[1].copy->destination, pass.tempDistortion);
    EXPECT_EQ(all[1].copy->source, 0u);
    EXPECT_EQ(all[1].copy->level, 0u);
    EXPECT_EQ(all[1].tag, std::string("Screen Space"));
}

TEST_F(ScreenSpaceTest, OwnTargetsAreClearedDepthFirstThenToTheClearColour) {
    mView.init();
    mView.mClearColor = 0x80FF4000; // red 0, green 0x40, blue 0xFF, alpha 0x80
    mView.draw(&d());
    std::vector<Recorded> clears;
    // Only clears are kept, in recorded order, which lets the checks below address them as the
    // first and the second.
    for (const Recorded& r : recorded())
        if (r.type == DrawCommandType::Clear)
            clears.push_back(r);
    ASSERT_EQ(clears.size(), 2u);
    for (const Recorded& clear : clears) {
        EXPECT_EQ(clear.clear->depth, 1.0f);
        EXPECT_EQ(clear.clear->stencil, 0u);
        ASSERT_NE(clear.records, nullptr);
        EXPECT_EQ(targetBinding(clear.records->target->flags), 0u);
        EXPECT_EQ(std::vector<s32>(clear.viewport, clear.viewport + 4), (std::vector<s32>{0, 0, 512, 512}));
    }
    const f32* zero = clears[0].clear->colour;
    EXPECT_EQ(std::vector<f32>(zero, zero + 4), std::vector<f32>(4, 0.0f));
    // The depth target is first bound as a colour target through its colour view, with no depth
    // beside it, and set to zero. The second clear then binds it as depth under the colour target.
    // That first step is why the depth target needs a colour view at all.
    EXPECT_EQ(clears[0].target, view(mView.mpDepthTarget));
    EXPECT_EQ(clears[0].depth, nullptr);
    // 0xF covers colour alone, which fits a clear with no depth bound. The second clear's 0x3F is
    // 0xF plus the 0x30 that scene mode uses for depth and stencil.
    EXPECT_EQ(clears[0].clear->flags, 0xFu);
    EXPECT_EQ(clears[1].target, view(mView.mpColorTarget));
    EXPECT_EQ(clears[1].depth, depthView(mView.mpDepthTarget));
    EXPECT_EQ(clears[1].clear->flags, 0x3Fu);
    const f32* c = clears[1].clear->colour;
    // mClearColor has red in its lowest byte and the record has red first. Green is (0x80FF4000 >>
    // 8) & 0xFF = 0x40 = 64, so c[1] is 64 / 255, about 0.251.
    EXPECT_FLOAT_EQ(c[0], 0.0f);
    EXPECT_FLOAT_EQ(c[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    EXPECT_FLOAT_EQ(c[3], 128.0f / 255.0f);
}

TEST_F(ScreenSpaceTest, TheQuadShowsTheColourTargetWithTheFourthPointsColour) {
    mView.init();
    static_cast<nPrim::PrimVertex*>(mView.mPointTable.getAt(3))->mColor = 0x7F102030;
    // Point 0 gets a different colour from point 3, so a quad that took its colour from the first
    // point, or from each corner separately, would fail the check below.
    static_cast<nPrim::PrimVertex*>(mView.mPointTable.getAt(0))->mColor = 0xFF000000;
    mView.mPass = 0x37; // masked to 5 bits: 23
    mView.draw(&d());
    ASSERT_EQ(mHooks.commandCount(), 1u);
    EXPECT_EQ(mHooks.batchTypes, std::vector<u32>{23});
    const PrimRecord& command = mHooks.command(0);
    EXPECT_EQ(command.mFlags & 0xFFFFu, 0x0Bu);
    EXPECT_EQ(mHooks.textureEntry(0).mFlags, 2u);
    EXPECT_EQ(mHooks.textureEntry(0).mpObjects[0], mView.mpColorTarget);
    EXPECT_EQ(command.mState, 12u);
    EXPECT_EQ(command.mpStateBlock, nullptr);
    EXPECT_EQ(command.mVertexCount, 4u);
    EXPECT_EQ(command.mIndexCount, 6u);
    EXPECT_EQ(command.mReserved, kPrimScreenSpaceQuadVertices)
        << "screen corners, drawn over their own layout";
    // The pass sits in the top 5 bits, 23 << 27 = 0xB8000000, and the view's serial in the low 12.
    // The 15 depth bits between them are zero for a view whose mDepth was left alone.
    EXPECT_EQ(command.mSortKey, (23u << 27) | (mView.getSerial() & 0xFFFu));
    const f32 positions[4][2] = {{50, 50}, {50, 250}, {250, 50}, {250, 250}};
    // Texture coordinates are stored in 4096ths, so 4096 stands for 1.0.
    const s16 texels[4][2] = {{0, 0}, {0, 4096}, {4096, 0}, {4096, 4096}};
    const std::vector<QuadVertex> v = quad(0);
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].x, positions[i][0]);
        EXPECT_EQ(v[i].y, positions[i][1]);
        EXPECT_EQ(v[i].z, 0.0f);
        EXPECT_EQ(v[i].colour, 0x7F102030u);
        EXPECT_EQ(v[i].words[0], texels[i][0]);
        EXPECT_EQ(v[i].words[1], texels[i][1]);
        EXPECT_EQ(v[i].words[2], 0);
        // The word is stored as s16, where 0x8100 reads as -32512. Without the cast it would be
        // sign-extended in the comparison and never equal 0x8100.
        EXPECT_EQ(static_cast<u16>(v[i].words[3]), 0x8100u);
    }
    // The vertices are committed: a second quad goes after them, not over them.
    static_cast<nPrim::PrimVertex*>(mView.mPointTable.getAt(3))->mColor = 0xFF00FF00;
    mView.draw(&d());
    ASSERT_EQ(mHooks.commandCount(), 2u);
    EXPECT_EQ(quad(0)[0].colour, 0x7F102030u);
    EXPECT_EQ(quad(1)[0].colour, 0xFF00FF00u);
}

// u and v go out in 4096ths, truncated; past the 16 bits they stay at the range's end instead of
// wrapping to the other side, and a coordinate that is not a number goes out as 0.
TEST_F(ScreenSpaceTest, TheQuadsTextureCoordinatesIn4096thsStayWithinTheirSixteenBits) {
    mView.init();
    // Truncation goes towards zero on both sides: 0.99999 * 4096 is about 4095.96 and gives 4095,
    // and the negative value gives -4095. 8.0 would be 32768, one past the s16 maximum, so it
    // stays at 32767, while -8.0 is exactly -32768 and just fits.
    const struct {
        f32 coordinate;
        s16 units;
    } cases[] = {
        {0.5f, 2048},     {1.0f, 4096},     {-0.25f, -1024},    {0.99999f, 4095}, {-0.99999f, -4095},
        {7.9998f, 32767}, {8.0f, 32767},    {9.0f, 32767},      {-8.0f, -32768},  {-9.0f, -32768},
        {1e20f, 32767},   {-1e20f, -32768}, {std::nanf(""), 0},
    };
    auto* point = static_cast<nPrim::PrimVertex*>(mView.mPointTable.getAt(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coordinate);
        // The list, its tag storage and the vertex buffers are all started afresh, so each round's
        // quad is command 0 again and quad(0) reads the vertices of this case.
        mHooks.list.reset();
        cPrim* lists[] = {&mHooks.list};
        mHooks.tags.distribute(lists, 1);
        mHooks.buffers.reset();
        newFrame();
        point->mTexCoordU = c.coordinate;
        point->mTexCoordV = c.coordinate;
        mView.draw(&d());
        ASSERT_EQ(mHooks.commandCount(), 1u);
        // Only corner 1 was changed, so only vertex 1 is looked at.
        const QuadVertex v = quad(0)[1];
        EXPECT_EQ(v.words[0], c.units);
        EXPECT_EQ(v.words[1], c.units);
    }
}

TEST_F(ScreenSpaceTest, TheQuadsDepthAndVisibility) {
    mView.init();
    // Depth 32767 is a case apart and sorts as 0, while anything above it is held at 32766: 40000
    // gives 32766. A negative depth hides the quad, and so does an alpha of 0 in the fourth
    // point's colour; an alpha of 1 is enough to draw it.
    const struct {
        s32 depth;
        u32 alpha;
        bool drawn;
        u32 sortDepth;
    } cases[] = {
        {32767, 0xFF, true, 0},     {-1, 0xFF, false, 0},     {40000, 0xFF, true, 32766},
        {32766, 0xFF, true, 32766}, {1234, 0xFF, true, 1234}, {0, 0xFF, true, 0},
        {100, 0x00, false, 0},      {100, 0x01, true, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " alpha " << c.alpha);
        // The vertex buffers are not reset here, as this test reads only the command count and the
        // sort key.
        mHooks.list.reset();
        cPrim* lists[] = {&mHooks.list};
        mHooks.tags.distribute(lists, 1);
        newFrame();
        mView.mDepth = c.depth;
        static_cast<nPrim::PrimVertex*>(mView.mPointTable.getAt(3))->mColor = (c.alpha << 24) | 0xFFFFFF;
        mView.draw(&d());
        ASSERT_EQ(mHooks.commandCount(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            // The depth lies in bits 12 to 26 of the sort key, between the serial and the pass.
            // For depth 1234 the shift and the mask give back 1234.
            EXPECT_EQ((mHooks.command(0).mSortKey >> 12) & 0x7FFFu, c.sortDepth);
        }
    }
}

TEST_F(ScreenSpaceTest, AttributesOfTheFeatureBitsCarryTheBatchsFeatureBlock) {
    mView.init();
    // With its default attribute a view's quad has state 12 and no state block. Setting 0x80 has
    // to change both: the block appears and the attribute is passed on as the state.
    mView.mAttribute = 0x80;
    mView.draw(&d());
    ASSERT_EQ(mHooks.commandCount(), 1u);
    EXPECT_NE(mHooks.command(0).mpStateBlock, nullptr);
    EXPECT_EQ(mHooks.command(0).mState, 0x80u);
}

TEST_F(ScreenSpaceTest, TheOptionalPassesFollowTheirSwitches) {
    const struct {
        const char* what;
        bool fxaa, alpha, distortion;
    } cases[] = {
        {"none", false, false, false},         {"distortion", false, false, true},
        {"anti-aliasing", true, false, false}, {"depth to alpha", false, true, false},
        {"both", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newFrame();
        // The hooks outlive the round and newFrame does not clear this vector, while the check
        // below expects exactly one group draw.
        mHooks.screenAtGroupDraw.clear();
        // A new view for every case keeps the switches and targets of the last one out of it. The
        // name hides the fixture's view() helper, so the helper is called as this->view from here
        // on.
        uScreenSpace view;
        view.init();
        view.mFXAA = c.fxaa;
        view.mDepthToAlpha = c.alpha;
        view.setDistortionEnabled(c.distortion);
        // Without the quad, the primitive list stays empty and needs no reset between rounds.
        view.mDraw2D = false;
        view.draw(&d());

        std::vector<const DrawCopyRecord*> copies;
        std::vector<Recorded> draws;
        for (const Recorded& r : recorded()) {
            if (r.type == DrawCommandType::CopyToTexture)
                copies.push_back(r.copy);
            if (r.type == DrawCommandType::Draw)
                draws.push_back(r);
        }
        std::vector<const nDraw::Texture*> copied;
        for (const DrawCopyRecord* copy : copies) {
            copied.push_back(copy->destination);
            EXPECT_EQ(copy->source, 0u);
            EXPECT_EQ(copy->level, 0u);
        }
        // The order matters as well as the content: the distortion copy would come before the one
        // into TempColor.
        std::vector<const nDraw::Texture*> wantCopies;
        if (c.distortion)
            wantCopies.push_back(view.mpDistortionTex);
        if (c.fxaa)
            wantCopies.push_back(view.mpTempColor);
        EXPECT_EQ(copied, wantCopies);
        // A group is drawn in every case; with distortion off it has to see a null screen texture,
        // so the expected vector then holds one null instead of being empty.
        EXPECT_EQ(mHooks.screenAtGroupDraw,
                  std::vector<nDraw::Texture*>{c.distortion ? view.mpDistortionTex : nullptr});

        ASSERT_EQ(draws.size(), (c.fxaa ? 1u : 0u) + (c.alpha ? 1u : 0u));
        // Both passes draw in pass 23 of the tag, with technique pass 0 and stencil reference 0.
        for (const Recorded& draw : draws) {
            EXPECT_EQ(draw.key, keyAt(23, 0));
            EXPECT_EQ(draw.records->shader->techniqueWord >> 16, 0u);
            EXPECT_EQ(draw.records->state->stencil & kStencilReferenceMask, 0u);
            EXPECT_EQ(targetBinding(draw.records->target->flags), 0u);
            EXPECT_EQ(draw.records->stream->strides[0], 16u);
        }
        // Four vertices of x, y, u, v, which makes the stride of 16 bytes checked above. y runs
        // from 1 down to -1 while v runs from 0 to 1, so the picture is not turned over: the first
        // vertex, (-1, 1), takes texel (0, 0).
        const std::vector<f32> fullQuad = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        if (c.fxaa) {
            const Recorded& aa = draws[0];
            EXPECT_EQ(aa.carried[kSource], reinterpret_cast<uintptr_t>(view.mpTempColor));
            EXPECT_EQ(aa.carried[kProgram], mSource.mDefaults[SV::kFxaaProgram].value);
            EXPECT_EQ(aa.records->state->blend,
                      reinterpret_cast<const nDraw::BlendState*>(mSource.mDefaults[SV::kBlend].value));
            EXPECT_EQ(aa.target, this->view(view.mpColorTarget));
            EXPECT_EQ(aa.viewport[2], 512);
            ASSERT_EQ(aa.count, 4u);
            f32 v[16];
            std::memcpy(v, aa.vertices, sizeof v);
            EXPECT_EQ(std::vector<f32>(v, v + 16), fullQuad)
                << "the whole of TempColor over the whole target";
        }
        if (c.alpha) {
            // Depth to alpha is the last draw when it is on, so back() finds it with or without
            // the anti-aliasing pass, which is draws[0].
            const Recorded& alpha = draws.back();
            EXPECT_EQ(alpha.target, this->view(view.mpColorTarget));
            EXPECT_EQ(alpha.depth, nullptr) << "the colour alone";
            EXPECT_EQ(alpha.carried[kDepth], reinterpret_cast<uintptr_t>(view.mpDepthTarget));
            // With anti-aliasing on as well, the alpha pass uses a program of its own, so the
            // choice depends on both switches.
            const u32 program = c.fxaa ? SV::kDepthAlphaFxaaProgram : SV::kDepthAlphaProgram;
            EXPECT_EQ(alpha.carried[kProgram], mSource.mDefaults[program].value);
            const auto* alphaOnly =
                reinterpret_cast<const nDraw::BlendState*>(mSource.mDefaults[SV::kDepthAlphaBlend].value);
            // Makes sure that the two blend states differ in this setup; if they were equal, the
            // next check would pass with the wrong state.
            ASSERT_NE(alphaOnly,
                      reinterpret_cast<const nDraw::BlendState*>(mSource.mDefaults[SV::kBlend].value));
            EXPECT_EQ(alpha.records->state->blend, alphaOnly) << "alpha written alone, over the picture";
            ASSERT_EQ(alpha.count, 4u);
            f32 v[16];
            std::memcpy(v, alpha.vertices, sizeof v);
            EXPECT_EQ(std::vector<f32>(v, v + 16), fullQuad);
            const std::vector<u8> past(alpha.vertices + sizeof v, alpha.vertices + sizeof v + 16);
            EXPECT_EQ(past, std::vector<u8>(16, 0)) << "nothing written past the four vertices";
        }
    }
}

// A camera with fixed matrices.
struct FixedCamera final : public uCamera {
    void getViewMatrix(Matrix44& out) override {
        out = identityMatrix();
        // One marked element is enough to tell this matrix from the view's own eye matrix in the
        // test below.
        out.m[3][0] = 7.0f;
    }
    void getProjectionMatrix(Matrix44& out) override {
        out = identityMatrix();
        out.m[0][0] = 3.0f;
    }
};

// A unit of the view's scene that keeps the view it is drawn with.
struct Looker final : public cUnit {
    void draw(cDraw* context) override {
        // The matrices are copied while draw runs, since the test looks at them only after the
        // view has finished with the context.
        view = *context->getViewMatrix();
        projection = *context->getProjectionMatrix();
        ++draws;
    }
    Matrix44 view{}, projection{};
    u32 draws = 0;
};

TEST_F(ScreenSpaceTest, ACameraWhileItLivesGivesTheViewItsMatrices) {
    sUnit units{1, 64};
    auto* looker = new Looker;
    // The alive flag, bit 7 of the view mask (0x80) and draw mode 1 are all needed for the view to
    // draw this unit; the table of units further down shows what happens when one is missing.
    looker->setBeFlag(cUnit::kBeAlive);
    looker->setDrawView(0x80);
    looker->setDrawMode(1);
    ASSERT_TRUE(units.add(0, looker));
    auto camera = std::make_unique<FixedCamera>();
    mView.init();
    mView.setCamera(camera.get());
    mView.mDraw2D = false;
    mView.draw(&d());
    ASSERT_EQ(looker->draws, 1u);
    EXPECT_EQ(looker->view.m[3][0], 7.0f);
    EXPECT_EQ(looker->projection.m[0][0], 3.0f);
    EXPECT_EQ(mHooks.commandCount(), 0u) << "no quad without mDraw2D";
    // A deleted camera reads null: the view's own eye is used.
    camera.reset();
    newFrame();
    mView.draw(&d());
    ASSERT_EQ(looker->draws, 2u);
    EXPECT_EQ(mView.getCamera(), nullptr);
    // The expected matrix is computed from the view's own fields and compared exactly, without a
    // tolerance, so the view has to use the same function with the same three inputs.
    const Matrix44 own = makeLookAtRH(mView.mCameraPos, mView.mCameraTarget, mView.mCameraUp);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(looker->view.m[r][k], own.m[r][k]) << r << k;
}

// A unit that counts the times it is drawn.
class CountedUnit final : public cUnit {
public:
    void draw(cDraw*) override { ++draws; }
    u32 draws = 0;
};

TEST_F(ScreenSpaceTest, TheViewDrawsOnlyAliveDrawableUnitsOfItsViewsAndDrawModes) {
    sUnit units{4, 64};
    struct Case {
        const char* what;
        u32 line;
        u32 state;
        bool drawEnable;
        u32 views;
        u32 drawMode;
        bool drawn;
    };
    // Views and draw modes are matched as bit masks. 0x381 has bits 0, 7, 8 and 9 and so contains
    // view 7, while 0x7F has bits 0 to 6 only. Mode 3 shares bit 0 with the view's mode 1 and is
    // drawn; mode 2 does not and is skipped.
    const Case cases[] = {
        {"alive, view 7, mode 1", 0, cUnit::kBeAlive, true, 0x80, 1, true},
        {"view 7 among others, mode 3", 1, cUnit::kBeAlive, true, 0x381, 3, true},
        {"not yet alive", 0, cUnit::kBeCreated, true, 0x80, 1, false},
        {"being killed", 0, cUnit::kBeKill, true, 0x80, 1, false},
        {"draw not enabled", 0, cUnit::kBeAlive, false, 0x80, 1, false},
        {"other views", 0, cUnit::kBeAlive, true, 0x7F, 1, false},
        {"other draw mode", 0, cUnit::kBeAlive, true, 0x80, 2, false},
        {"a line that is not drawn", 2, cUnit::kBeAlive, true, 0x80, 1, false},
    };
    // The unit in this line otherwise matches the first case, so the line's switch is the only
    // reason for it not to be drawn.
    units.getLine(2).setDraw(false);
    std::vector<CountedUnit*> made;
    for (const Case& c : cases) {
        auto* unit = new CountedUnit;
        unit->setBeFlag(c.state);
        unit->setDrawEnable(c.drawEnable);
        unit->setDrawView(c.views);
        unit->setDrawMode(c.drawMode);
        ASSERT_TRUE(units.add(c.line, unit));
        // Kept in the order of the cases, so that made[i] is checked against cases[i].
        made.push_back(unit);
    }
    // The view itself, in a line, is never drawn into its own render.
    auto* self = new uScreenSpace;
    // The view is made to meet the same conditions as a drawn unit; its draw mode is already 1 by
    // default. What keeps it out of its own render is then the view itself.
    self->setBeFlag(cUnit::kBeAlive);
    self->setDrawView(0x80);
    ASSERT_TRUE(units.add(0, self));
    self->createTargets(0); // drawing itself would record its render
    // drawView is called directly, without the tag that draw would record around it, so a single
    // tag in the context can only come from the view drawing itself.
    self->drawView(&d());
    for (u32 i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->draws, cases[i].drawn ? 1u : 0u) << cases[i].what;
    EXPECT_EQ(d().mTagNum, 0u) << "the view did not render itself";
}

TEST_F(ScreenSpaceTest, ANewViewIsDrawnInTheMainViewWithItsFourQuadCorners) {
    EXPECT_TRUE(mView.getDraw());
    EXPECT_EQ(mView.getDrawMode(), 1u);
    ASSERT_EQ(mView.mPointTable.getLength(), 4u);
    // Each row is x, y, u, v. The first two corners share x = 50 and the last two x = 250, the
    // same order in which the quad's vertices are written.
    const f32 corners[4][4] = {{50, 50, 0, 0}, {50, 250, 0, 1}, {250, 50, 1, 0}, {250, 250, 1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto* p = static_cast<const nPrim::PrimVertex*>(mView.mPointTable.getAt(i));
        // The table holds the addresses of the view's own mPoints, so a change made through either
        // one is seen by the other.
        ASSERT_EQ(p, &mView.mPoints[i]);
        EXPECT_EQ(p->mFlags, 0x23u);
        EXPECT_EQ(p->mPos.x, corners[i][0]);
        EXPECT_EQ(p->mPos.y, corners[i][1]);
        EXPECT_EQ(p->mPos.z, 0.0f);
        EXPECT_EQ(p->mTexCoordU, corners[i][2]);
        EXPECT_EQ(p->mTexCoordV, corners[i][3]);
        EXPECT_EQ(p->mColor, 0xFFFFFFFFu);
        EXPECT_EQ(p->mScale, 1.0f);
        EXPECT_EQ(p->mHdrIntensity, 256u);
        EXPECT_EQ(p->mBinormal, 0u);
    }
}

TEST_F(ScreenSpaceTest, ThePropertyListInOrderWithItsAttributes) {
    DvPropertyList list;
    mView.registerProperties(&list);
    struct Entry {
        std::string name;
        u32 type;
        u32 attributes;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    bool own = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        // Once the view's first group is reached the flag stays set: inherited properties ahead of
        // it are skipped, and later groups are kept whatever their names.
        own = own || std::string(p->mName) == "Screen Space";
        if (own)
            entries.push_back({p->mName, p->type(), p->attributes()});
    }
    using T = PropertyType;
    namespace PA = PropertyAttribute;
    auto e = [](const char* name, T type, u32 attributes = 0) {
        return Entry{name, static_cast<u32>(type), attributes};
    };
    // Entry 19 is mpRenderTarget, counting from 0. Its type is taken from the list, so only its
    // name and attributes are really compared here and its type name is checked separately. A
    // property added before it means moving this index.
    const u32 resource = entries.size() > 19 ? entries[19].type : 0;
    const std::vector<Entry> expected = {
        e("Screen Space", T::Group, PA::Transient),
        e("mTextureSize", T::U32, PA::Accessor),
        e("mpCamera", T::ClassRef, PA::Transient | PA::ReferenceOnly | PA::Accessor),
        e("mCameraPos", T::Vector3),
        e("mCameraUp", T::Vector3),
        e("mCameraTarget", T::Vector3),
        e("mNearPlane", T::F32),
        e("mFarPlane", T::F32),
        e("mFOV", T::F32),
        e("mSceneDrawMode", T::U32),
        e("mSceneView", T::U32),
        e("mClearColor", T::Color),
        e("mDepthToAlpha", T::Bool),
        e("mFXAA", T::Bool),
        e("mDistortionEnabled", T::Bool, PA::Accessor),
        e("", T::GroupEnd, PA::Transient),
        e("Texture", T::Group, PA::Transient),
        e("mpColorTarget", T::ClassRef, PA::Transient),
        e("mpDistortionTex", T::ClassRef, PA::Transient),
        Entry{"mpRenderTarget", resource, PA::Accessor},
        e("", T::GroupEnd, PA::Transient),
        e("mPass", T::U32),
        e("mPriority", T::U32),
        e("mLayer", T::U32),
        e("Primitive", T::Group, PA::Transient),
        e("mDraw2D", T::Bool),
        e("mAttribute", T::U32),
        e("mDepth", T::S32),
        e("mPointTable", T::Class),
        e("", T::GroupEnd, PA::Transient),
    };
    EXPECT_EQ(entries, expected);
    EXPECT_STREQ(list.findByName("mpRenderTarget")->getTypeName(), "custom");

    // The camera entry takes cameras only; anything else, or nothing, clears it.
    DvProperty* camera = list.findByName("mpCamera");
    ASSERT_NE(camera, nullptr);
    FixedCamera eye;
    camera->setObject(&eye);
    EXPECT_EQ(mView.getCamera(), &eye);
    EXPECT_EQ(camera->getObject(), &eye);
    uScreenSpace notACamera;
    // The camera is set beforehand, so a null afterwards shows that the wrong type cleared it. It
    // is set again below for the same reason before null is passed.
    camera->setObject(&notACamera);
    EXPECT_EQ(mView.getCamera(), nullptr);
    camera->setObject(&eye);
    camera->setObject(nullptr);
    EXPECT_EQ(mView.getCamera(), nullptr);
}

TEST_F(ScreenSpaceTest, AnAttachedResourceSizesTheOtherTargetsAndIsGivenBackWithTheView) {
    CountingResources resources;
    const struct {
        u32 w, h;
        bool texture;
    } cases[] = {{320, 200, true}, {1, 1, true}, {0, 0, false}};
    // The last case is a resource without a texture. There is no size to take from it, so the view
    // makes no other targets, yet it still holds a reference to the resource.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        auto* target = new rRenderTargetTexture;
        if (c.texture) {
            ASSERT_TRUE(target->createTarget(nDraw::Texture::kType2D, c.w, c.h, 1, 2, false));
        }
        {
            uScreenSpace view;
            // Distortion is switched on before the resource is attached, so attaching has to size
            // all three remaining targets at once.
            view.setDistortionEnabled(true);
            view.setRenderTarget(target);
            view.init(); // the resource is the colour target: init makes none
            EXPECT_EQ(view.mpColorTarget, nullptr);
            EXPECT_EQ(target->mRefCount, 2);
            if (c.texture) {
                expectTarget(view.mpDepthTarget, c.w, c.h, 15, "depth");
                expectTarget(view.mpTempColor, c.w, c.h, 2, "TempColor");
                // The distortion copy keeps format 39 although the resource has format 2; only
                // TempColor follows the resource.
                expectTarget(view.mpDistortionTex, c.w, c.h, 39, "distortion");
                // Anti-aliased at the resource's size: all of TempColor over the whole target.
                newFrame();
                view.mFXAA = true;
                view.mDraw2D = false;
                view.draw(&d());
                std::vector<Recorded> draws;
                for (const Recorded& r : recorded())
                    if (r.type == DrawCommandType::Draw)
                        draws.push_back(r);
                ASSERT_EQ(draws.size(), 1u);
                EXPECT_EQ(draws[0].target, this->view(target->getTexture()));
                const s32 w = static_cast<s32>(c.w), h = static_cast<s32>(c.h);
                EXPECT_EQ(std::vector<s32>(draws[0].viewport, draws[0].viewport + 4),
                          (std::vector<s32>{0, 0, w, h}));
                ASSERT_EQ(draws[0].count, 4u);
                f32 v[16];
                std::memcpy(v, draws[0].vertices, sizeof v);
                EXPECT_EQ(std::vector<f32>(v, v + 16),
                          (std::vector<f32>{-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1}));
            } else {
                EXPECT_EQ(view.mpDepthTarget, nullptr);
                EXPECT_EQ(view.mpTempColor, nullptr);
                EXPECT_EQ(view.mpDistortionTex, nullptr);
            }
        }
        EXPECT_EQ(target->mRefCount, 1) << "the view gave its reference back";
        cResource::release(target);
    }
}

TEST_F(ScreenSpaceTest, TheTagAndEachStepSortAtTheirPassesInBothModes) {
    const struct {
        const char* what;
        bool own;
        u32 tagPass, tagPriority;
        u32 passAtGroupDraw;
    } cases[] = {
        {"own targets", true, 0, 0x85, 23},
        // Scene mode: the priority's low 7 bits give way to the layer; no pass 23 step.
        {"scene targets", false, 22, 0x80 + 3, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newFrame();
        mHooks.pushes.clear();
        mHooks.groupDraws.clear();
        // The scene's targets are available in both rounds, so the first one also shows that a
        // complete set of own targets is preferred to them.
        PassScene pass(true);
        d().mpScene = &pass.scene;
        uScreenSpace view;
        // Index 0 gives the view its own targets and index 5 gives it none, which selects the
        // mode.
        view.setTextureSize(c.own ? 0 : 5);
        view.setDistortionEnabled(true);
        // 0x85 is 0x80 plus 5. With own targets it is used whole; in scene mode its low 7 bits are
        // dropped and the layer added, giving 0x80 + 3 = 0x83.
        view.mPriority = 0x85;
        view.mLayer = 3;
        view.mDraw2D = false;
        view.draw(&d());
        d().mpScene = nullptr;

        EXPECT_EQ(tagKey(), keyAt(c.tagPass, c.tagPriority));
        ASSERT_EQ(mHooks.pushes.size(), 1u);
        EXPECT_EQ(mHooks.pushes[0].passWord, 1u) << "pass 1, priority 0";
        EXPECT_FALSE(mHooks.pushes[0].allContexts);
        EXPECT_EQ(mHooks.pushes[0].value, 0u);
        ASSERT_EQ(mHooks.groupDraws.size(), 1u);
        // With own targets the context has already reached pass 23 when the group is drawn. In
        // scene mode it is still in pass 20, the pass of the distortion copy.
        EXPECT_EQ(mHooks.groupDraws[0].passWord, c.passAtGroupDraw);
        EXPECT_EQ(mHooks.groupDraws[0].parts, 0u) << "this context's list only";

        u32 clears = 0, copies = 0;
        for (const Recorded& r : recorded()) {
            if (r.type == DrawCommandType::Clear) {
                ++clears;
                EXPECT_EQ(r.key, keyAt(1, 0));
            } else if (r.type == DrawCommandType::CopyToTexture) {
                ++copies;
                EXPECT_EQ(r.key, keyAt(20, 0)) << "after the units' passes 0-19";
            }
        }
        // Own targets take a clear for each of the two, the scene's only the one for depth.
        EXPECT_EQ(clears, c.own ? 2u : 1u);
        EXPECT_EQ(copies, 1u);
    }
}

TEST_F(ScreenSpaceTest, SceneModeTakesTheContextsViewportAndItsAspect) {
    sUnit units{1, 64};
    auto* looker = new Looker;
    looker->setBeFlag(cUnit::kBeAlive);
    looker->setDrawView(0x80);
    looker->setDrawMode(1);
    ASSERT_TRUE(units.add(0, looker));
    PassScene pass(false);
    d().mpScene = &pass.scene;
    // The four values are edges, not a size: 330 - 10 = 320 wide and 260 - 20 = 240 high. That
    // gives the aspect of 320 / 240 expected below, which differs from the square aspect of the
    // view's own targets.
    d().setViewport(10, 20, 330, 260);
    mView.setTextureSize(5);
    mView.draw(&d());

    const std::vector<Recorded> all = recorded();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::vector<s32>(all[0].viewport, all[0].viewport + 4), (std::vector<s32>{10, 20, 330, 260}));
    ASSERT_EQ(looker->draws, 1u);
    const Matrix44 want =
        makePerspectiveFovRH(mView.mNearPlane, mView.mFarPlane, mView.mFOV * 0.017453292f, 320.0f / 240.0f);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(looker->projection.m[r][k], want.m[r][k]) << r << k;
}

// Already in pass 22 of the scene, on a target of its own, the context is left on that target:
// the view does not bind the scene's pass-22 targets again on its way into the tag.
TEST_F(ScreenSpaceTest, SceneModeAlreadyInPass22LeavesTheContextOnItsTarget) {
    PassScene pass(false);
    d().mpScene = &pass.scene;
    d().setPass(22, false);
    // Confirms that entering pass 22 bound the scene's colour target. Only then does replacing it
    // below prove anything: if the view bound the pass again, this view would reappear in
    // colour[0].
    ASSERT_EQ(d().mTarget.colour[0], view(pass.colour));
    nDraw::Texture* own = reflection_test::makeTexture(64, 64, 1, 1, 39, 2, 0);
    d().setRenderTarget(own->mpRenderTargetViews[0], nullptr, 0);
    mView.setTextureSize(5);
    mView.draw(&d());
    EXPECT_EQ(recorded().size(), 1u) << "the scene's depth clear";
    EXPECT_EQ(d().mTarget.colour[0], view(own));
    d().mpScene = nullptr;
    own->release();
}

TEST_F(ScreenSpaceTest, AViewMissingOneOfItsOwnTargetsRendersIntoTheScene) {
    for (const bool dropColour : {true, false}) {
        SCOPED_TRACE(dropColour ? "no colour target" : "no depth target");
        newFrame();
        uScreenSpace view;
        view.init();
        // A reference to the member pointer, so that setting it to null changes the view itself.
        // The release gives up the view's reference first, and the null keeps the view from
        // releasing the texture again.
        nDraw::Texture*& dropped = dropColour ? view.mpColorTarget : view.mpDepthTarget;
        dropped->release();
        dropped = nullptr;
        PassScene pass(false);
        d().mpScene = &pass.scene;
        view.draw(&d());
        d().mpScene = nullptr;
        EXPECT_EQ(mHooks.commandCount(), 0u) << "no quad";
        const std::vector<Recorded> all = recorded();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].clear->flags, 0x30u);
        EXPECT_EQ(all[0].target, this->view(pass.colour));
    }
}

TEST_F(ScreenSpaceTest, TheQuadCornersAreNeverFreedByThePointTable) {
    // Loaded data may switch the table to owning: the points are members all the same, and the
    // sanitizer reports freeing one of them.
    auto* view = new uScreenSpace;
    view->mPointTable.setAutoDelete(true);
    ASSERT_EQ(view->mPointTable.getAt(3), &view->mPoints[3]);
    delete view;
}

TEST_F(ScreenSpaceTest, AResourceTextureWithoutTargetViewsIsRenderedWithNoColourBound) {
    CountingResources resources;
    auto* resource = new rTexture;
    resource->setTexture(reflection_test::makeTexture(64, 32, 1, 1, 39, 0, 0));
    ASSERT_NE(resource->getTexture(), nullptr);
    ASSERT_EQ(view(resource->getTexture()), nullptr) << "a plain texture has no target views";
    mView.setRenderTarget(resource);
    mView.mDraw2D = false;
    // The resource still has a size, so a depth target exists and the view stays with its own
    // targets. Both clears are recorded, the second with depth bound and a null colour target.
    mView.draw(&d());
    std::vector<Recorded> clears;
    for (const Recorded& r : recorded())
        if (r.type == DrawCommandType::Clear)
            clears.push_back(r);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].target, view(mView.mpDepthTarget));
    EXPECT_EQ(clears[1].target, nullptr);
    EXPECT_EQ(clears[1].depth, depthView(mView.mpDepthTarget));
    // The view lets go of the resource first, so the release below gives up the test's own and
    // last reference.
    mView.setRenderTarget(nullptr);
    cResource::release(resource);
}

} // namespace screen_space_test

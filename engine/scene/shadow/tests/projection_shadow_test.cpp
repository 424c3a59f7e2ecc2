// The projection shadow: its class, following a directional or spot light, and what its draw
// records: the shadow pass, the blend state of its shadow group and the channel option.
#include "engine/scene/shadow/projection_shadow.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace projection_shadow_test {

namespace P = ShadowParam;

TEST(ProjectionShadowClass, SceneDataMakesItByNameUnderTheUnitsRecord) {
    DvDTI* record = DvDTI::findByName("uProjectionShadow", &DvDTI::rootRecord);
    // The lookup starts at the root record, and both the lookup and the new object are asserted,
    // since everything after dereferences them and a null would crash the run instead of failing
    // one test.
    ASSERT_EQ(record, &uProjectionShadow::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> object(record->newInstance());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), record);
    // The factory must hand out storage aligned to 16 bytes, which plain heap storage does not
    // promise on each platform.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u);
    auto* shadow = static_cast<uProjectionShadow*>(object.get());
    EXPECT_EQ(shadow->getShadowGroup(), 1u);
    EXPECT_EQ(shadow->mChannel, 3u);
    EXPECT_EQ(shadow->mIntensity, 1.0f);
    EXPECT_EQ(shadow->getLight(), nullptr);

    // The projector's list, then the shadow group.
    DvPropertyList list;
    shadow->registerProperties(&list);
    DvPropertyList base;
    // The qualified call skips the override and runs the projector's own registration on the same
    // object, so base.count() is the index at which the shadow's additions begin.
    shadow->uProjectionTexture::registerProperties(&base);
    const char* const added[] = {"Shadow", "mShadowGroup", "mChannel", "mIntensity", "mpLight", ""};
    // The count is asserted before the names are compared, so that getAt below stays inside the
    // list.
    ASSERT_EQ(list.count(), base.count() + std::size(added));
    for (u32 i = 0; i < std::size(added); ++i)
        EXPECT_STREQ(list.getAt(base.count() + i)->mName, added[i]);

    // The light reference takes only lights.
    uSpotLight spot;
    uProjectionTexture projector;
    DvProperty* light = list.findByName("mpLight");
    // The spot is stored first on purpose: when the projector is refused afterwards, the reference
    // must end up null and not still hold the spot.
    light->setObject(&spot);
    EXPECT_EQ(shadow->getLight(), &spot);
    EXPECT_EQ(light->getObject(), &spot);
    light->setObject(&projector);
    EXPECT_EQ(shadow->getLight(), nullptr);
}

TEST(ProjectionShadowClass, TheFourBlendStatesWriteTheirChannelsOfTargetZero) {
    uProjectionShadow shadow;
    // Each mask is five times its index, so bit 0 of the group switches red and blue (5 is binary
    // 0101) and bit 1 switches green and alpha (10 is 1010). Group 3 sets both and writes all four
    // channels.
    const u8 masks[uProjectionShadow::kBlendStateCount] = {0, 5, 10, 15};
    for (u32 i = 0; i < uProjectionShadow::kBlendStateCount; ++i) {
        SCOPED_TRACE(i);
        const nDraw::BlendState* state = shadow.getBlendState(i);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->writeMask(0), masks[i]);
        // The group narrows target 0 alone; the other targets keep the full mask whichever state
        // is chosen.
        for (u32 target = 1; target < 4; ++target)
            EXPECT_EQ(state->writeMask(target), 15u) << target;
        const u8 words[] = {0x02, 0x02, 0x02, 0x08, 0x01, 0x01, 0x04, 0x00};
        for (u32 b = 0; b < 8; ++b)
            EXPECT_EQ(state->mDescription[b], words[b]) << b;
        for (u32 b = 12; b < 16; ++b)
            EXPECT_EQ(state->mDescription[b], 0x0F) << b;
    }
    // An index one past the last state answers null, so a caller that has not limited its index
    // must check the result.
    EXPECT_EQ(shadow.getBlendState(4), nullptr);
}

TEST(ProjectionShadowClass, AShadowGroupPastTheLastBlendStateIsHeldToThree) {
    uProjectionShadow shadow;
    DvPropertyList list;
    shadow.registerProperties(&list);
    DvProperty* group = list.findByName("mShadowGroup");
    ASSERT_NE(group, nullptr);
    // Each pair is the value written and the value kept. 0xFFFFFFFF shows that the limit compares
    // unsigned, since as a signed -1 it would pass below 3. The closing 2 shows that a valid group
    // is taken again after a limited one.
    const u32 cases[][2] = {{0, 0}, {3, 3}, {4, 3}, {7, 3}, {0xFFFFFFFFu, 3}, {2, 2}};
    for (const auto& c : cases) {
        group->setU32(c[0]);
        EXPECT_EQ(shadow.getShadowGroup(), c[1]) << c[0];
        // The property reads back the limited value too, so an editor or saved data sees what the
        // draw will use.
        EXPECT_EQ(group->getU32(), c[1]) << c[0];
    }
}

// ---- following a light ----

// The projector's frustum fields, to see whether a move changed any of them.
struct ProjectorFrustum {
    u32 mode;
    f32 far, fov, aspect;
    Vector3 pos, dir;

    // The fields are copied by value, so a snapshot keeps the old numbers while the projector
    // moves on.
    static ProjectorFrustum of(const uProjectionTexture& p) {
        return {p.mProjectionMode, p.mFar, p.mFov, p.mAspectRatio, p.mCameraPos, p.mCameraDir};
    }
    // The comparison is exact on purpose: a field that nobody wrote keeps its bits, and a
    // tolerance could hide a small rewrite.
    void expectEqual(const ProjectorFrustum& o) const {
        EXPECT_EQ(mode, o.mode);
        EXPECT_EQ(far, o.far);
        EXPECT_EQ(fov, o.fov);
        EXPECT_EQ(aspect, o.aspect);
        // Both vectors carry a fourth float after z, and indexing from x covers it as well, so a
        // stray write to w is noticed.
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ((&pos.x)[i], (&o.pos.x)[i]) << i;
            EXPECT_EQ((&dir.x)[i], (&o.dir.x)[i]) << i;
        }
    }
};

// The shadow starts with a frustum that is recognisably its own, so a test can tell a value taken
// from a light from one that was left alone.
class ProjectionShadowLight : public testing::Test {
protected:
    ProjectionShadowLight() {
        // Not the values the lights would give.
        shadow.setProjectionMode(1);
        shadow.setFar(77.0f);
        shadow.setFov(12.0f);
        shadow.setAspectRatio(3.0f);
        shadow.setCameraPos(Vector3{5.0f, 6.0f, 7.0f, 0.0f});
    }
    uProjectionShadow shadow;
};

TEST_F(ProjectionShadowLight, ASunGivesAParallelProjectionAgainstItsDirection) {
    uInfiniteLight sun;
    sun.setBeFlag(cUnit::kBeAlive);
    // The w of 9 is there to be dropped: the camera direction must come out as (-1, -2, 3, 0),
    // with x, y and z negated and w set to zero and not to -9.
    sun.mDir = Vector4{1.0f, 2.0f, -3.0f, 9.0f};
    shadow.setLight(&sun);
    shadow.move();
    EXPECT_EQ(shadow.mProjectionMode, 0u);
    EXPECT_EQ(shadow.mCameraDir.x, -1.0f);
    EXPECT_EQ(shadow.mCameraDir.y, -2.0f);
    EXPECT_EQ(shadow.mCameraDir.z, 3.0f);
    EXPECT_EQ(shadow.mCameraDir.w, 0.0f);
    // The rest of the frustum stays as it was.
    EXPECT_EQ(shadow.mCameraPos.x, 5.0f);
    EXPECT_EQ(shadow.mFar, 77.0f);
}

TEST_F(ProjectionShadowLight, ASpotLightGivesItsPerspectiveFrustum) {
    uSpotLight spot;
    spot.setBeFlag(cUnit::kBeAlive);
    spot.mWorldPos = Vector4{10.0f, 20.0f, 30.0f, 1.0f};
    spot.mWorldDir = Vector4{0.0f, -1.0f, 0.0f, 1.0f};
    spot.mEnd = 1500.0f;
    spot.mCone = 35.0f;
    // The fixture starts in mode 1, which is also what a spot light gives, so the mode is moved to
    // 0 first; otherwise the check below would hold even if move() never wrote it.
    shadow.setProjectionMode(0);
    shadow.setLight(&spot);
    shadow.move();
    EXPECT_EQ(shadow.mProjectionMode, 1u);
    EXPECT_EQ(shadow.mCameraPos.x, 10.0f);
    EXPECT_EQ(shadow.mCameraPos.z, 30.0f);
    // The light's position has a w of 1 and the projector's must be 0, so the vector is not copied
    // whole.
    EXPECT_EQ(shadow.mCameraPos.w, 0.0f);
    // A spot's direction is taken as it stands, unlike the sun's, which is negated.
    EXPECT_EQ(shadow.mCameraDir.y, -1.0f);
    EXPECT_EQ(shadow.mCameraDir.w, 0.0f);
    EXPECT_EQ(shadow.mFar, 1500.0f);
    EXPECT_EQ(shadow.mFov, 35.0f);
    EXPECT_EQ(shadow.mAspectRatio, 1.0f);
}

TEST_F(ProjectionShadowLight, OtherLightsLeaveTheProjectorAndADeadLightIsForgotten) {
    uPointLight point;
    point.setBeFlag(cUnit::kBeAlive);
    point.mWorldPos = Vector4{100.0f, 100.0f, 100.0f, 0.0f};
    // The snapshot is taken before setLight, so it covers both the assignment and the move.
    const ProjectorFrustum before = ProjectorFrustum::of(shadow);
    shadow.setLight(&point);
    shadow.move();
    ProjectorFrustum::of(shadow).expectEqual(before);
    EXPECT_EQ(shadow.getLight(), &point);

    // Only lights are followed.
    uProjectionTexture notALight;
    // The point light is still held here, so a null afterwards shows that a refused object clears
    // the reference and does not leave the previous light in place.
    shadow.setLight(&notALight);
    EXPECT_EQ(shadow.getLight(), nullptr);

    // A light can end in two ways: killed but still in memory, or already destroyed. In the second
    // case the shadow must find out without reading the freed object.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "killed");
        auto sun = std::make_unique<uInfiniteLight>();
        sun->setBeFlag(cUnit::kBeAlive);
        shadow.setLight(sun.get());
        shadow.move();
        // This snapshot holds what the living sun gave, and it is the state that must outlast the
        // sun.
        const ProjectorFrustum followed = ProjectorFrustum::of(shadow);
        // The direction changes after the last move that followed the sun. If the next move read
        // the dying light once more, the camera direction would turn to (0, -1, 0) and differ from
        // the snapshot.
        sun->mDir = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
        if (deleted)
            sun.reset();
        else
            sun->kill();
        shadow.move();
        EXPECT_EQ(shadow.getLight(), nullptr);
        ProjectorFrustum::of(shadow).expectEqual(followed);
    }
}

// ---- drawing ----

// A recorder with the projector's parameters, a scene with a depth texture and a picture; the
// camera looks down -z from the origin and the projector's box lies in front of it.
class ProjectionShadowDraw : public testing::Test {
protected:
    ProjectionShadowDraw() {
        mSource.setBlock(ProjectorParam::kConstants, 28);
        mSource.setBlock(ProjectorParam::kClipRect, 4);
        mSource.setBlend(kBlurBlendStates[ProjectorParam::kBlendNormal], 0x11);
        mSource.setBlend(kBlurBlendStates[ProjectorParam::kBlendAlternate], 0x22);
        mSource.setDepthStencil(ProjectorParam::kDepthState, 0x1);
        mSource.setRasterizer(ProjectorParam::kFullScreenRaster, 0);
        mSource.setRasterizer(ProjectorParam::kVolumeRaster, 0);
        mContext = std::make_unique<TestDrawContext>();
        mDepth.mWidth = 640;
        mDepth.mHeight = 480;
        mScene.mpDepthStencil = &mDepth;
        mPicture.mWidth = 64;
        mPicture.mHeight = 64;
        mTexture.mpTexture = &mPicture;
        const Matrix44 view = identityMatrix();
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        d().mpScene = &mScene;
        // With the distances measured along the projector's direction, near 10 and far 200 from z
        // = -100 give a box from z = -110 to z = -300, 40 wide and 30 high, well inside the
        // camera's range of 1 to 1000.
        mShadow.setCameraPos(Vector3{0.0f, 0.0f, -100.0f, 0.0f});
        mShadow.setCameraDir(Vector3{0.0f, 0.0f, -1.0f, 0.0f});
        mShadow.setNear(10.0f);
        mShadow.setFar(200.0f);
        mShadow.setWidth(40.0f);
        mShadow.setHeight(30.0f);
        mShadow.mpTexture = &mTexture; // no reference counting without a resource manager
    }
    // The pointers cleared here lead to sibling members that are only lent. The members'
    // destructors run after this body, so by then nobody holds a texture it could try to release.
    ~ProjectionShadowDraw() override {
        d().mpScene = nullptr;
        mScene.mpDepthStencil = nullptr;
        mTexture.mpTexture = nullptr;
        mShadow.mpTexture = nullptr;
    }

    cDraw& d() const { return *mContext->draw; }
    // The key of the one draw the last projection recorded.
    u32 lastDrawKey() {
        // Several draws pile up in one context, so the last matching key belongs to the newest.
        // Googletest's fatal assertions need a void function, hence the plain expectation and the
        // fallback to key 0.
        std::vector<u32> keys;
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const DrawCommandType type = TestDrawSource::typeOf(d(), k);
            if (type == DrawCommandType::Draw || type == DrawCommandType::IndexedDraw)
                keys.push_back(k);
        }
        EXPECT_FALSE(keys.empty());
        return keys.empty() ? 0 : keys.back();
    }
    const DrawStateRecord& stateOf(u32 key) {
        // The two draw commands are different record types, so the command's type decides the
        // cast. The key must name one of these two.
        return TestDrawSource::typeOf(d(), key) == DrawCommandType::Draw
                   ? *TestDrawSource::commandOf<DrawPrimitiveRecord>(d(), key).records.state
                   : *TestDrawSource::commandOf<DrawIndexedRecord>(d(), key).records.state;
    }
    // This reads what is bound in the context now, while preset() reads the source's entry for an
    // index; the two are equal once that preset has been selected.
    uintptr_t channelOption() const { return d().param(P::ProjectionChannelOption).value; }
    uintptr_t preset(u32 index) const { return mSource.mDefaults[index].value; }

    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture mDepth;
    nDraw::Scene mScene;
    nDraw::Texture mPicture;
    rTexture mTexture;
    uProjectionShadow mShadow;
};

TEST_F(ProjectionShadowDraw, TheDefaultDrawsRedAndBlueOfTargetZeroWithChannelThree) {
    mShadow.draw(&d());
    const u32 key = lastDrawKey();
    const DrawStateRecord& state = stateOf(key);
    // Comparing pointers shows that the draw uses the shadow's own state object and not one of the
    // projector's blend states.
    ASSERT_EQ(state.blend, mShadow.getBlendState(1));
    EXPECT_EQ(state.blend->writeMask(0), 5u);
    EXPECT_EQ(state.blendFactor, FilterParam::kDefaultBlendFactor);
    // The pass fills the low five bits of the pass word and the key keeps it in a field of its
    // own, so the flag turns up in the sort value moved down by five bits.
    const u32 sortKey = d().mpKeys[key].key;
    EXPECT_EQ(drawKeyPass(sortKey), uProjectionShadow::kShadowPass);
    // The pass word's flag, and nothing of the priority the projector itself would set.
    EXPECT_EQ(sortKey & kDrawSortValueMask, uProjectionShadow::kPassWordFlag >> 5);
    EXPECT_EQ(channelOption(), preset(P::ProjectionChannel3));
}

TEST_F(ProjectionShadowDraw, EachGroupAndChannelSelectsItsStateAndPreset) {
    const u32 presets[] = {P::ProjectionChannel0, P::ProjectionChannel1, P::ProjectionChannel2,
                           P::ProjectionChannel3};
    // The sixteen combinations share one context, so each draw must set both the state and the
    // option anew and cannot lean on what the draw before it left.
    for (u32 group = 0; group < uProjectionShadow::kBlendStateCount; ++group) {
        for (u32 channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(testing::Message() << "group " << group << ", channel " << channel);
            mShadow.setShadowGroup(group);
            mShadow.mChannel = channel;
            mShadow.draw(&d());
            const DrawStateRecord& state = stateOf(lastDrawKey());
            EXPECT_EQ(state.blend, mShadow.getBlendState(group));
            EXPECT_EQ(state.blend->writeMask(0), 5u * group);
            EXPECT_EQ(channelOption(), preset(presets[channel]));
        }
    }
}

TEST_F(ProjectionShadowDraw, AChannelPastTheFourthLeavesTheOptionAsTheLastDrawLeftIt) {
    // Channel 1 is drawn first because it differs from the default of 3, so an option that fell
    // back to the default would show.
    mShadow.mChannel = 1;
    mShadow.draw(&d());
    ASSERT_EQ(channelOption(), preset(P::ProjectionChannel1));
    const u32 before = d().mTagNum;
    for (const u32 channel : {4u, 0xFFFFFFFFu}) {
        mShadow.mChannel = channel;
        mShadow.draw(&d());
        EXPECT_EQ(channelOption(), preset(P::ProjectionChannel1)) << channel;
    }
    EXPECT_GT(d().mTagNum, before); // still drawn
}

TEST_F(ProjectionShadowDraw, AShadowGroupSetPastThreeDrawsWithTheLastState) {
    // The setter limits 7 to 3. Without that the lookup would answer null, as it does for index 4,
    // and the draw would have no state.
    mShadow.setShadowGroup(7);
    mShadow.draw(&d());
    const DrawStateRecord& state = stateOf(lastDrawKey());
    EXPECT_EQ(state.blend, mShadow.getBlendState(3));
    EXPECT_EQ(state.blend->writeMask(0), 15u);
}

TEST_F(ProjectionShadowDraw, ThePassHookKeepsOnlyThePassAndItsFlag) {
    // The word is filled with another pass and a priority first, so the check fails if the hook
    // merely adds its bits to what is there.
    d().setPass(21, false);
    d().setSortPriority(3);
    mShadow.selectPass(&d());
    EXPECT_EQ(d().mPassWord, uProjectionShadow::kShadowPass | uProjectionShadow::kPassWordFlag);
}

TEST_F(ProjectionShadowDraw, NothingIsDrawnWithoutATexture) {
    mShadow.mpTexture = nullptr;
    const u32 before = d().mTagNum;
    mShadow.draw(&d());
    EXPECT_EQ(d().mTagNum, before);
}

} // namespace projection_shadow_test

// The ambient shadow: its placement through a parent, the projector matrix of each type, the output
// state by mask group and blending, the shape variants and the box it records into the ambient mask.
#include "engine/scene/shadow/ambient_shadow.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/classes/class_table.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace ambientshadowtest {

namespace P = AmbientShadowParam;

// The parameters each recorded draw keeps, in this order.
constexpr u16 kListed[] = {P::kProjectionSwitch, P::kShapeSwitch, P::kShapeMap & 0xFFF, P::kDepthTexture,
                           P::kBoxBlock};
constexpr u32 kListedCount = static_cast<u32>(std::size(kListed));

u32 listedSlot(u32 parameter) {
    for (u32 i = 0; i < kListedCount; ++i)
        if (kListed[i] == (parameter & 0xFFF))
            return i;
    ADD_FAILURE() << "parameter " << parameter << " is not listed";
    return 0;
}

// A parent whose joints all lie elsewhere than its own matrix.
class JointedParent : public uCoord {
public:
    JointedParent() {
        setBeFlag(kBeAlive);
        mWmat = identityMatrix();
        mWmat.m[3][0] = 100.0f; // at (100, 0, 0), unrotated
        mJoint = identityMatrix();
        // A quarter turn about y (x goes to -z) and twice the size, at (0, 10, 0).
        mJoint.m[0][0] = 0.0f;
        mJoint.m[0][2] = -2.0f;
        mJoint.m[1][1] = 2.0f;
        mJoint.m[2][0] = 2.0f;
        mJoint.m[2][2] = 0.0f;
        mJoint.m[3][1] = 10.0f;
    }
    Matrix44* getJointMatrix(s32 jointNo) override { return jointNo < 0 ? &mWmat : &mJoint; }
    Matrix44 mJoint;
};

Vector4 project(const Vector4& p, const Matrix44& m) {
    const Vector4 h = rowTimesMatrix(p, m);
    return {h.x / h.w, h.y / h.w, h.z / h.w, 1.0f};
}

class AmbientShadowTest : public testing::Test {
protected:
    AmbientShadowTest() {
        mSource.setBlock(P::kBoxBlock, 40, -7.0f);
        for (u32 i = 0; i < 4; ++i)
            mSource.setBlend(P::kOutputBlend[i], 0x10 + i);
        for (u32 i = 0; i < 3; ++i)
            mSource.setBlend(P::kOutputBlendMixed[i], 0x20 + i);
        for (u32 handle : {P::kTechnique, P::kPositionLayout, P::kShapeMap})
            mSource.nameHandle(handle & 0xFFFu, handle);
        mSource.mDefaults[P::kPositionLayout & 0xFFFu].value = reinterpret_cast<uintptr_t>(&mLayout);
        mSource.mProgram.mpObjects = kListed;
        mSource.mProgram.mObjectCount = kListedCount;
        mContext = std::make_unique<TestDrawContext>();
        // A camera at (0, 0, 200) looking down -z; the screen block of a whole 640 x 480 viewport.
        Matrix44 view = identityMatrix();
        view.m[3][2] = -200.0f;
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        if (f32* screen = d().allocConstants(DrawParam::kScreenBlock)) {
            const f32 words[4] = {1.0f, -1.0f, 0.5f, -0.5f};
            std::memcpy(screen, words, sizeof words);
        }
        mScene.mpPassTargets[10][0] = &mMask;
        mScene.mpSecondDepth = &mDepth;
        d().mpScene = &mScene;
        mShape.mpTexture = &mPicture;
        mShadow.mPos = Vector4{10.0f, 50.0f, -20.0f, 0.0f};
        mShadow.lateMove();
    }
    ~AmbientShadowTest() override {
        d().mpScene = nullptr;
        std::memset(mScene.mpPassTargets, 0, sizeof mScene.mpPassTargets);
        mScene.mpSecondDepth = nullptr; // the test's own textures
        mShape.mpTexture = nullptr;
        mShadow.mpTexture = nullptr; // no reference counting without a resource manager
    }

    cDraw& d() { return *mContext->draw; }
    // The indexed draws recorded since the context was set up.
    std::vector<const DrawIndexedRecord*> draws() const {
        std::vector<const DrawIndexedRecord*> out;
        for (u32 k = 0; k < mContext->draw->mTagNum; ++k)
            if (TestDrawSource::typeOf(*mContext->draw, k) == DrawCommandType::IndexedDraw)
                out.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(*mContext->draw, k));
        return out;
    }
    // The one draw of a frame, or null.
    const DrawIndexedRecord* drawOnce() {
        const u32 before = d().mTagNum;
        mShadow.draw(&d());
        const auto all = draws();
        EXPECT_EQ(d().mTagNum, before + 1);
        return all.empty() ? nullptr : all.back();
    }
    static uintptr_t valueOf(const DrawIndexedRecord& r, u32 parameter) {
        return r.records.shader->values()[listedSlot(parameter)];
    }
    uintptr_t entry(u32 index) const { return mSource.mDefaults[index & 0xFFFu].value; }

    nDraw::InputLayout mLayout; // outlives the source's use of it
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture mMask;
    nDraw::Texture mDepth;
    nDraw::Texture mPicture;
    nDraw::Scene mScene;
    rTexture mShape;
    uAmbientShadow mShadow;
};

TEST_F(AmbientShadowTest, TheFactoryMakesTheUnitWithItsDefaults) {
    DvDTI* record = DvDTI::findByName("uAmbientShadow", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    const ClassTableGroup* group = nullptr;
    const ClassTableEntry* row = findClassTableEntry("uAmbientShadow", &group);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(group->subsystem, kSubsystemLight);
    EXPECT_EQ(record->flags(), row->flags);
    std::unique_ptr<DvObject> object(record->newInstance());
    ASSERT_NE(object, nullptr);
    auto* unit = static_cast<uAmbientShadow*>(object.get());
    EXPECT_EQ(unit->getDrawMode(), 0x13u);
    EXPECT_EQ(unit->mPriority, 4096u);
    EXPECT_EQ(unit->mParentNo, -1);
    EXPECT_EQ(unit->mDir.z, 1.0f);
}

TEST_F(AmbientShadowTest, AParentPlacesTheShadowByItsJointOrItsOwnMatrix) {
    JointedParent parent;
    mShadow.mPos = Vector4{1.0f, 2.0f, 3.0f, 0.0f};
    mShadow.mDir = Vector4{1.0f, 0.0f, 0.0f, 0.0f};
    mShadow.mpParent = &parent;
    struct Case {
        s32 parentNo;
        Vector4 pos, dir;
    } cases[] = {
        {-1, {101.0f, 2.0f, 3.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
        // x 1 -> (0, 0, -2), y 2 -> (0, 4, 0), z 3 -> (6, 0, 0), plus (0, 10, 0); the direction is
        // turned and scaled but not moved.
        {4, {6.0f, 14.0f, -2.0f, 0.0f}, {0.0f, 0.0f, -2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentNo);
        mShadow.mParentNo = c.parentNo;
        mShadow.lateMove();
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ((&mShadow.mWorldPos.x)[i], (&c.pos.x)[i]) << i;
            EXPECT_FLOAT_EQ((&mShadow.mWorldDir.x)[i], (&c.dir.x)[i]) << i;
        }
    }
    // A dying parent is dropped and the shadow stays at mPos in the world.
    parent.setBeFlag(cUnit::kBeKill);
    mShadow.lateMove();
    EXPECT_EQ(mShadow.mpParent, nullptr);
    EXPECT_EQ(mShadow.mWorldPos.x, 1.0f);
    EXPECT_EQ(mShadow.mWorldPos.z, 3.0f);
    // So is a deleted one.
    auto deleted = std::make_unique<JointedParent>();
    mShadow.mpParent = deleted.get();
    mShadow.mParentNo = -1;
    mShadow.lateMove();
    EXPECT_EQ(mShadow.mWorldPos.x, 101.0f);
    deleted.reset();
    mShadow.lateMove();
    EXPECT_EQ(mShadow.mpParent, nullptr);
}

TEST_F(AmbientShadowTest, TheBoxGoesFromTheProjectorsClipSpaceToTheScreen) {
    struct Case {
        const char* what;
        u32 type;
        uintptr_t variant; // of the projection switch
        Vector4 corner;    // world point of the projector's clip corner (1, 1, 1)
    } cases[] = {
        // Neither type leaves the projection switch as it was: here, at its default.
        {"no projection: the clip box itself", 2, 0, {1.0f, 1.0f, 1.0f, 1.0f}},
        // Straight down from (10, 50, -20), 50 wide, 1 to 100 deep; up is +z, so clip x runs to -x.
        {"ground", uAmbientShadow::kProjectionGround, 2610, {-15.0f, -50.0f, 5.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mProjectionType = c.type;
        const DrawIndexedRecord* draw = drawOnce();
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(valueOf(*draw, P::kProjectionSwitch),
                  entry(c.variant != 0 ? c.variant : P::kProjectionSwitch));
        const f32* w = blockAddress(valueOf(*draw, P::kBoxBlock));
        ASSERT_NE(w, nullptr);
        Matrix44 toScreen;
        std::memcpy(&toScreen.m[0][0], w, sizeof toScreen.m);
        const Vector4 expected = project(c.corner, *d().getViewProjectionMatrix());
        const Vector4 got = project(Vector4{1.0f, 1.0f, 1.0f, 1.0f}, toScreen);
        EXPECT_NEAR(got.x, expected.x, 1e-4f);
        EXPECT_NEAR(got.y, expected.y, 1e-4f);
        EXPECT_NEAR(got.z, expected.z, 1e-4f);

        // A screen position (in the screen block's units) of a world point comes back as the
        // point's place in the projector's texture.
        const Vector4 point{8.0f, 20.0f, -15.0f, 1.0f};
        const Vector4 clip = project(point, *d().getViewProjectionMatrix());
        const Vector4 pixel{(clip.x + 1.0f) * 0.5f, (clip.y - 1.0f) * -0.5f, clip.z, 1.0f};
        Matrix44 toProjector;
        std::memcpy(&toProjector.m[0][0], w + 16, sizeof toProjector.m);
        const Vector4 texture = project(pixel, toProjector);
        const Vector4 inProjector = project(point, mShadow.projection());
        EXPECT_NEAR(texture.x, inProjector.x * 0.5f + 0.5f, 1e-3f);
        EXPECT_NEAR(texture.y, inProjector.y * -0.5f + 0.5f, 1e-3f);
        EXPECT_NEAR(texture.z, inProjector.z, 1e-3f);
    }
    // The box: eight clip-box corners, one strip of 18 indices, a float4 per vertex.
    const DrawIndexedRecord* draw = draws().back();
    ASSERT_EQ(draw->indexCount, uAmbientShadow::kBoxIndexCount);
    const u16* indices = mSource.indexBase() + draw->firstIndex;
    for (u32 i = 0; i < uAmbientShadow::kBoxIndexCount; ++i)
        EXPECT_EQ(indices[i], uAmbientShadow::kBoxIndices[i]) << i;
    const DrawStreamRecord& stream = *draw->records.stream;
    EXPECT_EQ(stream.strides[0], 16u);
    const auto* v =
        reinterpret_cast<const f32*>(mSource.vertexBase() + stream.offsets[0]) + draw->baseVertex * 4;
    EXPECT_EQ(std::vector<f32>(v, v + 8), (std::vector<f32>{-1, 1, 0, 1, 1, 1, 0, 1}));
    EXPECT_EQ(std::vector<f32>(v + 28, v + 32), (std::vector<f32>{1, -1, 1, 1}));
    EXPECT_EQ(drawKeyPass(d().mpKeys[d().mTagNum - 1].key), 10u);
    EXPECT_EQ(shaderFlagsTopology(draw->records.shader->flags),
              static_cast<u32>(DrawTopology::TriangleStrip));
    EXPECT_EQ(reinterpret_cast<const nDraw::Texture*>(valueOf(*draw, P::kDepthTexture)), &mDepth);
    EXPECT_EQ(mSource.checkBlockGuards(), "");
}

// A scene made without the stencil view has no second depth: the box reads the depth-stencil target,
// the same depth, rather than no depth at all.
TEST_F(AmbientShadowTest, WithoutASecondDepthTheBoxReadsTheDepthStencilTarget) {
    nDraw::Texture depthStencil;
    mScene.mpSecondDepth = nullptr;
    mScene.mpDepthStencil = &depthStencil;
    const DrawIndexedRecord* draw = drawOnce();
    mScene.mpDepthStencil = nullptr;
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(reinterpret_cast<const nDraw::Texture*>(valueOf(*draw, P::kDepthTexture)), &depthStencil);
}

TEST_F(AmbientShadowTest, APerspectiveProjectorLooksAlongItsDirection) {
    mShadow.mProjectionType = uAmbientShadow::kProjectionPerspective;
    mShadow.mDir = Vector4{0.0f, 0.0f, -2.0f, 0.0f}; // not unit length
    mShadow.lateMove();
    const Matrix44 p = mShadow.projection();
    const Vector4 nearCentre = project(Vector4{10.0f, 50.0f, -21.0f, 1.0f}, p);
    const Vector4 farCentre = project(Vector4{10.0f, 50.0f, -120.0f, 1.0f}, p);
    EXPECT_NEAR(nearCentre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(nearCentre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(nearCentre.z, 0.0f, 1e-5f);
    EXPECT_NEAR(farCentre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(farCentre.z, 1.0f, 1e-5f);
    // The top of the 30-degree cone at the far distance is the top of the box (up is +y).
    const Vector4 top = project(Vector4{10.0f, 50.0f + 100.0f * std::tan(0.2617994f), -120.0f, 1.0f}, p);
    EXPECT_NEAR(top.y, 1.0f, 1e-4f);
    EXPECT_NEAR(top.x, 0.0f, 1e-4f);
    const DrawIndexedRecord* draw = drawOnce();
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(valueOf(*draw, P::kProjectionSwitch), entry(2611));
}

TEST_F(AmbientShadowTest, TheMaskGroupAndBlendTypeChooseTheTechniquePassAndState) {
    struct Case {
        u32 group, blend;
        u32 pass, state;
    } cases[] = {
        {0, 0, 0, 630}, {1, 0, 0, 631}, {2, 0, 0, 632}, {3, 0, 0, 633},
        {0, 1, 1, 634}, {1, 5, 1, 635}, {2, 1, 1, 636}, {3, 1, 0, 633}, // the last group never blends
        {7, 1, 0, 633},                                                 // kept at the last group
    };
    DvPropertyList list;
    mShadow.registerProperties(&list);
    DvProperty* group = list.findByName("mAmbientMaskGroup");
    ASSERT_NE(group, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.blend);
        group->setU32(c.group);
        EXPECT_LE(mShadow.mAmbientMaskGroup, 3u);
        mShadow.mBlendType = c.blend;
        const DrawIndexedRecord* draw = drawOnce();
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->records.shader->techniqueWord, makeTechniqueWord(c.pass, P::kTechnique & 0xFFF));
        EXPECT_EQ(draw->records.state->blend, reinterpret_cast<nDraw::BlendState*>(entry(c.state)));
    }
}

TEST_F(AmbientShadowTest, TheShapeIsTheTextureOrAHardOrSpreadEdge) {
    struct Case {
        const char* what;
        bool texture;
        f32 spread;
        u32 variant;
        f32 s;
    } cases[] = {
        {"hard", false, 0.0f, P::kShapeHard, 1.0f},
        {"spread", false, 0.5f, P::kShapeSpread, 4.0f},
        {"a texture ignores the spread", true, 0.5f, P::kShapeTexture, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mpTexture = c.texture ? &mShape : nullptr;
        mShadow.mSpread = c.spread;
        mShadow.mIntensity = 0.75f;
        const DrawIndexedRecord* draw = drawOnce();
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(valueOf(*draw, P::kShapeSwitch), entry(c.variant));
        if (c.texture) {
            EXPECT_EQ(reinterpret_cast<const nDraw::Texture*>(valueOf(*draw, P::kShapeMap)), &mPicture);
        }
        const f32* w = blockAddress(valueOf(*draw, P::kBoxBlock));
        ASSERT_NE(w, nullptr);
        // Decay over 1 to 100: 1 / 99, 99 / 10, 99 / 50.
        EXPECT_EQ(std::vector<f32>(w + 32, w + 38),
                  (std::vector<f32>{0.0f, 1.0f / 99.0f, 9.9f, 1.0f / (50.0f * (1.0f / 99.0f)), c.s, 0.75f}));
    }
    // A start at or beyond the end keeps the decay at 1, 0, 1.
    mShadow.mStart = 100.0f;
    const DrawIndexedRecord* draw = drawOnce();
    ASSERT_NE(draw, nullptr);
    const f32* w = blockAddress(valueOf(*draw, P::kBoxBlock));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::vector<f32>(w + 33, w + 36), (std::vector<f32>{1.0f, 0.0f, 1.0f}));
}

TEST_F(AmbientShadowTest, NothingIsDrawnWithoutAnAmbientMaskOrWithAShapeThatFailedToLoad) {
    mScene.mpPassTargets[10][0] = nullptr;
    mShadow.draw(&d());
    d().mpScene = nullptr;
    mShadow.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_EQ(mShadow.mSkippedFrames, 0u);

    d().mpScene = &mScene;
    mScene.mpPassTargets[10][0] = &mMask;
    mShape.mpTexture = nullptr;
    mShadow.mpTexture = &mShape;
    mShadow.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_EQ(mShadow.mSkippedFrames, 1u);
    mShape.mpTexture = &mPicture;
    EXPECT_NE(drawOnce(), nullptr);
    EXPECT_EQ(mShadow.mSkippedFrames, 1u);
}

} // namespace ambientshadowtest

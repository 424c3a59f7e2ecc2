// The dual-paraboloid map: its shared targets, its centre, the two hemisphere renders (their clip
// planes against a brute-force test of sample points) and the conversion into every face and level
// of the cube.

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/reflection/dp_env_map.h"
#include "engine/scene/reflection/env_map_local.h"
#include "engine/scene/reflection/tests/env_map_test_support.h"

#include <cstring>

namespace dp_env_map_test {

using namespace env_map_test;

class DPEnvMapParent : public uCoord {
public:
    DPEnvMapParent(f32 x, f32 y, f32 z) {
        mWmat = identityMatrix();
        mWmat.m[3][0] = x;
        mWmat.m[3][1] = y;
        mWmat.m[3][2] = z;
        setBeFlag(kBeAlive);
    }
    Matrix44* getJointMatrix(s32) override { return &mWmat; }
};

class DPEnvMapCamera : public uCamera {
public:
    DPEnvMapCamera() { setBeFlag(kBeAlive); }
    void getViewMatrix(Matrix44& out) override { out = identityMatrix(); }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
};

class DPEnvMapTest : public EnvMapDrawTest {
protected:
    ~DPEnvMapTest() override { mUnit.reset(); }

    // A unit with its targets at `size` and a cube of `cubeSize` texels and `levels` levels.
    void start(u32 size, u32 cubeSize, u32 levels) {
        mUnit = std::make_unique<uDPEnvMap>();
        rRenderTargetTexture* cube = makeCube(cubeSize, levels);
        mUnit->setCubeMap(cube);
        cResource::release(cube);
        mUnit->setParaboloidMapSize(size);
        mUnit->init();
    }
    std::vector<Recorded> drawOnce() {
        restartRecording();
        mUnit->draw(&d());
        return recorded();
    }
    std::vector<nDraw::Texture*> targets() const {
        return {mUnit->mpParaboloidMap[0], mUnit->mpParaboloidMap[1], mUnit->mpParaboloidDepth,
                mUnit->mpParaboloidTemp};
    }

    ScopedCubeResources mResources;
    std::unique_ptr<uDPEnvMap> mUnit;
};

TEST_F(DPEnvMapTest, InitMakesTheFourSharedTargetsAndTheDefaultCube) {
    uDPEnvMap unit;
    unit.init();
    const struct {
        const nDraw::Texture* texture;
        u32 format;
    } rows[] = {{unit.mpParaboloidMap[0], 39},
                {unit.mpParaboloidMap[1], 39},
                {unit.mpParaboloidDepth, 15},
                {unit.mpParaboloidTemp, 39}};
    for (const auto& row : rows) {
        ASSERT_NE(row.texture, nullptr);
        EXPECT_EQ(row.texture->getWidth(), 256u);
        EXPECT_EQ(row.texture->getHeight(), 256u);
        EXPECT_EQ(row.texture->getLevelCount(), 9u) << "the full chain";
        EXPECT_EQ(row.texture->getFormat(), row.format);
        EXPECT_EQ(row.texture->mSharedTarget, 1u);
    }
    EXPECT_NE(unit.mpParaboloidMap[0], unit.mpParaboloidMap[1]);
    ASSERT_EQ(mResources.mCalls.size(), 1u);
    EXPECT_EQ(mResources.mCalls[0].path, "system\\texture\\PlEnvCube");
    EXPECT_EQ(mResources.mCalls[0].dti, &rRenderTargetTexture::sDTI);
    EXPECT_EQ(mResources.mCalls[0].flags, 1u);
    ASSERT_NE(unit.getCubeMap(), nullptr);
    EXPECT_EQ(unit.getCubeMap()->mRefCount, 1);

    // A second unit of the size shares all four; one of another size shares none.
    uDPEnvMap same;
    same.init();
    EXPECT_EQ(same.mpParaboloidMap[0]->mpShareSource, unit.mpParaboloidMap[0]);
    EXPECT_EQ(same.mpParaboloidMap[1]->mpShareSource, unit.mpParaboloidMap[1]);
    EXPECT_EQ(same.mpParaboloidDepth->mpShareSource, unit.mpParaboloidDepth);
    EXPECT_EQ(same.mpParaboloidTemp->mpShareSource, unit.mpParaboloidTemp);
    uDPEnvMap other;
    other.setParaboloidMapSize(64);
    EXPECT_EQ(other.mpParaboloidMap[0]->mpShareSource, nullptr);

    // A unit with a cube of its own makes the targets and creates nothing.
    rRenderTargetTexture* cube = makeCube(16, 5);
    uDPEnvMap own;
    own.setCubeMap(cube);
    own.init();
    EXPECT_EQ(mResources.mCalls.size(), 2u) << "only the units without a cube create one";
    EXPECT_NE(own.mpParaboloidTemp, nullptr);
    EXPECT_EQ(cube->mRefCount, 2);
    own.setCubeMap(nullptr);
    EXPECT_EQ(cube->mRefCount, 1);
    cResource::release(cube);
}

TEST_F(DPEnvMapTest, OnlyANewSizeMakesTheTargetsAgain) {
    start(256, 16, 5);
    // A reference of the test's own on each, to see the unit's go.
    std::vector<nDraw::Texture*> before = targets();
    std::vector<s32> held;
    for (nDraw::Texture* t : before) {
        ASSERT_TRUE(t->tryAddRef());
        held.push_back(t->refCount());
    }
    mUnit->setParaboloidMapSize(256);
    EXPECT_EQ(targets(), before);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i]->refCount(), held[i]) << "the unit's reference is kept";

    mUnit->setParaboloidMapSize(64);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i]->refCount(), held[i] - 1) << "the unit's reference is given back";
        before[i]->release();
    }
    for (const nDraw::Texture* t : targets()) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), 64u);
        EXPECT_EQ(t->getLevelCount(), 7u);
    }
}

TEST_F(DPEnvMapTest, TheParentWinsOverTheCameraAndADeadParentFallsBackToTheOwnPoint) {
    start(32, 16, 5);
    mUnit->mCenterPos = Vector3{1.0f, 2.0f, 3.0f, 0.0f};
    DPEnvMapCamera camera;
    camera.mTargetPos = Vector3{5.0f, 6.0f, 7.0f, 0.0f};
    DPEnvMapParent parent(100.0f, 0.0f, 0.0f);
    const struct {
        bool withParent, withCamera;
        f32 x, y, z;
    } rows[] = {
        {false, false, 1, 2, 3}, {false, true, 5, 6, 7}, {true, false, 101, 2, 3}, {true, true, 101, 2, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.withParent << row.withCamera);
        mUnit->setParent(row.withParent ? &parent : nullptr);
        mUnit->setCamera(row.withCamera ? &camera : nullptr);
        mUnit->move();
        EXPECT_EQ(mUnit->mWorldCenter.x, row.x);
        EXPECT_EQ(mUnit->mWorldCenter.y, row.y);
        EXPECT_EQ(mUnit->mWorldCenter.z, row.z);
    }
    // Killed: dropped in this move, which keeps the own point; the camera takes over after.
    parent.setBeFlag(cUnit::kBeKill);
    mUnit->move();
    EXPECT_TRUE(mUnit->mpParent.empty());
    EXPECT_EQ(mUnit->mWorldCenter.x, 1.0f);
    mUnit->move();
    EXPECT_EQ(mUnit->mWorldCenter.x, 5.0f);
}

TEST_F(DPEnvMapTest, WithoutACubeNothingIsDrawn) {
    start(32, 16, 5);
    mUnit->setCubeMap(nullptr);
    EXPECT_TRUE(drawOnce().empty());
    EXPECT_EQ(d().mTagNum, 0u);
}

// Whether point `p` lies on the inner side of all six planes.
bool insidePlanes(const f32* planes, const Vector3& p) {
    for (u32 i = 0; i < 6; ++i) {
        const f32* q = planes + 4 * i;
        if (q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] < 0.0f)
            return false;
    }
    return true;
}

TEST_F(DPEnvMapTest, EachHemisphereIsRenderedAlongItsAxisBetweenTheNearAndFarDistances) {
    start(32, 16, 5);
    mUnit->mCenterPos = Vector3{100.0f, 50.0f, -20.0f, 0.0f};
    mUnit->mNear = 10.0f;
    mUnit->mFar = 2000.0f;
    mUnit->move();
    const std::vector<Recorded> frame = drawOnce();
    const struct {
        const nDraw::Texture* map;
        f32 axis; // the view direction's y
    } hemispheres[] = {{mUnit->mpParaboloidMap[0], 1.0f}, {mUnit->mpParaboloidMap[1], -1.0f}};
    for (u32 h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        const nDraw::Texture* map = hemispheres[h].map;
        std::vector<const Recorded*> clears, mips;
        for (const Recorded& r : frame) {
            if (r.tags.empty() || r.tags[0] != "ParaboloidMap")
                continue;
            if (r.type == DrawCommandType::Clear && r.target == view(map, 0))
                clears.push_back(&r);
            for (u32 level = 1; level < map->getLevelCount(); ++level)
                if (r.type == DrawCommandType::Draw && r.target == view(map, level))
                    mips.push_back(&r);
        }
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0]->depth, mUnit->mpParaboloidDepth->mpDepthStencilViews[0]);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(clears[0]->clear->colour[i], 0.0f);
        ASSERT_EQ(mips.size(), map->getLevelCount() - 1) << "every level from the one above";

        const Recorded& draw = *mips[0];
        EXPECT_EQ(draw.carried[kProjection], d().mpDefaultParams[EP::kParaboloidProjection].value);
        const f32* depth = blockOf(draw.carried[kDepthBlock]);
        ASSERT_NE(depth, nullptr);
        const double n = 10.0, f = 2000.0;
        EXPECT_NEAR(depth[0], f / (f - n), 1e-6);
        EXPECT_NEAR(depth[1], -n * f / (f - n), 1e-3);

        const f32* planes = blockOf(draw.carried[kFrustum]);
        ASSERT_NE(planes, nullptr);
        // Points along the axis and off it at several distances: inside exactly between n and f.
        const Vector3 c = mUnit->mWorldCenter;
        const f32 axis = hemispheres[h].axis;
        for (const f32 t : {-500.0f, 0.0f, 9.0f, 11.0f, 500.0f, 1999.0f, 2001.0f, 5000.0f})
            for (const f32 side : {0.0f, 700.0f, -3000.0f}) {
                const Vector3 p{c.x + side, c.y + axis * t, c.z - side, 0.0f};
                EXPECT_EQ(insidePlanes(planes, p), t >= 10.0f && t <= 2000.0f) << t << " " << side;
            }
    }
}

TEST_F(DPEnvMapTest, TheConversionDrawsEveryFaceOfEveryLevelFromBothMaps) {
    start(32, 16, 5);
    mUnit->mCenterPos = Vector3{3.0f, -4.0f, 5.0f, 0.0f};
    mUnit->move();
    nDraw::Texture* cube = mUnit->getCubeMap()->getTexture();
    std::vector<const Recorded*> quads;
    const std::vector<Recorded> frame = drawOnce();
    for (const Recorded& r : frame)
        if (r.type == DrawCommandType::Draw && techniqueIndex(r) == (EP::kParaboloidTechnique & 0xFFFu))
            quads.push_back(&r);
    ASSERT_EQ(quads.size(), 6u * 5u);
    const Matrix44 v =
        makeLookAtLH(mUnit->mWorldCenter, Vector3{3.0f, -3.0f, 5.0f, 0.0f}, Vector3{0, 0, 1, 0});
    for (u32 level = 0; level < 5; ++level)
        for (u32 f = 0; f < 6; ++f) {
            SCOPED_TRACE(testing::Message() << "level " << level << " face " << f);
            const Recorded& r = *quads[level * 6 + f];
            EXPECT_EQ(r.tags, (std::vector<std::string>{"ParaboloidMap to CubeMap"}));
            EXPECT_EQ(r.target, view(cube, f * 5 + level));
            EXPECT_EQ(r.viewport[2], static_cast<s32>(16u >> level));
            EXPECT_EQ(textureOf(r.carried[kUpperMap]), mUnit->mpParaboloidMap[0]);
            EXPECT_EQ(textureOf(r.carried[kLowerMap]), mUnit->mpParaboloidMap[1]);
            const f32* mip = blockOf(r.carried[kMipBlock]);
            ASSERT_NE(mip, nullptr);
            EXPECT_EQ(mip[0], static_cast<f32>(level));
            ASSERT_EQ(r.count, 4u);
            EXPECT_EQ(std::memcmp(r.vertices, env_map_faces::kQuads[f], sizeof env_map_faces::kQuads[f]), 0);
            // The view's columns at float4 7-10.
            const f32* viewBlock = blockOf(r.carried[kViewBlock]);
            ASSERT_NE(viewBlock, nullptr);
            for (u32 column = 0; column < 4; ++column)
                for (u32 row = 0; row < 4; ++row)
                    EXPECT_EQ(viewBlock[28 + column * 4 + row], v.m[row][column]) << column << row;
        }
}

TEST_F(DPEnvMapTest, TheSceneFollowsTheRenderSystemsFlagAndRendersThroughIt) {
    start(32, 16, 5);
    const u32 saved = mRender->getSceneAttribute();
    mRender->mSceneAttribute = saved | 0x4000u;
    mUnit->prepareDraw();
    EXPECT_TRUE(mUnit->getSceneEnable());
    ASSERT_NE(mUnit->mpScene, nullptr);
    const nDraw::Texture* sceneColour = mUnit->mpScene->mpRTMainTarget;
    u32 copies = 0;
    for (const Recorded& r : drawOnce())
        if (r.type == DrawCommandType::Draw &&
            r.carried[kCopySource] == reinterpret_cast<uintptr_t>(sceneColour)) {
            ++copies;
            EXPECT_EQ(r.tags, (std::vector<std::string>{"ParaboloidMap", "SceneParaboloid"}));
            EXPECT_EQ(r.carried[kSceneSwitch], d().mpDefaultParams[EP::kSceneParaboloid].value);
            EXPECT_TRUE(r.target == view(mUnit->mpParaboloidMap[0], 0) ||
                        r.target == view(mUnit->mpParaboloidMap[1], 0));
        }
    EXPECT_EQ(copies, 2u);
    mRender->mSceneAttribute = saved & ~0x4000u;
    mUnit->prepareDraw();
    EXPECT_EQ(mUnit->mpScene, nullptr);
    mRender->mSceneAttribute = saved;
}

} // namespace dp_env_map_test

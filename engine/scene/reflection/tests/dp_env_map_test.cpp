// The dual-paraboloid map: its shared targets, its centre, the two hemisphere renders (their clip
// planes against a brute-force test of sample points) and the conversion into every face and level
// of the cube.

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/reflection/dp_env_map.h"
#include "engine/scene/reflection/env_map_local.h"
#include "engine/scene/reflection/tests/env_map_test_support.h"
#include "tests/support/property_listing.h"

#include <cstring>

namespace dp_env_map_test {

using namespace env_map_test;

// Drives a uDPEnvMap through recorded draws and checks the commands it leaves behind, with a
// parent and a camera that hold fixed matrices. The fixture's start() gives the unit a cube and a
// map size before init(), so init() finds a cube and creates no default. move() then works out
// mWorldCenter from the own point, the parent or the camera, and drawOnce() records one draw made
// around that centre. The tests pick commands out of the recording by tag, type, technique and
// target, then read the parameter blocks those commands carry.
class DPEnvMapParent : public uCoord {
public:
    DPEnvMapParent(f32 x, f32 y, f32 z) {
        mWmat = identityMatrix();
        mWmat.m[3][0] = x;
        mWmat.m[3][1] = y;
        mWmat.m[3][2] = z;
        setBeFlag(kBeAlive);
    }
    // Takes a whole matrix, so a test can turn and scale the own point as well as move it.
    explicit DPEnvMapParent(const Matrix44& joint) {
        mWmat = joint;
        setBeFlag(kBeAlive);
    }
    // The joint number is ignored: whichever joint is asked for, the same matrix comes back, and
    // the pointer is good for as long as this parent lives.
    Matrix44* getJointMatrix(s32) override { return &mWmat; }
};

// Both matrices are identity because the tests here vary only mTargetPos, the point the unit takes
// as its centre when it has no parent.
class DPEnvMapCamera : public uCamera {
public:
    DPEnvMapCamera() { setBeFlag(kBeAlive); }
    void getViewMatrix(Matrix44& out) override { out = identityMatrix(); }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
};

class DPEnvMapTest : public EnvMapDrawTest {
protected:
    // The unit is destroyed here, while mResources and the base fixture still exist. Declaring
    // mUnit after mResources gives the same order among the members, since they are destroyed in
    // reverse.
    ~DPEnvMapTest() override { mUnit.reset(); }

    // A unit with its targets at `size` and a cube of `cubeSize` texels and `levels` levels.
    void start(u32 size, u32 cubeSize, u32 levels) {
        mUnit = std::make_unique<uDPEnvMap>();
        rRenderTargetTexture* cube = makeCube(cubeSize, levels);
        mUnit->setCubeMap(cube);
        // The unit took its own reference in setCubeMap, so giving up the test's leaves the unit
        // as the cube's owner and nothing has to be released at the end of a test.
        cResource::release(cube);
        mUnit->setParaboloidMapSize(size);
        mUnit->init();
    }
    // The commands are returned by value. A test that keeps pointers to them has to store the
    // vector first, as the pointers end with it.
    std::vector<Recorded> drawOnce() {
        restartRecording();
        mUnit->draw(&d());
        return recorded();
    }
    // Raw pointers in a fixed order, with no references taken. A caller that wants to look at the
    // textures after a change of size must add references itself.
    std::vector<nDraw::Texture*> targets() const {
        return {mUnit->mpParaboloidMap[0], mUnit->mpParaboloidMap[1], mUnit->mpParaboloidDepth,
                mUnit->mpParaboloidTemp};
    }

    ScopedCubeResources mResources;
    std::unique_ptr<uDPEnvMap> mUnit;
};

TEST_F(DPEnvMapTest, InitMakesTheFourSharedTargetsAndTheDefaultCube) {
    uDPEnvMap unit;
    EXPECT_EQ(unit.getDrawMode(), 1u) << "the main view only: never inside its own renders";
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
        // 256 halves eight times down to 1, which makes 9 levels. The 64 texel targets of the next
        // test have 7 by the same count.
        EXPECT_EQ(row.texture->getLevelCount(), 9u) << "the full chain";
        EXPECT_EQ(row.texture->getArrayCount(), 1u);
        // Only the low eight bits are compared; whatever is set above them does not matter here.
        EXPECT_EQ(row.texture->getMiscFlags() & 0xFFu, 0u) << "made with no flags";
        EXPECT_EQ(row.texture->getFormat(), row.format);
        EXPECT_EQ(row.texture->mSharedTarget, 1u);
    }
    EXPECT_NE(unit.mpParaboloidMap[0], unit.mpParaboloidMap[1]);
    ASSERT_EQ(mResources.mCalls.size(), 1u);
    EXPECT_EQ(mResources.mCalls[0].path, "system\\texture\\PlEnvCube");
    EXPECT_EQ(mResources.mCalls[0].dti, &rRenderTargetTexture::sDTI);
    EXPECT_EQ(mResources.mCalls[0].flags, 1u);
    ASSERT_NE(unit.getCubeMap(), nullptr);
    // The one reference is the unit's own: the create call's reference was handed over, not added
    // to.
    EXPECT_EQ(unit.getCubeMap()->mRefCount, 1);

    // A second unit of the size shares all four; one of another size shares none.
    uDPEnvMap same;
    same.init();
    // Each unit has texture objects of its own, and mpShareSource names the one they share with.
    // Both maps and the temporary target have the same size and format, so these checks also show
    // that each is paired with its counterpart and not just with the first match.
    EXPECT_EQ(same.mpParaboloidMap[0]->mpShareSource, unit.mpParaboloidMap[0]);
    EXPECT_EQ(same.mpParaboloidMap[1]->mpShareSource, unit.mpParaboloidMap[1]);
    EXPECT_EQ(same.mpParaboloidDepth->mpShareSource, unit.mpParaboloidDepth);
    EXPECT_EQ(same.mpParaboloidTemp->mpShareSource, unit.mpParaboloidTemp);
    uDPEnvMap other;
    // Setting a new size makes the targets by itself. This unit is never initialised, so it asks
    // for no cube and adds nothing to mCalls.
    other.setParaboloidMapSize(64);
    EXPECT_EQ(other.mpParaboloidMap[0]->mpShareSource, nullptr);

    // A unit with a cube of its own makes the targets and creates nothing.
    rRenderTargetTexture* cube = makeCube(16, 5);
    uDPEnvMap own;
    own.setCubeMap(cube);
    own.init();
    // The two calls come from `unit` and `same`.
    EXPECT_EQ(mResources.mCalls.size(), 2u) << "only the units without a cube create one";
    EXPECT_NE(own.mpParaboloidTemp, nullptr);
    // One reference is the test's and one the unit's. Clearing the unit's cube brings the count
    // back to 1, and the release at the end drops the last.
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
        // Without this reference the old textures could be gone after the change of size, and
        // reading their counts would touch freed memory. The counts in `held` include it.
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
        // Gives back the test's own reference, once the count has been read.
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
    // Every element distinct, so that each of x, y, z must come from its own column.
    Matrix44 joint{};
    // The own point is a row vector, so x is its product with the first column: 1*2 + 2*7 + 3*17 +
    // 100 = 167. With rows and columns swapped the first three terms would add up to 2 + 6 + 15 =
    // 23 instead of 67, and the check would fail.
    const f32 rowsOfJoint[4][3] = {{2, 3, 5}, {7, 11, 13}, {17, 19, 23}, {100, 200, 300}};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            joint.m[r][c] = rowsOfJoint[r][c];
    joint.m[3][3] = 1.0f;
    DPEnvMapParent turned(joint);
    // The parent moves the own point, 1 + 100 = 101, while the camera replaces it with its target.
    // With both set the result is the parent's, and the camera's target plays no part.
    const struct {
        uCoord* parent;
        bool withCamera;
        f32 x, y, z;
    } rows[] = {{nullptr, false, 1, 2, 3},
                {nullptr, true, 5, 6, 7},
                {&parent, false, 101, 2, 3},
                {&parent, true, 101, 2, 3},
                // (1, 2, 3) x rows 0-2 + row 3.
                {&turned, false, 2 + 14 + 51 + 100, 3 + 22 + 57 + 200, 5 + 26 + 69 + 300}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.parent != nullptr) << row.withCamera);
        mUnit->setParent(row.parent);
        mUnit->setCamera(row.withCamera ? &camera : nullptr);
        mUnit->move();
        // Exact comparison is fine: the inputs are small whole numbers, so the products and sums
        // have no rounding.
        EXPECT_EQ(mUnit->mWorldCenter.x, row.x);
        EXPECT_EQ(mUnit->mWorldCenter.y, row.y);
        EXPECT_EQ(mUnit->mWorldCenter.z, row.z);
    }
    mUnit->setParent(&parent);
    mUnit->setCamera(&camera);
    // Killed: dropped in this move, which keeps the own point; the camera takes over after.
    parent.setBeFlag(cUnit::kBeKill);
    // The camera is already set during this move, yet the centre is the untransformed own point.
    // It takes a second move, with the parent link now empty, to reach the camera's target.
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
    // No tag was opened either, so the draw gives up before it touches the context's tags.
    EXPECT_EQ(d().mTagNum, 0u);
}

// Whether point `p` lies on the inner side of all six planes.
bool insidePlanes(const f32* planes, const Vector3& p) {
    for (u32 i = 0; i < 6; ++i) {
        // A plane is four floats, the normal and then the offset. A point exactly on a plane gives
        // 0 and counts as inside.
        const f32* q = planes + 4 * i;
        if (q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] < 0.0f)
            return false;
    }
    return true;
}

TEST_F(DPEnvMapTest, EachHemisphereIsRenderedAlongItsAxisBetweenTheNearAndFarDistances) {
    start(32, 16, 5);
    // Away from the origin, so that planes built without the centre would fail the point test
    // below.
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
            // Keeps the conversion's commands out, which are recorded under another tag.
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
        // Maps of 32 texels have 6 levels, so 5 draws are expected for each map.
        ASSERT_EQ(mips.size(), map->getLevelCount() - 1) << "every level from the one above";

        // A level draw still carries the projection, depth and frustum parameters set up for its
        // hemisphere, so these can be checked although the test puts no geometry in the scene.
        const Recorded& draw = *mips[0];
        EXPECT_EQ(draw.carried[kProjection], d().mpDefaultParams[EP::kParaboloidProjection].value);
        const f32* depth = blockOf(draw.carried[kDepthBlock]);
        ASSERT_NE(depth, nullptr);
        const double n = 10.0, f = 2000.0;
        // The two values take a distance z to a + b / z. With a = 1.005025 and b = -10.05025 that
        // is 0 at the near distance of 10 and 1 at the far distance of 2000.
        EXPECT_NEAR(depth[0], f / (f - n), 1e-6);
        EXPECT_NEAR(depth[1], -n * f / (f - n), 1e-3);

        const f32* planes = blockOf(draw.carried[kFrustum]);
        ASSERT_NE(planes, nullptr);
        // Points along the axis and off it at several distances: inside exactly between n and f.
        const Vector3 c = mUnit->mWorldCenter;
        const f32 axis = hemispheres[h].axis;
        // The distances lie just to either side of 10 and 2000 and never on them, so rounding
        // cannot decide a result. Negative ones are behind the view.
        for (const f32 t : {-500.0f, 0.0f, 9.0f, 11.0f, 500.0f, 1999.0f, 2001.0f, 5000.0f})
            for (const f32 side : {0.0f, 700.0f, -3000.0f}) {
                // The sideways shift leaves the distance along the axis alone. A point 11 ahead
                // and 3000 to the side must still be inside, so the other four planes may not cut
                // anything a hemisphere could see.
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
    // Kept in a variable because `quads` points into it.
    const std::vector<Recorded> frame = drawOnce();
    for (const Recorded& r : frame)
        if (r.type == DrawCommandType::Draw && techniqueIndex(r) == (EP::kParaboloidTechnique & 0xFFFu))
            quads.push_back(&r);
    ASSERT_EQ(quads.size(), 6u * 5u);
    // The view looks from the centre along +y, from y = -4 to -3, with +z as up. The same view
    // serves both maps, the lower one included.
    const Matrix44 v =
        makeLookAtLH(mUnit->mWorldCenter, Vector3{3.0f, -3.0f, 5.0f, 0.0f}, Vector3{0, 0, 1, 0});
    for (u32 level = 0; level < 5; ++level)
        for (u32 f = 0; f < 6; ++f) {
            SCOPED_TRACE(testing::Message() << "level " << level << " face " << f);
            // Quads are recorded level by level with six faces in each, while the cube's views are
            // stored face by face. Level 1 of face 2 is quad 8 but view 11.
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
            // Compares bytes, so the vertices must be the table's exactly, down to the sign of a
            // zero.
            EXPECT_EQ(std::memcmp(r.vertices, env_map_faces::kQuads[f], sizeof env_map_faces::kQuads[f]), 0);
            // The view's columns at float4 7-10.
            const f32* viewBlock = blockOf(r.carried[kViewBlock]);
            ASSERT_NE(viewBlock, nullptr);
            // The block stores columns one after another, the transpose of the matrix in memory.
            // The last element, column 3 and row 3, is float 28 + 12 + 3 = 43, so a block needs 44
            // floats to hold them all.
            for (u32 column = 0; column < 4; ++column)
                for (u32 row = 0; row < 4; ++row)
                    EXPECT_EQ(viewBlock[28 + column * 4 + row], v.m[row][column]) << column << row;
        }
    // The quads resolve with the face layout in slot 0.
    EXPECT_EQ(mSource.mLastLayouts[0].load(), EP::kParaboloidFaceLayout);
}

TEST_F(DPEnvMapTest, AViewBlockTooShortForTheViewsColumnsIsCopiedAndLeftAsItIs) {
    // A package whose view block ends with the columns, or before them. Too short for the context's
    // own view, the block the conversion starts from is the package's default.
    const Matrix44 v = makeLookAtLH(Vector3{0, 0, 0, 0}, Vector3{0, 1, 0, 0}, Vector3{0, 0, 1, 0});
    // 44 floats just hold the four columns. 40 would still have room for three of them, but the
    // block must then stay untouched and not be filled in part.
    for (const u32 words : {44u, 40u}) {
        SCOPED_TRACE(words);
        // Every float starts as 7, so one the conversion writes shows up against those it leaves
        // alone.
        mSource.setBlock(DrawParam::kViewBlock, words, 7.0f);
        start(32, 16, 1);
        mUnit->move();
        const f32* block = nullptr;
        for (const Recorded& r : drawOnce())
            if (r.type == DrawCommandType::Draw && techniqueIndex(r) == (EP::kParaboloidTechnique & 0xFFFu))
                block = blockOf(r.carried[kViewBlock]);
        ASSERT_NE(block, nullptr);
        const bool holdsColumns = words >= 44;
        for (u32 i = 0; i < words; ++i) {
            const bool inColumns = i >= 28 && holdsColumns;
            // Turns a position back into row and column: float 33 is 5 past the start, so row 1 of
            // column 1.
            EXPECT_EQ(block[i], inColumns ? v.m[(i - 28) % 4][(i - 28) / 4] : 7.0f) << i;
        }
        EXPECT_EQ(mSource.checkBlockGuards(), "") << "nothing written past the block";
    }
}

TEST_F(DPEnvMapTest, TheSceneFollowsTheRenderSystemsFlagAndRendersThroughIt) {
    start(32, 16, 5);
    const u32 saved = mRender->getSceneAttribute();
    mRender->mSceneAttribute = saved | 0x4000u;
    // prepareDraw() copies the render system's flag into the unit and makes or drops the scene to
    // match, so it has to run after each change of the flag.
    mUnit->prepareDraw();
    EXPECT_TRUE(mUnit->getSceneEnable());
    ASSERT_NE(mUnit->mpScene, nullptr);
    // The configuration of the environment views at the maps' size.
    const nDraw::Scene& scene = *mUnit->mpScene;
    EXPECT_EQ(scene.mAttributes, 0x4010u);
    EXPECT_EQ(scene.mHDREmphasis, 0.0f);
    EXPECT_EQ(scene.mClearColor, 0u);
    EXPECT_EQ(scene.mColorType, 2u);
    EXPECT_EQ(scene.mLightAccumulationCount, 1u);
    EXPECT_EQ(scene.mLightAccumulationFormat, 1u);
    EXPECT_EQ(scene.mTransparentLightingMode, 0u);
    const nDraw::Texture* sceneColour = scene.mpRTMainTarget;
    ASSERT_NE(sceneColour, nullptr);
    EXPECT_EQ(sceneColour->getWidth(), 32u);
    EXPECT_EQ(sceneColour->getHeight(), 32u);
    u32 copies = 0;
    // The copies are found by their source: the carried value is the scene colour texture's
    // address as a number. One is expected for each hemisphere.
    for (const Recorded& r : drawOnce())
        if (r.type == DrawCommandType::Draw &&
            r.carried[kCopySource] == reinterpret_cast<uintptr_t>(sceneColour)) {
            ++copies;
            EXPECT_EQ(r.tags, (std::vector<std::string>{"ParaboloidMap", "SceneParaboloid"}));
            EXPECT_EQ(r.carried[kSceneSwitch], d().mpDefaultParams[EP::kSceneParaboloid].value);
            EXPECT_TRUE(r.target == view(mUnit->mpParaboloidMap[0], 0) ||
                        r.target == view(mUnit->mpParaboloidMap[1], 0));
            EXPECT_EQ(targetBinding(r.targetFlags), 0u);
            // The scene opens in pass 0 after the main view's work; the copy is in pass 23.
            EXPECT_EQ(passOf(r.tagKeys[1]), 0u);
            EXPECT_EQ(sortValueOf(r.tagKeys[1]), 1u);
            EXPECT_EQ(passOf(r.key), 23u);
            EXPECT_EQ(sortValueOf(r.key), 1u);
            // The whole scene texture onto the whole map.
            EXPECT_EQ(techniqueIndex(r), TestDrawSource::kUtilityTechniqueIndex);
            EXPECT_EQ(techniquePass(r), 0u);
            const s32 rect[4] = {0, 0, 32, 32};
            EXPECT_EQ(std::memcmp(r.viewport, rect, sizeof rect), 0);
            ASSERT_EQ(r.count, 4u);
            // Four vertices of four floats each. Floats 2 and 3 are the first corner's texture
            // coordinates, 14 and 15 the last corner's.
            const auto* corners = reinterpret_cast<const f32*>(r.vertices);
            EXPECT_EQ(corners[2], 0.0f);
            EXPECT_EQ(corners[3], 0.0f);
            EXPECT_EQ(corners[14], 1.0f);
            EXPECT_EQ(corners[15], 1.0f);
        }
    EXPECT_EQ(copies, 2u);
    // The bit is cleared explicitly because the saved value may have it set. mpScene is null after
    // the next prepareDraw(), so `scene` and `sceneColour` must not be used past this point.
    mRender->mSceneAttribute = saved & ~0x4000u;
    mUnit->prepareDraw();
    EXPECT_EQ(mUnit->mpScene, nullptr);
    mRender->mSceneAttribute = saved;
}

TEST_F(DPEnvMapTest, TheRendersAndTheConversionSortAfterTheMainViewInTheirPasses) {
    start(32, 16, 5);
    mUnit->move();
    u32 clears = 0, mipDraws = 0, quads = 0;
    for (const Recorded& r : drawOnce()) {
        // An assertion that stops the test, as the first tag is read straight after.
        ASSERT_FALSE(r.tags.empty());
        SCOPED_TRACE(r.tags[0]);
        // Each tag sorts in pass 0 behind what the main view records there.
        EXPECT_EQ(passOf(r.tagKeys[0]), 0u);
        EXPECT_EQ(sortValueOf(r.tagKeys[0]), 1u);
        EXPECT_EQ(targetBinding(r.targetFlags), 0u);
        if (r.tags[0] == "ParaboloidMap" && r.type == DrawCommandType::Clear) {
            ++clears;
            EXPECT_EQ(passOf(r.key), 1u);
            EXPECT_EQ(sortValueOf(r.key), 1u);
            const s32 rect[4] = {0, 0, 32, 32};
            EXPECT_EQ(std::memcmp(r.viewport, rect, sizeof rect), 0);
            EXPECT_EQ(r.clear->depth, 1.0f);
            EXPECT_EQ(r.clear->stencil, 0u);
        } else if (r.tags[0] == "ParaboloidMap") {
            // Counts whatever is under this tag and is not a clear, which is why the total below
            // is checked as a minimum: 5 levels of 2 maps, 10 draws.
            ++mipDraws;
            EXPECT_EQ(passOf(r.key), 23u);
            EXPECT_EQ(sortValueOf(r.key), 1u);
        } else {
            EXPECT_EQ(r.tags[0], "ParaboloidMap to CubeMap");
            ++quads;
            EXPECT_EQ(passOf(r.key), 1u);
            EXPECT_EQ(sortValueOf(r.key), 1u);
            EXPECT_EQ(techniqueIndex(r), EP::kParaboloidTechnique & 0xFFFu);
            EXPECT_EQ(techniquePass(r), 0u);
            EXPECT_EQ(r.viewport[0], 0);
            EXPECT_EQ(r.viewport[1], 0);
            EXPECT_EQ(r.viewport[3], r.viewport[2]);
        }
    }
    EXPECT_EQ(clears, 2u);
    EXPECT_GE(mipDraws, 2u * 5u) << "levels 1-5 of both maps";
    EXPECT_EQ(quads, 6u * 5u);
}

TEST_F(DPEnvMapTest, TheSceneSwitchWithoutASceneConfigurationRendersDirectly) {
    start(32, 16, 5);
    // As when the scene could not be allocated.
    mUnit->mSceneEnable = true;
    ASSERT_EQ(mUnit->mpScene, nullptr);
    u32 clears = 0;
    for (const Recorded& r : drawOnce())
        if (r.type == DrawCommandType::Clear) {
            ++clears;
            // Exactly one tag: the nested one that rendering through a scene adds must be absent.
            EXPECT_EQ(r.tags, (std::vector<std::string>{"ParaboloidMap"}));
        }
    EXPECT_EQ(clears, 2u);
}

TEST_F(DPEnvMapTest, WithoutTheDepthTargetTheHemispheresAreSkippedAndTheCubeStillConverted) {
    start(32, 16, 5);
    // Both colour maps stay in place, so the conversion still has its two sources.
    env_map_faces::releaseObject(mUnit->mpParaboloidDepth);
    u32 quads = 0;
    for (const Recorded& r : drawOnce()) {
        ASSERT_FALSE(r.tags.empty());
        // Holds for every command in the frame, so not even a clear may come from the hemispheres.
        EXPECT_EQ(r.tags[0], "ParaboloidMap to CubeMap");
        quads += r.type == DrawCommandType::Draw ? 1 : 0;
    }
    EXPECT_EQ(quads, 6u * 5u);
}

TEST_F(DPEnvMapTest, ThePropertyListInOrderWithItsAttributes) {
    start(32, 16, 5);
    DvPropertyList list;
    mUnit->registerProperties(&list);
    using Entry = ListedProperty;
    const std::vector<Entry> entries = listedPropertiesFrom(list, "Render");
    using T = PropertyType;
    const auto e = listedProperty;
    // The cube's type is read from the list itself, at the eleventh entry, so comparing the lists
    // says nothing about it; the type name is checked separately below. A list that is too short
    // gives 0 here instead of a read past its end, and then fails the comparison.
    const u32 resource = entries.size() > 10 ? entries[10].type : 0;
    const std::vector<Entry> expected = {
        e("Render", T::Group, 0x60000),
        e("mCenterPos", T::Vector3),
        e("mpCamera", T::ClassRef, 0x900000),
        e("mNear", T::F32),
        e("mFar", T::F32),
        e("mFogEnable", T::Bool),
        e("mMSAA", T::U32),
        e("mpParent", T::ClassRef, 0x900000),
        e("mParentNo", T::U32),
        e("", T::GroupEnd, 0x20000),
        Entry{"mpCubeMap", resource, 0x800000},
        e("ParaboloidMap", T::Group, 0x60000),
        e("mpParaboloidMap", T::ClassRef, 0x230000),
        e("mParaboloidMapSize", T::U32, 0x800000),
        e("", T::GroupEnd, 0x20000),
        e("mSceneEnable", T::Bool, 0x830000),
        e("mpScene", T::ClassRef, 0x20000),
    };
    EXPECT_EQ(entries, expected);
    EXPECT_STREQ(list.findByName("mpCubeMap")->getTypeName(), "custom");
    // The two maps are a single entry with a count of 2.
    EXPECT_EQ(list.findByName("mpParaboloidMap")->getCount(), 2u);
    // A size written through the list makes the targets again.
    list.findByName("mParaboloidMapSize")->setU32(64);
    EXPECT_EQ(mUnit->getParaboloidMapSize(), 64u);
    ASSERT_NE(mUnit->mpParaboloidTemp, nullptr);
    EXPECT_EQ(mUnit->mpParaboloidTemp->getWidth(), 64u);
}

} // namespace dp_env_map_test

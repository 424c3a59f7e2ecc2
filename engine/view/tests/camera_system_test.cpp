/*
 * Checks the camera system from type registration, through the per-frame move(), to the commands
 * it records for drawing and clearing. The first tests set viewport fields, call move() and
 * compare the resulting regions, matrices and frustum answers. The drawing tests add a unit
 * manager, a recorder and a unit that issues a recognisable clear, then read the recorded commands
 * back. The number of move() calls matters in many tests, because a move also turns the last
 * frame's matrices into the previous ones.
 */
#include "engine/app/tests/camera_test_support.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using CameraSystemTest = CameraSystemFixture;

// Compares edge by edge, so a failure names the edge that differs, and the test goes on after it.
void expectRect(const Int4& actual, const Int4& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

// The tolerance is absolute, not relative to the element's size. A failure prints row and column
// side by side: "element 31" is row 3, column 1.
void expectMatrix(const Matrix44& actual, const Matrix44& expected, f32 tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << c;
}

// A view at `eye` looking down -z (the axes of the world), and a 90-degree square projection with
// depth 0..1 between `n` and `f`.
Matrix44 viewAt(f32 x, f32 y, f32 z) {
    // The world moves opposite to the eye. Vectors are rows here, so the translation sits in row
    // 3: viewAt(10, 0, 0) has -10 in m[3][0].
    return translationMatrix(-x, -y, -z);
}
// With row vectors, depth is (z * f + n * f) / (n - f) and w is -z. For n = 1 and f = 100, z = -1
// gives 0 / 1 = 0 and z = -100 gives 100 / 100 = 1.
Matrix44 squareProjection(f32 n, f32 f) {
    Matrix44 p;
    p.m[0][0] = 1.0f; // cot(45 degrees)
    p.m[1][1] = 1.0f;
    p.m[2][2] = f / (n - f);
    p.m[2][3] = -1.0f;
    p.m[3][2] = n * f / (n - f);
    return p;
}

// A unit that clears the recorder it is drawn into, so the records show where it was drawn; it
// notes the view number and scene it was drawn with.
class ClearingCameraTestUnit : public cUnit {
public:
    ClearingCameraTestUnit() {
        setBeFlag(kBeAlive);
        setDrawMode(0xFFFF);
    }
    void draw(cDraw* recorder) override {
        const f32 colour[4] = {};
        // Depth 0.5 is this unit's mark: the drawing test uses it to tell this clear from those
        // that prepare a scene's target with depth 1.
        recorder->clear(0x10, colour, 0.5f, 0);
        drawn.push_back({recorder->mDrawMode, recorder->mpScene});
    }
    struct Drawn {
        u8 view;
        const nDraw::Scene* scene;
    };
    std::vector<Drawn> drawn;
};

// The clear records among `count` keys.
std::vector<const DrawClearRecord*> clearsOf(const DrawSortKey* keys, u32 count) {
    std::vector<const DrawClearRecord*> clears;
    u8* base = const_cast<u8*>(drawFrameSource()->commandBase());
    for (u32 i = 0; i < count; ++i) {
        // The cast comes before the type is known, so only the header may be read until the check
        // below has matched.
        const auto* record = reinterpret_cast<const DrawClearRecord*>(drawKeyCommand(base, keys[i]));
        if (drawHeaderType(record->header) == DrawCommandType::Clear)
            clears.push_back(record);
    }
    // The pointers lead into the frame source's command memory and are not copies, so they must be
    // used while that frame's commands are still there.
    return clears;
}

const s32* clearViewport(const DrawClearRecord* clear) {
    return clear->quad->records.target->viewport;
}

// Takes the four integers in the order left, top, right, bottom, as a clear record's viewport
// stores them.
void expectRect(const s32* actual, const Int4& expected) {
    expectRect(Int4{actual[0], actual[1], actual[2], actual[3]}, expected);
}

TEST(CameraRegistration, CamerasAreRegisteredUnderTheirParents) {
    struct Case {
        const char* name;
        const char* parent;
        bool creatable;
    };
    const Case cases[] = {
        {"sCamera::Viewport", "DvObject", true},
        {"sCamera", "cSystem", true},
        {"uCamera", "cUnit", false},
        {"uOrthoCamera", "uCamera", true},
        {"uMotionCamera", "uCamera", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvDTI* dti = DvDTI::findByName(c.name, &DvObject::sDTI);
        // Must be fatal, because the next lines dereference the pointer.
        ASSERT_NE(dti, nullptr);
        EXPECT_STREQ(dti->parent()->name(), c.parent);
        EXPECT_EQ(dti->isCreatable(), c.creatable);
    }
    DvObject* made = DvDTI::findByName("uMotionCamera", &DvObject::sDTI)->newInstance();
    ASSERT_NE(made, nullptr);
    // The speed of 1 shows that newInstance() built a real uMotionCamera with its defaults set,
    // and not just some object of the base type.
    EXPECT_FLOAT_EQ(static_cast<uMotionCamera*>(made)->mSpeed, 1.0f);
    // The caller owns what newInstance() returns.
    delete made;
}

// Pass 0 checks the freshly built system, then spoils the state and resets it. Pass 1 runs the
// same checks on the result of reset(), so both ways must lead to one starting state.
TEST_F(CameraSystemTest, ConstructionAndResetGiveViewportZeroOnly) {
    for (int pass = 0; pass < 2; ++pass) {
        for (u32 i = 0; i < sCamera::kViewportNum; ++i) {
            EXPECT_EQ(viewport(i).mVisible, i == 0) << i;
            // Priorities fall as the index rises: viewport 0 starts with 7 and viewport 7 with 0.
            EXPECT_EQ(viewport(i).mPriority, 7 - i) << i;
            EXPECT_EQ(viewport(i).mNo, i) << i;
            EXPECT_EQ(viewport(i).mpCamera, nullptr);
        }
        EXPECT_EQ(mCamera->mBGColor, 0xFF404040u);
        EXPECT_EQ(mCamera->mBlankColor, 0xFF000000u);
        EXPECT_FALSE(mCamera->mPause);
        // Reset puts the starting state back.
        FixedCamera camera;
        for (u32 i = 0; i < sCamera::kViewportNum; ++i) {
            // The spoiled values all differ from the starting ones, so a field that reset() missed
            // would fail in the next pass. Visibility is inverted, and 9 lies outside the starting
            // priorities 0 to 7.
            viewport(i).mVisible = i != 0;
            viewport(i).mPriority = 9;
            viewport(i).mMode = 4;
            viewport(i).mpCamera = &camera;
        }
        mCamera->mBGColor = 1;
        mCamera->mBlankColor = 2;
        // This also has to drop the camera pointers, since the camera is local to the pass and is
        // gone before the next one begins.
        mCamera->reset();
        EXPECT_EQ(viewport(3).mMode, 0);
    }
    expectRect(mCamera->getScreenRect(), {0, 0, 1280, 768});
    // The virtual picture is twice the screen in each direction: 2 * 1280 = 2560 and 2 * 768 =
    // 1536.
    expectRect(mCamera->mVirtualRect, {0, 0, 2560, 1536});
}

// Runs each mode in two viewports at once, one on the 1280 x 768 screen and one on a 256 x 128
// scene texture. The same fractions must come out of both: mode 9 starts at the middle, which is
// (640, 384) on one and (128, 64) on the other.
TEST_F(CameraSystemTest, RegionFollowsModeOnScreenAndSceneTexture) {
    struct Case {
        u8 mode;
        Int4 screen;
        Int4 texture; // of a 256 x 128 scene texture
    };
    const Case cases[] = {
        {0, {0, 0, 1280, 768}, {0, 0, 256, 128}},
        {2, {0, 0, 1280, 384}, {0, 0, 256, 64}},
        {3, {0, 384, 1280, 768}, {0, 64, 256, 128}},
        {4, {0, 0, 640, 768}, {0, 0, 128, 128}},
        {5, {640, 0, 1280, 768}, {128, 0, 256, 128}},
        {6, {0, 0, 640, 384}, {0, 0, 128, 64}},
        {7, {0, 384, 640, 768}, {0, 64, 128, 128}},
        {8, {640, 0, 1280, 384}, {128, 0, 256, 64}},
        {9, {640, 384, 1280, 768}, {128, 64, 256, 128}},
        // User layouts keep what was set.
        {1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {10, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {11, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    auto* texture = new rSceneTexture();
    texture->createScene(256, 128, 0, 0, 0, 0xFF000000u);
    ASSERT_NE(texture->getScene(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        sCamera::Viewport& screen = viewport(0);
        sCamera::Viewport& target = viewport(1);
        screen.mMode = target.mMode = c.mode;
        // The odd starting region tells the two kinds of mode apart: fixed layouts must overwrite
        // it, user layouts must leave it alone.
        screen.mRegion = target.mRegion = {1, 2, 3, 4};
        target.setSceneTexture(texture);
        screen.updateRegion();
        target.updateRegion();
        expectRect(screen.mRegion, c.screen);
        expectRect(target.mRegion, c.texture);
    }
    // Detach first, so that the viewport does not keep a pointer to the deleted texture.
    viewport(1).setSceneTexture(nullptr);
    delete texture; // no resource manager: references are not counted
}

// move() writes the aspect into the viewport's camera. Mode 3 first derives its region, the lower
// half of the screen, giving 1280 / 384. Mode 10 ignores the shape of its own 100 x 100 region and
// uses the whole virtual rectangle, 2560 / 1536.
TEST_F(CameraSystemTest, AspectComesFromRegionOrVirtualRect) {
    struct Case {
        u8 mode;
        Int4 region;
        f32 aspect;
    };
    const Case cases[] = {
        {3, {}, 1280.0f / 384.0f},
        {1, {10, 10, 110, 60}, 2.0f},
        {10, {0, 0, 100, 100}, 2560.0f / 1536.0f},
        {1, {0, 50, 100, 50}, 1.0f}, // no height: square, not a division by zero
    };
    FixedCamera camera;
    viewport(0).mpCamera = &camera;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        viewport(0).mMode = c.mode;
        viewport(0).mRegion = c.region;
        mCamera->move();
        EXPECT_FLOAT_EQ(camera.mAspect, c.aspect);
    }
    // The camera is a local and dies before the fixture is torn down, so the viewport must let go
    // of it here.
    viewport(0).mpCamera = nullptr;
}

TEST_F(CameraSystemTest, VirtualModeShowsTheRegionsShareOfTheBigPicture) {
    FixedCamera camera;
    sCamera::Viewport& v = viewport(0);
    v.mpCamera = &camera;
    v.mMode = sCamera::kModeVirtual;
    v.mRegion = {0, 0, 1280, 768};
    mCamera->move();
    Matrix44 expected = FixedCamera::unitMatrix();
    // The region is half the virtual picture each way, so both scales are 2560 / 1280 = 1536 / 768
    // = 2. For the upper left quarter the shifts are 2 * 2 * 0.5 - 1 = 1 and 1 - 2 * 2 * 0.5 = -1.
    expected.m[0][0] = 2.0f;
    expected.m[1][1] = 2.0f;
    expected.m[3][0] = 1.0f;
    expected.m[3][1] = -1.0f;
    expectMatrix(v.mProjectionMatrix, expected);

    // The lower right quarter: tx = 2 sx (0.5 - 1280 / 2560) - 1 = -1, ty = 1 - 2 sy (0.5 - 768 / 1536) = 1.
    v.mRegion = {1280, 768, 2560, 1536};
    mCamera->move();
    expected.m[3][0] = -1.0f;
    expected.m[3][1] = 1.0f;
    expectMatrix(v.mProjectionMatrix, expected);
}

// Dropping a dead camera takes two frames: the first move() clears the pointer but leaves the
// matrices, and the second, now without a camera, sets them to identity.
TEST_F(CameraSystemTest, KilledCameraIsDroppedAndIdentitiesFollow) {
    FixedCamera camera;
    camera.mView = viewAt(1.0f, 2.0f, 3.0f);
    camera.mProjection = squareProjection(1.0f, 100.0f);
    viewport(0).mpCamera = &camera;
    mCamera->move();
    ASSERT_EQ(viewport(0).mpCamera, &camera);

    camera.kill();
    mCamera->move();
    EXPECT_EQ(viewport(0).mpCamera, nullptr);
    expectMatrix(viewport(0).mViewMatrix, camera.mView);

    mCamera->move();
    expectMatrix(viewport(0).mViewMatrix, FixedCamera::unitMatrix());
    expectMatrix(viewport(0).mProjectionMatrix, FixedCamera::unitMatrix());
    // The dead camera's view still passes through the previous slot, so the frame that switches to
    // identity knows where the view was before.
    expectMatrix(viewport(0).mPrevViewMatrix, camera.mView);
}

// Either pause source must hold the previous matrices while the current ones go on following the
// camera. The eye's x goes 1, 2, then 3, 4 while frozen: the previous view stays at 1 and the
// current view reaches 4.
TEST_F(CameraSystemTest, FrozenFramesKeepThePreviousMatrices) {
    for (int source = 0; source < 2; ++source) {
        SCOPED_TRACE(source == 0 ? "mPause" : "main system paused");
        FixedCamera camera;
        viewport(0).mpCamera = &camera;
        camera.mView = viewAt(1.0f, 0.0f, 0.0f);
        mCamera->move();
        camera.mView = viewAt(2.0f, 0.0f, 0.0f);
        mCamera->move();
        expectMatrix(viewport(0).mPrevViewMatrix, viewAt(1.0f, 0.0f, 0.0f));

        (source == 0 ? mCamera->mPause : mServices->mStopped) = true;
        camera.mView = viewAt(3.0f, 0.0f, 0.0f);
        mCamera->move();
        camera.mView = viewAt(4.0f, 0.0f, 0.0f);
        mCamera->move();
        expectMatrix(viewport(0).mPrevViewMatrix, viewAt(1.0f, 0.0f, 0.0f));
        expectMatrix(viewport(0).mViewMatrix, viewAt(4.0f, 0.0f, 0.0f));

        // Clears both sources whichever one was set, so the second round starts unfrozen.
        mCamera->mPause = mServices->mStopped = false;
        mCamera->move();
        // The first running frame takes over the last frozen view, 4, and not the 2 from before
        // the pause.
        expectMatrix(viewport(0).mPrevViewMatrix, viewAt(4.0f, 0.0f, 0.0f));
        viewport(0).mpCamera = nullptr;
    }
}

TEST_F(CameraSystemTest, FrustumTestsAgainstTheSixPlanes) {
    // Eye at the origin looking down -z, 90 degrees square, near 1, far 100.
    FixedCamera camera;
    // The near plane is taken from this distance and not from the projection matrix, as the end of
    // the test shows, so the distances set here have to agree with the projection.
    camera.mNearPlane = 1.0f;
    camera.mFarPlane = 100.0f;
    camera.mProjection = squareProjection(1.0f, 100.0f);
    viewport(0).mpCamera = &camera;
    mCamera->move();

    struct Case {
        f32 sphere[4];
        bool inside;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -10.0f, 1.0f}, true},
        {{0.0f, 0.0f, -0.5f, 1.0f}, true},   // behind the near plane by less than its radius
        {{0.0f, 0.0f, 1.0f, 1.5f}, false},   // behind it by 2
        {{0.0f, 0.0f, -100.5f, 1.0f}, true}, // past the far plane by less than its radius
        {{0.0f, 0.0f, -102.0f, 1.0f}, false},
        // Left plane x = z: (-60, -50) is 10 / sqrt 2 = 7.07 outside.
        {{-60.0f, 0.0f, -50.0f, 7.0f}, false},
        {{-60.0f, 0.0f, -50.0f, 7.2f}, true},
        {{0.0f, 60.0f, -50.0f, 7.0f}, false}, // top
        {{0.0f, -60.0f, -50.0f, 7.2f}, true}, // bottom
        {{60.0f, 0.0f, -50.0f, 7.0f}, false}, // right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sphere[0] << " " << c.sphere[1] << " " << c.sphere[2]);
        EXPECT_EQ(mCamera->sphereInFrustum(0, c.sphere), c.inside);
    }

    EXPECT_TRUE(
        mCamera->boxInFrustum(0, {-1.0f, -1.0f, -1.5f, 0.0f}, {1.0f, 1.0f, 0.5f, 0.0f})); // across near
    EXPECT_FALSE(mCamera->boxInFrustum(0, {-1.0f, -1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 2.0f, 0.0f}));
    // At the box's far side, z = -51, the left plane lies at x = -51. This box ends at x = -62 and
    // is wholly outside; the next one reaches x = -48 and so touches the frustum.
    EXPECT_FALSE(mCamera->boxInFrustum(0, {-70.0f, -1.0f, -51.0f, 0.0f}, {-62.0f, 1.0f, -49.0f, 0.0f}));
    EXPECT_TRUE(mCamera->boxInFrustum(0, {-70.0f, -1.0f, -51.0f, 0.0f}, {-48.0f, 1.0f, -49.0f, 0.0f}));
    EXPECT_FALSE(mCamera->sphereInFrustum(1, cases[0].sphere)); // no camera
    EXPECT_FALSE(mCamera->sphereInFrustum(8, cases[0].sphere)); // no such viewport

    // The near plane follows the camera's present distance at once.
    camera.mNearPlane = 20.0f;
    mCamera->updateCameraNow(&camera);
    // The sphere spans z from -5 to -15. That is inside with the near plane at 1 and wholly in
    // front of it at 20, so the answer shows which distance is in force.
    const f32 nearSphere[4] = {0.0f, 0.0f, -10.0f, 5.0f};
    EXPECT_FALSE(mCamera->sphereInFrustum(0, nearSphere));
    camera.kill();
    // A distance of 1 would let the sphere in again, so the false below proves that the update was
    // ignored.
    camera.mNearPlane = 1.0f;
    mCamera->updateCameraNow(&camera); // a dead camera changes nothing
    EXPECT_FALSE(mCamera->sphereInFrustum(0, nearSphere));
}

// ---- drawing ----

class CameraDrawTest : public CameraSystemFixture {
protected:
    // The base fixture comes first, and the unit manager is built on top of it. The ASSERT stops
    // the set-up if the manager refuses the unit that the drawing tests rely on.
    void SetUp() override {
        CameraSystemFixture::SetUp();
        mUnits.emplace();
        mpUnit = new ClearingCameraTestUnit();
        ASSERT_TRUE(mUnits->add(0, mpUnit));
    }
    // Undoes SetUp in reverse: the unit manager goes before whatever the base fixture provides.
    void TearDown() override {
        mUnits.reset();
        CameraSystemFixture::TearDown();
    }

    // Optional, so that the manager is built in SetUp after the base fixture is ready and not
    // together with the test object.
    std::optional<sUnit> mUnits;
    ClearingCameraTestUnit* mpUnit = nullptr;
    TestDrawSource mSource; // before the recorder, whose frame set-up reads it
    TestDrawContext mContext;
    // Bound from mContext, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    cDraw& mDraw = *mContext.draw;
    nDraw::Scene mDefaultScene;
};

// Three viewports are visible but only two belong to display 0, so two branches and two unit draws
// are expected. The default scene's branch is tagged "Scene", the texture's with its path.
TEST_F(CameraDrawTest, EachVisibleViewportOfTheDisplayDrawsInItsScene) {
    auto* texture = new rSceneTexture();
    texture->createScene(256, 128, 0, 0, 0, 0xFF000000u);
    ASSERT_NE(texture->getScene(), nullptr);
    std::strcpy(texture->mPath, "target\\mirror");
    FixedCamera camera;
    viewport(0).mpCamera = &camera;
    viewport(0).mMode = 4;
    viewport(1).mVisible = true;
    viewport(1).mPriority = 3;
    viewport(1).setSceneTexture(texture);
    viewport(2).mVisible = true;
    viewport(2).mDisplay = 1; // another display
    mCamera->mBGColor = 0xFF112233u;
    mCamera->move();

    // Leaves an earlier pass in the recorder. The keys expected below are the bare priorities 7
    // and 3, so none of this word may leak into them.
    mDraw.mPassWord = 0x1234u << 5 | 5;
    mCamera->drawViewports(&mDraw, &mDefaultScene, 0);
    EXPECT_EQ(mDefaultScene.mClearColor, 0xFF112233u);
    // One branch a viewport, keyed in pass 0 by the viewport's priority.
    ASSERT_EQ(mDraw.mBranchNum, 2u);
    const struct {
        const char* tag;
        const nDraw::Scene* scene;
        u32 key;
        u8 view;
        Int4 viewport;
    } cases[] = {{"Scene", &mDefaultScene, 7, 0, {0, 0, 640, 768}},
                 {"target\\mirror", texture->getScene(), 3, 1, {0, 0, 256, 128}}};
    ASSERT_EQ(mpUnit->drawn.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const DrawBranchRecord* branch = mDraw.mBranches[i];
        EXPECT_STREQ(branch->tagName, cases[i].tag);
        EXPECT_EQ(mDraw.mpKeys[i].key, cases[i].key);
        EXPECT_EQ(mpUnit->drawn[i].view, cases[i].view);
        EXPECT_EQ(mpUnit->drawn[i].scene, cases[i].scene);
        // The unit's clear (depth 0.5): the scene's own target preparation clears to depth 1.
        std::vector<const DrawClearRecord*> clears = clearsOf(branch->keys, branch->keyCount);
        // The exact comparison works because 0.5 has an exact float form.
        std::erase_if(clears, [](const DrawClearRecord* clear) { return clear->depth != 0.5f; });
        ASSERT_EQ(clears.size(), 1u);
        expectRect(clearViewport(clears[0]), cases[i].viewport);
    }

    viewport(1).setSceneTexture(nullptr);
    delete texture; // no resource manager: references are not counted
}

// Two move() calls with different views and projections give the viewport a distinct previous and
// current frame. setupDraw() then has to blend them, shift the projection by the pixel offset and
// pass the previous frame on unblended.
TEST_F(CameraDrawTest, SetupBlendsJittersAndHandsOverThePreviousView) {
    FixedCamera camera;
    camera.mCameraPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera.mTargetPos = {3.0f, 4.0f, 0.0f, 0.0f};
    sCamera::Viewport& v = viewport(0);
    v.mpCamera = &camera;
    v.mMode = 1;
    v.mRegion = {0, 0, 640, 400};
    camera.mView = viewAt(10.0f, 0.0f, 0.0f);
    camera.mProjection = squareProjection(1.0f, 100.0f);
    mCamera->move();
    camera.mView = viewAt(20.0f, 0.0f, 0.0f);
    camera.mProjection = squareProjection(2.0f, 100.0f);
    mCamera->move();

    mCamera->mHistoryBlend = 0.25f;
    mCamera->mPixelOffsetX = 0.5f;
    mCamera->mPixelOffsetY = -1.0f;
    ASSERT_TRUE(v.setupDraw(&mDraw));

    // Three quarters of this frame's view and a quarter of the last one's.
    expectMatrix(*mDraw.getViewMatrix(), viewAt(17.5f, 0.0f, 0.0f));
    Matrix44 projection = *mDraw.getProjectionMatrix();
    const Matrix44 now = squareProjection(2.0f, 100.0f);
    const Matrix44 before = squareProjection(1.0f, 100.0f);
    // J adds 2 * offset / size times column 3 (the w column) to columns 0 and 1.
    const f32 jx = 2.0f * 0.5f / 640.0f;
    // For this region the shifts are 1 / 640 = 0.0015625 in x and -2 / 400 = -0.005 in y, each
    // multiplied by w.
    const f32 jy = 2.0f * -1.0f / 400.0f;
    for (int r = 0; r < 4; ++r) {
        const f32 z = 0.75f * now.m[r][2] + 0.25f * before.m[r][2];
        const f32 w = 0.75f * now.m[r][3] + 0.25f * before.m[r][3];
        const f32 x = 0.75f * now.m[r][0] + 0.25f * before.m[r][0];
        const f32 y = 0.75f * now.m[r][1] + 0.25f * before.m[r][1];
        EXPECT_NEAR(projection.m[r][0], x + w * jx, 1e-5f) << r;
        EXPECT_NEAR(projection.m[r][1], y + w * jy, 1e-5f) << r;
        EXPECT_NEAR(projection.m[r][2], z, 1e-4f) << r;
        EXPECT_NEAR(projection.m[r][3], w, 1e-6f) << r;
    }
    // The distance from camera to target: (3, 4, 0) has length 5.
    EXPECT_FLOAT_EQ(mDraw.getViewDistance(), 5.0f);
    expectRect(mDraw.mTarget.viewport, {0, 0, 640, 400});

    // The block holds three matrices of 16 floats by rows: previous view times projection from 0,
    // previous view from 16, previous projection from 32. None of them carries the blend or the
    // pixel offset, and the block has to start on a 16-byte boundary.
    const f32* block = mDraw.block(DrawParam::kPreviousView);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    const Matrix44 previousView = viewAt(10.0f, 0.0f, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Row 3 of view x projection: (-10, 0, 0, 1) times the projection.
            const f32 expected = r < 3 ? before.m[r][c] : -10.0f * before.m[0][c] + before.m[3][c];
            EXPECT_NEAR(block[r * 4 + c], expected, 1e-5f);
            EXPECT_FLOAT_EQ(block[16 + r * 4 + c], previousView.m[r][c]);
            EXPECT_FLOAT_EQ(block[32 + r * 4 + c], before.m[r][c]);
        }

    // Without a camera the view distance is 100; an invisible viewport sets nothing up.
    v.mpCamera = nullptr;
    ASSERT_TRUE(v.setupDraw(&mDraw));
    EXPECT_FLOAT_EQ(mDraw.getViewDistance(), 100.0f);
    v.mVisible = false;
    EXPECT_FALSE(v.setupDraw(&mDraw));
}

// The scene system's view selections follow the view: the tone map, then the fog of mask 1.
TEST_F(CameraDrawTest, SetupAsksTheSceneForTheViewsToneMapThenFog) {
    // Static, because the hooks are lambdas without captures: they can reach a static variable but
    // not an ordinary local.
    static std::vector<std::string> calls;
    static const SceneViewHooks hooks{
        [](sScene*, cDraw* ctx) {
            calls.push_back("tone map at distance " + std::to_string(ctx->getViewDistance()));
        },
        [](sScene*, cDraw*, u32 mask) { calls.push_back("fog " + std::to_string(mask)); },
    };
    // The hooks are shared by the whole program, so the earlier ones are kept here and put back at
    // the end for the tests that follow.
    const SceneViewHooks* saved = sScene::getViewHooks();
    sScene::setViewHooks(&hooks);
    // The static list outlives the test body, so a repeated run would otherwise begin with old
    // entries.
    calls.clear();
    sCamera::Viewport& v = viewport(0);
    v.mMode = 1;
    v.mRegion = {0, 0, 640, 400};
    ASSERT_TRUE(v.setupDraw(&mDraw));
    EXPECT_TRUE(calls.empty()) << "no scene system, no selections";
    {
        // The scene system lives only inside this block, which separates the call without
        // selections above from the one with them.
        sScene scene(64);
        ASSERT_TRUE(v.setupDraw(&mDraw));
        // The viewport has no camera, hence the distance of 100. Seeing it in the tone map's entry
        // also shows that the view distance is set before the scene is asked.
        const std::vector<std::string> expected{"tone map at distance " + std::to_string(100.0f), "fog 1"};
        EXPECT_EQ(calls, expected);
    }
    sScene::setViewHooks(saved);
}

// ---- clearing ----

// The recorded clears painted into a grid of `width` x `height` cells: each cell counts its clears.
std::vector<int> paintClears(const cDraw& draw, int width, int height) {
    std::vector<int> cells(static_cast<size_t>(width * height), 0);
    for (const DrawClearRecord* clear : clearsOf(draw.mpKeys, draw.mTagNum)) {
        // Right and bottom are exclusive, so {0, 0, 2, 1} paints two cells. Parts outside the grid
        // are skipped.
        const s32* r = clearViewport(clear);
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height)
                    ++cells[static_cast<size_t>(y * width + x)];
    }
    return cells;
}

// Of the three viewports only viewport 1 takes area away from the clear: viewport 0 draws into a
// texture and viewport 2 is hidden. Removing the left half from 1280 x 768 leaves one rectangle,
// the right half.
TEST_F(CameraDrawTest, ClearFillsWhatNoScreenViewportCovers) {
    auto* texture = new rSceneTexture();
    texture->createScene(64, 64, 0, 0, 0, 0xFF000000u);
    ASSERT_NE(texture->getScene(), nullptr);
    viewport(0).setSceneTexture(texture); // draws into the texture: not subtracted
    viewport(1).mVisible = true;
    viewport(1).mMode = 4; // the left half
    viewport(2).mMode = 5; // the right half, but not visible
    mCamera->move();
    mCamera->mBlankColor = 0x80FF4000u;

    mCamera->clearViewports(&mDraw, {0, 0, 1280, 768});
    const std::vector<const DrawClearRecord*> clears = clearsOf(mDraw.mpKeys, mDraw.mTagNum);
    ASSERT_EQ(clears.size(), 1u);
    // The clear must also be the only command recorded, not just the only clear.
    ASSERT_EQ(mDraw.mTagNum, 1u);
    expectRect(clearViewport(clears[0]), {640, 0, 1280, 768});
    EXPECT_EQ(clears[0]->flags, 0x0Fu);
    // The components run from the colour's low byte up: 0x00, 0x40 = 64, 0xFF = 255 and 0x80 =
    // 128, each divided by 255.
    EXPECT_FLOAT_EQ(clears[0]->colour[0], 0.0f);
    EXPECT_FLOAT_EQ(clears[0]->colour[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(clears[0]->colour[2], 1.0f);
    EXPECT_FLOAT_EQ(clears[0]->colour[3], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(clears[0]->depth, 1.0f);
    EXPECT_EQ(clears[0]->stencil, 0u);

    viewport(0).setSceneTexture(nullptr);
    delete texture; // no resource manager: references are not counted
}

// Four horizontal and four vertical bars cross one another, so the free area breaks into many
// pieces. The test does not fix how it is cut up, only that each free cell is cleared exactly once
// and each covered cell not at all.
TEST_F(CameraDrawTest, OverlappingViewportsStillLeaveEveryUncoveredCellCleared) {
    // Crossing bars cut the area into more than 32 pieces.
    const Int4 regions[8] = {{1, 4, 63, 6}, {2, 12, 62, 14}, {3, 20, 61, 22}, {4, 28, 60, 30},
                             {4, 1, 6, 63}, {12, 2, 14, 62}, {20, 3, 22, 61}, {28, 4, 30, 60}};
    for (u32 i = 0; i < 8; ++i) {
        viewport(i).mVisible = true;
        // Mode 1 keeps the region as written, so the bars need no move() before the clear.
        viewport(i).mMode = 1;
        viewport(i).mRegion = regions[i];
    }
    mCamera->clearViewports(&mDraw, {0, 0, 64, 64});

    const std::vector<int> cells = paintClears(mDraw, 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Works out the coverage directly from the regions, with right and bottom exclusive as
            // in paintClears, so that it does not depend on how the camera system splits the area.
            bool covered = false;
            for (const Int4& r : regions)
                covered = covered || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            ASSERT_EQ(cells[static_cast<size_t>(y * 64 + x)], covered ? 0 : 1) << x << ", " << y;
        }
}

} // namespace

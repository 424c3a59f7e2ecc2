// The shadow system's occlusion queries end to end: recorded in a frame of the render system,
// executed on the software device with the game's shader package, and read back by the priority
// state in the next frame's update.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_query.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"

#include <gtest/gtest.h>

namespace {

// A box of half size 100 centred 1100 ahead of an eye at the origin on its axis: the eye sees only
// its front face, at depth 1000. Through a 90-degree lens over 640 x 480 that face covers the
// 48 x 48 pixels from (296, 216), its edges on pixel edges.
constexpr f32 kBoxHalf = 100.0f;
constexpr f32 kBoxDistance = 1100.0f;
constexpr s32 kFaceLeft = 296, kFaceTop = 216, kFaceSide = 48;

class QueriedShadow final : public uShadow {
public:
    QueriedShadow() {
        mShadowKind = kKindSpot;
        mManagedType = kNoOwnMaps;
        setBeFlag(kBeAlive);
    }
    void createMaps() override {}
    void getShadowSphere(f32 sphere[4]) override {
        sphere[0] = 0.0f;
        sphere[1] = 0.0f;
        sphere[2] = -kBoxDistance;
        sphere[3] = kBoxHalf;
    }
};

Matrix44 queryTestProjection() {
    return makePerspectiveFovRH(10.0f, 100000.0f, 1.5707964f, 640.0f / 480.0f);
}

// The stored depth (0 to 1) of a point `distance` ahead of the eye, in double precision.
f32 depthAhead(f64 distance) {
    const Matrix44 p = queryTestProjection();
    const f64 z = -distance;
    return static_cast<f32>((z * p.m[2][2] + p.m[3][2]) / (z * p.m[2][3] + p.m[3][3]));
}

// In view 0: the camera, a nearer surface over the rectangle `occluder` (its depth cleared to 0
// in the opaque pass), then the shadow system's query pass.
class QueryPassDriver final : public cUnit {
public:
    QueryPassDriver(sShadow* system, const s32 occluder[4], f32 depth) : mpSystem(system), mDepth(depth) {
        std::copy(occluder, occluder + 4, mOccluder);
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        if (draw->mDrawMode != 0 || draw->mpScene == nullptr)
            return;
        draw->pushState(false);
        const Matrix44 view = makeLookAtRH(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f, 0.0f},
                                           Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection = queryTestProjection();
        const s32 whole[4] = {0, 0, 640, 480};
        draw->setViewProjection(&view, &projection, whole, 100000.0f);
        if (mOccluder[2] > mOccluder[0]) {
            draw->setPass(kOpaquePass, false);
            draw->setSortPriority(0);
            draw->setViewport(mOccluder);
            const f32 black[4] = {};
            draw->clear(kClearDepth, black, mDepth, 0);
            draw->setViewport(whole);
        }
        mpSystem->drawOcclusionQueries(draw);
        draw->popState(false);
    }
    static constexpr u32 kOpaquePass = 12;
    sShadow* mpSystem;
    s32 mOccluder[4] = {};
    f32 mDepth;
};

class ShadowQueryPixelTest : public ScenePixelTest {
protected:
    ShadowQueryPixelTest() : ScenePixelTest(0) {
        mSystem = std::make_unique<sShadow>();
        auto* node = new sShadow::Node;
        node->setShadow(&mShadow);
        node->mpState[0] = new cShadowPriorityState;
        mSystem->addNode(node);
    }
    ~ShadowQueryPixelTest() override { mSystem.reset(); }

    nDraw::OcclusionQuery* query() { return mSystem->getNode(0)->mpState[0]->mpQuery; }

    QueriedShadow mShadow;
    std::unique_ptr<sShadow> mSystem;
};

TEST_F(ShadowQueryPixelTest, TheCountIsThePixelsOfTheBoxTheNearerSurfaceLeaves) {
    ASSERT_NE(query(), nullptr);
    ASSERT_NE(query()->mpQuery[0], nullptr) << "the software device answers occlusion queries";
    const u32 face = kFaceSide * kFaceSide;
    const struct {
        const char* name;
        s32 occluder[4];
        f32 depth;
        u32 samples;
    } cases[] = {
        {"nothing nearer", {0, 0, 0, 0}, 0.0f, face},
        {"the right half behind a nearer surface", {kFaceLeft + kFaceSide / 2, 0, 640, 480}, 0.0f, face / 2},
        {"a corner of 8 x 8 covered", {kFaceLeft, kFaceTop, kFaceLeft + 8, kFaceTop + 8}, 0.0f, face - 64},
        {"all of it covered", {0, 0, 640, 480}, 0.0f, 0},
        // The near side is tested, not the far one: a surface inside the box hides nothing of it.
        {"a surface inside the box", {0, 0, 640, 480}, depthAhead(kBoxDistance), face},
        {"a surface just in front of the box",
         {0, 0, 640, 480},
         depthAhead(kBoxDistance - kBoxHalf - 1.0),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* driver = new QueryPassDriver(mSystem.get(), c.occluder, c.depth);
        ASSERT_TRUE(mUnits->add(0, driver));
        frame();
        s32 ended = -1;
        EXPECT_EQ(query()->getResult(&ended), c.samples);
        EXPECT_EQ(static_cast<u32>(ended), gRenderFrame.load()) << "the frame that ran the pass";
        EXPECT_EQ(query()->getResult(nullptr), nDraw::Query::kNoResult) << "one count a frame";
        mUnits->remove(driver);
        delete driver;
    }
}

} // namespace

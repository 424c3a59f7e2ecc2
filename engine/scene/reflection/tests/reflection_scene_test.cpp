// The reflection units in one scene: a time-shared cube map, a mirror, a planar reflection map and a
// light shaft on the unit manager beside units marked for the main view, reflections and the
// environment views, moved and drawn frame by frame as the render system does while the camera
// sweeps its view across the scene, so that the mirror leaves the view and comes back.

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_records.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/light_shaft.h"
#include "engine/scene/reflection/mirror.h"
#include "engine/scene/reflection/reflection_map.h"
#include "engine/scene/reflection/tests/env_map_test_support.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace reflection_scene_test {

using namespace env_map_test;

constexpr u32 kFrames = 400;
constexpr u32 kInterval = 4;
constexpr u32 kCubeLevels = 8;
constexpr u32 kScreenW = 1280, kScreenH = 720;
// The vertices each marked unit draws, which tell its draws apart from the units' own.
constexpr u32 kMainVertices = 11, kEnvironmentVertices = 13, kReflectedVertices = 17;
// The mirror: in the plane z = 0 facing +z, about (0, kMirrorY, 0).
constexpr f32 kMirrorW = 600.0f, kMirrorH = 400.0f, kMirrorY = 150.0f;
constexpr u32 kTargetW = 256, kTargetH = 128;
constexpr f32 kLookDistance = 900.0f;
constexpr f64 kTwoPi = 6.283185307179586;

// Viewport 0 shows the scene's camera; puts back the hooks it replaced.
class SceneViewport final : public CameraHooks {
public:
    explicit SceneViewport(uCamera* camera) : mpCamera(camera), mpSaved(cameraHooks()) {
        setCameraHooks(this);
    }
    ~SceneViewport() override { setCameraHooks(mpSaved); }
    SceneViewport(const SceneViewport&) = delete;
    SceneViewport& operator=(const SceneViewport&) = delete;
    uCamera* viewportCamera(u32 index) const override { return index == 0 ? mpCamera : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }

private:
    uCamera* mpCamera;
    CameraHooks* mpSaved;
};

// A unit of one draw mode that records one draw of its own vertex count.
class MarkedUnit final : public cUnit {
public:
    MarkedUnit(u32 mode, u32 vertices) : mVertices(vertices) { setDrawMode(mode); }
    void draw(cDraw* ctx) override {
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->setLayout(0, DrawParam::kQuadLayout);
        ctx->setTopology(DrawTopology::TriangleStrip);
        ctx->beginPrimitive();
        if (void* out = ctx->allocVertices(mVertices, 28))
            std::memset(out, 0, size_t{mVertices} * 28);
        ctx->endPrimitive();
    }
    u32 mVertices;
};

// The eye slides along x in front of the scene while its view swings left and right about -z.
struct CameraPose {
    Vector3 eye, target;
};
CameraPose poseAt(u32 frame) {
    const f64 t = static_cast<f64>(frame);
    const f64 x = 500.0 * std::sin(kTwoPi * t / 400.0);
    const f64 yaw = 1.1 * std::sin(kTwoPi * t / 160.0);
    const f64 pitch = 0.05; // a little down
    const Vector3 eye{static_cast<f32>(x), 150.0f, 900.0f, 0.0f};
    const Vector3 target{static_cast<f32>(x + kLookDistance * std::sin(yaw) * std::cos(pitch)),
                         static_cast<f32>(150.0 - kLookDistance * std::sin(pitch)),
                         static_cast<f32>(900.0 - kLookDistance * std::cos(yaw) * std::cos(pitch)), 0.0f};
    return {eye, target};
}

// Whether the mirror's rectangle lies wholly outside one plane of the view of `viewProjection`,
// its corners taken in clip space in double precision; `margin` (a fraction of w) widens the
// planes outward when positive and inward when negative.
bool rectangleOutside(const Matrix44& viewProjection, f64 margin) {
    const f64 corners[4][2] = {{kMirrorW / 2, kMirrorH / 2},
                               {kMirrorW / 2, -kMirrorH / 2},
                               {-kMirrorW / 2, -kMirrorH / 2},
                               {-kMirrorW / 2, kMirrorH / 2}};
    f64 clip[4][4];
    for (u32 k = 0; k < 4; ++k) {
        const f64 p[4] = {corners[k][0], kMirrorY + corners[k][1], 0.0, 1.0};
        for (u32 c = 0; c < 4; ++c) {
            clip[k][c] = 0.0;
            for (u32 r = 0; r < 4; ++r)
                clip[k][c] += p[r] * viewProjection.m[r][c];
        }
    }
    // Inside: -w <= x <= w, -w <= y <= w, 0 <= z <= w.
    const auto distance = [&](u32 k, u32 plane) {
        const f64 x = clip[k][0], y = clip[k][1], z = clip[k][2], w = clip[k][3];
        const f64 d[6] = {w + x, w - x, w + y, w - y, z, w - z};
        return d[plane] + margin * std::fabs(w);
    };
    for (u32 plane = 0; plane < 6; ++plane) {
        bool all = true;
        for (u32 k = 0; k < 4 && all; ++k)
            all = distance(k, plane) < 0.0;
        if (all)
            return true;
    }
    return false;
}

// Where a view lies: its cube, face and level.
struct ViewPlace {
    const nDraw::Texture* cube;
    u32 face;
    u32 level;
};

class ReflectionSceneTest : public EnvMapDrawTest {
protected:
    ReflectionSceneTest() {
        namespace LP = LightShaftParam;
        mSource.setBlock(LP::kConstants, LP::kConstantRegisters * 4, -1.0f);
        mSource.nameHandle(LP::kTechnique & 0xFFFu, LP::kTechnique);
        mSource.nameHandle(LP::kVolumeLayout & 0xFFFu, LP::kVolumeLayout);
        mSource.setInputLayout(LP::kVolumeLayout & 0xFFFu);
        // The mirror's and the reflection map's techniques, layouts, blocks and states.
        namespace RP = ReflectionParam;
        for (u32 handle : {RP::kBlurTechnique, RP::kMirrorTechnique, RP::kBlurLayout, RP::kMirrorLayout,
                           RP::kBlurAcross, RP::kBlurDown, FilterParam::kQuadLayout})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {RP::kBlurLayout, RP::kMirrorLayout, FilterParam::kQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mSource.setBlock(RP::kBlurBlock, 92, -1.0f);
        mSource.setBlock(RP::kMirrorBlock, 16, -1.0f);
        mSource.setDepthStencil(RP::kMirrorDepth, 0x3);
        mSource.setRasterizer(RP::kMirrorRaster, 0x1);
        mScreen = new (size_t{16}) nDraw::Texture(kScreenW, kScreenH, 1, 1, 39, 2, 0, nullptr, nullptr);
        mCamera->mAspect = static_cast<f32>(kScreenW) / static_cast<f32>(kScreenH);
        mCamera->mNearPlane = 1.0f;
        mCamera->mFarPlane = 20000.0f;
        mCameraAdded = mUnits.add(1, mCamera);
        if (!mCameraAdded)
            delete mCamera;
    }
    ~ReflectionSceneTest() override { mScreen->release(); }

    // A render-target texture of the size (one reference: the caller's).
    static rRenderTargetTexture* makeTarget(u32 width, u32 height) {
        auto* target = new rRenderTargetTexture();
        EXPECT_TRUE(target->createTarget(nDraw::Texture::kType2D, width, height, 1, 39, false));
        target->setTextureSize(width, height, 0);
        return target;
    }

    // A unit the manager refuses is deleted here; false then.
    bool addUnit(u32 line, cUnit* unit) {
        if (mUnits.add(line, unit))
            return true;
        delete unit;
        return false;
    }

    // A new frame's record drawing the main view into the screen from the camera.
    void beginFrame() {
        restartRecording();
        d().setRenderTarget(mScreen->mpRenderTargetViews[0], nullptr, 0);
        const s32 viewport[4] = {0, 0, static_cast<s32>(kScreenW), static_cast<s32>(kScreenH)};
        d().setViewport(viewport);
        Matrix44 view, projection;
        mCamera->getViewMatrix(view);
        mCamera->getProjectionMatrix(projection);
        mViewProjection = multiply(view, projection);
        // The view distance is the target's: the cube map centres on the point looked at.
        d().setViewProjection(&view, &projection, viewport, kLookDistance);
        d().mViewMask = 1;
        d().mDrawMode = 0;
    }

    void mapViews(const uEnvMap& map) {
        const nDraw::Texture* cubes[4] = {map.mpCubeMap->getTexture(), map.mpCubeMapSource[0],
                                          map.mpCubeMapSource[1], map.mpCubeMapSource[2]};
        for (const nDraw::Texture* t : cubes) {
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->mViewCount, kFaceViews);
            for (u32 i = 0; i < t->mViewCount; ++i)
                mPlaces[t->mpRenderTargetViews[i]] = ViewPlace{t, i / kCubeLevels, i % kCubeLevels};
        }
    }

    static bool inTag(const Recorded& r, const char* tag) {
        for (const std::string& t : r.tags)
            if (t == tag)
                return true;
        return false;
    }

    static constexpr u32 kFaceViews = 6 * kCubeLevels;

    ScopedCubeResources mResources;
    nDraw::Texture* mScreen = nullptr;
    std::map<const nDraw::RenderTargetView*, ViewPlace> mPlaces;
    Matrix44 mViewProjection = identityMatrix();
    // After everything the units use: the manager deletes them.
    sUnit mUnits{4, 64};
    uMotionCamera* mCamera = new uMotionCamera(); // the unit manager's once added
    SceneViewport mViewport{mCamera};
    bool mCameraAdded = false;
};

TEST_F(ReflectionSceneTest, CubeCyclesTakeFourFramesAndTheMirrorIsSkippedJustWhileItsRectangleIsOutOfView) {
    ASSERT_TRUE(mCameraAdded);
    auto* map = new uEnvMap();
    rRenderTargetTexture* cube = makeCube(1u << (kCubeLevels - 1), kCubeLevels);
    map->setCubeMap(cube);
    cResource::release(cube); // the map's reference is the one left
    map->setTimeSharedRendering(true);
    map->setUpdateInterval(kInterval);
    ASSERT_TRUE(addUnit(0, map));
    auto* shaft = new uLightShaft();
    shaft->mPosition = Vector3{-700.0f, 500.0f, -400.0f, 0.0f};
    shaft->mLookAt = Vector3{-700.0f, 0.0f, -400.0f, 0.0f};
    shaft->mLSFar = 600.0f;
    ASSERT_TRUE(addUnit(0, shaft));
    auto* mirror = new uMirror();
    mirror->mPos = Vector3{0.0f, kMirrorY, 0.0f, 0.0f};
    mirror->mRectSize = Float2{kMirrorW, kMirrorH};
    mirror->setFar(1500.0f);
    mirror->mBlur = 2.0f;
    rRenderTargetTexture* mirrorTexture = makeTarget(kTargetW, kTargetH);
    mirror->setRenderTexture(mirrorTexture);
    cResource::release(mirrorTexture);
    ASSERT_TRUE(addUnit(0, mirror));
    auto* reflection = new uReflectionMap();
    rRenderTargetTexture* reflectionTexture = makeTarget(kTargetW, kTargetH);
    reflection->setReflectionMap(reflectionTexture);
    cResource::release(reflectionTexture);
    reflection->mBlurTap = 3;
    ASSERT_TRUE(addUnit(0, reflection));
    ASSERT_TRUE(addUnit(2, new MarkedUnit(1, kMainVertices)));
    ASSERT_TRUE(addUnit(2, new MarkedUnit(uMirror::kReflectedMode, kReflectedVertices)));
    ASSERT_TRUE(addUnit(2, new MarkedUnit(uEnvMap::kEnvironmentMode, kEnvironmentVertices)));
    mapViews(*map);
    ASSERT_FALSE(HasFailure());

    // Every target the map holds, with the references it had at the start.
    const nDraw::Texture* output = map->mpCubeMap->getTexture();
    const std::vector<const nDraw::Texture*> held = {output,
                                                     map->mpCubeMapSource[0],
                                                     map->mpCubeMapSource[1],
                                                     map->mpCubeMapSource[2],
                                                     map->mpCubeMapFace,
                                                     map->mpCubeMapDepth};
    std::vector<s32> references;
    for (const nDraw::Texture* t : held)
        references.push_back(t->refCount());
    const s32 cubeReferences = map->mpCubeMap->mRefCount;
    // The mirror makes its targets in its first prepareDraw.
    mUnits.move();
    mUnits.prepareDraw();
    ASSERT_NE(mirror->mpRTTex, nullptr);
    ASSERT_NE(mirror->mpDepthStencil, nullptr);
    ASSERT_NE(mirror->mpBlurTemp, nullptr);
    const auto reflectionTargets = [&] {
        return std::vector<const nDraw::Texture*>{mirror->mpRTTex->getTexture(),
                                                  mirror->mpRTMirror,
                                                  mirror->mpBlurTemp,
                                                  mirror->mpDepthStencil,
                                                  reflection->mpReflectionMap->getTexture(),
                                                  reflection->mpDepthStencil,
                                                  reflection->mTempTexture};
    };
    const std::vector<const nDraw::Texture*> reflectionHeld = reflectionTargets();
    std::vector<s32> reflectionReferences;
    for (const nDraw::Texture* t : reflectionHeld) {
        ASSERT_NE(t, nullptr);
        reflectionReferences.push_back(t->refCount());
    }
    const s32 mirrorTextureReferences = mirror->mpRTTex->mRefCount;
    const s32 reflectionTextureReferences = reflection->mpReflectionMap->mRefCount;
    const nDraw::RenderTargetView* mirrorView = view(mirror->mpRTTex->getTexture(), 0);
    const nDraw::RenderTargetView* reflectionView = view(reflection->mpReflectionMap->getTexture(), 0);
    u32 mirrorsDrawn = 0, mirrorsSkipped = 0, undecided = 0;
    const nDraw::RenderTargetView* screen = view(mScreen, 0);
    Vector4 shaftCorners[8];
    lightShaftCorners(shaft->viewProjection(), shaftCorners);
    u32 shaftsDrawn = 0, shaftsCut = 0;
    const nDraw::RenderTargetView* scratch = view(map->mpCubeMapFace, 0);

    // The cycle in progress: where it started, the faces and levels it rendered, its cube and its
    // centre.
    u32 cycleStart = 0, cycles = 0;
    std::multiset<u32> faces;
    std::map<u32, u32> levelCopies; // face x levels + level: blur copies
    const nDraw::Texture* cycleCube = map->cycleTarget();
    Vector3 centre{};
    bool centred = false;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const CameraPose pose = poseAt(frame);
        mCamera->mCameraPos = pose.eye;
        mCamera->mTargetPos = pose.target;
        mUnits.move();
        mUnits.prepareDraw();
        beginFrame();
        const u32 countBefore = map->mCycleCount;
        const Vector3 centreBefore = map->mWorldCenter;
        mUnits.draw(&d());
        const std::vector<Recorded> all = recorded();

        // The shaft's corners within the near distance + 1 of the eye along the view.
        u32 behind = 0;
        {
            const f64 v[3] = {pose.target.x - pose.eye.x, pose.target.y - pose.eye.y,
                              pose.target.z - pose.eye.z};
            const f64 length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (const Vector4& c : shaftCorners) {
                const f64 along =
                    ((c.x - pose.eye.x) * v[0] + (c.y - pose.eye.y) * v[1] + (c.z - pose.eye.z) * v[2]) /
                    length;
                behind += along <= mCamera->mNearPlane + 1.0 ? 1u : 0u;
            }
        }
        u32 environmentDraws = 0, mainDraws = 0, shaftDraws = 0, blends = 0, frameFaces = 0;
        u32 mirrorClears = 0, mirrorReflections = 0, mapReflections = 0;
        for (const Recorded& r : all) {
            if (r.type == DrawCommandType::IndexedDraw) {
                // The shaft draws in the main view alone, never into a face of the cube.
                ++shaftDraws;
                EXPECT_EQ(r.target, screen);
                EXPECT_FALSE(inTag(r, "EnvCube"));
                EXPECT_EQ(r.count == 36u, behind == 0) << "the whole frustum unless the camera cuts it";
                continue;
            }
            if (r.type == DrawCommandType::Clear && r.target == mirrorView) {
                ++mirrorClears;
                EXPECT_TRUE(inTag(r, "Mirror"));
            }
            if (r.type != DrawCommandType::Draw)
                continue;
            if (r.count == kReflectedVertices) {
                // Into the planar map every frame, and into the mirror's texture when it draws.
                mirrorReflections += r.target == mirrorView && inTag(r, "Mirror") ? 1u : 0u;
                mapReflections += r.target == reflectionView && inTag(r, "uReflectionMap") ? 1u : 0u;
                EXPECT_TRUE(r.target == mirrorView || r.target == reflectionView);
                continue;
            }
            if (r.count == kMainVertices) {
                ++mainDraws;
                EXPECT_EQ(r.target, screen);
                EXPECT_TRUE(r.tags.empty());
                continue;
            }
            if (r.count == kEnvironmentVertices) {
                ++environmentDraws;
                EXPECT_EQ(r.target, scratch);
                EXPECT_TRUE(inTag(r, "EnvCube"));
                continue;
            }
            const auto place = mPlaces.find(r.target);
            if (place == mPlaces.end())
                continue;
            if (techniqueIndex(r) == TestDrawSource::kUtilityTechniqueIndex) {
                // Copies: a rendered face into level 0 of the cycle's cube, a blurred level into its own.
                EXPECT_EQ(place->second.cube, cycleCube);
                if (place->second.level == 0) {
                    faces.insert(place->second.face);
                    ++frameFaces;
                } else {
                    ++levelCopies[place->second.face * kCubeLevels + place->second.level];
                }
            } else if (techniquePass(r) == EP::kBlendPass) {
                EXPECT_EQ(place->second.cube, output);
                ++blends;
            }
        }
        EXPECT_EQ(mainDraws, 1u);
        EXPECT_EQ(mapReflections, 1u);
        EXPECT_EQ(mirrorReflections, mirrorClears);
        EXPECT_LE(mirrorClears, 1u);
        // The mirror renders exactly while its rectangle is not wholly outside one plane of the
        // view; a frame whose corners graze a plane decides nothing.
        const bool outside = rectangleOutside(mViewProjection, 0.0);
        if (outside != rectangleOutside(mViewProjection, 1e-4) ||
            outside != rectangleOutside(mViewProjection, -1e-4)) {
            ++undecided;
        } else {
            EXPECT_EQ(mirrorClears == 0, outside);
            (outside ? mirrorsSkipped : mirrorsDrawn) += 1;
        }
        EXPECT_EQ(shaftDraws, behind == 8 ? 0u : 1u);
        shaftsDrawn += shaftDraws;
        shaftsCut += shaftDraws != 0 && behind != 0 ? 1u : 0u;
        EXPECT_EQ(environmentDraws, frameFaces) << "the marked unit shows in every face rendered";
        EXPECT_EQ(blends, kFaceViews);

        // The faces are rendered from the point looked at when the previous cycle ended, however
        // the camera has moved since.
        if (centred) {
            EXPECT_EQ(centreBefore.x, centre.x);
            EXPECT_EQ(centreBefore.y, centre.y);
            EXPECT_EQ(centreBefore.z, centre.z);
        }
        const bool ended = map->mCycleCount != countBefore;
        EXPECT_EQ(ended, frame % kInterval == 0) << "the reset's phase ends the first cycle at once";
        if (ended) {
            ++cycles;
            // Every face once and every level above 0 of every face by its four blur turns.
            EXPECT_EQ(faces, (std::multiset<u32>{0, 1, 2, 3, 4, 5})) << "cycle from frame " << cycleStart;
            EXPECT_EQ(levelCopies.size(), 6u * (kCubeLevels - 1));
            for (const auto& [where, copies] : levelCopies)
                EXPECT_EQ(copies, 4u) << "face " << where / kCubeLevels << " level " << where % kCubeLevels;
            EXPECT_EQ(frame - cycleStart + 1, frame == 0 ? 1u : kInterval);
            EXPECT_NEAR(map->mWorldCenter.x, pose.target.x, 0.05f);
            EXPECT_NEAR(map->mWorldCenter.y, pose.target.y, 0.05f);
            EXPECT_NEAR(map->mWorldCenter.z, pose.target.z, 0.05f);
            centre = map->mWorldCenter;
            centred = true;
            faces.clear();
            levelCopies.clear();
            cycleStart = frame + 1;
            cycleCube = map->cycleTarget();
        }

        // No target changes hands or loses a reference while the map holds it.
        const std::vector<const nDraw::Texture*> now = {map->mpCubeMap->getTexture(), map->mpCubeMapSource[0],
                                                        map->mpCubeMapSource[1],      map->mpCubeMapSource[2],
                                                        map->mpCubeMapFace,           map->mpCubeMapDepth};
        ASSERT_EQ(now, held);
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i]->refCount(), references[i]) << i;
        EXPECT_EQ(map->mpCubeMap->mRefCount, cubeReferences);
        ASSERT_EQ(reflectionTargets(), reflectionHeld);
        for (size_t i = 0; i < reflectionHeld.size(); ++i)
            EXPECT_EQ(reflectionHeld[i]->refCount(), reflectionReferences[i]) << i;
        EXPECT_EQ(mirror->mpRTTex->mRefCount, mirrorTextureReferences);
        EXPECT_EQ(reflection->mpReflectionMap->mRefCount, reflectionTextureReferences);
        ASSERT_FALSE(HasFailure()); // one frame's report is enough
    }
    EXPECT_EQ(cycles, 1 + (kFrames - 1) / kInterval);
    // The sweep takes the mirror out of the view and back, and hardly ever grazes a plane.
    EXPECT_GT(mirrorsDrawn, kFrames / 4);
    EXPECT_GT(mirrorsSkipped, kFrames / 10);
    EXPECT_LT(undecided, 3u);
    // The sweep shows the shaft whole, cut by the camera's plane and not at all.
    EXPECT_GT(shaftsDrawn - shaftsCut, 0u);
    EXPECT_GT(shaftsCut, 0u);
    EXPECT_LT(shaftsDrawn, kFrames);
    // The count settles into 3, 4, 5 and the cube rotation keeps its order.
    EXPECT_GE(map->mCycleCount, 3u);
    EXPECT_LE(map->mCycleCount, 5u);
}

} // namespace reflection_scene_test

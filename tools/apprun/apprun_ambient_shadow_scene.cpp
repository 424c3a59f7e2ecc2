#include "tools/apprun/apprun_ambient_shadow_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/ambient_shadow.h"
#include "engine/scene/shadow/projection_shadow.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/apprun/apprun_model_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace projectedshadowscene {

namespace {

constexpr f32 kDegrees = 0.017453292f;
constexpr u32 kCookieFormat = 39; // the engine's 8-bit ARGB
constexpr f32 kWidth = 640.0f, kHeight = 480.0f;
// The still camera.
constexpr f32 kEye[3] = {0.0f, 60.0f, 80.0f};
constexpr f32 kFov = 45.0f, kNear = 1.0f, kFar = 1000.0f;
constexpr f32 kFloorHalf = 200.0f, kFloorDepth = 4.0f;
constexpr f32 kBoxHalf = 8.0f;
constexpr f32 kBoxX[2] = {-25.0f, 25.0f};
// The floor points the lines name: in front of each box (inside its shadow), and beside each in the
// same square of the floor's checker, past the shadow's reach.
constexpr f32 kShadowPoint[2][2] = {{-25.0f, 11.0f}, {25.0f, 11.0f}};
constexpr f32 kBesidePoint[2][2] = {{-25.0f, 38.0f}, {30.0f, 41.0f}};
constexpr f32 kSunColour = 0.5f;
constexpr f32 kSkyColour[3] = {0.55f, 0.6f, 0.7f};
constexpr f32 kGroundColour[3] = {0.25f, 0.22f, 0.2f};
// The projector: kProjectorBack along the sun from kProjectorCentre on the floor, kProjectorSize wide,
// its box reaching kProjectorReach either side of the floor (so that it stays in front of the
// camera, which draws it as its box).
constexpr f32 kProjectorCentre[3] = {0.0f, 0.0f, -30.0f};
constexpr f32 kProjectorBack = 200.0f, kProjectorReach = 30.0f;
constexpr f32 kProjectorSize = 50.0f;
constexpr f32 kProjectionPoints[kSunShadowsProjectionPoints][2] = {
    {-17.0f, -41.0f}, {-4.0f, -41.0f}, {6.0f, -28.0f}, {18.0f, -19.0f}};

Vector3 v3(const f32 p[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

f32 saturate(f32 v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The camera's view-projection, as the camera unit builds it for the picture.
Matrix44 cameraViewProjection() {
    const Matrix44 view =
        makeLookAtRH(v3(kEye), Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    return multiply(view, makePerspectiveFovRH(kNear, kFar, kFov * kDegrees, kWidth / kHeight));
}

// The pixel whose centre is nearest floor point (x, z), and the floor point at that centre.
bool floorPixel(const Matrix44& vp, f32 x, f32 z, s32& px, s32& py, Vector3& point) {
    const Vector4 clip = rowTimesMatrix(Vector4{x, 0.0f, z, 1.0f}, vp);
    if (!(clip.w > 0.0f))
        return false;
    px = static_cast<s32>(std::lround((clip.x / clip.w + 1.0f) * 0.5f * kWidth));
    py = static_cast<s32>(std::lround((1.0f - clip.y / clip.w) * 0.5f * kHeight));
    Matrix44 inverse;
    if (!invert(vp, inverse))
        return false;
    const f32 nx = static_cast<f32>(px) / (kWidth * 0.5f) - 1.0f,
              ny = 1.0f - static_cast<f32>(py) / (kHeight * 0.5f);
    const Vector4 a = rowTimesMatrix(Vector4{nx, ny, 0.0f, 1.0f}, inverse);
    const Vector4 b = rowTimesMatrix(Vector4{nx, ny, 1.0f, 1.0f}, inverse);
    const Vector3 from{a.x / a.w, a.y / a.w, a.z / a.w, 0.0f}, to{b.x / b.w, b.y / b.w, b.z / b.w, 0.0f};
    if (!(from.y > 0.0f && to.y < 0.0f))
        return false;
    const f32 t = from.y / (from.y - to.y);
    point = Vector3{from.x + (to.x - from.x) * t, 0.0f, from.z + (to.z - from.z) * t, 0.0f};
    return true;
}

// What an ambient shadow darkens at world point `p`: its shape, decays and intensity in its
// projector.
f32 ambientShare(const uAmbientShadow& shadow, const Vector3& p) {
    const Matrix44 toTexture = multiply(shadow.projection(), projectorTextureBias());
    const Vector4 q = rowTimesMatrix(Vector4{p.x, p.y, p.z, 1.0f}, toTexture);
    if (!(q.w > 0.0f))
        return 0.0f;
    const f32 s = q.x / q.w, t = q.y / q.w, z = q.z / q.w;
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f && z >= 0.0f && z <= 1.0f))
        return 0.0f;
    const f32 range = shadow.mEnd - shadow.mStart;
    const f32 rise = saturate(z * range / shadow.mStartDecay);
    const f32 fall = saturate((1.0f - z) * range / shadow.mEndDecay);
    f32 shape = 1.0f;
    if (shadow.mSpread > 0.0f) {
        const f32 k = 2.0f / shadow.mSpread;
        shape = saturate((1.0f - std::fabs(2.0f * s - 1.0f)) * k) *
                saturate((1.0f - std::fabs(2.0f * t - 1.0f)) * k);
    }
    return saturate(shape * rise * fall * shadow.mIntensity);
}

// The cookie's red at texel (x, y): every other square of kSunShadowsCookieCells.
u32 cookieTexel(u32 x, u32 y) {
    const u32 cell = kSunShadowsCookieSize / kSunShadowsCookieCells;
    return ((x / cell + y / cell) & 1u) != 0 ? 0xFFFF0000u : 0xFF000000u;
}

rTexture* cookieTexture() {
    std::vector<u32> texels(size_t{kSunShadowsCookieSize} * kSunShadowsCookieSize);
    for (u32 y = 0; y < kSunShadowsCookieSize; ++y)
        for (u32 x = 0; x < kSunShadowsCookieSize; ++x)
            texels[size_t{y} * kSunShadowsCookieSize + x] = cookieTexel(x, y);
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture = new (memory) nDraw::Texture(kSunShadowsCookieSize, kSunShadowsCookieSize, 1, 1,
                                                kCookieFormat, 0, 0, nullptr, texels.data());
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "apprun\\sun_shadows_cookie");
    resource->setTexture(texture);
    resource->setTextureSize(kSunShadowsCookieSize, kSunShadowsCookieSize, 1);
    return resource;
}

// The projection shadow's share at world point `p`: the cookie's channel through the projector's
// matrices, tinted and faded, as its program reads it (point sampled).
f32 projectedShare(const uProjectionShadow& shadow, const Vector3& p) {
    Matrix44 vp;
    shadow.calcViewProjection(vp);
    const Vector4 q = rowTimesMatrix(Vector4{p.x, p.y, p.z, 1.0f}, multiply(vp, projectorTextureBias()));
    if (!(q.w > 0.0f))
        return 0.0f;
    const f32 s = q.x / q.w, t = q.y / q.w, z = q.z / q.w;
    if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f))
        return 0.0f;
    const ProjectorFade fade =
        projectorFade(shadow.mNear, shadow.mFar, shadow.mFadeInEnd, shadow.mFadeOutStart);
    if (!(z >= 0.0f && z <= 1.0f))
        return 0.0f;
    const f32 rise = fade.inEnd > 0.0f ? saturate(z / fade.inEnd) : 1.0f;
    const f32 fall = fade.outStart < 1.0f ? saturate((1.0f - z) / (1.0f - fade.outStart)) : 1.0f;
    const f32 u = s * shadow.mUVWrap + shadow.mUVOffset.x, v = t * shadow.mUVWrap + shadow.mUVOffset.y;
    const u32 x = std::min<u32>(static_cast<u32>(u * kSunShadowsCookieSize), kSunShadowsCookieSize - 1);
    const u32 y = std::min<u32>(static_cast<u32>(v * kSunShadowsCookieSize), kSunShadowsCookieSize - 1);
    const u32 channel = std::min<u32>(shadow.mChannel, 3);
    const u32 shift = channel == 3 ? 24 : 16 - 8 * channel;
    const f32 tint = (&shadow.mColor.x)[channel];
    return saturate(static_cast<f32>((cookieTexel(x, y) >> shift) & 0xFF) / 255.0f * tint * rise * fall);
}

struct Made {
    std::vector<cUnit*> units;
    uMotionCamera* camera = nullptr;
};

// Hands the units and the camera to the manager; false, with a line on stderr, when it refuses
// one (those it took it deletes, the others are deleted here).
bool addAll(sUnit& units, sCamera& cameras, u32 line, Made& made) {
    for (size_t i = 0; i < made.units.size(); ++i) {
        made.units[i]->setDrawView(1u << 0);
        if (!units.add(line, made.units[i])) {
            std::fprintf(stderr, "apprun: sun-shadows: the unit manager took no more units\n");
            for (size_t k = i; k < made.units.size(); ++k)
                delete made.units[k];
            delete made.camera;
            return false;
        }
    }
    if (!units.add(line + 1, made.camera)) {
        std::fprintf(stderr, "apprun: sun-shadows: the unit manager took no more units\n");
        delete made.camera;
        return false;
    }
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = made.camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSunShadowsClearColour;
    return true;
}

uMotionCamera* stillCamera() {
    auto* camera = new uMotionCamera();
    camera->mFov = kFov;
    camera->mNearPlane = kNear;
    camera->mFarPlane = kFar;
    camera->mCameraPos = v3(kEye);
    camera->mTargetPos = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    return camera;
}

uInfiniteLight* sunLight() {
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kSunShadowsSunDir[0], kSunShadowsSunDir[1], kSunShadowsSunDir[2], 0.0f};
    sun->mColor = Vector4{kSunColour, kSunColour, kSunColour, 0.0f};
    return sun;
}

// The still camera, placed before every frame's move as the flying one is.
class StillKind : public SunShadowKindScene {
public:
    void beginFrame(u32) override {
        if (mCamera != nullptr) {
            mCamera->mCameraPos = v3(kEye);
            mCamera->mTargetPos = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
    uMotionCamera* mCamera = nullptr; // owned by the unit manager
};

class AmbientKind : public StillKind {
public:
    ~AmbientKind() override = default;
    void endFrame(u32 frame) override {
        const u32 frames = frame + 1;
        if (frames % kSunShadowsLineFrames != 0)
            return;
        const Matrix44 vp = cameraViewProjection();
        for (u32 k = 0; k < 2; ++k) {
            s32 x = 0, y = 0, bx = 0, by = 0;
            Vector3 p{}, b{};
            if (floorPixel(vp, kShadowPoint[k][0], kShadowPoint[k][1], x, y, p) &&
                floorPixel(vp, kBesidePoint[k][0], kBesidePoint[k][1], bx, by, b))
                std::printf(
                    "sun-shadows ambient frame %u: shadow %u pixel %d %d share %.4f beside %d %d share "
                    "%.4f\n",
                    frames, k, x, y, ambientShare(*mShadows[k], p), bx, by, ambientShare(*mShadows[k], b));
        }
    }

    std::unique_ptr<LitModelKit> mKit;
    uAmbientShadow* mShadows[2] = {}; // owned by the unit manager
};

class ProjectionKind : public StillKind {
public:
    ~ProjectionKind() override {
        if (mCookie != nullptr)
            cResource::release(mCookie);
    }
    void endFrame(u32 frame) override {
        const u32 frames = frame + 1;
        if (frames % kSunShadowsLineFrames != 0)
            return;
        const Matrix44 vp = cameraViewProjection();
        for (u32 k = 0; k < kSunShadowsProjectionPoints; ++k) {
            s32 x = 0, y = 0;
            Vector3 p{};
            if (floorPixel(vp, kProjectionPoints[k][0], kProjectionPoints[k][1], x, y, p))
                std::printf("sun-shadows projection frame %u: floor %u pixel %d %d shadowed %.4f\n", frames,
                            k, x, y, projectedShare(*mShadow, p));
        }
    }

    std::unique_ptr<LitModelKit> mKit;
    rTexture* mCookie = nullptr;          // the scene's reference
    uProjectionShadow* mShadow = nullptr; // owned by the unit manager
};

// The floor and the boxes, lit by the sun and the sky, into `made`: the sun, or null (with a line on
// stderr) when a model is refused. The models draw through their own technique, whose lit colour
// routine reads the ambient mask.
uInfiniteLight* addLitWorld(LitModelKit& kit, u32 format, Made& made) {
    const f32 floorHalf[3] = {kFloorHalf, kFloorDepth / 2.0f, kFloorHalf};
    const f32 boxHalf[3] = {kBoxHalf, kBoxHalf, kBoxHalf};
    const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
    const model_fixtures::LitMesh boxMesh = model_fixtures::litBox(boxHalf);
    rModel* floorModel = kit.enterModel(
        "apprun\\sun_shadows_lit_floor", {{"floor", kSunShadowsLitFloorColour, false}},
        model_fixtures::litModelFile({{&floorMesh, 1, 0}}, {"floor"}, format, ModelParam::kModelTechnique));
    rModel* boxModel = kit.enterModel(
        "apprun\\sun_shadows_lit_box", {{"box", kSunShadowsLitBoxColour, false}},
        model_fixtures::litModelFile({{&boxMesh, 1, 0}}, {"box"}, format, ModelParam::kModelTechnique));
    if (floorModel == nullptr || boxModel == nullptr)
        return nullptr;
    auto* floor = new uBaseModel();
    floor->setModel(floorModel);
    floor->mPos = Vector3{0.0f, -kFloorDepth / 2.0f, 0.0f, 0.0f};
    made.units.push_back(floor);
    for (const f32 x : kBoxX) {
        auto* box = new uBaseModel();
        box->setModel(boxModel);
        box->mPos = Vector3{x, kBoxHalf, 0.0f, 0.0f};
        made.units.push_back(box);
    }
    uInfiniteLight* sun = sunLight();
    made.units.push_back(sun);
    auto* sky = new uHemiSphereLight();
    sky->mColor = Vector4{kSkyColour[0], kSkyColour[1], kSkyColour[2], 0.0f};
    sky->mRevColor = Vector4{kGroundColour[0], kGroundColour[1], kGroundColour[2], 0.0f};
    made.units.push_back(sky);
    return sun;
}

std::unique_ptr<SunShadowKindScene> startAmbient(sUnit& units, sCamera& cameras, u32 line) {
    sRender* render = sRender::spInstance;
    const LitVertexFormats formats = litVertexFormats();
    if (render == nullptr || formats.lit < 0) {
        std::fprintf(stderr, "apprun: sun-shadows: no render system or model layout\n");
        return nullptr;
    }
    auto scene = std::make_unique<AmbientKind>();
    scene->mKit = LitModelKit::start("sun-shadows");
    if (scene->mKit == nullptr)
        return nullptr;
    Made made;
    if (addLitWorld(*scene->mKit, static_cast<u32>(formats.lit), made) == nullptr) {
        for (cUnit* unit : made.units)
            delete unit;
        return nullptr;
    }

    // Straight down over the left box, soft at its edges; the floor lies between the decays.
    auto* ground = new uAmbientShadow();
    ground->mProjectionType = uAmbientShadow::kProjectionGround;
    ground->mPos = Vector4{kBoxX[0], 3.0f * kBoxHalf, 0.0f, 0.0f};
    ground->mSize = 5.0f * kBoxHalf;
    ground->mStart = 1.0f;
    ground->mEnd = 40.0f;
    ground->mStartDecay = 20.0f;
    ground->mEndDecay = 20.0f;
    ground->mSpread = 0.5f;
    ground->mIntensity = 0.8f;
    made.units.push_back(ground);
    // From above the right box, looking down and a little toward the camera; the box's top lies before
    // its start.
    auto* perspective = new uAmbientShadow();
    perspective->mProjectionType = uAmbientShadow::kProjectionPerspective;
    perspective->mPos = Vector4{kBoxX[1], 4.0f * kBoxHalf, 0.0f, 0.0f};
    perspective->mDir = Vector4{0.0f, -1.0f, 0.25f, 0.0f};
    perspective->mFov = 70.0f;
    perspective->mStart = 20.0f;
    perspective->mEnd = 60.0f;
    perspective->mStartDecay = 10.0f;
    perspective->mEndDecay = 30.0f;
    perspective->mIntensity = 0.9f;
    made.units.push_back(perspective);
    scene->mShadows[0] = ground;
    scene->mShadows[1] = perspective;
    made.camera = stillCamera();
    if (!addAll(units, cameras, line, made))
        return nullptr;
    scene->mCamera = made.camera;
    // The ambient shadows draw into the scene's ambient mask; the primary scene is made again at the
    // next display change.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrAmbientMask);
    return scene;
}

std::unique_ptr<SunShadowKindScene> startProjection(sUnit& units, sCamera& cameras, u32 line) {
    sRender* render = sRender::spInstance;
    const LitVertexFormats formats = litVertexFormats();
    if (render == nullptr || formats.lit < 0) {
        std::fprintf(stderr, "apprun: sun-shadows: no render system or model layout\n");
        return nullptr;
    }
    auto scene = std::make_unique<ProjectionKind>();
    scene->mKit = LitModelKit::start("sun-shadows");
    scene->mCookie = cookieTexture();
    if (scene->mKit == nullptr || scene->mCookie == nullptr || scene->mCookie->getTexture() == nullptr) {
        std::fprintf(stderr, "apprun: sun-shadows: the cookie could not be made\n");
        return nullptr;
    }
    Made made;
    uInfiniteLight* sun = addLitWorld(*scene->mKit, static_cast<u32>(formats.lit), made);
    if (sun == nullptr) {
        for (cUnit* unit : made.units)
            delete unit;
        return nullptr;
    }

    auto* shadow = new uProjectionShadow();
    shadow->setTexture(scene->mCookie);
    shadow->setLight(sun);
    // Along the sun from behind the scene: the move gives the direction and the parallel projection.
    const Vector3 back{kProjectorCentre[0] + kSunShadowsSunDir[0] * kProjectorBack,
                       kProjectorCentre[1] + kSunShadowsSunDir[1] * kProjectorBack,
                       kProjectorCentre[2] + kSunShadowsSunDir[2] * kProjectorBack, 0.0f};
    shadow->setCameraPos(back);
    shadow->setWidth(kProjectorSize);
    shadow->setHeight(kProjectorSize);
    shadow->setNear(kProjectorBack - kProjectorReach);
    shadow->setFar(kProjectorBack + kProjectorReach);
    shadow->setFadeInEnd(kProjectorBack - kProjectorReach);
    shadow->setFadeOutStart(kProjectorBack + kProjectorReach);
    shadow->mChannel = 0;
    shadow->setShadowGroup(1);
    made.units.push_back(shadow);
    scene->mShadow = shadow;
    made.camera = stillCamera();
    if (!addAll(units, cameras, line, made))
        return nullptr;
    scene->mCamera = made.camera;
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrLightMask);
    return scene;
}

} // namespace

} // namespace projectedshadowscene

std::unique_ptr<SunShadowKindScene> startProjectedShadowScene(sUnit& units, sCamera& cameras, u32 line,
                                                              SunShadowKind kind) {
    namespace P = projectedshadowscene;
    if (kind == SunShadowKind::Ambient)
        return P::startAmbient(units, cameras, line);
    if (kind == SunShadowKind::Projection)
        return P::startProjection(units, cameras, line);
    std::fprintf(stderr, "apprun: sun-shadows: this shadow kind is not drawn yet\n");
    return nullptr;
}

#include "tools/apprun/apprun_sun_shadows_scene.h"

#include "tools/apprun/apprun_ambient_shadow_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/stable_shadow.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/apprun/apprun_model_scene.h"
#include "tools/apprun/apprun_reflective_shadow_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace sunshadowsscene {

namespace {

// Draw-mode bits: the models' own passes with the receivers' bit (they draw the shadow into the
// light mask in its receive pass, and the mask takes the sun from them), and the casters' tag.
constexpr u32 kModelMode = 7;
constexpr u32 kReceiverMode = 4;
constexpr u32 kCasterMode = 8;
// The pass the debug quad draws in: the filters', after the scene.
constexpr u32 kQuadPass = 21;
constexpr f32 kFloorHalf = 3000.0f;
constexpr f32 kFloorDepth = 10.0f;
// The floor boxes: kColumns a row, rows from kFirstRow to kLastRow ahead of the flight's end, a box's
// side kBoxBase + kBoxGrowth times its distance.
constexpr u32 kMarkers = kSunShadowsCascades;
constexpr u32 kColumns = 10;
constexpr f32 kFirstRow = 45.0f;
constexpr f32 kLastRow = 950.0f;
constexpr f32 kBoxBase = 1.0f;
constexpr f32 kBoxGrowth = 0.04f;
// A marker's side, in texels of its cascade.
constexpr f32 kMarkerTexels = 24.0f;
// The probe's sideways step, in texels of the finest cascade, from half a texel off the grid.
constexpr f32 kProbeStep = 0.25f;
constexpr f32 kSideOffset = 0.5f;

// The stable shadow, noting the camera each frame's cascades were made for.
class ProbedShadow : public uStableShadow {
public:
    void renderShadowMap(cDraw* ctx) override {
        if (ctx != nullptr) {
            mCameraView = *ctx->getViewMatrix();
            mCameraProjection = *ctx->getProjectionMatrix();
            mCameraNear = ctx->getNearClip();
            ++mRenders;
        }
        uStableShadow::renderShadowMap(ctx);
    }
    Matrix44 mCameraView{};
    Matrix44 mCameraProjection{};
    f32 mCameraNear = 0.0f;
    u32 mRenders = 0;
};

// The light-space shadow, noting the range and cascades it covered for the frame's camera.
class ProbedLightSpaceShadow : public uLightSpaceShadow {
public:
    void renderShadowMap(cDraw* ctx) override {
        if (ctx != nullptr) {
            mRange = coveredRange(ctx);
            for (u32 i = 0; i < kSunShadowsCascades; ++i)
                cascadeRange(mRange, i, &mStarts[i], &mEnds[i]);
            ++mRenders;
        }
        uLightSpaceShadow::renderShadowMap(ctx);
    }
    CoveredRange mRange{};
    f32 mStarts[kSunShadowsCascades] = {};
    f32 mEnds[kSunShadowsCascades] = {};
    u32 mRenders = 0;
};

// The uniform shadow, noting the width of the floor its map covered and the depth its projection
// reaches, both read back from the projection it computed.
class ProbedUniformShadow : public uUniformShadow {
public:
    void renderShadowMap(cDraw* ctx) override {
        if (ctx != nullptr) {
            Matrix44 view, projection;
            computeFocusCamera(ctx, view, projection);
            mWidth = projection.m[0][0] != 0.0f ? 2.0f / std::fabs(projection.m[0][0]) : 0.0f;
            // The depth column's q is 1 / (1 - reach): depth 1 lies at the reach.
            mReach = projection.m[2][2] != 0.0f ? 1.0f - 1.0f / projection.m[2][2] : 0.0f;
            ++mRenders;
        }
        uUniformShadow::renderShadowMap(ctx);
    }
    f32 mWidth = 0.0f, mReach = 0.0f;
    u32 mRenders = 0;
};

// The shadow's map over the picture, through the copy routine of the utility technique.
class MapQuad : public cUnit {
public:
    void draw(cDraw* ctx) override {
        if (mpShadow == nullptr || mpShadow->mpDepthMap == nullptr || ctx == nullptr)
            return;
        const u32 bands = mpShadow->cascadeCount();
        ctx->setPass(kQuadPass, false);
        ctx->setSortPriority(0);
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        resetParameter(ctx, FilterParam::FilterSamplerState);
        const s32 width = static_cast<s32>(kSunShadowsMapSize);
        const s32 height = width * static_cast<s32>(bands);
        const s32 source[4] = {0, 0, width, height};
        const s32 size[2] = {width, height};
        const s32 destination[4] = {kSunShadowsQuadLeft, kSunShadowsQuadTop,
                                    kSunShadowsQuadLeft + width / kSunShadowsQuadReduction,
                                    kSunShadowsQuadTop + height / kSunShadowsQuadReduction};
        ctx->setTexture(FilterParam::FilterTexture0, mpShadow->mpDepthMap);
        drawFilterRect(ctx, destination, source, size);
        ctx->setTexture(FilterParam::FilterTexture0, nullptr);
    }
    const uDirectionalShadow* mpShadow = nullptr;
};

// The camera's eye and look-at point `frame` frames into the flight, `side` to the side of x = 0.
void cameraAt(u32 frame, f32 side, Vector3& eye, Vector3& target) {
    const f32 t = static_cast<f32>(std::min(frame, kSunShadowsFlightFrames)) /
                  static_cast<f32>(kSunShadowsFlightFrames);
    const f32 z = -kSunShadowsFlight * t;
    eye = Vector3{side, kSunShadowsEyeHeight, z, 0.0f};
    target = Vector3{side, 0.0f, z - kSunShadowsLookAhead, 0.0f};
}

} // namespace

} // namespace sunshadowsscene

namespace S = sunshadowsscene;

struct SunShadowsScene::Parts {
    ~Parts() {
        for (rModel* model : {floor, box})
            if (model != nullptr)
                cResource::release(model);
    }
    rModel* floor = nullptr; // the scene's references
    rModel* box = nullptr;
    std::unique_ptr<LitModelKit> kit; // the floor's material and its plain map
    SunShadowKind kind = SunShadowKind::Stable;
    // Owned by the unit manager; one of the shadows, as the kind says.
    uMotionCamera* camera = nullptr;
    S::ProbedShadow* shadow = nullptr;
    S::ProbedLightSpaceShadow* lightSpace = nullptr;
    S::ProbedUniformShadow* uniform = nullptr;
    f32 side = 0.0f;      // the camera's offset from x = 0, once the first frame measured the texel
    f32 step = 0.0f;      // the probe's step
    bool printed = false; // the cascade ends
};

SunShadowKind sunShadowKindNamed(std::string_view name) {
    constexpr std::pair<std::string_view, SunShadowKind> kKinds[] = {
        {"light-space", SunShadowKind::LightSpace},
        {"uniform", SunShadowKind::Uniform},
        {"projection", SunShadowKind::Projection},
        {"reflective", SunShadowKind::Reflective},
        {"ambient", SunShadowKind::Ambient}};
    for (const auto& [known, kind] : kKinds)
        if (known == name)
            return kind;
    return SunShadowKind::Stable;
}

SunShadowsScene::SunShadowsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SunShadowsScene::~SunShadowsScene() = default;

std::unique_ptr<SunShadowsScene> SunShadowsScene::start(sUnit& units, sCamera& cameras, u32 line,
                                                        SunShadowKind kind, u32 work) {
    // The kinds with scenes of their own take the frames.
    const bool own = kind == SunShadowKind::Reflective || kind == SunShadowKind::Ambient ||
                     kind == SunShadowKind::Projection;
    if (own) {
        std::unique_ptr<SunShadowKindScene> kindScene =
            kind == SunShadowKind::Reflective ? startReflectiveShadowScene(units, cameras, line)
                                              : startProjectedShadowScene(units, cameras, line, kind);
        if (kindScene == nullptr)
            return nullptr;
        auto scene = std::unique_ptr<SunShadowsScene>(new SunShadowsScene(std::make_unique<Parts>()));
        scene->mKindScene = std::move(kindScene);
        return scene;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (!formats.litComplete) {
        std::fprintf(stderr, "apprun: sun-shadows: the shader package has no lit model layout\n");
        return nullptr;
    }
    sRender* render = sRender::spInstance;
    if (render == nullptr) {
        std::fprintf(stderr, "apprun: sun-shadows: no render system\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kind = kind;
    // Lit boxes about their centre: the floor's top at y = 0, a unit box scaled to each caster's size.
    const auto litBoxModel = [&](const f32 half[3], u32 drawKind, const char* path, const char* what) {
        const model_fixtures::LitMesh mesh = model_fixtures::litBox(half);
        model_fixtures::ModFileBuilder file = model_fixtures::litModelFile(
            {{&mesh, 1, 0}}, {"box"}, static_cast<u32>(formats.lit), ModelParam::kModelTechnique);
        for (model_fixtures::ModPrimitiveSpec& primitive : file.primitives)
            primitive.drawKind = drawKind;
        return loadSceneModel(file.build().bytes, path, "sun-shadows", what);
    };
    const f32 floorHalf[3] = {S::kFloorHalf, S::kFloorDepth * 0.5f, S::kFloorHalf};
    // The floor draws through its standard material (its primitive names no technique), whose
    // receive programs read the shadow's receive options: a smooth kind's blend between cascades.
    parts->kit = LitModelKit::start("sun-shadows");
    if (parts->kit == nullptr)
        return nullptr;
    {
        const model_fixtures::LitMesh mesh = model_fixtures::litBox(floorHalf);
        model_fixtures::ModFileBuilder file =
            model_fixtures::litModelFile({{&mesh, 1, 0}}, {"floor"}, static_cast<u32>(formats.lit), 0);
        for (model_fixtures::ModPrimitiveSpec& primitive : file.primitives)
            primitive.drawKind = 1 | S::kReceiverMode;
        parts->floor = parts->kit->enterModel(
            "apprun\\sun_shadows_floor", {{"floor", kSunShadowsFloorColour, false, 0, 0.0f, true}}, file);
        if (parts->floor != nullptr)
            cResource::addRef(parts->floor);
    }
    const f32 boxHalf[3] = {0.5f, 0.5f, 0.5f};
    parts->box =
        litBoxModel(boxHalf, 1 | S::kReceiverMode | S::kCasterMode, "apprun\\sun_shadows_box", "box");
    if (parts->floor == nullptr || parts->box == nullptr)
        return nullptr;

    std::vector<cUnit*> made;
    auto* floor = new uBaseModel();
    floor->setModel(parts->floor);
    floor->mPos = Vector3{0.0f, -S::kFloorDepth * 0.5f, 0.0f, 0.0f};
    floor->setDrawMode(S::kModelMode);
    made.push_back(floor);

    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kSunShadowsSunDir[0], kSunShadowsSunDir[1], kSunShadowsSunDir[2], 0.0f};
    sun->mColor = Vector4{kSunShadowsSunColour[0], kSunShadowsSunColour[1], kSunShadowsSunColour[2], 0.0f};
    made.push_back(sun);

    uDirectionalShadow* shadow = nullptr;
    if (kind == SunShadowKind::Stable) {
        parts->shadow = new S::ProbedShadow();
        shadow = parts->shadow;
    } else if (kind == SunShadowKind::LightSpace) {
        parts->lightSpace = new S::ProbedLightSpaceShadow();
        parts->lightSpace->mSmoothCascade = true;
        shadow = parts->lightSpace;
    } else {
        parts->uniform = new S::ProbedUniformShadow();
        parts->uniform->mShadowViewDistance = kSunShadowsUniformReach;
        // A variance map, blurred into soft edges. Its 16-bit moments want the depth range near
        // the casters and the boxes several texels wide: a small view, the camera close.
        parts->uniform->mShadowMapType = uShadow::kVarianceMap;
        parts->uniform->mShadowViewSize =
            Vector4{kSunShadowsUniformHalfSize, kSunShadowsUniformHalfSize, 0.0f, 0.0f};
        parts->uniform->mBackforwardViewDistance = kSunShadowsUniformBack;
        parts->uniform->mVarianceEpsilon = kSunShadowsUniformEpsilon;
        parts->uniform->setBlurType(kSunShadowsUniformBlurType);
        parts->uniform->setDispersion(kSunShadowsUniformDispersion);
        shadow = parts->uniform;
    }
    shadow->mpTargetLight = sun;
    shadow->mTargetLightEnable = true;
    shadow->mMapSize = kSunShadowsMapSize;
    made.push_back(shadow);

    auto addBox = [&](const Vector3& at, f32 side) {
        auto* box = new uBaseModel();
        box->setModel(parts->box);
        if (nDraw::Material* material = apprunColourMaterial(kSunShadowsBoxColour)) {
            box->setMaterial(material, 0);
            material->release();
        }
        box->mPos = Vector3{at.x, at.y + side * 0.5f, at.z, 0.0f};
        box->mScale = Vector3{side, side, side, 0.0f};
        box->setDrawMode(S::kModelMode | S::kCasterMode);
        made.push_back(box);
    };
    // The markers' places come from the stable cascades' splits, whichever kind draws.
    const uStableShadow splits;
    // The markers: at the centre of each cascade's slice of the view at the flight's end, where the
    // cascade's camera is centred (to within a texel).
    Vector3 eye, target;
    S::cameraAt(kSunShadowsFlightFrames, 0.0f, eye, target);
    const Vector3 forward = normalised(sub(target, eye));
    const f32 tanHalf = std::tan(kSunShadowsFov * 0.5f * 0.017453292f);
    const f32 aspect = 640.0f / 480.0f;
    for (u32 i = 0; i < S::kMarkers; ++i) {
        f32 a = 0.0f, b = 0.0f;
        splits.splitFractions(i, kSunShadowsCascades, kSunShadowsNear, kSunShadowsFar, &a, &b);
        const f32 from = kSunShadowsNear + a * (kSunShadowsFar - kSunShadowsNear);
        const f32 to = kSunShadowsNear + b * (kSunShadowsFar - kSunShadowsNear);
        // The slice's bounding sphere, which sizes the cascade: half the diagonal of its box.
        const f32 hx = to * tanHalf * aspect, hy = to * tanHalf, hz = (to - from) * 0.5f;
        const f32 texel =
            std::sqrt(hx * hx + hy * hy + hz * hz) * 2.0f / static_cast<f32>(kSunShadowsMapSize);
        const f32 side = S::kMarkerTexels * texel;
        const Vector3 centre = add(eye, scale(forward, (from + to) * 0.5f));
        addBox(Vector3{centre.x, centre.y - side * 0.5f, centre.z, 0.0f}, side);
    }
    // The rows on the floor, spaced further apart with their distance.
    const u32 boxes = (kSunShadowsCasters - S::kMarkers) * std::max<u32>(work, 1);
    const u32 rows = (boxes + S::kColumns - 1) / S::kColumns;
    for (u32 j = 0; j < boxes; ++j) {
        const f32 t = static_cast<f32>(j / S::kColumns) / static_cast<f32>(rows - 1);
        const f32 distance = S::kFirstRow * std::pow(S::kLastRow / S::kFirstRow, t);
        const f32 column = static_cast<f32>(j % S::kColumns) - 0.5f * static_cast<f32>(S::kColumns - 1);
        const f32 x = column * 0.09f * distance;
        addBox(Vector3{x, 0.0f, eye.z - distance, 0.0f}, S::kBoxBase + S::kBoxGrowth * distance);
    }
    auto* quad = new S::MapQuad();
    quad->mpShadow = shadow;
    quad->setDrawMode(1);
    made.push_back(quad);

    auto* camera = new uMotionCamera();
    camera->mFov = kSunShadowsFov;
    camera->mNearPlane = kSunShadowsNear;
    camera->mFarPlane = kSunShadowsFar;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: sun-shadows: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: sun-shadows: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSunShadowsClearColour;
    // The receivers draw the shadow into the scene's light mask, which takes the sun from them. The
    // primary scene is made again at the next display change.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrLightMask);
    auto scene = std::unique_ptr<SunShadowsScene>(new SunShadowsScene(std::move(parts)));
    scene->beginFrame(0);
    return scene;
}

void SunShadowsScene::beginFrame(u32 frame) {
    if (mKindScene != nullptr) {
        mKindScene->beginFrame(frame);
        return;
    }
    // Only the stable cascades fly (their texel snapping is what the flight shows); the other kinds
    // stand where the flight ends from the first frame.
    const u32 at = mParts->kind == SunShadowKind::Stable ? frame : kSunShadowsFlightFrames;
    S::cameraAt(at, mParts->side, mParts->camera->mCameraPos, mParts->camera->mTargetPos);
}

void SunShadowsScene::endFrame(u32 frame) {
    if (mKindScene != nullptr) {
        mKindScene->endFrame(frame);
        return;
    }
    if (mParts->kind == SunShadowKind::LightSpace) {
        const S::ProbedLightSpaceShadow& shadow = *mParts->lightSpace;
        if (shadow.mRenders == 0 || mParts->printed)
            return;
        mParts->printed = true;
        std::printf("sun-shadows light-space: covered %.4g to %.4g, cascades end %.4g %.4g %.4g\n",
                    shadow.mRange.near, shadow.mRange.far, shadow.mEnds[0], shadow.mEnds[1], shadow.mEnds[2]);
        return;
    }
    if (mParts->kind == SunShadowKind::Uniform) {
        const S::ProbedUniformShadow& shadow = *mParts->uniform;
        if (shadow.mRenders == 0 || mParts->printed)
            return;
        mParts->printed = true;
        std::printf("sun-shadows uniform: reach %.4g, map width %.4g\n", shadow.mReach, shadow.mWidth);
        return;
    }
    const S::ProbedShadow& shadow = *mParts->shadow;
    // The unit makes its map when it starts, in the first frame's move.
    if (frame == 0 && shadow.mpDepthMap == nullptr)
        std::fprintf(stderr, "apprun: sun-shadows: the shadow's map could not be made\n");
    if (shadow.mRenders == 0)
        return;
    Matrix44 view[kSunShadowsCascades], projection[kSunShadowsCascades];
    f32 ends[kSunShadowsCascades];
    for (u32 i = 0; i < kSunShadowsCascades; ++i)
        ends[i] =
            shadow.computeCascadeCamera(shadow.mCameraView, shadow.mCameraProjection, shadow.mCameraNear, i,
                                        kSunShadowsCascades, view[i], projection[i], nullptr);
    if (!mParts->printed) {
        mParts->printed = true;
        std::printf("sun-shadows cascades: %.4g %.4g %.4g\n", ends[0], ends[1], ends[2]);
        // The finest cascade's texel: its width over the map.
        const f32 texel = 2.0f / std::fabs(projection[0].m[0][0]) / static_cast<f32>(kSunShadowsMapSize);
        mParts->side = S::kSideOffset * texel;
        mParts->step = S::kProbeStep * texel;
    }
    const u32 frames = frame + 1;
    if (frames % kSunShadowsLineFrames != 0)
        return;
    // The same camera a step to the side: moving the eye by s along x takes s times the view's
    // first row off its translation.
    Matrix44 stepped = shadow.mCameraView;
    for (u32 c = 0; c < 3; ++c)
        stepped.m[3][c] -= mParts->step * stepped.m[0][c];
    u32 changed = 0;
    for (u32 i = 0; i < kSunShadowsCascades; ++i) {
        Matrix44 v, p;
        shadow.computeCascadeCamera(stepped, shadow.mCameraProjection, shadow.mCameraNear, i,
                                    kSunShadowsCascades, v, p, nullptr);
        changed += std::memcmp(&v, &view[i], sizeof v) != 0 || std::memcmp(&p, &projection[i], sizeof p) != 0
                       ? 1
                       : 0;
    }
    std::printf("sun-shadows frame %u: sub-texel step changed %u matrices\n", frames, changed);
}

#include "tools/apprun/apprun_point_shadow_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/apprun/apprun_model_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draw-mode bits: the models' own passes, and the receive and caster tags of shadow group 1, the
// shadow's (the models bind a group-0 shadow in their own passes; this one is received in its own
// receive pass only).
constexpr u32 kPointShadowsModelMode = 7;
constexpr u32 kPointShadowsReceiverMode = 256;
constexpr u32 kPointShadowsCasterMode = 512;
constexpr s32 kPointShadowsGroup = 1;
// The pass the panel draws in: the filters', after the scene.
constexpr u32 kPointShadowsPanelPass = 21;

// The atlas over the picture, through the copy routine of the utility technique.
class AtlasPanel : public cUnit {
public:
    void draw(cDraw* ctx) override {
        if (mpShadow == nullptr || mpShadow->mpDepthMap == nullptr || ctx == nullptr)
            return;
        ctx->setPass(kPointShadowsPanelPass, false);
        ctx->setSortPriority(0);
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        resetParameter(ctx, FilterParam::FilterSamplerState);
        const s32 width = static_cast<s32>(3 * kPointShadowsMapSize);
        const s32 height = static_cast<s32>(2 * kPointShadowsMapSize);
        const s32 source[4] = {0, 0, width, height};
        const s32 size[2] = {width, height};
        const s32 destination[4] = {kPointShadowsPanelLeft, kPointShadowsPanelTop,
                                    kPointShadowsPanelLeft + width / kPointShadowsPanelReduction,
                                    kPointShadowsPanelTop + height / kPointShadowsPanelReduction};
        ctx->setTexture(FilterParam::FilterTexture0, mpShadow->mpDepthMap);
        drawFilterRect(ctx, destination, source, size);
        ctx->setTexture(FilterParam::FilterTexture0, nullptr);
    }
    const uPointShadow* mpShadow = nullptr;
};

struct Direction {
    f32 x, y, z;
};
Direction cross(Direction a, Direction b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The faces' cameras: look direction and up.
constexpr Direction kFaceCameras[uPointShadow::kFaces][2] = {
    {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
    {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
};

// Whether the ray from `origin` along `d` meets caster `c` within `reach` (slabs per axis).
bool rayMeetsCaster(const f32 origin[3], Direction d, const PointShadowsCaster& c, f32 reach) {
    const f32 low[3] = {c.x - c.half, c.bottom, c.z - c.half};
    const f32 high[3] = {c.x + c.half, c.top, c.z + c.half};
    const f32 dir[3] = {d.x, d.y, d.z};
    f32 enter = 0.0f, leave = reach;
    for (u32 k = 0; k < 3; ++k) {
        if (std::fabs(dir[k]) < 1e-12f) {
            if (origin[k] < low[k] || origin[k] > high[k])
                return false;
            continue;
        }
        f32 a = (low[k] - origin[k]) / dir[k], b = (high[k] - origin[k]) / dir[k];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
        if (enter > leave)
            return false;
    }
    return true;
}

// The texels of face `face`'s image (s - 2 x margin a side) whose ray from the light at `origin`,
// through the texel's centre, meets a caster within `reach`.
u32 faceTexelsCast(u32 face, u32 mapSize, const f32 origin[3], f32 reach) {
    const u32 image = mapSize - 2 * static_cast<u32>(uPointShadow::kMargin);
    const Direction forward = kFaceCameras[face][0];
    const Direction right = cross(kFaceCameras[face][1], forward);
    const Direction up = cross(forward, right);
    u32 cast = 0;
    for (u32 j = 0; j < image; ++j)
        for (u32 i = 0; i < image; ++i) {
            const f32 nx = (static_cast<f32>(i) + 0.5f) / static_cast<f32>(image) * 2.0f - 1.0f;
            const f32 ny = 1.0f - (static_cast<f32>(j) + 0.5f) / static_cast<f32>(image) * 2.0f;
            Direction d{forward.x + nx * right.x + ny * up.x, forward.y + nx * right.y + ny * up.y,
                        forward.z + nx * right.z + ny * up.z};
            const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / length, d.y / length, d.z / length};
            for (const PointShadowsCaster& c : kPointShadowsCasters)
                if (rayMeetsCaster(origin, d, c, reach)) {
                    ++cast;
                    break;
                }
        }
    return cast;
}

} // namespace

struct PointShadowsScene::Parts {
    ~Parts() {
        for (rModel* model : models)
            if (model != nullptr)
                cResource::release(model);
    }
    std::vector<rModel*> models; // the scene's references
    // Owned by the unit manager.
    uPointShadow* shadow = nullptr;
    uMotionCamera* camera = nullptr;
    bool printed = false;
    // The last line's counts and what they were cast from: a light that stands still gives the same
    // counts, and casting six faces every second frame is a fair share of the frame.
    bool counted = false;
    f32 countedFrom[3] = {};
    u32 countedSize = 0;
    f32 countedReach = 0.0f;
    u32 counts[uPointShadow::kFaces] = {};
};

PointShadowsScene::PointShadowsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

PointShadowsScene::~PointShadowsScene() = default;

std::unique_ptr<PointShadowsScene> PointShadowsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    sRender* render = sRender::spInstance;
    if (render == nullptr) {
        std::fprintf(stderr, "apprun: point-shadows: no render system\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (!formats.litComplete) {
        std::fprintf(stderr, "apprun: point-shadows: the shader package has no lit model layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    std::vector<cUnit*> made;
    // A lit box from `low` to `high` in the world (a model about its centre, placed by its unit), its
    // primitives under `drawKind`, drawn in `colour`.
    auto addBox = [&](const f32 low[3], const f32 high[3], u32 drawKind, u32 mode, u32 colour,
                      const char* what) {
        const f32 half[3] = {(high[0] - low[0]) * 0.5f, (high[1] - low[1]) * 0.5f, (high[2] - low[2]) * 0.5f};
        const model_fixtures::LitMesh mesh = model_fixtures::litBox(half);
        model_fixtures::ModFileBuilder file = model_fixtures::litModelFile(
            {{&mesh, 1, 0}}, {"box"}, static_cast<u32>(formats.lit), ModelParam::kModelTechnique);
        for (model_fixtures::ModPrimitiveSpec& primitive : file.primitives)
            primitive.drawKind = drawKind;
        rModel* model =
            loadSceneModel(file.build().bytes, (std::string("apprun\\point_shadows_") + what).c_str(),
                           "point-shadows", what);
        if (model == nullptr)
            return false;
        parts->models.push_back(model);
        auto* unit = new uBaseModel();
        unit->setModel(model);
        if (nDraw::Material* material = apprunColourMaterial(colour)) {
            unit->setMaterial(material, 0);
            material->release();
        }
        unit->mPos = Vector3{low[0] + half[0], low[1] + half[1], low[2] + half[2], 0.0f};
        unit->setDrawMode(mode);
        made.push_back(unit);
        return true;
    };
    const auto deleteMade = [&] {
        for (cUnit* unit : made)
            delete unit;
    };
    const f32 h = kPointShadowsRoomHalf, w = kPointShadowsWallDepth, top = kPointShadowsWallHeight;
    const struct {
        f32 low[3], high[3];
        const char* what;
    } receivers[] = {
        {{-h, -w, -h}, {h, 0.0f, h}, "floor"},
        {{-h - w, 0.0f, -h}, {-h, top, h}, "left_wall"},
        {{h, 0.0f, -h}, {h + w, top, h}, "right_wall"},
        {{-h, 0.0f, -h - w}, {h, top, -h}, "back_wall"},
    };
    for (const auto& r : receivers)
        if (!addBox(r.low, r.high, 1 | kPointShadowsReceiverMode,
                    kPointShadowsModelMode | kPointShadowsReceiverMode, kPointShadowsFloorColour, r.what)) {
            deleteMade();
            return nullptr;
        }
    for (u32 i = 0; i < kPointShadowsCasterCount; ++i) {
        const PointShadowsCaster& c = kPointShadowsCasters[i];
        const f32 low[3] = {c.x - c.half, c.bottom, c.z - c.half};
        const f32 high[3] = {c.x + c.half, c.top, c.z + c.half};
        const std::string name = "caster" + std::to_string(i);
        if (!addBox(low, high, 1 | kPointShadowsCasterMode, kPointShadowsModelMode | kPointShadowsCasterMode,
                    kPointShadowsCasterColour, name.c_str())) {
            deleteMade();
            return nullptr;
        }
    }

    auto* light = new uPointLight();
    light->mPos = Vector4{kPointShadowsLight[0], kPointShadowsLight[1], kPointShadowsLight[2], 0.0f};
    light->mStart = kPointShadowsLightStart;
    light->mEnd = kPointShadowsRange;
    light->mColor =
        Vector4{kPointShadowsLightColour[0], kPointShadowsLightColour[1], kPointShadowsLightColour[2], 0.0f};
    // Its shadow is group 1's: the receivers lose its light where that group's mask holds a shadow.
    light->ShadowGroup0 = 0.0f;
    light->ShadowGroup1 = 1.0f;
    // Drawn, so that the scene lists it for the models' light slots (it records no volume in a scene
    // lit forward).
    made.insert(made.begin(), light);
    // The fill light, in no shadow group: what the point light leaves dark stays seen.
    auto* fill = new uInfiniteLight();
    fill->mDir = Vector4{kPointShadowsFillDir[0], kPointShadowsFillDir[1], kPointShadowsFillDir[2], 0.0f};
    fill->mColor =
        Vector4{kPointShadowsFillColour[0], kPointShadowsFillColour[1], kPointShadowsFillColour[2], 0.0f};
    fill->ShadowGroup0 = 0.0f;
    fill->ShadowGroup1 = 0.0f;
    made.insert(made.begin() + 1, fill);

    auto* shadow = new uPointShadow();
    shadow->mTargetLightEnable = true;
    shadow->mpTargetLight = light;
    shadow->mShadowMapType = uShadow::kDepthMap;
    shadow->mPCFType = 1; // the 3 x 3 kernel
    shadow->mShadowGroup = kPointShadowsGroup;
    shadow->mMapSize = kPointShadowsMapSize;
    shadow->setNearClipDistance(kPointShadowsNear);
    made.insert(made.begin() + 2, shadow);
    parts->shadow = shadow;

    auto* panel = new AtlasPanel();
    panel->mpShadow = shadow;
    panel->setDrawMode(1);
    made.push_back(panel);

    auto* camera = new uMotionCamera();
    camera->mFov = kPointShadowsFov;
    camera->mNearPlane = 10.0f;
    camera->mFarPlane = 100000.0f;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: point-shadows: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: point-shadows: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // The receive pass writes the shadow into the scene's light mask, which darkens the receivers.
    // The primary scene is made again at the next display change.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrLightMask);

    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kPointShadowsClearColour;
    auto scene = std::unique_ptr<PointShadowsScene>(new PointShadowsScene(std::move(parts)));
    scene->beginFrame();
    return scene;
}

void PointShadowsScene::beginFrame() {
    mParts->camera->mCameraPos = Vector3{kPointShadowsEye[0], kPointShadowsEye[1], kPointShadowsEye[2], 0.0f};
    mParts->camera->mTargetPos =
        Vector3{kPointShadowsLook[0], kPointShadowsLook[1], kPointShadowsLook[2], 0.0f};
}

void PointShadowsScene::endFrame(u32 frame) {
    const uPointShadow& shadow = *mParts->shadow;
    // The unit makes its maps when it starts, in the first frame's move.
    if (frame == 0 && shadow.mpDepthMap == nullptr)
        std::fprintf(stderr, "apprun: point-shadows: the shadow's atlas could not be made\n");
    if (shadow.mpDepthMap == nullptr)
        return;
    if (!mParts->printed) {
        mParts->printed = true;
        std::printf("point-shadows atlas %u x %u face %u margin %d range %.4g\n",
                    shadow.mpDepthMap->getWidth(), shadow.mpDepthMap->getHeight(), shadow.mMapSize,
                    uPointShadow::kMargin, shadow.mShadowViewDistance);
    }
    const u32 frames = frame + 1;
    if (frames % kPointShadowsLineFrames != 0)
        return;
    // From where the unit follows its light to, as far as its map reaches.
    const f32 origin[3] = {shadow.mLightPos.x, shadow.mLightPos.y, shadow.mLightPos.z};
    Parts& p = *mParts;
    if (!p.counted || std::memcmp(p.countedFrom, origin, sizeof origin) != 0 ||
        p.countedSize != shadow.mMapSize ||
        std::memcmp(&p.countedReach, &shadow.mShadowViewDistance, sizeof p.countedReach) != 0) {
        for (u32 face = 0; face < uPointShadow::kFaces; ++face)
            p.counts[face] = faceTexelsCast(face, shadow.mMapSize, origin, shadow.mShadowViewDistance);
        p.counted = true;
        std::memcpy(p.countedFrom, origin, sizeof origin);
        p.countedSize = shadow.mMapSize;
        p.countedReach = shadow.mShadowViewDistance;
    }
    std::printf("point-shadows frame %u: face texels", frames);
    for (u32 face = 0; face < uPointShadow::kFaces; ++face)
        std::printf(" %u", p.counts[face]);
    std::printf("\n");
}

#include "tools/apprun/apprun_spot_shadow_scene.h"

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
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/apprun/apprun_model_scene.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Draw-mode bits: the models' own passes (the receivers' tag among them), and the casters' tag.
constexpr u32 kSpotShadowsModelMode = 7;
constexpr u32 kSpotShadowsReceiverMode = 4;
constexpr u32 kSpotShadowsCasterMode = 8;
// The pass the quads draw in: the filters', after the scene.
constexpr u32 kSpotShadowsQuadPass = 21;
constexpr f32 kSpotShadowsFloorHalf = 2400.0f;
constexpr f32 kSpotShadowsFloorDepth = 10.0f;
// The receiving tile under each light, wider than the cone's reach on the floor.
constexpr f32 kSpotShadowsTileHalf = 320.0f;
constexpr f32 kSpotShadowsTileDepth = 1.0f;

f32 spotShadowsLightX(u32 i) {
    return (static_cast<f32>(i) - static_cast<f32>(kSpotShadowsLights - 1) / 2.0f) * kSpotShadowsSpacing;
}

// The pooled maps drawn over the picture through the copy routine of the utility technique.
class MapQuads : public cUnit {
public:
    void draw(cDraw* ctx) override {
        if (mpSystem == nullptr || ctx == nullptr)
            return;
        const sShadow::ResourceGroup& group = mpSystem->mResourceGroup[0];
        ctx->setPass(kSpotShadowsQuadPass, false);
        ctx->setSortPriority(0);
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        resetParameter(ctx, FilterParam::FilterSamplerState);
        const s32 side = static_cast<s32>(kSpotShadowsMapSize);
        const s32 source[4] = {0, 0, side, side};
        const s32 size[2] = {side, side};
        for (u32 i = 0; i < group.mResourceNum && i < kSpotShadowsMaps; ++i) {
            const sShadow::Resource* map = group.mpResource[i];
            if (map == nullptr || map->mDepthMap == nullptr)
                continue;
            const s32 left = kSpotShadowsQuadLeft + static_cast<s32>(i) * kSpotShadowsQuadStep;
            const s32 destination[4] = {left, kSpotShadowsQuadTop, left + side, kSpotShadowsQuadTop + side};
            ctx->setTexture(FilterParam::FilterTexture0, map->mDepthMap);
            drawFilterRect(ctx, destination, source, size);
        }
        ctx->setTexture(FilterParam::FilterTexture0, nullptr);
    }
    sShadow* mpSystem = nullptr;
};

// The shadow system's occlusion queries of viewport 0, recorded into its frame.
class OcclusionQueries : public cUnit {
public:
    void draw(cDraw* ctx) override {
        if (mpSystem != nullptr && ctx != nullptr)
            mpSystem->drawOcclusionQueries(ctx);
    }
    sShadow* mpSystem = nullptr;
};

// What the scene remembers of a frame's holders in viewport 0.
struct HolderRecord {
    const sShadow::Node* node = nullptr;
    u32 state = cShadowPriorityState::kHidden;
};

} // namespace

struct SpotShadowsScene::Parts {
    ~Parts() {
        delete system;
        for (rModel* model : {floor, tile, box})
            if (model != nullptr)
                cResource::release(model);
    }
    rModel* floor = nullptr; // the scene's references
    rModel* tile = nullptr;
    rModel* box = nullptr;
    sShadow* system = nullptr;
    // Owned by the unit manager.
    uMotionCamera* camera = nullptr;
    uSpotShadow* shadows[kSpotShadowsLights] = {};
    HolderRecord holders[kSpotShadowsMaps];
    u32 lastState[kSpotShadowsLights] = {};
    u32 started = 0, finished = 0, cut = 0;
    u32 flightFrames = kSpotShadowsFlightFrames;
};

SpotShadowsScene::SpotShadowsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SpotShadowsScene::~SpotShadowsScene() = default;

std::unique_ptr<SpotShadowsScene> SpotShadowsScene::start(sUnit& units, sCamera& cameras, u32 line,
                                                          u32 flightFrames) {
    sRender* render = sRender::spInstance;
    if (render == nullptr) {
        std::fprintf(stderr, "apprun: spot-shadows: no render system\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (!formats.litComplete) {
        std::fprintf(stderr, "apprun: spot-shadows: the shader package has no lit model layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->flightFrames = std::max(flightFrames, kSpotShadowsShortestFlight);
    // Lit boxes about their centre, each placed by its unit.
    const auto litBoxModel = [&](const f32 half[3], u32 drawKind, const char* path, const char* what) {
        const model_fixtures::LitMesh mesh = model_fixtures::litBox(half);
        model_fixtures::ModFileBuilder file = model_fixtures::litModelFile(
            {{&mesh, 1, 0}}, {"box"}, static_cast<u32>(formats.lit), ModelParam::kModelTechnique);
        for (model_fixtures::ModPrimitiveSpec& primitive : file.primitives)
            primitive.drawKind = drawKind;
        return loadSceneModel(file.build().bytes, path, "spot-shadows", what);
    };
    // The floor under the tiles receives nothing: each shadow's receive pass draws only the tiles
    // its light's frustum reaches.
    const f32 floorHalf[3] = {kSpotShadowsFloorHalf, (kSpotShadowsFloorDepth - kSpotShadowsTileDepth) * 0.5f,
                              kSpotShadowsFloorHalf};
    parts->floor = litBoxModel(floorHalf, 1, "apprun\\spot_shadows_floor", "floor");
    const f32 tileHalf[3] = {kSpotShadowsTileHalf, kSpotShadowsTileDepth * 0.5f, kSpotShadowsTileHalf};
    parts->tile = litBoxModel(tileHalf, 1 | kSpotShadowsReceiverMode, "apprun\\spot_shadows_tile", "tile");
    const f32 boxHalf[3] = {kSpotShadowsBoxHalf, kSpotShadowsBoxHalf, kSpotShadowsBoxHalf};
    parts->box = litBoxModel(boxHalf, 1 | kSpotShadowsCasterMode, "apprun\\spot_shadows_box", "box");
    if (parts->floor == nullptr || parts->tile == nullptr || parts->box == nullptr)
        return nullptr;

    // The shadow system first: the shadows find it when they start.
    auto* system = new sShadow();
    parts->system = system;
    system->setSpotShadowMapSize(kSpotShadowsMapSize);
    system->setResourceNum(kSpotShadowsMaps);
    system->mManagementEnable = true;
    // The system's step fades a shadow in kSpotShadowsFadeFrames frames; a quicker flight fades as
    // quickly, in step.
    const f32 fadeFrames =
        static_cast<f32>(kSpotShadowsFadeFrames) *
        std::min(1.0f, static_cast<f32>(parts->flightFrames) / static_cast<f32>(kSpotShadowsSteadyFlight));
    system->mAttenuationDelta = 1.0f / fadeFrames;
    for (u32 i = 0; i < kSpotShadowsMaps; ++i) {
        const sShadow::Resource* map = system->mResourceGroup[0].mpResource[i];
        if (map == nullptr || map->mDepthMap == nullptr || map->mDepthStencilMap == nullptr) {
            std::fprintf(stderr, "apprun: spot-shadows: the shadow system's map %u could not be made\n", i);
            return nullptr;
        }
    }

    std::vector<cUnit*> made;
    auto* floor = new uBaseModel();
    floor->setModel(parts->floor);
    if (nDraw::Material* material = apprunColourMaterial(kSpotShadowsFloorColour)) {
        floor->setMaterial(material, 0);
        material->release();
    }
    floor->mPos = Vector3{0.0f, -(kSpotShadowsFloorDepth + kSpotShadowsTileDepth) * 0.5f, 0.0f, 0.0f};
    floor->setDrawMode(kSpotShadowsModelMode);
    made.push_back(floor);
    // The fill light, in no shadow group: what the spots leave dark stays seen.
    auto* fill = new uInfiniteLight();
    fill->mDir = Vector4{kSpotShadowsFillDir[0], kSpotShadowsFillDir[1], kSpotShadowsFillDir[2], 0.0f};
    fill->mColor =
        Vector4{kSpotShadowsFillColour[0], kSpotShadowsFillColour[1], kSpotShadowsFillColour[2], 0.0f};
    fill->ShadowGroup0 = 0.0f;
    fill->ShadowGroup1 = 0.0f;
    made.push_back(fill);
    for (u32 i = 0; i < kSpotShadowsLights; ++i) {
        const f32 x = spotShadowsLightX(i);
        auto* tile = new uBaseModel();
        tile->setModel(parts->tile);
        if (nDraw::Material* material = apprunColourMaterial(kSpotShadowsFloorColour)) {
            tile->setMaterial(material, 0);
            material->release();
        }
        tile->mPos = Vector3{x, -kSpotShadowsTileDepth * 0.5f, 0.0f, 0.0f};
        tile->setDrawMode(kSpotShadowsModelMode);
        made.push_back(tile);

        auto* box = new uBaseModel();
        box->setModel(parts->box);
        if (nDraw::Material* material = apprunColourMaterial(kSpotShadowsBoxColour)) {
            box->setMaterial(material, 0);
            material->release();
        }
        // Each box a little off its light's axis, so its silhouette sits off the map's centre.
        box->mPos =
            Vector3{x + kSpotShadowsBoxOffset[0], kSpotShadowsBoxHalf, kSpotShadowsBoxOffset[1], 0.0f};
        box->setDrawMode(kSpotShadowsModelMode | kSpotShadowsCasterMode);
        made.push_back(box);

        // Drawn, so that the scene lists it for the models' light slots (it records no volume in a
        // scene lit forward).
        auto* light = new uSpotLight();
        light->mPos = Vector4{x, kSpotShadowsLightHeight, 0.0f, 0.0f};
        light->mDir = Vector4{0.0f, -1.0f, 0.0f, 0.0f};
        light->mCone = kSpotShadowsCone;
        light->mSpread = kSpotShadowsSpread;
        light->mStart = kSpotShadowsLightStart;
        light->mEnd = kSpotShadowsFar;
        light->mColor =
            Vector4{kSpotShadowsLightColour[0], kSpotShadowsLightColour[1], kSpotShadowsLightColour[2], 0.0f};
        made.push_back(light);

        auto* shadow = new uSpotShadow();
        shadow->setManagedType(uShadow::kNoOwnMaps);
        shadow->mTargetLightEnable = true;
        shadow->mpTargetLight = light;
        shadow->setNearClipDistance(kSpotShadowsNear);
        shadow->mShadowViewDistance = kSpotShadowsFar;
        made.push_back(shadow);
        parts->shadows[i] = shadow;
        auto* node = new sShadow::Node();
        node->setShadow(shadow);
        system->addNode(node);
    }
    // Each shadow's box is counted against the scene's depth; a hidden one gives up its map.
    auto* queries = new OcclusionQueries();
    queries->mpSystem = system;
    queries->setDrawMode(1);
    made.push_back(queries);
    auto* quads = new MapQuads();
    quads->mpSystem = system;
    quads->setDrawMode(1);
    made.push_back(quads);

    auto* camera = new uMotionCamera();
    camera->mFov = kSpotShadowsFov;
    camera->mNearPlane = 10.0f;
    camera->mFarPlane = 100000.0f;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: spot-shadows: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: spot-shadows: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // The receivers draw the shadows into the scene's light mask, which darkens them in the picture.
    // The primary scene is made again at the next display change.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrLightMask);

    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSpotShadowsClearColour;
    auto scene = std::unique_ptr<SpotShadowsScene>(new SpotShadowsScene(std::move(parts)));
    scene->beginFrame(0);
    return scene;
}

void SpotShadowsScene::beginFrame(u32 frame) {
    const u32 arrival = mParts->flightFrames - kSpotShadowsHoldFrames;
    const f32 t = static_cast<f32>(std::min(frame, arrival)) / static_cast<f32>(arrival);
    const f32 x = -kSpotShadowsFlight + 2.0f * kSpotShadowsFlight * t;
    mParts->camera->mCameraPos = Vector3{x, kSpotShadowsEyeHeight, kSpotShadowsEyeBack, 0.0f};
    mParts->camera->mTargetPos = Vector3{x + kSpotShadowsLookAhead, 0.0f, 0.0f, 0.0f};
}

void SpotShadowsScene::moveShadows() {
    sShadow& system = *mParts->system;
    system.move();
    // Hand-overs in viewport 0: a holder starting to fade out, a map passing to another shadow.
    const ShadowSlot* slots = system.mSlotTable[system.mSlotBuffer][0];
    HolderRecord now[kSpotShadowsMaps];
    for (u32 k = 0; k < system.mResourceNum; ++k) {
        const s32 index = slots[k].mIndex;
        if (slots[k].mpNode != nullptr && index >= 0 && static_cast<u32>(index) < kSpotShadowsMaps) {
            const cShadowPriorityState* state = slots[k].mpNode->mpState[0];
            now[index] = {slots[k].mpNode, state != nullptr ? state->mState : cShadowPriorityState::kHidden};
        }
    }
    for (u32 i = 0; i < kSpotShadowsMaps; ++i) {
        const HolderRecord& before = mParts->holders[i];
        if (before.node != nullptr && now[i].node != nullptr && now[i].node != before.node) {
            const cShadowPriorityState* state = before.node->mpState[0];
            const bool inView = state != nullptr && state->mPriority > 0.0f;
            // A holder that faded out is hidden (or still fading) when its map moves on.
            const bool faded = before.state == cShadowPriorityState::kFadingOut ||
                               before.state == cShadowPriorityState::kHidden;
            if (faded || !inView)
                ++mParts->finished;
            else
                ++mParts->cut;
        }
        mParts->holders[i] = now[i];
    }
    for (u32 i = 0; i < system.getNodeCount(); ++i) {
        const sShadow::Node* node = system.getNode(i);
        const cShadowPriorityState* state = node != nullptr ? node->mpState[0] : nullptr;
        const u32 s = state != nullptr ? state->mState : cShadowPriorityState::kHidden;
        if (i < kSpotShadowsLights) {
            if (s == cShadowPriorityState::kFadingOut &&
                mParts->lastState[i] != cShadowPriorityState::kFadingOut)
                ++mParts->started;
            mParts->lastState[i] = s;
        }
    }
}

void SpotShadowsScene::endFrame(u32 frame) {
    const u32 frames = frame + 1;
    if (frames % spotShadowsLineFrames(mParts->flightFrames) != 0)
        return;
    const sShadow::ResourceGroup& group = mParts->system->mResourceGroup[0];
    u32 holding = 0, shared = 0;
    for (const uSpotShadow* shadow : mParts->shadows)
        holding += shadow->mpDepthMap != nullptr ? 1 : 0;
    for (u32 i = 0; i < group.mResourceNum; ++i) {
        const sShadow::Resource* map = group.mpResource[i];
        u32 bound = 0;
        for (const uSpotShadow* shadow : mParts->shadows)
            bound +=
                map != nullptr && map->mDepthMap != nullptr && shadow->mpDepthMap == map->mDepthMap ? 1 : 0;
        shared += bound > 1 ? 1 : 0;
    }
    // The shadows whose visibility a query's count decided within the last frames, and of those the
    // ones it found in view.
    u32 counted = 0, seen = 0;
    for (u32 i = 0; i < mParts->system->getNodeCount(); ++i) {
        const sShadow::Node* node = mParts->system->getNode(i);
        const cShadowPriorityState* state = node != nullptr ? node->mpState[0] : nullptr;
        if (state == nullptr || state->mFrameLastOcclusion > kSpotShadowsAnswerFrames)
            continue;
        ++counted;
        seen += (state->mOcclusionVisibleHistory & 1u) != 0 ? 1 : 0;
    }
    std::printf("spot-shadows frame %u: holding %u handovers started %u finished %u cut %u shared %u "
                "queried %u visible %u\n",
                frames, holding, mParts->started, mParts->finished, mParts->cut, shared, counted, seen);
}

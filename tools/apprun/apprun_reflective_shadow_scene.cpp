/*
 * Builds a floor, a wall, a sun, a reflective shadow map and a camera as units, hands them to the
 * unit manager, then turns on deferred lighting and shows the camera in viewport 0. The map unit
 * is a probe that measures its light camera's width while it draws. The scene's end-of-frame call
 * reads that width through a borrowed pointer and counts the lit texels in the map's first target.
 * Shared render and camera settings change last, after the manager has taken every unit.
 */
#include "tools/apprun/apprun_reflective_shadow_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/base/base_model.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/reflective_shadow_map.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace reflectivescene {

namespace {

// The models draw in the scene's own passes and in the map's.
constexpr u32 kModelMode = 1u | uReflectiveShadowMap::kMapDrawMode;

Vector3 v3(const f32 (&p)[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// The unit, noting the light camera it fits around each view it draws in.
class ProbedReflectiveMap : public uReflectiveShadowMap {
public:
    void draw(cDraw* ctx) override {
        // The fit runs into a local view before the base class draws, and just its width is kept.
        // Bit 0 of the view mask is the view the units are given when they are added, so other
        // views leave the width alone. Without an enabled light there is nothing to fit around.
        if (ctx != nullptr && (ctx->mViewMask & 1u) != 0 && mpTargetLight != nullptr && mTargetLightEnable) {
            RsmLightView view;
            fitLightCamera(ctx, view);
            // The orthographic projection's first entry is 2 / its width.
            if (view.mProjection.m[0][0] != 0.0f)
                mLightWidth = 2.0f / view.mProjection.m[0][0];
            ++mDraws;
        }
        uReflectiveShadowMap::draw(ctx);
    }
    // From the latest fit in view 0: a first entry of 0.005 gives 2 / 0.005 = 400 units. It stays
    // 0 until a draw has fitted, and keeps its last value when that entry is 0.
    f32 mLightWidth = 0.0f;
    u32 mDraws = 0;
};

// Texels of the map's first target (A8R8G8B8) whose colour is not black; -1 when it cannot be read.
s64 fluxTexels(nDraw::Texture* map) {
    if (map == nullptr)
        return -1;
    nDraw::LockedRect locked;
    map->lock(&locked, 0, 0, nullptr);
    if (locked.pointer == nullptr)
        return -1;
    s64 count = 0;
    for (u32 y = 0; y < map->getHeight(); ++y) {
        // Rows are stepped by the locked pitch, which may be larger than width * 4.
        const u8* row = static_cast<const u8*>(locked.pointer) + size_t{y} * locked.pitch;
        for (u32 x = 0; x < map->getWidth(); ++x) {
            u32 texel;
            std::memcpy(&texel, row + size_t{x} * 4, 4);
            // The mask drops alpha, so an opaque black texel, 0xFF000000, does not count, while
            // 0xFF000001 does.
            count += (texel & 0xFFFFFFu) != 0 ? 1 : 0;
        }
    }
    map->unlock(0);
    return count;
}

} // namespace

class Scene : public SunShadowKindScene {
public:
    void beginFrame(u32) override {}
    void endFrame(u32 frame) override {
        // The index starts at 0, so lines come after indices 1, 29, 59 and so on, which are frames
        // 2, 30 and 60.
        const u32 frames = frame + 1;
        if (frames != 2 && frames % kReflectiveLineFrames != 0)
            return;
        const s64 flux = fluxTexels(mpMap->mRSMBuffer0);
        // An unreadable map costs one line on stderr; the run goes on.
        if (flux < 0) {
            std::fprintf(stderr, "apprun: sun-shadows: the reflective map cannot be read\n");
            return;
        }
        std::printf(
            "sun-shadows reflective frame %u: map texels with flux %lld of %u, light camera %.4g wide\n",
            frames, static_cast<long long>(flux), kReflectiveMapSize * kReflectiveMapSize,
            mpMap->mLightWidth);
    }

    std::unique_ptr<LitModelKit> mKit;
    // Read in endFrame, so that must not be called once the manager has deleted its units.
    ProbedReflectiveMap* mpMap = nullptr; // owned by the unit manager
};

} // namespace reflectivescene

namespace R = reflectivescene;

std::unique_ptr<SunShadowKindScene> startReflectiveShadowScene(sUnit& units, sCamera& cameras, u32 line) {
    sRender* render = sRender::spInstance;
    if (render == nullptr) {
        std::fprintf(stderr, "apprun: sun-shadows: no render system\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0 || !formats.litComplete) {
        std::fprintf(stderr, "apprun: sun-shadows: the shader package has no lit model layout\n");
        return nullptr;
    }
    auto scene = std::make_unique<R::Scene>();
    scene->mKit = LitModelKit::start("sun-shadows");
    if (scene->mKit == nullptr)
        return nullptr;

    // The floor's top at y = 0; the wall's face at x = kReflectiveWallX, standing on the floor.
    const f32 floorHalf[3] = {kReflectiveFloorHalf, 5.0f, kReflectiveFloorHalf};
    // Half sizes again: 5 x 80 x 150.
    const f32 wallHalf[3] = {kReflectiveWallThickness / 2.0f, kReflectiveWallHeight / 2.0f,
                             kReflectiveWallHalfLength};
    // Each centre follows from the half sizes. The floor, 5 half high, is centred at y = -5, so
    // its top is at 0. The wall, 10 thick and 160 high, is centred at x = -105, y = 80, so its
    // face is at -100 and its foot at 0.
    const struct {
        const char* name;
        model_fixtures::LitMesh mesh;
        u32 colour;
        Vector3 at;
    } parts[2] = {
        {"floor", model_fixtures::litBox(floorHalf), kReflectiveFloorColour,
         Vector3{0.0f, -5.0f, 0.0f, 0.0f}},
        {"wall", model_fixtures::litBox(wallHalf), kReflectiveWallColour,
         Vector3{kReflectiveWallX - kReflectiveWallThickness / 2.0f, kReflectiveWallHeight / 2.0f, 0.0f,
                 0.0f}},
    };
    // Units not yet handed over; an early return has to delete them.
    std::vector<cUnit*> made;
    for (const auto& part : parts) {
        char path[64];
        std::snprintf(path, sizeof path, "apprun\\reflective_%s", part.name);
        // Over the lit layout the primitives name no technique: each draws through its material's.
        model_fixtures::ModFileBuilder file =
            model_fixtures::litModelFile({{&part.mesh, 1, 0}}, {part.name}, static_cast<u32>(formats.lit), 0);
        // The map's mode bit goes on each primitive here and on the unit's draw mode below.
        for (model_fixtures::ModPrimitiveSpec& primitive : file.primitives)
            primitive.drawKind |= uReflectiveShadowMap::kMapDrawMode;
        rModel* model = scene->mKit->enterModel(path, {{part.name, part.colour, false}}, file);
        if (model == nullptr) {
            for (cUnit* unit : made)
                delete unit;
            return nullptr;
        }
        auto* unit = new uBaseModel();
        unit->setModel(model);
        unit->mPos = part.at;
        unit->setDrawMode(R::kModelMode);
        made.push_back(unit);
    }

    auto* sun = new uInfiniteLight();
    // Points towards the sun: (-0.5, 1, 0.3) has length about 1.158 and becomes about (-0.43,
    // 0.86, 0.26). Its x is negative, so the wall's face, whose normal is +x, is turned from the
    // sun and gets no direct light.
    const Vector3 toSun = normalised(R::v3(kReflectiveSunDir));
    sun->mDir = Vector4{toSun.x, toSun.y, toSun.z, 0.0f};
    sun->mColor = Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    made.push_back(sun);

    auto* map = new R::ProbedReflectiveMap();
    // A bare pointer: the sun has to stay alive as long as the map draws with it.
    map->mpTargetLight = sun;
    map->setMapSize(kReflectiveMapSize);
    // The same distance as the camera's far plane below; change the two together.
    map->mViewDistance = kReflectiveFar;
    map->mGatherSize = kReflectiveGatherSize;
    map->mGatherStep = kReflectiveGatherStep;
    map->mLightingIntensity = kReflectiveIntensity;
    made.push_back(map);
    scene->mpMap = map;

    // Kept out of the list because it goes to the next move line, so each failure below deletes it
    // separately.
    auto* camera = new uMotionCamera();
    camera->mCameraPos = R::v3(kReflectiveEye);
    camera->mTargetPos = R::v3(kReflectiveLook);
    camera->mFov = kReflectiveFov;
    camera->mNearPlane = kReflectiveNear;
    camera->mFarPlane = kReflectiveFar;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: sun-shadows: the unit manager took no more units\n");
            // Deletion starts at the refused unit: if the sun (i = 2) is refused, the sun and the
            // map are deleted here, and the floor and wall stay with the manager.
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
    // The bounce is added to the light a deferred scene accumulates; without hybrid lighting the
    // sun gets its full-screen pass. A float accumulation, which the materials read as it was summed.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrDeferred);
    render->mDeferredLightingHybridLighting = false;
    render->mDeferredLightingForcedForwardRendering = false;
    render->setDeferredLightingHDR(1);

    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kReflectiveClearColour;
    return scene;
}

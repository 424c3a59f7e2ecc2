/*
 * Holds a weather unit's sky at one hour and shows six boxes through its fog, then reports how
 * much light the fog lets through at each distance. start() enters the star texture first, then
 * makes one pale and one dark model and places each of them at three distances. beginFrame()
 * resets the time before the units move, and endFrame() reads the sky's fog constants after the
 * frame was recorded. The units use the resources in Parts, so Parts has to outlive them.
 */
#include "tools/apprun/apprun_sky_fog_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/sky_fog.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/weather.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/maketex/tex_build.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The path the sky loads its star sprite from when none is set.
constexpr char kSkyFogStarPath[] = "sample\\sky\\star";
constexpr u32 kSkyFogStarSide = 8;

// Makes the sprite in memory as a plain white square; an empty result means failure, which start()
// tests.
std::vector<u8> skyFogStarFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The || stops at the first failure, so the file is built only from a picture that was made.
    if (!maketex::makePattern("solid:FFFFFFFF", kSkyFogStarSide, kSkyFogStarSide, 1, 1, 0, picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: sky-fog: the star texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

} // namespace

// The weather is given the address of `sky`. Parts lives on the heap and only its unique_ptr is
// moved, so that address stays the same from start() to the end of the scene.
struct SkyFogScene::Parts {
    // The resources outlive the weather, which the unit manager deletes before the scene goes.
    rSky sky;
    effect_fixtures::HeldResource starTexture;
    std::unique_ptr<LitModelKit> kit;
    uWeather* weather = nullptr; // owned by the unit manager
};

SkyFogScene::SkyFogScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SkyFogScene::~SkyFogScene() = default;

std::unique_ptr<SkyFogScene> SkyFogScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    // The sky's init asks for its star sprite by path: it must be in the manager before.
    const std::vector<u8> star = skyFogStarFile();
    if (star.empty())
        return nullptr;
    parts->starTexture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, kSkyFogStarPath, star);
    if (!parts->starTexture) {
        std::fprintf(stderr, "apprun: sky-fog: the star texture was refused\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: sky-fog: the shader package has no model position layout\n");
        return nullptr;
    }
    parts->kit = LitModelKit::start("sky-fog");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
    // One unit box, scaled to each distance.
    const f32 unitHalf[3] = {1.0f, 1.0f, 1.0f};
    // With a half size of 1, a unit's scale is directly the half size of its box in world units.
    const model_fixtures::LitMesh box = model_fixtures::litBox(unitHalf);
    rModel* models[2] = {};
    const u32 colours[2] = {kSkyFogPale, kSkyFogDark};
    const char* names[2] = {"pale", "dark"};
    // Index 0 is the pale model and 1 the dark one; the placing loop below uses the same order for
    // left and right.
    for (u32 k = 0; k < 2; ++k) {
        char path[48];
        std::snprintf(path, sizeof path, "apprun\\sky_fog_%s", names[k]);
        models[k] = parts->kit->enterModel(
            path, {{names[k], colours[k], false, 0u, 0.0f, true}},
            model_fixtures::litModelFile({{&box, 1, 0}}, {names[k]}, format, technique));
        if (models[k] == nullptr)
            return nullptr;
    }

    // The picture shows the sky's light as it is, without a tone map: a sun of this colour keeps the
    // sky below white.
    parts->sky.mSunColor = Vector4{kSkyFogSunColour, kSkyFogSunColour, kSkyFogSunColour, 0.0f};
    auto* weather = new uWeather();
    // The sky's light on the boxes' faces the sun does not reach.
    weather->mHemiSphereLightScale = kSkyFogSkyLightScale;
    uSky& sky = weather->getSky();
    sky.setResource(&parts->sky);
    sky.setUseFog(true);
    // The time is in milliseconds of the day: hour 10 gives 36000000.
    sky.mTime = static_cast<u32>(kSkyFogHour) * 3600000u;
    std::vector<cUnit*> made{weather};
    for (u32 p = 0; p < kSkyFogPairCount; ++p)
        for (u32 k = 0; k < 2; ++k) {
            // All lengths are shares of d, so each pair covers the same angle of view. For the
            // near pair d is 20000: the half size is 400, the centres stand at x = -5500 (pale)
            // and -4500 (dark), which leaves 200 between the boxes, and y = -400 puts their tops
            // at the camera's height.
            const f32 d = kSkyFogDistances[p];
            auto* unit = new uCountedModel();
            unit->setModel(models[k]);
            const f32 across = (kSkyFogPairAcross[p] + (k == 0 ? -0.5f : 0.5f) * kSkyFogPairGap) * d;
            unit->mPos = Vector3{across, -kSkyFogBoxHalf * d, -d, 0.0f};
            unit->mScale = Vector3{kSkyFogBoxHalf * d, kSkyFogBoxHalf * d, kSkyFogBoxHalf * d, 0.0f};
            made.push_back(unit);
        }

    auto* camera = new uMotionCamera();
    camera->mCameraPos = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    camera->mTargetPos = Vector3{kSkyFogLook[0], kSkyFogLook[1], kSkyFogLook[2], 0.0f};
    camera->mFov = kSkyFogFov;
    camera->mNearPlane = 10.0f;
    // The far plane has to lie beyond the last pair, which stands 600000 away with a half size of
    // 12000.
    camera->mFarPlane = 2000000.0f;
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: sky-fog: the unit manager took no more units\n");
            // The units before i belong to the manager already; those from i on, and the camera,
            // were not taken and are deleted here.
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: sky-fog: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // Stored only once the manager has taken all the units, so a scene that start() returns has a
    // weather to work on.
    parts->weather = weather;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u;
    return std::unique_ptr<SkyFogScene>(new SkyFogScene(std::move(parts)));
}

void SkyFogScene::beginFrame() {
    // Writes the same value as start(), so no time passed in an earlier frame adds up and the
    // light stays the same.
    mParts->weather->getSky().mTime = static_cast<u32>(kSkyFogHour) * 3600000u;
}

void SkyFogScene::endFrame(u32 frame, bool last) {
    if (frame % kSkyFogLineFrames != 0 && !last)
        return;
    uSky& sky = mParts->weather->getSky();
    // Without a fog unit the lines still appear, with owner "no" and a transmittance of 1 in each
    // channel.
    uSkyFog* skyFog = sky.getFogUnit();
    const uFog* fog = skyFog;
    const bool owned = skyFog != nullptr && skyFog->getOwner() == &sky;
    // What the fog binds: the sky's fog block, whose row 2 is the air's extinction a metre.
    const SkyFogConstants& block = sky.currentFogConstants();
    for (u32 p = 0; p < kSkyFogPairCount; ++p) {
        // Centimetres to metres, because the extinction is given a metre: 20000 units are 200 m.
        const f32 metres = kSkyFogDistances[p] * 0.01f;
        f32 through[3];
        // Exponential falloff for each colour channel. An extinction of 0.0005 a metre would let
        // exp(-0.1) = 0.905 through over 200 m, and exp(-3) = 0.050 over 6000 m.
        for (u32 c = 0; c < 3; ++c)
            through[c] = fog != nullptr ? std::exp(-block.f[2][c] * metres) : 1.0f;
        std::printf("sky-fog frame %u: uSkyFog owner %s pair %s distance %.0f transmittance %.5f %.5f %.5f\n",
                    frame, owned ? "yes" : "no", kSkyFogPairNames[p], kSkyFogDistances[p], through[0],
                    through[1], through[2]);
    }
}

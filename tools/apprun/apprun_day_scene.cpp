#include "tools/apprun/apprun_day_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/weather.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace dayscene {

namespace {

// The path the sky loads its star sprite from when none is set.
constexpr char kStarTexturePath[] = "sample\\sky\\star";
constexpr char kSunTexturePath[] = "sample\\sky\\sun";
constexpr char kMoonTexturePath[] = "sample\\sky\\moon";
constexpr char kPuffTexturePath[] = "sample\\sky\\puff";
constexpr u32 kStarTextureSide = 8;
constexpr u32 kDiscTextureSide = 32;

std::vector<u8> textureFile(const maketex::Picture& picture) {
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: day: a sky texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

std::vector<u8> starTextureFile() {
    maketex::Picture picture;
    std::string error;
    if (!maketex::makePattern("solid:FFFFFFFF", kStarTextureSide, kStarTextureSide, 1, 1, 0, picture,
                              error)) {
        std::fprintf(stderr, "apprun: day: the star texture could not be made: %s\n", error.c_str());
        return {};
    }
    return textureFile(picture);
}

// A disc of `colour` filling the texture, clear outside it: the sun's and the moon's sprite.
std::vector<u8> discTextureFile(maketex::Rgba8 colour) {
    maketex::Picture picture;
    picture.width = picture.height = kDiscTextureSide;
    picture.texels.assign(size_t{kDiscTextureSide} * kDiscTextureSide, maketex::Rgba8{0, 0, 0, 0});
    const f32 centre = static_cast<f32>(kDiscTextureSide) * 0.5f;
    for (u32 y = 0; y < kDiscTextureSide; ++y)
        for (u32 x = 0; x < kDiscTextureSide; ++x) {
            const f32 dx = static_cast<f32>(x) + 0.5f - centre, dy = static_cast<f32>(y) + 0.5f - centre;
            if (dx * dx + dy * dy <= centre * centre)
                picture.texels[size_t{y} * kDiscTextureSide + x] = colour;
        }
    return textureFile(picture);
}

// A white puff whose alpha falls smoothly from its centre to nothing at its rim: a cloud's puff.
std::vector<u8> puffTextureFile() {
    maketex::Picture picture;
    picture.width = picture.height = kDiscTextureSide;
    picture.texels.assign(size_t{kDiscTextureSide} * kDiscTextureSide, maketex::Rgba8{255, 255, 255, 0});
    const f32 centre = static_cast<f32>(kDiscTextureSide) * 0.5f;
    for (u32 y = 0; y < kDiscTextureSide; ++y)
        for (u32 x = 0; x < kDiscTextureSide; ++x) {
            const f32 dx = (static_cast<f32>(x) + 0.5f - centre) / centre;
            const f32 dy = (static_cast<f32>(y) + 0.5f - centre) / centre;
            const f32 fall = std::max(1.0f - (dx * dx + dy * dy), 0.0f);
            picture.texels[size_t{y} * kDiscTextureSide + x].a =
                static_cast<u8>(std::lround(fall * fall * 255.0f));
        }
    return textureFile(picture);
}

// A resource made from `bytes` under `path`, one reference of it given to `slot`.
bool holdTexture(const char* path, const std::vector<u8>& bytes, effect_fixtures::HeldResource& held,
                 rTexture** slot) {
    if (bytes.empty())
        return false;
    held = effect_fixtures::resourceFromBytes(&rTexture::sDTI, path, bytes);
    if (!held) {
        std::fprintf(stderr, "apprun: day: the texture %s was refused\n", path);
        return false;
    }
    if (slot != nullptr) {
        cResource::addRef(held.get());
        *slot = held.as<rTexture>();
    }
    return true;
}

} // namespace

} // namespace dayscene

namespace D = dayscene;

struct DayScene::Parts {
    // The resources outlive the weather, which the unit manager deletes before the scene goes.
    rSky sky;
    rCloud cloud;
    effect_fixtures::HeldResource starTexture, sunTexture, moonTexture, puffTexture;
    std::unique_ptr<LitModelKit> kit; // the ground's and the hills' models and materials
    sUnit* units = nullptr;
    u32 step = 0;                // ms of the sky's time a frame
    u32 lineFrames = 1;          // frames an hour
    s32 hour = -1;               // held hour, -1 for the walked day
    uWeather* weather = nullptr; // owned by the unit manager
};

DayScene::DayScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

DayScene::~DayScene() = default;

std::unique_ptr<DayScene> DayScene::start(sUnit& units, sCamera& cameras, u32 line, u32 frames, f32 fps,
                                          s32 hour, DaySky overcast) {
    auto parts = std::make_unique<Parts>();
    frames = std::max(frames, 1u);
    parts->step = uSky::kMillisecondsPerDay / frames;
    parts->lineFrames = std::max(frames / kDayHours, 1u);
    parts->hour = hour >= 0 && hour < static_cast<s32>(kDayHours) ? hour : -1;
    // The sky's init asks for its star sprite by path: it must be in the manager before.
    if (!D::holdTexture(D::kStarTexturePath, D::starTextureFile(), parts->starTexture, nullptr) ||
        !D::holdTexture(D::kSunTexturePath, D::discTextureFile({255, 255, 255, 255}), parts->sunTexture,
                        &parts->sky.mpSunTexture) ||
        !D::holdTexture(D::kMoonTexturePath, D::discTextureFile({255, 255, 255, 255}), parts->moonTexture,
                        &parts->sky.mpMoonTexture) ||
        !D::holdTexture(D::kPuffTexturePath, D::puffTextureFile(), parts->puffTexture,
                        &parts->cloud.mpTexture))
        return nullptr;
    parts->sky.mDateAngle = 0;
    parts->sky.mLatitude = 34.6f;
    parts->sky.mAxialTilt = 23.4f;
    // The picture shows the sky's light as it is, without a tone map: a sun of this colour keeps
    // the noon sky's blue below white.
    parts->sky.mSunColor = kDaySunColour;
    // Half a month old, the moon stands across the sky from the sun and shines full at night.
    parts->sky.mMoonAge = 15.0f;
    parts->sky.mMoonPhaseScale = 1.0f;
    // The night's own glow: deep blue at the zenith, a little lighter toward the horizon.
    for (u32 i = 0; i < 4; ++i)
        parts->sky.mStarrySkyColors[i] = kDayStarrySkyColours[i];
    // A cloud of two puffs, the second starting a tenth of its life later. A cloud ages fps / 60
    // steps a frame; a control counts seconds.
    const f32 dayFrames = static_cast<f32>(frames);
    // A held hour keeps its preset clouds over the whole run and spawns no others.
    const bool held = parts->hour >= 0;
    const f32 life = std::max((held ? 1.0f : kDayCloudLife) * dayFrames * fps / 60.0f, 10.0f);
    parts->cloud.mSeed = 9;
    parts->cloud.mPuffNum = 2;
    parts->cloud.mStartTime[1] = static_cast<u16>(std::min(life / 10.0f, 65535.0f));
    parts->cloud.mLifetime = static_cast<u32>(life);
    parts->cloud.mFadeRate = 0.1f;
    // Two wide puffs side by side, the second a little higher, over the whole puff texture.
    for (u32 i = 0; i < 2; ++i) {
        parts->cloud.mPosition[i] = kDayPuffPlaces[i];
        parts->cloud.mSize[i] = kDayPuffSize;
        parts->cloud.mStretch[i] = 1.6f;
        parts->cloud.mRect[i] =
            rCloud::Rect{0, 0, static_cast<u16>(D::kDiscTextureSide), static_cast<u16>(D::kDiscTextureSide)};
    }
    parts->units = &units;

    auto* weather = new uWeather();
    weather->getSky().setResource(&parts->sky);
    weather->getSky().mMoonEnable = true;
    // The sky scales the glow's colours by a hundredth of this: they stand as kDayStarrySkyColours.
    weather->getSky().mStarrySkyIntensity = 100.0f;
    if (overcast == DaySky::Overcast) {
        uSky& sky = weather->getSky();
        sky.mCloudiness = kDayOvercast.cloudiness;
        sky.mCloudScattering = kDayOvercast.scattering;
        sky.mCloudHeight = kDayOvercast.height;
        sky.mCloudThickness = kDayOvercast.thickness;
    }
    for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i) {
        uCloudControl& control = weather->getCloudControl(i);
        control.setResource(0, &parts->cloud);
        control.mFreq = kDayCloudIntervals[i] * dayFrames / fps;
        // A ring of sky a few kilometres across over the camera, where the view meets it.
        control.mCenter = kDayCloudCentre;
        control.mInnerRadius = kDayCloudRing[0];
        control.mOuterRadius = kDayCloudRing[1];
        control.mThickness = kDayCloudThickness;
        if (!held)
            control.start();
    }
    // The ground and the hills along the view, fading into the sky's air with distance.
    weather->getSky().setUseFog(true);
    // The sky's light on what the sun does not reach, bright enough to see the hills' shaded sides.
    weather->mHemiSphereLightScale = kDaySkyLightScale;
    std::vector<cUnit*> land;
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit >= 0)
        parts->kit = LitModelKit::start("day");
    if (parts->kit != nullptr) {
        const u32 format = static_cast<u32>(formats.lit);
        const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
        const model_fixtures::LitMesh ground = model_fixtures::litBox(kDayGroundHalf);
        if (rModel* model = parts->kit->enterModel(
                "apprun\\day_ground", {{"ground", kDayGroundColour, false}},
                model_fixtures::litModelFile({{&ground, 1, 0}}, {"ground"}, format, technique))) {
            auto* unit = new uCountedModel();
            unit->setModel(model);
            unit->mPos = Vector3{0.0f, -kDayEyeHeight - kDayGroundHalf[1], 0.0f, 0.0f};
            land.push_back(unit);
        }
        for (u32 h = 0; h < kDayHillCount; ++h) {
            const f32 half[3] = {kDayHills[h].half, kDayHills[h].height * 0.5f, kDayHills[h].half};
            const model_fixtures::LitMesh hill = model_fixtures::litBox(half);
            char path[48];
            std::snprintf(path, sizeof path, "apprun\\day_hill%u", h);
            rModel* model = parts->kit->enterModel(
                path, {{"hill", kDayHillColour, false}},
                model_fixtures::litModelFile({{&hill, 1, 0}}, {"hill"}, format, technique));
            if (model == nullptr)
                continue;
            auto* unit = new uCountedModel();
            unit->setModel(model);
            // Standing on the ground, turned from the view's azimuth toward +x by its angle.
            const f32 d = kDayHills[h].distance, turn = kDayHills[h].azimuth * 0.017453292f;
            const f32 azimuth = std::atan2(kDayLook.x, -kDayLook.z) + turn;
            unit->mPos =
                Vector3{std::sin(azimuth) * d, -kDayEyeHeight + half[1], -std::cos(azimuth) * d, 0.0f};
            land.push_back(unit);
        }
    }
    auto* camera = new uMotionCamera();
    camera->mCameraPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mTargetPos = {kDayLook.x, kDayLook.y, kDayLook.z, 0.0f};
    camera->mFov = kDayFov;
    camera->mNearPlane = kDayNearPlane;
    camera->mFarPlane = kDayFarPlane;
    // A unit the manager refused is still ours; one it took it deletes.
    if (!units.add(line, weather)) {
        std::fprintf(stderr, "apprun: day: the unit manager took no more units\n");
        delete weather;
        delete camera;
        return nullptr;
    }
    for (size_t i = 0; i < land.size(); ++i) {
        land[i]->setDrawView(1u << 0);
        if (!units.add(line, land[i])) {
            std::fprintf(stderr, "apprun: day: the unit manager took no more units\n");
            for (size_t k = i; k < land.size(); ++k)
                delete land[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: day: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->weather = weather;
    // The first layer's clouds stand in the sky from the first frame.
    uCloudControl& first = weather->getCloudControl(0);
    first.mPresetNum = kDayPresetClouds;
    first.preset();
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kDayClearColour;
    return std::unique_ptr<DayScene>(new DayScene(std::move(parts)));
}

void DayScene::beginFrame(u32 frame) {
    const Parts& p = *mParts;
    p.weather->getSky().mTime = p.hour >= 0 ? static_cast<u32>(p.hour) * 3600000u : frame * p.step;
}

void DayScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    if (frame % p.lineFrames != 0)
        return;
    uSky& sky = p.weather->getSky();
    const Vector4& sun = sky.getSunDirection();
    u32 clouds = 0;
    sUnit& units = *p.units;
    for (u32 line = 0; line < units.getLineCount(); ++line)
        for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (u->isKindOf(&uCloud::sDTI) && u->isAlive())
                ++clouds;
    const f32 elevation = std::asin(std::clamp(sun.y, -1.0f, 1.0f)) * 57.29578f;
    Vector4 zenith;
    sky.computeTransmittance(zenith, 0.0f, Vector4{0.0f, 1.0f, 0.0f, 0.0f});
    Vector4 toSun;
    sky.computeTransmittance(toSun, 0.0f, sun);
    std::printf("day frame %u: hour %u sun (%.6f, %.6f, %.6f) elevation %.2f zenith (%.6f, %.6f, %.6f) "
                "toward sun (%.6f, %.6f, %.6f) stars %u clouds %u\n",
                frame + 1, sky.getHour(), sun.x, sun.y, sun.z, elevation, zenith.x, zenith.y, zenith.z,
                toSun.x, toSun.y, toSun.z, sky.getStarPixels(), clouds);
}

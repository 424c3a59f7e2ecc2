#include "tools/apprun/apprun_day_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/weather.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace dayscene {

namespace {

// The path the sky loads its star sprite from when none is set.
constexpr char kStarTexturePath[] = "sample\\sky\\star";
constexpr u32 kStarTextureSide = 8;

std::vector<u8> starTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern("solid:FFFFFFFF", kStarTextureSide, kStarTextureSide, 1, 1, 0, picture,
                              error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: day: the star texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

} // namespace

} // namespace dayscene

namespace D = dayscene;

struct DayScene::Parts {
    // The resources outlive the weather, which the unit manager deletes before the scene goes.
    rSky sky;
    rCloud cloud;
    effect_fixtures::HeldResource starTexture;
    sUnit* units = nullptr;
    u32 step = 0;                // ms of the sky's time a frame
    u32 lineFrames = 1;          // frames an hour
    uWeather* weather = nullptr; // owned by the unit manager
    // Reserved for the whole day: the primitive system reads the vertices after the frame records.
    std::vector<ClipLineVertex> plot;
};

DayScene::DayScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

DayScene::~DayScene() = default;

std::unique_ptr<DayScene> DayScene::start(sUnit& units, sCamera& cameras, u32 line, u32 frames, f32 fps) {
    auto parts = std::make_unique<Parts>();
    frames = std::max(frames, 1u);
    parts->step = uSky::kMillisecondsPerDay / frames;
    parts->lineFrames = std::max(frames / kDayHours, 1u);
    // The sky's init asks for its star sprite by path: it must be in the manager before.
    const std::vector<u8> texture = D::starTextureFile();
    if (texture.empty())
        return nullptr;
    parts->starTexture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, D::kStarTexturePath, texture);
    if (!parts->starTexture) {
        std::fprintf(stderr, "apprun: day: the star texture was refused\n");
        return nullptr;
    }
    parts->sky.mDateAngle = 0;
    parts->sky.mLatitude = 34.6f;
    parts->sky.mAxialTilt = 23.4f;
    // A cloud of two puffs, the second starting a tenth of its life later. A cloud ages fps / 60
    // steps a frame; a control counts seconds.
    const f32 dayFrames = static_cast<f32>(frames);
    const f32 life = std::max(kDayCloudLife * dayFrames * fps / 60.0f, 10.0f);
    parts->cloud.mSeed = 9;
    parts->cloud.mPuffNum = 2;
    parts->cloud.mStartTime[1] = static_cast<u16>(std::min(life / 10.0f, 65535.0f));
    parts->cloud.mLifetime = static_cast<u32>(life);
    parts->cloud.mFadeRate = 0.1f;
    parts->plot.reserve(frames);
    parts->units = &units;

    auto* weather = new uWeather();
    weather->getSky().setResource(&parts->sky);
    for (u32 i = 0; i < uWeather::kCloudLayerNum; ++i) {
        uCloudControl& control = weather->getCloudControl(i);
        control.setResource(0, &parts->cloud);
        control.mFreq = kDayCloudIntervals[i] * dayFrames / fps;
        control.start();
    }
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, kDayCameraDistance, 0.0f};
    camera->mFov = kDayFov;
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    // A unit the manager refused is still ours; one it took it deletes.
    if (!units.add(line, weather)) {
        std::fprintf(stderr, "apprun: day: the unit manager took no more units\n");
        delete weather;
        delete camera;
        return nullptr;
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: day: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->weather = weather;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kDayClearColour;
    return std::unique_ptr<DayScene>(new DayScene(std::move(parts)));
}

void DayScene::beginFrame(u32 frame) {
    mParts->weather->getSky().mTime = frame * mParts->step;
}

void DayScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    uSky& sky = p.weather->getSky();
    const Vector4& sun = sky.getSunDirection();
    // Only the hemisphere above the horizon is plotted; the night's path would fold back over it.
    if (sun.y >= 0.0f && p.plot.size() < p.plot.capacity())
        p.plot.push_back(ClipLineVertex{sun.x * kDayPlotRadius,
                                        -sun.z * kDayPlotRadius,
                                        0.0f,
                                        clipLineColour(kDayStripColour),
                                        0.0f,
                                        0.0f,
                                        {}});
    if (frame % p.lineFrames != 0)
        return;
    u32 clouds = 0;
    sUnit& units = *p.units;
    for (u32 line = 0; line < units.getLineCount(); ++line)
        for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (u->isKindOf(&uCloud::sDTI) && u->isAlive())
                ++clouds;
    std::printf("day frame %u: hour %u sun (%.6f, %.6f, %.6f) stars %u clouds %u\n", frame + 1, sky.getHour(),
                sun.x, sun.y, sun.z, sky.getStarsDrawn(), clouds);
}

void DayScene::drawPlot(cDraw* recorder) {
    const Parts& p = *mParts;
    if (p.plot.size() < 2)
        return;
    const ClipLineStrip strip{p.plot.data(), static_cast<u32>(p.plot.size())};
    drawClipLineStrips(recorder, &strip, 1);
}

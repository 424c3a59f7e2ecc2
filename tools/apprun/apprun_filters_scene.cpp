#include "tools/apprun/apprun_filters_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/blur/ambient_occlusion_filter.h"
#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/blur/bokeh_filter.h"
#include "engine/scene/blur/dof_filter.h"
#include "engine/scene/blur/god_rays_filter.h"
#include "engine/scene/blur/light_scattering_filter.h"
#include "engine/scene/blur/motion_blur_filter.h"
#include "engine/scene/blur/radial_blur.h"
#include "engine/scene/filter/chromatic_aberration_filter.h"
#include "engine/scene/filter/color_fog_filter.h"
#include "engine/scene/filter/cross_fade_filter.h"
#include "engine/scene/filter/edge_anti_aliasing_filter.h"
#include "engine/scene/filter/fish_eye_filter.h"
#include "engine/scene/filter/haze_filter.h"
#include "engine/scene/filter/multi_filter.h"
#include "engine/scene/filter/outline_filter.h"
#include "engine/scene/filter/tv_noise_filter.h"
#include "engine/scene/filter/volume_noise_filter.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/tone/color_correct_filter.h"
#include "engine/scene/tone/tone_map_control.h"
#include "engine/view/camera_system.h"
#include "port/gpu/kept_picture_sink.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace filtersscene {
namespace {

constexpr f32 kEye[3] = {0.0f, 60.0f, 80.0f};
constexpr f32 kLook[3] = {-10.0f, 0.0f, -20.0f};
constexpr f32 kFov = 45.0f, kNear = 1.0f, kFar = 1000.0f;
constexpr f32 kFloorHalf = 200.0f, kFloorDepth = 4.0f, kBoxHalf = 8.0f;
constexpr f32 kBoxAt[2][2] = {{-40.0f, -40.0f}, {20.0f, -30.0f}};
constexpr u32 kFloorColour = 0xC0C0C0, kBoxColour = 0x80C080;
constexpr f32 kSkyColour[3] = {0.8f, 0.85f, 0.95f};
constexpr f32 kGroundColour[3] = {0.3f, 0.28f, 0.25f};
// How far the camera's target moves sideways each frame of the motion blur's window.
constexpr f32 kMotionPan = 4.0f;

Vector3 point3(const f32 p[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// How a user would set each filter up.
cUnit* makeTVNoise() {
    // The scanlines alone: no noise, the picture's own colour, no band, no shock.
    auto* f = new uTVNoiseFilter();
    f->mRandomUVOffset = false;
    f->mNoisePower = 0.0f;
    f->mScaleCrCb = 1.0f;
    f->mEnableBlankScan = false;
    return f;
}
cUnit* makeTVBand() {
    // The default look: noise, scanlines and the dark band scrolling down.
    return new uTVNoiseFilter();
}
cUnit* makeCrossFade() {
    auto* f = new uCrossFadeFilter();
    f->capture();
    f->mBlend = 0.5f;
    return f;
}
cUnit* makeChromaticAberration() {
    auto* f = new uChromaticAberrationFilter();
    f->mDistortion = -2.0f;
    f->mSoftness = 0.5f;
    return f;
}
cUnit* makeEdgeAntiAliasing() {
    auto* f = new uEdgeAntiAliasingFilter();
    f->mEnableTransparent = false;
    return f;
}
cUnit* makeColourCorrection() {
    // One corrector, the negative: c' = 1 - c.
    auto* f = new uColorCorrectFilter();
    f->mCorrector[0].mParam.mType = static_cast<u32>(CorrectorType::Negative);
    return f;
}
cUnit* makeMultiColourCorrection() {
    // Two requests a frame (the feeder's), both drawn: the lower-ranked first.
    cUnit* f = kMultiFilterHooks.create(EffectFilterKind::ColorCorrect);
    if (f != nullptr) {
        kMultiFilterHooks.setEntryCount(f, 2);
        kMultiFilterHooks.setDrawMax(f, 2);
    }
    return f;
}
// The multi colour correction's two requests: the better-ranked halves the light, the other turns
// each channel over.
void feedMultiColourCorrection(cUnit* filter) {
    const f32 eye[3] = {kEye[0], kEye[1], kEye[2]};
    for (u32 r = 0; r < 2; ++r) {
        FilterRequestOf<ColorCorrectParam> request;
        request.mHead.mViewMask = 1u << 0;
        request.mHead.mViewFactor[0] = 1.0f;
        request.mHead.mPrimaryKey = r == 0 ? 2 : 1;
        request.mHead.mSourceId[0] = r + 1;
        request.mParam.mPos = Vector3{eye[0], eye[1], eye[2], 0.0f};
        request.mParam.setDistanceRange(0.0f, kFar);
        CorrectorParam& corrector = request.mParam.mCorrector[0];
        corrector.mType = static_cast<u32>(r == 0 ? CorrectorType::Gain : CorrectorType::Negative);
        corrector.mFactor = Vector3{0.5f, 0.5f, 0.5f, 0.0f};
        kMultiFilterHooks.addRequest(filter, EffectFilterKind::ColorCorrect, &request, nullptr);
    }
}

// Moves after the filters: hands the multi filter of the window its requests between its own move,
// which empties its list, and its draw.
class FiltersFeeder : public cUnit {
public:
    void move() override {
        if (mpFilter != nullptr && *mpFilter != nullptr && mpFeeds != nullptr && *mpFeeds)
            feedMultiColourCorrection(*mpFilter);
    }
    cUnit* const* mpFilter = nullptr;
    const bool* mpFeeds = nullptr;
};

cUnit* makeHaze() {
    auto* f = new uHazeFilter();
    f->mSrcZ = true;
    f->mDepthStart = 10.0f;
    f->mDepthEnd = 200.0f;
    return f;
}
cUnit* makeVolumeNoise() {
    return new uVolumeNoiseFilter();
}
cUnit* makeOutline() {
    // One depth detector: dark lines where the distance jumps by a tenth (the boxes' silhouettes, the
    // horizon).
    auto* f = new uOutlineFilter();
    f->mDetector[0].mType = 2;
    f->mDetector[0].mDepthBias = 0.1f;
    f->mDetector[0].mDepthEnd = kFar;
    f->mColor[0] = Vector4{0.1f, 0.05f, 0.0f, 1.0f};
    f->setOutlineType(3);
    return f;
}
cUnit* makeBlur() {
    return new uBlurFilter();
}
cUnit* makeBloom() {
    // The near white squares of the floor's checker pass the threshold and glow; the grey squares
    // stay far below it.
    auto* f = new uBloomFilter();
    f->mParam.mBloomThrethold = kFiltersBloomThreshold;
    return f;
}
cUnit* makeToneMap() {
    // The Reinhard curve at a fixed exposure of 2: the luminance held at 1 (its bounds equal) over a
    // middle grey of a half. The floor brightens, the highlights roll off toward white.
    auto* f = new uToneMapControl();
    f->mToneMapType = 2;
    f->mMidGray = 0.5f;
    f->mMinLuminance = 1.0f;
    f->mMaxLuminance = 1.0f;
    return f;
}
cUnit* makeAmbientOcclusion() {
    // Radii in the scene's units, about the boxes' half side: the creases where the boxes stand darken.
    auto* f = new uAmbientOcclusionFilter();
    f->mLocalSpaceOccRadius = 8.0f;
    f->mGlobalSpaceOccRadius = 16.0f;
    f->mMaxRadius = 0.3f;
    f->mIntensity = 1.5f;
    f->mIntensityDispersion = 48.0f;
    return f;
}
cUnit* makeDepthOfField() {
    auto* f = new uDOFFilter();
    f->mBlurCount = 2;
    return f;
}
cUnit* makeBokeh() {
    // Focused on the boxes (about 125 units away), the far floor and the horizon out of focus, the
    // near field on.
    auto* f = new uBokehFilter();
    f->setFocal(125.0f);
    f->setNear(60.0f);
    f->setFar(400.0f);
    f->mDisableNear = false;
    return f;
}
cUnit* makeRadialBlur() {
    return new uRadialBlurFilter();
}
cUnit* makeMotionBlur() {
    return new uMotionBlurFilter();
}
cUnit* makeGodRays() {
    // A low sun ahead of the camera, just above the floor's far edge; the bright squares cast the
    // shafts (no sky mask: the background is the clear colour, not a sky).
    auto* f = new uGodRaysFilter();
    f->mParam.mDirection =
        Vector3{kFiltersRaysDirection[0], kFiltersRaysDirection[1], kFiltersRaysDirection[2], 0.0f};
    f->setCutoff(false);
    f->setUseGray(true);
    f->mParam.mThreshold = kFiltersRaysThreshold;
    f->mParam.mColor =
        Vector4{kFiltersRaysColour[0], kFiltersRaysColour[1], kFiltersRaysColour[2], kFiltersRaysColour[3]};
    return f;
}
cUnit* makeFishEye() {
    return new uFishEyeFilter();
}
cUnit* makeColourFog() {
    return new uColorFogFilter();
}
cUnit* makeLightScattering() {
    return new uLightScatteringFilter();
}

// By the order of kFiltersNames.
using FilterMaker = cUnit* (*)();
constexpr FilterMaker kMakers[] = {
    makeTVNoise,
    makeTVBand,
    makeCrossFade,
    makeChromaticAberration,
    makeEdgeAntiAliasing,
    makeColourCorrection,
    makeMultiColourCorrection,
    makeHaze,
    makeVolumeNoise,
    makeOutline,
    makeBlur,
    makeBloom,
    makeToneMap,
    makeAmbientOcclusion,
    makeDepthOfField,
    makeBokeh,
    makeRadialBlur,
    makeMotionBlur,
    makeGodRays,
    makeFishEye,
    makeColourFog,
    makeLightScattering,
};
static_assert(std::size(kMakers) == std::size(kFiltersNames));

u32 channelOf(u32 pixel, u32 k) {
    return (pixel >> (16 - 8 * k)) & 0xFF;
}

} // namespace
} // namespace filtersscene

const char* filtersSceneNames() {
    static const std::string names = [] {
        std::string all;
        for (const char* name : kFiltersNames)
            all += (all.empty() ? "" : ", ") + std::string(name);
        return all;
    }();
    return names.c_str();
}

bool filtersSceneKnows(const std::string& name) {
    return std::any_of(std::begin(kFiltersNames), std::end(kFiltersNames),
                       [&](const char* known) { return name == known; });
}

u32 filtersWindowFrames(const std::string& name) {
    return name == "cross-fade" ? kFiltersFadeWindowFrames : kFiltersWindowFrames;
}

u32 filtersSceneFrames(const std::string& only) {
    // The reference's window, the filters' and the frame that shows the last of them.
    if (!only.empty())
        return kFiltersWindowFrames + filtersWindowFrames(only) + 1;
    u32 frames = kFiltersWindowFrames + 1;
    for (const char* name : kFiltersNames)
        frames += filtersWindowFrames(name);
    return frames;
}

struct FiltersScene::Parts {
    std::unique_ptr<LitModelKit> kit;
    sUnit* units = nullptr;
    u32 line = 0;
    port::gpu::KeptPictureSink* pictures = nullptr;
    std::vector<u32> kinds; // indices into kFiltersNames
    // The first frame of each window (the reference's, then the filters'), and the frame after the
    // last.
    std::vector<u32> starts;
    bool keepLast = false; // one filter: on until the run ends
    // Owned by the unit manager.
    uMotionCamera* camera = nullptr;
    sCamera* cameras = nullptr;
    cUnit* filter = nullptr;
    bool feeds = false; // the window's filter is the multi colour correction
    port::gpu::KeptPicture reference;
};

FiltersScene::FiltersScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

FiltersScene::~FiltersScene() = default;

std::unique_ptr<FiltersScene> FiltersScene::start(sUnit& units, sCamera& cameras, u32 line,
                                                  port::gpu::KeptPictureSink* pictures,
                                                  const std::string& only) {
    namespace F = filtersscene;
    sRender* render = sRender::spInstance;
    const LitVertexFormats formats = litVertexFormats();
    if (render == nullptr || formats.lit < 0 || pictures == nullptr) {
        std::fprintf(stderr, "apprun: filters: no render system, model layout or picture sink\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->units = &units;
    parts->line = line;
    parts->pictures = pictures;
    parts->cameras = &cameras;
    for (u32 i = 0; i < std::size(kFiltersNames); ++i)
        if (only.empty() || only == kFiltersNames[i])
            parts->kinds.push_back(i);
    parts->keepLast = !only.empty();
    parts->starts = {0, kFiltersWindowFrames};
    for (u32 kind : parts->kinds)
        parts->starts.push_back(parts->starts.back() + filtersWindowFrames(kFiltersNames[kind]));
    parts->kit = LitModelKit::start("filters");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    const f32 floorHalf[3] = {F::kFloorHalf, F::kFloorDepth / 2.0f, F::kFloorHalf};
    const f32 boxHalf[3] = {F::kBoxHalf, F::kBoxHalf, F::kBoxHalf};
    const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
    const model_fixtures::LitMesh boxMesh = model_fixtures::litBox(boxHalf);
    rModel* floorModel = parts->kit->enterModel(
        "apprun\\filters_floor", {{"floor", F::kFloorColour, false}},
        model_fixtures::litModelFile({{&floorMesh, 1, 0}}, {"floor"}, format, ModelParam::kModelTechnique));
    rModel* boxModel = parts->kit->enterModel(
        "apprun\\filters_box", {{"box", F::kBoxColour, false}},
        model_fixtures::litModelFile({{&boxMesh, 1, 0}}, {"box"}, format, ModelParam::kModelTechnique));
    if (floorModel == nullptr || boxModel == nullptr)
        return nullptr;

    std::vector<cUnit*> made;
    auto* floor = new uBaseModel();
    floor->setModel(floorModel);
    floor->mPos = Vector3{0.0f, -F::kFloorDepth / 2.0f, 0.0f, 0.0f};
    made.push_back(floor);
    for (const auto& at : F::kBoxAt) {
        auto* box = new uBaseModel();
        box->setModel(boxModel);
        box->mPos = Vector3{at[0], F::kBoxHalf, at[1], 0.0f};
        made.push_back(box);
    }
    auto* sky = new uHemiSphereLight();
    sky->mColor = Vector4{F::kSkyColour[0], F::kSkyColour[1], F::kSkyColour[2], 0.0f};
    sky->mRevColor = Vector4{F::kGroundColour[0], F::kGroundColour[1], F::kGroundColour[2], 0.0f};
    made.push_back(sky);
    auto* camera = new uMotionCamera();
    camera->mFov = F::kFov;
    camera->mNearPlane = F::kNear;
    camera->mFarPlane = F::kFar;
    parts->camera = camera;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: filters: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    auto* feeder = new filtersscene::FiltersFeeder();
    feeder->mpFilter = &parts->filter;
    feeder->mpFeeds = &parts->feeds;
    if (!units.add(line + 2, feeder)) {
        std::fprintf(stderr, "apprun: filters: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: filters: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kFiltersBackground;
    // The occlusion darkens the scene's ambient mask; the primary scene is made again with it at
    // the next display change, before the first frame.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrAmbientMask);
    auto scene = std::unique_ptr<FiltersScene>(new FiltersScene(std::move(parts)));
    scene->beginFrame(0);
    return scene;
}

u32 FiltersScene::frames() const {
    return mParts->starts.back() + 1;
}

bool FiltersScene::windowOf(u32 frame, u32& window, u32& offset) const {
    const std::vector<u32>& starts = mParts->starts;
    const auto next = std::upper_bound(starts.begin(), starts.end(), frame);
    if (next == starts.begin() || next == starts.end())
        return false;
    window = static_cast<u32>(next - starts.begin()) - 1;
    offset = frame - starts[window];
    return true;
}

void FiltersScene::beginFrame(u32 frame) {
    namespace F = filtersscene;
    mParts->camera->mCameraPos = F::point3(F::kEye);
    mParts->camera->mTargetPos = F::point3(F::kLook);
    u32 window = 0, offset = 0;
    if (!windowOf(frame, window, offset) || window == 0)
        return;
    const u32 kind = mParts->kinds[window - 1];
    // The motion blur smears by the camera's own motion: the camera turns while it is on.
    if (std::string(kFiltersNames[kind]) == "motion-blur") {
        const f32 look[3] = {F::kLook[0] + F::kMotionPan * static_cast<f32>(offset + 1), F::kLook[1],
                             F::kLook[2]};
        mParts->camera->mTargetPos = F::point3(look);
    }
    // The cross-fade holds the picture it captured while the live one loses its background.
    if (mParts->filter != nullptr && offset == kFiltersFadeFrame &&
        std::string(kFiltersNames[kind]) == "cross-fade")
        mParts->cameras->mBGColor = kFiltersFadeBackground;
    if (offset != 0 || mParts->filter != nullptr)
        return;
    cUnit* filter = F::kMakers[kind]();
    if (filter == nullptr) {
        std::fprintf(stderr, "apprun: filters: %s was not made\n", kFiltersNames[kind]);
        return;
    }
    filter->setDrawView(1u << 0);
    if (!mParts->units->add(mParts->line, filter)) {
        std::fprintf(stderr, "apprun: filters: the unit manager took no more units\n");
        delete filter;
        return;
    }
    mParts->filter = filter;
    mParts->feeds = std::string(kFiltersNames[kind]) == "multi-colour-correction";
}

void FiltersScene::endFrame(u32 frame) {
    namespace F = filtersscene;
    u32 window = 0, offset = 0;
    // The window's filter goes when its last frame is recorded; the next one comes in the frame after.
    if (windowOf(frame, window, offset) && frame + 1 == mParts->starts[window + 1] && window > 0 &&
        mParts->filter != nullptr && !mParts->keepLast) {
        mParts->filter->kill();
        mParts->filter = nullptr;
        mParts->feeds = false;
        mParts->cameras->mBGColor = kFiltersBackground;
    }
    // The picture kept at the end of this frame is the one drawn in the frame before.
    if (frame == 0 || !windowOf(frame - 1, window, offset) || frame != mParts->starts[window + 1])
        return;
    port::gpu::KeptPicture picture;
    if (!mParts->pictures->shareKept(picture)) {
        std::fprintf(stderr, "apprun: filters: no picture was kept\n");
        return;
    }
    if (window == 0) {
        mParts->reference = picture;
        std::printf("filters reference %ux%u, %zu filters\n", picture.width, picture.height,
                    mParts->kinds.size());
        return;
    }
    const char* name = kFiltersNames[mParts->kinds[window - 1]];
    const port::gpu::KeptPicture& before = mParts->reference;
    if (before.pixels == nullptr || picture.width != before.width || picture.height != before.height) {
        std::fprintf(stderr, "apprun: filters: %s: the picture is not the reference's size\n", name);
        return;
    }
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    u32 changed = 0, largest = 0;
    size_t at = 0;
    f64 sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        u32 most = 0;
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = F::channelOf(before.pixels[i], k), b = F::channelOf(picture.pixels[i], k);
            const u32 d = a > b ? a - b : b - a;
            sum += d;
            most = std::max(most, d);
        }
        changed += most > kFiltersChangedCode ? 1u : 0u;
        if (most > largest) {
            largest = most;
            at = i;
        }
    }
    auto pixelAt = [&](const port::gpu::KeptPicture& p, u32 x, u32 y) {
        return x < p.width && y < p.height ? p.pixels[static_cast<size_t>(y) * p.width + x] & 0xFFFFFF : 0u;
    };
    const u32 ax = static_cast<u32>(at % picture.width), ay = static_cast<u32>(at / picture.width);
    std::printf("filter %s: changed %u of %zu pixels mean %.3f max %u at %u %u before %06X after %06X", name,
                changed, count, sum / (3.0 * static_cast<f64>(count)), largest, ax, ay,
                pixelAt(before, ax, ay), pixelAt(picture, ax, ay));
    for (u32 p = 0; p < 2; ++p)
        std::printf(" probe %u %06X %06X", p, pixelAt(before, kFiltersProbe[p][0], kFiltersProbe[p][1]),
                    pixelAt(picture, kFiltersProbe[p][0], kFiltersProbe[p][1]));
    std::printf(" sky %06X %06X\n", pixelAt(before, kFiltersSkyPixel[0], kFiltersSkyPixel[1]),
                pixelAt(picture, kFiltersSkyPixel[0], kFiltersSkyPixel[1]));
}

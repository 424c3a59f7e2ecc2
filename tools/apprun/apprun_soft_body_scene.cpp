#include "tools/apprun/apprun_soft_body_scene.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/grass_wind.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/model/softbody/soft_body_model.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/material/material.h"
#include "engine/scene/environment/image_space_capture_unit.h"
#include "engine/sound/tables/sound_physics.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/dwm_file_writer.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/apprun/apprun_model_scene.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace softbodyscene {

namespace {

// The pass the quad draws in: the filters', after the scene.
constexpr u32 kQuadPass = 21;
constexpr u32 kMainView = 1u << 0;
constexpr u32 kCommonView = 1u << 9;

// The map's settings by number: the detailed wind, the image-space collision, never culled.
constexpr u32 kDetailedWindSetting = 2;
constexpr u32 kImageSpaceSetting = 8;
constexpr u32 kCullingSetting = 18;
// The file's setting words: the gravity (setting 21) takes three.
constexpr u32 settingWord(u32 n) {
    return n <= 21 ? n - 1 : n + 1;
}

// The time as the simulation keeps it, counted apart from it.
struct StepClock {
    f32 accum = 0.0f;
    u32 advance(f32 seconds, f32 step) {
        volatile f32 dt = seconds > 0.05f ? 0.05f : seconds;
        volatile f32 sum = accum + dt;
        u32 steps = 0;
        while (step > 0.0f && sum >= step && steps < 1000) {
            sum = sum - step;
            ++steps;
        }
        accum = steps != 0 ? 0.0f : static_cast<f32>(sum);
        return steps;
    }
};

// The simulation, noting what each of its frames did: the steps it took and those the scene's own
// clock gives, and the passes it recorded.
class SceneSoftBody : public uSimSoftBody {
public:
    void draw(cDraw* ctx) override {
        const u32 first = ctx->mTagNum;
        const bool initialising = mInitCount == 0;
        uSimSoftBody::draw(ctx);
        // The passes are the draws of the branch its tag closed.
        u8* commands = const_cast<u8*>(ctx->source().commandBase());
        u32 passes = 0;
        for (u32 k = first; k < ctx->mTagNum; ++k) {
            const u8* at = drawKeyCommand(commands, ctx->mpKeys[k]);
            DrawCommand command;
            std::memcpy(&command, at, sizeof command);
            if (command.type() != DrawCommandType::Branch)
                continue;
            DrawBranchRecord branch;
            std::memcpy(&branch, at, sizeof branch);
            if (branch.tagName == nullptr || std::strcmp(branch.tagName, "SoftBody") != 0)
                continue;
            for (u32 j = 0; j < branch.keyCount; ++j) {
                std::memcpy(&command, drawKeyCommand(commands, branch.keys[j]), sizeof command);
                passes += command.type() == DrawCommandType::Draw ? 1 : 0;
            }
        }
        // A frame past the gates always records its skinning pass.
        if (passes == 0)
            return;
        const sMain* main = sMain::spInstance;
        const f32 seconds = main != nullptr ? main->mDeltaTime / main->mFps : 0.0f;
        const u32 reference = mClock.advance(seconds, SimTimeStep);
        mSteps += mStepNum;
        mReference += initialising ? 2u : reference;
        mPasses += passes;
    }

    StepClock mClock;
    u32 mSteps = 0, mReference = 0, mPasses = 0; // since the last line
};

// Draws the capture's image over the picture, through the utility copy routine.
class CaptureQuad : public cUnit {
public:
    CaptureQuad() { setDrawMode(1); }
    void draw(cDraw* ctx) override {
        drawTextureQuad(ctx, mpCapture->mpTexDepthNorm, kSoftBodyQuadLeft, kSoftBodyQuadTop, kQuadPass);
    }
    const uISC* mpCapture = nullptr;
};

rDeformWeightMap* loadWeightMap() {
    model_fixtures::DwmFileSpec spec;
    spec.settings[settingWord(kDetailedWindSetting)] = 1;
    spec.settings[settingWord(kImageSpaceSetting)] = 1;
    spec.settings[settingWord(kCullingSetting)] = 0;
    spec.layers.push_back(model_fixtures::particleLayer(kSoftBodyRows));
    return model_fixtures::loadWeightMap(spec);
}

} // namespace

} // namespace softbodyscene

namespace SBS = softbodyscene;

struct SoftBodyScene::Parts {
    ~Parts() {
        for (cResource* resource :
             {static_cast<cResource*>(model), static_cast<cResource*>(map), static_cast<cResource*>(sounds)})
            if (resource != nullptr)
                cResource::release(resource);
    }
    // The scene's references.
    rModel* model = nullptr;
    rDeformWeightMap* map = nullptr;
    rSoundPhysicsSoftBody* sounds = nullptr;
    // Owned by the unit manager.
    SBS::SceneSoftBody* sim = nullptr;
};

SoftBodyScene::SoftBodyScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SoftBodyScene::~SoftBodyScene() = default;

std::unique_ptr<SoftBodyScene> SoftBodyScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const s32 format = packageVertexFormatNumber(kApprunPositionLayout);
    if (format < 0) {
        std::fprintf(stderr, "apprun: soft-body: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    const f32 low[3] = {-kSoftBodyBoxHalf, -kSoftBodyBoxHalf, -kSoftBodyBoxHalf};
    const f32 high[3] = {kSoftBodyBoxHalf, kSoftBodyBoxHalf, kSoftBodyBoxHalf};
    parts->model = loadSceneModel(apprunBoxModel(static_cast<u32>(format), low, high, 1).build().bytes,
                                  "apprun\\soft_body_box", "soft-body", "box");
    parts->map = SBS::loadWeightMap();
    parts->sounds = new rSoundPhysicsSoftBody();
    if (parts->model == nullptr || parts->map == nullptr) {
        if (parts->map == nullptr)
            std::fprintf(stderr, "apprun: soft-body: the weight map was refused\n");
        return nullptr;
    }

    auto* box = new uSoftBody();
    box->setModel(parts->model);
    if (nDraw::Material* material = apprunColourMaterial(kSoftBodyBoxColour)) {
        box->setMaterial(material, 0);
        material->release();
    }
    auto* sim = new SBS::SceneSoftBody();
    sim->setResSPS(parts->sounds);
    sim->setResWeightMap(parts->map);
    box->setSimSoftBody(sim);
    auto* wind = new uGrassWindDirection(Vector3{0.0f, 0.0f, 1.0f, 0.0f});
    wind->mAmplification = kSoftBodyWindAmplitude;
    auto* capture = new uISC();
    capture->setCamTargetUnit(box);
    capture->setDrawTargetUnit(0, box);
    auto* quad = new SBS::CaptureQuad();
    quad->mpCapture = capture;
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, kSoftBodyEyeDistance, 0.0f};
    camera->mFarPlane = 100000.0f;

    // A unit the manager refused is still ours; those it took it deletes. The capture draws before
    // the simulation reads it.
    cUnit* made[] = {box, capture, sim, wind, quad};
    for (size_t i = 0; i < std::size(made); ++i) {
        made[i]->setDrawView(SBS::kMainView);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: soft-body: the unit manager took no more units\n");
            for (size_t k = i; k < std::size(made); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    // The simulation steps where the frame's common units draw (view 9), before the views, and
    // notes in view 0 whether the box is seen.
    sim->setDrawMode(1);
    sim->setDrawView(SBS::kMainView | SBS::kCommonView);
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: soft-body: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    if (capture->mpTexDepthNorm == nullptr)
        capture->init();
    if (capture->mpTexDepthNorm == nullptr || sim->mpLevel == nullptr) {
        std::fprintf(stderr, "apprun: soft-body: the %s could not be made\n",
                     capture->mpTexDepthNorm == nullptr ? "capture's target" : "simulation's levels");
        return nullptr;
    }
    sim->setISC(capture);
    parts->sim = sim;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSoftBodyClearColour;
    return std::unique_ptr<SoftBodyScene>(new SoftBodyScene(std::move(parts)));
}

void SoftBodyScene::beginFrame(u32 frame) {
    // In the main system's frames, whatever rate the run is paced to.
    if (sMain* main = sMain::spInstance)
        main->mDeltaTime = kSoftBodyTicks[frame % std::size(kSoftBodyTicks)] * main->mFps / 60.0f;
}

void SoftBodyScene::endFrame(u32 frame) {
    if ((frame + 1) % kSoftBodyLineFrames != 0)
        return;
    SBS::SceneSoftBody& sim = *mParts->sim;
    std::printf("soft-body frame %u: steps %u reference %u passes %u readback %u of %u\n", frame + 1,
                sim.mSteps, sim.mReference, sim.mPasses, sim.mReadbackBytes,
                sim.getParticleSpeedCapacity() * 16);
    sim.mSteps = sim.mReference = sim.mPasses = 0;
}

/*
 * Puts a skinned walking figure, a sun and a camera into the unit manager and reports the pose of
 * the thighs at intervals. start() makes the model, loads the walk and hands the units over,
 * returning null at the first step that fails. Parts keeps what the scene itself holds, plus a
 * plain pointer to the figure. endFrame() reads the pose through that pointer, so it may run only
 * while the unit manager still has the figure.
 */
#include "tools/apprun/apprun_skin_scene.h"

#include "engine/app/motion_list.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/apprun/apprun_lit_models.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr char kFigurePath[] = "apprun\\model_skin_figure";
// The sun, from the camera's side and above (towards the light, not normalised).
constexpr f32 kSunDir[3] = {0.6f, 1.0f, 0.4f};

// The turn about x of a joint's world matrix, in degrees: its y axis (row 1) leaning towards +z.
f64 turnAboutX(const uModel& unit, u32 joint) {
    // The const_cast only allows the call of getJoint() on a const unit; the joint is read, not
    // changed.
    const uModel::Joint* j = const_cast<uModel&>(unit).getJoint(static_cast<s32>(joint));
    // A joint the unit lacks reads as 0 degrees, the same as a thigh that hangs straight.
    if (j == nullptr)
        return 0.0;
    // For a turn of 30 degrees row 1 is (0, 0.866, 0.5), and atan2(0.5, 0.866) gives 30 back. A
    // uniform scale cancels out of the ratio.
    return std::atan2(j->mWmat.m[1][2], j->mWmat.m[1][1]) * 180.0 / std::numbers::pi;
}

} // namespace

// The destructor's body runs before the members go, so the motion list is released while the bytes
// it reads still exist. It also cleans up after an early return of start(), where the list may
// still be null.
struct ModelSkinScene::Parts {
    ~Parts() {
        if (motions != nullptr)
            cResource::release(motions);
    }
    std::unique_ptr<LitModelKit> kit;
    std::vector<u8> motionBytes;    // the motion list reads its image in place
    rMotionList* motions = nullptr; // the scene's reference
    uModel* figure = nullptr;       // owned by the unit manager
};

ModelSkinScene::ModelSkinScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here, where Parts is complete, because the unique_ptr has to delete it.
ModelSkinScene::~ModelSkinScene() = default;

std::unique_ptr<ModelSkinScene> ModelSkinScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const LitVertexFormats formats = litVertexFormats();
    // A negative index means the layout is missing; the cast to u32 below relies on this test.
    if (formats.skinned < 0) {
        std::fprintf(stderr, "apprun: model-skin: the shader package has no skinned layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("model-skin");
    if (parts->kit == nullptr)
        return nullptr;
    rModel* model = parts->kit->enterModel(
        kFigurePath, {{"figure", kSkinFigureColour, true}},
        model_fixtures::figureModelFile(static_cast<u32>(formats.skinned), ModelParam::kModelTechnique));
    if (model == nullptr)
        return nullptr;
    parts->motionBytes = model_fixtures::figureWalkMotionList().build().bytes;
    parts->motions = new rMotionList();
    // The stream is a local, but the bytes under it belong to Parts and must not be resized once
    // the list is loaded.
    DvMemoryStream motionStream(parts->motionBytes.data(), static_cast<u32>(parts->motionBytes.size()),
                                DvMemoryStream::kModeReadable);
    if (!parts->motions->load(&motionStream)) {
        std::fprintf(stderr, "apprun: model-skin: the walk was refused\n");
        return nullptr;
    }

    auto* figure = new uModel();
    figure->setModel(model);
    figure->setMotionList(parts->motions, 0);
    figure->setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kSunDir[0], kSunDir[1], kSunDir[2], 0.0f};
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {kSkinTarget[0], kSkinTarget[1], kSkinTarget[2], 0.0f};
    camera->mCameraPos = {kSkinEye[0], kSkinEye[1], kSkinEye[2], 0.0f};
    camera->mFarPlane = 100000.0f;
    // A unit the manager refused is still ours.
    cUnit* made[2] = {figure, sun};
    for (u32 i = 0; i < 2; ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: model-skin: the unit manager took no more units\n");
            // If the sun is refused (i = 1), the figure already belongs to the manager, so only
            // the sun and the camera are deleted.
            for (u32 k = i; k < 2; ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: model-skin: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // The units are all with the manager by now, so this return gives up only the scene's own
    // parts.
    if (figure->mPaletteSlot < 0) {
        std::fprintf(stderr, "apprun: model-skin: the palette had no room for the figure's joints\n");
        return nullptr;
    }
    parts->figure = figure;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSkinClearColour;
    return std::unique_ptr<ModelSkinScene>(new ModelSkinScene(std::move(parts)));
}

void ModelSkinScene::endFrame(u32 frame) {
    if (frame % kSkinLineEvery != 0)
        return;
    const uModel& figure = *mParts->figure;
    std::printf("model-skin frame %u: joints %u motion frame %d left thigh %.3f right thigh %.3f palette "
                "writes %u\n",
                frame, figure.mJointNum, static_cast<s32>(std::floor(figure.mMotion[0].mFrame)),
                turnAboutX(figure, model_fixtures::FigureJoint::kLeftThigh),
                turnAboutX(figure, model_fixtures::FigureJoint::kRightThigh), figure.mPaletteWrites);
}

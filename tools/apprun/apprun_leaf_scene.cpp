#include "tools/apprun/apprun_leaf_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/leaf/facial_unit.h"
#include "engine/model/leaf/view_models.h"
#include "engine/model/model_unit.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/facial_fixtures.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/apprun/apprun_lit_models.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// The sun, from in front of the quad (towards the light, not normalised).
constexpr f32 kLeafSunDir[3] = {-0.2f, 0.4f, 1.0f};
// Joint numbers of the face model.
constexpr u8 kLeafFaceRoot = 0;
constexpr u8 kLeafFaceJaw = 1;
constexpr u8 kLeafFaceBrow = 2;
// Eye joint numbers the face model lacks: the eye pass turns nothing.
constexpr s32 kLeafNoEyeRight = 200;
constexpr s32 kLeafNoEyeLeft = 201;

// The quad, wound one way only (counter-clockwise seen from the camera): under the mirroring
// matrix its triangles reach the device the other way round. Its vertices face +z with the tangent
// along +x, the texture spread over its bounds (u across, v up).
model_fixtures::ModFileBuilder leafQuadModel(u32 format) {
    f32 low[2] = {kLeafQuadCorners[0][0], kLeafQuadCorners[0][1]};
    f32 high[2] = {low[0], low[1]};
    for (const auto& c : kLeafQuadCorners)
        for (u32 i = 0; i < 2; ++i) {
            low[i] = std::fmin(low[i], c[i]);
            high[i] = std::fmax(high[i], c[i]);
        }
    model_fixtures::LitMesh quad;
    for (const auto& c : kLeafQuadCorners)
        quad.vertices.push_back({{c[0], c[1], 0.0f},
                                 {0.0f, 0.0f, 1.0f},
                                 {(c[0] - low[0]) / (high[0] - low[0]), (c[1] - low[1]) / (high[1] - low[1])},
                                 {1.0f, 0.0f, 0.0f, 1.0f}});
    quad.indices = {0, 1, 2, 0, 2, 3};
    return model_fixtures::litModelFile({{&quad, 1, 0}}, {"quad"}, format, ModelParam::kModelTechnique);
}

model_fixtures::FacialPatternEntry leafFaceEntry(u8 channel, u8 form, u8 joint,
                                                 std::vector<std::array<f32, 4>> values) {
    model_fixtures::FacialPatternEntry e;
    e.channel = channel;
    e.form = form;
    e.jointNo = joint;
    e.values = std::move(values);
    return e;
}

// The jaw's translation and the brow's rotation, each with its neutral value and expression 1's.
model_fixtures::FacialPatternWriter leafFacePattern() {
    using namespace FacialPatternLayout;
    const f32 half = kLeafBrowTurn / 2;
    model_fixtures::FacialPatternWriter w;
    w.entries.push_back(
        leafFaceEntry(FacialChannel::Translation, kVectorExpressions, kLeafFaceJaw,
                      {{0.0f, kLeafJawNeutralY, 0.0f, 0.0f}, {0.0f, kLeafJawOpenY, 0.0f, 0.0f}}));
    w.entries.push_back(
        leafFaceEntry(FacialChannel::Rotation, kRotationExpressions, kLeafFaceBrow,
                      {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, std::sin(half), std::cos(half)}}));
    return w;
}

// Eye angles held at 0; expression 1's weight up to 1 at the peak and back to 0 at the end.
std::vector<std::vector<model_fixtures::FacialKey>> leafFaceTracks() {
    std::vector<std::vector<model_fixtures::FacialKey>> tracks(uFacial::kEyeTracks, {{0, 0.0f}});
    tracks.push_back({{0, 0.0f},
                      {static_cast<s32>(kLeafWeightPeakFrame), 1.0f},
                      {static_cast<s32>(kLeafFaceFrames), 0.0f}});
    return tracks;
}

} // namespace

struct LeafModelsScene::Parts {
    std::unique_ptr<LitModelKit> kit; // the quad, its material list and textures
    std::unique_ptr<model_fixtures::JointTableModel> face;
    std::unique_ptr<rFacialPattern> pattern;
    std::unique_ptr<rFacialAnimation> animation;
    // Owned by the unit manager.
    uBaseModel* original = nullptr;
    uModelSymmetry* mirror = nullptr;
    uModel* faceModel = nullptr;
    uFacial* facial = nullptr;
    uMotionCamera* camera = nullptr;
};

LeafModelsScene::LeafModelsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

LeafModelsScene::~LeafModelsScene() = default;

std::unique_ptr<LeafModelsScene> LeafModelsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: leaf-models: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("leaf-models");
    if (parts->kit == nullptr)
        return nullptr;
    // Both units draw the quad in the textured standard material of its list.
    rModel* quad = parts->kit->enterModel("apprun\\leaf_models_quad", {{"quad", kLeafQuadColour, true}},
                                          leafQuadModel(static_cast<u32>(formats.lit)));
    if (quad == nullptr)
        return nullptr;
    parts->face = model_fixtures::JointTableBuilder()
                      .joint(kLeafFaceRoot, 255)
                      .joint(kLeafFaceJaw, 0, 0.0f, kLeafJawNeutralY, 0.0f)
                      .joint(kLeafFaceBrow, 0, 0.0f, 20.0f, 0.0f)
                      .buildModel();
    parts->pattern = model_fixtures::makeFacialPattern(leafFacePattern());
    parts->animation = model_fixtures::makeFacialAnimation(leafFaceTracks(), kLeafFaceFrames, kLeafNoEyeRight,
                                                           kLeafNoEyeLeft);
    if (parts->pattern == nullptr || parts->animation == nullptr) {
        std::fprintf(stderr, "apprun: leaf-models: the face pattern or animation was refused\n");
        return nullptr;
    }

    auto* original = new uBaseModel();
    original->setModel(quad);
    original->setDrawView(1u << 0);
    // The same model through a world matrix reflected about x = 0.
    auto* mirror = new uModelSymmetry();
    mirror->setModel(quad);
    mirror->setDrawView(1u << 0);
    mirror->mScale = {-1.0f, 1.0f, 1.0f, 0.0f};
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kLeafSunDir[0], kLeafSunDir[1], kLeafSunDir[2], 0.0f};
    sun->setDrawView(1u << 0);

    auto* faceModel = new uModel();
    faceModel->setModel(parts->face->get());
    faceModel->setDrawView(0);
    auto* facial = new uFacial();
    facial->setModel(faceModel);
    facial->setPattern(parts->pattern.get());
    facial->setAnimation(parts->animation.get());

    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, static_cast<f32>(kLeafCameraDistance), 0.0f};
    camera->mFarPlane = 100000.0f;

    // The unit manager deletes what it took; the rest is still ours.
    struct Placed {
        cUnit* unit;
        u32 line;
    } const placed[] = {{original, line},      {mirror, line},     {sun, line},
                        {faceModel, line + 1}, {facial, line + 2}, {camera, line + 3}};
    for (u32 i = 0; i < std::size(placed); ++i) {
        if (!units.add(placed[i].line, placed[i].unit)) {
            std::fprintf(stderr, "apprun: leaf-models: the unit manager took no more units\n");
            for (u32 j = i; j < std::size(placed); ++j)
                delete placed[j].unit;
            return nullptr;
        }
    }
    parts->original = original;
    parts->mirror = mirror;
    parts->faceModel = faceModel;
    parts->facial = facial;
    parts->camera = camera;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kLeafClearColour;
    return std::unique_ptr<LeafModelsScene>(new LeafModelsScene(std::move(parts)));
}

void LeafModelsScene::endFrame(u32 frame) {
    const u32 run = frame + 1;
    if (run % kLeafLineEvery != 0)
        return;
    const uFacial& facial = *mParts->facial;
    uModel& face = *mParts->faceModel;
    const uModel::Joint* jaw = face.getJoint(kLeafFaceJaw);
    const uModel::Joint* brow = face.getJoint(kLeafFaceBrow);
    std::printf("leaf-models frame %u: facial frame %.3f weight %.3f jaw %.3f brow %.3f\n", run,
                facial.getFrame(), facial.getExpressionWeight(1), jaw != nullptr ? jaw->mTrans.y : 0.0f,
                brow != nullptr ? brow->mQuat.z : 0.0f);
}

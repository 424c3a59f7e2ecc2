#include "tools/apprun/apprun_skin_scene.h"

#include "engine/app/motion_list.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lmt_builder.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_model_scene.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr u32 kStride = 20; // x, y, z floats, four joint bytes, four weight bytes
constexpr u32 kBarPart = 1;

// The bar's two quads, each both ways round so that no cull mode hides it.
model_fixtures::ModFileBuilder barModel(u32 format) {
    model_fixtures::ModFileBuilder b;
    const f32 l = kSkinBarHalfLength, w = kSkinBarHalfWidth;
    b.sphere[3] = 1.5f * l;
    b.boxMin[0] = b.boxMin[1] = -l;
    b.boxMax[0] = b.boxMax[1] = l;
    b.boxMin[2] = -w;
    b.boxMax[2] = w;
    // Joint 0 at (-l, 0, 0), joint 1 a length further, at the origin; each inverse bind matrix
    // undoes its joint's place in the bind pose.
    model_fixtures::ModJoint root;
    root.no = 0;
    root.offset[0] = -l;
    root.rest.m[3][0] = -l;
    root.invBind.m[3][0] = l;
    model_fixtures::ModJoint arm;
    arm.no = 1;
    arm.parent = 0;
    arm.offset[0] = l;
    arm.rest.m[3][0] = l;
    b.joints = {root, arm};
    b.parts = {kBarPart};
    b.materials = {"bar"};
    const struct {
        f32 x0, x1;
        u8 joint;
    } halves[2] = {{-l, 0.0f, 0}, {0.0f, l, 1}};
    for (const auto& h : halves) {
        const f32 corners[4][2] = {{h.x0, -w}, {h.x1, -w}, {h.x1, w}, {h.x0, w}};
        for (const auto& c : corners) {
            const f32 position[3] = {c[0], c[1], 0.0f};
            const auto* bytes = reinterpret_cast<const u8*>(position);
            b.vertices.insert(b.vertices.end(), bytes, bytes + sizeof position);
            b.vertices.insert(b.vertices.end(), {h.joint, 0, 0, 0, 255, 0, 0, 0});
        }
    }
    b.vertexNum = 8;
    for (u16 q = 0; q < 2; ++q) {
        const u16 v = static_cast<u16>(4 * q);
        b.indices.insert(b.indices.end(), {v, static_cast<u16>(v + 1), static_cast<u16>(v + 2), v,
                                           static_cast<u16>(v + 2), static_cast<u16>(v + 3)});
        b.indices.insert(b.indices.end(), {v, static_cast<u16>(v + 2), static_cast<u16>(v + 1), v,
                                           static_cast<u16>(v + 3), static_cast<u16>(v + 2)});
    }
    b.polygonNum = 8;
    model_fixtures::ModPrimitiveSpec spec;
    spec.partsNo = kBarPart;
    spec.material = 0;
    spec.lodMask = 1;
    spec.stride = kStride;
    spec.vertexFormat = format;
    spec.technique = ModelParam::kModelTechnique;
    spec.firstIndex = 0;
    spec.indexCount = static_cast<u32>(b.indices.size());
    b.primitives.push_back(spec);
    return b;
}

// One motion: joint 1 turned about z by kSkinBendStep degrees a frame, a float key a frame, and
// held at its last.
std::vector<u8> bendMotionList() {
    model_fixtures::LmtTrack track;
    track.kind = 9;
    track.channel = 0;
    track.jointNo = 1;
    for (u32 f = 0; f <= kSkinBendFrames; ++f) {
        const f64 half = 0.5 * kSkinBendStep * f * std::numbers::pi / 180.0;
        model_fixtures::appendKey(track.keys,
                                  model_fixtures::packKind9Key(0.0f, 0.0f, static_cast<f32>(std::sin(half)),
                                                               static_cast<f32>(std::cos(half))));
    }
    model_fixtures::LmtMotion motion;
    motion.frames = kSkinBendFrames + 1;
    motion.tracks.push_back(track);
    model_fixtures::LmtBuilder b;
    b.motions.emplace_back(motion);
    return b.build().bytes;
}

} // namespace

struct ModelSkinScene::Parts {
    ~Parts() {
        if (model != nullptr)
            cResource::release(model);
        if (motions != nullptr)
            cResource::release(motions);
    }
    std::vector<u8> motionBytes; // the motion list reads its image in place
    rModel* model = nullptr;     // the scene's references
    rMotionList* motions = nullptr;
    uModel* bar = nullptr;           // owned by the unit manager
    uMotionCamera* camera = nullptr; // owned by the unit manager
};

ModelSkinScene::ModelSkinScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ModelSkinScene::~ModelSkinScene() = default;

std::unique_ptr<ModelSkinScene> ModelSkinScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const s32 format = packageVertexFormatNumber(ModelParam::kSkinnedLayout);
    if (format < 0) {
        std::fprintf(stderr, "apprun: model-skin: the shader package has no skinned layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> file = barModel(static_cast<u32>(format)).build().bytes;
    parts->model = new rModel();
    std::snprintf(parts->model->mPath, sizeof parts->model->mPath, "apprun\\model_skin_bar");
    DvMemoryStream modelStream(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                               DvMemoryStream::kModeReadable);
    if (!parts->model->load(&modelStream) || !parts->model->bindMaterials(nullptr)) {
        std::fprintf(stderr, "apprun: model-skin: the bar model was refused\n");
        return nullptr;
    }
    parts->motionBytes = bendMotionList();
    parts->motions = new rMotionList();
    DvMemoryStream motionStream(parts->motionBytes.data(), static_cast<u32>(parts->motionBytes.size()),
                                DvMemoryStream::kModeReadable);
    if (!parts->motions->load(&motionStream)) {
        std::fprintf(stderr, "apprun: model-skin: the bend motion was refused\n");
        return nullptr;
    }

    auto* bar = new uModel();
    bar->setModel(parts->model);
    if (nDraw::Material* material = apprunColourMaterial(kSkinBarColour)) {
        bar->setMaterial(material, 0);
        material->release();
    }
    bar->setDrawView(1u << 0);
    bar->setMotionList(parts->motions, 0);
    bar->setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, static_cast<f32>(kSkinCameraDistance), 0.0f};
    camera->mFarPlane = 100000.0f;
    const bool barAdded = units.add(line, bar);
    if (!barAdded || !units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: model-skin: the unit manager took no more units\n");
        if (!barAdded)
            delete bar;
        delete camera;
        return nullptr;
    }
    if (bar->mPaletteSlot < 0) {
        std::fprintf(stderr, "apprun: model-skin: the palette had no room for the bar's joints\n");
        return nullptr;
    }
    parts->bar = bar;
    parts->camera = camera;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSkinClearColour;
    return std::unique_ptr<ModelSkinScene>(new ModelSkinScene(std::move(parts)));
}

void ModelSkinScene::endFrame(u32 frame) {
    if (frame % kSkinLineEvery != 0 && frame != kSkinBendFrames)
        return;
    const uModel& bar = *mParts->bar;
    const uModel::Joint* arm = const_cast<uModel&>(bar).getJoint(1);
    const f64 angle =
        arm != nullptr ? std::atan2(arm->mWmat.m[0][1], arm->mWmat.m[0][0]) * 180.0 / std::numbers::pi : 0.0;
    std::printf("model-skin frame %u: joint 1 angle %.3f palette writes %u\n", frame, angle,
                bar.mPaletteWrites);
}

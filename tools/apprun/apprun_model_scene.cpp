#include "tools/apprun/apprun_model_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The opaque pass the level materials draw in.
constexpr u32 kOpaquePass = 11;
// CBMaterial: gBaseColor (two registers) and gTexCoordScaleOffset (two).
constexpr u32 kMaterialBlockWords = 16;

// One primitive of the box: its detail level, its indices and the technique its file names.
struct BoxPrimitive {
    u32 level; // index into kModelLodLevelColour: 0, 1, 2 for masks 1, 2, 4
    u32 firstIndex;
    u32 indexCount;
    u32 technique;
};

// The 36 indices go six a face. Level 1 draws
// the box in four pieces, levels 2 and 4 in two halves; the levels' own techniques are all the
// package's model programs.
constexpr BoxPrimitive kBoxPrimitives[8] = {
    {0, 0, 12, ModelParam::kModelTechnique},    {0, 12, 12, ModelParam::kModelTechnique},
    {0, 24, 6, ModelParam::kModelTechnique},    {0, 30, 6, ModelParam::kModelTechnique},
    {1, 0, 18, ModelParam::kWaveTechniqueA},    {1, 18, 18, ModelParam::kWaveTechniqueB},
    {2, 0, 18, ModelParam::kSpecialTechniqueA}, {2, 18, 18, ModelParam::kSpecialTechniqueB},
};

} // namespace

s32 packageVertexFormatNumber(u32 layout) {
    sShader2* shader = sShader2::spInstance;
    if (shader == nullptr || shader->mpShader == nullptr)
        return -1;
    s32 seen = 0;
    for (u32 i = 1; i < shader->objectCount(); ++i) {
        if (shader->mpShader->getObject(i).kind() != ShaderObjectKind::kVertexFormat)
            continue;
        if (ModelParam::sameName(shader->getHandle(i), layout))
            return seen;
        ++seen;
    }
    return -1;
}

namespace {

// The eight corners (corner i: x from bit 0, y from bit 1, z from bit 2) and twelve triangles of the
// box from `low` to `high`, two a face with the corners in order around it.
void appendBoxGeometry(model_fixtures::ModFileBuilder& b, const f32 low[3], const f32 high[3]) {
    for (u32 i = 0; i < 8; ++i) {
        const f32 corner[3] = {(i & 1) != 0 ? high[0] : low[0], (i & 2) != 0 ? high[1] : low[1],
                               (i & 4) != 0 ? high[2] : low[2]};
        const auto* bytes = reinterpret_cast<const u8*>(corner);
        b.vertices.insert(b.vertices.end(), bytes, bytes + sizeof corner);
    }
    b.vertexNum = 8;
    const u16 faces[6][4] = {{4, 5, 7, 6}, {0, 2, 3, 1}, {0, 4, 6, 2},
                             {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4}};
    for (const auto& f : faces)
        b.indices.insert(b.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    b.polygonNum = 12;
}

// The model fixtures' lit box (four vertices a face, with normals, tangents and texture
// coordinates), its 36 indices split into the levels' primitives.
model_fixtures::ModFileBuilder boxModel(u32 format) {
    const f32 h = kModelLodHalfSize;
    const f32 half[3] = {h, h, h};
    const model_fixtures::LitMesh box = model_fixtures::litBox(half);
    model_fixtures::ModFileBuilder b = model_fixtures::litModelFile(
        {{&box, 1, 0}}, {"level1", "level2", "level4"}, format, ModelParam::kModelTechnique, 1000, 3000);
    b.parts = {kModelLodPart};
    b.primitives.clear();
    for (const BoxPrimitive& p : kBoxPrimitives) {
        model_fixtures::ModPrimitiveSpec spec;
        spec.partsNo = kModelLodPart;
        spec.material = p.level;
        spec.lodMask = 1u << p.level;
        spec.stride = sizeof(model_fixtures::LitVertex);
        spec.vertexFormat = format;
        spec.technique = p.technique;
        spec.firstIndex = p.firstIndex;
        spec.indexCount = p.indexCount;
        b.primitives.push_back(spec);
    }
    return b;
}

} // namespace

model_fixtures::ModFileBuilder apprunBoxModel(u32 format, const f32 low[3], const f32 high[3], u32 drawKind) {
    constexpr u32 kBoxPart = 1;
    constexpr u32 kBoxStride = 12;
    model_fixtures::ModFileBuilder b;
    f32 squared = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        b.boxMin[i] = low[i];
        b.boxMax[i] = high[i];
        b.sphere[i] = (low[i] + high[i]) / 2.0f;
        squared += (high[i] - low[i]) * (high[i] - low[i]) / 4.0f;
    }
    b.sphere[3] = std::sqrt(squared);
    // Far past the scene: the finest level always.
    b.lodMiddle = 1000000;
    b.lodLow = 2000000;
    b.parts = {kBoxPart};
    b.materials = {"box"};
    appendBoxGeometry(b, low, high);
    model_fixtures::ModPrimitiveSpec spec;
    spec.drawKind = drawKind;
    spec.partsNo = kBoxPart;
    spec.material = 0;
    spec.lodMask = 1;
    spec.stride = kBoxStride;
    spec.vertexFormat = format;
    spec.technique = ModelParam::kModelTechnique;
    spec.firstIndex = 0;
    spec.indexCount = 36;
    b.primitives.push_back(spec);
    return b;
}

nDraw::Material* apprunColourMaterial(u32 colour) {
    auto* material = new nDraw::Material();
    alignas(16) f32 block[kMaterialBlockWords] = {};
    nDraw::MaterialParam entry;
    entry.head =
        nDraw::makeParamHead(nDraw::Material::kCommonBlock & 0xFFFu, nDraw::MaterialParamKind::kConstant);
    entry.value = reinterpret_cast<uintptr_t>(block);
    if (!material->setParameters(&entry, 1, block, sizeof block, true, "apprun")) {
        material->release();
        return nullptr;
    }
    const f32 rgba[4] = {static_cast<f32>((colour >> 16) & 0xFFu) / 255.0f,
                         static_cast<f32>((colour >> 8) & 0xFFu) / 255.0f,
                         static_cast<f32>(colour & 0xFFu) / 255.0f, 1.0f};
    material->setBaseColor(rgba);
    material->mFlags |= kOpaquePass << nDraw::MaterialFlag::kPassShift;
    return material;
}

namespace {

// The box: a base model that notes, each time the camera's context draws it, the distance and
// level it drew at and the indexed draws it recorded there.
class uLodBox : public uBaseModel {
public:
    void draw(cDraw* ctx) override {
        const u32 first = ctx->mTagNum;
        Vector4 position;
        getDrawPosition(&position);
        const f32 dx = position.x - ctx->mEyePosition[0];
        const f32 dy = position.y - ctx->mEyePosition[1];
        const f32 dz = position.z - ctx->mEyePosition[2];
        mDistance = static_cast<s32>(std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz)));
        mLevel = lodMaskAt(ctx, position);
        uBaseModel::draw(ctx);
        const u8* commands = ctx->source().commandBase();
        u32 draws = 0;
        for (u32 k = first; k < ctx->mTagNum; ++k) {
            DrawCommand command;
            std::memcpy(&command, drawKeyCommand(const_cast<u8*>(commands), ctx->mpKeys[k]), sizeof command);
            draws += command.type() == DrawCommandType::IndexedDraw ? 1 : 0;
        }
        mDraws = draws;
        mDrawn = true;
    }

    bool mDrawn = false;
    s32 mDistance = 0;
    s32 mLevel = 0;
    u32 mDraws = 0;
};

} // namespace

u32 modelLodDistance(u32 frame) {
    // (frame, distance) at the ends of the runs.
    constexpr u32 kRuns[][2] = {
        {0, kModelLodNear}, {60, 1000}, {80, 3000}, {kModelLodLastFrame, kModelLodFar}};
    const u32 f = frame % kModelLodCycleFrames;
    u32 r = 1;
    while (f > kRuns[r][0])
        ++r;
    const u32(&from)[2] = kRuns[r - 1];
    const u32(&to)[2] = kRuns[r];
    return from[1] + (to[1] - from[1]) * (f - from[0]) / (to[0] - from[0]);
}

struct ModelLodScene::Parts {
    std::unique_ptr<LitModelKit> kit; // the model, its material list and textures
    uLodBox* box = nullptr;           // owned by the unit manager
    uMotionCamera* camera = nullptr;  // owned by the unit manager
};

rModel* loadSceneModel(const std::vector<u8>& file, const char* path, const char* scene, const char* what) {
    auto* model = new rModel();
    std::snprintf(model->mPath, sizeof model->mPath, "%s", path);
    DvMemoryStream stream(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                          DvMemoryStream::kModeReadable);
    if (!model->load(&stream) || !model->bindMaterials(nullptr)) {
        std::fprintf(stderr, "apprun: %s: the %s model was refused\n", scene, what);
        cResource::release(model);
        return nullptr;
    }
    return model;
}

ModelLodScene::ModelLodScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ModelLodScene::~ModelLodScene() = default;

std::unique_ptr<ModelLodScene> ModelLodScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: model-lod: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("model-lod");
    if (parts->kit == nullptr)
        return nullptr;
    // One textured standard material a level, in the level's colour.
    rModel* model = parts->kit->enterModel("apprun\\model_lod_box",
                                           {{"level1", kModelLodLevelColour[0], true},
                                            {"level2", kModelLodLevelColour[1], true},
                                            {"level4", kModelLodLevelColour[2], true}},
                                           boxModel(static_cast<u32>(formats.lit)));
    if (model == nullptr)
        return nullptr;

    auto* box = new uLodBox();
    box->setModel(model);
    // Viewport 0 only.
    box->setDrawView(1u << 0);
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, static_cast<f32>(kModelLodNear), 0.0f};
    camera->mFarPlane = 100000.0f;
    // A sun from in front of the box, above and to the right: the faces the camera sees are lit.
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kModelLodSunDir[0], kModelLodSunDir[1], kModelLodSunDir[2], 0.0f};
    sun->setDrawView(1u << 0);
    // A unit the manager refused is still ours.
    const bool boxAdded = units.add(line, box);
    const bool sunAdded = boxAdded && units.add(line, sun);
    if (!sunAdded || !units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: model-lod: the unit manager took no more units\n");
        if (!boxAdded)
            delete box;
        if (!sunAdded)
            delete sun;
        delete camera;
        return nullptr;
    }
    parts->box = box;
    parts->camera = camera;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kModelLodClearColour;
    return std::unique_ptr<ModelLodScene>(new ModelLodScene(std::move(parts)));
}

void ModelLodScene::beginFrame(u32 frame) {
    mParts->camera->mCameraPos.z = static_cast<f32>(modelLodDistance(frame));
    mParts->box->setPartsVisible(kModelLodPart, frame % kModelLodCycleFrames < kModelLodHideFrame);
    mParts->box->mDrawn = false;
}

void ModelLodScene::endFrame(u32 frame) {
    const uLodBox& box = *mParts->box;
    if (box.mDrawn)
        std::printf("model-lod frame %u: distance %d level %d draws %u\n", frame, box.mDistance, box.mLevel,
                    box.mDraws);
    else
        std::printf("model-lod frame %u: distance - level - draws 0\n", frame);
}

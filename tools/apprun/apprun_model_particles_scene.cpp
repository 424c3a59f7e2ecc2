/*
 * Builds in memory the texture, material list, model and two effect lists that the scene needs,
 * then starts two effects and a camera as units and reports on them frame by frame. The start
 * fails as a whole: a refused step prints its reason and returns null, and viewport 0 is pointed
 * at the camera after the last step that can fail. Each effect counts, while it draws, the ring
 * commands that its draw adds to the primitive lists; the direct effect's count is taken and reset
 * when the frame's line is printed. The unit manager owns the units, so the scene reaches the
 * effects through unit references and tests these before use.
 */
#include "tools/apprun/apprun_model_particles_scene.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/material/material_std.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/material_file_writer.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/model_particles_effect.h"
#include "tools/apprun/apprun_model_scene.h"
#include "tools/maketex/tex_build.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace model_particles_scene {

namespace MpFx = effect_fixtures::ModelParticlesFx;

// A white texture: the ring's cells show their colour.
std::vector<u8> ringTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern("solid:FFFFFFFF", MpFx::kTextureSide, MpFx::kTextureSide, 1, 1, 0, picture,
                              error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: model-particles: the texture could not be made: %s\n", error.c_str());
        // The empty vector is the failure signal, which the caller tests before it makes a
        // resource from the bytes.
        return {};
    }
    return bytes;
}

// The opaque pass the models' material draws in.
constexpr u32 kOpaquePass = 11;
// CBMaterial: gBaseColor (two registers) and gTexCoordScaleOffset (two).
constexpr u32 kMaterialBlockWords = 16;
// The states the models' own technique draws in: opaque, depth tested and written, filled.
constexpr u32 kModelBlend = FilterParam::BlendOpaque;
constexpr u32 kModelDepth = GrassParam::kDepthState;
constexpr u32 kModelRaster = FilterParam::kRasterizer;

// A standard material of the opaque pass in `colour` (0x00RRGGBB), as the direct draws take only
// those; one reference for the caller, null when its block is refused.
nDraw::Material* standardColourMaterial(u32 colour) {
    auto* material = new nDraw::MaterialStd();
    alignas(16) f32 block[kMaterialBlockWords] = {};
    nDraw::MaterialParam entry;
    entry.head =
        nDraw::makeParamHead(nDraw::Material::kCommonBlock & 0xFFFu, nDraw::MaterialParamKind::kConstant);
    entry.value = reinterpret_cast<uintptr_t>(block);
    if (!material->setParameters(&entry, 1, block, sizeof block, true, "apprun")) {
        // The object came with one reference from new; releasing it here leaves nothing for the
        // caller to clean up.
        material->release();
        return nullptr;
    }
    // Each channel byte is scaled to 0..1, with alpha fixed at 1: 0xFF0000 gives (1, 0, 0, 1).
    const f32 rgba[4] = {static_cast<f32>((colour >> 16) & 0xFFu) / 255.0f,
                         static_cast<f32>((colour >> 8) & 0xFFu) / 255.0f,
                         static_cast<f32>(colour & 0xFFu) / 255.0f, 1.0f};
    material->setBaseColor(rgba);
    // The pass number is ORed into its bit field, so the other flags stay as the constructor and
    // setParameters left them.
    material->mFlags |= kOpaquePass << nDraw::MaterialFlag::kPassShift;
    // Its own state objects, as a material list's name them: a part drawn straight through a
    // primitive list has no technique states of its own and would keep whatever the draws before
    // it left (a particle batch's blend and depth).
    if (const sShader2* shaders = sShader2::spInstance) {
        // The runtime slots are indexed by the same state handles that the technique constants
        // name. Without a shader system the material keeps the state pointers it was constructed
        // with.
        const ShaderParamSlot* slots = shaders->runtimeSlots();
        material->mpBlendState = reinterpret_cast<nDraw::BlendState*>(slots[kModelBlend].value);
        material->mBlendHandle = kModelBlend;
        material->mpDepthStencilState = reinterpret_cast<nDraw::DepthStencilState*>(slots[kModelDepth].value);
        material->mpRasterizerState = reinterpret_cast<nDraw::RasterizerState*>(slots[kModelRaster].value);
    }
    return material;
}

// Record count of each primitive list at one moment. A list that is absent, or has no tag list
// yet, keeps 0, so whatever it records later counts as new from its first record.
struct ListMarks {
    u32 records[sPrimitive::kListCount] = {};
};

// Taken just before a draw and compared just after it by ringCommandsSince. Without a primitive
// system all marks are 0.
ListMarks primitiveMarks() {
    ListMarks out;
    const sPrimitive* primitive = sPrimitive::spInstance;
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
        if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
            out.records[i] = list->tagList()->recordCount();
    return out;
}

// The ring's commands since `before`: those whose vertices carry its vertex word.
u32 ringCommandsSince(const ListMarks& before) {
    u32 n = 0;
    const sPrimitive* primitive = sPrimitive::spInstance;
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i) {
        const cPrim* list = primitive->list(i);
        const cPrimTagList* tags = list != nullptr ? list->tagList() : nullptr;
        // Starts at the mark, so records of earlier draws are passed over: with a mark of 5 and 8
        // records now, records 5, 6 and 7 are looked at. If the count has not grown, the loop does
        // not run.
        for (u32 r = before.records[i]; tags != nullptr && r < tags->recordCount(); ++r) {
            const PrimRecord& record = tags->recordBase()[r];
            if (record.mpVertices == nullptr || record.mVertexCount == 0)
                continue;
            u16 word = 0;
            // The word of the first vertex stands for the whole record. It is copied out by byte
            // offset because the record may hold vertices of another kind; the test above ensures
            // there is a vertex to read from.
            std::memcpy(&word,
                        static_cast<const u8*>(record.mpVertices) + offsetof(PrimModelVertex, mVertexWord),
                        sizeof word);
            n += word == MpFx::kRingVertexWord ? 1 : 0;
        }
    }
    return n;
}

// An effect held at one place, counting the ring commands its draws add.
class PlacedEffect : public uEffect {
public:
    explicit PlacedEffect(const Vector3& place) : mPlace(place) {}
    void move() override {
        // Written again before each base move, so the elements are moved from the fixed place
        // whatever happened to the position since the last frame.
        mPos = mPlace;
        uEffect::move();
    }
    void draw(cDraw* context) override {
        const ListMarks before = primitiveMarks();
        uEffect::draw(context);
        // Adds up rather than assigns, so several draws between two reads of the count are all
        // included.
        mRingCommands += ringCommandsSince(before);
    }
    // Reads and clears in one step: each call returns the commands added since the call before.
    u32 takeRingCommands() {
        const u32 n = mRingCommands;
        mRingCommands = 0;
        return n;
    }

private:
    Vector3 mPlace;
    u32 mRingCommands = 0;
};

// Walks the generator's chain of active particles. An element that is null or not a particle
// generator gives 0.
u32 liveParticles(const cParticleManager* element) {
    const auto* generator = dynamic_cast<const cParticleGenerator*>(element);
    u32 n = 0;
    for (const ParticleRecord* p = generator != nullptr ? generator->mpActiveHead : nullptr; p != nullptr;
         p = p->mpNext)
        ++n;
    return n;
}

// Counts model units that are being created or alive; a unit in another state, such as one already
// killed, is left out although it may still be linked in the line.
u32 modelUnitsAlive(sUnit& units, u32 line) {
    u32 n = 0;
    for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine())
        n += dynamic_cast<uSynchroModel*>(u) != nullptr &&
                     (u->getBeFlag() == cUnit::kBeCreated || u->getBeFlag() == cUnit::kBeAlive)
                 ? 1
                 : 0;
    return n;
}

} // namespace model_particles_scene

using namespace model_particles_scene;

struct ModelParticlesScene::Parts {
    // Released from the last: the lists first, which hold references on the model.
    effect_fixtures::HeldResource texture, materials, model, list, unitList;
    // Not owned: endFrame walks its lines, so the manager must outlive the last call of endFrame.
    sUnit* units = nullptr;
    UnitRef direct;   // a PlacedEffect, owned by the unit manager
    UnitRef unitMode; // likewise
};

ModelParticlesScene::ModelParticlesScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because the unique pointer can destroy Parts only where the type is complete.
ModelParticlesScene::~ModelParticlesScene() = default;

std::unique_ptr<ModelParticlesScene> ModelParticlesScene::start(sEffect& effects, sUnit& units,
                                                                sCamera& cameras, u32 line) {
    // A negative number means the package lacks the layout; it is tested before the casts to
    // unsigned below.
    const s32 format = packageVertexFormatNumber(kApprunPositionLayout);
    if (format < 0) {
        std::fprintf(stderr, "apprun: model-particles: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = ringTextureFile();
    if (texture.empty())
        return nullptr;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, MpFx::kTextureName, texture);
    // An empty material list of the model's name, so that the model binds no file of its own; its
    // one material is then the scene's standard one.
    mrltest::MrlFile materials;
    materials.packageVersion = drawFrameSource()->packageVersion();
    parts->materials =
        effect_fixtures::resourceFromBytes(&rMaterial::sDTI, MpFx::kModelName, materials.build());
    // Made after the material list of the same name, which has to exist by the time the model
    // looks for its materials.
    parts->model = effect_fixtures::resourceFromBytes(
        &rModel::sDTI, MpFx::kModelName,
        effect_fixtures::modelParticlesModel(static_cast<u32>(format), ModelParam::kModelTechnique)
            .build()
            .bytes);
    rModel* model = parts->model.as<rModel>();
    // Held by this function until it is stored in the model, so the failure branch below has to
    // release it.
    nDraw::Material* material = standardColourMaterial(kModelParticlesColour);
    if (!parts->texture || !parts->materials || model == nullptr || model->mMaterialNum != 1 ||
        material == nullptr) {
        std::fprintf(stderr, "apprun: model-particles: the %s was refused\n",
                     !parts->texture       ? "texture"
                     : !parts->materials   ? "material list"
                     : material == nullptr ? "material"
                                           : "model");
        if (material != nullptr)
            material->release();
        return nullptr;
    }
    // The slot owns a reference, so the material the model loaded with is released before the
    // pointer is overwritten.
    if (model->mpMaterial[0] != nullptr)
        model->mpMaterial[0]->release();
    model->mpMaterial[0] = material; // the model's reference
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, MpFx::kListName,
                                                     effect_fixtures::modelParticlesList().bytes);
    parts->unitList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, MpFx::kUnitListName,
                                                         effect_fixtures::modelParticlesUnitList().bytes);
    if (!parts->list || !parts->unitList) {
        std::fprintf(stderr, "apprun: model-particles: an effect list was refused\n");
        return nullptr;
    }
    const Vector3 places[2] = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, -kModelParticlesUnitDrop, 0.0f, 1.0f}};
    const effect_fixtures::HeldResource* lists[2] = {&parts->list, &parts->unitList};
    UnitRef* refs[2] = {&parts->direct, &parts->unitMode};
    // The three arrays run in parallel: index 0 is the direct effect at the origin, index 1 the
    // unit-mode effect 2 units below it.
    for (u32 e = 0; e < 2; ++e) {
        auto* effect = new PlacedEffect(places[e]);
        if (!units.add(line, effect)) {
            std::fprintf(stderr, "apprun: model-particles: the unit manager took no more units\n");
            // A refused unit still belongs to the caller.
            delete effect;
            return nullptr;
        }
        effect->setParticleVolume(2);
        effect->setup(lists[e]->as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
        if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
            std::fprintf(stderr, "apprun: model-particles: the %s effect built no elements (flags %08x)\n",
                         e == 0 ? "direct" : "unit-mode", effect->mEffectFlags);
            // The manager has already taken this unit, so it is ended through kill and not
            // deleted.
            effect->kill();
            return nullptr;
        }
        *refs[e] = UnitRef(effect);
    }
    auto* camera = new uMotionCamera();
    camera->mFov = kModelParticlesFov;
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, kModelParticlesEyeZ, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: model-particles: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // Set on the effect system itself, so the rate is not limited to this scene's two effects.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->units = &units;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The colour constant has no alpha, so the top byte is filled in: 0x000000 becomes 0xFF000000.
    cameras.mBGColor = 0xFF000000u | kModelParticlesClearColour;
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<ModelParticlesScene>(new ModelParticlesScene(std::move(parts)));
}

void ModelParticlesScene::beginFrame(u32 frame) {
    if (frame != kModelParticlesEndFrame)
        return;
    // The equality test above makes this happen once, at frame 240; the reference gives null if
    // the unit has already gone.
    if (cUnit* effect = mParts->unitMode.get())
        effect->kill();
}

void ModelParticlesScene::endFrame(u32 frame) {
    u32 rings = 0, commands = 0, models = 0;
    // The cast is sound because start stores nothing but a PlacedEffect in this reference. Once
    // the unit is no longer alive, the three counts print as 0.
    if (auto* direct = static_cast<PlacedEffect*>(mParts->direct.alive())) {
        commands = direct->takeRingCommands();
        const cParticleManager* ring = direct->mpManagerTop;
        rings = liveParticles(ring);
        // Relies on the order of elements in the direct list: the ring first, the model particles
        // next.
        models = ring != nullptr ? liveParticles(ring->mpNext) : 0;
    }
    // Frames count from 0 here but from 1 in the output, so the line for frame 240, where the
    // unit-mode effect is killed, reads 241. The model units are looked up on the effect system's
    // own move line for spawned units, not on the line given to start.
    std::printf("model-particles frame %u: rings %u commands %u models %u units %u\n", frame + 1, rings,
                commands, models, modelUnitsAlive(*mParts->units, sEffect::getSpawnedUnitMoveLine()));
}

/*
 * Shows one hand-made billboard effect and a set of effects created from a meta-set record file,
 * and prints their counts each time a frame ends. The builders in the namespace write the texture,
 * effect list, vertex ring and meta set as bytes in memory; start turns these and a cell animation
 * into resources, adds the units and the camera, then binds list and ring to the effects. The
 * counting unit adds up what its own draws record, and endFrame prints that sum and clears it. The
 * unit manager owns the units, while the scene holds the resource handles and plain pointers to
 * two of the units.
 */
#include "tools/apprun/apprun_simple_effect_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/containers/dv_array.h"
#include "engine/effect/metaset/metaset_resource.h"
#include "engine/effect/metaset/metaset_unit.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/effect/simple/simple_effect.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/mst_builder.h"
#include "tools/maketex/tex_build.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace simple_effect_scene {

using effect_fixtures::EflBuilder;

constexpr const char* kSimpleSceneTextureName = "tex\\apprun\\simple_white";
constexpr const char* kSimpleSceneAnimName = "fx\\apprun\\simple_cell";
constexpr const char* kSimpleSceneListName = "fx\\apprun\\simple_ring";
constexpr const char* kSimpleSceneRingName = "fx\\apprun\\simple_ring_vertices";
constexpr const char* kSimpleSceneMetaName = "fx\\apprun\\simple_meta";
constexpr u32 kSimpleSceneBlockBytes = 0x200;

// A white texture: the squares show their colour.
std::vector<u8> simpleSceneTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The two steps share the error string, and the file is built only when the pattern succeeded.
    // An empty vector is the sign of failure that start tests for.
    if (!maketex::makePattern("solid:FFFFFFFF", kSimpleEffectCellSide, kSimpleEffectCellSide, 1, 1, 0,
                              picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: simple-effect: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// One Billboard element drawn in the scene's colour pass: opaque squares of kSimpleEffectSize, scalar 1,
// shade 1, upright, the texture's one cell; its joint block puts no offset on the ring.
std::vector<u8> simpleSceneListFile() {
    EflBuilder list(1, 1);
    list.baseFps(60.0f);
    const u32 joint = list.addBlock(64);
    list.joint(0, joint);
    const u32 common = list.addCommonBlock();
    list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 5);
    const u32 particle = list.addBlock(kSimpleSceneBlockBytes);
    // These names have to equal the ones under which start registers the texture and the cell
    // animation, hence the shared constants.
    list.name(particle, ParticleBlock::kTextures, kSimpleSceneTextureName)
        .name(particle, ParticleBlock::kAnimName, kSimpleSceneAnimName);
    list.u8At(particle, SimpleBlock::kDrawPass, 1);
    list.u32At(particle, SimpleBlock::kColorPair, kSimpleEffectColour)
        .u32At(particle, SimpleBlock::kColorPair + 4, kSimpleEffectColour);
    list.f32At(particle, SimpleBlock::kScalarBase, 1.0f)
        .f32At(particle, SimpleBlock::kScaleBase, kSimpleEffectSize)
        .f32At(particle, SimpleBlock::kValueC, 1.0f);
    // This block stays as addBlock made it; the element still needs an offset for its third entry.
    const u32 third = list.addBlock(64);
    const u32 draw = list.addDrawBlock();
    // Each pair is a block's offset and a kind. Only the particle entry carries one,
    // kKindBillboard, which selects the billboard form of the effect.
    list.element(0, {{common, 0}, {particle, uSimpleEffect::kKindBillboard}, {third, 0}, {draw, 0}});
    return list.build().bytes;
}

// The ring as a "vts": 16 bytes a vertex, the fourth word 0.
std::vector<u8> simpleSceneRingFile() {
    effect_fixtures::VtsImage image = effect_fixtures::vtsFile(
        kSimpleEffectRingVertices, uSimpleEffect::kVertexStride * kSimpleEffectRingVertices);
    for (u32 k = 0; k < kSimpleEffectRingVertices; ++k) {
        const Vector3 v = simpleEffectRingVertex(k);
        const f32 xyz[3] = {v.x, v.y, v.z};
        for (u32 c = 0; c < 3; ++c) {
            u32 word;
            // The image takes whole words, so the float's bits are copied unchanged: 1.0 has to
            // arrive as 0x3F800000, where a cast would store 1.
            std::memcpy(&word, &xyz[c], 4);
            // Vertex k starts at k strides into the body and component c lies 4 * c bytes further:
            // with 16 bytes a vertex, the z of vertex 2 goes to 2 * 16 + 8 = 40 bytes after
            // kBodyStart.
            image.putU32(effect_fixtures::VtsImage::kBodyStart + uSimpleEffect::kVertexStride * k + 4 * c,
                         word);
        }
    }
    return image.bytes;
}

// Two auto-created uSimpleEffect records on `line`, their positions set.
std::vector<u8> simpleSceneMetaFile(u32 line) {
    effect_fixtures::MstBuilder file;
    for (u32 k = 0; k < kSimpleEffectMetaUnits; ++k) {
        // The number 100 + k differs from record to record: 100 for the first, 101 for the second.
        effect_fixtures::MstRecord unit =
            effect_fixtures::MstRecord::of(effect_fixtures::mstClassIdOf("uSimpleEffect"), 100 + k, 1);
        unit.moveLine = line;
        // One vector3 element, as it lies in memory.
        unit.properties.push_back(effect_fixtures::MstProperty::of<Vector3>("mPos", PropertyType::Vector3,
                                                                            {kSimpleEffectMetaPositions[k]}));
        file.record(unit);
    }
    return file.build().bytes;
}

// The first unit: counts the quads its draws add to the primitive lists.
class SimpleSceneCountingUnit : public uSimpleEffect {
public:
    // Takes each primitive list's record count before and after the base class draws and adds the
    // difference, so what other units recorded earlier is left out: a list going from 10 to 14
    // records adds 4. Without a primitive system both loops are skipped and the base draw still
    // runs. The sum grows over several draws until endFrame clears it.
    void draw(cDraw* view) override {
        const sPrimitive* primitive = sPrimitive::spInstance;
        u32 before[sPrimitive::kListCount] = {};
        for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
            if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
                before[i] = list->tagList()->recordCount();
        uSimpleEffect::draw(view);
        for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
            if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
                mDrawn += list->tagList()->recordCount() - before[i];
    }
    u32 mDrawn = 0;
};

// The meta set's objects that are live units.
u32 simpleSceneLiveObjects(const uMetaSet& meta) {
    // A slot may be null, so the array's length is not the answer: two slots of which one is null
    // give 1.
    const DvArray& objects = meta.getObjects();
    u32 live = 0;
    for (u32 i = 0; i < objects.getLength(); ++i)
        live += objects.getAt(i) != nullptr ? 1u : 0u;
    return live;
}

} // namespace simple_effect_scene

using namespace simple_effect_scene;

struct SimpleEffectScene::Parts {
    // Released from the last: the list first, which holds references on the texture and the cell.
    effect_fixtures::HeldResource texture, cell, ring, meta, list;
    // Set only at the end of start, after its last check; endFrame reads it without a null test.
    SimpleSceneCountingUnit* effect = nullptr; // owned by the unit manager
    uMetaSet* metaSet = nullptr;
};

SimpleEffectScene::SimpleEffectScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because destroying the unique_ptr needs the complete Parts. It drops the resource
// handles and does not delete the units.
SimpleEffectScene::~SimpleEffectScene() = default;

// Returns null after a line on stderr when something is refused. Both `line` and `line` + 1 must
// be usable move lines, the second one for the camera.
std::unique_ptr<SimpleEffectScene> SimpleEffectScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                            u32 line) {
    std::unique_ptr<SimpleEffectScene> scene(new SimpleEffectScene(std::make_unique<Parts>()));
    Parts& p = *scene->mParts;
    const std::vector<u8> texture = simpleSceneTextureFile();
    if (texture.empty())
        return nullptr;
    // The texture and the cell animation are made before the list, since the list's file refers to
    // both by name.
    p.texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, kSimpleSceneTextureName, texture);
    p.cell = effect_fixtures::resourceFromBytes(
        &rEffectAnim::sDTI, kSimpleSceneAnimName,
        effect_fixtures::eanFile(1, 1, 0, 0, kSimpleEffectCellSide, kSimpleEffectCellSide).bytes);
    p.list =
        effect_fixtures::resourceFromBytes(&rEffectList::sDTI, kSimpleSceneListName, simpleSceneListFile());
    p.ring =
        effect_fixtures::resourceFromBytes(&rVertices::sDTI, kSimpleSceneRingName, simpleSceneRingFile());
    // The move line is written into the records, so the units the meta set creates join the line
    // of the hand-made effect.
    p.meta =
        effect_fixtures::resourceFromBytes(&rMetaSet::sDTI, kSimpleSceneMetaName, simpleSceneMetaFile(line));
    // Names the first missing resource in this order: if both the cell and the ring are null, the
    // message says "cell animation".
    if (!p.texture || !p.cell || !p.list || !p.ring || !p.meta) {
        std::fprintf(stderr, "apprun: simple-effect: the %s was refused\n",
                     !p.texture ? "texture"
                     : !p.cell  ? "cell animation"
                     : !p.list  ? "effect list"
                     : !p.ring  ? "vertex list"
                                : "meta set");
        return nullptr;
    }

    auto* effect = new SimpleSceneCountingUnit();
    auto* meta = new uMetaSet();
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, kSimpleEffectCameraDistance, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    // A unit that was not accepted still belongs to this function and is deleted here, as are
    // those not yet offered.
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: simple-effect: the unit manager took no more units\n");
        delete effect;
        delete meta;
        delete camera;
        return nullptr;
    }
    if (!units.add(line, meta)) {
        std::fprintf(stderr, "apprun: simple-effect: the unit manager took no more units\n");
        delete meta;
        delete camera;
        // The effect was already accepted and belongs to the unit manager, so it is killed through
        // its own call and not deleted.
        effect->kill();
        return nullptr;
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: simple-effect: the unit manager took no more units\n");
        delete camera;
        effect->kill();
        meta->kill();
        return nullptr;
    }
    auto* list = p.list.as<rEffectList>();
    auto* ring = p.ring.as<rVertices>();
    effect->setEffectList(list);
    effect->setVertices(ring);
    // Tested after both the list and the ring are set. The message prints 0 for the element's
    // status when the list has no element 0.
    if (!effect->isElementBound()) {
        const EffectElementInfo* info = list->getElementInfo(0);
        std::fprintf(stderr, "apprun: simple-effect: the element did not bind (flags %08x, element %08x)\n",
                     effect->mEffectFlags, info != nullptr ? info->mStatus : 0u);
        return nullptr;
    }
    // The objects are counted directly after this call, so the records must have become units by
    // the time it returns.
    meta->setResource(p.meta.as<rMetaSet>());
    const DvArray& objects = meta->getObjects();
    if (objects.getLength() != kSimpleEffectMetaUnits) {
        std::fprintf(stderr, "apprun: simple-effect: the meta set gave %u objects\n", objects.getLength());
        return nullptr;
    }
    for (u32 k = 0; k < kSimpleEffectMetaUnits; ++k) {
        DvObject* object = objects.getAt(k);
        // The static_cast below is valid only for a uSimpleEffect or a class derived from it, so
        // null and other kinds end the start here.
        if (object == nullptr || !object->isKindOf(&uSimpleEffect::sDTI)) {
            std::fprintf(stderr, "apprun: simple-effect: meta-set object %u is not a simple effect\n", k);
            return nullptr;
        }
        // The record's resource values are not applied: the ring and list come from the scene.
        auto* unit = static_cast<uSimpleEffect*>(object);
        unit->setEffectList(list);
        unit->setVertices(ring);
        std::printf("simple-effect: meta-set object %u %s at (%g, %g, %g) line %u\n", k,
                    object->getDTI()->name(), static_cast<f64>(unit->mPos.x), static_cast<f64>(unit->mPos.y),
                    static_cast<f64>(unit->mPos.z), unit->getMoveLine());
    }
    // The rate is the same 60 that the effect list's file gives as its base.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    p.effect = effect;
    p.metaSet = meta;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The OR fills the top byte, making the background opaque whatever colour the low three bytes
    // hold.
    cameras.mBGColor = 0xFF000000u | kSimpleEffectClearColour;
    return scene;
}

// Printed numbers start at 1, so frame 0 prints as 1. The particle and drawn counts cover the
// hand-made effect alone; the meta set contributes only its number of live objects.
void SimpleEffectScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    std::printf("simple-effect frame %u: particles %u drawn %u; meta-set objects %u\n", frame + 1,
                p.effect->mParticleNum, p.effect->mDrawn, simpleSceneLiveObjects(*p.metaSet));
    // Cleared after printing, so that the next line counts only the draws made since this one.
    p.effect->mDrawn = 0;
}

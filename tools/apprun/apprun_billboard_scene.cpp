/*
 * Plays a billboard effect made wholly in memory: the generated texture, cell animation and effect
 * list become resources, an effect unit is set up from the list, and a camera is bound to viewport
 * 0. The resources come before the units, so a refused resource leaves nothing behind in the unit
 * manager. Once added, a unit belongs to that manager, and the scene keeps only its resource
 * references and a plain pointer to the effect. endFrame reads through that pointer, so it has to
 * run while the manager still holds the effect.
 */
#include "tools/apprun/apprun_billboard_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace Fx = effect_fixtures::BillboardFx;

// A white square texture: the squares show their colour.
std::vector<u8> billboardsTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The file is built only from a finished pattern, and whichever step fails leaves its reason
    // in error. The empty result is what start tests for.
    if (!maketex::makePattern("solid:FFFFFFFF", kBillboardsTextureSide, kBillboardsTextureSide, 1, 1, 0,
                              picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: billboards: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// Sums over all lists of the primitive system, so commands recorded by anything besides the effect
// count too. Without a primitive system the result is 0.
u32 billboardsCommandsThisFrame() {
    const sPrimitive* primitive = sPrimitive::spInstance;
    u32 commands = 0;
    if (primitive != nullptr)
        for (u32 i = 0; i < sPrimitive::kListCount; ++i)
            if (const cPrim* list = primitive->list(i))
                commands += list->appendedCount();
    return commands;
}

} // namespace

struct BillboardsScene::Parts {
    // Released from the last: the list first, which holds references on the texture and the cells.
    effect_fixtures::HeldResource texture, cells, list;
    uEffect* effect = nullptr; // owned by the unit manager
};

BillboardsScene::BillboardsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because destroying mParts needs the complete Parts, which the header only declares.
BillboardsScene::~BillboardsScene() = default;

std::unique_ptr<BillboardsScene> BillboardsScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                        u32 line) {
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = billboardsTextureFile();
    if (texture.empty())
        return nullptr;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, Fx::kTextureName, texture);
    parts->cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                      effect_fixtures::billboardCells().bytes);
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                     effect_fixtures::billboardList().bytes);
    // The message names the first missing resource in the order they were made, so a refused
    // texture hides what happened to the other two.
    if (!parts->texture || !parts->cells || !parts->list) {
        std::fprintf(stderr, "apprun: billboards: the %s was refused\n",
                     !parts->texture ? "texture"
                     : !parts->cells ? "cell animation"
                                     : "effect list");
        return nullptr;
    }

    auto* effect = new uEffect();
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, kBillboardsLookY, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, kBillboardsLookY, kBillboardsCameraDistance, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: billboards: the unit manager took no more units\n");
        delete effect;
        delete camera;
        return nullptr;
    }
    // The manager already owns the effect here, so only the refused camera is deleted.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: billboards: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The outcome of setup is read back from the unit: its generators must be built, and it must
    // have the particle manager that endFrame counts.
    if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
        const EffectElementInfo* info = parts->list.as<rEffectList>()->getElementInfo(0);
        std::fprintf(stderr,
                     "apprun: billboards: the effect built no billboards (flags %08x, element %08x)\n",
                     effect->mEffectFlags, info != nullptr ? info->mStatus : 0u);
        effect->kill();
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    // Bound only after the effect is known to work, so a failed start leaves the viewport and the
    // background colour as they were.
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The constant has no top byte; the OR sets it to FF, here giving 0xFF000000.
    cameras.mBGColor = 0xFF000000u | kBillboardsClearColour;
    return std::unique_ptr<BillboardsScene>(new BillboardsScene(std::move(parts)));
}

void BillboardsScene::endFrame(u32 frame) {
    cParticleManager* element = mParts->effect->mpManagerTop;
    std::printf("billboards frame %u: live %u commands %u\n", frame + 1,
                element != nullptr ? element->getActiveCount() : 0u, billboardsCommandsThisFrame());
}

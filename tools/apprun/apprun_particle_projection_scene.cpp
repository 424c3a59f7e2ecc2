/*
 * Sets up a small scene in which an effect's particles are rendered into a texture and cast onto a
 * floor, then reads that texture back to print what landed where. The setup gathers resources
 * first, then builds the units, passes them to the unit manager, and only then starts the effect
 * and binds the camera. The resources stay with the scene while the units belong to the manager,
 * so the frame report, which reaches the effect through a plain pointer, must run while the
 * manager still holds it.
 */
#include "tools/apprun/apprun_particle_projection_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/units/projection_effect.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace ProjectionFx = effect_fixtures::BillboardFx;

// The readback takes four bytes a texel with alpha in the top byte, so another format here needs
// matching changes in endFrame.
constexpr u32 kProjectionFormatARGB8 = 39;

// A white square texture: the squares show their colour.
std::vector<u8> projectionSquareFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The second step runs only if the first succeeded, and both report through the same string.
    // Either failure gives an empty vector, which start takes as its signal to give up.
    if (!maketex::makePattern("solid:FFFFFFFF", ProjectionFx::kCellSide, ProjectionFx::kCellSide, 1, 1, 0,
                              picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: particle-projection: the texture could not be made: %s\n",
                     error.c_str());
        return {};
    }
    return bytes;
}

} // namespace

// The destructor body runs before the members go, so the render target is released first, then the
// kit, then the list, cells and texture. An early return in start can come before the target
// exists, hence the null check.
struct ParticleProjectionScene::Parts {
    ~Parts() {
        if (target != nullptr)
            cResource::release(target);
    }
    // Released from the last: the list first, which holds references on the texture and the cells.
    effect_fixtures::HeldResource texture, cells, list;
    std::unique_ptr<LitModelKit> kit;
    rRenderTargetTexture* target = nullptr; // the scene's reference
    uProjectionEffect* effect = nullptr;    // owned by the unit manager
};

ParticleProjectionScene::ParticleProjectionScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defaulted here rather than in the header because unique_ptr needs the complete Parts to delete
// it, and the header only declares that type.
ParticleProjectionScene::~ParticleProjectionScene() = default;

std::unique_ptr<ParticleProjectionScene> ParticleProjectionScene::start(sEffect& effects, sUnit& units,
                                                                        sCamera& cameras, u32 line) {
    // Whatever is made goes into parts at once, so each early return below releases what was
    // gathered so far.
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = projectionSquareFile();
    if (texture.empty())
        return nullptr;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, ProjectionFx::kTextureName, texture);
    parts->cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, ProjectionFx::kAnimName,
                                                      effect_fixtures::billboardCells().bytes);
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, ProjectionFx::kListName,
                                                     effect_fixtures::billboardList().bytes);
    if (!parts->texture || !parts->cells || !parts->list) {
        std::fprintf(stderr, "apprun: particle-projection: the effect's resources were refused\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    // A negative index means no layout. It must be caught before the cast to u32 below, which
    // would turn -1 into 4294967295.
    if (formats.lit < 0) {
        std::fprintf(stderr,
                     "apprun: particle-projection: the shader package has no model position layout\n");
        return nullptr;
    }
    parts->kit = LitModelKit::start("particle-projection");
    if (parts->kit == nullptr)
        return nullptr;
    const f32 floorHalf[3] = {kProjectionFloorHalf, 0.05f, kProjectionFloorHalf};
    const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
    rModel* floorModel = parts->kit->enterModel(
        "apprun\\projection_floor", {{"floor", kProjectionFloorColour, false, 0u, 0.0f, true}},
        model_fixtures::litModelFile({{&floorMesh, 1, 0}}, {"floor"}, static_cast<u32>(formats.lit),
                                     formats.litComplete ? 0u : ModelParam::kModelTechnique));
    if (floorModel == nullptr)
        return nullptr;
    // Stored before createTarget is tried, so that a failure there still releases it through
    // Parts.
    parts->target = new rRenderTargetTexture();
    std::snprintf(parts->target->mPath, sizeof parts->target->mPath, "apprun\\projection_target");
    if (!parts->target->createTarget(nDraw::Texture::kType2D, kProjectionTextureSide, kProjectionTextureSide,
                                     1, kProjectionFormatARGB8, false)) {
        std::fprintf(stderr, "apprun: particle-projection: the render target could not be made\n");
        return nullptr;
    }
    // As a render-target file's load leaves it: the unit renders over the resource's size.
    parts->target->setTextureSize(kProjectionTextureSide, kProjectionTextureSide, 0);

    auto* floor = new uCountedModel();
    floor->setModel(floorModel);
    // The box is 0.05 high either side of its centre, so lowering it by 0.05 puts its top face at
    // y = 0, the plane the sample points lie on.
    floor->mPos = Vector3{0.0f, -0.05f, 0.0f, 0.0f};
    auto* sun = new uInfiniteLight();
    // The direction points towards the light, so +y lights the floor from overhead.
    sun->mDir = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
    sun->mColor = Vector4{1.0f, 1.0f, 1.0f, 0.0f};

    auto* effect = new uProjectionEffect();
    effect->setSwitch(uProjectionEffect::kCalcViewPos, true);
    effect->setViewDirDist(kProjectionViewDistance);
    effect->setViewDir(Vector3{0.0f, -1.0f, 0.0f, 0.0f});
    // Up cannot be +y here, as it would be parallel to the view direction and leave the view's
    // roll undefined.
    effect->setViewUpVec(Vector3{0.0f, 0.0f, -1.0f, 0.0f});
    effect->setViewWidth(kProjectionViewSide);
    effect->setViewHeight(kProjectionViewSide);
    // With the effect at height 0 the view sits at y = 10, so near 1 and far 20 span y = 9 down to
    // y = -10, with the floor at depth 10. The fade limits below equal these planes, which leaves
    // the floor between them.
    effect->setViewNear(1.0f);
    effect->setViewFar(2.0f * kProjectionViewDistance);
    effect->setFadeInEnd(1.0f);
    effect->setFadeOutStart(2.0f * kProjectionViewDistance);
    // The squares show through their texture alone, cast on the floor.
    effect->setSwitch(uProjectionEffect::kDrawEffect, false);
    effect->setRTTexture(parts->target);
    effect->setProjectionTexture(true);

    auto* camera = new uMotionCamera();
    camera->mCameraPos = Vector3{kProjectionEye[0], kProjectionEye[1], kProjectionEye[2], 0.0f};
    camera->mTargetPos = Vector3{kProjectionLook[0], kProjectionLook[1], kProjectionLook[2], 0.0f};
    camera->mFov = kProjectionFov;
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;

    cUnit* made[] = {floor, sun, effect};
    for (size_t i = 0; i < std::size(made); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: particle-projection: the unit manager took no more units\n");
            // Units before i already belong to the manager, so only the refused one and those
            // after it are deleted. If the sun is refused (i = 1), the sun and the effect go and
            // the floor stays with the manager.
            for (size_t k = i; k < std::size(made); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: particle-projection: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
        std::fprintf(stderr, "apprun: particle-projection: the effect built no particles (flags %08x)\n",
                     effect->mEffectFlags);
        // The manager owns the effect by now, so it is killed rather than deleted.
        effect->kill();
        return nullptr;
    }
    // The shared effect, camera and background settings change only after the last check, so a
    // failed start leaves them as they were.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u;
    // The constructor is private, so make_unique cannot call it.
    return std::unique_ptr<ParticleProjectionScene>(new ParticleProjectionScene(std::move(parts)));
}

void ParticleProjectionScene::endFrame(u32 frame, bool last) {
    // Frames 0, 10, 20 and so on report; frame 7 does so only when it is the last.
    if (frame % kProjectionLineFrames != 0 && !last)
        return;
    uProjectionEffect& effect = *mParts->effect;
    // These stay zero when there is no texture or the lock fails, and the lines are printed all
    // the same.
    u32 covered = 0;
    u32 samples[kProjectionSampleCount] = {};
    if (nDraw::Texture* image = mParts->target->getTexture()) {
        nDraw::LockedRect rect;
        if (image->lock(&rect, 0, 0, nullptr) != nullptr && rect.pointer != nullptr) {
            const auto texelAt = [&](u32 x, u32 y) {
                u32 texel = 0;
                // Rows are stepped by the pitch, which may be wider than the 256 bytes that 64
                // texels take. The copy avoids reading a u32 through a byte pointer. The pointer
                // holds only until the unlock, so all reads come before it.
                std::memcpy(&texel, static_cast<const u8*>(rect.pointer) + size_t{rect.pitch} * y + 4 * x,
                            sizeof texel);
                return texel;
            };
            for (u32 y = 0; y < image->getHeight(); ++y)
                for (u32 x = 0; x < image->getWidth(); ++x)
                    covered += (texelAt(x, y) >> 24) != 0 ? 1 : 0;
            // The view looks down with -z up: x runs along the texture's rows, z down its columns.
            for (u32 i = 0; i < kProjectionSampleCount; ++i) {
                // Maps a floor offset from the effect to a texel, dropping the fraction: 0 gives
                // 32, 0.4 gives 0.5667 x 64 = 36.27, so 36, and -0.4 gives 27. Sample points must
                // be at least -3 and below 3, since 3 itself would give 64, one past the last
                // texel.
                const f32 u = 0.5f + kProjectionSamples[i][0] / kProjectionViewSide;
                const f32 v = 0.5f + kProjectionSamples[i][1] / kProjectionViewSide;
                samples[i] = texelAt(static_cast<u32>(u * kProjectionTextureSide),
                                     static_cast<u32>(v * kProjectionTextureSide));
            }
            image->unlock(0);
        }
    }
    const Vector3& view = effect.getViewPos();
    // The live count is asked of this manager alone, and prints as 0 when the effect no longer has
    // one.
    cParticleManager* element = effect.mpManagerTop;
    std::printf("particle-projection frame %u: view %.3f %.3f %.3f live %u covered %u of %u\n", frame, view.x,
                view.y, view.z, element != nullptr ? element->getActiveCount() : 0u, covered,
                kProjectionTextureSide * kProjectionTextureSide);
    // Unpacks alpha, red, green and blue from the top byte down: 0x80FF4000 prints as colour 255
    // 64 0 alpha 128.
    for (u32 i = 0; i < kProjectionSampleCount; ++i)
        std::printf("particle-projection frame %u: texel at %.2f %.2f colour %u %u %u alpha %u\n", frame,
                    kProjectionSamples[i][0], kProjectionSamples[i][1], (samples[i] >> 16) & 0xFFu,
                    (samples[i] >> 8) & 0xFFu, samples[i] & 0xFFu, samples[i] >> 24);
}

/*
 * Makes a texture, a cell animation and an effect list in memory, plays the effect through the GPU
 * particle system and prints how much each element drew. start sets the system up first and gives
 * it to the scene at once, so that the later failure returns tear it down through the destructor.
 * beginFrame and endFrame bracket one frame of the system. The printed line joins sums taken from
 * the elements' own buffers with the totals the system keeps, so the two can be compared.
 */
#include "tools/apprun/apprun_gpu_particles_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/gpu_particle_effect.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace GpuFx = effect_fixtures::GpuParticleFx;

// An empty result means failure, which start tests for after the reason has been printed here.
std::vector<u8> gpuParticlesTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The second step runs only if the first succeeded, so error holds the message of the step
    // that failed.
    if (!maketex::makePattern("solid:FFFFFFFF", GpuFx::kCellSide, GpuFx::kCellSide, 1, 1, 0, picture,
                              error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: gpu-particles: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// What an element's buffer drew this frame over every draw context: each context a buffer is
// drawn in is one command, of the element's pass.
struct ElementDraws {
    u32 commands = 0;
    // Stays 0 while no context drew, so it tells something only when commands is above 0.
    u32 pass = 0;
    u32 vertexBytes = 0;
    u32 indexBytes = 0;
};

// Adds up the contexts of one element. An element without a GPU buffer gives all zeros and still
// gets its place in the printed line.
ElementDraws elementDraws(const cParticleManager& element) {
    ElementDraws out;
    const GpuParticleBuffer* buffer = element.mpGpuBuffer;
    if (buffer == nullptr)
        return out;
    // Points are one 32-byte vertex each and no index; quads four and one strip of 6n - 1.
    const bool points = dynamic_cast<const GpuParticlePointBuffer*>(buffer) != nullptr;
    for (u32 i = 0; i < kGpuParticleContexts; ++i) {
        const u32 drawn = buffer->contextAt(i).mDrawn;
        // Needed for more than the command count: with 0 drawn, 6 * 0 - 1 would wrap to a huge
        // unsigned number of indices.
        if (drawn == 0)
            continue;
        ++out.commands;
        out.pass = element.mPrimitiveType;
        // Ten quads give 1280 vertex bytes and 59 indices of 2 bytes, 118 bytes; ten points give
        // 320 and 0. The minus one applies to each context, so two contexts of ten quads give 236
        // index bytes, not 238.
        out.vertexBytes += drawn * (points ? 32u : 128u);
        out.indexBytes += points ? 0u : (6u * drawn - 1u) * 2u;
    }
    return out;
}

} // namespace

struct GpuParticlesScene::Parts {
    // Released from the last: the list first, which holds references on the texture and the cells.
    effect_fixtures::HeldResource texture, cells, list;
    uEffect* effect = nullptr; // owned by the unit manager
    sGpuParticle* system = nullptr;
};

GpuParticlesScene::GpuParticlesScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// The body runs before mParts is released, so the system goes down while the texture, the cells
// and the list are still held.
GpuParticlesScene::~GpuParticlesScene() {
    if (mParts->system != nullptr)
        sGpuParticle::tearDown();
}

std::unique_ptr<GpuParticlesScene> GpuParticlesScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                            u32 line) {
    auto parts = std::make_unique<Parts>();
    parts->system = sGpuParticle::setUp(kGpuParticlesVertexBytes, kGpuParticlesIndexBytes,
                                        kGpuParticlesVertexBytes, kGpuParticlesIndexBytes);
    if (parts->system == nullptr) {
        std::fprintf(stderr, "apprun: gpu-particles: the GPU particle system could not be set up\n");
        return nullptr;
    }
    // The scene's destructor tears the system down from here on.
    std::unique_ptr<GpuParticlesScene> scene(new GpuParticlesScene(std::move(parts)));
    // parts has been moved from by now, so the contents are reached through the scene.
    Parts& p = *scene->mParts;
    const std::vector<u8> texture = gpuParticlesTextureFile();
    if (texture.empty())
        return nullptr;
    // The list is made last because it takes references on the other two.
    p.texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, GpuFx::kTextureName, texture);
    p.cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, GpuFx::kAnimName,
                                                 effect_fixtures::gpuParticleCells().bytes);
    p.list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, GpuFx::kListName,
                                                effect_fixtures::gpuParticleList().bytes);
    if (!p.texture || !p.cells || !p.list) {
        std::fprintf(stderr, "apprun: gpu-particles: the %s was refused\n",
                     !p.texture ? "texture"
                     : !p.cells ? "cell animation"
                                : "effect list");
        return nullptr;
    }
    auto* effect = new uEffect();
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, kGpuParticlesLookY, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, kGpuParticlesLookY, kGpuParticlesCameraDistance, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    // Both units exist before the first add, so a refusal here has to delete both. When the second
    // add is refused, the effect already belongs to the manager and only the camera is deleted.
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: gpu-particles: the unit manager took no more units\n");
        delete effect;
        delete camera;
        return nullptr;
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: gpu-particles: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(p.list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // An effect without a first element would give endFrame nothing to walk, so it counts as a
    // failure too.
    if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
        std::fprintf(stderr, "apprun: gpu-particles: the effect built no elements (flags %08x)\n",
                     effect->mEffectFlags);
        // Killed and not deleted, because the unit manager owns it by now.
        effect->kill();
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    // endFrame uses this pointer without a test: start does not hand out a scene before it is set,
    // and the effect has to exist for as long as endFrame is called.
    p.effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The OR forces the alpha byte to 0xFF, so the clear colour is opaque.
    cameras.mBGColor = 0xFF000000u | kGpuParticlesClearColour;
    return scene;
}

void GpuParticlesScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    std::string elements;
    u32 index = 0;
    // The buffers are read here, before the system's own endFrame below, and the system's totals
    // after it.
    for (const cParticleManager* m = p.effect->mpManagerTop; m != nullptr; m = m->mpNext, ++index) {
        const ElementDraws d = elementDraws(*m);
        // The longest text is five numbers of 10 digits and six other characters, 56 in all, so it
        // fits. The four numbers after the index are commands, pass, vertex bytes and index bytes.
        char text[96];
        std::snprintf(text, sizeof text, "%sE%u %u/%u/%u/%u", index == 0 ? "" : " ", index, d.commands,
                      d.pass, d.vertexBytes, d.indexBytes);
        elements += text;
    }
    // The statistics are those of the frame just ended.
    p.system->endFrame();
    const sGpuParticle& s = *p.system;
    std::printf("gpu-particles frame %u: %s; contexts %u drawn %u vertex %u/%u index %u/%u\n", frame + 1,
                elements.c_str(), s.mContextCount, s.mContextDrawNum, s.mUsedVBSize, s.mTotalVBSize,
                s.mUsedIBSize, s.mTotalIBSize);
}

// Opens the frame that endFrame closes, so the two are called in pairs.
void GpuParticlesScene::beginFrame() {
    mParts->system->beginFrame();
}

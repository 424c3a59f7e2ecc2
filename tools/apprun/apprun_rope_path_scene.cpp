/*
 * Stages a rope and a loop of effect quads on a model's joints and measures how closely both keep
 * to their expected places. start turns fixture bytes into resources, puts a model, an effect and
 * a camera on three successive move lines, and finds the effect's two generators by vertex type.
 * endFrame reads the particles straight from those generators, so the units must still be alive.
 * It has to run every frame, because the rope's step is the difference from the nodes the call
 * before kept.
 */
#include "tools/apprun/apprun_rope_path_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/rope_path_effect.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace rope_path_scene {

namespace Fx = effect_fixtures::RopePathFx;

constexpr u32 kRopePathTextureSide = 16;
constexpr u32 kRopePathReportFrames = 30;

// A white square texture: the quads show their colour.
std::vector<u8> ropePathTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern("solid:FFFFFFFF", kRopePathTextureSide, kRopePathTextureSide, 1, 1, 0, picture,
                              error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: rope-path: the texture could not be made: %s\n", error.c_str());
        // An empty result is the failure signal; start returns null on it without printing again.
        return {};
    }
    return bytes;
}

// Bits 16 to 19 of mKindBits are compared with the vertex type: 0x00050000 matches a vertexType of
// 5. The cast passes over managers of other classes, the first match wins, and null means the
// effect has none.
cParticleGenerator* ropePathGenerator(uEffect& effect, u32 vertexType) {
    for (cParticleManager* m = effect.mpManagerTop; m != nullptr; m = m->mpNext) {
        auto* gen = dynamic_cast<cParticleGenerator*>(m);
        if (gen != nullptr && ((gen->mKindBits >> 16) & 0xFu) == vertexType)
            return gen;
    }
    return nullptr;
}

// Works in double and leaves out a's w, so nodes and matrix translations compare whatever their
// fourth component.
double ropePathGap(const Vector4& a, double x, double y, double z) {
    return std::hypot(a.x - x, a.y - y, a.z - z);
}

} // namespace rope_path_scene

using namespace rope_path_scene;

// Members are destroyed in reverse order, so reordering them changes what outlives what. The raw
// pointers are borrowed: the generators come from the effect's own list and are of use only while
// the effect lives.
struct RopePathScene::Parts {
    // The joints outlive the model unit, which the unit manager deletes first.
    std::unique_ptr<model_fixtures::JointTableModel> joints;
    // Released from the last: the list first, which holds references on the rest.
    effect_fixtures::HeldResource texture, cells, strip, list;
    effect_fixtures::RopePathModel* model = nullptr; // owned by the unit manager
    uEffect* effect = nullptr;                       // owned by the unit manager
    cParticleGenerator* rope = nullptr;
    cParticleGenerator* path = nullptr;
    effect_fixtures::RopePathLoopReference loop;
    // World positions from the previous endFrame; empty before the first.
    std::vector<Vector4> lastNodes;
};

RopePathScene::RopePathScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defaulted here, where Parts is complete; unique_ptr could not destroy it from the header.
RopePathScene::~RopePathScene() = default;

std::unique_ptr<RopePathScene> RopePathScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line) {
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = ropePathTextureFile();
    if (texture.empty())
        return nullptr;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, Fx::kTextureName, texture);
    parts->cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                      effect_fixtures::ropePathCells().bytes);
    parts->strip = effect_fixtures::resourceFromBytes(&rEffectStrip::sDTI, Fx::kStripName,
                                                      effect_fixtures::ropePathStrip().bytes);
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                     effect_fixtures::ropePathList().bytes);
    if (!parts->texture || !parts->cells || !parts->strip || !parts->list) {
        std::fprintf(stderr, "apprun: rope-path: the %s was refused\n",
                     !parts->texture ? "texture"
                     : !parts->cells ? "cell animation"
                     : !parts->strip ? "strip"
                                     : "effect list");
        return nullptr;
    }

    parts->joints = effect_fixtures::ropePathJoints();
    auto* model = new effect_fixtures::RopePathModel();
    model->setModel(parts->joints->get());
    if (!units.add(line, model)) {
        std::fprintf(stderr, "apprun: rope-path: the unit manager took no more units\n");
        // A refused unit still belongs to this function and is deleted directly; once added it
        // belongs to the manager and is ended with kill.
        delete model;
        return nullptr;
    }
    // A scene that does not start leaves its model without the joints, which go with the parts.
    auto dropModel = [model] {
        model->setModel(nullptr);
        model->kill();
    };
    auto* effect = new uEffect();
    if (!units.add(line + 1, effect)) {
        std::fprintf(stderr, "apprun: rope-path: the unit manager took no more units\n");
        delete effect;
        dropModel();
        return nullptr;
    }
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, kRopePathLookY, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, kRopePathLookY, kRopePathCameraDistance, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    if (!units.add(line + 2, camera)) {
        std::fprintf(stderr, "apprun: rope-path: the unit manager took no more units\n");
        delete camera;
        effect->kill();
        dropModel();
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setupAtParent(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu, {0.0f, 0.0f, 0.0f, 1.0f},
                          model, -1, {}, 0);
    parts->rope = ropePathGenerator(*effect, Fx::kRopeVertexType);
    parts->path = ropePathGenerator(*effect, Fx::kPathVertexType);
    if (!effect->generatorsBuilt() || parts->rope == nullptr || parts->path == nullptr) {
        std::fprintf(stderr, "apprun: rope-path: the effect built no %s (flags %08x)\n",
                     parts->rope == nullptr ? "rope" : "loop", effect->mEffectFlags);
        effect->kill();
        dropModel();
        return nullptr;
    }
    // The shared systems are changed only from here on, past the last failure return, so a scene
    // that does not start leaves the frame rate, viewport and background as they were.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->model = model;
    parts->effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // Fills the top byte that the 0x00RRGGBB constant leaves zero: 0x000000 becomes 0xFF000000.
    cameras.mBGColor = 0xFF000000u | kRopePathClearColour;
    return std::unique_ptr<RopePathScene>(new RopePathScene(std::move(parts)));
}

void RopePathScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    const NodeChain* chain = p.rope->vertexChain();
    if (chain == nullptr)
        return;
    // The rope's nodes in the world and their largest move since the last frame.
    const u32 half = (p.rope->mGenFlags >> 8) & 1u;
    std::vector<Vector4> nodes;
    // Positions are relative to the root and kept in two halves, bit 8 of mGenFlags choosing the
    // one read. A root y of 3 and a node y of -0.5 give 2.5 in the world.
    for (u32 i = 0; i < chain->nodeCount(); ++i) {
        const Vector4& q = chain->positions(half)[i];
        nodes.push_back({chain->mRoot.x + q.x, chain->mRoot.y + q.y, chain->mRoot.z + q.z, 0.0f});
    }
    // Stays 0 when the node counts differ, as on the first call, since nodes are compared index by
    // index.
    double step = 0.0;
    if (p.lastNodes.size() == nodes.size())
        for (u32 i = 0; i < nodes.size(); ++i)
            step =
                std::max(step, ropePathGap(nodes[i], p.lastNodes[i].x, p.lastNodes[i].y, p.lastNodes[i].z));
    // Stored before the report test, so the printed step covers one frame; stored after it, the
    // step would span the 30 frames between two reports.
    p.lastNodes = nodes;
    // frame counts from 0, so the first report comes at frame 29 and is printed as 30.
    if ((frame + 1) % kRopePathReportFrames != 0)
        return;

    const Matrix44& joint = *p.model->getJointMatrix(Fx::kRopeJoint);
    // Row 3 of the matrix is its translation, here the joint's place in the world.
    const double root = ropePathGap(chain->mRoot, joint.m[3][0], joint.m[3][1], joint.m[3][2]);
    // Each loop quad against the reference at its travelled distance, through its joint.
    double pathGap = 0.0;
    const Matrix44& m = p.path->mpJointSlot->mPrimaryMatrix;
    for (const ParticleRecord* r = p.path->mpActiveHead; r != nullptr; r = r->mpNext) {
        // The cast relies on ropePathGenerator having chosen this generator by the loop's vertex
        // type. Records without a block are left out of the measure.
        const auto* block = reinterpret_cast<const StripPathVertexBlock*>(p.path->vertexBlockOf(*r));
        if (block == nullptr)
            continue;
        // Distance and position are both taken from the record's current half; mixing halves would
        // compare two different steps.
        const auto local = p.loop.at(block->mPathDistance[r->currentHalf()]);
        // Row vector times matrix, starting from the translation: with an unrotated joint at (2,
        // 1, 0), a local point (1, 0, 0) lands at (3, 1, 0).
        double world[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
        for (u32 c = 0; c < 3; ++c)
            for (u32 k = 0; k < 3; ++k)
                world[c] += local[k] * m.m[k][c];
        // Keeps the worst quad only; with no active quads the printed path distance is 0.
        pathGap = std::max(pathGap, ropePathGap(r->mPos[r->currentHalf()], world[0], world[1], world[2]));
    }
    std::printf("rope-path frame %u: root distance %.3g largest step %.3g path distance %.3g\n", frame + 1,
                root, step, pathGap);
}

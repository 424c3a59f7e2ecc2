#include "tools/apprun/apprun_ik_chain_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/ik_chain_fixture.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/maketex/tex_build.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace model_fixtures;

namespace ik_chain_scene {

constexpr u32 kIkChainTextureSide = 16;
constexpr const char* kIkChainTextureName = "apprun/ik_chain_decal.tex";

// A white square texture: the decals show their colour.
std::vector<u8> ikChainTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::makePattern("solid:FFFFFFFF", kIkChainTextureSide, kIkChainTextureSide, 1, 1, 0, picture,
                              error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: ik-chain: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// The installed hooks with the decals' batches counted on the way through: the count is what the
// primitive system was really asked for. Draw contexts may record on several threads.
class BatchCountingHooks final : public ViewSystemHooks {
public:
    explicit BatchCountingHooks(ViewSystemHooks* next) : mpNext(next) {}

    void drawViewports(cDraw* draw, nDraw::Scene* scene, u32 display) override {
        mpNext->drawViewports(draw, scene, display);
    }
    void clearViewports(cDraw* draw, const Int4& area) override { mpNext->clearViewports(draw, area); }
    void setScreenRect(const Int4& rect) override { mpNext->setScreenRect(rect); }
    void pushPrimGroup(cDraw* context, bool all, u8 value) override {
        mpNext->pushPrimGroup(context, all, value);
    }
    void drawPrimGroup(cDraw* context, cDraw* const* subContexts, u32 parts) override {
        mpNext->drawPrimGroup(context, subContexts, parts);
    }
    void applyPrimBlendState(cDraw* context, const PrimRecord& words) override {
        mpNext->applyPrimBlendState(context, words);
    }
    cPrim* beginBatch(cDraw* context, u32 type, std::uintptr_t key) override {
        if (type == uAdhesion::kBatchType)
            mDecalBatches.fetch_add(1, std::memory_order_relaxed);
        return mpNext->beginBatch(context, type, key);
    }
    cPrim* beginBatchForMode(cDraw* context, s32 mode, std::uintptr_t key) override {
        return mpNext->beginBatchForMode(context, mode, key);
    }
    u32 primModelLightLimit() const override { return mpNext->primModelLightLimit(); }

    ViewSystemHooks* next() const { return mpNext; }
    // The batches since the last call.
    u32 take() { return mDecalBatches.exchange(0, std::memory_order_relaxed); }

private:
    ViewSystemHooks* mpNext;
    std::atomic<u32> mDecalBatches{0};
};

} // namespace ik_chain_scene

using namespace ik_chain_scene;

struct IkChainScene::Parts {
    explicit Parts(ViewSystemHooks* hooks) : counter(hooks) {}

    IkChainWorld world;
    effect_fixtures::HeldResource texture;
    IkChainUnits units; // owned by the unit manager
    BatchCountingHooks counter;
    u32 lastBatches = 0; // of the frame drawn last
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex slope[5] = {};
    ClipLineVertex leg[4] = {};
    ClipLineVertex strand[kIkChainNodes] = {};
};

IkChainScene::IkChainScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {
    setViewSystemHooks(&mParts->counter);
}

IkChainScene::~IkChainScene() {
    if (viewSystemHooks() == &mParts->counter)
        setViewSystemHooks(mParts->counter.next());
}

std::unique_ptr<IkChainScene> IkChainScene::start(sUnit& units, sCamera& cameras, u32 line) {
    if (viewSystemHooks() == nullptr) {
        std::fprintf(stderr, "apprun: ik-chain: no view hooks to draw the decals through\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>(viewSystemHooks());
    if (!parts->world.ready()) {
        std::fprintf(stderr, "apprun: ik-chain: the slope or a chain resource was refused\n");
        return nullptr;
    }
    const std::vector<u8> texture = ikChainTextureFile();
    if (texture.empty())
        return nullptr;
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, kIkChainTextureName, texture);
    if (!parts->texture) {
        std::fprintf(stderr, "apprun: ik-chain: the texture was refused\n");
        return nullptr;
    }
    IkChainUnits& u = parts->units;
    u = IkChainUnits{new uModel(), new uCnsIK(), new uChain(), new uAdhesion()};
    // The lines show the leg and the strand: the model has joints and nothing to draw.
    u.leg->setDraw(false);
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, kIkChainLookY, 0.0f, 0.0f};
    camera->mCameraPos = {kIkChainCameraPos[0], kIkChainCameraPos[1], kIkChainCameraPos[2], 0.0f};
    camera->mNearPlane = 1.0f;
    camera->mFarPlane = 10000.0f;
    cUnit* const order[] = {u.ik, u.leg, u.chain, u.decals, camera};
    const u32 lines[] = {line, line + 1, line + 2, line + 2, line + 2};
    constexpr u32 kCount = sizeof(order) / sizeof(order[0]);
    for (u32 i = 0; i < kCount; ++i) {
        if (units.add(lines[i], order[i]))
            continue;
        std::fprintf(stderr, "apprun: ik-chain: the unit manager took no more units\n");
        // Those added are the manager's; they are not bound to anything yet.
        for (u32 j = i; j < kCount; ++j)
            delete order[j];
        return nullptr;
    }
    if (!parts->world.pose(u, parts->texture.as<rTexture>())) {
        std::fprintf(stderr, "apprun: ik-chain: the decals found no room\n");
        return nullptr;
    }
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kIkChainSceneClearColour;
    return std::unique_ptr<IkChainScene>(new IkChainScene(std::move(parts)));
}

void IkChainScene::beginFrame(u32 frame) {
    IkChainWorld::beginFrame(mParts->units, frame);
}

void IkChainScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    // Each frame's draw follows its end: what was counted since the last end is the last drawn frame's.
    p.lastBatches = p.counter.take();
    if ((frame + 1) % kIkChainLineFrames != 0)
        return;
    const IkChainFigures f = measureIkChain(p.units, frame);
    std::printf(
        "ik-chain frame %u: foot distance %.6f foot %.3f %.3f %.3f penetration %.6f contacts %u %u nan %u "
        "decal batches %u\n",
        frame + 1, f.footDistance, f.foot.x, f.foot.y, f.foot.z, f.penetration, f.slopeContacts,
        f.capsuleContacts, f.nanCount, p.lastBatches);
}

void IkChainScene::drawLines(cDraw* recorder) {
    Parts& p = *mParts;
    // The menu group draws through viewport 0's camera once it has one: the places stay in the world.
    const auto vertex = [](const Matrix44& j, u32 colour) {
        return ClipLineVertex{j.m[3][0], j.m[3][1], j.m[3][2], clipLineColour(colour), 0.0f, 0.0f, {}};
    };
    // The part of the slope in view: the whole triangle reaches behind the camera.
    const f32 corners[4][2] = {{-kIkChainSlopeViewX, -kIkChainSlopeViewZ},
                               {kIkChainSlopeViewX, -kIkChainSlopeViewZ},
                               {kIkChainSlopeViewX, kIkChainSlopeViewZ},
                               {-kIkChainSlopeViewX, kIkChainSlopeViewZ}};
    for (u32 i = 0; i < 5; ++i) {
        const f32* c = corners[i % 4];
        p.slope[i] = ClipLineVertex{
            c[0], ikChainSlopeHeight(c[0]), c[1], clipLineColour(kIkChainSceneGroundColour), 0.0f, 0.0f, {}};
    }
    uModel& leg = *p.units.leg;
    for (u32 i = 0; i < 4; ++i)
        p.leg[i] = vertex(leg.getJoint(static_cast<u8>(kIkChainHip + i))->mWmat, kIkChainSceneLegColour);
    for (u32 i = 0; i < kIkChainNodes; ++i)
        p.strand[i] =
            vertex(leg.getJoint(static_cast<u8>(kIkChainFirstNode + i))->mWmat, kIkChainSceneStrandColour);
    const ClipLineStrip strips[] = {{p.slope, 5}, {p.leg, 4}, {p.strand, kIkChainNodes}};
    drawClipLineStrips(recorder, strips, 3);
}

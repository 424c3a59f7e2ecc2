#include "tools/apprun/apprun_tiny_chain_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/model/model_unit.h"
#include "engine/model/tinychain/tiny_chain.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/tiny_chain_fixture.h"
#include "tools/apprun/apprun_lines.h"

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace model_fixtures;

struct TinyChainScene::Parts {
    // The pushes settled among the length sweeps: the strand keeps its length where it lies.
    TinyStrandWorld world{TinyStrandSolve::Interleaved};
    uModel* model = nullptr;        // owned by the unit manager
    uCnsTinyChain* chain = nullptr; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex floor[2] = {};
    ClipLineVertex ball[kTinyChainBallSegments + 1] = {};
    ClipLineVertex strand[kTinyStrandNodes] = {};
};

TinyChainScene::TinyChainScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

TinyChainScene::~TinyChainScene() = default;

std::unique_ptr<TinyChainScene> TinyChainScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    if (!parts->world.ready()) {
        std::fprintf(stderr,
                     "apprun: tiny-chain: the floor, the swing motion or the chain's file was refused\n");
        return nullptr;
    }
    auto* chain = new uCnsTinyChain();
    auto* model = new uModel();
    // It has joints and nothing to draw: the lines show it.
    model->setDraw(false);
    if (!units.add(line, chain)) {
        std::fprintf(stderr, "apprun: tiny-chain: the unit manager took no more units\n");
        delete chain;
        delete model;
        return nullptr;
    }
    if (!units.add(line + 1, model)) {
        std::fprintf(stderr, "apprun: tiny-chain: the unit manager took no more units\n");
        delete model;
        return nullptr;
    }
    parts->world.pose(*model, *chain);
    parts->model = model;
    parts->chain = chain;
    cameras.mBGColor = kTinyChainClearColour;
    return std::unique_ptr<TinyChainScene>(new TinyChainScene(std::move(parts)));
}

void TinyChainScene::beginFrame() {
    mParts->world.beginFrame();
}

void TinyChainScene::endFrame(u32 frame) {
    mParts->world.endFrame();
    if (frame % kTinyChainLineFrames != 0)
        return;
    const TinyStrandFigures f = measureTinyStrand(*mParts->chain);
    std::printf(
        "tiny-chain frame %u: floor clearance %.3f ball clearance %.3f stretch %.3f per cent nan %u\n", frame,
        f.floorClearance, f.ballClearance, f.worstStretch, f.nanCount);
}

void TinyChainScene::drawStrand(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 scaleX = kTinyChainPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kTinyChainPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    const auto vertex = [&](f32 x, f32 y, u32 colour) {
        return ClipLineVertex{(x - kTinyChainViewCentreX) * scaleX,
                              (y - kTinyChainViewCentreY) * scaleY,
                              0.0f,
                              clipLineColour(colour),
                              0.0f,
                              0.0f,
                              {}};
    };
    mParts->floor[0] = vertex(-kTinyStrandFloorHalf, 0.0f, kTinyChainFloorColour);
    mParts->floor[1] = vertex(kTinyStrandFloorHalf, 0.0f, kTinyChainFloorColour);
    for (u32 i = 0; i <= kTinyChainBallSegments; ++i) {
        const f32 a = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(i) / kTinyChainBallSegments;
        mParts->ball[i] =
            vertex(kTinyStrandBallX + kTinyStrandBallRadius * std::cos(a),
                   kTinyStrandBallY + kTinyStrandBallRadius * std::sin(a), kTinyChainBallColour);
    }
    u32 nodes = 0;
    if (mParts->chain->mGroupNum > 0) {
        const uCnsTinyChain::cChainGroup* group = mParts->chain->chainGroup(0);
        for (; nodes < group->NodeNum && nodes < kTinyStrandNodes; ++nodes) {
            const Vector4 p = group->node(nodes)->position();
            mParts->strand[nodes] = vertex(p.x, p.y, kTinyChainStrandColour);
        }
    }
    const ClipLineStrip strips[] = {
        {mParts->floor, 2}, {mParts->ball, kTinyChainBallSegments + 1}, {mParts->strand, nodes}};
    drawClipLineStrips(recorder, strips, 3);
}

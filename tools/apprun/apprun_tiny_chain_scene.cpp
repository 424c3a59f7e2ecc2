/*
 * Puts a fixture-built chain and its model on two neighbouring unit lines, steps their collision
 * world around each frame's moves, and shows the result as printed figures and line strips.
 * start() either returns a complete scene or reports why not. After that a frame runs
 * beginFrame(), the units' moves, then endFrame(), which measures the nodes where the collider
 * left them. drawStrand() turns the same nodes into clip-space vertices. Those vertices sit in
 * Parts because the render system reads them after drawStrand() has returned.
 */
#include "tools/apprun/apprun_tiny_chain_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/model/model_unit.h"
#include "engine/model/tinychain/tiny_chain.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/tiny_chain_fixture.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace model_fixtures;

// The world is held by value and lives as long as the scene. The two pointers are only borrowed:
// endFrame() and drawStrand() dereference the chain, so neither may run once the unit manager has
// deleted it.
struct TinyChainScene::Parts {
    // The pushes settled among the length sweeps: the strand keeps its length where it lies.
    TinyStrandWorld world{TinyStrandSolve::Interleaved};
    uModel* model = nullptr;        // owned by the unit manager
    uCnsTinyChain* chain = nullptr; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame.
    // The side view's and the front view's.
    ClipLineVertex floor[2][2] = {};
    // One vertex more than there are segments: the last repeats the first and closes the outline,
    // 33 vertices for 32 segments.
    ClipLineVertex ball[2][kTinyChainBallSegments + 1] = {};
    ClipLineVertex strand[2][kTinyStrandNodes] = {};
};

TinyChainScene::TinyChainScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here and not in the header because unique_ptr can delete Parts only where its type is
// complete.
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
    // A refused unit stays the caller's. Neither has been taken yet at this point, so both are
    // deleted.
    if (!units.add(line, chain)) {
        std::fprintf(stderr, "apprun: tiny-chain: the unit manager took no more units\n");
        delete chain;
        delete model;
        return nullptr;
    }
    // The chain already belongs to the unit manager here, so only the model is deleted.
    if (!units.add(line + 1, model)) {
        std::fprintf(stderr, "apprun: tiny-chain: the unit manager took no more units\n");
        delete model;
        return nullptr;
    }
    // The units read the world that `parts` owns. Posing them after both adds means that no early
    // return, which destroys `parts`, comes after the posing.
    parts->world.pose(*model, *chain);
    parts->model = model;
    parts->chain = chain;
    cameras.mBGColor = kTinyChainClearColour;
    return std::unique_ptr<TinyChainScene>(new TinyChainScene(std::move(parts)));
}

void TinyChainScene::beginFrame() {
    mParts->world.beginFrame();
}

// The world's endFrame() runs every frame and only the printing is thinned out: returning before
// it would skip the collider's pass on nine frames in ten.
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
    // Clip space is 2 wide, so a pixel is 2 / width. On a 1280-pixel screen a unit is 3.5 * 2 /
    // 1280 = 0.0055, and the 45 units either side of a view's centre become 0.246, which keeps the
    // left view between -0.746 and -0.254. The size test above also keeps this division from
    // meeting zero.
    const f32 scaleX = kTinyChainPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kTinyChainPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    // Each view about the centre of its half of the picture: a quarter of the width either side.
    const auto vertex = [&](f32 across, f32 y, f32 centre, f32 half, u32 colour) {
        return ClipLineVertex{half + (across - centre) * scaleX,
                              (y - kTinyChainViewCentreY) * scaleY,
                              0.0f,
                              clipLineColour(colour),
                              0.0f,
                              0.0f,
                              {}};
    };
    Parts& p = *mParts;
    const f32 centres[2] = {kTinyChainSideCentreX, 0.0f};
    const f32 halves[2] = {-0.5f, 0.5f};
    const f32 ballAcross[2] = {kTinyStrandBallX, 0.0f};
    const uCnsTinyChain::cChainGroup* group = p.chain->mGroupNum > 0 ? p.chain->chainGroup(0) : nullptr;
    // Clamped to the length of the strand arrays. Without a group the count is 0, so the node loop
    // below never touches the null pointer.
    const u32 nodes = group != nullptr ? std::min<u32>(group->NodeNum, kTinyStrandNodes) : 0u;
    for (u32 v = 0; v < 2; ++v) {
        // The floor across its own half only.
        p.floor[v][0] =
            vertex(centres[v] - kTinyChainViewHalfWidth, 0.0f, centres[v], halves[v], kTinyChainFloorColour);
        p.floor[v][1] =
            vertex(centres[v] + kTinyChainViewHalfWidth, 0.0f, centres[v], halves[v], kTinyChainFloorColour);
        for (u32 i = 0; i <= kTinyChainBallSegments; ++i) {
            // Segment 8 of 32 gives a quarter turn, the top of the ball; segment 32 gives the full
            // turn.
            const f32 a = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(i) / kTinyChainBallSegments;
            p.ball[v][i] = vertex(ballAcross[v] + kTinyStrandBallRadius * std::cos(a),
                                  kTinyStrandBallY + kTinyStrandBallRadius * std::sin(a), centres[v],
                                  halves[v], kTinyChainBallColour);
        }
        for (u32 i = 0; i < nodes; ++i) {
            const Vector4 q = group->node(i)->position();
            p.strand[v][i] = vertex(v == 0 ? q.x : q.z, q.y, centres[v], halves[v], kTinyChainStrandColour);
        }
    }
    const ClipLineStrip strips[] = {
        {p.floor[0], 2}, {p.ball[0], kTinyChainBallSegments + 1}, {p.strand[0], nodes},
        {p.floor[1], 2}, {p.ball[1], kTinyChainBallSegments + 1}, {p.strand[1], nodes}};
    drawClipLineStrips(recorder, strips, 6);
}

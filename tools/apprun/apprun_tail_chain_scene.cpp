/*
 * Runs the fixtures' tail and hip model as two units and shows them as lines, since the model
 * itself draws nothing. A frame goes in a fixed order: beginFrame turns the hip, the unit manager
 * moves the chain and then the model, and endFrame measures the result. drawTail reads the same
 * live units, projects box and tail into two flat views, and leaves the points in Parts, where
 * they must stay until the render system has drawn them.
 */
#include "tools/apprun/apprun_tail_chain_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/tail_chain_fixture.h"
#include "tools/apprun/apprun_lines.h"

#include <cstdio>

using namespace model_fixtures;

namespace apprun_tail_chain {

// tailBoxCorners numbers a corner by its sides: bit 0 the +x side, bit 1 +y, bit 2 +z.
constexpr u32 kTopFace[5] = {2, 3, 7, 6, 2};
// Each entry is the one above with bit 1 cleared, so step i of both loops lies on the same
// upright: 7 above 5, for example. The first corner is repeated to close the outline, giving five
// points for four edges.
constexpr u32 kBottomFace[5] = {0, 1, 5, 4, 0};
// Lower corner first, then the upper one, whose number is 2 greater.
constexpr u32 kUprights[4][2] = {{0, 2}, {1, 3}, {5, 7}, {4, 6}};

} // namespace apprun_tail_chain

// Holds the world the units read along with borrowed pointers to those units, which are valid only
// until the unit manager deletes them.
struct TailChainScene::Parts {
    TailChainWorld world;
    uModel* model = nullptr;       // owned by the unit manager
    TailChainUnit* unit = nullptr; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex topBox[5] = {};
    ClipLineVertex topTail[kTailNodes] = {};
    ClipLineVertex sideTop[5] = {};
    ClipLineVertex sideBottom[5] = {};
    ClipLineVertex sideUprights[4][2] = {};
    ClipLineVertex sideTail[kTailNodes] = {};
};

TailChainScene::TailChainScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

TailChainScene::~TailChainScene() = default;

std::unique_ptr<TailChainScene> TailChainScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    if (!parts->world.ready()) {
        std::fprintf(stderr, "apprun: tail-chain: the chain's or the box's file was refused\n");
        return nullptr;
    }
    auto* unit = new TailChainUnit();
    auto* model = new uModel();
    // It has joints and nothing to draw: the lines show it.
    model->setDraw(false);
    // Neither unit has been taken when this fails, so both are deleted. At the next failure the
    // chain already belongs to the manager and the model alone is deleted.
    if (!units.add(line, unit)) {
        std::fprintf(stderr, "apprun: tail-chain: the unit manager took no more units\n");
        delete unit;
        delete model;
        return nullptr;
    }
    if (!units.add(line + 1, model)) {
        std::fprintf(stderr, "apprun: tail-chain: the unit manager took no more units\n");
        delete model;
        return nullptr;
    }
    // Runs after both units are accepted, so a start that fails above has not yet tied either of
    // them to the world that is destroyed with `parts`.
    parts->world.pose(*model, *unit);
    parts->model = model;
    parts->unit = unit;
    cameras.mBGColor = kTailChainClearColour;
    return std::unique_ptr<TailChainScene>(new TailChainScene(std::move(parts)));
}

void TailChainScene::beginFrame(u32 frame) {
    TailChainWorld::beginFrame(*mParts->model, frame);
}

void TailChainScene::endFrame(u32 frame) {
    if (frame % kTailChainLineFrames != 0)
        return;
    // Measured on printed frames alone: 0, 10, 20 and so on.
    const TailChainFigures f = measureTailChain(*mParts->unit);
    std::printf(
        "tail-chain frame %u: penetration %.6f last move %.6f angle past %.6f node %u angles %.6f %.6f "
        "%.6f job difference %.6f nan %u\n",
        frame, f.penetration, f.lastMove, f.anglePast, f.worstNode, f.worstAngles.x, f.worstAngles.y,
        f.worstAngles.z, f.jobDifference, f.nanCount);
}

void TailChainScene::drawTail(cDraw* recorder) {
    using namespace apprun_tail_chain;
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    // The sizes are divisors below, so an empty screen draws nothing.
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    Parts& p = *mParts;
    // Clip space is 2 wide whatever the screen, so a unit is 8 x 2 / width. On a screen 1280 wide
    // that is 0.0125, and a point at x 10 lands at -0.5 + 0.125 = -0.375 in the view from above.
    const f32 scaleX = kTailChainPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kTailChainPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    // The views' centres are those of the picture's halves: a quarter of its width either side.
    const auto top = [&](f32 x, f32 z, u32 colour) {
        return ClipLineVertex{-0.5f + x * scaleX, z * scaleY, 0.0f, clipLineColour(colour), 0.0f, 0.0f, {}};
    };
    // From the hip's side: across is how far behind the hip a point lies along the hip's turned -z.
    const uModel::Joint* hip = p.model->getJoint(kTailHipJoint);
    // Without the joint, the side view falls back to the origin and an unturned -z.
    const Matrix44 hipFrame = hip != nullptr ? hip->mWmat : identityMatrix();
    const auto side = [&](const Vector3& at, u32 colour) {
        // Row 3 of the matrix is the hip's position and row 2 its z axis; the dot product is the
        // distance along +z, negated to count backwards. With the hip unturned at the origin, a
        // point at z -5 gives 5 and lies right of the view's centre. Distance across this view is
        // dropped.
        const f32 behind =
            -((at.x - hipFrame.m[3][0]) * hipFrame.m[2][0] + (at.y - hipFrame.m[3][1]) * hipFrame.m[2][1] +
              (at.z - hipFrame.m[3][2]) * hipFrame.m[2][2]);
        return ClipLineVertex{0.5f + behind * scaleX,
                              (at.y - kTailChainSideCentreY) * scaleY,
                              0.0f,
                              clipLineColour(colour),
                              0.0f,
                              0.0f,
                              {}};
    };

    Vector3 corners[8];
    tailBoxCorners(*p.model, corners);
    for (u32 i = 0; i < 5; ++i) {
        const Vector3& t = corners[kTopFace[i]];
        const Vector3& b = corners[kBottomFace[i]];
        p.topBox[i] = top(t.x, t.z, kTailChainBoxColour);
        p.sideTop[i] = side(t, kTailChainBoxColour);
        p.sideBottom[i] = side(b, kTailChainBoxColour);
    }
    for (u32 i = 0; i < 4; ++i)
        for (u32 end = 0; end < 2; ++end) {
            const Vector3& c = corners[kUprights[i][end]];
            p.sideUprights[i][end] = side(c, kTailChainBoxColour);
        }

    // Stays 0 when the chain has no info or node work yet, so the box is still drawn and the tail
    // strips get a count of 0.
    u32 nodes = 0;
    const ChainInfo* info = p.unit->chainInfo(0);
    const ChainNodeWork* work = p.unit->mNodeWork != nullptr ? p.unit->mNodeWork[0] : nullptr;
    if (info != nullptr && work != nullptr)
        for (; nodes < info->mNodeNum && nodes < kTailNodes; ++nodes) {
            const Vector4& n = work[nodes].mPos;
            p.topTail[nodes] = top(n.x, n.z, kTailChainTailColour);
            p.sideTail[nodes] = side(Vector3{n.x, n.y, n.z, 0.0f}, kTailChainTailColour);
        }

    // The tail after the box: where they cross, the tail is the one seen.
    const ClipLineStrip strips[] = {{p.topBox, 5},          {p.sideTop, 5},         {p.sideBottom, 5},
                                    {p.sideUprights[0], 2}, {p.sideUprights[1], 2}, {p.sideUprights[2], 2},
                                    {p.sideUprights[3], 2}, {p.topTail, nodes},     {p.sideTail, nodes}};
    // The strip list is local but the points it refers to are in Parts. Each call refills them, so
    // a second call before the group is drawn would also change the lines of the first.
    drawClipLineStrips(recorder, strips, sizeof(strips) / sizeof(strips[0]));
}

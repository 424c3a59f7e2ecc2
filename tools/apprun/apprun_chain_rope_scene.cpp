/*
 * Hangs a rope of spring-linked nodes from a model's hip joint, swings the hip from side to side
 * and then holds it still, measuring how the rope follows. start makes the joints and a matching
 * chain file, then ties a chain unit to the model. beginFrame places the hip, endFrame prints
 * measurements taken from the chain's node data and the model's joint matrices, and drawRope draws
 * a strip through those same joints. Joint numbers tie the parts together: joint 0 is the hip and
 * node i is joint i + 1.
 */
#include "tools/apprun/apprun_chain_rope_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/chain_file.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// The hip is no node of the chain; it carries the fixed first node as its child joint.
constexpr u8 kRopeHipJoint = 0;
constexpr u8 kRopeFirstJoint = 1; // joints 1 to kRopeNodes

// One link-spring chain: the first node fixed, each free node linked to its neighbours.
std::vector<u8> ropeChainFile() {
    // Links are given as joint numbers, not node indices, and neighbours name each other: node 2
    // is joint 3 and links to joints 2 and 4. The two ends have one link each.
    std::vector<ChainNode> nodes;
    for (u32 i = 0; i < kRopeNodes; ++i) {
        const u8 joint = static_cast<u8>(kRopeFirstJoint + i);
        ChainNode n;
        if (i == 0)
            n = model_fixtures::chnNode(joint, {static_cast<u8>(joint + 1)}, ChainNode::kFlagFixed);
        else if (i + 1 < kRopeNodes)
            n = model_fixtures::chnNode(joint, {static_cast<u8>(joint - 1), static_cast<u8>(joint + 1)});
        else
            n = model_fixtures::chnNode(joint, {static_cast<u8>(joint - 1)});
        n.mSpring = kRopeSpring;
        n.mLinkDamping = 0.2f;
        n.mMass = 1.0f;
        n.mRadius = 1.0f;
        n.mDamping = 0.05f;
        nodes.push_back(n);
    }
    // The file holds a single chain, which is why endFrame looks at chain 0 alone.
    return model_fixtures::chnFile({model_fixtures::chnChain(ChainInfo::kTypeLinkSprings, nodes)});
}

// Points are row vectors, so the translation is the matrix's fourth row. The matrix pointer is
// used unchecked: `no` must be a joint of the model, 0 to kRopeNodes.
Vector3 ropeJointPlace(uModel& model, u32 no) {
    const Matrix44& m = *model.getJointMatrix(static_cast<s32>(no));
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

} // namespace

struct ChainRopeScene::Parts {
    std::unique_ptr<model_fixtures::JointTableModel> joints;
    // The chain unit is given this member's address. Parts stays where it is on the heap when its
    // pointer moves into the scene, so the address holds.
    rCnsChain chain;
    // Owned by the unit manager.
    uModel* model = nullptr;
    uCnsChain* unit = nullptr;
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex strip[kRopeNodes + 1] = {};
};

ChainRopeScene::ChainRopeScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ChainRopeScene::~ChainRopeScene() = default;

std::unique_ptr<ChainRopeScene> ChainRopeScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    model_fixtures::JointTableBuilder b;
    b.joint(kRopeHipJoint, uModel::kNoJoint, 0.0f, kRopeHipHeight, 0.0f);
    b.joint(kRopeFirstJoint, 0, 0.0f, -kRopeSegment / 2, 0.0f);
    // Joint i + 1 hangs one segment below its parent, joint i. With joint 1 half a segment under
    // the hip, joint 2 starts 1.5 segments under it and joint 3 2.5.
    for (u8 i = 1; i < kRopeNodes; ++i)
        b.joint(static_cast<u8>(kRopeFirstJoint + i), i, 0.0f, -kRopeSegment, 0.0f);
    parts->joints = b.buildModel();
    std::vector<u8> bytes = ropeChainFile();
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    // Checked before any unit exists, so a refusal leaves nothing to delete by hand.
    if (!parts->chain.load(&in)) {
        std::fprintf(stderr, "apprun: chain-rope: the chain's file was refused\n");
        return nullptr;
    }

    auto* unit = new uCnsChain();
    auto* model = new uModel();
    // It has joints and nothing to draw: the strip shows it.
    model->setDraw(false);
    if (!units.add(line, unit)) {
        std::fprintf(stderr, "apprun: chain-rope: the unit manager took no more units\n");
        delete unit;
        delete model;
        return nullptr;
    }
    // The manager owns the chain unit by now, so a refusal here deletes only the model.
    if (!units.add(line + 1, model)) {
        std::fprintf(stderr, "apprun: chain-rope: the unit manager took no more units\n");
        delete model;
        return nullptr;
    }
    model->setModel(parts->joints->get());
    // Brings the joint matrices up to date with the new joints before the chain unit is given the
    // model.
    model->updateWorldMatrix();
    unit->setBeFlag(cUnit::kBeAlive);
    unit->setModel(model);
    unit->setChain(&parts->chain);
    unit->mCP.mSolve = kRopeSolve;
    parts->model = model;
    parts->unit = unit;
    cameras.mBGColor = kRopeClearColour;
    return std::unique_ptr<ChainRopeScene>(new ChainRopeScene(std::move(parts)));
}

void ChainRopeScene::beginFrame(u32 frame) {
    // The remainder keeps the angle below one full turn, so a long run loses no float precision. A
    // quarter of the way through a period the sine is 1 and the hip is at kRopeSwing.
    const f32 phase = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(frame % kRopePeriod) /
                      static_cast<f32>(kRopePeriod);
    // Once the swing frames are over, the hip is put at 0 whatever the phase, and the rope is left
    // to settle.
    mParts->model->mPos.x = frame < kRopeSwingFrames ? kRopeSwing * std::sin(phase) : 0.0f;
}

void ChainRopeScene::endFrame(u32 frame) {
    if (frame % kRopeLineEvery != 0)
        return;
    Parts& p = *mParts;
    // Largest lengthening of a link in percent: a link of 1.05 segments gives 5. Starting at 0, it
    // ignores shortened links, and a NaN length never replaces it, since std::max keeps its first
    // argument when the comparison fails; such values show up only in `nan`.
    f32 stretch = 0.0f;
    u32 nan = 0;
    const ChainInfo* info = p.unit->chainInfo(0);
    const ChainNodeWork* work = p.unit->mNodeWork != nullptr ? p.unit->mNodeWork[0] : nullptr;
    // Without chain data the line is still printed, with stretch and nan both 0.
    if (info != nullptr && work != nullptr)
        for (u32 i = 0; i < info->mNodeNum; ++i) {
            // Counts components, up to nine a node, and infinities as well as NaNs. The fixed node
            // is included, as it is skipped only afterwards, having no link above it.
            for (const Vector4* v : {&work[i].mPos, &work[i].mOldPos, &work[i].mVelocity})
                for (f32 c : {v->x, v->y, v->z})
                    nan += std::isfinite(c) ? 0u : 1u;
            if (i == 0)
                continue;
            const Vector4 &a = work[i].mPos, &b = work[i - 1].mPos;
            const f32 length =
                std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
            stretch = std::max(stretch, (length - kRopeSegment) / kRopeSegment * 100.0f);
        }
    // A straight rope at its rest length hangs kRopeNodes - 1 segments from here to the tip.
    const Vector3 fixed = ropeJointPlace(*p.model, kRopeFirstJoint);
    const Vector3 tip = ropeJointPlace(*p.model, kRopeNodes);
    std::printf("chain-rope frame %u: hip %.3f tip %.3f %.3f hang %.3f stretch %.3f nan %u\n", frame,
                p.model->mPos.x, tip.x, tip.y, fixed.y - tip.y, stretch, nan);
}

void ChainRopeScene::drawRope(cDraw* recorder) {
    const sRender* render = sRender::spInstance;
    if (sPrimitive::spInstance == nullptr || render == nullptr || render->mScreenSize.x <= 0 ||
        render->mScreenSize.y <= 0)
        return;
    Parts& p = *mParts;
    // Clip space is 2 wide and 2 high whatever the screen, so pixels are scaled by 2 / size on
    // each axis: 32 pixels of a 640-pixel width make 0.1. Separate factors keep a unit equally
    // long both ways.
    const f32 scaleX = kRopePixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kRopePixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    // Runs from the hip through the last node, kRopeNodes + 1 points. Depth is dropped, which
    // gives a side view, and height kRopeViewCentreY falls on the middle of the screen.
    for (u32 no = 0; no <= kRopeNodes; ++no) {
        const Vector3 at = ropeJointPlace(*p.model, no);
        p.strip[no] = {at.x * scaleX,
                       (at.y - kRopeViewCentreY) * scaleY,
                       0.0f,
                       clipLineColour(kRopeColour),
                       0.0f,
                       0.0f,
                       {}};
    }
    const ClipLineStrip strip{p.strip, kRopeNodes + 1};
    drawClipLineStrips(recorder, &strip, 1);
}

#pragma once

// A chain unit on a living joint-table model for the chain unit's tests: the chain records built
// in memory (chain_unit_test_rig.h), the model re-posed from its animation before every frame as a
// scene has it, and a unit that records the step of every run over its chains.

#include "engine/model/chain/chain_unit.h"
#include "engine/model/chain/tests/chain_unit_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace chain_unit_sim_rig {

using chain_unit_rig::ChainResourceRig;
using chain_unit_rig::ChainSpec;
using chain_unit_rig::GlobalRandomGuard;
using chain_unit_rig::NodeSpec;
using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;
using model_fixtures::ModJoint;

// The step time of every run over the chains, in order.
class StepRecordingChain : public uChain {
public:
    void stepAllChains() override {
        steps.push_back(mCP.mStepTime);
        uChain::stepAllChains();
    }
    std::vector<f32> steps;
};

// Joints: number 1 a root at the origin, 2 ten along x from it, 3 ten further; number 4 a second
// root at z 5 with 5 ten along x from it. Level, so gravity bends both strands.
inline std::vector<ModJoint> levelJoints() {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 10, 0, 0).joint(3, 1, 10, 0, 0).joint(4, 255, 0, 0, 5).joint(5, 3, 10, 0, 0);
    return b.joints;
}

// Chain 0 along joints 1-3 with a fixed root; chain 1 along joints 4-5.
inline std::vector<ChainSpec> levelChains() {
    return {{ChainInfo::kTypeLinkSprings, {{1, ChainNodeInfo::kFlagFixed, {2}}, {2, 0, {1, 3}}, {3, 0, {2}}}},
            {ChainInfo::kTypeLinkSprings, {{4, ChainNodeInfo::kFlagFixed, {5}}, {5, 0, {4}}}}};
}

struct ChainUnitSimRig {
    explicit ChainUnitSimRig(const std::vector<ModJoint>& joints = levelJoints(),
                             const std::vector<ChainSpec>& chains = levelChains())
        : model(std::make_unique<JointTableUnit>(joints)), chain(chains),
          unit(std::make_unique<StepRecordingChain>()) {
        pose();
        unit->setBeFlag(cUnit::kBeAlive);
    }
    ~ChainUnitSimRig() {
        // The unit goes before the model and the resource it holds.
        unit.reset();
    }

    // The target as its property sets it, and the chains bound.
    void bind() {
        unit->mpModel = &model->unit;
        unit->setChainResource(&chain.resource);
    }
    // The model's animated pose.
    void pose() {
        model->unit.updateLocalMatrix();
        model->unit.updateWorldMatrix();
    }
    // One frame: the model poses itself, then the unit's move and late move.
    void frame(f32 deltaTime = 1.0f) {
        pose();
        unit->mDeltaTime = deltaTime;
        unit->move();
        unit->lateMove();
    }
    // The joints' animated world matrices.
    std::vector<Matrix44> animated() {
        pose();
        std::vector<Matrix44> out;
        for (u32 j = 0; j < model->unit.mJointNum; ++j)
            out.push_back(model->unit.mpJoint[j].mWmat);
        return out;
    }
    const Matrix44& world(u8 jointNo) { return model->unit.getJoint(jointNo)->mWmat; }
    ChainNodeState& node(u32 c, u32 i) { return unit->mpNodeStates[c][i]; }

    GlobalRandomGuard randomGuard;
    std::unique_ptr<JointTableUnit> model;
    ChainResourceRig chain;
    std::unique_ptr<StepRecordingChain> unit;
};

inline bool sameMatrix(const Matrix44& a, const Matrix44& b, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance)
                return false;
    return true;
}

inline bool finiteMatrix(const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

// The fall of a free node under gravity g alone over `steps` equal sub-steps of one frame of
// length ct from rest: v += g h, then p += v h, each sub-step, h = ct / steps.
inline f32 freeFall(f32 g, f32 ct, u32 steps) {
    const f32 h = ct / static_cast<f32>(steps);
    return g * h * h * static_cast<f32>(steps) * static_cast<f32>(steps + 1) * 0.5f;
}

} // namespace chain_unit_sim_rig

#pragma once

// A chain constraint on a living joint-table model, for the tests of the unit's life cycle, its
// children and its pose buffers: the chain resource's record block built in memory, and a unit
// whose solve only counts and marks one node, so that what the life cycle runs shows apart from
// the kernels.

#include "engine/core/math/random.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace chain_unit_rig {

using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;
using model_fixtures::ModJoint;

inline const Matrix44 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct NodeSpec {
    u8 jointNo;
    u8 flags = 0;
    std::vector<u8> links = {};
};

struct ChainSpec {
    u8 type = ChainInfo::kTypeLinkSprings;
    std::vector<NodeSpec> nodes;
};

// rCnsChain's block as the loader leaves it: the chain records, then each chain's nodes.
class ChainResourceRig {
public:
    explicit ChainResourceRig(const std::vector<ChainSpec>& chains) {
        u32 nodeNum = 0;
        for (const ChainSpec& c : chains)
            nodeNum += static_cast<u32>(c.nodes.size());
        const u32 bytes = static_cast<u32>(chains.size() * sizeof(ChainInfo) + nodeNum * sizeof(ChainNode));
        mBlock = static_cast<u8*>(::operator new (bytes != 0 ? bytes : 16u, std::align_val_t{16}));
        std::memset(mBlock, 0, bytes);
        u32 at = static_cast<u32>(chains.size() * sizeof(ChainInfo));
        for (u32 c = 0; c < chains.size(); ++c) {
            auto* info = reinterpret_cast<ChainInfo*>(mBlock + c * sizeof(ChainInfo));
            info->mNodeNum = static_cast<u8>(chains[c].nodes.size());
            info->mType = chains[c].type;
            info->mNodeOffset = static_cast<s32>(at - c * sizeof(ChainInfo));
            info->mGravityScale = info->mTimeRate = info->mDampingScale = 1.0f;
            for (const NodeSpec& spec : chains[c].nodes) {
                auto* node = reinterpret_cast<ChainNode*>(mBlock + at);
                node->mFlags = spec.flags;
                node->mJointNo = spec.jointNo;
                node->mLinkNum = static_cast<u8>(spec.links.size());
                for (u32 k = 0; k < spec.links.size(); ++k)
                    node->mLinkJointNo[k] = spec.links[k];
                node->mMass = 1.0f;
                node->mRadius = 1.0f;
                at += sizeof(ChainNode);
            }
        }
        resource.mpBlock = mBlock;
        resource.mBlockBytes = bytes;
        resource.mChainNum = static_cast<u32>(chains.size());
        resource.mGen = 1;
    }
    ~ChainResourceRig() {
        // The block is the rig's, not the class allocator's.
        resource.mpBlock = nullptr;
        resource.mChainNum = 0;
        resource.mBlockBytes = 0;
        ::operator delete (mBlock, std::align_val_t{16});
    }
    ChainResourceRig(const ChainResourceRig&) = delete;
    ChainResourceRig& operator=(const ChainResourceRig&) = delete;

    ChainNode* node(u32 chain, u32 i) {
        return const_cast<ChainNode*>(chainNodesOf(resource.getChain(chain))) + i;
    }

    rCnsChain resource;

private:
    u8* mBlock = nullptr;
};

// A unit whose solve counts its runs and moves the last node of chain 0 one unit along x.
class CountingChain : public uCnsChain {
public:
    void solveAll() override {
        ++solves;
        const ChainInfo* info = chainInfo(0);
        if (mNodeWork != nullptr && mNodeWork[0] != nullptr && info != nullptr && info->mNodeNum != 0)
            mNodeWork[0][info->mNodeNum - 1].mPos.x += 1.0f;
    }
    void onStabilized() override { ++stabilized; }

    u32 solves = 0;
    u32 stabilized = 0;
};

// The unit's restart draws from the engine's generator; the rig puts it back.
struct GlobalRandomGuard {
    GlobalRandomGuard() : saved(gRandom) {}
    ~GlobalRandomGuard() { gRandom = saved; }
    XorShiftRandom saved;
};

// Joints: index 0 number 1 at the origin, 1 number 2 ten below it, 2 number 3 ten below that,
// 3 number 4 a second root at x 5.
inline std::vector<ModJoint> strandJoints() {
    JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(3, 1, 0, -10, 0).joint(4, 255, 5, 0, 0);
    return b.joints;
}

// One chain down the strand: a fixed root on joint 1, then 2 and 3.
inline std::vector<ChainSpec> strandChain() {
    return {{ChainInfo::kTypeLinkSprings, {{1, ChainNode::kFlagFixed, {2}}, {2, 0, {1, 3}}, {3, 0, {2}}}}};
}

// The unit set up on the model and the resource, and moved once, as a scene has it after its
// first move.
struct ChainUnitRig {
    explicit ChainUnitRig(const std::vector<ModJoint>& joints = strandJoints(),
                          const std::vector<ChainSpec>& chains = strandChain())
        : model(std::make_unique<JointTableUnit>(joints)), chain(chains),
          unit(std::make_unique<CountingChain>()) {
        model->unit.updateWorldMatrix();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setModel(&model->unit);
        unit->setChain(&chain.resource);
        unit->move();
    }
    ~ChainUnitRig() {
        // The unit goes before the model and the resource it holds.
        unit.reset();
    }

    // One frame: the unit's move, then the model's matrices, whose joint evaluation applies the
    // children.
    void frame() {
        unit->move();
        model->unit.updateLocalMatrix();
        model->unit.updateWorldMatrix();
    }
    // The model's animated pose evaluated with the children held off (no step, no write-back).
    void evaluateAnimation() {
        const u8 enable = unit->mEnable;
        unit->mEnable = 0;
        model->unit.updateLocalMatrix();
        model->unit.updateWorldMatrix();
        unit->mEnable = enable;
    }
    uModel::Joint& joint(u32 index) { return model->unit.mpJoint[index]; }

    GlobalRandomGuard randomGuard;
    std::unique_ptr<JointTableUnit> model;
    ChainResourceRig chain;
    std::unique_ptr<CountingChain> unit;
};

inline void expectMatrixNear(const Matrix44& actual, const Matrix44& expected, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

inline void expectQuatNear(const Vector4& actual, const Vector4& expected, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The quaternion of a turn of `angle` radians about the unit axis (x, y, z).
inline Vector4 turn(f32 x, f32 y, f32 z, f32 angle) {
    const f32 s = std::sin(angle * 0.5f);
    return {x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

// The row-vector rotation of a turn of `angle` about z (row 0 (c, s, 0)), `t` in row 3.
inline Matrix44 turnZ(f32 angle, f32 tx = 0.0f, f32 ty = 0.0f, f32 tz = 0.0f) {
    const f32 c = std::cos(angle), s = std::sin(angle);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {tx, ty, tz, 1}}};
}

} // namespace chain_unit_rig

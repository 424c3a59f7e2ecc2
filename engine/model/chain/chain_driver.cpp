#include "engine/model/chain/chain_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_shape_pass.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <algorithm>
#include <cmath>

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_driver_setup {

constexpr f32 kSetupEpsilon = 1.1920929e-7f;
constexpr f32 kWavePeak = 1.5707964f;
constexpr f32 kWavePi = 3.14159265f;

Vector4 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

f32 rowLength(const Matrix44& m, u32 r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                     m.m[r][3] * m.m[r][3]);
}

// Ancestor counts by joint number. A parent index past the joints ends the walk, and the walk is
// bounded by the joint count, so a damaged hierarchy with a cycle cannot loop for ever.
void buildDepthTable(const uModel& model, u32 (&depth)[256]) {
    std::fill(std::begin(depth), std::end(depth), 0u);
    for (u32 j = 0; j < model.mJointNum; ++j) {
        u32 count = 0;
        u32 at = model.mpJoint[j].mParent;
        while (at != uModel::kNoJoint && at < model.mJointNum && count < model.mJointNum) {
            ++count;
            at = model.mpJoint[at].mParent;
        }
        depth[model.mpJoint[j].mNo] += count;
    }
}

// Whether every node and linked joint of the chain is a joint of the model.
bool chainJointsPresent(uModel& model, const ChainNode* nodes, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        if (model.getJoint(nodes[i].mJointNo) == nullptr)
            return false;
        const u32 links = std::min<u32>(nodes[i].mLinkNum, ChainNode::kMaxLinks);
        for (u32 k = 0; k < links; ++k)
            if (model.getJoint(nodes[i].mLinkJointNo[k]) == nullptr)
                return false;
    }
    return true;
}

// Whether every node and linked joint of the chain has a record in the pose buffers.
bool chainPosesPresent(const ChainKernelContext& c, u32 jointNum) {
    const u32 n = c.nodeNum();
    for (u32 i = 0; i < n; ++i) {
        if (c.jointMap[c.nodes[i].mJointNo & 0xFFu] >= jointNum)
            return false;
        const u32 links = std::min<u32>(c.nodes[i].mLinkNum, ChainNode::kMaxLinks);
        for (u32 k = 0; k < links; ++k)
            if (c.jointMap[c.nodes[i].mLinkJointNo[k]] >= jointNum)
                return false;
    }
    return true;
}

} // namespace chain_driver_setup
} // namespace

void uCnsChain::setupLinks() {
    using namespace chain_driver_setup;
    if (mForcedInvalid != 0 || mpModel == nullptr || mpChain == nullptr ||
        (mpModel->mModelStatus & uModel::kStatusJointsComputed) == 0)
        return;
    mCP.mChainInfoNum = mpChain->getChainNum() & 0xFFu;
    if (mCP.mChainInfoNum == 0)
        return;
    mJointNum = mpModel->mJointNum;
    // The unit draws from its own generator: its step may run on a job thread beside other units'.
    mRandom.seed(gRandom.next());

    u32 depth[256];
    buildDepthTable(*mpModel, depth);
    for (u32 c = 0; c < mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = mpChain->getChain(c);
        ChainNodeWork* work = mNodeWork != nullptr ? mNodeWork[c] : nullptr;
        if (info == nullptr || work == nullptr)
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        const u32 n = info->mNodeNum;
        // A chain naming a joint the model lacks gets no children either; leave it as it is.
        if (!chainJointsPresent(*mpModel, nodes, n))
            continue;
        for (u32 i = 0; i < n; ++i) {
            const ChainNode& node = nodes[i];
            ChainNodeWork& w = work[i];
            const uModel::Joint& joint = *mpModel->getJoint(node.mJointNo);
            const Vector4 at = translationOf(joint.mWmat);
            w.mMatrix = identityMatrix();
            w.mPos = w.mOldPos = at;
            w.mJointNo = node.mJointNo;
            w.mForce = {};
            w.mVelocity = {};
            w.mRole = ChainNodeWork::kRoleInner;

            const u32 links = std::min<u32>(node.mLinkNum, ChainNode::kMaxLinks);
            u8 sorted[ChainNode::kMaxLinks];
            std::copy(node.mLinkJointNo, node.mLinkJointNo + links, sorted);
            // By ascending depth; equal depths keep their order.
            for (u32 pass = 0; pass + 1 < links; ++pass)
                for (u32 k = 0; k + 1 < links - pass; ++k)
                    if (depth[sorted[k]] > depth[sorted[k + 1]])
                        std::swap(sorted[k], sorted[k + 1]);

            const u32 d = depth[node.mJointNo & 0xFFu];
            if (links == 0)
                w.mRole = ChainNodeWork::kRoleRoot;
            else if (depth[sorted[links - 1]] <= d)
                w.mRole = ChainNodeWork::kRoleTip;
            else if (depth[sorted[0]] > d)
                w.mRole = ChainNodeWork::kRoleRoot;

            for (u32 k = 0; k < links; ++k) {
                for (u32 j = 0; j < n; ++j) {
                    if (j != i && nodes[j].mJointNo == sorted[k]) {
                        w.mLinkNode[k] = static_cast<s32>(j);
                        break;
                    }
                }
                const uModel::Joint& linked = *mpModel->getJoint(sorted[k]);
                const Vector4 to = translationOf(linked.mWmat);
                const Vector3 delta{to.x - at.x, to.y - at.y, to.z - at.z, 0.0f};
                w.mLinkLength[k] = length(delta);
                // The bone length in the linked joint's unscaled units.
                Vector3 unscaled = delta;
                f32* parts[3] = {&unscaled.x, &unscaled.y, &unscaled.z};
                for (u32 r = 0; r < 3; ++r) {
                    const f32 rl = rowLength(linked.mWmat, r);
                    if (rl > kSetupEpsilon)
                        *parts[r] /= rl;
                }
                w.mBendLength[k] = length(unscaled);
                const Matrix44& m = joint.mWmat;
                const Vector3 local = normalised(
                    Vector3{delta.x * m.m[0][0] + delta.y * m.m[0][1] + delta.z * m.m[0][2],
                            delta.x * m.m[1][0] + delta.y * m.m[1][1] + delta.z * m.m[1][2],
                            delta.x * m.m[2][0] + delta.y * m.m[2][1] + delta.z * m.m[2][2], 0.0f});
                w.mLinkDir[k] = {local.x, local.y, local.z, 0.0f};
                const u32 ld = depth[sorted[k]];
                w.mLinkType[k] = d > ld    ? ChainNodeWork::kLinkShallower
                                 : d == ld ? ChainNodeWork::kLinkSameDepth
                                           : ChainNodeWork::kLinkDeeper;
            }
        }
    }
    updateBounds();
}

void uCnsChain::solveChain(u32 chain) {
    using namespace chain_driver_setup;
    ChainKernelContext c = kernelContext(chain);
    if (c.info == nullptr || c.work == nullptr || c.jointIn == nullptr || c.jointOut == nullptr ||
        c.jointMap == nullptr)
        return;
    const u32 n = c.nodeNum();
    // A chain with a joint the model lacks would read and write past the pose buffers; the set-up
    // left it unbuilt too.
    if (n == 0 || !chainPosesPresent(c, mJointNum))
        return;
    ChainNodeWork* w = c.work;
    const f32 s = mCP.mStep * c.info->mTimeRate;
    const f32 g = mCP.mTimeScale * c.info->mTimeRate;
    const Vector3& amp = mCP.mRandomExforce;

    bool drawn = false;
    if (mCP.mExforceFlag != 0) {
        mCP.mRandomTimer -= g;
        if (mCP.mRandomTimer < 0.0f) {
            mCP.mRandomTimer = mCP.mRandomForceStep;
            mCP.mRandomPhase = 0.0f;
            const f32 rx = chainRandomUnit(c);
            const f32 ry = chainRandomUnit(c);
            const f32 rz = chainRandomUnit(c);
            w[0].mRandomForce = {rx * amp.x, ry * amp.y, rz * amp.z, 0.0f};
            drawn = true;
        }
        // Fewer than four clock steps a wave: stay at its peak. A clock that does not run leaves
        // the phase (and divides by nothing).
        if (mCP.mRandomForceStep < 4.0f * g)
            mCP.mRandomPhase = kWavePeak;
        else if (g > 0.0f)
            mCP.mRandomPhase += (kWavePi / mCP.mRandomForceStep) * g;
    }

    const f32 wave = std::sin(mCP.mRandomPhase);
    for (u32 i = 0; i < n; ++i) {
        if (c.nodes[i].isFixed()) {
            const Matrix44& m = c.inPose(c.nodes[i].mJointNo).mMatrix;
            w[i].mPos = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
        } else if (mCP.mTransApplyWorld == 0) {
            w[i].mPos.x += mMoveDelta.x;
            w[i].mPos.y += mMoveDelta.y;
            w[i].mPos.z += mMoveDelta.z;
        }
        if (mCP.mExforceFlag == 0) {
            w[i].mExforce = {};
            continue;
        }
        if (drawn) {
            if (mCP.mRandomDumpingFlag != 0) {
                const f32 rx = chainRandomUnit(c);
                const f32 ry = chainRandomUnit(c);
                const f32 rz = chainRandomUnit(c);
                w[i].mRandomForce = {rx * amp.x, ry * amp.y, rz * amp.z, 0.0f};
            } else {
                w[i].mRandomForce = {w[0].mRandomForce.x, w[0].mRandomForce.y, w[0].mRandomForce.z, 0.0f};
            }
        }
        Vector3 f{mCP.mConstantExforce.x + w[i].mRandomForce.x * wave,
                  mCP.mConstantExforce.y + w[i].mRandomForce.y * wave,
                  mCP.mConstantExforce.z + w[i].mRandomForce.z * wave, 0.0f};
        if (mCP.mExforceApplyWorld == 0) {
            // Given in the model's axes.
            const Matrix44& r = mModelRot;
            f = {f.x * r.m[0][0] + f.y * r.m[1][0] + f.z * r.m[2][0],
                 f.x * r.m[0][1] + f.y * r.m[1][1] + f.z * r.m[2][1],
                 f.x * r.m[0][2] + f.y * r.m[1][2] + f.z * r.m[2][2], 0.0f};
        }
        w[i].mExforce = {f.x, f.y, f.z, 0.0f};
    }

    // The shapes made ready once an iteration, after they step.
    ChainColModelPass shapePass;
    c.colModelPass = &shapePass;
    beginColShapeSteps();
    // Sub-steps of equal length, so a frame step integrates s whatever the node count.
    const u32 subSteps = n * mCP.mSolve;
    const f32 h = subSteps != 0 ? s / static_cast<f32>(subSteps) : 0.0f;
    auto iterate = [&] {
        for (u32 iteration = 0; iteration < mCP.mSolve; ++iteration) {
            stepColShapes();
            shapePass.invalidate();
            for (u32 k = 0; k < n; ++k) {
                chainApplyForces(c);
                if (mColliderCollision != 0)
                    chainCollideColliders(c);
                if (mStaticColEnable != 0)
                    chainCollideColModel(c);
                if (mScrCollision != 0)
                    chainCollideScroll(c);
                chainLimitNodeAngles(c);
                chainIntegrate(c, h);
            }
        }
    };
    if (mScrCollision != 0) {
        // The stage list stays as the unit's move gathered it until the next frame. Made only for
        // a chain that sweeps: it holds the faces' records.
        ChainStageFaces stageFaces;
        c.stageFaces = &stageFaces;
        iterate();
    } else {
        iterate();
    }
    chainDamp(c, s);
    chainWriteJointPoses(c);
}

ChainKernelContext uCnsChain::kernelContext(u32 chain) {
    ChainKernelContext c;
    c.block = this;
    if (mpChain != nullptr && chain < mCP.mChainInfoNum)
        c.info = mpChain->getChain(chain);
    if (c.info != nullptr) {
        c.nodes = chainNodesOf(c.info);
        c.work = mNodeWork != nullptr ? mNodeWork[chain] : nullptr;
    }
    c.jointIn = mJointIn;
    c.jointOut = mJointOut;
    c.jointMap = mJointNoTable;
    if (mColShapes != nullptr) {
        c.shapes = mColShapes;
        // The unit's shapes carry their own geometry (ChainColShapeWork::mpShape).
        c.shapeNum = std::min(mCP.mColInfoNum, mColShapeNum);
    }
    if (mpCollision != nullptr && mpCollision->getShapes() != nullptr)
        c.colRecords = mpCollision->getShapes();
    c.colliders = mColliderHits;
    c.colliderNum = std::min(mColliderHitNum, kMaxColliderHits);
    if (mScrCollision != 0)
        c.stageHits = &mScrHits;
    c.random = &mRandom;
    return c;
}

void uCnsChain::applyChainForces(u32 chain) {
    chainApplyLinkForces(kernelContext(chain));
}

void uCnsChain::applyPoseSpring(u32 chain) {
    chainApplyPoseSpring(kernelContext(chain));
}

void uCnsChain::collideColliders(u32 chain) {
    chainCollideColliders(kernelContext(chain));
}

void uCnsChain::collideColModel(u32 chain) {
    chainCollideColModel(kernelContext(chain));
}

void uCnsChain::collideScroll(u32 chain) {
    chainCollideScroll(kernelContext(chain));
}

void uCnsChain::limitNodeAngles(u32 chain) {
    chainLimitNodeAngles(kernelContext(chain));
}

void uCnsChain::writeJointPoses(u32 chain) {
    chainWriteJointPoses(kernelContext(chain));
}

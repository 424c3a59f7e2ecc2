#pragma once

// The steps the chain constraint and the chain unit share: building the nodes from the model,
// one chain's frame, the collision-model shapes and the collider, over either unit's fields. The
// fields both units name alike are read directly, the others through the unit's ChainUnitFields
// (chain_unit_fields.h); one chain's frame works on a ChainSolveBlock, the constraint's own or one
// the chain unit fills from its fields. Each unit's member of the same name calls its template
// here, so there is one copy of every rule.

#include "engine/collision/collider.h"
#include "engine/collision/collision_param.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/chain/chain_kernels.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_shape_pass.h"
#include "engine/model/chain/chain_unit_fields.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/model_unit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

namespace chain_sim {

constexpr f32 kSetupEpsilon = 1.1920929e-7f;
constexpr f32 kWavePeak = 1.5707964f;
constexpr f32 kWavePi = 3.14159265f;

inline Vector4 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

inline f32 rowLength(const Matrix44& m, u32 r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                     m.m[r][3] * m.m[r][3]);
}

// Ancestor counts by joint number. A parent index past the joints ends the walk, and the walk is
// bounded by the joint count, so a damaged hierarchy with a cycle cannot loop for ever.
inline void buildDepthTable(const uModel& model, u32 (&depth)[256]) {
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
inline bool chainJointsPresent(uModel& model, const ChainNode* nodes, u32 n) {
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
inline bool chainPosesPresent(const ChainKernelContext& c, u32 jointNum) {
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

inline Vector3 vectorOf(const f32 v[3]) {
    return {v[0], v[1], v[2], 0.0f};
}

// Over all four elements, as the set-up measures a joint's scale.
inline f32 rowLength4(const Matrix44& m, u32 r) {
    const f32* row = m.m[r];
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
}

// The shape of a record in its joint's space: `a` and `b` the world matrices of joints A and B
// when the record follows its joint (b only for a capsule with a second joint), null otherwise.
// Kinds 0 to 3 only; null when memory runs out.
inline DvGeometry* buildShape(const ChainColRecord& r, const Matrix44* a, const Matrix44* b) {
    const Vector3 pos0 = vectorOf(r.mPos0), pos1 = vectorOf(r.mPos1);
    switch (r.mKind) {
    case ChainColRecord::kKindSphere: {
        auto* s = new DvGeomSphere();
        if (s == nullptr)
            return nullptr;
        s->mSphere.pos = {pos0.x, pos0.y, pos0.z};
        s->mSphere.r = a != nullptr ? r.mRadius * rowLength4(*a, 1) : r.mRadius;
        return s;
    }
    case ChainColRecord::kKindCapsule: {
        auto* s = new DvGeomCapsule();
        if (s == nullptr)
            return nullptr;
        CapsuleRecord& c = s->mCapsule;
        c.p0 = pos0;
        c.p1 = pos1;
        c.r = r.mRadius;
        if (a != nullptr) {
            const f32 len[3] = {rowLength4(*a, 0), rowLength4(*a, 1), rowLength4(*a, 2)};
            c.r = r.mRadius * len[1];
            if (b == nullptr) {
                c.p0 = {pos0.x / len[0], pos0.y / len[1], pos0.z / len[2], 0.0f};
                c.p1 = {pos1.x / len[0], pos1.y / len[1], pos1.z / len[2], 0.0f};
            } else {
                // The second end sits where joint B is, seen from joint A's unscaled frame.
                f32 e[3];
                for (u32 n = 0; n < 3; ++n)
                    e[n] = (b->m[3][n] - a->m[3][n]) / len[n];
                f32 off[3];
                for (u32 m = 0; m < 3; ++m)
                    off[m] =
                        e[0] * a->m[m][0] / len[0] + e[1] * a->m[m][1] / len[1] + e[2] * a->m[m][2] / len[2];
                c.p1 = {pos1.x + off[0], pos1.y + off[1], pos1.z + off[2], 0.0f};
            }
        }
        return s;
    }
    default: {
        // Both box kinds; a rotated box keeps its turn in the shape's matrix.
        auto* s = new DvGeomAABB();
        if (s == nullptr)
            return nullptr;
        const Vector3 half = scale(pos1, 0.5f);
        s->mAABB.minpos = sub(pos0, half);
        s->mAABB.maxpos = add(pos0, half);
        return s;
    }
    }
}

inline f32 rowLength3(const Matrix44& m, u32 r) {
    const f32* row = m.m[r];
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
}

template <class Unit> void chainUpdateBoundsOf(Unit& u);
template <class Unit> void chainBuildColShapesOf(Unit& u);
template <class Unit> ChainKernelContext chainKernelContextOf(Unit& u, u32 chain, ChainSolveBlock& block);

// The shapes the unit's records and its array both hold, and whether they follow a model.
template <class Unit> u32 chainShapeCount(const Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (Fields::colShapes(u) == nullptr)
        return 0;
    return std::min(u.mCP.mColInfoNum, u.mColShapeNum);
}
template <class Unit> bool chainShapesMove(const Unit& u) {
    return u.mpColModel != nullptr && u.mStaticColEnable != 0;
}

// The node arrays of `resource`'s chains (at most kMaxChainNum), each node constructed: the pointer
// array from `owner`'s class allocator, each chain's array from the global one (null for a chain
// without nodes). False when memory runs out; what was made is in `arrays`, `count` entries, for
// chainFreeNodeArrays.
inline bool chainAllocNodeArrays(const rCnsChain& resource, const DvDTI* owner, ChainNodeWork**& arrays,
                                 u32& count) {
    arrays = nullptr;
    count = 0;
    const u32 chains = std::min(resource.getChainNum(), rCnsChain::kMaxChainNum);
    if (chains == 0)
        return true;
    arrays =
        static_cast<ChainNodeWork**>(getClassAllocator(owner)->allocate(chains * sizeof(ChainNodeWork*), 16));
    if (arrays == nullptr)
        return false;
    std::fill(arrays, arrays + chains, nullptr);
    count = chains;
    for (u32 c = 0; c < chains; ++c) {
        const u32 nodes = resource.getChain(c)->mNodeNum;
        if (nodes == 0)
            continue;
        void* block = allocatorTableEntry(kMemGlobal)->allocate(nodes * sizeof(ChainNodeWork), 16);
        if (block == nullptr)
            return false;
        ChainNodeWork* work = static_cast<ChainNodeWork*>(block);
        for (u32 i = 0; i < nodes; ++i)
            new (&work[i]) ChainNodeWork();
        arrays[c] = work;
    }
    return true;
}

inline void chainFreeNodeArrays(const DvDTI* owner, ChainNodeWork**& arrays, u32 count) {
    for (u32 c = 0; arrays != nullptr && c < count; ++c)
        if (arrays[c] != nullptr)
            allocatorTableEntry(kMemGlobal)->free(arrays[c]);
    if (arrays != nullptr)
        getClassAllocator(owner)->free(arrays);
    arrays = nullptr;
}

// Whether chain `chain` of `resource` can be simulated on `model`: its nodes lie inside the
// resource's block, every node has at most four links, every node joint is a joint of the model
// and every link joint is the joint of another node of the chain (and so of the model).
inline bool chainFitsModel(const rCnsChain& resource, u32 chain, uModel& model) {
    const ChainInfo* info = resource.getChain(chain);
    if (info == nullptr || resource.mpBlock == nullptr)
        return false;
    const s64 start = s64{chain} * s64{sizeof(ChainInfo)} + info->mNodeOffset;
    const s64 end = start + s64{info->mNodeNum} * s64{sizeof(ChainNode)};
    if (info->mNodeOffset % 4 != 0 || start < 0 || end > s64{resource.mBlockBytes})
        return false;
    const ChainNode* nodes = chainNodesOf(info);
    const u32 n = info->mNodeNum;
    for (u32 i = 0; i < n; ++i) {
        const ChainNode& node = nodes[i];
        if (node.mLinkNum > ChainNode::kMaxLinks || model.getJoint(node.mJointNo) == nullptr)
            return false;
        for (u32 k = 0; k < node.mLinkNum; ++k) {
            bool found = false;
            for (u32 j = 0; j < n && !found; ++j)
                found = j != i && nodes[j].mJointNo == node.mLinkJointNo[k];
            if (!found || model.getJoint(node.mLinkJointNo[k]) == nullptr)
                return false;
        }
    }
    return true;
}

inline void chainInitColShapeWork(ChainColShapeWork* work) {
    new (work) ChainColShapeWork();
    work->mScale.w = 0.0f;
    work->mTargetTrans.w = work->mTrans.w = work->mStartTrans.w = work->mTransStep.w = 0.0f;
    work->mpShape = nullptr;
}

template <class Unit> void chainBuildNodesOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (u.mForcedInvalid != 0 || u.mpModel == nullptr || u.mpChain == nullptr ||
        (u.mpModel->mModelStatus & uModel::kStatusJointsComputed) == 0)
        return;
    u.mCP.mChainInfoNum = u.mpChain->getChainNum() & 0xFFu;
    if (u.mCP.mChainInfoNum == 0)
        return;
    u.mJointNum = u.mpModel->mJointNum;

    u32 depth[256];
    buildDepthTable(*u.mpModel, depth);
    ChainNodeWork** const states = Fields::nodeStates(u);
    for (u32 c = 0; c < u.mCP.mChainInfoNum; ++c) {
        const ChainInfo* info = u.mpChain->getChain(c);
        ChainNodeWork* work = states != nullptr ? states[c] : nullptr;
        if (info == nullptr || work == nullptr)
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        const u32 n = info->mNodeNum;
        // A chain naming a joint the model lacks gets no children either; leave it as it is.
        if (!chainJointsPresent(*u.mpModel, nodes, n))
            continue;
        for (u32 i = 0; i < n; ++i) {
            const ChainNode& node = nodes[i];
            ChainNodeWork& w = work[i];
            const uModel::Joint& joint = *u.mpModel->getJoint(node.mJointNo);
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
                const uModel::Joint& linked = *u.mpModel->getJoint(sorted[k]);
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
    chainUpdateBoundsOf(u);
}

// `b` is the block the kernels read: mCP (whose random cycle it advances), the model's move and
// rotation.
template <class Unit> void chainStepChainOf(Unit& u, u32 chain, ChainSolveBlock& b) {
    using Fields = ChainUnitFields<Unit>;
    ChainKernelContext c = chainKernelContextOf(u, chain, b);
    if (c.info == nullptr || c.work == nullptr || c.jointIn == nullptr || c.jointOut == nullptr ||
        c.jointMap == nullptr)
        return;
    const u32 n = c.nodeNum();
    // A chain with a joint the model lacks would read and write past the pose buffers; the set-up
    // left it unbuilt too.
    if (n == 0 || !chainPosesPresent(c, u.mJointNum))
        return;
    ChainNodeWork* w = c.work;
    const f32 s = b.mCP.mStep * c.info->mTimeRate;
    const f32 g = b.mCP.mTimeScale * c.info->mTimeRate;
    const Vector3& amp = b.mCP.mRandomExforce;

    bool drawn = false;
    if (b.mCP.mExforceFlag != 0) {
        b.mCP.mRandomTimer -= g;
        if (b.mCP.mRandomTimer < 0.0f) {
            b.mCP.mRandomTimer = b.mCP.mRandomForceStep;
            b.mCP.mRandomPhase = 0.0f;
            const f32 rx = chainRandomUnit(c);
            const f32 ry = chainRandomUnit(c);
            const f32 rz = chainRandomUnit(c);
            w[0].mRandomForce = {rx * amp.x, ry * amp.y, rz * amp.z, 0.0f};
            drawn = true;
        }
        // Fewer than four clock steps a wave: stay at its peak. A clock that does not run leaves
        // the phase (and divides by nothing).
        if (b.mCP.mRandomForceStep < 4.0f * g)
            b.mCP.mRandomPhase = kWavePeak;
        else if (g > 0.0f)
            b.mCP.mRandomPhase += (kWavePi / b.mCP.mRandomForceStep) * g;
    }

    const f32 wave = std::sin(b.mCP.mRandomPhase);
    for (u32 i = 0; i < n; ++i) {
        if (c.nodes[i].isFixed()) {
            const Matrix44& m = c.inPose(c.nodes[i].mJointNo).mMatrix;
            w[i].mPos = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
        } else if (b.mCP.mTransApplyWorld == 0) {
            w[i].mPos.x += b.mMoveDelta.x;
            w[i].mPos.y += b.mMoveDelta.y;
            w[i].mPos.z += b.mMoveDelta.z;
        }
        if (b.mCP.mExforceFlag == 0) {
            w[i].mExforce = {};
            continue;
        }
        if (drawn) {
            if (b.mCP.mRandomDumpingFlag != 0) {
                const f32 rx = chainRandomUnit(c);
                const f32 ry = chainRandomUnit(c);
                const f32 rz = chainRandomUnit(c);
                w[i].mRandomForce = {rx * amp.x, ry * amp.y, rz * amp.z, 0.0f};
            } else {
                w[i].mRandomForce = {w[0].mRandomForce.x, w[0].mRandomForce.y, w[0].mRandomForce.z, 0.0f};
            }
        }
        Vector3 f{b.mCP.mConstantExforce.x + w[i].mRandomForce.x * wave,
                  b.mCP.mConstantExforce.y + w[i].mRandomForce.y * wave,
                  b.mCP.mConstantExforce.z + w[i].mRandomForce.z * wave, 0.0f};
        if (b.mCP.mExforceApplyWorld == 0) {
            // Given in the model's axes.
            const Matrix44& r = b.mModelRot;
            f = {f.x * r.m[0][0] + f.y * r.m[1][0] + f.z * r.m[2][0],
                 f.x * r.m[0][1] + f.y * r.m[1][1] + f.z * r.m[2][1],
                 f.x * r.m[0][2] + f.y * r.m[1][2] + f.z * r.m[2][2], 0.0f};
        }
        w[i].mExforce = {f.x, f.y, f.z, 0.0f};
    }

    // The shapes made ready once an iteration, after they step.
    ChainColModelPass shapePass;
    c.colModelPass = &shapePass;
    u.beginColShapeSteps();
    // Sub-steps of equal length, so a frame step integrates s whatever the node count.
    const u32 subSteps = n * b.mCP.mSolve;
    const f32 h = subSteps != 0 ? s / static_cast<f32>(subSteps) : 0.0f;
    auto iterate = [&] {
        for (u32 iteration = 0; iteration < b.mCP.mSolve; ++iteration) {
            u.stepColShapes();
            shapePass.invalidate();
            for (u32 k = 0; k < n; ++k) {
                chainApplyForces(c);
                if (Fields::colliderActive(u) != 0)
                    chainCollideColliders(c);
                if (u.mStaticColEnable != 0)
                    chainCollideColModel(c);
                if (u.mScrCollision != 0)
                    chainCollideScroll(c);
                chainLimitNodeAngles(c);
                chainIntegrate(c, h);
            }
        }
    };
    if (u.mScrCollision != 0) {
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

template <class Unit> ChainKernelContext chainKernelContextOf(Unit& u, u32 chain, ChainSolveBlock& block) {
    using Fields = ChainUnitFields<Unit>;
    ChainKernelContext c;
    c.block = &block;
    if (u.mpChain != nullptr && chain < u.mCP.mChainInfoNum)
        c.info = u.mpChain->getChain(chain);
    if (c.info != nullptr) {
        c.nodes = chainNodesOf(c.info);
        ChainNodeWork** const states = Fields::nodeStates(u);
        c.work = states != nullptr ? states[chain] : nullptr;
    }
    c.jointIn = u.mJointIn;
    c.jointOut = u.mJointOut;
    c.jointMap = u.mJointNoTable;
    if (ChainColShapeWork* const shapes = Fields::colShapes(u); shapes != nullptr) {
        c.shapes = shapes;
        // The unit's shapes carry their own geometry (ChainColShapeWork::mpShape).
        c.shapeNum = std::min(u.mCP.mColInfoNum, u.mColShapeNum);
    }
    if (u.mpCollision != nullptr && u.mpCollision->getShapes() != nullptr)
        c.colRecords = u.mpCollision->getShapes();
    c.colliders = Fields::hitShapes(u);
    c.colliderNum = std::min(Fields::hitShapeNum(u), Unit::kMaxColliderHits);
    if (u.mScrCollision != 0)
        c.stageHits = &Fields::sceneCache(u);
    c.random = &u.mRandom;
    if constexpr (requires { u.mLastContactId; })
        c.hitCode = &u.mLastContactId;
    if constexpr (requires { Unit::kBlendedWriteBack; })
        c.unitWriteBack = Unit::kBlendedWriteBack;
    return c;
}

template <class Unit> void chainBindCollisionOf(Unit& u, cResource* resource) {
    using Fields = ChainUnitFields<Unit>;
    rChainCollision* next = resource != nullptr && resource->isKindOf(&rChainCollision::sDTI)
                                ? static_cast<rChainCollision*>(resource)
                                : nullptr;
    // The new reference first: setting the held resource again must not let its count reach 0.
    if (next != nullptr)
        cResource::addRef(next);
    if (u.mpCollision != nullptr)
        cResource::release(u.mpCollision);
    ChainColShapeWork*& shapes = Fields::colShapes(u);
    if (shapes != nullptr) {
        for (u32 i = u.mColShapeNum; i-- > 0;)
            delete shapes[i].mpShape;
        allocatorTableEntry(kMemGlobal)->free(shapes);
        shapes = nullptr;
        u.mColShapeNum = 0;
    }
    u.mCP.mColInfoNum = 0;
    u.mpCollision = next;
    if (next == nullptr) {
        u.mStaticColEnable = 0;
        return;
    }
    const u32 count = next->getShapeNum();
    u.mCP.mColInfoNum = count;
    Fields::collisionGeneration(u) = next->mGen;
    if (count == 0 || next->getShapes() == nullptr) {
        u.mCP.mColInfoNum = 0;
        u.mStaticColEnable = 0;
        return;
    }

    const u64 bytes = u64{count} * sizeof(ChainColShapeWork);
    void* block = bytes <= std::numeric_limits<u32>::max()
                      ? allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(bytes), 16)
                      : nullptr;
    if (block == nullptr) {
        // No shapes to count: the kernels index the array by it.
        u.mCP.mColInfoNum = 0;
        u.mForcedInvalid = 1;
        return;
    }
    shapes = static_cast<ChainColShapeWork*>(block);
    u.mColShapeNum = count;
    for (u32 i = 0; i < count; ++i)
        chainInitColShapeWork(&shapes[i]);
    chainBuildColShapesOf(u);
}

template <class Unit> void chainBuildColShapesOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (Fields::colliderActive(u) != 0)
        u.createCollider();
    uModel* model = u.mpColModel;
    if (u.mpCollision == nullptr || model == nullptr || model->mJointNum == 0 || model->mpJoint == nullptr)
        return;
    const ChainColRecord* records = u.mpCollision->getShapes();
    // Never more than the array holds, whatever the resource says now.
    const u32 count = records != nullptr ? std::min(u.mpCollision->getShapeNum(), u.mColShapeNum) : 0u;
    u.mCP.mColInfoNum = count;
    u.mStaticColEnable = count != 0 ? 1 : 0;
    for (u32 i = 0; i < count; ++i) {
        const ChainColRecord& r = records[i];
        ChainColShapeWork& e = Fields::colShapes(u)[i];
        e.mFlags = r.mFlags;
        e.mKind = r.mKind;
        e.mMatrix = r.mKind == ChainColRecord::kKindRotatedBox ? makeRotationEuler(vectorOf(r.mAngle), {})
                                                               : identityMatrix();
        e.mTargetQuat = e.mQuat = e.mStartQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        e.mTargetTrans = e.mTrans = e.mStartTrans = {};
        e.mBlend = 0.0f;
        e.mBlendStep = 1.0f;
        e.mTransStep = {};
        if (r.mKind > ChainColRecord::kKindRotatedBox)
            continue;

        const Matrix44* a = nullptr;
        const Matrix44* b = nullptr;
        bool placeable = true;
        if ((r.mFlags & ChainColRecord::kFlagFollowJoint) != 0) {
            const uModel::Joint* ja = model->getJoint(r.mJointNoA);
            const uModel::Joint* jb = nullptr;
            const bool twoJoints = r.mKind == ChainColRecord::kKindCapsule &&
                                   (r.mJointNoB & ChainColRecord::kNoJointB) != ChainColRecord::kNoJointB;
            if (twoJoints)
                jb = model->getJoint(r.mJointNoB);
            placeable = ja != nullptr && (!twoJoints || jb != nullptr);
            if (placeable) {
                a = &ja->mWmat;
                b = jb != nullptr ? &jb->mWmat : nullptr;
            }
            // A capsule's ends are divided by joint A's scale.
            if (placeable && r.mKind == ChainColRecord::kKindCapsule)
                for (u32 n = 0; n < 3; ++n)
                    placeable = placeable && rowLength4(*a, n) > kNormaliseEpsilon;
        }
        if (!placeable) {
            // Nothing to carry it: no shape, so it is never met at a made-up place.
            delete e.mpShape;
            e.mpShape = nullptr;
            continue;
        }
        DvGeometry* shape = buildShape(r, a, b);
        if (shape == nullptr) {
            u.mForcedInvalid = 1;
            return;
        }
        delete e.mpShape;
        e.mpShape = shape;
    }
    u.settleColShapes();
}

template <class Unit> void chainUpdateBoundsOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (u.mScrCollision == 0 && Fields::colliderActive(u) == 0)
        return;
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    Vector3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    ChainNodeWork* const* const states = Fields::nodeStates(u);
    const u32 chains = u.mpChain != nullptr && states != nullptr
                           ? std::min(u.mCP.mChainInfoNum, u.mpChain->getChainNum())
                           : 0u;
    for (u32 c = 0; c < chains; ++c) {
        const ChainInfo* info = u.mpChain->getChain(c);
        const ChainNodeWork* work = states[c];
        if (info == nullptr || work == nullptr)
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        for (u32 i = 0; i < info->mNodeNum; ++i) {
            const Vector4& p = work[i].mPos;
            const f32 r = nodes[i].mRadius;
            lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z - r), 0.0f};
            hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z + r), 0.0f};
        }
    }
    u.mBounds.mAABB.minpos = lo;
    u.mBounds.mAABB.maxpos = hi;
    if (u.mScrCollision == 0)
        return;
    sCollision* system = sCollision::spInstance;
    if (system == nullptr)
        return;
    if (lo.x > hi.x) {
        // No node: no stage to meet, and none of an earlier frame kept.
        Fields::sceneCache(u).release();
        return;
    }
    sCollision::Param param(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 1, 0, 1);
    param.set(u.mSbcType, u.mSbcFilter, 1, 1);
    system->collideGeometry(&u.mBounds, &Fields::sceneCache(u), &param);
}

template <class Unit> void chainCreateColliderOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    // Rebuilt in place: the collider's lists of this pass and the one before may name the node.
    if (u.mpColliderNode == nullptr) {
        u.mpColliderNode = new sCollision::Node(nullptr, ~0u, ~0u, nullptr);
        if (u.mpColliderNode == nullptr) {
            Fields::colliderActive(u) = 0;
            u.mForcedInvalid = 1;
            return;
        }
    } else {
        u.mpColliderNode->clearGeometry();
    }
    u.mpColliderNode->mAttribute = u.mColliderFilter;
    u.mpColliderNode->setGeometryInfo(&u.mBounds, ~0u, ~0u, nullptr, false, false);
    Fields::colliderActive(u) = 1;
}

template <class Unit>
void chainTakeColliderHitOf(Unit& u, u32 skip, nCollision::cCollisionNode* other, u32 otherEntry) {
    using Fields = ChainUnitFields<Unit>;
    if (u.mForcedInvalid != 0 || skip != 0 || other == nullptr)
        return;
    DvGeometry* g = other->getGeometryAt(otherEntry);
    if (g == nullptr)
        return;
    u32& num = Fields::hitShapeNum(u);
    if (num < Unit::kMaxColliderHits)
        Fields::hitShapes(u)[num++] = g;
    else
        Fields::hitShapes(u)[Unit::kMaxColliderHits - 1] = g;
}

template <class Unit> void chainUpdateColShapeTargetsOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (!chainShapesMove(u) || u.mpCollision == nullptr || u.mpCollision->getShapes() == nullptr)
        return;
    const u32 count = std::min(chainShapeCount(u), u.mpCollision->getShapeNum());
    const ChainColRecord* records = u.mpCollision->getShapes();
    // No iteration runs without a solve count; the steps then are never taken.
    const f32 solve = static_cast<f32>(std::max(u.mCP.mSolve, 1u));
    for (u32 i = 0; i < count; ++i) {
        const ChainColRecord& r = records[i];
        ChainColShapeWork& e = Fields::colShapes(u)[i];
        if ((e.mFlags & ChainColRecord::kFlagFollowJoint) == 0) {
            e.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
            continue;
        }
        // A joint the model lacks, or a target without a rotation (a zero row), holds the shape
        // at the target it had: it is not moved this frame.
        const uModel::Joint* joint = u.mpColModel->getJoint(r.mJointNoA & 0xFFu);
        bool held = joint == nullptr;
        Matrix44 t{};
        Vector4 scales{};
        if (!held) {
            t = joint->mWmat;
            if (r.mKind == ChainColRecord::kKindRotatedBox) {
                const Vector3 angles{r.mAngle[0], r.mAngle[1], r.mAngle[2], 0.0f};
                t = multiply(makeRotationEuler(angles, {}), joint->mWmat);
            }
            scales = {rowLength3(t, 0), rowLength3(t, 1), rowLength3(t, 2), 0.0f};
            held = scales.x <= kNormaliseEpsilon || scales.y <= kNormaliseEpsilon ||
                   scales.z <= kNormaliseEpsilon;
        }
        if (!held) {
            e.mTargetMatrix = t;
            e.mScale = scales;
            const f32 s[3] = {scales.x, scales.y, scales.z};
            Matrix44 u = t;
            for (u32 row = 0; row < 3; ++row)
                for (u32 col = 0; col < 3; ++col)
                    u.m[row][col] = t.m[row][col] / s[col];
            e.mTargetQuat = rotationQuaternion(u);
            e.mTargetTrans = {t.m[3][0], t.m[3][1], t.m[3][2], 0.0f};
        }
        e.mTransStep = {(e.mTargetTrans.x - e.mTrans.x) / solve, (e.mTargetTrans.y - e.mTrans.y) / solve,
                        (e.mTargetTrans.z - e.mTrans.z) / solve, 0.0f};
        e.mBlendStep = 1.0f / solve;
        e.mBlend = 0.0f;
    }
}

template <class Unit> void chainBeginColShapeStepsOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (!chainShapesMove(u) || u.mForcedInvalid != 0)
        return;
    chainBeginColShapeSteps(Fields::colShapes(u), chainShapeCount(u));
}

template <class Unit> void chainStepColShapesOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (!chainShapesMove(u))
        return;
    chainStepColShapes(Fields::colShapes(u), chainShapeCount(u));
}

template <class Unit> void chainSettleColShapesOf(Unit& u) {
    using Fields = ChainUnitFields<Unit>;
    if (u.mForcedInvalid != 0 || u.mpColModel == nullptr || u.mStaticColEnable == 0 ||
        Fields::colShapes(u) == nullptr)
        return;
    for (u32 s = 0; s < u.mColShapeNum; ++s) {
        ChainColShapeWork& e = Fields::colShapes(u)[s];
        if ((e.mFlags & 1u) == 0)
            continue;
        e.mStartQuat = e.mQuat = e.mTargetQuat;
        e.mTrans = {e.mTargetTrans.x, e.mTargetTrans.y, e.mTargetTrans.z, 0.0f};
        e.mStartTrans = e.mTrans;
        e.mMatrix = e.mTargetMatrix;
    }
}

// What both chain units keep alike outside the simulation: the identity their pose reads fall back
// on, the model's world translation, the resource change test and their shared property groups.
inline const Matrix44 kChainIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

inline Vector3 chainModelTranslation(const uModel& model) {
    return {model.mWmat.m[3][0], model.mWmat.m[3][1], model.mWmat.m[3][2], 0.0f};
}

// A bound resource to build from again: another generation, or a state bit that asks for it.
template <class Unit> bool chainResourceChanged(const cResource& resource, u32 seenGen, u32 gen) {
    return gen != seenGen || (resource.getState() & Unit::kResourceRebuildBits) != 0;
}

// The "Chain(advanced)" group and the "Collision" group, as both chain units list them;
// `readCollision` and `writeCollision` are the unit's accessors of its collision resource.
template <class Unit, cResource* const& (*readCollision)(Unit*),
          void (*writeCollision)(Unit*, cResource* const&)>
void chainAppendAdvancedAndCollisionProperties(Unit* unit, DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(unit, type, name, attributes));
    };
    auto field = [&](const char* name, PT type, void* target, u32 attributes = 0) {
        list->append(DvProperty(unit, name, type, attributes, target));
    };
    structural(PT::Group, "Chain(advanced)", ConstraintAttr::kGroupHead);
    field("mCP.mTransApplyWorld", PT::Bool, &unit->mCP.mTransApplyWorld);
    field("mCP.mExforceFlag", PT::Bool, &unit->mCP.mExforceFlag);
    field("mCP.mExforceApplyWorld", PT::Bool, &unit->mCP.mExforceApplyWorld);
    field("mCP.mRandomDumpingFlag", PT::Bool, &unit->mCP.mRandomDumpingFlag);
    field("mCP.mSolve", PT::U32, &unit->mCP.mSolve);
    field("mCP.mMotionBlendRatio", PT::F32, &unit->mCP.mMotionBlendRatio);
    field("mCP.mTimeScale", PT::F32, &unit->mCP.mTimeScale);
    field("mCP.mLooseRange", PT::F32, &unit->mCP.mLooseRange);
    field("mCP.mBendRegistRatio", PT::F32, &unit->mCP.mBendRegistRatio);
    field("mCP.mRandomForceStep", PT::F32, &unit->mCP.mRandomForceStep);
    field("mCP.mRandomExforce", PT::Vector3, &unit->mCP.mRandomExforce);
    field("mCP.mConstantExforce", PT::Vector3, &unit->mCP.mConstantExforce);
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);

    structural(PT::Group, "Collision", ConstraintAttr::kGroupHead);
    field("mScrCollision", PT::Bool, &unit->mScrCollision);
    field("mSbcType", PT::U32, &unit->mSbcType);
    field("mSbcFilter", PT::U32, &unit->mSbcFilter);
    field("mStaticColEnable", PT::Bool, &unit->mStaticColEnable, PA::Bookkeeping);
    list->append(DvProperty(unit, PT::Bool, "mColliderCollision",
                            propertyGetter<PT::Bool, &Unit::getColliderCollision>(),
                            propertySetter<PT::Bool, &Unit::setColliderCollision>()));
    field("mpColliderNode", PT::ClassRef, &unit->mpColliderNode, PA::ReferenceOnly);
    field("mColliderFilter", PT::U32, &unit->mColliderFilter);
    field("mColliderType", PT::U32, &unit->mColliderType);
    field("mpColModel", PT::ClassRef, &unit->mpColModel, PA::ReferenceOnly);
    list->append(DvProperty(unit, "mpCollision", "resource", propertyGetter<PT::Custom, readCollision>(),
                            propertySetter<PT::Custom, writeCollision>()));
    field("mCP.mColInfoNum", PT::U32, &unit->mCP.mColInfoNum, PA::Bookkeeping);
    field("mChainJob", PT::Class, &unit->mChainJob);
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
}

} // namespace chain_sim

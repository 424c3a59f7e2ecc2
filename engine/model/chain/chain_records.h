#pragma once

// The records of the chain constraint and the chain unit: the chain resource's chain and node
// records as they lie in the file, the constraint's parameter block, and the per-node and per-shape
// work records the simulation steps read and write. The coprocessor job reads the same records in
// place, so their layouts are fixed.

#include "engine/core/math/math_types.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <cstddef>

class DvGeometry;

// One chain of the chain resource, 32 bytes; its nodes lie mNodeOffset bytes after the record.
struct ChainInfo {
    // Values of mType.
    static constexpr u8 kTypeLinkSprings = 1, kTypePoseSpring = 2;

    u8 mNodeNum;
    u8 mType;
    u8 mReserved0[2];
    s32 mNodeOffset;
    u32 mReserved1[2];
    f32 mGravityScale;
    f32 mTimeRate;
    f32 mDampingScale;
    u32 mReserved2;
};
static_assert(sizeof(ChainInfo) == 32 && offsetof(ChainInfo, mNodeOffset) == 4 &&
              offsetof(ChainInfo, mGravityScale) == 16 && offsetof(ChainInfo, mTimeRate) == 20 &&
              offsetof(ChainInfo, mDampingScale) == 24);

// One node of a chain, 92 bytes.
struct ChainNode {
    // Bits of mFlags.
    static constexpr u8 kFlagFixed = 0x1, kFlagJointFrame = 0x4;
    // Values of mColKind.
    static constexpr u8 kColCapsules = 2;
    static constexpr u32 kMaxLinks = 4;

    u8 mFlags;
    u8 mReserved0[3];
    u16 mJointNo;
    u8 mLinkNum;
    u8 mReserved1[9];
    f32 mAngleMin[3];
    f32 mSpring;
    f32 mAngleMax[3];
    f32 mLinkDamping;
    f32 mMass;
    u8 mAngleLimit;
    u8 mColKind;
    u8 mReserved2[2];
    f32 mRadius;
    f32 mDamping;
    u8 mLinkJointNo[kMaxLinks];
    f32 mFriction;
    f32 mPoseFree;
    f32 mBendStiffness;
    u32 mReserved3[3];

    bool isFixed() const { return (mFlags & kFlagFixed) != 0; }
};
static_assert(sizeof(ChainNode) == 92 && offsetof(ChainNode, mJointNo) == 4 &&
              offsetof(ChainNode, mLinkNum) == 6 && offsetof(ChainNode, mAngleMin) == 16 &&
              offsetof(ChainNode, mSpring) == 28 && offsetof(ChainNode, mAngleMax) == 32 &&
              offsetof(ChainNode, mLinkDamping) == 44 && offsetof(ChainNode, mMass) == 48 &&
              offsetof(ChainNode, mAngleLimit) == 52 && offsetof(ChainNode, mColKind) == 53 &&
              offsetof(ChainNode, mRadius) == 56 && offsetof(ChainNode, mDamping) == 60 &&
              offsetof(ChainNode, mLinkJointNo) == 64 && offsetof(ChainNode, mFriction) == 68 &&
              offsetof(ChainNode, mPoseFree) == 72 && offsetof(ChainNode, mBendStiffness) == 76);

// The chain unit's name for the same node record.
using ChainNodeInfo = ChainNode;

// The nodes of chain record `info` (they follow it at its node offset).
inline const ChainNode* chainNodesOf(const ChainInfo* info) {
    return reinterpret_cast<const ChainNode*>(reinterpret_cast<const u8*>(info) + info->mNodeOffset);
}

// The chain constraint's parameter block ("mCP." and the field name are its properties). The chain
// unit keeps its own (uChain::ChainParam) and fills this one for each step.
struct ChainParam {
    u32 mChainInfoNum = 0;
    u32 mColInfoNum = 0;
    f32 mStep = 1.0f;
    f32 mSubStep = 1.0f;
    f32 mGravity = 0.98f;
    f32 mSpeedDump = 0.0f;
    u32 mSolve = 2;
    u8 mTransApplyWorld = 1;
    u8 mExforceFlag = 0;
    u8 mExforceApplyWorld = 0;
    u8 mRandomDumpingFlag = 1;
    f32 mMotionBlendRatio = 0.0f;
    Vector3 mRandomExforce{};
    Vector3 mConstantExforce{};
    f32 mRandomForceStep = 10.0f;
    f32 mRandomPhase = 0.0f;
    f32 mRandomTimer = 0.0f;
    f32 mTimeScale = 1.0f;
    f32 mLooseRange = 0.2f;
    f32 mBendRegistRatio = 0.0f;
    u32 mDemoStabilizeCount = 0;
};

// What the simulation steps read of the unit besides the chain's records: the parameter block, the
// model's translation at the last step and since, and the rotation of the model. The coprocessor
// job takes this block as its first input; the chain unit builds one from its own fields.
struct ChainSolveBlock {
    ChainParam mCP;
    Vector3 mPrevPos{};
    Vector3 mMoveDelta{};
    Matrix44 mModelRot{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// The simulation state of one node.
struct alignas(16) ChainNodeWork {
    // Values of mRole.
    static constexpr s32 kRoleInner = 0, kRoleRoot = 1, kRoleTip = 2;
    // Values of mLinkType: the linked joint is shallower, as deep, deeper.
    static constexpr s32 kLinkShallower = 4, kLinkSameDepth = 8, kLinkDeeper = 16;

    Matrix44 mMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Vector4 mSwing{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 mVelocity{};
    Vector4 mPos{};
    Vector4 mOldPos{};
    Vector4 mForce{};
    Vector4 mExforce{};
    Vector4 mRandomForce{};
    Vector4 mLinkDir[ChainNode::kMaxLinks]{};
    f32 mLinkLength[ChainNode::kMaxLinks]{};
    f32 mBendLength[ChainNode::kMaxLinks]{};
    s32 mLinkNode[ChainNode::kMaxLinks]{};
    s32 mLinkType[ChainNode::kMaxLinks]{};
    s32 mRole = kRoleInner;
    s32 mJointNo = 0;
};

// The chain unit's name for the same node state.
using ChainNodeState = ChainNodeWork;

// The placement of one collision shape of the collision model.
struct alignas(16) ChainColShapeWork {
    u32 mFlags = 0;
    u32 mKind = 0;
    Vector4 mScale{1.0f, 1.0f, 1.0f, 0.0f};
    Matrix44 mMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mTargetMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Vector4 mTargetQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 mStartQuat{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 mTargetTrans{};
    Vector4 mTrans{};
    Vector4 mStartTrans{};
    f32 mBlend = 0.0f;
    f32 mBlendStep = 1.0f;
    Vector4 mTransStep{};
    DvGeometry* mpShape = nullptr; // owned by the unit
};

// The chain unit's name for the same shape state.
using ColShapeState = ChainColShapeWork;

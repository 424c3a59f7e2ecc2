#pragma once

// The tiny chain: light strands of joints (hair, cloth strips, tails) simulated as point masses.
// One unit owns groups (chains), each group owns nodes (one joint each, node 0 the root). Once a
// frame, at the first joint the model applies, the unit steps every group in fixed sub-steps
// (integration, length and angle constraints, collisions); every node's child constraint then
// writes the node's simulated pose into its joint, blended by the unit's weight.
//
// Everything runs inside the model's joint evaluation, so on a job thread when move lines run in
// parallel: the step touches only this unit's groups and nodes, its model's joints and read-only
// system values.

#include "engine/collision/collision_node.h"
#include "engine/collision/collision_param.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/constraint/constraint_group.h"

// Matrix44 starts as zeros; the chain's frames start as the identity.
inline constexpr Matrix44 kTinyChainIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

class rCnsTinyChain;
class rChainCollision;
struct ChainColRecord;

class uCnsTinyChain : public uCnsGroup {
    DV_DECLARE_CLASS(uCnsTinyChain)
public:
    // Bits of mAttr.
    static constexpr u32 kAttrInterleaved = 0x1;
    static constexpr u32 kAttrNoStep = 0x2;
    static constexpr u32 kAttrTransParent = 0x4;
    static constexpr u32 kAttrTransParentMatrix = 0x8;
    static constexpr u32 kAttrStepAnyTime = 0x10;
    static constexpr u32 kAttrGroundPlane = 0x20;
    static constexpr u32 kAttrSceneWinds = 0x40;
    static constexpr u32 kAttrWorldPose = 0x80;
    static constexpr u32 kAttrFollowWhileDisabled = 0x100;
    static constexpr u32 kAttrTimedDamping = 0x200;
    static constexpr u32 kAttrPerAxisScale = 0x400;
    static constexpr u32 kAttrNoCollision = 0x10000;
    static constexpr u32 kAttrNoLength = 0x200000;
    static constexpr u32 kAttrKeepOffset = 0x400000;
    static constexpr u32 kAttrOff = 0x800000;
    static constexpr u32 kAttrLateMove = 0x10000000;

    // Bits of cChainGroup::mGroupAttr.
    static constexpr u32 kGroupSelfCollision = 0x1;
    static constexpr u32 kGroupChainCollision = 0x2;
    static constexpr u32 kGroupModelCollision = 0x4;
    static constexpr u32 kGroupStageCollision = 0x8;
    static constexpr u32 kGroupActiveCollider = 0x10;
    static constexpr u32 kGroupPassiveCollider = 0x20;
    static constexpr u32 kGroupOneStageQuery = 0x40;
    static constexpr u32 kGroupAngleLimit = 0x100;
    static constexpr u32 kGroupSpring = 0x200;
    static constexpr u32 kGroupLengthVelocity = 0x400;
    static constexpr u32 kGroupNoIntegration = 0x800;
    static constexpr u32 kGroupLowerOnly = 0x1000;
    static constexpr u32 kGroupLimitMove = 0x2000;
    static constexpr u32 kGroupNegateRootX = 0x4000;
    static constexpr u32 kGroupSpringToAnimPos = 0x10000;
    static constexpr u32 kGroupLengthFromTip = 0x20000;
    static constexpr u32 kGroupStretchOnly = 0x40000;

    // Values of cChainNode::mAttach.
    static constexpr u8 kAttachFree = 0, kAttachJoint = 1, kAttachFixed = 2, kAttachRefJoint = 3;
    // Bit of cChainNode::mHitFlags: collider pushes arrived this frame.
    static constexpr u32 kHitCollider = 0x20;

    static constexpr u32 kMaxWinds = 5;
    // Scene wind fields one node reads.
    static constexpr u32 kMaxSceneWinds = 8;
    // Real time one frame adds, in seconds.
    static constexpr f32 kMaxFrameTime = 0.05f;
    // 2 pi as the angle limit's ceiling.
    static constexpr f32 kMaxAngleLimit = 6.2831855f;
    static constexpr f32 kEpsilon = 1.1920929e-7f;

    class cChainGroup;

    class cChainNode : public uCnsGroup::cNode {
        DV_DECLARE_CLASS(cChainNode)
    public:
        cChainNode() = default;
        cChainNode(cChainGroup* group, u32 index);
        ~cChainNode() override = default;

        void registerProperties(DvPropertyList* list) override;

        // The "mAngleLimit" setter: degrees, at most 2 pi once in radians.
        void setAngleLimit(f32 degrees);
        // mAngleLimit in radians, lowered to 2 pi; then the limit's table cosine and sine.
        void setAngleLimitRadians(f32 radians);
        void setRestLength(f32 length);
        // The "ShapeObject" setter: the group's collision node is rebuilt.
        void setShapeObject(u8 shape);

        Vector4 position() const { return {mMat.m[3][0], mMat.m[3][1], mMat.m[3][2], mMat.m[3][3]}; }
        void setPosition(const Vector3& p) {
            mMat.m[3][0] = p.x;
            mMat.m[3][1] = p.y;
            mMat.m[3][2] = p.z;
        }
        bool isFree() const { return mAttach == kAttachFree; }
        // The position as a direction-style vector (fourth element 0), and moves of it and of the
        // previous position.
        Vector3 place() const { return {mMat.m[3][0], mMat.m[3][1], mMat.m[3][2], 0.0f}; }
        void moveBy(const Vector3& d) {
            mMat.m[3][0] += d.x;
            mMat.m[3][1] += d.y;
            mMat.m[3][2] += d.z;
        }
        void movePrevBy(const Vector3& d) {
            mPrevPos.x += d.x;
            mPrevPos.y += d.y;
            mPrevPos.z += d.z;
        }

        u8 mAttr = 0;
        u8 mAttach = 0;
        u8 mRotMode = 0;
        u8 mAngleMode = 1;
        u8 mRefJntNo = 0;
        u8 ShapeObject = 1;
        u8 ShapeScroll = 1;
        f32 mR = 5.0f;
        f32 mAngleLimit = 0.7853982f;
        Matrix44 mAngleAxis = kTinyChainIdentity;
        f32 mMass = 1.0f;
        f32 mElasticCoef = 1.0f;
        f32 mWindCoef = 1.0f;
        cChainGroup* mpChainGroup = nullptr;
        Matrix44 mMat = kTinyChainIdentity;
        Vector4 mPrevPos{};
        Vector4 mPush{};
        DvGeomCapsule mCapsuleGeom;
        DvGeomSphere mSphereGeom;
        Vector4 mStepStartPos{};
        Vector4 mAimQuat{0.0f, 0.0f, 0.0f, 1.0f};
        Vector4 mAnimPos{};
        Vector4 mRestAxis{};
        f32 mRestLength = 0.0f;
        f32 mCurLength = 0.0f;
        f32 mLimitCos = 0.0f;
        f32 mLimitSin = 0.0f;
        u32 mNeedAnimPos = 0;
        u32 mHitFlags = 0;
    };

    class cChainGroup : public uCnsGroup::cGroup {
        DV_DECLARE_CLASS(cChainGroup)
    public:
        cChainGroup() = default;
        explicit cChainGroup(uCnsTinyChain* owner);
        ~cChainGroup() override = default;

        void registerProperties(DvPropertyList* list) override;
        // The joint write-back of node `index` (tiny_chain_write_back.cpp).
        void applyChild(u32 index, uModel::Joint* joint, uModel* model) override;
        u32 getDependJointNum(u32 index) override;
        // Rest lengths, rest axes and node matrices from the joints.
        void onAttached() override;
        void resetDepend() override;
        cNode* createNode(u32 index) override;
        void onNodesChanged() override;

        cChainNode* node(u32 i) const { return mppChainNodes[i]; }
        uCnsTinyChain* owner() const { return mpChainOwner; }

        // Nodes back on their joints (tiny_chain_group.cpp).
        void reset();
        void shiftOrigin(const Vector3& offset);
        bool isPerAxisScale() const;
        // The attribute halves of "AttrCollision" and "AttrForce".
        u32 getAttrCollision() const { return mGroupAttr & 0xFFu; }
        void setAttrCollision(u32 value) { mGroupAttr = (mGroupAttr & ~0xFFu) | (value & 0xFFu); }
        u32 getAttrForce() const { return mGroupAttr & 0xFFFF00u; }
        void setAttrForce(u32 value) { mGroupAttr = (mGroupAttr & ~0xFFFF00u) | (value & 0xFFFF00u); }

        // The step's per-frame parts (tiny_chain_step.cpp).
        void prepareStep();
        void updateBaseOffset();
        // The base frame of the root and the running pose matrix W the preparation starts from.
        void computeBaseFrame(Matrix44* base, Matrix44* running, bool noStep);

        // Integration and the length constraint (tiny_chain_integration.cpp).
        void integrate();
        void solveLength();

        // Angle limits and rotations (tiny_chain_angle_limit.cpp).
        void solveAngleLimit();
        void rebuildRotations();

        // Collisions (tiny_chain_collision.cpp).
        void collideSelf();
        void collideChain(cChainGroup* other);
        void collideModelSphere(u32 index);
        void collideModelCapsule(u32 index);
        void collideStage();
        void collideCollider();
        void updateCollisionNode();
        void collideSphereWithNodes(cChainNode* a, cChainNode** list, u32 first, u32 count);
        void collideCapsuleWithNodes(cChainNode* a, cChainNode* a2, cChainNode** list, u32 first, u32 count);
        void pushSegment(cChainNode* p0, cChainNode* p1, f32 r2, const Vector3& m, const Vector3* contact);
        void pushSegmentWithResponse(cChainNode* p0, cChainNode* p1, f32 r2, const Vector3& m,
                                     const Vector3* contact);
        void pushNode(cChainNode* node, const Vector3& m);
        void reflectVelocity(const Vector3& p, Vector4* q, const Vector3& m) const;
        void applyFriction(const Vector3& p, Vector4* q, const Vector3& m) const;

        u32 mGroupAttr = 0;
        u32 mColAttribute = 0xFFFFFFFFu;
        u32 mColGroup = 1;
        u32 mColType = 1;
        Vector3 mGravity{0.0f, -980.0f, 0.0f, 0.0f};
        f32 mDamping = 0.02f;
        f32 mTransForceCoef = 1.0f;
        f32 mSpringCoef = 0.015f;
        f32 mWindCoef = 1.0f;
        f32 mFrictionCoef = 0.0f;
        f32 mReflectCoef = 0.1f;
        f32 mLimitForce = 100.0f;
        uCnsTinyChain* mpChainOwner = nullptr;
        cChainNode** mppChainNodes = nullptr;
        Vector4 mBaseOffset{0.0f, 0.0f, 0.0f, 1.0f};
        Matrix44 mBaseMat = kTinyChainIdentity;
        f32 mTotalLength = 0.0f;
        sCollision::Node mCollisionNode;
        u8 mShapeDirty = 1;
    };

    uCnsTinyChain();
    ~uCnsTinyChain() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void setEnable(u8 enable) override;
    u32 getDependJointNum() override { return mDependJointNum; }
    uModel::Joint* getDependJoint(s32 index) override;
    // A tiny-chain resource is applied; anything else drops the held one.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void onAttachChanged() override;
    // The model's accumulated scale decides: no model or a zero scale keeps the unit detached.
    bool canAttach() override;
    cGroup* createGroup(u32 index) override;
    void onGroupsChanged() override;

    virtual void registerCollision();
    // The collider's contact callback: pushes on the node of the entry hit.
    virtual void onColliderHit(u32 skip, nCollision::cCollisionNode* node, GeomContact* contact, u32 entry);

    void applyResource(rCnsTinyChain* resource);
    void resetParam();
    // Every node moved rigidly from the frame of `from` into that of `to`.
    void warp(const Matrix44& from, const Matrix44& to);

    // The step (tiny_chain_step.cpp): once a frame, from the first joint applied.
    void step(uModel::Joint* joint, uModel* model);
    void updateSolveIntervals();
    // Pass kinds of one iteration of the interleaved schedule, as bits of a mask.
    static constexpr u32 kPassLength = 0x1, kPassAngle = 0x2, kPassSelf = 0x4, kPassCollider = 0x8,
                         kPassModel = 0x10, kPassStage = 0x20, kPassChain = 0x40;
    // The kinds the next iteration runs, from the intervals and the six accumulators `accum`
    // (length, angle, self, model, stage, chain; all 0 at a sub-step's start), which it advances.
    u32 nextInterleavedPasses(f32* accum) const;
    // mLocalWind from the oscillating winds at frame `frame`.
    void updateLocalWind(u32 frame);

    // The property setters.
    void setModelCol(uModel* model);
    // Only a model-collision resource is taken; anything else (and null) drops the held one.
    // False when it was refused.
    bool setModelColRes(cResource* resource);
    void setTransParent(uCoord* unit);

    cChainGroup* chainGroup(u32 i) const { return mppChainGroups[i]; }
    // The model whose joints carry the model-collision shapes and its scale.
    uModel* modelColModel() const { return hasModelCol() ? mpModelCol : mpModel; }
    f32 modelColScale() const { return hasModelCol() ? mModelColScale : mModelScale; }
    bool hasModelCol() const { return mpModelCol != nullptr && mModelColRef.get() != nullptr; }
    // The records of the model-collision resource and their count (0 without one).
    const ChainColRecord* modelColRecords(u32* count) const;

    u32 mAttr = 0;
    f32 mStepTime = 0.016666f;
    f32 mGravityScaling = 1.0f;
    f32 mGlobalTransForceCoef = 1.0f;
    f32 mGlobalDamping = 0.0f;
    f32 mSpringScaling = 1.0f;
    f32 mWindScaling = 1.0f;
    f32 mReflectScaling = 1.0f;
    u8 mSolveStrNum = 1;
    u8 mSolveAngNum = 1;
    u8 mSolveMdlColNum = 1;
    u8 mSolveSelColNum = 1;
    u8 mSolveScrColNum = 1;
    u8 mSolveChnColNum = 1;
    rCnsTinyChain* mpTinyChainRes = nullptr;
    cChainGroup** mppChainGroups = nullptr;
    u32 mStabilizeNum = 0;
    rChainCollision* mpModelColRes = nullptr;
    uModel* mpModelCol = nullptr;
    f32 mModelColScale = 1.0f;
    uCoord* mpTransParent = nullptr;
    Matrix44 mTransParentMat = kTinyChainIdentity;
    Matrix44 mPrevTransParentMat = kTinyChainIdentity;
    f32 mTransParentBlend = 1.0f;
    sCollision::Param mScrollParam{0x7fffffffu, 0x3fffffffu, 0, 0, 10, 0, 1, 1, 0, 1};
    f32 mGroundLevel = 0.0f;
    Vector3 mLocalWind{};
    Vector3 mWindAmp[kMaxWinds]{};
    u32 mWindCycle[kMaxWinds]{};
    u32 mWindNum = 0;
    u32 mSubStepCount = 0;
    f32 mTimeAccum = 0.0f;
    f32 mSubStepTime = 0.0f;
    f32 mPrevSubStepTime = 1.0f;
    u32 mSolvePassNum = 0;
    f32 mSolveStrInterval = 0.0f;
    f32 mSolveAngInterval = 0.0f;
    f32 mSolveMdlColInterval = 0.0f;
    f32 mSolveSelColInterval = 0.0f;
    f32 mSolveScrColInterval = 0.0f;
    f32 mSolveChnColInterval = 0.0f;
    u32 mDependJointNum = 0;
    u8* mpDependJointIndex = nullptr;
    f32 mModelScale = 1.0f;
    Matrix44 mPrevModelMat = kTinyChainIdentity;
    u8 mRestartState = 0;
    u8 mLateMoveActive = 0;
    u8 mScaledModel = 0;
    u8 mNonUniformScale = 0;
    u8 mWarpRequest = 0;

private:
    // Guards of the two plain links: a unit deleted between moves reads as gone.
    UnitRef mModelColRef;
    UnitRef mTransParentRef;

    // The solve passes of one sub-step (tiny_chain_step.cpp).
    void solvePerGroup();
    void solveInterleaved();
    void collideModel(cChainGroup* group);
    void collideChains();
};

// The sine and cosine of half an angle limit from the engine's table.
void tinyChainLimitSinCos(f32 angleLimit, f32* sine, f32* cosine);

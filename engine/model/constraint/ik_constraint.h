#pragma once

// The general IK constraint: bends a chain of three or four joints of one model (typically a leg
// ending in a foot) so that its last joint reaches a target, in the plane an up vector chooses,
// with optional limits on the effector's direction and distance, per-joint bend limits and a ground
// check under the effector. The unit hangs on the chain's root and solves the whole chain there;
// every further chain joint carries an embedded helper constraint that writes the stored result
// when the model reaches that joint. Owners (the full-body IK model) embed the unit by value.
//
// Runs inside the model's joint evaluation; it takes no locks and allocates nothing.

#include "engine/app/unit/unit_ref.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/constraint/constraint_unit.h"

class rCnsIK;

class uCnsIK : public uConstraint {
    DV_DECLARE_CLASS(uCnsIK)
public:
    static constexpr s32 kMaxJoints = 4;
    static constexpr s32 kNoJoint = -1;
    // Shorter lengths, directions and weights count as zero.
    static constexpr f32 kEpsilon = 1.1920929e-7f;
    static constexpr f32 kDegToRad = 0.0174532924f;
    // Signed axis codes of Dir, Up, mFitDir and mFitUp: 0-2 +X, +Y, +Z; 3-5 the same negated.
    static constexpr s32 kPosX = 0, kPosY = 1, kPosZ = 2, kNegX = 3, kNegY = 4, kNegZ = 5;

    // Bits of mIKStatus.
    static constexpr u32 kStatusOnGround = 0x1;   // lifted onto the ground
    static constexpr u32 kStatusOutOfReach = 0x2; // the chain cannot reach the target
    static constexpr u32 kStatusNearGround = 0x4; // within the heel height of the ground
    static constexpr u32 kStatusFitted = 0x8;     // the effector was turned toward the ground

    // Results of checkGround.
    static constexpr s32 kGroundClear = 0, kGroundOn = 1, kGroundNear = 2;

    // Bits of mEffectorControl.
    static constexpr u32 kControlOffsetHeight = 0x1;
    static constexpr u32 kControlOffsetJoint = 0x2;
    static constexpr u32 kControlTransScale = 0x4;
    static constexpr u32 kControlHierarchy = 0x8;

    class JointInfo;

    // The per-joint helper: writes its record's solved matrix into the joint it is linked to.
    class uCnsJoint : public uConstraint {
        DV_DECLARE_CLASS(uCnsJoint)
    public:
        void registerProperties(DvPropertyList* list) override;
        void apply(uModel::Joint* joint, uModel* model) override;
        cResource* getResource() override { return nullptr; }

        uCnsIK* mpCnsIK = nullptr;
        JointInfo* mpJointInfo = nullptr;
        bool mIsEffector = false;
    };

    // One chain joint: its number, bend limits, length correction and the last solve's results.
    class JointInfo : public DvObject {
        DV_DECLARE_CLASS(JointInfo)
    public:
        JointInfo();

        void registerProperties(DvPropertyList* list) override;
        // The "mJntNo" setter: a negative number is stored as -1; binds the record when the owner
        // has a model (-1 only unbinds) and recounts the owner's chain. Always true.
        bool setJointNo(s32 jointNo);

        Matrix44 mIKFrame = identityMatrix();     // X along the bone, Z the bend-plane normal
        Matrix44 mSolvedFrame = identityMatrix(); // mIKFrame after the planar solve
        Matrix44 mSolvedWorld = identityMatrix(); // the joint's new world matrix
        Matrix44 mSolvedLocal = identityMatrix(); // relative to the parent's new world matrix
        Matrix44 mBendLocal = identityMatrix();   // the planar turn in the parent's solved frame
        Matrix44 mFrameOffset = identityMatrix(); // the joint's world orientation relative to mIKFrame
        Vector4 mAxisScale{};                     // lengths of the world axis rows, w 0
        f32 mDirScale = 1.0f;                     // length of the Dir axis row
        f32 mOffset = 0.0f;                       // added to the bone length
        f32 mScaleOffset = 1.0f;
        s32 mJntNo = kNoJoint;
        uCnsJoint mCnsJoint;
        uModel::Joint* mpJoint = nullptr;
        uCnsIK* mpCnsIK = nullptr;
        Vector4 mLimitMemory{}; // the bend limit's last boundary as (cos, sin, 0, 0); 0 none yet
        s32 mIndex = 0;         // 0: the owning unit itself sits on the joint
        f32 mLen = 0.0f;        // corrected length to the next chain joint, 0 for the effector
        u8 mLimited = 0;
        f32 mRotMin = -90.0f; // degrees
        f32 mRotMax = 90.0f;
        bool mReverse = false;
    };

    uCnsIK();
    // Releases the held resource. Does not unbind (kill and detach do).
    ~uCnsIK() override;

    void registerProperties(DvPropertyList* list) override;
    // The held resource's path, else the class name.
    const char* getName() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // The target joints that resolve (low 8 bits of the numbers).
    u32 getDependJointNum() override;
    uModel::Joint* getDependJoint(s32 index) override;
    // Pri for the unit and the helpers of the joints in use.
    void setPriority(u32 priority) override;
    // The solve, run when the model has built the root's world matrix.
    void apply(uModel::Joint* joint, uModel* model) override;
    void attach() override;
    void detach() override;
    // An rCnsIK (or derived) is taken, null releases the held one, another class is ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    // The base's, then both target models become that model.
    void setModelRaw(uModel* model) override;
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    // Clamps the effector direction `dir` and position `pos` to the pitch, yaw and distance ranges
    // measured in `frame` and builds the effector frame `out`. 1 when the yaw range clamped.
    virtual u8 limitEffector(Matrix44* out, Vector3* dir, Vector3* pos, const Vector3& up, Vector4* memory,
                             const Matrix44& frame, f32 pitchMin, f32 pitchMax, f32 yawMin, f32 yawMax,
                             f32 distMin, f32 distMax);
    // Turns m's X row into the yaw range [minDeg, maxDeg] of `frame`; `memory` (or null) keeps the
    // boundary the direction last left by. 1 when m was turned.
    virtual u8 limitRotation(Matrix44* m, const Matrix44& frame, f32 minDeg, f32 maxDeg, Vector4* memory);
    // Probes the ground under `pos` and lifts it within the heel settings; kGround*.
    virtual s32 checkGround(Vector3* pos, sCollision::TriangleInfo* hit);
    virtual void registerCollisionProperties(DvPropertyList* list);
    virtual DvObject* reserved(void* value);

    // For embedding owners: the model (no attach), the resource, and the fallback ground lowered.
    void setupWithResource(uModel* model, rCnsIK* resource);
    // A position set from outside and kept by the solve.
    void setEffectorPos(const Vector3& pos);
    void setUpVectorPos(const Vector3& pos);
    void setEffectorTargetModel(uModel* model);
    void setUpVectorTargetModel(uModel* model);
    // Null once the model is gone.
    uModel* getEffectorTargetModel() const;
    uModel* getUpVectorTargetModel() const;
    // mEffectorRotMat with the effector position in row 3; the setter copies all sixteen values.
    Matrix44 getEffectorRot() const;
    void setEffectorRot(const Matrix44& m) { mEffectorRotMat = m; }
    // The "mJointInfo" element setter: only the joint number of `record` is taken.
    void setJointInfoAt(const JointInfo& record, u32 index);
    // mJointNum from the consecutive records in use; mEffNo follows unless the count is 0.
    void recountJoints();

    // The solver steps (ik_solve.cpp). False from setupChain and the solves skips the write-back.
    bool setupChain(uModel* model, JointInfo* records, s32 count, s32 dir, s32 up);
    void writeBack(uModel* model, JointInfo* records, s32 count);
    void chooseTargets(uModel* model, Matrix44* plane, Matrix44* limitFrame);
    bool solve3(JointInfo& e0, JointInfo& e1, JointInfo& e2, const Vector3& d, const Matrix44& a,
                const Matrix44& f);
    bool solve4(JointInfo& e0, JointInfo& e1, JointInfo& e2, JointInfo& e3, const Vector3& d,
                const Matrix44& a, const Matrix44& f);

    // The row of `m` an axis code names, negated for codes 3-5; w 0. A code from data outside 0-5
    // still names one of the rows, never memory past the matrix.
    static Vector3 axisRow(const Matrix44& m, s32 code);
    // The approximate slerp the effector turns by (weights as polynomials), not normalised.
    static Vector4 effectorSlerp(const Vector4& qj, const Vector4& qe, f32 w);

    Matrix44 mEffectorRotMat = identityMatrix();
    Vector4 mEffectorLimitMemory{};
    rCnsIK* mpCnsIKRes = nullptr;
    u32 mIKStatus = 0;
    s32 mJointNum = 3;
    s32 mEffNo = 2;
    s32 mGroundHit = 0;
    sCollision::TriangleInfo mGroundHitInfo;
    u8 mEffectorLimited = 0;
    s32 mDir = kNegY;
    s32 mUp = kPosZ;
    s32 mFitUp = kPosZ;
    s32 mFitDir = kPosY;
    JointInfo mJointInfo[kMaxJoints];
    bool mEffectorLimitEnable = false;
    f32 mEffPitchMin = -45.0f;
    f32 mEffPitchMax = 45.0f;
    f32 mEffDistMin = 20.0f;
    f32 mEffDistMax = 100.0f;
    f32 mEffRotMin = -90.0f;
    f32 mEffRotMax = 90.0f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    f32 mHeelOffset = 10.0f;
    f32 mHeelHeight = 10.0f;
    bool mFitHeel = true;
    bool mGroundDistAdapt = false;
    f32 mCheckUpper = 100.0f;
    f32 mCheckLower = 50.0f;
    Vector3 mGroundNormal{0.0f, 1.0f, 0.0f, 0.0f};
    f32 mGroundDistance = 200.0f;
    f32 mGroundLevel = -100000000.0f;
    s32 mEffLimitMode = 0;   // 0: the yaw limit keeps its memory
    s32 mJointLimitMode = 1; // 0: the bend limits keep their memory
    s32 mCollisionMode = 0;  // 0: the ground check runs in apply
    s32 mEffectorBehavior = 0;
    s32 mLimitCoord = 0; // 1: limits in a frame from the root's rest pose
    Vector3 mLimitCoordOffset{};
    u32 mEffectorControl = 0;
    Matrix44 mOffsetMat = identityMatrix();
    Vector3 mTransScale{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mCenterPosOffset{};
    s32 mCenterRefJntNo = kNoJoint;
    sCollision::Param mCollisionParam;
    f32 mBlendStart = 0.5f;
    f32 mBlendEnd = 0.5f;
    f32 mBlendNear = 0.0f;
    f32 mBlendFar = 200.0f;
    f32 mHalfChainLength = 100.0f;
    u8 mFixedBlend = 0;
    Vector3 mEffectorPos{}; // w 0
    Vector3 mUpVectorPos{};
    u32 mEffectorTargetJointNo = 0;
    u32 mUpVectorTargetJointNo = 0;
    f32 mLastGroundHeight = 0.0f;
    u8 mLastGroundValid = 0;
    bool mManipulateEffectorPos = false;
    bool mManipulateEffectorRot = false;
    bool mManipulateUpVector = false;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModelEnable = false;
    bool mUseScale = true;
    // Set by a solve that wrote its results; the helpers write nothing after a failed one.
    u8 mSolved = 0;

private:
    // Two records in use naming the same joint: the chain is not solved.
    bool hasRepeatedJoint() const;
    // The target joint of a model, or null (low 8 bits of the number).
    static uModel::Joint* targetJoint(uModel* model, u32 jointNo);

    UnitRef mEffectorTargetModel;
    UnitRef mUpVectorTargetModel;
};

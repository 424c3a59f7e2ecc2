#pragma once

// The full-body human IK model: a model unit with a fixed 25-joint skeleton ("FBIKHuman") that
// reads the pose of another model unit, its target, into 27 nodes, pulls the hands, feet, root and
// a look-at point toward their effectors, turns and moves the torso in a fixed number of iterations
// until the limbs can reach, finishes the limbs and the head on its own skeleton through embedded
// IK, matrix and look-at constraints, and hands the result to the target's joints through one
// node-matrix constraint per node. Created through the registry and configured through its
// properties and an rFBIKSetting resource; it draws nothing.
//
// Everything runs on the unit-moving thread inside move(); the target must move in an earlier move
// line. Nothing is allocated per frame: every node, constraint and matrix is a field.

#include "engine/app/unit/unit_ref.h"
#include "engine/model/constraint/constraint_unit.h"
#include "engine/model/constraint/ik_constraint.h"
#include "engine/model/constraint/look_at_constraint.h"
#include "engine/model/constraint/matrix_constraint.h"
#include "engine/model/model_unit.h"

class rFBIKSetting;

class uFullbodyIKHuman2 : public uModel {
    DV_DECLARE_CLASS(uFullbodyIKHuman2)
public:
    static constexpr u32 kNodeNum = 27;
    static constexpr u32 kJointAssignNum = 24;
    static constexpr u32 kEffectorNum = 6;
    static constexpr u32 kMatrixNum = 15;
    static constexpr u32 kLimbNum = 4;
    static constexpr u32 kChestNode = 24, kLookAtNode = 25, kModelNode = 26;
    static constexpr u32 kNoJointNo = 255;
    static constexpr const char* kSkeletonPath = "system\\fullbodyik\\FBIKHuman";
    // Priorities on the skeleton: the up-vector constraints run before the limb IK on their joint,
    // the hand and foot matrix constraints after it.
    static constexpr u32 kUpVectorPriority = 800;
    static constexpr u32 kSkeletonPriority = 1000;
    static constexpr u32 kEndEffectorPriority = 1200;

    // Bits of mState: what the last solve met.
    static constexpr u32 kStateRightHandOut = 0x01;
    static constexpr u32 kStateLeftHandOut = 0x02;
    static constexpr u32 kStateRightFootOut = 0x04;
    static constexpr u32 kStateLeftFootOut = 0x08;
    static constexpr u32 kStateWaistLifted = 0x10;

    // One full-body IK joint: its pose read from the target, its working and effector matrices and
    // the target joint assigned to it.
    class Node : public DvObject {
        DV_DECLARE_CLASS(Node)
    public:
        void registerProperties(DvPropertyList* list) override;
        // The followed model while it exists.
        uModel* getEffTgtModel() const { return static_cast<uModel*>(mEffTgtModel.get()); }
        void setEffTgtModel(uModel* model);

        f32 mBlend = 1.0f;
        Matrix44 mEff{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Matrix44 mWMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Matrix44 mOrgMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Vector3 mEffOffset{};
        u32 mEffTgtJntNo = kNoJointNo; // 255: the followed model's own matrix
        f32 mResist = 0.0f;
        bool mActive = false;
        bool mRotate = false;
        bool mEffTgtAlign = false;
        bool mAssigned = false;
        u32 mJntNo = kNoJointNo;
        u32 mFBIKJntNo = kNoJointNo;

    private:
        UnitRef mEffTgtModel;
    };

    // Node k's constraint on the target joint assigned to it: while switched on it gives the joint
    // the matching skeleton joint's axes and position, keeping the joint's own axis scales.
    class uCnsFBIKMatrix : public uConstraint {
        DV_DECLARE_CLASS(uCnsFBIKMatrix)
    public:
        // The base destructor unlinks it from a joint whose model still exists.
        void registerProperties(DvPropertyList* list) override;
        // Nothing while off, without an owner, or when the owner's skeleton lacks mFBIKJntNo.
        void apply(uModel::Joint* joint, uModel* model) override;
        void attach() override;
        void detach() override;
        void setResource(cResource* resource) override { (void)resource; }
        cResource* getResource() override { return nullptr; }

        // The model (no attach), owner, skeleton joint number and priority, then attached to the
        // model's joint `jointNo` when a model is given.
        void bind(uModel* model, u32 jointNo, uFullbodyIKHuman2* owner, u32 fbikJointNo, u32 priority);
        // The "Joint" setter: stores the number and attaches when a model is set.
        void setJoint(s32 jointNo);

        u32 mJoint = 0;
        Matrix44 mMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        uFullbodyIKHuman2* mpFBIK = nullptr;
        u32 mFBIKJntNo = kNoJointNo;
    };

    // One limb's helper on the limb's first skeleton joint: computes where the limb's end is to go
    // and where its elbow or knee is to point, and hands both to the limb's IK unit. Changes no joint.
    class uCnsUpVectorCalc : public uConstraint {
        DV_DECLARE_CLASS(uCnsUpVectorCalc)
    public:
        static constexpr u32 kRightArm = 0, kLeftArm = 1, kRightLeg = 2, kLeftLeg = 3;

        void registerProperties(DvPropertyList* list) override;
        void apply(uModel::Joint* joint, uModel* model) override;
        void attach() override;
        void detach() override;
        void setResource(cResource* resource) override { (void)resource; }
        cResource* getResource() override { return nullptr; }

        // The model (no attach), owner, IK unit, limb and priority; attached to `jointNo`.
        void setup(uModel* model, uFullbodyIKHuman2* owner, uCnsIK* ik, u32 limb, u32 priority, u32 jointNo);
        void setJoint(s32 jointNo);

        u32 mJoint = 0;
        uFullbodyIKHuman2* mpFBIK = nullptr;
        uCnsIK* mpIK = nullptr;
        u32 mLimb = 0;
    };

    uFullbodyIKHuman2();
    // Releases the setting resource, then unlinks every embedded constraint before the skeleton goes.
    ~uFullbodyIKHuman2() override;

    void registerProperties(DvPropertyList* list) override;
    // setup with the current target and resource.
    void init() override;
    u64 getDefaultGroup() override { return 0; }
    u64 getSystemGroup() override { return 0; }
    // The frame: embedded blends, preparation, solve, write-back, hand-over to the target.
    void move() override;
    void lateMove() override {}
    void prepareDraw() override {}
    void draw(cDraw* ctx) override { (void)ctx; }
    // The unit and every node's effector move by the offset; the skeleton and other matrices stay.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Detaches the node-matrix constraints from the target, then the kill request.
    void kill() override;
    // Local poses of the skeleton from its world matrices (the root's parent: the unit's matrix
    // with normalised axes).
    void recalcJointLocalPoses() override;
    // With `on`, the target recomputes its joints with the node-matrix constraints on; in both cases
    // they are off afterwards.
    virtual void updateTargetModel(bool on);

    // Loads the skeleton, binds the embedded constraints to it, and takes the target and resource.
    void setup(uModel* target, rFBIKSetting* resource);
    // A null model, or one that does not move in an earlier move line, is refused (the current
    // target stays); else it becomes the target and the resource assigns the joints.
    void setTargetModel(uModel* model);
    // The target while it exists.
    uModel* getTargetModel() const { return static_cast<uModel*>(mpTargetModel.get()); }
    // Takes one reference to the resource, copies its parameters and assigns its joints; null
    // releases the held one and keeps everything else.
    void setResource(rFBIKSetting* resource);
    rFBIKSetting* getResource() const { return mpResource; }
    // Assigns target joint `jointNo` to the node of full-body IK joint `fbikNo` (node 26 for a
    // number outside the table) and binds that node's constraint to it, switched off.
    void assignJoint(u32 jointNo, u32 fbikNo);

    void updateIK();
    void prepare();
    void solve();
    void writeBack();
    // Reads node i's pose from its target joint, or copies node `fallback` when unassigned.
    void gatherNode(u32 i, u32 fallback);
    void updateEffector(Node& node);

    // The node table: node index -> full-body IK joint number (255 past 26) and back (26 for any
    // number outside the table).
    static u32 fbikJointNoOfNode(u32 node);
    static u32 nodeOfFbikJointNo(u32 jointNo);
    // Nodes 3, 6, 9, 12, 0 and 25; null for another index.
    u32 getEffectorJointNum() const { return kEffectorNum; }
    Node* getEffectorJoint(u32 index);
    u32 getJointAssignNum() const { return kJointAssignNum; }
    Node* getJointAssign(u32 index) { return index < kJointAssignNum ? &mNode[index] : nullptr; }

    // The shortest rotation from one direction to another scaled by rate, and a point turned about
    // a pivot (engine/model/fbik/fbik_math.h). Both return `out`.
    static Vector4* arcRotation(Vector4* out, const Vector4& from, const Vector4& to, f32 rate);
    static Vector4* rotateAboutPivot(Vector4* out, const Vector4& point, const Vector4& pivot,
                                     const Vector4& q);

    Node mNode[kNodeNum];
    uCnsIK mRArm, mLArm, mRLeg, mLLeg;
    uCnsUpVectorCalc mUpVectorCalc[kLimbNum];
    uCnsMatrix mCnsMatrix[kMatrixNum];
    uCnsLookAt mLookAt;
    u32 mPri = 10000;
    u32 mIteration = 30;
    f32 mSpineHandleLength = 20.0f;
    f32 mUpperBodyRotRate = 0.4f;
    f32 mUpperBodyTransRate = 0.3f;
    f32 mUpperBodySyncRate = 0.5f;
    f32 mLowerBodyRotRate = 0.2f;
    f32 mLowerBodyTransRate = 0.1f;
    f32 mLowerBodySyncRate = 0.3f;
    f32 mHeadLookAtRate = 0.5f;
    f32 mUpperBodyLookAtRate = 0.01f;
    f32 mLowerBodyLookAtRate = 0.01f;
    f32 mWaistHeightLimit = 30.0f;
    rFBIKSetting* mpResource = nullptr;
    Matrix44 mBodyMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mLowerBodyMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mRootMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mChestLocalMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mRCollarLocalMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mLCollarLocalMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mUpperBodyLocalMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mLowerBodyLocalMat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mSpineLocalMat[5] = {};
    f32 mRCollarRotBlend = 0.5f;
    f32 mLCollarRotBlend = 0.5f;
    f32 mRCollarUpBlend = 1.0f;
    f32 mRCollarDownBlend = 0.3f;
    f32 mRCollarFrontBlend = 0.5f;
    f32 mRCollarBackBlend = 0.5f;
    f32 mLCollarUpBlend = 1.0f;
    f32 mLCollarDownBlend = 0.3f;
    f32 mLCollarFrontBlend = 0.5f;
    f32 mLCollarBackBlend = 0.5f;
    bool mUseSpineRot = true;
    f32 mSpineUpperRotRate = 0.0f;
    f32 mSpine0RotRate = 4.0f;
    f32 mSpine1RotRate = 3.0f;
    f32 mSpine2RotRate = 2.0f;
    f32 mSpine3RotRate = 1.0f;
    f32 mSpine4RotRate = 0.0f;
    bool mLookAtWorldCoordRot = true;
    uCnsFBIKMatrix mFBIKMatrix[kNodeNum];
    u32 mState = 0;
    bool mUpdateTargetModel = true;

private:
    struct SolveState;

    // The target reads null once deleted; it is let go (its constraints detached first) as soon as
    // its life state leaves 1 and 2, so no frame reads a dying model and no kill reaches freed joints.
    void dropTarget();
    bool targetMovesEarlier(uModel* model) const;
    void solveIterations(SolveState& s);
    void solveFinalPose(SolveState& s);

    UnitRef mpTargetModel;
};

#pragma once

// The chain constraint: chains of a model's joints simulated as point masses under gravity, link
// and pose springs, external and random forces, damping, angle limits and collisions (the shapes a
// collision model's joints carry, the stage, other colliders), written back into the joints
// blended with the animation. The unit links into no joint itself: one child constraint per chain
// node does, and the first child the model applies after the unit's move runs the frame's step.
//
// The step runs inside the model's joint evaluation, so on a job thread when move lines run in
// parallel: it touches only the unit's own buffers and generator, its model's joints and read-only
// system values.

#include "engine/collision/collision_node.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/chain/chain_kernels.h"
#include "engine/model/chain/chain_unit_fields.h"
#include "engine/model/chain/coprocessor_job.h"
#include "engine/model/constraint/constraint_unit.h"

class rCnsChain;
class rChainCollision;

class uCnsChain : public uConstraint, public ChainSolveBlock {
    DV_DECLARE_CLASS(uCnsChain)
public:
    static constexpr u32 kStabilizeCount = 64;
    static constexpr u32 kDemoStabilizeCount = 16;
    static constexpr u32 kMaxColliderHits = 8;
    // The frame step's delta cap, in frames.
    static constexpr f32 kMaxStepFrames = 2.0f;
    // Bits of a resource's state byte that ask for a rebuild.
    static constexpr u32 kResourceRebuildBits = 0x02 | 0x20;

    // The constraint a chain node links into its joint's chain; it hands the joint to its owner.
    class cCnsChild : public uConstraint {
        DV_DECLARE_CLASS(cCnsChild)
    public:
        cCnsChild() = default;
        // Registers nothing, not even the base's entries.
        void registerProperties(DvPropertyList* list) override;
        void init() override {}
        u32 getDependJointNum() override;
        uModel::Joint* getDependJoint(s32 index) override;
        // The owner's applyJoint; the arguments are not read.
        void apply(uModel::Joint* joint, uModel* model) override;
        void attach() override {}
        void detach() override {}
        void setResource(cResource* resource) override { (void)resource; }
        cResource* getResource() override { return nullptr; }

        uCnsChain* mpOwner = nullptr;
        u32 mJointIndex = 0;
        u32 mTransOnly = 0;
    };

    uCnsChain();
    // Releases the children that remain, the resources, the shapes, the collider node and the pose
    // buffers.
    ~uCnsChain() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void kill() override;
    // Pri only: the unit is in no joint's chain.
    void setPriority(u32 priority) override;
    void apply(uModel::Joint* joint, uModel* model) override;
    void attach() override;
    void detach() override;
    cResource* getResource() override { return nullptr; }
    void setModelRaw(uModel* model) override;

    virtual void reserved32(u32 value);
    virtual void computePose();
    virtual void blendPose();
    virtual void solveAll();
    virtual void onStabilized() {}

    // The property setters and events (chain_constraint_unit.cpp).
    void setChain(cResource* resource);
    // Only a chain-collision resource is taken; anything else drops the held one.
    void setCollision(cResource* resource);
    cResource* getCollision() const;
    void setColliderCollision(bool on);
    bool getColliderCollision() const { return mColliderCollision != 0; }
    void restart();
    void stabilize(u32 count);
    void setDemoStabilizeCount(u32 count) { mCP.mDemoStabilizeCount = count; }

    // The write-back of one joint, from a child (chain_children.cpp).
    void applyJoint(u32 jointIndex, u32 transOnly);
    Matrix44 getJointInMatrix(u32 jointNo) const;
    void setJointOutMatrix(u32 jointNo, const Matrix44& matrix);

    // The life cycle (chain_constraint_unit.cpp).
    void allocPoseBuffers(uModel* model);
    void freePoseBuffers();
    void capturePose();
    void frameStep();
    void settleColShapes();
    // The children and the dependency joints (chain_children.cpp).
    void setupChildren();
    void releaseChildren();
    // The chains' set-up and driver (chain_driver.cpp).
    void setupLinks();
    void solveChain(u32 chain);
    // The collision set-up (chain_collision_setup.cpp).
    void setupColShapes();
    static void initColShapeWork(ChainColShapeWork* work);
    void updateBounds();
    void createCollider();
    void onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry);
    // The hit callback of the collider node's active registration, `user` the unit: each call to
    // onColliderHit with its kind (only contacts, 0, are taken), the other node and its entry.
    static void colliderHitCallback(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                                    nCollision::cCollisionNode* other, GeomContact* contact, u32 id, u32 zero,
                                    u32 entry, u32 otherEntry, u32 zero2);
    // The pose the chains work against (chain_joint_poses.cpp).
    void updateJointPoses();
    // The collision model's shapes between frames (chain_shape_motion.cpp).
    void updateColShapeTargets();
    void beginColShapeSteps();
    void stepColShapes();
    // The kernels of chain `chain`, through the shared ones (chain_driver.cpp).
    void applyChainForces(u32 chain);
    void applyPoseSpring(u32 chain);
    void collideColliders(u32 chain);
    void collideColModel(u32 chain);
    void collideScroll(u32 chain);
    void limitNodeAngles(u32 chain);
    void writeJointPoses(u32 chain);
    // The kernels' view of chain `chain` (null pointers where it has none).
    ChainKernelContext kernelContext(u32 chain);

    const ChainInfo* chainInfo(u32 chain) const;
    u32 chainCount() const { return mCP.mChainInfoNum; }
    // Whether the pose buffers still belong to the model as its joints are now.
    bool poseBuffersFitModel() const;

    uModel* mPrevModel = nullptr;
    f32 mPoseWeight = 1.0f;
    JointPose* mJointIn = nullptr;
    JointPose* mJointOut = nullptr;
    u32 mJointNum = 0;
    u8* mJointNoTable = nullptr;
    Matrix44* mRefLocal = nullptr;
    Matrix44* mRefInverse = nullptr;
    u8 mPoseValid = 0;
    u8 mForcedInvalid = 0;
    rCnsChain* mpChain = nullptr;
    u32 mChainGen = 0;
    ChainNodeWork** mNodeWork = nullptr;
    // mCP, mPrevPos, mMoveDelta and mModelRot are the ChainSolveBlock base's.
    u8 mScrCollision = 0;
    u8 mColliderCollision = 0;
    u32 mSbcType = 0x7FFFFFFFu;
    u32 mSbcFilter = 0x3FFFFFFFu;
    CollisionPoolBlock mScrHits;
    u32 mColliderType = 1;
    u32 mColliderFilter = 0x3FFFFFFFu;
    uModel* mpColModel = nullptr;
    uModel* mPrevColModel = nullptr;
    rChainCollision* mpCollision = nullptr;
    u32 mColGen = 0;
    ChainColShapeWork* mColShapes = nullptr;
    u32 mColShapeNum = 0; // the elements of mColShapes
    u8 mStaticColEnable = 0;
    DvGeomAABB mBounds;
    sCollision::Node* mpColliderNode = nullptr;
    DvGeometry* mColliderHits[kMaxColliderHits] = {};
    u32 mColliderHitNum = 0;
    cChainJob mChainJob;
    cCnsChild** mChildren = nullptr;
    u8 mStepPending = 1;
    u32 mChildNum = 0;
    u8* mDependJoints = nullptr;
    u32 mDependJointNum = 0;
    u8 mPoseJointUse[256] = {};
    // The unit's own random draws, seeded from the engine's generator when the unit is made: steps
    // of several units may run at once on job threads.
    XorShiftRandom mRandom;

private:
    // The model's joint array and model resource the pose buffers were made for.
    const void* mPoseJoints = nullptr;
    const void* mPoseResource = nullptr;
    UnitRef mModelRef;
    UnitRef mColModelRef;
};

namespace chain_sim {

// For the unit and the classes made from it.
template <class Unit>
requires std::derived_from<Unit, uCnsChain>
struct ChainUnitFields<Unit> {
    static auto& nodeStates(auto& u) { return u.mNodeWork; }
    static auto& colliderActive(auto& u) { return u.mColliderCollision; }
    static auto& sceneCache(auto& u) { return u.mScrHits; }
    static auto& collisionGeneration(auto& u) { return u.mColGen; }
    static auto& colShapes(auto& u) { return u.mColShapes; }
    static auto& hitShapes(auto& u) { return u.mColliderHits; }
    static auto& hitShapeNum(auto& u) { return u.mColliderHitNum; }
};

} // namespace chain_sim

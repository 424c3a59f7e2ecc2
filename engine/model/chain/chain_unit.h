#pragma once

// The chain unit: chains of a target model's joints simulated as point masses after the model has
// posed itself for the frame, colliding with a collision model's shapes, other colliders and the
// stage, and written back into the model's joints. Unlike the chain constraint it links into no
// joint: its late move captures the model's pose, steps every chain and writes the chain joints.
//
// The step may run on a job thread when move lines run in parallel: it touches only the unit's own
// buffers and generator, its model's joints and read-only system values.

#include "engine/collision/collision_node.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/chain/chain_kernels.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_unit_fields.h"
#include "engine/model/chain/coprocessor_job.h"
#include "engine/model/chain/joint_animator.h"
#include "engine/model/constraint/chain_collision_resource.h"

class uChain : public uJointAnimator {
    DV_DECLARE_CLASS(uChain)
public:
    static constexpr u32 kStabilizeCount = 64;
    static constexpr u32 kDemoStabilizeCount = 16;
    static constexpr u32 kMaxColliderHits = 8;
    // The frame step's delta cap, in frames.
    static constexpr f32 kMaxStepFrames = 2.0f;
    // Bits of a resource's state byte that ask for a rebinding.
    static constexpr u32 kResourceRebuildBits = 0x02 | 0x20;
    // mLastContactId before any contact of the frame; a collision-model shape hit writes its code.
    static constexpr u32 kNoContact = 0xFFFFFFFFu;
    // The write-back blends the swings and the turned joints' places toward the animation.
    static constexpr bool kBlendedWriteBack = true;

    // The unit's parameter block ("mCP." and the field name are its properties). The kernels read
    // the constraint's block, which makeSolveBlock fills from this one for each step.
    struct ChainParam {
        u32 mChainInfoNum = 0;
        u32 mColInfoNum = 0;
        f32 mStepTime = 1.0f;    // the frame's step, in frames
        f32 mSubStepTime = 1.0f; // mStepTime over mSolve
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
        f32 mRandomCountdown = 0.0f;
        f32 mTimeScale = 1.0f;
        f32 mLooseRange = 0.2f;
        f32 mBendRegistRatio = 0.0f;
    };

    uChain();
    // Releases both resources, the collider node and the pose buffers.
    ~uChain() override;

    void registerProperties(DvPropertyList* list) override;
    // Bounds, stage query and collider registration.
    void move() override;
    // The frame: capture, step every chain, write the chain joints.
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Writes only the chain joints of chains that were built.
    void applyPose() override;
    virtual void stepAllChains();

    // The property setters and events. A resource of another class binds nothing.
    void setChainResource(cResource* resource);
    cResource* getChainResource() const { return mpChain; }
    void setCollisionResource(cResource* resource);
    cResource* getCollisionResource() const;
    void setColliderCollision(bool on);
    bool getColliderCollision() const { return mColliderActive != 0; }
    void restart();
    // `steps` unit-time steps of every chain, then the pose written once.
    void stabilize(u32 steps);
    void setDemoStabilizeSteps(u32 steps) { mDemoStabilizeSteps = steps; }
    Matrix44 getPoseMatrixA(u32 jointNo) const;
    void setPoseMatrixB(u32 jointNo, const Matrix44& matrix);

    // Whether the unit can simulate this frame; rebinds reloaded resources and follows a changed
    // or dead target and collision model.
    bool updateBinding();
    // Whether chain `chain` passed the bind checks and was built.
    bool chainBuilt(u32 chain) const;
    const ChainInfo* chainInfo(u32 chain) const {
        return mpChain != nullptr ? mpChain->getChain(chain) : nullptr;
    }

    // The kernels' view of mCP and the model's motion for one step over the chains, and what that
    // step wrote back into it (the random cycle's countdown and phase).
    ChainSolveBlock makeSolveBlock() const;
    void takeSolveResults(const ChainSolveBlock& block);

    // What the shared steps call back (chain_sim_shared.h).
    void createCollider();
    void settleColShapes();
    void beginColShapeSteps();
    void stepColShapes();
    void onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry);
    static void colliderHitCallback(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                                    nCollision::cCollisionNode* other, GeomContact* contact, u32 id, u32 zero,
                                    u32 entry, u32 otherEntry, u32 zero2);

    ChainResource* mpChain = nullptr;
    u32 mChainGeneration = 0;
    // By chain: the node arrays of the chains that were built, null for one refused at bind (a node
    // or link joint the model lacks, a link that is no node of the chain, more than four links,
    // nodes outside the resource's block); mNodeStore owns every array, mNodeStoreNum of them.
    ChainNodeState** mpNodeStates = nullptr;
    ChainNodeState** mNodeStore = nullptr;
    u32 mNodeStoreNum = 0;
    ChainParam mCP;
    // Unit-time steps the next late move runs before its frame ("StabilizeForDemo").
    u32 mDemoStabilizeSteps = 0;
    // The model's world position at the end of the last frame, its move since and its rotation.
    Vector3 mLastModelPos{};
    Vector3 mModelMove{};
    Matrix44 mModelRotation{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    u8 mScrCollision = 0;
    // The collider node exists and takes part ("mColliderCollision").
    u8 mColliderActive = 0;
    u32 mSbcType = 0x7FFFFFFFu;
    u32 mSbcFilter = 0x3FFFFFFFu;
    // The stage's faces near the nodes, gathered by each move while mScrCollision is on.
    CollisionPoolBlock mSceneCache;
    u32 mColliderType = 1;
    u32 mColliderFilter = 0x3FFFFFFFu;
    uModel* mpColModel = nullptr;
    uModel* mpLastColModel = nullptr;
    ChainCollisionResource* mpCollision = nullptr;
    u32 mCollisionGeneration = 0;
    ColShapeState* mpColShapes = nullptr;
    u32 mColShapeNum = 0; // the elements of mpColShapes
    u8 mStaticColEnable = 0;
    u32 mLastContactId = kNoContact;
    DvGeomAABB mBounds;
    sCollision::Node* mpColliderNode = nullptr;
    // The other colliders' shapes that touched mBounds this frame.
    DvGeometry* mpHitShapes[kMaxColliderHits] = {};
    u32 mHitShapeNum = 0;
    cChainJob mChainJob;
    // The unit's own random draws, seeded from the engine's generator when the unit is made.
    XorShiftRandom mRandom;

private:
    void freeNodeArrays();
    void buildNodes();

    UnitRef mColModelRef;
};

namespace chain_sim {

// For the unit and the classes made from it.
template <class Unit>
requires std::derived_from<Unit, uChain>
struct ChainUnitFields<Unit> {
    static auto& nodeStates(auto& u) { return u.mpNodeStates; }
    static auto& colliderActive(auto& u) { return u.mColliderActive; }
    static auto& sceneCache(auto& u) { return u.mSceneCache; }
    static auto& collisionGeneration(auto& u) { return u.mCollisionGeneration; }
    static auto& colShapes(auto& u) { return u.mpColShapes; }
    static auto& hitShapes(auto& u) { return u.mpHitShapes; }
    static auto& hitShapeNum(auto& u) { return u.mHitShapeNum; }
};

} // namespace chain_sim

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
#include "engine/model/chain/coprocessor_job.h"
#include "engine/model/chain/joint_animator.h"

class rChainCollision;

class uChain : public uJointAnimator, public ChainSolveBlock {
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
    bool getColliderCollision() const { return mColliderCollision != 0; }
    void restart();
    // `steps` unit-time steps of every chain, then the pose written once.
    void stabilize(u32 steps);
    void setDemoStabilizeSteps(u32 steps) { mCP.mDemoStabilizeCount = steps; }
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

    // What the shared steps call back (chain_sim_shared.h).
    void createCollider();
    void settleColShapes();
    void beginColShapeSteps();
    void stepColShapes();
    void onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry);
    static void colliderHitCallback(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                                    nCollision::cCollisionNode* other, GeomContact* contact, u32 id, u32 zero,
                                    u32 entry, u32 otherEntry, u32 zero2);

    rCnsChain* mpChain = nullptr;
    u32 mChainGen = 0;
    // By chain: the node arrays of the chains that were built, null for one refused at bind (a node
    // or link joint the model lacks, a link that is no node of the chain, more than four links,
    // nodes outside the resource's block); mNodeStore owns every array.
    ChainNodeWork** mNodeWork = nullptr;
    ChainNodeWork** mNodeStore = nullptr;
    u32 mNodeStoreNum = 0;
    // mCP, mPrevPos (the model's position at the last frame), mMoveDelta and mModelRot are the
    // ChainSolveBlock base's.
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
    u32 mLastContactId = kNoContact;
    DvGeomAABB mBounds;
    sCollision::Node* mpColliderNode = nullptr;
    DvGeometry* mColliderHits[kMaxColliderHits] = {};
    u32 mColliderHitNum = 0;
    cChainJob mChainJob;
    // The unit's own random draws, seeded from the engine's generator when the nodes are built.
    XorShiftRandom mRandom;

private:
    void freeNodeArrays();
    void buildNodes();

    UnitRef mColModelRef;
};

#pragma once

// The engine's job object: a piece of work that finds all its data through a table of buffer
// descriptors its owner fills, done in one run. The chain job runs the steps of one chain's
// simulation through the same kernels as the chain constraint.

#include "engine/core/classes/object.h"
#include "engine/model/chain/chain_kernels.h"

struct CoprocessorBuffer {
    void* mpAddress = nullptr;
    u32 mWord0 = 0;
    u32 mWord1 = 0;
    u8 mFlag = 0;
};

class CoprocessorObject : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(CoprocessorObject)
public:
    static constexpr u32 kTransferEntries = 63;
    static constexpr u32 kInputBuffers = 8;
    static constexpr u32 kInOutBuffers = 63;
    static constexpr u32 kDefaultBehavior = 4;

    CoprocessorObject();
    ~CoprocessorObject() override = default;

    void registerProperties(DvPropertyList* list) override;

    virtual void clearWork() = 0;
    virtual void run() = 0;
    virtual void releaseWork() = 0;

    void setBehavior(u32 behavior) { mBehavior = behavior; }
    // Null past the descriptors.
    void* getInputBuffer(u32 index) const;
    void* getInOutBuffer(u32 index) const;
    void setInputBuffer(u32 index, void* address);
    void setInOutBuffer(u32 index, void* address);

    struct TransferEntry {
        u32 mWord0 = 0;
        u32 mWord1 = 0;
    };
    TransferEntry mTransfer[kTransferEntries];
    u32 mBehavior = kDefaultBehavior;
    u32 mSizeLS = 0;
    CoprocessorBuffer mInput[kInputBuffers];
    CoprocessorBuffer mInOut[kInOutBuffers];
};

// One chain's steps over its owner's buffers: input 0 the ChainSolveBlock, 1 the ChainInfo (its nodes
// at its node offset), 2 the joint-number-to-pose map, 3 a ChainColRecord (the hit code reported), 4
// the ChainColShapeWork array, 5 the chain's ChainNodeWork array; in-out 0 the input JointPose array,
// 1 the output one.
class cChainJob : public CoprocessorObject {
public:
    // Values of mJobType.
    static constexpr u32 kJobForces = 0, kJobShapeCollision = 1, kJobAngleLimit = 2, kJobWriteBack = 3,
                         kJobSimulate = 4;

    cChainJob() = default;
    // The geometry copies are releaseWork's.
    ~cChainJob() override = default;

    void clearWork() override;
    void run() override;
    void releaseWork() override;

    Matrix44* readJointMatrix(Matrix44* out, u32 jointNo) const;
    void writeJointMatrix(u32 jointNo, const Matrix44& matrix);

    u32 mJobType = kJobForces;
    u8 mColShapeStep = 0;
    u8 mColShapeCollision = 0;
    u32 mHitCode = 0;
    ChainSolveBlock* mpParam = nullptr;
    const ChainInfo* mpChainInfo = nullptr;
    ChainNodeWork* mpNodeWork = nullptr;
    const u8* mpJointMap = nullptr;
    JointPose* mpJointIn = nullptr;
    JointPose* mpJointOut = nullptr;
    const ChainColRecord* mpColInfo = nullptr;
    ChainColShapeWork* mpColShape = nullptr;
    DvGeometry** mppColGeom = nullptr;
    // The shape count the copies were made for.
    u32 mColGeomNum = 0;
    // The damping's draws: the job's own generator (an owner comparing runs copies its own into it).
    XorShiftRandom mRandom;

private:
    void bindInputs();
    void fetchColGeometry();
    void freeColGeometry();
    ChainKernelContext context();
    void simulate();
};

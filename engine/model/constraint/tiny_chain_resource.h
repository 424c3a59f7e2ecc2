#pragma once

// The tiny-chain resource ("ctc"): the raw set-up of a tiny-chain constraint, its global settings,
// one record per chain group and one per chain node (group 0's nodes first). The unit makes its
// groups and nodes from these records; the resource only loads and keeps them. The file is never
// written.

#include "engine/model/constraint/constraint_resource.h"

#include <cstddef>

struct TinyChainHeader {
    u32 mGroupNum;
    u32 mNodeNum; // all groups' nodes together
    u32 mAttr;
    f32 mStepTime;
    f32 mGravityScaling;
    f32 mGlobalDamping;
    f32 mGlobalTransForceCoef;
    f32 mSpringScaling;
    f32 mWindScaling;
    u8 mSolveStrNum;
    u8 mSolveAngNum;
    u8 mSolveMdlColNum;
    u8 mSolveSelColNum;
    u8 mSolveScrColNum;
    u8 mSolveChnColNum;
    u8 mReserved[2];
};
static_assert(sizeof(TinyChainHeader) == 44 && offsetof(TinyChainHeader, mSolveStrNum) == 36);

struct TinyChainGroupData {
    u32 mNodeNum;
    u32 mGroupAttr; // low byte "AttrCollision", bits 8 to 23 "AttrForce"
    u32 mColAttribute;
    u32 mColGroup;
    u32 mColType;
    u32 mReserved0[3];
    f32 mGravity[3];
    f32 mReserved1;
    f32 mDamping;
    f32 mTransForceCoef;
    f32 mSpringCoef;
    f32 mWindCoef;
    f32 mLimitForce;
    f32 mFrictionCoef;
    f32 mReflectCoef;
    u32 mReserved2;
};
static_assert(sizeof(TinyChainGroupData) == 80 && offsetof(TinyChainGroupData, mGravity) == 32 &&
              offsetof(TinyChainGroupData, mDamping) == 48 &&
              offsetof(TinyChainGroupData, mReflectCoef) == 72);

struct TinyChainNodeData {
    u8 mJointNo;
    u8 mAttr;
    u8 mAttach;
    u8 mRotMode;
    u8 mAngleMode;
    u8 mRefJntNo;
    u8 ShapeObject;
    u8 ShapeScroll;
    f32 mR;
    u32 mReserved0;
    f32 mAngleAxis[16]; // 4x4, row by row
    f32 mAngleLimit;
    f32 mMass;
    f32 mElasticCoef;
    u32 mReserved1;
};
static_assert(sizeof(TinyChainNodeData) == 96 && offsetof(TinyChainNodeData, mR) == 8 &&
              offsetof(TinyChainNodeData, mAngleAxis) == 16 &&
              offsetof(TinyChainNodeData, mAngleLimit) == 80);

class rCnsTinyChain : public rConstraint {
    DV_DECLARE_CLASS(rCnsTinyChain)
public:
    static constexpr u32 kMagic = 0x00435443; // "CTC" and a zero byte
    static constexpr u32 kVersion = 22;
    // The unit keeps its group count in a byte.
    static constexpr u32 kMaxGroupNum = 255;
    // Magic, version, mID, mPri and the header.
    static constexpr u32 kHeadBytes = 16 + sizeof(TinyChainHeader);

    rCnsTinyChain();
    ~rCnsTinyChain() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "ctc"; }
    // False, holding no records, for a wrong magic or version, a file shorter than its head, more
    // than kMaxGroupNum groups, groups whose node counts do not sum to the header's mNodeNum,
    // records that the file does not hold whole, and when memory runs out.
    bool load(DvStream* stream) override;
    // Clears the header and frees both record arrays.
    void unload() override;
    // Keeps mID and mPri.
    void captureFromUnit(uConstraint* unit) override;

    // The node records of group `group`: the first one's index, through `first`, and their count;
    // 0 past the groups.
    u32 groupNodes(u32 group, u32* first) const;

    u32 mMagic = kMagic;
    u32 mVersion = kVersion;
    TinyChainHeader mHeader = {};
    TinyChainGroupData* mpGroupData = nullptr; // mHeader.mGroupNum records
    TinyChainNodeData* mpNodeData = nullptr;   // mHeader.mNodeNum records

private:
    void freeRecords();
};

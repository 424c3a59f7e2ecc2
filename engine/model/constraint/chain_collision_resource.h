#pragma once

// The chain-collision resource ("ccm"): collision shapes carried by the joints of a model, read
// by the simulated chains (the tiny chain's model collision, the chain constraint's shapes). The
// file is small and ours: magic "CCM" and a zero byte, a version, the shape count, then one 64-byte
// record per shape. The file is never written by the engine.

#include "engine/app/resource/resource.h"

#include <cstddef>

struct ChainColRecord {
    // Bits of mFlags.
    static constexpr u32 kFlagFollowJoint = 0x1;
    // Values of mKind.
    static constexpr u8 kKindSphere = 0, kKindCapsule = 1, kKindBox = 2, kKindRotatedBox = 3;
    // The low 12 bits of mJointNoB when a capsule has no second joint.
    static constexpr u16 kNoJointB = 0xFFF;

    u32 mFlags;
    u16 mJointNoA;
    u16 mJointNoB;
    u8 mKind;
    u8 mReserved0[7];
    f32 mPos0[3];
    u32 mHitCode;
    f32 mPos1[3];
    f32 mRadius;
    f32 mAngle[3];
    u32 mReserved1;
};
static_assert(sizeof(ChainColRecord) == 64 && offsetof(ChainColRecord, mJointNoA) == 4 &&
              offsetof(ChainColRecord, mJointNoB) == 6 && offsetof(ChainColRecord, mKind) == 8 &&
              offsetof(ChainColRecord, mPos0) == 16 && offsetof(ChainColRecord, mHitCode) == 28 &&
              offsetof(ChainColRecord, mPos1) == 32 && offsetof(ChainColRecord, mRadius) == 44 &&
              offsetof(ChainColRecord, mAngle) == 48);

class rChainCollision : public cResource {
    DV_DECLARE_CLASS(rChainCollision)
public:
    static constexpr u32 kMagic = 0x004D4343; // "CCM" and a zero byte
    static constexpr u32 kVersion = 1;
    // Magic, version, count.
    static constexpr u32 kHeadBytes = 12;
    // More shapes than any model carries; a larger count is a damaged file.
    static constexpr u32 kMaxShapeNum = 4096;

    rChainCollision() { mAttr = ResourceAttr::Native; }
    ~rChainCollision() override;

    const char* getExt() override { return "ccm"; }
    // False, holding no shapes, for a wrong magic or version, a count above kMaxShapeNum, records
    // the file does not hold whole, and when memory runs out.
    bool load(DvStream* stream) override;
    void unload() override;

    u32 getShapeNum() const { return mShapeNum; }
    const ChainColRecord* getShapes() const { return mpShapes; }

    u32 mShapeNum = 0;
    ChainColRecord* mpShapes = nullptr;
    // Moves on every load and unload, so that a unit sees a changed set of shapes.
    u32 mGen = 0;
};
// The chain unit's name for the same resource class.
using ChainCollisionResource = rChainCollision;

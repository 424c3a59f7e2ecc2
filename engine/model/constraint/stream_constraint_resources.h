#pragma once

// The constraint resources kept in small read-only stream files ("pan", "par", "lat", "scl",
// "lim"): a 16-byte head (magic, version 0, mID, mPri) and one fixed record, which the owning unit
// copies on setResource. A file is taken whole or not at all: a wrong magic or version, or a file
// shorter than its head and record, is refused and leaves the resource as unload leaves it.

#include "engine/core/math/math_types.h"
#include "engine/model/constraint/constraint_resource.h"

#include <cstddef>

// The head every stream constraint file starts with.
struct StreamConstraintHead {
    u32 mMagic;
    u32 mVersion; // always 0
    u32 mID;
    u32 mPri;
};
static_assert(sizeof(StreamConstraintHead) == 16);

inline constexpr u32 kStreamConstraintVersion = 0;
inline constexpr u32 kStreamConstraintReaderBytes = 4096;

class rCnsParentN : public rConstraint {
    DV_DECLARE_CLASS(rCnsParentN)
public:
    static constexpr u32 kMagic = 0x004E4150; // "PAN" and a zero byte
    // Node numbers are joint numbers: a model has at most 256 of them, 255 meaning none.
    static constexpr u32 kMaxJointNum = 255;

    struct Data {
        u32 jointNum; // nodes
        u32 attr;     // attribute bits for the unit
    };

    rCnsParentN();
    ~rCnsParentN() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "pan"; }
    // Also refuses a jointNum above kMaxJointNum and a joint table the file does not hold whole.
    bool load(DvStream* stream) override;
    // Frees the joint table; jointNum and attr become 0.
    void unload() override;

    // Node i's joint number and parent joint number; 255 (no joint) past the nodes.
    u8 jointNoOf(u32 node) const { return node < mData.jointNum && mpJointNo ? mpJointNo[node] : 255; }
    u8 parentNoOf(u32 node) const {
        return node < mData.jointNum && mpJointNo ? mpJointNo[mData.jointNum + node] : 255;
    }

    Data mData = {};
    // jointNum joint numbers, then jointNum parent joint numbers; null when jointNum is 0.
    u8* mpJointNo = nullptr;

private:
    void freeTable();
};
static_assert(sizeof(rCnsParentN::Data) == 8);

class rCnsParent : public rConstraint {
    DV_DECLARE_CLASS(rCnsParent)
public:
    static constexpr u32 kMagic = 0x00524150; // "PAR" and a zero byte

    struct Data {
        u16 attr;
        u8 jointNo;  // the constrained joint
        u8 parentNo; // its parent joint
    };

    rCnsParent();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "par"; }
    bool load(DvStream* stream) override;

    Data mData = {};
};
static_assert(sizeof(rCnsParent::Data) == 4 && offsetof(rCnsParent::Data, jointNo) == 2);

class rCnsLookAt : public rConstraint {
    DV_DECLARE_CLASS(rCnsLookAt)
public:
    static constexpr u32 kMagic = 0x0054414C; // "LAT" and a zero byte

    struct Data {
        u8 dir; // axis code of the look direction
        u8 up;  // axis code of the up direction
        u8 jointNo;
        u8 targetJointNo;
        Float3 targetPos;
    };

    rCnsLookAt();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "lat"; }
    bool load(DvStream* stream) override;
    // Clears the whole record.
    void unload() override;

    Data mData = {};
};
static_assert(sizeof(rCnsLookAt::Data) == 16 && offsetof(rCnsLookAt::Data, targetPos) == 4);

class rCnsScaleNormalize : public rConstraint {
    DV_DECLARE_CLASS(rCnsScaleNormalize)
public:
    static constexpr u32 kMagic = 0x004C4353; // "SCL" and a zero byte

    rCnsScaleNormalize();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "scl"; }
    bool load(DvStream* stream) override;
    // Keeps mID and mPri: the unit's priority does not flow back into this resource.
    void captureFromUnit(uConstraint* unit) override;

    u32 mJointNo = 0;
};

class rCnsRotateLimit : public rConstraint {
    DV_DECLARE_CLASS(rCnsRotateLimit)
public:
    static constexpr u32 kMagic = 0x004D494C; // "LIM" and a zero byte

    struct Data {
        u8 jointNo;
        u8 order; // rotation order code
        u8 axis;  // axis selection code
        u8 spare;
        Float3 rotMax;
        Float3 rotMin;
    };

    rCnsRotateLimit();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "lim"; }
    bool load(DvStream* stream) override;

    Data mData = {};
};
static_assert(sizeof(rCnsRotateLimit::Data) == 28 && offsetof(rCnsRotateLimit::Data, rotMax) == 4 &&
              offsetof(rCnsRotateLimit::Data, rotMin) == 16);

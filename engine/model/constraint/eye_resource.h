#pragma once

// The eye look-at resource ("eye"): the target and the two eye joints of the eye constraint, with
// the rotation limits it applies to both eyes. Read from a fixed 56-byte stream file.

#include "engine/core/math/math_types.h"
#include "engine/model/constraint/constraint_resource.h"

#include <cstddef>

inline constexpr u32 kEyeMagic = 0x00455945; // "EYE" and a zero byte
inline constexpr u32 kEyeVersion = 0;
inline constexpr u32 kEyeReaderBuffer = 4096;

// The file as it lies on disk, little-endian; the loader reads it value by value in this order.
struct EyeFileLayout {
    u32 mMagic;
    u32 mVersion;
    u32 mID;
    u32 mPri;
    f32 mTargetPos[3];
    u32 mTargetJointNo;
    u32 mREyeJointNo;
    u32 mLEyeJointNo;
    f32 mRotLimitInside;
    f32 mRotLimitOutside;
    f32 mRotLimitUp;
    f32 mRotLimitDown;
};
static_assert(sizeof(EyeFileLayout) == 56);
static_assert(offsetof(EyeFileLayout, mID) == 8 && offsetof(EyeFileLayout, mTargetPos) == 16);
static_assert(offsetof(EyeFileLayout, mTargetJointNo) == 28 &&
              offsetof(EyeFileLayout, mRotLimitInside) == 40);
static_assert(offsetof(EyeFileLayout, mRotLimitDown) == 52);

class rCnsLookAtEyeball : public rConstraint {
    DV_DECLARE_CLASS(rCnsLookAtEyeball)
public:
    static constexpr u32 kAttr = 16;
    static constexpr u32 kNoJoint = 255;
    static constexpr f32 kNoLimit = 180.0f;

    rCnsLookAtEyeball();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "eye"; }
    // False, with the unload values, for a wrong magic or version. A file cut short after its
    // header loads: the values it lacks keep their unload values. No value is limited here.
    bool load(DvStream* stream) override;
    // The values of a new resource.
    void unload() override;
    bool createDefault() override { return false; }
    bool postLoad() override { return true; }

    Float3 mTargetPos;
    u32 mTargetJointNo = kNoJoint;
    // Applied crosswise: the right one becomes the unit's left eye joint and the left one its right.
    u32 mREyeJointNo = kNoJoint;
    u32 mLEyeJointNo = kNoJoint;
    f32 mRotLimitInside = kNoLimit; // degrees, as are the other limits
    f32 mRotLimitOutside = kNoLimit;
    f32 mRotLimitUp = kNoLimit;
    f32 mRotLimitDown = kNoLimit;
};

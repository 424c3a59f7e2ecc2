#pragma once

// The full-body IK setting resource ("fbk"): the parameters and joint assignment a full-body IK
// model takes. The file is small and ours: magic "FBK" and a zero byte, a version and the count of
// joint-assignment entries (always 24), then one FBIKSettingRecord exactly, nothing after it. The
// loader checks the count and the size against the file.

#include "engine/app/resource/resource.h"

#include <cstddef>

// One joint-assignment entry: node k's entry lists the joint of the node's own full-body IK joint
// number. 255 in either number: an empty entry.
struct FBIKJointAssign {
    u32 mFBIKJntNo;
    u32 mJntNo;
    f32 mEffOffset[3];
    u8 mRotate;
    u8 mPad[3];
};

// The fields a full-body IK model copies, in their order in the file (little-endian).
struct FBIKSettingRecord {
    static constexpr u32 kJointAssignNum = 24;

    u32 mIteration;
    f32 mUpperBodyRotRate, mUpperBodyTransRate, mUpperBodySyncRate;
    f32 mLowerBodyRotRate, mLowerBodyTransRate, mLowerBodySyncRate;
    f32 mHeadLookAtRate, mUpperBodyLookAtRate, mLowerBodyLookAtRate;
    f32 mWaistHeightLimit;
    FBIKJointAssign mJointAssign[kJointAssignNum];
    f32 mRCollarRotBlend, mLCollarRotBlend;
    f32 mRCollarUpBlend, mRCollarDownBlend, mRCollarFrontBlend, mRCollarBackBlend;
    f32 mLCollarUpBlend, mLCollarDownBlend, mLCollarFrontBlend, mLCollarBackBlend;
    f32 mSpineUpperRotRate;
    f32 mSpineRotRate[5];
};
static_assert(sizeof(FBIKJointAssign) == 24);
static_assert(offsetof(FBIKSettingRecord, mJointAssign) == 44);
static_assert(offsetof(FBIKSettingRecord, mRCollarRotBlend) == 44 + 24 * 24);
static_assert(sizeof(FBIKSettingRecord) == 44 + 24 * 24 + 64);

class rFBIKSetting : public cResource {
    DV_DECLARE_CLASS(rFBIKSetting)
public:
    static constexpr u32 kMagic = 0x004B4246; // "FBK" and a zero byte
    static constexpr u32 kVersion = 1;
    // Magic, version, entry count.
    static constexpr u32 kHeadBytes = 12;
    static constexpr u32 kFileBytes = kHeadBytes + sizeof(FBIKSettingRecord);

    rFBIKSetting() { mAttr = ResourceAttr::Native; }

    const char* getExt() override { return "fbk"; }
    // False, holding the default record, for a wrong magic or version, an entry count other than
    // 24, and a file shorter or longer than the head and one record.
    bool load(DvStream* stream) override;

    // The settings; a resource that never loaded holds a record with every entry empty and the
    // model's default parameters.
    const FBIKSettingRecord& record() const { return mRecord; }
    FBIKSettingRecord mRecord = defaultRecord();

    // The model's default parameters and 24 empty entries.
    static FBIKSettingRecord defaultRecord();
};

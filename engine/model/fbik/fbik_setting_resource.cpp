/*
 * Supplies the default IK settings and reads a settings file over them. Loading checks the head,
 * reads the record in one block and then probes for surplus data. Only a file that passes every
 * step replaces the defaults.
 */
#include "engine/model/fbik/fbik_setting_resource.h"

#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"

#include <bit>
#include <cstring>

DV_DEFINE_CLASS(rFBIKSetting)

// The record is kept as the file has it.
static_assert(std::endian::native == std::endian::little);

FBIKSettingRecord rFBIKSetting::defaultRecord() {
    // Value initialisation zeroes what is not set below, such as the entries' offsets and mRotate.
    FBIKSettingRecord r{};
    r.mIteration = 30;
    r.mUpperBodyRotRate = 0.4f;
    r.mUpperBodyTransRate = 0.3f;
    r.mUpperBodySyncRate = 0.5f;
    r.mLowerBodyRotRate = 0.2f;
    r.mLowerBodyTransRate = 0.1f;
    r.mLowerBodySyncRate = 0.3f;
    r.mHeadLookAtRate = 0.5f;
    r.mUpperBodyLookAtRate = 0.01f;
    r.mLowerBodyLookAtRate = 0.01f;
    r.mWaistHeightLimit = 30.0f;
    for (FBIKJointAssign& e : r.mJointAssign) {
        e.mFBIKJntNo = 255;
        e.mJntNo = 255;
    }
    r.mRCollarRotBlend = 0.5f;
    r.mLCollarRotBlend = 0.5f;
    r.mRCollarUpBlend = 1.0f;
    r.mRCollarDownBlend = 0.3f;
    r.mRCollarFrontBlend = 0.5f;
    r.mRCollarBackBlend = 0.5f;
    r.mLCollarUpBlend = 1.0f;
    r.mLCollarDownBlend = 0.3f;
    r.mLCollarFrontBlend = 0.5f;
    r.mLCollarBackBlend = 0.5f;
    r.mSpineUpperRotRate = 0.0f;
    const f32 spine[5] = {4.0f, 3.0f, 2.0f, 1.0f, 0.0f};
    std::memcpy(r.mSpineRotRate, spine, sizeof spine);
    return r;
}

bool rFBIKSetting::load(DvStream* stream) {
    // Set first, so every failing return leaves the defaults and not the settings of an earlier
    // load.
    mRecord = defaultRecord();
    if (!stream)
        return false;
    StreamReader reader(stream, kFileBytes + 4);
    u32 head[kHeadBytes / 4];
    if (reader.read(head, kHeadBytes) != kHeadBytes)
        return false;
    if (head[0] != kMagic || head[1] != kVersion || head[2] != FBIKSettingRecord::kJointAssignNum)
        return false;
    // Read into a local, so a short read cannot leave mRecord half filled.
    FBIKSettingRecord record;
    if (reader.read(&record, sizeof record) != sizeof record)
        return false;
    // A longer file is not this format.
    u8 extra = 0;
    if (reader.read(&extra, 1) != 0)
        return false;
    mRecord = record;
    return true;
}

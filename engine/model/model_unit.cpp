#include "engine/model/model_unit.h"

#include <cstring>

DV_DEFINE_CLASS(uModel)

u32 uModel::Motion::getSequenceBitsBetween(u32 track, f32 from, f32 to) const {
    if (track >= kSequenceTracks)
        return 0;
    const SequenceTrack& t = mTrack[track];
    u32 bits = 0;
    f32 end = 0.0f;
    for (u32 k = 0; k < t.mKeyNum && t.mpKey != nullptr; ++k) {
        end += t.mpKey[k].mFrames;
        if (end > from)
            bits |= t.mpKey[k].mBits;
        if (end > to)
            break;
    }
    return bits;
}

uModel::uModel() {
    std::memset(mJointTable, kNoJoint, sizeof(mJointTable));
}

uModel::Joint* uModel::getJoint(s32 number) {
    if (number < 0 || number >= static_cast<s32>(kJointNumbers))
        return nullptr;
    const u8 index = mJointTable[number];
    if (index == kNoJoint || mpJoint == nullptr || index >= mJointNum)
        return nullptr;
    return &mpJoint[index];
}

Matrix44* uModel::getJointMatrix(s32 number) {
    Joint* joint = getJoint(number);
    return joint != nullptr ? &joint->mWorldMatrix : &mWmat;
}

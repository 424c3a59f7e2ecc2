/*
 * Turns a model's motion sequence bits into a yes or no for collision. A call to update clears the
 * bits, checks the model and the two numbers, gathers the bits of the current frame and of the
 * keys passed since the stored frame, stores the new frame and lets evaluateRule compare the
 * result with the target. evaluateRule can be asked again later, as it reads the bits the last
 * update left behind.
 */
#include "engine/collision/units/motion_sequence_support.h"

#include "engine/collision/geometry_entry.h"

#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

DV_DEFINE_CLASS(nCollision::cMotionSequenceSupport)

namespace nCollision {

void cMotionSequenceSupport::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mFlgActive", PropertyType::Bool, 0, &mFlgActive));
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "SequenceSyncSetting", kGroupAttributes));
    list->append(DvProperty(this, "Rule", PropertyType::U32, 0, &mRule));
    list->append(DvProperty(this, "MotionListNo", PropertyType::U32, 0, &mMotionListNo));
    list->append(DvProperty(this, "SequencePageNo", PropertyType::U32, 0, &mSequencePageNo));
    list->append(DvProperty(this, "mTargetSequenceBit[Hex]", PropertyType::U32, 0, &mTargetSequenceBit));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(
        DvProperty(this, "mTargetSequenceBit[Bit]", PropertyType::U32, kNotSerialised, &mTargetSequenceBit));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "WorkParam", kNotSerialised));
    list->append(DvProperty(this, "mNowSequenceBit", PropertyType::U32, kNotSerialised, &mNowSequenceBit));
    list->append(
        DvProperty(this, "mTargetBeforeMotionNo", PropertyType::U32, kNotSerialised, &mTargetBeforeMotionNo));
    list->append(DvProperty(this, "mTargetBeforeMotionFrame", PropertyType::F32, kNotSerialised,
                            &mTargetBeforeMotionFrame));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

bool cMotionSequenceSupport::update(uModel* model) {
    mNowSequenceBit = 0;
    if (!mFlgActive)
        return true;
    if (!model || !model->mpMotionList[0] || mMotionListNo >= uModel::kMotionLayers ||
        mSequencePageNo >= uModel::kSequenceTracks)
        return false;
    const uModel::Motion& layer = model->mMotion[mMotionListNo];
    // Keys passed since the last update count even when the layer jumped over them.
    const f32 from = static_cast<f32>(static_cast<s32>(mTargetBeforeMotionFrame));
    // Both ends are cut to whole frames: 3.7 before and 5.2 now ask for the keys between 3 and 5.
    const f32 to = static_cast<f32>(static_cast<s32>(layer.mFrame));
    mNowSequenceBit =
        layer.mSequence[mSequencePageNo] | layer.getSequenceBitsBetween(mSequencePageNo, from, to);
    mTargetBeforeMotionFrame = layer.mFrame;
    return evaluateRule();
}

bool cMotionSequenceSupport::evaluateRule() const {
    if (!mFlgActive)
        return true;
    // With bits 0110 and target 0010, Equal fails, Any holds, NotEqual holds and None fails. A
    // target of 0 can never satisfy Any and always satisfies None.
    switch (mRule) {
    case kRuleEqual:
        return mNowSequenceBit == mTargetSequenceBit;
    case kRuleAny:
        return (mNowSequenceBit & mTargetSequenceBit) != 0;
    case kRuleNotEqual:
        return mNowSequenceBit != mTargetSequenceBit;
    case kRuleNone:
        return (mNowSequenceBit & mTargetSequenceBit) == 0;
    // A rule number outside 1 to 4 puts no condition on the bits.
    default:
        return true;
    }
}

} // namespace nCollision

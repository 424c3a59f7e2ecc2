#pragma once

#include "engine/core/classes/object.h"

class uModel;

namespace nCollision {

// Decides from a model's motion sequence bits whether collision is active: the bits of one sequence
// word of one motion layer, with those of the keys passed since the last update, compared with a
// target by the rule.
class cMotionSequenceSupport : public DvObject {
    DV_DECLARE_CLASS(cMotionSequenceSupport)
public:
    enum SequenceRule : u32 {
        kRuleEqual = 1,    // the bits equal the target
        kRuleAny = 2,      // they share a bit with it
        kRuleNotEqual = 3, // they differ from it
        kRuleNone = 4,     // they share no bit with it
    };

    cMotionSequenceSupport() = default;

    void registerProperties(DvPropertyList* list) override;

    // Once a frame: the bits found now, then the rule. True without the rule switched on; false when
    // the model has no motion list or the layer or word number is out of range.
    bool update(uModel* model);
    bool evaluateRule() const;

    u8 mFlgActive = 1;
    u32 mRule = kRuleAny;
    u32 mMotionListNo = 0;
    u32 mSequencePageNo = 0;
    u32 mTargetSequenceBit = 0;
    u32 mNowSequenceBit = 0;
    u32 mTargetBeforeMotionNo = 0;
    f32 mTargetBeforeMotionFrame = 0.0f;
};

} // namespace nCollision

#pragma once

// The model unit as far as the engine's other units read it: the motion-list banks, the eight
// motion layers with their sequence tracks and the joints with their number table, over the base
// model's resource and parts visibility. The model library completes the class under the same name.

#include "engine/core/math/math_types.h"
#include "engine/model/base/base_model.h"

class cResource;

class uModel : public uBaseModel {
    DV_DECLARE_CLASS(uModel)
public:
    static constexpr u32 kMotionBanks = 16;
    static constexpr u32 kMotionLayers = 8;
    static constexpr u32 kSequenceTracks = 4;
    static constexpr u32 kJointNumbers = 256;
    static constexpr u8 kNoJoint = 255;

    struct Joint {
        Matrix44 mWorldMatrix; // row 3 the world position
        Vector4 mQuat;
    };

    // One key of a sequence track: the event bits it holds and for how many frames.
    struct SequenceKey {
        u32 mBits = 0;
        f32 mFrames = 0.0f;
    };
    struct SequenceTrack {
        const SequenceKey* mpKey = nullptr;
        u32 mKeyNum = 0;
    };

    class Motion {
    public:
        // The OR of the bits of the keys of `track` (0-3) that end after `from`, up to and including the
        // first key that ends after `to`; 0 for a track without keys or out of range.
        u32 getSequenceBitsBetween(u32 track, f32 from, f32 to) const;

        u16 mMotionNo = 0;
        f32 mFrame = 0.0f;
        u32 mSequence[kSequenceTracks] = {};
        SequenceTrack mTrack[kSequenceTracks];
    };

    uModel();

    // The joint of that number; null when the number maps to none.
    Joint* getJoint(s32 number);
    // The joint's world matrix, or the unit's own (mWmat) for a number it does not have.
    Matrix44* getJointMatrix(s32 number) override;

    cResource* mpMotionList[kMotionBanks] = {};
    Motion mMotion[kMotionLayers];
    Joint* mpJoint = nullptr;
    u32 mJointNum = 0;
    u8 mJointTable[kJointNumbers];
};

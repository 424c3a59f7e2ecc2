// Binding a layer's motion: its tracks onto the joints' cursors, the procedural chains it names,
// the root baselines of looping and root motion, and the pose a cross-fade starts from.

#include "engine/model/model_unit.h"
#include "engine/model/motion/motion_math.h"

#include <algorithm>

namespace {

using Block = uModel::JointTrackBlock;

// The types the joints numbered n+1 to n+3 take under a chain head of type `type` (0: none).
struct ChainTypes {
    // Entry k belongs to joint number n + 1 + k; bindMotion leaves the joint alone where the entry
    // is 0.
    u8 type[3];
};

// Type 7 gives {2, 19, 0}: joints n+1 and n+2 are retyped and n+3 is untouched. A type not listed
// yields zeros, so its joint takes part alone.
ChainTypes chainTypesOf(u8 type) {
    switch (type) {
    case 3:
    case 4:
        return {{2, 19, 2}};
    case 5:
    case 6:
    case 17:
    case 18:
    case 21:
    case 22:
    case 44:
    case 45:
    case 46:
    case 47:
    case 50:
    case 51:
        return {{2, 20, 0}};
    case 7:
    case 8:
    case 9:
    case 10:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 41:
        return {{2, 19, 0}};
    case 11:
    case 12:
    case 13:
    case 14:
        return {{2, 2, 19}};
    case 15:
    case 16:
    case 48:
    case 49:
        return {{2, 2, 20}};
    default:
        return {{0, 0, 0}};
    }
}

// Bits 0 to 2 mark rotation, translation and scale with any weight, bits 4 to 6 the same channels
// at exactly 1. Rotation at 1 and translation at 0.5 give 0x13.
u32 weightFlags(const Block& b) {
    u32 f = 0;
    const TrackCursor* c[3] = {&b.mRot, &b.mTrans, &b.mScale};
    for (u32 i = 0; i < 3; ++i) {
        if (c[i]->mWeight != 0.0f)
            f |= 1u << i;
        if (c[i]->mWeight == 1.0f)
            f |= 0x10u << i;
    }
    return f;
}

// A motion without this track counts as standing at the origin.
Vector3 sampleTrans(TrackCursor* cursor, f32 frame) {
    if (cursor->mpTrack == nullptr)
        return {};
    Vector4 v;
    evaluateVectorTrack(&v, cursor, frame);
    return {v.x, v.y, v.z, 0.0f};
}

Vector4 sampleQuat(TrackCursor* cursor, f32 frame) {
    Vector4 v;
    evaluateVectorTrack(&v, cursor, frame);
    return v;
}

// Channels (bits 0-3) of the layer's block for the joint that no higher layer covers.
bool hasUncoveredChannel(const Block* blocks, u32 j, const JointSavedPose& saved) {
    // Flags of 0x13 have channel bits 0x3; if a higher layer covers rotation, 0x2 remains and the
    // joint still shows this layer's translation.
    return blocks != nullptr &&
           ((blocks[j].mFlags & 0xFu) & ~(saved.mFlags & JointSavedPose::kCoveredChannels)) != 0;
}

// Any of these bits means the joint's saved pose is already claimed, so the walk adds no more
// cover marks or capture requests to it.
constexpr u32 kSavedLocks =
    JointSavedPose::kCaptureWanted | JointSavedPose::kCaptured | JointSavedPose::kKept;

} // namespace

// Binds from the top layer down to the lowest pending one, because a layer needs the cover marks
// of those above it to tell which joints it visibly drives. With no motion on any active layer the
// joints go to the rest pose instead.
void uModel::bindPendingMotions() {
    s32 lowest = -1, highest = -1;
    bool anyMotion = false;
    for (u32 L = 0; L < mBlendNum; ++L) {
        if ((mMotion[L].mState & Motion::kStateBindPending) != 0) {
            if (lowest < 0)
                lowest = static_cast<s32>(L);
            highest = static_cast<s32>(L);
        }
        // Every active layer counts here, pending or not: one motion still playing keeps the unit
        // out of the rest-pose branch.
        anyMotion |= mMotion[L].mMotionNo != Motion::kNoMotion;
    }
    if (lowest < 0)
        return;
    const u32 P = static_cast<u32>(lowest);

    if (!anyMotion) {
        mMotionCalcFlag &= ~kCalcMotionOn;
        // Returning before the pending bits are cleared lets a later call try again.
        if (mpModel == nullptr)
            return;
        for (s32 L = highest; L >= lowest; --L)
            mMotion[L].mState &= static_cast<u16>(~Motion::kStateBindPending);
        // The pose has to be saved before resetJointPose overwrites it. Filed under the highest
        // pending layer, it is blended by that layer's weight in blendSavedPose.
        for (u32 j = 0; mpJoint != nullptr && mpSavedPose != nullptr && j < mJointNum; ++j) {
            JointSavedPose& saved = mpSavedPose[j];
            saved.mQuat = mpJoint[j].mQuat;
            saved.mTrans = mpJoint[j].mTrans;
            saved.mScale = mpJoint[j].mScale;
            saved.mLayer = highest;
            saved.mFlags &= JointSavedPose::kKept;
        }
        // Motion flags in the low 24 bits are added to those already held; updateLocalMatrix drops
        // them once no layer is fading.
        mHeldMotionCalcFlag |= mMotionCalcFlag & 0xFFFFFFu;
        resetJointPose();
        return;
    }

    mMotionCalcFlag |= kCalcMotionOn;
    u32 first = 0;
    // The lowest layer with a motion may capture even at a blend of 0, see below.
    while (first < mBlendNum && mMotion[first].mMotionNo == Motion::kNoMotion)
        ++first;
    const bool saving = mpJoint != nullptr && mpSavedPose != nullptr;

    for (s32 l = static_cast<s32>(mBlendNum) - 1; l >= static_cast<s32>(P); --l) {
        const u32 L = static_cast<u32>(l);
        Motion& m = mMotion[L];
        if ((m.mState & Motion::kStateBindPending) == 0) {
            // A layer that is not being rebound covers those beneath it when its blend is exactly
            // 1. The shift brings the full-weight bits down to the channel bits: 0x13 becomes 0x1,
            // so rotation is covered and the half-weighted translation is not.
            if (saving && m.mMotionNo != Motion::kNoMotion && m.mBlend == 1.0f && m.mpJointTracks != nullptr)
                for (u32 j = 0; j < mJointNum; ++j)
                    if ((mpSavedPose[j].mFlags & kSavedLocks) == 0)
                        mpSavedPose[j].mFlags |=
                            (m.mpJointTracks[j].mFlags >> 4) & JointSavedPose::kCoveredChannels;
            continue;
        }
        m.mState &= static_cast<u16>(~Motion::kStateBindPending);
        // A fade needs a length, and a layer that shows: one with some blend, or the lowest that
        // has a motion.
        const bool captures = m.mInterFrame > kNormaliseEpsilon && (m.mBlend > 0.0f || L == first);
        if (captures && saving)
            for (u32 j = 0; j < mJointNum; ++j) {
                JointSavedPose& saved = mpSavedPose[j];
                // This pass reads the outgoing motion's tracks, so it must run before they are
                // wiped below. It asks for joints the old motion visibly drives, and those whose
                // saved pose already belongs to this layer.
                if ((saved.mFlags & kSavedLocks) == 0 &&
                    (saved.mLayer == static_cast<s32>(L) || hasUncoveredChannel(m.mpJointTracks, j, saved)))
                    saved.mFlags |= JointSavedPose::kCaptureWanted;
            }

        // Nothing of the old motion may survive, since bindMotion can return without writing and
        // fills in just the channels the new motion has.
        m.mRootTrans = m.mPrevTrans = m.mBaseTrans = Vector3{};
        m.mRootQuat = m.mPrevQuat = m.mBaseQuat = kIdentityQuat;
        m.mRootTransCursor = TrackCursor{};
        m.mRootQuatCursor = TrackCursor{};
        for (auto& page : m.mpSequencePage)
            page = nullptr;
        m.mKeyFrameTrackNum = 0;
        m.mpKeyFrameTracks = nullptr;
        for (u32 j = 0; m.mpJointTracks != nullptr && j < mJointNum; ++j)
            m.mpJointTracks[j] = JointTrackBlock{};

        const rMotionList* list = nullptr;
        // When the lookup finds no motion, bindMotion returns at once and the layer keeps the
        // cleared state.
        const rMotionList::MotionData* motion = findMotion(m.mMotionNo, &list);
        m.mpList = list;
        bindMotion(L, motion);
        if (m.mInterCount != 0.0f)
            m.mState |= Motion::kStateFading;

        if (captures && saving)
            for (u32 j = 0; j < mJointNum; ++j) {
                JointSavedPose& saved = mpSavedPose[j];
                // A pose captured by a higher layer wins, and a kept one is not replaced.
                if ((saved.mFlags & (JointSavedPose::kCaptured | JointSavedPose::kKept)) != 0)
                    continue;
                // The tracks are now the new motion's, so a joint is taken if either the old or
                // the new motion drives it uncovered.
                if ((saved.mFlags & JointSavedPose::kCaptureWanted) == 0 &&
                    !hasUncoveredChannel(m.mpJointTracks, j, saved))
                    continue;
                const Joint& joint = mpJoint[j];
                saved.mQuat = joint.mQuat;
                if (m.mInterCount != 0.0f) {
                    saved.mFlags |= JointSavedPose::kCaptured;
                    saved.mTrans = {joint.mTrans.x, joint.mTrans.y, joint.mTrans.z, 0.0f};
                    saved.mScale = {joint.mScale.x, joint.mScale.y, joint.mScale.z, 0.0f};
                    saved.mLayer = static_cast<s32>(L);
                } else {
                    // With no fade left to run, -1 makes blendSavedPose pass over the joint.
                    saved.mLayer = -1;
                }
            }
    }

    mHeldMotionCalcFlag |= mMotionCalcFlag & 0xFFFFFFu;
    // The cover and capture marks last for one call; kKept alone is carried over.
    for (u32 j = 0; mpSavedPose != nullptr && j < mJointNum; ++j)
        mpSavedPose[j].mFlags &= JointSavedPose::kKept;
}

// The caller must have set mpList and cleared the track blocks, as the chain bits already in a
// block are carried from track to track.
void uModel::bindMotion(u32 layer, const rMotionList::MotionData* motion) {
    if (layer >= kMotionLayers || motion == nullptr || mMotion[layer].mpList == nullptr)
        return;
    Motion& m = mMotion[layer];
    const rMotionList* list = m.mpList;
    m.mRootTransCursor = TrackCursor{};
    m.mRootQuatCursor = TrackCursor{};
    // Frames count from 0, so 30 frames end at 29.
    m.mFrameMax = static_cast<f32>(motion->mFrameNum - 1u);
    for (u32 k = 0; k < kSequenceTracks; ++k)
        m.mpSequencePage[k] = list->getSequencePage(motion, k);
    m.mpKeyFrameTracks = list->getKeyFrameTracks(motion);
    // The smaller count keeps the key-frame tracks within what the unit has room for.
    m.mKeyFrameTrackNum =
        m.mpKeyFrameTracks != nullptr ? std::min(motion->keyFrameTrackNum(), mKeyFrameNum) : 0u;
    // A negative loop frame marks a motion that does not loop.
    if (motion->mLoopFrame < 0) {
        m.mLoopFrame = 0.0f;
        m.mAttr |= Motion::kAttrNoLoop;
    } else {
        m.mLoopFrame = static_cast<f32>(motion->mLoopFrame);
    }
    if ((motion->mFlags & kMotionFlagLayerAttr4000) != 0)
        m.mAttr |= Motion::kAttrFullPath;
    if ((motion->mFlags & kMotionFlagLayerAttr100000) != 0)
        m.mAttr |= Motion::kAttrMotionFlag1;

    for (u32 t = 0; t < motion->mTrackNum; ++t) {
        const rMotionList::Track* track = list->getTrack(motion, t);
        if (track == nullptr)
            continue;
        // Tracks name joints by number, and the table turns that into an index. Root tracks may
        // carry kNoJoint, which skips the lookup.
        const u8 index = track->mJointNo == kNoJoint ? kNoJoint : mpJointNoTable[track->mJointNo];
        Joint* joint =
            index != kNoJoint && index < mJointNum && mpJoint != nullptr ? &mpJoint[index] : nullptr;
        Block* block = joint != nullptr && m.mpJointTracks != nullptr ? &m.mpJointTracks[index] : nullptr;
        // Channels 0 to 2 need a joint of this model and are dropped without one; 3 and 4 drive
        // the layer's root and bind regardless.
        switch (track->mChannel) {
        case 0:
            if (block != nullptr)
                initTrackCursor(&block->mRot, list, motion, track);
            break;
        case 1:
            if (block != nullptr)
                initTrackCursor(&block->mTrans, list, motion, track);
            break;
        case 2:
            if (block != nullptr) {
                initTrackCursor(&block->mScale, list, motion, track);
                m.mAttr |= Motion::kAttrHasScale;
            }
            break;
        case 3:
            initTrackCursor(&m.mRootQuatCursor, list, motion, track);
            break;
        case 4:
            initTrackCursor(&m.mRootTransCursor, list, motion, track);
            break;
        default:
            break;
        }
        if (joint == nullptr)
            continue;
        // Type 2 in a track leaves the joint's type alone. Any other change of type also puts the
        // translation back to the model's offset.
        if (track->mJointType != 2 && track->mJointType != joint->mType) {
            joint->mType = track->mJointType;
            joint->mTrans = {joint->mOffset.x, joint->mOffset.y, joint->mOffset.z, 0.0f};
        }
        if (joint->mType != 0) {
            mMotionCalcFlag |= kCalcProcedural;
            // Chain members carry a nonzero type and come through here for their own tracks, but
            // 2, 19 and 20 yield no chain, so none is started from the middle.
            const ChainTypes chain = chainTypesOf(joint->mType);
            auto takePart = [&](u8 at) {
                if (m.mpJointTracks == nullptr)
                    return;
                Block& b = m.mpJointTracks[at];
                // Rotation and translation get full weight even without tracks of their own.
                b.mRot.mWeight = 1.0f;
                b.mTrans.mWeight = 1.0f;
                b.mFlags |= Block::kChain;
            };
            takePart(index);
            for (u32 k = 0; k < 3; ++k) {
                // Summed as u32, so a high joint number cannot wrap round to a low one.
                const u32 no = u32{joint->mNo} + k + 1;
                if (chain.type[k] == 0 || no >= kNoJoint)
                    continue;
                const u8 at = mpJointNoTable[no];
                // A model without the chain's joints gets no chain there.
                if (at == kNoJoint || at >= mJointNum)
                    continue;
                mpJoint[at].mType = chain.type[k];
                takePart(at);
            }
        }
        // Recomputed after each track, since both the cursor setup and takePart can change the
        // weights. A chain head gets 0x33 for rotation and translation besides its chain bit.
        if (block != nullptr)
            block->mFlags = (block->mFlags & Block::kChain) | weightFlags(*block);
    }

    const bool mirror = (m.mAttr & (Motion::kAttrMirrorRoot | Motion::kAttrMirror)) != 0;
    // The root's travel over one loop: z 2 at the loop frame and 12 at the last frame give 10.
    if ((m.mAttr & Motion::kAttrNoBaseTrans) != 0)
        m.mBaseTrans = {};
    else
        m.mBaseTrans = sub(sampleTrans(&m.mRootTransCursor, m.mFrameMax),
                           sampleTrans(&m.mRootTransCursor, m.mLoopFrame));
    // The same span as a rotation: undoing the loop frame's turn leaves the turn up to the last
    // frame.
    if ((m.mAttr & Motion::kAttrNoBaseQuat) != 0)
        m.mBaseQuat = kIdentityQuat;
    else
        m.mBaseQuat = quatMul(quatInv(sampleQuat(&m.mRootQuatCursor, m.mLoopFrame)),
                              sampleQuat(&m.mRootQuatCursor, m.mFrameMax));
    if (mirror) {
        m.mBaseTrans = mirrorTrans(m.mBaseTrans);
        m.mBaseQuat = mirrorQuat(m.mBaseQuat);
    }

    // The baseline lies one step behind: next frame 10 at speed 1 and delta time 1 samples frame
    // 9. At frame 0 or earlier there is nothing to sample, so it is the origin.
    if ((m.mAttr & Motion::kAttrRootStepBefore) != 0) {
        const f32 f = m.mNextFrame - m.mSpeed * mDeltaTime;
        if (f <= 0.0f) {
            m.mPrevTrans = {};
            m.mPrevQuat = kIdentityQuat;
        } else {
            m.mPrevTrans = sampleTrans(&m.mRootTransCursor, f);
            m.mPrevQuat = sampleQuat(&m.mRootQuatCursor, f);
        }
    } else if ((m.mAttr & Motion::kAttrRootFromOrigin) != 0) {
        m.mPrevTrans = {};
        m.mPrevQuat = kIdentityQuat;
        return;
    } else if ((m.mAttr & Motion::kAttrCarryRootDelta) != 0) {
        // Places the baseline so that going from it to the start frame repeats the last root
        // delta. Without rotation, a start z of 5 and a delta of 0.5 give 4.5. Mirroring comes
        // before the delta is taken off, hence the return ahead of the mirror step at the end.
        Vector3 t = sampleTrans(&m.mRootTransCursor, m.mStartFrame);
        Vector4 r = sampleQuat(&m.mRootQuatCursor, m.mStartFrame);
        if (mirror) {
            t = mirrorTrans(t);
            r = mirrorQuat(r);
        }
        m.mPrevQuat = quatMul(r, quatInv(m.mRootDeltaQuat));
        // mPrevQuat must already be set, as the delta's translation is turned by it.
        m.mPrevTrans = sub(t, rotateByQuat(m.mRootDeltaTrans, m.mPrevQuat));
        return;
    } else {
        // By default the baseline is the root at the next frame itself, with no step in between.
        m.mPrevTrans = sampleTrans(&m.mRootTransCursor, m.mNextFrame);
        m.mPrevQuat = sampleQuat(&m.mRootQuatCursor, m.mNextFrame);
    }
    if (mirror) {
        m.mPrevTrans = mirrorTrans(m.mPrevTrans);
        m.mPrevQuat = mirrorQuat(m.mPrevQuat);
    }
}

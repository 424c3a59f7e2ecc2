// The model's motion layers: starting a motion, the frame advance with its loop and end, the
// cross-fade countdown, the sequence bits of the frames passed and the key-frame tracks.

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion/motion_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

// Starts motions on the model's layers and moves each layer's frame on once per tick.
// setMotionLayer finds a motion through its bank, fills in the frame range, sequence pages and
// key-frame tracks, and marks the layer for binding. advanceMotionLayers then counts down the
// fade, steps the frame, loops or ends it, and gathers the sequence bits and key-frame values for
// the frames passed. Its state bits and root corrections feed the next evaluation. Changing the
// layer count rebuilds the per-layer blocks, and changing a motion list clears the pointers into
// the old one.
DV_DEFINE_CLASS(uModel::Motion)

namespace {

using PT = PropertyType;

// A layer's tracks are allocated by uModel but may be freed by ~Motion, so both take the allocator
// of uModel's class.
DvAllocator* layerBlockAllocator() {
    return getClassAllocator(&uModel::sDTI);
}

u32 readLayerMotionNo(uModel::Motion* layer) {
    return layer->mMotionNo;
}
// Goes through setMotionNo so that a property write also marks the layer for binding. The value is
// cut to 16 bits.
void writeLayerMotionNo(uModel::Motion* layer, u32 value) {
    layer->setMotionNo(static_cast<u16>(value));
}
f32 readLayerFrame(uModel::Motion* layer) {
    return layer->mFrame;
}
void writeLayerFrame(uModel::Motion* layer, f32 value) {
    layer->setFrame(value);
}
u32 layerKeyFrameCount(uModel::Motion* layer) {
    return layer->mKeyFrameTrackNum;
}
bool readHasKeyFrame(uModel::Motion* layer, u32 i) {
    return layer->hasKeyFrame(i);
}
u32 readKeyFrameValue(uModel::Motion* layer, u32 i) {
    return layer->getKeyFrame(i);
}
// The index is tested here, and one past the layer's tracks reads as 0.
u32 readPrevKeyFrameValue(uModel::Motion* layer, u32 i) {
    return i < layer->mKeyFrameTrackNum ? layer->getPrevKeyFrame(i) : 0u;
}
u16 readKeyFrameId(uModel::Motion* layer, u32 i) {
    return static_cast<u16>(layer->getKeyFrameId(i));
}
// The count follows the motion's tracks, so a request to resize the list does nothing.
void keepLayerKeyFrameCount(uModel::Motion*, u32) {}

// A key-frame key's value as f32 or s32 by the track's value type.
f32 keyFloat(const rMotionList::KeyFrameKey& k) {
    return k.floatValue();
}

// `v` moved by the whole part of `offset`, held to the s32 range; a NaN offset moves nothing. File
// tangents can be anything, so the sum may leave the range.
s32 offsetIntValue(s32 v, f32 offset) {
    if (std::isnan(offset))
        return v;
    // An f64 holds any s32 exactly, so the sum can be formed first and clamped before the cast:
    // 2147483000 moved by 1000.7 is held at 2147483647.
    const f64 moved = static_cast<f64>(v) + std::trunc(static_cast<f64>(offset));
    return static_cast<s32>(std::clamp(moved, -2147483648.0, 2147483647.0));
}

// Value at `t`, from 0 at `a` to 1 at `b`, returned as raw 32 bits. Type 1 is f32 and anything
// else is handled as s32. The earlier key's mode decides: 0 holds, 1 is linear, 2 is cubic, and
// others give 0.
u32 interpolateKeyFrame(u32 type, const rMotionList::KeyFrameKey& a, const rMotionList::KeyFrameKey& b,
                        f32 t) {
    if (type == 1) {
        const f32 v0 = keyFloat(a), v1 = keyFloat(b);
        switch (a.mInterpolation) {
        case 0:
            return std::bit_cast<u32>(v0);
        case 1:
            return std::bit_cast<u32>(v0 + (v1 - v0) * t);
        case 2: {
            // A Hermite curve that gives v0 at t = 0 and v1 at t = 1. Both tangents are stored on
            // the earlier key and count per span, not per frame.
            const f32 m0 = a.mTangent, m1 = a.mNextTangent;
            const f32 v = v0 + m0 * t + (3.0f * (v1 - v0) - 2.0f * m0 - m1) * t * t +
                          (2.0f * (v0 - v1) + m0 + m1) * t * t * t;
            return std::bit_cast<u32>(v);
        }
        default:
            return 0;
        }
    }
    const s32 v0 = a.intValue(), v1 = b.intValue();
    // Subtracted as floats, since the difference of two s32 values can overflow.
    const f32 d = static_cast<f32>(v1) - static_cast<f32>(v0);
    switch (a.mInterpolation) {
    case 0:
        return static_cast<u32>(v0);
    case 1:
        // The offset is cut towards zero: halfway from 10 to 13 gives 11, and halfway from 10 to 7
        // gives 9.
        return static_cast<u32>(offsetIntValue(v0, d * t));
    case 2: {
        const f32 m0 = a.mTangent, m1 = a.mNextTangent;
        // Just the offset is worked out in f32. Adding it to the integer v0 afterwards keeps large
        // values from losing their low digits.
        const f32 c = m0 * t + (3.0f * d - 2.0f * m0 - m1) * t * t + (-2.0f * d + m0 + m1) * t * t * t;
        return static_cast<u32>(offsetIntValue(v0, c));
    }
    default:
        return 0;
    }
}

// The raw bits of one key, matching what interpolateKeyFrame returns. An unknown type reads as 0.
u32 keyValue(u32 type, const rMotionList::KeyFrameKey& k) {
    return type == 0 || type == 1 ? k.mValue : 0u;
}

} // namespace

// Frees the joint tracks alone. mpKeyFrameCursor points into a block shared by the layers, which
// freeLayerBlocks releases.
uModel::Motion::~Motion() {
    layerBlockAllocator()->free(mpJointTracks);
    mpJointTracks = nullptr;
}

// Order matters, as the groups are entries in the same list as the fields they enclose. The motion
// number and frame go through accessors because a write must do more than store a value. The other
// fields are given by address.
void uModel::Motion::registerProperties(DvPropertyList* list) {
    auto group = [&](const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", 0x2)); };
    auto field = [&](const char* name, PT type, auto* address, u32 attributes = 0, u32 count = 0) {
        list->append(DvProperty(this, name, type, attributes, address, count));
    };
    auto counted = [&](PT type, const char* name, PropertyFunction get) {
        // There is no setter, so the elements can be read but not written, and their number comes
        // from the layer's track count.
        list->append(DvProperty(this, type, name, get, nullptr, 0x23,
                                propertyCountGetter<&layerKeyFrameCount>(),
                                propertyResizer<&keepLayerKeyFrameCount>()));
    };
    group("Param", 0x6);
    list->append(DvProperty(this, PT::U32, "mMotionNo", propertyGetter<PT::U32, &readLayerMotionNo>(),
                            propertySetter<PT::U32, &writeLayerMotionNo>(), 0));
    list->append(DvProperty(this, PT::U32, "mMotionNoHex", propertyGetter<PT::U32, &readLayerMotionNo>(),
                            propertySetter<PT::U32, &writeLayerMotionNo>(), 0x2));
    list->append(DvProperty(this, PT::F32, "mFrame", propertyGetter<PT::F32, &readLayerFrame>(),
                            propertySetter<PT::F32, &writeLayerFrame>(), 0));
    field("mFrameMax", PT::F32, &mFrameMax, 0x1);
    field("mSpeed", PT::F32, &mSpeed);
    field("mBlend", PT::F32, &mBlend);
    field("mInterCount", PT::F32, &mInterCount, 0x1);
    field("mInterFrame", PT::F32, &mInterFrame);
    field("mLoopFrame", PT::F32, &mLoopFrame);
    field("mState", PT::U16, &mState, 0x3);
    field("mAttr", PT::U32, &mAttr, 0x800);
    groupEnd();
    field("mInterCurve", PT::EaseCurve, &mInterCurve);
    group("Sequence", 0x6);
    field("mSequence", PT::U32, &mSequence[0], 0x820, kSequenceTracks);
    field("mPrevSequence", PT::U32, &mPrevSequence[0], 0x820, kSequenceTracks);
    group("KeyFrame Num", 0x6);
    list->append(DvProperty(this, PT::U32, "KeyFrameNum", propertyGetter<PT::U32, &layerKeyFrameCount>(),
                            nullptr, 0x3));
    counted(PT::Bool, "HasKeyFrame", propertyGetter<PT::Bool, &readHasKeyFrame>());
    group("Key Frame", 0x6);
    counted(PT::U32, "KeyFrame", propertyGetter<PT::U32, &readKeyFrameValue>());
    group("Preve KeyFrame", 0x6);
    counted(PT::U32, "PrevKeyFrame", propertyGetter<PT::U32, &readPrevKeyFrameValue>());
    group("KeyFrame Work", 0x6);
    counted(PT::U16, "KeyFrameWork", propertyGetter<PT::U16, &readKeyFrameId>());
    group("Null", 0x2);
    field("mPrevTrans", PT::Vector3, &mPrevTrans, 0x1);
    field("mPrevQuat", PT::Quaternion, &mPrevQuat, 0x1);
    field("mBaseTrans", PT::Vector3, &mBaseTrans, 0x1);
    field("mBaseQuat", PT::Quaternion, &mBaseQuat, 0x1);
    groupEnd();
}

// Stores the number and asks for a bind without looking the motion up. A fade starts if
// mInterFrame is not zero, so that field has to be set before this call.
void uModel::Motion::setMotionNo(u16 motionNo) {
    mState |= kStateBindPending;
    mMotionNo = motionNo;
    mInterCount = mInterFrame;
    if (mInterFrame != 0.0f)
        mState |= kStateFading;
}

// Both frames move together, so no stretch between the old and new frame is treated as played.
// Sequence bits and key-frame values change at the next advance.
void uModel::Motion::setFrame(f32 frame) {
    mNextFrame = frame;
    mFrame = frame;
}

namespace {

// The OR of the bits of the spans that end after `from`, up to and including the first that ends
// after `to`; frames as whole numbers or as played.
template <class Frame>
u32 spanBitsBetween(const rMotionList::SequenceSpan* spans, s32 count, Frame from, Frame to) {
    // Spans lie end to end from frame 0, and a frame equal to an end belongs to the next span.
    // With lengths 10, 5 and 20 the ends are 10, 15 and 35, so 10 to 12 gives the second span
    // alone. If `to` lies in an earlier span than `from`, the result is 0.
    u32 bits = 0;
    // Whole frames add up in 64 bits: the lengths come from the file and may sum past s32.
    using Sum = std::conditional_t<std::is_integral_v<Frame>, s64, Frame>;
    Sum end = 0;
    for (s32 i = 0; i < count; ++i) {
        end += static_cast<Sum>(spans[i].mLength);
        if (end > from)
            bits |= spans[i].mBits;
        if (end > to)
            break;
    }
    return bits;
}

} // namespace

// Both ends are inclusive whole frames. A layer without a list or without this page reports no
// bits, so callers need not test for a stopped layer.
u32 uModel::Motion::getSequenceBits(u32 page, s32 fromFrame, s32 toFrame) const {
    if (page >= kSequenceTracks || mpSequencePage[page] == nullptr || mpList == nullptr)
        return 0;
    const rMotionList::SequencePage* p = mpSequencePage[page];
    const rMotionList::SequenceSpan* spans = mpList->getSequenceSpans(p);
    return spans != nullptr ? spanBitsBetween(spans, p->mSpanNum, fromFrame, toFrame) : 0u;
}

// As getSequenceBits, but a fractional frame is compared with the span ends as it is.
u32 uModel::Motion::getSequenceBitsBetween(u32 page, f32 from, f32 to) const {
    if (page >= kSequenceTracks || mpSequencePage[page] == nullptr || mpList == nullptr)
        return 0;
    const rMotionList::SequencePage* p = mpSequencePage[page];
    const rMotionList::SequenceSpan* spans = mpList->getSequenceSpans(p);
    return spans != nullptr ? spanBitsBetween(spans, p->mSpanNum, from, to) : 0u;
}

// Each cursor remembers the key it last stood on, so forward play looks at few keys. Needs mpList,
// the tracks and their count to be set for the same motion.
void uModel::Motion::updateKeyFrames(f32 x) {
    if (mpKeyFrameTracks == nullptr || mpKeyFrameCursor == nullptr || mpList == nullptr)
        return;
    for (u32 i = 0; i < mKeyFrameTrackNum; ++i) {
        KeyFrameCursor& c = mpKeyFrameCursor[i];
        const rMotionList::KeyFrameTrack& track = mpKeyFrameTracks[i];
        const rMotionList::KeyFrameKey* k = mpList->getKeyFrameKeys(&track);
        const u32 n = k != nullptr ? track.mKeyNum : 0;
        const u32 type = track.valueType();
        if (n == 0) {
            c.mValue = 0;
            continue;
        }
        if (n == 1) {
            c.mValue = keyValue(type, k[0]);
            continue;
        }
        auto f = [&](u32 j) { return static_cast<f32>(k[j].frame()); };
        // The stored index may come from another track with more keys, so one out of range starts
        // again at 0.
        u32 j = c.mIndex >= 0 && static_cast<u32>(c.mIndex) < n ? static_cast<u32>(c.mIndex) : 0;
        if (f(j) > x) {
            // Before the first key the value is held at that key.
            if (j == 0 || f(0) > x) {
                c.mIndex = 0;
                c.mValue = keyValue(type, k[0]);
                continue;
            }
            // The frame went back past the remembered key, so the search restarts from the first
            // one.
            j = 0;
        } else if (j == n - 1) {
            c.mValue = keyValue(type, k[n - 1]);
            continue;
        }
        // With keys at 0, 10 and 20, frame 14 stops at key 1 with t = 0.4. Stopping at the last
        // key keeps f(j + 1) from reading past the end.
        while (x > f(j + 1)) {
            if (++j == n - 1)
                break;
        }
        // Saved for the next call, including when the search ran to the last key.
        c.mIndex = static_cast<s32>(j);
        if (j == n - 1) {
            c.mValue = keyValue(type, k[n - 1]);
            continue;
        }
        // Two keys on one frame are a step: the later key holds from that frame.
        const f32 span = f(j + 1) - f(j);
        const f32 t = span > 0.0f ? (x - f(j)) / span : 1.0f;
        c.mValue = type == 0 || type == 1 ? interpolateKeyFrame(type, k[j], k[j + 1], t) : 0u;
    }
}

bool uModel::Motion::hasKeyFrame(u32 i) const {
    return i < mKeyFrameTrackNum && mpKeyFrameTracks != nullptr && mpKeyFrameTracks[i].mKeyNum > 0;
}

// Returns the raw 32 bits. The value of a float track has to be reinterpreted, not converted.
u32 uModel::Motion::getKeyFrame(u32 i) const {
    return i < mKeyFrameTrackNum && mpKeyFrameCursor != nullptr ? mpKeyFrameCursor[i].mValue : 0u;
}

u32 uModel::Motion::getKeyFrameId(u32 i) const {
    return i < mKeyFrameTrackNum && mpKeyFrameTracks != nullptr ? mpKeyFrameTracks[i].id() : 0u;
}

// Bits 8 to 11 of the number choose the bank and the low byte the motion in it: 0x0312 is motion
// 18 of bank 3. `*list` is set on success and null otherwise, so the pair can be stored as it
// comes.
const rMotionList::MotionData* uModel::findMotion(u16 motionNo, const rMotionList** list) const {
    *list = nullptr;
    if (motionNo == Motion::kNoMotion)
        return nullptr;
    cResource* bank = mpMotionList[(motionNo >> 8) & 15u];
    // The bank property takes any resource; only a motion list has motions.
    if (bank == nullptr || !bank->isKindOf(&rMotionList::sDTI))
        return nullptr;
    const auto* l = static_cast<const rMotionList*>(bank);
    const rMotionList::MotionData* motion = l->getMotion(motionNo & 0xFFu);
    if (motion != nullptr)
        *list = l;
    return motion;
}

// Restarts a layer whether or not the motion is found. If it is not, the layer is left stopped,
// with its fade still to run. The root and joint tracks are filled at the later bind.
void uModel::setMotionLayer(u32 layer, u16 motionNo, f32 interFrame, f32 startFrame, f32 speed, u32 attr) {
    if (layer >= kMotionLayers)
        return;
    Motion& m = mMotion[layer];
    // mOverFrame is how far the last motion ran past its end. If it was 0.4 and startFrame is 0,
    // the new motion starts at 0.4 and no time is lost in the change.
    f32 s = (attr & Motion::kAttrStartFromOver) != 0 ? m.mOverFrame + startFrame : startFrame;
    m.mInterFrame = interFrame;
    // Replaces the whole state, so end marks from the old motion do not carry over. mPrevState is
    // reset as well, since the advance reads the two together.
    m.mState = Motion::kStateBindPending;
    m.mPrevState = Motion::kStateBindPending;
    // Layer 0 with no motion before has nothing to fade from. Other layers fade in even from
    // empty. With an interFrame of 0 the fade ends at the next advance.
    if (layer != 0 || m.mMotionNo != Motion::kNoMotion) {
        m.mInterCount = interFrame;
        m.mInterWeight = 1.0f;
        m.mState = Motion::kStateBindPending | Motion::kStateFading;
    } else {
        m.mInterCount = 0.0f;
        m.mInterWeight = 0.0f;
    }
    m.mMotionNo = motionNo;
    m.mSpeed = speed;
    m.mAttr = attr;
    // Blend and loop frame return to their defaults here, so a caller that wants another blend
    // must set it afterwards.
    m.mBlend = 1.0f;
    m.mLoopFrame = 0.0f;

    const rMotionList* list = nullptr;
    const rMotionList::MotionData* motion = findMotion(motionNo, &list);
    if (mpModel != nullptr && motion != nullptr) {
        m.mpList = list;
        // Frames count from 0, so a motion of 30 frames ends at 29.
        m.mFrameMax = static_cast<f32>(motion->mFrameNum - 1u);
        // Limited at the top alone. A negative start is kept and is clamped when the frame is
        // evaluated.
        s = std::min(s, m.mFrameMax);
        if (motion->mLoopFrame < 0)
            m.mAttr |= Motion::kAttrNoLoop;
        m.mNextFrame = s;
        m.mFrame = s;
        m.mStartFrame = startFrame;
        // The window opens at startFrame, not at `s`, so bits on frames skipped by the
        // carried-over time are still reported: from 0 with 2.5 carried over it covers frames 0 to
        // 2.
        const s32 from = static_cast<s32>(std::min(std::max(startFrame, 0.0f), m.mFrameMax));
        for (u32 k = 0; k < kSequenceTracks; ++k) {
            m.mpSequencePage[k] = list->getSequencePage(motion, k);
            m.mSequence[k] = m.getSequenceBits(k, from, static_cast<s32>(s));
        }
        for (u32 i = 0; m.mpKeyFrameCursor != nullptr && i < mKeyFrameNum; ++i) {
            KeyFrameCursor& c = m.mpKeyFrameCursor[i];
            // The old motion's last value stays readable as the previous one. The index goes back
            // to 0 because the new tracks have other keys.
            c.mPrevValue = c.mValue;
            c.mValue = 0;
            c.mIndex = 0;
        }
        // A layer owns mKeyFrameNum cursors. More tracks than that would run into the next layer's
        // part of the shared block.
        m.mKeyFrameTrackNum = std::min(motion->keyFrameTrackNum(), mKeyFrameNum);
        m.mpKeyFrameTracks = list->getKeyFrameTracks(motion);
        if (m.mpKeyFrameTracks == nullptr)
            m.mKeyFrameTrackNum = 0;
        // Comes last, as it needs the list, tracks, count and cursors set above.
        m.updateKeyFrames(s);
        return;
    }
    // updateMotion gathers the attributes of stopped layers too, so leaving the scale and
    // full-path bits set would keep the whole pose on the full path.
    m.mAttr &= ~(Motion::kAttrHasScale | Motion::kAttrFullPath | Motion::kAttrMotionFlag1);
    m.mNextFrame = m.mStartFrame = m.mFrame = m.mFrameMax = 0.0f;
    std::memset(m.mSequence, 0, sizeof(m.mSequence));
    m.mMotionNo = Motion::kNoMotion;
    m.mKeyFrameTrackNum = 0;
    m.mpKeyFrameTracks = nullptr;
    m.mpList = nullptr;
    for (u32 k = 0; k < kSequenceTracks; ++k)
        m.mpSequencePage[k] = nullptr;
    if (mpKeyFrameCursorBlock != nullptr)
        for (u32 i = 0; m.mpKeyFrameCursor != nullptr && i < mKeyFrameNum; ++i)
            m.mpKeyFrameCursor[i].mIndex = 0;
}

// Puts a list in a bank and makes the layers that use the bank bind again. They keep their motion
// numbers, which are then looked up in the new list.
void uModel::setMotionList(rMotionList* list, u32 bank) {
    if (bank >= kMotionBanks)
        return;
    if (mpMotionList[bank] != list) {
        // The new list is referenced before the old one is released. Setting the same list again
        // leaves the counts alone but still rebinds.
        if (list != nullptr)
            cResource::addRef(list);
        if (mpMotionList[bank] != nullptr)
            cResource::release(mpMotionList[bank]);
        mpMotionList[bank] = list;
    }
    for (u32 i = 0; i < mBlendNum; ++i) {
        Motion& m = mMotion[i];
        if (((m.mMotionNo >> 8) & 15u) != bank)
            continue;
        // Replaces the whole state, so a running fade is dropped.
        m.mState = Motion::kStateBindPending;
        // The old list may be gone before the rebind: nothing may read its image meanwhile.
        m.mpList = nullptr;
        for (auto& page : m.mpSequencePage)
            page = nullptr;
        m.mKeyFrameTrackNum = 0;
        m.mpKeyFrameTracks = nullptr;
        m.mRootTransCursor = TrackCursor{};
        m.mRootQuatCursor = TrackCursor{};
        // The joint blocks are reset in place, not freed, and the bind fills them again.
        for (u32 j = 0; m.mpJointTracks != nullptr && j < mJointNum; ++j)
            m.mpJointTracks[j] = JointTrackBlock{};
    }
}

// Covers kMotionLayers, not mBlendNum, so it works whatever the count was at allocation. The
// cursor pointers are parts of one block and are just cleared before that block is freed.
void uModel::freeLayerBlocks() {
    for (u32 i = 0; i < kMotionLayers; ++i) {
        layerBlockAllocator()->free(mMotion[i].mpJointTracks);
        mMotion[i].mpJointTracks = nullptr;
        mMotion[i].mpKeyFrameCursor = nullptr;
    }
    layerBlockAllocator()->free(mpKeyFrameCursorBlock);
    mpKeyFrameCursorBlock = nullptr;
}

// Overwrites the block pointers, so freeLayerBlocks must run first if blocks exist. A failed
// allocation leaves the pointer null, and poseJoints skips such a layer.
void uModel::allocateLayerBlocks() {
    for (u32 i = 0; i < mBlendNum; ++i) {
        Motion& m = mMotion[i];
        void* block = layerBlockAllocator()->allocate(mJointNum * u32{sizeof(JointTrackBlock)}, 16);
        m.mpJointTracks = static_cast<JointTrackBlock*>(block);
        for (u32 j = 0; block != nullptr && j < mJointNum; ++j)
            new (&m.mpJointTracks[j]) JointTrackBlock();
        // The new blocks are empty, so the layer has to bind before its tracks can be used.
        m.mState |= Motion::kStateBindPending;
    }
    if (mKeyFrameNum == 0)
        return;
    // One block serves the layers in turn: with 4 cursors per layer, layer 2 starts at cursor 8.
    const u32 count = mBlendNum * mKeyFrameNum;
    void* block = layerBlockAllocator()->allocate(count * u32{sizeof(KeyFrameCursor)}, 16);
    mpKeyFrameCursorBlock = static_cast<KeyFrameCursor*>(block);
    if (block == nullptr)
        return;
    for (u32 i = 0; i < count; ++i)
        new (&mpKeyFrameCursorBlock[i]) KeyFrameCursor();
    for (u32 i = 0; i < mBlendNum; ++i)
        mMotion[i].mpKeyFrameCursor = &mpKeyFrameCursorBlock[i * mKeyFrameNum];
}

// Counts above kMotionLayers are cut to it. Without a model or joints just the number is stored
// and no blocks are made.
void uModel::setBlendNum(u32 n) {
    n = std::min(n, kMotionLayers);
    if (n == mBlendNum)
        return;
    if (mpModel == nullptr || mJointNum == 0) {
        mBlendNum = n;
        return;
    }
    // Free, set, allocate, in this order: allocateLayerBlocks sizes its work by mBlendNum.
    freeLayerBlocks();
    mBlendNum = n;
    allocateLayerBlocks();
}

// Runs after the evaluation, so mFrame ends up as the frame just shown and mNextFrame as the one
// to show next.
void uModel::advanceMotionLayers() {
    const f32 dt = mDeltaTime;
    for (u32 L = 0; L < mBlendNum; ++L) {
        Motion& m = mMotion[L];
        if ((m.mState & Motion::kStateFading) != 0 && (m.mInterCount != 0.0f || m.mInterWeight != 0.0f)) {
            // The fade counts real time, whatever the motion's speed or pause.
            m.mInterCount -= dt;
            if (m.mInterCount <= 0.0f) {
                m.mInterCount = 0.0f;
                m.mInterWeight = 0.0f;
                m.mState &= static_cast<u16>(~Motion::kStateFading);
                // The saved poses held for this layer's fade are released, now that it is over.
                for (u32 j = 0; mpSavedPose != nullptr && j < mJointNum; ++j)
                    if (mpSavedPose[j].mLayer == static_cast<s32>(L))
                        mpSavedPose[j].mLayer = -1;
            } else {
                // The curve is read from 1 down to 0: with 4 of 10 frames left, at 0.4.
                m.mInterWeight =
                    m.mInterFrame != 0.0f ? m.mInterCurve.evaluate(m.mInterCount / m.mInterFrame) : 0.0f;
            }
        }
        // Tested after the fade, so a stopped layer still finishes fading out.
        if (m.mMotionNo == Motion::kNoMotion) {
            m.mState |= Motion::kStateAtEnd | Motion::kStateEnded;
            continue;
        }

        const f32 step = m.mSpeed * dt;
        f32 over = 0.0f;
        // Works out how far play runs past the last frame, for a motion started with
        // kAttrStartFromOver. At 58.6 with a step of 1 and a last frame of 59 it is 0.6. The
        // previous step stands in when this one falls short.
        if ((m.mState & Motion::kStateEnded) != 0 && (m.mPrevState & Motion::kStateAtEnd) == 0) {
            over = m.mFrame + m.mLastStep + step - m.mFrameMax;
        } else if ((m.mState & Motion::kStateAtEnd) != 0) {
            over = m.mNextFrame + step - m.mFrameMax;
            if (over < 0.0f)
                over = m.mLastStep + m.mNextFrame - m.mFrameMax;
        }
        m.mOverFrame = std::max(over, 0.0f);

        const bool paused = (m.mAttr & Motion::kAttrPaused) != 0;
        const bool loops = (m.mAttr & Motion::kAttrNoLoop) == 0;
        // A paused layer keeps mNextFrame, but its state and last step are still updated.
        m.mFrame = m.mNextFrame;
        if (!paused)
            m.mNextFrame += step;
        // Keeps the frame before snapping, holding or looping, for the end test and the reverse
        // window below.
        const f32 advanced = m.mNextFrame;
        m.mPrevState = m.mState;
        // The high byte and bit 1 carry over to the next tick: 0x0107 becomes 0x0102. mPrevState
        // has just kept the full value.
        m.mState &= 0xFF02;
        const f32 G = wholeFrame(m.mFrameMax);
        const f32 range = m.mFrameMax - m.mLoopFrame;
        bool wrapped = false;
        if (step >= 0.0f) {
            // A frame that falls short of a whole one by less than kFrameSnap is set to it, so
            // rounding cannot delay an end or a loop by a tick.
            const f32 E = wholeFrame(m.mNextFrame + kFrameSnap);
            if (E != wholeFrame(m.mNextFrame))
                m.mNextFrame = E;
            // Looks one step ahead: the mark means that the next advance would reach the last
            // frame.
            if (wholeFrame(advanced + step + kFrameSnap) >= G)
                m.mState |= Motion::kStateAtEnd;
            if (!loops) {
                if (E < G) {
                    m.mState &= static_cast<u16>(~Motion::kStateEnded);
                } else {
                    // Without a loop the frame stays on the last one, and the ended mark replaces
                    // the at-end mark.
                    m.mNextFrame = m.mFrameMax;
                    m.mState |= Motion::kStateEnded;
                    m.mState &= static_cast<u16>(~Motion::kStateAtEnd);
                }
            } else if (G >= 1.0f) {
                if (E < G) {
                    m.mState &= static_cast<u16>(~Motion::kStateEnded);
                } else {
                    m.mState |= Motion::kStateEnded;
                    m.mState &= static_cast<u16>(~Motion::kStateAtEnd);
                    if (range > 0.0f) {
                        const Vector4 invBase = quatInv(m.mBaseQuat);
                        // With a last frame of 60 and a loop frame of 20, 61.5 becomes 21.5. A
                        // step longer than the loop takes several laps, and range > 0 makes sure
                        // this finishes. On each lap the previous root is moved back by the base
                        // transform, so the next root difference does not jump at the seam.
                        do {
                            m.mNextFrame -= range;
                            m.mPrevTrans = rotateByQuat(sub(m.mPrevTrans, m.mBaseTrans), invBase);
                            m.mPrevQuat = quatMul(invBase, m.mPrevQuat);
                        } while (wholeFrame(m.mNextFrame + kFrameSnap) >= G);
                    } else {
                        // A loop of no length holds the last frame, as subtracting 0 would run
                        // forever.
                        m.mNextFrame = m.mFrameMax;
                    }
                    wrapped = true;
                }
            }
        } else {
            // In reverse the snap goes the other way, from just above a whole frame down to it.
            if (wholeFrame(m.mNextFrame - kFrameSnap) != wholeFrame(m.mNextFrame))
                m.mNextFrame = wholeFrame(m.mNextFrame);
            // In reverse the end is frame 0, again seen one step ahead.
            if (m.mNextFrame + step < 0.0f)
                m.mState |= Motion::kStateAtEnd;
            if (!loops) {
                if (m.mNextFrame < 0.0f) {
                    m.mState |= Motion::kStateEnded;
                    m.mNextFrame = 0.0f;
                } else {
                    m.mState &= static_cast<u16>(~Motion::kStateEnded);
                }
            } else if (m.mFrameMax > 0.0f) {
                if (m.mNextFrame < 0.0f)
                    m.mState |= Motion::kStateEnded;
                else
                    m.mState &= static_cast<u16>(~Motion::kStateEnded);
                // A loop of no length cannot carry the frame back into the motion: it holds at 0.
                if (range <= 0.0f && m.mNextFrame < 0.0f)
                    m.mNextFrame = 0.0f;
                // The opposite of the forward wrap: with a range of 40, -1.5 becomes 38.5, and the
                // base transform is applied forwards on each lap.
                while (m.mNextFrame < 0.0f) {
                    m.mNextFrame += range;
                    m.mPrevTrans = add(rotateByQuat(m.mPrevTrans, m.mBaseQuat), m.mBaseTrans);
                    m.mPrevQuat = quatMul(m.mBaseQuat, m.mPrevQuat);
                }
            }
        }
        // A motion of two frames counts as at its end on each tick.
        if (m.mFrameMax == 1.0f)
            m.mState |= Motion::kStateAtEnd;

        // While paused the sequence bits and key-frame values stay as they were.
        if (!paused) {
            const s32 g = static_cast<s32>(G);
            const s32 a = static_cast<s32>(m.mFrame);
            const s32 e = static_cast<s32>(m.mNextFrame + kFrameSnap);
            // Up to two windows of whole frames, both ends included.
            s32 w[2][2];
            bool has[2] = {false, false};
            // After a wrap, one window runs to the last frame and one starts at the loop frame.
            // From 59 to 21.5, with 60 and 20 as above, they are 60 to 60 and 20 to 21 before the
            // limit below.
            if (step >= 0.0f && wrapped) {
                if (a < g) {
                    w[0][0] = a + 1;
                    w[0][1] = g;
                    has[0] = true;
                }
                w[1][0] = static_cast<s32>(m.mLoopFrame);
                w[1][1] = e;
                has[1] = true;
            } else if (step >= 0.0f) {
                // Starts after the frame already reported: from 10.2 to 12.1 it covers 11 to 12.
                // If no new whole frame is reached, as from 10.2 to 10.7, it covers 10 again, so
                // slow play keeps its bits.
                w[0][0] = a >= g ? g : (e <= a ? a : a + 1);
                w[0][1] = std::min(e, g);
                has[0] = true;
                // A layer about to end also reports the frames up to the last one now, unless
                // kAttrNoEndWindow is set.
                if ((m.mState & Motion::kStateAtEnd) != 0 && (m.mAttr & Motion::kAttrNoEndWindow) == 0) {
                    w[1][0] = std::min(e, g);
                    w[1][1] = g;
                    has[1] = true;
                }
            } else {
                // In reverse the new frame is the lower bound. Without a loop it comes from the
                // frame before it was held at 0.
                w[0][0] = !loops || m.mFrameMax <= 0.0f ? static_cast<s32>(advanced - kFrameSnap) : e;
                w[0][1] = a;
                has[0] = true;
            }
            // The last frame counts as the one before it: with g = 60 a bound of 60 becomes 59.
            for (auto& window : w)
                for (s32& bound : window)
                    if (bound >= g)
                        bound = g - 1;
            for (u32 k = 0; k < kSequenceTracks; ++k) {
                // The old bits are kept for one tick, so a reader can tell a bit that has just
                // come on from one that stays on.
                m.mPrevSequence[k] = m.mSequence[k];
                u32 bits = 0;
                for (u32 i = 0; i < 2; ++i)
                    if (has[i])
                        bits |= m.getSequenceBits(k, w[i][0], w[i][1]);
                m.mSequence[k] = bits;
            }
            // Must come before updateKeyFrames overwrites the values.
            for (u32 i = 0; m.mpKeyFrameCursor != nullptr && i < mKeyFrameNum; ++i)
                m.mpKeyFrameCursor[i].mPrevValue = m.mpKeyFrameCursor[i].mValue;
            // Uses the frame to be shown next, the same one that the next pose is made for.
            m.updateKeyFrames(m.mNextFrame);
        }
        // Read by the next advance to work out the time past the end.
        m.mLastStep = step;
    }
}

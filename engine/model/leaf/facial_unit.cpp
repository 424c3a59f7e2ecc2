/*
 * Poses a model's joints from an animation's tracks and a pattern's values, once per call of move.
 * move writes and records the neutral pose, refreshes the entry views, adds each weighted
 * expression as a difference from that record, turns the eyes, has the joint matrices updated and
 * advances the frame. The expressions read what the two passes before them left, so that order
 * must stay. The buffers are sized by the pattern and the animation: setting either remakes them,
 * and buffersReady compares the counts again before a pose. The unit holds a reference on both
 * resources, but only a handle to the model.
 */
#include "engine/model/leaf/facial_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/leaf/facial_pattern.h"
#include "engine/model/model_unit.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uFacial)

struct FacialEntryView {
    // Null when the entry moves nothing: no such joint, or the root.
    uModel::Joint* joint;
    // The entry's values back to back, or null to read them through the pattern's accessors.
    const u8* values;
    // Counts the neutral value too: expression e has a value only while e < valueNum, so a count
    // of 4 covers expressions 1 to 3.
    u32 valueNum;
    u8 channel;
    // When false, value 0 is read whatever the expression.
    bool hasExpressions;
};

namespace {

using PT = PropertyType;

// Property attribute halves: an accessor, and an accessor the serialiser tests.
constexpr u32 kFacialAccessorAttr = 0x80;
constexpr u32 kFacialTestedAccessorAttr = 0x90;
// Weights below this leave an expression out.
constexpr f32 kFacialWeightEpsilon = 1e-9f;
// Shorter quaternions are kept as they are rather than divided by their length.
constexpr f32 kFacialShortLength = 1.1920929e-7f;

DvAllocator* facialUnitAllocator() {
    return getClassAllocator(&uFacial::sDTI);
}

void facialFree(void* block) {
    if (block != nullptr)
        facialUnitAllocator()->free(block);
}

// The length test also keeps a zero quaternion from being divided by zero. (0, 0, 0, 2) becomes
// (0, 0, 0, 1).
Vector4 facialNormalised(const Vector4& q) {
    const f32 length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length < kFacialShortLength)
        return q;
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

DvObject* facialReadModel(uFacial* unit) {
    return unit->getModel();
}
void facialWriteModel(uFacial* unit, DvObject* object) {
    // Only a model unit can be posed; anything else is refused.
    if (object != nullptr && !object->isKindOf(&uModel::sDTI))
        return;
    // A null object passes the test above and detaches the model.
    unit->setModel(static_cast<uModel*>(object));
}
cResource* const& facialReadPattern(uFacial* unit) {
    // The getter returns a reference, so the pointer needs storage that outlives the call. It
    // holds until the next read on the same thread, and is a copy, not the unit's own member.
    thread_local cResource* held;
    held = unit->getPattern();
    return held;
}
void facialWritePattern(uFacial* unit, cResource* const& resource) {
    if (resource != nullptr && !resource->isKindOf(&rFacialPattern::sDTI))
        return;
    // Null gets here too and drops the pattern; setPattern does the reference counting and remakes
    // the buffers.
    unit->setPattern(static_cast<rFacialPattern*>(resource));
}
cResource* const& facialReadAnimation(uFacial* unit) {
    thread_local cResource* held;
    held = unit->getAnimation();
    return held;
}
void facialWriteAnimation(uFacial* unit, cResource* const& resource) {
    if (resource != nullptr && !resource->isKindOf(&rFacialAnimation::sDTI))
        return;
    unit->setAnimation(static_cast<rFacialAnimation*>(resource));
}
u32 facialReadEyeRight(uFacial* unit) {
    // The cast keeps the bits: -1 travels as 0xFFFFFFFF and the property is declared as S32.
    return static_cast<u32>(unit->getEyeJointNumRight());
}
u32 facialReadEyeLeft(uFacial* unit) {
    return static_cast<u32>(unit->getEyeJointNumLeft());
}
// The eye joints come from the animation; what a tool writes is dropped.
void facialKeepEye(uFacial*, u32) {}
f32 facialReadFrame(uFacial* unit) {
    return unit->getFrame();
}
void facialWriteFrame(uFacial* unit, f32 frame) {
    // Goes through setFrame so that the key indices follow the new frame.
    unit->setFrame(frame);
}

} // namespace

uFacial::uFacial() {
    mDrawMode = 1;
}

uFacial::~uFacial() {
    freeBuffers();
    // Gives back the reference that setPattern took; the animation below is treated the same way.
    if (mpPattern != nullptr)
        cResource::release(mpPattern);
    mpPattern = nullptr;
    if (mpAnimation != nullptr)
        cResource::release(mpAnimation);
    mpAnimation = nullptr;
}

void* uFacial::query(u32 what) {
    (void)what;
    return nullptr;
}

void uFacial::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, PT::ClassRef, "mpModel", propertyGetter<PT::ClassRef, &facialReadModel>(),
                            propertySetter<PT::ClassRef, &facialWriteModel>(), kFacialTestedAccessorAttr));
    list->append(DvProperty(this, "mpPattern", "resource", propertyGetter<PT::Custom, &facialReadPattern>(),
                            propertySetter<PT::Custom, &facialWritePattern>(), kFacialAccessorAttr));
    list->append(DvProperty(this, "mpAnimation", "resource",
                            propertyGetter<PT::Custom, &facialReadAnimation>(),
                            propertySetter<PT::Custom, &facialWriteAnimation>(), kFacialAccessorAttr));
    list->append(DvProperty(this, PT::S32, "mEyeJointNumRight",
                            propertyGetter<PT::S32, &facialReadEyeRight>(),
                            propertySetter<PT::S32, &facialKeepEye>(), kFacialAccessorAttr));
    list->append(DvProperty(this, PT::S32, "mEyeJointNumLeft", propertyGetter<PT::S32, &facialReadEyeLeft>(),
                            propertySetter<PT::S32, &facialKeepEye>(), kFacialAccessorAttr));
    list->append(DvProperty(this, PT::F32, "mFrame", propertyGetter<PT::F32, &facialReadFrame>(),
                            propertySetter<PT::F32, &facialWriteFrame>(), kFacialAccessorAttr));
    // These three are bound straight to their fields, as writing them needs no further work. The
    // properties above use accessors because a write has to check a type, count references or move
    // the key indices.
    list->append(DvProperty(this, "mSpeed", PT::F32, 0, &mSpeed));
    list->append(DvProperty(this, "mLoop", PT::Bool, 0, &mLoop));
    list->append(DvProperty(this, "mPause", PT::Bool, 0, &mPause));
}

const char* uFacial::getName() {
    if (mpAnimation == nullptr)
        return getDTI()->name();
    // The part after the last backslash: "face\smile" gives "smile". The result points into the
    // animation's path, so it must not be kept beyond the animation.
    const char* slash = std::strrchr(mpAnimation->mPath, '\\');
    return slash != nullptr ? slash + 1 : mpAnimation->mPath;
}

void uFacial::setModel(uModel* model) {
    mpModel.set(model);
}

uModel* uFacial::getModel() const {
    return mpModel.as<uModel>();
}

void uFacial::setPattern(rFacialPattern* pattern) {
    // Leaving early also protects the resource: releasing it first could drop its last reference
    // before addRef runs. The same pattern reloaded in place is noticed by buffersReady instead.
    if (pattern == mpPattern)
        return;
    if (mpPattern != nullptr)
        cResource::release(mpPattern);
    mpPattern = pattern;
    if (mpPattern != nullptr)
        cResource::addRef(mpPattern);
    rebuildBuffers();
}

void uFacial::setAnimation(rFacialAnimation* animation) {
    if (animation == mpAnimation)
        return;
    if (mpAnimation != nullptr)
        cResource::release(mpAnimation);
    mpAnimation = animation;
    if (mpAnimation != nullptr)
        cResource::addRef(mpAnimation);
    rebuildBuffers();
}

void uFacial::setFrame(f32 frame) {
    mFrame = frame;
    if (mpAnimation == nullptr || mpKeyIndex == nullptr)
        return;
    // The animation may have been reloaded with another track count since the indices were made;
    // the smaller of the two stays inside both.
    const u32 tracks = std::min(mKeyIndexNum, mpAnimation->getTrackCount());
    for (u32 t = 0; t < tracks; ++t)
        mpKeyIndex[t] = mpAnimation->findKeyIndex(t, frame, 0);
}

s32 uFacial::getEyeJointNumRight() const {
    return mpAnimation != nullptr ? mpAnimation->getRightEyeJoint() : -1;
}

s32 uFacial::getEyeJointNumLeft() const {
    return mpAnimation != nullptr ? mpAnimation->getLeftEyeJoint() : 0;
}

u32 uFacial::getExpressionNum() const {
    const u32 tracks = mpAnimation != nullptr ? mpAnimation->getTrackCount() : 0;
    // The comparison keeps the unsigned subtraction from wrapping for an animation with fewer
    // tracks than that.
    return tracks > kFirstExpressionTrack ? tracks - kFirstExpressionTrack : 0;
}

f32 uFacial::getExpressionWeight(u32 expression) const {
    // Expression 0 is the neutral value and has no track. Expression 1 reads track
    // kFirstExpressionTrack, the reverse of the mapping in move.
    if (expression == 0 || expression > getExpressionNum())
        return 0.0f;
    return getTrackValue(expression + kFirstExpressionTrack - 1);
}

f32 uFacial::getTrackValue(u32 track) const {
    if (mpAnimation == nullptr || track >= mpAnimation->getTrackCount())
        return 0.0f;
    // A track without keys has nothing to interpolate: it reads 0, not its stored default.
    if (mpAnimation->getTrack(track)->mKeyCount == 0)
        return 0.0f;
    return mpAnimation->evaluate(track, mFrame, getKeyIndex(track));
}

u32 uFacial::getKeyIndex(u32 track) const {
    // Index 0 stands in while there are no buffers, so track values can be read before the first
    // rebuild.
    return mpKeyIndex != nullptr && track < mKeyIndexNum ? mpKeyIndex[track] : 0;
}

// Leaves pointers null and counts at 0, so it can be called again and also serves as the way out
// when an allocation fails.
void uFacial::freeBuffers() {
    facialFree(mpPatternBase);
    mpPatternBase = nullptr;
    facialFree(mpEntryView);
    mpEntryView = nullptr;
    mPatternNum = 0;
    facialFree(mpKeyIndex);
    mpKeyIndex = nullptr;
    mKeyIndexNum = 0;
    mBuffersMade = false;
}

// The two entry buffers are kept while the entry count is the same, since move fills them anew
// before the expressions use them. The key indices depend on the curves and the frame, so they are
// always remade.
void uFacial::rebuildBuffers() {
    if (mpPattern == nullptr || mpAnimation == nullptr) {
        freeBuffers();
        return;
    }
    const u32 entries = mpPattern->getEntryNum();
    if (entries != mPatternNum || (entries > 0 && mpPatternBase == nullptr)) {
        facialFree(mpPatternBase);
        mpPatternBase = nullptr;
        facialFree(mpEntryView);
        mpEntryView = nullptr;
        mPatternNum = 0;
        if (entries > 0) {
            const u32 bytes = entries * static_cast<u32>(sizeof(FacialPatternBase));
            mpPatternBase = static_cast<FacialPatternBase*>(facialUnitAllocator()->allocate(bytes, 16));
            mpEntryView = static_cast<FacialEntryView*>(
                facialUnitAllocator()->allocate(entries * static_cast<u32>(sizeof(FacialEntryView)), 16));
            // If either allocation fails both are dropped, so the rest of the class can rely on
            // having the two together.
            if (mpPatternBase == nullptr || mpEntryView == nullptr) {
                PORT_LOG_WARNING("model", "uFacial: no memory for %u pattern records", entries);
                freeBuffers();
                return;
            }
            // Read only after the neutral pass wrote them; cleared so that a run is repeatable.
            std::memset(static_cast<void*>(mpPatternBase), 0, bytes);
        }
        // Set only once both buffers exist, because the loops over entries run up to this count
        // without testing the pointers.
        mPatternNum = entries;
    }
    facialFree(mpKeyIndex);
    mpKeyIndex = nullptr;
    mKeyIndexNum = 0;
    const u32 tracks = mpAnimation->getTrackCount();
    if (tracks > 0) {
        mpKeyIndex = static_cast<u32*>(facialUnitAllocator()->allocate(tracks * 4u, 16));
        if (mpKeyIndex == nullptr) {
            PORT_LOG_WARNING("model", "uFacial: no memory for %u key indices", tracks);
            freeBuffers();
            return;
        }
        // Searched for the current frame, so an animation exchanged midway goes on from the right
        // keys.
        for (u32 t = 0; t < tracks; ++t)
            mpKeyIndex[t] = mpAnimation->findKeyIndex(t, mFrame, 0);
    }
    mKeyIndexNum = tracks;
    // Also reached with no entries and no tracks: the pointers are then null and the loops simply
    // do not run.
    mBuffersMade = true;
}

// Needs both a pattern and an animation; move tests for them first.
bool uFacial::buffersReady() {
    // A resource reloaded in place may have changed its counts; the buffers follow it.
    if (!mBuffersMade || mPatternNum != mpPattern->getEntryNum() ||
        mKeyIndexNum != mpAnimation->getTrackCount())
        rebuildBuffers();
    return mBuffersMade;
}

void uFacial::applyNeutralPose(uModel* model) {
    // With a motion in slot 0, rotation and scale stay as the joint has them and only the neutral
    // value is recorded, so expressions add their difference on top. Translation is overwritten
    // either way.
    const bool motion = model->getMotionList(0) != nullptr;
    for (u32 i = 0; i < mPatternNum; ++i) {
        const rFacialPattern::Entry entry = mpPattern->getEntry(i);
        uModel::Joint* joint = model->getJoint(entry.jointNo);
        if (joint == nullptr)
            continue;
        FacialPatternBase& base = mpPatternBase[i];
        switch (entry.channel) {
        case FacialChannel::Rotation: {
            Vector4 q;
            if (!mpPattern->getRotation(i, 0, &q))
                break;
            // With a motion the rotation is the motion's; only the neutral value is recorded.
            if (motion) {
                base.mQuat = q;
                break;
            }
            // q and -q are the same rotation, so the sign nearer to the joint's present quaternion
            // is taken. For a joint at (0, 0, 0, 1) and q = (0, 0, 0, -1) the dot product is -1
            // and q is flipped to (0, 0, 0, 1).
            const f32 dot =
                q.x * joint->mQuat.x + q.y * joint->mQuat.y + q.z * joint->mQuat.z + q.w * joint->mQuat.w;
            if (dot < 0.0f)
                q = {-q.x, -q.y, -q.z, -q.w};
            joint->mQuat = facialNormalised(q);
            base.mQuat = joint->mQuat;
            break;
        }
        case FacialChannel::Translation: {
            Vector3 v;
            if (!mpPattern->getVector(i, 0, &v))
                break;
            joint->mTrans = v;
            base.mTrans = v;
            break;
        }
        case FacialChannel::Scale: {
            Vector3 v;
            if (!mpPattern->getVector(i, 0, &v))
                break;
            if (!motion)
                joint->mScale = v;
            base.mScale = v;
            break;
        }
        default:
            break;
        }
    }
}

// Done on every move, because the joint pointers belong to whichever model is set now and the
// value pointers last only as long as the pattern's block. applyExpression then has no lookups to
// repeat for each expression.
void uFacial::refreshEntryViews(uModel* model) {
    for (u32 i = 0; i < mPatternNum; ++i) {
        const rFacialPattern::Entry entry = mpPattern->getEntry(i);
        uModel::Joint* joint = model->getJoint(entry.jointNo);
        FacialEntryView& view = mpEntryView[i];
        // A joint without a parent still took its neutral value in applyNeutralPose; only the
        // expressions leave it out.
        view.joint = joint != nullptr && joint->mParent != uModel::kNoJoint ? joint : nullptr;
        view.values = mpPattern->getValues(i);
        view.valueNum = entry.valueNum;
        view.channel = entry.channel;
        view.hasExpressions = entry.hasExpressions();
    }
}

// Adds (value - neutral) * weight, each expression measured from the same recorded neutral value,
// so several simply sum. With neutral x = 1, expression x = 3 and weight 0.5, the joint gains 1.
void uFacial::applyExpression(uModel* model, u32 expression, f32 weight) {
    for (u32 i = 0; i < mPatternNum; ++i) {
        const FacialEntryView& view = mpEntryView[i];
        if (view.joint == nullptr)
            continue;
        if (view.values == nullptr) {
            applyExpressionEntry(model, i, expression, weight);
            continue;
        }
        // Without expression values this picks the neutral value, which for a translation or scale
        // equals the record and adds zero.
        const u32 value = view.hasExpressions ? expression : 0;
        // An entry with fewer values than the animation has expressions adds nothing past them.
        if (value >= view.valueNum)
            continue;
        uModel::Joint* joint = view.joint;
        if (view.channel == FacialChannel::Rotation) {
            f32 h[4];
            // Expression 2 of a rotation entry starts 2 * 16 = 32 bytes in. The values carry no
            // alignment promise, hence the copy.
            std::memcpy(h, view.values + value * FacialPatternLayout::kRotationBytes, sizeof(h));
            const Vector4& base = mpPatternBase[i].mQuat;
            joint->mQuat.x += (h[0] - base.x) * weight;
            joint->mQuat.y += (h[1] - base.y) * weight;
            joint->mQuat.z += (h[2] - base.z) * weight;
            joint->mQuat.w += (h[3] - base.w) * weight;
        } else {
            f32 h[3];
            std::memcpy(h, view.values + value * FacialPatternLayout::kVectorBytes, sizeof(h));
            // Not translation means scale here: getValues gives null for other channels, and those
            // went to applyExpressionEntry above.
            const bool trans = view.channel == FacialChannel::Translation;
            Vector3& target = trans ? joint->mTrans : joint->mScale;
            const Vector3& from = trans ? mpPatternBase[i].mTrans : mpPatternBase[i].mScale;
            target.x += (h[0] - from.x) * weight;
            target.y += (h[1] - from.y) * weight;
            target.z += (h[2] - from.z) * weight;
        }
    }
}

// The slower route for an entry whose view has no value pointer. It looks up the entry and joint
// again but must keep the same arithmetic as applyExpression, or an entry's result would depend on
// the route taken.
void uFacial::applyExpressionEntry(uModel* model, u32 i, u32 expression, f32 weight) {
    const rFacialPattern::Entry entry = mpPattern->getEntry(i);
    uModel::Joint* joint = model->getJoint(entry.jointNo);
    if (joint == nullptr || joint->mParent == uModel::kNoJoint)
        return;
    const u32 value = entry.hasExpressions() ? expression : 0;
    // An entry with fewer values than the animation has expressions adds nothing past them.
    if (value >= entry.valueNum)
        return;
    const FacialPatternBase& base = mpPatternBase[i];
    switch (entry.channel) {
    case FacialChannel::Rotation: {
        Vector4 h;
        if (!mpPattern->getRotation(i, value, &h))
            break;
        joint->mQuat.x += (h.x - base.mQuat.x) * weight;
        joint->mQuat.y += (h.y - base.mQuat.y) * weight;
        joint->mQuat.z += (h.z - base.mQuat.z) * weight;
        joint->mQuat.w += (h.w - base.mQuat.w) * weight;
        break;
    }
    case FacialChannel::Translation:
    case FacialChannel::Scale: {
        Vector3 h;
        if (!mpPattern->getVector(i, value, &h))
            break;
        const bool trans = entry.channel == FacialChannel::Translation;
        Vector3& target = trans ? joint->mTrans : joint->mScale;
        const Vector3& from = trans ? base.mTrans : base.mScale;
        target.x += (h.x - from.x) * weight;
        target.y += (h.y - from.y) * weight;
        target.z += (h.z - from.z) * weight;
        break;
    }
    default:
        break;
    }
}

// Runs after the expressions, so for the channels the pattern gives this joint, their effect and
// any motion's are replaced by the neutral value.
void uFacial::applyEye(uModel* model, s32 jointNo, u32 trackX, u32 trackY) {
    uModel::Joint* joint = model->getJoint(jointNo);
    if (joint == nullptr)
        return;
    // The eye starts from its neutral pose, as given, before it is turned.
    for (u32 i = 0; i < mPatternNum; ++i) {
        const rFacialPattern::Entry entry = mpPattern->getEntry(i);
        // Entries store the joint number in 8 bits, so an eye joint outside 0 to 255 matches none
        // and is turned from its present pose.
        if (static_cast<s32>(entry.jointNo) != jointNo)
            continue;
        Vector3 v;
        switch (entry.channel) {
        case FacialChannel::Rotation:
            mpPattern->getRotation(i, 0, &joint->mQuat);
            break;
        case FacialChannel::Translation:
            if (mpPattern->getVector(i, 0, &v))
                joint->mTrans = v;
            break;
        case FacialChannel::Scale:
            if (mpPattern->getVector(i, 0, &v))
                joint->mScale = v;
            break;
        default:
            break;
        }
    }
    const Vector3 angles{getTrackValue(trackX), getTrackValue(trackY), 0.0f, 0.0f};
    // The pose matrix gets a zero translation since only the rotation is wanted back; the joint's
    // own translation is not written here.
    const Matrix44 pose = makePoseMatrix(Vector3{}, joint->mQuat);
    const Matrix44 turn = makeRotationEuler(angles, joint->mTrans);
    joint->mQuat = rotationQuaternion(multiply(pose, turn));
}

void uFacial::advanceFrame() {
    mFrame += mSpeed * mDeltaTime;
    for (u32 t = 0; t < mKeyIndexNum; ++t) {
        const u32 index = mpKeyIndex[t];
        // The cached index changes only once the whole part of the frame has passed the next key.
        // With that key at frame 10, 10.9 truncates to 10 and stays, while 11.0 starts a new
        // search from index + 1.
        const FCurveKeyRecord* next = mpAnimation->getKey(t, index + 1);
        // Compared in double so that a frame past the s32 range truncates without overflow.
        if (next != nullptr && std::trunc(static_cast<f64>(mFrame)) > static_cast<f64>(next->frame))
            mpKeyIndex[t] = mpAnimation->findKeyIndex(t, mFrame, index + 1);
    }
}

void uFacial::move() {
    // A handle that is set but whose model no longer exists is cleared, so that getModel below
    // gives null and the call ends.
    if (!mpModel.empty() && mpModel.alive() == nullptr)
        mpModel.reset();
    uModel* model = getModel();
    if (model == nullptr || mpPattern == nullptr || mpAnimation == nullptr || !buffersReady())
        return;
    const u32 tracks = mpAnimation->getTrackCount();
    // With exactly this many tracks there are no expressions, yet the neutral pose is still
    // applied.
    if (tracks >= kFirstExpressionTrack) {
        applyNeutralPose(model);
        refreshEntryViews(model);
        for (u32 t = kFirstExpressionTrack; t < tracks; ++t) {
            const f32 weight = getTrackValue(t);
            // The absolute value lets negative weights through; skipping the tiny ones saves a
            // walk over all entries.
            if (std::fabs(weight) < kFacialWeightEpsilon)
                continue;
            // The first expression track is expression 1, since value 0 of an entry is the neutral
            // one.
            applyExpression(model, t - (kFirstExpressionTrack - 1), weight);
        }
    }
    // The eye tracks are 0 to 3: an animation with fewer has no eyes to turn.
    if (mpAnimation->getEyeFlag() == 0 && tracks >= kEyeTracks) {
        applyEye(model, mpAnimation->getRightEyeJoint(), 0, 1);
        applyEye(model, mpAnimation->getLeftEyeJoint(), 2, 3);
    }
    // Has to follow every joint write above, the eyes included, or the matrices would lack them
    // until the next update.
    model->updateJointMatrices(0);
    if (!mPause)
        advanceFrame();
    // Tested while paused too, so that a frame set past the end comes back.
    const f32 frames = static_cast<f32>(static_cast<s32>(mpAnimation->getHeader().mFrameCount));
    if (mFrame >= frames) {
        if (mLoop) {
            // Subtracting keeps the fraction: with 60 frames, 60.5 becomes 0.5. The key indices go
            // back to 0 along with it, as they pointed near the end of the curves.
            mFrame -= frames;
            for (u32 t = 0; t < mKeyIndexNum; ++t)
                mpKeyIndex[t] = 0;
        } else {
            // Holds the last frame, 59 of 60. A later move may step past the end again and is
            // brought back the same way.
            mFrame = frames - 1.0f;
        }
    }
}

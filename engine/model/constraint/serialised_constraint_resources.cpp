/*
 * Describes constraint resources as property lists and reads and writes them as object files
 * through ObjectSerializer. Each registerProperties hands out the addresses of the resource's own
 * fields, so the list decides both what a file can hold and where loaded values land. Loading
 * takes the rest of the stream into memory and parses it twice, first into a throwaway resource
 * and then into the real one. The load and save methods only add the class's own header value and,
 * for rCnsIK, a check of the joint count.
 */
#include "engine/model/constraint/serialised_constraint_resources.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <algorithm>
#include <vector>

DV_DEFINE_CLASS(rCnsMatrix)
DV_DEFINE_CLASS(rCnsJointOffset)
DV_DEFINE_CLASS(rCnsTinyIK)
DV_DEFINE_CLASS(rCnsIK::JointInfo)
DV_DEFINE_CLASS(rCnsIK)

namespace {

using PT = PropertyType;
// Loading and saving construct their serializers with this same value.
constexpr u32 kConstraintObjectTable = 0x10000;
constexpr u32 kConstraintReadPiece = 4096;

Matrix44 constraintIdentity() {
    // Only the diagonal is written, so the zeros elsewhere depend on what Matrix44's default
    // construction gives.
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// The rest of the stream's data.
std::vector<u8> readRestOfStream(DvStream* stream) {
    // Grows the buffer by one piece, reads into the new part and cuts it back to what arrived. A
    // short read does not end the loop, only a read of 0 does: 5000 bytes may come as 4096, 904
    // and 0, which leaves a vector of 5000. The stream needs no known length, and it is used up
    // afterwards.
    std::vector<u8> bytes;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + kConstraintReadPiece);
        // The cap keeps the size after the read within the piece just added, whatever count the
        // stream reports.
        const u32 got = std::min(stream->read(bytes.data() + at, kConstraintReadPiece), kConstraintReadPiece);
        bytes.resize(at + got);
        if (got == 0)
            return bytes;
    }
}

bool readConstraintObjectFile(const std::vector<u8>& file, u32 headerValue, DvObject* object) {
    // The stream constructor wants a non-const pointer, hence the cast; the stream is opened for
    // reading only. Each call makes a new stream and a new serializer, so the same bytes can be
    // parsed again from the start.
    DvMemoryStream in(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                      DvMemoryStream::kModeReadable);
    ObjectSerializer serializer(kConstraintObjectTable);
    // Success means that the serializer hands back the very object it was given; any other result,
    // null included, counts as failure.
    return serializer.loadBinary(&in, headerValue, object, SerializeMode::Scene) == object;
}

// The serializer stores each property as it reads it, so a file that fails half way would leave
// the resource half loaded: the file is read into a fresh resource first, and into this one only
// when that read succeeds and `accept` takes what it gave.
template <class Resource>
bool loadConstraintObjectFile(Resource* resource, DvStream* stream, u32 headerValue,
                              bool (*accept)(const Resource&) = nullptr) {
    if (!stream || !stream->isReadable())
        return false;
    const std::vector<u8> file = readRestOfStream(stream);
    // The memory stream takes its size as a u32, so a larger file would be cut short by the cast;
    // it is refused instead. An empty file fails too, before any parsing.
    if (file.empty() || file.size() > 0xFFFFFFFFu)
        return false;
    {
        // The inner scope destroys the trial resource before the real one is filled. A failed
        // parse or a refusal by accept returns here, with the target's fields still as they were.
        // Resource must be default-constructible for this.
        Resource trial;
        if (!readConstraintObjectFile(file, headerValue, &trial) || (accept && !accept(trial)))
            return false;
    }
    // The bytes have already parsed once, so this pass is expected to succeed; its own result is
    // still what the caller gets.
    return readConstraintObjectFile(file, headerValue, resource);
}

template <class Resource>
bool saveConstraintObjectFile(Resource* resource, DvStream* stream, u32 headerValue) {
    if (!stream)
        return false;
    // Saving uses the same scene mode and header value as loading. If either differed between the
    // two, the class could not count on reading its own files. The resource's fields are not
    // checked before they are written.
    ObjectSerializer serializer(kConstraintObjectTable);
    return serializer.saveBinary(stream, headerValue, resource, SerializeMode::Scene, &Resource::sDTI);
}

// Group entries structure the tool pages only; no file holds them.
void appendConstraintGroup(DvPropertyList* list, DvObject* owner, const char* name) {
    // A group entry has an owner and a name but no field behind it. Every group opened with this
    // needs a matching appendConstraintGroupEnd after its last property.
    list->append(DvProperty::makeStructural(owner, PT::Group, name, PropertyAttribute::Transient));
}

void appendConstraintGroupEnd(DvPropertyList* list, DvObject* owner) {
    list->append(DvProperty::makeStructural(owner, PT::GroupEnd, "", PropertyAttribute::Transient));
}

} // namespace

// mMat starts as identity, so a resource that has not been loaded holds a neutral matrix.
rCnsMatrix::rCnsMatrix() : mMat(constraintIdentity()) {
    mAttr = ResourceAttr::Native;
}

void rCnsMatrix::registerProperties(DvPropertyList* list) {
    // The base class goes first, so its properties come before this class's own in the list. The
    // other lists here follow the same order.
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mJoint", PT::U32, 0, &mJoint));
    list->append(DvProperty(this, "mMat", PT::Matrix44, 0, &mMat));
}

bool rCnsMatrix::load(DvStream* stream) {
    return loadConstraintObjectFile(this, stream, kCnsMatrixFileValue);
}

bool rCnsMatrix::save(DvStream* stream) {
    return saveConstraintObjectFile(this, stream, kCnsMatrixFileValue);
}

// Does nothing: the resource keeps its values whatever the unit holds. The same is true of the
// other captureFromUnit bodies here.
void rCnsMatrix::captureFromUnit(uConstraint* unit) {
    (void)unit;
}

rCnsJointOffset::rCnsJointOffset() {
    mAttr = ResourceAttr::Native;
}

void rCnsJointOffset::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mOrder", PT::U32, 0, &mOrder));
    list->append(DvProperty(this, "mRot", PT::Vector3, 0, &mRot));
    list->append(DvProperty(this, "mScl", PT::Vector3, 0, &mScl));
    list->append(DvProperty(this, "mTrans", PT::Vector3, 0, &mTrans));
    list->append(DvProperty(this, "mJoint", PT::U32, 0, &mJoint));
}

bool rCnsJointOffset::load(DvStream* stream) {
    return loadConstraintObjectFile(this, stream, kCnsJointOffsetFileValue);
}

bool rCnsJointOffset::save(DvStream* stream) {
    return saveConstraintObjectFile(this, stream, kCnsJointOffsetFileValue);
}

void rCnsJointOffset::captureFromUnit(uConstraint* unit) {
    (void)unit;
}

rCnsTinyIK::rCnsTinyIK() : mCollisionParam(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1) {
    // The qualified name selects cResource's mAttr even if a class nearer to this one has a member
    // of the same name.
    cResource::mAttr = ResourceAttr::Native;
}

void rCnsTinyIK::registerProperties(DvPropertyList* list) {
    // Its list starts from cResource's: mPri and mID are in neither list nor file.
    cResource::registerProperties(list);
    // The groups follow one another and are not nested, so a new property belongs between the
    // start and end calls of its own group.
    appendConstraintGroup(list, this, "Common");
    list->append(DvProperty(this, "mAttr", PT::U32, 0, &mAttr));
    list->append(DvProperty(this, "mIKDir", PT::U8, 0, &mIKDir));
    list->append(DvProperty(this, "mIKUp", PT::U8, 0, &mIKUp));
    list->append(DvProperty(this, "mFitDir", PT::U8, 0, &mFitDir));
    list->append(DvProperty(this, "mFitUp", PT::U8, 0, &mFitUp));
    list->append(DvProperty(this, "mBlendMode", PT::U8, 0, &mBlendMode));
    list->append(DvProperty(this, "mJntRotMode", PT::U8, 0, &mJntRotMode));
    list->append(DvProperty(this, "mEffRotMode", PT::U8, 0, &mEffRotMode));
    list->append(DvProperty(this, "mFitMode", PT::U8, 0, &mFitMode));
    list->append(DvProperty(this, "mFitBlendMode", PT::U8, 0, &mFitBlendMode));
    appendConstraintGroupEnd(list, this);
    appendConstraintGroup(list, this, "Joint");
    // One property covers the whole array of four joint numbers; the count must not exceed the
    // array's length, since values are stored through its address.
    list->append(DvProperty(this, "mJointNo", PT::U32, PropertyAttribute::Array, mJointNo, 4));
    appendConstraintGroupEnd(list, this);
    appendConstraintGroup(list, this, "3BoneIK");
    list->append(DvProperty(this, "m3BonePushResist", PT::F32, 0, &m3BonePushResist));
    list->append(DvProperty(this, "m3BonePullResist", PT::F32, 0, &m3BonePullResist));
    appendConstraintGroupEnd(list, this);
    appendConstraintGroup(list, this, "Ground Check");
    list->append(DvProperty(this, "mCollisionMode", PT::U32, 0, &mCollisionMode));
    list->append(DvProperty(this, "mGroundOffset", PT::F32, 0, &mGroundOffset));
    list->append(DvProperty(this, "mGroundBlendDist", PT::F32, 0, &mGroundBlendDist));
    list->append(DvProperty(this, "mCheckGroundLengthUpper", PT::F32, 0, &mCheckGroundLengthUpper));
    list->append(DvProperty(this, "mCheckGroundLengthLower", PT::F32, 0, &mCheckGroundLengthLower));
    list->append(DvProperty(this, "mCashTargetJntNo", PT::S32, 0, &mCashTargetJntNo));
    list->append(DvProperty(this, "mCashRange", PT::F32, 0, &mCashRange));
    appendConstraintGroupEnd(list, this);
    appendConstraintGroup(list, this, "Collision Param");
    // These three properties reach into mCollisionParam and have names of their own, different
    // from the members they point to. The rest of mCollisionParam is not registered here, so a
    // load leaves it as the constructor set it.
    const u32 tool = attributesOf(0x8000000);
    list->append(DvProperty(this, "col_type", PT::U32, tool, &mCollisionParam.mTypeMask));
    list->append(DvProperty(this, "col_group", PT::U32, tool, &mCollisionParam.mGroupMask));
    list->append(DvProperty(this, "col_filter", PT::U32, tool, &mCollisionParam.mAttributeMask));
    appendConstraintGroupEnd(list, this);
}

bool rCnsTinyIK::load(DvStream* stream) {
    return loadConstraintObjectFile(this, stream, kCnsTinyIKFileValue);
}

// One record of rCnsIK's mJoint array. It is an object with its own property list, which lets the
// array be registered there as a single Class property.
void rCnsIK::JointInfo::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mJntNo", PT::S32, 0, &mJntNo));
    list->append(DvProperty(this, "mRotMin", PT::F32, 0, &mRotMin));
    list->append(DvProperty(this, "mRotMax", PT::F32, 0, &mRotMax));
    list->append(DvProperty(this, "mReverse", PT::Bool, 0, &mReverse));
    list->append(DvProperty(this, "mOffset", PT::F32, 0, &mOffset));
    list->append(DvProperty(this, "mScaleOffset", PT::F32, 0, &mScaleOffset));
}

rCnsIK::rCnsIK() : mOffsetMat(constraintIdentity()) {
    mAttr = ResourceAttr::Native;
}

void rCnsIK::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mUseScale", PT::Bool, 0, &mUseScale));
    list->append(DvProperty(this, "mJointNum", PT::S32, 0, &mJointNum));
    // Registered with the full capacity, whatever mJointNum says: with mJointNum = 3 the property
    // still spans all 16 records, and the count tells how many of them are used.
    list->append(DvProperty(this, "mJoint", PT::Class, PropertyAttribute::Array, mJoint, kJointCapacity));
    list->append(DvProperty(this, "mDir", PT::S32, 0, &mDir));
    list->append(DvProperty(this, "mUp", PT::S32, 0, &mUp));
    list->append(DvProperty(this, "mFitDir", PT::S32, 0, &mFitDir));
    list->append(DvProperty(this, "mFitUp", PT::S32, 0, &mFitUp));
    list->append(DvProperty(this, "mEffectorLimitEnable", PT::Bool, 0, &mEffectorLimitEnable));
    list->append(DvProperty(this, "mEffPitchMin", PT::F32, 0, &mEffPitchMin));
    list->append(DvProperty(this, "mEffPitchMax", PT::F32, 0, &mEffPitchMax));
    list->append(DvProperty(this, "mEffRotMin", PT::F32, 0, &mEffRotMin));
    list->append(DvProperty(this, "mEffRotMax", PT::F32, 0, &mEffRotMax));
    list->append(DvProperty(this, "mEffDistMin", PT::F32, 0, &mEffDistMin));
    list->append(DvProperty(this, "mEffDistMax", PT::F32, 0, &mEffDistMax));
    list->append(DvProperty(this, "mJointLimitEnable", PT::Bool, 0, &mJointLimitEnable));
    list->append(DvProperty(this, "mCollisionEnable", PT::Bool, 0, &mCollisionEnable));
    list->append(DvProperty(this, "mHeelOffset", PT::F32, 0, &mHeelOffset));
    list->append(DvProperty(this, "mHeelHeight", PT::F32, 0, &mHeelHeight));
    list->append(DvProperty(this, "mFit", PT::Bool, 0, &mFit));
    list->append(DvProperty(this, "mCheckGroundLengthUpper", PT::F32, 0, &mCheckGroundLengthUpper));
    list->append(DvProperty(this, "mCheckGroundLengthLower", PT::F32, 0, &mCheckGroundLengthLower));
    list->append(DvProperty(this, "mGroundLevel", PT::F32, 0, &mGroundLevel));
    list->append(DvProperty(this, "mGroundDistAdapt", PT::Bool, 0, &mGroundDistAdapt));
    list->append(DvProperty(this, "mEffLimitMode", PT::S32, 0, &mEffLimitMode));
    list->append(DvProperty(this, "mJointLimitMode", PT::S32, 0, &mJointLimitMode));
    list->append(DvProperty(this, "mCollisionMode", PT::S32, 0, &mCollisionMode));
    list->append(DvProperty(this, "mEffectorBehavior", PT::S32, 0, &mEffectorBehavior));
    list->append(DvProperty(this, "mLimitCoord", PT::S32, 0, &mLimitCoord));
    // The type tag has to agree with the field behind the address. This offset is a Vector3, while
    // mCenterPosOffset and mTransScale further down are registered as Float3, so the tags are not
    // interchangeable.
    list->append(DvProperty(this, "mLimitCoordOffset", PT::Vector3, 0, &mLimitCoordOffset));
    list->append(DvProperty(this, "mEffectorTargetModel", PT::Bool, 0, &mEffectorTargetModel));
    list->append(DvProperty(this, "mEffectorTargetJointNo", PT::U32, 0, &mEffectorTargetJointNo));
    list->append(DvProperty(this, "mEffectorTargetModelEnable", PT::Bool, 0, &mEffectorTargetModelEnable));
    list->append(DvProperty(this, "mUpVectorTargetModel", PT::Bool, 0, &mUpVectorTargetModel));
    list->append(DvProperty(this, "mUpVectorTargetJointNo", PT::U32, 0, &mUpVectorTargetJointNo));
    list->append(DvProperty(this, "mUpVectorTargetModelEnable", PT::Bool, 0, &mUpVectorTargetModelEnable));
    list->append(DvProperty(this, "mEffectorControl", PT::U32, 0, &mEffectorControl));
    list->append(DvProperty(this, "mOffsetMat", PT::Matrix44, 0, &mOffsetMat));
    list->append(DvProperty(this, "mCenterRefJntNo", PT::S32, 0, &mCenterRefJntNo));
    list->append(DvProperty(this, "mCenterPosOffset", PT::Float3, 0, &mCenterPosOffset));
    list->append(DvProperty(this, "mTransScale", PT::Float3, 0, &mTransScale));
}

namespace {

// The unit copies mJointNum records out of the 16.
bool jointNumFits(const rCnsIK& resource) {
    // The count is signed, so a file can also give a negative one. 0 and 16 pass; -1 and 17 are
    // refused.
    return resource.mJointNum >= 0 && resource.mJointNum <= static_cast<s32>(rCnsIK::kJointCapacity);
}

} // namespace

bool rCnsIK::load(DvStream* stream) {
    // The check runs on the trial resource, so a file with a bad joint count makes load return
    // false and leaves this resource's records and count unchanged. A new rule about what a file
    // may contain belongs in jointNumFits, not after the load, when the fields have already been
    // overwritten.
    return loadConstraintObjectFile(this, stream, kCnsIKFileValue, &jointNumFits);
}

bool rCnsIK::save(DvStream* stream) {
    return saveConstraintObjectFile(this, stream, kCnsIKFileValue);
}

void rCnsIK::captureFromUnit(uConstraint* unit) {
    (void)unit;
}

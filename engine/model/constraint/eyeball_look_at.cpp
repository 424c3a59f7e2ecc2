/*
 * Steers a pair of eyes with four embedded constraints: a look-at and a rotation limit for each
 * eye joint. The unit's own apply does nothing; its work is to pass model, target, priority,
 * enable flag and blend weight on to the four. Setters forward some values at once, and move
 * repeats the rest, so edits to plain fields arrive there. On each eye joint the look-at has to
 * run before its limit, which move checks after it has set the priorities. attach and detach treat
 * the unit's own link and the four embedded ones as one group.
 */
#include "engine/model/constraint/eyeball_look_at.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/held_resource.h"

#include <initializer_list>

DV_DEFINE_CLASS(uCnsLookAtEyeball)

namespace eyeball_look_at {

// Must match the array in embedded; the loops over the group run to this count.
constexpr u32 kEmbeddedCount = 4;

bool isLimitInRange(f32 degrees) {
    // Written so that a NaN is out of range too.
    return degrees >= 0.0f && degrees <= uCnsLookAtEyeball::kMaxLimit;
}

Vector3 rowXyz(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

Vector3 scaled(const Vector3& v, f32 w) {
    return {v.x * w, v.y * w, v.z * w, 0.0f};
}

// Starts at the successor, so a constraint is not ahead of itself, and the step bound ends the
// search in a looped chain.
bool isAhead(const uConstraint& first, const uConstraint& second) {
    u32 walked = 0;
    for (const uConstraint* at = first.mpNextCns; at != nullptr && walked < uConstraint::kMaxChainLength;
         at = at->mpNextCns, ++walked)
        if (at == &second)
            return true;
    return false;
}

// The priority sort does not keep equal priorities in order when a lower one sits behind them: a
// limit run before its look-at would bound nothing. Linked again, the limit goes to the end of the
// sorted chain and sorts in behind every equal priority, so behind the look-at.
void keepLookAtFirst(uCnsLookAt& lookAt, uCnsRotateLimit& limit) {
    uModel::Joint* joint = limit.mpParentJnt;
    // Acts when both sit on the same joint and the limit comes first. Look-at 1000, limit 1000,
    // other 500 sorts to other, limit, look-at; linking the limit again gives other, look-at,
    // limit.
    if (joint == nullptr || lookAt.mpParentJnt != joint || !isAhead(limit, lookAt))
        return;
    limit.linkToJoint(joint);
}

DvObject* readTargetModel(uCnsLookAtEyeball* unit) {
    return unit->getTargetModel();
}
void writeTargetModel(uCnsLookAtEyeball* unit, DvObject* object) {
    unit->setTargetModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                              : nullptr);
}
u32 readLEyeJoint(uCnsLookAtEyeball* unit) {
    return unit->LEyeJoint;
}
// A number the model lacks is refused by the setter, so a tool then reads the old joint back.
void writeLEyeJoint(uCnsLookAtEyeball* unit, u32 jointNo) {
    unit->setLEyeJoint(jointNo);
}
u32 readREyeJoint(uCnsLookAtEyeball* unit) {
    return unit->REyeJoint;
}
void writeREyeJoint(uCnsLookAtEyeball* unit, u32 jointNo) {
    unit->setREyeJoint(jointNo);
}
s32 readTargetJoint(uCnsLookAtEyeball* unit) {
    return unit->mpTargetJoint;
}
void writeTargetJoint(uCnsLookAtEyeball* unit, s32 jointNo) {
    unit->setTargetJoint(jointNo);
}
Vector3 readTargetWPos(uCnsLookAtEyeball* unit) {
    return unit->getTargetWPos();
}
void writeTargetWPos(uCnsLookAtEyeball* unit, const Vector3& position) {
    unit->setTargetWPos(position);
}
f32 readLimitInside(uCnsLookAtEyeball* unit) {
    return unit->LimitInside;
}
// The setter ignores a value out of range, so the property keeps its former limit.
void writeLimitInside(uCnsLookAtEyeball* unit, f32 degrees) {
    unit->setLimitInside(degrees);
}
f32 readLimitOutside(uCnsLookAtEyeball* unit) {
    return unit->LimitOutside;
}
void writeLimitOutside(uCnsLookAtEyeball* unit, f32 degrees) {
    unit->setLimitOutside(degrees);
}
f32 readLimitUp(uCnsLookAtEyeball* unit) {
    return unit->LimitUp;
}
void writeLimitUp(uCnsLookAtEyeball* unit, f32 degrees) {
    unit->setLimitUp(degrees);
}
f32 readLimitDown(uCnsLookAtEyeball* unit) {
    return unit->LimitDown;
}
void writeLimitDown(uCnsLookAtEyeball* unit, f32 degrees) {
    unit->setLimitDown(degrees);
}

} // namespace eyeball_look_at

uCnsLookAtEyeball::uCnsLookAtEyeball() {
    // Both eyes start out alike: no target model, the same two axes and a zero target position.
    for (uCnsLookAt* lookAt : {&mLeftLookAt, &mRightLookAt}) {
        lookAt->setTargetModel(nullptr);
        lookAt->setTargetJoint(static_cast<u8>(kNoTargetJoint));
        lookAt->mTargetPos = {};
        lookAt->setDir(uCnsLookAt::kPosZ);
        lookAt->setUp(uCnsLookAt::kPosX);
    }
}

uCnsLookAtEyeball::~uCnsLookAtEyeball() {
    // The members are destroyed before the base: the eye joints are left here, while every member
    // of their chains still exists. A model that went first has already detached all five.
    detach();
    // The unit holds a reference on its resource and gives it back here.
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
}

void uCnsLookAtEyeball::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    namespace E = eyeball_look_at;
    uConstraint::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    list->append(DvProperty(this, "mpResouce", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsLookAtEyeball>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsLookAtEyeball>>()));
    // Joints, target and limits go through setters, so that the availability and range checks hold
    // for edits and the embedded constraints follow.
    list->append(DvProperty(this, PT::U32, "LEyeJoint", propertyGetter<PT::U32, &E::readLEyeJoint>(),
                            propertySetter<PT::U32, &E::writeLEyeJoint>()));
    list->append(DvProperty(this, PT::U32, "REyeJoint", propertyGetter<PT::U32, &E::readREyeJoint>(),
                            propertySetter<PT::U32, &E::writeREyeJoint>()));
    structural(PT::Group, "Target", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, PT::ClassRef, "mpTargetModel",
                            propertyGetter<PT::ClassRef, &E::readTargetModel>(),
                            propertySetter<PT::ClassRef, &E::writeTargetModel>()));
    list->append(DvProperty(this, PT::S32, "mpTargetJoint", propertyGetter<PT::S32, &E::readTargetJoint>(),
                            propertySetter<PT::S32, &E::writeTargetJoint>()));
    list->append(DvProperty(this, "mTargetPos", PT::Vector3, 0, &mTargetPos));
    // Transient because it is computed: reading it puts mTargetPos through the target's current
    // matrix, and writing it converts back to mTargetPos.
    list->append(DvProperty(this, PT::Vector3, "TargetWPos",
                            propertyGetter<PT::Vector3, &E::readTargetWPos>(),
                            propertySetter<PT::Vector3, &E::writeTargetWPos>(), PA::Transient));
    structural(PT::GroupEnd, "", 0);
    structural(PT::Group, "Limit", 0);
    list->append(DvProperty(this, PT::F32, "LimitInside", propertyGetter<PT::F32, &E::readLimitInside>(),
                            propertySetter<PT::F32, &E::writeLimitInside>()));
    list->append(DvProperty(this, PT::F32, "LimitOutside", propertyGetter<PT::F32, &E::readLimitOutside>(),
                            propertySetter<PT::F32, &E::writeLimitOutside>()));
    list->append(DvProperty(this, PT::F32, "LimitUp", propertyGetter<PT::F32, &E::readLimitUp>(),
                            propertySetter<PT::F32, &E::writeLimitUp>()));
    list->append(DvProperty(this, PT::F32, "LimitDown", propertyGetter<PT::F32, &E::readLimitDown>(),
                            propertySetter<PT::F32, &E::writeLimitDown>()));
}

// The look-ats stand before the limits, so that loops such as the one in attach reach an eye's
// look-at first. The index is not checked and must be below kEmbeddedCount.
uConstraint* uCnsLookAtEyeball::embedded(u32 index) {
    uConstraint* const all[eyeball_look_at::kEmbeddedCount] = {&mLeftLookAt, &mRightLookAt, &mLeftLimit,
                                                               &mRightLimit};
    return all[index];
}

void uCnsLookAtEyeball::move() {
    // A reference that was set but no longer yields a live unit means the target is gone; clearing
    // it through the setter makes both look-ats drop it too.
    if (!mTargetModel.empty() && mTargetModel.alive() == nullptr)
        setTargetModel(nullptr);
    for (uCnsLookAt* lookAt : {&mLeftLookAt, &mRightLookAt}) {
        // Target and current weight get the same value, so the look-at has no blend of its own
        // left to run.
        lookAt->mBlend = mBlendWeight;
        lookAt->mBlendWeight = mBlendWeight;
        // "mTargetPos" is written as a field: a tool's edit reaches the eyes here.
        lookAt->mTargetPos = mTargetPos;
    }
    for (u32 i = 0; i < eyeball_look_at::kEmbeddedCount; ++i)
        embedded(i)->setEnable(mEnable);
    // Each call re-sorts the chain that constraint is linked in and can swap equal priorities,
    // which is why the order is checked right afterwards.
    for (u32 i = 0; i < eyeball_look_at::kEmbeddedCount; ++i)
        embedded(i)->setPriority(Pri);
    eyeball_look_at::keepLookAtFirst(mLeftLookAt, mLeftLimit);
    eyeball_look_at::keepLookAtFirst(mRightLookAt, mRightLimit);
    updateLimits();
    // Runs last, so the weight handed out above is the one the previous move left. If the model
    // has died, the base calls the virtual detach, which frees all five links.
    uConstraint::move();
}

// The unit is linked to an eye joint but corrects nothing itself; the embedded look-at and limit
// do that.
void uCnsLookAtEyeball::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
}

void uCnsLookAtEyeball::bindEye(uCnsLookAt& lookAt, uCnsRotateLimit& limit, u32 jointNo) {
    // The unit has one link and attachToJoint drops the former one, so it ends up on the eye bound
    // last. The look-at and the limit are separate constraints and keep their own eye.
    attachToJoint(getModel(), jointNo);
    lookAt.setJoint(jointNo);
    limit.setJoint(jointNo);
}

bool uCnsLookAtEyeball::setLEyeJoint(u32 jointNo) {
    // A refused number changes neither the stored joint nor a link. Without a model, 0 to 255
    // pass: the number is stored, the unit's own link fails quietly, and attach uses the number
    // later.
    if (!isJointAvailable(getModel(), jointNo))
        return false;
    LEyeJoint = jointNo;
    bindEye(mLeftLookAt, mLeftLimit, jointNo);
    return true;
}

bool uCnsLookAtEyeball::setREyeJoint(u32 jointNo) {
    if (!isJointAvailable(getModel(), jointNo))
        return false;
    // Stored before binding and kept whether or not the link succeeds, so a later attach tries the
    // same joint again.
    REyeJoint = jointNo;
    bindEye(mRightLookAt, mRightLimit, jointNo);
    return true;
}

void uCnsLookAtEyeball::attach() {
    // Starts from a clean state, so attach may be called again, for instance through the "update"
    // event.
    detach();
    if (isJointAvailable(getModel(), LEyeJoint))
        bindEye(mLeftLookAt, mLeftLimit, LEyeJoint);
    if (isJointAvailable(getModel(), REyeJoint))
        bindEye(mRightLookAt, mRightLimit, REyeJoint);
    // Comes after bindEye, which gives the embedded constraints their joint numbers.
    for (u32 i = 0; i < eyeball_look_at::kEmbeddedCount; ++i)
        embedded(i)->attach();
}

void uCnsLookAtEyeball::detach() {
    // May be repeated: for a constraint that is not linked it simply returns false.
    detachFromJoint();
    for (u32 i = 0; i < eyeball_look_at::kEmbeddedCount; ++i)
        embedded(i)->detach();
}

void uCnsLookAtEyeball::setModelRaw(uModel* model) {
    // Each embedded constraint leaves its old joint through its own setModelRaw. Nothing is linked
    // to the new model here; setModel calls attach afterwards.
    for (u32 i = 0; i < eyeball_look_at::kEmbeddedCount; ++i)
        embedded(i)->setModelRaw(model);
    uConstraint::setModelRaw(model);
}

void uCnsLookAtEyeball::setResource(cResource* resource) {
    if (resource == nullptr) {
        // Lets go of the held resource but keeps the settings it gave: joints, target and limits
        // stay as they are.
        replaceHeldResource(mpResource, static_cast<rCnsLookAtEyeball*>(nullptr));
        return;
    }
    if (!resource->isKindOf(&rCnsLookAtEyeball::sDTI))
        return;
    auto* eye = static_cast<rCnsLookAtEyeball*>(resource);
    // A false result ends the call before any setting is copied, so values changed on the unit
    // since then survive.
    if (!replaceHeldResource(mpResource, eye))
        return;
    // Sets Pri without sorting; the next move passes it to the embedded constraints through
    // setPriority.
    uConstraint::setResource(eye);
    setTargetPos({eye->mTargetPos.x, eye->mTargetPos.y, eye->mTargetPos.z, 0.0f});
    // The file's names cross: its right eye is the unit's left one and its left eye the right one.
    setLEyeJoint(eye->mREyeJointNo);
    setREyeJoint(eye->mLEyeJointNo);
    // Each limit is checked by itself: one out of range keeps its old value while the others still
    // apply.
    setLimitInside(eye->mRotLimitInside);
    setLimitOutside(eye->mRotLimitOutside);
    setLimitUp(eye->mRotLimitUp);
    setLimitDown(eye->mRotLimitDown);
}

cResource* uCnsLookAtEyeball::getResource() {
    return mpResource;
}

void uCnsLookAtEyeball::setTargetModel(uModel* model) {
    if (model == nullptr)
        mTargetModel.reset();
    else
        mTargetModel.set(model);
    // The look-ats hold the target themselves, so a change has to reach them as well as the unit's
    // own reference.
    mLeftLookAt.setTargetModel(model);
    mRightLookAt.setTargetModel(model);
}

uModel* uCnsLookAtEyeball::getTargetModel() const {
    return mTargetModel.as<uModel>();
}

void uCnsLookAtEyeball::setTargetJoint(s32 jointNo) {
    mpTargetJoint = jointNo;
    // Cut to the low byte: -1 becomes 255. targetFrame masks in the same way, so unit and look-ats
    // mean the same joint.
    mLeftLookAt.setTargetJoint(static_cast<u8>(jointNo));
    mRightLookAt.setTargetJoint(static_cast<u8>(jointNo));
}

void uCnsLookAtEyeball::setTargetPos(const Vector3& position) {
    // The fourth component is forced to 0, whatever the caller passed.
    mTargetPos = {position.x, position.y, position.z, 0.0f};
    mLeftLookAt.mTargetPos = mTargetPos;
    mRightLookAt.mTargetPos = mTargetPos;
}

const Matrix44& uCnsLookAtEyeball::targetFrame(uModel* target) const {
    // A number without a joint in the target falls back to the target's matrix for joint -1.
    if (uModel::Joint* joint = target->getJoint(mpTargetJoint & 0xFF))
        return joint->mWmat;
    return *target->getJointMatrix(-1);
}

Vector3 uCnsLookAtEyeball::getTargetWPos() {
    using eyeball_look_at::rowXyz;
    uModel* target = getTargetModel();
    // Without a target model the stored position already counts as a world position.
    if (target == nullptr)
        return mTargetPos;
    const Matrix44& m = targetFrame(target);
    const Vector3& p = mTargetPos;
    const Vector3 x = rowXyz(m, 0), y = rowXyz(m, 1), z = rowXyz(m, 2), t = rowXyz(m, 3);
    // Row-vector transform, the translation being row 3: (1, 2, 3) in an unrotated frame at (10,
    // 0, 0) gives (11, 2, 3).
    return {p.x * x.x + p.y * y.x + p.z * z.x + t.x, p.x * x.y + p.y * y.y + p.z * z.y + t.y,
            p.x * x.z + p.y * y.z + p.z * z.z + t.z, 0.0f};
}

void uCnsLookAtEyeball::setTargetWPos(const Vector3& position) {
    using eyeball_look_at::rowXyz;
    uModel* target = getTargetModel();
    if (target == nullptr) {
        setTargetPos(position);
        return;
    }
    const Matrix44& m = targetFrame(target);
    const Vector3 t = rowXyz(m, 3);
    // Undoes getTargetWPos: take off the translation, then project onto each axis. (11, 2, 3)
    // minus (10, 0, 0) gives back (1, 2, 3). The projection is the inverse for axes of unit length
    // at right angles to each other.
    const Vector3 d = {position.x - t.x, position.y - t.y, position.z - t.z, 0.0f};
    Vector3 local;
    f32* out[3] = {&local.x, &local.y, &local.z};
    for (u32 i = 0; i < 3; ++i) {
        const Vector3 axis = rowXyz(m, i);
        *out[i] = d.x * axis.x + d.y * axis.y + d.z * axis.z;
    }
    setTargetPos(local);
}

void uCnsLookAtEyeball::updateLimits() {
    using eyeball_look_at::scaled;
    // With weight 0.5, LimitInside 40 and LimitUp 20, the left minimum first gets y = -20; the x
    // step then makes x = -10 and halves y to -10. At weight 1 both limits hold in full, at 0 both
    // are zero.
    const f32 w = mBlendWeight;
    // Each step rewrites the whole vector it read, so the y components set first are scaled again
    // by the x steps: y ends at w^2 times its limit, x at w times.
    Vector3 v = mLeftLimit.getRotMin();
    // Inside and outside are mirrored about y: inside is the left eye's minimum but the right
    // eye's maximum, and outside the reverse.
    v.y = -LimitInside;
    mLeftLimit.setRotMin(scaled(v, w));
    v = mRightLimit.getRotMax();
    v.y = LimitInside;
    mRightLimit.setRotMax(scaled(v, w));
    v = mLeftLimit.getRotMax();
    v.y = LimitOutside;
    mLeftLimit.setRotMax(scaled(v, w));
    v = mRightLimit.getRotMin();
    v.y = -LimitOutside;
    mRightLimit.setRotMin(scaled(v, w));
    v = mLeftLimit.getRotMin();
    // Up and down have the same sign for both eyes: up bounds the minimum of x, down the maximum.
    // Putting these steps before the y steps would move the squared weight from y to x.
    v.x = -LimitUp;
    mLeftLimit.setRotMin(scaled(v, w));
    v = mRightLimit.getRotMin();
    v.x = -LimitUp;
    mRightLimit.setRotMin(scaled(v, w));
    v = mLeftLimit.getRotMax();
    v.x = LimitDown;
    mLeftLimit.setRotMax(scaled(v, w));
    v = mRightLimit.getRotMax();
    v.x = LimitDown;
    mRightLimit.setRotMax(scaled(v, w));
}

// Takes a magnitude in degrees; updateLimits adds the sign. The value is just stored here and
// reaches the rotation limits with the next move.
void uCnsLookAtEyeball::setLimitInside(f32 degrees) {
    if (eyeball_look_at::isLimitInRange(degrees))
        LimitInside = degrees;
}

void uCnsLookAtEyeball::setLimitOutside(f32 degrees) {
    if (eyeball_look_at::isLimitInRange(degrees))
        LimitOutside = degrees;
}

void uCnsLookAtEyeball::setLimitUp(f32 degrees) {
    if (eyeball_look_at::isLimitInRange(degrees))
        LimitUp = degrees;
}

// A refused value is dropped without a report, as in the other three limit setters.
void uCnsLookAtEyeball::setLimitDown(f32 degrees) {
    if (eyeball_look_at::isLimitInRange(degrees))
        LimitDown = degrees;
}

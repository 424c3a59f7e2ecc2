/*
 * Turns one joint so that a chosen axis of it points at a target position. setDir and setUp pack
 * the two axis codes into one word, from which apply takes the up row, the signs and the matrix
 * builder. mTargetPos changes meaning with the target model: it is an offset from that model or
 * its joint when there is one, and a world position when there is none. Code that converts or
 * shifts it therefore has to ask for the target model first. A held resource supplies the
 * settings, and its joint is adopted only if it passes the availability check.
 */
#include "engine/model/constraint/look_at_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/stream_constraint_resources.h"

DV_DEFINE_CLASS(uCnsLookAt)

namespace look_at_constraint {

// Direction bits of codes 0-5 (+X, +Y, +Z, -X, -Y, -Z), and up bits with the reference row.
constexpr u32 kDirBits[6] = {0x10, 0x20, 0x40, 0x90, 0xA0, 0xC0};
// Worked for code 4, -Y: 0x10A is row 1 in bits 8-11, 0x008 to negate and 0x002 for the Y axis.
constexpr u32 kUpBits[6] = {0x001, 0x102, 0x204, 0x009, 0x10A, 0x20C};
constexpr u32 kDirField = 0xF0;
// The two fields do not overlap, so setDir and setUp can each replace one and keep the other.
constexpr u32 kUpField = 0xF0F;

u32 readJoint(uCnsLookAt* unit) {
    return unit->Joint;
}
void writeJoint(uCnsLookAt* unit, u32 jointNo) {
    // The setter's result is dropped: a number that is not available leaves the old joint in place
    // without a report.
    unit->setJoint(jointNo);
}
u8 readDir(uCnsLookAt* unit) {
    return unit->mDir;
}
void writeDir(uCnsLookAt* unit, u8 dir) {
    unit->setDir(dir);
}
u8 readUp(uCnsLookAt* unit) {
    return unit->mUp;
}
void writeUp(uCnsLookAt* unit, u8 up) {
    unit->setUp(up);
}
DvObject* readTargetModel(uCnsLookAt* unit) {
    return unit->getTargetModel();
}
void writeTargetModel(uCnsLookAt* unit, DvObject* object) {
    // An object that is not a uModel clears the target just as null does.
    unit->setTargetModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                              : nullptr);
}
// Despite its prefix, the member holds a joint number, not a pointer.
u32 readTargetJoint(uCnsLookAt* unit) {
    return unit->mpTargetJoint;
}
void writeTargetJoint(uCnsLookAt* unit, u32 jointNo) {
    // Narrowed to 8 bits first, so 258 arrives as 2.
    unit->setTargetJoint(static_cast<u8>(jointNo));
}
Vector3 readTargetWorldPos(uCnsLookAt* unit) {
    return unit->getTargetWorldPos();
}
void writeTargetWorldPos(uCnsLookAt* unit, const Vector3& position) {
    unit->setTargetWorldPos(position);
}

Vector3 rowXyz(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// (x, y, z, 1) times m: the point's place in the frame, without the projective division.
Vector3 placeIn(const Vector3& p, const Matrix44& m) {
    Vector3 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return out;
}

using LookBuilder = void (*)(Matrix44*, const Vector3&, const Vector3&, const Vector4&);

// The builder for the axis word's up and direction bits, tested up X, Y, Z in turn; null when both
// name the same axis (no rotation is defined then).
LookBuilder builderFor(u32 word) {
    // Signs play no part in the choice, since apply has already put them into the vectors it
    // passes. Up +Y with direction -Z, word 0x1C2, picks makeLookMatrixZX.
    if ((word & uCnsLookAt::kUpX) != 0) {
        if ((word & uCnsLookAt::kDirY) != 0)
            return &uConstraint::makeLookMatrixYZ;
        if ((word & uCnsLookAt::kDirZ) != 0)
            return &uConstraint::makeLookMatrixZY;
    }
    if ((word & uCnsLookAt::kUpY) != 0) {
        if ((word & uCnsLookAt::kDirX) != 0)
            return &uConstraint::makeLookMatrixXZ;
        if ((word & uCnsLookAt::kDirZ) != 0)
            return &uConstraint::makeLookMatrixZX;
    }
    if ((word & uCnsLookAt::kUpZ) != 0) {
        if ((word & uCnsLookAt::kDirX) != 0)
            return &uConstraint::makeLookMatrixXY;
        if ((word & uCnsLookAt::kDirY) != 0)
            return &uConstraint::makeLookMatrixYX;
    }
    return nullptr;
}

} // namespace look_at_constraint

uCnsLookAt::uCnsLookAt() {
    // Each setter masks the word down to the other's field before adding its own, so after both
    // calls no stray bit is left: 0x40 and 0x102 give 0x142.
    setDir(kPosZ);
    setUp(kPosY);
}

uCnsLookAt::~uCnsLookAt() {
    if (mpCnsLookAtRes != nullptr)
        cResource::release(mpCnsLookAtRes);
    mpCnsLookAtRes = nullptr;
}

void uCnsLookAt::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uConstraint::registerProperties(list);
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    list->append(DvProperty(this, "mpCnsLookAtRes", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsLookAt>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsLookAt>>()));
    list->append(DvProperty(this, PT::S32, "Joint", propertyGetter<PT::S32, &look_at_constraint::readJoint>(),
                            propertySetter<PT::S32, &look_at_constraint::writeJoint>()));
    // List order decides the grouping: what is appended between a Group and its GroupEnd belongs
    // to it.
    structural(PT::Group, "Direction", ConstraintAttr::kGroupHead);
    // Both axis codes go through setters because apply reads mAxisWord, which a plain write to
    // mDir or mUp would leave unchanged.
    list->append(DvProperty(this, PT::U8, "mDir", propertyGetter<PT::U8, &look_at_constraint::readDir>(),
                            propertySetter<PT::U8, &look_at_constraint::writeDir>()));
    list->append(DvProperty(this, PT::U8, "mUp", propertyGetter<PT::U8, &look_at_constraint::readUp>(),
                            propertySetter<PT::U8, &look_at_constraint::writeUp>()));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Target", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, PT::ClassRef, "mpTargetModel",
                            propertyGetter<PT::ClassRef, &look_at_constraint::readTargetModel>(),
                            propertySetter<PT::ClassRef, &look_at_constraint::writeTargetModel>(),
                            PA::ReferenceOnly));
    list->append(DvProperty(this, PT::S32, "mpTargetJoint",
                            propertyGetter<PT::S32, &look_at_constraint::readTargetJoint>(),
                            propertySetter<PT::S32, &look_at_constraint::writeTargetJoint>()));
    list->append(DvProperty(this, "mTargetPos", PT::Vector3, 0, &mTargetPos));
    // A derived value: writing it converts the position into mTargetPos through the current target
    // model and joint, so both have to be set beforehand.
    list->append(DvProperty(this, PT::Vector3, "TargetWPos",
                            propertyGetter<PT::Vector3, &look_at_constraint::readTargetWorldPos>(),
                            propertySetter<PT::Vector3, &look_at_constraint::writeTargetWorldPos>(),
                            PA::Transient));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
}

void uCnsLookAt::move() {
    // A reference that is set but whose model is gone is cleared here; from then on mTargetPos is
    // taken as a world position.
    if (!mTargetModel.empty() && mTargetModel.alive() == nullptr)
        mTargetModel.reset();
    uConstraint::move();
}

void uCnsLookAt::shiftOrigin(Vector3& offset, Vector3& origin) {
    uConstraint::shiftOrigin(offset, origin);
    // Only a world position moves with the origin. An offset from a target model stays valid, and
    // shifting it too would misplace the aim.
    if (getTargetModel() != nullptr)
        return;
    mTargetPos.x += offset.x;
    mTargetPos.y += offset.y;
    mTargetPos.z += offset.z;
}

u32 uCnsLookAt::getDependJointNum() {
    // Can be 1 while getDependJoint returns null, as for a target model with no joint chosen, so
    // callers need to test the pointer.
    return getTargetModel() != nullptr ? 1 : 0;
}

uModel::Joint* uCnsLookAt::getDependJoint(s32 index) {
    (void)index;
    uModel* target = getTargetModel();
    if (target == nullptr || mpTargetJoint == kNoTargetJoint)
        return nullptr;
    return target->getJoint(mpTargetJoint);
}

const Matrix44* uCnsLookAt::targetFrame(uModel* target) const {
    // target must not be null. With no joint chosen, or none found under the number, the model's
    // own matrix is used. The result can point into a joint, so use it at once and do not keep it.
    if (mpTargetJoint != kNoTargetJoint)
        if (uModel::Joint* joint = target->getJoint(mpTargetJoint))
            return &joint->mWmat;
    return target->getJointMatrix(-1);
}

void uCnsLookAt::apply(uModel::Joint* joint, uModel* model) {
    (void)model;
    if (mEnable == 0 || joint == nullptr)
        return;
    Matrix44& j = joint->mWmat;

    // Taken as a world position first and replaced below if there is a target. It is stored before
    // the later returns, so it is refreshed even when the joint ends up not being turned.
    TargetWPos = withoutW(mTargetPos);
    if (uModel* target = getTargetModel()) {
        uModel::Joint* targetJoint =
            mpTargetJoint != kNoTargetJoint ? target->getJoint(mpTargetJoint) : nullptr;
        if (targetJoint != nullptr) {
            const Matrix44& t = targetJoint->mWmat;
            const Vector3& p = mTargetPos;
            // h is the fourth component of the product, 1 for an affine matrix, where the division
            // changes nothing. At h = 0 the factor 0 avoids dividing by zero and puts the target
            // at the world origin.
            const f32 h = p.x * t.m[0][3] + p.y * t.m[1][3] + p.z * t.m[2][3] + t.m[3][3];
            TargetWPos = scale(look_at_constraint::placeIn(p, t), h == 0.0f ? 0.0f : 1.0f / h);
        } else {
            // The model's position only: its rotation does not turn the offset.
            TargetWPos = add(mTargetPos, look_at_constraint::rowXyz(*target->getJointMatrix(-1), 3));
        }
    }

    const u32 word = mAxisWord;
    const u32 upRow = (word >> kUpRowShift) & 0xF;
    // Only a word written by hand names a row past Z.
    if (upRow > 2)
        return;
    // The up reference is the joint's own axis as posed so far, not a world axis, so the roll
    // follows the pose the joint came with.
    Vector3 up = look_at_constraint::rowXyz(j, upRow);
    if ((word & kUpNegate) != 0)
        up = scale(up, -1.0f);
    const Vector3 at = look_at_constraint::rowXyz(j, 3);
    // For the negative codes the vector is reversed: aiming the positive axis away from the target
    // points the negative one at it.
    const Vector3 dir = (word & kDirAway) != 0 ? sub(at, TargetWPos) : sub(TargetWPos, at);
    const Vector3 side = cross(dir, up);
    // The cross product vanishes when the target sits on the joint or lies along up, and then no
    // side axis exists. Direction (0, 4, 0) with up (0, 1, 0) gives 0; direction (0, 0, 4) gives a
    // squared length of 16. dir is not normalised, so distance counts in this test.
    if (dot(side, side) < kMinCrossSq)
        return;
    const look_at_constraint::LookBuilder build = look_at_constraint::builderFor(word);
    // Direction and up on one axis: no look rotation exists, so the joint keeps its pose.
    if (build == nullptr)
        return;

    Matrix44 look = j;
    build(&look, dir, up, matrixRow(j, 3));
    // Puts the joint's scale on the built axes: a joint stretched to 2 along X gets row 0 times 2.
    // The lengths come from j, so this has to happen before j is overwritten.
    for (u32 r = 0; r < 3; ++r)
        setMatrixRow(look, r, scale4(matrixRow(look, r), length4(matrixRow(j, r))));
    const f32 w = mBlendWeight;
    // Full weight copies the look pose directly and skips the blend.
    if (w == 1.0f)
        j = look;
    else
        blendMatrix(j, look, j, w);
}

void uCnsLookAt::attach() {
    attachToJoint(getModel(), Joint);
}

void uCnsLookAt::detach() {
    detachFromJoint();
}

void uCnsLookAt::setResource(cResource* resource) {
    if (resource == nullptr) {
        assignResource(nullptr);
        return;
    }
    // A resource of another class is ignored and the held one stays.
    if (resource->isKindOf(&rCnsLookAt::sDTI))
        assignResource(static_cast<rCnsLookAt*>(resource));
}

cResource* uCnsLookAt::getResource() {
    return mpCnsLookAtRes;
}

void uCnsLookAt::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    if (count == 0 || joints == nullptr || joints[0] == nullptr)
        return;
    const u8 no = joints[0]->mNo;
    // Tested before Joint is changed, so a failed selection keeps the old number and binding.
    if (!isJointAvailable(getModel(), no))
        return;
    Joint = no;
    attach();
}

void uCnsLookAt::setup(uModel* model, rCnsLookAt* resource, uModel* targetModel) {
    // The model has to be set before the resource, because assignResource checks the resource's
    // joint against it and attaches.
    setModelRaw(model);
    setTargetModel(targetModel);
    assignResource(resource);
}

bool uCnsLookAt::setJoint(u32 jointNo) {
    // The full number is tested before the cast to u8; 256 would otherwise pass as joint 0.
    if (!isJointAvailable(getModel(), jointNo))
        return false;
    Joint = static_cast<u8>(jointNo);
    attach();
    return true;
}

void uCnsLookAt::setTargetModel(uModel* model) {
    if (model == nullptr)
        mTargetModel.reset();
    else
        mTargetModel.set(model);
}

uModel* uCnsLookAt::getTargetModel() const {
    return mTargetModel.as<uModel>();
}

void uCnsLookAt::setDir(u8 dir) {
    mDir = dir;
    // A code of 6 or more is kept in mDir and read back, but the word, and so the aim, stays as it
    // was. The test also keeps the table index in range.
    if (dir < 6)
        mAxisWord = (mAxisWord & look_at_constraint::kUpField) | look_at_constraint::kDirBits[dir];
}

void uCnsLookAt::setUp(u8 up) {
    mUp = up;
    // From 0x142, choosing up -X keeps the direction 0x40 and gives 0x049.
    if (up < 6)
        mAxisWord = (mAxisWord & look_at_constraint::kDirField) | look_at_constraint::kUpBits[up];
}

Vector3 uCnsLookAt::getTargetWorldPos() {
    uModel* target = getTargetModel();
    if (target == nullptr)
        return withoutW(mTargetPos);
    return look_at_constraint::placeIn(mTargetPos, *targetFrame(target));
}

void uCnsLookAt::setTargetWorldPos(const Vector3& position) {
    uModel* target = getTargetModel();
    if (target == nullptr) {
        mTargetPos = withoutW(position);
        return;
    }
    using look_at_constraint::rowXyz;
    const Matrix44& t = *targetFrame(target);
    const Vector3 offset = sub(position, rowXyz(t, 3));
    // Dot products with the rows reverse placeIn as long as the frame's axes are perpendicular and
    // of unit length. For an unrotated frame at (10, 0, 0), position (12, 3, 0) is stored as (2,
    // 3, 0).
    mTargetPos = {dot(offset, rowXyz(t, 0)), dot(offset, rowXyz(t, 1)), dot(offset, rowXyz(t, 2)), 0.0f};
}

void uCnsLookAt::assignResource(rCnsLookAt* resource) {
    // False ends the call with the settings untouched. A true result has to mean a non-null
    // resource, since it is dereferenced below.
    if (!replaceHeldResource(mpCnsLookAtRes, resource))
        return;
    uConstraint::setResource(resource);
    const rCnsLookAt::Data& data = resource->mData;
    // The setters rebuild mAxisWord along with the codes.
    setDir(data.dir);
    setUp(data.up);
    // If the joint is not available, Joint and the binding stay as they were, while the target
    // settings below are still copied.
    if (isJointAvailable(getModel(), data.jointNo)) {
        Joint = data.jointNo;
        attach();
    }
    mpTargetJoint = data.targetJointNo;
    mTargetPos = {data.targetPos.x, data.targetPos.y, data.targetPos.z, 0.0f};
}

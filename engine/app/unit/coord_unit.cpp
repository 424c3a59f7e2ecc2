/*
 * Keeps a unit's placement as position, quaternion and scale and makes its matrices from them.
 * updateLocalMatrix has to run before updateWorldMatrix, which reads mLmat, and a parent has to be
 * updated before its children or they follow its previous placement. Nothing here calls the two
 * updates or orders the units. The Euler functions are only another way to read and write mQuat,
 * which alone holds the rotation.
 */
#include "engine/app/unit/coord_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>

// Registered by the model library, in its place of the fixed order.
DV_DEFINE_ABSTRACT_CLASS(uCoord)

namespace {

// The rotation rows of a quaternion, taken as it is.
void quaternionRows(const Vector4& q, Matrix44& out) {
    // Row 3 is not written: updateLocalMatrix puts the position there, and getAngle sets only its
    // last element.
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out.m[0][1] = 2.0f * (x * y + w * z);
    out.m[0][2] = 2.0f * (x * z - w * y);
    out.m[0][3] = 0.0f;
    out.m[1][0] = 2.0f * (x * y - w * z);
    out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out.m[1][2] = 2.0f * (y * z + w * x);
    out.m[1][3] = 0.0f;
    out.m[2][0] = 2.0f * (x * z + w * y);
    out.m[2][1] = 2.0f * (y * z - w * x);
    out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    out.m[2][3] = 0.0f;
}

Vector3 readAngle(uCoord* coord) {
    Vector3 angles;
    return *coord->getAngle(&angles);
}

void writeAngle(uCoord* coord, const Vector3& angles) {
    coord->setAngle(angles);
}

} // namespace

uCoord::uCoord() {
    mLmat = identityMatrix();
    mWmat = identityMatrix();
}

void uCoord::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Coord", PA::Transient | PA::Tool0004));
    list->append(DvProperty(this, "mPos", PT::Vector3, PA::SceneToo, &mPos));
    // The angles have no member of their own: a read derives them from mQuat and a write replaces
    // it.
    list->append(DvProperty(this, PT::Vector3, "mAngle", propertyGetter<PT::Vector3, &readAngle>(),
                            propertySetter<PT::Vector3, &writeAngle>(), PA::Transient));
    list->append(DvProperty(this, "mScale", PT::Vector3, PA::SceneToo, &mScale));
    list->append(DvProperty(this, "mQuat", PT::Quaternion, PA::SceneToo, &mQuat));
    list->append(DvProperty(this, PT::U32, "mParentFlags", propertyGetter<PT::U32, &uCoord::getParentFlags>(),
                            propertySetter<PT::U32, &uCoord::setParentFlags>()));
    list->append(DvProperty(this, PT::U32, "mOrder", propertyGetter<PT::U32, &uCoord::getOrder>(),
                            propertySetter<PT::U32, &uCoord::setOrder>()));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    list->append(DvProperty(this, "mpParent", PT::ClassRef, PA::ReferenceOnly, &mpParent));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

void uCoord::shiftOrigin(Vector3& offset, Vector3&) {
    // The world matrix is shifted at once, so followers see the new origin before the next update;
    // mLmat keeps the old position until updateLocalMatrix runs.
    mWmat.m[3][0] += offset.x;
    mWmat.m[3][1] += offset.y;
    mWmat.m[3][2] += offset.z;
    // A child's position is relative to its parent, which shifts on its own.
    if (mpParent == nullptr)
        mPos = add(mPos, offset);
}

void uCoord::setParent(uCoord* parent, s32 parentNo) {
    mpParent = parent;
    mParentNo = parentNo;
}

void uCoord::updateLocalMatrix() {
    quaternionRows(mQuat, mLmat);
    mLmat.m[3][0] = mPos.x;
    mLmat.m[3][1] = mPos.y;
    mLmat.m[3][2] = mPos.z;
    mLmat.m[3][3] = 1.0f;
}

void uCoord::updateWorldMatrix() {
    // A missing parent counts as kBeNone and so shares the branch of a parent that has ended.
    const u32 parentState = mpParent != nullptr ? mpParent->getBeFlag() : kBeNone;
    if (parentState != kBeCreated && parentState != kBeAlive) {
        mpParent = nullptr;
        mWmat = mLmat;
    } else {
        const Matrix44* parent = &mpParent->mWmat;
        if (mParentNo >= 0) {
            // A parent without that matrix is followed by its own placement.
            if (const Matrix44* joint = mpParent->getJointMatrix(mParentNo))
                parent = joint;
        }
        mWmat = multiply(mLmat, *parent);
        // The cases rewrite rows 0 to 2 only, so the position stays transformed by the full parent
        // matrix, its rotation and scale included, whatever the flags say.
        switch (mParentFlags) {
        case kInheritTranslation:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    mWmat.m[r][c] = r == c ? 1.0f : 0.0f;
            break;
        case kInheritRotation:
            for (int r = 0; r < 3; ++r) {
                // Under a parent scaled by 2 the rows have length 2 and return to 1, which leaves
                // mScale below as the only scale.
                const Vector4 row{mWmat.m[r][0], mWmat.m[r][1], mWmat.m[r][2], mWmat.m[r][3]};
                const Vector4 unit = normalised4(row);
                mWmat.m[r][0] = unit.x;
                mWmat.m[r][1] = unit.y;
                mWmat.m[r][2] = unit.z;
                mWmat.m[r][3] = unit.w;
            }
            break;
        case kInheritScale:
            for (int r = 0; r < 3; ++r) {
                // For r = 0 a row (0, 3, 4, 0) has length 5 and becomes (5, 0, 0, 0).
                const f32 l = length4({mWmat.m[r][0], mWmat.m[r][1], mWmat.m[r][2], mWmat.m[r][3]});
                for (int c = 0; c < 4; ++c)
                    mWmat.m[r][c] = r == c ? l : 0.0f;
            }
            break;
        default:
            break;
        }
    }
    // Scale comes last because the cases above would overwrite or normalise it away. Row 3 is left
    // out, so the unit's own scale does not move it, but children that read mWmat do inherit it.
    const f32 scales[3] = {mScale.x, mScale.y, mScale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            mWmat.m[r][c] *= scales[r];
}

// Gives the member's address, not a copy: the pointer shows later updates and is valid only as
// long as the unit.
Matrix44* uCoord::getJointMatrix(s32) {
    return &mWmat;
}

void uCoord::setAngle(const Vector3& angles) {
    if (mOrder > kOrderZYX) {
        mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    // The unit quaternion of the turn, with w >= 0.
    const Vector4 q = rotationQuaternion(makeRotationInOrder(angles, static_cast<s32>(mOrder)));
    // q and -q are the same turn, so flipping all four signs keeps the rotation: (0, 0.6, 0, -0.8)
    // becomes (0, -0.6, 0, 0.8).
    const f32 sign = q.w < 0.0f ? -1.0f : 1.0f;
    mQuat = {q.x * sign, q.y * sign, q.z * sign, q.w * sign};
}

Vector3* uCoord::getAngle(Vector3* out) const {
    // Several angle triples can describe one turn, so the result may differ from what setAngle was
    // given.
    Matrix44 m;
    quaternionRows(mQuat, m);
    m.m[3][3] = 1.0f;
    *out = matrixToEuler(m, mOrder);
    out->w = 0.0f;
    return out;
}

// With an order above kOrderZYX, setAngle resets the rotation and the new angle has no effect.
void uCoord::setAngleY(f32 angle) {
    Vector3 angles;
    getAngle(&angles);
    angles.y = angle;
    setAngle(angles);
}

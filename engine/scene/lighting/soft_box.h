#pragma once

// The rotated box with a soft border that the cuboid shadow region and the cuboid cube-map light
// share: six face distances from a reference point, an orientation, the box's true centre and its
// unit-cube matrix, the step that re-centres it, and the property entries that edit it. Each owner
// keeps its own world placement and fade.

#include "engine/core/math/math_types.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

struct SoftBox {
    // Half the face sums along x, y and z.
    Vector3 getHalfSizes() const;
    // The box centre in the owner's frame: mCenter moved by half the face differences along the
    // box's axes.
    Vector3 getBoxCenter() const;
    // Unit cube to box: rows 0-2 the rotation's axes times the half sizes, row 3 the box centre.
    Matrix44 getBoxMatrix() const;
    // Moves mCenter to the box centre and evens each pair of faces; the box stays where it is.
    void adjustCenter();
    // mQuat from Euler angles (radians) in the order Z, X, Y; w kept at 0 or above.
    void setAngle(const Vector3& angles);
    // The Euler angles of mQuat in that order.
    Vector3 getAngle() const;

    f32 mTopFace = 500.0f;    // from mCenter to the +Y face
    f32 mBottomFace = 500.0f; // to the -Y face
    f32 mFrontFace = 500.0f;  // to the -Z face
    f32 mBackFace = 500.0f;   // to the +Z face
    f32 mLeftFace = 500.0f;   // to the -X face
    f32 mRightFace = 500.0f;  // to the +X face
    Vector3 mCenter{};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
};

// Per axis 1 / (1 - start), fourth component 0. A start of 1 or more would divide by zero or turn
// the fade around, so the divisor is kept at 2^-23 or above.
Vector3 softBoxDecayScale(const Vector3& decayStart);

namespace soft_box_detail {
template <class Owner> Vector3 readAngle(Owner* owner) {
    return owner->getAngle();
}
template <class Owner> void writeAngle(Owner* owner, const Vector3& angles) {
    owner->setAngle(angles);
}
template <class Owner> void adjustCenter(Owner* owner) {
    owner->adjustCenter();
}
} // namespace soft_box_detail

// "mCenter", "mAngle" (a tool view of mQuat, not saved), "mQuat", the six faces and the "Adjust
// center" button, in that order. `Owner` is the engine class that derives from SoftBox.
template <class Owner> void appendSoftBoxProperties(Owner* owner, DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    list->append(DvProperty(owner, "mCenter", PT::Vector3, 0, &owner->mCenter));
    list->append(DvProperty(
        owner, PT::Vector3, "mAngle", propertyGetter<PT::Vector3, &soft_box_detail::readAngle<Owner>>(),
        propertySetter<PT::Vector3, &soft_box_detail::writeAngle<Owner>>(), PA::Transient));
    list->append(DvProperty(owner, "mQuat", PT::Quaternion, 0, &owner->mQuat));
    list->append(DvProperty(owner, "mTopFace", PT::F32, 0, &owner->mTopFace));
    list->append(DvProperty(owner, "mBottomFace", PT::F32, 0, &owner->mBottomFace));
    list->append(DvProperty(owner, "mFrontFace", PT::F32, 0, &owner->mFrontFace));
    list->append(DvProperty(owner, "mBackFace", PT::F32, 0, &owner->mBackFace));
    list->append(DvProperty(owner, "mLeftFace", PT::F32, 0, &owner->mLeftFace));
    list->append(DvProperty(owner, "mRightFace", PT::F32, 0, &owner->mRightFace));
    list->append(DvProperty::makeEvent(owner, "Adjust center", PT::Event,
                                       propertyEvent<&soft_box_detail::adjustCenter<Owner>>(),
                                       PA::Transient | PA::Tool0008));
}

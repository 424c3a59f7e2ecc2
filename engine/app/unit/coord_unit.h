#pragma once

// The coordinate units of the model library, reduced to the joint matrices a camera attaches to. The
// model library replaces it with the whole class under the same name.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class uCoord : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uCoord)
public:
    uCoord() = default;

    // The world matrix of joint `joint` (row 3 the position); a unit without joints gives its own
    // world matrix. Null when there is none.
    virtual Matrix44* getJointMatrix(s32 joint) = 0;

    // The transform the units that follow this one read.
    Vector3 mPos{};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
    Vector3 mScale{1.0f, 1.0f, 1.0f, 0.0f};
};

#pragma once

// The steps of the procedural pass that do not solve chains: the waist adjustment, the base matrix
// the solvers work in, the parent-rotation cancel and the root lowering.

#include "engine/core/math/math_types.h"
#include "engine/model/model_unit.h"

// The lowering the waist heads for: the curve of the base plane's tilt, scaled and offset.
f32 waistAdjustTarget(const uModel& model);
// Moves mWaistAdjust one pass toward the target, by at most mWaistAdjustSpeed, never past it.
void stepWaistAdjust(uModel& model);
// mLmat with its translation y lowered by mWaistAdjust.
Matrix44 proceduralBaseMatrix(const uModel& model);
// q blended toward inverse(parent) x q by `weight`, normalised. False (q untouched) when the parent
// rotation has no length, since its inverse divides by it.
bool cancelParentRotation(const Vector4& parent, Vector4& q, f32 weight);
// The cancel on joint `index` when its mAttr asks for it and it has a parent; true when applied.
bool cancelJointParentRotation(uModel& model, u32 index);
// Joint 0 of the array has its mTrans y lowered by mWaistAdjust.
void lowerRootJoint(uModel& model);

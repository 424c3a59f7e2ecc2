#pragma once

// Ground adjustment of a foot joint: a segment cast from the chain's root through the joint.

#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/model/model_unit.h"

// The cast the ground adjustment asks: nonzero bits 0 or 1 of the result mean `hit` holds the hit.
using GroundCast = u32 (*)(void* context, const Vector3 segment[2], sCollision::TriangleInfo* hit,
                           sCollision::Param* param);

// The scene's collision, or a miss while there is no collision system.
u32 castSceneGround(void* context, const Vector3 segment[2], sCollision::TriangleInfo* hit,
                    sCollision::Param* param);

// Moves joint->mWmat onto the ground `cast` finds, heel height above it, turned to the ground's
// normal when mAnkleAdjust. True when it hit and moved the joint. Game thread.
bool adjustJointToGroundWith(uModel& model, uModel::Joint* joint, const Vector3& from, GroundCast cast,
                             void* context);

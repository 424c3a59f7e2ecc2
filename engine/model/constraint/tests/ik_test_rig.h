#pragma once

// Legs for the general IK tests: joint-table chains hanging down -y from joint 1 with a unit bound
// to them, and angle helpers for checking solves against the triangle they must form.

#include "engine/model/constraint/ik_constraint.h"
#include "engine/model/constraint/tests/tiny_ik_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace ik_rig {

using tiny_ik_rig::chainModel;
using tiny_ik_rig::distance;
using tiny_ik_rig::expectMatrixNear;
using tiny_ik_rig::expectNear;
using tiny_ik_rig::positionOf;
using tiny_ik_rig::v3;

inline constexpr f32 kDeg = std::numbers::pi_v<f32> / 180.0f;

inline Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// The angle in degrees of m's X row in the XY plane of `frame`.
inline f32 yawIn(const Matrix44& m, const Matrix44& frame) {
    const Vector3 x = rowOf(m, 0);
    return std::atan2(dot(x, rowOf(frame, 1)), dot(x, rowOf(frame, 0))) / kDeg;
}

// A matrix whose X row points at `deg` degrees in the XY plane, Z up.
inline Matrix44 yawed(f32 deg) {
    const f32 c = std::cos(deg * kDeg);
    const f32 s = std::sin(deg * kDeg);
    return Matrix44{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The law of cosines: the angle in radians opposite side c of the triangle a, b, c.
inline f32 angleOpposite(f32 a, f32 b, f32 c) {
    return std::acos((a * a + b * b - c * c) / (2.0f * a * b));
}

// A unit on a leg of joints 1.. down -y from `root` (bones `lengths`; joint 9 a second root),
// bound through the model and solved by the model's own joint update.
struct Leg {
    explicit Leg(const std::vector<f32>& lengths, const Vector3& root = {})
        : model(chainModel(lengths, root)) {
        if (lengths.size() == 3)
            unit.mJointInfo[3].setJointNo(4);
        unit.setModel(&model->unit);
    }
    ~Leg() { unit.detach(); }
    Leg(const Leg&) = delete;
    Leg& operator=(const Leg&) = delete;

    void evaluate() { model->unit.updateWorldMatrix(); }
    uModel::Joint& joint(u32 index) { return model->unit.mpJoint[index]; }
    Vector3 position(u32 index) { return positionOf(joint(index)); }
    // The world matrices of the chain's joints as they stand.
    std::vector<Matrix44> pose(u32 count) {
        std::vector<Matrix44> out;
        for (u32 i = 0; i < count; ++i)
            out.push_back(joint(i).mWmat);
        return out;
    }

    std::unique_ptr<model_fixtures::JointTableUnit> model;
    uCnsIK unit;
};

} // namespace ik_rig

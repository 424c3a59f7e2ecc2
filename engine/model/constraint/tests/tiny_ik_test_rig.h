#pragma once

// Models and grounds for the tiny IK tests: joint-table chains with the unit bound to them, and
// floors of a few triangles in a collision system of their own.

#include "engine/collision/collision_system.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/constraint/tiny_ik.h"
#include "tests/fixtures/collision/static_body_scene.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tiny_ik_rig {

using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;

inline Vector3 v3(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

inline Vector3 positionOf(const uModel::Joint& joint) {
    return {joint.mWmat.m[3][0], joint.mWmat.m[3][1], joint.mWmat.m[3][2], 0.0f};
}

inline f32 distance(const Vector3& a, const Vector3& b) {
    return length(sub(a, b));
}

inline f32 rowLength(const Matrix44& m, u32 r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}

inline void expectNear(const Vector3& actual, const Vector3& expected, f32 tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectMatrixNear(const Matrix44& actual, const Matrix44& expected, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

inline u32 nonFiniteCount(const uModel& model) {
    u32 n = 0;
    for (u32 i = 0; i < model.mJointNum; ++i)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                n += std::isfinite(model.mpJoint[i].mWmat.m[r][c]) ? 0u : 1u;
    return n;
}

// The turn of `angle` radians about the unit axis (x, y, z).
inline Vector4 turn(f32 x, f32 y, f32 z, f32 angle) {
    const f32 s = std::sin(angle * 0.5f);
    return {x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

// Joint numbers 1, 2, 3 (and 4) in a line from `root` down -y, the bones `lengths` long; 9 a
// second root beside them.
inline std::unique_ptr<JointTableUnit> chainModel(const std::vector<f32>& lengths, const Vector3& root = {}) {
    JointTableBuilder b;
    b.joint(1, 255, root.x, root.y, root.z);
    for (u32 i = 0; i < lengths.size(); ++i)
        b.joint(static_cast<u8>(i + 2), static_cast<u8>(i), 0.0f, -lengths[i], 0.0f);
    b.joint(9, 255, 50.0f, 0.0f, 0.0f);
    auto built = b.buildUnit();
    built->unit.updateWorldMatrix();
    return built;
}

// A unit bound to a chain model: joints 1..n, evaluated by the model's own joint update.
struct ChainRig {
    explicit ChainRig(const std::vector<f32>& lengths, const Vector3& root = {})
        : model(chainModel(lengths, root)) {
        for (u32 i = 0; i <= lengths.size(); ++i)
            unit.mJointNo[i] = static_cast<u8>(i + 1);
        unit.setModel(&model->unit);
    }
    ~ChainRig() { unit.detach(); }
    ChainRig(const ChainRig&) = delete;
    ChainRig& operator=(const ChainRig&) = delete;

    // The model's joint update, which runs the unit on the effector.
    void evaluate() { model->unit.updateWorldMatrix(); }
    uModel::Joint& joint(u32 index) { return model->unit.mpJoint[index]; }
    Vector3 position(u32 index) { return positionOf(joint(index)); }
    // The unit's target set to a world position.
    void target(const Vector3& p) {
        unit.setAttr(unit.getAttr() | uCnsTinyIK::kAttrTargetPos);
        unit.mEffPos = p;
    }

    std::unique_ptr<JointTableUnit> model;
    uCnsTinyIK unit;
};

// Triangles of one static body in a collision system of their own, which is sCollision::spInstance
// while it lives; the instance before it is put back when it goes. Units with a ground cache must
// go before it.
class Floor {
public:
    explicit Floor(const std::vector<collision_fixtures::SoupTriangle>& triangles) : mScene(triangles) {}

    bool ready() const { return mScene.ready(); }
    sCollision& system() { return mScene.system(); }

    // One triangle at height y facing up, covering the square of half size `half` around (cx, cz).
    static collision_fixtures::SoupTriangle level(f32 y, f32 half = 500.0f, f32 cx = 0.0f, f32 cz = 0.0f) {
        collision_fixtures::SoupTriangle t;
        t.v[0] = v3(cx - 4.0f * half, y, cz - 4.0f * half);
        t.v[1] = v3(cx - 4.0f * half, y, cz + 4.0f * half);
        t.v[2] = v3(cx + 4.0f * half, y, cz);
        return t;
    }

private:
    collision_fixtures::StaticBodyScene mScene;
};

} // namespace tiny_ik_rig

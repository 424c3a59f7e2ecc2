#pragma once

// Matrices written out by hand and small joint-table models for the tests of the constraints that
// correct one joint (look-at, joint offset, rotation limit).

#include "engine/core/math/math_types.h"
#include "engine/core/reflection/property_list.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace joint_constraint_rig {

inline constexpr f32 kDeg = 0.017453292f;

inline Matrix44 frame(const Vector4& x, const Vector4& y, const Vector4& z, const Vector4& t) {
    return {{{x.x, x.y, x.z, x.w}, {y.x, y.y, y.z, y.w}, {z.x, z.y, z.z, z.w}, {t.x, t.y, t.z, t.w}}};
}

inline Matrix44 identity() {
    return frame({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
}

// The elementary turns of the row-vector convention, a point p turning as p R.
inline Matrix44 turnX(f32 a) {
    const f32 c = std::cos(a), s = std::sin(a);
    return frame({1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1});
}
inline Matrix44 turnY(f32 b) {
    const f32 c = std::cos(b), s = std::sin(b);
    return frame({c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1});
}
inline Matrix44 turnZ(f32 g) {
    const f32 c = std::cos(g), s = std::sin(g);
    return frame({c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
}

inline Matrix44 times(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// m with its axis rows scaled by (sx, sy, sz) and row 3 replaced by (x, y, z, 1).
inline Matrix44 placed(Matrix44 m, f32 sx, f32 sy, f32 sz, f32 x, f32 y, f32 z) {
    const f32 s[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] *= s[r];
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.m[3][3] = 1.0f;
    return m;
}

inline Vector3 row(const Matrix44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

inline f32 rowLength(const Matrix44& m, int r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                     m.m[r][3] * m.m[r][3]);
}

inline void expectMatrixNear(const Matrix44& actual, const Matrix44& expected, f32 tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

inline void expectSameMatrix(const Matrix44& actual, const Matrix44& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << "row " << r << " column " << c;
}

inline void expectVectorNear(const Vector3& actual, f32 x, f32 y, f32 z, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

inline bool allFinite(const Matrix44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

// Joint numbers 3 (the root, index 0), 8 (its child one up, index 1) and 9 (8's child one up,
// index 2).
inline std::unique_ptr<model_fixtures::JointTableUnit> threeJointModel() {
    model_fixtures::JointTableBuilder b;
    b.joint(3, 255).joint(8, 0, 0, 1, 0).joint(9, 1, 0, 1, 0);
    return b.buildUnit();
}

// The properties a constraint registers after the base's list (whose last is "mpModel"), in order;
// a flags word of 0 stands for the custom resource type, an accessor.
struct PropertyRow {
    const char* name;
    u32 flags;
};
inline void expectPropertiesAfterBase(DvPropertyList& list, std::initializer_list<PropertyRow> expected) {
    DvProperty* entry = list.findByName("mpModel");
    ASSERT_NE(entry, nullptr);
    for (const PropertyRow& e : expected) {
        SCOPED_TRACE(e.name);
        entry = entry->mpNewer;
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, e.name);
        if (e.flags != 0)
            EXPECT_EQ(entry->mFlags, e.flags);
        else
            EXPECT_TRUE(entry->type() >= 128 && entry->isAccessor());
    }
    EXPECT_EQ(entry->mpNewer, nullptr);
}

} // namespace joint_constraint_rig

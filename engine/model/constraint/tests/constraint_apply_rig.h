#pragma once

// What the tests of the parent, multi-parent, matrix and scale-normalisation constraints share:
// matrices written out row by row, a comparison with the failing row and column named, the unit
// made by name through the type registry, and the property entry of a unit by name.

#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace constraint_apply_rig {

using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;

inline Matrix44 rows(Vector4 r0, Vector4 r1, Vector4 r2, Vector4 r3) {
    return Matrix44{{{r0.x, r0.y, r0.z, r0.w},
                     {r1.x, r1.y, r1.z, r1.w},
                     {r2.x, r2.y, r2.z, r2.w},
                     {r3.x, r3.y, r3.z, r3.w}}};
}

inline Matrix44 translation(f32 x, f32 y, f32 z) {
    return rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1});
}

// A turn about Z by `degrees` in the row-vector convention (X goes toward Y), at (x, y, z).
inline Matrix44 turnZ(f32 degrees, f32 x = 0.0f, f32 y = 0.0f, f32 z = 0.0f) {
    const f32 a = degrees * 0.0174532924f;
    const f32 c = std::cos(a), s = std::sin(a);
    return rows({c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1});
}

// The local rotation of a turn about Z, for a joint's mQuat.
inline Vector4 quatZ(f32 degrees) {
    const f32 half = degrees * 0.0174532924f * 0.5f;
    return {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

inline void expectMatrixNear(const Matrix44& actual, const Matrix44& expected, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

inline void expectMatrixEq(const Matrix44& actual, const Matrix44& expected) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << "row " << r << " column " << c;
}

inline bool allFinite(const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

// A unit of the registered class `name`, made by its factory; null when the class is missing or
// makes something else.
template <class Unit> std::unique_ptr<Unit> makeByName(const char* name) {
    DvDTI* record = DvDTI::findByName(name, &DvDTI::rootRecord);
    if (record == nullptr || record != &Unit::sDTI)
        return nullptr;
    DvObject* made = record->newInstance();
    if (made == nullptr || made->getDTI() != &Unit::sDTI) {
        delete made;
        return nullptr;
    }
    return std::unique_ptr<Unit>(static_cast<Unit*>(made));
}

// The object's property entry `name` in `list` (refilled); null without one.
inline DvProperty* propertyOf(DvPropertyList& list, DvObject& object, const char* name) {
    list.clear();
    object.registerProperties(&list);
    return list.findByName(name);
}

} // namespace constraint_apply_rig

#pragma once

// Model units that play motions written by the motion-list builder: a loaded list in bank 0 and a
// joint-table unit, both owned by the fixture. Quaternion references are written out here.

#include "engine/app/motion_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace motion_test {

using namespace model_fixtures;

// The turn by `angle` radians about axis 0, 1 or 2, as (x, y, z, w).
inline Vector4 turn(int axis, f32 angle) {
    Vector4 q{0.0f, 0.0f, 0.0f, std::cos(angle * 0.5f)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle * 0.5f);
    return q;
}

// A constant rotation channel on a joint.
inline LmtTrack constantRotation(u8 jointNo, const Vector4& q, f32 weight = 1.0f) {
    LmtTrack t;
    t.kind = 1;
    t.channel = 0;
    t.jointNo = jointNo;
    t.weight = weight;
    t.constant[0] = q.x;
    t.constant[1] = q.y;
    t.constant[2] = q.z;
    t.constant[3] = q.w;
    return t;
}

// A kind-3 channel going linearly from `a` to `b` over `frames` frames, then holding.
inline LmtTrack linearTrack(u8 channel, u8 jointNo, const Vector3& a, const Vector3& b, u32 frames) {
    LmtTrack t;
    t.kind = 3;
    t.channel = channel;
    t.jointNo = jointNo;
    appendKey(t.keys, packKind3Key(a.x, a.y, a.z, frames));
    appendKey(t.keys, packKind3Key(b.x, b.y, b.z, 0));
    return t;
}

struct MotionModel {
    MotionModel(const JointTableBuilder& joints, const std::vector<LmtMotion>& motions) {
        LmtBuilder b;
        for (const LmtMotion& m : motions)
            b.motions.emplace_back(m);
        bytes = b.build().bytes;
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        loaded = list.load(&in);
        built = joints.buildUnit();
        built->unit.setMotionList(&list, 0);
    }
    ~MotionModel() { built->unit.setMotionList(nullptr, 0); }

    uModel& unit() { return built->unit; }
    uModel::Joint& joint(u8 no) { return *unit().getJoint(no); }

    std::vector<u8> bytes;
    rMotionList list;
    bool loaded = false;
    std::unique_ptr<JointTableUnit> built;
};

inline void expectQuat(const Vector4& got, const Vector4& want, f32 tolerance = 1e-5f) {
    // q and -q are the same turn.
    const f32 sign = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(got.x * sign, want.x, tolerance);
    EXPECT_NEAR(got.y * sign, want.y, tolerance);
    EXPECT_NEAR(got.z * sign, want.z, tolerance);
    EXPECT_NEAR(got.w * sign, want.w, tolerance);
}

inline void expectVec(const Vector3& got, f32 x, f32 y, f32 z, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, x, tolerance);
    EXPECT_NEAR(got.y, y, tolerance);
    EXPECT_NEAR(got.z, z, tolerance);
}

} // namespace motion_test

#pragma once

#include "engine/app/motion_list.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

// A camera whose view and projection are whatever the test sets.
class FixedCamera : public uCamera {
public:
    FixedCamera() { setBeFlag(kBeAlive); }
    void getViewMatrix(Matrix44& out) override { out = mView; }
    void getProjectionMatrix(Matrix44& out) override { out = mProjection; }
    Matrix44 mView = unitMatrix();
    Matrix44 mProjection = unitMatrix();

    static Matrix44 unitMatrix() {
        Matrix44 m;
        for (int i = 0; i < 4; ++i)
            m.m[i][i] = 1.0f;
        return m;
    }
};

// A coordinate unit whose joints are the matrices the test puts in.
class FakeCoordUnit : public uCoord {
public:
    FakeCoordUnit() { setBeFlag(kBeAlive); }
    Matrix44* getJointMatrix(s32 joint) override {
        return joint >= 0 && joint < 4 ? &mJoints[joint] : nullptr;
    }
    Matrix44 mJoints[4] = {FixedCamera::unitMatrix(), FixedCamera::unitMatrix(), FixedCamera::unitMatrix(),
                           FixedCamera::unitMatrix()};
};

// A unit that is no coordinate unit.
class PlainCameraTestUnit : public cUnit {
public:
    PlainCameraTestUnit() { setBeFlag(kBeAlive); }
};

// The translation matrix by (x, y, z).
inline Matrix44 translationMatrix(f32 x, f32 y, f32 z) {
    Matrix44 m = FixedCamera::unitMatrix();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// p M for a point p.
inline Vector4 transformedPoint(const Vector3& p, const Matrix44& m) {
    Vector4 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return out;
}

// A camera cut of `frames` frames: the position moves linearly from x = 0 at frame 0 to x = 10
// (frames - 1), the target stays `target`, the up rotation is none and the field of view goes from
// `fovFrom` to `fovFrom` + 30.
inline model_fixtures::LmtMotion makeLinearCut(u32 frames, Vector4 target = {0.0f, 0.0f, -100.0f, 0.0f},
                                               f32 fovFrom = 30.0f, u32 type = 0) {
    using namespace model_fixtures;
    LmtMotion cut;
    const u32 last = frames > 1 ? frames - 1 : 0;
    cut.frames = frames;
    LmtTrack position;
    position.kind = 3;
    appendKey(position.keys, packKind3Key(0.0f, 0.0f, 0.0f, last));
    appendKey(position.keys, packKind3Key(10.0f * static_cast<f32>(last), 0.0f, 0.0f, 0));
    LmtTrack aim;
    aim.kind = 2;
    aim.constant[0] = target.x;
    aim.constant[1] = target.y;
    aim.constant[2] = target.z;
    aim.constant[3] = target.w;
    LmtTrack up; // kind 0: the identity
    cut.tracks = {position, aim, up};
    cut.camera = LmtCamera{type, {3, 0.0f, 0.0f, {}}};
    appendKey(cut.camera->fov.keys, packFloatKind3Key(fovFrom, last));
    appendKey(cut.camera->fov.keys, packFloatKind3Key(fovFrom + 30.0f, 0));
    return cut;
}

// Loads the cuts (an empty entry for nullopt) into `list`; false when the list refuses them.
inline bool loadCameraCuts(rMotionList* list,
                           const std::vector<std::optional<model_fixtures::LmtMotion>>& cuts) {
    model_fixtures::LmtBuilder builder;
    builder.motions = cuts;
    std::vector<u8> bytes = builder.build().bytes;
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return list->load(&in);
}

// The render system (1280 x 768) and the camera system over a settable main-system stand-in.
class CameraSystemFixture : public testing::Test {
protected:
    void SetUp() override {
        mServices.emplace();
        mRender.emplace();
        mRender->mScreenSize = {1280, 768};
        mCamera.emplace();
    }
    void TearDown() override {
        mCamera.reset();
        mRender.reset();
        mServices.reset();
    }

    sCamera::Viewport& viewport(u32 index) { return mCamera->getViewport(index); }

    std::optional<FakeMainServices> mServices;
    std::optional<sRender> mRender;
    std::optional<sCamera> mCamera;
};

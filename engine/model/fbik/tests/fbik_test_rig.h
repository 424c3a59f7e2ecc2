#pragma once

// A full-body IK model over a target of the skeleton's own T-pose shape: the skeleton file in a
// resource folder of the test's own, the target's joints numbered 100 above their full-body IK
// numbers, a setting resource assigning every node 0-23, the target moving in line 1 and the model
// in line 2. Everything is put back when the rig goes (the model before the target, both before the
// resource manager).

#include "engine/app/resource/resource_manager.h"
#include "engine/model/fbik/fbik_model.h"
#include "engine/model/fbik/fbik_setting_resource.h"
#include "engine/render/tests/material_file_writer.h"
#include "tests/fixtures/model/fbik_skeleton_fixture.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace fbik_test {

inline constexpr u8 kTargetNumberOffset = 100;
inline u8 targetNumber(u8 fbikNo) {
    return static_cast<u8>(fbikNo + kTargetNumberOffset);
}

// A resource folder holding the skeleton, current while the resource manager is built.
class SkeletonFolder {
public:
    SkeletonFolder() {
        // Model files live in the native folder.
        mFolder.makeFolder("resource");
        mFolder.makeFolder("nativePC");
        write("system/fullbodyik/FBIKHuman.mod", model_fixtures::fbikSkeletonFile());
        // A model loads its materials of the same name: the skeleton has none.
        write("system/fullbodyik/FBIKHuman.mrl", mrltest::MrlFile{}.build());
        mCurrent.emplace(mFolder.root());
        mManager = std::make_unique<sResource>();
    }
    ~SkeletonFolder() {
        mManager.reset();
        mCurrent.reset();
    }
    SkeletonFolder(const SkeletonFolder&) = delete;
    SkeletonFolder& operator=(const SkeletonFolder&) = delete;

    // Writes a file below the native folder.
    void write(const std::string& relative, const std::vector<u8>& bytes) const {
        const std::filesystem::path at = mFolder.path("nativePC/" + relative);
        std::filesystem::create_directories(at.parent_path());
        std::ofstream out(mFolder.path("nativePC/" + relative), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    LogCapture mLog;
    TempFolder mFolder{"dv_fbik"};
    std::optional<ScopedCurrentFolder> mCurrent;
    std::unique_ptr<sResource> mManager;
};

// Node k's entry naming the target joint of node k's full-body IK number.
inline FBIKSettingRecord fullAssignment() {
    FBIKSettingRecord r = rFBIKSetting::defaultRecord();
    for (u32 k = 0; k < FBIKSettingRecord::kJointAssignNum; ++k) {
        const u32 no = uFullbodyIKHuman2::fbikJointNoOfNode(k);
        r.mJointAssign[k].mFBIKJntNo = no;
        r.mJointAssign[k].mJntNo = targetNumber(static_cast<u8>(no));
    }
    return r;
}

inline Vector4 position(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}
inline f32 distance(const Vector4& a, const Vector4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
inline bool finite(const Matrix44& m) {
    for (const auto& row : m.m)
        for (f32 v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}
inline void expectMatrixNear(const Matrix44& a, const Matrix44& b, f32 tolerance) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}
inline void expectRotationNear(const Matrix44& a, const Matrix44& b, f32 tolerance) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

class FbikRig {
public:
    explicit FbikRig(const FBIKSettingRecord& record = fullAssignment())
        : target(model_fixtures::fbikTargetModJoints(&targetNumber)) {
        target.unit.setMoveLine(1);
        setting = new rFBIKSetting;
        setting->mRecord = record;
        fbik = std::make_unique<uFullbodyIKHuman2>();
        fbik->setMoveLine(2);
        fbik->setBeFlag(cUnit::kBeAlive);
        fbik->setTargetModel(&target.unit);
        fbik->setResource(setting);
        fbik->init();
        poseTarget();
    }
    ~FbikRig() {
        fbik.reset();
        cResource::release(setting);
    }
    FbikRig(const FbikRig&) = delete;
    FbikRig& operator=(const FbikRig&) = delete;

    // The target's own move: its joints from their local poses (with any constraints that are on).
    void poseTarget() {
        target.unit.updateLocalMatrix();
        target.unit.updateWorldMatrix();
    }
    void frame() {
        poseTarget();
        fbik->move();
    }
    uModel::Joint& targetJoint(u8 fbikNo) { return *target.unit.getJoint(targetNumber(fbikNo)); }
    uModel::Joint* skeletonJoint(u8 fbikNo) { return fbik->getJoint(fbikNo); }
    uFullbodyIKHuman2::Node& node(u32 k) { return fbik->mNode[k]; }
    // Every node's working matrix and every joint of both models finite.
    bool everythingFinite() {
        for (const uFullbodyIKHuman2::Node& n : fbik->mNode)
            if (!finite(n.mWMat))
                return false;
        for (uModel* m : {static_cast<uModel*>(fbik.get()), &target.unit})
            for (u32 j = 0; j < m->mJointNum; ++j)
                if (!finite(m->mpJoint[j].mWmat))
                    return false;
        return true;
    }

    SkeletonFolder folder;
    model_fixtures::JointTableUnit target;
    rFBIKSetting* setting = nullptr;
    std::unique_ptr<uFullbodyIKHuman2> fbik;
};

} // namespace fbik_test

#pragma once

// A model for shapes to follow: joints numbered 0 and 1 at (0, 5, 0) and (0, 15, 0), its own frame
// turned 90 degrees about y (x goes to -z) and moved to (100, 0, 0), scaled (1, 3, 2).

#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

struct JointedModel : ::testing::Test {
    void SetUp() override {
        model.setBeFlag(cUnit::kBeAlive);
        joints[0].mWmat = translation(0, 5, 0);
        joints[1].mWmat = translation(0, 15, 0);
        model.mpJoint = joints;
        model.mJointNum = 2;
        std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
        jointTable[0] = 0;
        jointTable[1] = 1;
        model.mpJointNoTable = jointTable;
        const f32 h = std::sqrt(0.5f);
        model.mQuat = {0, h, 0, h};
        model.mWmat.m[3][0] = 100.0f;
        model.mScale = {1, 3, 2, 0};
    }
    static Matrix44 translation(f32 x, f32 y, f32 z) {
        return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
    }
    void placeJoint(int i, f32 x, f32 y, f32 z) { joints[i].mWmat = translation(x, y, z); }

    uModel model;
    u8 jointTable[uModel::kJointNumbers];
    uModel::Joint joints[2];
};

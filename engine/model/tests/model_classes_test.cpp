/*
 * Checks reflection for the model, coordinate, wind and motion list classes, and how a child unit
 * hangs on a model joint. The reflection tests look a record up by name from the root record,
 * compare it with the class's static record and parent, and then ask it for an instance. The last
 * test fills a model's joints and number table by hand, so a child's world position can be worked
 * out on paper.
 */
#include "engine/app/motion_list.h"
#include "engine/model/model_unit.h"
#include "engine/render/effect/wind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

namespace {

TEST(ModelClassesTest, ModelUnitsAreKindsOfModelAndCoordinate) {
    uModel model;
    uCoord coord; // a coordinate unit that is no model
    struct Case {
        const char* name;
        DvObject* object;
        bool model;
        bool coordinate;
    } const cases[] = {
        {"uModel", &model, true, true},
        {"plain coordinate unit", &coord, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.object->isKindOf(&uModel::sDTI), c.model);
        EXPECT_EQ(c.object->isKindOf(&uCoord::sDTI), c.coordinate);
        EXPECT_TRUE(c.object->isKindOf(&cUnit::sDTI));
    }
}

TEST(ModelClassesTest, TheModelIsCreatableByNameItsBaseIsNot) {
    DvDTI* model = DvDTI::findByName("uModel", &DvDTI::rootRecord);
    ASSERT_EQ(model, &uModel::sDTI);
    EXPECT_EQ(model->parent(), &uBaseModel::sDTI);
    // The pointer takes ownership of the new object, so it is destroyed when the test ends.
    std::unique_ptr<DvObject> made(model->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &uModel::sDTI);

    DvDTI* coord = DvDTI::findByName("uCoord", &DvDTI::rootRecord);
    ASSERT_EQ(coord, &uCoord::sDTI);
    EXPECT_EQ(coord->parent(), &cUnit::sDTI);
    EXPECT_FALSE(coord->isCreatable());
    // A class that cannot be created still has a record that can be found by name; asking it for
    // an instance gives null.
    EXPECT_EQ(coord->newInstance(), nullptr);
}

// The wind parameters: a plain object the effect system embeds, made by name from 16-byte
// aligned memory with its defaults.
TEST(ModelClassesTest, TheWindParametersAreCreatableByName) {
    DvDTI* record = DvDTI::findByName("cWind", &DvDTI::rootRecord);
    ASSERT_EQ(record, &cWind::sDTI);
    EXPECT_EQ(record->parent(), &DvObject::sDTI);
    EXPECT_TRUE(record->isCreatable());
    EXPECT_EQ(record->instanceSize(), sizeof(cWind));
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &cWind::sDTI);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    const auto& wind = static_cast<const cWind&>(*made);
    EXPECT_EQ(wind.mBaseDir.z, 1.0f);
    EXPECT_EQ(wind.mRange[cWind::kSpeed].mCentre, 35.0f);
}

TEST(ModelClassesTest, TheMotionListIsCreatableByName) {
    DvDTI* list = DvDTI::findByName("rMotionList", &DvDTI::rootRecord);
    ASSERT_EQ(list, &rMotionList::sDTI);
    EXPECT_EQ(list->parent(), &cResource::sDTI);
    std::unique_ptr<DvObject> made(list->newInstance());
    ASSERT_NE(made, nullptr);
    auto* motionList = static_cast<rMotionList*>(made.get());
    EXPECT_EQ(motionList->mAttr, 16u); // read from the native folder
    EXPECT_FALSE(motionList->hasData());
}

TEST(ModelClassesTest, AChildFollowsAModelJointByItsNumber) {
    uModel model;
    model.setBeFlag(cUnit::kBeAlive);
    model.mWmat.m[3][0] = 10.0f; // the model itself at (10, 0, 0)
    uModel::Joint joints[2] = {};
    // Only the diagonal and the y translation are set, so the joint moves its children without
    // turning or scaling them.
    joints[1].mWmat.m[0][0] = joints[1].mWmat.m[1][1] = joints[1].mWmat.m[2][2] = 1.0f;
    joints[1].mWmat.m[3][1] = 50.0f; // joint number 40 at (0, 50, 0)
    joints[1].mWmat.m[3][3] = 1.0f;
    model.mpJoint = joints;
    model.mJointNum = 2;
    // Indexed by joint number, holding an index into the joints: number 40 leads to joints[1], and
    // the other entries mean there is no such joint.
    u8 table[uModel::kJointNumbers];
    std::fill(std::begin(table), std::end(table), uModel::kNoJoint);
    table[40] = 1;
    model.mpJointNoTable = table;
    // The child sits at (1, 2, 3). Under joint 40 it lands at y = 50 + 2 = 52, and x stays 1
    // because the joint's matrix is already in world space. Under the model itself x = 10 + 1 =
    // 11.
    struct Case {
        s32 parentNo;
        f32 x, y;
    } const cases[] = {
        {40, 1.0f, 52.0f},
        {-1, 11.0f, 2.0f},
        {41, 11.0f, 2.0f}, // a number the model does not have: the model itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentNo);
        uCoord child;
        child.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        child.setParent(&model, c.parentNo);
        // The local matrix comes first, as the world matrix is made from it and the parent's.
        child.updateLocalMatrix();
        child.updateWorldMatrix();
        EXPECT_FLOAT_EQ(child.mWmat.m[3][0], c.x);
        EXPECT_FLOAT_EQ(child.mWmat.m[3][1], c.y);
        EXPECT_FLOAT_EQ(child.mWmat.m[3][2], 3.0f);
    }
}

} // namespace

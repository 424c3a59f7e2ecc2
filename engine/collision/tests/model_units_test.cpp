/*
 * Checks model units on small hand-built data: which sequence bits a stretch of frames collects,
 * how a joint number goes through a byte table to a joint, and when a preview model ends itself.
 * The joint test points the model at arrays on its own stack, and the preview test calls move()
 * directly and reads the state it leaves.
 */
#include "engine/collision/units/preview_model.h"
#include "tests/fixtures/model/sequence_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

TEST(ModelUnitTest, SequenceBitsBetweenFrames) {
    // Only list 1 has keys. Their lengths 10, 5, 10 and 5 put the ends at frames 10, 15, 25 and
    // 30, so from 12 to 40 the last three count: 0x2 | 0x4 | 0x8 = 0xE.
    model_fixtures::SequenceMotionList spans{{{{}, {{0x1, 10}, {0x2, 5}, {0x4, 10}, {0x8, 5}}, {}, {}}}};
    ASSERT_TRUE(spans.loaded());
    uModel::Motion motion;
    spans.attach(motion);
    const struct {
        f32 from, to;
        u32 bits;
    } cases[] = {
        {0.0f, 0.0f, 0x1},   // the first key ends after both
        {0.0f, 12.0f, 0x3},  // up to the key that passes 12
        {10.0f, 12.0f, 0x2}, // the first key ends at 10, not after it
        {12.0f, 40.0f, 0xE}, {30.0f, 40.0f, 0x0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(motion.getSequenceBitsBetween(1, c.from, c.to), c.bits) << c.from << "-" << c.to;
    EXPECT_EQ(motion.getSequenceBitsBetween(0, 0.0f, 100.0f), 0u);
    // The motion has lists 0 to 3, so 4 is one past the end and gives no bits.
    EXPECT_EQ(motion.getSequenceBitsBetween(4, 0.0f, 100.0f), 0u);
}

TEST(ModelUnitTest, JointsThroughTheNumberTable) {
    struct Model : uModel {};
    Model model;
    uModel::Joint joints[2] = {};
    joints[1].mWmat.m[3][0] = 5.0f;
    model.mpJoint = joints;
    model.mJointNum = 2;
    u8 table[uModel::kJointNumbers];
    std::fill(std::begin(table), std::end(table), uModel::kNoJoint);
    table[40] = 1;
    table[41] = 7; // past the joints
    model.mpJointNoTable = table;
    EXPECT_EQ(model.getJoint(40), &joints[1]);
    EXPECT_EQ(model.getJoint(41), nullptr);
    EXPECT_EQ(model.getJoint(3), nullptr);
    EXPECT_EQ(model.getJoint(-1), nullptr);
    EXPECT_EQ(model.getJoint(256), nullptr);
    EXPECT_EQ(model.getJointMatrix(40)->m[3][0], 5.0f);
    // A number without a joint falls back to the model's own matrix, not to null.
    EXPECT_EQ(model.getJointMatrix(3), &model.mWmat);
    EXPECT_TRUE(model.isPartsVisible(255));
    model.setPartsVisible(255, false);
    EXPECT_FALSE(model.isPartsVisible(255));
    EXPECT_TRUE(model.isPartsVisible(256));
}

TEST(PreviewModelTest, EndsItselfWithoutALiveWatchedObject) {
    std::unique_ptr<DvObject> made(nCollision::uPreviewModel::sDTI.newInstance());
    ASSERT_NE(made, nullptr);
    auto& preview = static_cast<nCollision::uPreviewModel&>(*made);
    EXPECT_TRUE(preview.isKindOf(&uModel::sDTI));
    EXPECT_EQ(preview.mpWatchObject, nullptr);
    preview.setFix(true);
    preview.move();
    EXPECT_FALSE(preview.getFix());
    EXPECT_EQ(preview.getBeFlag(), cUnit::kBeKill);

    struct Watched : DvObject {
        bool alive = true;
        bool isAlive() override { return alive; }
    } watched;
    nCollision::uPreviewModel follower;
    follower.mpWatchObject = &watched;
    follower.move();
    EXPECT_TRUE(follower.isAlive());
    watched.alive = false;
    follower.move();
    EXPECT_EQ(follower.getBeFlag(), cUnit::kBeKill);
}

} // namespace

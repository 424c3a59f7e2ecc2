#include "engine/model/constraint/chain_collision_resource.h"

#include "engine/core/tests/recording_allocator.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/chain_collision_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using constraint_test::loadBytes;
using constraint_test::prefix;
using namespace model_fixtures;

// Two shapes assembled byte by byte: an active capsule between joints 5 and 7 (the upper bits of
// its second joint field set), then an inactive rotated box on joint 0x102.
std::vector<u8> handMadeCcmFile() {
    return {
        0x43,
        0x43,
        0x4D,
        0x00,
        0x01,
        0x00,
        0x00,
        0x00,
        0x02,
        0x00,
        0x00,
        0x00, // "CCM", 1, 2 shapes
        // capsule: flags, joints, kind, reserved
        0x01,
        0x00,
        0x00,
        0x00,
        0x05,
        0x00,
        0x07,
        0x10,
        0x01,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        // (1, 2, -1), hit code 0x12345678
        0x00,
        0x00,
        0x80,
        0x3F,
        0x00,
        0x00,
        0x00,
        0x40,
        0x00,
        0x00,
        0x80,
        0xBF,
        0x78,
        0x56,
        0x34,
        0x12,
        // (0.5, 0, 4), radius 0.25
        0x00,
        0x00,
        0x00,
        0x3F,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x80,
        0x40,
        0x00,
        0x00,
        0x80,
        0x3E,
        // no angles
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        // rotated box: no flags, joints 0x102 and none, kind 3
        0x00,
        0x00,
        0x00,
        0x00,
        0x02,
        0x01,
        0xFF,
        0x0F,
        0x03,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        // centre (0, 0, 0), no hit code
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        // half sizes (1, 2, 3), no radius
        0x00,
        0x00,
        0x80,
        0x3F,
        0x00,
        0x00,
        0x00,
        0x40,
        0x00,
        0x00,
        0x40,
        0x40,
        0x00,
        0x00,
        0x00,
        0x00,
        // angles (0.5, -0.5, 1)
        0x00,
        0x00,
        0x00,
        0x3F,
        0x00,
        0x00,
        0x00,
        0xBF,
        0x00,
        0x00,
        0x80,
        0x3F,
        0x00,
        0x00,
        0x00,
        0x00,
    };
}

// The hand-made file's shapes, described to the writer.
std::vector<ChainColRecord> handMadeCcmShapes() {
    ChainColRecord box = ccmRotatedBox(0x102, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {0.5f, -0.5f, 1.0f});
    box.mFlags = 0;
    return {ccmCapsule(5, 0x1007, {1.0f, 2.0f, -1.0f}, {0.5f, 0.0f, 4.0f}, 0.25f, 0x12345678), box};
}

bool holdsNoShapes(const rChainCollision& shapes) {
    return shapes.getShapes() == nullptr && shapes.getShapeNum() == 0;
}

// `count` spheres on joints 0, 1, 2 ..., each its own radius.
std::vector<ChainColRecord> ccmSpheres(u32 count) {
    std::vector<ChainColRecord> shapes;
    for (u32 i = 0; i < count; ++i)
        shapes.push_back(ccmSphere(static_cast<u16>(i), {0.0f, 1.0f, 0.0f}, 1.0f + static_cast<f32>(i)));
    return shapes;
}

// The records come from the class's memory; a recording allocator stands behind it for each test.
class ChainCollisionResourceTest : public ::testing::Test {
protected:
    RecordingAllocator& memory() { return mClassMemory.memory; }

private:
    ScopedRecordedClassMemory mClassMemory{rChainCollision::sDTI, kAllocatorTableSize - 1};
};

TEST_F(ChainCollisionResourceTest, TheHandMadeFileLoadsFieldByFieldIntoOneClassBlock) {
    const std::vector<u8> file = handMadeCcmFile();
    ASSERT_EQ(file.size(), 12u + 2 * 64);
    EXPECT_EQ(ccmFile(handMadeCcmShapes()), file);

    rChainCollision shapes;
    EXPECT_STREQ(shapes.getExt(), "ccm");
    const u32 genBefore = shapes.mGen;
    ASSERT_TRUE(loadBytes(shapes, file));
    EXPECT_NE(shapes.mGen, genBefore);
    ASSERT_EQ(shapes.getShapeNum(), 2u);
    ASSERT_EQ(memory().calls.size(), 1u);
    const RecordingAllocator::Call& block = memory().calls[0];
    EXPECT_EQ(block.size, 128u);
    EXPECT_EQ(block.alignment, 16u);
    EXPECT_EQ(shapes.getShapes(), block.result);

    const ChainColRecord& capsule = shapes.getShapes()[0];
    EXPECT_EQ(capsule.mFlags, ChainColRecord::kFlagFollowJoint);
    EXPECT_EQ(capsule.mJointNoA, 5);
    EXPECT_EQ(capsule.mJointNoB, 0x1007);
    EXPECT_EQ(capsule.mKind, ChainColRecord::kKindCapsule);
    EXPECT_EQ(capsule.mPos0[0], 1.0f);
    EXPECT_EQ(capsule.mPos0[1], 2.0f);
    EXPECT_EQ(capsule.mPos0[2], -1.0f);
    EXPECT_EQ(capsule.mHitCode, 0x12345678u);
    EXPECT_EQ(capsule.mPos1[0], 0.5f);
    EXPECT_EQ(capsule.mPos1[2], 4.0f);
    EXPECT_EQ(capsule.mRadius, 0.25f);
    const ChainColRecord& box = shapes.getShapes()[1];
    EXPECT_EQ(box.mFlags, 0u);
    EXPECT_EQ(box.mJointNoA, 0x102);
    EXPECT_EQ(box.mJointNoB & 0xFFF, ChainColRecord::kNoJointB);
    EXPECT_EQ(box.mKind, ChainColRecord::kKindRotatedBox);
    EXPECT_EQ(box.mPos1[0], 1.0f);
    EXPECT_EQ(box.mPos1[1], 2.0f);
    EXPECT_EQ(box.mPos1[2], 3.0f);
    EXPECT_EQ(box.mAngle[0], 0.5f);
    EXPECT_EQ(box.mAngle[1], -0.5f);
    EXPECT_EQ(box.mAngle[2], 1.0f);

    // A second load gives back the first block before it takes its own.
    u32 gen = shapes.mGen;
    ASSERT_TRUE(loadBytes(shapes, ccmFile(ccmSpheres(3))));
    EXPECT_NE(shapes.mGen, gen);
    EXPECT_EQ(shapes.getShapeNum(), 3u);
    EXPECT_EQ(shapes.getShapes()[2].mRadius, 3.0f);
    ASSERT_EQ(memory().live.size(), 1u);
    EXPECT_EQ(memory().live[0], shapes.getShapes());

    gen = shapes.mGen;
    shapes.unload();
    EXPECT_NE(shapes.mGen, gen);
    EXPECT_TRUE(holdsNoShapes(shapes));
    EXPECT_TRUE(memory().live.empty());
    EXPECT_EQ(memory().frees.size(), 2u);
}

TEST_F(ChainCollisionResourceTest, NoShapesLoadFromTheTwelveByteHeadWithoutMemory) {
    const std::vector<u8> file = ccmFile({});
    ASSERT_EQ(file.size(), 12u);
    rChainCollision shapes;
    ASSERT_TRUE(loadBytes(shapes, ccmFile(ccmSpheres(2))));
    const u32 gen = shapes.mGen;
    ASSERT_TRUE(loadBytes(shapes, file));
    EXPECT_NE(shapes.mGen, gen);
    EXPECT_TRUE(holdsNoShapes(shapes));
    EXPECT_EQ(memory().calls.size(), 1u);
    EXPECT_TRUE(memory().live.empty());
}

// A head that is not ours, and counts the file does not back or that pass the most shapes (those
// wrapping to a small size when multiplied by the record size among them): refused, holding
// nothing, over a loaded resource as over a new one, and without a block sized by the count.
TEST_F(ChainCollisionResourceTest, HeadsAndCountsTheFileDoesNotBackAreRefusedBeforeAnyAllocation) {
    struct Case {
        const char* what;
        CcmFile file;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, CcmFile file) { cases.push_back({what, std::move(file)}); };
    CcmFile f;
    f.shapes = ccmSpheres(2);
    f.magic = 0x006D6363; // "ccm"
    add("magic in lower case", f);
    f.magic = 0x00435443; // "CTC"
    add("the tiny chain's magic", f);
    f = CcmFile();
    f.shapes = ccmSpheres(2);
    f.version = 0;
    add("version 0", f);
    f.version = 2;
    add("version 2", f);
    f = CcmFile();
    f.shapes = ccmSpheres(2);
    f.shapeNum = 3;
    add("three shapes counted, two written", f);
    f = CcmFile();
    f.shapes = ccmSpheres(rChainCollision::kMaxShapeNum + 1);
    add("one shape more than the most, all written", f);
    f = CcmFile();
    f.shapes = ccmSpheres(1);
    f.shapeNum = 0x04000000; // x 64 wraps to 0
    add("a count that wraps", f);
    f.shapeNum = 0xFFFFFFFF;
    add("the largest count", f);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> bytes = c.file.build();
        memory().calls.clear();
        {
            rChainCollision fresh;
            EXPECT_FALSE(loadBytes(fresh, bytes));
            EXPECT_TRUE(holdsNoShapes(fresh));
        }
        EXPECT_TRUE(memory().calls.empty());

        rChainCollision loaded;
        ASSERT_TRUE(loadBytes(loaded, handMadeCcmFile()));
        const u32 gen = loaded.mGen;
        EXPECT_FALSE(loadBytes(loaded, bytes));
        EXPECT_NE(loaded.mGen, gen);
        EXPECT_TRUE(holdsNoShapes(loaded));
        EXPECT_TRUE(memory().live.empty());
    }

    // The most shapes load, the last one whole.
    rChainCollision most;
    ASSERT_TRUE(loadBytes(most, ccmFile(ccmSpheres(rChainCollision::kMaxShapeNum))));
    ASSERT_EQ(most.getShapeNum(), rChainCollision::kMaxShapeNum);
    EXPECT_EQ(most.getShapes()[rChainCollision::kMaxShapeNum - 1].mJointNoA,
              rChainCollision::kMaxShapeNum - 1);
    EXPECT_EQ(most.getShapes()[rChainCollision::kMaxShapeNum - 1].mRadius,
              static_cast<f32>(rChainCollision::kMaxShapeNum));
}

TEST_F(ChainCollisionResourceTest, EveryCutOfAFileIsRefusedWithoutAReadPastIt) {
    const std::vector<u8> file = handMadeCcmFile();
    for (size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        rChainCollision shapes;
        EXPECT_FALSE(loadBytes(shapes, prefix(file, size)));
        EXPECT_TRUE(holdsNoShapes(shapes));
        EXPECT_TRUE(memory().live.empty());
    }
    // Bytes past the records are not the shapes' concern.
    std::vector<u8> longer = file;
    longer.resize(file.size() + 5, 0xEE);
    rChainCollision shapes;
    EXPECT_TRUE(loadBytes(shapes, longer));
    EXPECT_EQ(shapes.getShapeNum(), 2u);
    EXPECT_FALSE(shapes.load(nullptr));
    EXPECT_TRUE(holdsNoShapes(shapes));
}

// An archive member's stream cannot seek or tell its size ahead: the records are read as they
// come, and a file that ends inside them gives its block back.
TEST_F(ChainCollisionResourceTest, AStreamThatCannotSeekLoadsInPiecesAndACutOneGivesItsBlockBack) {
    const std::vector<u8> file = ccmFile(ccmSpheres(70));
    for (u32 piece : {1u, 5u, 64u, 5000u}) {
        SCOPED_TRACE(piece);
        rChainCollision shapes;
        PieceStream whole(file, piece, false);
        ASSERT_TRUE(shapes.load(&whole));
        ASSERT_EQ(shapes.getShapeNum(), 70u);
        EXPECT_EQ(std::memcmp(shapes.getShapes(), file.data() + 12, 70 * 64), 0);

        const size_t allocations = memory().calls.size();
        PieceStream cut(prefix(file, file.size() - 1), piece, false);
        EXPECT_FALSE(shapes.load(&cut));
        EXPECT_TRUE(holdsNoShapes(shapes));
        EXPECT_EQ(memory().calls.size(), allocations + 1);
        EXPECT_TRUE(memory().live.empty());
    }
}

TEST_F(ChainCollisionResourceTest, NoMemoryRefusesTheFileAndTheNextLoadSucceeds) {
    rChainCollision shapes;
    ASSERT_TRUE(loadBytes(shapes, handMadeCcmFile()));
    memory().failAll = true;
    const u32 gen = shapes.mGen;
    EXPECT_FALSE(loadBytes(shapes, ccmFile(ccmSpheres(3))));
    EXPECT_NE(shapes.mGen, gen);
    EXPECT_TRUE(holdsNoShapes(shapes));
    EXPECT_TRUE(memory().live.empty());
    memory().failAll = false;
    ASSERT_TRUE(loadBytes(shapes, ccmFile(ccmSpheres(3))));
    EXPECT_EQ(shapes.getShapeNum(), 3u);
}

} // namespace

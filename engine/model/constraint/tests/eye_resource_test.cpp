/*
 * Checks the reading of the binary "eye" resource: which files are accepted, where each value
 * lands and what the resource holds after a refused or short file. A file image is written value
 * by value here, so it serves as an independent check of the shared fixture builder, then goes
 * through an in-memory stream into load(). A refusal brings back the unload values, while a file
 * cut after its header still counts as loaded.
 */
#include "engine/model/constraint/eye_resource.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/constraint/tests/recording_constraint.h"
#include "tests/fixtures/model/constraint_files.h"
#include "tests/fixtures/model/fixture_bytes.h"

#include <gtest/gtest.h>

#include <vector>

// The test program's registrations: the resource classes test their kind through their parents.
namespace {

using model_fixtures::FixtureBytes;

// An "eye" file with every value distinct, written byte by byte in the file's order.
std::vector<u8> eyeFile(u32 magic = 0x00455945, u32 version = 0) {
    // Two header words and twelve value words of 4 bytes each make the 56 bytes that the tests
    // expect.
    FixtureBytes f;
    f.w(magic);
    f.w(version);
    f.w(11);   // mID
    f.w(222);  // mPri
    f.f(1.5f); // mTargetPos
    f.f(-2.5f);
    f.f(3.25f);
    f.w(17); // mTargetJointNo
    f.w(21); // mREyeJointNo
    f.w(22); // mLEyeJointNo
    f.f(10.0f);
    f.f(20.0f);
    f.f(30.0f);
    f.f(40.0f);
    return f.bytes;
}

bool load(rCnsLookAtEyeball& eye, std::vector<u8> bytes) {
    // The stream reads the by-value copy, which lives until load() has returned.
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return eye.load(&stream);
}

// mPri and mID are left out, so a caller that needs them must check them itself.
void expectUnloaded(const rCnsLookAtEyeball& eye) {
    EXPECT_EQ(eye.mTargetPos.x, 0.0f);
    EXPECT_EQ(eye.mTargetPos.z, 0.0f);
    EXPECT_EQ(eye.mTargetJointNo, 255u);
    EXPECT_EQ(eye.mREyeJointNo, 255u);
    EXPECT_EQ(eye.mLEyeJointNo, 255u);
    EXPECT_EQ(eye.mRotLimitInside, 180.0f);
    EXPECT_EQ(eye.mRotLimitOutside, 180.0f);
    EXPECT_EQ(eye.mRotLimitUp, 180.0f);
    EXPECT_EQ(eye.mRotLimitDown, 180.0f);
}

TEST(EyeResourceTest, TheFileBuilderWritesTheFileByteForByte) {
    // The third and fourth numbers of the first group are mID and mPri; the fixture puts the magic
    // in itself, since the first number is 0 here and the bytes still match.
    const std::vector<u8> built = model_fixtures::eyeFile({0, 0, 11, 222}, {1.5f, -2.5f, 3.25f}, 17, 21, 22,
                                                          {10.0f, 20.0f, 30.0f, 40.0f});
    EXPECT_EQ(built.size(), 56u);
    EXPECT_EQ(built, eyeFile());
}

TEST(EyeResourceTest, ANewResourceHoldsTheUnloadValues) {
    rCnsLookAtEyeball eye;
    expectUnloaded(eye);
    EXPECT_EQ(eye.mPri, 1000u);
    EXPECT_EQ(eye.mID, 0u);
    EXPECT_EQ(eye.mAttr, 16u);
    EXPECT_STREQ(eye.getExt(), "eye");
    EXPECT_FALSE(eye.createDefault());
    EXPECT_TRUE(eye.postLoad());
}

TEST(EyeResourceTest, AFileLoadsItsElevenValuesInOrder) {
    rCnsLookAtEyeball eye;
    std::vector<u8> bytes = eyeFile();
    ASSERT_EQ(bytes.size(), 56u);
    bytes.resize(60, 0xEE); // bytes past the record are not read
    ASSERT_TRUE(load(eye, bytes));
    EXPECT_EQ(eye.mID, 11u);
    EXPECT_EQ(eye.mPri, 222u);
    EXPECT_EQ(eye.mTargetPos.x, 1.5f);
    EXPECT_EQ(eye.mTargetPos.y, -2.5f);
    EXPECT_EQ(eye.mTargetPos.z, 3.25f);
    EXPECT_EQ(eye.mTargetJointNo, 17u);
    EXPECT_EQ(eye.mREyeJointNo, 21u);
    EXPECT_EQ(eye.mLEyeJointNo, 22u);
    EXPECT_EQ(eye.mRotLimitInside, 10.0f);
    EXPECT_EQ(eye.mRotLimitOutside, 20.0f);
    EXPECT_EQ(eye.mRotLimitUp, 30.0f);
    EXPECT_EQ(eye.mRotLimitDown, 40.0f);
}

TEST(EyeResourceTest, AWrongMagicOrVersionIsRefusedWithTheUnloadValues) {
    const struct {
        const char* name;
        u32 magic, version;
    } cases[] = {
        {"version 1", 0x00455945, 1}, {"lower-case eye", 0x00657965, 0}, {"no zero byte", 0x20455945, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rCnsLookAtEyeball eye;
        // A good file is loaded first, so the unload values afterwards must come from the refusal
        // and not from a fresh object.
        ASSERT_TRUE(load(eye, eyeFile()));
        EXPECT_FALSE(load(eye, eyeFile(c.magic, c.version)));
        expectUnloaded(eye);
    }
    rCnsLookAtEyeball eye;
    EXPECT_FALSE(eye.load(nullptr));
    EXPECT_FALSE(load(eye, {}));
    // A version the file cuts short was never read: no header.
    std::vector<u8> cut = eyeFile();
    // Seven bytes are the whole magic and three of the version's four.
    cut.resize(7);
    EXPECT_FALSE(load(eye, cut));
}

// What the file does not hold keeps its unload value, a value cut in two included.
TEST(EyeResourceTest, AFileCutShortAfterItsHeaderLoadsWhatItHolds) {
    std::vector<u8> bytes = eyeFile();
    // 8 bytes of header, 8 of mID and mPri and 12 of mTargetPos make 28, which leaves two for the
    // joint number.
    bytes.resize(30); // through mTargetPos and half of mTargetJointNo
    rCnsLookAtEyeball eye;
    ASSERT_TRUE(load(eye, bytes));
    EXPECT_EQ(eye.mPri, 222u);
    EXPECT_EQ(eye.mTargetPos.z, 3.25f);
    // The two bytes present (17, 0) over the unload value's 255, 0, 0, 0.
    EXPECT_EQ(eye.mTargetJointNo, 17u);
    EXPECT_EQ(eye.mREyeJointNo, 255u);
    EXPECT_EQ(eye.mRotLimitDown, 180.0f);
}

TEST(EyeResourceTest, CaptureFromUnitCopiesOnlyPriorityAndId) {
    constraint_test::RecordingConstraint unit(nullptr, "unit", 700);
    unit.mID = 3;
    rCnsLookAtEyeball eye;
    ASSERT_TRUE(load(eye, eyeFile()));
    // 700 and 3 replace the 222 and 11 from the file; everything else checked below is still the
    // loaded value.
    eye.captureFromUnit(&unit);
    EXPECT_EQ(eye.mPri, 700u);
    EXPECT_EQ(eye.mID, 3u);
    EXPECT_EQ(eye.mTargetPos.y, -2.5f);
    EXPECT_EQ(eye.mTargetJointNo, 17u);
    EXPECT_EQ(eye.mLEyeJointNo, 22u);
    EXPECT_EQ(eye.mRotLimitUp, 30.0f);
}

} // namespace

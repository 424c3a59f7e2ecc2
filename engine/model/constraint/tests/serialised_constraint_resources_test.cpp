/*
 * Saves constraint resources to memory, loads the bytes into other instances and compares the
 * fields or the re-saved bytes. Files come from a resource's own save or, for the tiny IK and for
 * IK files with a chosen joint count, from objectFile, which also takes the header value. The
 * refusal tests rest on one rule: a load that fails must leave the target exactly as it was, even
 * if the fault comes after properties that were already read. They check this by serialising the
 * target before and after the load.
 */
#include "engine/model/constraint/serialised_constraint_resources.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/constraint_files.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using constraint_test::loadBytes;
using constraint_test::prefix;
using model_fixtures::objectFile;

// An empty vector stands for a failed save, so callers must rule it out before they compare
// results. Only the bytes up to tell() are taken, since that is how much was written.
std::vector<u8> savedConstraintBytes(cResource& resource) {
    DvMemoryStream out;
    if (!resource.save(&out))
        return {};
    return std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell());
}

// Compares exactly, as a float that is stored and read back must keep its value. The fourth
// component is not checked.
void expectConstraintVector(const Vector3& v, f32 x, f32 y, f32 z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST(SerialisedConstraintResourceTest, AJointOffsetReadsBackEveryFieldItWrote) {
    rCnsJointOffset written;
    written.mID = 12;
    written.mPri = 345;
    written.mOrder = 4;
    written.mRot = {0.5f, -1.0f, 2.0f, 0.0f};
    written.mScl = {2.0f, 3.0f, 4.0f, 0.0f};
    written.mTrans = {-7.0f, 8.0f, 9.5f, 0.0f};
    written.mJoint = 77;
    const std::vector<u8> file = savedConstraintBytes(written);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], 'V');
    // Both header numbers are 16-bit with the low byte first; the shift binds tighter than the OR,
    // so bytes 15 and 0 give 15.
    EXPECT_EQ(file[4] | file[5] << 8, 15); // version
    EXPECT_EQ(file[6] | file[7] << 8, 0);  // header value

    rCnsJointOffset read;
    expectConstraintVector(read.mScl, 1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(loadBytes(read, file));
    EXPECT_EQ(read.mID, 12u);
    EXPECT_EQ(read.mPri, 345u);
    EXPECT_EQ(read.mOrder, 4u);
    expectConstraintVector(read.mRot, 0.5f, -1.0f, 2.0f);
    expectConstraintVector(read.mScl, 2.0f, 3.0f, 4.0f);
    expectConstraintVector(read.mTrans, -7.0f, 8.0f, 9.5f);
    EXPECT_EQ(read.mJoint, 77u);
}

TEST(SerialisedConstraintResourceTest, AMatrixAndAnIKReadBackWhatTheyWrote) {
    rCnsMatrix matrix;
    EXPECT_EQ(matrix.mMat.m[0][0], 1.0f);
    EXPECT_EQ(matrix.mMat.m[3][3], 1.0f);
    EXPECT_EQ(matrix.mMat.m[0][1], 0.0f);
    matrix.mJoint = 9;
    matrix.mMat.m[3][0] = 5.0f;
    rCnsMatrix matrixRead;
    ASSERT_TRUE(loadBytes(matrixRead, savedConstraintBytes(matrix)));
    EXPECT_EQ(matrixRead.mJoint, 9u);
    EXPECT_EQ(matrixRead.mMat.m[3][0], 5.0f);
    EXPECT_EQ(matrixRead.mMat.m[2][2], 1.0f);

    rCnsIK ik;
    ik.mJointNum = 16;
    // Slot 15 is the last one a file may use, 16 being the largest joint count that loads. Slot 3
    // is left alone and has to read back as its start value, -1.
    ik.mJoint[15].mJntNo = 40;
    ik.mJoint[15].mReverse = true;
    ik.mJoint[15].mScaleOffset = 0.25f;
    ik.mJoint[2].mRotMax = 30.0f;
    ik.mGroundLevel = 3.0f;
    ik.mCenterPosOffset = {1.0f, 2.0f, 3.0f};
    ik.mUseScale = false;
    rCnsIK ikRead;
    ASSERT_TRUE(loadBytes(ikRead, savedConstraintBytes(ik)));
    EXPECT_EQ(ikRead.mJointNum, 16);
    EXPECT_EQ(ikRead.mJoint[15].mJntNo, 40);
    EXPECT_TRUE(ikRead.mJoint[15].mReverse);
    EXPECT_EQ(ikRead.mJoint[15].mScaleOffset, 0.25f);
    EXPECT_EQ(ikRead.mJoint[2].mRotMax, 30.0f);
    EXPECT_EQ(ikRead.mJoint[3].mJntNo, -1);
    EXPECT_EQ(ikRead.mGroundLevel, 3.0f);
    EXPECT_EQ(ikRead.mCenterPosOffset.z, 3.0f);
    EXPECT_FALSE(ikRead.mUseScale);
}

TEST(SerialisedConstraintResourceTest, NewResourcesHoldTheirStartValues) {
    rCnsIK ik;
    EXPECT_STREQ(ik.getExt(), "ik");
    EXPECT_EQ(ik.mJointNum, 3);
    for (const rCnsIK::JointInfo& joint : ik.mJoint) {
        EXPECT_EQ(joint.mJntNo, -1);
        EXPECT_EQ(joint.mScaleOffset, 1.0f);
    }
    EXPECT_EQ(ik.mGroundLevel, -100000000.0f);
    EXPECT_EQ(ik.mCenterRefJntNo, -1);
    EXPECT_EQ(ik.mOffsetMat.m[1][1], 1.0f);
    EXPECT_EQ(ik.mAttr, ResourceAttr::Native);

    rCnsTinyIK tik;
    EXPECT_STREQ(tik.getExt(), "tik");
    for (u32 joint : tik.mJointNo)
        EXPECT_EQ(joint, 255u);
    EXPECT_EQ(tik.mCashTargetJntNo, -1);
    EXPECT_EQ(tik.mIKDir, 6);
    EXPECT_EQ(tik.mFitUp, 7);
    EXPECT_EQ(tik.mCollisionParam.mTypeMask, 0x7fffffffu);
    EXPECT_EQ(tik.mCollisionParam.mGroupMask, 1u);
    EXPECT_EQ(tik.mCollisionParam.mAttributeMask, 0x3fffffffu);
    EXPECT_EQ(tik.mCollisionParam.mIterationLimit, 10);
    EXPECT_EQ(tik.mCollisionParam.mResponseFlags, 0u);
    EXPECT_EQ(tik.mCollisionParam.mAdjustOption, 1);
    // rCnsTinyIK has an mAttr of its own that hides the one in cResource, so the base's needs the
    // qualified name. The two hold different values.
    EXPECT_EQ(tik.cResource::mAttr, ResourceAttr::Native);
    EXPECT_EQ(tik.mAttr, 0u);
}

// The tiny IK has no save of its own: its file is the object writer's.
TEST(SerialisedConstraintResourceTest, ATinyIKFileCarriesItsSettingsButNoPriorityOrIdentifier) {
    rCnsTinyIK written;
    written.mPri = 5;
    written.mID = 6;
    written.mAttr = 0xABC;
    written.mJointNo[3] = 17;
    written.mFitBlendMode = 2;
    written.mCashRange = 50.0f;
    written.mCollisionParam.mTypeMask = 0x11;
    written.mCollisionParam.mGroupMask = 0x22;
    written.mCollisionParam.mAttributeMask = 0x33;
    DvMemoryStream out;
    // save reports failure for this class, so the bytes have to come from objectFile with the tiny
    // IK's header value.
    EXPECT_FALSE(written.save(&out));
    const std::vector<u8> file = objectFile(written, kCnsTinyIKFileValue);
    ASSERT_FALSE(file.empty());

    rCnsTinyIK read;
    ASSERT_TRUE(loadBytes(read, file));
    EXPECT_EQ(read.mAttr, 0xABCu);
    EXPECT_EQ(read.mJointNo[3], 17u);
    EXPECT_EQ(read.mJointNo[0], 255u);
    EXPECT_EQ(read.mFitBlendMode, 2);
    EXPECT_EQ(read.mCashRange, 50.0f);
    EXPECT_EQ(read.mCollisionParam.mTypeMask, 0x11u);
    EXPECT_EQ(read.mCollisionParam.mGroupMask, 0x22u);
    EXPECT_EQ(read.mCollisionParam.mAttributeMask, 0x33u);
    // The file does not carry the 5 and 6 set above; the new resource keeps its own 1000 and 0.
    EXPECT_EQ(read.mPri, 1000u);
    EXPECT_EQ(read.mID, 0u);
    EXPECT_EQ(read.cResource::mAttr, ResourceAttr::Native);

    // Another kind's header value.
    rCnsTinyIK other;
    // The properties are the same as before and only the header value differs, which is enough for
    // a refusal.
    EXPECT_FALSE(loadBytes(other, objectFile(written, kCnsIKFileValue)));
    EXPECT_EQ(other.mAttr, 0u);
}

// Both members are functions, so each call builds a new file or resource and no case sees what
// another left behind.
struct ObjectFileRefusalCase {
    const char* what;
    std::function<std::vector<u8>()> file;
    std::function<std::unique_ptr<cResource>()> target;
};

// Each target is changed from its start values first, so "unchanged" is not "as new".
std::unique_ptr<cResource> changedIKResource() {
    auto ik = std::make_unique<rCnsIK>();
    ik->mJointNum = 2;
    ik->mJoint[0].mJntNo = 4;
    ik->mPri = 7;
    return ik;
}

std::unique_ptr<cResource> changedMatrixResource() {
    auto matrix = std::make_unique<rCnsMatrix>();
    matrix->mJoint = 3;
    matrix->mMat.m[3][1] = 2.0f;
    matrix->mID = 8;
    return matrix;
}

// The ground level of 1 differs from the start value that changedIKResource keeps, so a property
// stored by a refused load would show up.
std::vector<u8> ikFileWithJointNum(s32 jointNum) {
    rCnsIK ik;
    ik.mJointNum = jointNum;
    ik.mGroundLevel = 1.0f;
    return objectFile(ik, kCnsIKFileValue);
}

TEST(SerialisedConstraintResourceTest,
     FilesOfAnotherKindOrClassOrJointCountAreRefusedLeavingTheResourceUnchanged) {
    const ObjectFileRefusalCase cases[] = {
        {"a matrix file into an IK",
         [] {
             rCnsMatrix m;
             return savedConstraintBytes(m);
         },
         changedIKResource},
        {"a joint-offset file into a matrix",
         [] {
             rCnsJointOffset j;
             j.mJoint = 50;
             return savedConstraintBytes(j);
         },
         changedMatrixResource},
        {"an IK with 17 joints", [] { return ikFileWithJointNum(17); }, changedIKResource},
        {"an IK with -1 joints", [] { return ikFileWithJointNum(-1); }, changedIKResource},
        {"version 14",
         [] {
             rCnsMatrix m;
             std::vector<u8> file = savedConstraintBytes(m);
             file[4] = 14;
             return file;
         },
         changedMatrixResource},
        {"an empty file", [] { return std::vector<u8>(); }, changedMatrixResource},
        // Whole, but inconsistent after the properties before it were read.
        {"an IK whose last property's count its data does not back",
         [] {
             std::vector<u8> file = ikFileWithJointNum(4);
             // The last 16 bytes are a 4-byte count and three 4-byte floats. The count is 1 with
             // its low byte first, so setting its top byte to 0x7F makes it 0x7F000001, over two
             // thousand million elements with 12 bytes left. The earlier properties are intact, so
             // the fault is met only at the end.
             const size_t count = file.size() - 16; // "mTransScale": a count and three floats
             EXPECT_EQ(file[count], 1);
             file[count + 3] = 0x7F;
             return file;
         },
         changedIKResource},
    };
    for (const ObjectFileRefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<cResource> resource = c.target();
        const std::vector<u8> before = savedConstraintBytes(*resource);
        // Two failed saves would both be empty and compare equal, so an empty result has to stop
        // the test here.
        ASSERT_FALSE(before.empty());
        EXPECT_FALSE(loadBytes(*resource, c.file()));
        EXPECT_EQ(savedConstraintBytes(*resource), before);
    }
    // The largest joint count loads.
    rCnsIK ik;
    ASSERT_TRUE(loadBytes(ik, ikFileWithJointNum(16)));
    EXPECT_EQ(ik.mJointNum, 16);
    EXPECT_EQ(ik.mGroundLevel, 1.0f);
}

// Every cut of each kind's file, under the address sanitizer: refused, and the resource as it was
// (the reader stores properties as it meets them, so a cut inside the root must not leave a part).
TEST(SerialisedConstraintResourceTest, EveryCutOfAFileIsRefusedWithNothingHalfLoaded) {
    rCnsIK ik;
    ik.mJointNum = 5;
    ik.mJoint[4].mJntNo = 3;
    rCnsJointOffset offset;
    offset.mJoint = 2;
    rCnsTinyIK tik;
    tik.mAttr = 9;
    // The lambdas hold references to offset, tik and ik, which must therefore outlive this array
    // and keep their values while it is used.
    const ObjectFileRefusalCase files[] = {
        {"mtx", [] { return savedConstraintBytes(*changedMatrixResource()); },
         [] { return std::make_unique<rCnsMatrix>(); }},
        {"jof", [&] { return savedConstraintBytes(offset); },
         [] { return std::make_unique<rCnsJointOffset>(); }},
        {"tik", [&] { return objectFile(tik, kCnsTinyIKFileValue); },
         [] { return std::make_unique<rCnsTinyIK>(); }},
        {"ik", [&] { return savedConstraintBytes(ik); }, [] { return std::make_unique<rCnsIK>(); }},
    };
    for (const ObjectFileRefusalCase& c : files) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> file = c.file();
        ASSERT_FALSE(file.empty());
        std::unique_ptr<cResource> fresh = c.target();
        // objectFile is used for the comparison because save fails for the tiny IK. The header
        // value 0 is arbitrary but has to be the same on both sides.
        const std::vector<u8> asNew = objectFile(*fresh, 0);
        // Runs from no bytes at all to one byte short of the whole file, with a new target for
        // each cut.
        for (size_t size = 0; size < file.size(); ++size) {
            SCOPED_TRACE(size);
            std::unique_ptr<cResource> resource = c.target();
            EXPECT_FALSE(loadBytes(*resource, prefix(file, size)));
            EXPECT_EQ(objectFile(*resource, 0), asNew);
        }
        std::unique_ptr<cResource> whole = c.target();
        EXPECT_TRUE(loadBytes(*whole, file));
        // Each source differs from a new resource in at least one field, so the whole file must
        // change the target. Without this, a loader that stored nothing would also pass the loop
        // above.
        EXPECT_NE(objectFile(*whole, 0), asNew);
    }
}

} // namespace

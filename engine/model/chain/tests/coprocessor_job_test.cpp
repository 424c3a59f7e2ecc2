#include "engine/model/chain/coprocessor_job.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/geometry/geometry_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr f32 kJobHalfRoot2 = 0.70710678f;

// The bytes of `value` as they lie, to tell whether anything wrote them.
template <class T> std::vector<u8> jobBytes(const T& value) {
    const u8* p = reinterpret_cast<const u8*>(&value);
    return std::vector<u8>(p, p + sizeof value);
}

// A two-node strand as its owner would hand it to the job: node 0 fixed on joint 0 at the origin (a
// root), node 1 free on joint 1 one unit below it (a tip, linked up to node 0 at rest length 1); the
// joint map takes joint numbers 0 and 1 to pose records 0 and 1, every other number to none. Four
// collision shapes, one of each kind, far from the strand.
struct ChainJobRig {
    struct alignas(16) ChainImage {
        ChainInfo info;
        ChainNode nodes[2];
    };

    ChainSolveBlock block;
    ChainImage chain = {};
    ChainNodeWork work[2];
    u8 jointMap[256];
    JointPose in[2];
    JointPose out[2];
    ChainColRecord colRecord = {};
    ChainColShapeWork shapes[4];
    DvGeomSphere sphere;
    DvGeomCapsule capsule;
    DvGeomAABB box;
    DvGeomAABB rotatedBox;

    ChainJobRig() {
        block.mCP.mSolve = 1;
        block.mCP.mRandomDumpingFlag = 0;
        chain.info.mNodeNum = 2;
        chain.info.mType = 0;
        chain.info.mNodeOffset = static_cast<s32>(offsetof(ChainImage, nodes));
        chain.info.mGravityScale = 1.0f;
        chain.info.mTimeRate = 1.0f;
        chain.info.mDampingScale = 1.0f;
        chain.nodes[0].mFlags = ChainNode::kFlagFixed;
        chain.nodes[0].mJointNo = 0;
        chain.nodes[1].mJointNo = 1;
        chain.nodes[1].mLinkNum = 1;
        chain.nodes[1].mLinkJointNo[0] = 0;
        chain.nodes[1].mMass = 1.0f;

        work[0].mRole = ChainNodeWork::kRoleRoot;
        work[0].mJointNo = 0;
        work[1].mRole = ChainNodeWork::kRoleTip;
        work[1].mJointNo = 1;
        work[1].mPos = {0.0f, -1.0f, 0.0f, 0.0f};
        work[1].mOldPos = work[1].mPos;
        work[1].mLinkNode[0] = 0;
        work[1].mLinkType[0] = ChainNodeWork::kLinkShallower;
        work[1].mLinkDir[0] = {0.0f, 1.0f, 0.0f, 0.0f};
        work[1].mLinkLength[0] = 1.0f;
        work[1].mBendLength[0] = 1.0f;

        std::memset(jointMap, 0xFF, sizeof jointMap);
        jointMap[0] = 0;
        jointMap[1] = 1;
        in[1].mMatrix.m[3][1] = -1.0f;
        in[1].mTrans = {0.0f, -1.0f, 0.0f, 0.0f};
        out[1].mMatrix = in[1].mMatrix;

        colRecord.mHitCode = 0xC0DE;
        sphere.mMargin = 0.5f;
        sphere.mSphere.pos = {100.0f, 0.0f, 0.0f};
        sphere.mSphere.r = 0.25f;
        capsule.mCapsule.p0 = {100.0f, 1.0f, 0.0f, 0.0f};
        capsule.mCapsule.p1 = {100.0f, 2.0f, 0.0f, 0.0f};
        capsule.mCapsule.r = 0.125f;
        box.mAABB.minpos = {99.0f, 0.0f, 0.0f, 0.0f};
        box.mAABB.maxpos = {101.0f, 1.0f, 2.0f, 0.0f};
        rotatedBox.mMargin = 0.0f;
        rotatedBox.mAABB.minpos = {-101.0f, -1.0f, -1.0f, 0.0f};
        rotatedBox.mAABB.maxpos = {-99.0f, 1.0f, 1.0f, 0.0f};
        DvGeometry* geometry[4] = {&sphere, &capsule, &box, &rotatedBox};
        for (u32 i = 0; i < 4; ++i) {
            shapes[i].mFlags = ChainColRecord::kFlagFollowJoint;
            shapes[i].mKind = i;
            shapes[i].mpShape = geometry[i];
        }
        block.mCP.mColInfoNum = 4;
    }

    void bind(cChainJob& job) {
        job.setInputBuffer(0, &block);
        job.setInputBuffer(1, &chain.info);
        job.setInputBuffer(2, jointMap);
        job.setInputBuffer(3, &colRecord);
        job.setInputBuffer(4, shapes);
        job.setInputBuffer(5, work);
        job.setInOutBuffer(0, in);
        job.setInOutBuffer(1, out);
    }
};

// The job's copies come from the GLOBAL category; a recording allocator stands behind it.
class CoprocessorJobTest : public ::testing::Test {
protected:
    CoprocessorJobTest() { rig.bind(job); }

    RecordingAllocator global;
    ScopedAllocatorEntry globalEntry{kMemGlobal, &global};
    ChainJobRig rig;
    cChainJob job;
};

TEST(CoprocessorObjectTest, ANewJobHasBehaviourFourNoSizeAndEveryDescriptorCleared) {
    cChainJob job;
    EXPECT_EQ(job.mBehavior, 4u);
    EXPECT_EQ(job.mSizeLS, 0u);
    for (const CoprocessorObject::TransferEntry& e : job.mTransfer)
        EXPECT_TRUE(e.mWord0 == 0 && e.mWord1 == 0);
    for (const CoprocessorBuffer& b : job.mInput)
        EXPECT_TRUE(b.mpAddress == nullptr && b.mWord0 == 0 && b.mWord1 == 0 && b.mFlag == 0);
    for (const CoprocessorBuffer& b : job.mInOut)
        EXPECT_TRUE(b.mpAddress == nullptr && b.mWord0 == 0 && b.mWord1 == 0 && b.mFlag == 0);
    EXPECT_EQ(job.mppColGeom, nullptr);
    EXPECT_EQ(job.mpParam, nullptr);
    EXPECT_EQ(job.mpJointOut, nullptr);
    // The chain job has no class record of its own.
    EXPECT_EQ(job.getDTI(), &CoprocessorObject::sDTI);

    job.setBehavior(1);
    job.mSizeLS = 96;
    DvPropertyList list;
    job.registerProperties(&list);
    ASSERT_EQ(list.count(), 2u);
    const DvProperty* behavior = list.getAt(0);
    const DvProperty* size = list.getAt(1);
    EXPECT_STREQ(behavior->mName, "mBehavior");
    EXPECT_EQ(behavior->propertyType(), PropertyType::U32);
    EXPECT_EQ(behavior->attributes(), 0u);
    EXPECT_EQ(behavior->getU32(), 1u);
    EXPECT_STREQ(size->mName, "mSizeLS");
    EXPECT_EQ(size->propertyType(), PropertyType::U32);
    EXPECT_EQ(size->attributes(), 0x1u);
    EXPECT_EQ(size->getU32(), 96u);
}

TEST(CoprocessorObjectTest, DescriptorsAreReachedByIndexAndNothingPastThem) {
    cChainJob job;
    u8 cells[CoprocessorObject::kInOutBuffers];
    for (u32 i = 0; i < CoprocessorObject::kInputBuffers; ++i)
        job.setInputBuffer(i, &cells[i]);
    for (u32 i = 0; i < CoprocessorObject::kInOutBuffers; ++i)
        job.setInOutBuffer(i, &cells[CoprocessorObject::kInOutBuffers - 1 - i]);
    job.setInputBuffer(CoprocessorObject::kInputBuffers, &cells[0]);
    job.setInOutBuffer(CoprocessorObject::kInOutBuffers, &cells[0]);
    for (u32 i = 0; i < CoprocessorObject::kInputBuffers; ++i)
        EXPECT_EQ(job.getInputBuffer(i), &cells[i]);
    for (u32 i = 0; i < CoprocessorObject::kInOutBuffers; ++i)
        EXPECT_EQ(job.getInOutBuffer(i), &cells[CoprocessorObject::kInOutBuffers - 1 - i]);
    EXPECT_EQ(job.getInputBuffer(CoprocessorObject::kInputBuffers), nullptr);
    EXPECT_EQ(job.getInOutBuffer(CoprocessorObject::kInOutBuffers), nullptr);
    EXPECT_EQ(job.getInOutBuffer(0xFFFFFFFF), nullptr);
    EXPECT_EQ(job.mInOut[CoprocessorObject::kInOutBuffers - 1].mpAddress, &cells[0]);
}

// Each work binds the descriptors it reads and leaves the other pointers as they were; a type
// past 4 binds nothing and does nothing.
TEST_F(CoprocessorJobTest, EachJobTypeBindsTheDescriptorsItReads) {
    struct Case {
        u32 type;
        bool param, info, map, colInfo, shapes, work, in, out;
    };
    const Case cases[] = {
        {cChainJob::kJobForces, true, true, true, false, false, true, true, false},
        {cChainJob::kJobShapeCollision, true, true, false, true, true, true, false, false},
        {cChainJob::kJobAngleLimit, true, true, true, false, false, true, true, false},
        {cChainJob::kJobWriteBack, true, true, true, false, false, true, true, true},
        {cChainJob::kJobSimulate, true, true, true, true, true, true, true, true},
        {5, false, false, false, false, false, false, false, false},
        {0xFFFFFFFF, false, false, false, false, false, false, false, false},
    };
    rig.block.mCP.mColInfoNum = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cChainJob fresh;
        rig.bind(fresh);
        fresh.mJobType = c.type;
        fresh.clearWork();
        fresh.run();
        EXPECT_EQ(fresh.mpParam, c.param ? &rig.block : nullptr);
        EXPECT_EQ(fresh.mpChainInfo, c.info ? &rig.chain.info : nullptr);
        EXPECT_EQ(fresh.mpJointMap, c.map ? rig.jointMap : nullptr);
        EXPECT_EQ(fresh.mpColInfo, c.colInfo ? &rig.colRecord : nullptr);
        EXPECT_EQ(fresh.mpColShape, c.shapes ? rig.shapes : nullptr);
        EXPECT_EQ(fresh.mpNodeWork, c.work ? rig.work : nullptr);
        EXPECT_EQ(fresh.mpJointIn, c.in ? rig.in : nullptr);
        EXPECT_EQ(fresh.mpJointOut, c.out ? rig.out : nullptr);
        fresh.releaseWork();
        EXPECT_EQ(fresh.mJobType, c.type) << "only read";
    }
    EXPECT_TRUE(global.calls.empty()) << "no shapes, no copies";

    // A type past 4 copies nothing even with shapes to copy.
    rig.block.mCP.mColInfoNum = 4;
    job.mJobType = 5;
    job.run();
    job.releaseWork();
    EXPECT_EQ(job.mppColGeom, nullptr);
    EXPECT_TRUE(global.calls.empty());
}

// A work whose records are not all there does nothing: no copies, no node, pose or hit code
// touched.
TEST_F(CoprocessorJobTest, AWorkMissingADescriptorItReadsDoesNothing) {
    struct Case {
        u32 type;
        bool input; // else in-out
        u32 index;
    };
    const Case cases[] = {
        {cChainJob::kJobForces, true, 0},         {cChainJob::kJobForces, true, 2},
        {cChainJob::kJobForces, false, 0},        {cChainJob::kJobShapeCollision, true, 1},
        {cChainJob::kJobShapeCollision, true, 3}, {cChainJob::kJobShapeCollision, true, 4},
        {cChainJob::kJobShapeCollision, true, 5}, {cChainJob::kJobAngleLimit, true, 5},
        {cChainJob::kJobWriteBack, false, 1},     {cChainJob::kJobSimulate, true, 3},
        {cChainJob::kJobSimulate, true, 4},       {cChainJob::kJobSimulate, false, 1},
    };
    rig.work[1].mPos = {1.0f, 0.0f, 0.0f, 0.0f};
    rig.work[1].mForce = {0.0f, 5.0f, 0.0f, 0.0f};
    rig.chain.info.mType = ChainInfo::kTypeLinkSprings;
    rig.block.mCP.mMotionBlendRatio = 0.5f;
    rig.sphere.mSphere.pos = {1.0f, 0.0f, 0.0f};
    job.mColShapeStep = 1;
    job.mColShapeCollision = 1;
    const std::vector<u8> work = jobBytes(rig.work), out = jobBytes(rig.out), shapes = jobBytes(rig.shapes);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.input ? " input " : " in-out ") << c.index);
        cChainJob broken;
        rig.bind(broken);
        broken.mColShapeStep = 1;
        broken.mColShapeCollision = 1;
        if (c.input)
            broken.setInputBuffer(c.index, nullptr);
        else
            broken.setInOutBuffer(c.index, nullptr);
        broken.mJobType = c.type;
        broken.run();
        EXPECT_EQ(broken.mppColGeom, nullptr);
        EXPECT_EQ(broken.mHitCode, 0u);
        EXPECT_EQ(jobBytes(rig.work), work);
        EXPECT_EQ(jobBytes(rig.out), out);
        EXPECT_EQ(jobBytes(rig.shapes), shapes);
        broken.releaseWork();
    }
    EXPECT_TRUE(global.calls.empty());
}

// The shapes' geometries are copied by kind, each into a geometry of its own class from the GLOBAL
// memory: 32, 64, 48 and 48 bytes, the same data as the source after the first word.
TEST_F(CoprocessorJobTest, TheShapesAreCopiedByKindFromTheGlobalMemory) {
    const DvGeometry* sources[4] = {&rig.sphere, &rig.capsule, &rig.box, &rig.rotatedBox};
    const u32 sizes[4] = {32, 64, 48, 48};
    const DvDTI* classes[4] = {&DvGeomSphere::sDTI, &DvGeomCapsule::sDTI, &DvGeomAABB::sDTI,
                               &DvGeomAABB::sDTI};
    for (u32 type : {cChainJob::kJobShapeCollision, cChainJob::kJobSimulate}) {
        SCOPED_TRACE(type);
        global.calls.clear();
        job.mJobType = type;
        job.clearWork();
        job.run();
        ASSERT_NE(job.mppColGeom, nullptr);
        EXPECT_EQ(job.mColGeomNum, 4u);
        ASSERT_EQ(global.calls.size(), 5u);
        EXPECT_EQ(global.calls[0].size, 4 * sizeof(DvGeometry*));
        EXPECT_EQ(static_cast<void*>(job.mppColGeom), global.calls[0].result);
        for (u32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const RecordingAllocator::Call& call = global.calls[i + 1];
            EXPECT_EQ(call.size, sizes[i]);
            EXPECT_EQ(call.alignment, 16u);
            DvGeometry* copy = job.mppColGeom[i];
            ASSERT_EQ(static_cast<void*>(copy), call.result);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(copy) + sizeof(void*),
                                  reinterpret_cast<const u8*>(sources[i]) + sizeof(void*),
                                  sizes[i] - sizeof(void*)),
                      0);
            EXPECT_EQ(copy->getDTI(), classes[i]) << "answers as a geometry of its kind";
        }
        EXPECT_EQ(static_cast<DvGeomSphere*>(job.mppColGeom[0])->mMargin, 0.5f);
        EXPECT_EQ(static_cast<DvGeomCapsule*>(job.mppColGeom[1])->mCapsule.p1.y, 2.0f);
        EXPECT_EQ(static_cast<DvGeomAABB*>(job.mppColGeom[3])->mAABB.minpos.x, -101.0f);
        EXPECT_EQ(static_cast<DvGeomAABB*>(job.mppColGeom[3])->mMargin, 0.0f);
        job.releaseWork();
    }
}

// releaseWork gives back every copy and then the array, once: a second call, or one without
// copies, frees nothing; a type other than 1 and 4 frees nothing either.
TEST_F(CoprocessorJobTest, ReleaseWorkFreesTheCopiesOnceAndOnlyAfterTheCopyingTypes) {
    job.mJobType = cChainJob::kJobShapeCollision;
    job.clearWork();
    job.releaseWork();
    EXPECT_TRUE(global.frees.empty()) << "no copies yet";

    job.run();
    ASSERT_EQ(global.live.size(), 5u);
    void* array = job.mppColGeom;
    for (u32 type : {cChainJob::kJobForces, cChainJob::kJobAngleLimit, cChainJob::kJobWriteBack, 5u}) {
        job.mJobType = type;
        job.releaseWork();
        EXPECT_TRUE(global.frees.empty()) << type;
        EXPECT_EQ(static_cast<void*>(job.mppColGeom), array);
    }
    job.mJobType = cChainJob::kJobSimulate;
    job.releaseWork();
    EXPECT_EQ(job.mppColGeom, nullptr);
    EXPECT_TRUE(global.live.empty());
    ASSERT_EQ(global.frees.size(), 5u);
    EXPECT_EQ(global.frees.back(), array) << "the array last";

    job.releaseWork();
    EXPECT_EQ(global.frees.size(), 5u) << "nothing freed twice";
}

// Running a copying type again before releaseWork gives the earlier copies back first; with no
// shapes the copy step takes nothing and leaves the copies as they are.
TEST_F(CoprocessorJobTest, ASecondCopyingRunFreesTheEarlierCopiesFirst) {
    job.mJobType = cChainJob::kJobShapeCollision;
    job.run();
    const std::vector<void*> first = global.live;
    ASSERT_EQ(first.size(), 5u);
    job.mJobType = cChainJob::kJobSimulate;
    job.run();
    EXPECT_EQ(global.calls.size(), 10u);
    EXPECT_EQ(global.live.size(), 5u);
    EXPECT_EQ(global.frees.size(), 5u);
    for (void* p : first)
        EXPECT_NE(std::find(global.frees.begin(), global.frees.end(), p), global.frees.end());

    DvGeometry** copies = job.mppColGeom;
    rig.block.mCP.mColInfoNum = 0;
    job.run();
    EXPECT_EQ(job.mppColGeom, copies);
    EXPECT_EQ(global.calls.size(), 10u);
    job.clearWork();
    EXPECT_EQ(job.mppColGeom, nullptr);
    EXPECT_TRUE(global.live.empty()) << "clearWork gives back what a run left";

    job.run();
    EXPECT_EQ(job.mppColGeom, nullptr) << "no shapes after clearWork: no copies";
    EXPECT_EQ(global.calls.size(), 10u);
}

// No memory for the array, or for one copy, leaves the job with no copies and nothing held.
TEST_F(CoprocessorJobTest, NoMemoryForTheCopiesLeavesNoneHeld) {
    job.mJobType = cChainJob::kJobShapeCollision;
    for (int failing : {0, 1, 3, 4}) {
        SCOPED_TRACE(failing);
        global.calls.clear();
        global.failCall = failing;
        job.clearWork();
        job.run();
        EXPECT_EQ(job.mppColGeom, nullptr);
        EXPECT_TRUE(global.live.empty());
        job.releaseWork();
    }
    global.failCall = -1;
    job.run();
    EXPECT_NE(job.mppColGeom, nullptr);
    job.releaseWork();
}

// A shape of a kind without a copy, without a geometry, or whose geometry is not of its kind gets
// no copy; the others are copied as usual.
TEST_F(CoprocessorJobTest, AShapeWithoutAGeometryOfItsKindGetsNoCopy) {
    rig.shapes[0].mKind = 4;
    rig.shapes[1].mpShape = nullptr;
    rig.shapes[2].mpShape = &rig.sphere; // a box kind on a sphere: 48 bytes would read past it
    job.mJobType = cChainJob::kJobSimulate;
    job.run();
    ASSERT_NE(job.mppColGeom, nullptr);
    EXPECT_EQ(job.mppColGeom[0], nullptr);
    EXPECT_EQ(job.mppColGeom[1], nullptr);
    EXPECT_EQ(job.mppColGeom[2], nullptr);
    ASSERT_NE(job.mppColGeom[3], nullptr);
    EXPECT_EQ(job.mppColGeom[3]->mType, GeomType::AABB);
    ASSERT_EQ(global.calls.size(), 2u);
    EXPECT_EQ(global.calls[1].size, 48u);
    job.releaseWork();
    EXPECT_TRUE(global.live.empty());
}

TEST_F(CoprocessorJobTest, JointMatricesAreReadAndWrittenThroughTheJointMap) {
    rig.in[1].mMatrix.m[0][0] = 2.0f;
    rig.jointMap[7] = 1;
    job.mpJointMap = rig.jointMap;
    job.mpJointIn = rig.in;
    job.mpJointOut = rig.out;

    Matrix44 m{};
    m.m[2][2] = 9.0f;
    EXPECT_EQ(job.readJointMatrix(&m, 7), &m);
    EXPECT_EQ(m.m[0][0], 2.0f);
    EXPECT_EQ(m.m[3][1], -1.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
    Matrix44 read9{};
    job.readJointMatrix(&read9, 0x107);
    EXPECT_EQ(read9.m[0][0], 2.0f) << "the low eight bits index the map";
    Matrix44 untouched{};
    untouched.m[1][1] = 5.0f;
    job.readJointMatrix(&untouched, 3);
    EXPECT_EQ(untouched.m[1][1], 5.0f) << "a joint the model lacks reads nothing";

    Matrix44 w{};
    w.m[3][0] = 4.0f;
    job.writeJointMatrix(7, w);
    EXPECT_EQ(rig.out[1].mMatrix.m[3][0], 4.0f);
    EXPECT_EQ(rig.out[1].mMatrix.m[0][0], 0.0f);
    EXPECT_EQ(rig.in[1].mMatrix.m[3][0], 0.0f);
    const std::vector<u8> out = jobBytes(rig.out);
    job.writeJointMatrix(200, w);
    EXPECT_EQ(jobBytes(rig.out), out) << "a joint the model lacks is not written";
}

// The kernels' results through the job. These hold once the shared kernels of chain_kernels.h are
// in: the write-back, the force kernels, the integration, the damping and the shape collision.
using CoprocessorJobKernelTest = CoprocessorJobTest;

Vector4 jobRow(const Matrix44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

void expectJobRow(const Vector4& got, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_NEAR(got.x, x, 1e-5f);
    EXPECT_NEAR(got.y, y, 1e-5f);
    EXPECT_NEAR(got.z, z, 1e-5f);
    EXPECT_NEAR(got.w, w, 1e-5f);
}

// The tip swung a quarter turn about z (from below its root to beside it): the root's joint turns
// by the swing blended toward the identity by the motion blend ratio, and the tip follows it;
// the node keeps the unblended swing, the root its old position.
TEST_F(CoprocessorJobKernelTest, TheWriteBackBlendsEachSwingTowardTheIdentity) {
    struct Case {
        f32 blend;
        f32 angle;        // of joint 0 about z, degrees
        Vector4 tipTrans; // joint 1's translation
    };
    const Case cases[] = {
        {0.0f, 90.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
        {1e-7f, 90.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
        {0.5f, 45.0f, {kJobHalfRoot2, -kJobHalfRoot2, 0.0f, 1.0f}},
        {1.0f, 0.0f, {0.0f, -1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        ChainJobRig fresh;
        fresh.block.mCP.mMotionBlendRatio = c.blend;
        fresh.work[0].mOldPos = {9.0f, 9.0f, 9.0f, 0.0f};
        fresh.work[1].mPos = {1.0f, 0.0f, 0.0f, 0.0f};
        cChainJob writer;
        fresh.bind(writer);
        writer.mJobType = cChainJob::kJobWriteBack;
        writer.run();

        const f32 a = c.angle * 3.14159265f / 180.0f;
        const Matrix44& root = fresh.out[0].mMatrix;
        expectJobRow(jobRow(root, 0), std::cos(a), std::sin(a), 0.0f, 0.0f);
        expectJobRow(jobRow(root, 1), -std::sin(a), std::cos(a), 0.0f, 0.0f);
        expectJobRow(jobRow(root, 2), 0.0f, 0.0f, 1.0f, 0.0f);
        expectJobRow(jobRow(root, 3), 0.0f, 0.0f, 0.0f, 1.0f);
        const Matrix44& tip = fresh.out[1].mMatrix;
        expectJobRow(jobRow(tip, 0), std::cos(a), std::sin(a), 0.0f, 0.0f);
        expectJobRow(jobRow(tip, 1), -std::sin(a), std::cos(a), 0.0f, 0.0f);
        expectJobRow(jobRow(tip, 3), c.tipTrans.x, c.tipTrans.y, c.tipTrans.z, c.tipTrans.w);

        expectJobRow(fresh.work[0].mSwing, 0.0f, 0.0f, kJobHalfRoot2, kJobHalfRoot2);
        expectJobRow(fresh.work[0].mOldPos, 9.0f, 9.0f, 9.0f, 0.0f);
        expectJobRow(fresh.work[1].mOldPos, 1.0f, 0.0f, 0.0f, 0.0f);
    }
}

// Gravity 0.5 x mass 3 x scale 2 down, plus the external force, for both force models on a node
// at rest at its rest length and its animated place; no force model keeps the force as it was.
TEST_F(CoprocessorJobKernelTest, TheForceStepFollowsTheChainsKind) {
    struct Case {
        u8 type;
        Vector4 force;
    };
    const Case cases[] = {
        {0, {7.0f, 7.0f, 7.0f, 0.0f}},
        {ChainInfo::kTypeLinkSprings, {1.0f, -3.0f, 0.0f, 0.0f}},
        {ChainInfo::kTypePoseSpring, {1.0f, -3.0f, 0.0f, 0.0f}},
        {3, {7.0f, 7.0f, 7.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        ChainJobRig fresh;
        fresh.chain.info.mType = c.type;
        fresh.chain.info.mGravityScale = 2.0f;
        fresh.block.mCP.mGravity = 0.5f;
        fresh.chain.nodes[1].mMass = 3.0f;
        fresh.chain.nodes[1].mSpring = 1.0f;
        fresh.work[1].mExforce = {1.0f, 0.0f, 0.0f, 0.0f};
        fresh.work[0].mForce = {7.0f, 7.0f, 7.0f, 0.0f};
        fresh.work[1].mForce = {7.0f, 7.0f, 7.0f, 0.0f};
        cChainJob forces;
        fresh.bind(forces);
        forces.mJobType = cChainJob::kJobForces;
        forces.run();
        expectJobRow(fresh.work[1].mForce, c.force.x, c.force.y, c.force.z, c.force.w);
        expectJobRow(fresh.work[0].mForce, 7.0f, 7.0f, 7.0f, 0.0f);
    }
}

// One frame of a chain without a force model: the force as given, integrated over two sub-steps of
// h = 1 / (2 nodes x 1 iteration) with mass 2, then damped by 1 - 0.25; with no iteration only the
// damping and the write-back run.
TEST_F(CoprocessorJobKernelTest, SimulateSkipsTheForceModelButRunsTheOtherSteps) {
    struct Case {
        u8 type;
        u32 solve;
        f32 posX, velX;
    };
    const Case cases[] = {
        // v: 0.5 then 1; x: 0.25 then 0.75; v damped to 0.75.
        {0, 1, 0.75f, 0.75f},
        {3, 1, 0.75f, 0.75f},
        // Two iterations of two sub-steps of 0.25: v 0.25, 0.5, 0.75, 1; x 0.0625, 0.1875, 0.375, 0.625.
        {0, 2, 0.625f, 0.75f},
        {0, 0, 0.0f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " solve " << c.solve);
        ChainJobRig fresh;
        fresh.chain.info.mType = c.type;
        fresh.block.mCP.mSolve = c.solve;
        fresh.block.mCP.mColInfoNum = 0;
        fresh.chain.nodes[1].mMass = 2.0f;
        fresh.chain.nodes[1].mDamping = 0.25f;
        fresh.work[1].mForce = {2.0f, 0.0f, 0.0f, 0.0f};
        fresh.work[1].mPos = {0.0f, -1.0f, 0.0f, 0.0f};
        fresh.work[1].mOldPos = {5.0f, 5.0f, 5.0f, 0.0f};
        if (c.solve == 0)
            fresh.work[1].mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
        cChainJob sim;
        fresh.bind(sim);
        sim.mJobType = cChainJob::kJobSimulate;
        sim.run();
        EXPECT_NEAR(fresh.work[1].mPos.x, c.posX, 1e-5f);
        EXPECT_NEAR(fresh.work[1].mVelocity.x, c.velX, 1e-5f);
        EXPECT_NEAR(fresh.work[1].mOldPos.x, c.posX, 1e-5f) << "the write-back ran";
        expectJobRow(fresh.work[0].mPos, 0.0f, 0.0f, 0.0f, 0.0f);
        sim.releaseWork();
    }
}

// The random damping draws from the job's own generator, one number per node in node order.
TEST_F(CoprocessorJobKernelTest, TheRandomDampingDrawsFromTheJobsOwnGenerator) {
    rig.block.mCP.mSolve = 0;
    rig.block.mCP.mColInfoNum = 0;
    rig.block.mCP.mRandomDumpingFlag = 1;
    rig.block.mCP.mSpeedDump = 0.5f;
    rig.work[1].mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    job.mRandom.seed(77);
    XorShiftRandom reference(77);
    reference.next();
    const f32 r = static_cast<f32>(reference.next() & 0xFFFFu) / 65536.0f;
    const XorShiftRandom shared = gRandom;
    job.mJobType = cChainJob::kJobSimulate;
    job.run();
    EXPECT_NEAR(rig.work[1].mVelocity.x, 1.0f - r * 0.5f, 1e-6f);
    EXPECT_EQ(std::memcmp(&shared, &gRandom, sizeof shared), 0) << "the shared generator is not drawn";
}

// A contact with any shape reports the hit code of input 3's record: here the second shape, a
// sphere of radius 0.5 at the tip's joint, pushes the tip's sphere of 0.25 out by its overlap.
TEST_F(CoprocessorJobKernelTest, AShapeContactReportsTheJobsRecordsHitCode) {
    rig.block.mCP.mColInfoNum = 2;
    rig.shapes[1].mKind = ChainColRecord::kKindSphere;
    rig.shapes[1].mpShape = &rig.sphere;
    rig.sphere.mSphere.pos = {0.0f, -1.0f, 0.0f};
    rig.sphere.mSphere.r = 0.5f;
    rig.shapes[0].mKind = ChainColRecord::kKindCapsule; // far away
    rig.shapes[0].mpShape = &rig.capsule;
    rig.chain.nodes[1].mRadius = 0.25f;
    rig.work[1].mPos = {0.0f, -1.5f, 0.0f, 0.0f};
    job.mColShapeCollision = 1;
    job.mJobType = cChainJob::kJobShapeCollision;
    job.run();
    EXPECT_EQ(job.mHitCode, 0xC0DEu);
    expectJobRow(rig.work[1].mPos, 0.0f, -1.75f, 0.0f, 0.0f);
    EXPECT_NEAR(rig.work[1].mVelocity.y, -0.25f, 1e-5f);
    job.releaseWork();

    // Switched off, the step tests nothing.
    ChainJobRig quiet = rig;
    quiet.work[1].mPos = {0.0f, -1.5f, 0.0f, 0.0f};
    cChainJob off;
    quiet.bind(off);
    off.mJobType = cChainJob::kJobShapeCollision;
    off.run();
    EXPECT_EQ(off.mHitCode, 0u);
    expectJobRow(quiet.work[1].mPos, 0.0f, -1.5f, 0.0f, 0.0f);
    off.releaseWork();
}

} // namespace

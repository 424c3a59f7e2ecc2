/*
 * Checks how requests on registered bodies are refused, queued and applied. The fixture tests
 * start with one body of a three-part mesh at index 0, call the reserve functions, read the
 * pending counts, then run move() and look at matrices, part leaves and tree leaf counts. A
 * refusal shows in the return value at the call, while an accepted move shows in the body only
 * after move(). The immediate functions skip the queue and show their effect at once. Two tests
 * without the fixture cover a full queue, first by itself and then inside a system built with room
 * for three moves.
 */
#include "engine/collision/reserve_queue.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace sbc_requests_test {

using Sbc = sCollision::Sbc;
constexpr u32 kNone = 0xFFFFFFFFu;

// Three parts at x = 0, 10 and 20 (boxes 1 x 0 x 1) with the keys 100, 101, 102.
struct Mesh {
    // Writes the mesh to bytes and loads it back through a stream. A constructor can't return the
    // result, so it goes to loaded, which the tests assert before they use the mesh.
    Mesh() {
        collision_fixtures::SbcMeshSpec spec;
        for (u32 p = 0; p < 3; ++p) {
            const f32 x = 10.0f * static_cast<f32>(p);
            // Each part holds one triangle. For p = 2 its corners are (20, 0, 0), (21, 0, 0) and
            // (20, 0, 1), so neighbouring parts stay 9 units apart.
            spec.parts.push_back({{{{x, 0, 0, 0}, {x + 1, 0, 0, 0}, {x, 0, 1, 0}}}});
        }
        spec.rootKind = 1;
        const std::vector<u8> bytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
    }
    rCollision mesh;
    bool loaded = false;
};

// Builds a row-vector matrix: the offset goes into row 3, so translation(1, 2, 3) ends with the
// row 1, 2, 3, 1. translation(0, 0, 0) is the identity.
Matrix44 translation(f32 x, f32 y, f32 z) {
    Matrix44 m{};
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Compares the floats exactly, without a tolerance, so it suits matrices that must come back just
// as they were given and not ones that were computed.
bool sameMatrix(const Matrix44& a, const Matrix44& b) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

// A system with one body of the three-part mesh, following nothing yet.
struct Requests : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(mesh.loaded);
        // Type 1 and group 0. The last argument is 0, so the parts get no leaves of their own; the
        // tests rely on mpPartLeaf being null until a part is moved.
        body = system->registerSbc(&mesh.mesh, 1, 0, true, 0);
        ASSERT_EQ(body, 0u);
    }
    // Looks the entry up again at each call. After a release the tests ask getSbcResource instead,
    // which answers null for an emptied slot.
    Sbc& sbc() { return *system->mpSbcArray->body(body); }
    // Adds up all request kinds, so a zero also rules out a request that landed in the queue of
    // another kind.
    s32 pending() const {
        s32 n = 0;
        for (u32 k = 0; k < sCollision::kReserveKindCount; ++k)
            n += system->pendingCount(static_cast<sCollision::ReserveKind>(k));
        return n;
    }

    // Declared before the system and therefore destroyed after it; registered bodies keep the
    // address of this mesh, as getSbcResource shows.
    Mesh mesh;
    std::unique_ptr<sCollision> system{new sCollision()};
    u32 body = kNone;
};

// The reserve and move functions must return false for an unusable index and leave nothing in the
// queues. The count is checked inside the loop so that a failure names its case.
TEST_F(Requests, IndicesThatNameNoBodyAreRefusedEverywhere) {
    // A released body keeps its slot without a resource: an empty entry.
    const u32 empty = system->registerSbc(&mesh.mesh, 1, 0, true, 0);
    system->unregisterSbc(empty);
    ASSERT_EQ(system->getSbcResource(empty), nullptr);
    const Matrix44 m = translation(1, 2, 3);
    struct Case {
        const char* name;
        u32 index;
    } cases[] = {{"none", kNone}, {"past the table", 7}, {"empty entry", empty}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(system->reserveMoveSbc(c.index, &m, 0));
        EXPECT_FALSE(system->reserveMoveSbcPart(c.index, 0, &m, 0));
        EXPECT_FALSE(system->reserveMoveSbcPartsByKey(c.index, 100, &m, 0));
        EXPECT_FALSE(system->reserveResetSbc(c.index));
        EXPECT_FALSE(system->moveSbcNow(c.index, &m, 0));
        EXPECT_EQ(pending(), 0);
    }
    // The released slot is left out here; only indices without a slot are asked. Group index 0 is
    // both the answer for no body and a real group, the one the fixture's body is in, so it can't
    // serve as a test for existence.
    for (u32 index : {kNone, 7u}) {
        EXPECT_EQ(system->isSbcEnable(index), 0);
        EXPECT_EQ(system->getSbcType(index), 0u);
        EXPECT_EQ(system->getSbcGroupMask(index), 0u);
        EXPECT_EQ(system->getSbcGroupIndex(index), 0);
        EXPECT_EQ(system->getSbcResource(index), nullptr);
        EXPECT_FALSE(system->reserveUnregisterSbc(index));
        // Setters on nothing change nothing.
        system->setSbcType(index, 5);
        system->setSbcPartActive(index, 0, 0);
    }
    EXPECT_EQ(pending(), 0);
}

TEST_F(Requests, AccessorsReachTheBodyAndItsFilter) {
    system->setSbcType(body, 0x30);
    // The value comes first and the index last, the reverse of setSbcType; setSbcUserData and
    // enableSbc follow the same order. Mask 0x8 is 1 << 3, hence group index 3 below.
    system->setSbcGroupMask(0x8, body);
    int owner = 0;
    system->setSbcUserData(&owner, body);
    system->enableSbc(0, body);
    EXPECT_EQ(system->getSbcType(body), 0x30u);
    EXPECT_EQ(system->getSbcGroupMask(body), 0x8u);
    EXPECT_EQ(system->getSbcGroupIndex(body), 3);
    EXPECT_EQ(sbc().mpUserData, &owner);
    EXPECT_EQ(system->isSbcEnable(body), 0);
    // The group change moved the body's leaf.
    EXPECT_EQ(system->mpSbcArray->mLocalBodyTree[0].leafCount(), 0u);
    // The trees are kept per group, so a change of group has to take the leaf out of tree 0 and
    // put it into tree 3, or queries would look for the body in the wrong group.
    EXPECT_EQ(system->mpSbcArray->mLocalBodyTree[3].leafCount(), 1u);
    system->setSbcPartActive(body, 2, 0);
    system->setSbcPartActive(body, 3, 0); // past the parts: nothing
    EXPECT_EQ(sbc().mpParts[2].mFlgActive, 0);
    EXPECT_EQ(sbc().mpParts[1].mFlgActive, 1);
    u32 word = 0;
    system->getAllAttributeMask(&word, 1, 2, 3);
    EXPECT_EQ(word, 0x3FFFFFFFu);
    // word still holds 0x3FFFFFFF from the call before, so this one must write all 32 bits.
    system->getDebugColor(&word, 0, 0, 0);
    EXPECT_EQ(word, 0xFF808080u);
}

// A part request is judged by the state of the part at the call: it must exist and be active, and
// a reset needs a matrix to drop. Keys 100 to 102 belong to parts 0 to 2, so key 101 meets the
// part switched off here and key 102 queues a single move.
TEST_F(Requests, PartRequestsAreCheckedWhenQueued) {
    const Matrix44 m = translation(0, 5, 0);
    system->setSbcPartActive(body, 1, 0);
    EXPECT_FALSE(system->reserveMoveSbcPart(body, 1, &m, 0)); // inactive
    EXPECT_FALSE(system->reserveMoveSbcPart(body, 3, &m, 0)); // past the parts
    EXPECT_FALSE(system->reserveResetSbcPart(body, 0));       // no matrix of its own
    EXPECT_EQ(pending(), 0);
    // A key no part carries queues nothing and is no failure; an inactive keyed part is.
    EXPECT_TRUE(system->reserveMoveSbcPartsByKey(body, 7, &m, 0));
    EXPECT_EQ(pending(), 0);
    EXPECT_FALSE(system->reserveMoveSbcPartsByKey(body, 101, &m, 0));
    EXPECT_TRUE(system->reserveMoveSbcPartsByKey(body, 102, &m, 1));
    EXPECT_EQ(system->pendingCount(sCollision::kReserveMovePart), 1);
    system->move();
    // Only the moved part gets a leaf of its own; part 0 goes on following the body.
    EXPECT_NE(sbc().mpParts[2].mpPartLeaf, nullptr);
    EXPECT_EQ(sbc().mpParts[0].mpPartLeaf, nullptr);
    Matrix44 out;
    EXPECT_FALSE(system->getSbcPartMatrixByKey(body, 102, nullptr));
    EXPECT_FALSE(system->getSbcPartMatrixByKey(body, 7, &out));
    ASSERT_TRUE(system->getSbcPartMatrixByKey(body, 102, &out));
    EXPECT_TRUE(sameMatrix(out, m));
    // Neither part 0 nor the body has a matrix, yet the call succeeds and gives the identity.
    ASSERT_TRUE(system->getSbcPartMatrixByKey(body, 100, &out));
    EXPECT_TRUE(sameMatrix(out, translation(0, 0, 0)));
    // Now it has its own matrix: a reset is taken.
    EXPECT_TRUE(system->reserveResetSbcPart(body, 2));
    // The reset is deferred like the move: the matrix flag and the part's leaf both go here.
    system->move();
    EXPECT_EQ(sbc().mpParts[2].mMoveMatrix.mFlgHasMatrix, 0);
    EXPECT_EQ(sbc().mpParts[2].mpPartLeaf, nullptr);
}

TEST_F(Requests, PositionAndRotationFormsBuildTheRowVectorMatrix) {
    // A quarter turn about y: x goes to -z.
    const f32 h = 0.70710678f;
    const Vector3 p{4, 5, 6, 0};
    // Stored as x, y, z, w with h = sin 45 = cos 45. That gives m[0][0] = 1 - 2hh = 0, m[0][2] =
    // -2hh = -1 and m[2][0] = 2hh = 1.
    const Vector4 q{0, h, 0, h};
    ASSERT_TRUE(system->reserveMoveSbc(body, &p, &q, 1));
    system->move();
    const Matrix44& m = *sbc().mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent];
    // 2hh is only nearly 1 in floats, so the rotation terms get a tolerance.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[3][0], 4.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 6.0f);
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
}

// The two functions must feed one ordered sequence. Keeping just the last request would give the
// right current matrix but not the previous one, which is why both are compared.
TEST_F(Requests, TwoBodyMovesOfOneFrameApplyInCallOrder) {
    const Matrix44 first = translation(1, 0, 0);
    const Matrix44 second = translation(2, 0, 0);
    ASSERT_TRUE(system->reserveMoveSbcMatrix(body, &first, 0));
    ASSERT_TRUE(system->reserveMoveSbc(body, &second, 0));
    system->move();
    const nCollision::cScrCollisionMoveMatrix& mm = sbc().mMoveMatrix;
    EXPECT_TRUE(sameMatrix(*mm.mpMatrix[nCollision::kMoveMatrixCurrent], second));
    // The first was applied before it: it is the body's previous transform.
    EXPECT_TRUE(sameMatrix(*mm.mpMatrix[nCollision::kMoveMatrixPrevious], first));
    EXPECT_EQ(system->pendingCount(sCollision::kReserveMoveAll), 0);
}

TEST_F(Requests, ABodyMoveAfterAPartMoveLeavesThePartFollowingTheBody) {
    const Matrix44 part = translation(0, 9, 0);
    const Matrix44 whole = translation(3, 0, 0);
    ASSERT_TRUE(system->reserveMoveSbcPart(body, 1, &part, 1));
    ASSERT_TRUE(system->reserveMoveSbc(body, &whole, 1));
    system->move();
    EXPECT_EQ(sbc().mpParts[1].mMoveMatrix.mFlgHasMatrix, 0);
    EXPECT_EQ(sbc().mpParts[1].mpPartLeaf, nullptr);
    EXPECT_TRUE(sameMatrix(*sbc().mMoveMatrix.mpMatrix[nCollision::kMoveMatrixCurrent], whole));
    // The last argument 1 of the move puts the body in the still tree. A body without a matrix is
    // in the local tree instead, which is where the reset below brings it back.
    EXPECT_EQ(system->mpSbcArray->mStillBodyTree[0].leafCount(), 1u);
    // A reset of the same frame wins over a move.
    ASSERT_TRUE(system->reserveMoveSbc(body, &part, 1));
    ASSERT_TRUE(system->reserveResetSbcAll(body));
    system->move();
    EXPECT_EQ(sbc().mMoveMatrix.mFlgHasMatrix, 0);
    EXPECT_EQ(system->mpSbcArray->mLocalBodyTree[0].leafCount(), 1u);
}

TEST_F(Requests, AnUnregisteredBodyRefusesLaterMovesAndIsReleasedByTheMove) {
    const Matrix44 m = translation(1, 1, 1);
    ASSERT_TRUE(system->reserveUnregisterSbc(body));
    // The request disables the body at once, though the release waits for move(). That is what
    // makes the moves after it fail.
    EXPECT_EQ(system->isSbcEnable(body), 0);
    EXPECT_FALSE(system->reserveMoveSbc(body, &m, 0));
    EXPECT_FALSE(system->reserveMoveSbcPart(body, 0, &m, 0));
    EXPECT_EQ(system->pendingCount(sCollision::kReserveMoveAll), 0);
    system->move();
    EXPECT_EQ(system->getSbcResource(body), nullptr);
    EXPECT_EQ(system->mpSbcArray->mLocalBodyTree[0].leafCount(), 0u);
}

TEST_F(Requests, ABodyRegisteredTwiceIsReleasedAtTheSecondUnregistration) {
    // The count is set by hand because registering the mesh again takes a new slot. Each
    // unregistration lowers it by one, and the resource is dropped when the last one is gone.
    sbc().mRegistCount = 2; // registered twice
    system->unregisterSbc(body);
    EXPECT_EQ(system->getSbcResource(body), &mesh.mesh);
    EXPECT_EQ(sbc().mRegistCount, 1u);
    ASSERT_TRUE(system->reserveUnregisterSbc(body));
    system->move();
    EXPECT_EQ(system->getSbcResource(body), nullptr);
}

TEST_F(Requests, ImmediateMovesApplyAtOnce) {
    const Matrix44 m = translation(0, 0, 4);
    ASSERT_TRUE(system->moveSbcNow(body, &m, 1));
    EXPECT_EQ(system->mpSbcArray->mStillBodyTree[0].leafCount(), 1u);
    ASSERT_TRUE(system->moveSbcPartNow(body, 0, &m, 1));
    EXPECT_NE(sbc().mpParts[0].mpPartLeaf, nullptr);
    EXPECT_FALSE(system->moveSbcPartNow(body, 3, &m, 1));
    // A null matrix asks for a reset. The first call drops the part's matrix and leaf, so the
    // second finds nothing to reset and returns false.
    ASSERT_TRUE(system->moveSbcPartNow(body, 0, nullptr, 0));
    EXPECT_EQ(sbc().mpParts[0].mpPartLeaf, nullptr);
    EXPECT_FALSE(system->moveSbcPartNow(body, 0, nullptr, 0)); // nothing left to reset
    ASSERT_TRUE(system->moveSbcNow(body, nullptr, 0));
    EXPECT_EQ(system->mpSbcArray->mLocalBodyTree[0].leafCount(), 1u);
    EXPECT_EQ(pending(), 0);
}

TEST_F(Requests, QueuedRegistrationsComeFromAnyThreadAndWriteTheirIndex) {
    // The queue keeps the addresses of these two variables and move() writes the indices there, so
    // they must live until then. 99 is no index in use and shows that nothing was written early.
    u32 mine = 99;
    u32 theirs = 99;
    ASSERT_TRUE(system->reserveRegisterSbc(&mesh.mesh, 0x4, 2, &mine));
    std::thread other([&] { EXPECT_TRUE(system->reserveRegisterSbc(&mesh.mesh, 0x8, 5, &theirs)); });
    other.join();
    EXPECT_FALSE(system->reserveRegisterSbc(nullptr, 1, 0, &mine));
    EXPECT_EQ(system->pendingCount(sCollision::kReserveRegist), 2);
    EXPECT_EQ(mine, 99u); // not before the move
    system->move();
    // Slot order: the calling thread's slot comes before the shared one.
    EXPECT_EQ(mine, 1u);
    EXPECT_EQ(theirs, 2u);
    EXPECT_EQ(system->getSbcType(mine), 0x4u);
    EXPECT_EQ(system->getSbcGroupIndex(theirs), 5);
    EXPECT_EQ(system->mpSbcArray->mLocalBodyTree[2].leafCount(), 1u);
}

TEST_F(Requests, ReleaseAllDropsEveryQueuedRequest) {
    const Matrix44 m = translation(5, 0, 0);
    u32 result = 99;
    ASSERT_TRUE(system->reserveMoveSbc(body, &m, 0));
    ASSERT_TRUE(system->reserveMoveSbcPart(body, 0, &m, 0));
    ASSERT_TRUE(system->reserveRegisterSbc(&mesh.mesh, 1, 0, &result));
    // Queued last, since the body refuses moves from here on.
    ASSERT_TRUE(system->reserveUnregisterSbc(body));
    system->reset();
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(system->getSbcCount(), 0u);
    // The queues were emptied by reset(), so this move must neither register the mesh nor write
    // result.
    system->move();
    EXPECT_EQ(result, 99u);
    EXPECT_EQ(system->getSbcCount(), 0u);
    EXPECT_FLOAT_EQ(system->mSegmentLengthLimit, 9000000.0f);
}

TEST(ReserveQueueTest, AFullQueueGrowsByOneAndKeepsItsOrder) {
    ReserveQueueArray<u32> q;
    ASSERT_TRUE(q.reserve(3));
    for (u32 v : {11u, 12u, 13u, 14u})
        ASSERT_TRUE(q.push(v));
    // Room for exactly one more is added: 3 becomes 4, not 6.
    EXPECT_EQ(q.capacity(), 4u);
    ASSERT_EQ(q.size(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(q[i], 11u + i);
}

TEST(ReserveQueueTest, TheSystemsQueueOfThreeTakesAFourthMove) {
    Mesh mesh;
    ASSERT_TRUE(mesh.loaded);
    sCollision::cSystemInitializeParam param;
    param.mMoveReserveAllNum = 3;
    sCollision system(&param);
    const u32 body = system.registerSbc(&mesh.mesh, 1, 0, true, 0);
    // Queues are kept per thread slot, so the capacity has to be read from the slot of the thread
    // that makes the requests.
    const u32 slot = getCollisionThreadIndex();
    ASSERT_EQ(system.queueCapacity(sCollision::kReserveMoveAll, slot), 3u);
    Matrix44 last;
    for (u32 i = 0; i < 4; ++i) {
        last = translation(static_cast<f32>(i + 1), 0, 0);
        ASSERT_TRUE(system.reserveMoveSbc(body, &last, 1));
    }
    EXPECT_EQ(system.queueCapacity(sCollision::kReserveMoveAll, slot), 4u);
    system.move();
    // The fourth move, to x = 4, is the one that found the queue full; it must still be applied
    // last.
    EXPECT_TRUE(sameMatrix(*system.mpSbcArray->body(body)->mMoveMatrix.mpMatrix[0], last));
}

} // namespace sbc_requests_test

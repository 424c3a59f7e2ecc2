/*
 * Checks how a look-at constraint turns one axis of a joint to a target, and how the unit is
 * configured, bound to a joint and torn down. The geometry tests set axis codes and a target on an
 * unbound unit, run it through applyTo on a throwaway joint and compare the resulting matrix with
 * rows worked by hand. The binding tests attach a unit to a small fixture model by setters, a
 * resource or properties, setting the model first because joint numbers are looked up in it. A
 * target model is a separate input that changes what the stored target offset means.
 */
#include "engine/model/constraint/look_at_constraint.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/joint_constraint_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace look_at_test {

namespace rig = joint_constraint_rig;

// Rows (2, 0, 0), (0, 3, 0), (0, 0, 4) at (1, 2, 3): unequal lengths show that each is kept.
Matrix44 scaledJoint() {
    return rig::placed(rig::identity(), 2, 3, 4, 1, 2, 3);
}

// Runs the unit on a joint whose world matrix is `start`; returns the result.
Matrix44 applyTo(uCnsLookAt& unit, const Matrix44& start) {
    // No model stands behind this joint, so the result depends on `start` and the unit's settings
    // alone. apply rewrites the world matrix in place, which is why it is read back from the
    // joint.
    uModel::Joint joint;
    joint.mWmat = start;
    unit.apply(&joint, nullptr);
    return joint.mWmat;
}

// Directions are compared on unit rows because the length of a joint's row carries its scale.
Vector3 unitRow(const Matrix44& m, int r) {
    return normalised(rig::row(m, r));
}

// A new unit is bound to nothing: joint number 0 is just a number until a model is set, hence the
// null mpParentJnt, and 255 stands for no target joint. The axis word has to agree with the two
// codes from the start.
TEST(LookAtConstraintTest, ANewUnitAimsItsZAxisWithYAsUp) {
    uCnsLookAt unit;
    EXPECT_EQ(unit.mDir, uCnsLookAt::kPosZ);
    EXPECT_EQ(unit.mUp, uCnsLookAt::kPosY);
    EXPECT_EQ(unit.getAxisWord(), 0x142u);
    EXPECT_EQ(unit.Joint, 0);
    EXPECT_EQ(unit.mpTargetJoint, 255);
    EXPECT_EQ(unit.getTargetModel(), nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mTargetPos.x, 0.0f);
    EXPECT_EQ(unit.getDependJointNum(), 0u);
    EXPECT_EQ(unit.Pri, 1000u);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
}

// Read the word as three hex digits: index of the up axis, look axis, up axis. The last two use 1,
// 2 or 4 for X, Y or Z, plus 8 when the axis is negative. Look code 3 is -X, so its digit is 1 + 8
// = 9 and 0x142 becomes 0x192. Up code 5 is -Z, so the first digit is 2 and the last 4 + 8 = C,
// giving 0x24C.
TEST(LookAtConstraintTest, DirAndUpRewriteOnlyTheirOwnBitsOfTheAxisWord) {
    enum Which { Dir, Up };
    const struct {
        Which which;
        u8 value;
        u32 before;
        u32 after;
    } cases[] = {
        {Dir, 0, 0x142, 0x112},
        {Dir, 1, 0x142, 0x122},
        {Dir, 2, 0x142, 0x142},
        {Dir, 3, 0x142, 0x192},
        {Dir, 4, 0x142, 0x1A2},
        {Dir, 5, 0x142, 0x1C2},
        {Up, 0, 0x142, 0x041},
        {Up, 1, 0x142, 0x142},
        {Up, 2, 0x142, 0x244},
        {Up, 3, 0x142, 0x049},
        {Up, 4, 0x142, 0x14A},
        {Up, 5, 0x142, 0x24C},
        // A code without an axis is only stored.
        {Dir, 6, 0x142, 0x142},
        {Dir, 7, 0x142, 0x142},
        {Up, 6, 0x142, 0x142},
        {Dir, 200, 0x1C2, 0x1C2},
        // Bits above the three fields are cleared by a code with an axis, kept by one without.
        {Dir, 0, 0xABC0142, 0x112},
        {Up, 2, 0xABC0142, 0x244},
        {Up, 9, 0xABC0142, 0xABC0142},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.which == Dir ? "dir " : "up ") + std::to_string(c.value));
        uCnsLookAt unit;
        // Writing the word directly lets it differ from mDir and mUp. That separates a setter that
        // edits the old word from one that rebuilds it out of both codes.
        unit.mAxisWord = c.before;
        if (c.which == Dir)
            unit.setDir(c.value);
        else
            unit.setUp(c.value);
        EXPECT_EQ(unit.getAxisWord(), c.after);
        // The code is stored even if it names no axis: after setDir(200) mDir holds 200 while the
        // word keeps its former look axis, so the two can disagree.
        EXPECT_EQ(c.which == Dir ? unit.mDir : unit.mUp, c.value);
    }
}

// Expected rows worked by hand: the look axis along the target, the up axis along the part of the
// reference row perpendicular to it, the third row completing X x Y = Z; lengths (2, 3, 4) kept.
TEST(LookAtConstraintTest, TheLookAxisFacesTheTargetAndTheUpAxisKeepsItsSide) {
    // Used by the target up and ahead: (1, 3, 4) seen from (1, 2, 3) is (0, 1, 1), or (0, h, h) at
    // unit length. Taking the part along it from the up row (0, 1, 0) leaves (0, 0.5, -0.5), which
    // is (0, h, -h) at unit length and gets the Y row's length 3.
    const f32 h = std::sqrt(0.5f);
    // In the first case the target is 5 along X from the joint, so the Z row becomes (1, 0, 0)
    // times 4. Y is already perpendicular and stays (0, 3, 0). X is Y x Z = (0, 0, -1), times 2.
    const struct {
        const char* name;
        u8 dir;
        u8 up;
        Vector3 target;
        Matrix44 expected;
    } cases[] = {
        {"+Z at a target along +X",
         2,
         1,
         {6, 2, 3},
         rig::frame({0, 0, -2, 0}, {0, 3, 0, 0}, {4, 0, 0, 0}, {1, 2, 3, 1})},
        {"-Z faces the target",
         5,
         1,
         {6, 2, 3},
         rig::frame({0, 0, 2, 0}, {0, 3, 0, 0}, {-4, 0, 0, 0}, {1, 2, 3, 1})},
        {"up -Y: Y on the side of the negated row",
         2,
         4,
         {6, 2, 3},
         rig::frame({0, 0, 2, 0}, {0, -3, 0, 0}, {4, 0, 0, 0}, {1, 2, 3, 1})},
        {"+Y at a target along +Z, X as up",
         1,
         0,
         {1, 2, 8},
         rig::frame({2, 0, 0, 0}, {0, 0, 3, 0}, {0, -4, 0, 0}, {1, 2, 3, 1})},
        {"+Z at a target up and ahead",
         2,
         1,
         {1, 3, 4},
         rig::frame({2, 0, 0, 0}, {0, 3 * h, -3 * h, 0}, {0, 4 * h, 4 * h, 0}, {1, 2, 3, 1})},
        {"+X at a target along +Y, Z as up",
         0,
         2,
         {1, 8, 3},
         rig::frame({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsLookAt unit;
        unit.setDir(c.dir);
        unit.setUp(c.up);
        unit.mTargetPos = c.target;
        rig::expectMatrixNear(applyTo(unit, scaledJoint()), c.expected);
        // apply also records the point it aimed at. Without a target model that is mTargetPos
        // itself.
        rig::expectVectorNear(unit.TargetWPos, c.target.x, c.target.y, c.target.z);
    }
}

// For every pair of different axes, on a turned, unevenly scaled joint: the signed look axis lies
// along the target direction, the up axis row is perpendicular to it on the side of the (signed)
// up reference, the frame is right-handed and the lengths and position are those the joint had.
TEST(LookAtConstraintTest, EveryAxisPairGivesARightHandedFrameWithTheJointsScale) {
    const Matrix44 start =
        rig::placed(rig::times(rig::times(rig::turnX(0.4f), rig::turnY(-0.7f)), rig::turnZ(1.1f)), 1.5f, 0.5f,
                    2.5f, -3, 1, 2);
    const Vector3 at = rig::row(start, 3);
    const Vector3 targets[] = {{4, 5, -1}, {-6, 2, 7}, {0.5f, -4, 3}};
    for (u8 dir = 0; dir < 6; ++dir) {
        for (u8 up = 0; up < 6; ++up) {
            // Codes three apart name the same axis with opposite signs, and one matrix row cannot
            // serve as both look and up. This leaves 24 of the 36 pairs, so 72 runs with the three
            // targets.
            if (dir % 3 == up % 3)
                continue;
            for (const Vector3& target : targets) {
                SCOPED_TRACE("dir " + std::to_string(dir) + " up " + std::to_string(up));
                uCnsLookAt unit;
                unit.setDir(dir);
                unit.setUp(up);
                unit.mTargetPos = target;
                const Matrix44 m = applyTo(unit, start);
                // Codes 0 to 2 are the positive axes and 3 to 5 the negative ones; the code modulo
                // 3 is the matrix row.
                const f32 dirSign = dir < 3 ? 1.0f : -1.0f;
                const f32 upSign = up < 3 ? 1.0f : -1.0f;
                const Vector3 toTarget = normalised(sub(target, at));
                const Vector3 upRef = scale(rig::row(start, up % 3), upSign);
                // The two signs act in different places. A negative look code leaves the row
                // pointing away from the target, so it is flipped back here. A negative up code
                // flips the reference instead, so the up row is compared as it stands: with code 4
                // the Y row itself ends on the side of the joint's old negated Y row.
                const Vector3 lookAxis = scale(unitRow(m, dir % 3), dirSign);
                const Vector3 upAxis = unitRow(m, up % 3);
                rig::expectVectorNear(lookAxis, toTarget.x, toTarget.y, toTarget.z, 1e-5f);
                EXPECT_NEAR(dot(upAxis, toTarget), 0.0f, 1e-5f);
                // Just the side can be checked, because the angle between the new up row and its
                // reference changes with the direction of the target.
                EXPECT_GT(dot(upAxis, upRef), 0.0f);
                // A mirrored frame would give -1 here although its rows are still perpendicular
                // and of the right length.
                EXPECT_NEAR(dot(cross(unitRow(m, 0), unitRow(m, 1)), unitRow(m, 2)), 1.0f, 1e-5f);
                for (int r = 0; r < 3; ++r) {
                    EXPECT_NEAR(rig::rowLength(m, r), rig::rowLength(start, r), 1e-5f) << "row " << r;
                    EXPECT_EQ(m.m[r][3], 0.0f);
                }
                // Compared exactly, since the turn must not disturb the joint's position at all.
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(m.m[3][c], start.m[3][c]);
            }
        }
    }
}

// When look and up cannot span a frame, the whole matrix has to come back unchanged, not partly
// written. For the target on the up line, (1, 9, 3) - (1, 2, 3) = (0, 7, 0) is parallel to the Y
// row (0, 3, 0), so their cross product is zero. The cases with both codes on one axis fail
// wherever the target is. The disabled case uses codes and a target that do aim when the unit is
// enabled.
TEST(LookAtConstraintTest, WithoutALookRotationTheJointIsLeftAsItIs) {
    const struct {
        const char* name;
        u8 dir;
        u8 up;
        Matrix44 start;
        Vector3 target;
        bool enabled;
    } cases[] = {
        // |d x u|^2 = 0.2^2 = 0.04, below 0.1.
        {"target 0.2 away across a unit up row", 2, 1, rig::identity(), {0, 0, 0.2f}, true},
        {"target on the up line", 2, 1, scaledJoint(), {1, 9, 3}, true},
        {"look and up both on Y", 1, 4, scaledJoint(), {6, 2, 3}, true},
        {"look and up both on Z", 2, 2, scaledJoint(), {1, 7, 3}, true},
        {"look -X, up +X", 3, 0, scaledJoint(), {1, 2, 9}, true},
        {"disabled", 2, 1, scaledJoint(), {6, 2, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsLookAt unit;
        unit.setDir(c.dir);
        unit.setUp(c.up);
        unit.mTargetPos = c.target;
        unit.mEnable = c.enabled ? 1 : 0;
        rig::expectSameMatrix(applyTo(unit, c.start), c.start);
    }
}

TEST(LookAtConstraintTest, AWeightBelowOneBlendsTheLookIntoTheIncomingJoint) {
    // The look turns +Z a quarter turn onto +X; half of it is an eighth of a turn.
    const f32 h = std::sqrt(0.5f);
    // The half-weight rows are still of unit length, since h * h + h * h = 1. Averaging the two
    // matrices element by element would give a Z row of (0.5, 0, 0.5), about 0.71 long, and shrink
    // the joint.
    const struct {
        f32 weight;
        Matrix44 expected;
    } cases[] = {
        {1.0f, rig::frame({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1})},
        {0.5f, rig::frame({h, 0, -h, 0}, {0, 1, 0, 0}, {h, 0, h, 0}, {0, 0, 0, 1})},
        {0.0f, rig::identity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        uCnsLookAt unit;
        unit.mTargetPos = {5, 0, 0};
        unit.mBlendWeight = c.weight;
        rig::expectMatrixNear(applyTo(unit, rig::identity()), c.expected);
    }
}

TEST(LookAtConstraintTest, ATargetModelPlacesTheTarget) {
    // The target model at (10, 0, 0), turned a quarter about Y; its joint 8 turned a quarter about
    // Z at (0, 4, 0).
    auto target = rig::threeJointModel();
    uModel& t = target->unit;
    t.mWmat = rig::placed(rig::turnY(90 * rig::kDeg), 1, 1, 1, 10, 0, 0);
    t.getJoint(8)->mWmat = rig::placed(rig::turnZ(90 * rig::kDeg), 1, 1, 1, 0, 4, 0);
    // Without a usable target joint the aim is (10, 0, 0) + (0, 0, 5), while the report first
    // turns the offset to (5, 0, 0) and gives x = 15. With joint 8 the offset (2, 0, 0) turns to
    // (0, 2, 0) and lands at (0, 6, 0). That joint's matrix is already in world space, so the
    // model's x of 10 is not added. A w of 2 halves the aim to (0, 3, 0) and leaves the report
    // alone.
    const struct {
        const char* name;
        u8 targetJoint;
        Vector3 offset;
        f32 jointW; // the target joint's m33
        Vector3 aimed;
        Vector3 reported;
    } cases[] = {
        // The aim takes the model's position only, the report its rotation too: the two differ.
        {"no target joint", 255, {0, 0, 5}, 1, {10, 0, 5}, {15, 0, 0}},
        {"a number without a joint", 99, {0, 0, 5}, 1, {10, 0, 5}, {15, 0, 0}},
        {"in the target joint's space", 8, {2, 0, 0}, 1, {0, 6, 0}, {0, 6, 0}},
        {"the joint's w divides the aim", 8, {2, 0, 0}, 2, {0, 3, 0}, {0, 6, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model, so the element is set on each pass and the 2 of one case
        // cannot carry over to another.
        t.getJoint(8)->mWmat.m[3][3] = c.jointW;
        uCnsLookAt unit;
        unit.setTargetModel(&t);
        unit.setTargetJoint(c.targetJoint);
        unit.mTargetPos = c.offset;
        // A joint off the target's lines, so that every case aims.
        const Matrix44 aimed = applyTo(unit, rig::placed(rig::identity(), 1, 1, 1, 0, 0, -7));
        // TargetWPos is what the last apply aimed at, and getTargetWorldPos can return another
        // point for the same settings. Code that needs the aimed point has to read TargetWPos
        // after apply.
        rig::expectVectorNear(unit.TargetWPos, c.aimed.x, c.aimed.y, c.aimed.z);
        rig::expectVectorNear(unit.getTargetWorldPos(), c.reported.x, c.reported.y, c.reported.z);
        const Vector3 toTarget = normalised(sub(c.aimed, {0, 0, -7}));
        rig::expectVectorNear(rig::row(aimed, 2), toTarget.x, toTarget.y, toTarget.z);
    }
}

TEST(LookAtConstraintTest, TheTargetWorldPositionComesBackThroughTheTargetFrame) {
    auto target = rig::threeJointModel();
    uModel& t = target->unit;
    t.mWmat = rig::placed(rig::times(rig::turnY(0.6f), rig::turnX(-0.3f)), 1, 1, 1, 4, -2, 1);
    t.getJoint(8)->mWmat = rig::placed(rig::times(rig::turnZ(1.2f), rig::turnY(0.5f)), 1, 1, 1, -3, 5, 2);
    const struct {
        const char* name;
        bool withModel;
        u8 targetJoint;
    } cases[] = {
        {"world position", false, 255},
        {"the model's frame", true, 255},
        {"the joint's frame", true, 8},
    };
    const Vector3 p{7, -1, 3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsLookAt unit;
        unit.setTargetModel(c.withModel ? &t : nullptr);
        unit.setTargetJoint(c.targetJoint);
        // The setter converts p into the frame of the target joint or model and stores the result
        // as the offset; the getter goes back the other way. Target model and joint are therefore
        // set first, because changing them later gives the stored offset a new meaning.
        unit.setTargetWorldPos(p);
        rig::expectVectorNear(unit.getTargetWorldPos(), p.x, p.y, p.z, 1e-4f);
        EXPECT_EQ(unit.mTargetPos.w, 0.0f);
        // With no frame to convert through, the position is stored as given, so the tolerance is
        // zero.
        if (!c.withModel)
            rig::expectVectorNear(unit.mTargetPos, p.x, p.y, p.z, 0.0f);
    }
}

// The target model alone decides the count; a target joint number without a model counts for
// nothing. With a model the count is 1 even if no such joint exists, so a caller has to expect a
// null from getDependJoint.
TEST(LookAtConstraintTest, DependsOnTheTargetJointWhileATargetModelIsSet) {
    auto target = rig::threeJointModel();
    const struct {
        const char* name;
        bool withModel;
        u8 targetJoint;
        u32 count;
        uModel::Joint* joint;
    } cases[] = {
        {"no target model", false, 8, 0, nullptr},
        {"a target model, no joint", true, 255, 1, nullptr},
        {"a target joint", true, 8, 1, target->unit.getJoint(8)},
        {"a number without a joint", true, 99, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsLookAt unit;
        unit.setTargetModel(c.withModel ? &target->unit : nullptr);
        unit.setTargetJoint(c.targetJoint);
        EXPECT_EQ(unit.getDependJointNum(), c.count);
        EXPECT_EQ(unit.getDependJoint(0), c.joint);
    }
}

TEST(LookAtConstraintTest, ADeadTargetModelIsDropped) {
    {
        SCOPED_TRACE("killed: dropped by the next move");
        auto target = rig::threeJointModel();
        target->unit.mWmat.m[3][0] = 10.0f;
        uCnsLookAt unit;
        unit.setTargetModel(&target->unit);
        // kill does not destroy the object here, so the unit's pointer still refers to a live
        // model until move lets it go.
        target->unit.kill();
        EXPECT_EQ(unit.getTargetModel(), &target->unit) << "still there until the move";
        unit.move();
        EXPECT_EQ(unit.getTargetModel(), nullptr);
        EXPECT_EQ(unit.getDependJointNum(), 0u);
    }
    {
        SCOPED_TRACE("deleted: gone at once, and the offset is taken as a world position");
        auto target = rig::threeJointModel();
        // Puts the model away from the origin so that a leftover reference would show: the aim
        // would be (10, 0, 5) instead of (0, 0, 5).
        target->unit.mWmat.m[3][0] = 10.0f;
        uCnsLookAt unit;
        unit.setTargetModel(&target->unit);
        unit.mTargetPos = {0, 0, 5};
        target.reset();
        EXPECT_EQ(unit.getTargetModel(), nullptr);
        applyTo(unit, rig::identity());
        rig::expectVectorNear(unit.TargetWPos, 0, 0, 5, 0.0f);
        EXPECT_EQ(unit.getDependJointNum(), 0u);
    }
}

// A world target has to move with the world: (1, 2, 3) + (10, 0, -4) = (11, 2, -1). An offset from
// a model stays, since the model's own position carries it and adding the shift here too would
// count it twice.
TEST(LookAtConstraintTest, ShiftingTheOriginMovesOnlyAWorldTarget) {
    auto target = rig::threeJointModel();
    for (bool withModel : {false, true}) {
        SCOPED_TRACE(withModel ? "relative to a model" : "world position");
        uCnsLookAt unit;
        unit.setTargetModel(withModel ? &target->unit : nullptr);
        unit.mTargetPos = {1, 2, 3};
        Vector3 offset{10, 0, -4};
        Vector3 origin;
        unit.shiftOrigin(offset, origin);
        if (withModel)
            rig::expectVectorNear(unit.mTargetPos, 1, 2, 3, 0.0f);
        else
            rig::expectVectorNear(unit.mTargetPos, 11, 2, -1, 0.0f);
    }
}

TEST(LookAtConstraintTest, TheResourceGivesAxesJointsAndTarget) {
    auto model = rig::threeJointModel();
    rCnsLookAt resource;
    resource.mPri = 500;
    resource.mID = 7;
    resource.mData = {uCnsLookAt::kNegZ, uCnsLookAt::kNegY, 8, 3, {1, 2, 3}};
    uCnsLookAt unit;
    // The model goes in before the resource so that joint number 8 can be turned into a joint
    // pointer as the resource is taken.
    unit.setModel(&model->unit);
    unit.setResource(&resource);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.mDir, 5);
    EXPECT_EQ(unit.mUp, 4);
    // Up -Y gives the first digit 1 and the last 2 + 8 = A; look -Z gives the middle digit 4 + 8 =
    // C.
    EXPECT_EQ(unit.getAxisWord(), 0x1CAu);
    EXPECT_EQ(unit.Joint, 8);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8));
    EXPECT_EQ(unit.mpTargetJoint, 3);
    rig::expectVectorNear(unit.mTargetPos, 1, 2, 3, 0.0f);
    EXPECT_EQ(unit.Pri, 500u);
    EXPECT_EQ(unit.mID, 7u);

    // The resource already held copies nothing again.
    unit.setDir(0);
    // The changed mDir is a marker: copying the data again would put it back to 5. Editing the
    // data of a held resource and setting it once more thus has no effect on the unit.
    unit.setResource(&resource);
    EXPECT_EQ(unit.mDir, 0);

    // Another constraint resource is ignored.
    rCnsRotateLimit other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource);

    // A joint number the model lacks leaves the unit on its joint.
    rCnsLookAt missing;
    // The unknown joint number 77 voids just the joint part. The new axes and target are still
    // taken: look +X gives the digit 1 and up +Z gives 2 and 4, so the word becomes 0x214.
    missing.mData = {uCnsLookAt::kPosX, uCnsLookAt::kPosZ, 77, 255, {4, 5, 6}};
    unit.setResource(&missing);
    EXPECT_EQ(unit.getResource(), &missing);
    EXPECT_EQ(unit.Joint, 8);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8));
    EXPECT_EQ(unit.getAxisWord(), 0x214u);

    // Null lets the resource go and keeps the settings.
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mDir, 0);
    rig::expectVectorNear(unit.mTargetPos, 4, 5, 6, 0.0f);
}

TEST(LookAtConstraintTest, AJointNumberTheModelLacksIsRefused) {
    auto model = rig::threeJointModel();
    uCnsLookAt unit;
    unit.setModelRaw(&model->unit);
    EXPECT_FALSE(unit.setJoint(99));
    // A number above 255 must be refused as it is, not cut to a byte, which would turn 300 into
    // 44. A refused number leaves both Joint and mpParentJnt as they were.
    EXPECT_FALSE(unit.setJoint(300));
    EXPECT_EQ(unit.Joint, 0);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    EXPECT_TRUE(unit.setJoint(8));
    EXPECT_EQ(unit.Joint, 8);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(8));

    // The array has an entry in both calls, so it is the count that decides whether a joint is
    // picked.
    uModel::Joint* picked[] = {model->unit.getJoint(3)};
    unit.setJointsFromSelection(picked, 0);
    EXPECT_EQ(unit.Joint, 8) << "an empty selection changes nothing";
    unit.setJointsFromSelection(picked, 1);
    EXPECT_EQ(unit.Joint, 3);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(3));
}

TEST(LookAtConstraintTest, ThePropertiesFollowTheConstraintBaseAndUseTheSetters) {
    auto model = rig::threeJointModel();
    auto target = rig::threeJointModel();
    uCnsLookAt unit;
    unit.setModelRaw(&model->unit);
    DvPropertyList list;
    unit.registerProperties(&list);
    rig::expectPropertiesAfterBase(list, {
                                             {"mpCnsLookAtRes", 0},
                                             {"Joint", 0x80000a},
                                             {"Direction", 0x60019},
                                             {"mDir", 0x800004},
                                             {"mUp", 0x800004},
                                             {"", 0x2001f},
                                             {"Target", 0x60019},
                                             {"mpTargetModel", 0x900002},
                                             {"mpTargetJoint", 0x80000a},
                                             {"mTargetPos", 0x14},
                                             {"TargetWPos", 0x820014},
                                             {"", 0x2001f},
                                         });

    // Writing through the property must also update the axis word, which storing the byte alone
    // would not do. -X gives the digit 1 + 8 = 9.
    list.findByName("mDir")->setU8(uCnsLookAt::kNegX);
    EXPECT_EQ(unit.getAxisWord(), 0x192u);
    list.findByName("Joint")->setU32(9);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(9));
    list.findByName("mpTargetModel")->setObject(&target->unit);
    EXPECT_EQ(unit.getTargetModel(), &target->unit);
    EXPECT_EQ(list.findByName("mpTargetModel")->getObject(), &target->unit);
    // An object of the wrong type clears the earlier target model instead of leaving it in place.
    list.findByName("mpTargetModel")->setObject(&unit); // not a model
    EXPECT_EQ(unit.getTargetModel(), nullptr);
    // By now there is no target model, so the world position reaches mTargetPos unchanged; with
    // one it would be converted into the target's frame first.
    list.findByName("TargetWPos")->setVector3({3, 4, 5, 0});
    rig::expectVectorNear(unit.mTargetPos, 3, 4, 5, 0.0f);
    rCnsLookAt resource;
    resource.mData.jointNo = 3;
    // The accessor takes the address of a resource pointer, so a variable of the base pointer type
    // is needed.
    cResource* given = &resource;
    list.findByName("mpCnsLookAtRes")->accessorSet(&given);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.mpParentJnt, model->unit.getJoint(3));
}

// Owners keep look-at units as members and in their own storage.
TEST(LookAtConstraintTest, EmbeddedUnitsAreBuiltAndDestroyedInPlace) {
    // Both models are declared before the units and so outlive them: a unit's destructor clears
    // mpConstraint in the joint it was bound to. The right eye is never bound and must be
    // destroyed without trouble as well.
    auto model = rig::threeJointModel();
    auto target = rig::threeJointModel();
    struct Eyes {
        uCnsLookAt left;
        uCnsLookAt right;
    };
    {
        Eyes eyes;
        for (uCnsLookAt* eye : {&eyes.left, &eyes.right}) {
            EXPECT_EQ(eye->getAxisWord(), 0x142u);
            EXPECT_EQ(eye->mpTargetJoint, 255);
        }
        eyes.left.setModelRaw(&model->unit);
        EXPECT_TRUE(eyes.left.setJoint(8));
    }
    EXPECT_EQ(model->unit.getJoint(8)->mpConstraint, nullptr) << "a member leaves its joint with its owner";

    // Placement new allocates nothing and takes the alignment as it finds it, so the buffer
    // provides the 16 bytes itself. For the same reason the destructor is called by hand further
    // down and nothing is deleted.
    alignas(16) unsigned char storage[sizeof(uCnsLookAt)];
    auto* unit = new (storage) uCnsLookAt();
    rCnsLookAt resource;
    resource.mData = {uCnsLookAt::kPosZ, uCnsLookAt::kPosY, 9, 8, {1, 0, 0}};
    unit->setup(&model->unit, &resource, &target->unit);
    EXPECT_EQ(unit->getModel(), &model->unit);
    EXPECT_EQ(unit->getTargetModel(), &target->unit);
    EXPECT_EQ(unit->getResource(), &resource);
    EXPECT_EQ(unit->mpParentJnt, model->unit.getJoint(9));
    EXPECT_EQ(unit->getDependJoint(0), target->unit.getJoint(8));
    unit->~uCnsLookAt();
    EXPECT_EQ(model->unit.getJoint(9)->mpConstraint, nullptr);
}

// Made by name through the type registry, given its resource through its property, and run by the
// model's own joint evaluation: joint 8 (one above the root) turns its Z axis to the target.
TEST(LookAtConstraintTest, TheRegisteredUnitTurnsAModelJointInTheModelsEvaluation) {
    DvDTI* record = DvDTI::findByName("uCnsLookAt", &DvDTI::rootRecord);
    // The static_cast below relies on this: the record must be the one of uCnsLookAt, or the new
    // object would be used as the wrong type.
    ASSERT_EQ(record, &uCnsLookAt::sDTI);
    EXPECT_EQ(record->parent(), &uConstraint::sDTI);
    EXPECT_TRUE(record->isCreatable());
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    auto& unit = static_cast<uCnsLookAt&>(*made);

    auto model = rig::threeJointModel();
    uModel& m = model->unit;
    // Evaluated before the unit is attached, to get the unconstrained pose that joint 8 must
    // return to at the end.
    m.updateWorldMatrix();
    const Matrix44 before = m.getJoint(8)->mWmat;
    rig::expectMatrixNear(before, rig::placed(rig::identity(), 1, 1, 1, 0, 1, 0));

    rCnsLookAt resource;
    resource.mData = {uCnsLookAt::kPosZ, uCnsLookAt::kPosY, 8, 255, {5, 1, 0}};
    unit.setModel(&m);
    DvPropertyList list;
    unit.registerProperties(&list);
    cResource* given = &resource;
    list.findByName("mpCnsLookAtRes")->accessorSet(&given);
    ASSERT_EQ(unit.mpParentJnt, m.getJoint(8));

    m.updateWorldMatrix();
    // The target (5, 1, 0) is level with the joint at (0, 1, 0), so the look direction is purely
    // +X and the Y row does not tilt.
    rig::expectMatrixNear(m.getJoint(8)->mWmat,
                          rig::frame({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}));
    // The child follows the turned joint: one up from it still.
    rig::expectVectorNear(rig::row(m.getJoint(9)->mWmat, 3), 0, 2, 0);
    // Joint 9 inherits the turn because its matrix is built from the already constrained one of
    // joint 8, so the constraint has to run before the children are evaluated.
    rig::expectVectorNear(rig::row(m.getJoint(9)->mWmat, 2), 1, 0, 0);

    // A moved target is followed in the next evaluation.
    unit.mTargetPos = {0, 1, -5};
    m.updateWorldMatrix();
    rig::expectMatrixNear(m.getJoint(8)->mWmat,
                          rig::frame({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 1}));

    // Destroying the unit detaches it from the joint. The next evaluation then gives the first
    // pose again, so the turn was applied anew on each evaluation and never saved in the joint's
    // own data.
    made.reset();
    EXPECT_EQ(m.getJoint(8)->mpConstraint, nullptr);
    m.updateWorldMatrix();
    rig::expectMatrixNear(m.getJoint(8)->mWmat, before);
}

} // namespace look_at_test

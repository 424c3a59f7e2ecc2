// Effect placement: the pose by relation type on a turning parent and its joints, the loss of the
// parent by end type, the turn of an axis onto a direction and the place operations.
#include "engine/effect/unit/base_effect_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/tests/rotation_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using rotation_reference::M3;
using rotation_reference::mul;
using rotation_reference::quatRows;
using rotation_reference::upper;

// Computes the row vector times the matrix, v * M, so row k of `m` is where axis k ends up. The
// expected rotations in these tests multiply in the same order: the own turn stands on the left
// and the parent's on the right.
std::array<double, 3> rowTimes3(const std::array<double, 3>& v, const M3& m) {
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            out[c] += v[k] * m[k][c];
    return out;
}

// Compares the 3x3 part within `tolerance`, but wants the fourth column of those rows to be
// exactly zero. The translation row is left to expectTranslation.
void expectRowsNear(const Matrix44& got, const M3& want, double tolerance, const char* what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got.m[r][c], want[r][c], tolerance) << what << " " << r << "," << c;
        EXPECT_EQ(got.m[r][3], 0.0f) << what << " row " << r;
    }
}

// A tolerance of 0.0 turns EXPECT_NEAR into exact equality. The tests pass it where a position
// must be taken over unchanged and a real tolerance where it went through a multiplication.
void expectTranslation(const Matrix44& m, double x, double y, double z, double tolerance, const char* what) {
    EXPECT_NEAR(m.m[3][0], x, tolerance) << what;
    EXPECT_NEAR(m.m[3][1], y, tolerance) << what;
    EXPECT_NEAR(m.m[3][2], z, tolerance) << what;
    EXPECT_EQ(m.m[3][3], 1.0f) << what;
}

// Takes in the fourth column and the translation row as well, so a tolerance of 0.0 demands that
// all sixteen elements are equal.
void expectMatrixNear(const Matrix44& a, const Matrix44& b, double tolerance, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " " << r << "," << c;
}

// The world matrix is mBaseMatrix with row i multiplied by scale i.
void expectWorldIsScaledBase(const uBaseEffect& e, const char* what) {
    // Each scale multiplies a whole row, so it acts along the effect's own axes before the base
    // matrix turns them. Row 3, the translation, has the factor 1: scaling an effect must not move
    // it.
    const f32 s[3] = {e.mScale.x, e.mScale.y, e.mScale.z};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(e.mWmat.m[r][c], e.mBaseMatrix.m[r][c] * (r < 3 ? s[r] : 1.0f))
                << what << " " << r << "," << c;
}

// Quaternion (x, y, z, w) of a turn by `angle` radians about the axis, which may have any length
// except zero because it is divided by its length here. About (1, 0, 0) by 0.4 it gives x = sin
// 0.2 = 0.199 and w = cos 0.2 = 0.980.
Vector4 turnAbout(double x, double y, double z, double angle) {
    const double l = std::sqrt(x * x + y * y + z * z);
    const double s = std::sin(angle / 2) / l;
    return {f32(x * s), f32(y * s), f32(z * s), f32(std::cos(angle / 2))};
}

// A parent whose joint 1 is a matrix of its own; other joints have none.
class TestParent : public uCoord {
public:
    TestParent() { setBeFlag(kBeAlive); }
    // Hands out pointers to the live matrices, so a test can rewrite mWmat or mJoint between two
    // updates and the effect sees the new frame. Any joint number from 0 up other than 1 yields
    // null, which is how the tests get a joint that the parent lacks.
    Matrix44* getJointMatrix(s32 joint) override {
        if (joint < 0)
            return &mWmat;
        return joint == 1 ? &mJoint : nullptr;
    }

    // Turned by `angle` about a tilted axis, rows scaled by `scale` (along the parent's own axes),
    // then moved.
    static Matrix44 frame(double angle, const double scale[3], double x, double y, double z) {
        const M3 rows = quatRows(turnAbout(0.3, 1.0, 0.5, angle));
        Matrix44 m;
        // Scaling by row puts the scale before the turn: with scales (2, 1, 0.5) an offset (1, 2,
        // -3) first becomes (2, 2, -1.5) and is then rotated. The translation below is not scaled.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                m.m[r][k] = f32(rows[r][k] * scale[r]);
        m.m[3][0] = f32(x);
        m.m[3][1] = f32(y);
        m.m[3][2] = f32(z);
        m.m[3][3] = 1.0f;
        return m;
    }

    Matrix44 mJoint = identityMatrix();
};

// Counts the commands the parent's loss gives and the calls of the virtual attach.
class PlacedEffect : public uBaseEffect {
public:
    // The commands are only counted and not passed on to the base class, so the effect stays
    // usable and a test can run further frames to see whether a command is repeated.
    void finish() override { ++mFinishes; }
    void keepHoldOff() override { ++mHolds; }
    // Lets a test make the parent check fail while the parent itself is alive, which separates a
    // failed check from a lost parent.
    bool checkParent() override { return mParentOk; }
    // Forwards to the base class after recording, so the parent is really attached or dropped and
    // the counts describe real changes.
    void attachParent(uCoord* parent) override {
        ++mAttaches;
        mLastAttached = parent;
        uBaseEffect::attachParent(parent);
    }

    int mFinishes = 0;
    int mHolds = 0;
    int mAttaches = 0;
    // Starts at a value that is neither null nor a real parent and is only compared, never
    // dereferenced. A nullptr found here can therefore only come from an attach with nullptr.
    uCoord* mLastAttached = reinterpret_cast<uCoord*>(1);
    bool mParentOk = true;
};

const Vector4 kOwnTurn = turnAbout(1, 0, 0, 0.4);
// Three different factors, so that a scale applied to the wrong axis, or lost on the way, changes
// the result.
const double kParentScale[3] = {2.0, 1.0, 0.5};
const double kUnitScale[3] = {1.0, 1.0, 1.0};

// Relation types 0 and 1 take the parent's rotation and position, 2 takes the position only and 3
// takes neither. Type 9 stands for the values outside that range. Joint 3 has no matrix, and the
// pose is then expected from the parent's world matrix.
TEST(EffectPlacement, ThePoseFollowsATurningParentByRelationType) {
    const struct {
        u32 relation;
        s32 parentNo; // -1 the parent's world matrix, 1 its joint, 3 a joint it does not have
        bool parentRotation;
        bool followsParentPosition;
    } cases[] = {
        {0, -1, true, true},  {1, -1, true, true}, {0, 1, true, true},    {1, 1, true, true},
        {2, -1, false, true}, {2, 1, false, true}, {3, -1, false, false}, {3, 1, false, false},
        {0, 3, true, true},   {9, 1, true, true}, // other relation types place like 0
    };
    for (const auto& tc : cases) {
        TestParent parent;
        PlacedEffect effect;
        effect.setRelationType(tc.relation);
        effect.mQuat = kOwnTurn;
        effect.mScale = {1.5f, 2.0f, 0.25f, 0.0f};
        // Only relation 3 keeps this position. With the other types each update overwrites mPos
        // with the offset carried through the parent.
        effect.mPos = {7.0f, 8.0f, 9.0f, 0.0f};
        effect.setOfs({1.0f, 2.0f, -3.0f, 0.0f});
        effect.setParent(&parent, tc.parentNo);
        // The same effect goes through all three angles, so a pose that built on the previous
        // frame's result, instead of being computed anew from the offset and the own turn, would
        // fail from the second angle on.
        for (const double angle : {0.3, 1.2, 2.5}) {
            SCOPED_TRACE(testing::Message()
                         << "relation " << tc.relation << " joint " << tc.parentNo << " angle " << angle);
            parent.mWmat = TestParent::frame(angle, kParentScale, angle, 1.0, -2.0);
            // The joint turns against the parent and stands elsewhere, so using one matrix in
            // place of the other cannot pass unnoticed.
            parent.mJoint = TestParent::frame(-angle, kUnitScale, 0.0, angle, 5.0);
            const Matrix44& p = tc.parentNo == 1 ? parent.mJoint : parent.mWmat;
            effect.updateWorldMatrix();

            const M3 own = quatRows(kOwnTurn);
            // The parent's scale is part of upper(p), so for the rotating relations the base rows
            // carry it too. The effect's own mScale must not show up in them; it enters only in
            // mWmat.
            expectRowsNear(effect.mBaseMatrix, tc.parentRotation ? mul(own, upper(p)) : own, 2e-6, "rows");
            if (tc.followsParentPosition) {
                // The offset goes through the parent's whole turn and scale for relation 2 as
                // well, although that type leaves the effect's rows alone. Position only means the
                // parent's rotation is dropped from the axes, not from the offset.
                const auto at = rowTimes3({1.0, 2.0, -3.0}, upper(p));
                const double x = at[0] + p.m[3][0], y = at[1] + p.m[3][1], z = at[2] + p.m[3][2];
                expectTranslation(effect.mBaseMatrix, x, y, z, 1e-5, "translation");
                EXPECT_NEAR(effect.mPos.x, x, 1e-5);
                EXPECT_NEAR(effect.mPos.y, y, 1e-5);
                EXPECT_NEAR(effect.mPos.z, z, 1e-5);
            } else {
                expectTranslation(effect.mBaseMatrix, 7.0, 8.0, 9.0, 0.0, "own position");
                EXPECT_EQ(effect.mPos.x, 7.0f);
            }
            expectWorldIsScaledBase(effect, "world");
            EXPECT_EQ(effect.mpParent, &parent);
            EXPECT_FALSE(effect.isParentLost());
        }
    }
}

TEST(EffectPlacement, WithoutAParentThePoseIsTheOwnRotationAtMPos) {
    PlacedEffect effect;
    effect.mQuat = kOwnTurn;
    effect.mPos = {1.0f, -2.0f, 3.0f, 0.0f};
    effect.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    effect.setOfs({5.0f, 5.0f, 5.0f, 0.0f}); // an offset without a parent moves nothing
    effect.updateWorldMatrix();
    expectRowsNear(effect.mBaseMatrix, quatRows(kOwnTurn), 1e-6, "rows");
    expectTranslation(effect.mBaseMatrix, 1.0, -2.0, 3.0, 0.0, "translation");
    expectWorldIsScaledBase(effect, "world");
    // Never having had a parent does not count as losing one, so no end command may be given.
    EXPECT_EQ(effect.mFinishes + effect.mHolds, 0);
}

// A parent marked as killed is dropped in the next update. End type 0 calls finish, 1 raises the
// end request flag, 2 calls keepHoldOff, and 5, a value beyond these, does nothing. In each case
// the effect stays where it last stood.
TEST(EffectPlacement, TheParentsDeathKeepsTheWorldPoseAndActsOnceByEndType) {
    const struct {
        u32 endType;
        int finishes;
        bool endRequest;
        int holds;
    } cases[] = {{0, 1, false, 0}, {1, 0, true, 0}, {2, 0, false, 1}, {5, 0, false, 0}};
    for (const u32 relation : {0u, 2u, 3u}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(testing::Message() << "relation " << relation << " end type " << tc.endType);
            TestParent parent;
            parent.mWmat = TestParent::frame(0.9, kUnitScale, 4.0, 0.0, 1.0);
            PlacedEffect effect;
            effect.setEndType(tc.endType);
            effect.setRelationType(relation);
            effect.mQuat = kOwnTurn;
            effect.mPos = {-1.0f, 6.0f, 0.5f, 0.0f};
            effect.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
            effect.setOfs({0.0f, 1.0f, 2.0f, 0.0f});
            effect.setParent(&parent, -1);
            effect.updateWorldMatrix();
            // A copy, not a reference, because the updates that follow write mWmat again.
            const Matrix44 before = effect.mWmat;
            EXPECT_EQ(effect.mFinishes + effect.mHolds, 0);

            parent.setBeFlag(cUnit::kBeKill);
            parent.mWmat = TestParent::frame(2.0, kUnitScale, 40.0, 0.0, 10.0); // moved on; not followed
            // setParent has already gone through attachParent, so only the difference from here on
            // shows the call made by the loss.
            const int attachesBefore = effect.mAttaches;
            effect.updateWorldMatrix();
            EXPECT_EQ(effect.mpParent, nullptr);
            EXPECT_EQ(effect.mAttaches, attachesBefore + 1); // dropped through the virtual attach
            EXPECT_EQ(effect.mLastAttached, nullptr);
            EXPECT_TRUE(effect.isParentLost());
            EXPECT_EQ(effect.mFinishes, tc.finishes);
            EXPECT_EQ(effect.mHolds, tc.holds);
            EXPECT_EQ(effect.hasFlag(uBaseEffect::kModeEndRequest), tc.endRequest);
            // In the frame of the loss the world matrix must be left exactly as it was, hence the
            // zero tolerance. The parent has already jumped to x = 40, so one more evaluation of
            // its frame would show at once for the relations that follow it.
            expectMatrixNear(effect.mWmat, before, 0.0, "frame of the loss");
            // mPos takes over the world translation, because without a parent the pose is built
            // from mPos and mQuat alone. If the old value stayed, the effect would jump in the
            // following frame.
            EXPECT_EQ(effect.mPos.x, before.m[3][0]);
            EXPECT_EQ(effect.mPos.y, before.m[3][1]);
            EXPECT_EQ(effect.mPos.z, before.m[3][2]);
            // The rotation taken over is the one it had on the parent.
            expectRowsNear(effect.mWmat, mul(quatRows(effect.mQuat), {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}),
                           3e-6, "quaternion of the pose");

            // Free from now on: the pose stays, and nothing acts again.
            for (int frame = 0; frame < 2; ++frame)
                effect.updateWorldMatrix();
            // These frames rebuild the matrix from the quaternion taken over at the loss. That
            // round trip costs some rounding, so the comparison is close and no longer exact.
            expectMatrixNear(effect.mWmat, before, 3e-6, "later frames");
            EXPECT_EQ(effect.mFinishes, tc.finishes);
            EXPECT_EQ(effect.mHolds, tc.holds);
            EXPECT_TRUE(effect.isParentLost());

            // Attaching again forgets the loss.
            effect.setParent(&parent, -1);
            // The flag has to fall in the attach itself, as no update runs between the two lines.
            // This holds even though the parent still carries its kill mark.
            EXPECT_FALSE(effect.isParentLost());
        }
    }
}

// While attached, the base rows carry the joint's scales 2, 1 and 0.5. A quaternion cannot hold
// them, so the scale has to be divided out of the rows before the rotation is taken over;
// otherwise mQuat would not have unit length.
TEST(EffectPlacement, AParentLostFromAScaledJointStillLeavesAUnitRotation) {
    TestParent parent;
    PlacedEffect effect;
    parent.mJoint = TestParent::frame(0.7, kParentScale, 1.0, 2.0, 3.0);
    effect.setParent(&parent, 1);
    effect.updateWorldMatrix();
    // kBeDying counts as a loss just as kBeKill does in the test above.
    parent.setBeFlag(cUnit::kBeDying);
    effect.updateWorldMatrix();
    const Vector4& q = effect.mQuat;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-5);
    // The axes keep their world directions (the joint's scale is not the effect's own).
    effect.updateWorldMatrix();
    // The effect has no turn of its own here, so the kept rotation is the joint's alone: the same
    // frame built with unit scales. The size of the effect therefore changes at the loss, but not
    // its directions.
    expectRowsNear(effect.mBaseMatrix, upper(TestParent::frame(0.7, kUnitScale, 0, 0, 0)), 2e-6, "unit rows");
    expectTranslation(effect.mBaseMatrix, 1.0, 2.0, 3.0, 1e-6, "kept position");
}

// Only a parent on its way out counts as lost. One marked as created is followed like any other,
// and the effect must neither drop it nor act by its end type.
TEST(EffectPlacement, AParentNotYetInitialisedIsFollowed) {
    TestParent parent;
    parent.setBeFlag(cUnit::kBeCreated);
    parent.mWmat = TestParent::frame(0.0, kUnitScale, 2.0, 3.0, 4.0);
    PlacedEffect effect;
    effect.setParent(&parent, -1);
    effect.updateWorldMatrix();
    EXPECT_EQ(effect.mpParent, &parent);
    EXPECT_FALSE(effect.isParentLost());
    expectTranslation(effect.mBaseMatrix, 2.0, 3.0, 4.0, 0.0, "on the parent");
}

// When checkParent fails for a living parent, the end type acts but the pointer stays and no loss
// is recorded. Since nothing is dropped, the same condition is met again in the next frame, unlike
// after a parent's death, which acts once.
TEST(EffectPlacement, AFailedParentCheckActsByEndTypeWhileTheParentStays) {
    TestParent parent;
    PlacedEffect effect;
    effect.setParent(&parent, -1);
    effect.mParentOk = false;
    effect.setEndType(uBaseEffect::kEndKill);
    effect.updateWorldMatrix();
    EXPECT_TRUE(effect.hasFlag(uBaseEffect::kModeEndRequest));
    EXPECT_EQ(effect.mpParent, &parent);
    EXPECT_FALSE(effect.isParentLost());

    effect.setEndType(uBaseEffect::kEndFinish);
    effect.updateWorldMatrix();
    effect.updateWorldMatrix();
    // Two updates ran with this end type, so finish was called twice. The update before them ran
    // under kEndKill and only raised the flag.
    EXPECT_EQ(effect.mFinishes, 2); // every frame the check fails
}

// The quaternion that turns unit a onto unit d, from the angle between them and their common normal.
Vector4 referenceArc(const std::array<double, 3>& a, const std::array<double, 3>& d) {
    // The cross product a x d is the axis of the shortest turn, and its length is the sine of the
    // angle for unit inputs. Using atan2 with the dot product keeps the angle accurate from 0 to
    // pi. For +X onto +Y, n = (0, 0, 1) and the angle is pi/2, giving (0, 0, 0.707, 0.707).
    const double n[3] = {a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2], a[0] * d[1] - a[1] * d[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double angle = std::atan2(l, a[0] * d[0] + a[1] * d[1] + a[2] * d[2]);
    // Parallel and exactly opposite vectors both have no normal and end here with the identity, so
    // this reference is not valid for opposite ones. Their expected axes are listed by hand in the
    // half-turn test.
    if (l == 0.0)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const double s = std::sin(angle / 2) / l;
    return {f32(n[0] * s), f32(n[1] * s), f32(n[2] * s), f32(std::cos(angle / 2))};
}

// The input must not be the zero vector, as it is divided by its length.
std::array<double, 3> unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

// Indexed by axis code: the codes 0 to 5 are the signed axes, and 6, the "no axis" code, shares +Z
// with 4.
const std::array<double, 3> kAxes[7] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
                                        {0, 0, 1}, {0, 0, -1}, {0, 0, 1}};

// The directions are deliberately not of unit length, so setDir has to normalise for the turn
// while storing the vector as given. For axis +Z and (0, 3, 4) the target is (0, 0.6, 0.8) and the
// quaternion is (-0.316, 0, 0, 0.949).
TEST(EffectPlacement, SetDirTurnsTheAxisOntoTheDirectionByTheShortestArc) {
    const double directions[][3] = {{0.3, 1, 0}, {1, 1, 1}, {-0.2, 0.5, 3.0}, {0, 3, 4}, {0.9, -0.1, -0.3}};
    for (u32 code = 0; code < 7; ++code) {
        for (const auto& given : directions) {
            SCOPED_TRACE(testing::Message() << "axis " << code << " direction " << given[0] << " " << given[1]
                                            << " " << given[2]);
            PlacedEffect effect;
            effect.setRelationType(2);
            // The axis code sits in the low four bits. The upper four are kept, so the relation
            // type set on the line before survives.
            effect.mAxisRelation = static_cast<u8>((effect.mAxisRelation & 0xF0u) | code);
            const Vector3 d{f32(given[0]), f32(given[1]), f32(given[2]), 7.0f};
            effect.setDir(d);
            // Stored as given; only w is cleared.
            EXPECT_EQ(effect.mDir.x, d.x);
            EXPECT_EQ(effect.mDir.z, d.z);
            EXPECT_EQ(effect.mDir.w, 0.0f);

            const auto want = unit(given[0], given[1], given[2]);
            const Vector4 q = referenceArc(kAxes[code], want);
            // Comparing component by component also fixes the sign. A quaternion and its negative
            // describe the same turn, but only the one with w >= 0, as referenceArc returns it,
            // passes.
            EXPECT_NEAR(effect.mQuat.x, q.x, 2e-6);
            EXPECT_NEAR(effect.mQuat.y, q.y, 2e-6);
            EXPECT_NEAR(effect.mQuat.z, q.z, 2e-6);
            EXPECT_NEAR(effect.mQuat.w, q.w, 2e-6);
            // Checks the effect of the turn independently of the reference: the chosen axis, put
            // through the quaternion, has to land on the normalised direction.
            const auto turned = rowTimes3(kAxes[code], quatRows(effect.mQuat));
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(turned[i], want[i], 3e-6) << i;
        }
    }
}

// For opposite vectors the cross product vanishes and no shortest arc is defined. The turn is then
// pi about the axis crossed with a helper axis, for example -Z x +X = -Y. Its half angle is pi/2
// in single precision, whose cosine is a tiny negative number and not zero, so w must equal that
// value exactly.
TEST(EffectPlacement, AnOppositeDirectionIsTheSinglePrecisionHalfTurnAboutAPerpendicular) {
    const f32 sine = std::sin(1.5707963705062866f);
    const f32 cosine = std::cos(1.5707963705062866f);
    ASSERT_LT(cosine, 0.0f); // the float nearest pi/2 is just above it
    const struct {
        u32 code;
        Vector3 direction;
        Vector3 about;
    } cases[] = {
        {4, {0, 0, -1, 0}, {0, 1, 0, 0}},     // +Z: the helper is +X
        {6, {0, 0, -2, 0}, {0, 1, 0, 0}},     // the "no axis" code is +Z too
        {5, {0, 0, 1, 0}, {0, -1, 0, 0}},     // -Z x +X
        {0, {-1, 0, 0, 0}, {0, 0, 1, 0}},     // +X: the helper is +Y
        {2, {0, -1, 0, 0}, {0, 0, -1, 0}},    // +Y: the helper is +X
        {4, {0.03f, 0, -1, 0}, {0, 1, 0, 0}}, // within the threshold of opposite
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << tc.code << " direction " << tc.direction.x << " "
                                        << tc.direction.y << " " << tc.direction.z);
        // The last case is about 0.03 radians short of opposite. An exact shortest arc would give
        // w of about 0.015, whereas the expected result is the same full half turn as for the
        // exact opposite.
        PlacedEffect effect;
        effect.mAxisRelation = static_cast<u8>(tc.code);
        effect.setDir(tc.direction);
        EXPECT_FLOAT_EQ(effect.mQuat.x, tc.about.x * sine);
        EXPECT_FLOAT_EQ(effect.mQuat.y, tc.about.y * sine);
        EXPECT_FLOAT_EQ(effect.mQuat.z, tc.about.z * sine);
        EXPECT_EQ(effect.mQuat.w, cosine);
    }
}

TEST(EffectPlacement, AZeroDirectionIsStoredAndTurnsNothing) {
    PlacedEffect effect;
    effect.setDir({0.0f, 1.0f, 0.0f, 0.0f});
    const Vector4 turned = effect.mQuat;
    // Makes sure the first direction really turned the effect. With an identity quaternion, the
    // later check that nothing changed would prove nothing.
    ASSERT_NE(turned.w, 1.0f);
    // The w of 3 must not count towards the length: the direction is still zero, w is cleared when
    // it is stored, and the turn from the first setDir remains.
    effect.setDir({0.0f, 0.0f, 0.0f, 3.0f});
    EXPECT_EQ(effect.mDir.x, 0.0f);
    EXPECT_EQ(effect.mDir.y, 0.0f);
    EXPECT_EQ(effect.mDir.z, 0.0f);
    EXPECT_EQ(effect.mDir.w, 0.0f);
    EXPECT_EQ(effect.mQuat.x, turned.x);
    EXPECT_EQ(effect.mQuat.y, turned.y);
    EXPECT_EQ(effect.mQuat.z, turned.z);
    EXPECT_EQ(effect.mQuat.w, turned.w);
}

// After setDir and a frame the effect's axis points along the world direction, whether the direction
// was taken into the parent's space (relation 0 and 1) or the rotation is the effect's own (2, 3).
TEST(EffectPlacement, ADirectionIsInTheParentsSpaceForTheFullRelations) {
    // For relations 0 and 1 the final rows are the own turn times the parent's, so setDir has to
    // undo the parent's frame first to make the axis end up along the world direction. It does so
    // at the call, which is why the relation type, axis code and parent are set before it.
    const double worldDirs[][3] = {{1, 0, 0}, {0.3, -0.8, 0.5}, {0, 0, -1}};
    for (const u32 relation : {0u, 1u, 2u, 3u}) {
        for (const s32 parentNo : {-1, 1}) {
            for (const auto& w : worldDirs) {
                SCOPED_TRACE(testing::Message() << "relation " << relation << " joint " << parentNo << " dir "
                                                << w[0] << " " << w[1] << " " << w[2]);
                TestParent parent;
                parent.mWmat = TestParent::frame(1.1, kParentScale, 3.0, 0.0, 0.0);
                parent.mJoint = TestParent::frame(-0.6, kUnitScale, 0.0, 1.0, 0.0);
                PlacedEffect effect;
                effect.setRelationType(relation);
                effect.mAxisRelation = static_cast<u8>((effect.mAxisRelation & 0xF0u) | 2u); // +Y
                effect.setParent(&parent, parentNo);
                effect.setDir({f32(w[0]), f32(w[1]), f32(w[2]), 0.0f});
                effect.updateWorldMatrix();
                const auto got = rowTimes3({0, 1, 0}, upper(effect.mBaseMatrix));
                // On the scaled parent the axis comes out longer or shorter than one, and only its
                // direction is compared.
                const double l = std::sqrt(got[0] * got[0] + got[1] * got[1] + got[2] * got[2]);
                const auto want = unit(w[0], w[1], w[2]);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(got[i] / l, want[i], 3e-6) << i;
                // Without the parent's space the own rotation turns +Y onto the direction itself.
                const auto own = rowTimes3({0, 1, 0}, quatRows(effect.mQuat));
                // Works in both directions: for relations 2 and 3 the own turn alone must reach
                // the world direction, and for 0 and 1 it must miss it, which shows that the
                // parent's space was really used.
                const bool parentSpace = relation <= 1;
                EXPECT_EQ(std::fabs(own[0] - want[0]) < 1e-5 && std::fabs(own[2] - want[2]) < 1e-5,
                          !parentSpace)
                    << own[0] << " " << own[1] << " " << own[2];
            }
        }
    }
}

// A type outside 0 to 3 is treated differently by the two steps: setDir takes the direction in
// world space as for type 2, but the pose multiplies by the parent's rotation as for type 0. The
// axis is thus turned once more by the parent.
TEST(EffectPlacement, OtherRelationTypesTakeADirectionInWorldSpace) {
    TestParent parent;
    parent.mWmat = TestParent::frame(1.1, kParentScale, 3.0, 0.0, 0.0);
    const Vector3 dir{0.3f, -0.8f, 0.5f, 0.0f};
    PlacedEffect other;
    other.setRelationType(7);
    other.setParent(&parent, -1);
    other.setDir(dir);
    PlacedEffect world;
    world.setRelationType(2);
    world.setParent(&parent, -1);
    world.setDir(dir);
    // Compared exactly, since both effects are expected to go through the same calculation and the
    // parent must have no part in it.
    EXPECT_EQ(other.mQuat.x, world.mQuat.x);
    EXPECT_EQ(other.mQuat.y, world.mQuat.y);
    EXPECT_EQ(other.mQuat.z, world.mQuat.z);
    EXPECT_EQ(other.mQuat.w, world.mQuat.w);
    // ... while its pose still takes the parent's rotation, as relation 0 does.
    other.updateWorldMatrix();
    expectRowsNear(other.mBaseMatrix, mul(quatRows(other.mQuat), upper(parent.mWmat)), 2e-6, "rows");
}

// Scales of zero make the parent's 3x3 part all zeros, which has no inverse, so the direction
// cannot be taken into its space. The result must then be that of an effect without a parent, with
// no infinities or NaNs.
TEST(EffectPlacement, ASingularParentFrameTakesTheDirectionAsItIs) {
    TestParent parent;
    const double zero[3] = {0.0, 0.0, 0.0};
    parent.mWmat = TestParent::frame(0.5, zero, 1.0, 1.0, 1.0);
    PlacedEffect onParent;
    onParent.setParent(&parent, -1);
    onParent.setDir({1.0f, 1.0f, 0.0f, 0.0f});
    PlacedEffect free;
    free.setDir({1.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(onParent.mQuat.x, free.mQuat.x);
    EXPECT_FLOAT_EQ(onParent.mQuat.y, free.mQuat.y);
    EXPECT_FLOAT_EQ(onParent.mQuat.z, free.mQuat.z);
    EXPECT_FLOAT_EQ(onParent.mQuat.w, free.mQuat.w);
    EXPECT_TRUE(std::isfinite(onParent.mQuat.x));
}

// Changing the axis turns the effect again by the stored direction, replacing whatever mQuat held.
// Code 6 only stores the code and leaves the turn, and with a zero stored direction there is
// nothing to apply.
TEST(EffectPlacement, SetAxisTypeReturnsTheStoredDirectionUnlessTheCodeIsNoAxis) {
    PlacedEffect effect;
    effect.setRelationType(3);
    effect.setDir({0.0f, 1.0f, 0.0f, 0.0f});
    effect.mQuat = kOwnTurn; // a turn of its own, which only a re-applied direction replaces

    effect.setAxisType(6);
    EXPECT_EQ(effect.getAxisType(), 6u);
    EXPECT_EQ(effect.mQuat.x, kOwnTurn.x);
    EXPECT_EQ(effect.mQuat.w, kOwnTurn.w);

    effect.setAxisType(0); // now +X onto +Y: a quarter turn about +Z
    EXPECT_EQ(effect.getAxisType(), 0u);
    // The relation type shares a byte with the axis code and must come through the change
    // untouched.
    EXPECT_EQ(effect.getRelationType(), 3u);
    const Vector4 q = referenceArc({1, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(effect.mQuat.z, q.z, 1e-6);
    EXPECT_NEAR(effect.mQuat.w, q.w, 1e-6);
    EXPECT_NEAR(effect.mQuat.x, 0.0, 1e-7);

    PlacedEffect undirected;
    undirected.mQuat = kOwnTurn;
    undirected.setAxisType(2); // no stored direction: nothing to turn
    EXPECT_EQ(undirected.mQuat.x, kOwnTurn.x);
    EXPECT_EQ(undirected.mQuat.w, kOwnTurn.w);
}

// placeAt clears everything that ties the effect to a parent: the pointer, the loss mark, the
// joint number and the offset. It also builds both matrices right away, so no updateWorldMatrix
// call is needed before they are read. The joint number starts at 3 and the loss mark is set by
// hand so that the reset is visible.
TEST(EffectPlacement, PlaceAtDetachesAndPlacesInWorldSpace) {
    TestParent parent;
    PlacedEffect effect;
    effect.setParent(&parent, 3);
    effect.mPackedParams |= uBaseEffect::kParentLost;
    effect.setOfs({1.0f, 1.0f, 1.0f, 0.0f});
    effect.mScale = {2.0f, 1.0f, 3.0f, 0.0f};
    const int attaches = effect.mAttaches;
    effect.placeAt(kOwnTurn, {4.0f, 5.0f, 6.0f, 0.0f}, 2);
    EXPECT_EQ(effect.mAttaches, attaches + 1);
    EXPECT_EQ(effect.mpParent, nullptr);
    EXPECT_FALSE(effect.isParentLost());
    EXPECT_EQ(effect.mParentNo, -1);
    EXPECT_EQ(effect.mOfs.x, 0.0f);
    EXPECT_EQ(effect.mOfs.z, 0.0f);
    EXPECT_EQ(effect.mPos.y, 5.0f);
    EXPECT_EQ(effect.mOrder, 2u);
    EXPECT_EQ(effect.mQuat.x, kOwnTurn.x);
    expectRowsNear(effect.mBaseMatrix, quatRows(kOwnTurn), 1e-6, "rows");
    expectTranslation(effect.mBaseMatrix, 4.0, 5.0, 6.0, 0.0, "translation");
    expectWorldIsScaledBase(effect, "world");
}

// Both matrices become the given one as it stands, so the effect's scale of 2 does not reach mWmat
// until something rebuilds it. The offset affects only mPos: the matrices keep the translation
// (10, 0, -1), while mPos is the offset carried through the matrix.
TEST(EffectPlacement, PlaceByMatrixTakesTheMatrixUnscaledAndKeepsTheParent) {
    TestParent parent;
    PlacedEffect effect;
    effect.setParent(&parent, 1);
    effect.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    const int attaches = effect.mAttaches;
    Matrix44 m = makePoseMatrix({10.0f, 0.0f, -1.0f, 0.0f}, turnAbout(0.2, 1, -0.5, 2.2));
    m.m[0][3] = 0.0f;
    effect.placeByMatrix(m, {1.0f, 2.0f, 3.0f, 0.0f}, 5);
    EXPECT_EQ(effect.mAttaches, attaches);
    EXPECT_EQ(effect.mpParent, &parent);
    EXPECT_EQ(effect.mParentNo, 1);
    expectMatrixNear(effect.mBaseMatrix, m, 0.0, "base");
    expectMatrixNear(effect.mWmat, m, 0.0, "world");
    EXPECT_EQ(effect.mOfs.y, 2.0f);
    EXPECT_EQ(effect.mOrder, 5u);
    expectRowsNear(m, quatRows(effect.mQuat), 2e-6, "quaternion");
    const auto at = rowTimes3({1, 2, 3}, upper(m));
    EXPECT_NEAR(effect.mPos.x, at[0] + 10.0, 2e-6);
    EXPECT_NEAR(effect.mPos.y, at[1], 2e-6);
    EXPECT_NEAR(effect.mPos.z, at[2] - 1.0, 2e-6);

    // A matrix with a turn past a quarter about each axis goes through the largest-diagonal branch.
    const Matrix44 flipped = makePoseMatrix({}, turnAbout(1, 1, 0, 3.0));
    // The trace of a rotation is 1 + 2 cos(angle). For 3.0 radians that is 1 - 1.98 = -0.98, so w
    // is close to zero and the quaternion has to be found from the largest diagonal element
    // instead.
    ASSERT_LE(flipped.m[0][0] + flipped.m[1][1] + flipped.m[2][2], 0.0f);
    effect.placeByMatrix(flipped, {}, 0);
    expectRowsNear(flipped, quatRows(effect.mQuat), 2e-6, "largest diagonal");
}

// The parent check is set to fail and the end type to finish, so any check made during the
// placement would show in mFinishes. The pose follows the same relation rules as an update and is
// complete when the call returns.
TEST(EffectPlacement, PlaceAtParentPlacesOnTheParentWithoutTheParentCheck) {
    for (const u32 relation : {0u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "relation " << relation);
        TestParent parent;
        parent.mJoint = TestParent::frame(0.8, kParentScale, 1.0, 2.0, 3.0);
        PlacedEffect effect;
        effect.setRelationType(relation);
        effect.setEndType(uBaseEffect::kEndFinish);
        effect.mParentOk = false; // the placement never asks
        effect.mPos = {-5.0f, 0.0f, 0.0f, 0.0f};
        effect.mScale = {1.0f, 3.0f, 1.0f, 0.0f};
        effect.placeAtParent(kOwnTurn, &parent, 1, {0.0f, 0.0f, 2.0f, 0.0f}, 1);
        EXPECT_EQ(effect.mLastAttached, &parent);
        EXPECT_EQ(effect.mpParent, &parent);
        EXPECT_EQ(effect.mParentNo, 1);
        EXPECT_EQ(effect.mOfs.z, 2.0f);
        EXPECT_EQ(effect.mOrder, 1u);
        EXPECT_EQ(effect.mFinishes, 0);
        const M3 own = quatRows(kOwnTurn);
        expectRowsNear(effect.mBaseMatrix, relation == 0 ? mul(own, upper(parent.mJoint)) : own, 2e-6,
                       "rows");
        if (relation == 3) {
            expectTranslation(effect.mBaseMatrix, -5.0, 0.0, 0.0, 0.0, "own position");
        } else {
            // The joint's third scale is 0.5, so the offset (0, 0, 2) reaches one unit along the
            // joint's turned Z. This applies to relation 2 as well as 0.
            const auto at = rowTimes3({0, 0, 2}, upper(parent.mJoint));
            expectTranslation(effect.mBaseMatrix, at[0] + 1.0, at[1] + 2.0, at[2] + 3.0, 2e-6,
                              "on the joint");
            EXPECT_NEAR(effect.mPos.x, at[0] + 1.0, 2e-6);
        }
        expectWorldIsScaledBase(effect, "world");
    }
}

// With a null or dying parent there is no frame to carry the offset through, so the offset itself
// becomes the world position. The placement does not act by end type, even for the dying parent.
TEST(EffectPlacement, PlaceAtParentWithoutALiveParentStandsAtTheOffset) {
    TestParent dead;
    dead.setBeFlag(cUnit::kBeDying);
    for (uCoord* parent : {static_cast<uCoord*>(nullptr), static_cast<uCoord*>(&dead)}) {
        PlacedEffect effect;
        effect.placeAtParent(kOwnTurn, parent, -1, {3.0f, 2.0f, 1.0f, 0.0f}, 4);
        EXPECT_EQ(effect.mPos.x, 3.0f);
        EXPECT_EQ(effect.mPos.z, 1.0f);
        expectRowsNear(effect.mBaseMatrix, quatRows(kOwnTurn), 1e-6, "rows");
        expectTranslation(effect.mBaseMatrix, 3.0, 2.0, 1.0, 0.0, "offset");
        EXPECT_EQ(effect.mOrder, 4u);
        EXPECT_EQ(effect.mFinishes, 0);
    }
    // A dead parent is kept until the next frame finds it gone.
    PlacedEffect effect;
    effect.placeAtParent(kOwnTurn, &dead, -1, {3.0f, 2.0f, 1.0f, 0.0f}, 4);
    // This update finds the dying parent, drops it and finishes the effect once. The position
    // stays at the offset, because the loss keeps the pose that the placement left.
    effect.updateWorldMatrix();
    EXPECT_TRUE(effect.isParentLost());
    EXPECT_EQ(effect.mFinishes, 1);
    expectTranslation(effect.mBaseMatrix, 3.0, 2.0, 1.0, 0.0, "kept");
}

// The placement stores the axis code and direction, turns the effect and builds the matrices in
// one call. The relation type has to be set beforehand, since it decides the space in which the
// direction is read.
TEST(EffectPlacement, PlaceWithDirTurnsTheAxisAndThePoseAtOnce) {
    TestParent parent;
    parent.mWmat = TestParent::frame(1.0, kUnitScale, 0.0, 0.0, 4.0);
    const Vector3 dir{0.0f, 1.0f, 1.0f, 0.0f};
    const auto want = unit(0, 1, 1);

    PlacedEffect onParent;
    onParent.setRelationType(2); // the direction in world space
    // The last two arguments are the order, 3, and the axis code, 0 for +X.
    onParent.placeAtParentWithDir(dir, &parent, -1, {1.0f, 0.0f, 0.0f, 0.0f}, 3, 0);
    EXPECT_EQ(onParent.getAxisType(), 0u);
    EXPECT_EQ(onParent.getRelationType(), 2u);
    EXPECT_EQ(onParent.mpParent, &parent);
    EXPECT_EQ(onParent.mOrder, 3u);
    EXPECT_EQ(onParent.mDir.z, 1.0f);
    // For +X onto (0, 0.707, 0.707) the normal is (0, -0.707, 0.707) and the angle a quarter turn,
    // so the quaternion is (0, -0.5, 0.5, 0.707).
    const Vector4 q = referenceArc({1, 0, 0}, want);
    EXPECT_NEAR(onParent.mQuat.z, q.z, 2e-6);
    EXPECT_NEAR(onParent.mQuat.w, q.w, 2e-6);
    const auto axis = rowTimes3({1, 0, 0}, upper(onParent.mBaseMatrix));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(axis[i], want[i], 2e-6) << i;
    // The offset is turned by the parent although the direction is not, because relation 2 takes
    // only the position from it. The parent's own translation then adds 4 along Z.
    const auto at = rowTimes3({1, 0, 0}, upper(parent.mWmat));
    expectTranslation(onParent.mBaseMatrix, at[0], at[1], at[2] + 4.0, 2e-6, "on the parent");
    expectWorldIsScaledBase(onParent, "world");

    PlacedEffect free;
    free.mQuat = kOwnTurn; // replaced: the placement starts from no turn
    free.placeAtWithDir(dir, {7.0f, 8.0f, 9.0f, 0.0f}, 1, 3);
    EXPECT_EQ(free.getAxisType(), 3u);
    EXPECT_EQ(free.mpParent, nullptr);
    EXPECT_EQ(free.mOrder, 1u);
    EXPECT_EQ(free.mPos.x, 7.0f);
    // Axis code 3 is -Y, so it is this axis, and not +Y, that has to point along the direction.
    const auto minusY = rowTimes3({0, -1, 0}, upper(free.mBaseMatrix));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(minusY[i], want[i], 2e-6) << i;
    expectTranslation(free.mBaseMatrix, 7.0, 8.0, 9.0, 0.0, "position");
    expectWorldIsScaledBase(free, "world");

    // The axis code 6 still turns +Z onto the direction.
    PlacedEffect noAxis;
    noAxis.placeAtWithDir(dir, {}, 0, 6);
    const auto z = rowTimes3({0, 0, 1}, quatRows(noAxis.mQuat));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(z[i], want[i], 2e-6) << i;
}

} // namespace

#include "engine/model/constraint/eyeball_look_at.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tests/joint_constraint_test_rig.h"
#include "engine/model/constraint/tests/recording_constraint.h"
#include "tests/fixtures/model/constraint_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace eyeball_look_at_test {

namespace rig = joint_constraint_rig;
using constraint_test::Application;
using constraint_test::RecordingConstraint;
using model_fixtures::JointTableUnit;

constexpr u32 kHead = 1;
constexpr u32 kLeftEye = 12;  // at +X: the head faces +Z
constexpr u32 kRightEye = 13; // at -X
constexpr u32 kBrow = 20;
constexpr u32 kTargetJoint = 5;
constexpr f32 kRadToDeg = 57.2957795f;

// The head (index 0, no joint 0), both eyes two up from it and a brow joint above.
std::unique_ptr<JointTableUnit> headModel() {
    model_fixtures::JointTableBuilder b;
    b.joint(kHead, 255).joint(kLeftEye, 0, 1, 2, 0).joint(kRightEye, 0, -1, 2, 0).joint(kBrow, 0, 0, 3, 0);
    return b.buildUnit();
}

// Joint 0 at the model's origin and joint 5 four along the model's Z.
std::unique_ptr<JointTableUnit> targetModel() {
    model_fixtures::JointTableBuilder b;
    b.joint(0, 255).joint(kTargetJoint, 0, 0, 0, 4);
    return b.buildUnit();
}

// The owners of the joint's chain from its head link, in chain order.
std::vector<uConstraint*> chainOf(const uModel::Joint* joint) {
    std::vector<uConstraint*> owners;
    for (uModel::Constraint* link = joint->mpConstraint; link != nullptr && owners.size() <= 64;
         link = link->getNextLink())
        owners.push_back(static_cast<uConstraint::cConstraint*>(link)->mpParent);
    return owners;
}

// p (x, y, z, 1) times m, written out: the reference for where a frame places a point.
Vector3 placePoint(const Vector3& p, const Matrix44& m) {
    Vector3 out;
    out.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    out.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return out;
}

void setLimits(uCnsLookAtEyeball& eye, f32 inside, f32 outside, f32 up, f32 down) {
    eye.LimitInside = inside;
    eye.LimitOutside = outside;
    eye.LimitUp = up;
    eye.LimitDown = down;
}

// A unit on the head with its eyes on joints 12 and 13.
struct EyeRig {
    EyeRig() {
        eye.setModel(&head->unit);
        EXPECT_TRUE(eye.setLEyeJoint(kLeftEye));
        EXPECT_TRUE(eye.setREyeJoint(kRightEye));
    }
    uModel::Joint* joint(u32 no) { return head->unit.getJoint(static_cast<s32>(no)); }

    std::unique_ptr<JointTableUnit> head = headModel();
    uCnsLookAtEyeball eye;
};

TEST(EyeballLookAtTest, ANewUnitHasOpenLimitsAndLooksAlongZWithXUp) {
    uCnsLookAtEyeball eye;
    EXPECT_EQ(eye.LEyeJoint, 0u);
    EXPECT_EQ(eye.REyeJoint, 0u);
    EXPECT_EQ(eye.mpTargetJoint, 255);
    EXPECT_EQ(eye.getTargetModel(), nullptr);
    EXPECT_EQ(eye.getResource(), nullptr);
    for (f32 limit : {eye.LimitInside, eye.LimitOutside, eye.LimitUp, eye.LimitDown})
        EXPECT_EQ(limit, 180.0f);
    for (uCnsLookAt* lookAt : {&eye.leftLookAt(), &eye.rightLookAt()}) {
        EXPECT_EQ(lookAt->mDir, uCnsLookAt::kPosZ);
        EXPECT_EQ(lookAt->mUp, uCnsLookAt::kPosX);
        // Direction +Z (0x40), up +X from the joint's X row (0x001).
        EXPECT_EQ(lookAt->getAxisWord(), 0x041u);
        EXPECT_EQ(lookAt->mpTargetJoint, 255);
        EXPECT_EQ(lookAt->getTargetModel(), nullptr);
        rig::expectVectorNear(lookAt->mTargetPos, 0, 0, 0, 0.0f);
    }
    for (uConstraint* c :
         {static_cast<uConstraint*>(&eye), static_cast<uConstraint*>(&eye.leftLookAt()),
          static_cast<uConstraint*>(&eye.rightLookAt()), static_cast<uConstraint*>(&eye.leftLimit()),
          static_cast<uConstraint*>(&eye.rightLimit())})
        EXPECT_EQ(c->mpParentJnt, nullptr);
}

TEST(EyeballLookAtTest, TheRegisteredUnitIsMadeByNameWithItsPropertyList) {
    DvDTI* record = DvDTI::findByName("uCnsLookAtEyeball", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uCnsLookAtEyeball::sDTI);
    EXPECT_EQ(record->parent(), &uConstraint::sDTI);
    EXPECT_TRUE(record->isCreatable());
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->getDTI(), &uCnsLookAtEyeball::sDTI);
    auto& eye = static_cast<uCnsLookAtEyeball&>(*made);

    DvPropertyList list;
    eye.registerProperties(&list);
    rig::expectPropertiesAfterBase(list, {
                                             {"mpResouce", 0},
                                             {"LEyeJoint", 0x800006},
                                             {"REyeJoint", 0x800006},
                                             {"Target", 0x60019},
                                             {"mpTargetModel", 0x800002},
                                             {"mpTargetJoint", 0x80000A},
                                             {"mTargetPos", 0x14},
                                             {"TargetWPos", 0x820014},
                                             {"", 0x1F},
                                             {"Limit", 0x19},
                                             {"LimitInside", 0x80000C},
                                             {"LimitOutside", 0x80000C},
                                             {"LimitUp", 0x80000C},
                                             {"LimitDown", 0x80000C},
                                         });
}

TEST(EyeballLookAtTest, EachEyeJointTakesItsLookAtAndLimitAndTheUnitFollowsTheLastSet) {
    auto head = headModel();
    uModel& m = head->unit;
    uCnsLookAtEyeball eye;
    eye.setModel(&m);
    // Eye joints 0 name no joint of the head: nothing is linked.
    for (u32 no : {kHead, kLeftEye, kRightEye, kBrow})
        EXPECT_EQ(m.getJoint(static_cast<s32>(no))->mpConstraint, nullptr) << no;

    ASSERT_TRUE(eye.setLEyeJoint(kLeftEye));
    EXPECT_EQ(chainOf(m.getJoint(kLeftEye)),
              (std::vector<uConstraint*>{&eye, &eye.leftLookAt(), &eye.leftLimit()}));
    ASSERT_TRUE(eye.setREyeJoint(kRightEye));
    EXPECT_EQ(chainOf(m.getJoint(kLeftEye)),
              (std::vector<uConstraint*>{&eye.leftLookAt(), &eye.leftLimit()}));
    EXPECT_EQ(chainOf(m.getJoint(kRightEye)),
              (std::vector<uConstraint*>{&eye, &eye.rightLookAt(), &eye.rightLimit()}));
    EXPECT_EQ(eye.leftLookAt().Joint, kLeftEye);
    EXPECT_EQ(eye.leftLimit().getJointNo(), kLeftEye);
    EXPECT_EQ(eye.rightLookAt().Joint, kRightEye);
    EXPECT_EQ(eye.rightLimit().getJointNo(), kRightEye);

    // Numbers the head lacks are refused and change nothing.
    for (u32 missing : {7u, 255u, 256u, 300u}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(eye.setLEyeJoint(missing));
        EXPECT_FALSE(eye.setREyeJoint(missing));
        EXPECT_EQ(eye.LEyeJoint, kLeftEye);
        EXPECT_EQ(eye.REyeJoint, kRightEye);
        EXPECT_EQ(eye.mpParentJnt, m.getJoint(kRightEye));
        EXPECT_EQ(eye.leftLookAt().mpParentJnt, m.getJoint(kLeftEye));
    }

    // Through the property: the left pair and the unit move to the brow.
    DvPropertyList list;
    eye.registerProperties(&list);
    list.findByName("LEyeJoint")->setU32(kBrow);
    EXPECT_EQ(list.findByName("LEyeJoint")->getU32(), kBrow);
    EXPECT_EQ(m.getJoint(kLeftEye)->mpConstraint, nullptr);
    EXPECT_EQ(chainOf(m.getJoint(kBrow)),
              (std::vector<uConstraint*>{&eye, &eye.leftLookAt(), &eye.leftLimit()}));
    EXPECT_EQ(chainOf(m.getJoint(kRightEye)),
              (std::vector<uConstraint*>{&eye.rightLookAt(), &eye.rightLimit()}));
}

TEST(EyeballLookAtTest, JointsSetWithoutAModelAreLinkedWhenTheModelArrives) {
    auto head = headModel();
    auto other = headModel();
    uCnsLookAtEyeball eye;
    // Without a model any number up to 255 is kept; nothing can be linked yet.
    EXPECT_TRUE(eye.setLEyeJoint(kLeftEye));
    EXPECT_TRUE(eye.setREyeJoint(kRightEye));
    EXPECT_FALSE(eye.setREyeJoint(256));
    EXPECT_EQ(eye.REyeJoint, kRightEye);
    EXPECT_EQ(eye.leftLookAt().mpParentJnt, nullptr);

    DvPropertyList list;
    eye.registerProperties(&list);
    list.findByName("mpModel")->setObject(&head->unit);
    EXPECT_EQ(chainOf(head->unit.getJoint(kLeftEye)),
              (std::vector<uConstraint*>{&eye.leftLookAt(), &eye.leftLimit()}));
    EXPECT_EQ(chainOf(head->unit.getJoint(kRightEye)),
              (std::vector<uConstraint*>{&eye, &eye.rightLookAt(), &eye.rightLimit()}));
    for (uConstraint* c :
         {static_cast<uConstraint*>(&eye.leftLookAt()), static_cast<uConstraint*>(&eye.leftLimit())})
        EXPECT_EQ(c->getModel(), &head->unit);

    // The events: "remove" unlinks all five, "update" relinks them in the same order.
    list.findByName("remove")->fireEvent();
    for (u32 no : {kLeftEye, kRightEye})
        EXPECT_EQ(head->unit.getJoint(static_cast<s32>(no))->mpConstraint, nullptr) << no;
    list.findByName("update")->fireEvent();
    EXPECT_EQ(chainOf(head->unit.getJoint(kLeftEye)),
              (std::vector<uConstraint*>{&eye.leftLookAt(), &eye.leftLimit()}));
    EXPECT_EQ(chainOf(head->unit.getJoint(kRightEye)),
              (std::vector<uConstraint*>{&eye, &eye.rightLookAt(), &eye.rightLimit()}));

    // Another model takes all five; the first is left bare.
    eye.setModel(&other->unit);
    for (u32 no : {kLeftEye, kRightEye})
        EXPECT_EQ(head->unit.getJoint(static_cast<s32>(no))->mpConstraint, nullptr) << no;
    EXPECT_EQ(chainOf(other->unit.getJoint(kRightEye)),
              (std::vector<uConstraint*>{&eye, &eye.rightLookAt(), &eye.rightLimit()}));
    EXPECT_EQ(eye.rightLimit().getModel(), &other->unit);

    // A kill request detaches them too.
    eye.kill();
    for (u32 no : {kLeftEye, kRightEye})
        EXPECT_EQ(other->unit.getJoint(static_cast<s32>(no))->mpConstraint, nullptr) << no;
}

// An "eye" file read by the resource's own loader and given through the unit's property.
TEST(EyeballLookAtTest, AnEyeResourceGivesItsCrossedEyeJointsTargetAndLimits) {
    std::vector<u8> bytes = model_fixtures::eyeFile({0, 0, 7, 900}, {1.0f, 2.0f, 3.0f}, kTargetJoint, 12, 13,
                                                    {30.0f, 40.0f, 20.0f, 10.0f});
    LogCapture log; // the resource manager finds no resource folder here
    ScopedCurrentFolder keep(std::filesystem::current_path());
    sResource resources;
    auto* held = new rCnsLookAtEyeball;
    rCnsLookAtEyeball& resource = *held;
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    ASSERT_TRUE(resource.load(&stream));

    auto head = headModel();
    uCnsLookAtEyeball eye;
    eye.setModel(&head->unit);
    DvPropertyList list;
    eye.registerProperties(&list);
    cResource* given = &resource;
    list.findByName("mpResouce")->accessorSet(&given);

    EXPECT_EQ(eye.getResource(), &resource);
    EXPECT_EQ(resource.mRefCount, 2);
    // The file's right eye 12 is the unit's left eye; its left eye 13 the unit's right one.
    EXPECT_EQ(eye.LEyeJoint, 12u);
    EXPECT_EQ(eye.REyeJoint, 13u);
    EXPECT_EQ(eye.mpParentJnt, head->unit.getJoint(13));
    EXPECT_EQ(eye.leftLookAt().mpParentJnt, head->unit.getJoint(12));
    EXPECT_EQ(eye.rightLimit().mpParentJnt, head->unit.getJoint(13));
    EXPECT_EQ(eye.Pri, 900u);
    EXPECT_EQ(eye.mID, 7u);
    rig::expectVectorNear(eye.mTargetPos, 1, 2, 3, 0.0f);
    for (uCnsLookAt* lookAt : {&eye.leftLookAt(), &eye.rightLookAt()})
        rig::expectVectorNear(lookAt->mTargetPos, 1, 2, 3, 0.0f);
    // The file's target joint is not used.
    EXPECT_EQ(eye.mpTargetJoint, 255);
    EXPECT_EQ(eye.LimitInside, 30.0f);
    EXPECT_EQ(eye.LimitOutside, 40.0f);
    EXPECT_EQ(eye.LimitUp, 20.0f);
    EXPECT_EQ(eye.LimitDown, 10.0f);

    // The resource already held is not taken over again.
    eye.setLimitInside(50.0f);
    eye.setResource(&resource);
    EXPECT_EQ(eye.LimitInside, 50.0f);
    EXPECT_EQ(resource.mRefCount, 2);
    // Another class is ignored; null releases and keeps the settings.
    rCnsLookAt other;
    other.mData.jointNo = kBrow;
    eye.setResource(&other);
    EXPECT_EQ(eye.getResource(), &resource);
    EXPECT_EQ(other.mRefCount, 1);
    EXPECT_EQ(eye.LEyeJoint, 12u);
    eye.setResource(nullptr);
    EXPECT_EQ(eye.getResource(), nullptr);
    EXPECT_EQ(resource.mRefCount, 1);
    EXPECT_EQ(eye.REyeJoint, 13u);
    EXPECT_EQ(eye.LimitInside, 50.0f);
    cResource::release(held);
}

TEST(EyeballLookAtTest, LimitValuesOutsideZeroTo180AreIgnored) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        const char* name;
        f32 given[4]; // inside, outside, up, down
        f32 expected[4];
    } cases[] = {
        {"up 200", {30, 40, 200, 10}, {30, 40, 50, 10}},
        {"down -5", {30, 40, 20, -5}, {30, 40, 20, 50}},
        {"the ends of the range", {0, 180, 0, 180}, {0, 180, 0, 180}},
        {"just outside", {-0.001f, 180.001f, 1e9f, -1e9f}, {50, 50, 50, 50}},
        {"not a number", {nan, 1, nan, 2}, {50, 1, 50, 2}},
    };
    const char* names[4] = {"LimitInside", "LimitOutside", "LimitUp", "LimitDown"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Through the properties.
        uCnsLookAtEyeball byProperty;
        setLimits(byProperty, 50, 50, 50, 50);
        DvPropertyList list;
        byProperty.registerProperties(&list);
        for (u32 i = 0; i < 4; ++i)
            list.findByName(names[i])->setF32(c.given[i]);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(list.findByName(names[i])->getF32(), c.expected[i]) << names[i];

        // Through a resource.
        rCnsLookAtEyeball resource;
        resource.mRotLimitInside = c.given[0];
        resource.mRotLimitOutside = c.given[1];
        resource.mRotLimitUp = c.given[2];
        resource.mRotLimitDown = c.given[3];
        uCnsLookAtEyeball byResource;
        setLimits(byResource, 50, 50, 50, 50);
        byResource.setResource(&resource);
        const f32 taken[4] = {byResource.LimitInside, byResource.LimitOutside, byResource.LimitUp,
                              byResource.LimitDown};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(taken[i], c.expected[i]) << names[i];
    }
}

// Expected limits from the closed form: with weight w after n moves, left minimum (-w up, -w^2
// inside, -180 w^2n), left maximum (w down, w^2 outside, 180 w^2n), the right eye with inside and
// outside exchanged.
TEST(EyeballLookAtTest, LimitsAreTheFourAnglesScaledByTheBlendWeight) {
    const struct {
        f32 inside, outside, up, down, w;
        u32 moves;
    } cases[] = {
        {30, 40, 20, 10, 1.0f, 1},     {40, 40, 20, 10, 0.5f, 1}, {40, 30, 60, 5, 0.5f, 2},
        {180, 180, 180, 180, 1.0f, 1}, {0, 0, 0, 0, 1.0f, 3},     {25, 35, 45, 15, 0.8f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("inside " + std::to_string(c.inside) + " w " + std::to_string(c.w) + " moves " +
                     std::to_string(c.moves));
        EyeRig r;
        setLimits(r.eye, c.inside, c.outside, c.up, c.down);
        r.eye.mBlend = c.w;
        r.eye.mBlendWeight = c.w;
        for (u32 i = 0; i < c.moves; ++i)
            r.eye.move();
        const f32 w = c.w, w2 = c.w * c.w;
        const f32 z = 180.0f * std::pow(w2, static_cast<f32>(c.moves));
        const f32 tol = 2e-3f;
        rig::expectVectorNear(r.eye.leftLimit().getRotMin(), -w * c.up, -w2 * c.inside, -z, tol);
        rig::expectVectorNear(r.eye.leftLimit().getRotMax(), w * c.down, w2 * c.outside, z, tol);
        rig::expectVectorNear(r.eye.rightLimit().getRotMin(), -w * c.up, -w2 * c.outside, -z, tol);
        rig::expectVectorNear(r.eye.rightLimit().getRotMax(), w * c.down, w2 * c.inside, z, tol);
        // The look-ats blend by the unit's weight; the limits keep their own.
        for (uCnsLookAt* lookAt : {&r.eye.leftLookAt(), &r.eye.rightLookAt()}) {
            EXPECT_EQ(lookAt->mBlendWeight, c.w);
            EXPECT_EQ(lookAt->mBlend, c.w);
        }
        EXPECT_EQ(r.eye.leftLimit().mBlendWeight, 1.0f);
        EXPECT_EQ(r.eye.rightLimit().mBlendWeight, 1.0f);
    }
}

// The limits and the look-ats take the weight from before the move's own blend step.
TEST(EyeballLookAtTest, AMoveUsesTheWeightFromBeforeItsBlendStep) {
    EyeRig r;
    setLimits(r.eye, 40, 40, 20, 20);
    r.eye.mBlend = 0.0f;
    r.eye.mBlendSpeed = 0.5f;
    r.head->unit.mDeltaTime = 1.0f;
    r.eye.move();
    EXPECT_EQ(r.eye.mBlendWeight, 0.5f);
    EXPECT_EQ(r.eye.leftLookAt().mBlendWeight, 1.0f);
    EXPECT_NEAR(r.eye.leftLimit().getRotMin().y, -40.0f, 1e-3f);
    r.eye.move();
    EXPECT_EQ(r.eye.mBlendWeight, 0.0f);
    EXPECT_EQ(r.eye.leftLookAt().mBlendWeight, 0.5f);
    EXPECT_NEAR(r.eye.leftLimit().getRotMin().y, -10.0f, 1e-3f);
    EXPECT_NEAR(r.eye.leftLimit().getRotMin().x, -10.0f, 1e-3f);
}

// Run by the head's own joint evaluation: each eye's look-at turns it toward the target, then its
// limit holds it. Expected turns from atan2 of the eye-to-target direction, clamped by hand.
TEST(EyeballLookAtTest, TheEyesTurnTowardTheTargetWithinTheirLimits) {
    enum Axis { Yaw, Pitch };
    const struct {
        const char* name;
        Vector3 target;
        f32 inside, outside, up, down;
        bool left; // the eye checked
        Axis axis;
        f32 expectedDegrees; // about Y (yaw) or X (pitch), row-vector turns
    } cases[] = {
        // A near target ahead: both eyes turn inward by atan(1/10).
        {"left eye inward, free", {0, 2, 10}, 30, 30, 30, 30, true, Yaw, -5.7105931f},
        {"right eye inward, free", {0, 2, 10}, 30, 30, 30, 30, false, Yaw, 5.7105931f},
        {"left eye held inward", {0, 2, 10}, 3, 30, 30, 30, true, Yaw, -3.0f},
        {"right eye held inward", {0, 2, 10}, 3, 30, 30, 30, false, Yaw, 3.0f},
        // Far to the left: the left eye turns outward by atan(2), the right one inward by atan(2.2).
        {"left eye held outward", {21, 2, 10}, 30, 40, 30, 30, true, Yaw, 40.0f},
        {"right eye held inward on the far side", {21, 2, 10}, 30, 40, 30, 30, false, Yaw, 30.0f},
        {"left eye outward, free", {21, 2, 10}, 30, 70, 30, 30, true, Yaw, 63.434949f},
        // Straight up and down at 45 degrees from one eye.
        {"left eye held up", {1, 12, 10}, 30, 30, 20, 30, true, Pitch, -20.0f},
        {"left eye up, free", {1, 12, 10}, 30, 30, 60, 30, true, Pitch, -45.0f},
        {"right eye held down", {-1, -8, 10}, 30, 30, 30, 10, false, Pitch, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EyeRig r;
        setLimits(r.eye, c.inside, c.outside, c.up, c.down);
        r.eye.setTargetWPos(c.target);
        r.eye.move();
        r.head->unit.updateWorldMatrix();
        const f32 a = c.expectedDegrees * rig::kDeg;
        const Matrix44 turn = c.axis == Yaw ? rig::turnY(a) : rig::turnX(a);
        const Matrix44 expected = rig::placed(turn, 1, 1, 1, c.left ? 1.0f : -1.0f, 2, 0);
        rig::expectMatrixNear(r.joint(c.left ? kLeftEye : kRightEye)->mWmat, expected, 1e-4f);
        // The head itself is never turned.
        rig::expectMatrixNear(r.joint(kHead)->mWmat, rig::identity(), 0.0f);
    }
}

TEST(EyeballLookAtTest, EnableAndPriorityReachTheFourAtTheNextMove) {
    EyeRig r;
    r.eye.setTargetWPos({0, 2, 10});
    RecordingConstraint later(nullptr, "later", 800);
    later.linkToJoint(r.joint(kLeftEye));

    r.eye.mEnable = 0;
    r.eye.move();
    for (uConstraint* c :
         {static_cast<uConstraint*>(&r.eye.leftLookAt()), static_cast<uConstraint*>(&r.eye.rightLookAt()),
          static_cast<uConstraint*>(&r.eye.leftLimit()), static_cast<uConstraint*>(&r.eye.rightLimit())})
        EXPECT_EQ(c->mEnable, 0);
    r.head->unit.updateWorldMatrix();
    rig::expectMatrixNear(r.joint(kLeftEye)->mWmat, rig::placed(rig::identity(), 1, 1, 1, 1, 2, 0), 0.0f);

    // Priority 700 through the property puts the eye's pair ahead of the constraint at 800.
    r.eye.mEnable = 1;
    DvPropertyList list;
    r.eye.registerProperties(&list);
    list.findByName("Pri")->setU32(700);
    r.eye.move();
    for (uConstraint* c :
         {static_cast<uConstraint*>(&r.eye.leftLookAt()), static_cast<uConstraint*>(&r.eye.rightLookAt()),
          static_cast<uConstraint*>(&r.eye.leftLimit()), static_cast<uConstraint*>(&r.eye.rightLimit())})
        EXPECT_EQ(c->Pri, 700u);
    EXPECT_EQ(chainOf(r.joint(kLeftEye)),
              (std::vector<uConstraint*>{&r.eye.leftLookAt(), &r.eye.leftLimit(), &later}));
    r.head->unit.updateWorldMatrix();
    const f32 a = -5.7105931f * rig::kDeg;
    rig::expectMatrixNear(r.joint(kLeftEye)->mWmat, rig::placed(rig::turnY(a), 1, 1, 1, 1, 2, 0), 1e-4f);
}

// Linked at a lower priority behind the eye's pair, a constraint would be sorted ahead of both and
// swap them; the move puts the look-at back ahead of the limit, so the limit still holds.
TEST(EyeballLookAtTest, AConstraintSortedAheadOfAnEyeKeepsItsLookAtBeforeItsLimit) {
    EyeRig r;
    setLimits(r.eye, 3, 30, 30, 30);
    r.eye.setTargetWPos({0, 2, 10});
    RecordingConstraint sooner(nullptr, "sooner", 800);
    sooner.linkToJoint(r.joint(kLeftEye));
    r.eye.move();
    EXPECT_EQ(chainOf(r.joint(kLeftEye)),
              (std::vector<uConstraint*>{&sooner, &r.eye.leftLookAt(), &r.eye.leftLimit()}));
    r.head->unit.updateWorldMatrix();
    rig::expectMatrixNear(r.joint(kLeftEye)->mWmat,
                          rig::placed(rig::turnY(-3.0f * rig::kDeg), 1, 1, 1, 1, 2, 0), 1e-4f);
}

// The target frame: none (world space), the target model's own matrix, or its joint's.
TEST(EyeballLookAtTest, TheTargetPositionIsKeptInTheTargetsSpace) {
    auto target = targetModel();
    // The target model turned a quarter about Y and placed at (3, 0, -2).
    const f32 h = std::sqrt(0.5f);
    target->unit.mQuat = {0.0f, h, 0.0f, h};
    target->unit.mPos = {3.0f, 0.0f, -2.0f};
    target->unit.updateLocalMatrix();
    target->unit.updateWorldMatrix();
    const Matrix44 modelFrame = rig::placed(rig::turnY(90.0f * rig::kDeg), 1, 1, 1, 3, 0, -2);
    const Matrix44 jointFrame = rig::times(rig::placed(rig::identity(), 1, 1, 1, 0, 0, 4), modelFrame);
    const Matrix44 world = rig::identity();

    const struct {
        const char* name;
        bool withTarget;
        s32 targetJoint;
        const Matrix44* frame;
    } cases[] = {
        {"no target model: world space", false, static_cast<s32>(kTargetJoint), &world},
        {"target model without a joint", true, 255, &modelFrame},
        {"the target joint", true, static_cast<s32>(kTargetJoint), &jointFrame},
        {"the low 8 bits name the joint", true, 256 + static_cast<s32>(kTargetJoint), &jointFrame},
        {"a joint the target lacks", true, 9, &modelFrame},
    };
    const Vector3 local{1.0f, 2.0f, 3.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uCnsLookAtEyeball eye;
        if (c.withTarget)
            eye.setTargetModel(&target->unit);
        eye.setTargetJoint(c.targetJoint);
        EXPECT_EQ(eye.mpTargetJoint, c.targetJoint);
        eye.setTargetPos(local);
        const Vector3 expected = placePoint(local, *c.frame);
        const Vector3 got = eye.getTargetWPos();
        rig::expectVectorNear(got, expected.x, expected.y, expected.z, 1e-5f);

        // Back from a world position: the local position, handed to both look-ats.
        eye.setTargetWPos({-4.0f, 5.0f, 6.0f});
        rig::expectVectorNear(eye.getTargetWPos(), -4, 5, 6, 1e-5f);
        const Vector3 back = eye.mTargetPos;
        rig::expectVectorNear(placePoint(back, *c.frame), -4, 5, 6, 1e-5f);
        EXPECT_EQ(back.w, 0.0f);
        for (uCnsLookAt* lookAt : {&eye.leftLookAt(), &eye.rightLookAt()}) {
            rig::expectVectorNear(lookAt->mTargetPos, back.x, back.y, back.z, 0.0f);
            EXPECT_EQ(lookAt->getTargetModel(), c.withTarget ? &target->unit : nullptr);
            EXPECT_EQ(lookAt->mpTargetJoint, static_cast<u8>(c.targetJoint));
        }
    }
}

TEST(EyeballLookAtTest, TheEyesFollowATargetJointAsItsModelMoves) {
    EyeRig r;
    auto target = targetModel();
    target->unit.mPos = {0.0f, 2.0f, 6.0f};
    target->unit.updateLocalMatrix();
    target->unit.updateWorldMatrix();
    DvPropertyList list;
    r.eye.registerProperties(&list);
    list.findByName("mpTargetModel")->setObject(&target->unit);
    list.findByName("mpTargetJoint")->setU32(kTargetJoint);
    EXPECT_EQ(list.findByName("mpTargetModel")->getObject(), &target->unit);
    r.eye.move();

    // Joint 5 at (0, 2, 10): both eyes inward by atan(1/10).
    r.head->unit.updateWorldMatrix();
    const f32 a = 5.7105931f * rig::kDeg;
    rig::expectMatrixNear(r.joint(kLeftEye)->mWmat, rig::placed(rig::turnY(-a), 1, 1, 1, 1, 2, 0), 1e-4f);
    rig::expectMatrixNear(r.joint(kRightEye)->mWmat, rig::placed(rig::turnY(a), 1, 1, 1, -1, 2, 0), 1e-4f);

    // The target steps to (1, 2, 2): the left eye now looks straight ahead at it, the right
    // one inward by atan(2/2).
    target->unit.mPos = {1.0f, 2.0f, -2.0f};
    target->unit.updateLocalMatrix();
    target->unit.updateWorldMatrix();
    r.head->unit.updateWorldMatrix();
    rig::expectMatrixNear(r.joint(kLeftEye)->mWmat, rig::placed(rig::identity(), 1, 1, 1, 1, 2, 0), 1e-4f);
    rig::expectMatrixNear(r.joint(kRightEye)->mWmat,
                          rig::placed(rig::turnY(45.0f * rig::kDeg), 1, 1, 1, -1, 2, 0), 1e-4f);
}

// The target model property takes a model, and nothing else: null and an object of another class
// leave no target.
TEST(EyeballLookAtTest, TheTargetModelPropertyTakesOnlyAModel) {
    EyeRig r;
    auto target = targetModel();
    DvPropertyList list;
    r.eye.registerProperties(&list);
    DvProperty* property = list.findByName("mpTargetModel");
    property->setObject(&target->unit);
    ASSERT_EQ(r.eye.getTargetModel(), &target->unit);
    property->setObject(nullptr);
    EXPECT_EQ(r.eye.getTargetModel(), nullptr);
    property->setObject(&target->unit);
    DvObject notAModel;
    property->setObject(&notAModel);
    EXPECT_EQ(r.eye.getTargetModel(), nullptr);
    EXPECT_EQ(property->getObject(), nullptr);
}

// Writing the field through the tool reaches the eyes at the next move.
TEST(EyeballLookAtTest, ATargetPositionWrittenAsAFieldReachesTheEyesAtTheNextMove) {
    EyeRig r;
    DvPropertyList list;
    r.eye.registerProperties(&list);
    list.findByName("mTargetPos")->setVector3({0, 2, 10});
    r.eye.move();
    for (uCnsLookAt* lookAt : {&r.eye.leftLookAt(), &r.eye.rightLookAt()})
        rig::expectVectorNear(lookAt->mTargetPos, 0, 2, 10, 0.0f);
    rig::expectVectorNear(list.findByName("TargetWPos")->getVector3(), 0, 2, 10, 0.0f);
}

TEST(EyeballLookAtTest, ADeletedOrDyingTargetIsDropped) {
    // Deleted while held: nothing reads it again, and the eyes take mTargetPos as a world point.
    {
        EyeRig r;
        auto target = targetModel();
        r.eye.setTargetModel(&target->unit);
        r.eye.setTargetJoint(kTargetJoint);
        r.eye.setTargetPos({0.0f, 2.0f, 6.0f});
        r.eye.move();
        r.head->unit.updateWorldMatrix();
        target.reset();

        EXPECT_EQ(r.eye.getTargetModel(), nullptr);
        DvPropertyList list;
        r.eye.registerProperties(&list);
        EXPECT_EQ(list.findByName("mpTargetModel")->getObject(), nullptr);
        rig::expectVectorNear(r.eye.getTargetWPos(), 0, 2, 6, 0.0f);
        r.eye.move();
        for (uCnsLookAt* lookAt : {&r.eye.leftLookAt(), &r.eye.rightLookAt()})
            EXPECT_EQ(lookAt->getTargetModel(), nullptr);
        r.head->unit.updateWorldMatrix();
        const f32 a = std::atan2(1.0f, 6.0f);
        rig::expectMatrixNear(r.joint(kLeftEye)->mWmat, rig::placed(rig::turnY(-a), 1, 1, 1, 1, 2, 0), 1e-4f);
    }
    // Killed but not yet deleted: the move lets go of it.
    {
        EyeRig r;
        auto target = targetModel();
        r.eye.setTargetModel(&target->unit);
        r.eye.move();
        EXPECT_EQ(r.eye.getTargetModel(), &target->unit);
        target->unit.setBeFlag(cUnit::kBeKill);
        r.eye.move();
        EXPECT_EQ(r.eye.getTargetModel(), nullptr);
        EXPECT_EQ(r.eye.leftLookAt().getTargetModel(), nullptr);
        EXPECT_EQ(r.eye.rightLookAt().getTargetModel(), nullptr);
    }
}

// The embedded constraints leave the eye joints before they are destroyed: the chains keep every
// other member, correctly linked, and the head evaluates without reaching freed memory.
TEST(EyeballLookAtTest, DestroyingTheUnitUnlinksEveryEmbeddedConstraint) {
    auto head = headModel();
    uModel& m = head->unit;
    std::vector<Application> log;
    RecordingConstraint leftFirst(&log, "left first", 500), leftLast(&log, "left last", 1500);
    RecordingConstraint rightFirst(&log, "right first", 500), rightLast(&log, "right last", 1500);
    leftFirst.linkToJoint(m.getJoint(kLeftEye));
    rightFirst.linkToJoint(m.getJoint(kRightEye));

    std::unique_ptr<DvObject> made(uCnsLookAtEyeball::sDTI.newInstance());
    ASSERT_NE(made, nullptr);
    auto& eye = static_cast<uCnsLookAtEyeball&>(*made);
    eye.setModel(&m);
    eye.setLEyeJoint(kLeftEye);
    eye.setREyeJoint(kRightEye);
    leftLast.linkToJoint(m.getJoint(kLeftEye));
    rightLast.linkToJoint(m.getJoint(kRightEye));
    ASSERT_EQ(chainOf(m.getJoint(kLeftEye)),
              (std::vector<uConstraint*>{&leftFirst, &eye.leftLookAt(), &eye.leftLimit(), &leftLast}));
    ASSERT_EQ(
        chainOf(m.getJoint(kRightEye)),
        (std::vector<uConstraint*>{&rightFirst, &eye, &eye.rightLookAt(), &eye.rightLimit(), &rightLast}));

    made.reset();
    EXPECT_EQ(chainOf(m.getJoint(kLeftEye)), (std::vector<uConstraint*>{&leftFirst, &leftLast}));
    EXPECT_EQ(chainOf(m.getJoint(kRightEye)), (std::vector<uConstraint*>{&rightFirst, &rightLast}));
    EXPECT_EQ(leftLast.mpPrevCns, &leftFirst);
    EXPECT_EQ(rightLast.mpPrevCns, &rightFirst);
    m.updateWorldMatrix();
    std::vector<std::string> ran;
    for (const Application& a : log)
        ran.push_back(a.name);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"left first", "left last", "right first", "right last"}));
}

// The head deleted first has let go of all five; the unit's own end then touches nothing of it.
TEST(EyeballLookAtTest, AUnitOutlivingItsModelIsDestroyedCleanly) {
    auto head = headModel();
    auto eye = std::make_unique<uCnsLookAtEyeball>();
    eye->setModel(&head->unit);
    eye->setLEyeJoint(kLeftEye);
    eye->setREyeJoint(kRightEye);
    head.reset();
    for (uConstraint* c :
         {static_cast<uConstraint*>(eye.get()), static_cast<uConstraint*>(&eye->leftLookAt()),
          static_cast<uConstraint*>(&eye->rightLookAt()), static_cast<uConstraint*>(&eye->leftLimit()),
          static_cast<uConstraint*>(&eye->rightLimit())})
        EXPECT_EQ(c->mpParentJnt, nullptr);
    eye.reset();
}

} // namespace eyeball_look_at_test

#include "engine/model/leaf/actor_model.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/motion/tests/motion_test_support.h"
#include "engine/model/tests/fake_constraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace actor_model_test {

using namespace motion_test;

constexpr f32 kActorPi = std::numbers::pi_v<f32>;

// The turn by `angle` about axis 0, 1 or 2 in row-vector form, translated by (x, y, z).
Matrix44 actorTurnMatrix(int axis, f32 angle, f32 x, f32 y, f32 z) {
    const f32 c = std::cos(angle), s = std::sin(angle);
    Matrix44 m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    return m;
}

Matrix44 actorProduct(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = 0.0f;
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
        }
    return r;
}

void expectActorMatrixNear(const Matrix44& got, const Matrix44& want, f32 tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], tolerance) << "row " << r << " column " << c;
}

bool sameMatrixBits(const Matrix44& a, const Matrix44& b) {
    return std::memcmp(&a, &b, sizeof(Matrix44)) == 0;
}

// Joints 0 to 5: a root, a spine 1-2 along y and an arm 3-4-5 off joint 1 along x.
JointTableBuilder actorJoints() {
    JointTableBuilder b;
    b.joint(0, 255)
        .joint(1, 0, 0.0f, 2.0f, 0.0f)
        .joint(2, 1, 0.0f, 1.0f, 0.0f)
        .joint(3, 1, 1.0f, 0.0f, 0.0f)
        .joint(4, 3, 1.5f, 0.0f, 0.0f)
        .joint(5, 4, 1.0f, 0.0f, 0.0f);
    return b;
}

// A motion that turns joint 1 about z and joint 3 about x.
LmtMotion actorMotion() {
    LmtMotion m;
    m.frames = 11;
    m.tracks.push_back(constantRotation(1, turn(2, 0.4f)));
    m.tracks.push_back(constantRotation(3, turn(0, 0.9f)));
    return m;
}

// A living actor over a joint-table model of its own; the actor goes before its model.
struct ActorRig {
    explicit ActorRig(const JointTableBuilder& joints) : model(joints.joints) {
        actor.setBeFlag(cUnit::kBeAlive);
        actor.setModel(model.get());
    }
    uModel::Joint& joint(u8 no) { return *actor.getJoint(no); }

    JointTableModel model;
    uActorModel actor;
};

// A montage that notes each call with what the actor shows at that moment.
class ActorCountingMontage final : public cMontageResource {
public:
    explicit ActorCountingMontage(int* destroyed = nullptr) : mpDestroyed(destroyed) {}
    ~ActorCountingMontage() override {
        if (mpDestroyed != nullptr)
            ++*mpDestroyed;
    }
    void applyMontage(uActorModel* actor, u32 montageNo) override {
        Call call;
        call.actor = actor;
        call.montageNo = montageNo;
        call.world = actor->mWmat;
        call.joint5 = actor->getJoint(5)->mWmat;
        call.pos = actor->mPos;
        call.jointsComputed = (actor->mModelStatus & uModel::kStatusJointsComputed) != 0;
        mCalls.push_back(call);
    }

    struct Call {
        uActorModel* actor;
        u32 montageNo;
        Matrix44 world;
        Matrix44 joint5;
        Vector3 pos;
        bool jointsComputed;
    };
    std::vector<Call> mCalls;
    int* mpDestroyed;
};

DvProperty* actorProperty(DvPropertyList& list, PropertyType type, const char* name) {
    DvProperty* entry = list.find(type, name);
    EXPECT_NE(entry, nullptr) << name;
    return entry;
}

TEST(ActorModelTest, WithBothOffsetsZeroTheMatricesAreTheModelsAndThePlacementStays) {
    MotionModel plain(actorJoints(), {actorMotion()});
    ASSERT_TRUE(plain.loaded);
    ActorRig rig(actorJoints());
    uActorModel& actor = rig.actor;
    actor.setMotionList(&plain.list, 0);
    // The same idle layers on both, so that only the actor's own steps differ.
    for (uModel::Motion& layer : plain.unit().mMotion)
        layer.mAttr = uActorModel::kInitialLayerAttr;
    for (uModel* unit : {static_cast<uModel*>(&actor), &plain.unit()}) {
        unit->mPos = {4.0f, -1.0f, 2.5f, 0.0f};
        unit->mQuat = turn(1, 0.7f);
        unit->setMotion(0, 0.0f, 0.0f, 1.0f, 0);
    }
    const Vector3 pos = actor.mPos;
    const Vector4 quat = actor.mQuat;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        actor.move();
        plain.unit().updateMotion();
        plain.unit().updateLocalMatrix();
        plain.unit().updateWorldMatrix();
        expectActorMatrixNear(actor.mWmat, plain.unit().mWmat);
        for (u8 no = 0; no <= 5; ++no) {
            SCOPED_TRACE(static_cast<int>(no));
            expectActorMatrixNear(rig.joint(no).mWmat, plain.joint(no).mWmat);
        }
        EXPECT_EQ(std::memcmp(&actor.mPos, &pos, sizeof pos), 0);
        // Rebuilt from its Euler angles: the same rotation up to the last bits.
        expectQuat(actor.mQuat, quat, 1e-6f);
    }
    // The motion really posed a joint: the comparison is not one of rest poses.
    expectQuat(rig.joint(3).mQuat, turn(0, 0.9f));
    actor.setMotionList(nullptr, 0);
}

TEST(ActorModelTest, TheOffsetsDisplaceTheDrawnModelAndLeaveThePlacement) {
    struct Case {
        const char* name;
        Vector3 offsetPos;
        Vector3 offsetAngle;
        f32 turnY; // of the drawn model
    } const cases[] = {
        {"a quarter turn about y", {}, {0.0f, kActorPi / 2, 0.0f, 0.0f}, 0.3f + kActorPi / 2},
        {"moved and turned", {1.0f, 2.0f, 3.0f, 0.0f}, {0.0f, kActorPi / 2, 0.0f, 0.0f}, 0.3f + kActorPi / 2},
        {"moved only", {-2.0f, 0.5f, 0.0f, 0.0f}, {}, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActorRig rig(actorJoints());
        uActorModel& actor = rig.actor;
        actor.mPos = {5.0f, 0.0f, -2.0f, 0.0f};
        actor.mQuat = turn(1, 0.3f);
        actor.mOffsetPos = c.offsetPos;
        actor.mOffsetAngle = c.offsetAngle;
        const Vector3 pos = actor.mPos;
        actor.move();

        const Matrix44 world =
            actorTurnMatrix(1, c.turnY, 5.0f + c.offsetPos.x, c.offsetPos.y, -2.0f + c.offsetPos.z);
        expectActorMatrixNear(actor.mWmat, world);
        // Joint 4 rests at (1, 2, 0) + (1.5, 0, 0) from the unit: the offsets carry it along.
        Matrix44 joint4 = actorTurnMatrix(1, 0.0f, 2.5f, 2.0f, 0.0f);
        expectActorMatrixNear(rig.joint(4).mWmat, actorProduct(joint4, world));
        EXPECT_EQ(std::memcmp(&actor.mPos, &pos, sizeof pos), 0);
        expectQuat(actor.mQuat, turn(1, 0.3f), 1e-6f);
    }
}

struct ActorPinning : ::testing::Test {
    ActorPinning() {
        parent.unit().mPos = {3.0f, 1.0f, -4.0f, 0.0f};
        parent.unit().mQuat = turn(2, 0.6f);
        parent.unit().setMotion(0, 0.0f, 0.0f, 1.0f, 0);
        parent.unit().move();
        actor.setParent(&parent.unit(), -1);
        actor.mPos = {0.5f, 0.0f, 0.0f, 0.0f};
    }
    uActorModel::Constraint& pin(u32 i) { return actor.mConstraint[i]; }
    // Sets "mJntNo" of pin `i` through its property, as data does.
    void setPinJoint(u32 i, u32 jointNo) {
        DvPropertyList list;
        pin(i).registerProperties(&list);
        DvProperty* entry = actorProperty(list, PropertyType::U32, "mJntNo");
        ASSERT_NE(entry, nullptr);
        entry->setU32(jointNo);
        EXPECT_EQ(entry->getU32(), jointNo);
    }
    std::vector<uModel::Constraint*> links() {
        std::vector<uModel::Constraint*> out;
        for (u32 i = 0; i < actor.mJointNum; ++i)
            out.push_back(actor.mpJoint[i].mpConstraint);
        return out;
    }

    MotionModel parent{actorJoints(), {actorMotion()}};
    ActorRig rig{actorJoints()};
    uActorModel& actor = rig.actor;
};

TEST_F(ActorPinning, APinnedJointTakesTheParentsJointMatrixExactly) {
    ASSERT_TRUE(parent.loaded);
    pin(0).mParentJntNo = 5;
    setPinJoint(0, 3);
    ASSERT_EQ(rig.joint(3).mpConstraint, &pin(0));
    actor.move();
    const Matrix44& target = parent.joint(5).mWmat;
    EXPECT_TRUE(sameMatrixBits(rig.joint(3).mWmat, target));
    // The child evaluated after it follows the replaced matrix.
    expectActorMatrixNear(rig.joint(4).mWmat,
                          actorProduct(actorTurnMatrix(0, 0.0f, 1.5f, 0.0f, 0.0f), target));
    // A pinned joint is the parent's, not the actor's own pose of it.
    EXPECT_FALSE(sameMatrixBits(rig.joint(3).mWmat,
                                actorProduct(actorTurnMatrix(0, 0.0f, 1.0f, 2.0f, 0.0f), actor.mWmat)));
}

TEST_F(ActorPinning, APinFollowsTheParentUnitOrNothing) {
    struct Case {
        const char* name;
        bool withParent;
        u32 parentJointNo;
    } const cases[] = {
        {"joint 255: the parent unit itself", true, 255},
        {"a joint the parent lacks", true, 40},
        {"no parent: the pose stays", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActorRig free(actorJoints());
        free.actor.mPos = actor.mPos;
        if (c.withParent)
            free.actor.setParent(&parent.unit(), -1);
        free.actor.move(); // unpinned: the joint as the hierarchy builds it
        const Matrix44 ownPose = free.joint(3).mWmat;

        actor.setParent(c.withParent ? &parent.unit() : nullptr, -1);
        pin(1).mParentJntNo = c.parentJointNo;
        setPinJoint(1, 3);
        actor.move();
        if (c.withParent)
            EXPECT_TRUE(sameMatrixBits(rig.joint(3).mWmat, parent.unit().mWmat));
        else
            expectActorMatrixNear(rig.joint(3).mWmat, ownPose);
    }
    // Called without a joint or without a model, a pin of a parented actor touches nothing.
    actor.setParent(&parent.unit(), -1);
    const Matrix44 before = rig.joint(3).mWmat;
    pin(1).apply(nullptr, &actor);
    pin(1).apply(&rig.joint(3), nullptr);
    EXPECT_TRUE(sameMatrixBits(rig.joint(3).mWmat, before));
}

TEST_F(ActorPinning, SettingTheJointNumberMovesTheBinding) {
    const std::vector<uModel::Constraint*> none(actor.mJointNum, nullptr);
    // A fresh pin names no joint, and a number of no joint binds nothing.
    setPinJoint(0, 200);
    EXPECT_EQ(links(), none);

    setPinJoint(0, 3);
    std::vector<uModel::Constraint*> want = none;
    want[3] = &pin(0);
    EXPECT_EQ(links(), want);

    setPinJoint(0, 4);
    want[3] = nullptr;
    want[4] = &pin(0);
    EXPECT_EQ(links(), want);

    // Another pin moving between numbers of no joint leaves every binding.
    setPinJoint(1, 201);
    setPinJoint(1, 202);
    EXPECT_EQ(links(), want);

    // Only the low 8 bits name the joint.
    setPinJoint(2, 0x105);
    want[5] = &pin(2);
    EXPECT_EQ(links(), want);
}

TEST_F(ActorPinning, AModelChangeDropsThePinsUntilTheirNumbersAreSetAgain) {
    pin(0).mParentJntNo = 5;
    setPinJoint(0, 3);
    JointTableModel other(JointTableBuilder().joint(0, 255).joint(3, 0, 0.0f, 1.0f, 0.0f).joints);
    actor.setModel(other.get());
    for (uModel::Constraint* link : links())
        EXPECT_EQ(link, nullptr);
    setPinJoint(0, 3);
    actor.move();
    EXPECT_TRUE(sameMatrixBits(actor.getJoint(3)->mWmat, parent.joint(5).mWmat));
    actor.setModel(rig.model.get());
}

TEST_F(ActorPinning, AnActorDiesWithItsPinsBound) {
    // The model detaches every joint's link as it goes, after the pins are gone: a call into a
    // destroyed pin stops the sanitized build here. Pins sit on the first and the last joint too;
    // the link of another owner on joint 1 is still detached, as on any model.
    model_test::FakeConstraint foreign;
    auto owned = std::make_unique<uActorModel>();
    owned->setBeFlag(cUnit::kBeAlive);
    owned->setModel(rig.model.get());
    owned->mConstraint[0].setJointNo(0);
    owned->mConstraint[7].setJointNo(2);
    owned->mConstraint[8].setJointNo(5);
    foreign.link(owned->getJoint(1));
    ASSERT_EQ(owned->getJoint(0)->mpConstraint, &owned->mConstraint[0]);
    ASSERT_EQ(owned->getJoint(2)->mpConstraint, &owned->mConstraint[7]);
    ASSERT_EQ(owned->getJoint(5)->mpConstraint, &owned->mConstraint[8]);
    owned.reset();
    EXPECT_EQ(foreign.mDetached, 1);
    EXPECT_EQ(foreign.mpJoint, nullptr);
}

class ActorMontage : public ::testing::Test {
protected:
    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
};

TEST_F(ActorMontage, TheMontageIsHandedTheActorOnceAFrameAfterItsMatrices) {
    int destroyed = 0;
    {
        ActorRig rig(actorJoints());
        uActorModel& actor = rig.actor;
        auto* montage = new ActorCountingMontage(&destroyed);
        actor.mpMontage = montage;
        actor.mMontageNo = 17;
        actor.mPos = {1.0f, 0.0f, 0.0f, 0.0f};
        actor.mOffsetPos = {0.0f, 3.0f, 0.0f, 0.0f};
        for (int frame = 1; frame <= 3; ++frame) {
            actor.mPos.x += 1.0f;
            actor.move();
            ASSERT_EQ(montage->mCalls.size(), static_cast<size_t>(frame));
            const ActorCountingMontage::Call& call = montage->mCalls.back();
            EXPECT_EQ(call.actor, &actor);
            EXPECT_EQ(call.montageNo, 17u);
            // This frame's matrices, offset included, and the placement already put back.
            EXPECT_TRUE(call.jointsComputed);
            EXPECT_TRUE(sameMatrixBits(call.world, actor.mWmat));
            EXPECT_EQ(call.world.m[3][0], actor.mPos.x);
            EXPECT_EQ(call.world.m[3][1], 3.0f);
            EXPECT_TRUE(sameMatrixBits(call.joint5, rig.joint(5).mWmat));
            EXPECT_EQ(call.pos.y, 0.0f);
        }
        EXPECT_EQ(destroyed, 0);
    }
    // The actor held the only reference.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ActorMontage, AResourceThatIsNoMontageIsHeldButNotCalled) {
    ActorRig rig(actorJoints());
    rig.actor.mpMontage = new rMotionList();
    rig.actor.move();
    EXPECT_EQ(rig.actor.mModelStatus & uModel::kStatusJointsComputed, uModel::kStatusJointsComputed);
}

TEST(ActorModelTest, BothClassesAreMadeByNameWithTheirDefaults) {
    DvDTI* actorRecord = DvDTI::findByName("uActorModel", &DvDTI::rootRecord);
    ASSERT_EQ(actorRecord, &uActorModel::sDTI);
    EXPECT_EQ(actorRecord->parent(), &uModel::sDTI);
    std::unique_ptr<DvObject> made(actorRecord->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    auto& actor = static_cast<uActorModel&>(*made);
    for (const uModel::Motion& layer : actor.mMotion)
        EXPECT_EQ(layer.mAttr, 0x2090u);
    for (const uActorModel::Constraint& pin : actor.mConstraint) {
        EXPECT_EQ(pin.mpActor, &actor);
        EXPECT_EQ(pin.mParentJntNo, 255u);
        EXPECT_EQ(pin.mJntNo, 255u);
    }
    EXPECT_EQ(actor.mpMontage, nullptr);
    EXPECT_EQ(actor.mMontageNo, 0u);

    DvDTI* pinRecord = DvDTI::findByName("uActorModel::Constraint", &DvDTI::rootRecord);
    ASSERT_EQ(pinRecord, &uActorModel::Constraint::sDTI);
    EXPECT_EQ(pinRecord->parent(), &DvObject::sDTI);
    std::unique_ptr<DvObject> pinMade(pinRecord->newInstance());
    ASSERT_NE(pinMade, nullptr);
    auto& pin = static_cast<uActorModel::Constraint&>(*pinMade);
    EXPECT_EQ(pin.mpActor, nullptr);
    EXPECT_EQ(pin.getDependJointNum(), 0u);
    EXPECT_EQ(pin.getParent(), nullptr);
    EXPECT_EQ(pin.getNextLink(), nullptr);
    // Without an actor the number is only kept.
    pin.setJointNo(3);
    EXPECT_EQ(pin.mJntNo, 3u);
}

TEST(ActorModelTest, ThePropertiesFollowTheModelsInTheirGroups) {
    uActorModel actor;
    DvPropertyList base;
    actor.uModel::registerProperties(&base);
    DvPropertyList list;
    actor.registerProperties(&list);
    struct Entry {
        const char* name;
        PropertyType type;
        u32 attributes;
    } const want[] = {
        {"Offset", PropertyType::Group, 0x6},       {"mOffsetPos", PropertyType::Vector3, 0},
        {"mOffsetAngle", PropertyType::Vector3, 0}, {"", PropertyType::GroupEnd, 0x2},
        {"Montage", PropertyType::Group, 0x6},      {"mpMontage", PropertyType::Custom, 0},
        {"mMontageNo", PropertyType::U32, 0},       {"", PropertyType::GroupEnd, 0x2},
        {"Constraint", PropertyType::Group, 0x6},   {"mConstraint", PropertyType::Class, 0x20},
        {"", PropertyType::GroupEnd, 0x2},
    };
    ASSERT_EQ(list.count(), base.count() + std::size(want));
    for (u32 i = 0; i < std::size(want); ++i) {
        const DvProperty* entry = list.getAt(base.count() + i);
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(entry->mName, want[i].name);
        // Custom types sit at 128 and up.
        if (want[i].type == PropertyType::Custom)
            EXPECT_GE(entry->type(), 128u);
        else
            EXPECT_EQ(entry->type(), static_cast<u32>(want[i].type));
        EXPECT_EQ(entry->attributes(), want[i].attributes);
    }
    // A pin's own entries: the parent's joint as a plain field, its own joint through the setter.
    DvPropertyList pinList;
    actor.mConstraint[0].registerProperties(&pinList);
    const Entry pinWant[] = {
        {"mParentJntNo", PropertyType::U32, 0},
        {"mJntNo", PropertyType::U32, PropertyAttribute::Accessor},
    };
    ASSERT_EQ(pinList.count(), std::size(pinWant));
    for (u32 i = 0; i < std::size(pinWant); ++i) {
        const DvProperty* entry = pinList.getAt(i);
        SCOPED_TRACE(pinWant[i].name);
        EXPECT_STREQ(entry->mName, pinWant[i].name);
        EXPECT_EQ(entry->type(), static_cast<u32>(pinWant[i].type));
        EXPECT_EQ(entry->attributes(), pinWant[i].attributes);
    }
    // The pins are reached as the elements of "mConstraint".
    DvProperty* pins = list.find(PropertyType::Class, "mConstraint");
    ASSERT_NE(pins, nullptr);
    EXPECT_EQ(pins->getCount(), 64u);
    pins->mIndex = 63;
    EXPECT_EQ(pins->getObject(), &actor.mConstraint[63]);
}

} // namespace actor_model_test

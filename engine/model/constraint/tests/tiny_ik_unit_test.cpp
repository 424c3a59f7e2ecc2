/*
 * Checks the tiny IK unit around its solver: the values it starts with, the properties it lists
 * and how they mask what is written, how it finds its joints in a model, what it takes from a
 * resource, and how it holds that resource and its sharer. Tests that need joints build a chain
 * with chainModel, and property access goes through tinyIkProperty. The attachment is read from
 * mpParentJnt, the effector's joint, which is set only once the joint numbers lead through at
 * least three joints of the bound model. The last test joins registry, resource, properties and
 * joint update, and is the one that solves a leg.
 */
#include "engine/model/constraint/tiny_ik.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/tests/tiny_ik_test_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tiny_ik_unit_test {

using namespace tiny_ik_rig;

// Registers the object's properties into an emptied list and looks one up by name. The list is
// rebuilt on each call, so use a returned entry before calling again with the same list. Callers
// that keep the pointer check it for null first.
DvProperty* tinyIkProperty(DvPropertyList& list, DvObject& object, const char* name) {
    list.clear();
    object.registerProperties(&list);
    return list.findByName(name);
}

// The signed unit axis of a code, for an independent cross product.
Vector3 axisOf(u32 code) {
    // The low two bits pick the component, 1 to 3 for x to z, and bit 2 negates it: 6 is 4 + 2, so
    // -Y. The low bits must not be 0, as the index code - 1 would then leave the vector.
    Vector3 v{};
    (&v.x)[(code & 3u) - 1u] = (code & 4u) != 0 ? -1.0f : 1.0f;
    return v;
}

// The defaults matter to data as well as code: a resource or tool that leaves a field alone relies
// on them. The directions are axis codes, so 6 and 3 are -Y and +Z, and 2 and 7 are +Y and -Z.
TEST(TinyIKUnitTest, ANewUnitHasTheDefaults) {
    uCnsTinyIK unit;
    EXPECT_EQ(unit.getAttr(), 0u);
    EXPECT_EQ(unit.getIKDir(), 6u);
    EXPECT_EQ(unit.getIKUp(), 3u);
    EXPECT_EQ(unit.getFitDir(), 2u);
    EXPECT_EQ(unit.getFitUp(), 7u);
    EXPECT_EQ(unit.getBlendMode(), 1u);
    EXPECT_EQ(unit.getJntRotMode(), 1u);
    EXPECT_EQ(unit.getEffRotMode(), 1u);
    EXPECT_EQ(unit.getFitMode(), 1u);
    EXPECT_EQ(unit.getFitBlendMode(), 0u);
    // Up cross dir: +Z x -Y = +X for the solve and -Z x +Y = +X for the fit, both code 1.
    EXPECT_EQ(unit.getIKSideAxis(), uConstraint::kAxisX) << "with the default directions both sides are +X";
    EXPECT_EQ(unit.getFitSideAxis(), uConstraint::kAxisX);
    // 255 stands for no joint, so a new unit given a model attaches to nothing until numbers are
    // set.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(unit.getJointNo(i), 255u);
    EXPECT_EQ(unit.m3BonePushResist, 1.0f);
    EXPECT_EQ(unit.m3BonePullResist, 1.0f);
    EXPECT_EQ(unit.mCollisionMode, 0u);
    EXPECT_EQ(unit.mGroundOffset, 10.0f);
    EXPECT_EQ(unit.mGroundBlendDist, 10.0f);
    EXPECT_EQ(unit.mCheckGroundLengthUpper, 100.0f);
    EXPECT_EQ(unit.mCheckGroundLengthLower, 100.0f);
    EXPECT_EQ(unit.mCollisionParam.mTypeMask, 0x7FFFFFFFu);
    EXPECT_EQ(unit.mCollisionParam.mGroupMask, 1u);
    EXPECT_EQ(unit.mCollisionParam.mAttributeMask, 0x3FFFFFFFu);
    EXPECT_EQ(unit.mCashTargetJntNo, 255u);
    EXPECT_EQ(unit.mCashRange, 100.0f);
    EXPECT_EQ(unit.mGroundLevel, 0.0f);
    EXPECT_EQ(unit.mFitBlendRate, 0.0f);
    EXPECT_EQ(unit.mGroundState, uCnsTinyIK::kGroundNone);
    EXPECT_EQ(unit.getCashShareIK(), nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mGroundCache.mNum, 0u);
}

TEST(TinyIKUnitTest, TheThirdAxisIsTheSignedAxisOfUpCrossDir) {
    // Worked in axes: dir 6 is -Y and up 3 is +Z, and +Z x -Y = +X, code 1.
    EXPECT_EQ(uCnsTinyIK::thirdAxis(6, 3), 1u);
    EXPECT_EQ(uCnsTinyIK::thirdAxis(2, 7), 1u);
    // Codes 1 and 5 are +X and -X. Opposite signs still share an axis, so the cross product
    // vanishes and the result is 0, meaning no side.
    EXPECT_EQ(uCnsTinyIK::thirdAxis(1, 5), 0u) << "the same axis";
    EXPECT_EQ(uCnsTinyIK::thirdAxis(0, 2), 0u) << "an axis 0";
    EXPECT_EQ(uCnsTinyIK::thirdAxis(4, 2), 0u) << "a negated axis 0";
    // Every pair of distinct axes against the cross product of the vectors themselves.
    for (u32 dir = 1; dir < 8; ++dir)
        for (u32 up = 1; up < 8; ++up) {
            // Drops code 4, which has a sign but no axis, and parallel pairs. That leaves six
            // usable directions with four partners each, 24 pairs.
            if ((dir & 3u) == 0 || (up & 3u) == 0 || (dir & 3u) == (up & 3u))
                continue;
            SCOPED_TRACE(testing::Message() << "dir " << dir << " up " << up);
            const u32 third = uCnsTinyIK::thirdAxis(dir, up);
            // Must stop the test here on a 0 axis, because axisOf below would index outside its
            // vector.
            ASSERT_NE(third & 3u, 0u);
            // The tolerance can be 0: products of components that are 0, 1 or -1 are exact in
            // floating point.
            expectNear(axisOf(third), cross(axisOf(up), axisOf(dir)), 0.0f);
        }
}

// The unit's entries follow the constraint base's, in the order tools and files list them, each
// with its type and attribute word (0: the custom resource type, checked apart).
TEST(TinyIKUnitTest, ThePropertiesFollowTheConstraintBaseInTheirGroups) {
    uCnsTinyIK unit;
    DvPropertyList base;
    // The qualified call registers the base's entries alone, which gives the number of leading
    // entries to skip in the full list.
    unit.uConstraint::registerProperties(&base);
    DvPropertyList list;
    unit.registerProperties(&list);
    using Entry = std::pair<std::string, u32>;
    std::vector<Entry> entries;
    u32 index = 0;
    // Walks in registration order, and index advances for skipped entries too, so it stays
    // comparable with base.count().
    for (DvProperty* p = list.first(); p != nullptr; p = p->mpNewer, ++index)
        if (index >= base.count()) {
            // Types from 128 up are custom ones. Their word is recorded as 0, so the expected
            // table does not depend on the number such a type has.
            const bool custom = p->type() >= 128 && p->isAccessor();
            // The end of a group is written as "/" whatever its name, so the table shows where
            // each group closes.
            entries.emplace_back(p->type() == static_cast<u32>(PropertyType::GroupEnd) ? "/" : p->mName,
                                 custom ? 0u : p->mFlags);
        }
    // The words that several entries share; the rest stand in the table itself. kSetting and kU32
    // end in the same byte and differ only in the higher bits.
    constexpr u32 kGroup = 0x60019, kEnd = 0x2001f, kSetting = 0x800006, kF32 = 0xc, kU32 = 0x6;
    const std::vector<Entry> expected = {
        {"mpResource", 0},
        {"Joint", kGroup},
        {"mJointNo", 0xa00004},
        {"/", kEnd},
        {"IK Direction", kGroup},
        {"mIKDir", kSetting},
        {"mIKUp", kSetting},
        {"mFitDir", kSetting},
        {"mFitUp", kSetting},
        {"/", kEnd},
        {"Common", kGroup},
        {"mAttr", kSetting},
        {"mBlendMode", kSetting},
        {"mJntRotMode", kSetting},
        {"mEffRotMode", kSetting},
        {"/", kEnd},
        {"Fit", kGroup},
        {"mFitMode", kSetting},
        {"mFitBlendMode", kSetting},
        {"mFitBlendRate", kF32},
        {"/", kEnd},
        {"Effector", kGroup},
        {"mEffPos", 0x14},
        {"/", kEnd},
        {"3BoneIK", kGroup},
        {"m3BonePushResist", kF32},
        {"m3BonePullResist", kF32},
        {"/", kEnd},
        {"Ground Check", kGroup},
        {"mCollisionMode", kU32},
        {"mGroundLevel", kF32},
        {"mGroundOffset", kF32},
        {"mGroundBlendDist", kF32},
        {"mCheckGroundLengthUpper", kF32},
        {"mCheckGroundLengthLower", kF32},
        {"mpCashShareIK", 0x900002},
        {"mCashTargetJntNo", kU32},
        {"mCashRange", kF32},
        {"/", kEnd},
        {"Collision Param", kGroup},
        {"col_type", 0x8000006},
        {"col_group", 0x8000006},
        {"col_filter", 0x8000006},
        {"/", kEnd},
    };
    // Comparing whole vectors makes an added, missing, renamed or moved entry fail, not just a
    // changed word.
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(list.findByName("mJointNo")->hasAttribute(PropertyAttribute::Accessor));
    EXPECT_TRUE(list.findByName("mJointNo")->isArray());
    EXPECT_TRUE(list.findByName("col_type")->hasAttribute(PropertyAttribute::Tool0800));
    EXPECT_TRUE(list.findByName("mpCashShareIK")->hasAttribute(PropertyAttribute::ReferenceOnly));
}

TEST(TinyIKUnitTest, ThePropertySettersKeepTheBitsOfTheirFieldsAndTheSideAxes) {
    uCnsTinyIK unit;
    DvPropertyList list;
    struct Case {
        const char* name;
        u32 written, kept;
    };
    // Each written value has a bit above its field, which must be dropped without spilling into a
    // neighbour: mFitMode keeps two bits, so 5 (101) reads 1, and mIKDir keeps three, so 0xA
    // (1010) reads 2.
    const Case cases[] = {
        {"mAttr", 0x1FFF, 0xFFF}, {"mFitMode", 5, 1},    {"mFitBlendMode", 6, 2}, {"mBlendMode", 2, 0},
        {"mJntRotMode", 3, 1},    {"mEffRotMode", 7, 3}, {"mIKDir", 0xA, 2},      {"mFitUp", 0xE, 6},
    };
    // The cases share one unit, so the directions written here stay in place for the side axis
    // checks after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvProperty* p = tinyIkProperty(list, unit, c.name);
        ASSERT_NE(p, nullptr);
        p->setU32(c.written);
        EXPECT_EQ(p->getU32(), c.kept);
    }
    // mIKDir 2 (+Y) with mIKUp 3 (+Z): up x dir = -X. mFitDir 2 with mFitUp 6 (-Y): no side.
    EXPECT_EQ(unit.getIKSideAxis(), 5u);
    EXPECT_EQ(unit.getFitSideAxis(), 0u);
    // Only the up direction changes here. The side must follow a write to either of its two
    // directions, not just to the one written last in the loop.
    tinyIkProperty(list, unit, "mIKUp")->setU32(1);
    EXPECT_EQ(unit.getIKSideAxis(), 3u) << "+X x +Y = +Z";
    tinyIkProperty(list, unit, "mFitDir")->setU32(3);
    EXPECT_EQ(unit.getFitSideAxis(), 5u) << "-Y x +Z = -X";
}

TEST(TinyIKUnitTest, AttachWalksTheJointNumbersAndHangsOnTheEffector) {
    struct Case {
        const char* name;
        u8 joints[4];
        s32 attachedIndex; // -1 nothing
        f32 lengths[3];
    };
    // The walk stops at the first number it cannot use, so joint 4 after 77 is not reached.
    // Lengths are stored by place in the chain, not by joint of the model: starting at joint 3,
    // the first length is the 5 between joints 3 and 4. Two joints give a length but no
    // attachment.
    const Case cases[] = {
        {"three joints", {1, 2, 3, 255}, 2, {3, 4, 0}},
        {"four joints", {1, 2, 3, 4}, 3, {3, 4, 5}},
        {"a missing number ends the chain", {1, 2, 77, 4}, -1, {3, 0, 0}},
        {"255 ends the chain", {3, 4, 255, 7}, -1, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = chainModel({3, 4, 5});
        uCnsTinyIK unit;
        // The numbers go straight into the field, which starts no walk, so they have to be there
        // before setModel looks the joints up.
        std::copy(std::begin(c.joints), std::end(c.joints), unit.mJointNo);
        unit.setModel(&built->unit);
        uModel::Joint* expected = c.attachedIndex >= 0 ? &built->unit.mpJoint[c.attachedIndex] : nullptr;
        EXPECT_EQ(unit.mpParentJnt, expected);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(unit.mBoneLength[i], c.lengths[i]);

        // Nothing is solved either way: apply on a short chain leaves every joint as posed.
        unit.setAttr(uCnsTinyIK::kAttrTargetPos);
        // A target is set so that an unmoved joint shows the short chain being refused, not merely
        // a unit with nothing to aim at.
        unit.mEffPos = v3(2, 2, 2);
        const Matrix44 before = built->unit.mpJoint[3].mWmat;
        if (expected == nullptr) {
            // With nothing attached the model's joint update has no joint to run this unit on, so
            // apply is called directly.
            unit.apply(&built->unit.mpJoint[3], &built->unit);
            expectMatrixNear(built->unit.mpJoint[3].mWmat, before, 0.0f);
        }
        unit.detach();
        EXPECT_EQ(unit.mpParentJnt, nullptr);
    }
}

// An array property is addressed by setting mIndex before each read or write. A write inside the
// range looks the joints up again.
TEST(TinyIKUnitTest, TheJointPropertyHasFourElementsAndReattachesOnlyForThem) {
    auto built = chainModel({3, 4});
    uCnsTinyIK unit;
    unit.setModel(&built->unit);
    DvPropertyList list;
    DvProperty* p = tinyIkProperty(list, unit, "mJointNo");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getCount(), 4u);
    // After the first and second write the chain is still too short to attach. The third completes
    // 1, 2, 3 and hangs the unit on joint index 2.
    for (u32 i = 0; i < 3; ++i) {
        p->mIndex = i;
        p->setU8(static_cast<u8>(i + 1));
    }
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[2]) << "the third number attached it";
    // Detaching keeps the stored numbers 1, 2, 3, so a re-attach caused by the write to index 4
    // would succeed and show in mpParentJnt.
    unit.detach();
    p->mIndex = 4;
    p->setU8(1);
    EXPECT_EQ(unit.mpParentJnt, nullptr) << "index 4 neither stores nor re-attaches";
    EXPECT_EQ(unit.getJointNo(3), 255u);
    p->mIndex = 1;
    EXPECT_EQ(p->getU8(), 2u);
}

TEST(TinyIKUnitTest, AResourceGivesItsSettingsButNotThePriorityAndTheUnitsOwnFields) {
    auto built = chainModel({3, 4, 5});
    uCnsTinyIK unit;
    unit.setModel(&built->unit);
    // These values differ from the defaults, so a resource that overwrote or reset one of them
    // would be noticed.
    unit.Pri = 77;
    unit.mID = 5;
    unit.mEffPos = v3(1, 2, 3);
    unit.mGroundLevel = -4.0f;
    unit.mFitBlendRate = 0.25f;

    rCnsTinyIK resource;
    // Bit 12 lies above the twelve bits the unit keeps, so 0x1301 arrives as 0x301. In the same
    // way mFitMode 6 arrives as 2.
    resource.mAttr = 0x1301;
    const u32 joints[4] = {0x101, 2, 3, 4}; // the low byte of each is the number
    std::copy(std::begin(joints), std::end(joints), resource.mJointNo);
    resource.mIKDir = 1;
    resource.mIKUp = 2;
    resource.mFitDir = 3;
    resource.mFitUp = 1;
    resource.mBlendMode = 0;
    resource.mJntRotMode = 0;
    resource.mEffRotMode = 2;
    resource.mFitMode = 6;
    resource.mFitBlendMode = 3;
    resource.m3BonePushResist = 0.5f;
    resource.m3BonePullResist = 2.0f;
    resource.mCollisionMode = 3;
    resource.mGroundOffset = 1.5f;
    resource.mGroundBlendDist = 2.5f;
    resource.mCheckGroundLengthUpper = 7.0f;
    resource.mCheckGroundLengthLower = 8.0f;
    resource.mCollisionParam.mTypeMask = 0x11;
    resource.mCollisionParam.mGroupMask = 0x22;
    resource.mCollisionParam.mAttributeMask = 0x33;
    resource.mCashTargetJntNo = 2;
    resource.mCashRange = 30.0f;

    // The unit already has its model but no joint numbers, so the attachment checked below can
    // only come from this call.
    unit.setResource(&resource);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.getAttr(), 0x301u);
    EXPECT_EQ(unit.getJointNo(0), 1u);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[3]) << "re-attached on the fourth joint";
    EXPECT_EQ(unit.getIKSideAxis(), 7u) << "+Y x +X = -Z";
    EXPECT_EQ(unit.getFitSideAxis(), 6u) << "+X x +Z = -Y";
    EXPECT_EQ(unit.getBlendMode(), 0u);
    EXPECT_EQ(unit.getJntRotMode(), 0u);
    EXPECT_EQ(unit.getEffRotMode(), 2u);
    EXPECT_EQ(unit.getFitMode(), 2u);
    EXPECT_EQ(unit.getFitBlendMode(), 3u);
    EXPECT_EQ(unit.m3BonePushResist, 0.5f);
    EXPECT_EQ(unit.m3BonePullResist, 2.0f);
    EXPECT_EQ(unit.mCollisionMode, 3u);
    EXPECT_EQ(unit.mGroundOffset, 1.5f);
    EXPECT_EQ(unit.mGroundBlendDist, 2.5f);
    EXPECT_EQ(unit.mCheckGroundLengthUpper, 7.0f);
    EXPECT_EQ(unit.mCheckGroundLengthLower, 8.0f);
    EXPECT_EQ(unit.mCollisionParam.mTypeMask, 0x11u);
    EXPECT_EQ(unit.mCollisionParam.mGroupMask, 0x22u);
    EXPECT_EQ(unit.mCollisionParam.mAttributeMask, 0x33u);
    EXPECT_EQ(unit.mCashTargetJntNo, 2u);
    EXPECT_EQ(unit.mCashRange, 30.0f);
    EXPECT_EQ(unit.Pri, 77u);
    EXPECT_EQ(unit.mID, 5u);
    expectNear(unit.mEffPos, v3(1, 2, 3), 0.0f);
    EXPECT_EQ(unit.mGroundLevel, -4.0f);
    EXPECT_EQ(unit.mFitBlendRate, 0.25f);

    // The same resource again copies nothing; null and another class are ignored.
    unit.setAttr(0);
    // The attributes were zeroed as a marker: a second copy would bring 0x301 back.
    unit.setResource(&resource);
    EXPECT_EQ(unit.getAttr(), 0u);
    unit.setResource(nullptr);
    rCnsLookAtEyeball other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_NE(unit.mpParentJnt, nullptr);

    // The property ignores another class, and takes null and detaches.
    DvPropertyList list;
    DvProperty* p = tinyIkProperty(list, unit, "mpResource");
    ASSERT_NE(p, nullptr);
    // The accessor takes the address of a cResource pointer, so the compiler accepts any resource
    // class and the unit has to check it at run time.
    cResource* wrong = &other;
    p->accessorSet(&wrong);
    EXPECT_EQ(unit.getResource(), &resource);
    cResource* none = nullptr;
    p->accessorSet(&none);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.mpParentJnt, nullptr);
}

// The creator holds one reference from new and the unit adds one, so the count goes 1, 2, 2 and
// back to 1 before the creator gives up its own.
TEST(TinyIKUnitTest, AUnitHoldsOneReferenceToItsResourceAndGivesItBackWhenItGoes) {
    LogCapture log; // the resource manager finds no resource folder here
    // The manager would make a resource folder it finds the current directory.
    ScopedCurrentFolder keep(std::filesystem::current_path());
    // Locals are destroyed in reverse order, so the log capture and the folder guard declared
    // above both outlive the manager.
    sResource resources;
    auto* resource = new rCnsTinyIK;
    auto unit = std::make_unique<uCnsTinyIK>();
    unit->setResource(resource);
    EXPECT_EQ(resource->mRefCount, 2);
    unit->setResource(resource);
    EXPECT_EQ(resource->mRefCount, 2) << "the held resource again";
    unit.reset();
    EXPECT_EQ(resource->mRefCount, 1) << "the destructor releases";
    cResource::release(resource);
}

// The link to a sharer does not keep it alive, so reading it has to answer null for one that has
// been killed or deleted.
TEST(TinyIKUnitTest, AKilledOrDeletedSharerReadsAsNone) {
    uCnsTinyIK unit;
    auto sharer = std::make_unique<uCnsTinyIK>();
    DvPropertyList list;
    DvProperty* p = tinyIkProperty(list, unit, "mpCashShareIK");
    ASSERT_NE(p, nullptr);
    p->setObject(sharer.get());
    EXPECT_EQ(p->getObject(), sharer.get());
    sharer->setBeFlag(cUnit::kBeKill);
    EXPECT_EQ(unit.getCashShareIK(), nullptr) << "no longer alive";
    // The same pointer comes back without being set again: a sharer that is not alive is hidden on
    // reading, while the link itself stays.
    sharer->setBeFlag(cUnit::kBeAlive);
    EXPECT_EQ(unit.getCashShareIK(), sharer.get());
    sharer.reset();
    EXPECT_EQ(unit.getCashShareIK(), nullptr) << "deleted";
    rCnsTinyIK notAUnit;
    // The link already reads as null here, so this checks that an object of another class is not
    // taken up.
    p->setObject(&notAUnit);
    EXPECT_EQ(unit.getCashShareIK(), nullptr);
}

// Created by name, its resource and model given through properties, applied by the model's own
// joint evaluation: the effector ends on the target and the knee a thigh from the hip.
TEST(TinyIKUnitTest, MadeByTheRegistryTheUnitBendsAModelsLegThroughItsJointUpdate) {
    DvDTI* record = DvDTI::findByName("uCnsTinyIK", &DvDTI::rootRecord);
    // The assertion also justifies the static_cast further down: the record is known to be this
    // class's own.
    ASSERT_EQ(record, &uCnsTinyIK::sDTI);
    EXPECT_EQ(record->parent(), &uConstraint::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    // The object comes from the class record's own allocation, so its 16-byte alignment is checked
    // here and not taken for granted.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    auto& unit = static_cast<uCnsTinyIK&>(*made);

    auto built = chainModel({3, 4});
    const Vector3 animatedEnd = positionOf(built->unit.mpJoint[2]);
    rCnsTinyIK resource;
    resource.mAttr = uCnsTinyIK::kAttrTargetPos;
    const u32 joints[4] = {1, 2, 3, 255};
    std::copy(std::begin(joints), std::end(joints), resource.mJointNo);

    DvPropertyList list;
    cResource* given = &resource;
    // The resource and target are given before the model, so the joint numbers are in place when
    // setting mpModel attaches the unit. mEffPos is set apart because a resource does not carry
    // it.
    tinyIkProperty(list, unit, "mpResource")->accessorSet(&given);
    tinyIkProperty(list, unit, "mEffPos")->setVector3(v3(4, -4, 1));
    tinyIkProperty(list, unit, "mpModel")->setObject(&built->unit);
    EXPECT_EQ(unit.mpParentJnt, &built->unit.mpJoint[2]);

    built->unit.updateWorldMatrix();
    const Vector3 root = positionOf(built->unit.mpJoint[0]);
    const Vector3 mid = positionOf(built->unit.mpJoint[1]);
    const Vector3 end = positionOf(built->unit.mpJoint[2]);
    // The animated end is (0, -7, 0), about 5.1 from the target, so the unit must really have
    // moved it.
    EXPECT_GT(distance(end, animatedEnd), 1.0f);
    // The target is sqrt(33), about 5.74, from the root, between 4 - 3 = 1 and 3 + 4 = 7, so the
    // leg can bend to reach it exactly.
    expectNear(end, v3(4, -4, 1));
    EXPECT_NEAR(distance(mid, root), 3.0f, 1e-4f);
    EXPECT_NEAR(distance(end, mid), 4.0f, 1e-4f);
    unit.detach();
}

} // namespace tiny_ik_unit_test

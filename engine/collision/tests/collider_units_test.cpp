/*
 * Drives collider units through real collision passes and checks what they attach to, register and
 * record. A resource of spheres feeds a geometry unit, a collider unit borrows that unit's world
 * shapes into its node, and its move() puts the node into the collider's current lists, which
 * system->move() then consumes. Registration therefore has to be inspected between the two moves,
 * while contacts are counted after the pass. The group tests repeat this with one collider unit
 * per group member, and the last test runs in a complete collision world instead of the fixture.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/units/collider_units.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/thread_work_slot.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/model/model_unit.h"
#include "tests/collision_world/collision_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace collider_units_test {

using Collider = sCollision::Collider;

// The offset sits in the fourth group of four, so points are treated as row vectors:
// translation(2, 0, 0) moves the origin to (2, 0, 0).
Matrix44 translation(f32 x, f32 y, f32 z) {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// The attribute is 64 bits wide so that -1 can mean "none" while the whole u32 range stays
// available as real values. When it is 0 or more it wins, and otherAddon is not looked at.
struct EntrySpec {
    f32 x;           // a sphere of radius 1 at (x, 0, 0) of the model
    s64 attribute;   // a geometry parameter with this attribute; -1 for none
    bool otherAddon; // an add-on of another class instead
};

// A resource of spheres attached to the model; the node carries `nodeParam` (owned by it).
rGeometry2* newResource(const std::vector<EntrySpec>& entries, DvObject* nodeAddon) {
    // The caller has to release the result with cResource::release; fixture tests hand it to
    // keep() for that.
    auto* resource = new rGeometry2;
    resource->mpGeometry = new rGeometry2::cGeometryArray;
    resource->mpGeometry->mpAddonObject = nodeAddon;
    for (const EntrySpec& e : entries) {
        const s32 at = resource->mpGeometry->addGeometry(nullptr, false);
        rGeometry2::cGeometry* entry = resource->mpGeometry->getGeometry(static_cast<u32>(at));
        entry->setGeometryType(GeomType::Sphere);
        // The cast relies on the type having been set to Sphere just above. The sphere is written
        // directly into the shape, so the entry has to be told through onGeometryChanged
        // afterwards.
        static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere = {Float3{e.x, 0.0f, 0.0f}, 1.0f};
        entry->onGeometryChanged();
        entry->mAttachMode = rGeometry2::kAttachModel;
        // An entry with neither an attribute nor otherAddon keeps no add-on at all, which is the
        // third situation the attribute tests distinguish.
        if (e.attribute >= 0) {
            auto* param = new cColliderGeometryParam;
            param->mAttribute = static_cast<u32>(e.attribute);
            entry->mpAddonObject = param;
        } else if (e.otherAddon) {
            entry->mpAddonObject = new DvArray;
        }
    }
    return resource;
}

// `type` is a mask of collider groups, one bit per group: the default 1 is group 0, and 0x24 is
// groups 2 and 5.
cColliderNodeParam* nodeParam(bool active, bool passive, bool push, u32 type = 1) {
    auto* param = new cColliderNodeParam;
    param->mFlgUseActive = active;
    param->mFlgUsePassive = passive;
    param->mFlgUsePush = push;
    param->mColliderType = type;
    return param;
}

// What the collider holds of one node this pass: the groups it is passive in, and its active
// records' groups with their test kind.
struct Registered {
    // Bit g stands for group g. The all-ones values of testKind and id mean that no active record
    // was found, so a real id of 0 can be told from a missing one.
    u32 passiveGroups = 0;
    u32 activeGroups = 0;
    u32 testKind = 0xFFFFFFFFu;
    u32 id = 0xFFFFFFFFu;
    DvObject* user = nullptr;
};

// Searches the current list of each group over all work slots, since the slot a node lands in
// depends on the thread that registered it. Call it after the unit's move() and before
// system->move(), while the lists being filled are still the current ones. With several active
// records of one node, testKind, id and user come from the last one met.
Registered registeredOf(const Collider& collider, const nCollision::cCollisionNode* node) {
    Registered r;
    for (u32 g = 0; g < collider.groupCount(); ++g) {
        const sCollision::NodeList* list = collider.currentList(g);
        if (list == nullptr)
            continue;
        for (u32 s = 0; s < kCollisionWorkSlotCount; ++s) {
            for (u32 k = 0; k < list->mPassive[s].getLength(); ++k)
                if (list->mPassive[s].getAt(k) == node)
                    r.passiveGroups |= 1u << g;
            // The passive side stores the nodes themselves, the active side stores records that
            // point to a node, so the comparison here goes through mpNode.
            for (u32 k = 0; k < list->mActiveRecords[s].getLength(); ++k) {
                auto* record = static_cast<sCollision::ActiveNodeInfo*>(list->mActiveRecords[s].getAt(k));
                if (record->mpNode == node) {
                    r.activeGroups |= 1u << g;
                    r.testKind = record->mTestKind;
                    r.id = record->mId;
                    r.user = record->mpUserObject;
                }
            }
        }
    }
    return r;
}

// Sums over all hit entries, not just the one of the latest pass, so contacts left over from
// earlier passes show up in the total. A slot array may be null and then counts as empty.
u32 contactCount(const uGeometry2Collider& unit) {
    u32 n = 0;
    for (u32 e = 0; e < unit.getHitEntryCount(); ++e)
        for (u32 s = 0; s < uGeometry2Collider::kSlotArrays; ++s)
            if (const DvArray* slot = unit.getHitArray(e, s))
                n += slot->getLength();
    return n;
}

// A resource manager, a collision system with its collider (8 groups), and a model owner.
struct ColliderUnits : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(system->collider(), nullptr);
        model.setBeFlag(cUnit::kBeAlive);
        model.mWmat = translation(0, 0, 0);
    }
    // Runs before the fixture's members are destroyed, so the resource manager still exists when
    // the resources are released.
    void TearDown() override {
        for (rGeometry2* r : made)
            cResource::release(r);
    }
    rGeometry2* keep(rGeometry2* r) {
        made.push_back(r);
        return r;
    }
    // A geometry unit on the model, alive, with the resource.
    std::unique_ptr<uGeometry2> unitOf(rGeometry2* resource) {
        auto unit = std::make_unique<uGeometry2>();
        unit->setBeFlag(cUnit::kBeAlive);
        // The unit keeps working with the fixture's model, which outlives it: units are locals of
        // the test body, the model is a member of the fixture.
        unit->setOwner(&model);
        unit->setResource(resource);
        return unit;
    }
    Collider& collider() { return *system->collider(); }

    // Order matters: members are destroyed in reverse, so the collision system goes before the
    // resource manager it was created after.
    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
    std::unique_ptr<sCollision> system = std::make_unique<sCollision>();
    uModel model;
    std::vector<rGeometry2*> made;
};

// Each row gives the parameter's flags, the unit's flags and the expected group masks. With a
// parameter its flags decide, and the force flags count only without one. Push alone registers
// both sides: "only push" with type 0x24 gives 0x24 active and 0x24 passive, that is groups 2 and
// 5. With mFlgUseResourceType set, the unit's own default covers all eight groups, 0xFF.
TEST_F(ColliderUnits, TheParametersAndTheUnitsFlagsDecideTheRegistration) {
    const struct Case {
        const char* name;
        bool hasParam, active, passive, push;
        bool forceActive, forcePassive, useResourceType;
        u32 wantActive, wantPassive; // group bits
    } cases[] = {
        {"new parameter", true, false, true, false, false, false, false, 0, 0x24},
        {"only push", true, false, false, true, false, false, false, 0x24, 0x24},
        {"active", true, true, false, false, false, false, false, 0x24, 0},
        {"no flag, force flags ignored", true, false, false, false, true, true, false, 0, 0},
        {"resource type: the unit's default", true, true, true, false, false, false, true, 0xFF, 0xFF},
        {"no parameter, no force", false, false, false, false, false, false, false, 0, 0},
        {"no parameter, forced", false, false, false, false, true, true, false, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvObject* addon = c.hasParam ? nodeParam(c.active, c.passive, c.push, 0x24) : nullptr;
        // 3 is a marker value that has to reappear as the test kind of the active record; a forced
        // registration without a parameter gives 1 instead.
        if (addon != nullptr)
            static_cast<cColliderNodeParam*>(addon)->mActiveUseFunctionID = 3;
        auto unit = unitOf(keep(newResource({{0, -1, false}}, addon)));
        uGeometry2Collider collider_unit;
        collider_unit.mFlgForceRegistActive = c.forceActive;
        collider_unit.mFlgForceRegistPassive = c.forcePassive;
        collider_unit.mFlgUseResourceType = c.useResourceType;
        collider_unit.setAttachGeometry(unit.get());
        collider_unit.move();
        const Registered r = registeredOf(collider(), &collider_unit.mColliderNode);
        EXPECT_EQ(r.activeGroups, c.wantActive);
        EXPECT_EQ(r.passiveGroups, c.wantPassive);
        if (c.wantActive != 0) {
            EXPECT_EQ(r.user, &collider_unit);
            EXPECT_EQ(r.testKind, c.hasParam ? 3u : 1u);
            EXPECT_EQ(r.id, 0u);
        }
        // The lists hold the node's address, so the pass is run before the collider unit dies at
        // the end of the iteration.
        system->move();
    }
}

// One contact is put in by hand, then the unit moves. With the active flag the contact is gone
// after move(); with no flag set the old contact remains.
TEST_F(ColliderUnits, ContactsAreClearedOnlyByAUnitThatUsesTheActiveSide) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active);
        auto unit = unitOf(keep(newResource({{0, -1, false}}, nodeParam(active, false, false))));
        uGeometry2Collider c;
        c.setAttachGeometry(unit.get());
        // Takes the hit entry for the current list; the callback on the next line records into it.
        // The contact data passed there is null, and the record is still counted.
        c.onNodeSetup();
        c.onColliderCallback(Collider::kContact, &c.mColliderNode, &c.mColliderNode, nullptr, 0, 0);
        ASSERT_EQ(contactCount(c), 1u);
        c.move();
        EXPECT_EQ(contactCount(c), active ? 0u : 1u);
        // The entries and their slot arrays stay.
        EXPECT_NE(c.getHitArray(collider().currentListIndex(), 0), nullptr);
        system->move();
    }
}

// The three entries cover no add-on, a geometry parameter with attribute 0x6 and an add-on of
// another class. Only the second gets its own attribute and an info object; the other two report
// 0xFFFFFFFF and a null user object.
TEST_F(ColliderUnits, EntriesBorrowTheWorldShapesWithTheGeometryParametersAttributes) {
    auto* param = nodeParam(true, false, false);
    param->mGroup = 9;
    param->mAttribute = 0x30;
    auto unit = unitOf(keep(newResource({{0, -1, false}, {2, 0x6, false}, {4, -1, true}}, param)));
    uGeometry2Collider c;
    c.setAttachGeometry(unit.get());
    sCollision::Node& node = c.mColliderNode;
    ASSERT_EQ(node.getEntryCount(), 3u);
    EXPECT_EQ(node.mGroup, 9u);
    EXPECT_EQ(node.mAttribute, 0x30u);
    EXPECT_EQ(node.mpUserDataPtr, &c);
    EXPECT_EQ(c.mpRegistNodeParam, unit->getNodeAddon());
    const struct {
        u32 attribute;
        bool info;
    } want[] = {{0xFFFFFFFFu, false}, {0x6, true}, {0xFFFFFFFFu, false}};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(node.getGeometryAt(i), unit->getWorldShape(i));
        // The shape belongs to the attached unit; the node merely points to it and must not free
        // it.
        EXPECT_FALSE(node.getEntryAt(i)->isLocalAllocate());
        EXPECT_EQ(node.getGeometryAttribute(i), want[i].attribute);
        EXPECT_EQ(node.getGeometryUserId(i), i);
        DvObject* user = node.getGeometryUserObject(i);
        if (!want[i].info) {
            EXPECT_EQ(user, nullptr);
            continue;
        }
        ASSERT_NE(user, nullptr);
        // The class is asserted first because the static_cast after it checks nothing.
        ASSERT_EQ(user->getDTI(), &uGeometry2Collider::cNodeGeometryInfo::sDTI);
        auto* info = static_cast<uGeometry2Collider::cNodeGeometryInfo*>(user);
        EXPECT_EQ(info->mpRegistGeometry, node.getEntryAt(i));
        EXPECT_EQ(info->mpRegistGeometryParam, unit->getEntryAddon(i));
        // The info object is owned by the node, unlike the shape it describes.
        EXPECT_TRUE(node.getGeometryAutoDelete(i));
    }
    // Attached again to the same unit: the same info object.
    DvObject* info = node.getGeometryUserObject(1);
    // Attaching again must not swap the info object, or pointers taken from the node earlier would
    // go stale.
    c.attachGeometry();
    EXPECT_EQ(node.getGeometryUserObject(1), info);
}

// A node's group falls back to the unit's serial id in three situations: a parameter that sets no
// group, an add-on that is not a node parameter, and no add-on. In the middle one
// mpRegistNodeParam stays null although an add-on exists.
TEST_F(ColliderUnits, WithoutItsOwnGroupTheNodeTakesTheUnitsSerialId) {
    const struct {
        const char* name;
        // Created once per row and handed to that row's resource, which owns it from then on; a
        // row cannot be used twice.
        DvObject* addon;
        u32 attribute;
        bool param;
    } cases[] = {
        {"parameter without group", nodeParam(false, true, false), 0xFFFFFFFFu, true},
        {"add-on of another class", new DvArray, 0xFFFFFFFFu, false},
        {"no add-on", nullptr, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = unitOf(keep(newResource({{0, -1, false}}, c.addon)));
        uGeometry2Collider u;
        u.setAttachGeometry(unit.get());
        EXPECT_NE(u.getSerialId(), 0u);
        EXPECT_EQ(u.mColliderNode.mGroup, u.getSerialId());
        EXPECT_EQ(u.mColliderNode.mAttribute, c.attribute);
        EXPECT_EQ(u.mpRegistNodeParam != nullptr, c.param);
        // Never its address.
        EXPECT_NE(u.mColliderNode.mGroup, static_cast<u32>(reinterpret_cast<uintptr_t>(&u)));
    }
}

// One collider unit goes through all rows, so a row also shows that the state left by the row
// before it does not stick. Registration needs the attached unit created or alive, its geometry
// active and the collider node active.
TEST_F(ColliderUnits, NothingIsRegisteredForAnInactiveOrEndedAttachedUnitOrNode) {
    auto unit = unitOf(keep(newResource({{0, -1, false}}, nodeParam(true, true, false))));
    uGeometry2Collider c;
    c.setAttachGeometry(unit.get());
    const struct {
        const char* name;
        u32 state;
        bool unitActive, nodeActive;
        bool registered;
    } cases[] = {
        {"alive", cUnit::kBeAlive, true, true, true},
        {"created", cUnit::kBeCreated, true, true, true},
        {"kill requested", cUnit::kBeKill, true, true, false},
        {"dying", cUnit::kBeDying, true, true, false},
        {"unit's node off", cUnit::kBeAlive, false, true, false},
        {"collider node off", cUnit::kBeAlive, true, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        unit->setBeFlag(k.state);
        unit->setGeometryActive(k.unitActive);
        c.mColliderNode.setActive(k.nodeActive);
        c.move();
        const Registered r = registeredOf(collider(), &c.mColliderNode);
        // The two checks together rule out a half registration. If only the active side were
        // present, the first would fail for a row that expects registration and the second for a
        // row that expects none.
        EXPECT_EQ(r.activeGroups != 0 && r.passiveGroups != 0, k.registered);
        EXPECT_EQ(r.activeGroups == 0 && r.passiveGroups == 0, !k.registered);
        system->move();
    }
}

// The owner is already in the kill state when the unit moves. A plain unit is killed with it, a
// fixed one stays alive but drops the owner, and one on kNoMoveLine keeps both its state and its
// owner pointer and still registers in that frame.
TEST_F(ColliderUnits, AnOwnerThatEndsEndsTheUnitUnlessFixOrOnNoMoveLine) {
    auto unit = unitOf(keep(newResource({{0, -1, false}}, nodeParam(false, true, false))));
    const struct {
        const char* name;
        bool fix;
        u32 line;
        u32 state; // the unit's life state after the move
        bool forgotten;
    } cases[] = {
        {"plain", false, 3, cUnit::kBeKill, true},
        {"fix", true, 3, cUnit::kBeAlive, true},
        {"no move line", false, cUnit::kNoMoveLine, cUnit::kBeAlive, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared before the collider unit, so it is destroyed after it and the unit's owner
        // pointer does not dangle.
        uModel owner;
        owner.setBeFlag(cUnit::kBeKill);
        uGeometry2Collider c;
        c.setBeFlag(cUnit::kBeAlive);
        c.setFix(k.fix);
        c.setMoveLine(k.line);
        c.setAttachGeometry(unit.get());
        c.setOwner(&owner);
        c.move();
        EXPECT_EQ(c.getBeFlag(), k.state);
        EXPECT_EQ(c.mpOwner == nullptr, k.forgotten);
        // That frame registers nothing; the next, without owner, registers again.
        EXPECT_EQ(registeredOf(collider(), &c.mColliderNode).passiveGroups != 0, !k.forgotten);
        // The second move happens within the same pass. It adds no duplicate, because the first
        // one registered nothing.
        if (k.fix) {
            c.move();
            EXPECT_NE(registeredOf(collider(), &c.mColliderNode).passiveGroups, 0u);
        }
        system->move();
    }
}

// An owner that counts its notifications.
class CountingOwner : public cUnit {
public:
    void onNode(sCollision::Node* node) {
        ++calls;
        seen = node;
    }
    u32 calls = 0;
    sCollision::Node* seen = nullptr;
};

// Two overlapping spheres, one active and one passive, run for three frames. Only the active unit
// has an owner and a callback.
TEST_F(ColliderUnits, TheOwnerIsToldAtSetUpAndAtTheEndOfThePass) {
    auto a = unitOf(keep(newResource({{0, -1, false}}, nodeParam(true, false, false))));
    auto b = unitOf(keep(newResource({{1, -1, false}}, nodeParam(false, true, false))));
    CountingOwner owner;
    owner.setBeFlag(cUnit::kBeAlive);
    uGeometry2Collider active, passive;
    active.setAttachGeometry(a.get());
    passive.setAttachGeometry(b.get());
    active.setOwner(&owner);
    // The cast turns a member function of CountingOwner into the general callback type, which is
    // valid only while the owner set on the unit really is a CountingOwner.
    active.setOwnerCallback(static_cast<uGeometry2Collider::OwnerCallback>(&CountingOwner::onNode));
    for (u32 frame = 1; frame <= 3; ++frame) {
        active.move();
        passive.move();
        system->move();
        // One call comes from the set-up and one from the end of the pass, so after frame 3 there
        // are 6. The contact count stays 1 because each pass replaces the contact of the one
        // before.
        EXPECT_EQ(owner.calls, 2 * frame);
        EXPECT_EQ(contactCount(active), 1u);
    }
    EXPECT_EQ(owner.seen, &active.mColliderNode);
}

// Each worker takes a work slot of its own, 1 or 2, and so writes to its own slot array without a
// lock. The entry is taken once by onNodeSetup before the threads start.
TEST_F(ColliderUnits, ContactsOfOnePassOnTwoJobThreadsLandInTwoSlotArraysOfOneEntry) {
    auto unit = unitOf(keep(newResource({{0, -1, false}}, nodeParam(true, false, false))));
    uGeometry2Collider c;
    c.setAttachGeometry(unit.get());
    c.onNodeSetup();
    GeomContact contact{};
    contact.distance = 0.5f;
    // The fourth component is set to 7 on purpose: the record must hold x, y and z but 0 in w.
    contact.pos = {1, 2, 3, 7};
    contact.bFind = true;
    std::thread workers[2];
    for (u32 w = 0; w < 2; ++w)
        workers[w] = std::thread([&, w] {
            // Has to come before the callback, which picks the slot array by the calling thread's
            // slot.
            setThreadWorkSlot(static_cast<s32>(1 + w));
            c.onColliderCallback(Collider::kContact, &c.mColliderNode, nullptr, &contact, w, 5);
        });
    for (std::thread& t : workers)
        t.join();
    const u32 entry = collider().currentListIndex();
    for (u32 w = 0; w < 2; ++w) {
        SCOPED_TRACE(w);
        // Worker w used slot 1 + w, so its single record is in array 1 or 2 of the shared entry.
        const DvArray* slot = c.getHitArray(entry, 1 + w);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->getLength(), 1u);
        auto* record = static_cast<uGeometry2Collider::cContactInfo*>(slot->getAt(0));
        EXPECT_EQ(record->mpHitActiveNode, &c.mColliderNode);
        EXPECT_EQ(record->mHitActiveNodeGeometryIndex, w);
        EXPECT_EQ(record->mHitPassiveNodeGeometryIndex, 5u);
        EXPECT_EQ(record->mContactInfo.distance, 0.5f);
        EXPECT_EQ(record->mContactInfo.pos.z, 3.0f);
        EXPECT_EQ(record->mContactInfo.pos.w, 0.0f);
        EXPECT_TRUE(record->mContactInfo.bFind);
    }
    EXPECT_EQ(contactCount(c), 2u);
    // A pass that takes the entry again starts it empty.
    c.onNodeSetup();
    EXPECT_EQ(contactCount(c), 0u);
}

// Hit entries are indexed by the collider's list index, not by the pass counter, so their number
// is bounded by mListsPerGroup however many passes run. Starting at counter 3 and going on to 1000
// would expose an index taken from the counter.
TEST_F(ColliderUnits, TheContactStoreKeepsOneEntryPerColliderList) {
    auto a = unitOf(keep(newResource({{0, -1, false}}, nodeParam(true, false, false))));
    auto b = unitOf(keep(newResource({{1, -1, false}}, nodeParam(false, true, false))));
    // The units come when the pass counter is already at 3.
    for (u32 k = 0; k < 3; ++k)
        system->move();
    ASSERT_EQ(collider().passCounter(), 3u);
    uGeometry2Collider active, passive;
    active.setAttachGeometry(a.get());
    passive.setAttachGeometry(b.get());
    for (u32 pass = 3; pass <= 1000; ++pass) {
        active.move();
        passive.move();
        // Read before system->move(), since the pass moves on to another list and the index would
        // no longer name the entry just filled.
        const u32 entry = collider().currentListIndex();
        system->move();
        u32 inEntry = 0;
        for (u32 s = 0; s < uGeometry2Collider::kSlotArrays; ++s)
            inEntry +=
                active.getHitArray(entry, s) != nullptr ? active.getHitArray(entry, s)->getLength() : 0;
        // The contact must be in this pass's entry and be the only one in the store, so a stale
        // contact fails as well as a misplaced one. The loop stops at the first failure to keep
        // the output short.
        if (inEntry != 1u || contactCount(active) != 1u) {
            ADD_FAILURE() << "pass " << pass << ": " << inEntry << " in its entry, " << contactCount(active)
                          << " in all";
            break;
        }
    }
    EXPECT_LE(active.getHitEntryCount(), collider().mListsPerGroup);
}

// The collider unit is never attached by hand again after the start; each change of the attached
// unit has to be picked up by its own move().
TEST_F(ColliderUnits, AnAttachedUnitThatGoesOrReloadsIsFollowed) {
    rGeometry2* first = keep(newResource({{0, 5, false}, {2, -1, false}}, nodeParam(true, true, false)));
    rGeometry2* second = keep(newResource({{3, -1, false}}, nullptr));
    auto unit = unitOf(first);
    uGeometry2Collider c;
    c.setAttachGeometry(unit.get());
    ASSERT_EQ(c.mColliderNode.getEntryCount(), 2u);

    // Reloaded with a node of one entry and no add-on: attached again, the rest reset.
    unit->setResource(second);
    c.move();
    ASSERT_EQ(c.mColliderNode.getEntryCount(), 1u);
    EXPECT_EQ(c.mColliderNode.getGeometryAt(0), unit->getWorldShape(0));
    EXPECT_EQ(c.mpRegistNodeParam, nullptr);
    EXPECT_EQ(c.mColliderNode.mGroup, c.getSerialId());
    EXPECT_EQ(c.mColliderNode.mAttribute, 0xFFFFFFFFu);
    // Entry 0 had an info object under the first resource, whose entry carried attribute 5. It
    // must not survive the reload.
    EXPECT_EQ(c.mColliderNode.getGeometryUserObject(0), nullptr);

    // A tool gives the entry another kind of shape: the node borrows the new world shape.
    system->move();
    unit->getGeometryArray().getGeometry(0)->setGeometryType(GeomType::Capsule);
    // The attached unit moves first so that its world shape has the new type by the time the
    // collider unit compares and borrows it.
    unit->move();
    c.move();
    EXPECT_EQ(c.mColliderNode.getGeometryAt(0), unit->getWorldShape(0));

    // Deleted: detached, nothing of it read again.
    system->move();
    unit->setResource(first);
    c.move();
    // Shows that a parameter is held again, so the null check after the deletion below tests a
    // real change.
    ASSERT_NE(c.mpRegistNodeParam, nullptr);
    system->move();
    // From here on the collider unit's attached unit no longer exists, and its next move() has to
    // empty the node and forget the parameter rather than follow old pointers.
    unit.reset();
    c.move();
    EXPECT_EQ(c.getAttachGeometry(), nullptr);
    EXPECT_EQ(c.mColliderNode.getEntryCount(), 0u);
    EXPECT_EQ(c.mpRegistNodeParam, nullptr);
    EXPECT_FALSE(c.isUsePassive());
    const Registered r = registeredOf(collider(), &c.mColliderNode);
    EXPECT_EQ(r.activeGroups | r.passiveGroups, 0u);
    system->move();
}

// Labels are padded with blanks to one width, and the padding is part of the name: "normal(Y)" has
// 9 characters and needs 4 blanks to be found.
TEST_F(ColliderUnits, ContactLabelsAreThirteenCharactersLong) {
    uGeometry2Collider::cContactInfo info;
    EXPECT_EQ(info.mHitActiveNodeGeometryIndex, 0xFFFFFFFFu);
    EXPECT_EQ(info.mHitPassiveNodeGeometryIndex, 0xFFFFFFFFu);
    EXPECT_FALSE(info.mContactInfo.bFind);
    DvPropertyList list;
    info.registerProperties(&list);
    std::vector<std::string> labels;
    bool in = false;
    // Only names between a Group entry and its GroupEnd are collected, so the properties outside
    // the group do not count towards the nine.
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* entry = list.getAt(i);
        if (entry->propertyType() == PropertyType::Group)
            in = true;
        else if (entry->propertyType() == PropertyType::GroupEnd)
            in = false;
        else if (in)
            labels.emplace_back(entry->mName);
    }
    ASSERT_EQ(labels.size(), 9u);
    for (const std::string& l : labels)
        EXPECT_EQ(l.size(), 13u) << '"' << l << '"';
    // Changed after registration and read back through the list, which shows that the property
    // refers to the live field and not to a copy.
    info.mContactInfo.normal.y = 0.25f;
    EXPECT_EQ(list.find(PropertyType::F32, "normal(Y)    ")->getF32(), 0.25f);
}

// ---- the group collider ----

struct GroupColliders : ColliderUnits {
    // A group unit of `count` members, each a geometry unit of one sphere.
    void fill(u32 count) {
        // Starts at the present member count, so it only tops the group up and leaves existing
        // members alone; after a resize to 3, fill(4) adds just member 3. Member i has its sphere
        // at x = i.
        for (u32 i = group.getMemberCount(); i < count; ++i) {
            auto* member = new uGeometry2;
            member->setBeFlag(cUnit::kBeAlive);
            member->setOwner(&model);
            member->setResource(
                keep(newResource({{static_cast<f32>(i), -1, false}}, nodeParam(false, true, false))));
            group.mGeometryGroupArray.push(member);
        }
    }
    void SetUp() override {
        ColliderUnits::SetUp();
        // Makes the group's array the owner of the members that fill() allocates.
        group.mGeometryGroupArray.setAutoDelete(true);
    }
    uGeometry2Group group;
};

// Setting the group unit creates or drops collider units at once, while later changes in the
// group's array are followed at the next gc.move().
TEST_F(GroupColliders, OneColliderUnitPerMemberFollowingTheMemberCount) {
    fill(5);
    uGeometry2GroupCollider gc;
    gc.mOwnerSystem.registOwner(&model);
    gc.setGeometryGroupUnit(&group);
    ASSERT_EQ(gc.getColliderUnitCount(), 5u);
    // Kept to compare identities after the shrink. Only the first three pointers may be used then,
    // as the last two collider units are gone.
    std::vector<uGeometry2Collider*> units;
    for (u32 i = 0; i < 5; ++i) {
        units.push_back(gc.getColliderUnit(i));
        ASSERT_NE(units.back(), nullptr);
        EXPECT_EQ(units.back()->getAttachGeometry(), group.getMember(i));
        EXPECT_EQ(units.back()->mpOwner, &model);
    }

    // Members 5 -> 3: the last two collider units go, the others stay with members 0-2.
    group.mGeometryGroupArray.resize(3);
    gc.move();
    ASSERT_EQ(gc.getColliderUnitCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(gc.getColliderUnit(i), units[i]);
        EXPECT_EQ(units[i]->getAttachGeometry(), group.getMember(i));
        EXPECT_NE(registeredOf(collider(), &units[i]->mColliderNode).passiveGroups, 0u);
    }
    system->move();

    // 3 -> 4: a new collider unit of the element class, attached.
    fill(4);
    gc.move();
    ASSERT_EQ(gc.getColliderUnitCount(), 4u);
    ASSERT_NE(gc.getColliderUnit(3), nullptr);
    EXPECT_EQ(gc.getColliderUnit(3)->getAttachGeometry(), group.getMember(3));
    EXPECT_EQ(gc.getColliderUnit(3)->mColliderNode.getGeometryAt(0), group.getMember(3)->getWorldShape(0));
    system->move();

    // A member replaced by another at the same place: attached to the new one.
    group.mGeometryGroupArray.resize(3);
    fill(4);
    gc.move();
    EXPECT_EQ(gc.getColliderUnit(3)->getAttachGeometry(), group.getMember(3));
    EXPECT_EQ(gc.getColliderUnit(3)->mColliderNode.getGeometryAt(0), group.getMember(3)->getWorldShape(0));
    system->move();

    // Registration off: the collider units stay, nothing is registered.
    gc.mFlgRegistCollider = false;
    gc.move();
    EXPECT_EQ(gc.getColliderUnitCount(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(registeredOf(collider(), &gc.getColliderUnit(i)->mColliderNode).passiveGroups, 0u);

    // No group unit: no collider unit.
    gc.setGeometryGroupUnit(nullptr);
    EXPECT_EQ(gc.getColliderUnitCount(), 0u);
}

// The owner ends only after the collider units have been created, so the group collider finds out
// in its own move(). It then ends itself and forgets the owner, and its collider units, though
// still there, register nothing.
TEST_F(GroupColliders, AGroupColliderWhoseOwnerIsGoneEndsAndMovesNothing) {
    fill(2);
    uModel owner;
    owner.setBeFlag(cUnit::kBeAlive);
    uGeometry2GroupCollider gc;
    gc.setBeFlag(cUnit::kBeAlive);
    gc.mOwnerSystem.registOwner(&owner);
    gc.setGeometryGroupUnit(&group);
    owner.setBeFlag(cUnit::kBeKill);
    gc.move();
    EXPECT_EQ(gc.getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(gc.mOwnerSystem.mpOwner, nullptr);
    EXPECT_EQ(registeredOf(collider(), &gc.getColliderUnit(0)->mColliderNode).passiveGroups, 0u);
}

// Two geometry units on models, one collider unit active and one passive, in the collider pass of
// the world's collision system: the passive model steps through eight distances, half of them in
// reach, and every frame the active unit holds exactly the contact of that frame.
TEST(GeometryCollidersInTheWorld, OneContactIsRecordedEachFrameTheUnitsOverlap) {
    // No bodies and no triangles, so the two collider units below are alone in the world and a
    // contact can only be theirs.
    collision_world::WorldSpec spec;
    spec.bodies = 0;
    spec.triangles = 0;
    collision_world::World world(spec);
    // After the world, whose own resources it must not list.
    auto resources = std::make_unique<sResource>();
    // The units are given no collision system, so the world's one has to be the current instance.
    ASSERT_EQ(sCollision::spInstance, &world.system);
    uModel models[2];
    for (uModel& m : models) {
        m.setBeFlag(cUnit::kBeAlive);
        m.mWmat = translation(0, 0, 0);
    }
    rGeometry2* resources2[2] = {newResource({{0, -1, false}}, nodeParam(true, false, false)),
                                 newResource({{0, -1, false}}, nodeParam(false, true, false))};
    // Declared after the models and before the colliders, so destruction runs from the colliders
    // through the units to the models they refer to.
    uGeometry2 units[2];
    uGeometry2Collider colliders[2];
    for (u32 k = 0; k < 2; ++k) {
        units[k].setBeFlag(cUnit::kBeAlive);
        units[k].setOwner(&models[k]);
        units[k].setResource(resources2[k]);
        colliders[k].setBeFlag(cUnit::kBeAlive);
        colliders[k].setAttachGeometry(&units[k]);
    }
    u32 overlapping = 0;
    for (u32 frame = 1; frame <= 1000; ++frame) {
        // Unit spheres whose centres are 0.25 to 3.75 apart: in reach below 2.
        const f32 d = 0.25f + 0.5f * static_cast<f32>(frame % 8);
        models[1].mWmat = translation(d, 0.1f, 0);
        // World shapes have to follow the new matrix before the colliders register them, or the
        // pass would test last frame's positions.
        for (uGeometry2& u : units)
            u.move();
        for (uGeometry2Collider& c : colliders)
            c.move();
        const u32 entry = world.system.collider()->currentListIndex();
        world.system.move();
        const u32 want = d < 2.0f ? 1u : 0u;
        overlapping += want;
        // The slot array asked for is the calling thread's, so the contact is expected from the
        // thread that runs the pass.
        const DvArray* slot = colliders[0].getHitArray(entry, getCollisionThreadIndex());
        const u32 got = contactCount(colliders[0]);
        // The passive unit must stay empty in each frame, and a missing contact counts as a
        // failure just like an extra one. The slot is checked for null only where a contact is
        // due.
        if (got != want || contactCount(colliders[1]) != 0 ||
            (want != 0 && (slot == nullptr || slot->getLength() != 1))) {
            ADD_FAILURE() << "frame " << frame << ": " << got << " contacts, " << want << " wanted";
            break;
        }
        if (want != 0) {
            auto* record = static_cast<uGeometry2Collider::cContactInfo*>(slot->getAt(0));
            EXPECT_EQ(record->mpHitActiveNode, &colliders[0].mColliderNode);
            EXPECT_EQ(record->mpHitPassiveNode, &colliders[1].mColliderNode);
            EXPECT_EQ(record->mHitActiveNodeGeometryIndex, 0u);
            EXPECT_EQ(record->mHitPassiveNodeGeometryIndex, 0u);
        }
    }
    // 1000 frames are 125 rounds of eight distances, four of them in reach: 125 * 4 = 500. This
    // guards against a loop that agrees with itself without ever overlapping.
    EXPECT_EQ(overlapping, 500u);
    EXPECT_LE(colliders[0].getHitEntryCount(), world.system.collider()->mListsPerGroup);
    // These resources did not go through the fixture's keep(), so they are released here by hand.
    for (rGeometry2* r : resources2)
        cResource::release(r);
}

} // namespace collider_units_test

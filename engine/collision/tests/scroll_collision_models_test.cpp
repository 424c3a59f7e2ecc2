/*
 * Drives the geometry model and its group form through setResource, setOwner and move, then
 * inspects the geometry units and scroll units they make. Resources are built in memory, and the
 * fixture supplies the unit manager and an owner in an earlier move line than the drivers. Nothing
 * is made until a driver has both a resource and an accepted owner, in whichever order they
 * arrive. Shapes then flow from the resource through the owner's matrix into the geometry unit,
 * and move copies them to the scroll unit. Reference counts and flags are read after each step, so
 * the order of calls within a test matters.
 */
#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/collision/units/geometry_units.h"
#include "engine/collision/units/scroll_collision_group_models.h"
#include "engine/collision/units/scroll_collision_models.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace scroll_collision_models_test {

using Model = uScrollCollisionGeometryModel;
using GroupModel = uScrollCollisionGeometryGroupModel;
using Entry = rGeometry2::cGeometry;
using Node = rGeometry2::cGeometryArray;

constexpr u32 kLines = 8;
constexpr u32 kOwnerLine = 1;
constexpr u32 kUnitLine = 3;

// A geometry resource of `count` spheres of radius 1 + i at (i, 0, 0) following the model; entry 0
// carries an attribute block, the node a filter in group 3 with type word 0x24 when asked.
rGeometry2* spheres(u32 count, bool addons = false) {
    // The new resource carries one reference, which belongs to the caller. Asking for addons needs
    // a count of at least 1, because the attribute block goes on entry 0.
    auto* r = new rGeometry2;
    r->mpGeometry = new Node;
    for (u32 i = 0; i < count; ++i) {
        const s32 at = r->mpGeometry->addGeometry(nullptr, false);
        Entry* entry = r->mpGeometry->getGeometry(static_cast<u32>(at));
        // The type is set before the shape is filled in: the cast below relies on mpGeometry
        // already being a sphere.
        entry->setGeometryType(GeomType::Sphere);
        entry->mScale = 0;
        static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere = {Float3{f32(i), 0, 0}, 1.0f + f32(i)};
    }
    if (addons) {
        auto* attributes = new nCollision::cScrGeometryParam;
        attributes->mAttributes.mAttribute = 0x55;
        attributes->mAttributes.mUserAttr[2] = 9;
        r->mpGeometry->getGeometry(0)->mpAddonObject = attributes;
        auto* filter = new nCollision::cScrGeometryGroupParam;
        filter->mFilter.mScrType = 0x24;
        filter->mFilter.setGroupIndex(3);
        r->mpGeometry->mpAddonObject = filter;
    }
    // Runs last, once the entries and the addons are in place, so the resource is settled in its
    // complete form.
    r->settleLoaded();
    return r;
}

// A group resource whose members are sphere resources of one entry each.
rGeometry2Group* groupOf(u32 members) {
    // Each member's single reference passes to the group resource. Callers release the group
    // alone, and a member's count of 1 later shows that nobody else took a reference.
    auto* g = new rGeometry2Group;
    for (u32 i = 0; i < members; ++i) {
        rGeometry2* member = spheres(1);
        member->setParentResource(g);
        g->mGeometryResourceArray.push(member);
    }
    return g;
}

const SphereRecord& sphereOf(const DvGeometry* shape) {
    return static_cast<const DvGeomSphere*>(shape)->mSphere;
}

// Holds what the drivers depend on and takes it down in order. Drivers are never put into the
// manager's lines; they just carry a line number, so units counted in a line are scroll units.
class ScrollModels : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        // The drivers read this flag on each move and end themselves when the owner is dying or
        // killed, so it has to start alive.
        owner.setBeFlag(cUnit::kBeAlive);
        owner.setMoveLine(kOwnerLine);
        // Row 3 of the matrix is the translation. A nonzero x makes world positions differ from
        // the local ones, so a copy of untransformed shapes would be noticed.
        owner.mWmat.m[3][0] = 100.0f;
    }
    void TearDown() override {
        // Drivers go first, while the resources and the manager still exist: destroying one drops
        // its references and clears mpOwner in a scroll unit that the manager holds. The manager
        // therefore goes after both drivers.
        unit.reset();
        group.reset();
        if (resource)
            cResource::release(resource);
        if (groupResource)
            cResource::release(groupResource);
        units.reset();
        ResourceFolderTest::TearDown();
    }
    std::unique_ptr<Model> newModel(u32 line = kUnitLine) {
        auto m = std::make_unique<Model>();
        m->setMoveLine(line);
        return m;
    }
    std::unique_ptr<GroupModel> newGroup(u32 line = kUnitLine) {
        auto g = std::make_unique<GroupModel>();
        g->setMoveLine(line);
        return g;
    }
    u32 unitsInLine(u32 line) { return units->getLine(line).getUnitNum(); }

    // Made with the fixture, before any driver. No driver is handed this manager, yet their scroll
    // units appear in its lines, so it has to exist by the time an owner and a resource meet.
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>(kLines, 64);
    // A plain member, so it outlives TearDown and the drivers that point to it.
    uModel owner;
    // The fixture keeps the creation reference of both resources, so a count of 1 in the tests
    // means that no unit holds one.
    rGeometry2* resource = nullptr;
    rGeometry2Group* groupResource = nullptr;
    std::unique_ptr<Model> unit;
    std::unique_ptr<GroupModel> group;
};

TEST_F(ScrollModels, NothingIsMadeUntilAnOwnerIsAcceptedThenTheScrollUnitMovesOneLineLater) {
    resource = spheres(2, true);
    unit = newModel();
    EXPECT_TRUE(unit->setResource(resource));
    EXPECT_EQ(unit->mpGeometryUnit, nullptr);
    EXPECT_EQ(unit->mpScrUnit, nullptr);
    // One reference is the fixture's and one the unit's; the geometry unit, which would add a
    // third, does not exist yet.
    EXPECT_EQ(resource->mRefCount, 2);

    unit->setOwner(&owner);
    EXPECT_TRUE(unit->mFlgOwnerRegist);
    ASSERT_NE(unit->mpGeometryUnit, nullptr);
    ASSERT_NE(unit->mpScrUnit, nullptr);
    EXPECT_EQ(unit->mpScrUnit->getMoveLine(), kUnitLine + 1);
    EXPECT_EQ(units->getLine(kUnitLine + 1).head(), unit->mpScrUnit);
    EXPECT_EQ(unit->mpScrUnit->mpOwner, unit.get());
    EXPECT_EQ(unit->mpGeometryUnit->getGeometryCount(), 2u);
    EXPECT_EQ(unit->mpScrUnit->getEntryCount(), 2u);
    EXPECT_TRUE(unit->mpScrUnit->mFlgReserveMatrixSet);
    EXPECT_FALSE(unit->mpScrUnit->mFlgStopSetControl);
    // Setting the owner again binds it again; no second scroll unit.
    uScrollCollisionGeometry* scr = unit->mpScrUnit;
    unit->setOwner(&owner);
    EXPECT_EQ(unit->mpScrUnit, scr);
    EXPECT_EQ(unitsInLine(kUnitLine + 1), 1u);

    // The resource cleared: the geometry unit goes, the scroll unit stays.
    unit->setResource(nullptr);
    // Clearing gives back the unit's reference as well as its geometry unit's.
    EXPECT_EQ(resource->mRefCount, 1);
    EXPECT_EQ(unit->mpGeometryUnit, nullptr);
    EXPECT_EQ(unit->mpScrUnit, scr);
}

TEST_F(ScrollModels, AnOwnerThatDoesNotMoveFirstIsRefused) {
    resource = spheres(1);
    // Covers an owner in the driver's own line and in the one after it: the owner's line has to be
    // strictly lower, since an owner moving later would leave the driver with an old matrix.
    for (u32 line : {kUnitLine, kUnitLine + 1}) {
        SCOPED_TRACE(line);
        owner.setMoveLine(line);
        unit = newModel();
        unit->setResource(resource);
        unit->setOwner(&owner);
        EXPECT_FALSE(unit->mFlgOwnerRegist);
        EXPECT_EQ(unit->mpOwnerModel, nullptr);
        EXPECT_EQ(unit->mpScrUnit, nullptr);
        group = newGroup();
        group->setOwner(&owner);
        EXPECT_FALSE(group->mFlgOwnerRegist);
    }
    unit = newModel();
    unit->setOwner(nullptr);
    EXPECT_FALSE(unit->mFlgOwnerRegist);
}

TEST_F(ScrollModels, TheAddonsGiveTheFilterAndTheEntryAttributes) {
    resource = spheres(2, true);
    unit = newModel();
    // Here the owner comes before the resource, the reverse of the first test, and the units are
    // made when the resource arrives.
    unit->setOwner(&owner);
    unit->setResource(resource);
    ASSERT_NE(unit->mpScrUnit, nullptr);
    const uScrollCollisionGeometry& scr = *unit->mpScrUnit;
    EXPECT_EQ(scr.getGroupIndex(), 3);
    // The mask is one bit chosen by the group index: index 3 gives 1 << 3 = 8.
    EXPECT_EQ(scr.mFilter.mScrGroupMask, 1u << 3);
    EXPECT_EQ(scr.mFilter.mScrType, 0x24u);
    EXPECT_EQ(scr.getEntryAttribute(0), 0x55u);
    EXPECT_EQ(scr.getEntryAttributes(0)->mUserAttr[2], 9u);
    // Entry 1 has no attribute block, so it reads the value of a default-made one.
    EXPECT_EQ(scr.getEntryAttribute(1), ScrAttributeBlock{}.mAttribute);

    // Without addons the filter stays the default.
    auto other = newModel();
    rGeometry2* plain = spheres(1);
    other->setOwner(&owner);
    other->setResource(plain);
    // The model took its own reference in setResource, so the local one can go at once.
    cResource::release(plain);
    ASSERT_NE(other->mpScrUnit, nullptr);
    EXPECT_EQ(other->mpScrUnit->getGroupIndex(), 0);
    EXPECT_EQ(other->mpScrUnit->mFilter.mScrType, 0xFFFFFFFFu);
}

TEST_F(ScrollModels, TheWorldShapesAreCopiedEachMoveWhileTheGeometryIsActive) {
    resource = spheres(2);
    unit = newModel();
    unit->setOwner(&owner);
    unit->setResource(resource);
    ASSERT_NE(unit->mpScrUnit, nullptr);
    uScrollCollisionGeometry& scr = *unit->mpScrUnit;
    // Cleared by hand, so finding it set afterwards proves that this move did it.
    scr.mFlgUpdateOnce = false;
    unit->move();
    EXPECT_TRUE(scr.getFlags() & cUnit::kFlagMove);
    EXPECT_TRUE(scr.mFlgUpdateOnce);
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_NE(scr.getEntryShape(s32(i)), nullptr);
        const SphereRecord& copied = sphereOf(scr.getEntryShape(s32(i)));
        EXPECT_EQ(copied.pos.x, sphereOf(unit->mpGeometryUnit->getWorldShape(i)).pos.x);
        EXPECT_EQ(copied.r, 1.0f + f32(i));
    }
    // Sphere 1 sits at local x = 1; its world x is kept to compare with after the owner moves.
    const f32 before = sphereOf(scr.getEntryShape(1)).pos.x;
    EXPECT_NE(before, 1.0f); // the owner's frame moved it

    // Inactive: the Move bit goes and the shapes stay where they were.
    DvPropertyList list;
    unit->registerProperties(&list);
    list.findByName("アクティブ")->setU8(0);
    EXPECT_FALSE(unit->mpGeometryUnit->isGeometryActive());
    // The owner moves while the geometry is inactive. If the copy still ran, x would change and
    // the check against the earlier value would fail.
    owner.mWmat.m[3][0] = 300.0f;
    scr.mFlgUpdateOnce = false;
    unit->move();
    EXPECT_FALSE(scr.getFlags() & cUnit::kFlagMove);
    EXPECT_FALSE(scr.mFlgUpdateOnce);
    EXPECT_EQ(sphereOf(scr.getEntryShape(1)).pos.x, before);
    list.findByName("アクティブ")->setU8(1);
    unit->move();
    EXPECT_TRUE(scr.getFlags() & cUnit::kFlagMove);
    EXPECT_NE(sphereOf(scr.getEntryShape(1)).pos.x, before);
}

TEST_F(ScrollModels, TheUnitEndsWithItsOwnerAndLetsItsScrollUnitGo) {
    resource = spheres(1);
    unit = newModel();
    unit->setOwner(&owner);
    unit->setResource(resource);
    unit->setBeFlag(cUnit::kBeAlive);
    unit->move();
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeAlive);
    owner.setBeFlag(cUnit::kBeKill);
    unit->move();
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeKill);

    // Read before the model is destroyed. The pointer stays good afterwards because the manager
    // holds the scroll unit, not the model.
    uScrollCollisionGeometry* scr = unit->mpScrUnit;
    ASSERT_NE(scr, nullptr);
    EXPECT_EQ(resource->mRefCount, 3); // the unit's and its geometry unit's
    unit.reset();
    EXPECT_EQ(scr->mpOwner, nullptr);
    EXPECT_EQ(resource->mRefCount, 1);
    EXPECT_EQ(units->getLine(kUnitLine + 1).head(), scr); // the unit manager still holds it
    // Its next collision update ends it.
    scr->setBeFlag(cUnit::kBeAlive);
    scr->update();
    EXPECT_EQ(scr->getBeFlag(), cUnit::kBeKill);
}

TEST_F(ScrollModels, TheScrollUnitStaysWithinTheMoveLines) {
    resource = spheres(1);
    {
        // The driver in the last line: the scroll unit goes after it in the same line.
        unit = newModel(kLines - 1);
        owner.setMoveLine(0);
        unit->setResource(resource);
        unit->setOwner(&owner);
        ASSERT_NE(unit->mpScrUnit, nullptr);
        EXPECT_EQ(unit->mpScrUnit->getMoveLine(), kLines - 1);
    }
    {
        // A driver in no line gets none, and says so.
        LogCapture log;
        unit = newModel(cUnit::kNoMoveLine);
        unit->setResource(resource);
        unit->setOwner(&owner);
        EXPECT_TRUE(unit->mFlgOwnerRegist);
        EXPECT_EQ(unit->mpScrUnit, nullptr);
        EXPECT_EQ(unit->mpGeometryUnit, nullptr);
        EXPECT_TRUE(log.contains("no move line")) << (log.lines().empty() ? "" : log.lines()[0]);
        u32 total = 0;
        for (u32 line = 0; line < kLines; ++line)
            total += unitsInLine(line);
        EXPECT_EQ(total, 1u); // the first unit's only
    }
}

TEST_F(ScrollModels, AGroupMakesAChildPerMemberAndTrimsThemFromTheEnd) {
    groupResource = groupOf(3);
    group = newGroup();
    // Without an owner the group just takes its reference, the second beside the fixture's;
    // children wait for setOwner.
    group->setResource(groupResource);
    EXPECT_EQ(group->getChildCount(), 0u);
    EXPECT_EQ(groupResource->mRefCount, 2);
    group->setOwner(&owner);
    ASSERT_NE(group->mpGroupUnit, nullptr);
    ASSERT_EQ(group->getChildCount(), 3u);
    // Keeps the child pointers to show later that trimming leaves the first ones in place instead
    // of making new ones.
    std::vector<Model*> children;
    for (u32 i = 0; i < 3; ++i) {
        Model* child = group->getChild(i);
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(child->mFlgGroupMode);
        EXPECT_EQ(child->mpGroupModel, group.get());
        EXPECT_EQ(child->mpGeometryUnit, group->mpGroupUnit->getMember(i));
        ASSERT_NE(child->mpScrUnit, nullptr);
        EXPECT_EQ(child->mpScrUnit->getMoveLine(), kUnitLine + 1);
        EXPECT_EQ(child->mpScrUnit->getEntryCount(), 1u);
        children.push_back(child);
    }
    // Group-mode children take no reference: they use their members' resources.
    EXPECT_EQ(groupResource->getMember(0)->mRefCount, 1);
    rGeometry2* loose = spheres(1);
    // A group-mode child's geometry unit comes from the group, so a resource given to it directly
    // neither gains a reference nor replaces that unit.
    children[0]->setResource(loose);
    EXPECT_EQ(loose->mRefCount, 1);
    EXPECT_EQ(children[0]->mpGeometryUnit, group->mpGroupUnit->getMember(0));
    // Cleared before the release: the child holds no reference that would keep this resource
    // alive.
    children[0]->setResource(nullptr);
    cResource::release(loose);

    // A resource of two: the last child goes, the first two stay.
    uScrollCollisionGeometry* lastScr = children[2]->mpScrUnit;
    rGeometry2Group* two = groupOf(2);
    group->setResource(two);
    cResource::release(two);
    ASSERT_EQ(group->getChildCount(), 2u);
    EXPECT_EQ(group->getChild(0), children[0]);
    EXPECT_EQ(group->getChild(1), children[1]);
    EXPECT_EQ(lastScr->mpOwner, nullptr);
    EXPECT_EQ(groupResource->mRefCount, 1);

    // The passes reach each child: their scroll units get the shapes.
    owner.mWmat.m[3][0] = 50.0f;
    group->move();
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(sphereOf(group->getChild(i)->mpScrUnit->getEntryShape(0)).pos.x,
                  sphereOf(group->mpGroupUnit->getMember(i)->getWorldShape(0)).pos.x);

    // No resource: the group unit and the children go.
    group->setResource(nullptr);
    EXPECT_EQ(group->mpGroupUnit, nullptr);
    EXPECT_EQ(group->getChildCount(), 0u);
    // The array gives up its storage too, not just its elements.
    EXPECT_EQ(group->mChildArray.getCapacity(), 0u);
}

TEST_F(ScrollModels, ChildrenThatCouldNotBeMadeAreSkippedAndMadeLater) {
    groupResource = groupOf(3);
    group = newGroup();
    // Set before the owner and the resource, since children are made as soon as both are there.
    // Failed children leave null slots, so slot i still pairs with member i.
    group->mChildClass.setRecord(&DvArray::sDTI); // makes no model unit
    group->setOwner(&owner);
    group->setResource(groupResource);
    ASSERT_EQ(group->getChildCount(), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(group->mChildArray.getAt(i), nullptr);
    // These calls have no expectations of their own; they show that each pass gets over the null
    // slots.
    group->move();
    group->lateMove();
    group->prepareDraw();
    group->rebuild();

    group->mChildClass.setRecord(&Model::sDTI);
    // With a usable class, rebuild fills the empty slots and binds each new child to the member of
    // the same index.
    group->rebuild();
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_NE(group->getChild(i), nullptr);
        EXPECT_EQ(group->getChild(i)->mpGeometryUnit, group->mpGroupUnit->getMember(i));
    }
}

TEST_F(ScrollModels, TheGroupEndsWithItsOwner) {
    groupResource = groupOf(1);
    group = newGroup();
    group->setResource(groupResource);
    group->setBeFlag(cUnit::kBeAlive);
    group->move();
    // The resource alone does not tie the group's life to anything; the owner's state counts once
    // an owner has been accepted.
    EXPECT_EQ(group->getBeFlag(), cUnit::kBeAlive); // no owner was ever accepted
    group->setOwner(&owner);
    group->move();
    EXPECT_EQ(group->getBeFlag(), cUnit::kBeAlive);
    // Dying is enough: the group goes straight to kill without waiting for the owner to be killed.
    owner.setBeFlag(cUnit::kBeDying);
    group->move();
    EXPECT_EQ(group->getBeFlag(), cUnit::kBeKill);
}

// Adds nothing to cUnit, so its property list gives the length of the common part to skip.
class PlainUnit : public cUnit {};

struct Listed {
    std::string name;
    u32 attributes; // as a flag word's upper half
    bool operator==(const Listed&) const = default;
};

// The entries a unit lists after those of cUnit.
std::vector<Listed> listedAfterUnit(DvObject& object) {
    DvPropertyList list, base;
    object.registerProperties(&list);
    PlainUnit plain;
    plain.registerProperties(&base);
    std::vector<Listed> out;
    // The mask drops the lower 16 bits of the flags, so differences there do not show in the
    // comparison.
    for (u32 i = base.count(); i < list.count(); ++i)
        out.push_back({list.getAt(i)->mName, list.getAt(i)->mFlags & 0xFFFF0000u});
    return out;
}

// GoogleTest finds this by argument-dependent lookup and uses it to print readable entries when
// the lists differ.
void PrintTo(const Listed& l, std::ostream* os) {
    *os << l.name << " 0x" << std::hex << l.attributes;
}

TEST_F(ScrollModels, PropertiesInTheirOrder) {
    unit = newModel();
    group = newGroup();
    // Vectors compare element by element, so a moved entry fails as surely as a missing one, and
    // the unnamed entries count too.
    EXPECT_EQ(listedAfterUnit(*unit), (std::vector<Listed>{{"基本スクロールコリジョン情報", 0x60000},
                                                           {"アクティブ", 0x820000},
                                                           {"描画", 0x820000},
                                                           {"", 0x20000},
                                                           {"グループ情報", 0x60000},
                                                           {"グループモード", 0x10000},
                                                           {"親ユニット", 0x110000},
                                                           {"", 0x20000},
                                                           {"オーナー登録", 0x10000},
                                                           {"ジオメトリリソース(.geo2)", 0x800000},
                                                           {"オーナーモデル(uModel)", 0x900000},
                                                           {"ジオメトリユニット", 0},
                                                           {"基本SCRユニット", 0x100000},
                                                           {"形状数", 0x820000}}));
    EXPECT_EQ(listedAfterUnit(*group), (std::vector<Listed>{{"オーナー登録", 0x10000},
                                                            {"ジオメトリグループリソース(.geo2g)", 0x800000},
                                                            {"オーナーモデル(uModel)", 0x900000},
                                                            {"ジオメトリグループユニット", 0},
                                                            {"ジオメトリユニットリスト(Frame)", 0x60000},
                                                            {"ジオメトリユニットリスト", 0x10000},
                                                            {"", 0x20000}}));
    EXPECT_EQ(unit->getDrawMode(), 1u);
    EXPECT_EQ(group->getDrawMode(), 1u);
}

TEST_F(ScrollModels, TheDrawAndShapeCountEntriesReadTheScrollUnit) {
    resource = spheres(3);
    unit = newModel();
    DvPropertyList list;
    unit->registerProperties(&list);
    // Both entries are fetched before a scroll unit exists and reused afterwards. They look it up
    // on each access, so the same shape count entry reads 0 now and 3 once the units are made.
    DvProperty* draw = list.findByName("描画");
    DvProperty* shapes = list.findByName("形状数");
    EXPECT_EQ(draw->getU8(), 0u);
    draw->setU8(1); // nothing without a scroll unit
    EXPECT_EQ(shapes->getU32(), 0u);
    unit->setOwner(&owner);
    unit->setResource(resource);
    ASSERT_NE(unit->mpScrUnit, nullptr);
    EXPECT_EQ(shapes->getU32(), 3u);
    unit->mpScrUnit->setBeFlag(cUnit::kBeAlive);
    unit->mpScrUnit->setDrawEnable(true);
    // Writing 1 sets the scroll unit's Draw bit. Reading gives 1 while that bit and the draw
    // enable are both set, so switching the enable off makes it 0.
    draw->setU8(1);
    EXPECT_TRUE(unit->mpScrUnit->getFlags() & cUnit::kFlagDraw);
    EXPECT_EQ(draw->getU8(), 1u);
    unit->mpScrUnit->setDrawEnable(false);
    EXPECT_EQ(draw->getU8(), 0u); // both bits are needed
    unit->mpScrUnit->setDrawEnable(true);
    // The enable is on again, so the cleared Draw bit comes from this write.
    draw->setU8(0);
    EXPECT_FALSE(unit->mpScrUnit->getFlags() & cUnit::kFlagDraw);
}

} // namespace scroll_collision_models_test

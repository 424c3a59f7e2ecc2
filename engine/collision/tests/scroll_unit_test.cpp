/*
 * Tests a unit that carries collision shapes as entries, first alone and then in a live collision
 * system. init queues a registration, and the system's move applies registrations and removals,
 * lets units take up reserved matrices or their owner's pose, and files their leaves in a still or
 * a moving tree. The table tests therefore change a unit, call the system's move and then read the
 * table, the trees or the unit's flags. A first matrix counts as still, so a unit needs two
 * different placements in a row to reach the moving tree.
 */
#include "engine/collision/hit_records.h"
#include "engine/collision/scroll_units.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/model/model_unit.h"
#include "tests/collision_world/collision_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace scroll_unit_test {

using Unit = uScrollCollisionGeometry;

Matrix44 translation(f32 x, f32 y, f32 z) {
    Matrix44 m{};
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A live collision system and units made as the unit manager makes them, their first pass run.
struct Table : ::testing::Test {
    // Needs the live system: init queues the registration there, and the unit has no leaf until
    // the next system move. The caller holds the unit, so as a local of a test it dies before the
    // fixture's system unless the test ends the system itself.
    std::unique_ptr<Unit> newUnit() {
        auto u = std::make_unique<Unit>();
        u->init();
        return u;
    }
    sCollision::SbcObject& table() { return *system->mpSbcObject; }
    // Adds up both trees of every group, so a unit is counted wherever its filter and motion have
    // placed it.
    u32 leaves() {
        u32 n = 0;
        for (u32 g = 0; g < sCollision::kTreeGroups; ++g)
            n += table().mStillTree[g].leafCount() + table().mMovingTree[g].leafCount();
        return n;
    }

    std::unique_ptr<sCollision> system{new sCollision()};
};

TEST(ScrollUnitTest, ANewUnitHasOneBigSphereAndNoDrawing) {
    Unit u;
    ASSERT_EQ(u.getEntryCount(), 1u);
    const DvGeometry* shape = u.getEntryShape(0);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->mType, GeomType::Sphere);
    const auto* ball = static_cast<const DvGeomSphere*>(shape);
    EXPECT_FLOAT_EQ(ball->mSphere.r, 100.0f);
    EXPECT_FLOAT_EQ(ball->mSphere.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(ball->mSphere.pos.y, 0.0f);
    EXPECT_FLOAT_EQ(ball->mSphere.pos.z, 0.0f);
    EXPECT_EQ(u.getGroupIndex(), 0);
    EXPECT_EQ(u.mFilter.mScrType, 0xFFFFFFFFu);
    EXPECT_FALSE(u.getDraw());
    // Zero is not used as a serial, as findUnit(0) finds nothing, and two units have different
    // ones.
    EXPECT_NE(u.mSerialId, 0u);
    EXPECT_NE(Unit().mSerialId, u.mSerialId);
    // The filter rule on the defaults.
    EXPECT_FALSE(u.isMatch(0, 0xFFFFFFFFu));
    // The default group mask is bit 0, so group mask 1 matches and 2 does not, even with a type
    // that fits.
    EXPECT_TRUE(u.isMatch(0xFFFFFFFFu, 1));
    EXPECT_FALSE(u.isMatch(0xFFFFFFFFu, 2));
    EXPECT_EQ(u.getEntryShape(1), nullptr);
    EXPECT_FALSE(u.isEntryActive(-1));
}

// setType builds the new shape around the bounding sphere of the old one, here radius 100 at the
// origin. The capsule's axis runs from y = -50 to 50 and its radius stays 100, so its box reaches
// 150 in y but 100 in x and z.
TEST(ScrollUnitTest, SetTypeRebuildsTheShapeOverTheOldBoundingSphere) {
    struct Case {
        u32 type;
        AabbRecord box;
    } cases[] = {
        {GeomType::Capsule, {{-100, -150, -100, 0}, {100, 150, 100, 0}}},
        {GeomType::AABB, {{-100, -100, -100, 0}, {100, 100, 100, 0}}},
        {GeomType::OBB, {{-100, -100, -100, 0}, {100, 100, 100, 0}}},
        {GeomType::Sphere, {{-100, -100, -100, 0}, {100, 100, 100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Unit u;
        u.getEntry(0)->setType(c.type);
        DvGeometry* shape = u.getEntryShape(0);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->mType, c.type);
        AabbRecord box{};
        shape->getAABB(&box);
        EXPECT_NEAR(box.minpos.x, c.box.minpos.x, 1e-3f);
        EXPECT_NEAR(box.minpos.y, c.box.minpos.y, 1e-3f);
        EXPECT_NEAR(box.maxpos.y, c.box.maxpos.y, 1e-3f);
        EXPECT_NEAR(box.maxpos.z, c.box.maxpos.z, 1e-3f);
    }
    Unit u;
    u.getEntry(0)->setType(GeomType::Capsule);
    const auto* capsule = static_cast<const DvGeomCapsule*>(u.getEntryShape(0));
    EXPECT_FLOAT_EQ(capsule->mCapsule.p0.y, -50.0f);
    EXPECT_FLOAT_EQ(capsule->mCapsule.p1.y, 50.0f);
    EXPECT_FLOAT_EQ(capsule->mCapsule.p0.x, 0.0f);
    EXPECT_FLOAT_EQ(capsule->mCapsule.r, 100.0f);
    Unit t;
    t.getEntry(0)->setType(GeomType::Triangle);
    const auto* tri = static_cast<const DvGeomTriangle*>(t.getEntryShape(0));
    EXPECT_FLOAT_EQ(tri->mTriangle.p0.x, 100.0f);
    EXPECT_FLOAT_EQ(tri->mTriangle.p1.y, 100.0f);
    EXPECT_FLOAT_EQ(tri->mTriangle.p2.z, 100.0f);
    // An unknown kind leaves no shape; the "Type" property then reads 0 and a new kind starts over.
    u.getEntry(0)->setType(9);
    EXPECT_EQ(u.getEntryShape(0), nullptr);
    DvPropertyList list;
    u.getEntry(0)->registerProperties(&list);
    DvProperty* type = list.findByName("Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getU32(), 0u);
    type->setU32(GeomType::Sphere);
    ASSERT_NE(u.getEntryShape(0), nullptr);
    EXPECT_EQ(u.getEntryShape(0)->mType, GeomType::Sphere);
}

TEST(ScrollUnitTest, TheGeometryParametersListTheirWordsUnderTheEditorsLabels) {
    nCollision::cScrGeometryParam shape;
    DvPropertyList words;
    shape.registerProperties(&words);
    // Lookup is by exact name: the trailing spaces belong to this label, while the group
    // parameter's label below has none.
    DvProperty* attribute = words.findByName("属性       ");
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->getU32(), 0x3FFFFFFFu);
    ASSERT_NE(words.findByName("ユーザ属性3"), nullptr);
    words.findByName("ユーザ属性3")->setU32(9);
    EXPECT_EQ(shape.mAttributes.mUserAttr[3], 9u);
    nCollision::cScrGeometryGroupParam set;
    DvPropertyList filter;
    set.registerProperties(&filter);
    ASSERT_NE(filter.findByName("属性"), nullptr);
    EXPECT_EQ(filter.findByName("属性")->getU32(), 0xFFFFFFFFu);
    ASSERT_NE(filter.findByName("グループ"), nullptr);
    ASSERT_NE(filter.findByName("グループインデックス"), nullptr);
    filter.findByName("グループインデックス")->setU8(6);
    EXPECT_EQ(set.mFilter.mScrGroupMask, 0x40u);
    EXPECT_EQ(filter.findByName("グループ")->getU32(), 0x40u);
}

// With no owner, the shift is written into the shapes themselves, the inactive entry included, so
// that it fits the others if it is switched on later. With an owner the shapes stay as they are,
// since the owner gives the placement.
TEST(ScrollUnitTest, AnOriginShiftMovesTheEntriesOfAUnitWithoutOwner) {
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned);
        Unit u;
        u.setEntryCount(2);
        u.getEntry(1)->mFlgActive = false;
        uModel owner;
        if (owned)
            u.setOwner(&owner);
        Vector3 offset{10, -20, 30, 0};
        Vector3 origin{};
        u.shiftOrigin(offset, origin);
        for (u32 i = 0; i < 2; ++i) {
            const auto* ball = static_cast<const DvGeomSphere*>(u.getEntryShape(static_cast<s32>(i)));
            EXPECT_FLOAT_EQ(ball->mSphere.pos.x, owned ? 0.0f : 10.0f);
            EXPECT_FLOAT_EQ(ball->mSphere.pos.y, owned ? 0.0f : -20.0f);
        }
    }
    Unit u;
    EXPECT_FALSE(u.mFlgUpdateOnce);
    // Asking for a shape to write marks the unit for an update, but an entry that does not exist
    // gives null and leaves the mark alone.
    EXPECT_EQ(u.getEntryShapeForWrite(1), nullptr);
    EXPECT_FALSE(u.mFlgUpdateOnce);
    EXPECT_NE(u.getEntryShapeForWrite(0), nullptr);
    EXPECT_TRUE(u.mFlgUpdateOnce);
}

TEST(ScrollUnitTest, EntryCountsAndTheUnitsBox) {
    Unit u;
    u.setEntryCount(3);
    ASSERT_EQ(u.getEntryCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(u.getEntry(i)->mElementIndex, i);
        EXPECT_EQ(u.getEntry(i)->mpOwner, &u);
    }
    DvGeomSphere far;
    far.mSphere.pos = {500, 0, 0};
    far.mSphere.r = 10;
    u.getEntry(2)->setShape(&far);
    u.getEntry(1)->mFlgActive = false;
    // The box runs from the first sphere's -100 to the third's 500 + 10 = 510; the inactive second
    // entry is left out.
    u.updateBounds();
    EXPECT_FLOAT_EQ(u.mBounds[0].x, -100.0f);
    EXPECT_FLOAT_EQ(u.mBounds[1].x, 510.0f);
    // Through the unit's matrix.
    const Matrix44 m = translation(0, 1000, 0);
    u.mScrMatrix.setMatrix(&m, true, false);
    u.updateBounds();
    EXPECT_FLOAT_EQ(u.mBounds[0].y, 900.0f);
    EXPECT_FLOAT_EQ(u.mBounds[1].y, 1100.0f);
    u.setEntryCount(1);
    EXPECT_EQ(u.getEntryCount(), 1u);
    u.getEntry(0)->mFlgActive = false;
    u.updateBounds();
    EXPECT_GT(u.mBounds[0].x, u.mBounds[1].x); // nothing active: inverted
}

TEST_F(Table, RegistrationIsAppliedByTheNextCollisionMove) {
    auto u = newUnit();
    ASSERT_NE(u->mpRegisterInfo, nullptr);
    EXPECT_EQ(table().pendingRegistrations(), 1);
    // Not registered yet: an unregistration asks nothing.
    table().reserveUnregister(u->mpRegisterInfo);
    EXPECT_EQ(table().pendingUnregistrations(), 0);
    EXPECT_EQ(table().findUnit(u->mSerialId), nullptr);
    system->move();
    // From here on the unit can be found by its serial and has a leaf in the still tree of group
    // 0, the default group.
    EXPECT_EQ(u->mpRegisterInfo->mFlgRegistered, 1);
    EXPECT_EQ(table().registeredCount(), 1u);
    EXPECT_EQ(table().mStillTree[0].leafCount(), 1u);
    EXPECT_EQ(table().findUnit(u->mSerialId), u.get());
    EXPECT_EQ(table().findUnit(0), nullptr);
}

TEST_F(Table, AReservedMatrixIsAppliedAndReportedByOneUpdate) {
    auto u = newUnit();
    system->move();
    // The cases share one unit, so their order matters: the first leaves its leaf in the moving
    // tree, and the second has to take it out there and put it into the still tree.
    struct Case {
        bool stationary;
        u32 stillLeaves, movingLeaves;
    } cases[] = {{false, 0, 1}, {true, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stationary);
        const Matrix44 m = translation(c.stationary ? 40.0f : 20.0f, 0, 0);
        u->reserveMatrix(m, c.stationary);
        // Twice for a moving one, so the move matrix's first frame counts as still.
        system->move();
        if (!c.stationary) {
            const Matrix44 again = translation(25, 0, 0);
            u->reserveMatrix(again, false);
            system->move();
        }
        EXPECT_TRUE(u->hasMatrix());
        // The pass consumes the request and the update flag, so another move without a new matrix
        // has nothing left to apply.
        EXPECT_FALSE(u->mFlgReserveMatrixSet);
        EXPECT_FALSE(u->mFlgUpdateOnce);
        EXPECT_EQ(u->mFlgStopSet, c.stationary);
        EXPECT_EQ(table().mStillTree[0].leafCount(), c.stillLeaves);
        EXPECT_EQ(table().mMovingTree[0].leafCount(), c.movingLeaves);
    }
    EXPECT_FLOAT_EQ(u->getMoveMatrix().m[3][0], 40.0f);
    EXPECT_FLOAT_EQ(u->mBounds[0].x, -60.0f);
}

TEST_F(Table, MoveMatrixWritesRequestOnlyARealMove) {
    auto u = newUnit();
    system->move();
    DvPropertyList list;
    u->registerProperties(&list);
    DvProperty* entry = list.findByName("MoveMatrix");
    ASSERT_NE(entry, nullptr);
    // An identity equals the present placement, so writing it leaves no request. The shift to y =
    // 7 does, and it takes its stop setting from mFlgStopSet, cleared just before.
    entry->setMatrix(translation(0, 0, 0));
    EXPECT_FALSE(u->mFlgReserveMatrixSet);
    EXPECT_FALSE(u->mFlgUpdateOnce);
    u->mFlgStopSet = false;
    entry->setMatrix(translation(0, 7, 0));
    EXPECT_TRUE(u->mFlgReserveMatrixSet);
    EXPECT_FALSE(u->mFlgReserveResetSet); // the stop flag given
    system->move();
    EXPECT_FLOAT_EQ(entry->getMatrix().m[3][1], 7.0f);
    // The filter's entries under the unit's own names.
    for (const char* name :
         {"ScrollType", "ScrollGroup", "ScrollGroupIndex", "ScrollType(Bit)", "MatrixReset"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    list.findByName("ScrollGroupIndex")->setU8(4);
    EXPECT_EQ(u->mFilter.mScrGroupMask, 0x10u);
    list.findByName("MatrixReset")->fireEvent();
    EXPECT_FALSE(u->hasMatrix());
}

// Both ways of losing an owner must end alike. The first move afterwards sets the unit to kBeKill
// and cuts its link to the registration; the table is checked after a second move, which applies
// the removal queued by the first.
TEST_F(Table, AUnitFollowingAGoneOwnerKillsItselfAtTheNextUpdate) {
    struct Case {
        const char* name;
        void (*end)(Unit& u, uModel& owner);
    } cases[] = {
        {"owner kill-requested", [](Unit&, uModel& owner) { owner.kill(); }},
        {"owner detached", [](Unit& u, uModel&) { u.detachOwner(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uModel owner;
        owner.setBeFlag(cUnit::kBeAlive);
        auto u = newUnit();
        u->setOwner(&owner);
        EXPECT_TRUE(u->mFlgOwnerIsUnit);
        EXPECT_TRUE(u->mFlgOwnerIsCoord);
        system->move();
        EXPECT_EQ(u->getBeFlag(), cUnit::kBeCreated);
        c.end(*u, owner);
        system->move(); // the unit sees it and asks for its removal
        EXPECT_EQ(u->getBeFlag(), cUnit::kBeKill);
        EXPECT_EQ(u->mpRegisterInfo, nullptr);
        system->move();
        EXPECT_EQ(table().registeredCount(), 0u);
        EXPECT_EQ(leaves(), 0u);
    }
}

// Follows one owner through x = 0, 30, 35, 35, 0, 0, with one system move for each. 30 gives the
// first matrix, 35 makes the unit moving, the repeat of 35 makes it still with the matrix kept,
// and after the second frame at the origin the matrix is gone.
TEST_F(Table, AutoSyncFollowsTheOwnersPoseAndSettles) {
    uModel owner;
    owner.setBeFlag(cUnit::kBeAlive);
    auto u = newUnit();
    u->setOwner(&owner);
    u->setAutoSync(true);
    u->mFlgAutoSyncEnableMove = true;
    system->move();
    EXPECT_FALSE(u->hasMatrix()); // at the origin without a turn: nothing to follow
    owner.mPos = {30, 0, 0, 0};
    system->move();
    ASSERT_TRUE(u->hasMatrix());
    EXPECT_FLOAT_EQ(u->getMoveMatrix().m[3][0], 30.0f);
    owner.mPos = {35, 0, 0, 0};
    system->move();
    EXPECT_FALSE(u->isStationary());
    EXPECT_EQ(table().mMovingTree[0].leafCount(), 1u);
    // The owner stops: still, the matrix kept.
    system->move();
    EXPECT_TRUE(u->isStationary());
    EXPECT_FLOAT_EQ(u->getMoveMatrix().m[3][0], 35.0f);
    EXPECT_EQ(table().mStillTree[0].leafCount(), 1u);
    // Back at the origin and resting there: the matrix goes.
    owner.mPos = {0, 0, 0, 0};
    system->move();
    system->move();
    EXPECT_FALSE(u->hasMatrix());
}

TEST_F(Table, AUnitGoneBeforeItsRegistrationIsNeverRead) {
    auto u = newUnit();
    u->kill(); // too early to queue anything
    EXPECT_EQ(table().pendingUnregistrations(), 0);
    EXPECT_EQ(u->getBeFlag(), cUnit::kBeKill);
    // The registration made by init has not been applied when the unit is destroyed. The move must
    // leave an empty table, so nothing queued may lead back to the dead unit.
    u.reset();
    system->move();
    EXPECT_EQ(table().registeredCount(), 0u);
    EXPECT_EQ(leaves(), 0u);
}

TEST_F(Table, AUnitDeletedWhileRegisteredLeavesTheTableAtOnce) {
    auto a = newUnit();
    auto b = newUnit();
    system->move();
    ASSERT_EQ(leaves(), 2u);
    // Killed (removal queued) and deleted before the move that applies it.
    a->kill();
    a.reset();
    EXPECT_EQ(leaves(), 1u);
    // b was not killed first, so no removal is queued for it; its destruction takes out leaf and
    // registration together.
    b.reset();
    EXPECT_EQ(leaves(), 0u);
    EXPECT_EQ(table().registeredCount(), 1u); // a's handle waits for its queued removal
    system->move();
    EXPECT_EQ(table().registeredCount(), 0u);
}

TEST_F(Table, TheTableLetsGoOfItsUnitsWhenTheSystemEnds) {
    // The move registers both units made before it, the one named queued as well; late is the one
    // whose registration is still waiting when the system ends.
    auto queued = newUnit();
    auto registered = newUnit();
    system->move();
    auto late = newUnit();
    system.reset();
    EXPECT_EQ(queued->mpRegisterInfo, nullptr);
    EXPECT_EQ(late->mpRegisterInfo, nullptr);
    // With no system the units do nothing.
    registered->update();
    late->init();
    EXPECT_EQ(late->mpRegisterInfo, nullptr);
}

TEST_F(Table, AResetDropsQueuedRegistrationsAndKeepsRegisteredUnits) {
    auto registered = newUnit();
    system->move();
    auto queued = newUnit();
    system->reset();
    // The reset cuts the waiting unit's link, and the following move does not bring it back: the
    // count stays at the one unit registered before.
    EXPECT_EQ(queued->mpRegisterInfo, nullptr);
    EXPECT_EQ(table().pendingRegistrations(), 0);
    system->move();
    EXPECT_EQ(table().registeredCount(), 1u);
    EXPECT_EQ(table().findUnit(registered->mSerialId), registered.get());
}

// The units whose tree leaf a small probe at (x, y, z) reaches.
std::vector<uScrollCollisionGeometry*> unitsNear(sCollision::SbcObject& table, f32 x, f32 y, f32 z) {
    std::vector<uScrollCollisionGeometry*> found;
    DvGeomSphere probe;
    probe.mSphere = {Float3{x, y, z}, 1.0f};
    auto collect = [](void* context, DvGeometry*, void* user, void*) -> s32 {
        static_cast<std::vector<uScrollCollisionGeometry*>*>(context)->push_back(
            static_cast<uScrollCollisionGeometry*>(user));
        return 1;
    };
    for (u32 g = 0; g < sCollision::kTreeGroups; ++g) {
        table.mStillTree[g].queryGeometry(&probe, &found, collect, nullptr, false, -1);
        table.mMovingTree[g].queryGeometry(&probe, &found, collect, nullptr, false, -1);
    }
    return found;
}

TEST_F(Table, ShiftingTheOriginMovesEveryUnitByTheShiftKeepingTheirDistance) {
    auto still = newUnit();
    auto moving = newUnit();
    system->move();
    still->reserveMatrix(translation(5, 0, 0), true);
    Matrix44 turned = translation(300, 0, 40);
    turned.m[0][0] = 0.0f; // a quarter turn about y: the rotation must survive the shift
    turned.m[0][2] = -1.0f;
    turned.m[2][0] = 1.0f;
    turned.m[2][2] = 0.0f;
    // Two placements, 290 and then 300, make this unit count as moving and leave its previous
    // place 10 behind the current one.
    moving->reserveMatrix(translation(290, 0, 40), false);
    system->move();
    moving->reserveMatrix(turned, false);
    system->move();
    ASSERT_FALSE(moving->isStationary());

    Vector3 zero{};
    const struct {
        Vector3 offset, absolute;
        f32 stillX, movingX; // after this step
    } steps[] = {
        {{-50, 0, 0, 0}, zero, -45, 250},           // relative: the offset
        {{-50, 0, 0, 0}, {-80, 0, 0, 0}, -75, 220}, // absolute: from -50 to -80, a shift of -30
    };
    for (const auto& step : steps) {
        Vector3 offset = step.offset, absolute = step.absolute;
        // An absolute origin of zero means the offset is used: 5 - 50 = -45. In the second step
        // the origin goes from -50 to -80, so the offset is ignored and -45 - 30 = -75. The
        // distance stays 300 - 5 = 295.
        system->shiftOrigin(offset, absolute);
        SCOPED_TRACE(step.stillX);
        const Matrix44 a = still->getMoveMatrix(), b = moving->getMoveMatrix();
        EXPECT_FLOAT_EQ(a.m[3][0], step.stillX);
        EXPECT_FLOAT_EQ(b.m[3][0], step.movingX);
        EXPECT_FLOAT_EQ(b.m[3][2], 40.0f);
        EXPECT_FLOAT_EQ(b.m[3][0] - a.m[3][0], 295.0f);
        EXPECT_FLOAT_EQ(b.m[0][2], -1.0f);
        EXPECT_FLOAT_EQ(b.m[2][0], 1.0f);
        // The moving unit keeps moving, its previous place shifted alike.
        EXPECT_FALSE(moving->isStationary());
        EXPECT_FLOAT_EQ(moving->mScrMatrix.mpMatrix[nCollision::kMoveMatrixPrevious]->m[3][0],
                        step.movingX - 10);
        EXPECT_TRUE(still->isStationary());
        // The trees are asked straight after the shift, with no system move, so the shift itself
        // has to bring the leaves along.
        EXPECT_EQ(unitsNear(table(), step.stillX, 0, 0), std::vector<uScrollCollisionGeometry*>{still.get()});
        EXPECT_EQ(unitsNear(table(), step.movingX, 0, 40),
                  std::vector<uScrollCollisionGeometry*>{moving.get()});
    }
    EXPECT_TRUE(unitsNear(table(), -200, 0, 0).empty());
}

TEST_F(Table, AResetGivesBackTheQueryWorkStorageAndQueriesStillRun) {
    std::vector<std::unique_ptr<Unit>> units;
    for (int i = 0; i < 4; ++i)
        units.push_back(newUnit());
    system->move();
    constexpr s32 kSlot = 7;
    DvGeomSphere probe;
    probe.mSphere = {Float3{0, 0, 0}, 1.0f};
    auto count = [](void* context, DvGeometry*, void*, void*) -> s32 {
        ++*static_cast<int*>(context);
        return 1;
    };
    // Runs a query on work slot 7. The four units have their spheres at the origin, so the probe
    // there meets four leaves. The capacity is read after a first query, because the query is what
    // fills the slot with storage.
    auto query = [&] {
        int n = 0;
        table().mStillTree[0].queryGeometry(&probe, &n, count, nullptr, false, kSlot);
        return n;
    };
    ASSERT_EQ(query(), 4);
    ASSERT_GT(queryStackCapacity(0, kSlot), 0u);
    system->reset();
    // Checked before another query runs, since that would make the storage grow again; the last
    // query shows that it can.
    EXPECT_EQ(queryStackCapacity(0, kSlot), 0u);
    system->reset(); // twice: nothing left to give back
    EXPECT_EQ(queryStackCapacity(0, kSlot), 0u);
    EXPECT_TRUE(queryStacksExist());
    units.push_back(newUnit()); // the registered units stay; a new one joins them
    system->move();
    EXPECT_EQ(query(), 5);
}

// The world's scroll unit follows an owner; the ray finds it where the owner took it, in the frame
// whose collision move applied the change.
TEST(ScrollUnitWorldTest, AFollowingUnitIsHitWhereItsOwnerMovedIt) {
    collision_world::WorldSpec spec;
    // Leaves one sphere and no other bodies, so hit or miss depends on the scroll unit alone.
    spec.bodies = 0;
    spec.fieldCells = 0;
    spec.scrollSpheres = 1;
    spec.transformed = false;
    collision_world::World world(spec);
    ASSERT_TRUE(world.loaded);
    uScrollCollisionGeometry& u = *world.scrollUnit;
    const Vector3 c = world.spheres[0].centre;
    uModel owner;
    owner.setBeFlag(cUnit::kBeAlive);
    u.setOwner(&owner);
    u.setAutoSync(true);
    // Casts from 20 above to 20 below the sphere's centre, moved by dx along x. The unit takes the
    // owner's pose as its matrix, so the owner at x = 40 carries the sphere 40 away from where it
    // started.
    auto cast = [&](f32 dx) {
        const Vector3 seg[2] = {{c.x + dx, c.y + 20, c.z, 0}, {c.x + dx, c.y - 20, c.z, 0}};
        sCollision::Param p;
        sCollision::TriangleInfo out;
        const u32 kind = world.system.castSegment(seg, false, &out, &p);
        return kind != 0 && out.mpScrollGeometry == &u;
    };
    EXPECT_TRUE(cast(0));
    owner.mPos = {40, 0, 0, 0};
    EXPECT_TRUE(cast(0)); // not before the move
    world.system.move();
    EXPECT_FALSE(cast(0));
    EXPECT_TRUE(cast(40));
}

} // namespace scroll_unit_test

/*
 * Exercises point and line grass marks at two levels: the state of a single mark, and the set of
 * marks the grass system picks for a draw. Constructing a mark enters it in the system's ordered
 * list, lateMove turns its local points and parent into a world centre row, axis row and box, and
 * setupMarks uses those boxes and rows to fill a constant block and set two switches. The
 * selection tests therefore run lateMove on a mark before calling setupMarks. Expected values are
 * worked out by hand from small coordinates.
 */
#include "engine/model/vegetation/grass_marks.h"
#include "engine/model/vegetation/tests/grass_test_support.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace grass_marks_cases {

using namespace grass_test;
using PT = PropertyType;

// The fourth component is set to 0 because the tests compare w exactly, both on a mark's stored
// points and on box corners.
Vector3 v3(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

// For a centre row, w carries a radius; for an axis row, it carries the difference between the two
// end radii.
void expectRow(const Vector4& row, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_FLOAT_EQ(row.x, x);
    EXPECT_FLOAT_EQ(row.y, y);
    EXPECT_FLOAT_EQ(row.z, z);
    EXPECT_FLOAT_EQ(row.w, w);
}

// The low corner comes first in the pair. Taking the corners as references to arrays of three lets
// callers pass brace lists and rejects longer ones at compile time.
void expectBox(const Vector3Pair& box, const f32 (&lo)[3], const f32 (&hi)[3]) {
    EXPECT_FLOAT_EQ(box.first.x, lo[0]);
    EXPECT_FLOAT_EQ(box.first.y, lo[1]);
    EXPECT_FLOAT_EQ(box.first.z, lo[2]);
    EXPECT_FLOAT_EQ(box.second.x, hi[0]);
    EXPECT_FLOAT_EQ(box.second.y, hi[1]);
    EXPECT_FLOAT_EQ(box.second.z, hi[2]);
    EXPECT_EQ(box.first.w, 0.0f);
    EXPECT_EQ(box.second.w, 0.0f);
}

// A coordinate unit placed by a translation, alive.
struct PlacedCoord {
    // Writes the world matrix directly, so a mark can read the position without the unit being
    // moved first. Translation sits in row 3, so a local point (1, 2, 3) under a parent at (100,
    // 0, 0) ends up at (101, 2, 3).
    explicit PlacedCoord(f32 x, f32 y, f32 z) {
        unit = std::make_unique<uCoord>();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->mWmat = identityMatrix();
        unit->mWmat.m[3][0] = x;
        unit->mWmat.m[3][1] = y;
        unit->mWmat.m[3][2] = z;
    }
    // Held by pointer so that a test can destroy the parent while the marks that refer to it are
    // still in use.
    std::unique_ptr<uCoord> unit;
};

class GrassMarkTest : public testing::Test {
protected:
    // Marks declared in a test body are destroyed before this fixture member, so the system is
    // still there when they leave its list.
    GrassSystemScope grass;
};

TEST_F(GrassMarkTest, BothKindsStartWithTheirDefaultsRegisteredAndBoxedAtTheirLocalPoints) {
    uGrassMarkPoint point(v3(1, 2, 3), 4.0f);
    // The first point is the tail and the second the head; the single radius serves both ends
    // until mHeadAttenuation or mTailAttenuation is changed.
    uGrassMarkLine line(v3(0, 0, 0), v3(10, 0, 0), 2.0f);
    const struct {
        const char* name;
        uGrassMark* mark;
        u32 kind;
    } marks[] = {{"point", &point, 18}, {"line", &line, 20}};
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.mark->mEffectType, m.kind);
        EXPECT_EQ(m.mark->mMark, 1.0f);
        EXPECT_EQ(m.mark->mFreeze, 0.0f);
        EXPECT_EQ(m.mark->mColorTeak, 0.0f);
        EXPECT_EQ(m.mark->getPriority(), 127u);
        EXPECT_EQ(m.mark->getResource(), nullptr);
        EXPECT_EQ(m.mark->mAnimationSpeed, 1.0f);
        EXPECT_EQ(m.mark->mpParent.get(), nullptr);
    }
    // Marks are listed in order of construction, which later decides both which one is ended on
    // overflow and how equal priorities are ordered.
    ASSERT_EQ(grass->getMarkNum(), 2u);
    EXPECT_EQ(grass->getMark(0), &point);
    EXPECT_EQ(grass->getMark(1), &line);
    EXPECT_EQ(point.mParentNo, -1);
    EXPECT_EQ(line.mHeadParentNo, -1);
    EXPECT_EQ(line.mTailParentNo, -1);
    EXPECT_EQ(point.mPoint.w, 0.0f);
    EXPECT_EQ(line.mHeadPoint.w, 0.0f);

    // Readable before the first late move: what an unparented late move would give.
    Vector3Pair box{};
    Vector4 row{};
    // The box is the centre plus and minus the radius on each axis: 1 - 4 = -3 and 1 + 4 = 5 for
    // x.
    expectBox(*point.getBounds(&box), {-3, -2, -1}, {5, 6, 7});
    expectRow(*point.getCenter(&row), 1, 2, 3, 4);
    expectRow(*point.getAxis(&row), 0, 0, 0, 0);
    expectBox(*line.getBounds(&box), {-2, -2, -2}, {12, 2, 2});
    // A line's centre row is its tail point with the tail radius, and its axis row runs from tail
    // to head, here (10, 0, 0).
    expectRow(*line.getCenter(&row), 0, 0, 0, 2);
    expectRow(*line.getAxis(&row), 10, 0, 0, 0);
}

TEST_F(GrassMarkTest, LateMoveGivesTheWorldRowsAndBoxesOfDegenerateShapes) {
    uGrassMarkPoint point(v3(5, 6, 7), 0.0f);
    point.lateMove();
    Vector3Pair box{};
    Vector4 row{};
    expectBox(*point.getBounds(&box), {5, 6, 7}, {5, 6, 7});
    expectRow(*point.getCenter(&row), 5, 6, 7, 0);

    // Head and tail at one place, radii 3 at the tail and 5 at the head.
    uGrassMarkLine line(v3(1, 1, 1), v3(1, 1, 1), 3.0f);
    line.mHeadAttenuation = 5.0f;
    line.lateMove();
    // The axis w is the head radius minus the tail radius, 5 - 3 = 2, and it survives even though
    // the axis itself has zero length. The box must use the larger end: 1 - 5 = -4 and 1 + 5 = 6.
    expectRow(*line.getAxis(&row), 0, 0, 0, 2);
    expectRow(*line.getCenter(&row), 1, 1, 1, 3);
    expectBox(*line.getBounds(&box), {-4, -4, -4}, {6, 6, 6});

    // A slanted capsule: the box spans the end spheres of their own radii.
    uGrassMarkLine slant(v3(0, 0, 0), v3(10, -10, 4), 1.0f);
    slant.mHeadAttenuation = 2.0f;
    slant.lateMove();
    // Shows which end owns which radius. The tail at the origin with radius 1 gives the low x and
    // z of -1 and the high y of 1; the head at (10, -10, 4) with radius 2 gives x 12, y -12 and z
    // 6.
    expectBox(*slant.getBounds(&box), {-1, -12, -1}, {12, 1, 6});
    f32 x, y, z, r;
    ASSERT_TRUE(slant.getBoundingSphere(&x, &y, &z, &r));
    // The sphere is built around the box, not the capsule: its centre is the middle of the box,
    // (-1 + 12) / 2 = 5.5 for x.
    EXPECT_FLOAT_EQ(x, 5.5f);
    EXPECT_FLOAT_EQ(y, -5.5f);
    EXPECT_FLOAT_EQ(z, 2.5f);
    // The radius is half the box diagonal, from half extents 6.5, 6.5 and 3.5.
    EXPECT_FLOAT_EQ(r, std::sqrt(6.5f * 6.5f * 2.0f + 3.5f * 3.5f));
}

TEST_F(GrassMarkTest, AParentedMarkFollowsItsParentAndEndsWhenTheParentGoes) {
    struct Case {
        const char* name;
        bool deleteParent; // else the parent is only kill-requested
    } const cases[] = {{"parent deleted", true}, {"parent killed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedCoord parent(100, 0, 0);
        uGrassMarkPoint point(v3(1, 2, 3), 1.0f);
        uGrassMarkLine line(v3(0, 0, 0), v3(0, 5, 0), 1.0f);
        for (uGrassMark* mark : {static_cast<uGrassMark*>(&point), static_cast<uGrassMark*>(&line)}) {
            // Starting from alive makes the later change to kill visible.
            mark->setBeFlag(cUnit::kBeAlive);
            mark->mpParent.set(parent.unit.get());
            mark->lateMove();
        }
        Vector4 row{};
        expectRow(*point.getCenter(&row), 101, 2, 3, 1);
        expectRow(*line.getCenter(&row), 100, 0, 0, 1);
        // The parent's translation moves the tail but leaves the axis alone, as an axis is a
        // difference of two points.
        expectRow(*line.getAxis(&row), 0, 5, 0, 0);

        // Parented marks stay where the parent puts them when the origin shifts.
        Vector3 offset = v3(7, 7, 7), origin{};
        // Adding the shift to the local point as well would move the mark twice once the parent
        // itself is shifted, so the stored x has to stay 1 rather than become 8.
        point.shiftOrigin(offset, origin);
        EXPECT_FLOAT_EQ(point.mPoint.x, 1.0f);

        if (c.deleteParent)
            parent.unit.reset();
        else
            parent.unit->setBeFlag(cUnit::kBeKill);
        // A destroyed parent and one that is merely marked for kill must lead to the same result
        // in a single lateMove: the mark asks for its own end, drops the reference, and rebuilds
        // its rows without the parent's translation.
        for (uGrassMark* mark : {static_cast<uGrassMark*>(&point), static_cast<uGrassMark*>(&line)}) {
            mark->lateMove();
            EXPECT_EQ(mark->getBeFlag(), cUnit::kBeKill);
            EXPECT_EQ(mark->mpParent.get(), nullptr);
        }
        // Back at the local geometry.
        expectRow(*point.getCenter(&row), 1, 2, 3, 1);
        expectRow(*line.getCenter(&row), 0, 0, 0, 1);
    }
}

TEST_F(GrassMarkTest, AnUnparentedMarkMovesWithTheOrigin) {
    uGrassMarkPoint point(v3(1, 2, 3), 1.0f);
    uGrassMarkLine line(v3(0, 0, 0), v3(0, 5, 0), 1.0f);
    Vector3 offset = v3(10, 20, 30), origin{};
    // With no parent, the local points are world points, so the offset goes straight into them: 1
    // + 10 = 11 for the point's x. Both ends of the line shift alike, which leaves its axis at (0,
    // 5, 0).
    point.shiftOrigin(offset, origin);
    line.shiftOrigin(offset, origin);
    point.lateMove();
    line.lateMove();
    Vector4 row{};
    expectRow(*point.getCenter(&row), 11, 22, 33, 1);
    expectRow(*line.getCenter(&row), 10, 20, 30, 1);
    expectRow(*line.getAxis(&row), 0, 5, 0, 0);
}

TEST_F(GrassMarkTest, The513thMarkEndsTheOldestWhoseDestructionThenRemovesNothing) {
    std::vector<std::unique_ptr<uGrassMarkPoint>> marks;
    for (u32 i = 0; i < sGrass::kMaxMarks; ++i)
        marks.push_back(std::make_unique<uGrassMarkPoint>());
    ASSERT_EQ(grass->getMarkNum(), 512u);
    // Set to alive so that a kill flag found afterwards can be traced to the overflow.
    for (auto& mark : marks)
        mark->setBeFlag(cUnit::kBeAlive);

    // Registering one more mark than the list holds drops the entry at the front and asks that
    // mark to end, without deleting it. The rest move down one place, so the former second mark is
    // at 0 and the new one at 511.
    auto extra = std::make_unique<uGrassMarkLine>();
    EXPECT_EQ(grass->getMarkNum(), 512u);
    EXPECT_EQ(marks[0]->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(marks[1]->getBeFlag(), cUnit::kBeAlive);
    EXPECT_EQ(grass->getMark(0), marks[1].get());
    EXPECT_EQ(grass->getMark(511), extra.get());

    // The evicted mark is already out of the list, so its destructor must find nothing to remove.
    // Removing by position or lowering the count regardless would drop a live mark here.
    marks[0].reset();
    EXPECT_EQ(grass->getMarkNum(), 512u);
    EXPECT_EQ(grass->getMark(0), marks[1].get());
    EXPECT_EQ(grass->getMark(511), extra.get());
    marks[5].reset(); // a registered one leaves its place
    EXPECT_EQ(grass->getMarkNum(), 511u);
    // After the overflow marks[5] stood at index 4; removing it closes the gap, and marks[6] takes
    // that index. Order is kept, not patched by swapping in the last entry.
    EXPECT_EQ(grass->getMark(4), marks[6].get());
}

TEST_F(GrassMarkTest, PropertyListsFollowTheEffectsWithTheMarkValuesAndEachKindsGroups) {
    constexpr u32 kGroup = 0x6, kEnd = 0x2, kRef = 0x10;
    struct Row {
        const char* name;
        PT type;
        u32 attributes;
    };
    // Both kinds list these three before their own entries, giving 3 + 6 = 9 rows for a point and
    // 3 + 13 = 16 for a line.
    const std::vector<Row> common = {
        {"mMark", PT::F32, 0}, {"mFreeze", PT::F32, 0}, {"mColorTeak", PT::F32, 0}};
    std::vector<Row> pointRows = common;
    pointRows.insert(pointRows.end(), {{"mPoint", PT::Vector3, 0},
                                       {"mAttenuation", PT::F32, 0},
                                       {"Relation", PT::Group, kGroup},
                                       {"mpParent", PT::ClassRef, kRef},
                                       {"mParentNo", PT::S32, 0},
                                       {"", PT::GroupEnd, kEnd}});
    std::vector<Row> lineRows = common;
    lineRows.insert(lineRows.end(), {{"Head", PT::Group, kGroup},
                                     {"mHeadPoint", PT::Vector3, 0},
                                     {"mHeadAttenuation", PT::F32, 0},
                                     {"", PT::GroupEnd, kEnd},
                                     {"Tail", PT::Group, kGroup},
                                     {"mTailPoint", PT::Vector3, 0},
                                     {"mTailAttenuation", PT::F32, 0},
                                     {"", PT::GroupEnd, kEnd},
                                     {"Relation", PT::Group, kGroup},
                                     {"mpParent", PT::ClassRef, kRef},
                                     {"mHeadParentNo", PT::S32, 0},
                                     {"mTailParentNo", PT::S32, 0},
                                     {"", PT::GroupEnd, kEnd}});
    uGrassMarkPoint point;
    uGrassMarkLine line;
    const struct {
        const char* name;
        uGrassMark* mark;
        const std::vector<Row>* rows;
    } kinds[] = {{"point", &point, &pointRows}, {"line", &line, &lineRows}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        DvPropertyList effect;
        // The qualified call bypasses the override and registers the base entries alone. Their
        // count tells where the mark's own entries begin, so the test does not depend on how many
        // the base has.
        k.mark->uGrassEffect::registerProperties(&effect);
        DvPropertyList list;
        k.mark->registerProperties(&list);
        ASSERT_EQ(list.count(), effect.count() + k.rows->size());
        DvProperty* entry = list.getAt(effect.count());
        for (const Row& row : *k.rows) {
            SCOPED_TRACE(row.name);
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->mName, row.name);
            EXPECT_EQ(entry->propertyType(), row.type);
            // The accessor bit is masked out, so an entry may be backed by a member or by accessor
            // functions without failing the comparison.
            EXPECT_EQ(entry->attributes() & ~PropertyAttribute::Accessor, row.attributes);
            entry = entry->mpNewer;
        }
    }
    // The parent entry takes only coordinate units and reads back through the checked reference.
    PlacedCoord parent(0, 0, 0);
    DvPropertyList list;
    point.registerProperties(&list);
    DvProperty* parentEntry = list.findByName("mpParent");
    parentEntry->setObject(parent.unit.get());
    EXPECT_EQ(parentEntry->getObject(), parent.unit.get());
    // A line mark is not a coordinate unit. Passing one clears the reference instead of leaving
    // the earlier parent in place.
    parentEntry->setObject(&line);
    EXPECT_EQ(parentEntry->getObject(), nullptr);
    list.findByName("mColorTeak")->setF32(0.25f);
    EXPECT_EQ(point.mColorTeak, 0.25f);
}

// ---- the marks over a draw ----

class GrassMarkSelectionTest : public testing::Test {
protected:
    // A running point or line mark at x, its mMark its priority (so a row names its mark).
    uGrassMark* add(bool isPoint, u32 priority, f32 x = 0.0f) {
        // Creation order is registration order, so the sequence of add calls in a test sets how
        // ties are resolved.
        std::unique_ptr<uGrassMark> mark;
        if (isPoint)
            mark = std::make_unique<uGrassMarkPoint>(v3(x, 0, 0), 1.0f);
        else
            mark = std::make_unique<uGrassMarkLine>(v3(x, 0, 0), v3(x, 2, 0), 1.0f);
        mark->setBeFlag(cUnit::kBeAlive);
        mark->setPriority(priority);
        mark->mMark = static_cast<f32>(priority);
        // Brings the box and rows up to date for the selection, which runs without a unit manager
        // moving the marks.
        mark->lateMove();
        marks.push_back(std::move(mark));
        return marks.back().get();
    }
    // A running point mark of radius 1 at `at`.
    void addAt(const Vector3& at) {
        // Keeps the default priority, which is enough where a test counts marks and ignores their
        // order.
        auto mark = std::make_unique<uGrassMarkPoint>(at, 1.0f);
        mark->setBeFlag(cUnit::kBeAlive);
        mark->lateMove();
        marks.push_back(std::move(mark));
    }
    // The box is a cube from lo to hi on all three axes. The result is the number of marks chosen,
    // at most eight.
    u32 setup(f32 lo = -10.0f, f32 hi = 10.0f) {
        const Vector3Pair box{v3(lo, lo, lo), v3(hi, hi, hi)};
        return grass->setupMarks(&recorder.ctx(), &box);
    }
    // Layout in floats: 1 holds the number of point marks P, 2 the total N, then come three groups
    // of eight four-float rows, with mark values from 4, centres from 36 and axes from 68, 100
    // floats in all.
    const f32* block() { return recorder.ctx().block(kMarkSlot); }
    // The mMark values of the rows, in row order.
    std::vector<f32> order(u32 n) {
        std::vector<f32> values;
        // Row k starts at 4 + 4k with mMark, followed by mFreeze.
        for (u32 k = 0; k < n; ++k)
            values.push_back(block()[4 + 4 * k]);
        return values;
    }
    // The tag a switch records for option `option`.
    static u32 tagFor(u32 switchHandle, u32 optionHandle) {
        // The upper 20 bits are the two handles XORed and the low 12 come from the option alone.
        // For example, switch 0xABCDE001 with option 0x12345002 gives 0xB9F9B002.
        return ((switchHandle ^ optionHandle) & 0xFFFFF000u) | (optionHandle & 0xFFFu);
    }

    GrassSystemScope grass;
    GrassDrawRecorder recorder;
    // Declared after the grass system and so destroyed before it, which lets the marks leave a
    // list that still exists.
    std::vector<std::unique_ptr<uGrassMark>> marks;
};

TEST_F(GrassMarkSelectionTest, WithoutMarksOverTheBoxBothSwitchesTakeTheNoMarkOption) {
    // Radius 1 at x = 100 spans 99 to 101, well beyond the box face at 10.
    add(true, 5, 100.0f); // outside the box
    EXPECT_EQ(setup(), 0u);
    // A block is bound even with nothing to list, with zero counts in its header. Float 3 and the
    // rows keep the recorder's fill value, showing that they were not written.
    ASSERT_NE(block(), nullptr);
    EXPECT_EQ(block()[0], 0.0f);
    EXPECT_EQ(block()[1], 0.0f);
    EXPECT_EQ(block()[2], 0.0f);
    EXPECT_EQ(block()[3], kGrassUntouched);
    EXPECT_EQ(block()[4], kGrassUntouched) << "no rows";
    for (u32 slot : {kPointSwitchSlot, kLineSwitchSlot}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(recorder.optionOf(slot), kOffSlot);
    }
    EXPECT_EQ(recorder.tagOf(kPointSwitchSlot), tagFor(G::kPointMarkSwitch, G::kMarksOff));
    EXPECT_EQ(recorder.tagOf(kLineSwitchSlot), tagFor(G::kLineMarkSwitch, G::kMarksOff));
    EXPECT_EQ(G::kMarksOff, 0xDEC2B945u);
}

TEST_F(GrassMarkSelectionTest, TheEightHighestPrioritiesAreKeptHighestFirst) {
    const struct {
        const char* name;
        std::vector<u32> priorities; // in registration order
        std::vector<f32> rows;
    } cases[] = {
        {"nine, 1 to 9", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2}},
        {"nine, 9 to 1", {9, 8, 7, 6, 5, 4, 3, 2, 1}, {9, 8, 7, 6, 5, 4, 3, 2}},
        {"three ascending", {1, 2, 3}, {3, 2, 1}},
        {"ties keep their order", {4, 4, 7}, {7, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroying the marks empties the system's list, so each case begins with no marks and a
        // new draw context.
        marks.clear();
        recorder.fresh();
        for (u32 p : c.priorities)
            add(true, p);
        // Equal priorities are told apart by registration.
        for (size_t i = 0; i < marks.size(); ++i)
            marks[i]->mFreeze = static_cast<f32>(i);
        const u32 n = setup();
        ASSERT_EQ(n, c.rows.size());
        EXPECT_EQ(order(n), c.rows);
        EXPECT_EQ(block()[1], static_cast<f32>(n));
        EXPECT_EQ(block()[2], static_cast<f32>(n));
        if (std::string(c.name) == "ties keep their order") {
            // Row 0 is the mark of priority 7. Rows 1 and 2 hold the two of priority 4, whose
            // mFreeze values 0 and 1 prove the earlier registered one comes first.
            EXPECT_EQ(block()[4 + 4 + 1], 0.0f);
            EXPECT_EQ(block()[4 + 8 + 1], 1.0f);
        }
        // Only the point switch is on: no line marks.
        EXPECT_EQ(recorder.optionOf(kPointSwitchSlot), kPointSwitchSlot);
        EXPECT_EQ(recorder.optionOf(kLineSwitchSlot), kOffSlot);
    }
}

TEST_F(GrassMarkSelectionTest, PointMarksComeFirstThenLineMarksEndingWithTheHighest) {
    add(true, 5, 1.0f);
    add(true, 1, 2.0f);
    add(false, 4, 3.0f);
    add(false, 2, 4.0f);
    ASSERT_EQ(setup(), 4u);
    // Points run from high to low priority (5, 1) but lines from low to high (2, 4), so the
    // strongest marks sit at the two ends of the list. The line rows are those from P up to N.
    EXPECT_EQ(order(4), (std::vector<f32>{5, 1, 2, 4}));
    const f32* b = block();
    EXPECT_EQ(b[1], 2.0f);
    EXPECT_EQ(b[2], 4.0f);
    // Centre rows from float 36, axis rows from float 68, in the same order.
    const f32 centres[4][4] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {4, 0, 0, 1}, {3, 0, 0, 1}};
    const f32 axes[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2, 0, 0}, {0, 2, 0, 0}};
    for (u32 k = 0; k < 4; ++k)
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(b[36 + 4 * k + i], centres[k][i]) << k << i;
            EXPECT_EQ(b[68 + 4 * k + i], axes[k][i]) << k << i;
        }
    // Rows past N are not the system's.
    for (u32 at : {4u + 16u, 36u + 16u, 68u + 16u, 99u})
        EXPECT_EQ(b[at], kGrassUntouched) << at;
    EXPECT_EQ(recorder.optionOf(kPointSwitchSlot), kPointSwitchSlot);
    EXPECT_EQ(recorder.optionOf(kLineSwitchSlot), kLineSwitchSlot);
    EXPECT_EQ(recorder.source.checkBlockGuards(), "");

    // Line marks alone: P 0, the point switch off.
    marks.clear();
    recorder.fresh();
    add(false, 3);
    ASSERT_EQ(setup(), 1u);
    EXPECT_EQ(block()[1], 0.0f);
    EXPECT_EQ(recorder.optionOf(kPointSwitchSlot), kOffSlot);
    EXPECT_EQ(recorder.optionOf(kLineSwitchSlot), kLineSwitchSlot);
}

// A mark whose box touches any face of the block's box counts; half a unit past the face it does not.
TEST_F(GrassMarkSelectionTest, AMarkTouchingAnyFaceOfTheBoxIsListed) {
    for (u32 axis = 0; axis < 3; ++axis)
        for (f32 side : {-1.0f, 1.0f})
            for (f32 gap : {0.0f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << "axis " << axis << " side " << side << " gap " << gap);
                marks.clear();
                recorder.fresh();
                f32 p[3] = {0.0f, 0.0f, 0.0f};
                // The mark has radius 1 and the box faces lie at 10, so a centre at 11 just
                // touches and one at 11.5 leaves half a unit between them.
                p[axis] = side * (11.0f + gap);
                addAt(v3(p[0], p[1], p[2]));
                EXPECT_EQ(setup(), gap == 0.0f ? 1u : 0u);
            }
}

TEST_F(GrassMarkSelectionTest, OnlyRunningDrawableMarksTouchingTheBoxAreCandidates) {
    // Has the lowest priority of all, so if any other mark were wrongly accepted, both the count
    // and the first row would change.
    uGrassMark* touching = add(true, 1, 11.0f); // box edge at 10, the mark's at 10: inclusive
    uGrassMark* created = add(true, 2);
    created->setBeFlag(cUnit::kBeCreated);
    uGrassMark* hidden = add(true, 3);
    // Drawing can be turned off through two separate calls, and either one alone must keep a mark
    // out.
    hidden->setDrawEnable(false);
    uGrassMark* undrawn = add(true, 4);
    undrawn->setDraw(false);
    uGrassMark* killed = add(true, 5);
    killed->setBeFlag(cUnit::kBeKill);
    add(true, 6, 11.5f); // just outside
    ASSERT_EQ(setup(), 1u);
    EXPECT_EQ(order(1), (std::vector<f32>{1}));
    EXPECT_EQ(touching->mPriority, 1u);
}

TEST_F(GrassMarkSelectionTest, WithoutCommandMemoryTheBlockIsLeftButTheSwitchesAreSet) {
    add(true, 1);
    recorder.source.capCommandMemory(0); // a context without a page of command memory
    // The cap is set first so that the new context starts out under it.
    cDraw& ctx = recorder.fresh();
    const uintptr_t before = ctx.param(kMarkSlot).value;
    // The return value still counts the chosen mark although no row could be stored, and the
    // switches follow that choice rather than the block.
    EXPECT_EQ(setup(), 1u);
    // Compares the slot's raw value, as an unchanged parameter is the sign that no block was
    // bound.
    EXPECT_EQ(ctx.param(kMarkSlot).value, before);
    EXPECT_EQ(recorder.optionOf(kPointSwitchSlot), kPointSwitchSlot);
    EXPECT_EQ(recorder.optionOf(kLineSwitchSlot), kOffSlot);
    recorder.source.capCommandMemory(TestDrawSource::kCommandBytes);
}

} // namespace grass_marks_cases

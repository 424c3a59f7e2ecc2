// What the parent, multi-parent, matrix and scale-normalisation units show outside: their property
// lists after the constraint base's, which the object files save and load, and the counted
// reference to the resource they hold.

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/matrix_constraint.h"
#include "engine/model/constraint/multi_parent_constraint.h"
#include "engine/model/constraint/parent_constraint.h"
#include "engine/model/constraint/scale_normalize_constraint.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace parent_matrix_interfaces_test {

struct Entry {
    std::string name;
    u32 flags; // 0: the "resource" custom type, read through the unit's accessors
};

// The entries after the constraint base's, which ends with "mpModel".
std::vector<Entry> ownEntries(DvObject& object) {
    DvPropertyList list;
    object.registerProperties(&list);
    std::vector<Entry> tail;
    bool past = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        if (past) {
            // An accessor of a custom type, numbered 128 or above, is recorded with flags 0, so
            // the expected lists do not depend on the number its type has.
            const bool resource = p->type() >= 128 && p->isAccessor();
            tail.push_back({p->mName, resource ? 0u : p->mFlags});
        }
        // Updated after the check above, so mpModel itself stays out of the result. Were that name
        // not in the list, the result would be empty and the comparison would fail.
        past = past || std::strcmp(p->mName, "mpModel") == 0;
    }
    return tail;
}

// Lets whole vectors be compared, so a missing, extra or reordered entry fails just as a wrong
// flag does.
bool operator==(const Entry& a, const Entry& b) {
    return a.name == b.name && a.flags == b.flags;
}
// The test library finds this through the namespace of Entry and prints the name and the flags in
// hex when a comparison fails.
void PrintTo(const Entry& e, std::ostream* out) {
    *out << e.name << " 0x" << std::hex << e.flags;
}

TEST(ParentMatrixPropertyListTest, EachUnitAppendsItsEntriesInOrderWithTheirTypesAndAttributes) {
    uCnsParent parent;
    uCnsParentN multi;
    uCnsMatrix matrix;
    uCnsScaleNormalize normalize;
    EXPECT_EQ(ownEntries(parent), (std::vector<Entry>{{"mpCnsParentRes", 0},
                                                      {"Joint", 0x80000a},
                                                      {"mpParentModel", 0x900002},
                                                      {"mpParentJoint", 0x90000a},
                                                      {"mAttr", 0x800006}}));
    // This list has no Joint entry, since each node carries its own joint number, the first entry
    // of the node's own list below.
    EXPECT_EQ(ownEntries(multi), (std::vector<Entry>{{"mpResource", 0},
                                                     {"mpParentModel", 0x900002},
                                                     {"Node List", 0x60019},
                                                     {"mNodeNum", 0x8030006},
                                                     {"mppNodes", 0xa00002},
                                                     {"", 0x2001f},
                                                     {"mAttr", 6}}));
    EXPECT_EQ(ownEntries(matrix),
              (std::vector<Entry>{{"mpCnsMatrixRes", 0}, {"Joint", 0x80000a}, {"mMat", 19}}));
    EXPECT_EQ(ownEntries(normalize), (std::vector<Entry>{{"mpResource", 0}, {"Joint", 0x800006}}));

    uCnsParentN::cParentNode node;
    DvPropertyList list;
    node.registerProperties(&list);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_STREQ(list.getAt(0)->mName, "mJointNo");
    EXPECT_STREQ(list.getAt(1)->mName, "mParentJointNo");
    EXPECT_EQ(list.getAt(1)->mFlags, 4u);
}

// Pairs a unit class with the resource class it accepts. A resource of another class would be
// ignored and the counts would not move.
struct Case {
    const char* name;
    std::unique_ptr<uConstraint> (*makeUnit)();
    cResource* (*makeResource)();
};

// Gives the unit classes one common signature, so the table can hold plain function pointers. The
// unit is later destroyed through its base class.
template <class Unit> std::unique_ptr<uConstraint> make() {
    return std::make_unique<Unit>();
}
template <class Resource> cResource* makeResource() {
    // The new resource starts with one reference, which belongs to the caller and is given back
    // with cResource::release, not with delete.
    return new Resource;
}

TEST(ParentMatrixReferencesTest, AUnitHoldsOneReferenceToItsResourceAndGivesItBack) {
    LogCapture log; // the resource manager finds no resource folder here
    // The manager would make a resource folder it finds the current directory.
    ScopedCurrentFolder keep(std::filesystem::current_path());
    // Declared ahead of the loop, so it outlives the units and resources made there.
    sResource resources;
    const Case cases[] = {
        {"uCnsParent", &make<uCnsParent>, &makeResource<rCnsParent>},
        {"uCnsParentN", &make<uCnsParentN>, &makeResource<rCnsParentN>},
        {"uCnsMatrix", &make<uCnsMatrix>, &makeResource<rCnsMatrix>},
        {"uCnsScaleNormalize", &make<uCnsScaleNormalize>, &makeResource<rCnsScaleNormalize>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cResource* first = c.makeResource();
        cResource* second = c.makeResource();
        std::unique_ptr<uConstraint> unit = c.makeUnit();
        unit->setResource(first);
        // One reference is the test's and one the unit's.
        EXPECT_EQ(first->mRefCount, 2);
        unit->setResource(first);
        EXPECT_EQ(first->mRefCount, 2) << "the held resource again";
        unit->setResource(second);
        // Taking another resource gives back the reference to the old one. The test's own
        // reference keeps first alive, so its count can still be read.
        EXPECT_EQ(first->mRefCount, 1);
        EXPECT_EQ(second->mRefCount, 2);
        unit->setResource(nullptr);
        EXPECT_EQ(second->mRefCount, 1);
        // Taken up again so that the unit still holds a resource when it is destroyed; the count
        // then falls from 2 to 1.
        unit->setResource(second);
        unit.reset();
        EXPECT_EQ(second->mRefCount, 1) << "the destructor releases";
        cResource::release(first);
        cResource::release(second);
    }
}

} // namespace parent_matrix_interfaces_test

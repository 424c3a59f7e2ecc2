#include "game/shell/class_registration.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/system/dv_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Classes of the subsystems below whose code is not built yet. A name goes from this list when
// its class is registered; the test fails for a listed name that is registered, so the list only
// shrinks.
const std::set<std::string> kNotBuiltYet = {};

DvDTI* findRegistered(const char* name) {
    return DvDTI::findByName(name, &DvDTI::rootRecord);
}

std::vector<const DvDTI*> childrenOf(const DvDTI& record) {
    std::vector<const DvDTI*> list;
    for (const DvDTI* child = record.firstChild(); child != nullptr; child = child->nextSibling())
        list.push_back(child);
    return list;
}

void collectRegistered(const DvDTI& record, std::vector<const DvDTI*>& out) {
    for (const DvDTI* child = record.firstChild(); child != nullptr; child = child->nextSibling()) {
        out.push_back(child);
        collectRegistered(*child, out);
    }
}

// Position of a class among DvObject's children; the list's size when it is not one.
size_t positionUnderObject(const char* name) {
    const auto children = childrenOf(DvObject::sDTI);
    for (size_t i = 0; i < children.size(); ++i) {
        if (std::strcmp(children[i]->name(), name) == 0)
            return i;
    }
    return children.size();
}

class ClassRegistration : public testing::Test {
protected:
    static void SetUpTestSuite() { registerAllClasses(); }
};

} // namespace

// The subsystems whose classes are all built: each of their table's classes is registered.
TEST_F(ClassRegistration, FindsEveryClassOfTheBuiltSubsystemsWithItsParentAndFlags) {
    for (u32 subsystem :
         {kSubsystemCore, kSubsystemApp, kSubsystemRender, kSubsystemFilters, kSubsystemSound,
          kSubsystemPlatform, kSubsystemGameShell, kSubsystemGeometry, kSubsystemConvexCollision,
          kSubsystemCollision, kSubsystemModel, kSubsystemIkConstraint, kSubsystemConstraintUnit}) {
        const ClassTableGroup* group = findClassTableGroup(subsystem);
        ASSERT_NE(group, nullptr) << subsystem;
        for (const ClassTableEntry& entry : group->entries) {
            const bool tolerated = kNotBuiltYet.count(entry.name) != 0;
            DvDTI* record = findRegistered(entry.name);
            if (record == nullptr) {
                EXPECT_TRUE(tolerated) << entry.name << " is not registered";
                continue;
            }
            EXPECT_FALSE(tolerated) << entry.name << " is registered now: take it off the not-built list";
            EXPECT_EQ(DvDTI::findById(record->id()), record) << entry.name;
            // The rows of a group without parents name none.
            if (group->hasParents) {
                if (entry.parent == nullptr)
                    EXPECT_EQ(record->parent(), &DvDTI::rootRecord) << entry.name;
                else
                    EXPECT_STREQ(record->parent()->name(), entry.parent) << entry.name;
            }
            EXPECT_EQ(record->flags(), entry.flags) << entry.name;
        }
    }
}

TEST_F(ClassRegistration, RegistersOnlyTheTablesNamesWithTheirFlags) {
    std::vector<const DvDTI*> registered;
    collectRegistered(DvDTI::rootRecord, registered);
    std::set<u32> ids;
    for (const DvDTI* record : registered) {
        const ClassTableEntry* entry = findClassTableEntry(record->name());
        ASSERT_NE(entry, nullptr) << record->name() << " is not in the class table";
        EXPECT_EQ(record->flags(), entry->flags) << record->name();
        EXPECT_TRUE(ids.insert(record->id()).second) << record->name();
        // Each record is in its parent's child list exactly once.
        const auto siblings = childrenOf(*record->parent());
        EXPECT_EQ(std::count(siblings.begin(), siblings.end(), record), 1) << record->name();
    }
    // The sound library's classes and the game shell's are among them.
    EXPECT_NE(findRegistered("sSound::NativeSystemXAudio2::MultiBandEQ"), nullptr);
    EXPECT_NE(findRegistered("sRender"), nullptr);
}

TEST_F(ClassRegistration, ShellTaskRegisteredBeforeTheThreadRecordIsAmongItsChildren) {
    const auto children = childrenOf(DvThread::sDTI);
    DvDTI* task = findRegistered("cVBDTask");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(std::count(children.begin(), children.end(), task), 1);
    EXPECT_EQ(task->parent(), &DvThread::sDTI);
    // DvThread, registered before DvObject's own record, keeps its place at the head of its list.
    EXPECT_EQ(DvObject::sDTI.firstChild(), &DvThread::sDTI);
}

TEST_F(ClassRegistration, RunsTheEngineLibrariesBetweenTheCoresEarlyAndLateRuns) {
    // DvObject's direct children in registration order: the core's early run, then the application
    // layer, rendering, sound and the filters, then the core's containers and timers, the curves last.
    const char* const order[] = {"DvPropertyList",
                                 "sCamera::Viewport",
                                 "cDraw",
                                 "sSound::NativeSystemXAudio2::MultiBandEQ",
                                 "uColorCorrectFilter::Corrector",
                                 "DvArray",
                                 "DvPerformanceTimer",
                                 "DvFCurve::Key"};
    const size_t end = childrenOf(DvObject::sDTI).size();
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        const size_t before = positionUnderObject(order[i]);
        const size_t after = positionUnderObject(order[i + 1]);
        ASSERT_LT(before, end) << order[i];
        ASSERT_LT(after, end) << order[i + 1];
        EXPECT_LT(before, after) << order[i] << " / " << order[i + 1];
    }
}

TEST_F(ClassRegistration, RegistersTheNetworkClassesInTheirTwoRuns) {
    // The session classes after the collision system and before the core's late run; the value
    // classes after the shapes and before the curves.
    const char* const order[] = {"nNetwork::BlockPool", "nNetwork::BlockBuffer", "DvArray",
                                 "DvGeometry",          "DvNetObject",           "DvFCurve::Key"};
    const size_t end = childrenOf(DvObject::sDTI).size();
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        const size_t before = positionUnderObject(order[i]);
        const size_t after = positionUnderObject(order[i + 1]);
        ASSERT_LT(before, end) << order[i];
        ASSERT_LT(after, end) << order[i + 1];
        EXPECT_LT(before, after) << order[i] << " / " << order[i + 1];
    }
    const DvDTI* queue = findRegistered("nNetwork::BlockQueue");
    ASSERT_NE(queue, nullptr);
    EXPECT_STREQ(queue->parent()->name(), "nNetwork::BlockBuffer");
    for (const char* name : {"DvNetServiceError", "DvNetUniqueId"}) {
        const DvDTI* record = findRegistered(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_STREQ(record->parent()->name(), "DvNetObject") << name;
    }
}

TEST_F(ClassRegistration, PlacesTheViewAndWaypointClassesBetweenTheApplicationRuns) {
    // Each run of names follows one another in its parent's child list, as when one list
    // registered them all: the camera, primitive, movie and waypoint classes between the
    // application layer's own.
    struct Case {
        const char* parent;
        std::vector<std::string> run;
    };
    const Case cases[] = {
        {"DvObject", {"cArea", "cSystem", "sCamera::Viewport", "sUnit::UnitGroup"}},
        {"DvObject",
         {"sArea::AreaInfo", "rAIWayPointGraph::Node", "rAIWayPointGraph::Link",
          "rAIWayPointGraph::NodeGraph"}},
        {"cSystem",
         {"sVarika", "sCamera", "sUnit", "sApp", "sMain", "sArea", "sToolBase", "sPrimitive", "sKeyboard"}},
        {"cUnit", {"uSide", "uMovie", "uScheduler"}},
        {"cResource", {"rAIWayPointGraph", "rArchive", "rScheduler"}},
    };
    for (const Case& c : cases) {
        const DvDTI* parent = findRegistered(c.parent);
        ASSERT_NE(parent, nullptr) << c.parent;
        std::vector<std::string> names;
        for (const DvDTI* child : childrenOf(*parent))
            names.emplace_back(child->name());
        const auto at = std::search(names.begin(), names.end(), c.run.begin(), c.run.end());
        EXPECT_NE(at, names.end()) << c.parent << ": the run from " << c.run.front() << " is broken";
    }
}

TEST_F(ClassRegistration, RegistersTheCameraAndProjectionEffectsBetweenTheEnvironmentRuns) {
    // Registered before their parent's record, they are its children all the same, in table order.
    const DvDTI* effect = findRegistered("uEffect");
    ASSERT_NE(effect, nullptr);
    std::vector<std::string> names;
    for (const DvDTI* child : childrenOf(*effect))
        names.emplace_back(child->name());
    const std::vector<std::string> run{"uCameraEffect", "uProjectionEffect"};
    EXPECT_NE(std::search(names.begin(), names.end(), run.begin(), run.end()), names.end());
    // The environment rows on either side of them are registered too.
    EXPECT_NE(findRegistered("uLightScatteringFog"), nullptr);
    EXPECT_NE(findRegistered("uProjectionTexture"), nullptr);
}

TEST_F(ClassRegistration, ASecondRunRegistersNothing) {
    std::vector<const DvDTI*> before;
    collectRegistered(DvDTI::rootRecord, before);
    registerAllClasses();
    std::vector<const DvDTI*> after;
    collectRegistered(DvDTI::rootRecord, after);
    EXPECT_EQ(after, before);
}

// No test of this program installs heaps: the table still points every category at the static
// default allocator.
TEST_F(ClassRegistration, LeavesEveryAllocatorEntryAtTheStaticDefault) {
    for (u32 category = 0; category < kAllocatorTableSize; ++category)
        EXPECT_EQ(allocatorTableEntry(category), staticDefaultAllocator()) << category;
    EXPECT_STREQ(staticDefaultAllocator()->name(), "Default");
}

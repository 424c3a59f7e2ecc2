/*
 * Checks the static table of class rows, its grouping by subsystem and its lookups, then the
 * global colour and vector constants. The row tests go from the whole to the detail: counts and
 * uniqueness first, then parent links and sample rows, then failing searches. One test compares
 * the core rows with the records registered in the running program, joining the two by class name
 * and by the id derived from it. The constants are checked by their stored bytes, alignment and
 * exact values.
 */
#include "engine/core/classes/class_table.h"

#include "engine/core/classes/core_globals.h"
#include "engine/core/classes/object.h"
#include "engine/core/tests/class_id_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// The number of classes each subsystem registers. The constraint resources' group holds three of
// our own besides: the chains' collision shapes, rChainCollision, the chains, rCnsChain, and the
// full-body IK settings, rFBIKSetting.
struct GroupSize {
    u32 subsystem;
    u32 classes;
};
// The order counts, since the test compares by position. The engine's own rows add up to 636; the
// "+ 3" is kept apart so that the sum stays visible.
constexpr GroupSize kTableGroupSizes[] = {
    {kSubsystemCore, 44},           {kSubsystemApp, 70},
    {kSubsystemRender, 47},         {kSubsystemFilters, 30},
    {kSubsystemSound, 32},          {kSubsystemPlatform, 2},
    {kSubsystemGameShell, 7},       {kSubsystemGeometry, 18},
    {kSubsystemConvexCollision, 8}, {kSubsystemCollision, 83},
    {kSubsystemModel, 19},          {kSubsystemIkConstraint, 26 + 3},
    {kSubsystemConstraintUnit, 20}, {kSubsystemSecondaryMotion, 34},
    {kSubsystemLight, 34},          {kSubsystemEnvironment, 31},
    {kSubsystemEffectResource, 23}, {kSubsystemEffectUnit, 10},
    {kSubsystemParticleCore, 15},   {kSubsystemParticleLine, 17},
    {kSubsystemParticleModel, 2},   {kSubsystemNetwork, 64},
};

} // namespace

TEST(ClassTable, HoldsEachSubsystemsClassesUnderDistinctNamesAndIds) {
    const auto groups = classTableGroups();
    // Must stop the test on a mismatch: the loop below indexes the expected sizes with the group
    // count.
    ASSERT_EQ(groups.size(), std::size(kTableGroupSizes));
    u32 rows = 0;
    std::set<std::string> names;
    std::map<u32, std::string> ids;
    for (u32 i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].subsystem, kTableGroupSizes[i].subsystem) << i;
        EXPECT_EQ(groups[i].entries.size(), kTableGroupSizes[i].classes) << groups[i].title;
        // Compares addresses: the search returns the group inside the table, not a copy.
        EXPECT_EQ(findClassTableGroup(kTableGroupSizes[i].subsystem), &groups[i]);
        for (const ClassTableEntry& entry : groups[i].entries) {
            ++rows;
            // One set serves all groups, so a name repeated in another subsystem fails as well.
            EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
            // emplace() keeps the earlier entry when the id is taken, so `at` names the class that
            // already has it. Ids must differ because DvDTI::findById() returns only the first
            // record with a given id.
            const auto [at, added] = ids.emplace(referenceClassId(entry.name), entry.name);
            EXPECT_TRUE(added) << entry.name << " has the id of " << at->second;
        }
    }
    // The engine's rows, rChainCollision, rCnsChain and rFBIKSetting.
    EXPECT_EQ(rows, 636u + 3);
    EXPECT_EQ(kClassTableSize, 636u + 3);
    // A subsystem without rows gives null, not an empty group.
    EXPECT_EQ(findClassTableGroup(kSubsystemSaveData), nullptr);
}

TEST(ClassTable, CoreAndApplicationRowsNameTheirParentsInTheTable) {
    // Only these two groups state parents and categories; the loop at the end checks that the
    // others leave both out.
    for (u32 subsystem : {kSubsystemCore, kSubsystemApp}) {
        const ClassTableGroup* group = findClassTableGroup(subsystem);
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->hasParents);
        for (const ClassTableEntry& entry : group->entries) {
            EXPECT_LT(entry.category, 22u) << entry.name;
            // 3 is both record flags together, not creatable (1) and hidden (2).
            EXPECT_LE(entry.flags, 3u) << entry.name;
            // DvObject is the one row here allowed to have no parent.
            if (std::strcmp(entry.name, "DvObject") == 0) {
                EXPECT_EQ(entry.parent, nullptr);
                continue;
            }
            ASSERT_NE(entry.parent, nullptr) << entry.name;
            const ClassTableGroup* parentGroup = nullptr;
            // Looks in the whole table, since an application class may derive from a core one.
            // Stopping on null also ensures that parentGroup is set before it is read.
            ASSERT_NE(findClassTableEntry(entry.parent, &parentGroup), nullptr) << entry.name;
            EXPECT_LE(parentGroup->subsystem, kSubsystemApp) << entry.name;
        }
    }
    for (const ClassTableGroup& group : classTableGroups()) {
        // Relies on the subsystem numbers: core and application must be the lowest.
        if (group.subsystem <= kSubsystemApp)
            continue;
        EXPECT_FALSE(group.hasParents) << group.title;
        for (const ClassTableEntry& entry : group.entries) {
            EXPECT_EQ(entry.parent, nullptr) << entry.name;
            EXPECT_EQ(entry.category, kClassTableNoCategory) << entry.name;
        }
    }
}

TEST(ClassTable, RowsKeepTheirNamesParentsCategoriesAndFlags) {
    struct Case {
        const char* name;
        u32 subsystem;
        const char* parent;
        u32 category;
        u32 flags;
    };
    // In rows with this category a null parent means "not stated", whereas DvObject's null parent,
    // beside a real category, means that it has none.
    constexpr u32 kNone = kClassTableNoCategory;
    const Case cases[] = {
        {"DvThread", kSubsystemCore, "DvObject", 1, 0},
        {"DvObject", kSubsystemCore, nullptr, 0, 1},
        {"DvCollisionUtil::DvDtiSelecterIntermediate", kSubsystemCore, "DvDtiSelecter", 3, 0},
        {"DvCollisionUtil::DvArrayElement", kSubsystemCore, "DvObject", 4, 1},
        {"DvFCurve", kSubsystemCore, "DvObject", 10, 0},
        {"sApp", kSubsystemApp, "cSystem", 0, 0},
        {"uSchedulerEdit", kSubsystemApp, "uScheduler", 12, 2},
        {"cAIGraph::Area", kSubsystemApp, "cAIGraph::Node", 17, 0},
        {"cAIService", kSubsystemApp, "cAIObject", 17, 0},
        {"sSound::NativeSystemXAudio2::MultiBandEQ", kSubsystemSound, nullptr, kNone, 0},
        {"rSoundSource", kSubsystemSound, nullptr, kNone, 1},
        {"uMultiFilter", kSubsystemFilters, nullptr, kNone, 3},
        {"cVBDTask", kSubsystemGameShell, nullptr, kNone, 0},
        {"uVarika", kSubsystemPlatform, nullptr, kNone, 0},
        {"nNetwork::SearchFilterListPtr", kSubsystemNetwork, nullptr, kNone, 2},
        {"DvNetRanking", kSubsystemNetwork, nullptr, kNone, 0},
    };
    for (const Case& c : cases) {
        const ClassTableGroup* group = nullptr;
        const ClassTableEntry* entry = findClassTableEntry(c.name, &group);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(group->subsystem, c.subsystem) << c.name;
        // EXPECT_STREQ takes two null pointers as equal, so rows without a parent need no case of
        // their own.
        EXPECT_STREQ(entry->parent, c.parent) << c.name;
        EXPECT_EQ(entry->category, c.category) << c.name;
        EXPECT_EQ(entry->flags, c.flags) << c.name;
    }
    // Groups keep registration order: first and last of a few.
    EXPECT_STREQ(findClassTableGroup(kSubsystemCore)->entries.front().name, "DvThread");
    // Position matters because records are registered in a fixed order, and construct() appends
    // each one to its parent's child list.
    EXPECT_STREQ(findClassTableGroup(kSubsystemCore)->entries.back().name, "DvDtiSelecter");
    EXPECT_STREQ(findClassTableGroup(kSubsystemGameShell)->entries.front().name, "aViewer");
    EXPECT_STREQ(findClassTableGroup(kSubsystemGameShell)->entries.back().name, "aGame");
    EXPECT_STREQ(findClassTableGroup(kSubsystemCollision)->entries.back().name, "uGeometry2Base");
}

TEST(ClassTable, FindsOnlyExactNames) {
    // A made-up address that is only compared, not dereferenced. Starting from null could not show
    // whether a failed search had written null to the output.
    const ClassTableGroup* untouched = reinterpret_cast<const ClassTableGroup*>(std::uintptr_t{0x10});
    const ClassTableGroup* group = untouched;
    // The near misses differ by case, by a trailing space and by ending after the scope, so a
    // search that folds case, trims or matches prefixes would fail here.
    for (const char* name : {"dvobject", "DvObject ", "sSound::", "", "NoSuchClass"}) {
        EXPECT_EQ(findClassTableEntry(name, &group), nullptr) << '"' << name << '"';
        EXPECT_EQ(group, untouched);
    }
    // The group output may be left out.
    EXPECT_EQ(findClassTableEntry(nullptr), nullptr);
    EXPECT_NE(findClassTableEntry("DvObject"), nullptr);
}

// Each registered core class, registered by the core's own runs, agrees with its row.
TEST(ClassTable, TheCoresRegisteredClassesMatchTheirRows) {
    u32 registered = 0;
    for (const ClassTableEntry& entry : findClassTableGroup(kSubsystemCore)->entries) {
        // The walk starts at the root record, since DvObject is itself one of the rows and hangs
        // directly below it.
        const DvDTI* record = DvDTI::findByName(entry.name, &DvDTI::rootRecord);
        if (record == nullptr)
            continue; // not built yet; the ordered registration's test keeps the list of those
        ++registered;
        // Finding the same record by id shows that its id was derived from the name and that no
        // other record comes first under it.
        EXPECT_EQ(DvDTI::findById(referenceClassId(entry.name)), record) << entry.name;
        // construct() puts a record with a null parent under the root record. That one has no
        // name, so it is compared by address.
        if (entry.parent == nullptr)
            EXPECT_EQ(record->parent(), &DvDTI::rootRecord);
        else
            EXPECT_STREQ(record->parent()->name(), entry.parent) << entry.name;
        EXPECT_EQ(record->flags(), entry.flags) << entry.name;
    }
    // Rows without a record are skipped above, so an empty registry would pass without this lower
    // bound.
    EXPECT_GE(registered, 24u); // the threads, object base, files, streams, containers, timers, curves
}

TEST(CoreGlobals, ColoursAreOpaqueAndKeepTheirBytes) {
    struct Case {
        const ColorRgba8* color;
        u8 r;
        u8 g;
        u8 b;
    };
    // Magenta and fuchsia are separate globals with the same value.
    const Case cases[] = {
        {&gColorRed, 255, 0, 0},
        {&gColorGreen, 0, 255, 0},
        {&gColorBlue, 0, 0, 255},
        {&gColorMagenta, 255, 0, 255},
        {&gColorFuchsia, 255, 0, 255},
        {&gColorCyan, 0, 255, 255},
        {&gColorYellow, 255, 255, 0},
        {&gColorWhite, 255, 255, 255},
        {&gColorBlack, 0, 0, 0},
        {&gColorGray, 128, 128, 128},
        {&gColorSilver, 192, 192, 192},
        {&gColorDarkGray, 64, 64, 64},
        {&gColorLightGreen, 64, 255, 64},
        {&gColorLightBlue, 64, 64, 255},
        {&gColorLightRed, 255, 64, 64},
        {&gColorDarkGreen, 0, 100, 0},
        {&gColorDarkBlue, 0, 0, 139},
        {&gColorDarkRed, 139, 0, 0},
        {&gColorDarkOrange, 255, 140, 0},
        {&gColorDarkCyan, 0, 139, 139},
        {&gColorOrange, 255, 165, 0},
        {&gColorDeepPink, 255, 20, 147},
        {&gColorSkyBlue, 135, 206, 235},
        {&gColorRoyalBlue, 65, 105, 225},
        {&gColorMidnightBlue, 25, 25, 112},
        {&gColorIndigo, 75, 0, 130},
        {&gColorNavy, 0, 0, 128},
        {&gColorBrown, 165, 42, 42},
        {&gColorCrimson, 220, 20, 60},
        {&gColorForestGreen, 34, 139, 34},
        {&gColorSeaGreen, 46, 139, 87},
    };
    // Keeps a colour from dropping out of the list unnoticed.
    static_assert(std::size(cases) == 31);
    for (const Case& c : cases) {
        // Reading single bytes checks the memory order red, green, blue, alpha, whatever the
        // machine's byte order.
        const u8* bytes = reinterpret_cast<const u8*>(c.color);
        EXPECT_EQ(bytes[0], c.r);
        EXPECT_EQ(bytes[1], c.g);
        EXPECT_EQ(bytes[2], c.b);
        // The casts make the message print numbers; a u8 would be streamed as a character.
        EXPECT_EQ(bytes[3], 255) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    const u8 black[4] = {0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(&gColorBlack, black, 4), 0);
}

TEST(CoreGlobals, VectorsHoldFourEqualLanesOnSixteenByteBoundaries) {
    struct Case {
        const Vector4* vector;
        f32 lane;
    };
    const Case cases[] = {
        {&gVectorZero, 0.0f},
        {&gVectorOne, 1.0f},
        {&gVectorMinusOne, -1.0f},
        {&gVectorHalf, 0.5f},
        {&gVectorTenth, 0.1f},
        {&gVectorMinusTenth, -0.1f},
        {&gVectorEpsilon, 1.1920929e-07f},
        {&gVectorThousandth, 0.001f},
        {&gVectorOneMinusEpsilon, 0.99999988f},
        {&gVector65535, 65535.0f},
        {&gVectorInverse65535, 1.5259022e-05f},
    };
    for (const Case& c : cases) {
        // Aligned 16-byte SIMD loads fault on any other address.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.vector) % 16, 0u) << c.lane;
        for (f32 lane : {c.vector->x, c.vector->y, c.vector->z, c.vector->w})
            EXPECT_FLOAT_EQ(lane, c.lane);
    }
    // Exactly 2^-23 and 1 - 2^-23.
    EXPECT_EQ(gVectorEpsilon.x, 1.0f / 8388608.0f);
    // Needs the exact comparison: EXPECT_FLOAT_EQ allows 4 units in the last place, and this value
    // is only two such steps below 1, so 1.0 itself would pass there.
    EXPECT_EQ(gVectorOneMinusEpsilon.w, 1.0f - 1.0f / 8388608.0f);
}

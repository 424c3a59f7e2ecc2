/*
 * Tests the step name table that stepNames() lists and findStepName() searches. The first test
 * walks the rows to check their order, the lookup of each one and the pairing of canonical names
 * with routines. The second pins chosen given names to the routines they must reach.
 */
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

using namespace board;

TEST(StepNames, EveryNameResolvesToOneRoutineUnderOneCanonicalName) {
    const auto rows = stepNames();
    ASSERT_FALSE(rows.empty());
    // The two maps hold the pairing from both sides: routineOf catches one canonical name with two
    // routines, canonicalOf one routine under two canonical names.
    std::map<std::string, Routine> routineOf;
    std::map<Routine, std::string> canonicalOf;
    std::string_view previous;
    for (const StepName& row : rows) {
        SCOPED_TRACE(row.given);
        // The comparison is strict and starts from an empty view, so a repeated name fails, and so
        // does an empty one in the first row.
        EXPECT_LT(previous, std::string_view(row.given)) << "ordered, each name once";
        previous = row.given;
        // Compares addresses: the search has to return this very row, not another one with equal
        // contents.
        EXPECT_EQ(findStepName(row.given), &row);
        EXPECT_NE(row.routine, nullptr);
        const auto [at, added] = routineOf.emplace(row.canonical, row.routine);
        EXPECT_EQ(at->second, row.routine) << row.canonical;
        // Only the first row of a canonical name reaches the reverse map; a later alias would find
        // its own routine there already and fail the check below.
        if (added && row.routine != nullptr) {
            const auto [named, fresh] = canonicalOf.emplace(row.routine, row.canonical);
            EXPECT_TRUE(fresh) << row.canonical << " and " << named->second;
        }
    }
    // A canonical name that is also given resolves to itself: no chains of names.
    for (const StepName& row : rows) {
        if (const StepName* asGiven = findStepName(row.canonical)) {
            EXPECT_STREQ(asGiven->canonical, row.canonical) << row.given;
        }
    }
    EXPECT_EQ(findStepName("noSuchStep"), nullptr);
    EXPECT_EQ(findStepName(""), nullptr);
}

TEST(StepNames, TheRowsOtherLibrariesCallResolveToTheirHomeRoutines) {
    struct Case {
        const char* given;
        Routine home;
    };
    const Case cases[] = {
        {"stepOrNeutralClearingLock", &endAnimationClearActive},
        {"stepThenState04TagOpponent", &endAttackToCrouch},
        {"clearCommandStepRecords", &clearCommandStatesB},
        {"startAirAttackByLevel", &airAttackStartB},
        {"sharedAirAttack", &airAttackStartB},
        {"startLongPose28", &advanceRoundOverPose120},
        {"stepThenAirborneOnCueClear", &stepThenAirborneOnCueClear},
        {"stepSpawnEffect5OnCue", &stepSpawnEffect5OnCue},
        {"advanceActionUnlessFrozen", &advanceActionUnlessFrozen},
        {"cpuTestLevelNotNegative", &testLevelNotNegative},
        {"recoverUntilEnd", &endAnimationToNeutral},
        {"endMoveToNeutral", &finishMoveToNeutral},
        {"advanceOnCue", &advanceOnCue},
        {"crouchAttackStart", &startCrouchNormal},
        {"waitRoundFlagsClear", &waitPresentationClear},
    };
    for (const Case& c : cases) {
        const StepName* row = findStepName(c.given);
        // An ASSERT, not an EXPECT: it ends the test on a missing name, before the row is
        // dereferenced.
        ASSERT_NE(row, nullptr) << c.given;
        EXPECT_EQ(row->routine, c.home) << c.given;
    }
    // The level test that also clears the long +0x84 is a routine of its own, under no other name.
    for (const StepName& row : stepNames())
        EXPECT_NE(row.routine, &testLevelNotNegativeClearLong84) << row.given;
}

} // namespace

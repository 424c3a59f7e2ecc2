/*
 * Checks the constant table that maps the names callers use to canonical names, routines and
 * marks. One test walks the whole table for order, uniqueness and agreement between columns, and
 * the others look up chosen names and pin the routine and mark each must give. Rows are reached
 * both through the span and through the lookup, and the two must lead to the same row objects. The
 * tests share no state and can run in any order.
 */
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/tests/service_names.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace board;
using Mark = ServiceNameMark;

bool hasRoutine(Mark mark) {
    return mark == Mark::kPlain || mark == Mark::kContradiction || mark == Mark::kStandIn;
}

TEST(ServiceNames, EveryNameResolvesToOneRoutineAndNoRoutineHasTwoCanonicalNames) {
    const auto rows = serviceNames();
    ASSERT_FALSE(rows.empty());
    std::map<std::string, Routine> routineOf;
    std::map<Routine, std::string> canonicalOf;
    std::set<std::string> given;
    std::string_view previous;
    for (const ServiceName& row : rows) {
        SCOPED_TRACE(row.given);
        // The empty starting view sorts before the first name. Strict less-than also rejects equal
        // neighbours, and the comparison is by character code, so "checkAirCommandEntry" comes
        // before "checkAirGaugeMove".
        EXPECT_LT(previous, std::string_view(row.given)) << "ordered, each name once";
        previous = row.given;
        EXPECT_TRUE(given.insert(row.given).second);
        EXPECT_EQ(row.routine != nullptr, hasRoutine(row.mark));
        // Compares addresses, not contents: the lookup must return a pointer into the same storage
        // the span covers, not a copy of the row.
        EXPECT_EQ(findServiceName(row.given), &row);
        // A canonical name stands for one routine (or for none yet), and a routine has one name.
        const auto [at, added] = routineOf.emplace(row.canonical, row.routine);
        // When the canonical name is already in the map, emplace leaves the first routine in
        // place, so a later alias is compared with the one stored by the first.
        EXPECT_EQ(at->second, row.routine) << row.canonical;
        // Aliases repeat a canonical name and would fail the freshness check below, so only its
        // first row enters the routine. Null is kept out because several unbuilt names may share
        // it.
        if (added && row.routine != nullptr) {
            const auto [named, fresh] = canonicalOf.emplace(row.routine, row.canonical);
            EXPECT_TRUE(fresh) << row.canonical << " and " << named->second;
        }
    }
    // A canonical name that callers also use is its own canonical name: no chains.
    for (const ServiceName& row : rows) {
        // A canonical name that no caller uses has no row of its own, which is allowed.
        if (const ServiceName* asGiven = findServiceName(row.canonical)) {
            EXPECT_EQ(std::string_view(asGiven->canonical), row.canonical) << row.given;
        }
    }
    EXPECT_EQ(findServiceName("noSuchService"), nullptr);
}

TEST(ServiceNames, TheContradictedDescriptionsResolveToTheirHomeRoutines) {
    struct Case {
        const char* given;
        Routine home;
        Mark mark;
    };
    for (const Case& c : {Case{"checkAirGaugeMove", &checkGaugeCostMove, Mark::kContradiction},
                          Case{"checkGaugeForState0606", &checkGaugeCostMove, Mark::kPlain},
                          Case{"isPlayerState0606", &isPlayerState0606, Mark::kContradiction},
                          Case{"checkAirCommandEntry", &isPlayerState0606, Mark::kPlain},
                          Case{"isPlayerState020A", &isPlayerState020A, Mark::kContradiction},
                          Case{"notInNormalAttack", &isPlayerState020A, Mark::kPlain},
                          Case{"testAttackReachB", &testAttackReachB, Mark::kContradiction},
                          Case{"spendMoveGaugeAffordable", &testAttackReachB, Mark::kPlain},
                          Case{"testAttackBoxes", &testAttackBoxes, Mark::kContradiction},
                          Case{"spendMoveGauge", &testAttackBoxes, Mark::kPlain},
                          Case{"spawnEffect59AtOwner", &spawnEffect59Centre, Mark::kPlain},
                          Case{"activateGaugeMode", &startGaugeMode, Mark::kPlain}}) {
        const ServiceName* row = findServiceName(c.given);
        // Stops the test here, because the next lines dereference the row.
        ASSERT_NE(row, nullptr) << c.given;
        EXPECT_EQ(row->routine, c.home) << c.given;
        EXPECT_EQ(row->mark, c.mark) << c.given;
    }
    size_t contradictions = 0;
    for (const ServiceName& row : serviceNames())
        contradictions += row.mark == Mark::kContradiction;
    // A newly contradicted row needs both a case above and a higher count here.
    EXPECT_EQ(contradictions, 5u) << "only the five contradicted descriptions are marked";
}

TEST(ServiceNames, NamesWithoutARoutineYetAreMarkedWithWhereTheyCome) {
    for (const auto& [given, mark] : {std::pair<const char*, Mark>{"runJumpAction", Mark::kInternal}}) {
        const ServiceName* row = findServiceName(given);
        ASSERT_NE(row, nullptr) << given;
        // The table walk accepts null under three marks; this pins which one.
        EXPECT_EQ(row->mark, mark) << given;
        EXPECT_EQ(row->routine, nullptr) << given;
    }
}

TEST(ServiceNames, TheRoundEndPosePaletteAndSpawnNamesHaveTheirRoutines) {
    // The first entry spells out the pair type, and the brace-only entries after it rely on that.
    for (const auto& [given, routine] :
         {std::pair<const char*, Routine>{"waitKoTimerClear", &waitForTimer11C},
          {"advanceActionAfterKoTimer", &waitForTimer11C},
          {"waitForTimer11C", &waitForTimer11C},
          {"genericRoundEndPose", &runStandardRoundEndPose},
          {"defaultRoundOverPose", &runStandardRoundEndPose},
          {"tickTimer3BThenStep", &tickTimer3BThenStep},
          {"copyPaletteKeepBrightness", &copyPaletteRowKeepingBits},
          {"spawnAttached20Pair", &spawnAttached20Pair},
          {"spawnAttached20Single", &spawnAttached20Single},
          {"testAirGrabReach", &testAirGrab},
          {"moveXYWorld", &moveXYWorld},
          {"isFrozenByOtherPlayer", &projectileFrozenForOwner},
          {"tickObjectTimersCC", &decayProjectilePower},
          {"spawnProjectileType6", &spawnFloorWave},
          {"spawnShadowPair", &spawnShadowPair},
          {"spawnLevelShot", &spawnProjectile9Pair},
          {"spawnProjectile9", &spawnProjectile9}}) {
        const ServiceName* row = findServiceName(given);
        ASSERT_NE(row, nullptr) << given;
        EXPECT_EQ(row->routine, routine) << given;
        EXPECT_EQ(row->mark, Mark::kPlain) << given;
    }
}

} // namespace

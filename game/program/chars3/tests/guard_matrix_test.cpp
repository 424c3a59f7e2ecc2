#include "game/program/base/address_space.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every slot guarding against the same attacks of the generic fighter, on the whole battle frame:
// a guard of the right height takes no damage and draws the block spark, where the same attack
// unguarded lands and draws the hit spark; a standing guard does not stop a low kick, nor a
// crouching guard a jumping attack.
namespace guard_matrix_test {
namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

// Raw directions of a record facing 0 (record 1 faces 1: its back is the other way), and buttons.
constexpr u16 kFwd0 = 2, kDown = 4, kUp = 8;
constexpr u16 kBack1 = kFwd0;
constexpr u16 kLightPunch = 0x0100, kHeavyPunch = 0x0400, kLightKick = 0x1000, kHeavyKick = 0x4000;

constexpr u32 kSparkType = 4;
constexpr u8 kBlockSpark = 26; // a blocked hit that deals no chip damage

struct Guard {
    const char* name;
    u16 word;
    bool blocks;
};
constexpr Guard kStanding{"standing guard", kBack1, true};
constexpr Guard kCrouching{"crouching guard", kBack1 | kDown, true};
constexpr Guard kStandingAgainstLow{"standing guard", kBack1, false};
constexpr Guard kCrouchingAgainstHigh{"crouching guard", kBack1 | kDown, false};

struct Attack {
    const char* name;
    s16 gap;                                        // the attacker's distance from the defender at the start
    std::vector<std::pair<u32, u16>> words;         // from each frame on, the attacker's word
    u32 guardFrom;                                  // the defender guards from this frame on: earlier, it
                                                    // would walk away out of reach
    std::vector<Guard> guards;                      // the guards tried, each in a fight of its own
    std::vector<std::pair<u32, u16>> defender = {}; // the defender's words before guardFrom
};

const Attack kAttacks[] = {
    {"standing heavy punch", 56, {{1, 0}, {20, kHeavyPunch}, {24, 0}}, 20, {kStanding, kCrouching}},
    {"crouching heavy kick",
     56,
     {{1, kDown}, {20, kDown | kHeavyKick}, {24, kDown}, {60, 0}},
     20,
     {kCrouching, kStandingAgainstLow}},
    {"crouching light kick",
     56,
     {{1, kDown}, {20, kDown | kLightKick}, {24, kDown}, {60, 0}},
     20,
     {kCrouching, kStandingAgainstLow}},
    {"jumping light punch",
     120,
     {{1, 0}, {20, kUp | kFwd0}, {22, 0}, {60, kLightPunch}, {64, 0}},
     50,
     {kStanding, kCrouchingAgainstHigh}},
    {"jumping heavy kick",
     120,
     {{1, 0}, {20, kUp | kFwd0}, {22, 0}, {60, kHeavyKick}, {64, 0}},
     50,
     {kStanding, kCrouchingAgainstHigh}},
    // The defender jumps straight up and guards in the air.
    {"standing heavy punch in the air",
     56,
     {{1, 0}, {26, kHeavyPunch}, {30, 0}},
     22,
     {kStanding},
     {{16, kUp}, {18, 0}}},
};

constexpr u32 kFrames = 120;

struct Outcome {
    s16 lifeBefore = 0;
    s16 lifeAfter = 0;
    bool contact = false;  // the attack touched: hit or blocked
    bool blocked = false;  // the attacker saw its hit blocked
    int sparkSubtype = -1; // the first spark drawn on the defender
};

class GuardMatrixTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }

    // The generic fighter (record 0) attacks `slot` (record 1), which guards with `guard` (none:
    // stands still). The attacker's words after its first come `shift` frames later (or earlier).
    static Outcome fight(u8 slot, const Attack& attack, const Guard* guard, s32 shift, std::string& broken) {
        pair(0, slot, static_cast<s16>(544 + attack.gap), 544);
        InputTimeline timeline;
        for (const auto& [frame, word] : attack.words)
            timeline.at(frame == 1 ? 1 : static_cast<u32>(static_cast<s32>(frame) + shift), 0, word);
        for (const auto& [frame, word] : attack.defender)
            timeline.at(frame, 1, word);
        if (guard != nullptr)
            timeline.at(attack.guardFrom, 1, guard->word);
        Outcome o;
        o.lifeBefore = static_cast<s16>(rec16(1, F::kVitality));
        const BoardAddress defender = record(1);
        broken = run(timeline, kFrames, [&] {
            const u8 contact = rec8(0, F::kAttackContact);
            o.contact |= contact != 0;
            o.blocked |= contact == 0xFF;
            if (o.sparkSubtype < 0)
                o.sparkSubtype = sparkOn(defender);
        });
        o.lifeAfter = static_cast<s16>(rec16(1, F::kVitality));
        return o;
    }

    static int sparkOn(BoardAddress owner) {
        const ObjectPoolShape& pool = kObjectPools[kEffectPool];
        for (u32 i = 0; i < pool.recordCount; ++i) {
            const BoardAddress e = workRamGlobal(pool.firstRecord + static_cast<s32>(i * pool.recordSize));
            if (read8(e + HitSparkField::kActive) != 0 &&
                read8(e + HitSparkField::kObjectType) == kSparkType &&
                addressFromWord(read16(e + HitSparkField::kOwner)) == owner)
                return read8(e + HitSparkField::kObjectSubtype);
        }
        return -1;
    }
};

TEST_F(GuardMatrixTest, EverySlotGuardsAtTheHeightOfEachAttack) {
    std::vector<std::string> failures;
    for (u8 slot = 0; slot < kCharacterSlotCount; ++slot) {
        for (const Attack& attack : kAttacks) {
            const std::string what = "slot " + std::to_string(slot) + " " + attack.name + ": ";
            // The attack must land unguarded, or the guarded run shows nothing: a fighter that jumps
            // higher or lower than most is met a little earlier or later.
            std::string broken;
            Outcome open;
            s32 shift = 0;
            for (const s32 s : {0, -4, 4, -8, 8}) {
                shift = s;
                open = fight(slot, attack, nullptr, shift, broken);
                if (!broken.empty() || (open.contact && open.lifeAfter < open.lifeBefore))
                    break;
            }
            if (!broken.empty()) {
                failures.push_back(what + "unguarded: " + broken);
                continue;
            }
            if (!open.contact || open.lifeAfter >= open.lifeBefore) {
                failures.push_back(what + "the unguarded attack never landed");
                continue;
            }
            for (const Guard& guard : attack.guards) {
                const std::string with = what + guard.name + ": ";
                const Outcome guarded = fight(slot, attack, &guard, shift, broken);
                if (!broken.empty())
                    failures.push_back(with + broken);
                else if (!guard.blocks) {
                    // The guard is there but the attack goes through it.
                    if (guarded.blocked || guarded.lifeAfter >= guarded.lifeBefore)
                        failures.push_back(with + "life " + std::to_string(guarded.lifeBefore) + " -> " +
                                           std::to_string(guarded.lifeAfter) +
                                           (guarded.blocked ? " blocked" : " not blocked") +
                                           ", a hit expected");
                } else if (!guarded.blocked || guarded.lifeAfter != guarded.lifeBefore)
                    failures.push_back(with + "life " + std::to_string(guarded.lifeBefore) + " -> " +
                                       std::to_string(guarded.lifeAfter) +
                                       (guarded.blocked ? " blocked" : " not blocked"));
                else if (guarded.sparkSubtype != kBlockSpark || open.sparkSubtype == kBlockSpark)
                    failures.push_back(with + "spark " + std::to_string(guarded.sparkSubtype) + " guarded, " +
                                       std::to_string(open.sparkSubtype) + " unguarded");
            }
        }
    }
    std::string all;
    for (const std::string& f : failures)
        all += f + "\n";
    EXPECT_EQ(all, "");
}

} // namespace
} // namespace guard_matrix_test

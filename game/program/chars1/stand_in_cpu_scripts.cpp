// Generated stand-in scripts of the computer opponent: every slot's main, situation and defence
// scripts are written here from its move list, in the script machine's instructions.
#include "game/program/chars1/stand_in_cpu_scripts.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/players_data.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <initializer_list>
#include <utility>

// The helpers have a namespace of their own: the unity build puts this file beside the other
// stand-in writers, whose local helpers share names with these.
namespace board::standin::generated_cpu_scripts {

namespace {

constexpr u32 at(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// --- the instruction words: group in the high byte, mode in the low byte ---
namespace op {
constexpr u16 kWait = 0x0000;             // op: frames, standing (the defence trigger is checked)
constexpr u16 kWaitForDescent = 0x0008;   // op: height above the floor
constexpr u16 kCounterAttack = 0x000A;    // the counter-attack chooser's attack, if any
constexpr u16 kCounterWithin = 0x000C;    // op: frames to wait for a counter-attack
constexpr u16 kGuardTime = 0x0010;        // the guard time by level: the reaction before a guard
constexpr u16 kGuardTimeChecked = 0x0016; // the same, the defence trigger checked in the main slot
constexpr u16 kAttackByDistance = 0x0022; // the distance chooser's attack, if any
constexpr u16 kWalkTo = 0x0204;           // op: distance, walking either way
constexpr u16 kWalkTowardTimed = 0x0206;  // op: frames
constexpr u16 kWalkAwayTimed = 0x0208;    // op: frames
constexpr u16 kWalkTowardWithin = 0x020A; // op: distance, op2: frames at most
constexpr u16 kJump = 0x0400;             // attack spec, variant and follow-up code, its operand
constexpr u16 kNormal = 0x0600;           // op: attack spec
constexpr u16 kChainNormal = 0x0602;      // op: attack spec; the next attack may cancel it
constexpr u16 kSpecial = 0x0800;          // op: move request
constexpr u16 kGuard = 0x1002;            // a guard whose block may turn into the gauge reversal
constexpr u16 kBlockDefence = 0x1206;     // the defence trigger off until the next script load
constexpr u16 kIf = 0x1400;
constexpr u16 kElif = 0x1402;
constexpr u16 kElse = 0x1404;
constexpr u16 kEndBranch = 0x1406;
constexpr u16 kEndIf = 0x1408;
constexpr u16 kCallSituation = 0x0E00; // a situation script chosen from the row, then back here
constexpr u16 kThrow = 0x1600;         // op: button group in the high byte, stance in the low byte
constexpr u16 kToSituation = 0xFF00;
constexpr u16 kToMain = 0xFF02;
constexpr u16 kMainOrSituation = 0xFF04; // back to the main script by the level's chance
} // namespace op

// Condition codes of the first set.
namespace cond {
constexpr u16 kDistanceAtMost = 0; // op
constexpr u16 kHalf = 4;
constexpr u16 kGaugeAtLeast = 6; // op
constexpr u16 kOpponentJumping = 8;
constexpr u16 kProjectileFlying = 14;
constexpr u16 kProjectileWithin = 16; // op
constexpr u16 kThreat = 20;
constexpr u16 kLevelAtMost = 30;  // op
constexpr u16 kLevelAtLeast = 32; // op
constexpr u16 kNoOwnProjectile = 34;
constexpr u16 kOpponentVitalityBelow = 36; // op
constexpr u16 kQuarter = 54;
} // namespace cond

// Top states of a script's header: what the machine does when the player is back in neutral.
constexpr u16 kTopFetchNext = 0;
constexpr u16 kTopBackToMain = 2;

// Attack specifications of normals: stance 2 crouching in bits 8-9, kick in bit 10, the strength
// 0/2/4 in bits 13-14 (the low byte 0: no direction nibble, no throw flag).
constexpr u16 normal(bool crouch, bool kick, u8 strength) {
    return static_cast<u16>((crouch ? 0x0100 : 0) | (kick ? 0x0400 : 0) | (strength << 12));
}
// Air attacks of a jump: stance 4.
constexpr u16 kAirHeavyKick = 0x4600;
constexpr u16 kAirMediumPunch = 0x2200;
// A jump's second operand: the direction (1 forward, 0 up) in the high byte, follow-up code 2 in
// the low byte: the air attack starts within the third operand's distance.
constexpr u16 kJumpForward = 0x0102;
constexpr u16 kJumpUp = 0x0002;
constexpr u16 kPunchThrow = 0x0000; // button group 0, standing

// Distances from the player to the opponent's body box, in pixels.
constexpr u16 kThrowRange = 28;
constexpr u16 kCloseRange = 40;
constexpr u16 kMidRange = 80;
constexpr u16 kJumpInRange = 180;
constexpr u16 kAntiAirRange = 120;
constexpr u16 kProjectileNear = 100;
// The opponent's vitality (of 144) below which it counts as hurt.
constexpr u16 kHurtVitality = 140;
// One level of the gauge.
constexpr u16 kGaugeLevel = 48;

struct Cond {
    u16 code;
    s32 operand = -1; // -1: the code takes none
};

// One script's words, written with structured blocks of the first condition set.
class Script {
public:
    explicit Script(u16 topState) { mWords.push_back(topState); }
    const std::vector<u16>& words() const { return mWords; }

    Script& put(std::initializer_list<u16> words) {
        mWords.insert(mWords.end(), words);
        return *this;
    }
    // IF c1 body1 END-BRANCH ELIF c2 body2 END-BRANCH ... ELSE otherwise ENDIF.
    struct Case {
        Cond cond;
        std::function<void()> body;
    };
    void choose(std::initializer_list<Case> cases, const std::function<void()>& otherwise = {}) {
        bool first = true;
        for (const Case& c : cases) {
            condition(first ? op::kIf : op::kElif, c.cond);
            c.body();
            put({op::kEndBranch});
            first = false;
        }
        if (otherwise) {
            put({op::kElse});
            otherwise();
        }
        put({op::kEndIf});
    }
    void when(Cond c, const std::function<void()>& body) { choose({{c, body}}); }
    // One of `n` bodies by halving chances: each half of the list is taken with chance 1/2.
    void oneOf(u32 n, const std::function<void(u32)>& body, u32 first = 0) {
        if (n == 0)
            return;
        if (n == 1)
            return body(first);
        const u32 left = (n + 1) / 2;
        choose({{{cond::kHalf}, [&] { oneOf(left, body, first); }}},
               [&] { oneOf(n - left, body, first + left); });
    }

private:
    void condition(u16 word, Cond c) {
        put({word, c.code});
        if (c.operand >= 0)
            put({static_cast<u16>(c.operand)});
    }
    std::vector<u16> mWords;
};

// The slot's command moves, sorted by what they are for.
struct Moves {
    std::vector<u16> projectiles, antiAir, close, partner, gauge;
    std::vector<u16> all; // every move, in the slot's order
};

Moves sortMoves(std::span<const u16> requests, const CpuMoveRoles& roles) {
    Moves m;
    auto named = [](const std::vector<u8>& list, u8 move) {
        return std::find(list.begin(), list.end(), move) != list.end();
    };
    for (const u16 request : requests) {
        const u8 move = requestedMove(request);
        for (const auto& [list, into] :
             {std::pair{&roles.projectiles, &m.projectiles}, std::pair{&roles.antiAir, &m.antiAir},
              std::pair{&roles.close, &m.close}, std::pair{&roles.partner, &m.partner},
              std::pair{&roles.gauge, &m.gauge}})
            if (named(*list, move))
                into->push_back(request);
    }
    // Every role named is one of the moves.
    for (const auto* list : {&roles.projectiles, &roles.antiAir, &roles.close, &roles.partner, &roles.gauge})
        for ([[maybe_unused]] const u8 move : *list)
            assert(std::any_of(requests.begin(), requests.end(),
                               [move](u16 r) { return requestedMove(r) == move; }));
    // The slot's own order: its lists end with the moves that change what the others may do
    // (a gauge mode that uses up the gauge).
    m.all.assign(requests.begin(), requests.end());
    return m;
}

// One of `requests` as a special move; refused or none, the script goes on (the caller's next
// instruction is the fallback that yields).
void specialOf(Script& s, const std::vector<u16>& requests) {
    s.oneOf(static_cast<u32>(requests.size()), [&](u32 i) { s.put({op::kSpecial, requests[i]}); });
}
void normalOf(Script& s, std::initializer_list<u16> specs) {
    const std::vector<u16> list(specs);
    s.oneOf(static_cast<u32>(list.size()), [&](u32 i) { s.put({op::kNormal, list[i]}); });
}
// One of all the slot's moves, or another plan: the situation row's single random draw picks
// among them evenly, where a chain of chances would favour some (successive draws of the
// generator are not independent).
void anyMove(Script& s) {
    s.put({op::kCallSituation});
}
void jumpIn(Script& s, u16 airAttack) {
    s.put({op::kJump, airAttack, kJumpForward, 72});
}

// --- main scripts: one decision a pass, each branch ending in an instruction that yields ---

// From this level on the computer plays with care: it no longer meets a jump with one of its own,
// and at mid range it waits for an opening more often than it attacks.
constexpr u16 kCautiousLevel = 14;
// From this level on (below kCautiousLevel) it keeps a projectile flying from afar.
constexpr u16 kZoningLevel = 6;

void antiAir(Script& s, const Moves& m) {
    s.choose({{{cond::kDistanceAtMost, kAntiAirRange},
               [&] {
                   if (!m.antiAir.empty())
                       s.when({cond::kHalf}, [&] { specialOf(s, m.antiAir); });
                   // A rising jump meets the jump in the air, where nothing guards: the higher
                   // levels stay on the floor.
                   s.choose({{{cond::kHalf},
                              [&] {
                                  s.put({op::kNormal, normal(true, false, 4)});
                              }},
                             {{cond::kLevelAtMost, kCautiousLevel - 1},
                              [&] {
                                  s.put({op::kJump, kAirMediumPunch, kJumpUp, 64});
                              }}},
                            [&] {
                                s.put({op::kNormal, normal(true, false, 4)});
                            });
               }}},
             [&] {
                 s.put({op::kWaitForDescent, 48});
                 s.put({op::kWalkTowardTimed, 12});
             });
}

void againstProjectile(Script& s) {
    s.choose({{{cond::kProjectileWithin, kProjectileNear},
               [&] {
                   s.choose({{{cond::kHalf}, [&] { jumpIn(s, kAirHeavyKick); }}}, [&] {
                       s.put({op::kGuard});
                       s.put({op::kWait, 4});
                   });
               }}},
             [&] {
                 s.put({op::kWait, 4});
             });
}

// Yes with chance eighths/8 (2, 4, 5, 6, 7 or 8), in at most two draws.
void byEighths(Script& s, u32 eighths, const std::function<void()>& yes, const std::function<void()>& no) {
    switch (eighths) {
    case 2:
        return s.choose({{{cond::kQuarter}, yes}}, no);
    case 4:
        return s.choose({{{cond::kHalf}, yes}}, no);
    case 5:
        return s.choose({{{cond::kHalf}, yes}, {{cond::kQuarter}, yes}}, no);
    case 6:
        return s.choose({{{cond::kQuarter}, no}}, yes);
    case 7:
        return s.choose({{{cond::kQuarter}, [&] { s.choose({{{cond::kHalf}, yes}}, no); }}}, yes);
    default:
        assert(eighths == 8);
        return yes();
    }
}

// Against an attack that is out: a guard at once with a chance that rises with the level (one in
// two at the lowest, always from level 9 on), otherwise `slow` (a guard after the level's
// reaction time, which a quick attack beats, or an attack of its own).
struct GuardTier {
    u16 fromLevel;
    u32 eighths;
};
constexpr GuardTier kGuardTiers[] = {{9, 8}, {6, 7}, {0, 4}};

void guardByLevel(Script& s, const std::function<void()>& now, const std::function<void()>& slow) {
    const auto tier = [&](const GuardTier& t) {
        return [&s, &t, &now, &slow] { byEighths(s, t.eighths, now, slow); };
    };
    s.choose({{{cond::kLevelAtLeast, kGuardTiers[0].fromLevel}, tier(kGuardTiers[0])},
              {{cond::kLevelAtLeast, kGuardTiers[1].fromLevel}, tier(kGuardTiers[1])}},
             tier(kGuardTiers[2]));
}

void againstAttack(Script& s) {
    guardByLevel(
        s,
        [&] {
            s.put({op::kGuard, op::kCounterAttack, op::kWait, 3});
        },
        [&] {
            s.choose({{{cond::kHalf},
                       [&] {
                           s.put({op::kGuardTimeChecked, op::kGuard, op::kCounterAttack, op::kWait, 3});
                       }}},
                     [&] {
                         s.put({op::kAttackByDistance, op::kWait, 3});
                     });
        });
}

// From kCautiousLevel on, where the lower levels throw out a normal, it often waits a little for
// the opponent to open up (guarding meanwhile) and counter-attacks: attacking into an attack is
// how it is hit most.
constexpr u16 kCounterWait = 30;
void upClose(Script& s, const Moves& m, bool pressed) {
    s.choose({{{pressed ? cond::kHalf : cond::kQuarter},
               [&] {
                   s.choose({{{cond::kDistanceAtMost, kThrowRange},
                              [&] {
                                  s.put({op::kThrow, kPunchThrow});
                              }}},
                            [&] {
                                s.put({op::kWalkTowardWithin, kThrowRange, 20});
                            });
               }},
              {{cond::kQuarter},
               [&] {
                   if (m.close.empty())
                       return anyMove(s);
                   specialOf(s, m.close);
                   s.put({op::kChainNormal, normal(false, false, 0)});
               }}},
             [&] {
                 const auto normals = [&] {
                     normalOf(s, {normal(false, false, 0), normal(false, true, 0), normal(true, true, 0),
                                  normal(false, false, 2)});
                 };
                 s.choose({{{cond::kLevelAtLeast, kCautiousLevel},
                            [&] {
                                s.choose({{{cond::kHalf},
                                           [&] {
                                               s.put({op::kCounterWithin, kCounterWait / 2, op::kWait, 2});
                                           }}},
                                         normals);
                            }}},
                          normals);
             });
}

// At mid range most decisions are one of all the slot's moves, so that a long fight sees every
// one of them.
void midRange(Script& s) {
    s.choose({{{cond::kQuarter},
               [&] {
                   s.choose({{{cond::kLevelAtLeast, kCautiousLevel},
                              [&] {
                                  s.put({op::kCounterWithin, kCounterWait, op::kWait, 2});
                              }}},
                            [&] {
                                normalOf(s, {normal(false, false, 4), normal(false, true, 4),
                                             normal(true, true, 2), normal(false, true, 2)});
                            });
               }},
              {{cond::kQuarter},
               [&] {
                   s.put({op::kWalkTowardWithin, kCloseRange - 8, 40});
                   s.put({op::kNormal, normal(false, true, 0)});
               }}},
             [&] { anyMove(s); });
}

void fromAfar(Script& s, const Moves& m) {
    // From afar the middle levels keep a projectile flying (a pick its check refuses gets one more
    // draw); the lowest and the careful ones throw one time in two and close in.
    if (!m.projectiles.empty())
        s.when({cond::kNoOwnProjectile}, [&] {
            const auto sometimes = [&] { s.when({cond::kHalf}, [&] { specialOf(s, m.projectiles); }); };
            s.choose({{{cond::kLevelAtLeast, kCautiousLevel}, sometimes},
                      {{cond::kLevelAtLeast, kZoningLevel},
                       [&] {
                           specialOf(s, m.projectiles);
                           specialOf(s, m.projectiles);
                       }}},
                     sometimes);
        });
    s.choose({{{cond::kDistanceAtMost, kJumpInRange},
               [&] { s.when({cond::kQuarter}, [&] { jumpIn(s, kAirHeavyKick); }); }}});
    s.put({op::kWalkTowardWithin, kMidRange - 10, 60});
    s.put({op::kWait, 2});
}

// `pressed`: the situations of little time or vitality left, where it thinks no longer and
// throws more.
Script mainScript(const Moves& m, bool pressed) {
    Script s(kTopFetchNext);
    // An attack out comes first: a jump is met by an anti-air move until its attack comes out,
    // then guarded.
    s.choose({{{cond::kThreat}, [&] { againstAttack(s); }},
              {{cond::kOpponentJumping}, [&] { antiAir(s, m); }},
              {{cond::kProjectileFlying}, [&] { againstProjectile(s); }},
              {{cond::kDistanceAtMost, kCloseRange}, [&] { upClose(s, m, pressed); }},
              {{cond::kDistanceAtMost, kMidRange}, [&] { midRange(s); }}},
             [&] { fromAfar(s, m); });
    s.put({op::kMainOrSituation});
    return s;
}

// --- situation scripts: plans of a few steps, then back to the main script ---

enum Plan : u8 { kIdle, kHoldBack, kApproach, kBait, kJumpIn, kPressure, kPlanCount };

Script planScript(Plan plan, const Moves& m) {
    Script s(kTopBackToMain);
    switch (plan) {
    case kIdle:
        s.put({op::kWait, 30});
        break;
    case kHoldBack:
        s.put({op::kWalkAwayTimed, 24});
        if (!m.projectiles.empty())
            s.when({cond::kNoOwnProjectile}, [&] { specialOf(s, m.projectiles); });
        s.put({op::kWait, 12});
        break;
    case kApproach:
        s.put({op::kWalkTowardWithin, kThrowRange, 90});
        s.choose({{{cond::kDistanceAtMost, kThrowRange},
                   [&] {
                       s.put({op::kThrow, kPunchThrow});
                   }}},
                 [&] {
                     s.put({op::kNormal, normal(true, true, 0)});
                 });
        break;
    case kBait:
        s.put({op::kCounterWithin, 40, op::kWait, 2});
        break;
    case kJumpIn:
        s.choose({{{cond::kDistanceAtMost, kJumpInRange}, [&] { jumpIn(s, kAirHeavyKick); }}}, [&] {
            s.put({op::kWalkTowardWithin, kJumpInRange - 40, 60});
        });
        break;
    case kPressure:
        s.put({op::kWalkTowardWithin, kCloseRange - 10, 60, op::kChainNormal, normal(false, false, 0),
               op::kChainNormal, normal(true, true, 2)});
        specialOf(s, m.close);
        s.put({op::kNormal, normal(false, true, 4)});
        break;
    case kPlanCount:
        break;
    }
    s.put({op::kToMain});
    return s;
}

// Before a move: against an attack it guards as the main script does, then counter-attacks if it
// can.
void guardBeforeMove(Script& s) {
    s.when({cond::kThreat}, [&] {
        guardByLevel(
            s,
            [&] {
                s.put({op::kGuard, op::kCounterAttack});
            },
            [&] {
                s.put({op::kGuardTime, op::kGuard, op::kCounterAttack});
            });
    });
}

// A move script: one of `requests` by chance, after a walk into its range (a close move next to the
// opponent, any other within mid range); a projectile only while none of its own flies, a partner
// move once the opponent is hurt, a gauge-mode move with a gauge level. A refused move is passed
// over; next to the opponent after it, now and then a throw. Then, by the level's chance, back to
// the main script or on with another situation script,
// so that the moves come in an order of chance, not the list's.
Script moveScript(const Moves& m, const std::vector<u16>& requests) {
    Script s(kTopFetchNext);
    const auto has = [](const std::vector<u16>& list, u16 request) {
        return std::find(list.begin(), list.end(), request) != list.end();
    };
    guardBeforeMove(s);
    s.oneOf(static_cast<u32>(requests.size()), [&](u32 i) {
        const u16 request = requests[i];
        if (has(m.close, request))
            s.put({op::kWalkTowardWithin, kThrowRange, 40});
        else
            s.put({op::kWalkTowardWithin, kMidRange, 30});
        const auto move = [&s, request] { s.put({op::kSpecial, request}); };
        if (has(m.projectiles, request))
            s.when({cond::kNoOwnProjectile}, move);
        else if (has(m.partner, request))
            s.when({cond::kOpponentVitalityBelow, kHurtVitality}, move);
        else if (has(m.gauge, request))
            s.when({cond::kGaugeAtLeast, kGaugeLevel}, move);
        else
            move();
    });
    s.put({op::kWait, 2});
    // Next to the opponent after it, a throw one time in two.
    s.when({cond::kDistanceAtMost, kThrowRange}, [&] {
        s.when({cond::kHalf}, [&] { s.put({op::kThrow, kPunchThrow}); });
    });
    s.put({op::kMainOrSituation});
    return s;
}

// The slot's moves dealt to `count` move scripts by turns (script k holds moves k, k + count, ...).
std::vector<std::vector<u16>> moveBuckets(const Moves& m, u32 count) {
    std::vector<std::vector<u16>> buckets(count);
    for (u32 i = 0; i < m.all.size(); ++i)
        buckets[i % count].push_back(m.all[i]);
    return buckets;
}

// The entries (out of 32) of the plans by behaviour group: aiScriptRow 0 (the easier settings),
// 32 and 64 (the harder ones). The other kMovePlanEntries of each group are the move scripts.
constexpr u8 kPlanWeights[3][kPlanCount] = {
    {3, 2, 1, 1, 0, 1},
    {1, 1, 2, 1, 1, 2},
    {0, 1, 2, 1, 1, 3},
};
constexpr u32 kMovePlanEntries = 24;

// A group's 32 script numbers from the weights of its scripts (summing to 32), dealt across the
// group by turns rather than in runs: each script furthest behind its share takes the next entry.
void dealGroup(std::span<const u8> weights, std::vector<u8>& numbers) {
    std::vector<u32> dealt(weights.size(), 0);
    for (u32 entry = 0; entry < 32; ++entry) {
        // The least (dealt + 1) / weight.
        u32 next = static_cast<u32>(weights.size());
        for (u32 n = 0; n < weights.size(); ++n)
            if (dealt[n] < weights[n] &&
                (next == weights.size() || (dealt[n] + 1) * weights[next] < (dealt[next] + 1) * weights[n]))
                next = n;
        assert(next < weights.size());
        numbers.push_back(static_cast<u8>(next));
        ++dealt[next];
    }
}

// The situation row's 96 script numbers: the plans by their weights and the move scripts
// (numbers kPlanCount on) sharing kMovePlanEntries; a slot of no moves approaches instead.
std::vector<u8> situationNumbers(u32 passCount) {
    std::vector<u8> numbers;
    for (const auto& plans : kPlanWeights) {
        std::vector<u8> weights(std::begin(plans), std::end(plans));
        if (passCount == 0)
            weights[kApproach] += kMovePlanEntries;
        for (u32 p = 0; p < passCount; ++p)
            weights.push_back(
                static_cast<u8>(kMovePlanEntries / passCount + (p < kMovePlanEntries % passCount)));
        dealGroup(weights, numbers);
    }
    return numbers;
}

// --- defence scripts: chosen by the trigger when the opponent attacks or throws ---

enum Defence : u8 { kGuardThenCounter, kJumpOrGuard, kBackOff, kDefenceCount };

Script defenceScript(Defence d) {
    Script s(kTopBackToMain);
    s.put({op::kBlockDefence});
    const auto slowGuard = [&](u16 wait) {
        return [&s, wait] { s.put({op::kGuardTime, op::kGuard, op::kCounterAttack, op::kWait, wait}); };
    };
    switch (d) {
    case kGuardThenCounter:
        guardByLevel(
            s,
            [&] {
                s.put({op::kGuard, op::kCounterAttack, op::kWait, 4});
            },
            slowGuard(4));
        break;
    case kJumpOrGuard:
        s.choose({{{cond::kProjectileWithin, kProjectileNear},
                   [&] {
                       s.choose({{{cond::kHalf}, [&] { jumpIn(s, kAirHeavyKick); }}}, [&] {
                           s.put({op::kGuard, op::kWait, 2});
                       });
                   }}},
                 [&] {
                     guardByLevel(
                         s,
                         [&] {
                             s.put({op::kGuard, op::kWait, 2});
                         },
                         slowGuard(2));
                 });
        break;
    case kBackOff:
        // When it does not guard at once it backs off.
        guardByLevel(
            s,
            [&] {
                s.put({op::kGuard, op::kWait, 2});
            },
            [&] {
                s.put({op::kWalkAwayTimed, 12});
            });
        break;
    case kDefenceCount:
        break;
    }
    s.put({op::kToMain});
    return s;
}

constexpr u8 kDefenceWeights[3][kDefenceCount] = {
    {14, 8, 10},
    {20, 8, 4},
    {24, 8, 0},
};

// The opponent's byte +0xC7 that picks the defence row is never negative when the trigger fires.
constexpr u32 kDefenceRowIndexes = 128;

class AreaWriter {
public:
    explicit AreaWriter(u32 slot) : mWriter(cpuScriptArea(slot), cpuScriptArea(slot) + kCpuScriptAreaSize) {}

    u32 script(const Script& s) { return words(s.words()); }
    u32 words(const std::vector<u16>& words) {
        const u32 start = mWriter.take(2 * static_cast<u32>(words.size()));
        for (u32 i = 0; i < words.size(); ++i)
            writeConvertedWord(at(start + 2 * i), words[i]);
        return start;
    }
    // A choice row: 32 script numbers for each behaviour group, then each script's offset from
    // the row.
    u32 choiceRow(const std::vector<u8>& numbers, const std::vector<u32>& scripts) {
        assert(numbers.size() == 96 && scripts.size() <= 128);
        const u32 row = mWriter.take(96 + 2 * static_cast<u32>(scripts.size()));
        for (u32 i = 0; i < 96; ++i) {
            assert(numbers[i] < scripts.size());
            writeConvertedByte(at(row + i), numbers[i]);
        }
        for (u32 n = 0; n < scripts.size(); ++n)
            writeConvertedWord(at(row + 96 + 2 * n), static_cast<u16>(scripts[n] - row));
        return row;
    }
    // The same with each group's numbers by their weights.
    template <size_t N> u32 choiceRow(const u8 (&weights)[3][N], const std::vector<u32>& scripts) {
        std::vector<u8> numbers;
        for (const auto& row : weights)
            dealGroup(row, numbers);
        return choiceRow(numbers, scripts);
    }
    // A set of `count` offset words from the set's start, each to `targets[i]` (the last one
    // repeated).
    u32 set(std::initializer_list<u32> targets, u32 count) {
        const std::vector<u32> list(targets);
        const u32 start = mWriter.take(2 * count);
        for (u32 i = 0; i < count; ++i)
            writeConvertedWord(at(start + 2 * i),
                               static_cast<u16>(list[std::min<size_t>(i, list.size() - 1)] - start));
        return start;
    }

private:
    Writer mWriter;
};

template <size_t N> constexpr bool rowsOf(const u8 (&weights)[3][N], u32 total) {
    for (const auto& row : weights) {
        u32 sum = 0;
        for (u8 w : row)
            sum += w;
        if (sum != total)
            return false;
    }
    return true;
}
static_assert(rowsOf(kPlanWeights, 32 - kMovePlanEntries) && rowsOf(kDefenceWeights, 32));

u32 writeAll(u32 slot, std::span<const u16> requests, const CpuMoveRoles& roles,
             std::span<const u32> sharedWith) {
    const Moves moves = sortMoves(requests, roles);
    AreaWriter w(slot);

    const u32 calm = w.script(mainScript(moves, false));
    const u32 pressed = w.script(mainScript(moves, true));
    // By aiSituation 0, 2, 4, 6: the last two when time or vitality run short.
    const u32 mainSet = w.set({calm, calm, pressed, pressed}, 4);

    std::vector<u32> plans;
    for (u32 p = 0; p < kPlanCount; ++p)
        plans.push_back(w.script(planScript(static_cast<Plan>(p), moves)));
    const u32 moveScripts = std::min(static_cast<u32>(moves.all.size()), kMovePlanEntries);
    for (const std::vector<u16>& bucket : moveBuckets(moves, moveScripts))
        plans.push_back(w.script(moveScript(moves, bucket)));
    const u32 situationSet = w.set({w.choiceRow(situationNumbers(moveScripts), plans)}, 4);

    std::vector<u32> defences;
    for (u32 d = 0; d < kDefenceCount; ++d)
        defences.push_back(w.script(defenceScript(static_cast<Defence>(d))));
    const u32 defenceSet = w.set({w.choiceRow(kDefenceWeights, defences)}, kDefenceRowIndexes);

    std::vector<u32> slots{slot};
    slots.insert(slots.end(), sharedWith.begin(), sharedWith.end());
    for (const u32 s : slots) {
        writeCharacterLong(CharacterRow::cpuSituationScripts, s, chars1Data(situationSet));
        writeCharacterLong(CharacterRow::cpuDefenceScripts, s, chars1Data(defenceSet));
    }
    return mainSet;
}

} // namespace

} // namespace board::standin::generated_cpu_scripts

namespace board::standin {

u32 writeCpuRequestScripts(u32 slot, std::span<const u16> requests, const CpuMoveRoles& roles,
                           std::span<const u32> sharedWith) {
    return generated_cpu_scripts::writeAll(slot, requests, roles, sharedWith);
}

u32 writeCpuScripts(u32 slot, std::span<const u8> moves, const CpuMoveRoles& roles,
                    std::span<const u32> sharedWith) {
    std::vector<u16> requests;
    for (u32 i = 0; i < moves.size(); ++i)
        requests.push_back(moveRequest(moves[i], static_cast<u8>(2 * (i % 3))));
    return writeCpuRequestScripts(slot, requests, roles, sharedWith);
}

} // namespace board::standin

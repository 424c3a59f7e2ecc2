/*
 * Runs battle frames and reports what each one did, by comparing the pools' free counts and the
 * sound ring's write index before and after it. walkMoves collects one entry a frame, and the
 * MoveWalk queries then condense those entries without touching board memory. soakWithoutMoves
 * runs the same frames without input and only looks for a fighter that acts unasked.
 */
#include "game/program/chars1/testing/move_walk.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

#include <sstream>

namespace chars1 {

using namespace board;

namespace {

u32 freeCount(ObjectPoolId pool) {
    return read8(workRamGlobal(kObjectPools[pool].countByte));
}

// This is a net figure: a frame that takes 3 objects and gives back 1 counts as 2, and one that
// gives back more than it takes counts as 0 instead of wrapping below zero.
u32 taken(u32 before, u32 after) {
    return before > after ? before - after : 0;
}

u16 soundWriteIndex() {
    return read16(workRamGlobal(WorkRamGlobals::kWriteIndex));
}

// The codes of the requests written from `from` up to the write index now.
std::vector<u32> soundsSince(u16 from) {
    std::vector<u32> codes;
    const BoardAddress ring = workRamGlobal(WorkRamGlobals::kRing);
    // The offset wraps at the ring's size, so requests that straddle its end still come out in
    // order. Equal indexes mean no request.
    for (u16 at = from; at != soundWriteIndex();
         at = static_cast<u16>((at + SoundRequest::kSize) % kSoundRequestRingBytes))
        codes.push_back(read32(ring + at + SoundRequest::kCode));
    return codes;
}

std::string atFrame(u32 frame, const std::string& what) {
    std::ostringstream out;
    out << "frame " << frame << ": " << what;
    return out.str();
}

} // namespace

std::vector<u32> MoveWalk::stateRuns(u32 n) const {
    std::vector<u32> runs;
    // Only neighbours are compared, so a state returned to later is listed again: A, A, B, A gives
    // A, B, A.
    for (const WalkFrame& f : frames)
        if (runs.empty() || runs.back() != f.state[n])
            runs.push_back(f.state[n]);
    return runs;
}

bool MoveWalk::visited(u32 n, u32 state) const {
    for (const WalkFrame& f : frames)
        if (f.state[n] == state)
            return true;
    return false;
}

u32 MoveWalk::effectsTaken() const {
    u32 total = 0;
    for (const WalkFrame& f : frames)
        total += f.effectsTaken;
    return total;
}

u32 MoveWalk::projectilesTaken() const {
    u32 total = 0;
    for (const WalkFrame& f : frames)
        total += f.projectilesTaken;
    return total;
}

std::vector<u32> MoveWalk::sounds() const {
    std::vector<u32> all;
    for (const WalkFrame& f : frames)
        all.insert(all.end(), f.sounds.begin(), f.sounds.end());
    return all;
}

MoveWalk walkMoves(fight::InputTimeline& inputs, u32 count) {
    MoveWalk walk;
    for (u32 frame = 1; frame <= count; ++frame) {
        inputs.apply(frame);
        // The counts and the index must be read before battleFrame, since they are the baseline
        // for this frame's differences.
        const u32 effects = freeCount(kEffectPool);
        const u32 shots = freeCount(kProjectilePool0) + freeCount(kProjectilePool1);
        const u16 sounds = soundWriteIndex();
        const std::string fault = fight::battleFrame();
        WalkFrame seen{};
        for (u32 n = 0; n < 2; ++n)
            seen.state[n] = read32(playerRecord(n) + PlayerField::kRoutine);
        seen.effectsTaken = taken(effects, freeCount(kEffectPool));
        seen.projectilesTaken = taken(shots, freeCount(kProjectilePool0) + freeCount(kProjectilePool1));
        seen.sounds = soundsSince(sounds);
        // The entry is stored before the fault is tested, so the last entry of a failed walk is
        // the failing frame itself.
        walk.frames.push_back(std::move(seen));
        if (!fault.empty()) {
            walk.fault = atFrame(frame, fault);
            break;
        }
    }
    return walk;
}

std::string soakWithoutMoves(u32 count) {
    fight::InputTimeline none;
    for (u32 frame = 1; frame <= count; ++frame) {
        none.apply(frame);
        const std::string fault = fight::battleFrame();
        if (!fault.empty())
            return atFrame(frame, fault);
        for (u32 n = 0; n < 2; ++n) {
            const BoardAddress r = playerRecord(n);
            const u8 action = read8(r + PlayerField::kAction);
            // The action byte is judged only while the routine byte is 2 and the mode is 0; in
            // other states the same values are ignored.
            const bool active = read8(r + PlayerField::kRoutine) == 2 && read8(r + PlayerField::kMode) == 0;
            if (active && (action == 0x0A || action == 0x0E || action == 0x10)) {
                std::ostringstream out;
                out << "record " << n << " in action 0x" << std::hex << int{action} << " without input";
                return atFrame(frame, out.str());
            }
        }
    }
    return {};
}

} // namespace chars1

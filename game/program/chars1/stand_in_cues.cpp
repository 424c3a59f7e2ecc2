/*
 * Replays each listed wait against the frame lists stored in the built image and gathers a line of
 * text for each one that cannot end. An animation is first unrolled into its distinct frames plus
 * the index its loop returns to, so that a wait becomes a search over a finite list. The search
 * for one wait starts from where the last met wait left off, which makes the order of the list
 * part of its meaning. The image and the character table must be filled before the check runs,
 * since both are read through board addresses.
 */
#include "game/program/chars1/stand_in_cues.h"

#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/players_data.h"

#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace board::standin {

// Apart from the other files of a unity batch.
namespace cuecheck {
namespace {

// Far more frames than any animation has: a walk that gets this far follows broken links.
constexpr u32 kMostFrames = 1024;
// The offset of each of the player's tables (0, 1, 2, attack frames) in a variant of the block.
constexpr u32 kTableInBlock[4] = {0, 8, 4, 12};

// Whether `bytes` bytes from `address` on lie inside the converted data; a span that ends exactly
// at its end passes. The lower bound is tested first, so the unsigned subtraction cannot wrap.
bool inImage(BoardAddress address, u32 bytes) {
    return address >= kConvertedGameDataBase &&
           address - kConvertedGameDataBase <= kConvertedGameDataSize - bytes;
}

// The frames an animation plays, in order, and where its loop (if any) goes back to.
struct Frames {
    std::vector<BoardAddress> frames;
    // Index into `frames`, empty when the animation stops on its last frame. If the third of three
    // frames links back to the second, this is 1.
    std::optional<size_t> loopStart;
};

// Follows slot, block, table and animation offset to the first frame, then walks on until a frame
// repeats or ends the animation. Each address is checked before it is read, so a bad pointer gives
// nullopt rather than a stray read.
std::optional<Frames> framesOf(u32 slot, u32 table, u32 animation) {
    if (slot >= kCharacterSlotCount || table >= 4)
        return std::nullopt;
    const BoardAddress block =
        characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), slot);
    if (!inImage(block, 16))
        return std::nullopt;
    const BoardAddress base = read32(block + kTableInBlock[table]);
    if (!inImage(base, 2 * (animation + 1)))
        return std::nullopt;
    // Table entries are signed 16-bit offsets from the table's own start, so an animation may also
    // lie before its table.
    BoardAddress frame = base + static_cast<u32>(signExtendWord(read16(base + 2 * animation)));
    Frames out;
    std::map<BoardAddress, size_t> seen;
    while (out.frames.size() < kMostFrames) {
        // The 4 extra bytes are the link that follows a linked frame; they are required of every
        // frame, linked or not.
        if (!inImage(frame, kFrameSize + 4))
            return std::nullopt;
        if (const auto again = seen.find(frame); again != seen.end()) {
            out.loopStart = again->second;
            return out;
        }
        seen.emplace(frame, out.frames.size());
        out.frames.push_back(frame);
        const u8 flags = read8(frame + 1);
        // The link is tested first: a frame with both flags goes on through its link instead of
        // ending the animation.
        if ((flags & kLinkedFrame) != 0)
            frame = read32(frame + kFrameSize);
        else if ((flags & kLastFrame) != 0)
            return out;
        else
            frame += kFrameSize;
    }
    return std::nullopt;
}

// The byte is held unsigned, so its sign is read from bit 7: 0x7F counts as positive, 0x80 as
// negative.
bool meets(const CueWait& w, BoardAddress frame) {
    const u8 v =
        read8(frame + (w.field == CueField::event ? PlayerFrame::kFrameWord : PlayerFrame::kFollowUp));
    switch (w.test) {
    case CueTest::equals:
        return v == w.value;
    case CueTest::nonzero:
        return v != 0;
    case CueTest::zero:
        return v == 0;
    case CueTest::negative:
        return (v & 0x80) != 0;
    case CueTest::notNegative:
        return (v & 0x80) == 0;
    case CueTest::positive:
        return v != 0 && (v & 0x80) == 0;
    }
    return false;
}

std::string wanted(const CueWait& w) {
    const char* field = w.field == CueField::event ? "event" : "cue";
    char text[48];
    switch (w.test) {
    case CueTest::equals:
        std::snprintf(text, sizeof text, "%s 0x%02X", field, w.value);
        break;
    case CueTest::nonzero:
        std::snprintf(text, sizeof text, "a nonzero %s", field);
        break;
    case CueTest::zero:
        std::snprintf(text, sizeof text, "a zero %s", field);
        break;
    case CueTest::negative:
        std::snprintf(text, sizeof text, "a negative %s", field);
        break;
    case CueTest::notNegative:
        std::snprintf(text, sizeof text, "a %s that is not negative", field);
        break;
    case CueTest::positive:
        std::snprintf(text, sizeof text, "a positive %s", field);
        break;
    }
    return text;
}

std::string moveName(u8 move) {
    switch (move) {
    case kGroundAttackMove:
        return "ground attack";
    case kAirAttackMove:
        return "air attack";
    case kThrowMove:
        return "throw";
    case kWinPoseMove:
        return "win pose";
    case kEntranceMove:
        return "entrance";
    case kPoseMove:
        return "pose";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", move);
        return text;
    }
    }
}

} // namespace
} // namespace cuecheck

std::string checkCueWaits(std::span<const CueWait> waits) {
    using namespace cuecheck;
    // The wait before, when it was met: its slot, move and animation and the frame that met it.
    struct Place {
        u8 slot = 0, move = 0, table = 0, animation = 0;
        size_t frame = 0;
        bool met = false;
    };
    // The phase is not kept here, because successive phases of a move carry on through the same
    // animation.
    Place before;
    std::string faults;
    for (const CueWait& w : waits) {
        char where[64];
        std::snprintf(where, sizeof where, ": table %u animation %u ", w.table, w.animation);
        const std::string head =
            "slot " + std::to_string(w.slot) + " move " + moveName(w.move) + " phase " + w.phase + where;
        const std::optional<Frames> frames = framesOf(w.slot, w.table, w.animation);
        if (!frames) {
            faults += head + "is missing or its frames run out of the image\n";
            // With no frames to go on from, the next wait starts at frame 0.
            before = Place{};
            continue;
        }
        const bool goesOn = before.met && before.slot == w.slot && before.move == w.move &&
                            before.table == w.table && before.animation == w.animation;
        const size_t count = frames->frames.size();
        // Without `later` the frame that met the last wait may meet this one too.
        size_t from = goesOn ? before.frame + (w.later ? 1 : 0) : 0;
        // Past the end of a loop the animation comes round to the loop's start.
        if (from >= count && frames->loopStart)
            from = *frames->loopStart;
        // With 4 frames, a loop to 1 and `from` 3, frame 3 is tried first, then 1 and 2; frame 0
        // is not played again. Without a loop, a `from` past the end finds nothing.
        std::optional<size_t> found;
        for (size_t i = from; i < count && !found; ++i)
            if (meets(w, frames->frames[i]))
                found = i;
        // A loop comes round again: its frames before `from` follow too.
        if (!found && frames->loopStart && from > *frames->loopStart)
            for (size_t i = *frames->loopStart; i < from && !found; ++i)
                if (meets(w, frames->frames[i]))
                    found = i;
        if (!found) {
            faults += head + "never gives " + wanted(w);
            if (from > 0)
                faults += " from frame " + std::to_string(from) + " on";
            faults += "\n";
            // `before` keeps the last wait that was met, so one failure does not move the starting
            // point of the waits after it.
            continue;
        }
        before = Place{w.slot, w.move, w.table, w.animation, *found, true};
    }
    return faults;
}

} // namespace board::standin

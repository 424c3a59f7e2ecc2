/*
 * Moves the main layer's position words so that the view tracks up to two followed records, once
 * per updateMainLayer call. Both axes take their records from followedRecords, then compare the
 * records' extent with the layer position and step toward it within the layer's limits. The layer
 * offset is added last, on one path or the other: together with the limit when a move stops there,
 * otherwise at the end of the axis function.
 */
#include "game/program/base/player_fields.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/effects/stage_local.h"

#include <algorithm>
#include <optional>

namespace board {

using namespace stage;

namespace {

// cameraXSources and cameraYSources (one set) by fightState / 2: the records the camera follows.
// With a third record, it stands in for the first or the second when that one is left out.
struct CameraSources {
    s32 first, second, third; // 0: none
};
constexpr CameraSources kCameraSources[4] = {
    {0x400, 0x800, 0},
    {0x400, 0xC00, 0x1000},
    {0x800, 0xC00, 0x1000},
    {0x400, 0x800, 0xC00},
};

// Distances from layerX. Between 96 and 288 lies a band 192 wide in which the followed extent
// causes no movement; its middle is kCentre, which is also the span from which the band no longer
// suffices. followPlayersY reuses the 96 as its resting distance.
constexpr s16 kCloseLeft = 96;
constexpr s16 kCloseRight = 288;
constexpr s16 kCentre = 192;
constexpr s16 kCameraStep = 5;

// The zero test comes first, so an empty slot is never used as a base address for the flag read.
bool followed(s32 record) {
    return record != 0 && byteAt(record + static_cast<s32>(PlayerField::kCameraExcluded)) == 0;
}

// The records that the camera follows this frame: none, one or two.
struct Followed {
    s32 records[2];
    u32 count;
};
std::optional<Followed> followedRecords() {
    const u16 fightState = wordAt(WorkRamGlobals::kFightState);
    // Only 0, 2, 4 and 6 index the four sets. Callers return on nullopt, leaving the axis
    // unchanged without even the offset.
    if (fightState >= 8 || (fightState & 1) != 0) {
        failProgramInvariant("fightState past cameraXSources", fightState);
        return std::nullopt;
    }
    const CameraSources& set = kCameraSources[fightState / 2];
    // With fightState 2, if 0x400 and 0xC00 are both left out and 0x1000 is followed, the result
    // is 0x1000 once: thirdUsed keeps it from filling both places.
    const bool thirdFree = followed(set.third);
    Followed out{{0, 0}, 0};
    bool thirdUsed = false;
    for (s32 record : {set.first, set.second}) {
        if (followed(record)) {
            out.records[out.count++] = record;
        } else if (thirdFree && !thirdUsed) {
            out.records[out.count++] = set.third;
            thirdUsed = true;
        }
    }
    return out;
}

s16 recordWord(s32 record, u32 field) {
    return static_cast<s16>(wordAt(record + static_cast<s32>(field)));
}

// Moves layerX by `amount` toward `right`, at most kCameraStep; true when it stopped at a limit.
bool moveCamera(bool right, s16 amount) {
    const s16 step = std::min(amount, kCameraStep);
    s16 x = selfWord(F::kLayerX);
    if (right) {
        x = static_cast<s16>(x + step);
        if (x >= selfWord(F::kLimitMaxX)) {
            // The offset is included here, so a caller that gets true must not add it again.
            setSelf16(F::kLayerX, self16(F::kLimitMaxX) + self16(F::kLayerOffsetX));
            return true;
        }
    } else {
        x = static_cast<s16>(x - step);
        if (x <= selfWord(F::kLimitMinX)) {
            setSelf16(F::kLayerX, self16(F::kLimitMinX) + self16(F::kLayerOffsetX));
            return true;
        }
    }
    setSelf16(F::kLayerX, static_cast<u16>(x));
    return false;
}

} // namespace

void followPlayersX() {
    // While the hold byte is set, tracking and limits are skipped and only the offset is applied.
    if (byteAt(WorkRamGlobals::kCameraHoldAll) == 0) {
        const std::optional<Followed> records = followedRecords();
        if (!records)
            return;
        s16 left, right;
        if (records->count == 0) {
            // Stands in for an empty extent; if the shown and layer positions agree, it falls
            // mid-band and nothing moves.
            left = right = static_cast<s16>(selfWord(F::kShownX) + kCentre);
        } else {
            left = 0x7FFF;
            right = -0x8000;
            for (u32 n = 0; n < records->count; ++n) {
                const s16 x = recordWord(records->records[n], PlayerField::kX);
                const s16 half = recordWord(records->records[n], PlayerField::kHalfWidth);
                left = std::min(left, static_cast<s16>(x - half));
                right = std::max(right, static_cast<s16>(x + half));
            }
        }
        const s16 layerX = selfWord(F::kLayerX);
        bool stopped = false;
        // The unsigned cast keeps a span above 32767 counted as wide instead of negative.
        if (static_cast<u16>(right - left) >= kCentre) {
            // Wide spans are centred: left 100, right 500 and layerX 96 give 300 - 96 - 192 = 12,
            // so layerX steps by 5 to 101.
            const s16 target = static_cast<s16>(((left + right) >> 1) - layerX - kCentre);
            stopped = moveCamera(target >= 0, static_cast<s16>(target >= 0 ? target : -target));
        } else if (const s16 pastRight = static_cast<s16>(right - layerX - kCloseRight); pastRight >= 0) {
            stopped = moveCamera(true, pastRight);
        } else if (const s16 pastLeft = static_cast<s16>(left - layerX - kCloseLeft); pastLeft <= 0) {
            stopped = moveCamera(false, static_cast<s16>(-pastLeft));
        }
        if (stopped)
            return;
    }
    setSelf16(F::kLayerX, self16(F::kLayerX) + self16(F::kLayerOffsetX));
}

void followPlayersY() {
    if (byteAt(WorkRamGlobals::kCameraHoldAll) == 0) {
        const std::optional<Followed> records = followedRecords();
        if (!records)
            return;
        s16 top = -0x8000;
        if (records->count == 0)
            top = static_cast<s16>(selfWord(F::kShownX) + 40);
        for (u32 n = 0; n < records->count; ++n)
            top = std::max(top, recordWord(records->records[n], PlayerField::kY));
        // The largest Y among the records decides. With layerY 10 and top 120, d is 14 and layerY
        // becomes 11: this axis moves one unit per call whatever the distance.
        const s16 d = static_cast<s16>(top - selfWord(F::kLayerY) - kCloseLeft);
        if (d > 0) {
            const s16 y = static_cast<s16>(selfWord(F::kLayerY) + 1);
            if (y >= selfWord(F::kLimitMaxY)) {
                setSelf16(F::kLayerY, self16(F::kLimitMaxY) + self16(F::kLayerOffsetY));
                return;
            }
            setSelf16(F::kLayerY, static_cast<u16>(y));
        } else if (d < 0) {
            const s16 y = static_cast<s16>(selfWord(F::kLayerY) - 1);
            if (y <= selfWord(F::kLimitMinY)) {
                setSelf16(F::kLayerY, self16(F::kLimitMinY) + self16(F::kLayerOffsetY));
                return;
            }
            setSelf16(F::kLayerY, static_cast<u16>(y));
        }
    }
    setSelf16(F::kLayerY, self16(F::kLayerY) + self16(F::kLayerOffsetY));
}

void updateMainLayer() {
    // An inactive layer keeps both position words, with no offset added.
    if (self8(F::kLayerActive) == 0)
        return;
    followPlayersX();
    followPlayersY();
}

} // namespace board

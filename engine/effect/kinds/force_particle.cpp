/*
 * Keeps the trail of a line wind and finds the places a wind is given between two updates. The
 * history holds absolute positions, newest first, while the two track halves hold the same points
 * relative to the particle. Each step pushes a position and rebuilds the current half; head and
 * tail then add each half's own particle position back and blend.
 */
#include "engine/effect/kinds/force_particle.h"

namespace {
Vector4 lerpPoint(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}
} // namespace

u32 forceExtraBytes(u8 windType, u8 blockPointCount) {
    switch (static_cast<ForceWindType>(windType)) {
    case ForceWindType::Direction:
        return sizeof(ForceDirectionState);
    case ForceWindType::Line:
        return ForceLineHistory::bytesFor(forceLinePointCount(blockPointCount));
    default:
        return 0;
    }
}

Vector4 forcePointAt(const ParticleRecord& particle, f32 t) {
    return lerpPoint(particle.mPos[particle.previousHalf()], particle.mPos[particle.currentHalf()], t);
}

// Filling every entry with the birth position gives a line of zero length, which grows over the
// first mCount - 1 steps.
void ForceLineHistory::init(const Vector4& position) {
    for (u32 i = 0; i < mCount; ++i) {
        trackAt(0, i) = {};
        trackAt(1, i) = {};
        historyAt(i) = {position.x, position.y, position.z, 0.0f};
    }
}

void ForceLineHistory::step(u32 currentHalf, const Vector4& position) {
    // Runs from the oldest entry down so that none is overwritten before it is copied. mCount must
    // be at least 1, as the unsigned mCount - 1 would wrap. With x history 5, 3, 2 and new
    // position 6, the history becomes 6, 5, 3 and the tracks 0, -1, -3.
    for (u32 i = mCount - 1; i > 0; --i)
        historyAt(i) = historyAt(i - 1);
    historyAt(0) = {position.x, position.y, position.z, 0.0f};
    for (u32 i = 0; i < mCount; ++i) {
        const Vector4& h = historyAt(i);
        trackAt(currentHalf, i) = {h.x - position.x, h.y - position.y, h.z - position.z, 0.0f};
    }
}

// The tracks need no shift because they are relative to the particle.
void ForceLineHistory::shift(const Vector3& offset) {
    for (u32 i = 0; i < mCount; ++i) {
        Vector4& h = historyAt(i);
        h.x += offset.x;
        h.y += offset.y;
        h.z += offset.z;
    }
}

Vector4 ForceLineHistory::endAt(u32 entry, u32 previousHalf, u32 currentHalf, const Vector4& previousPosition,
                                const Vector4& currentPosition, f32 t) const {
    const Vector4& p = track(previousHalf, entry);
    const Vector4& c = track(currentHalf, entry);
    // Each offset goes with the position of its own half. A tail offset of -3 at x 5 and again at
    // x 6 gives 2 and 3, so 2.5 at t 0.5.
    const Vector4 from{p.x + previousPosition.x, p.y + previousPosition.y, p.z + previousPosition.z, 0.0f};
    const Vector4 to{c.x + currentPosition.x, c.y + currentPosition.y, c.z + currentPosition.z, 0.0f};
    return lerpPoint(from, to, t);
}

Vector4 ForceLineHistory::head(u32 previousHalf, u32 currentHalf, const Vector4& previousPosition,
                               const Vector4& currentPosition, f32 t) const {
    return endAt(0, previousHalf, currentHalf, previousPosition, currentPosition, t);
}

Vector4 ForceLineHistory::tail(u32 previousHalf, u32 currentHalf, const Vector4& previousPosition,
                               const Vector4& currentPosition, f32 t) const {
    return endAt(mCount - 1, previousHalf, currentHalf, previousPosition, currentPosition, t);
}

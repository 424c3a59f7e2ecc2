#pragma once

// The force kind's particles: each one carries a grass wind (a point, a direction or a line) that
// the generator writes every frame. Here are the block layout, the per-particle areas behind the
// record and the line wind's history of positions; the units are the generator's.

#include "engine/effect/generator/particle_record.h"

// Fields of the force particle block (offsets from the block start).
namespace ForceParticleBlock {
inline constexpr u32 kGrassWindPath = 64;  // 64 bytes, zero-terminated (empty: no animation)
inline constexpr u32 kWindType = 128;      // byte, ForceWindType
inline constexpr u32 kPointCount = 129;    // byte: the line's stored positions
inline constexpr u32 kWindGroup = 132;     // u32
inline constexpr u32 kOrientation = 136;   // u32: bits 0-3 wind axis, 4-7 order, 8-11 alignment
inline constexpr u32 kRotationTrack = 140; // u32: offset of the rotation track
inline constexpr u32 kStartRotation = 144; // 3 x (base, range)
inline constexpr u32 kRotationRate = 168;  // 3 x (base, range)
inline constexpr u32 kBlockBytes = 192;
} // namespace ForceParticleBlock

enum class ForceWindType : u8 { Point = 0, Direction = 1, Line = 2 };

// The positions a line wind keeps for the block's point count. A count of 0 would leave the
// history without an entry to read the head from, so it is taken as 1.
inline u32 forceLinePointCount(u8 blockCount) {
    return blockCount == 0 ? 1u : blockCount;
}

// The direction wind's area behind the record.
struct ForceDirectionState {
    Vector4 mDirection[2]; // motion direction, by half
    Vector4 mRotation[2];  // angles, by half
    Vector4 mRate;         // angles per step
};
static_assert(sizeof(ForceDirectionState) == 80);

// The bytes behind the record for `windType` (point and unknown types: none).
u32 forceExtraBytes(u8 windType, u8 blockPointCount);

// The point wind's place at interpolation weight `t`: the particle's position between its previous
// (t 0) and current (t 1) half, w 0.
Vector4 forcePointAt(const ParticleRecord& particle, f32 t);

// The line wind's area behind the record, over 3 x n vectors the caller owns: the relative track of
// each half (n vectors each), then the absolute positions, newest first.
class ForceLineHistory {
public:
    static u32 bytesFor(u32 n) { return 3u * n * static_cast<u32>(sizeof(Vector4)); }

    // `area` holds bytesFor(n) bytes, 16-aligned; n at least 1.
    ForceLineHistory(void* area, u32 n) : mpVectors(static_cast<Vector4*>(area)), mCount(n) {}

    // A new particle at `position`: both tracks zero, every history entry the position.
    void init(const Vector4& position);
    // One step of a particle now at `position`: the history moves back one and takes the position;
    // the current half's track (`currentHalf`) becomes each entry relative to it.
    void step(u32 currentHalf, const Vector4& position);
    // The history moved with an origin shift (the tracks are relative and stay).
    void shift(const Vector3& offset);

    // The wind's ends at weight `t` between the previous half (`previousHalf`, position
    // `previousPosition`) and the current one.
    Vector4 head(u32 previousHalf, u32 currentHalf, const Vector4& previousPosition,
                 const Vector4& currentPosition, f32 t) const;
    Vector4 tail(u32 previousHalf, u32 currentHalf, const Vector4& previousPosition,
                 const Vector4& currentPosition, f32 t) const;

    const Vector4& history(u32 i) const { return mpVectors[2u * mCount + i]; }
    const Vector4& track(u32 half, u32 i) const { return mpVectors[half * mCount + i]; }
    u32 count() const { return mCount; }

private:
    Vector4 endAt(u32 entry, u32 previousHalf, u32 currentHalf, const Vector4& previousPosition,
                  const Vector4& currentPosition, f32 t) const;
    Vector4& historyAt(u32 i) { return mpVectors[2u * mCount + i]; }
    Vector4& trackAt(u32 half, u32 i) { return mpVectors[half * mCount + i]; }

    Vector4* mpVectors;
    u32 mCount;
};

// The path vertex routines: particles that travel along the draw strip (routine 3), the
// generator's rope (4), a position track (5) or one axis (6) instead of integrating a velocity,
// and leave the path at its end by dying, stopping or flying on ballistically.

#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_motion_local.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_unit.h"

#include <cmath>
#include <cstring>

using namespace motion_local;

namespace particle_paths {

// The path block (after the 32-byte header).
constexpr u32 kPathSpeed = 32;
constexpr u32 kPathAcceleration = 36;
constexpr u32 kPathAngleRandoms = 48;
constexpr u32 kPathSpeedRandom = 60;
constexpr u32 kPathMotionFlags = 68;
constexpr u32 kPathReleaseCountdown = 70;
// Two floats, one for each particle half, at 72 and 76. The routines index it as kPathDistance + 4
// * half, so the next field cannot start before 80.
constexpr u32 kPathDistance = 72;
constexpr u32 kPathSpawnCopy = 80;
constexpr u32 kPathChainAngles = 96; // routine 4
constexpr u32 kPathAngles = 112;
// Search position in the length table, again one float for each half (128 and 132). It is a sample
// index with a fraction, not a distance.
constexpr u32 kPathCursor = 128;
constexpr u32 kPathStationCount = 136;
constexpr u32 kPathStation = 138;
// Shares its bytes with the two cursors. This works because routine 5 follows a timed track and
// never searches the length table.
constexpr u32 kPathTrackRandoms = 128; // routine 5

// Bits of the motion flags.
constexpr u16 kPathModeBit = 0x1;
constexpr u16 kPathRotate = 0x2;
constexpr u16 kPathAngleTrack = 0x10;
constexpr u16 kPathAngleKeys28 = 0x20;
constexpr u16 kPathSpeedTrack = 0x40;
constexpr u16 kPathFallTrack = 0x80;
constexpr u16 kPathStepForward = 0x800;
constexpr u16 kPathStepBackward = 0x1000;

// The draw block.
constexpr u32 kPathDrawAngles = 16;
constexpr u32 kPathDrawSpeed = 40;
constexpr u32 kPathDrawAngleTrack = 56;
constexpr u32 kPathDrawSpeedTrack = 58;
constexpr u32 kPathDrawEndFlags = 64;
constexpr u32 kPathDrawCountdownTrack = 66;
constexpr u32 kPathDrawCountdownBase = 68;
constexpr u32 kPathDrawCountdownRange = 70;
constexpr u32 kPathDrawAcceleration = 72;
constexpr u32 kPathDrawDistance = 112;
// The same word holds a float distance for the other routines and a track offset here, so it must
// not be read before the routine is known. The word at 120 is shared in the same way by the strip
// word and the axis length.
constexpr u32 kPathDrawPositionTrack = 112; // routine 5
constexpr u32 kPathDrawStripWord = 120;
constexpr u32 kPathDrawAxisLength = 120; // routine 6
constexpr u32 kPathDrawStripPart = 122;
constexpr u32 kPathDrawStripSamples = 124;
constexpr u32 kPathDrawStationBase = 200;
constexpr u32 kPathDrawStationRange = 202;
// Bits of the end flags.
constexpr u32 kPathEndReleaseMask = 0xFF;
constexpr u32 kPathEndZeroCountdown = 1u << 8;
constexpr u32 kPathEndDies = 1u << 9;
constexpr u32 kPathEndFrameBit1 = 1u << 10;
constexpr u32 kPathEndStepForward = 1u << 11;
constexpr u32 kPathEndStepped = (1u << 11) | (1u << 12);
// The strip word.
constexpr u32 kPathStripClosed = 1u << 11;
constexpr u32 kPathStripOnModel = 1u << 14;
// An angle track of 28-byte keys.
constexpr u32 kPathTrackAngleKeys = 1u << 8;
// The collision sub-block's flags: no collision on the path.
constexpr u32 kPathCollisionOff = 1u << 11;

constexpr u32 kPathExtraHeader = 32;
constexpr u32 kPathExtraMaxLength = 28;

// Result and frame bits.
constexpr u32 kPathEndReached = 0x400;
constexpr u32 kPathFinishing = 0x800;
constexpr u32 kPathFrameEndBit = 0x2;
constexpr u32 kPathFrameMoved = 0x180;
constexpr u32 kPathFrameAdvancedStart = 0x4000;

constexpr u32 kPathGenChainHalf = 1u << 8;
constexpr u32 kPathGenChainPreviousHalf = 1u << 9;

// Goes through memcpy, so a field may be read as any plain type at any offset without alignment or
// aliasing trouble. There is no bounds check: the caller's offset and type must match what was
// stored.
template <typename T> T pathGet(const u8* block, u32 at) {
    T v{};
    std::memcpy(&v, block + at, sizeof v);
    return v;
}
template <typename T> void pathPut(u8* block, u32 at, T v) {
    std::memcpy(block + at, &v, sizeof v);
}

u32 pathAnglesAt(u32 routine) {
    return routine == 4 ? kPathChainAngles : kPathAngles;
}

// The draw strip part's sample count S (only as many as the extra block's table holds) and the
// table; S is 0 without a part or a table.
struct PathLengthTable {
    // Running lengths along the strip, pointing into the generator's extra block and not owned
    // here. The last entry is the length of the whole path.
    const f32* mpLengths = nullptr;
    u32 mSamples = 0;
    u32 mPoints = 0;
};

PathLengthTable pathLengthTable(cParticleGenerator& gen) {
    PathLengthTable t;
    const rEffectStrip* strip = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpDrawStrip : nullptr;
    u32 triangles = 0;
    if (gen.mpVertexExtra == nullptr || strip == nullptr ||
        !strip->partCounts(gen.mDrawBlock.u16At(kPathDrawStripPart), &t.mPoints, &triangles) ||
        t.mPoints == 0)
        return t;
    const bool closed = (gen.mDrawBlock.u32At(kPathDrawStripWord) & kPathStripClosed) != 0;
    // A closed strip has one more segment, leading from the last point back to the first. With 5
    // points and 8 samples a segment, an open strip needs 32 entries and a closed one 40. The
    // product is taken in 64 bits so that large counts cannot wrap round and pass the size test
    // below.
    const u64 S = u64{closed ? t.mPoints : t.mPoints - 1} * gen.mDrawBlock.u32At(kPathDrawStripSamples);
    // When the table does not fit, mPoints stays filled in while mSamples stays 0. Callers
    // therefore still know the points but must treat the path as having no length.
    if (S * sizeof(f32) > gen.calcNodeVertexSize())
        return t;
    t.mpLengths = reinterpret_cast<const f32*>(gen.mpVertexExtra + kPathExtraHeader);
    t.mSamples = static_cast<u32>(S);
    return t;
}

f32 pathTotalLength(cParticleGenerator& gen) {
    const PathLengthTable t = pathLengthTable(gen);
    return t.mSamples > 0 ? t.mpLengths[t.mSamples - 1] : 0.0f;
}

} // namespace particle_paths

using namespace particle_paths;

// Turns a point local to the path into the particle's position: rotate by the stored angles, then
// place relative to the spawn record. Flags, angles and spawn copy are all read from the vertex
// block, so they must be stored before any call.
Vector4 cParticleGenerator::placePathPoint(const u8* vertexBlock, const Vector4& local) {
    Vector4 L = xyz0(local);
    if ((pathGet<u16>(vertexBlock, kPathMotionFlags) & kPathRotate) != 0) {
        const Vector4 angles = pathGet<Vector4>(vertexBlock, kPathAngles);
        Matrix44 r;
        eulerToMatrix(r, asVector3(angles), mGenFlags & 0xFu);
        L = rotateByMatrix(L, r);
    }
    ParticleSpawnParams spawn{};
    std::memcpy(static_cast<void*>(&spawn), vertexBlock + kPathSpawnCopy, kStripSpawnRecordBytes);
    // With a spawn strip the placement is left to placeOnStripModel, and the joint scale and
    // matrix below are not applied here.
    if (mpElementInfo != nullptr && mpElementInfo->mpStrip != nullptr) {
        Vector4 out;
        placeOnStripModel(out, spawn, asVector3(L));
        return xyz0(out);
    }
    const Vector4 s = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    // The spawn position is added before scaling, so the joint scale stretches both. A spawn x of
    // 2, a local x of 1 and a scale of 3 give 9 before the joint's rotation and translation.
    const Vector4 p = plus3(spawn.mPosition, L);
    const Vector4 scaled{p.x * s.x, p.y * s.y, p.z * s.z, 0.0f};
    if (mpJointSlot == nullptr)
        return scaled;
    const Matrix44& J = mpJointSlot->mPrimaryMatrix;
    return plus3(rotateByMatrix(scaled, J), {J.m[3][0], J.m[3][1], J.m[3][2], 0.0f});
}

// Converts the distance stored for one half into a sample index, then into a segment and a
// fraction, and samples the strip there. Distance and cursor of that half are written back. When
// there is no strip, table or point it returns 0 without touching out, so the caller's earlier
// value survives.
u32 cParticleGenerator::evalStripPathPoint(u8* vertexBlock, Vector4& out, u32 half) {
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpDrawStrip : nullptr;
    if (mpVertexExtra == nullptr || strip == nullptr)
        return 0;
    const u32 h = half & 1u;
    const u32 word = mDrawBlock.u32At(kPathDrawStripWord);
    uModel* model = nullptr;
    if (mpOwner != nullptr && mpOwner->mpParent != nullptr && (word & kPathStripOnModel) != 0 &&
        (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) != 0) {
        model = static_cast<uModel*>(mpOwner->mpParent);
        pathPut<f32>(vertexBlock, kPathCursor + 4 * h, 0.0f);
    }
    const u32 part = mDrawBlock.u16At(kPathDrawStripPart);
    const PathLengthTable path = pathLengthTable(*this);
    const u32 count = path.mPoints;
    if (count == 0)
        return 0; // refused at the start; nothing to sample
    const bool closed = (word & kPathStripClosed) != 0;
    const u32 samples = mDrawBlock.u32At(kPathDrawStripSamples);
    const u32 n = closed ? count : count - 1;
    const u32 S = path.mSamples;
    const f32* table = path.mpLengths;
    const f32 B = S > 0 ? table[S - 1] : 0.0f;
    f32 d = pathGet<f32>(vertexBlock, kPathDistance + 4 * h);
    f32 e = 0.0f;
    u32 result = 0;
    if (B > 0.0f) {
        const f32 cursor = pathGet<f32>(vertexBlock, kPathCursor + 4 * h);
        if (closed) {
            // Wraps the distance into the loop from either side: with a length of 10, 23 becomes 3
            // and -3 becomes 7. The search starts from 0 because a wrap can put the distance
            // behind the old cursor.
            d = d >= 0.0f ? std::fmod(d, B) : B - std::fmod(-d, B);
            e = countKeysToTime(table, S, d, 0.0f);
        } else if (d < 0.0f) {
            // Before the start of an open strip the point rests on the first point, but the
            // negative distance is kept. A particle with positive speed thus waits there until its
            // distance reaches 0.
            e = 0.0f;
        } else if (d >= B) {
            // An index of S selects the last point further down. The distance itself is not
            // clamped, and only this branch reports the end, so a closed strip never does.
            e = static_cast<f32>(S);
            result = kPathEndReached;
        } else {
            e = countKeysToTime(table, S, d, cursor);
        }
        if (closed)
            pathPut<f32>(vertexBlock, kPathCursor + 4 * h, 0.0f);
    }
    // Storing the wrapped value keeps the distance on a closed strip from growing without limit
    // and losing float precision.
    pathPut<f32>(vertexBlock, kPathDistance + 4 * h, d);
    if (!(closed && B > 0.0f))
        pathPut<f32>(vertexBlock, kPathCursor + 4 * h, e);

    const Vector3 scale{m3DScale.x, m3DScale.y, m3DScale.z, 0.0f};
    Vector4 L{};
    // If S is 0, e is 0 too and this test fails, so the divisions by samples below are never
    // reached with a zero count.
    if (e < static_cast<f32>(S)) {
        const u32 k = static_cast<u32>(e);
        const u32 O = k / samples;
        const u32 P = k % samples;
        // Position inside segment O, from 0 to 1. With 8 samples a segment and e = 19.5, k is 19,
        // O is 2, P is 3 and t is 3.5 / 8 = 0.4375.
        const f32 t = (e - static_cast<f32>(k) + static_cast<f32>(P)) / static_cast<f32>(samples);
        const u32 mode = word & 0xFFu;
        const u32 a = O % count, b = (O + 1) % count, c = (O + 2) % count;
        // The curved modes fall back to a straight line where an open strip lacks the points they
        // need. With 5 points and O = 3, c wraps to 0, so b < c fails and mode 2 becomes linear
        // for the last segment. Mode 3 needs 4 points unless the strip is closed. Any other mode
        // value leaves L at the origin.
        if (mode == 1 || (mode == 2 && !closed && !(b < c)) || (mode == 3 && !closed && count < 4)) {
            strip->lerpPlacedPosition(part, scale, model, mPartIndex, a, b, t, &L);
        } else if (mode == 2) {
            strip->hermitePlacedPosition(part, scale, model, mPartIndex, a, b, c, t, &L);
        } else if (mode == 3) {
            // The four control points, with neighbour giving the place of the segment's start
            // point among them. On a closed strip of 5 points, segment 0 uses 4, 0, 1, 2.
            u32 idx[4];
            u32 neighbour = 1;
            if (closed) {
                for (u32 i = 0; i < 4; ++i)
                    idx[i] = (O + count - 1 + i) % count;
            } else {
                // An open strip shifts the window inward at its ends instead of wrapping. With 5
                // points, segment 0 uses 0 to 3 with neighbour 0, segment 2 uses 1 to 4 with
                // neighbour 1, and segment 3 uses 1 to 4 with neighbour 2.
                neighbour = O == 0 ? 0u : (O + 1 == n ? 2u : 1u);
                for (u32 i = 0; i < 4; ++i)
                    idx[i] = O - neighbour + i;
            }
            strip->splinePlacedPosition(part, scale, model, mPartIndex, idx, neighbour, t, &L);
        }
    } else {
        strip->getPlacedPosition(part, scale, model, mPartIndex, count - 1, &L);
    }
    // A point sampled on the model is taken as final. Sending it through placePathPoint as well
    // would add the spawn placement on top.
    out = model != nullptr ? xyz0(L) : placePathPoint(vertexBlock, L);
    return result;
}

// The first three floats of the extra block scale the track's value on each axis; without that
// block the scale is 1. The result is always 0, since the end of a track is detected from its key
// status in evalPathPoint.
u32 cParticleGenerator::evalTrackPathPoint(const u8* vertexBlock, const Vector4& local, Vector4& out) {
    Vector4 s{1.0f, 1.0f, 1.0f, 0.0f};
    if (mpVertexExtra != nullptr)
        s = {pathGet<f32>(mpVertexExtra, 0), pathGet<f32>(mpVertexExtra, 4), pathGet<f32>(mpVertexExtra, 8),
             0.0f};
    out = placePathPoint(vertexBlock, {local.x * s.x, local.y * s.y, local.z * s.z, 0.0f});
    return 0;
}

// Places the point at the stored distance along one axis of the path's local space. The usable
// length is the axis length times a factor from the extra block; without that block it is 0, so
// any positive distance is already past the end.
u32 cParticleGenerator::evalAxisLinePoint(u8* vertexBlock, Vector4& out, u32 half) {
    const u32 h = half & 1u;
    const f32 factor = mpVertexExtra != nullptr ? pathGet<f32>(mpVertexExtra, kPathExtraMaxLength) : 0.0f;
    const f32 M = factor * mDrawBlock.f32At(kPathDrawAxisLength);
    const u32 endFlags = mDrawBlock.u32At(kPathDrawEndFlags);
    // With both settings, reaching the end releases the particle in the same update, so the
    // overshoot is kept and its last step stays full length. Otherwise a distance of 103 on a line
    // of 100 is pulled back to 100.
    const bool unclamped = (endFlags & kPathEndReleaseMask) != 0 && (endFlags & kPathEndZeroCountdown) != 0;
    f32 d = pathGet<f32>(vertexBlock, kPathDistance + 4 * h);
    u32 result = 0;
    if (d < 0.0f) {
        result = kPathEndReached;
        if (!unclamped)
            d = 0.0f;
    } else if (d > M) {
        result = kPathEndReached;
        if (!unclamped)
            d = M;
    }
    pathPut<f32>(vertexBlock, kPathDistance + 4 * h, d);
    Vector4 axis;
    axisUnitVector(axis, (mGenFlags >> 4) & 0xFu);
    out = placePathPoint(vertexBlock, {axis.x * d, axis.y * d, axis.z * d, 0.0f});
    return result;
}

// Common entry for the path kinds. previousTime picks the clock or rope half for the earlier
// position, while half picks the slot in the vertex block; the two are separate, and callers must
// pass a matching pair. An unknown routine leaves out as it was.
u32 cParticleGenerator::evalPathPoint(ParticleRecord& particle, u8* vertexBlock, Vector4& out, u32 half,
                                      u32 routine, bool previousTime) {
    switch (routine) {
    case 3:
        return evalStripPathPoint(vertexBlock, out, half);
    case 4: {
        const u32 bit = previousTime ? kPathGenChainPreviousHalf : kPathGenChainHalf;
        return placeOnChain(vertexBlock, out, half, (mGenFlags & bit) != 0 ? 1u : 0u);
    }
    case 5: {
        const u32 offset = mDrawBlock.u32At(kPathDrawPositionTrack);
        Vector4 local{};
        u32 result = 0;
        // An offset of 0 means no track: the local point stays at the origin, so the particle sits
        // at its spawn placement and never reports an end.
        if (offset != 0) {
            const KeyTrack track = KeyTrack::at(mDrawBlock, offset);
            const TrackClocks clocks = trackClocks(particle.mAge);
            const u32 t = previousTime ? selectTrackTimeC(clocks, track) : selectTrackTime(clocks, track);
            KeySegmentStatus status = KeySegmentStatus::Between;
            local = evalKeyTrackVec3(track, t, pathGet<f32>(vertexBlock, kPathTrackRandoms),
                                     pathGet<f32>(vertexBlock, kPathTrackRandoms + 4),
                                     pathGet<f32>(vertexBlock, kPathTrackRandoms + 8), &status);
            // Only the current time may report the end. The earlier position is merely being
            // rebuilt, and its status must not finish the particle.
            if (status == KeySegmentStatus::AfterLast && !previousTime)
                result = kPathEndReached;
        }
        evalTrackPathPoint(vertexBlock, local, out);
        return result;
    }
    case 6:
        return evalAxisLinePoint(vertexBlock, out, half);
    default:
        return 0;
    }
}

// Fills the path part of the vertex block and sets the first position. Random values are drawn
// from one source as the code proceeds, so adding, removing or moving a draw changes what the
// later fields receive.
void cParticleGenerator::initPathVertex(ParticleRecord& particle, u8* vertexBlock,
                                        const ParticleSpawnParams& spawn, u32 routine) {
    const EffectDataView& d = mDrawBlock;
    u16* source = spawn.mpRandomSource;
    const TrackClocks clocks = trackClocks(particle.mAge);
    u16 flags = kPathModeBit;
    if (routine != 5) {
        const u16 speedAt = d.u16At(kPathDrawSpeedTrack);
        f32 speed;
        if (speedAt != 0) {
            const KeyTrack track = KeyTrack::at(d, speedAt);
            const f32 r = spawnFloat(source);
            // The random value is kept so that later updates evaluate the track with the same
            // variation; a fresh draw each time would make the speed jitter.
            pathPut<f32>(vertexBlock, kPathSpeedRandom, r);
            speed = evalKeyTrackFloat(track, selectTrackTime(clocks, track), r);
            // A track evaluated only at birth leaves its flag clear. The stored speed is then
            // carried on by acceleration, like a speed that came from the plain base and range.
            if (!track.evaluatedAtBirth())
                flags |= kPathSpeedTrack;
        } else {
            speed = d.f32At(kPathDrawSpeed) + spawnFloat(source) * d.f32At(kPathDrawSpeed + 4);
        }
        pathPut<f32>(vertexBlock, kPathSpeed, speed);
        pathPut<f32>(vertexBlock, kPathAcceleration,
                     d.f32At(kPathDrawAcceleration) +
                         spawnFloat(source) * d.f32At(kPathDrawAcceleration + 4));
        const f32 distance = d.f32At(kPathDrawDistance) + spawnFloat(source) * d.f32At(kPathDrawDistance + 4);
        pathPut<f32>(vertexBlock, kPathDistance, distance);
        // Both halves start equal because an update reads the previous half and writes the current
        // one, whichever of them comes first.
        pathPut<f32>(vertexBlock, kPathDistance + 4, distance);
    }
    if (routine == 3) {
        pathPut<f32>(vertexBlock, kPathCursor, 0.0f);
        pathPut<f32>(vertexBlock, kPathCursor + 4, 0.0f);
        const u32 endFlags = d.u32At(kPathDrawEndFlags);
        if ((endFlags & kPathEndStepped) != 0) {
            // The cast drops the fraction of the random part. A result of 0 leaves both step flags
            // clear, so the particle moves without stations.
            const u32 count =
                d.u16At(kPathDrawStationBase) +
                static_cast<u32>(static_cast<f32>(d.u16At(kPathDrawStationRange)) * spawnFloat(source));
            pathPut<u16>(vertexBlock, kPathStationCount, static_cast<u16>(count));
            if (count != 0) {
                flags |= (endFlags & kPathEndStepForward) != 0 ? kPathStepForward : kPathStepBackward;
                u16 station = 0;
                const f32 distance = pathGet<f32>(vertexBlock, kPathDistance);
                const f32 total = pathTotalLength(*this);
                // A start before the path's beginning stays at the first station.
                if (distance > 0.0f && distance < total)
                    station = static_cast<u16>(static_cast<f32>(count) * distance / total);
                pathPut<u16>(vertexBlock, kPathStation, station);
            }
        }
    }
    // Routine 4 keeps its angles at 96, directly behind the first 16 bytes of the spawn copy.
    // Copying the longer record would run into that field.
    if (routine == 4)
        std::memcpy(vertexBlock + kPathSpawnCopy, &spawn, sizeof(Vector4));
    else
        std::memcpy(vertexBlock + kPathSpawnCopy, &spawn, kStripSpawnRecordBytes);

    // The rotation angles of the path point.
    const u32 at = pathAnglesAt(routine);
    Vector4 angles{};
    const u16 angleAt = d.u16At(kPathDrawAngleTrack);
    if (angleAt != 0) {
        const KeyTrack track = KeyTrack::at(d, angleAt);
        const u32 t = selectTrackTime(clocks, track);
        u16 liveFlags = 0;
        // The key format decides whether the three random values are integers or floats. Both use
        // the same 12 bytes, so kPathAngleKeys28 must be stored with them to let the update read
        // them back as the right type.
        if ((track.header() & kPathTrackAngleKeys) != 0) {
            u32 r[3];
            for (u32& v : r)
                v = spawnInteger(source);
            std::memcpy(vertexBlock + kPathAngleRandoms, r, sizeof r);
            angles = evalKeyTrackVec3B(track, t, r[0], r[1], r[2]);
            liveFlags = kPathAngleTrack | kPathAngleKeys28 | kPathRotate;
        } else {
            f32 r[3];
            for (f32& v : r)
                v = spawnFloat(source);
            std::memcpy(vertexBlock + kPathAngleRandoms, r, sizeof r);
            angles = evalKeyTrackVec3(track, t, r[0], r[1], r[2]);
            liveFlags = kPathAngleTrack | kPathRotate;
        }
        // A live track sets the rotate bit even if its angles are zero now, as they may change
        // later. Fixed angles set it only when at least one is nonzero, which spares the matrix
        // work.
        if (!track.evaluatedAtBirth())
            flags |= liveFlags;
        else if (angles.x != 0.0f || angles.y != 0.0f || angles.z != 0.0f)
            flags |= kPathRotate;
    } else {
        // Base and range alternate in the draw block: x uses offsets 16 and 20, y 24 and 28, z 32
        // and 36.
        for (u32 i = 0; i < 3; ++i)
            (&angles.x)[i] =
                d.f32At(kPathDrawAngles + 8 * i) + spawnFloat(source) * d.f32At(kPathDrawAngles + 8 * i + 4);
        if (angles.x != 0.0f || angles.y != 0.0f || angles.z != 0.0f)
            flags |= kPathRotate;
    }
    pathPut<Vector4>(vertexBlock, at, xyz0(angles));

    if (routine == 5) {
        f32 r[3];
        for (f32& v : r)
            v = spawnFloat(source);
        std::memcpy(vertexBlock + kPathTrackRandoms, r, sizeof r);
    }

    u32 countdown;
    if (d.u16At(kPathDrawCountdownTrack) != 0) {
        const KeyTrack track = KeyTrack::at(d, d.u16At(kPathDrawCountdownTrack));
        countdown = static_cast<u32>(
            evalKeyTrackInt(track, selectGeneratorTrackTime(clocks, track), spawnInteger(source)));
    } else {
        countdown = randomIntRange(d.u16At(kPathDrawCountdownBase), d.u16At(kPathDrawCountdownRange),
                                   spawnInteger(source));
    }
    pathPut<u16>(vertexBlock, kPathReleaseCountdown, static_cast<u16>(countdown));
    // Must come before the evaluations below, because placePathPoint reads the rotate bit from the
    // block and not from this local variable.
    pathPut<u16>(vertexBlock, kPathMotionFlags, flags);

    const u32 h = particle.currentHalf();
    Vector4 p{};
    u32 result = 0;
    // Finds a starting direction by taking one trial step along the strip. Distance, cursor and
    // station are then put back and the true start is evaluated, so the trial does not use up any
    // of the path. The end result of the trial is dropped as well.
    if (routine == 3 && (particle.mFrameFlags & kPathFrameAdvancedStart) != 0) {
        auto& block = *reinterpret_cast<StripPathVertexBlock*>(vertexBlock);
        const f32 startDistance = block.mPathDistance[h];
        const u16 startStation = block.mStation;
        block.mPathDistance[h ^ 1u] = startDistance;
        advancePathDistance(*this, block, h);
        Vector4 ahead{};
        evalStripPathPoint(vertexBlock, ahead, h);
        block.mPathDistance[h] = startDistance;
        block.mCursor[h] = 0.0f;
        block.mStation = startStation;
        result = evalStripPathPoint(vertexBlock, p, h);
        const Vector4 step = minus3(ahead, p);
        // A trial step of almost no length gives no usable direction, so both the stored direction
        // and the moved bits are left alone.
        if (length3(step) > kNormaliseEpsilon) {
            reinterpret_cast<VertexBlockHeader*>(vertexBlock)->mDirection = step;
            particle.mFrameFlags |= kPathFrameMoved;
        }
    } else {
        result = evalPathPoint(particle, vertexBlock, p, h, routine, false);
    }
    particle.mFrameFlags |= static_cast<u16>(result);
    // Both halves get the same point, so the new particle has no step between its previous and
    // current position.
    particle.mPos[0] = xyz0(p);
    particle.mPos[1] = xyz0(p);
}

// This wrapper and the three after it only fix the routine number, which selects the block layout
// and the evaluator.
void cParticleGenerator::initVertexStripPath(ParticleRecord& particle, u8* vertexBlock,
                                             const ParticleSpawnParams& spawn) {
    initPathVertex(particle, vertexBlock, spawn, 3);
}
void cParticleGenerator::initVertexChainPath(ParticleRecord& particle, u8* vertexBlock,
                                             const ParticleSpawnParams& spawn) {
    initPathVertex(particle, vertexBlock, spawn, 4);
}
void cParticleGenerator::initVertexTrackPath(ParticleRecord& particle, u8* vertexBlock,
                                             const ParticleSpawnParams& spawn) {
    initPathVertex(particle, vertexBlock, spawn, 5);
}
void cParticleGenerator::initVertexAxisLine(ParticleRecord& particle, u8* vertexBlock,
                                            const ParticleSpawnParams& spawn) {
    initPathVertex(particle, vertexBlock, spawn, 6);
}

// Advances a particle by one step, or with finishing set only places it again. Returning false
// means the particle is over; in those cases the new position is not stored.
bool cParticleGenerator::updatePathVertex(ParticleRecord& particle, u8* vertexBlock, bool finishing,
                                          u32 routine) {
    auto& header = *reinterpret_cast<VertexBlockHeader*>(vertexBlock);
    if (header.state() == VertexBlockHeader::kFrozen)
        return true;
    if (header.state() == VertexBlockHeader::kDead)
        return false;
    u16 flags = pathGet<u16>(vertexBlock, kPathMotionFlags);
    // Once the path mode bit is clear, the particle has left the path and the ballistic routines
    // own the block.
    if ((flags & kPathModeBit) == 0)
        return finishing ? (finishVertexBallistic(&particle, vertexBlock), true)
                         : updateVertexBallistic(particle, vertexBlock);

    const EffectDataView& d = mDrawBlock;
    const u32 cur = particle.currentHalf();
    const u32 prev = particle.previousHalf();
    // Starting from the stored positions matters: an evaluator that returns without writing leaves
    // the particle where it was.
    Vector4 P0 = xyz0(particle.mPos[prev]);
    Vector4 P = xyz0(particle.mPos[cur]);
    const TrackClocks clocks = trackClocks(particle.mAge);
    const u32 at = pathAnglesAt(routine);
    const KeyTrack angleTrack = KeyTrack::at(d, d.u16At(kPathDrawAngleTrack));
    auto evalAngles = [&](bool previous) {
        const u32 t = previous ? selectTrackTimeC(clocks, angleTrack) : selectTrackTime(clocks, angleTrack);
        const Vector4 a = (flags & kPathAngleKeys28) != 0
                              ? evalKeyTrackVec3B(angleTrack, t, pathGet<u32>(vertexBlock, kPathAngleRandoms),
                                                  pathGet<u32>(vertexBlock, kPathAngleRandoms + 4),
                                                  pathGet<u32>(vertexBlock, kPathAngleRandoms + 8))
                              : evalKeyTrackVec3(angleTrack, t, pathGet<f32>(vertexBlock, kPathAngleRandoms),
                                                 pathGet<f32>(vertexBlock, kPathAngleRandoms + 4),
                                                 pathGet<f32>(vertexBlock, kPathAngleRandoms + 8));
        pathPut<Vector4>(vertexBlock, at, xyz0(a));
    };

    // When both halves are placed, the previous position is rebuilt with the track time of the
    // previous moment, so the step is measured between two freshly placed points.
    const bool moved = placesBothHalves();
    if (moved) {
        const Vector4 saved = pathGet<Vector4>(vertexBlock, at);
        if ((flags & kPathAngleTrack) != 0)
            evalAngles(true);
        evalPathPoint(particle, vertexBlock, P0, prev, routine, true);
        // Puts the current angles back. The finishing branch does not evaluate the angle track
        // again and would otherwise place the current point with the earlier rotation.
        pathPut<Vector4>(vertexBlock, at, saved);
    }

    u32 R = 0;
    if (finishing) {
        // Finishing evaluates at the distance already stored: no advance, collision, end handling
        // or release takes place.
        R = evalPathPoint(particle, vertexBlock, P, cur, routine, false) | kPathFinishing;
    } else {
        if ((flags & kPathAngleTrack) != 0)
            evalAngles(false);
        f32 speed = pathGet<f32>(vertexBlock, kPathSpeed);
        if ((flags & kPathSpeedTrack) != 0) {
            const KeyTrack track = KeyTrack::at(d, d.u16At(kPathDrawSpeedTrack));
            speed = evalKeyTrackFloat(track, selectTrackTime(clocks, track),
                                      pathGet<f32>(vertexBlock, kPathSpeedRandom));
        }
        pathPut<f32>(vertexBlock, kPathSpeed, speed);
        if (routine == 3) {
            auto& block = *reinterpret_cast<StripPathVertexBlock*>(vertexBlock);
            // Moving forward, the search can resume at the previous cursor. Moving backward, the
            // new distance may lie before it, so the search restarts at 0.
            block.mCursor[cur] = speed < 0.0f ? 0.0f : block.mCursor[prev];
            advancePathDistance(*this, block, cur);
        } else if (routine != 5) {
            // The distance uses the speed from before the acceleration is added. From 10 with
            // speed 2 and acceleration 0.5 it goes to 12, 14.5 and 17.5.
            pathPut<f32>(vertexBlock, kPathDistance + 4 * cur,
                         pathGet<f32>(vertexBlock, kPathDistance + 4 * prev) + speed);
        }
        // With a live speed track this sum is replaced at the next update, so acceleration only
        // builds up when the track is absent or has been switched off.
        if (routine != 5)
            pathPut<f32>(vertexBlock, kPathSpeed, speed + pathGet<f32>(vertexBlock, kPathAcceleration));
        R |= evalPathPoint(particle, vertexBlock, P, cur, routine, false);

        if (header.state() == VertexBlockHeader::kColliding &&
            (mVertexSubBlock.u32At(0) & kPathCollisionOff) == 0) {
            Vector4 next = minus3(P, P0);
            const u32 c = collideVertex(vertexBlock, P0, minus3(P, P0), P, next);
            if ((c & kCollideKill) != 0)
                return false;
            R |= c;
            // After a hit the tracks must no longer drive the motion, or the next update would
            // overwrite the speed left by the collision. The flags are read again from the block
            // because collideVertex was given the block and may have changed them.
            if ((c & kCollideHit) != 0)
                pathPut<u16>(vertexBlock, kPathMotionFlags,
                             static_cast<u16>(pathGet<u16>(vertexBlock, kPathMotionFlags) &
                                              ~(kPathSpeedTrack | kPathFallTrack)));
        }
        const u32 endFlags = d.u32At(kPathDrawEndFlags);
        if ((R & kPathEndReached) != 0) {
            if ((endFlags & kPathEndDies) != 0)
                return false;
            if ((endFlags & kPathEndFrameBit1) != 0)
                R |= kPathFrameEndBit;
        }
        if ((endFlags & kPathEndReleaseMask) != 0) {
            u16 countdown = pathGet<u16>(vertexBlock, kPathReleaseCountdown);
            if ((R & kPathEndReached) != 0 && (endFlags & kPathEndZeroCountdown) != 0)
                countdown = 0;
            // A countdown of 2 is stored as 1, then 0, and the third update releases the particle.
            // Reaching the end skips the wait when kPathEndZeroCountdown is set.
            if (countdown > 0) {
                pathPut<u16>(vertexBlock, kPathReleaseCountdown, static_cast<u16>(countdown - 1));
            } else {
                pathPut<u16>(vertexBlock, kPathReleaseCountdown, u16{0});
                // Hands over the step of this update, so the free flight can continue from the
                // motion the particle had on the path.
                releaseFromPath(particle, vertexBlock, minus3(P, P0));
            }
        }
    }
    if (moved)
        particle.mPos[prev] = xyz0(P0);
    particle.mPos[cur] = xyz0(P);
    const Vector4 step = minus3(P, P0);
    // A particle resting at the end of its path keeps its last direction instead of getting a zero
    // vector.
    if (length3(step) > kNormaliseEpsilon)
        header.mDirection = step;
    particle.mFrameFlags |= static_cast<u16>(R | kPathFrameMoved);
    return true;
}

bool cParticleGenerator::updateVertexStripPath(ParticleRecord& particle, void* vertexBlock, bool finishing) {
    return updatePathVertex(particle, static_cast<u8*>(vertexBlock), finishing, 3);
}
bool cParticleGenerator::updateVertexChainPath(ParticleRecord& particle, void* vertexBlock, bool finishing) {
    return updatePathVertex(particle, static_cast<u8*>(vertexBlock), finishing, 4);
}
bool cParticleGenerator::updateVertexTrackPath(ParticleRecord& particle, void* vertexBlock, bool finishing) {
    return updatePathVertex(particle, static_cast<u8*>(vertexBlock), finishing, 5);
}
bool cParticleGenerator::updateVertexAxisLine(ParticleRecord& particle, void* vertexBlock, bool finishing) {
    return updatePathVertex(particle, static_cast<u8*>(vertexBlock), finishing, 6);
}

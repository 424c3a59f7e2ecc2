#pragma once

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/geometry_tolerances.h"

#include <cmath>

// Steps the sweep sources share. Internal to engine/geometry.
namespace sweep_detail {

// |n . m| below this: a motion parallel to a plane.
inline constexpr f32 kMotionParallel = 1e-4f;
// |m|^2 below this: the sphere and box sweeps do not move.
inline constexpr f32 kShortMotion = 0.001f;

inline f32 segmentLength(const SegmentRecord& s) {
    return length(sub(s.p1, s.p0));
}
// Too short for a direction: the segment is its point p0.
inline bool isPointSegment(const SegmentRecord& s) {
    return segmentLength(s) < geom_tol::kEpsilon;
}
// A hit whose numbers overflowed (finite inputs near the float maximum) is reported as no hit, and a
// miss that wrote overflowed numbers drops them: both records cleared, the travel 0.
inline bool finiteHit(bool hit, f32* outDistance, GeomContact* contactA, GeomContact* contactB) {
    const auto finite = [](const GeomContact* c) {
        return c == nullptr ||
               (std::isfinite(c->pos.x) && std::isfinite(c->pos.y) && std::isfinite(c->pos.z) &&
                std::isfinite(c->normal.x) && std::isfinite(c->normal.y) && std::isfinite(c->normal.z) &&
                std::isfinite(c->distance) && std::isfinite(c->toi));
    };
    if ((outDistance == nullptr || std::isfinite(*outDistance)) && finite(contactA) && finite(contactB))
        return hit;
    for (GeomContact* c : {contactA, contactB})
        if (c != nullptr)
            clearContact(*c);
    if (outDistance != nullptr)
        *outDistance = 0.0f;
    return false;
}
// v / |v|, or v itself when shorter than 1.1920929e-7.
inline Vector3 unitOrSelf(const Vector3& v) {
    const f32 l = length(v);
    return l < geom_tol::kEpsilon ? v : scale(v, 1.0f / l);
}
inline GeomContact scratchContact() {
    GeomContact c;
    clearContact(c);
    return c;
}
// The records of a static answer for a point shape A: B's record as the static routine gave it, A's
// at the same place with the opposite normal.
inline void writeStaticPair(const GeomContact& forB, f32* outDistance, GeomContact* contactA,
                            GeomContact* contactB) {
    if (outDistance)
        *outDistance = 0.0f;
    if (contactA)
        contactA->set(forB.pos, scale(forB.normal, -1.0f), forB.distance, 0.0f, true);
    if (contactB)
        contactB->set(forB.pos, forB.normal, forB.distance, 0.0f, true);
}

} // namespace sweep_detail

namespace sweep_detail {

// A line o + u t against the sphere (c, r): the foot t of the centre, its squared distance h and
// the half chord k (0 when r^2 - h <= 1e-4: a grazing line touches at its foot).
struct Chord {
    f32 foot = 0.0f;
    f32 h = 0.0f;
    f32 k = 0.0f;
    bool meets = false;
};
inline Chord chordOf(const Vector3& o, const Vector3& u, const Vector3& c, f32 r) {
    Chord ch;
    const Vector3 oc = sub(c, o);
    ch.foot = dot(oc, u);
    const Vector3 off = sub(oc, scale(u, ch.foot));
    ch.h = dot(off, off);
    const f32 r2 = r * r;
    ch.meets = ch.h <= r2;
    ch.k = r2 - ch.h > 1e-4f ? std::sqrt(r2 - ch.h) : 0.0f;
    return ch;
}

} // namespace sweep_detail

namespace sweep_detail {

// The tail the flat and sloped cell sweeps share: the plane contact in K lies beyond the cell's
// border by `code` (over the corners c00, c01, c10, c11: 1 the c00-c01 side, 2 c10-c11, 4 c00-c10,
// 8 c01-c11, two of them the corner between); that side's capsule or corner's sphere answers.
bool sweepCellBorder(const SphereRecord& sphere, const Vector3 corners[4], u32 code, const Vector3& motion,
                     GeomContact* K);

} // namespace sweep_detail

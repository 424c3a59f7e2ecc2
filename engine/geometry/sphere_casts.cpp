#include "engine/geometry/sphere_casts.h"

#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "engine/geometry/geometry_vectors.h"

#include <cmath>

using namespace geom_vec;

namespace {

// Chords shorter than this (r^2 - h) graze: the line touches at its foot.
constexpr f32 kGrazing = 1e-4f;

} // namespace

bool sweepSegmentSphere(const SegmentRecord& segment, const SphereRecord& sphere, f32* t,
                        GeomContact* forSegment, GeomContact* forSphere) {
    const Vector3 c = of(sphere.pos), u = segmentDir(segment);
    const f32 L = length(sub(segment.p1, segment.p0)), r2 = sphere.r * sphere.r;
    const bool startInside = isHitSpherePoint(sphere, segment.p0);
    if (startInside && isHitSpherePoint(sphere, segment.p1)) {
        const f32 d = length(sub(segment.p1, c)) - sphere.r;
        if (t)
            *t = L;
        if (forSegment)
            forSegment->set(segment.p1, u, d, L, true);
        if (forSphere)
            forSphere->set(segment.p1, scale(u, -1.0f), d, L, true);
        return true;
    }
    const RayRecord from = startInside ? RayRecord{segment.p1, scale(u, -1.0f)} : RayRecord{segment.p0, u};
    f32 foot = 0.0f;
    const f32 h = sqDistPointLine(from, c, &foot);
    if (foot < 0.0f || h > r2)
        return false;
    const f32 k = r2 - h > kGrazing ? std::sqrt(r2 - h) : 0.0f;
    const f32 entry = foot - k;
    if (entry > L)
        return false;
    const Vector3 P = at(from.from, from.dir, entry);
    const f32 travel = startInside ? L - entry : entry;
    const Vector3 n = normalised(sub(P, c));
    if (t)
        *t = travel;
    if (forSegment)
        forSegment->set(P, scale(n, -1.0f), 0.0f, travel, true);
    if (forSphere)
        forSphere->set(P, n, 0.0f, travel, true);
    return true;
}

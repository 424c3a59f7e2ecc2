#include "engine/geometry/geom_contact.h"

#include <cfloat>

void GeomContact::set(const Vector3& p, const Vector3& n, f32 dist, f32 t, bool found) {
    pos = {p.x, p.y, p.z, 0.0f};
    normal = {n.x, n.y, n.z, 0.0f};
    distance = dist;
    toi = t;
    bFind = found;
}

void GeomContact::assign(const GeomContact& source) {
    set(source.pos, source.normal, source.distance, source.toi, source.bFind);
}

void clearContact(GeomContact& record) {
    record.set({}, {}, FLT_MAX, 0.0f, false);
}

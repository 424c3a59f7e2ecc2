#pragma once

#include "engine/core/math/math_types.h"

// The contact record of one shape of a pair: `pos` on that record's own shape, `normal` (unit)
// pointing from it towards the other shape, `distance` the signed separation (negative a depth,
// FLT_MAX when none was computed), `toi` the parameter along a line, ray or segment (0 for static
// tests), `bFind` the touch result. Fourth components are always written 0.
struct GeomContact {
    Vector3 pos;
    Vector3 normal;
    f32 distance = 0.0f;
    f32 toi = 0.0f;
    bool bFind = false;

    void set(const Vector3& p, const Vector3& n, f32 dist, f32 t, bool found);
    void assign(const GeomContact& source);
};

// Prepares a record as "nothing found": distance FLT_MAX, toi 0, bFind false, zero vectors.
void clearContact(GeomContact& record);

#pragma once

#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"

// Box-box tests by separating axes. Each record describes its own box: `pos` on it, `normal` from
// it towards the other box (the two opposite), `distance` signed (negative a depth), toi 0, bFind
// the result. A box whose `coord` has no inverse touches nothing: false, and the records of the
// contact forms are cleared (distance FLT_MAX, bFind false). No state, no allocation; any thread.

// Touching counts as overlap. Overlapping boxes get the shallowest axis (ties to the later axis and
// to the low side); apart boxes the closest corners, edges or faces. Records may be null.
bool contactAABBAABB(const AabbRecord& a, const AabbRecord& b, GeomContact* forA, GeomContact* forB);

// The core of the oriented pair; both records required. Test mode (`testOnly` set, `wantContacts`
// clear) returns at the first separating axis and writes nothing but bFind = false; contact mode
// (`testOnly` clear, `wantContacts` set) fills both records. Axes 1-3 are A's faces, 4-6 B's,
// 7 + 3i + j the edge pair (A's axis i, B's axis j); an edge axis wins only when 1.05 times its
// separation beats the best face's.
bool collideOBBOBB(const ObbRecord& a, const ObbRecord& b, GeomContact& forA, GeomContact& forB,
                   bool testOnly, bool wantContacts);
// Contact mode into the records that are not null.
bool contactOBBOBB(const ObbRecord& a, const ObbRecord& b, GeomContact* forA, GeomContact* forB);
// Test mode: the early exit the tree walks rely on.
bool isHitOBBOBB(const ObbRecord& a, const ObbRecord& b);

// The axis-aligned box as an oriented box with identity axes.
ObbRecord obbFromAABB(const AabbRecord& box);

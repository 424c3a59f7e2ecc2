#pragma once

#include "engine/collision/hit_records.h"
#include "engine/geometry/geometry_sweeps.h"

// The faces of a sweep list as the sweeps' own walk names them (sCollision::sweepSphere and
// sweepCapsule), kept by a caller that sweeps over one list many times while the list, the bodies
// and the parameters' admission stay as they were (a chain's step): the later sweeps copy each
// face's record and box instead of looking them up again. Filled by the first sweep given it; one
// thread at a time.
struct SweepFaceNames {
    static constexpr u32 kFaces = 8;
    struct Face {
        sCollision::SbcInfo hit; // named as the walk names it, before its primitive
        const rCollision* mesh = nullptr;
        s32 primitive = 0;
        bool boxed = false; // false: the primitive has no box and its faces are never tested
        AabbRecord box{};
        // A primitive of one face, read once by the names for the sweeps' own test of it (see
        // cast_query::prepareListedFace): the record its test is given, named as the walk names it,
        // with its attribute, its triangle and normal as the sphere sweep reads them, and its edge
        // flags.
        bool single = false;
        bool testable = false; // false: the test rejects the face whatever the sweep (NaN, thin)
        sCollision::SbcInfo named;
        u32 attribute = 0;
        SweptMeshFace face{};
        bool edges[3] = {};
    };
    const CollisionPoolBlock* list = nullptr; // the list it was made for
    bool made = false;
    // False: the list is walked as without names (one that leaves records to the visitor, or
    // names more than kFaces faces).
    bool usable = false;
    u32 count = 0;
    Face faces[kFaces];
};

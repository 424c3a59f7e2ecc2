#pragma once

#include "engine/collision/hit_records.h"

#include <vector>

// The faces of one candidate list laid out for segment casts over it (castSegmentInCandidates given
// a cache), for a probe that casts over one list many times between refills (a foot's ground
// check): each face's corners, plane and box, the body, part and attribute checks already made.
// Built by the first cast given it, and again when the list was refilled, a body the list names
// changed (cSbcArrayBP::noteChange) or the cast's parameters admit bodies or attributes
// differently; a cast through it gives what the walk over the list gives, bit for bit. A list the
// walk leaves to the visitor (a height-field cell, a scroll unit, a body with a matrix) is cast as
// without a cache. One thread at a time; it holds no pool storage, only heap storage of its own.
struct SegmentFaceCache {
    struct Face {
        AabbRecord box; // of the primitive's faces, in world space
        // A triangle's three corners; a two-face primitive's first triangle and the corner its second
        // adds.
        Vector3 corner[4];
        Vector3 normal;
        f32 offset = 0.0f; // the plane's: -normal . the first face's first vertex
        bool pair = false;
        // A two-face primitive's faces, as a hit on either names them.
        s32 faceIndex[2] = {};
        const SbcFace* face[2] = {};
    };
    // A body the list names, with its change stamp then (0: no body in the slot).
    struct BodyStamp {
        s32 sbc = -1;
        u32 stamp = 0;
    };
    // The parameters' fields the checks made up front read.
    struct Admission {
        u32 typeMask = 0;
        u32 groupMask = 0;
        u32 attributeMask = 0;
        const void* ignoreOwner = nullptr;
        s32 ignoreKind = 0;
        const void* ignore = nullptr;
        const void* filterOwner = nullptr;
        bool operator==(const Admission&) const = default;
    };

    // The next cast builds the faces again.
    void reset() { built = false; }

    const sCollision* system = nullptr; // what it was built against
    const CollisionPoolBlock* list = nullptr;
    u32 fillStamp = 0;
    // The table's change count when the bodies were last found as they were.
    u32 bodyChanges = 0;
    std::vector<BodyStamp> bodies;
    Admission admission;
    bool built = false;
    // False: the cast walks the list as without a cache.
    bool usable = false;
    std::vector<Face> faces;
    // Each face's record as the walk names it when it tests the face.
    std::vector<sCollision::SbcInfo> hits;
};

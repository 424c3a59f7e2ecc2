#pragma once

// The callbacks the sphere, capsule and box casts put into their visitor rows: the frame steps that
// carry a cast into a transformed body's space and give the box to walk there, and the tests that
// keep the nearest hit in the cast's descriptor. Each test returns 1 when it replaced the nearest
// hit.

#include "engine/collision/scene_query.h"
#include "engine/collision/sweep_face_names.h"

namespace cast_query {
using Info = sCollision::ScrCollisionInfo;
using SbcInfo = sCollision::SbcInfo;

// Frame steps: point the descriptor's test fields at the world fields or at body-space copies, and
// write the swept box into `boxOut` (an AABB; anything else or null is left alone). Return 0.
s32 sphereEnterWorld(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d);
s32 sphereEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d);
s32 capsuleEnterWorld(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d);
s32 capsuleEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d);
s32 boxEnterWorld(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d);
s32 boxEnterBody(void* receiver, DvGeometry* boxOut, SbcInfo* body, Info* d);

// The bounds of a query sphere widened by 0.01 on every side, and its radius on three axes.
void sphereToBounds(const SphereRecord& sphere, Info* d);
// A shape's data after its class pointer: `size` bytes of the object less that pointer; nothing
// for 0.
void copyShapeBody(DvGeometry* destination, const DvGeometry* source, u32 size);

// The tests.
s32 sphereTestMeshQuad(void* receiver, SbcInfo* hit, Info* d);
s32 sphereTestTriangle(void* receiver, SbcInfo* hit, Info* d);
s32 sphereCastTriangle(SbcInfo* hit, const Vector3& start, const Vector3& motion, const SphereRecord& sphere,
                       Info* d);
// The sphere test of a listed one-face primitive read once by its names: the record, triangle, plane
// and edges sphereTestTriangle would read of it; the same result bit for bit. prepareListedFace
// fills what the test reads from the face's `named` record.
void prepareListedFace(SweepFaceNames::Face& face);
s32 sphereTestListedFace(void* receiver, const SweepFaceNames::Face& face, Info* d);
s32 capsuleTestTriangle(void* receiver, SbcInfo* hit, Info* d);
s32 boxTestTriangle(void* receiver, SbcInfo* hit, Info* d);
s32 sphereTestHeightCell(void* receiver, sCollision::QueryVisitor* v, Info* d);
s32 capsuleTestHeightCell(void* receiver, sCollision::QueryVisitor* v, Info* d);
// A scroll-collision unit's entries through convexTestDynamicPart; true when one was recorded.
bool convexTestDynamicBody(void* receiver, sCollision* system, sCollision::QueryVisitor* v,
                           uScrollCollisionGeometry* unit, Info* d);
s32 convexTestDynamicPart(void* receiver, sCollision::QueryVisitor* v, SbcInfo* hit, DvGeometry* partShape,
                          Info* d, uScrollCollisionGeometry* unit, s32 index);

// The rows sweepSphere and sweepCapsule walk their lists with (cast_queries.cpp).
const sCollision::QueryVisitor::Entry& sweepSphereRow();
const sCollision::QueryVisitor::Entry& sweepCapsuleRow();

// The triangle of a mesh record too thin to have a normal: an edge, an angle or an area too small.
bool isThinTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
} // namespace cast_query

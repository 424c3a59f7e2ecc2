#pragma once

// What the effect units ask of the scene collision and of the sound system, through one seam: the
// real systems by default, a scripted stand-in in tests.

#include "engine/collision/collision_system.h"
#include "port/sys/types.h"

class cUnit;
class rSoundRequest;
struct AreaTriangleParam;
struct ObbRecord;
struct SphereRecord;

class EffectSceneServices {
public:
    virtual ~EffectSceneServices() = default;

    // The nearest scene hit of the segment; 0 for none (and without a collision system).
    virtual u32 castSegment(const Vector3 segment[2], sCollision::TriangleInfo* hit,
                            sCollision::Param* param);
    // A sphere swept from `start` to `*end`; on a hit `*end` becomes the sphere's centre at the
    // contact. 0 for none.
    virtual u32 sweepSphere(Vector3* end, const Vector3& start, const SphereRecord& sphere,
                            sCollision::TriangleInfo* hit, sCollision::Param* param);

    // The scene triangles `box` overlaps, three corners each (w 0), at most `capacity` of them into
    // `out`; how many were written. 0 without a collision system.
    virtual u32 boxTriangles(const ObbRecord& box, Vector3* out, u32 capacity, AreaTriangleParam* param);
    // The world corners of the triangle a hit names; false when it names none to look up.
    virtual bool hitTriangle(const sCollision::TriangleInfo& hit, Vector3 out[3]);

    // Sound requests; nothing without a sound system.
    virtual void requestSe(rSoundRequest* request, s32 index, s32 owner, const Vector3& position);
    virtual void requestSeAtJoint(rSoundRequest* request, s32 index, s32 owner, cUnit* unit, s32 joint);
    virtual void stopRequest(rSoundRequest* request, s32 index, s32 owner);
    virtual void releaseRequest(rSoundRequest* request, s32 index, s32 owner);
    virtual bool isLoopRequest(rSoundRequest* request, s32 index);
};

// The services in use: the installed ones, else the real systems.
EffectSceneServices& effectSceneServices();
// Installs `services` (null: back to the real systems); returns the ones before.
EffectSceneServices* setEffectSceneServices(EffectSceneServices* services);

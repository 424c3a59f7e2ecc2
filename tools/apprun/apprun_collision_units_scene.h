#pragma once

// The "collision-units" scene of apprun: the collision units at work in a collision system the scene
// owns, seen from the side (x right, y up, everything at z = 0).
//
// Above, a geometry unit (uGeometry2, a uGeometry2Base) binds a one-sphere geometry resource of
// radius kCollisionUnitsMoverRadius to a model that slides along x at height kCollisionUnitsRowY,
// from -kCollisionUnitsSweep to +kCollisionUnitsSweep over kCollisionUnitsCycleFrames frames, then
// again; a second geometry unit holds a sphere of kCollisionUnitsPostRadius on a still model at
// (0, kCollisionUnitsRowY), and a geometry group unit (uGeometry2Group) on that model holds two
// stones of kCollisionUnitsStoneRadius at x = -/+kCollisionUnitsStoneX, members of one group
// resource. The mover has a collider unit (uGeometry2Collider), active; the post one too, passive,
// and the stones a group collider unit (uGeometry2GroupCollider) of a passive collider unit each.
// The collider pass of every frame records the mover's contacts.
//
// Below, a scroll-collision geometry unit (uScrollCollisionGeometry, a uScrollCollision) holds a
// boulder, one sphere entry of kCollisionUnitsBoulderRadius at the origin, registered with the
// system. Every frame a ball of kCollisionUnitsBallRadius is moved by the adjust-position query
// straight down from (X, kCollisionUnitsDropTop) to (X, kCollisionUnitsDropBottom) at z =
// kCollisionUnitsDropZ, X sweeping like the mover; the boulder stops it or it slides off it onto the ribbon
// below: a dynamic static body (uDynamicSbc) of kCollisionUnitsRibbonTriangles triangles, x from
// -kCollisionUnitsRibbonHalf to +kCollisionUnitsRibbonHalf and z from 0 to 1, skinned every frame to the
// kCollisionUnitsRibbonJoints joints of a model spaced evenly along it, each only moved, up and down in a
// wave (collisionUnitsRibbonJointY): the ribbon's height is the joints' heights joined by straight lines.
// Right of the boulder a platform, a static-body mesh of a flat square from x = kCollisionUnitsPlatformLeft
// to kCollisionUnitsPlatformRight (z 0 to 1) put into the system by a scroll-collision static-body
// unit (uScrollCollisionSbc), follows an owner model rising and falling (collisionUnitsPlatformY):
// the balls dropped over it rest on it. Left of the boulder two bumpers, spheres of
// kCollisionUnitsBumperRadius of a stage owner model that sways along x (collisionUnitsStageX): the
// first a scroll-collision model unit's (uScrollCollisionGeometryModel, one geometry resource), the
// second the one member of a scroll-collision group model unit's (uScrollCollisionGeometryGroupModel,
// a group resource); each copies its geometry unit's world shapes into a scroll-collision unit of its
// own, which the unit manager holds on the line after the scene's.
//
// Along the top a joint-geometry group unit (uGeometry3) holds its copy of the one group of a grouped
// resource, a sphere of kCollisionUnitsShardRadius, on a model sliding at kCollisionUnitsShardY
// against the mover (at x = -X); every frame it mirrors the group's world shapes into its collider
// node. It is not drawn.
//
// Every kCollisionUnitsLineFrames frames (from frame 0), after the collider pass, it prints
// one line (the two parts below joined):
//   "collision-units frame F: mover X contacts N depth D drop X2 allowed AX AY AZ code C"
//   " ribbon top T platform P bumpers B1 B2 shard E SX SY"
// X the mover's centre (six places), N the contacts the mover's collider unit recorded in the pass,
// D the depth of the first (the collider records the signed separation negated; six places, 0 with
// none; one contact at a time: the post and the stones are further apart than the mover is wide),
// X2 the ball's column, AX AY AZ where the query let the ball go (six places) and C its
// adjust-position code (0: the whole move, nothing met; the ribbon is under every column), T the top
// of the world box the dynamic body computed over its skinned triangles (six places; each
// triangle's box is grown by 1 on every axis, so T is a unit above the highest skinned vertex) and
// P the height the static-body unit placed the platform at as it followed its owner (six places) and
// B1 B2 the x of each bumper's entry in its scroll-collision unit (six places), E the entries of the
// shard unit's collider node and SX SY the centre of its first (six places; 0 0 with none).
//
// The tool's system-menu primitive group draws the spheres as outlines, the screen's height over
// kCollisionUnitsViewUnits pixels a unit from the screen centre (the world origin): the post in
// kCollisionUnitsPostColour, the stones in kCollisionUnitsStoneColour, the mover in
// kCollisionUnitsContactColour while it has a contact and kCollisionUnitsMoverColour while not, the stage's
// boulder in kCollisionUnitsStageColour, the ball where it was allowed in kCollisionUnitsBallColour and the
// ribbon's skinned near edge (z = 0) as a line in kCollisionUnitsRibbonColour and the platform edge-on, a
// line, in kCollisionUnitsStageColour too, on the clear colour. As everywhere, the picture presented at the
// end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <cmath>
#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kCollisionUnitsCycleFrames = 48;
inline constexpr u32 kCollisionUnitsLineFrames = 4;
inline constexpr f32 kCollisionUnitsSweep = 2.5f;
inline constexpr f32 kCollisionUnitsRowY = 2.0f;
inline constexpr f32 kCollisionUnitsMoverRadius = 0.5f;
inline constexpr f32 kCollisionUnitsPostRadius = 0.75f;
inline constexpr f32 kCollisionUnitsStoneRadius = 0.3f;
inline constexpr f32 kCollisionUnitsStoneX = 2.3f;
inline constexpr f32 kCollisionUnitsBoulderRadius = 1.0f;
inline constexpr f32 kCollisionUnitsBallRadius = 0.25f;
inline constexpr f32 kCollisionUnitsDropTop = 2.0f * kCollisionUnitsBoulderRadius;
inline constexpr f32 kCollisionUnitsDropBottom = -3.0f;
inline constexpr u32 kCollisionUnitsRibbonTriangles = 16;
inline constexpr u32 kCollisionUnitsRibbonJoints = 5;
inline constexpr f32 kCollisionUnitsRibbonHalf = 4.0f;
inline constexpr f32 kCollisionUnitsRibbonY = -2.3f;
inline constexpr f32 kCollisionUnitsRibbonWave = 0.2f;
// The ball's drop runs at this z, inside the ribbon's width.
inline constexpr f32 kCollisionUnitsDropZ = 0.5f;
inline constexpr f32 kCollisionUnitsPlatformLeft = 1.6f;
inline constexpr f32 kCollisionUnitsPlatformRight = 2.4f;
inline constexpr f32 kCollisionUnitsBumperRadius = 0.25f;
inline constexpr f32 kCollisionUnitsShardRadius = 0.15f;
inline constexpr f32 kCollisionUnitsShardY = 2.8f;
// Their places on the stage owner, at the drop's z.
inline constexpr f32 kCollisionUnitsBumperX[2] = {-2.2f, -1.6f};
inline constexpr f32 kCollisionUnitsBumperY[2] = {-1.5f, -1.4f};
// The skin the drop's query keeps from what it rests on.
inline constexpr f32 kCollisionUnitsSkin = 0.1f;
// The view's height in world units: the screen's height over it is the pixels a unit.
inline constexpr f32 kCollisionUnitsViewUnits = 6.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kCollisionUnitsPostColour = 0xFFFFFFFFu;
inline constexpr u32 kCollisionUnitsMoverColour = 0xFF00FF00u;
inline constexpr u32 kCollisionUnitsStoneColour = 0xFFFF00FFu;
inline constexpr u32 kCollisionUnitsContactColour = 0xFFFF0000u;
inline constexpr u32 kCollisionUnitsStageColour = 0xFFFFFF00u;
inline constexpr u32 kCollisionUnitsBallColour = 0xFF00FFFFu;
inline constexpr u32 kCollisionUnitsRibbonColour = 0xFF0000FFu;
inline constexpr u32 kCollisionUnitsClearColour = 0xFF000000u;

// The mover's and the ball's column at `frame`.
inline f32 collisionUnitsColumn(u32 frame) {
    const f32 along = static_cast<f32>(frame % kCollisionUnitsCycleFrames) /
                      static_cast<f32>(kCollisionUnitsCycleFrames - 1);
    return -kCollisionUnitsSweep + 2.0f * kCollisionUnitsSweep * along;
}

// The world height of ribbon joint `joint` at `frame`: a wave along the ribbon, a cycle a cycle.
inline f32 collisionUnitsRibbonJointY(u32 frame, u32 joint) {
    const f32 phase = 6.2831853f * static_cast<f32>(frame % kCollisionUnitsCycleFrames) /
                      static_cast<f32>(kCollisionUnitsCycleFrames);
    return kCollisionUnitsRibbonY +
           kCollisionUnitsRibbonWave * std::sin(phase + 1.3f * static_cast<f32>(joint));
}

// The platform owner's height at `frame`: up and down once a cycle, above the ribbon.
inline f32 collisionUnitsPlatformY(u32 frame) {
    const f32 phase = 6.2831853f * static_cast<f32>(frame % kCollisionUnitsCycleFrames) /
                      static_cast<f32>(kCollisionUnitsCycleFrames);
    return -1.4f + 0.3f * std::cos(phase);
}

// The stage owner's x at `frame`.
inline f32 collisionUnitsStageX(u32 frame) {
    const f32 phase = 6.2831853f * static_cast<f32>(frame % kCollisionUnitsCycleFrames) /
                      static_cast<f32>(kCollisionUnitsCycleFrames);
    return 0.15f * std::sin(phase);
}

class CollisionUnitsScene {
public:
    // Sets the camera system's clear colour; the bumpers' scroll-collision units go to `units`' line
    // `line` + 1. Null, with a line on stderr, when the collision system has no collider or table, or
    // a unit refused its part.
    static std::unique_ptr<CollisionUnitsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Before the unit manager: the bumpers' scroll units in it are let go here, and the collision
    // system lets go of them as it ends.
    ~CollisionUnitsScene();
    CollisionUnitsScene(const CollisionUnitsScene&) = delete;
    CollisionUnitsScene& operator=(const CollisionUnitsScene&) = delete;

    // Moves the units, runs the collision pass and the drop; the frame's line every
    // kCollisionUnitsLineFrames frames.
    void endFrame(u32 frame);
    // Records the outlines into `recorder`'s open primitive group, in clip space over the render
    // system's screen.
    void drawShapes(cDraw* recorder);

private:
    struct Parts;
    explicit CollisionUnitsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};

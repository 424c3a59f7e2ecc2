/*
 * Adds a walking body, the IK model that corrects it and a camera as units, then prints hand
 * figures and draws the skeleton with its target points. start goes in stages: it checks the
 * resources, adds the units, binds them together and last of all switches the viewport, returning
 * null at the first failure. endFrame measures the units, while drawLines refills the vertex pairs
 * in Parts from the body's world matrices on each call. Both read units that the unit manager
 * owns, so they must not be called after it has deleted them.
 */
#include "tools/apprun/apprun_fullbody_ik_scene.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/fbik_walk_scene.h"
#include "tools/apprun/apprun_lines.h"

#include <cstdio>

using namespace model_fixtures;

namespace fullbody_ik_scene {

constexpr u32 kFullbodyIkCrossLines = 3; // one along each axis
// An upper bound: at most one bone a joint, plus three lines for each of the two hand points. A
// joint without a parent leaves its place unused.
constexpr u32 kFullbodyIkStrips = kFbikWalkJoints + 2 * kFullbodyIkCrossLines;

} // namespace fullbody_ik_scene

using namespace fullbody_ik_scene;

struct FullbodyIkScene::Parts {
    FbikWalkScene scene;
    FbikWalkSceneUnits units; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame: a bone or a cross line
    // a pair.
    ClipLineVertex lines[kFullbodyIkStrips][2] = {};
};

FullbodyIkScene::FullbodyIkScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

FullbodyIkScene::~FullbodyIkScene() = default;

std::unique_ptr<FullbodyIkScene> FullbodyIkScene::start(sUnit& units, sCamera& cameras, u32 line) {
    // Tested before Parts is made, because the walk scene inside it enters its skeleton in the
    // resource manager.
    if (sResource::mpInstance == nullptr) {
        std::fprintf(stderr, "apprun: fullbody-ik: no resource manager to enter the skeleton in\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    if (!parts->scene.ready()) {
        std::fprintf(stderr, "apprun: fullbody-ik: the walk, the skeleton or the setting was refused\n");
        return nullptr;
    }
    FbikWalkSceneUnits& u = parts->units;
    u.target = new uModel();
    u.fbik = new uFullbodyIKHuman2();
    // The lines show the body: its model has joints and nothing to draw.
    u.target->setDraw(false);
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {kFullbodyIkLook[0], kFullbodyIkLook[1], kFullbodyIkLook[2], 0.0f};
    camera->mCameraPos = {kFullbodyIkCameraPos[0], kFullbodyIkCameraPos[1], kFullbodyIkCameraPos[2], 0.0f};
    camera->mNearPlane = 1.0f;
    camera->mFarPlane = 10000.0f;
    cUnit* const order[] = {u.target, u.fbik, camera};
    // Entry i is the move line of order[i]. The body's line comes before the IK model's, so the
    // solve works on the pose of the current frame.
    const u32 lines[] = {line, line + 1, line + 1};
    constexpr u32 kCount = sizeof(order) / sizeof(order[0]);
    for (u32 i = 0; i < kCount; ++i) {
        if (units.add(lines[i], order[i]))
            continue;
        std::fprintf(stderr, "apprun: fullbody-ik: the unit manager took no more units\n");
        // Those added are the manager's; they are not bound to anything yet.
        for (u32 j = i; j < kCount; ++j)
            delete order[j];
        return nullptr;
    }
    // Binding waits until all three units are in, so the clean-up above cannot delete a unit that
    // another one points to.
    if (!parts->scene.pose(u)) {
        std::fprintf(stderr, "apprun: fullbody-ik: the full-body IK model refused its target or setting\n");
        return nullptr;
    }
    // Nothing in the camera system is touched before this point, so a failed start leaves the view
    // unchanged.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kFullbodyIkSceneClearColour;
    return std::unique_ptr<FullbodyIkScene>(new FullbodyIkScene(std::move(parts)));
}

void FullbodyIkScene::endFrame(u32 frame) {
    // The frame argument counts from 0 and the printed number from 1: argument 4 prints as frame
    // 5, argument 9 as frame 10.
    if ((frame + 1) % kFullbodyIkLineFrames != 0)
        return;
    const FbikWalkFigures f = measureFbikWalkScene(mParts->units);
    const u32 state = mParts->units.fbik->mState;
    const auto pulled = [state](u32 bit) { return (state & bit) != 0 ? "yes" : "no"; };
    std::printf("fullbody-ik frame %u: right hand %.6f shoulder %.6f pulled %s left hand %.6f shoulder %.6f "
                "pulled %s finite %s\n",
                frame + 1, f.handToPoint[kFbikWalkRight], f.pointToShoulder[kFbikWalkRight],
                pulled(uFullbodyIKHuman2::kStateRightHandOut), f.handToPoint[kFbikWalkLeft],
                f.pointToShoulder[kFbikWalkLeft], pulled(uFullbodyIKHuman2::kStateLeftHandOut),
                f.nonFinite == 0 ? "yes" : "no");
}

void FullbodyIkScene::drawLines(cDraw* recorder) {
    Parts& p = *mParts;
    // The menu group draws through viewport 0's camera once it has one: the places stay in the world.
    const auto vertex = [](f32 x, f32 y, f32 z, u32 colour) {
        return ClipLineVertex{x, y, z, clipLineColour(colour), 0.0f, 0.0f, {}};
    };
    ClipLineStrip strips[kFullbodyIkStrips];
    u32 count = 0;
    const uModel& body = *p.units.target;
    // count numbers the bones, not the joints, so a joint without a parent leaves no gap in the
    // arrays. Its limit keeps six places free for the crosses.
    for (u32 i = 0; i < body.mJointNum && count < kFbikWalkJoints; ++i) {
        const uModel::Joint& joint = body.mpJoint[i];
        const uModel::Joint* parent = joint.getParentJoint();
        if (parent == nullptr)
            continue;
        const Matrix44& a = parent->mWmat;
        const Matrix44& b = joint.mWmat;
        p.lines[count][0] = vertex(a.m[3][0], a.m[3][1], a.m[3][2], kFullbodyIkSceneBoneColour);
        p.lines[count][1] = vertex(b.m[3][0], b.m[3][1], b.m[3][2], kFullbodyIkSceneBoneColour);
        strips[count] = {p.lines[count], 2};
        ++count;
    }
    // The crosses after the bones: where a hand meets its point the cross shows.
    for (const Vector3& point : kFbikWalkHandPoint)
        for (u32 axis = 0; axis < kFullbodyIkCrossLines; ++axis) {
            // Both ends start at the point and one coordinate is moved apart: for axis 0 the line
            // runs from x - 6 to x + 6 with y and z unchanged.
            f32 from[3] = {point.x, point.y, point.z};
            f32 to[3] = {point.x, point.y, point.z};
            from[axis] -= kFullbodyIkCrossHalf;
            to[axis] += kFullbodyIkCrossHalf;
            p.lines[count][0] = vertex(from[0], from[1], from[2], kFullbodyIkScenePointColour);
            p.lines[count][1] = vertex(to[0], to[1], to[2], kFullbodyIkScenePointColour);
            strips[count] = {p.lines[count], 2};
            ++count;
        }
    drawClipLineStrips(recorder, strips, count);
}

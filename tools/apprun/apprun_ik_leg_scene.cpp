#include "tools/apprun/apprun_ik_leg_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/ik_leg_fixture.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace model_fixtures;

struct IkLegScene::Parts {
    IkLegWorld world;
    IkLegUnits units; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex slope[4] = {};
    ClipLineVertex bones[3] = {};
    ClipLineVertex foot[2] = {};
};

IkLegScene::IkLegScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

IkLegScene::~IkLegScene() = default;

std::unique_ptr<IkLegScene> IkLegScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    if (!parts->world.ready()) {
        std::fprintf(stderr, "apprun: ik-leg: the slope mesh was refused\n");
        return nullptr;
    }
    IkLegUnits& u = parts->units;
    u = IkLegUnits{new uModel(),     new uModel(),          new uCnsParent(),
                   new uCnsLookAt(), new uCnsRotateLimit(), new uCnsTinyIK()};
    // It has joints and nothing to draw: the lines show it; the carrier is only its pelvis.
    u.leg->setDraw(false);
    u.carrier->setDraw(false);
    // Whatever moves before the leg evaluates goes on the line before it.
    cUnit* const order[] = {u.carrier, u.parent, u.lookAt, u.limit, u.ik, u.leg};
    constexpr u32 kCount = sizeof(order) / sizeof(order[0]);
    for (u32 i = 0; i < kCount; ++i) {
        if (units.add(order[i] == u.leg ? line + 1 : line, order[i]))
            continue;
        std::fprintf(stderr, "apprun: ik-leg: the unit manager took no more units\n");
        // Those added are the manager's; they are not bound to anything yet.
        for (u32 j = i; j < kCount; ++j)
            delete order[j];
        return nullptr;
    }
    parts->world.pose(u);
    cameras.mBGColor = kIkLegClearColour;
    return std::unique_ptr<IkLegScene>(new IkLegScene(std::move(parts)));
}

void IkLegScene::beginFrame(u32 frame) {
    IkLegWorld::beginFrame(mParts->units, frame);
}

void IkLegScene::endFrame(u32 frame) {
    if (frame % kIkLegLineFrames != 0)
        return;
    uModel& leg = *mParts->units.leg;
    const IkLegFigures f = measureIkLeg(leg, frame);
    // The toe's rotation in the ankle's frame, as the rotation limit reads it.
    Matrix44 toAnkle = identityMatrix();
    invert(leg.getJoint(kIkLegAnkle)->mWmat, toAnkle);
    const Vector3 turn = matrixToEuler(multiply(leg.getJoint(kIkLegToe)->mWmat, toAnkle), EulerYZX);
    const f32 toeTurn = std::max({std::fabs(turn.x), std::fabs(turn.y), std::fabs(turn.z)}) * 180.0f /
                        std::numbers::pi_v<f32>;
    std::printf("ik-leg frame %u: foot distance %.6f ankle %.6f %.6f %.6f toe turn %.3f nan %u\n", frame,
                f.footDistance, f.ankle.x, f.ankle.y, f.ankle.z, toeTurn, f.nanCount);
}

void IkLegScene::drawLeg(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 scaleX = kIkLegPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kIkLegPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    const auto vertex = [&](f32 x, f32 y, u32 colour) {
        return ClipLineVertex{
            x * scaleX, (y - kIkLegViewCentreY) * scaleY, 0.0f, clipLineColour(colour), 0.0f, 0.0f, {}};
    };

    Parts& p = *mParts;
    Vector3 corners[3];
    legSlopeCorners(corners);
    for (u32 i = 0; i < 4; ++i)
        p.slope[i] = vertex(corners[i % 3].x, corners[i % 3].y, kIkLegGroundColour);
    const u8 bones[] = {kIkLegHip, kIkLegKnee, kIkLegAnkle};
    for (u32 i = 0; i < 3; ++i) {
        const Matrix44& m = *p.units.leg->getJointMatrix(bones[i]);
        p.bones[i] = vertex(m.m[3][0], m.m[3][1], kIkLegBoneColour);
    }
    const u8 foot[] = {kIkLegAnkle, kIkLegToe};
    for (u32 i = 0; i < 2; ++i) {
        const Matrix44& m = *p.units.leg->getJointMatrix(foot[i]);
        p.foot[i] = vertex(m.m[3][0], m.m[3][1], kIkLegFootColour);
    }

    // The foot after the slope: where it stands, the foot is the one seen.
    const ClipLineStrip strips[] = {{p.slope, 4}, {p.bones, 3}, {p.foot, 2}};
    drawClipLineStrips(recorder, strips, 3);
}

/*
 * Stands up one jointed leg model on a sloped ground mesh, prints how its foot sits at intervals,
 * and draws ground and leg as line strips. `start` builds the ground and rig, poses the model and
 * hands it to the unit manager. `endFrame` and `drawLeg` then only read that model's joints, so
 * both need it still alive. The strips' vertices live in the scene because drawing happens after
 * `drawLeg` returns.
 */
#include "tools/apprun/apprun_leg_slope_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/leg_slope_fixture.h"
#include "tools/apprun/apprun_lines.h"

#include <cstdio>

using namespace model_fixtures;

struct LegSlopeScene::Parts {
    LegSlopeGround ground;
    LegSlopeRig rig;
    uModel* model = nullptr; // owned by the unit manager
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex slope[4] = {};
    ClipLineVertex bones[kLegSlopeJoints] = {};
    ClipLineVertex foot[2] = {};
};

LegSlopeScene::LegSlopeScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here, where `Parts` is complete, as the `unique_ptr` needs to delete it.
LegSlopeScene::~LegSlopeScene() = default;

std::unique_ptr<LegSlopeScene> LegSlopeScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    if (!parts->ground.ready() || !parts->rig.ready()) {
        // When both are refused, the slope mesh is the one named.
        std::fprintf(stderr, "apprun: leg-slope: the %s was refused\n",
                     parts->ground.ready() ? "motion list" : "slope mesh");
        return nullptr;
    }
    auto* model = new uModel();
    parts->rig.pose(*model);
    // It has joints and nothing to draw: the lines show it.
    model->setDraw(false);
    if (!units.add(line, model)) {
        std::fprintf(stderr, "apprun: leg-slope: the unit manager took no more units\n");
        // A refused unit is still ours; it goes before `parts` frees the rig that posed it.
        delete model;
        return nullptr;
    }
    parts->model = model;
    cameras.mBGColor = kLegSlopeClearColour;
    return std::unique_ptr<LegSlopeScene>(new LegSlopeScene(std::move(parts)));
}

void LegSlopeScene::endFrame(u32 frame) {
    // Frame 0 passes too, so the first line shows the leg at the start.
    if (frame % kLegSlopeLineFrames != 0)
        return;
    const LegSlopeFigures f = measureLegSlope(*mParts->model);
    std::printf("leg-slope frame %u: foot %.4f %.4f height error %.6f tilt %.4f degrees nan %u\n", frame,
                f.ankle.x, f.ankle.y, f.heightError, f.tiltDegrees, f.nanCount);
}

void LegSlopeScene::drawLeg(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    // Clip space is 2 wide across the screen: at 640 pixels, one pixel is 2 / 640 = 0.003125. The
    // check above keeps a zero size out of the division.
    const f32 scaleX = kLegSlopePixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kLegSlopePixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    const auto vertex = [&](f32 x, f32 y, u32 colour) {
        return ClipLineVertex{
            x * scaleX, (y - kLegSlopeViewCentreY) * scaleY, 0.0f, clipLineColour(colour), 0.0f, 0.0f, {}};
    };

    Vector3 corners[3];
    legSlopeCorners(corners);
    // Corners run 0, 1, 2, 0: the repeated first one closes the triangle's outline.
    for (u32 i = 0; i < 4; ++i)
        mParts->slope[i] = vertex(corners[i % 3].x, corners[i % 3].y, kLegSlopeGroundColour);
    for (u32 no = 0; no < kLegSlopeJoints; ++no) {
        // Row 3 of a joint matrix is its position; z is dropped for a side view.
        const Matrix44& m = *mParts->model->getJointMatrix(static_cast<s32>(no));
        mParts->bones[no] = vertex(m.m[3][0], m.m[3][1], kLegSlopeBoneColour);
    }
    const Matrix44& ankle = *mParts->model->getJointMatrix(kLegSlopeAnkle);
    for (u32 end = 0; end < 2; ++end) {
        // The foot line runs both ways from the ankle along the joint's own x axis (row 0), so it
        // tilts with the ankle.
        const f32 s = end == 0 ? -kLegSlopeFootHalf : kLegSlopeFootHalf;
        mParts->foot[end] =
            vertex(ankle.m[3][0] + ankle.m[0][0] * s, ankle.m[3][1] + ankle.m[0][1] * s, kLegSlopeFootColour);
    }

    const ClipLineStrip strips[] = {{mParts->slope, 4}, {mParts->bones, kLegSlopeJoints}, {mParts->foot, 2}};
    drawClipLineStrips(recorder, strips, 3);
}

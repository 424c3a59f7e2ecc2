/*
 * Turns the effect system's wind on, then reports and draws the force it publishes in mForceVec,
 * and tries a checked unit reference on the side. The start method sets the property and the
 * constructor places the watched unit; after that a frame runs beginFrame, drawArrow and endFrame.
 * Nothing is stored from the force, so the arrow and the printed line read it afresh. The watched
 * unit has one owner, mpWatched, whose null means there is nothing left to remove.
 */
#include "tools/apprun/apprun_wind_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/primitive_system.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr f64 kWindSceneDegrees = 180.0 / std::numbers::pi;
// The barbs' turn from the shaft, back towards the centre.
constexpr f32 kWindBarbTurn = 2.6179938f; // 150 degrees

// The unit the scene watches: it does nothing, and on a paused line it is never walked.
class WindWatchedUnit : public cUnit {};

} // namespace

WindScene::WindScene(sEffect& effect, sUnit& units) : mEffect(effect), mUnits(units) {
    mPausedLine = units.getLineCount() - 1;
    units.getLine(mPausedLine).setPause(true);
    mpWatched = new WindWatchedUnit;
    // A refused unit still belongs to the scene, so it is deleted here; the reference is then set
    // to null and beginFrame prints no line for it.
    if (!units.add(mPausedLine, mpWatched)) {
        delete mpWatched;
        mpWatched = nullptr;
    }
    mWatchedRef.set(mpWatched);
}

WindScene::~WindScene() {
    // Deleted only once the manager has let go of it, so that no line keeps a pointer to a dead
    // unit.
    if (mpWatched != nullptr && mUnits.remove(mpWatched))
        delete mpWatched;
}

std::unique_ptr<WindScene> WindScene::start(sEffect& effect, sUnit& units) {
    DvPropertyList list;
    effect.registerProperties(&list);
    DvProperty* windMove = list.find(PropertyType::Bool, "mWindMove");
    if (windMove == nullptr) {
        std::fprintf(stderr, "apprun: wind: the effect system has no \"mWindMove\"\n");
        return nullptr;
    }
    windMove->setU8(1);
    return std::unique_ptr<WindScene>(new WindScene(effect, units));
}

void WindScene::beginFrame(u32 frame) {
    if (frame != kWindSceneDeleteFrame || mpWatched == nullptr)
        return;
    // A paused line never walks its units' kill states: the owner takes the unit out itself.
    mUnits.remove(mpWatched);
    delete mpWatched;
    mpWatched = nullptr;
    // Asked after the delete, as the answer must come from the reference itself and not from
    // mpWatched.
    std::printf("wind frame %u: deleted the unit on paused line %u; its reference %s\n", frame, mPausedLine,
                mWatchedRef.get() == nullptr ? "reads null" : "reads the deleted unit");
}

void WindScene::endFrame(u32 frame) {
    if (frame % kWindSceneLineFrames != 0)
        return;
    const Vector3& v = mEffect.mForceVec;
    const f64 x = v.x, y = v.y, z = v.z;
    const f64 speed = std::sqrt(x * x + y * y + z * z);
    // A force of (0, -3, 4) has speed 5, pitch atan2(3, 4) = 36.870 and yaw 0.
    const f64 pitch = std::atan2(-y, z) * kWindSceneDegrees;
    const f64 yaw = speed > 0.0 ? std::asin(x / speed) * kWindSceneDegrees : 0.0;
    std::printf("wind frame %u: pitch %.3f yaw %.3f speed %.3f\n", frame, pitch, yaw, speed);
}

void WindScene::drawArrow(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 width = static_cast<f32>(render->mScreenSize.x),
              height = static_cast<f32>(render->mScreenSize.y);
    // In pixels from the centre, y up.
    const f32 tipX = mEffect.mForceVec.x * kWindArrowPixelsPerUnit;
    const f32 tipY = mEffect.mForceVec.y * kWindArrowPixelsPerUnit;
    const f32 length = std::sqrt(tipX * tipX + tipY * tipY);
    // Without any x or y force the direction falls back to +x, which avoids dividing by zero.
    const f32 ux = length > 0.0f ? tipX / length : 1.0f, uy = length > 0.0f ? tipY / length : 0.0f;
    const f32 c = std::cos(kWindBarbTurn), s = std::sin(kWindBarbTurn);
    // One strip draws both barbs by passing through the tip twice. With a force of x 10, y 0 the
    // tip is (40, 0) and the barbs end near (31.3, 5) and (31.3, -5).
    const f32 points[kArrowVertices][2] = {
        {0.0f, 0.0f},
        {tipX, tipY},
        {tipX + kWindArrowBarbPixels * (ux * c - uy * s), tipY + kWindArrowBarbPixels * (ux * s + uy * c)},
        {tipX, tipY},
        {tipX + kWindArrowBarbPixels * (ux * c + uy * s), tipY + kWindArrowBarbPixels * (-ux * s + uy * c)},
    };
    // Half the screen is 1 in clip space: 40 pixels on a width of 640 become 0.125.
    for (u32 i = 0; i < kArrowVertices; ++i)
        mArrow[i] = {points[i][0] * 2.0f / width,
                     points[i][1] * 2.0f / height,
                     0.0f,
                     clipLineColour(kWindArrowColour),
                     0.0f,
                     0.0f,
                     {}};

    const ClipLineStrip arrow{mArrow, kArrowVertices};
    drawClipLineStrips(recorder, &arrow, 1);
}

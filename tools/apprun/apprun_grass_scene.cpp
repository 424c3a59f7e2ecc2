/*
 * Runs a grass field with a counting unit as its second-generation grass, moves a camera over it
 * and prints what was drawn every 60th frame. start() makes the field first, since the counting
 * unit refers to it, and then places the units and the camera. beginFrame() zeroes the tallies,
 * the frame's draws add to them pass by pass, and endFrame() reads them, so the three must stay in
 * that order.
 */
#include "tools/apprun/apprun_grass_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/draw/draw_context.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/grass_field_fixture.h"

#include <cstdio>

using namespace model_fixtures;

namespace apprun_grass {

// True once every instance set of the field has counted down: a collection then changes nothing.
bool settled(const rGrass2& field) {
    // A cluster without an instance set counts as settled, so it cannot hold the block count back.
    for (u32 i = 0; i < field.mClusterNum; ++i)
        if (const rGrass2::cClusterInstances* set = field.mpClusterArray[i].mpInstances;
            set && set->mState != 0)
            return false;
    return true;
}

// The second-generation unit, noting what its colour passes collected and recorded this frame.
class TalliedGrass2 : public uGrass2 {
public:
    // Only a reference is kept, so the field must outlive the unit.
    explicit TalliedGrass2(const GrassField& field) : mField(field) {}

    void draw(cDraw* ctx) override {
        // A pass is tallied when the context's view mask shares a colour bit with the unit's own
        // draw mode; other passes are drawn but not counted.
        const bool colour = (ctx->mViewMask & getDrawMode() & kColourDrawModes) != 0;
        // The field's sets count down together, and a pass that met them counting collected
        // nothing; once they have settled, collecting again finds what the pass found.
        const bool wasSettled = colour && settled(*mField.field());
        // Must be read before the base class records: the tally starts at this tag and so leaves
        // out what the context already held.
        const u32 from = ctx->mTagNum;
        uGrass2::draw(ctx);
        if (!colour)
            return;
        if (wasSettled)
            mBlocks += collectBlocks(ctx, mItems);
        const Grass2DrawTally tally = tallyGrass2Draws(mField, *ctx, from);
        // Added and not assigned, because more than one colour pass may draw the unit in a frame.
        for (u32 l = 0; l < 3; ++l) {
            mTally.draws[l] += tally.draws[l];
            mTally.indices[l] += tally.indices[l];
        }
    }

    const GrassField& mField;
    u32 mBlocks = 0;
    Grass2DrawTally mTally;
    GrassDrawItem mItems[kMaxItems];
};

} // namespace apprun_grass

using namespace apprun_grass;

struct GrassScene::Parts {
    // Sparser than the tests' field: every blade is shaded on the software device, and the scene's
    // test runs it whole in the checked build.
    GrassField field{GrassFieldSize{kGrassSceneSide, kGrassFieldDensity / 10.0f, kGrassFirstBlades / 32}};
    std::unique_ptr<GrassFieldScene> scene;
    UnitRef grass2;
    UnitRef camera;
};

GrassScene::GrassScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

GrassScene::~GrassScene() = default;

std::unique_ptr<GrassScene> GrassScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    if (!parts->field.ready()) {
        std::fprintf(stderr, "apprun: grass: %s was refused\n", parts->field.fault());
        return nullptr;
    }
    auto* grass2 = new TalliedGrass2(parts->field);
    parts->grass2.set(grass2);
    parts->scene = std::make_unique<GrassFieldScene>(parts->field, units, line, grass2);
    if (!parts->scene->ready())
        return nullptr;

    auto* camera = new uMotionCamera();
    // The same pose that beginFrame() gives for frame 0, so the camera does not jump when the
    // frames start.
    const GrassCameraPose pose = grassCameraAt(0);
    camera->mCameraPos = pose.eye;
    camera->mTargetPos = pose.target;
    camera->mFov = kGrassCameraFov;
    camera->mNearPlane = kGrassCameraNear;
    camera->mFarPlane = kGrassCameraFar;
    // A refused camera still belongs to this function and is deleted here.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: grass: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->camera.set(camera);
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kGrassClearColour;
    return std::unique_ptr<GrassScene>(new GrassScene(std::move(parts)));
}

void GrassScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    if (auto* camera = p.camera.as<uMotionCamera>()) {
        const GrassCameraPose pose = grassCameraAt(frame);
        camera->mCameraPos = pose.eye;
        camera->mTargetPos = pose.target;
    }
    // Cleared on every frame although only every 60th is printed, so that a line covers one frame
    // and not a sum over 60.
    if (auto* grass2 = p.grass2.as<TalliedGrass2>()) {
        grass2->mBlocks = 0;
        grass2->mTally = Grass2DrawTally{};
    }
    p.scene->beginFrame(frame);
}

void GrassScene::endFrame(u32 frame) {
    if (frame % kGrassLineFrames != 0)
        return;
    const auto* grass2 = mParts->grass2.as<TalliedGrass2>();
    const sGrass* system = mParts->field.system();
    if (grass2 == nullptr || system == nullptr)
        return;
    const Grass2DrawTally& t = grass2->mTally;
    std::printf("grass frame %u: blocks %u draws %u/%u/%u indices %u/%u/%u marks %u\n", frame,
                grass2->mBlocks, t.draws[0], t.draws[1], t.draws[2], t.indices[0], t.indices[1], t.indices[2],
                system->getMarkNum());
}

/*
 * Builds a three-joint skeleton and an effect list in memory, adds a swinging model and an effect
 * that rides it as units, then measures and draws how well the effect's joint slots keep to the
 * joints. start either returns a complete scene or prints an error and returns null. endFrame and
 * drawJoints then work from the unit pointers kept in Parts. endFrame drops the effect pointer
 * once the effect is no longer alive, after which drawJoints leaves out the crosses and still
 * draws the arms. The model pointer is not cleared, so the model must outlive the last call to
 * drawJoints.
 */
#include "tools/apprun/apprun_follow_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_unit.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/kind_class_scope.h"
#include "tests/fixtures/effect/recording_generator.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Sizes the list's joints and elements as well as the cross arrays, and bounds the drawing loop.
constexpr u32 kSlots = 2;
// The test kind's elements create the recording manager, registered under a name of its own.
constexpr const char* kKindClass = "cFollowRecordedKind";
constexpr u32 kKind = 16;
constexpr u32 kJointBlockBytes = 128;

// Joints 1 and 2 swing about the root each frame, one turn a 120 frames.
class SwingModel : public uModel {
public:
    // The base call comes first because place overwrites translations in the matrices it works
    // out. At count 10 the angle is 30 degrees: joint 1 lands at about (86.6, 50) and joint 2 at
    // (-86.6, 50), mirror images across the y axis.
    void updateWorldMatrix() override {
        uModel::updateWorldMatrix();
        const f32 a = kFollowDegreesPerFrame * static_cast<f32>(mFrame) * std::numbers::pi_v<f32> / 180.0f;
        place(1, a, kFollowArm);
        place(2, -a, -kFollowArm);
    }
    // The count goes up after the base move, so matrices worked out inside that move still use the
    // old count's angle.
    void move() override {
        uModel::move();
        ++mFrame;
    }
    u32 mFrame = 0;

private:
    // Replaces the translation row alone and leaves the rotation as it was. The position is
    // absolute, not relative to the root, so the arm keeps its length only while the root stays at
    // the origin. A joint the model does not have is skipped.
    void place(s32 jointNo, f32 angle, f32 arm) {
        if (Joint* joint = getJoint(jointNo)) {
            joint->mWmat.m[3][0] = arm * std::cos(angle);
            joint->mWmat.m[3][1] = arm * std::sin(angle);
            joint->mWmat.m[3][2] = 0.0f;
        }
    }
};

// Two elements of the test kind, list joint j on model joint j + 1, no offset.
effect_fixtures::EflImage followList() {
    effect_fixtures::EflBuilder builder(kSlots, kSlots);
    // The same rate that start gives the effect system's clock.
    builder.baseFps(60.0f);
    for (u32 j = 0; j < kSlots; ++j) {
        const u32 block = builder.addBlock(kJointBlockBytes);
        // Sets three floats 8 bytes apart, at 0, 8 and 16 from the start of the scale; the four
        // bytes after each are not written here.
        for (u32 a = 0; a < 3; ++a)
            builder.f32At(block, JointBlock::kRandomScale + 8 * a, 1.0f);
        builder.u32At(block, JointBlock::kPrimaryJointNo, j + 1);
        // Offset 12 is the fourth float of the rotation, the one that is 1 in an identity
        // quaternion.
        builder.f32At(block, JointBlock::kPrimaryRotation + 12, 1.0f);
        builder.u32At(block, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu);
        builder.f32At(block, JointBlock::kSecondaryRotation + 12, 1.0f);
        // Followed every step, whatever it animates.
        builder.u32At(block, JointBlock::kWord1, 1u << 3);
        builder.joint(j, block);
        const u32 common = builder.addCommonBlock();
        builder.u32At(common, 0, 1).u32At(common, 4, 1).u8At(common, 15, 1);
        // The kind number must be the one given to KindClassScope in Parts, or the element would
        // not create the recording manager.
        builder.element(j, {{common, j}, {0, kKind}, {}, {}});
    }
    return builder.build();
}

} // namespace

// Held through a pointer, so the vertex arrays keep their address when start hands the parts over
// to the scene.
struct EffectFollowScene::Parts {
    // While the scene runs, the kind's elements create the recording manager.
    effect_fixtures::KindClassScope kinds{{kKind, kKindClass}};
    std::unique_ptr<model_fixtures::JointTableModel> joints;
    std::unique_ptr<rEffectList> list;
    SwingModel* model = nullptr; // owned by the unit manager, like the effect
    uEffect* effect = nullptr;   // null once ended
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex arms[2][2] = {};
    // Slot i owns entries 2i (horizontal line) and 2i + 1 (vertical line).
    ClipLineVertex crosses[kSlots * 2][2] = {};
};

EffectFollowScene::EffectFollowScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

EffectFollowScene::~EffectFollowScene() = default;

std::unique_ptr<EffectFollowScene> EffectFollowScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                            u32 line, u32 frames) {
    // The class is registered before Parts is made, since the KindClassScope in it refers to the
    // class by name.
    if (effect_fixtures::registerRecordingKind(kKindClass) == nullptr) {
        std::fprintf(stderr, "apprun: effect-follow: the test kind could not be registered\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    model_fixtures::JointTableBuilder b;
    // The offsets agree with the swing at count 0, where the cosine is 1 and the joints lie at 100
    // and -100.
    b.joint(0, uModel::kNoJoint).joint(1, 0, kFollowArm).joint(2, 0, -kFollowArm);
    parts->joints = b.buildModel();

    // Kept in a local so that the memory handed to the stream lasts through the load.
    std::vector<u8> bytes = followList().bytes;
    parts->list = std::make_unique<rEffectList>();
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    if (!parts->list->load(&stream)) {
        std::fprintf(stderr, "apprun: effect-follow: the effect list did not load\n");
        return nullptr;
    }

    auto* model = new SwingModel();
    model->setModel(parts->joints->get());
    model->setDraw(false); // the arms show it
    if (!units.add(line, model)) {
        std::fprintf(stderr, "apprun: effect-follow: the unit manager took no more units\n");
        // A refused unit still belongs to this function; once added, it belongs to the unit
        // manager.
        delete model;
        return nullptr;
    }
    auto* effect = new uEffect();
    if (!units.add(line + 1, effect)) {
        std::fprintf(stderr, "apprun: effect-follow: the unit manager took no more units\n");
        delete effect;
        return nullptr;
    }
    effect->setEndType(uBaseEffect::kEndKill);
    // A life the effect cannot count would wrap to a short one: such a run gives it none.
    effect->setLifeFrame(frames <= kFollowLongestLife ? frames : 0);
    effect->setupAtParent(parts->list.get(), 0xFFFFFFFFu, 0xFFFFFFFFu, {0.0f, 0.0f, 0.0f, 1.0f}, model, -1,
                          {}, 0);
    if (!effect->generatorsBuilt()) {
        std::fprintf(stderr, "apprun: effect-follow: the effect built no elements (flags %08x)\n",
                     effect->mEffectFlags);
        // The manager already owns the effect, so it is killed here and not deleted.
        effect->kill();
        return nullptr;
    }
    // The clock and the clear colour are changed only after the last check, so a failed start
    // leaves both as they were.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->model = model;
    parts->effect = effect;
    cameras.mBGColor = kFollowClearColour;
    return std::unique_ptr<EffectFollowScene>(new EffectFollowScene(std::move(parts)));
}

void EffectFollowScene::endFrame(u32 frame) {
    uEffect* effect = mParts->effect;
    if (effect == nullptr)
        return;
    // Tested before the print interval, so the end is reported in whatever frame it is seen.
    // Clearing the pointer makes later calls return at the top, which keeps the line to one.
    if (!effect->isAlive()) {
        std::printf("effect-follow frame %u: ended, life %u\n", frame, effect->getLifeFrame());
        mParts->effect = nullptr; // the unit manager deletes it
        return;
    }
    if (frame % kFollowPrintEvery != 0)
        return;
    f32 largest = 0.0f;
    for (u32 i = 0; i < effect->mJointNum; ++i) {
        const EffectJointSlot& slot = effect->mpJointSlots[i];
        // The joint number is read back from the slot, so the distance is to the joint the slot
        // itself names. A slot one 3 degree step behind would show 2 * 100 * sin(1.5 degrees),
        // about 5.235.
        const Matrix44& joint = *mParts->model->getJointMatrix(static_cast<s32>(slot.mPrimaryJointNo));
        const Vector4 p = slot.position();
        largest =
            std::max(largest, std::hypot(p.x - joint.m[3][0], p.y - joint.m[3][1], p.z - joint.m[3][2]));
    }
    std::printf("effect-follow frame %u: slots %u largest distance %.3f\n", frame, effect->mJointNum,
                largest);
}

void EffectFollowScene::drawJoints(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    // The screen size is a divisor below, so a zero size has to return here.
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    // Clip space is 2 wide across the screen, hence the 2 over the width. At 1280 pixels an arm of
    // 100 units becomes about 0.234, which is 150 of the 640 pixels from centre to edge.
    const f32 sx = kFollowPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 sy = kFollowPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    auto vertex = [](f32 x, f32 y, u32 argb) {
        return ClipLineVertex{x, y, 0.0f, clipLineColour(argb), 0.0f, 0.0f, {}};
    };

    const Matrix44& root = *mParts->model->getJointMatrix(0);
    // Room for two arms and two lines a slot, 6 strips in all.
    ClipLineStrip strips[2 + kSlots * 2];
    u32 count = 0;
    for (u32 a = 0; a < 2; ++a) {
        const Matrix44& tip = *mParts->model->getJointMatrix(static_cast<s32>(a + 1));
        mParts->arms[a][0] = vertex(root.m[3][0] * sx, root.m[3][1] * sy, kFollowArmColour);
        mParts->arms[a][1] = vertex(tip.m[3][0] * sx, tip.m[3][1] * sy, kFollowArmColour);
        strips[count++] = {mParts->arms[a], 2};
    }
    const uEffect* effect = mParts->effect;
    if (effect != nullptr) {
        // Each half-arm is divided by its own side of the screen, so the cross has equal arms in
        // pixels whatever the aspect ratio.
        const f32 cx = kFollowCrossPixels * 2.0f / static_cast<f32>(render->mScreenSize.x);
        const f32 cy = kFollowCrossPixels * 2.0f / static_cast<f32>(render->mScreenSize.y);
        // The count comes from the effect, so the second test keeps the writes inside crosses and
        // strips.
        for (u32 i = 0; i < effect->mJointNum && i < kSlots; ++i) {
            const Vector4 p = effect->mpJointSlots[i].position();
            const f32 x = p.x * sx, y = p.y * sy;
            ClipLineVertex* h = mParts->crosses[2 * i];
            ClipLineVertex* v = mParts->crosses[2 * i + 1];
            h[0] = vertex(x - cx, y, kFollowCrossColour);
            h[1] = vertex(x + cx, y, kFollowCrossColour);
            v[0] = vertex(x, y - cy, kFollowCrossColour);
            v[1] = vertex(x, y + cy, kFollowCrossColour);
            strips[count++] = {h, 2};
            strips[count++] = {v, 2};
        }
    }
    drawClipLineStrips(recorder, strips, count);
}

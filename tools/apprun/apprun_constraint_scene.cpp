#include "tools/apprun/apprun_constraint_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/model/constraint/constraint_unit.h"
#include "engine/model/model_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tools/apprun/apprun_lines.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr u32 kJointCount = 3;

// Turns the joint's matrix about +z through the point (px, py): its axes turn, its place swings
// about the point.
void turnAbout(Matrix44& m, f32 radians, f32 px, f32 py) {
    const f32 c = std::cos(radians), s = std::sin(radians);
    for (u32 row = 0; row < 3; ++row) {
        const f32 x = m.m[row][0], y = m.m[row][1];
        m.m[row][0] = x * c - y * s;
        m.m[row][1] = x * s + y * c;
    }
    const f32 x = m.m[3][0] - px, y = m.m[3][1] - py;
    m.m[3][0] = px + x * c - y * s;
    m.m[3][1] = py + x * s + y * c;
}

// The scene's constraint: a turn of its joint, scaled by the blend weight, about its own place or
// about the place of the joint it reads. Each application is written to the scene's record.
class SceneConstraint : public uConstraint {
public:
    SceneConstraint(const char* name, u32 jointNo, f32 degrees, std::vector<const char*>* record)
        : mpName(name), mJointNo(jointNo), mDegrees(degrees), mpRecord(record) {}

    void apply(uModel::Joint* joint, uModel* model) override {
        (void)model;
        mpRecord->push_back(mpName);
        const Matrix44& pivot = mpPivot != nullptr ? mpPivot->mWmat : joint->mWmat;
        const f32 radians = mDegrees * mBlendWeight * std::numbers::pi_v<f32> / 180.0f;
        turnAbout(joint->mWmat, radians, pivot.m[3][0], pivot.m[3][1]);
    }
    u32 getDependJointNum() override { return mpPivot != nullptr ? 1 : 0; }
    uModel::Joint* getDependJoint(s32 index) override { return index == 0 ? mpPivot : nullptr; }
    void attach() override { mAttached = attachToJoint(mpModel, mJointNo); }
    void detach() override { detachFromJoint(); }
    cResource* getResource() override { return nullptr; }

    const char* mpName;
    u32 mJointNo;
    f32 mDegrees;
    uModel::Joint* mpPivot = nullptr; // the joint read, null for the own place
    std::vector<const char*>* mpRecord;
    bool mAttached = false;
};

} // namespace

struct ConstraintOrderScene::Parts {
    // The joints' model resource, which the model unit holds while the unit manager keeps it.
    std::unique_ptr<model_fixtures::JointTableModel> joints;
    uModel* model = nullptr; // owned by the unit manager, like the constraints
    SceneConstraint* turn = nullptr;
    SceneConstraint* bend = nullptr;
    std::vector<const char*> applied; // this frame's
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex strip[kJointCount] = {};
};

ConstraintOrderScene::ConstraintOrderScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ConstraintOrderScene::~ConstraintOrderScene() = default;

std::unique_ptr<ConstraintOrderScene> ConstraintOrderScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    model_fixtures::JointTableBuilder b;
    b.joint(0, uModel::kNoJoint, kConstraintRootX, kConstraintRootY)
        .joint(1, 0, kConstraintBoneLength)
        .joint(2, 1, kConstraintBoneLength);
    parts->joints = b.buildModel();

    auto* model = new uModel();
    model->setModel(parts->joints->get());
    // It has joints and nothing to draw: the strip shows it.
    model->setDraw(false);
    auto* turn = new SceneConstraint("turn", 0, kConstraintTurnDegrees, &parts->applied);
    turn->mBlend = 0.0f;
    turn->mBlendSpeed = kConstraintBlendSpeed;
    auto* bend = new SceneConstraint("bend", 2, kConstraintBendDegrees, &parts->applied);
    bend->mpPivot = model->getJoint(1);
    for (SceneConstraint* c : {turn, bend})
        c->setModel(model);
    // The bend reads joint 1: the order puts it first.
    model->mRebuildJointOrder = 1;
    if (!turn->mAttached || !bend->mAttached) {
        std::fprintf(stderr, "apprun: constraint-order: a constraint found no joint\n");
        delete turn;
        delete bend;
        delete model;
        return nullptr;
    }

    const bool turnAdded = units.add(line, turn);
    const bool bendAdded = turnAdded && units.add(line, bend);
    if (!bendAdded || !units.add(line + 1, model)) {
        std::fprintf(stderr, "apprun: constraint-order: the unit manager took no more units\n");
        // What the manager took it deletes, and it must not keep the model that goes here.
        for (SceneConstraint* c : {turn, bend})
            c->setModelRaw(nullptr);
        if (!turnAdded)
            delete turn;
        if (!bendAdded)
            delete bend;
        delete model;
        return nullptr;
    }
    parts->model = model;
    parts->turn = turn;
    parts->bend = bend;
    cameras.mBGColor = kConstraintClearColour;
    return std::unique_ptr<ConstraintOrderScene>(new ConstraintOrderScene(std::move(parts)));
}

void ConstraintOrderScene::beginFrame(u32 frame) {
    (void)frame;
    mParts->applied.clear();
}

void ConstraintOrderScene::endFrame(u32 frame) {
    std::string names;
    for (const char* name : mParts->applied)
        names += (names.empty() ? "" : ",") + std::string(name);
    std::printf("constraint-order frame %u: applied %s weights %.3f %.3f\n", frame,
                names.empty() ? "-" : names.c_str(), mParts->turn->mBlendWeight, mParts->bend->mBlendWeight);
}

void ConstraintOrderScene::drawJoints(cDraw* recorder) {
    sPrimitive* primitive = sPrimitive::spInstance;
    const sRender* render = sRender::spInstance;
    if (primitive == nullptr || render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 scaleX = kConstraintPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.x);
    const f32 scaleY = kConstraintPixelsPerUnit * 2.0f / static_cast<f32>(render->mScreenSize.y);
    for (u32 no = 0; no < kJointCount; ++no) {
        const Matrix44& m = *mParts->model->getJointMatrix(static_cast<s32>(no));
        mParts->strip[no] = {m.m[3][0] * scaleX,
                             m.m[3][1] * scaleY,
                             0.0f,
                             clipLineColour(kConstraintLineColour),
                             0.0f,
                             0.0f,
                             {}};
    }

    const ClipLineStrip strip{mParts->strip, kJointCount};
    drawClipLineStrips(recorder, &strip, 1);
}

/*
 * Drives a set of small joint models, each bent by one kind of constraint unit or by a joint
 * animator, and shows the outcome as printed figures and coloured line strips. The start builds
 * the models and constraints, checks that each link was made, and spreads the units over three
 * consecutive move lines. From then on a frame sets the inputs from a periodic phase, lets the
 * unit manager move the units, and reads the finished joint matrices back for the figures and the
 * strips. Inputs must be written before the units move and results read after it. The units belong
 * to the manager once added, while the scene keeps the model resources and the vertex storage.
 */
#include "tools/apprun/apprun_joint_constraints_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/model/chain/joint_animator.h"
#include "engine/model/constraint/constraint_group.h"
#include "engine/model/constraint/constraint_skeleton.h"
#include "engine/model/constraint/eyeball_look_at.h"
#include "engine/model/constraint/joint_offset_constraint.h"
#include "engine/model/constraint/matrix_constraint.h"
#include "engine/model/constraint/multi_parent_constraint.h"
#include "engine/model/constraint/scale_normalize_constraint.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tools/apprun/apprun_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr u32 kJointCnsChainJoints = 3;
constexpr f32 kJointCnsDegToRad = std::numbers::pi_v<f32> / 180.0f;
constexpr u32 kJointCnsLeftEye = 1;
constexpr u32 kJointCnsRightEye = 2;

// A quaternion in x, y, z, w order, so the sine and cosine take half the angle: a quarter turn
// gives z and w of about 0.707. The angle is in radians, and callers holding degrees convert
// first.
Vector4 jointCnsTurnZ(f32 radians) {
    return {0.0f, 0.0f, std::sin(radians / 2.0f), std::cos(radians / 2.0f)};
}

const Matrix44& jointCnsMatrix(uModel& model, u32 no) {
    return *model.getJointMatrix(static_cast<s32>(no));
}

// Rows 0 to 2 of a joint matrix are its axes and row 3 its place, so the length of an axis row is
// the scale along that axis: 1 when there is none.
f32 jointCnsRowLength(const Matrix44& m, u32 row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

f32 jointCnsDistance(const Matrix44& a, const Matrix44& b) {
    const f32 dx = a.m[3][0] - b.m[3][0], dy = a.m[3][1] - b.m[3][1], dz = a.m[3][2] - b.m[3][2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Turns the matrix's axes about +z, its place kept.
void jointCnsTurnAxes(Matrix44& m, f32 radians) {
    const f32 c = std::cos(radians), s = std::sin(radians);
    for (u32 row = 0; row < 3; ++row) {
        // Both old values are held because the second product still needs the x that the first
        // assignment overwrites. A quarter turn takes an axis of (1, 0) to (0, 1); z and row 3 are
        // left alone.
        const f32 x = m.m[row][0], y = m.m[row][1];
        m.m[row][0] = x * c - y * s;
        m.m[row][1] = x * s + y * c;
    }
}

// The curl: each joint the group is handed turns by the unit's curl about its own place, so the
// chain's joints further out turn by the sum of those before them.
class JointCnsCurlGroup : public uCnsGroup::cGroup {
public:
    // Curl and order list are pointers into the owning unit, so a curl set for the new frame
    // reaches the group without rebuilding it. The group must not outlive that unit.
    JointCnsCurlGroup(uCnsGroup* owner, const f32* curl, std::vector<u32>* order)
        : cGroup(owner), mpCurl(curl), mpOrder(order) {}
    void applyChild(u32 index, uModel::Joint* joint, uModel* model) override {
        (void)index;
        (void)model;
        // Joint numbers are appended in the order the calls come, which lets the printed line show
        // the order in which the joints were handled.
        mpOrder->push_back(joint->mNo);
        jointCnsTurnAxes(joint->mWmat, *mpCurl);
    }
    const f32* mpCurl;
    std::vector<u32>* mpOrder;
};

class JointCnsCurlUnit : public uCnsGroup {
public:
    cGroup* createGroup(u32 index) override {
        (void)index;
        return new JointCnsCurlGroup(this, &mCurl, &mOrder);
    }
    f32 mCurl = 0.0f;        // radians
    std::vector<u32> mOrder; // this frame's
};

// Lifts the pose it captured in the late move and writes it back over the model's joints.
class JointCnsLiftAnimator : public uJointAnimator {
public:
    // The base call comes first because it captures the pose that is lifted here. When no pose is
    // valid nothing is written, and the captured height keeps its earlier value.
    void lateMove() override {
        uJointAnimator::lateMove();
        if (mPoseValid == 0)
            return;
        // Adding to the y of row 3 shifts each joint by the same amount and leaves its axes as
        // they were.
        for (u32 j = 0; j < mJointNum; ++j)
            mJointOut[j].mMatrix.m[3][1] += mLift;
        applyPose();
        // Taken from the input pose, while the lift went into the output pose, so the model's tip
        // height less this one gives the lift that really arrived.
        mCapturedTipY = mJointIn[kJointCnsChainJoints - 1].mMatrix.m[3][1];
    }
    f32 mLift = 0.0f;
    f32 mCapturedTipY = 0.0f;
};

// The caller owns the returned model until the unit manager takes it. The models built here share
// one resource, which has to stay alive as long as they use it.
uModel* jointCnsChainModel(rModel* resource, const f32 (&root)[2]) {
    auto* model = new uModel();
    model->setModel(resource);
    // Joints and nothing to draw: the strips show them.
    model->setDraw(false);
    model->mPos = {root[0], root[1], 0.0f, 0.0f};
    return model;
}

} // namespace

// The raw pointers are filled in only after the manager has accepted every unit, and they are
// usable only while it keeps them.
struct JointConstraintsScene::Parts {
    std::unique_ptr<model_fixtures::JointTableModel> chain;
    std::unique_ptr<model_fixtures::JointTableModel> head;
    // Owned by the unit manager.
    uModel* carrier = nullptr;
    uModel* follower = nullptr;
    uModel* offsetModel = nullptr;
    uModel* matrixModel = nullptr;
    uModel* scaleModel = nullptr;
    uModel* groupModel = nullptr;
    uModel* headModel = nullptr;
    uModel* animatorModel = nullptr;
    uCnsParentN* parentN = nullptr;
    uCnsJointOffset* offset = nullptr;
    uCnsMatrix* matrix = nullptr;
    uCnsScaleNormalize* normalize = nullptr;
    JointCnsCurlUnit* curl = nullptr;
    uCnsLookAtEyeball* eyes = nullptr;
    JointCnsLiftAnimator* animator = nullptr;
    // Kept from the start of the frame because the printed line and the drawing both need the
    // point the eyes were given.
    Vector3 target{};
    // Read by the render system when it draws the group, later in the frame.
    std::vector<ClipLineVertex> vertices;
    std::vector<ClipLineStrip> strips;
};

JointConstraintsScene::JointConstraintsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

JointConstraintsScene::~JointConstraintsScene() = default;

std::unique_ptr<JointConstraintsScene> JointConstraintsScene::start(sUnit& units, sCamera& cameras,
                                                                    u32 line) {
    auto parts = std::make_unique<Parts>();
    parts->chain = model_fixtures::JointTableBuilder()
                       .joint(0, uModel::kNoJoint)
                       .joint(1, 0, kJointCnsBone)
                       .joint(2, 1, kJointCnsBone)
                       .buildModel();
    // Both eyes hang directly from joint 0, at equal distances on opposite sides of it.
    parts->head = model_fixtures::JointTableBuilder()
                      .joint(0, uModel::kNoJoint)
                      .joint(kJointCnsLeftEye, 0, kJointCnsEyeSpacing)
                      .joint(kJointCnsRightEye, 0, -kJointCnsEyeSpacing)
                      .buildModel();
    rModel* chain = parts->chain->get();

    uModel* carrier = jointCnsChainModel(chain, kJointCnsCarrierRoot);
    uModel* follower = jointCnsChainModel(chain, kJointCnsFollowerRest);
    uModel* offsetModel = jointCnsChainModel(chain, kJointCnsOffsetRoot);
    uModel* matrixModel = jointCnsChainModel(chain, kJointCnsMatrixRoot);
    uModel* scaleModel = jointCnsChainModel(chain, kJointCnsScaleRoot);
    scaleModel->mScale = {kJointCnsScale, kJointCnsScale, kJointCnsScale, 0.0f};
    uModel* groupModel = jointCnsChainModel(chain, kJointCnsGroupRoot);
    uModel* animatorModel = jointCnsChainModel(chain, kJointCnsAnimatorRoot);
    auto* headModel = new uModel();
    headModel->setModel(parts->head->get());
    headModel->setDraw(false);
    headModel->mPos = {kJointCnsHeadRoot[0], kJointCnsHeadRoot[1], 0.0f, 0.0f};

    // Node i ties the follower's joint i to the carrier's joint i. The same pairing is what the
    // printed gap is measured over.
    auto* parentN = new uCnsParentN();
    parentN->setNodeNum(kJointCnsChainJoints);
    for (u32 i = 0; i < kJointCnsChainJoints; ++i) {
        parentN->parentNode(i)->mJointNo = i;
        parentN->parentNode(i)->mParentJointNo = static_cast<u8>(i);
    }
    parentN->setModel(follower);
    parentN->setParentModel(carrier);

    auto* offset = new uCnsJointOffset();
    offset->setModel(offsetModel);
    offset->setJoint(1);

    auto* matrix = new uCnsMatrix();
    matrix->setModel(matrixModel);
    matrix->setJoint(2);

    auto* normalize = new uCnsScaleNormalize();
    normalize->setModel(scaleModel);
    normalize->setJoint(1);

    // The group has to exist and have its nodes numbered before the model is set; whether that
    // binding worked is read from the group's attached flag further down.
    auto* curl = new JointCnsCurlUnit();
    curl->setGroupNum(1);
    uCnsGroup::cGroup* group = curl->getGroup(0);
    group->setNodeNum(kJointCnsChainJoints);
    for (u32 i = 0; i < kJointCnsChainJoints; ++i)
        group->getNode(i)->mJointNo = i;
    curl->setModel(groupModel);

    auto* eyes = new uCnsLookAtEyeball();
    eyes->setModel(headModel);
    // The result is only remembered here, so that a missing eye joint goes through the same
    // clean-up as the other failed links.
    const bool eyesBound = eyes->setLEyeJoint(kJointCnsLeftEye) && eyes->setREyeJoint(kJointCnsRightEye);
    eyes->setLimitInside(kJointCnsEyeInside);
    eyes->setLimitOutside(kJointCnsEyeOutside);
    eyes->setLimitUp(kJointCnsEyeUpDown);
    eyes->setLimitDown(kJointCnsEyeUpDown);

    auto* animator = new JointCnsLiftAnimator();
    animator->setModel(animatorModel);

    // Each model's joint evaluation follows what its constraints read.
    for (uModel* m : {follower, offsetModel, matrixModel, scaleModel, groupModel, headModel})
        m->mRebuildJointOrder = 1;

    uConstraint* const constraints[] = {parentN, offset, matrix, normalize, curl, eyes};
    uModel* const models[] = {follower,   offsetModel, matrixModel,  scaleModel,
                              groupModel, headModel,   animatorModel};
    // Node-based constraints report success through their attached flag, single-joint ones through
    // the joint pointer they found, and the animator through its forced-invalid flag staying 0.
    bool linked =
        eyesBound && parentN->mAttached != 0 && group->mAttached != 0 && animator->mForcedInvalid == 0;
    for (uConstraint* c : {static_cast<uConstraint*>(offset), static_cast<uConstraint*>(matrix),
                           static_cast<uConstraint*>(normalize)})
        linked = linked && c->mpParentJnt != nullptr;
    // No unit has been handed to the manager yet, so all of them are deleted here. Constraints and
    // animator go before the models they point at, and the resources follow when the function
    // returns.
    if (!linked) {
        std::fprintf(stderr, "apprun: joint-constraints: a constraint found no joint\n");
        for (uConstraint* c : constraints)
            delete c;
        delete animator;
        for (uModel* m : models)
            delete m;
        delete carrier;
        return nullptr;
    }

    struct Placed {
        cUnit* unit;
        u32 line;
    };
    std::vector<Placed> placed;
    // The follower's evaluation reads the carrier's joints, so the carrier gets a line of its own
    // ahead of the other models. With a first line of 4, the constraints move on 4, the carrier on
    // 5, and the remaining models and the animator on 6.
    for (uConstraint* c : constraints)
        placed.push_back({c, line});
    placed.push_back({carrier, line + 1});
    for (uModel* m : models)
        placed.push_back({m, line + 2});
    placed.push_back({animator, line + 2});
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!units.add(placed[i].line, placed[i].unit)) {
            std::fprintf(stderr, "apprun: joint-constraints: the unit manager took no more units\n");
            // What the manager took it deletes; the rest must not keep a model, or a link into the
            // joints of one, that goes here.
            for (uConstraint* c : constraints) {
                // This covers the constraints the manager already holds too. If entry 8 is
                // refused, the six constraints, the carrier and the follower stay with the manager
                // while the offset model and those after it are deleted, so the offset constraint
                // must have let go of its model first.
                c->detach();
                c->setModelRaw(nullptr);
            }
            parentN->setParentModel(nullptr);
            animator->setModel(nullptr);
            // Starts at the refused unit itself, since the manager did not take that one either.
            for (size_t j = i; j < placed.size(); ++j)
                delete placed[j].unit;
            return nullptr;
        }
    }
    parts->carrier = carrier;
    parts->follower = follower;
    parts->offsetModel = offsetModel;
    parts->matrixModel = matrixModel;
    parts->scaleModel = scaleModel;
    parts->groupModel = groupModel;
    parts->headModel = headModel;
    parts->animatorModel = animatorModel;
    parts->parentN = parentN;
    parts->offset = offset;
    parts->matrix = matrix;
    parts->normalize = normalize;
    parts->curl = curl;
    parts->eyes = eyes;
    parts->animator = animator;
    cameras.mBGColor = kJointCnsClearColour;
    return std::unique_ptr<JointConstraintsScene>(new JointConstraintsScene(std::move(parts)));
}

void JointConstraintsScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    // Reducing the frame number first makes the motion repeat exactly and keeps the float small
    // however long the scene runs. A quarter of the period gives a sine of 1 and so the full
    // swing; three quarters gives the full swing the other way.
    const f32 phase = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(frame % kJointCnsPeriod) /
                      static_cast<f32>(kJointCnsPeriod);
    const f32 swing = kJointCnsSwingDegrees * std::sin(phase);
    p.carrier->mQuat = jointCnsTurnZ(swing * kJointCnsDegToRad);
    p.scaleModel->mQuat = jointCnsTurnZ(swing * kJointCnsDegToRad);
    // The offset constraint is handed the swing in degrees, unlike the two quaternions above.
    p.offset->mRot = {0.0f, 0.0f, swing, 0.0f};
    Matrix44 place;
    place.m[3][0] = kJointCnsMatrixCentre[0] + kJointCnsMatrixRadius * std::cos(phase);
    place.m[3][1] = kJointCnsMatrixCentre[1] + kJointCnsMatrixRadius * std::sin(phase);
    p.matrix->mMat = place;
    // The raised cosine keeps the curl from changing sign: 0 at the start of the period, half
    // after a quarter, full at the middle, then back.
    p.curl->mCurl = kJointCnsCurlDegrees * kJointCnsDegToRad * (1.0f - std::cos(phase)) / 2.0f;
    // Emptied before the units move, so the list holds one frame's calls and not a growing
    // history.
    p.curl->mOrder.clear();
    p.target = {kJointCnsHeadRoot[0] + kJointCnsEyeSweep * std::sin(phase), kJointCnsHeadRoot[1],
                kJointCnsEyeDepth, 0.0f};
    p.eyes->setTargetWPos(p.target);
    p.animator->mLift = kJointCnsLift * std::sin(phase);
}

void JointConstraintsScene::endFrame(u32 frame) {
    if (frame % kJointCnsLineEvery != 0)
        return;
    Parts& p = *mParts;
    const u32 tip = kJointCnsChainJoints - 1;

    // The largest distance over the bound joints, so a single joint that fails to follow shows up;
    // 0 means that all of them coincide with the carrier's.
    f32 gap = 0.0f;
    uCnsSkeleton& skeleton = *p.parentN;
    for (u32 i = 0; i < skeleton.getNodeNum(); ++i) {
        const u32 no = skeleton.getNode(i)->mJointNo;
        gap =
            std::max(gap, jointCnsDistance(jointCnsMatrix(*p.follower, no), jointCnsMatrix(*p.carrier, no)));
    }
    const Matrix44& follow = jointCnsMatrix(*p.follower, tip);
    std::printf("joint-constraints frame %u parent-n: tip %.3f %.3f gap %.3f\n", frame, follow.m[3][0],
                follow.m[3][1], gap);

    const Matrix44& offset = jointCnsMatrix(*p.offsetModel, tip);
    std::printf("joint-constraints frame %u joint-offset: tip %.3f %.3f\n", frame, offset.m[3][0],
                offset.m[3][1]);

    const Matrix44& driven = jointCnsMatrix(*p.matrixModel, tip);
    std::printf("joint-constraints frame %u matrix: joint %.3f %.3f\n", frame, driven.m[3][0],
                driven.m[3][1]);

    // Row lengths tell the scale left in joints 0 and 1, and the distances tell how long the two
    // bones came out, so a change of scale and a change of place can be told apart.
    const Matrix44& s0 = jointCnsMatrix(*p.scaleModel, 0);
    const Matrix44& s1 = jointCnsMatrix(*p.scaleModel, 1);
    const Matrix44& s2 = jointCnsMatrix(*p.scaleModel, 2);
    std::printf("joint-constraints frame %u scale-normalize: rows %.3f %.3f bones %.3f %.3f\n", frame,
                jointCnsRowLength(s0, 0), jointCnsRowLength(s1, 0), jointCnsDistance(s0, s1),
                jointCnsDistance(s1, s2));

    // Calls for joints 0, 1 and 2 print as "0,1,2"; a frame without calls prints "-", so the line
    // keeps its number of fields.
    std::string order;
    for (u32 no : p.curl->mOrder)
        order += (order.empty() ? "" : ",") + std::to_string(no);
    const Matrix44& curled = jointCnsMatrix(*p.groupModel, tip);
    std::printf("joint-constraints frame %u group: order %s tip %.3f %.3f\n", frame,
                order.empty() ? "-" : order.c_str(), curled.m[3][0], curled.m[3][1]);

    const Matrix44& left = jointCnsMatrix(*p.headModel, kJointCnsLeftEye);
    const Matrix44& right = jointCnsMatrix(*p.headModel, kJointCnsRightEye);
    // The angle of the joint's z axis in the xz plane: 0 along +z and positive towards +x. An axis
    // of (0.5, 0, 0.866) reads as 30 degrees.
    const auto yaw = [](const Matrix44& m) { return std::atan2(m.m[2][0], m.m[2][2]) / kJointCnsDegToRad; };
    std::printf("joint-constraints frame %u eyes: target %.3f yaw %.3f %.3f\n", frame, p.target.x, yaw(left),
                yaw(right));

    const Matrix44& lifted = jointCnsMatrix(*p.animatorModel, tip);
    std::printf("joint-constraints frame %u animator: captured %.3f rise %.3f\n", frame,
                p.animator->mCapturedTipY, lifted.m[3][1] - p.animator->mCapturedTipY);
}

void JointConstraintsScene::drawJoints(cDraw* recorder) {
    const sRender* render = sRender::spInstance;
    if (sPrimitive::spInstance == nullptr || render == nullptr || render->mScreenSize.x <= 0 ||
        render->mScreenSize.y <= 0)
        return;
    Parts& p = *mParts;
    // One world unit a pixel at 640 x 480.
    const auto vertex = [](f32 x, f32 y, u32 colour) {
        // The divisors are fixed, so x = 320 always lands on the right edge and y = -240 on the
        // bottom one; another screen size stretches the picture instead of showing more of it.
        return ClipLineVertex{x / 320.0f, y / 240.0f, 0.0f, clipLineColour(colour), 0.0f, 0.0f, {}};
    };
    // Kept in place until the group is drawn: no growth after the first frame.
    p.vertices.clear();
    p.strips.clear();
    // Seven chains of 3, two eye lines of 2 and the target's 2 make 27 vertices in 10 strips, well
    // inside both reserves. Anything added here has to stay within them for the storage to keep
    // its place.
    p.vertices.reserve(64);
    p.strips.reserve(16);
    // Only lengths are noted while the vertices are being gathered; the pointers into the array
    // are formed once it is complete.
    std::vector<u32> counts;
    const auto chain = [&](uModel& model, u32 colour) {
        for (u32 no = 0; no < kJointCnsChainJoints; ++no) {
            const Matrix44& m = jointCnsMatrix(model, no);
            p.vertices.push_back(vertex(m.m[3][0], m.m[3][1], colour));
        }
        counts.push_back(kJointCnsChainJoints);
    };
    const auto segment = [&](f32 x0, f32 y0, f32 x1, f32 y1, u32 colour) {
        p.vertices.push_back(vertex(x0, y0, colour));
        p.vertices.push_back(vertex(x1, y1, colour));
        counts.push_back(2);
    };
    chain(*p.carrier, kJointCnsCarrierColour);
    chain(*p.follower, kJointCnsFollowerColour);
    chain(*p.offsetModel, kJointCnsOffsetColour);
    chain(*p.matrixModel, kJointCnsMatrixColour);
    chain(*p.scaleModel, kJointCnsScaleColour);
    chain(*p.groupModel, kJointCnsGroupColour);
    chain(*p.animatorModel, kJointCnsAnimatorColour);
    // The eyes and the target seen from above: the depth z drawn upward from the height y.
    for (u32 eye : {kJointCnsLeftEye, kJointCnsRightEye}) {
        const Matrix44& m = jointCnsMatrix(*p.headModel, eye);
        // The line runs from the eye along its z axis. The axis's x goes across and its z goes up,
        // so an eye looking straight into the depth draws an upright line; the axis's y part is
        // not shown.
        segment(m.m[3][0], m.m[3][1] + m.m[3][2], m.m[3][0] + kJointCnsEyeLine * m.m[2][0],
                m.m[3][1] + m.m[3][2] + kJointCnsEyeLine * m.m[2][2], kJointCnsEyeColour);
    }
    // A point has no length to draw, so the target becomes a short upright stroke centred on it.
    const f32 targetY = p.target.y + p.target.z;
    segment(p.target.x, targetY - kJointCnsTargetStroke / 2, p.target.x, targetY + kJointCnsTargetStroke / 2,
            kJointCnsEyeColour);

    // Strips are cut from the array in the order they were gathered: the chains start at 0, 3, 6
    // and so on up to 18, the eyes at 21 and 23, the target at 25.
    u32 first = 0;
    for (u32 count : counts) {
        p.strips.push_back({p.vertices.data() + first, count});
        first += count;
    }
    drawClipLineStrips(recorder, p.strips.data(), static_cast<u32>(p.strips.size()));
}

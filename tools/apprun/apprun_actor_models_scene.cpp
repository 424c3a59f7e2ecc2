/*
 * Sets up and animates a small scene of actor and clip-plane models, then prints and draws their
 * state. `start` builds one three-joint chain used by a carrier, an actor and a clip unit, adds a
 * lit square, a light and a camera, and hands those six units to the unit manager. `beginFrame`
 * poses the units from the frame number. `endFrame` and `drawJoints` read back joint matrices and
 * the clip plane, so they belong after the units have moved. `Parts` is shared by these methods
 * and keeps the chain, the kit, unowned unit pointers and the line buffers.
 */
#include "tools/apprun/apprun_actor_models_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/leaf/actor_model.h"
#include "engine/model/leaf/view_models.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/apprun/apprun_lit_models.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Must match the number of `joint` calls in `start`; the pinned joint below is the last of joints
// 0 to 2.
constexpr u32 kActorChainJoints = 3;
constexpr u32 kActorPinnedJoint = 2;
constexpr f32 kActorDegToRad = std::numbers::pi_v<f32> / 180.0f;

// The pointer is dereferenced without a test, so `no` must be a joint the model has. A joint's
// place is in row 3 of the matrix, m[3][0] to m[3][2].
const Matrix44& actorSceneJoint(uModel& model, u32 no) {
    return *model.getJointMatrix(static_cast<s32>(no));
}

// A square about the origin facing +z.
model_fixtures::ModFileBuilder actorSceneSquare(u32 format) {
    // Texture coordinates map -h to 0 and h to 1. The two triangles share the diagonal from corner
    // 0 to corner 2 and run counter-clockwise seen from +z, in agreement with the normal.
    const f32 h = kActorSquareHalf;
    model_fixtures::LitMesh square;
    const f32 corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& c : corners)
        square.vertices.push_back({{c[0], c[1], 0.0f},
                                   {0.0f, 0.0f, 1.0f},
                                   {(c[0] + h) / (2 * h), (c[1] + h) / (2 * h)},
                                   {1.0f, 0.0f, 0.0f, 1.0f}});
    square.indices = {0, 1, 2, 0, 2, 3};
    return model_fixtures::litModelFile({{&square, 1, 0}}, {"square"}, format, ModelParam::kModelTechnique);
}

} // namespace

struct ActorModelsScene::Parts {
    std::unique_ptr<model_fixtures::JointTableModel> chain;
    std::unique_ptr<LitModelKit> kit;
    // Owned by the unit manager.
    uModel* carrier = nullptr;
    uActorModel* actor = nullptr;
    uModelPlaneClip* clip = nullptr;
    uModelPlaneClip* square = nullptr;
    // Read by the render system when it draws the group, later in the frame.
    std::vector<ClipLineVertex> vertices;
    // Each strip points into `vertices`, so that vector must neither grow nor go while a strip is
    // in use.
    std::vector<ClipLineStrip> strips;
};

ActorModelsScene::ActorModelsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because the unique_ptr needs the complete `Parts` to delete it. The units are left
// to their manager.
ActorModelsScene::~ActorModelsScene() = default;

// Returns null when a step fails. The layout, kit and square model are obtained before any unit is
// created, so those early returns have no unit to delete.
std::unique_ptr<ActorModelsScene> ActorModelsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    parts->chain = model_fixtures::JointTableBuilder()
                       .joint(0, uModel::kNoJoint)
                       .joint(1, 0, kActorBone)
                       .joint(2, 1, kActorBone)
                       .buildModel();
    rModel* chain = parts->chain->get();
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: actor-models: the shader package has no model position layout\n");
        return nullptr;
    }
    parts->kit = LitModelKit::start("actor-models");
    if (parts->kit == nullptr)
        return nullptr;
    LitMaterialSpec white{"square", kActorSquareColour, false};
    white.plain = true;
    rModel* squareModel = parts->kit->enterModel("apprun\\actor_models_square", {white},
                                                 actorSceneSquare(static_cast<u32>(formats.lit)));
    if (squareModel == nullptr)
        return nullptr;

    // From here until `units.add` accepts them, the units are raw pointers that each failure path
    // must delete itself.
    auto* carrier = new uModel();
    carrier->setModel(chain);
    carrier->setDraw(false);
    carrier->mPos = {kActorCarrierRoot[0], kActorCarrierRoot[1], 0.0f, 0.0f};

    auto* actor = new uActorModel();
    actor->setModel(chain);
    actor->setDraw(false);
    // The actor follows the carrier's world placement as any placed unit follows its parent.
    uCoord& placed = *actor;
    placed.setParent(carrier, -1);
    placed.mPos = {kActorPos[0], kActorPos[1], 0.0f, 0.0f};
    // Ties joint 2 of the actor to joint 2 of its parent, the carrier. The check further down
    // confirms that the actor's joint really refers to this constraint.
    uActorModel::Constraint& pin = actor->mConstraint[0];
    pin.mParentJntNo = kActorPinnedJoint;
    pin.setJointNo(kActorPinnedJoint);

    auto* clip = new uModelPlaneClip();
    clip->setModel(chain);
    clip->setDraw(false);
    clip->mPos = {kActorClipRoot[0], kActorClipRoot[1], 0.0f, 0.0f};
    clip->mEnableClip = true;
    clip->setPlaneNormal({kActorClipNormal[0], kActorClipNormal[1], kActorClipNormal[2], 0.0f});
    clip->setPlaneOffset({kActorClipOffset[0], kActorClipOffset[1], kActorClipOffset[2], 0.0f});

    auto* square = new uModelPlaneClip();
    square->setModel(squareModel);
    square->setDrawView(1u << 0);
    // Same place, normal and offset as the clip unit, so the line drawn for that unit's plane also
    // marks where the square is cut.
    square->mPos = clip->mPos;
    square->mEnableClip = true;
    square->setPlaneNormal({kActorClipNormal[0], kActorClipNormal[1], kActorClipNormal[2], 0.0f});
    square->setPlaneOffset({kActorClipOffset[0], kActorClipOffset[1], kActorClipOffset[2], 0.0f});
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kActorSunDir[0], kActorSunDir[1], kActorSunDir[2], 0.0f};
    sun->setDrawView(1u << 0);
    // One world unit a pixel at 480 rows in the plane z = 0.
    auto* camera = new uMotionCamera();
    camera->mFov = kActorCameraFov;
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    // Half the view height at z = 0 is 240 units, so the distance is 240 / tan(fov / 2): a field
    // of view of 60 degrees would give about 415.7.
    camera->mCameraPos = {0.0f, 0.0f, 240.0f / std::tan(kActorCameraFov * kActorDegToRad / 2.0f), 0.0f};
    camera->mFarPlane = 100000.0f;

    // Tested before any unit is added, while all six can still be deleted here; the actor goes
    // before the carrier it follows.
    const uModel::Joint* pinned = actor->getJoint(kActorPinnedJoint);
    if (pinned == nullptr || pinned->mpConstraint != &pin) {
        std::fprintf(stderr, "apprun: actor-models: the actor's pin found no joint\n");
        delete actor;
        delete clip;
        delete carrier;
        delete square;
        delete sun;
        delete camera;
        return nullptr;
    }
    const struct {
        cUnit* unit;
        u32 line;
    } placedUnits[] = {{carrier, line},    {actor, line + 1}, {clip, line + 1},
                       {square, line + 1}, {sun, line + 1},   {camera, line + 2}};
    for (size_t i = 0; i < std::size(placedUnits); ++i) {
        if (!units.add(placedUnits[i].line, placedUnits[i].unit)) {
            std::fprintf(stderr, "apprun: actor-models: the unit manager took no more units\n");
            // The actor must not follow a carrier that goes here.
            actor->setParent(nullptr, -1);
            // Units before `i` already belong to the manager and are left alone. A failure at i =
            // 2 deletes the clip, square, sun and camera, but not the carrier or actor.
            for (size_t j = i; j < std::size(placedUnits); ++j)
                delete placedUnits[j].unit;
            return nullptr;
        }
    }
    parts->carrier = carrier;
    parts->actor = actor;
    parts->clip = clip;
    parts->square = square;
    // The viewport and background are changed last, so a failed start leaves the camera system as
    // it was.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kActorClearColour;
    return std::unique_ptr<ActorModelsScene>(new ActorModelsScene(std::move(parts)));
}

void ActorModelsScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    // The remainder is taken in integers, so the phase stays precise at high frame numbers. Frame
    // 0 is the rest pose, and a quarter of the period gives the full swing.
    const f32 phase = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(frame % kActorPeriod) /
                      static_cast<f32>(kActorPeriod);
    const f32 swing = kActorSwingDegrees * kActorDegToRad * std::sin(phase);
    // A rotation about z as a quaternion, hence the half angle: a swing of 60 degrees gives z =
    // 0.5 and w = 0.866, and no swing gives the identity.
    p.carrier->mQuat = {0.0f, 0.0f, std::sin(swing / 2.0f), std::cos(swing / 2.0f)};
    p.actor->mOffsetPos = {kActorOffsetX * std::sin(phase), 0.0f, 0.0f, 0.0f};
    p.actor->mOffsetAngle = {0.0f, 0.0f, kActorOffsetDegrees * kActorDegToRad * std::sin(phase), 0.0f};
    p.clip->mPos.y = kActorClipRoot[1] + kActorClipRise * std::sin(phase);
    // Copied after the clip unit has moved; otherwise the square's cut would trail the drawn plane
    // line by a frame.
    p.square->mPos = p.clip->mPos;
}

void ActorModelsScene::endFrame(u32 frame) {
    // Frame 0 prints too, then each multiple of `kActorLineEvery`, which must not be 0.
    if (frame % kActorLineEvery != 0)
        return;
    Parts& p = *mParts;
    uActorModel& actor = *p.actor;
    const Matrix44& root = actorSceneJoint(actor, 0);
    const Matrix44& joint1 = actorSceneJoint(actor, 1);
    const Matrix44& tip = actorSceneJoint(actor, kActorPinnedJoint);
    Vector3 angle{};
    static_cast<const uCoord&>(actor).getAngle(&angle);
    std::printf("actor-models frame %u actor: root %.3f %.3f joint1 %.3f %.3f tip %.3f %.3f pos %.3f %.3f "
                "angle %.3f\n",
                frame, root.m[3][0], root.m[3][1], joint1.m[3][0], joint1.m[3][1], tip.m[3][0], tip.m[3][1],
                actor.mPos.x, actor.mPos.y, angle.z);
    const uModelPlaneClip& clip = *p.clip;
    std::printf("actor-models frame %u plane-clip: place %.3f %.3f plane d %.3f\n", frame, clip.mWmat.m[3][0],
                clip.mWmat.m[3][1], clip.mPlane.w);
}

void ActorModelsScene::drawJoints(cDraw* recorder) {
    const sRender* render = sRender::spInstance;
    if (sPrimitive::spInstance == nullptr || render == nullptr || render->mScreenSize.x <= 0 ||
        render->mScreenSize.y <= 0)
        return;
    Parts& p = *mParts;
    // The menu group draws through viewport 0's camera: the places stay in the world.
    const auto vertex = [](f32 x, f32 y, u32 colour) {
        return ClipLineVertex{x, y, 0.0f, clipLineColour(colour), 0.0f, 0.0f, {}};
    };
    // Kept in place until the group is drawn: no growth after the first frame.
    p.vertices.clear();
    p.strips.clear();
    // Three chains of three points and the plane's two ends make 11 vertices in 4 strips, within
    // both reserves. Clearing keeps the capacity, so later frames reuse the same memory.
    p.vertices.reserve(16);
    p.strips.reserve(8);
    std::vector<u32> counts;
    const auto chain = [&](uModel& model, u32 colour) {
        for (u32 no = 0; no < kActorChainJoints; ++no) {
            const Matrix44& m = actorSceneJoint(model, no);
            p.vertices.push_back(vertex(m.m[3][0], m.m[3][1], colour));
        }
        counts.push_back(kActorChainJoints);
    };
    chain(*p.carrier, kActorCarrierColour);
    chain(*p.actor, kActorColour);
    chain(*p.clip, kActorClipColour);
    // The plane's line in z = 0, about the plane's point nearest the unit's place: where the unit's
    // d puts it.
    const Vector4& plane = p.clip->mPlane;
    const f32 wx = p.clip->mWmat.m[3][0], wy = p.clip->mWmat.m[3][1], wz = p.clip->mWmat.m[3][2];
    // Signed distance from the unit's place to the plane, for a normal of length 1. With normal
    // (0, 1, 0), w = -50 and a place at y = 80 it is 30, and stepping back along the normal gives
    // y = 50, on the plane.
    const f32 off = plane.x * wx + plane.y * wy + plane.z * wz + plane.w;
    const f32 px = wx - off * plane.x, py = wy - off * plane.y;
    // The normal turned a quarter turn in xy, which runs along the plane when the normal has no z
    // part.
    const f32 along[2] = {-plane.y, plane.x};
    p.vertices.push_back(
        vertex(px - kActorPlaneHalf * along[0], py - kActorPlaneHalf * along[1], kActorPlaneColour));
    p.vertices.push_back(
        vertex(px + kActorPlaneHalf * along[0], py + kActorPlaneHalf * along[1], kActorPlaneColour));
    counts.push_back(2);

    // Strips are made only after the last vertex is in, so their pointers stay valid. Counts 3, 3,
    // 3 and 2 start at vertices 0, 3, 6 and 9.
    u32 first = 0;
    for (u32 count : counts) {
        p.strips.push_back({p.vertices.data() + first, count});
        first += count;
    }
    drawClipLineStrips(recorder, p.strips.data(), static_cast<u32>(p.strips.size()));
}

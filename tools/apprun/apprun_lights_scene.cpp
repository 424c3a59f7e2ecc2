#include "tools/apprun/apprun_lights_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/shadow_regions.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/apprun/apprun_model_scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr u32 kFormatARGB8 = 39;
constexpr u32 kLightPass = 7;
constexpr u32 kPrepassPass = 9;
constexpr u32 kLightCount = 4;
constexpr u32 kChainJointCount = 3;

Vector3 v3(const f32 (&p)[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// What one light's volume recorded into the views in a frame, read from the keys it added.
struct VolumeRecord {
    u32 lightPass = 0; // keys of pass 7, stencil clears included
    u32 prepass = 0;   // keys of pass 9
    u32 stencilClears = 0;
    u32 slotKey = 0;       // slot 0's function key after the light's last draw
    bool drawnLit = false; // drawn into a view bound to a deferred-lit scene
};

void noteDraw(cDraw* ctx, u32 first, VolumeRecord& record) {
    const nDraw::Scene* scene = ctx->mpScene;
    if (scene == nullptr || (scene->getAttributes() & nDraw::Scene::kAttrDeferred) == 0)
        return;
    record.drawnLit = true;
    const u8* commands = ctx->source().commandBase();
    for (u32 k = first; k < ctx->mTagNum; ++k) {
        const u32 pass = drawKeyPass(ctx->mpKeys[k].key);
        record.lightPass += pass == kLightPass ? 1 : 0;
        record.prepass += pass == kPrepassPass ? 1 : 0;
        DrawCommand command;
        std::memcpy(&command, drawKeyCommand(const_cast<u8*>(commands), ctx->mpKeys[k]), sizeof command);
        record.stencilClears += command.type() == DrawCommandType::Clear ? 1 : 0;
    }
    // The switch's tag names the entry it was set to; the entry's handle is the key.
    const u32 entry = ctx->param(LightParam::kLightFunction).tag & (cDraw::kMaxParams - 1);
    record.slotKey = ctx->handleOf(entry);
}

// A light kind that notes what its volume records each time the unit manager draws it.
template <class Light> class RecordedLight : public Light {
public:
    void draw(cDraw* ctx) override {
        const u32 first = ctx->mTagNum;
        Light::draw(ctx);
        noteDraw(ctx, first, mRecord);
    }
    VolumeRecord mRecord;
};

// White and black squares; one reference for the caller, null when the device refuses it.
rTexture* checkerTexture() {
    std::vector<u32> texels(size_t{kLightsCheckerSize} * kLightsCheckerSize);
    for (u32 y = 0; y < kLightsCheckerSize; ++y)
        for (u32 x = 0; x < kLightsCheckerSize; ++x)
            texels[size_t{y} * kLightsCheckerSize + x] =
                ((x / kLightsCheckerSquare + y / kLightsCheckerSquare) & 1u) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture = new (memory) nDraw::Texture(kLightsCheckerSize, kLightsCheckerSize, 1, 1, kFormatARGB8, 0,
                                                0, nullptr, texels.data());
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "apprun\\lights_checker");
    resource->setTexture(texture);
    resource->setTextureSize(kLightsCheckerSize, kLightsCheckerSize, 1);
    return resource;
}

// World polylines to clip-space line strips of one colour, each broken where its points come
// closer than kLightsNearestDepth in front of the eye (or fall behind it). Few long strips: the
// primitive list of the menu group holds only so many records a frame.
class OutlineBuilder {
public:
    struct Run {
        size_t first;
        u32 count;
    };

    OutlineBuilder(const Matrix44& viewProjection, std::vector<ClipLineVertex>& vertices,
                   std::vector<Run>& runs)
        : mViewProjection(viewProjection), mVertices(vertices), mRuns(runs) {}

    void polyline(const Vector3* points, u32 count, u32 argb) {
        const u32 colour = clipLineColour(argb);
        u32 open = 0; // vertices of the run being built
        for (u32 i = 0; i < count; ++i) {
            const Vector3& p = points[i];
            const Vector4 c = rowTimesMatrix(Vector4{p.x, p.y, p.z, 1.0f}, mViewProjection);
            // The projection's w is the depth in front of the eye.
            if (c.w < kLightsNearestDepth || mVertices.size() == mVertices.capacity()) {
                close(open);
                open = 0;
                continue;
            }
            mVertices.push_back({c.x / c.w, c.y / c.w, 0.0f, colour, 0.0f, 0.0f, {}});
            ++open;
        }
        close(open);
    }
    // A circle about `centre` in the plane of the unit axes `u` and `v`, closed.
    void circle(const Vector3& centre, const Vector3& u, const Vector3& v, f32 radius, u32 argb) {
        Vector3 points[kLightsCircleSegments + 1];
        for (u32 i = 0; i <= kLightsCircleSegments; ++i) {
            const f32 a = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(i % kLightsCircleSegments) /
                          kLightsCircleSegments;
            points[i] = add(centre, add(scale(u, radius * std::cos(a)), scale(v, radius * std::sin(a))));
        }
        polyline(points, kLightsCircleSegments + 1, argb);
    }
    // The twelve edges of a box from its corners (bit 0 of the index one axis, bit 1 the next, bit
    // 2 the third): the two faces across bit 2 as closed loops, then the four edges between them.
    void boxEdges(const Vector3 (&corners)[8], u32 argb) {
        for (u32 face = 0; face < 8; face += 4) {
            const Vector3 loop[5] = {corners[face], corners[face + 1], corners[face + 3], corners[face + 2],
                                     corners[face]};
            polyline(loop, 5, argb);
        }
        for (u32 i = 0; i < 4; ++i) {
            const Vector3 edge[2] = {corners[i], corners[i + 4]};
            polyline(edge, 2, argb);
        }
    }

private:
    void close(u32 open) {
        if (open >= 2)
            mRuns.push_back({mVertices.size() - open, open});
        else
            mVertices.resize(mVertices.size() - open);
    }

    const Matrix44& mViewProjection;
    std::vector<ClipLineVertex>& mVertices;
    std::vector<Run>& mRuns;
};

// Two unit axes across the unit `axis`.
void acrossAxes(const Vector3& axis, Vector3& u, Vector3& v) {
    const Vector3 helper =
        std::fabs(axis.y) < 0.9f ? Vector3{0.0f, 1.0f, 0.0f, 0.0f} : Vector3{1.0f, 0.0f, 0.0f, 0.0f};
    u = normalised(cross(axis, helper));
    v = cross(axis, u);
}

} // namespace

// The model's light attribute that has the scene's lights take the shadow regions' covers.
constexpr u32 kModelLightsRegions = 4u;
// The box, which the region covers: flat and plain white, without the bumps and the checker, so that
// each face shows the sun's share evenly.
constexpr u32 kLightsRegionModel = 3;

// The models on the floor, in the order of their lines.
constexpr u32 kLitModelCount = 4;
constexpr const char* kLitModelNames[kLitModelCount] = {"floor", "sphere", "torus", "box"};

struct LightsScene::Parts {
    ~Parts() {
        if (checker != nullptr)
            cResource::release(checker);
    }
    std::unique_ptr<LitModelKit> kit; // the models, their materials and textures
    rTexture* checker = nullptr;      // the scene's reference
    std::unique_ptr<model_fixtures::JointTableModel> joints;
    // Owned by the unit manager.
    uModel* chain = nullptr;
    uCountedModel* models[kLitModelCount] = {};
    RecordedLight<uInfiniteLight>* sun = nullptr;
    RecordedLight<uPointLight>* point = nullptr;
    RecordedLight<uSpotLight>* spot = nullptr;
    RecordedLight<uCuboidLight>* cuboid = nullptr;
    uProjectionTexture* projector = nullptr;
    uCuboidShadowRegion* region = nullptr;
    bool printedFirst = false;
    // Read by the render system when it draws the group, later in the frame; never reallocated.
    std::vector<ClipLineVertex> vertices;
    std::vector<ClipLineStrip> strips;
};

LightsScene::LightsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

LightsScene::~LightsScene() = default;

std::unique_ptr<LightsScene> LightsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    sRender* render = sRender::spInstance;
    if (render == nullptr) {
        std::fprintf(stderr, "apprun: lights: no render system\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: lights: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("lights");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    // Over the lit layout the primitives name no technique, so that each draws through its
    // material's; over the fallback, the plain model technique.
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
    const f32 floorHalf[3] = {kLightsFloorHalf, kLightsFloorDepth / 2.0f, kLightsFloorHalf};
    const f32 boxHalf[3] = {kLightsBoxHalf, kLightsBoxHalf, kLightsBoxHalf};
    const model_fixtures::LitMesh meshes[kLitModelCount] = {
        model_fixtures::litBox(floorHalf), model_fixtures::litSphere(kLightsSphereRadius, 16, 24),
        model_fixtures::litTorus(kLightsTorusMajor, kLightsTorusMinor, 32, 12),
        model_fixtures::litBox(boxHalf)};
    const u32 colours[kLitModelCount] = {kLightsFloorColour, kLightsSphereColour, kLightsTorusColour,
                                         kLightsBoxColour};
    const f32 places[kLitModelCount][3] = {{0.0f, -kLightsFloorDepth / 2.0f, 0.0f},
                                           {kLightsSpherePos[0], kLightsSpherePos[1], kLightsSpherePos[2]},
                                           {kLightsTorusPos[0], kLightsTorusPos[1], kLightsTorusPos[2]},
                                           {kLightsBoxPos[0], kLightsBoxPos[1], kLightsBoxPos[2]}};
    rModel* models[kLitModelCount] = {};
    for (u32 m = 0; m < kLitModelCount; ++m) {
        char path[64];
        std::snprintf(path, sizeof path, "apprun\\lights_%s", kLitModelNames[m]);
        models[m] = parts->kit->enterModel(
            path,
            {{kLitModelNames[m], colours[m], m != kLightsRegionModel, m == 1 ? kLightsSphereSpecular : 0u,
              m == 1 ? kLightsSpherePower : 0.0f, m == kLightsRegionModel}},
            model_fixtures::litModelFile({{&meshes[m], 1, 0}}, {kLitModelNames[m]}, format, technique));
        if (models[m] == nullptr)
            return nullptr;
    }
    parts->checker = checkerTexture();
    if (parts->checker == nullptr || parts->checker->getTexture() == nullptr) {
        std::fprintf(stderr, "apprun: lights: the checker texture could not be made\n");
        return nullptr;
    }
    model_fixtures::JointTableBuilder b;
    b.joint(0, uModel::kNoJoint, kLightsChainX).joint(1, 0, 0.0f, kLightsBone).joint(2, 1, 0.0f, kLightsBone);
    parts->joints = b.buildModel();

    // Every unit of the scene draws in viewport 0 only.
    std::vector<cUnit*> made;
    for (u32 m = 0; m < kLitModelCount; ++m) {
        auto* model = new uCountedModel();
        model->setModel(models[m]);
        model->mPos = Vector3{places[m][0], places[m][1], places[m][2], 0.0f};
        model->mFeatureAttr |= kModelLightsRegions;
        parts->models[m] = model;
        made.push_back(model);
    }

    auto* chain = new uModel();
    chain->setModel(parts->joints->get());
    chain->setDraw(false); // its bones show it
    made.push_back(chain);

    auto* sun = new RecordedLight<uInfiniteLight>();
    sun->mDir = Vector4{kLightsSunDir[0], kLightsSunDir[1], kLightsSunDir[2], 0.0f};
    sun->mColor = Vector4{kLightsSunColour, kLightsSunColour, kLightsSunColour, 0.0f};
    made.push_back(sun);

    auto* region = new uCuboidShadowRegion();
    region->mCenter = v3(kLightsBoxPos);
    region->mTopFace = region->mBottomFace = region->mFrontFace = region->mBackFace = region->mLeftFace =
        region->mRightFace = kLightsRegionEdge / 2.0f;
    region->mIntensity = kLightsRegionCover;
    region->setShadowGroup(0);
    made.push_back(region);

    auto* point = new RecordedLight<uPointLight>();
    point->mPos = Vector4{kLightsPointPos[0], kLightsPointPos[1], kLightsPointPos[2], 0.0f};
    point->mStart = kLightsPointRange / 4.0f;
    point->mEnd = kLightsPointRange;
    point->mColor = Vector4{1.0f, 1.0f, 0.5f, 0.0f};
    made.push_back(point);

    auto* spot = new RecordedLight<uSpotLight>();
    spot->mPos = Vector4{kLightsSpotPos[0], kLightsSpotPos[1], kLightsSpotPos[2], 0.0f};
    spot->mDir = Vector4{kLightsSpotDir[0], kLightsSpotDir[1], kLightsSpotDir[2], 0.0f};
    spot->mCone = kLightsSpotCone;
    spot->mStart = kLightsSpotRange / 4.0f;
    spot->mEnd = kLightsSpotRange;
    spot->mColor = Vector4{0.5f, 1.0f, 1.0f, 0.0f};
    made.push_back(spot);

    auto* cuboid = new RecordedLight<uCuboidLight>();
    cuboid->mPos = Vector4{kLightsCuboidPos[0], kLightsCuboidPos[1], kLightsCuboidPos[2], 0.0f};
    cuboid->mDir = Vector4{kLightsCuboidDir[0], kLightsCuboidDir[1], kLightsCuboidDir[2], 0.0f};
    cuboid->mUpDir = Vector4{kLightsCuboidUp[0], kLightsCuboidUp[1], kLightsCuboidUp[2], 0.0f};
    cuboid->mWidth = kLightsCuboidWidth;
    cuboid->mHeight = kLightsCuboidHeight;
    cuboid->mIncreaseStart = kLightsCuboidNear;
    cuboid->mIncreaseEnd = kLightsCuboidNear + 50.0f;
    cuboid->mDecreaseStart = kLightsCuboidFar - 50.0f;
    cuboid->mDecreaseEnd = kLightsCuboidFar;
    cuboid->mColor = Vector4{1.0f, 0.5f, 1.0f, 0.0f};
    made.push_back(cuboid);

    auto* projector = new uProjectionTexture();
    projector->setTexture(parts->checker);
    projector->setProjectionMode(1);
    projector->setFov(kLightsProjectorFov);
    projector->setAspectRatio(1.0f);
    projector->setNear(kLightsProjectorNear);
    projector->setFar(kLightsProjectorFar);
    projector->setFadeInEnd(kLightsProjectorNear);
    projector->setFadeOutStart(kLightsProjectorFar);
    projector->setCameraPos(v3(kLightsProjectorPos));
    projector->setCameraDir(v3(kLightsProjectorDir));
    projector->setUpVector({0.0f, 1.0f, 0.0f, 0.0f});
    made.push_back(projector);

    auto* camera = new uMotionCamera();
    camera->mCameraPos = v3(kLightsEye);
    camera->mTargetPos = v3(kLightsTarget);
    camera->mFarPlane = 100000.0f;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: lights: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: lights: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->chain = chain;
    parts->sun = sun;
    parts->point = point;
    parts->spot = spot;
    parts->cuboid = cuboid;
    parts->projector = projector;
    parts->region = region;

    // The volumes record only into a scene lit deferred; without hybrid lighting the sun gets its
    // full-screen pass. The primary scene is made again at the next display change.
    render->setSceneAttribute(render->getSceneAttribute() | nDraw::Scene::kAttrDeferred);
    render->mDeferredLightingHybridLighting = false;
    render->mDeferredLightingForcedForwardRendering = false;
    // A float accumulation, which the materials read as it was summed.
    render->setDeferredLightingHDR(1);

    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kLightsClearColour;

    // Four circles, four cone sides, two boxes of two loops and four edges, the bones.
    constexpr size_t kPoints =
        4 * (kLightsCircleSegments + 1) + 4 * 2 + 2 * (2 * 5 + 4 * 2) + kChainJointCount;
    parts->vertices.reserve(kPoints);
    parts->strips.reserve(kPoints / 2);
    return std::unique_ptr<LightsScene>(new LightsScene(std::move(parts)));
}

void LightsScene::endFrame(u32 frame, bool last) {
    struct Named {
        const char* name;
        VolumeRecord* record;
    };
    const Named lights[kLightCount] = {{"uInfiniteLight", &mParts->sun->mRecord},
                                       {"uPointLight", &mParts->point->mRecord},
                                       {"uSpotLight", &mParts->spot->mRecord},
                                       {"uCuboidLight", &mParts->cuboid->mRecord}};
    bool all = true;
    for (const Named& light : lights)
        all = all && light.record->drawnLit;
    if ((all && !mParts->printedFirst) || last) {
        mParts->printedFirst = mParts->printedFirst || all;
        for (const Named& light : lights) {
            const VolumeRecord& r = *light.record;
            std::printf("lights frame %u: %s slot 0 key 0x%08X passes 7:%u 9:%u stencil %u\n", frame,
                        light.name, r.slotKey, r.lightPass, r.prepass, r.stencilClears);
        }
        for (u32 m = 0; m < kLitModelCount; ++m)
            std::printf("lights frame %u: model %s draws %u\n", frame, kLitModelNames[m],
                        mParts->models[m]->mDraws);
        for (u32 m = 0; m < kLitModelCount; ++m) {
            const Vector4& s = mParts->models[m]->mLightSphere;
            const f32 sphere[4] = {s.x, s.y, s.z, s.w};
            std::printf("lights frame %u: region cover %s %.4f\n", frame, kLitModelNames[m],
                        mParts->region->getIntensity(sphere));
        }
    }
    for (uCountedModel* model : mParts->models)
        model->mDraws = 0;
    for (const Named& light : lights)
        *light.record = VolumeRecord{};
}

void LightsScene::drawVolumes(cDraw* recorder) {
    const sCamera* cameras = sCamera::spInstance;
    const sRender* render = sRender::spInstance;
    if (cameras == nullptr || cameras->mViewport[0].mpCamera == nullptr || render == nullptr)
        return;
    const sCamera::Viewport& viewport = cameras->mViewport[0];
    const Matrix44 viewProjection = multiply(viewport.mViewMatrix, viewport.mProjectionMatrix);
    std::vector<ClipLineVertex>& vertices = mParts->vertices;
    std::vector<OutlineBuilder::Run> runs;
    vertices.clear();
    OutlineBuilder outline(viewProjection, vertices, runs);

    const uPointLight& point = *mParts->point;
    const Vector3 centre = xyzOf(point.mWorldPos);
    const Vector3 x{1.0f, 0.0f, 0.0f, 0.0f}, y{0.0f, 1.0f, 0.0f, 0.0f}, z{0.0f, 0.0f, 1.0f, 0.0f};
    outline.circle(centre, x, y, point.mEnd, kLightsPointColour);
    outline.circle(centre, y, z, point.mEnd, kLightsPointColour);
    outline.circle(centre, z, x, point.mEnd, kLightsPointColour);

    const uSpotLight& spot = *mParts->spot;
    const Vector3 apex = xyzOf(spot.mWorldPos);
    const Vector3 axis = normalised(xyzOf(spot.mWorldDir));
    Vector3 u, v;
    acrossAxes(axis, u, v);
    const f32 rim = spot.mEnd * std::tan(spot.mCone * 0.5f * std::numbers::pi_v<f32> / 180.0f);
    const Vector3 rimCentre = add(apex, scale(axis, spot.mEnd));
    outline.circle(rimCentre, u, v, rim, kLightsSpotColour);
    for (const Vector3& side : {u, v, scale(u, -1.0f), scale(v, -1.0f)}) {
        const Vector3 edge[2] = {apex, add(rimCentre, scale(side, rim))};
        outline.polyline(edge, 2, kLightsSpotColour);
    }

    const uCuboidLight& cuboid = *mParts->cuboid;
    const Vector3 dir = normalised(xyzOf(cuboid.mDir));
    const Vector3 right = normalised(cross(dir, xyzOf(cuboid.mUpDir)));
    const Vector3 up = cross(right, dir);
    Vector3 box[8];
    for (u32 i = 0; i < 8; ++i) {
        const f32 depth = (i & 4) != 0 ? cuboid.mDecreaseEnd : cuboid.mIncreaseStart;
        const f32 across = ((i & 1) != 0 ? 0.5f : -0.5f) * cuboid.mWidth;
        const f32 high = ((i & 2) != 0 ? 0.5f : -0.5f) * cuboid.mHeight;
        box[i] = add(xyzOf(cuboid.mPos), add(scale(dir, depth), add(scale(right, across), scale(up, high))));
    }
    outline.boxEdges(box, kLightsCuboidColour);

    // The projector's corners come near face first (top left, top right, bottom left, bottom
    // right): bit 0 is across, bit 1 down, bit 2 far, as boxEdges takes them.
    Matrix44 projection, inverse;
    mParts->projector->calcViewProjection(projection);
    if (invert(projection, inverse)) {
        Vector4 corners[8];
        projectorCorners(inverse, corners);
        Vector3 frustum[8];
        for (u32 i = 0; i < 8; ++i)
            frustum[i] = xyzOf(corners[i]);
        outline.boxEdges(frustum, kLightsProjectorColour);
    }

    Vector3 bones[kChainJointCount];
    u32 joints = 0;
    for (; joints < kChainJointCount; ++joints) {
        const Matrix44* joint = mParts->chain->getJointMatrix(static_cast<s32>(joints));
        if (joint == nullptr)
            break;
        bones[joints] = Vector3{joint->m[3][0], joint->m[3][1], joint->m[3][2], 0.0f};
    }
    outline.polyline(bones, joints, kLightsBoneColour);

    // The menu group draws through the recorder's view and projection, which are still the
    // viewport's: identity makes the outlines' points the clip-space points they are.
    const Matrix44 identity = identityMatrix();
    const s32 screen[4] = {0, 0, render->mScreenSize.x, render->mScreenSize.y};
    recorder->setViewProjection(&identity, &identity, screen, 1.0f);
    mParts->strips.clear();
    for (const OutlineBuilder::Run& run : runs)
        mParts->strips.push_back({&vertices[run.first], run.count});
    drawClipLineStrips(recorder, mParts->strips.data(), static_cast<u32>(mParts->strips.size()));
}

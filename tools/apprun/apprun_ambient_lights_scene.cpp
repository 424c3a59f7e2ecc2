/*
 * Builds one of two small scenes out of generated meshes, lights and mounts, then prints what each
 * light or shadow region gives each sphere. start() gathers the units in one list and hands them
 * to the unit manager on one move line, with the camera on the next, so the mounts have moved
 * before the camera follows them. The manager owns the units; Parts keeps plain pointers to them
 * beside the resources it holds itself. endFrame() reads the spheres the models computed and puts
 * them to the lights and regions directly, except for the back light, whose answers are recorded
 * while the scene is drawn.
 */
#include "tools/apprun/apprun_ambient_lights_scene.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/cube_map_lights.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/shadow_regions.h"
#include "engine/scene/viewer/free_camera.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The fourth component is 0 here and in ambientV4, for colours and positions alike; ranges go into
// the lights' own fields.
Vector3 ambientV3(const f32 (&p)[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}
Vector4 ambientV4(const f32 (&p)[3]) {
    return Vector4{p[0], p[1], p[2], 0.0f};
}

// What the camera rides on: a bare coordinate unit, its matrices made each frame.
class AmbientEyeMount : public uCoord {
public:
    // Local first, then world: the world matrix is made from the local one, and the camera rides
    // on the result.
    void move() override {
        updateLocalMatrix();
        updateWorldMatrix();
    }
};

// A back light that keeps the harmonics it gave each sphere the scene draws, by the sphere's x.
// The draws of several views may ask at once: the lock guards the table.
class AmbientRecordedBackLight : public uBackLight {
public:
    // The base light does the work outside the lock, and its answer is passed on unchanged, so the
    // picture is the same as with a plain uBackLight. The match on x is exact: the light sphere's
    // centre must come out equal to the kCubeSphereX value that start() stored, so an x of -240
    // fills entry 1, and any other centre is passed over silently. When several views draw a
    // sphere, the last one to write wins; a refusal leaves the earlier entry standing.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override {
        const bool given = uBackLight::projectToSH(ctx, sphere, out);
        if (given) {
            std::lock_guard<std::mutex> lock(mLock);
            for (Seen& seen : mSeen)
                if (seen.x == sphere[0]) {
                    seen.sh = *out;
                    seen.given = true;
                }
        }
        return given;
    }
    // One entry per sphere, its index being the sphere's number in the printed lines. `given`
    // stays false until the light has answered for that sphere once.
    struct Seen {
        f32 x = 0.0f;
        bool given = false;
        ShLighting sh;
    };
    std::mutex mLock;
    std::vector<Seen> mSeen;
};

// A cube map as the texture loader leaves one: only its 27 coefficients matter to the lights.
rTexture* ambientCubeMap() {
    auto* texture = new rTexture();
    std::snprintf(texture->mPath, sizeof texture->mPath, "apprun\\ambient_cube");
    // Three blocks of nine, one per channel: the constant terms sit at 0, 9 and 18, the rest is 0.
    // With only constant terms the map gives the same light from every direction, so differences
    // between spheres come from the lights' bounds and colours.
    for (u32 channel = 0; channel < 3; ++channel)
        for (u32 k = 0; k < 9; ++k)
            texture->mCubeParams[channel * 9 + k] = k == 0 ? kAmbientCubeDc : 0.0f;
    return texture;
}

// Used in the printed lines and in the models' paths, which keeps the two kinds' resources apart.
const char* ambientSceneName(AmbientLightsKind kind) {
    return kind == AmbientLightsKind::CubeMaps ? "cube-map-lights" : "shadow-regions";
}

} // namespace

struct AmbientLightsScene::Parts {
    // Drops the scene's own reference, before the members and with them the kit are destroyed. The
    // cube stays null in the regions scene, or when start() gives up before making it.
    ~Parts() {
        if (cube != nullptr)
            cResource::release(cube);
    }
    AmbientLightsKind kind = AmbientLightsKind::CubeMaps;
    std::unique_ptr<LitModelKit> kit;
    rTexture* cube = nullptr; // the scene's reference
    // Owned by the unit manager.
    std::vector<uCountedModel*> spheres;
    uFreeCamera* camera = nullptr;
    // These and the pointers below stay empty or null in the kind that doesn't use them;
    // endFrame() relies on that instead of asking for the kind.
    std::vector<std::pair<const char*, uLight*>> cubeLights;
    AmbientRecordedBackLight* back = nullptr;
    std::vector<std::pair<const char*, uShadowRegion*>> regions;
    uCapsuleLight* rod = nullptr;
};

AmbientLightsScene::AmbientLightsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because destroying the unique_ptr needs the complete Parts, which the header only
// declares.
AmbientLightsScene::~AmbientLightsScene() = default;

std::unique_ptr<AmbientLightsScene> AmbientLightsScene::start(sUnit& units, sCamera& cameras, u32 line,
                                                              AmbientLightsKind kind) {
    const char* name = ambientSceneName(kind);
    if (sRender::spInstance == nullptr) {
        std::fprintf(stderr, "apprun: %s: no render system\n", name);
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: %s: the shader package has no model position layout\n", name);
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kind = kind;
    parts->kit = LitModelKit::start(name);
    if (parts->kit == nullptr)
        return nullptr;
    // Valid only after the check above: a negative layout index would turn into a huge unsigned
    // one.
    const u32 format = static_cast<u32>(formats.lit);
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
    const bool cubes = kind == AmbientLightsKind::CubeMaps;

    char path[64];
    std::snprintf(path, sizeof path, "apprun\\%s_sphere", name);
    const model_fixtures::LitMesh sphereMesh = model_fixtures::litSphere(kAmbientSphereRadius, 16, 24);
    rModel* sphereModel = parts->kit->enterModel(
        path, {{"sphere", 0xFFFFFF, false, 0u, 0.0f, true}},
        model_fixtures::litModelFile({{&sphereMesh, 1, 0}}, {"sphere"}, format, technique));
    if (sphereModel == nullptr)
        return nullptr;

    // Every unit but the camera goes in here, so that one loop below sets the draw view and hands
    // them over in this order.
    std::vector<cUnit*> made;
    const u32 count = cubes ? kCubeSphereCount : kRegionSphereCount;
    for (u32 s = 0; s < count; ++s) {
        auto* model = new uCountedModel();
        model->setModel(sphereModel);
        // The units share one model. Raised by the radius, each sphere has its centre at y 80 and
        // touches y 0.
        model->mPos = Vector3{cubes ? kCubeSphereX[s] : kRegionSphereX[s], kAmbientSphereRadius, 0.0f, 0.0f};
        // The regions' covers, the harmonics and the cube.
        model->mFeatureAttr |= 4u;
        parts->spheres.push_back(model);
        made.push_back(model);
    }

    if (cubes) {
        // Stored in Parts at once, so a later failure still releases it.
        parts->cube = ambientCubeMap();
        auto* plain = new uCubeMapLight();
        plain->mColor = ambientV4(kCubePlainColour);
        // Stands at sphere 0's centre. Sphere 2's centre is 480 away, beyond the end of 220 even
        // with its radius of 80 taken off.
        auto* point = new uPointCubeMapLight();
        point->mColor = ambientV4(kCubePointColour);
        point->mPos = ambientV4(kCubePointPos);
        point->mStart = kCubePointStart;
        point->mEnd = kCubePointEnd;
        // The segment runs at y 300, so the centres of spheres 1 to 3 are 220 from it and those of
        // 0 and 4 about 325.6, against a range of 100 to 300.
        auto* capsule = new uCapsuleCubeMapLight();
        capsule->mColor = ambientV4(kCubeCapsuleColour);
        capsule->mPosA = ambientV4(kCubeCapsuleA);
        capsule->mPosB = ambientV4(kCubeCapsuleB);
        capsule->mStart = kCubeCapsuleStart;
        capsule->mEnd = kCubeCapsuleEnd;
        // The fade starts at 0.5 of the 300 half size, so 150 from the centre; sphere 3's centre,
        // 240 away along x, lies inside the fade.
        auto* cuboid = new uCuboidCubeMapLight();
        cuboid->mColor = ambientV4(kCubeCuboidColour);
        cuboid->mCenter = ambientV3(kCubeCuboidCentre);
        cuboid->mTopFace = cuboid->mBottomFace = cuboid->mFrontFace = cuboid->mBackFace = cuboid->mLeftFace =
            cuboid->mRightFace = kCubeCuboidHalf;
        cuboid->mDecayStart =
            Vector3{kCubeCuboidDecayStart, kCubeCuboidDecayStart, kCubeCuboidDecayStart, 0.0f};
        uCubeMapLight* held[] = {plain, point, capsule, cuboid};
        for (uCubeMapLight* light : held)
            light->setCubeMap(parts->cube);
        parts->cubeLights = {{"uCubeMapLight", plain},
                             {"uPointCubeMapLight", point},
                             {"uCapsuleCubeMapLight", capsule},
                             {"uCuboidCubeMapLight", cuboid}};
        for (const auto& light : parts->cubeLights)
            made.push_back(light.second);
        // Kept out of cubeLights, since endFrame() asks those without a draw context. Its table is
        // filled before the unit is handed over and doesn't grow afterwards, so draws only
        // overwrite entries.
        auto* back = new AmbientRecordedBackLight();
        back->mColor = ambientV4(kCubeBackColour);
        for (u32 s = 0; s < count; ++s) {
            back->mSeen.emplace_back();
            back->mSeen.back().x = kCubeSphereX[s];
        }
        parts->back = back;
        made.push_back(back);
    } else {
        std::snprintf(path, sizeof path, "apprun\\%s_floor", name);
        const f32 floorHalf[3] = {kRegionFloorHalf, 5.0f, kRegionFloorHalf};
        const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
        rModel* floorModel = parts->kit->enterModel(
            path, {{"floor", kRegionFloorColour, false, 0u, 0.0f, true}},
            model_fixtures::litModelFile({{&floorMesh, 1, 0}}, {"floor"}, format, technique));
        if (floorModel == nullptr)
            return nullptr;
        auto* floor = new uCountedModel();
        floor->setModel(floorModel);
        // The box is 5 high either side of its centre, so its top lies at y 0, under the spheres.
        floor->mPos = Vector3{0.0f, -5.0f, 0.0f, 0.0f};
        made.push_back(floor);

        auto* sun = new uInfiniteLight();
        // Points toward the light: +y is a sun overhead.
        sun->mDir = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
        sun->mColor = Vector4{kRegionSunColour, kRegionSunColour, kRegionSunColour, 0.0f};
        made.push_back(sun);

        // 150 in front of sphere 1's centre, between its start of 60 and end of 200.
        auto* point = new uPointShadowRegion();
        point->mPos = ambientV3(kRegionPointPos);
        point->mStart = kRegionPointStart;
        point->mEnd = kRegionPointEnd;
        point->mIntensity = kRegionPointIntensity;
        // Sphere 2's centre is 420 straight below, between 300 and 600.
        auto* spot = new uSpotShadowRegion();
        spot->mPos = ambientV3(kRegionSpotPos);
        spot->mDir = ambientV3(kRegionSpotDir);
        spot->mCone = kRegionSpotCone;
        spot->mSpread = kRegionSpotSpread;
        spot->mStart = kRegionSpotStart;
        spot->mEnd = kRegionSpotEnd;
        spot->mIntensity = kRegionSpotIntensity;
        // Runs behind sphere 3, 100 from its centre, between 10 and 110.
        auto* capsule = new uCapsuleShadowRegion();
        capsule->mPosA = ambientV3(kRegionCapsuleA);
        capsule->mPosB = ambientV3(kRegionCapsuleB);
        capsule->mStart = kRegionCapsuleStart;
        capsule->mEnd = kRegionCapsuleEnd;
        capsule->mIntensity = kRegionCapsuleIntensity;
        parts->regions = {
            {"uPointShadowRegion", point}, {"uSpotShadowRegion", spot}, {"uCapsuleShadowRegion", capsule}};
        for (const auto& region : parts->regions) {
            region.second->setShadowGroup(0);
            made.push_back(region.second);
        }

        auto* rod = new uCapsuleLight();
        rod->mPos0 = ambientV4(kRegionRodA);
        rod->mPos1 = ambientV4(kRegionRodB);
        rod->mStart = kRegionRodStart;
        rod->mEnd = kRegionRodEnd;
        rod->mColor = ambientV4(kRegionRodColour);
        parts->rod = rod;
        made.push_back(rod);
    }

    auto* mount = new AmbientEyeMount();
    mount->mPos = ambientV3(kAmbientMount);
    made.push_back(mount);
    auto* look = new AmbientEyeMount();
    look->mPos = ambientV3(kAmbientLook);
    made.push_back(look);

    auto* camera = new uFreeCamera();
    // Both points are relative to the mounts linked below: the eye comes to (0, 350, 1300), the
    // target to (0, 80, 0).
    camera->mCameraPos = ambientV3(kAmbientEyeOffset);
    camera->mTargetPos = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    camera->mFov = kAmbientFov;
    camera->mFarPlane = 100000.0f;

    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: %s: the unit manager took no more units\n", name);
            // Units before i already belong to the manager; the refused one and those not yet
            // offered are still ours to delete.
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    // Linked only now, so the camera deleted in the loop above never had a parent or target.
    camera->setParent(mount);
    camera->setTarget(look);
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: %s: the unit manager took no more units\n", name);
        delete camera;
        return nullptr;
    }
    parts->camera = camera;

    // Set after the last failure return, so the viewport can't be left with a deleted camera.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kAmbientClearColour;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<AmbientLightsScene>(new AmbientLightsScene(std::move(parts)));
}

// Frame 0 passes the test, as do 30 and 60; a last frame such as 47 prints through `last`. The
// spheres are the ones the models hold at the time of the call, hence the call after recording.
void AmbientLightsScene::endFrame(u32 frame, bool last) {
    if (frame % kAmbientLineFrames != 0 && !last)
        return;
    const char* name = ambientSceneName(mParts->kind);
    const uFreeCamera& camera = *mParts->camera;
    std::printf("%s frame %u: camera eye %.3f %.3f %.3f target %.3f %.3f %.3f\n", name, frame,
                camera.mEyePosition.x, camera.mEyePosition.y, camera.mEyePosition.z,
                camera.mEyeTargetPosition.x, camera.mEyeTargetPosition.y, camera.mEyeTargetPosition.z);
    const auto sphereOf = [&](u32 s, f32 out[4]) {
        const Vector4& l = mParts->spheres[s]->mLightSphere;
        out[0] = l.x;
        out[1] = l.y;
        out[2] = l.z;
        out[3] = l.w;
    };
    for (u32 s = 0; s < mParts->spheres.size(); ++s) {
        f32 sphere[4];
        sphereOf(s, sphere);
        std::printf("%s frame %u: sphere %u light sphere %.3f %.3f %.3f %.3f\n", name, frame, s, sphere[0],
                    sphere[1], sphere[2], sphere[3]);
    }
    for (const auto& [lightName, light] : mParts->cubeLights)
        for (u32 s = 0; s < mParts->spheres.size(); ++s) {
            f32 sphere[4];
            sphereOf(s, sphere);
            ShLighting sh;
            // `sh` is read only when the light says it gave something.
            if (light->projectToSH(nullptr, sphere, &sh))
                std::printf("%s frame %u: %s sphere %u dc %.5f %.5f %.5f\n", name, frame, lightName, s,
                            sh.mChannels[0][0], sh.mChannels[1][0], sh.mChannels[2][0]);
            else
                std::printf("%s frame %u: %s sphere %u dc none\n", name, frame, lightName, s);
        }
    if (AmbientRecordedBackLight* back = mParts->back) {
        // Holds off draws that may be writing the table. A sphere the light never answered for
        // gets no line at all, unlike the "none" above.
        std::lock_guard<std::mutex> lock(back->mLock);
        for (u32 s = 0; s < back->mSeen.size(); ++s) {
            const AmbientRecordedBackLight::Seen& seen = back->mSeen[s];
            if (!seen.given)
                continue;
            // Red alone is printed, since the light's colour has no green or blue: the constant
            // term and the three linear ones.
            const f32* r = seen.sh.mChannels[0];
            std::printf("%s frame %u: uBackLight sphere %u band %.5f %.5f %.5f %.5f\n", name, frame, s, r[0],
                        r[1], r[2], r[3]);
        }
    }
    for (const auto& [regionName, region] : mParts->regions)
        for (u32 s = 0; s < mParts->spheres.size(); ++s) {
            f32 sphere[4];
            sphereOf(s, sphere);
            std::printf("%s frame %u: %s sphere %u cover %.4f\n", name, frame, regionName, s,
                        region->getIntensity(sphere));
        }
    if (const uCapsuleLight* rod = mParts->rod)
        std::printf("%s frame %u: uCapsuleLight ends %.3f %.3f %.3f %.3f %.3f %.3f reach %.3f\n", name, frame,
                    rod->mWorldPos0.x, rod->mWorldPos0.y, rod->mWorldPos0.z, rod->mWorldPos1.x,
                    rod->mWorldPos1.y, rod->mWorldPos1.z, rod->mBoundingSphere.w);
}

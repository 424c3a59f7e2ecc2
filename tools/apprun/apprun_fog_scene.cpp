/*
 * Builds a small lit world, a floor and three spheres under a colour fog with an optional haze and
 * scattering fog, and prints numbers by which a run's fog can be checked. The start step makes the
 * models first, then the units that draw them, and hands the units to the unit manager only when
 * all of them exist. Per-frame printing reads back through plain pointers to those units, so it
 * may run only while the manager still holds them. The fog's draw counter links the two halves:
 * drawing raises it, and the end of each frame reads and clears it.
 */
#include "tools/apprun/apprun_fog_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/color_fog.h"
#include "engine/scene/environment/light_scattering_fog.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/reflection/mirage.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace {

constexpr u32 kModelCount = 1 + kFogSphereCount; // the floor, then the spheres

Vector3 v3(const f32 (&p)[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// A colour fog that counts the draws it fogs: the scene system's selection calls it for each.
class CountedFog : public uColorFog {
public:
    // Counts first, then lets the base class do the real fogging, so the picture is the same as
    // with a plain uColorFog. The count grows until endFrame clears it.
    void applyFog(cDraw* ctx) override {
        ++mApplied;
        uColorFog::applyFog(ctx);
    }
    u32 mApplied = 0;
};

// The haze's tiling noise: two channels of hashed values, one reference for the caller; null
// when refused.
rTexture* hazeNoiseTexture() {
    constexpr u32 kSide = 32, kFormatARGB8 = 39;
    std::vector<u32> texels(size_t{kSide} * kSide);
    // A fixed seed and a multiply-and-add step that wraps at 32 bits give the same texels on every
    // run, which keeps the haze's pictures repeatable.
    u32 state = 0x9E3779B9u;
    for (u32& t : texels) {
        state = state * 1664525u + 1013904223u;
        // The shift binds before the mask: the upper 16 bits of the state land in bits 8 to 23,
        // the two middle channels. The lowest byte stays 0 and the top byte is full.
        t = 0xFF000000u | (state >> 8 & 0xFFFF00u);
    }
    // The storage is asked for by hand with 16-byte alignment, so a refusal can be tested before
    // the constructor runs in it.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture =
        new (memory) nDraw::Texture(kSide, kSide, 1, 1, kFormatARGB8, 0, 0, nullptr, texels.data());
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "apprun\\haze_noise");
    resource->setTexture(texture);
    resource->setTextureSize(kSide, kSide, 1);
    return resource;
}

} // namespace

struct FogScene::Parts {
    std::unique_ptr<LitModelKit> kit; // the models, their materials and textures
    // Owned by the unit manager.
    CountedFog* fog = nullptr;
    // Null in the plain fog scene; endFrame takes it as the sign that the haze lines are wanted.
    // It is set together with `scattering`, which endFrame then uses without a check of its own.
    uMirage* haze = nullptr;
    uLightScatteringFog* scattering = nullptr;
};

FogScene::FogScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// Parts type.
FogScene::~FogScene() = default;

// Whatever can be refused while the models are built returns before any unit exists, so those
// exits need no clean-up beyond `parts`. From the first unit on, raw pointers gather in `made`,
// and only the adding loop can fail.
std::unique_ptr<FogScene> FogScene::start(sUnit& units, sCamera& cameras, u32 line, bool haze) {
    const LitVertexFormats formats = litVertexFormats();
    // A negative index means no such layout; it must be caught here, before the cast to unsigned
    // below.
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: fog: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("fog");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    // Over the lit layout the primitives draw through their materials' technique.
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;
    // Half extents: the z range 900 to -9000 gives 4950. The unit's position below supplies the
    // matching centre, z -4050 and y -5, which puts the 10-unit-thick floor's top at y 0.
    const f32 floorHalf[3] = {kFogFloorHalfX, kFogFloorDepth / 2.0f, (kFogFloorNear - kFogFloorFar) / 2.0f};
    const model_fixtures::LitMesh meshes[2] = {model_fixtures::litBox(floorHalf),
                                               model_fixtures::litSphere(kFogSphereRadius, 16, 24)};
    const char* names[2] = {"floor", "sphere"};
    const u32 colours[2] = {kFogFloorColour, kFogSphereColour};
    rModel* models[2] = {};
    for (u32 m = 0; m < 2; ++m) {
        char path[64];
        std::snprintf(path, sizeof path, "apprun\\fog_%s", names[m]);
        models[m] = parts->kit->enterModel(
            path, {{names[m], colours[m], false}},
            model_fixtures::litModelFile({{&meshes[m], 1, 0}}, {names[m]}, format, technique));
        if (models[m] == nullptr)
            return nullptr;
    }

    // The fog volume's box: a unit cube the fog scales and places.
    const f32 unitHalf[3] = {1.0f, 1.0f, 1.0f};
    // With half extents of 1, a scale is itself the half size in world units: 70, 60, 100 around
    // the fog volume's centre spans x 200 to 340 and z -250 to -50. The haze's hot patch reuses
    // this model in the same way.
    const model_fixtures::LitMesh volumeMesh = model_fixtures::litBox(unitHalf);
    rModel* volume = parts->kit->enterModel(
        "apprun\\fog_volume", {{"volume", 0xFFFFFF, false}},
        model_fixtures::litModelFile({{&volumeMesh, 1, 0}}, {"volume"}, format, technique));
    if (volume == nullptr)
        return nullptr;

    std::vector<cUnit*> made;
    for (u32 m = 0; m < kModelCount; ++m) {
        // Unit 0 is the floor; unit m above 0 is sphere m - 1, and all the spheres share one
        // model.
        auto* model = new uCountedModel();
        model->setModel(models[m == 0 ? 0 : 1]);
        model->mPos = m == 0
                          ? Vector3{0.0f, -kFogFloorDepth / 2.0f, (kFogFloorNear + kFogFloorFar) / 2.0f, 0.0f}
                          : v3(kFogSpherePos[m - 1]);
        made.push_back(model);
    }
    // Light enough to see the near sphere by: an ambient term and a sun over the camera's shoulder.
    auto* ambient = new uAmbientLight();
    ambient->mColor = Vector4{kFogAmbient[0], kFogAmbient[1], kFogAmbient[2], 0.0f};
    made.push_back(ambient);
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kFogSunDir[0], kFogSunDir[1], kFogSunDir[2], 0.0f};
    sun->mColor = Vector4{kFogSunColour[0], kFogSunColour[1], kFogSunColour[2], 0.0f};
    made.push_back(sun);

    auto* fog = new CountedFog();
    fog->mDistanceType = 1;
    fog->mStart = kFogStart;
    fog->mEnd = kFogEnd;
    fog->mDensity = kFogDensity;
    fog->mColor = v3(kFogColour);
    fog->mHeightType = 3;
    fog->setModel(volume);
    fog->mUseHighPrecisionModel = true;
    fog->mPos = v3(kFogVolumeCentre);
    fog->mScale = v3(kFogVolumeHalf);
    fog->mHeightColor = v3(kFogVolumeColour);
    fog->mHeightDensity = 1.0f;
    fog->mHeightStart = 0.0f;
    fog->mHeightEnd = kFogVolumeRange;
    // Two keys a curve, at shares 0 and 1: the table runs straight between them.
    fog->mFogColorType = 1;
    HermiteCurve* curves[3] = {&fog->mRCurve, &fog->mGCurve, &fog->mBCurve};
    for (u32 c = 0; c < 3; ++c) {
        for (u32 k = 0; k < uColorFog::kCurveKeys; ++k) {
            // Every key after the first sits at share 1 with the end colour, so the curve is
            // complete whatever kCurveKeys is. Red, for example, runs from 1.0 to 0.55 and is
            // about 0.78 at half share.
            curves[c]->pos[k] = k == 0 ? 0.0f : 1.0f;
            curves[c]->val[k] = k == 0 ? kFogNearColour[c] : kFogColour[c];
        }
    }
    made.push_back(fog);

    if (haze) {
        // The scattering fog draws over the picture only: no object takes it for its own fog.
        auto* scattering = new uLightScatteringFog();
        scattering->FogMask = 0;
        scattering->mRenderType = 2;
        scattering->mRaylieghScattering = v3(kHazeRayleigh);
        scattering->mMeiScattering = v3(kHazeMie);
        scattering->mSunColor = v3(kHazeSunColour);
        // The same direction as the sun light above, so the scattered glow and the shading of the
        // spheres agree.
        scattering->mSunDir = v3(kFogSunDir);
        made.push_back(scattering);
        parts->scattering = scattering;
        // The hot patch is the heat model: the haze moves the picture where it lies on screen.
        auto* mirage = new uMirage();
        // This code holds the reference it gets back and drops it once the haze has been given the
        // texture. A null is still passed on, and only the release is skipped.
        rTexture* noise = hazeNoiseTexture();
        mirage->setNoiseTexture(noise);
        if (noise != nullptr)
            cResource::release(noise);
        mirage->setHeatModel(volume);
        // The patch covers x -450 to 750 and z 0 to -1400, ahead of the middle sphere at z -1800,
        // so that sphere is seen across it.
        mirage->mHeatModelPos = v3(kHazePatchCentre);
        mirage->mHeatModelScl = v3(kHazePatchHalf);
        mirage->setType(3);
        mirage->mNear = kHazeNear;
        mirage->mFar = 20000.0f;
        mirage->mMinAltitude = -10.0f;
        mirage->mMinThresholdAltitude = 0.0f;
        mirage->mMaxThresholdAltitude = 10.0f;
        mirage->mMaxAltitude = 20.0f;
        mirage->mBias = kHazeBias;
        mirage->mNoiseScale = kHazeNoiseScale;
        mirage->mNoiseSpeed = kHazeNoiseSpeed;
        made.push_back(mirage);
        parts->haze = mirage;
    }

    auto* camera = new uMotionCamera();
    camera->mCameraPos = v3(kFogEye);
    camera->mTargetPos = v3(kFogTarget);
    camera->mFarPlane = 100000.0f;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        // Only bit 0 is set, to match viewport 0, the one that gets the camera below.
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: fog: the unit manager took no more units\n");
            // If unit 3 of 7 is refused, units 3 to 6 are deleted here and 0 to 2 stay with the
            // manager. The camera has not been offered yet, so it is deleted as well.
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: fog: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->fog = fog;

    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kFogClearColour;
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    return std::unique_ptr<FogScene>(new FogScene(std::move(parts)));
}

void FogScene::endFrame(u32 frame, bool last) {
    CountedFog& fog = *mParts->fog;
    const u32 applied = fog.mApplied;
    // Cleared on every frame, not just the last, so the number printed at the end is one frame's
    // count and not the run's total.
    fog.mApplied = 0;
    if (mParts->haze != nullptr) {
        const Vector3& o = mParts->haze->mCurrentOffset;
        std::printf("haze frame %u: noise offset %.4f %.4f %.4f\n", frame, static_cast<f64>(o.x),
                    static_cast<f64>(o.y), static_cast<f64>(o.z));
        // Toward the far sphere's centre, from the block the screen pass reads.
        const ScatteringConstants& s = mParts->scattering->getScattering();
        f32 ray[3], distance = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            ray[k] = kFogSpherePos[kFogSphereCount - 1][k] - kFogEye[k];
            distance += ray[k] * ray[k];
        }
        distance = std::sqrt(distance);
        // Only the ray's length is divided out, so this is a true cosine only while s4's direction
        // has unit length.
        const f32 cosine = (ray[0] * s.s4.x + ray[1] * s.s4.y + ray[2] * s.s4.z) / distance;
        const f32 base = s.s1.w + s.s0.w * cosine;
        // The power -3/2 of `base`, the shape of the Henyey-Greenstein phase function: a base of 4
        // gives 1/8. The base has to stay above zero.
        const f32 mie = 1.0f / (base * std::sqrt(base));
        const f32 e[3] = {s.s0.x, s.s0.y, s.s0.z}, r[3] = {s.s1.x, s.s1.y, s.s1.z},
                  m[3] = {s.s2.x, s.s2.y, s.s2.z};
        f32 ext[3], in[3];
        for (u32 k = 0; k < 3; ++k) {
            // The exponent carries no minus sign, so the block's coefficients must be zero or
            // negative for the transmittance to stay at or below 1.
            ext[k] = std::exp(e[k] * distance);
            // The Rayleigh part varies with 1 + cosine squared, the Mie part with the term above.
            // Both are weighted by the light lost on the way, so a channel that loses nothing
            // gains nothing.
            in[k] = (r[k] * (1.0f + cosine * cosine) + m[k] * mie) * (1.0f - ext[k]);
        }
        std::printf("haze frame %u: extinction %.3f %.3f %.3f in-scatter %.3f %.3f %.3f at %d\n", frame,
                    static_cast<f64>(ext[0]), static_cast<f64>(ext[1]), static_cast<f64>(ext[2]),
                    static_cast<f64>(in[0]), static_cast<f64>(in[1]), static_cast<f64>(in[2]),
                    static_cast<int>(std::lround(distance)));
        std::fflush(stdout);
    }
    if (!last)
        return;
    std::printf("fog frame %u: applied %u\n", frame, applied);
    f32 forward[3];
    f32 length = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        forward[k] = kFogTarget[k] - kFogEye[k];
        length += forward[k] * forward[k];
    }
    // The view vector is not of unit length (about 901), so the depth sum below divides by this.
    length = std::sqrt(length);
    for (u32 s = 0; s < kFogSphereCount; ++s) {
        // The sphere's point nearest the eye, and its depth along the view direction, as the plain
        // (not range-based) fog measures it.
        f32 toCentre[3];
        f32 distance = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            toCentre[k] = kFogSpherePos[s][k] - kFogEye[k];
            distance += toCentre[k] * toCentre[k];
        }
        distance = std::sqrt(distance);
        f32 depth = 0.0f;
        // The factor shortens the vector to the centre by one radius, and the dot product projects
        // it on the view direction. For the middle sphere the centre lies about 2705 away, the
        // factor is 0.963 and the depth comes to about 2599.
        for (u32 k = 0; k < 3; ++k)
            depth += toCentre[k] * (1.0f - kFogSphereRadius / distance) * forward[k] / length;
        // The clamp comes before the density. The near sphere's depth of about 406 lies before the
        // start at 800, so its negative value becomes 0; the far sphere, past 5000, is held at 1.
        const f32 share = std::clamp((depth - fog.mStart) * fog.distanceScale(), 0.0f, 1.0f) * fog.mDensity;
        std::printf("fog frame %u: sphere %s depth %d share %.3f\n", frame, kFogSphereNames[s],
                    static_cast<int>(std::lround(depth)), static_cast<f64>(share));
    }
    std::fflush(stdout);
}

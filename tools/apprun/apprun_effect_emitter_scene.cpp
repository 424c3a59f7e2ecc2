/*
 * Moves two emitters along x together, each playing an effect list, and prints at intervals where
 * they stand and what their effects have spawned. The start call builds the resources, a wall with
 * a collision face for the decals, the emitters and a camera. beginFrame sets the emitters' place
 * for the frame; endFrame finds the spawned lights, decals, shafts and winds by walking the unit
 * manager's lines and testing each unit's type. The emitters are reached through unit references,
 * and one that is gone is passed over.
 */
#include "tools/apprun/apprun_effect_emitter_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/effect/emitter/effect_emitter.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_adhesion.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/effect/unit/synchro_winds.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/collision/static_body_scene.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"
#include "tools/apprun/apprun_screen_kinds_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace apprun_effect_emitter {

namespace EeFx = effect_fixtures::ScreenKindsFx;

// The wall's front face, the two triangles the decals are cast onto, facing +z.
std::vector<collision_fixtures::SoupTriangle> effectEmitterWallFace() {
    // The triangles share the diagonal from the lower left to the upper right corner. Both run
    // counter-clockwise seen from +z, which gives the face its +z normal; swapping two corners
    // would turn a triangle round.
    const f32 x = kScreenKindsWallHalf[0], y = kScreenKindsWallHalf[1], z = kScreenKindsWallZ;
    collision_fixtures::SoupTriangle a, b;
    a.v[0] = {-x, -y, z, 0.0f}, a.v[1] = {x, -y, z, 0.0f}, a.v[2] = {x, y, z, 0.0f};
    b.v[0] = {-x, -y, z, 0.0f}, b.v[1] = {x, y, z, 0.0f}, b.v[2] = {-x, y, z, 0.0f};
    return {a, b};
}

// Half the length of the cross product of the two edges from vertex 0. Edges (2, 0, 0) and (0, 3,
// 0) give (0, 0, 6) and so an area of 3; a piece whose corners lie on one line gives 0. The
// vertices' w is not used.
f32 effectEmitterPieceArea(const AdhesionPiece& q) {
    const f32 a[3] = {q.mVertex[1].x - q.mVertex[0].x, q.mVertex[1].y - q.mVertex[0].y,
                      q.mVertex[1].z - q.mVertex[0].z};
    const f32 b[3] = {q.mVertex[2].x - q.mVertex[0].x, q.mVertex[2].y - q.mVertex[0].y,
                      q.mVertex[2].z - q.mVertex[0].z};
    const f32 c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return 0.5f * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// True for a unit just created or in play. Units in other states can still stand in a line, and
// endFrame leaves them out of its report.
bool effectEmitterAlive(const cUnit* u) {
    return u->getBeFlag() == cUnit::kBeCreated || u->getBeFlag() == cUnit::kBeAlive;
}

} // namespace apprun_effect_emitter

using namespace apprun_effect_emitter;

// What the scene has to keep while its units play: the resources, the wall's collision face and
// the means to find the emitters again.
struct EffectEmitterScene::Parts {
    ~Parts() {
        // Null when start gave up before the wall was made. This body runs before the members are
        // destroyed, so the wall's reference goes before the held resources.
        if (wall != nullptr)
            cResource::release(wall);
    }
    rModel* wall = nullptr; // the scene's reference
    // The wall's face in a collision system of the scene's own, which the decals are cast onto.
    std::optional<collision_fixtures::StaticBodyScene> wallFace;
    // Released from the last: the list first, which holds references on the others.
    effect_fixtures::HeldResource texture, anim, wind, list, others;
    // Not owned: endFrame walks this manager's lines, so it must outlive the calls to endFrame.
    sUnit* units = nullptr;
    // The manager owns the emitters. beginFrame and endFrame ask these references anew at each
    // call and skip one that answers null.
    UnitRef emitter, windEmitter;
};

EffectEmitterScene::EffectEmitterScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Out of line because the header only declares Parts, and deleting it needs the full type.
EffectEmitterScene::~EffectEmitterScene() = default;

// Makes the resources first, then the wall, then the units, and touches the effect system and the
// viewport only after all four units were accepted. Until then everything but the units hangs on
// the local parts, which an early return releases.
std::unique_ptr<EffectEmitterScene> EffectEmitterScene::start(sEffect& effects, sUnit& units,
                                                              sCamera& cameras, u32 line) {
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = screen_kinds_scene::screenKindsTextureFile();
    if (texture.empty())
        return nullptr;
    // The texture, the cell animation and the wind come before the lists, which hold references on
    // them.
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, EeFx::kTextureName, texture);
    parts->anim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, EeFx::kAnimName,
                                                     effect_fixtures::screenKindsCells().bytes);
    parts->wind = effect_fixtures::resourceFromBytes(&rGrassWind::sDTI, EeFx::kWindName,
                                                     effect_fixtures::screenKindsWindAnimation());
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, EeFx::kListName,
                                                     effect_fixtures::screenKindsList().bytes);
    parts->others = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, EeFx::kOthersListName,
                                                       effect_fixtures::screenKindsOthersList().bytes);
    // One test for all five, so the message does not tell which of them was refused.
    if (!parts->texture || !parts->anim || !parts->wind || !parts->list || !parts->others) {
        std::fprintf(stderr, "apprun: effect-emitter: a resource of the list was refused\n");
        return nullptr;
    }
    parts->wallFace.emplace(effectEmitterWallFace());
    // Tested before any unit exists, so there is nothing to undo but the parts.
    if (!parts->wallFace->ready()) {
        std::fprintf(stderr, "apprun: effect-emitter: the wall's collision face was refused\n");
        return nullptr;
    }
    // The call also fills parts->wall with the scene's own reference on the model, which the
    // destructor of Parts gives back; the unit it returns goes to the manager below.
    uBaseModel* wall = screenKindsWall(parts->wall);
    if (wall == nullptr)
        return nullptr;
    auto* emitter = new uEffectEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlPlacement;
    // The place beginFrame gives for frame 0, so the first frame brings no jump.
    emitter->mPos = Vector3{effectEmitterX(0), 0.0f, 0.0f, 0.0f};
    emitter->setEffectList(parts->list.as<rEffectList>());
    emitter->mEmitFlag = true;
    // The second emitter plays the other units' list from the same place.
    auto* windEmitter = new uEffectEmitter();
    windEmitter->mControlFlag = uEffectEmitter::kControlPlacement;
    // Copied from the first emitter, so the two start at one point; beginFrame then keeps them
    // together.
    windEmitter->mPos = emitter->mPos;
    windEmitter->setEffectList(parts->others.as<rEffectList>());
    windEmitter->mEmitFlag = true;
    auto* camera = new uMotionCamera();
    // The eye stands on the z axis and looks at the origin, square on to the wall's face.
    camera->mFov = kScreenKindsFov;
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, kScreenKindsEyeZ, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    // The order matters: the loop below puts index 3, the camera, on the line after the others.
    cUnit* made[] = {wall, emitter, windEmitter, camera};
    // When unit i is refused, it and those after it are still the scene's and are deleted; the
    // ones before it belong to the manager. A refusal at 2 deletes the second emitter and the
    // camera.
    for (u32 i = 0; i < 4; ++i)
        if (!units.add(i == 3 ? line + 1 : line, made[i])) {
            std::fprintf(stderr, "apprun: effect-emitter: the unit manager took no more units\n");
            for (u32 k = i; k < 4; ++k)
                delete made[k];
            return nullptr;
        }
    // Effects are set to 60 steps a second here, a setting of the whole effect system and not of
    // these two emitters alone.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->units = &units;
    // Set after the adds, when no failure can delete the emitters any more.
    parts->emitter.set(emitter);
    parts->windEmitter.set(windEmitter);
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The colour constant is joined with a full alpha byte.
    cameras.mBGColor = 0xFF000000u | kScreenKindsClearColour;
    return std::unique_ptr<EffectEmitterScene>(new EffectEmitterScene(std::move(parts)));
}

// Gives both emitters the frame's place and so belongs before the units move, or the effects would
// follow a frame late. The particle volume is looked at on each call because an emitter may have
// no kept effect yet; it is written only when it differs from 2.
void EffectEmitterScene::beginFrame(u32 frame) {
    for (UnitRef* ref : {&mParts->emitter, &mParts->windEmitter}) {
        auto* emitter = ref->as<uEffectEmitter>();
        if (emitter == nullptr)
            continue;
        emitter->mPos = Vector3{effectEmitterX(frame), 0.0f, 0.0f, 0.0f};
        // Every particle the list asks for, as in the screen-kinds scene.
        if (uEffect* kept = emitter->keptEffect(); kept != nullptr && kept->getParticleVolume() != 2)
            kept->setParticleVolume(2);
    }
}

// Prints on frame 0 and then on each multiple of kEffectEmitterLineFrames, with the frame number
// as it comes in, from 0. Reads the state the units' move has left, so it belongs after it.
void EffectEmitterScene::endFrame(u32 frame) {
    if (frame % kEffectEmitterLineFrames != 0)
        return;
    // The lines of the two emitters come out in this fixed order, which is how a reader tells them
    // apart, since the text is the same.
    for (const UnitRef* ref : {&mParts->emitter, &mParts->windEmitter}) {
        const auto* emitter = ref->as<uEffectEmitter>();
        if (emitter == nullptr)
            continue;
        const uEffect* kept = emitter->keptEffect();
        // Without a kept effect the position printed is a default one; the final "kept 0" tells it
        // from an effect that really stands there.
        const Vector3 at = kept != nullptr ? kept->mPos : Vector3{};
        std::printf("effect-emitter frame %u: emitter %.4f,%.4f,%.4f effect %.4f,%.4f,%.4f kept %d\n", frame,
                    emitter->mPos.x, emitter->mPos.y, emitter->mPos.z, at.x, at.y, at.z,
                    kept != nullptr ? 1 : 0);
    }
    sUnit& units = *mParts->units;
    // The lights, shafts and winds go to one of the effect system's spawned-unit lines, the decal
    // pools to the line after their effect's: every line is walked.
    for (u32 line = 0; line < units.getLineCount(); ++line)
        for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine()) {
            // A unit on its way out would otherwise still be printed with its last values.
            if (!effectEmitterAlive(u))
                continue;
            // The first cast that fits decides the line printed. A class derived from one of those
            // tested must therefore be tested before its base, or it would be reported as the
            // base.
            if (const auto* light = dynamic_cast<const uSynchroPointLight*>(u)) {
                // Three groups parted by colons: position, colour, then the start and end
                // distances.
                std::printf("effect-emitter frame %u: light %.4f,%.4f,%.4f:%.4f,%.4f,%.4f:%.4f,%.4f\n", frame,
                            light->mPos.x, light->mPos.y, light->mPos.z, light->mColor.x, light->mColor.y,
                            light->mColor.z, light->mStart, light->mEnd);
            } else if (const auto* spot = dynamic_cast<const uSynchroSpotLight*>(u)) {
                // The point light's three groups, then the direction and the two cone values.
                std::printf("effect-emitter frame %u: spot %.4f,%.4f,%.4f:%.4f,%.4f,%.4f:%.4f,%.4f direction "
                            "%.4f,%.4f,%.4f cone %.4f spread %.4f\n",
                            frame, spot->mPos.x, spot->mPos.y, spot->mPos.z, spot->mColor.x, spot->mColor.y,
                            spot->mColor.z, spot->mStart, spot->mEnd, spot->mDir.x, spot->mDir.y,
                            spot->mDir.z, spot->mCone, spot->mSpread);
            } else if (const auto* decal = dynamic_cast<const uSynchroAdhesion*>(u)) {
                // Sums the area of the decal's pieces and finds the box round all their vertices.
                // Pieces that overlap count in full each, so the area can exceed the surface
                // covered.
                u32 pieces = 0;
                // The box starts inside out, so the first vertex replaces both bounds on each
                // axis. A single piece at (0, 0, 0), (2, 0, 0), (0, 3, 0) ends with low (0, 0, 0),
                // high (2, 3, 0) and area 3.
                f32 area = 0.0f, low[3] = {INFINITY, INFINITY, INFINITY},
                    high[3] = {-INFINITY, -INFINITY, -INFINITY};
                for (const AdhesionPiece* q = decal->pieceList(); q != nullptr; q = q->mpNext, ++pieces) {
                    area += effectEmitterPieceArea(*q);
                    for (const Vector4& v : q->mVertex)
                        for (u32 k = 0; k < 3; ++k) {
                            // Picks x, y or z by the index; w takes no part in the box.
                            const f32 c = k == 0 ? v.x : k == 1 ? v.y : v.z;
                            low[k] = std::min(low[k], c);
                            high[k] = std::max(high[k], c);
                        }
                }
                // With no piece the bounds are still infinite, so a shorter line without area and
                // box is printed.
                if (pieces == 0)
                    std::printf("effect-emitter frame %u: decal pieces 0\n", frame);
                else
                    std::printf("effect-emitter frame %u: decal pieces %u area %.4f from %.4f,%.4f,%.4f to "
                                "%.4f,%.4f,%.4f\n",
                                frame, pieces, area, low[0], low[1], low[2], high[0], high[1], high[2]);
            } else if (const auto* shaft = dynamic_cast<const uSynchroLightShaft*>(u)) {
                // The colour is printed with its fourth component, unlike the lights'.
                std::printf("effect-emitter frame %u: shaft %.4f,%.4f,%.4f:%.4f,%.4f,%.4f,%.4f\n", frame,
                            shaft->mPosition.x, shaft->mPosition.y, shaft->mPosition.z, shaft->mColor.x,
                            shaft->mColor.y, shaft->mColor.z, shaft->mColor.w);
            } else if (auto* point = dynamic_cast<uSynchroGrassWindPoint*>(const_cast<cUnit*>(u))) {
                // The probe keeps a fixed offset from the wind's centre, so it travels with the
                // emitter and the printed force changes with the wind's own state, not with a
                // growing distance.
                const Vector3 probe{point->mWorldPoint.x + kEffectEmitterWindProbe[0],
                                    point->mWorldPoint.y + kEffectEmitterWindProbe[1],
                                    point->mWorldPoint.z + kEffectEmitterWindProbe[2], 0.0f};
                Vector4 force;
                // The force comes back through the first argument; the probe is only read. Both
                // are printed, so a value can be checked against its place.
                point->getForceAt(&force, &probe);
                std::printf(
                    "effect-emitter frame %u: point wind %.4f,%.4f,%.4f radius %.4f amplification %.4f phase "
                    "%.4f frequency %.4f force %.4f,%.4f,%.4f:%.4f,%.4f,%.4f\n",
                    frame, point->mWorldPoint.x, point->mWorldPoint.y, point->mWorldPoint.z,
                    point->mAttenuation, point->mAmplification, point->mElapsedPhase, point->mFrequency,
                    probe.x, probe.y, probe.z, force.x, force.y, force.z);
            } else if (auto* direction = dynamic_cast<uSynchroGrassWindDirection*>(const_cast<cUnit*>(u))) {
                // This wind is reported by a direction and no place, so the offset is taken from
                // the world's origin and the probe stays still from frame to frame.
                const Vector3 probe{kEffectEmitterWindProbe[0], kEffectEmitterWindProbe[1],
                                    kEffectEmitterWindProbe[2], 0.0f};
                Vector4 force;
                direction->getForceAt(&force, &probe);
                std::printf(
                    "effect-emitter frame %u: direction wind %.4f,%.4f,%.4f amplification %.4f phase %.4f "
                    "frequency %.4f force %.4f,%.4f,%.4f:%.4f,%.4f,%.4f\n",
                    frame, direction->mDirection.x, direction->mDirection.y, direction->mDirection.z,
                    direction->mAmplification, direction->mElapsedPhase, direction->mFrequency, probe.x,
                    probe.y, probe.z, force.x, force.y, force.z);
            } else if (auto* wind = dynamic_cast<uSynchroGrassWindLine*>(const_cast<cUnit*>(u))) {
                // Here the offset counts from the tail, the end the line prints, and the probe
                // moves along with it.
                const Vector3 probe{wind->mWorldTail.x + kEffectEmitterWindProbe[0],
                                    wind->mWorldTail.y + kEffectEmitterWindProbe[1],
                                    wind->mWorldTail.z + kEffectEmitterWindProbe[2], 0.0f};
                Vector4 force;
                // Sampled at the same moment as the phase printed beside it, so the force and the
                // phase of one line belong together.
                wind->getForceAt(&force, &probe);
                std::printf(
                    "effect-emitter frame %u: wind tail %.4f,%.4f,%.4f axis %.4f,%.4f,%.4f radii %.4f %.4f "
                    "amplification %.4f phase %.4f frequency %.4f force %.4f,%.4f,%.4f:%.4f,%.4f,%.4f\n",
                    frame, wind->mWorldTail.x, wind->mWorldTail.y, wind->mWorldTail.z, wind->mWorldAxis.x,
                    wind->mWorldAxis.y, wind->mWorldAxis.z, wind->mTailAttenuation, wind->mHeadAttenuation,
                    wind->mAmplification, wind->mElapsedPhase, wind->mFrequency, probe.x, probe.y, probe.z,
                    force.x, force.y, force.z);
            }
        }
}

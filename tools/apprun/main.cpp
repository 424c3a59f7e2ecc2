// apprun: starts the application shell with a small main system of its own (the engine systems
// there are, created and moved in the game's order, and a few hundred moving units), runs paced
// frames until the window is closed (or, without a display, for a bounded number of frames) and
// prints the frame statistics. The command line is in apprun_options.h; a bad one ends the program
// with code 2. With --data the run data folder becomes the current directory, the shader system
// loads the game's shader package from it and the scene system its system textures. With --scene
// a showcase scene is drawn through the camera system and prints its lines: "model-lod"
// (apprun_model_scene.h) a line a frame, "model-skin" (apprun_skin_scene.h) a walking figure's joints
// every 15 frames, "wind" (apprun_wind_scene.h) the effect system's wind every 60 frames,
// "effect-data" (apprun_effect_scene.h) an effect list's elements and tracks once, at start,
// "constraint-order" (apprun_constraint_scene.h) the order and blend weights of two constraints on
// a three-joint chain a line a frame, "effect-follow" (apprun_follow_scene.h) an effect's joint slots
// on two swinging joints every 10 frames and the frame it ends (the run's last), "lights"
// (apprun_lights_scene.h) what each light's deferred volume recorded, at the first frame they all did and at
// the last, "wind-sway" (apprun_sway_scene.h) a swing model's recorded winds beside the winds' forces and a
// wind field's steps every 60 frames, "particle-bounce" (apprun_bounce_scene.h) a ballistic particle
// effect bouncing on a ground plane, its live count and first particle a line a frame, "leg-slope"
// (apprun_leg_slope_scene.h) a leg walking across a sloped collision triangle, its foot every 30 frames,
// "leaf-models" (apprun_leaf_scene.h) a quad beside its mirrored model and a facial unit's frame,
// weight and face joints every 30 frames, "billboards" (apprun_billboard_scene.h) a billboard
// effect's live count and recorded primitive commands a line a frame, "gpu-particles"
// (apprun_gpu_particles_scene.h) an effect of the three GPU-buffer kinds through the GPU particle
// system, each element's draws and the system's figures a line a frame, "spot-shadows"
// (apprun_spot_shadow_scene.h) managed spot shadows sharing the shadow system's pooled maps ten
// times over the camera's flight, "point-shadows" (apprun_point_shadow_scene.h) a point light's shadow
// atlas, its size once and the texels its casters change on each face every 2 frames, "occlusion"
// (apprun_occlusion_scene.h) the ambient-occlusion filter's directions and radii once and its darkened
// pixels every 2 frames, "filters" (apprun_filters_scene.h) the screen filters one after another over
// one lit picture (--filter one of them), what each changed in the picture, "tiny-chain"
// (apprun_tiny_chain_scene.h) a simulated strand's clearances and stretch every 10 frames, "tail-chain"
// (apprun_tail_chain_scene.h) a chain constraint's tail behind a turning hip, its reach into the hip's box,
// its angles past their limits and its difference from the coprocessor job every 10 frames, "ik-leg"
// (apprun_ik_leg_scene.h) a leg held by a parent, a look-at, a rotation-limit and a two-bone IK constraint
// with its ground check over a sloped collision triangle, its foot's distance to the slope every 10 frames,
// "rope-path" (apprun_rope_path_scene.h) a rope of polygon quads hanging from a swinging joint and quads
// travelling round a strip's loop, the rope's root and largest step and the loop quads' distance from the
// spline every 30 frames, "ik-chain" (apprun_ik_chain_scene.h) a leg bent by the general IK over a slope with
// a strand on its hip and decals on the slope, the foot's distance, the strand's penetration and the decal
// batches every 10 frames, "fullbody-ik" (apprun_fullbody_ik_scene.h) a body walking under a full-body IK
// model whose hands hold two fixed points, both hands' and shoulders' distances to their points and
// whether the solve pulled the body every 5 frames,
// "grass" (apprun_grass_scene.h) a field of both grass generations under a wind with its marks and
// point map, the blocks, draws and indices by level and the marks kept every 60 frames, "sun-shadows"
// (apprun_sun_shadows_scene.h) a stable-cascade sun shadow over 200 casters, its cascade ends once
// and every 15 frames whether a sub-texel camera step changed a cascade's camera, "day"
// (apprun_day_scene.h) a weather unit's simulated day over the frames asked (a minute a frame for
// 1440), its sky's hour, sun, stars and live clouds every hour, the day's sun path plotted,
// "ribbons-lines" (apprun_ribbons_lines_scene.h) a trail ribbon behind a circling emitter, chain
// ribbons, a line and a textured line, each element's commands and vertices a line a frame,
// "ribbons-lines-gpu" the same with the trail and the line on their GPU buffers, their draws,
// "water" (apprun_water_scene.h) a sunlit water unit reflecting a sky and a sphere, with stones
// dropped into it making rings that spread and fade, its live ripples, the height map's peak and
// the reflection map's sky and mirrored sphere every tenth frame, its drawn surface in the
// picture, "polygon-strip" (apprun_polygon_strip_scene.h) a polygon strip's band dragged round
// a figure eight beside a primitive-model sphere, the strip's cross-sections, resampled points and
// commands and the sphere's work and commands a line a frame, "reflections" (apprun_reflections_scene.h) a
// mirror showing a grid of lines mirrored, a chrome sphere reflecting its time-shared cube map, a
// light shaft glowing by its fall-off and snow about the camera as the camera's view swings across
// them, the cube's cycles, faces and levels, the mirror's skips, its plane and mirrored eye and the
// flakes wrapped every 4 frames, "effect-2d"
// (apprun_effect2d_scene.h) a 2D screen effect's wrapping sprite, ribbon and model over the picture
// and the same elements drawn into three render-target maps, the commands by priority, the wrap
// copies and the maps' tags a line a frame, "simple-effect" (apprun_simple_effect_scene.h) a
// simple effect's squares on a ring of vertices beside the rings of the two simple effects a meta set
// creates, the particles, the quads drawn and the meta set's live objects a line a frame,
// "soft-body" (apprun_soft_body_scene.h) a cloth and a soft ball dropped in a wind, the cloth over a
// sphere and the ball onto the floor, their particles moved by the device's simulation passes, their
// mean heights, constraint errors, penetrations and energies four times a second, "trail-cloth"
// (apprun_trail_cloth_scene.h) a trail and a cloth on an
// effect going round a circle, the trail's distance from the circle and the cloth quads facing
// away from their corners every 30 frames, and "screen-kinds" (apprun_screen_kinds_scene.h) the
// kinds that drive units and the screen (lights, light shafts, a wind, a bloom filter, a lens flare,
// hit spheres, a custom element) in one effect, the units alive on the spawned-unit lines, the
// filter requests per view and the flare's element positions a line a frame, and
// "model-particles" (apprun_model_particles_scene.h) a flat ring of the primitive-model kind beside
// model-carrying particles drawn directly and as model units, the ring's commands, the particles
// and the model units alive a line a frame, and "fog" (apprun_fog_scene.h) spheres near, middle and
// far in a colour fog, their depths and the fog's share there on the last frame; "haze" the same
// with a heat haze over a hot patch of its floor and a light-scattering fog over the picture.
// "joint-constraints" (apprun_joint_constraints_scene.h) joint models held by a multi-parent, a
// joint-offset, a matrix, a scale-normalisation, a group and an eye look-at constraint and re-posed by a
// joint animator, each unit's joints every 5 frames.
// "actor-models" (apprun_actor_models_scene.h) an actor model following, offset from and pinned to a
// carrier, and a plane-clipped model keeping its plane attached, their joints and plane every 5 frames.
// "model-controls" (apprun_model_controls_scene.h) a square whose material a material control drives
// beside an undriven one and a sky model, and a vertex displacement control's curve target, every 5
// frames. "chain-rope" (apprun_chain_rope_scene.h) a chain constraint's rope trailing a swinging hip
// and settling under it, its stretch every 10 frames. "swing-joints" (apprun_swing_joints_scene.h) a
// jointed swing model's plates swaying in a directional and a point wind, the winds and normalisation
// its draw left every 30 frames.
// "showcase" (apprun_showcase_scene.h) a skinned figure walking over hills on IK-placed feet, its
// hair on a tiny chain, past a rippling pond under the sky of an hour (--hour), with the sun's
// shadow, a fire and bloom, its feet, hair, sun, pond and fire every 15 frames.
// "collision-units" (apprun_collision_units_scene.h) a sphere of a geometry unit sliding through a
// still one and a group unit's stones with their collider units' contacts, and a ball dropped over a
// scroll-collision boulder, a followed static-body platform and a skinned dynamic-body ribbon, the
// contacts, their depth, where the ball was let go and the bodies' places every 4 frames.
// "scheduler" (apprun_scheduler_scene.h) a schedule moving and flashing a dot, played by one unit and
// scrubbed by an edit unit, both dots' frame, place, colour and events every 5 frames.
// "overlay" (apprun_overlay_scene.h) the platform overlay drawn from a platform system of generated
// state, its fields and quads every 2 frames; "board-display" (apprun_board_display_scene.h) a moving
// board through the board's display unit with the side bars' portraits, the textures and bars a frame.
// "movie" (apprun_movie_scene.h) a movie unit playing, pausing and seeking a generated clip, its
// status every frame and its target's frame and pixels every 2 frames.
// "net-storage" (apprun_net_storage_scene.h) a storage unit's write, read, list and failed requests.
#include "engine/app/input/keyboard.h"
#include "engine/app/input/mouse.h"
#include "engine/app/input/pad.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/shell/tool_system.h"
#include "engine/app/unit/area.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "game/shell/class_registration.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/kept_picture_sink.h"
#include "port/sys/clock.h"
#include "port/window/window_system.h"
#include "tools/apprun/apprun_actor_models_scene.h"
#include "tools/apprun/apprun_ambient_lights_scene.h"
#include "tools/apprun/apprun_billboard_scene.h"
#include "tools/apprun/apprun_board_display_scene.h"
#include "tools/apprun/apprun_bounce_scene.h"
#include "tools/apprun/apprun_chain_rope_scene.h"
#include "tools/apprun/apprun_collision_units_scene.h"
#include "tools/apprun/apprun_constraint_scene.h"
#include "tools/apprun/apprun_day_scene.h"
#include "tools/apprun/apprun_effect2d_scene.h"
#include "tools/apprun/apprun_effect_emitter_scene.h"
#include "tools/apprun/apprun_effect_scene.h"
#include "tools/apprun/apprun_filters_scene.h"
#include "tools/apprun/apprun_fog_scene.h"
#include "tools/apprun/apprun_follow_scene.h"
#include "tools/apprun/apprun_fullbody_ik_scene.h"
#include "tools/apprun/apprun_gpu_particles_scene.h"
#include "tools/apprun/apprun_graph_patch_scene.h"
#include "tools/apprun/apprun_grass_scene.h"
#include "tools/apprun/apprun_grass_winds_scene.h"
#include "tools/apprun/apprun_ik_chain_scene.h"
#include "tools/apprun/apprun_ik_leg_scene.h"
#include "tools/apprun/apprun_joint_constraints_scene.h"
#include "tools/apprun/apprun_leaf_scene.h"
#include "tools/apprun/apprun_leg_slope_scene.h"
#include "tools/apprun/apprun_lights_scene.h"
#include "tools/apprun/apprun_model_controls_scene.h"
#include "tools/apprun/apprun_model_particles_scene.h"
#include "tools/apprun/apprun_model_scene.h"
#include "tools/apprun/apprun_occlusion_scene.h"
#include "tools/apprun/apprun_options.h"
#include "tools/apprun/apprun_overlay_scene.h"
#include "tools/apprun/apprun_particle_projection_scene.h"
#include "tools/apprun/apprun_point_shadow_scene.h"
#include "tools/apprun/apprun_polygon_strip_scene.h"
#include "tools/apprun/apprun_reflections_scene.h"
#include "tools/apprun/apprun_ribbons_lines_scene.h"
#include "tools/apprun/apprun_rope_path_scene.h"
#include "tools/apprun/apprun_scheduler_scene.h"
#include "tools/apprun/apprun_screen_kinds_scene.h"
#include "tools/apprun/apprun_screen_views_scene.h"
#include "tools/apprun/apprun_showcase_scene.h"
#include "tools/apprun/apprun_simple_effect_scene.h"
#include "tools/apprun/apprun_skin_scene.h"
#include "tools/apprun/apprun_sky_fog_scene.h"
#include "tools/apprun/apprun_soft_body_scene.h"
#include "tools/apprun/apprun_sound.h"
#include "tools/apprun/apprun_spot_shadow_scene.h"
#include "tools/apprun/apprun_sun_shadows_scene.h"
#include "tools/apprun/apprun_sway_scene.h"
#include "tools/apprun/apprun_swing_joints_scene.h"
#include "tools/apprun/apprun_tail_chain_scene.h"
#include "tools/apprun/apprun_tiny_chain_scene.h"
#include "tools/apprun/apprun_trail_cloth_scene.h"
#include "tools/apprun/apprun_water_scene.h"
#include "tools/apprun/apprun_wind_scene.h"

#include "tools/apprun/apprun_cameras_scene.h"
#include "tools/apprun/apprun_filter_units_scene.h"
#include "tools/apprun/apprun_movie_scene.h"
#include "tools/apprun/apprun_net_storage_scene.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr u32 kUnits = 600;
// The showcase scene's move lines: after the drifting units' eight.
constexpr u32 kSceneLine = 8;

u32 gFrameLimit = 0; // 0: until the window closes
f32 gFps = 60.0f;
bool gPrintInput = false;
bool gTone = false;
bool gShaders = false;      // --data given: the run data has the shader package
bool gShaderMisses = false; // --shader-misses: the shader system logs the draws that find no program
std::string gScene;         // --scene: the showcase scene's name, empty for none
s32 gHour = -1;             // --hour: the hour the day scene holds, -1 to walk the day
bool gOvercast = false;     // --overcast: the day scene under an overcast
std::string gKind;          // --kind: the sun-shadows scene's shadow kind, empty for its default
u32 gWork = 1;              // --work: the sun-shadows scene's casters times this
bool gSceneFailed = false;
std::string gFilter; // --filter: the one filter the filters scene draws, empty for all

// The tool of the run: the wind scene's arrow, the effect-data scene's tracks, the
// constraint-order scene's joints, the effect-follow scene's arms and slots, the lights scene's
// volumes, the wind-sway scene's field, the particle-bounce scene's plane and particles and the
// leg-slope scene's slope and leg, the tiny-chain scene's floor, ball and strand and the tail-chain
// scene's box and tail, the ik-leg scene's slope and joints, the ik-chain scene's slope, leg and
// strand and the fullbody-ik scene's bones and points go into its system-menu primitive group.
class AppRunTool : public sTool {
public:
    void drawSystemMenu(cDraw* recorder) override {
        sTool::drawSystemMenu(recorder);
        if (mpWind != nullptr)
            mpWind->drawArrow(recorder);
        if (mpEffectData != nullptr)
            mpEffectData->drawTracks(recorder);
        if (mpConstraint != nullptr)
            mpConstraint->drawJoints(recorder);
        if (mpFollow != nullptr)
            mpFollow->drawJoints(recorder);
        if (mpLights != nullptr)
            mpLights->drawVolumes(recorder);
        if (mpSway != nullptr)
            mpSway->drawArrows(recorder);
        if (mpBounce != nullptr)
            mpBounce->drawParticles(recorder);
        if (mpLegSlope != nullptr)
            mpLegSlope->drawLeg(recorder);
        if (mpTinyChain != nullptr)
            mpTinyChain->drawStrand(recorder);
        if (mpTailChain != nullptr)
            mpTailChain->drawTail(recorder);
        if (mpIkLeg != nullptr)
            mpIkLeg->drawLeg(recorder);
        if (mpIkChain != nullptr)
            mpIkChain->drawLines(recorder);
        if (mpFullbodyIk != nullptr)
            mpFullbodyIk->drawLines(recorder);
        if (mpJointConstraints != nullptr)
            mpJointConstraints->drawJoints(recorder);
        if (mpActorModels != nullptr)
            mpActorModels->drawJoints(recorder);
        if (mpChainRope != nullptr)
            mpChainRope->drawRope(recorder);
        if (mpGrassWinds != nullptr)
            mpGrassWinds->drawField(recorder);
        if (mpShowcaseScene != nullptr)
            mpShowcaseScene->drawHair(recorder);
        if (mpCollisionUnits != nullptr)
            mpCollisionUnits->drawShapes(recorder);
        if (mpScheduler != nullptr)
            mpScheduler->drawDots(recorder);
        if (mpNetStorage != nullptr)
            mpNetStorage->drawBars(recorder);
    }
    WindScene* mpWind = nullptr;
    EffectDataScene* mpEffectData = nullptr;
    ConstraintOrderScene* mpConstraint = nullptr;
    EffectFollowScene* mpFollow = nullptr;
    LightsScene* mpLights = nullptr;
    SwayScene* mpSway = nullptr;
    ParticleBounceScene* mpBounce = nullptr;
    LegSlopeScene* mpLegSlope = nullptr;
    TinyChainScene* mpTinyChain = nullptr;
    TailChainScene* mpTailChain = nullptr;
    IkLegScene* mpIkLeg = nullptr;
    IkChainScene* mpIkChain = nullptr;
    FullbodyIkScene* mpFullbodyIk = nullptr;
    JointConstraintsScene* mpJointConstraints = nullptr;
    ActorModelsScene* mpActorModels = nullptr;
    ChainRopeScene* mpChainRope = nullptr;
    GrassWindsScene* mpGrassWinds = nullptr;
    ShowcaseScene* mpShowcaseScene = nullptr;
    CollisionUnitsScene* mpCollisionUnits = nullptr;
    SchedulerScene* mpScheduler = nullptr;
    NetStorageScene* mpNetStorage = nullptr;
};

class DriftUnit : public cUnit {
public:
    void move() override { mPosition += mVelocity * mDeltaTime; }
    void lateMove() override {
        if (mPosition < -1.0f || mPosition > 1.0f)
            mVelocity = -mVelocity;
    }
    f32 mPosition = 0.0f;
    f32 mVelocity = 0.01f;
};

struct FrameStatistics {
    u32 frames = 0;
    f64 startSeconds = 0.0;
    f64 endSeconds = 0.0;
    f32 minDelta = 1e9f;
    f32 maxDelta = 0.0f;
    f64 deltaSum = 0.0;
    // Wall time from the end of one frame to the end of the next, in milliseconds.
    std::vector<f32> frameMs;
    // The same less the time the frame waited for its pace (in the main system's move): what the
    // frame's work took, also where it is under the paced interval.
    std::vector<f32> workMs;
    f64 pacedSeconds = 0.0; // waited so far in the frame being run
    f32 actualFps = 0.0f;
    f32 delayFrames = 0.0f;
    u32 jobThreads = 0;
    bool mainSystemRan = false;
    std::string soundOutput;
    u64 soundQuanta = 0;
    bool shaderSystem = false;
    u32 shaderObjects = 0;
    bool shaderRootCache = false;
    u32 shaderRootPrograms = 0;
    u32 shaderPrograms = 0;
    u32 shaderGpuObjects = 0;
    bool sceneSystem = false;
    u32 sceneTextures = 0;     // system textures made
    u32 sceneTextureInfos = 0; // named texture parameters of the package
};
FrameStatistics gStatistics;

std::string gPngPath;
std::unique_ptr<port::gpu::KeptPictureSink> gLastPicture;

f64 nowSeconds() {
    return static_cast<f64>(port::performanceCounter()) / static_cast<f64>(port::performanceFrequency());
}

// The keyboard's, the mouse's and the pads' bit sets of this frame, as hexadecimal words.
void printInput(u32 frame) {
    std::printf("input %u:", frame);
    if (sKeyboard* keyboard = sKeyboard::spInstance) {
        std::printf(" keys On");
        for (u32 word = 0; word < sKeyboard::kWords; ++word)
            std::printf(" %08x", keyboard->On[word]);
        std::printf(" Trg");
        for (u32 word = 0; word < sKeyboard::kWords; ++word)
            std::printf(" %08x", keyboard->Trg[word]);
    }
    if (sMouse* mouse = sMouse::spInstance) {
        const sMouse::MouseState& m = mouse->mMouseState;
        std::printf(" | mouse %d,%d d %d,%d,%d On %02x Trg %02x", m.x, m.y, m.dx, m.dy, m.dz, m.On, m.Trg);
    }
    if (sPad* pads = sPad::spInstance) {
        for (u32 i = 0; i < 2; ++i) {
            const sPad::Pad& pad = pads->mPad[i];
            std::printf(" | pad %u kind %u On %08x Trg %08x L %d,%d R %d,%d", i, pad.Kind, pad.On, pad.Trg,
                        pad.Lx, pad.Ly, pad.Rx, pad.Ry);
        }
    }
    std::printf("\n");
}

// The run's main system: the engine's systems this program has, created and moved in the game's
// order, and a few hundred moving units.
class sAppRunMain : public sMain {
    DV_DECLARE_CLASS(sAppRunMain)
public:
    sAppRunMain() {
        mpResource = new sResource();
        mpUnit = new sUnit(32, 64);
        mpRender = new sRender();
        if (gShaders)
            mpShader = new sShader2(sShader2::kGamePackage, true);
        if (mpShader != nullptr)
            mpShader->mLogShaderMisses = gShaderMisses;
        // The filters scene compares the pictures it is shown: it keeps them too.
        if ((!gPngPath.empty() || gScene == "filters" || gScene == "filter-units" || gScene == "cameras") &&
            mpRender->getDevice() != nullptr) {
            sApp* app = sApp::spInstance;
            // The window still gets every picture, through a sink of its own.
            gLastPicture = std::make_unique<port::gpu::KeptPictureSink>(
                app != nullptr && app->windowSystem() != nullptr
                    ? port::gpu::createWindowPresentSink(*app->windowSystem())
                    : nullptr);
            mpRender->getDevice()->setPresentSink(gLastPicture.get());
        }
        // The scene system after the render and shader systems: its textures and meshes need both,
        // and it loads system textures that only the run data has.
        if (gShaders)
            mpScene = new sScene(sScene::kCapacity);
        mpEffect = new sEffect();
        mpCamera = new sCamera();
        mpTool = new AppRunTool();
        mpPad = new sPad();
        mpMouse = new sMouse();
        mpKeyboard = new sKeyboard();
        mpArea = new sArea();
        mpSound = std::make_unique<AppRunSound>(gTone, gFps);
        mpPrimitive = new sPrimitive();
        if (gScene == "model-lod") {
            mpShowcase = ModelLodScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpShowcase == nullptr;
        } else if (gScene == "model-skin") {
            mpSkin = ModelSkinScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpSkin == nullptr;
        } else if (gScene == "wind") {
            mpWind = WindScene::start(*mpEffect, *mpUnit);
            gSceneFailed = mpWind == nullptr;
            mpTool->mpWind = mpWind.get();
        } else if (gScene == "effect-data") {
            mpEffectData = EffectDataScene::start(*mpCamera);
            gSceneFailed = mpEffectData == nullptr;
            mpTool->mpEffectData = mpEffectData.get();
        } else if (gScene == "constraint-order") {
            mpConstraint = ConstraintOrderScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpConstraint == nullptr;
            mpTool->mpConstraint = mpConstraint.get();
        } else if (gScene == "effect-follow") {
            mpFollow = EffectFollowScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine, gFrameLimit);
            gSceneFailed = mpFollow == nullptr;
            mpTool->mpFollow = mpFollow.get();
        } else if (gScene == "lights") {
            mpLights = LightsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpLights == nullptr;
            mpTool->mpLights = mpLights.get();
        } else if (gScene == "wind-sway") {
            mpSway = SwayScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpSway == nullptr;
            mpTool->mpSway = mpSway.get();
        } else if (gScene == "particle-bounce") {
            mpBounce = ParticleBounceScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpBounce == nullptr;
            mpTool->mpBounce = mpBounce.get();
        } else if (gScene == "leg-slope") {
            mpLegSlope = LegSlopeScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpLegSlope == nullptr;
            mpTool->mpLegSlope = mpLegSlope.get();
        } else if (gScene == "leaf-models") {
            mpLeaf = LeafModelsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpLeaf == nullptr;
        } else if (gScene == "gpu-particles") {
            mpGpuParticles = GpuParticlesScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpGpuParticles == nullptr;
        } else if (gScene == "ribbons-lines" || gScene == "ribbons-lines-gpu") {
            mpRibbonsLines = RibbonsLinesScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine,
                                                      gScene == "ribbons-lines-gpu");
            gSceneFailed = mpRibbonsLines == nullptr;
        } else if (gScene == "polygon-strip") {
            mpPolygonStrip = PolygonStripScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpPolygonStrip == nullptr;
        } else if (gScene == "effect-2d") {
            mpEffect2D = Effect2DScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpEffect2D == nullptr;
        } else if (gScene == "simple-effect") {
            mpSimpleEffect = SimpleEffectScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpSimpleEffect == nullptr;
        } else if (gScene == "soft-body") {
            mpSoftBody = SoftBodyScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpSoftBody == nullptr;
        } else if (gScene == "trail-cloth") {
            mpTrailCloth = TrailClothScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpTrailCloth == nullptr;
        } else if (gScene == "screen-kinds") {
            mpScreenKinds = ScreenKindsScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpScreenKinds == nullptr;
        } else if (gScene == "model-particles") {
            mpModelParticles = ModelParticlesScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpModelParticles == nullptr;
        } else if (gScene == "billboards") {
            mpBillboards = BillboardsScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpBillboards == nullptr;
        } else if (gScene == "spot-shadows") {
            mpSpotShadows = SpotShadowsScene::start(
                *mpUnit, *mpCamera, kSceneLine, gFrameLimit != 0 ? gFrameLimit : kSpotShadowsFlightFrames);
            gSceneFailed = mpSpotShadows == nullptr;
        } else if (gScene == "point-shadows") {
            mpPointShadows = PointShadowsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpPointShadows == nullptr;
        } else if (gScene == "filters") {
            mpFilters = FiltersScene::start(*mpUnit, *mpCamera, kSceneLine, gLastPicture.get(), gFilter);
            gSceneFailed = mpFilters == nullptr;
        } else if (gScene == "occlusion" || gScene == "occlusion-bounce") {
            mpOcclusion = OcclusionScene::start(*mpUnit, *mpCamera, kSceneLine, gScene == "occlusion-bounce");
            gSceneFailed = mpOcclusion == nullptr;
        } else if (gScene == "tiny-chain") {
            mpTinyChain = TinyChainScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpTinyChain == nullptr;
            mpTool->mpTinyChain = mpTinyChain.get();
        } else if (gScene == "tail-chain") {
            mpTailChain = TailChainScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpTailChain == nullptr;
            mpTool->mpTailChain = mpTailChain.get();
        } else if (gScene == "ik-leg") {
            mpIkLeg = IkLegScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpIkLeg == nullptr;
            mpTool->mpIkLeg = mpIkLeg.get();
        } else if (gScene == "ik-chain") {
            mpIkChain = IkChainScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpIkChain == nullptr;
            mpTool->mpIkChain = mpIkChain.get();
        } else if (gScene == "fullbody-ik") {
            mpFullbodyIk = FullbodyIkScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpFullbodyIk == nullptr;
            mpTool->mpFullbodyIk = mpFullbodyIk.get();
        } else if (gScene == "rope-path") {
            mpRopePath = RopePathScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpRopePath == nullptr;
        } else if (gScene == "grass") {
            mpGrass = GrassScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpGrass == nullptr;
        } else if (gScene == "sun-shadows") {
            mpSunShadows =
                SunShadowsScene::start(*mpUnit, *mpCamera, kSceneLine, sunShadowKindNamed(gKind), gWork);
            gSceneFailed = mpSunShadows == nullptr;
        } else if (gScene == "day") {
            mpDay =
                DayScene::start(*mpUnit, *mpCamera, kSceneLine, gFrameLimit != 0 ? gFrameLimit : kDayFrames,
                                gFps, gHour, gOvercast ? DaySky::Overcast : DaySky::Clear);
            gSceneFailed = mpDay == nullptr;
        } else if (gScene == "water") {
            mpWater = WaterScene::start(*mpUnit, *mpCamera, kSceneLine,
                                        gFrameLimit != 0 ? gFrameLimit : kWaterFrames);
            gSceneFailed = mpWater == nullptr;
        } else if (gScene == "fog" || gScene == "haze") {
            mpFog = FogScene::start(*mpUnit, *mpCamera, kSceneLine, gScene == "haze");
            gSceneFailed = mpFog == nullptr;
        } else if (gScene == "reflections") {
            mpReflections = ReflectionsScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine,
                                                    gFrameLimit != 0 ? gFrameLimit : kReflectionsFrames);
            gSceneFailed = mpReflections == nullptr;
        } else if (gScene == "joint-constraints") {
            mpJointConstraints = JointConstraintsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpJointConstraints == nullptr;
            mpTool->mpJointConstraints = mpJointConstraints.get();
        } else if (gScene == "actor-models") {
            mpActorModels = ActorModelsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpActorModels == nullptr;
            mpTool->mpActorModels = mpActorModels.get();
        } else if (gScene == "model-controls") {
            mpModelControls = ModelControlsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpModelControls == nullptr;
        } else if (gScene == "chain-rope") {
            mpChainRope = ChainRopeScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpChainRope == nullptr;
            mpTool->mpChainRope = mpChainRope.get();
        } else if (gScene == "swing-joints") {
            mpSwingJoints = SwingJointsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpSwingJoints == nullptr;
        } else if (gScene == "cube-map-lights" || gScene == "shadow-regions") {
            mpAmbientLights = AmbientLightsScene::start(
                *mpUnit, *mpCamera, kSceneLine,
                gScene == "cube-map-lights" ? AmbientLightsKind::CubeMaps : AmbientLightsKind::Regions);
            gSceneFailed = mpAmbientLights == nullptr;
        } else if (gScene == "screen-views") {
            mpScreenViews = ScreenViewsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpScreenViews == nullptr;
        } else if (gScene == "particle-projection") {
            mpParticleProjection = ParticleProjectionScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpParticleProjection == nullptr;
        } else if (gScene == "sky-fog") {
            mpSkyFog = SkyFogScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpSkyFog == nullptr;
        } else if (gScene == "showcase") {
            mpShowcaseScene = ShowcaseScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine, gHour);
            gSceneFailed = mpShowcaseScene == nullptr;
            mpTool->mpShowcaseScene = mpShowcaseScene.get();
        }
        if (gScene == "grass-winds") {
            mpGrassWinds = GrassWindsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpGrassWinds == nullptr;
            mpTool->mpGrassWinds = mpGrassWinds.get();
        }
        if (gScene == "effect-emitter") {
            mpEffectEmitter = EffectEmitterScene::start(*mpEffect, *mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpEffectEmitter == nullptr;
        }
        if (gScene == "graph-patch") {
            mpGraphPatch = GraphPatchScene::start(*mpUnit, kSceneLine);
            gSceneFailed = mpGraphPatch == nullptr;
        }
        if (gScene == "filter-units") {
            mpFilterUnits = FilterUnitsScene::start(*mpUnit, *mpCamera, kSceneLine, gLastPicture.get());
            gSceneFailed = mpFilterUnits == nullptr;
        }
        if (gScene == "cameras") {
            mpCameras = CamerasScene::start(*mpUnit, *mpCamera, kSceneLine, gLastPicture.get());
            gSceneFailed = mpCameras == nullptr;
        }
        if (gScene == "collision-units") {
            mpCollisionUnits = CollisionUnitsScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpCollisionUnits == nullptr;
            mpTool->mpCollisionUnits = mpCollisionUnits.get();
        }
        if (gScene == "scheduler") {
            mpScheduler = SchedulerScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpScheduler == nullptr;
            mpTool->mpScheduler = mpScheduler.get();
        }
        if (gScene == "overlay") {
            mpOverlay = OverlayScene::start(*mpUnit, kSceneLine);
            gSceneFailed = mpOverlay == nullptr;
        }
        if (gScene == "board-display") {
            mpBoardDisplay = BoardDisplayScene::start(*mpUnit, kSceneLine);
            gSceneFailed = mpBoardDisplay == nullptr;
        }
        if (gScene == "movie") {
            mpMovie = MovieScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpMovie == nullptr;
        }
        if (gScene == "net-storage") {
            mpNetStorage = NetStorageScene::start(*mpUnit, *mpCamera, kSceneLine);
            gSceneFailed = mpNetStorage == nullptr;
            mpTool->mpNetStorage = mpNetStorage.get();
        }
        for (u32 i = 0; i < kUnits; ++i) {
            auto* unit = new DriftUnit();
            unit->mVelocity = 0.001f * static_cast<f32>(1 + i % 17);
            mpUnit->add(i % 8, unit);
        }
        mFps = gFps;
        mMaxFps = gFps; // pace each frame to 1/mFps
        // The figure's walk, the winds and the blend weights step by the frame's delta: one frame a
        // frame, however slow the build, so that their lines are the same on every run.
        setFrameWait(gScene == "model-skin" || gScene == "wind" || gScene == "constraint-order" ||
                     gScene == "effect-follow" || gScene == "wind-sway" || gScene == "particle-bounce" ||
                     gScene == "leg-slope" || gScene == "leaf-models" || gScene == "billboards" ||
                     gScene == "gpu-particles" || gScene == "spot-shadows" || gScene == "point-shadows" ||
                     gScene == "occlusion" || gScene == "tiny-chain" || gScene == "tail-chain" ||
                     gScene == "ik-leg" || gScene == "rope-path" || gScene == "ik-chain" ||
                     gScene == "fullbody-ik" || gScene == "grass" || gScene == "sun-shadows" ||
                     gScene == "day" || gScene == "ribbons-lines" || gScene == "ribbons-lines-gpu" ||
                     gScene == "water" || gScene == "polygon-strip" || gScene == "reflections" ||
                     gScene == "effect-2d" || gScene == "simple-effect" || gScene == "soft-body" ||
                     gScene == "trail-cloth" || gScene == "screen-kinds" || gScene == "model-particles" ||
                     gScene == "filters" || gScene == "occlusion-bounce" || gScene == "joint-constraints" ||
                     gScene == "actor-models" || gScene == "model-controls" || gScene == "chain-rope" ||
                     gScene == "swing-joints" || gScene == "particle-projection" || gScene == "showcase");
        if (gScene == "grass-winds" || gScene == "effect-emitter" || gScene == "graph-patch")
            setFrameWait(true);
        // The noise fog drifts by the frame's delta: one frame a frame.
        if (gScene == "filter-units")
            setFrameWait(true);
        if (gScene == "collision-units")
            setFrameWait(true);
        // The played schedule steps by the frame's delta: one schedule frame a frame.
        if (gScene == "scheduler")
            setFrameWait(true);
        gStatistics.mainSystemRan = true;
    }
    ~sAppRunMain() override {
        gStatistics.actualFps = mActualFps;
        gStatistics.delayFrames = mDelayFrame;
        gStatistics.jobThreads = getThreadCount();
        delete mpPrimitive;
        gStatistics.soundOutput = mpSound->outputName();
        gStatistics.soundQuanta = mpSound->quantaMixed();
        mpSound.reset();
        delete mpArea;
        delete mpKeyboard;
        delete mpMouse;
        delete mpPad;
        delete mpTool;
        // After the tool, which draws its arrow; before the units, among which it keeps one.
        mpWind.reset();
        // After the tool, which draws its spheres; before the units, which hold its bumpers' scroll
        // units: its collision system lets go of them as it ends.
        mpCollisionUnits.reset();
        delete mpCamera;
        delete mpUnit;
        // After the tool, which draws its dots, and the units, which hold references of its schedule.
        mpScheduler.reset();
        // After the units, which hold references of their screen target and portraits.
        mpOverlay.reset();
        mpBoardDisplay.reset();
        // After the units: the movie unit holds its clip and target and decodes through its decoder.
        mpMovie.reset();
        // After the tool, which draws its bars, and the units: its unit writes into its folder.
        mpNetStorage.reset();
        // After the units: the box and the bar hold references of their scene's resources.
        mpShowcase.reset();
        mpSkin.reset();
        // After the tool, which draws its joints, and after the units, whose model holds the
        // scene's joints.
        mpConstraint.reset();
        // After the tool and the units, which hold its model and list.
        mpFollow.reset();
        // After the tool, which draws its volumes, and the units, which hold its floor, joints and
        // texture.
        mpLights.reset();
        // After the tool, which draws its field, and the units, which hold its model and swing data.
        mpSway.reset();
        // After the tool, which draws its particles, and the units, which hold its lists; before the
        // resource manager, which its references belong to.
        mpBounce.reset();
        // After the tool, which draws its leg, and the units, which hold its model and list; its
        // collision system goes with it.
        mpLegSlope.reset();
        // After the units, which hold its models and face data.
        mpLeaf.reset();
        // After the units, which hold its list; before the resource manager.
        mpBillboards.reset();
        // After the units, whose elements give their buffers back to the system it tears down.
        mpGpuParticles.reset();
        // The same, for the ribbons' and lines' list and buffers.
        mpRibbonsLines.reset();
        // After the units, which hold its list; before the resource manager.
        mpPolygonStrip.reset();
        // After the units, which hold its effects, maps and textures; before the resource manager.
        mpEffect2D.reset();
        // After the units, which hold its list and ring; before the resource manager.
        mpSimpleEffect.reset();
        mpSoftBody.reset();
        mpTrailCloth.reset();
        // After the units, which hold its list, texture and animations; before the resource manager.
        mpScreenKinds.reset();
        mpModelParticles.reset();
        // After the units, which hold its list and its model; before the resource manager.
        mpRopePath.reset();
        // After the units, whose shadows hold references on its maps and whose models hold its models.
        mpSpotShadows.reset();
        mpPointShadows.reset();
        mpOcclusion.reset();
        mpFilters.reset();
        // After the tool, which draws its strand, and the units, which read its collision system,
        // model, motion and chain file.
        mpTinyChain.reset();
        // After the tool, which draws its box and tail, and the units, which read its model and its
        // chain and box files.
        mpTailChain.reset();
        // After the tool, which draws its joints, and the units, which read its models and its slope;
        // its collision system goes with it.
        mpIkLeg.reset();
        // After the tool, which draws its lines, and the units, which read its model, its chain and
        // capsule files and its slope; puts back the view hooks it counted the decals through.
        mpIkChain.reset();
        // After the tool, which draws its bones, and the units, which play its walk and read its
        // skeleton and setting; before the resource manager, which its references belong to.
        mpFullbodyIk.reset();
        // After the units, which hold its resources and use its grass system; before the resource
        // manager, which its references belong to.
        mpGrass.reset();
        // After the units, whose models hold its models.
        mpSunShadows.reset();
        // After the tool, which draws its plot, and the units, which hold its sky and cloud
        // resources and its star texture; before the resource manager.
        mpDay.reset();
        // After the units, whose ripples hold references on its pattern source.
        mpWater.reset();
        // After the units, whose snow holds references on its list, texture and cells.
        mpReflections.reset();
        // After the tool, which draws its arrows, and the units, which use its grass system and hold
        // its animation.
        mpGrassWinds.reset();
        // After the units, whose effects hold references on its list, texture and cells.
        mpEffectEmitter.reset();
        // After the units, whose graph-patch unit holds a reference on its patch; before the
        // resource manager.
        mpGraphPatch.reset();
        // After the units, which hold its models.
        mpFog.reset();
        // After the tool, which draws its joints, and the units, whose models hold its joints.
        mpJointConstraints.reset();
        mpActorModels.reset();
        // After the units, which hold its model, material list and target.
        mpModelControls.reset();
        // After the tool, which draws its rope, and the units, which read its joints and chain file.
        mpChainRope.reset();
        // After the units, which hold its model and swing data.
        mpSwingJoints.reset();
        // After the units, which hold its models and its cube map.
        mpAmbientLights.reset();
        // After the units, which hold its models and textures; before the resource manager.
        mpScreenViews.reset();
        // After the units, which hold its list and render target; before the resource manager.
        mpParticleProjection.reset();
        // After the units, which hold its sky resource and models; before the resource manager.
        mpSkyFog.reset();
        // After the units, which hold its models, motion, textures and effect list; before the
        // resource manager.
        mpShowcaseScene.reset();
        // After the units, which hold their models and textures; before the resource manager.
        mpFilterUnits.reset();
        mpCameras.reset();
        // After the tool, which draws its tracks; before the resource manager, which its
        // references belong to.
        mpEffectData.reset();
        delete mpEffect;
        if (mpScene != nullptr) {
            gStatistics.sceneSystem = true;
            for (u32 i = 0; i < sScene::kSystemTextureCount; ++i)
                gStatistics.sceneTextures += mpScene->getSystemTexture(i) != nullptr ? 1 : 0;
            gStatistics.sceneTextureInfos = mpScene->getTextureInfoNum();
            delete mpScene;
        }
        if (mpShader != nullptr) {
            gStatistics.shaderSystem = true;
            gStatistics.shaderObjects = mpShader->objectCount();
            if (const rShaderPackage* root = mpShader->rootCache()) {
                gStatistics.shaderRootCache = true;
                gStatistics.shaderRootPrograms = root->getShaderNum();
            }
            gStatistics.shaderPrograms = mpShader->mShaderNum;
            gStatistics.shaderGpuObjects = mpShader->mCacheNum;
            delete mpShader;
        }
        if (gLastPicture != nullptr && mpRender->getDevice() != nullptr)
            mpRender->getDevice()->setPresentSink(nullptr);
        delete mpRender;
        delete mpResource;
    }

    void move() override {
        const f64 before = nowSeconds();
        sMain::move();
        gStatistics.pacedSeconds += nowSeconds() - before;
        if (gSceneFailed) {
            requestExit();
            return;
        }
        if (mpShowcase != nullptr)
            mpShowcase->beginFrame(gStatistics.frames);
        if (mpWind != nullptr)
            mpWind->beginFrame(gStatistics.frames);
        if (mpConstraint != nullptr)
            mpConstraint->beginFrame(gStatistics.frames);
        if (mpSpotShadows != nullptr)
            mpSpotShadows->beginFrame(gStatistics.frames);
        if (mpPointShadows != nullptr)
            mpPointShadows->beginFrame();
        if (mpOcclusion != nullptr)
            mpOcclusion->beginFrame();
        if (mpFilters != nullptr)
            mpFilters->beginFrame(gStatistics.frames);
        if (mpTinyChain != nullptr)
            mpTinyChain->beginFrame();
        if (mpTailChain != nullptr)
            mpTailChain->beginFrame(gStatistics.frames);
        if (mpIkLeg != nullptr)
            mpIkLeg->beginFrame(gStatistics.frames);
        if (mpIkChain != nullptr)
            mpIkChain->beginFrame(gStatistics.frames);
        if (mpGrass != nullptr)
            mpGrass->beginFrame(gStatistics.frames);
        if (mpSunShadows != nullptr)
            mpSunShadows->beginFrame(gStatistics.frames);
        if (mpDay != nullptr)
            mpDay->beginFrame(gStatistics.frames);
        if (mpWater != nullptr)
            mpWater->beginFrame(gStatistics.frames);
        if (mpReflections != nullptr)
            mpReflections->beginFrame(gStatistics.frames);
        if (mpGrassWinds != nullptr)
            mpGrassWinds->beginFrame(gStatistics.frames);
        if (mpEffectEmitter != nullptr)
            mpEffectEmitter->beginFrame(gStatistics.frames);
        if (mpShowcaseScene != nullptr)
            mpShowcaseScene->beginFrame(gStatistics.frames);
        if (mpSoftBody != nullptr)
            mpSoftBody->beginFrame(gStatistics.frames);
        if (mpModelParticles != nullptr)
            mpModelParticles->beginFrame(gStatistics.frames);
        if (mpJointConstraints != nullptr)
            mpJointConstraints->beginFrame(gStatistics.frames);
        if (mpActorModels != nullptr)
            mpActorModels->beginFrame(gStatistics.frames);
        if (mpModelControls != nullptr)
            mpModelControls->beginFrame(gStatistics.frames);
        if (mpChainRope != nullptr)
            mpChainRope->beginFrame(gStatistics.frames);
        if (mpScreenViews != nullptr)
            mpScreenViews->beginFrame(gStatistics.frames);
        if (mpSkyFog != nullptr)
            mpSkyFog->beginFrame();
        if (mpFilterUnits != nullptr)
            mpFilterUnits->beginFrame(gStatistics.frames);
        if (mpCameras != nullptr)
            mpCameras->beginFrame(gStatistics.frames);
        mpResource->preUpdate();
        mpTool->preMove();
        mpEffect->preUpdate();
        mpPrimitive->preUpdate();
        // The frame opens after the pre-updates and is presented at the end, as in the game.
        mpRender->beginFrame();
        mpPad->move();
        mpKeyboard->move();
        mpMouse->move();
        mpArea->move();
        mpUnit->move();
        mpUnit->prepareDraw();
        mpUnit->lateMove();
        mpEffect->move();
        mpCamera->move();
        if (mpSpotShadows != nullptr)
            mpSpotShadows->moveShadows();
        mpSound->move();
        if (mpScene != nullptr)
            mpScene->move();
        mpTool->move();
        mpPrimitive->move();
        // The particle arena is locked for the frame's draws only: a display change, applied
        // before the frame, gives the device's buffers back.
        if (mpGpuParticles != nullptr)
            mpGpuParticles->beginFrame();
        if (mpRibbonsLines != nullptr)
            mpRibbonsLines->beginFrame();
        mpRender->move();
        mpPrimitive->frameEnd();
        mpRender->present();
        if (mpShowcase != nullptr)
            mpShowcase->endFrame(gStatistics.frames);
        if (mpSkin != nullptr)
            mpSkin->endFrame(gStatistics.frames);
        if (mpWind != nullptr)
            mpWind->endFrame(gStatistics.frames);
        if (mpConstraint != nullptr)
            mpConstraint->endFrame(gStatistics.frames);
        if (mpFollow != nullptr)
            mpFollow->endFrame(gStatistics.frames);
        if (mpLights != nullptr)
            mpLights->endFrame(gStatistics.frames, gFrameLimit != 0 && gStatistics.frames + 1 == gFrameLimit);
        if (mpFog != nullptr)
            mpFog->endFrame(gStatistics.frames, gFrameLimit != 0 && gStatistics.frames + 1 == gFrameLimit);
        if (mpSway != nullptr)
            mpSway->endFrame(gStatistics.frames);
        if (mpBounce != nullptr)
            mpBounce->endFrame(gStatistics.frames);
        if (mpLegSlope != nullptr)
            mpLegSlope->endFrame(gStatistics.frames);
        if (mpLeaf != nullptr)
            mpLeaf->endFrame(gStatistics.frames);
        if (mpBillboards != nullptr)
            mpBillboards->endFrame(gStatistics.frames);
        if (mpGpuParticles != nullptr)
            mpGpuParticles->endFrame(gStatistics.frames);
        if (mpRibbonsLines != nullptr)
            mpRibbonsLines->endFrame(gStatistics.frames);
        if (mpPolygonStrip != nullptr)
            mpPolygonStrip->endFrame(gStatistics.frames);
        if (mpEffect2D != nullptr)
            mpEffect2D->endFrame(gStatistics.frames);
        if (mpSimpleEffect != nullptr)
            mpSimpleEffect->endFrame(gStatistics.frames);
        if (mpSoftBody != nullptr)
            mpSoftBody->endFrame(gStatistics.frames);
        if (mpTrailCloth != nullptr)
            mpTrailCloth->endFrame(gStatistics.frames);
        if (mpScreenKinds != nullptr)
            mpScreenKinds->endFrame(gStatistics.frames);
        if (mpModelParticles != nullptr)
            mpModelParticles->endFrame(gStatistics.frames);
        if (mpRopePath != nullptr)
            mpRopePath->endFrame(gStatistics.frames);
        if (mpSpotShadows != nullptr)
            mpSpotShadows->endFrame(gStatistics.frames);
        if (mpPointShadows != nullptr)
            mpPointShadows->endFrame(gStatistics.frames);
        if (mpOcclusion != nullptr)
            mpOcclusion->endFrame(gStatistics.frames);
        if (mpFilters != nullptr)
            mpFilters->endFrame(gStatistics.frames);
        if (mpTinyChain != nullptr)
            mpTinyChain->endFrame(gStatistics.frames);
        if (mpTailChain != nullptr)
            mpTailChain->endFrame(gStatistics.frames);
        if (mpIkLeg != nullptr)
            mpIkLeg->endFrame(gStatistics.frames);
        if (mpIkChain != nullptr)
            mpIkChain->endFrame(gStatistics.frames);
        if (mpFullbodyIk != nullptr)
            mpFullbodyIk->endFrame(gStatistics.frames);
        if (mpGrass != nullptr)
            mpGrass->endFrame(gStatistics.frames);
        if (mpSunShadows != nullptr)
            mpSunShadows->endFrame(gStatistics.frames);
        if (mpDay != nullptr)
            mpDay->endFrame(gStatistics.frames);
        if (mpWater != nullptr)
            mpWater->endFrame(gStatistics.frames);
        if (mpReflections != nullptr)
            mpReflections->endFrame(gStatistics.frames);
        if (mpJointConstraints != nullptr)
            mpJointConstraints->endFrame(gStatistics.frames);
        if (mpActorModels != nullptr)
            mpActorModels->endFrame(gStatistics.frames);
        if (mpModelControls != nullptr)
            mpModelControls->endFrame(gStatistics.frames);
        if (mpChainRope != nullptr)
            mpChainRope->endFrame(gStatistics.frames);
        if (mpSwingJoints != nullptr)
            mpSwingJoints->endFrame(gStatistics.frames);
        if (mpGrassWinds != nullptr)
            mpGrassWinds->endFrame(gStatistics.frames);
        if (mpEffectEmitter != nullptr)
            mpEffectEmitter->endFrame(gStatistics.frames);
        if (mpGraphPatch != nullptr)
            mpGraphPatch->endFrame(gStatistics.frames);
        if (mpAmbientLights != nullptr)
            mpAmbientLights->endFrame(gStatistics.frames,
                                      gFrameLimit != 0 && gStatistics.frames + 1 == gFrameLimit);
        if (mpScreenViews != nullptr)
            mpScreenViews->endFrame(gStatistics.frames,
                                    gFrameLimit != 0 && gStatistics.frames + 1 == gFrameLimit);
        if (mpParticleProjection != nullptr)
            mpParticleProjection->endFrame(gStatistics.frames,
                                           gFrameLimit != 0 && gStatistics.frames + 1 == gFrameLimit);
        if (mpSkyFog != nullptr)
            mpSkyFog->endFrame(gStatistics.frames, gFrameLimit != 0 && gStatistics.frames + 1 == gFrameLimit);
        if (mpShowcaseScene != nullptr)
            mpShowcaseScene->endFrame(gStatistics.frames);
        if (mpFilterUnits != nullptr)
            mpFilterUnits->endFrame(gStatistics.frames);
        if (mpCameras != nullptr)
            mpCameras->endFrame(gStatistics.frames);
        if (mpCollisionUnits != nullptr)
            mpCollisionUnits->endFrame(gStatistics.frames);
        if (mpScheduler != nullptr)
            mpScheduler->endFrame(gStatistics.frames);
        if (mpOverlay != nullptr)
            mpOverlay->endFrame(gStatistics.frames);
        if (mpBoardDisplay != nullptr)
            mpBoardDisplay->endFrame(gStatistics.frames);
        if (mpMovie != nullptr)
            mpMovie->endFrame(gStatistics.frames);
        if (mpNetStorage != nullptr)
            mpNetStorage->endFrame(gStatistics.frames);

        FrameStatistics& s = gStatistics;
        if (gPrintInput)
            printInput(s.frames);
        if (s.frames == 0)
            s.startSeconds = nowSeconds();
        else {
            s.minDelta = std::min(s.minDelta, mDeltaTime);
            s.maxDelta = std::max(s.maxDelta, mDeltaTime);
            s.deltaSum += mDeltaTime;
        }
        ++s.frames;
        const f64 end = nowSeconds();
        if (s.frames > 1) {
            s.frameMs.push_back(static_cast<f32>((end - s.endSeconds) * 1000.0));
            s.workMs.push_back(static_cast<f32>(std::max(end - s.endSeconds - s.pacedSeconds, 0.0) * 1000.0));
        }
        s.pacedSeconds = 0.0;
        s.endSeconds = end;
        if (gFrameLimit != 0 && s.frames == gFrameLimit)
            requestExit();
    }

private:
    sResource* mpResource = nullptr;
    sUnit* mpUnit = nullptr;
    sRender* mpRender = nullptr;
    sShader2* mpShader = nullptr;
    sScene* mpScene = nullptr;
    sEffect* mpEffect = nullptr;
    sCamera* mpCamera = nullptr;
    AppRunTool* mpTool = nullptr;
    sPad* mpPad = nullptr;
    sMouse* mpMouse = nullptr;
    sKeyboard* mpKeyboard = nullptr;
    sArea* mpArea = nullptr;
    sPrimitive* mpPrimitive = nullptr;
    std::unique_ptr<AppRunSound> mpSound;
    std::unique_ptr<ModelLodScene> mpShowcase;
    std::unique_ptr<ModelSkinScene> mpSkin;
    std::unique_ptr<WindScene> mpWind;
    std::unique_ptr<EffectDataScene> mpEffectData;
    std::unique_ptr<ConstraintOrderScene> mpConstraint;
    std::unique_ptr<EffectFollowScene> mpFollow;
    std::unique_ptr<LightsScene> mpLights;
    std::unique_ptr<SwayScene> mpSway;
    std::unique_ptr<ParticleBounceScene> mpBounce;
    std::unique_ptr<LegSlopeScene> mpLegSlope;
    std::unique_ptr<LeafModelsScene> mpLeaf;
    std::unique_ptr<BillboardsScene> mpBillboards;
    std::unique_ptr<GpuParticlesScene> mpGpuParticles;
    std::unique_ptr<RibbonsLinesScene> mpRibbonsLines;
    std::unique_ptr<PolygonStripScene> mpPolygonStrip;
    std::unique_ptr<Effect2DScene> mpEffect2D;
    std::unique_ptr<SimpleEffectScene> mpSimpleEffect;
    std::unique_ptr<SoftBodyScene> mpSoftBody;
    std::unique_ptr<TrailClothScene> mpTrailCloth;
    std::unique_ptr<ScreenKindsScene> mpScreenKinds;
    std::unique_ptr<ModelParticlesScene> mpModelParticles;
    std::unique_ptr<RopePathScene> mpRopePath;
    std::unique_ptr<SpotShadowsScene> mpSpotShadows;
    std::unique_ptr<PointShadowsScene> mpPointShadows;
    std::unique_ptr<OcclusionScene> mpOcclusion;
    std::unique_ptr<FiltersScene> mpFilters;
    std::unique_ptr<TinyChainScene> mpTinyChain;
    std::unique_ptr<TailChainScene> mpTailChain;
    std::unique_ptr<IkLegScene> mpIkLeg;
    std::unique_ptr<IkChainScene> mpIkChain;
    std::unique_ptr<FullbodyIkScene> mpFullbodyIk;
    std::unique_ptr<GrassScene> mpGrass;
    std::unique_ptr<SunShadowsScene> mpSunShadows;
    std::unique_ptr<DayScene> mpDay;
    std::unique_ptr<WaterScene> mpWater;
    std::unique_ptr<JointConstraintsScene> mpJointConstraints;
    std::unique_ptr<ActorModelsScene> mpActorModels;
    std::unique_ptr<ModelControlsScene> mpModelControls;
    std::unique_ptr<ChainRopeScene> mpChainRope;
    std::unique_ptr<SwingJointsScene> mpSwingJoints;
    std::unique_ptr<ReflectionsScene> mpReflections;
    std::unique_ptr<GrassWindsScene> mpGrassWinds;
    std::unique_ptr<EffectEmitterScene> mpEffectEmitter;
    std::unique_ptr<GraphPatchScene> mpGraphPatch;
    std::unique_ptr<FogScene> mpFog;
    std::unique_ptr<AmbientLightsScene> mpAmbientLights;
    std::unique_ptr<ScreenViewsScene> mpScreenViews;
    std::unique_ptr<ParticleProjectionScene> mpParticleProjection;
    std::unique_ptr<SkyFogScene> mpSkyFog;
    std::unique_ptr<ShowcaseScene> mpShowcaseScene;
    std::unique_ptr<FilterUnitsScene> mpFilterUnits;
    std::unique_ptr<CamerasScene> mpCameras;
    std::unique_ptr<CollisionUnitsScene> mpCollisionUnits;
    std::unique_ptr<SchedulerScene> mpScheduler;
    std::unique_ptr<OverlayScene> mpOverlay;
    std::unique_ptr<BoardDisplayScene> mpBoardDisplay;
    std::unique_ptr<MovieScene> mpMovie;
    std::unique_ptr<NetStorageScene> mpNetStorage;
};
DV_DEFINE_CLASS(sAppRunMain)

} // namespace

int main(int argc, char** argv) {
    AppRunOptions options;
    std::string error;
    if (!parseAppRunOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "apprun: %s\n%s\n", error.c_str(), appRunUsage());
        return 2;
    }
    if (options.listScenes) {
        std::fputs(appRunSceneList().c_str(), stdout);
        return 0;
    }
    if (options.help) {
        std::printf("%s\n"
                    "The engine's application shell on its own: a window (or none), input, sound and\n"
                    "frames.\n"
                    "  --frames N  stop after N frames (default without a display: 300 or the scene's own\n"
                    "              run; none with one)\n"
                    "  --fps F     the frame rate, 1 to 1000 (default 60)\n"
                    "  --hd        a screen of 1280 x 768 instead of 640 x 480\n"
                    "  --size WxH  a screen of W x H, each from 64 to 4096 (default 640x480)\n"
                    "  --input     print the keyboard's, the mouse's and the pads' bits each frame\n"
                    "  --tone      play a 440 Hz tone\n"
                    "  --png FILE  at the end, write the last picture to FILE as a PNG\n"
                    "  --data DIR  the run data folder (nativePC/, resource/, the shader package)\n"
                    "  --shader-misses  log each draw that finds no program in the shader package\n"
                    "  --scene NAME  draw a showcase scene and print its lines (needs --data):\n"
                    "              %s\n"
                    "  --scene list  print every scene with what it shows\n"
                    "  --kind KIND  the shadow kind sun-shadows draws: %s\n"
                    "  --hour H    day held at hour H, 0 to 23\n"
                    "  --overcast  day under an overcast\n"
                    "  --filter NAME  filters draws only the filter NAME: %s\n"
                    "  --work N    sun-shadows with N times its casters (1 to 64)\n",
                    appRunUsage(), appRunSceneNames(), appRunSunShadowKinds(), filtersSceneNames());
        return 0;
    }
    const bool framesGiven = options.frames != 0;
    gFrameLimit = options.frames;
    gFps = options.fps;
    gPrintInput = options.input;
    gTone = options.tone;
    Resolution = options.width == 1280 && options.height == 768 ? 1 : 0;
    gPngPath = options.png;
    gShaderMisses = options.shaderMisses;
    gScene = options.scene;
    gKind = options.kind;
    gWork = options.work;
    gHour = options.hour;
    gOvercast = options.overcast;
    gFilter = options.filter;
    if (!gFilter.empty() && !filtersSceneKnows(gFilter)) {
        std::fprintf(stderr, "apprun: unknown --filter \"%s\": one of %s\n%s\n", gFilter.c_str(),
                     filtersSceneNames(), appRunUsage());
        return 2;
    }
    // A relative --png names a file of the folder apprun was started in: --data and the resource
    // manager both change the current directory before the file is written.
    if (!gPngPath.empty()) {
        std::error_code failure;
        const std::filesystem::path absolute = std::filesystem::absolute(gPngPath, failure);
        if (failure) {
            std::fprintf(stderr, "apprun: --png %s: %s\n", gPngPath.c_str(), failure.message().c_str());
            return 2;
        }
        gPngPath = absolute.string();
    }
    if (!options.data.empty()) {
        // Before the resource manager exists: it roots itself at the current directory.
        std::error_code failure;
        std::filesystem::current_path(options.data, failure);
        if (failure) {
            std::fprintf(stderr, "apprun: --data %s: %s\n", options.data.c_str(), failure.message().c_str());
            return 2;
        }
        gShaders = true;
    } else {
        // Without --data there is nothing to read: the missing folder is the expected one.
        sResource::setResourceFolderExpected(false);
    }

    registerAllClasses();
    registerClass<sAppRunMain>("sAppRunMain", &sMain::sDTI);

    int result;
    {
        sApp app;
        app.setWindowSystem(port::createWindowSystem());
        bool headless = app.windowSystem()->headless();
        if (headless && !framesGiven)
            gFrameLimit = gScene == "filters"    ? filtersSceneFrames(gFilter)
                          : gScene == "showcase" ? kShowcaseFrames
                                                 : 300;
        // The frames that show every filter unit's window and every camera.
        if (headless && !framesGiven && gScene == "filter-units")
            gFrameLimit = kFilterUnitsFrames;
        if (headless && !framesGiven && gScene == "cameras")
            gFrameLimit = kCamerasFrames;
        // A scene whose camera comes back to what it shows at the end of its own run length.
        if (headless && !framesGiven && gScene == "reflections")
            gFrameLimit = kReflectionsFrames;
        // The cloth drapes over the sphere, slides off it in the wind and, like the ball, comes to
        // rest on the floor within the scene's own run.
        if (headless && !framesGiven && gScene == "soft-body")
            gFrameLimit = kSoftBodyFrames;
        // A second holds the particles' lives and the units they drive many times over; later
        // frames repeat it.
        if (headless && !framesGiven && gScene == "screen-kinds")
            gFrameLimit = kScreenKindsFrames;
        std::printf("apprun: windows on %s; %s\n", app.windowSystem()->backendName(),
                    gFrameLimit ? "stops after the frame limit" : "close the window to stop");
        sApp::WindowOptions window;
        window.clientWidth = options.width;
        window.clientHeight = options.height;
        // A tool for looking at scenes: any number of them run side by side.
        window.singleInstance = false;
        if (!app.init("DOVRANE", "DOVRANE", &sAppRunMain::sDTI, window)) {
            std::fprintf(stderr, "apprun: the application shell did not start\n");
            return 1;
        }
        result = app.run();
    }

    if (gSceneFailed)
        return 1;
    if (!gPngPath.empty()) {
        std::string pngError;
        const bool written = gLastPicture != nullptr && gLastPicture->writeLast(gPngPath, pngError);
        gLastPicture.reset();
        if (!written) {
            std::fprintf(stderr, "apprun: --png %s: %s\n", gPngPath.c_str(),
                         pngError.empty() ? "the render system has no device" : pngError.c_str());
            return 1;
        }
    }

    const FrameStatistics& s = gStatistics;
    if (!s.mainSystemRan) {
        std::fprintf(stderr, "apprun: the main system was not created\n");
        return 1;
    }
    f64 seconds = s.endSeconds - s.startSeconds;
    std::printf("frames              %u\n", s.frames);
    std::printf("seconds             %.3f\n", seconds);
    if (s.frames > 1 && seconds > 0.0) {
        std::printf("average fps         %.2f (paced to %.1f)\n", (s.frames - 1) / seconds, gFps);
        std::printf("delta min/avg/max   %.3f / %.3f / %.3f frames\n", s.minDelta,
                    s.deltaSum / (s.frames - 1), s.maxDelta);
    }
    std::printf("measured fps        %.2f\n", s.actualFps);
    // The frames after the start-up ones (the first kWarmFrames, when there are many more).
    constexpr size_t kWarmFrames = 10;
    const auto warm = [&](std::vector<f32> times) {
        if (times.size() > 2 * kWarmFrames)
            times.erase(times.begin(), times.begin() + kWarmFrames);
        std::sort(times.begin(), times.end());
        return times;
    };
    const auto meanAndP99 = [](const char* label, const std::vector<f32>& sorted) {
        const f64 sum = std::accumulate(sorted.begin(), sorted.end(), 0.0);
        const size_t p99 = (sorted.size() * 99 + 99) / 100 - 1;
        std::printf("%s %.3f / %.3f over %zu frames\n", label, sum / static_cast<f64>(sorted.size()),
                    sorted[p99], sorted.size());
    };
    if (const std::vector<f32> times = warm(s.frameMs); !times.empty()) {
        meanAndP99("frame ms mean/p99  ", times);
        std::printf("frame ms worst      %.3f\n", times.back());
        meanAndP99("frame work ms mean/p99", warm(s.workMs));
    }
    std::printf("frames lost         %.2f\n", s.delayFrames);
    std::printf("job threads         %u\n", s.jobThreads);
    std::printf("sound output        %s\n", s.soundOutput.c_str());
    std::printf("quanta mixed        %llu\n", static_cast<unsigned long long>(s.soundQuanta));
    if (s.shaderSystem) {
        std::printf("shader objects      %u\n", s.shaderObjects);
        if (s.shaderRootCache)
            std::printf("shader root cache   %u programs\n", s.shaderRootPrograms);
        else
            std::printf("shader root cache   not loaded\n");
        std::printf("shader programs     %u\n", s.shaderPrograms);
        std::printf("shader gpu objects  %u\n", s.shaderGpuObjects);
    }
    if (s.sceneSystem) {
        std::printf("scene textures      %u\n", s.sceneTextures);
        std::printf("scene texture infos %u\n", s.sceneTextureInfos);
    }
    return result;
}

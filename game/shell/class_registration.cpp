// This list follows the engine's fixed registration order; keep each library at its place.
#include "game/shell/class_registration.h"

#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/collision/units/collision_unit_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/effect_classes.h"
#include "engine/geometry/convex_collision_classes.h"
#include "engine/geometry/geometry_classes.h"
#include "engine/model/model_classes.h"
#include "engine/navigation/navigation_classes.h"
#include "engine/network/network_classes.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/scene_classes.h"
#include "engine/sound/sound_classes.h"
#include "engine/view/view_classes.h"
#include "game/shell/vbd_task.h"

void registerAllClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The game shell's classes (aViewer, cVBDTask, sVarika, sSkeletonMain, sSkeletonTool, uVBD,
    // uVarika, uSide, aGame), registered before the records of their engine parents.
    board::registerGameShellClasses();

    // The first core classes, the colours, the sine table, the streams and the vector constants. The
    // allocator table, the category names and the first property page are constant-initialised.
    registerCoreEarlyClasses();

    // The engine libraries in link order, each with the statics of its subsystem. The application
    // layer's classes come in three runs, with the camera system after its first, the primitive
    // system, the movie unit and the waypoint graphs after its second.
    registerAppEarlyClasses();
    registerViewEarlyClasses();
    registerAppSystemClasses();
    registerViewLateClasses();
    registerNavigationClasses();
    registerAppLateClasses();
    // Rendering's statics (the three primStateDefaults words, nDraw::ExternalRegion's saved-state
    // word) come with its registration once the render library builds them.
    registerRenderClasses();
    // The sound library's soundSourceLock is constant-initialised.
    registerSoundClasses();
    // The post-process filters.
    registerSceneClasses();
    // The grass winds of the secondary-motion subsystem, then the lights and shadows and the fog.
    registerModelClasses();
    registerLightClasses();
    // The environment classes in two runs, the effect library's camera and projection effects
    // between them.
    registerEnvironmentEarlyClasses();
    registerEffectEnvironmentClasses();
    registerEnvironmentLateClasses();
    // The collision system; its two static parameter objects come with its queries.
    registerCollisionClasses();
    registerCollisionUnitClasses();
    // The other engine libraries take their places here in link order as they arrive: the model,
    // constraint and secondary-motion classes before the winds. Then the effect and particle libraries.
    registerEffectClasses();
    // Then the network library's session classes (its clock, netTickClock, is a static of its own;
    // netRandom and the network base's lock come with their classes).
    registerNetworkClasses();

    // Containers, DvRegistry with the settings-file path, the performance classes; the global
    // random generator that follows them is constant-initialised.
    registerCoreLateClasses();
    // The geometry shapes, then the acceleration structures.
    registerGeometryClasses();
    registerConvexCollisionClasses();
    // The network value classes (DvNetObject, DvNetServiceError, DvNetUniqueId; DvNetRanking::Score
    // and DvNetRanking join them with the rankings).
    registerNetworkValueClasses();

    // The reflective utilities and the curves, last of all.
    registerCoreUtilityClasses();
}

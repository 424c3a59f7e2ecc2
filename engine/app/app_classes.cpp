// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/app/app_classes.h"

#include "engine/app/app_shell.h"
#include "engine/app/main_system.h"
#include "engine/app/sync_point.h"
#include "engine/app/system.h"
#include "engine/core/object.h"

void registerAppClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // cArea (DvObject, not creatable)
    registerClass<cSystem>("cSystem", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    // sCamera::Viewport (DvObject), sCamera (cSystem)
    // sUnit::UnitGroup (DvObject), sUnit::MoveLine (DvObject), sUnit (cSystem)
    registerClass<sApp>("sApp", &cSystem::sDTI);
    registerClass<sApp::Item>("sApp::Item", &DvObject::sDTI);
    registerClass<sMain>("sMain", &cSystem::sDTI);
    // sArea::AreaInfo (DvObject), sArea (cSystem)
    // sToolBase (cSystem), sTool (sToolBase), sPrimitive (cSystem)
    // rAIWayPointGraph::Node, ::Link, ::NodeGraph (DvObject), rAIWayPointGraph (cResource)
    // rArchive::CompressStream, rArchive::DecompressStream (DvStream), rArchive (cResource)
    // uOrthoCamera (uCamera), uMovie (cUnit), uMotionCamera (uCamera)
    // rScheduler (cResource), uScheduler (cUnit), uSchedulerEdit (uScheduler, hidden)
    // sKeyboard, sMouse (cSystem), sPad::Pad, sPad::Map (DvObject), sPad (cSystem)
    // sResource::RemoteInfo (DvObject), sResource::DecompressStream (DvStream)
    // sResource::TypeInfo (DvObject), sResource (cSystem)
    // cUnit (DvObject, not creatable)
    // nDraw::Resource (DvObject, not creatable)
    // cResource (DvObject, not creatable)
    // sVibration (cSystem), uCamera (cUnit, not creatable)
    // sBenchmark::BenchmarkInfo (DvObject), sBenchmark (cSystem)
    // cAIPacket .. cAIQuadTree, rFacialAnimation, rVibration
    registerClass<sSyncPoint>("sSyncPoint", &cSystem::sDTI);
    registerClass<sSyncPoint::syncPointElement>("sSyncPoint::syncPointElement", &DvObject::sDTI);
    // cAIObject .. cAIService
}

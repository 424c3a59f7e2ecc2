// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/app/shell/app_classes.h"

#include "engine/app/ai/ai_graph.h"
#include "engine/app/ai/ai_system.h"
#include "engine/app/draw_resource.h"
#include "engine/app/facial_animation.h"
#include "engine/app/input/keyboard.h"
#include "engine/app/input/mouse.h"
#include "engine/app/input/pad.h"
#include "engine/app/input/vibration.h"
#include "engine/app/input/vibration_resource.h"
#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource.h"
#include "engine/app/resource/resource_loader.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/scheduler/scheduler.h"
#include "engine/app/scheduler/sync_point.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/benchmark.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/shell/system.h"
#include "engine/app/shell/tool_system.h"
#include "engine/app/unit/area.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/object.h"

// These two come first because the later runs name cSystem as a parent many times. The flag is set
// before the registrations, so a repeated or nested call returns at once. It is a plain bool with
// no lock, which is enough while one start-up thread makes the calls.
void registerAppEarlyClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<cArea>("cArea", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<cSystem>("cSystem", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
}

// Has its own guard, separate from the other two runs, so a caller can place other registrations
// before or after it and a later registerAppClasses() skips just the runs already done.
void registerAppSystemClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // Nested classes are registered under their qualified name. Keep the scope in the string when
    // adding one: names such as Node, DecompressStream and TaskPerformanceInfo occur in more than
    // one outer class and would otherwise be the same text.
    registerClass<sUnit::UnitGroup>("sUnit::UnitGroup", &DvObject::sDTI);
    registerClass<sUnit::MoveLine>("sUnit::MoveLine", &DvObject::sDTI);
    registerClass<sUnit>("sUnit", &cSystem::sDTI);
    registerClass<sApp>("sApp", &cSystem::sDTI);
    registerClass<sApp::Item>("sApp::Item", &DvObject::sDTI);
    registerClass<sMain>("sMain", &cSystem::sDTI);
    registerClass<sArea::AreaInfo>("sArea::AreaInfo", &DvObject::sDTI);
    registerClass<sArea>("sArea", &cSystem::sDTI);
    registerClass<sToolBase>("sToolBase", &cSystem::sDTI);
    // The parent argument is the direct base, here sToolBase and not cSystem, so the chain to
    // DvObject passes through each level in turn.
    registerClass<sTool>("sTool", &sToolBase::sDTI);
}

// The order here is not parents first. A class passes the address of its parent's sDTI, and that
// parent's own registration may stand further down: rArchive names cResource, uOrthoCamera names
// uCamera and cAIPacket names cAIObject, each registered later in this run. Do not sort the list
// by inheritance, since the sequence itself is what has to be kept.
void registerAppLateClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<rArchive::CompressStream>("rArchive::CompressStream", &DvStream::sDTI);
    registerClass<rArchive::DecompressStream>("rArchive::DecompressStream", &DvStream::sDTI);
    registerClass<rArchive>("rArchive", &cResource::sDTI);
    registerClass<uOrthoCamera>("uOrthoCamera", &uCamera::sDTI);
    registerClass<uMotionCamera>("uMotionCamera", &uCamera::sDTI);
    registerClass<rScheduler>("rScheduler", &cResource::sDTI);
    registerClass<uScheduler>("uScheduler", &cUnit::sDTI);
    // Derives from uScheduler and is the one class in these lists registered with kFlagHidden.
    registerClass<uSchedulerEdit>("uSchedulerEdit", &uScheduler::sDTI, DvDTI::kFlagHidden);
    registerClass<sKeyboard>("sKeyboard", &cSystem::sDTI);
    registerClass<sMouse>("sMouse", &cSystem::sDTI);
    registerClass<sPad::Pad>("sPad::Pad", &DvObject::sDTI);
    registerClass<sPad::Map>("sPad::Map", &DvObject::sDTI);
    registerClass<sPad>("sPad", &cSystem::sDTI);
    registerClass<sResource::RemoteInfo>("sResource::RemoteInfo", &DvObject::sDTI);
    registerClass<sResource::DecompressStream>("sResource::DecompressStream", &DvStream::sDTI);
    registerClass<sResource::TypeInfo>("sResource::TypeInfo", &DvObject::sDTI);
    registerClass<sResource>("sResource", &cSystem::sDTI);
    // Registered after uScheduler, which already names it as parent. Like cResource and uCamera
    // below, it carries kFlagNotCreatable, while the concrete classes derived from it are
    // registered without that flag.
    registerClass<cUnit>("cUnit", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    // A whole group of classes is registered at this point, between cUnit and cResource. Moving
    // the call moves the entire group in the order.
    registerDrawResourceClasses();
    registerClass<cResource>("cResource", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<sVibration>("sVibration", &cSystem::sDTI);
    registerClass<uCamera>("uCamera", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<sBenchmark::BenchmarkInfo>("sBenchmark::BenchmarkInfo", &DvObject::sDTI);
    registerClass<sBenchmark>("sBenchmark", &cSystem::sDTI);
    // The lock of benchmark mode comes here; it is constant-initialised (sBenchmark::lockOfBenchmarkMode).
    registerClass<cAIPacket>("cAIPacket", &cAIObject::sDTI);
    registerClass<cAIPacketList>("cAIPacketList", &cAIObject::sDTI);
    registerClass<cAIPacketQueue>("cAIPacketQueue", &cAIObject::sDTI);
    registerClass<cAIGraph>("cAIGraph", &cAITask::sDTI);
    registerClass<cAIGraph::Node>("cAIGraph::Node", &DvObject::sDTI);
    // An Area is itself a Node, so its parent is the nested cAIGraph::Node and not DvObject, as it
    // is for Node.
    registerClass<cAIGraph::Area>("cAIGraph::Area", &cAIGraph::Node::sDTI);
    registerClass<cAIAStar>("cAIAStar", &cAIGraph::sDTI);
    registerClass<cAITreeBase>("cAITreeBase", &cAITask::sDTI);
    registerClass<cAITreeBase::Node>("cAITreeBase::Node", &DvObject::sDTI);
    registerClass<cAIQuadTree>("cAIQuadTree", &cAITreeBase::sDTI);
    registerClass<rFacialAnimation>("rFacialAnimation", &cResource::sDTI);
    registerClass<rVibration>("rVibration", &cResource::sDTI);
    registerClass<sSyncPoint>("sSyncPoint", &cSystem::sDTI);
    registerClass<sSyncPoint::syncPointElement>("sSyncPoint::syncPointElement", &DvObject::sDTI);
    // The common base of the AI classes stands after cAIPacket and its siblings, which name it as
    // parent, and directly or through cAITask after the graph and tree classes too.
    registerClass<cAIObject>("cAIObject", &DvObject::sDTI);
    registerClass<cAIResource>("cAIResource", &DvObject::sDTI);
    registerClass<cAITask>("cAITask", &cAIObject::sDTI);
    registerClass<cAITaskJobPrim>("cAITaskJobPrim", &cAIObject::sDTI);
    registerClass<cAITaskJobPrimList>("cAITaskJobPrimList", &cAIObject::sDTI);
    registerClass<sAI>("sAI", &cSystem::sDTI);
    registerClass<nAI::TaskPerformanceInfo>("nAI::TaskPerformanceInfo", &DvObject::sDTI);
    registerClass<nAI::TaskPerformanceInfo::LOD>("nAI::TaskPerformanceInfo::LOD", &DvObject::sDTI);
    registerClass<rAI>("rAI", &cResource::sDTI);
    registerClass<rAI::TaskPerformanceInfo>("rAI::TaskPerformanceInfo", &DvObject::sDTI);
    registerClass<rAI::TaskPerformanceInfo::LOD>("rAI::TaskPerformanceInfo::LOD", &DvObject::sDTI);
    registerClass<cAIService>("cAIService", &cAIObject::sDTI);
}

// Needs no guard of its own, because each run returns early once it has been done. The sequence of
// the three calls is the fixed order when no other library's classes go in between.
void registerAppClasses() {
    registerAppEarlyClasses();
    registerAppSystemClasses();
    registerAppLateClasses();
}

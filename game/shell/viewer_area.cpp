/*
 * Builds the viewer's scene by looking unit classes up by name at run time, so a missing class
 * costs a log line and not the start. The camera unit then goes to viewport 0 of the camera
 * system, and ending the area kills the units.
 */
#include "game/shell/viewer_area.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/view/camera_system.h"
#include "port/sys/log.h"

DV_DEFINE_CLASS(aViewer)

namespace {

// The unit of class `name` when its class is registered and is a unit; null (logged) otherwise.
cUnit* createViewerUnit(const char* name) {
    DvDTI* type = DvDTI::findByName(name, &DvDTI::rootRecord);
    bool isUnit = false;
    // Walks up the parent records to cUnit; the unchecked static_cast below relies on this. A null
    // type skips the loop and leaves isUnit false.
    for (const DvDTI* record = type; record != nullptr && !isUnit; record = record->parent())
        isUnit = record == &cUnit::sDTI;
    DvObject* object = isUnit ? type->newInstance() : nullptr;
    if (object == nullptr)
        PORT_LOG_WARNING("viewer", "%s is not available; the viewer starts without it", name);
    return static_cast<cUnit*>(object);
}

} // namespace

void aViewer::start() {
    cUnit* camera = createViewerUnit("uFreeCamera");
    cUnit* light = createViewerUnit("uHemiSphereLight");
    if (sUnit* units = sUnit::mpInstance) {
        if (camera != nullptr && !units->add(1, camera)) {
            delete camera;
            // Cleared because the viewport code below still reads it.
            camera = nullptr;
        }
        if (light != nullptr && !units->add(2, light))
            delete light;
    }
    if (sCamera* cameras = sCamera::spInstance) {
        cameras->reset();
        {
            cSystemLock lock(*cameras);
            cameras->getViewport(0).mpCamera = camera != nullptr ? dynamic_cast<uCamera*>(camera) : nullptr;
        }
        cameras->mBGColor = kBackground;
    }
}

void aViewer::end() {
    cArea::end();
    if (sUnit* units = sUnit::mpInstance)
        units->killAll();
}

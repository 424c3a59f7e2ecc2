// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/view/view_classes.h"

#include "engine/app/shell/system.h"
#include "engine/app/unit/unit.h"
#include "engine/core/classes/object.h"
#include "engine/view/camera_system.h"
#include "engine/view/movie/movie.h"
#include "engine/view/primitive_system.h"

void registerViewEarlyClasses() {
    // Each half has its own flag, set before it registers anything. It is a plain bool with no
    // lock, so calls must not overlap.
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<sCamera::Viewport>("sCamera::Viewport", &DvObject::sDTI);
    registerClass<sCamera>("sCamera", &cSystem::sDTI);
}

void registerViewLateClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<sPrimitive>("sPrimitive", &cSystem::sDTI);
    registerClass<uMovie>("uMovie", &cUnit::sDTI);
}

// Early must precede late to keep the order. If the early half has already run, this adds just the
// late classes.
void registerViewClasses() {
    registerViewEarlyClasses();
    registerViewLateClasses();
}

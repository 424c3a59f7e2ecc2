#include "engine/render/prim_list.h"
#include "engine/render/render_system.h"

void registerRenderClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<sRender>("sRender", &cSystem::sDTI);
    registerClass<cDraw>("cDraw", &DvObject::sDTI);
    registerPrimClasses();
}

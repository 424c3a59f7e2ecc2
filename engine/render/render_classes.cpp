/*
 * Registers the render types with their parent types, and then the primitive classes, on the first
 * call; later calls return at once.
 */
#include "engine/render/draw_texture.h"
#include "engine/render/prim_list.h"
#include "engine/render/render_system.h"

void registerRenderClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set first, so a nested call ends early too.
    registered = true;
    registerClass<sRender>("sRender", &cSystem::sDTI);
    registerClass<cDraw>("cDraw", &DvObject::sDTI);
    registerClass<nDraw::RenderTargetView>("nDraw::RenderTargetView", &nDraw::Resource::sDTI);
    registerClass<nDraw::DepthStencilView>("nDraw::DepthStencilView", &nDraw::Resource::sDTI);
    registerClass<nDraw::Texture>("nDraw::Texture", &nDraw::Resource::sDTI);
    registerClass<nDraw::Scene>("nDraw::Scene", &DvObject::sDTI);
    registerPrimClasses();
}

/*
 * Registers the render classes with the class system, giving each one its name and the sDTI of its
 * parent. The calls cover resources, systems, device objects, draw states and materials, and one
 * nested call adds the prim classes. A function-local flag makes every call after the first return
 * at once. The list is not sorted parents first, so an entry's place says nothing about its depth
 * in the hierarchy.
 */
#include "engine/render/device/external_region.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/command_cache.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_animation.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/material/material_std.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"

void registerRenderClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the first registration, so a call made while the list is still running also
    // returns at once.
    registered = true;
    // The parent, rTexture, is itself registered only further down; what is passed here is the
    // address of its static sDTI.
    registerClass<rSceneTexture>("rSceneTexture", &rTexture::sDTI);
    registerClass<rShader2>("rShader2", &cResource::sDTI);
    registerClass<rShaderPackage>("rShaderPackage", &cResource::sDTI);
    registerClass<rShaderCache>("rShaderCache", &cResource::sDTI);
    registerClass<sEffect>("sEffect", &cSystem::sDTI);
    // Nested and namespaced classes carry their full scope in the name string.
    registerClass<sScene::TextureInfo>("sScene::TextureInfo", &DvObject::sDTI);
    registerClass<sScene>("sScene", &cSystem::sDTI);
    registerClass<sShader2>("sShader2", &cSystem::sDTI);
    registerClass<sRender>("sRender", &cSystem::sDTI);
    registerClass<cDraw>("cDraw", &DvObject::sDTI);
    registerClass<nDraw::RenderTargetView>("nDraw::RenderTargetView", &nDraw::Resource::sDTI);
    registerClass<nDraw::DepthStencilView>("nDraw::DepthStencilView", &nDraw::Resource::sDTI);
    registerClass<nDraw::Texture>("nDraw::Texture", &nDraw::Buffer::sDTI);
    registerClass<nDraw::Scene>("nDraw::Scene", &nDraw::Resource::sDTI);
    registerClass<rTexture>("rTexture", &cResource::sDTI);
    registerClass<rRenderTargetTexture>("rRenderTargetTexture", &rTexture::sDTI);
    // Runs under the same flag, so this function reaches it only once.
    registerPrimClasses();
    registerClass<nDraw::IndexBuffer>("nDraw::IndexBuffer", &nDraw::Buffer::sDTI);
    registerClass<nDraw::VertexBuffer>("nDraw::VertexBuffer", &nDraw::Buffer::sDTI);
    registerClass<nDraw::Animation>("nDraw::Animation", &nDraw::Resource::sDTI);
    registerClass<nDraw::Material>("nDraw::Material", &nDraw::Resource::sDTI);
    registerClass<nDraw::MaterialNull>("nDraw::MaterialNull", &nDraw::Material::sDTI);
    // The parent given here matches the C++ base in the class declaration; keep the two in step
    // when a base changes.
    registerClass<nDraw::CommandCache>("nDraw::CommandCache", &nDraw::Resource::sDTI);
    // (nDraw::Scene is registered above.)
    registerClass<nDraw::BlendState>("nDraw::BlendState", &nDraw::Resource::sDTI);
    registerClass<rMaterial>("rMaterial", &cResource::sDTI);
    registerClass<nDraw::RasterizerState>("nDraw::RasterizerState", &nDraw::Resource::sDTI);
    registerClass<nDraw::InputLayout>("nDraw::InputLayout", &nDraw::Resource::sDTI);
    registerClass<nDraw::MaterialConstant>("nDraw::MaterialConstant", &nDraw::Material::sDTI);
    registerClass<nDraw::MaterialStd>("nDraw::MaterialStd", &nDraw::Material::sDTI);
    // The DM, PN and Est variants hang below MaterialStd, while MaterialSSS derives from Material
    // directly.
    registerClass<nDraw::MaterialStdDM>("nDraw::MaterialStdDM", &nDraw::MaterialStd::sDTI);
    registerClass<nDraw::MaterialStdPN>("nDraw::MaterialStdPN", &nDraw::MaterialStd::sDTI);
    registerClass<nDraw::MaterialStdEst>("nDraw::MaterialStdEst", &nDraw::MaterialStd::sDTI);
    registerClass<nDraw::MaterialSSS>("nDraw::MaterialSSS", &nDraw::Material::sDTI);
    registerClass<nDraw::DepthStencilState>("nDraw::DepthStencilState", &nDraw::Resource::sDTI);
    registerClass<nDraw::SamplerState>("nDraw::SamplerState", &nDraw::Resource::sDTI);
    registerClass<nDraw::Query>("nDraw::Query", &nDraw::Buffer::sDTI);
    // The chain runs OcclusionQuery, Query, Buffer, Resource, although Buffer is registered after
    // both queries.
    registerClass<nDraw::OcclusionQuery>("nDraw::OcclusionQuery", &nDraw::Query::sDTI);
    registerClass<nDraw::Buffer>("nDraw::Buffer", &nDraw::Resource::sDTI);
    registerClass<nDraw::ExternalRegion>("nDraw::ExternalRegion", &nDraw::Buffer::sDTI);
}

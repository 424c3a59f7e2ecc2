#pragma once

// The model tests' render-state package: its handles named on the test draw source with a null
// material, and material resources of named materials loaded from a file written for the test.

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace model_test {

constexpr u32 kBlendHandle = 0x4D2C816F;
constexpr u32 kDepthHandle = 0x11111000 | 419;
constexpr u32 kRasterHandle = 0x22222000 | 428;

// Names the handles on `source` and gives it `nullMaterial`, made here.
inline void nameTestPackage(TestDrawSource& source, mrltest::Held<nDraw::MaterialNull>& nullMaterial) {
    for (u32 handle : {kBlendHandle, kDepthHandle, kRasterHandle})
        source.nameHandle(handle & 0xFFF, handle);
    source.setDepthStencil(kDepthHandle & 0xFFF, 0x3);
    source.setRasterizer(kRasterHandle & 0xFFF, 0);
    nullMaterial.reset(new nDraw::MaterialNull());
    source.mpNullMaterial = nullMaterial.get();
}

// Loads `out` with one material a (name, class) pair, each with `word28` (the writer's default
// pass unless given).
inline bool loadMaterialsOfClasses(rMaterial& out,
                                   const std::vector<std::pair<const char*, const DvDTI*>>& named,
                                   u32 word28 = mrltest::MrlMaterial{}.word28) {
    mrltest::MrlFile file;
    for (const auto& [name, dti] : named) {
        mrltest::MrlMaterial material;
        material.classId = dti->id();
        material.name = name;
        material.blend = kBlendHandle;
        material.depthStencil = kDepthHandle;
        material.rasterizer = kRasterHandle;
        material.word28 = word28;
        file.materials.push_back(material);
    }
    const std::vector<u8> mrl = file.build();
    DvMemoryStream stream(const_cast<u8*>(mrl.data()), static_cast<u32>(mrl.size()),
                          DvMemoryStream::kModeReadable);
    return out.load(&stream) && out.postLoad();
}

// The same with plain materials.
inline bool loadNamedMaterials(rMaterial& out, std::initializer_list<const char*> names,
                               u32 word28 = mrltest::MrlMaterial{}.word28) {
    std::vector<std::pair<const char*, const DvDTI*>> named;
    for (const char* name : names)
        named.emplace_back(name, &nDraw::Material::sDTI);
    return loadMaterialsOfClasses(out, named, word28);
}

} // namespace model_test

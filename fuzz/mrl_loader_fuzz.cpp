// Feeds arbitrary bytes to the material resource ("mrl") over a small shader table: the image is
// held in exactly its own bytes so that any read past it is reported. Whatever loads has every
// material bound in each view kind, animated, cloned and looked up by name.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/tests/draw_test_source.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Warnings about refused files are expected; an error is shown.
void errorsOnly(port::LogLevel level, const char* category, const char* text, void*) {
    if (level == port::LogLevel::Error)
        std::fprintf(stderr, "%s: %s\n", category, text);
}

// The package the seeds are written for: its version word and the handles they use.
constexpr u32 kPackage = 0x1234ABCD;
constexpr u32 kHandles[][2] = {
    {504, 0x6C8011F8},       {367, 0x4D2C816F},       {419, 0x11111000 | 419}, {428, 0x22222000 | 428},
    {650, 0x33333000 | 650}, {651, 0x44444000 | 651}, {660, 0x55555000 | 660}, {1453, 0x62F3B5AD},
};

TestDrawSource* gSource = nullptr;
TestDrawContext* gContext = nullptr;
nDraw::Texture* gTexture = nullptr;

void exercise(rMaterial& resource) {
    cDraw& draw = *gContext->draw;
    for (u32 m = 0; m < resource.getMaterialCount(); ++m) {
        nDraw::Material* material = resource.getMaterial(m);
        if (material == nullptr)
            __builtin_trap(); // post-load succeeded: every block has its material
        for (u16 view : {0x0001, 0x0020, 0x1000, 0x0208, 0x0100, 0x0004}) {
            gSource->rewind();
            draw.setup(gContext->keys.data(), static_cast<u32>(gContext->keys.size()));
            draw.mViewMask = view;
            material->apply(&draw, 24);
        }
        material->update(1.0f);
        material->update(37.5f);
        if (nDraw::Material* copy = material->clone())
            copy->release();
    }
    if (resource.findMaterial("missing") == nullptr)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    port::setLogSink(&errorsOnly, nullptr);
    gSource = new TestDrawSource();
    gSource->mPackageVersion = kPackage;
    for (const auto& [slot, handle] : kHandles)
        gSource->nameHandle(slot, handle);
    gSource->setBlock(504, 32);
    gSource->setBlock(650, 8);
    gSource->setDepthStencil(419, 3);
    gSource->setRasterizer(428, 0x10);
    // 660 is the seeds' texture slot: a texture by default, over the block the source declares.
    gTexture = new nDraw::Texture();
    gSource->mDefaults[660] = ShaderParamSlot{reinterpret_cast<uintptr_t>(gTexture), 0x5150};
    gSource->mResourceSlots.insert(660);
    gContext = new TestDrawContext(4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<u8[]> file(new u8[size ? size : 1]);
    std::memcpy(file.get(), data, size);
    DvMemoryStream in(file.get(), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    rMaterial resource;
    if (!resource.load(&in)) {
        if (resource.getMaterialCount() != 0 || resource.image() != nullptr)
            __builtin_trap(); // a refused file keeps nothing
        return 0;
    }
    if (resource.postLoad())
        exercise(resource);
    return 0;
}

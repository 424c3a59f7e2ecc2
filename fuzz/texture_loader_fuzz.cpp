// Feeds arbitrary bytes to the texture resources' loaders ("tex", "rtex", "stex", picked by the
// first byte) on a software device (scene descriptions without it), the file held in exactly its own bytes so
// that any read past it is reported. Whatever loads has its texture's levels read back, and a render target
// is saved again.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "fuzz/loader_selector.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Warnings about refused files are expected; an error (a fatal one ends the run) is shown.
void errorsOnly(port::LogLevel level, const char* category, const char* text, void*) {
    if (level == port::LogLevel::Error)
        std::fprintf(stderr, "%s: %s\n", category, text);
}

volatile u32 gSink = 0;

// Every level of a 2D, cube or volume texture, locked and its first byte read.
void readLevels(nDraw::Texture* texture) {
    if (!texture)
        return;
    const u32 faces = texture->getTextureType() == nDraw::Texture::kTypeCube ? 6 : 1;
    for (u32 index = 0; index < faces * texture->getLevelCount(); ++index) {
        nDraw::LockedRect locked;
        texture->lock(&locked, index, 0, nullptr);
        if (locked.pointer)
            gSink = gSink + *static_cast<const u8*>(locked.pointer);
        texture->unlock(index);
    }
}

template <class Resource> void load(const u8* bytes, u32 size, bool save) {
    DvMemoryStream in(const_cast<u8*>(bytes), size, DvMemoryStream::kModeReadable);
    Resource resource;
    if (!resource.load(&in)) {
        if (resource.getTexture())
            __builtin_trap(); // a refused file leaves no texture
        return;
    }
    readLevels(resource.getTexture());
    if (save) {
        DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
        if (resource.save(&out) != (resource.getTexture() != nullptr))
            __builtin_trap();
    }
}

void loadTex(const u8* bytes, u32 size) {
    load<rTexture>(bytes, size, false);
}
void loadRtex(const u8* bytes, u32 size) {
    load<rRenderTargetTexture>(bytes, size, true);
}
// A description may ask for any scene size: its targets are made as descriptions only, without
// the device, so that a large one costs no memory.
void loadStex(const u8* bytes, u32 size) {
    port::gpu::Device* device = sRender::spInstance->mpDevice;
    sRender::spInstance->mpDevice = nullptr;
    load<rSceneTexture>(bytes, size, false);
    sRender::spInstance->mpDevice = device;
}

constexpr fuzzing::Loader kLoaders[] = {loadTex, loadTex, loadRtex, loadStex};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    port::setLogSink(&errorsOnly, nullptr);
    // The render system on its own software device, with a small screen that keeps render targets
    // small; it lives as long as the fuzzer.
    auto* render = new sRender();
    if (!render->mpDevice)
        return 1;
    render->mScreenSize = {64, 48};
    // Every level a file has: the options of a scene system that lives as long as the fuzzer.
    auto* scene = new sScene(8);
    scene->mTextureDetail = 0;
    scene->mTextureMipLimit = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}

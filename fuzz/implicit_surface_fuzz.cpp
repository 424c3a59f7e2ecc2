// Feeds arbitrary bytes to the implicit-surface loader, over the software GPU device so the vertex
// and index data really go into buffers. A refused file keeps nothing; a loaded one holds buffers of
// exactly the sizes it read, every primitive's indices lie inside the index data and address
// vertices inside the vertex data, everything read lies inside the file, and a save gives back
// exactly the bytes that were read.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/environment/implicit_surface.h"
#include "engine/scene/environment/tests/implicit_surface_fixture.h"
#include "engine/scene/scene_classes.h"
#include "fuzz/seed_writer.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void errorsOnly(port::LogLevel level, const char* category, const char* text, void*) {
    if (level == port::LogLevel::Error)
        std::fprintf(stderr, "%s: %s\n", category, text);
}

// The render system and its software device live for the whole run.
struct SurfaceFuzzDevice {
    SurfaceFuzzDevice() {
        adapter = port::gpu::createAdapter({}, nullptr);
        port::gpu::PresentParameters parameters;
        parameters.backBufferWidth = 64;
        parameters.backBufferHeight = 48;
        if (adapter)
            adapter->createDevice(0, 1, 1, port::gpu::Behavior::kHardwareVertexProcessing, &parameters,
                                  &device);
        render = new sRender();
        render->mpDevice = device;
    }
    port::gpu::Adapter* adapter = nullptr;
    port::gpu::Device* device = nullptr;
    sRender* render = nullptr;
};

SurfaceFuzzDevice& fuzzDevice() {
    static SurfaceFuzzDevice device;
    return device;
}

void registerClasses() {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerEnvironmentClasses();
}

// A fixture file loaded and saved again: the seed is what the engine's writer makes of it.
void writeSavedSeed(fuzzing::SeedWriter& seeds, const char* name,
                    const implicit_surface_fixture::FileSpec& spec) {
    std::vector<u8> file = implicit_surface_fixture::fileBytes(spec);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rImplicitSurface surface;
    DvMemoryStream out;
    if (!surface.load(&in) || !surface.save(&out)) {
        std::fprintf(stderr, "seeds: %s does not load and save\n", name);
        std::exit(1);
    }
    seeds.write(name, std::string_view(reinterpret_cast<const char*>(out.getBuffer()), out.tell()));
}

void writeSurfaceSeeds(fuzzing::SeedWriter& seeds) {
    registerClasses();
    fuzzDevice();
    writeSavedSeed(seeds, "two_primitives", implicit_surface_fixture::twoPrimitiveSpec());
    writeSavedSeed(seeds, "no_primitives", implicit_surface_fixture::FileSpec{});
    implicit_surface_fixture::FileSpec unused;
    unused.vertices.assign(36, 0x5A);
    unused.indices = {2, 1, 0};
    writeSavedSeed(seeds, "data_no_primitive_uses", unused);
}

u16 indexAt(const u8* indices, u64 i) {
    u16 v;
    std::memcpy(&v, indices + 2 * i, 2);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSurfaceSeeds);
    registerClasses();
    port::setLogSink(&errorsOnly, nullptr);
    check(fuzzDevice().device != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rImplicitSurface surface;
    if (!surface.load(&in)) {
        check(!surface.isLoaded() && surface.mPrimitiveInfoNum == 0 && surface.mpPrimitiveInfo == nullptr &&
              surface.mpVertexBuffer == nullptr && surface.mpIndexBuffer == nullptr);
        return 0;
    }
    const u32 count = surface.mPrimitiveInfoNum;
    check((surface.mpPrimitiveInfo != nullptr) == (count > 0));
    const u64 vertexBytes = surface.mpVertexBuffer != nullptr ? surface.mpVertexBuffer->mSize : 0;
    const u64 indexBytes = surface.mpIndexBuffer != nullptr ? surface.mpIndexBuffer->mSize : 0;
    check(surface.mpVertexBuffer == nullptr || vertexBytes > 0);
    check(surface.mpIndexBuffer == nullptr || indexBytes > 0);
    check(indexBytes % 2 == 0);
    const u64 used = ImplicitSurfaceFile::vertexSizeOffset(count) + 4 + vertexBytes + 4 + indexBytes;
    check(used <= size);

    const u8* indices = indexBytes > 0 ? surface.mpIndexBuffer->lock(0) : nullptr;
    check(indexBytes == 0 || indices != nullptr);
    for (u32 i = 0; i < count; ++i) {
        const ImplicitSurfacePrimitive& p = surface.mpPrimitiveInfo[i];
        check(p.mBoxMax.w == 0.0f && p.mBoxMin.w == 0.0f && p.mShaderKey == 0);
        if (p.mIndexCount == 0)
            continue;
        check(u64{p.mStartIndex} + p.mIndexCount <= indexBytes / 2 && p.mVertexStride > 0);
        for (u64 k = p.mStartIndex; k < u64{p.mStartIndex} + p.mIndexCount; ++k)
            check((u64{p.mBaseVertex} + indexAt(indices, k) + 1) * p.mVertexStride <= vertexBytes);
    }
    if (indices != nullptr)
        surface.mpIndexBuffer->unlock();

    // The save is the part of the file that was read.
    DvMemoryStream out;
    check(surface.save(&out));
    check(out.tell() == used);
    check(std::memcmp(out.getBuffer(), file.data(), used) == 0);
    return 0;
}

// Feeds arbitrary bytes to the sky's resource loaders, picked by the file's magic: the sky ("sky"),
// the star catalogue ("stc"), the cloud ("cld") and the implicit surface of the fog volumes ("is").
// A refused file leaves the resource as it was; a loaded one holds only what the file's bytes carry,
// and what it saves loads back to the same bytes. The implicit surface loads over the software GPU
// device, so its vertex and index data really go into buffers: a loaded one holds buffers of exactly
// the sizes it read, and every primitive's indices lie inside the index data and address vertices
// inside the vertex data.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/implicit_surface.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/tests/implicit_surface_fixture.h"
#include "engine/scene/scene_classes.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sky_resource_fuzz {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The smallest sky file: every field and two empty paths.
constexpr u32 kSkyMinimumSize = 116 + 1 + 64 + 5 * 4 + 16 + 5 * 4 + 1;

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

// A fixture file loaded and saved again: the seed is what the engine's writer makes of it.
void writeSurfaceSeed(fuzzing::SeedWriter& seeds, const char* name,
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

void writeSkySeeds(fuzzing::SeedWriter& seeds) {
    rSky fresh;
    seeds.write("sky_defaults", fuzzing::savedBytes(fresh));
    rSky changed;
    changed.mReverseTime = 1;
    changed.mDateAngle = 270;
    changed.mLatitude = -20.0f;
    changed.mMoonAge = 12.5f;
    for (u32 i = 0; i < 4; ++i)
        changed.mStarrySkyColors[i] = Vector4{0.1f * i, 0.2f, 0.3f, 1.0f};
    seeds.write("sky_changed", fuzzing::savedBytes(changed));

    const StarCatalogEntry stars[3] = {
        {0.0f, 0.0f, 5800.0f, 1.0f}, {1.5707964f, 0.0f, 3000.0f, 0.5f}, {0.0f, 1.5707964f, 20000.0f, 0.25f}};
    rStarCatalog three;
    three.setStars(stars, 3);
    seeds.write("stc_three", fuzzing::savedBytes(three));
    rStarCatalog none;
    seeds.write("stc_empty", fuzzing::savedBytes(none));

    rCloud cloud;
    seeds.write("cld_defaults", fuzzing::savedBytes(cloud));
    rCloud four;
    four.mSeed = 3;
    four.mPuffNum = 4;
    four.mOriented = 1;
    four.mFlip = 3;
    for (u32 i = 0; i < 4; ++i) {
        four.mPosition[i] = Vector4{10.0f * i, 5.0f, -2.0f * i, 0.0f};
        four.mSize[i] = 20.0f + i;
        four.mStartTime[i] = static_cast<u16>(15 * i);
        four.mRect[i] = rCloud::Rect{static_cast<u16>(64 * i), 0, 64, 32};
        four.mEulerOrder[i] = i;
    }
    four.mStartTimeSpread = 30;
    seeds.write("cld_four", fuzzing::savedBytes(four));

    writeSurfaceSeed(seeds, "is_two_primitives", implicit_surface_fixture::twoPrimitiveSpec());
    writeSurfaceSeed(seeds, "is_no_primitives", implicit_surface_fixture::FileSpec{});
    implicit_surface_fixture::FileSpec unused;
    unused.vertices.assign(36, 0x5A);
    unused.indices = {2, 1, 0};
    writeSurfaceSeed(seeds, "is_data_no_primitive_uses", unused);
}

u32 magicOf(const u8* data, size_t size) {
    u32 magic = 0;
    if (size >= 4)
        std::memcpy(&magic, data, 4);
    return magic;
}

void fuzzSky(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rSky sky;
    const std::string before = fuzzing::savedBytes(sky);
    if (!sky.load(&in)) {
        check(fuzzing::savedBytes(sky) == before);
        return;
    }
    check(size >= kSkyMinimumSize);
    // No resource manager: no path names a texture.
    check(sky.mpSunTexture == nullptr && sky.mpMoonTexture == nullptr);
    const std::string bytes = fuzzing::savedBytes(sky);
    DvMemoryStream again(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                         DvMemoryStream::kModeReadable);
    rSky back;
    check(back.load(&again));
    check(fuzzing::savedBytes(back) == bytes);
    Vector4 scattering;
    sky.getRayleighScattering(scattering);
}

void fuzzStars(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rStarCatalog catalog;
    if (!catalog.load(&in)) {
        check(catalog.getStarNum() == 0);
        return;
    }
    const u64 used = rStarCatalog::kHeaderSize + u64{catalog.getStarNum()} * sizeof(StarCatalogEntry);
    check(used <= size);
    f32 sum = 0.0f;
    for (u32 i = 0; i < catalog.getStarNum(); ++i)
        sum += catalog.getStar(i)->brightness;
    (void)sum;
    const std::string bytes = fuzzing::savedBytes(catalog);
    check(bytes.size() == used && std::memcmp(bytes.data(), data, bytes.size()) == 0);
}

void fuzzCloud(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rCloud cloud;
    const std::string before = fuzzing::savedBytes(cloud);
    if (!cloud.load(&in)) {
        check(fuzzing::savedBytes(cloud) == before);
        return;
    }
    check(size > rCloud::kFixedSize && cloud.mPuffNum <= rCloud::kMaxPuffs);
    check(cloud.mpTexture == nullptr);
    // The fixed part comes back byte for byte but for the padding; the path is empty.
    const std::string bytes = fuzzing::savedBytes(cloud);
    check(bytes.size() == rCloud::kFixedSize + 1);
    check(std::memcmp(bytes.data(), data, 14) == 0 &&
          std::memcmp(bytes.data() + 16, data + 16, rCloud::kFixedSize - 16) == 0);
    DvMemoryStream again(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                         DvMemoryStream::kModeReadable);
    rCloud back;
    check(back.load(&again));
    check(fuzzing::savedBytes(back) == bytes);
}

u16 indexAt(const u8* indices, u64 i) {
    u16 v;
    std::memcpy(&v, indices + 2 * i, 2);
    return v;
}

void fuzzSurface(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rImplicitSurface surface;
    if (!surface.load(&in)) {
        check(!surface.isLoaded() && surface.mPrimitiveInfoNum == 0 && surface.mpPrimitiveInfo == nullptr &&
              surface.mpVertexBuffer == nullptr && surface.mpIndexBuffer == nullptr);
        return;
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
    check(std::memcmp(out.getBuffer(), data, used) == 0);
}

} // namespace sky_resource_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerEnvironmentClasses();
    port::setLogSink(&sky_resource_fuzz::errorsOnly, nullptr);
    sky_resource_fuzz::check(sky_resource_fuzz::fuzzDevice().device != nullptr);
    fuzzing::writeSeedsWhenAsked(&sky_resource_fuzz::writeSkySeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    const u32 fileSize = static_cast<u32>(size);
    switch (sky_resource_fuzz::magicOf(data, size)) {
    case rSky::kMagic:
        sky_resource_fuzz::fuzzSky(file.data(), fileSize);
        break;
    case rStarCatalog::kMagic:
        sky_resource_fuzz::fuzzStars(file.data(), fileSize);
        break;
    case rCloud::kMagic:
        sky_resource_fuzz::fuzzCloud(file.data(), fileSize);
        break;
    case ImplicitSurfaceFile::kMagic:
        sky_resource_fuzz::fuzzSurface(file.data(), fileSize);
        break;
    default:
        // Other magics belong to loaders not fed here; each loader still sees them refused.
        sky_resource_fuzz::fuzzSky(file.data(), fileSize);
        sky_resource_fuzz::fuzzStars(file.data(), fileSize);
        sky_resource_fuzz::fuzzCloud(file.data(), fileSize);
        sky_resource_fuzz::fuzzSurface(file.data(), fileSize);
        break;
    }
    return 0;
}

// Feeds arbitrary bytes to the sky's resource loaders, picked by the file's magic: the sky ("sky"),
// the star catalogue ("stc") and the cloud ("cld"). A refused file leaves the resource as it was; a loaded
// one holds only what the file's bytes carry, and what it saves loads back to the same bytes.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/scene_classes.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sky_resource_fuzz {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The smallest sky file: every field and two empty paths.
constexpr u32 kSkyMinimumSize = 116 + 1 + 64 + 5 * 4 + 16 + 5 * 4 + 1;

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

} // namespace sky_resource_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerEnvironmentClasses();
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
    default:
        // Other magics belong to loaders not fed here; each loader still sees them refused.
        sky_resource_fuzz::fuzzSky(file.data(), fileSize);
        sky_resource_fuzz::fuzzStars(file.data(), fileSize);
        sky_resource_fuzz::fuzzCloud(file.data(), fileSize);
        break;
    }
    return 0;
}

// Feeds arbitrary bytes to the grass-wind animation loader ("grw"). A refused file keeps nothing;
// a loaded one holds names that fit the format and keys inside their sets, every curve gives a
// value in [0, 1] at any time, and what it saves loads back to the same bytes.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_classes.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using cParamSet = rGrassWind::cParamSet;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The set comes from plain new and nothing here deletes it; each caller passes it straight to
// addParamSet. An empty key list reaches setKeys as count 0, where data() may be null.
cParamSet* seedSet(const char* name, f32 minValue, f32 maxValue, const std::vector<u32>& keys) {
    auto* set = new cParamSet(name);
    set->mMin = minValue;
    set->mMax = maxValue;
    set->setKeys(keys.data(), static_cast<u32>(keys.size()));
    return set;
}

void writeGrassWindSeeds(fuzzing::SeedWriter& seeds) {
    using K = cParamSet;
    {
        rGrassWind gust;
        gust.mMaxFrame = 90;
        gust.mLoop = true;
        // The first and last keys both hold 0, at 0 and at mMaxFrame 90, so the curve meets itself
        // where the loop wraps.
        gust.addParamSet(seedSet("mAmplification", 0.0f, 300.0f,
                                 {K::makeKey(0, 0), K::makeKey(45, 65535), K::makeKey(90, 0)}));
        gust.addParamSet(seedSet("mFrequency", 0.5f, 2.0f, {K::makeKey(10, 20000)}));
        seeds.write("looping_gust", fuzzing::savedBytes(gust));
    }
    {
        rGrassWind fade;
        fade.mMaxFrame = 30;
        fade.mAutoDeath = true;
        fade.mPriority = 200;
        fade.addParamSet(seedSet("mAmplification", 0.0f, 1.0f, {K::makeKey(0, 65535), K::makeKey(30, 0)}));
        // A 255-character name with no keys, so the empty-set case has a seed too. The temporary
        // string lives until the whole statement ends, which keeps c_str() valid inside seedSet.
        fade.addParamSet(seedSet(std::string(255, 'n').c_str(), 0.0f, 1.0f, {}));
        seeds.write("dying_fade", fuzzing::savedBytes(fade));
    }
    {
        rGrassWind steps;
        steps.mMaxFrame = 0;
        // Two keys share 5, the last steps back to 2, and all but the first lie past mMaxFrame 0.
        // Dividing by the gap between the equal pair would divide by zero.
        steps.addParamSet(
            seedSet("mPhase", -1.0f, 1.0f,
                    {K::makeKey(0, 0), K::makeKey(5, 100), K::makeKey(5, 60000), K::makeKey(2, 9)}));
        seeds.write("shared_frames", fuzzing::savedBytes(steps));
    }
    rGrassWind empty;
    seeds.write("no_curves", fuzzing::savedBytes(empty));
}

// Times before the start, between keys and far past the end. 1e30 fits no 64-bit integer, and NaN
// compares false with everything, so neither can be turned into a key index without a range test
// first.
constexpr f32 kFuzzTimes[] = {-3.0f,
                              -0.5f,
                              0.0f,
                              0.5f,
                              7.25f,
                              100.0f,
                              32767.5f,
                              1e30f,
                              std::numeric_limits<f32>::quiet_NaN(),
                              std::numeric_limits<f32>::infinity()};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    fuzzing::writeSeedsWhenAsked(&writeGrassWindSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rGrassWind resource;
    // Taken before the load, because a refused file must leave the constructor's value in place.
    const u32 maxFrame = resource.mMaxFrame;
    if (!resource.load(&in)) {
        check(resource.getParamSetNum() == 0 && resource.mMaxFrame == maxFrame);
        return 0;
    }
    for (u32 i = 0; i < resource.getParamSetNum(); ++i) {
        const cParamSet* set = resource.getParamSet(i);
        check(set != nullptr && std::strlen(set->mName.text()) <= rGrassWind::kMaxNameLength);
        // Both sides must agree: a count without an array fails, and so does an array with a count
        // of 0.
        check((set->mParamNum == 0) == (set->mpParams == nullptr));
        for (f32 time : kFuzzTimes) {
            const f32 value = set->evaluate(time);
            // A NaN result fails both comparisons, so it traps as well.
            check(value >= 0.0f && value <= 1.0f);
        }
    }
    const std::string bytes = fuzzing::savedBytes(resource);
    DvMemoryStream again(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                         DvMemoryStream::kModeReadable);
    rGrassWind back;
    check(back.load(&again));
    check(back.getParamSetNum() == resource.getParamSetNum());
    // Compared with the first save, not with the input, so a file that loads but is laid out
    // differently from what the writer produces still passes.
    check(fuzzing::savedBytes(back) == bytes);
    return 0;
}

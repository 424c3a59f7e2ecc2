// Feeds arbitrary bytes to the grass loaders, chosen by the first byte modulo 3: the second
// generation's settings ("gr2s") and grass resource ("gr2"), and the first generation's grass
// resource ("grs"). A refused grass file keeps nothing; a loaded one has its counts inside what was
// read, and what it saves loads back to the same bytes. Generation runs
// with the grass system's visible percentage at 0, so a file's density cannot ask for billions of
// samples; its paths are covered by the unit tests.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_classes.h"
#include "engine/model/vegetation/grass2_resource.h"
#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/model/vegetation/grass_resource.h"
#include "engine/model/vegetation/grass_system.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/loader_selector.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

std::string grassBytes(rGrass2& grass) {
    DvMemoryStream out;
    if (!grass.saveFile(&out, 0))
        return {};
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

void loadSettings(const u8* file, u32 size) {
    DvMemoryStream in(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rGrass2Setting settings;
    if (settings.load(&in)) {
        const std::string bytes = fuzzing::savedBytes(settings);
        DvMemoryStream again(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                             DvMemoryStream::kModeReadable);
        rGrass2Setting back;
        check(back.load(&again));
        check(fuzzing::savedBytes(back) == bytes);
    }
}

void loadGrass(const u8* file, u32 size) {
    DvMemoryStream in(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rGrass2 grass;
    if (!grass.load(&in)) {
        check(grass.mClusterNum == 0 && grass.mpClusterArray == nullptr);
        return;
    }
    check(u64{grass.mClusterNum} * 1264 <= size);
    for (u32 i = 0; i < grass.mClusterNum; ++i) {
        const rGrass2::cCluster& cluster = grass.mpClusterArray[i];
        check(u64{cluster.mTriangleNum} * 148 <= size);
        if (const rGrass2::cClusterInstances* data = cluster.mpInstances)
            check(data->mpStaging == nullptr || data->mStagingInstances <= cluster.plannedTotal());
    }
    // Without a device no vertex buffer can be read back: such files do not save.
    const std::string bytes = grassBytes(grass);
    if (bytes.empty())
        return;
    DvMemoryStream again(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                         DvMemoryStream::kModeReadable);
    rGrass2 back;
    check(back.load(&again));
    // Clusters without planned instances are not saved: a file of only those comes back without
    // clusters, which does not save.
    if ((back.mBaked || back.mOnlineMode) && back.mClusterNum > 0)
        check(grassBytes(back) == bytes);
}

std::string firstGenerationBytes(rGrass& grass) {
    DvMemoryStream out;
    check(grass.save(&out));
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

// Every cluster a leaf of the tree, inside the vertex data that the file held.
void checkFirstGeneration(const rGrass& grass, u32 size) {
    check(u64{grass.mVertexNum} * grass.mVertexStride <= size);
    check(grass.mClusterTree.getLeafNum() == grass.getClusterNum());
    check((grass.mClusterTree.getRoot() == nullptr) == (grass.getClusterNum() == 0));
    for (u32 i = 0; i < grass.getClusterNum(); ++i) {
        const rGrass::cCluster* cluster = grass.getCluster(i);
        check(cluster->mVertexBase >= 0 &&
              u64(cluster->mVertexBase) + cluster->mVertexCount <= grass.mVertexNum);
    }
}

void loadFirstGeneration(const u8* file, u32 size) {
    DvMemoryStream in(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rGrass grass;
    const bool loaded = grass.load(&in);
    checkFirstGeneration(grass, size);
    if (!loaded)
        return;
    // Without a device the vertices read back as zeros: compare the second save with the first.
    const std::string bytes = firstGenerationBytes(grass);
    DvMemoryStream again(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                         DvMemoryStream::kModeReadable);
    rGrass back;
    check(back.load(&again));
    checkFirstGeneration(back, static_cast<u32>(bytes.size()));
    check(firstGenerationBytes(back) == bytes);
}

void writeGrassSeeds(fuzzing::SeedWriter& seeds) {
    rGrass2Setting settings;
    for (u32 k = 0; k < rGrass2Setting::kSettingNum; ++k)
        settings.mSettingList[k].setScale(10.0f * static_cast<f32>(k + 1));
    seeds.write("eight_settings", fuzzing::savedBytes(settings), 0);

    for (bool online : {true, false}) {
        rGrass2 grass;
        grass.mBaked = false;
        grass.mOnlineMode = online;
        grass.allocateClusters(2);
        for (u32 i = 0; i < 2; ++i) {
            rGrass2::cCluster& c = grass.mpClusterArray[i];
            c.mMax = Vector4{5, 5, 5, 0};
            c.mTotalArea = 50000.0;
            c.mPlannedInstanceNum[i] = 3;
            c.mBlock[0].mMax = Vector4{5, 5, 5, 0};
            c.mBlock[0].mRange[i] = {0, 3};
            grass.allocateTriangles(&c, 1);
            rGrass2::cTriangle& t = c.mpTriangleArray[0];
            t.mCumulativeArea = 50000.0;
            t.mPosition[1] = Float3{5, 1, 0};
            t.mPosition[2] = Float3{0, 1, 5};
            t.mDensityMask[0] = t.mDensityMask[1] = t.mDensityMask[2] = 255;
            t.mChannelWeight[i][0] = t.mChannelWeight[i][1] = t.mChannelWeight[i][2] = 255;
        }
        seeds.write(online ? "online_triangles" : "triangles", grassBytes(grass), 1);
    }
    rGrass2 baked;
    baked.allocateClusters(1);
    baked.mpClusterArray[0].mPlannedInstanceNum[0] = 2;
    baked.mpClusterArray[0].mpInstances = new rGrass2::cClusterInstances();
    DvMemoryStream out;
    baked.saveFile(&out, 0);
    seeds.write("baked_empty", std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell()), 1);

    for (u32 layout : {rGrass::kQuadLayout, rGrass::kChainLayout}) {
        rGrass grass;
        grass.mBladeLayout = layout;
        grass.mVertexNum = 48;
        for (u32 i = 0; i < 3; ++i) {
            auto* cluster = new rGrass::cCluster();
            cluster->mVertexBase = static_cast<s32>(16 * i);
            cluster->mVertexCount = 16;
            cluster->mIndexCount = layout == rGrass::kQuadLayout ? 24 : 36;
            cluster->mDequantizationCoordScale = Vector4{100, 50, 100, 1};
            cluster->mDequantizationCoordOffset = Vector4{100.0f * static_cast<f32>(i), 0, 0, 0};
            grass.mClusters.push(cluster);
        }
        seeds.write(layout == rGrass::kQuadLayout ? "grs_quads" : "grs_chains", firstGenerationBytes(grass),
                    2);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    // A grass system that shows none of a resource's grass: a file's density cannot ask for
    // billions of samples. Without a device its index buffers are simply not made.
    static sGrass* system = new sGrass();
    system->mResourceOverrideVisiblePercent = true;
    system->mResourceVisiblePercent = 0.0f;
    fuzzing::writeSeedsWhenAsked(&writeGrassSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzing::Loader kLoaders[] = {&loadSettings, &loadGrass, &loadFirstGeneration};
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}

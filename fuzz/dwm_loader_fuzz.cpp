// Feeds arbitrary bytes to the deform-weight-map loader, over the software GPU device so the images
// really go into textures. A refused file keeps nothing; a loaded one has max(L, 1) layers whose
// textures are 32 x N (none for N = 0) and whose vertex buffer holds S bytes, everything it read
// lies inside the file, and a save gives back exactly the bytes it read, version word written as
// 53.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/model_classes.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/log.h"
#include "tests/fixtures/model/dwm_file_writer.h"
#include "tests/fixtures/model/hand_made_dwm.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

model_fixtures::DwmLayerSpec seedLayer(u32 rows, u32 vertexBytes, u8 fill) {
    model_fixtures::DwmLayerSpec layer;
    layer.word0 = fill, layer.rowNum = rows, layer.word2 = fill + 1u;
    for (u32 i = 0; i < model_fixtures::kDwmImageNum; ++i)
        layer.images[i].assign(rows * model_fixtures::dwmImageRowBytes(i), static_cast<u8>(fill + i));
    layer.vertices.assign(vertexBytes, fill);
    return layer;
}

void writeDwmSeeds(fuzzing::SeedWriter& seeds) {
    using namespace model_fixtures;
    seeds.write("hand_made", handMadeDwmFile());
    DwmFileSpec zero;
    zero.layerNum = 0;
    zero.layers = {seedLayer(1, 4, 0x10)};
    seeds.write("zero_layer_count", writeDwmFile(zero).bytes);
    DwmFileSpec lists;
    lists.layers = {seedLayer(0, 0, 0x20), seedLayer(2, 12, 0x30)};
    lists.tail = 9;
    lists.listA = {1, 2};
    lists.listB = {3, 4, 5};
    lists.listC = {6, 7, 8};
    seeds.write("empty_layer_and_lists", writeDwmFile(lists).bytes);
}

// The render system and its software device live for the whole run.
struct DwmFuzzDevice {
    DwmFuzzDevice() {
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

// Word indices among the setting words of settings 1-3, 6, 8-10, 13, 17, 18 and 29.
constexpr u32 kDwmBoolSettingWords[] = {0, 1, 2, 5, 7, 8, 9, 12, 16, 17, 30};

u32 readLe32(const std::vector<u8>& bytes, size_t at) {
    u32 v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeDwmSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    port::setLogSink(&errorsOnly, nullptr);
    static DwmFuzzDevice device;
    check(device.device != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rDeformWeightMap map;
    if (!map.load(&in)) {
        check(map.mpLayer == nullptr && map.mpQuad == nullptr && map.mpListA == nullptr &&
              map.mpListB == nullptr && map.mpListC == nullptr && map.mLayerNum == 0 && map.mListANum == 0 &&
              map.mListBNum == 0);
        return 0;
    }
    check(map.getLayerCount() == (map.mLayerNum > 0 ? map.mLayerNum : 1u));
    check(map.mpQuad != nullptr && map.mpQuad->mSize == rDeformWeightMap::kQuadBytes);
    u64 used = rDeformWeightMap::kHeaderBytes;
    for (u32 l = 0; l < map.getLayerCount(); ++l) {
        const DeformWeightLayer* layer = map.getLayer(l);
        check(layer != nullptr && layer->mRowNum <= rDeformWeightMap::kMaxRowNum);
        for (u32 i = 0; i < DeformWeightLayer::kImageNum; ++i) {
            const nDraw::Texture* texture = layer->mpMap[i];
            check((texture != nullptr) == (layer->mRowNum > 0));
            if (texture)
                check(texture->getWidth() == 32 && texture->getHeight() == layer->mRowNum &&
                      texture->getFormat() == rDeformWeightMap::imageFormat(i));
        }
        const u32 vertexBytes = layer->mpVertices ? layer->mpVertices->mSize : 0;
        check(layer->mpVertices == nullptr || vertexBytes > 0);
        used += rDeformWeightMap::layerFileBytes(layer->mRowNum, vertexBytes);
    }
    used += 12 + u64{map.mListANum} * 4 + u64{map.mListBNum} * 8;
    check(used <= size);
    check((map.mpListA != nullptr) == (map.mListANum > 0));
    check((map.mpListB != nullptr) == (map.mListBNum > 0) && (map.mpListC != nullptr) == (map.mListBNum > 0));

    // The save is the part of the file that was read, the version word written as 53.
    DvMemoryStream out;
    check(map.save(&out));
    check(out.tell() == used);
    std::vector<u8> expected(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(used));
    const u32 version = 53;
    std::memcpy(expected.data() + 4, &version, 4);
    // Bool settings are written back as 0 or 1.
    for (u32 setting : kDwmBoolSettingWords) {
        const u32 word = readLe32(expected, 8 + 4 * setting) != 0 ? 1 : 0;
        std::memcpy(expected.data() + 8 + 4 * setting, &word, 4);
    }
    check(std::memcmp(out.getBuffer(), expected.data(), used) == 0);
    check(readLe32(expected, 0) == rDeformWeightMap::kMagic);

    map.unload();
    check(map.mpLayer == nullptr && map.mpQuad == nullptr && map.getLayerCount() == 0);
    return 0;
}

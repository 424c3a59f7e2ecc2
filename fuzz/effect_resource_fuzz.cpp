// Feeds arbitrary bytes to the five effect loaders ("efl", "efs", "ean", "nls", "vts"; the first
// byte picks one). A refused file keeps nothing; a loaded one is walked through every accessor
// (element blocks and records, strip parts sampled at every vertex and triangle) and saved back,
// all without a read outside the file's own buffer or the kept body.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/vertex_list.h"
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

enum Selector : int { kEfl = 0, kEfs = 1, kEan = 2, kNls = 3, kVts = 4 };

void writeEffectSeeds(fuzzing::SeedWriter& seeds) {
    using namespace effect_fixtures;
    EflBuilder list(2, 1);
    const u32 common = list.addCommonBlock();
    list.offsetName(common, EflLayout::kCommonStripName, 192, "fx\\strip");
    const u32 particle = list.addParticleBlock();
    list.name(particle, EflLayout::kParticleTexture0, "tex\\a")
        .name(particle, EflLayout::kParticleAnim, "fx\\a");
    const u32 draw = list.addDrawBlock();
    list.hitLists(draw, 160, "fx\\bounce", "fx\\stop");
    list.element(0, {{common, 0}, {particle, 0}, {}, {draw, 3}}).element(1, {{}, {particle, 5}, {}, {}});
    list.joint(0, common).flags(1, 3).unitBlocks(common, draw, 0).options(list.addOptionsBlock("fx\\child"));
    seeds.write("efl_two_elements", list.build().bytes, kEfl);
    seeds.write("efl_polygon", onePolygonList("tex\\a").bytes, kEfl);
    EfsPart part;
    part.vertices = {efsVertex(0, 0, 0), efsVertex(1, 0, 0), efsVertex(0, 1, 0)};
    part.triangles = {{0, 1, 2}};
    seeds.write("efs_two_parts", EfsBuilder().jointNum(2).part(part).part(part).build().bytes, kEfs);
    seeds.write("ean_two_patterns", eanFile(2, 3, 0x123456, 1).bytes, kEan);
    seeds.write("nls_two", nlsFile(2).bytes, kNls);
    seeds.write("vts_three", vtsFile(3, 36).bytes, kVts);
}

void saveBack(cResource& resource) {
    DvMemoryStream out;
    (void)resource.save(&out);
}

void fuzzList(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rEffectList list;
    if (!list.load(&in)) {
        check(list.mpBody == nullptr && list.mpElementInfoList == nullptr && list.mListNum == 0);
        return;
    }
    check(list.mBodySize + u64{sizeof(EffectListFileHeader)} <= size);
    check(list.mElementInfoNum == list.mListNum + (list.unitGeneratorType() != 0 ? 1 : 0));
    for (u32 i = 0; i < list.mListNum; ++i) {
        EffectListElement element;
        check(list.getElement(i, &element));
        for (u32 word = 0; word < 4; ++word) {
            const EffectBlock block = list.elementBlock(i, word);
            check(!block.exists() || block.offset() < list.mBodySize);
        }
        (void)getModelKindAnimName(list.elementBlock(i, EffectListElement::kParticle));
        check(list.getElementInfo(i) != nullptr);
    }
    for (u32 j = 0; j < list.mJointNum; ++j)
        check(list.getJointBlockOffset(j) < list.mBodySize);
    saveBack(list);
    list.unload();
    check(list.mpBody == nullptr);
}

void fuzzStrip(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rEffectStrip strip;
    if (!strip.load(&in)) {
        check(strip.mpBody == nullptr && strip.mPartsNum == 0);
        return;
    }
    const Vector3 scale{1.0f, 2.0f, 0.5f, 0.0f};
    // Every part: every vertex, triangle and blend; capped so that one input stays quick.
    for (u32 p = 0; p < strip.mPartsNum && p < 64; ++p) {
        u32 vertices = 0;
        u32 triangles = 0;
        check(strip.partCounts(p, &vertices, &triangles));
        Vector4 pos;
        Vector4 nrm;
        for (u32 i = 0; i < vertices + 1 && i < 256; ++i) {
            strip.getVertex(p, scale, i, &pos, &nrm);
            strip.lerpVertex(p, scale, i, i + 1, 0.5f, &pos, &nrm);
            const u32 q[4] = {i, i + 1, i + 2, i + 3};
            strip.splineVertex(p, scale, q, 1, 0.5f, &pos, &nrm);
        }
        for (u32 t = 0; t < triangles + 1 && t < 256; ++t)
            strip.triangleVertex(p, scale, t, 0.2f, 0.3f, 0.5f, &pos, &nrm);
    }
    saveBack(strip);
}

template <class Resource> void fuzzWhole(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    Resource resource;
    if (!resource.load(&in)) {
        check(resource.mpBody == nullptr);
        return;
    }
    check(resource.mBodySize != 0 && resource.mBodySize + u64{16} <= size);
    saveBack(resource);
}

void fuzzNulls(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rNulls nulls;
    if (!nulls.load(&in)) {
        check(nulls.mpRecords == nullptr);
        return;
    }
    check(u64{nulls.NullsCount} * rNulls::kRecordSize + sizeof(NullsFileHeader) <= size);
    saveBack(nulls);
    nulls.unload();
    DvMemoryStream out;
    check(nulls.NullsCount == 0 || !nulls.save(&out));
}

constexpr fuzzing::Loader kLoaders[] = {&fuzzList, &fuzzStrip, &fuzzWhole<rEffectAnim>, &fuzzNulls,
                                        &fuzzWhole<rVertices>};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeEffectSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}

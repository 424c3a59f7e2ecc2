// The five effect loaders over broken files: every truncation, sizes past the file, offsets past
// the body and zero counts. Each file sits in a buffer of exactly its own size, so a read outside
// it is reported by the address sanitizer; a refused file keeps nothing.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/vertex_list.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace effect_fixtures;

// Loads `bytes` into a new resource of the format; `kept` tells whether it holds anything.
struct Format {
    const char* name;
    std::function<std::unique_ptr<cResource>()> make;
    std::function<bool(cResource&)> kept;
    std::vector<u8> good;
    u32 headerSize;
};

bool load(cResource& resource, const std::vector<u8>& bytes) {
    std::unique_ptr<u8[]> exact(new u8[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    DvMemoryStream stream(exact.get(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

std::vector<Format> formats() {
    EflBuilder list(2, 1);
    const u32 particle = list.addParticleBlock();
    const u32 draw = list.addDrawBlock();
    list.hitLists(draw, 160, nullptr, nullptr);
    list.element(0, {{}, {particle, 16}, {}, {draw, 0}}).element(1, {{}, {particle, 4}, {}, {}});
    list.joint(0, particle).options(list.addOptionsBlock(nullptr));
    EfsPart part;
    part.vertices = {efsVertex(0, 0, 0), efsVertex(1, 0, 0), efsVertex(0, 1, 0)};
    part.triangles = {{0, 1, 2}};
    return {
        {"efl", [] { return std::make_unique<rEffectList>(); },
         [](cResource& r) { return static_cast<rEffectList&>(r).mpBody != nullptr; }, list.build().bytes, 48},
        {"efs", [] { return std::make_unique<rEffectStrip>(); },
         [](cResource& r) { return static_cast<rEffectStrip&>(r).mpBody != nullptr; },
         EfsBuilder().part(part).part(part).build().bytes, 32},
        {"ean", [] { return std::make_unique<rEffectAnim>(); },
         [](cResource& r) { return static_cast<rEffectAnim&>(r).mpBody != nullptr; }, eanFile(2, 2).bytes,
         16},
        {"nls", [] { return std::make_unique<rNulls>(); },
         [](cResource& r) { return static_cast<rNulls&>(r).mpRecords != nullptr; }, nlsFile(2).bytes, 12},
        {"vts", [] { return std::make_unique<rVertices>(); },
         [](cResource& r) { return static_cast<rVertices&>(r).mpBody != nullptr; }, vtsFile(3, 36).bytes, 16},
    };
}

TEST(EffectResourceRobustness, TheGoodFilesLoad) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<cResource> resource = f.make();
        EXPECT_TRUE(load(*resource, f.good));
        EXPECT_TRUE(f.kept(*resource));
    }
}

TEST(EffectResourceRobustness, EveryTruncationIsRefused) {
    for (const Format& f : formats()) {
        for (u32 size = 0; size < f.good.size(); ++size) {
            SCOPED_TRACE(std::string(f.name) + " cut to " + std::to_string(size));
            std::unique_ptr<cResource> resource = f.make();
            EXPECT_FALSE(load(*resource, std::vector<u8>(f.good.begin(), f.good.begin() + size)));
            EXPECT_FALSE(f.kept(*resource));
        }
    }
}

// The body size (for nls the record count) of the header one past what the file holds, and the
// largest the field can say.
TEST(EffectResourceRobustness, ASizeFieldPastTheFileIsRefused) {
    for (const Format& f : formats()) {
        const bool nulls = std::string(f.name) == "nls";
        const u32 at = nulls ? NlsImage::kCountAt : 8;
        EffectFile file{f.good};
        const u32 real = nulls ? 2 : file.getU32(at);
        for (const u32 value : {real + 1, nulls ? 0xFFFFu : 0xFFFFFFFFu, nulls ? 0x8000u : 0xFFFFFFF0u}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(value));
            EffectFile broken = file;
            if (nulls)
                broken.putU16(at, value);
            else
                broken.putU32(at, value);
            std::unique_ptr<cResource> resource = f.make();
            EXPECT_FALSE(load(*resource, broken.bytes));
            EXPECT_FALSE(f.kept(*resource));
        }
    }
}

// Zero counts: an efl of no elements and no joints, an efs of no parts, an nls of no records and a
// vts of no vertices load as empty; a body of zero bytes is refused.
TEST(EffectResourceRobustness, ZeroCountsLoadEmptyAndZeroBodiesAreRefused) {
    {
        EflBuilder empty(0);
        empty.addBlock(16);
        rEffectList list;
        ASSERT_TRUE(load(list, empty.build().bytes));
        EXPECT_EQ(list.mListNum, 0u);
        EXPECT_EQ(list.mElementInfoNum, 0u);
        EXPECT_FALSE(load(list, EflBuilder(0).build().bytes));
    }
    {
        EfsImage file = EfsBuilder().build();
        rEffectStrip strip;
        EXPECT_FALSE(load(strip, file.bytes)); // no parts and no body
        file.putU32(EfsImage::kBodySizeAt, 4);
        file.bytes.resize(file.bytes.size() + 4, 0);
        ASSERT_TRUE(load(strip, file.bytes));
        EXPECT_EQ(strip.mPartsNum, 0u);
    }
    {
        EfsPart empty;
        rEffectStrip strip;
        ASSERT_TRUE(load(strip, EfsBuilder().part(empty).build().bytes));
        u32 vertices = 1;
        u32 triangles = 1;
        EXPECT_TRUE(strip.partCounts(0, &vertices, &triangles));
        EXPECT_EQ(vertices + triangles, 0u);
    }
    {
        rEffectAnim anim;
        EXPECT_FALSE(load(anim, eanFile(0).bytes));
        rVertices vertices;
        EXPECT_FALSE(load(vertices, vtsFile(0, 0).bytes));
        ASSERT_TRUE(load(vertices, vtsFile(0, 4).bytes));
        EXPECT_EQ(vertices.mVertexNum, 0u);
    }
}

// Offsets past the body: the efl's tables and header offsets refuse the list (its tests cover
// each field); the strip's part table and parts refuse the strip. Walked here over every word of
// the efl's element table and joint table with offsets just inside and just past the body.
TEST(EffectResourceRobustness, ListOffsetsPastTheBodyNeverReadOutsideIt) {
    const std::vector<u8> good = formats()[0].good;
    EflImage file;
    file.bytes = good;
    file.listNum = 2;
    file.jointNum = 1;
    const u32 bodySize = file.getU32(EflImage::kBodySizeAt);
    for (u32 word = 0; word < 8; ++word) {
        for (const u32 offset : {bodySize - 1, bodySize, bodySize - 2, 0xFFFFFFu}) {
            SCOPED_TRACE(std::to_string(word) + " " + std::to_string(offset));
            EflImage broken = file;
            broken.putU32(file.elementWordAt(word / 4, word % 4), offset << 8 | (word % 4 == 1 ? 16 : 0));
            rEffectList list;
            ASSERT_TRUE(load(list, broken.bytes));
            // The third block is not read by the binding: inside the body it is no fault.
            const bool usable = word % 4 == 2 && offset < bodySize;
            EXPECT_EQ(list.getElementInfo(word / 4)->isUsable(), usable);
        }
    }
    for (const u32 offset : {bodySize - 1, bodySize}) {
        EflImage broken = file;
        broken.putU32(file.jointEntryAt(0), offset);
        rEffectList list;
        EXPECT_EQ(load(list, broken.bytes), offset < bodySize);
    }
}

} // namespace

// The effect animation, null-point and vertex-list resources: load, save and unload.
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/null_points.h"
#include "engine/effect/resource/vertex_list.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace effect_fixtures;

// The bytes come by value, so the stream works on a buffer that lives through the whole load and
// the caller's image stays untouched.
bool loadBytes(cResource& resource, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

// A failed save still gives back whatever was written before it stopped, so the result of save
// goes out separately through ok.
std::vector<u8> saved(cResource& resource, bool* ok) {
    DvMemoryStream out;
    *ok = resource.save(&out);
    return std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell());
}

TEST(EffectAnim, AnyNonZeroFlagByteLoadsTrueAndSavesAsOne) {
    EanImage file = eanFile(2, 3, 0xABCDEF);
    // Each of the three values has a different bit pattern, yet each must load as 1: a test of one
    // bit alone would miss one of them or keep 0xFF as it is.
    for (const u32 flag : {0xFFu, 0x01u, 0x80u}) {
        SCOPED_TRACE(flag);
        file.putU8(EanImage::kFlagAt, flag);
        rEffectAnim anim;
        ASSERT_TRUE(loadBytes(anim, file.bytes));
        EXPECT_EQ(anim.mInfoBits, 0xABCDEFu);
        EXPECT_EQ(anim.mInfoFlag, 1u);
        bool ok = false;
        const std::vector<u8> out = saved(anim, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(out.size(), file.bytes.size());
        EXPECT_EQ(out[EanImage::kFlagAt], 1u);
        // The copy differs from the input in the flag byte alone, so comparing whole files shows
        // that save changed nothing else.
        EanImage expected = file;
        expected.putU8(EanImage::kFlagAt, 1);
        EXPECT_EQ(out, expected.bytes);
    }
}

TEST(EffectAnim, TheBodyIsKeptAndUnloadClearsEverything) {
    const EanImage file = eanFile(1, 2, 5, 0, 32, 8);
    rEffectAnim anim;
    ASSERT_TRUE(loadBytes(anim, file.bytes));
    ASSERT_EQ(anim.mBodySize, file.bytes.size() - EanImage::kBodyStart);
    u16 width = 0;
    // The 32 handed to eanFile must come back from byte 28 of the body, which shows that the body
    // starts where the test thinks it does.
    EXPECT_TRUE(anim.body().read(28, &width));
    EXPECT_EQ(width, 32u);
    // Overwritten first, so that the 22 expected below can only come from unload and not be left
    // over from the load.
    anim.mAttr = 0;
    anim.unload();
    EXPECT_EQ(anim.mpBody, nullptr);
    EXPECT_EQ(anim.mBodySize, 0u);
    EXPECT_EQ(anim.mInfoBits, 0u);
    EXPECT_EQ(anim.mInfoFlag, 0u);
    EXPECT_EQ(anim.mAttr, 22u);
    // Starts as true so that the false expected below has to be written by save. The tests that
    // expect success start from false for the same reason.
    bool ok = true;
    saved(anim, &ok);
    EXPECT_FALSE(ok);
}

TEST(Nulls, LoadAndSaveGiveTheRecordsBack) {
    const NlsImage file = nlsFile(3, 7);
    rNulls nulls;
    ASSERT_TRUE(loadBytes(nulls, file.bytes));
    EXPECT_EQ(nulls.NullsCount, 3u);
    EXPECT_EQ(nulls.mType, 7u);
    // Three records of 240 bytes each, 720 in all.
    EXPECT_EQ(nulls.records().size(), 3u * 240u);
    bool ok = false;
    EXPECT_EQ(saved(nulls, &ok), file.bytes);
    EXPECT_TRUE(ok);
    DvPropertyList properties;
    nulls.registerProperties(&properties);
    // Plain field properties: serialised like any other value, left out of nothing.
    for (const auto& [name, value] : {std::pair{"NullsCount", 3u}, std::pair{"mType", 7u}}) {
        SCOPED_TRACE(name);
        const DvProperty* property = properties.find(PropertyType::U32, name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->getU32(), value);
        EXPECT_EQ(property->attributes(), 0u);
    }
}

TEST(Nulls, AnotherVersionIsRefusedAndCountZeroIsAnEmptySet) {
    rNulls nulls;
    // 4 and 6 lie either side of 5, and 0x0105 has 5 as its low byte, so a comparison of the low
    // byte alone would let it through.
    for (const u16 version : {u16{4}, u16{6}, u16{0x0105}}) {
        SCOPED_TRACE(version);
        EXPECT_FALSE(loadBytes(nulls, nlsFile(1, 1, version).bytes));
        EXPECT_EQ(nulls.mpRecords, nullptr);
    }
    // The same object is used after three refused loads, so a refusal must not spoil the next
    // load. Null records are correct here and do not mean failure.
    ASSERT_TRUE(loadBytes(nulls, nlsFile(0, 3).bytes));
    EXPECT_EQ(nulls.NullsCount, 0u);
    EXPECT_EQ(nulls.mType, 3u);
    EXPECT_EQ(nulls.mpRecords, nullptr);
    bool ok = false;
    // With a count of 0, save succeeds without a record block. It refuses only when the count
    // promises records that are not there, as after unload.
    EXPECT_EQ(saved(nulls, &ok), nlsFile(0, 3).bytes);
    EXPECT_TRUE(ok);
}

// Unload keeps the count and type, but the records are gone: there is nothing to save.
TEST(Nulls, AfterUnloadTheCountStaysAndSaveFails) {
    rNulls nulls;
    ASSERT_TRUE(loadBytes(nulls, nlsFile(2, 9).bytes));
    nulls.unload();
    EXPECT_EQ(nulls.NullsCount, 2u);
    EXPECT_EQ(nulls.mType, 9u);
    EXPECT_EQ(nulls.mpRecords, nullptr);
    bool ok = true;
    // Nothing at all may reach the stream, not even a header, before save reports the failure.
    EXPECT_TRUE(saved(nulls, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(Nulls, FewerRecordsThanTheCountAreRefused) {
    const NlsImage file = nlsFile(3);
    rNulls nulls;
    // 719 of the 720 record bytes, one short of the third record's end.
    EXPECT_FALSE(loadBytes(nulls, file.cut(NlsImage::kRecordsAt + 3 * 240 - 1)));
    EXPECT_EQ(nulls.mpRecords, nullptr);
    EXPECT_FALSE(loadBytes(nulls, file.cut(NlsImage::kRecordsAt)));
    // Eleven bytes end inside the 12-byte header.
    EXPECT_FALSE(loadBytes(nulls, file.cut(11)));
}

TEST(Nulls, ARecordBlockThatCannotBeAllocatedFailsTheLoad) {
    ScopedRecordedClassMemory memory(rNulls::sDTI, kAllocatorTableSize - 1); // a category of its own
    memory.memory.failAll = true;
    rNulls nulls;
    EXPECT_FALSE(loadBytes(nulls, nlsFile(2, 4).bytes));
    EXPECT_EQ(nulls.mpRecords, nullptr);
    // The file says 2, but a failed load must not leave a count without records behind it.
    EXPECT_EQ(nulls.NullsCount, 0u);
    // A single request of 480 bytes: the records are asked for as one block and the load does not
    // try again.
    ASSERT_EQ(memory.memory.calls.size(), 1u);
    EXPECT_EQ(memory.memory.calls[0].size, 2u * 240u);
}

TEST(Nulls, SaveFailsOnAShortWrite) {
    // Two records take 480 bytes after the 12-byte header, so a complete save needs 492.
    const NlsImage file = nlsFile(2);
    rNulls nulls;
    ASSERT_TRUE(loadBytes(nulls, file.bytes));
    // No room for the header, room for the header only, one record byte short.
    for (const u32 room : {11u, 12u, 12u + 479u}) {
        SCOPED_TRACE(room);
        std::vector<u8> buffer(room);
        DvMemoryStream out(buffer.data(), room, DvMemoryStream::kModeWritable);
        EXPECT_FALSE(nulls.save(&out));
    }
}

TEST(Vertices, LoadSaveUnloadAndProperties) {
    const VtsImage file = vtsFile(5, 60);
    rVertices vertices;
    ASSERT_TRUE(loadBytes(vertices, file.bytes));
    EXPECT_EQ(vertices.mVertexNum, 5u);
    EXPECT_EQ(vertices.mBodySize, 60u);
    bool ok = false;
    EXPECT_EQ(saved(vertices, &ok), file.bytes);
    EXPECT_TRUE(ok);
    DvPropertyList properties;
    vertices.registerProperties(&properties);
    DvProperty* size = properties.find(PropertyType::U32, "mResourceSize");
    ASSERT_NE(size, nullptr);
    // The reported size is the body plus the object itself; the 16 bytes of the file header are
    // not counted.
    EXPECT_EQ(size->getU32(), 60u + rVertices::sDTI.instanceSize());
    EXPECT_TRUE(size->hasAttribute(PropertyAttribute::Transient));
    // The setter drops its value, so writing 1 must leave the object alone.
    size->setU32(1);
    EXPECT_EQ(properties.find(PropertyType::U32, "mVertexNum")->getU32(), 5u);
    vertices.unload();
    EXPECT_EQ(vertices.mpBody, nullptr);
    EXPECT_EQ(vertices.mVertexNum, 0u);
    // ok still holds true from the earlier save, so the false expected next comes from this call.
    saved(vertices, &ok);
    EXPECT_FALSE(ok);
}

} // namespace

/*
 * Checks that the eight-record grass setting resource keeps its registry entry, its byte layout
 * and its behaviour on bad input. The tests fill a resource, save it to a memory stream and load
 * the bytes back, whole or altered. Offsets come from one layout helper: two header words, then
 * records of equal length while no texture is set. The failure cases fix the loader's contract: a
 * bad header leaves the defaults, while a damaged or cut record makes the result false but keeps
 * the fixed parts that were read.
 */
#include "engine/model/vegetation/grass2_setting_resource.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/vegetation/tests/grass_file_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using grass_test::Bytes;
using grass_test::ReadStream;
using grass_test::wordAt;
using grass_test::writtenBytes;

namespace {

// Eight records told apart by their shape and share.
void fillSettings(rGrass2Setting& resource) {
    // Ratios run from 0.1 to 0.8, so no filled record can pass for a default one, whose ratio is
    // 0. The shares tile the range: record 3 begins at 0.375 and ends at 0.5, where record 4
    // begins.
    for (u32 k = 0; k < rGrass2Setting::kSettingNum; ++k) {
        rGrass::cSetting& s = resource.mSettingList[k];
        s.mRatio = 0.1f * static_cast<f32>(k + 1);
        s.mBegin = 0.125f * static_cast<f32>(k);
        s.mWidth = 0.125f;
        s.setScale(10.0f + static_cast<f32>(k));
    }
}

std::vector<u8> savedBytes(rGrass2Setting& resource) {
    DvMemoryStream out;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(resource.save(&out));
    return writtenBytes(out);
}

// The start of each record in a file of records without textures.
u32 recordStart(u32 k) {
    // The 8 bytes are the version and count words; the 12 are three empty texture references of
    // one length word each. Setting a texture in any record would move every later start.
    return 8 + k * (rGrass::cSetting::kFixedRecordSize + 12);
}

TEST(Grass2SettingTest, TheResourceIsCreatableByNameWithItsAttributesAndEightRecords) {
    DvDTI* record = DvDTI::findByName("rGrass2Setting", &DvDTI::rootRecord);
    ASSERT_EQ(record, &rGrass2Setting::sDTI);
    EXPECT_EQ(record->parent(), &cResource::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    auto& resource = static_cast<rGrass2Setting&>(*made);
    EXPECT_EQ(resource.mAttr, 22u);
    EXPECT_STREQ(resource.getExt(), "gr2s");
    DvPropertyList list;
    resource.registerProperties(&list);
    DvProperty* settings = list.findByName("mSettingList");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->mFlags, 0x210001u);
    EXPECT_EQ(settings->getCount(), 8u);
    // Each element is addressed at the record class's size.
    EXPECT_EQ(DvDTI::findByName("rGrass::cSetting", &DvDTI::rootRecord)->instanceSize(),
              sizeof(rGrass::cSetting));
    // The first and last elements suffice: a wrong stride would still give element 0 its right
    // address but put element 7 off by seven times the error.
    for (u32 k : {0u, 7u}) {
        settings->mIndex = k;
        EXPECT_EQ(settings->getObject(), &resource.mSettingList[k]);
    }
}

TEST(Grass2SettingTest, ASavedResourceLoadsBackToEqualRecords) {
    rGrass2Setting resource;
    fillSettings(resource);
    const std::vector<u8> bytes = savedBytes(resource);
    ASSERT_EQ(bytes.size(), recordStart(8));
    EXPECT_EQ(wordAt(bytes, 0), 10u);
    EXPECT_EQ(wordAt(bytes, 4), 8u);
    // Record 7's normal map is absent: the file ends with its empty reference.
    EXPECT_EQ(wordAt(bytes, bytes.size() - 4), 0u);
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(grass_test::floatAt(bytes, recordStart(k) + 8), 0.1f * static_cast<f32>(k + 1)) << k;

    rGrass2Setting back;
    ReadStream in(bytes);
    ASSERT_TRUE(back.load(in.get()));
    for (u32 k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(back.mSettingList[k].mRatio, resource.mSettingList[k].mRatio);
        EXPECT_EQ(back.mSettingList[k].mBegin, resource.mSettingList[k].mBegin);
        EXPECT_EQ(back.mSettingList[k].mBladePosition[13].y, resource.mSettingList[k].mBladePosition[13].y);
    }
    // Comparing the second save byte for byte also covers the saved fields that are not compared
    // one by one above.
    EXPECT_EQ(savedBytes(back), bytes);
}

TEST(Grass2SettingTest, AWrongVersionOrCountIsRefusedWithTheRecordsAtTheirDefaults) {
    rGrass2Setting source;
    fillSettings(source);
    const std::vector<u8> good = savedBytes(source);
    const struct {
        const char* name;
        u32 offset;
        u32 word;
    } cases[] = {{"version 9", 0, 9}, {"version 11", 0, 11}, {"count 7", 4, 7}, {"count 9", 4, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        // Overwrites one header word in little-endian order: version 11 becomes the bytes 11, 0,
        // 0, 0.
        for (u32 i = 0; i < 4; ++i)
            bytes[c.offset + i] = static_cast<u8>(c.word >> (8 * i));
        rGrass2Setting back;
        ReadStream in(bytes);
        EXPECT_FALSE(back.load(in.get()));
        // The source's ratios are all nonzero, so a zero here shows that the header was refused
        // before any record was stored.
        for (const rGrass::cSetting& s : back.mSettingList) {
            EXPECT_EQ(s.mRatio, 0.0f);
            EXPECT_EQ(s.mBladePosition[0].x, 0.0f);
        }
    }
}

TEST(Grass2SettingTest, AFileCutAtARecordFailsAndKeepsWhatWasReadWhole) {
    rGrass2Setting source;
    fillSettings(source);
    const std::vector<u8> good = savedBytes(source);
    // The cuts fall before the version, before the count, before the first record, after 848 bytes
    // of a record, between records, before the last length word and one byte short of the end.
    for (u32 cut : {0u, 4u, recordStart(0), recordStart(0) + 848, recordStart(3), recordStart(7) + 856,
                    recordStart(8) - 1}) {
        SCOPED_TRACE(cut);
        rGrass2Setting back;
        ReadStream in(std::vector<u8>(good.begin(), good.begin() + cut));
        EXPECT_FALSE(back.load(in.get()));
        // With the cut at the start of record 3, records 0 to 2 keep their ratios and 3 to 7 stay
        // at 0. With only the last byte gone, all eight keep theirs although load still returns
        // false.
        for (u32 k = 0; k < 8; ++k) {
            // A record keeps the fixed part it read whole.
            const bool whole = recordStart(k) + rGrass::cSetting::kFixedRecordSize <= cut;
            EXPECT_EQ(back.mSettingList[k].mRatio, whole ? source.mSettingList[k].mRatio : 0.0f) << k;
        }
    }
}

// A record that fails does not stop the ones after it: record 2's first texture path is refused
// at its length word, and records 3 to 7 follow that word.
TEST(Grass2SettingTest, ARefusedRecordLeavesTheResultFalseAndTheOthersAreRead) {
    rGrass2Setting source;
    fillSettings(source);
    const std::vector<u8> good = savedBytes(source);
    Bytes b;
    // Copies record 2 up to its first length word, replaces that word with 300 and goes straight
    // on to record 3. The record's remaining length words are left out because the reader gives up
    // on it at the refused one; keeping them would shift every later record.
    b.append(std::vector<u8>(good.begin(), good.begin() + recordStart(2) + 848));
    b.u32v(300);
    b.append(std::vector<u8>(good.begin() + recordStart(3), good.end()));
    rGrass2Setting back;
    ReadStream in(b.data);
    EXPECT_FALSE(back.load(in.get()));
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(back.mSettingList[k].mRatio, source.mSettingList[k].mRatio) << k;
}

} // namespace

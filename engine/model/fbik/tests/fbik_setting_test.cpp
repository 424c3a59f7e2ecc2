// The full-body IK setting file: the loader takes exactly the head and one record, and the model
// takes the resource through its "mpResource" property.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/model/fbik/tests/fbik_test_rig.h"
#include "tests/fixtures/model/fbik_setting_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace fbik_setting_test {

using model_fixtures::FbkFile;

// Feeds whole file images to the setting loader and checks that it yields either every field or
// the plain defaults. sample() fills a file with recognisable values, build() turns it into bytes,
// load() reads them through a memory stream, and isDefault() compares the outcome after a refusal.
// The last test takes the longer path, from a file on disk through the resource manager to the
// model's nodes.
bool load(rFBIKSetting& setting, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return setting.load(&in);
}
// Compares the whole record byte by byte, so a refused load that left even one field behind is
// noticed.
bool isDefault(const rFBIKSetting& setting) {
    const FBIKSettingRecord d = rFBIKSetting::defaultRecord();
    return std::memcmp(&setting.record(), &d, sizeof d) == 0;
}

// Fills the first and last joint entries and the last spine rate, so that a shifted or shortened
// record would be seen. In an entry the second number is mJntNo and the three floats are
// mEffOffset.
FbkFile sample() {
    FbkFile f;
    f.record.mIteration = 4;
    f.record.mWaistHeightLimit = -1.5f;
    f.record.mJointAssign[0] = {0, 7, {1.0f, 2.0f, 3.0f}, 1, {}};
    f.record.mJointAssign[23] = {3, 9, {0.0f, 0.0f, 0.0f}, 0, {}};
    f.record.mSpineRotRate[4] = 0.25f;
    return f;
}

TEST(FbikSettingFileTest, AWholeFileLoadsEveryField) {
    rFBIKSetting setting;
    EXPECT_STREQ(setting.getExt(), "fbk");
    const FbkFile f = sample();
    ASSERT_TRUE(load(setting, f.build()));
    EXPECT_EQ(std::memcmp(&setting.record(), &f.record, sizeof f.record), 0);
    EXPECT_EQ(setting.record().mIteration, 4u);
    EXPECT_EQ(setting.record().mJointAssign[0].mJntNo, 7u);
    EXPECT_FLOAT_EQ(setting.record().mJointAssign[0].mEffOffset[2], 3.0f);
    EXPECT_FLOAT_EQ(setting.record().mSpineRotRate[4], 0.25f);
    // The same through a stream that cannot seek and hands out a few bytes a read.
    rFBIKSetting pieces;
    // Pieces of 5 bytes do not line up with 4-byte fields, so the loader has to collect a field
    // from several reads.
    PieceStream in(f.build(), 5, false);
    ASSERT_TRUE(pieces.load(&in));
    EXPECT_EQ(std::memcmp(&pieces.record(), &f.record, sizeof f.record), 0);
}

TEST(FbikSettingFileTest, ABrokenFileIsRefusedAndHoldsTheDefaults) {
    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    // Changes one thing in an otherwise good file, so a refusal can come only from that change.
    auto with = [](auto change) {
        FbkFile f = sample();
        change(f);
        return f.build();
    };
    std::vector<u8> shorter = sample().build();
    shorter.pop_back();
    std::vector<u8> longer = sample().build();
    longer.push_back(0);
    const std::vector<u8> whole = sample().build();
    const std::vector<u8> head(whole.begin(), whole.begin() + rFBIKSetting::kHeadBytes);
    const Case cases[] = {
        {"wrong magic", with([](FbkFile& f) { f.magic = 0x004E4843; })},
        {"wrong version", with([](FbkFile& f) { f.version = 2; })},
        {"23 entries", with([](FbkFile& f) { f.count = 23; })},
        {"25 entries", with([](FbkFile& f) { f.count = 25; })},
        {"a byte short", shorter},
        {"a byte past the record", longer},
        {"only the head", head},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rFBIKSetting setting;
        // A good file is loaded first. On a new setting the defaults would be there anyway; here
        // the refused load has to put them back.
        ASSERT_TRUE(load(setting, sample().build()));
        EXPECT_FALSE(load(setting, c.bytes));
        EXPECT_TRUE(isDefault(setting));
    }
}

// A file below the native folder, made by the resource manager, assigns the model's joints.
TEST(FbikSettingFileTest, TheResourceManagerLoadsAFileTheModelTakes) {
    fbik_test::FbikRig rig;
    FbkFile f;
    f.record = fbik_test::fullAssignment();
    f.record.mIteration = 3;
    f.record.mJointAssign[3].mJntNo = 255;
    rig.folder.write("fbik/human.fbk", f.build());
    // The path is given with a backslash and without an extension, while the file was written as
    // "fbik/human.fbk"; the ending matches the class's getExt().
    cResource* made =
        sResource::mpInstance->create(&rFBIKSetting::sDTI, "fbik\\human", ResourceLoadFlag::LoadNow);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->isKindOf(&rFBIKSetting::sDTI));
    // The rig had assigned this node. With the flag cleared by hand, the emptied entry 3 must
    // leave it false.
    rig.node(3).mAssigned = false;
    rig.fbik->setResource(static_cast<rFBIKSetting*>(made));
    EXPECT_EQ(rig.fbik->getResource(), made);
    // One reference belongs to the caller of create(), the other to the model.
    EXPECT_EQ(made->mRefCount, 2);
    EXPECT_EQ(rig.fbik->mIteration, 3u);
    EXPECT_FALSE(rig.node(3).mAssigned);
    EXPECT_TRUE(rig.node(6).mAssigned);
    // Gives back only the reference from create(); the model keeps its own.
    cResource::release(made);
}

} // namespace fbik_setting_test

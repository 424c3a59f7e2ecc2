/*
 * Takes the test mode's three records (system, game and ranking) through saving, loading and
 * repair on a real save store. Each test sets up a store first, may put files of its own in it,
 * and then lets loadAndApply fill the manager's blocks, whose words it reads by index. Loads and
 * saves go on after the call that starts them, so results are looked at only once the manager is
 * idle. The last test joins two loaded blocks into the bytes that the network service is given.
 */
#include "operator/tests/testmode_fixture.h"

#include "platform/arcade/settings_records.h"

#include <cstring>

namespace {

using namespace testmode_test;
using hx::recordWord;

// Writes one save file of `bytes` into a block's folder through the store.
void writeSaveFile(const char* subDirectory, const std::vector<u8>& bytes) {
    SaveFile file;
    ASSERT_EQ(file.append(bytes.data(), static_cast<u32>(bytes.size())), kSaveDone);
    ASSERT_EQ(file.save(subDirectory, kSettingsExtension, 20, false), kSaveDone);
    // The write goes on after save returns, and lastResult tells its outcome once busyState is 0.
    // The wait gives up after 20000 rounds of 1 ms. A failed ASSERT in here leaves this helper
    // only, not the test that called it.
    for (int i = 0; i < 20000 && file.busyState() != 0; ++i)
        port::sleepMs(1);
    ASSERT_EQ(file.lastResult(), kSaveDone);
}

std::vector<u8> recordBytes(const s32* words, u32 count) {
    // Four bytes a word: the 21 words of the system record make 84 bytes, the 9 of the game record
    // 36.
    std::vector<u8> bytes(count * 4);
    encodeRecord(words, count, bytes.data());
    return bytes;
}

// Loading has two halves: the files are read in the background, then applyLoaded puts what was
// read into the blocks. The wait has to stay between them, or the blocks could be filled before
// the reads have ended.
std::unique_ptr<hx::TestModeData> loadAndApply() {
    auto data = hx::loadTestModeData();
    EXPECT_TRUE(waitAllIdle(data->manager));
    data->manager.applyLoaded();
    return data;
}

TEST(TestModeData, WithoutSaveFilesEveryRecordHoldsItsDefaults) {
    StoreFolder store;
    auto data = loadAndApply();
    const u8* system = data->manager.blockData(kSystemSettingBlock);
    const u8* game = data->manager.blockData(kGameSettingBlock);
    const u8* ranking = data->manager.blockData(kRankingBlock);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(game, nullptr);
    ASSERT_NE(ranking, nullptr);
    EXPECT_EQ(recordWord(system, 4), 50);
    EXPECT_EQ(recordWord(system, 16), 9);
    EXPECT_EQ(recordWord(system, 20), 15);
    const s32 gameDefaults[] = {0, 1, 1, 1, 3, 1, 1, 0, 1};
    for (u32 w = 0; w < 9; ++w)
        EXPECT_EQ(recordWord(game, w), gameDefaults[w]) << w;
    EXPECT_EQ(recordWord(ranking, 0), 0);
    EXPECT_EQ(recordWord(ranking, 1), 0);
    EXPECT_EQ(data->manager.blockSize(kSystemSettingBlock), 84u);
}

TEST(TestModeData, AFileOfAnotherSizeIsPassedOverForAnOlderOneOrTheDefaults) {
    StoreFolder store;
    SystemSetting older = defaultSystemSetting();
    older.words[0] = 7;
    older.words[1] = 5;
    // Saved first, so this is the older file. Its 84 bytes fit the record, which is why word 1
    // reads 5 although a newer file lies beside it.
    writeSaveFile(kSystemSettingDirectory, recordBytes(older.words, 21));
    writeSaveFile(kSystemSettingDirectory, std::vector<u8>(80, 1)); // newer, 80 bytes
    auto data = loadAndApply();
    const u8* system = data->manager.blockData(kSystemSettingBlock);
    EXPECT_EQ(recordWord(system, 1), 5);
    EXPECT_EQ(recordWord(system, 0), 0); // word 0 is cleared after every load
}

TEST(TestModeData, OnlyAFileOfAnotherSizeLeavesTheDefaults) {
    StoreFolder store;
    // 40 bytes where the game record has 36. Had they been taken, word 4 would read 0x02020202
    // instead of its default 3.
    writeSaveFile(kGameSettingDirectory, std::vector<u8>(40, 2));
    auto data = loadAndApply();
    EXPECT_EQ(recordWord(data->manager.blockData(kGameSettingBlock), 4), 3);
}

TEST(TestModeData, ALoadedWordOutsideItsRangeTakesItsDefaultWithALogLine) {
    StoreFolder store;
    GameSetting game = defaultGameSetting();
    game.words[1] = 1000; // would wrap to 993 on the next change
    game.words[4] = 2;
    writeSaveFile(kGameSettingDirectory, recordBytes(game.words, 9));
    SystemSetting system = defaultSystemSetting();
    system.words[17] = 57; // past 55
    system.words[16] = 23; // the largest value is kept
    system.words[20] = -5;
    writeSaveFile(kSystemSettingDirectory, recordBytes(system.words, 21));
    // Capturing starts right before the load, so the count below is that of the repairs: 1000, 57
    // and -5. The values in range, 2 and 23, are kept and add no line.
    LogCapture log;
    auto data = loadAndApply();
    EXPECT_EQ(recordWord(data->manager.blockData(kGameSettingBlock), 1), 1);
    EXPECT_EQ(recordWord(data->manager.blockData(kGameSettingBlock), 4), 2);
    EXPECT_EQ(recordWord(data->manager.blockData(kSystemSettingBlock), 20), 15);
    EXPECT_EQ(recordWord(data->manager.blockData(kSystemSettingBlock), 17), 0);
    EXPECT_EQ(recordWord(data->manager.blockData(kSystemSettingBlock), 16), 23);
    ASSERT_EQ(log.lines.size(), 3u); // one line a repaired word
    EXPECT_NE(log.lines[0].find("1000"), std::string::npos);
}

TEST(TestModeData, ASecondBlockOfOneNameIsRefused) {
    StoreFolder store;
    auto data = loadAndApply();
    u8* first = data->manager.blockData(kRankingBlock);
    hx::CTestModeData_Ranking other;
    EXPECT_EQ(data->manager.registerBlock(kRankingBlock, ".\\Other\\Log", "tmlog", 8, &other), nullptr);
    EXPECT_EQ(data->manager.blockData(kRankingBlock), first);
    EXPECT_EQ(data->manager.blockCount(), 3);
    EXPECT_EQ(data->manager.blockData("NOSUCH"), nullptr);
    data->manager.resetBlock("NOSUCH"); // nothing to reset, nothing happens
}

TEST(TestModeData, SavingWritesEveryBlockAndASecondSaveInTheSamePassSkipsTheBusyOnes) {
    StoreFolder store;
    auto data = loadAndApply();
    hx::setRecordWord(data->manager.blockData(kGameSettingBlock), 1, 2);
    hx::setRecordWord(data->manager.blockData(kRankingBlock), 1, 9);
    EXPECT_EQ(data->manager.saveAll(), 3);
    // How many blocks this second pass takes depends on how far the first writes have come, so
    // only the upper bound of 3 is fixed. A skipped block makes the pass no success: with 1 block
    // taken, lastSaveSucceeded is false, yet the first pass has still written the changed words.
    const s32 second = data->manager.saveAll();
    EXPECT_LT(second, 3 + 1);
    ASSERT_TRUE(waitAllIdle(data->manager));
    EXPECT_EQ(data->manager.lastSaveSucceeded(), second == 3);
    // The first manager goes before the reload, so the 2 and the 9 can come only from the files.
    data.reset();

    auto reloaded = loadAndApply();
    EXPECT_EQ(recordWord(reloaded->manager.blockData(kGameSettingBlock), 1), 2);
    EXPECT_EQ(recordWord(reloaded->manager.blockData(kRankingBlock), 1), 9);
}

TEST(TestModeData, AWriteUnderARootThatIsNoFolderIsNoSuccess) {
    // The save root is a plain file: no folder can be made below it, whoever runs the test.
    TempFolder folder;
    const std::filesystem::path root = folder.path() / "root";
    std::ofstream(root) << "not a folder";
    ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, "a test pass phrase",
                              port::toEnginePath(root.string()).c_str()),
              kSaveDone);
    // Declared before data, so it is destroyed after it: the blocks go first, then the store, then
    // the folder. It also runs when an ASSERT leaves the test early.
    struct Shutdown {
        ~Shutdown() { saveStoreShutdown(); }
    } shutdown;
    auto data = loadAndApply();
    EXPECT_FALSE(data->manager.lastSaveSucceeded()); // nothing saved yet
    // The 3 counts saves started, not saves that worked; the failure shows only after the wait.
    EXPECT_EQ(data->manager.saveAll(), 3);
    ASSERT_TRUE(waitAllIdle(data->manager));
    EXPECT_FALSE(data->manager.lastSaveSucceeded());
}

TEST(TestModeKivraConfigGenerator, GivesTheSystemThenTheGameRecordIn120Bytes) {
    StoreFolder store;
    auto data = loadAndApply();
    hx::HXDataManager* manager = &data->manager;
    TestModeKivraConfigGenerator generator(manager);
    EXPECT_EQ(generator.getSize(0), 120);
    EXPECT_EQ(generator.getSize(100), 120);
    std::vector<u8> buffer(120, 0xAA);
    // One byte short of 84 + 36 = 120: the answer is 0 and nothing is written, not even the system
    // record that would fit.
    EXPECT_EQ(generator.generate(1, buffer.data(), 119), 0);
    EXPECT_EQ(buffer, std::vector<u8>(120, 0xAA)); // untouched
    EXPECT_EQ(generator.generate(1, buffer.data(), 120), 1);
    EXPECT_EQ(std::memcmp(buffer.data(), manager->blockData(kSystemSettingBlock), 84), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 84, manager->blockData(kGameSettingBlock), 36), 0);
    // Without a manager there are no records to give, so the answer is 0 although the buffer is
    // large enough.
    hx::HXDataManager* none = nullptr;
    TestModeKivraConfigGenerator early(none);
    EXPECT_EQ(early.generate(0, buffer.data(), 120), 0);
}

} // namespace

#pragma once

#include "operator/service/kivra_config_generator.h"
#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

class SaveFile;

namespace hx {

// The test mode's named data blocks, each a fixed-size record tied to a save file of the store.
// Window thread only; loads and writes run on the store's worker and are observed with allIdle.
class HXDataManager {
public:
    // The owner of a block: defaults, the size check of a loaded file and the after-load fix-up.
    class CData {
    public:
        virtual ~CData() = default;
        virtual void reset(u8* record) = 0;
        // True when a loaded file's data may be used. Runs on the store's worker.
        virtual bool checkSize(const u8* data, u32 size) const = 0;
        virtual void store(u8* /*record*/) {}
        virtual void onLoaded(u8* record) = 0;
    };

    HXDataManager();
    ~HXDataManager();

    // Adds a block and answers its record buffer; null when a block of that name exists.
    u8* registerBlock(const char* name, const char* subDirectory, const char* extension, u32 size,
                      CData* owner);
    u8* blockData(const char* name);
    u32 blockSize(const char* name) const;
    void resetBlock(const char* name);
    // Defaults into every record, then queues every block's load; the number queued.
    s32 loadAll();
    // Copies finished loads into the records; blocks without a good file get their defaults.
    void applyLoaded();
    bool allIdle() const;
    // Writes every block, keeping the 20 newest files; the number of saves queued. A block whose
    // file is still busy is skipped.
    s32 saveAll();
    // Once idle after saveAll: true when every block was queued and written without failure.
    bool lastSaveSucceeded() const;
    s32 blockCount() const { return static_cast<s32>(mBlocks.size()); }

private:
    struct Block {
        std::string name;
        std::string subDirectory;
        std::string extension;
        std::vector<u8> record;
        std::unique_ptr<SaveFile> file;
        CData* owner = nullptr;
        bool lastSaveQueued = false;
    };
    Block* find(const char* name);
    const Block* find(const char* name) const;

    std::vector<std::unique_ptr<Block>> mBlocks;
    bool mSaveRequested = false;
};

// The three record owners. The setting owners also put a loaded word that lies outside its
// item's range back to its default (with a log line).
class CTestModeData_SystemSetting final : public HXDataManager::CData {
public:
    void reset(u8* record) override;
    bool checkSize(const u8*, u32 size) const override { return size == 84; }
    void onLoaded(u8* record) override;
};
class CTestModeData_GameSetting final : public HXDataManager::CData {
public:
    void reset(u8* record) override;
    bool checkSize(const u8*, u32 size) const override { return size == 36; }
    void onLoaded(u8* record) override;
};
class CTestModeData_Ranking final : public HXDataManager::CData {
public:
    void reset(u8* record) override;
    bool checkSize(const u8*, u32 size) const override { return size == 8; }
    void onLoaded(u8* record) override;
};

// The manager with the three blocks ("GAMESETTING", "SYSTEMSETTING", "RANKING") and their owners.
struct TestModeData {
    HXDataManager manager;
    CTestModeData_GameSetting gameOwner;
    CTestModeData_SystemSetting systemOwner;
    CTestModeData_Ranking rankingOwner;
};
// Registers the blocks and queues their loads.
std::unique_ptr<TestModeData> loadTestModeData();

// A record word (little-endian) of a block buffer.
s32 recordWord(const u8* record, u32 word);
void setRecordWord(u8* record, u32 word, s32 value);

} // namespace hx

// 120 bytes: the system settings record, then the game settings record.
class TestModeKivraConfigGenerator final : public QelKivraConfigGenerator {
public:
    explicit TestModeKivraConfigGenerator(hx::HXDataManager*& manager) : mpManager(manager) {}
    s32 getSize(s32) override { return 120; }
    s32 generate(s32 id, u8* buffer, s32 size) override;

private:
    // The program's manager, made after the generator.
    hx::HXDataManager*& mpManager;
};

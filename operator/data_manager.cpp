/*
 * Keeps named settings records in memory and moves them to and from save files through one
 * SaveFile a block. A block's owner supplies its defaults, checks a file's size and repairs loaded
 * values. Loading takes two steps: loadAll fills in defaults and queues the requests, then
 * applyLoaded copies in what arrived, so poll allIdle between them. Saving runs the same way, with
 * saveAll to queue and lastSaveSucceeded to ask afterwards.
 */
#include "operator/data_manager.h"

#include "platform/arcade/settings_records.h"
#include "platform/savedata/save_store.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>

namespace hx {
namespace {

constexpr const char* kDataLog = "testmode";

// Load callback: `user` is the CData pointer that loadAll passes as block->owner, so the cast back
// from void* must name that same type.
s32 checkWithOwner(const u8* data, u32 size, const char*, void* user) {
    return static_cast<const HXDataManager::CData*>(user)->checkSize(data, size) ? 1 : 0;
}

// A loaded word outside its item's range would show no value text and wrap on the next change.
void repairItems(u8* record, const SettingItem* items, u32 count, const char* block) {
    for (u32 i = 0; i < count; ++i) {
        // Items give byte offsets while records are read by word: offset 12 is word 3. Both range
        // ends are valid values.
        const u32 word = items[i].byteOffset / 4;
        const s32 value = recordWord(record, word);
        if (value < items[i].minimum || value > items[i].maximum) {
            PORT_LOG_WARNING(kDataLog, "%s word %u: %d is outside %d-%d; the default %d is used", block, word,
                             value, items[i].minimum, items[i].maximum, items[i].defaultValue);
            setRecordWord(record, word, items[i].defaultValue);
        }
    }
}

} // namespace

// Words are little-endian whatever the host, and the record needs no alignment: bytes 2C 01 00 00
// read as 300.
s32 recordWord(const u8* record, u32 word) {
    const u8* p = record + word * 4;
    return static_cast<s32>(static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
                            static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24);
}

void setRecordWord(u8* record, u32 word, s32 value) {
    u8* p = record + word * 4;
    // Unsigned, so the shifts also split negative values: -1 is stored as four FF bytes.
    const u32 v = static_cast<u32>(value);
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

HXDataManager::HXDataManager() = default;
HXDataManager::~HXDataManager() = default;

HXDataManager::Block* HXDataManager::find(const char* name) {
    for (auto& block : mBlocks)
        if (block->name == name)
            return block.get();
    return nullptr;
}

const HXDataManager::Block* HXDataManager::find(const char* name) const {
    for (const auto& block : mBlocks)
        if (block->name == name)
            return block.get();
    return nullptr;
}

// Returns the zero-filled record, or null for a missing name or owner or a name already taken. The
// pointer survives later registrations, since mBlocks holds the blocks by unique_ptr and its
// growth moves just those. The owner is kept as a raw pointer and must outlive the manager's use
// of it.
u8* HXDataManager::registerBlock(const char* name, const char* subDirectory, const char* extension, u32 size,
                                 CData* owner) {
    if (name == nullptr || owner == nullptr || find(name) != nullptr)
        return nullptr;
    auto block = std::make_unique<Block>();
    block->name = name;
    block->subDirectory = subDirectory;
    block->extension = extension;
    block->record.assign(size, 0);
    block->file = std::make_unique<SaveFile>();
    block->owner = owner;
    mBlocks.push_back(std::move(block));
    return mBlocks.back()->record.data();
}

u8* HXDataManager::blockData(const char* name) {
    Block* block = find(name);
    return block != nullptr ? block->record.data() : nullptr;
}

u32 HXDataManager::blockSize(const char* name) const {
    const Block* block = find(name);
    return block != nullptr ? static_cast<u32>(block->record.size()) : 0;
}

void HXDataManager::resetBlock(const char* name) {
    if (Block* block = find(name))
        block->owner->reset(block->record.data());
}

s32 HXDataManager::loadAll() {
    s32 queued = 0;
    for (auto& block : mBlocks) {
        // Defaults go in first, so the record is usable while the request runs and if it fails.
        block->owner->reset(block->record.data());
        const SaveStatus status = block->file->requestLoad(
            block->subDirectory.c_str(), block->extension.c_str(), &checkWithOwner, block->owner, false);
        if (status == kSaveDone || status == kSaveRecovered)
            ++queued;
    }
    return queued;
}

// Does not wait: it takes whatever result the file has at the call. A block without a good result
// goes back to its defaults, dropping changes made to the record since loadAll.
void HXDataManager::applyLoaded() {
    for (auto& block : mBlocks) {
        const SaveStatus result = block->file->lastResult();
        if ((result == kSaveDone || result == kSaveRecovered) && block->file->data() != nullptr) {
            // The smaller size bounds the copy. With a 36-byte record and 20 bytes of data, the
            // last 16 bytes keep what they held, which is the defaults if nothing changed them
            // after loadAll.
            const u32 n = std::min<u32>(static_cast<u32>(block->record.size()), block->file->size());
            std::memcpy(block->record.data(), block->file->data(), n);
            block->owner->onLoaded(block->record.data());
        } else {
            block->owner->reset(block->record.data());
        }
    }
}

bool HXDataManager::allIdle() const {
    for (const auto& block : mBlocks)
        if (block->file->busyState() != 0)
            return false;
    return true;
}

s32 HXDataManager::saveAll() {
    s32 queued = 0;
    mSaveRequested = true;
    for (auto& block : mBlocks) {
        // Cleared before the early exits below, so a block that fails at one of them makes
        // lastSaveSucceeded false while the other blocks are still saved.
        block->lastSaveQueued = false;
        if (block->file->clear() != kSaveDone)
            continue;
        // The owner writes its current values into the record before append takes the bytes.
        block->owner->store(block->record.data());
        if (block->file->append(block->record.data(), static_cast<u32>(block->record.size())) != kSaveDone)
            continue;
        if (block->file->save(block->subDirectory.c_str(), block->extension.c_str(), kSettingsKeepCount,
                              false) == kSaveDone) {
            block->lastSaveQueued = true;
            ++queued;
        }
    }
    return queued;
}

bool HXDataManager::lastSaveSucceeded() const {
    // Without this flag, a manager with no blocks would report success before a save was
    // requested.
    if (!mSaveRequested)
        return false;
    for (const auto& block : mBlocks)
        if (!block->lastSaveQueued || block->file->busyState() != 0 || block->file->lastResult() != kSaveDone)
            return false;
    return true;
}

void CTestModeData_SystemSetting::reset(u8* record) {
    const SystemSetting defaults = defaultSystemSetting();
    encodeRecord(defaults.words, SystemSetting::kWordCount, record);
}

void CTestModeData_SystemSetting::onLoaded(u8* record) {
    setRecordWord(record, 0, 0);
    u32 count = 0;
    const SettingItem* items = systemSettingItems(&count);
    repairItems(record, items, count, "SYSTEMSETTING");
}

void CTestModeData_GameSetting::reset(u8* record) {
    // The owner gets no size, so 36 must match the size loadTestModeData registers for this block.
    std::memset(record, 0, 36);
    const GameSetting defaults = defaultGameSetting();
    encodeRecord(defaults.words, GameSetting::kWordCount, record);
    setRecordWord(record, 0, 0);
}

void CTestModeData_GameSetting::onLoaded(u8* record) {
    setRecordWord(record, 0, 0);
    u32 count = 0;
    const SettingItem* items = gameSettingItems(&count);
    repairItems(record, items, count, "GAMESETTING");
}

void CTestModeData_Ranking::reset(u8* record) {
    const RankingRecord defaults = defaultRankingRecord();
    encodeRecord(defaults.words, RankingRecord::kWordCount, record);
}

void CTestModeData_Ranking::onLoaded(u8* record) {
    // The record is 8 bytes, so word 1 is all that is kept from the file; it gets no range check
    // here.
    setRecordWord(record, 0, 0);
}

// The records still hold defaults on return, until applyLoaded is called. Manager and owners live
// in one heap object, so handing the unique_ptr on leaves the owner pointers valid.
std::unique_ptr<TestModeData> loadTestModeData() {
    auto data = std::make_unique<TestModeData>();
    data->manager.registerBlock(kGameSettingBlock, kGameSettingDirectory, kSettingsExtension, 36,
                                &data->gameOwner);
    data->manager.registerBlock(kSystemSettingBlock, kSystemSettingDirectory, kSettingsExtension, 84,
                                &data->systemOwner);
    data->manager.registerBlock(kRankingBlock, kRankingDirectory, kSettingsExtension, 8, &data->rankingOwner);
    data->manager.loadAll();
    return data;
}

} // namespace hx

s32 TestModeKivraConfigGenerator::generate(s32, u8* buffer, s32 size) {
    // 120 is the 84-byte system record followed by the 36-byte game record; the sizes must stay in
    // step with those registered in loadTestModeData. Returns 0 with the buffer untouched if
    // anything is missing.
    if (size != 120 || buffer == nullptr || mpManager == nullptr)
        return 0;
    const u8* system = mpManager->blockData(kSystemSettingBlock);
    const u8* game = mpManager->blockData(kGameSettingBlock);
    if (system == nullptr || game == nullptr)
        return 0;
    std::memcpy(buffer, system, 84);
    std::memcpy(buffer + 84, game, 36);
    return 1;
}

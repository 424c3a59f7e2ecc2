#include "operator/service/testmode_service.h"

#include "operator/service/kivra_config_generator.h"

const SystemSetting TestModeKivraUpload::sUnusedSystem{};
const GameSetting TestModeKivraUpload::sUnusedGame{};

TestModeKivraUpload::TestModeKivraUpload(QelKivraConfigGenerator& generator)
    : QelKivraSettingsProvider(sUnusedSystem, sUnusedGame), mGenerator(generator) {}

u32 TestModeKivraUpload::getSize(s32 id) const {
    const s32 size = mGenerator.getSize(id);
    return size > 0 ? static_cast<u32>(size) : 0;
}

s32 TestModeKivraUpload::fill(s32 id, void* buffer, u32 size) const {
    if (!buffer || size == 0 || size > 0x7FFFFFFF)
        return 0;
    return mGenerator.generate(id, static_cast<u8*>(buffer), static_cast<s32>(size)) != 0 ? 1 : 0;
}

TestModeService::TestModeService(IQelIO* io, QelKivraConfigGenerator& generator) : mUpload(generator) {
    QelKivraPlayerCard* noCards[2] = {nullptr, nullptr};
    mManager = std::make_unique<QelKivra>(io, noCards, &mUpload);
    mManager->start();
}

TestModeService::~TestModeService() = default;

void TestModeService::setOpenHours(u16 startHour, u16 startMinute, u16 endHour, u16 endMinute,
                                   u16 warningMinutes) {
    mManager->setOpenHours(startHour, startMinute, endHour, endMinute, warningMinutes);
}

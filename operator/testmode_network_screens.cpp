#include "operator/testmode_check_screens.h"

#include "operator/data_manager.h"
#include "operator/language_text.h"

#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_network_status.h"
#include "platform/arcade/settings_records.h"

using namespace hx;

namespace {

// Restarts the service's start-up sequence; the screen stays.
class LocalItemReconnect final : public ItemController {
public:
    explicit LocalItemReconnect(QelKivra* service) : mpService(service) {}
    s32 kind() const override { return kButton; }
    void onDecide(HXTestModeRoot&, u8*) override {
        if (mpService != nullptr)
            mpService->reconnect();
    }

private:
    QelKivra* mpService;
};

std::vector<std::unique_ptr<ItemController>> networkTestItems(QelKivra* service) {
    std::vector<std::unique_ptr<ItemController>> items;
    items.push_back(std::make_unique<LocalItemReconnect>(service));
    items.push_back(std::make_unique<ExitController>());
    return items;
}

// A time of the window: selectable only while the window is on.
class LocalItemController_TimeSetting final : public ValueController_Integer {
public:
    using ValueController_Integer::ValueController_Integer;
    bool isEnabled(const u8* record) const override {
        return recordWord(record, SystemSetting::kOpenHoursOn) != 0;
    }
};

// The adapter texts in the order the information rows 4 to 9 show them.
constexpr s32 kAdapterRows[6] = {1, 2, 5, 0, 3, 4};

} // namespace

CTestModeForm_NetworkTest::CTestModeForm_NetworkTest(HXTestModeRoot& root, const TestModeContext& context,
                                                     TestModeChrome& chrome)
    : CTestModeForm_SettingBase(root, context, chrome, kSystemSettingBlock, "NETWORKTEST_ITEM",
                                networkTestItems(context.service)),
      mStateTexts(context.texts.categoryIndex("NETWORKTEST_INFORMATION_VALUE")) {
    mpInformation = new HXTestModeWindowList(this, 13, 2);
    mpInformation->setOwned(true);
    mpInformation->setCharSize(context.cellWidth(), context.cellHeight());
    fillListFromCategory(*mpInformation, context.texts,
                         context.texts.categoryIndex("NETWORKTEST_INFORMATION"), 2);
}

void CTestModeForm_NetworkTest::fillInformation() {
    QelKivra* service = mContext.service;
    if (service == nullptr)
        return;
    const QelKivraOnlineState state = service->getOnlineState();
    mpInformation->setCell(0, 1, mContext.texts.line(mStateTexts, state));
    if (state == kOnlineStarting) {
        for (s32 row = 1; row < 13; ++row)
            mpInformation->setCell(row, 1, "");
        return;
    }
    const QelKivraNewtorkStatus& status = service->networkStatus();
    mpInformation->setCell(1, 1, status.certificateField(QelKivraNewtorkStatus::kShopName).c_str());
    mpInformation->setCell(2, 1, status.certificateField(QelKivraNewtorkStatus::kCertificateText).c_str());
    mpInformation->setCell(3, 1, service->getGlobalAddress().c_str());
    for (s32 i = 0; i < 6; ++i)
        mpInformation->setCell(4 + i, 1, status.adapterField(kAdapterRows[i]).c_str());
    mpInformation->setCell(10, 1, service->getServiceVersion().c_str());
    mpInformation->setCell(11, 1, service->getClientVersion().c_str());
    mpInformation->formatCell(12, 1, "%d msec", service->getGlobalAddressValue());
}

std::string CTestModeForm_NetworkTest::describe() const {
    return CTestModeForm_SettingBase::describe() + " [" + mpInformation->cell(0, 1) + "]";
}

s32 CTestModeForm_NetworkTest::step(HXTestModeRoot& root, HXTestModeInput& input) {
    fillInformation();
    mpInformation->layout(1, -0.57f, 0.03f);
    return CTestModeForm_SettingBase::step(root, input);
}

CTestModeForm_SettingBase* makeNetworkSettingScreen(HXTestModeRoot& root, const TestModeContext& context,
                                                    TestModeChrome& chrome) {
    u32 count = 0;
    const SettingItem* items = systemSettingItems(&count);
    std::vector<std::unique_ptr<ItemController>> controllers;
    // Words 15 to 20 follow the six system items.
    constexpr u32 kFirstNetworkItem = 6;
    controllers.push_back(
        std::make_unique<ValueController_Integer_String>(items[kFirstNetworkItem], context.texts));
    for (u32 i = kFirstNetworkItem + 1; i < kFirstNetworkItem + 6 && i < count; ++i)
        controllers.push_back(std::make_unique<LocalItemController_TimeSetting>(items[i]));
    controllers.push_back(std::make_unique<ExitController>());
    return new CTestModeForm_NetworkSetting(root, context, chrome, kSystemSettingBlock, "NETWORKSETTING_ITEM",
                                            std::move(controllers));
}

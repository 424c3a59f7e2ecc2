#pragma once

// The network status: runs the start-up request sequence after every connection, keeps what the
// service reports about the shop and the machine, and follows maintenance notices and the
// operator's opening hours.

#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_commands.h"
#include "platform/arcade/vkt_server_data.h"

#include <string>

class QelKivraNewtorkStatus;

class QelKivraCommandList_NewtorkStatus final : public QelKivraCommandManager::CommandList {
public:
    explicit QelKivraCommandList_NewtorkStatus(QelKivraNewtorkStatus& status) : mStatus(status) {}
    void attach(QelKivraCommand& command) override;
    std::unique_ptr<QelKivraCommand> next(s32 type, bool failed, QelKivraCommand& finished) override;

private:
    QelKivraNewtorkStatus& mStatus;
};

// The opening window in minutes of the day; shared by the manager's and the status's setter.
struct QelKivraOpenHours {
    s32 start = 0, end = 0, length = 0, warning = 0;
    bool enabled = false;

    void set(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warningMinutes);
    // -1 no restriction, 0 closed, above 0 the minutes left before closing.
    s32 check(s32 minuteOfDay) const;
};

class QelKivraNewtorkStatus final : public QelKivraOnlineStatusListener, public QelKivraMessageReciever {
public:
    explicit QelKivraNewtorkStatus(QelKivra& owner);

    void onConnected() override;
    // Sequence and certificate forgotten; disconnects, reconnects and runs the start-up sequence.
    void restart();
    void onNetworkError(u32 code) override;
    void update() override;
    s32 onMessage(QelKivraMessage& message) override;

    // The client is authenticated and no start-up command runs.
    bool isReady() const;
    // The notice state 0-6 for the overlay, with its minutes.
    s32 serviceNotice(s32* minutes) const;
    void setOpenHours(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warning) {
        mOpenHours.set(startHour, startMinute, endHour, endMinute, warning);
    }
    // Fills an info record from the shop and machine information.
    void fillInfo(VKT::CInfo& info) const;

    // The texts of the records, each ending at the next field whether or not a NUL comes first.
    enum CertificateField : s32 { kShopName = 0, kCertificateText = 1, kPrefectureName = 2 };
    enum LocalNetworkField : s32 { kMacAddress = 0, kLocalAddress = 1 };
    std::string certificateField(CertificateField field) const;
    // Texts 0-5 at offsets 4, 36, 68, 100, 132 and 164.
    std::string adapterField(s32 index) const;
    std::string localNetworkField(LocalNetworkField field) const;

    s32 sequenceOver = 0;
    std::string certificateText;
    u8 shopInfo[120] = {};
    std::string serverVersion;
    std::string globalAddressText;
    u32 globalAddressValue = 0;
    u8 adapterRecord[228] = {};
    u8 localNetwork[72] = {};
    std::string shopCardId;
    u8 newsBlock[1032] = {};
    u32 maintenanceTime = 0;
    s32 maintenanceDelay = -1;
    s32 maintenanceCountdown = -1;
    u32 recoveryStart = 0;
    u32 noticeTime = static_cast<u32>(-1);
    s32 noticeId = 0;
    // -1 no limit or not near closing, 0 outside the open hours, else the minutes left; kept at
    // each update.
    s32 minutesToClose() const { return mMinutesToClose; }
    s32 mMinutesToClose = -1;
    s32 certificateReceived = 0;
    QelKivraOpenHours mOpenHours;
    VKT::CInfo info;
    QelKivraCommandManager commandSlot;
    QelKivra& owner;

private:
    QelKivraCommandList_NewtorkStatus mSequence{*this};
    void forget();
};

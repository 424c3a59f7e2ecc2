/*
 * Runs the chain of commands that sets up the online connection and keeps what it learns:
 * certificate, server version, addresses and adapter data. onConnected and restart start the
 * chain, update steps it, and QelKivraCommandList_NewtorkStatus stores each result and names the
 * next command. Messages that the running command does not take update the stored records, the
 * event list or the maintenance notice. From these, update derives the maintenance countdown and
 * the minutes to closing, which serviceNotice combines into one code. A network error empties the
 * slot and the collected records.
 */
#include "platform/arcade/qel_kivra_network_status.h"

#include "platform/arcade/kivra_functions.h"
#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/qel_kivra_messages.h"
#include "port/sys/clock.h"

#include <cstring>

namespace {

// Leaving maintenance takes both waits: more than 300000 ms since maintenanceTime, then more than
// 5000 ms in which the conditions in update hold without a break.
constexpr u32 kRecoveryQuietMs = 300000;
constexpr u32 kRecoveryHoldMs = 5000;
constexpr s32 kMaintenanceMarginMs = 60000;

// A text field of a record: from `at` up to the next field (`end`), NUL or not.
std::string textAt(const u8* record, size_t at, size_t end) {
    const char* start = reinterpret_cast<const char*>(record + at);
    return std::string(start, strnlen(start, end - at));
}

} // namespace

// Times become minutes of the day, and a closing time before the opening time means the next day.
// 10:00 to 2:00 gives start 600, end 120 and length 120 - 600 + 1440 = 960. Equal times switch the
// check off.
void QelKivraOpenHours::set(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warningMinutes) {
    auto low16 = [](s32 v) { return static_cast<s32>(static_cast<u16>(v)); };
    start = low16(startHour) * 60 + low16(startMinute);
    end = low16(endHour) * 60 + low16(endMinute);
    warning = low16(warningMinutes);
    if (start == end) {
        enabled = false;
        return;
    }
    length = end - start + (end < start ? 1440 : 0);
    // A warning longer than the opening is cut to it, so the warning then starts with the opening
    // minute.
    if (length < warning)
        warning = length;
    enabled = true;
}

// Returns -1 for nothing to announce, 0 for closed, else the minutes left. With start 600, length
// 960 and warning 30, minute 95 is 935 minutes after opening, past 930, so 25 are left. Minute 120
// gives 960 and thus 0: the closing minute already counts as closed.
s32 QelKivraOpenHours::check(s32 minuteOfDay) const {
    if (!enabled)
        return -1;
    const s32 c = minuteOfDay - start + (minuteOfDay < start ? 1440 : 0);
    if (c > length)
        return 0;
    if (c >= length - warning)
        return length - c;
    return -1;
}

void QelKivraCommandList_NewtorkStatus::attach(QelKivraCommand& command) {
    // fillInfo does not set the card id; it comes from the certificate message, so it is put in at
    // each attach.
    mStatus.info.setCardId(mStatus.shopCardId.c_str());
    command.attach(0, nullptr, &mStatus.info, &mStatus.owner);
}

// `type` must be the type of `finished`, as the casts rely on it. A null result ends the chain,
// and sequenceOver is set with it so that serviceNotice starts to report.
std::unique_ptr<QelKivraCommand> QelKivraCommandList_NewtorkStatus::next(s32 type, bool failed,
                                                                         QelKivraCommand& finished) {
    QelKivraNewtorkStatus& s = mStatus;
    if (failed) {
        s.sequenceOver = 1;
        return nullptr;
    }
    switch (type) {
    case kCmdWaitCert:
        return std::make_unique<QelKivraCommand_SERVICE_VER_REQUEST>();
    case kCmdServiceVersion:
        s.serverVersion = static_cast<QelKivraCommand_SERVICE_VER_REQUEST&>(finished).versionText;
        return std::make_unique<QelKivraCommand_GET_GLOBAL_IP_ADDR>();
    case kCmdGetGlobalAddress: {
        auto& c = static_cast<QelKivraCommand_GET_GLOBAL_IP_ADDR&>(finished);
        s.globalAddressText = c.addressText;
        s.globalAddressValue = c.addressValue;
        return std::make_unique<QelKivraCommand_GET_NETWORK_CONFIG>();
    }
    case kCmdGetNetworkConfig:
        std::memcpy(s.adapterRecord, static_cast<QelKivraCommand_GET_NETWORK_CONFIG&>(finished).record, 228);
        return std::make_unique<QelKivraCommand_GET_NWINFO>();
    case kCmdGetNwInfo:
        std::memcpy(s.localNetwork, static_cast<QelKivraCommand_GET_NWINFO&>(finished).record, 72);
        // The info record can be filled only now: it needs the global address from an earlier step
        // and the local network record just copied.
        s.fillInfo(s.info);
        return std::make_unique<QelKivraCommand_SET_INCOME_MODE>();
    case kCmdSetIncomeMode:
        return std::make_unique<QelKivraCommand_DESTROY_SESSION>(1);
    case kCmdDestroySession:
        return std::make_unique<QelKivraCommand_UPDATE_CONFIG>(0, s.owner.settingsProvider());
    case kCmdUpdateConfig:
        return std::make_unique<QelKivraCommand_WAIT_GETRANKING>();
    case kCmdWaitGetRanking:
        // Without a holder there is nowhere to put events, so the chain ends here.
        if (s.owner.eventListHolder())
            return std::make_unique<QelKivraCommand_CURRENT_EVENTDATA_LIST>();
        s.sequenceOver = 1;
        return nullptr;
    case kCmdCurrentEventDataList:
        return std::make_unique<QelKivraCommand_WAIT_EVENT>();
    // restart enters here and joins the normal chain at the certificate wait, where onConnected
    // starts directly.
    case kCmdDisconnect:
        return std::make_unique<QelKivraCommand_RECONNECT>();
    case kCmdReconnect:
        return std::make_unique<QelKivraCommand_WAIT_CERT>();
    default:
        s.sequenceOver = 1;
        return nullptr;
    }
}

QelKivraNewtorkStatus::QelKivraNewtorkStatus(QelKivra& manager)
    : QelKivraOnlineStatusListener(manager), owner(manager) {}

void QelKivraNewtorkStatus::fillInfo(VKT::CInfo& record) const {
    record.setShopId(static_cast<s32>(readU32(shopInfo)));
    record.setShopName(certificateField(kShopName).c_str());
    record.setPrefectureName(certificateField(kPrefectureName).c_str());
    record.setShopAddress(globalAddressText.c_str());
    record.setMacAddress(localNetworkField(kMacAddress).c_str());
    record.setLocalAddress(localNetworkField(kLocalAddress).c_str());
    record.setGameId(static_cast<s32>(readU32(localNetwork + 64)));
}

std::string QelKivraNewtorkStatus::certificateField(CertificateField field) const {
    // A field ends where the next one starts, so the enum values must follow this order from 0.
    // Field 0 runs from 4 to 35, at most 31 characters; the last entry closes the last field.
    static constexpr size_t kStarts[] = {4, 35, 101, sizeof(shopInfo)};
    return textAt(shopInfo, kStarts[field], kStarts[field + 1]);
}

std::string QelKivraNewtorkStatus::adapterField(s32 index) const {
    // Six texts of 32 bytes from offset 4; the last runs to the record's end.
    if (index < 0 || index > 5)
        return {};
    // Index 2 covers bytes 68 to 100. Index 5 starts at 164 and is not cut at 196 like the others
    // would be.
    const size_t at = 4 + 32 * static_cast<size_t>(index);
    return textAt(adapterRecord, at, index == 5 ? sizeof(adapterRecord) : at + 32);
}

std::string QelKivraNewtorkStatus::localNetworkField(LocalNetworkField field) const {
    return field == kMacAddress ? textAt(localNetwork, 0, 16) : textAt(localNetwork, 16, 64);
}

void QelKivraNewtorkStatus::restart() {
    // serviceNotice answers 0 from here until the chain ends or an error comes.
    sequenceOver = 0;
    certificateReceived = 0;
    commandSlot.start(std::make_unique<QelKivraCommand_DISCONNECT>(), mSequence);
}

void QelKivraNewtorkStatus::onConnected() {
    // Lets the next network error be recorded again.
    noticeId = 0;
    commandSlot.start(std::make_unique<QelKivraCommand_WAIT_CERT>(), mSequence);
}

void QelKivraNewtorkStatus::forget() {
    commandSlot.clear();
    // No chain is left to wait for, so serviceNotice must report the state instead of 0.
    sequenceOver = 1;
    certificateText.clear();
    serverVersion.clear();
    globalAddressText.clear();
    globalAddressValue = 0;
    std::memset(shopInfo, 0, sizeof(shopInfo));
    std::memset(adapterRecord, 0, sizeof(adapterRecord));
    std::memset(localNetwork, 0, sizeof(localNetwork));
    std::memset(newsBlock, 0, sizeof(newsBlock));
}

// The maintenance code puts the countdown at 0, in force now. Any other code cancels the countdown
// and an announced delay, and only the first such code since the last connect is kept, with its
// time.
void QelKivraNewtorkStatus::onNetworkError(u32 code) {
    if (code == kKivraMaintenanceTime) {
        maintenanceCountdown = 0;
        maintenanceDelay = 0;
    } else {
        maintenanceCountdown = -1;
        maintenanceDelay = -1;
        if (noticeId == 0) {
            noticeTime = owner.now();
            noticeId = static_cast<s32>(code);
        }
    }
    forget();
}

bool QelKivraNewtorkStatus::isReady() const {
    return kivraAuthenticated() == 1 && commandSlot.current() == nullptr;
}

s32 QelKivraNewtorkStatus::onMessage(QelKivraMessage& message) {
    // The running command sees a message first; what it takes never reaches the records below.
    if (commandSlot.offer(message))
        return 1;
    switch (message.getType()) {
    case 1: {
        certificateText = message.text;
        // Limited by both sizes; a shorter message leaves the rest of the old record in place.
        std::memcpy(shopInfo, message.bytes.data(), std::min<size_t>(sizeof(shopInfo), message.bytes.size()));
        std::unique_ptr<VKT::CCsvParams> params = VKT::CGameServerInfo().parse(certificateText.c_str());
        shopCardId = params->value("card_id").value_or("");
        certificateReceived = 1;
        return 1;
    }
    case 2:
        std::memcpy(shopInfo, message.bytes.data(), std::min<size_t>(sizeof(shopInfo), message.bytes.size()));
        return 1;
    case 3:
        std::memcpy(newsBlock, message.bytes.data(),
                    std::min<size_t>(sizeof(newsBlock), message.bytes.size()));
        return 1;
    case 19:
        // A notice without a flag of 1 or without its minutes announces nothing.
        if (message.delay >= 0) {
            maintenanceTime = message.time;
            // Ten minutes become 660000 ms. The margin also keeps a notice of 0 minutes apart from
            // a delay of 0, which update treats as none.
            maintenanceDelay = message.delay + kMaintenanceMarginMs;
        }
        return 1;
    case 22:
    case 29:
        if (QelKivraEventListHolder* holder = owner.eventListHolder()) {
            // recordCount limits the loop to whole records present in `bytes`, even if `count`
            // claims more.
            for (size_t i = 0; i < message.recordCount(kEventRecordSize); ++i) {
                const u8* record = message.bytes.data() + i * kEventRecordSize;
                if (message.getType() == 22)
                    holder->addEvent(record);
                else
                    holder->removeEvent(record);
            }
        }
        return 1;
    case 28:
        return 1;
    default:
        return 0;
    }
}

// maintenanceCountdown is -1 for no maintenance, 0 for maintenance in force, else the milliseconds
// until it starts.
void QelKivraNewtorkStatus::update() {
    commandSlot.step(mSequence);
    const u32 now = owner.now();
    if (maintenanceCountdown == 0) {
        // The unsigned difference stays right when the 32-bit clock wraps. One failed condition
        // sets recoveryStart back to 0, and the hold starts over.
        if (owner.isIdle() && now - maintenanceTime > kRecoveryQuietMs && kivraAuthenticated() == 1) {
            if (recoveryStart == 0)
                recoveryStart = now;
            else if (now - recoveryStart > kRecoveryHoldMs)
                maintenanceCountdown = -1;
        } else {
            recoveryStart = 0;
        }
    } else if (maintenanceDelay != -1 && maintenanceDelay != 0) {
        const u32 elapsed = now - maintenanceTime;
        if (kivraInMaintenance() == 1 || elapsed > static_cast<u32>(maintenanceDelay)) {
            // The announcement is used up; otherwise it would bring the maintenance back after
            // recovery.
            maintenanceDelay = -1;
            maintenanceCountdown = 0;
        } else {
            // With a delay of 660000 and 60000 elapsed, 600000 remain. The test before ensures
            // that elapsed does not exceed the delay, so the result is not negative.
            maintenanceCountdown = maintenanceDelay - static_cast<s32>(elapsed);
        }
    } else if (kivraInMaintenance() == 1) {
        maintenanceCountdown = 0;
    }
    mMinutesToClose = mOpenHours.check(port::localMinuteOfDay());
}

// Codes: 0 chain still running, 1 ready, 2 not ready, 3 maintenance ahead, 4 maintenance in force,
// 5 closing soon, 6 closed. `minutes` may be null and is written only for 3 and 5. Maintenance in
// force comes before closing time.
s32 QelKivraNewtorkStatus::serviceNotice(s32* minutes) const {
    if (sequenceOver == 0)
        return 0;
    if (maintenanceCountdown == 0)
        return 4;
    if (maintenanceCountdown == -1) {
        if (!isReady())
            return 2;
        if (mMinutesToClose == 0)
            return 6;
        if (mMinutesToClose == -1)
            return 1;
        if (minutes)
            *minutes = mMinutesToClose;
        return 5;
    }
    // Drops part seconds, then rounds up to minutes: 61000 ms give (61 + 59) / 60 = 2, while less
    // than a second gives 0.
    const s32 left = (maintenanceCountdown / 1000 + 59) / 60;
    if (mMinutesToClose == 0)
        return 6;
    // The nearer event is reported, and a tie goes to maintenance. With 10 minutes to maintenance,
    // closing in 20 gives code 3 with 10, closing in 5 gives code 5 with 5.
    if (mMinutesToClose == -1 || mMinutesToClose >= left) {
        if (minutes)
            *minutes = left;
        return 3;
    }
    if (minutes)
        *minutes = mMinutesToClose;
    return 5;
}

#include "platform/arcade/kivra_protocol.h"

#include <cstring>

namespace {

// A command's payload: `fixed` bytes, plus a variable block whose length is the u32 at
// `lengthAt` (none when -1) followed by `padding` bytes of 0.
struct CommandLayout {
    u32 fixed;
    s32 lengthAt;
    u32 padding;
};

constexpr CommandLayout kNoPayload{0, -1, 0};
constexpr CommandLayout fixedPayload(u32 size) {
    return {size, -1, 0};
}
constexpr CommandLayout textTail(u32 fixed, s32 lengthAt) {
    return {fixed, lengthAt, 3};
}

bool layoutOf(u32 command, CommandLayout& layout) {
    switch (command) {
    case LCOMMAND_CLIENT_START:
        layout = fixedPayload(300);
        return true;
    case LCOMMAND_CONNECT_REQUEST:
    case LCOMMAND_DISCONNECT_REQUEST:
    case LCOMMAND_EVENT_DOWNLOAD_REQUEST:
    case LCOMMAND_EVENT_REQUEST_REQUEST:
    case LCOMMAND_LOCALNW_INFO_REQUEST:
    case LCOMMAND_GLOBALADDR_REQUEST:
    case LCOMMAND_ADAPTER_INFO_REQUEST:
    case LCOMMAND_SERVICE_VERSION_REQUEST:
    case LCOMMAND_DHCP_RENEW_REQUEST:
    case LCOMMAND_DESTROY_MY_SERVICE:
    case LCOMMAND_GAMESTATUS_RESET_REQUEST:
    case LCOMMAND_ROW_EVENTDATA_LIST_REQUEST:
    case LCOMMAND_CLIENT_END:
        layout = kNoPayload;
        return true;
    case LCOMMAND_GAME_START_REQUEST:
    case LCOMMAND_GAME_END_REQUEST:
    case LCOMMAND_GAME_END_CONTINUE:
        layout = textTail(4, 0);
        return true;
    case LCOMMAND_CARD_SELECT_REQUEST:
    case LCOMMAND_INCOME_START_REQUEST:
    case LCOMMAND_INCOME_END_REQUEST:
    case LCOMMAND_INCOME_CONTINUE_REQUEST:
    case LCOMMAND_INCOME_POINT_REQUEST:
    case LCOMMAND_SHOPPING_REQUEST:
        layout = textTail(24, 20);
        return true;
    case LCOMMAND_CARD_INSERT_REQUEST:
    case LCOMMAND_CARD_UPDATE_REQUEST:
        layout = textTail(32, 28);
        return true;
    case LCOMMAND_CARD_BUYS_ITEM_REQUEST:
        layout = fixedPayload(32 + kItemTextSize + 3);
        return true;
    case LCOMMAND_CARD_TAKEOVER_REQUEST:
    case LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST:
        layout = fixedPayload(36);
        return true;
    case LCOMMAND_CARD_DECREASE_REQUEST:
    case LCOMMAND_CARD_REISSUE_TEST_REQUEST:
    case LCOMMAND_CARD_REISSUE_REQUEST:
        layout = fixedPayload(20);
        return true;
    case LCOMMAND_CARD_PLAYED_LIST_REQUEST:
        layout = fixedPayload(16);
        return true;
    case LCOMMAND_RANKING_DATA_REQUEST:
        layout = textTail(12, 8);
        return true;
    case LCOMMAND_ECHO_REQUEST:
        layout = fixedPayload(17);
        return true;
    case LCOMMAND_HTTPACCESS_GET_REQUEST:
        layout = fixedPayload(kHttpAccessRecordSize);
        return true;
    case LCOMMAND_HTTPACCESS_POST_REQUEST:
        layout = {kHttpAccessRecordSize + 4 + 1025, static_cast<s32>(kHttpAccessRecordSize), 2};
        return true;
    case LCOMMAND_UPLOAD_CONFIG_REQUEST:
        layout = textTail(8, 4);
        return true;
    case LCOMMAND_SET_INCOME_MODE_REQUEST:
    case LCOMMAND_FREE_TICKET_REQUEST:
        layout = fixedPayload(4);
        return true;
    case LCOMMAND_HTTPACCESS_GET_EX_REQUEST:
        layout = fixedPayload(kHttpAccessExRecordSize);
        return true;
    case LCOMMAND_HTTPACCESS_POST_EX_REQUEST:
        layout = {kHttpAccessExRecordSize + 4 + 1025, static_cast<s32>(kHttpAccessExRecordSize), 2};
        return true;
    default:
        return false;
    }
}

// The u32 at `at` as a length, when the payload holds it.
bool lengthAt(const u8* payload, u32 length, u32 at, u64& value) {
    if (static_cast<u64>(at) + 4 > length)
        return false;
    value = readU32(payload + at);
    return true;
}

// The payload holds a block at `start` of the length at `at` (times `unit`).
bool blockFits(const u8* payload, u32 length, u32 at, u32 start, u64 unit = 1) {
    u64 n = 0;
    return lengthAt(payload, length, at, n) && start + n * unit <= length;
}

} // namespace

s64 localCommandPayloadLength(u32 command, const u8* record, u32 recordSize) {
    CommandLayout layout;
    if (!layoutOf(command, layout))
        return -1;
    if (layout.fixed == 0)
        return 0;
    if (!record || recordSize < layout.fixed)
        return -2;
    if (layout.lengthAt < 0)
        return layout.fixed;
    const u64 total = static_cast<u64>(layout.fixed) + readU32(record + layout.lengthAt) + layout.padding;
    if (total > recordSize)
        return -2;
    return static_cast<s64>(total);
}

bool isServiceMessage(u32 type) {
    return (type >= SCOMMAND_NW_ERROR && type <= SCOMMAND_FREE_TICKET_REPLY) || type == SCOMMAND_CLIENT_END;
}

bool serviceMessageFits(u32 type, const u8* payload, u32 length) {
    if (isCardReply(type))
        return blockFits(payload, length, 12, 16);
    switch (type) {
    case SCOMMAND_NW_ERROR:
    case SCOMMAND_CERT_ERROR:
    case SCOMMAND_HTTPACCESS_START:
    case SCOMMAND_UPLOAD_CONFIG_REPLY:
    case SCOMMAND_SHOPPING_REPLY:
        return length >= 4;
    case SCOMMAND_SOON_MAINTENANCE_NOTICE:
        return length >= 20;
    case SCOMMAND_CERT_INIT_NOTICE:
        return blockFits(payload, length, 1152, 1156);
    case SCOMMAND_CERT_REGULAR_NOTICE:
        return length >= kCertificateInfoSize;
    case SCOMMAND_EFFECTIVE_EVENT_NOTICE:
    case SCOMMAND_INEFFECTIVE_EVENT_NOTICE:
    case SCOMMAND_ROW_EVENTDATA_LIST_REPLY:
        return blockFits(payload, length, 0, 4);
    case SCOMMAND_RANKING_DATA_REPLY:
    case SCOMMAND_LOCALNW_INFO_NOTICE:
        return blockFits(payload, length, 4, 8);
    case SCOMMAND_GLOBALADDR_REPLY:
    case SCOMMAND_INCOME_STATUS_REPLY:
        return length >= 8;
    case SCOMMAND_ECHO_REPLY:
        return length >= kEchoReplySize;
    case SCOMMAND_ADAPTER_INFO_REPLY:
        return length >= kAdapterInfoSize;
    case SCOMMAND_SERVICE_VERSION_REPLY:
        return length >= 36;
    case SCOMMAND_HTTPACCESS_REPLY:
        return blockFits(payload, length, 1040, 1044);
    case SCOMMAND_FREE_TICKET_REPLY:
        // Result 0 carries no list.
        return length >= 8 &&
               (readU32(payload) == 0 || blockFits(payload, length, 4, 8, kFreeTicketRecordSize));
    default:
        return true;
    }
}

s32 eventOfServiceMessage(u32 type) {
    static constexpr s32 kEvents[] = {
        CCOMMAND_NW_ERROR,
        CCOMMAND_CERT_ERROR,
        CCOMMAND_NWRECOVER,
        CCOMMAND_SOON_MAINTENANCE,
        CCOMMAND_LINKUP,
        CCOMMAND_LINKLOCAL_MODE,
        CCOMMAND_CERT_INIT,
        CCOMMAND_CERT_REGULAR,
        CCOMMAND_EFFECTIVE_EVENT,
        CCOMMAND_INEFFECTIVE_EVENT,
        CCOMMAND_DHCP_RENEW_START,
        CCOMMAND_DHCP_COMPLETE,
        CCOMMAND_CLIENT_START,
        CCOMMAND_CONNECT,
        CCOMMAND_DISCONNECT,
        CCOMMAND_GAME_STATUS,
        CCOMMAND_CARD_SELECT,
        CCOMMAND_CARD_INSERT,
        CCOMMAND_CARD_UPDATE,
        CCOMMAND_CARD_BUYS_ITEM,
        CCOMMAND_CARD_TAKEOVER,
        CCOMMAND_CARD_DECREASE,
        CCOMMAND_CARD_REISSUE_TEST,
        CCOMMAND_CARD_REISSUE,
        CCOMMAND_CARD_PLAYED_LIST,
        CCOMMAND_RANKING_DATA,
        CCOMMAND_LOCALNW_INFO,
        CCOMMAND_LOCALNW_INFO_NOTICE,
        CCOMMAND_GLOBALADDR,
        CCOMMAND_ECHO,
        CCOMMAND_ADAPTER_INFO,
        CCOMMAND_SERVICE_VERSION,
        CCOMMAND_HTTPACCESS_START,
        CCOMMAND_HTTPACCESS,
        CCOMMAND_UPLOAD_CONFIG,
        CCOMMAND_INCOME_STATUS,
        CCOMMAND_SET_INCOME_MODE,
        CCOMMAND_DESTROY_MY_SERVICE,
        CCOMMAND_GAMESTATUS_RESET,
        CCOMMAND_ROW_EVENTDATA_LIST,
        CCOMMAND_SHOPPING,
        CCOMMAND_FREE_TICKET,
    };
    static_assert(sizeof(kEvents) / sizeof(kEvents[0]) == SCOMMAND_FREE_TICKET_REPLY - SCOMMAND_NW_ERROR + 1);
    if (type == SCOMMAND_CLIENT_END)
        return CCOMMAND_CLIENT_END;
    if (type < SCOMMAND_NW_ERROR || type > SCOMMAND_FREE_TICKET_REPLY)
        return CCOMMAND_ERROR;
    return kEvents[type - SCOMMAND_NW_ERROR];
}

std::vector<u8> makeServiceFrame(u32 type, const u8* payload, u32 length) {
    std::vector<u8> frame(kServiceFrameHeader + static_cast<size_t>(length));
    writeU32(frame.data(), type);
    writeU32(frame.data() + 4, length);
    if (length > 0 && payload)
        std::memcpy(frame.data() + kServiceFrameHeader, payload, length);
    return frame;
}

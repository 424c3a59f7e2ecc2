#pragma once

// The network-service pipe: frames of a 32-bit type, a 32-bit length and the payload, all
// little-endian. Commands go from the client to the service, messages come back.

#include "port/sys/types.h"

#include <vector>

// The port's pipe names leave out the local pipe prefix ("\\.\pipe\").
inline constexpr const char kKivraPipeName[] = "kivra_games";
inline constexpr const char kKivraClientVersion[] = "2.78 2014/05/20";

struct ServiceFrame {
    u32 type;   // a LocalCommand or a ServiceMessage
    u32 length; // payload bytes that follow
};
static_assert(sizeof(ServiceFrame) == 8);

inline constexpr u32 kServiceFrameHeader = 8;
// The client's reusable frame buffer; larger frames get a buffer of their own.
inline constexpr u32 kServiceFrameBuffer = 4097;

enum LocalCommand : u32 {
    LCOMMAND_CLIENT_START = 1,
    LCOMMAND_CONNECT_REQUEST = 2,
    LCOMMAND_DISCONNECT_REQUEST = 3,
    LCOMMAND_GAME_START_REQUEST = 4,
    LCOMMAND_GAME_END_REQUEST = 5,
    LCOMMAND_GAME_END_CONTINUE = 6,
    LCOMMAND_EVENT_DOWNLOAD_REQUEST = 7,
    LCOMMAND_EVENT_REQUEST_REQUEST = 8,
    LCOMMAND_CARD_SELECT_REQUEST = 9,
    LCOMMAND_CARD_INSERT_REQUEST = 10,
    LCOMMAND_CARD_UPDATE_REQUEST = 11,
    LCOMMAND_CARD_BUYS_ITEM_REQUEST = 12,
    LCOMMAND_CARD_TAKEOVER_REQUEST = 13,
    LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST = 14,
    LCOMMAND_CARD_DECREASE_REQUEST = 15,
    LCOMMAND_CARD_REISSUE_TEST_REQUEST = 16,
    LCOMMAND_CARD_REISSUE_REQUEST = 17,
    LCOMMAND_CARD_PLAYED_LIST_REQUEST = 18,
    LCOMMAND_RANKING_DATA_REQUEST = 19,
    LCOMMAND_LOCALNW_INFO_REQUEST = 20,
    LCOMMAND_GLOBALADDR_REQUEST = 21,
    LCOMMAND_ECHO_REQUEST = 22,
    LCOMMAND_ADAPTER_INFO_REQUEST = 23,
    LCOMMAND_SERVICE_VERSION_REQUEST = 24,
    LCOMMAND_DHCP_RENEW_REQUEST = 25,
    LCOMMAND_HTTPACCESS_GET_REQUEST = 26,
    LCOMMAND_HTTPACCESS_POST_REQUEST = 27,
    LCOMMAND_UPLOAD_CONFIG_REQUEST = 28,
    LCOMMAND_INCOME_START_REQUEST = 29,
    LCOMMAND_INCOME_END_REQUEST = 30,
    LCOMMAND_INCOME_CONTINUE_REQUEST = 31,
    LCOMMAND_SET_INCOME_MODE_REQUEST = 32,
    LCOMMAND_DESTROY_MY_SERVICE = 33,
    LCOMMAND_INCOME_POINT_REQUEST = 34,
    LCOMMAND_GAMESTATUS_RESET_REQUEST = 35,
    LCOMMAND_ROW_EVENTDATA_LIST_REQUEST = 36,
    LCOMMAND_SHOPPING_REQUEST = 37,
    LCOMMAND_HTTPACCESS_GET_EX_REQUEST = 38,
    LCOMMAND_HTTPACCESS_POST_EX_REQUEST = 39,
    LCOMMAND_FREE_TICKET_REQUEST = 40,
    LCOMMAND_CLIENT_END = 255,
};

enum ServiceMessage : u32 {
    SCOMMAND_NW_ERROR = 257,
    SCOMMAND_CERT_ERROR = 258,
    SCOMMAND_NWRECOVER_NOTICE = 259,
    SCOMMAND_SOON_MAINTENANCE_NOTICE = 260,
    SCOMMAND_LINKUP_NOTICE = 261,
    SCOMMAND_LINKLOCAL_MODE_NOTICE = 262,
    SCOMMAND_CERT_INIT_NOTICE = 263,
    SCOMMAND_CERT_REGULAR_NOTICE = 264,
    SCOMMAND_EFFECTIVE_EVENT_NOTICE = 265,
    SCOMMAND_INEFFECTIVE_EVENT_NOTICE = 266,
    SCOMMAND_DHCP_RENEW_START = 267,
    SCOMMAND_DHCP_COMPLETE_NOTICE = 268,
    SCOMMAND_CLIENT_START_REPLY = 269,
    SCOMMAND_CONNECT_REPLY = 270,
    SCOMMAND_DISCONNECT_REPLY = 271,
    SCOMMAND_GAME_STATUS_REPLY = 272,
    SCOMMAND_CARD_SELECT_REPLY = 273,
    SCOMMAND_CARD_INSERT_REPLY = 274,
    SCOMMAND_CARD_UPDATE_REPLY = 275,
    SCOMMAND_CARD_BUYS_ITEM_REPLY = 276,
    SCOMMAND_CARD_TAKEOVER_REPLY = 277,
    SCOMMAND_CARD_DECREASE_REPLY = 278,
    SCOMMAND_CARD_REISSUE_TEST_REPLY = 279,
    SCOMMAND_CARD_REISSUE_REPLY = 280,
    SCOMMAND_CARD_PLAYED_LIST_REPLY = 281,
    SCOMMAND_RANKING_DATA_REPLY = 282,
    SCOMMAND_LOCALNW_INFO_REPLY = 283,
    SCOMMAND_LOCALNW_INFO_NOTICE = 284,
    SCOMMAND_GLOBALADDR_REPLY = 285,
    SCOMMAND_ECHO_REPLY = 286,
    SCOMMAND_ADAPTER_INFO_REPLY = 287,
    SCOMMAND_SERVICE_VERSION_REPLY = 288,
    SCOMMAND_HTTPACCESS_START = 289,
    SCOMMAND_HTTPACCESS_REPLY = 290,
    SCOMMAND_UPLOAD_CONFIG_REPLY = 291,
    SCOMMAND_INCOME_STATUS_REPLY = 292,
    SCOMMAND_SET_INCOME_MODE_REPLY = 293,
    SCOMMAND_DESTROY_MY_SERVICE = 294,
    SCOMMAND_GAMESTATUS_RESET_REPLY = 295,
    SCOMMAND_ROW_EVENTDATA_LIST_REPLY = 296,
    SCOMMAND_SHOPPING_REPLY = 297,
    SCOMMAND_FREE_TICKET_REPLY = 298,
    SCOMMAND_CLIENT_END = 511,
};

enum ClientEvent : s32 {
    CCOMMAND_NONE = 0,
    CCOMMAND_CERT_INIT = 1,
    CCOMMAND_CERT_REGULAR = 2,
    CCOMMAND_NEWSDOWN = 3,
    CCOMMAND_NW_ERROR = 4,
    CCOMMAND_CERT_ERROR = 5,
    CCOMMAND_NWRECOVER = 6,
    CCOMMAND_CARD_SELECT = 7,
    CCOMMAND_CARD_INSERT = 8,
    CCOMMAND_CARD_UPDATE = 9,
    CCOMMAND_CARD_TAKEOVER = 10,
    CCOMMAND_CARD_DECREASE = 11,
    CCOMMAND_CARD_REISSUE_TEST = 12,
    CCOMMAND_CARD_REISSUE = 13,
    CCOMMAND_SERVICE_VERSION = 14,
    CCOMMAND_RANKING_DATA = 15,
    CCOMMAND_LOCALNW_INFO_NOTICE = 16,
    CCOMMAND_GLOBALADDR = 17,
    CCOMMAND_ECHO = 18,
    CCOMMAND_SOON_MAINTENANCE = 19,
    CCOMMAND_ADAPTER_INFO = 20,
    CCOMMAND_DISCONNECT = 21,
    CCOMMAND_EFFECTIVE_EVENT = 22,
    CCOMMAND_LINKLOCAL_MODE = 23,
    CCOMMAND_LINKUP = 24,
    CCOMMAND_CLIENT_START = 25,
    CCOMMAND_CLIENT_END = 26,
    CCOMMAND_LOCALNW_INFO = 27,
    CCOMMAND_CONNECT = 28,
    CCOMMAND_INEFFECTIVE_EVENT = 29,
    CCOMMAND_GAME_STATUS = 30,
    CCOMMAND_DHCP_RENEW_START = 31,
    CCOMMAND_DHCP_COMPLETE = 32,
    CCOMMAND_CARD_BUYS_ITEM = 33,
    CCOMMAND_HTTPACCESS_START = 34,
    CCOMMAND_HTTPACCESS = 35,
    CCOMMAND_CARD_PLAYED_LIST = 36,
    CCOMMAND_UPLOAD_CONFIG = 37,
    CCOMMAND_INCOME_STATUS = 38,
    CCOMMAND_SET_INCOME_MODE = 39,
    CCOMMAND_DESTROY_MY_SERVICE = 40,
    CCOMMAND_GAMESTATUS_RESET = 41,
    CCOMMAND_ROW_EVENTDATA_LIST = 42,
    CCOMMAND_SHOPPING = 43,
    CCOMMAND_FREE_TICKET = 44,
    CCOMMAND_ERROR = 255,
};

// Status codes of the four kinds (and the system kind 4).
inline constexpr u32 kKivraSuccess = 1;
inline constexpr u32 kKivraMaintenanceTime = 0x20000001;
inline constexpr u32 kKivraNotInitialised = 0x20000002;

// Record sizes inside messages.
inline constexpr u32 kCertificateInfoSize = 120;
inline constexpr u32 kNewsBlockSize = 1032;
inline constexpr u32 kEventRecordSize = 2056;
inline constexpr u32 kRowEventRecordSize = 2112;
inline constexpr u32 kLocalNetworkRecordSize = 72;
inline constexpr u32 kEchoReplySize = 84;
inline constexpr u32 kAdapterInfoSize = 232;
inline constexpr u32 kFreeTicketRecordSize = 8;
inline constexpr u32 kCardIdLength = 16;

// Payload layouts of the commands the client builds from its callers' arguments.
inline constexpr u32 kHttpAccessRecordSize = 2132;
inline constexpr u32 kHttpAccessExRecordSize = 3160;
inline constexpr u32 kItemTextSize = 1024;

// The payload of `command` built from `record` (laid out as the payload, its length field filled
// in, `recordSize` bytes): the length the table gives. -1 for a code outside the table, -2 when
// the command has a payload and none is given, or the length field reaches past the record.
s64 localCommandPayloadLength(u32 command, const u8* record, u32 recordSize);

// True for the card server's replies, 273 to 281, which all carry a CardReply.
inline bool isCardReply(u32 type) {
    return type >= SCOMMAND_CARD_SELECT_REPLY && type <= SCOMMAND_CARD_PLAYED_LIST_REPLY;
}

// True when `type` is a message the service sends (257 to 298, 511).
bool isServiceMessage(u32 type);
// True when `payload` is long enough for its type's fixed part and every length inside it.
// Types outside the table pass (they are reported as errors, not dropped).
bool serviceMessageFits(u32 type, const u8* payload, u32 length);

// The event the client reports for a message type; CCOMMAND_ERROR outside the table.
s32 eventOfServiceMessage(u32 type);

// Little-endian field access within a payload.
inline u32 readU32(const u8* bytes) {
    return static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 | static_cast<u32>(bytes[2]) << 16 |
           static_cast<u32>(bytes[3]) << 24;
}
inline void writeU32(u8* bytes, u32 value) {
    bytes[0] = static_cast<u8>(value);
    bytes[1] = static_cast<u8>(value >> 8);
    bytes[2] = static_cast<u8>(value >> 16);
    bytes[3] = static_cast<u8>(value >> 24);
}
inline void writeU16(u8* bytes, u16 value) {
    bytes[0] = static_cast<u8>(value);
    bytes[1] = static_cast<u8>(value >> 8);
}

// A whole frame: header and payload.
std::vector<u8> makeServiceFrame(u32 type, const u8* payload, u32 length);
